// The tree view: row totals and global indices, virtual scrolling and the
// live rows, shading, show_item, the expander, keys, refresh coalescing and
// removal of items.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <unordered_set>

#include "gui_tree_test_support.h"
#include "qd_gui/item_views/gui_shade.h"

namespace {

// Rows by brute force: pre-order over displayed items below expanded ones.
void count_rows(GuiTreeItem* item, int& row, std::vector<std::pair<GuiTreeItem*, int>>& rows)
{
    // A hidden child is skipped with its whole subtree; a collapsed one gets a row but its
    // children get none. row is shared by all levels of the recursion, so the numbering runs on
    // from the end of one subtree to the next sibling.
    for (GuiTreeItem* child : item->get_children_items()) {
        if (!child->is_displayed()) continue;
        rows.push_back({child, row++});
        if (child->is_expanded()) count_rows(child, row, rows);
    }
}

// The rows an item takes, itself included, or 0 when it is hidden. Ancestors are not looked at: an
// item below a collapsed or hidden parent still reports its own subtree, and get_total() is held
// to the same rule.
int brute_total(GuiTreeItem* item)
{
    if (!item->is_displayed()) return 0;
    int total = 1;
    if (item->is_expanded()) {
        for (GuiTreeItem* child : item->get_children_items()) total += brute_total(child);
    }
    return total;
}

}  // namespace

TEST_F(GuiTreeTest, TotalsFollowExpandCollapseAndDisplay)
{
    tree->show();
    GuiTreeItem* a = new GuiTreeItem(tree->get_root());
    a->set_expandable(true);
    a->expand();
    GuiTreeItem* b = new GuiTreeItem(a);
    b->set_expandable(true);
    b->expand();
    GuiTreeItem* c = new GuiTreeItem(b);
    c->set_expandable(true);
    std::vector<GuiTreeItem*> kids = add_children(c, 3);
    GuiTreeItem* after = new GuiTreeItem(tree->get_root());
    // The steps build on one another. At first the collapsed c counts 1, b 2 and a 3; the root
    // adds itself and after, which makes 5, and after stands in row 3 behind a, b and c. Expanding
    // c adds its three kids to each total above it. While b is hidden it counts 0 and a falls to
    // 1, but c keeps its 5, so showing b again restores 7 for a.
    struct Step {
        const char* what;
        std::function<void()> act;
        int a, b, c, root, after_index;
    } steps[] = {
        {"collapsed c", [] {}, 3, 2, 1, 5, 3},
        {"expand c", [&] { c->expand(); }, 6, 5, 4, 8, 6},
        {"collapse c", [&] { c->collapse(); }, 3, 2, 1, 5, 3},
        {"child of collapsed c", [&] { new GuiTreeItem(c); }, 3, 2, 1, 5, 3},
        {"expand c with four", [&] { c->expand(); }, 7, 6, 5, 9, 7},
        {"hide b", [&] { b->display(false); }, 1, 0, 5, 3, 1},
        {"show b", [&] { b->display(true); }, 7, 6, 5, 9, 7},
        {"hide a kid", [&] { kids[1]->display(false); }, 6, 5, 4, 8, 6},
        {"collapse a", [&] { a->collapse(); }, 1, 5, 4, 3, 1},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(a->get_total(), s.a) << s.what;
        EXPECT_EQ(b->get_total(), s.b) << s.what;
        EXPECT_EQ(c->get_total(), s.c) << s.what;
        EXPECT_EQ(tree->get_root()->get_total(), s.root) << s.what;
        EXPECT_EQ(after->get_global_index(), static_cast<unsigned>(s.after_index)) << s.what;
    }
    // The root has no row of its own, which its index expresses as -1 turned unsigned. Ranks count
    // from 0 at the root's children, so c, two levels below a, has rank 2.
    EXPECT_EQ(tree->get_root()->get_global_index(), static_cast<unsigned>(-1));
    EXPECT_EQ(c->get_rank(), 2u);
    EXPECT_EQ(after->get_list_index(), 1u);
    EXPECT_EQ(tree->get_last_item(false), after);
    EXPECT_EQ(tree->get_last_item(true), after);
}

TEST_F(GuiTreeTest, RandomEditsKeepEveryTotalAndRowEqualToABruteForceCount)
{
    tree->show();
    std::mt19937 rng(139);
    // live also keeps the pointers of removed items, and alive holds those that may still be
    // dereferenced. Each entry taken from live has to be looked up in alive first.
    std::vector<GuiTreeItem*> live;
    std::unordered_set<GuiTreeItem*> alive;
    auto add_under = [&](GuiTreeItem* parent) {
        GuiTreeItem* item = new GuiTreeItem(parent);
        item->set_expandable(true);
        live.push_back(item);
        alive.insert(item);
    };
    for (int i = 0; i < 10000; ++i) {
        add_under(live.empty() || rng() % 8 == 0 ? tree->get_root() : live[rng() % live.size()]);
    }
    auto pick = [&]() -> GuiTreeItem* {
        for (;;) {
            GuiTreeItem* item = live[rng() % live.size()];
            if (alive.count(item)) return item;
        }
    };
    // Runs before remove_child(), because it walks the children of the item that is about to go.
    // The lambda is handed itself as self, since a lambda declared with auto cannot name itself in
    // its own body.
    auto forget = [&](GuiTreeItem* item, auto& self) -> void {
        alive.erase(item);
        for (GuiTreeItem* child : item->get_children_items()) self(child, self);
    };
    auto check = [&](const int& step) {
        std::vector<std::pair<GuiTreeItem*, int>> rows;
        int row = 0;
        count_rows(tree->get_root(), row, rows);
        // The root's total counts the root as well, which has no row, hence row + 1.
        ASSERT_EQ(tree->get_root()->get_total(), row + 1) << step;
        for (const auto& [item, index] : rows) ASSERT_EQ(item->get_global_index(), static_cast<unsigned>(index)) << step;
        for (GuiTreeItem* item : live) {
            if (alive.count(item)) {
                ASSERT_EQ(item->get_total(), brute_total(item)) << step;
            }
        }
    };
    for (int step = 0; step < 3000; ++step) {
        GuiTreeItem* item = pick();
        switch (rng() % 6) {
        case 0: item->expand(); break;
        case 1: item->collapse(); break;
        case 2: item->display(!item->is_displayed()); break;
        case 3: add_under(item); break;
        case 4:
            if (item->get_children_items().get_count() > 0) {
                const unsigned index = rng() % item->get_children_items().get_count();
                forget(item->get_children_items()[index], forget);
                item->remove_child(index);
            }
            break;
        case 5:
            if (GuiTreeItem* parent = item->get_parent_item()) {
                forget(item, forget);
                parent->remove_child(item);
            }
            break;
        }
        // The check recounts the subtree of each living item, which is far too much work for each
        // step. It runs on one step in 300 and once more after the last.
        if (step % 300 == 0) check(step);
    }
    check(3000);
}

TEST_F(GuiTreeTest, LineHeightsAndTheShadeOfLightBackgrounds)
{
    // With a line height of 0 the rows take their height from the icon size: 16 here, and 32 once
    // the larger icons are set.
    tree->set_line_height(0);
    EXPECT_EQ(tree->get_line_height(), 16);
    tree->set_icon_size(ImageIcon::IMAGE_ICON_SIZE_32);
    EXPECT_EQ(tree->get_line_height(), 32);
    // An unknown class would make rows of no height: the height stays.
    tree->set_icon_size(static_cast<ImageIcon::ImageIconSize>(42));
    EXPECT_EQ(tree->get_line_height(), 32);
    EXPECT_EQ(tree->get_icon_size(), ImageIcon::IMAGE_ICON_SIZE_32);
    // The shade brightens a component until 229 reaches 255. Beyond that the result turns back
    // instead of staying at the limit: 240 gives 244 and 255 gives 227, so a white background gets
    // a darker shade that can still be told from it.
    const struct {
        int in, out;
    } shades[] = {{0, 0}, {40, 44}, {200, 223}, {228, 254}, {229, 255}, {240, 244}, {255, 227}};
    for (const auto& s : shades) EXPECT_EQ(gui_shade_component(static_cast<unsigned char>(s.in)), s.out) << s.in;
}

TEST_F(GuiTreeTest, TheBarShowsAtOneMoreRowThanFitsAndOnlyTheRowsThatFitAreLive)
{
    show();
    add_children(tree->get_root(), 6);
    tree->show();
    EXPECT_FALSE(tree->get_scrollbar().is_shown());
    EXPECT_EQ(tree->get_offset(), 0);
    EXPECT_EQ(shown_rows(), 6);
    new GuiTreeItem(tree->get_root());
    tree->refresh();
    tree->refresh();  // a second refresh at once rebuilds now
    EXPECT_TRUE(tree->get_scrollbar().is_shown());
    // The range is one line more than the seven items need: 8 * 16 = 128.
    EXPECT_EQ(tree->get_scrollbar().get_range(), 8u * 16u);
    EXPECT_EQ(shown_rows(), 7);  // six that fit and the one cut at the bottom
    add_children(tree->get_root(), 200);
    tree->refresh();
    tree->refresh();
    GuiTreeItem* left = tree->get_visible_items()[0];
    GuiTreeItem* stays = tree->get_root()->get_children_items()[103];
    // At offset 97 item 103 is the seventh live row, the one cut at the bottom; at 100 it is row
    // 3. It therefore stays live across the second scroll and has to be moved, while the item that
    // was on top at offset 0 has left the view.
    tree->set_offset(97);
    tree->set_offset(100);
    EXPECT_EQ(tree->get_offset(), 100);
    EXPECT_EQ(shown_rows(), 7);
    // A row out of view is hidden without widget parent; one in view is laid out at its row.
    EXPECT_FALSE(left->is_shown());
    EXPECT_EQ(left->get_parent(), nullptr);
    EXPECT_TRUE(stays->is_shown());
    EXPECT_EQ(stays->get_parent(), tree);
    EXPECT_EQ(stays->get_visible_row(), 3u);
    EXPECT_EQ(stays->get_y(), 11 + 3 * 16);
    EXPECT_EQ(tree->get_visible_items()[0], tree->get_root()->get_children_items()[100]);
    // Rows that fit again: the bar hides and the offset goes back to 0.
    tree->get_root()->remove_children(true);
    add_children(tree->get_root(), 3);
    tree->refresh();
    tree->refresh();
    EXPECT_FALSE(tree->get_scrollbar().is_shown());
    EXPECT_EQ(tree->get_offset(), 0);
    EXPECT_EQ(shown_rows(), 3);
}

TEST_F(GuiTreeTest, TwoRefreshesWithinTheDelayRebuildTwice)
{
    tree->show();
    const unsigned before = tree->get_rebuild_count();
    tree->refresh();
    EXPECT_EQ(tree->get_rebuild_count(), before);
    // The first call only started the delay. This one finds a refresh pending and rebuilds at
    // once, yet leaves the timer running, and the timer brings the second rebuild.
    tree->refresh();
    EXPECT_EQ(tree->get_rebuild_count(), before + 1);
    ASSERT_TRUE(pump_until([&] { return !tree->is_refresh_pending(); }));
    EXPECT_EQ(tree->get_rebuild_count(), before + 2);
}

TEST_F(GuiTreeTest, ShadedRowsAreTheEvenGlobalRowsAlsoAfterScrollingOneRow)
{
    add_children(tree->get_root(), 30);
    tree->set_shaded_entries(true);
    // Without a border the rows start at y 10 instead of 11. The samples below rely on it: 10 +
    // row * 16 + 8 is the middle of a row.
    tree->set_border_style(GuiTree::BORDER_STYLE_NONE);
    point(390, 290);
    show();
    tree->show();
    const RUzuzVec3<unsigned char> base = tree->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BASE);
    const uint32_t plain = rgb(base), shaded = rgb(gui_shade_color(base));
    // With equal colours the pixel checks below would pass whatever was drawn.
    ASSERT_NE(plain, shaded);
    for (const int offset : {0, 1}) {
        tree->set_offset(offset);
        ASSERT_EQ(tree->get_offset(), offset);
        GuiTestCapture shot = capture(offset ? "tree_shaded_scrolled" : "tree_shaded");
        for (int row = 0; row < 5; ++row) {
            // Shading goes by the global row, not the place on screen: at offset 1 the top row is
            // global row 1 and plain, and the one below it is shaded.
            const bool even = (offset + row) % 2 == 0;
            EXPECT_EQ(tree->get_visible_items()[row]->is_shaded(), even) << offset << " " << row;
            EXPECT_EQ(shot.at(100, 10 + row * 16 + 8), even ? shaded : plain) << offset << " " << row;
        }
    }
    keep_shot_on_failure();
}

TEST_F(GuiTreeTest, ShowItemExpandsItsAncestorsAndScrollsOnlyWhenNeeded)
{
    tree->show();
    std::vector<GuiTreeItem*> top = add_children(tree->get_root(), 10, true);
    GuiTreeItem* mid = add_children(top[8], 2, true)[1];
    GuiTreeItem* deep = add_children(mid, 3)[2];
    EXPECT_TRUE(top[8]->is_collapsed());
    tree->show_item(deep);
    EXPECT_TRUE(top[8]->is_expanded());
    EXPECT_TRUE(mid->is_expanded());
    // Rows 0 to 8 are top items, the two children of top[8] follow at 9 and 10, and those of mid
    // at 11 to 13.
    EXPECT_EQ(deep->get_global_index(), 13u);
    // A reference to the tree's own vector, so rows[2] further down is a row that is in view after
    // the scroll. Index 5 is the last of the six whole rows; index 6 would be the one cut at the
    // bottom.
    const CoreVector<GuiTreeItem*>& rows = tree->get_visible_items();
    ASSERT_NE(rows.find(deep), CoreVector<GuiTreeItem*>::npos);
    EXPECT_LE(rows.find(deep), 5u);  // near the bottom, whole
    const int offset = tree->get_offset();
    EXPECT_GT(offset, 0);
    tree->show_item(rows[2]);
    EXPECT_EQ(tree->get_offset(), offset);
    tree->show_item(top[0]);
    EXPECT_EQ(tree->get_offset(), 0);
    tree->show_item(tree->get_root());  // nothing
    EXPECT_EQ(tree->get_offset(), 0);
}

TEST_F(GuiTreeTest, TheExpanderTogglesADoubleClickActivatesAndKeysNavigate)
{
    show();
    std::vector<GuiTreeItem*> top = add_children(tree->get_root(), 3, true);
    add_children(top[0], 2);
    tree->show();
    GuiTreeItem* first = tree->get_visible_items()[0];
    // The expander square of a rank-0 row is at the row's left, a line high.
    point(first->get_expander_x() + 4, first->get_y() + 4);
    log.clear();
    EXPECT_EQ(send(*first, GuiEvents::s_mouse_down), 1);
    EXPECT_TRUE(first->is_expanded());
    EXPECT_EQ(tree->get_visible_items().get_count(), 5u);
    EXPECT_EQ(send(*first, GuiEvents::s_mouse_down), 1);
    EXPECT_TRUE(first->is_collapsed());
    // The whole log is compared, so a press on the expander must send nothing but these two
    // events, in particular no change of the selection.
    EXPECT_EQ(log.names, (std::vector<std::string>{GuiEvents::s_tree_item_expand, GuiEvents::s_tree_item_collapse}));
    log.clear();
    point(first->get_x() + 100, first->get_y() + 4);
    // FLTK reports a double click through this global count of extra clicks. It is set back right
    // after the event, or later presses would count as double clicks too.
    Fl::e_clicks = 1;
    EXPECT_EQ(first->process_event(GuiEvents::s_mouse_down), 1);
    Fl::e_clicks = 0;
    EXPECT_EQ(log.names, std::vector<std::string>{GuiEvents::s_tree_item_activate});
    EXPECT_EQ(tree->get_last_event_item(), first);
    EXPECT_EQ(tree->hooks, std::vector<std::string>{"activate"});
    const struct {
        int key;
        const char* event;
    } arrows[] = {{FL_Left, GuiEvents::s_tree_navigate_left}, {FL_Up, GuiEvents::s_tree_navigate_up},
                  {FL_Right, GuiEvents::s_tree_navigate_right}, {FL_Down, GuiEvents::s_tree_navigate_down}};
    for (const auto& a : arrows) {
        log.clear();
        EXPECT_EQ(key(a.key), 1);
        // Only the first event is compared, because moving through the rows may send others after
        // it.
        EXPECT_EQ(log.names.front(), a.event);
    }
}

TEST_F(GuiTreeTest, DeleteActsOnlyWhenEnabledOrHandled)
{
    tree->show();
    std::vector<GuiTreeItem*> items = add_children(tree->get_root(), 3);
    items[1]->select(false);
    log.clear();
    tree->hooks.clear();
    // The same key is pressed in three situations. With deletion disabled and no handler it
    // returns 0 and removes nothing, yet both events go out, the removal before the change. With
    // delete_result at 1 the key counts as handled and the items still stay. Only after
    // enable_item_delete() does the tree take the item out itself, along with the selection and
    // the last event item that referred to it.
    EXPECT_EQ(key(FL_Delete), 0);
    EXPECT_EQ(tree->get_root()->get_children_items().get_count(), 3u);
    EXPECT_EQ(log.names, (std::vector<std::string>{GuiEvents::s_tree_selection_remove, GuiEvents::s_tree_selection_changed}));
    tree->delete_result = 1;
    EXPECT_EQ(key(FL_Delete), 1);
    EXPECT_EQ(tree->get_root()->get_children_items().get_count(), 3u);
    tree->enable_item_delete(true);
    EXPECT_EQ(key(FL_Delete), 1);
    EXPECT_EQ(tree->get_root()->get_children_items().get_count(), 2u);
    EXPECT_TRUE(tree->get_selection().get_count() == 0);
    EXPECT_EQ(tree->get_root()->get_total(), 3);
    EXPECT_EQ(tree->get_last_event_item(), nullptr);
    pump_deletions();
}

TEST_F(GuiTreeTest, RemovingASubtreeLeavesNoReferenceToItsItems)
{
    tree->show();
    tree->enable_multi_selection(true);
    std::vector<GuiTreeItem*> top = add_children(tree->get_root(), 2, true);
    GuiTreeItem* child = add_children(top[0], 1, true)[0];
    std::vector<GuiTreeItem*> grand = add_children(child, 3);
    tree->show_item(grand[2]);
    grand[0]->select(false);
    // FLTK's global key state makes the next call see Ctrl held down. It is cleared again so that
    // the calls after it run without a modifier.
    Fl::e_state = FL_CTRL;
    grand[2]->add_to_selection();
    Fl::e_state = 0;
    tree->preselect_item(grand[1]);
    tree->highlight_item(grand[1], true);
    tree->highlight_item(grand[1], true);
    top[1]->add_to_selection();
    ASSERT_EQ(tree->get_selection().get_count(), 3u);
    ASSERT_EQ(tree->get_last_event_item(), top[1]);
    // The suffix matters: remove_child() takes an index or a pointer, and a plain 0 would convert
    // equally well to either, which makes the call ambiguous.
    top[0]->remove_child(0u);
    const CoreVector<GuiTreeItem*> left = tree->get_selection();
    EXPECT_EQ(left.get_count(), 1u);
    EXPECT_EQ(left[0], top[1]);
    EXPECT_EQ(tree->get_preselection().get_count(), 0u);
    EXPECT_EQ(tree->get_highlighted_items().get_count(), 0u);
    for (GuiTreeItem* row : tree->get_visible_items()) EXPECT_TRUE(row == top[0] || row == top[1]);
    // A parent left without children collapses, by index as by pointer.
    EXPECT_TRUE(top[0]->is_collapsed());
    EXPECT_EQ(tree->get_root()->get_total(), 3);
    pump_deletions();
    // A repeated index destroys once; an index past the children does nothing.
    std::vector<GuiTreeItem*> more = add_children(top[1], 3);
    top[1]->expand();
    top[1]->remove_children(CoreArray<unsigned>{1u, 1u, 7u});
    EXPECT_EQ(top[1]->get_children_items().get_count(), 2u);
    EXPECT_EQ(top[1]->get_total(), 3);
    top[1]->remove_child(5u);
    top[1]->remove_child(more[1]);  // already gone
    EXPECT_EQ(top[1]->get_children_items().get_count(), 2u);
    pump_deletions();
}

TEST_F(GuiTreeTest, RemoveAllForgetsTheLastEventItemAndTheDragState)
{
    show();
    tree->enable_drag_and_drop(true);
    std::vector<GuiTreeItem*> items = add_children(tree->get_root(), 4);
    tree->show();
    items[0]->select(false);
    // The first drag event, over row 1, makes that row the source, and the second, over row 3, the
    // item dragged over. Both states must be set here for the checks after remove_all() to show
    // anything.
    point(50, tree->get_visible_items()[1]->get_y() + 4);
    send(*tree, GuiEvents::s_mouse_drag);
    point(50, tree->get_visible_items()[3]->get_y() + 4);
    send(*tree, GuiEvents::s_mouse_drag);
    ASSERT_EQ(tree->get_drag_source(), items[1]);
    ASSERT_EQ(tree->get_drag_over_item(), items[3]);
    // The root is replaced as well, so the code below asks get_root() again instead of holding a
    // pointer from before.
    tree->remove_all();
    EXPECT_EQ(tree->get_last_event_item(), nullptr);
    EXPECT_EQ(tree->get_drag_source(), nullptr);
    EXPECT_EQ(tree->get_drag_source_row(), -1);
    EXPECT_EQ(tree->get_drag_over_item(), nullptr);
    EXPECT_EQ(tree->get_selection().get_count(), 0u);
    EXPECT_EQ(tree->get_root()->get_children_items().get_count(), 0u);
    // The new root takes items again.
    add_children(tree->get_root(), 2);
    tree->show();
    EXPECT_EQ(tree->get_visible_items().get_count(), 2u);
    pump_deletions();
}

namespace {
void on_later(void* fired) { *static_cast<bool*>(fired) = true; }
}  // namespace

TEST_F(GuiTreeTest, ATreeDestroyedWithItsRefreshPendingTakesTheTimerAlong)
{
    add_children(tree->get_root(), 3);
    tree->show();
    tree->refresh();
    ASSERT_TRUE(tree->is_refresh_pending());
    tree->destroy();
    ASSERT_TRUE(pump_deletions());
    tree = nullptr;
    // Past the refresh's delay: nothing reaches the deleted tree (clean under ASan).
    bool later = false;
    // The timer writes to a local variable, so the test may not return before pump_until() has
    // seen it set.
    app().add_timer(30, &on_later, &later, true);
    ASSERT_TRUE(pump_until([&] { return later; }));
}

TEST_F(GuiTreeTest, IconSizeClassTwoLaysOutRowsOf32Pixels)
{
    tree->set_icon_size(ImageIcon::IMAGE_ICON_SIZE_32);
    add_children(tree->get_root(), 5);
    tree->show();
    const CoreVector<GuiTreeItem*>& rows = tree->get_visible_items();
    ASSERT_EQ(rows.get_count(), 4u);  // three whole rows in 98 pixels and the one cut
    for (unsigned i = 0; i < rows.get_count(); ++i) {
        EXPECT_EQ(rows[i]->get_height(), 32);
        EXPECT_EQ(rows[i]->get_y(), 11 + 32 * static_cast<int>(i));
    }
    EXPECT_EQ(tree->get_scrollbar().get_range(), 6u * 32u);
}

TEST_F(GuiTreeTest, ShowItemOnATreeNotShownYetOpensTheRootButShowsNothing)
{
    std::vector<GuiTreeItem*> top = add_children(tree->get_root(), 2, true);
    GuiTreeItem* child = add_children(top[1], 1)[0];
    tree->show_item(child);
    EXPECT_FALSE(tree->is_shown());
    EXPECT_TRUE(tree->get_root()->is_expanded());
    EXPECT_TRUE(top[1]->is_expanded());
    // Indices and totals are right without a row laid out: top[0] is 0, top[1] is 1 and its child
    // 2, and the root's total of 4 is these three and itself.
    EXPECT_EQ(child->get_global_index(), 2u);
    EXPECT_EQ(tree->get_root()->get_total(), 4);
}
