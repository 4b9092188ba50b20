// The build of a tessellation's geometry: positions and motion vectors at
// every numbered vertex, time samples on demand, normals per patch grid
// point, boxes and area records, in tasks from 128 patches on.
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_math/ruzuz_math.h"
#include "qd_subdiv/sds_bezier_mesh.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_system/sys_thread_task.h"
#include "qd_tessellate/tess_mesh_geometry.h"

// Fills a TessellationMeshGeometry from a numbered tessellation and the subdivision surface behind
// it. Control runs from set into build, which evaluates the Bezier mesh into the point cloud, then
// computes normals, then boxes and areas; the last step reads the positions written by the first,
// so that order is fixed. Patches stay independent of one another until finish_bbox_and_area folds
// their results, which lets the serial and threaded overloads share the same per-patch functions.
// The base and the source geometry are held by address, also by the loader of time samples, so
// both have to outlive the record.
CORE_IMPLEMENT_CLASS(TessellationMeshGeometry, ResourceData)

const CoreString TessellationMeshGeometry::s_normal_map_name("tessellation");

namespace {

typedef RUzuzVec3<float> F3;
// Marks a patch without an inner index: it owns no block of normals and takes no part in boxes or
// areas.
constexpr unsigned int NONE = TessellationMeshBase::s_invalid_index;
// Below this count build stays on the calling thread and creates no task manager.
constexpr unsigned int PARALLEL_PATCHES = 128;

// Box shrunk to the origin, used until extremes are known and for a cloud without points.
RUzuzBbox3<float> zero_box() { return RUzuzBbox3<float>(F3(0.0f), F3(0.0f)); }

// False for the NaN that marks a vertex no patch wrote, so such a vertex cannot enter a box.
bool finite(const F3& p) { return ruzuz_isfinitef(p.x) && ruzuz_isfinitef(p.y) && ruzuz_isfinitef(p.z); }

// w of (x, y, z, A): where A lies between the length L of (x, y, z) and
// their sum; 0 when the two bounds meet.
void set_area_factor(RUzuzVec4<float>& record)
{
    // The length is the lower bound of A and the plain sum the upper one. For (3, 4, 0, 6) the
    // length is 5 and the spread 7 - 5 = 2, so w becomes (6 - 5) / 2 = 0.5.
    const float l = std::sqrt(record.x * record.x + record.y * record.y + record.z * record.z);
    const float spread = record.x + record.y + record.z - l;
    // With a single non-zero component, as in (0, 0, 7, 7), the spread is 0 and the division has
    // to be avoided; w = 0 then makes the estimate fall back to the length alone. The call
    // overwrites A, so a record may pass through here only once.
    record.w = spread > RUzuz<float>::s_epsilon ? (record.w - l) / spread : 0.0f;
}

// Quadratic and cubic Bernstein rows at t advanced by 1 / (S - 1) a row.
struct BernsteinTables {
    // Both arrays are indexed by grid row or column alike, since the grid has S points in either
    // direction. For S = 3 the middle row, t = 0.5, holds (0.25, 0.5, 0.25) and (0.125, 0.375,
    // 0.375, 0.125).
    CoreArray<F3> quadratic;
    CoreArray<RUzuzVec4<float>> cubic;

    explicit BernsteinTables(const unsigned int& s) : quadratic(s), cubic(s)
    {
        float t = 0.0f;
        // A single sample has no interval to divide, so the step is 0 and the only row is the one
        // at t = 0.
        const float d = s > 1 ? 1.0f / static_cast<float>(s - 1) : 0.0f;
        for (unsigned int k = 0; k < s; ++k) {
            const float a = 1.0f - t;
            quadratic[k] = F3(a * a, 2.0f * t * a, t * t);
            cubic[k] = RUzuzVec4<float>(a * a * a, 3.0f * t * a * a, 3.0f * t * t * a, t * t * t);
            // The parameter is accumulated rather than computed as k * d, so the last row can miss
            // t = 1 by rounding.
            t = t + d;
        }
    }
};

// The unit normals of a patch at every grid point, from the nets of its
// two derivatives.
void compute_patch_normals(const SdsMeshGeometry& geometry, const unsigned int& patch, const unsigned int& inner,
                           const unsigned int& s, const F3* q, const RUzuzVec4<float>* c, F3* normals)
{
    // Blocks of S * S normals follow one another by inner index, not by patch number. The product
    // is formed in size_t because it can pass 32 bits at high sample counts.
    F3* out = normals + static_cast<size_t>(inner) * s * s;
    // A source without this patch (built from another mesh) has no
    // tangents for it: its normals stay zero.
    if (patch >= geometry.get_patch_count()) return;
    // Two nets of 12 vectors: entries 0 to 11 are four rows of three for the derivative along the
    // columns, entries 12 to 23 three rows of four for the derivative along the rows. A derivative
    // is one degree lower in its own direction, hence the mix of quadratic and cubic weights.
    F3 d[24];
    geometry.get_bezier_tangents(patch, d);
    // The inner sums over the column parameter do not depend on the row:
    // once per column (on the stack up to S = 33).
    constexpr unsigned int STACK = 33;
    F3 stack_u[4 * STACK], stack_v[3 * STACK];
    std::vector<F3> heap;
    F3* along_u = stack_u;  // per column c, k: sum over m of Q(c)[m] D[3k + m]
    F3* along_v = stack_v;  // per column c, m: sum over k of C(c)[k] D[12 + 4m + k]
    if (s > STACK) {
        // One allocation serves both tables: the first 4 * S entries for along_u, the remaining 3
        // * S for along_v.
        heap.resize(7 * static_cast<size_t>(s));
        along_u = heap.data();
        along_v = heap.data() + 4 * static_cast<size_t>(s);
    }
    // First half of the tensor product: each net is collapsed over the column parameter, leaving
    // four vectors per column for one derivative and three for the other. The row loop below then
    // needs only seven weighted terms per grid point instead of 24.
    for (unsigned int col = 0; col < s; ++col) {
        const float qc[3] = {q[col].x, q[col].y, q[col].z};
        const float cc[4] = {c[col].x, c[col].y, c[col].z, c[col].w};
        for (unsigned int k = 0; k < 4; ++k)
            along_u[4 * col + k] = (d[3 * k] * qc[0] + d[3 * k + 1] * qc[1]) + d[3 * k + 2] * qc[2];
        for (unsigned int m = 0; m < 3; ++m)
            along_v[3 * col + m] = ((d[12 + 4 * m] * cc[0] + d[12 + 4 * m + 1] * cc[1]) + d[12 + 4 * m + 2] * cc[2]) +
                                   d[12 + 4 * m + 3] * cc[3];
    }
    for (unsigned int r = 0; r < s; ++r) {
        const float cr[4] = {c[r].x, c[r].y, c[r].z, c[r].w};
        const float qr[3] = {q[r].x, q[r].y, q[r].z};
        for (unsigned int col = 0; col < s; ++col) {
            const F3* u = along_u + 4 * col;
            const F3* v = along_v + 3 * col;
            const F3 tc = ((u[0] * cr[0] + u[1] * cr[1]) + u[2] * cr[2]) + u[3] * cr[3];
            const F3 tr = (v[0] * qr[0] + v[1] * qr[1]) + v[2] * qr[2];
            // Column tangent times row tangent; swapping the operands would flip every normal of
            // the tessellation.
            const F3 n = tc.cross(tr);
            const float length = n.length();
            // Where the tangents vanish or are parallel the cross product has no length, and a
            // zero normal is stored instead of dividing by 0. A NaN length fails the comparison
            // too and ends as zero. Readers therefore have to expect zero normals among the unit
            // ones.
            out[r * s + col] = length > 0.0f ? F3(n.x / length, n.y / length, n.z / length) : F3(0.0f);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- tasks

class ComputeTessNormalsTask : public SysThreadTask {
public:
    // Handles the patches from m_first up to but not including m_end. Each patch writes only the
    // block of its own inner index, so tasks need no lock on the shared normals array.
    void run(const unsigned int&) override
    {
        for (unsigned int p = m_first; p < m_end; ++p)
            if (m_inner_indices[p] != NONE)
                compute_patch_normals(*m_geometry, p, m_inner_indices[p], m_sample_count, m_quadratic, m_cubic,
                                      m_normals);
        // Progress is reported once per task, by its number of patches times 1 / patch count, so
        // the increments of all tasks add up to 1.
        if (m_progress) m_progress->increment(static_cast<float>(m_end - m_first) * m_share);
    }

    // The pointers are borrowed from compute_normals, which keeps the tables and arrays alive
    // until it has waited for the tasks.
    const SdsMeshGeometry* m_geometry = nullptr;
    const unsigned int* m_inner_indices = nullptr;
    F3* m_normals = nullptr;
    const F3* m_quadratic = nullptr;
    const RUzuzVec4<float>* m_cubic = nullptr;
    unsigned int m_sample_count = 0;
    unsigned int m_first = 0, m_end = 0;
    AppProgressBar* m_progress = nullptr;
    float m_share = 0.0f;
};

// A range of patches: boxes into the task's own per-group extremes, quad
// sums into each patch's own entry (folded later in patch order, so the
// records do not depend on how the patches were split).
class TessellationMeshGeometry::ComputeTessBboxesTask : public SysThreadTask {
public:
    // The index grid is scratch memory allocated per run and reused for each patch of the range,
    // so no two tasks share it.
    void run(const unsigned int&) override
    {
        const unsigned int s = m_geometry->m_base->get_sample_count();
        std::vector<unsigned int> grid(static_cast<size_t>(s) * s);
        for (unsigned int p = m_first; p < m_end; ++p)
            m_geometry->patch_bbox_and_area(p, m_minimums, m_maximums, m_group_count, m_sums[p], grid.data());
        if (m_progress) m_progress->increment(static_cast<float>(m_end - m_first) * m_share);
    }

    const TessellationMeshGeometry* m_geometry = nullptr;
    // Start of this task's own slice of m_group_count entries, already filled with FLT_MAX;
    // m_maximums likewise with -FLT_MAX.
    F3* m_minimums = nullptr;
    F3* m_maximums = nullptr;
    // Shared by the tasks and indexed by patch number; the ranges do not overlap, so each entry
    // has one writer.
    PatchSums* m_sums = nullptr;
    unsigned int m_group_count = 0;
    unsigned int m_first = 0, m_end = 0;
    AppProgressBar* m_progress = nullptr;
    float m_share = 0.0f;
};

// ---------------------------------------------------------------- the record

TessellationMeshGeometry::TessellationMeshGeometry()
    : m_base(nullptr), m_sds_geometry(nullptr), m_point_cloud(0), m_bbox(zero_box()), m_area(0.0f, 0.0f, 0.0f, 0.0f)
{}

// The base and the source geometry are copied as addresses, so a copy refers to the same two
// objects and depends on their lifetime just as the first record does.
TessellationMeshGeometry::TessellationMeshGeometry(const TessellationMeshGeometry& other)
    : ResourceData(other),
      m_base(other.m_base),
      m_sds_geometry(other.m_sds_geometry),
      m_point_cloud(other.m_point_cloud, false),
      m_normals(other.m_normals),
      m_shading_group_bboxes(other.m_shading_group_bboxes),
      m_shading_group_areas(other.m_shading_group_areas),
      m_bbox(other.m_bbox),
      m_area(other.m_area)
{}

TessellationMeshGeometry& TessellationMeshGeometry::operator=(const TessellationMeshGeometry& other)
{
    // Self-assignment returns before any member is touched.
    if (this == &other) return *this;
    ResourceData::operator=(other);
    m_base = other.m_base;
    m_sds_geometry = other.m_sds_geometry;
    m_point_cloud = other.m_point_cloud;
    m_normals = other.m_normals;
    m_shading_group_bboxes = other.m_shading_group_bboxes;
    m_shading_group_areas = other.m_shading_group_areas;
    m_bbox = other.m_bbox;
    m_area = other.m_area;
    return *this;
}

TessellationMeshGeometry::~TessellationMeshGeometry() = default;

// The base and the source geometry are only referenced here and are not counted.
unsigned long long TessellationMeshGeometry::get_memory_size() const
{
    // In 64 bits: the normals alone pass 4 GB at high levels.
    return sizeof(TessellationMeshGeometry) + m_point_cloud.get_memory_size() + m_normals.get_memory_size() +
           m_shading_group_bboxes.get_memory_size() + m_shading_group_areas.get_memory_size();
}

// Evaluates the surface of one stored time sample when the cloud asks for it. The sampling
// argument is not needed because the sample index alone selects the Bezier mesh; positions must
// have room for all vertices of the base.
void TessellationMeshGeometry::SampleLoader::get_positions(const RUzuzTimeSampling&, const unsigned& sample,
                                                           F3* positions)
{
    const SdsBezierMesh mesh = m_source->get_bezier_mesh_sample(sample);
    tessellate(*m_base, mesh, positions);
}

void TessellationMeshGeometry::tessellate(const TessellationMeshBase& base, const SdsBezierMesh& mesh, F3* values)
{
    // Edge vertices that no tessellated patch writes stay NaN.
    const unsigned int count = base.get_vertex_count();
    // The fill has to come before the evaluation, which overwrites the vertices it reaches. What
    // is left as NaN is recognised later by the finite test and by the non-finite quad areas.
    for (unsigned int i = 0; i < count; ++i) values[i] = F3(std::numeric_limits<float>::quiet_NaN());
    TessellationMeshBase::compute_positions(base.m_topology, mesh, base.get_sample_count(), values, nullptr);
}

void TessellationMeshGeometry::set(const TessellationMeshBase& base, const SdsMeshGeometry& geometry,
                                   AppProgressBar* progress)
{
    build(base, geometry, progress, nullptr);
}

// Rebuilds the whole record, replacing whatever an earlier build left. The progress shares add up
// to 1: 0.4 for positions, or 0.2 + 0.2 with motion vectors, then 0.4 for normals and 0.2 for
// boxes and areas. The manager is used only on the threaded path.
void TessellationMeshGeometry::build(const TessellationMeshBase& base, const SdsMeshGeometry& geometry,
                                     AppProgressBar* progress, SysThreadManager* manager)
{
    m_base = &base;
    m_sds_geometry = &geometry;
    if (progress) progress->set_value(0.0f);
    const unsigned int count = base.get_vertex_count();
    const GeometryPointCloud& source = *geometry.get_point_cloud();
    const bool velocities = source.has_velocities();
    // Starts from an empty cloud so that nothing from a previous build, such as samples or
    // velocities, carries over.
    m_point_cloud = GeometryPointCloud(0);
    m_point_cloud.init(count, static_cast<const F3*>(nullptr), nullptr, nullptr);
    m_point_cloud.init_geometry(true, false, velocities);
    F3* positions = m_point_cloud.get_geometry().m_positions.get();
    const unsigned int s = base.get_sample_count();

    if (progress) progress->begin_task(CoreString("compute positions"), velocities ? 0.2f : 0.4f, false);
    if (positions) {
        for (unsigned int i = 0; i < count; ++i) positions[i] = F3(std::numeric_limits<float>::quiet_NaN());
        TessellationMeshBase::compute_positions(base.m_topology, geometry.get_bezier_mesh(), s, positions, progress);
    }
    if (progress) progress->end_task();
    if (velocities) {
        if (progress) progress->begin_task(CoreString("compute motion vectors"), 0.2f, false);
        // A Bezier surface is linear in its control points, so putting motion vectors in place of
        // the control points and evaluating the same mesh yields the motion vector at each
        // tessellated vertex.
        SdsBezierMesh motion(geometry.get_bezier_mesh());
        const CoreBasicArray<F3> vectors = geometry.get_motion_vectors();
        const CoreBasicArray<F3> corners = geometry.get_bezier_corners_motion_vectors();
        // Without separate corner vectors the vertex vectors serve for both arguments.
        motion.set_vertices(vectors, corners.is_empty() ? vectors : corners);
        F3* out = m_point_cloud.get_geometry().m_velocities.get();
        if (out) {
            // Unlike positions, unwritten velocities become 0 and not NaN: a vertex that no patch
            // reaches simply has no motion.
            for (unsigned int i = 0; i < count; ++i) out[i] = F3(0.0f);
            TessellationMeshBase::compute_positions(base.m_topology, motion, s, out, progress);
        }
        if (progress) progress->end_task();
    }
    if (source.has_sampling()) {
        // The loader keeps the addresses of base and geometry for later calls, so both must still
        // exist when a time sample is first requested. Ownership leaves the unique_ptr through
        // release.
        GeometryPointCloud::LoaderPointer loader(std::make_unique<SampleLoader>(&base, &geometry).release());
        m_point_cloud.init_sampling(source.get_sampling(), loader);
    }

    const unsigned int patches = base.get_patch_count();
    const unsigned int valid = base.m_topology.valid_patch_count;
    m_normals.clear();
    // Room for valid patches only, S * S normals each, which is why patches are addressed by inner
    // index here.
    m_normals.set_count(valid * s * s);
    const unsigned int groups = base.get_shading_group_names().get_count();
    m_shading_group_bboxes.clear();
    m_shading_group_bboxes.set_count(groups);
    // The groups need defined boxes before the update, which reads only their number from this
    // array.
    for (RUzuzBbox3<float>& box : m_shading_group_bboxes) box = zero_box();
    m_shading_group_areas.clear();
    m_shading_group_areas.set_count(groups);

    if (patches < PARALLEL_PATCHES) {
        if (progress) progress->begin_task(CoreString("compute normals"), 0.4f, false);
        compute_normals(geometry, progress);
        if (progress) progress->end_task();
        if (progress) progress->begin_task(CoreString("update bbox and area"), 0.2f, false);
        update_bbox_and_area(progress);
        if (progress) progress->end_task();
    } else {
        // From here on worker threads report progress, so the bar is detached before the first
        // task is queued.
        if (progress) progress->detach_from_main_thread();
        SysThreadTaskManager tasks(manager);
        if (progress) progress->begin_task(CoreString("compute normals"), 0.4f, false);
        // The threaded overload returns only after its tasks are done, so the two stages do not
        // overlap and may share one task manager.
        compute_normals(geometry, tasks, progress);
        if (progress) progress->end_task();
        if (progress) progress->begin_task(CoreString("update bbox and area"), 0.2f, false);
        update_bbox_and_area(tasks, progress);
        if (progress) progress->end_task();
    }
    if (progress) progress->set_value(1.0f);
}

// Aims at four chunks per thread so that uneven chunks even out, with at least 16 patches in each.
// For 1000 patches and 8 threads, per is 32, chunk is 1031 / 32 = 32 and 32 tasks result; for 128
// patches the chunk of 4 is raised to 16, giving 8 tasks.
void TessellationMeshGeometry::split_tasks(const unsigned int& patch_count, const unsigned int& thread_count,
                                           unsigned int& chunk, unsigned int& task_count)
{
    // A thread count of 0 is treated as 1, which keeps the division below valid. The 64-bit factor
    // also keeps the rounding sums from wrapping.
    const unsigned long long per = 4ull * (thread_count ? thread_count : 1u);
    chunk = static_cast<unsigned int>((patch_count + per - 1) / per);
    if (chunk < 16) chunk = 16;
    task_count = static_cast<unsigned int>((patch_count + 0ull + chunk - 1) / chunk);
}

// Serial version; it needs m_base set and m_normals already sized by build.
void TessellationMeshGeometry::compute_normals(const SdsMeshGeometry& geometry, AppProgressBar* progress)
{
    const unsigned int s = m_base->get_sample_count();
    const BernsteinTables tables(s);
    const unsigned int patches = m_base->get_patch_count();
    const CoreArray<unsigned int>& inner = m_base->get_patch_inner_indices();
    if (progress) progress->set_step_count(patches);
    for (unsigned int p = 0; p < patches; ++p) {
        if (inner[p] != NONE)
            compute_patch_normals(geometry, p, inner[p], s, tables.quadratic.get_data(), tables.cubic.get_data(),
                                  m_normals.get_data());
        // Skipped patches count as steps too, otherwise the bar would stop short of its end.
        if (progress) progress->step(p + 1);
    }
}

// Threaded version with the same per-patch function and the same tables as the serial one, so the
// normals do not depend on the split.
void TessellationMeshGeometry::compute_normals(const SdsMeshGeometry& geometry, SysThreadTaskManager& manager,
                                               AppProgressBar* progress)
{
    const unsigned int s = m_base->get_sample_count();
    const BernsteinTables tables(s);
    const unsigned int patches = m_base->get_patch_count();
    unsigned int chunk = 0, task_count = 0;
    split_tasks(patches, manager.get_thread_count(), chunk, task_count);
    auto list = std::make_unique<ComputeTessNormalsTask[]>(task_count);
    for (unsigned int j = 0; j < task_count; ++j) {
        ComputeTessNormalsTask& task = list[j];
        task.m_geometry = &geometry;
        task.m_inner_indices = m_base->get_patch_inner_indices().get_data();
        task.m_normals = m_normals.get_data();
        task.m_quadratic = tables.quadratic.get_data();
        task.m_cubic = tables.cubic.get_data();
        task.m_sample_count = s;
        task.m_first = j * chunk;
        // The last chunk is cut at the patch count. With 130 patches in chunks of 16, task 8
        // covers patches 128 and 129.
        task.m_end = task.m_first + chunk < patches ? task.m_first + chunk : patches;
        task.m_progress = progress;
        task.m_share = 1.0f / static_cast<float>(patches);
        manager.add_task(task, false, true);
    }
    // The tasks point into tables and list, both local, so the function must not return before
    // they have finished.
    manager.wait_until_completed();
}

// Widens the box of the patch's group and stores the patch's area sums. The caller provides grid
// with S * S entries, and minimums and maximums with group_count entries each that already hold
// extremes to widen.
void TessellationMeshGeometry::patch_bbox_and_area(const unsigned int& patch, F3* minimums, F3* maximums,
                                                   const unsigned int& group_count, PatchSums& sums,
                                                   unsigned int* grid) const
{
    const TessellationMeshBase& base = *m_base;
    const TessellationMeshBase::PatchesTopology& t = base.m_topology;
    // Returns with sums untouched; finish_bbox_and_area skips the same patches.
    if (t.patch_inner_indices[patch] == NONE) return;
    const F3* positions = m_point_cloud.get_geometry().m_positions.get();
    const unsigned int s = base.get_sample_count();
    base.get_patch_grid_vertex_indices(t, patch, grid);
    // Every vertex of the patch once: the grid holds its corners, edges and
    // interior (the extremes do not depend on the order).
    const unsigned int g = base.get_patch_shading_group_index(patch);
    if (g < group_count) {
        F3& lo = minimums[g];
        F3& hi = maximums[g];
        for (unsigned int i = 0; i < s * s; ++i) {
            const F3& p = positions[grid[i]];
            // A NaN would fail both comparisons below anyway, but an infinite coordinate would win
            // one of them.
            if (!finite(p)) continue;
            for (unsigned int a = 0; a < 3; ++a) {
                if (p[a] < lo[a]) lo[a] = p[a];
                if (p[a] > hi[a]) hi[a] = p[a];
            }
        }
    }
    PatchSums sum;
    // S points make S - 1 cells per direction. For S = 3 the last cell starts at index 4 and uses
    // 5 as its column neighbour and 7 as its row neighbour.
    for (unsigned int row = 0; row + 1 < s; ++row)
        for (unsigned int col = 0; col + 1 < s; ++col) {
            const unsigned int at = row * s + col;
            const F3 &p0 = positions[grid[at]], &p1 = positions[grid[at + 1]], &p3 = positions[grid[at + s]];
            const RUzuzVec3<double> e1(double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z);
            const RUzuzVec3<double> e2(double(p3.x) - p0.x, double(p3.y) - p0.y, double(p3.z) - p0.z);
            // The cross product of the two edges at p0 has the area of their parallelogram as its
            // length, and its absolute components are that area projected along the axes. The
            // fourth corner is not used, so the value is exact for parallelograms and an
            // approximation for other quads.
            const RUzuzVec3<double> n = e1.cross(e2);
            const double length = n.length();
            // An unwritten NaN corner among the three makes the length NaN; the cell is left out
            // so that the patch keeps the sum of its other cells.
            if (!ruzuz_isfinited(length)) continue;
            sum.x += std::fabs(n.x);
            sum.y += std::fabs(n.y);
            sum.z += std::fabs(n.z);
            sum.a += length;
        }
    // Replaces the entry instead of adding to it, so the caller need not clear it first.
    sums = sum;
}

// Keeps the number of groups and resets only the values, so group lookups stay in range.
void TessellationMeshGeometry::clear_bbox_and_area()
{
    m_bbox = zero_box();
    m_area = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    for (RUzuzBbox3<float>& box : m_shading_group_bboxes) box = zero_box();
    for (RUzuzVec4<float>& record : m_shading_group_areas) record = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
}

// Common end of both update paths. It expects one extreme per group and one sum per patch, and
// adds the sums in double in patch order, which gives the same rounding with any number of tasks.
void TessellationMeshGeometry::finish_bbox_and_area(const F3* minimums, const F3* maximums, const PatchSums* sums)
{
    const unsigned int groups = m_shading_group_bboxes.get_count();
    const unsigned int patches = m_base->get_patch_count();
    std::vector<PatchSums> totals(groups);
    for (unsigned int p = 0; p < patches; ++p) {
        if (m_base->get_patch_inner_indices()[p] == NONE) continue;
        const unsigned int g = m_base->get_patch_shading_group_index(p);
        // A patch with a group index out of range is left out of the total area as well, matching
        // its absence from the boxes.
        if (g >= groups) continue;
        totals[g].x += sums[p].x;
        totals[g].y += sums[p].y;
        totals[g].z += sums[p].z;
        totals[g].a += sums[p].a;
    }
    RUzuzVec3<double> lo(1e308), hi(-1e308);
    m_area = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    for (unsigned int g = 0; g < groups; ++g) {
        // A group that no finite vertex reached keeps its inverted box, FLT_MAX to -FLT_MAX, which
        // cannot narrow or widen the overall extremes of the other groups.
        m_shading_group_bboxes[g] = RUzuzBbox3<float>(minimums[g], maximums[g]);
        for (unsigned int a = 0; a < 3; ++a) {
            if (double(minimums[g][a]) < lo[a]) lo[a] = minimums[g][a];
            if (double(maximums[g][a]) > hi[a]) hi[a] = maximums[g][a];
        }
        RUzuzVec4<float> record(float(totals[g].x), float(totals[g].y), float(totals[g].z), float(totals[g].a));
        // Has to run before set_area_factor: w still holds the plain area here, which can be
        // added, while the factor it turns into cannot.
        m_area = RUzuzVec4<float>(m_area.x + record.x, m_area.y + record.y, m_area.z + record.z, m_area.w + record.w);
        set_area_factor(record);
        m_shading_group_areas[g] = record;
    }
    m_bbox = RUzuzBbox3<float>(F3(float(lo.x), float(lo.y), float(lo.z)), F3(float(hi.x), float(hi.y), float(hi.z)));
    // The whole mesh gets its own factor from the summed components, not a mean of the group
    // factors.
    set_area_factor(m_area);
}

void TessellationMeshGeometry::update_bbox_and_area(AppProgressBar* progress)
{
    if (m_point_cloud.get_point_count() == 0) {
        clear_bbox_and_area();
        if (progress) progress->set_value(1.0f);
        return;
    }
    const unsigned int groups = m_shading_group_bboxes.get_count();
    const unsigned int patches = m_base->get_patch_count();
    // Starting from the opposite ends of the float range lets the first finite vertex set both
    // extremes.
    std::vector<F3> minimums(groups, F3(FLT_MAX)), maximums(groups, F3(-FLT_MAX));
    std::vector<PatchSums> sums(patches);
    const unsigned int s = m_base->get_sample_count();
    std::vector<unsigned int> grid(static_cast<size_t>(s) * s);
    if (progress) progress->set_step_count(patches);
    for (unsigned int p = 0; p < patches; ++p) {
        patch_bbox_and_area(p, minimums.data(), maximums.data(), groups, sums[p], grid.data());
        if (progress) progress->step(p + 1);
    }
    finish_bbox_and_area(minimums.data(), maximums.data(), sums.data());
}

void TessellationMeshGeometry::update_bbox_and_area(SysThreadTaskManager& manager, AppProgressBar* progress)
{
    if (m_point_cloud.get_point_count() == 0) {
        clear_bbox_and_area();
        if (progress) progress->set_value(1.0f);
        return;
    }
    const unsigned int groups = m_shading_group_bboxes.get_count();
    const unsigned int patches = m_base->get_patch_count();
    unsigned int chunk = 0, task_count = 0;
    split_tasks(patches, manager.get_thread_count(), chunk, task_count);
    // Extremes per task (exact in any order); sums per patch.
    std::vector<F3> minimums(static_cast<size_t>(task_count) * groups, F3(FLT_MAX));
    std::vector<F3> maximums(static_cast<size_t>(task_count) * groups, F3(-FLT_MAX));
    std::vector<PatchSums> sums(patches);
    auto list = std::make_unique<ComputeTessBboxesTask[]>(task_count);
    for (unsigned int j = 0; j < task_count; ++j) {
        ComputeTessBboxesTask& task = list[j];
        task.m_geometry = this;
        task.m_minimums = minimums.data() + static_cast<size_t>(j) * groups;
        task.m_maximums = maximums.data() + static_cast<size_t>(j) * groups;
        task.m_sums = sums.data();
        task.m_group_count = groups;
        task.m_first = j * chunk;
        task.m_end = task.m_first + chunk < patches ? task.m_first + chunk : patches;
        task.m_progress = progress;
        task.m_share = 1.0f / static_cast<float>(patches);
        manager.add_task(task, false, true);
    }
    // The slices may be merged only after the last task has finished writing them.
    manager.wait_until_completed();
    // Folds the other slices into that of task 0, whose first groups entries are what
    // finish_bbox_and_area reads.
    for (unsigned int j = 1; j < task_count; ++j)
        for (unsigned int g = 0; g < groups; ++g) {
            F3& lo = minimums[g];
            F3& hi = maximums[g];
            const F3& a = minimums[static_cast<size_t>(j) * groups + g];
            const F3& b = maximums[static_cast<size_t>(j) * groups + g];
            for (unsigned int k = 0; k < 3; ++k) {
                if (a[k] < lo[k]) lo[k] = a[k];
                if (b[k] > hi[k]) hi[k] = b[k];
            }
        }
    finish_bbox_and_area(minimums.data(), maximums.data(), sums.data());
}
