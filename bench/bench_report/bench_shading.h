#pragma once
// What the benchmarks of the geometry handles against Embree 3 share: the
// evaluation (with the application whose workers a create uses), the
// shading records of the one scene object they trace and its material, a
// shading context with its scratch chain, and a ray batch traced through a
// handle's nearest query one ray at a time, as rtcIntersect1 takes rays.
// The including benchmark links the handles, the evaluation's test support
// and Embree; Embree is a benchmark peer only.

#include <vector>

#include "bench_report/bench_rays.h"
#include "qd_accel_base/gas_object.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_modules/module_material.h"
#include "qd_modules/scene_object_shading.h"

namespace bench_shading {

struct World {
    World() : eval(1)
    {
        ShadingGroupLinks links;
        links.material = &material;
        shading.set_object_links(0, &links, 1);
        GasObject::create_ctx(shader);
    }
    ~World() { GasObject::destroy_ctx(shader); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    CtxEvalShaders eval;
    ModuleMaterial material;
    SceneObjectShading shading;
    CtxShader shader{0, 0};
};

// Made on first use.
inline World& world()
{
    static World w;
    return w;
}

// A batch of rays of the world's scene object.
struct ShadedBatch : bench_rays::RayBatch {
    explicit ShadedBatch(World& w = bench_shading::world()) : owner(w) { data.get_ctx().m_object_shading = &w.shading; }
    // Rays [0, count) on the world's first worker.
    void nearest(const GasObject& gas, const unsigned& count)
    {
        const CtxEval& eval = owner.eval.get_ctx(0);
        for (unsigned i = 0; i < count; ++i) gas.ray_hit_nearest_static(eval, owner.shader, ray(i));
    }

    World& owner;
};

// A nearest-hit case of a handle against Embree's scene of the same
// primitives: load(first, count) fills the batch, whose rays then go one
// at a time through the handle; the first pass measures the share of rays
// whose nearest primitive is Embree's (see bench_rays::run_ours_nearest).
template <class Batch, class Load>
void run_nearest(benchmark::State& state, const std::vector<bench_rays::Ray>& set, Batch& batch, const GasObject& gas,
                 const Load& load, const RTCScene& peer, double* share)
{
    bench_rays::run_ours_nearest(
        state, set,
        [&](const size_t& first, const unsigned& count) {
            load(first, count);
            batch.nearest(gas, count);
            benchmark::DoNotOptimize(batch.primitive(0));
        },
        [&](const unsigned& i, const bench_rays::Ray& ray) {
            float t = 0.0f;
            return batch.primitive(i) == bench_rays::embree_nearest(peer, ray, t);
        },
        share);
}

}  // namespace bench_shading
