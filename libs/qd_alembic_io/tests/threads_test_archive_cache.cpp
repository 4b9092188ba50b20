// The archive cache shared between threads: handles got, read and released
// on several archives while their files change on disk.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "abc_io_test_support.h"

namespace {

using namespace abc_io_test;

class ArchiveCacheThreadsTest : public AbcIoTest {};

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

    std::atomic<int> wrong_values{0}, invalidations{0};
    // The scene's lock: half of the threads hold it while they ask the
    // cache and read, and every block takes it (the order that deadlocked
    // when blocks ran under the cache's lock). The other half hold nothing,
    // so the blocks of the first half also run on threads without it.
    std::recursive_mutex scene;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const AbcFileList& files = lists[size_t(t + r) % kArchives];
                std::unique_lock<std::recursive_mutex> held(scene, std::defer_lock);
                if (t % 2 == 0) held.lock();
                std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
                handle->set_archive_invalidation_block([&scene, &invalidations] {
                    std::lock_guard<std::recursive_mutex> block_lock(scene);
                    invalidations.fetch_add(1);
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
TEST_F(ArchiveCacheThreadsTest, HoldersDeleteDetachedHandlesWhileTheCacheReopens)
{
    const std::string path = temp_path("a.abc");
    write_value_archive(path, 1);
    const AbcFileList files = files_of({path});
    constexpr int kHolders = 8, kReopenings = 200;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::vector<std::thread> holders;
    for (int t = 0; t < kHolders; ++t) {
        holders.emplace_back([&] {
            while (!stop.load()) {
                std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
                handle->set_archive_invalidation_block([&blocks] {
                    blocks.fetch_add(1);
                    return false;
                });
                while (handle->is_archive_valid() && !stop.load()) std::this_thread::yield();
                AbcInput::release_archive(handle.get());
            }
        });
    }
    for (int k = 1; k <= kReopenings; ++k) {
        set_file_time(path, 1000000000 + k);
        std::unique_ptr<AbcInputArchiveHandle> reopened(AbcInput::get_archive(files));
        AbcInput::release_archive(reopened.get());
    }
    stop.store(true);
    for (std::thread& holder : holders) holder.join();
    EXPECT_GT(blocks.load(), 0);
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

}  // namespace
