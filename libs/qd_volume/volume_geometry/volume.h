#pragma once
// The volume library's process-wide start and stop of OpenVDB, and the
// shared data of one volume file: its grid container.

#include <memory>

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_resources/resource_object.h"

class GeometryObject;
class GeometryProperty;
class VolumeOpenvdb;

class Volume : public CoreBaseType {
public:
    Volume() = default;
    Volume(const Volume&) = default;
    Volume& operator=(const Volume&) { return *this; }
    Volume& operator=(Volume&&) { return *this; }

    // Called by the host once before any grid is loaded, and when it no
    // longer needs volumes.
    static void init();
    static void destroy();

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);
};

// The grids of one volume, shared as a resource by the volume objects and
// grid properties made on it. Copies share one container, freed with the
// last of them. Every query forwards to the container; a data object whose
// container could not be made answers as an empty one.
class VolumeGeometryData : public ResourceData {
public:
    VolumeGeometryData(const bool& delayed_loading, const bool& limit_copy, const unsigned& copy_limit_mb);
    VolumeGeometryData(const VolumeGeometryData& other);
    VolumeGeometryData& operator=(const VolumeGeometryData& other);
    ~VolumeGeometryData() override;

    CORE_DECLARE_CLASS(VolumeGeometryData, ResourceData)
    // The container's size and this object's.
    unsigned long long get_memory_size() const override;

    // Replaces the grids with those of the OpenVDB file (VolumeOpenvdb::load_file).
    bool init(const char* path, const bool& join_components);
    // The grids read from the file.
    unsigned get_grid_count() const;
    // Every record: twice the file grids (their companion slots), then the
    // baked grids.
    unsigned get_total_grid_count() const;
    // 0xFFFFFFFF when no file grid has the name.
    unsigned get_grid_index(const CoreString& name) const;
    // Empty beyond the file grids.
    CoreString get_grid_name(const unsigned& index) const;
    // VolumeOpenvdb::bake_geometry.
    bool bake_geometry(const CoreString& name, const GeometryObject& geometry, const double& voxel_size,
                       const double& band_width, const RUzuzMatrix4x4<double>* object_matrix,
                       const RUzuzMatrix4x4<double>* camera_matrix);
    // A property of record `index` (companions and baked grids included) or
    // of its mip level `level` (0: the grid itself), owned by the caller;
    // null for an index past the records, with a warning for a level the
    // grid does not have.
    GeometryProperty* create_property(const unsigned& index, unsigned level) const;
    // The same for the first file grid of that name; null for none.
    GeometryProperty* create_property(const CoreString& name, unsigned level) const;
    // A render thread's accessors of the container (VolumeOpenvdbThreadData),
    // given back to destroy_thread_data.
    void* create_thread_data() const;
    void destroy_thread_data(void* data) const;
    VolumeOpenvdb* get_vdb() const { return m_vdb.get(); }

private:
    std::shared_ptr<VolumeOpenvdb> m_vdb;
};
