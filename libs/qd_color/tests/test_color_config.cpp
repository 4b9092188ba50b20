// The choice of configuration, the scene-linear colour space, roles and the
// stored settings.
#include <cmath>
#include <fstream>
#include <functional>

#include "color_fixture.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Tests for a null configuration first, so a manager left with none is reported as such and not as
// one of the two kinds.
std::string current_kind(ColorIOManager& m)
{
    if (!m.get_config()) return "none";
    return m.is_using_orvanta_config() ? "builtin" : "file";
}

}  // namespace

TEST_F(ColorTest, TestConfigurationsPassTheCheckerBeforeUse)
{
    for (const char* name : {"studio_v1.ocio", "studio_v2.ocio"}) {
        const CoreString path = fixture(name, color_test_data(name));
        // Runs the fixtures through OpenColorIO's own checker, so that a failure in the later
        // tests points to the manager and not to a faulty test file. The tool must be on the path.
        const std::string command = std::string("ociocheck --iconfig '") + path.get_data() + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
    }
}

TEST_F(ColorTest, TheBuiltInConfigurationSerialisedPassesValidationAndTheChecker)
{
    ColorIOManager& m = start();
    const ColorIOManager::ConstConfigPtr config = m.get_config();
    ASSERT_TRUE(config);
    // validate reports by throwing, so the absence of an exception is the whole check.
    EXPECT_NO_THROW(config->validate());
    EXPECT_EQ(config->getMajorVersion(), 1u);
    EXPECT_STREQ(config->getColorSpace(OCIO::ROLE_SCENE_LINEAR)->getName(), "linear");
    const std::string path = temp_path("builtin.ocio");
    {
        // The inner block closes the stream, which flushes it. Without that the checker started
        // below could read a file that is cut short.
        std::ofstream out(path);
        config->serialize(out);
    }
    const std::string command = "ociocheck --iconfig '" + path + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The CDL configuration validates too.
    ASSERT_TRUE(m.get_CDL_config());
    EXPECT_NO_THROW(m.get_CDL_config()->validate());
}

// Each trigger from a fresh start-up: the configuration it leaves current,
// the colour-picking role, the scene-linear space, the events in order and
// the messages at warning level and above.
TEST_F(ColorTest, TriggersChooseTheConfigurationAndRaiseTheirEvents)
{
    const CoreString v1 = fixture("studio_v1.ocio", color_test_data("studio_v1.ocio"));
    const CoreString v2 = fixture("studio_v2.ocio", color_test_data("studio_v2.ocio"));
    // Only a path; no file is ever written there.
    const CoreString missing = temp_path_string("missing.ocio");
    // The expected messages are built once from the real temporary paths, because the rows compare
    // the full text.
    const std::string not_found = "Color Management: OCIO configuration file '" + std::string(missing.get_data()) + "' not found.\n";
    const std::string from_env = "Color Management: defaulting to configuration file '" + std::string(v1.get_data()) +
                                 "' from environment variable OCIO.\n";
    // One case of the table. prepare brings the manager to its starting state and its events and
    // messages are thrown away; trigger is the call under test. The remaining fields are what must
    // hold afterwards, with an empty list meaning that nothing was raised or logged.
    struct Row {
        const char* name;
        std::function<void(ColorTestApp&, ColorIOManager&)> prepare;
        std::function<void(ColorTestApp&, ColorIOManager&)> trigger;
        std::string current;
        std::string picking;
        std::string scene_linear;
        std::vector<std::string> events;
        std::vector<std::string> problems;
    };
    auto nothing = [](ColorTestApp&, ColorIOManager&) {};
    // Sets the preferences without telling the manager, so the trigger is the first call that
    // meets the file. The path is captured by value because the inner function outlives this call.
    auto use = [](const CoreString& path) {
        return [path](ColorTestApp& app, ColorIOManager&) {
            app.set_use_ocio_config_file(true);
            app.set_ocio_config_file(path);
        };
    };
    // Also switches to the file, so the trigger finds it already checked and current. The effect
    // shows in the events: use_file_config(true) on a new file raises "linear" twice, on a checked
    // one only once.
    auto use_and_switch = [](const CoreString& path) {
        return [path](ColorTestApp& app, ColorIOManager& m) {
            app.set_use_ocio_config_file(true);
            app.set_ocio_config_file(path);
            m.use_file_config(true);
        };
    };
    const std::vector<Row> rows = {
        {"load_config, preference clear", nothing, [](ColorTestApp&, ColorIOManager& m) { EXPECT_FALSE(m.load_config(nullptr)); },
         "builtin", "sRGB", "linear", {"lut", "cdl"}, {}},
        {"load_config, file missing", use(missing),
         [](ColorTestApp&, ColorIOManager& m) { EXPECT_FALSE(m.load_config(nullptr)); }, "builtin", "sRGB", "linear",
         {"lut", "cdl"}, {not_found}},
        {"load_config, profile 1 file", use(v1),
         [](ColorTestApp&, ColorIOManager& m) { EXPECT_TRUE(m.load_config(nullptr)); }, "file", "srgb8", "lnh",
         {"linear", "lut", "cdl"}, {}},
        {"use_file_config(true), profile 1 file", use(v1),
         [](ColorTestApp&, ColorIOManager& m) { m.use_file_config(true); }, "file", "srgb8", "lnh",
         {"linear", "linear", "cdl", "lut"}, {}},
        {"use_file_config(true), file already checked", use_and_switch(v1),
         [](ColorTestApp&, ColorIOManager& m) { m.use_file_config(true); }, "file", "srgb8", "lnh",
         {"linear", "cdl", "lut"}, {}},
        {"use_file_config(true), file missing", use(missing),
         [](ColorTestApp&, ColorIOManager& m) { m.use_file_config(true); }, "builtin", "sRGB", "linear", {}, {not_found}},
        {"use_file_config(true), remembered file gone", use_and_switch(v1),
         [missing](ColorTestApp& app, ColorIOManager& m) {
             app.set_ocio_config_file(missing);
             m.use_file_config(true);
         },
         "builtin", "linear", "lnh", {},
         {not_found, "Color Management: OCIO configuration file '" + std::string(v1.get_data()) +
                         "' not found. Defaulting to Orvanta built-in configuration.\n"}},
        {"use_file_config(false) from a file", use_and_switch(v1),
         [](ColorTestApp& app, ColorIOManager& m) {
             // The preference is cleared along with the call, so both agree on the built-in
             // configuration. The events are the same three as for a switch to a checked file.
             app.set_use_ocio_config_file(false);
             m.use_file_config(false);
         },
         "builtin", "sRGB", "linear", {"linear", "cdl", "lut"}, {}},
        {"path change, preference set, profile 2 file", use(v2),
         [](ColorTestApp&, ColorIOManager& m) { m.update_file_config_path(); }, "file", "linear", "scene_ref",
         {"linear", "lut"}, {}},
        {"path change, preference clear", nothing, [](ColorTestApp&, ColorIOManager& m) { m.update_file_config_path(); },
         "builtin", "sRGB", "linear", {"linear"}, {}},
        {"path change to a missing file", use_and_switch(v1),
         [missing](ColorTestApp& app, ColorIOManager& m) {
             // The manager still holds the configuration of the earlier file. The failed path
             // change must drop it as well as fall back to the built-in one, which the test access
             // below confirms with a null pointer.
             app.set_ocio_config_file(missing);
             m.update_file_config_path();
             EXPECT_FALSE(ColorIOManagerTestAccess::get_file_config(m));
         },
         "builtin", "sRGB", "linear", {"linear", "lut"}, {not_found}},
        {"set_orvanta_config, preference clear", nothing,
         [](ColorTestApp&, ColorIOManager& m) { m.set_orvanta_config(CoreVector<ColorIOManager::ColorSpaceDef>()); },
         "builtin", "sRGB", "linear", {"linear", "lut"}, {}},
        {"OCIO set, preference path missing", use(missing),
         [v1](ColorTestApp&, ColorIOManager& m) {
             // Set inside the trigger, after start-up, so that only load_config meets the
             // variable. The preference path is tried first and reported, then the variable's file
             // is used with a warning. The remembered path becomes the marker "FROM_ENV" and not
             // the file's own path.
             setenv("OCIO", v1.get_data(), 1);
             EXPECT_TRUE(m.load_config(nullptr));
             EXPECT_EQ(ColorIOManagerTestAccess::get_file_config_path(m), "FROM_ENV");
         },
         "file", "srgb8", "lnh", {"linear", "lut", "cdl"}, {not_found, from_env}},
        {"OCIO set, preference clear", nothing,
         [v1](ColorTestApp&, ColorIOManager& m) {
             // With the preference clear the variable has no effect: the built-in configuration
             // stays and nothing is logged.
             setenv("OCIO", v1.get_data(), 1);
             EXPECT_FALSE(m.load_config(nullptr));
         },
         "builtin", "sRGB", "linear", {"lut", "cdl"}, {}},
    };
    for (const Row& row : rows) {
        // Adds the row's name to every failure inside the loop, since all rows share the same
        // check lines.
        SCOPED_TRACE(row.name);
        // Undoes the setenv of an earlier row; otherwise the variable would leak into the rows
        // after it.
        unsetenv("OCIO");
        // A new application object resets the preferences to their defaults. It must exist before
        // start(), and prepare then changes it.
        m_app = std::make_unique<ColorTestApp>(temp_folder_string());
        ColorIOManager& m = start();
        row.prepare(*m_app, m);
        // Taken and thrown away after prepare and before the trigger, so the checks see the
        // trigger's own events. Moving it would mix in those of start-up or of the first switch.
        m_events->take();
        m_log->clear();
        row.trigger(*m_app, m);
        EXPECT_EQ(current_kind(m), row.current);
        EXPECT_EQ(m.get_default_color_picking_space_name(), row.picking.c_str());
        EXPECT_EQ(m.get_ROLE_SCENE_LINEAR(), row.scene_linear.c_str());
        EXPECT_EQ(m_events->take(), row.events);
        EXPECT_EQ(problems(), row.problems);
        // Ends the manager so that the next row's start() begins afresh, with no remembered file
        // or path.
        ColorIOManager::destroy();
    }
}

TEST_F(ColorTest, TheVariableIsCheckedAgainWhenThePreferencePathDiffers)
{
    const CoreString v1 = fixture("studio_v1.ocio", color_test_data("studio_v1.ocio"));
    setenv("OCIO", v1.get_data(), 1);
    m_app->set_use_ocio_config_file(true);
    // The path leads nowhere, so load_config has to fall back to the variable. The preference then
    // still names another path than the one in use.
    m_app->set_ocio_config_file(temp_path_string("missing.ocio"));
    ColorIOManager& m = start();
    EXPECT_TRUE(m.load_config(nullptr));
    m_events->take();
    m_log->clear();
    // The preference path does not match what was loaded, so the whole choice is made again: the
    // path is reported as not found, the variable's file is taken, and "linear" comes twice as for
    // a file not yet checked. That makes two problems in the log.
    m.use_file_config(true);
    EXPECT_EQ(current_kind(m), "file");
    EXPECT_EQ(m_events->take(), (std::vector<std::string>{"linear", "linear", "cdl", "lut"}));
    EXPECT_EQ(problems().size(), 2u);
    EXPECT_TRUE(m_log->contains("from environment variable OCIO", CoreLogHandler::LEVEL_WARNING));
}

TEST_F(ColorTest, AFileWithoutSceneLinearSpaceGainsALinearSpace)
{
    const CoreString path = fixture("no_linear.ocio", color_test_data("no_linear_v1.ocio"));
    ColorIOManager& m = start();
    m_app->set_use_ocio_config_file(true);
    m_app->set_ocio_config_file(path);
    m_log->clear();
    // The file has no scene-linear space that the manager can name, so it adds its own. This is
    // logged as information and not as a warning.
    m.use_file_config(true);
    EXPECT_EQ(current_kind(m), "file");
    EXPECT_EQ(m.get_ROLE_SCENE_LINEAR(), "linear");
    EXPECT_TRUE(m_log->contains("Color Management: no default 'linear' color space has been found, creating one.\n",
                                CoreLogHandler::LEVEL_INFO));
    // The added space comes last, so the numbers of the file's own spaces do not shift. Having no
    // family, it carries no "Studio|" prefix, and neither does raw.
    EXPECT_EQ(labels("color_space"),
              (std::vector<std::string>{"Studio|lnh=1", "Studio|srgb8=2", "Studio|logf=3", "raw=4", "linear=5"}));
    OCIO::ConstColorSpaceRcPtr linear = m.get_config()->getColorSpace("linear");
    ASSERT_TRUE(linear);
    EXPECT_STREQ(linear->getFamily(), "");
    // Logarithmic allocation takes its range in powers of two: -15 to 6 covers about 0.00003 to
    // 64.
    EXPECT_EQ(linear->getAllocation(), OCIO::ALLOCATION_LG2);
    float vars[3] = {};
    // Must hold before the variables are read, as the array has room for three.
    ASSERT_EQ(linear->getAllocationNumVars(), 2);
    linear->getAllocationVars(vars);
    EXPECT_EQ(vars[0], -15.0f);
    EXPECT_EQ(vars[1], 6.0f);
    // Roles of the file: colour picking names srgb8, and every role a space.
    EXPECT_EQ(m.get_role_color_space(ColorIOManager::ROLE_COLOR_PICKING), "srgb8");
    EXPECT_EQ(m.get_role_color_space(ColorIOManager::ROLE_DATA), "raw");
    EXPECT_EQ(m.get_role_color_space(ColorIOManager::ROLE_COMPOSITING_LOG), "logf");
}

TEST_F(ColorTest, AFileNamingLinearInAnotherCaseKeepsItsSpace)
{
    std::string text = color_test_data("no_linear_v1.ocio");
    // Renames every "lnh" in the text, so references to the space change along with its
    // definition. The loop ends because "Linear" does not contain the text searched for.
    for (size_t at; (at = text.find("lnh")) != std::string::npos;) text.replace(at, 3, "Linear");
    const CoreString path = fixture("upper.ocio", text);
    ColorIOManager& m = start();
    m_app->set_use_ocio_config_file(true);
    m_app->set_ocio_config_file(path);
    m_log->clear();
    m.use_file_config(true);
    // "linear" would replace "Linear": it is taken as the scene-linear space instead.
    EXPECT_EQ(m.get_ROLE_SCENE_LINEAR(), "Linear");
    // Still the file's four spaces. A fifth called "linear" would show that the check for names
    // differing only by case had failed.
    EXPECT_EQ(strings(m.get_color_space_names()), (std::vector<std::string>{"Linear", "srgb8", "logf", "raw"}));
    EXPECT_TRUE(m_log->contains("'linear' was not created: its name differs only by case from 'Linear'",
                                CoreLogHandler::LEVEL_WARNING));
}

TEST_F(ColorTest, RolesOutsideTheEightReadTheDefaultColourSpace)
{
    ColorIOManager& m = start();
    const struct {
        int role;
        // Valid roles run from 0 to 7, so 8 is the first beyond the end and -1 the last before the
        // start. Both must give the default space and not read outside the table. 0 and 3 are
        // valid roles for comparison.
        const char* space;
    } cases[] = {{-1, "linear"}, {8, "linear"}, {1000, "linear"}, {0, "sRGB"}, {3, "linear"}};
    for (const auto& c : cases) EXPECT_EQ(m.get_role_color_space(c.role), c.space) << c.role;
    const struct {
        ColorIOManager::Role role;
        const char* name;
    } names[] = {{ColorIOManager::ROLE_COLOR_PICKING, "color_picking"}, {ColorIOManager::ROLE_TEXTURE_PAINT, "texture_paint"},
                 {static_cast<ColorIOManager::Role>(9), "ROLE_UNKNOWN"}};
    for (const auto& n : names) EXPECT_STREQ(ColorIOManager::get_role_name(n.role), n.name);
}

TEST_F(ColorTest, TheSceneColourSpacePreferenceSetsTheDefaultWhenTheConfigurationHasIt)
{
    ColorIOManager& m = start();
    m_app->set_scene_color_space("Cineon");
    m.update_default_color_space_name();
    EXPECT_EQ(m.get_default_color_space_name(), "Cineon");
    // The earlier "Cineon" is not kept when the new name is unknown. The default goes back to
    // "linear".
    m_app->set_scene_color_space("nowhere");
    m.update_default_color_space_name();
    EXPECT_EQ(m.get_default_color_space_name(), "linear");
}

TEST_F(ColorTest, SavedSettingsLoadBackAsTheSameCustomRecords)
{
    ColorIOManager& m = start();
    ParserEntry entry("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    // Only built-in records: nothing to write, and the entry is emptied.
    entry.add_int(7);
    EXPECT_FALSE(m.save_config(&entry));
    EXPECT_EQ(entry.get_value_count(), 0u);

    ParserGroup stored;
    // The nine values in stored order: name, LUT file, bit depth, allocation, three allocation
    // variables, CDL file and CDL id.
    ParserEntry* space = stored.add_entry("space");
    space->add_string("custom");
    space->add_string("/nowhere/custom.spi1d");
    space->add_int(OCIO::BIT_DEPTH_F32);
    space->add_int(OCIO::ALLOCATION_LG2);
    space->add_double(-8.25);
    space->add_double(5.0);
    // A whole number where the other two variables are fractions. It is accepted as a number and
    // must load as 1.0.
    space->add_int(1);
    space->add_string("/nowhere/grade.ccc");
    space->add_string("shot_12");
    ParserEntry* short_space = stored.add_entry("space");
    // Two values only, too few for a record: it brings a warning and is not added to the list.
    short_space->add_string("cut short");
    short_space->add_string("/nowhere/cut.spi1d");
    ParserEntry* cdl = stored.add_entry("CDL");
    cdl->add_string("warm");
    cdl->add_string("");
    cdl->add_string("");
    // Ten numbers after the three texts: three each for slope, offset and power, then the
    // saturation.
    for (double v : {1.0871, 0.9871, 0.95, 0.012, -0.003, 0.0, 1.1, 1.0, 0.9, 0.85}) cdl->add_double(v);
    // An entry of an unknown kind. The record counts below show that it adds nothing.
    stored.add_entry("ignored")->add_string("x");
    ParserEntry preferences("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    preferences.add_group(new ParserGroup(stored));

    m_log->clear();
    EXPECT_FALSE(m.load_config(&preferences));
    EXPECT_TRUE(m_log->contains("'cut short' has too few values", CoreLogHandler::LEVEL_WARNING));
    ASSERT_EQ(m.get_orvanta_color_spaces().get_count(), 4u);
    // A copy and not a reference, because the comparisons at the end use it after this manager has
    // been destroyed. The index is 3 since three built-in spaces come first.
    const ColorIOManager::ColorSpaceDef def = m.get_orvanta_color_spaces()[3];
    EXPECT_EQ(def.name, "custom");
    EXPECT_EQ(def.cdl_file, "/nowhere/grade.ccc");
    EXPECT_EQ(def.cdl_id, "shot_12");
    EXPECT_EQ(def.allocation_vars[0], -8.25f);
    EXPECT_EQ(def.allocation_vars[2], 1.0f);
    EXPECT_FALSE(def.builtin);
    ASSERT_EQ(m.get_orvanta_color_decision_lists().get_count(), 2u);
    EXPECT_EQ(m.get_orvanta_color_decision_lists()[1].slope[1], 0.9871f);
    // Its files are missing: listed, not registered.
    EXPECT_EQ(m.get_color_space_names().get_count(), 3u);

    ParserEntry saved("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    ASSERT_TRUE(m.save_config(&saved));
    ASSERT_TRUE(saved.is_group());
    ParserGroup* group = saved.get_group(0);
    // Only the two custom records are written. The built-in ones, the short one and the unknown
    // entry do not come back.
    ASSERT_EQ(group->get_entry_count(), 2u);
    EXPECT_EQ(group->get_entry(0)->get_name(), "space");
    EXPECT_EQ(group->get_entry(0)->get_value_count(), 9u);
    EXPECT_EQ(group->get_entry(1)->get_name(), "CDL");
    EXPECT_EQ(group->get_entry(1)->get_value_count(), 13u);

    // Through text and back into a fresh manager: the same records, added to
    // those already present.
    CoreString text;
    // The records go through text because that is where numbers could lose digits; 1.0871f must
    // come back as the same float.
    group->get_text(text, false, true, 0);
    ParserGroup read;
    ASSERT_TRUE(read.set_text(text, CoreVersion(1.2), nullptr));
    ParserEntry again("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    again.add_group(new ParserGroup(read));
    // From here on the reference m is dangling, so only the copied record and the parser objects
    // may be used.
    ColorIOManager::destroy();
    ColorIOManager& fresh = start();
    fresh.load_config(&again);
    // Loaded twice on purpose. Records are added and not merged by name, so the counts are 3 + 2 =
    // 5 spaces and 1 + 2 = 3 CDLs, and both copies of the space are compared.
    fresh.load_config(&again);
    ASSERT_EQ(fresh.get_orvanta_color_spaces().get_count(), 5u);
    for (unsigned int i : {3u, 4u}) {
        const ColorIOManager::ColorSpaceDef& back = fresh.get_orvanta_color_spaces()[i];
        EXPECT_EQ(back.name, def.name);
        EXPECT_EQ(back.lut_file, def.lut_file);
        EXPECT_EQ(back.bit_depth, def.bit_depth);
        EXPECT_EQ(back.allocation, def.allocation);
        for (int v = 0; v < 3; ++v) EXPECT_EQ(back.allocation_vars[v], def.allocation_vars[v]);
        EXPECT_EQ(back.cdl_id, def.cdl_id);
    }
    ASSERT_EQ(fresh.get_orvanta_color_decision_lists().get_count(), 3u);
    const ColorIOManager::ColorDecisionListDef& grade = fresh.get_orvanta_color_decision_lists()[1];
    EXPECT_EQ(grade.name, "warm");
    EXPECT_EQ(grade.slope[0], 1.0871f);
    EXPECT_EQ(grade.offset[1], -0.003f);
    EXPECT_EQ(grade.saturation, 0.85f);
    EXPECT_FALSE(grade.builtin);
}

// A stored record with a value that is not of its kind (a text, a whole
// number, a number; NaN is none) is refused with a warning naming it and the
// value; the records beside it load.
TEST_F(ColorTest, StoredRecordsWithAValueOfTheWrongKindAreRefusedAndTheRestLoads)
{
    ColorIOManager& m = start();
    const double nan = std::nan("");
    // Each space: name, LUT, bit depth, allocation, three variables; the
    // mutation puts a hostile value at one of them.
    const auto space = [](ParserGroup& group, const char* name, const std::function<void(ParserEntry&, unsigned int)>& at,
                          const unsigned int& where) {
        ParserEntry* e = group.add_entry("space");
        e->add_string(name);
        for (unsigned int i = 1; i < 7; ++i) {
            if (i == where) {
                at(*e, i);
                continue;
            }
            // Position 1 must be a text, 2 and 3 whole numbers, 4 to 6 numbers. Each refused space
            // below breaks one of these rules.
            if (i == 1) e->add_string("/nowhere/space.spi1d");
            else if (i < 4) e->add_int(i == 2 ? int(OCIO::BIT_DEPTH_F32) : int(OCIO::ALLOCATION_UNIFORM));
            else e->add_double(i == 6 ? 1 : 0.5);
        }
    };
    // The same scheme with the 13 values of a CDL: texts at 1 and 2, numbers from 3 to 12, all 1.0
    // unless replaced.
    const auto cdl = [](ParserGroup& group, const char* name, const std::function<void(ParserEntry&, unsigned int)>& at,
                        const unsigned int& where) {
        ParserEntry* e = group.add_entry("CDL");
        e->add_string(name);
        for (unsigned int i = 1; i < 13; ++i) {
            if (i == where) at(*e, i);
            else if (i < 3) e->add_string("");
            else e->add_double(1.0);
        }
    };
    const auto put_nan = [nan](ParserEntry& e, unsigned int) { e.add_double(nan); };
    const auto put_text = [](ParserEntry& e, unsigned int) { e.add_string("x"); };
    const auto put_int = [](ParserEntry& e, unsigned int) { e.add_int(3); };
    // A fraction, and so wrong only where a whole number is expected.
    const auto put_double = [](ParserEntry& e, unsigned int) { e.add_double(2.5); };
    ParserGroup stored;
    space(stored, "good space", put_double, 0);
    space(stored, "nan variable", put_nan, 5);
    space(stored, "nan depth", put_nan, 2);
    space(stored, "text depth", put_text, 2);
    space(stored, "fraction allocation", put_double, 3);
    space(stored, "number path", put_int, 1);
    // The widening goes one way: a whole number passes as a number, while a fraction in a
    // whole-number place is refused.
    space(stored, "whole variable", put_int, 4);  // a whole number is a number
    cdl(stored, "good cdl", put_double, 0);
    cdl(stored, "nan slope", put_nan, 4);
    cdl(stored, "nan saturation", put_nan, 12);
    cdl(stored, "text power", put_text, 10);
    cdl(stored, "number id", put_int, 2);
    ParserEntry preferences("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    preferences.add_group(new ParserGroup(stored));
    m_log->clear();
    m.load_config(&preferences);
    const std::string space_refused = "Color Management: custom color space '";
    const std::string cdl_refused = "Color Management: custom CDL '";
    std::vector<std::string> refusals;
    // Keeps the refusals alone. Accepted spaces name a file that does not exist, and messages
    // about that are no part of this test.
    for (const std::string& text : problems())
        if (text.find("' was ignored: its value ") != std::string::npos) refusals.push_back(text);
    // The messages count values from the name at 0. Value 4 of a CDL is thus its second slope
    // number, 10 its second power number and 12 its saturation.
    EXPECT_EQ(refusals,
              (std::vector<std::string>{
                  space_refused + "nan variable' was ignored: its value 5 in the preferences is not a number.\n",
                  space_refused + "nan depth' was ignored: its value 2 in the preferences is not a whole number.\n",
                  space_refused + "text depth' was ignored: its value 2 in the preferences is not a whole number.\n",
                  space_refused +
                      "fraction allocation' was ignored: its value 3 in the preferences is not a whole number.\n",
                  space_refused + "number path' was ignored: its value 1 in the preferences is not a text.\n",
                  cdl_refused + "nan slope' was ignored: its value 4 in the preferences is not a number.\n",
                  cdl_refused + "nan saturation' was ignored: its value 12 in the preferences is not a number.\n",
                  cdl_refused + "text power' was ignored: its value 10 in the preferences is not a number.\n",
                  cdl_refused + "number id' was ignored: its value 2 in the preferences is not a text.\n"}));
    std::vector<std::string> spaces, cdls;
    // Checks the lists themselves and not the registered names, since the accepted spaces lack
    // their files. A refused record must not be in the list at all, unlike a CDL whose file is
    // broken, which stays listed.
    for (const ColorIOManager::ColorSpaceDef& def : m.get_orvanta_color_spaces())
        if (!def.builtin) spaces.push_back(def.name.get_data());
    for (const ColorIOManager::ColorDecisionListDef& def : m.get_orvanta_color_decision_lists())
        if (!def.builtin) cdls.push_back(def.name.get_data());
    EXPECT_EQ(spaces, (std::vector<std::string>{"good space", "whole variable"}));
    EXPECT_EQ(cdls, (std::vector<std::string>{"good cdl"}));
}
