#pragma once
// Filling a grid container from grids already read: the part of loading a
// file that hosts may also call with grids of their own.

#include <memory>

class VolumeOpenvdb;

class VolumeOpenVdbHelpers {
public:
    VolumeOpenVdbHelpers() = default;
    VolumeOpenVdbHelpers(const VolumeOpenVdbHelpers&) = default;
    VolumeOpenVdbHelpers(VolumeOpenVdbHelpers&&) = default;
    VolumeOpenVdbHelpers& operator=(const VolumeOpenVdbHelpers&) { return *this; }
    VolumeOpenVdbHelpers& operator=(VolumeOpenVdbHelpers&&) { return *this; }

    // `grids` holds `count` OpenVDB grids (each element made from an
    // openvdb::GridBase::Ptr; empty ones are skipped). The container's
    // records become these grids in order, grids of other value types left
    // out, then the vector grids joined from ".x", ".y", ".z" components
    // when `join_components` is set (float-based, double-based, then
    // int32-based), then one empty companion slot per grid. Each grid's
    // placement moves into the container's cache; a grid whose placement is
    // singular is skipped with a warning.
    static void init_volume_from_grids(std::shared_ptr<void>* grids, const unsigned& count,
                                       const bool& join_components, VolumeOpenvdb& vdb);
};
