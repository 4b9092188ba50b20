#pragma once
// GasGridTree: a large item set in two levels. A uniform grid sorts the
// items into cells by the centres of their boxes; a GasTree over the boxes
// of the non-empty cells is built at once, and each cell gets its own
// compressed tree only when a query first reaches it, over boxes asked
// from the owner at that moment (in parallel for large cells).
//
// Queries may run on many threads. The first to reach a cell builds its
// tree under the cell's own lock and publishes it with release order;
// others read it with acquire order and take the lock only when it is
// still missing. create, clear and the setters must not run during queries.

#include <atomic>
#include <cstdint>
#include <memory>

#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"

class AppBase;
class SysThreadLock;

class GasGridSubTree : public GasCompressedTree {};

// Writes the boxes of the count items whose values are ids[0 .. count - 1].
typedef void (*GasLeafBboxCallback)(void* user, const CtxEval& eval, const unsigned& count, const unsigned* ids,
                                    RUzuzBbox3<float>* boxes);
typedef void (*GasMemoryUpdateCallback)(const unsigned long long& old_size, const unsigned long long& new_size,
                                        void* user);

class GasGridTree {
public:
    struct Cell {
        std::atomic<GasGridSubTree*> sub_tree{nullptr};  // null until built
        unsigned first = 0;                              // first position in the item list
        unsigned count = 0;
    };

    GasGridTree();
    // A grid owns its cells, locks and sub-trees: not copied.
    GasGridTree(const GasGridTree&) = delete;
    GasGridTree& operator=(const GasGridTree&) = delete;
    virtual ~GasGridTree();
    virtual uint64_t get_memory_size() const { return m_memory_size.load(std::memory_order_relaxed); }

    // Builds the grid of about cells cells; item j is position j (of the
    // boxes, or of ids). Sub-trees wait for the first query.
    void create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, const unsigned& cells, AppProgressBar* bar);
    void create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, const CoreBasicArray<unsigned>& ids,
                const unsigned& cells, AppProgressBar* bar);
    void create(const RUzuzBbox3<float>* boxes, const unsigned& count, const unsigned& cells, AppProgressBar* bar);
    void create(const RUzuzBbox3<float>* boxes, const unsigned* ids, const unsigned& count, const unsigned& cells,
                AppProgressBar* bar);
    // Asks the leaf box callback for the boxes of the ids first.
    void create(const CtxEval& eval, const CoreBasicArray<unsigned>& ids, const unsigned& cells, AppProgressBar* bar);
    void clear();
    // Entry k of the item list reports values[items[k]]; null drops the table.
    void set_leaf_indices(const unsigned* values);

    // Null callbacks keep their slots; user pointers are always stored.
    // Sub-trees take the leaf callbacks when they are built.
    void set_leaf_bbox_callbacks(GasLeafBboxCallback callback, void* user, const bool& parallel);
    void set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest, void* user);
    void set_leaf_frustum_callback(GasLeafFrustumCallback callback, void* user);
    void set_leaf_ray_frustum_callback(GasLeafRayFrustumCallback callback, void* user);
    // Stored as given; null removes it. May be called from any render thread.
    void set_memory_update_callback(GasMemoryUpdateCallback callback, void* user);

    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    void frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx) const;
    void ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumCtx& ctx) const;

    void cell_ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const unsigned& cell) const;
    void cell_ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                              const unsigned& cell) const;
    void cell_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx, const unsigned& cell) const;
    void cell_ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumCtx& ctx,
                              const unsigned& cell) const;
    static void grid_cell_ray_hit_callback(void* grid, const unsigned& cell, const CtxEval& eval, CtxShader& shader,
                                           GeometryRaytraceCtx& ctx);
    static void grid_cell_ray_hit_nearest_callback(void* grid, const unsigned& cell, const CtxEval& eval,
                                                   CtxShader& shader, GeometryRaytraceCtx& ctx);
    static void grid_cell_frustum_hit_callback(void* grid, const unsigned& cell, const CtxEval& eval, CtxShader& shader,
                                               GeometryFrustumCtx& ctx);
    static void grid_cell_ray_frustum_hit_callback(void* grid, const unsigned& cell, const CtxEval& eval,
                                                   CtxShader& shader, GeometryRayFrustumCtx& ctx);

    RUzuzBbox3<float> get_bbox() const { return m_cell_tree.get_bbox(); }
    const GasTree& get_cell_tree() const { return m_cell_tree; }
    unsigned get_cell_count() const { return m_cell_count; }
    const Cell& get_cell(const unsigned& cell) const { return m_cells[cell]; }
    const CoreArray<unsigned>& get_items() const { return m_items; }
    const unsigned* get_leaf_indices() const { return m_leaf_indices.get(); }

    // The cell's sub-tree, built first when it is missing.
    const GasGridSubTree& get_sub_tree(const CtxEval& eval, const unsigned& cell) const;
    // The boxes of count items by the leaf box callback, in tasks of about
    // 256 items for 512 items or more when the callback may run in parallel.
    void get_leaf_bboxes(const CtxEval& eval, const unsigned& count, const unsigned* ids,
                         RUzuzBbox3<float>* boxes) const;

private:
    void create_grid(const RUzuzBbox3<float>* boxes, const unsigned* ids, const unsigned& count, const unsigned& cells,
                     AppProgressBar* bar);
    const GasGridSubTree& create_sub_tree(const CtxEval& eval, const unsigned& cell) const;
    void add_memory(const int64_t& change) const;

    CoreArray<unsigned> m_items;
    std::unique_ptr<unsigned[]> m_leaf_indices;
    std::unique_ptr<Cell[]> m_cells;
    unsigned m_cell_count = 0;
    std::unique_ptr<SysThreadLock[]> m_cell_locks;
    // The owners of the published sub-trees, written under the cell locks.
    mutable std::unique_ptr<std::unique_ptr<GasGridSubTree>[]> m_sub_trees;
    mutable std::atomic<uint64_t> m_memory_size{sizeof(GasGridTree)};
    GasTree m_cell_tree;
    AppBase* m_application = nullptr;
    CoreString m_label;
    GasLeafBboxCallback m_leaf_bbox_callback;
    GasLeafRaytraceCallback m_leaf_raytrace_callback = &gas_leaf_raytrace_none;
    GasLeafRaytraceCallback m_leaf_raytrace_nearest_callback = &gas_leaf_raytrace_none;
    GasLeafFrustumCallback m_leaf_frustum_callback = &gas_leaf_frustum_none;
    GasLeafRayFrustumCallback m_leaf_ray_frustum_callback = &gas_leaf_ray_frustum_none;
    GasMemoryUpdateCallback m_memory_update_callback = nullptr;
    void* m_leaf_raytrace_user_data = nullptr;
    void* m_leaf_bbox_user_data = nullptr;
    void* m_leaf_frustum_user_data = nullptr;
    void* m_leaf_ray_frustum_user_data = nullptr;
    void* m_memory_update_user_data = nullptr;
    bool m_parallel_bboxes = false;
};
