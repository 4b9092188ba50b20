#pragma once
// The shared kernels' view of a compressed tree. A kernel names nodes by
// handle; here a handle is a slot of the traversal context's tables, which
// hold the child reference and its decoded box (one per code source: the
// static codes, or two time samples). Children are decoded into the slot
// pair of the current stack depth, so a pushed child keeps its slot until
// it is popped and the tables need two slots per stack entry.

#include <cmath>
#include <cstdint>

#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_accel_base/gas_tree_traversal.h"
#include "qd_accel_base/private/gas_box_code.h"
#include "qd_base/core_vector.h"
#include "qd_vector_ops/simd_f.h"

// The codes of one box source: the code of node k is at base + k * stride.
struct GasCodeSource {
    const uint8_t* base = nullptr;
    size_t stride = 0;

    const GasCompressedTree::BoxCode& code(const unsigned& node) const
    {
        return *reinterpret_cast<const GasCompressedTree::BoxCode*>(base + node * stride);
    }
};

inline GasCodeSource gas_static_codes(const GasCompressedTree& tree)
{
    return GasCodeSource{reinterpret_cast<const uint8_t*>(tree.get_nodes()), sizeof(GasCompressedTree::Node)};
}

// Makes room for the slots of a walk with a stack of stack_entries, each
// slot holding width boxes. Old contents are not kept.
inline void gas_reserve_slots(GasTreeCtx& tc, const unsigned& stack_entries, const unsigned& width)
{
    const unsigned slots = 2 * (stack_entries + 1);
    if (tc.slot_count < slots) {
        tc.slot_table.reset();
        tc.slot_table = std::make_unique<uint64_t[]>(slots);
        tc.slot_count = slots;
    }
    if (tc.box_count < slots * width) {
        tc.box_table.reset();
        tc.box_table = std::make_unique<GasBbox[]>(size_t(slots) * width);
        tc.box_count = slots * width;
    }
}

static_assert(sizeof(GasBbox) == 8 * sizeof(float), "a decoded box reads as a node's eight words");

constexpr uint64_t GAS_SLOT_LEAF = uint64_t(1) << 48;  // bit 16 of the slot's second word

// Blend policies: how the boxes of a slot become the box that is tested.
struct GasBlendStatic {
    static constexpr unsigned WIDTH = 1;
    void apply(const GasBbox* boxes, SimdF& min, SimdF& max) const
    {
        min = SimdF::load(boxes[0].min);
        max = SimdF::load(boxes[0].max);
    }
};

// Between two samples: (b - a) w + a, grown by its rounding so that a
// parent still holds its children.
struct GasBlendLerp {
    static constexpr unsigned WIDTH = 2;
    float weight = 0.0f;
    void apply(const GasBbox* boxes, SimdF& min, SimdF& max) const
    {
        const SimdF w(weight), grow(2.384185791015625e-07f);  // 2^-22
        const SimdF a0 = SimdF::load(boxes[0].min), a1 = SimdF::load(boxes[0].max);
        const SimdF b0 = SimdF::load(boxes[1].min), b1 = SimdF::load(boxes[1].max);
        const SimdF sign(-0.0f);
        min = (b0 - a0) * w + a0 - (andnot(sign, a0) + andnot(sign, b0)) * grow;
        max = (b1 - a1) * w + a1 + (andnot(sign, a1) + andnot(sign, b1)) * grow;
    }
};

// The velocity form: sample f + static (1 - f); f may exceed 1. Past 1 the
// static weight is negative, so the lowest extrapolated point pairs the
// sample's minimum with the static maximum (and the other way round): the
// box then holds geometry whose vertices move apart.
struct GasBlendVelocity {
    static constexpr unsigned WIDTH = 2;
    float factor = 0.0f;
    void apply(const GasBbox* boxes, SimdF& min, SimdF& max) const
    {
        const SimdF f(factor), g(1.0f - factor), af(std::fabs(factor));
        const SimdF grow(4.76837158203125e-07f);  // 2^-21
        const SimdF sign(-0.0f), one(1.0f);
        const bool beyond = 1.0f - factor < 0.0f;
        const SimdF t0 = SimdF::load(beyond ? boxes[0].max : boxes[0].min);
        const SimdF t1 = SimdF::load(beyond ? boxes[0].min : boxes[0].max);
        const SimdF s0 = SimdF::load(boxes[1].min), s1 = SimdF::load(boxes[1].max);
        min = s0 * f + t0 * g - (andnot(sign, s0) * af + andnot(sign, t0) * (one + af)) * grow;
        max = s1 * f + t1 * g + (andnot(sign, s1) * af + andnot(sign, t1) * (one + af)) * grow;
    }
};

template <class Blend>
struct GasCompressedView {
    // One decoded box per slot is laid out as the kernels read a node's
    // eight words (min x, y, z, -, max x, y, z, -): child pairs are tested
    // together. Blended boxes are computed one by one.
    static constexpr bool PACKED_NODES = Blend::WIDTH == 1;
    static constexpr unsigned W = Blend::WIDTH;

    const GasCompressedTree::Node* nodes;
    GasCodeSource sources[W];
    Blend blend;
    GasTreeCtx* tc;
    // tc's tables, made once here: a walk's nested queries borrow other
    // contexts, so these stay put while the view lives.
    uint64_t* slots = nullptr;
    GasBbox* boxes = nullptr;
    // The node whose children were decoded last, for order().
    mutable unsigned parent_handle = ~0u;
    // Not a char type: its stores would alias every table the walk reads.
    mutable unsigned parent_flags = 0;

    // Puts the root at handle 0 with the given root boxes.
    GasCompressedView(const GasCompressedTree& tree, GasTreeCtx& ctx, const GasCodeSource* codes,
                      const RUzuzBbox3<float>* roots, const Blend& b)
        : nodes(tree.get_nodes()), blend(b), tc(&ctx)
    {
        gas_reserve_slots(ctx, ctx.stack_capacity, W);
        slots = ctx.slot_table.get();
        boxes = ctx.box_table.get();
        for (unsigned j = 0; j < W; ++j) {
            sources[j] = codes[j];
            GasBbox& box = ctx.box_table[j];
            for (unsigned k = 0; k < 3; ++k) {
                box.min[k] = roots[j].min[k];
                box.max[k] = roots[j].max[k];
            }
            box.min[3] = box.max[3] = 0.0f;
        }
        ctx.slot_table[0] = 0;
    }

    bool is_leaf(const unsigned& h) const { return (slots[h] & GAS_SLOT_LEAF) != 0; }
    unsigned leaf_number(const unsigned& h) const { return static_cast<uint32_t>(slots[h]); }
    unsigned node_of(const unsigned& h) const { return static_cast<uint32_t>(slots[h]); }

    // A node's flags and its two children's slots, leaves marked.
    struct Children {
        unsigned flags;
        uint64_t first, second;
    };
    [[gnu::always_inline]] Children children_of(const uint32_t& node) const
    {
        const GasCompressedTree::Node& n = nodes[node];
        const unsigned flags = n.flags;
        return {flags, n.first | ((flags & GasCompressedTree::Node::FLAG_FIRST_LEAF) ? GAS_SLOT_LEAF : 0),
                n.second | ((flags & GasCompressedTree::Node::FLAG_SECOND_LEAF) ? GAS_SLOT_LEAF : 0)};
    }

    // Decodes the children of h into the pair of the current stack depth.
    // Inline: an out-of-line copy is called through the library's PLT and
    // makes the walk keep its ray on the stack.
    template <bool BLEND = false>
    [[gnu::always_inline]] unsigned first_child(const unsigned& h) const
    {
        // Everything is read before the first store: the vector stores may
        // alias any memory, so the view's members would be read again.
        uint64_t* const slot_table = slots;
        GasBbox* const box_table = boxes;
        const unsigned pair = 2 * tc->stack_size;
        const uint32_t node = node_of(h);
        const Children c = children_of(node);
        const GasCompressedTree::BoxCode* codes[W];
        SimdF pmin[W], pmax[W];
        for (unsigned j = 0; j < W; ++j) {
            codes[j] = &sources[j].code(node);
            pmin[j] = SimdF::load(box_table[h * W + j].min);
            pmax[j] = SimdF::load(box_table[h * W + j].max);
        }
        for (unsigned j = 0; j < W; ++j) {
            SimdF amin, amax, bmin, bmax;
            gas_decode_box_code<BLEND>(*codes[j], pmin[j], pmax[j], amin, amax, bmin, bmax);
            amin.store(box_table[pair * W + j].min);
            amax.store(box_table[pair * W + j].max);
            bmin.store(box_table[(pair + 1) * W + j].min);
            bmax.store(box_table[(pair + 1) * W + j].max);
        }
        parent_handle = h;
        parent_flags = c.flags;
        slot_table[pair] = c.first;
        slot_table[pair + 1] = c.second;
        return pair;
    }

    // first_child(h) for the single-ray walks of one code source, which
    // never ask order(): the children's corners (first min, max, second
    // min, max) also come back in corners, as stored.
    template <bool BLEND = false>
    [[gnu::always_inline]] unsigned decode_children(const unsigned& h, SimdF* corners) const
        requires(W == 1)
    {
        uint64_t* const slot_table = slots;
        GasBbox* const box_table = boxes;
        const unsigned pair = 2 * tc->stack_size;
        const uint32_t node = node_of(h);
        const Children c = children_of(node);
        const GasCompressedTree::BoxCode& code = sources[0].code(node);
        const SimdF pmin = SimdF::load(box_table[h].min), pmax = SimdF::load(box_table[h].max);
        gas_decode_box_code<BLEND>(code, pmin, pmax, corners[0], corners[1], corners[2], corners[3]);
        corners[0].store(box_table[pair].min);
        corners[1].store(box_table[pair].max);
        corners[2].store(box_table[pair + 1].min);
        corners[3].store(box_table[pair + 1].max);
        slot_table[pair] = c.first;
        slot_table[pair + 1] = c.second;
        return pair;
    }

    // Called right after first_child(h), whose slot may be reused by then.
    unsigned order(const unsigned& h, const bool* sign) const
    {
        const unsigned flags = h == parent_handle ? parent_flags : nodes[node_of(h)].flags;
        const unsigned axis = (flags & GasCompressedTree::Node::AXIS_MASK) >> GasCompressedTree::Node::AXIS_SHIFT;
        return (sign[axis] ? 1u : 0u) ^ ((flags & GasCompressedTree::Node::FLAG_REVERSE) ? 1u : 0u);
    }

    void box(const unsigned& h, SimdF& min, SimdF& max) const { blend.apply(boxes + h * W, min, max); }
    const float* halves(const unsigned& h) const { return boxes[h].min; }
};

// The nearest hit of one ray through a tree of static codes, as
// gas_traversal::nearest_kernel walks a GasCompressedView (the same pairs,
// leaves, order, cache and bits), but the box and reference of the node at
// hand stay in registers: only the child that waits is stored, with its
// box, at its stack entry. The decoded-box tables of the view would cost
// each pair four stores and two loads more. Starts at the root (not a
// leaf: a tree of one leaf is tested by its owner).
template <class Leaf, bool BLEND = false>
[[gnu::always_inline]] inline void gas_compressed_nearest_kernel(const GasCompressedTree& tree, const void* key,
                                                                 GasTreeCtx& tc, GeometryRaytraceCtx& ctx,
                                                                 const unsigned& ray, const Leaf& leaf)
{
    using namespace gas_traversal;
    typedef GasCompressedTree::Node Node;
    const unsigned leaf_count = tree.get_leaf_count();
    bool cached = false;
    unsigned cached_leaf = 0;
    GasTreeCacheEntry& cache = test_cached_nearest_leaf(key, leaf_count, tc, ctx, ray, leaf, cached, cached_leaf);
    FloatRay own;
    const FloatRay& r = given_or_own(tc, ctx.get_local_ray(ray), ctx.get_tnear(ray), own);
    const SimdF no_spot(0.0f);
    // One waiting box per stack entry.
    gas_reserve_slots(tc, tc.stack_capacity, 1);
    GasTreeStackEntry* const stack = tc.stack.get();
    GasBbox* const waiting = tc.box_table.get();
    const Node* const nodes = tree.get_nodes();
    unsigned size = 0;
    const RUzuzBbox3<float>& root = tree.get_bbox();
    SimdF box_min(root.min.x, root.min.y, root.min.z, 0.0f), box_max(root.max.x, root.max.y, root.max.z, 0.0f);
    uint32_t node = 0;
    // Nonzero for a leaf: the child's bit of its parent's flags, taken only
    // in the branch that walks or stores the child.
    unsigned is_leaf = 0;
    float entry = r.tnear;
    // Only leaf callbacks change the nearest distance: it is read again
    // after each of them; entries compare with its float bound (as in
    // nearest_kernel).
    double nearest_t = ctx.get_tfar(ray);
    float nearest_far = round_up(nearest_t);
    SimdF nearest_far_lanes(nearest_far);
    // Decoded boxes lie in the root's, so with a finite root, a finite
    // origin and a finite nonzero inverse direction no slab distance is
    // 0 x infinity: the pair tests need not open undefined slabs.
    const bool closed = (box_min.is_finite() & box_max.is_finite()).movemask() == 15 && r.closed_slabs();
    const auto walk = [&]<bool OPEN>() [[gnu::always_inline]] {
        for (;;) {
            if (!(entry >= nearest_far)) {
                if (is_leaf) {
                    if (!cached || node != cached_leaf)
                        test_nearest_leaf(node, key, cache, tc, ctx, ray, leaf, nearest_t, nearest_far,
                                          nearest_far_lanes);
                } else {
                    const Node& n = nodes[node];
                    SimdF a_min, a_max, b_min, b_max;
                    gas_decode_node_code<BLEND>(n, box_min, box_max, a_min, a_max, b_min, b_max);
                    float ea = 0.0f, eb = 0.0f;
                    const int hits = r.template test_pair<false, BLEND, OPEN>(a_min, a_max, b_min, b_max,
                                                                              nearest_far_lanes, no_spot, ea, eb);
                    const unsigned flags = n.flags;
                    // The child walked next stays in registers; one that waits
                    // is stored with its box at its stack entry.
                    const auto descend = [&](const uint32_t& child, const unsigned& leaf_bit, const float& child_entry,
                                             const SimdF& child_min, const SimdF& child_max) [[gnu::always_inline]] {
                        node = child;
                        is_leaf = leaf_bit;
                        entry = child_entry;
                        box_min = child_min;
                        box_max = child_max;
                    };
                    const auto wait = [&](const uint32_t& child, const unsigned& leaf_bit, const float& child_entry,
                                          const SimdF& child_min, const SimdF& child_max) [[gnu::always_inline]] {
                        GasTreeStackEntry& pushed = stack[size];
                        pushed.node = child;
                        pushed.leaf = leaf_bit != 0;
                        pushed.entry = child_entry;
                        child_min.store(waiting[size].min);
                        child_max.store(waiting[size].max);
                        ++size;
                    };
                    if (hits == 3) {
                        // The farther child waits; on equal entries the first.
                        if (eb > ea) {
                            wait(n.second, flags & Node::FLAG_SECOND_LEAF, eb, b_min, b_max);
                            descend(n.first, flags & Node::FLAG_FIRST_LEAF, ea, a_min, a_max);
                        } else {
                            wait(n.first, flags & Node::FLAG_FIRST_LEAF, ea, a_min, a_max);
                            descend(n.second, flags & Node::FLAG_SECOND_LEAF, eb, b_min, b_max);
                        }
                        continue;
                    }
                    if (hits == 1) {
                        descend(n.first, flags & Node::FLAG_FIRST_LEAF, ea, a_min, a_max);
                        continue;
                    }
                    if (hits == 2) {
                        descend(n.second, flags & Node::FLAG_SECOND_LEAF, eb, b_min, b_max);
                        continue;
                    }
                }
            }
            if (size == 0) break;
            --size;
            const GasTreeStackEntry& popped = stack[size];
            node = popped.node;
            is_leaf = popped.leaf;
            entry = popped.entry;
            box_min = SimdF::load(waiting[size].min);
            box_max = SimdF::load(waiting[size].max);
        }
    };
    if (closed) walk.template operator()<false>();
    else walk.template operator()<true>();
    tc.stack_size = 0;
    if (!tc.keep_cache) cache.tree = nullptr;
}

template <class Leaf>
RUZUZ_AVX2_KERNEL void gas_compressed_nearest_avx2(const GasCompressedTree& tree, const void* key, GasTreeCtx& tc,
                                                   GeometryRaytraceCtx& ctx, const unsigned& ray, const Leaf& leaf)
{
    gas_compressed_nearest_kernel<Leaf, true>(tree, key, tc, ctx, ray, leaf);
}
// Out of line as the AVX2 one is, so that the caller keeps a small frame.
template <class Leaf>
[[gnu::noinline]] void gas_compressed_nearest_sse2(const GasCompressedTree& tree, const void* key, GasTreeCtx& tc,
                                                   GeometryRaytraceCtx& ctx, const unsigned& ray, const Leaf& leaf)
{
    gas_compressed_nearest_kernel<Leaf>(tree, key, tc, ctx, ray, leaf);
}
template <class Leaf>
inline void gas_compressed_nearest(const GasCompressedTree& tree, const void* key, GasTreeCtx& tc,
                                   GeometryRaytraceCtx& ctx, const unsigned& ray, const Leaf& leaf)
{
    if (ruzuz_kernel_avx2()) gas_compressed_nearest_avx2(tree, key, tc, ctx, ray, leaf);
    else gas_compressed_nearest_sse2(tree, key, tc, ctx, ray, leaf);
}

namespace gas_compressed {

using gas_traversal::FloatRay;

// The query interval in float, never narrower than the double one.
inline float interval_start(const double& t) { return gas_traversal::start_distance(t); }
inline float interval_end(const double& t)
{
    const float f = gas_traversal::round_up(t);
    return f > 0.0f ? f * 1.00000012f : f;
}

// Entry and exit of the ray in the box, widened by their rounding and
// clipped to [start, end]; false when the ray misses it there.
inline bool crossing(const FloatRay& r, const SimdF& box_min, const SimdF& box_max, const float& start,
                     const float& end, float& entry, float& exit)
{
    using gas_traversal::INF;
    const SimdF t0 = (box_min - r.origin) * r.inverse;
    const SimdF t1 = (box_max - r.origin) * r.inverse;
    const SimdF defined = ordered(t0, t1) & SimdF::s_mask_xyz;
    const SimdF lo = select(defined, min(t0, t1), SimdF(-INF));
    const SimdF hi = select(defined, max(t0, t1), SimdF(INF));
    const float e = gas_traversal::max2(gas_traversal::max2(lo.x(), lo.y()), lo.z());
    const float x = gas_traversal::min2(gas_traversal::min2(hi.x(), hi.y()), hi.z());
    // A slab the ray runs beside gives +inf or -inf: outside.
    if (e == INF || x == -INF) return false;
    const float we = e - std::fabs(e) * gas_traversal::ROUNDING - r.slack;
    const float wx = x + std::fabs(x) * gas_traversal::ROUNDING + r.slack;
    entry = gas_traversal::max2(we, start);
    exit = gas_traversal::min2(wx, end);
    return entry <= exit;
}

}  // namespace gas_compressed

// The leaves the ray crosses with their intervals, depth first, the nearer
// sibling first (equal entries: the second child). value maps a leaf
// number to its reported value. A single-leaf tree reports its leaf once.
template <class View, class Value>
void gas_ray_query_walk(const View& view, GasTreeCtx& tc, const RUzuzBasicRay& ray, const double& t_min,
                        const double& t_max, const bool& single_leaf, const Value& value, CoreVector<GasLeafHit>& hits)
{
    using gas_compressed::crossing;
    hits.set_count(0);
    gas_traversal::FloatRay r;
    r.init(ray, t_min);
    const float start = gas_compressed::interval_start(t_min);
    const float end = gas_compressed::interval_end(t_max);
    float entry = start, exit = end;
    unsigned node = 0;
    if (single_leaf) {
        SimdF min, max;
        view.box(0, min, max);
        if (crossing(r, min, max, start, end, entry, exit)) hits.add(GasLeafHit{value(0), entry, exit});
        return;
    }
    tc.stack_size = 0;
    for (;;) {
        if (view.is_leaf(node)) {
            hits.add(GasLeafHit{value(view.leaf_number(node)), entry, exit});
        } else {
            const unsigned a = view.first_child(node);
            SimdF min, max;
            float ea = 0.0f, xa = 0.0f, eb = 0.0f, xb = 0.0f;
            view.box(a, min, max);
            const bool first = crossing(r, min, max, start, end, ea, xa);
            view.box(a + 1, min, max);
            const bool second = crossing(r, min, max, start, end, eb, xb);
            if (first && second) {
                // The farther child waits; equal entries go second child first.
                GasTreeStackEntry& pushed = tc.stack[tc.stack_size++];
                const bool first_waits = ea >= eb;
                pushed.node = first_waits ? a : a + 1;
                pushed.entry = first_waits ? ea : eb;
                pushed.exit = first_waits ? xa : xb;
                node = first_waits ? a + 1 : a;
                entry = first_waits ? eb : ea;
                exit = first_waits ? xb : xa;
                continue;
            }
            if (first || second) {
                node = first ? a : a + 1;
                entry = first ? ea : eb;
                exit = first ? xa : xb;
                continue;
            }
        }
        if (tc.stack_size == 0) return;
        const GasTreeStackEntry& popped = tc.stack[--tc.stack_size];
        node = popped.node;
        entry = popped.entry;
        exit = popped.exit;
    }
}
