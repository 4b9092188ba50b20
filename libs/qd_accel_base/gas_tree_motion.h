#pragma once
// GasTreeMotion: a built GasTree made usable for motion blur. The static
// tree fixes the shape (nodes, children, leaf numbers, traversal bits); the
// motion tree adds one box per node and time sample, and its queries
// interpolate each node's box between the two samples around the ray's
// time. All samples of a node are adjacent, so one interpolation reads two
// neighbouring boxes.
//
// The static tree is not owned; it must outlive the motion tree and must
// not be rebuilt while the motion tree uses it.

#include <cstdint>
#include <memory>

#include "qd_accel_base/gas_tree.h"

class GasTreeMotion {
public:
    GasTreeMotion() = default;
    // A copy would share nothing but has no user: none.
    GasTreeMotion(const GasTreeMotion&) = delete;
    GasTreeMotion& operator=(const GasTreeMotion&) = delete;
    virtual ~GasTreeMotion();
    // The object, plus 24 bytes per node and sample while boxes are held.
    virtual uint64_t get_memory_size() const;

    void clear();
    // Keeps the boxes when tree and count are the current ones; otherwise
    // allocates count x node count boxes, undefined until set_sample.
    void configure(const GasTree* tree, const unsigned& sample_count);
    // Fills one sample: leaf k takes boxes[indices[k]] (or boxes[k] without
    // indices), inner nodes the union of their children. False, changing
    // nothing, when the item count is not the leaf count or the sample is
    // out of range.
    bool set_sample(const unsigned& sample, const CoreBasicArray<RUzuzBbox3<float>>& boxes,
                    const CoreBasicArray<unsigned>& indices);

    const GasTree* get_static_tree() const { return m_static_tree; }
    const unsigned& get_sample_count() const { return m_sample_count; }
    const unsigned& get_leaf_count() const { return m_static_tree->get_leaf_count(); }
    const unsigned& get_node_count() const { return m_static_tree->get_node_count(); }
    const unsigned& get_depth() const { return m_static_tree->get_depth(); }
    bool is_empty() const { return m_static_tree->is_empty(); }

    // The root box at the sample; a zero box when the sample is out of range.
    RUzuzBbox3<float> get_bbox(const unsigned& sample) const;
    // out[leaf number] at the sample; zero boxes when it is out of range.
    void get_leaf_bboxes(const unsigned& sample, RUzuzBbox3<float>* out) const;
    // (1 - time) x sample + time x (sample + 1); zero boxes when sample + 1
    // is out of range.
    void get_leaf_bboxes(const unsigned& sample, const float& time, RUzuzBbox3<float>* out) const;
    void get_leaf_bboxes(const unsigned& sample, CoreArray<RUzuzBbox3<float>>& out) const;
    void get_leaf_bboxes(const unsigned& sample, const float& time, CoreArray<RUzuzBbox3<float>>& out) const;
    void get_node_bboxes(const unsigned& sample, const CoreBasicArray<unsigned>& nodes, RUzuzBbox3<float>* out) const;
    void get_node_bboxes(const unsigned& sample, const float& time, const CoreBasicArray<unsigned>& nodes,
                         RUzuzBbox3<float>* out) const;

    // A non-null all_hits replaces the all-hits callback, a non-null nearest
    // both nearest callbacks; the user pointer is always stored.
    void set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest, void* user);
    // Each non-null callback replaces its own slot.
    void set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest,
                                     GasLeafRaytraceCallback nearest_vectors, void* user);

    // With two or more samples the node boxes follow each ray's time and
    // the motion callbacks are called; with fewer the static tree answers
    // with its own callbacks.
    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& single_leaf) const;
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                         const bool& single_leaf) const;

    // Traversal interface: the shape is the static tree's.
    void init_traversal(GasTreeCtx&) const {}
    void deinit_traversal(GasTreeCtx&) const {}
    void free_node(GasTreeCtx&, const unsigned&) const {}
    bool is_node_a_leaf(GasTreeCtx& ctx, const unsigned& node) const
    {
        return m_static_tree->is_node_a_leaf(ctx, node);
    }
    void get_node_children(GasTreeCtx& ctx, const unsigned& node, unsigned& first, unsigned& second) const
    {
        m_static_tree->get_node_children(ctx, node, first, second);
    }
    unsigned get_leaf_value(GasTreeCtx& ctx, const unsigned& node) const
    {
        return m_static_tree->get_leaf_value(ctx, node);
    }
    bool is_leaf_valid(GasTreeCtx& ctx, const unsigned& leaf) const { return m_static_tree->is_leaf_valid(ctx, leaf); }
    unsigned get_node_traversal_order(GasTreeCtx& ctx, const unsigned& node, const RUzuzBasicRay& ray) const
    {
        return m_static_tree->get_node_traversal_order(ctx, node, ray);
    }
    // The node's box stored for the sample, fourth lanes 0.
    void get_blurred_node_bbox(GasTreeCtx&, const unsigned& node, const unsigned& sample, GasBbox& box) const
    {
        const RUzuzBbox3<float>& b = get_sample_bbox(node, sample);
        for (unsigned k = 0; k < 3; ++k) {
            box.min[k] = b.min[k];
            box.max[k] = b.max[k];
        }
        box.min[3] = box.max[3] = 0.0f;
    }
    void get_blurred_node_bbox(GasTreeCtx& ctx, const unsigned& node, const unsigned& sample, SimdF& min,
                               SimdF& max) const
    {
        GasBbox box;
        get_blurred_node_bbox(ctx, node, sample, box);
        min = SimdF::load(box.min);
        max = SimdF::load(box.max);
    }

    // The box of a node at a sample, as stored.
    const RUzuzBbox3<float>& get_sample_bbox(const unsigned& node, const unsigned& sample) const
    {
        return m_sample_bboxes[size_t(node) * m_sample_count + sample];
    }
    // Leaf calls: the static tree's reported value and this tree's user
    // pointer. Motion mode 2 and above take the motion-vector callback.
    void leaf_ray_hit_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                             GeometryRaytraceCtx& ctx) const
    {
        const unsigned value = m_static_tree->get_leaf_index(leaf);
        m_raytrace_callback(m_raytrace_user_data, value, eval, shader, ctx);
    }
    void leaf_ray_hit_nearest_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                     GeometryRaytraceCtx& ctx) const
    {
        const unsigned value = m_static_tree->get_leaf_index(leaf);
        const GasLeafRaytraceCallback callback =
            ctx.m_motion_mode >= 2 ? m_raytrace_nearest_vectors_callback : m_raytrace_nearest_callback;
        callback(m_raytrace_user_data, value, eval, shader, ctx);
    }

private:
    void query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& single_leaf,
               const bool& nearest_hits) const;

    const GasTree* m_static_tree = nullptr;
    std::unique_ptr<RUzuzBbox3<float>[]> m_sample_bboxes;
    unsigned m_sample_count = 0;
    GasLeafRaytraceCallback m_raytrace_callback = &gas_leaf_raytrace_none;
    GasLeafRaytraceCallback m_raytrace_nearest_callback = &gas_leaf_raytrace_none;
    GasLeafRaytraceCallback m_raytrace_nearest_vectors_callback = &gas_leaf_raytrace_none;
    void* m_raytrace_user_data = nullptr;
};
