// The shelf over a fixture shelf: the tabs each view makes (an always-shown
// empty category, a vanished selected category), the rebuild that each
// shelf event brings, tab names kept as stored and matched ignoring case,
// the settings written and read back (unknown values ignored, "slot" after
// "category_view" resetting the view), and the scripts run by a click.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "qd_application/app_config.h"
#include "qd_application/app_shelf.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_modules/module_language.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "shelf_board/shelf.h"
#include "shelf_board/shelf_edit_window.h"

namespace {

// Builds an item of kind 1, the kind that the edit window lets the user change. Without a script
// argument the path stays empty, which the empty-path case below relies on.
AppShelfItem item(const int& slot, const char* category, const char* title, const char* script = "")
{
    AppShelfItem out;
    out.set_slot(slot);
    out.set_category(category);
    out.set_title(title);
    out.set_script_filename(script);
    out.set_kind(1);
    return out;
}

// Starts each test on slot 0 with three tabs in a known order: tools with two items, render with
// one, empty with none. Slot 1 holds only the category other, so a switch of slot shows in the
// tabs. The expected indexes and counts come from this data.
class ShelfTest : public GuiControlsTest {
protected:
    CoreTempFolder m_config;
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        // The shelf's saves go to the test's folder, not the user's file.
        app().get_config().set_config_file_path(m_config.get_file("config.cfg").c_str());
        AppShelf& data = app().get_shelf();
        data.clear();
        data.add_item(item(0, "tools", "Move"));
        data.add_item(item(0, "tools", "Scale"));
        data.add_item(item(0, "render", "Start"));
        data.add_category(0, "empty", true);
        data.add_item(item(1, "other", "Elsewhere"));
        shelf = new Shelf(*window, 0, 0, 400, 120);  // the window owns it
        shelf->widget_update();
    }
    std::vector<std::string> tabs() const
    {
        std::vector<std::string> out;
        for (unsigned int i = 0; i < shelf->get_tabs().get_count(); ++i)
            out.push_back(shelf->get_tabs().get_tab_name(i).get_data());
        return out;
    }
    // Buttons per tab, in tab order. A tab whose widget is not a ShelfPanel yields size_t(-1), so
    // it cannot pass for a panel with 0 buttons.
    std::vector<size_t> counts() const
    {
        std::vector<size_t> out;
        for (unsigned int i = 0; i < shelf->get_tabs().get_count(); ++i) {
            const ShelfPanel* panel = dynamic_cast<const ShelfPanel*>(shelf->get_tabs().get_tab_widget(i));
            out.push_back(panel ? panel->get_buttons().get_count() : size_t(-1));
        }
        return out;
    }
    void load(const std::vector<std::pair<const char*, std::string>>& entries) { load_into(*shelf, entries); }
    // Loads the entries in the order given. A vector of pairs keeps that order and lets a name
    // occur twice, both of which the slot test needs. slot is stored as an integer, so std::stoi
    // throws if its text is not a number.
    static void load_into(Shelf& target, const std::vector<std::pair<const char*, std::string>>& entries)
    {
        ParserGroup group{CoreString("shelf")};
        for (const auto& [name, value] : entries) {
            ParserEntry* entry = group.add_entry(name);
            if (std::string(name) == "slot")
                entry->add_int(std::stoi(value));
            else
                entry->add_string(value.c_str());
        }
        target.load_settings(group);
        target.widget_update();
    }
    Shelf* shelf = nullptr;
};

typedef std::vector<std::string> Names;

TEST_F(ShelfTest, EachViewsTabs)
{
    // Group by category: the always-shown empty category gets its tab.
    EXPECT_EQ(tabs(), (Names{"tools", "render", "empty"}));
    EXPECT_EQ(counts(), (std::vector<size_t>{2, 1, 0}));
    // One tab for the whole slot: 2 items of tools and 1 of render make 3, while the item of slot
    // 1 stays out.
    load({{"category_view", "All"}});
    EXPECT_EQ(tabs(), (Names{"All"}));
    EXPECT_EQ(counts(), (std::vector<size_t>{3}));
    load({{"category_view", "One Category"}, {"category_selected", "EMPTY"}});
    EXPECT_EQ(tabs(), (Names{"empty"}));
    load({{"category_view", "One Category"}, {"category_selected", "Render"}});
    EXPECT_EQ(tabs(), (Names{"render"}));
    // The selected category gone: no tab.
    load({{"category_view", "One Category"}, {"category_selected", "vanished"}});
    EXPECT_TRUE(tabs().empty());
    EXPECT_TRUE(shelf->get_selected_tab_name().is_empty());
    load({{"category_view", "None"}});
    EXPECT_TRUE(tabs().empty());
}

// Tells a rebuild by the address of the first panel: a rebuild makes new panels, while an update
// with nothing to do keeps the old ones.
TEST_F(ShelfTest, EachShelfEventRebuildsAtTheNextUpdate)
{
    struct Case {
        const char* event;
        bool rebuilds;
    };
    // The events are raised by hand with the shelf data unchanged, so a new panel can only come
    // from the event. The last two must leave the panels alone.
    for (const Case c :
         {Case{"EVT_ID_APPLICATION_SHELF_ITEM_ADDED", true}, Case{"EVT_ID_APPLICATION_SHELF_ITEM_REMOVED", true},
          Case{"EVT_ID_APPLICATION_SHELF_ITEM_MOVED", true}, Case{"EVT_ID_APPLICATION_SHELF_ITEM_CHANGED", true},
          Case{"EVT_ID_APPLICATION_SHELF_CATEGORY_MOVED", true},
          Case{"EVT_ID_APPLICATION_SHELF_CATEGORY_REMOVED", true},
          Case{"EVT_ID_APPLICATION_SHELF_CATEGORY_ADDED", false},
          Case{"EVT_ID_APPLICATION_SHELF_CATEGORY_RENAMED", false}}) {
        const ShelfPanel* before = shelf->get_panels()[0];
        app().raise_event(c.event);
        // Several changes, one rebuild: nothing until the update.
        EXPECT_EQ(shelf->get_panels()[0], before) << c.event;
        shelf->widget_update();
        EXPECT_EQ(shelf->get_panels()[0] != before, c.rebuilds) << c.event;
        if (c.rebuilds) {
            ASSERT_TRUE(pump_deletions());
        }
    }
    // A real change reaches the tabs.
    app().get_shelf().add_item(item(0, "new", "Fresh"));
    // No event is raised by hand here: add_item has to bring it about. The item's category did not
    // exist before, and its tab comes after the others.
    shelf->widget_update();
    EXPECT_EQ(tabs(), (Names{"tools", "render", "empty", "new"}));
}

// The tabs are tools 0, render 1 and empty 2. Starting from render separates the two kinds of
// failed match: a saved name that fits no tab leaves 1 selected, while select_tab_by_name falls
// back to 0.
TEST_F(ShelfTest, SelectingByNameIgnoresCaseAndSavedTabNamesMatchExactly)
{
    shelf->select_tab_by_name("RENDER");
    EXPECT_EQ(shelf->get_tabs().get_selected_tab(), 1u);
    EXPECT_EQ(shelf->get_selected_tab_name(), "render");
    // A saved tab name matches exactly: another case leaves the selection.
    load({{"tab_selected", "Empty"}});
    EXPECT_EQ(shelf->get_tabs().get_selected_tab(), 1u);
    EXPECT_EQ(shelf->get_selected_tab_name(), "render");
    load({{"tab_selected", "empty"}});
    EXPECT_EQ(shelf->get_tabs().get_selected_tab(), 2u);
    EXPECT_EQ(shelf->get_selected_tab_name(), "empty");
    // No match: the first tab.
    shelf->select_tab_by_name("absent");
    EXPECT_EQ(shelf->get_tabs().get_selected_tab(), 0u);
    EXPECT_EQ(shelf->get_selected_tab_name(), "tools");
}

// Checks the order of the saved entries as well as their values, because loading is sensitive to
// it: a slot read after category_view would reset the view, so slot has to be written first.
TEST_F(ShelfTest, SettingsRoundTripInTheirOrder)
{
    load({{"slot", "0"},
          {"category_view", "One Category"},
          {"category_selected", "render"},
          {"style", "Icons With Titles"}});
    ParserGroup saved{CoreString("shelf")};
    shelf->save_settings(saved);
    std::vector<std::string> names;
    for (unsigned int i = 0; i < saved.get_entry_count(); ++i)
        names.push_back(saved.get_entry(i)->get_name().get_data());
    EXPECT_EQ(names, (Names{"slot", "style", "category_view", "category_selected"}));
    EXPECT_EQ(saved.get_entry(1)->get_string(0), "Icons With Titles");
    EXPECT_EQ(saved.get_entry(2)->get_string(0), "One Category");
    EXPECT_EQ(saved.get_entry(3)->get_string(0), "render");

    // A second shelf shows that the values come from the saved group and not from state left in
    // the first.
    Shelf* other = new Shelf(*window, 0, 0, 400, 120);
    other->load_settings(saved);
    EXPECT_EQ(other->get_view(), Shelf::VIEW_ONE_CATEGORY);
    EXPECT_EQ(other->get_selected_category(), "render");
    EXPECT_EQ(other->get_style(), GuiShelfItem::STYLE_ICONS_WITH_TITLES);

    // View 0 writes the selected tab.
    load({{"category_view", "Group By Category"}, {"tab_selected", "render"}});
    ParserGroup grouped{CoreString("shelf")};
    shelf->save_settings(grouped);
    ASSERT_EQ(grouped.get_entry_count(), 4u);
    EXPECT_EQ(grouped.get_entry(1)->get_name(), "tab_selected");
    EXPECT_EQ(grouped.get_entry(1)->get_string(0), "render");
}

TEST_F(ShelfTest, SlotAfterTheViewResetsItAndUnknownValuesAreIgnored)
{
    // The slot is read last here and drops the view All that was just loaded; with slot first, the
    // view would remain.
    load({{"category_view", "All"}, {"slot", "1"}});
    EXPECT_EQ(shelf->get_slot(), 1);
    EXPECT_EQ(shelf->get_view(), Shelf::VIEW_GROUP_BY_CATEGORY);
    EXPECT_EQ(tabs(), (Names{"other"}));
    // An unknown view and style, slots above and below the range, and an unknown name. The shelf
    // must stay as the load above left it, on slot 1.
    load({{"category_view", "Sideways"}, {"style", "Huge"}, {"slot", "9"}, {"slot", "-1"}, {"colour", "red"}});
    EXPECT_EQ(shelf->get_slot(), 1);
    EXPECT_EQ(shelf->get_view(), Shelf::VIEW_GROUP_BY_CATEGORY);
    EXPECT_EQ(shelf->get_style(), GuiShelfItem::STYLE_ICONS);
    // Outside view 2 the selected category is cleared.
    load({{"category_selected", "other"}});
    EXPECT_TRUE(shelf->get_selected_category().is_empty());
}

// Adds a scripting engine to the shelf fixture. The engine is a plain ModuleScripting whose list
// of executed scripts shows what a click passed on, so the tests can compare the exact text.
class ShelfScriptTest : public ShelfTest {
protected:
    void SetUp() override
    {
        ShelfTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        classes.add("Scripting", "", 0);
        OfClass* python = classes.add("ScriptingPython", "Scripting", 0);
        python->set_callbacks(m_engine_table);
    }
    ModuleScripting* engine()
    {
        OfObject* object = app().get_scripting_engine_object("ScriptingPython");
        return object ? dynamic_cast<ModuleScripting*>(object->get_module()) : nullptr;
    }
    struct EngineTable : ModuleScriptingCallbacks {
        EngineTable()
        {
            create_module = &ModuleObjectCallbacks::create_module_of<ModuleScripting>;
            destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        }
    } m_engine_table;
    CoreTempFolder folder;
};

// 25 bytes go in and 22 come out: the carriage return of each of the two line ends goes, and so
// does the lone one at the end, which does not become a newline.
TEST_F(ShelfScriptTest, AClickRunsTheScriptWithEveryCarriageReturnRemoved)
{
    const std::string path = folder.get_file("run.py");
    std::ofstream(path, std::ios::binary) << "print('a')\r\nprint('b')\r\n\r";
    ShelfPanel panel(*shelf, *window, 0, 0, 100, 50);
    panel.add_item(item(0, "tools", "Run", path.c_str()));
    ASSERT_NE(engine(), nullptr);
    panel.get_buttons()[0]->raise_event("EVT_ID_SHELF_ITEM_BUTTON_CLICK");
    ASSERT_EQ(engine()->get_executed_scripts().get_count(), 1u);
    EXPECT_EQ(engine()->get_executed_scripts()[0], "print('a')\nprint('b')\n");
    EXPECT_TRUE(panel.get_buttons()[0]->is_enabled());
}

TEST_F(ShelfScriptTest, AnEmptyPathAMissingFileAndAFileThatCannotBeReadAreLogged)
{
    // A missing file is named as the item holds it; a FIFO is found but is
    // no file (opening it would block until a writer came); reading the
    // process's own memory from its start fails.
    const std::string missing = folder.get_file("absent.py");
    const std::string unreadable = folder.get_file("fifo.py");
    // Were the FIFO not created, the path would simply be missing and the case would pass with the
    // same message without testing anything.
    ASSERT_EQ(mkfifo(unreadable.c_str(), 0600), 0);
    ShelfPanel panel(*shelf, *window, 0, 0, 100, 50);
    panel.add_item(item(0, "tools", "Nothing"));
    panel.add_item(item(0, "tools", "Missing", missing.c_str()));
    panel.add_item(item(0, "tools", "Missing here", "no_such_script.py"));
    panel.add_item(item(0, "tools", "Fifo", unreadable.c_str()));
    // Unlike the FIFO, this Linux path gets past the check for a file, so its message comes from
    // the failed read.
    panel.add_item(item(0, "tools", "Memory", "/proc/self/mem"));
    CoreLogCapture logs;
    for (unsigned int i = 0; i < 5; ++i) panel.get_buttons()[i]->raise_event("EVT_ID_SHELF_ITEM_BUTTON_CLICK");
    EXPECT_EQ(logs.get_texts(1),
              (std::vector<CoreString>{"The script file path is empty.\n",
                                       CoreString("Script file '") + missing.c_str() + "' not Found.\n",
                                       "Script file 'no_such_script.py' not Found.\n",
                                       CoreString("Script file '") + unreadable.c_str() + "' not Found.\n",
                                       "Script file '/proc/self/mem' could not be read whole: not run.\n"}));
    EXPECT_EQ(engine()->get_executed_scripts().get_count(), 0u);
}

TEST_F(ShelfScriptTest, AScriptHoldingANullByteIsRefusedNotRunCutShort)
{
    // A NUL in the first block read, and one past it.
    const std::string first = std::string("print('a')\n") + '\0' + "print('b')\n";
    // The first text has its NUL at offset 11 and this one at offset 5000. The byte is appended as
    // a char because inside a literal it would end the text on conversion to std::string.
    const std::string later = std::string(5000, '#') + '\0' + "print('b')\n";
    ShelfPanel panel(*shelf, *window, 0, 0, 100, 50);
    std::vector<CoreString> expected;
    int n = 0;
    for (const std::string* text : {&first, &later}) {
        const std::string path = folder.get_file("nul" + std::to_string(n++) + ".py");
        std::ofstream(path, std::ios::binary) << *text;
        panel.add_item(item(0, "tools", "Run", path.c_str()));
        expected.push_back(CoreString("Script file '") + path.c_str() + "' holds a null byte: not run.\n");
    }
    CoreLogCapture logs;
    for (unsigned int i = 0; i < 2; ++i) panel.get_buttons()[i]->raise_event("EVT_ID_SHELF_ITEM_BUTTON_CLICK");
    EXPECT_EQ(logs.get_texts(1), expected);
    ASSERT_NE(engine(), nullptr);
    EXPECT_EQ(engine()->get_executed_scripts().get_count(), 0u);
    EXPECT_TRUE(panel.get_buttons()[0]->is_enabled());
}

// A script past the bound is refused before it is read (sparse files:
// nothing is written to disk); one of the bound is read (and refused for
// the null bytes of its hole).
TEST_F(ShelfScriptTest, AScriptPastTheBoundIsRefusedBeforeItIsRead)
{
    ShelfPanel panel(*shelf, *window, 0, 0, 100, 50);
    struct Case {
        const char* name;
        unsigned long long size;
        const char* message;
    };
    // 67108864 is 64 * 1024 * 1024. The first size is the largest allowed and fails only on its
    // content; the second is one byte over. 0x80000000 is 2147483648, one more than a signed
    // 32-bit integer holds, so a size narrowed to that type would turn negative.
    const Case cases[] = {
        {"bound.py", Shelf::s_max_script_size, "' holds a null byte: not run.\n"},
        {"past.py", Shelf::s_max_script_size + 1, "' is larger than 67108864 bytes: not run.\n"},
        {"huge.py", 0x80000000ull, "' is larger than 67108864 bytes: not run.\n"},
    };
    std::vector<CoreString> expected;
    for (const Case& c : cases) {
        const std::string path = folder.get_file(c.name);
        {
            // The inner block closes the stream, so its 11 bytes are in the file before
            // resize_file extends it; the added range reads as zeros.
            std::ofstream out(path, std::ios::binary);
            out << "print('a')\n";
        }
        std::filesystem::resize_file(path, c.size);
        panel.add_item(item(0, "tools", "Run", path.c_str()));
        expected.push_back(CoreString("Script file '") + path.c_str() + c.message);
    }
    CoreLogCapture logs;
    for (unsigned int i = 0; i < 3; ++i) panel.get_buttons()[i]->raise_event("EVT_ID_SHELF_ITEM_BUTTON_CLICK");
    EXPECT_EQ(logs.get_texts(1), expected);
    ASSERT_NE(engine(), nullptr);
    EXPECT_EQ(engine()->get_executed_scripts().get_count(), 0u);
    EXPECT_TRUE(panel.get_buttons()[0]->is_enabled());
}

// Uses the plain fixture, which registers no engine class. The script file exists, so the missing
// engine is the only reason left for not running it.
TEST_F(ShelfTest, WithoutAScriptingEngineAClickRunsNothingAndSaysSo)
{
    // It returned without a word: the user saw nothing happen.
    CoreTempFolder folder;
    const std::string path = folder.get_file("run.py");
    std::ofstream(path, std::ios::binary) << "x";
    ShelfPanel panel(*shelf, *window, 0, 0, 100, 50);
    panel.add_item(item(0, "tools", "Run", path.c_str()));
    CoreLogCapture logs;
    panel.get_buttons()[0]->raise_event("EVT_ID_SHELF_ITEM_BUTTON_CLICK");
    EXPECT_EQ(logs.get_texts(), (std::vector<CoreString>{CoreString("Shelf item 'Run': no scripting engine is loaded to run '") +
                                                         path.c_str() + "'.\n"}));
}

// The panel must report the event as handled, 1 in FLTK's convention, even with no other page to
// go to; otherwise it could be offered to other widgets.
TEST_F(ShelfTest, TheWheelOnASinglePageIsConsumedAndChangesNothing)
{
    ShelfPanel* panel = shelf->get_panels()[0];
    ASSERT_EQ(panel->get_page_count(), 1);
    // Fl::e_dy is FLTK's global wheel distance, set by hand for one step each way and put back to
    // 0 for the tests that follow.
    Fl::e_dy = 1;
    EXPECT_EQ(panel->process_event(GuiEvents::s_mouse_wheel), 1);
    Fl::e_dy = -1;
    EXPECT_EQ(panel->process_event(GuiEvents::s_mouse_wheel), 1);
    Fl::e_dy = 0;
    EXPECT_EQ(panel->get_page(), 1);
}

}  // namespace

namespace {

TEST_F(ShelfTest, DrawsItsTabsAndButtons)
{
    show();
    shelf->show();
    shelf->widget_update();
    const GuiTestCapture shot = capture("shelf");
    ShelfPanel* panel = shelf->get_panels()[0];
    unsigned char r, g, b;
    // The free spot checked below is 40 pixels from the right edge, left of the 27-pixel strip for
    // the page arrows and well past the two buttons of tools.
    panel->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, r, g, b);
    // The page area's free right part holds its background; a button's icon does not.
    EXPECT_EQ(shot.at(panel->get_x() + panel->get_width() - 40, panel->get_y() + panel->get_height() - 4),
              (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
    const ShelfItemMovable& first = *panel->get_buttons()[0];
    // Counts the pixels of the first button that differ from the background. A low limit of 50
    // asks for a visible drawing without depending on the icon's exact look.
    int inked = 0;
    for (int x = first.get_x(); x < first.get_x() + first.get_width(); ++x)
        for (int y = first.get_y(); y < first.get_y() + first.get_height(); ++y)
            inked += shot.at(x, y) != ((uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
    EXPECT_GT(inked, 50);
}

}  // namespace

namespace {

TEST_F(ShelfTest, ACustomIconIsLoadedOnceAndAMissingOneFallsBackToItsPreset)
{
    CoreTempFolder folder;
    const std::string path = folder.get_file("red.ppm");
    {
        // A binary PPM of 4 by 4 pixels with 3 bytes each, all red. Its size differs from the icon
        // size, so the 32 by 32 result below shows that it was scaled.
        std::ofstream out(path, std::ios::binary);
        out << "P6\n4 4\n255\n";
        for (int i = 0; i < 16; ++i) out << char(255) << char(0) << char(0);
    }
    AppShelfItem custom = item(0, "tools", "Custom");
    custom.set_icon_filename(path.c_str());
    AppShelfItem missing = item(0, "tools", "Missing");
    missing.set_icon_filename(folder.get_file("absent.png").c_str());
    missing.set_preset_icon("Python");
    ShelfPanel panel(*shelf, *window, 0, 0, 300, 100);
    panel.add_item(custom);
    panel.add_item(missing);
    panel.add_item(item(0, "tools", "Plain"));
    panel.update_icons(ImageIcon::IMAGE_ICON_SIZE_32);
    // Kept for the check at the end, where a second panel must get this very image instead of
    // loading the file again.
    const GuiImage* loaded = panel.get_buttons()[0]->get_image();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_width(), 32u);
    EXPECT_EQ(loaded->get_height(), 32u);
    EXPECT_EQ(panel.get_buttons()[1]->get_image(),
              Shelf::get_preset_icon("Python")->get_image(ImageIcon::IMAGE_ICON_SIZE_32));
    // No preset name: the first preset, "Script".
    EXPECT_EQ(panel.get_buttons()[2]->get_image(),
              Shelf::get_preset_icons()[0].second->get_image(ImageIcon::IMAGE_ICON_SIZE_32));
    EXPECT_EQ(Shelf::get_preset_icons()[0].first, "Script");
    // The same path again comes from the cache.
    ShelfPanel again(*shelf, *window, 0, 0, 300, 100);
    again.add_item(custom);
    again.update_icons(ImageIcon::IMAGE_ICON_SIZE_32);
    EXPECT_EQ(again.get_buttons()[0]->get_image(), loaded);
}

}  // namespace

namespace {

// A shelf becomes the application toolbar through its custom data, not its class. The plain shelf
// shows that a rebuild without that mark raises no size event.
TEST_F(ShelfTest, OnlyTheApplicationToolbarShelfKeepsItsStateInTheShelfAndRaisesItsSize)
{
    EventLog plain_events;
    plain_events.listen(*shelf, {"EVT_ID_APPLICATION_SHELF_SIZE_CHANGE"});
    shelf->rebuild();
    EXPECT_EQ(plain_events.count("EVT_ID_APPLICATION_SHELF_SIZE_CHANGE"), 0);
    EXPECT_FALSE(shelf->is_application_toolbar());

    // Starts 120 pixels high, so the 88 expected at the end (64 + 18 for the row, 6 more) shows
    // that the toolbar resized itself.
    Shelf* toolbar = new Shelf(*window, 0, 0, 400, 120);
    // Set before the settings are loaded, because what the load writes to the application's shelf
    // depends on it.
    toolbar->set_custom_data(CoreCustomData::get_custom_data_key("application"), "2");
    ASSERT_TRUE(toolbar->is_application_toolbar());
    EventLog events;
    events.listen(*toolbar, {"EVT_ID_APPLICATION_SHELF_SIZE_CHANGE"});
    load_into(*toolbar, {{"slot", "0"},
                         {"category_view", "One Category"},
                         {"category_selected", "render"},
                         {"style", "Icons With Titles"}});
    EXPECT_GE(events.count("EVT_ID_APPLICATION_SHELF_SIZE_CHANGE"), 1);
    const AppShelf& data = app().get_shelf();
    EXPECT_EQ(data.get_view(), Shelf::VIEW_ONE_CATEGORY);
    EXPECT_EQ(data.get_style(), int(GuiShelfItem::STYLE_ICONS_WITH_TITLES));
    EXPECT_EQ(data.get_app_toolbar_category(), "render");
    // Height: no tab headers in view 2, the row of titled 64-pixel icons, 6.
    EXPECT_EQ(toolbar->get_height(), 64 + 18 + 6);
}

}  // namespace

namespace {

TEST_F(ShelfTest, TheContextMenuEntries)
{
    shelf->choose_menu_entry("Category", "All");
    EXPECT_EQ(shelf->get_view(), Shelf::VIEW_ALL);
    EXPECT_EQ(tabs(), (Names{"All"}));
    // The selected category keeps the spelling of the chosen entry, while the tab found for it
    // ignoring case shows the stored one.
    shelf->choose_menu_entry("Category", "Render");
    EXPECT_EQ(shelf->get_view(), Shelf::VIEW_ONE_CATEGORY);
    EXPECT_EQ(shelf->get_selected_category(), "Render");
    EXPECT_EQ(tabs(), (Names{"render"}));
    shelf->choose_menu_entry("View", "Icons With Titles");
    EXPECT_EQ(shelf->get_style(), GuiShelfItem::STYLE_ICONS_WITH_TITLES);
    // Labels count from 1 and slots from 0, so Slot 2 is slot 1. The change also drops the
    // one-category view and returns to grouping, as loading a slot does.
    shelf->choose_menu_entry("Slot", "Slot 2");
    EXPECT_EQ(shelf->get_slot(), 1);
    EXPECT_EQ(shelf->get_view(), Shelf::VIEW_GROUP_BY_CATEGORY);
    EXPECT_EQ(tabs(), (Names{"other"}));
    shelf->choose_menu_entry("Slot", "Slot 9");
    EXPECT_EQ(shelf->get_slot(), 1);
    // A separator at the end of the selected tab's category.
    shelf->choose_menu_entry("", "Add Separator");
    const std::vector<AppShelfItem> items = app().get_shelf().get_items(1, "other");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1].is_separator());
}

}  // namespace

namespace {

// Finds the dialog by searching the top windows for the first ShelfEditWindow; null when none is
// open.
ShelfEditWindow* open_edit_window(GuiApp& app)
{
    for (GuiWindow* window : app.get_top_windows())
        if (ShelfEditWindow* edit = dynamic_cast<ShelfEditWindow*>(window)) return edit;
    return nullptr;
}

TEST_F(ShelfTest, AddItemOpensTheCentredWindowOnANewItemOfTheSelectedTabAndEscapeClosesIt)
{
    // Set before the dialog opens, because the new item takes its working directory from bin_dir
    // at that point.
    app().get_config().set_string("bin_dir", "/opt/app/bin");
    shelf->select_tab_by_name("render");
    shelf->choose_menu_entry("", "Add Item...");
    ShelfEditWindow* edit = open_edit_window(app());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->is_shown());
    EXPECT_EQ(edit->get_title(), "Add A New Item");
    EXPECT_EQ(edit->get_item().get_category(), "render");
    EXPECT_EQ(edit->get_item().get_slot(), 0);
    EXPECT_EQ(edit->get_item().get_working_directory(), "/opt/app/bin");
    EXPECT_EQ(edit->get_directory_edit().get_text(), "/opt/app/bin");
    EXPECT_EQ(edit->get_width(), 530);
    EXPECT_EQ(edit->get_height(), 320);
    // Centring is checked only when there is a top window. For one 800 wide at x 100 the dialog's
    // x is 100 + (800 - 530) / 2 = 235.
    if (const GuiWindow* top = app().get_top_window()) {
        EXPECT_EQ(edit->get_x(), top->get_x() + (top->get_width() - 530) / 2);
        EXPECT_EQ(edit->get_y(), top->get_y() + (top->get_height() - 320) / 2);
    }
    // The handle turns null once the window is deleted. After the deletions run, edit points to
    // freed memory and only the handle may be asked.
    GuiWidgetHandle handle(*edit);
    // FLTK reports Escape as 65307 (0xff1b, FL_Escape). The key is put in FLTK's global by hand
    // and set back to 0 so that later tests do not see it.
    Fl::e_keysym = 65307;
    edit->process_event(GuiEvents::s_key_down);
    Fl::e_keysym = 0;
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_EQ(app().get_shelf().get_items(0, "render").size(), 1u);  // nothing written
}

}  // namespace
