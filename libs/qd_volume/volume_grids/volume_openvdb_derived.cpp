// Grids derived from a container's grids on demand: the dilated companion of
// a file grid, in the slot reserved for it, and the mip levels of a record.
// Both are registered like loaded grids, so their records have a placement.

#include <exception>
#include <string>

#include <openvdb/openvdb.h>

#include "qd_base/core_log.h"
#include "qd_volume/private/volume_grid_load.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"
#include "qd_volume/volume_grids/volume_openvdb.h"

namespace {

// The cached placement in OpenVDB's row-vector convention.
openvdb::Mat4d openvdb_matrix(const VolumeOpenvdbGrid::XForm* xform)
{
    openvdb::Mat4d m = openvdb::Mat4d::identity();
    if (!xform) return m;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) m(r, c) = xform->matrix.m[c][r];
    return m;
}

}  // namespace

std::shared_ptr<openvdb::GridBase> VolumeOpenvdbGrid::create_dilated_copy(AppBase& app) const
{
    if (!grid) return nullptr;
    std::shared_ptr<openvdb::GridBase> copy = grid->deepCopyGrid();
    // Registration moved the placement out of the grid; the copy gets it
    // back.
    if (xform) copy->transform().preMult(openvdb_matrix(xform));
    VolumeOpenvdbTools::qd_dilate(copy, app, 1);
    return copy;
}

unsigned VolumeOpenvdb::get_dilated_grid(const unsigned& index, AppBase& app)
{
    if (index >= m_grid_count) return index;
    const unsigned slot = m_grid_count + index;
    const unsigned total = m_grids.get_count();
    if (slot < total && m_grids[slot].grid) return slot;
    std::string failure;
    if (slot >= total || !m_grids[index].grid) {
        failure = "no grid or no slot for it";
    } else {
        try {
            // The copy keeps the source's local transform and so its cached
            // placement: placed back in world space and registered again,
            // most placements come back a rounding apart, as another record.
            const VolumeOpenvdbGrid& source = m_grids[index];
            std::shared_ptr<openvdb::GridBase> copy = source.grid->deepCopyGrid();
            VolumeOpenvdbTools::qd_dilate(copy, app, 1);
            copy->setName(copy->getName() + "_dilated");
            VolumeOpenvdbGrid record;
            if (volume_grid::install_grid_functions(record, copy)) {
                record.xform = source.xform ? source.xform : register_transform(copy);
                m_grids[slot] = record;
                return slot;
            }
        } catch (const std::exception& e) {
            failure = volume_grid::cut_message(e.what());
        } catch (...) {
            failure = "unknown error";
        }
    }
    if (failure.empty()) {
        CORE_LOG_ERROR("The dilatation of grid " << index << ":" << m_grids[index].get_name() << " failed.\n");
    } else {
        CORE_LOG_ERROR("The dilatation of grid " << index << ":" << m_grids[index].get_name()
                                                 << " failed: " << failure.c_str() << "\n");
    }
    return NO_GRID;
}

void VolumeOpenvdb::create_mipmaps(const unsigned& index, AppBase& app, const unsigned& level_count,
                                   bool dilate_levels, bool dilate_first)
{
    if (index >= m_grids.get_count() || !m_grids[index].grid) return;
    unsigned count = level_count;
    if (count > MAX_MIP_LEVELS) {
        CORE_LOG_WARNING("VolumeOpenvdb.create_mipmaps: " << level_count << " levels asked of grid " << index
                                                          << ", " << MAX_MIP_LEVELS << " made at most.\n");
        count = MAX_MIP_LEVELS;
    }
    const unsigned existing = m_grids[index].mip_levels.get_count();
    if (existing >= count) return;
    // Further levels grow from the coarsest one there is.
    const VolumeOpenvdbGrid* source = existing > 0 ? m_grids[index].mip_levels[existing - 1] : &m_grids[index];
    if (!source || !source->grid) return;
    CoreVector<VolumeOpenvdbGrid> records;
    try {
        const VolumeOpenvdbTools::GridList grids =
            VolumeOpenvdbTools::qd_create_mipmap(source->grid, openvdb_matrix(source->xform), app, count - existing,
                                                 dilate_levels, existing > 0 ? true : dilate_first);
        for (const std::shared_ptr<openvdb::GridBase>& grid : grids) {
            VolumeOpenvdbGrid record;
            if (!volume_grid::install_grid_functions(record, grid)) continue;
            record.xform = register_transform(grid);
            records.add(record);
        }
    } catch (const std::exception& e) {
        CORE_LOG_ERROR("VolumeOpenvdb.create_mipmaps: the mip levels of grid "
                       << index << ":" << m_grids[index].get_name()
                       << " failed: " << volume_grid::cut_message(e.what()).c_str() << "\n");
        return;
    } catch (...) {
        CORE_LOG_ERROR("VolumeOpenvdb.create_mipmaps: the mip levels of grid "
                       << index << ":" << m_grids[index].get_name() << " failed: unknown error\n");
        return;
    }
    // Added only once all are built, so that a failure leaves none behind.
    for (const VolumeOpenvdbGrid& record : records) add_mip_level(index, record);
}
