// Image levels computed on worker threads and their callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "image_render_probe.h"
#include "qd_modules/testing/module_doubles.h"

namespace {

// Passed to on_level as its data pointer. The worker fills it under lock; a test reads the plain
// fields once the compute has been waited for, or under lock while it still runs.
struct Client {
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id thread;
    // No call leaves these starting values: quality -1 with width 0 means the callback was never
    // reached, while a width of -1 means it was reached with an empty image.
    ModuleImage::Quality quality = -1;
    int width = 0;
    bool entered = false;
    // True lets the callback run straight through; a test sets it to false before the compute to
    // hold the callback inside its call.
    bool release = true;
    // Atomic because the remover thread sets it without taking lock.
    std::atomic<bool> removed{false};
    bool removed_while_running = false;
};

// Holds a render worker at the nth call of a hook until the test lets it
// go on.
struct WorkerGate {
    // held_call counts from 1: with 3, two calls pass and the third is held.
    explicit WorkerGate(const int& held_call) : hold_at(held_call) {}
    // A hook's call; the held one runs at_hold first, then waits.
    void pass(const std::function<void()>& at_hold = nullptr)
    {
        std::unique_lock<std::mutex> guard(lock);
        // Only the call that makes the count equal to hold_at stops here; earlier and later ones
        // return at once, so the render runs to its end after release.
        if (++calls != hold_at) return;
        // Runs with lock held and before the notify, so whatever it writes can be read by the
        // thread that returns from wait_until_held. It must not call back into the gate, whose
        // mutex is already taken.
        if (at_hold) at_hold();
        changed.notify_all();
        changed.wait(guard, [&] { return go_on; });
    }
    void wait_until_held()
    {
        std::unique_lock<std::mutex> guard(lock);
        // Meant for a single render thread: the held worker is then the only caller, and calls
        // stays at hold_at until release.
        changed.wait(guard, [&] { return calls == hold_at; });
    }
    void release()
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Stays true from then on, so a release that comes before the held call keeps that call
        // from blocking.
        go_on = true;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    const int hold_at;
    int calls = 0;
    bool go_on = false;
};

// Runs on the render worker: records what it was given, announces that it has entered, then stays
// in the call until release is true.
void on_level(void* data, const ModuleImage::Quality& quality, ImageHandle image)
{
    Client& c = *static_cast<Client*>(data);
    std::unique_lock<std::mutex> guard(c.lock);
    c.thread = std::this_thread::get_id();
    c.quality = quality;
    c.width = image.is_empty() ? -1 : image->get_width();
    c.entered = true;
    c.changed.notify_all();
    // The wait gives up the mutex, which is what lets the test see entered and set release while
    // this call is still running.
    c.changed.wait(guard, [&] { return c.release; });
    // Read last, just before returning: had the removal returned while this call was still
    // running, removed could already be true here.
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
    // Level 4 is the full size and each level below halves it: 256 at level 4, 128 at level 3, 64
    // at level 2.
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
    // Needs no lock, as no worker has started yet.
    client.release = false;
    image.add_image_level_update_callback(&client, &on_level);
    image.compute_image(4, &client, nullptr, 0.0, false);
    {
        // Without this wait the removal could come before the callback was entered, and there
        // would be no running call to wait for.
        std::unique_lock<std::mutex> guard(client.lock);
        client.changed.wait(guard, [&] { return client.entered; });
    }
    // Needs a thread of its own: the removal blocks until the callback returns, and the callback
    // returns only after this test sets release.
    std::thread remover([&] {
        image.remove_image_level_update_callback(&client);
        client.removed.store(true);
    });
    {
        const std::lock_guard<std::mutex> guard(client.lock);
        client.release = true;
    }
    client.changed.notify_all();
    remover.join();
    image.stop_compute_image(&client);
    EXPECT_FALSE(client.removed_while_running);
    EXPECT_TRUE(client.removed.load());
}

// Keeps the order in which the level events arrived, so a comparison with its result checks the
// sequence as well as the set of levels.
std::vector<int> levels_of(const std::vector<RenderRecorder::Event>& events)
{
    std::vector<int> levels;
    for (const auto& e : events)
        if (e.kind == "level") levels.push_back(e.level);
    return levels;
}

// A full-HD image rendered progressively on 8 workers in 32-pixel buckets.
TEST(ModuleImageThreads, EightWorkersCoverEachLevelOnceAndMatchOneThread)
{
    // Both images get the same size, buckets, seed and channels; only the thread count differs, so
    // a differing pixel can come only from how the work was shared out.
    const auto render = [](ModuleImage& image, const unsigned int& threads) {
        image.set_size(1920, 1080);
        image.set_render_thread_count(threads);
        image.set_bucket_size(32);
        image.set_render_seed(1234);
        image.set_render_channels(CoreVector<CoreString>{"diffuse.r", "diffuse.g"});
    };
    ModuleImage image, reference;
    render(image, 8);
    render(reference, 1);
    RenderRecorder recorder;
    recorder.listen_to(image);
    image.compute_image(0, 4, &recorder, nullptr, 0.0, false);
    reference.compute_image(0, 4, &recorder, nullptr, 0.0, false);  // no callbacks: none registered there
    image.wait_for_compute_image(&recorder);
    reference.wait_for_compute_image(&recorder);

    const std::vector<RenderRecorder::Event> events = recorder.get();
    EXPECT_EQ(levels_of(events), (std::vector<int>{0, 1, 2, 3, 4}));
    const std::vector<LevelCoverage> coverage = coverage_of(events, image, nullptr);
    ASSERT_EQ(coverage.size(), 5u);
    // Partial buckets count as whole ones. Level 0 is 1920 / 16 = 120 wide and 1080 / 16 = 67.5,
    // rounded up to 68, high: 120 / 32 = 3.75 gives 4 across and 68 / 32 = 2.125 gives 3 down.
    const unsigned int buckets[] = {4 * 3, 8 * 5, 15 * 9, 30 * 17, 60 * 34};  // of 120 x 68 ... 1920 x 1080
    for (const LevelCoverage& c : coverage) {
        EXPECT_TRUE(c.exact) << "level " << c.level;
        EXPECT_EQ(c.regions, buckets[c.level]) << "level " << c.level;
    }
    // Each level's init names its canvas and the level below as the image beneath.
    const auto inits = recorder.of_kind("init");
    ASSERT_EQ(inits.size(), 5u);
    const int widths[] = {120, 240, 480, 960, 1920};
    for (int q = 0; q <= 4; ++q) {
        EXPECT_EQ(inits[size_t(q)].width, widths[q]);
        // Level 0 has no level beneath it, which the recorder shows as -1.
        EXPECT_EQ(inits[size_t(q)].previous_width, q == 0 ? -1 : widths[q - 1]);
    }
    for (int q = 0; q <= 4; ++q) {
        const std::vector<float> ours = rgba_of(image.get_image(q, false, nullptr));
        // Two empty images would compare equal below, so an empty one has to fail first.
        ASSERT_FALSE(ours.empty());
        // Compared float for float with no tolerance: the order in which threads finish buckets
        // must not change a single value.
        EXPECT_TRUE(ours == rgba_of(reference.get_image(q, false, nullptr))) << "level " << q;
    }
    const ImageHandle full = image.get_image(4, false, nullptr);
    // Four for the colour and alpha, plus the two render channels set above.
    EXPECT_EQ(full->get_map()->get_channel_count(), 6u);
    CoreVector<unsigned char> progress;
    RUzuzVec4<int> window;
    ASSERT_TRUE(image.get_progress_buffer(progress, &window));
    EXPECT_EQ(window, RUzuzVec4<int>(0, 0, 1920, 1080));
    // One byte per pixel of the window, 255 once the pixel is rendered.
    ASSERT_EQ(progress.get_count(), 1920u * 1080u);
    EXPECT_TRUE(std::all_of(progress.get_data(), progress.get_data() + progress.get_count(),
                            [](const unsigned char& b) { return b == 255; }));
    EXPECT_EQ(image.get_progress(), 1.0f);
    EXPECT_EQ(image.get_progress_quality(), 4);
    for (int q = 0; q <= 4; ++q) EXPECT_FALSE(image.is_image_dirty(q, false));
    const auto progresses = recorder.of_kind("progress");
    ASSERT_FALSE(progresses.empty());
    EXPECT_EQ(progresses.back().progress, 1.0f);
}

// Removing the draw-region callbacks while 8 workers push regions: the
// remover waits for a call in flight (held asleep until the remover waits),
// and no region call starts after it returns.
TEST(ModuleImageThreads, RemovingARequesterWaitsForItsCallsAndStopsThem)
{
    // Shared by the render workers, the wait hook and the remover. The flags and order are guarded
    // by lock; the counters are atomic because they are touched outside it.
    struct Watch {
        std::mutex lock;
        std::condition_variable changed;
        bool sleeping = false;
        bool wake = false;
        std::atomic<int> running{0};
        std::atomic<bool> removed{false};
        std::atomic<int> late{0};
        std::atomic<int> calls{0};
        std::vector<std::string> order;
    } watch;
    // on_regions captures nothing and ignores its data pointer; a static can be named without a
    // capture, so this is how it reaches the watch. It is set before the callback is registered
    // and cleared after the render has ended.
    static Watch* current = nullptr;
    current = &watch;
    const auto on_regions = [](void*, ImageHandle*, const CoreVector<RUzuzVec4<int>>&) {
        Watch& w = *current;
        w.running.fetch_add(1);
        // A call that begins once the removal has returned is a late one; the test expects none.
        if (w.removed.load()) w.late.fetch_add(1);
        w.calls.fetch_add(1);
        std::unique_lock<std::mutex> guard(w.lock);
        // Only one call sleeps. Its wait releases the mutex, so the other workers' calls get
        // through meanwhile.
        if (!w.sleeping) {  // the first call sleeps until the remover waits
            w.sleeping = true;
            w.changed.notify_all();
            w.changed.wait(guard, [&] { return w.wake; });
            // Written before running is lowered, so a removal that waits for the call to end can
            // only log its own return after this entry.
            w.order.push_back("sleeper returns");
        }
        w.running.fetch_sub(1);
    };
    ModuleImage image;
    image.set_size(1920, 1080);
    image.set_render_thread_count(8);
    image.set_bucket_size(32);
    int requester = 0;
    image.add_draw_region_callback(&requester, nullptr, nullptr, on_regions, nullptr);
    image.set_wait_hook([&](void*) {
        const std::lock_guard<std::mutex> guard(watch.lock);
        watch.order.push_back("remover waits");
        watch.wake = true;
        watch.changed.notify_all();
    });
    image.compute_image(4, 4, &requester, nullptr, 0.0, false);
    {
        // The removal starts only once a call is known to be asleep, so there is certainly one in
        // flight.
        std::unique_lock<std::mutex> guard(watch.lock);
        watch.changed.wait(guard, [&] { return watch.sleeping; });
    }
    std::thread remover([&] {
        image.remove_draw_region_callback(&requester);
        // Taken right after the removal returns and before the lock, which could otherwise give a
        // running call time to finish and hide it.
        const int running = watch.running.load();
        watch.removed.store(true);
        const std::lock_guard<std::mutex> guard(watch.lock);
        watch.order.push_back("remover returns, running " + std::to_string(running));
    });
    remover.join();
    // The render goes on without its callbacks; late is final only once the workers are done.
    image.wait_for_compute_image(&requester);
    EXPECT_EQ(watch.order, (std::vector<std::string>{"remover waits", "sleeper returns", "remover returns, running 0"}));
    EXPECT_EQ(watch.late.load(), 0);
    // Removing the callbacks does not stop the compute: level 4 is still completed.
    EXPECT_FALSE(image.is_image_dirty(4, false));
    current = nullptr;
}

// A worker paused between buckets: the render in progress, its buckets and
// progress as far as it came; stopping leaves the level dirty.
TEST(ModuleImageThreads, APausedRenderShowsItsProgressAndAStopLeavesTheLevelDirty)
{
    ModuleImage image;
    image.set_size(64, 64);
    image.set_render_thread_count(1);
    image.set_bucket_size(16);
    // This hook comes after a bucket is filled, so holding its third call leaves exactly three
    // buckets done.
    WorkerGate gate(3);
    image.set_bucket_hook([&](const ModuleImage::Quality&, const RUzuzVec4<int>&) { gate.pass(); });
    RenderRecorder recorder;
    recorder.listen_to(image);
    image.compute_image(4, 4, &recorder, nullptr, 0.0, false);
    gate.wait_until_held();
    EXPECT_TRUE(image.is_computing(&recorder));
    const ImageProgress progress = image.get_image_progress();
    EXPECT_EQ(progress.is_in_progress(), 1);
    ASSERT_FALSE(progress.get_current_image().is_empty());
    EXPECT_EQ(progress.get_current_image()->get_width(), 64);
    // 64 / 16 = 4 buckets each way, 16 in all, of which three are filled.
    EXPECT_EQ(image.get_progress(), 3.0f / 16.0f);
    CoreVector<unsigned char> bytes;
    ASSERT_TRUE(image.get_progress_buffer(bytes));
    EXPECT_EQ(bytes[0], 255);          // bucket 1
    // The buffer is 64 bytes a row, and bucket 3 covers x from 32 to 47, so 47 is its last pixel
    // in row 0 and 48 the first of bucket 4.
    EXPECT_EQ(bytes[47], 255);         // bucket 3, row 0
    EXPECT_EQ(bytes[48], 0);           // bucket 4
    EXPECT_EQ(bytes[16 * 64], 0);      // the second row of buckets
    CoreVector<RUzuzVec4<int>> active;
    // True with an empty list means a render is in progress but no bucket is being filled; after
    // the stop the same call returns false.
    ASSERT_TRUE(image.get_current_render_bucket_list(active));
    EXPECT_EQ(active.get_count(), 0u);  // between buckets
    // The stop raises its flag, then (waiting for the worker) lets it go on.
    image.set_wait_hook([&](void*) { gate.release(); });
    // Opening the gate before this call would let the worker render the remaining 13 buckets and
    // complete the level before the stop was asked for.
    image.stop_compute_image(&recorder);
    EXPECT_FALSE(image.is_computing(&recorder));
    EXPECT_TRUE(image.is_image_dirty(4, false));
    EXPECT_TRUE(levels_of(recorder.get()).empty());
    EXPECT_EQ(image.get_image_progress().is_in_progress(), 0);
    EXPECT_FALSE(image.get_current_render_bucket_list(active));
}

// A worker paused on a bucket it is about to fill lists that bucket as
// being rendered; once filled it leaves the list.
TEST(ModuleImageThreads, ABucketPausedBeforeItsFillIsListedAsBeingRendered)
{
    ModuleImage image;
    image.set_size(64, 64);
    image.set_render_thread_count(1);
    image.set_bucket_size(16);
    WorkerGate gate(2);
    // Starts as a bucket no render can hand out, so a match below proves the hook stored it.
    RUzuzVec4<int> paused_bucket(-1, -1, -1, -1);
    image.set_active_bucket_hook([&](const ModuleImage::Quality&, const RUzuzVec4<int>& bucket) {
        gate.pass([&] { paused_bucket = bucket; });
    });
    RenderRecorder recorder;
    recorder.listen_to(image);
    image.compute_image(4, 4, &recorder, nullptr, 0.0, false);
    gate.wait_until_held();
    CoreVector<RUzuzVec4<int>> active;
    ASSERT_TRUE(image.get_current_render_bucket_list(active));
    ASSERT_EQ(active.get_count(), 1u);
    // The second bucket of the first row: x 16, y 0, 16 by 16.
    EXPECT_EQ(active[0], RUzuzVec4<int>(16, 0, 16, 16));
    EXPECT_EQ(paused_bucket, active[0]);
    CoreVector<unsigned char> bytes;
    ASSERT_TRUE(image.get_progress_buffer(bytes));
    EXPECT_EQ(bytes[16], 0);  // not filled yet
    gate.release();
    image.wait_for_compute_image(&recorder);
    EXPECT_FALSE(image.get_current_render_bucket_list(active));
    // One call for each of the 4 x 4 buckets. Read without the lock, as the worker has finished.
    EXPECT_EQ(gate.calls, 16);
    // The hook refers to gate and paused_bucket, which are declared after image and so destroyed
    // before it.
    image.set_active_bucket_hook(nullptr);
}

// A level computed before the request, dirtied while it runs, is rendered
// after all: the progress reported stays within 0-1 and ends at 1.
TEST(ModuleImageThreads, ProgressStaysWithinOneWhenTheImageIsDirtiedMeanwhile)
{
    ModuleImage image;
    image.set_size(64, 64);
    image.set_render_thread_count(1);
    image.set_bucket_size(8);
    RenderRecorder recorder;
    recorder.listen_to(image);
    image.compute_image(2, 2, &recorder, nullptr, 0.0, false);
    image.wait_for_compute_image(&recorder);
    // Drops what the first compute reported, so the checks below see only the second request.
    recorder.events.clear();
    bool dirtied = false;
    image.set_bucket_hook([&](const ModuleImage::Quality& level, const RUzuzVec4<int>&) {
        if (level == 1 && !dirtied) {
            dirtied = true;
            image.set_image_dirty();  // level 2 was planned as one cached step
        }
    });
    image.compute_image(1, 2, &recorder, nullptr, 0.0, false);
    image.wait_for_compute_image(&recorder);
    EXPECT_TRUE(dirtied);
    const auto progresses = recorder.of_kind("progress");
    ASSERT_FALSE(progresses.empty());
    float last = 0.0f;
    for (const auto& p : progresses) {
        // Level 1 is 8 x 8, one bucket, and level 2 is 16 x 16, four. Measured against two planned
        // steps, those five buckets would reach 2.5.
        EXPECT_LE(p.progress, 1.0f);
        // Strictly greater, from 0 on: a repeated value or a report of 0 fails too.
        EXPECT_GT(p.progress, last);  // never backwards
        last = p.progress;
    }
    EXPECT_EQ(last, 1.0f);
    EXPECT_EQ(levels_of(recorder.get()), (std::vector<int>{1, 2}));
    EXPECT_EQ(recorder.of_kind("init").size(), 2u);  // level 2 rendered again
}

}  // namespace
