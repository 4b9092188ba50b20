// The geometry and transform wrapper kinds: the deformation's keys at new
// times, "valid_data", the renderer's visibility, deformation motion blur,
// and each kind's handle and key prefix.

#include "abc_tools_wrapper_test_support.h"
#include "qd_appcore/app_dialog.h"
#include "qd_of/of_time.h"

using namespace abc_tools_test;

namespace {

// /xform/mesh moving by 1 between times 1 and 2 (homogeneous), /cloud points.
void write_mesh_archive(const std::string& path)
{
    // The archive holds one static transform with animated mesh and curves below it, and a point
    // cloud at the top level, so each geometry kind has an object to read.
    write_archive(path, [](Abc::OObject& top) {
        const uint32_t ts = uniform(top, 1.0, 1.0);
        G::OXform xform(top, "xform");
        // The transform gets no time sampling, so its translation of 5 is constant and the
        // movement seen by the tests is the mesh's own.
        xform.getSchema().set(translate_sample(5.0));
        G::OPolyMesh mesh(xform, "mesh", ts);
        const std::vector<int32_t> indices = {0, 1, 2, 3}, counts = {4};
        // Sample 0 spans x from 0 to 1 and sample 1 spans x from 1 to 2. The indices and counts
        // stay the same, which is what makes the mesh homogeneous.
        for (int k = 0; k < 2; ++k) {
            const std::vector<G::V3f> points = {{0.f + k, 0, 0}, {1.f + k, 0, 0}, {1.f + k, 1, 0}, {0.f + k, 1, 0}};
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
        }
        G::OCurves curves(xform, "curves", ts);
        const std::vector<int32_t> vertices = {2};
        curves.getSchema().set(G::OCurvesSchema::Sample(std::vector<G::V3f>{{0, 0, 0}, {1, 0, 0}}, vertices, G::kLinear));
        G::OPoints cloud(top, "cloud", ts);
        G::OPointsSchema::Sample sample;
        sample.positions = {{0, 0, 0}};
        sample.ids = {0};
        cloud.getSchema().set(sample);
    });
}

class GeometryWrapperTest : public WrapperTest {
protected:
    GeometryWrapperTest() : WrapperTest(true) {}
    void SetUp() override
    {
        WrapperTest::SetUp();
        app.get_factory().get_time().set_fps(24.0);
        path = temp_path("mesh.abc");
        write_mesh_archive(path);
    }
    // Gives an object a wrapper that is ready to deform. The deformation range 1 to 2 matches the
    // mesh's two samples. The tests pass 0, 1 or 2 as the type, where 1 is treated as homogeneous
    // and 2 as heterogeneous. The returned reference belongs to the object's wrapper, so the
    // object must outlive its use.
    AbcToolsMeshWrapper& deformed_mesh(OfObject& object, const int& type)
    {
        auto& wrapper = kind_of<AbcToolsMeshWrapper>(object);
        wrapper.set_files(files_of(path), "/xform/mesh");
        wrapper.set_deformed(true);
        wrapper.set_deformation_type(type);
        wrapper.set_file_deformation_start_time(1.0);
        wrapper.set_file_deformation_end_time(2.0);
        // Without this flag on_new_time does nothing, as InvalidDataStopsEverything checks.
        attr(object, "valid_data").set_bool(true);
        return wrapper;
    }
    std::string path;
};

// Deformation and animation are both switched on with ranges that contain 1.5, so the false
// "valid_data" is the one thing left that can stop the update.
TEST_F(GeometryWrapperTest, InvalidDataStopsEverything)
{
    OfObject& object = add("m", "GeometryAbcMesh");
    auto& wrapper = deformed_mesh(object, 1);
    wrapper.set_animated(true);
    wrapper.set_file_animation_start_time(1.0);
    wrapper.set_file_animation_end_time(2.0);
    attr(object, "valid_data").set_bool(false);
    // Calls recorded during the setup are dropped, and the counter is made after the last
    // attribute write, so both start empty and what they hold later comes from on_new_time.
    module_of(object).clear_calls();
    ChangeCounter changes(object);
    wrapper.set_object_time(1.5);
    EXPECT_FALSE(wrapper.on_new_time());
    EXPECT_TRUE(changes.names.empty());
    EXPECT_TRUE(module_of(object).get_calls().empty());
    // A null handle shows that the check on the data comes before the handle is built.
    EXPECT_EQ(wrapper.get_abc_handle(), nullptr);
}

// Homogeneous: a new time within the handle's 1e-4 computes no data key and
// writes none, but the deformation time moves (the properties key, which
// carries the time, is written). Heterogeneous: the base key at every new
// time, dirty or not.
TEST_F(GeometryWrapperTest, DeformationKeysAtNewTimes)
{
    OfObject& object = add("m", "GeometryAbcMesh");
    auto& wrapper = deformed_mesh(object, 1);
    ChangeCounter changes(object);
    wrapper.set_object_time(1.0);
    EXPECT_TRUE(wrapper.on_new_time());
    EXPECT_EQ(changes.count("data_hash_key"), 1u);
    EXPECT_EQ(changes.count("properties_hash_key"), 1u);
    const CoreString key = attr(object, "data_hash_key").get_string(0);
    EXPECT_FALSE(key.is_empty());
    // The step of 0.00005 is below the tolerance of 1e-4, so the data key count stays at 1 while
    // the properties key count goes from 1 to 2.
    wrapper.set_object_time(1.00005);
    wrapper.on_new_time();
    EXPECT_EQ(changes.count("data_hash_key"), 1u);
    EXPECT_EQ(changes.count("properties_hash_key"), 2u);
    EXPECT_DOUBLE_EQ(wrapper.get_deformation_new_time(), 1.00005);
    EXPECT_EQ(changes.count("base_data_hash_key"), 0u);

    OfObject& changing = add("h", "GeometryAbcMesh");
    auto& heterogeneous = deformed_mesh(changing, 2);
    ChangeCounter base_changes(changing);
    // The second time lies within the tolerance of the first and the third lies outside it, so the
    // loop covers a first key, a reused key and a new key.
    for (const double time : {1.0, 1.00005, 1.5}) {
        SCOPED_TRACE(time);
        // Emptied between times, so that each write shows.
        attr(changing, "base_data_hash_key").set_string("");
        heterogeneous.set_object_time(time);
        EXPECT_TRUE(heterogeneous.on_new_time());
        EXPECT_EQ(attr(changing, "base_data_hash_key").get_string(0), heterogeneous.get_data_hash_key());
        EXPECT_FALSE(heterogeneous.get_data_hash_key().is_empty());
    }
    // The base key was written three times, but the data key was written for 1.0 and 1.5 alone,
    // because 1.00005 reuses the key of 1.0.
    EXPECT_EQ(base_changes.count("data_hash_key"), 2u);
}

// The deformation type is 0 here, so the visibility is tested without the data keys. Mode 1 of
// "__visibility_mode__" lets the file's visibility drive the attributes.
TEST_F(GeometryWrapperTest, AlembicVisibilityDrivesDisplayAndRenderer)
{
    OfObject& object = add("m", "GeometryAbcMesh");
    auto& wrapper = deformed_mesh(object, 0);
    attr(object, "__visibility_mode__").set_long(1);
    // Hidden comes first so that both rounds change the state: visible to hidden, then hidden to
    // visible. An unchanged state would make update_visibility return false.
    for (const bool hidden : {true, false}) {
        wrapper.get_visibility_header().m_type = hidden ? AbcVisibilityHeader::VISIBILITY_TYPE_CONSTANT_HIDDEN
                                                        : AbcVisibilityHeader::VISIBILITY_TYPE_CONSTANT_VISIBLE;
        EXPECT_TRUE(wrapper.update_visibility());
        EXPECT_EQ(attr(object, "display_visible").get_bool(0), !hidden);
        // The renderer flag has the opposite sense of the display flag: a hidden object has
        // "display_visible" false and "unseen_by_renderer" true.
        EXPECT_EQ(attr(object, "unseen_by_renderer").get_bool(0), hidden);
    }
}

TEST_F(GeometryWrapperTest, HoldingPastTheEndHasNoDeformationMotionBlur)
{
    OfObject& object = add("m", "GeometryAbcMesh");
    auto& wrapper = deformed_mesh(object, 1);
    wrapper.set_object_time(1.5);
    wrapper.on_new_time();
    EXPECT_TRUE(wrapper.has_deformation_motion_blur());
    wrapper.set_object_time(2.5);
    wrapper.on_new_time();
    EXPECT_FALSE(wrapper.has_deformation_motion_blur());
    // Going back to 1.5, which had blur before, shows that the switched-off deformation removes it
    // and not the time.
    wrapper.set_deformed(false);
    wrapper.set_object_time(1.5);
    wrapper.on_new_time();
    EXPECT_FALSE(wrapper.has_deformation_motion_blur());
}

TEST_F(GeometryWrapperTest, EachKindBuildsItsHandleAndLinksUnderItsPrefix)
{
    // One row for each wrapper kind: the class to create, the object path, the expected resource
    // key prefix and what the built handle must be.
    struct Case {
        const char* cls;
        const char* name;
        const char* prefix;
        AbcInputArchiveHandle::ObjectType type;  // of a mesh handle; OBJECT_TYPE_NONE for the others
        bool geometry;
    };
    const Case cases[] = {
        {"AbcXform", "/xform", "abc_xform=", AbcInputArchiveHandle::OBJECT_TYPE_NONE, false},
        {"GeometryAbcMesh", "/xform/mesh", "abc_mesh=", AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH, true},
        {"GeometryAbcFur", "/xform/curves", "abc_curve=", AbcInputArchiveHandle::OBJECT_TYPE_CURVES, true},
        {"GeometryAbcPointCloud", "/cloud", "abc_point=", AbcInputArchiveHandle::OBJECT_TYPE_NONE, true},
        {"CameraAlembic", "/cam", "abc_cam=", AbcInputArchiveHandle::OBJECT_TYPE_NONE, false},
    };
    // The counter gives each object its own name, "o0" to "o4".
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        OfObject& object = add(("o" + std::to_string(n++)).c_str(), c.cls);
        auto* wrapper = static_cast<AbcToolsObjectWrapper*>(object.get_module_data());
        // The files are set through the concrete type, because each kind's own set_files takes no
        // prefix and adds its own. The base version expects the prefix from the caller. The casts
        // that don't fit the wrapper give null and are skipped.
        if (auto* xform = dynamic_cast<AbcToolsXformWrapper*>(wrapper)) xform->set_files(files_of(path), c.name);
        if (auto* mesh = dynamic_cast<AbcToolsMeshWrapper*>(wrapper)) mesh->set_files(files_of(path), c.name);
        if (auto* curves = dynamic_cast<AbcToolsCurvesWrapper*>(wrapper)) curves->set_files(files_of(path), c.name);
        if (auto* points = dynamic_cast<AbcToolsPointsWrapper*>(wrapper)) points->set_files(files_of(path), c.name);
        if (auto* camera = dynamic_cast<AbcToolsCameraWrapper*>(wrapper)) camera->set_files(files_of(path), c.name);
        // The resource key is the prefix followed directly by the file path, so two kinds reading
        // the same file have separate resources.
        EXPECT_NE(manager.resource_exists(CoreString(c.prefix) + CoreString(path.c_str())), nullptr);
        wrapper->build_handle();
        AbcToolsObjectHandle* handle = wrapper->get_abc_handle();
        ASSERT_TRUE(handle);
        auto* geometry = dynamic_cast<AbcToolsGeometryHandle*>(handle);
        EXPECT_EQ(geometry != nullptr, c.geometry);
        // The object type is compared just for handles that are mesh handles. For the others the
        // row's type is not looked at.
        if (auto* mesh = dynamic_cast<AbcToolsMeshHandle*>(handle)) {
            EXPECT_EQ(mesh->get_object_type(), c.type);
        }
        EXPECT_EQ(dynamic_cast<AbcToolsCameraHandle*>(handle) != nullptr, std::string(c.cls) == "CameraAlembic");
        EXPECT_EQ(dynamic_cast<AbcToolsPointsHandle*>(handle) != nullptr, std::string(c.cls) == "GeometryAbcPointCloud");
    }
}

}  // namespace

namespace {

// A touched file: the mesh and curves kinds keep the keys' time stamp, the
// transform (the base refresh) zeroes it; each files one resync.
TEST_F(GeometryWrapperTest, OnlyTheBaseRefreshZeroesTheKeysTimeStamp)
{
    for (const char* cls : {"AbcXform", "GeometryAbcMesh", "GeometryAbcFur"}) {
        SCOPED_TRACE(cls);
        OfObject& object = add((std::string("r") + cls).c_str(), cls);
        // The attribute needs one value before index 0 can be written.
        attr(object, "data_hash_key_timestamp").set_value_count(1, nullptr);
        // Any nonzero stamp would do, since the test looks at whether refresh sets it to zero.
        attr(object, "data_hash_key_timestamp").set_long(42, 0);
        attr(object, "object_name").set_string("/xform");
        static_cast<AbcToolsObjectWrapper*>(object.get_module_data())->refresh();
        EXPECT_EQ(attr(object, "data_hash_key_timestamp").get_long(0), std::string(cls) == "AbcXform" ? 0 : 42);
        // The answer has to be queued before the timers run, because the resync question is asked
        // from the timer. A count of 1 shows that this refresh filed one timer and that none was
        // left from the round before.
        app.push_message_box_answer(AppDialog::no());
        EXPECT_EQ(app.run_timers(), 1u);
    }
}

}  // namespace
