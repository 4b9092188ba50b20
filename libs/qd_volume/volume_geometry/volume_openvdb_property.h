#pragma once
// VolumeOpenvdbProperty: one grid of a volume's grid container, or one of its
// mip levels, as a typed geometry property that shading evaluates at the
// hits of a grid-backed volume (VolumeGeometry) of the same container. Made
// by VolumeGeometryData::create_property; it only reads the container,
// which must outlive it.
//
// Evaluation maps the hit's normalised position into the property grid's
// index space and reads the value (and, when asked, its derivatives per
// voxel) through the calling thread's accessor of that grid or level.
// Render threads evaluate one property at once; it takes no lock.

#include <atomic>
#include <cstdint>

#include "qd_geom/geometry_property.h"

class VolumeOpenvdb;

class VolumeOpenvdbProperty : public GeometryProperty {
public:
    // The caller checks the index against the container and passes a level
    // the grid has (0: the grid itself).
    VolumeOpenvdbProperty(const VolumeOpenvdb* vdb, const unsigned& grid_index, const unsigned& level);
    VolumeOpenvdbProperty(const VolumeOpenvdbProperty& other);
    VolumeOpenvdbProperty& operator=(const VolumeOpenvdbProperty& other);
    ~VolumeOpenvdbProperty() override;

    CORE_DECLARE_CLASS(VolumeOpenvdbProperty, GeometryProperty)

    const VolumeOpenvdb* get_vdb() const { return m_vdb; }
    const unsigned& get_grid_index() const { return m_grid_index; }
    const unsigned& get_level() const { return m_level; }

    // Whether the level choice was reported (at info level, once).
    std::atomic<bool>& level_reported() const { return m_level_reported; }

private:
    const VolumeOpenvdb* m_vdb = nullptr;
    uint32_t m_grid_index = 0;
    uint32_t m_level = 0;
    mutable std::atomic<bool> m_level_reported{false};
};
