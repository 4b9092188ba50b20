// Changes of the file attribute of each wrapper kind: invalid files reset
// the derived attributes at once, valid ones file a silent resync whose
// function writes the object's data; a resync that outlives the object's
// wrapper of its kind writes nothing.

#include <algorithm>

#include "abc_tools_wrapper_test_support.h"
#include "qd_of/of_time.h"
#include "qd_of/of_vars.h"

using namespace abc_tools_test;

namespace {

// /xform translated by 5 with "answer" (int32 7); below it /xform/mesh
// moving between times 1 and 2 and /xform/cam, a camera of two samples.
void write_scene(const std::string& path)
{
    write_archive(path, [](Abc::OObject& top) {
        const uint32_t ts = uniform(top, 1.0, 1.0);
        G::OXform xform(top, "xform");
        xform.getSchema().set(translate_sample(5.0));
        const int32_t answer = 7;
        Abc::OScalarProperty(xform.getProperties(), "answer", Abc::DataType(Util::kInt32POD)).set(&answer);
        G::OPolyMesh mesh(xform, "mesh", ts);
        const std::vector<int32_t> indices = {0, 1, 2, 3}, counts = {4};
        for (int k = 0; k < 2; ++k) {
            const std::vector<G::V3f> points = {{0.f + k, 0, 0}, {1.f + k, 0, 0}, {1.f + k, 1, 0}, {0.f + k, 1, 0}};
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
        }
        G::OCamera camera(xform, "cam", ts);
        for (int k = 0; k < 2; ++k) {
            G::CameraSample sample;
            sample.setFocalLength(35.0 + k);
            camera.getSchema().set(sample);
        }
    });
}

// The names among wanted that raised a change event, sorted (the object is
// asleep while the resync writes: its events come at the wake, not in
// write order).
std::vector<std::string> changed_among(const ChangeCounter& changes, std::vector<std::string> wanted)
{
    std::vector<std::string> seen;
    for (const std::string& name : wanted)
        if (changes.count(name) > 0) seen.push_back(name);
    std::sort(seen.begin(), seen.end());
    return seen;
}

class FileNamesTest : public WrapperTest {
protected:
    FileNamesTest() : WrapperTest(true) {}
    void SetUp() override
    {
        WrapperTest::SetUp();
        app.get_factory().get_time().set_fps(24.0);
        path = temp_path("scene.abc");
        write_scene(path);
    }
    static AbcToolsObjectWrapper& wrapper(OfObject& object)
    {
        return *static_cast<AbcToolsObjectWrapper*>(object.get_module_data());
    }
    // Sets the object's file attribute and name and tells its wrapper.
    void change(OfObject& object, const std::string& file, const char* name)
    {
        // The class module gave the wrapper its object's name before.
        wrapper(object).set_files(AbcFileList(), name, "");
        attr(object, "object_name").set_string(name);
        attr(object, "filename").set_string(file.c_str());
        wrapper(object).change_object_filenames(attr(object, "filename"));
    }
    std::string path;
};

TEST_F(FileNamesTest, AMissingFileResetsTheDerivedAttributesAtOnce)
{
    struct Case {
        const char* cls;
        bool valid_data_reset;
    };
    const std::string missing = temp_path("missing.abc");
    for (const Case& c : {Case{"AbcXform", false}, Case{"GeometryAbcMesh", true}, Case{"GeometryAbcFur", false},
                          Case{"GeometryAbcPointCloud", false}, Case{"CameraAlembic", false}}) {
        SCOPED_TRACE(c.cls);
        OfObject& object = add((std::string("o") + c.cls).c_str(), c.cls);
        attr(object, "valid_data").set_bool(true);
        attr(object, "anim_frame_count").set_long(7);
        attr(object, "base_matrix").set_double(9.0, 3);
        if (OfAttr* key = object.attribute_exists("base_data_hash_key")) key->set_string("old");
        if (OfAttr* frames = object.attribute_exists("deform_frame_count")) frames->set_long(7);
        change(object, missing, "/xform/mesh");
        EXPECT_EQ(attr(object, "anim_frame_count").get_long(0), 1);
        EXPECT_DOUBLE_EQ(attr(object, "base_matrix").get_double(3), 0.0);
        EXPECT_EQ(attr(object, "valid_data").get_bool(0), !c.valid_data_reset);
        // Every geometry kind empties its base key; every deformed kind
        // resets its deformation frame count.
        if (OfAttr* key = object.attribute_exists("base_data_hash_key")) {
            EXPECT_TRUE(key->get_string(0).is_empty());
        }
        if (OfAttr* frames = object.attribute_exists("deform_frame_count")) {
            EXPECT_EQ(frames->get_long(0), 1);
        }
        CoreVector<CoreString> system;
        attr(object, "filename_sys").get_values(system);
        ASSERT_EQ(system.get_count(), 1u);
        EXPECT_EQ(system[0], CoreString(missing.c_str()));
        EXPECT_EQ(app.run_timers(), 0u);
    }
}

// An instance that follows its source's file name leaves the derived
// attributes to the source; "filename_sys" is still written to the source.
TEST_F(FileNamesTest, AnInstanceFollowingItsSourceKeepsTheSourcesAttributes)
{
    OfObject& source = add("s", "GeometryAbcMesh");
    attr(source, "valid_data").set_bool(true);
    attr(source, "filename").set_string(temp_path("missing.abc").c_str());
    OfObject* instance = app.get_factory().add_instance(source, "i");
    ASSERT_TRUE(instance);
    wrapper(*instance).change_object_filenames(attr(*instance, "filename"));
    EXPECT_TRUE(attr(*instance, "valid_data").get_bool(0));
    EXPECT_TRUE(attr(source, "valid_data").get_bool(0));
    CoreVector<CoreString> system;
    attr(source, "filename_sys").get_values(system);
    EXPECT_EQ(system.get_count(), 1u);
}

TEST_F(FileNamesTest, AValidFileFilesASilentResyncThatWritesTheTabledAttributes)
{
    OfObject& mesh = add("m", "GeometryAbcMesh");
    change(mesh, path, "/xform/mesh");
    // Nothing derived is written before the resync runs.
    EXPECT_FALSE(attr(mesh, "valid_data").get_bool(0));
    CoreVector<CoreString> system;
    attr(mesh, "filename_sys").get_values(system);
    ASSERT_EQ(system.get_count(), 1u);
    ChangeCounter changes(mesh);
    EXPECT_EQ(app.run_timers(), 1u);
    EXPECT_TRUE(app.get_message_box_calls().empty());  // silent
    const std::vector<std::string> table = {"valid_data", "base_data_hash_key", "properties_hash_key",
                                            "anim_frame_count", "deform_frame_count", "data_hash_key_timestamp",
                                            "deformation_type", "deform_range"};
    std::vector<std::string> sorted = table;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(changed_among(changes, table), sorted);
    EXPECT_TRUE(attr(mesh, "valid_data").get_bool(0));
    EXPECT_EQ(attr(mesh, "deform_frame_count").get_long(0), 2);
    EXPECT_FALSE(attr(mesh, "base_data_hash_key").get_string(0).is_empty());
    EXPECT_TRUE(std::find(module_of(mesh).get_calls().begin(), module_of(mesh).get_calls().end(),
                          "set_matrices_as_dirty 1") != module_of(mesh).get_calls().end());
}

TEST_F(FileNamesTest, TransformsTakeThePivotValuesInPivotMode1AndTheMatrixInMode0)
{
    for (const int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode);
        OfObject& xform = add(mode ? "p" : "m", "AbcXform");
        attr(xform, "pivot_mode").set_long(mode);
        change(xform, path, "/xform");
        ASSERT_EQ(app.run_timers(), 1u);
        EXPECT_EQ(attr(xform, "anim_frame_count").get_long(0), 1);
        if (mode == 1) {
            EXPECT_DOUBLE_EQ(module_of(xform).get_transform_at(0.0).translation.x, 5.0);
            EXPECT_DOUBLE_EQ(attr(xform, "base_matrix").get_double(3), 0.0);
        } else {
            EXPECT_DOUBLE_EQ(attr(xform, "base_matrix").get_double(3), 5.0);
        }
    }
}

// A resync that finds no data writes the third table and reconfigures;
// only the mesh empties its data key.
TEST_F(FileNamesTest, AResyncWithoutDataResetsAndOnlyTheMeshEmptiesItsDataKey)
{
    for (const char* cls : {"GeometryAbcMesh", "GeometryAbcFur"}) {
        SCOPED_TRACE(cls);
        OfObject& object = add((std::string("n") + cls).c_str(), cls);
        attr(object, "valid_data").set_bool(true);
        attr(object, "data_hash_key").set_string("kept");
        attr(object, "base_data_hash_key").set_string("old");
        attr(object, "deform_frame_count").set_long(4);
        change(object, path, "/nothing");
        ASSERT_EQ(app.run_timers(), 1u);
        EXPECT_FALSE(attr(object, "valid_data").get_bool(0));
        EXPECT_TRUE(attr(object, "base_data_hash_key").get_string(0).is_empty());
        EXPECT_EQ(attr(object, "deform_frame_count").get_long(0), 1);
        EXPECT_EQ(attr(object, "data_hash_key").get_string(0),
                  CoreString(std::string(cls) == "GeometryAbcMesh" ? "" : "kept"));
    }
}

// The transform's resync reloads its variables; the camera's does not.
TEST_F(FileNamesTest, OnlyTheCameraResyncLeavesTheVariables)
{
    for (const char* cls : {"AbcXform", "CameraAlembic"}) {
        SCOPED_TRACE(cls);
        OfObject& object = add((std::string("v") + cls).c_str(), cls);
        AbcToolsObjectWrapper& w = wrapper(object);
        OfObjectVariableValue* answer = object.bind_local_variable("answer", nullptr);
        CoreArray<AbcInput::AbcVariable> variables(1);
        variables[0].name = "answer";
        variables[0].user_data = answer;
        CoreVector<unsigned int> missing;
        w.set_and_load_variables(variables, missing);
        ASSERT_EQ(missing.get_count(), 1u);  // no files yet
        change(object, path, std::string(cls) == "AbcXform" ? "/xform" : "/xform/cam");
        ASSERT_EQ(app.run_timers(), 1u);
        EXPECT_EQ(w.get_variables()[0].is_found, std::string(cls) == "AbcXform");
        EXPECT_EQ(answer->get_variable_value().get_count(), std::string(cls) == "AbcXform" ? 1u : 0u);
    }
}

// A resync of the mesh kind for an object whose wrapper is a transform's:
// nothing is written, and a warning says why.
TEST_F(FileNamesTest, AResyncOfAnotherKindWritesNothing)
{
    OfObject& xform = add("x", "AbcXform");
    AbcToolsMeshWrapper stray(xform, &record_resync);
    stray.set_files(AbcFileList(), "/xform/mesh");
    attr(xform, "object_name").set_string("/xform/mesh");
    attr(xform, "filename").set_string(path.c_str());
    stray.change_object_filenames(attr(xform, "filename"));
    CoreLogCapture log(2);
    ASSERT_EQ(app.run_timers(), 1u);
    EXPECT_FALSE(attr(xform, "valid_data").get_bool(0));
    EXPECT_EQ(attr(xform, "anim_frame_count").get_long(0), 0);
    const std::vector<CoreString> warnings = log.get_texts(2);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(log.contains("' has no mesh wrapper any more; its data is not written.\n", 2)) << warnings[0].get_data();
}

}  // namespace
