/*
 * Converts colours between RGB, HSV, HSL and YUV, turns a colour temperature into RGB and applies
 * contrast. Hues are in degrees, and both conversions from RGB share one hue helper. Most float
 * overloads widen their input, run the double version and round the result, while the direct HSL
 * and HSV conversions work in float. The temperature function reuses the HSV pair to scale
 * saturation. Zero and grey inputs are caught before the divisions they would break.
 */
#include "qd_math/ruzuz_color.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Hue of the sector of the largest component k (0 red, 1 green, 2 blue),
// in degrees in [0, 360).
double hue_of(const double& r, const double& g, const double& b, const int& k, const double& d)
{
    // d is the largest minus the smallest component and must not be zero; both callers return
    // early for greys. Only the red sector can go negative: (1, 0, 0.5) gives -0.5, then -30, then
    // 330.
    double h;
    if (k == 0) h = (g - b) / d;
    else if (k == 1) h = (b - r) / d + 2.0;
    else h = (r - g) / d + 4.0;
    h = h * 60.0;
    if (h < 0.0) h = h + 360.0;
    return h;
}

// Passing an overloaded name as this type selects its double version.
typedef void (*DoubleConversion)(const double*, double&, double&, double&);

// The float overloads: the conversion runs on widened inputs and its results
// are rounded to float.
void through_double(DoubleConversion convert, const float* in, float& a, float& b, float& c)
{
    // Inputs are copied and results held in locals until the end, so the outputs may refer to the
    // input array.
    const double wide[3] = {in[0], in[1], in[2]};
    double da, db, dc;
    convert(wide, da, db, dc);
    a = static_cast<float>(da);
    b = static_cast<float>(db);
    c = static_cast<float>(dc);
}

double hsl_channel(const double& p, const double& q, double t)
{
    // One wrap each way is enough for a hue within one turn, shifted by a third. Over the turn the
    // channel rises from p to q, stays at q, falls back and stays at p.
    if (t < 0.0) t = t + 1.0;
    if (t > 1.0) t = t - 1.0;
    if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
    if (t < 1.0 / 2.0) return q;
    if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

} // namespace

void ruzuz_rgb_to_hsv(const double* rgb, double& h, double& s, double& v)
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    int k;
    // Ties go to the later component, which does not change the hue: for (1, 1, 0) the green
    // formula gives 60, as the red one would.
    if (r > g) k = r > b ? 0 : 2;
    else k = g > b ? 1 : 2;
    const double value = rgb[k];
    if (value == 0.0 || std::isnan(value)) {
        h = s = v = 0.0;
        return;
    }
    const double m = std::min(std::min(g, r), b);
    s = 1.0 - m / value;
    v = value;
    // Greys have no hue, and the difference passed to hue_of would be zero.
    if (m == value) {
        h = 0.0;
        s = 0.0;
        return;
    }
    h = hue_of(r, g, b, k, value - m);
}

void ruzuz_rgb_to_hsv(const float& r, const float& g, const float& b, float& h, float& s, float& v)
{
    const float rgb[3] = {r, g, b};
    through_double(ruzuz_rgb_to_hsv, rgb, h, s, v);
}

void ruzuz_rgb_to_hsv(const float* rgb, float& h, float& s, float& v) { ruzuz_rgb_to_hsv(rgb[0], rgb[1], rgb[2], h, s, v); }

void ruzuz_hsv_to_rgb(const double* hsv, double& r, double& g, double& b)
{
    const double h = hsv[0], s = hsv[1], v = hsv[2];
    // Truncated and wrapped to unsigned 32 bits; out-of-range hues (beyond
    // what a 64-bit integer holds, or NaN) start the first sector instead of
    // an undefined conversion.
    uint32_t i = 0;
    if (std::fabs(h) < 9.0e18) i = static_cast<uint32_t>(static_cast<int64_t>(h));
    const uint32_t sector = (i / 60u) % 6u;
    // Uses the quotient before the wrap to six sectors, so hues past a full turn keep their
    // fraction: 390 gives sector 0 and 6.5 - 6 = 0.5.
    const double f = h / 60.0 - static_cast<double>(i / 60u);
    // p is the smallest component, q falls across a sector and t rises. Hue 90 with s = v = 1 is
    // sector 1 with f = 0.5, so the result is (0.5, 1, 0).
    const double p = (1.0 - s) * v;
    const double q = (1.0 - s * f) * v;
    const double t = (1.0 - (1.0 - f) * s) * v;
    switch (sector) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
    }
}

void ruzuz_hsv_to_rgb(const float* hsv, float& r, float& g, float& b) { through_double(ruzuz_hsv_to_rgb, hsv, r, g, b); }

void ruzuz_rgb_to_hsl(const double* rgb, double& h, double& s, double& l)
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double M = std::max(std::max(r, g), b);
    const double m = std::min(std::min(r, g), b);
    l = (M + m) / 2.0;
    const double d = M - m;
    if (d == 0.0) {
        h = 0.0;
        s = 0.0;
        return;
    }
    // Divides by the largest spread possible at this lightness: (1, 0.5, 0.5) has l = 0.75 and d =
    // 0.5, so s = 0.5 / (2 - 1.5) = 1.
    s = l > 0.5 ? d / (2.0 - (M + m)) : d / (M + m);
    int k;
    if (M == r) k = 0;
    else if (M == g) k = 1;
    else k = 2;
    h = hue_of(r, g, b, k, d);
}

void ruzuz_rgb_to_hsl(const float* rgb, float& h, float& s, float& l) { through_double(ruzuz_rgb_to_hsl, rgb, h, s, l); }

void ruzuz_hsl_to_rgb(const double* hsl, double& r, double& g, double& b)
{
    const double h = hsl[0], s = hsl[1], l = hsl[2];
    if (s == 0.0 || std::isnan(s)) {
        r = g = b = l;
        return;
    }
    // q is the largest channel and p the smallest, with l halfway between. For (0, 1, 0.5) they
    // are 1 and 0, which gives pure red.
    const double q = l > 0.5 ? l + s - l * s : l * (1.0 + s);
    const double p = 2.0 * l - q;
    const double t = h * (1.0 / 360.0);
    r = hsl_channel(p, q, t + 1.0 / 3.0);
    g = hsl_channel(p, q, t);
    b = hsl_channel(p, q, t - 1.0 / 3.0);
}

void ruzuz_hsl_to_rgb(const float* hsl, float& r, float& g, float& b) { through_double(ruzuz_hsl_to_rgb, hsl, r, g, b); }

void ruzuz_hsl_to_hsv(const float* hsl, float& h, float& s, float& v)
{
    const float l = hsl[2];
    // Written as a negated comparison so that NaN also ends up as black.
    if (!(std::fabs(static_cast<double>(l)) > 1e-8)) {
        h = s = v = 0.0f;
        return;
    }
    h = hsl[0];
    // Half the distance between the largest and smallest component, so l + a is the largest. With
    // saturation 1 and l = 0.25, a is 0.25, v is 0.5 and s is 1.
    const float a = hsl[1] * (l > 0.5f ? 1.0f - l : l);
    v = l + a;
    s = 2.0f * a / v;
}

void ruzuz_hsv_to_hsl(const float* hsv, float& h, float& s, float& l)
{
    const float sat = hsv[1], v = hsv[2];
    if (!(std::fabs(static_cast<double>(v)) > 1e-8)) {
        h = s = l = 0.0f;
        return;
    }
    h = hsv[0];
    const float l2 = (2.0f - sat) * v;
    float s2 = sat * v;
    // l2 is the sum of the largest and smallest component, s2 their difference. White has l2 = 2,
    // where the divisor would be zero; its s2 is already 0 and is kept.
    if (l2 != 2.0f) s2 = s2 / (l2 > 1.0f ? 2.0f - l2 : l2);
    s = s2;
    l = l2 / 2.0f;
}

void ruzuz_rgb_to_yuv(const float* rgb, float& y, float& u, float& v)
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    // The three weights add up to 1, so a grey keeps its level as y.
    y = static_cast<float>(0.299 * r + 0.587 * g + 0.114 * b);
    u = static_cast<float>(0.436 * b - (0.28886 * g + 0.147 * r));
    v = static_cast<float>(0.615 * r - 0.51499 * g - 0.10001 * b);
}

void ruzuz_yuv_to_rgb(const float* yuv, float& r, float& g, float& b)
{
    const double y = yuv[0], u = yuv[1], v = yuv[2];
    r = static_cast<float>(y + 1.13983 * v);
    g = static_cast<float>(y - 0.3946 * u - 0.5806 * v);
    b = static_cast<float>(y + 2.03211 * u);
}

RUzuzVec3<double> ruzuz_temperature_to_rgb(double kelvin, double saturation)
{
    const double t = kelvin;
    double x, y;
    // x has to come first, since y is a polynomial in x. Exactly 4000 takes the lower branch. At 0
    // the divisions make x NaN, which ends as black at the length test below.
    if (t > 4000.0) {
        x = -3.0258469e9 / (t * t * t) + 2.1070379e6 / (t * t) + 222.6347 / t + 0.24039;
        y = 3.081758 * (x * x * x) - 5.8733867 * (x * x) + 3.75112997 * x - 0.37001483;
    } else {
        x = -2.661239e8 / (t * t * t) - 234358.9 / (t * t) + 877.6956 / t + 0.17991;
        if (t > 2222.0) y = -0.9549476 * (x * x * x) - 1.37418593 * (x * x) + 2.09137015 * x - 0.16748867;
        else y = -1.1063814 * (x * x * x) - 1.3481102 * (x * x) + 2.18555832 * x - 0.20219683;
    }
    const double z = 1.0 - x - y;

    // XYZ to linear sRGB (D65); the coefficients are single precision.
    static const float k[3][3] = {{3.240479f, -1.537150f, -0.498535f},
                                  {-0.969256f, 1.875991f, 0.041556f},
                                  {0.055648f, -0.204043f, 1.057311f}};
    double rgb[3];
    for (int i = 0; i < 3; ++i) rgb[i] = double(k[i][0]) * x + double(k[i][1]) * y + double(k[i][2]) * z;

    // A saturation of 1 or NaN skips the trip through HSV. A saturation of 0 makes all three
    // channels equal, about 0.577 each after the scaling below.
    if (!(saturation == 1.0) && !std::isnan(saturation)) {
        double hsv[3];
        ruzuz_rgb_to_hsv(rgb, hsv[0], hsv[1], hsv[2]);
        hsv[1] = hsv[1] * saturation;
        ruzuz_hsv_to_rgb(hsv, rgb[0], rgb[1], rgb[2]);
    }

    RUzuzVec3<double> out(rgb[0], rgb[1], rgb[2]);
    const double len = out.length();
    // The result has length 1, so it carries the tint and not a brightness. A NaN length fails the
    // test as well.
    if (len > 1e-8) return out / len;
    return RUzuzVec3<double>(0.0, 0.0, 0.0);
}

void ruzuz_contrast(const float* value, const double* contrast, float& result)
{
    if (contrast[0] == 0.0) {
        result = value[0];
        return;
    }
    // Moves the value away from 0.5 for positive contrast: 0.75 with contrast 1 becomes 1.0, while
    // contrast -1 brings every value to 0.5.
    const float d = value[0] - 0.5f;
    result = static_cast<float>(static_cast<double>(value[0]) + static_cast<double>(d) * contrast[0]);
    // Results below 0.0001, negative ones and NaN become 0. There is no upper limit: 1 with
    // contrast 1 gives 1.5.
    if (!(result >= 0.0001f)) result = 0.0f;
}
