// The channels image against the libraries it writes through, on the same
// pixels in the same run:
// - exr/<half|float>_<zip|none>: a 4096 x 2160 frame of 20 channels written
//   from a read cache (buckets of 64 x 64, most planes stored, some
//   constant) against OpenEXR writing the same frame buffer, already in
//   memory and in the output type, with the same header and threads;
// - oiio/<png|tiff>: a 1920 x 1080 beauty written from the cache against
//   ImageOutput writing the same float pixels;
// - constancy/<case>: pre_serialize's constancy scan of a bucket of 20
//   planes of 64 x 64 against std::memcmp of each plane with itself shifted
//   by one pixel (constant when it compares equal).
// OpenEXR runs on QD_BENCH_TILE_CACHE_ITEMS_THREADS threads (4 by default).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_tile_cache/image_cache_disk.h"
#include "qd_tile_cache/image_cache_reader.h"
#include "qd_tile_cache_items/channels_image.h"

namespace {

constexpr int BUCKET = 64;

CoreTempFolder& folder()
{
    static CoreTempFolder f("qd_bench_tile_cache_items_");
    return f;
}

int exr_threads()
{
    const char* text = std::getenv("QD_BENCH_TILE_CACHE_ITEMS_THREADS");
    return text && *text ? std::max(0, std::atoi(text)) : 4;
}

// A cache of one render with its frame (channel by channel) kept for the peers.
struct Frame {
    int width = 0, height = 0, channels = 0;
    std::vector<std::vector<float>> planes;
    std::unique_ptr<ImageCacheDisk> cache;
    std::unique_ptr<ImageCacheReader> reader;
    ChannelsImage* image = nullptr;
};

ImageCacheObjectSettings settings(const std::vector<std::string>& names, const int& format, const int& compression,
                                  const std::string& file)
{
    ImageCacheObjectSettings s(ChannelsImage::ID, "channels");
    CoreArray<CoreString> list(unsigned(names.size()));
    for (size_t i = 0; i < names.size(); ++i) list[unsigned(i)] = names[i].c_str();
    s.store("channel_names", ImageCacheSetting(list));
    s.store("file_format", ImageCacheSetting(format));
    s.store("compression_method", ImageCacheSetting(compression));
    s.store("file_name", ImageCacheSetting(CoreString(file.c_str())));
    s.store("output_aovs_in_all_format", ImageCacheSetting(false));
    return s;
}

std::unique_ptr<Frame> make_frame(const char* name, const int& width, const int& height,
                                  const std::vector<std::string>& names)
{
    ChannelsImage::register_image();
    auto frame = std::make_unique<Frame>();
    frame->width = width;
    frame->height = height;
    frame->channels = int(names.size());
    frame->planes.assign(names.size(), std::vector<float>(size_t(width) * size_t(height)));
    const CoreString cache_name(folder().get_file(name).c_str());
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    {
        ImageCacheCanvasDef def;
        def.display_region = def.data_region = RUzuzVec4<int>(0, 0, width, height);
        def.tile_size = BUCKET;
        def.max_bucket_size = BUCKET;
        ImageCacheDisk cache(cache_name, false, 64);
        cache.set_definition(def);
        ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, ChannelsImage::ID, 1);
        object->set_canvas(&cache.get_canvas());
        object->fetch_settings(settings(names, 1, 1, ""));
        ImageCache::destroy_object(object);
        cache.start(1);
        auto* data = static_cast<ChannelsBucketData*>(object->get_thread_data(0));
        std::vector<std::vector<float>> planes(names.size(), std::vector<float>(BUCKET * BUCKET));
        std::vector<float*> pointers;
        for (auto& p : planes) pointers.push_back(p.data());
        int b = 0;
        for (int y = 0; y < height; y += BUCKET)
            for (int x = 0; x < width; x += BUCKET, ++b) {
                const int w = std::min(BUCKET, width - x), h = std::min(BUCKET, height - y);
                for (size_t c = 0; c < names.size(); ++c) {
                    // One plane in eight constant (flat AOVs), the alpha always.
                    const bool constant = c == 3 || (b + int(c)) % 8 == 0;
                    const float k = uniform(random);
                    for (int i = 0; i < w * h; ++i) planes[c][size_t(i)] = constant ? (c == 3 ? 1.0f : k) : uniform(random);
                    for (int j = 0; j < h; ++j)
                        std::memcpy(&frame->planes[c][size_t(y + j) * size_t(width) + size_t(x)], &planes[c][size_t(j * w)],
                                    4 * size_t(w));
                }
                data->post_bucket(pointers.data());
                cache.store_bucket(RUzuzVec4<int>(x, y, w, h), 0, false);
            }
        cache.finish();
    }
    frame->cache = std::make_unique<ImageCacheDisk>(cache_name, false, 1);
    frame->reader = std::make_unique<ImageCacheReader>(*frame->cache, false, nullptr);
    frame->reader->read_cache();
    frame->image = dynamic_cast<ChannelsImage*>(frame->cache->get_object(ChannelsImage::ID));
    if (!frame->image) std::abort();
    return frame;
}

std::vector<std::string> aov_names()
{
    std::vector<std::string> names{"R", "G", "B", "A"};
    for (int l = 0; l < 4; ++l)
        for (const char* c : {"R", "G", "B", "A"}) names.push_back("aov" + std::to_string(l) + "." + c);
    return names;
}

Frame& exr_frame()
{
    static std::unique_ptr<Frame> frame = make_frame("exr", 4096, 2160, aov_names());
    return *frame;
}

Frame& beauty_frame()
{
    static std::unique_ptr<Frame> frame = make_frame("beauty", 1920, 1080, {"R", "G", "B", "A"});
    return *frame;
}

// case: 0 half zip, 1 float zip, 2 half none, 3 float none.
int exr_format(const int64_t& c) { return c % 2 ? 1 : 0; }
int exr_compression(const int64_t& c) { return c < 2 ? 4 : 1; }

void BM_ours_exr(benchmark::State& state)
{
    core_log_quiet(CoreLogHandler::LEVEL_ERROR);
    Imf::setGlobalThreadCount(exr_threads());
    Frame& frame = exr_frame();
    const std::string file = folder().get_file("ours.exr");
    frame.image->fetch_settings(settings(aov_names(), exr_format(state.range(0)), exr_compression(state.range(0)), file));
    for (auto _ : state)
        if (!frame.image->write_target()) state.SkipWithError("write failed");
}

void BM_peer_exr(benchmark::State& state)
{
    Imf::setGlobalThreadCount(exr_threads());
    Frame& frame = exr_frame();
    const bool half = exr_format(state.range(0)) == 0;
    const size_t pixels = size_t(frame.width) * size_t(frame.height);
    std::vector<std::vector<uint16_t>> halves;
    if (half)
        for (const auto& plane : frame.planes) {
            std::vector<uint16_t> h(pixels);
            for (size_t i = 0; i < pixels; ++i) h[i] = Imath::half(plane[i]).bits();
            halves.push_back(std::move(h));
        }
    const std::vector<std::string> names = aov_names();
    const std::string file = folder().get_file("peer.exr");
    for (auto _ : state) {
        const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(frame.width - 1, frame.height - 1));
        Imf::Header header(window, window, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                           exr_compression(state.range(0)) == 4 ? Imf::ZIP_COMPRESSION : Imf::NO_COMPRESSION);
        Imf::FrameBuffer buffer;
        for (size_t c = 0; c < names.size(); ++c) {
            header.channels().insert(names[c], Imf::Channel(half ? Imf::HALF : Imf::FLOAT));
            char* base = half ? reinterpret_cast<char*>(halves[c].data()) : reinterpret_cast<char*>(frame.planes[c].data());
            const size_t size = half ? 2 : 4;
            buffer.insert(names[c], Imf::Slice(half ? Imf::HALF : Imf::FLOAT, base, size, size * size_t(frame.width)));
        }
        Imf::OutputFile out(file.c_str(), header, Imf::globalThreadCount());
        out.setFrameBuffer(buffer);
        out.writePixels(frame.height);
    }
}

// case: 0 png (16 bits), 1 tiff (16 bits).
void BM_ours_oiio(benchmark::State& state)
{
    core_log_quiet(CoreLogHandler::LEVEL_ERROR);
    Frame& frame = beauty_frame();
    const std::string file = folder().get_file(state.range(0) ? "ours.tif" : "ours.png");
    frame.image->fetch_settings(settings({"R", "G", "B", "A"}, state.range(0) ? 8 : 6, 1, file));
    for (auto _ : state)
        if (!frame.image->write_target()) state.SkipWithError("write failed");
}

void BM_peer_oiio(benchmark::State& state)
{
    Frame& frame = beauty_frame();
    const size_t pixels = size_t(frame.width) * size_t(frame.height);
    std::vector<float> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c) rgba[4 * i + size_t(c)] = frame.planes[size_t(c)][i];
    const std::string file = folder().get_file(state.range(0) ? "peer.tif" : "peer.png");
    for (auto _ : state) {
        OIIO::ImageSpec spec(frame.width, frame.height, 4, OIIO::TypeDesc::UINT16);
        auto out = OIIO::ImageOutput::create(file);
        if (!out || !out->open(file, spec)) {
            state.SkipWithError("open failed");
            break;
        }
        out->write_image(OIIO::TypeDesc::FLOAT, rgba.data());
        out->close();
    }
}

// case: 0 every plane constant, 1 every plane differs at its second pixel,
// 2 at its last pixel.
std::vector<std::vector<float>> constancy_planes(const int64_t& c)
{
    std::vector<std::vector<float>> planes(20, std::vector<float>(BUCKET * BUCKET, 0.5f));
    for (auto& p : planes) {
        if (c == 1) p[1] = 0.25f;
        if (c == 2) p.back() = 0.25f;
    }
    return planes;
}

void BM_ours_constancy(benchmark::State& state)
{
    ChannelsImage::register_image();
    std::vector<std::string> names = aov_names();
    ChannelsImage image;
    image.set_id(ChannelsImage::ID);
    image.fetch_settings(settings(names, 1, 1, ""));
    ImageCacheFactory::get_factory().create_object_data(&image, 1);
    auto* data = static_cast<ChannelsBucketData*>(image.get_thread_data(0));
    std::vector<std::vector<float>> planes = constancy_planes(state.range(0));
    std::vector<float*> pointers;
    for (auto& p : planes) pointers.push_back(p.data());
    data->post_bucket(pointers.data());
    const ImageCacheBucket bucket(RUzuzVec4<int>(0, 0, BUCKET, BUCKET), 0, 0);
    for (auto _ : state) benchmark::DoNotOptimize(data->pre_serialize(bucket));
}

void BM_peer_constancy(benchmark::State& state)
{
    std::vector<std::vector<float>> planes = constancy_planes(state.range(0));
    for (auto _ : state) {
        unsigned int stored = 0;
        for (auto& p : planes) {
            benchmark::DoNotOptimize(p.data());
            stored += std::memcmp(p.data(), p.data() + 1, (p.size() - 1) * 4) != 0;
        }
        benchmark::DoNotOptimize(stored);
    }
}

}  // namespace

BENCHMARK(BM_ours_exr)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_peer_exr)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ours_oiio)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_peer_oiio)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ours_constancy)->DenseRange(0, 2);
BENCHMARK(BM_peer_constancy)->DenseRange(0, 2);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("tile_cache_items");
    const char* exr_cases[] = {"half_zip", "float_zip", "half_none", "float_none"};
    for (int c = 0; c < 4; ++c)
        reporter.add_pair(std::string("exr/") + exr_cases[c], "BM_ours_exr/" + std::to_string(c),
                          "BM_peer_exr/" + std::to_string(c));
    reporter.add_pair("oiio/png", "BM_ours_oiio/0", "BM_peer_oiio/0");
    reporter.add_pair("oiio/tiff", "BM_ours_oiio/1", "BM_peer_oiio/1");
    const char* scans[] = {"constant", "varying", "last_pixel"};
    for (int c = 0; c < 3; ++c)
        reporter.add_pair(std::string("constancy/") + scans[c], "BM_ours_constancy/" + std::to_string(c),
                          "BM_peer_constancy/" + std::to_string(c));
    return reporter.run(argc, argv);
}
