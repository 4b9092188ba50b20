/*
 * Draws a point where light leaves a translucent surface, then scatters it diffusely from there.
 * PbrSssScatter::configure prepares the per-channel radii, the probe axes and the sampling weight;
 * scatter traces a probe through the surface, picks one hit and writes it to the PbrScatter
 * record. raw_sample and raw_evaluate of PbrSss then work around the record's exit normal and call
 * normalize_scatter_result, which applies the profile and divides by the probability of the exit
 * point. The record carries all state between the two stages, so scatter must run first.
 */
#include "qd_lobes/pbr_sss.h"

#include <cmath>
#include <new>

#include "qd_accel_base/gas_object.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"
#include "qd_shading/shader_helpers.h"

namespace {

constexpr float k_rcp_pi = 0.31830987f;
constexpr float k_two_pi = 6.2831855f;

bool finite(const RUzuzVec3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float max_of(const RUzuzVec3<float>& v) { return v.x > v.y ? (v.x > v.z ? v.x : v.z) : (v.y > v.z ? v.y : v.z); }

// The hit filter of a probe: the hit's material, followed through the
// switches (and stored back), must be the entry's or a physical material of
// the entry's subsurface group.
struct ProbeFilter {
    GeometryRaytraceCtx::FilterData base;  // first: the context sees this part
    const ModuleMaterial* entry = nullptr;
    // -1 means no group: such an entry accepts only hits of its own material.
    int group = -1;
};

bool accept_probe_hit(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int&, GeometryIntersection& record,
                      GeometryRaytraceCtx::FilterData& data)
{
    // ProbeScope registers filter.base, which sits at the address of its ProbeFilter, so the cast
    // gets the whole filter back. Registering this function with any other FilterData would read
    // past its end.
    const ProbeFilter& filter = reinterpret_cast<const ProbeFilter&>(data);
    ModuleMaterial* material = record.get_shading_material();
    // A chain of switches ends at none, at a material that is no switch or
    // at a choice that does not change; a loop of switches is cut.
    for (int i = 0; i < 64 && material && material->is_switch(); ++i) {
        // The choice is asked for with the hit record, so each hit resolves its own chain.
        ModuleMaterial* choice = material->get_switch_choice(record);
        if (choice == material) break;
        material = choice;
    }
    record.set_shading_material(material);
    // Tested before the null check, so a hit without a material matches an entry without one.
    if (material == filter.entry) return true;
    return material && filter.group != -1 && material->is_physical_material() &&
           material->get_subsurface_group_id() == filter.group;
}

// The shading context's level and the probe's context, given back on every
// way out.
class ProbeScope {
public:
    // Takes the context, then the filter, then a new shading level. The filter must outlive the
    // scope, because the trace reads it through the registered base.
    ProbeScope(CtxShader& shader, ProbeFilter& filter) : m_shader(shader), m_raytrace(shader.new_raytrace_ctx(1u))
    {
        m_raytrace->get_ctx().push_intersection_filter(&accept_probe_hit, filter.base);
        try {
            // A constructor that throws never gets its destructor run, so the filter and the
            // context have to be given back by hand here.
            m_shader.push(false);
        } catch (...) {
            // A new level that could not be made: nothing was entered.
            m_raytrace->get_ctx().pop_intersection_filter();
            m_shader.free_raytrace_ctx(m_raytrace);
            throw;
        }
    }
    // Undoes the constructor in reverse order, also when an exception leaves the probe.
    ~ProbeScope()
    {
        m_shader.pop();
        m_raytrace->get_ctx().pop_intersection_filter();
        m_shader.free_raytrace_ctx(m_raytrace);
    }
    // A copy would pop the level and free the context a second time.
    ProbeScope(const ProbeScope&) = delete;
    ProbeScope& operator=(const ProbeScope&) = delete;

    CtxRaytrace& raytrace() { return *m_raytrace; }

private:
    CtxShader& m_shader;
    CtxRaytrace* m_raytrace;
};

}  // namespace

// The diffuse exit

void PbrSss::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                       const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                       const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color, const bool& facing_check,
                       const float& sampling_weight, NormalCallback callback, void* callback_data)
{
    const RUzuzVec3<float> zero(0.0f, 0.0f, 0.0f);
    configure_surface(*this, position, geometric_normal, origin, normal, tangent, color, 1.0f,
                      KIND_SUBSURFACE | KIND_SCATTER | KIND_DIFFUSE, PBR_INTEGRATION_DOMAIN_BOTH, facing_check, zero,
                      zero, 0.0f);
    // scatter picks its axis with the fixed thresholds 0.25 and 0.5, and normalize_scatter_result
    // weighs the axes with these values. The two must agree, or the exit pdf is wrong.
    m_prob_axis = RUzuzVec3<float>(0.25f, 0.25f, 0.5f);
    // A colour of (0.4, 0.2, 0.2) sums to 0.8 and gives probabilities 0.5, 0.25 and 0.25. An
    // infinite or NaN sum takes the equal split too.
    const float sum = color.x + color.y + color.z;
    // A black colour would make every probability 0/0.
    if (sum > 0.0f && std::isfinite(sum))
        m_prob_channel = RUzuzVec3<float>(color.x / sum, color.y / sum, color.z / sum);
    else
        m_prob_channel = RUzuzVec3<float>(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
    m_callback = callback;
    m_callback_data = callback_data;
    m_sampling_weight = sampling_weight;
}

bool PbrSss::raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                          PbrEval& eval) const
{
    // The view is tested against the geometric normal at the entry, while the outgoing direction
    // below is measured against the normal at the exit.
    if (!record || (get_facing_check() && wo.dot(m_geometric_normal) < 0.0)) {
        clear(eval);
        return true;
    }
    // The cosine density: a cosine of 0.5 gives about 0.159. Directions below the exit surface and
    // NaN fail the test that follows.
    const float pdf = static_cast<float>(record->m_normal.dot(sample.m_ray.get_direction()) * k_rcp_pi);
    if (!(pdf > RUzuz<float>::s_epsilon)) {
        clear(eval);
        return true;
    }
    const RUzuzVec3<float>& c = get_color();
    RUzuzVec3<float> value(c.x * pdf, c.y * pdf, c.z * pdf);
    // Only the value changes here; pdf stays that of the direction alone. A record from a probe
    // that missed has pdf 0, so the division gives infinity or NaN and the check below clears the
    // result.
    normalize_scatter_result(*record, value);
    if (!finite(value) || !std::isfinite(pdf)) {
        clear(eval);
        return true;
    }
    eval.m_value = value;
    eval.m_pdf = pdf;
    return true;
}

// Draws the direction and then uses the same value and pdf formulas as raw_evaluate. Change both
// together, or sampled and evaluated results stop agreeing.
bool PbrSss::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                        PbrSample& sample) const
{
    if (!record || samples.get_count() < 2 || (get_facing_check() && wo.dot(m_geometric_normal) < 0.0)) {
        clear(sample);
        return true;
    }
    const RUzuzVec3<double>& ne = record->m_normal;
    const RUzuzVec3<double> d = sample_cosine_hemisphere(ne, samples[0], samples[1]);
    const double c = d.dot(ne);
    if (!(c > RUzuz<float>::s_epsilon)) {
        clear(sample);
        return true;
    }
    const float pdf = static_cast<float>(c * k_rcp_pi);
    const RUzuzVec3<float>& col = get_color();
    RUzuzVec3<float> value(col.x * pdf, col.y * pdf, col.z * pdf);
    normalize_scatter_result(*record, value);
    if (!finite(value) || !std::isfinite(pdf)) {
        clear(sample);
        return true;
    }
    sample.m_ray.set_direction(d);
    sample.m_max_distance = 1e308;
    sample.m_value = value;
    sample.m_pdf = pdf;
    sample.m_delta = false;
    return true;
}

// The probe

void PbrSssScatter::configure(const PbrKernel2DRadial* const& kernel, const RUzuzVec3<float>& mean_free_path,
                              const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                              const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                              const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color,
                              const bool& facing_check, NormalCallback callback, void* callback_data)
{
    m_kernel = kernel;
    auto at_least = [](const float& l) { return l >= 1e-5f ? l : 1e-5f; };  // NaN too
    m_mean_free_path = RUzuzVec3<float>(at_least(mean_free_path.x), at_least(mean_free_path.y),
                                        at_least(mean_free_path.z));
    const RUzuzVec3<float>& l = m_mean_free_path;
    m_inv_mean_free_path = RUzuzVec3<float>(1.0f / l.x, 1.0f / l.y, 1.0f / l.z);
    // The kernel has unit scale, so a channel's largest radius is R times its mean free path: R =
    // 2 and 0.5 give 1. Without a kernel the radii are 0 and scatter traces nothing.
    const float R = kernel ? kernel->max_radius() : 0.0f;
    m_probe_radius2 = RUzuzVec3<float>((R * l.x) * (R * l.x), (R * l.y) * (R * l.y), (R * l.z) * (R * l.z));

    const RUzuzVec3<double>& g = geometric_normal;
    // Perpendicular to g by construction, as g.x * g.z - g.z * g.x is 0. For g = (0, 0, 1) the
    // tangent is (1, 0, 0) and the bitangent (0, 1, 0).
    RUzuzVec3<double> t(g.z, 0.0, -g.x);
    const double tl = t.length();
    // A normal along the y axis leaves t with no length to divide by. The fixed pairs keep the
    // bitangent equal to g cross the tangent for both signs of g.y.
    if (tl <= 1e-8) {
        if (g.y <= 0.0) {
            m_probe_tangent = RUzuzVec3<double>(1.0, 0.0, 0.0);
            m_probe_bitangent = RUzuzVec3<double>(0.0, 0.0, 1.0);
        } else {
            m_probe_tangent = RUzuzVec3<double>(0.0, 0.0, 1.0);
            m_probe_bitangent = RUzuzVec3<double>(1.0, 0.0, 0.0);
        }
    } else {
        m_probe_tangent = t / tl;
        m_probe_bitangent = g.cross(m_probe_tangent);
    }

    const float m = max_of(l);
    // Short mean free paths get a smaller boost to the sampling weight. It rises from 0 through
    // 5.25 at m = 0.005 to 7 at m = 0.01, where the curve is flat and meets the constant, so the
    // weight has no jump.
    const float boost = 100.0f * m > 1.0f ? 7.0f : 1400.0f * m - 70000.0f * m * m;
    PbrSss::configure(position, geometric_normal, origin, normal, tangent, color, facing_check,
                      ShaderHelpers::luminance(color) * (1.0f + boost), callback, callback_data);
}

RUzuzVec3<float> PbrSssScatter::mean_free_path_to_profile_scale_ratio(const int& mode, const RUzuzVec3<float>& albedo)
{
    auto ratio = [&](const float& a) {
        switch (mode) {
            case 1: {
                // The absolute value keeps the cubic term positive for albedos below 0.8: 0.3
                // gives 1.55 + 7 * 0.125 = 2.425.
                const float d = std::fabs(a - 0.8f);
                return 1.85f - a + 7.0f * d * d * d;
            }
            case 2: return 1.9f - a + 3.5f * (a - 0.8f) * (a - 0.8f);
            case 3: {
                const float d = a - 0.33f;
                return 3.5f + 100.0f * d * d * d * d;
            }
            default: return 1.0f;
        }
    };
    return RUzuzVec3<float>(ratio(albedo.x), ratio(albedo.y), ratio(albedo.z));
}

RUzuzVec3<float> PbrSssScatter::scaled_profile(const RUzuzVec3<float>& inv, const double& r) const
{
    if (!m_kernel) return RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    const float R = m_kernel->max_radius();
    auto channel = [&](const float& inv_c) {
        // Half of the channel's largest radius, capped at 1e-5, so that raising a tiny r can't
        // move it outside a very narrow profile.
        float floor = 0.5f * R / inv_c;
        floor = floor < 1e-5f ? floor : 1e-5f;
        const float rr = r > floor ? static_cast<float>(r) : floor;
        // The profile is a density over area, so stretching the radius by the mean free path
        // divides it by the square of that length. A mean free path of 0.5 has inverse 2 and a
        // factor of 4.
        return m_kernel->raw_evaluate(inv_c * rr) * inv_c * inv_c;
    };
    return RUzuzVec3<float>(channel(inv.x), channel(inv.y), channel(inv.z));
}

// Any channel could have produced the drawn radius, so the densities are averaged by the channel
// probabilities. It reads the radius drawn in the disk, not the distance to the hit, and leaves
// out the choices of axis and of hit.
float PbrSssScatter::scatter_pdf(const PbrScatter& record) const
{
    const RUzuzVec3<float> p = rgb_profile(record.m_radius);
    const RUzuzVec3<float>& c = m_prob_channel;
    return c.x * p.x + c.y * p.y + c.z * p.z;
}

// For example, colour (0.5, 0.25, 0.25) with mean free paths (4, 2, 2) gives 3.
float PbrSssScatter::get_scatter_profile_scale() const
{
    const RUzuzVec3<float>& c = get_color();
    const RUzuzVec3<float>& l = m_mean_free_path;
    const float sum = c.x + c.y + c.z;
    if (!(sum > 0.0f) || !std::isfinite(sum)) return (l.x + l.y + l.z) / 3.0f;
    return (c.x * l.x + c.y * l.y + c.z * l.z) / sum;
}

RUzuzVec3<float> PbrSssScatter::scatter_value(const RUzuzVec3<double>& p, const RUzuzVec3<double>& n) const
{
    const RUzuzVec3<double> d = p - m_origin;
    const RUzuzVec3<double>& ns = get_normal();
    float e = 1.0f;
    // Darkens an exit point that lies above the entry's plane and faces back towards the entry, as
    // across a crease. Perpendicular normals give a factor of 0.25, opposite ones 0; elsewhere e
    // stays 1.
    if (ns.dot(d) > 0.0 && n.dot(d) < 0.0) {
        const float h = static_cast<float>((n.dot(ns) + 1.0) * 0.5);
        e = h * h;
    }
    const RUzuzVec3<float> v = rgb_profile(d.length());
    return RUzuzVec3<float>(v.x * e, v.y * e, v.z * e);
}

void PbrSssScatter::normalize_scatter_result(const PbrScatter& record, RUzuzVec3<float>& value) const
{
    const RUzuzVec3<float> s = scatter_value(record.m_position, record.m_normal);
    const RUzuzVec3<double>& nx = record.m_geometric_normal;
    // record.m_pdf is a density on the probe disk. The cosine between the hit's surface and a
    // probe axis turns it into one on the surface, and the sum covers the three axes that could
    // have found the point. A hit whose normal equals the entry's geometric normal gives 0.5.
    const double axes = m_prob_axis.x * std::fabs(nx.dot(m_probe_tangent)) +
                        m_prob_axis.y * std::fabs(nx.dot(m_probe_bitangent)) +
                        m_prob_axis.z * std::fabs(nx.dot(m_geometric_normal));
    const float d = static_cast<float>(axes * record.m_pdf);
    value = RUzuzVec3<float>(value.x * s.x / d, value.y * s.y / d, value.z * s.z / d);
}

bool PbrSssScatter::scatter(const CtxEval& ctx, CtxShader& shader, const CoreBasicArray<float>& samples,
                            PbrScatter& record) const
{
    ++shader.m_sss_probe_count;
    // A missing sample counts as 0 instead of being read past the end of the array.
    auto sample_at = [&](const unsigned int& i) { return samples.get_count() > i ? samples[i] : 0.0f; };
    const float u0 = sample_at(0), u1 = sample_at(1), u2 = sample_at(2), u3 = sample_at(3), u4 = sample_at(4);
    const RUzuzVec3<double> axes[3] = {m_probe_tangent, m_probe_bitangent, m_geometric_normal};

    // Taken before ProbeScope pushes a level; the hits are shaded later through the fragment read
    // again from shader.m_fragment.
    CtxFragment& entry = *shader.m_fragment;
    const GeometryIntersection* entry_hit = entry.get_intersection();
    ProbeFilter filter;
    filter.entry = entry.get_material();
    filter.group = filter.entry ? filter.entry->get_subsurface_group_id() : -1;
    // An extra length from the last scene object of the entry hit, added to the probe's half
    // length below so that it reaches further on both sides.
    double extra = 0.0;
    if (entry_hit && entry_hit->get_scene_object_count() > 0 && entry_hit->get_last_scene_object())
        extra = entry_hit->get_last_scene_object()->get_subsurface_probe_length();
    const RUzuzRay* entry_ray = entry.get_ray();
    const GasObject* gas = shader.get_gas(RUzuzRay::TYPE_SSS);

    bool found = false;
    try {
        // Inside the try block, so the level and the context are given back before the handler
        // runs.
        ProbeScope scope(shader, filter);
        const int m = u0 < 0.25f ? 0 : (u0 < 0.5f ? 1 : 2);
        const RUzuzVec3<float>& pc = m_prob_channel;
        // Picks a channel by its cumulative probability; the last one takes the remainder,
        // including any rounding in the sums.
        const int c = u1 < pc.x ? 0 : (u1 < pc.x + pc.y ? 1 : 2);
        const float lc = c == 0 ? m_mean_free_path.x : (c == 1 ? m_mean_free_path.y : m_mean_free_path.z);
        const float r2c = c == 0 ? m_probe_radius2.x : (c == 1 ? m_probe_radius2.y : m_probe_radius2.z);
        const double r = m_kernel ? static_cast<double>(m_kernel->raw_sample(u2)) * lc : 0.0;
        // Stored now because scatter_pdf reads it once a hit is chosen.
        record.m_radius = r;
        const float phi = k_two_pi * u3;
        // Float rounding can put r just past the probe radius.
        const double radicand = r2c - r * r;
        // Half the chord of the channel's sphere at distance r from the axis: radius 1 and r = 0.6
        // give 0.8.
        const float h = static_cast<float>((radicand > 0.0 ? std::sqrt(radicand) : 0.0) + extra);
        // The other two axes in cyclic order, which span the disk the probe passes through: axis 2
        // uses 0 and 1, axis 0 uses 1 and 2.
        const RUzuzVec3<double>& a = axes[m == 0 ? 1 : (m == 1 ? 2 : 0)];
        const RUzuzVec3<double>& b = axes[m == 0 ? 2 : (m == 1 ? 0 : 1)];
        RUzuzRay ray;
        // Starts h out along the axis and travels back, so the interval up to 2 h is centred on
        // the disk.
        ray.set_origin(m_position + a * (r * std::cos(phi)) + b * (r * std::sin(phi)) + axes[m] * h);
        ray.set_direction(-axes[m]);
        ray.set_type(RUzuzRay::TYPE_SSS);
        // The probe must meet moving geometry at the same time as the ray that found the entry.
        if (entry_ray) ray.set_time(entry_ray->get_time());
        CtxRaytrace& probe = scope.raytrace();
        probe.m_world_frustum = nullptr;
        probe.m_world_rays[0] = ray;
        probe.m_tnear[0] = 1e-8;
        probe.m_tfar[0] = 2.0 * h;
        // The pool hands the context back with the last query's motion
        // samples: a tree that reads them without filling them would see
        // another ray's.
        shader.m_motion_blur.init_raytrace_ctx(probe.get_ctx());
        if (gas && m_kernel && h > 0.0f && std::isfinite(h) && std::isfinite(r))
            gas->ray_hit_nearest(ctx, shader, probe, true);

        const GeometryIntersectionMap& map = probe.get_map();
        const unsigned int count = map.get_path_count() > 0 ? map.get_path(0).m_count : 0;
        GeometryIntersection* first = map.get_path_count() > 0 ? map.get_path(0).m_first : nullptr;
        if (count > 0 && first) {
            CtxFragment& fragment = *shader.m_fragment;
            shader.init_working_data((static_cast<unsigned long long>(count) + 1) * sizeof(double));
            // One more slot than there are hits, for the leading 0. The count is widened before
            // the addition so that it can't wrap.
            double* cdf = static_cast<double*>(shader.m_scratchpad->alloc((count + 1ull) * sizeof(double)));
            const RUzuzVec3<float>& col = get_color();
            cdf[0] = 0.0;
            unsigned int n = 0;
            // Stops at the end of the list or at count, whichever comes first, so cdf is never
            // overrun. n is at least 1 afterwards.
            for (GeometryIntersection* hit = first; hit && n < count; hit = hit->get_next(), ++n) {
                fragment.set_intersection(hit);
                const CtxSample& s = fragment.get_shading_sample(ctx);
                const RUzuzVec3<float> w = scatter_value(s.get_front_smoothed_position(), s.get_normal());
                // cdf[i + 1] - cdf[i] is the weight of hit i: its profile times the colour, summed
                // over the channels.
                cdf[n + 1] = cdf[n] + (static_cast<double>(w.x) * col.x + static_cast<double>(w.y) * col.y +
                                       static_cast<double>(w.z) * col.z);
            }
            unsigned int chosen = 0;
            double probability = 0.0;
            const double total = cdf[n];
            if (total != 0.0 && std::isfinite(total)) {
                const float x = static_cast<float>(total * u4);
                chosen = n;
                // The first running sum above x wins, which skips hits of zero weight. Weights 1
                // and 3 give sums 0, 1, 4; u4 = 0.5 makes x 2, so hit 1 is chosen with probability
                // 0.75.
                for (unsigned int i = 0; i < n; ++i)
                    if (x < cdf[i + 1]) {
                        chosen = i;
                        break;
                    }
                // x rounded up to the total: the last hit of any weight.
                if (chosen == n)
                    for (unsigned int i = n; i-- > 0;)
                        if (cdf[i + 1] > cdf[i]) {
                            chosen = i;
                            break;
                        }
                probability = (cdf[chosen + 1] - cdf[chosen]) / total;
            } else {
                // When the weights sum to 0 or to no finite number, every hit is equally likely.
                // The cap keeps u4 = 1 inside the list: with 4 hits, 3.996 becomes index 3.
                float capped = u4 < 0.999f ? u4 : 0.999f;
                if (!(capped > 0.0f)) capped = 0.0f;
                chosen = static_cast<unsigned int>(capped * n);
                if (chosen >= n) chosen = n - 1;
                probability = 1.0 / n;
            }
            GeometryIntersection* hit = first;
            for (unsigned int i = 0; i < chosen && hit->get_next(); ++i) hit = hit->get_next();
            // The last hit weighed is still the fragment's (one hit, mostly):
            // its shading sample stands.
            if (fragment.get_intersection() != hit) fragment.set_intersection(hit);
            const CtxSample& s = fragment.get_shading_sample(ctx);
            // Copied into the record because the fragment belongs to the level that the scope
            // pops.
            record.m_position = s.get_front_smoothed_position();
            record.m_geometric_position = s.get_geometric_position();
            record.m_geometric_normal = s.get_geometric_normal();
            record.m_normal = s.get_normal();
            // Runs after the copy, so the callback can replace the exit normal. The hit weights
            // above used the hit's own normal.
            if (m_callback) m_callback(m_callback_data, ctx, shader, record.m_normal);
            // The density of the radius times the chance of picking this hit; the axis choice is
            // added later by normalize_scatter_result.
            record.m_pdf = static_cast<float>(scatter_pdf(record) * probability);
            found = true;
        }
    } catch (const std::bad_alloc&) {
        // No memory for the hit weights: the probe counts as a miss.
        found = false;
    }
    if (!found) {
        // The other fields may keep earlier values or the drawn radius, so a reader must check the
        // pdf before using them.
        record.m_pdf = 0.0f;
        record.m_extra = 0;
    }
    return true;
}
