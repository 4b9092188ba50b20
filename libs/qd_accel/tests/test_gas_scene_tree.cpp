/*
 * Checks a tree over placed box objects: which objects get leaves, how leaves map to objects and
 * nodes, and what ray and frustum queries find, at rest and in motion. A test fills the object
 * list, builds the tree and sends a batch of rays or one box through it. It then reads the hits
 * from the batch, or the records each BoxObject keeps of the calls it received. Expected values
 * come from small hand-placed boxes or from a brute-force reference over all objects. The tree has
 * to be built again after the list or a placement changes, while motion data is filled on demand
 * during the queries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "qd_math/ruzuz_float_rounding.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "scene_tree_fixture.h"

using namespace gas_fixture;
using namespace scene_fixture;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Starting at z = -10 with a unit direction makes the distance equal to the entry z plus 10, so a
// unit box at the origin, entered at z = -0.5, gives 9.5.
Ray along_z(const double& x, const double& y, const double& time = 0.0) { return {D3(x, y, -10), D3(0, 0, 1), time}; }

M4 translation(const D3& t) { return M4::translation(t); }

struct SceneTreeTest : ::testing::Test {
    // objects is bound to scene, so scene has to stay declared before it.
    SceneTreeTest() : objects(scene) {}
    void build() { tree.create(app_of(scene), objects.list(), nullptr); }
    // Goes with a batch constructed with true; the all-hits query below goes with one constructed
    // with false.
    void nearest(Batch& batch) { tree.ray_hit_nearest_static(scene.worker(), scene.shader(), batch.ctx()); }
    void all(Batch& batch) { tree.ray_hit_static(scene.worker(), scene.shader(), batch.ctx()); }

    Scene scene;
    Objects objects;
    GasSceneTree tree;
};

std::vector<unsigned> values(const CoreArray<unsigned int>& a) { return std::vector<unsigned>(a.begin(), a.end()); }

TEST_F(SceneTreeTest, NoObjectsGiveAnEmptyTreeThatEveryRayMisses)
{
    build();
    EXPECT_EQ(tree.get_geometry_count(), 0.0);
    EXPECT_EQ(tree.get_primitive_count(), 0.0);
    EXPECT_TRUE(tree.get_tree().is_empty());
    Batch batch(scene, {along_z(0, 0)}, true);
    nearest(batch);
    // 1e308 is the distance of a ray that hit nothing, and the tests below use it as their miss
    // value.
    EXPECT_EQ(batch.nearest_t(0), 1e308);
    // With nothing to enclose, the tree's box must be the empty float box widened to double, not a
    // box of zeros that would place a point at the origin.
    const RUzuzBbox3<float> empty = tree.get_tree().get_bbox();
    EXPECT_EQ(tree.get_bbox().min.x, double(empty.min.x));
    EXPECT_EQ(tree.get_bbox().max.x, double(empty.max.x));
}

TEST_F(SceneTreeTest, OneObjectAsksForItsSubBoxesWithThresholdZeroSeveralWithPointThree)
{
    objects.add({unit_box(D3(0, 0, 0))});
    build();
    EXPECT_EQ(as_box(objects.objects[0]).threshold, 0.0f);
    // The first object is checked again after the second is added, as the threshold depends on the
    // number of objects and the rebuild must ask all of them anew.
    objects.add({unit_box(D3(3, 0, 0))});
    build();
    EXPECT_EQ(as_box(objects.objects[0]).threshold, 0.3f);
    EXPECT_EQ(as_box(objects.objects[1]).threshold, 0.3f);
}

TEST_F(SceneTreeTest, ObjectsThatPlaceNothingGetNoLeafAndNoCount)
{
    M4 flat;  // no extent along z
    flat.m[2][2] = 0.0;
    M4 nan;
    // One NaN in the translation is enough to spoil every x bound of the carried box.
    nan.m[0][3] = NaN;
    M4 huge;
    huge.m[0][0] = huge.m[1][1] = huge.m[2][2] = 1e200;  // determinant overflows
    objects.add({unit_box(D3(0, 0, 0))}, flat);
    objects.add({unit_box(D3(0, 0, 0))}, nan);
    objects.add({unit_box(D3(0, 0, 0))}, huge);
    objects.add_null();
    BoxObject* empty = objects.add({unit_box(D3(0, 0, 0))});
    empty->has_primitive_override = true;
    // A NaN count must drop the object altogether, because adding it would turn the tree's whole
    // primitive total into NaN.
    empty->primitives_override = NaN;
    objects.add({unit_box(D3(5, 0, 0))});
    build();
    // The five rejected entries still take up indices 0 to 4, so results refer to the caller's
    // list and not to a compacted one.
    EXPECT_EQ(values(tree.get_used_objects()), std::vector<unsigned>({5}));
    EXPECT_EQ(tree.get_geometry_count(), 1.0);
    EXPECT_EQ(tree.get_primitive_count(), 1.0);
}

TEST_F(SceneTreeTest, LeafTablesOfThreeAndTwoSubBoxes)
{
    objects.add({unit_box(D3(0, 0, 0)), unit_box(D3(2, 0, 0)), unit_box(D3(4, 0, 0))});
    objects.add({unit_box(D3(0, 3, 0)), unit_box(D3(2, 3, 0))});
    build();
    EXPECT_EQ(values(tree.get_used_objects()), std::vector<unsigned>({0, 1}));
    EXPECT_EQ(values(tree.get_node_counts()), std::vector<unsigned>({3, 2}));
    // An object's leaves are consecutive, so a leaf's node is its index minus the object's first
    // leaf: leaf 4 belongs to object 1 and is node 4 - 3 = 1.
    EXPECT_EQ(values(tree.get_first_leaves()), std::vector<unsigned>({0, 3}));
    EXPECT_EQ(values(tree.get_leaf_nodes()), std::vector<unsigned>({0, 1, 2, 0, 1}));
    EXPECT_EQ(values(tree.get_leaf_objects()), std::vector<unsigned>({0, 0, 0, 1, 1}));
    EXPECT_EQ(tree.get_primitive_count(), 5.0);
    // Each leaf's query starts at its own node.
    Batch batch(scene, {along_z(4, 0), along_z(2, 3)}, true);
    nearest(batch);
    // The first ray meets the third box of object 0 and the second ray the second box of object 1.
    // Starting at the object's root instead could not tell these nodes apart.
    EXPECT_EQ(batch.nearest_primitive(0), 2u);
    EXPECT_EQ(batch.nearest_primitive(1), 1u);
}

// Leaf boxes hold the carried sub-boxes: every bound rounds outward.
TEST_F(SceneTreeTest, WorldLeafBoxesRoundOutward)
{
    M4 turn = M4::translation(D3(0.1, 0.2, 0.3));
    turn.m[0][0] = turn.m[1][1] = std::cos(0.3);
    turn.m[0][1] = -std::sin(0.3);
    turn.m[1][0] = std::sin(0.3);
    // Values such as 0.1 have no exact float form, and the turn adds further rounding, so rounding
    // to nearest could leave a corner just outside its leaf.
    const RUzuzBbox3<double> part(D3(0.1, 0.1, 0.1), D3(0.7, 0.3, 0.9));
    objects.add({part}, turn);
    build();
    // With one object of one part, the box of the whole tree is the box of that single leaf.
    const RUzuzBbox3<float> leaf = tree.get_tree().get_bbox();
    for (unsigned c = 0; c < 8; ++c) {
        // The three low bits of c choose min or max per axis, giving all eight corners. They go
        // through float first because the sub-boxes reach the tree as floats, and those are what
        // the leaf has to hold.
        const D3 p(ruzuz_float_round_trip((c & 1) ? part.max.x : part.min.x),
                   ruzuz_float_round_trip((c & 2) ? part.max.y : part.min.y),
                   ruzuz_float_round_trip((c & 4) ? part.max.z : part.min.z));
        const D3 q = turn.transform_point(p);
        for (unsigned a = 0; a < 3; ++a) {
            EXPECT_LE(double(leaf.min[a]), q[a]);
            EXPECT_GE(double(leaf.max[a]), q[a]);
        }
    }
}

// (visibility word, mask, alternate flag, ray type) -> seen.
TEST_F(SceneTreeTest, VisibilityTable)
{
    struct Case {
        uint32_t flags;
        uint32_t mask;
        bool alternate;
        RUzuzRay::Type type;
        bool seen;
    };
    // With the alternate flag on, bit 15 shows an object whose mask hides it and bit 7 hides an
    // object whose mask shows it. With the flag off neither bit has an effect, as the paired rows
    // show.
    const uint32_t MASKED = 1u << 14, ALT_SEEN = 1u << 15, ALT_HIDDEN = 1u << 7;
    // Camera rays test bit 0 of the mask, so this clears that bit and leaves the rest set.
    const uint32_t no_camera = ~1u;
    const Case cases[] = {
        {0, no_camera, false, RUzuzRay::TYPE_CAMERA, true},    // the mask counts only with bit 14
        {MASKED, no_camera, false, RUzuzRay::TYPE_CAMERA, false},
        {MASKED, ~0u, false, RUzuzRay::TYPE_CAMERA, true},
        {MASKED | ALT_SEEN, no_camera, true, RUzuzRay::TYPE_CAMERA, true},
        {MASKED | ALT_SEEN, no_camera, false, RUzuzRay::TYPE_CAMERA, false},
        {MASKED | ALT_HIDDEN, ~0u, true, RUzuzRay::TYPE_CAMERA, false},
        {MASKED | ALT_HIDDEN, ~0u, false, RUzuzRay::TYPE_CAMERA, true},
        {0, ~(1u << 6), false, RUzuzRay::TYPE_PREVIZ, false},  // previz rays always read the mask
        {0, ~0u, false, RUzuzRay::TYPE_PREVIZ, true},
    };
    BoxObject* object = objects.add({unit_box(D3(0, 0, 0))});
    // Built once for all cases: the flags and the mask change between queries without a rebuild,
    // so the tree must read them when it is queried.
    build();
    for (const Case& c : cases) {
        object->set_visibility_flags(c.flags);
        object->set_ray_visibility_mask(c.mask);
        scene.shader().m_alternate_visibility = c.alternate;
        Batch batch(scene, {along_z(0, 0)}, true, c.type);
        nearest(batch);
        EXPECT_EQ(batch.nearest_t(0) < 1e308, c.seen) << c.flags << " " << c.mask << " " << c.alternate;
        // The frustum query of that ray type filters alike.
        Frustum frustum(scene, 0, D3(-1, -1, -1), D3(1, 1, 1));
        frustum.data.m_ray_type = c.type;
        frustum.data.m_world_frustum = &frustum.box;
        CoreVector<unsigned int> found;
        // Mode 0 lists the objects that overlap the box, so an object that is filtered out leaves
        // the list empty.
        frustum.data.m_objects = &found;
        tree.frustum_hit(scene.worker(), scene.shader(), frustum.ctx());
        EXPECT_EQ(found.get_count() == 1, c.seen);
    }
    scene.shader().m_alternate_visibility = false;
}

TEST_F(SceneTreeTest, SecondaryRaysStartAtTheObjectsRayOffset)
{
    BoxObject* object = objects.add({unit_box(D3(0, 0, 0))});
    object->set_ray_offset(0.125);
    build();
    const RUzuzRay::Type types[] = {RUzuzRay::TYPE_CAMERA, RUzuzRay::TYPE_PREVIZ, RUzuzRay::Type(2)};
    // Only the last type is moved forward: camera and previz rays keep the near bound of 0, while
    // the third starts at the object's own offset of 0.125.
    const double expected[] = {0.0, 0.0, 0.125};
    for (unsigned k = 0; k < 3; ++k) {
        // Every query appends to the records, so they are cleared to leave exactly one per ray
        // type.
        object->seen.clear();
        Batch batch(scene, {along_z(0, 0)}, true, types[k]);
        nearest(batch);
        ASSERT_EQ(object->seen.size(), 1u);
        EXPECT_EQ(object->seen[0].tnear_bound, expected[k]);
    }
}

TEST_F(SceneTreeTest, LeafRunsOnItsObjectPathWithTheOverride)
{
    objects.add({unit_box(D3(0, 0, 0))});
    BoxObject* second = objects.add({unit_box(D3(3, 0, 0))});
    GeometryOverride* overrides[1] = {reinterpret_cast<GeometryOverride*>(&scene)};  // never dereferenced
    // There is one override for two objects: entries are matched by object index, and an object
    // past the end of the array gets null, not a read beyond it.
    tree.create(app_of(scene), objects.list(), CoreBasicArray<GeometryOverride*>(overrides, 1), nullptr);
    Batch batch(scene, {along_z(3, 0), along_z(0, 0)}, true);
    nearest(batch);
    ASSERT_FALSE(second->seen.empty());
    EXPECT_EQ(second->seen[0].path_count, 1u);
    // The path must name the object by its index in the list, here 1, whichever ray of the batch
    // reached it first.
    EXPECT_EQ(second->seen[0].path_index, 1u);
    EXPECT_EQ(second->seen[0].path_override, nullptr);  // beyond the overrides
    EXPECT_EQ(second->seen[0].instance_level, 1u);
    const BoxObject& first = as_box(objects.objects[0]);
    ASSERT_FALSE(first.seen.empty());
    EXPECT_EQ(first.seen[0].path_override, overrides[0]);
}

// Nearest hits over placed objects: distances, primitives and world
// matrices against hits computed on the world-space boxes.
TEST_F(SceneTreeTest, NearestHitsOfPlacedObjectsMatchWorldBoxes)
{
    // The fixed seed keeps the generated scene the same from run to run, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-4, 4), scale(0.5, 2.0), angle(0, 6.28);
    std::vector<M4> matrices;
    for (unsigned k = 0; k < 12; ++k) {
        // Each matrix turns about z with one scale for x and y and another for z, then translates.
        // The scales start at 0.5, so no matrix is singular.
        M4 m = translation(D3(pos(rng), pos(rng), pos(rng)));
        const double a = angle(rng), s = scale(rng);
        m.m[0][0] = s * std::cos(a);
        m.m[0][1] = -s * std::sin(a);
        m.m[1][0] = s * std::sin(a);
        m.m[1][1] = s * std::cos(a);
        m.m[2][2] = scale(rng);
        matrices.push_back(m);
        objects.add({unit_box(D3(0, 0, 0), 0.4)}, m);
    }
    build();
    std::vector<Ray> rays;
    for (unsigned r = 0; r < 64; ++r) rays.push_back({D3(pos(rng), pos(rng), -20), D3(pos(rng) * 0.1, pos(rng) * 0.1, 1)});
    Batch batch(scene, rays, true);
    nearest(batch);
    for (unsigned r = 0; r < rays.size(); ++r) {
        double best = 1e308;
        int best_object = -1;
        for (unsigned k = 0; k < matrices.size(); ++k) {
            // Within an axis-aligned part, the z-only scale keeps it a box in
            // the object's space: the ray in that space enters where the
            // world ray enters the placed box.
            const M4 inv = matrices[k].inverse();
            // The direction is not normalised after the transform, so t means the same in object
            // space and in world space and the distances of all objects can be compared directly.
            const D3 o = inv.transform_point(rays[r].origin), d = inv.transform_vector(rays[r].direction);
            double t = 0;
            if (slab(o, d, unit_box(D3(0, 0, 0), 0.4), 0.0, 1e308, t) && t < best) {
                best = t;
                best_object = int(k);
            }
        }
        // The tolerance grows with the distance. A miss on both sides compares 1e308 with itself,
        // while a miss on one side only is still far beyond the tolerance.
        ASSERT_NEAR(batch.nearest_t(r), best, 1e-9 * std::max(1.0, best)) << r;
        if (best_object < 0) continue;
        const GeometryIntersection* hit = batch.map.get_path(r).m_first;
        ASSERT_NE(hit, nullptr);
        // Checking the object as well as the distance catches a correct t that was recorded under
        // the wrong instance.
        EXPECT_EQ(hit->get_object_desc().scene_objects[0].index, unsigned(best_object));
        for (unsigned e = 0; e < 16; ++e)
            EXPECT_NEAR(hit->get_world_matrix().data()[e], matrices[best_object].data()[e], 1e-12);
    }
}

// An all-hits query ends a ray at its first hit and leaves the nearest
// paths alone.
TEST_F(SceneTreeTest, AllHitsQueryMarksTheRayWithoutTouchingItsPath)
{
    objects.add({unit_box(D3(0, 0, 0))});
    objects.add({unit_box(D3(0, 0, 0))}, translation(D3(0, 0, 3)));
    objects.add({unit_box(D3(0, 0, 0))}, translation(D3(5, 0, 0)));
    build();
    Batch batch(scene, {along_z(0, 0), along_z(9, 0)}, false);
    all(batch);
    const std::vector<Hit> hits = batch.sorted_hits();
    // Ray 0 passes through two boxes, at z = 0 and z = 3, so a single hit shows that it stopped
    // after the first one found. The test does not say which of the two that is.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].ray, 0u);
    EXPECT_TRUE(batch.flags[0] & GeometryRaytraceData::FLAG_HIT);
    EXPECT_FALSE(batch.flags[1] & GeometryRaytraceData::FLAG_HIT);
    // A null first hit shows that the nearest path was not written, although the ray is flagged as
    // hit.
    EXPECT_EQ(batch.map.get_path(0).m_first, nullptr);
}

TEST_F(SceneTreeTest, FrustumModesListObjectsAndGatherWorldPoints)
{
    objects.add({unit_box(D3(0, 0, 0))}, translation(D3(10, 0, 0)));   // wholly inside
    objects.add({unit_box(D3(0, 0, 0))}, translation(D3(11.5, 0, 0)));  // half inside
    objects.add({unit_box(D3(0, 0, 0))}, translation(D3(30, 0, 0)));    // outside
    build();
    // The box ends at x = 11.5, the centre of the second object, which spans 11 to 12: it overlaps
    // but is not contained. The first spans 9.5 to 10.5 and lies wholly inside.
    const D3 lo(8, -2, -2), hi(11.5, 2, 2);
    for (int mode = 0; mode < 2; ++mode) {
        Frustum frustum(scene, mode, lo, hi);
        frustum.data.m_world_frustum = &frustum.box;
        CoreVector<unsigned int> found;
        frustum.data.m_objects = &found;
        tree.frustum_hit(scene.worker(), scene.shader(), frustum.ctx());
        std::vector<unsigned> list(found.begin(), found.end());
        // The order in which objects are found depends on the tree, so the list is sorted before
        // comparing.
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, mode == 0 ? std::vector<unsigned>({0, 1}) : std::vector<unsigned>({0})) << mode;
    }
    for (int mode = 2; mode < 4; ++mode) {
        Frustum frustum(scene, mode, lo, hi);
        frustum.data.m_world_frustum = &frustum.box;
        CoreVector<GeometryVertex> points;
        frustum.data.m_points = &points;
        tree.frustum_hit(scene.worker(), scene.shader(), frustum.ctx());
        ASSERT_EQ(points.get_count(), 12u) << mode;  // 8 corners, then the near 4 of the second
        for (const GeometryVertex& p : points) {
            EXPECT_TRUE(frustum.box.is_inside(p.m_position));
            // The smallest x in world space is 10 - 0.5 = 9.5. Points left in object space would
            // lie between -0.5 and 0.5 and fail here.
            EXPECT_GE(p.m_position.x, 9.5);
        }
    }
}

// ---- motion ------------------------------------------------------------------

struct SceneTreeMotionTest : SceneTreeTest {
    // Ray r at fraction w of the span between samples k and k + 1.
    double time_at(const CtxMotionBlur& blur, const unsigned& k, const double& w)
    {
        const RUzuzTimeSampling& s = blur.get_time_sampling();
        return s.get_sample_time(k) + w * (s.get_sample_time(k + 1) - s.get_sample_time(k));
    }
};

TEST_F(SceneTreeMotionTest, RayMatrixIsTheBlendOfItsSpanAndTheVectorsTakeTheNextSample)
{
    Blur blur(app_of(scene), 2, 1.0);
    blur.apply(scene.shader());
    const CtxMotionBlur& mb = scene.shader().m_motion_blur;
    const M4 a = translation(D3(0, 0, 0)), b = translation(D3(4, 0, 0));
    // The half size of 3 keeps the ray at x = 1 inside the box at the blended position, where the
    // box spans -2 to 4.
    BoxObject* object = objects.add({unit_box(D3(0, 0, 0), 3.0)});
    object->set_item_flags(1u << 13);
    object->set_global_matrix_key(mb.get_time_sampling().get_sample_time(0), a);
    object->set_global_matrix_key(mb.get_time_sampling().get_sample_time(1), b);
    build();
    Batch batch(scene, {along_z(1, 0, time_at(mb, 0, 0.25))}, true);
    tree.ray_hit_nearest_motion(scene.worker(), scene.shader(), batch.ctx());
    ASSERT_EQ(object->seen.size(), 1u);
    EXPECT_DOUBLE_EQ(object->seen[0].matrix.m[0][3], 1.0);  // 0.75 a + 0.25 b
    // The ray is carried by the inverse of the blend: world x of 1 less a translation of 1 gives
    // 0.
    EXPECT_DOUBLE_EQ(object->seen[0].local_ray.get_origin().x, 0.0);

    object->seen.clear();
    // With this flag on, hits also carry a second matrix. It is 4, the x of the next sample b,
    // while the matrix used for tracing stays the blend at 1.
    scene.shader().m_motion_blur.set_flag(true);
    Batch vectors(scene, {along_z(1, 0, time_at(mb, 0, 0.25))}, true);
    tree.ray_hit_nearest_motion(scene.worker(), scene.shader(), vectors.ctx());
    ASSERT_EQ(object->seen.size(), 1u);
    EXPECT_DOUBLE_EQ(object->seen[0].matrix_dt.m[0][3], 4.0);
    const GeometryIntersection* hit = vectors.map.get_path(0).m_first;
    ASSERT_NE(hit, nullptr);
    ASSERT_NE(hit->get_world_matrix_dt(), nullptr);
    EXPECT_DOUBLE_EQ(hit->get_world_matrix_dt()->m[0][3], 4.0);
    EXPECT_DOUBLE_EQ(hit->get_world_matrix().m[0][3], 1.0);
    scene.shader().m_motion_blur.set_flag(false);
}

TEST_F(SceneTreeMotionTest, SingularBlendMissesThatRayWithoutNaN)
{
    Blur blur(app_of(scene), 2, 1.0);
    blur.apply(scene.shader());
    const CtxMotionBlur& mb = scene.shader().m_motion_blur;
    // At fraction w the x and y scales are 1 - 2w: 0.8 at 0.1, zero at 0.5 and -0.8 at 0.9. Only
    // the middle ray meets a matrix without an inverse, and its neighbours in the same batch must
    // still hit.
    M4 half_turn;  // a half turn about z: the blend at 0.5 has no extent in x and y
    half_turn.m[0][0] = half_turn.m[1][1] = -1.0;
    BoxObject* object = objects.add({unit_box(D3(0, 0, 0), 2.0)});
    object->set_item_flags(1u << 13);
    object->set_global_matrix_key(mb.get_time_sampling().get_sample_time(0), M4());
    object->set_global_matrix_key(mb.get_time_sampling().get_sample_time(1), half_turn);
    build();
    Batch batch(scene, {along_z(0.1, 0, time_at(mb, 0, 0.1)), along_z(0.1, 0, time_at(mb, 0, 0.5)),
                        along_z(0.1, 0, time_at(mb, 0, 0.9))},
                true);
    tree.ray_hit_nearest_motion(scene.worker(), scene.shader(), batch.ctx());
    EXPECT_LT(batch.nearest_t(0), 1e308);
    EXPECT_EQ(batch.nearest_t(1), 1e308);
    EXPECT_LT(batch.nearest_t(2), 1e308);
    // A singular matrix inverted without a check would divide by zero and pass NaN on to the
    // object, so the rays it received are inspected as well as the distances.
    for (const BoxObject::Seen& s : object->seen) {
        EXPECT_FALSE(std::isnan(s.local_ray.get_origin().x));
        EXPECT_FALSE(std::isnan(s.local_ray.get_direction().x));
    }
}

TEST_F(SceneTreeMotionTest, OneSampleUsesThatSample)
{
    // With one sample there is no next one to blend with, so the motion query must work from that
    // sample alone.
    Blur blur(app_of(scene), 1, 0.0);
    blur.apply(scene.shader());
    BoxObject* object = objects.add({unit_box(D3(0, 0, 0))}, translation(D3(2, 0, 0)));
    objects.add({unit_box(D3(0, 0, 0))}, translation(D3(-2, 0, 0)));
    build();
    Batch batch(scene, {along_z(2, 0)}, true);
    tree.ray_hit_nearest_motion(scene.worker(), scene.shader(), batch.ctx());
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.5);
    for (const BoxObject::Seen& s : object->seen) EXPECT_DOUBLE_EQ(s.matrix.m[0][3], 2.0);
    // The objects sit at x = 2 and -2 with a half size of 0.5, which gives the bounds of 2.5
    // either way.
    const RUzuzBbox3<double> at = tree.get_bbox_at(scene.worker(), 0.0);
    EXPECT_EQ(at.min.x, -2.5);
    EXPECT_EQ(at.max.x, 2.5);
}

// A slot is rebuilt once per key (one sub-box call per sample), again after
// dirty_motion_blur and after create; its box at a time blends the samples
// and its matrices count in the memory.
TEST_F(SceneTreeMotionTest, SlotRebuildsOncePerKeyAndAfterDirtyAndCreate)
{
    Blur blur(app_of(scene), 2, 1.0);
    blur.apply(scene.shader());
    const CtxMotionBlur& mb = scene.shader().m_motion_blur;
    BoxObject* object = objects.add({unit_box(D3(0, 0, 0))});
    object->set_item_flags(1u << 13);
    object->set_global_matrix_key(mb.get_time_sampling().get_sample_time(0), translation(D3(0, 0, 0)));
    object->set_global_matrix_key(mb.get_time_sampling().get_sample_time(1), translation(D3(4, 0, 0)));
    build();
    // Taken after the build but before any motion query, so the later growth is what the motion
    // slot adds.
    const unsigned long long empty = tree.get_memory_size();
    // Halfway between the samples the box is at x = 2, so the ray hits only if the slot holds both
    // samples. The same time is used on every call, which keeps the key unchanged.
    const auto query = [&] {
        Batch batch(scene, {along_z(2, 0, time_at(mb, 0, 0.5))}, true);
        tree.ray_hit_nearest_motion(scene.worker(), scene.shader(), batch.ctx());
        EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.5);
    };
    // This call fills the slot before any ray does: one sub-box call for each of the two samples.
    // The query that follows finds the slot ready and adds none.
    const RUzuzBbox3<double> at = tree.get_bbox_at(scene.worker(), time_at(mb, 0, 0.5));
    EXPECT_EQ(at.min.x, 1.5);
    EXPECT_EQ(at.max.x, 2.5);
    EXPECT_EQ(object->boxes_at_calls.load(), 2u);
    EXPECT_GE(tree.get_memory_size(), empty + 2 * sizeof(M4));
    query();
    EXPECT_EQ(object->boxes_at_calls.load(), 2u);
    // The count goes from 2 to 4 here and to 6 after the new build, since each of them discards
    // the slot and the next query asks for both samples again.
    tree.dirty_motion_blur();
    query();
    EXPECT_EQ(object->boxes_at_calls.load(), 4u);
    build();
    query();
    EXPECT_EQ(object->boxes_at_calls.load(), 6u);
}

TEST_F(SceneTreeTest, CopyTracesLikeItsSource)
{
    objects.add({unit_box(D3(0, 0, 0)), unit_box(D3(2, 0, 0))}, translation(D3(0, 1, 0)));
    build();
    GasSceneTree copy(tree);
    // The source is replaced by an empty tree before the copy is used, so a copy that still relied
    // on the source's tables would fail.
    tree = GasSceneTree();
    Batch batch(scene, {along_z(2, 1)}, true);
    copy.ray_hit_nearest_static(scene.worker(), scene.shader(), batch.ctx());
    // The translation lifts the boxes to y = 1, so the ray at (2, 1) meets the second part, which
    // is primitive 1.
    EXPECT_EQ(batch.nearest_primitive(0), 1u);
    EXPECT_GT(copy.get_memory_size(), sizeof(GasSceneTree));
}

// An object placed by its attributes: an edit of its translation, rotation
// or scaling moves what the rays of the next tree meet.
TEST_F(SceneTreeTest, AnEditOfTheObjectsPlacementMovesWhatTheRaysMeet)
{
    // The scale starts at 1 1 1, so the first build places the plain unit box and the ray at x = 0
    // enters it at 9.5.
    ASSERT_NE(objects.factory().get_classes().add_from_cid(
                  "class \"PlacedBox\" { double[3] \"translate\" double[3] \"rotate\" "
                  "double[3] \"scale\" { value 1 1 1 } }"),
              nullptr);
    objects.factory().get_classes().get("PlacedBox")->set_callbacks(objects.table);
    OfObject* object = objects.factory().add_object("placed", "PlacedBox");
    auto* box = dynamic_cast<BoxObject*>(object->get_module());
    ASSERT_NE(box, nullptr);
    box->record = false;
    box->parts = {unit_box(D3(0, 0, 0))};
    // This object is made from its own class and not through objects.add, so it is put in the list
    // by hand.
    objects.objects.push_back(box);
    const auto edit = [&](const char* name, const D3& v) {
        for (unsigned i = 0; i < 3; ++i) object->get_attribute(name)->set_double(v[i], i, nullptr);
    };
    // Each edit keeps the earlier ones; rays along z from z = -10 at x.
    const struct {
        const char* name;
        D3 value;
        // Moved to z = 2 the box spans 1.5 to 2.5, so t is 11.5. Scaled by 4 it spans 0 to 4, so t
        // is 10. Turned about y the long side lies along x from 3 to 7, so x = 6.5 now hits at
        // 11.5 and 7.5 misses. Scaling after the turn would leave x = 6.5 a miss.
        double x_hit, t;
        double x_missed;
    } cases[] = {
        {"translate", D3(5, 0, 2), 5.0, 11.5, 0.0},
        {"scale", D3(1, 1, 4), 5.0, 10.0, 6.5},  // 4 long along z, 1 wide
        {"rotate", D3(0, 90, 0), 6.5, 11.5, 7.5},  // turned: 4 wide along x
    };
    build();
    Batch before(scene, {along_z(0, 0)}, true);
    nearest(before);
    EXPECT_NEAR(before.nearest_t(0), 9.5, 1e-9);
    for (const auto& c : cases) {
        edit(c.name, c.value);
        // The tree must be built again after each edit, before the rays can meet the object at its
        // new place.
        build();
        Batch batch(scene, {along_z(c.x_hit, 0), along_z(c.x_missed, 0)}, true);
        nearest(batch);
        EXPECT_NEAR(batch.nearest_t(0), c.t, 1e-9) << c.name;
        EXPECT_EQ(batch.nearest_t(1), 1e308) << c.name;
    }
}

}  // namespace

// The instancing leaves and the walks, built for SSE2 and for AVX2, give
// the same nearest hits on the same rays through placed objects.
TEST_F(SceneTreeTest, BothInstructionSetsGiveTheSameHits)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> pos(-4, 4), scale(0.5, 2.0), angle(0, 6.28);
    for (unsigned k = 0; k < 40; ++k) {
        M4 m = translation(D3(pos(rng), pos(rng), pos(rng)));
        const double a = angle(rng), s = scale(rng);
        m.m[0][0] = s * std::cos(a);
        m.m[0][1] = -s * std::sin(a);
        m.m[1][0] = s * std::sin(a);
        m.m[1][1] = s * std::cos(a);
        m.m[2][2] = scale(rng);
        // Two parts per object make the instancing leaves start at different nodes, and the parts
        // lie side by side, so many rays pass close to both.
        objects.add({unit_box(D3(0, 0, 0), 0.4), unit_box(D3(0.5, 0, 0), 0.2)}, m);
    }
    // Built once, outside both scopes, so the two runs trace the same tree and only the query code
    // differs.
    build();
    std::vector<Ray> rays;
    for (unsigned r = 0; r < 600; ++r)
        rays.push_back({D3(pos(rng), pos(rng), -20), D3(pos(rng) * 0.1, pos(rng) * 0.1, 1)});
    // Each run gets a fresh batch over the same rays, so no hit from the first run can shorten the
    // rays of the second. A miss is stored as object -1.
    const auto trace = [&](std::vector<double>& t, std::vector<int>& object) {
        Batch batch(scene, rays, true);
        nearest(batch);
        for (unsigned r = 0; r < rays.size(); ++r) {
            t.push_back(batch.nearest_t(r));
            const GeometryIntersection* hit = batch.map.get_path(r).m_first;
            object.push_back(hit ? int(hit->get_object_desc().scene_objects[0].index) : -1);
        }
    };
    std::vector<double> t[2];
    std::vector<int> object[2];
    {
        RUzuzKernelIsaScope sse2(RUzuzKernelIsa::SSE2);
        ASSERT_TRUE(sse2.is_set());
        trace(t[0], object[0]);
    }
    // Without enough real hits the comparison below could pass on misses alone.
    ASSERT_GT(std::count_if(object[0].begin(), object[0].end(), [](const int& o) { return o >= 0; }), 50);
    RUzuzKernelIsaScope avx2(RUzuzKernelIsa::AVX2);
    // The skip comes after the SSE2 run, so a processor without AVX2 still has that part checked.
    if (!avx2.is_set()) GTEST_SKIP() << "no AVX2 on this processor: only the SSE2 kernels ran";
    trace(t[1], object[1]);
    EXPECT_EQ(object[0], object[1]);
    ASSERT_EQ(t[0].size(), t[1].size());
    // The distances must agree bit for bit: comparing bytes allows no rounding difference and also
    // tells 0.0 from -0.0, which an ordinary comparison would treat as equal.
    for (size_t r = 0; r < t[0].size(); ++r) EXPECT_EQ(std::memcmp(&t[0][r], &t[1][r], sizeof(double)), 0) << r;
}
