// The node graph's context menu, popped by a right click and answered from
// the application's timer while its loop runs, and its display actions.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <X11/keysym.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui_gl_test_support.h"
#include "gui_menu_test_support.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"

namespace {

using V2 = RUzuzVec2<int>;

// Stands in for the real graph. It counts finished draws, so SetUp can wait for one, and records
// link removals instead of carrying them out, so a test can read what the graph asked for. The
// using lines make the named GuiNodal members callable from the tests.
class MenuNodal : public GuiNodal {
public:
    MenuNodal(GuiWidget& parent, int w, int h) : GuiNodal(parent, 0, 0, w, h, false, false) { set_allow_node_zoom(false); }
    void draw(GuiDc& dc) override
    {
        GuiNodal::draw(dc);
        ++draws;
    }
    // Does not call GuiNodal's own version: it stores the number of links and the command, then
    // answers true. A null command text becomes "", because a std::string must not be assigned a
    // null pointer.
    bool on_links_remove(const CoreSet<GuiNodalLink*>& links, const CoreString& command) override
    {
        removals.push_back(links.get_count());
        last_command = command.get_data() ? command.get_data() : "";
        return true;
    }
    using GuiNodal::compute_graph_coords;
    using GuiNodal::set_selection;
    int draws = 0;
    std::vector<unsigned> removals;
    std::string last_command;
};

// Acts on the graph's context menu once its popup runs, then closes it.
class NodalMenuDriver {
public:
    // The timer is armed here, before the click is sent, because the menu's loop runs inside the
    // event call and the test gets no other turn until the menu closes.
    NodalMenuDriver(GuiApp& app, GuiWidget& owner, std::function<void(GuiMenu&)> act)
        : m_app(app), m_owner(owner), m_act(std::move(act))
    {
        m_app.add_timer(1, &NodalMenuDriver::tick, this, true);
    }
    // The timer holds a raw pointer to this object, so it has to be removed before the object
    // goes; a later tick would otherwise use a dead driver.
    ~NodalMenuDriver() { m_app.remove_timer(&NodalMenuDriver::tick, this); }
    bool acted() const { return m_acted; }

private:
    // Each tick looks for the menu afresh. Only the last line arms the timer again, so every early
    // return ends the polling.
    static void tick(void* p)
    {
        auto& self = *static_cast<NodalMenuDriver*>(p);
        GuiMenu* menu = nullptr;
        // The class check comes before the cast, since the graph's children can be other widgets
        // as well. The loop does not stop at a match, so with two running menus the later child
        // would win.
        for (GuiWidget* child : self.m_owner.get_children())
            if (child->get_class_info().is_kindof(GuiOfItemMenu::class_info()) && static_cast<GuiMenu*>(child)->is_popup_running())
                menu = static_cast<GuiMenu*>(child);
        if (menu && menu->is_shown()) {
            // Set before the action runs, so acted() says that the menu was reached even if an
            // assertion inside the action fails.
            self.m_acted = true;
            self.m_act(*menu);
            // Choosing an entry may have closed the menu already. If the action chose nothing,
            // this closes it, so that the event call which opened it can return.
            if (menu->is_shown()) menu->hide();
            return;
        }
        // The first 3000 ticks without a menu are tolerated; the next one records a failure and
        // leaves the timer unarmed.
        if (++self.m_waited > 3000) {
            ADD_FAILURE() << "the menu never showed";
            return;
        }
        self.m_app.add_timer(1, &NodalMenuDriver::tick, p, true);
    }
    GuiApp& m_app;
    GuiWidget& m_owner;
    std::function<void(GuiMenu&)> m_act;
    bool m_acted = false;
    int m_waited = 0;
};

// Runs steps on the graph's open context menu from the application's
// timer, one a tick until it answers true; a step never done, or a menu
// still open after the last one, fails and closes the menu.
class NodalMenuSteps {
public:
    NodalMenuSteps(GuiApp& app, GuiWidget& owner, std::vector<std::function<bool(GuiMenu&)>> steps)
        : m_app(app), m_owner(owner), m_steps(std::move(steps))
    {
        m_app.add_timer(1, &NodalMenuSteps::tick, this, true);
    }
    ~NodalMenuSteps() { m_app.remove_timer(&NodalMenuSteps::tick, this); }
    // Giving up on a step also moves m_next to the end, so this answers true then too; the failure
    // recorded in tick is what tells the two cases apart.
    bool finished() const { return m_next == m_steps.size(); }

private:
    static void tick(void* p)
    {
        auto& self = *static_cast<NodalMenuSteps*>(p);
        GuiMenu* menu = running_menu(self.m_owner);
        if (menu && menu->is_shown()) {
            // The size test comes first because ticks go on after the last step while the menu is
            // still open, and m_next is then one past the end. A step that answers false is run
            // again on the next tick, so it must bear being repeated.
            if (self.m_next < self.m_steps.size() && self.m_steps[self.m_next](*menu)) {
                // The wait count starts again after each step done, so every step has its own 3000
                // ticks rather than a share of one total.
                ++self.m_next, self.m_waited = 0;
            } else if (++self.m_waited > 3000) {
                // The message is written before m_next is moved to the end, so it still carries
                // the index of the step that was stuck.
                ADD_FAILURE() << (self.finished() ? "the menu stayed open" : "a step never done: ") << self.m_next;
                self.m_next = self.m_steps.size();
                menu->hide();
                return;
            }
        } else if (!self.finished() && ++self.m_waited > 3000) {
            ADD_FAILURE() << "the menu never showed";
            return;
        } else if (self.finished()) {
            // All steps are done and the menu is gone: the polling ends by not arming the timer
            // again.
            return;
        }
        self.m_app.add_timer(1, &NodalMenuSteps::tick, p, true);
    }
    GuiApp& m_app;
    GuiWidget& m_owner;
    std::vector<std::function<bool(GuiMenu&)>> m_steps;
    size_t m_next = 0;
    int m_waited = 0;
};

// Holds copies and no item pointers, so a test can check the entries after the menu has closed or
// its action has changed their state.
struct EntryState {
    std::string name;
    bool enabled;
    bool checked;
    bool separator;
};

std::vector<EntryState> entries(const GuiMenu& menu)
{
    std::vector<EntryState> out;
    for (GuiMenuItem* item : menu.get_items())
        out.push_back({item->get_name().get_data() ? item->get_name().get_data() : "", item->is_enabled(),
                       item->is_checked(), item->is_separator()});
    return out;
}

// Returns the first match, or null if there is none. The pointer leads into the list, so the list
// must be kept in a variable for as long as the result is used.
const EntryState* find(const std::vector<EntryState>& list, const std::string& name)
{
    for (const EntryState& e : list)
        if (e.name == name) return &e;
    return nullptr;
}

// Searches this menu only, not its submenus. Items without a name are skipped, but a titled
// separator matches like any other item.
GuiMenuItem* item_named(GuiMenu& menu, const std::string& name)
{
    for (GuiMenuItem* item : menu.get_items())
        if (item->get_name().get_data() && name == item->get_name().get_data()) return item;
    return nullptr;
}

// The graph is a child of the fixture's window and is not deleted here. Tests start with it shown
// and drawn at least once.
class NodalMenuTest : public GuiGlTest {
protected:
    void SetUp() override
    {
        GuiGlTest::SetUp();
        g = new MenuNodal(*window, 400, 300);
        g->enable_minimap(false);
        window->show();
        g->show();
        // The count is read after show() and one more draw is demanded, so a draw that happened
        // earlier cannot satisfy the wait.
        const int before = g->draws;
        g->redraw();
        ASSERT_TRUE(pump_until([&] { return g->draws > before; }));
    }
    void TearDown() override
    {
        // These are FLTK globals shared by all the tests of the program; a button or key left in
        // them would be seen by the next test.
        Fl::e_state = 0;
        Fl::e_keysym = 0;
        GuiGlTest::TearDown();
    }
    // Fills in the FLTK event globals, then hands the event straight to the graph; the real
    // pointer does not move. Screen coordinates are the window's position plus the graph's plus
    // (x, y): with the window at (100, 50) and the graph at its origin, (200, 150) becomes (300,
    // 200).
    void send(const char* event, int x, int y, int state, int key)
    {
        Fl::e_state = state;
        Fl::e_keysym = key;
        Fl::e_clicks = 0;
        const GuiWidget* w = g->get_window();
        Fl::e_x_root = w->get_x() + g->get_x() + x;
        Fl::e_y_root = w->get_y() + g->get_y() + y;
        g->process_event(event);
    }
    // A right click at widget pixel (x, y) over item (null: empty space);
    // act runs while the menu is open. Returns the entries shown.
    std::vector<EntryState> right_click(GuiNodalItem* item, std::function<void(GuiMenu&)> act, int x = 200, int y = 150)
    {
        std::vector<EntryState> shown;
        NodalMenuDriver driver(app(), *g, [&](GuiMenu& menu) {
            // Copied before the action runs, so the returned entries show the state the menu
            // opened with. After choosing "Lock", for example, the result still has "Lock"
            // enabled.
            shown = entries(menu);
            if (act) act(menu);
        });
        send("EVT_ID_MOUSE_MOVE", x, y, 0, 0);
        // The hovered item is set by hand after the move and again after the press, so the next
        // event finds the wanted item whatever the previous one worked out from the position.
        g->set_hover(nullptr, item, nullptr);
        // FL_BUTTON3 is the state bit of a held right button and FL_Button + 3 the key code of
        // that button; on release the bit is cleared and the code stays.
        send("EVT_ID_MOUSE_DOWN", x, y, FL_BUTTON3, FL_Button + 3);
        g->set_hover(nullptr, item, nullptr);
        send("EVT_ID_MOUSE_UP", x, y, 0, FL_Button + 3);
        // An EXPECT, because googletest's ASSERT macros can only be used in functions that return
        // void.
        EXPECT_TRUE(driver.acted());
        return shown;
    }
    static void choose(GuiMenu& menu, const std::string& name)
    {
        GuiMenuItem* entry = item_named(menu, name);
        // A failed assertion leaves only this function. The driver then still closes the menu, so
        // a missing entry fails the test without hanging it.
        ASSERT_NE(entry, nullptr) << name;
        GuiMenuTestAccess::choose(menu, *entry);
    }
    GuiNodalNode& node(const char* name, int x, int y)
    {
        auto* n = new GuiNodalNode(*g, name, x, y, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        g->add_node(n);
        return *n;
    }
    MenuNodal* g = nullptr;
};

CoreSet<GuiNodalNodeBase*> set_of(std::initializer_list<GuiNodalNodeBase*> items)
{
    CoreSet<GuiNodalNodeBase*> s;
    for (GuiNodalNodeBase* i : items) s.add(i);
    return s;
}

}  // namespace

TEST_F(NodalMenuTest, EmptySpaceShowsTheGeneralEntriesWithTheSelectionOnesDisabledWithoutASelection)
{
    const std::vector<EntryState> shown = right_click(nullptr, nullptr);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].name, "Links Culling");
    // These are the titles of the sections for a clicked item; over empty space there is no item,
    // so none may appear.
    for (const char* kind : {"Backdrop", "Note", "Node", "Subnet", "Link"}) EXPECT_EQ(find(shown, kind), nullptr) << kind;
    const char* const selection_only[] = {"Select Inputs", "Select Outputs", "Select Neighbors", "Collapse",
                                          "Show only used plugs", "Expand", "Fit Selection",
                                          "Create Selection Subnet", "Create Selection Backdrop"};
    for (const char* name : selection_only) {
        const EntryState* e = find(shown, name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_FALSE(e->enabled) << name;
    }
    for (const char* name : {"Fit All", "Grid Settings...", "Expand All", "Collapse All"}) {
        ASSERT_NE(find(shown, name), nullptr) << name;
        EXPECT_TRUE(find(shown, name)->enabled) << name;
    }
    // Check marks show the current options; no "Layout" entry without such an action.
    EXPECT_TRUE(find(shown, "Node Auto-insert")->checked);
    EXPECT_TRUE(find(shown, "Smooth Transitions")->checked);
    EXPECT_FALSE(find(shown, "Grid Snapping")->checked);
    // Only an ordinary entry of that name fails here; a separator titled "Layout" is accepted.
    for (const EntryState& e : shown) EXPECT_FALSE(e.name == "Layout" && !e.separator);
    EXPECT_EQ(find(shown, "Hide Selection"), nullptr);

    GuiNodalNode& a = node("a", 10, 10);
    g->set_selection(a);
    const std::vector<EntryState> with_selection = right_click(nullptr, nullptr);
    // The click is again over empty space, so the selected node alone enables the entries. The
    // loop above has already shown that each name exists, which is why find() is used without a
    // null check.
    for (const char* name : selection_only) EXPECT_TRUE(find(with_selection, name)->enabled) << name;
}

TEST_F(NodalMenuTest, LockAndUnlockAreEnabledByTheBackdropsStateAndRunOnIt)
{
    auto& b = *new GuiNodalBackdrop(*g, "b", 0, 0);
    g->add_backdrop(b);
    // The entries returned are those from before the choice, while b is checked after it. That is
    // how one click shows both which entry was enabled and what it did.
    std::vector<EntryState> shown = right_click(&b, [](GuiMenu& menu) { choose(menu, "Lock"); });
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown[0].separator);
    EXPECT_EQ(shown[0].name, "Backdrop");
    EXPECT_TRUE(find(shown, "Lock")->enabled);
    EXPECT_FALSE(find(shown, "Unlock")->enabled);
    EXPECT_TRUE(b.is_content_locked());
    shown = right_click(&b, [](GuiMenu& menu) { choose(menu, "Unlock"); });
    EXPECT_FALSE(find(shown, "Lock")->enabled);
    EXPECT_TRUE(find(shown, "Unlock")->enabled);
    EXPECT_FALSE(b.is_content_locked());
}

TEST_F(NodalMenuTest, TheLabelModeCyclesFromTheShortcutAndFollowsTheMenuEntry)
{
    GuiAction* action = g->get_action("display_node_label");
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(int(g->get_display_node_label()), 1);
    std::vector<int> modes;
    // Each call adds one and wraps after 2: from 1 the modes go 2, 0, 1, 2. The fifth call below
    // brings the mode to 0, so that "Smart" from the menu is a real change.
    for (int i = 0; i < 4; ++i) {
        action->call(*g);
        modes.push_back(int(g->get_display_node_label()));
    }
    EXPECT_EQ(modes, (std::vector<int>{2, 0, 1, 2}));  // from On: Smart, Off, On, Smart
    action->call(*g);
    ASSERT_EQ(int(g->get_display_node_label()), 0);

    std::vector<EntryState> labels;
    right_click(nullptr, [&](GuiMenu& menu) {
        GuiMenuItem* sub = item_named(menu, "Node Label");
        // Failing here leaves only the lambda; labels then stays empty and the size check after
        // the click stops the test.
        ASSERT_TRUE(sub && sub->get_menu());
        labels = entries(*sub->get_menu());
        choose(*sub->get_menu(), "Smart");
    });
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_TRUE(labels[0].checked);  // Off, the current mode
    EXPECT_FALSE(labels[1].checked || labels[2].checked);
    EXPECT_EQ(int(g->get_display_node_label()), 2);
}

TEST_F(NodalMenuTest, LinkEntriesSelectItsNodesAndDisconnectRemovesANodesLinks)
{
    GuiNodalNode& a = node("a", 0, 0);
    GuiNodalNode& b = node("b", 200, 0);
    GuiNodalNode& c = node("c", 200, 100);
    GuiNodalLink& ab = g->create_link(a.get_right_anchor(), b.get_left_anchor());
    g->create_link(a.get_right_anchor(), c.get_left_anchor());
    // Selecting c first shows that the link's entries replace the selection: "Select Both Nodes"
    // must leave 2 nodes, a and b, and not 3.
    g->set_selection(c);
    const std::vector<EntryState> shown = right_click(&ab, [](GuiMenu& menu) { choose(menu, "Select Both Nodes"); });
    EXPECT_EQ(shown[0].name, "Link");
    EXPECT_EQ(g->get_selection().get_count(), 2u);
    EXPECT_TRUE(g->get_selection().contains(&a));
    EXPECT_TRUE(g->get_selection().contains(&b));
    right_click(&ab, [](GuiMenu& menu) { choose(menu, "Select 'To' Node"); });
    EXPECT_EQ(g->get_selection().get_count(), 1u);
    EXPECT_TRUE(g->get_selection().contains(&b));

    right_click(&a, [](GuiMenu& menu) { choose(menu, "Disconnect"); });
    // Both links of a arrive in a single call, so there is one record with the value 2, not two
    // records of 1.
    ASSERT_EQ(g->removals.size(), 1u);
    EXPECT_EQ(g->removals[0], 2u);
    EXPECT_EQ(g->last_command, "Disconnect");
}

TEST_F(NodalMenuTest, ExpandDissolvesTheSubnetAndKeepsItsContent)
{
    GuiNodalNode& a = node("a", 0, 0);
    GuiNodalNode& b = node("b", 200, 0);
    GuiNodalSubnet& subnet = *new GuiNodalSubnet(*g, "s", 50, 50, "");
    g->add_subnet(subnet);
    subnet.set_content(set_of({&a, &b}));
    // Checked first so that finding the node visible after "Expand" means something. The subnet
    // reference is not used after that choice, which takes the subnet out of the graph.
    ASSERT_TRUE(a.get_is_hidden());
    right_click(&subnet, [](GuiMenu& menu) { choose(menu, "Expand"); });
    EXPECT_TRUE(g->get_subnets().is_empty());
    EXPECT_EQ(g->get_nodes().get_count(), 2u);
    EXPECT_TRUE(g->get_nodes().contains(&a) && g->get_nodes().contains(&b));
    EXPECT_FALSE(a.get_is_hidden());
    EXPECT_EQ(a.get_parent(), nullptr);
}

TEST_F(NodalMenuTest, ASubnetOfTheSelectionLandsUnderTheMouseOrWhereTheRightClickWas)
{
    GuiNodalNode& a = node("a", 0, 0);
    GuiNodalNode& b = node("b", 200, 0);
    // From the shortcut: under the mouse now.
    g->set_selection(set_of({&a, &b}));
    const GuiWidget* w = g->get_window();
    // The action called directly has no event position to go by, so the real pointer is moved and
    // the test waits until the toolkit reports it there. The graph sits at the window's origin, so
    // its own offset is left out.
    ASSERT_TRUE(gui_test_warp_pointer(w->get_x() + 120, w->get_y() + 90));
    ASSERT_TRUE(pump_until([&] { return Gui::get_relative_mouse_x(g) == 120 && Gui::get_relative_mouse_y(g) == 90; }));
    g->get_action("subnet")->call(*g);
    ASSERT_EQ(g->get_subnets().get_count(), 1u);
    GuiNodalSubnet* first = g->get_subnets()[0];
    const V2 under_mouse = g->compute_graph_coords(120, 90);
    // Local positions have y the other way up from graph coordinates: a graph point (120, 90)
    // would be the local position (120, -90).
    EXPECT_EQ(first->get_local_pos(), V2(under_mouse.x, -under_mouse.y));
    EXPECT_TRUE(first->is_in_content(&a) && first->is_in_content(&b));
    EXPECT_TRUE(g->get_selection().contains(first));

    // From the menu: where the right click was, wherever the mouse went since.
    GuiNodalNode& c = node("c", 0, 100);
    g->set_selection(c);
    // The real pointer is still near (120, 90), as send() does not move it. A subnet at (300, 40)
    // can therefore only come from the remembered click.
    right_click(nullptr, [](GuiMenu& menu) { choose(menu, "Create Selection Subnet"); }, 300, 40);
    ASSERT_EQ(g->get_subnets().get_count(), 2u);
    // The new subnet is found by excluding the first one, so the test does not depend on the set's
    // order.
    GuiNodalSubnet* second = g->get_subnets()[0] == first ? g->get_subnets()[1] : g->get_subnets()[0];
    const V2 clicked = g->compute_graph_coords(300, 40);
    EXPECT_EQ(second->get_local_pos(), V2(clicked.x, -clicked.y));
    EXPECT_TRUE(second->is_in_content(&c));
}

TEST_F(NodalMenuTest, AnItemRemovedWhileTheMenuIsOpenMakesItsEntryDoNothing)
{
    GuiNodalNode& a = node("a", 0, 0);
    GuiNodalNode& b = node("b", 200, 0);
    g->create_link(a.get_right_anchor(), b.get_left_anchor());
    right_click(&a, [&](GuiMenu& menu) {
        // The entry is still in the open menu and can be chosen, but its node has left the graph.
        // No removal may be recorded, and only b remains.
        g->remove_node(a);  // as a nested loop's work would
        choose(menu, "Disconnect");
    });
    EXPECT_TRUE(g->removals.empty());
    EXPECT_EQ(g->get_nodes().get_count(), 1u);

    // Another item preselected meanwhile is not acted on either.
    auto& bd = *new GuiNodalBackdrop(*g, "bd", 0, 0);
    g->add_backdrop(bd);
    right_click(&bd, [&](GuiMenu& menu) {
        // The hover moves to b while the menu belongs to bd, so "Lock" must not fall on bd through
        // a stale item.
        g->set_hover(&b, &b, nullptr);
        choose(menu, "Lock");
    });
    EXPECT_FALSE(bd.is_content_locked());
    right_click(&bd, [&](GuiMenu& menu) {
        g->remove_backdrop(bd, true);
        choose(menu, "Lock");
    });
    EXPECT_TRUE(g->get_backdrops().is_empty());
}

TEST_F(NodalMenuTest, InAWindowShorterThanTheMenuItStaysInsideAndItsLastEntryIsChosenWithKeysOrTheWheel)
{
    // The menu is some 440 pixels tall; the window 400.
    Fl_Window& fl = *window->fl_window();
    // The window and the graph are resized separately, and the wait covers both the toolkit's
    // height and FLTK's, since the menu's limits are compared with the latter.
    fl.resize(fl.x(), fl.y(), 400, 400);
    g->resize(0, 0, 400, 400);
    ASSERT_TRUE(pump_until([&] { return window->get_height() == 400 && fl.h() == 400; }));
    const int top = fl.y(), bottom = fl.y() + fl.h();
    GuiNodalNode& a = node("a", 0, 0);
    const char* const last_name = "Create Selection Backdrop";
    // The entry's rows on the screen, and whether they are clear of the arrow strips.
    auto span = [](GuiMenu& menu, GuiMenuItem& entry, int& from, int& to) {
        const int i = int(menu.get_items().find(&entry));
        // The scroll shift is added, so a negative one moves the entry up. With the menu at y 100,
        // a shift of -40 and an index position of 430, the first row is 100 + 10 - 40 + 430 - 8 =
        // 492.
        from = menu.get_y() + 10 + GuiMenuTestAccess::scroll_shift(menu) + menu.get_y_from_index(i) - 8;
        to = from + menu.get_line_heights()[i];
    };
    auto in_view = [&](GuiMenu& menu, GuiMenuItem& entry) {
        int from = 0, to = 0;
        span(menu, entry, from, to);
        // For a menu at y 100 and 400 high, the rows must lie between 114 and 486; an entry
        // starting at 492 is out of view.
        return from >= menu.get_y() + 14 && to <= menu.get_y() + menu.get_height() - 14;
    };
    auto key = [](const unsigned int& keysym) {
        // The key code is captured by value because the step runs long after key() has returned.
        // The release is sent only if the press succeeded.
        return [keysym](GuiMenu&) { return gui_test_xtest_key(keysym, true) && gui_test_xtest_key(keysym, false); };
    };
    for (const bool wheel : {false, true}) {
        const char* how = wheel ? "wheel" : "keys";
        g->set_selection(a);
        // Both rounds use the same graph, so the first round's backdrop is still there in the
        // second; only the difference is checked.
        const size_t backdrops = g->get_backdrops().get_count();
        // The steps capture these by reference. They are declared outside the driver's block, so
        // they outlive it and can be checked after it.
        int mx = 0, my = 0, mw = 0, mh = 0;
        bool hidden_at_first = false, highlighted = false;
        GuiMenuItem* last = nullptr;
        std::vector<std::function<bool(GuiMenu&)>> steps;
        steps.push_back([&](GuiMenu& menu) {
            mx = menu.get_x(), my = menu.get_y(), mw = menu.get_width(), mh = menu.get_height();
            last = item_named(menu, last_name);
            // A missing entry makes this step repeat until the driver gives up, so the later steps
            // never run with a null last.
            if (!last) return false;
            hidden_at_first = !in_view(menu, *last);
            // Off the menu for the keys, in its middle for the wheel.
            return wheel ? gui_test_warp_pointer(mx + mw / 2, my + mh / 2) : gui_test_warp_pointer(1590, 1190);
        });
        if (wheel) {
            // Button 5 is the wheel turned down in X. Each notch is a step of its own, so the
            // menu's loop gets a turn between them.
            for (int i = 0; i < 25; ++i)
                steps.push_back([](GuiMenu&) { return gui_test_xtest_button(5, true) && gui_test_xtest_button(5, false); });
            steps.push_back([&](GuiMenu& menu) { return in_view(menu, *last); });
            steps.push_back([&](GuiMenu& menu) {
                int from = 0, to = 0;
                // The rows are worked out again here, because scrolling has moved the entry since
                // the first step.
                span(menu, *last, from, to);
                return gui_test_warp_pointer(mx + mw / 2, (from + to) / 2);
            });
        } else {
            for (int i = 0; i < 60; ++i) steps.push_back(key(XK_Down));
        }
        // The input sent through X is handled later than the call that sends it, so this step is
        // repeated until the highlight has reached the last entry.
        steps.push_back([&](GuiMenu& menu) { return menu.get_highlighted_item() == last; });
        steps.push_back([&](GuiMenu& menu) {
            // The menu is drawn at once, so the capture shows the present highlight and not an
            // earlier picture.
            menu.redraw();
            Fl::flush();
            int from = 0, to = 0;
            span(menu, *last, from, to);
            const GuiTestCapture shot = gui_test_capture(*GuiMenuTestAccess::window(menu));
            const RUzuzVec3<unsigned char>& c = menu.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(18));
            // Compares one pixel near the left edge, halfway down the entry. Subtracting my turns
            // the screen row into a window row, and the colour is packed as 0xRRGGBB: (10, 20, 30)
            // gives 0x0A141E.
            highlighted = shot.at(5, (from + to) / 2 - my) == ((uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z);
            // The picture is written only if the variable is set, and has no bearing on the
            // result.
            if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS"))
                shot.write_png(std::string(folder) + "/graph_menu_400_" + how + ".png");
            return true;
        });
        if (wheel)
            steps.push_back([](GuiMenu&) { return gui_test_xtest_button(1, true) && gui_test_xtest_button(1, false); });
        else
            steps.push_back(key(XK_Return));
        const GuiWidget* w = g->get_window();
        // The real pointer is put where the simulated click will be, since the previous round may
        // have left it over the old menu or off the window.
        ASSERT_TRUE(gui_test_warp_pointer(w->get_x() + 200, w->get_y() + 200));
        ASSERT_TRUE(pump_until([&] { return Gui::get_relative_mouse_x(g) == 200 && Gui::get_relative_mouse_y(g) == 200; }));
        {
            NodalMenuSteps driver(app(), *g, std::move(steps));
            send("EVT_ID_MOUSE_MOVE", 200, 200, 0, 0);
            g->set_hover(nullptr, nullptr, nullptr);
            send("EVT_ID_MOUSE_DOWN", 200, 200, FL_BUTTON3, FL_Button + 3);
            g->set_hover(nullptr, nullptr, nullptr);
            send("EVT_ID_MOUSE_UP", 200, 200, 0, FL_Button + 3);
            EXPECT_TRUE(driver.finished()) << how;
        }
        // Inside the window and as tall as it; the last entry out of view at
        // first, then shown highlighted, and choosing it made the backdrop.
        EXPECT_EQ(my, top) << how;
        EXPECT_EQ(mh, bottom - top) << how;
        EXPECT_TRUE(hidden_at_first) << how;
        EXPECT_TRUE(highlighted) << how;
        EXPECT_EQ(g->get_backdrops().get_count(), backdrops + 1) << how;
    }
}
