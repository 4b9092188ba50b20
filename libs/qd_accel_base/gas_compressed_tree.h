#pragma once
// GasCompressedTree: a binary bounding-volume tree in half the space of a
// GasTree. A node keeps no box of its own, only its two children's boxes,
// each plane quantized to one byte relative to the node's decoded box; a
// leaf is a child reference marked as a leaf. n items take n - 1 nodes of
// 16 bytes. Boxes are decoded top-down while traversing, from the exact
// root box the tree keeps.
//
// Every decoded box contains its child's exact box, whatever the
// coordinates: the encoder checks each quantized plane against the decoder.
//
// Built by one thread; once built read-only and safe to query from any
// number of threads (the traversal state lives in the caller's context).

#include <cstdint>
#include <memory>

#include "qd_accel_base/gas_tree.h"
#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_ray.h"

class AppProgressBar;
class CtxEval;
class CtxShader;

// One leaf a ray crosses, with the part of the query interval inside its box.
struct GasLeafHit {
    unsigned leaf = 0;
    float t_enter = 0.0f;
    float t_exit = 0.0f;
};

// The build hands the same context to the split strategies as GasTree's.
typedef GasTreeSplitContext GasCompressedTreeSplitContext;

struct GasCompressedTreeComputeBboxContext {
    const RUzuzBbox3<float>* boxes = nullptr;
    const unsigned* item_indices = nullptr;
    RUzuzBbox3<float>* node_boxes = nullptr;  // exact box per node
};

struct GasCompressedTreeQuantizeBboxContext {
    const RUzuzBbox3<float>* boxes = nullptr;
    const unsigned* item_indices = nullptr;
    const RUzuzBbox3<float>* node_boxes = nullptr;
    // Decoded box of node k at k, of leaf l at node count + l.
    RUzuzBbox3<float>* decoded_boxes = nullptr;
};

class GasCompressedTree {
public:
    // The two child boxes relative to a parent box.
    struct BoxCode {
        uint8_t min_offsets[3];
        // Bit a: the minimum plane of axis a is the first child's; bit 3 + a
        // the same for the maximum plane.
        uint8_t owner_bits;
        uint8_t max_offsets[3];
    };

    struct alignas(16) Node {
        enum : uint8_t { FLAG_FIRST_LEAF = 1, FLAG_SECOND_LEAF = 2, AXIS_SHIFT = 2, AXIS_MASK = 12, FLAG_REVERSE = 16 };

        BoxCode code;
        uint8_t flags;
        uint32_t first;
        uint32_t second;

        unsigned get_axis() const { return (flags & AXIS_MASK) >> AXIS_SHIFT; }
        unsigned get_reverse() const { return (flags & FLAG_REVERSE) ? 1u : 0u; }
    };

    GasCompressedTree();
    // Copies are deep: each tree owns its own arrays.
    GasCompressedTree(const GasCompressedTree& other);
    GasCompressedTree& operator=(const GasCompressedTree& other);
    virtual ~GasCompressedTree();
    virtual uint64_t get_memory_size() const { return m_memory_size; }

    void clear();
    bool is_empty() const { return m_node_count == 0; }
    const unsigned& get_leaf_count() const { return m_leaf_count; }
    const unsigned& get_node_count() const { return m_node_count; }
    const unsigned& get_depth() const { return m_depth; }
    const unsigned& get_root_index() const { return m_root_index; }
    const RUzuzBbox3<float>& get_bbox() const { return m_bbox; }
    // The node array (get_node_count() entries); null when empty.
    const Node* get_nodes() const { return m_nodes.get(); }
    unsigned get_leaf_index(const unsigned& leaf) const { return m_leaf_indices ? m_leaf_indices[leaf] : leaf; }
    // Copies get_leaf_count() values; null drops the table. The next build
    // or clear discards it.
    void set_leaf_indices(const unsigned* indices);

    static unsigned get_best_axis(const RUzuzBbox3<float>& box) { return GasTree::get_best_axis(box); }
    static unsigned sort_items(unsigned* items, const unsigned& count, const RUzuzVec3<float>* centroids,
                               const unsigned& axis, const float& split)
    {
        return GasTree::sort_items(items, count, centroids, axis, split);
    }

    // Decodes the children's boxes from a parent box; both encoder and
    // traversal go through it, so they see the same boxes.
    static void decode_box_code(const BoxCode& code, const SimdF& parent_min, const SimdF& parent_max, SimdF& first_min,
                                SimdF& first_max, SimdF& second_min, SimdF& second_max);
    // The code of two exact child boxes a and b relative to the decoded parent.
    static BoxCode encode_box_code(const RUzuzBbox3<float>& parent, const RUzuzBbox3<float>& a,
                                   const RUzuzBbox3<float>& b);

    // Builds: leaf k is position k (boxes[indices[k]] or boxes[k]).
    void create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, AppProgressBar* bar);
    void create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, const CoreBasicArray<unsigned>& indices,
                AppProgressBar* bar);
    void create(const RUzuzBbox3<float>* boxes, const unsigned& count, AppProgressBar* bar);
    void create(const RUzuzBbox3<float>* boxes, const unsigned* indices, const unsigned& count, AppProgressBar* bar);
    // Double boxes are narrowed outward. With indices, leaf k is position k
    // of the index list and reports k until a leaf-index table is set.
    void create(const CoreBasicArray<RUzuzBbox3<double>>& boxes, AppProgressBar* bar);
    void create(const CoreBasicArray<RUzuzBbox3<double>>& boxes, const CoreBasicArray<unsigned>& indices,
                AppProgressBar* bar);

    // Leaf callbacks: a null function keeps its slot; the user pointer is
    // always stored.
    void set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest, void* user);
    void set_leaf_frustum_callback(GasLeafFrustumCallback callback, void* user);
    void set_leaf_ray_frustum_callback(GasLeafRayFrustumCallback callback, void* user);
    void* get_raytrace_user_data() const { return m_raytrace_user_data; }

    // Queries. A tree of one leaf calls its callback without a box test; an
    // empty tree, or a shading context without scratch chains, finds nothing.
    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const;
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const;
    void frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx) const;
    void frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx, void* user) const;
    void ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumCtx& ctx) const;
    // The leaves the ray crosses between t_min and t_max, front to back
    // along a depth-first walk; the vector is untouched on an empty tree.
    void ray_query(CtxShader& shader, const RUzuzBasicRay& ray, const double& t_min, const double& t_max,
                   CoreVector<GasLeafHit>& hits) const;

    // Generic traversal by slots of the context's tables.
    void init_traversal(GasTreeCtx& ctx) const;
    void deinit_traversal(GasTreeCtx&) const {}
    void get_node_children(GasTreeCtx& ctx, const unsigned& slot, unsigned& first, unsigned& second) const;
    unsigned get_node_traversal_order(GasTreeCtx& ctx, const unsigned& slot, const RUzuzBasicRay& ray) const;
    void get_node_bbox(GasTreeCtx& ctx, const unsigned& slot, GasBbox& box) const;
    void get_node_bbox(GasTreeCtx& ctx, const unsigned& slot, SimdF& min, SimdF& max) const;
    unsigned get_leaf_value(GasTreeCtx& ctx, const unsigned& slot) const;
    bool is_node_a_leaf(GasTreeCtx& ctx, const unsigned& slot) const;
    bool is_leaf_valid(GasTreeCtx&, const unsigned& leaf) const { return leaf < m_leaf_count; }
    void free_node(GasTreeCtx& ctx, const unsigned& slot) const;

    // Leaf invocations: the leaf number goes to the callback as its value.
    void leaf_ray_hit_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                             void* user) const
    {
        const unsigned value = get_leaf_index(leaf);
        m_raytrace_callback(user, value, eval, shader, ctx);
    }
    void leaf_ray_hit_nearest_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                     GeometryRaytraceCtx& ctx, void* user) const
    {
        const unsigned value = get_leaf_index(leaf);
        m_raytrace_nearest_callback(user, value, eval, shader, ctx);
    }
    void leaf_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx,
                          void* user) const
    {
        const unsigned value = get_leaf_index(leaf);
        m_frustum_callback(user, value, eval, shader, ctx);
    }
    void leaf_ray_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                              GeometryRayFrustumCtx& ctx) const
    {
        const unsigned value = get_leaf_index(leaf);
        m_ray_frustum_callback(m_ray_frustum_user_data, value, eval, shader, ctx);
    }

    // Exact node boxes from leaf boxes (used again by the motion tree).
    void compute_bboxes(GasCompressedTreeComputeBboxContext& ctx, const unsigned& node, RUzuzBbox3<float>& box) const;

private:
    friend class GasCompressedTreeMotion;

    void copy_from(const GasCompressedTree& other);
    void create_nodes(const RUzuzBbox3<float>* boxes, const unsigned* indices, AppProgressBar* bar);
    void recurse_split(GasCompressedTreeSplitContext& ctx, const unsigned& node, unsigned depth, unsigned* items,
                       const unsigned& count);
    void quantize_tree(GasCompressedTreeQuantizeBboxContext& ctx, const unsigned& node,
                       const RUzuzBbox3<float>& box) const;
    // With codes, node k's code goes to codes + k * stride and the
    // traversal bits stay; without, into the node with its bits.
    void quantize_codes(GasCompressedTreeQuantizeBboxContext& ctx, const unsigned& node, const RUzuzBbox3<float>& box,
                        uint8_t* codes, const size_t& stride) const;
    void ray_hit_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const;
    void ray_hit_nearest_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const;
    // Its walks, apart from the entry so that a single leaf or an empty
    // query takes no walk's frame.
    void single_ray_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user,
                            const unsigned ray) const;
    void packet_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const;
    void frustum_hit_query(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx, void* user) const;

    static void split_sah_bins(const GasCompressedTreeSplitContext& ctx, unsigned* items, unsigned count,
                               unsigned& left_count)
    {
        GasTree::split_sah_bins(ctx, items, count, left_count);
    }
    static void split_sah_bins_fast(const GasCompressedTreeSplitContext& ctx, unsigned* items, unsigned count,
                                    unsigned& left_count)
    {
        GasTree::split_sah_bins_fast(ctx, items, count, left_count);
    }
    static void split_median(const GasCompressedTreeSplitContext& ctx, unsigned* items, unsigned count,
                             unsigned& left_count)
    {
        GasTree::split_median(ctx, items, count, left_count);
    }
    static void split_hybrid(const GasCompressedTreeSplitContext& ctx, unsigned* items, unsigned count,
                             unsigned& left_count)
    {
        GasTree::split_hybrid(ctx, items, count, left_count);
    }

    // Node is 16-byte aligned, so the array is too.
    std::unique_ptr<Node[]> m_nodes;
    RUzuzBbox3<float> m_bbox;
    unsigned m_root_index = 0xFFFFFFFFu;
    std::unique_ptr<unsigned[]> m_leaf_indices;
    unsigned m_leaf_count = 0;
    unsigned m_node_count = 0;
    unsigned m_depth = 0;
    uint64_t m_memory_size = sizeof(GasCompressedTree);
    GasTree::SplitCallback m_split_callback = &GasCompressedTree::split_sah_bins_fast;
    GasLeafRaytraceCallback m_raytrace_callback = &gas_leaf_raytrace_none;
    GasLeafRaytraceCallback m_raytrace_nearest_callback = &gas_leaf_raytrace_none;
    GasLeafFrustumCallback m_frustum_callback = &gas_leaf_frustum_none;
    GasLeafRayFrustumCallback m_ray_frustum_callback = &gas_leaf_ray_frustum_none;
    void* m_raytrace_user_data = nullptr;
    void* m_frustum_user_data = nullptr;
    void* m_ray_frustum_user_data = nullptr;
};

static_assert(sizeof(GasCompressedTree::BoxCode) == 7, "a box code is seven bytes");
static_assert(sizeof(GasCompressedTree::Node) == 16, "a node is one 16-byte vector");
