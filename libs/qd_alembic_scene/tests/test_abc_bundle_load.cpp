// Filling a bundle from an archive: the walk's items, names, paths, keys,
// visibilities and time ranges, then the geometries read or found in the
// shared resources per representation mode, deformation and failures.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "abc_bundle_test_support.h"
#include "qd_base/core_name_server.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_curve/curve_mesh.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_polymesh/poly_mesh.h"

namespace {

using namespace abc_scene_test;

class BundleLoadTest : public AbcBundleTest {};

TEST_F(BundleLoadTest, AnEmptyTopLeavesTheBundleAsItWas)
{
    write_archive(path("empty.abc"), [](Abc::OObject&) {});
    GeometryAlembicBundle bundle(&manager, files("empty.abc"));
    // One geometry and two items are set beforehand, so the counts after the load tell an
    // untouched bundle from one that was reset to zero.
    bundle.init(1, 2, 0, 0);
    TaskCounter tasks;
    load(bundle);
    EXPECT_EQ(bundle.get_items_count(), 2u);
    EXPECT_EQ(bundle.get_geometry_count(), 1u);
    // The variance output is written even though the bundle is left alone.
    EXPECT_EQ(variance, 0u);
    EXPECT_EQ(tasks.geometries, 0u);
}

TEST_F(BundleLoadTest, ItemsTakeFullNamesPathsInPlaceOfTheirTransformAndUniqueNames)
{
    // Four shapes with three distinct sets of points: S and T share theirs, so four items refer to
    // three geometries.
    write_archive(path("paths.abc"), [](Abc::OObject& top) {
        G::OXform x(top, "X");
        x.getSchema().set(translation(1, 0, 0));
        write_quad(x, "S", {square(0)});
        write_quad(x, "T", {square(0)});  // the same data as S: an instance
        G::OXform y(x, "Y");
        y.getSchema().set(translation(0, 2, 0));
        write_quad(y, "a:b", {square(5)});
        G::OXform z(top, "Z");
        write_quad(z, "a_b", {square(6)});
    });
    GeometryAlembicBundle bundle(&manager, files("paths.abc"));
    load(bundle);
    ASSERT_EQ(bundle.get_items_count(), 4u);
    EXPECT_EQ(bundle.get_geometry_count(), 3u);
    struct Case {
        const char* name;
        const char* path;
        unsigned int geometry;
        // The expected translation is accumulated down the hierarchy: a:b lies below X (1, 0, 0)
        // and Y (0, 2, 0), which gives (1, 2).
        double x, y;
    };
    // The first shape below a transform takes that transform's place in the path, so /X/S becomes
    // /S, and the next shape T goes below it as /S/T. The colon of a:b turns into an underscore,
    // which uses up the name a_b; /Z/a_b therefore becomes a_b1, although it has another parent.
    // Item names keep the archive's full names unchanged.
    const Case cases[] = {{"/X/S", "/S", 0, 1, 0},
                          {"/X/T", "/S/T", 0, 1, 0},
                          {"/X/Y/a:b", "/S/a_b", 1, 1, 2},  // takes the place of /S/Y
                          {"/Z/a_b", "/a_b1", 2, 0, 0}};
    for (unsigned int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_STREQ(bundle.get_item_name(i).get_data(), cases[i].name);
        EXPECT_STREQ(bundle.get_kinematic_path(i).get_data(), cases[i].path);
        EXPECT_EQ(bundle.get_geometry_indices()[i], cases[i].geometry);
        EXPECT_EQ(bundle.get_matrices()[i].m[0][3], cases[i].x);
        EXPECT_EQ(bundle.get_matrices()[i].m[1][3], cases[i].y);
        EXPECT_EQ(bundle.get_item_pointer(i)->getFullName(), cases[i].name);
    }
    EXPECT_EQ(bundle.get_geometry_name(0), "/X/S");
    EXPECT_TRUE(bundle.get_geometries()[0]);
    EXPECT_FALSE(bundle.is_animated());
    EXPECT_FALSE(bundle.get_visibility_animation().animated);
}

TEST_F(BundleLoadTest, RepeatedNamesGetTheNameServersAnswers)
{
    // The shapes take their transforms' places: the paths show their names.
    const std::vector<const char*> names = {"q",  "q",   "q1",  "q",  "q09", "q09", "q10", "q", "q99", "q99",
                                            "q99", "9",  "9",   "99", "9",   "a_9", "a_9", "a0", "a0", "a0"};
    write_archive(path("names.abc"), [&](Abc::OObject& top) {
        // Each shape gets a transform of its own and a different z, so no two shapes are instances
        // of one another and every path has a single part.
        for (size_t i = 0; i < names.size(); ++i) {
            G::OXform x(top, "x" + std::to_string(i));
            write_quad(x, names[i], {square(float(i))});
        }
    });
    GeometryAlembicBundle bundle(&manager, files("names.abc"));
    load(bundle);
    ASSERT_EQ(bundle.get_items_count(), names.size());
    CoreNameServer server;
    for (size_t i = 0; i < names.size(); ++i) {
        // The transform's name is requested before the shape's, as in the walk, even though the
        // path shows only the shape. Names already handed out affect later answers, so the order
        // of requests has to match.
        CoreString expected(("x" + std::to_string(i)).c_str());
        server.make_unique(expected);
        expected = names[i];
        // The expected name comes from the name server itself, so the test fixes which requests
        // are made and in which order, not the numbering scheme. The list mixes repeats with names
        // that already end in digits, which could meet a generated name.
        server.make_unique(expected);
        EXPECT_STREQ(bundle.get_kinematic_path(unsigned(i)).get_data(), ("/" + std::string(expected.get_data())).c_str())
            << i;
    }
}

TEST_F(BundleLoadTest, ObjectsBelowAnInstanceShareTheSourcesGeometries)
{
    write_archive(path("inst.abc"), [](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0, 1.0);
        G::OXform source(top, "source");
        write_quad(source, "still", {square(0)});
        write_quad(source, "moving", {square(1), square(2)}, frames);
        G::OXform place(top, "place");
        place.getSchema().set(translation(0, 0, 5));
        // The instance makes both children of source appear a second time below /place/copy,
        // without writing their data again.
        place.addChildInstance(source, "copy");
    });
    GeometryAlembicBundle bundle(&manager, files("inst.abc"));
    // The two numbers are the visibility mode and the deformation mode.
    load(bundle, 1, 1);
    ASSERT_EQ(bundle.get_items_count(), 4u);
    ASSERT_EQ(bundle.get_geometry_count(), 2u);
    const char* names[] = {"/source/still", "/source/moving", "/place/copy/still", "/place/copy/moving"};
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_STREQ(bundle.get_item_name(i).get_data(), names[i]) << i;
        // Items 2 and 3 are the instanced quads and must point back to geometries 0 and 1, hence i
        // % 2.
        EXPECT_EQ(bundle.get_geometry_indices()[i], i % 2) << i;
    }
    // The instance shares the geometry but not the placement: item 3 takes the z of 5 from place,
    // which the original under source does not have.
    EXPECT_EQ(bundle.get_matrices()[3].m[2][3], 5.0);
    EXPECT_EQ(bundle.get_geometry_anim_type(1), 1);
    EXPECT_TRUE(bundle.get_deformation_animation().animated);
}

// An instance walked before its source: the source takes the key its
// instance read, the same key and animation it has in an archive alone.
TEST_F(BundleLoadTest, ASourceMetAfterItsInstanceKeysAsWhenAlone)
{
    // Both archives get their source from this one function, so a difference in keys can come only
    // from the instance that precedes it in one of them.
    const auto write_source = [](G::OXform& source, const uint32_t& frames) {
        write_quad(source, "still", {square(0)});
        write_quad(source, "moving", {square(1), square(2)}, frames);
    };
    write_archive(path("late.abc"), [&](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0, 1.0);
        // a_place is created before source and is walked first, while its instance can be added
        // only once source exists.
        G::OXform place(top, "a_place");
        place.getSchema().set(translation(0, 0, 5));
        G::OXform source(top, "source");
        write_source(source, frames);
        place.addChildInstance(source, "copy");
    });
    write_archive(path("alone.abc"), [&](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0, 1.0);
        G::OXform source(top, "source");
        write_source(source, frames);
    });
    for (const int deformation_mode : {0, 1}) {
        SCOPED_TRACE(deformation_mode);
        GeometryAlembicBundle late(&manager, files("late.abc")), alone(&manager, files("alone.abc"));
        load(late, 1, deformation_mode);
        load(alone, 1, deformation_mode);
        ASSERT_EQ(late.get_items_count(), 4u);
        ASSERT_EQ(late.get_geometry_count(), 2u);
        ASSERT_EQ(alone.get_items_count(), 2u);
        const char* names[] = {"/a_place/copy/still", "/a_place/copy/moving", "/source/still", "/source/moving"};
        for (unsigned int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_STREQ(late.get_item_name(i).get_data(), names[i]);
            const CoreString& key = late.get_geometry_hash_key(late.get_geometry_indices()[i]);
            // Items 0 and 2 are the still quad, 1 and 3 the moving one. Taking i % 2 pairs both
            // the instance and the source with the same quad of the archive that has no instance.
            EXPECT_EQ(key, alone.get_geometry_hash_key(alone.get_geometry_indices()[i % 2]));
            // Equal keys must also end in one geometry slot: items 2 and 3 repeat the indices of
            // items 0 and 1, which is why four items give two geometries.
            EXPECT_EQ(late.get_geometry_indices()[i], late.get_geometry_indices()[i % 2]);
        }
        EXPECT_EQ(late.get_geometry_anim_type(late.get_geometry_indices()[3]),
                  alone.get_geometry_anim_type(alone.get_geometry_indices()[1]));
        EXPECT_EQ(late.get_deformation_animation().range, alone.get_deformation_animation().range);
        EXPECT_TRUE(late.get_deformation_animation().animated);
    }
}

TEST_F(BundleLoadTest, AHeterogeneousMeshIsKeyedByTheTopologyTime)
{
    write_archive(path("het.abc"), [](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0, 1.0);
        // The first sample is a quad and the second a triangle. The face counts and indices change
        // along with the points, which makes the mesh heterogeneous.
        G::OPolyMesh mesh(top, "h", frames);
        const std::vector<int32_t> quad = {0, 1, 2, 3}, counts = {4}, triangle = {0, 1, 2}, three = {3};
        mesh.getSchema().set(G::OPolyMeshSchema::Sample(square(0), quad, counts));
        const std::vector<G::V3f> tri = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        mesh.getSchema().set(G::OPolyMeshSchema::Sample(tri, triangle, three));
    });
    GeometryAlembicBundle bundle(&manager, files("het.abc"));
    // The last two arguments are the representation mode, here the heterogeneous one, and the
    // topology time.
    load(bundle, 1, 0, 1, 12.5);
    ASSERT_EQ(bundle.get_geometry_count(), 1u);
    EXPECT_EQ(variance, 2u);
    const std::string key = bundle.get_geometry_hash_key(0).get_data();
    // The length has to be checked first: on a shorter key, size() - 5 would wrap around and
    // substr would throw.
    ASSERT_GT(key.size(), 5u);
    // The key of a changing topology ends in the time it is read at, so two topology times give
    // two separate resources.
    EXPECT_EQ(key.substr(key.size() - 5), ":12.5");
    EXPECT_EQ(key.substr(0, 4), "ABC:");
    EXPECT_TRUE(bundle.get_deformation_animation().animated);
    // Two samples from time 1 in steps of 1 lie at 1 and 2, which are the ends of the range.
    EXPECT_EQ(bundle.get_deformation_animation().range, RUzuzVec2<double>(1.0, 2.0));
    EXPECT_EQ(bundle.get_animation_mode(), 2);
}

TEST_F(BundleLoadTest, VisibilityIsTrackedOnlyInModeOne)
{
    write_archive(path("vis.abc"), [](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0, 3.0);
        G::OXform hidden(top, "hidden");
        hidden.getSchema().set(translation(0, 0, 0));
        const int8_t off = 0;
        // A single sample on a sampling that starts at 3 gives one instant, time 3. The property
        // sits on the transform, not on the mesh.
        G::CreateVisibilityProperty(hidden, frames).set(&off);
        write_quad(hidden, "m", {square(0)});
        write_quad(top, "shown", {square(1)});
    });
    GeometryAlembicBundle tracked(&manager, files("vis.abc"));
    load(tracked, 1);
    ASSERT_EQ(tracked.get_visibilities().get_count(), 2u);
    // The mesh m has no visibility property of its own; it is hidden through its parent transform.
    EXPECT_FALSE(tracked.get_visibilities()[0]);
    EXPECT_TRUE(tracked.get_visibilities()[1]);
    // One constant property is an instant: the range is met, so animated.
    EXPECT_TRUE(tracked.get_visibility_animation().animated);
    EXPECT_EQ(tracked.get_visibility_animation().range, RUzuzVec2<double>(3.0, 3.0));

    GeometryAlembicBundle untracked(&manager, files("vis.abc"));
    load(untracked, 0);
    EXPECT_EQ(untracked.get_items_count(), 2u);
    // With tracking off the array is empty rather than filled with true, so code that reads it has
    // to check the count before indexing by item. The range also keeps its inverted starting
    // value.
    EXPECT_EQ(untracked.get_visibilities().get_count(), 0u);
    EXPECT_FALSE(untracked.get_visibility_animation().animated);
    EXPECT_EQ(untracked.get_visibility_animation().range.x, 2147483647.0);
}

TEST_F(BundleLoadTest, VelocitiesOnAStaticMeshMakeTheDeformationAnimated)
{
    write_archive(path("vel.abc"), [](Abc::OObject& top) {
        // One velocity for each of the quad's four points, on a mesh that has only one sample of
        // positions.
        const std::vector<G::V3f> v(4, G::V3f{0, 0, 1});
        write_quad(top, "m", {square(0)}, 0, v);
    });
    GeometryAlembicBundle bundle(&manager, files("vel.abc"));
    load(bundle);
    EXPECT_TRUE(bundle.get_deformation_animation().animated);
    // Animated does not imply a usable range: velocities set the flag, but a single sample adds no
    // times, so the range stays inverted. Code that steps over the range has to check its order
    // first.
    EXPECT_GT(bundle.get_deformation_animation().range.x, bundle.get_deformation_animation().range.y);
    EXPECT_TRUE(bundle.is_animated());
}

// One geometry of each variance: constant, homogeneous, heterogeneous mesh
// and curves.
class RepresentationTest : public AbcBundleTest {
protected:
    // The four shapes are created in the order of the slots in the cases below, and the tests use
    // that position as the geometry index. The constant mesh and the curves have one sample each,
    // the other two have two.
    RepresentationTest()
    {
        write_archive(path("four.abc"), [](Abc::OObject& top) {
            const uint32_t frames = uniform(top, 1.0, 1.0);
            write_quad(top, "constant", {square(0)}, frames);
            write_quad(top, "homogeneous", {square(1), square(2)}, frames);
            G::OPolyMesh het(top, "heterogeneous", frames);
            const std::vector<int32_t> quad = {0, 1, 2, 3}, counts = {4}, tri = {0, 1, 2}, three = {3};
            het.getSchema().set(G::OPolyMeshSchema::Sample(square(3), quad, counts));
            const std::vector<G::V3f> p3 = {{0, 0, 3}, {1, 0, 3}, {1, 1, 3}};
            het.getSchema().set(G::OPolyMeshSchema::Sample(p3, tri, three));
            G::OCurves curves(top, "curves", frames);
            const std::vector<G::V3f> points = {{0, 0, 0}, {0, 1, 0}};
            const std::vector<int32_t> vertices = {2};
            curves.getSchema().set(G::OCurvesSchema::Sample(points, vertices, G::kLinear, G::kNonPeriodic));
        });
    }
};

TEST_F(RepresentationTest, EachModeLoadsOrLooksUpItsVariances)
{
    // READ is a geometry this load reads with a task, FOUND one taken from the pool without a
    // task, and EMPTY a slot left null.
    enum Slot { READ, FOUND, EMPTY };
    struct Case {
        int mode;
        bool prefilled;  // another bundle loaded every geometry before
        Slot slots[4];   // constant, homogeneous, heterogeneous, curves
    };
    // The pool is looked at before a variance is left out: with every geometry present, modes 1
    // and 2 find even those they would not read. Mode 0 is the exception and leaves the
    // heterogeneous slot empty although the pool has it. In mode 2 the curves are read along with
    // the homogeneous mesh, though they have only one sample.
    const Case cases[] = {
        {0, false, {READ, READ, EMPTY, READ}},
        {1, false, {EMPTY, EMPTY, READ, EMPTY}},
        {2, false, {EMPTY, READ, EMPTY, READ}},
        {0, true, {FOUND, FOUND, EMPTY, FOUND}},
        {1, true, {FOUND, FOUND, FOUND, FOUND}},
        {2, true, {FOUND, FOUND, FOUND, FOUND}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.prefilled ? " prefilled" : ""));
        // Each case has a pool of its own, so geometries from an earlier case cannot turn a READ
        // into a FOUND. The pool is declared before the bundles that use it and so outlives them.
        ResourceBundleManager pool;
        GeometryAlembicBundle first(&pool, files("four.abc"));
        if (c.prefilled) {
            // Two loads are needed to fill the pool: the static mode reads the constant mesh, the
            // homogeneous mesh and the curves, and the heterogeneous mode adds the remaining one.
            AbcSceneBundleIO::load_geometry_pack(pool, object, &first, 1.0, 1.0, 1.0,
                                                 AbcSceneBundleIO::DEFORMATION_MODE_NONE,
                                                 AbcSceneBundleIO::REPRESENTATION_MODE_STATIC, 1, variance, nullptr);
            AbcSceneBundleIO::load_geometry_pack(pool, object, &first, 1.0, 1.0, 1.0,
                                                 AbcSceneBundleIO::DEFORMATION_MODE_NONE,
                                                 AbcSceneBundleIO::REPRESENTATION_MODE_HETEROGENEOUS, 1, variance,
                                                 nullptr);
        }
        GeometryAlembicBundle bundle(&pool, files("four.abc"));
        // The counter starts after the prefilling, so it sees the tasks of the tested load alone.
        TaskCounter tasks;
        AbcSceneBundleIO::load_geometry_pack(pool, object, &bundle, 1.0, 1.0, 1.0,
                                             AbcSceneBundleIO::DEFORMATION_MODE_NONE,
                                             static_cast<AbcSceneBundleIO::RepresentationMode>(c.mode), 1, variance,
                                             nullptr);
        ASSERT_EQ(bundle.get_geometry_count(), 4u);
        ASSERT_EQ(bundle.get_items_count(), 4u);
        // The variance is the highest one found in the archive, 2 for the heterogeneous mesh, and
        // does not depend on which geometries the mode loads.
        EXPECT_EQ(variance, 2u);
        unsigned int reads = 0;
        for (unsigned int g = 0; g < 4; ++g) {
            SCOPED_TRACE(g);
            EXPECT_EQ(bundle.get_geometry_indices()[g], g);
            EXPECT_EQ(bundle.get_geometries()[g] != nullptr, c.slots[g] != EMPTY);
            reads += c.slots[g] == READ;
        }
        // Null or not null cannot tell READ from FOUND; the task count does. Without prefilling
        // the modes 0, 1 and 2 read 3, 1 and 2 geometries, and after it none.
        EXPECT_EQ(tasks.geometries, reads);
        if (bundle.get_geometries()[3]) {
            EXPECT_TRUE(bundle.get_geometries()[3]->is_kindof(CurveMesh::class_info()));
        }
        if (bundle.get_geometries()[0]) {
            EXPECT_TRUE(bundle.get_geometries()[0]->is_kindof(PolyMesh::class_info()));
        }
    }
}

// Every hold a load takes on the pool's items is given back or kept by the
// bundle: once the bundles go, nothing stays in the pool, whichever mode
// found, read or left out the geometries, and a reload finds its own.
TEST_F(RepresentationTest, ThePoolIsEmptyOnceItsBundlesGo)
{
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        ResourceBundleManager pool;
        // The keys are kept outside the inner block, since they are needed after both bundles are
        // gone.
        std::vector<CoreString> keys;
        {
            auto first = std::make_unique<GeometryAlembicBundle>(&pool, files("four.abc"));
            AbcSceneBundleIO::load_geometry_pack(pool, object, first.get(), 1.0, 1.0, 1.0,
                                                 AbcSceneBundleIO::DEFORMATION_MODE_NONE,
                                                 AbcSceneBundleIO::REPRESENTATION_MODE_STATIC, 1, variance, nullptr);
            for (unsigned int g = 0; g < first->get_geometry_count(); ++g)
                if (first->get_geometries()[g]) keys.push_back(first->get_geometry_hash_key(g));
            // The static load leaves the heterogeneous slot null, so three of the four geometries
            // have a key to follow.
            ASSERT_EQ(keys.size(), 3u);
            GeometryAlembicBundle second(&pool, files("four.abc"));
            // The second pass reloads a bundle that already holds its geometries. A hold taken
            // again without giving back the earlier one would keep the item in the pool at the
            // end.
            for (int load = 0; load < 2; ++load)
                AbcSceneBundleIO::load_geometry_pack(pool, object, &second, 1.0, 1.0, 1.0,
                                                     AbcSceneBundleIO::DEFORMATION_MODE_NONE,
                                                     static_cast<AbcSceneBundleIO::RepresentationMode>(mode), 1,
                                                     variance, nullptr);
            std::vector<CoreString> kept;
            for (unsigned int g = 0; g < second.get_geometry_count(); ++g)
                if (second.get_geometries()[g]) kept.push_back(second.get_geometry_hash_key(g));
            // The first bundle goes before the checks, so an item still found afterwards is there
            // because of the second bundle.
            first.reset();
            // What the second bundle holds stays; the first's others went.
            for (const CoreString& key : keys) {
                const bool held = std::find(kept.begin(), kept.end(), key) != kept.end();
                ResourceBundleItem* item = pool.get_item(key);
                EXPECT_EQ(item != nullptr, held) << key.get_data();
                // get_item takes a hold of its own when it finds an item. Without this release the
                // test itself would keep the item alive and the final check would fail.
                if (item) pool.release_item(key);
            }
            for (const CoreString& key : kept) {
                ResourceBundleItem* item = pool.get_item(key);
                ASSERT_NE(item, nullptr) << key.get_data();
                EXPECT_NE(item->get_data(), nullptr) << key.get_data();
                pool.release_item(key);
            }
            // The second bundle may hold a key the first never had: mode 1 reads the heterogeneous
            // mesh. Keys that appear twice do no harm, as the check below only looks them up.
            keys.insert(keys.end(), kept.begin(), kept.end());
        }
        // Both bundles are gone here, so every lookup must give null. No release follows, because
        // a failed lookup takes no hold.
        for (const CoreString& key : keys) EXPECT_EQ(pool.get_item(key), nullptr) << key.get_data();
    }
}

TEST_F(RepresentationTest, ASecondLoadQueuesNoTask)
{
    GeometryAlembicBundle bundle(&manager, files("four.abc"));
    {
        // The inner block ends the first counter before the second one starts. The three tasks are
        // the constant mesh, the homogeneous mesh and the curves.
        TaskCounter tasks;
        load(bundle);
        EXPECT_EQ(tasks.geometries, 3u);
    }
    const GeometryObject* constant = bundle.get_geometries()[0];
    TaskCounter tasks;
    load(bundle);
    EXPECT_EQ(tasks.geometries, 0u);
    // The same pointer shows that the reload kept the geometry and did not replace it with an
    // equal one.
    EXPECT_EQ(bundle.get_geometries()[0], constant);
    EXPECT_EQ(bundle.get_items_count(), 4u);
}

TEST_F(BundleLoadTest, SamplesModeReadsPositionsOverOneFrameOnDemand)
{
    // Positions at z = t for t = 0, 1/48, 2/48, ... 2.
    write_archive(path("deform.abc"), [](Abc::OObject& top) {
        const uint32_t fine = uniform(top, 1.0 / 48.0, 0.0);
        std::vector<std::vector<G::V3f>> samples;
        // 97 samples at 48 per second: sample k lies at time k/48 and has its z at k/48, so a
        // position directly tells the time it was read at.
        for (int k = 0; k <= 96; ++k) samples.push_back(square(float(k) / 48.0f));
        write_quad(top, "m", samples, fine);
    });
    // The frame rate sets the width of the window: at 24 frames per second one frame is 1/24, or
    // two steps of this archive.
    factory().get_time().set_fps(24.0);
    GeometryAlembicBundle bundle(&manager, files("deform.abc"));
    load(bundle, 1, 3);
    const PolyMesh* mesh = static_cast<const PolyMesh*>(bundle.get_geometries()[0]);
    ASSERT_TRUE(mesh);
    const GeometryPointCloud& cloud = *mesh->get_point_cloud();
    const RUzuzTimeSampling& sampling = cloud.get_sampling();
    ASSERT_GE(sampling.get_sample_count(), 2u);
    // Sample times are relative to the load time and run from one frame before it to one frame
    // after it.
    EXPECT_NEAR(sampling.get_sample_time(0), -1.0 / 24.0, 1e-9);
    EXPECT_NEAR(sampling.get_sample_time(sampling.get_sample_count() - 1), 1.0 / 24.0, 1e-9);
    // In this mode the motion is carried by the position samples, so no velocities are stored
    // beside them.
    EXPECT_FALSE(cloud.has_velocities());
    for (unsigned int k = 0; k < sampling.get_sample_count(); ++k) {
        SCOPED_TRACE(k);
        // The positions of a sample are read when they are asked for, so this call and not the
        // load is what reaches the archive.
        const RUzuzVec3<float>* positions = cloud.get_sample_positions(k);
        ASSERT_TRUE(positions);
        // The load time is 1, so the sample at -1/24 must have z = 0.9583, which is archive sample
        // 46, and the one at +1/24 must have z = 1.0417, archive sample 50.
        const double z = 1.0 + sampling.get_sample_time(k);
        for (unsigned int i = 0; i < 4; ++i) EXPECT_NEAR(positions[i].z, z, 1e-5);
    }
}

TEST_F(BundleLoadTest, APositionSampleOfAnotherPointCountIsNotWritten)
{
    // The second sample has a fifth point its face indices do not use.
    write_archive(path("grow.abc"), [](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0 / 24.0, 1.0);
        std::vector<G::V3f> five = square(1);
        // The extra point changes the number of points but not the faces, so the topology gives no
        // hint that the sample does not fit.
        five.push_back(G::V3f{9, 9, 9});
        write_quad(top, "m", {square(0), five}, frames);
    });
    factory().get_time().set_fps(24.0);
    GeometryAlembicBundle bundle(&manager, files("grow.abc"));
    load(bundle, 1, 3);
    const GeometryObject* mesh = bundle.get_geometries()[0];
    ASSERT_TRUE(mesh);
    const GeometryPointCloud& cloud = *mesh->get_point_cloud();
    // The point count is taken from the first sample, and room for positions follows from it.
    ASSERT_EQ(cloud.get_point_count(), 4u);
    ASSERT_EQ(cloud.get_sampling().get_sample_count(), 2u);
    // Read on demand: only a sample of four points may be written.
    const RUzuzVec3<float>* first = cloud.get_sample_positions(0);
    ASSERT_TRUE(first);
    // The last corner of square(0) lies at y = 1 and z = 0, so these values show that the fitting
    // sample was read.
    EXPECT_EQ(first[3].y, 1.0f);
    EXPECT_EQ(first[3].z, 0.0f);
    // Asks for the five-point sample while the cloud has four points. The result is not checked;
    // the case rests on the call returning without writing the fifth point.
    cloud.get_sample_positions(1);
}

TEST_F(BundleLoadTest, NormalsAreReloadedForPolygonMeshesOnly)
{
    write_archive(path("normals.abc"), [](Abc::OObject& top) {
        const uint32_t frames = uniform(top, 1.0, 1.0);
        G::OPolyMesh mesh(top, "poly", frames);
        G::OSubD subd(top, "subd", frames);
        const std::vector<int32_t> quad = {0, 1, 2, 3}, counts = {4};
        // Two samples with different heights make both meshes deform. The offset of 5 keeps the
        // subdivision mesh's points apart from the polygon mesh's, so they become two geometries.
        for (int k = 0; k < 2; ++k) {
            G::ON3fGeomParam::Sample normals;
            // Face-varying normals need one value per face corner, which is four for the single
            // quad.
            normals.vals.assign(4, Abc::N3fTPTraits::value_type{0, 0, 1});
            normals.scope = G::kFacevaryingScope;
            mesh.getSchema().set(
                G::OPolyMeshSchema::Sample(square(float(k)), quad, counts, G::OV2fGeomParam::Sample(), normals));
            subd.getSchema().set(G::OSubDSchema::Sample(square(float(k) + 5), quad, counts));
        }
    });
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // A fresh pool for each mode, so the geometries read under mode 0 are not there to be
        // found under mode 1.
        ResourceBundleManager pool;
        GeometryAlembicBundle bundle(&pool, files("normals.abc"));
        AbcSceneBundleIO::load_geometry_pack(pool, object, &bundle, 1.0, 1.0, 1.0,
                                             static_cast<AbcSceneBundleIO::DeformationMode>(mode),
                                             AbcSceneBundleIO::REPRESENTATION_MODE_STATIC, 1, variance, nullptr);
        ASSERT_EQ(bundle.get_geometry_count(), 2u);
        const GeometryObject* poly = bundle.get_geometries()[0];
        const GeometryObject* subd = bundle.get_geometries()[1];
        ASSERT_TRUE(poly && subd);
        // The meshes are told apart by creation order: 0 is the polygon mesh and 1 the subdivision
        // mesh, which was written without normals.
        EXPECT_TRUE(bundle.is_geometry_subdiv(1));
        EXPECT_EQ(poly->get_normal_map_count(), 1u);
        EXPECT_EQ(subd->get_normal_map_count(), 0u);
        // The velocities of mode 1 come with the positions read.
        EXPECT_EQ(poly->get_point_cloud()->has_velocities(), mode == 1);
    }
}

TEST_F(BundleLoadTest, AMissingFileIsReportedAndItsSlotStaysEmpty)
{
    write_archive(path("gone.abc"), [](Abc::OObject& top) { write_quad(top, "m", {square(0)}); });
    // The bundle has to be created before the file is removed, since this is what opens the
    // archive.
    GeometryAlembicBundle bundle(&manager, files("gone.abc"));
    // The archive stays open in the cache; the file list no longer holds.
    std::filesystem::remove(path("gone.abc"));
    CoreLogCapture log(1);
    load(bundle);
    ASSERT_EQ(bundle.get_geometry_count(), 1u);
    // The walk still works on the open archive, so the item and its geometry slot exist. Only the
    // reading of the mesh fails, and the null geometry counts as no primitives.
    EXPECT_EQ(bundle.get_items_count(), 1u);
    EXPECT_EQ(bundle.get_geometries()[0], nullptr);
    EXPECT_EQ(bundle.get_primitive_count(), 0u);
    const std::string text = log.get_all_text().get_data();
    // The message has to name both the kind of geometry and the file, so the whole text up to the
    // error list is compared.
    EXPECT_NE(text.find("Alembic Bundle failed to load polymesh(es) from file(s) '" + path("gone.abc") +
                        "'. Errors: "),
              std::string::npos)
        << text;
    // The resource is registered without data: a later load tries again.
    ResourceBundleItem* item = manager.get_item(bundle.get_geometry_hash_key(0));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->get_data(), nullptr);
    // Gives back the hold taken by get_item above; the bundle's own hold on the empty item is not
    // affected.
    manager.release_item(bundle.get_geometry_hash_key(0));
}

TEST_F(BundleLoadTest, GeometriesFollowTheTableOrderBelowAndAbove256)
{
    // One count on each side of 256, where the order of the hash table changes.
    for (const int count : {5, 300}) {
        SCOPED_TRACE(count);
        const std::string name = "many" + std::to_string(count) + ".abc";
        write_archive(path(name), [count](Abc::OObject& top) {
            // Each quad has its own z, so none is an instance of another and there are as many
            // geometries as items.
            for (int i = 0; i < count; ++i) write_quad(top, "m" + std::to_string(i), {square(float(i))});
        });
        GeometryAlembicBundle bundle(&manager, files(name));
        load(bundle);
        ASSERT_EQ(bundle.get_items_count(), unsigned(count));
        ASSERT_EQ(bundle.get_geometry_count(), unsigned(count));
        // The same keys inserted in walk order into a table of that kind.
        CoreHashTable<CoreString, int> table;
        // The key is reached through item i's geometry index, because above 256 the geometry order
        // need not be the walk order. Inserting in walk order matters, as a table's iteration
        // order can depend on it.
        for (int i = 0; i < count; ++i)
            table.add(bundle.get_geometry_hash_key(bundle.get_geometry_indices()[i]), i);
        unsigned int g = 0;
        // Geometry g must be the g-th key the table yields, whichever order that is.
        for (auto it = table.begin(); it != table.end(); ++it, ++g)
            EXPECT_EQ(bundle.get_geometry_hash_key(g), it.get_key()) << g;
        if (count <= 256) {
            // Up to 256 entries the table yields its keys in insertion order, so item i simply has
            // geometry i. For 300 only the agreement with the table is checked.
            for (int i = 0; i < count; ++i) EXPECT_EQ(bundle.get_geometry_indices()[i], unsigned(i));
        }
    }
}

} // namespace
