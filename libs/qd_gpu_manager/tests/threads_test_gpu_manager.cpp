// The CUDA device fixed by the first request for every thread; eight threads
// asking for the device, materials and programs at once: one device fixed for
// all, one material and one program per key.

#include <thread>

#include "gpu_manager_fixture.h"

namespace {

using Manager = OptixViewManager;

TEST_F(GpuManagerTest, TheFirstCudaDeviceIsFixedForEveryThread)
{
    fake().set_devices({{"A", 7, 5}, {"B", 7, 5}});
    fake().set_peer_access(0, 1, true);
    Manager::create_instance(app());
    ASSERT_EQ(cudaSetDevice(1), CUDA_RESULT_SUCCESS);
    EXPECT_EQ(Manager::get_cuda_current_device(), 1);
    int other = -1, after = -1;
    std::thread([&] {
        cudaGetDevice(&other);  // the thread starts on device 0
        EXPECT_EQ(Manager::get_cuda_current_device(), 1);
        cudaGetDevice(&after);
    }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(fake().count_calls("cudaGetDevice"), 3u);  // the manager asked once
}

TEST_F(GpuManagerTest, ConcurrentFirstRequestsShareOneDeviceMaterialAndProgram)
{
    fake().set_devices({{"A", 7, 5}, {"B", 7, 5}});
    fake().set_peer_access(0, 1, true);
    Manager::create_instance(app());
    ASSERT_TRUE(Manager::is_optix_view_supported());
    fake().clear_calls();

    const unsigned int thread_count = 8;
    const char* const names[] = {"constant", "normal_ao", "simple_shading_flat_wireframe", "wireframe"};
    std::vector<int32_t> devices(thread_count, -2);
    std::vector<int> current(thread_count, -2);
    std::vector<std::vector<optix::Handle<optix::MaterialObj>*>> materials(thread_count);
    std::vector<optix::Handle<optix::ProgramObj>*> programs(thread_count, nullptr);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            cudaSetDevice(int(t % 2));  // threads start on either device
            devices[t] = Manager::get_cuda_current_device();
            cudaGetDevice(&current[t]);
            for (unsigned int i = 0; i < 4; ++i) {
                const char* name = names[(i + t) % 4];
                const bool occlusion = std::string(name).find("_ao") != std::string::npos;
                materials[t].push_back(&Manager::get_material(t % 2 == 0, name, occlusion, name[0] == 'w'));
            }
            programs[t] = &Manager::get_bounding_box_intersection_program(BBOX_PROGRAM_IMPLICIT_SPHERE);
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (unsigned int t = 0; t < thread_count; ++t) {
        // The first to ask fixed the device for all.
        EXPECT_EQ(devices[t], devices[0]);
        EXPECT_EQ(current[t], devices[0]);
        EXPECT_EQ(programs[t], programs[0]);
        for (unsigned int i = 0; i < 4; ++i) {
            // The same key gives the same entry to every thread of the same parity.
            const unsigned int slot = (i + t) % 4;
            const unsigned int other = t % 2;
            const unsigned int j = (slot + 4 - other) % 4;
            EXPECT_EQ(materials[t][i], materials[other][j]);
            EXPECT_TRUE(*materials[t][i]);
        }
    }
    EXPECT_EQ(fake().count_calls("rtMaterialCreate"), 8u);  // 4 names x 2 files
    EXPECT_EQ(fake().count_calls("rtProgramCreateFromPTXFile"), 9u);
    EXPECT_TRUE(devices[0] == 0 || devices[0] == 1) << devices[0];
}

} // namespace
