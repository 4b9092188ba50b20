// The Volume's deferred shading: records collected per medium hit, the
// group's segments for one volume lobe, and its deep samples after
// integration.
#include <cmath>

#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_volume.h"
#include "physical_material_builtin/pbr_shader_state.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/ctx_transmittance.h"
#include "qd_geom/geometry_deferred_shading.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_lobes/pbr_volume.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_object.h"
#include "qd_pbr_core/pbr_integrator_output.h"
#include "qd_pbr_core/pbr_material.h"

// Turns the medium hits of one ray into a list of segments for a single volume lobe, and turns
// that list into deep samples once the ray is integrated. Each hit first yields a record;
// configure_volume_group then walks the records by depth against the ray's transmittance samples
// and lets SegmentBuilder fill an Entry array in the shader's scratchpad. Positions in that array
// are fractions of the range from t0 to t1, and coefficients are multiplied by the range to match.
// The lobe and post_integrate share this array, so configuration has to come before integration,
// and post_integrate after both.
typedef _ModulePhysicalMaterialVolumeCallbacks_ Callbacks;

namespace {
typedef RUzuzVec3<float> VecF;
typedef CtxTransmittance::Sample TSample;
typedef PbrVolume::Sample Entry;

VecF mul(const VecF& a, const VecF& b) { return VecF(a.x * b.x, a.y * b.y, a.z * b.z); }
float channel(const VecF& v, const unsigned int& k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
VecF from(const float v[3]) { return VecF(v[0], v[1], v[2]); }
// One channel above the threshold is enough to keep the walk going. A NaN channel also gives
// false, because the comparison fails.
bool all_at_most(const VecF& v, const float& threshold)
{
    return v.x <= threshold && v.y <= threshold && v.z <= threshold;
}
bool any_positive(const VecF& v) { return v.x > 0.0f || v.y > 0.0f || v.z > 0.0f; }
} // namespace

// The payload size set here is what get_deferred_shading_data and configure_volume_group compare
// against before they treat the bytes as a VolumeDeferredRecord.
void Callbacks::pre_deferred_shading_group(OfObject&, const CtxEval&, CtxShader&, GeometryDeferredShadingGroup& group)
{
    group.alloc_shading_data(sizeof(VolumeDeferredRecord));
}

void Callbacks::get_deferred_shading_data(OfObject&, const CtxEval& eval, CtxShader& shader,
                                          GeometryDeferredShadingData* data, VecF& extinction, VecF&)
{
    const CtxFragment* fragment = shader.m_fragment;
    const GeometryIntersection* hit = fragment ? fragment->get_intersection() : nullptr;
    const OdaPhysicalMaterialVolume* oda = dynamic_cast<const OdaPhysicalMaterialVolume*>(eval.get_oda());
    // The negated comparisons turn away NaN as well as zero and negative values. On this return
    // the caller's extinction keeps the value it came with.
    if (!hit || !oda || !(hit->get_medium_thickness() > 0.0f) || !(hit->get_medium_density() > 0.0f)) return;
    VecF sigma_t, sigma_s;
    evaluate_volume_coefficients(eval, shader, *oda, sigma_t, sigma_s);
    // One scalar factor scales both coefficients: a multiplier of luminance 2 on a hit of density
    // 0.25 gives f = 0.5, so a sigma_t of 4 is stored as 2. Everything later reads the scaled
    // values and must not apply f to them again.
    const float f = lobe_material::luminance(oda->m_density_multiplier_source, eval, shader) * hit->get_medium_density();
    sigma_s = sigma_s * f;
    extinction = sigma_t * f;
    // The extinction is already written here, so the ray's transmittance receives it even when no
    // record is kept.
    if (!data || !(any_positive(sigma_s) || any_positive(extinction))) return;
    // A payload of another size is not this material's list.
    if (data->get_data_size() != sizeof(VolumeDeferredRecord)) return;
    VolumeDeferredRecord record;
    record.m_objects[0] = hit->get_first_scene_object();
    record.m_objects[1] = hit->get_first_visibility_object();
    const RUzuzVec3<double> uvw = hit->get_uvw();
    record.m_uvw[0] = uvw.x;
    record.m_uvw[1] = uvw.y;
    record.m_uvw[2] = uvw.z;
    record.m_primitive_id = hit->get_primitive_id();
    record.m_geometry_index = hit->get_geometry_index();
    record.m_scattering[0] = sigma_s.x;
    record.m_scattering[1] = sigma_s.y;
    record.m_scattering[2] = sigma_s.z;
    record.m_base_geometry = hit->get_base_geometry();
    record.m_deformed_geometry = hit->get_deformed_geometry();
    record.m_thickness = hit->get_medium_thickness();
    record.m_density = f;
    record.m_extinction[0] = extinction.x;
    record.m_extinction[1] = extinction.y;
    record.m_extinction[2] = extinction.z;
    // A list that cannot grow leaves the hit out.
    data->add(hit->m_t, &record);
}

namespace {
// The walk over a group's records and the ray's transmittance samples
// that fills the segment entries.
class SegmentBuilder {
public:
    // Starts with a clear sample at t0 (no extinction, transmittance 1) that stands until a real
    // one is found at or before t0 plus m_eps. The tolerance is a ten-thousandth of the range, so
    // rounding cannot hide a sample lying right at the start. One entry always exists afterwards,
    // which current() relies on.
    SegmentBuilder(Entry* entries, const unsigned int& capacity, const CoreBasicArray<TSample>& samples,
                   const double& t0, const double& range, const float& threshold)
        : m_entries(entries), m_capacity(capacity), m_samples(samples), m_t0(t0), m_range(range),
          m_inv(1.0 / range), m_eps(range * static_cast<double>(0.0001f)), m_threshold(threshold)
    {
        m_governing.depth = t0;
        m_governing.extinction = VecF(0.0f, 0.0f, 0.0f);
        m_governing.transmittance = VecF(1.0f, 1.0f, 1.0f);
        advance_to(t0 + m_eps);
        m_t = Callbacks::transmittance(m_governing, t0);
        m_stop = all_at_most(m_t, m_threshold);
        // One channel steers the scalar quantities: the one with the smallest positive extinction.
        // For (0, 0.5, 2) that is index 1. It must be picked again whenever m_governing changes.
        m_k = Callbacks::lowest_mean_index(m_governing.extinction);
        Entry& first = m_entries[0];
        first = Entry();
        first.m_start = 0.0f;
        first.m_extinction = governing_extinction();
        first.m_transmittance = Callbacks::highest_mean(m_t);
        m_count = 1;
    }

    bool stopped() const { return m_stop; }
    const unsigned int& get_count() const { return m_count; }

    // One record at depth d, with its emission per unit of the range Em.
    void add_record(const VolumeDeferredRecord& r, const double& d, const VecF& emission, VecF& e_total,
                    VecF& o_total, VecF& s_total)
    {
        // Depths become fractions of the range: with t0 = 10 and a range of 4, a record at 11 with
        // thickness 2 covers 0.25 to 0.75.
        const double d_end = d + r.m_thickness;
        const double u0 = (d - m_t0) * m_inv;
        const double u1 = (d_end - m_t0) * m_inv;
        const float range = static_cast<float>(m_range);
        // Coefficient times range, multiplied by a fraction, equals coefficient times length: 0.5
        // over a range of 4 becomes 2, and a piece of 0.25 has optical depth 0.5, the same as 0.5
        // over length 1.
        const VecF big_t = from(r.m_extinction) * range;
        const VecF big_s = from(r.m_scattering) * range;
        const float ss = Callbacks::lowest_mean(big_s);

        // A start more than 0.0001 past the current entry means empty space in between. The
        // current entry becomes that gap and a new one opens at the record, with the weight
        // unchanged because a gap scatters nothing. A record beginning before the current start
        // simply continues from it, so an overlap is not integrated twice.
        if (u0 - current().m_start > 0.0001) {
            close_current();
            advance_to(d + m_eps);
            m_k = Callbacks::lowest_mean_index(m_governing.extinction);
            m_t = Callbacks::transmittance(m_governing, d);
            m_stop = all_at_most(m_t, m_threshold);
            const float weight = current().m_weight;
            if (!open(static_cast<float>(u0), governing_extinction(), Callbacks::highest_mean(m_t), weight)) return;
        }
        current().m_medium = &r;
        current().m_scattering = ss;
        VecF e_r(0, 0, 0), o_r(0, 0, 0), s_r(0, 0, 0);

        // Each transmittance sample inside the record ends one piece and starts another, because
        // the extinction that governs the ray changes there.
        while (m_next < m_samples.get_count() && m_samples[m_next].depth <= d_end + m_eps && !m_stop) {
            const TSample& s = m_samples[m_next];
            const double u = (s.depth - m_t0) * m_inv;
            const double w = u - current().m_start;
            // A sample practically at the entry's start makes no piece of its own; it only
            // replaces the values of the current entry below.
            if (w > 0.0001) {
                const float v_k = integrate(static_cast<float>(w), emission, big_t, big_s, e_r, o_r, s_r);
                const Entry& cur = current();
                // m_weight is a running sum up to the entry's start. Pieces contributing 0.3 and
                // 0.1 give entries with 0, 0.3 and 0.4, so the last entry holds the total.
                const float weight = cur.m_transmittance * cur.m_scattering * v_k + cur.m_weight;
                // The zeros are placeholders; start, extinction and transmittance are filled in
                // once the new sample governs.
                if (!open(0.0f, 0.0f, 0.0f, weight)) break;
                current().m_medium = &r;
                current().m_scattering = ss;
            }
            m_governing = s;
            ++m_next;
            m_k = Callbacks::lowest_mean_index(m_governing.extinction);
            // The sample's own transmittance replaces the carried product, so rounding from
            // earlier pieces does not build up along the ray.
            m_t = m_governing.transmittance;
            m_stop = all_at_most(m_t, m_threshold);
            current().m_start = static_cast<float>(u);
            current().m_extinction = governing_extinction();
            current().m_transmittance = Callbacks::highest_mean(m_t);
        }

        // What remains between the last sample and the record's end. No sample lies at that end,
        // so the transmittance there is the product of m_t and the piece's own.
        const double w = u1 - current().m_start;
        if (w > 0.0001 && !m_stop && !m_full) {
            VecF tw;
            const float v_k = integrate(static_cast<float>(w), emission, big_t, big_s, e_r, o_r, s_r, &tw);
            m_t = mul(m_t, tw);
            m_stop = all_at_most(m_t, m_threshold);
            const Entry& cur = current();
            const float weight = cur.m_transmittance * cur.m_scattering * v_k + cur.m_weight;
            // The entry opened here marks where the piece ends. It becomes the next record's
            // segment, a gap, or the closing entry.
            open(static_cast<float>(u1), cur.m_extinction, Callbacks::highest_mean(m_t), weight);
        }
        e_total = e_total + e_r;
        o_total = o_total + o_r;
        s_total = s_total + s_r;
    }

    // The closing entry.
    void finish() { close_current(); }

private:
    Entry& current() { return m_entries[m_count - 1]; }
    float governing_extinction() const { return static_cast<float>(m_range) * channel(m_governing.extinction, m_k); }

    // The governing sample becomes the last one not beyond depth.
    void advance_to(const double& depth)
    {
        while (m_next < m_samples.get_count() && m_samples[m_next].depth <= depth) m_governing = m_samples[m_next++];
    }

    // Start, extinction, transmittance and weight are kept on purpose: the next segment continues
    // from the weight, and the closing entry has to carry the total.
    void close_current()
    {
        Entry& cur = current();
        cur.m_medium = nullptr;
        cur.m_scattering = 0.0f;
        cur.m_emission[0] = cur.m_emission[1] = cur.m_emission[2] = 0.0f;
        cur.m_opacity_sum = 0.0f;
    }

    // A new current entry; none past the array's size, and the walk stops
    // there (what is left of the ray is not integrated).
    bool open(const float& start, const float& extinction, const float& transmittance, const float& weight)
    {
        if (m_count >= m_capacity) {
            m_full = true;
            m_stop = true;
            return false;
        }
        Entry& next = m_entries[m_count++];
        next = Entry();
        next.m_start = start;
        next.m_extinction = extinction;
        next.m_transmittance = transmittance;
        next.m_weight = weight;
        return true;
    }

    // A piece of length w (fraction of the range) on the current entry;
    // its V in the governing channel.
    float integrate(const float& w, const VecF& emission, const VecF& big_t, const VecF& big_s, VecF& e_r, VecF& o_r,
                    VecF& s_r, VecF* piece_transmittance = nullptr)
    {
        // Integrates the transmittance over the piece: m_t times (1 - tw) / sigma. With sigma = 2,
        // w = 0.5 and m_t = 1, tw is about 0.368 and v about 0.316; a record whose own extinction
        // is also 2 then gets an opacity of about 0.632. Without extinction v falls back to w, the
        // plain length.
        const VecF sigma = m_governing.extinction * static_cast<float>(m_range);
        const VecF tw = Callbacks::transmittance_delta(sigma, w);
        const VecF v = Callbacks::value_delta(sigma, tw, w);
        const VecF tv = mul(m_t, v);
        const VecF e_p = mul(emission, tv);
        const VecF o_p = mul(big_t, tv);
        const VecF s_p = mul(big_s, tv);
        // Assigned, not added: an entry receives one piece, and a new entry is opened before the
        // next. The sums over the record go into e_r, o_r and s_r.
        Entry& cur = current();
        cur.m_emission[0] = e_p.x;
        cur.m_emission[1] = e_p.y;
        cur.m_emission[2] = e_p.z;
        cur.m_opacity_sum = o_p.x + o_p.y + o_p.z;
        e_r = e_r + e_p;
        o_r = o_r + o_p;
        s_r = s_r + s_p;
        if (piece_transmittance) *piece_transmittance = tw;
        return channel(v, m_k);
    }

    // Borrowed storage, as is m_samples: both have to outlive the builder.
    Entry* m_entries;
    unsigned int m_capacity;
    unsigned int m_count = 0;
    const CoreBasicArray<TSample>& m_samples;
    unsigned int m_next = 0;
    double m_t0, m_range, m_inv, m_eps;
    float m_threshold;
    // The sample whose extinction applies at the current position; m_k is its steering channel and
    // m_t the transmittance per channel at the current entry's start.
    TSample m_governing;
    unsigned int m_k = 0;
    VecF m_t;
    bool m_stop = false;
    // Set when the entries run out, which also sets m_stop; m_stop alone means the ray has become
    // opaque enough.
    bool m_full = false;
};
} // namespace

// A group of another module, or a configuration without a material, is left untouched. Other cases
// that cannot be shaded set the opacity to zero, so the ray passes through.
void configure_volume_group(OfObject& object, const CtxEval& eval, CtxShader& shader,
                            const GeometryDeferredShadingGroup& group, PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const ModuleObject* module = object.get_module();
    if (!module || group.get_shading_material() != module || !config.m_material) return;
    const OdaPhysicalMaterialVolume* oda = dynamic_cast<const OdaPhysicalMaterialVolume*>(eval.get_oda());
    const GeometryDeferredShadingData* data = group.get_data();
    const VecF transparent(0.0f, 0.0f, 0.0f);
    if (!oda || !data || data->get_count() == 0 || data->get_data_size() != sizeof(VolumeDeferredRecord)) {
        set_config_opacity(config, transparent);
        return;
    }
    CtxFragment& fragment = *shader.m_fragment;
    const CtxTransmittance& transmittance = shader.get_transmittance_ctx();
    const CoreBasicArray<unsigned int>& order = data->get_depth_order();
    const unsigned int n = order.get_count();
    const VolumeDeferredRecord& last = *static_cast<const VolumeDeferredRecord*>(data->get_data(order[n - 1]));
    const double t0 = data->get_depth(order[0]);
    const double t1 = data->get_depth(order[n - 1]) + last.m_thickness;
    const double range = t1 - t0;
    // Written so that a NaN range fails too; the builder divides by this value.
    if (!(range > 0.0) || !std::isfinite(range)) {
        set_config_opacity(config, transparent);
        return;
    }
    const CoreBasicArray<TSample> samples = transmittance.get_samples(t0, t1);
    // Enough for the worst case: one first entry, one per sample and two per record (after a gap
    // and at the end), less one because the first record begins at t0 and has no gap. With 3
    // samples and 2 records that is 1 + 3 + 4 - 1 = 7.
    const unsigned int capacity = samples.get_count() + 2 * n;
    Entry* entries = new_scratchpad_objects<Entry>(*shader.m_scratchpad, capacity);
    GeometryIntersection* hit = entries ? shader.new_intersection() : nullptr;
    if (!hit) {
        set_config_opacity(config, transparent);
        return;
    }
    const RUzuzRay* ray = fragment.get_ray();
    hit->clear(1e308);
    hit->set_ray(ray);
    group.prepare_intersection(*hit);

    const float threshold = static_cast<float>(shader.m_transparency_threshold);
    SegmentBuilder builder(entries, capacity, samples, t0, range, threshold);
    VecF e_total(0, 0, 0), o_total(0, 0, 0), s_total(0, 0, 0);
    // A second, simpler sum of scattering that attenuates only by the records' own extinction and
    // ignores the transmittance samples. It is compared with the builder's total weight below.
    float estimate = 0.0f, estimate_transmittance = 1.0f;
    const float range_f = static_cast<float>(range);
    // Records must go in by rising depth, since the builder's sample index only moves forward.
    for (unsigned int i = 0; i < n && !builder.stopped(); ++i) {
        const VolumeDeferredRecord& r = *static_cast<const VolumeDeferredRecord*>(data->get_data(order[i]));
        const double d = data->get_depth(order[i]);
        const float du = static_cast<float>(r.m_thickness / range);
        // One intersection is reused for all records, so everything the emission lookup may depend
        // on is set again each time, and the flags mark it as changed.
        hit->set_geometry(r.m_base_geometry, r.m_deformed_geometry ? r.m_deformed_geometry : r.m_base_geometry);
        hit->set_material_index(0);
        hit->set_flags(hit->get_flags() | GeometryFragment::FLAG_ALL_DIRTY);
        hit->set_uvw(r.m_uvw[0], r.m_uvw[1], r.m_uvw[2]);
        hit->set_medium_density(r.m_density);
        hit->set_medium_thickness(r.m_thickness);
        hit->m_t = d;
        fragment.set_intersection(hit);
        const CtxEval record_eval(module, eval, true);
        // Emission per unit of the range, scaled by the same density factor as the coefficients.
        const VecF emission = rgb(evaluate(oda->m_emission_source, record_eval, shader)) * (range_f * r.m_density);

        const float st = Callbacks::lowest_mean(from(r.m_extinction) * range_f);
        const float ss = Callbacks::lowest_mean(from(r.m_scattering) * range_f);
        const float tr = Callbacks::transmittance_delta(st, du);
        const float v = Callbacks::value_delta(st, tr, du);
        estimate += estimate_transmittance * ss * v;
        estimate_transmittance *= tr;
        builder.add_record(r, d, emission, e_total, o_total, s_total);
    }
    builder.finish();
    shader.free_intersection(hit);
    fragment.set_intersection(nullptr);
    fragment.set_ray(ray);

    const unsigned int m = builder.get_count();
    // A single entry has no end and thus no segment, as when the ray is already opaque at t0.
    if (m < 2) {
        set_config_opacity(config, transparent);
        return;
    }
    const float total_weight = entries[m - 1].m_weight;
    // Blends from 1 towards the ratio of the two sums, capped at 1. With a total of 0.2, an
    // estimate of 0.4 and an optimization of 0.5 the result is (0.5 - 1) * 0.5 + 1 = 0.75; an
    // optimization of 0 gives 1. Without any scattering it is 0, which also avoids the division.
    const float mix =
        estimate <= 0.0f || total_weight <= 0.0f
            ? 0.0f
            : static_cast<float>((std::fmin(static_cast<double>(total_weight) / estimate, 1.0) - 1.0) *
                                     oda->m_sampling_optimization +
                                 1.0);
    PbrVolume* lobe = new_scratchpad_objects<PbrVolume>(*shader.m_scratchpad, 1);
    if (!lobe) {
        set_config_opacity(config, transparent);
        return;
    }
    config.m_material->add_bxdf(lobe, config.m_weight);
    add_config_emission(config, e_total);
    set_config_opacity(config, o_total);
    const RUzuzVec3<double> direction = ray ? -ray->get_direction() : RUzuzVec3<double>(0.0, 0.0, 0.0);
    const VolumeModuleData* module_data = static_cast<const VolumeModuleData*>(object.get_module_data());
    // The evaluator is passed only when a texture drives the forward scattering; otherwise the
    // lobe gets null and the constant value alone.
    const OfAttrDynEvaluator* phase =
        module_data && oda->m_forward_scattering_source.m_texture ? &module_data->m_forward_scattering : nullptr;
    // Only the m entries in use are handed over, not the full capacity.
    lobe->configure(&transmittance, &group, CoreBasicArray<Entry>(entries, m), t0, range, s_total, direction,
                    static_cast<float>(oda->m_forward_scattering), mix, oda->m_energy_conservation, phase);
}

void Callbacks::post_integrate(OfObject&, const CtxEval&, CtxShader& shader, PbrIntegratorOutput& output)
{
    const CtxPbrShader* pbr = get_pbr_shader(shader);
    const PbrMaterial* material = pbr ? pbr->m_material : nullptr;
    // The work below serves deep output alone, and only a material whose single lobe is a
    // PbrVolume has segments to report. The entries are changed in place, so a second run over the
    // same ones would add the radiance and scale the opacity again.
    if (output.m_deep_flags == 0 || !material || material->get_bxdf_count() != 1) return;
    const PbrVolume* lobe = dynamic_cast<const PbrVolume*>(material->get_bxdf(0));
    if (!lobe) return;
    // The entries are this material's, in the shader's scratchpad; the lobe
    // only reads them.
    Entry* entries = const_cast<Entry*>(lobe->get_samples().get_data());
    const unsigned int m = lobe->get_samples().get_count();
    if (!entries || m == 0) return;
    const double t0 = lobe->get_z_offset();
    const double range = lobe->get_z_scale();

    const float eps = RUzuz<float>::s_epsilon;
    for (unsigned int i = 0; i < output.m_scatter_event_count; ++i) {
        const PbrScatterEvent* event = output.get_scatter_event(i);
        if (!event) break;
        if (event->m_entry_index >= m) continue;
        VecF radiance = event->m_radiance;
        // Takes the event's weight back out per channel; a channel whose weight is not above the
        // epsilon becomes 0 instead of a huge value.
        if (pbr->m_divide_radiance) {
            const VecF& w = event->m_weight;
            radiance = VecF(w.x > eps ? radiance.x / w.x : 0.0f, w.y > eps ? radiance.y / w.y : 0.0f,
                            w.z > eps ? radiance.z / w.z : 0.0f);
        }
        float* emission = entries[event->m_entry_index].m_emission;
        emission[0] += radiance.x;
        emission[1] += radiance.y;
        emission[2] += radiance.z;
    }

    const float weight = output.m_sample_weight;
    const bool colors = (output.m_deep_flags & PbrIntegratorOutput::DEEP_COLORS) != 0;
    // A segment ends where the next entry starts, so the last entry only supplies an end. With t0
    // = 10 and a range of 4, starts of 0.25 and 0.75 give depths 11 and 13 before the depth scale.
    for (unsigned int i = 0; i + 1 < m; ++i) {
        Entry& entry = entries[i];
        // Gaps have no medium and produce no deep sample.
        if (!entry.m_medium) continue;
        // The sum over three channels becomes their mean, as the deep alpha is a single value.
        entry.m_opacity_sum *= 0.33333334f;
        output.m_deep_front.add(static_cast<float>((entry.m_start * range + t0) * output.m_depth_scale));
        output.m_deep_back.add(static_cast<float>((entries[i + 1].m_start * range + t0) * output.m_depth_scale));
        output.m_deep_alpha.add(entry.m_opacity_sum * weight);
        if (colors) {
            output.m_deep_red.add(weight * entry.m_emission[0]);
            output.m_deep_green.add(entry.m_emission[1] * weight);
            output.m_deep_blue.add(entry.m_emission[2] * weight);
        }
    }
}
