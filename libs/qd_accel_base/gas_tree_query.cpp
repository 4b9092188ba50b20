// The ray and frustum queries of GasTree and GasTreeMotion: the shared
// entry steps and the frustum walks; the ray kernels are in
// gas_tree_traversal.h.

#include "private/gas_query_steps.h"
#include "private/gas_tree_view.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_accel_base/gas_tree_motion.h"
#include "qd_accel_base/gas_tree_traversal.h"

using namespace gas_traversal;
using gas_query::each_ray;
using gas_query::has_chains;
using gas_query::tree_ctx_head;

namespace {

// All hits of each ray; with SPOT the boxes grow by the ray's spot size.
template <bool SPOT>
void all_hits_query(const GasTree& tree, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user)
{
    if (tree.is_empty() || !has_chains(shader)) return;
    const GasTreeView view{tree.get_nodes()};
    // c is the context each_ray supplies for the current ray, so the kernel and the leaf call both
    // use it instead of ctx.
    each_ray(shader, ctx, [&](GeometryRaytraceCtx& c, const unsigned& ray) {
        GasTreeCtxBorrow tc(shader, tree.get_depth());
        all_hits<SPOT>(view, &tree, tree.get_leaf_count(), tc.get(), c, ray,
                       [&](const unsigned& leaf) { tree.leaf_ray_hit_static(leaf, eval, shader, c, user); });
    });
}

}  // namespace

void GasTree::ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& single_leaf) const
{
    // With one leaf and the caller's flag set, the leaf is called directly, with no box test and
    // no borrowed stack. Without the flag even a one-leaf tree goes through the query below.
    if (m_leaf_count == 1 && single_leaf) {
        leaf_ray_hit_static(0, eval, shader, ctx, m_raytrace_user_data);
        return;
    }
    all_hits_query<false>(*this, eval, shader, ctx, m_raytrace_user_data);
}

void GasTree::ray_hit_extent(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    all_hits_query<true>(*this, eval, shader, ctx, m_raytrace_user_data);
}

// The caller's user pointer stands in for the stored one during this query only; the member keeps
// its value.
void GasTree::ray_hit_extent(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const
{
    all_hits_query<true>(*this, eval, shader, ctx, user);
}

void GasTree::ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                              const bool& single_leaf) const
{
    if (m_leaf_count == 1 && single_leaf) {
        leaf_ray_hit_nearest_static(0, eval, shader, ctx);
        return;
    }
    if (!m_nodes || !has_chains(shader)) return;
    const GeometryRaytraceData& data = *ctx.get_data();
    // The index range is inclusive: 5 to 5 is a single ray, 5 to 8 is a packet of four, and 5 to 4
    // is empty, so neither kernel runs.
    if (data.m_first_index == data.m_last_index)
        single_ray_nearest(eval, shader, ctx, static_cast<unsigned>(data.m_first_index));
    else if (data.m_first_index < data.m_last_index)
        packet_nearest(eval, shader, ctx);
}

void GasTree::single_ray_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                 const unsigned ray) const
{
    const GasTreeView view{m_nodes.get()};
    GasTreeCtxBorrow tc(tree_ctx_head(shader), m_depth);
    nearest_closable(view, this, m_leaf_count, tc.get(), ctx, ray,
                     [&](const unsigned& leaf) { leaf_ray_hit_nearest_static(leaf, eval, shader, ctx); },
                     m_finite_boxes);
}

void GasTree::packet_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    const GasTreeView view{m_nodes.get()};
    GasRaytraceDataBorrow record(shader, *ctx.get_data());
    GasTreeCtxBorrow tc(shader, m_depth);
    // The kernel works on the borrowed record, so leaf calls take the context it passes in, not
    // ctx.
    nearest_packet(view, m_depth >= 4, tc.get(), record.get(), [&](const unsigned& leaf, GeometryRaytraceCtx& c) {
        leaf_ray_hit_nearest_static(leaf, eval, shader, c);
    });
}

// Walks the tree depth first with an explicit stack, testing both children of an inner node
// against the side, near and far planes before entering them. The root's own box is not tested, so
// a root that is a leaf is called directly.
void GasTree::frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx,
                          const bool& single_leaf) const
{
    if (m_leaf_count == 1 && single_leaf) {
        leaf_frustum_hit(0, eval, shader, ctx);
        return;
    }
    const RUzuzFrustumBox* frustum = ctx.get_local_frustum();
    if (!m_nodes || !has_chains(shader) || !frustum) return;
    FloatPlanes planes;
    add_side_planes(planes, *frustum);
    planes.add(frustum->m_near_normal, frustum->m_near_offset);
    planes.add(frustum->m_far_normal, frustum->m_far_offset);
    // Without frustum data the mode is points, which has neither early exit below, so every leaf
    // the walk reaches is called.
    const int32_t mode = ctx.get_data() ? ctx.get_data()->m_gather_mode : GeometryFrustumData::GATHER_MODE_POINTS;
    const GasTreeView view{m_nodes.get()};
    GasTreeCtxBorrow borrowed(shader, m_depth);
    GasTreeCtx& tc = borrowed.get();
    unsigned node = 0;
    for (;;) {
        if (view.is_leaf(node)) {
            leaf_frustum_hit(view.leaf_number(node), eval, shader, ctx);
            // One miss settles containment, including one recorded below for a culled child. The
            // flag is read after a leaf call, not at the moment of culling.
            if (mode == GeometryFrustumData::GATHER_MODE_CONTAIN && ctx.m_missed) return;
            // One hit settles overlap, so the rest of the tree is skipped.
            if (mode == GeometryFrustumData::GATHER_MODE_OVERLAP && ctx.m_hit_count > 0) return;
        } else {
            const unsigned a = view.first_child(node);
            bool first, second;
            gas_query::kept_children(view, planes, a, first, second);
            // A culled child counts as a miss only when m_caller_flag is set; the leading operand
            // keeps a miss recorded earlier.
            if (!first || !second) ctx.m_missed = ctx.m_missed || ctx.m_caller_flag;
            // With children 5 and 6 both kept, 6 is pushed and 5 is walked next. At most one
            // sibling waits per level, so the tree's depth bounds the stack.
            if (first && second) tc.stack[tc.stack_size++].node = a + 1;
            if (first || second) {
                node = first ? a : a + 1;
                continue;
            }
        }
        // Reached after a leaf or when both children were culled; with nothing waiting on the
        // stack the walk is over.
        if (tc.stack_size == 0) return;
        node = tc.stack[--tc.stack_size].node;
    }
}

void GasTree::ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumCtx& ctx,
                              const bool& single_leaf) const
{
    if (m_leaf_count == 1 && single_leaf) {
        leaf_ray_frustum_hit(0, eval, shader, ctx);
        return;
    }
    if (!m_nodes || !has_chains(shader)) return;
    gas_query::RayFrustumPlanes planes(ctx);
    GasTreeCtxBorrow borrowed(shader, m_depth);
    gas_query::ray_frustum_walk(GasTreeView{m_nodes.get()}, borrowed.get(), planes, ctx.get_local_ray().get_sign(),
                                [&](const unsigned& leaf) {
                                    leaf_ray_frustum_hit(leaf, eval, shader, ctx);
                                    const double t = ctx.get_intersection().get_t();
                                    // Moves the far plane to the t found in the context after the
                                    // leaf call, so that the rest of the walk can cull boxes
                                    // beyond it. The planes are captured by reference for this. A
                                    // t of exactly -1e308 leaves the far plane where it is.
                                    if (t != -1e308) planes.set_far(t);
                                });
}

void GasTreeMotion::ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                            const bool& single_leaf) const
{
    query(eval, shader, ctx, single_leaf, false);
}

void GasTreeMotion::ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                    const bool& single_leaf) const
{
    query(eval, shader, ctx, single_leaf, true);
}

void GasTreeMotion::query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& single_leaf,
                          const bool& nearest_hits) const
{
    const GasTree& tree = *m_static_tree;
    // Chooses the callback kind in one place for the shortcut and both kernels. The context is a
    // parameter because the shortcut passes ctx and the walk passes each_ray's c.
    const auto leaf_call = [&](const unsigned& leaf, GeometryRaytraceCtx& c) {
        if (nearest_hits)
            leaf_ray_hit_nearest_motion(leaf, eval, shader, c);
        else
            leaf_ray_hit_motion(leaf, eval, shader, c);
    };
    if (tree.get_leaf_count() == 1 && single_leaf) {
        leaf_call(0, ctx);
        return;
    }
    // Blending needs two samples. The static tree gets false for single_leaf because a one-leaf
    // tree with the flag set has already returned above.
    if (m_sample_count <= 1 || !m_sample_bboxes) {
        if (nearest_hits)
            tree.ray_hit_nearest(eval, shader, ctx, false);
        else
            tree.ray_hit(eval, shader, ctx, false);
        return;
    }
    if (tree.is_empty() || !has_chains(shader)) return;
    // No packet kernel for motion: a range runs ray by ray.
    each_ray(shader, ctx, [&](GeometryRaytraceCtx& c, const unsigned& ray) {
        // Built inside the loop because the motion blur value is looked up per ray, so a view
        // cannot be shared across the range.
        const GasTreeMotionView view(*this, c.get_data()->get_ray_motion_blur(ray));
        GasTreeCtxBorrow tc(shader, tree.get_depth());
        const auto leaf = [&](const unsigned& number) { leaf_call(number, c); };
        if (nearest_hits)
            nearest(view, this, tree.get_leaf_count(), tc.get(), c, ray, leaf);
        else
            all_hits<false>(view, this, tree.get_leaf_count(), tc.get(), c, ray, leaf);
    });
}
