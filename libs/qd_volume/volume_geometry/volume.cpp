// OpenVDB's start and stop for the process, and the shared grid data of one
// volume.

#include "qd_volume/volume_geometry/volume.h"

#include <new>

#include <openvdb/openvdb.h>

#include "qd_volume/volume_grids/volume_openvdb.h"

// Starts and stops OpenVDB for the process, and answers for the grids of one volume by forwarding
// to a shared VolumeOpenvdb container. The constructor makes the container, init loads a file into
// it, and the other methods work on what it then holds. Each forwarding method tests the pointer
// first, so a null container gives false, 0, NO_GRID, an empty string or null. openvdb::initialize
// registers the types that file reading looks up, so it has to run before a load.
void Volume::init() { openvdb::initialize(); }

void Volume::destroy() { openvdb::uninitialize(); }

const CoreClassInfo& Volume::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("Volume", &Volume::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

CORE_IMPLEMENT_CLASS_DESTRUCTOR(Volume)

CORE_IMPLEMENT_CLASS(VolumeGeometryData, ResourceData)

VolumeGeometryData::VolumeGeometryData(const bool& delayed_loading, const bool& limit_copy,
                                       const unsigned& copy_limit_mb)
{
    // Only std::bad_alloc is absorbed, leaving a null container that init and bake_geometry report
    // as false; another exception would leave the constructor.
    try {
        m_vdb = std::make_shared<VolumeOpenvdb>(delayed_loading, limit_copy, copy_limit_mb);
    } catch (const std::bad_alloc&) {
        m_vdb.reset();
    }
}

VolumeGeometryData::VolumeGeometryData(const VolumeGeometryData& other) : ResourceData(other), m_vdb(other.m_vdb) {}

VolumeGeometryData& VolumeGeometryData::operator=(const VolumeGeometryData& other)
{
    ResourceData::operator=(other);
    m_vdb = other.m_vdb;
    return *this;
}

VolumeGeometryData::~VolumeGeometryData() = default;

unsigned long long VolumeGeometryData::get_memory_size() const
{
    // Each copy counts the whole shared container, so a sum over copies counts it more than once.
    return (m_vdb ? m_vdb->get_memory_size() : 0ull) + sizeof(*this);
}

bool VolumeGeometryData::init(const char* path, const bool& join_components)
{
    return m_vdb && m_vdb->load_file(path, join_components);
}

unsigned VolumeGeometryData::get_grid_count() const { return m_vdb ? m_vdb->get_grid_count() : 0u; }

unsigned VolumeGeometryData::get_total_grid_count() const { return m_vdb ? m_vdb->get_total_grid_count() : 0u; }

unsigned VolumeGeometryData::get_grid_index(const CoreString& name) const
{
    return m_vdb ? m_vdb->get_grid_index(name) : VolumeOpenvdb::NO_GRID;
}

CoreString VolumeGeometryData::get_grid_name(const unsigned& index) const
{
    return m_vdb ? m_vdb->get_grid_name(index) : CoreString();
}

bool VolumeGeometryData::bake_geometry(const CoreString& name, const GeometryObject& geometry,
                                       const double& voxel_size, const double& band_width,
                                       const RUzuzMatrix4x4<double>* object_matrix,
                                       const RUzuzMatrix4x4<double>* camera_matrix)
{
    return m_vdb && m_vdb->bake_geometry(name, geometry, voxel_size, band_width, object_matrix, camera_matrix);
}

void* VolumeGeometryData::create_thread_data() const { return m_vdb ? m_vdb->create_thread_data() : nullptr; }

void VolumeGeometryData::destroy_thread_data(void* data) const
{
    // The cast is unchecked, so data has to come from create_thread_data.
    if (m_vdb) m_vdb->destroy_thread_data(static_cast<VolumeOpenvdbThreadData*>(data));
}
