#pragma once
// The steps of loading grids into a container: the full record functions of
// a grid (its reading functions and its ray marcher), level sets turned into
// fog volumes, scalar grids grouped by their ".x", ".y", ".z" names and
// joined into vector grids, and the OpenVDB file settings of a container.

#include <memory>
#include <string>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/io/File.h>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/volume_grids/volume_openvdb.h"

namespace volume_grid {

// The x, y and z components of one future vector grid; each may be empty.
struct OpenvdbGridCompound {
    std::shared_ptr<openvdb::GridBase> components[3];
};
// Base name to components, in order of first appearance (up to 256 names).
typedef CoreHashTable<CoreString, OpenvdbGridCompound> OpenvdbGridCompoundTable;

// The reading functions, the ray marcher of the grid's transform kind, the
// grid, its active box and no placement; float and double level sets are
// made fog volumes first. False, the record unchanged, for another type.
bool install_grid_functions(VolumeOpenvdbGrid& record, std::shared_ptr<openvdb::GridBase> grid);

// A level set (grid class 1) becomes a fog volume in place, with an info
// message; other grids are left alone. GridT is FloatGrid or DoubleGrid.
template <class GridT>
void convert_level_set_to_fog(std::shared_ptr<openvdb::GridBase> grid);

// Takes the grid as a component when its name ends in ".x", ".y" or ".z"
// after at least one character; a later grid of the same name replaces it.
bool group_component_grid(std::shared_ptr<openvdb::GridBase> grid, OpenvdbGridCompoundTable& table);

// A Vec3<S> grid over the union of the components' active topology, each
// value read from the components at its index coordinate (0 for a missing
// one), pruned; the first present component's transform. S is int32_t,
// float or double.
template <class S>
std::shared_ptr<openvdb::GridBase> join_component_grids(const CoreBasicString& base_name,
                                                         const OpenvdbGridCompound& compound);

// An exception's text for a log message, cut to 200 characters.
std::string cut_message(const char* text);

// The container's copy limit given to the file, in bytes, when it is on
// (OpenVDB uses it only for delayed reading, which the load does not do).
void configure_file(openvdb::io::File& file, const VolumeOpenvdb& vdb);

}  // namespace volume_grid

namespace volume_grid {

// The frustum lattice of a bake: camera position, unit view direction and
// up, near and far distances, and the x and z voxel counts as doubles
// (truncated toward zero; the bake refuses counts outside 1 .. 2^20).
struct BakeFrustum {
    RUzuzVec3<double> position, direction, up;
    double near_distance = 0, far_distance = 0;
    double x_count = 0, z_count = 0;
};
// `camera` maps camera space to the mesh's space; `box` is the mesh's box.
BakeFrustum fit_bake_frustum(const RUzuzMatrix4x4<double>& camera, const RUzuzBbox3<double>& box,
                             const double& voxel_size);

}  // namespace volume_grid
