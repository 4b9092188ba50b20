// The output objects of the export tree: the schema each node becomes, from
// its module's kind and its flags; shapes under a transform of their own,
// face sets per shading group, Alembic-made objects copied from their
// source files.

#include <set>
#include <string>

#include "qd_alembic_scene/abc_export.h"
#include "qd_alembic_scene/abc_export_log.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_name_server.h"
#include "qd_geom/geometry_object.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
namespace U = Alembic::Util;
using ExportNode = AbcSceneOutput::ExportNode;

std::string text_of(const CoreString& text) { return std::string(text.get_data(), text.get_length()); }

// Tells whether the object's class is one whose data can be copied from its source file instead of
// being sampled.
bool is_alembic_made(const OfObject& object)
{
    const OfClass& cls = object.get_class();
    for (const char* name : {"AbcXform", "GeometryAbcMesh", "GeometryAbcPointCloud", "GeometryAbcFur", "CameraAlembic"})
        if (cls.matches_name(name)) return true;
    return false;
}

// One face set per shading group, named in Alembic's form and unique on the
// mesh; the names are kept on the node for the sample writer.
template <class Schema>
void create_face_sets(Schema& schema, const ModuleObject* module, ExportNode& node)
{
    // Without geometry the list stays empty, and write_face_sets then writes nothing for the node.
    node.face_set_names.clear();
    const auto* geometry_module = dynamic_cast<const ModuleGeometry*>(module);
    const GeometryObject* geometry = geometry_module ? geometry_module->get_geometry(true) : nullptr;
    if (!geometry) return;
    const CoreBasicArray<CoreString>& groups = geometry->get_shading_group_names();
    std::set<std::string> used;
    for (unsigned int i = 0; i < groups.get_count(); ++i) {
        const std::string group = text_of(groups[i]);
        std::string fixed = U::isStandardName(group) ? group : U::makeStandardName(group, '_');
        std::string unique = fixed;
        // Groups "a b" and "a_b" both have the form a_b: the first keeps it and the second becomes
        // a_b_1. The set holds the final names, so a later group really called "a_b_1" becomes
        // a_b_1_1.
        for (unsigned int n = 1; used.count(unique); ++n) unique = fixed + "_" + std::to_string(n);
        used.insert(unique);
        if (unique != group)
            abc_log(2, "export: '", module->get_object_name(), "': shading group '", group, "' was renamed to '", unique,
                    "' for Alembic compatibility.");
        schema.createFaceSet(unique);
        // Pushed in group order, since the sample writer pairs name g with shading group g.
        node.face_set_names.push_back(unique);
    }
}

} // namespace

// Creates the output object of a node and then those of its children, and returns how many nodes
// of the subtree got one. names holds the names used under parent, and node.name must already be
// unique there. A node that gets no object ends its branch: its children are not visited.
unsigned int AbcSceneOutput::recursive_write_object(Abc::OObject& parent, ExportNode& node,
                                                    const unsigned int& time_sampling_index,
                                                    const AbcExportOptions& options, unsigned int& counter,
                                                    CoreNameServer& names)
{
    const uint32_t sampling = time_sampling_index;
    node.time_sampling_index = sampling;
    const std::string name = text_of(node.name);
    Abc::OObject* result = nullptr;

    // The transform a shape sits under, named so that no sibling has its name.
    const auto make_xfo = [&]() -> Abc::OObject& {
        // A shape "box" goes under a transform "boxXfo". The name is made unique in the parent's
        // scope because the transform, not the shape, is the sibling of the other nodes.
        CoreString xfo_name = node.name;
        xfo_name += "Xfo";
        names.make_unique(xfo_name);
        node.abc_xform = make_object<G::OXform>(parent, text_of(xfo_name), sampling);
        return *node.abc_xform;
    };
    // Keeps the object and its type together, because later code picks its static_cast by type.
    // Children are created under result, so those of a shape hang below the shape and not below
    // its transform.
    const auto set_result = [&](ObjectPtr object, const int32_t& type) {
        node.abc_object = std::move(object);
        node.type = type;
        result = node.abc_object.get();
    };

    if (node.object) {
        const ModuleObject* module = node.object->get_module();
        // Tested before the other kinds, so an Alembic-made object is copied even when it is
        // flagged as a transform. Box nodes are excluded, as they need a box mesh instead of the
        // source data.
        if (!node.export_as_bbox && options.transfer_source_data && is_alembic_made(*node.object)) {
            node.from_source = true;
            // False for each copied node in hierarchy mode 2 and for orphans alone in mode 1; true
            // otherwise.
            node.source_xform = !(options.hierarchy_mode == 2 || (node.is_orphan && options.hierarchy_mode == 1));
            // When the copy fails, result stays null, so the node counts as not written and its
            // children are skipped.
            if (copy_data_from_source(node, parent, options, names))
                result = node.abc_object.get();
            else
                abc_log(1, "export: failed to transfer source data for object '", node.name, "'.");
        } else if (node.export_as_xform) {
            // Comes before the module tests, so a flagged mesh or camera becomes a bare transform.
            set_result(make_object<G::OXform>(parent, name, sampling), ExportNode::TYPE_XFORM);
        } else if (dynamic_cast<const ModulePolymesh*>(module)) {
            Abc::OObject& xfo = make_xfo();
            if (node.export_as_bbox)
                set_result(make_object<G::OPolyMesh>(xfo, name, sampling), ExportNode::TYPE_POLYMESH);
            else {
                // Looked up silently: a mesh without the attribute is a polygon mesh.
                const OfAttr* mode = node.object->attribute_exists("__subdivision_mode__");
                // The choice is made once, at creation, because the type of an Alembic object
                // cannot change between samples.
                if (mode && mode->get_long(0, OfAttr::VALUE_PAGE_LIVE) > 0) {
                    ObjectPtr subd = make_object<G::OSubD>(xfo, name, sampling);
                    // The face sets are created before set_result, which moves the pointer away
                    // and leaves subd empty.
                    create_face_sets(static_cast<G::OSubD&>(*subd).getSchema(), module, node);
                    set_result(std::move(subd), ExportNode::TYPE_SUBD);
                } else {
                    ObjectPtr mesh = make_object<G::OPolyMesh>(xfo, name, sampling);
                    create_face_sets(static_cast<G::OPolyMesh&>(*mesh).getSchema(), module, node);
                    set_result(std::move(mesh), ExportNode::TYPE_POLYMESH);
                }
            }
        } else if (dynamic_cast<const ModuleParticle*>(module)) {
            Abc::OObject& xfo = make_xfo();
            set_result(make_object<G::OPoints>(xfo, name, sampling), ExportNode::TYPE_POINTS);
            // Decides at the end of this method whether the node gets geometry properties.
            node.is_particle_container = node.object->get_class().matches_name("GeometryParticleContainer");
        } else if (node.object->is_kindof(CoreString("FurGeometry"))) {
            // Fur is recognised by the object's class, where the other shapes are recognised by
            // their module.
            Abc::OObject& xfo = make_xfo();
            set_result(make_object<G::OCurves>(xfo, name, sampling), ExportNode::TYPE_CURVES);
        } else if (dynamic_cast<const ModuleCamera*>(module)) {
            // This test precedes the scene item test, so a module that is both becomes a camera.
            Abc::OObject& xfo = make_xfo();
            set_result(make_object<G::OCamera>(xfo, name, sampling), ExportNode::TYPE_CAMERA);
        } else if (dynamic_cast<const ModuleSceneItem*>(module)) {
            if (node.export_as_bbox) {
                // A box is a shape and needs a transform above it; a plain scene item is a
                // transform itself.
                Abc::OObject& xfo = make_xfo();
                set_result(make_object<G::OPolyMesh>(xfo, name, sampling), ExportNode::TYPE_POLYMESH);
            } else
                set_result(make_object<G::OXform>(parent, name, sampling), ExportNode::TYPE_XFORM);
        } else
            set_result(make_object<Abc::OObject>(parent, name), ExportNode::TYPE_NONE);
    } else if (node.is_instance_xform)
        set_result(make_object<G::OXform>(parent, name, sampling), ExportNode::TYPE_XFORM);

    // Counts visited nodes, whether or not they got an object, and serves the progress bar;
    // written counts the ones that did.
    ++counter;
    unsigned int written = 0;
    if (result) {
        written = 1;
        CoreNameServer child_names;
        for (unsigned int i = 0; i < node.children.get_count(); ++i) {
            ExportNode& child = *node.children[i];
            // Each parent has its own name server, because Alembic needs unique names only among
            // siblings. The name is changed before the call, which reads it at once.
            child_names.make_unique(child.name);
            written += recursive_write_object(*result, child, time_sampling_index, options, counter, child_names);
        }
        // Needs the object and type set above, since the properties go into that object's schema.
        if (node.is_particle_container && options.export_particle_properties) create_properties(node, options);
    }
    // Runs after the children, with the shared counter: a root with two leaves reports 2, 3 and 3.
    if (options.progress_bar) options.progress_bar->step(counter);
    return written;
}
