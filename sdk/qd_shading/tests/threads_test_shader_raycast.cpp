// Casts from several threads at once, each with its own shading context.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "qd_evalctx/ctx_shader.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"
#include "qd_shading/raycast_script.h"
#include "qd_shading/shader_helpers.h"

// Casts into a scripted scene from eight threads and checks that no thread sees another's context
// or pixels. The main thread scripts the hits before a worker starts, each worker then builds,
// uses and cleans up its own CtxEval and CtxShader, and the results are read only after the joins.
// ShaderRaycastScript is shared state, so both tests clear it at the start and at the end. The
// first test compares object, distance and cast count, the second compares which object wins when
// picking and lights differ by thread.
TEST(ShaderRaycastThreads, EachThreadGetsItsPixelsHitsAndEveryCastIsRecorded)
{
    ShaderRaycastScript::clear();
    constexpr int threads = 8, size = 16;
    ModuleLayer3d layer;
    // Hits keep raw pointers to these objects, so each is allocated on its own and its address
    // survives the vector growing.
    std::vector<std::unique_ptr<ModuleSceneObject>> objects;
    for (int i = 0; i < threads; ++i) {
        objects.push_back(std::make_unique<ModuleSceneObject>());
        for (int x = 0; x < size; ++x) {
            GeometryIntersection hit;
            hit.set_scene_object(objects.back().get(), 0, nullptr);
            // The distance repeats the column and the object stands for the row, so a hit taken
            // from any other pixel differs in one of them.
            hit.m_t = x;
            ShaderRaycastScript::set_hits(&layer, x, i, {hit});
        }
    }
    // Each worker writes only its own int, so no lock is needed. A context that can't be created
    // leaves -1, which fails the check for 0 as well.
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    // The index is captured by value because the loop moves on while the worker runs; what is
    // captured by reference outlives the joins.
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            CtxEval eval;
            CtxShader shader(0, 0);
            if (!ShaderHelpers::create_shader_ctx(eval, shader, &layer)) {
                wrong[i] = -1;
                return;
            }
            for (int round = 0; round < 50; ++round)
                for (int x = 0; x < size; ++x) {
                    GeometryIntersection hit;
                    if (!ShaderHelpers::raycast(eval, shader, x, i, size, threads, 0.0f, nullptr, true, true, true, hit) ||
                        hit.get_first_scene_object() != objects[i].get() || hit.m_t != x)
                        ++wrong[i];
                }
            ShaderHelpers::cleanup_shader_ctx(shader);
        });
    for (std::thread& worker : workers) worker.join();
    for (int i = 0; i < threads; ++i) EXPECT_EQ(wrong[i], 0) << i;
    // The expected total is 8 * 50 * 16 = 6400, so a record lost between threads shows up here
    // even when every hit was right.
    EXPECT_EQ(ShaderRaycastScript::get_casts().size(), static_cast<size_t>(threads * 50 * size));
    ShaderRaycastScript::clear();
}

namespace {
// Shaded by every thread at once: lets casts through unless they pick.
class PickOnlyMaterial : public ModuleMaterial {
public:
    void shade(const CtxEval&, CtxShader& shader, MaterialOutput& output) const override
    {
        // The answer depends only on the context passed in and the material holds no state, so one
        // instance can serve all threads.
        output.set_flag(!shader.m_picking);
    }
};
} // namespace

TEST(ShaderRaycastThreads, ThreadsPickingOrNotShadeOneMaterialAndMeetLightsThroughTheirOwnAccelerations)
{
    ShaderRaycastScript::clear();
    constexpr int threads = 8, size = 16;
    ModuleLayer3d layer;
    ModuleSceneObject shape, wall, lamp;
    PickOnlyMaterial pick_only;
    for (int x = 0; x < size; ++x) {
        GeometryIntersection near, far, light;
        near.set_scene_object(&shape, 0, nullptr);
        near.m_t = 1.0;
        near.set_shading_material(&pick_only);
        far.set_scene_object(&wall, 0, nullptr);
        far.m_t = 3.0;
        light.set_scene_object(&lamp, 0, nullptr);
        light.m_t = 2.0;
        // The far hit is listed first, so finding the near one can't come from taking the first
        // entry.
        ShaderRaycastScript::set_hits(&layer, x, 0, {far, near});
        ShaderRaycastScript::set_light_hits(&layer, x, 0, {light});
    }
    // Thread i picks when i is odd and sees lights when i % 4 >= 2.
    const auto expected = [&](const int& i) -> const ModuleSceneObject* {
        // A picking thread stops at the shape at 1.0. Otherwise the shape lets the cast through,
        // and the lamp at 2.0 comes before the wall at 3.0 if lights are seen: thread 0 expects
        // the wall, 2 the lamp, 3 the shape despite its lights.
        if (i % 2) return &shape;
        return i % 4 >= 2 ? &lamp : &wall;
    };
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            CtxEval eval;
            CtxShader shader(0, 0);
            ModuleLightAccel lights;
            if (!ShaderHelpers::create_shader_ctx(eval, shader, &layer)) {
                wrong[i] = -1;
                return;
            }
            shader.m_picking = i % 2 != 0;
            // The context gets a bare pointer to this worker's own acceleration, which lives until
            // the last cast is done.
            shader.m_light_accel = i % 4 >= 2 ? &lights : nullptr;
            for (int round = 0; round < 50; ++round)
                for (int x = 0; x < size; ++x) {
                    GeometryIntersection hit;
                    if (!ShaderHelpers::raycast(eval, shader, x, 0, size, 1, 0.0f, nullptr, true, true, true, hit) ||
                        hit.get_first_scene_object() != expected(i))
                        ++wrong[i];
                }
            ShaderHelpers::cleanup_shader_ctx(shader);
        });
    for (std::thread& worker : workers) worker.join();
    for (int i = 0; i < threads; ++i) EXPECT_EQ(wrong[i], 0) << i;
    ShaderRaycastScript::clear();
}
