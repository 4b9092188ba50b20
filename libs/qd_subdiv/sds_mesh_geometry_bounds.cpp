/*
 * Computes boxes and area records of a subdivided mesh, per shading group and for the whole
 * surface, and boxes of single patches. Both forms of update_bbox_and_area pass the Bezier
 * controls of the patches through grow into per-group accumulators, which finish_bbox_and_area
 * turns into the stored members. The threaded form gives each worker thread its own block of
 * accumulators, so the tasks share no slot, and folds the blocks once the tasks are done. The
 * group arrays must be sized beforehand, because their count decides where a patch is summed.
 */
#include "qd_subdiv/sds_mesh_geometry.h"

#include <cmath>
#include <memory>

#include "qd_appcore/app_progress_bar.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_point_motion.h"
#include "qd_system/sys_thread_task.h"

namespace {

typedef RUzuzVec3<float> Vec3;
constexpr float s_float_max = 3.4028235e38f;

// x, y and z sum the absolute components of the cell normals, which are the cell areas projected
// along the three axes; area sums the normals' lengths. Doubles limit the rounding when many small
// cells are added.
struct AreaSum {
    double x = 0.0, y = 0.0, z = 0.0, area = 0.0;

    void add(const AreaSum& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        area += o.area;
    }
};

}  // namespace

// One group's accumulators (or those of the patches of no group).
struct SdsBoundsSum {
    // The box starts inverted, so the first finite point replaces both ends, and folding in a slot
    // that got no patch leaves the other box as it was.
    Vec3 min = Vec3(s_float_max);
    Vec3 max = Vec3(-s_float_max);
    AreaSum area;

    void fold(const SdsBoundsSum& o)
    {
        for (unsigned c = 0; c < 3; ++c) {
            if (o.min[c] < min[c]) min[c] = o.min[c];
            if (o.max[c] > max[c]) max[c] = o.max[c];
        }
        area.add(o.area);
    }
};

namespace {

// Cubic Bernstein weights at 0, 1/3, 2/3, 1.
void bernstein(const float& t, float* w)
{
    const float s = 1.0f - t;
    w[0] = s * s * s;
    w[1] = 3.0f * t * s * s;
    w[2] = 3.0f * t * t * s;
    w[3] = t * t * t;
}

// Maps row j (along v) and column i (along u) to a control index. The controls come in four blocks
// of four, one per patch corner: k is the corner, k + 1 and k + 3 its neighbours on the edges, k +
// 2 the inner point. The corners are thus 0, 4, 8 and 12.
constexpr unsigned s_net[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};

// Samples the patch on a 4 x 4 grid and adds the 9 cells between the samples, each as the
// parallelogram of two edges. A flat unit square with evenly spaced controls in the xy plane has
// cells with normal (0, 0, 1/9), so z and area both grow by 1.
void accumulate_patch_area(const Vec3* controls, AreaSum& sum)
{
    static const float s_params[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    float w[4][4];
    for (unsigned k = 0; k < 4; ++k) bernstein(s_params[k], w[k]);
    Vec3 S[4][4];  // [u index][v index]
    for (unsigned a = 0; a < 4; ++a) {
        Vec3 rows[4];
        for (unsigned j = 0; j < 4; ++j) {
            Vec3 r;
            for (unsigned i = 0; i < 4; ++i) r = r + controls[s_net[j][i]] * w[a][i];
            rows[j] = r;
        }
        for (unsigned b = 0; b < 4; ++b) {
            Vec3 p;
            for (unsigned j = 0; j < 4; ++j) p = p + rows[j] * w[b][j];
            S[a][b] = p;
        }
    }
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j) {
            const Vec3 A = S[i + 1][j + 1];
            const RUzuzVec3<double> e1(A - S[i][j + 1]);
            const RUzuzVec3<double> e2(A - S[i + 1][j]);
            const RUzuzVec3<double> c(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                                      e1.x * e2.y - e1.y * e2.x);
            const double length = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
            // A cell with a NaN or infinite corner is left out, since one such value would spoil
            // the sums of its group.
            if (!std::isfinite(length)) continue;
            // Absolute values keep cells that face opposite ways from cancelling out, as on the
            // two sides of a closed box.
            sum.x += std::fabs(c.x);
            sum.y += std::fabs(c.y);
            sum.z += std::fabs(c.z);
            sum.area += length;
        }
}

void grow(const Vec3* controls, SdsBoundsSum& group)
{
    for (unsigned k = 0; k < 16; ++k) {
        const Vec3& p = controls[k];
        // Non-finite controls do not enter the box. With 16 finite ones it also encloses the
        // surface, because a Bezier patch lies within the hull of its controls.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        for (unsigned c = 0; c < 3; ++c) {
            if (p[c] < group.min[c]) group.min[c] = p[c];
            if (p[c] > group.max[c]) group.max[c] = p[c];
        }
    }
    accumulate_patch_area(controls, group.area);
}

// Tells where the area lies between its lower limit, the length of (x, y, z), and its upper limit,
// x + y + z. A unit cube sums to (2, 2, 2) with area 6, so length is 3.464, d is 2.536 and the
// ratio is 1. A flat sheet has area equal to length and gives 0. If the limits coincide, as for a
// sheet square to an axis, 0 is returned instead of dividing by almost nothing.
float ratio_of(const double& x, const double& y, const double& z, const double& area)
{
    const double length = std::sqrt(x * x + y * y + z * z);
    const double d = x + y + z - length;
    return d > RUzuz<float>::s_epsilon ? static_cast<float>((area - length) / d) : 0.0f;
}

void bound_controls(const Vec3* c, RUzuzBbox3<double>& bbox)
{
    Vec3 lo = c[0], hi = c[0];
    for (unsigned k = 1; k < 16; ++k)
        for (unsigned a = 0; a < 3; ++a) {
            if (c[k][a] <= lo[a]) lo[a] = c[k][a];
            if (c[k][a] >= hi[a]) hi[a] = c[k][a];
        }
    bbox.set(RUzuzVec3<double>(lo), RUzuzVec3<double>(hi));
}

}  // namespace

// A range of patches grown into the slots of the worker thread it runs on.
class ComputeSdsBboxesTask : public SysThreadTask {
public:
    void run(const unsigned int& thread_index) override
    {
        // G + 1 slots per thread: the last takes patches of no group.
        const unsigned slots = m_shading_group_count + 1;
        SdsBoundsSum* shared = m_sums + static_cast<size_t>(thread_index) * slots;
        std::unique_ptr<SdsBoundsSum[]> local = std::make_unique<SdsBoundsSum[]>(slots);
        // The slots are copied in, not started empty, because a thread may run several tasks and
        // has to add to what its earlier ones left. The local copy also avoids writes to shared
        // memory for each patch.
        for (unsigned g = 0; g < slots; ++g) local[g] = shared[g];
        Vec3 controls[16];
        for (unsigned p = m_first_patch; p < m_end_patch; ++p) {
            m_bezier_mesh->get_patch_controls(p, controls);
            grow(controls, local[m_geometry->group_slot(p)]);
        }
        for (unsigned g = 0; g < slots; ++g) shared[g] = local[g];
        if (m_progress_bar)
            m_progress_bar->increment(static_cast<float>(m_end_patch - m_first_patch) * m_progress_weight);
    }

    const SdsMeshGeometry* m_geometry = nullptr;
    const SdsBezierMesh* m_bezier_mesh = nullptr;
    // Borrowed from update_bbox_and_area, which keeps the array alive until the tasks are done.
    SdsBoundsSum* m_sums = nullptr;
    unsigned m_shading_group_count = 0;
    unsigned m_first_patch = 0;
    unsigned m_end_patch = 0;
    AppProgressBar* m_progress_bar = nullptr;
    float m_progress_weight = 0.0f;
};

unsigned SdsMeshGeometry::group_slot(const unsigned& patch) const
{
    // A patch without a group index, or with one out of range, goes to the extra slot: with 3
    // groups, an index of 5 gives slot 3. Arrays indexed by the result need count + 1 entries.
    const CoreArray<unsigned>& groups = m_base_mesh->m_shading_group_indices;
    const unsigned count = m_shading_group_bboxes.get_count();
    if (patch >= groups.get_count() || groups[patch] >= count) return count;
    return groups[patch];
}

void SdsMeshGeometry::clear_bbox_and_area(AppProgressBar* progress)
{
    const RUzuzBbox3<float> zero(Vec3(0.0f), Vec3(0.0f));
    m_bbox = zero;
    for (RUzuzBbox3<float>& box : m_shading_group_bboxes) box = zero;
    for (AreaInfo& area : m_shading_group_areas) area = AreaInfo();
    m_area = AreaInfo();
    if (progress) progress->set_value(1.0f);
}

void SdsMeshGeometry::finish_bbox_and_area(const SdsBoundsSum* sums)
{
    const unsigned groups = m_shading_group_bboxes.get_count();
    // These limits lie beyond the float range, so even the inverted box of an unused slot replaces
    // them, and the casts back to float stay in range.
    RUzuzVec3<double> lo(1e308), hi(-1e308);
    AreaInfo total;  // the fourth component sums the areas
    // The patches of no group count in the whole surface only.
    for (unsigned g = 0; g <= groups; ++g) {
        const SdsBoundsSum& s = sums[g];
        for (unsigned c = 0; c < 3; ++c) {
            if (double(s.min[c]) < lo[c]) lo[c] = s.min[c];
            if (double(s.max[c]) > hi[c]) hi[c] = s.max[c];
        }
        const AreaInfo narrowed{static_cast<float>(s.area.x), static_cast<float>(s.area.y),
                                static_cast<float>(s.area.z), static_cast<float>(s.area.area)};
        total.x += narrowed.x;
        total.y += narrowed.y;
        total.z += narrowed.z;
        total.ratio += narrowed.ratio;
        if (g == groups) break;
        m_shading_group_bboxes[g] = RUzuzBbox3<float>(s.min, s.max);
        AreaInfo& area = m_shading_group_areas[g];
        area = narrowed;
        // Up to here ratio holds the group's plain area; it is read as such and then overwritten
        // with the ratio.
        area.ratio = ratio_of(area.x, area.y, area.z, area.ratio);
    }
    m_bbox = RUzuzBbox3<float>(Vec3(static_cast<float>(lo.x), static_cast<float>(lo.y), static_cast<float>(lo.z)),
                               Vec3(static_cast<float>(hi.x), static_cast<float>(hi.y), static_cast<float>(hi.z)));
    m_area = total;
    m_area.ratio = ratio_of(total.x, total.y, total.z, total.ratio);
}

void SdsMeshGeometry::update_bbox_and_area(AppProgressBar* progress)
{
    if (m_point_cloud.get_point_count() == 0) {
        clear_bbox_and_area(progress);
        return;
    }
    const unsigned patch_count = m_base_mesh->m_quad_indices.get_count() / 4;
    if (progress) progress->set_step_count(patch_count);
    const unsigned groups = m_shading_group_bboxes.get_count();
    std::unique_ptr<SdsBoundsSum[]> sums = std::make_unique<SdsBoundsSum[]>(groups + 1);
    Vec3 controls[16];
    for (unsigned p = 0; p < patch_count; ++p) {
        m_bezier_mesh.get_patch_controls(p, controls);
        grow(controls, sums[group_slot(p)]);
        if (progress) progress->step(p + 1);
    }
    finish_bbox_and_area(sums.get());
}

void SdsMeshGeometry::update_bbox_and_area(SysThreadTaskManager& manager, AppProgressBar* progress)
{
    if (m_point_cloud.get_point_count() == 0) {
        clear_bbox_and_area(progress);
        return;
    }
    const unsigned threads = manager.get_thread_count();
    // Blocks are allocated for the highest thread count, not the current one used to split the
    // work, because run picks its block by thread index.
    const unsigned max_threads = manager.get_max_thread_count() > 0 ? manager.get_max_thread_count() : 1;
    const unsigned groups = m_shading_group_bboxes.get_count();
    const unsigned slots = groups + 1;
    std::unique_ptr<SdsBoundsSum[]> sums = std::make_unique<SdsBoundsSum[]>(static_cast<size_t>(max_threads) * slots);
    const unsigned patch_count = m_base_mesh->m_quad_indices.get_count() / 4;
    unsigned chunk = 0, task_count = 0;
    SdsMeshBase::split_tasks(patch_count, 4, threads, chunk, task_count);
    std::unique_ptr<ComputeSdsBboxesTask[]> tasks = std::make_unique<ComputeSdsBboxesTask[]>(task_count);
    const float weight = patch_count ? 1.0f / static_cast<float>(patch_count) : 0.0f;
    for (unsigned k = 0; k < task_count; ++k) {
        ComputeSdsBboxesTask& task = tasks[k];
        task.m_geometry = this;
        task.m_bezier_mesh = &m_bezier_mesh;
        task.m_sums = sums.get();
        task.m_shading_group_count = groups;
        task.m_first_patch = k * chunk;
        task.m_end_patch = task.m_first_patch + chunk < patch_count ? task.m_first_patch + chunk : patch_count;
        task.m_progress_bar = progress;
        task.m_progress_weight = weight;
        manager.add_task(task, false, true);
    }
    // The tasks live in the tasks array and write to sums, so both must outlast this wait. Folding
    // earlier would read slots still being filled.
    if (task_count) manager.wait_until_completed();
    for (unsigned t = 1; t < max_threads; ++t)
        for (unsigned g = 0; g < slots; ++g) sums[g].fold(sums[static_cast<size_t>(t) * slots + g]);
    finish_bbox_and_area(sums.get());
}

void SdsMeshGeometry::compute_primitive_bbox(const CtxEval&, const unsigned& primitive, RUzuzBbox3<double>& bbox) const
{
    Vec3 controls[16];
    m_bezier_mesh.get_patch_controls(primitive, controls);
    bound_controls(controls, bbox);
}

void SdsMeshGeometry::compute_primitive_bbox_at(const CtxEval& ctx, const unsigned& primitive, const double& time,
                                                RUzuzBbox3<double>& bbox) const
{
    // The negated test sends a NaN time to the rest pose too.
    if (!(std::fabs(time) > 1e-8)) {
        compute_primitive_bbox(ctx, primitive, bbox);
        return;
    }
    Vec3 controls[16];
    get_bezier_mesh_at(time, poly_mesh_shutter_of(ctx)).get_patch_controls(primitive, controls);
    bound_controls(controls, bbox);
}

RUzuzBbox3<float> SdsMeshGeometry::get_bbox_at(const CtxEval& ctx, const double& time) const
{
    // Without motion the stored box, made from the Bezier controls, is returned. Otherwise the box
    // is taken over the moved vertices, which saves fetching patch controls for that time.
    if (m_point_cloud.get_point_count() == 0 || !(std::fabs(time) > 1e-8) || !is_animated()) return m_bbox;
    const GeometryPositionArray positions = get_vertices_at(time, poly_mesh_shutter_of(ctx));
    RUzuzBbox3<float> box(Vec3(s_float_max), Vec3(-s_float_max));
    for (unsigned i = 0; i < positions.get_count(); ++i) {
        const Vec3 p = positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        for (unsigned c = 0; c < 3; ++c) {
            if (p[c] < box.min[c]) box.min[c] = p[c];
            if (p[c] > box.max[c]) box.max[c] = p[c];
        }
    }
    return box;
}
