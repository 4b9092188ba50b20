/*
 * Runs ImageIO::save from canvas to files and checks which files appear and what they hold. The
 * format, three preferences and the crop decide between one file, a file for each layer, or
 * nothing to save. The fixture fills canvases with values computed from channel and position, so a
 * pixel read back can be checked without a reference image. Folder listings are compared whole, so
 * a stray or absent file fails a test; the loops over preferences therefore empty the folder
 * first. A last test covers save_image, which takes raw buffers.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "qd_base/testing/core_test_files.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_io_file_format.h"
#include "save_test_support.h"

namespace {

using Extra = std::vector<std::pair<std::string, ImagePixel::BitType>>;


std::string base_name(const CoreString& path)
{
    const std::string p(path.get_data());
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
    return p.substr(p.rfind('/') + 1);
}


}  // namespace

class ImageSave : public SaveTest {
protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        m_dir = temp_path("out");
        ASSERT_EQ(mkdir(m_dir.c_str(), 0755), 0);
    }
    std::string out_path(const std::string& name) const { return m_dir + "/" + name; }
    // Gives a value from 0 to 96/97, so nothing is clipped in the integer formats. For channel 1
    // at (2, 3) it is (7 + 6 + 15) % 97 = 28, thus 28/97. The coordinates must not be negative,
    // since % would then give a negative result.
    static float unit_value(const int& c, const int& x, const int& y)
    {
        return float((c * 7 + x * 3 + y * 5) % 97) / 97.0f;
    }
    // Fills each channel, the colour ones included, with unit_value of its index in the image. The
    // window is x, y, width, height, and the values use absolute coordinates, so a window that
    // does not start at 0 still matches unit_value(c, x, y).
    static std::unique_ptr<ImageCanvas> unit_canvas(const RUzuzVec4<int>& window, const Extra& extra)
    {
        auto canvas = make_canvas(window, 16, extra);
        const auto& channels = canvas->get_image()->get_channels();
        for (unsigned int c = 0; c < channels.get_count(); ++c) {
            std::vector<float> data(size_t(window[2]) * size_t(window[3]));
            for (int y = 0; y < window[3]; ++y)
                for (int x = 0; x < window[2]; ++x)
                    data[size_t(y) * size_t(window[2]) + size_t(x)] = unit_value(int(c), window[0] + x, window[1] + y);
            channels[c]->fill_tiles(data.data(), window, false);
        }
        return canvas;
    }
    // Formats below 2 are the two EXR ones; the tests below use the same comparison to choose file
    // names.
    ImageSaveOptions options_for(const ImageIOFileFormat::Save& format) const
    {
        ImageSaveOptions o;
        o.format = format;
        o.compression = ImageIOFileFormat::COMPRESSION_ZIP;
        // Pixels as they are.
        o.color_space = format < 2 ? CoreString() : ColorIO::get_default_color_space_name();
        return o;
    }
    // Sets all three preferences each time, so that no value carries over from the case before.
    void prefs(const bool& split, const bool& all_formats, const bool& no_rgba)
    {
        m_app->set_split_aovs_in_separate_files(split);
        m_app->set_output_aovs_in_all_format(all_formats);
        m_app->set_disable_rgba_in_output(no_rgba);
    }
    std::string m_dir;
};

TEST_F(ImageSave, NothingToSave)
{
    CoreLogCapture log;
    ImageSaveOptions o = options_for(ImageIOFileFormat::SAVE_EXR_32);
    // An empty canvas is reported in the log, whereas the empty crops further down give the same
    // status without a message.
    const ImageCanvas empty(true);
    EXPECT_EQ(ImageIO::save(CoreString(out_path("e.exr").c_str()), o, empty, m_app.get(), nullptr, nullptr),
              ImageIO::SAVING_NOTHING_TO_SAVE);
    EXPECT_TRUE(log.contains("ImageIO Save failed: Image is empty!\n", 1));
    log.clear();
    const auto canvas = unit_canvas(RUzuzVec4<int>(0, 0, 20, 10), {});
    // The crop is in fractions of the image: x, y, width, height. The second one is 0.01 * 20 =
    // 0.2 pixels wide, which leaves no whole pixel although its height is 5.
    for (const RUzuzVec4<float>& crop : {RUzuzVec4<float>(0, 0, 0, 0), RUzuzVec4<float>(0.5f, 0.5f, 0.01f, 0.5f)})
        EXPECT_EQ(ImageIO::save(CoreString(out_path("c.exr").c_str()), o, *canvas, m_app.get(), nullptr, &crop),
                  ImageIO::SAVING_NOTHING_TO_SAVE);
    EXPECT_EQ(log.get_count(), 0u);
    EXPECT_TRUE(folder_entries(m_dir).empty());
}

TEST_F(ImageSave, CropIsTheExrDataWindowAndMetadataStaysTheCallers)
{
    m_app->set_image_output_file_type(0);
    auto canvas = unit_canvas(RUzuzVec4<int>(0, 0, 1000, 600), {});
    CoreVector<CoreVariant> exposure;
    exposure.add(CoreVariant(1.5));
    canvas->add_meta_data(CoreString("exposure"), exposure);
    ImageSaveOptions o = options_for(ImageIOFileFormat::SAVE_EXR_16);
    o.fill_metadata(CoreString("view"), CoreString("comment \"kept\""), true);
    // On 1000 by 600 pixels this starts at (250, 150) and is 500 by 300, so the last pixel is
    // (749, 449).
    const RUzuzVec4<float> crop(0.25f, 0.25f, 0.5f, 0.5f);
    const std::string path = out_path("crop.exr");
    // Two saves with the same options show whether the first one left anything behind in them.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(ImageIO::save(CoreString(path.c_str()), o, *canvas, m_app.get(), nullptr, &crop),
                  ImageIO::SAVING_SUCCESS);
    // A reused record does not gather the canvas's items.
    EXPECT_EQ(o.metadata.get_count(), 1u);
    const auto a = exrheader(path);
    // EXR windows give the first and the last pixel, both inclusive. The display window stays that
    // of the full image, so the file still tells where the crop lies.
    EXPECT_EQ(a.at("dataWindow").second, "(250 150) - (749 449)");
    EXPECT_EQ(a.at("displayWindow").second, "(0 0) - (999 599)");
    // The canvas's own metadata reaches the file even though the caller's record, counted above,
    // still holds a single item.
    EXPECT_EQ(a.at("exposure").first, "double");
    EXPECT_EQ(a.at("comments").second, "\"kept\"");
    // Basic formats ignore the crop.
    ImageSaveOptions png = options_for(ImageIOFileFormat::SAVE_PNG_8);
    ASSERT_EQ(ImageIO::save(CoreString(out_path("crop.png").c_str()), png, *canvas, m_app.get(), nullptr, &crop),
              ImageIO::SAVING_SUCCESS);
    EXPECT_EQ(read_back(out_path("crop.png")).spec.width, 1000);
}

TEST_F(ImageSave, PreferencesChooseTheFiles)
{
    const Extra aovs = {{"diffuse.r", ImagePixel::BIT_TYPE_FLOAT},
                        {"diffuse.g", ImagePixel::BIT_TYPE_FLOAT},
                        {"diffuse.b", ImagePixel::BIT_TYPE_FLOAT}};
    const auto canvas = unit_canvas(RUzuzVec4<int>(0, 0, 16, 8), aovs);
    // The expected layer names come from construct_layer_file_name, so the cases depend on which
    // files are written and not on how a layer name is put together.
    const std::string png_layer = base_name(
        ImageIOFileFormat::construct_layer_file_name(CoreString(out_path("s.png").c_str()), CoreString("diffuse")));
    const std::string exr_layer = base_name(
        ImageIOFileFormat::construct_layer_file_name(CoreString(out_path("s.exr").c_str()), CoreString("diffuse")));
    // S splits the AOVs into separate files, F writes them in the other formats too, and D leaves
    // out the colour channels. PNG needs F before a layer file appears. For EXR, D drops s.exr
    // when S is set as well; without S the file remains and holds the AOVs.
    struct Case {
        ImageIOFileFormat::Save format;
        bool S, F, D;
        ImageIO::SavingStatus status;
        std::set<std::string> files;
        bool warns;
    } const cases[] = {
        {ImageIOFileFormat::SAVE_PNG_8, false, false, false, ImageIO::SAVING_SUCCESS, {"s.png"}, false},
        {ImageIOFileFormat::SAVE_PNG_8, false, true, false, ImageIO::SAVING_SUCCESS, {"s.png", png_layer}, false},
        {ImageIOFileFormat::SAVE_EXR_32, false, false, false, ImageIO::SAVING_SUCCESS, {"s.exr"}, false},
        {ImageIOFileFormat::SAVE_EXR_32, true, false, false, ImageIO::SAVING_SUCCESS, {"s.exr", exr_layer}, false},
        {ImageIOFileFormat::SAVE_EXR_32, true, false, true, ImageIO::SAVING_SUCCESS, {exr_layer}, false},
        {ImageIOFileFormat::SAVE_EXR_32, false, false, true, ImageIO::SAVING_SUCCESS, {"s.exr"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.format)) + " S" + std::to_string(c.S) + " F" + std::to_string(c.F) + " D" +
                     std::to_string(c.D));
        // The listing below is compared with the exact set, so the files of the case before have
        // to go first.
        for (const std::string& f : folder_entries(m_dir)) std::remove((m_dir + "/" + f).c_str());
        prefs(c.S, c.F, c.D);
        CoreLogCapture log;
        ImageSaveOptions o = options_for(c.format);
        const std::string path = out_path(c.format < 2 ? "s.exr" : "s.png");
        EXPECT_EQ(ImageIO::save(CoreString(path.c_str()), o, *canvas, m_app.get(), nullptr, nullptr), c.status);
        EXPECT_EQ(folder_entries(m_dir), c.files);
        EXPECT_EQ(log.contains("Ignoring AOVs", 2), c.warns);
    }
    // One EXR file holds every channel; without colour channels only the AOVs.
    prefs(false, false, false);
    ImageSaveOptions o = options_for(ImageIOFileFormat::SAVE_EXR_32);
    ASSERT_EQ(ImageIO::save(CoreString(out_path("all.exr").c_str()), o, *canvas, m_app.get(), nullptr, nullptr),
              ImageIO::SAVING_SUCCESS);
    // The layer's channels are found in the header of the one file, so an unsplit EXR save keeps
    // them together with the colour.
    EXPECT_NE(exrheader(out_path("all.exr")).at("channels").second.find("diffuse.g"), std::string::npos);
    // Split without colour channels and no custom channel: nothing.
    prefs(true, false, true);
    // This canvas has no channels besides the colour ones, so leaving those out takes away
    // everything there was to write.
    const auto plain = unit_canvas(RUzuzVec4<int>(0, 0, 8, 8), {});
    EXPECT_EQ(ImageIO::save(CoreString(out_path("none.exr").c_str()), o, *plain, m_app.get(), nullptr, nullptr),
              ImageIO::SAVING_NOTHING_TO_SAVE);
}

TEST_F(ImageSave, ASplitSaveWritesTheDepthChannelToAFileOfItsOwn)
{
    // r, g, b, a, a layer and a float depth channel "z": split, the depth
    // goes to the file the split names after it, and the report names
    // every file written.
    const auto canvas =
        unit_canvas(RUzuzVec4<int>(0, 0, 12, 6), {{"diffuse.r", ImagePixel::BIT_TYPE_FLOAT}, {"z", ImagePixel::BIT_TYPE_FLOAT}});
    // The channels are r, g, b, a, "diffuse.r" and "z", which puts the depth at index 5.
    // unit_value needs that index later to work out the expected values.
    const unsigned int z_index = canvas->get_image()->get_channels().get_count() - 1;
    // The name "z" is enough to give the channel the depth id; without it the test would be
    // checking an ordinary layer.
    ASSERT_EQ(canvas->get_image()->get_channels()[z_index]->get_id(), int(ImageMap::CHANNEL_Z));
    const std::string path = out_path("d.exr");
    const std::string layer =
        base_name(ImageIOFileFormat::construct_layer_file_name(CoreString(path.c_str()), CoreString("diffuse")));
    const std::string depth =
        base_name(ImageIOFileFormat::construct_layer_file_name(CoreString(path.c_str()), CoreString("z")));
    const std::string png = out_path("d.png");
    const std::string png_layer =
        base_name(ImageIOFileFormat::construct_layer_file_name(CoreString(png.c_str()), CoreString("diffuse")));
    const std::string png_depth =
        base_name(ImageIOFileFormat::construct_layer_file_name(CoreString(png.c_str()), CoreString("z")));
    struct Case {
        ImageIOFileFormat::Save format;
        bool S, F, D;
        std::set<std::string> files;
    } const cases[] = {
        {ImageIOFileFormat::SAVE_EXR_32, true, false, false, {"d.exr", layer, depth}},
        {ImageIOFileFormat::SAVE_EXR_16, true, false, true, {layer, depth}},
        {ImageIOFileFormat::SAVE_EXR_32, false, false, false, {"d.exr"}},
        // A one-layer format writing a file per layer gives the depth one too.
        {ImageIOFileFormat::SAVE_PNG_8, false, true, false, {"d.png", png_layer, png_depth}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.format)) + " S" + std::to_string(c.S) + " D" + std::to_string(c.D));
        for (const std::string& f : folder_entries(m_dir)) std::remove((m_dir + "/" + f).c_str());
        prefs(c.S, c.F, c.D);
        CoreLogCapture log(3);
        ImageSaveOptions o = options_for(c.format);
        // Selects the target path here and, further down, whether the pixels are checked.
        const bool exr = c.format < 2;
        ASSERT_EQ(ImageIO::save(CoreString((exr ? path : png).c_str()), o, *canvas, m_app.get(), nullptr, nullptr),
                  ImageIO::SAVING_SUCCESS);
        EXPECT_EQ(folder_entries(m_dir), c.files);
        // One report naming every file written.
        const std::vector<CoreString> texts = log.get_texts(3);
        std::vector<std::string> reports;
        for (const CoreString& t : texts)
            if (std::string(t.get_data()).find(" saved in ") != std::string::npos) reports.push_back(t.get_data());
        // A save that writes several files still gives one message, and that message has to name
        // each of them.
        ASSERT_EQ(reports.size(), 1u);
        for (const std::string& f : c.files)
            EXPECT_NE(reports[0].find("'" + out_path(f) + "'"), std::string::npos) << reports[0];
        if (c.files.size() == 1) {
            // rfind with position 0 can match at the start only, so this tests for a prefix: a
            // single file has its own fixed wording.
            EXPECT_EQ(reports[0].rfind("File '" + out_path(*c.files.begin()) + "' saved in ", 0), 0u) << reports[0];
        }
        // The lookup below goes by the channel name "z", which is done for the EXR cases.
        if (!exr) continue;
        // The depth channel's values, in whichever file holds it.
        const std::string holder = out_path(c.S ? depth : "d.exr");
        const ReadBack r = read_back(holder);
        const auto& names = r.spec.channelnames;
        const auto at = std::find(names.begin(), names.end(), "z");
        ASSERT_NE(at, names.end());
        // Pixels are interleaved, so channel k of pixel (x, y) is at (y * 12 + x) * n + k. With
        // the depth alone in its file, n is 1 and k is 0.
        const size_t k = size_t(at - names.begin()), n = names.size();
        int bad = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x)
                bad += r.pixels[(size_t(y) * 12 + size_t(x)) * n + k] != unit_value(int(z_index), x, y);
        EXPECT_EQ(bad, 0);
        if (c.S) {
            // When split, the depth file holds nothing but "z", and the layer's file does not hold
            // it.
            EXPECT_EQ(n, 1u);
            EXPECT_EQ(read_back(out_path(layer)).spec.channelnames, std::vector<std::string>{"diffuse.r"});
        }
    }
}

TEST_F(ImageSave, BasicFormatsHoldTheColourAndLayers)
{
    prefs(false, true, false);
    const auto canvas = unit_canvas(RUzuzVec4<int>(0, 0, 12, 6), {{"mask.r", ImagePixel::BIT_TYPE_FLOAT}});
    // Opaque, so that the formats' straight alpha changes nothing.
    const std::vector<float> opaque(72, 1.0f);
    // The value 72 is 12 * 6, one alpha value for each pixel.
    canvas->get_image()->get_alpha_channel()->fill_tiles(opaque.data(), RUzuzVec4<int>(0, 0, 12, 6), false);
    // levels is the largest integer a channel can hold, 255 for 8 bits and 65535 for 16, and turns
    // the expected value into the nearest one the file can store.
    struct Case {
        ImageIOFileFormat::Save format;
        const char* name;
        double levels;
    } const cases[] = {{ImageIOFileFormat::SAVE_PNG_8, "b.png", 255.0},
                       {ImageIOFileFormat::SAVE_PNG_16, "b16.png", 65535.0},
                       {ImageIOFileFormat::SAVE_TARGA, "b.tga", 255.0},
                       {ImageIOFileFormat::SAVE_BITMAP, "b.bmp", 255.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSaveOptions o = options_for(c.format);
        const std::string path = out_path(c.name);
        ASSERT_EQ(ImageIO::save(CoreString(path.c_str()), o, *canvas, m_app.get(), nullptr, nullptr),
                  ImageIO::SAVING_SUCCESS);
        const ReadBack colour = read_back(path);
        ASSERT_GE(colour.spec.nchannels, 3);
        const int n = colour.spec.nchannels;
        int bad = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x)
                for (int ch = 0; ch < std::min(n, 4); ++ch) {
                    const float v = ch == 3 ? 1.0f : unit_value(ch, x, y);
                    // For channel 0 at (1, 0) the value is 3/97; times 255 that is about 7.89,
                    // which rounds to 8, so 8/255 is expected.
                    const float want = float(std::nearbyint(double(v) * c.levels) / c.levels);
                    bad += std::fabs(colour.pixels[size_t((y * 12 + x) * n + ch)] - want) > 1e-6f;
                }
        EXPECT_EQ(bad, 0);
        // The one-channel layer is red.
        const std::string layer(
            ImageIOFileFormat::construct_layer_file_name(CoreString(path.c_str()), CoreString("mask")).get_data());
        const ReadBack mask = read_back(layer);
        ASSERT_EQ(mask.spec.nchannels, 3);
        for (int i = 0; i < 72; ++i) {
            // "mask.r" is channel 4, after r, g, b and a. Index i is unrolled into column i % 12
            // and row i / 12, so i = 13 is pixel (1, 1) with (28 + 3 + 5) / 97 = 36/97.
            const float want = float(std::nearbyint(double(unit_value(4, i % 12, i / 12)) * c.levels) / c.levels);
            ASSERT_NEAR(mask.pixels[size_t(i) * 3], want, 1e-6f) << i;
            // The layer has one channel but the file has three, so green and blue must be filled
            // with 0 and not with a copy of red.
            ASSERT_EQ(mask.pixels[size_t(i) * 3 + 1], 0.0f);
            ASSERT_EQ(mask.pixels[size_t(i) * 3 + 2], 0.0f);
        }
    }
}

// JPEG is lossy: a flat colour comes back within a step or two of 8 bits,
// without alpha.
TEST_F(ImageSave, JpegHoldsAFlatColour)
{
    prefs(false, true, false);
    const auto canvas = unit_canvas(RUzuzVec4<int>(0, 0, 16, 8), {});
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const auto& channels = canvas->get_image()->get_channels();
    ASSERT_GE(channels.get_count(), 3u);
    // Overwrites the pattern of unit_canvas in the three colour channels; alpha is set to 1
    // separately, and the file is expected to leave it out.
    for (unsigned int c = 0; c < 3; ++c) {
        const std::vector<float> flat(16 * 8, colour[c]);
        channels[c]->fill_tiles(flat.data(), RUzuzVec4<int>(0, 0, 16, 8), false);
    }
    const std::vector<float> opaque(16 * 8, colour[3]);
    canvas->get_image()->get_alpha_channel()->fill_tiles(opaque.data(), RUzuzVec4<int>(0, 0, 16, 8), false);
    ImageSaveOptions o = options_for(ImageIOFileFormat::SAVE_JPEG);
    const std::string path = out_path("flat.jpg");
    ASSERT_EQ(ImageIO::save(CoreString(path.c_str()), o, *canvas, m_app.get(), nullptr, nullptr),
              ImageIO::SAVING_SUCCESS);
    const ReadBack back = read_back(path);
    ASSERT_EQ(back.spec.width, 16);
    ASSERT_EQ(back.spec.height, 8);
    ASSERT_EQ(back.spec.nchannels, 3);
    int bad = 0;
    // The limit of 2.5/255 lies between steps: a difference of two 8-bit steps passes and one of
    // three fails.
    for (int i = 0; i < 16 * 8; ++i)
        for (int ch = 0; ch < 3; ++ch) bad += std::fabs(back.pixels[size_t(i) * 3 + ch] - colour[ch]) > 2.5f / 255.0f;
    EXPECT_EQ(bad, 0);
}

TEST_F(ImageSave, RawBuffers)
{
    // Six values for each buffer, matching the sizes passed below: 3 * 2 * 1 and 3 * 1 * 2.
    const unsigned char bytes[] = {0, 64, 128, 255, 10, 20};
    const float floats[] = {0.5f, 0.25f, 1.0f, 2.0f, 0.0f, 0.125f};
    ASSERT_TRUE(ImageIO::save_image(CoreString(out_path("b.png").c_str()), bytes, 3, 2, 1));
    ASSERT_TRUE(ImageIO::save_image(CoreString(out_path("f.exr").c_str()), floats, 3, 1, 2));
    const ReadBack b = read_back(out_path("b.png")), f = read_back(out_path("f.exr"));
    ASSERT_EQ(b.pixels.size(), 6u);
    // Bytes come back divided by 255, so 255 gives exactly 1 and 64 gives 64/255.
    EXPECT_EQ(b.pixels[3], 1.0f);
    EXPECT_FLOAT_EQ(b.pixels[1], 64.0f / 255.0f);
    // The floats must come back unchanged, including 2.0, so values above 1 are not clamped on the
    // way to EXR.
    EXPECT_EQ(f.pixels, std::vector<float>(floats, floats + 6));
    CoreLogCapture log;
    // The folder "none" does not exist. The call has to return false and must not create it, which
    // the listing confirms.
    EXPECT_FALSE(ImageIO::save_image(CoreString(out_path("none/x.png").c_str()), bytes, 3, 2, 1));
    EXPECT_EQ(folder_entries(m_dir), (std::set<std::string>{"b.png", "f.exr"}));
}
