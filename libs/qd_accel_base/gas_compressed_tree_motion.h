#pragma once
// GasCompressedTreeMotion: a built GasCompressedTree made usable for
// motion blur. The static tree fixes the shape; per node and time sample
// the motion tree keeps one 7-byte box code relative to that sample's own
// decoded boxes, and per sample the exact root box. Rays traverse with
// boxes blended between the two samples around their time, or, in the
// velocity form, between the static boxes and one extreme sample.
//
// The static tree is not owned; it must outlive the motion tree and stay
// unchanged while the motion tree uses it.

#include <cstdint>
#include <memory>

#include "qd_accel_base/gas_compressed_tree.h"

class GasCompressedTreeMotion {
public:
    GasCompressedTreeMotion();
    // Copies are deep; the static tree is shared.
    GasCompressedTreeMotion(const GasCompressedTreeMotion& other);
    GasCompressedTreeMotion& operator=(const GasCompressedTreeMotion& other);
    virtual ~GasCompressedTreeMotion();
    virtual uint64_t get_memory_size() const;

    void clear();
    // Keeps the samples when tree and count are the current ones;
    // otherwise allocates them, undefined until set_sample.
    void configure(const GasCompressedTree* tree, const unsigned& sample_count);
    // Fills one sample: leaf l takes boxes[leaf_indices[l]] (or boxes[l]).
    // False, writing nothing, when the sample is out of range, the count of
    // boxes or indices is not the leaf count, or an index is out of range.
    bool set_sample(const unsigned& sample, const CoreBasicArray<RUzuzBbox3<float>>& boxes,
                    const CoreBasicArray<unsigned>& leaf_indices);

    void set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest, void* user);
    void set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest_1,
                                     GasLeafRaytraceCallback nearest_2, void* user);
    void set_velocity_time_scale(const float& scale) { m_velocity_time_scale = scale; }
    const float& get_velocity_time_scale() const { return m_velocity_time_scale; }

    const GasCompressedTree* get_static_tree() const { return m_static_tree; }
    const unsigned& get_sample_count() const { return m_sample_count; }
    const RUzuzBbox3<float>& get_bbox(const unsigned& sample) const { return m_sample_bboxes[sample]; }
    const unsigned& get_depth() const { return m_static_tree->get_depth(); }
    const unsigned& get_leaf_count() const { return m_static_tree->get_leaf_count(); }
    const unsigned& get_node_count() const { return m_static_tree->get_node_count(); }
    const unsigned& get_root_index() const { return m_static_tree->get_root_index(); }
    bool is_empty() const { return !m_static_tree || m_static_tree->is_empty(); }
    // The code of a node at a sample.
    const GasCompressedTree::BoxCode& get_sample_code(const unsigned& node, const unsigned& sample) const;

    // Each ray at its time: two samples or more blend the two around it,
    // fewer let the static tree answer with its own callbacks.
    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const;
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const;
    // The velocity form with exactly two samples (sample 0 at time -1 and
    // sample 1 at +1 over the time scale); three or more blend as above.
    void ray_hit_velocity(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void ray_hit_velocity(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const;
    void ray_hit_nearest_velocity(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void ray_hit_nearest_velocity(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user) const;
    // GasCompressedTree::ray_query on the boxes between sample and
    // sample + 1 at the weight (the last sample stands in past the end).
    void ray_query(CtxShader& shader, const unsigned& sample, const float& weight, const RUzuzBasicRay& ray,
                   const double& t_min, const double& t_max, CoreVector<GasLeafHit>& hits) const;
    void ray_query_velocity(CtxShader& shader, const float& time, const RUzuzBasicRay& ray, const double& t_min,
                            const double& t_max, CoreVector<GasLeafHit>& hits) const;

    void leaf_ray_hit_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                             void* user) const
    {
        const unsigned value = m_static_tree->get_leaf_index(leaf);
        m_raytrace_motion_callback(user, value, eval, shader, ctx);
    }
    // The query's motion selector 2 takes the second nearest callback.
    void leaf_ray_hit_nearest_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                     GeometryRaytraceCtx& ctx, void* user) const
    {
        const unsigned value = m_static_tree->get_leaf_index(leaf);
        m_raytrace_nearest_motion_callbacks[ctx.m_motion_mode >= 2 ? 1 : 0](user, value, eval, shader, ctx);
    }

private:
    void copy_from(const GasCompressedTreeMotion& other);
    void free_samples();
    void query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user, const bool& nearest_hits,
               const bool& velocity) const;

    const GasCompressedTree* m_static_tree = nullptr;
    // Node k's code for sample s at (k x sample count + s) x 7 bytes.
    std::unique_ptr<uint8_t[]> m_sample_codes;
    std::unique_ptr<RUzuzBbox3<float>[]> m_sample_bboxes;
    unsigned m_sample_count = 0;
    float m_velocity_time_scale = 1.0f;
    GasLeafRaytraceCallback m_raytrace_motion_callback = &gas_leaf_raytrace_none;
    GasLeafRaytraceCallback m_raytrace_nearest_motion_callbacks[2] = {&gas_leaf_raytrace_none, &gas_leaf_raytrace_none};
    void* m_raytrace_motion_user_data = nullptr;
};
