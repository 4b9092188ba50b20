/*
 * Writes small image files, loads them and checks the resulting map: channel names, bit format,
 * depth, tile size, windows and pixel values. The usual path is a FileSpec turned into a file by
 * write_image, a load with options that start from linear_options, then the values of a channel
 * compared with the expected pattern or with a direct OpenImageIO reading. A canvas is asserted to
 * be non-null before its map is read, because the map is reached through it. Later tests cover
 * colour conversion, damaged files, header queries and the colour space found for a file.
 */
#include <fstream>

#include <Imath/half.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include "load_test_support.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_color/color_io_converter.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_map_tile_handle.h"
#include "qd_img_files/image_io_load.h"

namespace {

using Strings = std::vector<std::string>;

}  // namespace

// A map reports one bit depth and type for the whole image, so a single float channel lifts the
// half colours to 32 bits as well. Every half value has an exact float equivalent, which is why
// the comparison needs no tolerance.
TEST_F(LoadTest, HalfColoursWithAFloatDepthAreReadAsFloats)
{
    FileSpec f;
    f.channels = {"R", "G", "B", "Z"};
    f.format = OIIO::TypeDesc::HALF;
    // One format per channel, in the order of the names: the three colours are half and only Z is
    // float.
    f.channel_formats = {OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT};
    ImageCanvas* canvas = load(write_image("mixed.exr", f));
    ASSERT_NE(canvas, nullptr);
    const ImageMap& map = *canvas->get_image();
    EXPECT_EQ(channel_names(map), (Strings{"r", "g", "b", "z"}));
    EXPECT_EQ(map.get_bit_depth(), ImagePixel::BIT_DEPTH_32);
    EXPECT_EQ(map.get_bit_type(), ImagePixel::BIT_TYPE_FLOAT);
    // The extra "z" does not change the depth, which stays RGB although the map has four channels.
    EXPECT_EQ(map.get_depth(), ImagePixel::DEPTH_RGB);
    const RUzuzVec4<int> window(0, 0, f.width, f.height);
    EXPECT_EQ(canvas->get_data_window(), window);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(values(map, c == 3 ? "z" : std::string(1, "rgb"[c]).c_str(), window), expected(c, window, 0, 0)) << c;
}

// Tiled files on and off the tile grid, and tiles too large to keep.
TEST_F(LoadTest, TiledFilesArePixelEqual)
{
    // The origins cover the tile grid itself, a shift by a whole tile (64, 0), a shift inside a
    // tile (10, 3) and negative coordinates (-40, -7). The sizes leave partly filled tiles at the
    // edges: 70 pixels in tiles of 32 are two whole tiles and 6 pixels. The last column is the
    // tile size wanted in the map: the file's own size, except that 1040 falls back to 64.
    const struct {
        int tile, x, y, width, height;
        unsigned map_tile;
    } cases[] = {{32, 0, 0, 70, 40, 32}, {64, 64, 0, 100, 70, 64}, {64, 10, 3, 90, 65, 64},
                 {32, -40, -7, 50, 45, 32}, {1040, 0, 0, 20, 10, 64}};
    for (const auto& c : cases) {
        FileSpec f;
        f.tile = c.tile;
        f.x = c.x;
        f.y = c.y;
        f.width = c.width;
        f.height = c.height;
        f.channels = {"R", "G", "B", "A"};
        ImageCanvas* canvas = load(write_image("tiled.exr", f));
        ASSERT_NE(canvas, nullptr) << c.tile << " " << c.x;
        const ImageMap& map = *canvas->get_image();
        EXPECT_EQ(map.get_tile_size(), c.map_tile);
        EXPECT_EQ(map.get_depth(), ImagePixel::DEPTH_RGBA);
        // The window keeps the file's origin, so negative coordinates must come through the load
        // unchanged. Passing the same origin to expected lines the pattern up with the first pixel
        // of the data.
        const RUzuzVec4<int> window(c.x, c.y, c.width, c.height);
        EXPECT_EQ(canvas->get_data_window(), window);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(values(map, std::string(1, "rgb"[ch]).c_str(), window), expected(ch, window, c.x, c.y))
                << c.tile << " " << c.x << " " << ch;
    }
}

// A selection picks channels by full layer name, ignoring the case of the file's "diffuse.R", and
// the result takes the plain names r, g, b. The loop runs once for scanlines (tile 0) and once for
// tiles, because the two differ on a name that is not found.
TEST_F(LoadTest, ChannelSelections)
{
    CoreString names[] = {"diffuse.r", "diffuse.g", "diffuse.b", "missing"};
    const CoreBasicArray<CoreString> selection(names, 4);
    for (const int tile : {0, 16}) {
        FileSpec f;
        f.tile = tile;
        // The plain "R" comes first as a decoy: a loader that took channels by position, or
        // matched only the last part of the name, would return it in place of "diffuse.R".
        f.channels = {"R", "diffuse.R", "diffuse.G", "diffuse.B"};
        ImageLoadOptions options = linear_options();
        options.channel_selection = &selection;
        ImageCanvas* canvas = load(write_image("layers.exr", f), options);
        ASSERT_NE(canvas, nullptr);
        const ImageMap& map = *canvas->get_image();
        // The missing name gives no channel in a scanline file, an empty one in a tiled file.
        EXPECT_EQ(channel_names(map), tile ? (Strings{"r", "g", "b", "a"}) : (Strings{"r", "g", "b"})) << tile;
        const RUzuzVec4<int> window(0, 0, f.width, f.height);
        // The selected channels are numbers 1 to 3 in the file, hence ch + 1: "r" of the map must
        // hold file channel 1.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(values(map, std::string(1, "rgb"[ch]).c_str(), window), expected(ch + 1, window, 0, 0)) << tile;
    }
}

// At most four selected names are used. Of the five here the last one is dropped with a warning,
// while a selection of no names gives a canvas without channels, not a failed load and not all the
// channels of the file.
TEST_F(LoadTest, SelectionsBeyondFourAndEmpty)
{
    // The order differs from the file's, so the test can tell whether channels follow the
    // selection or the file. The repeated "r" is the fifth name, the one to be ignored.
    CoreString names[] = {"b", "g", "r", "a", "r"};
    FileSpec f;
    f.channels = {"R", "G", "B", "A"};
    const std::string path = write_image("five.exr", f);
    for (const unsigned int count : {5u, 0u}) {
        for (const int tile : {0, 8}) {
            f.tile = tile;
            const std::string file = write_image(tile ? "five_tiled.exr" : "five.exr", f);
            // The count limits how much of the array is used: 5 takes all the names, 0 makes an
            // empty selection, which is still passed to the loader and so differs from giving
            // none.
            const CoreBasicArray<CoreString> selection(names, count);
            ImageLoadOptions options = linear_options();
            options.channel_selection = &selection;
            // The capture is created anew for each load, so a warning found in it cannot come from
            // an earlier pass of the loops.
            CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
            ImageCanvas* canvas = load(file, options);
            ASSERT_NE(canvas, nullptr);
            const ImageMap& map = *canvas->get_image();
            if (count == 5) {
                // Result names go by position, not by what was selected: the selection b, g, r, a
                // still gives r, g, b, a.
                EXPECT_EQ(channel_names(map), (Strings{"r", "g", "b", "a"}));
                EXPECT_TRUE(log.contains("1 more were ignored", CoreLogHandler::LEVEL_WARNING));
                // Reversed: "r" holds the file's blue.
                EXPECT_EQ(values(map, "r", RUzuzVec4<int>(0, 0, f.width, f.height)),
                          expected(2, RUzuzVec4<int>(0, 0, f.width, f.height), 0, 0));
            } else {
                EXPECT_EQ(map.get_channel_count(), 0u) << tile;
            }
        }
    }
    (void)path;
}

// The channel mode decides how a file with the single channel Y is presented: as luminance, as
// alpha, as both, or under its own name. In mode 3 the same samples fill both channels.
TEST_F(LoadTest, OneChannelModes)
{
    // Modes 1 and 7 must agree for such a file. Mode 0 keeps the name, in lower case, and then the
    // depth is unknown, as it is for alpha alone.
    const struct {
        int mode;
        Strings names;
        ImagePixel::Depth depth;
    } cases[] = {{1, {"l"}, ImagePixel::DEPTH_LUMINANCE},
                 {7, {"l"}, ImagePixel::DEPTH_LUMINANCE},
                 {2, {"a"}, ImagePixel::DEPTH_UNKNOWN},
                 {3, {"l", "a"}, ImagePixel::DEPTH_LUMINANCE_ALPHA},
                 {0, {"y"}, ImagePixel::DEPTH_UNKNOWN}};
    // Values above 1 show the alpha clamp.
    std::vector<float> pixels(8 * 6);
    // The values run from 0 to 1.5 in steps of 0.25. Sample 5 is 1.25: it must read 1.25 as "l"
    // but 1.0 as "a", even when both come from the same load in mode 3.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0.25f * float(i % 7);
    for (const int tile : {0, 8}) {
        FileSpec f;
        f.tile = tile;
        f.channels = {"Y"};
        const std::string path = write_image("grey.exr", f, &pixels);
        for (const auto& c : cases) {
            ImageLoadOptions options = linear_options();
            options.channel_mode = c.mode;
            ImageCanvas* canvas = load(path, options);
            ASSERT_NE(canvas, nullptr);
            const ImageMap& map = *canvas->get_image();
            EXPECT_EQ(channel_names(map), c.names) << c.mode << " tile " << tile;
            EXPECT_EQ(map.get_depth(), c.depth) << c.mode;
            for (const std::string& name : c.names) {
                const std::vector<float> got = values(map, name.c_str(), RUzuzVec4<int>(0, 0, 8, 6));
                for (size_t i = 0; i < got.size(); ++i)
                    EXPECT_EQ(got[i], name == "a" ? std::min(pixels[i], 1.0f) : pixels[i]) << c.mode << name << i;
            }
        }
    }
}

// Forcing alpha adds an opaque channel of 1.0 where the file has none, and must not overwrite an
// alpha that the file does have.
TEST_F(LoadTest, ForcedAlpha)
{
    for (const bool with_alpha : {false, true}) {
        FileSpec f;
        if (with_alpha) f.channels = {"R", "G", "B", "A"};
        ImageLoadOptions options = linear_options();
        options.force_alpha = true;
        ImageCanvas* canvas = load(write_image("force.exr", f), options);
        ASSERT_NE(canvas, nullptr);
        const ImageMap& map = *canvas->get_image();
        EXPECT_EQ(map.get_depth(), ImagePixel::DEPTH_RGBA);
        const std::vector<float> alpha = values(map, "a", RUzuzVec4<int>(0, 0, f.width, f.height));
        const std::vector<float> want =
            with_alpha ? expected(3, RUzuzVec4<int>(0, 0, f.width, f.height), 0, 0) : std::vector<float>(alpha.size(), 1.0f);
        // Alpha is held to at most 1 on loading, so the file's pattern is clamped before the
        // comparison. The clamp changes nothing in the case where alpha is filled with 1.0.
        std::vector<float> clamped = want;
        for (float& v : clamped) v = std::min(v, 1.0f);
        EXPECT_EQ(alpha, clamped) << with_alpha;
    }
}

// Map tiles have a single size for both sides, so a file with 16 x 32 tiles cannot be taken over
// and the load returns null.
TEST_F(LoadTest, UnequalTileSidesFail)
{
    FileSpec f;
    f.tile = 16;
    f.tile_height = 32;
    f.width = 40;
    f.height = 40;
    const std::string path = write_image("oblong.tif", f);
    // The file is opened directly first to prove that it was written with unequal sides. Otherwise
    // the null below might have another cause, such as a file that was not written at all.
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
    ASSERT_TRUE(in);
    ASSERT_NE(in->spec().tile_width, in->spec().tile_height);
    in->close();
    EXPECT_EQ(load(path), nullptr);
}

// Integer identifiers must keep all 32 bits, so the test compares stored bits and avoids the
// values helper, which returns floats.
TEST_F(LoadTest, IdChannelIsBitExact)
{
    const std::string path = temp_path("id.exr");
    OIIO::ImageSpec spec(4, 2, 1, OIIO::TypeDesc::UINT32);
    spec.channelnames = {"id"};
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold: a detour through float
    // would give 16777216. 2147483648 sets only the top bit, which shows up signed handling, and
    // 4294967295 is the largest value of the type.
    const uint32_t ids[8] = {0u, 1u, 16777217u, 4294967295u, 123456789u, 2147483648u, 7u, 4000000001u};
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path, spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT32, ids));
    // The output is closed before the load so that the whole file has been written out.
    out->close();
    ImageLoadOptions options = linear_options();
    // Mode 0 keeps the channel's own name; modes 1 and 2 would present it as luminance or alpha.
    options.channel_mode = 0;
    ImageCanvas* canvas = load(path, options);
    ASSERT_NE(canvas, nullptr);
    const ImageMap& map = *canvas->get_image();
    ASSERT_EQ(channel_names(map), (Strings{"id"}));
    EXPECT_EQ(map.get_bit_depth(), ImagePixel::BIT_DEPTH_32);
    EXPECT_EQ(map.get_bit_type(), ImagePixel::BIT_TYPE_INT);
    const ImageMapChannel& channel = *map.get_channels()[0];
    for (int i = 0; i < 8; ++i) {
        // The ids were written row by row in an image 4 wide: number 5 lies at x = 1, y = 1.
        const int x = i % 4, y = i / 4;
        ImageMapTileHandle tile = channel.get_tile(x, y, nullptr, false);
        ASSERT_TRUE(tile.has_object());
        ASSERT_TRUE(tile->has_data_buffer());
        uint32_t stored;
        // Positions are taken relative to the tile's origin and shifted by one, so the tile's
        // first pixel is addressed as (1, 1). Without the shift each read would land on a
        // neighbouring place in the buffer.
        const int index = tile->get_pixel_index(x - tile->get_x() + 1, y - tile->get_y() + 1);
        // The index counts pixels, and each takes 4 bytes. Copying the bytes reads the integer
        // without a conversion and without relying on the alignment or type of the buffer.
        std::memcpy(&stored, tile->get_data() + size_t(index) * 4, 4);
        EXPECT_EQ(stored, ids[i]) << i;
    }
}

// Three loads of one file show when colours are touched: not with equal spaces, multiplied by
// alpha on request, and converted when the spaces differ.
TEST_F(LoadTest, ColourPassRunsOnlyWhenAsked)
{
    // Premultiplied values: colour 0.5 at alpha 0.5.
    std::vector<float> pixels(4 * 2 * 4);
    for (size_t p = 0; p < 8; ++p) {
        pixels[p * 4 + 0] = pixels[p * 4 + 1] = pixels[p * 4 + 2] = 0.5f;
        pixels[p * 4 + 3] = 0.5f;
    }
    FileSpec f;
    f.width = 4;
    f.height = 2;
    f.channels = {"R", "G", "B", "A"};
    const std::string path = write_image("premult.exr", f, &pixels);
    const RUzuzVec4<int> window(0, 0, 4, 2);
    // Equal spaces, no premultiply: unchanged.
    ImageCanvas* canvas = load(path);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(values(*canvas->get_image(), "r", window), std::vector<float>(8, 0.5f));
    // Premultiply: straight 0.5 becomes 0.25.
    ImageLoadOptions options = linear_options();
    // The option multiplies whatever the file holds, even though these colours are already
    // premultiplied: 0.5 * 0.5 = 0.25.
    options.premultiply = true;
    canvas = load(path, options);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(values(*canvas->get_image(), "r", window), std::vector<float>(8, 0.25f));
    // sRGB to linear: converted in straight form and premultiplied again.
    options = linear_options();
    // Starting again from linear_options drops the premultiply flag, so only the conversion is
    // measured here.
    options.color_space = "sRGB";
    canvas = load(path, options);
    ASSERT_NE(canvas, nullptr);
    // The straight colour is 0.5 / 0.5 = 1.0, which the curve leaves at 1.0, and multiplying by
    // alpha gives 0.5 again. Converting the premultiplied 0.5 directly would give about 0.214, so
    // the two orders are easy to tell apart.
    const float straight = from_srgb(1.0f);
    for (const float v : values(*canvas->get_image(), "r", window)) EXPECT_FLOAT_EQ(v, straight * 0.5f);
}

// A single luminance channel goes through the colour conversion too, and must come out as the
// curve applied to the grey value, still under the name "l".
TEST_F(LoadTest, LuminanceConversionStaysGrey)
{
    std::vector<float> pixels(8 * 6, 0.5f);
    FileSpec f;
    f.channels = {"Y"};
    ImageLoadOptions options = linear_options();
    options.color_space = "sRGB";
    ImageCanvas* canvas = load(write_image("grey.exr", f, &pixels), options);
    ASSERT_NE(canvas, nullptr);
    const float grey = from_srgb(0.5f);
    // If the curve left 0.5 unchanged, the loop below would also pass for a load that skipped the
    // conversion.
    EXPECT_NE(grey, 0.5f);
    for (const float v : values(*canvas->get_image(), "l", RUzuzVec4<int>(0, 0, 8, 6))) EXPECT_FLOAT_EQ(v, grey);
}

TEST_F(LoadTest, ConvertedIntegerFilesAreHeldInAFormatThatKeepsTheirDarkValues)
{
    // Every 8-bit code once (16 x 16 grey); sRGB to linear took code values
    // below 13 to black when stored back in 8 bits.
    std::vector<float> pixels(256 * 3);
    for (size_t k = 0; k < 256; ++k) pixels[k * 3] = pixels[k * 3 + 1] = pixels[k * 3 + 2] = float(k) / 255.0f;
    const RUzuzVec4<int> window(0, 0, 16, 16);
    // With conversion, 8-bit codes are held as half and 16-bit codes as float, while a half file
    // stays half. Without conversion the integer format of the file is kept, as the 8-bit TIFF
    // shows.
    const struct {
        const char* name;
        OIIO::TypeDesc format;
        bool convert;
        ImagePixel::BitDepth depth;
        ImagePixel::BitType type;
    } cases[] = {
        {"codes8.png", OIIO::TypeDesc::UINT8, true, ImagePixel::BIT_DEPTH_16, ImagePixel::BIT_TYPE_FLOAT},
        {"codes16.png", OIIO::TypeDesc::UINT16, true, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT},
        {"codes8.tif", OIIO::TypeDesc::UINT8, false, ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT},
        {"codesh.exr", OIIO::TypeDesc::HALF, true, ImagePixel::BIT_DEPTH_16, ImagePixel::BIT_TYPE_FLOAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileSpec f;
        f.width = 16;
        f.height = 16;
        f.format = c.format;
        const std::string path = write_image(c.name, f, &pixels);
        ImageLoadOptions options = linear_options();
        if (c.convert) options.color_space = "sRGB";
        ImageCanvas* canvas = load(path, options);
        ASSERT_NE(canvas, nullptr);
        const ImageMap& map = *canvas->get_image();
        EXPECT_EQ(map.get_bit_depth(), c.depth);
        EXPECT_EQ(map.get_bit_type(), c.type);
        const std::vector<float> got = values(map, "g", window);
        ASSERT_EQ(got.size(), 256u);
        for (size_t k = 0; k < 256; ++k) {
            const float code = float(k) / 255.0f;
            if (!c.convert) {
                EXPECT_FLOAT_EQ(got[k], code) << k;
                continue;
            }
            // The EXR file already stores the code rounded to half, so the curve is applied to
            // that rounded value and not to the exact code.
            const float want = from_srgb(c.format == OIIO::TypeDesc::HALF ? float(half(code)) : code);
            // Half keeps the darkest values to within 1e-6 (below 13/255 the
            // curve is linear and the values lie under 2^-8); brighter ones
            // carry the half of the code, raised by the curve's power, and
            // the half of the result: still far finer than the 8-bit steps.
            EXPECT_NEAR(got[k], want, k < 13 ? 2e-6f : want * 2e-3f) << k;
            // Neighbouring codes must stay distinct, which a tolerance alone does not prove. Code
            // 1 becomes about 0.0003, less than a tenth of an 8-bit step, so rounding back to 8
            // bits would merge it with 0.
            if (k > 0) {
                EXPECT_GT(got[k], got[k - 1]) << k;
            }
        }
    }
}

// Each format is compared with what OpenImageIO reads from the same file, not with the pixels
// written. The loss of a format such as JPEG is then in both readings and does not count as an
// error of the loader.
TEST_F(LoadTest, FileKinds)
{
    // For PNG, TIFF, TGA and BMP the tolerance is one step of the integer type, 1/255 or 1/65535.
    // JPEG and HDR are given a wider one.
    const struct {
        const char* name;
        OIIO::TypeDesc format;
        ImagePixel::BitDepth depth;
        ImagePixel::BitType type;
        float tolerance;
    } cases[] = {{"a.png", OIIO::TypeDesc::UINT16, ImagePixel::BIT_DEPTH_16, ImagePixel::BIT_TYPE_INT, 1.0f / 65535},
                 {"a.tif", OIIO::TypeDesc::UINT8, ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT, 1.0f / 255},
                 {"a.tif", OIIO::TypeDesc::UINT16, ImagePixel::BIT_DEPTH_16, ImagePixel::BIT_TYPE_INT, 1.0f / 65535},
                 {"a.jpg", OIIO::TypeDesc::UINT8, ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT, 0.05f},
                 {"a.hdr", OIIO::TypeDesc::FLOAT, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT, 0.02f},
                 {"a.tga", OIIO::TypeDesc::UINT8, ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT, 1.0f / 255},
                 {"a.bmp", OIIO::TypeDesc::UINT8, ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT, 1.0f / 255}};
    std::vector<float> pixels(8 * 6 * 3);
    // The values stay below 1, at most 10/11, so integer formats do not clip them.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(i % 11) / 11.0f;
    for (const auto& c : cases) {
        FileSpec f;
        f.format = c.format;
        const std::string path = write_image(c.name, f, &pixels);
        // The peer's reading of the same file.
        std::vector<float> peer(pixels.size());
        auto in = OIIO::ImageInput::open(path);
        ASSERT_TRUE(in) << c.name;
        ASSERT_TRUE(in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, peer.data()));
        in->close();
        ImageCanvas* canvas = load(path);
        ASSERT_NE(canvas, nullptr) << c.name;
        const ImageMap& map = *canvas->get_image();
        EXPECT_EQ(map.get_bit_depth(), c.depth) << c.name;
        EXPECT_EQ(map.get_bit_type(), c.type) << c.name;
        for (int ch = 0; ch < 3; ++ch) {
            const std::vector<float> got = values(map, std::string(1, "rgb"[ch]).c_str(), RUzuzVec4<int>(0, 0, 8, 6));
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], peer[i * 3 + ch], c.tolerance) << c.name << " " << ch << " " << i;
        }
    }
}

// A file that breaks off still gives a canvas with the part that could be read, and the loss is
// reported once per load, not once per missing tile or row.
TEST_F(LoadTest, TruncatedFilesKeepWhatWasReadWithOneWarning)
{
    for (const int tile : {16, 0}) {
        FileSpec f;
        f.width = 64;
        f.height = 64;
        f.tile = tile;
        const std::string path = write_image(tile ? "cut_tiled.exr" : "cut.exr", f);
        std::string bytes = read_file(path);
        // Two thirds of the bytes keep the header and the start of the pixel data, so the file
        // opens normally and the failure comes only while pixels are read.
        ASSERT_TRUE(write_file(path, bytes.substr(0, bytes.size() * 2 / 3)));
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        ImageCanvas* canvas = load(path);
        ASSERT_NE(canvas, nullptr) << tile;
        const auto warnings = log.get_texts(CoreLogHandler::LEVEL_WARNING);
        ASSERT_EQ(warnings.size(), 1u) << tile;
        EXPECT_NE(std::string(warnings[0].get_data()).find("' was loaded with"), std::string::npos);
        // The first tile, or the first rows, were read.
        const RUzuzVec4<int> first(0, 0, 16, 16);
        EXPECT_EQ(values(*canvas->get_image(), "r", first), expected(0, first, 0, 0)) << tile;
    }
}

// The ways to fail differ in what they log: a file that does not exist gives null silently, one
// that is no image gives null with a warning, and an empty name is refused by load_header with its
// own message.
TEST_F(LoadTest, FailuresGiveNull)
{
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    EXPECT_EQ(load(temp_path("none.exr")), nullptr);
    EXPECT_EQ(log.get_count(), 0u);
    ASSERT_TRUE(write_file(temp_path("junk.exr"), "not an image"));
    EXPECT_EQ(load(temp_path("junk.exr")), nullptr);
    // Either message is accepted, because the library may reject the content when it creates the
    // reader or when it opens the file.
    EXPECT_TRUE(log.contains("': could not open file.\n", CoreLogHandler::LEVEL_WARNING) ||
                log.contains("': could not create image input.\n", CoreLogHandler::LEVEL_WARNING));
    std::unique_ptr<OIIO::ImageInput> input;
    OIIO::ImageSpec spec;
    // Clearing the log makes sure that the message checked next comes from load_header. The input
    // must stay null, so a caller has nothing to close after the failure.
    log.clear();
    EXPECT_FALSE(ImageIOLoad::load_header(CoreString(), input, spec));
    EXPECT_EQ(input, nullptr);
    EXPECT_TRUE(log.contains("Loading image header: file name is empty.\n"));
}

// Reading a header fills windows, channels, tiling and text attributes without loading a canvas.
// The cases also show what the header holds when an attribute is absent or the file does not
// exist.
TEST_F(LoadTest, Headers)
{
    FileSpec f;
    f.x = 3;
    f.y = 2;
    f.tile = 16;
    f.channels = {"R", "G", "B", "A"};
    f.attributes = {{"Comment", "hello"}, {"oiio:ColorSpace", "linear"}, {"compression", "zip"}};
    ImageHeader header;
    ASSERT_TRUE(ImageIO::get_image_specs(CoreString(write_image("head.exr", f).c_str()), header));
    EXPECT_EQ(header.data_window, RUzuzVec4<int>(3, 2, 8, 6));
    // The windows are given as x, y, width and height. The display window starts at 0 and reaches
    // the far edge of the data: 3 + 8 = 11 wide and 2 + 6 = 8 high.
    EXPECT_EQ(header.display_window, RUzuzVec4<int>(0, 0, 11, 8));
    EXPECT_EQ(header.channel_count, 4);
    ASSERT_EQ(header.channel_names.get_count(), 4u);
    EXPECT_EQ(str(header.channel_names[3]), "a");
    EXPECT_TRUE(header.is_tiled);
    EXPECT_EQ(str(header.comment), "hello");
    EXPECT_EQ(str(header.compression), "zip");

    // The EXR comments attribute reads back as "ImageDescription".
    FileSpec described;
    described.attributes = {{"ImageDescription", "a comment"}};
    ImageHeader with_description;
    ASSERT_TRUE(ImageIO::get_image_specs(CoreString(write_image("described.exr", described).c_str()), with_description));
    EXPECT_EQ(str(with_description.comment), "a comment");

    ImageHeader plain;
    // A value set beforehand shows that a file without a compression attribute leaves the field as
    // it was. A caller who reuses a header can therefore see the text of an earlier file.
    plain.compression = "kept";
    FileSpec p;
    ASSERT_TRUE(ImageIO::get_image_specs(CoreString(write_image("plain.bmp", p).c_str()), plain));
    EXPECT_EQ(str(plain.compression), "kept");
    EXPECT_FALSE(plain.is_tiled);

    ImageHeader missing;
    EXPECT_FALSE(ImageIO::get_image_specs(CoreString(temp_path("none.exr").c_str()), missing));
    // After a failed query both windows are 512 x 512, so only the return value tells that nothing
    // was read.
    EXPECT_EQ(missing.display_window, RUzuzVec4<int>(0, 0, 512, 512));
    EXPECT_EQ(missing.data_window, RUzuzVec4<int>(0, 0, 512, 512));
}

// The sources are tried in order: an attribute in the file, then a colour-space name in the path,
// then the default for the extension. A file that does not exist gives an empty name and not the
// default of its extension.
TEST_F(LoadTest, ColourSpaceOfAFile)
{
    FileSpec tagged;
    tagged.attributes = {{"colorspace", "Cineon"}};
    EXPECT_EQ(str(ImageIO::get_color_space_from_file(CoreString(write_image("tagged.exr", tagged).c_str()))), "Cineon");
    FileSpec plain;
    // A colour-space name in the path.
    EXPECT_EQ(str(ImageIO::get_color_space_from_file(CoreString(write_image("plate_sRGB.exr", plain).c_str()))), "sRGB");
    // Else the default of the extension.
    const CoreString exr_default =
        ColorIOAutoDetection::get_instance()->get_default_color_space_from_extension(CoreString("exr"));
    EXPECT_EQ(str(ImageIO::get_color_space_from_file(CoreString(write_image("plate.exr", plain).c_str()))), str(exr_default));
    const CoreString png_default =
        ColorIOAutoDetection::get_instance()->get_default_color_space_from_extension(CoreString("png"));
    EXPECT_EQ(str(ImageIO::get_color_space_from_file(CoreString(write_image("plate.png", plain).c_str()))), str(png_default));
    EXPECT_EQ(str(ImageIO::get_color_space_from_file(CoreString(temp_path("none.exr").c_str()))), "");
}

// Straight colours of TIFF files come unassociated and are multiplied by
// alpha on request, as the peer reads them.
TEST_F(LoadTest, TiffAlphaStaysStraightUntilPremultiplied)
{
    // Alpha runs through 0, 0.25, 0.5, 0.75 and 1 while the colour stays the same. A straight red
    // of 0.8 must survive even at alpha 0, and premultiplied it becomes 0.2 at alpha 0.25.
    std::vector<float> pixels(8 * 6 * 4);
    for (size_t p = 0; p < 48; ++p) {
        pixels[p * 4 + 0] = 0.8f;
        pixels[p * 4 + 1] = 0.4f;
        pixels[p * 4 + 2] = 0.2f;
        pixels[p * 4 + 3] = float(p % 5) / 4.0f;
    }
    for (const OIIO::TypeDesc format : {OIIO::TypeDesc::UINT8, OIIO::TypeDesc::UINT16}) {
        FileSpec f;
        f.format = format;
        f.channels = {"R", "G", "B", "A"};
        f.attributes = {{"oiio:UnassociatedAlpha", "1"}};
        const std::string path = write_image(format == OIIO::TypeDesc::UINT8 ? "a8.tif" : "a16.tif", f, &pixels);
        OIIO::ImageSpec config;
        // Without this hint the library would multiply the colours by alpha while reading, and the
        // peer's values would no longer be the straight ones to compare with.
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto in = OIIO::ImageInput::open(path, &config);
        ASSERT_TRUE(in);
        std::vector<float> peer(pixels.size());
        ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, peer.data()));
        in->close();
        const float step = format == OIIO::TypeDesc::UINT8 ? 1.0f / 255 : 1.0f / 65535;
        for (const bool premultiply : {false, true}) {
            ImageLoadOptions options = linear_options();
            options.premultiply = premultiply;
            ImageCanvas* canvas = load(path, options);
            ASSERT_NE(canvas, nullptr);
            const RUzuzVec4<int> window(0, 0, 8, 6);
            const std::vector<float> red = values(*canvas->get_image(), "r", window);
            const std::vector<float> alpha = values(*canvas->get_image(), "a", window);
            for (size_t p = 0; p < 48; ++p) {
                const float want = premultiply ? peer[p * 4] * peer[p * 4 + 3] : peer[p * 4];
                // Integer samples are stored by truncation.
                EXPECT_NEAR(red[p], want, step) << premultiply << " " << p;
                EXPECT_NEAR(alpha[p], peer[p * 4 + 3], step) << p;
            }
        }
    }
}

// A texture file holds a chain of smaller copies of the image. The load must give the largest
// level, 100 x 70, and not a reduced one such as 50 x 35.
TEST_F(LoadTest, MipMappedTexturesReadTheirFullResolution)
{
    OIIO::ImageBuf image(OIIO::ImageSpec(100, 70, 3, OIIO::TypeDesc::FLOAT));
    std::vector<float> pixels(100 * 70 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(i % 13) / 13.0f;
    image.set_pixels(OIIO::ROI(0, 100, 0, 70, 0, 1, 0, 3), OIIO::TypeDesc::FLOAT, pixels.data());
    const std::string path = temp_path("mip.tx");
    OIIO::ImageSpec config;
    // Storing the texture as float keeps the samples exact, so the comparison below can ask for
    // equality.
    config.format = OIIO::TypeDesc::FLOAT;
    ASSERT_TRUE(OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, image, path, config));
    ImageCanvas* canvas = load(path);
    ASSERT_NE(canvas, nullptr);
    const ImageMap& map = *canvas->get_image();
    EXPECT_EQ(canvas->get_data_window(), RUzuzVec4<int>(0, 0, 100, 70));
    EXPECT_EQ(map.get_tile_size(), 64u);
    for (int c = 0; c < 3; ++c) {
        const std::vector<float> got = values(map, std::string(1, "rgb"[c]).c_str(), RUzuzVec4<int>(0, 0, 100, 70));
        // ASSERT stops at the first wrong pixel; with 7,000 pixels in each channel a wrong level
        // would otherwise flood the log.
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], pixels[i * 3 + c]) << c << " " << i;
    }
}
