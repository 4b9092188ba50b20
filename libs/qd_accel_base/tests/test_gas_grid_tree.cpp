/*
 * Checks a grid that sorts boxes into cells and builds a tree for a cell when something first asks
 * for it. The first tests look at how items are spread over cells and how boxes are gathered; the
 * later ones send rays and a frustum through the grid and compare the reports with a brute-force
 * search over the same boxes. BoxSource is the shared link: grids fetch boxes from it by id, and
 * it logs the size of each request. A grid needs its callbacks set before a query, because a query
 * itself may build cells and so call back for boxes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include "gas_frustum_oracle.h"
#include "gas_oracle.h"
#include "gas_tree_check.h"
#include "qd_accel_base/gas_grid_tree.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"

namespace {

std::vector<RUzuzBbox3<float>> points_along_x(const unsigned& count, const float& step)
{
    // Item k sits at k * step on x, so 1900 items at a step of 0.1 run from 0 to 189.9.
    std::vector<RUzuzBbox3<float>> boxes;
    for (unsigned k = 0; k < count; ++k) boxes.push_back(box_at(float(k) * step, 0, 0, 0.0f));
    return boxes;
}

// Every item once, each cell's items in input order.
void expect_items_in_order(const GasGridTree& grid, const unsigned& count)
{
    // The assertions in here end only this helper when they fail; the calling test carries on.
    ASSERT_EQ(grid.get_items().get_count(), count);
    std::vector<int> seen(count, 0);
    for (unsigned c = 0; c < grid.get_cell_count(); ++c) {
        const GasGridTree::Cell& cell = grid.get_cell(c);
        for (unsigned k = 0; k < cell.count; ++k) {
            const unsigned item = grid.get_items()[cell.first + k];
            // Must come before the count below, since an item number past the end would write
            // outside seen.
            ASSERT_LT(item, count);
            ++seen[item];
            // Strictly rising numbers also rule out the same item twice within one cell; the tally
            // catches a repeat in two different cells.
            if (k > 0) {
                EXPECT_LT(grid.get_items()[cell.first + k - 1], item) << "cell " << c;
            }
        }
    }
    // An item left out leaves a 0 and one placed in two cells leaves a 2. With a count of 0 this
    // holds trivially.
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }));
}

// Boxes from a table, counting the calls and their sizes.
struct BoxSource {
    std::vector<RUzuzBbox3<float>> boxes;
    std::vector<unsigned> calls;
    static void callback(void* user, const CtxEval&, const unsigned& count, const unsigned* ids, RUzuzBbox3<float>* out)
    {
        // The user pointer handed to the grid must be a BoxSource that outlives every query, and
        // each id must index its table.
        BoxSource& s = *static_cast<BoxSource*>(user);
        s.calls.push_back(count);
        for (unsigned k = 0; k < count; ++k) out[k] = s.boxes[ids[k]];
    }
};

// A box source that throws while armed: a fault in the middle of a cell's build.
struct ThrowingBoxSource : BoxSource {
    bool armed = false;
    static void callback(void* user, const CtxEval& eval, const unsigned& count, const unsigned* ids,
                         RUzuzBbox3<float>* out)
    {
        // Throws before the base callback runs, so a failed request is not added to calls.
        if (static_cast<ThrowingBoxSource*>(user)->armed) throw std::runtime_error("no box");
        BoxSource::callback(user, eval, count, ids, out);
    }
};

}  // namespace

TEST(GasGridTree, CellsFromExtents)
{
    // Equal boxes at one point: one cell.
    {
        const std::vector<RUzuzBbox3<float>> boxes(1000, box_at(3, 4, 5, 0.0f));
        GasGridTree grid;
        // Boxes without any spread can't be told apart by position, so the 64 passed here does not
        // lead to more cells.
        grid.create(boxes.data(), 1000, 64, nullptr);
        EXPECT_EQ(grid.get_cell_count(), 1u);
        expect_items_in_order(grid, 1000);
    }
    // Spread along x only: r = (1, 0.1, 0.1), 19 x 1 x 1 cells.
    {
        const std::vector<RUzuzBbox3<float>> boxes = points_along_x(1900, 0.1f);
        GasGridTree grid;
        grid.create(boxes.data(), 1900, 64, nullptr);
        // 1900 items over 19 cells is about 100 to a cell.
        EXPECT_EQ(grid.get_cell_count(), 19u);
        expect_items_in_order(grid, 1900);
        // The item centred on the upper bound shares the last cell.
        const unsigned last = 1899;
        // On 19 equal cells the far edge, 189.9, is position 19, one past the last index of 18.
        // That item has to join the items already in cell 18 and not sit in a cell alone.
        for (unsigned c = 0; c < grid.get_cell_count(); ++c) {
            const GasGridTree::Cell& cell = grid.get_cell(c);
            // Looking at the final entry is enough: items rise within a cell, and 1899 is the
            // highest number of all.
            if (grid.get_items()[cell.first + cell.count - 1] == last) {
                EXPECT_GT(cell.count, 1u);
            }
        }
    }
    // Boxes at the float limits and with infinite or NaN planes: every
    // item lands in a cell.
    {
        // The distance from -big to big is twice the largest float, which overflows to infinity if
        // computed in float.
        const float big = std::numeric_limits<float>::max();
        std::vector<RUzuzBbox3<float>> boxes = points_along_x(100, 1.0f);
        boxes.push_back(RUzuzBbox3<float>(RUzuzVec3<float>(big, big, big), RUzuzVec3<float>(big, big, big)));
        boxes.push_back(RUzuzBbox3<float>(RUzuzVec3<float>(-big, 0, 0), RUzuzVec3<float>(-big, 0, 0)));
        GasGridTree grid;
        grid.create(boxes.data(), unsigned(boxes.size()), 64, nullptr);
        expect_items_in_order(grid, unsigned(boxes.size()));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        boxes.push_back(RUzuzBbox3<float>(RUzuzVec3<float>(nan, 0, 0), RUzuzVec3<float>(nan, 1, 1)));
        boxes.push_back(RUzuzBbox3<float>(RUzuzVec3<float>(-std::numeric_limits<float>::infinity(), 0, 0),
                                          RUzuzVec3<float>(0, 0, 0)));
        // Creating again on the same grid has to replace the earlier items: the check wants
        // exactly 104, not 102 plus 104.
        grid.create(boxes.data(), unsigned(boxes.size()), 64, nullptr);
        expect_items_in_order(grid, unsigned(boxes.size()));
    }
    // Nothing to build over; clear resets the memory.
    GasGridTree grid;
    // The cast gives the null pointer the box type, which picks the overload taking a plain array
    // of boxes.
    grid.create(static_cast<const RUzuzBbox3<float>*>(nullptr), 0, 64, nullptr);
    EXPECT_EQ(grid.get_cell_count(), 0u);
    EXPECT_EQ(grid.get_memory_size(), sizeof(GasGridTree));
}

TEST(GasGridTree, BoxesGatheredInOneCallOrInTasks)
{
    // The expected sizes fit count / 256 pieces, rounded down, when parallel is on. 511 gives one
    // piece and 512 gives two of 256; 1000 gives three, of 334 (1000 / 3 rounded up), 334 and the
    // remaining 332. With parallel off, 512 stays in one call.
    for (const auto& [count, parallel, expected] :
         {std::tuple{511u, true, std::vector<unsigned>{511}}, std::tuple{512u, true, std::vector<unsigned>{256, 256}},
          std::tuple{512u, false, std::vector<unsigned>{512}},
          std::tuple{1000u, true, std::vector<unsigned>{334, 334, 332}}}) {
        BoxSource source;
        source.boxes = random_boxes(count, count);
        std::vector<unsigned> ids(count);
        for (unsigned k = 0; k < count; ++k) ids[k] = k;
        GasGridTree grid;
        grid.set_leaf_bbox_callbacks(&BoxSource::callback, &source, parallel);
        // This overload is given ids and no boxes, so the grid has to ask the callback for them,
        // and that is what fills source.calls.
        grid.create(ORACLE_EVAL, CoreBasicArray<unsigned>(ids.data(), count), 8, nullptr);
        std::vector<unsigned> calls = source.calls;
        // Pieces gathered by tasks may arrive in any order, so only the set of sizes is compared.
        std::sort(calls.begin(), calls.end());
        // The structured binding is const, so a copy is needed for sorting.
        std::vector<unsigned> want = expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(calls, want) << count;
        expect_items_in_order(grid, count);
    }
}

TEST(GasGridTree, QueriesBuildReachedCellsAndAgreeWithBruteForce)
{
    BoxSource source;
    // Spread boxes, so that the grid has many cells.
    source.boxes = random_boxes(20000, 1201);
    const unsigned n = unsigned(source.boxes.size());
    OracleBatch batch(oracle_rays(source.boxes, 1500, 1202));
    OracleItems items(source.boxes, batch.count);
    GasGridTree grid;
    grid.set_leaf_bbox_callbacks(&BoxSource::callback, &source, true);
    grid.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
    // Static, so that the lambda below needs no capture and can be passed as a plain function; set
    // to 0 by hand because a static keeps its value if the test runs again.
    static unsigned memory_calls;
    memory_calls = 0;
    grid.set_memory_update_callback(
        [](const unsigned long long& before, const unsigned long long& after, void*) {
            EXPECT_GT(after, before);
            ++memory_calls;
        },
        nullptr);
    grid.create(source.boxes.data(), n, 64, nullptr);
    ASSERT_GT(grid.get_cell_count(), 8u);
    const uint64_t empty_size = grid.get_memory_size();
    OracleShader s;

    // A short ray builds only the cells it reaches.
    OracleBatch one({OracleRay{RUzuzVec3<double>(-300, 0, 0), RUzuzVec3<double>(1, 0, 0), 0.0, 1.0}});
    grid.ray_hit(ORACLE_EVAL, s.shader, one.ctx());
    EXPECT_EQ(memory_calls, 0u);
    EXPECT_EQ(grid.get_memory_size(), empty_size);

    grid.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
    expect_reaches(items, batch, source.boxes, "grid all hits");
    // Kept for the comparison after the nearest queries, which may build further cells but can't
    // lower the count.
    const unsigned built = memory_calls;
    EXPECT_GT(built, 0u);
    EXPECT_GT(grid.get_memory_size(), empty_size);

    items.push_hits = true;
    batch.reset();
    // 1500 rays make 93 packets of 16 and a last one of 12, rays 1488 to 1499; the min keeps that
    // one inside the batch.
    for (unsigned first = 0; first < batch.count; first += 16) {
        batch.set_range(int32_t(first), int32_t(std::min(first + 15, batch.count - 1)));
        grid.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx());
    }
    expect_nearest(batch, source.boxes, "grid nearest, packets");
    EXPECT_GE(memory_calls, built);

    // Frustum: every box not outside is reported.
    FrustumRecorder recorder;
    grid.set_leaf_frustum_callback(&FrustumRecorder::callback, &recorder);
    // A fresh grid has no cells built by the ray queries above, so the frustum query must build
    // the ones it needs.
    GasGridTree frustum_grid;
    frustum_grid.set_leaf_bbox_callbacks(&BoxSource::callback, &source, false);
    frustum_grid.set_leaf_frustum_callback(&FrustumRecorder::callback, &recorder);
    frustum_grid.create(source.boxes.data(), n, 64, nullptr);
    GeometryFrustumData data;
    data.m_gather_mode = GeometryFrustumData::GATHER_MODE_POINTS;
    const RUzuzFrustumBox f = view(10.0, 90.0, 1.0);
    // The context keeps only a pointer to f, so f has to stay alive until the query is done.
    data.get_ctx().m_local_frustum = &f;
    frustum_grid.frustum_hit(ORACLE_EVAL, s.shader, data.get_ctx());
    // binary_search below needs the list sorted, and leaves are recorded in the order of the walk.
    std::sort(recorder.leaves.begin(), recorder.leaves.end());
    // Counts only boxes that should have been reported and were not. Reporting a box that is
    // outside is allowed.
    unsigned missing = 0;
    for (unsigned k = 0; k < n; ++k)
        if (!outside_box(f, source.boxes[k]) && !std::binary_search(recorder.leaves.begin(), recorder.leaves.end(), k))
            ++missing;
    EXPECT_EQ(missing, 0u);
}

// A cell's tree is walked from its root whatever node the cell walk starts
// at, and the query leaves the start as it found it: for cells the query
// builds, cells met built, and a start below the cell tree's root.
TEST(GasGridTree, SingleRayNearestWalksCellsFromTheirRootsAndKeepsTheStart)
{
    struct StartsSeen : OracleItems {
        using OracleItems::OracleItems;
        static void callback(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                             GeometryRaytraceCtx& ctx)
        {
            // Records the start node that is in force while a leaf is reported, then hands over to
            // the oracle, so hits are still computed as usual.
            static_cast<StartsSeen*>(user)->starts.push_back(ctx.m_start_node);
            OracleItems::callback(user, leaf, eval, shader, ctx);
        }
        std::vector<uint32_t> starts;
    };
    BoxSource source;
    source.boxes = random_boxes(4000, 1301);
    OracleBatch batch(oracle_rays(source.boxes, 300, 1302));
    StartsSeen items(source.boxes, batch.count);
    items.push_hits = true;
    GasGridTree grid;
    grid.set_leaf_bbox_callbacks(&BoxSource::callback, &source, true);
    grid.set_leaf_raytrace_callbacks(&StartsSeen::callback, &StartsSeen::callback, &items);
    grid.create(source.boxes.data(), unsigned(source.boxes.size()), 64, nullptr);
    ASSERT_GT(grid.get_cell_count(), 8u);
    OracleShader s;
    // The order matters: all cases share one grid, so the first one builds the cells that the
    // second one then meets ready.
    const struct {
        const char* name;
        uint32_t start;
    } cases[] = {{"cells built by the query", 0}, {"cells met built", 0}, {"a start below the root", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        items.clear();
        items.starts.clear();
        batch.reset();
        for (unsigned ray = 0; ray < batch.count; ++ray) {
            // A range of a single ray selects the one-ray query that this test is about.
            batch.set_range(int32_t(ray), int32_t(ray));
            batch.ctx().m_start_node = c.start;
            grid.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx());
            ASSERT_EQ(batch.ctx().m_start_node, c.start);
        }
        // Without this, the next check would pass on an empty list, as 0 equals 0.
        EXPECT_FALSE(items.starts.empty());
        EXPECT_EQ(std::count(items.starts.begin(), items.starts.end(), 0u), std::ptrdiff_t(items.starts.size()));
        // Starting the walk over the cells at node 1 can leave out cells, so the nearest hits are
        // compared only for starts at node 0.
        if (c.start == 0) expect_nearest(batch, source.boxes, c.name);
    }
}

TEST(GasGridTree, LeafIndicesAndSingleCell)
{
    BoxSource source;
    source.boxes = std::vector<RUzuzBbox3<float>>(10, box_at(0, 0, 0));
    std::vector<unsigned> ids = {9, 8, 7, 6, 5};
    GasGridTree grid;
    grid.set_leaf_bbox_callbacks(&BoxSource::callback, &source, false);
    static std::vector<unsigned> leaves;
    leaves.clear();
    grid.set_leaf_raytrace_callbacks(
        [](void*, const unsigned& leaf, const CtxEval&, CtxShader&, GeometryRaytraceCtx&) { leaves.push_back(leaf); },
        nullptr, nullptr);
    grid.create(CoreBasicArray<RUzuzBbox3<float>>(source.boxes.data(), 10), CoreBasicArray<unsigned>(ids.data(), 5), 8,
                nullptr);
    ASSERT_EQ(grid.get_cell_count(), 1u);
    // The grid numbers its items 0 to 4; this table turns them into the values to report, such as
    // 0 into 9 and 4 into 5. Without the translation the leaves would be 0 to 4.
    grid.set_leaf_indices(ids.data());
    OracleBatch batch({OracleRay{RUzuzVec3<double>(-5, 0, 0), RUzuzVec3<double>(1, 0, 0), 0.0, 100.0}});
    batch.data.m_intersection_map = nullptr;
    OracleShader s;
    grid.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
    // The boxes asked for are those of the reported values.
    EXPECT_EQ(source.calls, (std::vector<unsigned>{5}));
    std::sort(leaves.begin(), leaves.end());
    EXPECT_EQ(leaves, (std::vector<unsigned>{5, 6, 7, 8, 9}));

    // An empty grid finds nothing.
    GasGridTree empty;
    leaves.clear();
    empty.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
    EXPECT_TRUE(leaves.empty());
}

// A cell build that throws lets go of the cell: the next ask builds it (the
// cell's lock still held by this thread threw a dead lock) and finds its items.
TEST(GasGridTree, AThrowingCellBuildReleasesTheCell)
{
    ThrowingBoxSource source;
    source.boxes = std::vector<RUzuzBbox3<float>>(4, box_at(0, 0, 0));
    GasGridTree grid;
    grid.set_leaf_bbox_callbacks(&ThrowingBoxSource::callback, &source, false);
    static std::vector<unsigned> leaves;
    leaves.clear();
    grid.set_leaf_raytrace_callbacks(
        [](void*, const unsigned& leaf, const CtxEval&, CtxShader&, GeometryRaytraceCtx&) { leaves.push_back(leaf); },
        nullptr, nullptr);
    // Built under a bar, so that each cell's build shows one.
    AppTestApp app;
    AppProgressBar* bar = app.create_progress_bar("grid", false, false);
    grid.create(source.boxes.data(), 4, 8, bar);
    // The bar is gone before any cell is built; only the cell builds below can add bars from here
    // on.
    bar->destroy();
    ASSERT_EQ(grid.get_cell_count(), 1u);

    source.armed = true;
    // Asking for the sub-tree directly runs the build on this thread, without a ray.
    EXPECT_THROW(grid.get_sub_tree(ORACLE_EVAL, 0), std::runtime_error);
    // The pointer stays null after the throw, so the cell still counts as not built and can be
    // tried again.
    EXPECT_EQ(grid.get_cell(0).sub_tree.load(), nullptr);
    app.flush_progress_bars();
    // The bar shown for the cell's build must be taken down on the way out of the exception too.
    EXPECT_EQ(app.get_progress_bars_count(), 0u);

    source.armed = false;
    EXPECT_NO_THROW(grid.get_sub_tree(ORACLE_EVAL, 0));
    OracleBatch batch({OracleRay{RUzuzVec3<double>(-5, 0, 0), RUzuzVec3<double>(1, 0, 0), 0.0, 100.0}});
    batch.data.m_intersection_map = nullptr;
    OracleShader s;
    grid.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
    std::sort(leaves.begin(), leaves.end());
    EXPECT_EQ(leaves, (std::vector<unsigned>{0, 1, 2, 3}));
    app.flush_progress_bars();
    EXPECT_EQ(app.get_progress_bars_count(), 0u);
}
