// Start-up: the built-in configuration, its LUT files, names and enumerations.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "color_fixture.h"

namespace {

// getline drops the newline and yields no extra empty line for one at the end of the text, so
// back() is the last line with content when the file ends in a single newline.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST_F(ColorTest, StartUpBuildsTheBuiltInConfigurationAndItsEnumerations)
{
    ColorIOManager& m = start();
    EXPECT_EQ(strings(m.get_color_space_names()), (std::vector<std::string>{"sRGB", "Cineon", "linear"}));
    // Colour-space labels count from 1, while the view labels below carry the zero-based index of
    // the space they show: Cineon is 2 here and 1 there.
    EXPECT_EQ(labels("color_space"), (std::vector<std::string>{"Orvanta|sRGB=1", "Orvanta|Cineon=2", "Orvanta|linear=3"}));
    EXPECT_EQ(labels("view_transform"),
              (std::vector<std::string>{"Orvanta.sRGB=0", "Orvanta.Cineon=1", "Orvanta.linear=2"}));
    EXPECT_EQ(labels("color_decision_list"), (std::vector<std::string>{"No CDL=0"}));
    EXPECT_EQ(strings(m.get_CDL_names()), (std::vector<std::string>{"No CDL"}));
    EXPECT_EQ(labels("roles_enum"),
              (std::vector<std::string>{"color_picking=0", "color_timing=1", "compositing_log=2", "data=3", "default=4",
                                        "matte_paint=5", "reference=6", "texture_paint=7"}));
    // The facade's placeholders are not set yet: the first labels are empty.
    EXPECT_EQ(labels("color_picking").front(), "=0");
    EXPECT_EQ(labels("internal_color_space").size(), 4u);
    EXPECT_TRUE(m.is_using_orvanta_config());
    EXPECT_EQ(m.get_ROLE_SCENE_LINEAR(), "linear");
    EXPECT_EQ(m.get_default_display_view(), "Orvanta.sRGB");

    // Each definition is flattened to one string, with a star for a built-in one, so a mismatch
    // prints the whole record. The table order, linear first, differs from the order of the names
    // above.
    std::vector<std::string> records;
    for (const auto& def : m.get_orvanta_color_spaces())
        records.push_back(std::string(def.name.get_data()) + (def.builtin ? "*" : "") + " " + std::to_string(def.allocation) +
                          " " + std::to_string(def.allocation_vars[0]) + " " + std::to_string(def.allocation_vars[1]));
    EXPECT_EQ(records, (std::vector<std::string>{"linear* 2 -15.000000 6.000000", "sRGB* 1 -0.125000 1.125000",
                                                 "Cineon* 1 -0.125000 1.125000"}));
    ASSERT_EQ(m.get_orvanta_color_decision_lists().get_count(), 1u);
    EXPECT_TRUE(m.get_orvanta_color_decision_lists()[0].builtin);

    // Three events, nothing at warning level or above.
    const std::vector<std::string> events = m_events->take();
    // Only presence is checked, so the order in which the events arrive does not matter.
    for (const char* e : {"lut", "cdl", "linear"}) EXPECT_NE(std::find(events.begin(), events.end(), e), events.end()) << e;
    EXPECT_TRUE(problems().empty()) << m_log->get_all_text().get_data();
}

TEST_F(ColorTest, StartUpWritesTheLutFilesOnceAndTheyHoldTheCurves)
{
    start();
    const std::vector<std::string> srgb = lines_of(read_file(luts() + "srgb.spi1d"));
    const std::vector<std::string> cineon = lines_of(read_file(luts() + "cineon.spi1d"));
    for (const auto* file : {&srgb, &cineon}) {
        // Five header lines, 4101 samples and the closing brace make 4107 lines.
        ASSERT_EQ(file->size(), 5u + 4101u + 1u);
        EXPECT_EQ((*file)[0], "Version 1");
        EXPECT_EQ((*file)[1], "From -0.125 1.125");
        EXPECT_EQ((*file)[2], "Length 4101");
        EXPECT_EQ((*file)[3], "Components 1");
        EXPECT_EQ((*file)[4], "{");
        EXPECT_EQ(file->back(), "}");
        // The first sample belongs to input -0.125, where both curves are below zero, hence the
        // minus sign after the indent.
        EXPECT_EQ((*file)[5].substr(0, 9), "        -");
    }
    auto sample = [](const std::vector<std::string>& file, int i) { return std::stod(file[5 + i]); };
    const struct {
        const std::vector<std::string>* file;
        int index;
        double value;
    } cases[] = {{&srgb, 0, -0.0096749}, {&srgb, 542, 0.0031149}, {&srgb, 543, 0.0031386}, {&srgb, 4100, 1.3083},
                 {&cineon, 0, -0.0089426}, {&cineon, 410, -0.0056508}, {&cineon, 4100, 36.099}};
    // The tolerance is relative because the values run from about 0.003 to 36. Samples 542 and 543
    // lie on either side of the sRGB switch from line to power curve: their offsets are about
    // 0.16524 and 0.16555, and the switch is at 0.16545.
    for (const auto& c : cases) EXPECT_NEAR(sample(*c.file, c.index), c.value, std::abs(c.value) * 2e-4) << c.index;
    // Every sample reads back as the 32-bit float the curve gives.
    for (int i = 0; i < 4101; ++i) {
        // The comparison below is exact, so the float steps must keep this order; another grouping
        // could round the last bit differently. Index 4100 gives offset 1.25 and so x = 1.125, the
        // upper end of the range.
        const float offset = static_cast<float>(i) * (1.25f / 4100.0f);
        const float x = -0.125f + offset;
        // The switch is tested on the offset, not on x: 0.16545 - 0.125 = 0.04045, the usual sRGB
        // break point.
        const float expected = offset >= 0.16545f ? std::pow((x + 0.055f) / 1.055f, 2.4f) : x / 12.92f;
        ASSERT_EQ(std::stof(srgb[5 + i]), expected) << i;
    }

    // A second start-up in the same folder writes nothing.
    struct stat before_srgb {}, before_cineon {}, after_srgb {}, after_cineon {};
    ASSERT_EQ(stat((luts() + "srgb.spi1d").c_str(), &before_srgb), 0);
    ASSERT_EQ(stat((luts() + "cineon.spi1d").c_str(), &before_cineon), 0);
    // The manager has to go first, so that the second start() builds everything anew and meets the
    // files already on disk.
    ColorIOManager::destroy();
    start();
    ASSERT_EQ(stat((luts() + "srgb.spi1d").c_str(), &after_srgb), 0);
    ASSERT_EQ(stat((luts() + "cineon.spi1d").c_str(), &after_cineon), 0);
    // A file replaced through a rename would have another inode, and one rewritten in place
    // another modification time, so the two checks cover both ways of writing.
    EXPECT_EQ(before_srgb.st_ino, after_srgb.st_ino);
    EXPECT_EQ(before_srgb.st_mtim.tv_nsec, after_srgb.st_mtim.tv_nsec);
    EXPECT_EQ(before_cineon.st_ino, after_cineon.st_ino);
    // Nothing but the two LUT files lies in the folder (no temporary file left).
    EXPECT_EQ(file_count(luts()), 2u);
}
