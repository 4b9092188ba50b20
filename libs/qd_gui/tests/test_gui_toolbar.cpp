// The toolbar: item placement at both ends, overflow into the add-on menu
// and back, the stretched widget, hidden items, choosing hidden buttons
// from the menu, folding, moving menus and drawing the items in place.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/layout/gui_tab_widget.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/toolbars/gui_toolbar.h"

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

// Reads the m_ members of a toolbar directly. rects() follows item order and has one entry for
// each item, displayed or not, so an index into its result is the index that get_widget() and
// visible() take.
class GuiToolbarTestAccess {
public:
    static std::vector<Rect> rects(const GuiToolbar& t)
    {
        std::vector<Rect> out;
        for (const GuiToolbar::Item& item : t.m_items) out.push_back({item.x, item.y, item.w, item.h});
        return out;
    }
    // This is the item's own flag, which hiding clears, not the widget's is_shown(). An item left
    // out for lack of room is still visible in this sense. The node is dereferenced unchecked, so
    // index must be below get_count().
    static bool visible(const GuiToolbar& t, unsigned index) { return t.get_node(index)->get_item().visible; }
    // A count of leading items, not a list: items from 0 up to the count are displayed, the rest
    // are left for the add-on menu. Hidden items can lie within the counted part, so callers
    // combine it with visible().
    static unsigned displayed(const GuiToolbar& t) { return t.m_displayed_count; }
    static GuiPushButton* addon_button(const GuiToolbar& t) { return t.m_addon_button; }
    static GuiPushButton* minimize_button(const GuiToolbar& t) { return t.m_minimize_button; }
    // Filled as the add-on button's press fills it before the popup.
    static GuiMenu& addon_menu(GuiToolbar& t)
    {
        // Each call fills the menu again from the toolbar's present state, so entries are fetched
        // from get_items() after the call and not kept across it.
        t.build_addon_menu(*t.m_addon_menu);
        return *t.m_addon_menu;
    }
};

namespace {

typedef GuiToolbarTestAccess A;
namespace E = GuiEvents;

class GuiToolbarTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 600, 300);
        window->show();
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    }
    void TearDown() override
    {
        window->destroy();
        GuiAppTest::TearDown();
    }
    // A shown toolbar at (10, 5).
    GuiToolbar& toolbar(int w)
    {
        GuiToolbar& t = *new GuiToolbar(*window, 10, 5, w, "tools");
        t.show();
        return t;
    }
    // A caller's widget of the given width, added to t.
    GuiWidget& item(GuiToolbar& t, int w, GuiToolbar::Anchor anchor)
    {
        GuiWidget& widget = *new GuiWidget(t, 0, 0, w, 18);
        t.add_widget(widget, anchor, false, 0);
        return widget;
    }
    TestWindow* window = nullptr;
};

const GuiToolbar::Anchor L = GuiToolbar::ANCHOR_LEFT;
const GuiToolbar::Anchor R = GuiToolbar::ANCHOR_RIGHT;

// The expected numbers follow from one frame: 1 pixel is kept free at each end, the minimise
// button takes 8, and items stand 2 apart. With the toolbar at x 10 the first left item starts at
// 10 + 1 + 8 = 19, the one after a width of 30 at 19 + 30 + 2 = 51, and a right item 20 wide in a
// toolbar 200 wide at 10 + 200 - 1 - 20 = 189.
TEST_F(GuiToolbarTest, LayoutsByItemRectangles)
{
    // Toolbars at (10, 5); items are the caller's widgets of fixed widths;
    // a case's widths are laid out in turn, then the toolbar is resized to
    // each later width.
    struct Item {
        int w;
        GuiToolbar::Anchor anchor;
    };
    const struct Case {
        const char* what;
        std::vector<Item> items;
        bool minimizable;
        std::vector<int> widths;
        // Items that are left over have a rectangle too. In the first overflow case the third item
        // spans 61 to 101 and would meet the right item at 79; only the displayed count of 2 tells
        // that it is out.
        std::vector<Rect> rects;  // after the last width
        unsigned displayed;
        bool addon;  // the add-on button is shown
    } cases[] = {
        {"empty", {}, true, {200}, {}, 0, false},
        {"all fit", {{30, L}, {40, L}, {20, R}}, true, {200},
         {{19, 7, 30, 18}, {51, 7, 40, 18}, {189, 7, 20, 18}}, 3, false},
        {"all fit, not minimizable", {{30, L}, {20, R}}, false, {200}, {{11, 7, 30, 18}, {189, 7, 20, 18}}, 2, false},
        // The right item first: it moves 10 left for the add-on button.
        {"first overflow", {{20, R}, {40, L}, {40, L}}, true, {100}, {{79, 7, 20, 18}, {19, 7, 40, 18}, {61, 7, 40, 18}},
         2, true},
        {"and back", {{20, R}, {40, L}, {40, L}}, true, {100, 200},
         {{189, 7, 20, 18}, {19, 7, 40, 18}, {61, 7, 40, 18}}, 3, false},
        // One item hidden: it comes back with up to 9 pixels in the button's room.
        // The second ends at 111: 10 over the button's room at 102, 9 at 103.
        {"one hidden, 10 over", {{40, L}, {50, L}}, true, {100, 102}, {{19, 7, 40, 18}, {61, 7, 50, 18}}, 1, true},
        {"one hidden, 9 over", {{40, L}, {50, L}}, true, {100, 103}, {{19, 7, 40, 18}, {61, 7, 50, 18}}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiToolbar& t = *new GuiToolbar(*window, 10, 5, c.widths[0], "tools");
        if (!c.minimizable) t.set_minimizable(false);
        t.show();
        for (const Item& i : c.items) item(t, i.w, i.anchor);
        for (size_t k = 1; k < c.widths.size(); ++k) t.resize(10, 5, c.widths[k], 22);
        EXPECT_EQ(A::rects(t), c.rects);
        EXPECT_EQ(A::displayed(t), c.displayed);
        GuiPushButton* addon = A::addon_button(t);
        EXPECT_EQ(addon && addon->is_shown(), c.addon);
        if (c.addon) {
            ASSERT_NE(addon, nullptr);
            // The button is 10 wide and ends 1 pixel short of the toolbar's right edge. For w =
            // 100 it spans 99 to 109, and the right item of the first overflow case, at 79 and 20
            // wide, ends just where the button begins.
            const int w = c.widths.back();
            EXPECT_EQ((Rect{addon->get_x(), addon->get_y(), addon->get_width(), addon->get_height()}),
                      (Rect{10 + w - 11, 7, 10, 18}));
        }
        if (c.items.empty()) {
            EXPECT_EQ(addon, nullptr);
        }
        t.destroy();
    }
}

TEST_F(GuiToolbarTest, TheSizedWidgetTakesTheFreeRoomAndHiddenItemsNone)
{
    // The 143 and 277 below are counted from the toolbar's left edge at 10. The sized widget
    // starts at 51 and first ends at 151, so the next left item could start at 153, which is 143.
    // The right item starts at 289, and 2 before it is 287, which is 277. Of the 134 between them
    // one pixel stays free.
    const struct {
        int width;
        int sized_w;  // the sized widget's item width
        // At width 100 the sized widget would end at 151, past the toolbar's end at 110, so the
        // count stops at the one item before it. The right item comes later in the order and is
        // not displayed either, though it is only 20 wide.
        unsigned displayed;
    } cases[] = {
        // 300: the first pass leaves left 143 and right 277: 100 + 134 - 1.
        {300, 233, 3},
        // 100: the first pass stops at the sized widget, which stays 100.
        {100, 100, 1},
    };
    for (const auto& c : cases) {
        GuiToolbar& t = toolbar(c.width);
        item(t, 30, L);
        GuiWidget& sized = *new GuiWidget(t, 0, 0, 5, 18);
        t.add_widget(sized, L, true, 100);
        item(t, 20, R);
        const std::vector<Rect> rects = A::rects(t);
        EXPECT_EQ(rects[1].x, 51) << c.width;
        EXPECT_EQ(rects[1].w, c.sized_w) << c.width;
        EXPECT_EQ(A::displayed(t), c.displayed) << c.width;
        t.destroy();
    }
    // A hidden item takes no room and stays out of the menu.
    GuiToolbar& t = toolbar(200);
    item(t, 30, L);
    GuiPushButton* hidden = t.create_button("Hidden", "", L);
    t.hide_by_index(1);
    item(t, 30, L);
    EXPECT_FALSE(hidden->is_shown());
    // The hidden button costs neither its width nor a gap: the third item stands at 19 + 30 + 2 =
    // 51, as if it were the second.
    EXPECT_EQ(A::rects(t)[2].x, 51);
    t.resize(10, 5, 40, 22);
    EXPECT_FALSE(hidden->is_shown());
    for (GuiMenuItem* entry : A::addon_menu(t).get_items()) EXPECT_NE(entry->get_name(), CoreString("Hidden"));
    // Drawing shows the displayed ones only.
    t.resize(10, 5, 200, 22);
    GuiRecordingDc dc(t);
    t.draw(dc);
    EXPECT_FALSE(hidden->is_shown());
    t.show_by_index(1);
    t.draw(dc);
    EXPECT_TRUE(hidden->is_shown());
}

// Round 0 checks the widths as created, round 1 after a longer label, round 2 after an icon was
// set. Each change is followed by redraw(), which measures and places the buttons again, so the
// check button must move when the label before it grows. Widths are compared with
// get_content_size() because text has no fixed width across fonts.
TEST_F(GuiToolbarTest, ButtonsAreMeasuredAgainWhenTheirLabelOrIconChanges)
{
    GuiToolbar& t = toolbar(400);
    GuiPushButton* push = t.create_button("a", "", L);
    GuiCheckButton* check = t.create_check_button("b", "", L);
    t.redraw();
    auto content = [](const auto* button) {
        int w = 0, h = 0;
        button->get_content_size(w, h);
        return w;
    };
    for (int round = 0; round < 3; ++round) {
        const std::vector<Rect> rects = A::rects(t);
        EXPECT_EQ(rects[0].w, content(push)) << round;
        EXPECT_EQ(rects[1].w, content(check)) << round;
        EXPECT_EQ(rects[1].x, rects[0].x + rects[0].w + 2) << round;
        if (round == 0) push->set_label("a much longer label");
        if (round == 1) check->set_icon(&GuiResource::trash_iconrc());
        t.redraw();
    }
    int w = 0, h = 0;
    t.get_content_size(w, h);
    // The content width is the two buttons and the gap of 2 between them. The minimise button and
    // the free pixel at each end are not part of it.
    EXPECT_EQ(w, 2 + content(push) + content(check));
    EXPECT_EQ(h, 22);
}

TEST_F(GuiToolbarTest, HiddenButtonsAreChosenFromTheAddonMenu)
{
    GuiToolbar& t = toolbar(100);
    item(t, 500, L);  // takes all the room: everything after it is hidden
    GuiPushButton* push = t.create_button("", "Push tip", L);
    GuiCheckButton* check = t.create_check_button("Check", "Check tip", R);
    t.add_separator(L);
    t.create_button("Last", "", L);
    t.redraw();
    ASSERT_EQ(A::displayed(t), 0u);
    // The plain widget in front is left over as well but yields no entry. A button with an empty
    // label is listed under its tip, one with a label under the label, and the right-anchored
    // check button keeps its place in item order.
    std::vector<std::string> names;
    for (GuiMenuItem* entry : A::addon_menu(t).get_items())
        names.push_back(entry->is_separator() ? "-" : entry->get_name().get_data());
    EXPECT_EQ(names, (std::vector<std::string>{"Push tip", "Check", "-", "Last"}));
    GuiMenuItem* check_entry = A::addon_menu(t).get_items()[1];
    EXPECT_TRUE(check_entry->get_checkable());
    EXPECT_FALSE(check_entry->is_checked());

    struct Seen {
        std::vector<std::string> events;
        std::vector<bool> values;
        GuiCheckButton* check = nullptr;
    } seen;
    seen.check = check;
    // The handler has no captures, so the unary plus turns it into a plain function pointer and
    // its state travels through data. It reads the check button's value during the event: read
    // after both choices, the value could not tell whether the change came before or after the
    // click event.
    auto on_click = [](EventObject&, const CoreString& name, void* data) {
        Seen& s = *static_cast<Seen*>(data);
        s.events.push_back(name.get_data());
        s.values.push_back(s.check->get_value());
    };
    EventObject::connect(*push, E::s_push_button_click, +on_click, &seen);
    EventObject::connect(*check, E::s_check_button_click, +on_click, &seen);
    GuiMenu& menu = A::addon_menu(t);
    GuiMenuTestAccess::choose(menu, *menu.get_items()[0]);
    A::addon_menu(t);  // filled again, as for the next popup
    GuiMenuTestAccess::choose(menu, *menu.get_items()[1]);
    EXPECT_EQ(seen.events, (std::vector<std::string>{E::s_push_button_click, E::s_check_button_click}));
    // The check button is inverted before its click event.
    EXPECT_EQ(seen.values, (std::vector<bool>{false, true}));
    EXPECT_TRUE(check->get_value());
}

TEST_F(GuiToolbarTest, MenusListButtonsAndNestedToolbarsBecomeSubMenus)
{
    GuiToolbar& t = toolbar(100);
    item(t, 500, L);
    GuiMenu* file = t.create_menu("File", L);
    GuiListButton* mode = t.create_list_button("Mode", 40, L);
    t.add_separator(L);
    GuiToolbar& nested = *new GuiToolbar(*window, 0, 0, 100, "Nested");
    GuiPushButton* inner = nested.create_button("Inner", "", L);
    t.add_toolbar(nested, L);
    t.create_button("Last", "", L);
    EXPECT_FALSE(nested.is_minimizable());
    ASSERT_EQ(A::displayed(t), 0u);
    GuiMenu& menu = A::addon_menu(t);
    std::vector<std::string> names;
    for (GuiMenuItem* entry : menu.get_items())
        names.push_back(entry->is_separator() ? "-" : entry->get_name().get_data());
    // The test adds one separator, in front of the nested toolbar. The second one, behind it,
    // comes with the nested toolbar and sets its entry off from Last.
    EXPECT_EQ(names, (std::vector<std::string>{"File", "Mode", "-", "Nested", "-", "Last"}));
    // File and Mode hand over the menus they already have: the pointers are equal, so the same
    // menu serves the toolbar and the add-on menu. The nested toolbar gets a sub-menu with an
    // entry for its button instead.
    EXPECT_EQ(menu.get_items()[0]->get_menu(), file);
    EXPECT_EQ(menu.get_items()[1]->get_menu(), mode->get_menu());
    GuiMenu* sub = menu.get_items()[3]->get_menu();
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->get_items().get_count(), 1u);
    EXPECT_EQ(sub->get_items()[0]->get_name(), CoreString("Inner"));
    // Chosen there, the nested toolbar's own button hears its click.
    int clicks = 0;
    auto count = [](EventObject&, const CoreString&, void* n) { ++*static_cast<int*>(n); };
    EventObject::connect(*inner, E::s_push_button_click, +count, &clicks);
    GuiMenuTestAccess::choose(*sub, *sub->get_items()[0]);
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiToolbarTest, FoldingAndUnfolding)
{
    GuiToolbar& t = toolbar(200);
    item(t, 30, L);
    std::vector<std::string> events;
    auto record = [](EventObject&, const CoreString& name, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(name.get_data());
    };
    EventObject::connect(t, E::s_toolbar_minimize, +record, &events);
    EventObject::connect(t, E::s_toolbar_maximize, +record, &events);
    EXPECT_TRUE(A::minimize_button(t)->is_shown());

    t.minimize();
    EXPECT_EQ(t.get_height(), 6);
    EXPECT_EQ(A::displayed(t), 0u);
    EXPECT_FALSE(A::minimize_button(t)->is_shown());
    t.resize(10, 5, 200, 40);
    EXPECT_EQ(t.get_height(), 6);
    EXPECT_EQ(t.process_event(E::s_mouse_down), 1);
    EXPECT_TRUE(t.is_minimized());
    // The press was consumed without effect; the release is what unfolds. The height returns to
    // 22, so the 40 asked for while folded has not been kept.
    EXPECT_EQ(t.process_event(E::s_mouse_up), 1);
    EXPECT_FALSE(t.is_minimized());
    EXPECT_EQ(t.get_height(), 22);
    EXPECT_TRUE(A::minimize_button(t)->is_shown());
    t.maximize();  // unfolded already: nothing
    // Moved, the toolbar takes its button and items along.
    t.resize(30, 40, 200, 22);
    GuiPushButton& fold = *A::minimize_button(t);
    EXPECT_EQ((Rect{fold.get_x(), fold.get_y(), fold.get_width(), fold.get_height()}), (Rect{31, 42, 8, 18}));
    EXPECT_EQ(A::rects(t)[0], (Rect{39, 42, 30, 18}));
    // The rectangles follow resize() at once, while the widget is compared after draw(), which
    // puts it onto its rectangle.
    GuiRecordingDc dc(t);
    t.draw(dc);
    const GuiWidget& first = *t.get_widget(0);
    EXPECT_EQ((Rect{first.get_x(), first.get_y(), first.get_width(), first.get_height()}), (Rect{39, 42, 30, 18}));
    EXPECT_EQ(events, (std::vector<std::string>{E::s_toolbar_minimize, E::s_toolbar_maximize}));

    // Without the minimise button its 8 pixels go back to the items.
    t.set_minimizable(false);
    EXPECT_FALSE(A::minimize_button(t)->is_shown());
    t.redraw();
    EXPECT_EQ(A::rects(t)[0].x, 31);
}

TEST_F(GuiToolbarTest, MovingMenus)
{
    const struct Case {
        int menu, target;  // -1: null
        bool after;
        // Creation numbers in their new order. Without a target, after selects the end (true) or
        // the front (false). With one, the menu lands beside the target wherever it came from: for
        // {0, 2, true}, taking M0 out leaves M1 and M2, and M0 goes behind M2, which gives 1, 2,
        // 0. A menu moved next to itself stays put, and that still returns true.
        std::vector<int> order;
    } cases[] = {
        {0, -1, true, {1, 2, 0}},  {2, -1, false, {2, 0, 1}}, {0, 0, false, {0, 1, 2}}, {0, 2, true, {1, 2, 0}},
        {2, 0, false, {2, 0, 1}},  {0, 1, true, {1, 0, 2}},   {2, 1, false, {0, 2, 1}}, {1, 2, true, {0, 2, 1}},
    };
    for (const Case& c : cases) {
        GuiToolbar& t = toolbar(300);
        GuiMenu* menus[3];
        for (int i = 0; i < 3; ++i) menus[i] = t.create_menu(("M" + std::to_string(i)).c_str(), L);
        EXPECT_TRUE(t.move_menu(menus[c.menu], c.target < 0 ? nullptr : menus[c.target], c.after));
        std::vector<int> order;
        for (unsigned i = 0; i < t.get_count(); ++i) {
            for (int k = 0; k < 3; ++k)
                if (t.get_widget(i) == menus[k]) order.push_back(k);
        }
        EXPECT_EQ(order, c.order) << c.menu << " " << c.target << " " << c.after;
        t.destroy();
    }
    GuiToolbar& t = toolbar(300);
    GuiMenu* a = t.create_menu("A", L);
    GuiMenu* b = t.create_menu("B", L);
    // A menu that is not in the toolbar and a null menu are refused with false. The false from the
    // hidden toolbar further down means something else, since B at 0 and A at 1 show that the move
    // was made. The return value alone does not tell whether the order changed.
    GuiMenu* other = new GuiMenu(window);
    EXPECT_FALSE(t.move_menu(other, a, false));
    EXPECT_FALSE(t.move_menu(nullptr, a, false));
    t.hide();
    EXPECT_FALSE(t.move_menu(a, nullptr, true));  // moved, but hidden
    EXPECT_EQ(t.get_widget(0), b);
    EXPECT_EQ(t.get_item_index(*a), 1);
    EXPECT_TRUE(t.is_exists(*b));
}

TEST_F(GuiToolbarTest, QueriesPastTheItemsAndWidgetsThatLeave)
{
    GuiToolbar& t = toolbar(300);
    GuiMenu* menu = t.create_menu("Menu", R);
    t.add_separator(L);
    GuiWidget& w = item(t, 20, L);
    EXPECT_EQ(t.get_widget(0), menu);
    EXPECT_EQ(t.get_widget(1), nullptr);
    EXPECT_EQ(t.get_widget(2), &w);
    // get_widget() returns null both for a separator and for an index past the items, so
    // is_separator() is what tells them apart. Index 3 is the first one past the three items; it
    // and 1000 must answer false to both questions.
    const struct {
        unsigned index;
        bool right, separator;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}, {3, false, false}, {1000, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(t.is_right(c.index), c.right) << c.index;
        EXPECT_EQ(t.is_separator(c.index), c.separator) << c.index;
    }
    EXPECT_EQ(t.get_widget(3), nullptr);
    // A widget destroyed elsewhere or moved to another parent takes its
    // item with it: drawing never reaches it.
    GuiWidget& moved = item(t, 20, L);
    moved.set_parent(window);
    // The item goes within the call itself, as no events are pumped before the count is read. Four
    // items become three here and two after destroy(): the menu and the separator.
    EXPECT_EQ(t.get_count(), 3u);
    w.destroy();
    EXPECT_EQ(t.get_count(), 2u);
    EXPECT_EQ(t.get_item_index(w), -1);
    GuiRecordingDc dc(t);
    t.draw(dc);
    // Removing a menu keeps its button with the menu bar, hidden.
    t.remove_widget(*menu);
    EXPECT_EQ(t.get_count(), 1u);
    // The displayed count has to drop to 0 together with the items, or it would reach past the end
    // of an empty list.
    t.remove_all();
    EXPECT_EQ(t.get_count(), 0u);
    EXPECT_EQ(A::displayed(t), 0u);
}

TEST_F(GuiToolbarTest, ATabWidgetIsDrawnThreeAboveAndFourTaller)
{
    GuiToolbar& t = toolbar(300);
    GuiTabWidget& tabs = *new GuiTabWidget(t, 0, 0, 80, 18);
    t.add_widget(tabs, L, false, 0);
    GuiWidget& plain = item(t, 30, L);
    GuiRecordingDc dc(t);
    t.draw(dc);
    // An ordinary item in this place would be drawn at y 7 with a height of 18. The tab widget
    // gets 7 - 3 = 4 and 18 + 4 = 22, so it also reaches 1 pixel below the row. Its neighbour is
    // placed by the width alone, at 19 + 80 + 2 = 101.
    EXPECT_EQ((Rect{tabs.get_x(), tabs.get_y(), tabs.get_width(), tabs.get_height()}), (Rect{19, 4, 80, 22}));
    EXPECT_EQ((Rect{plain.get_x(), plain.get_y(), plain.get_width(), plain.get_height()}), (Rect{101, 7, 30, 18}));
}

// For random item widths, anchors and toolbar widths, laid out item by item
// and then resized: displayed items never overlap one another or the
// add-on button, and every visible item not displayed is in the add-on menu.
TEST_F(GuiToolbarTest, DisplayedItemsNeverOverlapAndTheRestAreInTheMenu)
{
    // The fixed seed repeats the same sequence in each run, so the round and width in a failure's
    // trace lead back to the same layout.
    std::mt19937 random(138);
    for (int round = 0; round < 40; ++round) {
        GuiToolbar& t = toolbar(int(random() % 300) + 20);
        const int count = int(random() % 8) + 1;
        for (int i = 0; i < count; ++i) {
            const GuiToolbar::Anchor anchor = random() % 3 == 0 ? R : L;
            // The number is a single digit right after the b, so no two labels of a toolbar are
            // equal and a label found in the menu stands for one button. The added letters, 0 to
            // 11 of them, vary the width.
            GuiPushButton* b = t.create_button(("b" + std::to_string(i) + std::string(random() % 12, 'w')).c_str(),
                                               "", anchor);
            if (random() % 6 == 0) t.hide_widget(*b);
            t.redraw();
        }
        for (int step = 0; step < 6; ++step) {
            t.resize(10, 5, int(random() % 300) + 20, 22);
            SCOPED_TRACE("round " + std::to_string(round) + " width " + std::to_string(t.get_width()));
            const std::vector<Rect> rects = A::rects(t);
            const unsigned shown = A::displayed(t);
            std::vector<Rect> taken;
            // Hidden items within the displayed count take no room, so their rectangles are left
            // out of the comparison. The add-on button is compared like an item.
            for (unsigned i = 0; i < shown; ++i)
                if (A::visible(t, i)) taken.push_back(rects[i]);
            GuiPushButton* addon = A::addon_button(t);
            if (addon && addon->is_shown())
                taken.push_back({addon->get_x(), addon->get_y(), addon->get_width(), addon->get_height()});
            for (size_t i = 0; i < taken.size(); ++i) {
                for (size_t k = i + 1; k < taken.size(); ++k) {
                    // Only x matters, as all of them stand in one row. Ranges that touch count as
                    // apart, for example an item ending at 99 and the button starting there.
                    const bool apart = taken[i].x + taken[i].w <= taken[k].x || taken[k].x + taken[k].w <= taken[i].x;
                    EXPECT_TRUE(apart) << taken[i] << " " << taken[k];
                }
            }
            std::vector<std::string> entries;
            for (GuiMenuItem* entry : A::addon_menu(t).get_items()) entries.push_back(entry->get_name().get_data());
            for (unsigned i = shown; i < t.get_count(); ++i) {
                if (!A::visible(t, i)) continue;
                // The cast holds because this test puts nothing but push buttons into the toolbar.
                const std::string label = static_cast<GuiPushButton*>(t.get_widget(i))->get_label().get_data();
                EXPECT_NE(std::find(entries.begin(), entries.end(), label), entries.end()) << label;
            }
            // Checked in both directions: no add-on button while all items are counted as
            // displayed, and no item left over without the button to reach it.
            EXPECT_EQ(shown < t.get_count(), addon && addon->is_shown());
        }
        t.destroy();
    }
}

} // namespace
