// The deep image: sorting, normalising and merging a pixel's samples, the
// deep records through a cache, the deep OpenEXR file read back sample by
// sample, the check of existing files, the settings and the registration.
#include <gtest/gtest.h>

#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineInputFile.h>
#include <OpenEXR/ImfHeader.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "channels_test_support.h"
#include "qd_tile_cache/image_cache_canvas.h"
#include "qd_tile_cache_items/cryptomatte_image.h"
#include "qd_tile_cache_items/deep_image.h"
#include "qd_tile_cache_items/tile_cache_items.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"

using namespace channels_test;

namespace {

// Builds a sample list in place. The sorting and merging calls edit their lists, so a test makes a
// new one for each case.
CoreVector<float> list(std::initializer_list<float> values) { return CoreVector<float>(values); }

std::vector<float> values_of(const CoreVector<float>& v) { return std::vector<float>(v.begin(), v.end()); }

// Settings of one test render. six picks the channels Z, ZBack, A, R, G, B, while false leaves Z,
// ZBack, A. The precision applies to the channels from A on, as Z and ZBack are always given 4
// bytes.
struct DeepConfig {
    bool six = true;
    int precision = 2;  // pod size of A, R, G, B
    bool raw = true;
    float threshold = 0.0f;
    // 0 or below stands for no limit; the settings test reads it back as 2147483647.
    int max_samples = 0;
    std::string file_name;
    // Handed on as compression_method. The read-back test expects deep files to replace this
    // method with ZIPS and to log that they did.
    int compression = 4;
};

// Builds by hand the settings that a deep image fetches. The names, the sizes and the bytes a
// sample are derived together, so they agree; a test that needs a mismatch overwrites one entry
// afterwards.
ImageCacheObjectSettings deep_settings(const DeepConfig& config)
{
    ImageCacheObjectSettings s(DeepImage::ID, "deep");
    const char* names[] = {"Z", "ZBack", "A", "R", "G", "B"};
    const unsigned int count = config.six ? 6 : 3;
    CoreArray<CoreString> channel_names(count);
    CoreArray<int> sizes(count);
    int bytes = 0;
    for (unsigned int c = 0; c < count; ++c) {
        channel_names[c] = names[c];
        sizes[c] = c < 2 ? 4 : config.precision;
        // Summed from the sizes: six channels at precision 2 give 4 + 4 + 4 * 2 = 16, three
        // channels at precision 4 give 4 + 4 + 4 = 12. A deep image refuses a total that differs
        // from this sum.
        bytes += sizes[c];
    }
    s.store("render_to_disk", ImageCacheSetting(true));
    s.store("file_name", ImageCacheSetting(CoreString(config.file_name.c_str())));
    s.store("channel_names", ImageCacheSetting(channel_names));
    s.store("channel_pod_sz", ImageCacheSetting(sizes));
    s.store("merge_threshold", ImageCacheSetting(config.threshold));
    s.store("max_samples", ImageCacheSetting(config.max_samples));
    s.store("is_raw_samples", ImageCacheSetting(config.raw));
    s.store("nbytes_sample", ImageCacheSetting(bytes));
    s.store("compression_method", ImageCacheSetting(config.compression));
    return s;
}

// Per pixel of the data region, its samples (channel by channel).
struct DeepFrame {
    FakeRender render;
    std::vector<std::vector<std::vector<float>>> pixels;  // [pixel][channel][sample]
};

// Renders random samples (0 to 3 a pixel, some buckets empty) into a cache.
void render_deep(const CoreString& name, const DeepConfig& config, DeepFrame& frame, const int& stored = -1)
{
    // Registration comes first because create_object finds the type by its ID. The ASSERT lines
    // below leave this helper alone, not the calling test, which carries on after a failure here.
    DeepImage::register_image();
    FakeRender& render = frame.render;
    const int w = render.width(), h = render.height();
    const unsigned int channels = config.six ? 6 : 3;
    // Every pixel gets its channel lists up front, left empty. Pixels of the empty bucket and of
    // buckets that are not stored therefore expect zero samples without further work.
    frame.pixels.assign(size_t(w) * size_t(h), std::vector<std::vector<float>>(channels));
    ImageCacheDisk cache(name, false, 1);
    ASSERT_TRUE(cache.set_definition(render.def));
    ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, DeepImage::ID, 1);
    ASSERT_NE(object, nullptr);
    // The canvas goes in before the settings, since fetch_settings checks the canvas's bucket size
    // and refuses one that is too large.
    object->set_canvas(&cache.get_canvas());
    object->fetch_settings(deep_settings(config));
    ImageCache::destroy_object(object);
    ASSERT_TRUE(cache.start(1));
    auto* data = dynamic_cast<DeepBucketData*>(object->get_thread_data(0));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->get_channel_count(), channels);
    // A fixed seed draws the same samples on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> depth(1.0f, 10.0f), unit(0.0f, 1.0f);
    // A negative count stores every bucket and 0 stores none. Anything between stores that many
    // from the front of the list and leaves the rest of the canvas unrendered.
    const int count = stored < 0 ? int(render.buckets.size()) : stored;
    for (int b = 0; b < count; ++b) {
        const RUzuzVec4<int>& r = render.buckets[size_t(b)];
        // The same thread data serves every bucket, so it is emptied and sized to this bucket's
        // width times height before samples are added. Without it the samples of the previous
        // bucket would be stored again.
        data->clear(r.z * r.w);
        if (b != 2) {  // bucket 2 has no samples
            for (int p = 0; p < r.z * r.w; ++p) {
                const int samples = int(random() % 4);
                // Turns the bucket's pixel p into an index in the whole data region. In a bucket 8
                // wide, p = 10 is row 1, column 2, to which the bucket's offset from the region's
                // corner is added.
                auto& expected = frame.pixels[size_t(r.y - render.def.data_region.y + p / r.z) * size_t(w) +
                                              size_t(r.x - render.def.data_region.x + p % r.z)];
                std::vector<std::tuple<float, float, std::vector<float>>> sorted;
                for (int s = 0; s < samples; ++s) {
                    // Cuts the depth down to a quarter: 2.6 * 4 = 10.4 becomes 10, hence 2.5. With
                    // so few possible depths, samples of one pixel can share a Z.
                    const float z = float(int(depth(random) * 4)) / 4;  // ties in Z, told apart by ZBack
                    const float zb = z + unit(random);
                    std::vector<float> rest;
                    for (unsigned int c = 2; c < channels; ++c) rest.push_back(unit(random));
                    // Samples go into the cache in the order they are drawn, while the frame keeps
                    // them sorted. The comparison with the file therefore also checks that they
                    // were sorted on the way.
                    data->get_channel_data(0)[p].add(z);
                    data->get_channel_data(1)[p].add(zb);
                    // Each channel has a list per pixel, and a sample is the entry at the same
                    // place in all of them. Every channel must get exactly one value for each
                    // sample.
                    for (unsigned int c = 2; c < channels; ++c) data->get_channel_data(int(c))[p].add(rest[c - 2]);
                    sorted.emplace_back(z, zb, rest);
                }
                // Compares Z and then ZBack, the order that the file's samples are expected in.
                // The other channels take no part and travel along in the tuple.
                std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                    return std::get<0>(a) < std::get<0>(b) || (std::get<0>(a) == std::get<0>(b) && std::get<1>(a) < std::get<1>(b));
                });
                for (const auto& [z, zb, rest] : sorted) {
                    expected[0].push_back(z);
                    expected[1].push_back(zb);
                    for (unsigned int c = 2; c < channels; ++c) expected[c].push_back(rest[c - 2]);
                }
            }
        }
        // Called for the bucket without samples too, so that it counts as rendered and differs
        // from one that was never stored.
        cache.store_bucket(r, 0, false);
    }
    ASSERT_TRUE(cache.finish());
}

// Opens a finished cache and returns its deep image, or null when reading fails or the object is
// of another type. The pointer comes from the cache held in read, so it must not be used once read
// is reset.
DeepImage* read_deep(ReadCache& read, const CoreString& name)
{
    DeepImage::register_image();
    read.cache = std::make_unique<ImageCacheDisk>(name, false, 1);
    // The reader is built on the cache made just above, so that order must stay.
    read.reader = std::make_unique<ImageCacheReader>(*read.cache, false, nullptr);
    if (read.reader->read_cache() != ImageCacheReader::STATUS_OK) return nullptr;
    return dynamic_cast<DeepImage*>(read.cache->get_object(DeepImage::ID));
}

// Every pixel's samples of a deep file against the frame.
void expect_deep_file(const std::string& path, const DeepFrame& frame, const DeepConfig& config)
{
    // Reading goes in three steps: the count of each pixel, then a pointer for each pixel and
    // channel into storage sized from those counts, then the samples themselves.
    Imf::DeepScanLineInputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    ASSERT_EQ(w, frame.render.width());
    ASSERT_EQ(h, frame.render.height());
    const unsigned int channels = config.six ? 6 : 3;
    const char* names[] = {"Z", "ZBack", "A", "R", "G", "B"};
    std::vector<uint32_t> counts(size_t(w) * size_t(h));
    Imf::DeepFrameBuffer frame_buffer;
    // OpenEXR finds a pixel at base + x * xStride + y * yStride in absolute coordinates, so the
    // base is moved back by the window's corner. With a corner at (10, 20) and w = 100, the base
    // lies 2010 entries back and pixel (10, 20) lands on counts[0].
    frame_buffer.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data() - dw.min.x - dw.min.y * w),
                                                   4, 4 * size_t(w)));
    std::vector<std::vector<char*>> pointers(channels, std::vector<char*>(counts.size()));
    for (unsigned int c = 0; c < channels; ++c) {
        const bool half = c >= 2 && config.precision == 2;
        // A deep slice addresses pointers, not values: the first two strides step through the
        // pointer table, and the last one steps from sample to sample behind a pointer. The type
        // matches the one written, so the bits arrive without a conversion.
        frame_buffer.insert(names[c], Imf::DeepSlice(half ? Imf::HALF : Imf::FLOAT,
                                                     reinterpret_cast<char*>(pointers[c].data() - dw.min.x - dw.min.y * w),
                                                     sizeof(char*), sizeof(char*) * size_t(w), half ? 2 : 4));
    }
    // The frame buffer holds the address of the pointer table, not its contents. The pointers can
    // therefore be filled in after this call, as long as that happens before readPixels.
    file.setFrameBuffer(frame_buffer);
    file.readPixelSampleCounts(dw.min.y, dw.max.y);
    // Four bytes for each sample of the file, which is more than enough for half channels. The
    // minimum of 1 keeps the buffers from being empty when no pixel has a sample.
    std::vector<std::vector<char>> storage(channels, std::vector<char>(4 * size_t(std::max<uint64_t>(1, [&] {
                                                                           uint64_t s = 0;
                                                                           for (uint32_t n : counts) s += n;
                                                                           return s;
                                                                       }()))));
    for (unsigned int c = 0; c < channels; ++c) {
        size_t at = 0;
        const size_t size = c >= 2 && config.precision == 2 ? 2 : 4;
        for (size_t p = 0; p < counts.size(); ++p) {
            // Pixels lie one after another in the channel's storage. Counts of 2, 0, 1 with half
            // values give the offsets 0, 4, 4; the pixel without samples shares its address with
            // the next one, but nothing is written through it.
            pointers[c][p] = storage[c].data() + at;
            at += counts[p] * size;
        }
    }
    file.readPixels(dw.min.y, dw.max.y);
    size_t mismatches = 0;
    for (size_t p = 0; p < counts.size(); ++p) {
        const auto& expected = frame.pixels[p];
        // With differing counts the samples cannot be paired, so the pixel counts as one mismatch
        // and its channels are skipped.
        if (counts[p] != expected[0].size()) {
            if (mismatches++ < 3) ADD_FAILURE() << "pixel " << p << ": " << counts[p] << " samples for " << expected[0].size();
            continue;
        }
        for (unsigned int c = 0; c < channels; ++c)
            for (uint32_t s = 0; s < counts[p]; ++s) {
                const bool half = c >= 2 && config.precision == 2;
                uint32_t got = 0, want = 0;
                if (half) {
                    uint16_t g;
                    std::memcpy(&g, pointers[c][p] + 2 * s, 2);
                    got = g;
                    // The expected float is rounded to half here, and the bits are compared. The
                    // file must hold exactly that rounding, with no tolerance.
                    want = Imath::half(expected[c][s]).bits();
                } else {
                    std::memcpy(&got, pointers[c][p] + 4 * s, 4);
                    // Comparing bits instead of values demands the exact float that was rendered;
                    // even 0 and -0 would count as different.
                    want = bits_of(expected[c][s]);
                }
                // The counter goes up for every difference, but the first three alone are reported
                // one by one. The total is checked at the end, so a thoroughly wrong file does not
                // flood the output.
                if (got != want && mismatches++ < 3) ADD_FAILURE() << "pixel " << p << " channel " << c << " sample " << s;
            }
    }
    EXPECT_EQ(mismatches, 0u);
}

class DeepTest : public ChannelsTest {};

}  // namespace

TEST(DeepSamples, SortByZThenZBackMovingEveryChannel)
{
    // Three samples share Z = 1 with ZBack 4, 2 and 3. Sorted by ZBack, their alphas come out as
    // 0.12, 0.13, 0.14, which shows that the third list moved along with the keys.
    CoreVector<float> z = list({3, 1, 2, 1, 5, 1}), zb = list({3, 4, 2, 2, 5, 3}), a = list({0.3f, 0.14f, 0.2f, 0.12f, 0.5f, 0.13f});
    // The null entry stands for an absent channel; sorting has to step over it.
    CoreVector<float>* others[] = {&a, nullptr};
    DeepBucketData::sort_samples(z, zb, others, 2);
    EXPECT_EQ(values_of(z), (std::vector<float>{1, 1, 1, 2, 3, 5}));
    EXPECT_EQ(values_of(zb), (std::vector<float>{2, 3, 4, 2, 3, 5}));
    EXPECT_EQ(values_of(a), (std::vector<float>{0.12f, 0.13f, 0.14f, 0.2f, 0.3f, 0.5f}));
    // A thousand samples, many of one depth: sorted, nothing lost.
    std::mt19937 random(3);
    // Both ways of sorting: packed keys up to 1024 samples, the quicksort beyond.
    for (const int n : {0, 1, 2, 17, 1000, 1024, 1025, 3000}) {
        CoreVector<float> zs, zbs, tags;
        for (int i = 0; i < n; ++i) {
            // Seven depths and five back depths make 35 pairs, so larger lists are full of
            // complete ties. The order among such ties is left open and not checked.
            zs.add(float(random() % 7));
            zbs.add(float(random() % 5));
            // The tag is the sample's first index. It is unique, and a float holds it exactly at
            // these sizes, so a lost, doubled or mismatched sample shows up.
            tags.add(float(i));
        }
        std::vector<std::tuple<float, float, float>> before;
        for (int i = 0; i < n; ++i) before.emplace_back(zs[unsigned(i)], zbs[unsigned(i)], tags[unsigned(i)]);
        CoreVector<float>* rest[] = {&tags};
        DeepBucketData::sort_samples(zs, zbs, rest, 1);
        std::vector<std::tuple<float, float, float>> after;
        for (int i = 0; i < n; ++i) after.emplace_back(zs[unsigned(i)], zbs[unsigned(i)], tags[unsigned(i)]);
        for (int i = 1; i < n; ++i)
            EXPECT_TRUE(zs[unsigned(i - 1)] < zs[unsigned(i)] || (zs[unsigned(i - 1)] == zs[unsigned(i)] && zbs[unsigned(i - 1)] <= zbs[unsigned(i)]));
        // Both lists of triples are brought into one common order and compared. They are equal
        // only if each tag still sits beside its own Z and ZBack.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after) << n;
    }
}

// NaN depths have no place of their own, but sorting them stays within the
// lists and keeps every sample.
TEST(DeepSamples, SortWithNaNDepthsKeepsEverySample)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One size on either side of the 1024 samples up to which packed keys are used, so that NaN
    // passes through both ways of sorting.
    for (const unsigned int n : {5u, 2000u}) {
        CoreVector<float> z, zb, tags;
        for (unsigned int i = 0; i < n; ++i) {
            // Every third Z is NaN and the others fall, so the list starts far from sorted. ZBack
            // mixes NaN with negative zero.
            z.add(i % 3 == 0 ? nan : float(n - i));
            zb.add(i % 5 == 0 ? nan : -0.0f);
            tags.add(float(i));
        }
        CoreVector<float>* rest[] = {&tags};
        DeepBucketData::sort_samples(z, zb, rest, 1);
        ASSERT_EQ(tags.get_count(), n);
        // Only the tags are checked, since comparisons with NaN are false and define no order.
        // Sorted again, they must read 0, 1, 2 and so on, each exactly once.
        std::vector<float> seen(tags.begin(), tags.end());
        std::sort(seen.begin(), seen.end());
        for (unsigned int i = 0; i < n; ++i) EXPECT_EQ(seen[i], float(i));
    }
}

TEST(DeepSamples, NormaliseAndMerge)
{
    // Alphas 0.5, 0.5, 0.5 become 0.5, 1.0, 0.5; colour scales with its alpha.
    CoreVector<float> a = list({0.5f, 0.5f, 0.5f}), r = list({0.25f, 0.25f, 0.25f});
    // The order is alpha first, then the colours; a null entry is a channel that is not there. The
    // second alpha fits 0.5 / (1 - 0.5) = 1.0, after which nothing shows through, and the third
    // keeps its value.
    CoreVector<float>* lists[] = {&a, &r, nullptr, nullptr};
    DeepBucketData::prep_for_comp(lists);
    EXPECT_EQ(values_of(a), (std::vector<float>{0.5f, 1.0f, 0.5f}));
    EXPECT_EQ(values_of(r), (std::vector<float>{0.25f, 0.5f, 0.25f}));
    // A lone sample has nothing in front of it and must come out unchanged.
    CoreVector<float> one = list({0.3f});
    CoreVector<float>* single[] = {&one, nullptr, nullptr, nullptr};
    DeepBucketData::prep_for_comp(single);
    EXPECT_EQ(values_of(one), (std::vector<float>{0.3f}));

    // All rows start from depths 1.0, 1.05, 1.2 with alpha 0.5 each. At threshold 0.1 the first
    // two merge to 0.5 + 0.5 * 0.5 = 0.75, while 1.2 stays apart. At threshold 1.0 all three give
    // 0.75 + 0.25 * 0.5 = 0.875. With a limit of 1 the alpha stays 0.5, so the limit cuts samples
    // before they can merge.
    const struct {
        const char* what;
        float threshold;
        unsigned int max;
        std::vector<float> z, alpha;
    } rows[] = {
        {"two groups", 0.1f, 100, {1.0f, 1.2f}, {0.75f, 0.5f}},
        {"no threshold", 0.0f, 100, {1.0f, 1.05f, 1.2f}, {0.5f, 0.5f, 0.5f}},
        {"negative threshold", -1.0f, 100, {1.0f, 1.05f, 1.2f}, {0.5f, 0.5f, 0.5f}},
        {"limit without threshold", 0.0f, 2, {1.0f, 1.05f}, {0.5f, 0.5f}},
        {"limit drops what would merge", 0.1f, 1, {1.0f}, {0.5f}},
        {"all in one group", 1.0f, 100, {1.0f}, {0.875f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Merging shortens and changes its lists, so each row starts from new ones.
        CoreVector<float> z = list({1.0f, 1.05f, 1.2f}), zb = list({1.0f, 1.05f, 1.2f}), alpha = list({0.5f, 0.5f, 0.5f});
        CoreVector<float>* others[] = {&alpha};
        DeepBucketData::merge_samples(z, zb, others, 1, row.threshold, row.max);
        EXPECT_EQ(values_of(z), row.z);
        // The same figures serve for ZBack: a merged sample is expected to keep the front sample's
        // ZBack, 1.0, and not to stretch to the 1.05 of the one merged into it.
        EXPECT_EQ(values_of(zb), row.z);
        EXPECT_EQ(values_of(alpha), row.alpha);
    }
}

// Merging keeps the pixel's composite (front to back, over) of its
// normalised samples.
TEST(DeepSamples, MergeKeepsTheComposite)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + int(random() % 40);
        CoreVector<float> z, zb, lists[4];
        for (int i = 0; i < n; ++i) {
            const float d = unit(random) * 4.0f;
            z.add(d);
            zb.add(d + unit(random) * 0.1f);
            lists[0].add(unit(random) * 0.2f);
            // Colours are drawn as a fraction of the sample's alpha, so no colour exceeds its
            // alpha.
            for (int c = 1; c < 4; ++c) lists[c].add(unit(random) * lists[0][unsigned(i)]);
        }
        CoreVector<float>* others[] = {&lists[0], &lists[1], &lists[2], &lists[3]};
        // Sorting has to come before normalising, because a sample's normalised alpha depends on
        // the samples in front of it. Merging comes last and works on the normalised values.
        DeepBucketData::sort_samples(z, zb, others, 4);
        DeepBucketData::prep_for_comp(others);
        // Adds up one channel from front to back, each sample weighted by what the alphas before
        // it let through. Two alphas of 0.5 give 0.5 + 0.5 * 0.5 = 0.75. It reads the lists as
        // they are at the call, so it serves both before and after the merge.
        auto composite = [&](const int& c) {
            double out = 0.0, through = 1.0;
            for (unsigned int i = 0; i < lists[c].get_count(); ++i) {
                out += through * lists[c][i];
                through *= 1.0 - lists[0][i];
            }
            return out;
        };
        double before[4];
        // Taken after normalising, so the later comparison measures the merge alone.
        for (int c = 0; c < 4; ++c) before[c] = composite(c);
        // The largest int as limit means that no sample is dropped; a dropped one would change the
        // composite and hide what merging does.
        DeepBucketData::merge_samples(z, zb, others, 4, 0.5f, 2147483647u);
        EXPECT_LE(z.get_count(), unsigned(n));
        // The small tolerance allows for the rounding of float samples, while the composite itself
        // is summed in double.
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(composite(c), before[c], 1e-5) << trial << " " << c;
    }
}

TEST_F(DeepTest, SettingsExtensionsAndRecords)
{
    // Whatever the extension, the name ends in a lower-case .exr. The last row shows that a dot in
    // a folder name does not begin an extension: out.v2/d gains one and loses nothing.
    const struct {
        const char* in;
        const char* out;
    } names[] = {{"out/d.tif", "out/d.exr"}, {"out/d.EXR", "out/d.exr"}, {"out/d.exr", "out/d.exr"},
                 {"out/d", "out/d.exr"}, {"out.v2/d", "out.v2/d.exr"}};
    for (const auto& row : names) {
        DeepConfig config;
        config.file_name = row.in;
        DeepImage image;
        image.fetch_settings(deep_settings(config));
        EXPECT_EQ(std::string(image.get_file_name().get_data()), row.out);
    }
    // A stored limit of 0 or below is no limit.
    DeepConfig config;
    config.max_samples = -3;
    DeepImage image;
    image.fetch_settings(deep_settings(config));
    EXPECT_EQ(image.get_max_samples(), 2147483647u);
    EXPECT_TRUE(image.is_usable());
    // A round trip: what one image stores, a second one fetches and stores again, and both sets
    // must match. A setting that is stored but not fetched back could show here.
    ImageCacheObjectSettings stored(DeepImage::ID, "deep");
    image.store_settings(stored);
    DeepImage copy;
    copy.fetch_settings(stored);
    ImageCacheObjectSettings again(DeepImage::ID, "deep");
    copy.store_settings(again);
    EXPECT_TRUE(stored.is_match(again));
    EXPECT_TRUE(stored.get("render_to_disk")->is_overridable());
    EXPECT_FALSE(stored.get("nbytes_sample")->is_overridable());
    CoreString text;
    EXPECT_TRUE(image.get_target_description(text));
    // Sizes are told in bits: 4 bytes for Z and ZBack read as 32bit, the 2 bytes of the others as
    // 16bit.
    EXPECT_EQ(std::string(text.get_data()), "[Z ZBack A R G B ] [ 32bit 32bit 16bit 16bit 16bit 16bit ] -> \n");

    // Bytes a sample that do not add up make the settings refuse every record.
    ImageCacheObjectSettings wrong = deep_settings(config);
    // The six channels at precision 2 need 4 + 4 + 4 * 2 = 16 bytes, so 20 contradicts the sizes
    // stored beside it.
    wrong.store("nbytes_sample", ImageCacheSetting(int(20)));
    DeepImage bad;
    {
        CoreLogCapture log(1);
        bad.fetch_settings(wrong);
        EXPECT_TRUE(log.contains("20 bytes a sample do not match", 1));
    }
    EXPECT_FALSE(bad.is_usable());
    ImageCacheObjectSettings bad_stored(DeepImage::ID, "deep");
    bad.store_settings(bad_stored);
    EXPECT_FALSE(bad_stored.is_match(stored)) << "a resumed render sees the mismatch";

    // Records: what the head, the counts and the length must agree on.
    const std::string path = temp_path("records.dat");
    ImageCacheCanvasDef def;
    def.display_region = def.data_region = RUzuzVec4<int>(0, 0, 16, 16);
    def.tile_size = 8;
    def.max_bucket_size = 8;
    ImageCacheCanvas canvas(def);
    // Writes a cache file with a single record and returns the record's length without the 8 bytes
    // of magic and version. The words are the total of samples, the largest count in a pixel, then
    // one count a pixel; the samples follow as zero bytes.
    auto record = [&](std::vector<uint32_t> head_and_counts, const unsigned int& sample_bytes) {
        std::vector<uint32_t> words{ImageCacheFile::MAGIC, ImageCacheFile::VERSION};
        words.insert(words.end(), head_and_counts.begin(), head_and_counts.end());
        std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * 4);
        bytes.append(sample_bytes, '\0');
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return unsigned(bytes.size() - 8);
    };
    // Each refused row breaks one rule. In the good one the counts 2, 0, 1, 0 add up to the
    // announced 3, none exceeds the announced 2, and 3 samples of 16 bytes follow. The rectangle
    // at 15, 15 would reach 17 on a canvas of 16.
    const struct {
        const char* what;
        std::vector<uint32_t> words;
        unsigned int samples;  // bytes of samples
        int length_delta;
        RUzuzVec4<int> rect;
        unsigned int index;
        bool ok;
    } rows[] = {
        {"as announced", {3, 2, 2, 0, 1, 0}, 3 * 16, 0, {0, 0, 2, 2}, 5, true},
        {"counts add up to another total", {4, 2, 2, 0, 1, 0}, 4 * 16, 0, {0, 0, 2, 2}, 5, false},
        {"a count above the largest", {3, 1, 2, 0, 1, 0}, 3 * 16, 0, {0, 0, 2, 2}, 5, false},
        {"a sample short", {3, 2, 2, 0, 1, 0}, 3 * 16, -16, {0, 0, 2, 2}, 5, false},
        {"bytes behind", {3, 2, 2, 0, 1, 0}, 3 * 16, 4, {0, 0, 2, 2}, 5, false},
        {"outside the canvas", {3, 2, 2, 0, 1, 0}, 3 * 16, 0, {15, 15, 2, 2}, 5, false},
        {"head only", {3, 2}, 0, 0, {0, 0, 2, 2}, 5, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DeepImage deep;
        deep.set_canvas(&canvas);
        deep.fetch_settings(deep_settings(config));
        deep.pre_deserialize();
        const unsigned int length = record(row.words, row.samples);
        ImageCacheFile file(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 0);
        ASSERT_EQ(file.open_read(CoreString(path.c_str()), false), ImageCacheFile::OPENED);
        // The file stays as written and only the announced length changes. A good record has 6 * 4
        // + 48 = 72 bytes; a delta of -16 announces 56 and one of 4 announces 76. The negative
        // part is added as int before the cast to unsigned.
        ImageCacheDataStream stream(&file, unsigned(int(length) + std::min(row.length_delta, 0)) +
                                               unsigned(std::max(row.length_delta, 0)));
        EXPECT_EQ(deep.deserialize(ImageCacheBucket(row.rect, row.index, 0), stream), row.ok);
        if (!row.ok) {
            // A refused record leaves no trace: the bucket list has not even grown to its index.
            EXPECT_EQ(deep.get_bucket_count(), 0u);
            continue;
        }
        ASSERT_EQ(deep.get_bucket_count(), 6u) << "grown to the index";
        // The buckets below the index exist but have no record, which a position of 0 tells. A
        // real one lies further on, behind the file's magic and version.
        for (unsigned int i = 0; i < 5; ++i) EXPECT_EQ(deep.get_deep_data(i).position, 0u);
        EXPECT_EQ(deep.get_deep_data(5).sample_count, 3u);
        // The position points at the counts: 8 bytes of magic and version plus 8 bytes for the
        // total and the largest count make 16.
        EXPECT_EQ(deep.get_deep_data(5).position, 16u);
        // Four counts of 4 bytes and three samples of 16 bytes; the two words of the head are not
        // included.
        EXPECT_EQ(deep.get_deep_data(5).size, 16u + 48u);
        EXPECT_EQ(deep.get_max_samples_pp(), 2u);
    }
    // A canvas of buckets above 64 x 64 is refused.
    def.max_bucket_size = 65;
    ImageCacheCanvas large(def);
    DeepImage on_large;
    // The canvas must be known before the settings are fetched, because the refusal and its
    // message come from fetch_settings.
    on_large.set_canvas(&large);
    CoreLogCapture log(1);
    on_large.fetch_settings(deep_settings(config));
    EXPECT_FALSE(on_large.is_usable());
    EXPECT_TRUE(log.contains("buckets of 65 x 65 pixels", 1));
}

TEST_F(DeepTest, DeepFileReadBackSampleBySample)
{
    // Both precisions with both channel sets, four rounds under the same file names. Each round
    // has to clear up after itself.
    for (const int precision : {2, 4}) {
        for (const bool six : {true, false}) {
            SCOPED_TRACE(std::to_string(precision) + (six ? " six" : " three"));
            DeepConfig config;
            config.precision = precision;
            config.six = six;
            config.file_name = temp_path("deep.exr");
            DeepFrame frame;
            render_deep(temp_path_string("deep"), config, frame);
            ReadCache read;
            DeepImage* image = read_deep(read, temp_path_string("deep"));
            ASSERT_NE(image, nullptr);
            {
                // ZIP is asked for: deep files take single-scanline ZIP.
                CoreLogCapture log(2);
                ASSERT_TRUE(image->write_target());
                EXPECT_TRUE(log.contains("is written with ZIPS compression: deep files take no method 4", 2));
            }
            expect_deep_file(temp_path("deep.exr"), frame, config);
            ImageCacheTarget target;
            image->query_target(target);
            EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_COMPLETE);
            // Runs the exrheader tool, which must be installed, so that the header is judged by
            // something other than the code that wrote it.
            const std::string header = run("exrheader '" + temp_path("deep.exr") + "'");
            EXPECT_NE(line_of(header, "type (type string): \"deepscanline\""), "") << header;
            EXPECT_EQ(line_of(header, "compression (type compression):"), "compression (type compression): zip, individual scanlines")
                << header;
            // A complete file must not carry the attribute for remaining pixels.
            EXPECT_EQ(line_of(header, "qd_nremaining_pixels"), "");
            // Drops the reader and the cache before the cache file is deleted, and with them the
            // image pointer, which must not be used from here on. The next round then begins
            // without a file of another channel layout under this name.
            read = ReadCache();
            std::remove(temp_path("deep.qd.00.dat").c_str());
        }
    }
}

TEST_F(DeepTest, TargetStatuses)
{
    DeepConfig config;
    config.file_name = temp_path("deep.exr");
    DeepFrame frame;
    // Five buckets are stored and the rest of the canvas stays unrendered, which makes the later
    // target incomplete.
    render_deep(temp_path_string("deep"), config, frame, 5);
    ReadCache read;
    DeepImage* image = read_deep(read, temp_path_string("deep"));
    ASSERT_NE(image, nullptr);
    ImageCacheTarget target;
    image->query_target(target);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_MISSING);
    ASSERT_TRUE(image->write_target());
    image->query_target(target);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_INCOMPLETE);
    // The number of missing pixels read from the written file must agree with the progress that
    // the canvas itself reports.
    EXPECT_EQ(target.get_remaining_pixel_count(), read.cache->get_canvas().get_progress_remaining());
    // The never-rendered pixels have no samples.
    expect_deep_file(temp_path("deep.exr"), frame, config);

    std::string bytes;
    {
        std::ifstream in(temp_path("deep.exr"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Keeps the first three quarters of the file: its beginning is still that of a deep file, but
    // data is missing at the end, which counts as corrupt. The temporary stream closes at the end
    // of the statement, so the query sees the shortened file.
    std::ofstream(temp_path("deep.exr"), std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size() * 3 / 4));
    image->query_target(target);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_CORRUPT);
    // Plain text fails earlier, at opening, and therefore has a status of its own.
    std::ofstream(temp_path("deep.exr"), std::ios::binary | std::ios::trunc) << "not a deep file";
    image->query_target(target);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_OPEN_FAILED);
}

TEST_F(DeepTest, EmptyCacheWritesPixelsWithoutSamples)
{
    DeepConfig config;
    config.file_name = temp_path("deep.exr");
    DeepFrame frame;
    // No bucket is stored, yet the cache is started and finished. The file must still have the
    // full size, with a count of 0 in every pixel.
    render_deep(temp_path_string("deep"), config, frame, 0);
    ReadCache read;
    DeepImage* image = read_deep(read, temp_path_string("deep"));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->write_target());
    expect_deep_file(temp_path("deep.exr"), frame, config);
}

TEST(TileCacheItems, RegistrationTwiceKeepsTheFirst)
{
    init_image_cache_objects();
    init_image_cache_objects();
    for (const unsigned int id : {ChannelsImage::ID, CryptomatteImage::ID, DeepImage::ID}) {
        // Asks for two threads without a cache, and the object must have thread data for both. The
        // type registered under each ID must still work after the second registration.
        ImageCacheObject* object = ImageCache::create_object(nullptr, nullptr, id, 2);
        ASSERT_NE(object, nullptr) << std::hex << id;
        EXPECT_EQ(object->get_thread_data_count(), 2u);
        if (id == DeepImage::ID) {
            EXPECT_NE(dynamic_cast<DeepImage*>(object), nullptr);
            EXPECT_EQ(std::string(object->get_name().get_data()), "deep");
            EXPECT_NE(dynamic_cast<DeepBucketData*>(object->get_thread_data(0)), nullptr);
        }
        ImageCache::destroy_object(object);
    }
}

// The set-up from the rendered object's eight attributes.
TEST_F(DeepTest, SetUpFromTheRenderedObject)
{
    OfClass* cls = m_app->get_factory().get_classes().add_from_cid("class \"DeepRender\"");
    ASSERT_NE(cls, nullptr);
    const struct {
        const char* name;
        OfAttr::Type type;
    } attributes[] = {{"enable_deep_output", OfAttr::TYPE_BOOL},          {"save_deep_data_as", OfAttr::TYPE_STRING},
                      {"merge_threshold", OfAttr::TYPE_DOUBLE},           {"max_sample_count", OfAttr::TYPE_LONG},
                      {"deep_output_raw_samples", OfAttr::TYPE_BOOL},     {"deep_output_data_precision", OfAttr::TYPE_LONG},
                      {"deep_output_channels", OfAttr::TYPE_LONG},        {"open_exr_output_compression_mode", OfAttr::TYPE_LONG}};
    // The attributes are added without a value. Those not set below, such as max_sample_count,
    // keep what the class gives them, which the checks on the limit rely on.
    for (const auto& a : attributes) cls->add_attribute(a.name, a.type, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfObject* object = m_app->get_factory().add_object("render", "DeepRender");
    ASSERT_NE(object, nullptr);
    object->get_attribute("enable_deep_output")->set_bool(true);
    object->get_attribute("save_deep_data_as")->set_string("out/deep.tif");
    object->get_attribute("merge_threshold")->set_double(0.25);
    // The values are codes, not sizes: 1 for the precision leads to 4 bytes a value, and 1 for the
    // channels leads to the set of three.
    object->get_attribute("deep_output_data_precision")->set_long(1);
    object->get_attribute("deep_output_channels")->set_long(1);
    // Set on the application and not on the rendered object, whose own compression attribute is
    // left alone. The 2 expected below can thus be traced to this call.
    m_app->set_openexr_compression_method(2);

    DeepImage::register_image();
    ImageCacheCanvasDef def;
    def.display_region = def.data_region = RUzuzVec4<int>(0, 0, 64, 64);
    def.tile_size = 64;
    def.max_bucket_size = 64;
    ImageCacheCanvas canvas(def);
    ImageCacheContext context;
    ImageCacheFactory::get_factory().create_all_objects(&canvas, object, context);
    auto* deep = dynamic_cast<DeepImage*>(context.find_object(DeepImage::ID));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(std::string(deep->get_file_name().get_data()), "out/deep.exr");
    EXPECT_EQ(deep->get_channel_count(), 3u);
    EXPECT_EQ(deep->get_channel_pod_size(2), 4u);
    // Z, ZBack and A at 4 bytes each.
    EXPECT_EQ(deep->get_bytes_per_sample(), 12);
    EXPECT_EQ(deep->get_max_samples(), 2147483647u) << "0 is no limit";
    EXPECT_FLOAT_EQ(deep->get_merge_threshold(), 0.25f);
    EXPECT_EQ(deep->get_compression_method(), 2u) << "the project's preference";
    EXPECT_TRUE(deep->has_target());
    // The deep image was found through the context, so the pointer must not be used after this.
    context.destroy();

    // Refusals: output off, no file name, an attribute missing.
    DeepImage image;
    object->get_attribute("enable_deep_output")->set_bool(false);
    EXPECT_FALSE(image.post_constructor(object));
    // Output is switched on again so that the empty file name is the one reason left for the
    // refusal.
    object->get_attribute("enable_deep_output")->set_bool(true);
    object->get_attribute("save_deep_data_as")->set_string("");
    EXPECT_FALSE(image.post_constructor(object));
    OfClass* partial = m_app->get_factory().get_classes().add_from_cid("class \"PartialRender\"");
    // This class has just the first of the eight attributes, so the message is expected to name
    // the second.
    partial->add_attribute("enable_deep_output", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfObject* lacking = m_app->get_factory().add_object("lacking", "PartialRender");
    CoreLogCapture log(1);
    EXPECT_FALSE(image.post_constructor(lacking));
    EXPECT_TRUE(log.contains("Deep: the rendered object has no attribute 'save_deep_data_as'.\n", 1));
    // Clears both objects out of the application's factory; the pointers to them must not be used
    // any more.
    m_app->get_factory().remove_all_objects();
}
