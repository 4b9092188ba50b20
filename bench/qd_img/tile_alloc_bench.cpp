// Tile allocation: tile objects and 17424-byte tile buffers (a 64-pixel
// float tile with its border) taken from and given back to the tile
// factory, against oneTBB's scalable_malloc ("_vs_tbb") and malloc
// ("_vs_malloc") of the same sizes. Each thread takes a batch and gives it
// back, on 1, 8 and 16 threads (16 oversubscribes a 15-core machine); the
// ratios are our time over the peer's.

#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_tile_factory.h"

#if defined(QD_BENCH_HAS_TBB)
#include <tbb/scalable_allocator.h>
#endif

// Channels initialise their tiles; the benchmark does what a channel does.
struct ImageMapTileTestAccess {
    static void init(ImageMapTile* tile, const ImageMapChannel* channel)
    {
        tile->init(channel, 0, 0, 0, false);
    }
};

namespace {

constexpr int BATCH = 256;
constexpr size_t BUFFER_BYTES = 17424;

// A 64-pixel float channel whose tiles need 17424-byte buffers.
struct FloatChannel {
    FloatChannel() : map(64)
    {
        map.init(ImagePixel::DEPTH_RGBA, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT, 64);
        channel = map.add_channel("r", ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT);
    }
    ImageMap map;
    ImageMapChannel* channel;
};

FloatChannel& float_channel()
{
    static FloatChannel s_channel;
    return s_channel;
}

void ours_tile(benchmark::State& state)
{
    ImageTileFactory* factory = ImageTileFactory::get_factory();
    std::vector<ImageMapTile*> tiles(BATCH);
    for (auto _ : state) {
        for (ImageMapTile*& tile : tiles) tile = factory->allocate_tile();
        benchmark::DoNotOptimize(tiles.data());
        for (ImageMapTile* tile : tiles) factory->free_tile(tile);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// Tiles of the float channel, without buffers.
struct BufferTiles {
    BufferTiles()
    {
        ImageTileFactory* factory = ImageTileFactory::get_factory();
        for (int i = 0; i < BATCH; ++i) {
            tiles.push_back(factory->allocate_tile());
            ImageMapTileTestAccess::init(tiles.back(), float_channel().channel);
        }
    }
    ~BufferTiles()
    {
        for (ImageMapTile* tile : tiles) ImageTileFactory::get_factory()->free_tile(tile);
    }
    std::vector<ImageMapTile*> tiles;
};

template <class Take, class Give>
void peer_loop(benchmark::State& state, const size_t& bytes, Take take, Give give)
{
    std::vector<void*> blocks(BATCH);
    for (auto _ : state) {
        for (void*& block : blocks) block = take(bytes);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks) give(block);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void malloc_tile(benchmark::State& state)
{
    peer_loop(state, sizeof(ImageMapTile), [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

#if defined(QD_BENCH_HAS_TBB)
void tbb_tile(benchmark::State& state)
{
    peer_loop(state, sizeof(ImageMapTile), [](size_t n) { return scalable_malloc(n); },
              [](void* p) { scalable_free(p); });
}
void tbb_buffer(benchmark::State& state)
{
    peer_loop(state, BUFFER_BYTES, [](size_t n) { return scalable_malloc(n); }, [](void* p) { scalable_free(p); });
}
#endif

void malloc_buffer(benchmark::State& state)
{
    peer_loop(state, BUFFER_BYTES, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void ours_buffer(benchmark::State& state)
{
    BufferTiles batch;
    ImageTileFactory* factory = ImageTileFactory::get_factory();
    std::vector<ImageMapTile*>& tiles = batch.tiles;
    for (auto _ : state) {
        for (ImageMapTile* tile : tiles) factory->allocate_tile_buffer(tile, false);
        benchmark::DoNotOptimize(tiles.data());
        for (ImageMapTile* tile : tiles) factory->free_tile_buffer(tile);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

} // namespace

BENCHMARK(ours_tile)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(malloc_tile)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(ours_buffer)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(malloc_buffer)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
#if defined(QD_BENCH_HAS_TBB)
BENCHMARK(tbb_tile)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(tbb_buffer)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
#endif

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("tile_alloc");
    reporter.add_token_pairs("ours_", "tbb_", "_vs_tbb", bench_report::Measure::PER_ITEM);
    reporter.add_token_pairs("ours_", "malloc_", "_vs_malloc", bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
