// The geometry build on the workers: normals, boxes and area records equal
// the calling thread's, bit for bit, whatever the thread count, on both
// sides of the 128-patch threshold; time samples loaded once under eight
// threads.
#include <gtest/gtest.h>

#include <thread>

#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "tess_fixture.h"

namespace {

using namespace tess_fixture;

// Compares geometry records computed on the calling thread with those built through a thread
// manager, and checks the loading of time samples under contention. In the first test one serially
// computed geometry is the reference for each comparison made here. The second test lets eight
// threads ask for the same two samples, then checks the load counter, the returned pointers and
// the positions.
void expect_same_records(const TessellationMeshGeometry& a, const TessellationMeshGeometry& b)
{
    const CoreArray<F3>& na = GProbe::normals(a);
    const CoreArray<F3>& nb = GProbe::normals(b);
    // The counts must match before the loop indexes both arrays, so a mismatch ends this function.
    ASSERT_EQ(na.get_count(), nb.get_count());
    for (unsigned int i = 0; i < na.get_count(); ++i) ASSERT_EQ(na[i], nb[i]) << i;
    EXPECT_EQ(a.get_bbox(), b.get_bbox());
    ASSERT_EQ(GProbe::group_areas(a).get_count(), GProbe::group_areas(b).get_count());
    for (unsigned int g = 0; g < GProbe::group_areas(a).get_count(); ++g) {
        EXPECT_EQ(a.get_shading_group_bbox(g), b.get_shading_group_bbox(g)) << g;
        // Exact equality, with no tolerance: float areas summed in another order could differ in
        // the last bit and fail here.
        EXPECT_EQ(GProbe::group_areas(a)[g], GProbe::group_areas(b)[g]) << g;
    }
    EXPECT_EQ(GProbe::area(a), GProbe::area(b));
}

TEST(TessellationMeshGeometryThreads, RecordsDoNotDependOnTheThreadCount)
{
    const std::vector<CoreString> names = {CoreString("a"), CoreString("b"), CoreString("c")};
    for (const unsigned int patches : {127u, 128u, 300u}) {
        SCOPED_TRACE(patches);
        Built b(strip(patches), 2, {}, names);
        // The calling thread's computation of the same records.
        TessellationMeshGeometry serial(b.geometry);
        // The copy already carries records, so both calls recompute them here; otherwise
        // b.geometry would be compared with its own copy.
        GProbe::compute_normals(serial, b.sds, static_cast<AppProgressBar*>(nullptr));
        GProbe::update_bbox_and_area(serial, static_cast<AppProgressBar*>(nullptr));
        expect_same_records(b.geometry, serial);
        for (const unsigned int threads : {1u, 4u, 8u}) {
            SCOPED_TRACE(threads);
            SysThreadManager manager(threads);
            AppTestApp app;
            AppProgressBar* bar = app.create_progress_bar("tessellate", false, false);
            TessellationMeshGeometry parallel;
            GProbe::build(parallel, b.base, b.sds, bar, &manager);
            // A finished build must have brought the bar to 1; the tolerance allows for rounding
            // in summed progress steps.
            EXPECT_NEAR(bar->get_value(), 1.0f, 1e-5f);
            bar->destroy();
            expect_same_records(parallel, serial);
        }
    }
}

TEST(TessellationMeshGeometryThreads, SampleLoadedOncePerSampleUnderEightThreads)
{
    const Cage cage = strip(6);
    Built b(cage, 3);
    std::atomic<int> loads{0};
    b.sds.set_positions_sampling(RUzuzTimeSampling(3, 0.0, 1.0), shift_loader(cage.positions, &loads));
    TessellationMeshGeometry g;
    g.set(b.base, b.sds, nullptr);
    const F3* seen[8][2] = {};
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Asks for samples 1 and 2 only; sample 0 is not requested here.
            for (unsigned int k = 0; k < 2; ++k) seen[t][k] = g.get_point_cloud()->get_sample_positions(1 + k);
        });
    for (std::thread& t : threads) t.join();
    // Sixteen requests for two samples: one load for each, counted after the joins.
    EXPECT_EQ(loads.load(), 2);
    for (unsigned int k = 0; k < 2; ++k) {
        ASSERT_NE(seen[0][k], nullptr);
        // The same address, not just equal values: the threads share one array per sample.
        for (unsigned int t = 1; t < 8; ++t) EXPECT_EQ(seen[t][k], seen[0][k]);
        const std::vector<F3> expected = b.tessellate(b.sds.get_bezier_mesh_sample(1 + k));
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(seen[0][k][i], expected[i]) << i;
    }
}

}  // namespace
