// The channels image: constancy of bucket planes, the stored payload and
// its reading back, the grouping of channels into layers, selections,
// format rules, output sizes, the description and the set-up from a layer.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "channels_test_support.h"
#include "qd_tile_cache_items/private/channel_readers.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_tile_cache/image_cache_canvas.h"
#include "qd_tile_cache/image_cache_file.h"

using namespace channels_test;

namespace {

// Never equal to itself, so expected values built from it are compared through bits_of.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Display names are used because the layer of plain R, G, B, A has an empty name and shows as
// "rgba". The order is that of the image's layers, not of the selection.
std::vector<std::string> enabled_layers(const ChannelsImage& image)
{
    std::vector<std::string> out;
    for (const ChannelsImage::Layer& layer : image.get_layers())
        if (layer.enabled) out.push_back(layer.get_display_name().get_data());
    return out;
}

// Widened to int so that a failing comparison prints 0 and 1 instead of character codes.
std::vector<int> enabled_channels(const ChannelsImage& image)
{
    std::vector<int> out;
    for (unsigned char e : image.get_channel_enabled()) out.push_back(e);
    return out;
}

// Bytes per channel in the output, in channel order over all layers, including those not enabled.
std::vector<unsigned int> pod_sizes(const ChannelsImage& image)
{
    std::vector<unsigned int> out;
    for (int c = 0; c < image.get_channel_count(); ++c) out.push_back(image.get_channel_output_pod_nbytes(c));
    return out;
}

// Eight channels that form three layers: the unnamed one at 0 to 3, diffuse at 4 to 6 and depth at
// 7.
const std::vector<std::string> FOUR_LAYERS{"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B", "depth.Z"};

}  // namespace

// Bucket planes of 2 x 2 pixels in three channels: what is constant, what
// the header says and what the bucket stores.
TEST(ChannelsBucket, ConstancyAndStoredPayload)
{
    // Header word that says "this channel's plane follows in the payload"; any other word is the
    // bit pattern of the plane's constant value.
    const uint32_t S = ChannelsImage::STORED;
    // A constant plane is described by its first pixel's bits, so -0 followed by +0 gives
    // 0x80000000 and the reverse gives 0. A plane of NaNs counts as constant, but a NaN followed
    // by numbers does not. A constant whose bits equal the marker has to be stored in full: as a
    // header word it would be read as "plane follows".
    const struct {
        const char* what;
        std::vector<std::vector<float>> planes;
        std::vector<uint32_t> header;
        unsigned int stored;  // planes stored; ~0u: nothing stored at all
    } rows[] = {
        {"zeros", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {0, 0, 0}, ~0u},
        {"-0 with +0", {{-0.0f, 0, -0.0f, 0}, {0, -0.0f, 0, 0}, {-0.0f, -0.0f, -0.0f, -0.0f}}, {0x80000000u, 0, 0x80000000u}, ~0u},
        {"all NaN", {{NaN, NaN, NaN, NaN}, {0, 0, 0, 0}, {NaN, NaN, NaN, NaN}}, {bits_of(NaN), 0, bits_of(NaN)}, ~0u},
        {"NaN first then varying", {{NaN, 1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {S, 0, 0}, 1},
        {"constant 1.0", {{1, 1, 1, 1}, {0.5f, 0.25f, 0, 2}, {0, 0, 0, 0}}, {0x3F800000u, S, 0}, 1},
        {"constant with the marker's bits", {{float_of(S), float_of(S), float_of(S), float_of(S)}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {S, 0, 0}, 1},
        {"varying sign of a non-zero", {{1, -1, 1, 1}, {3, 3, 3, 3}, {0, 0, 0, 0}}, {S, 0x40400000u, 0}, 1},
    };
    // Needed before the factory can create the bucket data for this image type.
    ChannelsImage::register_image();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<ChannelsImage> image = make_image(config_of({"R", "G", "B"}));
        ASSERT_TRUE(ImageCacheFactory::get_factory().create_object_data(image.get(), 1));
        auto* data = dynamic_cast<ChannelsBucketData*>(image->get_thread_data(0));
        ASSERT_NE(data, nullptr);
        // A copy, because post_bucket takes pointers to writable floats and the table is const.
        std::vector<std::vector<float>> planes = row.planes;
        std::vector<float*> pointers;
        for (auto& p : planes) pointers.push_back(p.data());
        const ImageCacheBucket bucket(RUzuzVec4<int>(0, 0, 2, 2), 0, 0);
        EXPECT_EQ(data->pre_serialize(bucket), 0u) << "without planes";
        data->post_bucket(pointers.data());
        const unsigned int size = data->pre_serialize(bucket);
        // A bucket whose planes hold just zeros of either sign or NaNs announces size 0 and is not
        // stored. One constant that is neither, such as 1.0, would not fall under this rule. The
        // row ends here, as there is no payload to compare.
        if (row.stored == ~0u) {
            EXPECT_EQ(size, 0u);
            continue;
        }
        // Three header words plus four floats per stored plane, 4 bytes each: one stored plane
        // makes 4 x (3 + 4) = 28 bytes.
        ASSERT_EQ(size, 4u * (3u + 4u * row.stored));
        for (unsigned int c = 0; c < 3; ++c) EXPECT_EQ(data->get_header()[c], row.header[c]) << c;
        // Eight extra bytes with a known pattern reveal a write past the announced size.
        std::vector<char> bytes(size + 8, 0x55);
        ImageCacheDataSerialize out(bytes.data(), size);
        data->serialize(bucket, out);
        // serialize must fill exactly what pre_serialize announced; a shorter write would leave a
        // remainder here.
        EXPECT_EQ(out.get_remaining(), 0u);
        std::vector<uint32_t> words(size / 4);
        std::memcpy(words.data(), bytes.data(), size);
        // Payload starts after the three header words. The index moves only for stored planes, so
        // planes must follow each other in channel order with no gap for constant ones.
        size_t at = 3;
        for (unsigned int c = 0; c < 3; ++c) {
            EXPECT_EQ(words[c], row.header[c]);
            if (row.header[c] != S) continue;
            // Compared as bits, since the row that starts with a NaN could not pass a float
            // comparison.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(words[at++], bits_of(row.planes[c][size_t(i)]));
        }
        EXPECT_EQ(bytes[size], 0x55) << "nothing beyond the announced size";
    }
}

// A chunk is accepted only when its length is what its header announces and
// its rectangle lies in the canvas; positions walk the stored planes.
TEST_F(ChannelsTest, DeserializeChecksTheChunkAgainstItsHeaderAndTheCanvas)
{
    const std::string path = temp_path("chunk.dat");
    const uint32_t S = ChannelsImage::STORED;
    // Header (constant 2.0, stored, zero), one stored 2 x 2 plane.
    std::vector<uint32_t> words{ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 0x40000000u, S, 0, 1, 2, 3, 4};
    // Nine words, 36 bytes: 8 of file header and a 28-byte chunk. The temporary stream closes at
    // the end of the statement, so the data is on disk before the file is opened for reading.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
    ImageCacheCanvasDef def;
    def.display_region = def.data_region = RUzuzVec4<int>(0, 0, 8, 8);
    def.tile_size = 4;
    def.max_bucket_size = 4;
    // The 8 x 8 canvas gives the rectangle checks their limits: a 2 x 2 bucket at (7, 7) would end
    // at 9.
    ImageCacheCanvas canvas(def);
    // Each refused row breaks one rule. The correct length for a 2 x 2 bucket is 12 header bytes
    // plus 16 for the stored plane, 28; 12 lacks the plane, 29 is too long and 8 does not even
    // hold the header. Both rows that leave the canvas keep the correct 28, so only the rectangle
    // can refuse them. The empty rectangle has no pixels and its 12 bytes would fit, so it too
    // must fail for its shape.
    const struct {
        const char* what;
        RUzuzVec4<int> rect;
        unsigned int length;
        bool ok;
    } rows[] = {
        {"as announced", {2, 2, 2, 2}, 28, true},
        {"one plane short", {2, 2, 2, 2}, 12, false},
        {"a byte more", {2, 2, 2, 2}, 29, false},
        {"header only", {2, 2, 2, 2}, 8, false},
        {"outside the canvas", {7, 7, 2, 2}, 28, false},
        {"left of the canvas", {-1, 0, 2, 2}, 28, false},
        {"empty rectangle", {2, 2, 0, 2}, 12, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<ChannelsImage> image = make_image(config_of({"R", "G", "B"}));
        // The canvas comes before pre_deserialize and deserialize, as bucket rectangles are
        // checked against it.
        image->set_canvas(&canvas);
        image->pre_deserialize();
        // Opened afresh for each row so that every chunk begins right after the 8-byte file
        // header.
        ImageCacheFile file(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 0);
        ASSERT_EQ(file.open_read(CoreString(path.c_str()), false), ImageCacheFile::OPENED);
        // The stream is told the row's length, whatever the file really holds; this is how one
        // file serves all the cases.
        ImageCacheDataStream stream(&file, row.length);
        EXPECT_EQ(image->deserialize(ImageCacheBucket(row.rect, 5, 0), stream), row.ok);
        // Refused chunks leave nothing further to check.
        if (!row.ok) continue;
        // Valid rows are 0 to 11, which makes 11 the last index and 12 the first one past the end
        // in the loop below.
        EXPECT_EQ(image->get_max_buckets(), 12u);
        const ChannelsImage::ChannelData* data = image->get_channel_data(5);
        EXPECT_EQ(data[0].value, 0x40000000u);
        // 8 bytes of file header and 12 of chunk header put the first plane at 20. The constant
        // takes no payload, so channel 1 starts at the same place.
        EXPECT_EQ(data[0].position, 20u) << "a constant's position is where the next plane begins";
        EXPECT_EQ(data[1].value, S);
        EXPECT_EQ(data[1].position, 20u);
        EXPECT_EQ(data[2].value, 0u);
        // 20 plus the 16 bytes of the one stored 2 x 2 plane; it is also the end of the file.
        EXPECT_EQ(data[2].position, 36u);
        // Rows never read, and indices past the rows, are all zero.
        for (const int index : {0, 4, 6, 11, 12, 100000, -1}) {
            // Must return a readable row for any index here, even -1, because callers use it
            // without a null check.
            const ChannelsImage::ChannelData* zero = image->get_channel_data(index);
            // The bitwise or is zero only when both value and position are.
            for (int c = 0; c < 3; ++c) EXPECT_EQ(zero[c].value | zero[c].position, 0u) << index;
        }
    }
}

// Neighbouring channels with the same prefix before the dot form one layer, and names without a
// dot go into the unnamed one.
TEST(ChannelsImageLayers, GroupingOfChannelNames)
{
    std::unique_ptr<ChannelsImage> image = make_image(config_of(FOUR_LAYERS));
    const auto& layers = image->get_layers();
    ASSERT_EQ(layers.get_count(), 3u);
    const struct {
        const char* name;
        int first;
        std::vector<std::string> channels;
    } expected[] = {{"", 0, {"R", "G", "B", "A"}}, {"diffuse", 4, {"R", "G", "B"}}, {"depth", 7, {"Z"}}};
    for (unsigned int l = 0; l < 3; ++l) {
        EXPECT_EQ(std::string(layers[l].name.get_data()), expected[l].name);
        // Index of the layer's first channel in the image's whole list; diffuse starts at 4, after
        // R, G, B and A.
        EXPECT_EQ(layers[l].first_channel, expected[l].first);
        ASSERT_EQ(layers[l].channel_names.get_count(), expected[l].channels.size());
        for (unsigned int c = 0; c < expected[l].channels.size(); ++c)
            EXPECT_EQ(std::string(layers[l].channel_names[c].get_data()), expected[l].channels[c]);
    }
    ImageCacheObjectSettings settings(ChannelsImage::ID, "channels");
    image->store_settings(settings);
    // The unnamed layer stores its sizes as "rgba.bpp", not as ".bpp".
    for (const char* key : {"rgba.bpp", "diffuse.bpp", "depth.bpp"}) EXPECT_TRUE(settings.is_key_exists(key)) << key;

    // A name of three parts stops the grouping with the layers made so far.
    CoreLogCapture log(1);
    std::unique_ptr<ChannelsImage> bad = make_image(config_of({"R", "G", "a.b.c", "depth.Z"}));
    EXPECT_TRUE(log.contains("Bad channel name : 'a.b.c'\n", 1));
    // Only the layer of R and G remains: depth.Z is well formed but comes after the bad name, so
    // it is not reached.
    EXPECT_EQ(bad->get_layers().get_count(), 1u);
    // A layer name that comes back later opens a second layer.
    std::unique_ptr<ChannelsImage> twice = make_image(config_of({"a.x", "b.x", "a.y"}));
    // Grouping looks at neighbours only, so a, b, a makes three layers and the two a layers are
    // not merged.
    EXPECT_EQ(twice->get_layers().get_count(), 3u);
}

// Selection switches both the layers and their channels, and compares names exactly.
TEST(ChannelsImageLayers, AovSelection)
{
    // An empty list means everything, just like "*", while a list that matches nothing, such as
    // "Diffuse" with a capital, enables nothing. Selecting depth before rgba still gives rgba
    // first, since layers keep the order of the channel list. The channels column has one flag for
    // each of the eight channels.
    const struct {
        std::vector<std::string> select;
        std::vector<std::string> layers;
        std::vector<int> channels;
    } rows[] = {
        {{}, {"rgba", "diffuse", "depth"}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {{"*"}, {"rgba", "diffuse", "depth"}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {{"diffuse"}, {"diffuse"}, {0, 0, 0, 0, 1, 1, 1, 0}},
        {{"rgba"}, {"rgba"}, {1, 1, 1, 1, 0, 0, 0, 0}},
        {{"Diffuse"}, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {{"none", ""}, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {{"depth", "rgba"}, {"rgba", "depth"}, {1, 1, 1, 1, 0, 0, 0, 1}},
    };
    for (const auto& row : rows) {
        Config config = config_of(FOUR_LAYERS);
        config.aov_select = row.select;
        std::unique_ptr<ChannelsImage> image = make_image(config);
        EXPECT_EQ(enabled_layers(*image), row.layers) << (row.select.empty() ? "" : row.select[0]);
        EXPECT_EQ(enabled_channels(*image), row.channels) << (row.select.empty() ? "" : row.select[0]);
    }
}

// Checks how format, multipart, split and the beauty switch combine into enabled layers and target
// files.
TEST(ChannelsImageLayers, FormatMultipartAndSplitRules)
{
    // In EXR, multipart wins over split, and without split all layers share one file. Other
    // formats always split and enable just the first layer unless all_formats is set. A split name
    // takes the layer before the frame number: render.0007.exr becomes render_diffuse.0007.exr.
    // The extension follows the format, so beauty.tif turns into beauty.exr, and a dot in a folder
    // name such as out.d is not taken for one.
    const struct {
        const char* what;
        int format;
        bool multipart, split, all_formats, disable_rgba;
        std::string file_name;
        bool expect_split;
        std::string expect_file;
        std::vector<std::string> expect_layers;
        std::vector<std::string> expect_targets;
    } rows[] = {
        {"exr single", 1, false, false, false, false, "out/render.exr", false, "out/render.exr", {"rgba", "diffuse", "depth"},
         {"out/render.exr", "out/render.exr", "out/render.exr"}},
        {"exr split", 1, false, true, false, false, "out/render.0007.exr", true, "out/render.0007.exr", {"rgba", "diffuse", "depth"},
         {"out/render.0007.exr", "out/render_diffuse.0007.exr", "out/render_depth.0007.exr"}},
        {"multipart clears split", 0, true, true, false, false, "r.exr", false, "r.exr", {"rgba", "diffuse", "depth"},
         {"r.exr", "r.exr", "r.exr"}},
        {"png: first layer only, split forced", 5, true, false, false, false, "r.png", true, "r.png", {"rgba"},
         {"r.png", "r_diffuse.png", "r_depth.png"}},
        {"tiff with every layer", 9, false, false, true, false, "r.tif", true, "r.tif", {"rgba", "diffuse", "depth"},
         {"r.tif", "r_diffuse.tif", "r_depth.tif"}},
        {"no beauty", 1, false, false, false, true, "r.exr", false, "r.exr", {"diffuse", "depth"}, {"r.exr", "r.exr", "r.exr"}},
        {"extension of the format", 1, false, false, false, false, "out/beauty.tif", false, "out/beauty.exr",
         {"rgba", "diffuse", "depth"}, {"out/beauty.exr", "out/beauty.exr", "out/beauty.exr"}},
        {"name without a dot", 5, false, false, false, false, "out/beauty", true, "out/beauty.png", {"rgba"},
         {"out/beauty.png", "out/beauty_diffuse.png", "out/beauty_depth.png"}},
        {"dot in the folder only", 2, false, false, false, false, "out.d/beauty", true, "out.d/beauty.jpg", {"rgba"},
         {"out.d/beauty.jpg", "out.d/beauty_diffuse.jpg", "out.d/beauty_depth.jpg"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Config config = config_of(FOUR_LAYERS);
        config.format = row.format;
        config.multipart = row.multipart;
        config.split = row.split;
        config.all_formats = row.all_formats;
        config.disable_rgba = row.disable_rgba;
        config.file_name = row.file_name;
        std::unique_ptr<ChannelsImage> image = make_image(config);
        // Asks for the effective rule, which can differ from the setting: png turns split on and
        // multipart turns it off.
        EXPECT_EQ(image->is_split_aovs_in_separate_files(), row.expect_split);
        EXPECT_EQ(std::string(image->get_file_name().get_data()), row.expect_file);
        EXPECT_EQ(enabled_layers(*image), row.expect_layers);
        std::vector<std::string> targets;
        // Targets are collected for disabled layers as well, so the png row expects three names
        // although only rgba is enabled.
        for (const ChannelsImage::Layer& layer : image->get_layers()) targets.push_back(layer.file_name.get_data());
        EXPECT_EQ(targets, row.expect_targets);
        // Formats 0 and 1 are the two EXR ones.
        EXPECT_EQ(image->is_target_exr(), row.format < 2);
        // Channel selection is not changed by the format or the beauty rules.
        EXPECT_EQ(enabled_channels(*image), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
    }
}

// Sizes start from the format, then each layer's ".bpp" list may change them channel by channel.
TEST(ChannelsImageLayers, OutputSizes)
{
    const std::vector<std::string> channels{"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B"};
    // EXR knows only 2 and 4 bytes, so a request of 3 becomes 4 and a 1 becomes 2. A list that is
    // too short sets the channels it covers: {4} for diffuse gives 4, 2, 2 with the 16-bit format.
    // With from_rgba the diffuse list is ignored in favour of the beauty's size. For 8-bit png the
    // ".bpp" list has no effect and every channel takes 1 byte.
    const struct {
        const char* what;
        int format;
        bool from_rgba;
        std::map<std::string, std::vector<int>> bpp;
        std::vector<unsigned int> sizes;
    } rows[] = {
        {"exr 16 default", 0, false, {}, {2, 2, 2, 2, 2, 2, 2}},
        {"exr 32 default", 1, false, {}, {4, 4, 4, 4, 4, 4, 4}},
        {"kept", 0, false, {{"diffuse", {4, 4, 4}}}, {2, 2, 2, 2, 4, 4, 4}},
        {"3 is 4, 1 is 2", 0, false, {{"diffuse", {3, 1, 2}}}, {2, 2, 2, 2, 4, 2, 2}},
        {"beauty by bpp", 1, false, {{"rgba", {2, 2, 2, 2}}, {"diffuse", {4, 2, 4}}}, {2, 2, 2, 2, 4, 2, 4}},
        {"short bpp", 0, false, {{"diffuse", {4}}}, {2, 2, 2, 2, 4, 2, 2}},
        {"from rgba", 0, true, {{"diffuse", {4, 4, 4}}}, {2, 2, 2, 2, 2, 2, 2}},
        {"from rgba 32", 1, true, {{"diffuse", {2, 2, 2}}}, {4, 4, 4, 4, 4, 4, 4}},
        {"png 8", 5, false, {{"diffuse", {4, 4, 4}}}, {1, 1, 1, 1, 1, 1, 1}},
        {"png 16", 6, false, {}, {2, 2, 2, 2, 2, 2, 2}},
        {"tiff 32", 9, false, {}, {4, 4, 4, 4, 4, 4, 4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Config config = config_of(channels);
        config.format = row.format;
        config.bpp_from_rgba = row.from_rgba;
        config.bpp = row.bpp;
        EXPECT_EQ(pod_sizes(*make_image(config)), row.sizes);
    }
    // A ".bpp" that is not an int array leaves the layer's sizes as they were.
    Config config = config_of(channels);
    // The 16-bit format makes 2 the size to fall back on.
    config.format = 0;
    ImageCacheObjectSettings settings = make_settings(config);
    // A string that looks like a list of sizes; had it been parsed, diffuse would come out as 4,
    // 4, 4.
    settings.store("diffuse.bpp", ImageCacheSetting(CoreString("4 4 4")));
    ChannelsImage image;
    image.fetch_settings(settings);
    EXPECT_EQ(pod_sizes(image), (std::vector<unsigned int>{2, 2, 2, 2, 2, 2, 2}));
}

// Settings written by one image must rebuild an equal one, and the stored entries carry their
// documentation and override flags.
TEST(ChannelsImageLayers, SettingsRoundTripAndDocs)
{
    Config config = config_of(FOUR_LAYERS);
    config.format = 0;
    config.bpp = {{"diffuse", {4, 4, 4}}};
    config.aov_select = {"diffuse", "rgba"};
    config.comment = "a note";
    config.color_space = "linear";
    std::unique_ptr<ChannelsImage> image = make_image(config);
    ImageCacheObjectSettings settings(ChannelsImage::ID, "channels");
    image->store_settings(settings);
    ChannelsImage copy;
    copy.fetch_settings(settings);
    ImageCacheObjectSettings again(ChannelsImage::ID, "channels");
    copy.store_settings(again);
    // Compares the output of two store_settings calls, not the first input, so values the image
    // adjusts while reading do not count as differences.
    EXPECT_TRUE(settings.is_match(again));
    // Also compares derived state, which a match of the stored entries alone would not prove.
    EXPECT_EQ(pod_sizes(copy), pod_sizes(*image));
    // The selection was given as diffuse, rgba; the result follows the channel list.
    EXPECT_EQ(enabled_layers(copy), (std::vector<std::string>{"rgba", "diffuse"}));

    const ImageCacheSetting* format = settings.get("file_format");
    ASSERT_NE(format, nullptr);
    // 45 is the length of the expected text, so the entries after the first two can change without
    // touching this check.
    EXPECT_EQ(std::string(format->get_doc().get_data()).substr(0, 45), "\n[0] Open EXR (16bit), \n[1] Open EXR (32bit),");
    EXPECT_TRUE(format->is_overridable());
    const ImageCacheSetting* compression = settings.get("compression_method");
    ASSERT_NE(compression, nullptr);
    const std::string doc = compression->get_doc().get_data();
    // Position 0 means that the text begins with this; the methods are listed from 1, and the
    // check for "[0]" below makes sure no zero entry appears.
    EXPECT_EQ(doc.find("Compression mode( if outputting '.exr' files ), specify :\n[1] No Compression, \n[2] RLE"), 0u);
    EXPECT_NE(doc.find("\n[10] DWAB Compression"), std::string::npos);
    EXPECT_EQ(doc.find("[0]"), std::string::npos);
    // Unlike the file format, the channel list describes what the cache holds and may not be
    // overridden.
    EXPECT_FALSE(settings.get("channel_names")->is_overridable());
    EXPECT_EQ(std::string(settings.get("diffuse.bpp")->get_doc().get_data()), "Output bytes per channel");
    const ImageCacheSetting* space = settings.get("color_space");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(space->get_doc().get_data()).rfind("Specify : ", 0), 0u);

    // A cryptomatte layer's sizes are neither documented nor overridable.
    std::unique_ptr<ChannelsImage> crypto = make_image(config_of({"R", "cryptomatte00.R"}));
    ImageCacheObjectSettings crypto_settings(ChannelsImage::ID, "channels");
    crypto->store_settings(crypto_settings);
    ASSERT_NE(crypto_settings.get("cryptomatte00.bpp"), nullptr);
    EXPECT_FALSE(crypto_settings.get("cryptomatte00.bpp")->is_overridable());
    EXPECT_TRUE(crypto_settings.get("cryptomatte00.bpp")->get_doc().is_empty());
}

// The text shown to users is compared whole, so column padding and line order count too.
TEST(ChannelsImageLayers, Description)
{
    Config config = config_of({"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B"});
    config.format = 0;
    config.file_name = "shot.exr";
    config.bpp = {{"diffuse", {4, 4, 4}}};
    // Only one of the two layers is enabled, hence "1/2". The diffuse line still shows its 32-bit
    // sizes, but ends in X in place of a file.
    config.aov_select = {"rgba"};
    config.color_space = "sRGB";
    std::unique_ptr<ChannelsImage> image = make_image(config);
    CoreString text;
    EXPECT_TRUE(image->get_target_description(text));
    EXPECT_EQ(std::string(text.get_data()),
              "layers[1/2]\n"
              "exr multipart[no]\n"
              "rgba[4]         = [ R G B A ]  [ 16bit 16bit 16bit 16bit ]  -> 'shot.exr' :(sRGB)\n"
              "diffuse[3]      = [ R G B ]  [ 32bit 32bit 32bit ]  -> X\n");
    config.format = 5;
    config.file_name = "shot.png";
    image = make_image(config);
    EXPECT_TRUE(image->get_target_description(text));
    // The first line is 12 characters long, counting its newline.
    EXPECT_EQ(std::string(text.get_data()).substr(0, 12), "layers[1/2]\n") << "no multipart line for other formats";
    EXPECT_EQ(std::string(text.get_data()).find("exr multipart"), std::string::npos);
    // No settings have been fetched, so there are no layers; the call still succeeds and writes
    // the count line.
    ChannelsImage empty;
    EXPECT_TRUE(empty.get_target_description(text));
    EXPECT_EQ(std::string(text.get_data()), "layers[0/0]\n");
}

// The half conversion of the row reader: every 97th float bit pattern
// (every exponent, both signs, NaNs, zeros, denormals) gives the same bits
// through the processor's conversion as through Imath's, zeros and NaNs
// keeping their top 16 bits.
TEST(ChannelsBucket, HalfConversionBothWays)
{
    std::vector<float> values;
    // The counter has 64 bits because a 32-bit one would wrap past 0xFFFFFFFF and never end the
    // loop. The step gives about 44 million values, and being odd it also runs through all
    // patterns of the low mantissa bits, which decide the rounding. The values added after the
    // loop are the borders it may miss: 0x477FF000 is 65520, the tie that rounds to infinity, and
    // the pattern just below gives 65504; 0x33000000 is half the smallest half and rounds to 0,
    // while 0x33000001 rounds up to it.
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 97) values.push_back(float_of(uint32_t(bits)));
    for (const uint32_t b : {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F800001u, 0x477FF000u,
                             0x477FEFFFu, 0x33000000u, 0x33000001u, 0x387FC000u})
        values.push_back(float_of(b));
    std::vector<uint16_t> fast(values.size()), slow(values.size());
    // Converts the whole array in one call; the flag only permits the processor's conversion, so
    // on a machine without it both calls take the same path.
    channel_readers::half_bits(values.data(), fast.data(), int(values.size()), true);
    channel_readers::half_bits(values.data(), slow.data(), int(values.size()), false);
    // Counted instead of checked one by one, so a broken conversion gives one failure rather than
    // millions.
    size_t mismatches = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        mismatches += fast[i] != slow[i];
        // Ties the software path to Imath's result; together with the comparison above, this
        // covers the fast path as well.
        if (slow[i] != expected_half(values[i])) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
}
