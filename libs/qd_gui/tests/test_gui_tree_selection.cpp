// The tree's selection: the click rule with and without multi-selection,
// Ctrl and Shift, ranges and their events, the arrow keys near the edges,
// type-ahead, and dragging the selection onto rows.
#include <gtest/gtest.h>

#include "gui_tree_test_support.h"

namespace {

// An item answering type-ahead with the first letter of its name.
class NamedItem : public GuiTreeItem {
public:
    NamedItem(GuiTreeItem* parent, const char* name) : GuiTreeItem(parent), name(name) {}
    bool text_starts_with(const char& c) override { return !name.empty() && name[0] == c; }
    std::string name;
};

using Names = std::vector<std::string>;

class GuiTreeSelectionTest : public GuiTreeTest {
protected:
    // Ten top-level rows, row i holding item i.
    void fill(const int& count = 10)
    {
        for (int i = 0; i < count; ++i) items.push_back(new NamedItem(tree->get_root(), ("item" + std::to_string(i)).c_str()));
        tree->show();
    }
    void click(GuiTreeItem* item, const int& state = 0)
    {
        Fl::e_state = state;
        item->select(false);
        Fl::e_state = 0;
    }
    std::vector<GuiTreeItem*> selection() const
    {
        std::vector<GuiTreeItem*> out;
        for (GuiTreeItem* item : tree->get_selection()) out.push_back(item);
        return out;
    }
    std::vector<GuiTreeItem*> items;
};

}  // namespace

TEST_F(GuiTreeSelectionTest, ClicksFollowTheClickRuleWithTheirEvents)
{
    fill();
    const std::string sel = GuiEvents::s_tree_item_select, desel = GuiEvents::s_tree_item_deselect,
                      changed = GuiEvents::s_tree_selection_changed;
    struct Step {
        const char* what;
        bool multi;
        int item;
        int state;
        Names events;
        std::vector<int> selected;
    } steps[] = {
        {"single: first click", false, 1, 0, {sel, changed}, {1}},
        {"single: again", false, 1, 0, {}, {1}},
        {"single: another", false, 3, 0, {desel, sel, changed}, {3}},
        {"single: ctrl is ignored", false, 4, FL_CTRL, {desel, sel, changed}, {4}},
        {"multi: the only selected stays", true, 4, 0, {}, {4}},
        {"multi: ctrl adds", true, 6, FL_CTRL, {sel, changed}, {4, 6}},
        {"multi: ctrl adds again", true, 8, FL_CTRL, {sel, changed}, {4, 6, 8}},
        {"multi: ctrl toggles off", true, 6, FL_CTRL, {desel, changed}, {4, 8}},
        {"multi: plain click on one of several", true, 4, 0, {desel, desel, sel, changed}, {4}},
        // Shift from the last selected: listeners hear one changed event.
        // Each row of the range moves to the end, the clicked item last.
        {"multi: shift 4 to 2", true, 2, FL_SHIFT, {changed}, {3, 4, 2}},
        {"multi: shift to 7 from anchor 2", true, 7, FL_SHIFT, {changed}, {2, 3, 4, 5, 6, 7}},
    };
    for (const Step& s : steps) {
        tree->enable_multi_selection(s.multi);
        log.clear();
        click(items[s.item], s.state);
        EXPECT_EQ(log.names, s.events) << s.what;
        std::vector<GuiTreeItem*> expected;
        for (const int& i : s.selected) expected.push_back(items[i]);
        EXPECT_EQ(selection(), expected) << s.what;
        for (GuiTreeItem* item : items) {
            EXPECT_EQ(item->is_selected(), std::find(expected.begin(), expected.end(), item) != expected.end()) << s.what;
        }
    }
}

TEST_F(GuiTreeSelectionTest, ShiftRangesEndOnTheClickedItem)
{
    fill();
    tree->enable_multi_selection(true);
    click(items[2]);
    click(items[5], FL_SHIFT);
    EXPECT_EQ(selection(), (std::vector<GuiTreeItem*>{items[2], items[3], items[4], items[5]}));
    log.clear();
    tree->hooks.clear();
    click(items[7], FL_SHIFT);
    EXPECT_EQ(selection(), (std::vector<GuiTreeItem*>{items[2], items[3], items[4], items[5], items[6], items[7]}));
    EXPECT_EQ(log.names, Names{GuiEvents::s_tree_selection_changed});
    EXPECT_FALSE(tree->is_mute());
    // Hooks still run while listeners are muted.
    EXPECT_GT(std::count(tree->hooks.begin(), tree->hooks.end(), "changed"), 1);
}

TEST_F(GuiTreeSelectionTest, ArrowsScrollOneRowNearTheBottomAndStopAtTheTop)
{
    fill(20);
    log.clear();
    EXPECT_EQ(key(FL_Down), 1);  // no selection: the first row
    EXPECT_EQ(selection(), std::vector<GuiTreeItem*>{items[0]});
    EXPECT_EQ(key(FL_Up), 1);  // the top row at offset 0
    EXPECT_EQ(selection(), std::vector<GuiTreeItem*>{items[0]});
    EXPECT_EQ(tree->get_offset(), 0);
    // Six rows fit and seven are gathered; Down from row 5 (of the last two) scrolls.
    for (int i = 1; i <= 5; ++i) key(FL_Down);
    EXPECT_EQ(selection(), std::vector<GuiTreeItem*>{items[5]});
    EXPECT_EQ(tree->get_offset(), 0);
    key(FL_Down);
    EXPECT_EQ(selection(), std::vector<GuiTreeItem*>{items[6]});
    EXPECT_EQ(tree->get_offset(), 1);
    key(FL_Down);
    EXPECT_EQ(selection(), std::vector<GuiTreeItem*>{items[7]});
    EXPECT_EQ(tree->get_offset(), 2);
    // Up on the first visible row scrolls back one row.
    for (int i = 0; i < 5; ++i) key(FL_Up);
    EXPECT_EQ(selection(), std::vector<GuiTreeItem*>{items[2]});
    EXPECT_EQ(tree->get_offset(), 2);
    key(FL_Up);
    EXPECT_EQ(selection(), std::vector<GuiTreeItem*>{items[1]});
    EXPECT_EQ(tree->get_offset(), 1);
    // Left and right collapse and expand the selection.
    new GuiTreeItem(items[1]);
    items[1]->set_expandable(true);
    key(FL_Right);
    EXPECT_TRUE(items[1]->is_expanded());
    key(FL_Left);
    EXPECT_TRUE(items[1]->is_collapsed());
}

TEST_F(GuiTreeSelectionTest, TypingALetterWalksTheMatchesAndWraps)
{
    items.push_back(new NamedItem(tree->get_root(), "apple"));
    items.push_back(new NamedItem(tree->get_root(), "berry"));
    items.push_back(new NamedItem(items[1], "blue"));  // inside a collapsed item: still found
    items.push_back(new NamedItem(tree->get_root(), "cherry"));
    items.push_back(new NamedItem(tree->get_root(), "banana"));
    items[1]->set_expandable(true);
    point(60, 20);
    show();
    tree->show();
    tree->set_focus();
    ASSERT_TRUE(pump_until([&] { return tree->has_focus(); }));
    const GuiTreeItem* expected[] = {items[1], items[2], items[4], items[1]};
    for (const GuiTreeItem* item : expected) {
        EXPECT_EQ(key('b'), 1);
        EXPECT_EQ(selection(), std::vector<GuiTreeItem*>{const_cast<GuiTreeItem*>(item)});
    }
    EXPECT_TRUE(items[1]->is_expanded());  // shown when it was selected inside
    EXPECT_EQ(key('b', FL_CTRL), 0);       // with a modifier: not type-ahead
    EXPECT_EQ(selection(), std::vector<GuiTreeItem*>{items[1]});
}

TEST_F(GuiTreeSelectionTest, DropsPlaceTheSelectionAfterTheTargetButNeverUnderItself)
{
    fill(4);
    tree->enable_multi_selection(true);
    GuiTreeItem* child = new NamedItem(items[0], "child");
    items[0]->set_expandable(true);
    items[0]->expand();
    // Onto a sibling: both follow it, in selection order.
    click(items[2]);
    click(items[1], FL_CTRL);
    tree->on_selection_drop(items[3]);
    const CoreVector<GuiTreeItem*>& top = tree->get_root()->get_children_items();
    ASSERT_EQ(top.get_count(), 4u);
    EXPECT_EQ(top[0], items[0]);
    EXPECT_EQ(top[1], items[3]);
    EXPECT_EQ(top[2], items[2]);
    EXPECT_EQ(top[3], items[1]);
    // Onto a descendant of the dragged item: it stays where it is.
    click(items[0]);
    tree->on_selection_drop(child);
    EXPECT_EQ(child->get_parent_item(), items[0]);
    EXPECT_EQ(items[0]->get_parent_item(), tree->get_root());
    EXPECT_EQ(top[0], items[0]);
    EXPECT_FALSE(items[0]->set_parent_item(child));
    EXPECT_EQ(tree->get_root()->get_total(), 6);
}

TEST_F(GuiTreeSelectionTest, ADragStartsOnlyOnMotionToAnotherRowAndMarksTheGapBelowTheTarget)
{
    tree->enable_drag_and_drop(true);
    point(390, 290);
    show();
    fill(5);
    auto at_row = [&](const int& row) { point(50, tree->get_visible_items()[row]->get_y() + 4); };
    // Press and release on one row: no drag.
    at_row(1);
    send(*tree, GuiEvents::s_mouse_drag);
    send(*tree, GuiEvents::s_mouse_drag);
    EXPECT_FALSE(tree->is_dragging());
    log.clear();
    send(*tree, GuiEvents::s_mouse_up);
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(tree->get_drag_source(), nullptr);
    EXPECT_EQ(tree->get_drag_source_row(), -1);
    // The next drag records its source afresh.
    click(items[3]);
    at_row(3);
    send(*tree, GuiEvents::s_mouse_drag);
    EXPECT_EQ(tree->get_drag_source(), items[3]);
    at_row(0);
    log.clear();
    send(*tree, GuiEvents::s_mouse_drag);
    EXPECT_TRUE(tree->is_dragging());
    EXPECT_EQ(tree->get_drag_over_item(), items[0]);
    EXPECT_EQ(log.names, Names{GuiEvents::s_tree_selection_drag});
    // Above the source, the bar still marks the gap below the target, where the drop goes.
    EXPECT_TRUE(tree->get_drag_bar().is_shown());
    EXPECT_EQ(tree->get_drag_bar().get_y(), items[0]->get_y() + 16 - 1);
    log.clear();
    send(*tree, GuiEvents::s_mouse_up);
    EXPECT_EQ(log.names, Names{GuiEvents::s_tree_selection_drop});
    EXPECT_FALSE(tree->get_drag_bar().is_shown());
    EXPECT_EQ(tree->get_root()->get_children_items()[1], items[3]);
}
