// The shelf item edit window: its layout by widget geometry, an item of
// another kind shown read-only with "Close" alone, the category list without
// a second "General", a custom category left empty stored empty, a new item
// taking the first preset icon, and Cancel writing nothing.
#include <gtest/gtest.h>

#include "gui_controls_test_support.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_application/app_shelf.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/fields/gui_filename_field.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/text_editor/gui_text_edit.h"
#include "shelf_board/shelf_edit_window.h"

namespace {

// Gives each test an empty shelf and the two lists that a window offers, presets Script and Python
// and categories tools and render. A test that needs other choices adds to the lists before
// calling open().
class ShelfEditWindowTest : public GuiControlsTest {
protected:
    CoreTempFolder m_config;
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        // The shelf's saves go to the test's folder, not the user's file.
        app().get_config().set_config_file_path(m_config.get_file("config.cfg").c_str());
        app().get_shelf().clear();
        presets.add("Script");
        presets.add("Python");
        categories.add("tools");
        categories.add("render");
    }
    // Each test must end the window with cancel() or apply() and then pump deletions; the returned
    // reference must not be used after that.
    ShelfEditWindow& open(const AppShelfItem& item, const bool& is_new)
    {
        return *new ShelfEditWindow(app(), 0, 0, 530, 320, item, categories, presets, is_new);  // destroys itself
    }
    // Entries flagged as separators get a "-" in front, so one comparison covers names, order and
    // flags: "-Custom" is the entry named Custom with its flag set.
    static std::vector<std::string> names(const GuiListButton& list)
    {
        std::vector<std::string> out;
        for (unsigned int i = 0; i < list.get_item_count(); ++i)
            out.push_back((list.is_item_separator(i) ? "-" : "") + std::string(list.get_item_name(i).get_data()));
        return out;
    }
    static std::vector<int> rect(const GuiWidget& w) { return {w.get_x(), w.get_y(), w.get_width(), w.get_height()}; }
    // The selection is set before the event is raised, so that a handler reads the new entry and
    // not the previous one.
    static void choose(GuiListButton& list, const int& index)
    {
        list.set_selected_item_by_index(index);
        list.raise_event("EVT_ID_LIST_BUTTON_SELECT");
    }
    CoreVector<CoreString> presets, categories;
};

typedef std::vector<int> Rect;

// Fields start at x 120 and the wide ones end at 520, ten pixels short of the window's 530. Rows
// are ten pixels apart, as 10 + 18 + 10 = 38 and 38 + 66 + 10 = 114, while a custom field sits
// five below its list: 114 + 18 + 5 = 137.
TEST_F(ShelfEditWindowTest, TheLayoutOfANewItem)
{
    AppShelfItem item;
    item.set_kind(1);
    ShelfEditWindow& window = open(item, true);
    EXPECT_EQ(window.get_title(), "Add A New Item");
    EXPECT_EQ(rect(window.get_title_edit()), (Rect{120, 10, 260, 18}));
    EXPECT_EQ(rect(window.get_description_edit()), (Rect{120, 38, 400, 66}));
    EXPECT_EQ(rect(window.get_category_list()), (Rect{120, 114, 160, 18}));
    EXPECT_EQ(rect(window.get_custom_category_edit()), (Rect{120, 137, 160, 18}));
    EXPECT_EQ(window.get_script_field().get_y(), 170);
    EXPECT_EQ(rect(window.get_icon_list()), (Rect{120, 203, 160, 18}));
    EXPECT_EQ(window.get_icon_field().get_y(), 226);
    EXPECT_EQ(rect(window.get_directory_edit()), (Rect{120, 264, 400, 18}));
    // Cancel ends at 424 + 96 = 520, level with the wide fields; the other button ends at 419,
    // five pixels before it.
    EXPECT_EQ(rect(window.get_cancel_button()), (Rect{424, 287, 96, 22}));
    EXPECT_EQ(rect(window.get_ok_button()), (Rect{323, 287, 96, 22}));
    EXPECT_EQ(window.get_ok_button().get_label(), "Add");
    // General is put first because the given categories lack it. Names are shown with a capital,
    // tools as Tools, and Custom closes both lists.
    EXPECT_EQ(names(window.get_category_list()), (std::vector<std::string>{"General", "Tools", "Render", "-Custom"}));
    EXPECT_EQ(names(window.get_icon_list()), (std::vector<std::string>{"Script", "Python", "-Custom"}));
    // The custom fields stay off and hold a hint text until Custom is chosen in the list above
    // them.
    EXPECT_FALSE(window.get_custom_category_edit().is_enabled());
    EXPECT_EQ(window.get_custom_category_edit().get_text(), "New Category");
    EXPECT_FALSE(window.get_icon_field().is_enabled());
    EXPECT_EQ(window.get_icon_field().get_filename(), "Icon Path");
    window.cancel();
    EXPECT_TRUE(pump_deletions());
    // Slot 0 still has a category list after clear(), so the pointer may be dereferenced;
    // cancelling must leave that list empty.
    EXPECT_TRUE(app().get_shelf().get_categories(0)->empty());
}

TEST_F(ShelfEditWindowTest, AnItemOfAnotherKindIsShownReadOnlyWithCloseAlone)
{
    AppShelfItem item;
    item.set_kind(2);
    item.set_title("Fixed");
    item.set_category("render");
    ShelfEditWindow& window = open(item, false);
    EXPECT_FALSE(window.is_editable());
    // Read-only does not mean blank: title and category are filled in from the item as for an
    // editable one.
    EXPECT_EQ(window.get_title_edit().get_text(), "Fixed");
    EXPECT_TRUE(window.get_title_edit().is_read_only());
    EXPECT_FALSE(window.get_category_list().is_enabled());
    EXPECT_FALSE(window.get_icon_list().is_enabled());
    EXPECT_EQ(window.get_category_list().get_selected_item_name(), "Render");
    EXPECT_FALSE(window.get_ok_button().is_shown());
    EXPECT_EQ(window.get_cancel_button().get_label(), "Close");
    window.cancel();
    EXPECT_TRUE(pump_deletions());
}

TEST_F(ShelfEditWindowTest, GeneralInAnyCaseGetsNoSecondGeneral)
{
    categories.add("GENERAL");
    AppShelfItem item;
    item.set_kind(1);
    ShelfEditWindow& window = open(item, true);
    // The given GENERAL is matched without regard to case and shown as General in its own third
    // place, so none is put in front.
    EXPECT_EQ(names(window.get_category_list()), (std::vector<std::string>{"Tools", "Render", "General", "-Custom"}));
    window.cancel();
    EXPECT_TRUE(pump_deletions());
}

TEST_F(ShelfEditWindowTest, AnEmptyCustomCategoryIsStoredEmptyAndANewItemTakesTheFirstPreset)
{
    AppShelfItem item;
    item.set_kind(1);
    ShelfEditWindow& window = open(item, true);
    GuiListButton& list = window.get_category_list();
    // Custom is the last entry, here index 3 of 4. Choosing it enables the field and clears the
    // hint, which would otherwise be taken as the category name.
    choose(list, int(list.get_item_count()) - 1);
    EXPECT_TRUE(window.get_custom_category_edit().is_enabled());
    EXPECT_TRUE(window.get_custom_category_edit().get_text().is_empty());
    window.get_title_edit().set_text("Fresh", true);
    window.apply();
    EXPECT_TRUE(pump_deletions());
    // The field was left empty, so the item is found under the empty category and not under
    // General.
    const std::vector<AppShelfItem> stored = app().get_shelf().get_items(0, "");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].get_title(), "Fresh");
    // No icon was chosen, so the first preset is stored; the hint "Icon Path" in the disabled
    // field must not end up as a file name.
    EXPECT_EQ(stored[0].get_preset_icon(), "Script");
    EXPECT_TRUE(stored[0].get_icon_filename().is_empty());
}

TEST_F(ShelfEditWindowTest, OkReplacesTheItemOfItsIndex)
{
    // The index returned here is used again after apply(), which has to replace the item in place
    // rather than append a second one.
    const int index = app().get_shelf().add_item([] {
        AppShelfItem i;
        i.set_kind(1);
        i.set_title("Old");
        i.set_category("tools");
        i.set_preset_icon("Python");
        return i;
    }());
    ShelfEditWindow& window = open(*app().get_shelf().get_item(index), false);
    EXPECT_EQ(window.get_ok_button().get_label(), "Ok");
    // An existing item keeps its own preset; the first one is only the default of a new item.
    EXPECT_EQ(window.get_icon_list().get_selected_item_name(), "Python");
    window.get_title_edit().set_text("New", true);
    window.apply();
    EXPECT_TRUE(pump_deletions());
    ASSERT_NE(app().get_shelf().get_item(index), nullptr);
    EXPECT_EQ(app().get_shelf().get_item(index)->get_title(), "New");
    // The untouched category comes back from the list as it is shown there, so tools is stored as
    // Tools.
    EXPECT_EQ(app().get_shelf().get_item(index)->get_category(), "Tools");
}

}  // namespace
