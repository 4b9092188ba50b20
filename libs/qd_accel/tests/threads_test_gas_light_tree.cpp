#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "light_tree_fixture.h"

using namespace gas_fixture;
using namespace light_fixture;

namespace {

struct LightTreeThreads : LightTreeTest {};

// A query in flight keeps reading the slot it started with while another
// render thread shrinks the slot table and so retires that slot: it still
// meets both lights.
TEST_F(LightTreeThreads, AQueryInFlightReadsTheSlotRetiredUnderIt)
{
    ShrinkingBlurs blurs(app_of(scene));
    ASSERT_TRUE(blurs.laid_out());
    blurs.queried->apply(scene.shader(0));
    blurs.kept->apply(scene.shader(1));
    const double time = scene.shader(0).m_motion_blur.get_time_sampling().get_sample_time(0);
    TestLight* left = add({box(D3(-1, -1, -1), D3(1, 1, 1))});
    TestLight* right = add({box(D3(2, -1, -1), D3(4, 1, 1))});
    build();

    InFlightQuery query(2);
    geometry_of(left).on_intersect = [&](const GeometryRaytraceCtx&, unsigned) { query.hook(0); };
    geometry_of(right).on_intersect = [&](const GeometryRaytraceCtx&, unsigned) { query.hook(1); };
    const auto trace = [&](const unsigned& k, const std::vector<Ray>& rays) {
        Batch batch(scene, rays, false);
        tree.ray_hit_motion(scene.worker(k), scene.shader(k), batch.ctx());
    };
    unsigned count = ~0u;
    EXPECT_TRUE(query.run(
        [&] {
            trace(0, {along_z(0, 0, time), along_z(3, 0, time)});
        },
        [&] {
            count = blurs.shrink();
            trace(1, {along_z(0, 0, time)});
        }));
    EXPECT_LE(count, blurs.queried->slot);
    EXPECT_TRUE(query.met_all());
}

}  // namespace
