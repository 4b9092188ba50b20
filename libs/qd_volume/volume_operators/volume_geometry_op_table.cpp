// Filling the operator table, and the walkers' choice of entry per target.

#include "qd_volume/volume_operators/volume_geometry_op_table.h"

#include "qd_volume/private/volume_cell_steps.h"

namespace {

// Fills a volume's callback table once, then picks one callback per target cell.
// install_geometry_ops reduces the velocity grid to a value type, and install copies a position
// row and a sample row, chosen by transform kind and rotate flag, into the two halves of the
// table. During a walk volume_cell_step_to gets its entry from volume_cell_step_slot and runs it
// on the cursor, which must already have its table and a loaded cell, because neighbour moves
// carry old corners over.
const volume_ops::Row* sample_row(const volume_ops::ValueType& type, const bool& linear, const bool& rotate)
{
    if (linear) return rotate ? volume_ops::LINEAR_ROTATED_SAMPLE_STEPS[type] : volume_ops::LINEAR_STORED_SAMPLE_STEPS[type];
    return rotate ? volume_ops::FRUSTUM_ROTATED_SAMPLE_STEPS[type] : volume_ops::FRUSTUM_STORED_SAMPLE_STEPS[type];
}

void install(VolumeGeometryOpTable& table, const openvdb::GridBase& density, const volume_ops::ValueType& type,
             const bool& rotate)
{
    const bool linear = density.transform().isLinear();
    const volume_ops::Row& positions = linear ? volume_ops::LINEAR_POSITION_STEPS : volume_ops::FRUSTUM_POSITION_STEPS;
    const volume_ops::Row* samples = sample_row(type, linear, rotate);
    // Both halves are written in full, so no entry of an earlier install survives, even where a
    // missing sample row leaves nulls.
    for (unsigned k = 0; k < 27; ++k) {
        table.entries[k] = positions[k];
        table.entries[VolumeGeometryOpTable::SAMPLE_HALF + k] = samples ? (*samples)[k] : nullptr;
    }
}

}  // namespace

// Each installer dereferences the density pointer untested, so it must not be null here.
#define QD_VOLUME_INSTALLER(suffix, type)                                                                     \
    void install_geometry_ops_##suffix(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density, \
                                       const bool& rotate_samples)                                              \
    {                                                                                                           \
        install(table, *density, volume_ops::type, rotate_samples);                                             \
    }
QD_VOLUME_INSTALLER(bool, BOOL)
QD_VOLUME_INSTALLER(float, FLOAT)
QD_VOLUME_INSTALLER(double, DOUBLE)
QD_VOLUME_INSTALLER(int32, INT32)
QD_VOLUME_INSTALLER(int64, INT64)
QD_VOLUME_INSTALLER(vec3i, VEC3I)
QD_VOLUME_INSTALLER(vec3s, VEC3S)
QD_VOLUME_INSTALLER(vec3d, VEC3D)
#undef QD_VOLUME_INSTALLER

bool install_geometry_ops(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density,
                          std::shared_ptr<openvdb::GridBase> velocity, const bool& rotate_samples)
{
    if (!density || !velocity) return false;
    typedef void (*Installer)(VolumeGeometryOpTable&, std::shared_ptr<openvdb::GridBase>, const bool&);
    // Indexed by ValueType, so the order of the installers must follow that enum's values.
    static const Installer installers[volume_ops::TYPE_COUNT] = {
        &install_geometry_ops_bool,  &install_geometry_ops_float, &install_geometry_ops_double,
        &install_geometry_ops_int32, &install_geometry_ops_int64, &install_geometry_ops_vec3i,
        &install_geometry_ops_vec3s, &install_geometry_ops_vec3d};
    // TYPE_COUNT only holds the place until the dispatch calls the lambda, which uses the static
    // type of its argument and reads no grid data.
    volume_ops::ValueType type = volume_ops::TYPE_COUNT;
    if (!volume_grid::dispatch_grid_type(*velocity, [&](auto* typed) {
            type = volume_ops::value_type_of<std::remove_pointer_t<decltype(typed)>>();
        }))
        return false;
    // A set whose callbacks are not built would leave null entries: refused.
    if (!sample_row(type, density->transform().isLinear(), rotate_samples)) return false;
    installers[type](table, density, rotate_samples);
    return true;
}

int volume_cell_step_slot(const RUzuzVec3<int32_t>& origin, const RUzuzVec3<int32_t>& target, const uint32_t& level)
{
    // Differences in 64 bits: far-apart int32 coordinates do not overflow.
    const int64_t size = int64_t(1) << level;
    const int64_t d[3] = {int64_t(target.x) - origin.x, int64_t(target.y) - origin.y, int64_t(target.z) - origin.z};
    for (const int64_t& c : d)
        if (c < -size || c > size) return int(VolumeGeometryOpTable::NULL_SAMPLE_STEP);
    // Each difference now lies within -size to size, so the flooring shift yields -1, 0 or +1. At
    // level 2 with origin x 8, target x 6 gives -2 >> 2 = -1 and slot 39, target x 12 gives +1 and
    // slot 41, if y and z stay in their cell.
    const int64_t mx = d[0] >> level, my = d[1] >> level, mz = d[2] >> level;
    if (mx == 0 && my == 0 && mz == 0) return -1;
    return int(VolumeGeometryOpTable::NULL_SAMPLE_STEP + mx + 3 * my + 9 * mz);
}

int volume_cell_step_to(VolumeCellCursor& cursor, const RUzuzVec3<int32_t>& target)
{
    const int slot = volume_cell_step_slot(cursor.m_cell_origin, target, cursor.m_level);
    if (slot < 0) return slot;
    // The slot is taken from the old origin, so the origin changes only after that, yet before the
    // call, since the callback reads the new cell from the cursor.
    cursor.m_cell_origin = RUzuzVec3<int32_t>(target.x & cursor.m_cell_mask, target.y & cursor.m_cell_mask,
                                              target.z & cursor.m_cell_mask);
    cursor.m_op_table->entries[slot](cursor);
    return slot;
}
