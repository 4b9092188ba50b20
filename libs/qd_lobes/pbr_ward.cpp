/*
 * Evaluates and samples glossy reflection that falls off exponentially as the half vector tilts
 * from the normal, once with a single roughness and once with separate ones along tangent and
 * bitangent. Both lobes pass through the same two templates, ward_evaluate and ward_sample, by way
 * of small views that give them one interface. Sampling draws a local half vector, turns it to
 * world space and mirrors wo about it. Both paths take pdf and weight from the lobe's scattering
 * factor, so they share one density. Rejected directions give a cleared result while the call
 * still returns true.
 */
#include "qd_lobes/pbr_ward.h"

#include <cmath>

#include "qd_math/ruzuz_math.h"

namespace {

constexpr double k_min_cos = 1e-8;
constexpr double k_inv_4pi = 0.07957747154596777;

float clamp_roughness(const float& r)
{
    // Keeping the roughness off 0 protects the later divisions by it and by its square.
    const float lo = RUzuz<float>::s_epsilon, hi = 1.0f - RUzuz<float>::s_epsilon;
    if (!(r >= lo)) return lo;  // NaN included
    return r > hi ? hi : r;
}

bool finite(const RUzuzVec3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// pdf = exp(-g) k/(4 pi) / (c^3 d), weight 1/(c d); none below 1e-8.
float factor(const double& c_in, const double& d, const double& g, const double& k, float& pdf)
{
    // Rounding can push the cosine of two unit vectors just over 1. The negated test below also
    // rejects a NaN cosine. For k = 4, g = 2.25 and c = d = 0.8, e is about 0.0335, the pdf 0.0335
    // / 0.4096 = 0.082 and the weight 1 / 0.64 = 1.56.
    const double c = c_in < 1.0 ? c_in : 1.0;
    if (d < 1e-8 || !(c >= 1e-8)) {
        pdf = 0.0f;
        return 0.0f;
    }
    const float e = static_cast<float>(std::exp(-g) * k * k_inv_4pi);
    pdf = static_cast<float>(e / (c * c * c * d));
    return static_cast<float>(1.0 / (c * d));
}

// colour (pdf w c_i) in float; a value or pdf beyond float is none.
RUzuzVec3<float> ward_value(const RUzuzVec3<float>& color, float& pdf, const float& w, const float& ci)
{
    // pdf times w is the reflectance exp(-g) k / (4 pi) / (c^4 d^2), and ci adds the cosine, so
    // the value is not yet divided by the pdf. On overflow the caller's pdf is zeroed together
    // with the value, which keeps the pair consistent.
    const float s = pdf * w * ci;
    RUzuzVec3<float> v(color.x * s, color.y * s, color.z * s);
    if (!std::isfinite(pdf) || !finite(v)) {
        pdf = 0.0f;
        v = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    }
    return v;
}

// The isotropic half vector of (u0, u1) for roughness a, in float.
RUzuzVec3<double> isotropic_half(const float& a, const float& u0, const float& u1)
{
    // Inverts exp(-tan^2 theta / a^2) = u0, so a small u0 leans further from the normal. For a =
    // 0.5 and u0 = exp(-1), tan theta is 0.5 and the cosine 0.894. At u0 = 0 the logarithm is
    // infinite, yet the arctangent is still a finite right angle.
    const float theta = std::atan(a * std::sqrt(-std::log(u0)));
    const float phi = static_cast<float>(6.283185307178 * u1);
    auto clamp1 = [](float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); };
    const float st = clamp1(std::sin(theta)), ct = clamp1(std::cos(theta));
    const float sp = clamp1(std::sin(phi)), cp = clamp1(std::cos(phi));
    return RUzuzVec3<double>(static_cast<double>(st) * cp, static_cast<double>(st) * sp, ct);
}

// wo_in is tested against the geometric normal but shaded with the shading normal. The two can
// differ, so wo may lie below the shading horizon and is first lifted to a cosine of 1e-8.
template <class Lobe>
bool ward_evaluate(const Lobe& lobe, const RUzuzVec3<double>& wo_in, const RUzuzVec3<double>& wi, PbrEval& eval)
{
    const RUzuzVec3<double>& n = lobe.get_normal();
    if (!(wo_in.dot(lobe.get_geometric_normal()) > 0.0)) {
        PbrSurface::clear(eval);
        return true;
    }
    const RUzuzVec3<double> wo = PbrSurface::bend_above(wo_in, n, k_min_cos);
    if (!PbrWard::is_domain_valid(n, wo, wi, lobe.has_internal_reflection())) {
        PbrSurface::clear(eval);
        return true;
    }
    const float ci = static_cast<float>(n.dot(wi));
    if (static_cast<float>(n.dot(wo)) * ci < 0.0f) {
        PbrSurface::clear(eval);
        return true;
    }
    // The half vector is kept on the normal's side. When wi and wo cancel it becomes zero, and the
    // scattering factor then yields a pdf and weight of 0.
    RUzuzVec3<double> h = wi + wo;
    if (h.dot(n) < 0.0) h = -h;
    h = PbrSurface::normalized_or_zero(h);
    float pdf = 0.0f;
    const float w = lobe.scattering_factor(wo, n, h, pdf);
    eval.m_value = ward_value(lobe.get_color(), pdf, w, ci);
    eval.m_pdf = pdf;
    return true;
}

// Expects the caller to have tested wo against the geometric normal, which raw_sample does in both
// lobes; ward_evaluate makes that test itself.
template <class Lobe>
bool ward_sample(const Lobe& lobe, const RUzuzVec3<double>& wo_in, const RUzuzVec3<double>& h_local,
                 PbrSample& sample)
{
    const RUzuzVec3<double>& n = lobe.get_normal();
    const RUzuzVec3<double> wo = PbrSurface::bend_above(wo_in, n, k_min_cos);
    const RUzuzVec3<double> h = lobe.to_world(h_local);
    RUzuzVec3<double> wi = h * (2.0 * wo.dot(h)) - wo;
    const double ci = wi.dot(n), co = wo.dot(n);
    const bool domain = lobe.has_internal_reflection() ? ci * co > 0.0 : (co > 0.0 && ci > 0.0);
    if (static_cast<float>(ci) * static_cast<float>(co) < 0.0f || !domain) {
        PbrSurface::clear(sample);
        return true;
    }
    float pdf = 0.0f;
    const float w = lobe.scattering_factor(wo, n, h, pdf);
    const RUzuzVec3<float> value = ward_value(lobe.get_color(), pdf, w, static_cast<float>(ci));
    // The direction is lifted above the geometric surface after value and pdf are computed, so
    // both refer to the mirrored direction before this step.
    wi = PbrSurface::bend_above(wi, lobe.get_geometric_normal(), k_min_cos);
    sample.m_ray.set_direction(wi);
    sample.m_max_distance = 1e308;
    sample.m_value = value;
    sample.m_pdf = pdf;
    sample.m_delta = false;
    return true;
}

// Lets the templates reach a member function here and a static one in AnisotropicView under the
// same name. The view only refers to the lobe and is built for a single call, so it must not
// outlive it.
struct IsotropicView {
    const PbrWard& l;
    const RUzuzVec3<double>& get_normal() const { return l.get_normal(); }
    const RUzuzVec3<double>& get_geometric_normal() const { return l.get_geometric_normal(); }
    const RUzuzVec3<float>& get_color() const { return l.get_color(); }
    bool has_internal_reflection() const { return l.has_internal_reflection(); }
    float scattering_factor(const RUzuzVec3<double>& v, const RUzuzVec3<double>& n, const RUzuzVec3<double>& h,
                            float& pdf) const
    {
        return l.get_ward_scattering_factor(v, n, h, pdf);
    }
    RUzuzVec3<double> to_world(const RUzuzVec3<double>& x) const { return l.to_world(x); }
};

}  // namespace

// Isotropic

void PbrWard::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                        const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                        const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color, const bool& facing_check,
                        const bool& internal_reflection, const float& roughness, const RUzuzVec3<double>& dndu,
                        const RUzuzVec3<double>& dndv, const GeometryDifferential* const& differential,
                        const RUzuzVec3<float>& extra_a)
{
    // Clamped before the base is configured, so that the base and the reciprocal below work from
    // the same roughness.
    m_alpha = clamp_roughness(roughness);
    configure_surface(*this, position, geometric_normal, origin, normal, tangent, color, m_alpha,
                      KIND_REFLECTION | KIND_GLOSSY, PBR_INTEGRATION_DOMAIN_REFLECTION, facing_check, extra_a,
                      RUzuzVec3<float>(0.0f, 0.0f, 0.0f), 0.0f);
    m_rcp_alpha2 = 1.0f / (m_alpha * m_alpha);
    m_internal_reflection = internal_reflection;
    m_differential = differential;
    m_dndu = dndu;
    m_dndv = dndv;
}

bool PbrWard::is_domain_valid(const RUzuzVec3<double>& n, const RUzuzVec3<double>& wo, const RUzuzVec3<double>& wi,
                              const bool& internal)
{
    // With internal reflection a pair below the surface is valid too, as long as both are on the
    // same side; a direction exactly on the horizon is rejected either way.
    if (internal) return n.dot(wi) * n.dot(wo) > 0.0;
    return n.dot(wo) > 0.0 && n.dot(wi) > 0.0;
}

float PbrWard::get_ward_scattering_factor(const RUzuzVec3<double>& v, const RUzuzVec3<double>& n,
                                          const RUzuzVec3<double>& h, float& pdf) const
{
    const double d = std::fabs(h.dot(v));
    double c = h.dot(n);
    c = c < 1.0 ? c : 1.0;
    const double k = m_rcp_alpha2;
    // g is tan^2 / alpha^2: for alpha = 0.5 and c = 0.8 it is 0.36 / 0.64 * 4 = 2.25. Below 1e-8
    // the 0 is only a filler, since factor returns nothing for such a c.
    const double g = c >= 1e-8 ? (1.0 - c * c) / (c * c) * k : 0.0;
    return factor(c, d, g, k, pdf);
}

bool PbrWard::raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter*,
                           PbrEval& eval) const
{
    return ward_evaluate(IsotropicView{*this}, wo, sample.m_ray.get_direction(), eval);
}

bool PbrWard::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter*,
                         PbrSample& sample) const
{
    if (samples.get_count() < 2 || !(wo.dot(m_geometric_normal) > 0.0)) {
        clear(sample);
        return true;
    }
    return ward_sample(IsotropicView{*this}, wo, isotropic_half(m_alpha, samples[0], samples[1]), sample);
}

// Anisotropic

void PbrAnisotropicWard::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                                   const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color,
                                   const bool& facing_check, const bool& internal_reflection,
                                   const float& roughness_x, const float& roughness_y,
                                   const RUzuzVec3<double>& dndu, const RUzuzVec3<double>& dndv,
                                   const GeometryDifferential* const& differential, const RUzuzVec3<float>& extra_a)
{
    m_alpha_x = clamp_roughness(roughness_x);
    m_alpha_y = clamp_roughness(roughness_y);
    // The base takes a single roughness, so it gets the larger of the two: 0.2 and 0.5 give 0.5.
    configure_surface(*this, position, geometric_normal, origin, normal, tangent, color,
                      m_alpha_x > m_alpha_y ? m_alpha_x : m_alpha_y, KIND_REFLECTION | KIND_GLOSSY,
                      PBR_INTEGRATION_DOMAIN_REFLECTION, facing_check, extra_a, RUzuzVec3<float>(0.0f, 0.0f, 0.0f),
                      0.0f);
    m_rcp_alpha_xy = 1.0f / (m_alpha_x * m_alpha_y);
    // This flag picks both the branch in the scattering factor and the half vector routine in
    // raw_sample, so the density matches the way the sample was drawn.
    m_isotropic = std::fabs(m_alpha_x - m_alpha_y) < RUzuz<float>::s_epsilon;
    m_internal_reflection = internal_reflection;
    m_differential = differential;
    m_dndu = dndu;
    m_dndv = dndv;
}

float PbrAnisotropicWard::get_ward_scattering_factor(const PbrAnisotropicWard& lobe, const RUzuzVec3<double>& v,
                                                     const RUzuzVec3<double>& n, const RUzuzVec3<double>& h,
                                                     float& pdf)
{
    const double d = std::fabs(h.dot(v));
    const double k = lobe.m_rcp_alpha_xy;
    double c, g = 0.0;
    if (lobe.m_isotropic) {
        c = h.dot(n);
        c = c < 1.0 ? c : 1.0;
        if (c >= 1e-8) g = (1.0 - c * c) / (c * c) * k;
    } else {
        const RUzuzVec3<double>& T = lobe.m_tangent;
        const RUzuzVec3<double>& B = lobe.m_bitangent;
        const RUzuzVec3<double>& N = lobe.get_normal();
        const double t2 = T.length_squared(), b2 = B.length_squared(), n2 = N.length_squared();
        c = n2 > 0.0 ? h.dot(N) / n2 : 0.0;
        c = c < 1.0 ? c : 1.0;
        // With alpha_x = 0.5, alpha_y = 0.25 and a local h of (0.6, 0, 0.8), x is 1.2 and g = 1.44
        // / 0.64 = 2.25. Turned to (0, 0.6, 0.8), y is 2.4 and g is 9, so the lobe falls off
        // faster along the smoother axis. An axis of zero length adds nothing.
        const double x = t2 > 0.0 ? h.dot(T) / (t2 * lobe.m_alpha_x) : 0.0;
        const double y = b2 > 0.0 ? h.dot(B) / (b2 * lobe.m_alpha_y) : 0.0;
        if (c >= 1e-8) g = (x * x + y * y) / (c * c);
    }
    return factor(c, d, g, k, pdf);
}

namespace {

struct AnisotropicView {
    const PbrAnisotropicWard& l;
    const RUzuzVec3<double>& get_normal() const { return l.get_normal(); }
    const RUzuzVec3<double>& get_geometric_normal() const { return l.get_geometric_normal(); }
    const RUzuzVec3<float>& get_color() const { return l.get_color(); }
    bool has_internal_reflection() const { return l.has_internal_reflection(); }
    float scattering_factor(const RUzuzVec3<double>& v, const RUzuzVec3<double>& n, const RUzuzVec3<double>& h,
                            float& pdf) const
    {
        return PbrAnisotropicWard::get_ward_scattering_factor(l, v, n, h, pdf);
    }
    RUzuzVec3<double> to_world(const RUzuzVec3<double>& x) const { return l.to_world(x); }
};

// The anisotropic half vector: u0 chooses the azimuth in four quarters, u1
// the elevation.
RUzuzVec3<double> anisotropic_half(const double& ax, const double& ay, const double& u0, const double& u1)
{
    const double two_pi = 6.283185307178, pi = 3.141592653589;
    const double e = ay / ax;
    double phi, phi_p;
    // u0 is folded into the first quarter, where the tangent keeps its sign, and phi is unfolded
    // by symmetry. With ax = 0.5, ay = 0.25 and u0 = 0.125, the tangent is 1 and phi = atan(0.5) =
    // 0.464 instead of 0.785, so directions gather near the rougher axis.
    if (u0 < 0.25) {
        phi = phi_p = std::atan(e * std::tan(two_pi * u0));
    } else if (u0 < 0.5) {
        phi_p = std::atan(e * std::tan(two_pi * (0.5 - u0)));
        phi = pi - phi_p;
    } else if (u0 < 0.75) {
        phi_p = std::atan(e * std::tan(two_pi * (u0 - 0.5)));
        phi = phi_p + pi;
    } else {
        phi_p = std::atan(e * std::tan(two_pi * (1.0 - u0)));
        phi = two_pi - phi_p;
    }
    // phi_p is enough here, because the squares are the same in all four quarters.
    const double c2 = std::cos(phi_p) * std::cos(phi_p);
    const double s2 = 1.0 - c2 > 0.0 ? 1.0 - c2 : 0.0;
    // q is the effective 1 / alpha^2 at this azimuth and t the squared tangent of the tilt from
    // the normal. For phi = 0, ax = 0.5 and u1 = 0.632, q is 4, t is 0.25 and cos2 is 0.8.
    const double q = s2 / (ay * ay) + c2 / (ax * ax);
    const double t = -std::log(1.0 - u1) / q;
    const double cos2 = 1.0 / (1.0 + t);
    const double sin_t = std::sqrt(1.0 - cos2 > 0.0 ? 1.0 - cos2 : 0.0);
    return RUzuzVec3<double>(std::cos(phi) * sin_t, std::sin(phi) * sin_t, std::sqrt(cos2));
}

}  // namespace

bool PbrAnisotropicWard::raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter*,
                                      PbrEval& eval) const
{
    return ward_evaluate(AnisotropicView{*this}, wo, sample.m_ray.get_direction(), eval);
}

bool PbrAnisotropicWard::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples,
                                    const PbrScatter*, PbrSample& sample) const
{
    if (samples.get_count() < 2 || !(wo.dot(m_geometric_normal) > 0.0)) {
        clear(sample);
        return true;
    }
    // The two routines use the numbers in opposite roles: isotropic_half takes the tilt from
    // samples[0] and the azimuth from samples[1], anisotropic_half the reverse.
    const RUzuzVec3<double> h = m_isotropic ? isotropic_half(m_alpha_x, samples[0], samples[1])
                                            : anisotropic_half(m_alpha_x, m_alpha_y, samples[0], samples[1]);
    return ward_sample(AnisotropicView{*this}, wo, h, sample);
}
