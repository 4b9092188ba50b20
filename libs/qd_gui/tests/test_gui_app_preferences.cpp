// The GUI's preferences: what populate_prefs declares (against a checked-in
// dump), what each change does, the preview light set and its pick, the
// display setters' events and the warnings of missing categories.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui_item_actions_test_support.h"
#include "qd_appcore/app_base.h"
#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_color/color_io.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_tool.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_action.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_enum.h"

#ifndef QD_GUI_TESTS_DIR
#error "QD_GUI_TESTS_DIR names this folder"
#endif

namespace {

// Records what the change handler answered, call by call.
class PrefsApp : public GuiApp {
public:
    PrefsApp() : GuiApp(0, nullptr) {}
    bool on_gui_app_prefs_attribute_change(AppPreferences& preferences, CoreString category, CoreString item) override
    {
        const bool result = GuiApp::on_gui_app_prefs_attribute_change(preferences, category, item);
        answers.push_back(std::string(category.get_data()) + " " + item.get_data() + (result ? " true" : " false"));
        return result;
    }
    bool change(const char* category, const char* item)
    {
        return on_gui_app_prefs_attribute_change(get_preferences(), category, item);
    }
    std::vector<std::string> answers;
};

struct EventCount {
    static void on(EventObject&, const CoreString& event, void* self)
    {
        static_cast<EventCount*>(self)->events.push_back(event.get_data());
    }
    std::vector<std::string> events;
};

std::string escaped(const CoreString& text)
{
    std::string out;
    for (const char* c = text.get_data(); *c; ++c) {
        if (*c == '\n') out += "\\n";
        else if (*c == '"' || *c == '\\') out += std::string("\\") + *c;
        else out += *c;
    }
    return out;
}

// Every item of the GUI's categories, in the store's order.
std::string dump(AppPreferences& prefs)
{
    static const char* const types[] = {"bool", "long", "double", "string", "open_file"};
    std::ostringstream out;
    for (const char* name : {"user_interface", "color_management", "scripting", "layout"}) {
        out << "[" << name << "]\n";
        const AppCategoryPreferences* category = prefs.get_category(name);
        if (!category) continue;
        for (unsigned i = 0; i < category->get_item_count(); ++i) {
            AppItemPreferences& item = *category->get_item(i);
            out << item.get_name().get_data() << " " << types[item.get_type()] << " \""
                << escaped(item.get_value_text()) << "\"";
            if (!item.get_hint().is_empty()) out << " hint=" << item.get_hint().get_data();
            if (item.is_range_enabled()) out << " range=" << item.get_range_min() << ".." << item.get_range_max();
            if (item.is_ui_range_enabled())
                out << " ui_range=" << item.get_ui_range_min() << ".." << item.get_ui_range_max();
            if (item.is_hidden()) out << " hidden";
            if (item.is_read_only()) out << " read_only";
            if (const OfAttr* attr = item.get_item_attribute_from_vars())
                if (!attr->get_enum_type().is_empty()) out << " enum=" << attr->get_enum_type().get_data();
            out << "\n";
            for (unsigned p = 0; p < item.get_preset_count(); ++p)
                out << "  preset \"" << escaped(item.get_preset_label(p)) << "\" = \""
                    << escaped(item.get_preset_value(p)) << "\"\n";
            if (!item.get_doc().is_empty()) out << "  doc \"" << escaped(item.get_doc()) << "\"\n";
        }
    }
    return out.str();
}

class GuiAppPreferencesTest : public ItemActionsTest {
protected:
    std::unique_ptr<GuiApp> make_app() override { return std::make_unique<PrefsApp>(); }
    void SetUp() override
    {
        ItemActionsTest::SetUp();
        // Groups with the group module.
        app().get_factory().get_classes().remove("Group");
        register_module_test_classes(app().get_factory().get_classes());
        // The host's preview light item and its framework attribute.
        prefs().add_long("rendering", "previz_light_set", 0, nullptr, nullptr, "");
        ASSERT_NE(prefs().get_item("rendering", "previz_light_set")->get_item_attribute_from_vars(), nullptr);
        ModuleTool::m_space = 0;
        ModuleTool::m_transform_space = 2;
        ModuleTool::m_linked_trs_transform_spaces = false;
        ASSERT_TRUE(app().populate_prefs());
        gui().answers.clear();
    }
    PrefsApp& gui() { return static_cast<PrefsApp&>(app()); }
    AppPreferences& prefs() { return app().get_preferences(); }
    AppItemPreferences& item(const char* category, const char* name)
    {
        AppItemPreferences* found = prefs().get_item(category, name);
        EXPECT_NE(found, nullptr) << category << " " << name;
        return *found;
    }
    OfObject& rendering() { return *prefs().get_object_category_from_vars("rendering"); }
};

TEST_F(GuiAppPreferencesTest, TheDeclaredCategoriesMatchTheCheckedInDump)
{
    const std::string path = std::string(QD_GUI_TESTS_DIR) + "/gui_app_preferences_dump.txt";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(dump(prefs()), expected.str());
    // Declaring again changes nothing.
    ASSERT_TRUE(app().populate_prefs());
    EXPECT_EQ(dump(prefs()), expected.str());
    // The pick action sits on the host's preview light item.
    const OfAttr* light_set = rendering().get_attribute("previz_light_set");
    ASSERT_NE(light_set, nullptr);
    ASSERT_EQ(light_set->get_actions().get_count(), 1u);
    EXPECT_EQ(light_set->get_actions()[0]->get_name(), CoreString("pick_previz_light_set"));
}

TEST_F(GuiAppPreferencesTest, ChangesReachTheApplicationTheMenusAndTheTools)
{
    struct Case {
        const char* category;
        const char* name;
        double value;
        std::function<double()> applied;
    };
    const std::vector<Case> cases = {
        {"user_interface", "curve_size", 2, [&] { return double(app().get_curve_size_mode()); }},
        {"user_interface", "gizmo_size", 3.5, [&] { return app().get_gizmo_size(); }},
        {"user_interface", "file_browser", 1, [&] { return double(app().get_file_browser_mode()); }},
        {"user_interface", "input_device_mode", 2, [&] { return double(app().get_input_device_mode()); }},
        {"user_interface", "object_ui_color", 1, [&] { return double(app().get_objects_uicolor_mode()); }},
        {"user_interface", "sub_menu_show_delay", 400, [] { return double(GuiMenu::get_sub_menu_show_delay()); }},
        {"layout", "translate_snap_increment", 0.25, [] { return ModuleTool::m_gizmo_translate_increment; }},
        {"layout", "rotate_snap_increment", 45, [] { return ModuleTool::m_gizmo_rotate_increment; }},
        {"layout", "scale_snap_increment", 0.125, [] { return ModuleTool::m_gizmo_scale_increment; }},
        {"layout", "default_transform_space", 0, [] { return double(ModuleTool::m_transform_space); }},
    };
    for (const Case& c : cases) {
        AppItemPreferences& it = item(c.category, c.name);
        const auto set = [&it](const double& value) {
            if (it.get_type() == AppItemPreferences::TYPE_DOUBLE) it.set_double_value(value);
            else it.set_long_value(int32_t(value));
        };
        // A value held already would change nothing.
        if (it.get_double_value() == c.value) set(c.value == 0 ? 1 : 0);
        set(c.value);
        EXPECT_EQ(c.applied(), c.value) << c.name;
        EXPECT_EQ(gui().answers.back(), std::string(c.category) + " " + c.name + " true");
    }

    // Events of their own, one each.
    EventCount count;
    for (const char* event : {"EVT_ID_APPLICATION_LINKED_PIVOTS_CHANGED", "EVT_ID_APPLICATION_SNAP_DISTANCE_CHANGED",
                              "EVT_ID_APPLICATION_SNAP_PLANE_CHANGED", "EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED"})
        EventObject::connect(app(), event, &EventCount::on, &count);
    EXPECT_TRUE(gui().change("layout", "link_pivots"));
    EXPECT_TRUE(gui().change("layout", "snap_distance"));
    EXPECT_TRUE(gui().change("layout", "snap_default_plane"));
    EXPECT_TRUE(gui().change("scripting", "highlight_words_on_cursor"));
    EXPECT_EQ(count.events, (std::vector<std::string>{"EVT_ID_APPLICATION_LINKED_PIVOTS_CHANGED",
                                                      "EVT_ID_APPLICATION_SNAP_DISTANCE_CHANGED",
                                                      "EVT_ID_APPLICATION_SNAP_PLANE_CHANGED",
                                                      "EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED"}));

    // The scheme stays the dark one; other items and categories are not ours.
    const GuiColorScheme& dark = *GuiColorScheme::get_scheme(GuiColorScheme::SCHEME_DARK);
    const auto base = [](const GuiColorScheme& s) {
        return s.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BASE);
    };
    EXPECT_EQ(base(app().get_color_scheme()), base(dark));
    EXPECT_TRUE(gui().change("user_interface", "color_scheme"));
    EXPECT_EQ(base(app().get_color_scheme()), base(dark));
    EXPECT_FALSE(gui().change("user_interface", "max_menu_items_count"));
    EXPECT_FALSE(gui().change("nodal_view", "node_autozoom"));
    EXPECT_FALSE(gui().change("layout", "nothing"));
}

TEST_F(GuiAppPreferencesTest, ValuesOutsideTheirRangeAreClampedBeforeTheyApply)
{
    // A value the range never saw (a script, a hand-edited file).
    AppItemPreferences& delay = item("user_interface", "sub_menu_show_delay");
    delay.enable_range(false);
    delay.set_long_value(5);
    delay.enable_range(true);
    EXPECT_TRUE(gui().change("user_interface", "sub_menu_show_delay"));
    EXPECT_EQ(GuiMenu::get_sub_menu_show_delay(), 10u);
    AppItemPreferences& gizmo = item("user_interface", "gizmo_size");
    gizmo.enable_range(false);
    gizmo.set_double_value(25.0);
    gizmo.enable_range(true);
    EXPECT_TRUE(gui().change("user_interface", "gizmo_size"));
    EXPECT_EQ(app().get_gizmo_size(), 10.0);
}

TEST_F(GuiAppPreferencesTest, LinkedToolSpacesFollowEachOtherAndLockTheTransformSpace)
{
    AppItemPreferences& transform = item("layout", "default_transform_space");
    ModuleTool::m_space = 0;
    ModuleTool::m_transform_space = 2;
    item("layout", "link_tools_spaces").set_bool_value(true);
    EXPECT_TRUE(transform.is_read_only());
    EXPECT_TRUE(ModuleTool::m_linked_trs_transform_spaces);
    EXPECT_EQ(ModuleTool::m_transform_space, 0);
    item("layout", "default_TRS_space").set_long_value(2);
    EXPECT_EQ(ModuleTool::m_space, 2);
    EXPECT_EQ(ModuleTool::m_transform_space, 2);

    item("layout", "link_tools_spaces").set_bool_value(false);
    EXPECT_FALSE(transform.is_read_only());
    EXPECT_FALSE(ModuleTool::m_linked_trs_transform_spaces);
    EXPECT_EQ(ModuleTool::m_space, 2);
    EXPECT_EQ(ModuleTool::m_transform_space, 2);
    item("layout", "default_TRS_space").set_long_value(0);
    EXPECT_EQ(ModuleTool::m_space, 0);
    EXPECT_EQ(ModuleTool::m_transform_space, 2);
}

TEST_F(GuiAppPreferencesTest, ColourItemsTakeTheirNamesFromTheEnumerations)
{
    ASSERT_TRUE(ColorIO::init(&app()));
    // An unknown view transform is replaced by the configuration's default
    // view and written back.
    AppItemPreferences& view = item("color_management", "default_view_transform");
    const OfEnum* views = view.get_item_attribute_from_vars()->get_enum();
    ASSERT_NE(views, nullptr);
    ASSERT_GT(views->get_value_count(), 0u);
    gui().answers.clear();
    view.set_long_value(987);
    // The write-back changes the item again (the nested call finds the name
    // known); the outer call answers true.
    EXPECT_EQ(gui().answers, (std::vector<std::string>{"color_management default_view_transform false",
                                                       "color_management default_view_transform true"}));
    EXPECT_EQ(app().get_default_view_transform(), ColorIO::get_default_display_view());
    CoreString label;
    ASSERT_TRUE(OfEnum::get_label_from_value(label, view.get_long_value(), views));
    EXPECT_EQ(label, ColorIO::get_default_display_view());
    EXPECT_FALSE(gui().change("color_management", "default_view_transform"));  // known now

    // The picker's space is the text after the label's "|", or the whole text.
    AppItemPreferences& picking = item("color_management", "color_picker_color_space");
    const OfEnum* spaces = picking.get_item_attribute_from_vars()->get_enum();
    ASSERT_NE(spaces, nullptr);
    bool tried_bar = false;
    // From the last entry down, so each value differs from the one before
    // (the first entry's value is the item's default).
    for (unsigned i = spaces->get_value_count(); i-- > 0;) {
        const std::string text = spaces->get_label(i).get_data();
        if (text.empty() || text == "0") continue;
        picking.set_long_value(spaces->get_value(i));
        const size_t bar = text.find('|');
        tried_bar = tried_bar || bar != std::string::npos;
        EXPECT_EQ(std::string(app().get_color_picker_color_space_name(true).get_data()),
                  bar == std::string::npos ? text : text.substr(bar + 1))
            << text;
    }
    EXPECT_TRUE(tried_bar);

    struct Case {
        const char* text;
        std::string validated;
    };
    const std::string picking_name = ColorIO::s_default_color_picking.get_data();
    for (const Case& c : std::vector<Case>{{"Use color_picking", picking_name},
                                           {"Use ROLE_COLOR_PICKING", picking_name},
                                           {"Use color_picking ", "Use color_picking "},
                                           {"linear", "linear"}}) {
        CoreString text(c.text);
        EXPECT_TRUE(GuiApp::color_picking_value_validator(picking, text, nullptr));
        EXPECT_EQ(std::string(text.get_data()), c.validated);
    }
    ColorIO::destroy();
}

TEST_F(GuiAppPreferencesTest, DisplaySettersRaiseTheirEvents)
{
    EventCount count;
    for (const char* event :
         {"EVT_ID_APPLICATION_BACKGROUND_COLOR_CHANGE", "EVT_ID_APPLICATION_FOREGROUND_COLOR_CHANGE",
          "EVT_ID_APPLICATION_OVERSCAN_OPACITY_CHANGED", "EVT_ID_APPLICATION_BILINEAR_FILTERING_CHANGED",
          "EVT_ID_APPLICATION_COMPUTE_ALL_QUALITIES_CHANGED", "EVT_ID_APPLICATION_MAX_LOG_WIDGET_LINES_NUMBER_CHANGED",
          "EVT_ID_APPLICATION_AUTO_EVAL_REFRESH", "EVT_ID_APPLICATION_AUTO_EVAL_DEFAULT",
          "EVT_ID_APPLICATION_AUTO_EVAL_PLAY", "EVT_ID_APPLICATION_AUTO_EVAL_PAUSE"})
        EventObject::connect(app(), event, &EventCount::on, &count);
    app().set_background_color(app().get_background_color());  // the same: nothing
    app().set_foreground_color(app().get_foreground_color());
    app().set_background_color(RUzuzVec3<double>(1.0, 1.0, 0.5));
    app().set_foreground_color(RUzuzVec3<double>(0.0, 0.25, 0.0));
    app().set_image_view_overscan_opacity(app().get_image_view_overscan_opacity());  // the same still raises
    app().set_image_view_bilinear_filtering(false);
    app().set_always_compute_full_quality(true);
    app().set_max_log_widget_lines_number(50);
    app().set_auto_eval_changed(true, true);
    app().set_auto_eval_changed(true, false);
    app().set_auto_eval_changed(false, true);
    app().set_auto_eval_changed(false, false);
    EXPECT_EQ(count.events,
              (std::vector<std::string>{
                  "EVT_ID_APPLICATION_BACKGROUND_COLOR_CHANGE", "EVT_ID_APPLICATION_FOREGROUND_COLOR_CHANGE",
                  "EVT_ID_APPLICATION_OVERSCAN_OPACITY_CHANGED", "EVT_ID_APPLICATION_BILINEAR_FILTERING_CHANGED",
                  "EVT_ID_APPLICATION_COMPUTE_ALL_QUALITIES_CHANGED",
                  "EVT_ID_APPLICATION_MAX_LOG_WIDGET_LINES_NUMBER_CHANGED", "EVT_ID_APPLICATION_AUTO_EVAL_REFRESH",
                  "EVT_ID_APPLICATION_AUTO_EVAL_DEFAULT", "EVT_ID_APPLICATION_AUTO_EVAL_PLAY",
                  "EVT_ID_APPLICATION_AUTO_EVAL_PAUSE"}));
    EXPECT_EQ(app().get_background_color()[2], 0.5);
    EXPECT_FALSE(app().get_image_view_bilinear_filtering());
    EXPECT_TRUE(app().get_always_compute_full_quality());
    EXPECT_EQ(app().get_max_log_widget_lines_number(), 50u);

    // The image history's settings go through to it.
    app().set_image_history_size(7);
    app().set_image_history_cache_max_count(3);
    app().set_clear_history_cache_on_exit(true);
    EXPECT_EQ(app().get_image_history_size(), 7u);
    EXPECT_EQ(app().get_image_history_cache_max_count(), 3u);
    EXPECT_TRUE(app().get_clear_history_cache_on_exit());
}

TEST_F(GuiAppPreferencesTest, PickingAGroupWithoutLightsMakesAnEmptyGroupAndRemovesTheOldSetLater)
{
    OfObject* rig = object(*scene, "rig", "Group");
    ASSERT_NE(rig, nullptr);
    OfAttr* light_set = rendering().get_attribute("previz_light_set");
    ASSERT_TRUE(light_set && light_set->get_actions().get_count() == 1);
    const OfAction& pick = *light_set->get_actions()[0];

    answer_picker(items({rig}));
    EXPECT_EQ(pick.call(rendering(), nullptr), 1);
    ASSERT_EQ(picker_classes.get_count(), 1u);
    EXPECT_EQ(picker_classes[0], &cls("Group"));
    OfObject* set = rendering().get_embedded_object("custom_previz_light_set", OfItem::empty_flags_mask);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->get_embedded_object_count(), 1u);
    OfObject* group = set->get_embedded_object(0u);
    EXPECT_EQ(group->get_name(), CoreString("group"));
    EXPECT_EQ(group->get_state(), 0);
    CoreVector<OfObject*> included;
    static_cast<ModuleGroup*>(group->get_module())->get_objects(included);
    EXPECT_TRUE(included.is_empty());
    // The item was 0: set to 1, the handler installed the custom set.
    EXPECT_EQ(item("rendering", "previz_light_set").get_long_value(), 1);
    EXPECT_EQ(app().get_previz_light_group(), group);
}

TEST_F(GuiAppPreferencesTest, TheOldSetIsRemovedByItsTimerWhileItLivesAndAtOnceByANewProject)
{
    OfObject* rig = object(*scene, "rig", "Group");
    ASSERT_NE(rig, nullptr);
    const OfAction& pick = *rendering().get_attribute("previz_light_set")->get_actions()[0];
    const auto old_set = [&] { return rendering().embedded_object_exists("old_light_set", OfItem::empty_flags_mask); };
    ASSERT_NE(rendering().add_embedded_object("custom_previz_light_set", "Generic", nullptr), nullptr);

    // Renamed at once, removed by the timer.
    answer_picker(items({rig}));
    pick.call(rendering(), nullptr);
    ASSERT_NE(old_set(), nullptr);
    ASSERT_NE(rendering().get_embedded_object("custom_previz_light_set", OfItem::empty_flags_mask), nullptr);
    app().fire_pending_timers();
    EXPECT_EQ(old_set(), nullptr);

    // Freed before its timer: the timer finds nothing.
    answer_picker(items({rig}));
    pick.call(rendering(), nullptr);
    ASSERT_NE(old_set(), nullptr);
    rendering().remove_embedded_object(*old_set());
    app().fire_pending_timers();
    EXPECT_EQ(old_set(), nullptr);

    // A new project keeps the preferences and takes the timer away: the old
    // set goes at once, the new one stays and the timer finds nothing.
    answer_picker(items({rig}));
    pick.call(rendering(), nullptr);
    ASSERT_NE(old_set(), nullptr);
    OfObject* const preferences = &rendering();
    OfObject* kept = rendering().get_embedded_object("custom_previz_light_set", OfItem::empty_flags_mask);
    ASSERT_NE(kept, nullptr);
    const CoreString kept_name = kept->get_full_name();
    app().new_project();
    ASSERT_EQ(prefs().get_object_category_from_vars("rendering"), preferences);
    EXPECT_EQ(old_set(), nullptr);
    EXPECT_EQ(app().get_factory().object_exists(kept_name), kept);
    EXPECT_EQ(item("rendering", "previz_light_set").get_long_value(), 1);
    app().fire_pending_timers();
    EXPECT_EQ(old_set(), nullptr);
    EXPECT_EQ(app().get_factory().object_exists(kept_name), kept);
}

TEST_F(GuiAppPreferencesTest, AMissingGeneralCategoryIsReportedAndTheTagsFileIsLoaded)
{
    {
        CoreLogCapture log;
        ASSERT_TRUE(app().populate_prefs());
        EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{"general category is not created\n"}));
    }
    prefs().add_category("general");
    {
        CoreLogCapture log;
        ASSERT_TRUE(app().populate_prefs());
        EXPECT_TRUE(log.get_texts(2).empty());
    }
    // The tags file of the preference is read (a missing one is reported).
    item("user_interface", "color_tags_file").set_string_value("/nonexistent/color_tags.cfg");
    CoreLogCapture log;
    app().set_preferences();
    EXPECT_TRUE(log.contains("Failed to open tags file : '", 2));
}

}  // namespace
