/*
 * Builds the geometry from a base mesh and its positions, and hands out the tangents of the
 * finished patches. After checking the position count, set fills the point cloud, analyses the
 * vertices, lays out the irregular tangents and, unless the mode is linear, computes Bezier
 * patches, corners and tangents; boxes and areas come last. The stages feed each other through
 * members, so their order matters: the rest mesh needs the corners, and both tangents and boxes
 * need the rest mesh. Large meshes run some of the stages as tasks on a thread manager that lives
 * for one build.
 */
#include "qd_subdiv/sds_mesh_geometry.h"

#include <memory>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_string.h"
#include "qd_system/sys_thread_task.h"

namespace {

// From this many quad vertex indices (128 patches) the stages run as tasks.
constexpr unsigned s_task_threshold = 512;

// Pairs begin_task with end_task through its scope, so the braces in set decide where a stage
// ends. Copying is deleted because a copy would end the same task twice. A null progress bar turns
// it into a no-op. The weights on the smooth path add up to 1.
class BuildStage {
public:
    BuildStage(AppProgressBar* progress, const char* name, const float& weight) : m_progress(progress)
    {
        if (m_progress) m_progress->begin_task(CoreString(name), weight, false);
    }
    ~BuildStage()
    {
        if (m_progress) m_progress->end_task();
    }
    BuildStage(const BuildStage&) = delete;
    BuildStage& operator=(const BuildStage&) = delete;

private:
    AppProgressBar* m_progress;
};

}  // namespace

void SdsMeshGeometry::set_vertices_interpolation(const CoreArray<unsigned>& quad_vertex_indices,
                                                 const SdsMeshBase::EdgesTopology& edges,
                                                 const InterpolationMode& mode,
                                                 CoreArray<SdsMeshBase::VertexInfo>& vertex_infos)
{
    switch (mode) {
    case INTERPOLATION_LINEAR: SdsMeshBase::set_all_vertices_as_fixed(quad_vertex_indices, edges, vertex_infos); break;
    case INTERPOLATION_FIXED_CORNERS:
        SdsMeshBase::set_corner_vertices_as_fixed(quad_vertex_indices, edges, vertex_infos);
        break;
    case INTERPOLATION_SMOOTH: SdsMeshBase::set_all_vertices_as_smoothed(quad_vertex_indices, edges, vertex_infos); break;
    case INTERPOLATION_FIXED_BORDERS:
        SdsMeshBase::set_border_vertices_as_fixed(quad_vertex_indices, edges, vertex_infos);
        break;
    // An unlisted mode leaves the vertex infos as they were copied from the base mesh.
    default: break;
    }
}

// Positions that do not match the base mesh would be read past their end:
// such a build leaves the geometry empty, with one zero box and area per
// shading group.
void SdsMeshGeometry::clear_geometry()
{
    m_point_cloud.init(0, false, false, false);
    m_vertex_infos.clear();
    m_vertex_local_topologies.clear();
    m_patch_tangent_infos.clear();
    m_bezier_patches.clear();
    m_bezier_corners.clear();
    m_bezier_corners_motion_vectors.clear();
    m_bezier_tangents.clear();
    // The base mesh may still be unset. The group arrays are sized before clear_bbox_and_area is
    // called, since that method zeroes the entries it finds and does not resize.
    const unsigned groups = m_base_mesh ? m_base_mesh->m_shading_group_names.get_count() : 0;
    m_shading_group_bboxes.set_count(groups);
    m_shading_group_areas.set_count(groups);
    m_bezier_mesh = SdsBezierMesh();
    clear_bbox_and_area(nullptr);
}

void SdsMeshGeometry::set(const SdsMeshBase& base, const CoreArray<RUzuzVec3<float>>& positions,
                          const CoreArray<RUzuzVec3<float>>& motion_vectors, const InterpolationMode& mode,
                          AppProgressBar* progress)
{
    if (progress) progress->set_value(0.0f);
    // The address is kept and read again after the build, for instance by group_slot, so the base
    // mesh has to outlive its use here.
    m_base_mesh = &base;
    m_interpolation_mode = mode;
    // Corners of the previous build do not fit the new one.
    m_bezier_corners_samples.reset(m_bezier_corners_samples.m_count);
    const CoreArray<unsigned>& quads = base.m_quad_indices;
    const unsigned patch_count = quads.get_count() / 4;
    const bool linear = mode == INTERPOLATION_LINEAR;
    // Motion vectors whose count differs from that of the positions are ignored: 8 positions with
    // 0 vectors build a still mesh.
    const bool has_motion = motion_vectors.get_count() == positions.get_count();
    const SdsMeshBase::SubdivisionTopology* subdivision = base.m_subdivision_topology.get();
    // With subdivision the caller passes positions for the base vertices and the rest are computed
    // below; without it there has to be one position for each vertex info.
    const unsigned expected = subdivision ? subdivision->m_base_vertex_count : base.m_vertex_infos.get_count();
    if (positions.get_count() != expected) {
        clear_geometry();
        if (progress) progress->set_value(1.0f);
        return;
    }

    // The mode is applied to a copy, so the base mesh itself stays unchanged.
    m_vertex_infos = base.m_vertex_infos;
    m_patch_tangent_infos.clear();
    m_patch_tangent_infos.set_count(patch_count);
    set_vertices_interpolation(quads, base.m_edges_topology, mode, m_vertex_infos);

    {
        BuildStage task(progress, "compute subdivision positions", 0.1f);
        if (subdivision) {
            m_point_cloud.init(m_vertex_infos.get_count(), true, false, has_motion);
            const SdsMeshBase::TopologyContext context{&quads, &m_vertex_infos, nullptr, nullptr,
                                                       &base.m_edges_topology, subdivision};
            RUzuzVec3<float>* out_positions = m_point_cloud.get_geometry().m_positions.get();
            if (has_motion)
                SdsMeshBase::compute_subdivision_positions(positions, motion_vectors, context, out_positions,
                                                           m_point_cloud.get_geometry().m_velocities.get(), linear,
                                                           progress);
            else
                SdsMeshBase::compute_subdivision_positions(positions, context, out_positions, linear, progress);
        } else {
            m_point_cloud.init(positions.get_count(), positions.get_data(), nullptr,
                               has_motion ? motion_vectors.get_data() : nullptr);
        }
    }

    // Sized before the boxes are computed, because group_slot and finish_bbox_and_area take the
    // number of groups from m_shading_group_bboxes.
    const unsigned groups = base.m_shading_group_names.get_count();
    m_shading_group_bboxes.clear();
    m_shading_group_bboxes.set_count(groups);
    for (RUzuzBbox3<float>& box : m_shading_group_bboxes) box.set(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f));
    m_shading_group_areas.clear();
    m_shading_group_areas.set_count(groups);
    m_vertex_local_topologies.clear();
    m_vertex_local_topologies.set_count(quads.get_count());

    // Taken after the point cloud has been filled, as init sets up the arrays they look at.
    const CoreBasicArray<RUzuzVec3<float>> position_view = m_point_cloud.get_positions();
    const CoreBasicArray<RUzuzVec3<float>> motion_view = m_point_cloud.get_velocities();

    std::unique_ptr<SysThreadTaskManager> tasks;
    // The mask drops an incomplete last quad, as the division by 4 does for patch_count: 514
    // indices count as 512 and run as tasks, 511 count as 508 and do not. A null tasks pointer
    // then selects the single-threaded calls.
    if ((quads.get_count() & ~3u) >= s_task_threshold) {
        if (progress) progress->detach_from_main_thread();
        tasks = std::make_unique<SysThreadTaskManager>();
    }

    {
        BuildStage task(progress, "analyse vertices topology", 0.2f);
        if (tasks)
            SdsMeshBase::analyse_vertices_local_topology(base.m_edges_topology, m_vertex_local_topologies, linear,
                                                         *tasks, progress);
        else
            SdsMeshBase::analyse_vertices_local_topology(base.m_edges_topology, m_vertex_local_topologies, linear,
                                                         progress);
    }
    unsigned tangent_count = 0;
    {
        BuildStage task(progress, "prepare tangent computation", 0.1f);
        // Fills the info of each patch and returns how many tangents the irregular corners and
        // edges need, which sizes the array that compute_bezier_tangents writes later.
        tangent_count = SdsMeshBase::compute_tangent_infos(patch_count, m_vertex_local_topologies.get_data(),
                                                           m_patch_tangent_infos.get_data(), linear, progress);
        m_bezier_tangents.clear();
        m_bezier_tangents.set_count(tangent_count);
    }

    // A linear mesh keeps no Bezier arrays; emptying them drops those of an earlier smooth build,
    // and the sampling code tests m_bezier_patches for emptiness. The rest mesh is still made
    // first, because the boxes read their controls through it.
    if (linear) {
        m_bezier_patches.clear();
        m_bezier_corners.clear();
        m_bezier_corners_motion_vectors.clear();
        make_rest_mesh();
        BuildStage task(progress, "update bbox and area", 0.3f);
        if (tasks) update_bbox_and_area(*tasks, progress);
        else update_bbox_and_area(progress);
    } else {
        m_bezier_patches.clear();
        m_bezier_patches.set_count(patch_count);
        m_bezier_corners.clear();
        m_bezier_corners.set_count(position_view.get_count());
        m_bezier_corners_motion_vectors.clear();
        m_bezier_corners_motion_vectors.set_count(motion_view.get_count());
        const SdsMeshBase::TopologyContext context = make_context(false);
        {
            BuildStage task(progress, "compute bezier topology", 0.1f);
            SdsMeshBase::compute_bezier_topology(context, m_bezier_patches, progress);
        }
        const SdsMeshBase::TopologyContext bezier_context = make_context(false);
        if (has_motion) {
            {
                BuildStage task(progress, "compute bezier corners", 0.1f);
                SdsMeshBase::compute_bezier_corners(bezier_context, position_view, m_bezier_corners.get_data(),
                                                    progress);
            }
            BuildStage task(progress, "compute bezier corners motion vectors", 0.1f);
            // Runs the position routine on the motion vectors, which gives each corner a motion
            // blended like its position. The two stages of 0.1 replace the single one of 0.2 used
            // without motion.
            SdsMeshBase::compute_bezier_corners(bezier_context, motion_view,
                                                m_bezier_corners_motion_vectors.get_data(), progress);
        } else {
            BuildStage task(progress, "compute bezier corners", 0.2f);
            SdsMeshBase::compute_bezier_corners(bezier_context, position_view, m_bezier_corners.get_data(), progress);
        }
        // Has to follow the corners and precede the tangents, which are computed from
        // m_bezier_mesh.
        make_rest_mesh();
        {
            BuildStage task(progress, "compute bezier tangents", 0.2f);
            // A mesh with no irregular corner or edge has nothing to store, yet the stage is
            // opened so that progress still advances.
            if (tangent_count != 0) {
                if (tasks)
                    SdsMeshBase::compute_bezier_tangents(m_bezier_mesh, base.m_edges_topology, m_patch_tangent_infos,
                                                         m_vertex_local_topologies, m_bezier_tangents.get_data(),
                                                         *tasks, progress);
                else
                    SdsMeshBase::compute_bezier_tangents(m_bezier_mesh, base.m_edges_topology, m_patch_tangent_infos,
                                                         m_vertex_local_topologies, m_bezier_tangents.get_data(),
                                                         progress);
            }
        }
        BuildStage task(progress, "update bbox and area", 0.1f);
        if (tasks) update_bbox_and_area(*tasks, progress);
        else update_bbox_and_area(progress);
    }
    tasks.reset();
    if (progress) progress->set_value(1.0f);
}

void SdsMeshGeometry::get_bezier_tangents(const unsigned& patch, RUzuzVec3<float>* const tangents) const
{
    RUzuzVec3<float> c[16];
    m_bezier_mesh.get_patch_controls(patch, c);
    get_bezier_tangents(patch, c, tangents);
}

// Writes 24 control differences: u tangent (i, j) at 3 * j + i and v tangent (i, j) at 12 + 4 * j
// + i, so entry 23 is the v tangent with i = 3, j = 2. They lack the factor 3 of a cubic's
// derivative. Stored tangents then replace those at irregular corners and edges.
void SdsMeshGeometry::get_bezier_tangents(const unsigned& patch, const RUzuzVec3<float>* c,
                                          RUzuzVec3<float>* const tangents) const
{
    static constexpr unsigned s_net[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    // P[i][j]: i along u, j along v; s_net is indexed [j][i].
    for (unsigned j = 0; j < 4; ++j)
        for (unsigned i = 0; i < 3; ++i) tangents[3 * j + i] = c[s_net[j][i + 1]] - c[s_net[j][i]];
    for (unsigned j = 0; j < 3; ++j)
        for (unsigned i = 0; i < 4; ++i) tangents[12 + 4 * j + i] = c[s_net[j + 1][i]] - c[s_net[j][i]];
    // Without an info record the plain differences stand.
    if (patch >= m_patch_tangent_infos.get_count()) return;
    // The first four pairs are the u and v tangents at the corners (0, 0), (1, 0), (1, 1) and (0,
    // 1). The last four are the two middle tangents that cross the edges v = 0, u = 1, v = 1 and u
    // = 0.
    static constexpr unsigned s_replaced[8][2] = {{0, 12}, {2, 15}, {11, 23}, {9, 20},
                                                  {13, 14}, {5, 8},  {21, 22}, {3, 6}};
    const SdsMeshBase::PatchTangentInfo& info = m_patch_tangent_infos[patch];
    const unsigned flags = info.m_irregular_corners | (info.m_irregular_edges << 4);
    // Pairs are stored just for the set bits, packed in bit order, so next advances only when a
    // bit is used. With corners 2 and edges 1, flags is 18: bit 1 takes the first pair for entries
    // 2 and 15, bit 4 the second for 13 and 14. The writer of m_bezier_tangents has to keep the
    // same order.
    unsigned next = info.m_tangent_offset;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (!((flags >> bit) & 1u)) continue;
        // Stops before reading past the stored tangents; entries not yet replaced keep their
        // differences.
        if (next + 2 > m_bezier_tangents.get_count()) return;
        tangents[s_replaced[bit][0]] = m_bezier_tangents[next];
        tangents[s_replaced[bit][1]] = m_bezier_tangents[next + 1];
        next += 2;
    }
}
