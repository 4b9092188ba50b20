// The cell cursor of a walk over a volume's cells.

#include "qd_volume/volume_operators/volume_cell_cursor.h"

#include "qd_volume/volume_grids/volume_openvdb.h"

// Sets up the state of a cell walk and blends the corner samples of the cell it stands on. prepare
// picks the grid records, the velocity accessor and the cell block but writes no corner, so
// interpolate_samples has nothing valid to blend until a table step has loaded the cell.
VolumeCellCursor::VolumeCellCursor()
{
    for (SimdF& corner : m_corner_positions) corner = SimdF(0.0f);
    for (SimdF& sample : m_corner_samples) sample = SimdF(0.0f);
}

void VolumeCellCursor::prepare(const VolumeGeometryOpTable* table, const VolumeOpenvdb& vdb,
                               VolumeOpenvdbThreadData& thread_data, const unsigned& density_index,
                               const unsigned& velocity_index, const unsigned& level)
{
    m_op_table = table;
    m_density_grid = density_index < vdb.get_total_grid_count() ? &vdb.get_grid(density_index) : nullptr;
    m_velocity_grid = nullptr;
    m_velocity_accessor = nullptr;
    if (velocity_index < vdb.get_total_grid_count()) {
        const VolumeOpenvdbGrid& velocity = vdb.get_grid(velocity_index);
        // A grid with fewer levels than asked is sampled at full resolution.
        if (level > 0 && level <= velocity.mip_levels.get_count()) {
            m_velocity_grid = velocity.mip_levels[level - 1];
            m_velocity_accessor = thread_data.get_mip_accessor(vdb, velocity_index, level - 1);
        } else {
            m_velocity_grid = &velocity;
            m_velocity_accessor = thread_data.get_accessor(vdb, velocity_index);
        }
    }
    // The asked level is kept even when the velocity record fell back to full resolution, so the
    // cell size follows the walk and not the record.
    m_level = level;
    m_cell_size = static_cast<int32_t>(1u << level);
    // At level 2 the size is 4 and the mask -4, so x & mask rounds down for negatives too: -3
    // gives -4.
    m_cell_mask = -m_cell_size;
    m_cell_origin = RUzuzVec3<int32_t>(0, 0, 0);
}

RUzuzVec3<float> VolumeCellCursor::interpolate_samples(const float& x, const float& y, const float& z) const
{
    RUzuzVec3<float> out(0.0f, 0.0f, 0.0f);
    for (unsigned i = 0; i < 8; ++i) {
        // The eight weights sum to 1; at (0.25, 0, 0) corner 0 weighs 0.75 and corner 1 0.25.
        const float w = ((i & 1) ? x : 1.0f - x) * ((i & 2) ? y : 1.0f - y) * ((i & 4) ? z : 1.0f - z);
        out.x += w * m_corner_samples[i].get(0);
        out.y += w * m_corner_samples[i].get(1);
        out.z += w * m_corner_samples[i].get(2);
    }
    return out;
}
