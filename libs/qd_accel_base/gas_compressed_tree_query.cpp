// GasCompressedTree queries: the ray kernels of gas_tree_traversal.h over
// decoded boxes, the frustum walks, ray_query and the generic traversal.

#include <algorithm>
#include <cmath>
#include <limits>

#include "private/gas_compressed_view.h"
#include "private/gas_query_steps.h"
#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/gas_tree_traversal.h"

using namespace gas_traversal;
using gas_query::each_ray;
using gas_query::has_chains;
using gas_query::tree_ctx_head;

namespace {

// This view takes one code source and one root box, where the motion views take arrays of two.
// Both are passed by address, so the local code source is declared before the view and outlives
// it.
typedef GasCompressedView<GasBlendStatic> StaticView;

// The compressed kernels always start at the root; the start node of the
// context belongs to the tree that handed the query on.
class StartAtRoot {
public:
    explicit StartAtRoot(GeometryRaytraceCtx& ctx) : m_ctx(ctx), m_saved(ctx.m_start_node) { ctx.m_start_node = 0; }
    StartAtRoot(const StartAtRoot&) = delete;
    StartAtRoot& operator=(const StartAtRoot&) = delete;
    // Restoring in the destructor covers each way out of the scope, including an exception thrown
    // by a leaf callback.
    ~StartAtRoot() { m_ctx.m_start_node = m_saved; }

private:
    GeometryRaytraceCtx& m_ctx;
    uint32_t m_saved;
};

}  // namespace

// The public overloads differ only in the user pointer: the stored one here, the caller's in the
// other, where null is passed on and does not fall back to the stored one.
void GasCompressedTree::ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    ray_hit_query(eval, shader, ctx, m_raytrace_user_data);
}

void GasCompressedTree::ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const
{
    ray_hit_query(eval, shader, ctx, user);
}

void GasCompressedTree::ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    ray_hit_nearest_query(eval, shader, ctx, m_raytrace_user_data);
}

void GasCompressedTree::ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                        void* user) const
{
    ray_hit_nearest_query(eval, shader, ctx, user);
}

void GasCompressedTree::frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx) const
{
    frustum_hit_query(eval, shader, ctx, m_frustum_user_data);
}

void GasCompressedTree::frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx, void* user) const
{
    frustum_hit_query(eval, shader, ctx, user);
}

void GasCompressedTree::ray_hit_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                      void* user) const
{
    // A single leaf is called directly with no box test and with the whole context, so the
    // callback itself has to reject a miss.
    if (m_leaf_count == 1) {
        leaf_ray_hit_static(0, eval, shader, ctx, user);
        return;
    }
    if (!m_nodes || !has_chains(shader)) return;
    const GasCodeSource codes = gas_static_codes(*this);
    // Context, start node guard and view are set up anew for each ray, and the leaf callback gets
    // the context handed in for that ray, not the outer one.
    each_ray(shader, ctx, [&](GeometryRaytraceCtx& c, const unsigned& ray) {
        GasTreeCtxBorrow tc(shader, m_depth);
        const StartAtRoot root(c);
        const StaticView view(*this, tc.get(), &codes, &m_bbox, GasBlendStatic());
        all_hits<false>(view, this, m_leaf_count, tc.get(), c, ray,
                        [&](const unsigned& leaf) { leaf_ray_hit_static(leaf, eval, shader, c, user); });
    });
}

void GasCompressedTree::ray_hit_nearest_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                              void* user) const
{
    if (m_leaf_count == 1) {
        leaf_ray_hit_nearest_static(0, eval, shader, ctx, user);
        return;
    }
    if (!m_nodes || !has_chains(shader)) return;
    const GeometryRaytraceData& data = *ctx.get_data();
    // The index range is inclusive: 4 to 4 is one ray and takes the single walk, 4 to 7 is four
    // rays and takes the packet walk. A first index above the last means no rays, and nothing is
    // called.
    if (data.m_first_index == data.m_last_index)
        single_ray_nearest(eval, shader, ctx, user, static_cast<unsigned>(data.m_first_index));
    else if (data.m_first_index < data.m_last_index)
        packet_nearest(eval, shader, ctx, user);
}

void GasCompressedTree::single_ray_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                           void* user, const unsigned ray) const
{
    GasTreeCtxBorrow tc(tree_ctx_head(shader), m_depth);
    const StartAtRoot root(ctx);
    // The leaf callback works on the same context the walk was given, so no results need copying
    // back afterwards.
    gas_compressed_nearest(*this, this, tc.get(), ctx, ray,
                           [&](const unsigned& leaf) { leaf_ray_hit_nearest_static(leaf, eval, shader, ctx, user); });
}

void GasCompressedTree::packet_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                       void* user) const
{
    const GasCodeSource codes = gas_static_codes(*this);
    GasRaytraceDataBorrow record(shader, *ctx.get_data());
    GasTreeCtxBorrow tc(shader, m_depth);
    // The start node is cleared on the borrowed record's context, since that record is what
    // nearest_packet walks; the leaf lambda in turn uses the context it is handed, not ctx.
    record.get().raytrace_data.get_ctx().m_start_node = 0;
    const StaticView view(*this, tc.get(), &codes, &m_bbox, GasBlendStatic());
    nearest_packet(view, m_depth > 3, tc.get(), record.get(), [&](const unsigned& leaf, GeometryRaytraceCtx& c) {
        leaf_ray_hit_nearest_static(leaf, eval, shader, c, user);
    });
}

void GasCompressedTree::frustum_hit_query(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx,
                                          void* user) const
{
    // The leaf is offered before the frustum is fetched, so a one-leaf tree calls its callback
    // even when there is no local frustum.
    if (m_leaf_count == 1) {
        leaf_frustum_hit(0, eval, shader, ctx, user);
        return;
    }
    const RUzuzFrustumBox* frustum = ctx.get_local_frustum();
    if (!m_nodes || !has_chains(shader) || !frustum) return;
    // Children are tested against the side planes together with near and far, so a box beyond
    // either end of the frustum is culled too.
    FloatPlanes planes;
    add_side_planes(planes, *frustum);
    planes.add(frustum->m_near_normal, frustum->m_near_offset);
    planes.add(frustum->m_far_normal, frustum->m_far_offset);
    // Without gather data the query acts as in points mode, which has no early end below and
    // visits each leaf that is not culled.
    const int32_t mode = ctx.get_data() ? ctx.get_data()->m_gather_mode : GeometryFrustumData::GATHER_MODE_POINTS;
    GasTreeCtxBorrow borrowed(shader, m_depth);
    GasTreeCtx& tc = borrowed.get();
    const GasCodeSource codes = gas_static_codes(*this);
    const StaticView view(*this, tc, &codes, &m_bbox, GasBlendStatic());
    unsigned node = 0;
    // Depth-first walk with an explicit stack: the first child is followed at once and the second
    // waits. Siblings are numbered a and a + 1, so one number is enough to remember the pending
    // one.
    for (;;) {
        if (view.is_leaf(node)) {
            leaf_frustum_hit(view.leaf_number(node), eval, shader, ctx, user);
            // The two modes can be settled early: one miss decides a containment query and one hit
            // an overlap query. Both are looked at only after a leaf call, so a miss recorded by
            // culling ends the walk no sooner than the next leaf.
            if (mode == GeometryFrustumData::GATHER_MODE_CONTAIN && ctx.m_missed) return;
            if (mode == GeometryFrustumData::GATHER_MODE_OVERLAP && ctx.m_hit_count > 0) return;
        } else {
            const unsigned a = view.first_child(node);
            bool first, second;
            gas_query::kept_children(view, planes, a, first, second);
            if (first && second) {
                tc.stack[tc.stack_size++].node = a + 1;
                node = a;
                continue;
            }
            // Both outside leaves the cull flag as it was.
            if (first || second) {
                // Culling one of two children means part of the tree lies outside, which counts as
                // a miss if the caller's flag is set. The flag is or-ed in, so an earlier miss is
                // never cleared.
                ctx.m_missed = ctx.m_missed || ctx.m_caller_flag;
                node = first ? a : a + 1;
                continue;
            }
        }
        if (tc.stack_size == 0) return;
        node = tc.stack[--tc.stack_size].node;
    }
}

void GasCompressedTree::ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumCtx& ctx) const
{
    if (m_leaf_count == 1) {
        leaf_ray_frustum_hit(0, eval, shader, ctx);
        return;
    }
    if (!m_nodes || !has_chains(shader)) return;
    gas_query::RayFrustumPlanes planes(ctx);
    double far = ctx.get_tfar();
    GasTreeCtxBorrow borrowed(shader, m_depth);
    GasTreeCtx& tc = borrowed.get();
    // A leaf call that brings the hit nearer moves the far plane to it.
    const auto offer = [&](const unsigned& leaf) {
        leaf_ray_frustum_hit(leaf, eval, shader, ctx);
        const double t = ctx.get_intersection().get_t();
        // Only a strictly nearer hit is accepted, and the negated comparison also refuses a NaN.
        // If far was 100 and a leaf gives 40, far becomes 40; a later leaf that leaves the
        // distance at 40 returns false, so it is not taken for a new hit.
        if (t == -1e308 || !(t < far)) return false;
        far = t;
        planes.set_far(t);
        return true;
    };
    GasTreeCacheEntry& cache = tc.ray_frustum_cache[gas_cache_slot(ctx.get_world_ray().get_type())];
    bool kept = false;
    bool cached = false;
    unsigned cached_leaf = 0;
    // The entry may have been left by a different tree or by this one with more leaves, so both
    // owner and range are checked. Offering the remembered leaf before the walk can pull the far
    // plane in early and let more boxes be culled.
    if (cache.tree == this && cache.leaf < m_leaf_count) {
        cached = true;
        cached_leaf = cache.leaf;
        kept = offer(cached_leaf);
    }

    const GasCodeSource codes = gas_static_codes(*this);
    const StaticView view(*this, tc, &codes, &m_bbox, GasBlendStatic());
    gas_query::ray_frustum_walk(view, tc, planes, ctx.get_local_ray().get_sign(), [&](const unsigned& number) {
        // The remembered leaf was offered already and must not be called twice. Each later
        // acceptance is nearer than the one before, so the entry ends up naming the nearest
        // accepted leaf.
        if ((!cached || number != cached_leaf) && offer(number)) {
            cache.tree = this;
            cache.leaf = number;
            kept = true;
        }
    });
    // When no leaf was accepted the entry is emptied, so the next query does not start with a leaf
    // that just failed. If only the remembered leaf was accepted, the entry stays as it is.
    if (!kept) cache.tree = nullptr;
}

void GasCompressedTree::ray_query(CtxShader& shader, const RUzuzBasicRay& ray, const double& t_min, const double& t_max,
                                  CoreVector<GasLeafHit>& hits) const
{
    if (!m_nodes || !has_chains(shader)) return;
    GasTreeCtxBorrow borrowed(shader, m_depth);
    const GasCodeSource codes = gas_static_codes(*this);
    const StaticView view(*this, borrowed.get(), &codes, &m_bbox, GasBlendStatic());
    // Leaves are reported through get_leaf_index and no callback runs. The single-leaf case is
    // passed as a flag, so that leaf goes through the walk as well.
    gas_ray_query_walk(
        view, borrowed.get(), ray, t_min, t_max, m_leaf_count == 1,
        [&](const unsigned& leaf) { return get_leaf_index(leaf); }, hits);
}

namespace {

// Hands out the most recently freed slot first and a fresh one only when none is free, which keeps
// the tables small. It may replace both tables, so pointers or references into them do not survive
// a call.
unsigned take_slot(GasTreeCtx& ctx)
{
    if (ctx.free_count > 0) return ctx.free_slots[--ctx.free_count];
    const unsigned slot = ctx.next_slot++;
    if (slot >= ctx.slot_count) {
        // A walk that keeps many slots alive grows the tables, keeping them.
        const unsigned grown = 2 * ctx.slot_count + 2;
        std::unique_ptr<uint64_t[]> slots = std::make_unique<uint64_t[]>(grown);
        std::unique_ptr<GasBbox[]> boxes = std::make_unique<GasBbox[]>(grown);
        for (unsigned k = 0; k < ctx.slot_count; ++k) slots[k] = ctx.slot_table[k];
        for (unsigned k = 0; k < ctx.box_count && k < grown; ++k) boxes[k] = ctx.box_table[k];
        ctx.slot_table = std::move(slots);
        ctx.box_table = std::move(boxes);
        ctx.slot_count = grown;
        ctx.box_count = grown;
    }
    return slot;
}

}  // namespace

void GasCompressedTree::init_traversal(GasTreeCtx& ctx) const
{
    // Takes the larger of the stack capacity and twice the depth, plus 2: capacity 32 and depth 20
    // give max(32, 40) + 2 = 42. This is a starting size, as take_slot and free_node can grow
    // their tables.
    const unsigned capacity = std::max(ctx.stack_capacity, 2 * m_depth) + 2;
    if (ctx.slot_count < capacity || ctx.box_count < capacity) {
        ctx.slot_table = std::make_unique<uint64_t[]>(capacity);
        ctx.box_table = std::make_unique<GasBbox[]>(capacity);
        ctx.slot_count = capacity;
        ctx.box_count = capacity;
    }
    if (ctx.free_slot_count < capacity) {
        ctx.free_slots = std::make_unique<uint32_t[]>(capacity);
        ctx.free_slot_count = capacity;
    }
    // Resetting the counters drops all slots of an earlier traversal, so one context can serve
    // only one generic traversal at a time.
    ctx.next_slot = 0;
    ctx.free_count = 0;
    ctx.slot_table[0] = 0;
    GasBbox& root = ctx.box_table[0];
    for (unsigned k = 0; k < 3; ++k) {
        root.min[k] = m_bbox.min[k];
        root.max[k] = m_bbox.max[k];
    }
    // SimdF::load later reads these arrays as a whole, so the unused fourth lane is given a
    // defined value.
    root.min[3] = root.max[3] = 0.0f;
    // With both counters at zero this takes slot 0, the one just filled with the root, and makes 1
    // the next fresh slot. Without it the first child would overwrite the root.
    take_slot(ctx);
}

// Expands an inner slot into two new ones. The slot must not be a leaf, since its low 32 bits
// would then be a leaf value and not an index into m_nodes. The parent slot stays taken until the
// caller passes it to free_node.
void GasCompressedTree::get_node_children(GasTreeCtx& ctx, const unsigned& slot, unsigned& first,
                                          unsigned& second) const
{
    const Node& n = m_nodes[static_cast<uint32_t>(ctx.slot_table[slot])];
    // The parent box is loaded before any slot is taken, because take_slot may replace box_table.
    // It also means slot is no longer read once first and second are written, so they may share a
    // variable.
    const SimdF pmin = SimdF::load(ctx.box_table[slot].min);
    const SimdF pmax = SimdF::load(ctx.box_table[slot].max);
    first = take_slot(ctx);
    second = take_slot(ctx);
    SimdF amin, amax, bmin, bmax;
    // Child boxes are decoded from the parent's decoded box, not from an exact one, so a node can
    // be expanded only after its parent.
    decode_box_code(n.code, pmin, pmax, amin, amax, bmin, bmax);
    ctx.slot_table[first] = n.first | ((n.flags & Node::FLAG_FIRST_LEAF) ? GAS_SLOT_LEAF : 0);
    ctx.slot_table[second] = n.second | ((n.flags & Node::FLAG_SECOND_LEAF) ? GAS_SLOT_LEAF : 0);
    amin.store(ctx.box_table[first].min);
    amax.store(ctx.box_table[first].max);
    bmin.store(ctx.box_table[second].min);
    bmax.store(ctx.box_table[second].max);
}

unsigned GasCompressedTree::get_node_traversal_order(GasTreeCtx& ctx, const unsigned& slot,
                                                     const RUzuzBasicRay& ray) const
{
    const Node& n = m_nodes[static_cast<uint32_t>(ctx.slot_table[slot])];
    // The ray's sign on the node's axis is flipped when the node is reversed: sign set with
    // reverse 1 gives 0, sign clear with reverse 1 gives 1. This holds for inner slots only, as it
    // reads the node.
    return (ray.get_sign()[n.get_axis()] ? 1u : 0u) ^ n.get_reverse();
}

void GasCompressedTree::get_node_bbox(GasTreeCtx& ctx, const unsigned& slot, GasBbox& box) const
{
    // The box is copied out, so the caller's copy stays valid when the table grows or the slot is
    // reused.
    box = ctx.box_table[slot];
}

void GasCompressedTree::get_node_bbox(GasTreeCtx& ctx, const unsigned& slot, SimdF& min, SimdF& max) const
{
    min = SimdF::load(ctx.box_table[slot].min);
    max = SimdF::load(ctx.box_table[slot].max);
}

unsigned GasCompressedTree::get_leaf_value(GasTreeCtx& ctx, const unsigned& slot) const
{
    // The cast keeps the low 32 bits, where get_node_children stored the child number, and so
    // drops the leaf mark held above them.
    return static_cast<uint32_t>(ctx.slot_table[slot]);
}

bool GasCompressedTree::is_node_a_leaf(GasTreeCtx& ctx, const unsigned& slot) const
{
    return (ctx.slot_table[slot] & GAS_SLOT_LEAF) != 0;
}

// Puts the slot on the free list without touching its entry, but the next take_slot hands it out
// again, so read what is needed first. Freeing a slot twice would give it to two nodes at once.
void GasCompressedTree::free_node(GasTreeCtx& ctx, const unsigned& slot) const
{
    if (ctx.free_count == ctx.free_slot_count) {
        // A full list doubles plus 2, so 42 entries become 86; only the entries in use are copied.
        const unsigned grown = 2 * ctx.free_slot_count + 2;
        std::unique_ptr<uint32_t[]> slots = std::make_unique<uint32_t[]>(grown);
        for (unsigned k = 0; k < ctx.free_count; ++k) slots[k] = ctx.free_slots[k];
        ctx.free_slots = std::move(slots);
        ctx.free_slot_count = grown;
    }
    ctx.free_slots[ctx.free_count++] = slot;
}
