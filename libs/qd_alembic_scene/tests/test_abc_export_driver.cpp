// The export driver and its entry points: file names and modes, refused
// exports, the frame left current, statistics, failures that keep the
// previous file, and the structure of small exports against golden dumps.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qd_alembic_scene/tests/abc_export_property_fixtures.h"
#include "qd_alembic_scene/tests/abc_export_scene_fixtures.h"
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_time.h"

namespace {

using namespace abc_scene_test;
namespace U = Alembic::Util;
using Properties = std::vector<std::unique_ptr<GeometryPointProperty>>;

// True for a folder as well as a file, since stat succeeds on both; a stat error of whatever kind
// counts as absent.
bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The names in the folder without their path. Entries starting with a dot are skipped, which drops
// "." and "..". A folder that cannot be opened gives an empty list, so a comparison with expected
// names still fails properly.
std::vector<std::string> folder_files(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        ::closedir(dir);
    }
    // readdir returns entries in no defined order, so the tests can compare with a fixed list only
    // after sorting.
    std::sort(names.begin(), names.end());
    return names;
}

// Reads through the stream buffer, so blanks and line ends are kept. A file that cannot be opened
// gives an empty string.
std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The structure of an archive: objects with their schema, properties with
// their kind, data type and sample count, indented by depth.
void dump_properties(const Abc::ICompoundProperty& compound, const std::string& indent, std::string& out)
{
    // Properties come out in the order the archive stores them, so the golden texts fix the order
    // of writing too.
    for (size_t i = 0; i < compound.getNumProperties(); ++i) {
        const Abc::PropertyHeader& h = *compound.getPropertyHeader(i);
        out += indent + h.getName();
        if (h.isCompound()) {
            out += " {}\n";
            // Compounds have no samples of their own: the line ends in "{}" and the members follow
            // two blanks deeper.
            dump_properties(Abc::ICompoundProperty(compound, h.getName()), indent + "  ", out);
            continue;
        }
        // The property has to be opened with the class of its own kind, as Alembic throws when a
        // scalar is opened as an array or the reverse.
        const size_t samples = h.isScalar() ? Abc::IScalarProperty(compound, h.getName()).getNumSamples()
                                            : Abc::IArrayProperty(compound, h.getName()).getNumSamples();
        // Data type, extent and sample count in one line: points of three floats written for one
        // frame read "P array float32_t[3] x1". The values themselves are not part of the dump.
        out += std::string(h.isScalar() ? " scalar " : " array ") + U::PODName(h.getDataType().getPod()) + "[" +
               std::to_string(int(h.getDataType().getExtent())) + "] x" + std::to_string(samples) + "\n";
    }
}

// Depth first, with an object's properties before its children. The top object gets no line,
// because the walk starts at its children.
void dump_objects(const Abc::IObject& object, const std::string& indent, std::string& out)
{
    for (size_t i = 0; i < object.getNumChildren(); ++i) {
        const Abc::ObjectHeader& header = *object.getChildHeader(i);
        const Abc::IObject child(object, header.getName());
        out += indent + header.getName() + " [" + header.getMetaData().get("schema") + "]\n";
        dump_properties(child.getProperties(), indent + "  ", out);
        dump_objects(child, indent + "  ", out);
    }
}

std::string dump(const std::string& path)
{
    std::string out;
    dump_objects(read_archive(path).getTop(), "", out);
    return out;
}

// A geometry whose indices cannot be read from its second read on: the
// archive library's kind of error, mid-frame.
class FailingMeshGeometry : public TestMeshGeometry {
public:
    using TestMeshGeometry::TestMeshGeometry;
    // Counts before it reads, so the first call passes through to the base class and the second
    // throws. The base call is not reached then, and out keeps what the caller had in it.
    void get_primitive_indices(CoreArray<unsigned int>& out) const override
    {
        if (++m_reads >= 2) throw Alembic::Util::Exception("injected failure");
        TestMeshGeometry::get_primitive_indices(out);
    }
    // Mutable because the overridden read is const. Public so that a test can set it back to 0 and
    // have one good read again.
    mutable int m_reads = 0;
};

class AbcExportDriver : public AbcExportSceneTest {};

} // namespace

// How the file name, the range and the per-frame mode give the names on disk, and how many samples
// end up in each file.
TEST_F(AbcExportDriver, FileNamesByMode)
{
    auto item = add<TestSceneItem>("item", "SceneItem");
    // Without a "#" pattern a five-digit frame number goes before the extension, while "####" is
    // replaced by four digits. A range of one frame keeps the plain name even in per-frame mode,
    // and a missing extension is added.
    const struct {
        const char* file;
        int start;
        int end;
        bool per_frame;
        std::vector<std::string> written;
    } rows[] = {
        {"shot.abc", 1, 3, true, {"shot00001.abc", "shot00002.abc", "shot00003.abc"}},
        {"shot.####.abc", 1, 3, true, {"shot.0001.abc", "shot.0002.abc", "shot.0003.abc"}},
        {"single", 4, 4, true, {"single.abc"}},
        {"range.abc", 1, 3, false, {"range.abc"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // A folder for each row, so the listing below holds this row's files and nothing from the
        // rows before.
        CoreTempFolder own;
        AbcExportOptions opts(&app);
        opts.filename = CoreString(own.get_file(row.file).c_str());
        opts.start_frame = row.start;
        opts.end_frame = row.end;
        opts.one_file_per_frame = row.per_frame;
        // The result counts objects, not files: one item written to three files still gives 1.
        EXPECT_EQ(export_all({item.object}, opts), 1u);
        // The whole listing is compared, so an extra file fails the row just as a missing one
        // does.
        EXPECT_EQ(folder_files(own.get_path()), row.written);
        for (const std::string& name : row.written) {
            const G::IXform xform(read_archive(own.get_file(name)).getTop(), "item");
            ASSERT_TRUE(xform.valid()) << name;
            // A per-frame file holds one sample. The range 1 to 3 in a single file holds 3 - 1 + 1
            // = 3.
            EXPECT_EQ(xform.getSchema().getNumSamples(), row.per_frame ? 1u : size_t(row.end - row.start + 1));
        }
    }
}

TEST_F(AbcExportDriver, RefusedAndEmptyExports)
{
    CoreLogCapture log(2);
    AbcExportOptions unnamed(&app);
    EXPECT_EQ(export_all({}, unnamed), 0u);
    AbcExportOptions inverted = options("inverted.abc", 5, 2);
    EXPECT_EQ(export_all({}, inverted), 0u);
    EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{
                                    "Alembic export: output filename is empty. Export aborted.\n",
                                    "Alembic export: invalid frame range (5, 2). Start frame must be lower or equal to "
                                    "the end frame. Export aborted.\n"}));
    EXPECT_FALSE(exists(folder.get_file("inverted.abc")));
    // Both refused exports went through the disable and enable pair, so an early return must not
    // leave the application disabled.
    EXPECT_EQ(app.get_disable_count(), 2u);
    EXPECT_EQ(app.get_enable_count(), 2u);

    // No objects: a valid archive with its top only, no unsupported warning.
    log.clear();
    EXPECT_EQ(export_all({}, options("empty")), 0u);
    EXPECT_EQ(log.get_texts(2).size(), 0u);
    const Abc::IArchive empty = read_archive(folder.get_file("empty.abc"));
    ASSERT_TRUE(empty.valid());
    EXPECT_EQ(empty.getTop().getNumChildren(), 0u);

    // An object that cannot be exported is reported.
    OfTestApp& a = app;
    abc_scene_test::add_classes(a.get_factory());
    OfObject* lost = a.get_factory().add_object("lost", "GeometryAbcMesh");
    lost->get_attribute("filename")->set_string(CoreString(folder.get_file("missing.abc").c_str()));
    lost->get_attribute("object_name")->set_string("/x");
    AbcExportOptions transfer = options("lost.abc");
    // With the source data requested, the export has to copy from "missing.abc", which does not
    // exist. The object then counts as unsupported and not as written.
    transfer.transfer_source_data = true;
    EXPECT_EQ(export_all({lost}, transfer), 0u);
    EXPECT_TRUE(log.contains("Alembic export: 1 unsupported object(s) for export.\n", 2));
}

TEST_F(AbcExportDriver, TheLastFrameStaysCurrentAndStatisticsAreGated)
{
    auto item = add<TestSceneItem>("item", "SceneItem");
    {
        // The capture lives in its own block, so the messages of this export stay apart from those
        // checked with the second capture below.
        CoreLogCapture log(3);
        EXPECT_EQ(export_all({item.object}, options("range.abc", 10, 20)), 1u);
        // The export does not go back to the frame that was current before it: after the range 10
        // to 20 the time stays at 20.
        EXPECT_EQ(app.get_factory().get_time().get_current_frame(), 20.0);
        const std::vector<CoreString> info = log.get_texts(3);
        // The heading, the frame count (20 - 10 + 1 = 11) and four more lines. The lines checked
        // by prefix end in a measured time, which differs from run to run.
        ASSERT_EQ(info.size(), 6u);
        EXPECT_EQ(info[0], CoreString("Alembic export statistics:\n"));
        EXPECT_EQ(info[1], CoreString("- Frames written: 11.\n"));
        EXPECT_TRUE(std::string(info[2].get_data()).rfind("- Built hierarchy in ", 0) == 0);
        EXPECT_TRUE(std::string(info[5].get_data()).rfind("- Cleaned temporary objects in ", 0) == 0);
    }
    EXPECT_EQ(G::IXform(read_archive(folder.get_file("range.abc")).getTop(), "item").getSchema().getNumSamples(), 11u);
    // Lower bounds, one for each of the 11 frames: the export may poll for events and for a stop
    // more often, but not less.
    EXPECT_GE(app.get_check_for_events_count(), 11u);
    EXPECT_GE(app.get_stop_evaluation_count(), 11u);

    // At this log level the statistics are gone, while the "wrote file" message of the per-frame
    // mode still has to appear.
    app.set_alembic_log_level(1);
    CoreLogCapture quiet(3);
    EXPECT_EQ(export_all({item.object}, options("range.abc", 1, 2)), 1u);
    EXPECT_FALSE(quiet.contains("statistics"));
    AbcExportOptions per_frame = options("frames.abc", 1, 2);
    per_frame.one_file_per_frame = true;
    EXPECT_EQ(export_all({item.object}, per_frame), 1u);
    EXPECT_TRUE(quiet.contains(CoreString("Alembic export: wrote file '") + folder.get_file("frames00002.abc").c_str() +
                                   "'.\n",
                               3));
    EXPECT_FALSE(quiet.contains("statistics"));
}

TEST_F(AbcExportDriver, AFailureMidFrameKeepsThePreviousFile)
{
    const std::string target = folder.get_file("kept.abc");
    {
        // The stream is closed at the end of this block, so the text is on disk before the export
        // starts.
        std::ofstream previous(target);
        previous << "the previous file";
    }
    FailingMeshGeometry geometry({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {3}, {0, 1, 2}, {0}, {"g"});
    auto mesh = add<TestGeometry>("mesh", "GeometryPolymesh");
    mesh.module->set_geometry(&geometry);
    auto item = add<TestSceneItem>("item", "SceneItem");
    CoreLogCapture log(1);
    // The item comes first and has nothing wrong with it, yet the result is 0: an error in one
    // object fails the whole export.
    EXPECT_EQ(export_all({item.object, mesh.object}, options("kept.abc", 1, 3)), 0u);
    EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{
                                    "Alembic export: an error occurred during the export process:\ninjected failure\n"});
    EXPECT_EQ(file_text(target), "the previous file");
    // The old file is the sole entry, so the failed export left no partial or temporary file with
    // a visible name behind.
    EXPECT_EQ(folder_files(folder.get_path()), std::vector<std::string>{"kept.abc"});
    EXPECT_EQ(app.get_enable_count(), app.get_disable_count());

    // One file per frame: the frames before stay, the failed one's target too.
    geometry.m_reads = 0;
    log.clear();
    AbcExportOptions per_frame = options("frame.abc", 1, 3);
    per_frame.one_file_per_frame = true;
    EXPECT_EQ(export_all({mesh.object}, per_frame), 0u);
    // The per-frame mode words its message differently, with "Alembic:" in place of "Alembic
    // export:", and the text is compared in full.
    EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{
                                    "Alembic: an error occurred during the export process:\ninjected failure\n"});
    // "kept.abc" is left from the first half of the test. Frame 3 has no file either, so the
    // failure at frame 2 ends the run.
    EXPECT_EQ(folder_files(folder.get_path()), (std::vector<std::string>{"frame00001.abc", "kept.abc"}));
    EXPECT_TRUE(read_archive(folder.get_file("frame00001.abc")).valid());
    EXPECT_EQ(app.get_enable_count(), app.get_disable_count());
    // The module refers to a geometry on this function's stack, so the link is cut before the
    // function returns.
    mesh.module->set_geometry(nullptr);
}

TEST_F(AbcExportDriver, EntryPoints)
{
    auto a = add<TestSceneItem>("a", "SceneItem");
    auto b = add<TestSceneItem>("b", "SceneItem");
    AbcExportOptions opts = options("entry.abc");
    // Neither a layer nor a context is set yet. Both calls must return 0 and create no file.
    EXPECT_EQ(AbcScene::export_3d_layer(opts), 0u);
    EXPECT_EQ(AbcScene::export_context(opts), 0u);
    EXPECT_FALSE(exists(folder.get_file("entry.abc")));

    // Both items live in the same context, so naming it through one of them exports the two.
    opts.context = a.object->get_context();
    EXPECT_EQ(AbcScene::export_context(opts), 2u);
    std::string text;
    const Abc::IObject top = read_archive(folder.get_file("entry.abc")).getTop();
    ASSERT_EQ(top.getNumChildren(), 2u);

    // A disabled object is left out of a context's export.
    b.object->set_disabled(true);
    EXPECT_EQ(AbcScene::export_context(opts), 1u);
    EXPECT_EQ(read_archive(folder.get_file("entry.abc")).getTop().getNumChildren(), 1u);

    // export_objects keeps the caller's order.
    b.object->set_disabled(false);
    // The list is the reverse of the order of creation, which makes a result sorted by the scene
    // visible.
    EXPECT_EQ(export_all({b.object, a.object}, opts), 2u);
    const Abc::IObject ordered = read_archive(folder.get_file("entry.abc")).getTop();
    EXPECT_EQ(ordered.getChildHeader(0)->getName(), "b");
    EXPECT_EQ(ordered.getChildHeader(1)->getName(), "a");

    // A layer's branch: the objects it refers to.
    OfClass* layer_class = app.get_factory().get_classes().add_from_cid("class \"BranchLayer\" { reference \"item\" }");
    ASSERT_NE(layer_class, nullptr);
    OfObject* layer = app.get_factory().add_object("layer", "BranchLayer");
    layer->get_attribute("item")->set_object(b.object);
    // The context is cleared so that the layer alone decides. The item "a" is still enabled in the
    // scene, but the layer does not refer to it and it stays out.
    opts.context = nullptr;
    opts.layer = layer;
    EXPECT_EQ(AbcScene::export_3d_layer(opts), 1u);
    EXPECT_EQ(read_archive(folder.get_file("entry.abc")).getTop().getChildHeader(0)->getName(), "b");
}

TEST_F(AbcExportDriver, SmallExportsMatchTheirGoldenDumps)
{
    // A transform holding a mesh, for one frame.
    TestMeshGeometry quad({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {4}, {0, 1, 2, 3}, {0}, {"skin"});
    auto group = add<TestSceneItem>("group", "SceneItem");
    auto mesh = add<TestGeometry>("mesh", "GeometryPolymesh");
    mesh.module->set_parent(group.module);
    mesh.module->set_geometry(&quad);
    // The count is 2 for the group and the mesh; the "meshXfo" transform and the face set are not
    // counted.
    ASSERT_EQ(export_all({group.object, mesh.object}, options("mesh.abc")), 2u);
    mesh.module->set_geometry(nullptr);
    // The text must match to the last blank and line end. The scene item is itself a transform,
    // while the mesh gets a transform named "meshXfo" above it, and its shading group "skin"
    // becomes a face set below it.
    EXPECT_EQ(dump(folder.get_file("mesh.abc")), R"(group [AbcGeom_Xform_v3]
  .xform {}
    .inherits scalar bool_t[1] x1
    .ops array uint8_t[1] x1
    .vals array float64_t[1] x1
  meshXfo [AbcGeom_Xform_v3]
    .xform {}
      .inherits scalar bool_t[1] x1
      .ops array uint8_t[1] x1
      .vals array float64_t[1] x1
    mesh [AbcGeom_PolyMesh_v1]
      .geom {}
        P array float32_t[3] x1
        .faceIndices array int32_t[1] x1
        .faceCounts array int32_t[1] x1
        .selfBnds scalar float64_t[6] x1
      skin [AbcGeom_FaceSet_v1]
        .geom {}
          .faces array int32_t[1] x1
          .selfBnds scalar float64_t[6] x1
)");

    // A camera over two frames.
    auto camera = add<TestCamera>("cam", "Camera");
    ASSERT_EQ(export_all({camera.object}, options("camera.abc", 1, 2)), 1u);
    // Two frames give two samples of the matrix values and of the camera data, but the list of
    // transform operations is stored once, hence "x1" for ".ops".
    EXPECT_EQ(dump(folder.get_file("camera.abc")), R"(camXfo [AbcGeom_Xform_v3]
  .xform {}
    .inherits scalar bool_t[1] x2
    .ops array uint8_t[1] x1
    .vals array float64_t[1] x2
  cam [AbcGeom_Camera_v1]
    .geom {}
      .core scalar float64_t[16] x2
)");

    // Particles with one property over two frames.
    TestMeshGeometry points({{0, 0, 0}, {1, 0, 0}}, {}, {}, {}, {});
    auto particles = add<TestParticles>("particles", "GeometryParticleContainer");
    particles.module->set_geometry(&points);
    Properties list;
    // One float per point, so the two values match the two points above. In the dump this becomes
    // "heat array float32_t[1]".
    list.push_back(typed_property<float>("heat", ResourceProperty::FLOAT_32, 1, {1.0f, 2.0f}));
    auto collection = collection_of(std::move(list));
    particles.module->set_properties(collection.get());
    ASSERT_EQ(export_all({particles.object}, options("points.abc", 1, 2)), 1u);
    particles.module->set_geometry(nullptr);
    // The collection is owned by this function and the module got its bare pointer, so that link
    // is cut as well.
    particles.module->set_properties(nullptr);
    // The positions, the ids and the property are sampled at both frames. The test sets no ids;
    // the export writes an "id" array all the same.
    EXPECT_EQ(dump(folder.get_file("points.abc")), R"(particlesXfo [AbcGeom_Xform_v3]
  .xform {}
    .inherits scalar bool_t[1] x2
    .ops array uint8_t[1] x1
    .vals array float64_t[1] x2
  particles [AbcGeom_Points_v1]
    .geom {}
      P array float32_t[3] x2
      id array uint64_t[1] x2
      .selfBnds scalar float64_t[6] x2
      .arbGeomParams {}
        heat array float32_t[1] x2
)");
}
