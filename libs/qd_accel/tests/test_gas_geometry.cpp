/*
 * Checks GasGeometry from build to query: which primitives become leaves, which geometry a leaf
 * reads, and what rays, frusta and motion slots then see. A typical test sets the scene's shading,
 * fills a BoxGeometry, calls create() and runs a Batch or Frustum that collects the results.
 * Passing scene.root() asks for the parallel build and scene.worker() for the serial one. The
 * scene's shader is shared state: an override material, time base or motion blur set on it affects
 * later queries in the same test. Moving geometries are kept in slots, which a blur's slot number
 * selects and its key marks as current.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "gas_geometry_fixture.h"
#include "qd_appcore/app_base.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_modules_helpers/ctx_helpers.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"
#include "qd_shading_vars/shading_variables_ctx.h"

using namespace gas_fixture;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// n unit boxes in a row along x, two units apart, all in group 0.
BoxGeometry row(const unsigned& n, const unsigned& groups = 1)
{
    // Box i covers x from 2i to 2i + 1, so neighbours leave a gap and a ray from onto(i) meets one
    // box. groups sets only how many groups the geometry reports.
    std::vector<RUzuzBbox3<double>> boxes;
    for (unsigned i = 0; i < n; ++i) boxes.push_back(box(D3(2.0 * i, 0, 0), D3(2.0 * i + 1, 1, 1)));
    return BoxGeometry(boxes, std::vector<unsigned>(n, 0), groups);
}

// A ray down -z onto the middle of box i of a row.
Ray onto(const unsigned& i, const double& time = 0.0) { return Ray{D3(2.0 * i + 0.5, 0.5, 10), D3(0, 0, -1), time}; }

CoreBasicArray<unsigned int> flags_of(std::vector<unsigned>& flags)
{
    return CoreBasicArray<unsigned int>(flags.data(), unsigned(flags.size()));
}



}  // namespace

// create() takes over the four geometry pointers even when it refuses the flags, so after a
// refusal the old leaf table reads the new geometries. Here one flag meets two groups.
TEST(GasGeometry, FlagsOfAnotherCountReplaceOnlyTheFourPointers)
{
    Scene scene;
    BoxGeometry first = row(3, 2);
    BoxGeometry second = row(5, 2);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &first, &first, nullptr));
    ASSERT_EQ(gas.get_primitive_count(), 3u);
    std::vector<unsigned> one_flag{0};
    EXPECT_FALSE(gas.create(scene.worker(), &second, &second, &first, &second, flags_of(one_flag), nullptr));
    EXPECT_EQ(gas.get_geometry(), &second);
    EXPECT_EQ(gas.get_primitive_count(), 3u) << "the tables stay";
    EXPECT_EQ(gas.get_group_leaf_counts().get_count(), 2u);
    EXPECT_EQ(gas.get_geometry(0u), &second) << "leaf 0 now reads the new base geometry";
}

// A geometry without primitives is a successful build, not an error: create() returns true and
// both ray queries run on a grid of no cells without a hit.
TEST(GasGeometry, ZeroPrimitivesGiveAnEmptyGridThatEveryRayMisses)
{
    Scene scene;
    scene.shade_all(1);
    BoxGeometry empty = row(0);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.root(), &empty, &empty, nullptr));
    EXPECT_EQ(gas.get_primitive_count(), 0u);
    EXPECT_EQ(gas.get_grid_tree().get_cell_count(), 0u);
    const RUzuzBbox3<float> grid_box = gas.get_grid_tree().get_bbox();
    const RUzuzBbox3<double> b = gas.get_bbox();
    for (unsigned a = 0; a < 3; ++a) {
        EXPECT_EQ(b.min[a], double(grid_box.min[a]));
        EXPECT_EQ(b.max[a], double(grid_box.max[a]));
    }
    Batch all(scene, {onto(0)}, false);
    gas.ray_hit_static(scene.worker(), scene.shader(), all.ctx());
    EXPECT_TRUE(all.recorder.hits.empty());
    Batch nearest(scene, {onto(0)}, true);
    gas.ray_hit_nearest_static(scene.worker(), scene.shader(), nearest.ctx());
    EXPECT_EQ(nearest.nearest_primitive(0), ~0u);
}

// Bit 0 of a flag chooses replacement over base, bit 1 adds the additional geometry's primitives
// on top. The leaf table lists base leaves first, then replacement, then additional, and the two
// begin indices mark the borders, so a leaf's number alone tells its source.
TEST(GasGeometry, GroupFlagsPickTheSourceAndBitOneAddsTheGroupAgain)
{
    // Groups 0..3 with flags 0 (base), 1 (replacement), 3 (replacement and
    // additional), 2 (base and additional); primitive p is in group p % 4.
    Scene scene;
    scene.shade_all(4);
    std::vector<RUzuzBbox3<double>> boxes;
    std::vector<unsigned> groups;
    for (unsigned p = 0; p < 8; ++p) {
        boxes.push_back(box(D3(2.0 * p, 0, 0), D3(2.0 * p + 1, 1, 1)));
        groups.push_back(p % 4);
    }
    BoxGeometry numbering(boxes, groups, 4), base(boxes, groups, 4), replacement(boxes, groups, 4),
        additional(boxes, groups, 4);
    // Group 3 has 2 | 4 = 6: bit 0 clear gives base, bit 1 adds the additional geometry and bit 2
    // changes nothing.
    std::vector<unsigned> flags{0, 1, 3, 2 | 4};  // other bits are ignored
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        GasGeometry gas;
        ASSERT_TRUE(gas.create(parallel ? scene.root() : scene.worker(), &numbering, &base, &replacement, &additional,
                               flags_of(flags), nullptr));
        const std::vector<unsigned> counts(gas.get_group_leaf_counts().begin(), gas.get_group_leaf_counts().end());
        EXPECT_EQ(counts, (std::vector<unsigned>{2, 2, 4, 4}));
        // Base: groups 0 and 3; replacement: groups 1 and 2; additional:
        // groups 2 and 3, each in group order.
        const std::vector<unsigned> expected{0, 4, 3, 7, 1, 5, 2, 6, 2, 6, 3, 7};
        ASSERT_EQ(gas.get_primitive_count(), expected.size());
        EXPECT_EQ(gas.get_replacement_begin(), 4u);
        EXPECT_EQ(gas.get_additional_begin(), 8u);
        for (unsigned leaf = 0; leaf < expected.size(); ++leaf) {
            EXPECT_EQ(gas.get_primitive(leaf), expected[leaf]) << leaf;
            EXPECT_EQ(gas.get_geometry(leaf), leaf < 4 ? &base : leaf < 8 ? &replacement : &additional) << leaf;
        }
        // Primitive 2 comes from the replacement and the additional geometry.
        Batch all(scene, {onto(2)}, false);
        gas.ray_hit_static(scene.worker(), scene.shader(), all.ctx());
        // Both sources have the same box at the same distance, so which one wins is left open.
        const GeometryObject* source = all.nearest_geometry(0);
        EXPECT_TRUE(source == &replacement || source == &additional);
        Frustum contain(scene, GeometryFrustumData::GATHER_MODE_CONTAIN, D3(-1, -1, -1), D3(20, 2, 2));
        gas.frustum_hit(scene.worker(), scene.shader(), contain.ctx());
        EXPECT_EQ(contain.ctx().m_counted, 12);
        EXPECT_EQ(contain.ctx().m_hit_count, 12);
        EXPECT_EQ(all.desc.base_geometry, &numbering);
    }
}

// An invalid primitive is dropped, not the whole geometry, so create() succeeds even with no leaf
// left. The warning's numbers are dropped over total, for example 2/4 when two of four boxes
// exceed the float range.
TEST(GasGeometry, InvalidBoxesAndGroupsGetNoLeafAndOnlyAParallelBuildWarns)
{
    const RUzuzBbox3<double> good = box(D3(0, 0, 0), D3(1, 1, 1));
    // The first row has a NaN, an infinite max, a min y of 2 above a max y of 1, and an infinite
    // min. In the second, 1e39 is finite as a double but above the largest float, about 3.4e38. In
    // the third, group 2 is out of range because the geometry reports two groups, 0 and 1.
    struct Case {
        const char* name;
        std::vector<RUzuzBbox3<double>> boxes;
        std::vector<unsigned> groups;
        unsigned leaves;
        const char* warning;  // of the parallel build
    } cases[] = {
        {"all invalid",
         {box(D3(NaN, 0, 0), D3(1, 1, 1)), box(D3(0, 0, 0), D3(1, INF, 1)), box(D3(0, 2, 0), D3(1, 1, 1)),
          box(D3(0, 0, -INF), D3(1, 1, 1))},
         {0, 0, 0, 0},
         0,
         "GasGeometry.create: 4/4 bboxes have been removed because of invalid values!\n"},
        {"beyond the float range",
         {good, box(D3(0, 0, 0), D3(1e39, 1, 1)), box(D3(-1e39, 0, 0), D3(1, 1, 1)), good},
         {0, 0, 0, 0},
         2,
         "GasGeometry.create: 2/4 bboxes have been removed because of invalid values!\n"},
        {"a group beyond the groups", {good, good, good}, {0, 2, 1}, 2,
         "GasGeometry.create: 1/3 bboxes have been removed because of invalid values!\n"},
        {"all valid", {good, good}, {0, 1}, 2, nullptr},
    };
    Scene scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxGeometry geometry(c.boxes, c.groups, 2);
        for (const bool parallel : {true, false}) {
            CoreLogCapture log;
            GasGeometry gas;
            ASSERT_TRUE(gas.create(parallel ? scene.root() : scene.worker(), &geometry, &geometry, nullptr));
            EXPECT_EQ(gas.get_primitive_count(), c.leaves);
            const std::vector<CoreString> texts = log.get_texts();
            if (parallel && c.warning) {
                ASSERT_EQ(texts.size(), 1u);
                EXPECT_EQ(texts[0], CoreString(c.warning));
                EXPECT_EQ(log.get_entries()[0].level, 2);
            } else {
                EXPECT_TRUE(texts.empty()) << texts.size();
            }
        }
    }
}

// The cell count is the square root of the leaf count, rounded to the nearest: 100 gives 10, 2
// gives 1.41 and so 1, and 1 gives 1. Rounding up would ask for 2 cells for the second geometry.
TEST(GasGeometry, TheGridGetsTheRoundedSquareRootOfTheLeavesAsCells)
{
    Scene scene;
    // A row along x: each of its 10 cells holds boxes.
    BoxGeometry hundred = row(100);
    // Two boxes at the ends of a 10 x 7 x 7 block: one cell, two if the
    // grid were asked for two.
    BoxGeometry two({box(D3(0, 0, 0), D3(1, 7, 7)), box(D3(9, 0, 0), D3(10, 7, 7))}, {0, 0}, 1);
    BoxGeometry one = row(1);
    for (const auto& [geometry, cells] : {std::pair<BoxGeometry*, unsigned>{&hundred, 10}, {&two, 1}, {&one, 1}}) {
        SCOPED_TRACE(geometry->get_primitive_count());
        GasGeometry gas;
        ASSERT_TRUE(gas.create(scene.root(), geometry, geometry, nullptr));
        EXPECT_EQ(gas.get_grid_tree().get_cell_count(), cells);
    }
}

TEST(GasGeometry, BoundsRoundOutwardSoThatGrazingRaysStillReachTheLeaf)
{
    // 0.7 and -0.3 round towards zero to the nearest float.
    Scene scene;
    scene.shade_all(1);
    BoxGeometry geometry({box(D3(-0.3, -0.3, -0.3), D3(0.7, 0.7, 0.7))}, {0}, 1);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    const RUzuzBbox3<double> b = gas.get_bbox();
    for (unsigned a = 0; a < 3; ++a) {
        EXPECT_LE(b.min[a], -0.3);
        EXPECT_GE(b.max[a], 0.7);
    }
    // Rays in the box's faces, along them.
    Batch all(scene, {Ray{D3(0.7, 0.0, 10), D3(0, 0, -1)}, Ray{D3(0.0, -0.3, 10), D3(0, 0, -1)}}, false);
    gas.ray_hit_static(scene.worker(), scene.shader(), all.ctx());
    ASSERT_EQ(all.recorder.hits.size(), 2u);
}

// A previz ray on an object whose wireframe flag is 0 gets the wireframe filter for the length of
// the traversal. If the filter is already on the context it is not pushed again, and the caller's
// entry stays.
TEST(GasGeometry, PrevizRaysOnWireframeObjectsFilterOnceAndOtherRaysNever)
{
    struct Case {
        const char* name;
        RUzuzRay::Type type;
        int32_t wireframe_flag;
        bool nearest;
        bool pushed_before;
        bool filtered;
        float opacity;
    } cases[] = {
        {"camera ray", RUzuzRay::TYPE_CAMERA, 0, false, false, false, 1.0f},
        {"previz, no wireframe", RUzuzRay::TYPE_PREVIZ, 1, false, false, false, 1.0f},
        {"previz, all hits", RUzuzRay::TYPE_PREVIZ, 0, false, false, true, 0.5f},
        {"previz, nearest", RUzuzRay::TYPE_PREVIZ, 0, true, false, true, 1.0f},
        {"previz, already filtered", RUzuzRay::TYPE_PREVIZ, 0, false, true, true, 0.5f},
    };
    Scene scene;
    scene.shade_all(1);
    BoxGeometry geometry = row(4);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.object.set_wireframe_flag(c.wireframe_flag);
        Batch batch(scene, {onto(1)}, c.nearest, c.type);
        CtxHelpers::WireframeFilterData outer;
        if (c.pushed_before) batch.ctx().push_intersection_filter(&CtxHelpers::filter_wireframes_callback, outer);
        std::vector<bool> seen;
        // Called from inside the geometry's own ray test, the moment at which a filter pushed for
        // the traversal can be seen.
        geometry.on_intersect = [&](const GeometryRaytraceCtx& ctx, unsigned) {
            seen.push_back(ctx.has_intersection_filter(&CtxHelpers::filter_wireframes_callback));
        };
        if (c.nearest)
            gas.ray_hit_nearest_static(scene.worker(), scene.shader(), batch.ctx());
        else
            gas.ray_hit_static(scene.worker(), scene.shader(), batch.ctx());
        // The callback holds a reference to seen, which ends with this pass, while geometry lives
        // on.
        geometry.on_intersect = nullptr;
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], c.filtered);
        EXPECT_EQ(batch.ctx().has_intersection_filter(&CtxHelpers::filter_wireframes_callback), c.pushed_before)
            << "popped after the traversal";
        ASSERT_NE(batch.map.get_path(0).m_first, nullptr);
        // The row with the filter already present expects the same 0.5 as the all-hits row without
        // it, so the filter changes the opacity once.
        EXPECT_EQ(batch.map.get_path(0).m_first->m_shading_opacity, c.opacity);
        // outer is destroyed before batch, so its filter comes off the context while the data
        // still exists.
        if (c.pushed_before) batch.ctx().pop_intersection_filter();
    }
}

// A group without a material, or with no link record at all, still has leaves in the table, but
// queries skip them. Skipped leaves add nothing to m_counted either.
TEST(GasGeometry, UnshadedGroupsAreInvisibleToRaysAndFrustaAndCountNothing)
{
    // Primitive p in group p % 2; group 1 has no material, group 2's record
    // is missing altogether (the object has records for two groups).
    Scene scene;
    scene.shade(2, {true, false});
    std::vector<RUzuzBbox3<double>> boxes;
    std::vector<unsigned> groups;
    for (unsigned p = 0; p < 6; ++p) {
        boxes.push_back(box(D3(2.0 * p, 0, 0), D3(2.0 * p + 1, 1, 1)));
        // p % 3 puts primitives 0 and 3 in group 0, 1 and 4 in group 1, 2 and 5 in group 2.
        groups.push_back(p % 3);
    }
    BoxGeometry geometry(boxes, groups, 3);
    // Flag 2 takes group 0 from the base and from the additional geometry, so its two primitives
    // give four leaves.
    std::vector<unsigned> flags{2, 0, 0};  // group 0 twice
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr, &geometry, flags_of(flags), nullptr));
    std::vector<Ray> rays;
    for (unsigned p = 0; p < 6; ++p) rays.push_back(onto(p));
    Batch all(scene, rays, false);
    gas.ray_hit_static(scene.worker(), scene.shader(), all.ctx());
    std::vector<unsigned> hit;
    for (const Hit& h : all.sorted_hits()) hit.push_back(h.primitive);
    EXPECT_EQ(hit, (std::vector<unsigned>{0, 3})) << "a ray's walk ends at its first hit";
    for (const Hit& h : all.recorder.hits) EXPECT_EQ(h.material, &scene.material);

    // Everything lies inside the frustum.
    Frustum contain(scene, GeometryFrustumData::GATHER_MODE_CONTAIN, D3(-1, -1, -1), D3(20, 2, 2));
    gas.frustum_hit(scene.worker(), scene.shader(), contain.ctx());
    EXPECT_EQ(contain.ctx().m_counted, 4) << "group 0's leaves, twice";
    EXPECT_EQ(contain.ctx().m_hit_count, 4);
    Frustum overlap(scene, GeometryFrustumData::GATHER_MODE_OVERLAP, D3(-1, -1, -1), D3(20, 2, 2));
    // Starts from 7 to show that an overlap query sets the count to 0 and does not keep or add to
    // the caller's value.
    overlap.ctx().m_counted = 7;
    gas.frustum_hit(scene.worker(), scene.shader(), overlap.ctx());
    EXPECT_EQ(overlap.ctx().m_counted, 0);
    EXPECT_EQ(overlap.ctx().m_hit_count, 1) << "overlap ends at the first primitive";
    Frustum other(scene, 4, D3(-1, -1, -1), D3(20, 2, 2));
    gas.frustum_hit(scene.worker(), scene.shader(), other.ctx());
    EXPECT_EQ(other.ctx().m_hit_count, 0) << "another mode traverses nothing";
}

// The hit opacity depends on the context's opacity mode and on whether the ray type is in the
// material's mask. Mode 2 takes the reduction off for a type in the mask, 1 - 0.25 = 0.75 for a
// shadow ray, and leaves a camera ray at 1.
TEST(GasGeometry, HitsCarryTheOpacityOfTheModeAndTheOverrideMaterial)
{
    Scene scene;
    scene.shade_all(1);
    scene.material.set_ray_type_mask(1u << RUzuzRay::TYPE_SHADOW);
    scene.material.set_opacity_reduction(0.25f);
    BoxGeometry geometry = row(2);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    ModuleMaterial override_material;
    struct Case {
        int32_t mode;
        RUzuzRay::Type type;
        bool override_on;
        float opacity;
    } cases[] = {
        {0, RUzuzRay::TYPE_SHADOW, false, 0.0f},  {1, RUzuzRay::TYPE_SHADOW, false, 1.0f},
        {2, RUzuzRay::TYPE_SHADOW, false, 0.75f}, {2, RUzuzRay::TYPE_CAMERA, false, 1.0f},
        {5, RUzuzRay::TYPE_SHADOW, true, 1.0f},  // the override's own mask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Batch all(scene, {onto(1)}, false, c.type);
        all.data.m_opacity_mode = c.mode;
        scene.shader().m_override_material = c.override_on ? &override_material : nullptr;
        gas.ray_hit_static(scene.worker(), scene.shader(), all.ctx());
        ASSERT_EQ(all.recorder.hits.size(), 1u);
        EXPECT_EQ(all.recorder.hits[0].opacity, c.opacity);
        EXPECT_EQ(all.recorder.hits[0].material, c.override_on ? &override_material : &scene.material);
        EXPECT_EQ(all.desc.material_index, 0u);
        EXPECT_EQ(all.desc.deformed_geometry, &geometry);
    }
    // override_material is destroyed before scene, so the shader must not keep its address.
    scene.shader().m_override_material = nullptr;
}

// A clip map works as a hit filter for the group whose link holds it. The predicate returns true
// to keep a hit, so the ray onto box 1 ends without one, while box 0 in the same group is still
// hit.
TEST(GasGeometry, AClipMapFiltersTheGroupsHitsDuringItsTestOnly)
{
    Scene scene;
    static ShadingGroupLinks::ClipMap clip;
    clip.predicate = [](const CtxEval&, const GeometryRaytraceCtx&, const unsigned int&, const GeometryIntersection& hit,
                        void*) { return hit.get_primitive_id() != 1; };
    std::vector<ShadingGroupLinks> links(2);
    links[0].material = links[1].material = &scene.material;
    links[0].clip_map = &clip;
    scene.shading.set_object_links(0, links.data(), 2);
    BoxGeometry geometry({box(D3(0, 0, 0), D3(1, 1, 1)), box(D3(2, 0, 0), D3(3, 1, 1)), box(D3(4, 0, 0), D3(5, 1, 1))},
                         {0, 0, 1}, 2);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    Batch all(scene, {onto(0), onto(1), onto(2)}, false);
    gas.ray_hit_static(scene.worker(), scene.shader(), all.ctx());
    EXPECT_EQ(all.nearest_primitive(0), 0u);
    EXPECT_EQ(all.nearest_primitive(1), ~0u);
    EXPECT_EQ(all.nearest_primitive(2), 2u);
}

// Primitive filters: the nearer of two boxes on one ray is refused and the
// farther one is hit; without a filter the nearer one is. Each hit sees the
// shading variables of its group, or the default context's when it has none.
TEST(GasGeometry, PrimitiveFiltersRefuseBeforeTheTestAndHitsSeeTheirGroupsVariables)
{
    Scene scene;
    ShadingVariablesCtx own;
    std::vector<ShadingGroupLinks> links(2);
    links[0].material = links[1].material = &scene.material;
    links[1].shading_variables = &own;
    scene.shading.set_object_links(0, links.data(), 2);
    // Box 0 (group 0) below box 1 (group 1) under the ray down -z at x = 0.5.
    BoxGeometry geometry({box(D3(0, 0, 0), D3(1, 1, 1)), box(D3(0, 0, 2), D3(1, 1, 3))}, {0, 1}, 2);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    // The callback is static and gets its state through FilterData, so the state derives from that
    // type and is cast back. Returning false refuses the primitive before its geometry is tested;
    // asked logs the calls in order.
    struct Refuse : GeometryRaytraceCtx::FilterData {
        unsigned primitive = ~0u;
        std::vector<unsigned> asked;
        static bool call(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int& p,
                         GeometryRaytraceCtx::FilterData& data)
        {
            Refuse& self = static_cast<Refuse&>(data);
            self.asked.push_back(p);
            return p != self.primitive;
        }
    };
    // Runs as an intersection filter, after a primitive has been hit, and accepts each hit; it is
    // here to read the shading variables the context holds at that moment.
    struct Variables : GeometryRaytraceCtx::FilterData {
        std::vector<const ShadingVariableAccessor*> seen;
        static bool call(const CtxEval&, const GeometryRaytraceCtx& ctx, const unsigned int&, GeometryIntersection&,
                         GeometryRaytraceCtx::FilterData& data)
        {
            static_cast<Variables&>(data).seen.push_back(ctx.m_shading_variables);
            return true;
        }
    };
    const ShadingVariableAccessor* const fallback = ShadingVariablesCtx::get_default_ctx().get_variables();
    // Refusing box 1 leaves box 0 of group 0 and so the default variables; refusing box 0 changes
    // nothing, because box 1 is nearer. ~0u matches no primitive, so that row shows that a filter
    // which accepts everything alters nothing.
    struct Case {
        bool filtered;
        unsigned refused;
        unsigned nearest;
        const ShadingVariableAccessor* variables;
    } cases[] = {
        {false, ~0u, 1u, own.get_variables()},
        {true, ~0u, 1u, own.get_variables()},
        {true, 1u, 0u, fallback},
        {true, 0u, 1u, own.get_variables()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filtered << " " << c.refused);
        // Box 1 is entered at z = 3, at distance 7, box 0 at z = 1, at distance 9.
        Batch batch(scene, {Ray{D3(0.5, 0.5, 10), D3(0, 0, -1)}}, true);
        Refuse refuse;
        refuse.primitive = c.refused;
        Variables variables;
        if (c.filtered) batch.ctx().push_primitive_filter(&Refuse::call, refuse);
        batch.ctx().push_intersection_filter(&Variables::call, variables);
        gas.ray_hit_nearest_static(scene.worker(), scene.shader(), batch.ctx());
        EXPECT_EQ(batch.nearest_primitive(0), c.nearest);
        ASSERT_FALSE(variables.seen.empty());
        // The last entry is read because a nearest query may accept a farther hit before a closer
        // one.
        EXPECT_EQ(variables.seen.back(), c.variables);
        if (c.filtered) EXPECT_EQ(std::count(refuse.asked.begin(), refuse.asked.end(), c.nearest), 1);
        else EXPECT_TRUE(refuse.asked.empty());
    }
}

// A query begins at m_start_node of the cell tree, so a node below the root limits it to the
// leaves under that node.
TEST(GasGeometry, RaysStartAtTheContextsStartNode)
{
    // Two far clusters: a start node other than the root reaches one only.
    Scene scene;
    scene.shade_all(1);
    std::vector<RUzuzBbox3<double>> boxes;
    for (unsigned i = 0; i < 50; ++i) boxes.push_back(box(D3(2.0 * i, 0, 0), D3(2.0 * i + 1, 1, 1)));
    for (unsigned i = 0; i < 50; ++i) boxes.push_back(box(D3(1e4 + 2.0 * i, 0, 0), D3(1e4 + 2.0 * i + 1, 1, 1)));
    BoxGeometry geometry(boxes, std::vector<unsigned>(100, 0), 1);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    const GasTree& top = gas.get_grid_tree().get_cell_tree();
    // Node 1 exists only if the cell tree has more than its root, so the test stops here
    // otherwise.
    ASSERT_GT(top.get_node_count(), 1u);
    std::vector<Ray> rays{onto(3), Ray{D3(1e4 + 6.5, 0.5, 10), D3(0, 0, -1)}};
    Batch root(scene, rays, false);
    gas.ray_hit_static(scene.worker(), scene.shader(), root.ctx());
    EXPECT_EQ(root.recorder.hits.size(), 2u);
    // Node 1 (a child of the root) holds one cluster only.
    Batch child(scene, rays, false);
    child.ctx().m_start_node = 1;
    gas.ray_hit_static(scene.worker(), scene.shader(), child.ctx());
    // Which cluster lies under node 1 is not fixed, so the test counts hits and does not name one.
    EXPECT_EQ(child.recorder.hits.size(), 1u);
    EXPECT_EQ(child.ctx().m_start_node, 1u);
}

// The bar stands at i / 10 of a task's share when primitive i is read, so the last of ten shows
// nine tenths: 0.2 x 0.9 = 0.18 for grouping and 0.4 + 0.3 x 0.9 = 0.67 for the boxes. The serial
// build keeps these readings in order.
TEST(GasGeometry, ProgressRunsThroughFiveUnnamedTasksOfFixedWeights)
{
    Scene scene;
    BoxGeometry geometry = row(10);
    AppProgressBar* bar = app_of(scene).create_progress_bar("accel", false, false);
    // While watched is set, the geometry notes the bar's value and task name during the build; it
    // is cleared before the bar is destroyed.
    geometry.watched = bar;
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, bar));
    geometry.watched = nullptr;
    // Grouping covers [0, 0.2], the boxes [0.4, 0.7]; the rest ends at 1.
    ASSERT_EQ(geometry.group_progress.size(), 10u);
    ASSERT_EQ(geometry.box_progress.size(), 10u);
    EXPECT_NEAR(geometry.group_progress.front(), 0.0f, 1e-6f);
    EXPECT_NEAR(geometry.group_progress.back(), 0.18f, 1e-5f);
    EXPECT_NEAR(geometry.box_progress.front(), 0.4f, 1e-5f);
    EXPECT_NEAR(geometry.box_progress.back(), 0.67f, 1e-5f);
    EXPECT_NEAR(bar->get_global_value(), 1.0f, 1e-5f);
    for (const CoreString& name : geometry.task_names) EXPECT_EQ(name, CoreString());
    bar->destroy();
}

// A motion slot holds what was built for one blur's sample times. The first timed question fills
// the slot and stores the blur's key; a matching key means the slot can be used as it is, a
// different one means a rebuild.
TEST(GasGeometry, AMovingGeometryIsRebuiltPerSlotAndKeyAndFollowsTheShutter)
{
    Scene scene;
    scene.shade_all(1);
    BoxGeometry geometry = row(20);
    geometry.animated = true;
    geometry.velocity = D3(0, 1000, 0);  // about ten units over the shutter
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    Blur blur(app_of(scene), 3, 0.5);
    blur.apply(scene.shader());
    const CtxMotionBlur& mb = scene.shader().m_motion_blur;
    ASSERT_EQ(mb.get_sample_count(), 3u);
    const unsigned slots = CtxMotionBlur::get_slot_count();
    ASSERT_GT(slots, blur.slot);

    // The box at the first and last sample times.
    const double t0 = mb.get_time_sampling().get_sample_time(0), t2 = mb.get_time_sampling().get_sample_time(2);
    const RUzuzBbox3<double> first = gas.get_bbox_at(scene.worker(), t0);
    const RUzuzBbox3<double> last = gas.get_bbox_at(scene.worker(), t2);
    // At time t the row's y range is 1000t to 1 + 1000t; the tolerance leaves room for rounding to
    // float.
    EXPECT_NEAR(first.min.y, 1000 * t0, 1e-3);
    EXPECT_NEAR(last.max.y, 1 + 1000 * t2, 1e-3);
    EXPECT_EQ(gas.get_motion_slot_count(), slots);
    const GasGeometry::MotionData* data = gas.peek_motion_data(blur.slot);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_key.load(), blur.key);
    const unsigned asked = geometry.bbox_at_calls.load();
    EXPECT_EQ(asked, 3u * 20u) << "every leaf at every sample, once";
    gas.get_bbox_at(scene.worker(), t0);
    EXPECT_EQ(geometry.bbox_at_calls.load(), asked) << "a current slot is not rebuilt";

    // Rays at the last sample's time meet the boxes where they have moved.
    Batch moved(scene, {Ray{D3(2.5, 0.5 + 1000 * t2, 10), D3(0, 0, -1), t2}}, true);
    // The context needs the blur's sampling and a motion mode other than 0 before the motion
    // query.
    mb.init_raytrace_ctx(moved.ctx());
    moved.ctx().m_motion_mode = 1;
    gas.ray_hit_nearest_motion(scene.worker(), scene.shader(), moved.ctx());
    EXPECT_EQ(moved.nearest_primitive(0), 1u);
    // The static query sees them at rest.
    Batch rest(scene, {Ray{D3(2.5, 0.5 + 1000 * t2, 10), D3(0, 0, -1), t2}}, true);
    gas.ray_hit_nearest_static(scene.worker(), scene.shader(), rest.ctx());
    EXPECT_EQ(rest.nearest_primitive(0), ~0u);
    EXPECT_EQ(rest.ctx().m_motion_mode, 0u);

    // A new key in the same slot rebuilds it once.
    {
        Blur other(app_of(scene), 5, 0.5);
        other.apply(scene.shader());
        const unsigned before = geometry.bbox_at_calls.load();
        gas.get_bbox_at(scene.worker(), t0);
        gas.get_bbox_at(scene.worker(), t0);
        // Five samples of 20 leaves make 100 calls; the second question adds none.
        EXPECT_EQ(geometry.bbox_at_calls.load() - before, 5u * 20u);
        EXPECT_EQ(gas.peek_motion_data(other.slot)->m_key.load(), other.key);
    }
    // Recreating clears every slot.
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    // Key 0 marks an empty slot, so boxes of the former geometry cannot pass for current ones.
    for (unsigned s = 0; s < gas.get_motion_slot_count(); ++s) EXPECT_EQ(gas.peek_motion_data(s)->m_key.load(), 0u);
}

// A motion rebuild whose boxes at a time throw lets go of the blur's slot:
// the next ask rebuilds it (the slot's lock still held by this thread threw
// a dead lock) and rays meet the boxes where they have moved.
TEST(GasGeometry, AThrowingMotionRebuildReleasesTheSlot)
{
    // Throws from within a rebuild while armed. create() runs before arming, so the static tree is
    // complete.
    struct ThrowingBoxes : BoxGeometry {
        using BoxGeometry::BoxGeometry;
        void compute_primitive_bbox_at(const CtxEval& eval, const unsigned int& primitive, const double& time,
                                       RUzuzBbox3<double>& out) const override
        {
            if (armed) throw std::runtime_error("no box");
            BoxGeometry::compute_primitive_bbox_at(eval, primitive, time, out);
        }
        bool armed = false;
    };
    Scene scene;
    scene.shade_all(1);
    std::vector<RUzuzBbox3<double>> boxes;
    for (unsigned i = 0; i < 20; ++i) boxes.push_back(box(D3(2.0 * i, 0, 0), D3(2.0 * i + 1, 1, 1)));
    ThrowingBoxes geometry(boxes, std::vector<unsigned>(20, 0), 1);
    geometry.animated = true;
    geometry.velocity = D3(0, 1000, 0);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    Blur blur(app_of(scene), 3, 0.5);
    blur.apply(scene.shader());
    const CtxMotionBlur& mb = scene.shader().m_motion_blur;
    const double t2 = mb.get_time_sampling().get_sample_time(2);

    geometry.armed = true;
    EXPECT_THROW(gas.get_bbox_at(scene.worker(), t2), std::runtime_error);
    ASSERT_NE(gas.peek_motion_data(blur.slot), nullptr);
    // The key must not be stored before the rebuild is complete; set earlier, it would make a
    // half-filled slot look current.
    EXPECT_NE(gas.peek_motion_data(blur.slot)->m_key.load(), blur.key);

    geometry.armed = false;
    RUzuzBbox3<double> last;
    // Same slot and same key as the failed attempt, so this passes only if the lock is free and
    // the slot still counts as stale.
    EXPECT_NO_THROW(last = gas.get_bbox_at(scene.worker(), t2));
    EXPECT_NEAR(last.max.y, 1 + 1000 * t2, 1e-3);
    EXPECT_EQ(gas.peek_motion_data(blur.slot)->m_key.load(), blur.key);
    Batch moved(scene, {Ray{D3(2.5, 0.5 + 1000 * t2, 10), D3(0, 0, -1), t2}}, true);
    mb.init_raytrace_ctx(moved.ctx());
    moved.ctx().m_motion_mode = 1;
    gas.ray_hit_nearest_motion(scene.worker(), scene.shader(), moved.ctx());
    EXPECT_EQ(moved.nearest_primitive(0), 1u);
}

// The cache's slot count follows the shared count of CtxMotionBlur. It has to grow before a slot
// number is used as an index, since a newer blur can have a number at or above the old size.
TEST(GasGeometry, ANewSlotCountGrowsTheCacheBeforeTheSlotIsLookedUp)
{
    Scene scene;
    scene.shade_all(1);
    BoxGeometry geometry = row(4);
    geometry.animated = true;
    geometry.velocity = D3(0, 1, 0);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    Blur a(app_of(scene), 3, 0.25);
    a.apply(scene.shader());
    gas.get_bbox_at(scene.worker(), 0.0);
    const unsigned before = gas.get_motion_slot_count();
    // Needed by the loop below: with equal counts its condition holds at first, so held is not
    // empty.
    ASSERT_EQ(before, CtxMotionBlur::get_slot_count());
    // Every slot below holds a key while the next is made, so the count grows.
    std::vector<std::unique_ptr<Blur>> held;
    // held keeps the blurs alive so that their slots stay taken, and the loop ends with the blur
    // that made the count grow. The last argument differs from one blur to the next: 0.3, 0.35,
    // 0.4 and so on.
    for (unsigned k = 0; CtxMotionBlur::get_slot_count() <= before; ++k)
        held.push_back(std::make_unique<Blur>(app_of(scene), 3, 0.3 + 0.05 * k));
    const Blur& newest = *held.back();
    newest.apply(scene.shader());
    ASSERT_GE(newest.slot, before);
    const uint64_t memory_before = gas.get_memory_size();
    EXPECT_EQ(gas.get_motion_slot_count(), CtxMotionBlur::get_slot_count()) << "get_memory_size resizes first";
    EXPECT_GT(memory_before, 0u);
    gas.get_bbox_at(scene.worker(), 0.0);
    EXPECT_EQ(gas.peek_motion_data(newest.slot)->m_key.load(), newest.key);
}

// Shrinking the cache takes slots out of use but not out of memory, because a query may still hold
// a pointer to one. Growing again makes new slots and does not revive retired ones.
TEST(GasGeometry, RetiredSlotsOfAShrunkCacheStayReadableAndStopCounting)
{
    struct Owner {
        int live = 0;
    } owner;
    struct Slot {
        explicit Slot(Owner& o) : owner(&o) { ++o.live; }
        void retire()
        {
            // The flag lets retire() be called again without effect: live drops once per slot.
            if (!retired) --owner->live;
            retired = true;
        }
        Owner* owner;
        bool retired = false;
        int value = 7;
    };
    {
        GasMotionCache<Slot, Owner> cache(owner);
        cache.resize(3);
        Slot* kept = cache.peek(2);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(owner.live, 3);
        cache.resize(1);
        EXPECT_EQ(cache.get_count(), 1u);
        EXPECT_EQ(cache.peek(2), nullptr);
        EXPECT_EQ(owner.live, 1);
        EXPECT_TRUE(kept->retired);
        EXPECT_EQ(kept->value, 7) << "a query still holding it reads valid memory";
        Slot* first = cache.peek(0);
        cache.resize(2);
        EXPECT_EQ(cache.peek(0), first) << "slots below the count stay";
        EXPECT_NE(cache.peek(1), kept) << "a new slot, not the retired one";
        EXPECT_EQ(owner.live, 2);
    }
    // Read after the inner block, so the cache is gone; slots still in use at its end must have
    // been retired by then.
    EXPECT_EQ(owner.live, 0);
}

// Cells are built when a ray first reaches them, so the size grows with queries and is not fixed
// by create(). A new create() drops the built cells and the size returns to its first value.
TEST(GasGeometry, MemoryCountsTablesSlotsAndTheCellsQueriesBuild)
{
    Scene scene;
    scene.shade_all(1);
    BoxGeometry geometry = row(400);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    const uint64_t fresh = gas.get_memory_size();
    // A lower bound: one 4-byte leaf entry for each of 400 primitives and one 4-byte count for the
    // single group.
    EXPECT_GE(fresh, sizeof(GasGeometry) + 400 * 4 + 4);
    std::vector<Ray> rays;
    for (unsigned i = 0; i < 400; i += 7) rays.push_back(onto(i));
    Batch all(scene, rays, false);
    gas.ray_hit_static(scene.worker(), scene.shader(), all.ctx());
    EXPECT_EQ(all.recorder.hits.size(), rays.size());
    EXPECT_GT(gas.get_memory_size(), fresh) << "the cells the rays reached";
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    EXPECT_EQ(gas.get_memory_size(), fresh);
}

// The shader's time base is taken off the given time before the geometry is asked: 1.0 - 0.25 =
// 0.75, and at 2 units per unit of time the box has moved 1.5. The values are exact in float, so
// equality can be tested.
TEST(GasGeometry, LeafBoxesAtATimeTakeTheThreadsTimeBaseOffAndFallBackToRest)
{
    Scene scene;
    BoxGeometry geometry({box(D3(0, 0, 0), D3(1, 1, 1)), box(D3(2, 0, 0), D3(3, 1, 1))}, {0, 0}, 1);
    geometry.animated = true;
    geometry.velocity = D3(0, 2, 0);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.worker(), &geometry, &geometry, nullptr));
    const unsigned leaves[2] = {0, 1};
    RUzuzBbox3<float> out[2];
    scene.shader().m_time_base = 0.25;
    GasGeometry::get_leaf_bboxes_at(&gas, scene.worker(), 1.0, 2, leaves, out);
    EXPECT_EQ(out[0].min.y, 1.5f) << "moved for 0.75";
    // Without a shader there is no time base to take off, so the full time 1.0 counts.
    const CtxEval no_shader;
    GasGeometry::get_leaf_bboxes_at(&gas, no_shader, 1.0, 2, leaves, out);
    EXPECT_EQ(out[1].min.y, 2.0f) << "moved for 1.0";
    scene.shader().m_time_base = 0.0;
    // An invalid box at the time gives the box at rest.
    geometry.velocity = D3(NaN, 0, 0);
    GasGeometry::get_leaf_bboxes_at(&gas, scene.worker(), 1.0, 2, leaves, out);
    EXPECT_EQ(out[1].min.x, 2.0f);
    EXPECT_EQ(out[1].max.x, 3.0f);
}
