// The copy of Alembic-made objects from their source files into an export:
// names, the re-created or fresh transform, face sets, every property and
// sample with its timing, single frames, deep compounds and unreadable files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/abc_output_archive_handle.h"
#include "qd_alembic_scene/tests/abc_export_test_support.h"
#include "qd_alembic_scene/tests/abc_scene_archives.h"
#include "qd_alembic_scene/tests/abc_scene_test_support.h"
#include "qd_base/core_name_server.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"

namespace {

using namespace abc_scene_test;
using Access = AbcSceneOutputTestAccess;
using ExportNode = AbcSceneOutput::ExportNode;
namespace U = Alembic::Util;

// Seconds per frame at 24 frames a second. Frame f lies at f * s_spf, so sample s of the source
// belongs to frame s + 1.
constexpr double s_spf = 1.0 / 24.0;
constexpr int s_samples = 20;  // frames 1 to 20

// The source: a mesh under a transform with two face sets, a plain child
// and properties of every kind (one on a sampling of its own), a transform
// alone, and an object whose compounds nest 70 deep.
void write_source(const std::string& path)
{
    write_archive(path, [](Abc::OObject& top) {
        const uint32_t frames = uniform(top, s_spf, s_spf);
        // Three uneven times, unlike the regular frames, so a copy that put every property on one
        // common sampling would be caught by the comparison. The property using it must get
        // exactly three samples.
        const uint32_t own = top.getArchive().addTimeSampling(
            Abc::TimeSampling(Abc::TimeSamplingType(Abc::TimeSamplingType::kAcyclic), {0.1, 0.25, 0.9}));
        G::OXform xform(top, "mesh_xf", frames);
        G::OXform solo(top, "solo_xf", frames);
        // Both transforms get the same moving translation, (s, 1, 2) at sample s, so each sample
        // differs from its neighbours and a wrong pick shows.
        for (int s = 0; s < s_samples; ++s) {
            G::XformSample sample;
            G::XformOp move(G::kTranslateOperation);
            move.setVector({double(s), 1.0, 2.0});
            sample.addOp(move);
            xform.getSchema().set(sample);
            solo.getSchema().set(sample);
        }
        G::OPolyMesh mesh(xform, "mesh", frames);
        const std::vector<int32_t> indices{0, 1, 2, 0, 2, 3}, counts{3, 3};
        // Only the height of point 0 changes, while the two triangles stay the same throughout.
        for (int s = 0; s < s_samples; ++s) {
            const std::vector<G::V3f> points{{0, 0, float(s)}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
        }
        // Each set holds one of the two triangles. In the archive a face set is a child object of
        // the mesh, just like "other" below, so the copy has to tell them apart by kind.
        const std::vector<int32_t> first{0}, second{1};
        mesh.getSchema().createFaceSet("red").getSchema().set(G::OFaceSetSchema::Sample(first));
        mesh.getSchema().createFaceSet("blue").getSchema().set(G::OFaceSetSchema::Sample(second));
        Abc::OObject other(mesh, "other");

        // The note gives the compound metadata of its own, which the comparison of headers would
        // miss if the copy dropped it.
        Abc::OCompoundProperty props(mesh.getProperties(), "props", [] {
            Abc::MetaData meta;
            meta.set("note", "kept");
            return meta;
        }());
        Abc::OScalarProperty count(props, "count", Abc::DataType(U::kInt32POD), frames);
        Abc::OScalarProperty names(props, "names", Abc::DataType(U::kStringPOD, 2), frames);
        Abc::OScalarProperty wide(props, "wide", Abc::DataType(U::kWstringPOD, 1), frames);
        // The largest scalar a data type allows: 255 values of 8 bytes.
        Abc::OScalarProperty big(props, "big", Abc::DataType(U::kFloat64POD, 255), frames);
        Abc::OArrayProperty weights(props, "weights", Abc::DataType(U::kFloat32POD, 3), frames);
        Abc::OArrayProperty labels(props, "labels", Abc::DataType(U::kStringPOD), frames);
        Abc::OCompoundProperty inner(props, "inner");
        Abc::OScalarProperty flag(inner, "flag", Abc::DataType(U::kBooleanPOD), own);
        // Each value is derived from s, so any two samples of these properties differ and a
        // shifted or repeated sample cannot pass as the right one.
        for (int s = 0; s < s_samples; ++s) {
            const int32_t c = 100 + s;
            count.set(&c);
            const std::string n[2] = {"n" + std::to_string(s), "m" + std::to_string(s)};
            names.set(n);
            const std::wstring w = L"w" + std::to_wstring(s);
            wide.set(&w);
            std::vector<double> b(255);
            for (int i = 0; i < 255; ++i) b[i] = s * 1000.0 + i;
            big.set(b.data());
            // The length changes from sample to sample, from 1 to 4 items of three floats: s = 5
            // gives 2 items, 6 floats. A copy that kept the first sample's size would fail.
            std::vector<float> values(3 * (s % 4 + 1));
            for (size_t i = 0; i < values.size(); ++i) values[i] = float(s) + 0.5f * float(i);
            // The dimensions count items of three floats, not single floats, hence the division by
            // 3.
            weights.set(Abc::ArraySample(values.data(), Abc::DataType(U::kFloat32POD, 3),
                                         Abc::Dimensions(values.size() / 3)));
            // One to three equal texts, so the number of strings varies as well.
            const std::vector<std::string> l(s % 3 + 1, "label" + std::to_string(s));
            labels.set(Abc::ArraySample(l.data(), Abc::DataType(U::kStringPOD), Abc::Dimensions(l.size())));
        }
        for (int s = 0; s < 3; ++s) {
            const bool f = s % 2 == 0;
            flag.set(&f);
        }

        Abc::OObject deep(top, "deep");
        Abc::OCompoundProperty level = deep.getProperties();
        // Each pass puts the new compound inside the last one, so "level0" sits directly in the
        // object's properties and "level69" holds the leaf.
        for (int d = 0; d < 70; ++d) level = Abc::OCompoundProperty(level, "level" + std::to_string(d));
        Abc::OScalarProperty leaf(level, "leaf", Abc::DataType(U::kInt32POD), frames);
        const int32_t one = 1;
        leaf.set(&one);
    });
}

// Sample i of a simple property as bytes (strings as their texts).
std::vector<std::string> scalar_sample(const Abc::ICompoundProperty& parent, const std::string& name, Abc::index_t i)
{
    // The selector takes sample i by its index, whatever time it has.
    Abc::IScalarProperty property(parent, name);
    const Abc::DataType type = property.getDataType();
    std::vector<std::string> out;
    // For text types Alembic assigns to string objects, so they need an array of those, one per
    // unit of extent. The byte buffer further down suits only plain numbers and has to come after
    // both text cases.
    if (type.getPod() == U::kStringPOD) {
        std::vector<std::string> values(type.getExtent());
        property.get(values.data(), Abc::ISampleSelector(i));
        return values;
    }
    if (type.getPod() == U::kWstringPOD) {
        std::vector<std::wstring> values(type.getExtent());
        property.get(values.data(), Abc::ISampleSelector(i));
        // Narrows character by character, which loses nothing here because the written texts are a
        // "w" and digits.
        for (const std::wstring& w : values) out.push_back(std::string(w.begin(), w.end()));
        return out;
    }
    // Size of the type times its extent: 255 doubles make 2040 bytes for "big".
    std::vector<unsigned char> bytes(type.getNumBytes());
    property.get(bytes.data(), Abc::ISampleSelector(i));
    out.push_back(std::string(bytes.begin(), bytes.end()));
    return out;
}

std::vector<std::string> array_sample(const Abc::ICompoundProperty& parent, const std::string& name, Abc::index_t i)
{
    Abc::IArrayProperty property(parent, name);
    Abc::ArraySamplePtr sample;
    property.get(sample, Abc::ISampleSelector(i));
    const std::vector<unsigned char> bytes = sample->serialize();
    // The item count goes in front of the bytes, so a sample of another length fails with a
    // readable number.
    return {std::to_string(sample->size()), std::string(bytes.begin(), bytes.end())};
}

// Every property of the source equals the copy's, sample by sample, with
// its time sampling; with a frame time, the copy holds the one sample the
// source holds at that time, sampled from that time.
void expect_same_properties(const Abc::ICompoundProperty& source, const Abc::ICompoundProperty& copy,
                            const double* frame_time = nullptr)
{
    // A failed ASSERT leaves only the current call. In a nested compound the caller's loop
    // therefore carries on with its next property.
    ASSERT_TRUE(copy.valid());
    // With equal counts, finding each source name in the copy below also proves that the copy has
    // nothing extra.
    ASSERT_EQ(copy.getNumProperties(), source.getNumProperties()) << source.getName();
    for (size_t p = 0; p < source.getNumProperties(); ++p) {
        const Abc::PropertyHeader& a = *source.getPropertyHeader(p);
        SCOPED_TRACE(a.getName());
        // Looked up by name, so the order of the properties in the copy is not compared.
        const Abc::PropertyHeader* b = copy.getPropertyHeader(a.getName());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getPropertyType(), a.getPropertyType());
        EXPECT_EQ(b->getMetaData(), a.getMetaData());
        if (a.isCompound()) {
            // The frame time is handed down, so nested properties are held to the same rule as the
            // outer ones.
            expect_same_properties(Abc::ICompoundProperty(source, a.getName()),
                                   Abc::ICompoundProperty(copy, a.getName()), frame_time);
            continue;
        }
        EXPECT_EQ(b->getDataType(), a.getDataType());
        const size_t count =
            a.isScalar() ? Abc::IScalarProperty(source, a.getName()).getNumSamples() : Abc::IArrayProperty(source, a.getName()).getNumSamples();
        const size_t copied =
            a.isScalar() ? Abc::IScalarProperty(copy, a.getName()).getNumSamples() : Abc::IArrayProperty(copy, a.getName()).getNumSamples();
        // Reads from either archive using the source's kind of property, which was compared with
        // the copy's above.
        const auto sample = [&](const Abc::ICompoundProperty& parent, Abc::index_t i) {
            return a.isScalar() ? scalar_sample(parent, a.getName(), i) : array_sample(parent, a.getName(), i);
        };
        if (frame_time) {
            ASSERT_EQ(copied, 1u);
            // The last sample at or before the frame time, held within the samples there are. At
            // frame 12 (0.5 s) "count" gives sample 11, while "flag", sampled at 0.1, 0.25 and
            // 0.9, gives sample 1. Frame 1 lies before 0.1, and "flag" then gives sample 0.
            const Abc::index_t at = a.getTimeSampling()->getFloorIndex(*frame_time, Abc::index_t(count)).first;
            EXPECT_EQ(sample(copy, 0), sample(source, at));
            EXPECT_DOUBLE_EQ(b->getTimeSampling()->getSampleTime(0), *frame_time);
            continue;
        }
        // Compares the samplings themselves, not their pointers or indices, because each archive
        // holds its own.
        EXPECT_EQ(*b->getTimeSampling(), *a.getTimeSampling());
        ASSERT_EQ(copied, count);
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(sample(copy, Abc::index_t(i)), sample(source, Abc::index_t(i))) << i;
    }
}

std::vector<std::string> child_names(const Abc::IObject& object)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < object.getNumChildren(); ++i) names.push_back(object.getChildHeader(i)->getName());
    return names;
}

class AbcExportCopy : public AbcSceneTest {
protected:
    // Each test writes its own source and has its own archive manager, which TearDown destroys, so
    // none depends on what another has opened.
    void SetUp() override
    {
        ASSERT_TRUE(folder.is_valid());
        source_path = folder.get_file("source.abc");
        output_path = folder.get_file("out.abc");
        write_source(source_path);
        AbcInputArchiveManager::create(&app);
    }
    void TearDown() override { AbcInputArchiveManager::destroy(); }

    OfObject& abc_object(const char* name, const char* cls, const std::string& file, const char* object_name)
    {
        OfObject& object = add(name, cls);
        // These two attributes are what ties a scene object to its source: the file, and the full
        // path of the object inside it.
        object.get_attribute("filename")->set_string(CoreString(file.c_str()));
        object.get_attribute("object_name")->set_string(CoreString(object_name));
        return object;
    }

    // Copies the node into a fresh output archive whose top already holds
    // an object "mesh_xf" (its name taken in the top's name server);
    // returns the copy's result.
    bool copy(ExportNode& node, const AbcExportOptions& options)
    {
        // The output's sampling starts at the start frame's time, for example 0.5 s for frame 12.
        // The single-frame comparison relies on this when it checks the time of the copied sample.
        AbcOutputArchiveHandle handle(CoreString(output_path.c_str()), s_spf, options.start_frame * s_spf, app);
        EXPECT_TRUE(handle.is_valid());
        Abc::OObject top = handle.get_archive().getTop();
        // The name has to be taken twice: the object occupies it in the archive, and the name
        // server has to know it to hand out "mesh_xf1" for the next one.
        Abc::OObject taken(top, "mesh_xf");
        CoreNameServer names;
        CoreString name("mesh_xf");
        names.make_unique(name);
        // Has to be set before the copy, which gives this sampling to a transform it creates
        // afresh.
        node.time_sampling_index = handle.get_time_sampling_index();
        const bool ok = Access::copy(node, top, options, names);
        // The names are saved as text because the objects are let go just below. An empty text
        // stands for an object that was not made, and the tests check for it.
        copied_object = node.abc_object ? node.abc_object->getFullName() : "";
        copied_xform = node.abc_xform ? node.abc_xform->getFullName() : "";
        // Alembic objects keep their archive open. Both are dropped here so that the file is
        // finished when the handle and the other locals go, and the tests can read it after the
        // return.
        node.abc_object.reset();
        node.abc_xform.reset();
        return ok;
    }

    // Sets up a node to be taken from its source file. The node only points to the object, and
    // copy() adds the sampling index later.
    static void fill(ExportNode& node, OfObject& object, const char* name, const bool& source_xform)
    {
        node.object = &object;
        node.name = name;
        node.from_source = true;
        node.source_xform = source_xform;
    }

    CoreTempFolder folder;
    std::string source_path;
    std::string output_path;
    // Both are overwritten by each call of copy(), so they describe the latest one only.
    std::string copied_object;
    std::string copied_xform;
};

} // namespace

TEST_F(AbcExportCopy, MeshWithItsSourceTransformFaceSetsAndEveryProperty)
{
    OfObject& mesh = abc_object("m", "GeometryAbcMesh", source_path, "/mesh_xf/mesh");
    ExportNode node;
    fill(node, mesh, "renamed", true);
    AbcExportOptions options(&app);
    // The range covers 3 of the 20 frames, yet the comparison below expects all 20 samples: with
    // more than one frame the source is copied whole, not cut to the range.
    options.start_frame = 1;
    options.end_frame = 3;
    ASSERT_TRUE(copy(node, options));
    // The transform takes the source's name made unique among its siblings,
    // the mesh keeps its source name.
    EXPECT_EQ(copied_xform, "/mesh_xf1");
    // The node's name, "renamed", appears in neither path, since both names come from the source.
    EXPECT_EQ(copied_object, "/mesh_xf1/mesh");

    const Abc::IArchive source = read_archive(source_path);
    const Abc::IArchive out = read_archive(output_path);
    EXPECT_EQ(child_names(out.getTop()), (std::vector<std::string>{"mesh_xf", "mesh_xf1"}));
    const Abc::IObject source_xform = source.getTop().getChild("mesh_xf");
    const Abc::IObject xform = out.getTop().getChild("mesh_xf1");
    // An Alembic object's metadata names its schema, so without it readers would no longer
    // recognise a transform.
    EXPECT_EQ(xform.getMetaData(), source_xform.getMetaData());
    expect_same_properties(source_xform.getProperties(), xform.getProperties());
    // Face sets come along, the plain child does not.
    const Abc::IObject copy = xform.getChild("mesh");
    EXPECT_EQ(child_names(copy), (std::vector<std::string>{"red", "blue"}));
    EXPECT_EQ(copy.getMetaData(), source_xform.getChild("mesh").getMetaData());
    expect_same_properties(source_xform.getChild("mesh").getProperties(), copy.getProperties());
    for (const char* set : {"red", "blue"})
        expect_same_properties(source_xform.getChild("mesh").getChild(set).getProperties(),
                               copy.getChild(set).getProperties());

    // Read back as a mesh and a transform through the readers too.
    const G::IPolyMesh read(xform, "mesh");
    ASSERT_TRUE(read.valid());
    EXPECT_EQ(read.getSchema().getNumSamples(), size_t(s_samples));
    std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(AbcFileList(CoreString(output_path.c_str()))));
    ASSERT_TRUE(handle);
    std::shared_ptr<const Abc::IArchive> cached = AbcInternal::acquire_archive(*handle);
    ASSERT_TRUE(cached);
    Abc::IObject found;
    // Searches by the full path, while the object found reports only the last part of it as its
    // name.
    EXPECT_TRUE(AbcInternal::get_object_by_full_name(cached->getTop(), "/mesh_xf1/mesh", found));
    EXPECT_EQ(found.getName(), "mesh");
    cached.reset();
    AbcInput::release_archive(handle.get());
}

TEST_F(AbcExportCopy, WithoutTheSourceTransformAFreshOneIsNamedAfterTheNode)
{
    OfObject& mesh = abc_object("m", "GeometryAbcMesh", source_path, "/mesh_xf/mesh");
    ExportNode node;
    fill(node, mesh, "shot_mesh", false);
    AbcExportOptions options(&app);
    options.end_frame = 5;
    ASSERT_TRUE(copy(node, options));
    // The node's name with "Xfo" added; the mesh below still goes by its source name.
    EXPECT_EQ(copied_xform, "/shot_meshXfo");
    EXPECT_EQ(copied_object, "/shot_meshXfo/mesh");
    const Abc::IArchive out = read_archive(output_path);
    const G::IXform xform(out.getTop(), "shot_meshXfo");
    ASSERT_TRUE(xform.valid());
    // Its samples are the driver's to write; it has the frame sampling.
    EXPECT_EQ(xform.getSchema().getNumSamples(), 0u);

    // Only the transform for a node exported as one.
    ExportNode as_xform;
    fill(as_xform, mesh, "only", false);
    as_xform.export_as_xform = true;
    ASSERT_TRUE(copy(as_xform, options));
    // The transform is now the node's main object, so it is reported as such and the separate
    // transform stays empty. No mesh is written under it although the node still refers to one.
    EXPECT_EQ(copied_object, "/onlyXfo");
    EXPECT_EQ(copied_xform, "");
    EXPECT_EQ(child_names(read_archive(output_path).getTop().getChild("onlyXfo")), std::vector<std::string>{});
}

TEST_F(AbcExportCopy, ASourceTransformIsCopiedAlone)
{
    OfObject& xform = abc_object("x", "AbcXform", source_path, "/solo_xf");
    ExportNode node;
    fill(node, xform, "x", true);
    AbcExportOptions options(&app);
    options.end_frame = 2;
    ASSERT_TRUE(copy(node, options));
    // The transform is itself the object copied here, not the parent of one. Its name is free at
    // the top, so it gets no number, and the node's name "x" is not used.
    EXPECT_EQ(copied_object, "/solo_xf");
    EXPECT_EQ(copied_xform, "");
    const Abc::IArchive source = read_archive(source_path);
    const Abc::IArchive out = read_archive(output_path);
    EXPECT_EQ(child_names(out.getTop()), (std::vector<std::string>{"mesh_xf", "solo_xf"}));
    expect_same_properties(source.getTop().getChild("solo_xf").getProperties(),
                           out.getTop().getChild("solo_xf").getProperties());

    // A source object that is not found writes nothing and is no failure.
    OfObject& missing = abc_object("y", "AbcXform", source_path, "/nowhere");
    ExportNode none;
    fill(none, missing, "y", true);
    // Success without an object: a missing source object is passed over, while a file that cannot
    // be opened makes the copy fail. Only the object placed there beforehand is left in the
    // output.
    EXPECT_TRUE(copy(none, options));
    EXPECT_EQ(copied_object, "");
    EXPECT_EQ(child_names(read_archive(output_path).getTop()), std::vector<std::string>{"mesh_xf"});
}

TEST_F(AbcExportCopy, ASingleFrameHoldsThatFramesSample)
{
    OfObject& mesh = abc_object("m", "GeometryAbcMesh", source_path, "/mesh_xf/mesh");
    // One frame in the middle (sample 11), the first one (sample 0) and one past the end, which
    // falls back to the last (sample 19). Frame 40 has to stay last, because the check after the
    // loop reads the file that the final pass leaves.
    for (const int frame : {12, 1, 40}) {
        SCOPED_TRACE(frame);
        ExportNode node;
        fill(node, mesh, "m", true);
        AbcExportOptions options(&app);
        // An equal start and end is what asks for a single sample in place of the whole source.
        options.start_frame = options.end_frame = frame;
        ASSERT_TRUE(copy(node, options));
        // The same product as the start time given to the output archive, so both sides work with
        // one value.
        const double time = frame * s_spf;
        const Abc::IArchive source = read_archive(source_path);
        const Abc::IArchive out = read_archive(output_path);
        const Abc::IObject source_xform = source.getTop().getChild("mesh_xf");
        const Abc::IObject xform = out.getTop().getChild("mesh_xf1");
        expect_same_properties(source_xform.getChild("mesh").getProperties(), xform.getChild("mesh").getProperties(),
                               &time);
        expect_same_properties(source_xform.getProperties(), xform.getProperties(), &time);
    }
    // Frame 12's own sample, not the first.
    const Abc::IArchive out = read_archive(output_path);
    const Abc::ICompoundProperty props(out.getTop().getChild("mesh_xf1").getChild("mesh").getProperties(), "props");
    int32_t count = 0;
    Abc::IScalarProperty(props, "count").get(&count);
    // Each pass overwrites the output, so this is the copy made for frame 40: sample 19, which
    // holds 119.
    EXPECT_EQ(count, 100 + s_samples - 1);  // frame 40 is past the last sample
}

TEST_F(AbcExportCopy, CompoundsNestedTooDeepAreRefused)
{
    OfObject& deep = abc_object("d", "GeometryAbcMesh", source_path, "/deep");
    ExportNode node;
    fill(node, deep, "d", true);
    AbcExportOptions options(&app);
    CoreLogCapture log(2);
    EXPECT_FALSE(copy(node, options));
    // The copy reports failure and leaves no object in the node, so a caller does not go on with
    // half of one.
    EXPECT_EQ(copied_object, "");
    // Compares the whole list, so exactly one message is allowed. Counting from "level0", the 64
    // compounds up to "level63" are within the limit and "level64" is the first beyond it.
    EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{CoreString(
                                    "[abc] export: the property 'level64' nests compounds deeper than 64 levels; its "
                                    "source data is not copied.\n")});
}

TEST_F(AbcExportCopy, AnUnopenableFileIsAnError)
{
    // The name lies in the test's own folder, where nothing writes such a file.
    OfObject& mesh = abc_object("m", "GeometryAbcMesh", folder.get_file("missing.abc"), "/mesh_xf/mesh");
    ExportNode node;
    fill(node, mesh, "m", true);
    AbcExportOptions options(&app);
    CoreLogCapture log(2);
    EXPECT_FALSE(copy(node, options));
    EXPECT_EQ(copied_object, "");
    EXPECT_TRUE(log.contains(CoreString("[abc] export: failed to open file(s) '") + folder.get_file("missing.abc").c_str() +
                                 "' to copy source data.\n",
                             1));
    // A node not taken from its source copies nothing and succeeds.
    ExportNode plain;
    plain.object = &mesh;
    // The object still names the missing file, so success here shows that the file plays no part
    // unless the node is marked as taken from its source.
    EXPECT_TRUE(copy(plain, options));
}
