// Vertex local topology: the fan of faces around every quad corner's vertex
// up to the nearest sharp edge, and the tangent bookkeeping of every patch.

#include <memory>

#include "qd_appcore/app_progress_bar.h"
#include "qd_subdiv/private/sds_mesh_base_tasks.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_system/sys_thread_task.h"

// Starts at the corner and turns across its own edge until a stop edge or the start is reached. If
// it met a stop, it then turns the other way and goes on with the same count. An edge without an
// opposite has to count as a stop edge, because the opposite is used as an index right after that
// test. With three faces between two borders and the middle corner given, the count goes 1, 2,
// then 3.
void SdsMeshBase::analyse_vertex_local_topology(const EdgesTopology& edges, const unsigned int& corner,
                                                VertexLocalTopology& result)
{
    const CoreArray<unsigned int>& opposite = edges.m_opposite_edges;
    // Walks end at a stop edge or back at the corner; the bound only guards
    // against opposites that do not pair up.
    const unsigned int bound = opposite.get_count();
    const unsigned int c = corner;
    unsigned int count = 1;
    unsigned int last = c;
    if (!is_stop_edge(edges, c)) {
        unsigned int e = c;
        for (;;) {
            const unsigned int n = next_corner(opposite[e]);
            if (n == c) {
                // Back at the start without meeting a stop edge: the fan has no ends, so the
                // corner itself stands for both.
                result.m_is_closed = true;
                result.m_first_edge = c;
                result.m_last_edge = c;
                result.m_face_count = count;
                return;
            }
            ++count;
            if (is_stop_edge(edges, n) || count > bound) {
                last = n;
                break;
            }
            e = n;
        }
    }
    unsigned int e = c;
    // If the first walk ran into the bound, count already exceeds it and this loop does nothing.
    while (!is_stop_edge(edges, prev_corner(e)) && count <= bound) {
        ++count;
        e = opposite[prev_corner(e)];
    }
    const unsigned int first = e;
    result.m_first_edge = first;
    result.m_last_edge = last;
    result.m_face_count = count;
    // A fan with one sharp edge stops at that edge from both sides. Its two end edges are then
    // each other's opposites, so it still counts as closed, but with distinct first and last
    // edges.
    result.m_is_closed = opposite[last] == prev_corner(first) && opposite[prev_corner(first)] == last;
}

void SdsMeshBase::analyse_vertices_local_topology(const EdgesTopology& edges,
                                                  CoreArray<VertexLocalTopology>& topologies, const bool& linear,
                                                  AppProgressBar* progress)
{
    const unsigned int count = topologies.get_count();
    if (progress) progress->set_step_count(count);
    for (unsigned int i = 0; i < count; ++i) {
        // Linear patches treat each corner as an open fan of one face, so no neighbour is looked
        // up.
        if (linear) topologies[i] = VertexLocalTopology{false, i, i, 1};
        else analyse_vertex_local_topology(edges, i, topologies[i]);
        if (progress) progress->step(i + 1);
    }
}

// Rounds up twice: first to a chunk size for per_thread * thread_count tasks, but at least 16,
// then to the number of chunks. 1000 items with 4 per thread on 8 threads give t = 32, a chunk of
// 32 and 32 tasks, the last holding 8 items. For 0 items the unsigned wrap cancels out and
// task_count is 0. Both per_thread and thread_count must be at least 1.
void SdsMeshBase::split_tasks(const unsigned int& item_count, const unsigned int& per_thread,
                              const unsigned int& thread_count, unsigned int& chunk, unsigned int& task_count)
{
    const unsigned int t = per_thread * thread_count;
    chunk = (item_count - 1 + t) / t;
    if (chunk < 16) chunk = 16;
    task_count = (item_count - 1 + chunk) / chunk;
}

void SdsMeshBase::analyse_vertices_local_topology(const EdgesTopology& edges,
                                                  CoreArray<VertexLocalTopology>& topologies, const bool& linear,
                                                  SysThreadTaskManager& tasks, AppProgressBar* progress)
{
    if (linear) {
        analyse_vertices_local_topology(edges, topologies, linear, progress);
        return;
    }
    const unsigned int count = topologies.get_count();
    unsigned int chunk = 0, task_count = 0;
    split_tasks(count, 4, tasks.get_thread_count(), chunk, task_count);
    if (task_count == 0) return;
    const float share = 1.0f / static_cast<float>(count);
    auto list = std::make_unique<AnalyseVerticesTopologyTask[]>(task_count);
    for (unsigned int i = 0; i < task_count; ++i) {
        AnalyseVerticesTopologyTask& task = list[i];
        task.m_edges_topology = &edges;
        task.m_vertex_local_topologies = topologies.get_data();
        task.m_begin = i * chunk;
        // The last chunk is cut at the item count; the ranges do not overlap, so each record has a
        // single writer.
        task.m_end = task.m_begin + chunk < count ? task.m_begin + chunk : count;
        task.m_progress_bar = progress;
        task.m_progress_step = share;
        tasks.add_task(task, false, true);
    }
    tasks.wait_until_completed();
}

void AnalyseVerticesTopologyTask::run(const unsigned int&)
{
    for (unsigned int c = m_begin; c < m_end; ++c)
        SdsMeshBase::analyse_vertex_local_topology(*m_edges_topology, c, m_vertex_local_topologies[c]);
    if (m_progress_bar) m_progress_bar->increment(static_cast<float>(m_end - m_begin) * m_progress_step);
}

// Gives each patch a run of the shared tangent array by keeping a running total, and returns the
// array's needed length. Linear patches reserve nothing, and their topologies are not read.
unsigned int SdsMeshBase::compute_tangent_infos(const unsigned int& patch_count, const VertexLocalTopology* topologies,
                                                PatchTangentInfo* infos, const bool& linear, AppProgressBar* progress)
{
    if (progress) progress->set_step_count(patch_count);
    unsigned int total = 0;
    for (unsigned int p = 0; p < patch_count; ++p) {
        PatchTangentInfo& info = infos[p];
        info = PatchTangentInfo{};
        if (!linear) {
            info.m_tangent_offset = total;
            unsigned int corners = 0;
            for (unsigned int k = 0; k < 4; ++k) {
                const VertexLocalTopology& t = topologies[4 * p + k];
                // Only a closed fan of four faces is regular, so even an even border corner with
                // two faces gets stored tangents.
                if (!(t.m_is_closed && t.m_face_count == 4)) corners |= 1u << k;
            }
            // Edge k joins corners k and k + 1, so it is irregular when either of them is; the
            // left shift brings corner 0 round to edge 3. Corners 0001 give edges 1001, and the
            // patch reserves 2 * (1 + 2) = 6 vectors.
            const unsigned int edges = (corners | (corners >> 1) | (corners << 3)) & 0xFu;
            info.m_irregular_corners = corners;
            info.m_irregular_edges = edges;
            total += 2 * static_cast<unsigned int>(__builtin_popcount(corners) + __builtin_popcount(edges));
        }
        if (progress) progress->step(p + 1);
    }
    return total;
}
