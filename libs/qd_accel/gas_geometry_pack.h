#pragma once
// GasGeometryPack: one acceleration handle over the placed items of a
// geometry pack. Each item places one of the pack's geometries with an
// object-to-world matrix; the top tree's leaves are (item, island node of
// the item's GasGeometry) pairs with their boxes carried to world space. A
// ray reaching a leaf is carried into the item's space and traverses the
// item's GasGeometry from that island node; nearest hits come back to world
// space.
//
// Items of one geometry share one GasGeometry; a pack built with
// displacement has one per item, and a displaced item's is built by the
// first ray that reaches it (its leaf box meanwhile is the base geometry's
// box grown on every axis by the length of the displacement bound, in the
// item's own space, then carried to world space: the shells move vertices
// along their normals by up to that length). Each tree is published once,
// under its own lock.
//
// An item gets no leaf when its base geometry is missing or has no
// primitives, its matrix places nothing (determinant 0 or not finite), an
// index or entry it needs is missing from the arrays given, or its tree
// yields no island node. Moving items are traced per motion-blur slot with
// the item matrices at the shutter's samples (from the matrices callback,
// or the matrices given to create without one), blended per ray; a ray
// whose blend has no inverse misses the item.
//
// A containment frustum query counts each visible item once on both sides:
// one hit per item that lies wholly inside (tested at the item's first
// leaf, which the frustum reaches whenever the item is inside), against an
// expected count of every visible item.
//
// Threads: create runs alone; queries run from any number of render
// threads at once.

#include <atomic>
#include <cstdint>
#include <memory>

#include "qd_accel/gas_geometry.h"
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

class AppProgressBar;
class CtxMotionBlur;
class GeometryObject;
class ModuleDisplacement;
class OfApp;

class GasGeometryPack : public GasObject {
public:
    typedef RUzuzMatrix4x4<double> Matrix;
    // Runs before a leaf traverses an item of its geometry.
    typedef void (*PreHitCallback)(const CtxEval& eval, GeometryRaytraceCtx& ctx, void* data);
    // Fills one object-to-world matrix per item at the time.
    typedef void (*MatricesCallback)(void* user, const double& time, Matrix* out);

    // One motion-blur slot (private/gas_motion_slots.h): the motion tree
    // over the same leaves and the item matrices per sample (entry p x S +
    // s: placed item p at sample s).
    typedef CoreArray<Matrix> MotionMatrices;
    typedef GasMotionData<GasGeometryPack> MotionData;

    class CheckTask : public SysThreadTask {
    public:
        void run(const unsigned int& thread_index) override;

        const GasGeometryPack* m_pack = nullptr;
        const CtxEval* m_eval = nullptr;
        CoreVector<unsigned int>* m_lists = nullptr;
        float m_threshold = 0.0f;
        unsigned m_begin = 0;
        unsigned m_end = 0;
        AppProgressBar* m_progress_bar = nullptr;
    };

    class BboxTask : public SysThreadTask {
    public:
        void run(const unsigned int& thread_index) override;

        const GasGeometryPack* m_pack = nullptr;
        const CtxEval* m_eval = nullptr;
        RUzuzBbox3<float>* m_bboxes = nullptr;
        unsigned m_begin = 0;
        unsigned m_end = 0;
        AppProgressBar* m_progress_bar = nullptr;
    };

    GasGeometryPack();
    GasGeometryPack(const GasGeometryPack&) = delete;
    GasGeometryPack& operator=(const GasGeometryPack&) = delete;
    ~GasGeometryPack() override;

    // The item count is the number of matrices. displacements are indexed
    // by global shading group.
    void create(OfApp& app, CoreBasicArray<GeometryObject*> numbering_geometries,
                CoreBasicArray<GeometryObject*> base_geometries, CoreBasicArray<GeometryObject*> replacement_geometries,
                CoreBasicArray<GeometryObject*> additional_geometries,
                const CoreBasicArray<unsigned int>& numbering_indices,
                const CoreBasicArray<unsigned int>& geometry_indices,
                const CoreBasicArray<unsigned int>& shading_group_offsets, const CoreBasicArray<Matrix>& matrices,
                const CoreBasicArray<Matrix>& inverse_matrices, const CoreBasicArray<bool>& visibilities,
                const CoreBasicArray<PreHitCallback>& pre_hit_callbacks,
                CoreBasicArray<CoreVector<unsigned int>> group_flags,
                const CoreBasicArray<ModuleDisplacement*>& displacements, const bool& merge_shading_groups,
                AppProgressBar* bar);
    void create(OfApp& app, CoreBasicArray<GeometryObject*> numbering_geometries,
                CoreBasicArray<GeometryObject*> base_geometries, const CoreBasicArray<unsigned int>& numbering_indices,
                const CoreBasicArray<unsigned int>& geometry_indices,
                const CoreBasicArray<unsigned int>& shading_group_offsets, const CoreBasicArray<Matrix>& matrices,
                const CoreBasicArray<Matrix>& inverse_matrices, const CoreBasicArray<bool>& visibilities,
                const CoreBasicArray<PreHitCallback>& pre_hit_callbacks, const bool& merge_shading_groups,
                AppProgressBar* bar);

    // The user pointer is always kept, the function only when not null.
    void set_matrices_callback(MatricesCallback callback, void* user);
    static void default_pre_hit(const CtxEval& eval, GeometryRaytraceCtx& ctx, void* data);

    RUzuzBbox3<double> get_bbox() const override;
    RUzuzBbox3<double> get_bbox_at(const CtxEval& eval, const double& time) const override;
    void get_node_bboxes(const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* out) const;
    void get_node_bboxes_at(const CtxEval& eval, const double& time, const CoreBasicArray<unsigned int>& nodes,
                            RUzuzBbox3<float>* out) const;
    void get_island_nodes(CoreVector<unsigned int>& out, const float& threshold) const;
    unsigned long long get_memory_size() const override;

    // The item's tree, built on first use; null for an item without one.
    const GasGeometry* get_geometry_gas(const CtxEval& eval, unsigned item) const;

    unsigned get_item_count() const { return m_matrices.get_count(); }
    const CoreArray<unsigned int>& get_placed_items() const { return m_placed_items; }
    const CoreArray<unsigned int>& get_placed_leaf_counts() const { return m_placed_leaf_counts; }
    const CoreArray<unsigned int>& get_placed_first_leaf() const { return m_placed_first_leaf; }
    const CoreArray<unsigned int>& get_leaf_nodes() const { return m_leaf_nodes; }
    const CoreArray<unsigned int>& get_leaf_placed_items() const { return m_leaf_placed_items; }
    const GasTree& get_tree() const { return m_tree; }
    // The displacement bound of an item (zero without displacement).
    RUzuzVec3<double> get_displacement_bound(const unsigned& item) const;
    bool is_displaced(const unsigned& item) const;

    void update_motion_blur(const CtxEval& eval, const CtxMotionBlur& blur, MotionData& data) const;

    static void frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                     GeometryFrustumCtx& ctx);

private:
    typedef GasMotionCache<MotionData, GasGeometryPack> MotionCache;
    friend MotionData;
    enum class LeafKind { ALL_HITS, NEAREST, NEAREST_VECTORS };

    struct GasSlot {
        SysThreadLock lock;
        std::atomic<GasGeometry*> gas{nullptr};
        std::unique_ptr<GasGeometry> owned;
    };

    // Sets a new slot's leaf callbacks.
    void bind_motion_slot(MotionData& data);
    void build(OfApp& app, AppProgressBar* bar);
    // Whether every array entry item i needs is there.
    bool has_entries(const unsigned& item) const;
    // get_geometry_gas() for a placed item, whose entries were checked
    // when it was placed (the leaves' hot path).
    const GasGeometry* placed_geometry_gas(const CtxEval& eval, const unsigned& item) const;
    // Its first call for the item's slot, under the slot's lock.
    [[gnu::noinline]] const GasGeometry* build_geometry_gas(const CtxEval& eval, const unsigned& item) const;
    unsigned geometry_index(const unsigned& item) const { return m_geometry_indices[item]; }
    unsigned shading_slot(const unsigned& item) const
    {
        return m_merge_shading_groups ? m_geometry_indices[item] : item;
    }
    unsigned gas_slot(const unsigned& item) const { return m_displacement ? item : m_geometry_indices[item]; }
    bool is_shading_slot_visible(const unsigned& slot) const;
    PreHitCallback pre_hit_of(const unsigned& geometry) const;
    // The item's object-space boxes of its n leaves from leaf f, carried to
    // world space by matrix (a displaced item's grown by its bound's reach first).
    void compute_leaf_bboxes(const CtxEval& eval, const unsigned& item, const Matrix& matrix, const bool& at_time,
                             const double& time, const unsigned& f, const unsigned& n, RUzuzBbox3<float>* out) const;
    MotionData* get_motion_data(const CtxEval& eval, const CtxMotionBlur& blur) const;
    void static_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& nearest) const;
    void motion_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& nearest) const;
    void leaf_ray_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                      const LeafKind& kind, const MotionData* motion) const;
    void leaf_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                          GeometryFrustumCtx& ctx) const;

    CoreArray<GeometryObject*> m_numbering_geometries;
    CoreArray<GeometryObject*> m_base_geometries;
    CoreArray<GeometryObject*> m_replacement_geometries;
    CoreArray<GeometryObject*> m_additional_geometries;
    std::unique_ptr<GasSlot[]> m_gas_slots;
    unsigned m_gas_slot_count = 0;
    CoreArray<unsigned int> m_numbering_indices;
    CoreArray<unsigned int> m_geometry_indices;
    CoreArray<unsigned int> m_shading_group_offsets;
    CoreArray<Matrix> m_matrices;
    CoreArray<Matrix> m_inverse_matrices;
    CoreArray<CoreVector<unsigned int>> m_item_group_flags;
    CoreArray<RUzuzVec3<double>> m_displacement_bounds;
    CoreArray<bool> m_visibilities;
    GasTree m_tree;
    bool m_merge_shading_groups = false;
    bool m_displacement = false;
    CoreArray<bool> m_displaced;
    mutable MotionCache m_motion;
    MatricesCallback m_matrices_callback = nullptr;
    void* m_matrices_user_data = nullptr;
    CoreArray<unsigned int> m_placed_items;
    CoreArray<unsigned int> m_placed_leaf_counts;
    CoreArray<unsigned int> m_placed_first_leaf;
    // Per placed item: its inverse matrix is the identity bit for bit, so a
    // ray whose values an identity product gives back is copied as it is.
    CoreArray<bool> m_placed_identity;
    CoreArray<unsigned int> m_leaf_nodes;
    CoreArray<unsigned int> m_leaf_placed_items;
    CoreArray<PreHitCallback> m_pre_hit_callbacks;
    // Leaves of items whose shading slot is visible: a containment query's
    // expected count.
    unsigned m_visible_item_count = 0;
};
