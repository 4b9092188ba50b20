// The application's shared resources: colour tags read from their file,
// recent scripts, placeholder icons, the default view transform and the
// colour-picker space with the display converter, and the colour scheme
// redrawing the windows already open.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <fstream>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_gui/application/private/gui_app_colortags.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_pen_tablet.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

typedef std::vector<std::string> Names;

// Reaches the protected loader and default paths.
struct Loader : GuiApp {
    static bool load(GuiApp& app, const CoreString& path)
    {
        return (app.*(&Loader::load_colortag_config_file))(path);
    }
    static CoreString tags_path() { return get_default_colortag_config_file_path(); }
    static CoreString brushes_path() { return get_default_brush_preset_file_path(); }
};

struct EventCount {
    int count = 0;
    static void on(EventObject&, const CoreString&, void* self) { ++static_cast<EventCount*>(self)->count; }
};

class GuiAppResourcesTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        ASSERT_TRUE(m_folder.is_valid());
    }
    void TearDown() override
    {
        GuiItemDraw::clear_colortags();
        GuiAppTest::TearDown();
    }
    CoreString write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_folder.get_file(name)) << text;
        return CoreString(m_folder.get_file(name).c_str());
    }
    // The colour an item tagged so shows, or "none".
    std::string tag_color(const char* tag)
    {
        OfContext& root = app().get_factory().get_root();
        OfContext* item = root.get_context("probe");
        if (!item) item = root.add_context("probe", nullptr);
        item->set_colortag(tag);
        RUzuzVec3<unsigned char> c;
        if (!GuiItemDraw::get_of_item_uicolor(*item, c)) return "none";
        return std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z);
    }
    CoreTempFolder m_folder;
};

std::vector<GuiAppColorTag> read_tags(const char* text, bool& found)
{
    ParserGroup root;
    root.set_text(text, default_parser_serial_version, nullptr);
    std::vector<GuiAppColorTag> tags;
    found = gui_app_read_colortags(root, tags);
    return tags;
}

std::string describe(const GuiAppColorTag& t)
{
    return std::string(t.name.get_data()) + "|" + t.tip.get_data() + "|" + std::to_string(t.color.x) + " " +
           std::to_string(t.color.y) + " " + std::to_string(t.color.z) + "|" + std::to_string(t.weight);
}

} // namespace

TEST(GuiAppColorTags, KeysCarryOverAndMalformedOnesAreLoggedAndSkipped)
{
    const struct {
        const char* name;
        const char* text;
        bool found;
        Names tags;
        Names warnings;
    } cases[] = {
        {"carried over, first weight 0",
         "color_tags { red { tip \"Red\" color 255 0 0 } hot { weight 2.5 } blue { color 0 0 255 } }", true,
         {"red|Red|255 0 0|0.000000", "hot|Red|255 0 0|2.500000", "blue|Red|0 0 255|2.500000"}, {}},
        {"two colour values", "color_tags { a { color 10 20 30 } b { color 1 2 } }", true,
         {"a||10 20 30|0.000000", "b||10 20 30|0.000000"}, {"inconsistent entry color\n"}},
        {"a channel above a byte", "color_tags { a { color 300 0 0 } }", true, {"a||0 0 0|0.000000"},
         {"inconsistent entry color\n"}},
        {"a negative channel", "color_tags { a { color 0 -1 0 } }", true, {"a||0 0 0|0.000000"},
         {"inconsistent entry color\n"}},
        {"a channel that is no integer", "color_tags { a { color 1.5 0 0 } }", true, {"a||0 0 0|0.000000"},
         {"inconsistent entry color\n"}},
        {"unknown key, two tips, a text weight",
         "color_tags { a { size 3 tip \"x\" \"y\" weight \"heavy\" tip \"ok\" } }", true, {"a|ok|0 0 0|0.000000"},
         {"inconsistent entry size\n", "inconsistent entry tip\n", "inconsistent entry weight\n"}},
        {"a tag entry that is no group", "color_tags { a 3 b { tip \"b\" } }", true, {"b|b|0 0 0|0.000000"}, {}},
        {"no color_tags", "other { a { tip \"a\" } }", false, {}, {}},
        {"color_tags that is no group", "color_tags 3", false, {}, {}},
        {"empty", "", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreLogCapture log(2);
        bool found = false;
        const std::vector<GuiAppColorTag> tags = read_tags(c.text, found);
        EXPECT_EQ(found, c.found);
        Names got;
        for (const GuiAppColorTag& t : tags) got.push_back(describe(t));
        EXPECT_EQ(got, c.tags);
        Names warnings;
        for (const CoreString& w : log.get_texts(2)) warnings.push_back(w.get_data());
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(GuiAppResourcesTest, TheTagsFileReplacesTheTagsAndAFailedReadKeepsOrClearsThem)
{
    EXPECT_EQ(Loader::tags_path(), "$ORVANTA_BIN_DIR/color_tags.cfg");
    EXPECT_EQ(Loader::brushes_path(), "$ORVANTA_BIN_DIR/brush_presets.cfg");
    const CoreString good = write("tags.cfg", "color_tags { red { color 200 10 10 weight 1 } green { color 0 180 0 } }");
    const CoreString other = write("other.cfg", "color_tags { blue { color 0 0 250 } }");
    const CoreString without = write("without.cfg", "settings { a 1 }");
    const CoreString missing(m_folder.get_file("missing.cfg").c_str());
    const struct {
        const char* name;
        CoreString path;
        bool loaded;
        const char* red;
        const char* blue;
        bool warned;
    } steps[] = {
        {"load", good, true, "200 10 10", "none", false},
        {"replace", other, true, "none", "0 0 250", false},
        {"a missing file keeps them", missing, false, "none", "0 0 250", true},
        {"no color_tags clears them", without, false, "none", "none", true},
        {"load again", good, true, "200 10 10", "none", false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        CoreLogCapture log(2);
        EXPECT_EQ(Loader::load(app(), s.path), s.loaded);
        EXPECT_EQ(tag_color("red"), s.red);
        EXPECT_EQ(tag_color("blue"), s.blue);
        const std::string warning = std::string("Failed to open tags file : '") + s.path.get_data() + "'.\n";
        EXPECT_EQ(log.contains(warning.c_str(), 2), s.warned);
    }
}

TEST_F(GuiAppResourcesTest, RecentScriptsAndPlaceholderIconsAreKeptOnce)
{
    const struct {
        Names added;
        Names recent;
    } cases[] = {
        {{"a.py", "b.py", "a.py"}, {"a.py", "b.py"}},
        {{"a.py", "a.py"}, {"a.py"}},
        {{"a.py", "b.py", "c.py", "b.py"}, {"b.py", "c.py", "a.py"}},
    };
    for (const auto& c : cases) {
        app().clear_recent_script_files();
        for (const std::string& path : c.added) app().add_recent_script_file(path.c_str());
        const CoreArray<CoreString> recent = app().get_recent_script_files();
        Names got;
        for (unsigned int i = 0; i < recent.get_count(); ++i) got.push_back(recent[i].get_data());
        EXPECT_EQ(got, c.recent);
    }
    app().clear_recent_script_files();
    EXPECT_EQ(app().get_recent_script_files().get_count(), 0u);

    // The labels are the process's: new ones for every run of the test.
    static int run = 0;
    const std::string one = "a label without icon " + std::to_string(run);
    const std::string two = "another label " + std::to_string(run++);
    CoreLogCapture log(2);
    const GuiIcon& first = app().get_placeholder_icon(one.c_str());
    const GuiIcon& second = app().get_placeholder_icon(one.c_str());
    app().get_placeholder_icon(two.c_str());
    EXPECT_EQ(&first, &second);
    EXPECT_NE(first.get_image(ImageIcon::IMAGE_ICON_SIZE_16), nullptr);
    EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{("Placeholder icon found (" + one + ")\n").c_str(),
                                                        ("Placeholder icon found (" + two + ")\n").c_str()}));
    EXPECT_TRUE(GuiApp::get_placeholder_labels().contains(two.c_str()));
}

TEST(GuiAppConverter, ConvertingBeforeOnStartLeavesTheColourAndSaysSo)
{
    GuiApp app;
    RUzuzVec4<float> color(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(app.get_linear_to_default_converter(), nullptr);
    EXPECT_FALSE(app.convert_linear_to_default(color));
    EXPECT_EQ(color, RUzuzVec4<float>(0.25f, 0.5f, 0.75f, 1.0f));
}

TEST_F(GuiAppResourcesTest, TheViewTransformFallsBackOnceWithAWarningAndTheConverterFollows)
{
    ASSERT_TRUE(ColorIO::init(&app()));
    const CoreString fallback = ColorIO::get_default_display_view();
    CoreString other;
    for (const CoreString& name : ColorIO::get_display_view_names())
        if (!(name == fallback) && other.is_empty()) other = name;
    ASSERT_FALSE(other.is_empty());
    EventCount changed;
    EventObject::connect(app(), "EVT_ID_APPLICATION_DISPLAY_COLOR_SPACE_NAME_CHANGED", &EventCount::on, &changed);
    const std::string missing_warning = std::string("Color Management: view transform 'no such view' from preferences "
                                                    "doesn't exist in the current configuration. Defaulting to '") +
                                        fallback.get_data() + "'.\n";
    const struct {
        const char* name;
        CoreString set;
        CoreString now;
        int events;
        const char* warning;
    } steps[] = {
        {"another view", other, other, 1, nullptr},
        {"the same again", other, other, 0, nullptr},
        {"empty: nothing", CoreString(), other, 0, nullptr},
        {"unknown: the default view", "no such view", fallback, 1, missing_warning.c_str()},
        {"unknown again: no change", "no such view", fallback, 0, missing_warning.c_str()},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        CoreLogCapture log(2);
        const int before = changed.count;
        app().set_default_view_transform(s.set);
        EXPECT_EQ(app().get_default_view_transform(), s.now);
        EXPECT_EQ(changed.count - before, s.events);
        if (s.warning) EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{s.warning}));
        else EXPECT_EQ(log.get_count(), 0u);
    }

    // The converter shows linear colours through the current view.
    app().set_default_view_transform(other);
    ColorIOConverter expected;
    ASSERT_TRUE(expected.configure_for_display(ColorIO::get_full_color_space_name(ColorIO::get_default_color_space_name()),
                                               other));
    RUzuzVec4<float> ours(0.25f, 0.5f, 0.75f, 1.0f), theirs = ours;
    ASSERT_TRUE(app().convert_linear_to_default(ours));
    ASSERT_TRUE(expected.convert_pixel(theirs));
    EXPECT_EQ(ours, theirs);
    EXPECT_GE(app().get_memory_size(), app().get_linear_to_default_converter()->get_memory_size());
    EventObject::disconnect(app(), "EVT_ID_APPLICATION_DISPLAY_COLOR_SPACE_NAME_CHANGED", &EventCount::on, &changed);
    ColorIO::destroy();
}

TEST_F(GuiAppResourcesTest, ThePickerSpaceIgnoresEmptyAndZeroAndStandsForTheRoleWhenAsked)
{
    ASSERT_TRUE(ColorIO::init(&app()));
    EventCount changed;
    EventObject::connect(app(), "EVT_ID_APPLICATION_COLOR_PICKER_COLOR_SPACE_NAME_CHANGED", &EventCount::on, &changed);
    const CoreString role = ColorIO::s_default_color_picking;
    const struct {
        CoreString set;
        CoreString raw;
        CoreString resolved;
        int events;
    } steps[] = {
        {"linear", "linear", "linear", 1},
        {"linear", "linear", "linear", 1},  // stored again, announced again
        {CoreString(), "linear", "linear", 0},
        {"0", "linear", "linear", 0},
        {role, role, ColorIO::get_default_color_picker_space_name(), 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.set.get_data());
        const int before = changed.count;
        app().set_color_picker_color_space(s.set);
        EXPECT_EQ(app().get_color_picker_color_space_name(true), s.raw);
        EXPECT_EQ(app().get_color_picker_color_space_name(false), s.resolved);
        EXPECT_EQ(changed.count - before, s.events);
    }
    EventObject::disconnect(app(), "EVT_ID_APPLICATION_COLOR_PICKER_COLOR_SPACE_NAME_CHANGED", &EventCount::on,
                            &changed);
    ColorIO::destroy();
}

TEST_F(GuiAppResourcesTest, ASchemeChangeRedrawsOpenWindowsWithTheBoxColoursOfTheNewScheme)
{
    // A widget drawn with FLTK's flat box at the default colour.
    struct Boxed : RecordingWidget {
        using RecordingWidget::RecordingWidget;
        void draw(GuiDc&) override
        {
            ++draws;
            fl_draw_box(FL_FLAT_BOX, get_x(), get_y(), get_width(), get_height(), FL_BACKGROUND_COLOR);
        }
        int draws = 0;
    };
    TestWindow* window = new TestWindow(app(), 40, 40, 120, 100);
    Boxed* boxed = new Boxed(*window, 10, 10, 60, 50);
    window->show();
    ASSERT_TRUE(pump_until([&] { return boxed->draws > 0; }));
    const auto hex = [](const RUzuzVec3<unsigned char>& c) { return (uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z; };
    for (const GuiColorScheme::Scheme scheme : {GuiColorScheme::SCHEME_LIGHT, GuiColorScheme::SCHEME_DARK}) {
        SCOPED_TRACE(GuiColorScheme::get_scheme_name(scheme).get_data());
        const GuiColorScheme& wanted = *GuiColorScheme::get_scheme(scheme);
        const int draws = boxed->draws;
        app().set_color_scheme(wanted);
        ASSERT_TRUE(pump_until([&] { return boxed->draws > draws; }));
        const GuiTestCapture shot = gui_test_capture(*window->fl_window());
        const GuiColorScheme::Group normal = GuiColorScheme::GROUP_NORMAL;
        EXPECT_EQ(shot.at(40, 35), hex(wanted.get_color(normal, GuiColorScheme::ROLE_WINDOW)));
        EXPECT_EQ(shot.at(10, 35), hex(wanted.get_color(normal, GuiColorScheme::ROLE_BORDER)));
        EXPECT_EQ(shot.at(69, 59), hex(wanted.get_color(normal, GuiColorScheme::ROLE_BORDER)));
        if (HasFailure()) shot.write_png(::testing::TempDir() + "scheme_boxes_failed.png");
    }
    window->destroy();
}

TEST_F(GuiAppResourcesTest, TheInputDeviceFollowsTheInputDeviceMode)
{
    const struct {
        AppBase::InputDeviceMode mode;
        Gui::DeviceId detected;
        Gui::DeviceId expected;
    } cases[] = {
        {AppBase::INPUT_DEVICE_MODE_AUTODETECT, Gui::DEVICE_MOUSE, Gui::DEVICE_MOUSE},
        {AppBase::INPUT_DEVICE_MODE_AUTODETECT, Gui::DEVICE_ERASER, Gui::DEVICE_ERASER},
        {AppBase::INPUT_DEVICE_MODE_FORCE_MOUSE, Gui::DEVICE_ERASER, Gui::DEVICE_MOUSE},
        {AppBase::INPUT_DEVICE_MODE_FORCE_MOUSE, Gui::DEVICE_MOUSE, Gui::DEVICE_MOUSE},
        {AppBase::INPUT_DEVICE_MODE_FORCE_TABLET, Gui::DEVICE_MOUSE, Gui::DEVICE_STYLUS},
        {AppBase::INPUT_DEVICE_MODE_FORCE_TABLET, Gui::DEVICE_ERASER, Gui::DEVICE_ERASER},
        {AppBase::InputDeviceMode(7), Gui::DEVICE_TOUCH, Gui::DEVICE_TOUCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)) + " " + std::to_string(int(c.detected)));
        GuiPenState state;
        state.device = c.detected;
        GuiPenTablet::set_state_for_test(state);
        app().set_input_device_mode(c.mode);
        EXPECT_EQ(app().get_input_device_type(), c.expected);
    }
    GuiPenTablet::set_state_for_test(GuiPenTablet::state_out_of_proximity());
    app().set_input_device_mode(AppBase::INPUT_DEVICE_MODE_AUTODETECT);
}
