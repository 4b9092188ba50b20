#pragma once
// GasSceneTree: the top acceleration handle of a scene, a tree over the
// scene objects that hands every query down into the objects it reaches.
//
// An object shows the tree a few nodes of its own tree (its sub-boxes); the
// tree makes one leaf per (object, sub-box) with the box carried to world
// space, so a large object gets several tight leaves. A leaf hit carries the
// rays or the frustum into the object's space, runs the object's own query
// from the sub-box node on a scratch record of the shading context, and
// carries nearest-hit paths back to world space.
//
// Objects that are null, have no primitives or a matrix that places nothing
// (determinant 0 or not finite) get no leaf. Moving objects are traced per
// motion-blur slot with the object matrices at the shutter's samples,
// blended per ray; a ray whose blended matrix has no inverse misses the
// object.
//
// Threads: create, dirty_motion_blur and copying run alone; queries run
// from any number of render threads, each with its own shading context.

#include <atomic>
#include <cstdint>
#include <memory>

#include "qd_accel/gas_motion_cache.h"
#include "qd_accel_base/gas_object.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_accel_base/gas_tree_motion.h"
#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread_task.h"

class AppBase;
class AppProgressBar;
class CtxMotionBlur;
class GeometryOverride;
class ModuleSceneObject;

class GasSceneTree : public GasObject {
public:
    typedef RUzuzMatrix4x4<double> Matrix;

    // One motion-blur slot (private/gas_motion_slots.h): the motion tree
    // over the same leaves and the object matrices per sample (entry u x S +
    // k: used object u, sample k).
    typedef std::unique_ptr<Matrix[]> MotionMatrices;
    typedef GasMotionData<GasSceneTree> MotionData;

    // Sub-box nodes of a run of objects.
    class CheckTask : public SysThreadTask {
    public:
        void run(const unsigned int& thread_index) override;

        ModuleSceneObject* const* m_objects = nullptr;
        const CoreBasicArray<GeometryOverride*>* m_overrides = nullptr;
        CoreVector<unsigned int>* m_node_lists = nullptr;
        float m_threshold = 0.0f;
        unsigned m_begin = 0;
        unsigned m_end = 0;
        AppProgressBar* m_progress_bar = nullptr;
    };

    // World leaf boxes and the counts of a run of used objects.
    class BboxTask : public SysThreadTask {
    public:
        void run(const unsigned int& thread_index) override;

        ModuleSceneObject* const* m_objects = nullptr;
        const CoreBasicArray<GeometryOverride*>* m_overrides = nullptr;
        RUzuzBbox3<float>* m_bboxes = nullptr;
        const unsigned* m_node_counts = nullptr;
        const unsigned* m_first_leaves = nullptr;
        const unsigned* m_leaf_nodes = nullptr;
        const unsigned* m_used_objects = nullptr;
        unsigned m_begin = 0;
        unsigned m_end = 0;
        double m_geometry_count = 0.0;
        double m_primitive_count = 0.0;
        AppProgressBar* m_progress_bar = nullptr;
    };

    GasSceneTree();
    GasSceneTree(const GasSceneTree& other);
    GasSceneTree& operator=(const GasSceneTree& other);
    ~GasSceneTree() override;

    // overrides is borrowed (entry i for object i; beyond it none) and must
    // outlive the queries.
    void create(const AppBase& app, const CoreBasicArray<ModuleSceneObject*>& objects,
                const CoreBasicArray<GeometryOverride*>& overrides, AppProgressBar* bar);
    void create(const AppBase& app, const CoreBasicArray<ModuleSceneObject*>& objects, AppProgressBar* bar);

    const CoreArray<ModuleSceneObject*>& get_objects() const { return m_objects; }
    const double& get_geometry_count() const { return m_geometry_count; }
    const double& get_primitive_count() const { return m_primitive_count; }

    RUzuzBbox3<double> get_bbox() const override;
    RUzuzBbox3<double> get_bbox_at(const CtxEval& eval, const double& time) const override;
    void dirty_motion_blur() override;
    unsigned long long get_memory_size() const override;

    // The leaf tables (per used object, per leaf) and the tree.
    const CoreArray<unsigned int>& get_used_objects() const { return m_used_objects; }
    const CoreArray<unsigned int>& get_node_counts() const { return m_node_counts; }
    const CoreArray<unsigned int>& get_first_leaves() const { return m_first_leaves; }
    const CoreArray<unsigned int>& get_leaf_nodes() const { return m_leaf_nodes; }
    const CoreArray<unsigned int>& get_leaf_objects() const { return m_leaf_objects; }
    const GasTree& get_tree() const { return m_tree; }

    void update_motion_blur(const CtxEval& eval, const CtxMotionBlur& blur, MotionData& data) const;

    static void frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                     GeometryFrustumCtx& ctx);

    void leaf_ray_hit_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                             GeometryRaytraceCtx& ctx) const;
    void leaf_ray_hit_nearest_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                     GeometryRaytraceCtx& ctx) const;
    void leaf_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                          GeometryFrustumCtx& ctx) const;
    void leaf_ray_hit_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                             MotionData& data) const;
    void leaf_ray_hit_nearest_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                     GeometryRaytraceCtx& ctx, MotionData& data) const;
    void leaf_ray_hit_nearest_motion_vectors(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                             GeometryRaytraceCtx& ctx, MotionData& data) const;

private:
    typedef GasMotionCache<MotionData, GasSceneTree> MotionCache;
    friend MotionData;
    enum class LeafKind { ALL_HITS, NEAREST, NEAREST_VECTORS };

    // Sets a new slot's leaf callbacks.
    void bind_motion_slot(MotionData& data);
    void build(const AppBase& app, AppProgressBar* bar);
    GeometryOverride* override_of(const unsigned& object) const;
    // The slot of the blur, rebuilt when stale; null without one.
    MotionData* get_motion_data(const CtxEval& eval, const CtxMotionBlur& blur) const;
    void motion_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& nearest) const;
    void static_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& nearest) const;
    void leaf_ray_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                      const LeafKind& kind, const MotionData* data) const;
    void install_tree_callbacks();

    CoreArray<ModuleSceneObject*> m_objects;
    CoreBasicArray<GeometryOverride*> m_overrides;
    CoreArray<unsigned int> m_used_objects;
    CoreArray<unsigned int> m_node_counts;
    CoreArray<unsigned int> m_first_leaves;
    CoreArray<unsigned int> m_leaf_nodes;
    CoreArray<unsigned int> m_leaf_objects;
    GasTree m_tree;
    mutable MotionCache m_motion;
    double m_geometry_count = 0.0;
    double m_primitive_count = 0.0;
};
