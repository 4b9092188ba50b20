/*
 * Pins down the format tables, the dialog filter text and the file names built for layers and
 * tiles. The tests call static functions only and need no fixture or files on disk. Lists and
 * multi-line texts first pass through strings() and lines(), so that they can be compared as
 * standard vectors. The numeric values of the Save enumeration matter in several tests, so
 * reordering it means updating their tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/core_base_object.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_img_files/image_io_file_format.h"

using F = ImageIOFileFormat;

namespace {

// Copies into standard strings, which GoogleTest can compare as a whole and print on failure.
std::vector<std::string> strings(const CoreVector<CoreString>& list)
{
    std::vector<std::string> out;
    for (const CoreString& s : list) out.push_back(s.get_data());
    return out;
}

std::vector<std::string> lines(const CoreString& text)
{
    std::vector<std::string> out;
    std::string line;
    for (const char c : std::string(text.get_data())) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Added even when empty, so a text ending in a newline yields one more, empty entry. The line
    // counts in DialogFilters therefore also detect a trailing newline.
    out.push_back(line);
    return out;
}

}  // namespace

TEST(ImageIOFileFormat, NamesAndExtensionsOfTheTables)
{
    EXPECT_STREQ(F::get_load_name(F::LOAD_EXR), "Open EXR");
    EXPECT_STREQ(F::get_load_name(F::LOAD_HDR), "HDR");
    // Values outside the table, on either side, must give a placeholder and not read past it. The
    // extension lists likewise return one placeholder entry, not an empty list.
    EXPECT_STREQ(F::get_load_name(static_cast<F::Load>(8)), "unknown_format");
    EXPECT_EQ(strings(F::get_load_extensions(F::LOAD_TX)), (std::vector<std::string>{"tx", "txt", "tex"}));
    EXPECT_EQ(strings(F::get_load_extensions(static_cast<F::Load>(-1))), (std::vector<std::string>{"unknown_format"}));
    EXPECT_STREQ(F::get_save_name(F::SAVE_PNG_16), "Png (16bit)");
    EXPECT_STREQ(F::get_short_name(F::SAVE_TIFF_32), "tiff32");
    EXPECT_STREQ(F::get_short_name(F::SAVE_COUNT), "unknown_format");
    EXPECT_EQ(strings(F::get_save_extensions(F::SAVE_JPEG)), (std::vector<std::string>{"jpg", "jpeg"}));
    EXPECT_EQ(strings(F::get_save_extensions(F::SAVE_COUNT)), (std::vector<std::string>{"unknown_format"}));
    EXPECT_STREQ(F::get_compression_name(F::COMPRESSION_PROJECT_PREFERENCES), "Use project preferences");
    EXPECT_STREQ(F::get_compression_name(F::COMPRESSION_DWAB), "DWAB Compression");
    EXPECT_STREQ(F::get_compression_name(static_cast<F::OpenExrCompressionMethod>(11)), "unknown_format");
    // One entry per Save value in enumeration order, so position 6, the 16-bit PNG, has 2 bytes.
    // The loop runs to SAVE_COUNT, so a new format needs an entry here too, or the read goes past
    // the array.
    const unsigned int bytes[] = {2, 4, 1, 1, 1, 1, 2, 1, 2, 4};
    for (int f = 0; f < F::SAVE_COUNT; ++f) EXPECT_EQ(F::get_bytes_per_channel(static_cast<F::Save>(f)), bytes[f]) << f;
    // Here the answer for an unknown format is 0, so a caller that multiplies or divides by it has
    // to check first.
    EXPECT_EQ(F::get_bytes_per_channel(static_cast<F::Save>(10)), 0u);
    EXPECT_EQ(F::get_bytes_per_channel(static_cast<F::Save>(-3)), 0u);
    // The class registry must return the very same object, not an equal copy.
    EXPECT_EQ(CoreClassInfo::get_class("ImageIOFileFormat"), &F::class_info());
}

TEST(ImageIOFileFormat, ShortNamesAnyCase)
{
    // 10 is the result for a name that is not recognised. Case is ignored, but spaces are not
    // trimmed, and names without a bit depth such as "tiff" or "png" are refused. Both "tif" and
    // "tiff" spellings work when the depth follows.
    const struct {
        const char* name;
        int format;
    } cases[] = {{"exr16", 0}, {"EXR32", 1}, {"jpg", 2},   {"Bmp", 3},    {"tga", 4},    {"png8", 5},
                 {"PNG16", 6}, {"tif8", 7},  {"tiff8", 7}, {"Tif16", 8},  {"tiff32", 9}, {"tif32", 9},
                 {"tiff", 10}, {"jpeg", 10}, {"png", 10},  {"exr", 10},   {"", 10},      {" jpg", 10}};
    for (const auto& c : cases) EXPECT_EQ(F::get_save_from_short_name(CoreString(c.name)), c.format) << c.name;
}

TEST(ImageIOFileFormat, DialogFilters)
{
    const std::vector<std::string> open = lines(F::get_extension_file_filters_for_open_file());
    // ASSERT, because the lines below index up to open[8]. The first line combines the extensions
    // of the eight formats that follow, in their order.
    ASSERT_EQ(open.size(), 9u);
    EXPECT_EQ(open[0], "Known Files\t*.{exr,sxr,jpg,jpeg,bmp,tga,png,tif,tiff,tx,txt,tex,hdr}");
    EXPECT_EQ(open[1], "Open EXR\t*.{exr,sxr}");
    EXPECT_EQ(open[7], "Tx\t*.{tx,txt,tex}");
    EXPECT_EQ(open[8], "HDR\t*.{hdr}");

    const CoreString save_text = F::get_extension_file_filters_for_save_file();
    const std::vector<std::string> save = lines(save_text);
    // There is no combined line here, so line i describes Save value i.
    ASSERT_EQ(save.size(), 10u);
    EXPECT_EQ(save[0], "Open EXR (16bit)\t*.{exr}");
    EXPECT_EQ(save[1], "Open EXR (32bit)\t*.{exr}");
    EXPECT_EQ(save[2], "Jpeg\t*.{jpg,jpeg}");
    // The three TIFF labels differ, so only the part from the tab onwards is compared.
    for (int i = 7; i < 10; ++i) EXPECT_EQ(save[i].substr(save[i].find('\t')), "\t*.{tif,tiff}");
    EXPECT_TRUE(save_text.ends_with("}"));
}

TEST(ImageIOFileFormat, SupportedExtensionsFromTheImageLibrary)
{
    CoreVector<CoreString>& list = F::get_supported_extensions();
    const std::vector<std::string> all = strings(list);
    // Only some members are checked, since the full list can vary with how the image library was
    // built.
    for (const char* ext : {"exr", "sxr", "tif", "tiff", "tx", "png", "jpg", "hdr"})
        EXPECT_NE(std::find(all.begin(), all.end(), ext), all.end()) << ext;
    // The same list object is returned on each call, so a caller that changes it through the
    // reference changes it for everyone.
    EXPECT_EQ(&F::get_supported_extensions(), &list);
}

TEST(ImageIOFileFormat, LayerFileNames)
{
    // The layer name goes before the frame number when there is one: "shot.main.0012.exr" becomes
    // "shot.main_diffuse.0012.exr". In "0001.exr" the digits are the whole name, so they count as
    // the name and the layer follows them. An empty layer or an empty path leaves the path as it
    // was.
    const struct {
        const char* path;
        const char* layer;
        const char* expected;
    } cases[] = {
        {"/r/beauty.0012.exr", "diffuse", "/r/beauty_diffuse.0012.exr"},
        {"/r/beauty.exr", "diffuse", "/r/beauty_diffuse.exr"},
        {"/r/shot.main.0012.exr", "diffuse", "/r/shot.main_diffuse.0012.exr"},
        {"/r/render", "z", "/r/render_z"},
        {"/r/0001.exr", "diffuse", "/r/0001_diffuse.exr"},
        {"/r/beauty.0012.exr", "", "/r/beauty.0012.exr"},
        {"/beauty.exr", "z", "/beauty_z.exr"},
        // A bare name stays relative.
        {"beauty.0001.exr", "z", "beauty_z.0001.exr"},
        {"", "z", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(F::construct_layer_file_name(CoreString(c.path), CoreString(c.layer))), c.expected) << c.path;
}

TEST(ImageIOFileFormat, TileFileNames)
{
    // y is padded with zeros to the number of digits in x: 12 and 3 give "12-03", 100 and 7 give
    // "100-007". x is never padded, so 5 and 123 give "5-123". A missing dot before "tilex" is
    // added. The 3000-character path checks that long names are not cut.
    const struct {
        std::string path;
        int x, y;
        std::string expected;
    } cases[] = {
        {"render.", 12, 3, "render.tilex12-03."},
        {"render", 12, 3, "render.tilex12-03."},
        {"/r/out.", 5, 123, "/r/out.tilex5-123."},
        {"/r/out.", 100, 7, "/r/out.tilex100-007."},
        {"/r/out.", 0, 0, "/r/out.tilex0-0."},
        // Formatting characters in the path are kept as they are.
        {"/r/%s%d%n.", 1, 2, "/r/%s%d%n.tilex1-2."},
        {std::string(3000, 'a') + ".", 1, 1, std::string(3000, 'a') + ".tilex1-1."},
    };
    // The failure message shows only the start of the path, to keep the long case readable.
    for (const auto& c : cases)
        EXPECT_EQ(str(F::construct_tile_file_name(CoreString(c.path.c_str()), c.x, c.y)), c.expected) << c.path.substr(0, 20);
}
