#pragma once
// AbcSceneOutput: writes scene objects into a new Alembic archive. An export
// works on a tree of ExportNode records, one per exported object below a
// root: the tree is built from the objects, the nodes' output objects are
// created (or copied from their source files), one sample per node is
// written at every frame, and the tree is freed.

#include <cstdint>
#include <memory>

#include "qd_abc/alembic.h"
#include "qd_alembic_scene/abc_export_options.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_resources/resource_property.h"

class CoreNameServer;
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

    // One exported geometry property of a node.
    struct ExportedProperty {
        enum Kind : int32_t { KIND_SCALAR = 0, KIND_ARRAY = 1, KIND_INDEXED = 2, KIND_NONE = 3 };

        ExportedProperty() = default;
        ExportedProperty(const GeometryProperty* property, const AbcExportOptions* options, const std::string& name)
            : property(property), options(options), abc_name(name)
        {
        }

        const GeometryProperty* property = nullptr;  // not owned
        const AbcExportOptions* options = nullptr;   // not owned
        std::string abc_name;                        // in Alembic's standard form
        ResourceProperty::Type value_type = static_cast<ResourceProperty::Type>(13);
        uint32_t value_count = 0;
        uint32_t value_extent = 0;
        uint32_t index_count = 0;  // 0: not indexed
        uint8_t samples_written = 0;
        Alembic::Util::DataType data_type;  // unknown POD, extent 0
        int32_t kind = KIND_NONE;
        Alembic::Abc::OScalarProperty scalar_property;
        Alembic::Abc::OArrayProperty values_property;
        Alembic::Abc::OArrayProperty indices_property;
        uint8_t baked = 0;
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
    };

private:
    friend struct AbcSceneOutputTestAccess;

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
