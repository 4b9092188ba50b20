// The output objects of the export tree: the schema of each module kind and
// node flag, the "Xfo" transforms, face sets and their names, the copy from
// source files and failed copies.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_io/abc_output_archive_handle.h"
#include "qd_alembic_scene/tests/abc_export_test_support.h"
#include "qd_alembic_scene/tests/abc_scene_archives.h"
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_base/core_name_server.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"

namespace {

using namespace abc_scene_test;
using Access = AbcSceneOutputTestAccess;
using ExportNode = AbcSceneOutput::ExportNode;

// The objects below one, "name [schema]" indented by depth.
void dump(const Abc::IObject& object, const std::string& indent, std::string& out)
{
    for (size_t i = 0; i < object.getNumChildren(); ++i) {
        const Abc::ObjectHeader& header = *object.getChildHeader(i);
        out += indent + header.getName();
        const std::string schema = header.getMetaData().get("schema");
        // An object without a schema gets its bare name, as the one written for a Material does.
        if (!schema.empty()) out += " [" + schema + "]";
        out += "\n";
        dump(Abc::IObject(object, header.getName()), indent + "  ", out);
    }
}

class AbcExportObjects : public ::testing::Test {
protected:
    // The order matters: "GeometryPolymesh" has to be registered before "SubdMesh" can derive from
    // it and take over its callbacks.
    AbcExportObjects()
    {
        register_module_test_classes(app.get_factory().get_classes());
        add_classes(app.get_factory());
        OfClassFactory& classes = app.get_factory().get_classes();
        // A polygon mesh class with the one extra attribute that a subdivision mesh is recognized
        // by. The callbacks are set by hand in the next statement so that its objects behave like
        // those of the base class.
        OfClass* subd = classes.add_from_cid("class \"SubdMesh\" \"GeometryPolymesh\" { long \"__subdivision_mode__\" }");
        subd->set_callbacks(classes.get("GeometryPolymesh")->get_callbacks());
        AbcInputArchiveManager::create(&app);
        output = folder.get_file("out.abc");
    }
    // Objects go first, while the archive manager they may use still exists. The application and
    // the folder are members and are destroyed after this body.
    ~AbcExportObjects() override
    {
        app.get_factory().remove_all_objects();
        AbcInputArchiveManager::destroy();
    }

    // EXPECT and not ASSERT, because gtest allows ASSERT only in functions returning void. The
    // caller therefore gets the null pointer after a failure.
    OfObject* object(const std::string& name, const char* cls)
    {
        OfObject* made = app.get_factory().add_object(name.c_str(), cls);
        EXPECT_NE(made, nullptr) << name;
        return made;
    }
    // A node below the root, named after its object.
    ExportNode& node(ExportTree& tree, OfObject* of, ExportNode* parent = nullptr)
    {
        // The new node is held by a unique_ptr until the parent has it in its children; from then
        // on delete_tree has to free it. A node without an object gets no name, so the caller sets
        // one.
        auto made = std::make_unique<ExportNode>();
        made->object = of;
        if (of) made->name = of->get_name();
        (parent ? *parent : tree.root).children.add(made.get());
        return *made.release();
    }

    // Writes the root's children into a fresh archive as the driver does;
    // the written count, and the archive's objects as text.
    unsigned int write(ExportTree& tree, const AbcExportOptions& options, std::string& text)
    {
        unsigned int written = 0;
        {
            // The archive is written into the same output path on each call, replacing the file of
            // the call before.
            AbcOutputArchiveHandle handle(CoreString(output.c_str()), 1.0 / 24.0, 1.0 / 24.0, app);
            EXPECT_TRUE(handle.is_valid());
            Abc::OObject top = handle.get_archive().getTop();
            CoreNameServer names;
            unsigned int counter = 0;
            for (unsigned int i = 0; i < tree.root.children.get_count(); ++i) {
                ExportNode& child = *tree.root.children[i];
                // The names at the top go through the same name server that write_object receives,
                // so a generated "Xfo" name cannot clash with a sibling that already has it.
                names.make_unique(child.name);
                written += Access::write_object(top, child, handle.get_time_sampling_index(), options, counter, names);
            }
            // Alembic completes a file when the last reference into the archive is released. So
            // the top object and the nodes are let go inside this block, and the file is read back
            // after the handle is gone too. References to nodes are dangling from here on.
            top.reset();
            Access::delete_tree(tree.root);
        }
        text.clear();
        dump(read_archive(output).getTop(), "", text);
        return written;
    }

    OfTestApp app;
    CoreTempFolder folder;
    std::string output;
};

} // namespace

// Each row writes one node with one child and checks the schema, the type stored on the node, the
// two counts and the place of the child.
TEST_F(AbcExportObjects, SchemaByModuleKindAndNodeFlags)
{
    const struct {
        const char* cls;  // null: a node without object
        bool bbox;
        bool as_xform;
        bool instance;
        const char* text;
        // The value write_object leaves on the node. 6 goes with the plain object of a Material
        // and also with the node that writes nothing.
        int type;
        // The count for the node alone; the child is added in the check below.
        unsigned int written;
    } rows[] = {
        {"SubdMesh", false, false, false, "oXfo [AbcGeom_Xform_v3]\n  o [AbcGeom_SubD_v1]\n", 2, 1},
        {"GeometryPolymesh", false, false, false, "oXfo [AbcGeom_Xform_v3]\n  o [AbcGeom_PolyMesh_v1]\n", 1, 1},
        {"GeometryPolymesh", true, false, false, "oXfo [AbcGeom_Xform_v3]\n  o [AbcGeom_PolyMesh_v1]\n", 1, 1},
        {"GeometryPolymesh", false, true, false, "o [AbcGeom_Xform_v3]\n", 0, 1},
        {"GeometryParticleContainer", false, false, false, "oXfo [AbcGeom_Xform_v3]\n  o [AbcGeom_Points_v1]\n", 4, 1},
        {"FurGeometry", false, false, false, "oXfo [AbcGeom_Xform_v3]\n  o [AbcGeom_Curve_v2]\n", 3, 1},
        {"Camera", false, false, false, "oXfo [AbcGeom_Xform_v3]\n  o [AbcGeom_Camera_v1]\n", 5, 1},
        {"SceneItem", false, false, false, "o [AbcGeom_Xform_v3]\n", 0, 1},
        {"SceneItem", true, false, false, "oXfo [AbcGeom_Xform_v3]\n  o [AbcGeom_PolyMesh_v1]\n", 1, 1},
        {"Material", false, false, false, "o\n", 6, 1},
        {nullptr, false, false, true, "o [AbcGeom_Xform_v3]\n", 0, 1},
        {nullptr, false, false, false, "", 6, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.cls ? row.cls : "(none)") + (row.bbox ? " bbox" : "") +
                     (row.instance ? " instance" : ""));
        ExportTree tree;
        OfObject* of = row.cls ? object("o", row.cls) : nullptr;
        // The value 1 turns the mesh into a subdivision mesh, giving the SubD schema of the first
        // row. Classes without the attribute are left as they are.
        if (of && of->attribute_exists("__subdivision_mode__")) of->get_attribute("__subdivision_mode__")->set_long(1);
        ExportNode& n = node(tree, of);
        if (!of) n.name = "o";
        n.export_as_bbox = row.bbox;
        n.export_as_xform = row.as_xform;
        n.is_instance_xform = row.instance;
        // A child, visited only when the node got an object.
        ExportNode& child = node(tree, nullptr, &n);
        child.name = "child";
        child.is_instance_xform = true;
        AbcExportOptions options(&app);
        unsigned int written = 0;
        {
            AbcOutputArchiveHandle handle(CoreString(output.c_str()), 1.0 / 24.0, 1.0 / 24.0, app);
            Abc::OObject top = handle.get_archive().getTop();
            CoreNameServer names;
            unsigned int counter = 0;
            // Called directly and not through write(), which deletes the tree before the type and
            // flags on the node could be checked.
            written = Access::write_object(top, n, handle.get_time_sampling_index(), options, counter, names);
            // The counter goes up for a node that is visited, even when nothing is written for it:
            // 1 for the node alone, 2 when its child is reached as well.
            EXPECT_EQ(counter, row.written ? 2u : 1u);
            EXPECT_EQ(n.type, row.type);
            // A row without a class compares an empty string, so the flag must be false there.
            EXPECT_EQ(n.is_particle_container, std::string(row.cls ? row.cls : "") == "GeometryParticleContainer");
            top.reset();
            Access::delete_tree(tree.root);
        }
        std::string text;
        dump(read_archive(output).getTop(), "", text);
        // The child instance transform sits below the node's own object.
        std::string expected = row.text;
        if (row.written) {
            // With an "oXfo" transform the node's object is one level down and the child two, so
            // it is indented by four blanks. Where the node's object is at the top, as "o", the
            // child is indented by two.
            const size_t depth = std::string(row.text).rfind("oXfo", 0) == 0 ? 2 : 1;
            expected += std::string(2 * depth, ' ') + "child [AbcGeom_Xform_v3]\n";
        }
        EXPECT_EQ(text, expected);
        EXPECT_EQ(written, row.written ? 2u : 0u);
        // Frees the name "o" for the object of the next row.
        if (of) app.get_factory().remove_object(*of);
    }
}

TEST_F(AbcExportObjects, FaceSetsAndNamesFixedForAlembic)
{
    ExportTree tree;
    OfObject* box = object("box", "GeometryPolymesh");
    auto* module = dynamic_cast<TestGeometry*>(box->get_module());
    // Two names contain a blank, which becomes an underscore. "a b" then takes "a_b", so the last
    // group, though valid by itself, has to become "a_b_1".
    const ShadingGroupsGeometry geometry({"red", "blue", "my group", "a b", "a_b"});
    module->set_geometry(&geometry);
    // A sibling already named as the mesh's transform would be.
    node(tree, object("boxXfo", "SceneItem"));
    ExportNode& mesh = node(tree, box);
    AbcExportOptions options(&app);
    CoreLogCapture log(2);
    std::string text;
    // The two scene objects are counted; the mesh's transform and its five face sets are not.
    EXPECT_EQ(write(tree, options, text), 2u);
    EXPECT_EQ(text, "boxXfo [AbcGeom_Xform_v3]\n"
                    "boxXfo1 [AbcGeom_Xform_v3]\n"
                    "  box [AbcGeom_PolyMesh_v1]\n"
                    "    red [AbcGeom_FaceSet_v1]\n"
                    "    blue [AbcGeom_FaceSet_v1]\n"
                    "    my_group [AbcGeom_FaceSet_v1]\n"
                    "    a_b [AbcGeom_FaceSet_v1]\n"
                    "    a_b_1 [AbcGeom_FaceSet_v1]\n");
    (void)mesh;
    const std::vector<CoreString> warnings = log.get_texts(2);
    const CoreString prefix = CoreString("[abc] export: '") + box->get_full_name() + "': shading group '";
    // "red" and "blue" are fine as they are and give no warning, which leaves three for the five
    // groups.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], prefix + "my group' was renamed to 'my_group' for Alembic compatibility.\n");
    EXPECT_EQ(warnings[1], prefix + "a b' was renamed to 'a_b' for Alembic compatibility.\n");
    EXPECT_EQ(warnings[2], prefix + "a_b' was renamed to 'a_b_1' for Alembic compatibility.\n");

    // The names the sample writer uses are kept on the node.
    ExportTree again;
    module->set_geometry(&geometry);
    ExportNode& kept = node(again, box);
    // The archive is opened here and not by write(), since the node has to outlive the call for
    // its face set names to be read.
    AbcOutputArchiveHandle handle(CoreString(folder.get_file("kept.abc").c_str()), 1.0, 0.0, app);
    Abc::OObject top = handle.get_archive().getTop();
    CoreNameServer names;
    unsigned int counter = 0;
    Access::write_object(top, kept, handle.get_time_sampling_index(), options, counter, names);
    EXPECT_EQ(kept.face_set_names, (std::vector<std::string>{"red", "blue", "my_group", "a_b", "a_b_1"}));
    // A mesh without its geometry has no face sets, and no subdivision
    // attribute is no warning.
    module->set_geometry(nullptr);
    log.clear();
    ExportNode& bare = node(again, box);
    // The same object is written a second time into this archive, so the node gets another name to
    // keep it apart from the first one.
    bare.name = "bare";
    names.make_unique(bare.name);
    Access::write_object(top, bare, handle.get_time_sampling_index(), options, counter, names);
    EXPECT_TRUE(bare.face_set_names.empty());
    // The missing geometry does not change the kind of object: the node is still written as a
    // polygon mesh.
    EXPECT_EQ(bare.type, 1);
    EXPECT_EQ(log.get_count(), 0u);
    top.reset();
}

TEST_F(AbcExportObjects, AlembicMadeObjectsAreCopiedWhenAskedAndNotAsBoxes)
{
    const std::string source = folder.get_file("source.abc");
    // The source file is a single triangle, "mesh", below a transform, "xf". The object made next
    // points at it by file name and path.
    write_archive(source, [](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0 / 24.0, 1.0 / 24.0);
        G::OXform xform(top, "xf", frames);
        G::OPolyMesh mesh(xform, "mesh", frames);
        const std::vector<G::V3f> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, std::vector<int32_t>{0, 1, 2}, std::vector<int32_t>{3}));
    });
    OfObject* made = object("made", "GeometryAbcMesh");
    made->get_attribute("filename")->set_string(CoreString(source.c_str()));
    made->get_attribute("object_name")->set_string("/xf/mesh");
    // Mode 0 copies the source's own transform and mesh names. Mode 2 puts the copied mesh below a
    // transform named after the scene object. Without the transfer the object becomes a plain
    // transform, and a bounding box takes precedence over the copy, so its mesh is named "made".
    const struct {
        bool transfer;
        bool bbox;
        unsigned int hierarchy_mode;
        const char* text;
        bool from_source;
    } rows[] = {
        {true, false, 0, "xf [AbcGeom_Xform_v3]\n  mesh [AbcGeom_PolyMesh_v1]\n", true},
        {true, false, 2, "madeXfo [AbcGeom_Xform_v3]\n  mesh [AbcGeom_PolyMesh_v1]\n", true},
        {false, false, 0, "made [AbcGeom_Xform_v3]\n", false},
        {true, true, 0, "madeXfo [AbcGeom_Xform_v3]\n  made [AbcGeom_PolyMesh_v1]\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.transfer) + std::to_string(row.bbox) + std::to_string(row.hierarchy_mode));
        ExportTree tree;
        // The scene object is shared by the rows, but its node is new each time, because write()
        // deletes the tree.
        ExportNode& n = node(tree, made);
        n.export_as_bbox = row.bbox;
        AbcExportOptions options(&app);
        options.transfer_source_data = row.transfer;
        options.hierarchy_mode = row.hierarchy_mode;
        options.end_frame = 1;
        std::string text;
        // A copied transform and mesh together count as the one object they came from.
        EXPECT_EQ(write(tree, options, text), 1u);
        EXPECT_EQ(text, row.text);
    }

    // A failed copy writes nothing for the node or its children.
    OfObject* lost = object("lost", "GeometryAbcMesh");
    lost->get_attribute("filename")->set_string(CoreString(folder.get_file("missing.abc").c_str()));
    lost->get_attribute("object_name")->set_string("/xf/mesh");
    ExportTree tree;
    ExportNode& n = node(tree, lost);
    // This child could be exported by itself. It is here to show that a failed parent keeps it out
    // of both the count and the file.
    ExportNode& below = node(tree, object("below", "SceneItem"), &n);
    AbcExportOptions options(&app);
    options.transfer_source_data = true;
    CoreLogCapture log(1);
    std::string text;
    EXPECT_EQ(write(tree, options, text), 0u);
    (void)below;
    EXPECT_EQ(text, "");
    // Two errors are expected: one naming the file that could not be opened, then one naming the
    // scene object that was lost through it.
    EXPECT_TRUE(log.contains(CoreString("[abc] export: failed to open file(s) '") + folder.get_file("missing.abc").c_str() +
                                 "' to copy source data.\n",
                             1));
    EXPECT_TRUE(log.contains("[abc] export: failed to transfer source data for object 'lost'.\n", 1));
}
