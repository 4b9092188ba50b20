// The basic tree item: the rename started by a Shift-click on a selected
// item (500 ms later, cancelled by a second Shift-click), ended by keys and
// clicks, a destroyed item with its timer pending, clicks beside the label,
// type-ahead by name, the keyword and greyed icons by pixels, and the
// rows first reached by scrolling, whose labels are made then.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>

#include "gui_tree_test_support.h"
#include "qd_base/testing/allocation/core_allocation_counter.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/item_views/gui_tree_item_basic.h"

namespace {

// Answers true to is_renamable(), so the clicks in these tests can start a rename on each of these
// items.
class RenamableItem : public GuiTreeItemBasic {
public:
    using GuiTreeItemBasic::GuiTreeItemBasic;
    bool is_renamable() override { return true; }
};

// Timer callback. The pointer is to a bool on the test's stack, so a test must pump until it turns
// true before it returns; otherwise the timer would write to a dead variable.
void on_later(void* fired) { *static_cast<bool*>(fired) = true; }

class GuiTreeItemBasicTest : public GuiTreeTest {
protected:
    // The base fixture comes first because the tree is used right after it. The wait for the focus
    // matters: a Shift-click on a tree without the focus only gives it the focus, so tests that
    // skipped this wait could fail to arm the rename timer.
    void SetUp() override
    {
        GuiTreeTest::SetUp();
        tree->add_column("name", 180);
        for (const char* name : {"alpha", "beta", "gamma"}) {
            // The vector only lets tests name the items by position. Once a test removes an item
            // and pumps the deletions, its entry dangles and must not be used again.
            items.push_back(new RenamableItem(*tree->get_root(), name, nullptr));
            renames.listen(*items.back(), {GuiEvents::s_tree_item_basic_rename});
        }
        point(390, 290);
        show();
        tree->show();
        tree->set_focus();
        ASSERT_TRUE(pump_until([&] { return tree->has_focus(); }));
    }
    // The rename state is read through static functions and so is not tied to one tree. It is
    // checked before the base fixture takes the tree down, so that a rename left open is blamed on
    // the test that opened it.
    void TearDown() override
    {
        // No rename outlives a test.
        EXPECT_FALSE(GuiTreeItemBasic::is_rename_active());
        GuiTreeTest::TearDown();
    }
    // A press and release on the item's label, with the modifiers held.
    void click(GuiTreeItemBasic* item, const int& state = 0)
    {
        GuiTreeItemBasicWidget& label = item->get_label_widget();
        // The pointer is moved before the events are sent, to a spot just inside the label's top
        // left corner, because where the pointer stands decides whether a press counts as on the
        // name or beside it.
        point(label.get_x() + 6, label.get_y() + 4);
        send(label, GuiEvents::s_mouse_down, state);
        send(label, GuiEvents::s_mouse_up, state);
    }
    // Opens the rename as a user would and returns its edit field once that has the focus, so that
    // typed keys reach it. No timer may be armed on entry, since the Shift-click would then cancel
    // it. ASSERT macros need a void function, so failures here are EXPECTs, and callers must check
    // the result for null.
    GuiLineEdit* open_rename(GuiTreeItemBasic* item)
    {
        // The plain click makes sure the item is selected, because a Shift-click on an unselected
        // item arms nothing.
        click(item);
        click(item, FL_SHIFT);
        EXPECT_TRUE(GuiTreeItemBasic::is_rename_timer_armed());
        EXPECT_TRUE(pump_until([] { return GuiTreeItemBasic::is_rename_active(); }));
        GuiLineEdit* edit = item->get_label_widget().get_rename_edit();
        EXPECT_NE(edit, nullptr);
        if (edit) {
            EXPECT_TRUE(pump_until([&] { return edit->has_focus(); }));
        }
        return edit;
    }
    // Presses and releases one key. The key arrives later, through the event queue, so callers
    // pump until its effect shows instead of checking at once.
    void type(const unsigned& keysym)
    {
        gui_test_xtest_key(keysym, true);
        gui_test_xtest_key(keysym, false);
    }
    std::vector<GuiTreeItemBasic*> items;
    EventLog renames;
};

}  // namespace

TEST_F(GuiTreeItemBasicTest, AShiftClickOnASelectedItemOpensTheRenameAndASecondOneCancelsIt)
{
    // A plain click on the selected item, or a Shift-click on an unselected one, asks nothing.
    click(items[0]);
    EXPECT_TRUE(items[0]->is_selected());
    click(items[0]);
    EXPECT_FALSE(GuiTreeItemBasic::is_rename_timer_armed());
    // This Shift-click finds the item unselected and so only selects it. The next one finds it
    // selected and arms the timer.
    click(items[1], FL_SHIFT);
    EXPECT_FALSE(GuiTreeItemBasic::is_rename_timer_armed());
    // Armed, then cancelled.
    click(items[1], FL_SHIFT);
    EXPECT_TRUE(GuiTreeItemBasic::is_rename_timer_armed());
    EXPECT_EQ(GuiTreeItemBasic::get_pending_rename_widget(), &items[1]->get_label_widget());
    click(items[1], FL_SHIFT);
    EXPECT_FALSE(GuiTreeItemBasic::is_rename_timer_armed());
    EXPECT_EQ(GuiTreeItemBasic::get_pending_rename_widget(), nullptr);
    // The 700 ms wait is longer than the 500 ms rename delay, so a rename that had survived the
    // cancelling click would be open by the time the flag is set.
    bool later = false;
    app().add_timer(700, &on_later, &later, true);
    ASSERT_TRUE(pump_until([&] { return later; }));
    EXPECT_FALSE(GuiTreeItemBasic::is_rename_active());
    // Without the focus at the press, a Shift-click only gives the focus.
    RecordingWidget* other = new RecordingWidget(*window, 300, 250, 40, 20);
    other->set_focus_receiver(true);
    other->set_focus();
    ASSERT_TRUE(pump_until([&] { return !tree->has_focus(); }));
    // The item is still selected from the clicks above, so the missing focus is the one thing that
    // keeps this click from arming the timer.
    click(items[1], FL_SHIFT);
    EXPECT_TRUE(tree->has_focus());
    EXPECT_FALSE(GuiTreeItemBasic::is_rename_timer_armed());
}

TEST_F(GuiTreeItemBasicTest, KeysEndTheRenameReturnCommittingOnlyAChangedText)
{
    // Escape and Tab follow a typed letter, which proves that they drop a real change. In the last
    // case End puts the cursor behind the text, so that x turns "beta" into "betax" whatever was
    // selected on opening.
    struct Case {
        const char* what;
        std::vector<unsigned> keys;
        const char* name;
        int events;
    } cases[] = {
        {"escape", {XK_x, XK_Escape}, "beta", 0},
        {"tab", {XK_x, XK_Tab}, "beta", 0},
        {"return unchanged", {XK_Return}, "beta", 0},
        {"return changed", {XK_End, XK_x, XK_Return}, "betax", 1},
    };
    for (const Case& c : cases) {
        GuiLineEdit* edit = open_rename(items[1]);
        ASSERT_NE(edit, nullptr) << c.what;
        EXPECT_TRUE(items[1]->get_label_widget().is_renaming());
        EXPECT_EQ(edit->get_text(), items[1]->get_name());
        // Cleared once the field is open, so that the count below covers only what the ending keys
        // raise.
        renames.clear();
        for (const unsigned& k : c.keys) type(k);
        ASSERT_TRUE(pump_until([] { return !GuiTreeItemBasic::is_rename_active(); })) << c.what;
        EXPECT_EQ(items[1]->get_name(), CoreString(c.name)) << c.what;
        EXPECT_EQ(renames.count(GuiEvents::s_tree_item_basic_rename), c.events) << c.what;
        EXPECT_FALSE(items[1]->get_label_widget().is_renaming());
        EXPECT_TRUE(pump_until([&] { return tree->has_focus(); })) << c.what;
        // All cases share one item, so the name goes back to "beta" after "betax", and the closed
        // field is deleted before the next rename opens.
        items[1]->set_item_name("beta");
        pump_deletions();
    }
}

TEST_F(GuiTreeItemBasicTest, AClickElsewhereCommitsAChangedNameAndCancelsAnUnchangedOne)
{
    RecordingWidget* other = new RecordingWidget(*window, 300, 250, 40, 20);
    other->show();
    // The unchanged round runs first, so both rounds start from "gamma".
    for (const bool change : {false, true}) {
        GuiLineEdit* edit = open_rename(items[2]);
        ASSERT_NE(edit, nullptr);
        if (change) {
            type(XK_End);
            type(XK_z);
            // The press must not overtake the typed keys: if it came first, the field would still
            // hold "gamma" and the click would cancel instead of commit.
            ASSERT_TRUE(pump_until([&] { return edit->get_text() == CoreString("gammaz"); }));
        }
        renames.clear();
        pump_ticks(2);  // the application takes new mouse listeners at its tick
        point(other->get_x() + 5, other->get_y() + 5);  // outside the tree
        GuiTestEvent press;
        press.event = FL_PUSH;
        press.key = FL_Button + 1;
        press.state = FL_BUTTON1;
        press.x = other->get_x() + 5, press.y = other->get_y() + 5;
        gui_test_send(*other->router(), press);
        ASSERT_TRUE(pump_until([] { return !GuiTreeItemBasic::is_rename_active(); }));
        EXPECT_EQ(items[2]->get_name(), CoreString(change ? "gammaz" : "gamma"));
        EXPECT_EQ(renames.count(GuiEvents::s_tree_item_basic_rename), change ? 1 : 0);
        pump_deletions();
    }
}

TEST_F(GuiTreeItemBasicTest, DestroyingTheItemWithTheTimerPendingLeavesNothingBehind)
{
    click(items[0]);
    click(items[0], FL_SHIFT);
    ASSERT_TRUE(GuiTreeItemBasic::is_rename_timer_armed());
    // The item is really deleted only when the deletions are pumped, so the checks on the timer
    // come after that.
    tree->get_root()->remove_child(items[0]);
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(GuiTreeItemBasic::get_pending_rename_widget(), nullptr);
    EXPECT_FALSE(GuiTreeItemBasic::is_rename_timer_armed());
    bool later = false;
    app().add_timer(700, &on_later, &later, true);
    ASSERT_TRUE(pump_until([&] { return later; }));
    EXPECT_FALSE(GuiTreeItemBasic::is_rename_active());
    // An open rename goes with its item too.
    ASSERT_NE(open_rename(items[1]), nullptr);
    tree->get_root()->remove_child(items[1]);
    ASSERT_TRUE(pump_deletions());
    EXPECT_FALSE(GuiTreeItemBasic::is_rename_active());
    EXPECT_EQ(GuiTreeItemBasic::get_pending_rename_widget(), nullptr);
}

TEST_F(GuiTreeItemBasicTest, AClickBesideTheLabelDeselectsUnlessCtrlOrShiftIsHeld)
{
    tree->enable_multi_selection(true);
    click(items[0]);
    EXPECT_TRUE(items[0]->text_starts_with('a'));
    EXPECT_FALSE(items[0]->text_starts_with('b'));
    GuiTreeItemBasicWidget& label = items[0]->get_label_widget();
    // This point is 20 pixels past the right end of the name. The event still goes to the label
    // widget, which has to compare the pointer with the width of its text.
    point(label.get_x() + label.get_label_width() + 20, label.get_y() + 4);
    for (const int state : {FL_CTRL, FL_SHIFT}) {
        // process_event() is called directly, with no toolkit event to fill in the button and
        // modifiers, so they are set by hand. The last round leaves the state at 0 for later
        // tests.
        Fl::e_keysym = FL_Button + 1;
        Fl::e_state = state;
        label.process_event(GuiEvents::s_mouse_down);
        EXPECT_EQ(tree->get_selection().get_count(), 1u) << state;
    }
    Fl::e_keysym = FL_Button + 1;
    Fl::e_state = 0;
    label.process_event(GuiEvents::s_mouse_down);
    EXPECT_EQ(tree->get_selection().get_count(), 0u);
}

TEST_F(GuiTreeItemBasicTest, TheKeywordIsDrawnInTheTextColourAndDisabledIconsGreyed)
{
    std::vector<unsigned char> red(16 * 16 * 4);
    // Four bytes a pixel: the first and fourth become 255 and the middle two stay 0, which gives
    // the opaque red looked for below as 0xFF0000.
    for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
    GuiImage icon(red.data(), 16, 16, 4);
    // Twenty equal letters make both halves of the name equally wide, so the keyword, which starts
    // at letter 10, begins exactly in the middle.
    items[0]->set_item_name("IIIIIIIIIIIIIIIIIIII");
    items[0]->enable_highlight_keyword(10, 10);
    items[1]->set_icon(&icon);
    items[2]->set_icon(&icon);
    items[2]->set_draw_icon_disabled(true);
    tree->refresh();
    tree->refresh();
    GuiTestCapture shot = capture("tree_item_basic");
    const uint32_t text = rgb(items[0]->get_text_color());
    const uint32_t grey = rgb(tree->get_color(GuiColorScheme::GROUP_DISABLED, GuiColorScheme::ROLE_FIELD_TEXT));
    ASSERT_NE(text, grey);
    // Glyph edges are blended with the background: the brightest pixel of
    // each half tells its colour.
    auto sum = [](const uint32_t& c) { return int(c >> 16) + int((c >> 8) & 0xFF) + int(c & 0xFF); };
    // Scans a rectangle whose right and bottom limits are excluded, and returns the largest sum of
    // the three channels; pure red, for example, gives 255.
    auto brightest = [&](const int& x0, const int& x1, const int& y0, const int& y1) {
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, sum(shot.at(x, y)));
        return best;
    };
    GuiTreeItemBasicWidget& label = items[0]->get_label_widget();
    const int x0 = label.get_x() + 4;
    // The label is 8 pixels wider than its text, 4 on each side. With a text of 80 pixels the
    // label has 88 and half is 40: the first scan covers offsets 0 to 37 and the second 42 to 79.
    // The gap keeps blended pixels at the border out of both.
    const int half = (label.get_label_width() - 8) / 2;
    const int y0 = label.get_y(), y1 = label.get_y() + label.get_height();
    const int before = brightest(x0, x0 + half - 2, y0, y1), keyword = brightest(x0 + half + 2, x0 + 2 * half, y0, y1);
    EXPECT_LE(before, sum(grey) + 6);
    // The margin of 30 needs a text colour clearly brighter than the grey; the 6 in the other two
    // checks allows for rounding.
    EXPECT_GT(keyword, sum(grey) + 30);
    EXPECT_LE(keyword, sum(text) + 6);
    // The icons at the row's start: normal red, greyed when asked.
    GuiTreeItemBasicWidget& plain = items[1]->get_label_widget();
    GuiTreeItemBasicWidget& greyed = items[2]->get_label_widget();
    EXPECT_EQ(shot.at(plain.get_x() + 8, plain.get_y() + 8), 0xFF0000u);
    EXPECT_NE(shot.at(greyed.get_x() + 8, greyed.get_y() + 8), 0xFF0000u);
    keep_shot_on_failure();
}

TEST_F(GuiTreeItemBasicTest, ARowFirstReachedByTypeAheadIsLabelledAndRenamedAsTheFirstRowsAre)
{
    // With the three items of the fixture these push "zeta" to the 44th row, far below the view,
    // and no other name starts with z.
    for (int i = 0; i < 40; ++i) new RenamableItem(*tree->get_root(), "item", nullptr);
    auto* far = new RenamableItem(*tree->get_root(), "zeta", nullptr);
    renames.listen(*far, {GuiEvents::s_tree_item_basic_rename});
    tree->refresh();
    tree->refresh();
    EXPECT_FALSE(far->is_shown());
    point(60, 20);  // type-ahead takes letters typed over the tree
    type(XK_z);
    ASSERT_TRUE(pump_until([&] { return tree->get_selection().get_count() == 1; }));
    EXPECT_EQ(tree->get_selection()[0], far);
    ASSERT_TRUE(far->is_shown());
    GuiTreeItemBasicWidget& label = far->get_label_widget();
    EXPECT_TRUE(label.is_shown());
    EXPECT_EQ(label.get_y(), far->get_y());
    int w = 0, h = 0;
    label.get_font().get_text_size("zeta", w, h);
    EXPECT_EQ(label.get_label_width(), w + 8);  // the pointer's region over the name
    // Drawn selected: the selection colour behind the name.
    GuiTestCapture shot = capture("tree_row_reached_by_type_ahead");
    // Two pixels in is still inside the 4 pixel margin before the name, so no glyph can cover the
    // background here.
    EXPECT_EQ(shot.at(label.get_x() + 2, label.get_y() + label.get_height() / 2), rgb(far->get_background_selected_color()));
    keep_shot_on_failure();
    GuiLineEdit* edit = open_rename(far);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->get_text(), CoreString("zeta"));
    renames.clear();
    for (const unsigned k : {unsigned(XK_End), unsigned(XK_x), unsigned(XK_Return)}) type(k);
    ASSERT_TRUE(pump_until([] { return !GuiTreeItemBasic::is_rename_active(); }));
    EXPECT_EQ(far->get_name(), CoreString("zetax"));
    EXPECT_EQ(renames.count(GuiEvents::s_tree_item_basic_rename), 1);
    pump_deletions();
}

TEST_F(GuiTreeItemBasicTest, RowsOutOfViewCostTheirRecordAndName)
{
    // A label widget, its connections to the item and the toolkit widgets
    // of both cost about thirty allocations: rows never seen make none of
    // them, only the item and its name (and the string passed here).
    constexpr int k_items = 2000;
    const long before = allocations_on_this_thread();
    for (int i = 0; i < k_items; ++i) new RenamableItem(*tree->get_root(), "item", nullptr);
    tree->refresh();
    tree->refresh();
    // The division spreads the fixed cost of the refreshes and the few visible rows over all items
    // and rounds down: 9999 allocations for 2000 items give 4 and pass, 10000 give 5 and fail.
    const long per_item = (allocations_on_this_thread() - before) / k_items;
    EXPECT_LE(per_item, 4);
    // The rows scrolled to have theirs.
    tree->set_offset(k_items - 3);
    for (GuiTreeItem* row : tree->get_visible_items()) {
        GuiTreeItemBasic& item = static_cast<GuiTreeItemBasic&>(*row);
        EXPECT_EQ(item.get_widgets()[0], &item.get_label_widget());
        EXPECT_TRUE(item.get_label_widget().is_shown());
    }
}
