// Link gestures of the node graph (creation from anchors, pulling ends off,
// the knife) driven by synthetic events with the real picking pass, and the
// relay dots they pass through.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gui_gl_test_support.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_of/of_command.h"

namespace {

using V2 = RUzuzVec2<int>;

// A zone derived from the anchor: not an anchor for links.
class OddAnchor : public GuiNodalNodeZoneAnchor {
public:
    // Built straight from the parent node and fixed to the left side, so a test can make one
    // without declaring a zone for it.
    OddAnchor(GuiNodalNodeBase& parent) : GuiNodalNodeZoneAnchor(parent, NODE_ANCHOR_LEFT) {}
    // Pairs with CORE_IMPLEMENT_CLASS below the anonymous namespace; both must name the same class
    // and base.
    CORE_DECLARE_CLASS(OddAnchor, GuiNodalNodeZoneAnchor)
};

// A node that refuses to give links.
class ClosedNode : public GuiNodalNode {
public:
    using GuiNodalNode::GuiNodalNode;
    // Lets a test tell whether a dot downstream passes on the answer of the node that feeds it.
    bool can_begin_link_creation() override { return false; }
};

// Records what the hooks were asked; their answers are set by the test.
class LinkNodal : public GuiNodal {
public:
    LinkNodal(GuiWidget& parent, int w, int h) : GuiNodal(parent, 0, 0, w, h, false, false) { set_allow_node_zoom(false); }
    void draw(GuiDc& dc) override
    {
        // The order matters: the base draws, glFinish() waits for the GL work to end, the pixels
        // are read, and only then does draws rise. draw_at() waits on that counter, so once it
        // returns true the shot is complete.
        GuiNodal::draw(dc);
        glFinish();
        if (capture) read_back_gl_window(*static_cast<Fl_Gl_Window*>(get_widget()), shot);
        ++draws;
    }
    bool capture = false;
    GuiTestCapture shot;  // the last frame, rows from the top, when capture is set
    bool validate_link_creation(GuiNodalNodeBase* from, GuiNodalNodeBase* to) override
    {
        // The pair is kept as handed over, before answering, so a refused link is recorded as
        // well.
        validations.push_back({from, to});
        return validate_answer;
    }
    bool on_link_remove(GuiNodalLink& link, const CoreString& command) override
    {
        // A null command is stored as "", because a std::string must not be built from a null
        // pointer. An expected "" therefore matches both a null and an empty command.
        RemoveCall call{&link, command.get_data() ? command.get_data() : "", {}};
        // The names of the open batches are copied during the call. By the time a test looks, the
        // batches are closed again and could no longer be asked for.
        for (const CoreString& name : get_application().get_command_manager().get_batch_names())
            call.batches.push_back(name.get_data());
        // Recorded before the link may be removed below. With delete_in_hook set, the stored
        // pointer serves only for comparing addresses and must not be followed.
        removals.push_back(call);
        // As a scene-bound graph does: the model connection goes, and the link with it.
        if (delete_in_hook) remove_link(&link);
        return remove_answer;
    }
    bool on_links_remove(const CoreSet<GuiNodalLink*>& links, const CoreString& command) override
    {
        // One entry for each call, holding the whole set, so a test can tell one cut of two links
        // from two cuts of one.
        cuts.push_back({links.get_items(), command.get_data() ? command.get_data() : ""});
        if (delete_in_hook)
            for (GuiNodalLink* link : links.get_items()) remove_link(link);
        return true;
    }
    // Both overrides only count; the base versions are not called.
    void begin_link_creation(const GuiNodalLink&) override { ++begins; }
    void end_link_creation() override { ++ends; }
    using GuiNodal::compute_graph_coords;
    using GuiNodal::process_link_event;
    using GuiNodal::set_preselected_item;
    using GuiNodal::get_dangling_node;
    using GuiNodal::insert_dot;
    using GuiNodal::instantiate_dot;
    using GuiNodal::segments_cross;
    using GuiNodal::set_selection;
    struct RemoveCall {
        GuiNodalLink* link;
        std::string command;
        std::vector<std::string> batches;
    };
    // The links pointers may outlive the links when delete_in_hook is set, so compare them and
    // don't dereference them.
    struct Cut {
        CoreVector<GuiNodalLink*> links;
        std::string command;
    };
    std::vector<std::pair<GuiNodalNodeBase*, GuiNodalNodeBase*>> validations;
    std::vector<RemoveCall> removals;
    std::vector<Cut> cuts;
    // By default the hooks agree to everything and remove nothing themselves; a test changes only
    // the answer it is about.
    bool validate_answer = true, remove_answer = true, delete_in_hook = false;
    int draws = 0, begins = 0, ends = 0;
};

// The bit for a held button in Fl::e_state. It is not the same as FL_Button + 1, which names the
// button in Fl::e_keysym for a press or a release.
constexpr int kLeft = FL_BUTTON1;

// Drives one graph through gestures. Events are handed to the graph directly, while what lies
// under the pointer comes from drawn frames, so the helpers alternate events with draw_at(). A
// gesture is usually find() or hover(), then drag(), then release(); drag() leaves the button
// down.
class NodalLinksTest : public GuiGlTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the graph needs its window as parent.
        GuiGlTest::SetUp();
        g = new LinkNodal(*window, 500, 400);
        g->enable_minimap(false);
        // The first call also shows the window. It rests the pointer in the bottom-right corner of
        // the 500 x 400 graph, the spot the tests return to when no item should be hovered.
        ASSERT_TRUE(draw_at(495, 395));
    }
    void TearDown() override
    {
        // These FLTK fields are global to the process, so a button or key left in them would leak
        // into the next test.
        Fl::e_state = 0;
        Fl::e_clicks = 0;
        Fl::e_keysym = 0;
        GuiGlTest::TearDown();
    }
    // Fills in the FLTK globals as a real event would and calls the graph without going through
    // FLTK's queue. x and y are relative to the graph. With the window at (100, 50) and the graph
    // at its origin, (20, 30) becomes the root position (120, 80).
    int send(const char* event, int x, int y, int state = 0, int key = 0)
    {
        Fl::e_state = state;
        Fl::e_keysym = key;
        // Zero clicks, so two presses close together are not taken for a double click.
        Fl::e_clicks = 0;
        const GuiWidget* w = g->get_window();
        Fl::e_x_root = w->get_x() + g->get_x() + x;
        Fl::e_y_root = w->get_y() + g->get_y() + y;
        return g->process_event(event);
    }
    // Puts the pointer at the point and waits for a frame drawn after the request. The pick result
    // is only up to date once this has returned true.
    bool draw_at(int x, int y)
    {
        if (!window->is_shown()) {
            window->show();
            g->show();
        }
        g->set_mouse_coords(x, y);
        // Read before redraw() is asked for, so the wait ends only on a later frame.
        const int before = g->draws;
        g->redraw();
        return pump_until([&] { return g->draws > before; });
    }
    // Hovers until the pick pass settles (a hovered dot grows its ring).
    GuiNodalItem* hover(V2 p, int state = 0)
    {
        // Each round sends the move and then draws. What one frame picks can change what the next
        // one draws, so a single round could return an item from before the change.
        for (int i = 0; i < 3; ++i) {
            send("EVT_ID_MOUSE_MOVE", p.x, p.y, state);
            // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a
            // function with a result can't do.
            EXPECT_TRUE(draw_at(p.x, p.y));
        }
        // Null when the pointer is over nothing; the ring test relies on that.
        return g->get_object_under_mouse();
    }
    // Press at a, drag to b (drawing there so that the pick pass sees it).
    void drag(V2 a, V2 b, int state = 0)
    {
        // The first drag event stays on the press point, so the gesture begins on the item found
        // there before the pointer moves off towards b.
        send("EVT_ID_MOUSE_DOWN", a.x, a.y, state | kLeft, FL_Button + 1);
        send("EVT_ID_MOUSE_DRAG", a.x, a.y, state | kLeft);
        for (int i = 0; i < 3; ++i) {
            send("EVT_ID_MOUSE_DRAG", b.x, b.y, state | kLeft);
            // A failed ASSERT leaves only this helper and not the test, which is why callers check
            // the graph's state or its link right after drag().
            ASSERT_TRUE(draw_at(b.x, b.y));
        }
    }
    // No frame is drawn here, so the release acts on what the last frame picked, or on what
    // set_hover() has put in its place since. The button bit is already gone from the state.
    void release(V2 p, int state = 0) { send("EVT_ID_MOUSE_UP", p.x, p.y, state, FL_Button + 1); }
    GuiNodalNode& node(const char* name, int x, int y)
    {
        auto* n = new GuiNodalNode(*g, name, x, y, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        g->add_node(n);
        return *n;
    }
    // A node with an output and one input zone; its input anchor.
    GuiNodalNodeZoneAnchor& input(GuiNodalNode& n)
    {
        // Only a left anchor is asked for, the one returned below, so links can enter this zone
        // but the node's own right anchor stays its output.
        auto* zone = new GuiNodalNodeZoneText(n, "in", GuiNodalNodeBase::NODE_ANCHOR_LEFT, false, false);
        n.add_zone(*zone);
        return *zone->get_left_anchor();
    }
    GuiNodalDot& dot(int x, int y)
    {
        GuiNodalDot& d = *g->instantiate_dot(x, y);
        g->add_dot(d);
        return d;
    }
    // Window pixel of an item's world position (the default view maps one unit to one pixel).
    static V2 pixel(const GuiNodalNodeBase& item, int dx = 0, int dy = 0)
    {
        // The 2 is the offset of the graph's content within the widget: a dot at (100, 100) is at
        // pixel (102, 102). This holds for the default view only; the test that zooms writes its
        // pixels out by hand.
        return V2(2 + item.get_world_x() + dx, 2 + item.get_world_y() + dy);
    }
    // A point of the link's polyline, a fraction of the way from its from end.
    static V2 on_link(const GuiNodalLink& link, double f)
    {
        const CoreArray<RUzuzVec2<double>>& p = link.get_draw_points();
        // The fraction is counted in segments, not in length. With 5 points, f = 0.1 gives t =
        // 0.4, which is 40% along the first segment, and f = 0.9 gives t = 3.6, which is 60% along
        // the last.
        const double t = f * (p.get_count() - 1);
        // Clamped so that i + 1 stays a valid index: f = 1 with 5 points gives t = 4, but i = 3
        // and u = 1, the last point. The polyline needs at least two points.
        const unsigned i = std::min(unsigned(t), p.get_count() - 2);
        const double u = t - i;
        const double x = p[i].x + (p[i + 1].x - p[i].x) * u, y = p[i].y + (p[i + 1].y - p[i].y) * u;
        // Draw points have y pointing up and pixels have it pointing down, hence the minus: a
        // point at y = -150 lies on pixel row 152.
        return V2(2 + int(std::lround(x)), 2 - int(std::lround(y)));
    }
    // A point of the link's polyline near the given end.
    static V2 near_end(const GuiNodalLink& link, const GuiNodalNodeBase& end)
    {
        // Tries both ends, because a curve's points may be stored starting from either one.
        // Staying 10% inside keeps the grip on the link and off the anchor.
        const V2 a = on_link(link, 0.1), b = on_link(link, 0.9), e = pixel(end);
        // Squared distances are enough for a comparison and stay exact in int at window sizes.
        auto d2 = [&e](V2 p) { return (p.x - e.x) * (p.x - e.x) + (p.y - e.y) * (p.y - e.y); };
        return d2(a) < d2(b) ? a : b;
    }
    // Hovers the anchor until the pick pass finds it; its pixel.
    V2 find(GuiNodalNodeZoneAnchor& anchor)
    {
        // Up to 15 probes, the exact position first and then small steps around it, since
        // something else may be picked at the centre. On success the pointer is left resting on
        // the anchor.
        for (int dx : {0, 3, -3, 6, -6})
            for (int dy : {0, 2, -2})
                if (hover(pixel(anchor, dx, dy)) == &anchor) return pixel(anchor, dx, dy);
        // Marks the test as failed but lets it run on, so the caller still gets a usable position.
        ADD_FAILURE() << "anchor not picked";
        return pixel(anchor);
    }
    // Direction counts: a link from a to b is not found when asking for b to a. The parameter g
    // hides the fixture's member of that name.
    static bool has_link(const GuiNodalNodeBase* from, const GuiNodalNodeBase* to, const GuiNodal& g)
    {
        for (GuiNodalLink* link : g.get_links())
            if (link->get_node_from() == from && link->get_node_to() == to) return true;
        return false;
    }
    // Made anew for each test, and typed as LinkNodal so that tests reach the recorded calls and
    // the members it makes public.
    LinkNodal* g = nullptr;
};

}  // namespace

CORE_IMPLEMENT_CLASS(OddAnchor, GuiNodalNodeZoneAnchor)

// ---- Creation ----------------------------------------------------------------------------------------------

TEST_F(NodalLinksTest, ALinkReleasedOnADotJoinsTheAnchorOfTheFreeSide)
{
    GuiNodalNode& a = node("a", 20, 150);
    GuiNodalNode& b = node("b", 380, 150);
    GuiNodalNodeZoneAnchor& b_in = input(b);
    GuiNodalDot& d = dot(230, 60);
    ASSERT_TRUE(draw_at(495, 395));
    // start is where the drag begins; from and to are the ends the finished link must have,
    // whichever way it was drawn.
    struct Case {
        GuiNodalNodeZoneAnchor* start;
        const GuiNodalNodeBase* from;
        const GuiNodalNodeBase* to;
    } cases[] = {
        {a.get_right_anchor(), a.get_right_anchor(), d.get_left_anchor()},  // out of an output: into the dot
        {&b_in, d.get_right_anchor(), &b_in},                               // out of an input: out of the dot
    };
    for (const Case& c : cases) {
        const V2 start = find(*c.start);
        // The first case's link stays in the graph, so the second is counted relative to this.
        const unsigned before = g->get_links().get_count();
        drag(start, pixel(d));
        ASSERT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_LINK_CREATION);
        ASSERT_NE(g->get_creation_link(), nullptr);
        // Until it completes the link is the gesture's, not the graph's.
        EXPECT_FALSE(g->get_links().contains(g->get_creation_link()));
        EXPECT_EQ(g->get_dangling_node(), c.start);
        EXPECT_EQ(g->get_object_under_mouse(), &d);
        release(pixel(d));
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
        EXPECT_EQ(g->get_creation_link(), nullptr);
        EXPECT_EQ(g->get_links().get_count(), before + 1);
        EXPECT_TRUE(has_link(c.from, c.to, *g));
        ASSERT_FALSE(g->validations.empty());
        // The hook gets the parent of the start anchor first and the dot second, in the order of
        // the gesture. That holds for the second case too, although its link runs out of the dot.
        EXPECT_EQ(g->validations.back().first, c.start->get_parent());
        EXPECT_EQ(g->validations.back().second, &d);
    }
    // Exactly one begin for each gesture, while the end hook may be called more than once.
    EXPECT_EQ(g->begins, 2);
    EXPECT_GE(g->ends, 2);
    g->clear();
}

TEST_F(NodalLinksTest, ALinkDrawnByHandIsDrawnAsTheGraphDrawsItWhenItIsMadeAgain)
{
    // b's input a little right of a's output and far below it: a complete
    // link there is one segment, the gesture's link a curve.
    GuiNodalNode& a = node("a", 20, 40);
    GuiNodalNode& b = node("b", 20, 300);
    GuiNodalNodeZoneAnchor& b_in = input(b);
    ASSERT_TRUE(draw_at(495, 395));
    // Copies the points into plain pairs, which outlive the link and can be compared with ==.
    const auto points = [](const GuiNodalLink& link) {
        std::vector<std::pair<double, double>> out;
        for (const RUzuzVec2<double>& p : link.get_draw_points()) out.emplace_back(p.x, p.y);
        return out;
    };
    // The columns of the ends as a complete link between them has them: its
    // curve runs from its lower end (b's input) to a's output.
    const auto complete = [&] {
        // A throwaway link measures the geometry: it is drawn once so that its points exist, then
        // removed so that the graph has no links when the real gesture starts.
        GuiNodalLink& probe = g->create_link(a.get_right_anchor(), &b_in);
        EXPECT_TRUE(draw_at(495, 395));
        const auto p = points(probe);
        g->remove_link(&probe);
        return p;
    };
    const auto curved = complete();
    ASSERT_GT(curved.size(), 2u);
    // The front is b's input and the back a's output, so dx is how far the input lies to the right
    // of the output, here negative. If the output is at 120 and the input at 20, dx is -100, b
    // moves by 112 and the input ends at 132, which is 12 to the right.
    const int dx = int(std::lround(curved.front().first - curved.back().first));
    b.set_local_pos(b.get_local_pos().x - dx + 12, b.get_local_pos().y);
    ASSERT_TRUE(draw_at(495, 395));
    // Confirms the move worked: without a single segment here, the comparison at the end would not
    // cover the intended case.
    ASSERT_EQ(complete().size(), 2u);
    const V2 start = find(*a.get_right_anchor());
    const V2 target = find(b_in);
    drag(start, target);
    ASSERT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_LINK_CREATION);
    release(target);
    ASSERT_EQ(g->get_links().get_count(), 1u);
    GuiNodalLink* drawn = g->get_links().get_items()[0];
    ASSERT_TRUE(draw_at(495, 395));
    // Points and shapes are taken before the link is removed, as drawn is not valid after that.
    const auto by_hand = points(*drawn);
    const uint32_t shapes = drawn->get_shapes();
    // Made again between the same ends, as a reload makes it.
    g->remove_link(drawn);
    GuiNodalLink& again = g->create_link(a.get_right_anchor(), &b_in);
    ASSERT_TRUE(draw_at(495, 395));
    EXPECT_EQ(shapes, again.get_shapes());
    EXPECT_EQ(points(again).size(), 2u);
    EXPECT_EQ(by_hand, points(again));
    g->clear();
}

TEST_F(NodalLinksTest, ALinkZoomedOutOfViewReadsThePointsItDrawsInView)
{
    // b's input left of a's output and below it: a curve back around.
    GuiNodalNode& a = node("a", 200, 40);
    GuiNodalNode& b = node("b", 20, 300);
    GuiNodalLink& link = g->create_link(a.get_right_anchor(), &input(b));
    ASSERT_TRUE(draw_at(495, 395));
    const auto points = [&link] {
        std::vector<std::pair<double, double>> out;
        for (const RUzuzVec2<double>& p : link.get_draw_points()) out.emplace_back(p.x, p.y);
        return out;
    };
    const auto at_first_zoom = points();
    // More than two points means a curve, whose division can depend on the zoom; a straight
    // segment would look the same at both zooms and prove nothing.
    ASSERT_GT(at_first_zoom.size(), 2u);
    // Kept so that the view can return to the same place with only the zoom changed.
    const int x = g->get_view_x_setting(), y = g->get_view_y_setting(), zoom = g->get_zoom_factor();
    const RUzuzVec4<int> in_view = g->get_view_area();
    // Zoomed in with the view far to the right: the link is out of it.
    g->set_view(x + 5000, y, zoom / 3);
    ASSERT_TRUE(draw_at(495, 395));
    EXPECT_FALSE(link.meets_area(g->get_view_area(), 1.0));
    // Read while the link is out of view, so this must already give the points for the new zoom
    // and not those left from the first frame.
    const auto read_aside = points();
    EXPECT_TRUE(link.meets_area(in_view, 1.0));
    // Back over the link at that zoom: it draws the points read aside.
    g->set_view(x, y, zoom / 3);
    ASSERT_TRUE(draw_at(495, 395));
    ASSERT_TRUE(link.meets_area(g->get_view_area(), 1.0));
    // The number of points differs between the two zooms, so the equality below can't be met by
    // stale points from the first one.
    EXPECT_NE(points().size(), at_first_zoom.size());
    EXPECT_EQ(read_aside, points());
    g->clear();
}

TEST_F(NodalLinksTest, ARefusedOrMisplacedReleaseDeletesTheNewLinkAndChangesNothing)
{
    GuiNodalNode& a = node("a", 20, 150);
    GuiNodalNode& b = node("b", 350, 150);
    GuiNodalNodeZoneAnchor& b_in = input(b);
    // It is never searched for with the pointer; a case puts it under the mouse through
    // set_hover().
    auto* odd = new OddAnchor(b);
    ASSERT_TRUE(draw_at(495, 395));
    // Both pixels are found once and reused, since the nodes don't move between the cases.
    const V2 start = find(*a.get_right_anchor());
    const V2 target = find(b_in);
    struct Case {
        const char* name;
        bool accept;
        bool over_odd;
        bool over_nothing;
    } cases[] = {{"refused", false, false, false}, {"anchor subclass", true, true, false}, {"empty space", true, false, true}};
    for (const Case& c : cases) {
        g->validate_answer = c.accept;
        g->validations.clear();
        // The previous case left the pointer at its drop point, so the start anchor has to be
        // picked again before the press.
        hover(start);
        drag(start, c.over_nothing ? V2(250, 350) : target);
        ASSERT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_LINK_CREATION) << c.name;
        // Replaces the item picked by the last drag frame. It has to come after drag(), whose
        // frames would pick b_in again, and before the release that reads it.
        if (c.over_odd) g->set_hover(g->get_preselected_item(), odd, nullptr);
        release(c.over_nothing ? V2(250, 350) : target);
        EXPECT_EQ(g->get_links().get_count(), 0u) << c.name;
        // The anchors keep their own lists of links, so both ends are checked as well as the
        // graph.
        EXPECT_EQ(a.get_right_anchor()->get_links_count(), 0u) << c.name;
        EXPECT_EQ(b_in.get_links_count(), 0u) << c.name;
        EXPECT_EQ(g->get_creation_link(), nullptr) << c.name;
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE) << c.name;
        // Only a plain anchor is offered to the hook.
        EXPECT_EQ(g->validations.size(), c.accept ? 0u : 1u) << c.name;
    }
    g->clear();
}

TEST_F(NodalLinksTest, ShiftDraggingFromASelectedNodeLinksEverySelectedNodeToTheTarget)
{
    GuiNodalNode& a = node("a", 20, 40);
    GuiNodalNode& b = node("b", 20, 140);
    GuiNodalNode& c = node("c", 20, 240);
    GuiNodalNode& t = node("t", 350, 140);
    GuiNodalNodeZoneAnchor& t_in = input(t);
    CoreSet<GuiNodalNodeBase*> selected;
    // The casts give the braced list a single element type, which the loop needs.
    for (GuiNodalNodeBase* n : {static_cast<GuiNodalNodeBase*>(&a), static_cast<GuiNodalNodeBase*>(&b),
                                static_cast<GuiNodalNodeBase*>(&c)})
        selected.add(n);
    g->set_selection(selected);
    ASSERT_TRUE(draw_at(495, 395));
    const V2 start = find(*b.get_right_anchor());
    const V2 target = find(t_in);
    hover(start, FL_SHIFT);
    drag(start, target, FL_SHIFT);
    ASSERT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_LINK_CREATION);
    // The link from b, where the drag began, is the main creation link; these two are the extra
    // ones from a and c, three in all after the release.
    EXPECT_EQ(g->get_creation_links().get_count(), 2u);
    release(target, FL_SHIFT);
    EXPECT_EQ(g->get_links().get_count(), 3u);
    for (GuiNodalNode* n : {&a, &b, &c}) EXPECT_TRUE(has_link(n->get_right_anchor(), &t_in, *g)) << n->get_name().get_data();
    EXPECT_EQ(g->get_creation_links().get_count(), 0u);
    // The hook is asked once for the whole gesture, not once for each of the three links.
    EXPECT_EQ(g->validations.size(), 1u);
    g->clear();
}

TEST_F(NodalLinksTest, ALinkDraggedIntoAnotherGraphFollowsTheDragAndGoesBackWhenItReturns)
{
    GuiNodalNode& a = node("a", 20, 150);
    // The source graph: a link being dragged out of a's output.
    auto& source = *new LinkNodal(*window, 200, 100);
    auto* sa = new GuiNodalNode(source, "sa", 10, 10, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    source.add_node(sa);
    // A null target leaves the link's second end open, as during a drag. The creation link and the
    // state are then set by hand, in place of a real gesture in this graph.
    GuiNodalLink& dragged = source.create_link(sa->get_right_anchor(), nullptr);
    source.set_creation_link(&dragged);
    source.set_state(GuiNodal::GRAPH_STATE_LINK_CREATION);
    // Shared by all widgets, so it has to be reset before the test ends; it is how g learns which
    // graph the drag comes from.
    GuiWidget::set_dnd_widget(&source);

    // Over this graph, the subclass forwards the drag from an anchor of its own.
    g->set_preselected_item(a.get_right_anchor());
    EXPECT_TRUE(g->process_link_event("EVT_ID_MOUSE_DRAG", true));
    EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_LINK_CREATION);
    ASSERT_NE(g->get_creation_link(), nullptr);
    // The event went to g, yet the source's link changes state too: g reaches it through the
    // drag-and-drop widget.
    EXPECT_EQ(dragged.get_state(), GuiNodalLink::LINK_STATE_CREATION_DND);
    // Not the source: leaving drops this graph's link.
    EXPECT_TRUE(g->process_link_event("LEAVE_DND_DST", false));
    EXPECT_EQ(g->get_creation_link(), nullptr);
    EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
    // g is not the source of the drag, so a return to the source is not its event and is left
    // unhandled.
    EXPECT_FALSE(g->process_link_event("RENTER_DND_SRC", false));
    // Back over the source: its link is a plain creation again.
    EXPECT_TRUE(source.process_link_event("RENTER_DND_SRC", false));
    EXPECT_EQ(dragged.get_state(), GuiNodalLink::LINK_STATE_CREATION);
    // The reverse: the source never took the role of a destination, so leaving one is not its
    // event.
    EXPECT_FALSE(source.process_link_event("LEAVE_DND_DST", false));
    // A release elsewhere while another widget drags is not this graph's.
    g->set_state(GuiNodal::GRAPH_STATE_LINK_CREATION);
    EXPECT_FALSE(g->process_link_event("EVT_ID_MOUSE_UP", false));
    g->set_state(GuiNodal::GRAPH_STATE_IDLE);
    // Cleared before the source is emptied, so that no drag still refers to it.
    GuiWidget::set_dnd_widget(nullptr);
    source.clear();
    g->clear();
}

// ---- Pulling an end off ----------------------------------------------------------------------------------------

TEST_F(NodalLinksTest, APulledEndGoesBackReconnectsOrIsRemovedAsTheHooksAnswer)
{
    GuiNodalNode& a = node("a", 20, 150);
    GuiNodalNode& b = node("b", 330, 150);
    GuiNodalNode& c = node("c", 330, 300);
    GuiNodalNodeZoneAnchor& b_in = input(b);
    GuiNodalNodeZoneAnchor& c_in = input(c);
    ASSERT_TRUE(draw_at(495, 395));
    const V2 own = find(b_in);
    const V2 other = find(c_in);
    // One drop with the two hook answers, and what must follow. The "-" is needed because an empty
    // command is itself an expected value, in the cases that drop on another anchor.
    struct Case {
        const char* name;
        V2 drop;
        bool remove_answer, validate_answer;
        // Expected: hook command ("-" when not called), batches open, the link's fate.
        const char* command;
        bool in_batch;
        enum { RESTORED, RECONNECTED, DELETED } fate;
    } cases[] = {
        {"own anchor", own, true, true, "-", false, Case::RESTORED},
        {"empty space, accepted", V2(250, 40), true, true, "RemoveLink", false, Case::DELETED},
        {"empty space, refused", V2(250, 40), false, true, "RemoveLink", false, Case::RESTORED},
        {"other anchor", other, true, true, "", true, Case::RECONNECTED},
        {"other anchor, refused removal", other, false, true, "", true, Case::RESTORED},
        {"other anchor, refused link", other, true, false, "", true, Case::DELETED},
    };
    for (const Case& k : cases) {
        GuiNodalLink& link = g->create_link(a.get_right_anchor(), &b_in);
        ASSERT_TRUE(draw_at(495, 395));
        g->removals.clear();
        g->remove_answer = k.remove_answer;
        g->validate_answer = k.validate_answer;
        // Gripping near b's end decides which end comes off: b_in is detached, and a's output
        // stays as the dangling node.
        const V2 grip = near_end(link, b_in);
        ASSERT_EQ(hover(grip), &link) << k.name;
        drag(grip, k.drop);
        ASSERT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_LINK_DESTRUCTION) << k.name;
        ASSERT_EQ(g->get_destruction_link(), &link);
        EXPECT_EQ(link.get_detached_node(), &b_in);
        EXPECT_EQ(g->get_dangling_node(), a.get_right_anchor());
        release(k.drop);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE) << k.name;
        EXPECT_EQ(g->get_destruction_link(), nullptr) << k.name;
        if (std::string(k.command) == "-") {
            EXPECT_TRUE(g->removals.empty()) << k.name;
        } else {
            ASSERT_EQ(g->removals.size(), 1u) << k.name;
            // Only the address is compared, since in the cases that end in DELETED the link no
            // longer exists.
            EXPECT_EQ(g->removals[0].link, &link);
            EXPECT_EQ(g->removals[0].command, k.command) << k.name;
            // Dropped in empty space, the hook gets the command "RemoveLink" with no batch open.
            // Dropped on another anchor, it gets an empty command inside a batch of that name,
            // which groups the removal with the new connection.
            EXPECT_EQ(g->removals[0].batches, k.in_batch ? std::vector<std::string>{"RemoveLink"} : std::vector<std::string>{})
                << k.name;
        }
        // Checked for every outcome, so a refusal halfway through must close the batch as well.
        EXPECT_EQ(g->get_application().get_command_manager().get_batch_level(), 0u);
        switch (k.fate) {
        case Case::RESTORED:
            // Membership is tested by address first; only a link still in the graph may be read on
            // the lines below.
            ASSERT_TRUE(g->get_links().contains(&link)) << k.name;
            EXPECT_EQ(link.get_state(), GuiNodalLink::LINK_STATE_NORMAL);
            EXPECT_EQ(link.get_node_to(), &b_in) << k.name;
            break;
        case Case::RECONNECTED:
            ASSERT_TRUE(g->get_links().contains(&link)) << k.name;
            EXPECT_EQ(link.get_state(), GuiNodalLink::LINK_STATE_NORMAL);
            EXPECT_EQ(link.get_node_to(), &c_in) << k.name;
            EXPECT_EQ(b_in.get_links_count(), 0u);
            break;
        case Case::DELETED:
            // This also covers the drop where removal is accepted but the new link is refused: the
            // old connection has been given up, so the link is not put back.
            EXPECT_EQ(g->get_links().get_count(), 0u) << k.name;
            EXPECT_EQ(a.get_right_anchor()->get_links_count(), 0u) << k.name;
            break;
        }
        // Empties the graph of links so that the next case starts with its own link only.
        for (GuiNodalLink* left : g->get_links().get_items()) g->remove_link(left);
    }
}

TEST_F(NodalLinksTest, HooksThatDeleteTheLinksEndTheGesturesWithoutTouchingThemAgain)
{
    GuiNodalNode& a = node("a", 20, 150);
    GuiNodalNode& b = node("b", 330, 150);
    GuiNodalNode& c = node("c", 330, 300);
    GuiNodalNodeZoneAnchor& b_in = input(b);
    GuiNodalNodeZoneAnchor& c_in = input(c);
    ASSERT_TRUE(draw_at(495, 395));
    const V2 other = find(c_in);
    // Stays on for the rest of the test, so the knife's hook removes its links too.
    g->delete_in_hook = true;
    // The two paths through a release that call the removal hook: a plain removal in empty space
    // and a reconnection to another anchor, which must not go on with the deleted link.
    for (const V2& drop : {V2(250, 40), other}) {
        GuiNodalLink& link = g->create_link(a.get_right_anchor(), &b_in);
        ASSERT_TRUE(draw_at(495, 395));
        const V2 grip = near_end(link, b_in);
        ASSERT_EQ(hover(grip), &link);
        drag(grip, drop);
        // link is a dangling reference once the release below has run, so nothing after it reads
        // the link.
        ASSERT_EQ(g->get_destruction_link(), &link);
        release(drop);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
        EXPECT_EQ(g->get_destruction_link(), nullptr);
        EXPECT_TRUE(g->get_links().is_empty());
        EXPECT_EQ(a.get_right_anchor()->get_links_count(), 0u);
        EXPECT_EQ(g->get_application().get_command_manager().get_batch_level(), 0u);
    }
    // The knife: the hook removes what it is handed.
    GuiNodalDot& d1 = dot(40, 350);
    GuiNodalDot& d2 = dot(400, 350);
    g->create_link(d1.get_right_anchor(), d2.get_left_anchor());
    ASSERT_TRUE(draw_at(495, 395));
    g->set_state(GuiNodal::GRAPH_STATE_KNIFE);
    // Knife points have y pointing up. The link between the dots runs along y = -350, and the
    // stroke from (200, -300) to (210, -400) crosses it at x = 205.
    g->add_knife_point(200, -300);
    g->add_knife_point(210, -400);
    send("EVT_ID_MOUSE_UP", 200, 200, 0, FL_Button + 3);
    ASSERT_EQ(g->cuts.size(), 1u);
    EXPECT_TRUE(g->get_links().is_empty());
    EXPECT_TRUE(g->get_links_cut().is_empty());
    g->clear();
}

TEST_F(NodalLinksTest, AnEndPulledOffADotAndDroppedOnThatDotGoesBack)
{
    GuiNodalNode& a = node("a", 20, 150);
    GuiNodalDot& d = dot(300, 175);
    GuiNodalLink& link = g->create_link(a.get_right_anchor(), d.get_left_anchor());
    ASSERT_TRUE(draw_at(495, 395));
    const V2 grip = near_end(link, d);
    ASSERT_EQ(hover(grip), &link);
    // 12 pixels below the centre is outside the disc of radius 5 but within the ring, which
    // reaches 10 pixels further.
    drag(grip, pixel(d, 0, 12));
    ASSERT_EQ(g->get_destruction_link(), &link);
    // Over the dot's own right quarter (the ring shows once the dot is hovered): still the same dot.
    hover(pixel(d), kLeft);
    // The button bit stays set while hovering, so the moves belong to the pull still in progress.
    ASSERT_EQ(hover(pixel(d, 12, 0), kLeft), d.get_right_anchor());
    release(pixel(d, 12, 0));
    EXPECT_TRUE(g->removals.empty());
    // Released on the right anchor, yet the link returns to the left one it came from, and no hook
    // is asked.
    EXPECT_EQ(link.get_node_to(), d.get_left_anchor());
    EXPECT_EQ(link.get_state(), GuiNodalLink::LINK_STATE_NORMAL);
    g->clear();
}

TEST_F(NodalLinksTest, InsertingADotSplitsTheLinkInItsShapes)
{
    GuiNodalNode& a = node("a", 20, 150);
    GuiNodalNode& b = node("b", 380, 150);
    GuiNodalLink& link = g->create_link(a.get_right_anchor(), b.get_left_anchor());
    // A shape other than the default, so that the comparison below shows the shapes were copied to
    // both halves.
    link.set_shape(GuiNodalLink::LINK_SHAPE_DASHED);
    const uint32_t shapes = link.get_shapes();
    // insert_dot() takes no position; the dot lands at the mouse coordinates set here.
    g->set_mouse_coords(250, 100);
    g->insert_dot(link);
    ASSERT_EQ(g->get_links().get_count(), 2u);
    ASSERT_EQ(g->get_selection().get_count(), 1u);
    auto* d = dynamic_cast<GuiNodalDot*>(g->get_selection()[0]);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(g->get_nodes().contains(d));
    EXPECT_TRUE(has_link(a.get_right_anchor(), d->get_left_anchor(), *g));
    EXPECT_TRUE(has_link(d->get_right_anchor(), b.get_left_anchor(), *g));
    for (GuiNodalLink* l : g->get_links()) EXPECT_EQ(l->get_shapes(), shapes);
    const V2 graph = g->compute_graph_coords(250, 100);
    // Graph coordinates have y pointing up while a dot's centre has it pointing down, hence the
    // sign change.
    EXPECT_EQ(d->get_center(), V2(graph.x, -graph.y));
    g->clear();
}

// ---- Knife -----------------------------------------------------------------------------------------------------

TEST_F(NodalLinksTest, TheKnifeCutsTheLinksItCrossesButNotThoseItTouchesOrRunsAlong)
{
    GuiNodalDot& a = dot(40, 150);
    GuiNodalDot& b = dot(400, 150);
    GuiNodalDot& c = dot(40, 300);
    GuiNodalDot& d = dot(400, 300);
    GuiNodalLink& ab = g->create_link(a.get_right_anchor(), b.get_left_anchor());
    GuiNodalLink& cd = g->create_link(c.get_right_anchor(), d.get_left_anchor());
    ASSERT_TRUE(draw_at(495, 395));
    // Ends at the same height: each link is one straight segment (GL coordinates, y up).
    ASSERT_EQ(ab.get_draw_points().get_count(), 2u);
    const RUzuzVec2<double> p0 = ab.get_draw_points()[0], p1 = ab.get_draw_points()[1];
    ASSERT_EQ(p0.y, p1.y);
    // The paths below are built from the drawn segment itself, so that touching and running along
    // it are exact and not off by a pixel.
    const int y = int(p0.y), x0 = int(p0.x), x1 = int(p1.x), mid = (x0 + x1) / 2;
    const int y2 = int(cd.get_draw_points()[0].y);
    // path is the knife's stroke, one point at a time; cut lists the links that must reach the
    // hook, where empty means the hook is not called at all.
    struct Case {
        const char* name;
        std::vector<V2> path;
        std::vector<GuiNodalLink*> cut;
    } cases[] = {
        {"crosses ab", {V2(mid, y + 20), V2(mid, y - 20)}, {&ab}},
        {"ends on ab", {V2(mid, y + 20), V2(mid, y)}, {}},
        {"touches ab's end", {V2(x1, y + 20), V2(x1, y), V2(x1 + 20, y + 20)}, {}},
        {"along ab", {V2(x0 + 10, y), V2(x1 - 10, y)}, {}},
        {"crosses both", {V2(mid, y + 20), V2(mid + 5, y2 - 20)}, {&ab, &cd}},
        {"crosses ab twice", {V2(mid, y + 20), V2(mid, y - 20), V2(mid + 10, y + 20)}, {&ab}},
    };
    for (const Case& k : cases) {
        g->cuts.clear();
        // A finished cut returns the graph to idle, so each case enters the knife state again.
        g->set_state(GuiNodal::GRAPH_STATE_KNIFE);
        for (const V2& p : k.path) g->add_knife_point(p.x, p.y);
        send("EVT_ID_MOUSE_UP", 200, 200, 0, FL_Button + 3);
        EXPECT_EQ(g->get_state(), GuiNodal::GRAPH_STATE_IDLE);
        EXPECT_EQ(g->get_knife_path().get_count(), 0u);
        EXPECT_TRUE(g->get_links_cut().is_empty());
        if (k.cut.empty()) {
            EXPECT_TRUE(g->cuts.empty()) << k.name;
            continue;
        }
        ASSERT_EQ(g->cuts.size(), 1u) << k.name;
        EXPECT_EQ(g->cuts[0].command, "Disconnect");
        // The equal count together with the lookups below makes this an exact match. It also shows
        // that a link crossed twice is listed once.
        ASSERT_EQ(g->cuts[0].links.get_count(), k.cut.size()) << k.name;
        for (GuiNodalLink* l : k.cut) EXPECT_TRUE(g->cuts[0].links.exists(l)) << k.name;
        // The base hook removes nothing.
        EXPECT_EQ(g->get_links().get_count(), 2u);
    }
    g->clear();
}

TEST(NodalKnife, TheCrossingTestMatchesExactRationalArithmeticOnRandomSegments)
{
    // The parameters of the meeting point as exact fractions: both strictly inside (0, 1).
    auto brute = [](V2 a, V2 b, V2 p, V2 q) {
        using I = __int128;
        auto cross = [](I ux, I uy, I vx, I vy) { return ux * vy - uy * vx; };
        // d is the cross product of the two directions; t / d and u / d are the positions of the
        // meeting point along a-b and p-q. For (0,0)-(2,2) and (0,2)-(2,0), d = -8 and t = u = -4,
        // so both are one half: a crossing.
        I d = cross(I(b.x) - a.x, I(b.y) - a.y, I(q.x) - p.x, I(q.y) - p.y);
        // Parallel and collinear segments, and those of zero length, have no single meeting point
        // and count as not crossing.
        if (d == 0) return false;
        I t = cross(I(p.x) - a.x, I(p.y) - a.y, I(q.x) - p.x, I(q.y) - p.y);
        I u = cross(I(p.x) - a.x, I(p.y) - a.y, I(b.x) - a.x, I(b.y) - a.y);
        // Makes d positive so that the fractions can be compared without dividing: -8, -4, -4
        // becomes 8, 4, 4, and 0 < 4 < 8 holds. A touch at an end gives t or u equal to 0 or d and
        // fails the strict test.
        if (d < 0) d = -d, t = -t, u = -u;
        return t > 0 && t < d && u > 0 && u < d;
    };
    // The fixed seed gives the same segments on every run, so a failure can be repeated.
    std::mt19937_64 random(154);
    // The largest lattice value is 3 * 600000 = 1800000, within the wide range. Differences reach
    // 4000000 and their products 1.6e13, far beyond 32 bits, so the tested function has to widen
    // its arithmetic.
    std::uniform_int_distribution<int> wide(-2000000, 2000000), small(-3, 3), scale(1, 600000);
    int crossing = 0, degenerate = 0;
    for (int i = 0; i < 10000; ++i) {
        V2 v[4];
        if (i % 2 == 0) {
            for (V2& p : v) p = V2(wide(random), wide(random));
        } else {
            // A coarse lattice, scaled up to the range: touching and collinear pairs are common.
            const int s = scale(random);
            // Each point takes one of only 7 x 7 positions, so shared ends and points on a line
            // come up often, which the wide draw would hardly produce.
            for (V2& p : v) p = V2(small(random) * s, small(random) * s);
        }
        const bool expected = brute(v[0], v[1], v[2], v[3]);
        ASSERT_EQ(LinkNodal::segments_cross(v[0], v[1], v[2], v[3]), expected)
            << v[0].x << "," << v[0].y << " " << v[1].x << "," << v[1].y << " / " << v[2].x << "," << v[2].y << " "
            << v[3].x << "," << v[3].y;
        crossing += expected;
        // Counts the lattice pairs that don't cross, whether they touch, are collinear or simply
        // lie apart.
        if (!expected && i % 2 == 1) ++degenerate;
    }
    // Both answers are well represented.
    EXPECT_GT(crossing, 1000);
    EXPECT_GT(degenerate, 1000);
}

// ---- Dots ------------------------------------------------------------------------------------------------------

TEST_F(NodalLinksTest, ADotIsPlacedByItsCentreAndSizedByOneDiameter)
{
    auto* d = new GuiNodalDot(*g, GuiNodalNodeBase::NODE_ANCHOR_SIDES, 9);
    g->add_dot(*d);
    // move_to() places the corner of the dot's box, so the centre lands half the diameter further
    // on: half of 9 is rounded up to 5. set_center() and set_origin() below set the position
    // directly.
    d->move_to(100, 100);
    EXPECT_EQ(d->get_center(), V2(105, 105));
    EXPECT_EQ(d->get_width(), 9);
    EXPECT_EQ(d->get_height(), 9);
    d->set_height(12);
    EXPECT_EQ(d->get_width(), 12);
    d->set_center(V2(7, 8));
    EXPECT_EQ(d->get_local_pos(), V2(7, 8));
    d->set_origin(V2(-4, 3));
    EXPECT_EQ(d->get_local_pos(), V2(-4, 3));
    // Brings the world position in line with the new local one before the box is read.
    d->compute_world_pos();
    RUzuzVec2<int> min, max;
    d->get_bbox(min, max);
    // The centre is (-4, 3) and the radius 6, so x runs from -10 to 2. In y the box points up: the
    // centre is at -3, min holds the upper edge 3 and max the lower edge -9.
    EXPECT_EQ(min, V2(-10, 3));
    EXPECT_EQ(max, V2(2, -9));
    // Links end at the centre, on both sides.
    GuiNodalNode& a = node("a", 20, 20);
    GuiNodalLink& in = g->create_link(a.get_right_anchor(), d->get_left_anchor());
    GuiNodalLink& out = g->create_link(d->get_right_anchor(), a.get_left_anchor());
    ASSERT_TRUE(draw_at(495, 395));
    EXPECT_EQ(d->get_left_anchor()->get_in_link_x(), d->get_world_x());
    EXPECT_EQ(d->get_left_anchor()->get_in_link_y(), d->get_world_y());
    EXPECT_EQ(d->get_right_anchor()->get_out_link_x(), d->get_world_x());
    EXPECT_EQ(d->get_right_anchor()->get_out_link_y(), d->get_world_y());
    EXPECT_EQ(in.get_node_to(), d->get_left_anchor());
    EXPECT_EQ(out.get_node_from(), d->get_right_anchor());
    g->clear();
}

TEST_F(NodalLinksTest, TheInputNodeIsFoundThroughChainsOfDotsAndACycleFeedsNothing)
{
    // A walk that never ends would hang the run: the alarm ends it instead.
    alarm(120);
    auto* closed = new ClosedNode(*g, "closed", 20, 20, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    g->add_node(closed);
    GuiNodalDot& d1 = dot(200, 20);
    GuiNodalDot& d2 = dot(250, 20);
    // With nothing linked to its input a dot has no input node, and it then allows links by
    // itself.
    EXPECT_EQ(d2.get_input_node(), nullptr);
    EXPECT_TRUE(d2.can_begin_link_creation());
    g->create_link(closed->get_right_anchor(), d1.get_left_anchor());
    g->create_link(d1.get_right_anchor(), d2.get_left_anchor());
    // Found in two steps, from d2 back to d1 and from there to the node.
    EXPECT_EQ(d2.get_input_node(), closed);
    EXPECT_EQ(d1.get_input_node(), closed);
    // The dots answer for the node that feeds them, anchors included.
    EXPECT_FALSE(d2.can_begin_link_creation());
    EXPECT_FALSE(d2.get_right_anchor()->can_begin_link_creation());

    GuiNodalDot& e1 = dot(200, 200);
    GuiNodalDot& e2 = dot(250, 200);
    GuiNodalDot& e3 = dot(300, 200);
    g->create_link(e1.get_right_anchor(), e2.get_left_anchor());
    g->create_link(e2.get_right_anchor(), e3.get_left_anchor());
    // Closes the ring: walking back from e1 leads to e3, e2 and e1 again, without ever meeting a
    // real node.
    g->create_link(e3.get_right_anchor(), e1.get_left_anchor());
    for (GuiNodalDot* e : {&e1, &e2, &e3}) {
        EXPECT_EQ(e->get_input_node(), nullptr);
        EXPECT_TRUE(e->can_begin_link_creation());
    }
    // Cancels the alarm, which would otherwise end whatever test is running when it goes off.
    alarm(0);
    EXPECT_EQ(d1.get_parent_node(), nullptr);
    g->clear();
}

TEST_F(NodalLinksTest, AHoveredDotPicksItsAnchorsOnTheSidesOfItsRing)
{
    GuiNodalDot& d = dot(250, 200);
    ASSERT_TRUE(draw_at(495, 395));
    // The centre has to be hovered first, because the anchors can be picked only while the ring is
    // shown.
    EXPECT_EQ(hover(pixel(d)), &d);
    ASSERT_TRUE(d.get_is_highlighted());
    // Ten screen pixels beyond the dot's radius of 5: the side quarters of the ring.
    EXPECT_EQ(hover(pixel(d, -12, 0)), d.get_left_anchor());
    EXPECT_EQ(hover(pixel(d, 12, 0)), d.get_right_anchor());
    // Above the centre the ring belongs to the dot itself; only its side quarters are anchors.
    EXPECT_EQ(hover(pixel(d, 0, -12)), &d);
    g->clear();
}

TEST_F(NodalLinksTest, TheScreenSizeFlagKeepsTheDiscAndPickSquareOnScreenButNotTheRing)
{
    GuiNodalDot& plain = dot(100, 100);
    GuiNodalDot& screen = dot(300, 100);
    screen.set_screen_size(true);
    // Zoom ratio 0.5: a pixel is two graph units, and pixel = 2 + world / 2.
    g->set_view(0, -2 * g->get_graph_zone_height(), 2 * g->get_graph_zone_height());
    ASSERT_FLOAT_EQ(g->get_zoom_ratio(), 0.5f);
    // Both dots are marked dirty, so the next frame builds them with the new zoom and flag.
    plain.set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    screen.set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    // Has to be set before the draw, as the frame is read back inside draw().
    g->capture = true;
    ASSERT_TRUE(draw_at(495, 395));
    EXPECT_EQ(plain.get_pick_square(), RUzuzVec4<int>(-5, 5, -5, 5));
    // 10 graph units are 5 pixels at this zoom, the same as on screen at the default view; the
    // plain dot keeps its 5 units and shrinks to 2.5 pixels.
    EXPECT_EQ(screen.get_pick_square(), RUzuzVec4<int>(-10, 10, -10, 10));
    // The disc: 5 pixels across screen-sized (10 units at this zoom), 2.5 plain.
    const V2 p(52, 52), q(152, 52);
    // Taken at (102, 82), midway between the dots and below them, where neither is drawn.
    const uint32_t background = g->shot.at(p.x + 50, p.y + 30);
    EXPECT_NE(g->shot.at(p.x, p.y), background);
    EXPECT_NE(g->shot.at(q.x, q.y), background);
    // Four pixels from the centre tells the sizes apart: inside a radius of 5, outside one of 2.5.
    EXPECT_NE(g->shot.at(q.x + 4, q.y), background);
    EXPECT_EQ(g->shot.at(p.x + 4, p.y), background);
    if (HasFailure()) g->shot.write_png("nodal_dot_screen_size.png");
    g->capture = false;
    // The ring: ten pixels beyond the scaled radius on both (12.5 pixels).
    for (GuiNodalDot* d : {&plain, &screen}) {
        const V2 c = d == &plain ? p : q;
        EXPECT_EQ(hover(c), d);
        // 11 pixels lies inside the ring's edge at 2.5 + 10 = 12.5 and 15 lies outside it, for the
        // screen-sized dot as well.
        EXPECT_EQ(hover(V2(c.x - 11, c.y)), d->get_left_anchor());
        EXPECT_EQ(hover(V2(c.x + 11, c.y)), d->get_right_anchor());
        EXPECT_EQ(hover(V2(c.x + 15, c.y)), nullptr);
        // Moves the pointer away so that this dot's ring is gone before the next one is hovered.
        hover(V2(495, 395));
    }
    g->clear();
}
