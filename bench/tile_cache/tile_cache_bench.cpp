// The disk cache against plain file writes and OpenEXR on the same data:
// store_bucket of buckets of 20 planes of 64 x 64 floats from 1, 8 and 16
// threads, flushed, against fwrite of the same bytes to one file from one
// thread and against OpenEXR's TiledOutputFile writing the same tiles
// uncompressed (with as many threads); and the resume read of a cache series
// against fread of its files. Both sides end with the data on disk (fsync).
// The series size is QD_BENCH_TILE_CACHE_SERIES_MB (4096 by default).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_tile_cache/image_cache_reader.h"

namespace {

// Times four ways of writing or reading the same float planes and reports them in pairs. PlaneData
// and PlaneObject plug a minimal image kind into the cache: one hands over the shared planes()
// block for each stored bucket, the other reads a bucket back into a buffer. register_kind() has
// to run before create_object() is asked for KIND, and an object is created on a cache before
// start() or read_cache(). The two read benchmarks share one series on disk, written by whichever
// of them runs first, and main() names the pairs whose ratio is reported.
constexpr int TILE = 64, PLANES = 20, IMAGE = 1024;
constexpr int TILES = (IMAGE / TILE) * (IMAGE / TILE);  // 256 buckets
// 20 * 64 * 64 * 4 = 327680 bytes, so one pass over the 256 buckets carries 83886080 bytes, or 80
// MiB.
constexpr unsigned int BUCKET_BYTES = PLANES * TILE * TILE * 4;
constexpr unsigned int KIND = 0xBE4C0001u;

// Built once on first use and then only read, so the store threads share it without a lock. The
// initialisation of a local static is itself thread-safe, which matters as the first call can come
// from several workers at once. Since 977 does not divide 4096, the planes differ from one
// another.
const std::vector<float>& planes()
{
    static const std::vector<float> data = [] {
        std::vector<float> d(size_t(PLANES) * TILE * TILE);
        for (size_t i = 0; i < d.size(); ++i) d[i] = float(i % 977) * 0.25f;
        return d;
    }();
    return data;
}

class PlaneData : public ImageCacheBucketData {
public:
    // The size announced here has to equal what serialize() writes, so both use BUCKET_BYTES
    // whatever the bucket; tile_rect() only hands out full tiles.
    unsigned int pre_serialize(const ImageCacheBucket&) override { return BUCKET_BYTES; }
    void serialize(const ImageCacheBucket&, ImageCacheDataSerialize& out) override { out.write(planes().data(), BUCKET_BYTES); }
};

class PlaneObject : public ImageCacheObject {
public:
    bool post_constructor(OfObject* scene_object) override { return scene_object == nullptr; }
    bool deserialize(const ImageCacheBucket&, ImageCacheDataStream& stream) override
    {
        // The buffer grows and never shrinks, so after the first bucket of a series the reads of
        // equal length allocate nothing and the timing is that of the read.
        if (stream.get_length() > m_buffer.size()) m_buffer.resize(stream.get_length());
        return stream.get_file()->read(m_buffer.data(), stream.get_length());
    }
    std::vector<char> m_buffer;
};

void register_kind()
{
    // The static makes the registration happen once per process, however many benchmarks and
    // repetitions call this.
    static const bool done = ImageCache::register_object([]() -> ImageCacheObject* { return new PlaneObject(); },
                                                         []() -> ImageCacheBucketData* { return new PlaneData(); }, KIND,
                                                         "planes");
    (void)done;
}

CoreTempFolder& folder()
{
    static CoreTempFolder f("qd_bench_tile_cache_");
    return f;
}

ImageCacheCanvasDef definition(const int& tiles_x, const int& tiles_y)
{
    ImageCacheCanvasDef def;
    def.display_region = RUzuzVec4<int>(0, 0, tiles_x * TILE, tiles_y * TILE);
    def.data_region = def.display_region;
    def.tile_size = TILE;
    def.max_bucket_size = TILE;
    return def;
}

// Tiles are numbered row by row and the rectangle is x, y, width, height: with 16 tiles across, i
// = 17 gives column 1 and row 1, so (64, 64, 64, 64).
RUzuzVec4<int> tile_rect(const int& i, const int& tiles_x) { return RUzuzVec4<int>((i % tiles_x) * TILE, (i / tiles_x) * TILE, TILE, TILE); }

void BM_store(benchmark::State& state)
{
    core_log_quiet();
    register_kind();
    const int threads = static_cast<int>(state.range(0));
    const CoreString name(folder().get_file("store").c_str());
    for (auto _ : state) {
        // Held by pointer so that the destruction can be placed inside the paused section below; a
        // plain local would be destroyed with the timer running.
        std::unique_ptr<ImageCacheDisk> owned(new ImageCacheDisk(name, true, 16));
        ImageCacheDisk& cache = *owned;
        cache.set_definition(definition(IMAGE / TILE, IMAGE / TILE));
        ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, KIND, 1);
        ImageCache::destroy_object(object);
        cache.start(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                // Each worker takes every threads-th tile from its own index, so no tile is stored
                // twice and no counter is shared. With 8 threads, worker 3 stores 3, 11, 19 and so
                // on, 32 tiles in all. The worker index is also the cache's thread index, so it
                // must stay below the count given to start().
                for (int i = t; i < TILES; i += threads) cache.store_bucket(tile_rect(i, IMAGE / TILE), t, false);
            });
        // All stores must have returned before finish() is called, which is still inside the timed
        // part.
        for (std::thread& w : workers) w.join();
        cache.finish();
        state.PauseTiming();
        owned.reset();  // deletes the files
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TILES * BUCKET_BYTES);
}

void BM_fwrite(benchmark::State& state)
{
    const std::string path = folder().get_file("fwrite.dat");
    // The same bytes: every bucket's record header, rectangle and chunk header.
    std::vector<char> header(40, 'h');
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        for (int i = 0; i < TILES; ++i) {
            std::fwrite(header.data(), 1, header.size(), file);
            std::fwrite(planes().data(), 1, BUCKET_BYTES, file);
        }
        // fsync() only covers what the kernel has been given, so the stdio buffer has to be
        // emptied first.
        std::fflush(file);
        fsync(fileno(file));
        std::fclose(file);
        std::remove(path.c_str());
    }
    // Counts the plane bytes alone, as the other benchmarks do; the 40 header bytes per bucket add
    // 10240 bytes that the rate leaves out.
    state.SetBytesProcessed(int64_t(state.iterations()) * TILES * BUCKET_BYTES);
}

void BM_exr(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    // A count of 0 makes OpenEXR do the work in the calling thread, which is the single-threaded
    // case; 1 would add a pool thread beside it.
    Imf::setGlobalThreadCount(threads > 1 ? threads : 0);
    const std::string path = folder().get_file("tiles.exr");
    Imf::Header header(IMAGE, IMAGE);
    header.compression() = Imf::NO_COMPRESSION;
    header.setTileDescription(Imf::TileDescription(TILE, TILE, Imf::ONE_LEVEL));
    for (int p = 0; p < PLANES; ++p) header.channels().insert("c" + std::to_string(p), Imf::Channel(Imf::FLOAT));
    // One tile's planes, given to every tile (the same bytes as each bucket).
    for (auto _ : state) {
        {
            // The inner scope closes the file before the fsync below: the destructor still writes
            // the table of tile offsets.
            Imf::TiledOutputFile out(path.c_str(), header);
            for (int ty = 0; ty < IMAGE / TILE; ++ty)
                for (int tx = 0; tx < IMAGE / TILE; ++tx) {
                    // OpenEXR addresses a slice by absolute pixel coordinates, so the frame buffer
                    // is rebuilt per tile with its origin moved back. For tx = 1, ty = 0 the
                    // origin lies 256 bytes before the plane, and pixel x = 64 adds 64 * 4 = 256,
                    // landing on the plane's first float.
                    Imf::FrameBuffer fb;
                    const char* base = reinterpret_cast<const char*>(planes().data());
                    for (int p = 0; p < PLANES; ++p) {
                        // Tile pixel (x, y) of plane p sits at p * 64 * 64 + (y - ty*64) * 64 + (x - tx*64).
                        const char* origin = base + size_t(p) * TILE * TILE * 4 - (size_t(ty) * TILE * TILE + size_t(tx) * TILE) * 4;
                        fb.insert("c" + std::to_string(p), Imf::Slice(Imf::FLOAT, const_cast<char*>(origin), 4, TILE * 4));
                    }
                    out.setFrameBuffer(fb);
                    out.writeTile(tx, ty);
                }
        }
        // The file is opened again only to get a descriptor for fsync(), which flushes the file's
        // data no matter which descriptor wrote it.
        FILE* file = std::fopen(path.c_str(), "rb+");
        if (file) {
            fsync(fileno(file));
            std::fclose(file);
        }
        std::remove(path.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TILES * BUCKET_BYTES);
}

// The series for the reads, written once.
int series_tiles_x() { return 64; }
int series_tiles()
{
    const char* mb = std::getenv("QD_BENCH_TILE_CACHE_SERIES_MB");
    const long long bytes = (mb ? std::atoll(mb) : 4096) * 1048576ll;
    const int tiles = int(bytes / BUCKET_BYTES);
    // Rounds down to full rows of 64 tiles so that the canvas has no gaps, with one row as the
    // minimum. The default 4096 MB gives 13107 tiles, cut to 13056, which is 204 rows; a value
    // that does not parse counts as 0 and gives 64 tiles.
    return std::max(series_tiles_x(), tiles - tiles % series_tiles_x());
}

const CoreString& series()
{
    // The cache object ends with this lambda while its files stay for the reads. Both readers call
    // series() before their loops, so writing it is never part of a measured time.
    static const CoreString name = [] {
        core_log_quiet();
        register_kind();
        const CoreString n(folder().get_file("series").c_str());
        ImageCacheDisk cache(n, false, 64);
        cache.set_definition(definition(series_tiles_x(), series_tiles() / series_tiles_x()));
        ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, KIND, 1);
        ImageCache::destroy_object(object);
        cache.start(1);
        for (int i = 0; i < series_tiles(); ++i) cache.store_bucket(tile_rect(i, series_tiles_x()), 0, false);
        cache.finish();
        return n;
    }();
    return name;
}

void BM_resume_read(benchmark::State& state)
{
    const CoreString& name = series();
    for (auto _ : state) {
        ImageCacheDisk cache(name, false, 1);
        cache.set_definition(definition(series_tiles_x(), series_tiles() / series_tiles_x()));
        ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, KIND, 1);
        ImageCache::destroy_object(object);
        ImageCacheReader reader(cache, false, nullptr);
        reader.set_verbosity(0);
        reader.read_cache();
        // A read that silently found fewer buckets would look fast, so the count is checked
        // against the number written.
        if (cache.get_canvas().get_bucket_count() != unsigned(series_tiles())) state.SkipWithError("buckets missing");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * series_tiles() * int64_t(BUCKET_BYTES));
}

void BM_fread(benchmark::State& state)
{
    const CoreString& name = series();
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        // The series may be split over several files; they are read from index 0 up to the first
        // one that does not open.
        for (int index = 0;; ++index) {
            const CoreString path = ImageCacheFile::get_cache_file_name(name, index, "dat");
            FILE* file = std::fopen(path.get_data(), "rb");
            if (!file) break;
            // A short read means the end of the file, so the last partial block is read too before
            // the loop stops.
            while (std::fread(block.data(), 1, block.size(), file) == block.size()) {}
            std::fclose(file);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * series_tiles() * int64_t(BUCKET_BYTES));
}

}  // namespace

// Real time is used because the work is spread over other threads, whose CPU time the main
// thread's clock does not see.
BENCHMARK(BM_store)->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_exr)->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fwrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_resume_read)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_fread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("tile_cache");
    for (const char* threads : {"1", "8", "16"}) {
        // BM_fwrite takes no argument, so the three thread counts are compared with the same
        // single-threaded run, while the OpenEXR pairs match the thread count.
        reporter.add_pair(std::string("store/") + threads, std::string("BM_store/") + threads, "BM_fwrite");
        reporter.add_pair(std::string("store_exr/") + threads, std::string("BM_store/") + threads,
                          std::string("BM_exr/") + threads);
    }
    reporter.add_pair("resume_read", "BM_resume_read", "BM_fread");
    return reporter.run(argc, argv);
}
