// The node graph's interaction: event scripts through process_event, the
// picking pass on a real frame buffer, hover highlighting, the selection
// rules, and moves with grid snapping, the magnet, stretching, Escape and
// auto-insertion.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui_gl_test_support.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"

// This is FLTK's X11 key table, one bit for each of the 256 possible keycodes. It is declared by
// hand so that set_key can hold a key down without a real keyboard.
extern char fl_key_vector[32];

// The widget's inner operations, for the tests.
struct GuiNodalAccess {
    // The point is changed in place, even though the graph itself is const here.
    static void snap(const GuiNodal& g, RUzuzVec2<int>& p) { g.snap_coord(p); }
    // The four values go straight into the fields with no range check, which is what lets the
    // snapping test store grids of 0 and -5.
    static void set_grid(GuiNodal& g, int size, bool snap, bool magnet, bool stretch)
    {
        g.m_grid_size = size;
        g.m_grid_snap = snap;
        g.m_magnet = magnet;
        g.m_move_mode = stretch;
    }
    // Both corners are graph coordinates, where y grows upwards, so a point below the top of the
    // view has a negative y.
    static void set_corners(GuiNodal& g, RUzuzVec2<int> a, RUzuzVec2<int> b)
    {
        g.m_selection_corner_a = a;
        g.m_selection_corner_b = b;
    }
    // With a null item the stored corners decide what is taken. With an item the call acts as a
    // click on that item.
    static void rectangle(GuiNodal& g, bool shift, bool ctrl, GuiNodalNodeBase* item)
    {
        g.manage_rectangle_selection(shift, ctrl, item);
    }
    // Null means that no move is under way; the tests use this to see that a gesture has really
    // ended.
    static GuiNodalNodeBase* moved_item(const GuiNodal& g) { return g.m_moved_item; }
    static unsigned start_positions(const GuiNodal& g) { return g.m_start_positions.get_count(); }
    // Stands in for the result of the pick pass, so a test can choose what lies under the mouse
    // without drawing. A later draw runs the pick pass again and replaces the choice, so call it
    // after the last draw.
    static void set_object_under_mouse(GuiNodal& g, GuiNodalItem* item) { g.set_object_under_mouse(item); }
};

namespace {

using Rgb = RUzuzVec3<unsigned char>;
using V2 = RUzuzVec2<int>;

class TestNodal : public GuiNodal {
public:
    TestNodal(GuiWidget& parent, int w, int h, bool drop = false) : GuiNodal(parent, 0, 0, w, h, false, drop)
    {
        set_allow_node_zoom(false);
    }
    // The GL commands are finished before the error check, so errors of this frame are counted
    // here. The draw counter goes up last, so a waiter that sees it change knows the whole frame
    // is done.
    void draw(GuiDc& dc) override
    {
        GuiNodal::draw(dc);
        glFinish();
        errors += GlUtils::print_errors(__FILE__, __LINE__, "TestNodal::draw");
        ++draws;
    }
    void selection_changed() override { ++notified; }
    // Keeps the size of the moved set and the insertion flag of the latest move only; moves_ended
    // tells whether a new report came in.
    void end_move_selection(const CoreSet<GuiNodalNodeBase*>& moved, bool inserted) override
    {
        ++moves_ended;
        last_moved = moved.get_count();
        last_inserted = inserted;
    }
    // Returning true accepts the insertion, and the graph then passes inserted as true to
    // end_move_selection.
    bool manage_link_node_insertion(GuiNodalLink&, GuiNodalNode&) override
    {
        ++insertions;
        return true;
    }
    using GuiNodal::add_to_selection;
    using GuiNodal::get_selected_nodes;
    using GuiNodal::instantiate_backdrop;
    using GuiNodal::instantiate_dot;
    using GuiNodal::instantiate_note;
    using GuiNodal::set_node_autoinsert_allowed;
    using GuiNodal::set_preselected_item;
    using GuiNodal::set_selection;
    // The counters are not reset within a test. Where earlier steps may have raised one, the tests
    // read it first and compare the difference.
    int draws = 0, errors = 0, notified = 0, moves_ended = 0, insertions = 0;
    unsigned last_moved = 0;
    bool last_inserted = false;
};

// These are bits of the event state, meaning a button held. The key code of a press or release is
// a different value, FL_Button plus the button number.
constexpr int kLeft = FL_BUTTON1, kRight = FL_BUTTON3;

class InteractionTest : public GuiGlTest {
protected:
    void SetUp() override
    {
        GuiGlTest::SetUp();
        set_key(XK_space, false);
        g = new TestNodal(*window, 400, 300);
        g->enable_minimap(false);
        // Shown from the start: the focus the presses give goes with the window.
        ASSERT_TRUE(draw_at(395, 295));
    }
    void TearDown() override
    {
        // The key table and the Fl::e_ fields are globals of the process. A test that stops early
        // at an ASSERT could leave Space held or a click count set, and the next test would start
        // with it.
        set_key(XK_space, false);
        Fl::e_state = 0;
        Fl::e_clicks = 0;
        Fl::e_keysym = 0;
        Fl::e_dy = 0;
        GuiGlTest::TearDown();
    }
    // FLTK's record of the keys held (Fl::event_key(k) reads it).
    static void set_key(unsigned keysym, bool down)
    {
        fl_open_display();
        // The table is indexed by keycode, not keysym, and the translation needs an open display.
        // Byte code / 8 holds the key and code % 8 is its bit: keycode 65 would be bit 1 of byte
        // 8.
        const int code = XKeysymToKeycode(fl_display, keysym);
        if (down) fl_key_vector[code / 8] |= char(1 << (code % 8));
        else fl_key_vector[code / 8] &= char(~(1 << (code % 8)));
    }
    // The event at widget pixel (x, y) with the given modifiers and buttons.
    int send(const char* event, int x, int y, int state = 0, int key = 0, int clicks = 0)
    {
        Fl::e_state = state;
        Fl::e_keysym = key;
        Fl::e_clicks = clicks;
        const GuiWidget* w = g->get_window();
        Fl::e_x_root = w->get_x() + g->get_x() + x;
        Fl::e_y_root = w->get_y() + g->get_y() + y;
        return g->process_event(event);
    }
    // A press where the mouse went first, as the system sends them.
    void press(int x, int y, int state = 0, int button = 1)
    {
        send("EVT_ID_MOUSE_MOVE", x, y, state);
        send("EVT_ID_MOUSE_DOWN", x, y, state | (button == 1 ? kLeft : kRight), FL_Button + button);
    }
    // The state holds modifiers but no button bit, as the button is already up. FLTK counts clicks
    // from zero, so clicks = 1 makes this the release of a double click.
    int left_up(int x, int y, int state = 0, int clicks = 0)
    {
        return send("EVT_ID_MOUSE_UP", x, y, state, FL_Button + 1, clicks);
    }
    // Positions are the top left corner with y downwards. With anchors = 0 the node gets no side
    // anchors, for tests that only move or cover things.
    GuiNodalNode& node(const char* name, int x, int y, unsigned anchors = GuiNodalNodeBase::NODE_ANCHOR_SIDES)
    {
        auto* n = new GuiNodalNode(*g, name, x, y, anchors);
        g->add_node(n);
        return *n;
    }
    // Draws (which runs the pick pass) at the mouse position.
    bool draw_at(int x, int y)
    {
        if (!window->is_shown()) {
            window->show();
            g->show();
        }
        g->set_mouse_coords(x, y);
        // Read before redraw is asked for, so a frame drawn at once still counts as new.
        const int before = g->draws;
        g->redraw();
        return pump_until([&] { return g->draws > before; });
    }
    // Window pixel of a node's middle.
    static V2 middle(const GuiNodalNodeBase& n)
    {
        return V2(2 + n.get_world_x() + n.get_width() / 2, 2 + n.get_world_y() + n.get_height() / 2);
    }
    TestNodal* g = nullptr;
};

CoreSet<GuiNodalNodeBase*> set_of(std::initializer_list<GuiNodalNodeBase*> items)
{
    CoreSet<GuiNodalNodeBase*> s;
    for (GuiNodalNodeBase* i : items) s.add(i);
    return s;
}

}  // namespace

// ---- Events ----------------------------------------------------------------------------------------------------

TEST_F(InteractionTest, SpacePansUntilTheNextEventWithoutItAndUnknownStatesHaveNoName)
{
    // Changing the key table alone does nothing to the graph. The state follows at the next event,
    // which is why a mouse move comes after each change of the key.
    set_key(XK_space, true);
    send("EVT_ID_MOUSE_MOVE", 10, 10);
    EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_GRAPH_PAN);
    // A left drag with Space held pans: the press point stays under the mouse.
    press(100, 100);
    const V2 pressed = g->get_graph_mouse_pos();
    EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_GRAPH_PAN);
    send("EVT_ID_MOUSE_DRAG", 130, 80, kLeft);
    // The mouse went 30 right and 20 up. The view starts at (0, -296) and moves against the mouse:
    // x is 0 - 30 = -30, and with graph y upwards y is -296 - 20 = -316.
    EXPECT_EQ(g->get_view_x_setting(), -30);
    EXPECT_EQ(g->get_view_y_setting(), -316);
    EXPECT_EQ(g->get_graph_mouse_pos(), pressed);
    // Working the graph point out again from the bare pixel must give the same answer as the drag
    // did, which shows that the view and the mouse position agree.
    g->set_mouse_coords(130, 80);
    g->update_mouse_location();
    EXPECT_EQ(g->get_graph_mouse_pos(), pressed);
    left_up(130, 80);
    set_key(XK_space, false);
    send("EVT_ID_MOUSE_MOVE", 10, 10);
    EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
    // A value outside the named states gives an empty string.
    EXPECT_EQ(GuiNodal::get_graph_state_name(GuiNodal::GraphState(11)), CoreString());
    EXPECT_EQ(GuiNodal::get_graph_state_name(GuiNodal::GRAPH_STATE_MINIMAP_DRAG), CoreString("GRAPH_STATE_MINIMAP_DRAG"));
}

TEST_F(InteractionTest, ALeftReleaseOnEmptySpaceClearsTheSelectionUnlessShiftOrCtrl)
{
    GuiNodalNode& a = node("a", 20, 20);
    struct Case {
        int state;
        unsigned left;
    } cases[] = {{0, 0}, {FL_SHIFT, 1}, {FL_CTRL, 1}};
    for (const Case& c : cases) {
        // Selected anew for each case, because the first case clears the selection. The press at
        // (300, 250) is well clear of the node at (20, 20).
        g->set_selection(a);
        press(300, 250, c.state);
        EXPECT_EQ(g->get_preselected_item(), nullptr);
        left_up(300, 250, c.state);
        EXPECT_EQ(g->get_selection().get_count(), c.left) << c.state;
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
    }
}

// Closes the graph's context menu whenever one is open: a right release
// without a knife stroke opens it, and its loop waits for an answer.
class MenuCloser {
public:
    MenuCloser(GuiApp& app, GuiWidget& owner) : m_app(app), m_owner(owner) { m_app.add_timer(1, &MenuCloser::tick, this, true); }
    // Removes the timer with the same callback and pointer it was added with. Otherwise a later
    // tick would run on a destroyed object.
    ~MenuCloser() { m_app.remove_timer(&MenuCloser::tick, this); }
    int closed = 0;

private:
    static void tick(void* p)
    {
        auto& self = *static_cast<MenuCloser*>(p);
        // The menu is looked for among the graph's children. It must be both running and shown
        // before it is hidden, so each opened menu is counted once its loop has really begun.
        for (GuiWidget* child : self.m_owner.get_children())
            if (auto* menu = dynamic_cast<GuiMenu*>(child); menu && menu->is_popup_running() && menu->is_shown()) {
                menu->hide();
                ++self.closed;
            }
        // Each tick arms the next one, so the search goes on until the destructor removes the
        // timer.
        self.m_app.add_timer(1, &MenuCloser::tick, p, true);
    }
    // Only references are held: the app and the graph must outlive the closer. As a local of the
    // test body it is gone before TearDown runs.
    GuiApp& m_app;
    GuiWidget& m_owner;
};

TEST_F(InteractionTest, ARightDragStartsTheKnifeBeyondTheSquareRootOfTwelve)
{
    // The squared distances are 18, 8, 9, 16 and 18 against a limit of 12, so only the second and
    // third cases stay clicks. The last one shows that the direction does not matter.
    struct Case {
        int dx, dy;
        bool knife;
    } cases[] = {{3, 3, true}, {2, 2, false}, {0, 3, false}, {0, 4, true}, {-3, -3, true}};
    MenuCloser closer(app(), *g);
    for (const Case& c : cases) {
        press(100, 100, 0, 3);
        send("EVT_ID_MOUSE_DRAG", 100 + c.dx, 100 + c.dy, kRight);
        EXPECT_EQ(g->get_state() == GuiNodal::GRAPH_STATE_KNIFE, c.knife) << c.dx << "," << c.dy;
        EXPECT_EQ(g->get_knife_path().get_count(), c.knife ? 1u : 0u);
        const int menus = closer.closed;
        // Without a knife stroke this call does not return until the closer has hidden the menu,
        // so the count below is already up to date.
        send("EVT_ID_MOUSE_UP", 100 + c.dx, 100 + c.dy, 0, FL_Button + 3);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
        EXPECT_EQ(g->get_knife_path().get_count(), 0u);
        // Without a stroke the release is a click: the context menu.
        EXPECT_EQ(closer.closed - menus, c.knife ? 0 : 1);
    }
}

// The zoom factor is the inverse of the magnification: the ratio is 296 / factor, so 592 shows the
// graph at half size. A positive wheel step raises the factor and zooms out.
TEST_F(InteractionTest, TheWheelZoomsOnlyOverThisWidgetBySevenAndAHalfPercentUpToTheMaximumRatio)
{
    window->show();
    g->show();
    // The pointer is warped to real screen positions, so the X window must exist and have been
    // drawn before its place is read.
    ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    XSync(fl_display, False);
    ASSERT_TRUE(pump_until([&] { return g->draws > 0; }));
    const int wx = window->get_x(), wy = window->get_y();
    // Another place below the mouse: nothing.
    ASSERT_TRUE(gui_test_warp_pointer(wx + 450, wy + 20));
    // The event claims (100, 100), inside the widget, but the real pointer is at x 450 of a widget
    // 400 wide. The handler goes by the real pointer, returns 0 and leaves the zoom alone.
    Fl::e_dy = 1;
    EXPECT_EQ(send("EVT_ID_MOUSE_WHEEL", 100, 100), 0);
    EXPECT_EQ(g->get_zoom_factor(), 296);
    ASSERT_TRUE(gui_test_warp_pointer(wx + 100, wy + 100));
    ASSERT_TRUE(g->get_mouse_is_over());
    send("EVT_ID_MOUSE_MOVE", 100, 100);
    // Results are rounded to the nearest whole number: 636.4 becomes 636 and 547.6 becomes 548.
    // From 300 a step in gives 277.5, below the smallest allowed factor, so it stops at 296.
    struct Case {
        int factor, dy, expected;
    } cases[] = {
        {592, 1, 636},   // 592 * 1.075
        {592, -1, 548},  // 592 * 0.925
        {296, -1, 296},  // at the maximum ratio: nothing
        {300, -1, 296},  // not past it
        {100, -1, 296},  // above it: exactly 1
        {100, 1, 296},   // above it, zooming out: 107.5 is clamped to the zone
    };
    for (const Case& c : cases) {
        g->set_view(0, -296, c.factor);
        Fl::e_dy = c.dy;
        // The event counts as handled even when the limit leaves the factor unchanged.
        EXPECT_EQ(send("EVT_ID_MOUSE_WHEEL", 100, 100), 1);
        EXPECT_EQ(g->get_zoom_factor(), c.expected) << c.factor << " " << c.dy;
        EXPECT_FLOAT_EQ(g->get_zoom_ratio(), 296.0f / float(g->get_zoom_factor()));
    }
    // The graph point under the mouse stays there while zooming out.
    g->set_view(0, -296, 592);
    g->update_mouse_location();
    const V2 before = g->get_graph_mouse_pos();
    Fl::e_dy = 1;
    send("EVT_ID_MOUSE_WHEEL", 100, 100);
    g->update_mouse_location();
    EXPECT_NEAR(g->get_graph_mouse_pos().x, before.x, 1);
    EXPECT_NEAR(g->get_graph_mouse_pos().y, before.y, 1);
}

TEST_F(InteractionTest, EscapeRestoresAPulledLinkEndButLeavesANewLinkOfTheSameWidget)
{
    GuiNodalNode& a = node("a", 20, 20);
    GuiNodalNode& b = node("b", 200, 20);
    GuiNodalLink& link = g->create_link(a.get_right_anchor(), b.get_left_anchor());
    // Sets up by hand what pulling the link off b would leave. The link's own state, the graph's
    // destruction link and the graph's state belong together, and Escape has to undo all three.
    link.begin_destruction(b.get_left_anchor());
    ASSERT_EQ(link.get_state(), GuiNodalLink::LINK_STATE_DESTRUCTION);
    g->set_destruction_link(&link);
    g->set_state(GuiNodal::GRAPH_STATE_LINK_DESTRUCTION);
    // Escape is acted on when the key comes up, with the left button still held. The result 1 says
    // the graph used the key.
    EXPECT_EQ(send("EVT_ID_KEY_UP", 10, 10, kLeft, FL_Escape), 1);
    EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
    EXPECT_EQ(g->get_destruction_link(), nullptr);
    EXPECT_EQ(link.get_state(), GuiNodalLink::LINK_STATE_NORMAL);
    EXPECT_EQ(link.get_node_to(), b.get_left_anchor());

    // A new link has only its starting end, so there is no earlier state to go back to. The
    // gesture goes on after Escape.
    auto* pending = new GuiNodalLink(*g, a.get_right_anchor(), false);
    g->set_creation_link(pending);
    g->set_state(GuiNodal::GRAPH_STATE_LINK_CREATION);
    send("EVT_ID_KEY_UP", 10, 10, kLeft, FL_Escape);
    EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_LINK_CREATION);
    EXPECT_EQ(g->get_creation_link(), pending);
    g->clear();  // ends the gesture and its link
}

// ---- Picking ---------------------------------------------------------------------------------------------------

TEST_F(InteractionTest, PickingColoursCountRedFirstComeBackWhenItemsGoAndRunOutWithoutDuplicates)
{
    // Links take one colour each (notes and backdrops also colour their grips).
    GuiNodalNode& a = node("a", 0, 0);
    GuiNodalNode& b = node("b", 200, 0);
    // The anchors (made when first asked for) take their colours before the count starts.
    GuiNodalNodeBase* out = a.get_right_anchor();
    GuiNodalNodeBase* in = b.get_left_anchor();
    auto make = [&]() -> GuiNodalLink& { return g->create_link(out, in); };
    // The colour counter is static, shared by all graphs, so the test sets it to a known start.
    GuiNodal::reset_pick_colors(Rgb(1, 1, 1));
    std::vector<GuiNodalLink*> links;
    // Red runs from 1 to 255, which serves 255 links. The 256th, at index 255, carries into green
    // and red starts again at 1, giving (1, 2, 1).
    for (int i = 0; i < 256; ++i) links.push_back(&make());
    EXPECT_EQ(links[0]->get_select_color(), Rgb(1, 1, 1));
    EXPECT_EQ(links[1]->get_select_color(), Rgb(2, 1, 1));
    EXPECT_EQ(links[2]->get_select_color(), Rgb(3, 1, 1));
    EXPECT_EQ(links[255]->get_select_color(), Rgb(1, 2, 1));
    const Rgb freed = links[7]->get_select_color();
    // The freed colour is (8, 1, 1). It must be handed out before a fresh one, which would have
    // been (2, 2, 1), and the lookup must then find the new link instead of the removed one.
    g->remove_link(links[7]);
    GuiNodalLink& again = make();
    EXPECT_EQ(again.get_select_color(), freed);
    EXPECT_EQ(g->get_clickable_node(freed), &again);

    // The last two fresh colours, then none: the item is there but cannot be picked.
    GuiNodal::reset_pick_colors(Rgb(254, 255, 255));
    GuiNodalLink& last_but_one = make();
    GuiNodalLink& last = make();
    // Read before the link without a colour is made, to show that such a link is not entered among
    // the clickable items.
    const unsigned count = g->get_clickable_count();
    GuiNodalLink& none = make();
    EXPECT_EQ(last_but_one.get_select_color(), Rgb(254, 255, 255));
    EXPECT_EQ(last.get_select_color(), Rgb(255, 255, 255));
    // Red is never 0 in a colour given out, so red 0 marks an item that has none.
    EXPECT_EQ(none.get_select_color().x, 0);
    EXPECT_EQ(g->get_clickable_count(), count);
    EXPECT_EQ(g->get_clickable_node(Rgb(255, 255, 255)), &last);
    // A colour given back serves the next item.
    g->remove_link(&last_but_one);
    GuiNodalLink& reused = make();
    EXPECT_EQ(reused.get_select_color(), Rgb(254, 255, 255));
    g->clear();
    // The counter outlives this graph. Left at its end, it would give items of later tests no
    // colour. The graph is cleared first, so none of its items still holds a colour that is about
    // to be handed out again.
    GuiNodal::reset_pick_colors(Rgb(1, 1, 1));
}

TEST_F(InteractionTest, ThePickPassFindsWhatIsDrawnUnderTheMouseAsTheRulesOrderIt)
{
    GuiNodalNode& a = node("Alpha", 20, 40);
    GuiNodalNode& b = node("Beta", 220, 40);
    GuiNodalNode& c = node("Gamma", 60, 200, 0);
    GuiNodalLink& ab = g->create_link(a.get_right_anchor(), b.get_left_anchor());
    GuiNodalLink& twin = g->create_link(a.get_right_anchor(), b.get_left_anchor());
    ASSERT_TRUE(draw_at(0, 0));
    // The points below are worked out from node sizes, so they are only meaningful once a draw has
    // given the nodes a width.
    ASSERT_GT(a.get_width(), 0);
    EXPECT_EQ(g->errors, 0);

    // A node's body, then empty space.
    const V2 mid_a(2 + a.get_world_x() + 6, 2 + a.get_world_y() + a.get_height() - 4);
    ASSERT_TRUE(draw_at(mid_a.x, mid_a.y));
    ASSERT_TRUE(draw_at(mid_a.x, mid_a.y));
    EXPECT_EQ(g->get_object_under_mouse(), &a);
    ASSERT_TRUE(draw_at(390, 290));
    EXPECT_EQ(g->get_object_under_mouse(), nullptr);
    EXPECT_EQ(g->get_previous_object_under_mouse(), &a);

    // Of two links between the same ends only the first is drawn for picking.
    // The link's middle point, graph y upwards.
    const CoreArray<RUzuzVec2<double>>& points = ab.get_draw_points();
    ASSERT_GT(points.get_count(), 2u);
    const RUzuzVec2<double> mid_link = points[points.get_count() / 2];
    // The 2 is the border, and y is subtracted because graph y grows upwards: a graph y of -50 is
    // pixel row 52.
    const int link_x = 2 + int(std::lround(mid_link.x)), link_y = 2 - int(std::lround(mid_link.y));
    ASSERT_TRUE(draw_at(link_x, link_y));
    EXPECT_EQ(g->get_object_under_mouse(), &ab);
    EXPECT_NE(g->get_object_under_mouse(), &twin);

    // The end of a link being pulled stays under the mouse over empty space;
    // outside the zone nothing is there at all.
    g->set_destruction_link(&ab);
    // The same empty spot gave null before; only the destruction link makes the difference.
    ASSERT_TRUE(draw_at(390, 290));
    EXPECT_EQ(g->get_object_under_mouse(), &ab);
    ASSERT_TRUE(draw_at(-40, 500));
    EXPECT_EQ(g->get_object_under_mouse(), nullptr);
    g->set_destruction_link(nullptr);

    // The dragged node is not rendered: the link below it is found.
    c.set_local_pos(link_x - 2 - c.get_width() / 2, link_y - 2 - c.get_height() / 2);
    ASSERT_TRUE(draw_at(link_x, link_y));
    EXPECT_EQ(g->get_object_under_mouse(), &c);
    g->set_selection(c);
    g->set_preselected_item(&c);
    // A node being moved sits under the pointer the whole time. Leaving it out of the pick pass is
    // what lets the graph see the link it could be dropped on.
    g->set_state(GuiNodal::GRAPH_STATE_NODE_MOVE);
    ASSERT_TRUE(draw_at(link_x, link_y));
    EXPECT_EQ(g->get_object_under_mouse(), &ab);
    g->set_state(GuiNodal::GRAPH_STATE_IDLE);
    g->set_preselected_item(nullptr);

    // A magnified node wins where it covers another one: at zoom 0.5 the
    // highlighted node under the mouse grows to its natural size.
    EXPECT_EQ(g->errors, 0);
    c.set_local_pos(a.get_world_x() + 10, a.get_world_y() + 5);
    // 296 / 592 gives the ratio 0.5, so from here on a pixel is the world position halved, plus
    // the border.
    g->set_view(0, -592, 592);
    g->set_focused_node(&a);
    ASSERT_TRUE(draw_at(0, 0));
    a.set_scale(2.0f);
    ASSERT_TRUE(draw_at(0, 0));
    ASSERT_GT(a.get_scale(), 1.0f);
    // Inside c near its left edge and inside a's body, at half size.
    const V2 overlap(2 + (c.get_world_x() + 4) / 2, 2 + (c.get_world_y() + 4) / 2);
    ASSERT_TRUE(draw_at(overlap.x, overlap.y));
    EXPECT_EQ(g->get_object_under_mouse(), &a);
    // Without the focus a loses its advantage, and c, which covers it at this point, is found
    // again.
    g->set_focused_node(nullptr);
    ASSERT_TRUE(draw_at(overlap.x, overlap.y));
    EXPECT_EQ(g->get_object_under_mouse(), &c);
    EXPECT_EQ(g->errors, 0);
}

TEST_F(InteractionTest, AMoveToWhereThePointerWasDrawsNothingUnlessItChangesAHighlight)
{
    // Every move drew the whole graph again: the pointer warped back where it
    // was before each wheel step doubled the frames of a zoom.
    GuiNodalNode& a = node("a", 20, 20);
    ASSERT_TRUE(draw_at(395, 295));
    const V2 over = middle(a);
    ASSERT_TRUE(draw_at(over.x, over.y));
    ASSERT_EQ(g->get_object_under_mouse(), &a);
    // A move there lights the node up; the same place again changes nothing.
    send("EVT_ID_MOUSE_MOVE", over.x, over.y);
    EXPECT_TRUE(a.get_is_highlighted());
    // Lets the redraw asked for by the first move run out. If it came later it would be counted
    // against the second move.
    ASSERT_TRUE(pump_ticks(5));
    const int lit = g->draws;
    send("EVT_ID_MOUSE_MOVE", over.x, over.y);
    ASSERT_TRUE(pump_ticks(5));
    EXPECT_EQ(g->draws, lit);
    EXPECT_TRUE(a.get_is_highlighted());
    // The node gone from under the pointer meanwhile (a draw picked nothing
    // there): the same place again puts its light out, and that is drawn.
    ASSERT_TRUE(draw_at(300, 250));
    ASSERT_EQ(g->get_object_under_mouse(), nullptr);
    const int gone = g->draws;
    send("EVT_ID_MOUSE_MOVE", over.x, over.y);
    EXPECT_FALSE(a.get_is_highlighted());
    EXPECT_TRUE(pump_until([&] { return g->draws > gone; }));
    // Any other event between two moves to one place: the second is drawn.
    send("EVT_ID_KEY_UP", over.x, over.y);
    ASSERT_TRUE(pump_ticks(5));
    const int keyed = g->draws;
    send("EVT_ID_MOUSE_MOVE", over.x, over.y);
    EXPECT_TRUE(pump_until([&] { return g->draws > keyed; }));
    EXPECT_EQ(g->errors, 0);
}

TEST_F(InteractionTest, ANodeStaysHighlightedWhileTheMouseIsOverItsOwnZone)
{
    GuiNodalNode& a = node("a", 20, 20);
    GuiNodalNode& b = node("b", 220, 20);
    GuiNodalNodeBase* zone = a.get_right_anchor();
    ASSERT_TRUE(draw_at(395, 295));
    // Replaces the pick result: the second argument is what lies under the mouse now and the third
    // what lay there before. Each later call therefore passes the previous second argument as its
    // third. No draw may come between this and the move, or the real pick would overwrite it.
    g->set_hover(nullptr, &a, nullptr);
    send("EVT_ID_MOUSE_MOVE", 0, 0);
    EXPECT_TRUE(a.get_is_highlighted());
    EXPECT_EQ(g->get_focused_node(), &a);
    g->set_hover(nullptr, zone, &a);
    send("EVT_ID_MOUSE_MOVE", 0, 0);
    EXPECT_TRUE(a.get_is_highlighted());
    EXPECT_TRUE(zone->get_is_highlighted());
    // Onto another node's zone: the first node goes dark.
    g->set_hover(nullptr, b.get_left_anchor(), zone);
    send("EVT_ID_MOUSE_MOVE", 0, 0);
    EXPECT_FALSE(zone->get_is_highlighted());
    EXPECT_TRUE(b.get_left_anchor()->get_is_highlighted());
    g->set_hover(nullptr, nullptr, b.get_left_anchor());
    send("EVT_ID_MOUSE_MOVE", 0, 0);
    EXPECT_EQ(g->get_highlighted_items().get_count(), 0u);
    EXPECT_FALSE(a.get_is_highlighted());
    EXPECT_EQ(g->get_focused_node(), nullptr);
}

// ---- Selection ---------------------------------------------------------------------------------------------------

TEST_F(InteractionTest, RectanglesAndClicksFollowTheShiftCtrlTable)
{
    GuiNodalNode& a = node("a", 20, 20);
    GuiNodalNode& b = node("b", 220, 20);
    ASSERT_TRUE(draw_at(0, 0));
    const int w = a.get_width(), h = a.get_height();
    // Graph y grows upwards: item y 20 is graph y -20.
    const V2 around_a0(10, -10), around_a1(20 + w + 10, -(20 + h + 10));
    // Ends 5 short of the right edge of a, so the rectangle cuts the node without containing it.
    const V2 crossing_a1(20 + w - 5, -(20 + h + 10));
    const V2 around_both1(220 + b.get_width() + 10, -(20 + h + 10));
    struct Case {
        const char* name;
        std::vector<GuiNodalNodeBase*> before;
        V2 corner;
        bool shift, ctrl;
        std::vector<GuiNodalNodeBase*> after;
    } cases[] = {
        {"containing selects", {}, around_a1, false, false, {&a}},
        {"crossing does not", {}, crossing_a1, false, false, {}},
        {"replace", {&b}, around_a1, false, false, {&a}},
        {"ctrl toggles", {&a}, around_both1, false, true, {&b}},
        {"shift adds", {&b}, around_a1, true, false, {&b, &a}},
        {"shift ctrl removes", {&a, &b}, around_a1, true, true, {&b}},
    };
    // The cases run on the same graph, so each one first empties the selection and builds its own.
    // The contents are then compared by position: an added node goes behind those already
    // selected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g->set_selection(CoreSet<GuiNodalNodeBase*>());
        for (GuiNodalNodeBase* i : c.before) g->add_to_selection(*i);
        GuiNodalAccess::set_corners(*g, around_a0, c.corner);
        GuiNodalAccess::rectangle(*g, c.shift, c.ctrl, nullptr);
        ASSERT_EQ(g->get_selection().get_count(), unsigned(c.after.size()));
        for (unsigned i = 0; i < c.after.size(); ++i) EXPECT_EQ(g->get_selection()[i], c.after[i]);
        // The flag on the node and the graph's set are two records of one fact and must change
        // together.
        EXPECT_EQ(a.get_state_is_active(GuiNodalNodeBase::NODE_STATE_SELECTED), g->get_selection().contains(&a));
    }
    // Shift+Ctrl click on an unselected node changes nothing but still notifies.
    g->set_selection(b);
    const int notified = g->notified;
    GuiNodalAccess::rectangle(*g, true, true, &a);
    EXPECT_EQ(g->get_selection().get_count(), 1u);
    EXPECT_EQ(g->notified, notified + 1);
    // Emptying an empty selection is no change.
    g->set_selection(CoreSet<GuiNodalNodeBase*>());
    const int after_clear = g->notified;
    g->set_selection(CoreSet<GuiNodalNodeBase*>());
    EXPECT_EQ(g->notified, after_clear);
    g->compute_selection_bounding();
    // An empty selection gives an inverted box, with the minimum above the maximum, so the first
    // real item would replace all four values. Whoever reads the box must allow for an empty
    // selection.
    EXPECT_EQ(g->get_selection_bounding(), RUzuzVec4<int>(2000000, 2000000, -2000000, -2000000));
    // Only top-level kinds are taken.
    EXPECT_FALSE(g->add_to_selection(*a.get_right_anchor()));
}

TEST_F(InteractionTest, ARectangleDragPreselectsThenSelectsAndAClickSelectsTheNode)
{
    GuiNodalNode& a = node("a", 20, 20);
    ASSERT_TRUE(draw_at(0, 0));
    press(5, 5);
    // The smallest motion after a press on empty space already starts the rectangle.
    send("EVT_ID_MOUSE_DRAG", 6, 6, kLeft);
    EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_MULTISELECTION_SQUARE);
    send("EVT_ID_MOUSE_DRAG", 30 + a.get_width(), 30 + a.get_height(), kLeft);
    send("EVT_ID_MOUSE_DRAG", 30 + a.get_width(), 30 + a.get_height(), kLeft);
    EXPECT_TRUE(g->get_preselection().contains(&a));
    // The release turns the preselection into the selection and must also take the preselected
    // flag off the node, or it would keep that state after the gesture.
    left_up(30 + a.get_width(), 30 + a.get_height());
    EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
    EXPECT_TRUE(g->get_selection().contains(&a));
    EXPECT_EQ(g->get_preselection().get_count(), 0u);
    EXPECT_FALSE(a.get_state_is_active(GuiNodalNodeBase::NODE_STATE_PRESELECTED));
}

TEST_F(InteractionTest, ARectangleStartsWhereTheButtonWentDownNotAtTheFirstMotion)
{
    // A quick drag: the first motion event comes far from the press.
    GuiNodalNode& a = node("a", 20, 20);
    GuiNodalNode& b = node("b", 120, 20);
    ASSERT_TRUE(draw_at(0, 0));
    press(5, 5);
    // Lies beyond the right and bottom edges of b. A rectangle begun at this first motion would
    // have no size and take nothing, so finding both nodes proves that it began at the press.
    const V2 end(120 + b.get_width() + 10, 30 + b.get_height());
    send("EVT_ID_MOUSE_DRAG", end.x, end.y, kLeft);
    send("EVT_ID_MOUSE_DRAG", end.x, end.y, kLeft);
    EXPECT_TRUE(g->get_preselection().contains(&a));
    left_up(end.x, end.y);
    EXPECT_EQ(g->get_selection().get_count(), 2u);
    EXPECT_TRUE(g->get_selection().contains(&a));
    EXPECT_TRUE(g->get_selection().contains(&b));
}

TEST_F(InteractionTest, DoubleClicksTakeUpstreamOrTheWholeComponentAndBackdropsStandForTheirContent)
{
    // up -> mid -> down, and a stray node.
    GuiNodalNode& up = node("up", 20, 20);
    GuiNodalNode& mid = node("mid", 150, 20);
    GuiNodalNode& down = node("down", 280, 20);
    GuiNodalNode& stray = node("stray", 20, 200);
    g->create_link(up.get_right_anchor(), mid.get_left_anchor());
    g->create_link(mid.get_right_anchor(), down.get_left_anchor());
    struct Case {
        int state;
        std::vector<GuiNodalNodeBase*> selected;
    } cases[] = {{0, {&up, &mid}}, {FL_SHIFT, {&up, &mid, &down}}};
    for (const Case& c : cases) {
        // Sets what a mouse move and a press on mid would have left behind, so the double-click
        // release can be sent alone. Its coordinates then play no part in choosing the node.
        GuiNodalAccess::set_object_under_mouse(*g, &mid);
        g->set_preselected_item(&mid);
        left_up(0, 0, c.state, 1);
        EXPECT_EQ(g->get_selection().get_count(), unsigned(c.selected.size())) << c.state;
        for (GuiNodalNodeBase* n : c.selected) EXPECT_TRUE(g->get_selection().contains(n)) << c.state;
        EXPECT_FALSE(g->get_selection().contains(&stray));
    }
    // The neighbour actions from the selected nodes.
    struct Action {
        const char* name;
        std::vector<GuiNodalNodeBase*> selected;
    } actions[] = {{"select inputs", {&up, &mid}}, {"select outputs", {&mid, &down}}, {"select neighbors", {&up, &mid, &down}}};
    for (const Action& a : actions) {
        g->set_selection(mid);
        // Read after set_selection, which may notify as well. An action that adds several nodes
        // must still notify once, not once for each node.
        const int notified = g->notified;
        ASSERT_TRUE(g->get_action(a.name)->call(*g));
        EXPECT_EQ(g->notified, notified + 1);
        EXPECT_EQ(g->get_selection().get_count(), unsigned(a.selected.size())) << a.name;
        for (GuiNodalNodeBase* n : a.selected) EXPECT_TRUE(g->get_selection().contains(n)) << a.name;
    }
    // A selected backdrop stands for its selected content.
    GuiNodalBackdrop& backdrop = *g->instantiate_backdrop("b", 0, 0, set_of({&up, &mid}));
    g->add_backdrop(backdrop);
    backdrop.set_content(set_of({&up, &mid}));
    // Four items are selected, but up and mid are inside the backdrop, so only the backdrop and
    // the stray node come back. This keeps content from being handled twice, once by itself and
    // once through its backdrop.
    g->set_selection(set_of({&up, &mid, &backdrop, &stray}));
    CoreSet<GuiNodalNodeBase*> kinds;
    g->get_selected_nodes(kinds, 15);
    EXPECT_EQ(kinds.get_count(), 2u);
    EXPECT_TRUE(kinds.contains(&backdrop));
    EXPECT_TRUE(kinds.contains(&stray));
    // A double click on the backdrop selects its content.
    GuiNodalAccess::set_object_under_mouse(*g, &backdrop);
    left_up(0, 0, 0, 1);
    // The content replaces the selection of four instead of adding to it, so two items remain.
    EXPECT_EQ(g->get_selection().get_count(), 2u);
    EXPECT_TRUE(g->get_selection().contains(&up));
}

// ---- Moving -------------------------------------------------------------------------------------------------------

TEST_F(InteractionTest, SnappingGoesToTheNearestMultipleHalvesAwayFromZero)
{
    GuiNodalAccess::set_grid(*g, 40, true, false, false);
    // The same number goes into x and y, so both axes are checked. For -61 the quotient is about
    // -1.5 and just past the half, so it goes to -80; 60 is an exact half and goes outwards to 80.
    const int cases[][2] = {{19, 0}, {20, 40}, {-20, -40}, {-61, -80}, {0, 0}, {-19, 0}, {59, 40}, {60, 80}};
    for (const auto& c : cases) {
        V2 p(c[0], c[0]);
        GuiNodalAccess::snap(*g, p);
        EXPECT_EQ(p, V2(c[1], c[1])) << c[0];
    }
    for (int grid = 1; grid <= 97; ++grid) {
        GuiNodalAccess::set_grid(*g, grid, true, false, false);
        for (int a = -10000; a <= 10000; ++a) {
            // Brute force: the nearest multiple, a tie going away from zero.
            const int below = (a >= 0 ? a / grid : (a - grid + 1) / grid) * grid;
            const int above = below + grid;
            int best = (a - below < above - a) ? below : above;
            if (a - below == above - a) best = a >= 0 ? above : below;
            V2 p(a, 0);
            GuiNodalAccess::snap(*g, p);
            // A plain comparison that stops at the first mismatch, since nearly two million points
            // are tried and a wrong rule would flood the log.
            if (p.x != best) {
                ADD_FAILURE() << "grid " << grid << " at " << a << ": " << p.x << " instead of " << best;
                return;
            }
        }
    }
    // A grid below 1 (a stored setting) leaves points alone and draws no grid.
    for (int grid : {0, -5}) {
        GuiNodalAccess::set_grid(*g, grid, true, false, false);
        V2 p(17, -23);
        GuiNodalAccess::snap(*g, p);
        EXPECT_EQ(p, V2(17, -23));
    }
    ASSERT_TRUE(draw_at(10, 10));
    EXPECT_EQ(g->errors, 0);
}

TEST_F(InteractionTest, DraggingMovesTheSelectionWithShiftLocksStretchAndEscape)
{
    GuiNodalNode& a = node("a", 100, 100, 0);
    GuiNodalNode& b = node("b", 200, 100, 0);
    GuiNodalNode& c = node("c", 150, 100, 0);
    ASSERT_TRUE(draw_at(0, 0));
    const V2 start_a = a.get_local_pos(), start_b = b.get_local_pos(), start_c = c.get_local_pos();
    // Each drag starts afresh with all three nodes selected and a as the one held. It is one press
    // and one motion, so that motion is also the first step, the one that decides the axis.
    auto drag = [&](int dx, int dy, int state) {
        g->set_selection(set_of({&a, &b, &c}));
        g->set_preselected_item(&a);
        GuiNodalAccess::set_object_under_mouse(*g, &a);
        press(110, 110, state);
        send("EVT_ID_MOUSE_DRAG", 110 + dx, 110 + dy, kLeft | state);
    };
    auto escape = [&] { send("EVT_ID_KEY_UP", 0, 0, kLeft, FL_Escape); };
    // Shift: the first step decides the axis.
    struct Lock {
        int dx, dy;
        V2 moved;
    } locks[] = {{5, 2, V2(5, 0)}, {3, 2, V2(3, 2)}, {1, 3, V2(0, 3)}};
    for (const Lock& l : locks) {
        drag(l.dx, l.dy, FL_SHIFT);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_NODE_MOVE);
        EXPECT_EQ(a.get_local_pos(), V2(start_a.x + l.moved.x, start_a.y + l.moved.y)) << l.dx << "," << l.dy;
        EXPECT_EQ(b.get_local_pos(), V2(start_b.x + l.moved.x, start_b.y + l.moved.y));
        // Escape puts everything back without leaving the move.
        escape();
        EXPECT_EQ(a.get_local_pos(), start_a);
        EXPECT_EQ(b.get_local_pos(), start_b);
        EXPECT_EQ(c.get_local_pos(), start_c);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_NODE_MOVE);
        // The button is still held after Escape, so the gesture only ends with this release.
        left_up(110, 110);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
    }
    // Stretching: b is 100 away (the farthest), c 50.
    GuiNodalAccess::set_grid(*g, 40, false, false, true);
    drag(10, 0, 0);
    EXPECT_EQ(a.get_local_pos().x, start_a.x + 10);
    EXPECT_EQ(b.get_local_pos().x, start_b.x);
    // The shift fades with the distance from the held node: c is 50 away out of at most 100 and
    // gets 10 * (1 - 50 / 100) = 5, while b at the full distance gets 0.
    EXPECT_EQ(c.get_local_pos().x, start_c.x + 5);
    left_up(120, 110);
    // One, though four drags were released: the three that Escape put back are not reported as
    // moves. The set counts all three nodes, even b, which stayed where it was.
    EXPECT_EQ(g->moves_ended, 1);
    EXPECT_EQ(g->last_moved, 3u);
    EXPECT_EQ(GuiNodalAccess::moved_item(*g), nullptr);
}

TEST_F(InteractionTest, AReleaseAheadOfTheLastMotionsEndsTheGestureWhereTheButtonCameUp)
{
    // The toolkit sends the motions read with the release after it: the
    // release is the first event to reach the last place.
    GuiNodalNode& a = node("a", 100, 100, 0);
    GuiNodalNode& b = node("b", 250, 100, 0);
    ASSERT_TRUE(draw_at(0, 0));
    const V2 start_a = a.get_local_pos();
    struct Case {
        V2 release;
        V2 moved;
    } cases[] = {{V2(150, 140), V2(40, 30)}, {V2(120, 110), V2(10, 0)}, {V2(90, 200), V2(-20, 90)}};
    // The last motion is at (120, 110) in every case, so only the release can account for the
    // result. The shift is release minus press: (150, 140) - (110, 110) = (40, 30).
    for (const Case& c : cases) {
        g->set_selection(set_of({&a}));
        g->set_preselected_item(&a);
        GuiNodalAccess::set_object_under_mouse(*g, &a);
        press(110, 110);
        send("EVT_ID_MOUSE_DRAG", 120, 110, kLeft);
        ASSERT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_NODE_MOVE);
        const int ended = g->moves_ended;
        left_up(c.release.x, c.release.y);
        EXPECT_EQ(a.get_local_pos(), V2(start_a.x + c.moved.x, start_a.y + c.moved.y)) << c.release.x;
        EXPECT_EQ(g->moves_ended, ended + 1);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
        // Back to the start for the next case.
        a.move(start_a.x - a.get_local_x(), -(start_a.y - a.get_local_y()));
        ASSERT_EQ(a.get_local_pos(), start_a);
    }
    // A rectangle takes what lies up to the release, not up to the last motion.
    g->set_selection(CoreSet<GuiNodalNodeBase*>());
    ASSERT_TRUE(draw_at(0, 0));
    press(5, 5);
    send("EVT_ID_MOUSE_DRAG", 6, 6, kLeft);
    // This motion contains a but stops short of the right edge of b. Both nodes end up selected
    // only because the release reaches past b.
    send("EVT_ID_MOUSE_DRAG", 30 + a.get_width() + 100, 30 + a.get_height() + 100, kLeft);
    ASSERT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_MULTISELECTION_SQUARE);
    left_up(260 + b.get_width() + 10, 110 + b.get_height());
    EXPECT_EQ(g->get_selection().get_count(), 2u);
    EXPECT_TRUE(g->get_selection().contains(&a));
    EXPECT_TRUE(g->get_selection().contains(&b));
}

TEST_F(InteractionTest, TheMagnetAlignsEdgesAndCentresOfNodesAndDots)
{
    // Both nodes have the same name, hence the same size.
    GuiNodalNode& fixed = node("n", 100, 100, 0);
    GuiNodalNode& moving = node("n", 300, 200, 0);
    GuiNodalDot& dot = *g->instantiate_dot(300, 200);
    g->add_dot(dot);
    ASSERT_TRUE(draw_at(0, 0));
    const int w = fixed.get_width(), h = fixed.get_height();
    ASSERT_GT(w, 20);
    ASSERT_GT(h, 20);
    GuiNodalAccess::set_grid(*g, 40, false, true, false);
    // Keeps the item that a case does not use out of the magnet's reach.
    const V2 far(5000, 5000);
    // Ten pixels at zoom 1: a lock within 5, near within 10.
    struct Case {
        const char* name;
        GuiNodalNodeBase* item;  // dragged from (300, 200)
        V2 fixed_at, other_at;   // the fixed node, and the third item
        V2 target;               // the top left the drag asks for
        V2 landed;
        // As the table shows, 0 is no alignment, 1 is near without moving the item, 2 is locked on
        // an edge and 6 is locked on a centre. At 107 the top edge is 7 away from 100: within 10,
        // so it is near, but beyond 5, so it does not jump.
        int x_state, y_state;
    } cases[] = {
        {"left edges", &moving, V2(100, 100), far, V2(103, 250), V2(100, 250), 2, 0},
        {"left against right", &moving, V2(100, 100), far, V2(100 + w + 2, 250), V2(100 + w, 250), 2, 0},
        {"top edges near only", &moving, V2(100, 100), far, V2(250, 107), V2(250, 107), 0, 1},
        {"bottom against top", &moving, V2(100, 100), far, V2(250, 100 - h - 4), V2(250, 100 - h), 0, 2},
        {"node centre on a dot", &moving, far, V2(200, 150), V2(200 - w / 2 + 2, 150 - h / 2 - 1),
         V2(200 - w / 2, 150 - h / 2), 6, 6},
        {"dot on an edge", &dot, V2(100, 100), far, V2(102, 260), V2(100, 260), 2, 0},
        {"dot on a centre", &dot, V2(100, 100), far, V2(100 + w / 2 + 3, 100 + h / 2 - 1),
         V2(100 + w / 2, 100 + h / 2), 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whichever of the node and the dot is not being dragged becomes the third item.
        GuiNodalNodeBase* other = c.item == &moving ? static_cast<GuiNodalNodeBase*>(&dot) : &moving;
        fixed.set_local_pos(c.fixed_at);
        other->set_local_pos(c.other_at);
        c.item->set_local_pos(300, 200);
        ASSERT_TRUE(draw_at(0, 0));
        g->set_selection(*c.item);
        g->set_preselected_item(c.item);
        // Comes after the draw, whose pick pass would otherwise have replaced it.
        GuiNodalAccess::set_object_under_mouse(*g, c.item);
        // Pixel (302, 202) is the item's top left at (300, 200) plus the border. The drag adds the
        // same 2 to the target, so the move asks for exactly that target and any difference is the
        // magnet's doing.
        press(302, 202);
        send("EVT_ID_MOUSE_DRAG", c.target.x + 2, c.target.y + 2, kLeft);
        EXPECT_EQ(c.item->get_local_pos(), c.landed);
        EXPECT_EQ(g->get_magnet_state(0), c.x_state);
        EXPECT_EQ(g->get_magnet_state(1), c.y_state);
        send("EVT_ID_KEY_UP", 0, 0, kLeft, FL_Escape);
        EXPECT_EQ(c.item->get_local_pos(), V2(300, 200));
        left_up(0, 0);
    }
    ASSERT_TRUE(draw_at(0, 0));
    EXPECT_EQ(g->errors, 0);
}

TEST_F(InteractionTest, ReleasingOneNodeOverALinkAsksToInsertItButTwoDoNot)
{
    GuiNodalNode& a = node("a", 20, 40);
    GuiNodalNode& b = node("b", 260, 40);
    GuiNodalNode& m = node("m", 100, 200);
    GuiNodalNode& other = node("other", 20, 220);
    GuiNodalLink& link = g->create_link(a.get_right_anchor(), b.get_left_anchor());
    ASSERT_TRUE(draw_at(0, 0));
    for (unsigned count : {1u, 2u}) {
        g->set_selection(count == 1 ? set_of({&m}) : set_of({&m, &other}));
        g->set_preselected_item(&m);
        GuiNodalAccess::set_object_under_mouse(*g, &m);
        press(110, 210);
        send("EVT_ID_MOUSE_DRAG", 112, 212, kLeft);
        ASSERT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_NODE_MOVE);
        // Has to follow the press and the first motion: those need m under the mouse to begin the
        // move. From then on the link is what the pick pass would report, as a moved node is left
        // out of it.
        GuiNodalAccess::set_object_under_mouse(*g, &link);
        const int before = g->insertions;
        left_up(112, 212);
        EXPECT_EQ(g->insertions, before + (count == 1 ? 1 : 0)) << count;
        // The flag is true only because the override accepted the insertion. With two nodes moved
        // it is not asked at all.
        EXPECT_EQ(g->last_inserted, count == 1);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
    }
}

TEST_F(InteractionTest, TheHideActionRemovesTheSelectedNodesOfADropGraphOnly)
{
    for (const bool drop : {true, false}) {
        TestNodal& d = *new TestNodal(*window, 400, 300, drop);
        auto* a = new GuiNodalNode(d, "a", 10, 10, 0);
        auto* b = new GuiNodalNode(d, "b", 100, 10, 0);
        d.add_node(a);
        d.add_node(b);
        GuiNodalNote& note = *d.instantiate_note("n", 10, 100);
        d.add_note(note);
        // One node and one note are selected and b is not. In the drop graph a goes, while b stays
        // for not being selected and the note for not being a node; the note also stays selected.
        d.set_selection(set_of({a, &note}));
        GuiAction* hide = d.get_action("hide");
        // The action exists only in a drop graph, so in the other case there is nothing to call
        // and all the counts must stay as they were.
        ASSERT_EQ(hide != nullptr, drop);
        if (hide) hide->call(d);
        EXPECT_EQ(d.get_nodes().get_count(), drop ? 1u : 2u);
        EXPECT_EQ(d.get_notes().get_count(), 1u);
        EXPECT_EQ(d.get_selection().get_count(), drop ? 1u : 2u);
        // This graph is a second one beside the fixture's own, so each pass takes its graph down
        // itself.
        d.destroy();
    }
}

// Runs once removing the node that is held and once removing another node of the same move, as the
// graph keeps pointers to both kinds during a drag.
TEST_F(InteractionTest, RemovingAnItemDuringADragEndsTheGestureFirst)
{
    for (const bool remove_moved : {true, false}) {
        GuiNodalNode& a = node("a", 100, 100, 0);
        GuiNodalNode& b = node("b", 200, 100, 0);
        GuiNodalAccess::set_grid(*g, 40, false, true, false);
        g->set_selection(set_of({&a, &b}));
        g->set_preselected_item(&a);
        GuiNodalAccess::set_object_under_mouse(*g, &a);
        press(110, 110);
        send("EVT_ID_MOUSE_DRAG", 120, 110, kLeft);
        // Makes sure that a move is really under way; without it the checks after the removal
        // would prove nothing.
        ASSERT_NE(GuiNodalAccess::moved_item(*g), nullptr);
        g->remove_node(remove_moved ? static_cast<GuiNodalNodeBase&>(a) : b);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
        EXPECT_EQ(GuiNodalAccess::moved_item(*g), nullptr);
        // With the start positions gone, Escape has nothing to write back to a removed node.
        EXPECT_EQ(GuiNodalAccess::start_positions(*g), 0u);
        // Further drag steps, Escape and the release touch nothing that went.
        send("EVT_ID_MOUSE_DRAG", 140, 120, kLeft);
        send("EVT_ID_KEY_UP", 0, 0, kLeft, FL_Escape);
        left_up(140, 120);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
        EXPECT_EQ(GuiNodalAccess::moved_item(*g), nullptr);
        // The next pass makes its own pair of nodes at the same places, so the remaining one is
        // dropped first.
        g->clear();
    }
}
