// The item browser: its fresh state, switching views, following a context
// while a search runs, the class filter, its settings and an emptied scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui_of_item_spreadsheet_test_support.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/browsers/gui_browser_spreadsheet.h"
#include "qd_gui/browsers/gui_explorer.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_search_field.h"
#include "qd_gui/item_views/gui_item_gallery.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
// Works the item browser through its own controls: the helpers set the search text or the view
// button and raise the event a user's action would raise, and the tests then read the browser's
// state. The browser has either a list or a gallery, and a change of view replaces one with the
// other, so the view is fetched again after each change. Context, search text and class filter
// outlast that change. Settings go through a parser group, which one browser can save and another
// load.
class BrowserTest : public ItemSheetTest {
protected:
    GuiBrowser& browser()
    {
        // Each call makes another browser inside the same parent, so a test keeps the reference it
        // got instead of calling again.
        return *new GuiBrowser(*counting, 0, 0, 600, 400);
    }
    static void search(GuiBrowser& b, const char* text)
    {
        // The event carries no text of its own, so the field must hold the new text before it is
        // raised.
        b.get_search_field()->get_edit().set_text(CoreString(text), true);
        b.get_search_field()->raise_event(GuiSearchField::s_event_select);
    }
    static void choose_view(GuiBrowser& b, const int& mode)
    {
        // The view mode doubles as the index of its entry in the button.
        b.get_view_mode_button()->set_selected_item_by_index(mode);
        b.get_view_mode_button()->raise_event(GuiEvents::s_list_button_select);
    }
    static std::vector<std::string> labels(GuiListButton& button)
    {
        std::vector<std::string> out;
        // A label is read from the selected entry, so each entry is selected in turn and the first
        // selection is put back at the end. The helper raises no select event, unlike
        // choose_view().
        const int before = button.get_selected_item_index();
        for (unsigned i = 0; i < button.get_item_count(); ++i) {
            button.set_selected_item_by_index(static_cast<int>(i));
            out.push_back(button.get_selected_item_label().get_data());
        }
        button.set_selected_item_by_index(before);
        return out;
    }
    static std::vector<std::string> entry_names(const ParserGroup& group)
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < group.get_entry_count(); ++i) out.push_back(group.get_entry(i)->get_name().get_data());
        return out;
    }
};
}  // namespace

TEST_F(BrowserTest, FreshState)
{
    GuiBrowser& b = browser();
    ASSERT_NE(b.get_spreadsheet(), nullptr);
    EXPECT_EQ(b.get_gallery(), nullptr);
    ASSERT_NE(b.get_explorer(), nullptr);
    EXPECT_EQ(b.get_grid()->get_column_width(0, false), 150);
    EXPECT_EQ(b.get_view_mode_button()->get_selected_item_index(), GuiBrowser::VIEW_MODE_LIST);
    // The filter holds the class itself, while the drop-down shows its label with a space.
    ASSERT_EQ(b.get_filter_classes().get_count(), 1u);
    EXPECT_EQ(b.get_filter_classes()[0], &cls("ProjectItem"));
    // "ProjectItem" and its abstract children: the fixture's children are all concrete.
    EXPECT_EQ(labels(*b.get_class_filter()), (std::vector<std::string>{"Project Item"}));
    EXPECT_EQ(b.get_current_context(), nullptr);
    EXPECT_EQ(b.get_icon_size(), ImageIcon::ImageIconSize(2));
}

TEST_F(BrowserTest, IconViewAndBackKeepsSearchAndFilter)
{
    GuiBrowser& b = browser();
    b.set_context(scene, false, true);
    CoreVector<const OfClass*> spheres;
    spheres.add(&cls("Sphere"));
    b.set_filter(spheres);
    search(b, "ball");
    // Takes a default column away so that a newly made list can be told from the old one.
    ASSERT_TRUE(b.get_spreadsheet()->remove_column_type(GuiBrowser::COLUMN_TYPE_TYPE));
    choose_view(b, GuiBrowser::VIEW_MODE_ICON);
    EXPECT_EQ(b.get_spreadsheet(), nullptr);
    ASSERT_NE(b.get_gallery(), nullptr);
    EXPECT_EQ(b.get_filter_text().get_data(), std::string("ball"));
    choose_view(b, GuiBrowser::VIEW_MODE_LIST);
    ASSERT_NE(b.get_spreadsheet(), nullptr);
    EXPECT_EQ(b.get_gallery(), nullptr);
    EXPECT_EQ(b.get_filter_text().get_data(), std::string("ball"));
    // The class filter is handed on to the new list, not just kept by the browser.
    EXPECT_EQ(b.get_spreadsheet()->get_filter_classes().get_count(), 1u);
    EXPECT_EQ(b.get_spreadsheet()->get_filter_classes()[0], &cls("Sphere"));
    // The default columns again, with the search's "Path".
    std::vector<std::string> titles;
    for (unsigned c = 0; c < b.get_spreadsheet()->get_column_count(); ++c)
        titles.push_back(b.get_spreadsheet()->get_column_title(static_cast<int>(c)).get_data());
    EXPECT_EQ(titles, (std::vector<std::string>{"", "Name", "Source", "Type", "Path"}));
    // No update has run since the change of view, so the new list has the scene as its pending
    // context and no rows to check yet.
    EXPECT_EQ(b.get_spreadsheet()->get_pending_context(), scene);
}

TEST_F(BrowserTest, AutomaticContextChangesKeepARunningSearch)
{
    OfContext* other = scene->add_context("other", nullptr);
    GuiBrowser& b = browser();
    b.set_context(scene, true, true);
    search(b, "ball");
    // The last argument makes the change give way to a running search, so the scene stays. With
    // false there, as in the next call, the browser moves to the other context although the search
    // text is still set.
    b.set_context(other, true, true);
    EXPECT_EQ(b.get_current_context(), scene);
    EXPECT_EQ(b.get_spreadsheet()->get_pending_context(), scene);
    b.set_context(other, true, false);
    EXPECT_EQ(b.get_current_context(), other);
    EXPECT_EQ(b.get_spreadsheet()->get_pending_context(), other);
    // The move does not clear the search, so the browser still counts as searching when the scene
    // is emptied below.
    EXPECT_EQ(b.get_filter_text().get_data(), std::string("ball"));

    // Emptying the scene moves to the root, but not while searching.
    app().get_factory().raise_event(CoreString("EVT_ID_OF_REMOVE_ALL_OBJECTS"));
    EXPECT_EQ(b.get_current_context(), other);
    // An empty text ends the search, and the same event now takes the browser to the root.
    search(b, "");
    app().get_factory().raise_event(CoreString("EVT_ID_OF_REMOVE_ALL_OBJECTS"));
    EXPECT_EQ(b.get_current_context(), &app().get_factory().get_root());
}

TEST_F(BrowserTest, ClassFilterEntries)
{
    // Builds the chain ProjectItem, Shape, Solid, Ball, parents first because each class names its
    // parent. Solid is the abstract one.
    ASSERT_NE(app().get_factory().get_classes().add_from_cid("class \"Shape\" \"ProjectItem\" { }"), nullptr);
    ASSERT_NE(app().get_factory().get_classes().add("Solid", "Shape", OfClass::FLAG_ABSTRACT), nullptr);
    ASSERT_NE(app().get_factory().get_classes().add_from_cid("class \"Ball\" \"Solid\" { }"), nullptr);
    GuiBrowser& b = browser();
    // A copy, since a reference could follow the change it is meant to be compared with.
    const CoreVector<const OfClass*> before = b.get_filter_classes();
    // An empty list clears the drop-down but leaves the filter in force as it was.
    b.set_filter_classes(CoreVector<const OfClass*>(), true);
    EXPECT_EQ(b.get_class_filter()->get_item_count(), 0u);
    EXPECT_EQ(b.get_filter_classes().get_count(), before.get_count());

    CoreVector<const OfClass*> two;
    two.add(&cls("Shape"));
    two.add(&cls("Note"));
    struct Case {
        bool abstract_only;
        std::vector<std::string> labels;
    };
    // The first entry joins all the given classes, then each class is followed by its subclasses.
    // Ball is concrete, so it drops out of the abstract-only list, while Shape and Note stay
    // because they were given. The subclasses form a flat list: Ball stands before its own parent
    // Solid.
    const Case cases[] = {{true, {"Shape, Note", "Shape", "Solid", "Note"}},
                          {false, {"Shape, Note", "Shape", "Ball", "Solid", "Note"}}};
    for (const Case& c : cases) {
        b.set_filter_classes(two, c.abstract_only);
        EXPECT_EQ(labels(*b.get_class_filter()), c.labels) << c.abstract_only;
        // Filling the drop-down with subclasses does not add them to the filter, which keeps the
        // two given classes.
        EXPECT_EQ(b.get_filter_classes().get_count(), 2u);
    }
}

TEST_F(BrowserTest, IconViewSettingsSwitchAListBrowser)
{
    GuiBrowser& icon = browser();
    choose_view(icon, GuiBrowser::VIEW_MODE_ICON);
    ParserGroup saved;
    icon.save_settings(saved);
    std::vector<std::string> names = entry_names(saved);
    // The comparison below counts back four entries from the end, which needs at least four to
    // exist. What comes before them is left open.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
              (std::vector<std::string>{"show_context_tree", "view_mode", "class_filter", "width_context_tree"}));

    GuiBrowser& list = browser();
    // This browser starts in list view, so finding a gallery afterwards shows that the loaded
    // settings changed the view.
    list.load_settings(saved);
    EXPECT_EQ(list.get_spreadsheet(), nullptr);
    EXPECT_NE(list.get_gallery(), nullptr);

    // List-view entries: bad column types are skipped, widths clamped.
    GuiBrowser& third = browser();
    ParserGroup group;
    ParserEntry* types = group.add_entry("spreadsheet_column_type");
    // Type 0 gives "Name" and 3 gives "Type", while 42 is dropped. With the leading column, which
    // is there without being listed, that makes three columns.
    for (int t : {0, 42, 3}) types->add_int(t);
    ParserEntry* widths = group.add_entry("spreadsheet_columns_width");
    // The widths go to the columns after the leading one: -5 is raised to the minimum for column
    // 1, and 99999 is cut to 10000 for column 2. The skipped type 42 uses up no width.
    for (int w : {-5, 99999}) widths->add_int(w);
    third.load_settings(group);
    GuiBrowserSpreadsheet& view = *third.get_spreadsheet();
    ASSERT_EQ(view.get_column_count(), 3u);
    EXPECT_EQ(view.get_column_sort_type(0), GuiBrowser::COLUMN_TYPE_HAS_OBJECT);
    EXPECT_EQ(view.get_column_title(2).get_data(), std::string("Type"));
    EXPECT_EQ(view.get_column_width(1), view.get_minimum_column_width());
    EXPECT_EQ(view.get_column_width(2), 10000);
}

TEST_F(BrowserTest, TheNameTitleStaysWholeInANarrowExplorer)
{
    struct Case {
        int width;
        // With the context tree at its 150 pixels, 305 leaves the list at most 155, less than the
        // leading 24 and the 240 of "Name" together. A width of 700 leaves room for both.
        bool narrow;
    } cases[] = {{305, true}, {700, false}};
    for (const Case& c : cases) {
        window->resize(50, 50, c.width, 300);
        counting->resize(0, 0, c.width, 300);
        GuiBrowser& b = *new GuiBrowser(*counting, 0, 0, c.width, 300);
        b.set_context(scene, false, true);
        show();
        // Lets the window lay itself out and draw before anything is captured or measured.
        ASSERT_TRUE(pump_ticks(3));
        const GuiTestCapture shot = gui_test_capture(*window->fl_window());
        // The picture is only written when the variable names a folder; the checks do not depend
        // on it.
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS"))
            shot.write_png(std::string(folder) + "/browser_header_" + std::to_string(c.width) + ".png");
        GuiBrowserSpreadsheet& sheet = *b.get_spreadsheet();
        const int name = 1;
        ASSERT_EQ(std::string(sheet.get_column_title(name).get_data()), "Name");
        int tw = 0, th = 0;
        sheet.get_font().get_text_size(sheet.get_column_title(name), tw, th);
        int x = 0, w = 0;
        sheet.get_column_title_box(name, x, w);
        // The next check makes sure each case is what it claims to be: without a column that
        // really runs past this edge, the narrow case would prove nothing.
        const int view_right = sheet.get_x() + sheet.get_width();
        // Narrow: the column runs past the view's right edge.
        ASSERT_EQ(sheet.get_x() + 24 + sheet.get_column_width(name) > view_right, c.narrow) << c.width;
        // The whole title lies inside the view.
        EXPECT_GE(w, tw) << c.width;
        EXPECT_LE(x + w, view_right) << c.width;
        // With room to spare the title gets the full column width, so it is only narrowed when the
        // view cuts the column off.
        if (!c.narrow) {
            EXPECT_EQ(w, sheet.get_column_width(name)) << c.width;
        }
        // Removed before the next round puts another browser into the same parent.
        b.destroy();
    }
}
