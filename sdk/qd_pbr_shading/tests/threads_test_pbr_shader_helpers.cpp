// Traces behind a surface from several threads at once, each with its own
// shading context and ray contexts, over one shared scene: each thread's
// visibility list passes only its own objects.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qd_accel_base/gas_object.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"
#include "qd_pbr_shading/pbr_shader_helpers.h"

namespace {

typedef RUzuzVec3<float> Color;

// shade only reads m_color, so all threads can share one instance without a lock.
class GlowMaterial : public ModuleMaterial {
public:
    explicit GlowMaterial(const Color& color) : m_color(color) {}
    void shade(const CtxEval&, CtxShader&, MaterialOutput& output) const override { output.get_color() = m_color; }

private:
    Color m_color;
};

// Opaque walls at distances 1, 2, ..., one scene object each; read-only
// while the threads query (the local rays live on each thread).
class WallsGas : public GasObject {
public:
    // The descriptors keep the addresses of elements of m_objects, so that vector must not grow or
    // be reallocated after construction.
    WallsGas(const unsigned int& count, ModuleMaterial* material) : m_objects(count), m_descs(count), m_material(material)
    {
        set_raytrace_callbacks(&hits, &hits);
        for (unsigned int i = 0; i < count; ++i) {
            m_descs[i].scene_objects.set_count(1);
            m_descs[i].scene_objects[0].object = &m_objects[i];
        }
    }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }
    static void hits(const GasObject* gas, const CtxEval& eval, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        const WallsGas& self = static_cast<const WallsGas&>(*gas);
        // ctx is left pointing into this buffer when the callback returns, so a plain local would
        // dangle, and a member would be written by several threads at once. The next query on the
        // same thread overwrites it.
        thread_local std::vector<RUzuzBasicRay> local;
        const GeometryRaytraceData& data = *ctx.get_data();
        local.assign(data.m_world_rays, data.m_world_rays + data.m_ray_count);
        ctx.m_local_rays = local.data();
        for (size_t i = 0; i < self.m_descs.size(); ++i) {
            ctx.m_object_desc = &self.m_descs[i];
            ctx.m_shading_material = self.m_material;
            ctx.m_shading_opacity = 1.0f;
            // Object i lies at distance i + 1, so listing objects 0 to i - 1 makes i + 1 the first
            // distance that counts.
            ctx.push_intersection(eval, 0, 0, 0.0, 0.0, 0.0, double(i + 1), 0.0, GeometryMediumDescriptor(), nullptr);
        }
    }
    ModuleSceneObject& object(const unsigned int& i) { return m_objects[i]; }

private:
    std::vector<ModuleSceneObject> m_objects;
    std::vector<GeometryObjectDescriptor> m_descs;
    ModuleMaterial* m_material;
};

} // namespace

TEST(PbrShaderHelpersThreads, EachThreadsVisibilityListPassesItsOwnWallsOnly)
{
    constexpr unsigned int threads = 6, rounds = 200;
    GlowMaterial glow(Color(1.0f, 0.5f, 0.25f));
    // The last thread, i = 5, passes five walls and meets the sixth. The seventh ensures that
    // every thread has a further wall behind the one it should stop at.
    WallsGas walls(threads + 1, &glow);
    CtxEvalShaders eval(threads);
    // Each thread writes only its own element, which needs no lock because the elements are
    // separate int objects; std::vector<bool> would pack them together and lose that. The values
    // are read after the joins.
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    // i is captured by copy, since the loop goes on changing it while the workers run.
    for (unsigned int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            CtxShader& shader = eval.get_shader(i);
            GasObject::create_ctx(shader);
            shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, &walls, nullptr);
            RUzuzRay ray;
            ray.set_origin(RUzuzVec3<double>(0.0, 0.0, 0.0));
            ray.set_direction(RUzuzVec3<double>(0.0, 0.0, 1.0));
            ray.set_type(RUzuzRay::TYPE_CAMERA);
            for (unsigned int round = 0; round < rounds; ++round) {
                // Thread i passes the first i walls: it meets wall i + 1 at i + 1.
                CtxRaytrace* ctx = shader.new_raytrace_ctx(ray, 1e-8, 1e308);
                // The nodes must last until they are popped at the end of the round. Thread 0 has
                // none and traces with an empty list.
                std::vector<CtxVisibilityNode> nodes(i);
                for (unsigned int w = 0; w < i; ++w) {
                    nodes[w].m_object = &walls.object(w);
                    ctx->push_visibility(nodes[w]);
                }
                PbrRaytraceResult result;
                // Thread 2, for example, passes the walls at 1 and 2 and must report one surface
                // at distance 3. A wall passed because of another thread's list would raise the
                // distance; one of its own not passed would lower it. Failures are counted here
                // and checked on the main thread.
                if (!PbrShaderHelpers::raytrace(eval.get_ctx(i), shader, *ctx, PbrLightHit(), 0, false, result) ||
                    result.m_surface_count != 1 || result.m_max_distance != double(i + 1) ||
                    !(result.m_color == Color(1.0f, 0.5f, 0.25f)))
                    ++wrong[i];
                // One pop for each push; anything still on the list afterwards counts as an error
                // too.
                for (unsigned int w = 0; w < i; ++w) ctx->pop_visibility();
                if (ctx->get_visibility_list() != nullptr) ++wrong[i];
                shader.free_raytrace_ctx(ctx);
            }
            GasObject::destroy_ctx(shader);
        });
    // Joining comes before the counts are read, and before walls, glow and eval, which the workers
    // use by reference, are destroyed.
    for (std::thread& worker : workers) worker.join();
    for (unsigned int i = 0; i < threads; ++i) EXPECT_EQ(wrong[i], 0) << i;
}
