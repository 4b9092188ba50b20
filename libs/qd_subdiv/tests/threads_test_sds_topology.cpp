/*
 * Analyses the corners of a random grid with some creased edges, first serially and then through
 * task managers of one, two and eight threads, and compares the records corner by corner. The
 * creases go into the edge flags before the first analysis, so all runs read the same input. A
 * small hand-made topology then covers a corner count that does not divide evenly into tasks.
 */
#include <random>

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "sds_bezier_support.h"

using namespace sds_test;

namespace {

// Compares field by field, since memcmp would also look at any padding beside the bool.
bool same(const Local& a, const Local& b)
{
    return a.m_is_closed == b.m_is_closed && a.m_first_edge == b.m_first_edge && a.m_last_edge == b.m_last_edge &&
           a.m_face_count == b.m_face_count;
}

}  // namespace

// The analysis on a task manager gives the serial result for any thread
// count, each task writing its own corners.
TEST(SdsLocalTopologyThreads, ParallelEqualsSerial)
{
    std::mt19937 rng(17);
    const Cage cage = sds_cages::grid_cage(rng, 14, 11);
    SdsMeshBase mesh;
    set(mesh, cage);
    SdsMeshBase::EdgesTopology edges = Probe::edges(mesh);
    // A few creases, on both sides of their edges.
    for (unsigned int e = 0; e < edges.m_opposite_edges.get_count(); e += 37) {
        const unsigned int o = edges.m_opposite_edges[e];
        // A border edge has no other side to flag, so it stays uncreased.
        if (o == none) continue;
        // Flags are packed four edges to a byte, one bit each: edge 37 is bit 1 (0x2) of byte 9.
        // As 37 % 4 is 1, each step of the loop moves on to the next of the four bits.
        edges.m_edge_flags[e / 4] |= static_cast<unsigned char>(1u << (e % 4));
        edges.m_edge_flags[o / 4] |= static_cast<unsigned char>(1u << (o % 4));
    }
    const unsigned int corners = edges.m_opposite_edges.get_count();
    CoreArray<Local> serial(corners);
    Probe::analyse_vertices_local_topology(edges, serial, false, nullptr);
    for (const unsigned int threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        SysThreadManager manager(threads);
        SysThreadTaskManager tasks(&manager);
        AppTestApp app;
        AppProgressBar* bar = app.create_progress_bar("analyse", false, false);
        bar->detach_from_main_thread();
        bar->begin_task(CoreString("analyse vertices topology"), 1.0f, false);
        CoreArray<Local> parallel(corners);
        Probe::analyse_vertices_local_topology(edges, parallel, false, tasks, bar);
        bar->end_task();
        for (unsigned int c = 0; c < corners; ++c) ASSERT_TRUE(same(parallel[c], serial[c])) << c;
        EXPECT_NEAR(bar->get_value(), 1.0f, 1e-5f);
        bar->destroy();
    }
    // Seventeen corners (of five lone quads) on one thread make tasks of 16 and 1.
    SysThreadManager one(1);
    SysThreadTaskManager tasks(&one);
    EXPECT_EQ(tasks.get_thread_count(), 1u);
    // Room for four whole quads and the first corner of the fifth, while the topology below still
    // describes all 20 edges, with 20 / 4 = 5 flag bytes.
    CoreArray<Local> few(17), few_serial(17);
    SdsMeshBase::EdgesTopology part;
    part.m_opposite_edges.set_count(20);
    part.m_edge_flags.set_count(5);
    for (unsigned int e = 0; e < 20; ++e) part.m_opposite_edges[e] = none;
    Probe::analyse_vertices_local_topology(part, few, false, tasks, nullptr);
    Probe::analyse_vertices_local_topology(part, few_serial, false, nullptr);
    for (unsigned int c = 0; c < 17; ++c) EXPECT_TRUE(same(few[c], few_serial[c])) << c;
    unsigned int chunk = 0, count = 0;
    Probe::split_tasks(17, 4, tasks.get_thread_count(), chunk, count);
    EXPECT_EQ(chunk, 16u);
    EXPECT_EQ(count, 2u);
}
