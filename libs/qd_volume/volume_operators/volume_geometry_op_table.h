#pragma once
// VolumeGeometryOpTable: the 54 callbacks with which a volume geometry walks
// the cells of its density grid. Entry k (0 to 26) is the position step of
// move k, entry 27 + k its sample step, which also keeps the corner samples
// of the velocity grid; walkers call only the sample half. The table is
// filled once per create from the density grid's transform kind, the velocity
// grid's value type and the rotate-samples flag, so no callback tests them.
//
// Walking: prepare a cursor, call entry 40 (the null move) once, then for
// each target cell call volume_cell_step_to.

#include <cstdint>
#include <memory>

#include <openvdb/version.h>

#include "qd_math/ruzuz_vec.h"

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {
class GridBase;
}
}  // namespace openvdb

class VolumeCellCursor;

class VolumeGeometryOpTable {
public:
    typedef void (*Step)(VolumeCellCursor& cursor);
    static constexpr unsigned ENTRY_COUNT = 54;
    static constexpr unsigned SAMPLE_HALF = 27;
    static constexpr unsigned NULL_SAMPLE_STEP = 40;

    // Every entry null until an installer writes the table.
    Step entries[ENTRY_COUNT] = {};
};

// Fills all 54 entries for the velocity grid's value type (tested in the order
// bool, float, double, int32, int64, Vec3i, Vec3s, Vec3d) and the density
// grid's transform. False, the table untouched, for a velocity grid of
// another type, a missing grid, or a set of callbacks not built yet.
bool install_geometry_ops(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density,
                          std::shared_ptr<openvdb::GridBase> velocity, const bool& rotate_samples);

// One installer per velocity value type: positions by the density grid's
// transform (linear or frustum), samples of that set as stored or rotated.
// Entries of a set not built yet are written null.
void install_geometry_ops_bool(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density,
                               const bool& rotate_samples);
void install_geometry_ops_float(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density,
                                const bool& rotate_samples);
void install_geometry_ops_double(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density,
                                 const bool& rotate_samples);
void install_geometry_ops_int32(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density,
                                const bool& rotate_samples);
void install_geometry_ops_int64(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density,
                                const bool& rotate_samples);
void install_geometry_ops_vec3i(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density,
                                const bool& rotate_samples);
void install_geometry_ops_vec3s(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density,
                                const bool& rotate_samples);
void install_geometry_ops_vec3d(VolumeGeometryOpTable& table, std::shared_ptr<openvdb::GridBase> density,
                                const bool& rotate_samples);

// The sample entry that moves a cursor of cell origin `origin` and the given
// level (cell size 1 << level) to the cell holding `target`: 27 + k for a
// neighbouring cell, 40 for any farther one, -1 when `target` lies in the
// same cell.
int volume_cell_step_slot(const RUzuzVec3<int32_t>& origin, const RUzuzVec3<int32_t>& target, const uint32_t& level);

// Sets the cursor's cell origin to target & mask and calls the entry of
// volume_cell_step_slot through the cursor's table; returns the entry called,
// or -1 when the cursor already holds the cell.
int volume_cell_step_to(VolumeCellCursor& cursor, const RUzuzVec3<int32_t>& target);
