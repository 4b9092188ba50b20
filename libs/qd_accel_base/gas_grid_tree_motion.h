#pragma once
// GasGridTreeMotion: motion blur over a built GasGridTree, its cells kept.
// A GasTreeMotion over the grid's cell tree holds the cell boxes at each
// time sample of a configuration, and each cell has a compressed motion
// tree over the cell's static sub-tree, filled at once by update_samples
// when that sub-tree exists, else (stale) by the first ray that reaches it.
// Only ray queries move; frustum queries use the static grid.
//
// configure and update_samples must not run during queries; the lazy fill
// of a cell runs under the cell's own lock and publishes the cell with
// release order.

#include <atomic>
#include <cstdint>
#include <memory>

#include "qd_accel_base/gas_compressed_tree_motion.h"
#include "qd_accel_base/gas_grid_tree.h"
#include "qd_accel_base/gas_tree_motion.h"

class CtxMotionBlur;
class SysThreadLock;

// The boxes of the given items at an absolute time.
typedef void (*GasLeafBboxAtTimeCallback)(void* user, const CtxEval& eval, const double& time, const unsigned& count,
                                          const unsigned* ids, RUzuzBbox3<float>* boxes);

class GasGridSubTreeMotion : public GasCompressedTreeMotion {
public:
    // The samples still have to be filled.
    std::atomic<bool> m_stale{true};
};

class GasGridTreeMotion {
public:
    GasGridTreeMotion();
    // Owns its sub-trees and locks: not copied.
    GasGridTreeMotion(const GasGridTreeMotion&) = delete;
    GasGridTreeMotion& operator=(const GasGridTreeMotion&) = delete;
    virtual ~GasGridTreeMotion();
    virtual uint64_t get_memory_size() const { return m_memory_size.load(std::memory_order_relaxed); }

    // Nothing changes when grid is the current one.
    void configure(const GasGridTree* grid);
    void clear();
    // Fills every sample of the configuration: all cell boxes, and the
    // cells whose static sub-tree exists; the others stay stale.
    void update_samples(const CtxEval& eval, const CtxMotionBlur& motion_blur);

    void set_leaf_bbox_callbacks(GasLeafBboxAtTimeCallback callback, void* user, const bool& parallel);
    // They reach the sub-trees of later configure calls only.
    void set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest, void* user);
    void set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest,
                                     GasLeafRaytraceCallback nearest_vectors, void* user);
    void set_memory_update_callback(GasMemoryUpdateCallback callback, void* user);

    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void cell_ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const unsigned& cell) const;
    void cell_ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                              const unsigned& cell) const;
    static void grid_cell_ray_hit_callback(void* motion_grid, const unsigned& cell, const CtxEval& eval,
                                           CtxShader& shader, GeometryRaytraceCtx& ctx);
    static void grid_cell_ray_hit_nearest_callback(void* motion_grid, const unsigned& cell, const CtxEval& eval,
                                                   CtxShader& shader, GeometryRaytraceCtx& ctx);

    RUzuzBbox3<float> get_bbox(const unsigned& sample) const { return m_cell_tree.get_bbox(sample); }
    const unsigned& get_sample_count() const { return m_cell_tree.get_sample_count(); }
    const GasGridTree* get_static_tree() const { return m_static_tree; }
    const GasTreeMotion& get_cell_tree() const { return m_cell_tree; }
    const GasGridSubTreeMotion& get_cell_sub_tree(const unsigned& cell) const { return m_sub_trees[cell]; }

private:
    // The cell's motion tree, filled first when it is stale.
    const GasGridSubTreeMotion& get_sub_tree(const CtxEval& eval, CtxShader& shader, const unsigned& cell) const;
    void get_leaf_bboxes_at(const CtxEval& eval, const double& time, const unsigned& count, const unsigned* ids,
                            RUzuzBbox3<float>* boxes) const;
    void add_memory(const int64_t& change) const;
    uint64_t own_size() const;

    const GasGridTree* m_static_tree = nullptr;
    mutable std::unique_ptr<GasGridSubTreeMotion[]> m_sub_trees;
    std::unique_ptr<SysThreadLock[]> m_cell_locks;
    mutable std::atomic<uint64_t> m_memory_size{0};
    GasTreeMotion m_cell_tree;
    GasLeafBboxAtTimeCallback m_leaf_bbox_callback;
    GasLeafRaytraceCallback m_leaf_raytrace_callback = &gas_leaf_raytrace_none;
    GasLeafRaytraceCallback m_leaf_raytrace_nearest_callback = &gas_leaf_raytrace_none;
    GasLeafRaytraceCallback m_leaf_raytrace_nearest_vectors_callback = &gas_leaf_raytrace_none;
    GasMemoryUpdateCallback m_memory_update_callback = nullptr;
    void* m_leaf_raytrace_user_data = nullptr;
    void* m_leaf_bbox_user_data = nullptr;
    void* m_memory_update_user_data = nullptr;
    bool m_parallel_bboxes = false;
};
