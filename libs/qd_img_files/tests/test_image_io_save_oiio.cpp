/*
 * Saves synthetic canvases through ImageIOSave into an OpenImageIO output and checks the TIFF
 * files that come out. The fixture fills a canvas with a pattern computed from channel and
 * position, writes it as scanlines or tiles, and computes the same pattern again to judge the
 * pixels read back. The iinfo command gives a second view of type, channel names and metadata, so
 * it has to be installed where the tests run. The app's output file type setting picks scanlines
 * or tiles and must be set before an output is built. The colour test repeats the expected
 * conversion by hand, pixel by pixel.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "qd_color/color_io_converter.h"
#include "qd_img_files/image_io_save.h"
#include "save_test_support.h"

namespace {

using Extra = std::vector<std::pair<std::string, ImagePixel::BitType>>;

ImageSaveOptions tiff_options(const ImageIOFileFormat::Save& format)
{
    ImageSaveOptions o;
    o.format = format;
    // The options start out as sRGB, while expect_pixels compares with unconverted values. The
    // colour space is therefore cleared here, and a test that wants a conversion sets it
    // afterwards.
    o.color_space = CoreString();
    return o;
}

std::string command_output(const std::string& command)
{
    // Without a pipe the text stays empty, which then fails the callers' searches for expected
    // words. The exit status is dropped, so callers add 2>&1 to get the tool's error messages into
    // the listing.
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char chunk[4096];
    // The chunk is not null-terminated, so the count from fread has to go along to append. A count
    // of zero ends the loop.
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    pclose(pipe);
    return text;
}

}  // namespace

// unit_canvas and expect_pixels both take their values from unit_value, so a change to the pattern
// reaches the written and the expected side together.
class OiioSave : public SaveTest {
protected:
    // Small values so that 8 and 16 bits hold them.
    static float unit_value(const int& c, const int& x, const int& y)
    {
        // Channel 1 at x 2, y 3 gives 7 + 6 + 15 = 28, so 28/97 or about 0.2887. For coordinates
        // that are not negative the result runs from 0 to 96/97. Channel, x and y have different
        // weights, so swapped channels or axes show up as mismatches.
        return float((c * 7 + x * 3 + y * 5) % 97) / 97.0f;
    }
    // Extra channels get the pattern too, since the loop runs over the image's whole channel list;
    // the index in that list is the c of unit_value.
    static std::unique_ptr<ImageCanvas> unit_canvas(const RUzuzVec4<int>& window, const unsigned& tile,
                                                   const Extra& extra)
    {
        auto canvas = make_canvas(window, tile, extra);
        const auto& channels = canvas->get_image()->get_channels();
        for (unsigned int c = 0; c < channels.get_count(); ++c) {
            // One plane per channel, row after row. The index into it starts at 0, while
            // unit_value gets the position shifted by the window's origin.
            std::vector<float> data(size_t(window[2]) * size_t(window[3]));
            for (int y = 0; y < window[3]; ++y)
                for (int x = 0; x < window[2]; ++x)
                    data[size_t(y) * size_t(window[2]) + size_t(x)] = unit_value(int(c), window[0] + x, window[1] + y);
            channels[c]->fill_tiles(data.data(), window, false);
        }
        return canvas;
    }
    // Returns false when no output could be built or when the save failed. The output is destroyed
    // on return, before the caller reads the file.
    bool write(const std::string& path, const ImageSaveOptions& options, const ImageCanvas& canvas, const bool& tiled)
    {
        // Tiling comes from the app and not from the options passed here. The setting has to
        // precede build_image_output and agree with the save function picked below, and it stays
        // in force until the next change.
        m_app->set_image_output_file_type(tiled ? 1 : 0);
        const ImageMap* map = canvas.get_image();
        // The first visible window is passed for both window arguments, so this helper suits
        // canvases whose visible and data windows are the same.
        const RUzuzVec4<int> display = *canvas.get_visible_windows()[0];
        std::unique_ptr<OIIO::ImageOutput> output(ImageIOSave::build_image_output(
            m_app.get(), options, CoreString(path.c_str()), map->get_channels(), int(map->get_tile_size()), display,
            display, options.color_space));
        if (!output) return false;
        return tiled ? ImageIOSave::save_tiled(output.get(), map->get_channels(), map, options.color_space,
                                               m_app.get(), nullptr)
                     : ImageIOSave::save_scanline(output.get(), map->get_channels(), map, options.color_space,
                                                  m_app.get(), nullptr);
    }
    // The file's pixels against the canvas, quantised as the format stores them.
    static void expect_pixels(const ReadBack& r, const ImageCanvas& canvas, const double& levels)
    {
        // Channels are compared by position: channel c of the file must hold the pattern of canvas
        // channel c. levels is the highest code of an integer format, 255 or 65535; 0 stands for
        // float, which is compared unrounded.
        const RUzuzVec4<int> window = *canvas.get_data_windows()[0];
        const int n = r.spec.nchannels;
        // A fatal assertion leaves just this function, before a wrong size could send the index
        // below past the pixels. The calling test carries on.
        ASSERT_EQ(r.spec.width, window[2]);
        ASSERT_EQ(r.spec.height, window[3]);
        // Counting gives one failure for a bad file instead of one per sample.
        int mismatches = 0;
        for (int y = 0; y < window[3]; ++y)
            for (int x = 0; x < window[2]; ++x)
                for (int c = 0; c < n; ++c) {
                    const float v = unit_value(c, window[0] + x, window[1] + y);
                    // With 8 bits, 28/97 times 255 is 73.6, which rounds to 74, so the file should
                    // give 74/255 or about 0.2902.
                    const float want = levels > 0 ? float(std::nearbyint(double(v) * levels) / levels) : v;
                    const float got = r.pixels[(size_t(y) * size_t(window[2]) + size_t(x)) * size_t(n) + size_t(c)];
                    // The tolerance is well below one 16 bit step, about 1.5e-5, so a sample that
                    // is off by a single code counts as a mismatch.
                    mismatches += std::fabs(got - want) > 1e-6f;
                }
        EXPECT_EQ(mismatches, 0);
    }
};

TEST_F(OiioSave, TiffFormatsNamesAndTiles)
{
    const Extra aovs = {{"depth.z", ImagePixel::BIT_TYPE_FLOAT}, {"diffuse.r", ImagePixel::BIT_TYPE_FLOAT}};
    // 40 by 36 is no multiple of the tile size 16: the last tile column covers 8 pixels and the
    // last tile row 4, so partly filled tiles are tested as well.
    const auto canvas = unit_canvas(RUzuzVec4<int>(0, 0, 40, 36), 16, aovs);
    struct Case {
        ImageIOFileFormat::Save format;
        OIIO::TypeDesc type;
        double levels;
        const char* iinfo_type;
    } const cases[] = {{ImageIOFileFormat::SAVE_TIFF_8, OIIO::TypeDesc::UINT8, 255.0, "uint8"},
                       {ImageIOFileFormat::SAVE_TIFF_16, OIIO::TypeDesc::UINT16, 65535.0, "uint16"},
                       {ImageIOFileFormat::SAVE_TIFF_32, OIIO::TypeDesc::FLOAT, 0.0, "float"}};
    for (const Case& c : cases)
        for (const bool tiled : {false, true}) {
            SCOPED_TRACE(std::string(c.iinfo_type) + (tiled ? " tiled" : " scanline"));
            const std::string path = temp_path(std::string(c.iinfo_type) + (tiled ? "_t.tif" : "_s.tif"));
            ASSERT_TRUE(write(path, tiff_options(c.format), *canvas, tiled));
            const ReadBack r = read_back(path);
            ASSERT_EQ(r.spec.nchannels, 6);
            EXPECT_EQ(r.spec.format, c.type);
            // OpenImageIO reports a tile width of 0 for a file stored as scanlines.
            EXPECT_EQ(r.spec.tile_width, tiled ? 16 : 0);
            // The TIFF writer keeps the names of R, G, B and A; the others by position.
            const std::vector<std::string> rgba(r.spec.channelnames.begin(), r.spec.channelnames.begin() + 4);
            EXPECT_EQ(rgba, (std::vector<std::string>{"R", "G", "B", "A"}));
            expect_pixels(r, *canvas, c.levels);
            const std::string listing = command_output("iinfo -v '" + path + "' 2>&1");
            EXPECT_NE(listing.find(std::string("6 channel, ") + c.iinfo_type), std::string::npos) << listing;
            EXPECT_NE(listing.find("R, G, B, A"), std::string::npos) << listing;
            EXPECT_EQ(listing.find("tile size") != std::string::npos, tiled) << listing;
        }
}

TEST_F(OiioSave, SpecificationNamesAndMetadata)
{
    // Three spellings to follow into the spec: depth.z becomes depth.Z, a plain z becomes Z, and
    // diffuse.r keeps its small letter.
    const Extra aovs = {{"depth.z", ImagePixel::BIT_TYPE_FLOAT}, {"diffuse.r", ImagePixel::BIT_TYPE_FLOAT},
                        {"z", ImagePixel::BIT_TYPE_FLOAT}};
    const auto canvas = unit_canvas(RUzuzVec4<int>(0, 0, 8, 8), 16, aovs);
    ImageSaveOptions o = tiff_options(ImageIOFileFormat::SAVE_TIFF_16);
    o.pixel_aspect_ratio = 2.0f;
    // Grows the list by one and fills the new last slot, so the items keep the order of the calls.
    const auto item = [&](const char* name, const CoreVector<CoreVariant>& values) {
        const unsigned int i = o.metadata.get_count();
        o.metadata.set_count(i + 1);
        o.metadata[i].name = CoreString(name);
        o.metadata[i].values = values;
    };
    CoreVector<CoreVariant> sixteen, three, text, exposure;
    // The value at index i is i itself, so element 7 of the stored matrix shows both the order and
    // the conversion from double to float.
    for (int i = 0; i < 16; ++i) sixteen.add(CoreVariant(double(i)));
    // Too few values for a matrix: this item has to be dropped with a message, not padded.
    for (int i = 0; i < 3; ++i) three.add(CoreVariant(double(i)));
    text.add(CoreVariant(CoreString("a note")));
    exposure.add(CoreVariant(1.5));
    item("worldToCamera", sixteen);
    item("worldToNDC", three);
    item("comment", text);
    item("exposure", exposure);

    CoreLogCapture log;
    m_app->set_image_output_file_type(0);
    const ImageMap* map = canvas->get_image();
    const std::string path = temp_path("meta.tif");
    // Built here rather than through write, because the spec is examined before any pixel is
    // written.
    std::unique_ptr<OIIO::ImageOutput> output(ImageIOSave::build_image_output(
        m_app.get(), o, CoreString(path.c_str()), map->get_channels(), 16, RUzuzVec4<int>(0, 0, 8, 8),
        RUzuzVec4<int>(0, 0, 8, 8), CoreString()));
    ASSERT_NE(output, nullptr);
    const OIIO::ImageSpec& spec = output->spec();
    EXPECT_EQ(spec.channelnames, (std::vector<std::string>{"R", "G", "B", "A", "depth.Z", "diffuse.r", "Z"}));
    EXPECT_EQ(spec.get_float_attribute("PixelAspectRatio"), 2.0f);
    const OIIO::ParamValue* m = spec.find_attribute("worldToCamera", OIIO::TypeMatrix44);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<const float*>(m->data())[7], 7.0f);
    EXPECT_EQ(spec.find_attribute("worldToNDC"), nullptr);
    EXPECT_TRUE(log.contains("'worldToNDC' needs 16 values", 2));
    EXPECT_EQ(spec.find_attribute("exposure"), nullptr);
    EXPECT_EQ(spec.get_string_attribute("comment"), "a note");
    // The output is still alive when the file is read back below, so save_scanline itself has to
    // leave a complete file behind.
    ASSERT_TRUE(ImageIOSave::save_scanline(output.get(), map->get_channels(), map, CoreString(), m_app.get(), nullptr));

    // TIFF keeps the comment as its description.
    const ReadBack r = read_back(path);
    EXPECT_EQ(r.spec.get_string_attribute("ImageDescription"), "a note");
    EXPECT_EQ(r.spec.find_attribute("exposure"), nullptr);
    const std::string listing = command_output("iinfo -v '" + path + "' 2>&1");
    EXPECT_EQ(listing.find("exposure"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ImageDescription: \"a note\""), std::string::npos) << listing;
    expect_pixels(r, *canvas, 65535.0);
}

TEST_F(OiioSave, RegionsTileGridAndFailures)
{
    // With tiles of 64 the 200 rows have tile rows starting at 0, 64, 128 and 192. The width of 30
    // stays below one tile.
    const auto canvas = unit_canvas(RUzuzVec4<int>(0, 0, 30, 200), 64, {});
    const ImageMap* map = canvas->get_image();
    const RUzuzVec4<int> display(0, 0, 30, 200);
    const ImageSaveOptions o = tiff_options(ImageIOFileFormat::SAVE_TIFF_32);

    // Scanline regions of any x and width write whole rows.
    m_app->set_image_output_file_type(0);
    const std::string scan = temp_path("regions.tif");
    {
        std::unique_ptr<OIIO::ImageOutput> output(ImageIOSave::build_image_output(
            m_app.get(), o, CoreString(scan.c_str()), map->get_channels(), 64, display, display, CoreString()));
        ASSERT_NE(output, nullptr);
        // x 5 and width 3 do not crop anything: rows 0 to 99 come out at full width. The next call
        // adds rows 100 to 199, and together they make up the 200 rows compared below.
        EXPECT_TRUE(ImageIOSave::save_scanline_region(output.get(), RUzuzVec4<int>(5, 0, 3, 100), map->get_channels(),
                                                      map, CoreString(), m_app.get(), nullptr));
        EXPECT_TRUE(ImageIOSave::save_scanline_region(output.get(), RUzuzVec4<int>(0, 100, 30, 100),
                                                      map->get_channels(), map, CoreString(), m_app.get(), nullptr));
        // A region save leaves the output open for the next region, so the file is closed by hand
        // before it is read.
        EXPECT_TRUE(output->close());
    }
    expect_pixels(read_back(scan), *canvas, 0.0);

    // A tiled region must start on the tile grid.
    m_app->set_image_output_file_type(1);
    CoreLogCapture log;
    std::unique_ptr<OIIO::ImageOutput> output(ImageIOSave::build_image_output(
        m_app.get(), o, CoreString(temp_path("grid.tif").c_str()), map->get_channels(), 64, display, display,
        CoreString()));
    ASSERT_NE(output, nullptr);
    // y 64 lies on the grid, and a region may start there although the tile row above it was not
    // written.
    EXPECT_TRUE(ImageIOSave::save_tiled_region(output.get(), RUzuzVec4<int>(0, 64, 30, 64), map->get_channels(), map,
                                               CoreString(), m_app.get(), nullptr));
    // y 10 is no multiple of 64, so the call fails and the message names the region it was given.
    EXPECT_FALSE(ImageIOSave::save_tiled_region(output.get(), RUzuzVec4<int>(0, 10, 30, 20), map->get_channels(),
                                                map, CoreString(), m_app.get(), nullptr));
    EXPECT_TRUE(log.contains("Problem while writing tile (0, 10, 30, 20): ", 2));

    // A file that cannot be created.
    EXPECT_EQ(ImageIOSave::build_image_output(m_app.get(), o, CoreString(temp_path("no/such/folder.tif").c_str()),
                                              map->get_channels(), 64, display, display, CoreString()),
              nullptr);
    EXPECT_TRUE(log.contains("Error while opening '", 1));
}

TEST_F(OiioSave, ColourConversionOnStraightColours)
{
    const RUzuzVec4<int> window(0, 0, 8, 4);
    for (const bool tiled : {false, true}) {
        const auto canvas = unit_canvas(window, 16, {});
        std::vector<float> alpha(32);
        // Column 0 gets alpha 0 and the other columns 0.5, so the division below meets both its
        // guarded and its ordinary case.
        for (int i = 0; i < 32; ++i) alpha[size_t(i)] = i % 8 == 0 ? 0.0f : 0.5f;
        canvas->get_image()->get_alpha_channel()->fill_tiles(alpha.data(), window, false);
        ImageSaveOptions o = tiff_options(ImageIOFileFormat::SAVE_TIFF_32);
        o.color_space = CoreString("sRGB");
        const std::string path = temp_path(tiled ? "srgb_t.tif" : "srgb_s.tif");
        ASSERT_TRUE(write(path, o, *canvas, tiled));
        ColorIOConverter converter;
        // The same pair of spaces as the save uses: the default one and the one named in the
        // options, both by their full names.
        ASSERT_TRUE(converter.configure(ColorIO::get_full_color_space_name(ColorIO::get_default_color_space_name()),
                                        ColorIO::get_full_color_space_name(o.color_space)));
        const ReadBack r = read_back(path);
        ASSERT_EQ(r.spec.nchannels, 4);
        for (int i = 0; i < 32; ++i) {
            const int x = i % 8, y = i / 8;
            const float al = alpha[size_t(i)];
            // An alpha of zero would divide by zero, so such a pixel is converted as it is.
            const float div = std::fabs(al) > 0.00000001f ? al : 1.0f;
            // The canvas colours count as premultiplied. At x 1, y 0 the first channel is 3/97 or
            // 0.031, which becomes 0.062 before the conversion. The result is multiplied by alpha
            // again for the comparison, so column 0 ends up as 0.
            float p[4] = {unit_value(0, x, y) / div, unit_value(1, x, y) / div, unit_value(2, x, y) / div, al};
            converter.convert_buffer(p, 1, 1, 4);
            for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(r.pixels[size_t(i) * 4 + size_t(c)], p[c] * p[3]) << i;
        }
    }
}
