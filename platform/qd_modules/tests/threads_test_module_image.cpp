// Image levels computed on worker threads and their callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qd_modules/testing/module_doubles.h"

namespace {

// Shared by the test thread and the worker. The lock guards the plain fields while the callback
// may run; once the worker has been waited for, the test reads them without it.
struct Client {
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id thread;
    ModuleImage::Quality quality = -1;
    int width = 0;
    bool entered = false;
    // True by default, so the callback passes straight through unless a test holds it back.
    bool release = true;
    // Atomic because the remover thread sets it without taking the lock.
    std::atomic<bool> removed{false};
    bool removed_while_running = false;
};

void on_level(void* data, const ModuleImage::Quality& quality, ImageHandle image)
{
    Client& c = *static_cast<Client*>(data);
    std::unique_lock<std::mutex> guard(c.lock);
    c.thread = std::this_thread::get_id();
    c.quality = quality;
    c.width = image.is_empty() ? -1 : image->get_width();
    c.entered = true;
    c.changed.notify_all();
    // Waiting gives up the lock, which lets the test see entered and set release.
    c.changed.wait(guard, [&] { return c.release; });
    // Read at the very end of the callback: true here would mean that the removal returned while
    // the callback was still running.
    c.removed_while_running = c.removed.load();
}

TEST(ModuleImageThreads, LevelsComputedOnAWorkerReachTheCallback)
{
    TestImage image;
    image.set_size(256, 128);
    Client client;
    image.add_image_level_update_callback(&client, &on_level);
    image.compute_image(2, &client, nullptr, 0.0, false);
    image.stop_compute_image(&client);  // waits for the worker
    EXPECT_EQ(client.quality, 2);
    EXPECT_EQ(client.width, 64);
    EXPECT_NE(client.thread, std::this_thread::get_id());
    EXPECT_FALSE(image.is_image_dirty(2, false));
    EXPECT_EQ(image.get_calls(), (std::vector<std::string>{"compute_image 2", "stop_compute_image"}));
}

TEST(ModuleImageThreads, RemovalWaitsForARunningCallback)
{
    TestImage image;
    image.set_size(16, 16);
    Client client;
    client.release = false;
    image.add_image_level_update_callback(&client, &on_level);
    image.compute_image(4, &client, nullptr, 0.0, false);
    {
        std::unique_lock<std::mutex> guard(client.lock);
        // Removal must start only once the callback is inside; earlier, it could simply win the
        // race and prove nothing.
        client.changed.wait(guard, [&] { return client.entered; });
    }
    std::thread remover([&] {
        image.remove_image_level_update_callback(&client);
        client.removed.store(true);
    });
    {
        const std::lock_guard<std::mutex> guard(client.lock);
        client.release = true;
    }
    client.changed.notify_all();
    // The remover can finish only after the callback has been let go, so the join has to follow
    // the release.
    remover.join();
    image.stop_compute_image(&client);
    EXPECT_FALSE(client.removed_while_running);
    EXPECT_TRUE(client.removed.load());
}

}  // namespace
