// Grid mip-map levels: each level keeps one voxel for every active value of
// its source at even coordinates, holding the mean of that position's active
// neighbours, with twice the source's voxel size.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include <openvdb/openvdb.h>
#include <openvdb/tree/ValueAccessor.h>

#include "qd_base/core_log.h"
#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/private/volume_openvdb_tools_private.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"

namespace {

const char* const LEVEL_MARKER = "_mipmap_lv_";
const char* const LEVEL_META = "MultiResGrid_Level";

// The level's name and number: the marker and level_index + 1 appended, or
// the digits after the marker (none read as 0) replaced by their value + 1.
// A number past int32 reads as 2147483647.
std::string level_name(const std::string& source_name, const uint32_t& level_index, int64_t& n)
{
    const std::string marker = LEVEL_MARKER;
    const size_t at = source_name.find(marker);
    if (at == std::string::npos) {
        n = int64_t(level_index) + 1;
        return source_name + marker + std::to_string(n);
    }
    const size_t begin = at + marker.size();
    size_t end = begin;
    int64_t value = 0;
    while (end < source_name.size() && std::isdigit(static_cast<unsigned char>(source_name[end]))) {
        value = std::min<int64_t>(value * 10 + (source_name[end] - '0'), INT32_MAX);
        ++end;
    }
    n = value + 1;
    return source_name.substr(0, begin) + std::to_string(n) + source_name.substr(end);
}

}  // namespace

template <class GridT>
std::shared_ptr<openvdb::GridBase> VolumeOpenvdbTools::create_mipmap_level(
    const std::shared_ptr<openvdb::GridBase>& source, const openvdb::math::Mat4<double>& matrix,
    const uint32_t& level_index)
{
    const typename GridT::ConstPtr src = openvdb::gridConstPtrCast<GridT>(source);
    const typename GridT::Ptr level = GridT::create(src->background());

    openvdb::tree::ValueAccessor<const typename GridT::TreeType> read(src->constTree());
    openvdb::tree::ValueAccessor<typename GridT::TreeType> write(level->tree());
    for (auto it = src->constTree().cbeginValueOn(); it; ++it) {
        if (it.isVoxelValue()) {
            const openvdb::Coord c = it.getCoord();
            if (c.x() % 2 != 0 || c.y() % 2 != 0 || c.z() % 2 != 0) continue;
            write.setValue(openvdb::Coord(c.x() / 2, c.y() / 2, c.z() / 2), get_active_neighbor_mean(read, c));
            continue;
        }
        // A tile stands for all its voxels: its even positions make a tile of
        // half the extent. Away from the tile's low faces every neighbour
        // lies inside it, so one mean serves them all; the positions on the
        // low faces see outside neighbours too and get their own.
        const openvdb::CoordBBox box = it.getBoundingBox();
        const openvdb::Coord lo(box.min().x() / 2, box.min().y() / 2, box.min().z() / 2);
        const int32_t half = box.dim().x() / 2;
        const openvdb::Coord hi = lo.offsetBy(half - 1);
        level->tree().fill(openvdb::CoordBBox(lo, hi), get_active_neighbor_mean(read, box.min().offsetBy(2)), true);
        write.clear();  // the fill may have replaced cached nodes
        for (int32_t x = lo.x(); x <= hi.x(); ++x)
            for (int32_t y = lo.y(); y <= hi.y(); ++y) {
                const bool face = x == lo.x() || y == lo.y();
                for (int32_t z = lo.z(); z <= (face ? hi.z() : lo.z()); ++z) {
                    const openvdb::Coord q(x, y, z);
                    write.setValue(q, get_active_neighbor_mean(read, openvdb::Coord(2 * x, 2 * y, 2 * z)));
                }
            }
    }

    const openvdb::math::Transform::Ptr xform = src->transform().copy();
    xform->preMult(matrix);
    xform->preScale(2.0);
    level->setTransform(xform);

    level->insertMeta(*source->copyMeta());
    source->removeMeta(LEVEL_META);
    int64_t n = 0;
    level->setName(level_name(source->getName(), level_index, n));
    // The copied entry may be of another type (a float written by other
    // tools): removed first, so the insertion cannot meet a type clash.
    level->removeMeta(LEVEL_META);
    level->insertMeta(LEVEL_META, openvdb::Int64Metadata(n));
    return level;
}

template <class GridT>
VolumeOpenvdbTools::GridList VolumeOpenvdbTools::create_mipmap_levels(const std::shared_ptr<openvdb::GridBase>& grid,
                                                                      const openvdb::math::Mat4<double>& matrix,
                                                                      const AppBase& app, const uint32_t& level_count,
                                                                      bool dilate_levels, bool dilate_first)
{
    GridList levels;
    if (level_count == 0) return levels;
    std::shared_ptr<openvdb::GridBase> current;
    if (dilate_first) {
        std::shared_ptr<openvdb::GridBase> copy = grid->deepCopyGrid();
        dilate_grid<GridT>(copy, app, 1);
        current = create_mipmap_level<GridT>(copy, matrix, 0);
    } else {
        current = create_mipmap_level<GridT>(grid, matrix, 0);
    }
    levels.push_back(current);
    for (uint32_t i = 1; i < level_count; ++i) {
        if (dilate_levels) dilate_grid<GridT>(current, app, 1);
        current = create_mipmap_level<GridT>(current, openvdb::math::Mat4<double>::identity(), i);
        levels.push_back(current);
    }
    return levels;
}

VolumeOpenvdbTools::GridList VolumeOpenvdbTools::qd_create_mipmap(const std::shared_ptr<openvdb::GridBase>& grid,
                                                                  const openvdb::math::Mat4<double>& matrix,
                                                                  const AppBase& app, const uint32_t& level_count,
                                                                  bool dilate_levels, bool dilate_first)
{
    GridList levels;
    const bool known = grid && volume_grid::dispatch_grid_type(*grid, [&](auto* typed) {
        typedef std::remove_pointer_t<decltype(typed)> GridT;
        levels = create_mipmap_levels<GridT>(grid, matrix, app, level_count, dilate_levels, dilate_first);
    });
    if (!known) CORE_LOG_WARNING("VolumeOpenvdbTools::qd_create_mipmap -- Grid type not supported.\n");
    return levels;
}

#define QD_VOLUME_MIPMAP_INSTANCES(GridT)                                                                          \
    template VolumeOpenvdbTools::GridList VolumeOpenvdbTools::create_mipmap_levels<GridT>(                         \
        const std::shared_ptr<openvdb::GridBase>&, const openvdb::math::Mat4<double>&, const AppBase&,            \
        const uint32_t&, bool, bool);                                                                              \
    template std::shared_ptr<openvdb::GridBase> VolumeOpenvdbTools::create_mipmap_level<GridT>(                    \
        const std::shared_ptr<openvdb::GridBase>&, const openvdb::math::Mat4<double>&, const uint32_t&);
QD_VOLUME_FOR_EACH_GRID_TYPE(QD_VOLUME_MIPMAP_INSTANCES)
