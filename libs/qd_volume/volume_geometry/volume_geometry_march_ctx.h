#pragma once
// VolumeGeometryMarchCtx: the per-thread working record through which a
// grid-backed volume hands one ray batch to a grid marcher, marches its
// moving cells or walks the cells of a motion-tree build: the volume's
// settings for the batch, the scratch lists of a ray, the cell cursor that the
// volume's operators keep up to date, and the density record with this
// thread's accessor of it.
//
// Pooled per thread in the volume thread data and reused: its lists keep
// their grown sizes, and each user refills what it reads.

#include <cstdint>

#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_vector_ops/simd_f.h"
#include "qd_volume/volume_grids/volume_openvdb.h"
#include "qd_volume/volume_operators/volume_cell_cursor.h"

// Where one ray meets one moved cell.
struct VolumeCellCrossing {
    float t_in = 0.0f;            // 3.4028235e38 when the ray misses the cell
    float t_out = 0.0f;           // -3.4028235e38 when it misses
    RUzuzVec3<float> pos_in;      // index-space reference position of the entry
    RUzuzVec3<float> pos_out;
    RUzuzVec3<float> vel_in;      // velocity at the entry
    RUzuzVec3<float> vel_out;
    bool prepared = false;        // valid for the current ray
};

class VolumeGeometryMarchCtx {
public:
    static constexpr unsigned INITIAL_CROSSINGS = 12;

    VolumeGeometryMarchCtx();

    uint32_t prim_index = 0;
    RUzuzBbox3<double> bbox;
    RUzuzVec3<double> inv_extent;
    double step = 0.0;
    double ray_diff_multiplier = 0.0;
    float density_offset = 0.0f;
    float density_multiplier = 0.0f;
    bool density_scale_compensation = false;
    const GasCompressedTree* node_tree = nullptr;
    CoreVector<GasLeafHit> leaf_hits;
    CoreArray<VolumeCellCrossing> crossings;
    CoreVector<uint32_t> hit_order;
    // The moving-cell window: corners, samples, velocity record and accessor,
    // density record and cell block.
    VolumeCellCursor cursor;
    SimdF moved_corner[8];
    SimdF shift;
    // The ray in single precision, four lanes each: origin x, y, z, then
    // direction x, y, z.
    SimdF ray_lanes[6];
    // The cell test's scratch, four triangles at a time: the x, y, z lanes of
    // each triangle corner, and per triangle the distance and the barycentrics.
    SimdF triangle_corners[3][3];
    SimdF triangle_t;
    SimdF triangle_a;
    SimdF triangle_b;
    // The density record and this thread's accessor of it.
    VolumeOpenvdbGridAccessor density;
};
