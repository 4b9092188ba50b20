#pragma once
// What the two phases of a bundle load share: the walk (abc_bundle_walk.cpp)
// builds the geometry table and the item list, the loading
// (abc_bundle_load.cpp) reads the missing geometries and places the items.

#include <memory>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_scene/abc_bundle.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_matrix.h"

constexpr unsigned int ABC_BUNDLE_NO_GEOMETRY = 0xFFFFFFFFu;

// One distinct geometry, by data key.
struct AbcBundleGeometryStruct {
    int kind = 0;  // 1 polygon mesh, 2 subdivision mesh, 3 curves
    CoreString path;
    CoreString key;
    int topology_variance = 0;
    unsigned int index = 0;
    // Where the walk first met it, among the geometries.
    unsigned int met = 0;
};

// One geometry object met by the walk: an item of the bundle.
struct AbcBundleItemData {
    CoreString full_name;
    CoreString kinematic_path;
    RUzuzMatrix4x4<double> matrix;
    bool visible = true;
    std::unique_ptr<const Alembic::Abc::IObject> object;
    // What the bundle keeps of object, read by the walk's task.
    bool transform = false;
    const void* parent_key = nullptr;
    CoreString key;
    // The met number of its geometry (ABC_BUNDLE_NO_GEOMETRY: look the key up).
    unsigned int geometry = ABC_BUNDLE_NO_GEOMETRY;
    // Set while the walk's kinematic path is still to be built: the path it
    // goes below and its unique name (both outlive the walk's pass).
    const CoreString* path_prefix = nullptr;
    const char* path_name = nullptr;
    unsigned int path_name_length = 0;
};

// GeometryAlembicBundle::set_item for the load: the texts and the object
// are taken from the item, with what the walk's task read of the object.
struct AbcBundleItemPlacement {
    static void place(GeometryAlembicBundle& bundle, const unsigned int& index, const unsigned int& geometry_index,
                      AbcBundleItemData& item);
};

struct AbcBundleLoadData {
    AbcFileList file_list;
    CoreHashTable<CoreString, AbcBundleGeometryStruct> geometries;
    CoreVector<std::unique_ptr<AbcBundleItemData>> items;
};

class SysThreadTask;

// Phase 2: sizes the bundle, loads the missing geometries in tasks, places
// the items and frees their records. meanwhile, when given, runs beside the
// geometries' tasks (the caller's own work that nothing here reads).
void abc_load_bundle_geometries(ResourceBundleManager& manager, OfObject& object, GeometryAlembicBundle& bundle,
                                AbcBundleLoadData& data, const double& deformation_time,
                                const double& topology_time, const int& animation_mode, const int& deformation_mode,
                                const int& representation_mode, const int& visibility_mode,
                                unsigned int& max_topology_variance, AppProgressBar* bar,
                                SysThreadTask* meanwhile = nullptr);

// The test seam's report of one queued task.
void abc_bundle_report_task(const int& kind, const unsigned int& first, const unsigned int& count);

// Holds an archive handle's lock for a scope (nothing without a lock); an
// exception leaving the scope gives it back.
class AbcBundleHandleLock {
public:
    explicit AbcBundleHandleLock(const AbcInputArchiveHandle& handle) : m_handle(handle) { m_handle.lock(); }
    ~AbcBundleHandleLock() { m_handle.unlock(); }
    AbcBundleHandleLock(const AbcBundleHandleLock&) = delete;
    AbcBundleHandleLock& operator=(const AbcBundleHandleLock&) = delete;

private:
    const AbcInputArchiveHandle& m_handle;
};

// An archive handle from the cache, given back when the scope ends.
struct AbcBundleArchiveRelease {
    void operator()(AbcInputArchiveHandle* handle) const;
};
typedef std::unique_ptr<AbcInputArchiveHandle, AbcBundleArchiveRelease> AbcBundleArchive;
