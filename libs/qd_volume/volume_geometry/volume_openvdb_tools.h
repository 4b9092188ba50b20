#pragma once
// Grid tools: dilation of a grid's active region by voxel layers (in place,
// on the application's worker threads) and chains of half-resolution mip-map
// levels. Both work on the eight value types of the volume grids (bool,
// float, double, int32, int64, Vec3i, Vec3s, Vec3d) and refuse others with a
// warning.
//
// Integer means are summed in a wider type (64 bits, 128 for int64) and
// divided truncating toward zero. An active tile stands for all its voxels.

#include <cstdint>
#include <memory>
#include <vector>

#include <openvdb/version.h>

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {
class GridBase;
namespace math {
class Coord;
template <typename T>
class Mat4;
}  // namespace math
}  // namespace OPENVDB_VERSION_NAME
}  // namespace openvdb

class AppBase;

class VolumeOpenvdbTools {
public:
    typedef std::vector<std::shared_ptr<openvdb::GridBase>> GridList;

    // Grows the active region by `pass_count` voxel layers across the
    // 26-neighbourhood; each new voxel takes the mean of the active values
    // that touch it. Only the tree changes.
    static void qd_dilate(std::shared_ptr<openvdb::GridBase>& grid, const AppBase& app, const unsigned& pass_count);
    // The instance of one grid type; the grid must be of that type.
    template <class GridT>
    static void dilate_grid(std::shared_ptr<openvdb::GridBase>& grid, const AppBase& app, const unsigned& pass_count);

    // The mean of the active values among the 26 neighbours of xyz (xyz
    // itself not included); zero (false) when none is active. Defined in
    // the library's private tools header.
    template <class AccessorT>
    static typename AccessorT::ValueType get_active_neighbor_mean(AccessorT& accessor, const openvdb::math::Coord& xyz);

    // `level_count` levels, finest first, each of half the resolution of the
    // one before. The first level's transform gets `matrix` prepended. With
    // `dilate_first` the first level is built from a dilated copy of `grid`;
    // with `dilate_levels` every level a further one is built from is
    // dilated once first. Empty for an unsupported type or a count of 0.
    static GridList qd_create_mipmap(const std::shared_ptr<openvdb::GridBase>& grid,
                                     const openvdb::math::Mat4<double>& matrix, const AppBase& app,
                                     const uint32_t& level_count, bool dilate_levels, bool dilate_first);
    template <class GridT>
    static GridList create_mipmap_levels(const std::shared_ptr<openvdb::GridBase>& grid,
                                         const openvdb::math::Mat4<double>& matrix, const AppBase& app,
                                         const uint32_t& level_count, bool dilate_levels, bool dilate_first);
    template <class GridT>
    static std::shared_ptr<openvdb::GridBase> create_mipmap_level(const std::shared_ptr<openvdb::GridBase>& source,
                                                                 const openvdb::math::Mat4<double>& matrix,
                                                                 const uint32_t& level_index);
};
