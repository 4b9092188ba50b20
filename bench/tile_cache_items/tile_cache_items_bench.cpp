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
// - deep/<spp>: the deep file of a frame with that many samples per pixel
//   (1 and 16 at 1920 x 1080; 256 at 480 x 270, the same samples as 16 at
//   full size: 256 at full size would be an 8.5 GB cache) written from a
//   read cache, against OpenEXR writing the same deep frame buffer from
//   memory;
// - crypto_sort/<n>: ranking n ids of a pixel by coverage, against
//   std::sort;
// - deep_sort_merge/<spp>: sorting and merging a pixel's samples, against
//   std::stable_sort of the samples and a linear merge.
// OpenEXR runs on QD_BENCH_TILE_CACHE_ITEMS_THREADS threads (4 by default).

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfPartType.h>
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
#include "qd_tile_cache_items/cryptomatte_image.h"
#include "qd_tile_cache_items/deep_image.h"

namespace {

// Runs pairs of benchmarks, one through the tile cache's image classes and one through a plain
// library or standard algorithm on the same input. For the file outputs, make_frame() and
// deep_frame() write a cache bucket by bucket, read it back and keep the resulting image, whose
// write_target() is then timed. These frames are built once, outside the timed loops, and shared
// by both sides of a pair. The other pairs work on small generated inputs in memory. Benchmark
// arguments are case indices into tables or small functions, and main() joins the two sides by
// name and index.
constexpr int BUCKET = 64;

CoreTempFolder& folder()
{
    static CoreTempFolder f("qd_bench_tile_cache_items_");
    return f;
}

int exr_threads()
{
    const char* text = std::getenv("QD_BENCH_TILE_CACHE_ITEMS_THREADS");
    // Unset or empty gives 4. Text that is not a number gives 0 and negative values are raised to
    // 0, which makes OpenEXR work in the calling thread.
    return text && *text ? std::max(0, std::atoi(text)) : 4;
}

// A cache of one render with its frame (channel by channel) kept for the peers.
struct Frame {
    int width = 0, height = 0, channels = 0;
    // One vector per channel, each holding the full frame row by row, so pixel (x, y) is at y *
    // width + x.
    std::vector<std::vector<float>> planes;
    // Declared before the reader, which is constructed with a reference to it: members are
    // destroyed in reverse order, so the reader goes first.
    std::unique_ptr<ImageCacheDisk> cache;
    std::unique_ptr<ImageCacheReader> reader;
    // Not owned; it is the object obtained from the cache above and is valid only as long as that
    // cache.
    ChannelsImage* image = nullptr;
};

// Used twice per frame: with float format and no file when the cache is written, then again before
// each timed run to switch the image that was read back to the format, compression and file of the
// case. The names and their order must be the same both times, since planes are matched to
// channels by position.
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
    // Every AOV in the beauty's size: the half cases are half throughout,
    // as the peer writes them (the sizes of an earlier set-up stay otherwise).
    s.store("set_aov_output_bpp_from_rgba", ImageCacheSetting(true));
    return s;
}

// Writes random planes into a new cache and into the frame's own copy at the same time, then
// reopens the cache for reading, so that both sides of a pair start from identical pixels.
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
    // A fixed seed gives the same pixels, and so the same compression work, on every run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    {
        ImageCacheCanvasDef def;
        def.display_region = def.data_region = RUzuzVec4<int>(0, 0, width, height);
        def.tile_size = BUCKET;
        def.max_bucket_size = BUCKET;
        // This cache lives in its own scope so that it is finished and closed before the same name
        // is opened again for reading below.
        ImageCacheDisk cache(cache_name, false, 64);
        cache.set_definition(def);
        ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, ChannelsImage::ID, 1);
        object->set_canvas(&cache.get_canvas());
        object->fetch_settings(settings(names, 1, 1, ""));
        ImageCache::destroy_object(object);
        cache.start(1);
        // Taken after start(1): one thread was asked for, so index 0 is the only valid one.
        auto* data = static_cast<ChannelsBucketData*>(object->get_thread_data(0));
        std::vector<std::vector<float>> planes(names.size(), std::vector<float>(BUCKET * BUCKET));
        std::vector<float*> pointers;
        for (auto& p : planes) pointers.push_back(p.data());
        int b = 0;
        for (int y = 0; y < height; y += BUCKET)
            for (int x = 0; x < width; x += BUCKET, ++b) {
                // Buckets at the right and bottom edges are cut to the frame. At 4096 x 2160 the
                // last row starts at 2112 and is 48 high; at 1920 x 1080 it starts at 1024 and is
                // 56 high.
                const int w = std::min(BUCKET, width - x), h = std::min(BUCKET, height - y);
                for (size_t c = 0; c < names.size(); ++c) {
                    // One plane in eight constant (flat AOVs), the alpha always.
                    const bool constant = c == 3 || (b + int(c)) % 8 == 0;
                    const float k = uniform(random);
                    for (int i = 0; i < w * h; ++i) planes[c][size_t(i)] = constant ? (c == 3 ? 1.0f : k) : uniform(random);
                    // Bucket rows are packed with stride w, not BUCKET, and are spread to the
                    // frame's stride here. In the 4096 wide frame, row 1 of the bucket at (64,
                    // 128) goes to 129 * 4096 + 64 = 528448.
                    for (int j = 0; j < h; ++j)
                        std::memcpy(&frame->planes[c][size_t(y + j) * size_t(width) + size_t(x)], &planes[c][size_t(j * w)],
                                    4 * size_t(w));
                }
                // The pointers stay the same for all buckets and the planes behind them are
                // overwritten each time, so the bucket has to be posted and stored before the next
                // one is filled.
                data->post_bucket(pointers.data());
                cache.store_bucket(RUzuzVec4<int>(x, y, w, h), 0, false);
            }
        cache.finish();
    }
    // No definition, object or settings are given to this cache; the image fetched below comes
    // from what read_cache() finds in the files.
    frame->cache = std::make_unique<ImageCacheDisk>(cache_name, false, 1);
    frame->reader = std::make_unique<ImageCacheReader>(*frame->cache, false, nullptr);
    frame->reader->read_cache();
    frame->image = dynamic_cast<ChannelsImage*>(frame->cache->get_object(ChannelsImage::ID));
    // Without the image neither side of the pair has anything to measure, so the program stops
    // here rather than report a ratio.
    if (!frame->image) std::abort();
    return frame;
}

// Four beauty channels and four AOVs of four, named like aov0.R, make 20. The fixed position of A
// at index 3 is what make_frame() relies on for its constant alpha.
std::vector<std::string> aov_names()
{
    std::vector<std::string> names{"R", "G", "B", "A"};
    for (int l = 0; l < 4; ++l)
        for (const char* c : {"R", "G", "B", "A"}) names.push_back("aov" + std::to_string(l) + "." + c);
    return names;
}

Frame& exr_frame()
{
    // Built on the first call and kept to the end of the process, since it is costly: 20 planes of
    // 8847360 floats are about 708 MB. folder() is first needed inside this initialisation at the
    // latest, so it is complete earlier and destroyed later than the frame.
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
// These are the cache's own compression numbers: 4 for the zip cases 0 and 1, 1 for the
// uncompressed cases 2 and 3. The peer maps 4 to ZIP_COMPRESSION and must be changed together with
// this.
int exr_compression(const int64_t& c) { return c < 2 ? 4 : 1; }

void BM_ours_exr(benchmark::State& state)
{
    core_log_quiet(CoreLogHandler::LEVEL_ERROR);
    Imf::setGlobalThreadCount(exr_threads());
    Frame& frame = exr_frame();
    const std::string file = folder().get_file("ours.exr");
    // The image is the shared one, so its settings are those of whichever benchmark ran last; they
    // are set anew here, before the timing starts.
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
    // Filled only for the half cases and before the loop, so the conversion from float is not part
    // of the peer's time. The float cases point straight into the frame's planes and leave this
    // empty.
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
        // Box2i includes its maximum corner, hence the - 1 on both sides.
        const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(frame.width - 1, frame.height - 1));
        Imf::Header header(window, window, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                           exr_compression(state.range(0)) == 4 ? Imf::ZIP_COMPRESSION : Imf::NO_COMPRESSION);
        Imf::FrameBuffer buffer;
        for (size_t c = 0; c < names.size(); ++c) {
            header.channels().insert(names[c], Imf::Channel(half ? Imf::HALF : Imf::FLOAT));
            char* base = half ? reinterpret_cast<char*>(halves[c].data()) : reinterpret_cast<char*>(frame.planes[c].data());
            const size_t size = half ? 2 : 4;
            // The strides are in bytes: 2 per pixel and 8192 per row for half at width 4096, twice
            // that for float. The window starts at (0, 0), so the base needs no shift.
            buffer.insert(names[c], Imf::Slice(half ? Imf::HALF : Imf::FLOAT, base, size, size * size_t(frame.width)));
        }
        // Created in each iteration, so opening the file, compressing, and closing it in the
        // destructor all count, as they belong to writing a file.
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
    // The file format is 8 for tiff and 6 for png, and has to agree with the extension chosen
    // above.
    frame.image->fetch_settings(settings({"R", "G", "B", "A"}, state.range(0) ? 8 : 6, 1, file));
    for (auto _ : state)
        if (!frame.image->write_target()) state.SkipWithError("write failed");
}

void BM_peer_oiio(benchmark::State& state)
{
    Frame& frame = beauty_frame();
    const size_t pixels = size_t(frame.width) * size_t(frame.height);
    // write_image() takes interleaved pixels while the frame has one plane per channel, so the
    // planes are woven together before the timing: channel c of pixel i goes to 4 * i + c.
    std::vector<float> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c) rgba[4 * i + size_t(c)] = frame.planes[size_t(c)][i];
    const std::string file = folder().get_file(state.range(0) ? "peer.tif" : "peer.png");
    for (auto _ : state) {
        // The spec asks for 16-bit output while the pixels are passed as float, so the library
        // converts during write_image() and that conversion is timed.
        OIIO::ImageSpec format(frame.width, frame.height, 4, OIIO::TypeDesc::UINT16);
        // The library picks the writer from the file's extension.
        auto out = OIIO::ImageOutput::create(file);
        if (!out || !out->open(file, format)) {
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
    // All planes start at 0.5 and one changed pixel sets how far a scan has to go: case 1 differs
    // at index 1, so a scan can stop at once; case 2 differs at index 4095, so it has to cover the
    // whole plane, as it does for the constant case 0.
    std::vector<std::vector<float>> planes(20, std::vector<float>(BUCKET * BUCKET, 0.5f));
    for (auto& p : planes) {
        if (c == 1) p[1] = 0.25f;
        if (c == 2) p.back() = 0.25f;
    }
    return planes;
}

// Needs no cache on disk: the image gets the bucket data of a single thread straight from the
// factory, and pre_serialize() is called again and again on the same posted planes.
void BM_ours_constancy(benchmark::State& state)
{
    ChannelsImage::register_image();
    // These 20 names must match the number of planes from constancy_planes(), as post_bucket()
    // receives a bare array of pointers without a count.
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
            // Comparing the plane with itself one float further on tests every neighbouring pair:
            // 4095 pairs, or 16380 bytes. Equal means all floats have the same bits; otherwise the
            // plane counts as stored. The - 1 keeps the second range inside the plane.
            stored += std::memcmp(p.data(), p.data() + 1, (p.size() - 1) * 4) != 0;
        }
        benchmark::DoNotOptimize(stored);
    }
}

// ---- deep output ----------------------------------------------------------

struct DeepFrame {
    int width = 0, height = 0, spp = 0;
    std::unique_ptr<ImageCacheDisk> cache;
    std::unique_ptr<ImageCacheReader> reader;
    // Owned by the cache above, like the image of Frame.
    DeepImage* image = nullptr;
};

ImageCacheObjectSettings deep_settings(const std::string& file)
{
    ImageCacheObjectSettings s(DeepImage::ID, "deep");
    CoreArray<CoreString> names{CoreString("Z"), CoreString("ZBack"), CoreString("A"), CoreString("R"), CoreString("G"),
                                CoreString("B")};
    // Bytes per channel in the order of the names: two depths as float and four values as half.
    // They add up to 4 + 4 + 2 + 2 + 2 + 2 = 16, the nbytes_sample below, so the three settings
    // have to change together.
    CoreArray<int> sizes{4, 4, 2, 2, 2, 2};
    s.store("render_to_disk", ImageCacheSetting(true));
    s.store("file_name", ImageCacheSetting(CoreString(file.c_str())));
    s.store("channel_names", ImageCacheSetting(names));
    s.store("channel_pod_sz", ImageCacheSetting(sizes));
    s.store("nbytes_sample", ImageCacheSetting(int(16)));
    s.store("is_raw_samples", ImageCacheSetting(true));
    s.store("compression_method", ImageCacheSetting(int(3)));
    return s;
}

// The single source of deep samples for both sides, computed from the indices so that no second
// copy of the frame is kept. Channel 0 is 1 + s and channel 1 is 1.5 + s, so samples come in depth
// order and do not overlap. The others lie in [0, 1): pixel 10, sample 2, channel 2 gives 98 % 97
// = 1, so 1 / 97.
float deep_value(const int& c, const size_t& pixel, const int& s)
{
    return c < 2 ? 1.0f + float(s) + (c ? 0.5f : 0.0f) : float((pixel * 7 + size_t(s) * 13 + size_t(c)) % 97) / 97.0f;
}

// Keeps one frame per sample count, so the second benchmark of a pair gets the frame the first one
// built. The reference is to the map's own slot, and filling it is what makes the next call return
// early.
DeepFrame& deep_frame(const int& spp)
{
    static std::map<int, std::unique_ptr<DeepFrame>> frames;
    std::unique_ptr<DeepFrame>& frame = frames[spp];
    if (frame) return *frame;
    DeepImage::register_image();
    frame = std::make_unique<DeepFrame>();
    frame->spp = spp;
    // 480 * 270 * 256 and 1920 * 1080 * 16 are both 33177600 samples, so the two larger cases
    // carry the same amount of data.
    frame->width = spp > 16 ? 480 : 1920;
    frame->height = spp > 16 ? 270 : 1080;
    const std::string name = folder().get_file("deep" + std::to_string(spp));
    {
        ImageCacheCanvasDef def;
        def.display_region = def.data_region = RUzuzVec4<int>(0, 0, frame->width, frame->height);
        def.tile_size = BUCKET;
        def.max_bucket_size = BUCKET;
        ImageCacheDisk cache(CoreString(name.c_str()), false, 64);
        cache.set_definition(def);
        ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, DeepImage::ID, 1);
        object->set_canvas(&cache.get_canvas());
        object->fetch_settings(deep_settings(""));
        ImageCache::destroy_object(object);
        cache.start(1);
        auto* data = static_cast<DeepBucketData*>(object->get_thread_data(0));
        for (int y = 0; y < frame->height; y += BUCKET)
            for (int x = 0; x < frame->width; x += BUCKET) {
                const int w = std::min(BUCKET, frame->width - x), h = std::min(BUCKET, frame->height - y);
                // The same bucket data serves all buckets, so the samples of the previous one must
                // be dropped before adding. It is cleared for a full 4096 pixels even where an
                // edge bucket uses fewer.
                data->clear(BUCKET * BUCKET);
                for (int p = 0; p < w * h; ++p) {
                    // Turns the position in the packed bucket into the pixel's index in the frame,
                    // which deep_value() needs to agree with the peer. In the 480 wide frame, the
                    // bucket at x = 448, y = 0 is 32 wide; p = 33 is its row 1, column 1, so the
                    // pixel is 480 + 449 = 929.
                    const size_t pixel = size_t(y + p / w) * size_t(frame->width) + size_t(x + p % w);
                    // Each channel of a pixel gets exactly spp values in the same sample order, so
                    // entry s of the six channels belongs to one sample.
                    for (int c = 0; c < 6; ++c)
                        for (int s = 0; s < spp; ++s) data->get_channel_data(c)[p].add(deep_value(c, pixel, s));
                }
                cache.store_bucket(RUzuzVec4<int>(x, y, w, h), 0, false);
            }
        cache.finish();
    }
    frame->cache = std::make_unique<ImageCacheDisk>(CoreString(name.c_str()), false, 1);
    frame->reader = std::make_unique<ImageCacheReader>(*frame->cache, false, nullptr);
    frame->reader->read_cache();
    frame->image = dynamic_cast<DeepImage*>(frame->cache->get_object(DeepImage::ID));
    if (!frame->image) std::abort();
    return *frame;
}

// The benchmark argument is an index into this table, so its length has to match the DenseRange of
// the two deep benchmarks and the loop in main().
const int SPPS[] = {1, 16, 256};

void BM_ours_deep(benchmark::State& state)
{
    core_log_quiet(CoreLogHandler::LEVEL_ERROR);
    Imf::setGlobalThreadCount(exr_threads());
    DeepFrame& frame = deep_frame(SPPS[state.range(0)]);
    frame.image->fetch_settings(deep_settings(folder().get_file("ours_deep.exr")));
    for (auto _ : state)
        if (!frame.image->write_target()) state.SkipWithError("write failed");
}

void BM_peer_deep(benchmark::State& state)
{
    Imf::setGlobalThreadCount(exr_threads());
    DeepFrame& frame = deep_frame(SPPS[state.range(0)]);
    const size_t pixels = size_t(frame.width) * size_t(frame.height), spp = size_t(frame.spp);
    const char* names[] = {"Z", "ZBack", "A", "R", "G", "B"};
    std::vector<std::vector<char>> planes(6);
    // OpenEXR reads deep data through a table with one pointer per pixel, each to that pixel's
    // first sample of the channel.
    std::vector<std::vector<char*>> pointers(6, std::vector<char*>(pixels));
    std::vector<uint32_t> counts(pixels, uint32_t(spp));
    for (int c = 0; c < 6; ++c) {
        const size_t size = c < 2 ? 4 : 2;
        // Sized once before any pointer into it is taken; resizing later would leave the pointer
        // table dangling.
        planes[size_t(c)].resize(pixels * spp * size);
        for (size_t p = 0; p < pixels; ++p) {
            // With the same count for all pixels the samples lie back to back: at 16 samples of
            // half, pixel 3 starts at byte 3 * 16 * 2 = 96.
            pointers[size_t(c)][p] = planes[size_t(c)].data() + p * spp * size;
            for (size_t s = 0; s < spp; ++s) {
                const float v = deep_value(c, p, int(s));
                if (size == 4) std::memcpy(pointers[size_t(c)][p] + 4 * s, &v, 4);
                else {
                    // Converted to half before the timed loop, so the peer starts with data in the
                    // output type.
                    const uint16_t h = Imath::half(v).bits();
                    std::memcpy(pointers[size_t(c)][p] + 2 * s, &h, 2);
                }
            }
        }
    }
    const std::string file = folder().get_file("peer_deep.exr");
    for (auto _ : state) {
        const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(frame.width - 1, frame.height - 1));
        Imf::Header header(window, window, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, Imf::ZIPS_COMPRESSION);
        header.setType(Imf::DEEPSCANLINE);
        Imf::DeepFrameBuffer buffer;
        for (int c = 0; c < 6; ++c) {
            const size_t size = c < 2 ? 4 : 2;
            header.channels().insert(names[c], Imf::Channel(size == 2 ? Imf::HALF : Imf::FLOAT));
            // The first two strides step through the table of pointers, one pointer per pixel and
            // one row of pointers per line; only the last one, size, steps from sample to sample.
            buffer.insert(names[c], Imf::DeepSlice(size == 2 ? Imf::HALF : Imf::FLOAT, reinterpret_cast<char*>(pointers[size_t(c)].data()),
                                                   sizeof(char*), sizeof(char*) * size_t(frame.width), size));
        }
        // The counts tell the library how many samples to read behind each pointer, so they must
        // equal the spp used to fill the planes.
        buffer.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, 4 * size_t(frame.width)));
        Imf::DeepScanLineOutputFile out(file.c_str(), header, Imf::globalThreadCount());
        out.setFrameBuffer(buffer);
        out.writePixels(frame.height);
    }
}

// ---- per-pixel sorts ----------------------------------------------------------

const int HIT_COUNTS[] = {6, 32, 256};

// The multiplication wraps modulo 2^32, and as the factor is odd the ids stay distinct. Weights
// are multiples of 1 / 101: i = 3 in pixel 2 gives 133 % 101 = 32, so 32 / 101. They are all
// different for 6 and 32 hits, while 256 hits repeat them, as i = 0 and i = 101 do, and so contain
// ties.
std::vector<CryptomatteBucketData::Hit> hits_of(const int& n, const int& pixel)
{
    std::vector<CryptomatteBucketData::Hit> hits;
    hits.resize(size_t(n));
    for (int i = 0; i < n; ++i) hits[size_t(i)] = {uint32_t(i * 2654435761u), float((i * 37 + pixel * 11) % 101) / 101.0f};
    return hits;
}

void BM_ours_crypto_sort(benchmark::State& state)
{
    const int n = HIT_COUNTS[state.range(0)];
    std::vector<std::vector<CryptomatteBucketData::Hit>> pixels;
    // A batch of 64 pixels per iteration, with weights shifted from pixel to pixel, makes the
    // timed part longer compared with the cost of pausing the timer.
    for (int p = 0; p < 64; ++p) pixels.push_back(hits_of(n, p));
    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place, so each iteration needs a fresh unsorted copy; without it all
        // but the first would sort sorted input. The copy is made with the timer paused.
        std::vector<std::vector<CryptomatteBucketData::Hit>> work = pixels;
        state.ResumeTiming();
        for (auto& hits : work) CryptomatteBucketData::sort_hits(hits.data(), unsigned(hits.size()));
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_peer_crypto_sort(benchmark::State& state)
{
    const int n = HIT_COUNTS[state.range(0)];
    std::vector<std::vector<CryptomatteBucketData::Hit>> pixels;
    for (int p = 0; p < 64; ++p) pixels.push_back(hits_of(n, p));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::vector<CryptomatteBucketData::Hit>> work = pixels;
        state.ResumeTiming();
        for (auto& hits : work)
            std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.weight > b.weight; });
        benchmark::DoNotOptimize(work.data());
    }
}

const int DEEP_SPPS[] = {1, 10, 100, 1000};

struct PixelSamples {
    // Parallel arrays: the same index in all six belongs to one sample, so they must keep equal
    // lengths.
    std::vector<float> z, zb, a, r, g, b;
};

PixelSamples samples_of(const int& n)
{
    PixelSamples s;
    for (int i = 0; i < n; ++i) {
        // Scatters the depths so that there is something to sort: for n = 10 the modulus is 31 and
        // the first steps are 0, 14, 28, 11, giving 0, 0.14, 0.28, 0.11. The product stays within
        // int at n = 1000, where it reaches 999 * 7919 = 7911081.
        const float z = float((i * 7919) % (n * 3 + 1)) * 0.01f;
        s.z.push_back(z);
        s.zb.push_back(z + 0.005f);
        s.a.push_back(0.1f);
        s.r.push_back(0.05f);
        s.g.push_back(0.04f);
        s.b.push_back(0.03f);
    }
    return s;
}

void BM_ours_deep_sort_merge(benchmark::State& state)
{
    const PixelSamples source = samples_of(DEEP_SPPS[state.range(0)]);
    for (auto _ : state) {
        state.PauseTiming();
        // Fresh arrays in every iteration, filled while the timer is paused, because sorting and
        // merging change them in place.
        CoreVector<float> z(source.z.size()), zb(source.z.size()), a(source.z.size()), r(source.z.size()),
            g(source.z.size()), b(source.z.size());
        std::memcpy(z.get_data(), source.z.data(), 4 * source.z.size());
        std::memcpy(zb.get_data(), source.zb.data(), 4 * source.z.size());
        std::memcpy(a.get_data(), source.a.data(), 4 * source.z.size());
        std::memcpy(r.get_data(), source.r.data(), 4 * source.z.size());
        std::memcpy(g.get_data(), source.g.data(), 4 * source.z.size());
        std::memcpy(b.get_data(), source.b.data(), 4 * source.z.size());
        // Alpha comes first, then the three colours; the depths are passed on their own. The 4 in
        // the calls below is the length of this array.
        CoreVector<float>* others[] = {&a, &r, &g, &b};
        state.ResumeTiming();
        DeepBucketData::sort_samples(z, zb, others, 4);
        // The 0.02 is the depth tolerance that the peer's loop spells out as well; both have to
        // change together or the two sides merge differently.
        DeepBucketData::merge_samples(z, zb, others, 4, 0.02f, 2147483647u);
        benchmark::DoNotOptimize(z.get_data());
    }
}

void BM_peer_deep_sort_merge(benchmark::State& state)
{
    const PixelSamples source = samples_of(DEEP_SPPS[state.range(0)]);
    // The peer keeps a sample's six values together, so that a standard sort can move them as one;
    // gathering them from the arrays is done while the timer is paused.
    struct Sample {
        float z, zb, a, r, g, b;
    };
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Sample> samples(source.z.size());
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = {source.z[i], source.zb[i], source.a[i], source.r[i], source.g[i], source.b[i]};
        state.ResumeTiming();
        // Orders by front depth and then by back depth. The merge below depends on this, as it
        // only compares a sample with the last one kept.
        std::stable_sort(samples.begin(), samples.end(),
                         [](const Sample& x, const Sample& y) { return x.z < y.z || (x.z == y.z && x.zb < y.zb); });
        size_t out = 0;
        float zf = -3.4028235e38f, zbf = -3.4028235e38f;
        for (size_t i = 0; i < samples.size(); ++i) {
            // A sample starts a new group when its front or back lies 0.02 or more behind the
            // group's first sample, not behind the last one merged. With a group starting at 0.10,
            // a sample at 0.115 joins it, and one at 0.125 starts a new group although it is only
            // 0.01 further. Testing out == 0 first guarantees a kept sample for the blend below.
            if (out == 0 || samples[i].z - zf >= 0.02f || samples[i].zb - zbf >= 0.02f) {
                // Compacts in place: out never exceeds i, so no sample is overwritten before it
                // has been read.
                samples[out++] = samples[i];
                zf = samples[i].z;
                zbf = samples[i].zb;
                continue;
            }
            Sample& k = samples[out - 1];
            // Taken before k.a changes, since the colours must be weighted by the same remaining
            // transparency as the alpha. This is the front-to-back over operation: two samples of
            // alpha 0.1 and red 0.05 give 0.1 + 0.9 * 0.1 = 0.19 and 0.05 + 0.9 * 0.05 = 0.095.
            // The depths of the group stay those of its first sample.
            const float w = 1.0f - k.a;
            k.a += w * samples[i].a;
            k.r += w * samples[i].r;
            k.g += w * samples[i].g;
            k.b += w * samples[i].b;
        }
        samples.resize(out);
        benchmark::DoNotOptimize(samples.data());
    }
}

}  // namespace

// A fixed count of three keeps these long file writes from being repeated until the library's
// minimum time is reached. Real time is used because OpenEXR's worker threads do part of the work.
BENCHMARK(BM_ours_deep)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_peer_deep)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ours_crypto_sort)->DenseRange(0, 2);
BENCHMARK(BM_peer_crypto_sort)->DenseRange(0, 2);
// Arguments 0 to 3 cover the four entries of DEEP_SPPS; a new entry needs a wider range here and
// in the loop of main().
BENCHMARK(BM_ours_deep_sort_merge)->DenseRange(0, 3);
BENCHMARK(BM_peer_deep_sort_merge)->DenseRange(0, 3);
BENCHMARK(BM_ours_exr)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_peer_exr)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ours_oiio)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_peer_oiio)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ours_constancy)->DenseRange(0, 2);
BENCHMARK(BM_peer_constancy)->DenseRange(0, 2);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("tile_cache_items");
    // The order has to follow the case numbers of exr_format() and exr_compression(), since the
    // label is matched to the benchmark by position alone.
    const char* exr_cases[] = {"half_zip", "float_zip", "half_none", "float_none"};
    for (int c = 0; c < 4; ++c)
        reporter.add_pair(std::string("exr/") + exr_cases[c], "BM_ours_exr/" + std::to_string(c),
                          "BM_peer_exr/" + std::to_string(c));
    reporter.add_pair("oiio/png", "BM_ours_oiio/0", "BM_peer_oiio/0");
    reporter.add_pair("oiio/tiff", "BM_ours_oiio/1", "BM_peer_oiio/1");
    // Labels for cases 0, 1 and 2 of constancy_planes(), in that order.
    const char* scans[] = {"constant", "varying", "last_pixel"};
    for (int c = 0; c < 3; ++c)
        reporter.add_pair(std::string("constancy/") + scans[c], "BM_ours_constancy/" + std::to_string(c),
                          "BM_peer_constancy/" + std::to_string(c));
    // The reported label carries the sample count while the benchmarks are named by index:
    // deep/256 pairs BM_ours_deep/2 with BM_peer_deep/2. The sort pairs below are built the same
    // way from their tables.
    for (int c = 0; c < 3; ++c)
        reporter.add_pair("deep/" + std::to_string(SPPS[c]), "BM_ours_deep/" + std::to_string(c), "BM_peer_deep/" + std::to_string(c));
    for (int c = 0; c < 3; ++c)
        reporter.add_pair("crypto_sort/" + std::to_string(HIT_COUNTS[c]), "BM_ours_crypto_sort/" + std::to_string(c),
                          "BM_peer_crypto_sort/" + std::to_string(c));
    for (int c = 0; c < 4; ++c)
        reporter.add_pair("deep_sort_merge/" + std::to_string(DEEP_SPPS[c]), "BM_ours_deep_sort_merge/" + std::to_string(c),
                          "BM_peer_deep_sort_merge/" + std::to_string(c));
    return reporter.run(argc, argv);
}
