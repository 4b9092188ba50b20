// One camera serves several render threads at once: after set-up, rays are
// the same whichever threads ask for them.
#include "camera_test_support.h"
#include "ray_test_support.h"

#include "qd_rays/ray_generator_camera_perspective.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CameraThreads, ConcurrentBatchesMatchASingleThread)
{
    // All set-up ends before the first thread starts, so afterwards the threads share the camera
    // without a lock.
    RayGeneratorCameraPerspective camera;
    camera.set_camera(RUzuzMatrix4x4<double>::translation(RUzuzVec3<double>(1.0, 2.0, 3.0)));
    camera.set_shape(0.036, 0.024, 0.05, 2.8, 4.0, RayGeneratorCameraPerspective::FIT_MODE_FILL);
    camera.init(640, 480, 2, 2, 1.0, 4);
    const std::vector<RUzuzVec2<double>> positions = ray_test::samples(512, 9);
    const camera_test::Batch expected = camera_test::shoot(camera, positions);
    // Sized for 8 threads up front, so the vector does not reallocate while they run, and each
    // thread writes its own element.
    std::vector<camera_test::Batch> results(8);
    std::vector<std::thread> threads;
    // t is captured by value: by reference, a thread that starts late would read an index that has
    // already moved on.
    for (unsigned int t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { results[t] = camera_test::shoot(camera, positions); });
    for (std::thread& thread : threads) thread.join();
    for (const camera_test::Batch& batch : results) {
        // Asserted, not just expected, because the loop below indexes both batches by this count.
        ASSERT_EQ(batch.count, expected.count);
        for (unsigned int i = 0; i < batch.count; ++i) {
            EXPECT_EQ(batch.rays[i].get_origin(), expected.rays[i].get_origin());
            EXPECT_EQ(batch.rays[i].get_direction(), expected.rays[i].get_direction());
            EXPECT_EQ(batch.scales[i], expected.scales[i]);
        }
    }
}

} // namespace
