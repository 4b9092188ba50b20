// Objects found by full name, the typed lookups, frame sampling and
// matrices flattened.
#include "abc_io_test_support.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/private/abc_lookups.h"
#include "qd_base/core_hash_table.h"

namespace {

using namespace abc_io_test;

// Writes small archives to a temp path, opens them through a handle and checks what the lookups
// return; the sampling and matrix tests at the end work on plain values with no file. The fixture
// writes one scene per test, keeps its handle in m_handle, and the tests start from top() or from
// the handle itself. The test with the tree of equal names runs on the base fixture, since it
// writes its own archive. Expected results are mostly tables of cases, with the case's name or
// input printed on failure.
class ObjectLookupTest : public AbcIoTest {
protected:
    void SetUp() override
    {
        // The base is set up before its helpers are used for the path and the handle; TearDown
        // goes the other way round.
        AbcIoTest::SetUp();
        // /a/b/c, a transform with a mesh, a camera and points, and a mesh
        // under a plain group.
        const std::string path = temp_path("scene.abc");
        // The writer objects are locals of the lambda, so they are destroyed, children before
        // parents, when it returns. Alembic finishes writing an object on its destruction, so none
        // may outlive the lambda.
        write_archive(path, [](Abc::OObject& top) {
            Abc::OObject a(top, "a");
            Abc::OObject b(a, "b");
            Abc::OObject c(b, "c");
            G::OXform xf(top, "xf");
            xf.getSchema().set(G::XformSample());
            const std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
            const std::vector<int32_t> indices = {0, 1, 2}, counts = {3};
            G::OPolyMesh shape(xf, "shape");
            shape.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
            G::OPolyMesh loose(a, "loose");
            loose.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
            G::OCamera cam(top, "cam");
            cam.getSchema().set(G::CameraSample());
            G::OPoints pts(top, "pts");
            // One point with the id 4 and no velocities; the points lookup below counts on exactly
            // one position.
            pts.getSchema().set({{{1, 2, 3}}, {4}, {}});
        });
        m_handle = get(files_of({path}));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use the handle
        // without checking it again.
        ASSERT_TRUE(m_handle->is_archive_valid());
    }
    void TearDown() override
    {
        m_handle.reset();
        AbcIoTest::TearDown();
    }
    Abc::IObject top() const { return archive_of(*m_handle)->getTop(); }

    Handle m_handle;
};

TEST_F(ObjectLookupTest, FullNamesIgnoreLeadingDoubledAndTrailingSeparators)
{
    for (const char* name : {"a/b/c", "/a/b/c", "a//b/c/", "//a/b//c//"}) {
        Abc::IObject out;
        EXPECT_TRUE(AbcInternal::get_object_by_full_name(top(), name, out)) << name;
        EXPECT_EQ(out.getFullName(), "/a/b/c") << name;
    }
    Abc::IObject a;
    ASSERT_TRUE(AbcInternal::get_object_by_full_name(top(), "a", a));
    Abc::IObject c;
    // The name is taken relative to the object passed in, while getFullName still counts from the
    // top of the archive: "b/c" from /a is /a/b/c.
    EXPECT_TRUE(AbcInternal::get_object_by_full_name(a, "b/c", c));
    EXPECT_EQ(c.getFullName(), "/a/b/c");
    // No part: the parent itself.
    for (const char* name : {"", "/", "//"}) {
        Abc::IObject out;
        EXPECT_TRUE(AbcInternal::get_object_by_full_name(a, name, out)) << name;
        EXPECT_EQ(out.getFullName(), "/a") << name;
    }
    // A missing part (names are case-sensitive) leaves out as it was.
    for (const char* name : {"a/x/c", "a/B/c", "a/b/c/d", "x"}) {
        // Starting out at /a makes a partial write visible. "a/b/c/d" fails only at its fourth
        // part, so a walk that stored each step in out would leave /a/b/c here.
        Abc::IObject out = a;
        EXPECT_FALSE(AbcInternal::get_object_by_full_name(top(), name, out)) << name;
        EXPECT_EQ(out.getFullName(), "/a") << name;
    }
}

TEST_F(ObjectLookupTest, TypedLookupsOpenTheirSchemaOrGiveNull)
{
    // A shape names the transform above it; a transform names itself.
    for (const char* name : {"xf/shape", "/xf", "xf"}) {
        const std::unique_ptr<G::IXform> xform = abc_lookups::find_xform_object(top(), name);
        ASSERT_NE(xform, nullptr) << name;
        EXPECT_TRUE(xform->valid()) << name;
        EXPECT_EQ(xform->getFullName(), "/xf") << name;
    }
    // In turn: a mesh whose parent is a plain group, the group itself, a missing child of an
    // existing object, and a missing top-level name. All must give null, not an object with an
    // invalid schema.
    for (const char* name : {"a/loose", "a", "cam/missing", "missing"})
        EXPECT_EQ(abc_lookups::find_xform_object(top(), name), nullptr) << name;

    const std::unique_ptr<G::ICamera> camera = abc_lookups::find_camera_object(top(), "/cam");
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->valid());
    // An object that exists with another schema gives null just as a missing one does.
    EXPECT_EQ(abc_lookups::find_camera_object(top(), "xf"), nullptr);
    EXPECT_EQ(abc_lookups::find_camera_object(top(), "nothing"), nullptr);
    const std::unique_ptr<G::IPoints> points = abc_lookups::find_points_object(top(), "pts");
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->getSchema().getValue().positions.size(), 1u);
    EXPECT_EQ(abc_lookups::find_points_object(top(), "cam"), nullptr);

    // Handed to the handle, which owns it from there.
    m_handle->set_object(abc_lookups::find_xform_object(top(), "xf/shape").release(),
                         AbcInputArchiveHandle::OBJECT_TYPE_XFORM);
    EXPECT_TRUE(m_handle->is_object_valid());
}

// The object list and both lookups by full name (from a top, and through
// the handle, which remembers the parent) hand out one state for each
// object: the discovery after a list reads the list's objects.
TEST_F(ObjectLookupTest, TheListAndTheLookupsByFullNameShareEachObjectsState)
{
    CoreHashTable<CoreString, Abc::IObject> objects;
    AbcInputArchiveManager::build_file_object_list(top(), objects, nullptr);
    // The plain groups /a, /a/b and /a/b/c are not counted: only objects with a schema are listed.
    ASSERT_EQ(objects.get_count(), 5u);  // the transform, two meshes, the camera, the points
    m_handle->lock();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const char* name = it.get_key().get_data();
        Abc::IObject by_name, by_handle;
        ASSERT_TRUE(AbcInternal::get_object_by_full_name(top(), it.get_key(), by_name)) << name;
        ASSERT_TRUE(abc_lookups::find_object(*m_handle, *archive_of(*m_handle), it.get_key(), by_handle)) << name;
        // Comparing the state pointers, not the names, tells one shared state from two separate
        // readers of the same object.
        EXPECT_EQ(by_name.getState().get(), it.get_value().getState().get()) << name;
        EXPECT_EQ(by_handle.getState().get(), it.get_value().getState().get()) << name;
        // The list's keys are full names with the leading separator, in the form getFullName
        // gives.
        EXPECT_EQ(by_handle.getFullName(), name);
    }
    m_handle->unlock();
}

TEST_F(AbcIoTest, LookupsThroughAHandleFindEachObjectWhateverCameBefore)
{
    // Objects of one parent in turn, of another parent of the same name,
    // and the same names after the handle lost its archive.
    const std::string path = temp_path("tree.abc");
    write_archive(path, [](Abc::OObject& top) {
        for (const char* root : {"a", "x"}) {
            Abc::OObject r(top, root);
            Abc::OObject b(r, "b");
            for (const char* leaf : {"c", "d"}) {
                Abc::OObject o(b, leaf);
                const int32_t v = 0;
                // Each leaf has a single property named after its root and itself, "ac" for /a/b/c
                // and "xc" for /x/b/c, so the name read back shows which of the two parents called
                // b was used.
                Abc::OScalarProperty(o.getProperties(), std::string(root) + leaf, Abc::DataType(Util::kInt32POD)).set(&v);
            }
        }
    });
    Handle handle = get(files_of({path}));
    // The order matters, as one handle serves all the cases: siblings, then the other b, then
    // back, then a missing child and a missing parent before a good name again. A null property
    // means no names are expected; /a does exist but has no properties.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c", "ac"}, {"a/b/d", "ad"}, {"/x/b/c", "xc"}, {"x//b/d/", "xd"}, {"/a/b/c", "ac"},
        {"/a/b/e", nullptr}, {"/a/q/c", nullptr}, {"/a/b/d", "ad"}, {"/a", nullptr}, {"//a//b///c//", "ac"}};
    for (const auto& [name, property] : cases) {
        CoreVector<CoreString> names;
        AbcInput::get_property_names(*handle, name, names);
        if (property) {
            ASSERT_EQ(names.get_count(), 1u) << name;
            EXPECT_EQ(names[0], property) << name;
        } else {
            EXPECT_TRUE(names.is_empty()) << name;
        }
    }
    // The handle is kept while its archive is released. /a/b/d was found before, so a remembered
    // parent that outlived the archive would still give "ad" here.
    manager().release_archive(handle.get());
    CoreVector<CoreString> names;
    AbcInput::get_property_names(*handle, "/a/b/d", names);
    EXPECT_TRUE(names.is_empty());
}

TEST(FrameSamplingTest, SamplesFromTheFloorOfTheStartToTheCeilingOfTheEnd)
{
    using Abc::TimeSampling;
    using Abc::TimeSamplingType;
    // A sample every 0.25 from time 0, so sample i lies at i * 0.25.
    const auto uniform = std::make_shared<TimeSampling>(0.25, 0.0);
    auto acyclic = [](std::vector<double> times) {
        return std::make_shared<TimeSampling>(TimeSamplingType(TimeSamplingType::kAcyclic), times);
    };
    struct Case {
        const char* what;
        Abc::TimeSamplingPtr sampling;
        uint64_t count;
        double start, end;
        std::vector<double> times;
        // Judged on the samples taken, not on the kind of sampling: {0, 1} out of the acyclic {0,
        // 1, 5} is uniform, while one sample or none is not.
        bool uniform;
    };
    // From 1.1 to 1.6 at 0.25, the floor is index 4 (1.0) and the ceiling index 7 (1.75), so four
    // samples. From 1.6 to 1.1 the floor is index 6 and the ceiling index 5, and only the floor's
    // sample, 1.5, is given. Indices are held within the count: with 3 samples, an end of 9.0
    // stops at index 2.
    const Case cases[] = {
        {"uniform 1 to 2", uniform, 20, 1.0, 2.0, {1.0, 1.25, 1.5, 1.75, 2.0}, true},
        {"acyclic uneven", acyclic({0, 1, 2, 4}), 4, 0.0, 4.0, {0, 1, 2, 4}, false},
        {"acyclic even", acyclic({0, 1, 2, 3}), 4, 0.0, 3.0, {0, 1, 2, 3}, true},
        {"start and end between samples", uniform, 20, 1.1, 1.6, {1.0, 1.25, 1.5, 1.75}, true},
        {"two samples", acyclic({0, 1, 5}), 3, 0.5, 0.9, {0, 1}, true},
        {"one sample", uniform, 20, 1.25, 1.25, {1.25}, false},
        {"before the first", acyclic({2, 3}), 2, -5.0, 1.0, {2}, false},
        {"past the count", uniform, 3, 0.0, 9.0, {0.0, 0.25, 0.5}, true},
        {"no samples", uniform, 0, 0.0, 1.0, {}, false},
        {"no sampling", nullptr, 5, 0.0, 1.0, {}, false},
        {"reversed", uniform, 20, 2.0, 1.0, {2.0}, false},
        {"reversed between samples", uniform, 20, 1.6, 1.1, {1.5}, false},
    };
    for (const Case& c : cases) {
        RUzuzTimeSampling out;
        // Filled beforehand, so that a call which leaves old content in place fails, also in the
        // cases that expect no samples.
        out.init(99.0);
        AbcInternal::get_frame_sampling(c.sampling, c.count, c.start, c.end, out);
        ASSERT_EQ(out.get_sample_count(), c.times.size()) << c.what;
        for (unsigned int i = 0; i < out.get_sample_count(); ++i)
            EXPECT_NEAR(out.get_sample_time(i), c.times[i], 1e-12) << c.what << " " << i;
        EXPECT_EQ(out.is_uniform(), c.uniform) << c.what;
        // From the floor and ceiling found beforehand: the same samples.
        if (!c.sampling || c.count == 0 || c.end < c.start) continue;
        const auto n = static_cast<Abc::index_t>(c.count);
        // Floor and ceiling are pairs of a sample index and its time.
        const auto floor = c.sampling->getFloorIndex(c.start, n);
        const auto ceil = c.sampling->getCeilIndex(c.end, n);
        if (ceil.first < floor.first) continue;
        RUzuzTimeSampling found;
        found.init(99.0);
        // This overload takes the sampling by reference, hence the skip of null samplings above.
        // Its times are compared exactly with the first call's, without the tolerance.
        AbcInternal::get_frame_sampling(*c.sampling, floor, ceil, found);
        ASSERT_EQ(found.get_sample_count(), c.times.size()) << c.what;
        for (unsigned int i = 0; i < found.get_sample_count(); ++i)
            EXPECT_EQ(found.get_sample_time(i), out.get_sample_time(i)) << c.what << " " << i;
        EXPECT_EQ(found.is_uniform(), c.uniform) << c.what;
    }
}

TEST(MatrixArrayTest, ElementsComeRowAfterRow)
{
    const CoreArray<double> identity = AbcInternal::convert_matrix_to_array(RUzuzMatrix4x4<double>());
    ASSERT_EQ(identity.get_count(), 16u);
    // In a flattened 4x4 the diagonal lies at 0, 5, 10 and 15. The identity is symmetric, so this
    // part can't tell rows from columns; the next matrix does.
    for (unsigned int i = 0; i < 16; ++i) EXPECT_EQ(identity[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
    // Each element spells its row and column: m[1][2] is 12 and must land at index 6, as 6 / 4 is
    // 1 and 6 % 4 is 2. Column after column would put 21 there.
    RUzuzMatrix4x4<double> m;
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) m[r][c] = 10.0 * r + c;
    const CoreArray<double> values = AbcInternal::convert_matrix_to_array(m);
    for (unsigned int i = 0; i < 16; ++i) EXPECT_EQ(values[i], 10.0 * (i / 4) + i % 4) << i;
}

}  // namespace
