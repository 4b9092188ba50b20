// Drops on the shelf with the dragged object handed in: the move index rule
// alone, a button dropped on itself, the free area of the "All" page,
// buttons of another kind, tabs reordered and tabs from a shelf of the same
// slot, script editor tabs, and the requests freed unrun with their shelf.
#include <gtest/gtest.h>

#include "gui_controls_test_support.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_application/app_shelf.h"
#include "qd_gui/layout/gui_tab_widget.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "shelf_board/shelf.h"

// A tab of the script editor as the shelf meets it: its class name and the
// path it drags.
class ScriptEditorTabManager : public GuiTabWidget {
public:
    // The stack-built tabs in these tests hang under the fixture's window but are not owned by the
    // shelf they are dropped on.
    ScriptEditorTabManager(GuiWidget& parent, const char* path) : GuiTabWidget(parent, 0, 0, 50, 20), m_path(path) {}
    CORE_DECLARE_CLASS(ScriptEditorTabManager, GuiTabWidget)
    void* get_dnd_data(unsigned int) override { return &m_path; }

private:
    // get_dnd_data() hands out this member's address, so a dragged path can be read only while its
    // tab is alive.
    CoreString m_path;
};
CORE_IMPLEMENT_CLASS(ScriptEditorTabManager, GuiTabWidget)

namespace {

// Kind 1, the default, can be dragged and dropped here; the tests pass kind 2 to get an item that
// the drops refuse.
AppShelfItem item(const int& slot, const char* category, const char* title, const int& kind = 1)
{
    AppShelfItem out;
    out.set_slot(slot);
    out.set_category(category);
    out.set_title(title);
    out.set_kind(kind);
    return out;
}

std::vector<std::string> titles(const std::vector<AppShelfItem>& items)
{
    std::vector<std::string> out;
    for (const AppShelfItem& i : items) out.push_back(i.get_title().get_data());
    return out;
}

// Starts each test on the tools tab of a shelf showing slot 0. Tab 0 is tools with A, B, C, D and
// Fixed, tab 1 is render with R; the tests address pages and buttons by these indices, so an item
// added to SetUp() shifts them.
class ShelfDndTest : public GuiControlsTest {
protected:
    CoreTempFolder m_config;
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        // The shelf's saves go to the test's folder, not the user's file.
        app().get_config().set_config_file_path(m_config.get_file("config.cfg").c_str());
        AppShelf& data = app().get_shelf();
        data.clear();
        for (const char* title : {"A", "B", "C", "D"}) data.add_item(item(0, "tools", title));
        data.add_item(item(0, "render", "R"));
        data.add_item(item(0, "tools", "Fixed", 2));
        // The items are in place before the shelf is built and updated, and the tab is picked by
        // name only after that update.
        shelf = new Shelf(*window, 0, 0, 400, 120);  // the window owns it
        shelf->widget_update();
        shelf->select_tab_by_name("tools");
    }
    // The tab must exist and its page must be a ShelfPanel, since the result of the cast is
    // dereferenced unchecked.
    ShelfPanel& panel(const unsigned int& tab = 0) const
    {
        return *dynamic_cast<ShelfPanel*>(shelf->get_tabs().get_tab_widget(tab));
    }
    ShelfItemMovable& button(const unsigned int& i, const unsigned int& tab = 0) const
    {
        return *panel(tab).get_buttons()[i];
    }
    std::vector<std::string> tools() { return titles(app().get_shelf().get_items(0, "tools")); }
    // A drop only queues a request, whose timer changes the data later. Tests call this between a
    // drop and the check of its result; without it the old order would still be read.
    bool run_timers() { return pump_ticks(2); }
    Shelf* shelf = nullptr;
};

typedef std::vector<std::string> Names;

// The marker is a position counted with the dragged item still in the list. Taking the item out
// from before the marker shifts the rest down by one, so only then is the index lowered.
TEST(ShelfMoveIndex, ForwardWithinTheCategoryIsOneLower)
{
    struct Case {
        int dragged_slot, slot;
        const char *dragged_category, *category;
        int found, marker, expected;
    };
    // Found at 0 with marker 3 gives 2; found at 3 with marker 1, or at 2 with marker 2, leaves
    // the marker as it is. An item not found (-1) gives -1. Another slot, another category, or the
    // same name in another case ("Tools") counts as a move from elsewhere, so 3 stays 3.
    for (const Case c : {Case{0, 0, "tools", "tools", 0, 3, 2}, Case{0, 0, "tools", "tools", 3, 1, 1},
                         Case{0, 0, "tools", "tools", 2, 2, 2}, Case{0, 0, "tools", "tools", -1, 2, -1},
                         Case{0, 0, "tools", "Tools", 0, 3, 3}, Case{1, 0, "tools", "tools", 0, 3, 3},
                         Case{0, 0, "render", "tools", 0, 1, 1}}) {
        EXPECT_EQ(Shelf::get_move_index(c.dragged_slot, c.slot, c.dragged_category, c.category, c.found, c.marker),
                  c.expected)
            << c.dragged_category << "->" << c.category << " " << c.found << " " << c.marker;
    }
}

TEST_F(ShelfDndTest, AButtonDroppedOnItselfShowsNoMarkerAndMovesToTheEndOfTheSelectedTab)
{
    ShelfItemMovable& a = button(0);
    EXPECT_EQ(a.on_dnd_enter(&a), 1);
    EXPECT_EQ(a.on_dnd_drag(&a, a.get_x() + 1), 1);
    EXPECT_FALSE(panel().is_marker_shown());
    // Without a marker there is no position to insert at, so the release still queues a move, to
    // the end: A leaves the first place and lands behind Fixed.
    EXPECT_EQ(a.on_dnd_release(&a), 1);
    ASSERT_TRUE(run_timers());
    EXPECT_EQ(tools(), (Names{"B", "C", "D", "Fixed", "A"}));
}

TEST_F(ShelfDndTest, TheMarkerFollowsTheHalfOfTheButtonAndAForwardMoveLandsBeforeTheTarget)
{
    ShelfItemMovable& a = button(0);
    ShelfItemMovable& c = button(2);
    a.on_dnd_drag(&a, 0);
    // C has index 2. One pixel left of its middle the marker stands before it, at 2; from the
    // middle on it stands after it, at 3.
    c.on_dnd_drag(&a, c.get_x() + c.get_width() / 2 - 1);
    EXPECT_TRUE(panel().is_marker_shown());
    EXPECT_EQ(panel().get_marker_index(), 2);
    c.on_dnd_drag(&a, c.get_x() + c.get_width() / 2);
    EXPECT_EQ(panel().get_marker_index(), 3);
    // Released with the marker at 3 while A is found at 0, so A is inserted at 2 of the remaining
    // B, C, D, Fixed.
    c.on_dnd_release(&a);
    EXPECT_FALSE(panel().is_marker_shown());
    ASSERT_TRUE(run_timers());
    // After C: A was before the marker, so the index is one lower.
    EXPECT_EQ(tools(), (Names{"B", "C", "A", "D", "Fixed"}));
}

TEST_F(ShelfDndTest, TheFreeAreaOfTheAllPageMovesIntoAll)
{
    ParserGroup group{CoreString("shelf")};
    // The view is chosen by the loaded settings, replacing the tools tab selected in SetUp().
    group.add_entry("category_view")->add_string("All");
    shelf->load_settings(group);
    shelf->widget_update();
    ASSERT_EQ(shelf->get_selected_tab_name(), "All");
    // The All page groups its buttons by category: R was added before Fixed, yet comes after all
    // five tools at index 5.
    ShelfItemMovable& r = button(5);
    ASSERT_EQ(r.get_shelf_item().get_title(), "R");
    EXPECT_EQ(panel().on_dnd_drag(&r), 1);
    // The free area lies past the last button, so the marker equals the button count.
    EXPECT_EQ(panel().get_marker_index(), int(panel().get_buttons().get_count()));
    panel().on_dnd_release(&r);
    ASSERT_TRUE(run_timers());
    // "All" is taken as a category name like any other: R is now stored under it, not merely shown
    // on that page.
    EXPECT_EQ(titles(app().get_shelf().get_items(0, "All")), (Names{"R"}));
}

TEST_F(ShelfDndTest, AButtonOfAnotherKindIsRefused)
{
    ShelfItemMovable& fixed = button(4);
    ASSERT_EQ(fixed.get_shelf_item().get_kind(), 2);
    EXPECT_FALSE(ShelfPanel::is_valid_drop(&fixed));
    EXPECT_EQ(panel().on_dnd_drag(&fixed), 0);
    ShelfItemMovable& b = button(1);
    // The button answers 1 even for an item it will not take, unlike the panel's 0 above; the
    // refusal shows only in the missing marker.
    EXPECT_EQ(b.on_dnd_drag(&fixed, b.get_x()), 1);
    EXPECT_FALSE(panel().is_marker_shown());
    // Releases are sent despite the refusal, to prove that they check the item themselves and
    // queue no move.
    b.on_dnd_release(&fixed);
    panel().on_dnd_release(&fixed);
    EXPECT_FALSE(shelf->get_tabs().is_valid_drop(&fixed));
    ASSERT_TRUE(run_timers());
    EXPECT_EQ(tools(), (Names{"A", "B", "C", "D", "Fixed"}));
}

TEST_F(ShelfDndTest, ATabReorderedIsReportedOnceAndATabOfTheSameSlotIsRefused)
{
    EventLog events;
    // Listening starts before the move, so a second report of the same reorder would be counted
    // too.
    events.listen(app(), {"EVT_ID_APPLICATION_SHELF_CATEGORY_MOVED"});
    // Dropped past the second tab (the base inserts before the index).
    EXPECT_EQ(shelf->get_tabs().move_tab(0, 2, false), 1u);
    EXPECT_EQ(events.count("EVT_ID_APPLICATION_SHELF_CATEGORY_MOVED"), 1);
    const std::vector<AppShelfCategory>& order = *app().get_shelf().get_categories(0);
    EXPECT_EQ(order[0].get_name(), "render");
    EXPECT_EQ(order[1].get_name(), "tools");

    // Both shelves show slot 0 until the settings below give this one slot 3; only then do its
    // tabs count as coming from elsewhere.
    Shelf* same = new Shelf(*window, 0, 0, 400, 120);
    same->widget_update();
    EXPECT_FALSE(shelf->get_tabs().accepts_tabs_of(&same->get_tabs()));
    ParserGroup group{CoreString("shelf")};
    group.add_entry("slot")->add_int(3);
    same->load_settings(group);
    EXPECT_TRUE(shelf->get_tabs().accepts_tabs_of(&same->get_tabs()));
    // A shelf's own tabs are never taken as external ones; reordering them goes through
    // move_tab().
    EXPECT_FALSE(shelf->get_tabs().accepts_tabs_of(&shelf->get_tabs()));
}

TEST_F(ShelfDndTest, AnEmptyScriptEditorTabIsRefusedAndAPathMakesANewItemRequest)
{
    ScriptEditorTabManager empty(*window, "");
    ScriptEditorTabManager script(*window, "/tmp/x.py");
    EXPECT_FALSE(shelf->get_tabs().is_valid_drop(&empty));
    // drop() is called although is_valid_drop() said no: it must itself leave the queue empty for
    // an empty path.
    shelf->get_tabs().drop(&empty, false, 0);
    EXPECT_EQ(shelf->get_pending_request_count(), 0u);
    EXPECT_TRUE(shelf->get_tabs().is_valid_drop(&script));
    shelf->get_tabs().drop(&script, false, 0);
    // No ticks are pumped here, so the request is only counted and stays pending until the shelf
    // goes.
    EXPECT_EQ(shelf->get_pending_request_count(), 1u);
}

TEST_F(ShelfDndTest, AButtonOnAnotherTabChangesItsCategoryAndKeepsTheSelectedTab)
{
    ShelfItemMovable& b = button(1);
    // The last argument is the index of the target tab, 1 for render. B is appended there behind
    // R, while the shown tab stays tools.
    shelf->get_tabs().drop(&b, true, 1);
    EXPECT_EQ(shelf->get_pending_request_count(), 1u);
    ASSERT_TRUE(run_timers());
    EXPECT_EQ(shelf->get_pending_request_count(), 0u);
    EXPECT_EQ(titles(app().get_shelf().get_items(0, "render")), (Names{"R", "B"}));
    EXPECT_EQ(tools(), (Names{"A", "C", "D", "Fixed"}));
    EXPECT_EQ(shelf->get_selected_tab_name(), "tools");
}

TEST_F(ShelfDndTest, AShelfGoneFreesItsPendingRequestsAndRunsNone)
{
    ShelfItemMovable& b = button(1);
    ScriptEditorTabManager script(*window, "/tmp/x.py");
    shelf->get_tabs().drop(&b, true, 1);
    shelf->get_tabs().drop(&script, false, 0);
    ASSERT_EQ(shelf->get_pending_request_count(), 2u);
    // Counted before the shelf is deleted, so that a window opened by a request that ran after all
    // would show as a difference.
    const unsigned int windows = app().get_top_windows().get_count();
    // Gone before the loop runs the requests' timers (a deferred destruction
    // would let them run first).
    delete shelf;
    shelf = nullptr;
    ASSERT_TRUE(run_timers());
    // Neither ran (AddressSanitizer: both freed, no use after free).
    EXPECT_EQ(tools(), (Names{"A", "B", "C", "D", "Fixed"}));
    EXPECT_EQ(app().get_top_windows().get_count(), windows);
}

}  // namespace

namespace {

TEST_F(ShelfDndTest, ATabFromAShelfOfAnotherSlotMovesItsCategoryHere)
{
    app().get_shelf().add_item(item(1, "far", "F"));
    Shelf* other = new Shelf(*window, 0, 0, 400, 120);  // the window owns it
    ParserGroup group{CoreString("shelf")};
    // The slot is loaded before the update, so the second shelf builds its tabs from slot 1, where
    // far is the only category.
    group.add_entry("slot")->add_int(1);
    other->load_settings(group);
    other->widget_update();
    ASSERT_EQ(other->get_selected_tab_name(), "far");
    ASSERT_TRUE(shelf->get_tabs().accepts_tabs_of(&other->get_tabs()));
    EXPECT_EQ(shelf->get_tabs().on_dnd_release_from_external_tab(other->get_tabs()), 1);
    // The emptied slot still yields a list, not null.
    EXPECT_TRUE(app().get_shelf().get_categories(1)->empty());
    const std::vector<AppShelfCategory>& here = *app().get_shelf().get_categories(0);
    // tools and render were here already; far is appended as the third, and its item is renumbered
    // from slot 1 to slot 0.
    ASSERT_EQ(here.size(), 3u);
    EXPECT_EQ(here.back().get_name(), "far");
    EXPECT_EQ(here.back().get_items()[0].get_slot(), 0);
    // Any other tab container is left alone.
    ScriptEditorTabManager plain(*window, "");
    EXPECT_EQ(shelf->get_tabs().on_dnd_release_from_external_tab(plain), 0);
}

}  // namespace
