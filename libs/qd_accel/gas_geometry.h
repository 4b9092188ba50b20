#pragma once
// GasGeometry: the acceleration handle of one renderable geometry.
//
// create boxes every primitive in single precision (in parallel unless the
// caller already runs on a worker), drops the boxes that are not finite,
// inverted or beyond the float range, and builds a grid tree over the rest:
// a leaf is a primitive, and a leaf hit calls the geometry's
// intersect_primitive once the primitive's shading group has a material.
//
// Shading groups may take their primitives from other versions of the
// geometry: per group, bit 0 of its flags picks the replacement geometry
// instead of the base one, and bit 1 adds the same primitives once more
// from the additional geometry. All four geometries number their
// primitives alike.
//
// Moving geometry gets one motion grid per motion-blur slot, rebuilt on the
// first query whose motion-blur key differs from the one it was built for.
// The memory of the lazily growing trees is tracked and announced to the
// resource layer when it moves by more than a twentieth.
//
// Threads: create runs alone; queries run from any number of render threads
// at once. A slot's key changes only between renders.

#include <atomic>
#include <cstdint>

#include "qd_accel/gas_motion_cache.h"
#include "qd_accel_base/gas_grid_tree.h"
#include "qd_accel_base/gas_grid_tree_motion.h"
#include "qd_accel_base/gas_object.h"
#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread_task.h"

class AppProgressBar;
class CtxMotionBlur;
class GeometryObject;

class GasGeometry : public GasObject {
public:
    // One motion-blur slot: the motion grid and the key it was built for.
    struct MotionData {
        explicit MotionData(GasGeometry& owner);
        MotionData(const MotionData&) = delete;
        MotionData& operator=(const MotionData&) = delete;
        ~MotionData();
        // The slot leaves the cache: its memory no longer counts.
        void retire();
        // The motion grid's memory beyond a grid object's fixed size.
        uint64_t get_tree_memory() const;

        SysThreadLock m_lock;
        GasGridTreeMotion m_tree;
        std::atomic<uint32_t> m_key{0};  // 0: never built
        GasGeometry* m_owner;
        bool m_retired = false;
    };

    // One run of consecutive primitives of one source list.
    class BboxTask : public SysThreadTask {
    public:
        void run(const unsigned int& thread_index) override;

        const CtxEval* m_eval = nullptr;
        const GeometryObject* m_geometry = nullptr;
        const unsigned* m_primitives = nullptr;
        RUzuzBbox3<float>* m_bboxes = nullptr;
        unsigned* m_out_primitives = nullptr;
        unsigned m_offset = 0;
        unsigned m_count = 0;  // the run length, then the valid boxes written
        AppProgressBar* m_progress_bar = nullptr;
    };

    GasGeometry();
    GasGeometry(const GasGeometry&) = delete;
    GasGeometry& operator=(const GasGeometry&) = delete;
    ~GasGeometry() override;

    // False, with only the four pointers replaced, when the flags are not
    // one per shading group of geometry.
    bool create(const CtxEval& eval, const GeometryObject* geometry, const GeometryObject* base_geometry,
                const GeometryObject* replacement_geometry, const GeometryObject* additional_geometry,
                const CoreBasicArray<unsigned int>& group_flags, AppProgressBar* progress_bar);
    // Every group from the base geometry.
    bool create(const CtxEval& eval, const GeometryObject* geometry, const GeometryObject* base_geometry,
                AppProgressBar* progress_bar);

    RUzuzBbox3<double> get_bbox() const override;
    RUzuzBbox3<double> get_bbox_at(const CtxEval& eval, const double& time) const override;
    unsigned long long get_memory_size() const override;

    // Nodes of the grid's top tree (the tree over its cells).
    void get_node_bboxes(const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* out) const;
    void get_island_nodes(CoreVector<unsigned int>& out, const float& threshold) const;
    void get_node_bboxes_at(const CtxEval& eval, const double& time, const CoreBasicArray<unsigned int>& nodes,
                            RUzuzBbox3<float>* out) const;

    unsigned get_primitive_count() const { return m_primitives.get_count(); }
    const unsigned& get_primitive(const unsigned& leaf) const { return m_primitives[leaf]; }
    const GeometryObject* get_geometry(const unsigned& leaf) const;
    const GeometryObject* get_geometry() const { return m_geometry; }
    const CoreArray<unsigned int>& get_group_leaf_counts() const { return m_group_leaf_counts; }
    const unsigned& get_replacement_begin() const { return m_replacement_begin; }
    const unsigned& get_additional_begin() const { return m_additional_begin; }
    const GasGridTree& get_grid_tree() const { return m_grid; }
    // The slot count of the motion cache as it is now.
    unsigned get_motion_slot_count() const { return m_motion.get_count(); }
    // The record of a slot as it is now (null beyond the count).
    const MotionData* peek_motion_data(const unsigned& slot) const { return m_motion.peek(slot); }

    // Leaf boxes for the grid cells and the motion grids.
    static void get_leaf_bboxes(void* user, const CtxEval& eval, const unsigned& count, const unsigned* leaves,
                                RUzuzBbox3<float>* out);
    static void get_leaf_bboxes_at(void* user, const CtxEval& eval, const double& time, const unsigned& count,
                                   const unsigned* leaves, RUzuzBbox3<float>* out);
    // Leaf tests.
    static void primitive_ray_hit_callback(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                           GeometryRaytraceCtx& ctx);
    static void primitive_frustum_hit_callback(void* user, const unsigned& leaf, const CtxEval& eval,
                                               CtxShader& shader, GeometryFrustumCtx& ctx);
    // Object callbacks.
    static void frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                     GeometryFrustumCtx& ctx);
    static void memory_update_callback(const unsigned long long& old_size, const unsigned long long& new_size,
                                       void* owner);

    // Boxes primitives[0 .. count - 1] of geometry; the valid boxes and
    // their primitives go to the outputs from position 0. Returns how many.
    static unsigned compute_bboxes(const CtxEval& eval, const GeometryObject* geometry, const unsigned* primitives,
                                   const unsigned& count, const unsigned& progress_base, RUzuzBbox3<float>* bboxes,
                                   unsigned* out_primitives, AppProgressBar* progress_bar);

    // Rebuilds the slot for the blur's key unless another thread did.
    void update_motion_blur(const CtxEval& eval, const CtxMotionBlur& motion_blur, MotionData& data) const;

private:
    typedef GasMotionCache<MotionData, GasGeometry> MotionCache;

    // The slot of the blur, current for its key; null without one.
    MotionData* get_motion_data(const CtxEval& eval, const CtxMotionBlur& motion_blur) const;
    // Adds change to the tracked memory and announces it when it moved
    // far enough from the last announced value.
    void add_tree_memory(const int64_t& change) const;
    void static_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& nearest) const;
    void motion_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& nearest) const;

    const GeometryObject* m_geometry = nullptr;
    const GeometryObject* m_base_geometry = nullptr;
    const GeometryObject* m_replacement_geometry = nullptr;
    const GeometryObject* m_additional_geometry = nullptr;
    GasGridTree m_grid;
    CoreArray<unsigned int> m_group_leaf_counts;
    CoreArray<unsigned int> m_primitives;
    unsigned m_replacement_begin = 0;
    unsigned m_additional_begin = 0;
    mutable std::atomic<uint64_t> m_advertised_memory{0};
    mutable std::atomic<uint64_t> m_tree_memory{0};
    mutable MotionCache m_motion;
};
