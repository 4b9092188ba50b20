// The built-in configuration's curves, the LUT writer and the custom colour spaces.
#include <cmath>

#include "color_fixture.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// A CDL computes (in * slope + offset) ^ power, then saturation. With offset 0, power 1 and
// saturation 1 only the slope is left, so this grade doubles its input.
const char* const s_cdl_double = R"(<?xml version="1.0" encoding="UTF-8"?>
<ColorCorrection id="grade">
  <SOPNode><Slope>2 2 2</Slope><Offset>0 0 0</Offset><Power>1 1 1</Power></SOPNode>
  <SATNode><Saturation>1</Saturation></SATNode>
</ColorCorrection>
)";

const char* const s_ccc_two = R"(<?xml version="1.0" encoding="UTF-8"?>
<ColorCorrectionCollection xmlns="urn:ASC:CDL:v1.2">
  <ColorCorrection id="first">
    <SOPNode><Slope>1.5 1.5 1.5</Slope><Offset>0 0 0</Offset><Power>1 1 1</Power></SOPNode>
    <SATNode><Saturation>1</Saturation></SATNode>
  </ColorCorrection>
  <ColorCorrection id="second">
    <SOPNode><Slope>3 3 3</Slope><Offset>0 0 0</Offset><Power>1 1 1</Power></SOPNode>
    <SATNode><Saturation>1</Saturation></SATNode>
  </ColorCorrection>
</ColorCorrectionCollection>
)";

// A LUT that doubles its input over [0, 1].
const char* const s_lut_double = "Version 1\nFrom 0 1\nLength 2\nComponents 1\n{\n 0\n 2\n}\n";

// Sends a grey through the CPU processor and returns its red channel, which is enough for curves
// and grades that treat the channels alike. getProcessor throws if either space is unknown.
float convert(const ColorIOManager::ConstConfigPtr& config, const char* from, const char* to, float value)
{
    float rgb[3] = {value, value, value};
    config->getProcessor(from, to)->getDefaultCPUProcessor()->applyRGB(rgb);
    return rgb[0];
}

// Writes one record in the positional form load_config reads: the values carry no names, so their
// order and the number of allocation variables must stay in step with the manager's reader.
void add_space(ParserGroup& group, const ColorIOManager::ColorSpaceDef& def)
{
    ParserEntry* e = group.add_entry("space");
    e->add_string(def.name);
    e->add_string(def.lut_file);
    e->add_int(def.bit_depth);
    e->add_int(def.allocation);
    for (float v : def.allocation_vars) e->add_double(v);
    e->add_string(def.cdl_file);
    e->add_string(def.cdl_id);
}

}  // namespace

TEST_F(ColorTest, TheBuiltInSpacesFollowTheirCurvesThroughTheLutFiles)
{
    ColorIOManager& m = start();
    const ColorIOManager::ConstConfigPtr config = m.get_config();
    // The curves as the files compute them, in 32-bit floats, at the samples
    // and half-way between them: sRGB within 1e-6; Cineon within 1e-6 up to
    // 0.5 and above it within the float error of the lookup's own index
    // arithmetic (3e-6 relative; the file's samples are within 7e-7).
    const float black = std::pow(10.0f, (95.0f - 685.0f) / 300.0f);
    auto srgb = [](float x) { return x >= 0.04045f ? std::pow((x + 0.055f) / 1.055f, 2.4f) : x / 12.92f; };
    auto cineon = [black](float x) { return (std::pow(10.0f, (1023.0f * x - 685.0f) / 300.0f) - black) / (1.0f - black); };
    // For example 1e-6 at a value of 0.25, but 3e-5 at a value of 10.
    auto tolerance = [](float v) { return std::abs(v) <= 0.5f ? 1e-6 : 3e-6 * std::abs(v); };
    for (int i = 0; i <= 4100; i += 5) {
        for (const float half : {0.0f, 0.5f}) {
            // Sample 4100 is the last, at x = 1.125; half a step further would lie outside the
            // table.
            if (i == 4100 && half > 0.0f) continue;
            // The table covers -0.125 to 1.125 in 4100 steps, so i = 410 gives x = 0 and i = 2050
            // gives x = 0.5. Stepping i by 5 keeps the test short.
            const float x = -0.125f + (static_cast<float>(i) + half) * (1.25f / 4100.0f);
            EXPECT_NEAR(convert(config, "sRGB", "linear", x), srgb(x), 1e-6) << x;
            EXPECT_NEAR(convert(config, "Cineon", "linear", x), cineon(x), tolerance(cineon(x))) << x;
        }
    }
    // Code values 685 and 95 give white and black.
    EXPECT_NEAR(convert(config, "Cineon", "linear", 685.0f / 1023.0f), 1.0, 1e-5);
    EXPECT_NEAR(convert(config, "Cineon", "linear", 95.0f / 1023.0f), 0.0, 1e-6);
}

TEST_F(ColorTest, TheLutWriterNeedsAnExistingFolder)
{
    ColorIOManager& m = start();
    const CoreArray<float> values({0.0f, 0.5f, 1.0f});
    EXPECT_FALSE(ColorIOManagerTestAccess::write_lut_to_disk(m, temp_path_string("absent/x.spi1d"), values, 0.0f, 1.0f));
    // The writer must report the missing folder and not create it.
    EXPECT_FALSE(std::filesystem::exists(temp_path("absent")));
    ASSERT_TRUE(ColorIOManagerTestAccess::write_lut_to_disk(m, temp_path_string("x.spi1d"), values, 0.0f, 1.0f));
    // Compares the whole file, which fixes the header, the eight-space indent and the short number
    // form (0.5, not 0.500000).
    EXPECT_EQ(read_file(temp_path("x.spi1d")),
              "Version 1\nFrom 0 1\nLength 3\nComponents 1\n{\n        0\n        0.5\n        1\n}\n");
}

TEST_F(ColorTest, AFailedFolderLeavesTheConfigurationsEmptyAndSaysWhy)
{
    // Has to be set before static_init, because the folders are requested during it. start() is
    // not used here, since it expects success.
    m_app->set_fail_folders(true);
    EXPECT_FALSE(ColorIOManager::static_init(m_app.get()));
    // Each failed folder leaves two messages, the cause and the configuration lost by it. They are
    // searched for one by one, so other messages and their order do not matter.
    const std::vector<std::string> errors = problems();
    for (const char* text : {"Color Management: failed to create the temporary folder for the built-in LUT files.\n",
                             "Color Management: failed to create Orvanta built-in color space configuration.\n",
                             "Color Management: failed to create the temporary folder for the built-in CDL files.\n",
                             "Color Management: failed to create Orvanta built-in CDL configuration.\n"})
        EXPECT_NE(std::find(errors.begin(), errors.end(), text), errors.end()) << text;
}

// Custom records through the preferences, by the parts whose files exist.
TEST_F(ColorTest, CustomColourSpacesAreRegisteredByTheirUsableFiles)
{
    const CoreString lut = fixture("double.spi1d", s_lut_double);
    const CoreString cc = fixture("grade.cc", s_cdl_double);
    const CoreString ccc = fixture("grades.ccc", s_ccc_two);
    const CoreString upper = fixture("GRADES.CCC", s_ccc_two);
    // Cut off inside its elements, so the file exists but cannot be parsed. That is a different
    // case from gone, a path where nothing is written.
    const CoreString bad = fixture("bad.cc", "<ColorCorrection id=\"x\"><SOPNode>");
    const CoreString gone = temp_path_string("gone.file");
    auto def = [](const char* name, const CoreString& lut_file, const CoreString& cdl_file, const char* id) {
        ColorIOManager::ColorSpaceDef d;
        d.name = name;
        d.lut_file = lut_file;
        d.cdl_file = cdl_file;
        d.cdl_id = id;
        d.bit_depth = OCIO::BIT_DEPTH_F32;
        // A uniform allocation over [0, 1] differs from the LG2 one that cdl_only is expected to
        // show, so the checks below can tell whether a record's own allocation was used.
        d.allocation = OCIO::ALLOCATION_UNIFORM;
        d.allocation_vars[0] = 0.0f;
        d.allocation_vars[1] = 1.0f;
        return d;
    };
    // Each record differs in which of its files are usable. A missing file is passed over if the
    // other one exists, whereas a broken CDL rejects the record even beside a good LUT. "sRGB"
    // repeats a built-in name exactly and replaces that space; "srgb" differs only by case and is
    // refused.
    const std::vector<ColorIOManager::ColorSpaceDef> records = {
        def("lut_only", lut, gone, ""),     def("cdl_only", gone, cc, ""),        def("both", lut, cc, ""),
        def("neither", gone, gone, ""),     def("by_id", CoreString(), ccc, "second"), def("upper_ext", CoreString(), upper, "second"),
        def("sRGB", lut, CoreString(), ""), def("srgb", lut, CoreString(), ""),   def("bad_cdl", CoreString(), bad, ""),
        def("bad_both", lut, bad, ""),
    };
    ParserGroup group;
    for (const auto& r : records) add_space(group, r);
    ParserEntry entry("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry.add_group(new ParserGroup(group));

    ColorIOManager& m = start();
    // Drops the messages from start-up, so the positions checked below count from load_config.
    m_log->clear();
    m.load_config(&entry);
    // Of the ten records, "neither", "srgb", "bad_cdl" and "bad_both" add no space, and "sRGB"
    // keeps the built-in's place at the front. That leaves the three built-in names and five new
    // ones.
    EXPECT_EQ(strings(m.get_color_space_names()),
              (std::vector<std::string>{"sRGB", "Cineon", "linear", "lut_only", "cdl_only", "both", "by_id", "upper_ext"}));
    // Every record stays listed, whatever happened to it.
    EXPECT_EQ(m.get_orvanta_color_spaces().get_count(), 3u + records.size());

    const std::vector<std::string> messages = problems();
    const std::vector<std::string> expected_start = {
        "Color Management: duplicate display view 'Orvanta.sRGB' was ignored.\n",
        "Color Management: custom color space 'srgb' was ignored: its name differs only by case from 'sRGB'.\n",
        "Color Management: custom color space 'bad_cdl' has errors and was ignored.\n"};
    // An ASSERT, because the lines below index up to messages[5] and must not run on a shorter
    // list.
    ASSERT_GE(messages.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 3), expected_start);
    // Only the 16 characters of the prefix are compared, as the rest is the OCIO library's own
    // wording. Each such line follows the message naming the rejected space.
    EXPECT_EQ(messages[3].substr(0, 16), "OCIO exception: ");
    EXPECT_EQ(messages[4], "Color Management: the custom color space 'bad_both' has errors and was ignored.\n");
    EXPECT_EQ(messages[5].substr(0, 16), "OCIO exception: ");

    const ColorIOManager::ConstConfigPtr config = m.get_config();
    // Results for a linear 0.25. The LUT or the grade alone doubles it to 0.5, and both together
    // give 1. "by_id" finds slope 3 and gives 0.75, but "upper_ext" gives 0.375: with the
    // extension in capitals the id is not applied and the first correction is used. "sRGB" gives
    // 0.5 where the built-in curve would give about 0.537, so the custom LUT has replaced it.
    const struct {
        const char* space;
        float expected;
    } grades[] = {{"lut_only", 0.5f}, {"cdl_only", 0.5f}, {"both", 1.0f}, {"by_id", 0.75f}, {"upper_ext", 0.375f}, {"sRGB", 0.5f}};
    for (const auto& g : grades) EXPECT_NEAR(convert(config, "linear", g.space, 0.25f), g.expected, 1e-6) << g.space;

    OCIO::ConstColorSpaceRcPtr lut_only = config->getColorSpace("lut_only");
    EXPECT_STREQ(lut_only->getFamily(), "Orvanta");
    EXPECT_EQ(lut_only->getAllocation(), OCIO::ALLOCATION_UNIFORM);
    EXPECT_EQ(lut_only->getAllocationNumVars(), 2);
    OCIO::ConstColorSpaceRcPtr cdl_only = config->getColorSpace("cdl_only");
    // The record asked for a uniform allocation, but with its LUT missing the space gets LG2 from
    // -15 to 6 instead.
    EXPECT_EQ(cdl_only->getAllocation(), OCIO::ALLOCATION_LG2);
    float vars[3] = {};
    // getAllocationVars writes as many values as the space has, so the count is asserted before
    // the three-element array is filled.
    ASSERT_EQ(cdl_only->getAllocationNumVars(), 3);
    cdl_only->getAllocationVars(vars);
    EXPECT_EQ(vars[0], -15.0f);
    EXPECT_EQ(vars[1], 6.0f);
    // The grade is attached only in the direction from the reference; OCIO derives the opposite
    // one by inverting it when needed.
    EXPECT_TRUE(cdl_only->getTransform(OCIO::COLORSPACE_DIR_FROM_REFERENCE));
    EXPECT_FALSE(cdl_only->getTransform(OCIO::COLORSPACE_DIR_TO_REFERENCE));
    // One view per added space; sRGB keeps its view, which now shows the custom space.
    EXPECT_EQ(strings(m.get_display_view_names()),
              (std::vector<std::string>{"Orvanta.sRGB", "Orvanta.Cineon", "Orvanta.linear", "Orvanta.lut_only",
                                        "Orvanta.cdl_only", "Orvanta.both", "Orvanta.by_id", "Orvanta.upper_ext"}));
    EXPECT_NO_THROW(config->validate());

    // set_orvanta_config with an empty list: the three built-in spaces, no records, nothing to save.
    m.set_orvanta_config(CoreVector<ColorIOManager::ColorSpaceDef>());
    // The list is taken exactly as given: load_config listed the three built-in spaces as well,
    // but here an empty list stays empty although those spaces still exist.
    EXPECT_EQ(m.get_orvanta_color_spaces().get_count(), 0u);
    EXPECT_EQ(strings(m.get_color_space_names()), (std::vector<std::string>{"sRGB", "Cineon", "linear"}));
    ParserEntry saved("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    EXPECT_FALSE(m.save_config(&saved));

    // set_orvanta_config with records: they are the list, and the current configuration shows them.
    CoreVector<ColorIOManager::ColorSpaceDef> two;
    two.add(records[0]);
    // This is "neither", whose files are both missing: it counts as a record but adds no colour
    // space, hence two records but only one new name.
    two.add(records[3]);
    m.set_orvanta_config(two);
    EXPECT_EQ(m.get_orvanta_color_spaces().get_count(), 2u);
    EXPECT_EQ(strings(m.get_color_space_names()), (std::vector<std::string>{"sRGB", "Cineon", "linear", "lut_only"}));
    // Fetches the configuration again, because the one held in config was obtained before the
    // records changed.
    EXPECT_NEAR(convert(m.get_config(), "linear", "lut_only", 0.25f), 0.5f, 1e-6);
}
