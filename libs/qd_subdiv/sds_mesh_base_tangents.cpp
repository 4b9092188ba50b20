// Bezier tangents: at every irregular corner the two limit tangents of the
// surface (interior rule for closed fans, border rule for open ones), and
// next to such corners the cross-boundary vectors that let neighbouring
// patches meet smoothly. Stored per patch at its tangent offset.

#include <cmath>
#include <memory>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_subdiv/private/sds_mesh_base_tasks.h"
#include "qd_subdiv/sds_bezier_mesh.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_system/sys_thread_task.h"

namespace {

using Vec3 = RUzuzVec3<float>;
constexpr float s_pi = 3.1415927f;
constexpr float s_two_pi = 6.2831855f;
constexpr float s_half_pi = 1.5707964f;
constexpr float s_third = 0.33333334f;

// Shifts the angle by a quarter turn, since sin(x) = cos(x - pi/2). The argument may go negative,
// as it does for x = 0; the cosine lookup wraps it.
float table_sin(const float& angle)
{
    return sds_table_cos(angle - s_half_pi);
}

// Corners are numbered 4 * patch + k, so the upper bits hold the patch and only the low two bits
// may turn. Corner 7 (patch 1, k = 3) gives 4 | (9 & 3) = 5, which is k = 1 of the same patch.
unsigned int diag_corner(const unsigned int& c)
{
    return (c & ~3u) | ((c + 2) & 3u);
}

// The position of a quad corner's vertex; a missing vertex (an index not
// below the vertex count) reads the zero vector, as in the patch controls.
class CornerPositions {
public:
    explicit CornerPositions(const SdsBezierMesh& mesh)
        : m_positions(mesh.get_quad_vertices()), m_quad(mesh.get_vertex_indices())
    {
    }
    Vec3 operator()(const unsigned int& c) const
    {
        const unsigned int v = m_quad[c];
        return v < m_positions.get_count() ? m_positions[v] : Vec3(0.0f, 0.0f, 0.0f);
    }

private:
    GeometryPositionArray m_positions;
    const unsigned int* m_quad;
};

// Weights of a ring, on the stack for the usual valences.
class Weights {
public:
    // One block holds both weight arrays: a() starts at its front and b() starts n floats later.
    // Up to 32 faces it is m_local, and above that m_heap. The values start out unset, so the
    // caller fills both arrays before reading them. m_data may point into the object itself, so an
    // instance has to stay where it was built.
    explicit Weights(const unsigned int& n)
    {
        if (n > s_local) {
            m_heap.resize(2 * static_cast<size_t>(n));
            m_data = m_heap.data();
        }
        m_b = m_data + n;
    }
    float* a() { return m_data; }
    float* b() { return m_b; }

private:
    static constexpr unsigned int s_local = 32;
    float m_local[2 * s_local];
    std::vector<float> m_heap;
    float* m_data = m_local;
    float* m_b = nullptr;
};

}  // namespace

// Linear lookup in a half-period table whose entries 0 to 512 span the angles 0 to pi. The angle
// is first wrapped into one turn, then folded at pi because cosine is symmetric there. For -pi/2
// the wrap gives 3pi/2, the fold gives pi/2, and the scale 512/pi gives index 256.
float sds_table_cos(const float& angle)
{
    const float* table = SdsMeshBase::get_cosine_table();
    float r = std::fmod(angle, s_two_pi);
    if (r < 0.0f) r += s_two_pi;
    if (!(s_pi > r)) r = s_two_pi - r;
    float s = r * 162.97466f;
    // Rounding may not carry an index past the table's last entry.
    if (!(s > 0.0f)) s = 0.0f;
    if (s > 512.0f) s = 512.0f;
    const unsigned int i0 = static_cast<unsigned int>(s);
    const unsigned int i1 = static_cast<unsigned int>(std::ceil(s));
    const float f = s - static_cast<float>(i0);
    // On a whole index i0 equals i1 and f is 0, so the entry is returned as stored. This also
    // keeps s = 512 from reading entry 513.
    return (1.0f - f) * table[i0] + f * table[i1];
}

// Weighted sum over the closed ring of n faces. The weights are cosines spread over a full turn,
// so for n of 2 or more they cancel out and the vertex's own position is not needed. The first
// tangent points along the edge to next_corner, the second along the edge to prev_corner. The
// result is unnormalised, and the patch code relies on its length.
void SdsMeshBase::compute_vertex_tangents(const SdsBezierMesh& mesh, const EdgesTopology& edges,
                                          const unsigned int& corner, const VertexLocalTopology& topology,
                                          RUzuzVec3<float>& first, RUzuzVec3<float>& second)
{
    const CornerPositions pos(mesh);
    const unsigned int n = topology.m_face_count;
    const float fn = static_cast<float>(n);
    const float phi = (1.0f / fn) * s_pi;
    const float c = sds_table_cos(phi);
    const float s = std::sqrt(c * c + 4.0f);
    const float beta = 1.0f / (s * fn);
    // For n = 4, c = 0.7071 and s = 2.1213, so beta = 0.1179 and alpha = 0.3333. A becomes 1/3, 0,
    // -1/3, 0 and B becomes 1/12, -1/12, -1/12, 1/12: the derivative weights of a uniform bicubic
    // B-spline, so regular and irregular corners agree in scale.
    const float alpha = beta * c + 1.0f / fn;
    Weights weights(n);
    float* A = weights.a();
    float* B = weights.b();
    float x = 0.0f;
    for (unsigned int i = 0; i < n; ++i) {
        A[i] = alpha * sds_table_cos(x);
        // The diagonal point of a face lies between its two edges, hence the half step phi on top
        // of the edge angle x.
        B[i] = beta * sds_table_cos(x + phi);
        x += phi + phi;
    }
    first = Vec3(0.0f, 0.0f, 0.0f);
    second = Vec3(0.0f, 0.0f, 0.0f);
    unsigned int h = corner;
    for (unsigned int i = 0; i < n; ++i) {
        // The second tangent is the first one turned by one edge. Face i supplies edge i + 1
        // through prev_corner, so the weights run backwards: 0, n - 1, n - 2 and so on.
        const unsigned int j = (n - i) % n;
        const Vec3 d = pos(diag_corner(h));
        first = first + pos(next_corner(h)) * A[i];
        first = first + d * B[i];
        second = second + pos(prev_corner(h)) * A[j];
        second = second + d * B[j];
        const unsigned int o = edges.m_opposite_edges[prev_corner(h)];
        if (o == s_invalid_index) break;
        h = o;
        if (h == corner) break;
    }
}

// Builds two directions for an open fan, one along the border and one across it, then turns them
// to the two edges of the requested corner. Angles are spread evenly over a half turn in steps of
// theta: the border edge at last_edge sits at 0 and the one at first_edge at m * theta = pi. As in
// the closed case, the first result belongs to the next_corner edge and the second to the
// prev_corner edge.
void SdsMeshBase::compute_corner_tangents(const SdsBezierMesh& mesh, const EdgesTopology& edges,
                                          const unsigned int& corner, const VertexLocalTopology& topology,
                                          RUzuzVec3<float>& first, RUzuzVec3<float>& second)
{
    const CornerPositions pos(mesh);
    const Vec3 V = pos(corner);
    const unsigned int m = topology.m_face_count;
    // A single face needs its own rule: theta would be pi, all weights of the across direction
    // would come out as zero, and the two tangents would be parallel.
    if (m == 1) {
        const Vec3 E = pos(next_corner(corner)), F = pos(diag_corner(corner)), G = pos(prev_corner(corner));
        first = (E + F) * 0.5f - V;
        second = (G + F) * 0.5f - V;
        return;
    }
    const float fm = static_cast<float>(m);
    const float theta = (1.0f / fm) * s_pi;
    const float c = sds_table_cos(theta);
    const float s = table_sin(theta);
    const float d = fm * 3.0f + c;
    const float R = 1.0f / d;
    const float wV = s * -4.0f * R;
    // For m = 2, c = 0 and d = 6, so wV = -2/3 and wB = -1/6. The inner edge then gets 4/6 and
    // each diagonal 1/6, and the weights add up to zero, as a tangent needs.
    const float wB = -((c + c + 1.0f) * std::sqrt(c + 1.0f)) / (std::sqrt(1.0f - c) * d);
    const unsigned int first_edge = topology.m_first_edge, last_edge = topology.m_last_edge;
    Vec3 A = pos(next_corner(last_edge));
    Vec3 B = pos(prev_corner(first_edge));
    // Two boundary edges folded onto one direction: lean each towards its
    // face so that the tangent does not vanish.
    const Vec3 d1 = A - V, d2 = B - V;
    const Vec3 cross(d1.y * d2.z - d1.z * d2.y, d1.z * d2.x - d1.x * d2.z, d1.x * d2.y - d1.y * d2.x);
    const float cross2 = cross.x * cross.x + cross.y * cross.y + cross.z * cross.z;
    const float dot = d1.x * d2.x + d1.y * d2.y + d1.z * d2.z;
    if (cross2 < 0.0001f && dot >= 0.0f) {
        // The factors 0.9 and 0.1 add up to one, so the moved points keep the weights of the
        // across direction balanced.
        A = A * 0.9f + pos(diag_corner(last_edge)) * 0.1f;
        B = B * 0.9f + pos(diag_corner(first_edge)) * 0.1f;
    }
    const Vec3 along = (A - B) * 0.5f;
    Vec3 across = (A + B) * wB + V * wV;
    float i = fm;
    float s_prev = table_sin(fm * theta);
    // The loop stops before last_edge. If the requested corner is that one, j stays 0, which is
    // the right angle index for its next_corner edge.
    float j = 0.0f;
    unsigned int h = first_edge;
    // The fan has m faces; the bound guards against opposites that do not
    // pair up.
    for (unsigned int step = 1; h != last_edge && step < m; ++step) {
        i -= 1.0f;
        const float s_i = table_sin(i * theta);
        across = across + pos(next_corner(h)) * (4.0f * s_i * R);
        across = across + pos(diag_corner(h)) * ((s_i + s_prev) * R);
        s_prev = s_i;
        if (h == corner) j = i;
        const unsigned int o = edges.m_opposite_edges[h];
        if (o == s_invalid_index) break;
        h = next_corner(o);
    }
    // The last face has no further inner edge, so only its diagonal is left to add. After a full
    // walk i is 1, and the weight is (sin(0) + sin(theta)) * R.
    across = across + pos(diag_corner(last_edge)) * ((table_sin((i - 1.0f) * theta) + s_prev) * R);
    first = across * table_sin(j * theta) + along * sds_table_cos(j * theta);
    const float k = j + 1.0f;
    second = across * table_sin(k * theta) + along * sds_table_cos(k * theta);
}

// Writes two vectors per irregular corner, then two per irregular edge, both in ascending order,
// which is the layout compute_tangent_infos reserves. The controls come in fours per corner: P[4k]
// is the corner, P[4k + 1] lies towards the next corner, P[4k + 2] is the inner point and P[4k +
// 3] lies towards the previous corner. Corners go first because the edge formulas read the
// differences m0 to m11 after the limit tangents have replaced them.
void SdsMeshBase::compute_bezier_tangents(const SdsBezierMesh& mesh, const EdgesTopology& edges,
                                          const unsigned int& patch, const PatchTangentInfo& info,
                                          const VertexLocalTopology* topologies, RUzuzVec3<float>* tangents)
{
    Vec3 P[16];
    mesh.get_patch_controls(patch, P);
    const Vec3 m1 = P[7] - P[1], m4 = P[11] - P[5], m7 = P[9] - P[15], m10 = P[13] - P[3];
    Vec3 m0 = P[1] - P[0], m9 = P[3] - P[0];
    Vec3 m2 = P[4] - P[7], m3 = P[5] - P[4];
    Vec3 m8 = P[8] - P[9], m5 = P[8] - P[11];
    Vec3 m6 = P[15] - P[12], m11 = P[12] - P[13];
    float n[4];
    for (unsigned int k = 0; k < 4; ++k) n[k] = static_cast<float>(topologies[k].m_face_count);
    Vec3* S = tangents;
    for (unsigned int k = 0; k < 4; ++k) {
        if (!((info.m_irregular_corners >> k) & 1u)) continue;
        const VertexLocalTopology& topology = topologies[k];
        Vec3 a, b;
        if (topology.m_is_closed) {
            compute_vertex_tangents(mesh, edges, 4 * patch + k, topology, a, b);
        } else {
            compute_corner_tangents(mesh, edges, 4 * patch + k, topology, a, b);
            // An open fan covers only half a turn, so its faces count twice. A border corner with
            // 2 faces then acts like valence 4, and its cosine below is 0.
            n[k] = n[k] + n[k];
        }
        // The differences run from corner 0 towards corner 1 or from corner 0 towards corner 3,
        // while a and b point away from their own corner. Those that point against these
        // directions are negated. The third turns a derivative into a Bezier control difference.
        switch (k) {
        case 0: m0 = S[0] = a * s_third; m9 = S[1] = b * s_third; break;
        case 1: m2 = S[0] = b * -s_third; m3 = S[1] = a * s_third; break;
        case 2: m8 = S[0] = a * -s_third; m5 = S[1] = b * -s_third; break;
        default: m6 = S[0] = b * s_third; m11 = S[1] = a * -s_third; break;
        }
        S += 2;
    }
    float c[4];
    for (unsigned int k = 0; k < 4; ++k) c[k] = sds_table_cos(s_two_pi / n[k]);
    for (unsigned int k = 0; k < 4; ++k) {
        if (!((info.m_irregular_edges >> k) & 1u)) continue;
        switch (k) {
        case 0:
            // The cosines of both end corners blend the differences along the edge into the one
            // across it. With valence 4 at both ends they are 0 and the plain difference P[2] -
            // P[1] remains.
            S[0] = (P[2] - P[1]) + (m1 * (c[0] + c[0]) - m0 * c[1]) * s_third;
            S[1] = (P[6] - P[7]) + (m2 * c[0] - m1 * (c[1] + c[1])) * s_third;
            break;
        case 1:
            S[0] = (P[5] - P[6]) - (m4 * (c[1] + c[1]) - m3 * c[2]) * s_third;
            S[1] = (P[11] - P[10]) - (m5 * c[1] - m4 * (c[2] + c[2])) * s_third;
            break;
        case 2:
            S[0] = (P[15] - P[14]) - (m7 * (c[3] + c[3]) - m6 * c[2]) * s_third;
            S[1] = (P[9] - P[10]) - (m8 * c[3] - m7 * (c[2] + c[2])) * s_third;
            break;
        default:
            S[0] = (P[2] - P[3]) + (m10 * (c[0] + c[0]) - m9 * c[3]) * s_third;
            S[1] = (P[14] - P[13]) + (m11 * c[0] - m10 * (c[3] + c[3])) * s_third;
            break;
        }
        S += 2;
    }
}

// The topologies hold four records per patch in corner order, and the tangent array needs at least
// the total returned by compute_tangent_infos.
void SdsMeshBase::compute_bezier_tangents(const SdsBezierMesh& mesh, const EdgesTopology& edges,
                                          const CoreBasicArray<PatchTangentInfo>& infos,
                                          const CoreBasicArray<VertexLocalTopology>& topologies,
                                          RUzuzVec3<float>* tangents, AppProgressBar* progress)
{
    const unsigned int count = mesh.get_patch_count();
    if (progress) progress->set_step_count(count);
    for (unsigned int p = 0; p < count; ++p) {
        const PatchTangentInfo& info = infos[p];
        compute_bezier_tangents(mesh, edges, p, info, topologies.get_data() + 4 * p, tangents + info.m_tangent_offset);
        if (progress) progress->step(p + 1);
    }
}

void SdsMeshBase::compute_bezier_tangents(const SdsBezierMesh& mesh, const EdgesTopology& edges,
                                          const CoreBasicArray<PatchTangentInfo>& infos,
                                          const CoreBasicArray<VertexLocalTopology>& topologies,
                                          RUzuzVec3<float>* tangents, SysThreadTaskManager& tasks,
                                          AppProgressBar* progress)
{
    const unsigned int count = mesh.get_patch_count();
    unsigned int chunk = 0, task_count = 0;
    split_tasks(count, 8, tasks.get_thread_count(), chunk, task_count);
    // An empty mesh yields no tasks, so returning here also keeps the share below from dividing by
    // zero.
    if (task_count == 0) return;
    const float share = 1.0f / static_cast<float>(count);
    auto list = std::make_unique<ComputeBezierTangentsTask[]>(task_count);
    for (unsigned int i = 0; i < task_count; ++i) {
        ComputeBezierTangentsTask& task = list[i];
        task.m_bezier_mesh = &mesh;
        task.m_edges_topology = &edges;
        task.m_patch_tangent_infos = infos.get_data();
        task.m_vertex_local_topologies = topologies.get_data();
        task.m_tangents = tangents;
        task.m_begin = i * chunk;
        task.m_end = task.m_begin + chunk < count ? task.m_begin + chunk : count;
        task.m_progress_bar = progress;
        task.m_progress_step = share;
        tasks.add_task(task, false, true);
    }
    // The tasks hold raw pointers to the caller's mesh and arrays, so the call may not return
    // before they have finished.
    tasks.wait_until_completed();
}

// Patches write to their own offsets, so tasks with separate patch ranges need no lock on the
// shared tangent array. The increments of all tasks add up to 1.
void ComputeBezierTangentsTask::run(const unsigned int&)
{
    for (unsigned int p = m_begin; p < m_end; ++p) {
        const SdsMeshBase::PatchTangentInfo& info = m_patch_tangent_infos[p];
        SdsMeshBase::compute_bezier_tangents(*m_bezier_mesh, *m_edges_topology, p, info,
                                             m_vertex_local_topologies + 4 * p, m_tangents + info.m_tangent_offset);
    }
    if (m_progress_bar) m_progress_bar->increment(static_cast<float>(m_end - m_begin) * m_progress_step);
}
