// The import's walk and object creation over archives written here: which
// objects are made, of which class, under which parent and with whose
// transform; unique names, instances, the walk's sample counts and ranges,
// and the messages.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "abc_scene_archives.h"
#include "abc_scene_test_support.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_of/of_context.h"

namespace {

using namespace abc_scene_test;

// ---- writers -----------------------------------------------------------------------

G::OXform xform(Abc::OObject& parent, const std::string& name, double tx, uint32_t sampling = 0, int samples = 1)
{
    // Sample i moves by tx + i along x, so xform(top, "moving", 0.0, sampling, 3) holds the
    // translations 0, 1 and 2. A call without a count writes one sample at tx, the number the
    // tables below expect as the translation in "base_matrix".
    G::OXform x(parent, name, sampling);
    for (int i = 0; i < samples; ++i) {
        G::XformSample sample;
        G::XformOp op(G::kTranslateOperation, G::kTranslateHint);
        op.setChannelValue(0, tx + i);
        sample.addOp(op);
        x.getSchema().set(sample);
    }
    // Handed back so that the caller can hang shapes, further transforms or instances below it.
    return x;
}

// Writes one triangle per sample. The z of its third point is i, so the positions differ from
// sample to sample while indices and counts stay the same; the sample-count test expects
// deformation type 1 for that.
G::OPolyMesh mesh(Abc::OObject& parent, const std::string& name, uint32_t sampling = 0, int samples = 1)
{
    G::OPolyMesh m(parent, name, sampling);
    for (int i = 0; i < samples; ++i) {
        const std::vector<G::V3f> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, static_cast<float>(i)}};
        const std::vector<int32_t> indices = {0, 1, 2}, counts = {3};
        m.getSchema().set(G::OPolyMeshSchema::Sample(positions, indices, counts));
    }
    return m;
}

// One open cubic curve of four points. The single entry in counts has to equal the number of
// positions.
void curves(Abc::OObject& parent, const std::string& name)
{
    G::OCurves c(parent, name);
    const std::vector<G::V3f> positions = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}};
    const std::vector<int32_t> counts = {4};
    c.getSchema().set(G::OCurvesSchema::Sample(positions, counts, G::kCubic, G::kNonPeriodic));
}

// Writes one sample per entry of ids, with the same two positions each time, so samples can differ
// in their ids alone. Each entry needs two ids, one per position.
void points(Abc::OObject& parent, const std::string& name, uint32_t sampling = 0,
            const std::vector<std::vector<uint64_t>>& ids = {{1, 2}})
{
    G::OPoints p(parent, name, sampling);
    for (const std::vector<uint64_t>& sample_ids : ids)
        p.getSchema().set(G::OPointsSchema::Sample{{{0, 0, 0}, {1, 0, 0}}, sample_ids, {}});
}

// The samples are equal default ones: the walk tests look at how many a camera has and when they
// lie, not at lens values.
G::OCamera camera(Abc::OObject& parent, const std::string& name, uint32_t sampling = 0, int samples = 1)
{
    G::OCamera c(parent, name, sampling);
    for (int i = 0; i < samples; ++i) c.getSchema().set(G::CameraSample());
    return c;
}

// ---- what was made ---------------------------------------------------------------------

struct Made {
    // The class name the created object reports, such as "GeometryAbcMesh".
    std::string cls;
    std::string parent;  // "" for none
    double tx;           // translation of "base_matrix" (column vectors: element 3)
    bool operator==(const Made& o) const { return cls == o.cls && parent == o.parent && tx == o.tx; }
};
using MadeMap = std::map<std::string, Made>;

// Turns the map into one line in name order, so a failed comparison prints both sides in full. An
// entry {"m", {"GeometryAbcMesh", "", 2.0}} becomes "m:GeometryAbcMesh<>2.000000 ". Translations
// are thus compared to six decimals.
std::string describe(const MadeMap& made)
{
    std::string out;
    for (const auto& entry : made)
        out += entry.first + ":" + entry.second.cls + "<" + entry.second.parent + ">" + std::to_string(entry.second.tx) +
               " ";
    return out;
}

// Fixture with two depths: walk() stops at the list of items, import() goes on to objects,
// attributes and parents. A test about what the walk reads uses the first, a test about the
// resulting scene the second.
class AbcImportWalkTest : public AbcSceneTest {
protected:
    // Writes the archive and walks it in matrix mode at time 0.
    AbcItemList walk(const std::function<void(Abc::OObject&)>& build, double time = 0.0)
    {
        // Each call writes to the same name, so in a table test the archive of one case replaces
        // that of the case before.
        const std::string path = folder.get_file("walk.abc");
        write_archive(path, build);
        Abc::IArchive archive = read_archive(path);
        // The handle names the same file that was opened directly; the items take their file list
        // from it, which the sample-count test checks.
        handle.set_filenames(AbcFileList(CoreString(path.c_str())));
        AbcItemList items;
        unsigned int counter = 0;
        // Starts at the archive's top with no parent item. The top yields no item of its own: the
        // first one is its first child.
        abc_collect_items(handle, archive.getTop(), nullptr, items, time, AbcItem::PIVOT_MODE_MATRIX, nullptr, counter);
        return items;
    }
    // Walks, creates, writes the attributes and parents as the import does.
    MadeMap import(const std::function<void(Abc::OObject&)>& build)
    {
        AbcItemList items = walk(build);
        // Has to come before the loop, which needs the objects that loading puts into m_object.
        AbcLoad(factory().get_root(), items, nullptr);
        // Every object that could be made exists by now, so attributes and parent links can be
        // written in one pass, whatever the order of the items.
        for (const auto& item : items) {
            // Passes over transforms merged into their shapes (m_to_create is false) and items for
            // which loading made no object, such as instances while detection is off.
            if (!item->m_to_create || !item->m_object) continue;
            EXPECT_EQ(item->m_object->get_state(), 3) << item->m_full_name.get_data();
            item->set_object_attributes(AbcItem::PIVOT_MODE_MATRIX);
            if (item->m_parent)
                if (OfAttr* parent = item->m_object->attribute_exists("parent"))
                    parent->set_object(item->m_parent->m_object, 0, nullptr, 0);
        }
        // The result is read back from the scene rather than from the items, so an object made by
        // mistake shows up too. The map is keyed by name: two objects of equal name would fall
        // into one entry.
        MadeMap made;
        CoreArray<OfObject*> objects;
        factory().get_root().get_objects(objects, OfItem::enabled_flags_mask);
        for (OfObject* object : objects) {
            const OfAttr* parent = object->attribute_exists("parent");
            // A missing "parent" attribute and an empty one both give the name "" below.
            const OfObject* p = parent ? parent->get_object(0) : nullptr;
            const OfAttr* matrix = object->attribute_exists("base_matrix");
            // A class without "base_matrix" gets -1.0, which no expected row contains, so it
            // cannot pass for an untranslated object.
            made[object->get_name().get_data()] = {object->get_class_name().get_data(),
                                                  p ? p->get_name().get_data() : "",
                                                  matrix ? matrix->get_double(3) : -1.0};
        }
        return made;
    }

    CoreTempFolder folder;
    // A member, so that it outlives walk() and tests can compare the items' file lists with it.
    AbcInputArchiveHandle handle;
};

TEST_F(AbcImportWalkTest, TransformsMergeIntoTheirShapesAndOtherParentsKeepTheirObjects)
{
    // One archive and the scene expected from it. The table of objects is complete: a transform
    // that was merged is simply absent from it.
    struct Case {
        const char* what;
        std::function<void(Abc::OObject&)> build;
        MadeMap expected;
        std::vector<std::string> warnings;  // the "does not have a parent Xform" objects
    };
    const std::string mesh_class = "GeometryAbcMesh";
    const Case cases[] = {
        {"a transform merged into its one shape",
         [](Abc::OObject& top) {
             // "a" leaves no object behind; its 2.0 turns up on "m".
             G::OXform a = xform(top, "a", 2.0);
             mesh(a, "m");
         },
         {{"m", {mesh_class, "", 2.0}}},
         {}},
        {"several shapes take the transform, other children go to the last shape",
         [](Abc::OObject& top) {
             // The matrices stay local: "m" has 3.0 from "a", not 1 + 3 = 4. "b" is merged into
             // "p", and as "a" has no object either, "p" hangs below "c", the last shape under
             // "a".
             G::OXform root = xform(top, "root", 1.0);
             G::OXform a = xform(root, "a", 3.0);
             mesh(a, "m");
             curves(a, "c");
             G::OXform b = xform(a, "b", 5.0);
             points(b, "p");
         },
         {{"root", {"AbcXform", "", 1.0}},
          {"m", {mesh_class, "root", 3.0}},
          {"c", {"GeometryAbcFur", "root", 3.0}},
          {"p", {"GeometryAbcPointCloud", "c", 5.0}}},
         {}},
        {"an unsupported parent puts its children at the top",
         [](Abc::OObject& top) {
             // A plain object without a schema. Both children lose it as parent, but the warning
             // names the mesh alone, as "x" is itself a transform.
             Abc::OObject group(top, "group");
             mesh(group, "m");
             xform(group, "x", 4.0);
         },
         {{"m", {mesh_class, "", 0.0}}, {"x", {"AbcXform", "", 4.0}}},
         {"/group/m"}},
        {"a shape below a shape or a camera is parented to it",
         [](Abc::OObject& top) {
             // "c" keeps 0.0: the 6.0 goes to "m" and is not handed on to the shape below it. The
             // camera, which has no transform above it, is warned of, while "p" below the camera
             // is not.
             G::OXform a = xform(top, "a", 6.0);
             G::OPolyMesh m = mesh(a, "m");
             curves(m, "c");
             G::OCamera cam = camera(top, "cam");
             points(cam, "p");
         },
         {{"m", {mesh_class, "", 6.0}},
          {"c", {"GeometryAbcFur", "m", 0.0}},
          {"cam", {"CameraAlembic", "", 0.0}},
          {"p", {"GeometryAbcPointCloud", "cam", 0.0}}},
         {"/cam"}},
        {"two objects of one name get two names",
         [](Abc::OObject& top) {
             // The differing translations tell the two apart: the name with the number belongs to
             // the mesh that is walked second.
             G::OXform a = xform(top, "a", 1.0);
             mesh(a, "body");
             G::OXform b = xform(top, "b", 2.0);
             mesh(b, "body");
         },
         {{"body", {mesh_class, "", 1.0}}, {"body1", {mesh_class, "", 2.0}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Level 3 also takes in info messages, which level 2 leaves out, so the total count below
        // covers those too.
        CoreLogCapture log(3);
        const MadeMap made = import(c.build);
        EXPECT_EQ(describe(made), describe(c.expected));
        std::vector<CoreString> expected_warnings;
        for (const std::string& name : c.warnings)
            expected_warnings.push_back(("AbcScene import: object '" + name + "' does not have a parent Xform.\n").c_str());
        EXPECT_EQ(log.get_texts(2), expected_warnings) << log.get_all_text().get_data();
        // The total equals the number of expected warnings, so nothing else was logged at another
        // level.
        EXPECT_EQ(log.get_count(), expected_warnings.size()) << log.get_all_text().get_data();
        // Without this the next case would find names such as "m" taken, and its result would
        // include the objects of this one.
        factory().remove_all_objects();
    }
}

TEST_F(AbcImportWalkTest, InstancesFollowTheApplicationsDetection)
{
    const auto build = [](Abc::OObject& top) {
        G::OXform a = xform(top, "a", 1.0);
        G::OPolyMesh m = mesh(a, "m");
        // "b" has the instance as its one child, so it becomes an object of its own in neither
        // mode.
        G::OXform b = xform(top, "b", 2.0);
        // Writes no second mesh: "/b/shared" refers to "/a/m". That is why the mesh is kept in a
        // variable here.
        b.addChildInstance(m, "shared");
    };
    for (const int detection : {0, 1}) {
        SCOPED_TRACE(detection);
        // Set before the import, whose outcome depends on it.
        app.set_alembic_instance_detection(detection);
        CoreLogCapture log(3);
        const MadeMap made = import(build);
        ASSERT_EQ(made.count("m"), 1u);
        EXPECT_EQ(made.count("shared"), detection == 1 ? 1u : 0u) << describe(made);
        // With detection off the transform over the instance is not made either.
        EXPECT_EQ(made.count("b"), 0u) << describe(made);
        if (detection == 1) {
            OfObject* shared = factory().get_root().get_object("shared");
            // Ends the test on a null pointer, which the next lines would dereference.
            ASSERT_TRUE(shared);
            EXPECT_TRUE(shared->is_instance());
            EXPECT_EQ(shared->get_source(), factory().get_root().get_object("m"));
            EXPECT_EQ(shared->get_state(), 3);
        }
        // Holds for both modes: leaving the instance out is silent as well.
        EXPECT_EQ(log.get_count(), 0u) << log.get_all_text().get_data();
        factory().remove_all_objects();
    }
}

TEST_F(AbcImportWalkTest, OnlyAnInstanceNamesTheSourceItIsMadeFrom)
{
    // Stops after the walk, so the flag and the source path are seen as the walk sets them, before
    // any object exists.
    const AbcItemList items = walk([](Abc::OObject& top) {
        G::OXform a = xform(top, "a", 1.0);
        G::OPolyMesh m = mesh(a, "m");
        G::OXform b = xform(top, "b", 2.0);
        b.addChildInstance(m, "shared");
    });
    // Full name to instance flag and source path. Comparing the whole map also catches a surplus
    // item.
    std::map<std::string, std::pair<bool, std::string>> sources;
    for (const auto& item : items)
        sources[item->m_full_name.get_data()] = {item->m_is_instance, item->m_instance_source.get_data()};
    const std::map<std::string, std::pair<bool, std::string>> expected{
        {"/a", {false, ""}}, {"/a/m", {false, ""}}, {"/b", {false, ""}}, {"/b/shared", {true, "/a/m"}}};
    EXPECT_EQ(sources, expected);
}

TEST_F(AbcImportWalkTest, AnInstanceWithoutSourceObjectIsReportedAtInfoOnly)
{
    // Built by hand: the list holds an instance of "/a/m" but no item with that path, so there is
    // no object to make it from.
    AbcItemList items;
    items.push_back(std::make_unique<AbcMesh>());
    items.back()->m_name = "ghost";
    items.back()->m_full_name = "/ghost";
    items.back()->m_is_instance = true;
    items.back()->m_instance_source = "/a/m";
    app.set_alembic_instance_detection(1);
    {
        CoreLogCapture log(3);
        AbcLoad(factory().get_root(), items, nullptr);
        // The message names the missing source, not "/ghost".
        EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"AbcLoad: Not created instances: /a/m\n"});
    }
    EXPECT_EQ(items.back()->m_object, nullptr);
    EXPECT_EQ(factory().get_root().get_object_count(OfItem::enabled_flags_mask), 0u);
    // Loads the same list again, now capturing at level 2: the message does not reach that level.
    // The braces above ended the first capture before this one starts.
    CoreLogCapture quiet(2);
    AbcLoad(factory().get_root(), items, nullptr);
    EXPECT_EQ(quiet.get_count(), 0u);
}

TEST_F(AbcImportWalkTest, TheWalkReadsSampleCountsAndRangesPerKind)
{
    const AbcItemList items = walk([](Abc::OObject& top) {
        // Sample i lies at 1.0 + 0.5 * i. Three samples therefore span 1.0 to 2.0 and two span 1.0
        // to 1.5, the ranges in the table below.
        const uint32_t sampling = uniform(top, 0.5, 1.0);
        G::OXform still = xform(top, "still", 0.0);
        mesh(still, "one");
        G::OXform moving = xform(top, "moving", 0.0, sampling, 3);
        mesh(moving, "three", sampling, 3);
        // A single sample gives the range [0, 0] even though its sampling starts at 1.0.
        points(top, "dots", sampling, {{1, 2}});
        // Repeated ids give deformation type 1, changed ids (next line) type 2, although the
        // positions are equal in both.
        points(top, "same_ids", sampling, {{1, 2}, {1, 2}});
        points(top, "new_ids", sampling, {{1, 2}, {3, 4}});
        camera(top, "cam", sampling, 2);
    });
    struct Expect {
        AbcItem::Type type;
        uint32_t samples;
        std::vector<double> range;  // the animation range of transforms, else the deformation range
        int32_t deformation;
        // Filled for meshes, with 1 and 3 here; it stays 0 for transforms, point clouds and
        // cameras even when they have several samples.
        uint32_t anim_frames;
        bool to_create;
    };
    // A map sorts by name, so the order of the walk is collected in the loop and compared after
    // it.
    const std::map<std::string, Expect> expected = {
        {"/still", {AbcItem::TYPE_LOCATOR, 1, {0, 0}, 0, 0, false}},
        {"/still/one", {AbcItem::TYPE_MESH, 1, {0, 0}, 0, 1, true}},
        {"/moving", {AbcItem::TYPE_LOCATOR, 3, {1.0, 2.0}, 0, 0, false}},
        {"/moving/three", {AbcItem::TYPE_MESH, 3, {1.0, 2.0}, 1, 3, true}},
        {"/dots", {AbcItem::TYPE_POINT_CLOUD, 1, {0, 0}, 0, 0, true}},
        {"/same_ids", {AbcItem::TYPE_POINT_CLOUD, 2, {1.0, 1.5}, 1, 0, true}},
        {"/new_ids", {AbcItem::TYPE_POINT_CLOUD, 2, {1.0, 1.5}, 2, 0, true}},
        {"/cam", {AbcItem::TYPE_CAMERA, 2, {1.0, 1.5}, 0, 0, true}},
    };
    // With equal counts, and each name looked up in the loop, an item left out cannot go
    // unnoticed.
    ASSERT_EQ(items.size(), expected.size());
    std::vector<std::string> order;
    for (const auto& item : items) {
        const std::string name = item->m_full_name.get_data();
        order.push_back(name);
        SCOPED_TRACE(name);
        ASSERT_EQ(expected.count(name), 1u);
        const Expect& e = expected.at(name);
        EXPECT_EQ(item->m_type, e.type);
        EXPECT_EQ(item->m_sample_count, e.samples);
        EXPECT_EQ(item->m_anim_frame_count, e.anim_frames);
        EXPECT_EQ(item->m_to_create, e.to_create);
        EXPECT_EQ(item->get_file_list().to_string(), handle.get_filenames().to_string());
        // Each kind keeps its range in another member, so m_type picks the class to cast to. The
        // deformation column is compared for geometry only; for transforms and the camera its 0 is
        // a filler.
        const CoreArray<double>* range = &item->m_anim_range;
        if (item->m_type == AbcItem::TYPE_CAMERA) range = &static_cast<const AbcCamera&>(*item).m_deform_range;
        else if (item->m_type != AbcItem::TYPE_LOCATOR) {
            range = &static_cast<const AbcGeometry&>(*item).m_deform_range;
            EXPECT_EQ(static_cast<const AbcGeometry&>(*item).m_deformation_type, e.deformation);
        }
        ASSERT_EQ(range->get_count(), 2u);
        EXPECT_EQ(std::vector<double>(range->begin(), range->end()), e.range);
    }
    // A parent before its children, children in their order.
    EXPECT_EQ(order, (std::vector<std::string>{"/still", "/still/one", "/moving", "/moving/three", "/dots",
                                               "/same_ids", "/new_ids", "/cam"}));
    EXPECT_TRUE(static_cast<const AbcCamera&>(*items.back()).m_camera_schema);
    // The shape still points to its transform item although that one makes no object of its own.
    EXPECT_EQ(items[1]->m_parent, items[0].get());
}

} // namespace
