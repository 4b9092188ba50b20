#pragma once
// GasParticleTree: frustum and ray-frustum (ray packet) acceleration over
// the particle objects of a scene; no single-ray queries. One leaf per
// particle object (an object of the particle module class whose geometry
// has points), boxed by the object's box in world space; a leaf hands the
// query to the object itself in its own space.
//
// Threads: create runs alone; queries run from any number of render
// threads, each with its own shading context.

#include "qd_accel_base/gas_object.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_thread_task.h"

class AppBase;
class AppProgressBar;
class ModuleSceneObject;

class GasParticleTree : public GasObject {
public:
    // Flags the particle objects of a run.
    class CheckTask : public SysThreadTask {
    public:
        void run(const unsigned int& thread_index) override;

        ModuleSceneObject* const* m_objects = nullptr;
        unsigned char* m_flags = nullptr;
        unsigned m_count = 0;
    };

    // World boxes and point counts of a run of particle objects.
    class BboxTask : public SysThreadTask {
    public:
        void run(const unsigned int& thread_index) override;

        ModuleSceneObject* const* m_objects = nullptr;
        RUzuzBbox3<float>* m_bboxes = nullptr;
        const unsigned* m_particle_objects = nullptr;
        unsigned m_count = 0;
        double m_particle_count = 0.0;
    };

    GasParticleTree();
    GasParticleTree(const GasParticleTree& other);
    GasParticleTree& operator=(const GasParticleTree& other);
    ~GasParticleTree() override;

    void create(const AppBase& app, const CoreArray<ModuleSceneObject*>& objects, AppProgressBar* bar);
    void create(const AppBase& app, const CoreVector<ModuleSceneObject*>& objects, AppProgressBar* bar);

    const CoreArray<ModuleSceneObject*>& get_objects() const { return m_objects; }
    // Per leaf, the index of its object.
    const CoreArray<unsigned int>& get_particle_objects() const { return m_particle_objects; }
    const double& get_particle_count() const { return m_particle_count; }
    const GasTree& get_tree() const { return m_tree; }
    RUzuzBbox3<double> get_bbox() const override;
    unsigned long long get_memory_size() const override;

    static void frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                     GeometryFrustumCtx& ctx);
    static void ray_frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                         GeometryRayFrustumCtx& ctx);
    static void leaf_frustum_hit_callback(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                          GeometryFrustumCtx& ctx);
    static void leaf_ray_frustum_hit_callback(void* user, const unsigned& leaf, const CtxEval& eval,
                                              CtxShader& shader, GeometryRayFrustumCtx& ctx);
    void leaf_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                          GeometryFrustumCtx& ctx) const;
    void leaf_ray_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                              GeometryRayFrustumCtx& ctx) const;

private:
    void build(const AppBase& app, AppProgressBar* bar);
    void install_tree_callbacks();

    CoreArray<ModuleSceneObject*> m_objects;
    CoreArray<unsigned int> m_particle_objects;
    GasTree m_tree;
    double m_particle_count = 0.0;
};
