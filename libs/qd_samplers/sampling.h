#pragma once
// Sampling: static sampling utilities of the renderer (power heuristic,
// index shuffle, fixed point patterns, 1D and 2D sequences), the spreading
// of points over geometry surfaces (at random or as blue noise) and the
// start-up and shut-down of this library's process-wide tables.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

class AppProgressBar;
class CtxEval;
class GeometryObject;
struct GeometryPrimitiveSampleDescriptor;
struct GeometrySubdivision;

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

    // Points over the surface of a geometry seen in world space through
    // matrix (local to world), by count or by density (points per unit of
    // world area), restricted to some shading groups (an empty list: all;
    // the single-group forms take 0xFFFFFFFF for all). Blue noise keeps the
    // points of one shading group at least spacing = 1 / sqrt(density)
    // apart; random noise draws them independently. The forms with
    // positions and normals also return each point's world position,
    // geometric normal and smoothed normal. The same seed gives the same
    // points. No points at all (a zero count or area, a density that
    // gives none) leave samples and the extra arrays empty and spacing
    // untouched; a density asking for more than 2^32 - 1 points spreads
    // none, with a warning. Progress goes to progress when it is not null.
    static bool surface_blue_noise_count(const CtxEval& eval, const GeometryObject& geometry,
                                         const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                         CoreArray<GeometryPrimitiveSampleDescriptor>& samples, double& spacing,
                                         const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,
                                         AppProgressBar* progress);
    static bool surface_blue_noise_count(const CtxEval& eval, const GeometryObject& geometry,
                                         const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                         CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                         CoreArray<RUzuzVec3<double>>& positions, CoreArray<RUzuzVec3<double>>& normals,
                                         CoreArray<RUzuzVec3<double>>& smoothed_normals, double& spacing,
                                         const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,
                                         AppProgressBar* progress);
    static bool surface_blue_noise_density(const CtxEval& eval, const GeometryObject& geometry,
                                           const RUzuzMatrix4x4<double>& matrix, const double& density,
                                           CoreArray<GeometryPrimitiveSampleDescriptor>& samples, double& spacing,
                                           const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,
                                           AppProgressBar* progress);
    static bool surface_blue_noise_density(const CtxEval& eval, const GeometryObject& geometry,
                                           const RUzuzMatrix4x4<double>& matrix, const double& density,
                                           CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                           CoreArray<RUzuzVec3<double>>& positions,
                                           CoreArray<RUzuzVec3<double>>& normals,
                                           CoreArray<RUzuzVec3<double>>& smoothed_normals, double& spacing,
                                           const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,
                                           AppProgressBar* progress);
    static bool surface_random_noise_count(const CtxEval& eval, const GeometryObject& geometry,
                                           const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                           CoreArray<GeometryPrimitiveSampleDescriptor>& samples, double& spacing,
                                           const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,
                                           AppProgressBar* progress);
    static bool surface_random_noise_count(const CtxEval& eval, const GeometryObject& geometry,
                                           const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                           CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                           CoreArray<RUzuzVec3<double>>& positions,
                                           CoreArray<RUzuzVec3<double>>& normals,
                                           CoreArray<RUzuzVec3<double>>& smoothed_normals, double& spacing,
                                           const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,
                                           AppProgressBar* progress);
    static bool surface_random_noise_density(const CtxEval& eval, const GeometryObject& geometry,
                                             const RUzuzMatrix4x4<double>& matrix, const double& density,
                                             CoreArray<GeometryPrimitiveSampleDescriptor>& samples, double& spacing,
                                             const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,
                                             AppProgressBar* progress);
    static bool surface_random_noise_density(const CtxEval& eval, const GeometryObject& geometry,
                                             const RUzuzMatrix4x4<double>& matrix, const double& density,
                                             CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                             CoreArray<RUzuzVec3<double>>& positions,
                                             CoreArray<RUzuzVec3<double>>& normals,
                                             CoreArray<RUzuzVec3<double>>& smoothed_normals, double& spacing,
                                             const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,
                                             AppProgressBar* progress);
    // The single-group forms.
    static bool surface_blue_noise_count(const CtxEval& eval, const GeometryObject& geometry,
                                         const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                         CoreArray<GeometryPrimitiveSampleDescriptor>& samples, double& spacing,
                                         unsigned int shading_group, const int32_t& seed, AppProgressBar* progress);
    static bool surface_blue_noise_count(const CtxEval& eval, const GeometryObject& geometry,
                                         const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                         CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                         CoreArray<RUzuzVec3<double>>& positions, CoreArray<RUzuzVec3<double>>& normals,
                                         CoreArray<RUzuzVec3<double>>& smoothed_normals, double& spacing,
                                         unsigned int shading_group, const int32_t& seed, AppProgressBar* progress);
    static bool surface_blue_noise_density(const CtxEval& eval, const GeometryObject& geometry,
                                           const RUzuzMatrix4x4<double>& matrix, const double& density,
                                           CoreArray<GeometryPrimitiveSampleDescriptor>& samples, double& spacing,
                                           unsigned int shading_group, const int32_t& seed, AppProgressBar* progress);
    static bool surface_blue_noise_density(const CtxEval& eval, const GeometryObject& geometry,
                                           const RUzuzMatrix4x4<double>& matrix, const double& density,
                                           CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                           CoreArray<RUzuzVec3<double>>& positions,
                                           CoreArray<RUzuzVec3<double>>& normals,
                                           CoreArray<RUzuzVec3<double>>& smoothed_normals, double& spacing,
                                           unsigned int shading_group, const int32_t& seed, AppProgressBar* progress);
    static bool surface_random_noise_count(const CtxEval& eval, const GeometryObject& geometry,
                                           const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                           CoreArray<GeometryPrimitiveSampleDescriptor>& samples, double& spacing,
                                           unsigned int shading_group, const int32_t& seed, AppProgressBar* progress);
    static bool surface_random_noise_count(const CtxEval& eval, const GeometryObject& geometry,
                                           const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                           CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                           CoreArray<RUzuzVec3<double>>& positions,
                                           CoreArray<RUzuzVec3<double>>& normals,
                                           CoreArray<RUzuzVec3<double>>& smoothed_normals, double& spacing,
                                           unsigned int shading_group, const int32_t& seed, AppProgressBar* progress);
    static bool surface_random_noise_density(const CtxEval& eval, const GeometryObject& geometry,
                                             const RUzuzMatrix4x4<double>& matrix, const double& density,
                                             CoreArray<GeometryPrimitiveSampleDescriptor>& samples, double& spacing,
                                             unsigned int shading_group, const int32_t& seed,
                                             AppProgressBar* progress);
    static bool surface_random_noise_density(const CtxEval& eval, const GeometryObject& geometry,
                                             const RUzuzMatrix4x4<double>& matrix, const double& density,
                                             CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                             CoreArray<RUzuzVec3<double>>& positions,
                                             CoreArray<RUzuzVec3<double>>& normals,
                                             CoreArray<RUzuzVec3<double>>& smoothed_normals, double& spacing,
                                             unsigned int shading_group, const int32_t& seed,
                                             AppProgressBar* progress);

    // Not implemented: touches nothing and returns false.
    static bool surface_uniform(const CtxEval& eval, const GeometryObject& geometry,
                                const RUzuzMatrix4x4<double>& matrix, const double& value, const bool& flag,
                                CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                CoreArray<RUzuzVec3<double>>& positions, CoreArray<RUzuzVec3<double>>& normals,
                                CoreArray<RUzuzVec3<double>>& smoothed_normals, double& spacing,
                                const CoreBasicArray<unsigned int>& shading_groups, AppProgressBar* progress);
    static bool surface_uniform(const CtxEval& eval, const GeometryObject& geometry,
                                const RUzuzMatrix4x4<double>& matrix, const double& value, const bool& flag,
                                CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                CoreArray<RUzuzVec3<double>>& positions, CoreArray<RUzuzVec3<double>>& normals,
                                CoreArray<RUzuzVec3<double>>& smoothed_normals, double& spacing,
                                unsigned int shading_group, AppProgressBar* progress);

    // Blue noise over the sub-triangles of a subdivision, each with its own
    // spacing, count points in all. shading_groups does not restrict this
    // pass: every primitive of the subdivision takes part. Always true.
    static bool surface_blue_noise(const CtxEval& eval, const GeometryObject& geometry,
                                   const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                   CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                   const CoreBasicArray<unsigned int>& shading_groups,
                                   GeometrySubdivision* subdivision, double start, const int32_t& seed);

private:
    friend struct SamplingSpreadProbe;  // tests reach the passes and the sub-triangles

    // A selected primitive of the area list.
    struct PrimitiveArea {
        uint32_t primitive_id;
        uint32_t edge_count;  // 3: a triangle
        double area;          // in world space
    };

    static void compute_primitive_areas(const CtxEval& eval, const GeometryObject& geometry,
                                        const RUzuzMatrix4x4<double>& matrix,
                                        const CoreBasicArray<unsigned int>& shading_groups,
                                        CoreArray<PrimitiveArea>& list, double& total, AppProgressBar* progress);
    static void spread_random_noise(const unsigned int& count, const double& density,
                                    const CoreArray<PrimitiveArea>& list,
                                    CoreArray<GeometryPrimitiveSampleDescriptor>& samples, const int32_t& seed,
                                    AppProgressBar* progress);
    static void compute_sample_data(const CtxEval& eval, const GeometryObject& geometry,
                                    const RUzuzMatrix4x4<double>& matrix,
                                    const CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                    CoreArray<RUzuzVec3<double>>& positions, CoreArray<RUzuzVec3<double>>& normals,
                                    CoreArray<RUzuzVec3<double>>& smoothed_normals, AppProgressBar* progress);
    static void spread_blue_noise(const CtxEval& eval, const GeometryObject& geometry,
                                  const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                  const double& density, const double& radius, const CoreArray<PrimitiveArea>& list,
                                  CoreArray<GeometryPrimitiveSampleDescriptor>& samples, const double& seed,
                                  AppProgressBar* progress);
    static void spread_blue_noise_subdivided(const CtxEval& eval, const GeometryObject& geometry,
                                             const RUzuzMatrix4x4<double>& matrix, const unsigned int& count,
                                             CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                                             const int32_t& seed, const GeometrySubdivision& subdivision,
                                             const double& start, const double& end);
    // The sub-triangle of the unit (u, v) square that code names.
    static void get_subdivision_triangle(unsigned int code, RUzuzVec2<float> triangle[3]);

    struct Spread;
    static bool spread(const CtxEval& eval, const GeometryObject& geometry, const RUzuzMatrix4x4<double>& matrix,
                       const Spread& how, CoreArray<GeometryPrimitiveSampleDescriptor>& samples,
                       CoreArray<RUzuzVec3<double>>* positions, CoreArray<RUzuzVec3<double>>* normals,
                       CoreArray<RUzuzVec3<double>>* smoothed_normals, double& spacing,
                       const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,
                       AppProgressBar* progress);
};

// The sub-triangles of a geometry's primitives with cumulative areas, built
// by the caller of Sampling::surface_blue_noise (which only reads it).
struct GeometrySubdivisionItem {
    // Bit 31 picks the half of the unit square, the low bits number a
    // triangle of its four-way midpoint subdivision (0 the half itself,
    // the children of c are 4c + 1 + digit).
    uint32_t code;
    // Rises over the whole subdivision from the caller's start to end.
    double cumulative_area;
};

struct GeometrySubdivisionEntry {
    uint32_t count = 0;
    const GeometrySubdivisionItem* items = nullptr;  // count of them, not owned
};

struct GeometrySubdivision {
    uint32_t primitive_count = 0;
    // primitive_count pointers, null for a primitive without entries; not owned.
    const GeometrySubdivisionEntry* const* entries = nullptr;
    // The number of items over all entries, for the caller's bookkeeping.
    uint32_t item_count = 0;
    double end = 0.0;
};
