/*
 * Evaluates and samples four radial diffusion profiles. Each sampler inverts the cumulative mass
 * of the density beside it, so the two must change together. The disk, Gaussian and empirical
 * profiles invert in closed form; the cubic one interpolates a table filled by a static object
 * during load, so it must not be sampled from another file's static initialiser.
 */
#include "qd_lobes/pbr_kernel.h"

#include <cmath>

namespace {

constexpr float k_pi = 3.1415927f;
constexpr float k_two_pi = 6.2831855f;
constexpr float k_disk_radius = 0.5641896f;
constexpr float k_gauss_radius = 1.4247938f;
// The mass of e^-r below its cut, 1 - exp(-10/3) = 0.964326, so it is tied to k_empirical_cut.
constexpr float k_empirical_k = 0.964326f;
constexpr float k_empirical_cut = 3.3333333f;

// The mass of exp(-pi r^2) inside the cut, about 0.9983; dividing by it brings the truncated
// density back to an integral of 1.
const float k_gauss_norm = 1.0f - std::exp(-k_pi * k_gauss_radius * k_gauss_radius);

// The inverse radial CDF of the cubic kernel, whose radial density is
// 20 x (1 - x)^3: running sums over 16384 even points, inverted at 1024
// even levels.
struct CubicTable {
    static constexpr int k_entries = 1024;
    static constexpr int k_points = 16384;
    float values[k_entries];

    CubicTable()
    {
        const double spacing = 1.0 / (k_points - 1);
        auto f = [](double x) { return x >= 1.0 ? 0.0 : 20.0 * x * (1.0 - x) * (1.0 - x) * (1.0 - x); };
        static double sums[k_points];
        double s = 0.0;
        for (int j = 0; j < k_points; ++j) {
            s += f(j * spacing);
            sums[j] = s;
        }
        const double first = sums[0], last = sums[k_points - 1];
        int pending = 0;
        double grew_at = 0.0;
        // At most one level is emitted per point. That suffices because a step adds at most about
        // 2.11/16383 of the total, while levels lie 1/1023 apart. The top level is the full sum
        // itself, so an entry left over takes grew_at.
        for (int j = 1; j < k_points && pending < k_entries; ++j) {
            if (sums[j] > sums[j - 1]) grew_at = j * spacing;
            const double level = first + pending * (last - first) / (k_entries - 1);
            if (sums[j] > level) {
                const double x0 = (j - 1) * spacing;
                const double span = sums[j] - sums[j - 1];
                values[pending++] = static_cast<float>(span > 0.0 ? x0 + (level - sums[j - 1]) * spacing / span : x0);
            }
        }
        while (pending < k_entries) values[pending++] = static_cast<float>(grew_at);
    }
};

// Written once, while the library loads.
CubicTable s_cubic_table;

}  // namespace

PbrKernel2DRadial::~PbrKernel2DRadial() = default;

// Disk

float PbrKernelDisk::max_radius() const { return k_disk_radius; }

float PbrKernelDisk::raw_evaluate(const float& r) const
{
    if (r < k_disk_radius) return 1.0f;
    return r == k_disk_radius ? 0.5f : 0.0f;
}

float PbrKernelDisk::raw_sample(const float& u) const { return std::sqrt(u / k_pi); }

// Gaussian

float PbrKernelGaussian::max_radius() const { return k_gauss_radius; }

float PbrKernelGaussian::raw_evaluate(const float& r) const
{
    return r < k_gauss_radius ? std::exp(-k_pi * r * r) / k_gauss_norm : 0.0f;
}

float PbrKernelGaussian::raw_sample(const float& u) const
{
    // At u = 1 the logarithm's argument is exp(-pi R^2) for the cut radius R, so the draw ends at
    // the cut.
    return std::sqrt(-std::log(1.0f - k_gauss_norm * u) / k_pi);
}

// Cubic

float PbrKernelCubic::max_radius() const { return 1.0f; }

float PbrKernelCubic::raw_evaluate(const float& r) const
{
    if (!(r < 1.0f)) return 0.0f;
    const float a = 1.0f - r;
    return a * a * a * 3.1830988f;
}

float PbrKernelCubic::raw_sample(const float& u) const
{
    float a = u * 1023.0f;
    if (!(a > 0.0f)) a = 0.0f;  // NaN too
    if (a > 1023.0f) a = 1023.0f;
    // For u = 0.5, a is 511.5 and entries 511 and 512 are averaged. A whole a gives hi = lo and t
    // = 0, so index 1023 is not passed.
    const float hi = std::ceil(a), lo = std::floor(a);
    const float t = hi - a;
    return s_cubic_table.values[static_cast<int>(hi)] * (1.0f - t) + s_cubic_table.values[static_cast<int>(lo)] * t;
}

CoreBasicArray<float> PbrKernelCubic::get_inverse_cdf_table()
{
    return CoreBasicArray<float>(s_cubic_table.values, CubicTable::k_entries);
}

// Empirical

float PbrKernelEmpirical::max_radius() const { return 3.0f * k_empirical_cut; }

float PbrKernelEmpirical::raw_evaluate(const float& r) const
{
    const float d = k_two_pi * k_empirical_k * r;
    // Over the plane this term integrates to 0.25 and the far one to 0.75, the split raw_sample
    // uses.
    const float near = r < k_empirical_cut ? 0.25f * std::exp(-r) / d : 0.0f;
    const float far = r / 3.0f < k_empirical_cut ? 0.083333336f * std::exp(-r / 3.0f) / (d / 3.0f) : 0.0f;
    return near + far;
}

float PbrKernelEmpirical::raw_sample(const float& u) const
{
    // u picks the exponential and is then stretched back to [0, 1]: 0.125 gives radius 0.658,
    // 0.625 gives 1.974, and 1 gives the outer cut of 10.
    if (u < 0.25f) return -std::log(1.0f - 4.0f * u * k_empirical_k);
    return -3.0f * std::log(1.0f - 1.3333334f * (u - 0.25f) * k_empirical_k);
}
