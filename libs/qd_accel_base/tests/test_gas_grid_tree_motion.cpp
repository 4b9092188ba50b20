/*
 * Checks a motion grid laid over a static grid, which holds moving boxes at several times across a
 * shutter. Updating the samples gathers boxes at each time and fills the cells whose static
 * sub-tree is already built; the rest stay marked stale until a ray reaches them. MovingItems
 * supplies the static boxes and the boxes at a time, and counts only the latter, so the tests can
 * tell when a fill happens. The motion grid must be configured with the static grid before its
 * samples are updated, and updated before rays are sent.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "gas_oracle.h"
#include "gas_tree_check.h"
#include "qd_accel_base/gas_grid_tree_motion.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_evalctx/ctx_motion_blur.h"

namespace {

// With the 0.5 and 24.0 given to the motion blur below, the shutter comes to 0.5 / 24, so items
// move about 20.8 units.
constexpr double VELOCITY = 1000.0;

// Items that move along +y by 1000 units per unit of time (about 20 over
// the shutter); two clusters far
// apart on x, so the grid has two cells.
struct MovingItems {
    std::vector<RUzuzBbox3<float>> rest;
    unsigned calls = 0;
    unsigned boxes_asked = 0;
    bool armed = false;  // the boxes at a time throw: a fault in the middle of a fill

    MovingItems()
    {
        // Each cluster is a 10 by 10 lattice with a spacing of 2, and the integer division k / 10
        // picks the row. Item 22 lands at (4, 4) and item 122 at (1004, 4), which is where the
        // tests aim their rays.
        for (unsigned k = 0; k < 100; ++k) rest.push_back(box_at(float(k % 10) * 2.0f, float(k / 10) * 2.0f, 0));
        for (unsigned k = 0; k < 100; ++k)
            rest.push_back(box_at(1000.0f + float(k % 10) * 2.0f, float(k / 10) * 2.0f, 0));
    }
    RUzuzBbox3<float> at(const unsigned& id, const double& time) const
    {
        RUzuzBbox3<float> b = rest[id];
        b.min.y += float(VELOCITY * time);
        b.max.y += float(VELOCITY * time);
        return b;
    }
    std::vector<RUzuzBbox3<float>> all_at(const double& time) const
    {
        std::vector<RUzuzBbox3<float>> out;
        for (unsigned k = 0; k < rest.size(); ++k) out.push_back(at(k, time));
        return out;
    }
    // Leaves calls untouched, so building static sub-trees doesn't disturb the counts that the
    // tests check.
    static void static_boxes(void* user, const CtxEval&, const unsigned& count, const unsigned* ids,
                             RUzuzBbox3<float>* out)
    {
        const MovingItems& m = *static_cast<const MovingItems*>(user);
        for (unsigned k = 0; k < count; ++k) out[k] = m.rest[ids[k]];
    }
    static void boxes_at(void* user, const CtxEval&, const double& time, const unsigned& count, const unsigned* ids,
                         RUzuzBbox3<float>* out)
    {
        MovingItems& m = *static_cast<MovingItems*>(user);
        // Comes before the counters, so a failed request is not counted.
        if (m.armed) throw std::runtime_error("no box");
        ++m.calls;
        m.boxes_asked += count;
        for (unsigned k = 0; k < count; ++k) out[k] = m.at(ids[k], time);
    }
};

}  // namespace

TEST(GasGridTreeMotion, StaleCellsFillOnTheirFirstRay)
{
    MovingItems items;
    GasGridTree grid;
    grid.set_leaf_bbox_callbacks(&MovingItems::static_boxes, &items, false);
    grid.create(items.rest.data(), unsigned(items.rest.size()), 2, nullptr);
    ASSERT_EQ(grid.get_cell_count(), 2u);
    // Only the cell of item 0 has a static sub-tree.
    const unsigned first_cell = grid.get_items()[grid.get_cell(0).first] == 0 ? 0u : 1u;
    grid.get_sub_tree(ORACLE_EVAL, first_cell);
    const unsigned other_cell = 1 - first_cell;

    AppTestApp app;
    const unsigned key = CtxMotionBlur::make_key(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5);
    // The key is made from the same values as the init call and is in place while init runs. It
    // can be removed afterwards: the shader still reports three samples.
    CtxMotionBlur::insert_key(app, key);
    OracleShader s;
    s.shader.m_motion_blur.init(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5, 0.0, 24.0);
    CtxMotionBlur::remove_key(key);
    const CtxMotionBlur& mb = s.shader.m_motion_blur;
    ASSERT_EQ(mb.get_sample_count(), 3u);

    // The oracle needs the boxes at the time the rays look at, here the shutter's start, which is
    // sample 0.
    OracleItems oracle(items.all_at(mb.get_frame_begin()), 2);
    GasGridTreeMotion motion;
    motion.set_leaf_bbox_callbacks(&MovingItems::boxes_at, &items, false);
    motion.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &oracle);
    motion.configure(&grid);
    const uint64_t configured = motion.get_memory_size();
    // Configuring again with the same grid must not add memory.
    motion.configure(&grid);
    EXPECT_EQ(motion.get_memory_size(), configured);
    motion.update_samples(ORACLE_EVAL, mb);
    EXPECT_EQ(items.calls, 3u);  // one gathering of every item per sample
    // This cell had a static sub-tree, so the update filled it right away; the other had none and
    // has to wait for a ray.
    EXPECT_FALSE(motion.get_cell_sub_tree(first_cell).m_stale.load());
    EXPECT_TRUE(motion.get_cell_sub_tree(other_cell).m_stale.load());
    EXPECT_EQ(motion.get_sample_count(), 3u);
    // The cell boxes follow the motion.
    const double shutter = mb.get_span_duration() * 2.0;
    EXPECT_NEAR(motion.get_bbox(2).min.y - motion.get_bbox(0).min.y, VELOCITY * shutter, 1e-2);

    // Rays at sample 0 into each cluster, along -z from above.
    OracleBatch batch({OracleRay{RUzuzVec3<double>(4.0, 4.0 + VELOCITY * mb.get_frame_begin(), 50),
                                 RUzuzVec3<double>(0, 0, -1), 0.0, 1e308},
                       OracleRay{RUzuzVec3<double>(1004.0, 4.0 + VELOCITY * mb.get_frame_begin(), 50),
                                 RUzuzVec3<double>(0, 0, -1), 0.0, 1e308}});
    oracle.push_hits = true;
    const unsigned calls_before = items.calls;
    motion.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx());
    expect_nearest(batch, oracle.boxes, "motion grid at sample 0");
    EXPECT_FALSE(motion.get_cell_sub_tree(other_cell).m_stale.load());
    // Filling the stale cell also had to build the sub-tree it was lacking in the static grid.
    EXPECT_NE(grid.get_cell(other_cell).sub_tree.load(), nullptr);
    EXPECT_EQ(items.calls - calls_before, 3u) << "three samples of the stale cell";
    // Filled once: a second query asks for nothing.
    batch.reset();
    // The count stays at 3 after this query, which shows that the filled cell is reused.
    motion.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx());
    EXPECT_EQ(items.calls - calls_before, 3u);
    expect_nearest(batch, oracle.boxes, "motion grid again");

    // At the last sample the boxes have moved: the oracle follows.
    for (auto& m : batch.motion) {
        // Spans are numbered 0 and 1, so the end of span 1 is sample 2.
        m.m_span_index = 1;
        m.m_fraction = 1.0;
    }
    // The oracle works out hits from its own table, so it has to move along with the samples.
    oracle.boxes = items.all_at(mb.get_frame_begin() + shutter);
    batch.reset();
    motion.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx());
    expect_nearest(batch, oracle.boxes, "motion grid at sample 2");
    // The ray still aims at y = 4 from the start position, while the lowest row has moved up to
    // about 20.8. The distance therefore stays at the ray's own 1e308, meaning no hit.
    EXPECT_EQ(batch.nearest(0), 1e308) << "the boxes moved away from the ray";

    // No grid: nothing.
    GasGridTreeMotion empty;
    empty.configure(nullptr);
    oracle.clear();
    empty.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
    EXPECT_EQ(oracle.calls, 0u);
}

// A stale cell's fill that throws lets go of the cell: the next ray fills it
// (the cell's lock still held by this thread threw a dead lock) and hits.
TEST(GasGridTreeMotion, AThrowingFillReleasesTheCell)
{
    MovingItems items;
    GasGridTree grid;
    grid.set_leaf_bbox_callbacks(&MovingItems::static_boxes, &items, false);
    grid.create(items.rest.data(), unsigned(items.rest.size()), 2, nullptr);
    ASSERT_EQ(grid.get_cell_count(), 2u);
    AppTestApp app;
    const unsigned key = CtxMotionBlur::make_key(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5);
    CtxMotionBlur::insert_key(app, key);
    OracleShader s;
    s.shader.m_motion_blur.init(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5, 0.0, 24.0);
    CtxMotionBlur::remove_key(key);
    const CtxMotionBlur& mb = s.shader.m_motion_blur;

    OracleItems oracle(items.all_at(mb.get_frame_begin()), 1);
    oracle.push_hits = true;
    GasGridTreeMotion motion;
    motion.set_leaf_bbox_callbacks(&MovingItems::boxes_at, &items, false);
    motion.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &oracle);
    motion.configure(&grid);
    motion.update_samples(ORACLE_EVAL, mb);
    const unsigned cell = grid.get_items()[grid.get_cell(0).first] == 0 ? 0u : 1u;
    // No static sub-tree was asked for in this test, so the update leaves the cell stale and the
    // ray has to fill it.
    ASSERT_TRUE(motion.get_cell_sub_tree(cell).m_stale.load());

    OracleBatch batch({OracleRay{RUzuzVec3<double>(4.0, 4.0 + VELOCITY * mb.get_frame_begin(), 50),
                                 RUzuzVec3<double>(0, 0, -1), 0.0, 1e308}});
    // Armed only now, because update_samples uses the same callback and would have thrown already.
    items.armed = true;
    EXPECT_THROW(motion.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx()), std::runtime_error);
    // The mark must survive the exception, or the next ray would take an unfilled cell for a ready
    // one.
    EXPECT_TRUE(motion.get_cell_sub_tree(cell).m_stale.load());

    items.armed = false;
    batch.reset();
    EXPECT_NO_THROW(motion.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.ctx()));
    EXPECT_FALSE(motion.get_cell_sub_tree(cell).m_stale.load());
    expect_nearest(batch, oracle.boxes, "motion grid after a throwing fill");
    // Agreement with the oracle could also mean that both found nothing; this demands a real hit.
    EXPECT_LT(batch.nearest(0), 1e308);
}
