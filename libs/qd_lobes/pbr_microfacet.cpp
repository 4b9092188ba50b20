/*
 * Evaluates and samples rough reflection and refraction over a microfacet normal distribution.
 * Directions are taken to a local frame; a sampler draws a microfacet normal, mirrors or refracts
 * the view at it, and computes the value and density that evaluation derives from the half vector,
 * so a change to one formula needs the matching change in the other. A rejected pair is cleared
 * while the method still returns true, so the return value does not tell a caller whether there is
 * a contribution. With N set, the microfacet normal is kept with the result, and sample_diff reads
 * it back.
 */
#include "qd_lobes/pbr_microfacet.h"

#include <cmath>

namespace {

// The cosine limit handed to bend_above, for the view against the shading normal and for a sampled
// direction against the geometric normal.
constexpr double k_min_cos = 1e-8;

struct Local {
    double v[3];
    explicit Local(const RUzuzVec3<double>& l) : v{l.x, l.y, l.z} {}
    double dot(const Local& o) const { return v[0] * o.v[0] + v[1] * o.v[1] + v[2] * o.v[2]; }
};

RUzuzVec3<float> scaled(const RUzuzVec3<float>& c, const float& s) { return RUzuzVec3<float>(c.x * s, c.y * s, c.z * s); }

bool finite(const RUzuzVec3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A denominator rounded to nothing, or a result beyond float, is no
// contribution: a NaN or infinite pdf would poison the integrator's weights.
bool usable(const float& pdf, const RUzuzVec3<float>& value) { return std::isfinite(pdf) && pdf > 0.0f && finite(value); }

// Leaves m_microfacet_normal alone; the samplers set it themselves afterwards when N is set. The
// sample is marked as not a delta because its pdf is a finite density.
void write_sample(PbrSample& sample, const RUzuzVec3<double>& d, const RUzuzVec3<float>& value, const float& pdf)
{
    sample.m_ray.set_direction(d);
    sample.m_max_distance = 1e308;
    sample.m_value = value;
    sample.m_pdf = pdf;
    sample.m_delta = false;
}

// Visible normals are drawn for a view above the local horizon: a view from
// below (the inside of a refraction, the back of a two-sided reflection)
// draws them for its mirror -v, whose weight and density are the same (the
// masking is even in v), so the draw matches the pdf of the evaluation.
double draw_normal(const PbrMicrofacetDistribution& distribution, const double v[3], const float& u0, const float& u1,
                   double m[3], double& d)
{
    if (v[2] >= 0.0) return distribution.sample(v, u0, u1, m, d);
    const double flipped[3] = {-v[0], -v[1], -v[2]};
    return distribution.sample(flipped, u0, u1, m, d);
}

// Turns the vector to the upper local side before normalising, so D and smithG1 see the same
// normal whichever side the pair lies on, and whichever sign the refraction sum takes: (0, 0,
// -0.5) becomes (0, 0, 1).
RUzuzVec3<double> half_vector(const RUzuzVec3<double>& a)
{
    return PbrSurface::normalized_or_zero(a.z < 0.0 ? -a : a);
}

}  // namespace

// Reflection

template <int N, int H>
void PbrMicrofacetReflectTpl<N, H>::configure(const RUzuzVec3<double>& position,
                                              const RUzuzVec3<double>& geometric_normal,
                                              const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                                              const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color,
                                              const bool& facing_check, const bool& two_sided,
                                              const PbrMicrofacetDistribution* const& distribution,
                                              const RUzuzVec3<double>& dndu, const RUzuzVec3<double>& dndv,
                                              const GeometryDifferential* const& differential,
                                              const RUzuzVec3<float>& extra_a)
{
    // A null distribution is accepted here and gives roughness 0; raw_evaluate and raw_sample then
    // clear their results. Otherwise it is used through this pointer on later calls and must still
    // be alive then.
    const float roughness = distribution ? static_cast<float>(distribution->get_roughness()) : 0.0f;
    configure_surface(*this, position, geometric_normal, origin, normal, tangent, color, roughness,
                      KIND_SAMPLE_DIFF | KIND_REFLECTION | KIND_GLOSSY, PBR_INTEGRATION_DOMAIN_REFLECTION, facing_check,
                      extra_a, RUzuzVec3<float>(0.0f, 0.0f, 0.0f), 0.0f);
    m_two_sided = two_sided;
    m_distribution = distribution;
    m_dndu = dndu;
    m_dndv = dndv;
    m_differential = differential;
}

template <int N, int H>
bool PbrMicrofacetReflectTpl<N, H>::is_domain_valid(const RUzuzVec3<double>& n, const RUzuzVec3<double>& wo,
                                                    const RUzuzVec3<double>& wi, const bool& two_sided)
{
    // Two-sided accepts a pair on the same side of n, above or below: cosines of -0.5 and -0.5
    // give 0.25 and pass here, but fail the one-sided test. The small negative bound tolerates
    // rounding at grazing angles.
    if (two_sided) return n.dot(wi) * n.dot(wo) > -1e-8;
    return n.dot(wo) > 0.0 && n.dot(wi) > -1e-8;
}

template <int N, int H>
bool PbrMicrofacetReflectTpl<N, H>::raw_evaluate(const RUzuzVec3<double>& wo_in, const PbrSample& sample,
                                                 const PbrScatter*, PbrEval& eval) const
{
    const RUzuzVec3<double>& n = get_normal();
    const RUzuzVec3<double>& wi = sample.m_ray.get_direction();
    // The view is tested against the geometric normal before any bending, and this holds for
    // two-sided surfaces as well.
    if (!m_distribution || wo_in.dot(m_geometric_normal) <= 0.0) {
        clear(eval);
        return true;
    }
    const RUzuzVec3<double> wo = H ? bend_above(wo_in, n, k_min_cos) : wo_in;
    if (!is_domain_valid(n, wo, wi, m_two_sided)) {
        clear(eval);
        return true;
    }
    const Local wo_l(to_local(wo)), wi_l(to_local(wi));
    // is_domain_valid lets slightly negative products through; here the local z values may not
    // have opposite signs at all.
    if (wo_l.v[2] * wi_l.v[2] < 0.0) {
        clear(eval);
        return true;
    }
    const RUzuzVec3<double> h3 = half_vector(RUzuzVec3<double>(wo_l.v[0] + wi_l.v[0], wo_l.v[1] + wi_l.v[1], wo_l.v[2] + wi_l.v[2]));
    const Local h(h3);
    // The view's masking is kept apart because the pdf uses it alone, while the value uses the
    // product for both directions.
    const double g1_o = m_distribution->smithG1(wo_l.v, h.v);
    const double G = m_distribution->smithG1(wi_l.v, h.v) * g1_o;
    const double hi = std::fabs(h.dot(wi_l)), oz = std::fabs(wo_l.v[2]);
    if (G < 1e-8 || hi == 0.0 || oz == 0.0) {
        clear(eval);
        return true;
    }
    const double D = m_distribution->D(h.v);
    // The density of visible normals, G1(wo) |wo.h| D / |wo.z|, times 1 / (4 |wi.h|) for the
    // change from normals to directions. As wo.h equals wi.h for a half vector, value / pdf
    // reduces to the colour times G1(wi). With both directions along the normal, pdf is G1 D / 4.
    const float pdf = static_cast<float>(g1_o * std::fabs(wo_l.dot(h) / wo_l.v[2]) * D * (0.25 / hi));
    const RUzuzVec3<float>& c = get_color();
    const RUzuzVec3<float> cd(static_cast<float>(c.x * D), static_cast<float>(c.y * D), static_cast<float>(c.z * D));
    const RUzuzVec3<float> value = scaled(cd, static_cast<float>(G * (0.25 / oz)));
    if (!usable(pdf, value)) {
        clear(eval);
        return true;
    }
    eval.m_value = value;
    eval.m_pdf = pdf;
    if (N) eval.m_microfacet_normal = to_world(h3);
    return true;
}

template <int N, int H>
bool PbrMicrofacetReflectTpl<N, H>::raw_sample(const RUzuzVec3<double>& wo_in, const CoreBasicArray<float>& samples,
                                               const PbrScatter*, PbrSample& sample) const
{
    if (!m_distribution || samples.get_count() < 2 || wo_in.dot(m_geometric_normal) <= 0.0) {
        clear(sample);
        return true;
    }
    const RUzuzVec3<double>& n = get_normal();
    const RUzuzVec3<double> wo = H ? bend_above(wo_in, n, k_min_cos) : wo_in;
    const Local wo_l(to_local(wo));
    double m[3], D = 0.0;
    // m receives the normal and D its distribution value; w is the remaining factor of the
    // normal's density, standing where raw_evaluate has G1(wo) |wo.h| / |wo.z|.
    const double w = draw_normal(*m_distribution, wo_l.v, samples[0], samples[1], m, D);
    const double om = wo_l.v[0] * m[0] + wo_l.v[1] * m[1] + wo_l.v[2] * m[2];
    // Mirrors the view at m, as 2 (wo.m) m - wo: a view (0.6, 0, 0.8) with m = (0, 0, 1) gives
    // (-0.6, 0, 0.8). The formula does not depend on the sign of m, so it also serves a view from
    // below.
    const RUzuzVec3<double> wi_l3(2.0 * om * m[0] - wo_l.v[0], 2.0 * om * m[1] - wo_l.v[1], 2.0 * om * m[2] - wo_l.v[2]);
    // A tilted microfacet can send the mirrored ray through the horizon. Such a draw is dropped
    // and not repeated.
    if (wi_l3.z * wo_l.v[2] < 0.0) {
        clear(sample);
        return true;
    }
    RUzuzVec3<double> wi = to_world(wi_l3);
    const Local wi_l(wi_l3);
    if (!is_domain_valid(n, wo, wi, m_two_sided)) {
        clear(sample);
        return true;
    }
    const double G = m_distribution->smithG1(wi_l.v, m) * m_distribution->smithG1(wo_l.v, m);
    const double im = std::fabs(wi_l.v[0] * m[0] + wi_l.v[1] * m[1] + wi_l.v[2] * m[2]), oz = std::fabs(wo_l.v[2]);
    // Written as a negated comparison so that a NaN G is rejected too. The zero tests guard the
    // divisions by im and oz below.
    if (!(G >= 1e-8) || im == 0.0 || oz == 0.0) {
        clear(sample);
        return true;
    }
    const RUzuzVec3<float>& c = get_color();
    const RUzuzVec3<float> cd(static_cast<float>(c.x * D), static_cast<float>(c.y * D), static_cast<float>(c.z * D));
    const RUzuzVec3<float> value = scaled(cd, static_cast<float>(G * (0.25 / oz)));
    // Only the direction stored in the sample is bent. The value and pdf come from wi_l, the
    // direction before bending, and the domain test has already been made on it.
    if (H) wi = bend_above(wi, m_geometric_normal, k_min_cos);
    const float pdf = static_cast<float>(0.25 / im * D * w);
    if (!usable(pdf, value)) {
        clear(sample);
        return true;
    }
    write_sample(sample, wi, value, pdf);
    if (N) sample.m_microfacet_normal = to_world(RUzuzVec3<double>(m[0], m[1], m[2]));
    return true;
}

// First-order change of the mirror formula R = 2 (wo.m) m - wo. P is the change in wo, with
// neighbour_dir pointing towards the surface, and dN the change in the normal over the offsets,
// applied to m as well. A neighbour_dir of -wo with zero offsets returns R unchanged. The result
// is not normalised.
template <int N, int H>
bool PbrMicrofacetReflectTpl<N, H>::sample_diff(const RUzuzVec3<double>& wo, const PbrSample& sample,
                                                const RUzuzVec3<double>& neighbour_dir, const RUzuzVec2<double>& offsets,
                                                RUzuzVec3<double>& out) const
{
    const RUzuzVec3<double>& R = sample.m_ray.get_direction();
    const RUzuzVec3<double> dN = m_dndu * offsets.x + m_dndv * offsets.y;
    // With N the sample must carry the normal that raw_sample stored; without it, the half vector
    // of wo and R recovers it.
    const RUzuzVec3<double> m = N ? sample.m_microfacet_normal : normalized_or_zero(wo + R);
    const RUzuzVec3<double> P = -neighbour_dir - wo;
    out = R + neighbour_dir + wo + m * (2.0 * (P.dot(m) + wo.dot(dN))) + dN * (2.0 * wo.dot(m));
    return true;
}

// Refraction

template <int N>
void PbrMicrofacetRefractTpl<N>::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                                           const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                                           const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color,
                                           const bool& facing_check, const double& ior,
                                           const PbrMicrofacetDistribution* const& distribution,
                                           const GeometryDifferential* const& differential,
                                           const RUzuzVec3<double>& dndu, const RUzuzVec3<double>& dndv,
                                           const RUzuzVec3<float>& extra_a, const RUzuzVec3<float>& extra_b,
                                           const float& extra_c)
{
    const float roughness = distribution ? static_cast<float>(distribution->get_roughness()) : 0.0f;
    configure_surface(*this, position, geometric_normal, origin, normal, tangent, color, roughness,
                      KIND_SAMPLE_DIFF | KIND_REFRACTION | KIND_TRANSMISSION | KIND_GLOSSY,
                      PBR_INTEGRATION_DOMAIN_TRANSMISSION, facing_check, extra_a, extra_b, extra_c);
    m_distribution = distribution;
    m_ior = ior;
    // An index close to 1 is pushed off it, 1.0004 to 1.001 and 0.9995 to 0.999. At exactly 1 a
    // ray passes straight on, the weighted half vector vanishes, and so does the denominator of
    // the density.
    if (std::fabs(ior - 1.0) < 0.001) m_ior = ior >= 1.0 ? 1.001 : 0.999;
    m_differential = differential;
    m_dndu = dndu;
    m_dndv = dndv;
}

template <int N>
bool PbrMicrofacetRefractTpl<N>::is_domain_valid(const RUzuzVec3<double>& n, const RUzuzVec3<double>& wo,
                                                 const RUzuzVec3<double>& wi)
{
    // Strictly opposite sides, with no tolerance: a direction lying in the surface plane gives 0
    // and is refused.
    return n.dot(wo) * n.dot(wi) < 0.0;
}

template <int N>
bool PbrMicrofacetRefractTpl<N>::raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter*,
                                              PbrEval& eval) const
{
    const RUzuzVec3<double>& n = get_normal();
    const RUzuzVec3<double>& wi = sample.m_ray.get_direction();
    // The negated form also rejects a NaN cosine.
    if (!m_distribution || !(n.dot(wo) * n.dot(wi) < 0.0)) {
        clear(eval);
        return true;
    }
    const Local wo_l(to_local(wo)), wi_l(to_local(wi));
    if (wo_l.v[2] * wi_l.v[2] > 0.0) {
        clear(eval);
        return true;
    }
    RUzuzVec3<float> tint = get_color();
    // The lower local side has index m_ior and the upper side 1. The colour applies only when wi
    // lies on the lower side; a pair with wi above is left white.
    double eta_wi = m_ior, eta_wo = 1.0;
    if (wi_l.v[2] > 0.0) {
        tint = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
        eta_wi = 1.0;
        eta_wo = m_ior;
    }
    // Refraction bends along the sum of the directions weighted by their indices. With index 1.5,
    // wo = (0, 0, 1) and wi = (0, 0, -1), the sum is (0, 0, -0.5), which half_vector turns to (0,
    // 0, 1).
    const RUzuzVec3<double> h3 = half_vector(RUzuzVec3<double>(eta_wo * wo_l.v[0] + eta_wi * wi_l.v[0],
                                                               eta_wo * wo_l.v[1] + eta_wi * wi_l.v[1],
                                                               eta_wo * wo_l.v[2] + eta_wi * wi_l.v[2]));
    const Local h(h3);
    const double b = h.dot(wi_l), c = h.dot(wo_l);
    // Light refracted at a microfacet leaves on its other side, so both directions on one side of
    // h cannot be a refraction.
    if (b * c > 0.0) {
        clear(eval);
        return true;
    }
    const double g1_o = m_distribution->smithG1(wo_l.v, h.v);
    const double G = m_distribution->smithG1(wi_l.v, h.v) * g1_o;
    const double den = (eta_wi * b + eta_wo * c) * (eta_wi * b + eta_wo * c);
    const double oz = std::fabs(wo_l.v[2]);
    if (G < 1e-8 || !(den > 0.0) || oz == 0.0) {
        clear(eval);
        return true;
    }
    const double D = m_distribution->D(h.v);
    // The change from normals to refracted directions. In the straight-through case with index
    // 1.5, b = -1 and c = 1 give den = 0.25 and J = 2.25 / 0.25 = 9.
    const double J = eta_wi * eta_wi * std::fabs(b) / den;
    // As in reflection, the pdf takes only the view's masking, so value / pdf comes to the tint
    // times G1(wi).
    const float pdf = static_cast<float>(g1_o * std::fabs(c / wo_l.v[2]) * D * J);
    const double f = G * std::fabs(c) * D * J / oz;
    const RUzuzVec3<float> value(static_cast<float>(tint.x * f), static_cast<float>(tint.y * f), static_cast<float>(tint.z * f));
    if (!usable(pdf, value)) {
        clear(eval);
        return true;
    }
    eval.m_value = value;
    eval.m_pdf = pdf;
    if (N) eval.m_microfacet_normal = to_world(h3);
    return true;
}

template <int N>
bool PbrMicrofacetRefractTpl<N>::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples,
                                            const PbrScatter*, PbrSample& sample) const
{
    if (!m_distribution || samples.get_count() < 2) {
        clear(sample);
        return true;
    }
    const RUzuzVec3<double>& n = get_normal();
    const Local wo_l(to_local(wo));
    double m[3], D = 0.0;
    const double w = draw_normal(*m_distribution, wo_l.v, samples[0], samples[1], m, D);
    // Refract d = -wo at m.
    const double d[3] = {-wo_l.v[0], -wo_l.v[1], -wo_l.v[2]};
    double c = d[0] * m[0] + d[1] * m[1] + d[2] * m[2];
    // Rounding can push the cosine of two unit vectors just past 1, which would make 1 - c * c
    // negative below.
    c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
    double eta_i, eta_t, ratio, nrm[3];
    // Travelling along m means leaving the denser-indexed side described by m_ior, so the normal
    // is reversed. After either branch nrm opposes d and c is the non-negative cosine between -d
    // and nrm.
    if (c >= 0.0) {
        eta_i = m_ior;
        eta_t = 1.0;
        ratio = m_ior;
        nrm[0] = -m[0];
        nrm[1] = -m[1];
        nrm[2] = -m[2];
    } else {
        eta_i = 1.0;
        eta_t = m_ior;
        ratio = 1.0 / m_ior;
        nrm[0] = m[0];
        nrm[1] = m[1];
        nrm[2] = m[2];
        c = -c;
    }
    // The squared cosine of the refracted angle, by Snell's law. With index 1.5 and c = 0.6,
    // entering gives 1 - 0.64 / 2.25 = 0.716, while leaving gives 1 - 0.64 * 2.25 = -0.44, which
    // is total internal reflection.
    const double k = 1.0 - (1.0 - c * c) * ratio * ratio;
    // Total internal reflection clears the sample; it is never reflected.
    if (k < 0.0 || !(static_cast<float>(k) > 1e-8f)) {
        clear(sample);
        return true;
    }
    const double s = ratio * c - std::sqrt(k);
    const RUzuzVec3<double> wi_l3(ratio * d[0] + s * nrm[0], ratio * d[1] + s * nrm[1], ratio * d[2] + s * nrm[2]);
    const Local wi_l(wi_l3);
    // Refraction at a tilted microfacet may still end on the view's side of the surface, which is
    // no transmission.
    if (wo_l.v[2] * wi_l.v[2] > 0.0) {
        clear(sample);
        return true;
    }
    const double G = m_distribution->smithG1(wi_l.v, m) * m_distribution->smithG1(wo_l.v, m);
    if (!(G >= 1e-8)) {
        clear(sample);
        return true;
    }
    // The exact comparison works because the entering branch assigns the literal 1.0 and configure
    // keeps m_ior away from 1. This follows the choice of tint in raw_evaluate.
    const RUzuzVec3<float> tint = eta_i == 1.0 ? get_color() : RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    const double om = wo_l.v[0] * m[0] + wo_l.v[1] * m[1] + wo_l.v[2] * m[2];
    const double im = wi_l.v[0] * m[0] + wi_l.v[1] * m[1] + wi_l.v[2] * m[2];
    const double den = (eta_i * om + eta_t * im) * (eta_i * om + eta_t * im);
    const double oz = std::fabs(wo_l.v[2]);
    if (!(den > 0.0) || oz == 0.0) {
        clear(sample);
        return true;
    }
    const double J = eta_t * eta_t * std::fabs(im) / den;
    const RUzuzVec3<double> wi = to_world(wi_l3);
    // Repeats the side test of raw_evaluate with the world-space normal, so a stored sample also
    // passes there.
    if (n.dot(wo) * n.dot(wi) >= 0.0) {
        clear(sample);
        return true;
    }
    const double f = G * std::fabs(om) * D * J / oz;
    const RUzuzVec3<float> value(static_cast<float>(tint.x * f), static_cast<float>(tint.y * f), static_cast<float>(tint.z * f));
    // w and J carry the same factors as the pdf in raw_evaluate, with the drawn m in place of the
    // half vector.
    const float pdf = static_cast<float>(D * w * J);
    if (!usable(pdf, value)) {
        clear(sample);
        return true;
    }
    write_sample(sample, wi, value, pdf);
    if (N) sample.m_microfacet_normal = to_world(RUzuzVec3<double>(m[0], m[1], m[2]));
    return true;
}

// Starts from T and adds terms for the change in direction and in normal. When neighbour_dir is
// -wo and the offsets are zero, those terms vanish and T is returned.
template <int N>
bool PbrMicrofacetRefractTpl<N>::sample_diff(const RUzuzVec3<double>& wo, const PbrSample& sample,
                                             const RUzuzVec3<double>& neighbour_dir, const RUzuzVec2<double>& offsets,
                                             RUzuzVec3<double>& out) const
{
    const RUzuzVec3<double>& T = sample.m_ray.get_direction();
    const RUzuzVec3<double>& n = get_normal();
    const double eta = m_ior;
    const RUzuzVec3<double> dN = m_dndu * offsets.x + m_dndv * offsets.y;
    RUzuzVec3<double> m;
    if (N) {
        m = sample.m_microfacet_normal;
    } else {
        // Rebuilds the normal with the index weights of raw_evaluate: wo carries m_ior when T
        // leaves on the side of n, and T carries it otherwise. The result is then turned to the
        // side of n.
        RUzuzVec3<double> h = T.dot(n) > 0.0 ? T + wo * eta : T * eta + wo;
        if (h.dot(n) < 0.0) h = -h;
        m = normalized_or_zero(h);
    }
    const RUzuzVec3<double> D = -wo;
    const double mu = eta * m.dot(D) - T.dot(m);
    const double q = (m.dot(D - neighbour_dir) - D.dot(dN)) * (eta - eta * eta * m.dot(D) / T.dot(m));
    out = T + (D - neighbour_dir) * eta - dN * mu - m * q;
    // T.m of 0 (a zero normal) gives no spread rather than a NaN direction.
    if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z)) out = T;
    return true;
}

// The template bodies live in this source file, so only the combinations instantiated here can be
// linked from elsewhere; another value of N or H needs its own line.
template class PbrMicrofacetReflectTpl<1, 1>;
template class PbrMicrofacetReflectTpl<1, 0>;
template class PbrMicrofacetReflectTpl<0, 1>;
template class PbrMicrofacetReflectTpl<0, 0>;
template class PbrMicrofacetRefractTpl<1>;
template class PbrMicrofacetRefractTpl<0>;
