/*
 * Carries a test from a short Config to a cache on disk and back to the values an output file
 * should hold. make_settings turns a Config into settings for both make_image and render_cache, so
 * an image built alone and a rendered cache follow the same description. render_cache stores
 * random buckets and writes the same pixels into FakeRender::frame, which is the reference for
 * later comparisons. read_cache then opens the finished cache by the same name, and the EXR
 * helpers read back what a writer made of it. Tests that touch colour spaces or temporary files
 * derive from ChannelsTest, which sets up and clears the process-wide colour state.
 */
#pragma once
// Test support for the channels image: its settings from a short
// description, a fake render of random planes through a disk cache (with
// constant, zero and never-stored buckets, and the frame it should give),
// the cache read back, and files read back through OpenEXR and OpenImageIO.

#include <gtest/gtest.h>

#include <Imath/half.h>
#include <OpenColorIO/OpenColorIO.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_auto_detection.h"
#include "qd_color/color_io_manager.h"
#include "qd_color/testing/color_test_app.h"
#include "qd_tile_cache/image_cache_disk.h"
#include "qd_tile_cache/image_cache_reader.h"
#include "qd_tile_cache_items/channels_image.h"

namespace channels_test {

// Compares floats by representation: -0.0f and 0.0f are equal as numbers but give 0x80000000 and
// 0, and a NaN can be matched with itself.
inline uint32_t bits_of(const float& f)
{
    // Copying the bytes is the defined way to reinterpret them; a pointer cast would break the
    // aliasing rules.
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Inverse of bits_of, for values that are easier to name by pattern, such as a NaN with a chosen
// payload.
inline float float_of(const uint32_t& b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The half a cached float is written as: zeros and NaNs keep their top 16 bits.
inline uint16_t expected_half(const float& f)
{
    // Both comparisons are false just for zeros and NaNs. So -0.0f (0x80000000) gives 0x8000 and
    // the NaN 0x7FC00000 gives 0x7FC0. The result for a NaN is still a NaN as a half, even for
    // 0x7F800001, because the top bits 0x7F80 fill the half's exponent and leave its mantissa
    // non-zero.
    if (!(f < 0.0f) && !(f > 0.0f)) return uint16_t(bits_of(f) >> 16);
    return Imath::half(f).bits();
}

struct Config {
    std::vector<std::string> channels{"R", "G", "B", "A"};
    // Index into the file_format list: 0 is EXR with 16 bits, 1 is EXR with 32 bits, and from 2 on
    // the target is not EXR.
    int format = 1;
    bool multipart = false;
    bool split = false;
    bool all_formats = false;
    bool disable_rgba = false;
    bool bpp_from_rgba = false;
    bool render_to_disk = true;
    std::vector<std::string> aov_select;
    std::string file_name;
    int compression = 1;
    std::string color_space;
    std::string comment;
    // Bytes per channel, keyed by layer name without the ".bpp" that make_settings appends. The
    // channels without a layer name go under "rgba", and a layer not listed gets no entry at all.
    std::map<std::string, std::vector<int>> bpp;
};

inline Config config_of(const std::vector<std::string>& channels)
{
    Config config;
    config.channels = channels;
    return config;
}

// Keys must match the names ChannelsImage reads in fetch_settings, so a renamed setting has to be
// changed here too.
inline ImageCacheObjectSettings make_settings(const Config& config)
{
    ImageCacheObjectSettings settings(ChannelsImage::ID, "channels");
    CoreArray<CoreString> names;
    for (const std::string& n : config.channels) names.resize(names.get_count() + 1), names[names.get_count() - 1] = n.c_str();
    CoreArray<CoreString> select;
    for (const std::string& n : config.aov_select)
        select.resize(select.get_count() + 1), select[select.get_count() - 1] = n.c_str();
    settings.store("channel_names", ImageCacheSetting(names));
    settings.store("aov_select", ImageCacheSetting(select));
    settings.store("file_format", ImageCacheSetting(config.format));
    settings.store("is_exr_multipart", ImageCacheSetting(config.multipart));
    settings.store("split_aovs_in_separate_files", ImageCacheSetting(config.split));
    settings.store("output_aovs_in_all_format", ImageCacheSetting(config.all_formats));
    settings.store("disable_rgba_in_output", ImageCacheSetting(config.disable_rgba));
    settings.store("set_aov_output_bpp_from_rgba", ImageCacheSetting(config.bpp_from_rgba));
    settings.store("render_to_disk", ImageCacheSetting(config.render_to_disk));
    settings.store("file_name", ImageCacheSetting(CoreString(config.file_name.c_str())));
    settings.store("compression_method", ImageCacheSetting(config.compression));
    settings.store("color_space", ImageCacheSetting(CoreString(config.color_space.c_str())));
    settings.store("comment", ImageCacheSetting(CoreString(config.comment.c_str())));
    for (const auto& [layer, sizes] : config.bpp) {
        // The array takes the length given, even when it is shorter than the layer's channel
        // count, so tests can pass incomplete lists.
        CoreArray<int> values(unsigned(sizes.size()));
        for (size_t i = 0; i < sizes.size(); ++i) values[unsigned(i)] = sizes[i];
        settings.store(CoreString((layer + ".bpp").c_str()), ImageCacheSetting(values));
    }
    return settings;
}

// The image has settings but neither canvas nor cache; a test that deserializes has to call
// set_canvas itself.
inline std::unique_ptr<ChannelsImage> make_image(const Config& config)
{
    auto image = std::make_unique<ChannelsImage>();
    image->set_id(ChannelsImage::ID);
    image->set_name("channels");
    image->fetch_settings(make_settings(config));
    return image;
}

// A render: data region (4, 2, 52, 40) in a 64 x 48 display, tile 16,
// buckets of the tile grid clipped to the data region.
struct FakeRender {
    // Regions are x, y, width, height, so the data region covers x 4 to 55 and y 2 to 41.
    ImageCacheCanvasDef def;
    // Row by row from the top left, 4 x 3 = 12 buckets. The index into this list is what
    // Values::stored and Values::skipped count in.
    std::vector<RUzuzVec4<int>> buckets;  // every bucket of the grid
    int channel_count = 0;
    // Per channel over the data region: what the outputs should hold.
    std::vector<std::vector<float>> frame;
    // Sum over the buckets really stored; with all twelve it is 52 x 40 = 2080.
    unsigned int stored_pixels = 0;

    FakeRender()
    {
        def.display_region = RUzuzVec4<int>(0, 0, 64, 48);
        def.data_region = RUzuzVec4<int>(4, 2, 52, 40);
        def.tile_size = 16;
        def.max_bucket_size = 16;
        def.pixel_aspect_ratio = 1.0f;
        // The bounds 42 and 56 are the exclusive ends of the data region, 2 + 40 and 4 + 52.
        for (int ty = 0; ty * 16 < 42; ++ty)
            for (int tx = 0; tx * 16 < 56; ++tx) {
                // Clipping makes edge buckets smaller than a tile: the first is 12 x 14 at (4, 2)
                // and the last 8 x 10 at (48, 32), so readers are tried with partial tiles on all
                // four sides.
                const int x0 = std::max(tx * 16, 4), x1 = std::min(tx * 16 + 16, 56);
                const int y0 = std::max(ty * 16, 2), y1 = std::min(ty * 16 + 16, 42);
                if (x1 > x0 && y1 > y0) buckets.push_back(RUzuzVec4<int>(x0, y0, x1 - x0, y1 - y0));
            }
    }
    int width() const { return def.data_region.z; }
    int height() const { return def.data_region.w; }
    // Takes canvas coordinates, not offsets: (4, 2) is element 0 of the plane. The pixel must lie
    // in the data region.
    float at(const int& c, const int& x, const int& y) const
    {
        return frame[size_t(c)][size_t(y - def.data_region.y) * size_t(width()) + size_t(x - def.data_region.x)];
    }
};

// Values of a render's planes: uniform in [low, high); channels named in
// ones hold 1.0 everywhere.
struct Values {
    float low = -2.0f;
    float high = 8.0f;
    std::vector<int> ones;
    // A fixed seed gives the same sequence of draws on each run with the same library.
    unsigned int seed = 7;
    // Buckets [0, stored) are rendered (all for -1); bucket `skipped` never is.
    int stored = -1;
    // Index of the bucket left out, or -1 for none. Its pixels stay 0 in the frame and are not
    // counted in stored_pixels.
    int skipped = -1;
};

// Renders into a cache at name and fills render.frame.
inline void render_cache(const CoreString& name, const Config& config, FakeRender& render, const Values& values = Values())
{
    // Comes first because create_object below is asked for the image by its ID.
    ChannelsImage::register_image();
    render.channel_count = int(config.channels.size());
    const int w = render.width(), h = render.height();
    // Zero is the expected value wherever no bucket is stored, so the frame starts at 0 and stored
    // buckets overwrite their part.
    render.frame.assign(size_t(render.channel_count), std::vector<float>(size_t(w) * size_t(h), 0.0f));
    render.stored_pixels = 0;
    ImageCacheDisk cache(name, false, 1);
    // A failing ASSERT returns from this helper only; the calling test goes on unless it checks
    // for fatal failures.
    ASSERT_TRUE(cache.set_definition(render.def));
    ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, ChannelsImage::ID, 1);
    ASSERT_NE(object, nullptr);
    object->set_canvas(&cache.get_canvas());
    object->fetch_settings(make_settings(config));
    ImageCache::destroy_object(object);
    ASSERT_TRUE(cache.start(1));
    auto* data = dynamic_cast<ChannelsBucketData*>(object->get_thread_data(0));
    ASSERT_NE(data, nullptr);
    std::mt19937 random(values.seed);
    std::uniform_real_distribution<float> uniform(values.low, values.high);
    const int count = values.stored < 0 ? int(render.buckets.size()) : values.stored;
    for (int b = 0; b < count; ++b) {
        // Skipping happens before any draw from the generator, so later buckets get other values
        // than in a run without a skipped bucket. Compare with the frame of the same run, not with
        // another one.
        if (b == values.skipped) continue;
        const RUzuzVec4<int>& r = render.buckets[size_t(b)];
        const size_t pixels = size_t(r.z) * size_t(r.w);
        std::vector<std::vector<float>> planes(size_t(render.channel_count), std::vector<float>(pixels));
        std::vector<float*> pointers;
        for (int c = 0; c < render.channel_count; ++c) {
            std::vector<float>& plane = planes[size_t(c)];
            const bool one = std::find(values.ones.begin(), values.ones.end(), c) != values.ones.end();
            // Shifts the kind of plane with the bucket, so each channel meets constant, zero and
            // varying planes. In bucket 0, channel 0 is constant, channel 1 zero and channels 2
            // and 3 vary; in bucket 4, channel 1 is the constant one.
            const int mode = (b + c) % 5;
            // Tested first, so a channel listed in ones stays 1.0 even in bucket 1, which then is
            // no longer all zeros.
            if (one) std::fill(plane.begin(), plane.end(), 1.0f);
            else if (b == 1) std::fill(plane.begin(), plane.end(), 0.0f);  // a bucket of zeros only
            else if (mode == 0) std::fill(plane.begin(), plane.end(), uniform(random));
            else if (mode == 1) std::fill(plane.begin(), plane.end(), 0.0f);
            else
                for (float& v : plane) v = uniform(random);
            // These pointers stay valid through the store below because planes was given its full
            // size up front and is not resized.
            pointers.push_back(plane.data());
            for (int y = 0; y < r.w; ++y)
                for (int x = 0; x < r.z; ++x)
                    render.frame[size_t(c)][size_t(r.y + y - render.def.data_region.y) * size_t(w) +
                                            size_t(r.x + x - render.def.data_region.x)] = plane[size_t(y * r.z + x)];
        }
        // The planes must be posted before store_bucket, since serializing a bucket without planes
        // yields no data.
        data->post_bucket(pointers.data());
        cache.store_bucket(r, 0, false);
        // Clears the posted planes after the store, before planes goes out of scope at the end of
        // the iteration.
        data->post_bucket(nullptr);
        render.stored_pixels += unsigned(pixels);
    }
    // Only a finished cache is complete on disk for read_cache to open.
    ASSERT_TRUE(cache.finish());
}

// A cache read back from its files, with its channels image.
struct ReadCache {
    // Declared before the reader, which is built on it: members are destroyed in reverse order, so
    // the reader goes first.
    std::unique_ptr<ImageCacheDisk> cache;
    std::unique_ptr<ImageCacheReader> reader;
    // Belongs to the cache and is valid only as long as it; null when the cache could not be read.
    ChannelsImage* image = nullptr;
};

inline ReadCache read_cache(const CoreString& name)
{
    ChannelsImage::register_image();
    ReadCache read;
    read.cache = std::make_unique<ImageCacheDisk>(name, false, 1);
    read.reader = std::make_unique<ImageCacheReader>(*read.cache, false, nullptr);
    // On failure the cache and reader are still returned, so callers have to test image rather
    // than those two.
    if (read.reader->read_cache() != ImageCacheReader::STATUS_OK) return read;
    read.image = dynamic_cast<ChannelsImage*>(read.cache->get_object(ChannelsImage::ID));
    return read;
}

// One channel of a part of an EXR file as 32-bit words (floats) or 16-bit
// words (halfs), over its data window.
template <class T>
std::vector<T> read_exr_channel(const std::string& path, const int& part, const std::string& name)
{
    Imf::MultiPartInputFile file(path.c_str());
    Imf::InputPart input(file, part);
    const Imath::Box2i dw = input.header().dataWindow();
    // An EXR data window includes its maximum, hence the + 1: x from 4 to 55 is 52 pixels.
    const int64_t w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<T> out(size_t(w * h));
    Imf::FrameBuffer frame;
    // Make shifts the base pointer so that the window's minimum corner lands on out[0]. The word
    // size picks the type, and OpenEXR converts when the file holds another one, so a bit-exact
    // test must ask for the stored type. A channel the file lacks reads as zeros; exr_channels
    // tells the two apart.
    frame.insert(name, Imf::Slice::Make(sizeof(T) == 2 ? Imf::HALF : Imf::FLOAT, out.data(), dw.min, w, h, sizeof(T),
                                        sizeof(T) * size_t(w)));
    input.setFrameBuffer(frame);
    input.readPixels(dw.min.y, dw.max.y);
    return out;
}

// The channel names and types of a part.
inline std::map<std::string, Imf::PixelType> exr_channels(const std::string& path, const int& part)
{
    std::map<std::string, Imf::PixelType> out;
    Imf::MultiPartInputFile file(path.c_str());
    const Imf::ChannelList& list = file.header(part).channels();
    // Names are copied into the map, which therefore outlives the file object.
    for (auto it = list.begin(); it != list.end(); ++it) out[it.name()] = it.channel().type;
    return out;
}

// What a command prints.
inline std::string run(const std::string& command)
{
    std::string text;
    // Sends error output into the same pipe, so messages can be searched together with the normal
    // output.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    // The exit status is dropped; callers judge by the text, which is also empty when the pipe
    // could not be opened.
    pclose(pipe);
    return text;
}

// The line of a listing that starts with name (after blanks), or "".
inline std::string line_of(const std::string& listing, const std::string& name)
{
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        // Lets the last line match even without a newline at its end.
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t");
        // Compares a prefix only, so "depth" also finds a line starting with "depth.Z"; the first
        // match in the listing wins.
        if (first != std::string::npos && line.compare(first, name.size(), name) == 0) return line.substr(first);
        start = end + 1;
    }
    return std::string();
}

// A temporary folder with the built-in colour configuration.
class ChannelsTest : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        ImageCacheFile::set_verbose(false);
        // Must precede ColorIO::init, or a configuration named in the tester's environment could
        // replace the built-in one.
        unsetenv("OCIO");
        m_app = std::make_unique<ColorTestApp>(temp_folder_string());
        // ColorIO receives a bare pointer, so m_app has to live until ColorIO::destroy in
        // TearDown.
        ColorIO::init(m_app.get());
    }
    void TearDown() override
    {
        ColorIOAutoDetection::destroy();
        ColorIO::destroy();
        ColorIOManagerTestAccess::reset_statics();
        // Statics outlive the fixture and would carry one test's choice into the next.
        ColorIO::s_default_scene_linear = CoreString();
        ColorIO::s_default_color_picking = CoreString();
        // Released only after the colour objects that were set up with it.
        m_app.reset();
        // OpenColorIO keeps caches for the whole process, which would otherwise survive into the
        // next test.
        OCIO_NAMESPACE::ClearAllCaches();
        // The folder goes last because the app was created on its path.
        CoreTempFolderTest::TearDown();
    }
    std::unique_ptr<ColorTestApp> m_app;
};

}  // namespace channels_test
