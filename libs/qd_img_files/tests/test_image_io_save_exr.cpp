/*
 * Checks how images are turned into OpenEXR files by writing small canvases to temporary files and
 * reading them back. The float to half conversion and the compression tables are tested directly,
 * without a file. The other tests go through a shared fixture: it sets the scanline or tiled
 * choice on the app, has a header built from the options, and hands that header to the matching
 * writer. The result is then judged through the OpenEXR library, through the text exrheader
 * prints, or both. The app setting has to be made before the header is built, and the file object
 * closed before the file is read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include "qd_color/color_io_converter.h"
#include "qd_img/image_eval_context.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_io_exr_utils.h"
#include "qd_img_files/image_io_save.h"
#include "qd_img_files/image_io_save_common.h"
#include "save_test_support.h"

namespace {

// The fast conversion of the half channels gives Imath's bits for every
// kind of value: both signs, zeros, subnormal results and the ties between
// two halves, overflow to infinity, infinities and NaNs with payloads.
TEST(ImageIOSaveHalves, TheFastConversionGivesImathsBits)
{
    // Inputs are kept as bit patterns, since NaN payloads and the sign of zero are easier to state
    // and print as bits than as float values.
    std::vector<uint32_t> patterns;
    // The counter is 64 bits wide because a 32-bit one could not exceed 0xFFFFFFFF and the loop
    // would not end. The step of 4093 is odd, so the low bits vary from sample to sample; it gives
    // 1,049,345 patterns across both signs.
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4093) patterns.push_back(uint32_t(bits));
    for (uint32_t h = 0; h < 0x10000; ++h) {
        // Every half, and the floats just beside and half-way to the next one.
        Imath::half half;
        half.setBits(uint16_t(h));
        const float f = half;
        uint32_t b;
        std::memcpy(&b, &f, 4);
        // A float has 13 more mantissa bits than a half, so for a normal half 0x1000 is exactly
        // half a step away: the tie. 0xFFF and 0x1001 fall on either side of it, where rounding
        // must go opposite ways. Delta 0 adds the half itself, which must convert back unchanged.
        for (const uint32_t delta : {0u, 1u, 0xFFFu, 0x1000u, 0x1001u}) {
            patterns.push_back(b + delta);
            // Unsigned subtraction wraps, so at b = 0 a delta of 1 gives 0xFFFFFFFF, which is one
            // more NaN to test and not an error.
            patterns.push_back(b - delta);
        }
    }
    // Includes the edges of the half range. 0x477FF000 is 65520, the first float that rounds to
    // infinity, and 0x477FEFFF just below it still rounds to 65504. 0x33000000 is 2^-25, a tie
    // that goes to zero, while 0x33000001 rounds up to the smallest subnormal half.
    for (const uint32_t special : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F800001u, 0xFFFFFFFFu, 0x477FF000u,
                                   0x477FEFFFu, 0x33000000u, 0x33000001u, 0x80000000u})
        patterns.push_back(special);
    // An odd count leaves a tail after the blocks of eight.
    if (patterns.size() % 8 == 0) patterns.push_back(0x3F800000u);
    std::vector<float> in(patterns.size());
    // Copies the bits as they are; assigning the integers to floats would convert their numeric
    // values instead.
    std::memcpy(in.data(), patterns.data(), patterns.size() * 4);
    std::vector<uint16_t> fast(in.size()), plain(in.size());
    image_io_save::floats_to_half_bits(in.data(), fast.data(), in.size());
    // The last argument set to false selects the plain conversion, which serves as the reference
    // for the fast one.
    image_io_save::floats_to_half_bits(in.data(), plain.data(), in.size(), false);
    size_t differences = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        // The plain result is first tied to Imath, so that comparing fast with plain below also
        // compares fast with Imath. A mismatch here ends the test, as the reference would be
        // worthless.
        ASSERT_EQ(plain[i], Imath::half(in[i]).bits()) << std::hex << patterns[i];
        // The count goes up on a mismatch alone, because && evaluates its right side after a true
        // left side. The first nine are printed; later ones are still counted for the final check.
        if (fast[i] != plain[i] && ++differences < 10) ADD_FAILURE() << std::hex << patterns[i] << ": " << fast[i] << " " << plain[i];
    }
    EXPECT_EQ(differences, 0u);
}

using Extra = std::vector<std::pair<std::string, ImagePixel::BitType>>;
// Extra layers chosen so that each takes a different way into the file: depth.z is renamed to
// depth.Z, diffuse.r is stored as half, id.r as unsigned integer, and normal.x as float under its
// own name.
const Extra s_aovs = {{"depth.z", ImagePixel::BIT_TYPE_FLOAT},
                      {"diffuse.r", ImagePixel::BIT_TYPE_FLOAT},
                      {"id.r", ImagePixel::BIT_TYPE_INT},
                      {"normal.x", ImagePixel::BIT_TYPE_FLOAT}};

// Takes the compression as a plain number so that tests can loop over methods. The numbers are
// this program's, not OpenEXR's: 1 is none, 3 is zip by single scanlines and 4 is zip by blocks.
ImageSaveOptions exr_options(const ImageIOFileFormat::Save& format, const int& compression)
{
    ImageSaveOptions o;
    o.format = format;
    o.compression = ImageIOFileFormat::OpenExrCompressionMethod(compression);
    o.color_space = CoreString();
    return o;
}

// The double loop variable makes whole numbers such as {1, 2} arrive as real variants, not integer
// ones.
CoreVector<CoreVariant> reals(std::initializer_list<double> values)
{
    CoreVector<CoreVariant> v;
    for (double d : values) v.add(CoreVariant(d));
    return v;
}

// Appends without looking for an existing name, so the same name can be added twice and the order
// of calls is kept. The metadata test relies on this to check which duplicate wins.
void add_item(ImageSaveOptions& o, const char* name, const CoreVector<CoreVariant>& values)
{
    // The old count is also the index of the new last entry, so it has to be read before the
    // vector grows.
    const unsigned int i = o.metadata.get_count();
    o.metadata.set_count(i + 1);
    o.metadata[i].name = CoreString(name);
    o.metadata[i].values = values;
}

}  // namespace

// Fixture for the tests that need an app object, canvases and temporary files. Its two helpers
// form a round trip: one writes a canvas, the other reopens the file and compares it with the
// values the canvas was filled with.
class ExrSave : public SaveTest {
protected:
    // Writes the canvas's channels whole, scanline or tiled by the header.
    bool write(const std::string& path, const ImageSaveOptions& options, const ImageCanvas& canvas,
               const RUzuzVec4<int>& region, const bool& tiled, const bool& write_rgba = true)
    {
        // The header builder takes the file kind from the app, not from an argument, so this must
        // come before the call below.
        m_app->set_image_output_file_type(tiled ? 1 : 0);
        const ImageMap* map = canvas.get_image();
        const int tile = int(map->get_tile_size());
        const RUzuzVec4<int> display = *canvas.get_visible_windows()[0];
        std::unique_ptr<Imf::Header> header(ImageIOSave::build_openexr_header(
            m_app.get(), options, map->get_channels(), tile, display, region, write_rgba));
        // No header means nothing can be written; the caller sees false and no file object is
        // created.
        if (!header) return false;
        ImageEvalContext ctx(canvas, 0);
        // The header decides which writer runs, not the tiled argument, because the file class has
        // to match the header it is opened with. The file object is destroyed on return, which
        // completes the file before a test reads it.
        if (header->hasTileDescription()) {
            Imf::TiledOutputFile file(path.c_str(), *header);
            return ImageIOSave::save_openexr_tiled(ctx, *header, file, map->get_channels(), unsigned(tile),
                                                   options.color_space, m_app.get(), nullptr);
        }
        Imf::OutputFile file(path.c_str(), *header);
        return ImageIOSave::save_openexr_scanline(*header, file, map->get_channels(), unsigned(tile),
                                                  options.color_space, m_app.get(), nullptr);
    }

    // Every pixel of every channel of the file against the canvas, over the
    // canvas's window; pixels of the file outside it are 0.
    void expect_pixels(const std::string& path, const ImageCanvas& canvas, const bool& half_rgba)
    {
        // Positions are taken from the file's data window, which may be larger than the canvas's.
        // In a tiled file it is widened to whole tiles.
        Imf::InputFile file(path.c_str());
        const Imath::Box2i dw = file.header().dataWindow();
        const RUzuzVec4<int> window = *canvas.get_data_windows()[0];
        const auto& channels = canvas.get_image()->get_channels();
        for (unsigned int c = 0; c < channels.get_count(); ++c) {
            const ImageMapChannel& ch = *channels[c];
            // Translates the canvas's channel name to the one in the file: depth.z becomes
            // depth.Z, one-letter names become capitals, as r becomes R, and other names stay as
            // they are.
            const std::string name = ch.get_name() == CoreString("depth.z") ? "depth.Z"
                                     : ch.get_name().get_length() == 1
                                         ? std::string(1, char(ch.get_name().get_data()[0] - 'a' + 'A'))
                                         : std::string(ch.get_name().get_data());
            const Imf::Channel* info = file.header().channels().findChannel(name);
            // A fatal assertion leaves this helper but not the test that called it, so the
            // remaining channels go unchecked while the test runs on.
            ASSERT_NE(info, nullptr) << name;
            const bool integer = info->type == Imf::UINT;
            // Half channels are read as float too, since OpenEXR widens them on reading without
            // loss. One of the two vectors stays empty, depending on the channel's type.
            const std::vector<float> f = integer ? std::vector<float>() : read_exr_channel<float>(path, name, Imf::FLOAT);
            const std::vector<uint32_t> u = integer ? read_exr_channel<uint32_t>(path, name, Imf::UINT)
                                                    : std::vector<uint32_t>();
            const bool as_half = info->type == Imf::HALF;
            // Half is expected for diffuse.r whatever the save format, and for the one-letter
            // channels when the caller asks for it.
            EXPECT_EQ(as_half, name == "diffuse.r" || (half_rgba && name.size() == 1)) << name;
            const int64_t w = dw.max.x - dw.min.x + 1;
            int mismatches = 0;
            for (int y = dw.min.y; y <= dw.max.y; ++y)
                for (int x = dw.min.x; x <= dw.max.x; ++x) {
                    // Row-major index counted from the corner of the data window. With a window
                    // from (-64, 0) to (63, 63), w is 128 and pixel (-10, 5) lies at 5 * 128 + 54
                    // = 694.
                    const size_t at = size_t(int64_t(y - dw.min.y) * w + (x - dw.min.x));
                    const bool inside = x >= window[0] && x < window[0] + window[2] && y >= window[1] &&
                                        y < window[1] + window[3];
                    const float stored = inside ? stored_value(ch, int(c), x, y) : 0.0f;
                    if (integer) {
                        // The signed integer is cast to unsigned because OpenEXR's integer
                        // channels are unsigned; the bits are kept.
                        const uint32_t want = uint32_t(ImagePixel::to_int32(stored));
                        mismatches += u[at] != want;
                    } else {
                        // Rounding the expected value to half and back gives exactly what a half
                        // channel can hold, so the comparison needs no tolerance.
                        const float want = as_half ? float(Imath::half(stored)) : stored;
                        mismatches += f[at] != want;
                    }
                }
            EXPECT_EQ(mismatches, 0) << name;
        }
    }
};

// From 2 to 10 the method is OpenEXR's number plus one, because 0 and 1 both mean no compression.
// The values -1 and 11 lie just outside the range and must fall back to none.
TEST(ImageIOExrUtils, CompressionTypesAndDescriptions)
{
    struct Case {
        int method;
        Imf::Compression type;
        const char* text;
    } const cases[] = {{-1, Imf::NO_COMPRESSION, "none"},
                       {0, Imf::NO_COMPRESSION, "none"},
                       {1, Imf::NO_COMPRESSION, "none"},
                       {2, Imf::RLE_COMPRESSION, "run-length encoding"},
                       {3, Imf::ZIPS_COMPRESSION, "zip, individual scanlines"},
                       {4, Imf::ZIP_COMPRESSION, "zip, multi-scanline blocks"},
                       {5, Imf::PIZ_COMPRESSION, "piz"},
                       {6, Imf::PXR24_COMPRESSION, "pxr24"},
                       {7, Imf::B44_COMPRESSION, "b44"},
                       {8, Imf::B44A_COMPRESSION, "b44a"},
                       {9, Imf::DWAA_COMPRESSION, "dwa, small scanline blocks"},
                       {10, Imf::DWAB_COMPRESSION, "dwa, medium scanline blocks"},
                       {11, Imf::NO_COMPRESSION, "none"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ImageIOExrUtils::get_compression_type(c.method), c.type) << c.method;
        EXPECT_STREQ(ImageIOExrUtils::get_compression_description(c.type), c.text) << c.method;
    }
    // A value that is no OpenEXR method must still give a printable text, not a null pointer.
    EXPECT_STREQ(ImageIOExrUtils::get_compression_description(Imf::Compression(42)), "none");
}

TEST_F(ExrSave, CompressionsAndDwaLevelAsExrheaderReadsThem)
{
    // Set before the loop because the level is picked up when a file is written. 61.5 is exact in
    // a float, so it prints back as the same text.
    m_app->set_openexr_compression_error(61.5);
    const auto canvas = make_canvas(RUzuzVec4<int>(0, 0, 24, 20), 16, {});
    // exrheader's names of OpenEXR's methods 0 to 9.
    const char* const names[] = {"none", "run-length encoding", "zip, individual scanlines",
                                 "zip, multi-scanline blocks", "piz", "pxr24", "b44", "b44a",
                                 "dwa, small scanline blocks", "dwa, medium scanline blocks"};
    for (int method = 0; method <= 10; ++method) {
        SCOPED_TRACE(method);
        const std::string path = temp_path("c" + std::to_string(method) + ".exr");
        ASSERT_TRUE(write(path, exr_options(ImageIOFileFormat::SAVE_EXR_32, method), *canvas,
                          *canvas->get_data_windows()[0], false));
        const auto attributes = exrheader(path);
        // Shifts the method to OpenEXR's numbering: 0 and 1 give 0, and 4 gives 3, the
        // multi-scanline zip.
        const int exr = method <= 1 ? 0 : method - 1;
        ASSERT_EQ(attributes.count("compression"), 1u);
        EXPECT_NE(attributes.at("compression").second.find(names[exr]), std::string::npos)
            << attributes.at("compression").second;
        // Methods 9 and 10 are the two DWA variants; the level attribute must be absent for the
        // others.
        const bool dwa = method >= 9;
        ASSERT_EQ(attributes.count("dwaCompressionLevel"), dwa ? 1u : 0u);
        if (dwa) {
            EXPECT_EQ(attributes.at("dwaCompressionLevel"), std::make_pair(std::string("float"), std::string("61.5")));
        }
        // The channels here are 32-bit floats, which pxr24 rounds to 24 bits, so even method 6
        // cannot be compared exactly. Methods 0 to 5 give back the same bits.
        if (method >= 6) continue;  // lossy methods
        expect_pixels(path, *canvas, false);
    }
}

// The window starts at a negative x and off the tile grid, so that rounding to tiles has to go
// down to -64 and not towards zero.
TEST_F(ExrSave, WindowsScanlineAndTiled)
{
    const RUzuzVec4<int> window(-10, 5, 70, 40);
    const auto canvas = make_canvas(window, 64, s_aovs);
    const ImageMap* map = canvas->get_image();
    const RUzuzVec4<int> display(0, 0, 100, 50);
    // A tiled file needs both file type 1 and a tile size above zero: the second case asks for
    // tiles of size 0 and must get a scanline header. Only the tiled case widens the window, from
    // columns -10 to 59 out to -64 to 63.
    struct Case {
        int file_type;
        int tile;
        bool tiled;
        Imath::Box2i data;
    } const cases[] = {{0, 64, false, Imath::Box2i(Imath::V2i(-10, 5), Imath::V2i(59, 44))},
                       {1, 0, false, Imath::Box2i(Imath::V2i(-10, 5), Imath::V2i(59, 44))},
                       {1, 64, true, Imath::Box2i(Imath::V2i(-64, 0), Imath::V2i(63, 63))}};
    for (const Case& c : cases) {
        m_app->set_image_output_file_type(c.file_type);
        std::unique_ptr<Imf::Header> header(ImageIOSave::build_openexr_header(
            m_app.get(), exr_options(ImageIOFileFormat::SAVE_EXR_16, 4), map->get_channels(), c.tile, display, window,
            true));
        ASSERT_NE(header, nullptr);
        // Regions are x, y, width and height, while OpenEXR's boxes include their last pixel, so
        // 100 by 50 ends at (99, 49).
        EXPECT_EQ(header->displayWindow(), Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(99, 49)));
        EXPECT_EQ(header->dataWindow(), c.data) << c.file_type << " " << c.tile;
        EXPECT_EQ(header->hasTileDescription(), c.tiled);
        EXPECT_EQ(header->type(), c.tiled ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
        EXPECT_EQ(header->lineOrder(), Imf::INCREASING_Y);
        EXPECT_EQ(header->screenWindowWidth(), 1.0f);
        if (c.tiled) {
            EXPECT_EQ(header->tileDescription().xSize, 64u);
            EXPECT_EQ(header->tileDescription().mode, Imf::ONE_LEVEL);
        }
    }

    // Both kinds of file hold the canvas's pixels.
    for (const bool tiled : {false, true}) {
        const std::string path = temp_path(tiled ? "tiled.exr" : "scan.exr");
        ASSERT_TRUE(write(path, exr_options(ImageIOFileFormat::SAVE_EXR_16, 4), *canvas, window, tiled));
        const auto attributes = exrheader(path);
        EXPECT_EQ(attributes.at("dataWindow").second, tiled ? "(-64 0) - (63 63)" : "(-10 5) - (59 44)");
        EXPECT_EQ(attributes.count("tiles"), tiled ? 1u : 0u);
        expect_pixels(path, *canvas, true);
    }
}

// The save format changes the type of R, G, B and A alone; the extra layers keep theirs in both
// passes.
TEST_F(ExrSave, ChannelTypesAndNames)
{
    const auto canvas = make_canvas(RUzuzVec4<int>(0, 0, 20, 30), 16, s_aovs);
    for (const auto format : {ImageIOFileFormat::SAVE_EXR_16, ImageIOFileFormat::SAVE_EXR_32}) {
        const bool half = format == ImageIOFileFormat::SAVE_EXR_16;
        const std::string path = temp_path(half ? "h.exr" : "f.exr");
        ASSERT_TRUE(write(path, exr_options(format, 3), *canvas, *canvas->get_data_windows()[0], false));
        const std::string listing = exrheader(path).at("channels").second;
        const std::string rgba = half ? "16-bit floating-point" : "32-bit floating-point";
        for (const char* c : {"A", "B", "G", "R"})
            EXPECT_NE(listing.find(std::string(c) + ", " + rgba), std::string::npos) << listing;
        EXPECT_NE(listing.find("depth.Z, 32-bit floating-point"), std::string::npos) << listing;
        EXPECT_NE(listing.find("diffuse.r, 16-bit floating-point"), std::string::npos) << listing;
        EXPECT_NE(listing.find("id.r, 32-bit unsigned integer"), std::string::npos) << listing;
        EXPECT_NE(listing.find("normal.x, 32-bit floating-point"), std::string::npos) << listing;
        expect_pixels(path, *canvas, half);
    }

    // Without the colour channels; a layer the channel manager does not know is float.
    const auto other = make_canvas(RUzuzVec4<int>(0, 0, 8, 8), 16, {{"mystery.q", ImagePixel::BIT_TYPE_FLOAT}});
    // The last argument leaves out the colour channels. The header is enough for this check, so no
    // file is written.
    std::unique_ptr<Imf::Header> header(ImageIOSave::build_openexr_header(
        m_app.get(), exr_options(ImageIOFileFormat::SAVE_EXR_16, 1), other->get_image()->get_channels(), 16,
        RUzuzVec4<int>(0, 0, 8, 8), RUzuzVec4<int>(0, 0, 8, 8), false));
    ASSERT_NE(header, nullptr);
    std::vector<std::string> names;
    for (auto it = header->channels().begin(); it != header->channels().end(); ++it) names.push_back(it.name());
    EXPECT_EQ(names, std::vector<std::string>{"mystery.q"});
    EXPECT_EQ(header->channels().findChannel("mystery.q")->type, Imf::FLOAT);
}

TEST_F(ExrSave, IntegerLayerIsBitExact)
{
    // Large stored integers, beyond a float's 24 bits.
    const auto canvas = make_canvas(RUzuzVec4<int>(0, 0, 16, 16), 16, {{"id.r", ImagePixel::BIT_TYPE_INT}});
    ImageMapChannel* id = canvas->get_image()->get_channel_by_name(CoreString("id.r"));
    ASSERT_NE(id, nullptr);
    std::vector<float> data(256);
    // Fills the layer with 256 different values, so a pixel written to the wrong place would show
    // up.
    for (int i = 0; i < 256; ++i) data[size_t(i)] = 0.3f + 0.0007f * float(i);
    id->fill_tiles(data.data(), RUzuzVec4<int>(0, 0, 16, 16), false);
    for (const bool tiled : {false, true}) {
        const std::string path = temp_path(tiled ? "id_t.exr" : "id_s.exr");
        ASSERT_TRUE(write(path, exr_options(ImageIOFileFormat::SAVE_EXR_32, 4), *canvas, RUzuzVec4<int>(0, 0, 16, 16),
                          tiled));
        const std::vector<uint32_t> u = read_exr_channel<uint32_t>(path, "id.r", Imf::UINT);
        // One index serves both files: the window is exactly one 16 by 16 tile, so the tiled
        // file's data window is not widened.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(u[size_t(i)], uint32_t(ImagePixel::to_int32(data[size_t(i)]))) << tiled << " " << i;
        // Shows that the test reaches the range it is meant for: above 2^24 a float cannot hold
        // each integer, so a detour through float could change the values.
        EXPECT_GT(u[255], 1u << 24);
    }
}

TEST_F(ExrSave, MetadataItemsBecomeTypedAttributes)
{
    ImageSaveOptions o = exr_options(ImageIOFileFormat::SAVE_EXR_32, 4);
    // Value counts decide the matrix cases: 16 fill a 4 by 4 matrix, 9 a 3 by 3 one, and 15 are
    // one short for worldToNDC, which must be refused with a warning. The nine are integers, so
    // integer values are accepted as well.
    CoreVector<CoreVariant> sixteen, fifteen, nine;
    for (int i = 0; i < 16; ++i) sixteen.add(CoreVariant(double(i) + 0.5));
    for (int i = 0; i < 15; ++i) fifteen.add(CoreVariant(double(i)));
    for (int i = 0; i < 9; ++i) nine.add(CoreVariant(i));
    CoreVector<CoreVariant> text;
    text.add(CoreVariant(CoreString("a note")));
    CoreVector<CoreVariant> flag;
    flag.add(CoreVariant(true));
    add_item(o, "exposure", reals({1.5}));
    add_item(o, "offset", reals({1, 2}));
    add_item(o, "position", reals({1, 2, 3}));
    add_item(o, "quad", reals({1, 2, 3, 4}));
    add_item(o, "basis", nine);
    add_item(o, "worldToCamera", sixteen);
    add_item(o, "worldToNDC", fifteen);
    add_item(o, "comment", text);
    add_item(o, "artist", text);
    add_item(o, "flag", flag);
    add_item(o, "", {});
    // Names taken by standard attributes of other types.
    add_item(o, "compression", text);
    add_item(o, "dataWindow", reals({1, 2}));
    // A later item of the same name and type wins.
    add_item(o, "exposure", reals({2.25}));

    // Has to exist before the write, as the messages checked below are logged while the file is
    // being saved.
    CoreLogCapture log;
    const auto canvas = make_canvas(RUzuzVec4<int>(0, 0, 8, 8), 16, {});
    const std::string path = temp_path("meta.exr");
    ASSERT_TRUE(write(path, o, *canvas, RUzuzVec4<int>(0, 0, 8, 8), false));
    EXPECT_TRUE(log.contains("No custom metadata\n", 3));
    EXPECT_TRUE(log.contains("'worldToNDC' needs 16 values", 2));
    EXPECT_TRUE(log.contains("metadata 'compression' skipped", 2));
    EXPECT_TRUE(log.contains("metadata 'dataWindow' skipped", 2));

    const auto a = exrheader(path);
    // The item comment appears under OpenEXR's standard name comments. The types of compression
    // and dataWindow show that the file's own attributes survived the items of the same names.
    const std::pair<const char*, const char*> types[] = {
        {"exposure", "double"}, {"offset", "v2f"},         {"position", "v3f"}, {"basis", "m33f"},
        {"worldToCamera", "m44f"}, {"comments", "string"}, {"artist", "string"}, {"compression", "compression"},
        {"dataWindow", "box2i"}};
    for (const auto& [name, type] : types) {
        ASSERT_EQ(a.count(name), 1u) << name;
        EXPECT_EQ(a.at(name).first, type) << name;
    }
    // Four values and a boolean have no attribute type here, so quad and flag are left out of the
    // file.
    for (const char* absent : {"quad", "worldToNDC", "flag", "comment"}) EXPECT_EQ(a.count(absent), 0u) << absent;
    EXPECT_EQ(a.at("exposure").second, "2.25");
    EXPECT_EQ(a.at("comments").second, "\"a note\"");
    ImageHeader header;
    ASSERT_TRUE(ImageIO::get_image_specs(CoreString(path.c_str()), header));
    EXPECT_EQ(std::string(header.comment.get_data()), "a note") << "the comment reads back";

    Imf::InputFile file(path.c_str());
    const Imath::M44f m = Imf::worldToCamera(file.header());
    // The values are laid out row by row: element [0][1] is item 1, so 1.5, and element [3][2] is
    // item 3 * 4 + 2 = 14, so 14.5.
    EXPECT_EQ(m[0][1], 1.5f);
    EXPECT_EQ(m[3][2], 14.5f);
    EXPECT_EQ(file.header().typedAttribute<Imf::DoubleAttribute>("exposure").value(), 2.25);
    expect_pixels(path, *canvas, false);
}

TEST_F(ExrSave, ScanlineRegionsInBlocksOfTheTileSize)
{
    // Rows 0-9, 10-140 (blocks of 54, 64, 13 rows) and 141-199, each region
    // continuing where the previous one ended.
    const RUzuzVec4<int> window(0, 0, 20, 200);
    // The middle region starts at row 10, inside the first row of tiles. Its first block therefore
    // has 64 - 10 = 54 rows, which brings the next block to a tile border.
    const auto canvas = make_canvas(window, 64, s_aovs);
    const ImageMap* map = canvas->get_image();
    m_app->set_image_output_file_type(0);
    const ImageSaveOptions o = exr_options(ImageIOFileFormat::SAVE_EXR_32, 1);
    std::unique_ptr<Imf::Header> header(
        ImageIOSave::build_openexr_header(m_app.get(), o, map->get_channels(), 64, window, window, true));
    ASSERT_NE(header, nullptr);
    const std::string path = temp_path("regions.exr");
    {
        Imf::OutputFile file(path.c_str(), *header);
        for (const auto& [y, h] : {std::pair<int, int>{0, 10}, {10, 131}, {141, 59}}) {
            ASSERT_TRUE(ImageIOSave::save_openexr_scanline_region(*header, file, RUzuzVec4<int>(0, y, 20, h),
                                                                  map->get_channels(), 64, o.color_space, m_app.get(),
                                                                  nullptr));
            // The file's next row must be the one after the region: 10, 141 and finally 200, one
            // past the last row. The following region depends on this.
            EXPECT_EQ(file.currentScanLine(), y + h);
        }
    }
    expect_pixels(path, *canvas, false);
}

TEST_F(ExrSave, WriteFailureIsReported)
{
    const RUzuzVec4<int> window(0, 0, 8, 8);
    const auto canvas = make_canvas(window, 16, {});
    const ImageMap* map = canvas->get_image();
    m_app->set_image_output_file_type(0);
    const ImageSaveOptions o = exr_options(ImageIOFileFormat::SAVE_EXR_32, 1);
    std::unique_ptr<Imf::Header> header(
        ImageIOSave::build_openexr_header(m_app.get(), o, map->get_channels(), 16, window, window, true));
    const std::string path = temp_path("twice.exr");
    CoreLogCapture log;
    // Stays open across both calls, since the second must meet a file whose rows 0 to 7 are
    // already written.
    Imf::OutputFile file(path.c_str(), *header);
    ASSERT_TRUE(ImageIOSave::save_openexr_scanline(*header, file, map->get_channels(), 16, o.color_space, m_app.get(),
                                                   nullptr));
    // Rows past the last one, or not following those written, are refused.
    EXPECT_FALSE(ImageIOSave::save_openexr_scanline(*header, file, map->get_channels(), 16, o.color_space, m_app.get(),
                                                    nullptr));
    EXPECT_TRUE(log.contains("ImageIOSave::save_openexr_scanline_region: OpenEXR exception: 'rows 0 to 7 do not "
                             "follow row 7 within the data window'\n",
                             1));
    // A region narrower than the file still writes whole rows.
    const std::string narrow = temp_path("narrow.exr");
    {
        Imf::OutputFile second(narrow.c_str(), *header);
        // Columns 3 and 4 are asked for, but scanline files store full rows, so the region's x and
        // width have no effect. The pixel check at the end confirms that all 8 columns are there.
        EXPECT_TRUE(ImageIOSave::save_openexr_scanline_region(*header, second, RUzuzVec4<int>(3, 0, 2, 8),
                                                              map->get_channels(), 16, o.color_space, m_app.get(),
                                                              nullptr));
        // Rows 2 and 3 lie inside the data window but were written already, so going back to them
        // must fail too.
        EXPECT_FALSE(ImageIOSave::save_openexr_scanline_region(*header, second, RUzuzVec4<int>(0, 2, 8, 2),
                                                               map->get_channels(), 16, o.color_space, m_app.get(),
                                                               nullptr));
    }
    expect_pixels(narrow, *canvas, false);
}

// Recomputes the expected pixels with a converter of its own, configured from the default colour
// space to the one in the options.
TEST_F(ExrSave, ColourConversionOnStraightColours)
{
    // Alpha 0 in column 0, 0.5 elsewhere; the colours go through the
    // conversion divided by alpha and are multiplied by it afterwards.
    const RUzuzVec4<int> window(0, 0, 8, 4);
    for (const bool tiled : {false, true}) {
        const auto canvas = make_canvas(window, 16, {});
        ImageMap* map = canvas->get_image();
        std::vector<float> alpha(32);
        for (int i = 0; i < 32; ++i) alpha[size_t(i)] = i % 8 == 0 ? 0.0f : 0.5f;
        map->get_alpha_channel()->fill_tiles(alpha.data(), window, false);
        ImageSaveOptions o = exr_options(ImageIOFileFormat::SAVE_EXR_32, 1);
        o.color_space = CoreString("sRGB");
        // With equal spaces the conversion would change nothing and the comparisons below would
        // prove nothing.
        ASSERT_NE(ColorIO::get_default_color_space_name(), o.color_space);
        const std::string path = temp_path(tiled ? "srgb_t.exr" : "srgb_s.exr");
        ASSERT_TRUE(write(path, o, *canvas, window, tiled));

        ColorIOConverter converter;
        ASSERT_TRUE(converter.configure(ColorIO::get_full_color_space_name(ColorIO::get_default_color_space_name()),
                                        ColorIO::get_full_color_space_name(o.color_space)));
        const std::vector<float> r = read_exr_channel<float>(path, "R", Imf::FLOAT);
        const std::vector<float> a = read_exr_channel<float>(path, "A", Imf::FLOAT);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                // The tiled file's data window is one whole tile wide.
                const size_t i = size_t(y * (tiled ? 16 : 8) + x);
                const float al = alpha[size_t(y * 8 + x)];
                // Where alpha is practically zero the colour is left undivided, which avoids a
                // division by zero in column 0.
                const float div = al > 0.000001f ? al : 1.0f;
                RUzuzVec4<float> p(value_of(0, x, y) / div, value_of(1, x, y) / div, value_of(2, x, y) / div, al);
                converter.convert_pixel(p);
                // Allows a few units in the last place, as the writer may round differently in
                // dividing and multiplying. Alpha is compared exactly.
                EXPECT_FLOAT_EQ(r[i], p.x * p.w) << tiled << " " << x << " " << y;
                EXPECT_EQ(a[i], p.w);
            }
        // Pixel (1, 0) is at index 1 in both layouts. Its red must differ from the canvas's value,
        // which shows that a conversion took place.
        EXPECT_NE(r[1], value_of(0, 1, 0));
    }
}
