/*
 * Turns one random number into a scattering point along the camera ray, and two more into a new
 * direction there. Distances are drawn by inverting the cumulative weights of the segment list
 * handed over in configure, and set_scatter turns the distance into a record whose scratchpad data
 * carry colour and phase. raw_evaluate and raw_sample take both from that record, so scatter or
 * set_volume_scatter has to succeed first. The distance pdf is already divided into the values
 * they return, while the directional pdf is reported beside them.
 */
#include "qd_lobes/pbr_volume.h"

#include <cmath>
#include <cstring>
#include <new>

#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/ctx_transmittance.h"
#include "qd_geom/geometry_deferred_shading.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/of_attr_dyn_evaluator.h"

namespace {

// The sampler's density on the sphere; the value keeps 1/pi without the
// spherical flag.
constexpr double k_inv_4pi = 0.07957746833562851;
// Four times k_inv_4pi, so a value without the spherical flag is four times the one with it, at
// the same pdf.
constexpr double k_inv_pi = 0.31830987334251404;

bool finite(const RUzuzVec3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

PbrVolume::PbrVolume(PbrVolume&& other) noexcept : PbrBxdf(other)
{
    *this = static_cast<PbrVolume&&>(other);
}

PbrVolume& PbrVolume::operator=(PbrVolume&& other) noexcept
{
    // Without this test a self-move would empty its own segment list below.
    if (this == &other) return *this;
    PbrBxdf::operator=(other);
    m_transmittance = other.m_transmittance;
    m_group = other.m_group;
    m_samples = other.m_samples;
    other.m_samples = CoreBasicArray<Sample>();
    m_z_offset = other.m_z_offset;
    m_z_scale = other.m_z_scale;
    m_inv_total_weight = other.m_inv_total_weight;
    m_phase = other.m_phase;
    m_sampling_multiplier = other.m_sampling_multiplier;
    m_spherical = other.m_spherical;
    m_phase_evaluator = other.m_phase_evaluator;
    return *this;
}

void PbrVolume::configure(const CtxTransmittance* const& transmittance, const GeometryDeferredShadingGroup* const& group,
                          const CoreBasicArray<Sample>& samples, const double& z_offset, const double& z_scale,
                          const RUzuzVec3<float>& color, const RUzuzVec3<double>& normal, const float& phase,
                          const float& mix, const bool& energy_conservation,
                          const OfAttrDynEvaluator* const& phase_evaluator)
{
    const RUzuzVec3<float> zero(0.0f, 0.0f, 0.0f);
    PbrBxdf::configure(color, normal, 1.0f, KIND_VOLUME | KIND_SCATTER | KIND_REFLECTION | KIND_DIFFUSE,
                       PBR_INTEGRATION_DOMAIN_BOTH, false, zero, zero, 0.0f);
    m_transmittance = transmittance;
    m_group = group;
    m_samples = samples;
    m_z_offset = z_offset;
    m_z_scale = z_scale;
    const unsigned int n = samples.get_count();
    // The closing entry's cumulative weight is the total over the segments. An empty, zero or
    // non-finite total gives a reciprocal of 0, so the pdf scatter computes is 0 and raw_evaluate
    // and raw_sample then report no contribution.
    const float total = n > 0 && samples.get_data() ? samples[n - 1].m_weight : 0.0f;
    m_inv_total_weight = total != 0.0f && std::isfinite(total) ? 1.0f / total : 0.0f;
    m_phase = phase;
    m_sampling_multiplier = mix;
    m_spherical = energy_conservation;
    m_phase_evaluator = phase_evaluator;
}

double PbrVolume::compute_phase_schlick(const double& k, const double& c)
{
    const double d = 1.0 - k * c;
    return (1.0 - k * k) / (d * d);
}

// Inverts the cumulative phase: for k strictly between -1 and 1, u = 0 gives the cosine 1 and u =
// 1 gives -1. With k = 0.5 and u = 0.5 the result is 0.5 / 1 = 0.5, and with k = 0 it is the
// uniform 1 - 2u.
double PbrVolume::sample_phase_schlick(const double& k, const double& u) { return (k + 1.0 - 2.0 * u) / (k + 1.0 - 2.0 * k * u); }

float PbrVolume::fast_exp(const float& x)
{
    // The power of two is built straight into the bits of a float: 8388608 is 2^23, one step of
    // the exponent field, and z is the fractional part, which feeds the mantissa correction. For x
    // = 0 the bracket is 121.274055 + 5.72594, about 127, which is the exponent bias, so the
    // result is about 1.
    const float y = 1.442695f * x;
    float p = y > -126.0f ? y : -126.0f;
    p = p < 126.0f ? p : 126.0f;  // NaN and large arguments stay in the integer range
    const float z = p - std::trunc(p) + (y < 0.0f ? 1.0f : 0.0f);
    const int32_t bits =
        static_cast<int32_t>(8388608.0f * (p + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z));
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

unsigned int PbrVolume::segment_of(const double& t) const
{
    // The callers make sure the list is not empty, and the starts have to ascend. With starts 0,
    // 0.4 and 1, t = 0.4 gives segment 1, as a start belongs to the segment it opens; a negative t
    // gives 0 and t = 1 the closing entry.
    unsigned int s = 0;
    while (s + 1 < m_samples.get_count() && !(m_samples[s + 1].m_start > t)) ++s;
    return s;
}

float PbrVolume::density_at(const unsigned int& segment, const double& t) const
{
    const Sample& s = m_samples[segment];
    const float w = s.m_scattering * s.m_transmittance;
    // This has to stay the same test and the same exponential as in scatter, or the pdf reported
    // for a distance would differ from the one it was drawn with.
    if (!(s.m_extinction > RUzuz<float>::s_epsilon)) return w;
    const float e = fast_exp(static_cast<float>((s.m_start - t) * s.m_extinction));
    return (e < 1.0f ? e : 1.0f) * w;
}

bool PbrVolume::scatter(const CtxEval& ctx, CtxShader& shader, const CoreBasicArray<float>& samples,
                        PbrScatter& record) const
{
    const unsigned int n = m_samples.get_count();
    if (n < 2 || !m_samples.get_data() || samples.get_count() < 1) return false;
    const float a = samples[0] * m_samples[n - 1].m_weight;
    // The first segment whose successor's cumulative weight is not below a
    // and that carries weight (a zero-weight segment has no distance to
    // give).
    unsigned int s = 0;
    while (s + 2 < n && (m_samples[s + 1].m_weight < a || !(m_samples[s].m_scattering * m_samples[s].m_transmittance > 0.0f))) ++s;
    // The loop stops at n - 2 at the latest, so entry s + 1 exists and the closing entry is not
    // sampled as a segment.
    const Sample& seg = m_samples[s];
    const float w = seg.m_scattering * seg.m_transmittance;
    if (!(w > 0.0f) || !std::isfinite(w)) return false;
    double t;
    float density;
    if (seg.m_extinction > RUzuz<float>::s_epsilon) {
        // Solves W + w (1 - exp(-extinction (t - start))) / extinction = a for t, with q standing
        // for the exponential. For extinction 2, w = 1 and a - W = 0.25, q is 0.5, t lies ln 2 / 2
        // = 0.347 past the start and the density is about 0.5.
        const float q = 1.0f - seg.m_extinction / w * (a - seg.m_weight);
        t = q > 0.0f ? seg.m_start - std::log(q) / seg.m_extinction : seg.m_start;
        const float e = fast_exp(static_cast<float>((seg.m_start - t) * seg.m_extinction));
        density = (e < 1.0f ? e : 1.0f) * w;
    } else {
        t = (a - seg.m_weight) / w + seg.m_start;
        if (t > m_samples[s + 1].m_start) t = m_samples[s + 1].m_start;
        density = w;
    }
    // The pdf is per unit of normalised t, not of ray distance. set_scatter makes up for that by
    // putting z_scale into the colour, so the two must change together.
    const float pdf = density * m_inv_total_weight;
    return set_scatter(ctx, shader, t * m_z_scale + m_z_offset, pdf, s, record);
}

float PbrVolume::scatter_pdf(const PbrScatter& record) const
{
    if (m_samples.get_count() < 2 || !m_samples.get_data() || m_z_scale == 0.0) return 0.0f;
    const double t = (record.m_distance - m_z_offset) / m_z_scale;
    if (!std::isfinite(t)) return 0.0f;
    return density_at(segment_of(t), t) * m_inv_total_weight;
}

void PbrVolume::get_ray_range(double& near, double& far) const
{
    near = m_z_offset;
    far = m_z_offset + m_z_scale;
}

bool PbrVolume::set_volume_scatter(const CtxEval& ctx, CtxShader& shader, const double& t, const float& pdf,
                                   PbrScatter& record) const
{
    if (m_samples.get_count() <= 1 || !m_samples.get_data() || m_z_scale == 0.0) return false;
    // t is a ray distance here; it is normalised only to find the segment, and the caller's pdf
    // goes into the record as given.
    const double tn = (t - m_z_offset) / m_z_scale;
    if (!std::isfinite(tn)) return false;
    const unsigned int s = segment_of(tn);
    if (!m_samples[s].m_medium) return false;
    return set_scatter(ctx, shader, t, pdf, s, record);
}

// The shared last step of scatter and set_volume_scatter, with t as a ray distance. It can fail
// after position and pdf have been written, so a record is usable only when the result is true.
bool PbrVolume::set_scatter(const CtxEval& ctx, CtxShader& shader, const double& t, const float& pdf,
                            const unsigned int& segment, PbrScatter& record) const
{
    const RUzuzRay* ray = shader.m_fragment->get_ray();
    if (!ray) return false;
    const RUzuzVec3<double> p = ray->compute_position(t);
    record.m_position = record.m_geometric_position = p;
    record.m_normal = record.m_geometric_normal = -ray->get_direction();
    record.m_pdf = pdf;
    record.m_distance = t;

    const Medium* medium = m_samples[segment].m_medium;
    float g = m_phase;
    if (m_phase_evaluator) {
        GeometryIntersection* hit = nullptr;
        try {
            hit = shader.new_intersection();
        } catch (const std::bad_alloc&) {
            return false;
        }
        hit->clear(1e308);
        if (m_group) m_group->prepare_intersection(*hit);
        if (medium) {
            ModuleSceneObject* object = medium->m_objects[1] ? medium->m_objects[1] : medium->m_objects[0];
            hit->set_scene_object(object, 0, nullptr);
            hit->set_uvw(medium->m_uvw[0], medium->m_uvw[1], medium->m_uvw[2]);
            hit->set_primitive_id(medium->m_primitive_id);
            hit->set_geometry_index(medium->m_geometry_index);
        }
        hit->m_t = t;
        float out[3] = {0.0f, 0.0f, 0.0f};
        try {
            shader.push(false);
        } catch (const std::bad_alloc&) {
            // No memory for a new level: no phase to read, no scatter.
            shader.free_intersection(hit);
            return false;
        }
        // The hit is attached after push so that it belongs to the new level, and pop comes before
        // the hit is freed so that the evaluation level is gone before its intersection is.
        shader.m_fragment->set_intersection(hit);
        m_phase_evaluator->evaluate(ctx, shader, out);
        shader.pop();
        shader.free_intersection(hit);
        // The phase is one number, so the three results are averaged: 0.3, 0.6 and 0.9 give 0.6.
        // The clamp further down turns NaN into 0.
        g = static_cast<float>((out[0] + out[1] + out[2]) * 0.3333333333333333);
    }
    RUzuzVec3<float> T(1.0f, 1.0f, 1.0f);
    if (m_transmittance) m_transmittance->evaluate(t, T);

    ScatterData* data = nullptr;
    try {
        data = shader.m_scratchpad->new_object<ScatterData>();
    } catch (const std::bad_alloc&) {
        record.m_scatter_data = nullptr;
        return false;
    }
    const float zs = static_cast<float>(m_z_scale);
    const float* s = medium ? medium->m_scattering : nullptr;
    data->m_color = s ? RUzuzVec3<float>(T.x * (s[0] * zs), T.y * (s[1] * zs), T.z * (s[2] * zs))
                      : RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    data->m_transmittance = T;
    // +-1 would make the phase a delta (and its normalisation 0/0).
    data->m_phase = g > 0.99f ? 0.99f : (g < -0.99f ? -0.99f : (g == g ? g : 0.0f));
    data->m_segment = segment;
    record.m_scatter_data = data;
    return true;
}

const PbrVolume::ScatterData* PbrVolume::data_of(const PbrScatter* record)
{
    // The cast gives null for data left by another kind of lobe, and both callers treat that as no
    // contribution.
    return record ? dynamic_cast<const ScatterData*>(record->m_scatter_data) : nullptr;
}

bool PbrVolume::raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                             PbrEval& eval) const
{
    const ScatterData* data = data_of(record);
    if (!data || !(record->m_pdf > 0.0f)) {
        eval.clear();
        return true;
    }
    const double k = data->m_phase;
    // wo points back along the ray, so the cosine to the direction of travel is -wi.wo, which
    // turns the minus of compute_phase_schlick into a plus. With k = 0.5 and wi = -wo, c is 0.5,
    // the phase 0.75 / 0.25 = 3 and the pdf 3 / (4 pi) = 0.239.
    const double c = k * sample.m_ray.get_direction().dot(wo) + 1.0;
    const double phase = (1.0 - k * k) / (c * c);
    const float pdf = static_cast<float>(phase * k_inv_4pi);
    const float v = static_cast<float>(phase * (m_spherical ? k_inv_4pi : k_inv_pi)) / record->m_pdf;
    const RUzuzVec3<float> value(data->m_color.x * v, data->m_color.y * v, data->m_color.z * v);
    if (!(pdf > 0.0f) || !std::isfinite(pdf) || !finite(value)) {
        eval.clear();
        return true;
    }
    eval.m_value = value;
    eval.m_pdf = pdf;
    return true;
}

bool PbrVolume::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                           PbrSample& sample) const
{
    const ScatterData* data = data_of(record);
    const double l = wo.length();
    if (!data || !(record->m_pdf > 0.0f) || samples.get_count() < 2 || !(l > 1e-8) || !std::isfinite(l)) {
        sample.clear();
        sample.m_delta = false;
        return true;
    }
    const double k = data->m_phase;
    double ct = sample_phase_schlick(k, samples[0]);
    ct = ct < -1.0 ? -1.0 : (ct > 1.0 ? 1.0 : ct);
    // Since D = -wo, 1 - k ct is the 1 + k wi.wo of raw_evaluate, so apart from rounding both
    // report the same pdf and value for one direction.
    const double d1 = 1.0 - k * ct;
    const double phase = (1.0 - k * k) / (d1 * d1);
    // The hemisphere frame about D = -wo.
    const RUzuzVec3<double> D = -wo / l;
    RUzuzVec3<double> T(D.z, 0.0, -D.x), B;
    const double tl = T.length();
    if (tl <= 1e-8) {
        if (D.y > 0.0) {
            T = RUzuzVec3<double>(0.0, 0.0, 1.0);
            B = RUzuzVec3<double>(1.0, 0.0, 0.0);
        } else {
            T = RUzuzVec3<double>(1.0, 0.0, 0.0);
            B = RUzuzVec3<double>(0.0, 0.0, 1.0);
        }
    } else {
        T = T / tl;
        B = D.cross(T);
    }
    const double phi = 6.283185307178 * samples[1];
    const double st = std::sqrt(1.0 - ct * ct > 0.0 ? 1.0 - ct * ct : 0.0);
    const RUzuzVec3<double> dir = T * (st * std::cos(phi)) + B * (st * std::sin(phi)) + D * ct;
    const float pdf = static_cast<float>(phase * k_inv_4pi);
    const float v = static_cast<float>(phase * (m_spherical ? k_inv_4pi : k_inv_pi)) / record->m_pdf;
    const RUzuzVec3<float> value(data->m_color.x * v, data->m_color.y * v, data->m_color.z * v);
    if (!(pdf > 0.0f) || !std::isfinite(pdf) || !finite(value)) {
        sample.clear();
        sample.m_delta = false;
        return true;
    }
    sample.m_ray.set_direction(dir);
    sample.m_max_distance = 1e308;
    sample.m_value = value;
    sample.m_pdf = pdf;
    sample.m_delta = false;
    return true;
}
