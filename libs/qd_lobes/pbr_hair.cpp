/*
 * Computes the light a hair fibre scatters, as a reflection, a transmission and a glint lobe that
 * share one PbrHairData record. The record must be configured with the view before a lobe is used;
 * it holds the fibre's frame and the view's angles. Evaluating or drawing writes the light's
 * angles into the record, and the lobe then multiplies a longitudinal, an azimuthal and an
 * attenuation term computed from it. The record is therefore scratch space: the next call
 * overwrites it, and two threads cannot use one at once. Unusable input leads to a cleared result
 * and a return of true.
 */
#include "qd_lobes/pbr_hair.h"

#include <cmath>

#include "qd_geom/geometry_differential.h"

namespace {

constexpr float k_pi = 3.1415927f;
constexpr float k_two_pi = 6.2831855f;
constexpr float k_half_pi = 1.5707964f;
constexpr float k_two_over_pi = 0.63661975f;
constexpr float k_eta = 1.55f;
constexpr float k_rcp_eta = 0.64516133f;

float clamp1(const float& x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

// The logistic density of scale v, written with exp(-|x|/v) so that it
// never overflows; none for a scale that is not positive.
float logistic(const float& x, const float& v)
{
    if (!(v > 0.0f) || !std::isfinite(x)) return 0.0f;
    // The density is even in x, so using |x| changes no result; its peak, at x = 0, is 1 / (4 v).
    const float e = std::exp(-std::fabs(x) / v);
    return e / ((1.0f + e) * (1.0f + e) * v);
}

// The inverse of the logistic distribution function: 0.5 gives 0. u = 1 gives infinity, which
// hair_sample rejects.
float logit(const float& u) { return std::log(u / (1.0f - u)); }

// Fresnel reflectance of the fibre at cosine c; 1 unless the refraction
// exists and the result is below 1.
float fresnel(const float& c)
{
    const float r = k_rcp_eta;
    // Snell's law: l is the squared cosine inside the fibre. At c = 1 both ratios below are 0.2157
    // in size and the reflectance is 0.0465.
    const float l = 1.0f - (1.0f - c * c) * r * r;
    if (!(l > 0.0f)) return 1.0f;
    const float q = std::sqrt(l);
    const float rs = (c * r - q) / (c * r + q);
    const float rp = (c - r * q) / (r * q + c);
    float f = (rs * rs + rp * rp) * 0.5f;
    f = f > 0.0f ? f : 0.0f;
    return f < 1.0f ? f : 1.0f;
}

// Light that enters, reflects once inside and leaves: two crossings of the surface give f * f, the
// inner reflection one Fresnel factor, and the path runs through the fibre twice, hence the 2 in
// the exponent. h is the offset across the fibre, whose arc sine is the angle of incidence.
float attenuation_trt(const float& h, const float& cos_d, const float& sigma)
{
    const float hc = clamp1(h);
    const float cos_gi = std::cos(std::asin(hc));
    const float gt = std::asin(clamp1(hc / k_eta));
    const float f = 1.0f - fresnel(cos_gi);
    return f * f * fresnel(std::cos(gt)) * std::exp(-2.0f * std::fabs(gt / cos_d) * sigma);
}

// As above for light that passes through: no inner reflection and a single path inside the fibre.
float attenuation_tt(const float& x, const float& cos_d, const float& sigma)
{
    const float xc = clamp1(x);
    const float cos_gi = std::cos(std::asin(xc));
    const float gt = std::asin(clamp1(xc / k_eta));
    const float f = 1.0f - fresnel(cos_gi);
    return f * f * std::exp(-std::fabs(gt / cos_d) * sigma);
}

bool finite(const RUzuzVec3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The pair angles that divide: a light on the horizon of the fibre's
// cross-section plane (cos theta_i = 0) or a half difference angle of a
// quarter turn give no contribution.
bool pair_usable(const PbrHairData& d)
{
    // cos_theta_i divides in finish, and m_cos_ratio can overflow when cos theta_d is tiny.
    return d.m_cos_theta_i > 0.0f && d.m_cos_theta_d != 0.0f && std::isfinite(d.m_cos_ratio);
}

// value = colour A cos_i/cos^2_d M N (per channel), pdf = pdf_scale M N / cos_i.
bool finish(const RUzuzVec3<float>& color, const RUzuzVec3<float>& a, const PbrHairData& d, const float& m,
            const float& n, const float& pdf_scale, RUzuzVec3<float>& value, float& pdf)
{
    const float s = d.m_cos_ratio * m * n;
    value = RUzuzVec3<float>(color.x * a.x * s, color.y * a.y * s, color.z * a.z * s);
    // theta_h is half the sum of the two angles, so the density of theta_i is half that of
    // theta_h; dividing by cos_theta_i turns it into a density over solid angle.
    pdf = pdf_scale * m * n / d.m_cos_theta_i;
    // On false the outputs have already been written and must be ignored, as hair_evaluate and
    // hair_sample do by clearing.
    return std::isfinite(pdf) && pdf > 0.0f && finite(value);
}

void write(PbrSample& sample, const PbrHairData& d, const RUzuzVec3<float>& value, const float& pdf)
{
    sample.m_ray.set_direction(d.m_light);
    sample.m_max_distance = 1e308;
    sample.m_value = value;
    sample.m_pdf = pdf;
    sample.m_delta = false;
}

// The hair lobes' shared flow: the view's and the light's angles, then the
// lobe's value.
template <class Lobe>
bool hair_evaluate(const Lobe& lobe, PbrHairData* data, const RUzuzVec3<double>& wo, const RUzuzVec3<double>& wi,
                   PbrEval& eval)
{
    float t, p;
    RUzuzVec3<float> value;
    float pdf = 0.0f;
    // The order matters: the null test comes first because the lobe reads the record unchecked,
    // and evaluate fills the pair that the lobe needs. t and p are dropped; that call only tests
    // wo, while the view's angles come from configure, so wo has to be the configured view.
    if (!data || !data->angles_of(wo, t, p) || !data->evaluate(wi) || !lobe(value, pdf)) {
        PbrSurface::clear(eval);
        return true;
    }
    eval.m_value = value;
    eval.m_pdf = pdf;
    return true;
}

template <class Lobe>
bool hair_sample(const Lobe& lobe, PbrHairData* data, const RUzuzVec3<double>& wo, const float& theta,
                 const float& delta_phi, PbrSample& sample)
{
    float t, p;
    RUzuzVec3<float> value;
    float pdf = 0.0f;
    // theta_i beyond a quarter turn names a direction of other angles. The
    // pair is then read back from the light direction, as evaluation reads
    // it: the float angles of the draw differ from it in the last bits,
    // which near a half turn of azimuth moves cos(phi/2) a long way.
    if (!data || !data->angles_of(wo, t, p) || !(std::fabs(theta) < k_half_pi) || !std::isfinite(delta_phi) ||
        !data->sample(theta, delta_phi) || !data->evaluate(data->m_light) || !lobe(value, pdf)) {
        PbrSurface::clear(sample);
        return true;
    }
    write(sample, *data, value, pdf);
    return true;
}

float first_or_floor(const CoreBasicArray<float>& samples, const unsigned int& i)
{
    // A missing number counts as 0 and is raised to the floor, because logit(0) is minus infinity;
    // logit(1e-4) is about -9.21.
    const float u = samples.get_count() > i ? samples[i] : 0.0f;
    return u > 1e-4f ? u : 1e-4f;  // NaN too
}

}  // namespace

// Shared data

void PbrHairData::configure(const RUzuzVec3<double>& z_axis, const RUzuzVec3<double>& fibre_direction,
                            const RUzuzVec3<double>& view, const GeometryDifferential* differential)
{
    // y lies across the fibre, and x is the fibre direction without its part along z_axis. A fibre
    // parallel to z_axis has a zero cross product; angles_of takes 0 as the coordinate on an axis
    // of zero length.
    m_y = PbrSurface::normalized_or_zero(z_axis.cross(fibre_direction));
    m_x = m_y.cross(z_axis);
    m_z = z_axis;
    const double area = differential ? differential->position.area : 0.0;
    m_width = area >= 0.0 ? static_cast<float>(std::sqrt(area)) : 0.0f;
    angles_of(view, m_theta_o, m_phi_o);
    m_light = RUzuzVec3<double>(0.0, 0.0, 0.0);
}

// theta is the angle out of the plane across the fibre, with the sign of x; phi runs from y
// towards z, from 0 to a full turn. With unit axes, d = m_z gives theta 0 and phi pi/2, and d =
// -m_z gives 3 pi/2. A direction along the fibre has no azimuth and fails. The arc cosine takes s
// as cos theta, so d should have unit length.
bool PbrHairData::angles_of(const RUzuzVec3<double>& d, float& theta, float& phi) const
{
    auto along = [&](const RUzuzVec3<double>& axis) {
        const double l2 = axis.length_squared();
        return l2 > 0.0 ? d.dot(axis) / l2 : 0.0;
    };
    const double x = along(m_x), y = along(m_y), z = along(m_z);
    const double s = std::hypot(y, z);
    if (!(s > 0.0) || !std::isfinite(s) || !std::isfinite(x)) {
        theta = phi = 0.0f;
        return false;
    }
    // The arc cosines in double: in float, acos near 1 keeps a few bits of
    // a small angle, so a sampled direction would not give its angles back.
    const double c = s < 1.0 ? s : 1.0;
    const double t = std::acos(c);
    theta = static_cast<float>(x < 0.0 ? -t : t);
    const double q = y / s;
    phi = static_cast<float>(std::acos(q < -1.0 ? -1.0 : (q > 1.0 ? 1.0 : q)));
    if (z < 0.0) phi = k_two_pi - phi;
    return true;
}

void PbrHairData::fill_pair(const float& theta_i, const float& cos_theta_i, const float& phi_i)
{
    m_cos_theta_i = cos_theta_i;
    m_theta_h = (m_theta_o + theta_i) * 0.5f;
    m_theta_d = (m_theta_o - theta_i) * 0.5f;
    m_cos_theta_d = std::cos(m_theta_d);
    float phi = std::fabs(m_phi_o - phi_i);
    // Folded into 0 to pi, which keeps cos(phi/2) from going negative: azimuths 0.5 and 6.0 differ
    // by 5.5 and give 0.783.
    if (phi > k_pi) phi = k_two_pi - phi;
    m_phi = phi;
    m_cos_half_phi = std::cos(phi * 0.5f);
    m_sin_half_phi = std::sin(phi * 0.5f);
    m_cos_ratio = cos_theta_i / (m_cos_theta_d * m_cos_theta_d);
}

bool PbrHairData::evaluate(const RUzuzVec3<double>& wi)
{
    float theta_i, phi_i;
    if (!angles_of(wi, theta_i, phi_i)) return false;
    fill_pair(theta_i, std::cos(theta_i), phi_i);
    // hair_sample passes m_light itself as wi, which this assignment leaves unchanged. A failed
    // call keeps the old pair and light in place.
    m_light = wi;
    return true;
}

bool PbrHairData::sample(const float& theta, const float& delta_phi)
{
    float phi_i = m_phi_o + delta_phi;
    if (phi_i < 0.0f) phi_i += k_two_pi;
    fill_pair(theta, std::cos(theta), phi_i);
    const double st = std::sin(theta), ct = std::cos(theta);
    // The inverse of angles_of, so the light direction leads back to theta and phi_i.
    m_light = m_x * st + m_y * (ct * std::cos(phi_i)) + m_z * (ct * std::sin(phi_i));
    return true;
}

// Reflection

void PbrHairR::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>&,
                         const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                         const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color, const bool& facing_check,
                         const float& shift, const float& width, const unsigned int& type,
                         PbrHairData* const& hair_data)
{
    // A null record is accepted here; evaluation and sampling then return cleared results.
    const RUzuzVec3<double> z = hair_data ? hair_data->m_z : RUzuzVec3<double>(0.0, 0.0, 0.0);
    const RUzuzVec3<float> zero(0.0f, 0.0f, 0.0f);
    configure_surface(*this, position, z, origin, normal, tangent, color, 0.63f * width * k_two_over_pi,
                      KIND_REFLECTION | KIND_GLOSSY, PBR_INTEGRATION_DOMAIN_BOTH, facing_check, zero, zero, 0.0f);
    m_shift = shift;
    m_width = 0.63f * width;
    m_data = hair_data;
    m_type = type;
    // Read only for nonzero types; type 0 uses a single Fresnel reflection instead.
    m_h = type == 2 ? 0.510532f : 1.0f;
}

bool PbrHairR::value_of(const RUzuzVec3<double>& wo, RUzuzVec3<float>& value, float& pdf) const
{
    const PbrHairData& d = *m_data;
    if (!pair_usable(d)) return false;
    const RUzuzVec3<float>& c = get_color();
    RUzuzVec3<float> a;
    if (m_type != 0) {
        // Each colour channel serves as its own absorption, and finish multiplies by the colour as
        // well.
        a = RUzuzVec3<float>(attenuation_trt(m_h, d.m_cos_theta_d, c.x), attenuation_trt(m_h, d.m_cos_theta_d, c.y),
                             attenuation_trt(m_h, d.m_cos_theta_d, c.z));
    } else {
        const float f = fresnel(static_cast<float>(d.m_light.dot(wo)) * 0.5f);
        a = RUzuzVec3<float>(f, f, f);
    }
    const float m = logistic(m_shift - d.m_theta_h, m_width);
    // Over a full turn cos(phi/2) integrates to 4, so the quarter makes this a density.
    const float n = d.m_cos_half_phi * 0.25f;
    return finish(c, a, d, m, n, 0.5f, value, pdf);
}

bool PbrHairR::raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter*,
                            PbrEval& eval) const
{
    return hair_evaluate([&](RUzuzVec3<float>& v, float& p) { return value_of(wo, v, p); }, m_data, wo,
                         sample.m_ray.get_direction(), eval);
}

bool PbrHairR::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter*,
                          PbrSample& sample) const
{
    const float u0 = first_or_floor(samples, 0), u1 = first_or_floor(samples, 1);
    const float theta_o = m_data ? m_data->m_theta_o : 0.0f;
    // Solves theta_h = (theta_o + theta) / 2 for theta, with theta_h drawn from the logistic term.
    // u0 = 0.5 gives 2 * m_shift - theta_o, the centre of the lobe.
    const float theta = 2.0f * (m_width * logit(u0) + m_shift) - theta_o;
    // Inverts the integral of cos(phi/2) / 4: u1 = 0.5 gives 0, u1 = 1 gives pi.
    const float delta_phi = 2.0f * std::asin(clamp1(2.0f * u1 - 1.0f));
    return hair_sample([&](RUzuzVec3<float>& v, float& p) { return value_of(wo, v, p); }, m_data, wo, theta,
                       delta_phi, sample);
}

// Transmission

void PbrHairTT::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>&,
                          const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                          const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color, const bool& facing_check,
                          const float& shift, const float& width, const float& azimuthal_width,
                          PbrHairData* const& hair_data)
{
    const RUzuzVec3<double> z = hair_data ? hair_data->m_z : RUzuzVec3<double>(0.0, 0.0, 0.0);
    const RUzuzVec3<float> zero(0.0f, 0.0f, 0.0f);
    const float w = 0.63f * width, a = 0.63f * azimuthal_width;
    configure_surface(*this, position, z, origin, normal, tangent, color, (w < a ? w : a) * k_two_over_pi,
                      KIND_TRANSMISSION | KIND_GLOSSY, PBR_INTEGRATION_DOMAIN_BOTH, facing_check, zero, zero, 0.0f);
    m_shift = shift;
    m_width = w;
    m_azimuthal_width = a;
    m_data = hair_data;
    m_s = a * 1.11639f;
    m_cos_s = std::cos(m_s);
    const float sin_s = std::sin(m_s);
    const float r = k_eta * k_eta - sin_s * sin_s;
    // r is at least about 1.4 for a finite angle, so the 0 is left for NaN.
    m_k = r > 0.0f ? m_cos_s / std::sqrt(r) : 0.0f;
}

bool PbrHairTT::value_of(RUzuzVec3<float>& value, float& pdf) const
{
    const PbrHairData& d = *m_data;
    if (!pair_usable(d)) return false;
    const float b = d.m_phi > 0.0f ? 1.0f : -1.0f;
    // At phi = pi the half angle's cosine is about 0, so x is too: the light crosses the centre,
    // is not absorbed and keeps (1 - 0.0465) squared, about 0.909, of its strength.
    const float den = m_k * m_k + 1.0f - 2.0f * m_k * b * d.m_sin_half_phi;
    const float x = den > 0.0f ? b * d.m_cos_half_phi / std::sqrt(den) : 0.0f;
    const RUzuzVec3<float>& c = get_color();
    const RUzuzVec3<float> a(attenuation_tt(x, m_cos_s, c.x), attenuation_tt(x, m_cos_s, c.y),
                             attenuation_tt(x, m_cos_s, c.z));
    const float m = logistic(m_shift - d.m_theta_h, m_width);
    const float n = logistic(k_pi - d.m_phi, m_s);
    return finish(c, a, d, m, n, 0.5f, value, pdf);
}

bool PbrHairTT::raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter*,
                             PbrEval& eval) const
{
    return hair_evaluate([&](RUzuzVec3<float>& v, float& p) { return value_of(v, p); }, m_data, wo,
                         sample.m_ray.get_direction(), eval);
}

bool PbrHairTT::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter*,
                           PbrSample& sample) const
{
    const float u0 = first_or_floor(samples, 0), u1 = first_or_floor(samples, 1);
    const float theta_o = m_data ? m_data->m_theta_o : 0.0f;
    const float theta = 2.0f * (m_width * logit(u0) + m_shift) - theta_o;
    // The far side of the fibre: the azimuth about a half turn, no more than
    // a half turn away from it.
    const float x = m_s * logit(u1);
    // NAN makes hair_sample clear the sample; clamping x instead would pile up draws at the limit
    // that the density does not describe.
    const float delta_phi = std::fabs(x) <= k_pi ? k_pi + x : NAN;
    return hair_sample([&](RUzuzVec3<float>& v, float& p) { return value_of(v, p); }, m_data, wo, theta, delta_phi,
                       sample);
}

// Glints

void PbrHairGlints::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>&,
                              const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                              const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color,
                              const bool& facing_check, const float& shift, const float& width,
                              const float& azimuthal_width, const float& glint_angle, PbrHairData* const& hair_data)
{
    const RUzuzVec3<double> z = hair_data ? hair_data->m_z : RUzuzVec3<double>(0.0, 0.0, 0.0);
    const RUzuzVec3<float> zero(0.0f, 0.0f, 0.0f);
    float w = 0.63f * width, a = 0.63f * azimuthal_width;
    // NaN fails the comparison and becomes -200 as well. logistic returns 0 for a scale that is
    // not positive, so the lobe then contributes nothing.
    w = w > -200.0f ? w : -200.0f;
    a = a > -200.0f ? a : -200.0f;
    configure_surface(*this, position, z, origin, normal, tangent, color, (w < a ? w : a) * k_two_over_pi,
                      KIND_REFLECTION | KIND_GLOSSY, PBR_INTEGRATION_DOMAIN_BOTH, facing_check, zero, zero, 0.0f);
    m_shift = shift;
    m_width = w;
    m_azimuthal_width = a;
    m_data = hair_data;
    m_glint_angle = glint_angle;
    // -100 or NaN selects the built-in angles. Evaluation and sampling below read only
    // m_glint_plus and get the other side by symmetry.
    if (glint_angle == -100.0f || glint_angle != glint_angle) {
        m_glint_plus = 0.3078947f;
        m_glint_minus = -0.3078953f;
    } else {
        m_glint_plus = m_glint_minus = glint_angle;
    }
}

// The azimuthal term L(g+ - phi) covers both sides of the view (phi is
// folded), so the density of the light's azimuth is half of it.
bool PbrHairGlints::value_of(RUzuzVec3<float>& value, float& pdf) const
{
    const PbrHairData& d = *m_data;
    if (!pair_usable(d)) return false;
    const RUzuzVec3<float>& c = get_color();
    const RUzuzVec3<float> a(attenuation_trt(0.510532f, d.m_cos_theta_d, c.x),
                             attenuation_trt(0.510532f, d.m_cos_theta_d, c.y),
                             attenuation_trt(0.510532f, d.m_cos_theta_d, c.z));
    const float m = logistic(m_shift - d.m_theta_h, m_width);
    const float n = logistic(m_glint_plus - d.m_phi, m_azimuthal_width);
    return finish(c, a, d, m, n, 0.25f, value, pdf);
}

bool PbrHairGlints::raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter*,
                                 PbrEval& eval) const
{
    return hair_evaluate([&](RUzuzVec3<float>& v, float& p) { return value_of(v, p); }, m_data, wo,
                         sample.m_ray.get_direction(), eval);
}

bool PbrHairGlints::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter*,
                               PbrSample& sample) const
{
    const float u0 = first_or_floor(samples, 0), u1 = first_or_floor(samples, 1);
    const float theta_o = m_data ? m_data->m_theta_o : 0.0f;
    const float theta = 2.0f * (m_width * logit(u0) + m_shift) - theta_o;
    // u1 chooses the side, then the folded azimuth about the glint angle.
    const bool minus = u1 >= 0.5f;
    // Each half of u1 is stretched to its own 0 to 1 as 2 t. Both 0.25 and 0.75 give t = 0.25 and
    // log(1) = 0, so phi is the glint angle, on the plus and the minus side.
    const float t = minus ? 1.0f - u1 : u1;
    const float phi = m_glint_plus + m_azimuthal_width * std::log(2.0f * t / (1.0f - 2.0f * t));
    // Values outside 0 to pi, including the infinities at u1 = 0.5 and u1 = 1, are discarded as
    // NAN.
    const float delta_phi = phi >= 0.0f && phi <= k_pi ? (minus ? -phi : phi) : NAN;
    return hair_sample([&](RUzuzVec3<float>& v, float& p) { return value_of(v, p); }, m_data, wo, theta, delta_phi,
                       sample);
}
