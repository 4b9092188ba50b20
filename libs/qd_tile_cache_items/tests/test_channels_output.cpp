// The outputs of a channels image, read back with OpenEXR and OpenImageIO:
// a fake render's random planes through the cache into single-part,
// multi-part and split EXR files and the other formats; headers as the
// tools list them; buckets that cannot be read back; failed writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <OpenEXR/ImfMatrixAttribute.h>

#include "channels_test_support.h"
#include "qd_color/color_io_converter.h"
#include "qd_system/sys_filesystem.h"
#include "qd_tile_cache/image_cache_canvas.h"
#include "qd_tile_cache_items/private/channel_readers.h"

using namespace channels_test;

namespace {

// Eight channels in three layers: indices 0 to 3 are the beauty, 4 to 6 are diffuse and 7 is
// depth. The tests address channels by these indices and keep parallel arrays of sizes, parts and
// files in the same order, so reordering the names means changing those too.
const std::vector<std::string> FOUR_LAYERS{"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B", "depth.Z"};

// A set, so the order in which the folder is listed does not matter and a comparison with the
// expected names also catches an extra file, such as a temporary one left behind.
std::set<std::string> entries_of(const std::string& folder)
{
    std::set<std::string> out;
    for (const CoreString& name : SysFilesystem::get_files(CoreString(folder.c_str()), true, nullptr))
        out.insert(name.get_data());
    return out;
}

// Every pixel of an EXR channel against the render's channel c.
void expect_exr_channel(const std::string& path, const int& part, const std::string& name, const unsigned int& size,
                        const FakeRender& render, const int& c)
{
    // Puts the file and channel name into the failure messages below, since the callers run this
    // in loops over channels. An ASSERT here leaves this helper alone; the calling test goes on
    // with its next channel.
    SCOPED_TRACE(path + " " + name);
    const int w = render.width(), h = render.height();
    int mismatches = 0;
    // Size is bytes per sample as stored in the file: 2 compares half bit patterns, anything else
    // compares 32-bit float patterns. Comparing bits instead of values makes the check exact, so
    // even 0.0 and -0.0 count as different.
    if (size == 2) {
        const std::vector<uint16_t> read = read_exr_channel<uint16_t>(path, part, name);
        ASSERT_EQ(read.size(), size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The file's samples are indexed from the corner of the data window, the render by
                // absolute pixel position. With the region at (4, 2) and 52 wide, x = 1, y = 1
                // compares sample 53 with the render's pixel (5, 3).
                const float v = render.at(c, render.def.data_region.x + x, render.def.data_region.y + y);
                // The counter goes up for mismatching pixels alone, as the second operand runs
                // after the first has failed to match. The first three are printed, the rest are
                // just counted for the check at the end.
                if (read[size_t(y * w + x)] != expected_half(v) && mismatches++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << read[size_t(y * w + x)] << " for " << v;
            }
    } else {
        const std::vector<uint32_t> read = read_exr_channel<uint32_t>(path, part, name);
        ASSERT_EQ(read.size(), size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float v = render.at(c, render.def.data_region.x + x, render.def.data_region.y + y);
                if (read[size_t(y * w + x)] != bits_of(v) && mismatches++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << float_of(read[size_t(y * w + x)]) << " for " << v;
            }
    }
    EXPECT_EQ(mismatches, 0);
}

// Common ground of the tests: m_render goes through render_cache into a cache file, read_cache
// opens that file again, and write_target produces the images. The tests then compare those images
// with m_render, so the expected values do not pass through the cache or the writers.
class ChannelsOutput : public ChannelsTest {
protected:
    // Renders, reads the cache back and writes the targets.
    ReadCache render_and_write(const Config& config, const Values& values = Values())
    {
        render_cache(temp_path_string("shot"), config, m_render, values);
        ReadCache read = read_cache(temp_path_string("shot"));
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this function returns one. A null image is recorded as a failure, the write is skipped,
        // and the null still reaches the caller.
        EXPECT_NE(read.image, nullptr);
        if (read.image) {
            EXPECT_TRUE(read.image->write_target());
        }
        return read;
    }
    // The format chooses the beauty's sample size: 0 gives halves, 1 gives floats. The other two
    // layers have their sizes fixed by bpp, one entry per channel, keyed by layer name.
    // Compression 4 is the zip with multi-scanline blocks.
    Config exr_config(const int& format)
    {
        Config config = config_of(FOUR_LAYERS);
        config.format = format;
        config.file_name = temp_path("out.exr");
        config.compression = 4;
        config.bpp = {{"diffuse", {4, 4, 4}}, {"depth", {2}}};
        return config;
    }
    // Source of the expected values for as long as a test runs. Metadata has to be added to its
    // def before render_cache, as that call is what carries it into the cache.
    FakeRender m_render;
};

}  // namespace

TEST_F(ChannelsOutput, ExrSinglePartHalfAndFloatPerOutputSize)
{
    Values values;
    values.skipped = 3;  // never rendered: zeros, and the file says pixels remain
    ReadCache read = render_and_write(exr_config(0), values);
    const std::string path = temp_path("out.exr");
    EXPECT_EQ(exr_channels(path, 0),
              (std::map<std::string, Imf::PixelType>{{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"A", Imf::HALF},
                                                     {"diffuse.R", Imf::FLOAT}, {"diffuse.G", Imf::FLOAT},
                                                     {"diffuse.B", Imf::FLOAT}, {"depth.Z", Imf::HALF}}));
    // Bytes per channel in the order of FOUR_LAYERS: halves for the beauty from format 0, floats
    // for diffuse and a half for depth from bpp.
    const unsigned int sizes[] = {2, 2, 2, 2, 4, 4, 4, 2};
    for (int c = 0; c < 8; ++c) expect_exr_channel(path, 0, FOUR_LAYERS[size_t(c)], sizes[c], m_render, c);
    const std::string header = run("exrheader '" + path + "'");
    // The attribute must hold the same count as the canvas. If it is missing, line_of gives an
    // empty string, the number is not found in it and the check fails too.
    EXPECT_NE(line_of(header, "qd_nremaining_pixels (type int): ").find(
                  std::to_string(read.cache->get_canvas().get_progress_remaining())),
              std::string::npos)
        << header;
    // Makes sure the skipped buckets really left pixels open, so the check above is about an
    // incomplete image and not about a count of zero.
    EXPECT_GT(read.cache->get_canvas().get_progress_remaining(), 0u);
    EXPECT_NE(line_of(header, "compression (type compression): zip"), "");
    EXPECT_EQ(line_of(header, "dwaCompressionLevel"), "");
    // EXR windows include their last pixel: a region at (4, 2) of 52 by 40 pixels ends at 4 + 52 -
    // 1 = 55 and 2 + 40 - 1 = 41.
    EXPECT_NE(line_of(header, "dataWindow (type box2i): (4 2) - (55 41)"), "") << header;
    EXPECT_NE(line_of(header, "displayWindow (type box2i): (0 0) - (63 47)"), "") << header;
    // Nothing but the target is left in the folder.
    EXPECT_EQ(entries_of(temp_folder()), (std::set<std::string>{"out.exr", "shot.qd.00.dat"}));

    // Format 1 gives the beauty floats; a layer's ".bpp" still decides for it.
    Config config = exr_config(1);
    // New settings are applied to the image already read, so the same cached planes are written
    // again over out.exr without another render.
    read.image->fetch_settings(make_settings(config));
    ASSERT_TRUE(read.image->write_target());
    for (int c = 0; c < 8; ++c) expect_exr_channel(path, 0, FOUR_LAYERS[size_t(c)], c == 7 ? 2 : 4, m_render, c);
    // The key "rgba" addresses the beauty, with sizes in the order R, G, B, A. R and B become
    // halves, G and A floats, although format 1 alone would make all four floats; hence the even
    // and odd split in the loop below.
    config.bpp["rgba"] = {2, 4, 2, 4};
    read.image->fetch_settings(make_settings(config));
    ASSERT_TRUE(read.image->write_target());
    for (int c = 0; c < 4; ++c) expect_exr_channel(path, 0, FOUR_LAYERS[size_t(c)], c % 2 ? 4 : 2, m_render, c);
}

TEST_F(ChannelsOutput, ExrMultiPartAndSplitFiles)
{
    Config config = exr_config(0);
    config.multipart = true;
    ReadCache read = render_and_write(config);
    const std::string path = temp_path("out.exr");
    {
        // The braces close this reader before the split write further down replaces out.exr.
        Imf::MultiPartInputFile file(path.c_str());
        // One part per layer, in channel order. The beauty comes first and has an empty part name.
        ASSERT_EQ(file.parts(), 3);
        EXPECT_EQ(file.header(0).name(), "");
        EXPECT_EQ(file.header(1).name(), "diffuse");
        EXPECT_EQ(file.header(2).name(), "depth");
    }
    EXPECT_EQ(exr_channels(path, 0), (std::map<std::string, Imf::PixelType>{
                                         {"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"A", Imf::HALF}}));
    EXPECT_EQ(exr_channels(path, 1), (std::map<std::string, Imf::PixelType>{
                                         {"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}}));
    EXPECT_EQ(exr_channels(path, 2), (std::map<std::string, Imf::PixelType>{{"Z", Imf::HALF}}));
    // Inside a part the layer prefix is dropped, since the part name carries it. The three arrays
    // run in step over the render's channels: index 4, diffuse.R, is looked up as "R" in part 1
    // with 4 bytes per sample.
    const char* shorts[] = {"R", "G", "B", "A", "R", "G", "B", "Z"};
    const int parts[] = {0, 0, 0, 0, 1, 1, 1, 2};
    const unsigned int sizes[] = {2, 2, 2, 2, 4, 4, 4, 2};
    for (int c = 0; c < 8; ++c) expect_exr_channel(path, parts[c], shorts[c], sizes[c], m_render, c);
    // Nothing was skipped in this render, and a complete image carries no such attribute.
    EXPECT_EQ(line_of(run("exrheader '" + path + "'"), "qd_nremaining_pixels"), "");

    // Split: one file per layer under short names.
    config.multipart = false;
    // The split replaces the parts, so multipart goes off first. The beauty keeps the plain file
    // name and each other layer adds its own name before the extension, as in out_diffuse.exr.
    config.split = true;
    read.image->fetch_settings(make_settings(config));
    ASSERT_TRUE(read.image->write_target());
    const std::string files[] = {temp_path("out.exr"), temp_path("out.exr"), temp_path("out.exr"), temp_path("out.exr"),
                                 temp_path("out_diffuse.exr"), temp_path("out_diffuse.exr"), temp_path("out_diffuse.exr"),
                                 temp_path("out_depth.exr")};
    // Four channels, not eight: out.exr from the multi-part write has been replaced by a file with
    // the beauty alone.
    EXPECT_EQ(exr_channels(files[0], 0).size(), 4u);
    EXPECT_EQ(exr_channels(files[4], 0).size(), 3u);
    EXPECT_EQ(exr_channels(files[7], 0), (std::map<std::string, Imf::PixelType>{{"Z", Imf::HALF}}));
    for (int c = 0; c < 8; ++c) expect_exr_channel(files[c], 0, shorts[c], sizes[c], m_render, c);

    // aov_select diffuse only: the single file holds diffuse's channels only.
    config.split = false;
    // The channels keep their long names here even though one layer is left, because short names
    // go with separate parts or files and not with the number of layers.
    config.aov_select = {"diffuse"};
    read.image->fetch_settings(make_settings(config));
    ASSERT_TRUE(read.image->write_target());
    EXPECT_EQ(exr_channels(path, 0), (std::map<std::string, Imf::PixelType>{
                                         {"diffuse.R", Imf::FLOAT}, {"diffuse.G", Imf::FLOAT}, {"diffuse.B", Imf::FLOAT}}));
    // No layer enabled: a warning and no file touched.
    config.aov_select = {"nothing"};
    read.image->fetch_settings(make_settings(config));
    // Opened just before the write, so the fetch_settings calls above cannot put messages into it.
    // Level 2 is the level at which the warning is looked up below.
    CoreLogCapture log(2);
    EXPECT_FALSE(read.image->write_target());
    EXPECT_TRUE(log.contains("No layers enabled for image output. Target is NULL.\n", 2));
}

// Each format read back in its own pixel type, against OpenImageIO's own
// conversion of the cached floats (alpha is 1, so nothing is premultiplied).
TEST_F(ChannelsOutput, OtherFormatsThroughOpenImageIO)
{
    // Each row ties a format number to the file it must produce, the sample type in that file and
    // its channel count. JPEG has no alpha, hence three channels, and is lossy, so it is judged by
    // its mean error instead of byte by byte.
    const struct {
        int format;
        const char* file;
        OIIO::TypeDesc type;
        int channels;
        bool exact;
    } rows[] = {
        {5, "out.png", OIIO::TypeDesc::UINT8, 4, true},   {6, "out.png", OIIO::TypeDesc::UINT16, 4, true},
        {7, "out.tif", OIIO::TypeDesc::UINT8, 4, true},   {8, "out.tif", OIIO::TypeDesc::UINT16, 4, true},
        {9, "out.tif", OIIO::TypeDesc::FLOAT, 4, true},   {3, "out.bmp", OIIO::TypeDesc::UINT8, 4, true},
        {2, "out.jpg", OIIO::TypeDesc::UINT8, 3, false},
    };
    Config config = config_of({"R", "G", "B", "A"});
    Values values;
    // Integer samples cover 0 to 1, so values outside that range would be clipped and many
    // different errors would look alike. Channel 3, the alpha, is set to one.
    values.low = 0.0f;
    values.high = 1.0f;
    values.ones = {3};
    // The name keeps its .exr extension for every row, while the files are opened as out.png,
    // out.tif and so on. That the extension follows the format is therefore tested as well.
    config.file_name = temp_path("out.exr");
    render_cache(temp_path_string("shot"), config, m_render, values);
    ReadCache read = read_cache(temp_path_string("shot"));
    ASSERT_NE(read.image, nullptr);
    const int w = m_render.width(), h = m_render.height();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file + std::to_string(row.format));
        config.format = row.format;
        read.image->fetch_settings(make_settings(config));
        ASSERT_TRUE(read.image->write_target());
        auto input = OIIO::ImageInput::open(temp_path(row.file));
        ASSERT_TRUE(input);
        const OIIO::ImageSpec spec = input->spec();
        EXPECT_EQ(spec.width, w);
        EXPECT_EQ(spec.height, h);
        ASSERT_EQ(spec.nchannels, row.channels);
        // Several rows write the same file name, such as formats 5 and 6 with out.png. The sample
        // type shows that this row's write replaced the one before.
        EXPECT_EQ(spec.format, row.type);
        const size_t bytes = row.type.size();
        std::vector<unsigned char> pixels(size_t(w) * size_t(h) * size_t(row.channels) * bytes);
        // Reading in the file's own type means OpenImageIO does no conversion, and the bytes
        // compared are those that were stored.
        ASSERT_TRUE(input->read_image(0, 0, 0, row.channels, row.type, pixels.data()));
        int mismatches = 0;
        double error = 0.0;
        for (int y = 0; y < h && mismatches < 3; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < row.channels; ++c) {
                    const float v = m_render.at(c, m_render.def.data_region.x + x, m_render.def.data_region.y + y);
                    // Four bytes hold one sample of the widest type in the table, a float. The
                    // narrower types fill just the first one or two, and the comparison looks at
                    // no more than that.
                    unsigned char expected[4] = {0, 0, 0, 0};
                    OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, &v, row.type, expected, 1);
                    // Byte offset in interleaved pixels. For 52 pixels a row, four channels and
                    // two bytes, channel 2 of pixel (1, 1) starts at ((1 * 52 + 1) * 4 + 2) * 2 =
                    // 428.
                    const unsigned char* got = pixels.data() + ((size_t(y) * size_t(w) + size_t(x)) * size_t(row.channels) + size_t(c)) * bytes;
                    if (row.exact) {
                        if (std::memcmp(got, expected, bytes) != 0 && mismatches++ < 3)
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << " of " << v;
                    } else {
                        error += std::fabs(double(*got) - double(expected[0]));
                    }
                }
        EXPECT_EQ(mismatches, 0);
        if (!row.exact) {
            // Mean difference per sample on the 0 to 255 scale. The bound is wide because random
            // pixels have the fine detail that JPEG keeps worst; it still tells a matching picture
            // from a wrong one.
            EXPECT_LT(error / (double(w) * h * row.channels), 40.0) << "lossy, but the same picture";
        }
    }
}

TEST_F(ChannelsOutput, OneChannelLayerAndColourConversion)
{
    // Every layer in its own TIFF of floats: the beauty converted from
    // linear to its colour space, the others to the scene-linear role.
    Config config = config_of({"R", "G", "B", "A", "depth.Z"});
    config.format = 9;
    // Together with the TIFF format this gives the layers beyond the beauty their own files: depth
    // is read from out_depth.tif below.
    config.all_formats = true;
    config.color_space = "sRGB";
    config.file_name = temp_path("out.tif");
    Values values;
    values.low = 0.0f;
    values.high = 1.0f;
    render_cache(temp_path_string("shot"), config, m_render, values);
    ReadCache read = read_cache(temp_path_string("shot"));
    ASSERT_NE(read.image, nullptr);
    ASSERT_TRUE(read.image->write_target());
    const int w = m_render.width(), h = m_render.height();
    // The expected beauty is built as interleaved RGBA straight from the render and then converted
    // in place with OpenColorIO-style source and target names, so the file has to match it bit for
    // bit.
    std::vector<float> beauty(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                beauty[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] =
                    m_render.at(c, m_render.def.data_region.x + x, m_render.def.data_region.y + y);
    ColorIOConverter converter;
    ASSERT_TRUE(converter.configure("linear", "sRGB"));
    ASSERT_TRUE(converter.convert_buffer(beauty.data(), unsigned(w), unsigned(h), 4));
    {
        auto input = OIIO::ImageInput::open(temp_path("out.tif"));
        ASSERT_TRUE(input);
        std::vector<float> pixels(beauty.size());
        ASSERT_TRUE(input->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, pixels.data()));
        size_t mismatches = 0;
        // Each unequal pair adds one. Bit patterns are compared, as the written pixels are
        // expected to go through the same conversion with the same result.
        for (size_t i = 0; i < pixels.size(); ++i) mismatches += bits_of(pixels[i]) != bits_of(beauty[i]);
        EXPECT_EQ(mismatches, 0u);
    }
    // The one channel as (v, 0, 0, 1), unconverted.
    auto input = OIIO::ImageInput::open(temp_path("out_depth.tif"));
    ASSERT_TRUE(input);
    std::vector<float> pixels(size_t(w) * size_t(h) * 4);
    ASSERT_TRUE(input->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, pixels.data()));
    size_t mismatches = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float* p = pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            // Channel 4 of this render is depth.Z, the first one after the beauty's four.
            const float v = m_render.at(4, m_render.def.data_region.x + x, m_render.def.data_region.y + y);
            // The value must come through bit for bit, which also shows that the beauty's colour
            // conversion was not applied to it. The filler channels are plain constants, so
            // comparing them as floats is enough.
            mismatches += bits_of(p[0]) != bits_of(v) || p[1] != 0.0f || p[2] != 0.0f || p[3] != 1.0f;
        }
    EXPECT_EQ(mismatches, 0u);

    // More than four channels: four are written, the others named once.
    Config wide = config_of({"R", "G", "B", "A", "w.a", "w.b", "w.c", "w.d", "w.e", "w.f"});
    // Layer w has six channels, a to f. The file takes the first four in order, so e and f are
    // left for the warning.
    wide.format = 9;
    wide.all_formats = true;
    wide.file_name = temp_path("wide.tif");
    render_cache(temp_path_string("wide"), wide, m_render, values);
    ReadCache wide_read = read_cache(temp_path_string("wide"));
    ASSERT_NE(wide_read.image, nullptr);
    CoreLogCapture log(2);
    ASSERT_TRUE(wide_read.image->write_target());
    // One message for the whole write: the two dropped channels share it, and the beauty with its
    // four channels adds none.
    EXPECT_EQ(log.get_count(), 1u) << log.get_all_text().get_data();
    EXPECT_TRUE(log.contains("'w.e', 'w.f' are not written", 2));
    auto wide_input = OIIO::ImageInput::open(temp_path("wide_w.tif"));
    ASSERT_TRUE(wide_input);
    EXPECT_EQ(wide_input->spec().nchannels, 4);
}

// Headers as exrheader and oiiotool list them: compression, the DWA level
// for DWA only, the cache metadata with its types, the comment; metadata
// naming what the writer sets itself changes nothing.
TEST_F(ChannelsOutput, HeadersListedByTheTools)
{
    Config config = config_of({"R", "G", "B", "A"});
    config.file_name = temp_path("out.exr");
    config.comment = "first light";
    // The sixteen elements run from 0.5 to 15.5. They are all different, so a transposed matrix
    // would not match, and all exact in a float, so they can be compared for equality later.
    RUzuzMatrix4x4<float> camera;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) camera.m[i][j] = float(i * 4 + j) + 0.5f;
    m_render.def.metadata.add("artist", ImageCacheSetting(CoreString("somebody")));
    m_render.def.metadata.add("frame", ImageCacheSetting(int(1001)));
    m_render.def.metadata.add("gain", ImageCacheSetting(0.75f));
    m_render.def.metadata.add("scale", ImageCacheSetting(2.5));
    m_render.def.metadata.add("camera", ImageCacheSetting(camera));
    m_render.def.metadata.add("flag", ImageCacheSetting(true));
    // These three collide with what the writer decides itself. The values are chosen to show up if
    // they got through: 12 remaining pixels in a complete image, an aspect ratio of 3 instead of
    // 1, and 4 bits per sample instead of 16.
    m_render.def.metadata.add("qd_nremaining_pixels", ImageCacheSetting(int(12)));
    m_render.def.metadata.add("pixelAspectRatio", ImageCacheSetting(3.0f));
    m_render.def.metadata.add("oiio:BitsPerSample", ImageCacheSetting(int(4)));
    render_cache(temp_path_string("shot"), config, m_render);
    ReadCache read = read_cache(temp_path_string("shot"));
    ASSERT_NE(read.image, nullptr);
    const std::string path = temp_path("out.exr");
    // Maps the compression setting to the text exrheader prints for it. The last two rows cover 0
    // and a number outside the list, both of which give an uncompressed file.
    const struct {
        int method;
        const char* name;
        bool dwa;
    } methods[] = {{1, "none", false},
                   {2, "run-length encoding", false},
                   {3, "zip, individual scanlines", false},
                   {4, "zip, multi-scanline blocks", false},
                   {5, "piz", false},
                   {6, "pxr24", false},
                   {7, "b44", false},
                   {8, "b44a", false},
                   {9, "dwa, small scanline blocks", true},
                   {10, "dwa, medium scanline blocks", true},
                   {0, "none", false},
                   {42, "none", false}};
    for (const auto& m : methods) {
        SCOPED_TRACE(m.method);
        config.compression = m.method;
        read.image->fetch_settings(make_settings(config));
        ASSERT_TRUE(read.image->write_target());
        const std::string header = run("exrheader '" + path + "'");
        // The whole line is compared, not a part of it, so that neighbours such as b44 and b44a
        // cannot be taken for each other.
        EXPECT_EQ(line_of(header, "compression (type compression):"), std::string("compression (type compression): ") + m.name)
            << header;
        EXPECT_EQ(line_of(header, "dwaCompressionLevel (type float)") != "", m.dwa) << header;
    }
    // This is the file of the last round, method 42. The metadata does not depend on the
    // compression, so one file is enough for the checks below.
    const std::string header = run("exrheader '" + path + "'");
    EXPECT_NE(line_of(header, "artist (type string): \"somebody\""), "") << header;
    EXPECT_NE(line_of(header, "frame (type int): 1001"), "") << header;
    EXPECT_NE(line_of(header, "gain (type float): 0.75"), "") << header;
    EXPECT_NE(line_of(header, "scale (type double): 2.5"), "") << header;
    EXPECT_NE(line_of(header, "camera (type m44f):"), "") << header;
    EXPECT_NE(line_of(header, "comment (type string): \"first light\""), "") << header;
    EXPECT_NE(line_of(header, "pixelAspectRatio (type float): 1"), "") << header;
    EXPECT_EQ(line_of(header, "flag"), "") << "bools are not written";
    EXPECT_EQ(line_of(header, "qd_nremaining_pixels"), "") << "complete: metadata cannot say otherwise";
    {
        Imf::MultiPartInputFile file(path.c_str());
        // The exrheader check above only shows that the attribute exists with its type; the
        // elements are compared here. The lookup gives null if the attribute is missing or has
        // another type.
        const auto* m = file.header(0).findTypedAttribute<Imf::M44fAttribute>("camera");
        ASSERT_NE(m, nullptr);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(m->value()[i][j], camera.m[i][j]);
    }

    // OpenImageIO lists the same types.
    const std::string listed = run("oiiotool --info -v '" + path + "'");
    EXPECT_NE(line_of(listed, "artist: \"somebody\""), "") << listed;
    EXPECT_NE(line_of(listed, "frame: 1001"), "") << listed;
    EXPECT_NE(line_of(listed, "gain: 0.75"), "") << listed;
    EXPECT_NE(line_of(listed, "scale: 2.5"), "") << listed;
    EXPECT_NE(line_of(listed, "camera: 0.5, 1.5, 2.5"), "") << listed;

    // Through OpenImageIO: what PNG and TIFF keep of it; the cache's
    // "oiio:BitsPerSample" changes nothing.
    config.format = 6;
    config.file_name = temp_path("out.png");
    config.color_space = "sRGB";
    read.image->fetch_settings(make_settings(config));
    ASSERT_TRUE(read.image->write_target());
    const std::string png = run("oiiotool --info -v '" + temp_path("out.png") + "'");
    // The name set as color_space reaches the PNG, and the lower-case "artist" from the cache
    // comes back under the spelling "Artist" that OpenImageIO uses.
    EXPECT_NE(line_of(png, "ColorSpace: \"sRGB\""), "") << png;
    EXPECT_NE(line_of(png, "Artist: \"somebody\""), "") << png;
    EXPECT_NE(png.find("uint16 png"), std::string::npos) << png;
    config.format = 8;
    config.file_name = temp_path("out.tif");
    read.image->fetch_settings(make_settings(config));
    ASSERT_TRUE(read.image->write_target());
    const std::string tif = run("oiiotool --info -v '" + temp_path("out.tif") + "'");
    EXPECT_NE(line_of(tif, "Artist: \"somebody\""), "") << tif;
    EXPECT_NE(line_of(tif, "oiio:BitsPerSample: 16"), "") << tif;
}

// Stored planes that cannot be read back are written as zeros, with one
// warning per file naming the bucket; the constants stay.
TEST_F(ChannelsOutput, UnreadablePlanesBecomeZerosWithOneWarningPerFile)
{
    // Floats for the beauty let zeros and kept values be compared by their bits, and the split
    // gives three files, which is where the upper limit of three warnings comes from.
    Config config = exr_config(1);
    config.split = true;
    render_cache(temp_path_string("shot"), config, m_render);
    ReadCache read = read_cache(temp_path_string("shot"));
    ASSERT_NE(read.image, nullptr);
    // The cache file loses its second half after it was read.
    const std::string cache_file = temp_path("shot.qd.00.dat");
    struct stat info;
    ASSERT_EQ(stat(cache_file.c_str(), &info), 0);
    const off_t cut = info.st_size / 2;
    // The order matters: the cache is read while the file is whole, so the image knows where its
    // planes lie, and the planes themselves are fetched during write_target, when the second half
    // is gone.
    ASSERT_EQ(truncate(cache_file.c_str(), cut), 0);
    CoreLogCapture log(2);
    // Lost planes do not fail the write; the result is a complete file with zeros in it.
    ASSERT_TRUE(read.image->write_target());
    // At most one warning per file, one of them for the beauty's.
    const std::vector<CoreString> warnings = log.get_texts(2);
    EXPECT_GE(warnings.size(), 1u);
    EXPECT_LE(warnings.size(), 3u) << log.get_all_text().get_data();
    std::set<std::string> warned;
    for (const CoreString& w : warnings) {
        const std::string text = w.get_data();
        EXPECT_NE(text.find("cannot be read back"), std::string::npos) << text;
        EXPECT_NE(text.find("bucket ["), std::string::npos) << text;
        // Keeps the text from the file name to the end of the message. As the set must end up as
        // large as the list of warnings, no file may be named twice.
        warned.insert(text.substr(text.rfind("': '") + 4));
    }
    EXPECT_EQ(warned.size(), warnings.size());
    EXPECT_EQ(warned.count(temp_path("out.exr") + "' holds zeros there.\n"), 1u);
    // Every pixel is either the cached value or, for a plane lying past the cut, zero.
    const ImageCacheCanvas& canvas = read.cache->get_canvas();
    const std::vector<uint32_t> red = read_exr_channel<uint32_t>(temp_path("out.exr"), 0, "R");
    int zeroed = 0, kept = 0;
    for (const ImageCacheCanvas::BucketNode& node : canvas.get_bucket_nodes()) {
        // The index comes from the node's address inside the array, so the loop variable has to
        // stay a reference; a copy would give a meaningless difference.
        const unsigned int index = unsigned(&node - canvas.get_bucket_nodes().get_data());
        // The beauty's planes of a bucket are fetched with one read.
        const ChannelsImage::ChannelData* d = read.image->get_channel_data(int(index));
        const unsigned int pixels = unsigned(node.rect.z * node.rect.w);
        unsigned int stored = 0;
        // Counts which of the four beauty planes take up space in the cache file. Constant planes
        // do not, and so add nothing to the length of the read.
        for (int c = 0; c < 4; ++c) stored += d[c].value == ChannelsImage::STORED;
        // The read starts at the first plane and spans all the stored ones, four bytes per pixel.
        // For a 16 by 16 bucket with four stored planes that is 4 * 256 * 4 = 4096 bytes. If its
        // end passes the cut, red is zero too, even where its own bytes lie before the cut. A
        // constant red plane is not affected.
        const bool lost = d[0].value == ChannelsImage::STORED && d[0].position + 4u * pixels * stored > unsigned(cut);
        for (int y = node.rect.y; y < node.rect.y + node.rect.w; ++y)
            for (int x = node.rect.x; x < node.rect.x + node.rect.z; ++x) {
                // Red holds the data region alone, so its corner (4, 2) is taken off and rows are
                // 52 samples long: pixel (5, 3) is sample 53.
                const uint32_t got = red[size_t(y - 2) * 52 + size_t(x - 4)];
                if (lost) {
                    EXPECT_EQ(got, 0u);
                    ++zeroed;
                } else {
                    EXPECT_EQ(got, bits_of(m_render.at(0, x, y)));
                    ++kept;
                }
            }
    }
    // Both kinds of bucket must occur, otherwise one of the two branches above would have checked
    // nothing.
    EXPECT_GT(zeroed, 0);
    EXPECT_GT(kept, 0);
}

// A write that fails leaves the previous output and no temporary file; a
// target that is not a regular file is never opened or replaced.
TEST_F(ChannelsOutput, FailedWritesKeepThePreviousOutput)
{
    // Two layers of one name cannot both be parts of one file.
    Config config = config_of({"a.x", "b.x", "a.y"});
    config.file_name = temp_path("out.exr");
    render_cache(temp_path_string("shot"), config, m_render);
    ReadCache read = read_cache(temp_path_string("shot"));
    ASSERT_NE(read.image, nullptr);
    ASSERT_TRUE(read.image->write_target());
    // The header listing stands for the earlier output: it must read the same after the failed
    // write.
    const std::string before = run("exrheader '" + temp_path("out.exr") + "'");
    config.multipart = true;
    read.image->fetch_settings(make_settings(config));
    {
        CoreLogCapture log(1);
        EXPECT_FALSE(read.image->write_target());
        EXPECT_TRUE(log.contains("Channels::write_exr_scanline_multipart: OpenEXR exception: '", 1));
    }
    EXPECT_EQ(run("exrheader '" + temp_path("out.exr") + "'"), before);
    EXPECT_EQ(entries_of(temp_folder()), (std::set<std::string>{"out.exr", "shot.qd.00.dat"}));

    // Opening a named pipe for writing waits until something reads from it, so a writer that tried
    // would hang the test here. The failure has to come from looking at the file type first.
    ASSERT_EQ(mkfifo(temp_path("pipe.exr").c_str(), 0600), 0);
    config.multipart = false;
    config.file_name = temp_path("pipe.exr");
    read.image->fetch_settings(make_settings(config));
    CoreLogCapture log(1);
    EXPECT_FALSE(read.image->write_target());
    EXPECT_TRUE(log.contains("is not a regular file", 1));
    ImageCacheTarget target;
    // The failure is kept with the target and can be asked for after write_target has returned.
    read.image->query_target(target);
    EXPECT_EQ(target.get_status(), ImageCacheTarget::TARGET_OPEN_FAILED);
}

// The writers read blocks of tile rows into alternating slots: each block
// holds its tile rows' rows one after the other, as reading them one by one
// gives them (the first tile row clipped by the data region).
TEST_F(ChannelsOutput, TileRowBlocksHoldTheRowsOfSingleTileRows)
{
    ReadCache read = render_and_write(exr_config(0));
    ASSERT_NE(read.image, nullptr);
    const ImageCacheCanvas& canvas = read.cache->get_canvas();
    // These sizes belong to the reader and differ from those the file was written with. Mixing 2
    // and 4 within a layer gives neighbouring planes different lengths, so a wrong plane offset
    // would show.
    const std::vector<uint32_t> sizes{2, 4, 2, 4, 4, 2, 4, 2};
    const int count = int(sizes.size());
    const int w = canvas.get_data_region().z;
    // The loops below count tile rows from 0 to 2, which these two checks pin down: with 16 rows
    // to a tile, the region's rows 2 to 41 touch exactly three.
    ASSERT_EQ(canvas.get_tile_coord_min_y(), 0);
    ASSERT_EQ(canvas.get_tile_coord_max_y(), 2);
    channel_readers::ChannelTileRowReader single(*read.image, canvas, 0, count, sizes);
    ASSERT_TRUE(single.init());
    // Per channel, every row of the data region as single tile rows give them.
    std::vector<std::vector<unsigned char>> expected(sizes.size());
    for (int ty = 0; ty <= 2; ++ty) {
        const int rows = single.read_tile_row(ty);
        EXPECT_EQ(rows, single.get_tile_row_rows(ty));
        for (int c = 0; c < count; ++c) {
            const unsigned char* plane = single.get_plane(c);
            // The rows are copied out after each read, so the expected data does not depend on a
            // plane staying intact through the next one.
            expected[size_t(c)].insert(expected[size_t(c)].end(), plane, plane + size_t(rows) * size_t(w) * sizes[size_t(c)]);
        }
    }
    // Tile row 0 loses the two rows above the region, 16 - 2 = 14, and tile row 2 covers rows 32
    // to 41, which is 10. With the full 16 between them that makes 40.
    EXPECT_EQ(single.get_tile_row_rows(0), 14);
    EXPECT_EQ(single.get_tile_row_rows(2), 10);
    uint64_t tile_row_bytes = 0;
    // Memory for one unclipped tile row of all channels: the sizes add up to 24 bytes a pixel, so
    // 52 * 16 * 24 = 19968 bytes.
    for (const uint32_t& size : sizes) tile_row_bytes += uint64_t(w) * 16u * size;
    // A budget of zero still gives one tile row per block, and a very large one stops at the three
    // the canvas has. Room for two tile rows gives blocks of two although there are two slots, so
    // the budget counts per slot.
    const struct {
        uint64_t budget;
        int block;
    } cases[] = {{0, 1}, {2 * tile_row_bytes, 2}, {100 * tile_row_bytes, 3}};
    for (const auto& test : cases) {
        channel_readers::ChannelTileRowReader blocks(*read.image, canvas, 0, count, sizes);
        ASSERT_TRUE(blocks.init_blocks(test.budget, 2));
        EXPECT_EQ(blocks.get_block_tile_rows(), test.block);
        EXPECT_EQ(blocks.get_slot_count(), 2);
        int slot = 0;
        size_t row = 0;
        // With blocks of two, the first pass reads tile rows 0 and 1 into slot 0, and the second
        // reads the one left, 3 - 2 = 1, into slot 1.
        for (int ty = 0; ty <= 2; ty += test.block, slot = 1 - slot) {
            const int n = std::min(test.block, 3 - ty);
            const int rows = blocks.read_tile_rows(ty, n, slot);
            for (int c = 0; c < count; ++c) {
                const size_t bytes = size_t(rows) * size_t(w) * sizes[size_t(c)];
                // Start of this block in the channel's expected bytes. In the second block of two
                // tile rows, row is 14 + 16 = 30, so a 4-byte channel starts at 30 * 52 * 4 = 6240
                // and its 2080 bytes end exactly at 8320.
                const size_t at = row * size_t(w) * sizes[size_t(c)];
                // Stops the test if a block reports too many rows, before memcmp would read past
                // the expected data.
                ASSERT_LE(at + bytes, expected[size_t(c)].size());
                EXPECT_EQ(std::memcmp(blocks.get_plane(c, slot), expected[size_t(c)].data() + at, bytes), 0)
                    << "block " << test.block << " tile row " << ty << " channel " << c;
            }
            row += size_t(rows);
        }
        // The blocks together must cover the region's 40 rows; without this, a reader that
        // returned no rows would pass the comparisons above.
        EXPECT_EQ(row, 40u);
        // More tile rows than a block holds, or no slot, read nothing.
        EXPECT_EQ(blocks.read_tile_rows(0, test.block + 1, 0), 0);
        EXPECT_EQ(blocks.read_tile_rows(0, 1, 2), 0);
    }
}
