/*
 * Scatters light over a hemisphere with a cosine-weighted density, either evenly or with a
 * roughness-dependent factor. configure has to run first: it stores the frame and colour and, for
 * Oren-Nayar, turns the roughness into coefficients. Sampling draws a direction about the normal
 * and evaluation takes one from the sample; both then compute value and density on the normal's
 * side, with a mirror step for transmission. Values already contain the cosine over pi, so a
 * Lambert value divided by its density is the colour. A direction without contribution gives a
 * cleared record and still returns true.
 */
#include "qd_lobes/pbr_diffuse.h"

#include <cmath>

#include "qd_math/ruzuz_math.h"

namespace {

constexpr float k_inv_pi_f = 0.31830987f;

const RUzuzVec3<float> k_zero_f(0.0f, 0.0f, 0.0f);

// Rounding can push the dot product of two unit vectors just past 1, where acos and the square
// roots below would give NaN. A NaN input passes through unchanged.
double clamp_cos(const double& c) { return c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c); }

RUzuzVec3<float> scaled(const RUzuzVec3<float>& c, const float& s) { return RUzuzVec3<float>(c.x * s, c.y * s, c.z * s); }

bool finite(const RUzuzVec3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

constexpr PbrIntegrationDomain domain_of(int side)
{
    return side == 1 ? PBR_INTEGRATION_DOMAIN_REFLECTION : PBR_INTEGRATION_DOMAIN_TRANSMISSION;
}

constexpr unsigned int kind_of(int side)
{
    return side == 1 ? PbrBxdf::KIND_DIFFUSE | PbrBxdf::KIND_REFLECTION : PbrBxdf::KIND_DIFFUSE | PbrBxdf::KIND_TRANSMISSION;
}

void write_sample(PbrSample& sample, const RUzuzVec3<double>& d, const RUzuzVec3<float>& value, const float& pdf)
{
    sample.m_ray.set_direction(d);
    sample.m_max_distance = 1e308;
    sample.m_value = value;
    sample.m_pdf = pdf;
    sample.m_delta = false;
}

}  // namespace

// Lambert

template <int S>
void PbrLambert<S>::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                              const GeometryDifferential* const& differential, const RUzuzVec3<double>& origin,
                              const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                              const RUzuzVec3<float>& color, const bool& facing_check)
{
    configure_surface(*this, position, geometric_normal, origin, normal, tangent, color, 1.0f, kind_of(S), domain_of(S),
                      facing_check, k_zero_f, k_zero_f, 0.0f);
    m_differential = differential;
}

template <int S>
bool PbrLambert<S>::raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter*,
                                 PbrEval& eval) const
{
    if (get_facing_check() && !faces(wo)) {
        clear(eval);
        return true;
    }
    const RUzuzVec3<double>& n = get_normal();
    RUzuzVec3<double> wi = sample.m_ray.get_direction();
    if (S == 0) wi = mirror(wi, n);
    const float pdf = static_cast<float>(wi.dot(n) * k_inv_pi_f);
    // NaN, the far side and grazing directions all fail the first test. Along the normal the
    // density is 0.3183, and a colour of 0.5 gives a value of 0.159.
    if (pdf > RUzuz<float>::s_epsilon && std::isfinite(pdf)) {
        eval.m_value = scaled(get_color(), pdf);
        eval.m_pdf = pdf;
    } else {
        clear(eval);
    }
    return true;
}

template <int S>
bool PbrLambert<S>::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter*,
                               PbrSample& sample) const
{
    if ((get_facing_check() && !faces(wo)) || samples.get_count() < 2) {
        clear(sample);
        return true;
    }
    const RUzuzVec3<double>& n = get_normal();
    RUzuzVec3<double> d = sample_cosine_hemisphere(n, samples[0], samples[1]);
    const float pdf = static_cast<float>(d.dot(n) * k_inv_pi_f);
    if (!(pdf > RUzuz<float>::s_epsilon) || !std::isfinite(pdf)) {
        clear(sample);
        return true;
    }
    // Mirrored only after the density is taken, because the dot product with the normal is
    // negative on the other side.
    if (S == 0) d = mirror(d, n);
    write_sample(sample, d, scaled(get_color(), pdf), pdf);
    return true;
}

// Oren-Nayar

template <int V, int S>
void PbrOrenNayar<V, S>::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                                   const GeometryDifferential* const& differential, const RUzuzVec3<double>& origin,
                                   const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                                   const RUzuzVec3<float>& color, const bool& facing_check, const float& roughness)
{
    configure_surface(*this, position, geometric_normal, origin, normal, tangent, color, 1.0f, kind_of(S), domain_of(S),
                      facing_check, k_zero_f, k_zero_f, 0.0f);
    m_differential = differential;
    // Roughness 0 gives x = 0, c1 = 1 and c2 = 0, which is plain Lambert. Roughness 0.1 gives x =
    // 1 and, for model 1, c1 = 1 - 0.5 / 1.33 = 0.624 and c2 = 0.45 / 1.09 = 0.413.
    const double x = 10.0 * static_cast<double>(roughness);
    if (V == 2) {
        // The same as 1 - 0.5 * x / (x + 0.65), the form that the equivalent roughness below
        // inverts.
        m_c1 = 1.0 - x / (2.0 * x + 1.3);
        m_c2 = x / (2.22222 * x + 0.2);
    } else {
        m_c1 = 1.0 - 0.5 * x / (x + 0.33);
        m_c2 = 0.45 * x / (x + 0.09);
    }
    if (V == 0) {
        m_c3 = 0.125 * x / (x + 0.09);
        m_c4 = 0.17 * x / (x + 0.13);
    }
}

// s is wi.wo minus the product of the cosines, that is the product of both sines and the cosine of
// the azimuth difference. Swapping the two directions changes nothing, as only the larger cosine,
// the smaller one and s matter.
template <int V, int S>
void PbrOrenNayar<V, S>::evaluateBRDF(RUzuzVec3<float>& out, const double& cos_a, const double& cos_b,
                                      const double& s) const
{
    const RUzuzVec3<float>& rho = get_color();
    const double m = cos_a > cos_b ? cos_a : cos_b;
    if (V == 1) {
        const double f = m_c1 + m_c2 * (s > 0.0 ? s : 0.0) / m;
        out = RUzuzVec3<float>(static_cast<float>(rho.x * f), static_cast<float>(rho.y * f), static_cast<float>(rho.z * f));
        return;
    }
    if (V == 2) {
        // Negative s is kept but not divided by m, unlike model 1, which drops it.
        const double f = m_c1 + m_c2 * (s >= 0.0 ? s / m : s);
        out = RUzuzVec3<float>(static_cast<float>(rho.x * f), static_cast<float>(rho.y * f), static_cast<float>(rho.z * f));
        return;
    }
    const double alpha = std::acos(cos_a < cos_b ? cos_a : cos_b);
    const double beta = std::acos(m);
    double cos_phi = s / std::sqrt((1.0 - cos_a * cos_a) * (1.0 - cos_b * cos_b));
    // A direction along the normal has no azimuth and gives 0 / 0. The chosen -1 has no effect
    // there, since beta is 0 and the terms with cos_phi vanish.
    if (std::isnan(cos_phi)) cos_phi = -1.0;
    cos_phi = clamp_cos(cos_phi);
    const double t = static_cast<double>(0.6366197466850281f) * beta;
    const double l2 = m_c4 * (1.0 - t * t * cos_phi);
    const double sin_beta = std::sqrt(1.0 - m * m);
    const double tan_beta = sin_beta / m;
    const double four_over_pi2 = 0.4052847018693093;
    const double ab = four_over_pi2 * alpha * beta;
    // The product four_over_pi2 * beta * beta * t equals (2 * beta / pi) cubed; it is subtracted
    // only when the azimuths differ by more than a quarter turn.
    const double k = m_c1 +
                     cos_phi * m_c2 * (tan_beta * std::sin(alpha) - (cos_phi >= 0.0 ? 0.0 : tan_beta * four_over_pi2 * beta * beta * t)) +
                     (1.0 - std::fabs(cos_phi)) * m_c3 * ab * ab * std::tan(0.5 * (alpha + beta));
    // The l2 part carries the colour squared, as light that meets the surface twice is tinted
    // twice.
    out = RUzuzVec3<float>(static_cast<float>(rho.x * (rho.x * l2 + k)), static_cast<float>(rho.y * (rho.y * l2 + k)),
                           static_cast<float>(rho.z * (rho.z * l2 + k)));
}

// Mixing with Lambert scales each coefficient's departure from Lambert by w. Each scaled
// coefficient is solved for x again, as b = 0.5 * x / (x + k) gives x = k * b / (0.5 - b), and the
// results are averaged; 0.025 and 0.05 are 1/4 and 1/2 divided by the 10 in x. With w = 1 the
// result is r, with w = 0 it is 0.
template <int V, int S>
double PbrOrenNayar<V, S>::lambertian_mixture_equivalent_roughness(const double& r, const double& w)
{
    const double x = 10.0 * r;
    if (V == 0) {
        const double b1 = w * 0.5 * x / (x + 0.33), b2 = w * 0.45 * x / (x + 0.09);
        const double b3 = w * 0.125 * x / (x + 0.09), b4 = w * 0.17 * x / (x + 0.13);
        return 0.025 * (0.33 * b1 / (0.5 - b1) + 0.09 * b2 / (0.45 - b2) + 0.09 * b3 / (0.125 - b3) +
                        0.13 * b4 / (0.17 - b4));
    }
    const double k = V == 2 ? 0.65 : 0.33;
    const double b = w * 0.5 * x / (x + k), a = w * 0.45 * x / (x + 0.09);
    return 0.05 * (k * b / (0.5 - b) + 0.09 * a / (0.45 - a));
}

template <int V, int S>
bool PbrOrenNayar<V, S>::raw_evaluate(const RUzuzVec3<double>& wo_in, const PbrSample& sample, const PbrScatter*,
                                      PbrEval& eval) const
{
    if (get_facing_check() && !faces(wo_in)) {
        clear(eval);
        return true;
    }
    const RUzuzVec3<double>& n = get_normal();
    const RUzuzVec3<double> wo = flatten_to_horizon(wo_in, n);
    RUzuzVec3<double> wi = sample.m_ray.get_direction();
    if (S == 0) wi = mirror(wi, n);
    const double cos_i = clamp_cos(wi.dot(n));
    const float pdf = static_cast<float>(cos_i * k_inv_pi_f);
    if (!(pdf > RUzuz<float>::s_epsilon)) {
        clear(eval);
        return true;
    }
    const double cos_o = clamp_cos(wo.dot(n));
    RUzuzVec3<float> f;
    evaluateBRDF(f, cos_o, cos_i, wi.dot(wo) - cos_o * cos_i);
    eval.m_value = scaled(f, pdf);
    eval.m_pdf = pdf;
    if (!finite(eval.m_value)) clear(eval);
    return true;
}

template <int V, int S>
bool PbrOrenNayar<V, S>::raw_sample(const RUzuzVec3<double>& wo_in, const CoreBasicArray<float>& samples,
                                    const PbrScatter*, PbrSample& sample) const
{
    if ((get_facing_check() && !faces(wo_in)) || samples.get_count() < 2) {
        clear(sample);
        return true;
    }
    const RUzuzVec3<double>& n = get_normal();
    const RUzuzVec3<double> wo = flatten_to_horizon(wo_in, n);
    RUzuzVec3<double> d = sample_cosine_hemisphere(n, samples[0], samples[1]);
    const double c = clamp_cos(d.dot(n));
    const float pdf = static_cast<float>(c * k_inv_pi_f);
    if (!(pdf > RUzuz<float>::s_epsilon)) {
        clear(sample);
        return true;
    }
    const double cos_o = clamp_cos(wo.dot(n));
    RUzuzVec3<float> f;
    // d is still on the normal's side here, matching raw_evaluate, which mirrors the light
    // direction before taking its cosines.
    evaluateBRDF(f, cos_o, c, d.dot(wo) - cos_o * c);
    const RUzuzVec3<float> value = scaled(f, pdf);
    if (!finite(value)) {
        clear(sample);
        return true;
    }
    if (S == 0) d = mirror(d, n);
    write_sample(sample, d, value, pdf);
    return true;
}

// The member bodies are visible only in this source, so each V and S pair in use needs a line here
// and its extern counterpart in the header.
template class PbrLambert<0>;
template class PbrLambert<1>;
template class PbrOrenNayar<0, 0>;
template class PbrOrenNayar<0, 1>;
template class PbrOrenNayar<1, 0>;
template class PbrOrenNayar<1, 1>;
template class PbrOrenNayar<2, 0>;
template class PbrOrenNayar<2, 1>;
