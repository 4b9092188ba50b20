#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack_fixture.h"

using namespace gas_fixture;
using namespace pack_fixture;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

Ray along_z(const double& x, const double& y, const double& time = 0.0) { return {D3(x, y, -10), D3(0, 0, 1), time}; }

// Boxes with their union as the geometry's box and a frustum test: a
// containment query counts a box wholly inside, the others a box with a
// corner inside.
struct PackBoxes : BoxGeometry {
    using BoxGeometry::BoxGeometry;
    using BoxGeometry::intersect_primitive;
    RUzuzBbox3<double> get_bbox() const override
    {
        RUzuzBbox3<double> u = boxes.empty() ? RUzuzBbox3<double>() : boxes[0];
        for (const RUzuzBbox3<double>& b : boxes)
            for (unsigned a = 0; a < 3; ++a) {
                u.min[a] = std::min(u.min[a], b.min[a]);
                u.max[a] = std::max(u.max[a], b.max[a]);
            }
        return u;
    }
    void intersect_primitive(const CtxEval&, const unsigned int& primitive, GeometryFrustumCtx& ctx) const override
    {
        const RUzuzBbox3<double>& b = boxes[primitive];
        unsigned inside = 0;
        for (unsigned c = 0; c < 8; ++c) {
            const D3 q((c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y, (c & 4) ? b.max.z : b.min.z);
            if (ctx.get_local_frustum()->is_inside(q)) ++inside;
        }
        if (ctx.get_data()->m_gather_mode == GeometryFrustumData::GATHER_MODE_CONTAIN ? inside == 8 : inside > 0)
            ++ctx.m_hit_count;
        else
            ctx.m_missed = true;
    }
    // With an application to watch, the texts of its live progress bars
    // whenever the group of primitive 0 is asked (once per build of a
    // handle).
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const override
    {
        const unsigned group = BoxGeometry::get_primitive_shading_group_index(primitive);
        if (!watch_app || primitive != 0) return group;
        std::lock_guard<std::mutex> guard(texts_lock);
        watch_app->flush_progress_bars();
        for (const std::string& text : bar_texts(*watch_app)) texts.push_back(text);
        return group;
    }
    AppBase* watch_app = nullptr;
    mutable std::mutex texts_lock;
    mutable std::vector<std::string> texts;
};

// Primitives 0..count-1: unit-wide boxes along x at 2k, group k % groups.
std::vector<RUzuzBbox3<double>> row_boxes(const unsigned& count)
{
    std::vector<RUzuzBbox3<double>> boxes;
    for (unsigned k = 0; k < count; ++k)
        boxes.push_back(box(D3(2.0 * k - 0.5, -0.5, -0.5), D3(2.0 * k + 0.5, 0.5, 0.5)));
    return boxes;
}

PackBoxes row(const unsigned& count) { return PackBoxes(row_boxes(count), std::vector<unsigned>(count, 0u), 1); }

unsigned count_texts(const std::vector<std::string>& texts, const std::string& text)
{
    return unsigned(std::count(texts.begin(), texts.end(), text));
}

struct PackTest : ::testing::Test {
    PackTest() { scene.shade_all(64); }
    void nearest(Batch& batch) { pack.ray_hit_nearest_static(scene.worker(), scene.shader(), batch.ctx()); }
    std::vector<unsigned> values(const CoreArray<unsigned int>& a) { return std::vector<unsigned>(a.begin(), a.end()); }

    Scene scene;
    GasGeometryPack pack;
    PackInputs inputs;
};

TEST_F(PackTest, NoItemsGiveEmptyTablesAndTree)
{
    inputs.create(pack, of_app(scene));
    EXPECT_TRUE(pack.get_tree().is_empty());
    EXPECT_EQ(pack.get_placed_items().get_count(), 0u);
    EXPECT_EQ(pack.get_leaf_nodes().get_count(), 0u);
    Batch batch(scene, {along_z(0, 0)}, true);
    nearest(batch);
    EXPECT_EQ(batch.nearest_t(0), 1e308);
}

TEST_F(PackTest, TwoItemsOfOneGeometryShareOneTreeAndTraceWithTheirOwnMatrices)
{
    PackBoxes geometry = row(4);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4());
    inputs.add_item(0, M4::translation(D3(0, 5, 0)));
    geometry.watch_app = &of_app(scene);
    inputs.create(pack, of_app(scene));
    EXPECT_EQ(geometry.texts, std::vector<std::string>({"Building bundle acceleration structure."}));
    EXPECT_EQ(pack.get_geometry_gas(scene.worker(), 0), pack.get_geometry_gas(scene.worker(), 1));
    EXPECT_EQ(values(pack.get_placed_items()), std::vector<unsigned>({0, 1}));
    Batch batch(scene, {along_z(4, 0), along_z(6, 5), along_z(6, 2.5)}, true);
    nearest(batch);
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.5);
    EXPECT_EQ(batch.nearest_primitive(0), 2u);
    EXPECT_DOUBLE_EQ(batch.nearest_t(1), 9.5);
    EXPECT_EQ(batch.nearest_primitive(1), 3u);
    EXPECT_EQ(batch.nearest_t(2), 1e308);
    const GeometryIntersection* hit = batch.map.get_path(1).m_first;
    ASSERT_NE(hit, nullptr);
    EXPECT_DOUBLE_EQ(hit->get_world_matrix().m[1][3], 5.0);
    EXPECT_EQ(hit->get_object_desc().local_geometry_index, 1u);
}

// Static queries of a one-item pack (its leaf is asked directly), one ray
// at a time and as a batch, nearest and all hits: each query runs the
// geometry's pre-hit once, and the default pre-hit or none trace alike.
TEST_F(PackTest, StaticQueriesRunThePreHitOnceAndTheDefaultTracesAsNone)
{
    static unsigned pre_hits = 0;
    const auto count_pre_hit = [](const CtxEval&, GeometryRaytraceCtx&, void*) { ++pre_hits; };
    PackBoxes geometry = row(2);
    const std::vector<Ray> rays = {along_z(2, 5), along_z(1, 5), along_z(2, 0)};
    struct Case {
        GasGeometryPack::PreHitCallback pre_hit;
        bool nearest;
        bool one_at_a_time;
    };
    std::vector<Case> cases;
    for (const GasGeometryPack::PreHitCallback pre_hit :
         {GasGeometryPack::PreHitCallback(+count_pre_hit), &GasGeometryPack::default_pre_hit,
          GasGeometryPack::PreHitCallback(nullptr)})
        for (const bool nearest : {true, false})
            for (const bool one_at_a_time : {true, false}) cases.push_back({pre_hit, nearest, one_at_a_time});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "counting " << (c.pre_hit == +count_pre_hit) << " default "
                                        << (c.pre_hit == &GasGeometryPack::default_pre_hit) << " nearest "
                                        << c.nearest << " one at a time " << c.one_at_a_time);
        GasGeometryPack one;
        PackInputs s;
        s.add_geometry(&geometry);
        s.add_item(0, M4::translation(D3(0, 5, 0)));
        s.pre_hits = {c.pre_hit};
        s.create(one, of_app(scene));
        pre_hits = 0;
        Batch batch(scene, rays, c.nearest);
        GeometryRaytraceCtx& ctx = batch.ctx();
        const auto query = [&] {
            if (c.nearest)
                one.ray_hit_nearest_static(scene.worker(), scene.shader(), ctx);
            else
                one.ray_hit_static(scene.worker(), scene.shader(), ctx);
        };
        if (c.one_at_a_time) {
            for (int32_t r = 0; r < int32_t(rays.size()); ++r) {
                ctx.get_data()->m_first_index = ctx.get_data()->m_last_index = r;
                query();
            }
        } else {
            query();
        }
        EXPECT_EQ(pre_hits, c.pre_hit != +count_pre_hit ? 0u : c.one_at_a_time ? 3u : 1u);
        EXPECT_EQ(batch.flags[0] & GeometryRaytraceData::FLAG_HIT, GeometryRaytraceData::FLAG_HIT);
        EXPECT_EQ(batch.flags[1] | batch.flags[2], 0u);
        if (!c.nearest) continue;
        EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.5);
        EXPECT_EQ(batch.nearest_primitive(0), 1u);
        const GeometryIntersection* hit = batch.map.get_path(0).m_first;
        ASSERT_NE(hit, nullptr);
        EXPECT_DOUBLE_EQ(hit->get_world_matrix().m[1][3], 5.0);
        EXPECT_EQ(batch.nearest_t(1), 1e308);
        EXPECT_EQ(batch.nearest_t(2), 1e308);
    }
}

// Items that cannot be placed, or that name entries the arrays do not hold,
// get no leaf; their neighbours of the same geometry are unaffected.
TEST_F(PackTest, ItemsWithoutPlacementOrEntriesGetNoLeaf)
{
    PackBoxes geometry = row(2);
    BoxGeometry empty;
    inputs.add_geometry(&geometry);
    inputs.add_geometry(&empty);
    inputs.add_geometry(nullptr);
    M4 flat;
    flat.m[1][1] = 0.0;
    M4 nan;
    nan.m[2][3] = NaN;
    inputs.add_item(0, flat);                          // 0: determinant 0
    inputs.add_item(0, nan);                           // 1: not finite
    inputs.add_item(1, M4());                          // 2: no primitives
    inputs.add_item(2, M4());                          // 3: no base geometry
    inputs.add_item(7, M4());                          // 4: geometry index beyond the geometries
    inputs.add_item(0, M4());                          // 5: numbering index beyond them
    inputs.numbering_indices[5] = 9;
    inputs.add_item(0, M4::translation(D3(0, 3, 0)));  // 6: placed
    inputs.add_item(0, M4::translation(D3(0, 6, 0)));  // 7: placed unless an entry is missing
    inputs.fill_offsets(8, 0);
    for (CoreVector<unsigned int>& flags : inputs.group_flags) flags.add(0u);
    inputs.create(pack, of_app(scene));
    EXPECT_EQ(values(pack.get_placed_items()), std::vector<unsigned>({6, 7}));
    Batch batch(scene, {along_z(0, 3), along_z(0, 6)}, true);
    nearest(batch);
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.5);
    EXPECT_DOUBLE_EQ(batch.nearest_t(1), 9.5);

    // No inverse, no offset of its shading slot, no group flags.
    for (unsigned missing = 0; missing < 3; ++missing) {
        PackInputs short_inputs = inputs;
        if (missing == 0) short_inputs.inverses.resize(7);
        if (missing == 1) short_inputs.offsets.resize(7);
        if (missing == 2) short_inputs.group_flags.resize(7);
        GasGeometryPack p;
        if (missing == 2)
            short_inputs.create_displaced(p, of_app(scene));
        else
            short_inputs.create(p, of_app(scene));
        EXPECT_EQ(values(p.get_placed_items()), std::vector<unsigned>({6})) << missing;
    }
}

// The tasks of create on the bar it is given, and the text of the bar of
// the handle it builds.
TEST_F(PackTest, CreateReportsItsTasksOnTheBar)
{
    PackBoxes geometry = row(2);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4());
    AppBase& app = of_app(scene);
    AppProgressBar* bar = app.create_progress_bar(CoreString("pack"), false, false);
    geometry.watched = bar;
    geometry.watch_app = &app;
    inputs.create(pack, of_app(scene), false, bar);
    geometry.watched = nullptr;
    ASSERT_FALSE(geometry.task_names.empty());
    EXPECT_STREQ(geometry.task_names.front().get_data(), "check bundle geometries");
    EXPECT_EQ(count_texts(geometry.texts, "Building bundle acceleration structure."), 1u);
    bar->destroy();
}

TEST_F(PackTest, OneItemPackUsesThresholdZeroAndItsSingleLeafDirectly)
{
    PackBoxes geometry = row(1);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4::translation(D3(1, 0, 0)));
    inputs.create(pack, of_app(scene));
    ASSERT_EQ(pack.get_leaf_nodes().get_count(), 1u);
    Batch batch(scene, {along_z(1, 0)}, true);
    nearest(batch);
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.5);
}

// The bits of a ray's origin, direction, inverse direction and signs.
std::vector<uint64_t> ray_bits(const RUzuzBasicRay& ray)
{
    std::vector<uint64_t> out;
    for (const D3* v : {&ray.get_origin(), &ray.get_direction(), &ray.get_inverse_direction()})
        for (unsigned a = 0; a < 3; ++a) {
            uint64_t b = 0;
            std::memcpy(&b, &(*v)[a], sizeof b);
            out.push_back(b);
        }
    for (unsigned a = 0; a < 3; ++a) out.push_back(ray.get_sign()[a]);
    return out;
}

// The ray an item's geometry sees is the item's inverse times the ray, bit
// for bit, also where that inverse is the identity and the leaf copies the
// ray: there a -0 origin coordinate comes out +0, a -0 direction coordinate
// as the sum of its zeros gives it, and an infinite or NaN coordinate makes
// NaN of the others (0 x inf).
TEST_F(PackTest, ItemRayIsTheInverseProductBitForBit)
{
    PackBoxes geometry({box(D3(-4, -4, -4), D3(4, 4, 4))}, {0u}, 1);
    M4 zero_entry;
    zero_entry.m[0][1] = -0.0;
    const M4 inverses[] = {M4(), zero_entry, M4::translation(D3(-0.0, 0, 0))};
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Ray ray;
        bool reaches;
    };
    const Case cases[] = {
        {{D3(0.5, 0.25, -10), D3(0, 0, 1)}, true},
        {{D3(-0.0, 0.25, -10), D3(0, 0, 1)}, true},
        {{D3(-0.0, -0.25, -10), D3(0, 0, 1)}, true},      // -0 under a -0 translation
        {{D3(0.5, -0.0, -10), D3(-0.0, 0, 1)}, true},     // the product gives +0
        {{D3(0.5, 0.25, 10), D3(-0.0, -0.0, -1)}, true},  // the product keeps -0
        {{D3(0.5, 0.25, -10), D3(-1e-310, 0, 1)}, true},  // 1 / d is -inf
        {{D3(0.5, 0.25, -10), D3(1e-3, -2e-3, 1)}, true},
        {{D3(inf, 0.25, -10), D3(0, 0, 1)}, false},
        {{D3(0.5, 0.25, -10), D3(NaN, 0, 1)}, false},
    };
    for (unsigned n = 0; n < 3; ++n) {
        const M4& inverse = inverses[n];
        GasGeometryPack item;
        PackInputs one;
        one.add_geometry(&geometry);
        one.add_item(0, M4());
        one.inverses[0] = inverse;
        one.create(item, of_app(scene));
        for (unsigned k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
            const Case& c = cases[k];
            std::vector<RUzuzBasicRay> seen;
            geometry.on_intersect = [&](const GeometryRaytraceCtx& ctx, unsigned) {
                seen.push_back(ctx.get_local_ray(0));
            };
            Batch batch(scene, {c.ray}, true);
            item.ray_hit_nearest_static(scene.worker(), scene.shader(), batch.ctx());
            geometry.on_intersect = nullptr;
            RUzuzBasicRay expected;
            expected.transform(RUzuzBasicRay(c.ray.origin, c.ray.direction), inverse);
            if (c.reaches) {
                EXPECT_EQ(seen.size(), 1u) << "inverse " << n << ", case " << k;
            }
            for (const RUzuzBasicRay& ray : seen)
                EXPECT_EQ(ray_bits(ray), ray_bits(expected)) << "inverse " << n << ", case " << k;
        }
    }
}

TEST_F(PackTest, MergedItemsShareVisibilityAndOffsetsUnmergedHaveTheirOwn)
{
    PackBoxes geometry = row(1);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4());
    inputs.add_item(0, M4::translation(D3(0, 3, 0)));
    inputs.fill_offsets(2, 10);  // slot 0: 0, slot 1: 10
    inputs.visibilities.set_count(2);
    inputs.visibilities[0] = true;
    inputs.visibilities[1] = false;
    for (const bool merge : {true, false}) {
        GasGeometryPack p;
        inputs.create(p, of_app(scene), merge);
        Batch batch(scene, {along_z(0, 0), along_z(0, 3)}, true);
        p.ray_hit_nearest_static(scene.worker(), scene.shader(), batch.ctx());
        ASSERT_NE(batch.map.get_path(0).m_first, nullptr);
        EXPECT_EQ(batch.map.get_path(0).m_first->get_object_desc().material_index, 0u);
        if (merge) {
            ASSERT_NE(batch.map.get_path(1).m_first, nullptr);
            EXPECT_EQ(batch.map.get_path(1).m_first->get_object_desc().material_index, 0u);
        } else {
            EXPECT_EQ(batch.map.get_path(1).m_first, nullptr);  // slot 1 hidden
        }
    }
    // Unmerged and visible, the second item's groups start at 10.
    inputs.visibilities.clear();
    GasGeometryPack p;
    inputs.create(p, of_app(scene), false);
    Batch batch(scene, {along_z(0, 3)}, true);
    p.ray_hit_nearest_static(scene.worker(), scene.shader(), batch.ctx());
    ASSERT_NE(batch.map.get_path(0).m_first, nullptr);
    EXPECT_EQ(batch.map.get_path(0).m_first->get_object_desc().material_index, 10u);
}

TEST_F(PackTest, DisplacedItemBoxGrowsByItsBoundAndItsTreeWaitsForTheFirstRay)
{
    PackBoxes geometry({box(D3(-1, -1, -1), D3(1, 1, 1))}, {0}, 1);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4::translation(D3(10, 0, 0)));
    inputs.add_item(0, M4::translation(D3(20, 0, 0)));
    inputs.group_flags[0].add(0u);
    inputs.group_flags[1].add(0u);
    ModuleDisplacement displacement;
    displacement.set_bound(D3(0.5, 0.25, 0.0));
    ModuleDisplacement off;
    off.set_off(true);
    off.set_bound(D3(9, 9, 9));
    inputs.fill_offsets(2, 1);  // item 0: group 0, item 1: group 1
    inputs.displacements = {&displacement, &off};
    geometry.watch_app = &of_app(scene);
    const std::string text = "Building bundle acceleration structure (Displace on).";
    inputs.create_displaced(pack, of_app(scene));
    EXPECT_TRUE(pack.is_displaced(0));
    EXPECT_FALSE(pack.is_displaced(1));
    EXPECT_EQ(geometry.texts, std::vector<std::string>({text}));  // item 1's, at create
    EXPECT_EQ(values(pack.get_leaf_nodes()).size(), 2u);
    EXPECT_EQ(pack.get_leaf_nodes()[0], 0u);  // the displaced item's root

    Batch batch(scene, {along_z(10, 0)}, true);
    nearest(batch);
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.0);
    EXPECT_EQ(geometry.texts, std::vector<std::string>({text, text}));
    Batch again(scene, {along_z(10, 0)}, true);
    nearest(again);
    EXPECT_EQ(geometry.texts.size(), 2u);
}

// Boxes whose groups throw while armed: a fault in the middle of building
// an item's tree.
struct ThrowingBoxes : PackBoxes {
    using PackBoxes::PackBoxes;
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const override
    {
        if (armed) throw std::runtime_error("no group");
        return PackBoxes::get_primitive_shading_group_index(primitive);
    }
    bool armed = false;
};

// A build that throws lets go of the item's slot and of its progress bar:
// the next ask builds the tree (the slot's lock still held by this thread
// would throw a dead lock) and no bar is left listed.
TEST_F(PackTest, AThrowingItemBuildReleasesItsSlotAndItsBar)
{
    ThrowingBoxes geometry({box(D3(-1, -1, -1), D3(1, 1, 1))}, {0}, 1);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4::translation(D3(10, 0, 0)));
    inputs.group_flags[0].add(0u);
    ModuleDisplacement displacement;
    displacement.set_bound(D3(0.5, 0.5, 0.5));
    inputs.displacements = {&displacement};
    inputs.create_displaced(pack, of_app(scene));
    ASSERT_TRUE(pack.is_displaced(0));

    geometry.armed = true;
    EXPECT_THROW(pack.get_geometry_gas(scene.worker(), 0), std::runtime_error);
    of_app(scene).flush_progress_bars();
    EXPECT_EQ(bar_texts(of_app(scene)), std::vector<std::string>());

    geometry.armed = false;
    const GasGeometry* gas = nullptr;
    EXPECT_NO_THROW(gas = pack.get_geometry_gas(scene.worker(), 0));
    EXPECT_NE(gas, nullptr);
    Batch batch(scene, {along_z(10, 0)}, true);
    nearest(batch);
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.0);
    of_app(scene).flush_progress_bars();
    EXPECT_EQ(bar_texts(of_app(scene)), std::vector<std::string>());
}

// The displaced item's leaf box: the base geometry's own box grown on every
// axis by the bound's length (the shells move vertices along their normals
// by that much, whichever way they point), carried by the item's matrix,
// rounded outward.
TEST_F(PackTest, DisplacedLeafBoxIsTheBaseBoxGrownByTheBoundsReachThenCarried)
{
    const double reach = std::sqrt(0.3 * 0.3 + 0.7 * 0.7);
    struct Case {
        const char* name;
        M4 matrix;
        D3 min, max;
    };
    const Case cases[] = {
        {"moved", M4::translation(D3(0.1, 0, 0)), D3(0.1 - 1 - reach, -2 - reach, -3 - reach),
         D3(0.1 + 1 + reach, 2 + reach, 3 + reach)},
        {"scaled twice", M4::scaling(D3(2, 2, 2)), D3(-2 - 2 * reach, -4 - 2 * reach, -6 - 2 * reach),
         D3(2 + 2 * reach, 4 + 2 * reach, 6 + 2 * reach)},
    };
    for (const Case& c : cases) {
        GasGeometryPack packed;
        PackInputs in;
        PackBoxes geometry({box(D3(-1, -2, -3), D3(1, 2, 3))}, {0}, 1);
        in.add_geometry(&geometry);
        in.add_item(0, c.matrix);
        in.group_flags[0].add(0u);
        ModuleDisplacement displacement;
        displacement.set_bound(D3(0.3, 0.0, 0.7));
        in.displacements = {&displacement};
        in.create_displaced(packed, of_app(scene));
        const RUzuzBbox3<double> b = packed.get_bbox();
        for (unsigned a = 0; a < 3; ++a) {
            EXPECT_LE(b.min[a], c.min[a]) << c.name << " axis " << a;
            EXPECT_GE(b.max[a], c.max[a]) << c.name << " axis " << a;
            EXPECT_NEAR(b.min[a], c.min[a], 2e-6) << c.name << " axis " << a;
            EXPECT_NEAR(b.max[a], c.max[a], 2e-6) << c.name << " axis " << a;
        }
    }
}

// Containment counts the items wholly inside and stops at the first item
// that is not; overlap stops at the first item reached.
TEST_F(PackTest, FrustumContainmentCountsWhollyInsideItems)
{
    PackBoxes geometry = row(2);  // boxes at x 0 and 2
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4());                            // x -0.5 .. 2.5
    inputs.add_item(0, M4::translation(D3(0, 10, 0)));   // y 9.5 .. 10.5
    inputs.add_item(0, M4::translation(D3(1.5, 20, 0)));  // x 1 .. 4, y 20
    inputs.create(pack, of_app(scene));
    Frustum inside(scene, 1, D3(-1, -1, -1), D3(3, 11, 1));
    pack.frustum_hit(scene.worker(), scene.shader(), inside.ctx());
    EXPECT_EQ(inside.ctx().m_hit_count, 2);
    EXPECT_FALSE(inside.ctx().m_missed);
    Frustum partly(scene, 1, D3(-1, 19, -1), D3(3, 21, 1));
    pack.frustum_hit(scene.worker(), scene.shader(), partly.ctx());
    EXPECT_EQ(partly.ctx().m_hit_count, 0);
    EXPECT_TRUE(partly.ctx().m_missed);
    Frustum overlap(scene, 0, D3(3.2, 19, -1), D3(5, 21, 1));
    pack.frustum_hit(scene.worker(), scene.shader(), overlap.ctx());
    EXPECT_EQ(overlap.ctx().m_hit_count, 1);
    Frustum nothing(scene, 0, D3(30, 30, -1), D3(31, 31, 1));
    pack.frustum_hit(scene.worker(), scene.shader(), nothing.ctx());
    EXPECT_EQ(nothing.ctx().m_hit_count, 0);
}

// ---- motion ------------------------------------------------------------------

struct PackMotionTest : PackTest {
    double time_at(const unsigned& k, const double& w)
    {
        const RUzuzTimeSampling& s = scene.shader().m_motion_blur.get_time_sampling();
        return s.get_sample_time(k) + w * (s.get_sample_time(k + 1) - s.get_sample_time(k));
    }
    // Item matrices at a time: item 1 moves from x 0 to x 4 over the shutter.
    static void moving(void* user, const double& time, M4* out)
    {
        PackMotionTest& self = *static_cast<PackMotionTest*>(user);
        ++self.callback_calls;
        const RUzuzTimeSampling& s = self.scene.shader().m_motion_blur.get_time_sampling();
        const double w = (time - s.get_sample_time(0)) / (s.get_sample_time(s.get_sample_count() - 1) - s.get_sample_time(0));
        out[0] = M4::translation(D3(50, 0, 0));  // item 0 stays out of the way
        out[1] = self.second_path(w);
    }
    M4 second_path(const double& w) const
    {
        if (!turning) return M4::translation(D3(4 * w, 0, 0));
        M4 m;
        m.m[0][0] = m.m[1][1] = 1.0 - 2.0 * w;  // a half turn blended through 0
        return m;
    }
    // A motion query as the scene tree hands it on: the rays' motion records
    // filled.
    void motion_nearest(GasGeometryPack& p, Batch& batch)
    {
        scene.shader().m_motion_blur.init_raytrace_ctx(batch.ctx());
        batch.ctx().m_motion_mode = scene.shader().m_motion_blur.get_flag() ? 2 : 1;
        p.ray_hit_nearest_motion(scene.worker(), scene.shader(), batch.ctx());
    }
    static void count_pre_hit(const CtxEval&, GeometryRaytraceCtx&, void*) { ++pre_hits; }

    bool turning = false;
    unsigned callback_calls = 0;
    static inline unsigned pre_hits = 0;
};

TEST_F(PackMotionTest, FirstItemWithoutLeavesAndAMovingSecondUsesTheSecondsMatrices)
{
    Blur blur(app_of(scene), 2, 1.0);
    blur.apply(scene.shader());
    PackBoxes geometry = row(1);
    BoxGeometry none;
    inputs.add_geometry(&none);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4());  // no primitives: no leaf
    inputs.add_item(1, M4());
    inputs.create(pack, of_app(scene));
    pack.set_matrices_callback(&moving, this);
    ASSERT_EQ(values(pack.get_placed_items()), std::vector<unsigned>({1}));
    Batch batch(scene, {along_z(1, 0, time_at(0, 0.25)), along_z(3, 0, time_at(0, 0.75))}, true);
    motion_nearest(pack, batch);
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.5);
    EXPECT_DOUBLE_EQ(batch.nearest_t(1), 9.5);
    const GeometryIntersection* hit = batch.map.get_path(1).m_first;
    ASSERT_NE(hit, nullptr);
    EXPECT_DOUBLE_EQ(hit->get_world_matrix().m[0][3], 3.0);
    EXPECT_EQ(callback_calls, 2u);
}

// Queried at the top, with no tree above to fill them, the rays' motion
// records are the pack's to fill: a context taken from a pool keeps the
// last query's.
TEST_F(PackMotionTest, AtTheTopTheRaysGetMotionRecordsOfTheirOwnNotTheLastQuerys)
{
    Blur blur(app_of(scene), 2, 1.0);
    blur.apply(scene.shader());
    PackBoxes geometry = row(1);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4::translation(D3(50, 0, 0)));
    inputs.add_item(0, M4());
    inputs.create(pack, of_app(scene));
    pack.set_matrices_callback(&moving, this);
    Batch batch(scene, {along_z(1, 0, time_at(0, 0.25)), along_z(3, 0, time_at(0, 0.75))}, true);
    // Records no ray of this query has: the end of the shutter.
    for (GeometryMotionBlurSample& stale : batch.motion) stale = GeometryMotionBlurSample{7u, 9u, 0.875, 123.0};
    batch.ctx().m_motion_mode = 1;
    pack.ray_hit_nearest_motion(scene.worker(), scene.shader(), batch.ctx());
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.5);
    EXPECT_DOUBLE_EQ(batch.nearest_t(1), 9.5);
    const GeometryIntersection* hit = batch.map.get_path(0).m_first;
    ASSERT_NE(hit, nullptr);
    EXPECT_DOUBLE_EQ(hit->get_world_matrix().m[0][3], 1.0);
    EXPECT_DOUBLE_EQ(batch.motion[1].m_fraction, 0.75);
}

TEST_F(PackMotionTest, MotionVectorLeafRunsThePreHitAndKeepsTheSampleMatrix)
{
    Blur blur(app_of(scene), 2, 1.0);
    blur.apply(scene.shader());
    scene.shader().m_motion_blur.set_flag(true);
    PackBoxes geometry = row(1);
    inputs.add_geometry(&geometry);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4());
    inputs.add_item(1, M4());
    inputs.pre_hits = {nullptr, &count_pre_hit};
    inputs.create(pack, of_app(scene));
    pack.set_matrices_callback(&moving, this);
    pre_hits = 0;
    // Fraction 0.25: the second sample index is the span's end (1).
    Batch batch(scene, {along_z(1, 0, time_at(0, 0.25))}, true);
    motion_nearest(pack, batch);
    EXPECT_EQ(pre_hits, 1u);
    const GeometryIntersection* hit = batch.map.get_path(0).m_first;
    ASSERT_NE(hit, nullptr);
    EXPECT_DOUBLE_EQ(hit->get_world_matrix().m[0][3], 1.0);
    ASSERT_NE(hit->get_world_matrix_dt(), nullptr);
    EXPECT_DOUBLE_EQ(hit->get_world_matrix_dt()->m[0][3], 4.0);
    scene.shader().m_motion_blur.set_flag(false);
}

TEST_F(PackMotionTest, SingularBlendMissesThatRayOnly)
{
    Blur blur(app_of(scene), 2, 1.0);
    blur.apply(scene.shader());
    turning = true;
    PackBoxes geometry = row(1);
    geometry.boxes[0] = box(D3(-2, -2, -0.5), D3(2, 2, 0.5));
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4::translation(D3(50, 0, 0)));
    inputs.add_item(0, M4());
    inputs.create(pack, of_app(scene));
    pack.set_matrices_callback(&moving, this);
    Batch batch(scene, {along_z(0.1, 0.1, time_at(0, 0.1)), along_z(0.1, 0.1, time_at(0, 0.5)),
                        along_z(0.1, 0.1, time_at(0, 0.9))},
                true);
    motion_nearest(pack, batch);
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.5);
    EXPECT_EQ(batch.nearest_t(1), 1e308);
    EXPECT_DOUBLE_EQ(batch.nearest_t(2), 9.5);
}

TEST_F(PackMotionTest, WithoutMatricesCallbackAndWithOneSampleTheCreateMatricesServe)
{
    Blur blur(app_of(scene), 1, 0.0);
    blur.apply(scene.shader());
    PackBoxes geometry = row(1);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4::translation(D3(0, 2, 0)));
    inputs.add_item(0, M4::translation(D3(0, -2, 0)));
    inputs.create(pack, of_app(scene));
    Batch batch(scene, {along_z(0, 2), along_z(0, -2)}, true);
    motion_nearest(pack, batch);
    EXPECT_DOUBLE_EQ(batch.nearest_t(0), 9.5);
    EXPECT_DOUBLE_EQ(batch.nearest_t(1), 9.5);
}

// A motion rebuild whose matrices callback throws lets go of the blur's
// slot: the next query rebuilds it (the slot's lock still held by this
// thread threw a dead lock) and hits where the item is.
TEST_F(PackMotionTest, AThrowingMotionRebuildReleasesTheSlot)
{
    Blur blur(app_of(scene), 2, 1.0);
    blur.apply(scene.shader());
    PackBoxes geometry = row(1);
    inputs.add_geometry(&geometry);
    inputs.add_item(0, M4());
    inputs.add_item(0, M4());
    inputs.create(pack, of_app(scene));
    static bool armed;
    armed = true;
    pack.set_matrices_callback(
        [](void* user, const double& time, M4* out) {
            if (armed) throw std::runtime_error("no matrices");
            moving(user, time, out);
        },
        this);
    Batch batch(scene, {along_z(1, 0, time_at(0, 0.25))}, true);
    EXPECT_THROW(motion_nearest(pack, batch), std::runtime_error);

    armed = false;
    Batch again(scene, {along_z(1, 0, time_at(0, 0.25))}, true);
    EXPECT_NO_THROW(motion_nearest(pack, again));
    EXPECT_DOUBLE_EQ(again.nearest_t(0), 9.5);
}

// The box at a time blends the slot's sample boxes; with one sample it is
// the static box, not the sample's.
TEST_F(PackMotionTest, BoxAtATimeBlendsTheSamplesAndOneSampleGivesTheStaticBox)
{
    // The item at x 10 at the first sample, 14 at the last.
    const GasGeometryPack::MatricesCallback shifted = [](void* user, const double& time, M4* out) {
        const RUzuzTimeSampling& s = *static_cast<const RUzuzTimeSampling*>(user);
        const unsigned n = s.get_sample_count();
        const double w =
            n > 1 ? (time - s.get_sample_time(0)) / (s.get_sample_time(n - 1) - s.get_sample_time(0)) : 0.0;
        out[0] = M4::translation(D3(10 + 4 * w, 0, 0));
    };
    struct Case {
        unsigned samples;
        double length, w, min_x;
    };
    for (const Case& c : {Case{2, 1.0, 0.0, 9.5}, Case{2, 1.0, 0.5, 11.5}, Case{2, 1.0, 1.0, 13.5},
                          Case{1, 0.0, 0.0, -0.5}}) {
        Blur blur(app_of(scene), c.samples, c.length);
        blur.apply(scene.shader());
        const RUzuzTimeSampling& sampling = scene.shader().m_motion_blur.get_time_sampling();
        PackBoxes geometry = row(1);
        PackInputs sp;
        sp.add_geometry(&geometry);
        sp.add_item(0, M4());
        GasGeometryPack p;
        sp.create(p, of_app(scene));
        p.set_matrices_callback(shifted, const_cast<RUzuzTimeSampling*>(&sampling));
        const double t = c.samples > 1 ? time_at(0, c.w) : 0.0;
        const RUzuzBbox3<double> at = p.get_bbox_at(scene.worker(), t);
        EXPECT_EQ(at.min.x, c.min_x) << c.samples << " " << c.w;
        EXPECT_EQ(at.max.x, c.min_x + 1.0) << c.samples << " " << c.w;
    }
}

// ---- under the scene tree ----------------------------------------------------

M4 random_affine(std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(-1, 1), t(-6, 6);
    M4 m = M4::translation(D3(t(rng), t(rng), t(rng)));
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c) m.m[r][c] = (r == c ? 1.0 : 0.0) + 0.4 * u(rng);
    return m;
}

// Ray and box of a primitive in world space: the ray carried into the
// primitive's space by the product's inverse.
bool world_hit(const M4& world, const RUzuzBbox3<double>& b, const Ray& ray, double& t)
{
    const M4 inv = world.inverse();
    return slab(inv.transform_point(ray.origin), inv.transform_vector(ray.direction), b, 0.0, 1e308, t);
}

TEST_F(PackTest, InstancingOracleThroughScenePacksAndGeometries)
{
    std::mt19937 rng(11);
    for (const unsigned objects : {1u, 5u, 64u}) {
        Scene s;
        std::vector<ShadingGroupLinks> links(8);
        for (ShadingGroupLinks& l : links) l.material = &s.material;
        for (unsigned o = 0; o < objects; ++o) s.shading.set_object_links(o, links.data(), 8);
        PackObjects scene_objects(s);
        std::vector<std::unique_ptr<PackBoxes>> geometries;
        for (unsigned k = 0; k < 3; ++k) geometries.push_back(std::make_unique<PackBoxes>(row_boxes(3 + k), std::vector<unsigned>(3 + k, 0u), 1));
        std::vector<std::unique_ptr<GasGeometryPack>> packs;
        std::vector<PackInputs> specs(2);
        for (unsigned k = 0; k < 2; ++k) {
            for (auto& g : geometries) specs[k].add_geometry(g.get());
            for (unsigned i = 0; i < 3 + k; ++i) specs[k].add_item(i % 3, random_affine(rng));
            packs.push_back(std::make_unique<GasGeometryPack>());
            specs[k].create(*packs.back(), of_app(s));
        }
        std::vector<M4> object_matrices;
        for (unsigned o = 0; o < objects; ++o) {
            object_matrices.push_back(random_affine(rng));
            scene_objects.add(packs[o % 2].get(), object_matrices.back());
        }
        GasSceneTree tree;
        tree.create(app_of(s), scene_objects.list(), nullptr);

        std::uniform_real_distribution<double> at(-8, 8);
        std::vector<Ray> rays;
        for (unsigned r = 0; r < 96; ++r) {
            const D3 target(at(rng), at(rng), at(rng));
            const D3 origin(at(rng), at(rng), -30);
            rays.push_back({origin, target - origin});
        }
        Batch batch(s, rays, true);
        tree.ray_hit_nearest_static(s.worker(), s.shader(), batch.ctx());
        Batch any(s, rays, false);
        tree.ray_hit_static(s.worker(), s.shader(), any.ctx());
        for (unsigned r = 0; r < rays.size(); ++r) {
            double best = 1e308;
            M4 best_world;
            unsigned best_object = 0, best_item = 0, best_primitive = 0;
            for (unsigned o = 0; o < objects; ++o) {
                const PackInputs& sp = specs[o % 2];
                for (unsigned i = 0; i < sp.matrices.size(); ++i) {
                    const M4 world = object_matrices[o] * sp.matrices[i];
                    const PackBoxes& g = *geometries[sp.geometry_indices[i]];
                    for (unsigned p = 0; p < g.boxes.size(); ++p) {
                        double t = 0;
                        if (world_hit(world, g.boxes[p], rays[r], t) && t < best) {
                            best = t;
                            best_world = world;
                            best_object = o;
                            best_item = i;
                            best_primitive = p;
                        }
                    }
                }
            }
            const bool hit = best < 1e308;
            EXPECT_EQ((any.flags[r] & GeometryRaytraceData::FLAG_HIT) != 0, hit) << objects << " " << r;
            if (!hit) {
                EXPECT_EQ(batch.nearest_t(r), 1e308);
                continue;
            }
            ASSERT_NEAR(batch.nearest_t(r), best, 1e-9 * std::max(1.0, best)) << objects << " " << r;
            const GeometryIntersection* first = batch.map.get_path(r).m_first;
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->get_primitive_id(), best_primitive);
            EXPECT_EQ(first->get_object_desc().scene_objects[0].index, best_object);
            EXPECT_EQ(first->get_object_desc().local_geometry_index, best_item);
            for (unsigned e = 0; e < 16; ++e)
                EXPECT_NEAR(first->get_world_matrix().data()[e], best_world.data()[e], 1e-9);
        }
    }
}

// Containment over a pack placed in the scene: the scene lists the pack
// only when every shaded primitive of every visible item lies inside, as
// brute force over the world boxes says and as the pack's own query (its
// hit count against its expected count) says in the pack's space.
TEST_F(PackTest, FrustumContainmentOfAPackUnderTheSceneTreeMatchesThePackAndBruteForce)
{
    struct Case {
        const char* name;
        D3 lo, hi;
        bool hide_second;
    };
    // Item 0 spans x -0.5 .. 2.5, item 1 the same at y 10; the pack stands
    // at x 50.
    const Case cases[] = {
        {"both inside", D3(49, -1, -1), D3(53, 11, 1), false},
        {"second partly inside", D3(49, -1, -1), D3(53, 10, 1), false},
        {"second outside", D3(49, -1, -1), D3(53, 5, 1), false},
        {"only the second, partly", D3(49, 10, -1), D3(53, 12, 1), false},
        {"only one box of the first", D3(51, -1, -1), D3(53, 1, 1), false},
        {"nothing", D3(80, 80, -1), D3(81, 81, 1), false},
        {"second hidden, first inside", D3(49, -1, -1), D3(53, 5, 1), true},
    };
    const D3 place(50, 0, 0);
    PackBoxes geometry = row(2);
    for (const Case& c : cases) {
        PackInputs sp;
        sp.add_geometry(&geometry);
        sp.add_item(0, M4());
        sp.add_item(0, M4::translation(D3(0, 10, 0)));
        sp.visibilities.set_count(2);
        sp.visibilities[0] = true;
        sp.visibilities[1] = !c.hide_second;
        GasGeometryPack p;
        sp.create(p, of_app(scene));

        bool all_inside = true;
        Frustum world(scene, GeometryFrustumData::GATHER_MODE_CONTAIN, c.lo, c.hi);
        for (unsigned i = 0; i < sp.matrices.size(); ++i) {
            if (!sp.visibilities[i]) continue;
            const M4 m = M4::translation(place) * sp.matrices[i];
            for (const RUzuzBbox3<double>& b : geometry.boxes)
                for (unsigned k = 0; k < 8; ++k) {
                    const D3 q((k & 1) ? b.max.x : b.min.x, (k & 2) ? b.max.y : b.min.y, (k & 4) ? b.max.z : b.min.z);
                    all_inside = all_inside && world.box.is_inside(m.transform_point(q));
                }
        }

        Frustum local(scene, GeometryFrustumData::GATHER_MODE_CONTAIN, c.lo - place, c.hi - place);
        p.frustum_hit(scene.worker(), scene.shader(), local.ctx());
        EXPECT_EQ(local.ctx().m_hit_count == local.ctx().m_counted, all_inside) << c.name;

        PackObjects scene_objects(scene);
        scene_objects.add(&p, M4::translation(place));
        GasSceneTree tree;
        tree.create(app_of(scene), scene_objects.list(), nullptr);
        world.data.m_world_frustum = &world.box;
        CoreVector<unsigned int> found;
        world.data.m_objects = &found;
        tree.frustum_hit(scene.worker(), scene.shader(), world.ctx());
        EXPECT_EQ(found.get_count() != 0, all_inside) << c.name;
        for (const unsigned o : found) EXPECT_EQ(o, 0u) << c.name;
    }
}

// Moving scene objects over packs: nearest hits at random ray times against
// brute force over the hand-blended object matrices; an object whose blend
// is singular at a ray's time is missed by that ray, without NaN.
TEST_F(PackMotionTest, InstancingOracleAtRayTimes)
{
    std::mt19937 rng(5);
    Scene s;
    Blur blur(app_of(s), 2, 1.0);
    blur.apply(s.shader());
    const RUzuzTimeSampling& sampling = s.shader().m_motion_blur.get_time_sampling();
    const double t0 = sampling.get_sample_time(0), t1 = sampling.get_sample_time(1);
    const unsigned objects = 24;
    std::vector<ShadingGroupLinks> links(8);
    for (ShadingGroupLinks& l : links) l.material = &s.material;
    for (unsigned o = 0; o < objects; ++o) s.shading.set_object_links(o, links.data(), 8);
    PackObjects scene_objects(s);
    PackBoxes geometry(row_boxes(3), std::vector<unsigned>(3, 0u), 1);
    PackInputs sp;
    sp.add_geometry(&geometry);
    for (unsigned i = 0; i < 3; ++i) sp.add_item(0, random_affine(rng));
    GasGeometryPack p;
    sp.create(p, of_app(s));
    std::vector<M4> begin, end;
    for (unsigned o = 0; o < objects; ++o) {
        begin.push_back(random_affine(rng));
        end.push_back(random_affine(rng));
        if (o == 0) {  // a half turn about z blended linearly: singular half way
            begin[0] = M4();
            end[0] = M4();
            end[0].m[0][0] = end[0].m[1][1] = -1.0;
        }
        PackObject* object = scene_objects.add(&p, begin[o]);
        object->set_item_flags(1u << 13);
        object->set_global_matrix_key(t0, begin[o]);
        object->set_global_matrix_key(t1, end[o]);
    }
    GasSceneTree tree;
    tree.create(app_of(s), scene_objects.list(), nullptr);

    std::uniform_real_distribution<double> at(-8, 8), when(0, 1);
    std::vector<Ray> rays;
    std::vector<double> fractions;
    for (unsigned r = 0; r < 128; ++r) {
        const double w = r < 4 ? 0.5 : when(rng);
        const D3 target = r < 4 ? D3(0.1 * r, 0.05, 0) : D3(at(rng), at(rng), at(rng));
        const D3 origin(at(rng), at(rng), -30);
        rays.push_back({origin, target - origin, t0 + w * (t1 - t0)});
        fractions.push_back(w);
    }
    Batch batch(s, rays, true);
    tree.ray_hit_nearest_motion(s.worker(), s.shader(), batch.ctx());
    for (unsigned r = 0; r < rays.size(); ++r) {
        const double w = batch.motion[r].m_fraction;
        double best = 1e308;
        M4 best_world;
        for (unsigned o = 0; o < objects; ++o) {
            M4 m;
            for (unsigned e = 0; e < 16; ++e) m.data()[e] = (1 - w) * begin[o].data()[e] + w * end[o].data()[e];
            if (m.determinant() == 0.0) continue;
            for (unsigned i = 0; i < sp.matrices.size(); ++i)
                for (const RUzuzBbox3<double>& b : geometry.boxes) {
                    double t = 0;
                    if (world_hit(m * sp.matrices[i], b, rays[r], t) && t < best) {
                        best = t;
                        best_world = m * sp.matrices[i];
                    }
                }
        }
        if (best == 1e308) {
            EXPECT_EQ(batch.nearest_t(r), 1e308) << r;
            continue;
        }
        ASSERT_NEAR(batch.nearest_t(r), best, 1e-9 * std::max(1.0, best)) << r << " " << fractions[r];
        const GeometryIntersection* first = batch.map.get_path(r).m_first;
        ASSERT_NE(first, nullptr);
        for (unsigned e = 0; e < 16; ++e) {
            EXPECT_FALSE(std::isnan(first->get_world_matrix().data()[e]));
            EXPECT_NEAR(first->get_world_matrix().data()[e], best_world.data()[e], 1e-9);
        }
    }
}

}  // namespace

namespace {

// Items whose geometry falls into two islands have a leaf per island. A
// containment query counts each visible item once on both sides (it
// expected, and counted, one per leaf), and the scene tree lists the pack
// exactly when brute force over the placed boxes says every visible item
// lies inside.
TEST_F(PackTest, ContainmentCountsEachItemOnceWhateverItsLeaves)
{
    PackBoxes geometry({box(D3(-0.5, -0.5, -0.5), D3(0.5, 0.5, 0.5)), box(D3(19.5, -0.5, -0.5), D3(20.5, 0.5, 0.5))},
                       std::vector<unsigned>(2, 0u), 1);
    PackInputs sp;
    sp.add_geometry(&geometry);
    sp.add_item(0, M4());
    sp.add_item(0, M4::translation(D3(0, 10, 0)));
    sp.add_item(0, M4::translation(D3(0, 20, 0)));
    sp.visibilities.set_count(3);
    sp.visibilities[0] = sp.visibilities[1] = true;
    sp.visibilities[2] = false;
    GasGeometryPack p;
    sp.create(p, of_app(scene));
    ASSERT_EQ(p.get_placed_items().get_count(), 3u);
    ASSERT_EQ(p.get_leaf_nodes().get_count(), 6u);

    const D3 place(50, 0, 0);
    PackObjects scene_objects(scene);
    scene_objects.add(&p, M4::translation(place));
    GasSceneTree tree;
    tree.create(app_of(scene), scene_objects.list(), nullptr);
    struct Case {
        const char* name;
        D3 lo, hi;  // in the pack's space
    };
    const Case cases[] = {
        {"both visible items", D3(-1, -1, -1), D3(21, 11, 1)},
        {"every item", D3(-1, -1, -1), D3(21, 21, 1)},
        {"the first item", D3(-1, -1, -1), D3(21, 5, 1)},
        {"one island of each", D3(-1, -1, -1), D3(5, 11, 1)},
        {"nothing", D3(80, 80, -1), D3(81, 81, 1)},
    };
    for (const Case& c : cases) {
        bool all_inside = true;
        Frustum local(scene, GeometryFrustumData::GATHER_MODE_CONTAIN, c.lo, c.hi);
        for (unsigned i = 0; i < 3; ++i) {
            if (!sp.visibilities[i]) continue;
            for (const RUzuzBbox3<double>& b : geometry.boxes)
                for (unsigned k = 0; k < 8; ++k) {
                    const D3 q((k & 1) ? b.max.x : b.min.x, (k & 2) ? b.max.y : b.min.y, (k & 4) ? b.max.z : b.min.z);
                    all_inside = all_inside && local.box.is_inside(sp.matrices[i].transform_point(q));
                }
        }
        p.frustum_hit(scene.worker(), scene.shader(), local.ctx());
        EXPECT_EQ(local.ctx().m_counted, 2) << c.name;
        if (all_inside) {
            EXPECT_EQ(local.ctx().m_hit_count, 2) << c.name;
        }
        EXPECT_EQ(local.ctx().m_hit_count == local.ctx().m_counted, all_inside) << c.name;

        Frustum world(scene, GeometryFrustumData::GATHER_MODE_CONTAIN, c.lo + place, c.hi + place);
        world.data.m_world_frustum = &world.box;
        CoreVector<unsigned int> found;
        world.data.m_objects = &found;
        tree.frustum_hit(scene.worker(), scene.shader(), world.ctx());
        EXPECT_EQ(found.get_count() != 0, all_inside) << c.name;
        for (const unsigned o : found) EXPECT_EQ(o, 0u) << c.name;
    }
}

// A pack split into two islands (its items far apart), placed twice so that
// the scene tree makes one leaf per island. Every scene leaf of the pack
// queries the whole pack: each mode lists the pack when brute force over
// the placed boxes says so (containment: every box of every item inside;
// overlap: a corner of some box inside), once per scene leaf of the pack
// that the frustum reaches. A query from the island alone would see only
// part of the pack and never find it wholly inside.
TEST_F(PackTest, FrustumModesOverASplitPackUnderTheSceneTreeMatchBruteForce)
{
    PackBoxes geometry = row(2);
    PackInputs sp;
    sp.add_geometry(&geometry);
    sp.add_item(0, M4());
    sp.add_item(0, M4::translation(D3(0, 10, 0)));
    GasGeometryPack p;
    sp.create(p, of_app(scene));
    CoreVector<unsigned int> islands;
    p.get_island_nodes(islands, 0.3f);
    ASSERT_EQ(islands.get_count(), 2u);

    const D3 place(50, 0, 0);
    PackObjects scene_objects(scene);
    scene_objects.add(&p, M4::translation(place));
    scene_objects.add(&p, M4::translation(D3(-50, 0, 0)));
    GasSceneTree tree;
    tree.create(app_of(scene), scene_objects.list(), nullptr);

    struct Case {
        const char* name;
        D3 lo, hi;
        unsigned leaves;  // scene leaves of the placed pack the frustum reaches
    };
    const Case cases[] = {
        {"both items inside", D3(49, -1, -1), D3(53, 11, 1), 2},
        {"the first inside, the second partly", D3(49, -1, -1), D3(53, 10, 1), 2},
        {"the first inside only", D3(49, -1, -1), D3(53, 5, 1), 1},
        {"one box of the second", D3(51, 9, -1), D3(53, 11, 1), 1},
        {"nothing", D3(80, 80, -1), D3(81, 81, 1), 0},
    };
    for (const Case& c : cases)
        for (const int32_t mode :
             {GeometryFrustumData::GATHER_MODE_OVERLAP, GeometryFrustumData::GATHER_MODE_CONTAIN}) {
            Frustum world(scene, mode, c.lo, c.hi);
            bool all_inside = true, some_inside = false;
            for (const M4& item : sp.matrices)
                for (const RUzuzBbox3<double>& b : geometry.boxes)
                    for (unsigned k = 0; k < 8; ++k) {
                        const D3 q((k & 1) ? b.max.x : b.min.x, (k & 2) ? b.max.y : b.min.y,
                                   (k & 4) ? b.max.z : b.min.z);
                        const bool inside = world.box.is_inside(place + item.transform_point(q));
                        all_inside = all_inside && inside;
                        some_inside = some_inside || inside;
                    }
            world.data.m_world_frustum = &world.box;
            CoreVector<unsigned int> found;
            world.data.m_objects = &found;
            tree.frustum_hit(scene.worker(), scene.shader(), world.ctx());
            const bool listed = mode == GeometryFrustumData::GATHER_MODE_CONTAIN ? all_inside : some_inside;
            EXPECT_EQ(found.get_count(), listed ? c.leaves : 0u) << c.name << ", mode " << mode;
            for (const unsigned o : found) EXPECT_EQ(o, 0u) << c.name;
        }
}

}  // namespace
