// The wrapper under render threads: a fresh wrapper's first model matrices
// build one handle and load it once, and model matrices read while the
// application thread moves the object's time see whole times.

#include <atomic>
#include <barrier>
#include <cmath>
#include <thread>
#include <vector>

#include "abc_tools_wrapper_test_support.h"
#include "qd_of/of_time.h"

using namespace abc_tools_test;

namespace {

class ObjectWrapperThreadsTest : public WrapperTest {
protected:
    void SetUp() override
    {
        WrapperTest::SetUp();
        app.get_factory().get_time().set_fps(24.0);
        path = temp_path("xform.abc");
        write_xform_archive(path, 10.0, 24);
    }
    TestWrapper& animated(OfObject& object)
    {
        TestWrapper& wrapper = wrapper_of(object);
        wrapper.set_files(files_of(path), "/xform");
        wrapper.set_animated(true);
        wrapper.set_file_animation_start_time(1.0);
        wrapper.set_file_animation_end_time(24.0);
        return wrapper;
    }
    std::string path;
};

TEST_F(ObjectWrapperThreadsTest, SixteenThreadsOnAFreshWrapperBuildOneHandle)
{
    constexpr int kThreads = 16;
    for (int round = 0; round < 10; ++round) {
        OfObject& object = add(("x" + std::to_string(round)).c_str());
        TestWrapper& wrapper = animated(object);
        wrapper.set_object_time(0.0);
        const unsigned long long loads = AbcToolsObjectHandle::get_load_count();
        std::barrier start(kThreads);
        std::atomic<int> wrong{0};
        std::vector<AbcToolsObjectHandle*> seen(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                const double time = 1.0 + t % 8;
                if (wrapper.get_model_matrix(time).m[0][3] != 10.0 + (time - 1.0)) wrong.fetch_add(1);
                seen[size_t(t)] = wrapper.get_abc_handle();
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(AbcToolsObjectHandle::get_load_count(), loads + 1);
        for (AbcToolsObjectHandle* handle : seen) EXPECT_EQ(handle, seen[0]);
    }
}

// The application thread moves the object through the frames while eight
// render threads ask for model matrices at the evaluation time: every
// matrix is that of a whole frame's time.
TEST_F(ObjectWrapperThreadsTest, ModelMatricesReadWhileTheTimeMovesAreOfWholeTimes)
{
    OfObject& object = add("x");
    TestWrapper& wrapper = animated(object);
    wrapper.set_object_time(1.0);
    wrapper.on_new_time();
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, answers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                const double x = wrapper.get_model_matrix(0.0).m[0][3];
                if (x != std::floor(x) || x < 10.0 || x > 33.0) wrong.fetch_add(1);
                answers.fetch_add(1);
            }
        });
    }
    for (int frame = 0; frame < 200; ++frame) {
        wrapper.set_object_time(1.0 + frame % 24);
        wrapper.on_new_time();
    }
    while (answers.load() < 100) std::this_thread::yield();
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
