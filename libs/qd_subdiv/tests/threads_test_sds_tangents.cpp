/*
 * Computes the tangents of one random grid without a task manager, as the reference, then through
 * managers of one, two and eight threads from the same patch and corner records. Each of these
 * runs reports to a progress bar, and at the end the task split is checked on either side of 16
 * patches.
 */
#include <cstring>
#include <random>

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "sds_bezier_support.h"

using namespace sds_test;

// The tangents on a task manager are bit for bit the serial ones, for any
// thread count; each task writes only its own patches' vectors.
TEST(SdsTangentsThreads, ParallelEqualsSerial)
{
    std::mt19937 rng(23);
    const Cage cage = sds_cages::grid_cage(rng, 13, 10);
    Patched p(cage, 2, cage.positions);
    ASSERT_GT(p.tangent_total, 1000u);
    const CoreBasicArray<SdsMeshBase::PatchTangentInfo> infos(p.tangent_infos);
    const CoreBasicArray<Local> locals(p.locals);
    std::vector<F3> serial(p.tangent_total, F3(0.0f));
    Probe::compute_bezier_tangents(p.view, Probe::edges(p.mesh), infos, locals, serial.data(), nullptr);
    for (const unsigned int threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        SysThreadManager manager(threads);
        SysThreadTaskManager tasks(&manager);
        AppTestApp app;
        AppProgressBar* bar = app.create_progress_bar("tangents", false, false);
        bar->detach_from_main_thread();
        bar->begin_task(CoreString("compute bezier tangents"), 1.0f, false);
        // A fresh zeroed buffer per run: a vector that no task wrote stays zero and cannot be
        // mistaken for one left by the run before.
        std::vector<F3> parallel(p.tangent_total, F3(0.0f));
        Probe::compute_bezier_tangents(p.view, Probe::edges(p.mesh), infos, locals, parallel.data(), tasks, bar);
        bar->end_task();
        // Bytes, not floats, are compared: with == a 0.0 would match a -0.0.
        EXPECT_EQ(std::memcmp(parallel.data(), serial.data(), serial.size() * sizeof(F3)), 0);
        EXPECT_NEAR(bar->get_value(), 1.0f, 1e-5f);
        bar->destroy();
    }
    // Sixteen patches or fewer make one task.
    unsigned int chunk = 0, count = 0;
    Probe::split_tasks(16, 8, 1, chunk, count);
    EXPECT_EQ(count, 1u);
    Probe::split_tasks(17, 8, 1, chunk, count);
    EXPECT_EQ(count, 2u);
}
