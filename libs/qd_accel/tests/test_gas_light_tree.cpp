// The light tree over test legacy lights whose geometries are boxes: which
// lights get leaves, visibility rules, the single-leaf shortcut, motion
// slots across creates, and nearest hits and world paths of random static
// and moving light sets against a brute-force walk over their geometries.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "light_tree_fixture.h"
#include "qd_accel/gas_light_tree.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_legacy/module_light_legacy.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"

using namespace gas_fixture;
using namespace light_fixture;

namespace {

// Builds a light tree from small box lights, traces rays along z through it and compares the
// nearest distances with values worked out by hand or by a brute-force walk. Tests fill the
// fixture's light list and call build() before tracing; a change to the list reaches the tree only
// through another build(). Each Batch holds the rays and results of one trace, and a ray that hits
// nothing reads 1e308. The expected distances follow from rays that start at z = -10, so a box
// whose near face is at z = -1 is hit at 9. Motion tests also apply a Blur to the shader before
// they read sample times or trace.
TEST_F(LightTreeTest, AnEmptyListGivesAnEmptyTreeThatEveryRayMisses)
{
    build();
    EXPECT_TRUE(tree.get_tree().is_empty());
    EXPECT_EQ(tree.get_lights().get_count(), 0u);
    Batch batch(scene, {along_z(0, 0)}, true);
    nearest(batch);
    EXPECT_EQ(batch.nearest_t(0), 1e308);
}

TEST_F(LightTreeTest, OnlyLegacyLightsWithPrimitivesGetLeavesAndOneLeafIsCalledDirectly)
{
    TestLight* lit = add({box(D3(-1, -1, -1), D3(1, 1, 1))});
    add({});  // no geometry
    ModuleLight plain;
    lights.push_back(&plain);
    lights.push_back(nullptr);
    build();
    // The plain ModuleLight and the null entry are dropped, while the legacy light without
    // geometry stays in the list and merely gets no leaf.
    ASSERT_EQ(tree.get_lights().get_count(), 2u);
    EXPECT_EQ(tree.get_lights()[0], lit);
    ASSERT_EQ(tree.get_leaf_lights().get_count(), 1u);
    // Leaf entries are indices into get_lights(), not pointers, so 0 here means lit.
    EXPECT_EQ(tree.get_leaf_lights()[0], 0u);
    unsigned calls = 0;
    geometry_of(lit).on_intersect = [&](const GeometryRaytraceCtx&, unsigned) { ++calls; };
    Batch miss(scene, {along_z(50, 50)}, true);  // far outside the leaf box
    nearest(miss);
    // The ray at x = y = 50 misses the box, yet the geometry is still called once: with a single
    // leaf no box test comes first.
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(miss.nearest_t(0), 1e308);
    Batch hit(scene, {along_z(0, 0)}, true);
    nearest(hit);
    EXPECT_DOUBLE_EQ(hit.nearest_t(0), 9.0);
}

TEST_F(LightTreeTest, LightsTheQueryShouldNotSeeAreSkipped)
{
    TestLight* light = add({box(D3(-1, -1, -1), D3(1, 1, 1))});
    add({box(D3(10, 10, -1), D3(11, 11, 1))});  // a second leaf: no shortcut
    build();
    // Each call traces a fresh batch against the tree already built. No build() runs between the
    // attribute changes below, so visibility has to follow the light's current attributes at trace
    // time.
    const auto hits = [&]() {
        Batch batch(scene, {along_z(0, 0)}, true);
        nearest(batch);
        return batch.nearest_t(0) < 1e308;
    };
    EXPECT_TRUE(hits());
    OfObject* object = light->get_object();
    object->get_attribute(CoreString("affect_diffuse"))->set_bool(false);
    // One of the two flags is enough to keep the light visible; it disappears only once both are
    // off.
    EXPECT_TRUE(hits());
    object->get_attribute(CoreString("affect_specular"))->set_bool(false);
    EXPECT_FALSE(hits());
    object->get_attribute(CoreString("affect_diffuse"))->set_bool(true);

    // A non-emitter only while the fragment asks for no emitters.
    g_next_emitter = false;
    // This box lies behind the first light on the same ray, with its near face at z = 3, so it
    // gives 13 when nothing in front of it counts.
    add({box(D3(-1, -1, 3), D3(1, 1, 4))});
    g_next_emitter = true;
    build();
    CtxFragment fragment;
    scene.shader().m_fragment = &fragment;
    Batch plain(scene, {along_z(0, 0)}, true);
    nearest(plain);
    EXPECT_DOUBLE_EQ(plain.nearest_t(0), 9.0);
    fragment.m_mode = 1;
    Batch emitters(scene, {along_z(0, 0)}, true);
    nearest(emitters);
    EXPECT_DOUBLE_EQ(emitters.nearest_t(0), 9.0);  // the emitter in front still
    // With the emitter in front hidden, only the non-emitter remains on the ray. Mode 1 must then
    // give a miss, and mode 0 must give 13.
    light->get_object()->get_attribute(CoreString("affect_specular"))->set_bool(false);
    light->get_object()->get_attribute(CoreString("affect_diffuse"))->set_bool(false);
    Batch behind(scene, {along_z(0, 0)}, true);
    nearest(behind);
    EXPECT_EQ(behind.nearest_t(0), 1e308);  // the non-emitter skipped
    fragment.m_mode = 0;
    Batch again(scene, {along_z(0, 0)}, true);
    nearest(again);
    EXPECT_DOUBLE_EQ(again.nearest_t(0), 13.0);
    // The fragment is a local, so the shader must let go of its address before the test body ends.
    scene.shader().m_fragment = nullptr;
}

TEST_F(LightTreeTest, ACopyTracesLikeItsSource)
{
    add({box(D3(-1, -1, -1), D3(1, 1, 1))}, M4::translation(D3(2, 0, 0)));
    add({box(D3(-1, -1, 2), D3(1, 1, 3))});
    build();
    const GasLightTree copy(tree);
    // Emptying the source after the copy shows that the copy keeps its own lights and nodes; the
    // trace below would miss if it still relied on the source.
    tree.create(CoreBasicArray<ModuleLight*>(), nullptr);
    Batch batch(scene, {along_z(2, 0), along_z(0, 0), along_z(9, 9)}, true);
    copy.ray_hit_nearest_static(scene.worker(), scene.shader(), batch.ctx());
    // The first light is shifted to x from 1 to 3, so the ray at x = 2 meets it at 9. The ray at x
    // = 0 passes beside it and reaches the second box, whose near face is at z = 2, at 12.
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.0);
    EXPECT_DOUBLE_EQ(batch.nearest_t(1), 12.0);
    EXPECT_EQ(batch.nearest_t(2), 1e308);
    EXPECT_EQ(copy.get_lights().get_count(), 2u);
    EXPECT_GT(copy.get_memory_size(), sizeof(GasLightTree));
}

struct LightTreeMotionTest : LightTreeTest {
    // Returns the time a fraction w of the way from sample k to sample k + 1, so k + 1 must still
    // be a valid sample index.
    double time_at(const CtxMotionBlur& blur, const unsigned& k, const double& w)
    {
        const RUzuzTimeSampling& s = blur.get_time_sampling();
        return s.get_sample_time(k) + w * (s.get_sample_time(k + 1) - s.get_sample_time(k));
    }
};

TEST_F(LightTreeMotionTest, ACreateWithoutLeavesResetsTheMotionSlots)
{
    Blur blur(app_of(scene), 2, 1.0);
    blur.apply(scene.shader());
    add({box(D3(-1, -1, -1), D3(1, 1, 1))});
    add({box(D3(5, 5, -1), D3(6, 6, 1))});
    build();
    // Tracing with motion before the list changes puts the slots for two leaves to use, so the
    // later create has earlier state to reset.
    Batch first(scene, {along_z(0, 0, 0.0)}, true);
    tree.ray_hit_nearest_motion(scene.worker(), scene.shader(), first.ctx());
    EXPECT_DOUBLE_EQ(first.nearest_t(0), 9.0);
    lights.clear();
    // A light without primitives keeps the list non-empty while leaving the tree without leaves.
    add({});
    build();
    EXPECT_TRUE(tree.get_tree().is_empty());
    Batch second(scene, {along_z(0, 0, 0.0)}, true);
    tree.ray_hit_nearest_motion(scene.worker(), scene.shader(), second.ctx());
    EXPECT_EQ(second.nearest_t(0), 1e308);
    Batch all(scene, {along_z(0, 0, 0.0)}, false);
    tree.ray_hit_motion(scene.worker(), scene.shader(), all.ctx());
    EXPECT_TRUE(all.sorted_hits().empty());
}

TEST_F(LightTreeMotionTest, AStillLightUsesItsStaticMatrixAtEverySample)
{
    Blur blur(app_of(scene), 2, 1.0);
    blur.apply(scene.shader());
    const CtxMotionBlur& mb = scene.shader().m_motion_blur;
    TestLight* light = add({box(D3(-1, -1, -1), D3(1, 1, 1))}, M4::translation(D3(3, 0, 0)));
    add({box(D3(50, 50, -1), D3(51, 51, 1))});
    // The key is set but item flag bit 13 is not, so it must be ignored. At x = 9 the box would
    // span 8 to 10 and the ray at x = 3 would miss it.
    light->set_global_matrix_key(mb.get_time_sampling().get_sample_time(1), M4::translation(D3(9, 0, 0)));
    build();
    Batch batch(scene, {along_z(3, 0, time_at(mb, 0, 0.75))}, true);
    tree.ray_hit_nearest_motion(scene.worker(), scene.shader(), batch.ctx());
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.0);
    const GeometryIntersection* hit = batch.map.get_path(0).m_first;
    ASSERT_NE(hit, nullptr);
    // Element [0][3] is the x translation; 3 shows that the hit also reports the static matrix and
    // not the key's.
    EXPECT_DOUBLE_EQ(hit->get_world_matrix().m[0][3], 3.0);
}

// Nearest hits of random light sets, still and moving, against every
// primitive of every visible light walked in world space.
TEST_F(LightTreeMotionTest, RandomLightSetsAgreeWithBruteForce)
{
    // The fixed seed makes a failing set repeatable. The generator is not reseeded between the two
    // passes, so the moving pass draws different boxes.
    std::mt19937 rng(62);
    std::uniform_real_distribution<double> u(-6.0, 6.0);
    std::uniform_real_distribution<double> size(0.2, 1.5);
    for (int moving = 0; moving < 2; ++moving) {
        SCOPED_TRACE(moving);
        // The brute-force walk goes over this same list, so lights of the previous pass must leave
        // it before their objects are removed.
        lights.clear();
        geometries.clear();
        factory().remove_all_objects();
        Blur blur(app_of(scene), 3, 1.0);
        blur.apply(scene.shader());
        const CtxMotionBlur& mb = scene.shader().m_motion_blur;
        for (unsigned l = 0; l < 12; ++l) {
            std::vector<RUzuzBbox3<double>> boxes;
            // Lights get 1, 2, 3, 1, ... boxes, which covers leaves with one and with several
            // primitives.
            const unsigned n = 1 + l % 3;
            for (unsigned p = 0; p < n; ++p) {
                const D3 c(u(rng), u(rng), u(rng) * 0.5);
                const double h = size(rng);
                boxes.push_back(box(c - D3(h, h, h), c + D3(h, h, h)));
            }
            TestLight* light = add(boxes, M4::translation(D3(u(rng) * 0.3, u(rng) * 0.3, 0)));
            // Only odd lights move, so the second pass mixes keyed and still lights in one tree.
            if (moving && l % 2) {
                light->set_item_flags(1u << 13);
                // Every sample gets a key. The z shift grows from 0 to 0.2, so hit distances
                // depend on time as well as which box is hit.
                for (unsigned k = 0; k < 3; ++k)
                    light->set_global_matrix_key(mb.get_time_sampling().get_sample_time(k),
                                                 M4::translation(D3(u(rng) * 0.3, u(rng) * 0.3, 0.1 * k)));
            }
        }
        build();
        std::vector<Ray> rays;
        for (unsigned r = 0; r < 200; ++r) {
            // Rays alternate between the two sample intervals and step through sevenths of them:
            // ray 9 lies 2/7 into the second interval.
            const double t = moving ? time_at(mb, r % 2, (r % 7) / 7.0) : 0.0;
            rays.push_back(along_z(u(rng), u(rng), t));
        }
        Batch batch(scene, rays, true);
        if (moving)
            tree.ray_hit_nearest_motion(scene.worker(), scene.shader(), batch.ctx());
        else
            nearest(batch);
        unsigned hit_count = 0;
        for (unsigned r = 0; r < rays.size(); ++r) {
            double best = 1e308;
            const GeometryObject* best_geometry = nullptr;
            M4 best_matrix;
            for (ModuleLight* entry : lights) {
                const TestLight* light = static_cast<const TestLight*>(entry);
                // The reference picks its matrix by the same flag: keyed lights at the ray's own
                // time, others by their static matrix.
                const M4 m = (light->get_item_flags() & (1u << 13)) ? light->get_global_matrix_at(rays[r].time)
                                                                    : light->get_global_matrix();
                bool ok = false;
                const M4 inverse = m.inverse(&ok);
                ASSERT_TRUE(ok);
                const D3 o = inverse.transform_point(rays[r].origin);
                // The direction is not normalised after the transform, so t in light space equals
                // t in world space and can be compared across lights.
                const D3 d = inverse.transform_vector(rays[r].direction);
                for (const RUzuzBbox3<double>& b : geometry_of(light).boxes) {
                    double t = 0;
                    if (slab(o, d, b, 0.0, 1e308, t) && t < best) {
                        best = t;
                        best_geometry = light->geometry;
                        best_matrix = m;
                    }
                }
            }
            SCOPED_TRACE(r);
            if (best < 1e308) ++hit_count;
            // When both sides miss, both hold 1e308 and agree; a miss on one side only fails by a
            // huge margin.
            EXPECT_NEAR(batch.nearest_t(r), best, 1e-9);
            EXPECT_EQ(batch.nearest_geometry(r), best_geometry);
            const GeometryIntersection* hit = batch.map.get_path(r).m_first;
            // A missing hit has already failed the geometry comparison above, so the guard just
            // avoids reading through null.
            if (best_geometry && hit) {
                for (unsigned e = 0; e < 16; ++e)
                    EXPECT_NEAR(hit->get_world_matrix().data()[e], best_matrix.data()[e], 1e-12);
            }
        }
        // Agreement on misses alone would prove little, so more than 40 of the 200 rays must
        // really hit something.
        EXPECT_GT(hit_count, 40u);
    }
}

} // namespace
