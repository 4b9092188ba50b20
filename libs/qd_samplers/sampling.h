#pragma once
// Sampling: static sampling utilities of the renderer (power heuristic,
// index shuffle, fixed point patterns, 1D and 2D sequences) and the
// start-up and shut-down of this library's process-wide tables.

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_vec.h"

class Sampling {
public:
    // Creates the shared Halton sampler with its Faure tables and the
    // hierarchical sampler's ordering table. Once, before any sampling.
    static void init();
    // Frees them again, after the last sampling.
    static void destroy();

    // a^2 / (a^2 + b^2), or 0 when that sum is 1e-8 or less.
    static double compute_power_heuristic(const double& a, const double& b);

    // Position of index in the order that lists the even positions of
    // 0 .. count-1 before the odd ones, recursively: a bit reversal for a
    // power-of-two count, a permutation for any count.
    static unsigned int shuffle_index(const unsigned int& index, const unsigned int& count);

    // n * n points on concentric circles inside the unit disk.
    static void disk_uniform(CoreArray<RUzuzVec2<double>>& points, const unsigned int& n);
    // n * n points on a regular grid from min to max, x varying fastest.
    static void grid_uniform(CoreArray<RUzuzVec2<double>>& points, const unsigned int& n,
                             const RUzuzVec2<double>& min, const RUzuzVec2<double>& max);

    // The golden-ratio sequence from sample number start on.
    static void generate_golden_samples(CoreBasicArray<double>& values, unsigned int start);
    // Shared Halton values; dimensions are taken modulo 256.
    static void generate_halton_samples(CoreBasicArray<double>& values, unsigned int dimension, unsigned int offset);
    static void generate_halton_samples(CoreBasicArray<RUzuzVec2<double>>& points, unsigned int dimension_x,
                                        unsigned int dimension_y, unsigned int offset);
    // A Hammersley set of the array's count, shifted by offset.
    static void generate_hammersley_samples(CoreBasicArray<RUzuzVec2<double>>& points, unsigned int offset);
    // Uniform points in [0, 1]^2 from a Mersenne Twister seeded with seed.
    static void generate_random_samples(CoreBasicArray<RUzuzVec2<double>>& points, unsigned int seed);
};
