// The archive cache shared between threads: handles got, read and released
// on several archives while their files change on disk.
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "abc_io_test_support.h"
#include "qd_base/testing/core_test_watchdog.h"
#include "qd_system/sys_lock.h"

namespace {

using namespace abc_io_test;

class ArchiveCacheThreadsTest : public AbcIoTest {};

// Two holders, each with a lock of its own that its block takes. Each holds
// its lock while it asks for the other's archive, which changed on disk:
// each reopening detaches the other's handle. Both blocks run once, each
// after its holder let go of its lock, and neither holder waits for the
// other (before, each thread ran the other's block and waited for the lock
// the other held).
TEST_F(ArchiveCacheThreadsTest, HoldersReopeningEachOthersArchiveWhileHoldingTheirLocksGoOn)
{
    const CoreTestWatchdog watchdog(std::chrono::minutes(2), "the archive cache's holders deadlocked");
    const std::string a = temp_path("a.abc"), b = temp_path("b.abc");
    write_value_archive(a, 1);
    write_value_archive(b, 2);
    const AbcFileList files[2] = {files_of({a}), files_of({b})};

    struct Holder {
        std::mutex lock;
        Handle handle;
        int blocks = 0;
    } holders[2];
    std::mutex done_mutex;
    std::condition_variable done_cv;
    for (int h = 0; h < 2; ++h) {
        holders[h].handle = get(files[h]);
        ASSERT_TRUE(holders[h].handle->is_archive_valid());
        Holder& holder = holders[h];
        holder.handle->set_archive_invalidation_block([&holder, &done_mutex, &done_cv] {
            { std::lock_guard<std::mutex> held(holder.lock); }
            // Told under the mutex: the test may end as soon as it has it.
            std::lock_guard<std::mutex> done(done_mutex);
            ++holder.blocks;
            done_cv.notify_all();
            return false;
        });
    }
    set_file_time(a, 1000000000);
    set_file_time(b, 1000000000);

    std::barrier both_locked(2);
    std::vector<std::thread> threads;
    Handle reopened[2];
    for (int h = 0; h < 2; ++h) {
        threads.emplace_back([&, h] {
            std::lock_guard<std::mutex> own(holders[h].lock);
            both_locked.arrive_and_wait();
            reopened[h] = get(files[1 - h]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    {
        std::unique_lock<std::mutex> done(done_mutex);
        done_cv.wait(done, [&] { return holders[0].blocks == 1 && holders[1].blocks == 1; });
    }
    for (int h = 0; h < 2; ++h) {
        EXPECT_TRUE(reopened[h]->is_archive_valid()) << h;
        EXPECT_FALSE(holders[h].handle->is_archive_valid()) << h;
    }
    EXPECT_EQ(value_of(*reopened[0]), 2);
    EXPECT_EQ(value_of(*reopened[1]), 1);
}

TEST_F(ArchiveCacheThreadsTest, HandlesComeAndGoWhileAFileIsRewritten)
{
    constexpr int kArchives = 4, kThreads = 16, kRounds = 200, kRewrites = 100;
    std::vector<AbcFileList> lists;
    for (int i = 0; i < kArchives; ++i) {
        const std::string path = temp_path("a" + std::to_string(i) + ".abc");
        write_value_archive(path, i);
        lists.push_back(files_of({path}));
    }
    const std::string rewritten = temp_path("a0.abc");

    std::atomic<int> wrong_values{0};
    // The scene's lock: half of the threads hold it while they ask the
    // cache and read, and every block takes it (the order that deadlocked
    // when blocks ran under the cache's lock). The other half hold nothing,
    // so the blocks of the first half also run on threads without it.
    // What the blocks reach is theirs: a block handed to the cache's worker
    // may run after this body returned, until the cache goes.
    struct BlockState {
        std::recursive_mutex scene;
        std::atomic<int> invalidations{0};
    };
    const auto shared = std::make_shared<BlockState>();
    std::recursive_mutex& scene = shared->scene;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const AbcFileList& files = lists[size_t(t + r) % kArchives];
                std::unique_lock<std::recursive_mutex> held(scene, std::defer_lock);
                if (t % 2 == 0) held.lock();
                std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
                handle->set_archive_invalidation_block([shared] {
                    std::lock_guard<std::recursive_mutex> block_lock(shared->scene);
                    shared->invalidations.fetch_add(1);
                    return false;
                });
                if (std::shared_ptr<void> archive = handle->acquire_archive()) {
                    const auto* a = static_cast<const Abc::IArchive*>(archive.get());
                    Abc::IObject o(a->getTop(), "o");
                    const int32_t v = Abc::IInt32Property(o.getProperties(), "v").getValue();
                    if (v != int32_t((t + r) % kArchives)) wrong_values.fetch_add(1);
                }
                AbcInput::release_archive(handle.get());
            }
        });
    }
    std::thread rewriter([&] {
        for (int k = 1; k <= kRewrites; ++k) {
            set_file_time(rewritten, 1000000000 + k);
            const CoreArray<AbcFileList> invalid = manager().get_invalid_cache_archives();
            for (const AbcFileList& list : invalid) EXPECT_TRUE(list == lists[0]);
            manager().is_cached_archive_up_to_date(lists[0]);
        }
    });
    for (std::thread& thread : threads) thread.join();
    rewriter.join();
    EXPECT_EQ(wrong_values.load(), 0);
    EXPECT_EQ(statistics().at(4), "Open file(s): 0\n");
    EXPECT_TRUE(manager().get_invalid_cache_archives().is_empty());
}

// A detached handle is its holder's to delete at once (its release takes
// no lock). Holders here delete theirs the moment they see it detached,
// while another thread keeps reopening the archive with blocks to call:
// the cache touches no handle after detaching it (AddressSanitizer).
// Holders reopen too, so some blocks go to the cache's worker and may run
// after this body returned: the count they reach is the blocks' own (it
// was a local of the body, which such a late block wrote after its end).
// The first reopening waits until every holder has set its block: on a
// busy machine the reopenings could otherwise all be over before any
// holder ran, leaving no block to call.
TEST_F(ArchiveCacheThreadsTest, HoldersDeleteDetachedHandlesWhileTheCacheReopens)
{
    const std::string path = temp_path("a.abc");
    write_value_archive(path, 1);
    const AbcFileList files = files_of({path});
    constexpr int kHolders = 8, kReopenings = 200;
    std::atomic<bool> stop{false};
    std::atomic<int> armed{0};
    const auto blocks = std::make_shared<std::atomic<int>>(0);
    std::vector<std::thread> holders;
    for (int t = 0; t < kHolders; ++t) {
        holders.emplace_back([&] {
            bool first = true;
            while (!stop.load()) {
                std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
                handle->set_archive_invalidation_block([blocks] {
                    blocks->fetch_add(1);
                    return false;
                });
                if (first) armed.fetch_add(1);
                first = false;
                while (handle->is_archive_valid() && !stop.load()) std::this_thread::yield();
                AbcInput::release_archive(handle.get());
            }
        });
    }
    while (armed.load() < kHolders) std::this_thread::yield();
    for (int k = 1; k <= kReopenings; ++k) {
        set_file_time(path, 1000000000 + k);
        std::unique_ptr<AbcInputArchiveHandle> reopened(AbcInput::get_archive(files));
        AbcInput::release_archive(reopened.get());
    }
    stop.store(true);
    for (std::thread& holder : holders) holder.join();
    // The first reopening detached every holder's handle and called each
    // block on this thread, nobody else calling blocks yet.
    EXPECT_GE(blocks->load(), kHolders);
    EXPECT_EQ(statistics().at(4), "Open file(s): 0\n");
}

TEST_F(ArchiveCacheThreadsTest, ReadersOfOneArchiveShareItAndTheCountsReturnToZero)
{
    const std::string path = temp_path("shared.abc");
    write_scene_archive(path);
    const AbcFileList files = files_of({path});
    constexpr int kThreads = 16, kRounds = 100;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
                CoreHashTable<CoreString, Abc::IObject> objects;
                std::shared_ptr<void> archive = handle->acquire_archive();
                if (!archive) {
                    failures.fetch_add(1);
                    continue;
                }
                AbcInputArchiveManager::build_file_object_list(static_cast<Abc::IArchive*>(archive.get())->getTop(),
                                                               objects, nullptr);
                if (objects.get_count() != 2) failures.fetch_add(1);
                AbcInput::release_archive(handle.get());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(statistics().at(4), "Open file(s): 0\n");
}

// Two threads read through one handle, each between its lock() and its
// unlock(); the handle loses its lock in between (as a detach does), so the
// two take different ones. Each unlock releases its own thread's: the
// archive's lock is free afterwards and nobody unlocked another's (before,
// the first unlock popped the second thread's empty entry and the second
// released the first's lock from the wrong thread, which kept it).
TEST_F(ArchiveCacheThreadsTest, ThreadsLockingOneHandleEachReleaseTheirOwnLock)
{
    const CoreTestWatchdog watchdog(std::chrono::minutes(2), "the handle's readers deadlocked");
    const std::string path = temp_path("locked.abc");
    write_value_archive(path, 7);
    Handle handle = get(files_of({path}));
    ASSERT_TRUE(handle->is_archive_valid());
    SysThreadLockRecursive archive_lock;
    handle->set_lock(&archive_lock);

    // The steps of the two threads, in turn.
    std::mutex mutex;
    std::condition_variable cv;
    int step = 0;
    const auto wait_for = [&](int n) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return step == n; });
    };
    const auto advance = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++step;
        cv.notify_all();
    };
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    int32_t read[2] = {-1, -1};
    std::thread first([&] {
        handle->lock();
        read[0] = value_of(*handle);
        advance();  // 1: holds the archive's lock
        wait_for(3);
        handle->unlock();
        advance();  // 4
    });
    wait_for(1);
    handle->set_lock(nullptr);
    advance();  // 2
    std::thread second([&] {
        wait_for(2);
        handle->lock();
        read[1] = value_of(*handle);
        advance();  // 3
        wait_for(4);
        handle->unlock();
    });
    first.join();
    second.join();
    EXPECT_EQ(read[0], 7);
    EXPECT_EQ(read[1], 7);
    EXPECT_FALSE(log.contains("unlock", CoreLogHandler::LEVEL_WARNING));
    // Free: another thread takes it at once.
    bool taken = false;
    std::thread([&] {
        taken = archive_lock.try_lock(SysThreadLockBase::DURATION_MEDIUM);
        if (taken) archive_lock.unlock();
    }).join();
    EXPECT_TRUE(taken);
    // One thread's unlock without a lock() of its own releases nothing.
    handle->set_lock(&archive_lock);
    handle->lock();
    std::thread([&] { handle->unlock(); }).join();
    taken = true;
    std::thread([&] { taken = archive_lock.try_lock(SysThreadLockBase::DURATION_MEDIUM); }).join();
    EXPECT_FALSE(taken);
    handle->unlock();
    handle->set_lock(nullptr);
}

}  // namespace
