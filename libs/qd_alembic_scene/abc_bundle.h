#pragma once
// GeometryAlembicBundle: the render-time geometry of a scene object that
// stands for a whole Alembic scene. Items (placed instances) point at a
// smaller set of shared geometries; each item keeps the Alembic object it was
// read from, so that matrices and visibilities can be read again at another
// time. AbcSceneBundleIO fills bundles (abc_bundle_walk.cpp,
// abc_bundle_load.cpp), refreshes their matrices and visibilities
// (abc_bundle_matrices.cpp) and gives them their mesh properties
// (abc_bundle_properties.cpp).

#include <memory>
#include <vector>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_base/core_shared_pointer.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

class AppProgressBar;
class GeometryPropertyBundle;
class OfObject;
class ResourceBundleManager;

// Whether an aspect of a bundle varies with time, and over which range:
// x the earliest first-sample time met, y the latest last-sample time.
struct AbcBundleAnimation {
    bool animated = false;
    RUzuzVec2<double> range{2147483647.0, -2147483648.0};
};

class GeometryAlembicBundle : public GeometrySceneInfo {
public:
    // Writes one matrix per item of the bundle for the time.
    class MatrixLoader {
    public:
        MatrixLoader() = default;
        MatrixLoader(const MatrixLoader&) = default;
        MatrixLoader& operator=(const MatrixLoader&) = default;
        virtual ~MatrixLoader() = default;
        virtual void load_matrices(const GeometryAlembicBundle& bundle, const double& time,
                                   RUzuzMatrix4x4<double>* matrices) = 0;
    };
    typedef CoreSharedPointer<MatrixLoader, CoreSharedCounter> MatrixLoaderPointer;

    // Opens an archive handle on the files when there are any.
    GeometryAlembicBundle(ResourceBundleManager* manager, const AbcFileList& files);
    GeometryAlembicBundle(const GeometryAlembicBundle& other);
    GeometryAlembicBundle& operator=(const GeometryAlembicBundle& other);
    ~GeometryAlembicBundle() override;

    unsigned long long get_memory_size() const override;
    // Sizes the scene arrays, then gives an empty handle slot to every item.
    void init(const unsigned int& geometry_count, const unsigned int& item_count, const int& animation_mode,
              const int& visibility_mode) override;
    // The loader's matrices when one is set, else the stored ones.
    void get_matrices_at(const double& time, Matrix* matrices) const override;

    // Deletes the item handles; the scene arrays stay.
    void clear();
    // The scene part and the loader shared, handles duplicated, animations
    // copied; the files and the archive handle stay.
    void copy_from(const GeometryAlembicBundle& other);

    // The bundle owns object from here when index is below the item count;
    // otherwise nothing changes and object stays the caller's.
    void set_item(const unsigned int& index, const unsigned int& geometry_index, const Matrix& matrix,
                  const CoreString& name, const CoreString& kinematic_path, const Alembic::Abc::IObject* object,
                  const bool& visible);
    // The same, taking the texts over.
    void set_item(const unsigned int& index, const unsigned int& geometry_index, const Matrix& matrix,
                  CoreString&& name, CoreString&& kinematic_path, const Alembic::Abc::IObject* object,
                  const bool& visible);
    // No range checks: callers stay below get_items_count().
    const CoreString& get_item_name(const unsigned int& index) const
    {
        return GeometrySceneInfo::get_item_name(index);
    }
    const Alembic::Abc::IObject* get_item_pointer(const unsigned int& index) const
    {
        return m_items[index].object.get();
    }
    // Whether the item's object is itself a transform (read once, when the
    // bundle takes the object).
    bool is_item_transform(const unsigned int& index) const { return m_items[index].transform; }
    // What identifies the item's parent object (null at the top), read once
    // when the bundle takes the object: siblings' items share it, so a
    // matrix refresh opens no parent object per item. The item's object
    // keeps it alive.
    const void* get_item_parent_key(const unsigned int& index) const { return m_items[index].parent_key; }
    // Null without files.
    AbcInputArchiveHandle* get_file_handle() const { return m_file_handle.get(); }
    const AbcFileList& get_file_list() const { return m_file_list; }

    const AbcBundleAnimation& get_kinematic_animation() const { return m_kinematic_animation; }
    const AbcBundleAnimation& get_deformation_animation() const { return m_deformation_animation; }
    const AbcBundleAnimation& get_visibility_animation() const { return m_visibility_animation; }
    void set_kinematic_animation(const AbcBundleAnimation& animation) { m_kinematic_animation = animation; }
    void set_deformation_animation(const AbcBundleAnimation& animation) { m_deformation_animation = animation; }
    void set_visibility_animation(const AbcBundleAnimation& animation) { m_visibility_animation = animation; }
    // Transforms or deformations; visibility does not count.
    bool is_animated() const { return m_kinematic_animation.animated || m_deformation_animation.animated; }

    void set_matrix_loader(MatrixLoaderPointer loader) { m_matrix_loader = loader; }
    const MatrixLoaderPointer& get_matrix_loader() const { return m_matrix_loader; }

private:
    void open_file_handle();
    void release_file_handle();
    void duplicate_items(const GeometryAlembicBundle& other);
    // The item's object, owned from here, and what is read of it.
    void keep_object(const unsigned int& index, const Alembic::Abc::IObject* object);
    // The load places items with what its tasks read of their objects.
    friend struct AbcBundleItemPlacement;

    AbcFileList m_file_list;
    std::unique_ptr<AbcInputArchiveHandle> m_file_handle;  // given back to the archive cache before it goes
    MatrixLoaderPointer m_matrix_loader;
    struct Item {
        std::unique_ptr<const Alembic::Abc::IObject> object;
        const void* parent_key = nullptr;
        bool transform = false;
    };
    std::vector<Item> m_items;
    AbcBundleAnimation m_kinematic_animation;
    AbcBundleAnimation m_deformation_animation;
    AbcBundleAnimation m_visibility_animation;
};

class AbcSceneBundleIO {
public:
    enum DeformationMode : int {
        DEFORMATION_MODE_NONE = 0,           // geometry at its load time only
        DEFORMATION_MODE_VELOCITIES = 1,     // positions at the load time and velocities
        DEFORMATION_MODE_VELOCITIES_DERIVED = 2,  // velocities from the positions alone
        DEFORMATION_MODE_SAMPLES = 3,        // position samples over a frame on each side, read on demand
    };
    // Which geometries a load reads and which it only looks up in the
    // shared resources (see abc_bundle_load.cpp).
    enum RepresentationMode : int {
        REPRESENTATION_MODE_STATIC = 0,
        REPRESENTATION_MODE_HETEROGENEOUS = 1,
        REPRESENTATION_MODE_HOMOGENEOUS = 2,
    };

    // Walks the bundle's archive and fills the bundle; nothing for a null
    // bundle or one without an open archive. The archive's exceptions reach
    // the caller, with every lock given back.
    static void load_geometry_pack(ResourceBundleManager& manager, OfObject& object, GeometryAlembicBundle* bundle,
                                   double kinematic_time, double deformation_time, double topology_time,
                                   DeformationMode deformation_mode, RepresentationMode representation_mode,
                                   const int& visibility_mode, unsigned int& max_topology_variance,
                                   AppProgressBar* bar);

    // Every item's world matrix at time, written at the item's position
    // (items without an object are not written). Without a bar the work is
    // sized by the current thread manager and nothing is reported.
    static void get_geometry_pack_matrices(const GeometryAlembicBundle* bundle, double time,
                                           RUzuzMatrix4x4<double>* matrices, AppProgressBar* bar);
    // The same stored in bundle, then its boxes and visibilities refreshed.
    static void update_geometry_pack_matrices(const GeometryAlembicBundle* source, GeometryAlembicBundle* bundle,
                                              double time, AppProgressBar* bar);
    // Each item's visibility at time when time lies within source's
    // visibility range (ends included).
    static void update_geometry_pack_visibilities(const GeometryAlembicBundle* source, GeometryAlembicBundle* bundle,
                                                  double time);

    // One collection of deferred mesh properties per item.
    static void load_geometry_pack_properties(ResourceBundleManager& manager, OfObject& object,
                                              GeometryPropertyBundle* properties,
                                              const GeometryAlembicBundle* bundle, const AbcFileList& files,
                                              const double& time, const double& start, const double& end,
                                              const double& range_start, const double& range_end,
                                              AppProgressBar* bar);

    // Test seam: told of every task a load or a matrix refresh queues, on
    // the thread that queues it (kind 0: a geometry, 1: a range of items).
    struct TaskRecord {
        int kind;
        unsigned int first;
        unsigned int count;
    };
    typedef void (*TaskHook)(const TaskRecord& record, void* data);
    static void set_task_hook(TaskHook hook, void* data);
};
