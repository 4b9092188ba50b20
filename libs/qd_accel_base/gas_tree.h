#pragma once
// GasTree: a binary bounding-volume tree over an array of item boxes. The
// tree never sees the items; it only knows one box per leaf.
//
// Nodes live in one array of 2n - 1 entries for n leaves; node 0 is the
// root and the two children of an inner node are adjacent, so a child always
// has a larger index than its parent. Each node is two 16-byte halves
// (min + value, max + flags) so a box loads as two four-lane vectors.
//
// A tree is built by one thread; once built it is read-only and may be
// queried by any number of threads.

#include <cstdint>
#include <memory>

#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"

class AppProgressBar;
class CtxEval;
class CtxShader;

// Scratch of the binned split strategies, allocated once per build and
// reused at every node.
struct GasTreeBins {
    static constexpr unsigned BIN_COUNT = 16;
    static constexpr unsigned CANDIDATE_COUNT = BIN_COUNT - 1;
    // Runs of at most this many items are sorted instead of binned.
    static constexpr unsigned SORTED_RUN = 16;

    float bin_counts[BIN_COUNT];
    RUzuzBbox3<float> bin_boxes[BIN_COUNT];
    float left_counts[CANDIDATE_COUNT];
    float right_counts[CANDIDATE_COUNT];
    RUzuzBbox3<float> left_boxes[CANDIDATE_COUNT];
    RUzuzBbox3<float> right_boxes[CANDIDATE_COUNT];
    unsigned scratch = 0;
    unsigned axis = 0;
    unsigned sorted[3][SORTED_RUN];
    const RUzuzVec3<float>* centroids = nullptr;
};

// A build's positions with their centroids and boxes copied alongside, in
// the order of the build's position list and moved with it, so that the
// binned strategies read their runs in sequence instead of through the
// positions. Built by the builds for the binned strategies only.
struct alignas(16) GasRunItem {
    float centroid[4];  // x, y, z, 0
    float min[4];       // the box, w 0
    float max[4];
};
struct GasRunItems {
    // Initialises the copies from the build's boxes and centroids; the
    // positions must still be in their first order (position k at k).
    GasRunItems(const unsigned* positions, const RUzuzBbox3<float>* boxes, const unsigned* indices,
                const RUzuzVec3<float>* centroids, const unsigned& count);
    const unsigned* positions;
    std::unique_ptr<GasRunItem[]> items;
    // The copies of a run of the position list.
    GasRunItem* at(const unsigned* run) const { return items.get() + (run - positions); }
};

// What a build hands to its split strategy.
struct GasTreeSplitContext {
    const RUzuzBbox3<float>* boxes = nullptr;
    // One per build position: the centre of the position's box.
    const RUzuzVec3<float>* centroids = nullptr;
    // Position p uses box item_indices[p]; null when positions are box indices.
    const unsigned* item_indices = nullptr;
    GasTreeBins* bins = nullptr;
    AppProgressBar* progress_bar = nullptr;
    unsigned leaf_counter = 0;
    // The build's run copies when it made them (binned strategies), else
    // null: the strategies then read through the positions.
    GasRunItems* run_items = nullptr;

    const RUzuzBbox3<float>& get_box(const unsigned& position) const
    {
        return boxes[item_indices ? item_indices[position] : position];
    }
};

class GasTree {
public:
    // Reorders the count positions in items and reports how many of them,
    // from the front, go to the first child.
    typedef void (*SplitCallback)(const GasTreeSplitContext& ctx, unsigned* items, unsigned count,
                                  unsigned& left_count);

    struct alignas(16) Node {
        enum : uint32_t { FLAG_LEAF = 1u, AXIS_SHIFT = 1, AXIS_MASK = 6u, FLAG_REVERSE = 8u };

        RUzuzVec3<float> min;
        // Inner node: index of the first child (the second is value + 1); leaf: its leaf number.
        uint32_t value = 0;
        RUzuzVec3<float> max;
        uint32_t flags = 0;

        bool is_leaf() const { return (flags & FLAG_LEAF) != 0; }
        unsigned get_axis() const { return (flags & AXIS_MASK) >> AXIS_SHIFT; }
        unsigned get_reverse() const { return (flags & FLAG_REVERSE) ? 1u : 0u; }
        RUzuzBbox3<float> get_bbox() const { return RUzuzBbox3<float>(min, max); }
    };

    GasTree();
    // A copy would have to duplicate the node array; nothing needs one.
    GasTree(const GasTree&) = delete;
    GasTree& operator=(const GasTree&) = delete;
    virtual ~GasTree();
    virtual uint64_t get_memory_size() const { return m_memory_size; }

    void clear();
    bool is_empty() const { return !m_nodes; }
    const unsigned& get_leaf_count() const { return m_leaf_count; }
    const unsigned& get_node_count() const { return m_node_count; }
    const unsigned& get_depth() const { return m_depth; }
    // The node array (m_node_count entries); null when empty.
    const Node* get_nodes() const { return m_nodes.get(); }

    // The value reported for a leaf: its entry in the leaf-index table when
    // there is one, else the leaf number. The leaf is not range checked.
    unsigned get_leaf_index(const unsigned& leaf) const { return m_leaf_indices ? m_leaf_indices[leaf] : leaf; }
    // Copies get_leaf_count() values; null drops the table. The next build
    // or clear discards it.
    void set_leaf_indices(const unsigned* indices);

    // The root box; a zero box at the origin when the tree is empty.
    RUzuzBbox3<float> get_bbox() const;

    // Only records a strategy: every build chooses its own (see create).
    void set_split_callback(SplitCallback callback) { m_split_callback = callback; }
    SplitCallback get_split_callback() const { return m_split_callback; }

    // Builds over the boxes; leaf k is position k. The strategy follows the
    // bar's application acceleration mode, or is the fast binned SAH without
    // a bar. A count of 0 leaves the tree empty.
    void create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, AppProgressBar* bar);
    // Position k uses boxes[indices[k]]; indices must be below the box count.
    void create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, const CoreBasicArray<unsigned>& indices,
                AppProgressBar* bar);
    void create(const RUzuzBbox3<float>* boxes, const unsigned& count, AppProgressBar* bar);
    void create(const RUzuzBbox3<float>* boxes, const unsigned* indices, const unsigned& count, AppProgressBar* bar);
    // Double boxes are narrowed outward, so every float box holds its item.
    void create(const CoreBasicArray<RUzuzBbox3<double>>& boxes, AppProgressBar* bar);
    void create(const CoreBasicArray<RUzuzBbox3<double>>& boxes, const CoreBasicArray<unsigned>& indices,
                AppProgressBar* bar);

    // Split strategies (only called for runs of three or more items).
    // Midpoint of the centroid bounds on their widest axis.
    static void split_median(const GasTreeSplitContext& ctx, unsigned* items, unsigned count, unsigned& left_count);
    // split_median above 128 items, split_sah_bins_fast otherwise.
    static void split_hybrid(const GasTreeSplitContext& ctx, unsigned* items, unsigned count, unsigned& left_count);
    // Surface area heuristic on the widest centroid axis, 16 bins.
    static void split_sah_bins_fast(const GasTreeSplitContext& ctx, unsigned* items, unsigned count,
                                    unsigned& left_count);
    // Surface area heuristic on all three axes, 16 bins.
    static void split_sah_bins(const GasTreeSplitContext& ctx, unsigned* items, unsigned count, unsigned& left_count);

    // Leaf callbacks. A null function leaves its slot as it was; the user
    // pointer is always stored. The slots survive clear and create.
    void set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest, void* user);
    void set_leaf_frustum_callback(GasLeafFrustumCallback callback, void* user);
    void set_leaf_ray_frustum_callback(GasLeafRayFrustumCallback callback, void* user);
    GasLeafRaytraceCallback get_leaf_raytrace_callback() const { return m_raytrace_callback; }
    GasLeafRaytraceCallback get_leaf_raytrace_nearest_callback() const { return m_raytrace_nearest_callback; }
    void* get_raytrace_user_data() const { return m_raytrace_user_data; }

    // Ray and frustum queries. With single_leaf set, a tree of one leaf
    // calls its callback for that leaf without testing its box. A shading
    // context without scratch chains, or an empty tree, finds nothing.
    // All-hits: leaves whose boxes the rays cross, until the ray has a hit.
    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& single_leaf) const;
    // Leaves that can still hold a hit nearer than the ray's nearest; the
    // query must carry an intersection map.
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                         const bool& single_leaf) const;
    void frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx, const bool& single_leaf) const;
    void ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumCtx& ctx,
                         const bool& single_leaf) const;

    // Refits the leaves to new boxes (leaf k takes boxes[k], or
    // boxes[indices[k]]) without changing the shape. False, and nothing
    // changed, when the count is not the leaf count.
    bool refit(const CoreBasicArray<RUzuzBbox3<float>>& boxes);
    bool refit(const CoreBasicArray<RUzuzBbox3<float>>& boxes, const CoreBasicArray<unsigned>& indices);
    void get_node_bboxes(const CoreBasicArray<unsigned>& nodes, RUzuzBbox3<float>* out) const;
    // out[leaf number] for every leaf; out has room for the leaf count.
    void get_leaf_bboxes(RUzuzBbox3<float>* out) const;
    void get_leaf_bboxes(CoreArray<RUzuzBbox3<float>>& out) const;
    // The leaf numbers of the leaves whose boxes overlap box (touching counts).
    void get_leaves_in_bbox(GasTreeCtx& ctx, const RUzuzBbox3<float>& box, CoreVector<unsigned>& out) const;
    // Up to max_count leaves whose boxes overlap the cube of half-size
    // radius around point, nearest box centre first; returns how many.
    unsigned get_nearest_leaves(GasTreeCtx& ctx, const RUzuzVec3<float>& point, const float& radius,
                                const unsigned& max_count, unsigned* leaves, float* distances) const;
    // Per node, how much of its box its leaves cover: by volume, then by
    // the x-y, y-z and x-z projections.
    void get_node_coverages(CoreArray<RUzuzVec4<float>>& out) const;
    // Disjoint subtrees covering every leaf: leaves, and inner nodes whose
    // coverages all reach threshold.
    void get_island_nodes(CoreVector<unsigned>& out, const float& threshold) const;
    // The summary, to the log at the info level.
    void print() const;

    // Sets the axis and reverse bits of an inner node from its children: the
    // axis and side of the largest gap (earlier candidates win ties).
    static void compute_node_traversal_order(Node& node, const Node& first, const Node& second);
    // (min + max) / 2 in float, also for two ends whose sum overflows.
    static float get_centroid(const float& min, const float& max);
    // The axis of largest extent; x, then y, win ties.
    static unsigned get_best_axis(const RUzuzBbox3<float>& box);
    // Moves the items whose centroid on the axis is at most split to the
    // front and returns how many they are (a NaN coordinate goes back).
    static unsigned sort_items(unsigned* items, const unsigned& count, const RUzuzVec3<float>* centroids,
                               const unsigned& axis, const float& split);

    // Traversal interface, shared by the kernels of every tree form.
    void init_traversal(GasTreeCtx&) const {}
    void deinit_traversal(GasTreeCtx&) const {}
    void free_node(GasTreeCtx&, const unsigned&) const {}
    bool is_node_a_leaf(GasTreeCtx&, const unsigned& node) const { return m_nodes[node].is_leaf(); }
    void get_node_children(GasTreeCtx&, const unsigned& node, unsigned& first, unsigned& second) const
    {
        first = m_nodes[node].value;
        second = first + 1;
    }
    unsigned get_leaf_value(GasTreeCtx&, const unsigned& node) const { return m_nodes[node].value; }
    bool is_leaf_valid(GasTreeCtx&, const unsigned& leaf) const { return leaf < m_leaf_count; }
    unsigned get_node_traversal_order(GasTreeCtx&, const unsigned& node, const RUzuzBasicRay& ray) const
    {
        const Node& n = m_nodes[node];
        return (ray.get_sign()[n.get_axis()] ? 1u : 0u) ^ n.get_reverse();
    }
    void get_node_bbox(GasTreeCtx&, const unsigned& node, GasBbox& box) const;
    // Leaf calls take the leaf number and pass its reported value, as a
    // local copy, to the callback.
    void leaf_ray_hit_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                             void* user) const
    {
        const unsigned value = get_leaf_index(leaf);
        m_raytrace_callback(user, value, eval, shader, ctx);
    }
    void leaf_ray_hit_nearest_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                     GeometryRaytraceCtx& ctx) const
    {
        const unsigned value = get_leaf_index(leaf);
        m_raytrace_nearest_callback(m_raytrace_user_data, value, eval, shader, ctx);
    }
    void leaf_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx) const
    {
        const unsigned value = get_leaf_index(leaf);
        m_frustum_callback(m_frustum_user_data, value, eval, shader, ctx);
    }
    void leaf_ray_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                              GeometryRayFrustumCtx& ctx) const
    {
        const unsigned value = get_leaf_index(leaf);
        m_ray_frustum_callback(m_ray_frustum_user_data, value, eval, shader, ctx);
    }
    void get_node_bbox(GasTreeCtx&, const unsigned& node, SimdF& min, SimdF& max) const
    {
        const float* half = reinterpret_cast<const float*>(&m_nodes[node]);
        min = SimdF::load(half) & SimdF::s_mask_xyz;
        max = SimdF::load(half + 4) & SimdF::s_mask_xyz;
    }

protected:
    // All-hits traversal with every box widened by the ray's spot size.
    void ray_hit_extent(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void ray_hit_extent(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const;

private:
    void refit_nodes(const RUzuzBbox3<float>* boxes, const unsigned* indices);
    void note_finite_boxes();
    void create_nodes(const RUzuzBbox3<float>* boxes, const unsigned* indices, AppProgressBar* bar);
    void recurse_split(GasTreeSplitContext& ctx, Node& node, unsigned depth, unsigned* items, const unsigned& count);
    // The nearest query's walks, apart from its entry so that a single leaf
    // or an empty query takes no walk's frame.
    void single_ray_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                            const unsigned ray) const;
    void packet_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;

    std::unique_ptr<Node[]> m_nodes;
    std::unique_ptr<unsigned[]> m_leaf_indices;
    unsigned m_leaf_count = 0;
    unsigned m_node_count = 0;
    unsigned m_depth = 0;
    // Every node box finite: with a ray of finite origin and nonzero finite
    // inverse direction, no slab distance is 0 x infinity.
    bool m_finite_boxes = false;
    uint64_t m_memory_size = sizeof(GasTree);
    SplitCallback m_split_callback = &GasTree::split_sah_bins_fast;
    GasLeafRaytraceCallback m_raytrace_callback = &gas_leaf_raytrace_none;
    GasLeafRaytraceCallback m_raytrace_nearest_callback = &gas_leaf_raytrace_none;
    GasLeafFrustumCallback m_frustum_callback = &gas_leaf_frustum_none;
    GasLeafRayFrustumCallback m_ray_frustum_callback = &gas_leaf_ray_frustum_none;
    void* m_raytrace_user_data = nullptr;
    void* m_frustum_user_data = nullptr;
    void* m_ray_frustum_user_data = nullptr;
};

static_assert(sizeof(GasTree::Node) == 32, "a node is two 16-byte halves");
