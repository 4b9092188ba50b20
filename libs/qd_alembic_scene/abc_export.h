#pragma once
// AbcSceneOutput: writes scene objects into a new Alembic archive. An export
// works on a tree of ExportNode records, one per exported object below a
// root: the tree is built from the objects, the nodes' output objects are
// created (or copied from their source files), one sample per node is
// written at every frame, and the tree is freed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qd_abc/alembic.h"
#include "qd_alembic_scene/abc_export_options.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_resources/resource_property.h"

class AbcOutputArchiveHandle;
class CoreNameServer;
class RUzuzTransform;
class GeometryProperty;
class ModuleSceneObjectTree;
class OfClass;
class OfObject;

// Deletes an output object as the schema object it was made as.
struct AbcExportObjectDeleter {
    void (*destroy)(Alembic::Abc::OObject*) = nullptr;
    void operator()(Alembic::Abc::OObject* object) const
    {
        if (destroy) destroy(object);
    }
};

class AbcSceneOutput {
public:
    // Owns an output object of any schema (a transform, a mesh, a plain
    // object...): deleting it completes what it wrote.
    using ObjectDeleter = AbcExportObjectDeleter;
    using ObjectPtr = std::unique_ptr<Alembic::Abc::OObject, ObjectDeleter>;
    template <class T, class... Args>
    static ObjectPtr make_object(Args&&... args)
    {
        std::unique_ptr<T> object = std::make_unique<T>(std::forward<Args>(args)...);
        return ObjectPtr(object.release(), ObjectDeleter{[](Alembic::Abc::OObject* o) {
                             std::unique_ptr<T> owned(static_cast<T*>(o));
                         }});
    }

    struct ExportNode;

    // One exported geometry property of a node.
    struct ExportedProperty {
        enum Kind : int32_t { KIND_SCALAR = 0, KIND_ARRAY = 1, KIND_INDEXED = 2, KIND_NONE = 3 };
        static constexpr uint32_t s_empty_index = 0xFFFFFFFFu;

        ExportedProperty() = default;
        // Reads the property's type and counts, chooses the kind and fixes
        // the name to Alembic's standard form.
        ExportedProperty(const GeometryProperty* property, const AbcExportOptions* options);

        // Checks the value type and extent and sets data_type.
        bool set_data_type();
        // The value type and extent have a typed geometry parameter.
        bool is_geom_param_type() const;
        // Creates the Alembic property under parent, sampled by the
        // sampling of that index; true when parent then holds abc_name.
        bool create(Alembic::Abc::OCompoundProperty& parent, const uint32_t& time_sampling_index = 0);
        // One sample from the property of that name in the node's current
        // collection (an empty sample, with a Warning, when it is gone or its
        // data does not hold together).
        void write_samples(const ExportNode& node);

        void create_geom_param(Alembic::Abc::OCompoundProperty& parent, const uint32_t& time_sampling_index);
        template <class TRAITS>
        void create_typed_geom_param(Alembic::Abc::OCompoundProperty& parent, const uint32_t& time_sampling_index);
        void write_string_array(const ResourceProperty& values);
        void write_wstring_array(const ResourceProperty& values);
        // Element is the stored element of one component (a string type for
        // text).
        template <class Element>
        void write_indexed_samples(const ResourceProperty& values, const CoreBasicArray<unsigned int>& indices);

        const GeometryProperty* property = nullptr;  // not owned; the one of the last frame written
        const AbcExportOptions* options = nullptr;   // not owned
        std::string abc_name;                        // in Alembic's standard form, unique in its node
        ResourceProperty::Type value_type = static_cast<ResourceProperty::Type>(13);
        uint32_t value_count = 0;
        uint32_t value_extent = 0;
        uint32_t index_count = 0;  // 0: not indexed
        uint8_t samples_written = 0;  // for the frame being written
        Alembic::Util::DataType data_type;  // unknown POD, extent 0
        int32_t kind = KIND_NONE;
        Alembic::Abc::OScalarProperty scalar_property;
        Alembic::Abc::OArrayProperty values_property;
        Alembic::Abc::OArrayProperty indices_property;
        uint8_t baked = 0;
        CoreString name;  // the property's own name, looked up at every frame

    private:
        // An empty sample of the record's form: the frame's data is missing.
        void write_empty_samples();
        // The frame's data holds what the writers read; the reason otherwise.
        bool check_data(const GeometryProperty& current, const ResourceProperty& values,
                        const CoreBasicArray<unsigned int>& indices, std::string& reason) const;
    };

    // One exported object. The root is a value of the driver; every other
    // node belongs to the tree and is deleted by free_objects_handles only:
    // destroying a node leaves the nodes its children refer to.
    struct ExportNode {
        enum Type : int32_t {
            TYPE_XFORM = 0,
            TYPE_POLYMESH = 1,
            TYPE_SUBD = 2,
            TYPE_CURVES = 3,
            TYPE_POINTS = 4,
            TYPE_CAMERA = 5,
            TYPE_NONE = 6
        };
        enum Origin : int32_t { ORIGIN_EXPORTED = 0, ORIGIN_COMBINER = 1, ORIGIN_SCATTERER = 2 };

        ExportNode() = default;
        ~ExportNode() = default;
        ExportNode(const ExportNode&) = delete;
        ExportNode& operator=(const ExportNode&) = delete;

        CoreString name;
        int32_t type = TYPE_NONE;
        CoreVector<ExportNode*> children;  // not owned here
        OfObject* object = nullptr;
        ObjectPtr abc_object;
        ObjectPtr abc_xform;
        bool from_source = false;
        bool source_xform = false;
        bool is_orphan = false;
        bool export_as_xform = false;
        bool export_as_bbox = false;
        int32_t origin = ORIGIN_EXPORTED;
        bool is_particle_container = false;
        CoreHashTable<CoreString, ExportedProperty> properties;
        ModuleSceneObjectTree* scatterer = nullptr;
        uint32_t instance_index = 0xFFFFFFFFu;
        bool is_instance_xform = false;
        // The archive's frame sampling the node's objects were made with.
        uint32_t time_sampling_index = 0;
        // Per shading group, the face set's name as created (fixed to
        // Alembic's form, unique on the mesh).
        std::vector<std::string> face_set_names;
    };

    // Writes the objects into a new archive (or one per frame): the number
    // of nodes that got an Alembic object (of the last frame's archive in
    // the per-file mode); 0 when refused, when no archive could be made or
    // when the export failed (the target then stays as it was).
    static unsigned int export_objects(const AbcExportOptions& options, const CoreBasicArray<OfObject*>& objects);

private:
    friend struct AbcSceneOutputTestAccess;

    // ---- Driver (abc_export_driver.cpp) ---------------------------------------
    static unsigned int export_objects_single_frame(const AbcExportOptions& options,
                                                    const CoreBasicArray<OfObject*>& objects);
    static unsigned int export_objects_multi_frame(const AbcExportOptions& options,
                                                   const CoreBasicArray<OfObject*>& objects);
    static unsigned int write_hierarchy(AbcOutputArchiveHandle& archive, ExportNode& root,
                                        const unsigned int& time_sampling_index, const AbcExportOptions& options);
    static void write_objects_sample_data(ExportNode& root, const double& time, const AbcExportOptions& options);
    static bool recursive_write_sample_data(const ExportNode& node, const double& time,
                                            const AbcExportOptions& options, unsigned int& counter);
    // Delete the nodes' Alembic objects (the nodes stay), or the objects
    // and the nodes below node.
    static void free_alembic_references(ExportNode& node, const AbcExportOptions& options, unsigned int& counter);
    static void free_objects_handles(ExportNode& node, const AbcExportOptions& options, unsigned int& counter);

    // ---- Sample writers (abc_export_xform.cpp, abc_export_mesh.cpp,
    // abc_export_shapes.cpp) -------------------------------------------------------
    static bool write_xform_sample_data(const ExportNode& node, Alembic::Abc::OObject* xform, const double& time,
                                        const AbcExportOptions& options);
    static bool write_scatterer_instance_xform_sample_data(const ExportNode& node, const double& time);
    // One matrix operation of m (the transpose: Alembic's matrices act on
    // row vectors), and the operations of a transform with its pivots.
    static void add_matrix_op(Alembic::AbcGeom::XformSample& sample, const RUzuzMatrix4x4<double>& m);
    static void add_transform_ops(Alembic::AbcGeom::XformSample& sample, const RUzuzTransform& transform);
    static bool write_mesh_sample_data(const ExportNode& node, const double& time,
                                       const AbcExportOptions::SubDivMode& mode);
    static bool write_bbox_mesh_sample_data(const ExportNode& node, const double& time);
    static bool write_curve_sample_data(Alembic::Abc::OObject* curves, const OfObject* object, const double& time);
    static bool write_points_sample_data(const ExportNode& node);
    static bool write_camera_sample_data(Alembic::Abc::OObject* camera, const OfObject* object, const double& time);

    // ---- Object creation (abc_export_objects.cpp) ----------------------------
    // Creates the node's objects under parent and recurses; the number of
    // nodes of the subtree that got an object.
    static unsigned int recursive_write_object(Alembic::Abc::OObject& parent, ExportNode& node,
                                               const unsigned int& time_sampling_index,
                                               const AbcExportOptions& options, unsigned int& counter,
                                               CoreNameServer& names);

    // ---- Geometry properties (abc_export_properties.cpp) ---------------------
    static void create_properties(ExportNode& node, const AbcExportOptions& options);
    // Clears the records' written flags before a frame's pass.
    static void reset_properties_samples(ExportNode& node);
    static void write_properties_samples(const ExportNode& node);

    // ---- Tree construction (abc_export_tree.cpp) -----------------------------
    // Fills a fresh root from the objects; the number of nodes below it.
    static unsigned int build_export_hierarchy(const CoreBasicArray<OfObject*>& objects,
                                               const AbcExportOptions& options, ExportNode& root);
    // The subtree as debug text, one line per node; logged at Debug.
    static CoreString print_export_node_tree(const ExportNode& node, CoreString prefix);
    // Deletes every node below the root, deepest first.
    static void delete_tree(ExportNode& root);

    // ---- Copy from source files (abc_export_copy.cpp) ------------------------
    static bool copy_data_from_source(ExportNode& node, Alembic::Abc::OObject& parent,
                                      const AbcExportOptions& options, CoreNameServer& names);
    static bool copy_source_object(ExportNode& node, Alembic::Abc::OObject& parent, const AbcExportOptions& options,
                                   CoreNameServer& names);
    // Every property of source into target, recursively; false when a
    // compound nests too deep (the Error names it).
    static bool copy_properties(const Alembic::Abc::ICompoundProperty& source, Alembic::Abc::OCompoundProperty& target,
                                const AbcExportOptions& options);
};
