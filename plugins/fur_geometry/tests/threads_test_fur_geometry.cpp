// Two render threads whose records were not made when their threads began
// (the object had no curves, so no deformed surface): each nearest-hit test
// makes its own record on first use, hits the tube, and the evaluation
// destroys both records.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "fur_fixture.h"
#include "gas_geometry_fixture.h"
#include "qd_curve/tube_mesh_nakamaru.h"

namespace {

typedef ModuleGeometry M;
typedef _ModuleFurGeometryCallbacks_ C;

TEST_F(FurGeometryTest, RecordsMissingAtTheStartAreMadeOnFirstUseByEachRenderThread)
{
    constexpr unsigned int THREADS = 2;
    OfObject& object = make("hair");
    attr(object, "base_radius").set_double(0.1);
    attr(object, "tip_radius").set_double(0.1);
    attr(object, "tessellation_mode").set_long(1);
    ModuleGeometry& fur = module(object);
    std::unique_ptr<CurveMesh> curves = make_fur_curves({{FurF3(0, 0, 0), FurF3(0, 0, 1)}});
    {
        gas_fixture::Scene scene(THREADS);
        scene.shade_all(1);
        std::vector<std::unique_ptr<CtxEval>> contexts;
        for (unsigned int k = 0; k < THREADS; ++k) {
            contexts.push_back(std::make_unique<CtxEval>(&fur, scene.worker(k), false));
            EXPECT_EQ(contexts[k]->get_thread_data(), nullptr) << k;
        }
        // The curves arrive after the threads began.
        stages.rest = curves.get();
        fur.clear_resource(M::RESOURCE_ID_GEOMETRY);
        ASSERT_NE(fur.get_gas_data(nullptr), nullptr);

        std::vector<std::unique_ptr<gas_fixture::Batch>> batches;
        for (unsigned int k = 0; k < THREADS; ++k)
            batches.push_back(std::make_unique<gas_fixture::Batch>(
                scene, std::vector<gas_fixture::Ray>{{gas_fixture::D3(0.0, -5.0, 0.25 + 0.5 * k), gas_fixture::D3(0, 1, 0)}},
                true));
        std::latch start(THREADS);
        std::vector<std::thread> threads;
        for (unsigned int k = 0; k < THREADS; ++k)
            threads.emplace_back([&, k] {
                start.arrive_and_wait();
                C::ray_hit_nearest(object, *contexts[k], scene.shader(k), batches[k]->ctx());
            });
        for (std::thread& thread : threads) thread.join();

        for (unsigned int k = 0; k < THREADS; ++k) {
            EXPECT_GT(batches[k]->nearest_t(0), 4.85) << k;
            EXPECT_LE(batches[k]->nearest_t(0), 5.0) << k;
            ASSERT_NE(contexts[k]->get_thread_data(), nullptr) << k;
            EXPECT_EQ(static_cast<TubeMeshNakamaruThreadData*>(contexts[k]->get_thread_data())
                          ->get_proj_matrices()
                          .get_count(),
                      1u);
        }
        EXPECT_NE(contexts[0]->get_thread_data(), contexts[1]->get_thread_data());
    }
    // The evaluation gave both records back (the leak checker sees to it).
    stages.rest = nullptr;
}

} // namespace
