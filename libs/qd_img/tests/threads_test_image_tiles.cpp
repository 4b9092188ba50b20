#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "image_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_img/image_map_tile_tree.h"
#include "qd_img/image_tile_factory.h"

namespace {

using qd_img_test::FormatMap;

// Sixteen threads take and give back tiles with buffers of three sizes
// while one thread keeps giving back free pages and another keeps taking
// the tile-data lock. Every buffer keeps its bytes while it is held, and
// in the end every block and tile is free again.
TEST(ImageTileFactoryThreads, AllocationsRaceWithPageRelease)
{
    ImageTileFactory::destroy();
    FormatMap formats(14);  // 8-, 16- and 32-bit integer tiles: 256, 512 and 1024 bytes
    const ImageMapChannel* channels[3] = {formats.channels[0], formats.channels[1], formats.channels[3]};
    ImageTileFactory& factory = *ImageTileFactory::get_factory();
    std::atomic<bool> done{false};
    std::atomic<unsigned> bad{0};

    // Statistics give every thread's cached tiles back too, in turn with the releases.
    CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
    std::thread releaser([&] {
        while (!done.load()) {
            factory.free_unused_tiles(false);
            factory.print_stats();
            log.clear();
        }
    });
    std::thread locker([&] {
        while (!done.load()) {
            factory.lock_tile_data();
            factory.unlock_tile_data();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 16; ++t) {
        workers.emplace_back([&, t] {
            std::vector<ImageMapTile*> held;
            for (int round = 0; round < 40; ++round) {
                for (int i = 0; i < 60; ++i) {
                    ImageMapTile* tile = factory.allocate_tile();
                    if (!tile) {
                        ++bad;
                        continue;
                    }
                    ImageMapTileTestAccess::init(tile, channels[(t + i) % 3], t, i, false);
                    tile->allocate_buffer(false);
                    if (!tile->has_data_buffer()) ++bad;
                    else std::memset(tile->get_data(), t * 16 + i % 16, tile->get_memory_size());
                    held.push_back(tile);
                }
                for (size_t k = 0; k < held.size(); ++k) {
                    ImageMapTile* tile = held[k];
                    const int expected = t * 16 + tile->get_tile_y() % 16;
                    const unsigned char* data = tile->get_data();
                    if (!data || data[0] != expected || data[tile->get_memory_size() - 1] != expected) ++bad;
                    // Half go back now, the rest with the next round.
                    if ((k + round) % 2 == 0) {
                        factory.free_tile(tile);
                        held[k] = nullptr;
                    }
                }
                std::erase(held, nullptr);
            }
            for (ImageMapTile* tile : held) factory.free_tile(tile);
        });
    }
    for (std::thread& w : workers) w.join();
    done = true;
    releaser.join();
    locker.join();

    EXPECT_EQ(bad.load(), 0u);
    for (unsigned size : {256u, 512u, 1024u}) {
        ImageTileFactory::ListInfo info;
        if (factory.get_list_info(size, info)) {
            EXPECT_EQ(info.used_blocks, 0u) << size;
        }
    }
    factory.free_unused_tiles(false);
    EXPECT_EQ(factory.get_list_count(), 0u);
    EXPECT_EQ(factory.get_tile_page_count(), 1u);
    // The first tile page has every tile back: a fresh run takes its first tile again.
    ImageMapTile* first = factory.allocate_tile();
    ASSERT_NE(first, nullptr);
    factory.free_tile(first);
    ImageTileFactory::destroy();
}

// Tiles a live thread gave back but still keeps at hand count as free for
// the statistics and the page release, and a thread that ends gives its
// kept tiles back to their page in order.
TEST(ImageTileFactoryThreads, TilesKeptByAThreadAreFree)
{
    ImageTileFactory::destroy();
    ImageTileFactory& factory = *ImageTileFactory::get_factory();
    constexpr uint32_t PAGE = ImageTileFactory::TILES_PER_PAGE;
    std::promise<void> freed_second_page, release_three, freed_three, release_rest;
    ImageMapTile* first = nullptr;
    // The worker gives tiles back in steps and waits, idle, in between.
    std::thread worker([&] {
        std::vector<ImageMapTile*> held;
        for (uint32_t i = 0; i < PAGE + 10; ++i) held.push_back(factory.allocate_tile());
        first = held[0];
        for (uint32_t i = PAGE; i < PAGE + 10; ++i) factory.free_tile(held[i]);
        freed_second_page.set_value();
        release_three.get_future().wait();
        for (uint32_t i = PAGE; i-- > PAGE - 3;) factory.free_tile(held[i]);
        freed_three.set_value();
        release_rest.get_future().wait();
        for (uint32_t i = PAGE - 3; i-- > 0;) factory.free_tile(held[i]);
    });
    auto page_lines = [&] {
        CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
        factory.print_stats();
        std::vector<CoreString> texts = log.get_texts(CoreLogHandler::LEVEL_INFO);
        if (!texts.empty()) texts.erase(texts.begin());  // the summary
        return texts;
    };

    freed_second_page.get_future().wait();
    EXPECT_EQ(factory.get_tile_page_count(), 2u);
    factory.free_unused_tiles(false);
    EXPECT_EQ(factory.get_tile_page_count(), 1u);

    release_three.set_value();
    freed_three.get_future().wait();
    EXPECT_EQ(page_lines(), std::vector<CoreString>{"\t[131069/131072] partial\n"});

    release_rest.set_value();
    worker.join();
    // The worker gave the first tile back last: it is the next one out.
    ASSERT_NE(first, nullptr);
    ImageMapTile* again = factory.allocate_tile();
    EXPECT_EQ(again, first);
    factory.free_tile(again);
    EXPECT_EQ(page_lines(), std::vector<CoreString>{"\t[0/131072] empty\n"});
    ImageTileFactory::destroy();
}

// A worker that used the factory and ends while the process exits (the
// application's workers detach themselves once their loop is left) still
// gives its per-thread record back. The exit runs in a fresh run of this
// test, which waits until the worker is gone without learning anything
// from it, then exits; the run must end cleanly (under ThreadSanitizer it
// fails on a race between the record's release and the exit).
TEST(ImageTileFactoryThreads, WorkerEndingDuringExit)
{
    if (std::getenv("QD_TILE_FACTORY_EXIT_CHILD")) {
        std::atomic<pid_t> worker{0};
        std::thread([&worker] {
            ImageTileFactory& factory = *ImageTileFactory::get_factory();
            factory.free_tile(factory.allocate_tile());
            worker.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_release);
        }).detach();
        pid_t id = 0;
        while ((id = worker.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
        while (syscall(SYS_tgkill, getpid(), id, 0) == 0) std::this_thread::yield();
        std::exit(0);
    }
    const pid_t child = core_rerun_current_test({"QD_TILE_FACTORY_EXIT_CHILD=1"});
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Four threads write the four quadrants of one dirty tile: exactly one
// write completes it, and the tile holds every quadrant.
TEST(ImageMapTileThreads, OneOfFourQuadrantWritersSeesTheTileClean)
{
    constexpr int T = 32;
    FormatMap formats(T);
    for (int run = 0; run < 20; ++run) {
        qd_img_test::TestTile tile(formats.channels[4], 0, 0, true);
        std::atomic<int> clean{0};
        std::vector<std::thread> writers;
        for (int q = 0; q < 4; ++q) {
            writers.emplace_back([&, q] {
                const std::vector<float> values(T * T / 4, float(q + 1));
                if (tile->write_data(values.data(), (q % 2) * T / 2, (q / 2) * T / 2, T / 2, T / 2)) ++clean;
            });
        }
        for (std::thread& w : writers) w.join();
        EXPECT_EQ(clean.load(), 1);
        EXPECT_EQ(tile->get_dirty_pixel_count(), 0);
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(tile->get_color((q % 2) * T / 2 + 3, (q / 2) * T / 2 + 5, false), float(q + 1));
        EXPECT_TRUE(formats.map.has_one_clean_tile());
    }
}

// Lookups run while another thread rebuilds the tree over growing lists.
TEST(ImageMapTileTreeThreads, LookupsDuringRebuilds)
{
    FormatMap formats(4);
    std::vector<std::unique_ptr<qd_img_test::TestTile>> owned;
    CoreVector<ImageMapTile*> list;
    for (int i = 0; i < 400; ++i) {
        owned.push_back(std::make_unique<qd_img_test::TestTile>(formats.channels[0], i % 20, i / 20));
        list.add(owned.back()->get());
    }
    ImageMapTileTree tree;
    CoreVector<ImageMapTile*> first;
    first.add(list[0]);
    tree.build(first);
    std::atomic<bool> done{false};
    std::atomic<unsigned> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // Tile 0 is always there and first; others may not be yet.
                if (tree.find_tile_index(0, 0) != 0) ++wrong;
                const uint32_t i = tree.find_tile_index(7, 3);
                if (i != ImageMapTileTree::NONE && i != 67) ++wrong;
            }
        });
    }
    CoreVector<ImageMapTile*> growing;
    for (unsigned n = 1; n <= list.get_count(); ++n) {
        growing.add(list[n - 1]);
        tree.build(growing);
    }
    done = true;
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(tree.find_tile_index(7, 3), 67u);
}

} // namespace
