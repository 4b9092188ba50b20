/*
 * Computes reflectance and transmittance per channel for single boundaries and for combinations of
 * them. The helpers hold the scalar formulas; the dielectric and conductor terms apply them to the
 * cosine of wo and the normal, while the blend and the combiner call other terms through the
 * virtual functions and mix or multiply the results. Combined terms are held by plain pointer, so
 * they must outlive the term that refers to them.
 */
#include "qd_pbr_core/pbr_fresnel.h"

#include <cmath>

namespace {

typedef RUzuzVec3<double> Vec;

double clamp_unit(const double& x)
{
    if (!(x > 0.0)) return 0.0;  // NaN too
    return x < 1.0 ? x : 1.0;
}

// A NaN cosine becomes 0, which is grazing incidence, so the formulas below see a value in [0, 1].
double abs_cos(const double& cos)
{
    const double c = std::fabs(cos);
    if (std::isnan(c)) return 0.0;
    return c < 1.0 ? c : 1.0;
}

} // namespace

void PbrFresnel::get_bound(const Vec& wo, const Vec& normal, Vec& reflectance, Vec& transmittance) const
{
    evaluate(wo, Vec(0.0, 0.0, 0.0), normal, reflectance, transmittance);
}

void PbrFresnel::get_estimation(const Vec& wo, const Vec& normal, Vec& reflectance, Vec& transmittance) const
{
    // The call is virtual, so a term that overrides only get_bound, as PbrFresnelCombiner does,
    // changes its estimation too.
    get_bound(wo, normal, reflectance, transmittance);
}

double PbrFresnelHelpers::compute_dielectric_reflectance(const double& cos, const double& eta)
{
    if (!(eta > 0.0) || !std::isfinite(eta)) return 1.0;
    const double ci = abs_cos(cos);
    const double sin2_t = (1.0 - ci * ci) / (eta * eta);
    // Total internal reflection: cosine 0.6 with eta 0.5 gives 0.64 / 0.25 = 2.56. Returning here
    // also keeps the root below from taking a negative number.
    if (sin2_t >= 1.0) return 1.0;
    const double ct = std::sqrt(1.0 - sin2_t);
    const double rs = (ci - eta * ct) / (ci + eta * ct);
    const double rp = (eta * ci - ct) / (eta * ci + ct);
    // rs and rp are amplitudes, hence the squares. At normal incidence with eta 1.5 they are -0.2
    // and 0.2, which gives 0.04.
    const double r = 0.5 * (rs * rs + rp * rp);
    return r < 1.0 ? r : 1.0;
}

double PbrFresnelHelpers::compute_dielectric_reflectance(const RUzuzVec3<double>& wo, const RUzuzVec3<double>& normal,
                                                         const double& eta)
{
    return compute_dielectric_reflectance(wo.dot(normal), eta);
}

double PbrFresnelHelpers::compute_conductor_reflectance(const double& cos, const double& n, const double& k)
{
    if (!(n > 0.0) || !(k >= 0.0) || !std::isfinite(n) || !std::isfinite(k)) return 1.0;
    const double c = abs_cos(cos);
    const double c2 = c * c, s2 = 1.0 - c2;
    const double t0 = n * n - k * k - s2;
    const double a2b2 = std::sqrt(t0 * t0 + 4.0 * n * n * k * k);
    // Rounding can take the half sum slightly below zero, so it is floored before the root.
    const double a = std::sqrt(0.5 * (a2b2 + t0) > 0.0 ? 0.5 * (a2b2 + t0) : 0.0);
    const double t1 = a2b2 + c2, t2 = 2.0 * a * c;
    // Catches a zero or NaN sum before it is used as a divisor.
    if (!(t1 + t2 > 0.0)) return 1.0;
    // Unlike in the dielectric case, rs and rp are already power reflectances and are averaged
    // without squaring. With n 1, k 1 and cosine 1, a2b2 is 2 and a is 1, so rs is (3 - 2) / (3 +
    // 2) = 0.2, and rp is the same.
    const double rs = (t1 - t2) / (t1 + t2);
    const double t3 = c2 * a2b2 + s2 * s2, t4 = t2 * s2;
    const double rp = t3 + t4 > 0.0 ? rs * (t3 - t4) / (t3 + t4) : rs;
    return clamp_unit(0.5 * (rs + rp));
}

void PbrFresnelDielectric::evaluate(const Vec& wo, const Vec&, const Vec& normal, Vec& reflectance,
                                    Vec& transmittance) const
{
    const double f = PbrFresnelHelpers::compute_dielectric_reflectance(wo, normal, m_eta);
    reflectance = Vec(f, f, f);
    transmittance = Vec(1.0 - f, 1.0 - f, 1.0 - f);
}

void PbrFresnelConductor::configure(const Vec& n, const Vec& k, const bool& transmits)
{
    m_n = n;
    m_k = k;
    m_transmits = transmits;
}

void PbrFresnelConductor::evaluate(const Vec& wo, const Vec&, const Vec& normal, Vec& reflectance,
                                   Vec& transmittance) const
{
    const double c = wo.dot(normal);
    for (unsigned int i = 0; i < 3; ++i) reflectance[i] = PbrFresnelHelpers::compute_conductor_reflectance(c, m_n[i], m_k[i]);
    // Reads the reflectance just written, so it has to follow the loop.
    transmittance = m_transmits ? Vec(1.0, 1.0, 1.0) - reflectance : Vec(0.0, 0.0, 0.0);
}

void PbrFresnelBlend::configure(const PbrFresnel* first, const PbrFresnel* second, const double& weight)
{
    m_first = first;
    m_second = second;
    m_weight = clamp_unit(weight);
}

// The inherited get_bound arrives here with a zero wi, so both parts are asked through evaluate
// and not through their own get_bound.
void PbrFresnelBlend::evaluate(const Vec& wo, const Vec& wi, const Vec& normal, Vec& reflectance,
                               Vec& transmittance) const
{
    Vec r1, t1(1.0, 1.0, 1.0), r2, t2(1.0, 1.0, 1.0);
    if (m_first) m_first->evaluate(wo, wi, normal, r1, t1);
    if (m_second) m_second->evaluate(wo, wi, normal, r2, t2);
    reflectance = r1 * m_weight + r2 * (1.0 - m_weight);
    transmittance = t1 * m_weight + t2 * (1.0 - m_weight);
}

void PbrFresnelDiffuse::evaluate(const Vec&, const Vec&, const Vec&, Vec& reflectance, Vec& transmittance) const
{
    reflectance = Vec(1.0, 1.0, 1.0);
    transmittance = Vec(0.0, 0.0, 0.0);
}

bool PbrFresnelCombiner::add_layer(const PbrFresnel* fresnel, const Vec& normal, const Vec& weight)
{
    // The count is checked before the slot is taken, which keeps the write inside m_layers.
    if (!fresnel || m_layer_count >= s_max_layers) return false;
    Layer& layer = m_layers[m_layer_count++];
    layer.fresnel = fresnel;
    layer.normal = normal;
    layer.weight = weight;
    return true;
}

Vec PbrFresnelCombiner::layer_factor(const Vec& wo, const Vec& wi, const bool& bounds) const
{
    Vec factor(1.0, 1.0, 1.0);
    for (unsigned int i = 0; i < m_layer_count; ++i) {
        const Layer& layer = m_layers[i];
        Vec r, t;
        if (bounds)
            layer.fresnel->get_bound(wo, layer.normal, r, t);
        else
            layer.fresnel->evaluate(wo, wi, layer.normal, r, t);
        // Only the layer's reflectance counts; its transmittance t is not used. A weight of 0.5 on
        // a reflectance of 0.2 keeps 0.9, and two such layers keep 0.81. The inner clamp stops a
        // large weight from making the factor negative and lets a NaN product count as no
        // reflection.
        for (unsigned int c = 0; c < 3; ++c) factor[c] *= clamp_unit(1.0 - clamp_unit(layer.weight[c] * r[c]));
    }
    return factor;
}

void PbrFresnelCombiner::evaluate(const Vec& wo, const Vec& wi, const Vec& normal, Vec& reflectance,
                                  Vec& transmittance) const
{
    Vec r(1.0, 1.0, 1.0), t(1.0, 1.0, 1.0);
    if (m_base) m_base->evaluate(wo, wi, normal, r, t);
    // The base sees the real wi even when m_layer_bounds makes the layers answer with their
    // bounds.
    const Vec factor = layer_factor(wo, wi, m_layer_bounds);
    reflectance = r * factor;
    transmittance = t * factor;
}

void PbrFresnelCombiner::get_bound(const Vec& wo, const Vec& normal, Vec& reflectance, Vec& transmittance) const
{
    Vec r(1.0, 1.0, 1.0), t(1.0, 1.0, 1.0);
    if (m_base) m_base->get_bound(wo, normal, r, t);
    // Bounds are asked for whatever m_layer_bounds says, so the zero wi passed here never reaches
    // a layer's evaluate directly from layer_factor.
    const Vec factor = layer_factor(wo, Vec(0.0, 0.0, 0.0), true);
    reflectance = r * factor;
    transmittance = t * factor;
}
