#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <vector>

#include "gas_oracle.h"
#include "gas_tree_check.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_accel_base/private/gas_tree_view.h"
#include "qd_math/ruzuz_kernel_isa.h"

namespace {

struct Fixture {
    explicit Fixture(const unsigned& box_count, const unsigned& ray_count, const unsigned& seed)
        : boxes(oracle_boxes(box_count, seed)), batch(oracle_rays(boxes, ray_count, seed + 1)), items(boxes, ray_count)
    {
        tree.create(boxes.data(), box_count, nullptr);
        tree.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
    }
    std::vector<RUzuzBbox3<float>> boxes;
    OracleBatch batch;
    OracleItems items;
    GasTree tree;
    OracleShader scratch;
};

}  // namespace

TEST(GasTreeQuery, AllHitsReachEveryLeafTheSegmentMeets)
{
    Fixture f(10000, 3000, 101);
    ASSERT_GE(f.tree.get_depth(), 4u);
    // The whole range runs ray by ray; nothing is pushed, so every leaf
    // the ray can reach is visited.
    f.tree.ray_hit(ORACLE_EVAL, f.scratch.shader, f.batch.ctx(), true);
    expect_reaches(f.items, f.batch, f.boxes, "all hits");

    // Recording hits: the query stops at the first leaf that gives one,
    // and gives one exactly when the oracle finds any box on the segment.
    f.items.clear();
    f.items.push_hits = true;
    f.batch.data.m_intersection_map = nullptr;
    for (unsigned pass = 0; pass < 2; ++pass) {  // cold, then warm caches
        std::fill(f.batch.flags.begin(), f.batch.flags.end(), 0);
        f.tree.ray_hit(ORACLE_EVAL, f.scratch.shader, f.batch.ctx(), true);
        unsigned wrong = 0;
        for (unsigned i = 0; i < f.batch.count && wrong < 5; ++i) {
            double nearest = 0;
            oracle_reached(f.batch.rays[i], f.boxes, nearest);
            const bool expected = nearest < f.batch.rays[i].tfar;
            if (((f.batch.flags[i] & 1) != 0) != expected) {
                ADD_FAILURE() << "pass " << pass << " ray " << i;
                ++wrong;
            }
        }
    }
}

TEST(GasTreeQuery, NearestHitsInEveryModeAgreeWithBruteForce)
{
    Fixture f(10000, 2000, 202);
    f.items.push_hits = true;
    OracleShader& s = f.scratch;

    // Single rays: caches cleared before every query, then kept from query
    // to query (a second pass starts warm).
    const char* passes[] = {"single, caches off", "single, caches on", "single, warm caches"};
    for (unsigned pass = 0; pass < 3; ++pass) {
        f.batch.reset();
        for (unsigned i = 0; i < f.batch.count; ++i) {
            if (pass == 0) s.shader.m_internal.gas_tree_ctx->clear_caches();
            f.batch.set_range(int32_t(i), int32_t(i));
            f.tree.ray_hit_nearest(ORACLE_EVAL, s.shader, f.batch.ctx(), true);
        }
        expect_nearest(f.batch, f.boxes, passes[pass]);
    }

    // Packets of 16 (packed: the tree is deep) and the whole batch at once.
    f.batch.reset();
    for (unsigned first = 0; first < f.batch.count; first += 16) {
        f.batch.set_range(int32_t(first), int32_t(std::min(first + 15, f.batch.count - 1)));
        f.tree.ray_hit_nearest(ORACLE_EVAL, s.shader, f.batch.ctx(), true);
    }
    expect_nearest(f.batch, f.boxes, "packed packets of 16");
    f.batch.reset();
    f.batch.set_range(0, int32_t(f.batch.count) - 1);
    f.tree.ray_hit_nearest(ORACLE_EVAL, s.shader, f.batch.ctx(), true);
    expect_nearest(f.batch, f.boxes, "one packet of every ray");

    // A shallow tree runs the scalar packet mode; same answers.
    const std::vector<RUzuzBbox3<float>> few(f.boxes.begin(), f.boxes.begin() + 3);
    GasTree shallow;
    shallow.create(few.data(), 3, nullptr);
    ASSERT_LT(shallow.get_depth(), 4u);
    shallow.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &f.items);
    f.batch.reset();
    for (unsigned first = 0; first < f.batch.count; first += 16) {
        f.batch.set_range(int32_t(first), int32_t(std::min(first + 15, f.batch.count - 1)));
        shallow.ray_hit_nearest(ORACLE_EVAL, s.shader, f.batch.ctx(), true);
    }
    expect_nearest(f.batch, few, "scalar packets");
}

TEST(GasTreeQuery, ExtentWidensBoxesBySpotSize)
{
    Fixture f(3000, 1500, 303);
    const double spot = 0.75;
    for (RUzuzRay& r : f.batch.world) r.set_spot_size(spot, 0.0);
    // A tree whose ray_hit_extent is reachable.
    struct ExtentTree : GasTree {
        using GasTree::ray_hit_extent;
    };
    ExtentTree tree;
    tree.create(f.boxes.data(), unsigned(f.boxes.size()), nullptr);
    tree.set_leaf_raytrace_callbacks(&OracleItems::callback, nullptr, &f.items);
    tree.ray_hit_extent(ORACLE_EVAL, f.scratch.shader, f.batch.ctx());
    std::vector<RUzuzBbox3<float>> grown = f.boxes;
    for (RUzuzBbox3<float>& b : grown)
        for (unsigned a = 0; a < 3; ++a) b.min[a] = float(b.min[a] - spot), b.max[a] = float(b.max[a] + spot);
    expect_reaches(f.items, f.batch, grown, "extent");

    // The form with its own user pointer.
    OracleItems other(f.boxes, f.batch.count);
    tree.ray_hit_extent(ORACLE_EVAL, f.scratch.shader, f.batch.ctx(), &other);
    EXPECT_GT(other.calls, 0u);
}

TEST(GasTreeQuery, AWarmHitCacheOffersItsLeafFirstAndTheWalkSkipsIt)
{
    // Each ray hits once (filling the cache), then runs again without
    // hits: the cached leaf comes first and no leaf is visited twice.
    Fixture f(2000, 400, 606);
    struct ExtentTree : GasTree {
        using GasTree::ray_hit_extent;
    };
    ExtentTree extent;
    extent.create(f.boxes.data(), unsigned(f.boxes.size()), nullptr);
    extent.set_leaf_raytrace_callbacks(&OracleItems::callback, nullptr, &f.items);
    f.batch.data.m_intersection_map = nullptr;
    for (const bool spot : {false, true}) {
        SCOPED_TRACE(spot ? "ray_hit_extent" : "ray_hit");
        unsigned warm = 0;
        for (unsigned i = 0; i < f.batch.count; ++i) {
            f.batch.set_range(int32_t(i), int32_t(i));
            const auto run = [&](const bool& push) {
                f.items.push_hits = push;
                f.items.visited[i].clear();
                f.batch.flags[i] = 0;
                if (spot)
                    extent.ray_hit_extent(ORACLE_EVAL, f.scratch.shader, f.batch.ctx());
                else
                    f.tree.ray_hit(ORACLE_EVAL, f.scratch.shader, f.batch.ctx(), true);
            };
            run(true);
            if (!(f.batch.flags[i] & 1)) continue;
            const unsigned hit_leaf = f.items.visited[i].back();
            run(false);
            std::vector<unsigned> seen = f.items.visited[i];
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.front(), hit_leaf) << "ray " << i;
            std::sort(seen.begin(), seen.end());
            EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end()) << "a leaf twice, ray " << i;
            ++warm;
        }
        EXPECT_GT(warm, 50u);
    }
}

TEST(GasTreeQuery, EntryStepsAndRanges)
{
    const std::vector<RUzuzBbox3<float>> one = {box_at(0, 0, 0)};
    std::vector<OracleRay> rays(3);
    for (OracleRay& r : rays) r.origin = RUzuzVec3<double>(50, 50, 50), r.direction = RUzuzVec3<double>(1, 0, 0);
    OracleBatch batch(rays);
    OracleItems items(one, 3);
    GasTree tree;
    tree.create(one.data(), 1, nullptr);
    tree.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
    {
        OracleShader s;
        // The single-leaf shortcut calls the callback although every ray misses.
        tree.ray_hit(ORACLE_EVAL, s.shader, batch.ctx(), true);
        EXPECT_EQ(items.calls, 1u);
        tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), true);
        EXPECT_EQ(items.calls, 2u);
        tree.ray_hit(ORACLE_EVAL, s.shader, batch.ctx(), false);
        tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), false);
        EXPECT_EQ(items.calls, 2u) << "without the flag the box is tested";

        // Without chains nothing runs; an empty tree finds nothing.
        CtxShader bare(0, 0);
        tree.ray_hit(ORACLE_EVAL, bare, batch.ctx(), false);
        GasTree empty;
        empty.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
        empty.ray_hit(ORACLE_EVAL, s.shader, batch.ctx(), true);
        empty.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), true);
        EXPECT_EQ(items.calls, 2u);
    }

    // Three rays through a two-leaf tree: three single-ray calls per leaf,
    // each seeing a range of just its ray.
    const std::vector<RUzuzBbox3<float>> two = {box_at(5, 0, 0), box_at(9, 0, 0)};
    for (OracleRay& r : rays) r.origin = RUzuzVec3<double>(0, 0, 0);
    OracleBatch three(rays);
    OracleItems seen(two, 3);
    struct Range {
        int32_t first, last;
    };
    static std::vector<Range> ranges;
    ranges.clear();
    GasTree pair;
    pair.create(two.data(), 2, nullptr);
    pair.set_leaf_raytrace_callbacks(
        [](void*, const unsigned&, const CtxEval&, CtxShader&, GeometryRaytraceCtx& ctx) {
            ranges.push_back({ctx.get_first_index(), ctx.get_last_index()});
        },
        nullptr, &seen);
    OracleShader s;
    pair.ray_hit(ORACLE_EVAL, s.shader, three.ctx(), false);
    ASSERT_EQ(ranges.size(), 6u);
    for (unsigned k = 0; k < 6; ++k) {
        EXPECT_EQ(ranges[k].first, int32_t(k / 2));
        EXPECT_EQ(ranges[k].last, int32_t(k / 2));
    }
    EXPECT_EQ(three.data.m_first_index, 0);
    EXPECT_EQ(three.data.m_last_index, 2) << "the caller's range is left alone";
}

TEST(GasTreeQuery, ChildOrderAndNearestSkipping)
{
    // Two boxes along +x at the same entry: the second child goes first.
    const std::vector<RUzuzBbox3<float>> boxes = {
        RUzuzBbox3<float>(RUzuzVec3<float>(4.5f, -0.5f, -0.5f), RUzuzVec3<float>(5.5f, 0.5f, 0.5f)),
        RUzuzBbox3<float>(RUzuzVec3<float>(4.5f, -0.25f, -0.25f), RUzuzVec3<float>(4.75f, 0.25f, 0.25f))};
    std::vector<OracleRay> rays(1);
    rays[0].origin = RUzuzVec3<double>(-10, 0, 0);
    rays[0].direction = RUzuzVec3<double>(1, 0, 0);
    OracleBatch batch(rays);
    static std::vector<unsigned> order;
    order.clear();
    GasTree tree;
    tree.create(boxes.data(), 2, nullptr);
    tree.set_leaf_raytrace_callbacks(
        [](void*, const unsigned& leaf, const CtxEval&, CtxShader&, GeometryRaytraceCtx&) { order.push_back(leaf); },
        nullptr, nullptr);
    OracleShader s;
    tree.ray_hit(ORACLE_EVAL, s.shader, batch.ctx(), false);
    ASSERT_EQ(order.size(), 2u);
    const unsigned second_child = tree.get_nodes()[tree.get_nodes()[0].value + 1].value;
    EXPECT_EQ(order[0], second_child);

    // A ray that already has a hit stops after the first leaf.
    order.clear();
    batch.flags[0] = 1;
    tree.ray_hit(ORACLE_EVAL, s.shader, batch.ctx(), false);
    EXPECT_EQ(order.size(), 1u);

    // Nearest: a far box pushed before a near hit was found is skipped.
    const std::vector<RUzuzBbox3<float>> row = {box_at(2, 0, 0), box_at(20, 0, 0), box_at(40, 0, 0), box_at(60, 0, 0)};
    OracleBatch line(rays);
    OracleItems items(row, 1);
    items.push_hits = true;
    GasTree lined;
    lined.create(row.data(), 4, nullptr);
    lined.set_leaf_raytrace_callbacks(nullptr, &OracleItems::callback, &items);
    lined.ray_hit_nearest(ORACLE_EVAL, s.shader, line.ctx(), false);
    EXPECT_EQ(line.nearest(0), 11.5);
    EXPECT_EQ(items.visited[0], std::vector<unsigned>{0}) << "nodes behind the hit are dropped";
}

TEST(GasTreeQuery, CachesChangeOnlyTheOrder)
{
    Fixture f(2000, 600, 404);
    f.items.push_hits = true;
    GasTree other;
    other.create(f.boxes.data(), unsigned(f.boxes.size()), nullptr);
    other.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &f.items);
    // Coherent shadow rays towards one box: the cached leaf is tried first.
    const RUzuzBbox3<float> target = f.boxes[10];
    for (unsigned i = 0; i < f.batch.count; ++i) {
        f.batch.rays[i].origin =
            RUzuzVec3<double>(0.5 * (target.min.x + target.max.x), 0.5 * (target.min.y + target.max.y), -500.0);
        f.batch.rays[i].direction = RUzuzVec3<double>(0.0, 0.0, 1.0);
        f.batch.rays[i].tnear = 0.0;
        f.batch.rays[i].tfar = 1e308;
        f.batch.world[i] = RUzuzRay(f.batch.rays[i].origin, f.batch.rays[i].direction);
        f.batch.world[i].set_type(RUzuzRay::TYPE_SHADOW);
        f.batch.local[i] = RUzuzBasicRay(f.batch.rays[i].origin, f.batch.rays[i].direction);
        f.batch.tnear[i] = 0.0;
        f.batch.tfar[i] = 1e308;
    }
    f.batch.reset();
    f.items.clear();
    // Alternating trees on one shading context evict each other's entries.
    for (unsigned i = 0; i < f.batch.count; ++i) {
        f.batch.set_range(int32_t(i), int32_t(i));
        (i % 2 ? other : f.tree).ray_hit_nearest(ORACLE_EVAL, f.scratch.shader, f.batch.ctx(), false);
    }
    expect_nearest(f.batch, f.boxes, "alternating trees");
    GasTreeCtx& ctx = *f.scratch.shader.m_internal.gas_tree_ctx;
    const GasTreeCacheEntry& entry = ctx.nearest_cache[RUzuzRay::TYPE_SHADOW];
    EXPECT_EQ(entry.tree, static_cast<const void*>(&other)) << "the last tree keeps the entry";

    // With the same tree, later rays find their hit at the cached leaf first.
    f.batch.reset();
    f.items.clear();
    for (unsigned i = 0; i < f.batch.count; ++i) {
        f.batch.set_range(int32_t(i), int32_t(i));
        f.tree.ray_hit_nearest(ORACLE_EVAL, f.scratch.shader, f.batch.ctx(), false);
    }
    expect_nearest(f.batch, f.boxes, "one tree, warm cache");
    const unsigned cached = ctx.nearest_cache[RUzuzRay::TYPE_SHADOW].leaf;
    EXPECT_EQ(ctx.nearest_cache[RUzuzRay::TYPE_SHADOW].tree, static_cast<const void*>(&f.tree));
    EXPECT_EQ(f.items.visited[f.batch.count - 1].front(), cached);
}

TEST(GasTreeQuery, NestedQueriesBorrowTheNextChainElements)
{
    Fixture f(500, 40, 505);
    f.items.push_hits = true;
    struct Nested {
        GasTree* inner;
        OracleItems* items;
        CtxShader* shader;
        GasTreeCtx* outer_ctx = nullptr;
        GasTreeCtx* inner_head = nullptr;
        unsigned calls = 0;
    };
    static Nested nested;
    nested = Nested{&f.tree, &f.items, &f.scratch.shader};
    GasTree outer;
    const RUzuzBbox3<float> everything(RUzuzVec3<float>(-1e6f), RUzuzVec3<float>(1e6f));
    outer.create(&everything, 1, nullptr);
    outer.set_leaf_raytrace_callbacks(
        nullptr,
        [](void*, const unsigned&, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) {
            ++nested.calls;
            nested.inner_head = shader.m_internal.gas_tree_ctx;
            nested.inner->ray_hit_nearest(eval, shader, ctx, false);
        },
        nullptr);
    GasTreeCtx* head = f.scratch.shader.m_internal.gas_tree_ctx;
    GasRaytraceData* records = f.scratch.shader.m_internal.raytrace_data;
    const uint64_t size_before = GasObject::get_ctx_size(f.scratch.shader);
    EXPECT_EQ(size_before, sizeof(GasRaytraceData) + sizeof(GasTreeCtx)) << "one empty element of each";
    for (unsigned i = 0; i < f.batch.count; ++i) {
        f.batch.set_range(int32_t(i), int32_t(i));
        outer.ray_hit_nearest(ORACLE_EVAL, f.scratch.shader, f.batch.ctx(), false);
    }
    expect_nearest(f.batch, f.boxes, "nested");
    EXPECT_EQ(nested.calls, f.batch.count);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(nested.inner_head, head->next.get()) << "the nested query borrows the second context";
    EXPECT_EQ(f.scratch.shader.m_internal.gas_tree_ctx, head);
    EXPECT_EQ(f.scratch.shader.m_internal.raytrace_data, records);
    EXPECT_GT(GasObject::get_ctx_size(f.scratch.shader), size_before);
}

// A borrow makes the next context and a stack of twice the depth only when
// they are missing or short: a shallower one keeps the stack it finds and
// starts it empty; nested borrows take the next context and each gives
// the head back.
TEST(GasTreeQuery, BorrowsGrowTheStackOnlyWhenShortAndGiveTheHeadBack)
{
    OracleShader s;
    GasTreeCtx* head = s.shader.m_internal.gas_tree_ctx;
    ASSERT_EQ(head->next, nullptr);
    ASSERT_EQ(head->stack_capacity, 0u);
    const GasTreeStackEntry* stack = nullptr;
    {
        GasTreeCtxBorrow deep(s.shader, 20);
        EXPECT_EQ(&deep.get(), head);
        ASSERT_NE(head->next, nullptr);
        EXPECT_EQ(s.shader.m_internal.gas_tree_ctx, head->next.get());
        EXPECT_EQ(head->stack_capacity, 40u);
        stack = head->stack.get();
        head->stack_size = 7;
        {
            GasTreeCtxBorrow inner(s.shader, 3);
            EXPECT_EQ(&inner.get(), head->next.get());
            EXPECT_EQ(head->next->stack_capacity, 6u);
            EXPECT_EQ(s.shader.m_internal.gas_tree_ctx, head->next->next.get());
        }
        EXPECT_EQ(s.shader.m_internal.gas_tree_ctx, head->next.get());
    }
    EXPECT_EQ(s.shader.m_internal.gas_tree_ctx, head);
    GasTreeCtx* second = head->next.get();
    {
        GasTreeCtxBorrow shallow(s.shader, 5);
        EXPECT_EQ(head->stack.get(), stack) << "a long enough stack is kept";
        EXPECT_EQ(head->stack_capacity, 40u);
        EXPECT_EQ(head->stack_size, 0u);
        EXPECT_EQ(head->next.get(), second);
    }
    {
        GasTreeCtxBorrow deeper(s.shader, 21);
        EXPECT_EQ(head->stack_capacity, 42u);
    }
    EXPECT_EQ(s.shader.m_internal.gas_tree_ctx, head);
}

// A borrow from a chain's head does what the shading context's borrow does
// to that head, and leaves every other chain alone.
TEST(GasTreeQuery, BorrowFromAHeadMovesOnlyThatHead)
{
    OracleShader s;
    GasTreeCtx* const shader_head = s.shader.m_internal.gas_tree_ctx;
    GasTreeCtx own;
    own.stack_size = 5;
    GasTreeCtx* head = &own;
    {
        GasTreeCtxBorrow outer(head, 4);
        EXPECT_EQ(&outer.get(), &own);
        ASSERT_NE(own.next, nullptr);
        EXPECT_EQ(head, own.next.get());
        EXPECT_EQ(own.stack_capacity, 8u);
        EXPECT_EQ(own.stack_size, 0u);
        {
            GasTreeCtxBorrow inner(head, 2);
            EXPECT_EQ(&inner.get(), own.next.get());
            EXPECT_EQ(head, own.next->next.get());
        }
        EXPECT_EQ(head, own.next.get());
    }
    EXPECT_EQ(head, &own);
    EXPECT_EQ(s.shader.m_internal.gas_tree_ctx, shader_head);
    EXPECT_EQ(shader_head->next, nullptr);
    EXPECT_EQ(shader_head->stack_capacity, 0u);
}

TEST(GasTreeQuery, PacketsCulledOrMissingCallNothing)
{
    Fixture f(2000, 32, 606);
    f.items.push_hits = true;
    // Every ray points away from all the boxes.
    for (unsigned i = 0; i < f.batch.count; ++i) {
        f.batch.local[i] = RUzuzBasicRay(RUzuzVec3<double>(1e4, 1e4, 1e4), RUzuzVec3<double>(1, 1, 1 + i * 0.01));
    }
    f.batch.reset();
    f.tree.ray_hit_nearest(ORACLE_EVAL, f.scratch.shader, f.batch.ctx(), false);
    EXPECT_EQ(f.items.calls, 0u);

    // The first rays miss, the others would hit, and the frustum keeps
    // nothing: the first miss tests the frustum and drops the packet.
    RUzuzFrustum nothing;
    nothing.m_plane_count = 1;
    nothing.set_plane(0, RUzuzVec3<double>(1e6, 0, 0), RUzuzVec3<double>(1, 0, 0));
    for (const bool deep : {true, false}) {
        Fixture g(deep ? 2000u : 3u, 32, 607);
        g.items.push_hits = true;
        ASSERT_EQ(g.tree.get_depth() >= 4, deep);
        // A whole block of four in packed mode.
        for (unsigned i = 0; i < 4; ++i)
            g.batch.local[i] = RUzuzBasicRay(RUzuzVec3<double>(-1e4, -1e4, -1e4), RUzuzVec3<double>(-1, -1, -1));
        g.tree.ray_hit_nearest(ORACLE_EVAL, g.scratch.shader, g.batch.ctx(), false);
        EXPECT_GT(g.items.calls, 0u) << (deep ? "packed" : "scalar") << ", no frustum";
        g.batch.reset();
        g.items.clear();
        g.batch.ctx().m_local_frustum = &nothing;
        g.tree.ray_hit_nearest(ORACLE_EVAL, g.scratch.shader, g.batch.ctx(), false);
        EXPECT_EQ(g.items.calls, 0u) << (deep ? "packed" : "scalar") << ", culled";
    }
}

// The single-ray nearest walk leaves out the opening of undefined slabs
// only for rays of closed slabs in a tree whose boxes are all finite: rays
// that break each condition in a tree of finite boxes, and rays at a box
// with a NaN (its slab undefined for every ray) beside another, walk as the
// shared kernel, which always opens them.
TEST(GasTreeQuery, SingleRayNearestKeepsOpenSlabsWhereTheyCanBeUndefined)
{
    struct Case {
        const char* what;
        std::vector<RUzuzBbox3<float>> boxes;
        std::vector<OracleRay> rays;
    };
    std::vector<Case> cases(2);
    cases[0].what = "finite boxes";
    cases[0].boxes = oracle_boxes(3000, 711);
    cases[0].rays = oracle_slab_edge_rays(cases[0].boxes, 800, 712);
    cases[1].what = "a NaN in a box";
    const RUzuzBbox3<float> target(RUzuzVec3<float>(0, 0, 0), RUzuzVec3<float>(1, 1, 1));
    cases[1].boxes = {target, RUzuzBbox3<float>(RUzuzVec3<float>(3, 0, 0), RUzuzVec3<float>(4, 1, 1))};
    cases[1].boxes[0].min.y = std::numeric_limits<float>::quiet_NaN();
    for (unsigned k = 0; k < 40; ++k) {
        OracleRay r;
        for (unsigned a = 0; a < 3; ++a) {
            r.origin[a] = 0.5 + ((k >> a) & 1 ? 40.0 : -40.0) + double(k % 5);
            r.direction[a] = 0.5 - r.origin[a];
        }
        cases[1].rays.push_back(r);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OracleBatch batch(c.rays);
        OracleItems items(c.boxes, batch.count);
        items.push_hits = true;
        GasTree tree;
        tree.create(c.boxes.data(), unsigned(c.boxes.size()), nullptr);
        tree.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
        OracleShader s;
        GasTreeCtx tc;
        tc.reserve_stack(2 * tree.get_depth());
        const GasTreeView view{tree.get_nodes()};
        expect_same_walks(
            items, batch, batch.count / 2 - 1,
            [&](const unsigned&) {
                s.shader.m_internal.gas_tree_ctx->clear_caches();
                tree.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx(), false);
            },
            [&](const unsigned& i) {
                tc.clear_caches();
                GeometryRaytraceCtx& ctx = batch.ctx();
                ctx.m_start_node = 0;
                gas_traversal::nearest(view, &tree, tree.get_leaf_count(), tc, ctx, i, [&](const unsigned& leaf) {
                    OracleItems::callback(&items, leaf, ORACLE_EVAL, s.shader, ctx);
                });
            });
    }
}

// A single-ray nearest walk keeps its waiting children in its own frame
// when the borrowed stack is short enough to show the tree is shallow,
// and in the context's stack when it has grown for another: the same
// leaves in the same order and the same hits.
TEST(GasTreeQuery, SingleRayNearestWaitsAlikeInTheFrameAndTheContextStack)
{
    const std::vector<RUzuzBbox3<float>> boxes = oracle_boxes(5000, 931);
    OracleBatch batch(oracle_rays(boxes, 1500, 932));
    OracleItems items(boxes, batch.count);
    items.push_hits = true;
    GasTree tree;
    tree.create(boxes.data(), unsigned(boxes.size()), nullptr);
    tree.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
    OracleShader fitted, grown;
    grown.shader.m_internal.gas_tree_ctx->reserve_stack(4096);
    expect_same_walks(
        items, batch, batch.count / 2,
        [&](const unsigned&) {
            fitted.shader.m_internal.gas_tree_ctx->clear_caches();
            tree.ray_hit_nearest(ORACLE_EVAL, fitted.shader, batch.ctx(), false);
        },
        [&](const unsigned&) {
            grown.shader.m_internal.gas_tree_ctx->clear_caches();
            tree.ray_hit_nearest(ORACLE_EVAL, grown.shader, batch.ctx(), false);
        });
    EXPECT_LE(fitted.shader.m_internal.gas_tree_ctx->stack_capacity, 2 * gas_traversal::FrameStack::CAPACITY);
    EXPECT_GT(grown.shader.m_internal.gas_tree_ctx->stack_capacity, 2 * gas_traversal::FrameStack::CAPACITY);
}

// A tree deeper than the frame's stack, walked with the stack a borrow
// gives it (twice its depth): a chain whose every level keeps its leaf
// beyond the rest, so a ray along it waits on a leaf at every level and
// meets the deepest one first.
TEST(GasTreeQuery, SingleRayNearestThroughATreeDeeperThanTheFrameStack)
{
    const unsigned levels = 3 * gas_traversal::FrameStack::CAPACITY;  // inner nodes
    // Inner node 2j has leaf j at 2j + 1 and the next inner node (or, at
    // the bottom, the last leaf) at 2j + 2; leaf j lies at x = 4 (levels - j).
    std::vector<GasTree::Node> nodes(2 * levels + 1);
    std::vector<RUzuzBbox3<float>> leaf_boxes(levels + 1);
    for (unsigned j = 0; j <= levels; ++j) leaf_boxes[j] = box_at(4.0f * float(levels - j), 0, 0);
    const auto set_box = [](GasTree::Node& n, const RUzuzBbox3<float>& b) {
        n.min = b.min;
        n.max = b.max;
    };
    for (unsigned j = 0; j < levels; ++j) {
        GasTree::Node& inner = nodes[2 * j];
        set_box(inner, RUzuzBbox3<float>(leaf_boxes[levels].min, leaf_boxes[j].max));
        inner.value = 2 * j + 1;
        GasTree::Node& leaf = nodes[2 * j + 1];
        set_box(leaf, leaf_boxes[j]);
        leaf.value = j;
        leaf.flags = GasTree::Node::FLAG_LEAF;
    }
    set_box(nodes[2 * levels], leaf_boxes[levels]);
    nodes[2 * levels].value = levels;
    nodes[2 * levels].flags = GasTree::Node::FLAG_LEAF;

    std::vector<OracleRay> rays;
    for (unsigned k = 0; k < 8; ++k) {
        OracleRay r;
        r.origin = RUzuzVec3<double>(-10.0 - k, 0.05 * k, -0.03 * k);
        r.direction = RUzuzVec3<double>(1.0, k % 2 ? 1e-4 : 0.0, 0.0);
        rays.push_back(r);
    }
    OracleBatch batch(rays);
    OracleItems items(leaf_boxes, batch.count);
    items.push_hits = true;
    OracleShader s;
    GasTreeCtx tc;
    tc.reserve_stack(2 * (levels + 1));
    const GasTreeView view{nodes.data()};
    for (const RUzuzKernelIsa isa : {RUzuzKernelIsa::SSE2, RUzuzKernelIsa::AVX2}) {
        RUzuzKernelIsaScope scope(isa);
        if (!scope.is_set()) continue;
        items.clear();
        batch.reset();
        for (unsigned i = 0; i < batch.count; ++i) {
            tc.clear_caches();
            batch.set_range(int32_t(i), int32_t(i));
            GeometryRaytraceCtx& ctx = batch.ctx();
            ctx.m_start_node = 0;
            gas_traversal::nearest(view, &nodes, levels + 1, tc, ctx, i, [&](const unsigned& leaf) {
                OracleItems::callback(&items, leaf, ORACLE_EVAL, s.shader, ctx);
            });
            EXPECT_EQ(items.visited[i], std::vector<unsigned>{levels}) << int(isa) << " ray " << i;
        }
        expect_nearest(batch, leaf_boxes, "chain");
    }
}
