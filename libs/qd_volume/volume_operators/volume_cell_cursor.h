#pragma once
// VolumeCellCursor: the state of one walk over the cells of a volume's density
// grid: the current cell (origin, level, size, mask), the grid records and the
// accessor the walk samples, and the cell's eight corner positions and
// samples. The operator table's callbacks read its cell and rewrite its
// corners; the volume's drivers prepare it, set the cell origin before each
// call and read the corners back.
//
// Corner i = bx + 2 by + 4 bz (bit 0 +x, bit 1 +y, bit 2 +z). Positions and
// samples are four-lane slots; the fourth lane of a position stays zero.
// A cursor owns nothing: records, accessor and table are shared, read-only.

#include <cstdint>

#include "qd_math/ruzuz_vec.h"
#include "qd_vector_ops/simd_f.h"

class VolumeGeometryOpTable;
class VolumeOpenvdb;
class VolumeOpenvdbAccessor;
class VolumeOpenvdbGrid;
class VolumeOpenvdbThreadData;

class VolumeCellCursor {
public:
    VolumeCellCursor();

    // Points the cursor at a walk: the table, the density record and the
    // velocity record (its mip level `level` when it has that level, else the
    // record itself) with this thread's accessor of it, and the cell block of
    // the level at origin (0, 0, 0). Loading that first cell is the table's
    // null move, which the caller makes.
    void prepare(const VolumeGeometryOpTable* table, const VolumeOpenvdb& vdb, VolumeOpenvdbThreadData& thread_data,
                 const unsigned& density_index, const unsigned& velocity_index, const unsigned& level);

    // The trilinear blend of lanes 0 to 2 of the corner samples at cell-local
    // coordinates, each in [0, 1].
    RUzuzVec3<float> interpolate_samples(const float& x, const float& y, const float& z) const;

    SimdF m_corner_positions[8];
    SimdF m_corner_samples[8];
    const VolumeGeometryOpTable* m_op_table = nullptr;
    const VolumeOpenvdbGrid* m_density_grid = nullptr;
    const VolumeOpenvdbGrid* m_velocity_grid = nullptr;
    VolumeOpenvdbAccessor* m_velocity_accessor = nullptr;
    RUzuzVec3<int32_t> m_cell_origin;
    RUzuzVec3<float> m_cell_min;
    uint32_t m_level = 0;
    int32_t m_cell_size = 1;
    int32_t m_cell_mask = -1;
};
