/*
 * Evaluates and samples rough-surface normals in the lobe's local frame. Each distribution's
 * sample hands the view, its roughness and two random numbers to a stateless sampler on the stack,
 * then calls its own D and smithG1 on the normal that comes back, so the normal must be drawn
 * first. A refused draw travels as the zero vector, which D and smithG1 both turn into 0. The
 * isotropic and anisotropic variants share the masking formulas and differ in how they reduce
 * roughness to one number for the view. Roughness and its square are set together by configure and
 * only read afterwards.
 */
#include "qd_lobes/pbr_microfacet_distribution.h"

#include <cmath>
#include <limits>

#include "qd_base/core_log.h"

namespace {

constexpr double k_pi = 3.141592653589;
constexpr double k_inv_pi = 0.31830988618387107;
constexpr double k_sqrt_pi = 1.7724538509052923;
// The square root of the largest double: slopes stay finite and squarable.
constexpr double k_max_slope = 1.3407807929942596e154;

// Keeps alpha off zero because the densities divide by its square: an input of 0 is stored as
// 1e-8, whose square 1e-16 is still a usable divisor.
double clamp_roughness(double alpha)
{
    if (!(alpha >= 1e-8)) return 1e-8;  // NaN too
    if (alpha > 0.99999999) return 0.99999999;
    return alpha;
}

// NaN fails both comparisons and is returned unchanged; visible_weight then turns it into 0.
double clamp_unit(double g)
{
    if (g < 0.0) return 0.0;
    if (g > 1.0) return 1.0;
    return g;
}

double clamp_slope(double s)
{
    if (!(s >= -k_max_slope)) return -k_max_slope;  // NaN goes to the low side, as inverse_erf does
    if (s > k_max_slope) return k_max_slope;
    return s;
}

// Zero when the length is at most 1e-8.
void normalize3(double& x, double& y, double& z)
{
    const double l = std::sqrt(x * x + y * y + z * z);
    if (l <= 1e-8) {
        x = y = z = 0.0;
        return;
    }
    x /= l;
    y /= l;
    z /= l;
}

// Steps 1 and 2 of smithG1: 0 for a normal on the far side, 1 at normal
// incidence; otherwise -1 and the tangent of the view angle in t.
double smith_prelude(const double v[3], const double m[3], double& t)
{
    const double vm = v[0] * m[0] + v[1] * m[1] + v[2] * m[2];
    // Also catches v_z = 0, so the division by v_z below never sees a view on the horizon.
    if (vm * v[2] <= 0.0) return 0.0;
    const double s2 = 1.0 - v[2] * v[2];
    t = std::fabs(std::sqrt(s2 > 0.0 ? s2 : 0.0) / v[2]);
    if (!(t >= 1e-8)) return 1.0;
    return -1.0;
}

// Roughness along the view's azimuth: v_x^2 / s2 and v_y^2 / s2 are the squared cosine and sine of
// that angle. With ax2 = 0.04, ay2 = 0.16 and v = (0.6, 0, 0.8), s2 is 0.36 and the result 0.2,
// the x roughness alone. Call it only after smith_prelude has returned -1: that guarantees a
// tangent of at least 1e-8, hence s2 above zero.
double anisotropic_alpha(const double v[3], const double& ax2, const double& ay2)
{
    const double s2 = 1.0 - std::fabs(v[2]) * std::fabs(v[2]);
    return std::sqrt((v[0] * v[0] * ax2 + v[1] * v[1] * ay2) / (s2 > 0.0 ? s2 : 0.0));
}

// Uses the exact erf form, not a rational fit. For alpha = 0.5 and t = 2, a is 1 and the result
// about 0.976. As alpha t shrinks, a grows, erf goes to 1 and the exponential to 0, so masking
// fades out towards 1.
double beckmann_g1(const double& alpha, const double& t)
{
    const double a = 1.0 / (alpha * t);
    return clamp_unit(2.0 / (1.0 + std::erf(a) + std::exp(-a * a) / (a * k_sqrt_pi)));
}

// For alpha = 0.5 and t = 2 this gives 2 / (1 + sqrt(2)), about 0.828: more masking than Beckmann
// at the same roughness.
double ggx_g1(const double& alpha, const double& t)
{
    return clamp_unit(2.0 / (1.0 + std::sqrt(1.0 + alpha * alpha * t * t)));
}

// The weight of a drawn normal: smithG1(v, m) |v.m / v_z|; 0 when masked,
// so a view on the horizon (v_z = 0) gives 0, not 0 * infinity.
double visible_weight(const double& g1, const double v[3], const double m[3])
{
    if (!(g1 > 0.0)) return 0.0;
    const double vm = v[0] * m[0] + v[1] * m[1] + v[2] * m[2];
    const double w = g1 * std::fabs(vm / v[2]);
    return std::isfinite(w) ? w : 0.0;
}

}  // namespace

float inverse_erf(float x)
{
    if (!(x > -1.0f)) return -std::numeric_limits<float>::infinity();
    if (x >= 1.0f) return std::numeric_limits<float>::infinity();
    // The factored form of 1 - x^2 keeps precision near -1 and 1, where squaring first would
    // cancel digits. w depends only on |x|, so the final product with x restores the sign.
    float w = -std::log((1.0f - x) * (1.0f + x));
    float p;
    // The split at w = 5 falls near |x| = 0.9966; each polynomial is fitted to its own shifted
    // variable, so coefficients and shift belong together.
    if (w < 5.0f) {
        w = w - 2.5f;
        p = 2.81022636e-08f;
        p = 3.43273939e-07f + p * w;
        p = -3.5233877e-06f + p * w;
        p = -4.39150654e-06f + p * w;
        p = 0.00021858087f + p * w;
        p = -0.00125372503f + p * w;
        p = -0.00417768164f + p * w;
        p = 0.246640727f + p * w;
        p = 1.50140941f + p * w;
    } else {
        w = std::sqrt(w) - 3.0f;
        p = -0.000200214257f;
        p = 0.000100950558f + p * w;
        p = 0.00134934322f + p * w;
        p = -0.00367342844f + p * w;
        p = 0.00573950773f + p * w;
        p = -0.0076224613f + p * w;
        p = 0.00943887047f + p * w;
        p = 1.00167406f + p * w;
        p = 2.83297682f + p * w;
    }
    return p * x;
}

PbrMicrofacetDistribution::~PbrMicrofacetDistribution() = default;

// Must run before any evaluation: the fields start at 0 and the densities divide by them. The
// square is taken from the clamped value, so the two cannot disagree.
void PbrIsotropicMicrofacet::configure(double alpha)
{
    m_alpha = clamp_roughness(alpha);
    m_alpha2 = m_alpha * m_alpha;
}

void PbrAnisotropicMicrofacet::configure(double alpha_x, double alpha_y)
{
    m_alpha_x = clamp_roughness(alpha_x);
    m_alpha_y = clamp_roughness(alpha_y);
    m_alpha_x2 = m_alpha_x * m_alpha_x;
    m_alpha_y2 = m_alpha_y * m_alpha_y;
}

void VNDFSampler::sample(const double v[3], const double& alpha_x, const double& alpha_y, const double& u1,
                         const double& u2, double m[3]) const
{
    double x = alpha_x * v[0], y = alpha_y * v[1], z = v[2];
    const double l = std::sqrt(x * x + y * y + z * z);
    x /= l;
    y /= l;
    z /= l;
    double theta = 0.0, phi = 0.0;
    // Near the pole the azimuth is ill defined, so both angles stay 0. The negated test lets a NaN
    // from a zero-length view into this branch; phi then carries it through the rotation to the
    // final check, even where sample11 has clamped its slopes to finite values.
    if (!(z >= 0.99999)) {
        theta = std::acos(z);
        phi = std::atan2(y, x);
    }
    double sx = 0.0, sy = 0.0;
    sample11(theta, u1, u2, sx, sy);
    const double c = std::cos(phi), s = std::sin(phi);
    // sample11 works with the view in the xz plane; this turns its slopes back to the view's real
    // azimuth. The scaling by alpha must come after, since it applies along the tangent axes.
    const double rx = c * sx - s * sy;
    const double ry = s * sx + c * sy;
    sx = alpha_x * rx;
    sy = alpha_y * ry;
    const double n = std::sqrt(sx * sx + sy * sy + 1.0);
    m[0] = -sx / n;
    m[1] = -sy / n;
    m[2] = 1.0 / n;
    // A view of zero length or slopes whose squares overflow: no normal.
    if (!std::isfinite(m[0]) || !std::isfinite(m[1]) || !std::isfinite(m[2])) m[0] = m[1] = m[2] = 0.0;
}

// Inverts the distribution of the visible x slope by solving for b = erf(slope), which is bounded,
// and converting back at the end. At theta = 0 the first guess is already exact: u1 = 0.75 gives b
// = 0.5 and a slope of about 0.477.
void VNDFSamplerBeckmann::sample11(const double& theta, const double& u1, const double& u2, double& slope_x,
                                   double& slope_y) const
{
    const float tan_theta = static_cast<float>(std::tan(theta));
    const float k = 1.0f / tan_theta;
    const float c_erf = std::erf(k);
    float b = -1.0f;
    if (c_erf > -1.0f) {
        const double fit = 1.0 + theta * (-0.876f + theta * (0.4265f - 0.0594f * theta));
        b = static_cast<float>(c_erf - (1.0 + c_erf) * std::pow(1.0 - u1, fit));
        float a = -1.0f;
        float c = c_erf;
        // Normalises the function so that it runs from 0 at b = -1 to 1 at b = c_erf; the root for
        // u1 therefore lies inside the starting bracket.
        const float n = 1.0f / (1.0f + c_erf + tan_theta * 0.5641896f * std::exp(-k * k));
        float previous = b, before = b;
        unsigned int iteration = 0;
        for (;;) {
            // Newton steps can leave the bracket or become NaN. Both fail this test and fall back
            // to bisection, so the bracket keeps shrinking.
            if (!(a <= b && b <= c)) b = 0.5f * (a + c);
            const float e = inverse_erf(b);
            const double value = static_cast<double>(n * (1.0f + b + tan_theta * 0.5641896f * std::exp(-e * e))) - u1;
            if (std::fabs(value) < 1e-5) break;
            if (value > 0.0)
                c = b;
            else
                a = b;
            before = previous;
            previous = b;
            b = static_cast<float>(b - value / (n * (1.0f - e * tan_theta)));
            // In single precision the steps may stall on one value or alternate between two
            // without meeting the tolerance; comparing with the last two iterates ends both cases.
            if (b == previous || b == before) break;
            if (++iteration >= 65535) {
                CORE_LOG_WARNING("VNDFSamplerBeckmann::sample11() : Newton iterations did not converge\n");
                break;
            }
        }
    }
    slope_x = clamp_slope(inverse_erf(b));
    // For Beckmann the y slope is independent of theta and of the x slope: u2 = 0.5 gives 0, and
    // u2 = 0 gives minus infinity, which the clamp makes finite.
    slope_y = clamp_slope(inverse_erf(static_cast<float>(2.0 * u2 - 1.0)));
}

// Solves a quadratic for the x slope, then draws the y slope conditionally on it. Near normal
// incidence the slopes are radially symmetric and the quadratic is skipped, which also avoids
// dividing by a vanishing tangent.
void VNDFSamplerGGX::sample11(const double& theta, const double& u1, const double& u2, double& slope_x,
                              double& slope_y) const
{
    if (theta < 1e-4) {
        const double r = std::sqrt(u1 / (1.0 - u1));
        slope_x = clamp_slope(r * std::cos(6.28318530718 * u2));
        slope_y = clamp_slope(r * std::sin(6.28318530718 * u2));
        return;
    }
    const double tan_theta = std::tan(theta);
    const double g1 = 2.0 / (1.0 + std::sqrt(1.0 + tan_theta * tan_theta));
    double A = 2.0 * u1 / g1 - 1.0;
    // |A| = 1 makes t infinite (u1 = 0 gives A = -1): keep it 2^-30 inside.
    constexpr double k_edge = 1.0 - 0x1p-30;
    if (std::fabs(A) > k_edge && std::fabs(A) < 2.0 - k_edge) A = A < 0.0 ? -k_edge : k_edge;
    const double t = 1.0 / (A * A - 1.0);
    double radicand = tan_theta * tan_theta * t * t - (A * A - tan_theta * tan_theta) * t;
    if (!(radicand > 0.0)) radicand = 0.0;  // rounding takes it below 0 near grazing
    const double D = std::sqrt(radicand);
    const double s1 = tan_theta * t - D;
    const double s2 = tan_theta * t + D;
    // Picks the root that belongs to A; a slope above 1 / tan_theta would face away from the view.
    // For tan_theta = 1 and u1 = 0.5, A is about 0.207, the roots are -1.348 and -0.742, and the
    // second is taken.
    slope_x = (A < 0.0 || s2 > 1.0 / tan_theta) ? s1 : s2;
    double S, u;
    // One random number supplies both sign and magnitude: 0.75 gives S = 1 and u = 0.5, 0.25 gives
    // S = -1 and the same u.
    if (u2 > 0.5) {
        S = 1.0;
        u = 2.0 * (u2 - 0.5);
    } else {
        S = -1.0;
        u = 2.0 * (0.5 - u2);
    }
    const double z = (u * (u * (u * 0.27385 - 0.73369) + 0.46341)) / (u * (u * (u * 0.093073 + 0.30942) - 1.0) + 0.597999);
    // Clamp before the next line squares it, or the square could overflow.
    slope_x = clamp_slope(slope_x);
    slope_y = clamp_slope(S * z * std::sqrt(1.0 + slope_x * slope_x));
}

// Replaces the slope route of the base class, sample11 included: it picks a point on a disk facing
// the stretched view, lifts it onto the hemisphere and unstretches the result. A zero-length view
// leaves all basis vectors zero and so yields m = 0.
void VNDFSamplerGGX::sample(const double v[3], const double& alpha_x, const double& alpha_y, const double& u1,
                            const double& u2, double m[3]) const
{
    double Vx = alpha_x * v[0], Vy = alpha_y * v[1], Vz = v[2];
    normalize3(Vx, Vy, Vz);
    // Below the stretched horizon 1 / (1 + V_z) is infinite: no normal.
    if (Vz <= -1.0 + 1e-8) {
        m[0] = m[1] = m[2] = 0.0;
        return;
    }
    double T1x = 1.0, T1y = 0.0, T1z = 0.0;
    // T1 is horizontal and perpendicular to the view, but its length vanishes towards the pole,
    // where the x axis stands in for it.
    if (!(Vz >= 0.9999)) {
        T1x = Vy;
        T1y = -Vx;
        normalize3(T1x, T1y, T1z);
    }
    const double T2x = T1y * Vz - T1z * Vy;
    const double T2y = T1z * Vx - T1x * Vz;
    const double T2z = T1x * Vy - T1y * Vx;
    const float r = static_cast<float>(std::sqrt(u1));
    // a is the share of u2 given to the full half disk; the rest goes to the half foreshortened by
    // V_z. With V_z = 0.25, a is 0.8: for u1 = 1, u2 = 0.4 gives P2 = 1, while u2 = 0.9 gives P2 =
    // -0.25.
    const float a = static_cast<float>(1.0 / (1.0 + Vz));
    const bool lower = u2 < a;
    const float phi = static_cast<float>(lower ? k_pi * u2 / a : k_pi * (1.0 + (u2 - a) / (1.0 - a)));
    const float P1 = r * std::cos(phi);
    const float P2 = r * std::sin(phi) * (lower ? 1.0f : static_cast<float>(Vz));
    // At u1 = 1 the point lies on the rim, where single-precision rounding can push q slightly
    // below 0.
    const double q = 1.0 - static_cast<double>(P1) * P1 - static_cast<double>(P2) * P2;
    const double P3 = std::sqrt(q > 0.0 ? q : 0.0);
    const double Nx = P1 * T1x + P2 * T2x + P3 * Vx;
    const double Ny = P1 * T1y + P2 * T2y + P3 * Vy;
    const double Nz = P1 * T1z + P2 * T2z + P3 * Vz;
    m[0] = alpha_x * Nx;
    m[1] = alpha_y * Ny;
    m[2] = Nz > 0.0 ? Nz : 0.0;
    normalize3(m[0], m[1], m[2]);
}

// Beckmann

double PbrBeckmann::D(const double m_in[3]) const
{
    // Works on a normalised copy, so m_in may have any length; a zero vector stays zero and leaves
    // through the cosine test.
    double m[3] = {m_in[0], m_in[1], m_in[2]};
    normalize3(m[0], m[1], m[2]);
    const double c = std::fabs(m[2]);
    if (c < 1e-8) return 0.0;
    const double s2 = 1.0 - c * c;
    return std::exp(-(s2 > 0.0 ? s2 : 0.0) / (m_alpha2 * c * c)) / (c * c * c * c * m_alpha2 * k_pi);
}

double PbrBeckmann::smithG1(const double v[3], const double m[3]) const
{
    double t = 0.0;
    const double early = smith_prelude(v, m, t);
    if (early >= 0.0) return early;
    return beckmann_g1(get_roughness(), t);
}

double PbrBeckmann::sample(const double v[3], const double& u1, const double& u2, double m[3], double& d) const
{
    VNDFSamplerBeckmann sampler;
    sampler.sample(v, m_alpha, m_alpha, u1, u2, m);
    d = D(m);
    return visible_weight(smithG1(v, m), v, m);
}

// Unlike the isotropic version this does not normalise, so m must be a unit vector. At m = (0, 0,
// 1) s2 is 0, and the guards avoid 0 / 0; the exponent is then 0 and the density is at its peak.
double PbrAnisotropicBeckmann::D(const double m[3]) const
{
    const double c = std::fabs(m[2]);
    if (c < 1e-8) return 0.0;
    double s2 = 1.0 - c * c;
    if (!(s2 > 0.0)) s2 = 0.0;
    const double tan2 = s2 / c / c;
    const double cos2 = s2 > 0.0 ? m[0] * m[0] / s2 : 0.0;
    const double sin2 = s2 > 0.0 ? m[1] * m[1] / s2 : 0.0;
    return std::exp(-tan2 * (cos2 / m_alpha_x2 + sin2 / m_alpha_y2)) / (m_alpha_x * m_alpha_y * k_pi * c * c * c * c);
}

double PbrAnisotropicBeckmann::smithG1(const double v[3], const double m[3]) const
{
    double t = 0.0;
    const double early = smith_prelude(v, m, t);
    if (early >= 0.0) return early;
    return beckmann_g1(anisotropic_alpha(v, m_alpha_x2, m_alpha_y2), t);
}

double PbrAnisotropicBeckmann::sample(const double v[3], const double& u1, const double& u2, double m[3],
                                      double& d) const
{
    VNDFSamplerBeckmann sampler;
    sampler.sample(v, m_alpha_x, m_alpha_y, u1, u2, m);
    d = D(m);
    return visible_weight(smithG1(v, m), v, m);
}

// GGX

double PbrGgx::D(const double m[3]) const
{
    // q is 1 for m = (0, 0, 1), so alpha = 0.5 peaks at 1 / (0.25 pi), about 1.273. No
    // trigonometry is needed, but m must be unit length: scaling it changes the result by the
    // inverse fourth power.
    const double q = (m[0] * m[0] + m[1] * m[1]) / m_alpha2 + m[2] * m[2];
    const double den = m_alpha2 * q * q;
    // The zero normal (a refused draw, a degenerate half vector) has no density.
    if (!(den > 0.0)) return 0.0;
    return k_inv_pi / den;
}

double PbrGgx::smithG1(const double v[3], const double m[3]) const
{
    double t = 0.0;
    const double early = smith_prelude(v, m, t);
    if (early >= 0.0) return early;
    return ggx_g1(m_alpha, t);
}

double PbrGgx::sample(const double v[3], const double& u1, const double& u2, double m[3], double& d) const
{
    VNDFSamplerGGX sampler;
    sampler.sample(v, m_alpha, m_alpha, u1, u2, m);
    d = D(m);
    return visible_weight(smithG1(v, m), v, m);
}

double PbrAnisotropicGgx::D(const double m[3]) const
{
    const double q = m[0] * m[0] / m_alpha_x2 + m[1] * m[1] / m_alpha_y2 + m[2] * m[2];
    const double den = m_alpha_x * m_alpha_y * q * q;
    if (!(den > 0.0)) return 0.0;
    return k_inv_pi / den;
}

double PbrAnisotropicGgx::smithG1(const double v[3], const double m[3]) const
{
    double t = 0.0;
    const double early = smith_prelude(v, m, t);
    if (early >= 0.0) return early;
    // Takes the roughness along the view's azimuth, not get_roughness, which reports the larger of
    // the two axes whatever the view.
    return ggx_g1(anisotropic_alpha(v, m_alpha_x2, m_alpha_y2), t);
}

double PbrAnisotropicGgx::sample(const double v[3], const double& u1, const double& u2, double m[3], double& d) const
{
    VNDFSamplerGGX sampler;
    sampler.sample(v, m_alpha_x, m_alpha_y, u1, u2, m);
    d = D(m);
    return visible_weight(smithG1(v, m), v, m);
}
