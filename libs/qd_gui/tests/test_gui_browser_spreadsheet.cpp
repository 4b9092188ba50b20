// The item browser's list view: its default and search columns, what it
// lists for a context or an object, its sorting, the coalesced rebuilds,
// the rows of removed items and the cells of rows a rebuild takes again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_of_item_spreadsheet_test_support.h"
#include "gui_spreadsheet_test_support.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/browsers/gui_browser_spreadsheet.h"

namespace {
class BrowserSheetTest : public ItemSheetTest {
protected:
    GuiBrowserSpreadsheet& list(const CoreVector<const OfClass*>& filter)
    {
        browser = new GuiBrowser(*counting, 0, 0, 400, 300);
        auto& view = *new GuiBrowserSpreadsheet(*browser, *browser, 0, 0, 400, 300, filter);
        EventObject::connect(view, GuiEvents::s_browser_spreadsheet_built, &BrowserSheetTest::on_built, this);
        return view;
    }
    GuiBrowserSpreadsheet& list() { return list(classes); }
    static void on_built(GuiBrowserSpreadsheet&, const CoreString&, void* self)
    {
        ++static_cast<BrowserSheetTest*>(self)->builds;
    }
    static std::vector<std::string> names(const GuiBrowserSpreadsheet& view)
    {
        std::vector<std::string> out;
        for (GuiSpreadsheetRow* row : view.get_rows())
            out.push_back(static_cast<GuiOfItemSpreadsheetRow*>(row)->get_item_name().get_data());
        return out;
    }
    static std::vector<std::string> columns(const GuiBrowserSpreadsheet& view)
    {
        std::vector<std::string> out;
        for (unsigned c = 0; c < view.get_column_count(); ++c)
            out.push_back(std::string(view.get_column_title(static_cast<int>(c)).get_data()) + ":" +
                          std::to_string(view.get_column_sort_type(static_cast<int>(c))));
        return out;
    }
    GuiBrowser* browser = nullptr;
    int builds = 0;
};
}  // namespace

TEST_F(BrowserSheetTest, DefaultAndSearchColumns)
{
    GuiBrowserSpreadsheet& view = list();
    const std::vector<std::string> defaults = {":6", "Name:0", "Source:4", "Type:3"};
    EXPECT_EQ(columns(view), defaults);
    const int widths[] = {24, 240, 170, 150};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(view.get_column_width(c), widths[c]) << c;
    EXPECT_FALSE(view.is_highlight_text_enabled(3, 0));
    EXPECT_EQ(view.get_row_count(), 0u);  // nothing until a context is set

    struct Case {
        const char* search;
        std::vector<std::string> columns;
    };
    const std::vector<Case> cases = {
        {"ball", {":6", "Name:0", "Source:4", "Type:3", "Path:5"}},
        {"", defaults},
        {"*", {":6", "Name:0", "Source:4", "Type:3", "Path:5"}},
        {"", defaults},
    };
    for (const Case& c : cases) {
        view.set_filter_name(CoreString(c.search), true);
        EXPECT_EQ(columns(view), c.columns) << "'" << c.search << "'";
    }
    // The first search switched highlighting on for "Type", and it stays.
    EXPECT_TRUE(view.is_highlight_text_enabled(3, 0));

    // A column the user removed comes back for a search, and goes after it.
    ASSERT_TRUE(view.remove_column_type(GuiBrowser::COLUMN_TYPE_SOURCE));
    view.set_filter_name(CoreString("ball"), true);
    EXPECT_EQ(columns(view), (std::vector<std::string>{":6", "Name:0", "Type:3", "Source:4", "Path:5"}));
    view.set_filter_name(CoreString(""), true);
    EXPECT_EQ(columns(view), (std::vector<std::string>{":6", "Name:0", "Type:3"}));
    // "*" adds only the path.
    view.set_filter_name(CoreString("*"), true);
    EXPECT_EQ(columns(view), (std::vector<std::string>{":6", "Name:0", "Type:3", "Path:5"}));
}

TEST_F(BrowserSheetTest, ListingRules)
{
    OfContext* sub = scene->add_context("sub", nullptr);
    ASSERT_NE(sub, nullptr);
    object(*scene, "ball", "Sphere");
    object(*scene, "memo", "Note");
    object(*sub, "deep_ball", "Sphere");
    OfObject* group = object(*scene, "holder", "Note");
    ASSERT_NE(group->add_embedded_object(CoreString("inner_ball"), CoreString("Sphere"), nullptr), nullptr);
    OfObject* empty_holder = object(*scene, "empty_holder", "Note");
    (void)empty_holder;

    struct Case {
        const char* name;
        std::vector<const char*> filter;
        bool only_contexts;
        const char* always;
        const char* search;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"contexts first, then the objects of the filter", {"ProjectItem"}, false, nullptr, "", {"sub", "ball"}},
        {"an empty filter lists sub-contexts", {}, false, nullptr, "", {"sub"}},
        {"contexts only", {"ProjectItem"}, true, nullptr, "", {"sub"}},
        {"a search covers the sub-tree", {"ProjectItem"}, false, nullptr, "ball", {"ball", "deep_ball"}},
        // The holder's class is outside the filter, but it holds a sphere.
        {"display-always class", {"ProjectItem"}, false, "Note", "", {"sub", "ball", "holder"}},
    };
    for (const Case& c : cases) {
        CoreVector<const OfClass*> filter;
        for (const char* name : c.filter) filter.add(&cls(name));
        GuiBrowserSpreadsheet& view = list(filter);
        view.set_display_only_contexts(c.only_contexts);
        if (c.always) view.set_display_always_obj_with_emdedded_obj(&cls(c.always));
        view.set_filter_name(CoreString(c.search), false);
        view.set_context(scene, false);
        view.widget_update();
        std::vector<std::string> got = names(view);
        std::sort(got.begin() + (got.size() && got[0] == "sub" ? 1 : 0), got.end());
        EXPECT_EQ(got, c.rows) << c.name;
        browser->destroy();
    }
}

TEST_F(BrowserSheetTest, SortOrders)
{
    for (const char* name : {"a10", "b", "a2", "A1"}) object(*scene, name, "Sphere");
    GuiBrowserSpreadsheet& view = list();
    view.set_context(scene, false);
    view.set_sort_order(0);
    view.widget_update();
    // Unsorted: the context's own order.
    EXPECT_EQ(names(view), (std::vector<std::string>{"a10", "b", "a2", "A1"}));
    view.set_sort_order(1);
    view.set_sort_type(GuiBrowser::COLUMN_TYPE_NAME);
    view.widget_update();
    EXPECT_EQ(names(view), (std::vector<std::string>{"A1", "a2", "a10", "b"}));
    view.set_sort_order(2);
    view.set_sort_type(GuiBrowser::COLUMN_TYPE_NAME);
    view.widget_update();
    EXPECT_EQ(names(view), (std::vector<std::string>{"b", "a10", "a2", "A1"}));
}

TEST_F(BrowserSheetTest, FactoryEventsCoalesceIntoOneBuild)
{
    GuiBrowserSpreadsheet& view = list();
    view.set_context(scene, false);
    view.widget_update();
    ASSERT_EQ(builds, 1);
    for (const char* name : {"o1", "o2", "o3", "o4", "o5"}) object(*scene, name, "Sphere");
    EXPECT_EQ(builds, 1);  // handlers only flag the rebuild
    view.widget_update();
    view.widget_update();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(view.get_row_count(), 5u);
}

TEST_F(BrowserSheetTest, RemovedItemsLeaveTheRows)
{
    OfObject* holder = object(*scene, "holder", "Sphere");
    ASSERT_NE(holder->add_embedded_object(CoreString("inner"), CoreString("Sphere"), nullptr), nullptr);
    OfObject* other = object(*scene, "other", "Sphere");
    GuiBrowserSpreadsheet& view = list();
    view.set_context(scene, false);
    view.widget_update();
    ASSERT_EQ(names(view), (std::vector<std::string>{"holder", "other"}));

    // A removed object's row is marked at once and gone after the update.
    scene->remove_object(*other, true);
    ASSERT_EQ(view.get_row_count(), 2u);
    EXPECT_TRUE(view.get_row(1)->is_removed());
    view.widget_update();
    EXPECT_EQ(names(view), (std::vector<std::string>{"holder"}));

    // Removing the object whose embedded objects are shown falls back to its context.
    view.set_context_object(holder, false);
    view.widget_update();
    ASSERT_EQ(names(view), (std::vector<std::string>{"inner"}));
    scene->remove_object(*holder, true);
    view.widget_update();
    EXPECT_EQ(view.get_current_context(), scene);
    EXPECT_EQ(view.get_current_context_object(), nullptr);
    EXPECT_TRUE(names(view).empty());
}

// A rebuild takes the pooled rows again in reverse order, so each row (and
// its cells) now stands for another item than at the last build.
TEST_F(BrowserSheetTest, RowsTakenAgainShowTheirNewItems)
{
    OfContext* sub = scene->add_context("sub", nullptr);
    ASSERT_NE(sub, nullptr);
    object(*scene, "ball", "Sphere");
    object(*scene, "box", "Cube");
    object(*scene, "cubeball", "Cube");
    GuiBrowserSpreadsheet& view = list();
    view.set_sort_order(0);
    view.set_context(scene, false);
    view.widget_update();
    auto rebuild = [&] {
        view.set_sort_type(view.get_sort_type());
        view.widget_update();
    };
    rebuild();  // the rows of the first build are taken again
    // Name and type of each row, in order.
    auto rows = [&] {
        std::vector<std::string> out;
        for (unsigned r = 0; r < view.get_row_count(); ++r) {
            GuiSpreadsheetRow& row = *view.get_row(static_cast<int>(r));
            GuiSpreadsheetCell* name = row.get_cell(1);
            GuiSpreadsheetCell* type = row.get_cell(3);
            out.push_back(std::string(name ? name->get_text().get_data() : "-") + ":" +
                          (type ? type->get_text().get_data() : "-"));
        }
        return out;
    };
    const std::vector<std::string> all = {"sub:Context", "ball:Sphere", "box:Cube", "cubeball:Cube"};
    EXPECT_EQ(rows(), all);
    rebuild();
    EXPECT_EQ(rows(), all);

    // Columns that change before a row's cells are reached leave each cell
    // prepared for the column it was made under.
    rebuild();
    ASSERT_TRUE(view.remove_column_type(GuiBrowser::COLUMN_TYPE_SOURCE));
    EXPECT_EQ(rows(), (std::vector<std::string>{"sub:Context", "ball:Sphere", "box:Cube", "cubeball:Cube"}));
    view.widget_update();  // the cells follow the columns again
    ASSERT_TRUE(view.add_column_type(GuiBrowser::COLUMN_TYPE_SOURCE, CoreString("Source")));
    view.widget_update();
    rebuild();

    // A row marked removed before its cells were reached keeps its type
    // (the type column is the third one now).
    rebuild();
    scene->remove_object(*scene->get_object("box"), true);
    ASSERT_TRUE(view.get_row(2)->is_removed());
    ASSERT_EQ(view.get_column_sort_type(2), GuiBrowser::COLUMN_TYPE_TYPE);
    GuiSpreadsheetRow& removed = *view.get_row(2);
    EXPECT_EQ(std::string(removed.get_cell(1)->get_text().get_data()), "Item removed");
    EXPECT_EQ(std::string(removed.get_cell(2)->get_text().get_data()), "Cube");

    // The found words are marked in each row's own name, not in the name the row showed before.
    view.set_filter_name(CoreString("ball"), true);
    view.widget_update();
    auto marks = [&] {
        std::vector<std::string> out;
        for (unsigned r = 0; r < view.get_row_count(); ++r) {
            auto& cell = static_cast<GuiSpreadsheetCellBasic&>(*view.get_row(static_cast<int>(r))->get_cell(1));
            RecordingSheetDc dc(view);
            dc.m_width = dc.m_text_width = 200;
            dc.m_height = dc.m_text_height = 16;
            dc.m_highlight_text_enabled = true;
            cell.draw(dc);
            std::string entry = cell.get_text().get_data();
            for (const auto& range : cell.get_highlight_ranges())
                entry += " " + std::to_string(range.position) + "+" + std::to_string(range.length);
            out.push_back(entry);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> found = {"ball 0+4", "cubeball 4+4"};
    EXPECT_EQ(marks(), found);
    rebuild();
    EXPECT_EQ(marks(), found);
}
