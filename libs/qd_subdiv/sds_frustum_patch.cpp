/*
 * Decides whether one Bezier patch overlaps a frustum or lies wholly inside it, and adds at most
 * one hit to the context. The patch is halved repeatedly to a fixed depth; sub-patches whose boxes
 * lie outside a plane are dropped, and the remaining leaves are tested by their four corners.
 * During this walk the context's hit count and missed flag serve as leaf counters, so
 * frustum_bezier_intersection saves them before, clears them, and restores them before it records
 * the result for the whole patch.
 */
#include "private/sds_patch_traversal.h"
#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_accel_base/gas_tree_traversal.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_modules/ctx_eval.h"
#include "qd_subdiv/sds_patch_intersection.h"

using namespace sds_patch;

namespace {

using Vec3d = RUzuzVec3<double>;

// A uniform subdivision deeper than this would need more leaves than the
// passing count can hold; its node pool would not run out either.
constexpr unsigned int MAX_LEVELS = 15;

// Zero or more means inside or on the plane; the tests below all rely on this sign.
inline double plane_value(const Vec3d& normal, const double& offset, const Vec3d& p) { return normal.dot(p) + offset; }

// The clamp keeps plane numbers within the fixed-size arrays indexed by them, whatever count the
// frustum carries.
inline unsigned int side_plane_count(const RUzuzFrustum& f)
{
    return f.m_plane_count < RUzuzFrustum::MAX_PLANES ? f.m_plane_count : RUzuzFrustum::MAX_PLANES;
}

// Conservative: no only when every point lies outside one side plane or
// outside one bounding plane.
bool frustum_may_contain_points(const RUzuzFrustumBox& f, const Vec3d* points, const unsigned int& count)
{
    const unsigned int sides = side_plane_count(f);
    unsigned int inside[RUzuzFrustum::MAX_PLANES] = {0, 0, 0, 0};
    bool one_inside_all = false;
    // Counts, per side plane, the points inside it, and stops at the first point inside all of
    // them, since no side plane can then have every point outside. Without side planes the first
    // point already satisfies this.
    for (unsigned int k = 0; k < count && !one_inside_all; ++k) {
        unsigned int planes = 0;
        for (unsigned int p = 0; p < sides; ++p)
            if (plane_value(f.m_normals[p], f.m_offsets[p], points[k]) >= 0.0) {
                ++inside[p];
                ++planes;
            }
        one_inside_all = planes == sides;
    }
    // The counts are complete only if the loop above ran to its end, hence the guard.
    if (!one_inside_all)
        for (unsigned int p = 0; p < sides; ++p)
            if (inside[p] == 0) return false;
    // Reached with no points only when there are no side planes either; an empty set never
    // overlaps.
    if (count == 0) return false;
    bool near_inside = false, far_inside = false;
    for (unsigned int k = 0; k < count; ++k) {
        const bool in_near = plane_value(f.m_near_normal, f.m_near_offset, points[k]) >= 0.0;
        const bool in_far = plane_value(f.m_far_normal, f.m_far_offset, points[k]) >= 0.0;
        if (in_near && in_far) return true;
        near_inside = near_inside || in_near;
        far_inside = far_inside || in_far;
    }
    // Also true when different points satisfy the two planes: with depths 1 to 10 and points at 0
    // and 20, the first is inside the far plane and the second inside the near one, and the span
    // between them crosses the range.
    return near_inside && far_inside;
}

// Points on a plane count as contained, and a single point outside any plane is enough to fail.
bool contains_points(const RUzuzFrustumBox& f, const Vec3d* points, const unsigned int& count)
{
    const unsigned int sides = side_plane_count(f);
    for (unsigned int k = 0; k < count; ++k)
        for (unsigned int p = 0; p < sides; ++p)
            if (plane_value(f.m_normals[p], f.m_offsets[p], points[k]) < 0.0) return false;
    for (unsigned int k = 0; k < count; ++k)
        if (plane_value(f.m_near_normal, f.m_near_offset, points[k]) < 0.0 ||
            plane_value(f.m_far_normal, f.m_far_offset, points[k]) < 0.0)
            return false;
    return true;
}

// A leaf either raises the hit count or sets the missed flag, the two values that the early exit
// in the traversal looks at.
void test_frustum_leaf(const SdsPatchTraversal& t, const unsigned int& node, const RUzuzFrustumBox& frustum,
                       const int32_t& mode, GeometryFrustumCtx& ctx)
{
    RUzuzVec3<float> q[4];
    node_corners(t.nodes[node], q);
    const Vec3d corners[4] = {Vec3d(q[0].x, q[0].y, q[0].z), Vec3d(q[1].x, q[1].y, q[1].z),
                              Vec3d(q[2].x, q[2].y, q[2].z), Vec3d(q[3].x, q[3].y, q[3].z)};
    if (mode == GeometryFrustumData::GATHER_MODE_OVERLAP) {
        if (frustum_may_contain_points(frustum, corners, 4))
            ++ctx.m_hit_count;
        else
            ctx.m_missed = true;
    } else if (mode == GeometryFrustumData::GATHER_MODE_CONTAIN) {
        if (contains_points(frustum, corners, 4))
            ++ctx.m_hit_count;
        else
            ctx.m_missed = true;
    }
}

// Depth first through the uniform subdivision, dropping sub-patches whose
// control boxes lie outside a plane; the leaves count in the context.
void frustum_patch_traverse(CtxShader& shader, SdsPatchTraversal& t, const RUzuzFrustumBox& frustum,
                            const int32_t& mode, GeometryFrustumCtx& ctx)
{
    GasTreeCtxBorrow borrow(shader, SDS_PATCH_STACK_DEPTH);
    GasTreeCtx& tc = borrow.get();
    // Side, near and far planes go into one set, so a single box test can drop a sub-patch against
    // any of them.
    gas_traversal::FloatPlanes planes;
    gas_traversal::add_side_planes(planes, frustum);
    planes.add(frustum.m_near_normal, frustum.m_near_offset);
    planes.add(frustum.m_far_normal, frustum.m_far_offset);
    const auto outside = [&](const unsigned int& node) {
        SimdF lo, hi;
        node_box(t.nodes[node], lo, hi);
        return planes.culls(lo, hi);
    };
    t.overflow_count = 0;
    unsigned int node = 0;
    for (;;) {
        if (subdivide_uniform(t, node)) {
            give_back(t, node);
            const unsigned int a = t.nodes[node].first_child, b = t.nodes[node].second_child;
            const bool out_a = outside(a), out_b = outside(b);
            // With both halves alive, the second waits on the stack while the walk goes on into
            // the first, so each split adds at most one entry.
            if (!out_a && !out_b) {
                GasTreeStackEntry& e = tc.stack[tc.stack_size++];
                e.node = b;
                node = a;
                continue;
            }
            // A dropped half sets the missed flag only if the caller asked for it through
            // m_caller_flag. Containment fails even without the flag, because the dropped leaves
            // are lacking from the final count.
            ctx.m_missed = ctx.m_missed || ctx.m_caller_flag;
            if (!out_a || !out_b) {
                give_back(t, out_a ? a : b);
                node = out_a ? b : a;
                continue;
            }
            give_back(t, a);
            give_back(t, b);
        } else {
            test_frustum_leaf(t, node, frustum, mode, ctx);
            give_back(t, node);
            // One leaf outside settles containment and one hit settles overlap, so the other
            // pending sub-patches need no visit.
            if (mode == GeometryFrustumData::GATHER_MODE_CONTAIN ? ctx.m_missed : ctx.m_hit_count != 0) break;
        }
        if (tc.stack_size == 0) break;
        node = tc.stack[--tc.stack_size].node;
    }
    report_overflow(ESTIMATE_NAME, t.overflow_count);
}

}  // namespace

void frustum_bezier_intersection(const CtxEval& eval, const unsigned&, const RUzuzVec3<float>* controls,
                                 GeometryFrustumCtx& ctx, const unsigned& levels)
{
    const int32_t mode = static_cast<int32_t>(ctx.get_data()->m_gather_mode);
    const int32_t count = ctx.m_hit_count;
    const bool flag = ctx.m_missed;
    // The cap keeps the leaf count within int32_t: 15 levels give 1 << 30 leaves, while 16 would
    // need 1 << 32.
    const unsigned int used_levels = levels < MAX_LEVELS ? levels : MAX_LEVELS;
    ctx.m_hit_count = 0;
    ctx.m_missed = false;
    CtxShader* shader = traversal_shader(eval);
    const RUzuzFrustumBox* frustum = ctx.get_local_frustum();
    // If this is skipped, the leaf count stays 0, which adds a hit in neither mode.
    if (shader && frustum &&
        (mode == GeometryFrustumData::GATHER_MODE_OVERLAP || mode == GeometryFrustumData::GATHER_MODE_CONTAIN)) {
        SdsPatchTraversal t;
        build_root(t, controls);
        // Each split makes two halves, so a level in both directions takes two splits: 3 levels
        // give a depth of 6 and 64 leaves.
        t.max_level = 2 * used_levels;
        frustum_patch_traverse(*shader, t, *frustum, mode, ctx);
    }
    const int32_t passed = ctx.m_hit_count;
    const bool missed = ctx.m_missed;
    ctx.m_hit_count = count;
    ctx.m_missed = flag;
    // However many leaves passed, the patch counts as one hit, and in this mode the caller's
    // missed flag is left as it was.
    if (mode == GeometryFrustumData::GATHER_MODE_OVERLAP) {
        if (passed != 0) ++ctx.m_hit_count;
    } else if (mode == GeometryFrustumData::GATHER_MODE_CONTAIN) {
        // Containment needs every leaf to pass, for instance all 16 at 2 levels; dropped
        // sub-patches leave the count short.
        if (passed == int32_t(1) << (2 * used_levels)) ++ctx.m_hit_count;
        ctx.m_missed = flag || missed;
    }
}
