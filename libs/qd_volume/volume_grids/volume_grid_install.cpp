// Filling a record's reading functions for its grid's value type.

#include "qd_volume/private/volume_grid_types.h"

namespace volume_grid {

// Fills a grid record in one step with the box, cell, accessor and sampling functions of its
// grid's concrete value type, so that later calls need no type test. A null grid returns false and
// leaves the record untouched; otherwise the result is what dispatch_grid_type reports.
bool install_read_functions(VolumeOpenvdbGrid& record, std::shared_ptr<openvdb::GridBase> grid)
{
    if (!grid) return false;
    return dispatch_grid_type(*grid, [&](auto* typed) {
        typedef std::remove_pointer_t<decltype(typed)> GridT;
        record.collect_boxes = &collect_boxes<GridT>;
        record.collect_cells = &collect_cells<GridT>;
        record.create_accessor = &create_accessor<GridT>;
        record.destroy_accessor = &destroy_accessor;
        record.get_scalar_value = &get_scalar_value<GridT>;
        record.get_vector_value = &get_vector_value<GridT>;
        record.sample_scalar = &sample_scalar<GridT>;
        record.sample_vector = &sample_vector<GridT>;
        const openvdb::CoordBBox active = grid->evalActiveVoxelBoundingBox();
        record.bbox = RUzuzBbox3<int32_t>();
        // With no active voxel the default box stays. Otherwise both corners are active voxels: a
        // single one at (2,3,4) gives min = max = (2,3,4).
        if (!active.empty())
            record.bbox = RUzuzBbox3<int32_t>(RUzuzVec3<int32_t>(active.min().x(), active.min().y(), active.min().z()),
                                              RUzuzVec3<int32_t>(active.max().x(), active.max().y(), active.max().z()));
        record.grid = grid;
        record.xform = nullptr;
        record.is_linear = grid->transform().isLinear();
    });
}

}  // namespace volume_grid
