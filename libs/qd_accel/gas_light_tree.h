#pragma once
// GasLightTree: the acceleration handle over the geometries of the legacy
// lights, one leaf per light with a geometry that has primitives (its box
// carried to world space). A leaf hit carries the rays into the light's
// space and tests every primitive of its geometry; lights the query should
// not see (affecting neither diffuse nor specular, or not emitting while the
// shading fragment asks for emitters) are skipped. Static and moving
// lights, all hits and nearest hits; no frustum queries.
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
#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_system/sys_lock.h"

class AppProgressBar;
class CtxMotionBlur;
class ModuleLight;
class ModuleLightLegacy;

class GasLightTree : public GasObject {
public:
    typedef RUzuzMatrix4x4<double> Matrix;

    // One motion-blur slot (private/gas_motion_slots.h): the motion tree
    // over the same leaves and the light matrices per sample (entry l x S +
    // k: leaf l, sample k).
    typedef std::unique_ptr<Matrix[]> MotionMatrices;
    typedef GasMotionData<GasLightTree> MotionData;

    GasLightTree();
    GasLightTree(const GasLightTree& other);
    GasLightTree& operator=(const GasLightTree& other);
    ~GasLightTree() override;

    void create(const CoreBasicArray<ModuleLight*>& lights, AppProgressBar* bar);
    const CoreVector<ModuleLightLegacy*>& get_lights() const { return m_lights; }
    // Per leaf, the light's index in get_lights().
    const CoreVector<unsigned int>& get_leaf_lights() const { return m_leaf_lights; }
    const GasTree& get_tree() const { return m_tree; }

    RUzuzBbox3<double> get_bbox() const override;
    RUzuzBbox3<double> get_bbox_at(const CtxEval& eval, const double& time) const override;
    void dirty_motion_blur() override;
    unsigned long long get_memory_size() const override;

    void update_motion_blur(const CtxEval& eval, const CtxMotionBlur& blur, MotionData& data) const;

    void leaf_ray_hit_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                             GeometryRaytraceCtx& ctx) const;
    void leaf_ray_hit_nearest_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                     GeometryRaytraceCtx& ctx) const;
    void leaf_ray_hit_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                             MotionData& data) const;
    void leaf_ray_hit_nearest_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                     GeometryRaytraceCtx& ctx, MotionData& data) const;

private:
    typedef GasMotionCache<MotionData, GasLightTree> MotionCache;
    friend MotionData;

    // Sets a new slot's leaf callbacks.
    void bind_motion_slot(MotionData& data);

    MotionData* get_motion_data(const CtxEval& eval, const CtxMotionBlur& blur) const;
    void query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& nearest,
               const bool& motion) const;
    void leaf_ray_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                      const bool& nearest, const MotionData* motion) const;
    bool is_visible(const ModuleLightLegacy& light, const CtxShader& shader) const;
    void reset_motion();

    CoreVector<ModuleLightLegacy*> m_lights;
    CoreVector<unsigned int> m_leaf_lights;
    GasTree m_tree;
    mutable MotionCache m_motion;
};
