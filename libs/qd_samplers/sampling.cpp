/*
 * Fills arrays with one- and two-dimensional sample patterns, and sets up and frees the tables
 * shared by the samplers. The fixed patterns resize the caller's CoreArray to n * n points, while
 * the sequence functions write as many values as the CoreBasicArray they get already holds. Apart
 * from the Halton functions, which read the shared sampler that init creates, the sequences depend
 * on their arguments alone.
 */
#include "qd_samplers/sampling.h"

#include <cmath>

#include "qd_random/g_random_mt.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_samplers/hierarchical_sampler_2d.h"
#include "qd_samplers/sampler_math.h"

void Sampling::init()
{
    HaltonSamplerNd::create_instance();
    HaltonSamplerNd::get_instance().init_faure();
    HierarchicalSampler2d::init();
}

void Sampling::destroy()
{
    HierarchicalSampler2d::destroy();
    HaltonSamplerNd::destroy_instance();
}

double Sampling::compute_power_heuristic(const double& a, const double& b)
{
    const double aa = a * a;
    const double s = aa + b * b;
    return s > 1e-8 ? aa / s : 0.0;
}

unsigned int Sampling::shuffle_index(const unsigned int& index, const unsigned int& count)
{
    unsigned int i = index;
    unsigned int n = count;
    unsigned int r = 0;
    if (i == 0) return 0;
    for (;;) {
        // Even numbers take the first n - n / 2 places and an odd one skips past them; halving
        // then repeats this inside the chosen part. Index 3 of count 5 adds 3, goes on as index 1
        // of 2, adds 1 and returns 4, its place in 0, 4, 2, 1, 3.
        const unsigned int even_part = n - n / 2;
        if (i & 1u) r += even_part;
        if (i < 2) return r;
        n = (i & 1u) ? n / 2 : even_part;
        i /= 2;
    }
}

void Sampling::disk_uniform(CoreArray<RUzuzVec2<double>>& points, const unsigned int& n)
{
    if (n == 0) {
        points.set_count(0);
        return;
    }
    points.set_count(n * n);
    const bool odd = (n & 1u) != 0;
    const double spacing = odd ? 2.0 / (n - 1) : 2.0 / n;
    double radius = odd ? 1.0 : static_cast<double>(n - 1) / n;
    unsigned int k = 0;
    for (unsigned int j = 0; j < n / 2; ++j) {
        // The ring sizes fall by 8, so together with the centre of an odd n they add up to n * n:
        // 12 + 4 for n = 4, 16 + 8 + 1 for n = 5.
        const unsigned int m = 4 * n - 4 - 8 * j;
        const double step = 6.283185307178 / m;
        double angle = 0.0;
        for (unsigned int i = 0; i < m; ++i) {
            points[k++] = RUzuzVec2<double>(std::cos(angle) * radius, std::sin(angle) * radius);
            angle += step;
        }
        radius -= spacing;
    }
    if (odd) points[k] = RUzuzVec2<double>(0.0, 0.0);
}

void Sampling::grid_uniform(CoreArray<RUzuzVec2<double>>& points, const unsigned int& n,
                            const RUzuzVec2<double>& min, const RUzuzVec2<double>& max)
{
    if (n == 0) {
        points.set_count(0);
        return;
    }
    points.set_count(n * n);
    const RUzuzVec2<double> step = n >= 2 ? (max - min) / static_cast<double>(n - 1) : RUzuzVec2<double>(0.0, 0.0);
    unsigned int k = 0;
    double y = min.y;
    for (unsigned int i = 0; i < n; ++i) {
        double x = min.x;
        for (unsigned int j = 0; j < n; ++j) {
            points[k++] = RUzuzVec2<double>(x, y);
            x += step.x;
        }
        y += step.y;
    }
}

void Sampling::generate_golden_samples(CoreBasicArray<double>& values, unsigned int start)
{
    double x = std::fmod(start * 0.618033988749894, 1.0);
    for (double& value : values) {
        value = x;
        // Subtracting 0.382 equals adding 0.618 modulo 1, which keeps x below 1 without another
        // fmod: 0.618, 0.236, 0.854.
        x = x > 0.381966011250106 ? x - 0.381966011250106 : x + 0.618033988749894;
    }
}

void Sampling::generate_halton_samples(CoreBasicArray<double>& values, unsigned int dimension, unsigned int offset)
{
    const HaltonSamplerNd& halton = HaltonSamplerNd::get_instance();
    const unsigned int d = dimension & 0xFFu;
    for (unsigned int i = 0; i < values.get_count(); ++i) values[i] = halton.sample(d, offset + i);
}

void Sampling::generate_halton_samples(CoreBasicArray<RUzuzVec2<double>>& points, unsigned int dimension_x,
                                       unsigned int dimension_y, unsigned int offset)
{
    const HaltonSamplerNd& halton = HaltonSamplerNd::get_instance();
    const unsigned int dx = dimension_x & 0xFFu;
    const unsigned int dy = dimension_y & 0xFFu;
    for (unsigned int i = 0; i < points.get_count(); ++i)
        points[i] = RUzuzVec2<double>(halton.sample(dx, offset + i), halton.sample(dy, offset + i));
}

void Sampling::generate_hammersley_samples(CoreBasicArray<RUzuzVec2<double>>& points, unsigned int offset)
{
    const unsigned int n = points.get_count();
    // s lies in [0, 1) and shifts each y within its 1 / n strip; with n = 4 and offset 1, s is 1/3
    // and the first point is (0.5, 1/12).
    const double s = sampler_math::radical_inverse(offset, 3, 1.0 / 3.0);
    for (unsigned int i = 0; i < n; ++i)
        points[i] = RUzuzVec2<double>(sampler_math::radical_inverse_2(offset + i), (i + s) / n);
}

void Sampling::generate_random_samples(CoreBasicArray<RUzuzVec2<double>>& points, unsigned int seed)
{
    GRandomMt random;
    random.seed(seed);
    for (RUzuzVec2<double>& point : points) {
        // Two statements fix that x takes the earlier draw, an order that constructor arguments
        // would leave open.
        const double x = random.genrand_int32() * sampler_math::s_inv_uint32_max;
        const double y = random.genrand_int32() * sampler_math::s_inv_uint32_max;
        point = RUzuzVec2<double>(x, y);
    }
}
