// Existing outputs checked against the cache (every status on files made
// for it), the copy into a layer's image, and the set-up from a 3D layer.
#include <gtest/gtest.h>

#include <OpenEXR/ImfOutputFile.h>

#include <fstream>
#include <string>
#include <vector>

#include "channels_test_support.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_pixel.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_class.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_tile_cache/image_cache_canvas.h"

using namespace channels_test;

namespace {

// Eight channels in three groups: plain RGBA, diffuse and depth. With multipart set they make the
// three parts that the part-count case below expects.
const std::vector<std::string> FOUR_LAYERS{"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B", "depth.Z"};

class ChannelsTargets : public ChannelsTest {
protected:
    // Format 0 gives the beauty 2 bytes per channel, so asking for the same file with format 1
    // reports another pod size. The bpp entry sets diffuse separately, with one value for each of
    // its three channels.
    Config exr_config(const int& format)
    {
        Config config = config_of(FOUR_LAYERS);
        config.format = format;
        config.file_name = temp_path("out.exr");
        config.bpp = {{"diffuse", {4, 4, 4}}};
        return config;
    }
    // Loads the settings again before checking, so one image can be asked about several
    // configurations in turn and answers for the one just given. The target is new per call, so no
    // status or error text is left over from an earlier query.
    ImageCacheTarget query(ChannelsImage& image, const Config& config)
    {
        image.fetch_settings(make_settings(config));
        ImageCacheTarget target;
        image.query_target(target);
        return target;
    }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper: the
    // calling test goes on, so the status checks after it may fail as well.
    void write(ChannelsImage& image, const Config& config)
    {
        image.fetch_settings(make_settings(config));
        ASSERT_TRUE(image.write_target());
    }
    // Also the source of the expected values: def.data_region gives the window and at() the
    // pixels.
    FakeRender m_render;
};

}  // namespace

// The steps run in a fixed order on one cache, since many start from the file the step before left
// behind: missing, garbage, complete, multi-part, truncated. Moving a step changes what the next
// one finds on disk.
TEST_F(ChannelsTargets, StatusesOfMadeFiles)
{
    Config config = exr_config(0);
    render_cache(temp_path_string("shot"), config, m_render);
    ReadCache read = read_cache(temp_path_string("shot"));
    ASSERT_NE(read.image, nullptr);
    ChannelsImage& image = *read.image;
    const std::string out = temp_path("out.exr");
    const unsigned int total = read.cache->get_canvas().get_progress_max();

    // Nothing to write: undefined.
    Config unnamed = config;
    unnamed.file_name = "";
    EXPECT_EQ(query(image, unnamed).get_status(), ImageCacheTarget::TARGET_UNDEFINED);

    ImageCacheTarget target = query(image, config);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_MISSING);
    EXPECT_EQ(std::string(target.get_description(total).get_data()), "Target('" + out + "') does not exist.");

    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // query opens the file. A file that exists but cannot be read as an image is told apart from a
    // missing one.
    std::ofstream(out) << "not an image at all";
    target = query(image, config);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_OPEN_FAILED);
    EXPECT_FALSE(target.get_error().is_empty());

    write(image, config);
    target = query(image, config);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_COMPLETE) << target.get_error().get_data();
    EXPECT_EQ(std::string(target.get_name().get_data()), out);

    // Another pod size: half channels where floats are expected.
    target = query(image, exr_config(1));
    // The file on disk was written with format 0. R is the first channel in the list, and it is
    // the one the error names.
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_MISMATCH);
    EXPECT_EQ(std::string(target.get_error().get_data()), "R unexpected pod size");

    // One part where three are expected, and the other way round.
    Config multipart = config;
    // The file on disk is still the single-part one written above, so the part count is wrong
    // before anything is rewritten.
    multipart.multipart = true;
    target = query(image, multipart);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_MISMATCH);
    EXPECT_EQ(std::string(target.get_error().get_data()), "openexr: unexpected part count, expecting multi-part file");
    write(image, multipart);
    EXPECT_EQ(query(image, multipart).get_status(), ImageCacheTarget::TARGET_COMPLETE);
    // The reverse case needs the multi-part file just written, which now meets the single-part
    // settings.
    target = query(image, config);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_MISMATCH);
    EXPECT_EQ(std::string(target.get_error().get_data()), "openexr: unexpected part count, expecting single-part file");
    // A multi-part file of one enabled layer holds its short names.
    multipart.aov_select = {"diffuse"};
    write(image, multipart);
    EXPECT_EQ(query(image, multipart).get_status(), ImageCacheTarget::TARGET_COMPLETE);

    // Truncated: the file is there but incomplete.
    write(image, config);
    std::string bytes;
    {
        // Binary mode keeps the bytes unchanged, and the inner scope closes the input before the
        // same path is opened for truncation.
        std::ifstream in(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Keeps the first two thirds, multiplying before dividing: 3000 bytes become 2000. The start
    // of the file survives, so the result is TARGET_CORRUPT and not TARGET_OPEN_FAILED.
    std::ofstream(out, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size() * 2 / 3));
    target = query(image, config);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_CORRUPT) << target.get_error().get_data();

    // Another data window.
    {
        const RUzuzVec4<int>& d = m_render.def.data_region;
        // Box2i bounds are inclusive, so a window of the full width would end at d.x + d.z - 1.
        // Ending at d.z - 2 makes it one pixel narrower: from x 0 and width 40 it ends at 38,
        // which is 39 pixels.
        Imf::Header header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(63, 47)),
                           Imath::Box2i(Imath::V2i(d.x, d.y), Imath::V2i(d.x + d.z - 2, d.y + d.w - 1)));
        header.channels().insert("R", Imf::Channel(Imf::HALF));
        // No pixels are written and R is the sole channel, yet the error expected below is about
        // the region, so the window has to be judged before those. The scope closes the file
        // before the query.
        Imf::OutputFile file(out.c_str(), header);
    }
    target = query(image, config);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_MISMATCH);
    EXPECT_EQ(std::string(target.get_error().get_data()), "unexpected canvas region");

    // Split targets verify; one missing file decides.
    Config split = config;
    split.split = true;
    write(image, split);
    target = query(image, split);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_COMPLETE) << target.get_error().get_data();
    // Removing the file also proves that the split write made it: the layer name goes between the
    // stem and the extension, and remove returns 0 just for a file that was there.
    ASSERT_EQ(std::remove(temp_path("out_depth.exr").c_str()), 0);
    target = query(image, split);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_MISSING);
    // The target takes the name of the file that decided the status, not the configured out.exr.
    EXPECT_EQ(std::string(target.get_name().get_data()), temp_path("out_depth.exr"));

    // Every file of another format is checked.
    Config png = config;
    png.format = 6;
    // Here the layers go to files of their own without split being set: diffuse lands in
    // out_diffuse.png beside out.png.
    png.all_formats = true;
    png.file_name = temp_path("out.png");
    write(image, png);
    EXPECT_EQ(query(image, png).get_status(), ImageCacheTarget::TARGET_COMPLETE);
    ASSERT_EQ(std::remove(temp_path("out_diffuse.png").c_str()), 0);
    target = query(image, png);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_MISSING);
    EXPECT_EQ(std::string(target.get_name().get_data()), temp_path("out_diffuse.png"));
}

TEST_F(ChannelsTargets, IncompleteRenderGivesItsRemainingPixels)
{
    Config config = exr_config(1);
    Values values;
    // With stored at 10 the render ends with pixels still to do. The ASSERT_GT below makes sure of
    // that, since a remaining count of 0 would leave nothing to compare.
    values.stored = 10;
    render_cache(temp_path_string("shot"), config, m_render, values);
    ReadCache read = read_cache(temp_path_string("shot"));
    ASSERT_NE(read.image, nullptr);
    write(*read.image, config);
    const ImageCacheTarget target = query(*read.image, config);
    const unsigned int remaining = read.cache->get_canvas().get_progress_remaining();
    ASSERT_GT(remaining, 0u);
    // The file matches its settings, so what keeps it from TARGET_COMPLETE is the unfinished cache
    // it was written from. Its count has to agree with the canvas's own.
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_INCOMPLETE);
    EXPECT_EQ(target.get_remaining_pixel_count(), remaining);
    // The reader skips a target synchronized with the cache.
    CoreLogCapture log(3);
    // The file already holds what the unfinished cache can give, so skipping it counts as success
    // and shows only in the log.
    EXPECT_EQ(read.reader->write_targets(nullptr, true), ImageCacheReader::STATUS_OK);
    EXPECT_TRUE(log.contains("is synchronized with cache", 3));
}

// The cached channels go into the layer's image, names compared in lower
// case; a cached channel the image lacks is reported.
TEST_F(ChannelsTargets, WriteToALayersImage)
{
    // Five cached channels meet an image of four, so diffuse.R, at index 4, lies just past the
    // image's channel count.
    Config config = config_of({"R", "G", "B", "A", "diffuse.R"});
    render_cache(temp_path_string("shot"), config, m_render);
    ReadCache read = read_cache(temp_path_string("shot"));
    ASSERT_NE(read.image, nullptr);

    register_module_test_classes(m_app->get_factory().get_classes());
    OfObject* layer = m_app->get_factory().add_object("layer", "Layer3d");
    ASSERT_NE(layer, nullptr);
    auto* module = dynamic_cast<TestLayer3d*>(layer->get_module());
    ASSERT_NE(module, nullptr);
    const RUzuzVec4<int>& d = m_render.def.data_region;
    ImageCanvas canvas(d.x, d.y, unsigned(d.z), unsigned(d.w), 4u, 16u);
    ImageMap* map = canvas.get_image();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->get_channel_count(), 4u);
    // The image names its channels r, g, b, a while the cache has R, G, B, A, so the copy below
    // works only if case is ignored.
    for (unsigned int c = 0; c < 4; ++c) EXPECT_EQ(map->get_channels()[c]->get_name(), CoreString(c == 0 ? "r" : c == 1 ? "g" : c == 2 ? "b" : "a"));
    module->set_source_image(4, &canvas);
    {
        // The scope ends this capture before the next one starts, so the warning expected later is
        // not mixed up with this silent run.
        CoreLogCapture log(2);
        EXPECT_TRUE(read.image->write_to(layer)) << "only channels below the image's count are copied";
        EXPECT_EQ(log.get_count(), 0u);
    }
    std::vector<float> values(size_t(d.z) * size_t(d.w));
    for (unsigned int c = 0; c < 4; ++c) {
        ASSERT_NE(map->get_channels()[c]->create_float_buffer(nullptr, d, values.data()), nullptr);
        size_t mismatches = 0;
        // The buffer is indexed from the region's corner, the render by absolute position: with
        // width 40, x 3 and y 2 read values[83] and compare it with the pixel at d.x + 3, d.y + 2.
        // Counting the differences gives one message per channel instead of one per pixel.
        for (int y = 0; y < d.w; ++y)
            for (int x = 0; x < d.z; ++x) mismatches += values[size_t(y * d.z + x)] != m_render.at(int(c), d.x + x, d.y + y);
        EXPECT_EQ(mismatches, 0u) << c;
    }
    // A fifth channel of another name: diffuse.R finds no destination.
    map->add_channel(CoreString("z"), ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT);
    CoreLogCapture log(2);
    EXPECT_FALSE(read.image->write_to(layer));
    EXPECT_TRUE(log.contains("Failed to find channel('diffuse.R') in destination.", 2));
    // A window of another size is refused before anything is copied.
    ImageCanvas small(d.x, d.y, unsigned(d.z - 1), unsigned(d.w), 4u, 16u);
    module->set_source_image(4, &small);
    EXPECT_FALSE(read.image->write_to(layer));
    // Covers a layer without an image, and also detaches the local canvas before the objects are
    // removed.
    module->set_source_image(4, nullptr);
    EXPECT_FALSE(read.image->write_to(layer));
    m_app->get_factory().remove_all_objects();
}

// The set-up from a 3D layer: its attributes, its image's channels, the
// selected AOVs from the channel manager and the application's preferences,
// through the factory as a new render makes it.
TEST_F(ChannelsTargets, SetUpFromALayer)
{
    OfClassFactory& classes = m_app->get_factory().get_classes();
    register_module_test_classes(classes);
    OfClass* layer_class = classes.get("Layer3d");
    OfClass* image_class = classes.get("Image");
    ASSERT_TRUE(layer_class && image_class);
    const struct {
        const char* name;
        OfAttr::Type type;
    } attributes[] = {{"render_to_disk", OfAttr::TYPE_BOOL}, {"save_as", OfAttr::TYPE_STRING}, {"format", OfAttr::TYPE_LONG},
                      {"LUT", OfAttr::TYPE_STRING}, {"open_exr_output_compression_mode", OfAttr::TYPE_LONG}};
    // A class may already declare an attribute, so just the absent ones are added. The values are
    // set further down without a null check, so they have to exist by then.
    for (const auto& a : attributes)
        if (!layer_class->get_attribute(a.name))
            layer_class->add_attribute(a.name, a.type, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    if (!image_class->get_attribute("save_as"))
        image_class->add_attribute("save_as", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");

    OfChannelManager& manager = m_app->get_channel_manager();
    // Grows the name array by one per suffix and returns the new layer's index, which is negative
    // on failure. The depth given here comes back as the bytes per channel: 2 for diffuse, 4 for
    // depth.
    auto add_layer = [&](const char* name, std::vector<const char*> suffixes, const short& depth) {
        CoreArray<CoreString> names;
        for (const char* s : suffixes) names.resize(names.get_count() + 1), names[names.get_count() - 1] = s;
        return manager.add_layer(CoreString(name), names, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                 OfChannelManager::FILTERING_MODE_USE_AA_FILTER, OfChannelManager::VISUAL_HINT_MODE_RAW,
                                 CoreString(), '.', depth, 2, true);
    };
    const short diffuse = add_layer("diffuse", {"R", "G", "B"}, 2);
    const short depth = add_layer("depth", {"z"}, 4);
    ASSERT_GE(diffuse, 0);
    ASSERT_GE(depth, 0);
    // The order of selection is the order of the names after RGBA. The depth channel is added as z
    // but expected as depth.Z, so the set-up also changes its case.
    CoreVector<OfChannelManager::Channel> selected;
    for (int i = 0; i < 3; ++i) selected.add(OfChannelManager::Channel{manager.get_channel_indices(diffuse)[i]});
    selected.add(OfChannelManager::Channel{manager.get_channel_indices(depth)[0]});

    OfObject* layer = m_app->get_factory().add_object("layer", "Layer3d");
    OfObject* image = m_app->get_factory().add_object("image", "Image");
    ASSERT_TRUE(layer && image);
    auto* module = dynamic_cast<TestLayer3d*>(layer->get_module());
    ASSERT_NE(module, nullptr);
    ImageCanvas canvas(0, 0, 8u, 8u, 4u, 8u);
    module->set_selected_aovs_channels(selected);
    module->set_parent_image(dynamic_cast<ModuleImage*>(image->get_module()));
    image->get_attribute("save_as")->set_string(temp_path_string("parent.exr"));
    layer->get_attribute("save_as")->set_string(temp_path_string("layer.png"));
    layer->get_attribute("format")->set_long(0);
    // With this off, the layer's own layer.png must not be used and the parent's parent.exr takes
    // its place, which also makes the image a sub target.
    layer->get_attribute("render_to_disk")->set_bool(false);
    m_app->set_openexr_compression_method(9);
    m_app->set_openexr_compression_error(45.5);
    m_app->set_split_aovs_in_separate_files(true);

    ImageCacheCanvasDef def;
    def.display_region = def.data_region = RUzuzVec4<int>(0, 0, 8, 8);
    def.tile_size = 8;
    def.max_bucket_size = 8;
    ImageCacheCanvas cache_canvas(def);
    ChannelsImage::register_image();
    {
        // Without a source image the layer is refused.
        ImageCacheContext context;
        // The call reports no refusal itself; an empty lookup in the context is the sign of it.
        // The source image must still be unset here.
        ImageCacheFactory::get_factory().create_all_objects(&cache_canvas, layer, context);
        EXPECT_EQ(context.find_object(ChannelsImage::ID), nullptr);
    }
    module->set_source_image(4, &canvas);
    ImageCacheContext context;
    ImageCacheFactory::get_factory().create_all_objects(&cache_canvas, layer, context);
    auto* channels = dynamic_cast<ChannelsImage*>(context.find_object(ChannelsImage::ID));
    ASSERT_NE(channels, nullptr);
    std::vector<std::string> names;
    for (const CoreString& n : channels->get_channel_names()) names.push_back(n.get_data());
    EXPECT_EQ(names, (std::vector<std::string>{"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B", "depth.Z"}));
    // Not rendered to disk: the parent image's file, with the format's extension.
    EXPECT_EQ(std::string(channels->get_file_name().get_data()), temp_path("parent.exr"));
    EXPECT_TRUE(channels->is_sub_target());
    EXPECT_EQ(channels->get_compression_method(), 9u) << "the project's preference";
    EXPECT_EQ(channels->get_compression_error(), 45.5f);
    EXPECT_TRUE(channels->is_split_aovs_in_separate_files());
    // The beauty at the format's 16 bits, the AOVs at their layers' depths.
    std::vector<unsigned int> sizes;
    // Gathered into one list so that a wrong size shows with its neighbours: seven channels of 2
    // bytes, then 4 for depth.Z.
    for (int c = 0; c < channels->get_channel_count(); ++c) sizes.push_back(channels->get_channel_output_pod_nbytes(c));
    EXPECT_EQ(sizes, (std::vector<unsigned int>{2, 2, 2, 2, 2, 2, 2, 4}));

    // A scene object of another kind is refused.
    ImageCacheContext other;
    ImageCacheFactory::get_factory().create_all_objects(&cache_canvas, image, other);
    EXPECT_EQ(other.find_object(ChannelsImage::ID), nullptr);
    // The cached objects go first, then the layer lets go of the local canvas, and the scene
    // objects are removed last.
    context.destroy();
    module->set_source_image(4, nullptr);
    m_app->get_factory().remove_all_objects();
}
