// The facade and the file-format colour spaces.
#include "color_fixture.h"
#include "qd_color/color_io_auto_detection.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Adds what the facade needs on top of the colour fixture: cleanup of the process-wide state that
// init leaves behind, and a readable dump of the file-format table.
class ColorFacadeTest : public ColorTest {
protected:
    void TearDown() override
    {
        // ColorIO::destroy leaves this instance alive, so it has to be destroyed here or the next
        // test would start with the edited table.
        ColorIOAutoDetection::destroy();
        // init fills these two static strings with placeholder names. Emptying them gives the next
        // test the state that precedes a first start.
        ColorIO::s_default_scene_linear = CoreString();
        ColorIO::s_default_color_picking = CoreString();
        ColorTest::TearDown();
    }
    // Dereferences the instance without a check, so a test must have called init or static_init
    // before using it.
    ColorIOAutoDetection& detection() { return *ColorIOAutoDetection::get_instance(); }
    // Renders the table in index order, one "name:extensions:space" string per row, such as
    // "Png:png:Orvanta|linear". One comparison then covers both content and order.
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        ColorIOAutoDetection& d = detection();
        for (unsigned int i = 0; i < d.get_categories_count(); ++i) {
            const CoreString name = d.get_file_format(i);
            out.push_back(std::string(name.get_data()) + ":" + d.get_extension_from_file_format(name).get_data() + ":" +
                          d.get_default_color_space_from_file_format(name).get_data());
        }
        return out;
    }
};

// A mapping file without its header line, which the tests put in front. The "default" group stands
// in the middle on purpose: after loading, its row must come last. "cin, dpx" has a blank that
// must be gone in the loaded row.
const char* const s_mapping = R"(EXR {
  extensions "exr"
  color_space "Orvanta|linear"
}
default {
  extensions "Other"
  color_space "Orvanta|sRGB"
}
Cineon {
  extensions "cin, dpx"
  color_space "Orvanta|Cineon"
}
)";

}  // namespace

// Covers the static one-call conversions, which take the space names with each call, and the
// placeholder entries at the head of the colour space lists, both after init and after load_config
// rebuilds them.
TEST_F(ColorFacadeTest, OneCallConversionsGuardTheirArguments)
{
    // Before init: no manager, and the index says so.
    EXPECT_EQ(ColorIO::get_color_space_index("Orvanta|sRGB"), 4294967295u);
    ASSERT_TRUE(ColorIO::init(m_app.get()));
    EXPECT_EQ(ColorIO::s_default_scene_linear, "Use scene_linear");
    EXPECT_EQ(ColorIO::s_default_color_picking, "Use Default");
    // The first start's lists open with the placeholders already.
    EXPECT_EQ(labels("internal_color_space").front(), "Use scene_linear=0");
    EXPECT_EQ(labels("color_picking").front(), "Use Default=0");
    // Index 0 is a real space of the configuration here, even though the label list opens with a
    // placeholder that also carries the value 0.
    EXPECT_EQ(ColorIO::get_color_space_index("Orvanta|sRGB"), 0u);
    EXPECT_EQ(ColorIO::get_default_color_space_name(), "linear");
    EXPECT_EQ(ColorIO::get_default_CDL_name(), "No CDL");
    EXPECT_EQ(ColorIO::get_instance()->get_color_space_tag_count(), 3u);
    EXPECT_EQ(ColorIO::get_instance()->get_color_space_tag(2), "color_space");

    float pixels[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Equal source and target count as nothing to convert: the result is false and the pixel keeps
    // its 0.5. Callers cannot read false as an error in every case.
    EXPECT_FALSE(ColorIO::convert_buffer(pixels, 1, 1, 4, "Orvanta|sRGB", "Orvanta|sRGB"));
    EXPECT_EQ(pixels[0], 0.5f);
    EXPECT_TRUE(ColorIO::convert_buffer(pixels, 1, 1, 4, "Orvanta|sRGB", "Orvanta|linear"));
    EXPECT_NE(pixels[0], 0.5f);
    float r[2] = {0.5f, 0.25f}, g[2] = {0.5f, 0.25f}, b[2] = {0.5f, 0.25f};
    EXPECT_TRUE(ColorIO::convert_buffers(r, g, b, nullptr, 2, 1, "Orvanta|sRGB", "Orvanta|linear"));
    // The planar call must agree with the interleaved one on the same input of 0.5, within a
    // tolerance of 1e-7.
    EXPECT_NEAR(r[0], pixels[0], 1e-7);
    // Three refusals: a missing green plane, a width of zero, and a CDL request with "No CDL" on
    // both sides, which has nothing to apply.
    EXPECT_FALSE(ColorIO::convert_buffers(r, nullptr, b, nullptr, 2, 1, "Orvanta|sRGB", "Orvanta|linear"));
    EXPECT_FALSE(ColorIO::convert_buffers(r, g, b, nullptr, 0, 1, "Orvanta|sRGB", "Orvanta|linear"));
    EXPECT_FALSE(ColorIO::convert_CDL_buffers(r, g, b, nullptr, 2, 1, "No CDL", "No CDL"));
    // And those of a rebuild.
    ColorIO::load_config(nullptr);
    EXPECT_EQ(labels("internal_color_space").front(), "Use scene_linear=0");
    EXPECT_EQ(labels("color_picking").front(), "Use Default=0");
}

// Without an application both singletons are still created and the placeholders set, but no
// preference reaches them, because there is nothing to subscribe to.
TEST_F(ColorFacadeTest, InitWithoutApplicationSetsUpBothAndListensToNothing)
{
    ASSERT_TRUE(ColorIO::init(nullptr));
    ASSERT_TRUE(ColorIOManager::get_instance());
    ASSERT_TRUE(ColorIOAutoDetection::get_instance());
    EXPECT_EQ(ColorIO::s_default_scene_linear, "Use scene_linear");
    // Empties the recorded events first, so that the check below sees only what the two preference
    // changes cause.
    m_events->take();
    m_app->set_use_ocio_config_file(true);
    m_app->set_color_space_mapping_config_file("x");
    EXPECT_TRUE(m_events->take().empty());
    // Destroying the facade removes the manager only; the file-format table outlives it.
    ColorIO::destroy();
    EXPECT_FALSE(ColorIOManager::get_instance());
    EXPECT_TRUE(ColorIOAutoDetection::get_instance());
}

// Each preference event drives the manager or the file-format colour spaces.
TEST_F(ColorFacadeTest, PreferenceEventsDriveColourManagement)
{
    const CoreString v1 = fixture("studio_v1.ocio", color_test_data("studio_v1.ocio"));
    const CoreString mapping = fixture("mapping.cfg", std::string("#Kelvaran_Serial_Version 1.2\n") + s_mapping);
    ASSERT_TRUE(ColorIO::init(m_app.get()));
    ColorIOManager& m = manager();
    // The steps share one application and one manager and build on each other, so their order
    // matters. Using the file, for example, relies on the path set in the step before. Each step
    // names the exact events expected, in order, and a check of the resulting state.
    const struct {
        const char* name;
        std::function<void()> set;
        std::vector<std::string> events;
        std::function<void()> check;
    } steps[] = {
        {"path set while the file is not used", [&] { m_app->set_ocio_config_file(v1); }, {"linear"}, [&] {
             // Setting a path alone must not switch configurations: the built-in one stays until
             // the use flag is set.
             EXPECT_TRUE(m.is_using_orvanta_config());
         }},
        {"use the file", [&] { m_app->set_use_ocio_config_file(true); }, {"linear", "linear", "cdl", "lut"}, [&] {
             EXPECT_FALSE(m.is_using_orvanta_config());
             EXPECT_EQ(m.get_default_color_space_name(), "lnh");
         }},
        {"scene colour space", [&] { m_app->set_scene_color_space("logf"); }, {}, [&] {
             // This preference changes the default space name without sending an event, hence the
             // empty list above.
             EXPECT_EQ(m.get_default_color_space_name(), "logf");
         }},
        {"back to the built-in configuration", [&] { m_app->set_use_ocio_config_file(false); }, {"linear", "cdl", "lut"},
         [&] { EXPECT_TRUE(m.is_using_orvanta_config()); }},
        {"CDL library", [&] {
             m_app->set_cdl_library_file(fixture("lib.ccc", "<ColorCorrectionCollection><ColorCorrection id=\"a\"><SOPNode>"
                                                            "<Slope>2 2 2</Slope><Offset>0 0 0</Offset><Power>1 1 1</Power>"
                                                            "</SOPNode><SATNode><Saturation>1</Saturation></SATNode>"
                                                            "</ColorCorrection></ColorCorrectionCollection>"));
         },
         {"cdl"}, [&] { EXPECT_EQ(m.get_CDL_names().get_count(), 2u); }},
        {"mapping file", [&] { m_app->set_color_space_mapping_config_file(mapping); }, {"ext"}, [&] {
             // Loading a mapping file and clearing it each send a single "ext" event, and neither
             // touches the configuration.
             EXPECT_TRUE(ColorIOAutoDetection::get_instance()->is_file_config());
         }},
        {"mapping file cleared", [&] { m_app->set_color_space_mapping_config_file(CoreString()); }, {"ext"}, [&] {
             EXPECT_FALSE(ColorIOAutoDetection::get_instance()->is_file_config());
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Drops whatever earlier steps or their checks left in the recorder, so the comparison
        // covers this step alone.
        m_events->take();
        step.set();
        EXPECT_EQ(m_events->take(), step.events);
        step.check();
    }
    // A rebuilt configuration checks the mappings again: a file configuration lacks the built-in spaces.
    m_log->clear();
    // The mapping file was cleared by the last step, so the built-in table of nine rows is what
    // gets checked. Those rows share two space names, which the message counts once each: 2
    // unknown spaces, 9 mappings.
    m_app->set_use_ocio_config_file(true);
    EXPECT_TRUE(m_log->contains("Color Management: found 2 unknown color space(s) assigned to 9 file format / color "
                                "space mapping(s):\n'Orvanta|linear'\n'Orvanta|sRGB'\nPlease update",
                                CoreLogHandler::LEVEL_WARNING));
}

// Lookup by extension ignores case, so "EXR" and "exr" find the same row, and an empty extension
// gets the space of the default row.
TEST_F(ColorFacadeTest, ExtensionsFindTheirColourSpaces)
{
    ASSERT_TRUE(ColorIO::init(m_app.get()));
    ColorIOAutoDetection& d = detection();
    const struct {
        const char* extension;
        const char* space;
    } cases[] = {{"EXR", "Orvanta|linear"}, {"exr", "Orvanta|linear"}, {"sxr", "Orvanta|linear"}, {"jpg", "Orvanta|sRGB"},
                 {"TeX", "Orvanta|linear"}, {"psd", "Orvanta|sRGB"},   {"", "Orvanta|sRGB"}};
    for (const auto& c : cases) EXPECT_EQ(ColorIO::get_instance()->get_default_color_space_from_ext(c.extension), c.space)
        << c.extension;
    // The extensions are kept without their spaces.
    EXPECT_EQ(d.get_extension_from_file_format("Open EXR"), "exr,sxr");
    // An unknown format name is not fatal: the extensions come back empty and the space falls back
    // to "Orvanta|sRGB", with one message for each lookup.
    m_log->clear();
    EXPECT_EQ(d.get_extension_from_file_format("Nope"), "");
    EXPECT_EQ(d.get_default_color_space_from_file_format("Nope"), "Orvanta|sRGB");
    EXPECT_EQ(problems(), (std::vector<std::string>{
                              "Can't get extensions from category 'Nope' because this category doesn't exist.\n",
                              "Can't get color space from category 'Nope' because this category doesn't exist.\n"}));
    // The built-in configuration has every space that the built-in table names, so the check
    // passes.
    EXPECT_TRUE(d.check_mappings());
}

// The row called "default" stays last through additions and a reload. Row numbers of the other
// entries shift when one is removed, so an index is only good until the next edit.
TEST_F(ColorFacadeTest, TheBuiltInTableIsEditedAroundItsDefaultRow)
{
    ASSERT_TRUE(ColorIO::init(m_app.get()));
    ColorIOAutoDetection& d = detection();
    // The new row goes in before "default", which the next two checks confirm at count - 1 and
    // count - 2.
    d.add_file_format("Film", "cin, dpx", "Orvanta|Cineon");
    EXPECT_EQ(d.get_file_format(d.get_categories_count() - 1), "default");
    EXPECT_EQ(d.get_file_format(d.get_categories_count() - 2), "Film");
    EXPECT_EQ(ColorIO::get_instance()->get_default_color_space_from_ext("DPX"), "Orvanta|Cineon");
    const unsigned int count = d.get_categories_count();
    // Indexes outside the table, here the largest unsigned value and the row count itself, are
    // ignored on removal, and the count stays the same.
    d.remove_file_format(4294967295u);
    d.remove_file_format(count);
    EXPECT_EQ(d.get_categories_count(), count);
    // The short name is completed when stored: "Cineon" goes in and "Orvanta|Cineon" is read back.
    // Extensions are normalised in the same way below, "jpg , jpe" becoming "jpg,jpe".
    d.set_default_color_space_from_file_format(1, "Cineon");
    EXPECT_EQ(d.get_default_color_space_from_file_format("Jpeg"), "Orvanta|Cineon");
    d.set_extension_from_file_format(1, "jpg , jpe");
    EXPECT_EQ(d.get_extension_from_file_format("Jpeg"), "jpg,jpe");
    m_log->clear();
    // Unlike removal, the setters report a bad index. The row count is the first invalid one, and
    // each of the five calls logs exactly one message.
    d.set_file_format(count, "x");
    d.set_extension_from_file_format(4294967295u, "x");
    d.set_extension_from_file_format(count + 5, "x");
    d.set_default_color_space_from_file_format(4294967295u, "x");
    d.set_default_color_space_from_file_format(count, "x");
    EXPECT_EQ(problems(), (std::vector<std::string>{"Can not find the category to rename. \n",
                                                    "Can't set extensions from category: can't find the category.\n",
                                                    "Can't set extensions from category: can't find the category.\n",
                                                    "Can't set color space from category: can't find the category.\n",
                                                    "Can't set color space from category: can't find the category.\n"}));
    // Removing row 0 moves "Jpeg" up to the front.
    d.remove_file_format(0);
    EXPECT_EQ(d.get_file_format(0), "Jpeg");

    // Saved and loaded back: the rows by name, new ones before "default", short entries skipped.
    ParserEntry saved("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    ASSERT_TRUE(ColorIO::save_config(&saved));
    ParserGroup* group = saved.get_group(0);
    // A saved row is an "extension" entry with three strings in fixed order: format name,
    // extensions, colour space. This one is complete and must appear after loading.
    ParserEntry* extra = group->add_entry("extension");
    extra->add_string("Raw");
    extra->add_string("raw");
    extra->add_string("Orvanta|linear");
    // Two strings only, so the space is missing. The loader warns about the entry and must not
    // make a row of it.
    ParserEntry* short_entry = group->add_entry("extension");
    short_entry->add_string("Short");
    short_entry->add_string("sh");
    // Starting again from the built-in table shows what the saved entry itself carries; with the
    // old instance the edits would still be in place.
    ColorIOAutoDetection::destroy();
    ColorIOAutoDetection::static_init(m_app.get());
    m_log->clear();
    ASSERT_TRUE(detection().load_config(&saved));
    EXPECT_TRUE(m_log->contains("'Short' in the preferences has fewer than three values", CoreLogHandler::LEVEL_WARNING));
    const std::vector<std::string> table = rows();
    // "Open EXR" was removed before saving, yet it is back: loading edits the built-in table by
    // name, and a row absent from the saved data stays as built in. The change to "Jpeg" was saved
    // and does return.
    EXPECT_EQ(table.front(), "Open EXR:exr,sxr:Orvanta|linear");
    EXPECT_EQ(table[1], "Jpeg:jpg,jpe:Orvanta|Cineon");
    EXPECT_EQ(table[table.size() - 2], "Raw:raw:Orvanta|linear");
    EXPECT_EQ(table.back(), "default:Other:Orvanta|sRGB");
}

TEST_F(ColorFacadeTest, MappingFilesReplaceEachOtherAndFallBackToTheBuiltInTable)
{
    ASSERT_TRUE(ColorIO::init(m_app.get()));
    ColorIOAutoDetection& d = detection();
    const CoreString first = fixture("first.cfg", std::string("#Kelvaran_Serial_Version 1.2\n") + s_mapping);
    // The preference change alone loads the file, because init was given the application and
    // listens to it.
    m_app->set_color_space_mapping_config_file(first);
    EXPECT_TRUE(d.is_file_config());
    EXPECT_EQ(rows(), (std::vector<std::string>{"EXR:exr:Orvanta|linear", "Cineon:cin,dpx:Orvanta|Cineon",
                                                "default:Other:Orvanta|sRGB"}));
    EXPECT_EQ(ColorIO::get_instance()->get_default_color_space_from_ext("dpx"), "Orvanta|Cineon");

    // The second file has one good group, one group with an entry without value and one plain
    // string. Only "Png" may become a row. No "default" row is added, and nothing of the first
    // file remains, since a file replaces the table instead of merging into it.
    const CoreString second = fixture("second.cfg", "#Kelvaran_Serial_Version 1.2\nPng {\n  extensions \"png\"\n  color_space "
                                                    "\"Orvanta|linear\"\n}\nBad {\n  extensions <empty>\n  color_space \"x\"\n}\n"
                                                    "Loose \"not a group\"\n");
    m_log->clear();
    m_app->set_color_space_mapping_config_file(second);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Png:png:Orvanta|linear"}));
    EXPECT_TRUE(m_log->contains("category 'Bad' has an entry without value and was ignored", CoreLogHandler::LEVEL_WARNING));

    // An entry without value fails the file; a missing file logs and keeps the built-in table.
    const CoreString empty_entry = fixture("empty.cfg", "#Kelvaran_Serial_Version 1.2\nPng {\n  extensions \"png\"\n  color_space "
                                                        "\"Orvanta|linear\"\n}\nNothing <empty>\n");
    m_log->clear();
    // Recorded events are dropped here so the empty lists below prove that a failed load sends no
    // "ext" event.
    m_events->take();
    m_app->set_color_space_mapping_config_file(empty_entry);
    // An empty entry inside a group costs only that group, as with "Bad" above. At the top level
    // it discards the whole file, including the valid "Png" group before it.
    EXPECT_FALSE(d.is_file_config());
    EXPECT_TRUE(m_log->contains("has an entry without value: 'Nothing.\n", CoreLogHandler::LEVEL_WARNING));
    EXPECT_TRUE(m_events->take().empty());
    m_log->clear();
    m_app->set_color_space_mapping_config_file(temp_path_string("missing.cfg"));
    EXPECT_FALSE(d.is_file_config());
    EXPECT_TRUE(m_log->contains("Color Management: failed to load color space mapping configuration file '", 2));
    EXPECT_TRUE(m_events->take().empty());
    // Nine rows is the built-in table, so neither failed file left any of its own rows behind.
    EXPECT_EQ(d.get_categories_count(), 9u);

    // Two rows naming the same unknown space: one name, two mappings.
    d.add_file_format("A", "a", "Film|gone");
    d.add_file_format("B", "b", "Film|gone");
    // Clears the log so that the message found below can only come from the explicit check.
    m_log->clear();
    EXPECT_FALSE(d.check_mappings());
    EXPECT_TRUE(m_log->contains("found 1 unknown color space(s) assigned to 2 file format / color space mapping(s):\n"
                                "'Film|gone'\n",
                                CoreLogHandler::LEVEL_WARNING));
}
