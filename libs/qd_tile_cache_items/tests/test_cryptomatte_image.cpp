// The cryptomatte image: ids and their float form, the accumulation of a
// sample's hits, the ranks and preview written into the layer's planes, the
// names through the cache, the manifest and the metadata of written files.
#include <gtest/gtest.h>

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cryptomatte_test_support.h"
#include "qd_img/image_canvas.h"
#include "qd_tile_cache/image_cache_canvas.h"
#include "qd_tile_cache_items/meta_data_setter.h"
#include "qd_tile_cache_items/tile_cache_items.h"

using namespace channels_test;
using namespace cryptomatte_test;

namespace {

// Copies the pairs in the order of the calls, so a test can check the order of the keys as well as
// their values.
class Recorder : public MetaDataSetter {
public:
    void set_value(const char* name, const char* value) override { pairs.emplace_back(name, value); }
    std::vector<std::pair<std::string, std::string>> pairs;
};

class CryptomatteTest : public ChannelsTest {
protected:
    // An image set up from the scene's layer, with one bucket data.
    std::unique_ptr<CryptomatteImage> make(const Scene& scene)
    {
        // Registers the class, then lets post_constructor read the layer; a refusal comes back as
        // null for the test to assert on. The data is created last, for one thread, and is reached
        // as get_thread_data(0). EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a
        // function that returns a value.
        CryptomatteImage::register_image();
        auto image = std::make_unique<CryptomatteImage>();
        image->set_id(CryptomatteImage::ID);
        image->set_name("cryptomatte");
        if (!image->post_constructor(scene.layer)) return nullptr;
        EXPECT_TRUE(ImageCacheFactory::get_factory().create_object_data(image.get(), 1));
        return image;
    }
};

}  // namespace

TEST(Cryptomatte, IdsAndTheirFloats)
{
    // Published MurmurHash3_x86_32 values, seed 0.
    EXPECT_EQ(CryptomatteBucketData::generate_hash(""), 0u);
    EXPECT_EQ(CryptomatteBucketData::generate_hash("hello"), 0x248BFA47u);
    EXPECT_EQ(CryptomatteBucketData::generate_hash("The quick brown fox jumps over the lazy dog"), 0x2E4FF723u);
    // An id whose exponent bits are all 0 or all 1 would read as zero, a denormal, infinity or
    // NaN. The rows show the lowest exponent bit flipped in those cases, 0x7F800000 becoming
    // 0x7F000000, and other ids kept bit for bit, such as 0x3F800000.
    const struct {
        uint32_t id, bits;
    } rows[] = {{0x00000000u, 0x00800000u}, {0x007FFFFFu, 0x00FFFFFFu}, {0x80000001u, 0x80800001u},
                {0x7F800000u, 0x7F000000u}, {0xFFFFFFFFu, 0xFF7FFFFFu}, {0x3F800000u, 0x3F800000u},
                {0x248BFA47u, 0x248BFA47u}};
    for (const auto& row : rows) EXPECT_EQ(bits_of(CryptomatteBucketData::uint32_to_float32(row.id)), row.bits) << std::hex << row.id;
    // Groups are numbered 0 for material, 1 for object and 2 for asset. The same numbers index the
    // outputs arrays and appear in the metadata keys.
    EXPECT_EQ(std::string(CryptomatteBucketData::get_group_description(2).get_data()), "cryptomatte_asset[4][4]");
    EXPECT_EQ(std::string(CryptomatteBucketData::get_group_name(1)), "cryptomatte_object");
}

TEST_F(CryptomatteTest, RanksAndPreviewOfPixels)
{
    // One entry per group: 0 is off, 1 is on without a manifest, 2 is on with one.
    const int outputs[3] = {2, 0, 0};
    Scene scene(*m_app, outputs, 8);
    std::unique_ptr<CryptomatteImage> image = make(scene);
    ASSERT_NE(image, nullptr);
    auto* data = dynamic_cast<CryptomatteBucketData*>(image->get_thread_data(0));
    ASSERT_NE(data, nullptr);
    const unsigned int planes_count = unsigned(scene.channel_names.size());
    // Four beauty channels and four cryptomatte layers of four channels each make 20.
    ASSERT_EQ(planes_count, 20u);
    // The arguments are group, layer and channel. With the beauty in front, a slot is 4 + layer *
    // 4 + channel, so layer 3, channel 3 gives 19; a group that is off has no slot.
    EXPECT_EQ(image->get_channel_slot(0, 0, 0), 4);
    EXPECT_EQ(image->get_channel_slot(0, 3, 3), 19);
    EXPECT_EQ(image->get_channel_slot(1, 0, 0), OfChannelManager::INVALID_INDEX);

    data->pre_bucket();
    // Pixel 1: one name, its whole weight. A weight of (0.3, 0.6, 0.9) counts 1.8 x 0.33333334.
    hit(*data, scene.material(0), RUzuzVec3<float>(0.3f, 0.6f, 0.9f));
    // The hit's weight is 1.8 x 0.33333334, about 0.6. The sample weight is its reciprocal, so the
    // pixel's coverage comes to 1.
    data->store_sample(1, 1.0f / (1.8f * 0.33333334f));
    // Pixel 2: seven names of weights 1 to 7, pixel weight 2; a zero weight adds nothing.
    for (unsigned int m = 1; m <= 7; ++m) {
        hit(*data, scene.material(m), RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
        // Storing a sample uses up the hits gathered so far. If they stayed pending, the first
        // name would be counted again with each later weight and the ranks below would not run
        // from 7 down to 2.
        data->store_sample(2, float(m));
        data->store_sample(3, 0.0f);
    }
    // A bucket has at most 64 x 64 pixels, so indices end at 4095 and this is the first one
    // outside.
    data->store_sample(4096, 1.0f);  // beyond the bucket: ignored
    // Starts at -1 so that a plane left unwritten shows: pixels without hits must be filled with
    // empty ranks, not skipped.
    std::vector<std::vector<float>> planes(planes_count, std::vector<float>(4, -1.0f));
    std::vector<float*> pointers;
    for (auto& p : planes) pointers.push_back(p.data());
    const float weights[4] = {1.0f, 1.0f, 2.0f, 1.0f};
    data->post_bucket(pointers.data(), weights, 4);
    // Steps over the four beauty planes. Layer 0 is the preview and layers 1 to 3 hold two ranks
    // each, as id, coverage, id, coverage.
    auto at = [&](const int& layer, const int& c, const int& pixel) { return planes[size_t(4 + layer * 4 + c)][size_t(pixel)]; };
    // The float form of id 0. An empty rank holds this and not 0.0, so the checks compare bits.
    const uint32_t zero_id = 0x00800000u;
    for (const int pixel : {0, 3}) {
        for (int l = 1; l < 4; ++l) {
            EXPECT_EQ(bits_of(at(l, 0, pixel)), zero_id);
            EXPECT_EQ(at(l, 1, pixel), 0.0f);
            EXPECT_EQ(bits_of(at(l, 2, pixel)), zero_id);
            EXPECT_EQ(at(l, 3, pixel), 0.0f);
        }
        for (int c = 0; c < 4; ++c) EXPECT_EQ(at(0, c, pixel), 0.0f) << "preview of pixel " << pixel;
    }
    const uint32_t id0 = CryptomatteBucketData::generate_hash(scene.material_name(0));
    EXPECT_EQ(bits_of(at(1, 0, 1)), bits_of(CryptomatteBucketData::uint32_to_float32(id0)));
    EXPECT_FLOAT_EQ(at(1, 1, 1), 1.0f);
    EXPECT_EQ(bits_of(at(1, 2, 1)), zero_id);
    EXPECT_EQ(at(3, 3, 1), 0.0f);
    EXPECT_FLOAT_EQ(at(0, 3, 1), 1.0f);
    // The preview's first channel is the id's float times its coverage; with one name there is a
    // single product, so exact equality holds. Its last channel sums the coverages.
    EXPECT_EQ(at(0, 0, 1), CryptomatteBucketData::uint32_to_float32(id0) * at(1, 1, 1));
    // Pixel 2: ranks of weights 7 down to 2, divided by the pixel weight.
    for (int rank = 0; rank < 6; ++rank) {
        // Two ranks share a layer: rank 3 goes to layer 2, slot 2, where the name is material 4
        // and the coverage 4 / 2 = 2.
        const int layer = 1 + rank / 2, slot = (rank % 2) * 2;
        const uint32_t id = CryptomatteBucketData::generate_hash(scene.material_name(unsigned(7 - rank)));
        EXPECT_EQ(bits_of(at(layer, slot, 2)), bits_of(CryptomatteBucketData::uint32_to_float32(id))) << rank;
        EXPECT_FLOAT_EQ(at(layer, slot + 1, 2), float(7 - rank) / 2.0f) << rank;
    }
    // The seventh name (coverage 1, not divided) still counts in the preview.
    EXPECT_FLOAT_EQ(at(0, 3, 2), (7.0f + 6 + 5 + 4 + 3 + 2) / 2.0f + 1.0f);

    // Every name was new: the bucket stores its eight names once.
    const ImageCacheBucket bucket(RUzuzVec4<int>(0, 0, 2, 2), 0, 0);
    // The record starts with three 4-byte counts, one per group, which makes the 12. Each name
    // then takes its length plus a closing zero byte.
    unsigned int size = 12;
    for (unsigned int m = 0; m < 8; ++m) size += scene.material_name(m).get_length() + 1;
    EXPECT_EQ(data->pre_serialize(bucket), size);
    // A later bucket meeting the same names stores nothing.
    data->pre_bucket();
    hit(*data, scene.material(0), RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
    data->store_sample(0, 1.0f);
    // The size is 0 and not 12: with no new names, not even the counts are stored.
    EXPECT_EQ(data->pre_serialize(bucket), 0u);
    CoreString text;
    EXPECT_TRUE(image->get_description(text, 0));
    EXPECT_EQ(std::string(text.get_data()), "[ cryptomatte_material[4][4]  ]");
    m_app->get_factory().remove_all_objects();
}

TEST_F(CryptomatteTest, SetUpRefusalsAndLayersNotOutput)
{
    const int none[3] = {0, 0, 0};
    Scene off(*m_app, none, 0);
    CryptomatteImage image;
    EXPECT_FALSE(image.post_constructor(off.layer)) << "every group off";
    EXPECT_FALSE(image.post_constructor(off.filter)) << "not a layer";
    // The filters are taken away before the asset group is switched on, so this refusal can no
    // longer come from every group being off.
    off.module->set_subpixel_filters(CoreVector<OfObject*>());
    off.filter->get_attribute("output_asset")->set_long(1);
    EXPECT_FALSE(image.post_constructor(off.layer)) << "no cryptomatte filter";
    // The first scene's objects are cleared before another scene is built in the same application.
    m_app->get_factory().remove_all_objects();

    // Material and asset on (asset without manifest); the last layer of each not selected.
    const int outputs[3] = {2, 0, 1};
    Scene scene(*m_app, outputs, 1, false);
    std::unique_ptr<CryptomatteImage> made = make(scene);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_channel_slot(0, 3, 0), OfChannelManager::INVALID_INDEX);
    // With its last layer not selected, material takes 3 x 4 = 12 slots behind the four beauty
    // channels, so asset starts at 16.
    EXPECT_EQ(made->get_channel_slot(2, 0, 0), 4 + 12);
    CoreString text;
    made->get_description(text, 0);
    EXPECT_EQ(std::string(text.get_data()), "[ cryptomatte_material[4][4] cryptomatte_asset[4][4]  ]");
    Recorder recorder;
    made->set_metadata(recorder);
    std::vector<std::string> keys;
    for (const auto& pair : recorder.pairs) keys.push_back(pair.first);
    // Material has four keys, while asset, without a manifest, has three. The last pair, at index
    // 6, is therefore the asset's name, and the object group leaves no trace.
    EXPECT_EQ(keys, (std::vector<std::string>{"cryptomatte/0/manifest", "cryptomatte/0/conversion", "cryptomatte/0/hash",
                                              "cryptomatte/0/name", "cryptomatte/2/conversion", "cryptomatte/2/hash",
                                              "cryptomatte/2/name"}));
    EXPECT_EQ(recorder.pairs[6].second, "cryptomatte_asset");
    // No sample has been taken yet, so the manifest is an empty object rather than an absent key.
    EXPECT_EQ(recorder.pairs[0].second, "{}");
    // A canvas of buckets above 64 x 64 is refused.
    ImageCacheCanvasDef def;
    def.display_region = def.data_region = RUzuzVec4<int>(0, 0, 256, 256);
    def.tile_size = 128;
    def.max_bucket_size = 128;
    ImageCacheCanvas canvas(def);
    CryptomatteImage large;
    // The canvas must be set before post_constructor, which checks the bucket size. The same layer
    // was accepted above, so the canvas is the sole reason for this refusal.
    large.set_canvas(&canvas);
    CoreLogCapture log(1);
    EXPECT_FALSE(large.post_constructor(scene.layer));
    EXPECT_TRUE(log.contains("buckets of 128 x 128 pixels", 1));
    m_app->get_factory().remove_all_objects();
}

TEST(Cryptomatte, ManifestTextEscapesNames)
{
    // The replacement works byte by byte: a sequence cut after two bytes gives two U+FFFD, and a
    // surrogate gives three. In the last row the quote behind the cut sequence must still be
    // escaped, so a broken sequence may not swallow the byte that follows it.
    const struct {
        const char* name;
        const char* escaped;
    } rows[] = {{"/project/mat", "/project/mat"},
                {"a\"b", "a\\\"b"},
                {"back\\slash", "back\\\\slash"},
                {"line\nfeed\ttab\x01", "line\\nfeed\\ttab\\u0001"},
                // Valid UTF-8 stays as it is; each byte of what is not becomes U+FFFD.
                {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
                {"latin1 caf\xe9", "latin1 caf\xef\xbf\xbd"},
                {"lone \x80 continuation", "lone \xef\xbf\xbd continuation"},
                {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
                {"overlong \xe0\x80\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
                {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
                {"above \xf4\x90\x80\x80", "above \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                {"cut \xe2\x82\"q", "cut \xef\xbf\xbd\xef\xbf\xbd\\\"q"}};
    for (const auto& row : rows) {
        CryptomatteNames names;
        // The id is hashed from the raw name, before escaping or replacement, so it stays the id
        // of the name itself.
        const uint32_t id = CryptomatteBucketData::generate_hash(row.name);
        names.add(id, row.name);
        CryptomatteBucketData::Metadata metadata;
        CryptomatteBucketData::get_metadata(CryptomatteBucketData::GROUP_OBJECT, names, true, metadata);
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%x", id);
        EXPECT_EQ(std::string(metadata.keys[0].get_data()), "cryptomatte/1/manifest");
        EXPECT_EQ(std::string(metadata.values[0].get_data()), std::string("{\"") + row.escaped + "\":\"" + hex + "\"}");
        EXPECT_EQ(std::string(metadata.values[1].get_data()), "uint32_to_float32");
        EXPECT_EQ(std::string(metadata.values[2].get_data()), "MurmurHash3_32");
        EXPECT_EQ(std::string(metadata.values[3].get_data()), "cryptomatte_object");
        // Reuses the metadata filled by the call before, so this also checks that switching the
        // manifest off clears the old key and value.
        CryptomatteBucketData::get_metadata(CryptomatteBucketData::GROUP_OBJECT, names, false, metadata);
        EXPECT_TRUE(metadata.keys[0].is_empty());
        EXPECT_TRUE(metadata.values[0].is_empty());
    }
    CryptomatteNames two;
    two.add(1u, "x");
    two.add(0xABCu, "y");
    CryptomatteBucketData::Metadata metadata;
    CryptomatteBucketData::get_metadata(CryptomatteBucketData::GROUP_MATERIAL, two, true, metadata);
    const std::string manifest = metadata.values[0].get_data();
    // Ids are written in lower-case hex without leading zeros. The order of the entries is left
    // open, so both are accepted.
    EXPECT_TRUE(manifest == "{\"x\":\"1\",\"y\":\"abc\"}" || manifest == "{\"y\":\"abc\",\"x\":\"1\"}") << manifest;
}

// Names go through the cache; the channels image's EXR carries the
// manifest; records that do not hold what they count add nothing.
TEST_F(CryptomatteTest, NamesThroughTheCacheIntoTheFile)
{
    const int outputs[3] = {2, 0, 0};
    Scene scene(*m_app, outputs, 3);
    init_image_cache_objects();
    FakeRender render;
    Config config = config_of(scene.channel_names);
    config.file_name = temp_path("out.exr");
    // Ids are bit patterns in 32-bit floats; fewer bytes per channel would destroy them.
    config.bpp["cryptomatte_material"] = {4, 4, 4, 4};
    {
        // The scope closes the writing cache before the same path is read back.
        ImageCacheDisk cache(temp_path_string("shot"), false, 1);
        ASSERT_TRUE(cache.set_definition(render.def));
        ImageCacheObject* channels = ImageCache::create_object(nullptr, &cache, ChannelsImage::ID, 1);
        channels->set_canvas(&cache.get_canvas());
        channels->fetch_settings(make_settings(config));
        ImageCacheObject* crypto = ImageCache::create_object(nullptr, &cache, CryptomatteImage::ID, 1);
        crypto->set_canvas(&cache.get_canvas());
        // Here the image is set up from stored settings instead of the scene's layer, with just
        // the material group and its manifest enabled.
        ImageCacheObjectSettings settings(CryptomatteImage::ID, "cryptomatte");
        settings.store("enable_material", ImageCacheSetting(true));
        settings.store("enable_material_manifest", ImageCacheSetting(true));
        crypto->fetch_settings(settings);
        // Both pointers are used again below, so this gives up the creator's hold while the cache
        // keeps the objects.
        ImageCache::destroy_object(channels);
        ImageCache::destroy_object(crypto);
        ASSERT_TRUE(cache.start(1));
        auto* channel_data = dynamic_cast<ChannelsBucketData*>(channels->get_thread_data(0));
        auto* crypto_data = dynamic_cast<CryptomatteBucketData*>(crypto->get_thread_data(0));
        ASSERT_TRUE(channel_data && crypto_data);
        std::vector<std::vector<float>> planes(scene.channel_names.size(), std::vector<float>(256, 0.5f));
        std::vector<float*> pointers;
        for (auto& p : planes) pointers.push_back(p.data());
        // Each bucket brings one new name, so the three names are spread over three records and
        // reading has to merge them.
        for (int b = 0; b < 3; ++b) {
            crypto_data->pre_bucket();
            hit(*crypto_data, scene.material(unsigned(b)), RUzuzVec3<float>(1, 1, 1));
            crypto_data->store_sample(0, 1.0f);
            channel_data->post_bucket(pointers.data());
            cache.store_bucket(render.buckets[size_t(b)], 0, false);
        }
        ASSERT_TRUE(cache.finish());
    }
    ReadCache read = read_cache(temp_path_string("shot"));
    ASSERT_NE(read.image, nullptr);
    auto* crypto = dynamic_cast<CryptomatteImage*>(read.cache->get_object(CryptomatteImage::ID));
    ASSERT_NE(crypto, nullptr);
    EXPECT_EQ(crypto->get_names(0).get_count(), 3u);
    for (unsigned int m = 0; m < 3; ++m) {
        // The lookup gives a pointer that is null for an unknown id, so it is asserted before it
        // is read.
        const CoreString* name = crypto->get_names(0).get(CryptomatteBucketData::generate_hash(scene.material_name(m)));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(*name, scene.material_name(m));
    }
    ASSERT_TRUE(read.image->write_target());
    const std::string header = run("exrheader '" + temp_path("out.exr") + "'");
    for (const char* key : {"cryptomatte/0/manifest (type string)", "cryptomatte/0/conversion (type string): \"uint32_to_float32\"",
                            "cryptomatte/0/hash (type string): \"MurmurHash3_32\"",
                            "cryptomatte/0/name (type string): \"cryptomatte_material\""})
        EXPECT_NE(line_of(header, key), "") << key << "\n" << header;
    // The object group was not enabled, so no key with its number may appear; line_of returns an
    // empty string when nothing matches.
    EXPECT_EQ(line_of(header, "cryptomatte/1/"), "");

    // Records read directly: what they count, ending where they end.
    const std::string path = temp_path("names.dat");
    // The names are built with explicit lengths, as they contain zero bytes that would end a plain
    // literal. In the first row, counts of 2, 0 and 1 assign a and bb to material and ccc to
    // asset.
    const struct {
        const char* what;
        std::vector<uint32_t> counts;
        std::string names;
        bool ok;
    } rows[] = {
        {"two and one", {2, 0, 1}, std::string("a\0bb\0ccc\0", 9), true},
        {"an empty name", {1, 0, 0}, std::string("\0", 1), true},
        {"a name without its end", {1, 0, 0}, "abc", false},
        {"fewer names than counted", {2, 0, 1}, std::string("a\0bb\0", 5), false},
        {"bytes behind the names", {1, 0, 0}, std::string("a\0b", 3), false},
        {"a count beyond everything", {0xFFFFFFFFu, 0, 0}, std::string("a\0", 2), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint32_t> words{ImageCacheFile::MAGIC, ImageCacheFile::VERSION};
        words.insert(words.end(), row.counts.begin(), row.counts.end());
        std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * 4);
        bytes += row.names;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        CryptomatteImage image;
        ImageCacheFile file(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 0);
        ASSERT_EQ(file.open_read(CoreString(path.c_str()), false), ImageCacheFile::OPENED);
        // The stream covers what follows the magic and version words, hence the 8 bytes less: the
        // first row has 8 + 12 + 9 = 29 bytes and a stream of 21.
        ImageCacheDataStream stream(&file, unsigned(bytes.size() - 8));
        EXPECT_EQ(image.deserialize(ImageCacheBucket(RUzuzVec4<int>(0, 0, 1, 1), 0, 0), stream), row.ok);
        unsigned int total = 0;
        for (int g = 0; g < 3; ++g) total += image.get_names(g).get_count();
        // A refused record must leave nothing behind, not even names read before the fault: in the
        // row with fewer names than counted, a and bb are complete, yet the total stays 0.
        EXPECT_EQ(total, row.ok ? row.counts[0] + row.counts[1] + row.counts[2] : 0u);
    }
    m_app->get_factory().remove_all_objects();
}

// Showing a running render: every thread's names reach the layer's image
// as metadata.
TEST_F(CryptomatteTest, WriteToMergesTheThreadsNames)
{
    const int outputs[3] = {2, 0, 0};
    Scene scene(*m_app, outputs, 4);
    std::unique_ptr<CryptomatteImage> image = make(scene);
    ASSERT_NE(image, nullptr);
    // make() created data for one thread; this asks for two, so that there is something to merge.
    ASSERT_TRUE(ImageCacheFactory::get_factory().create_object_data(image.get(), 2));
    for (unsigned int t = 0; t < 2; ++t) {
        auto* data = dynamic_cast<CryptomatteBucketData*>(image->get_thread_data(t));
        data->pre_bucket();
        // The threads get different names, 0 and 1 for the first, 2 and 3 for the second, so a
        // full merge gives exactly 4. No sample is stored: a hit alone is enough to make a name
        // known.
        hit(*data, scene.material(t * 2), RUzuzVec3<float>(1, 1, 1));
        hit(*data, scene.material(t * 2 + 1), RUzuzVec3<float>(1, 1, 1));
    }
    EXPECT_FALSE(image->write_to(scene.layer)) << "no image to show it in";
    // The names are merged even though the call before returned false, so the merge does not
    // depend on there being an image.
    EXPECT_EQ(image->get_names(0).get_count(), 4u);
    ImageCanvas canvas(0, 0, 4u, 4u, 4u, 4u);
    scene.module->set_source_image(4, &canvas);
    EXPECT_TRUE(image->write_to(scene.layer));
    // Detaches the local canvas before the scene's objects are removed.
    scene.module->set_source_image(4, nullptr);
    m_app->get_factory().remove_all_objects();
}
