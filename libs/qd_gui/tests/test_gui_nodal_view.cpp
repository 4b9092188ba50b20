// The node graph's view: conversions, resizing, fitting and its animation
// on a fake clock, automatic scrolling per widget, node zoom, the minimap,
// and the degenerate sizes (a widget 3 pixels high, an empty graph).
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cmath>
#include <functional>
#include <random>

#include "gui_gl_test_support.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"

namespace {

class ViewNodal : public GuiNodal {
public:
    ViewNodal(GuiWidget& parent, int x, int y, int w, int h) : GuiNodal(parent, x, y, w, h, false, false) {}
    uint32_t get_runtime() const override { return clock; }
    using GuiNodal::compute_fitting;
    using GuiNodal::compute_graph_coords;
    using GuiNodal::edit_minimap;
    using GuiNodal::fit_on_area;
    using GuiNodal::get_view_settings;
    using GuiNodal::manage_autoscroll;
    using GuiNodal::manage_fit;
    using GuiNodal::pick_minimap;
    using GuiNodal::set_view_settings;
    using GuiNodal::step_fit_animation;
    // Steps the fit animation at a time of the fake clock, as its timer and the next draw would.
    void fit_at(uint32_t t)
    {
        clock = t;
        GuiNodal::AnimatedValue::on_timer(const_cast<GuiNodal::AnimatedValue*>(&get_fit_animation()));
        step_fit_animation();
    }
    uint32_t clock = 1000;
};

class NodalViewTest : public GuiGlTest {
protected:
    ViewNodal& make(int w = 400, int h = 300, int x = 0, int y = 0)
    {
        auto* g = new ViewNodal(*window, x, y, w, h);
        return *g;
    }
    // A node at (x, y) item coordinates, w by h.
    GuiNodalNode& node(ViewNodal& g, int x, int y)
    {
        auto* n = new GuiNodalNode(g, "n", x, y, 0);
        g.add_node(n);
        n->compute_world_pos();
        return *n;
    }
    static float ratio_of(const ViewNodal& g) { return g.get_zoom_ratio(); }
};

}  // namespace

TEST_F(NodalViewTest, ScreenAndItemCoordinatesRoundTripAtEveryRatio)
{
    ViewNodal& g = make(400, 300, 30, 20);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coord(-5000, 5000);
    for (const float ratio : {0.01f, 0.05f, 0.25f, 0.5f, 1.0f}) {
        g.set_view(coord(random), coord(random), GuiNodal::round(296.0f / ratio));
        SCOPED_TRACE(ratio);
        for (int i = 0; i < 200; ++i) {
            // Screen to item coordinates and back: within a pixel.
            const RUzuzVec2<int> screen(coord(random) / 10, coord(random) / 10);
            RUzuzVec2<int> world, back;
            g.screen_to_world(screen, world);
            g.world_to_screen(world, back);
            ASSERT_LE(std::abs(back.x - screen.x), 1) << screen.x;
            ASSERT_LE(std::abs(back.y - screen.y), 1) << screen.y;
            // Item coordinates to the screen and back: within a pixel's worth of units.
            const RUzuzVec2<int> item(coord(random), coord(random));
            RUzuzVec2<int> pixel, again;
            g.world_to_screen(item, pixel);
            g.screen_to_world(pixel, again);
            const int units = int(std::ceil(1.0f / ratio));
            ASSERT_LE(std::abs(again.x - item.x), units) << item.x;
            ASSERT_LE(std::abs(again.y - item.y), units) << item.y;
        }
    }
    // Item coordinates point down: a larger y is lower on the screen.
    g.set_view(0, -296, 296);
    RUzuzVec2<int> top, lower;
    g.world_to_screen(RUzuzVec2<int>(0, 0), top);
    g.world_to_screen(RUzuzVec2<int>(0, 100), lower);
    EXPECT_EQ(lower.y - top.y, 100);
    // The widget's top-left pixel is graph (view x, view y + zoom factor).
    EXPECT_EQ(g.compute_graph_coords(0, 0), RUzuzVec2<int>(0, 0));
    EXPECT_EQ(g.compute_graph_coords(396, 296), RUzuzVec2<int>(396, -296));
}

TEST_F(NodalViewTest, ResizingTallerKeepsTheTopEdgeAndTheRatio)
{
    for (const int zoom_factor : {296, 592, 148}) {
        ViewNodal& g = make();
        g.set_view(40, -250, zoom_factor);
        const float ratio = g.get_zoom_ratio();
        const int top = g.get_view_area().w;
        g.resize(0, 0, 400, 500);
        SCOPED_TRACE(zoom_factor);
        EXPECT_NEAR(g.get_zoom_ratio(), ratio, 0.01f);
        EXPECT_NEAR(g.get_view_area().w, top, 1);
        EXPECT_EQ(g.get_view_x_setting(), 40);
        g.destroy();
    }
}

TEST_F(NodalViewTest, FittingCentresWithFivePercentMarginsAndStopsAtTheRatioBounds)
{
    ViewNodal& g = make();  // zone 396 by 296
    struct Case {
        RUzuzVec4<int> rect;  // min x, min y, max x, max y
        RUzuzVec3<int> view;
        float ratio;
    };
    const Case cases[] = {
        // Smaller than the zone: ratio 1, centred.
        {{0, 0, 100, 50}, {50 - 198, 25 - 148, 296}, 1.0f},
        // Wider than the zone: 1000 + 2 x 50 units over 396 pixels.
        {{0, 0, 1000, 100}, {500 - 550, 50 - 411, 822}, 396.0f / 1100.0f},
        // Taller: 2000 + 2 x 100 over 296 pixels.
        {{-500, -1000, 500, 1000}, {0 - 1471, 0 - 1100, 2200}, 296.0f / 2200.0f},
        // Huge: the ratio stops at 0.01, the view (396 x 296 pixels at that
        // ratio) still centred on the rectangle.
        {{0, 0, 1000000, 1000}, {500000 - 19800, 500 - 14800, 29600}, 0.01f},
    };
    for (const Case& c : cases) {
        RUzuzVec3<int> view;
        g.compute_fitting(c.rect, view);
        SCOPED_TRACE(c.rect.z);
        EXPECT_EQ(view, c.view);
        g.fit_on_area(c.rect);
        EXPECT_NEAR(g.get_zoom_ratio(), c.ratio, 1e-3f);
    }
}

TEST_F(NodalViewTest, AnimatedFitsPassThroughAViewShowingBothOrJump)
{
    ViewNodal& g = make();
    GuiNodalNode& near = node(g, 100, 100);
    GuiNodalNode& far = node(g, 5000, 100);
    (void)near;
    // Outside the view: three keys, 600 ms, the middle one showing the old view and the selection.
    g.select(far, true);
    const RUzuzVec4<int> old_view = g.get_view_area();
    g.manage_fit(true);
    ASSERT_EQ(g.get_fit_key_count(), 3);
    EXPECT_TRUE(g.get_fit_animation().running);
    EXPECT_EQ(g.get_fit_animation().to, 201);
    EXPECT_EQ(g.get_fit_animation().duration, 600);
    g.set_view_settings(g.get_fit_key(1));
    const RUzuzVec4<int> both = g.get_view_area();
    const RUzuzVec4<int>& s = g.get_selection_bounding();
    EXPECT_LE(both.x, std::min(old_view.x, s.x));
    EXPECT_GE(both.y, std::max(old_view.y, s.z));
    g.set_view_settings(g.get_fit_key(0));
    // Halfway (300 ms): the second key with a hundredth of the third.
    g.fit_at(1300);
    EXPECT_EQ(g.get_fit_animation().value, 101);
    RUzuzVec3<int> view;
    g.get_view_settings(view);
    const RUzuzVec3<int>& k1 = g.get_fit_key(1);
    const RUzuzVec3<int>& k2 = g.get_fit_key(2);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(view[c], int(float(k2[c]) * 0.01f) + int(float(k1[c]) * (1.0f - 0.01f))) << c;
    // The end: the last key, the animation stopped.
    g.fit_at(1600);
    g.get_view_settings(view);
    EXPECT_EQ(view, k2);
    EXPECT_FALSE(g.get_fit_animation().running);

    // Inside the view, same zoom factor: a jump, no animation.
    g.select(far, false);
    GuiNodalNode& inside = node(g, view.x + 300, -(view.y + view.z) + 100);
    g.select(inside, true);
    g.manage_fit(true);
    ASSERT_EQ(g.get_fit_key_count(), 2);
    EXPECT_FALSE(g.get_fit_animation().running);
    g.get_view_settings(view);
    EXPECT_EQ(view, g.get_fit_key(1));
}

TEST_F(NodalViewTest, AnimatedValuesStopAtTheirEndWhateverTheDirectionOrDuration)
{
    struct Case {
        int from, to, duration;
        uint32_t elapsed;
        int value;
    };
    const Case cases[] = {
        {0, 201, 600, 300, 101},
        {0, 201, 600, 700, 201},
        {96, 255, 0, 0, 255},     // no duration: the end at once
        {255, 96, 250, 125, 175},  // downwards: 255 - round(79.5)
        {255, 96, 250, 400, 96},
        {10, 10, 100, 50, 10},
    };
    ViewNodal& g = make();
    for (const Case& c : cases) {
        GuiNodal::AnimatedValue v(app(), c.from, c.to, c.duration, 10);
        uint32_t now = 5000;
        v.clock = [&now] { return now; };
        v.start(-1, -1);
        now += c.elapsed;
        GuiNodal::AnimatedValue::on_timer(&v);
        SCOPED_TRACE(c.to);
        EXPECT_EQ(v.value, c.value);
        // Once at the end, later steps keep it there.
        now += 10000;
        GuiNodal::AnimatedValue::on_timer(&v);
        EXPECT_EQ(v.value, c.to);
    }
    (void)g;
}

TEST_F(NodalViewTest, AutomaticScrollingFollowsTheOverflowAndBelongsToEachWidget)
{
    ViewNodal& a = make();
    ViewNodal& b = make();
    // The mouse in widget pixels, as the interaction code passes it (in
    // graph coordinates of the view at the time); the view starts at
    // (0, 396, -296, 0).
    struct Step {
        int pixel_x;
        bool moved;
        int view_x;
    };
    const Step steps[] = {
        {420, true, 24},   // 24 pixels past the right edge
        {430, true, 34},   // 10 more
        {406, false, 34},  // back towards the view: nothing
        {200, false, 34},  // inside: the gesture ends
        {450, true, 88},   // a new gesture: 54 past the edge at once
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pixel_x);
        EXPECT_EQ(a.manage_autoscroll(a.compute_graph_coords(s.pixel_x, 100), false), s.moved);
        EXPECT_EQ(a.get_view_x_setting(), s.view_x);
        // The other graph's first overflow, in the middle of this gesture, is its own first one.
        if (&s == &steps[1]) {
            EXPECT_TRUE(b.manage_autoscroll(b.compute_graph_coords(400, 100), false));
            EXPECT_EQ(b.get_view_x_setting(), 4);
        }
    }
    EXPECT_FALSE(a.manage_autoscroll(RUzuzVec2<int>(0, 0), true));
}

TEST_F(NodalViewTest, NodeZoomNeedsALinkGestureWithoutAltUnlessAllowed)
{
    ViewNodal& g = make();
    window->show();
    g.show();
    ASSERT_TRUE(pump_until([&] { return g.is_visible(); }));
    const int saved = Fl::e_state;
    struct Case {
        GuiNodal::GraphState state;
        int modifiers;
        bool allowed;
        bool zoom;
    };
    const Case cases[] = {
        {GuiNodal::GRAPH_STATE_IDLE, 0, false, false},
        {GuiNodal::GRAPH_STATE_LINK_CREATION, 0, false, true},
        {GuiNodal::GRAPH_STATE_LINK_DESTRUCTION, 0, false, true},
        {GuiNodal::GRAPH_STATE_LINK_WAITING, FL_ALT, false, false},
        {GuiNodal::GRAPH_STATE_LINK_CREATION, FL_ALT, true, true},
        {GuiNodal::GRAPH_STATE_NODE_MOVE, 0, true, true},
    };
    for (const Case& c : cases) {
        g.set_state(c.state);
        g.set_allow_node_zoom(c.allowed);
        Fl::e_state = c.modifiers;
        EXPECT_EQ(g.can_zoom_node(), c.zoom) << int(c.state) << " " << c.modifiers;
        EXPECT_EQ(g.get_node_highlight_delay(), g.can_autoexpand_node() ? 0 : 400);
    }
    Fl::e_state = saved;
    g.set_state(GuiNodal::GRAPH_STATE_IDLE);
}

TEST_F(NodalViewTest, TheMinimapShowsOnlyWhenSomethingIsOutOfViewAndItsCornerIsClamped)
{
    ViewNodal& g = make();
    EXPECT_EQ(g.pick_minimap(300, 200), 0);  // nothing in the graph
    node(g, 100, 100);
    g.compute_graph_bounding();
    EXPECT_EQ(g.pick_minimap(300, 200), 0);  // all in view
    node(g, 3000, 2000);
    // The corner: L = 396 + 2 - 150, T = 150 + 2 in GL pixels (y up) = widget y 296 - 152.
    const int L = 396 + g.get_view_x() - 150, y_top = 296 - (150 + g.get_view_y());
    EXPECT_EQ(g.pick_minimap(L + 1, y_top + 1), 2);
    EXPECT_EQ(g.pick_minimap(L + 140, y_top + 140), 1);
    EXPECT_EQ(g.pick_minimap(L - 20, y_top + 20), 0);
    // Dragging the corner onto the bottom-right corner shrinks it to nothing;
    // far away it stops at the graph zone.
    for (const bool shrink : {true, false}) {
        const int left = 396 + g.get_view_x() - g.get_minimap_size();
        const int top = 296 - (g.get_minimap_size() + g.get_view_y());
        g.set_mouse_coords(left + 1, top + 1);
        g.edit_minimap("EVT_ID_MOUSE_DOWN");
        EXPECT_EQ(g.get_minimap_press(), 2);
        EXPECT_EQ(g.get_state(), GuiNodal::GRAPH_STATE_MINIMAP_DRAG);
        if (shrink) g.set_mouse_coords(396 + g.get_view_x(), 296 - g.get_view_y());
        else g.set_mouse_coords(-3000, -3000);
        g.edit_minimap("EVT_ID_MOUSE_DRAG");
        g.edit_minimap("EVT_ID_MOUSE_UP");
        EXPECT_EQ(g.get_state(), GuiNodal::GRAPH_STATE_IDLE);
        EXPECT_EQ(g.get_minimap_size(), shrink ? 0 : 296);
    }
}

TEST_F(NodalViewTest, AMinimapLargerThanItsGraphZoneKeepsToTheZonesBottomRightCorner)
{
    // After a split the pane's zone can be smaller than the minimap's size:
    // the square is then the zone's size, its corner inside the widget; over
    // more than a fifth of the zone it is not shown (side 0, its corner
    // still there to be dragged).
    struct Case {
        int w, h, side;
    };
    for (const Case& c : {Case{400, 120, 0}, Case{130, 300, 0}, Case{400, 300, 150}, Case{1000, 120, 116}}) {
        SCOPED_TRACE(c.w * 1000 + c.h);
        ViewNodal& g = make(c.w, c.h);
        node(g, 100, 100);
        node(g, 3000, 2000);
        g.compute_graph_bounding();
        ASSERT_EQ(g.get_minimap_size(), 150);
        const int zw = c.w - 4, zh = c.h - 4;
        const int L = zw + g.get_view_x() - c.side, y_top = zh - (c.side + g.get_view_y());
        EXPECT_GE(L, 0);
        EXPECT_GE(y_top, 0);
        EXPECT_EQ(g.pick_minimap(L + 1, y_top + 1), 2);
        if (c.side > 0) {
            EXPECT_EQ(g.pick_minimap(L + c.side - 10, y_top + c.side - 10), 1);
        } else {
            EXPECT_EQ(g.pick_minimap(L - 40, y_top - 40), 0);  // where a shown square would lie
        }
        EXPECT_EQ(g.pick_minimap(L - 20, y_top + 20), 0);
        // The size the user gave stays for a larger zone.
        EXPECT_EQ(g.get_minimap_size(), 150);
        g.destroy();
    }
}

TEST_F(NodalViewTest, AMinimapDrawingIsCompiledAgainOnlyWhenItChanges)
{
    // Every update asks each node outside the view for its minimap drawing:
    // 10^5 of them compiled their lists at every redraw.
    ViewNodal& g = make(200, 150);
    GuiNodalNode& n = node(g, 5000, 5000);
    // The graph stays hidden: the node's lists live in the probe's context alone.
    g.hide();
    auto* probe = new TestGlWidget(*window, 200, 0, 200, 150);
    const RUzuzVec3<unsigned char> red(200, 30, 30), green(30, 200, 30);
    n.set_bg_color(red);
    int list = -1;
    std::function<void(GuiGlWidgetDc&)> step;
    probe->paint = [&](GuiGlWidgetDc& dc) {
        glMatrixMode(GL_PROJECTION);
        glOrtho(0, 200, -150, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        if (n.get_width() == 0) n.update_content(dc);
        if (step) step(dc);
        n.cache_draw_mini(dc);
        list = n.get_minimap_list();
        if (list > 0) glCallList(GLuint(list));
    };
    // The probe's top-left pixel, inside the node's rectangle (the shot is the whole GL window's).
    const auto colour = [&] {
        return probe->shot.at(probe->viewport[0] + 1, probe->shot.height - (probe->viewport[1] + probe->viewport[3]) + 1);
    };
    // Another drawing put in the list behind the node's back.
    const auto overwrite = [&](const int& id) {
        glNewList(GLuint(id), GL_COMPILE);
        glColor3ub(30, 30, 200);
        glRecti(0, 0, 10, -10);
        glEndList();
    };
    const unsigned blue = (30u << 16) | (30u << 8) | 200u;
    const auto rgb = [](const RUzuzVec3<unsigned char>& c) { return (unsigned(c.x) << 16) | (unsigned(c.y) << 8) | c.z; };
    // The first draws also make the window's text lists.
    ASSERT_TRUE(show_and_wait(*probe));
    ASSERT_TRUE(redraw_and_wait(*probe));
    ASSERT_GT(list, 0);
    EXPECT_EQ(colour(), rgb(red));
    const int first = list;
    // With the same drawing the list is kept as it is, not compiled again.
    step = [&](GuiGlWidgetDc&) { overwrite(first); };
    ASSERT_TRUE(redraw_and_wait(*probe));
    EXPECT_EQ(list, first);
    EXPECT_EQ(colour(), blue);
    // A new colour, an outline, a ghost: compiled again, in the same list.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"colour", [&] { n.set_bg_color(green); }},
        {"selection", [&] { n.activate_state(GuiNodalNodeBase::NODE_STATE_SELECTED); }},
        {"ghost", [&] { n.activate_state(GuiNodalNodeBase::NODE_STATE_GHOST); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        step = [&](GuiGlWidgetDc&) {
            overwrite(first);
            change.apply();
        };
        ASSERT_TRUE(redraw_and_wait(*probe));
        EXPECT_EQ(list, first);
        EXPECT_EQ(colour(), rgb(n.get_bg_color()));
    }
    EXPECT_EQ(probe->errors, 0);
}

TEST_F(NodalViewTest, ANodeAnswersWhetherTheZoomSizesItAfterEachChangeOfItsParts)
{
    // The answer is kept between changes of the parts: each change below
    // comes after the node was asked, and the next answer follows it.
    ViewNodal& g = make();
    GuiNodalNode& n = node(g, 0, 0);
    ASSERT_LE(g.get_zoom_ratio(), 1.0f);
    ASSERT_TRUE(n.has_zoom_invariant_content());
    GuiNodalNodeZoneButton* plug = n.get_plug_button();
    ASSERT_NE(plug, nullptr);
    GuiNodalNodeZoneButton* extra = nullptr;
    GuiNodalNode* inner = nullptr;
    struct Step {
        const char* what;
        std::function<void()> apply;
        bool invariant;
    };
    const Step steps[] = {
        {"a nested part sized on the screen", [&] { plug->set_screen_size(true); }, false},
        {"sized in graph units again", [&] { plug->set_screen_size(false); }, true},
        {"a new part", [&] { extra = new GuiNodalNodeZoneButton(*n.get_header(), "", RUzuzVec2<int>(4, 4), 5); }, true},
        {"the new part sized on the screen", [&] { extra->set_screen_size(true); }, false},
        {"the new part deleted", [&] { delete extra; }, true},
        {"a node inside", [&] { inner = new GuiNodalNode(g, "inner", 0, 0, 0); inner->set_parent(&n); }, false},
        {"the node inside taken out", [&] { n.remove_child(inner); inner->set_parent(nullptr); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        EXPECT_EQ(n.has_zoom_invariant_content(), step.invariant);
        EXPECT_EQ(n.has_zoom_invariant_content(), step.invariant);
    }
    g.add_node(inner);
}

TEST_F(NodalViewTest, TheGraphsSchemeColoursFollowTheSchemeAboveItAfterTheyWereAsked)
{
    const GuiColorScheme::Group group = GuiColorScheme::Group(0);
    const GuiColorScheme::Role role = GuiColorScheme::Role(27);
    auto* holder = new GuiWidget(*window, 0, 0, 400, 300);
    auto* other = new GuiWidget(*window, 0, 0, 400, 300);
    auto* g = new ViewNodal(*holder, 0, 0, 400, 300);
    other->set_color(group, role, 7, 8, 9);
    const RUzuzVec3<unsigned char> first = g->get_color(group, role);
    EXPECT_EQ(first, window->get_color(group, role));
    struct Step {
        const char* what;
        std::function<void()> apply;
        RUzuzVec3<unsigned char> expected;
    };
    const Step steps[] = {
        {"a scheme of the parent's own", [&] { holder->set_color(group, role, 1, 2, 3); }, {1, 2, 3}},
        {"a colour of that scheme changed", [&] { holder->set_color(group, role, 4, 5, 6); }, {4, 5, 6}},
        {"another parent", [&] { g->set_parent(other); }, {7, 8, 9}},
        {"a scheme of its own", [&] { g->set_color(group, role, 10, 11, 12); }, {10, 11, 12}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        EXPECT_EQ(g->get_color(group, role), step.expected);
        // As the widget's own lookup through its parents finds it.
        EXPECT_EQ(g->get_color(group, role), g->GuiWidget::get_color(group, role));
    }
}

TEST_F(NodalViewTest, AWidgetThreePixelsHighAndAnEmptyGraphKeepAUsableView)
{
    ViewNodal& flat = make(400, 3);
    EXPECT_GE(flat.get_zoom_factor(), 1);
    EXPECT_TRUE(std::isfinite(flat.get_zoom_ratio()) && flat.get_zoom_ratio() > 0.0f);
    EXPECT_TRUE(std::isfinite(flat.get_zoom_ratio_r()));
    RUzuzVec2<int> world;
    flat.screen_to_world(RUzuzVec2<int>(50, 1), world);
    flat.resize(0, 0, 400, 2);
    EXPECT_GE(flat.get_zoom_factor(), 1);
    // A stored zoom factor of 0 too.
    flat.set_view_settings(RUzuzVec3<int>(0, 0, 0));
    EXPECT_EQ(flat.get_zoom_factor(), 1);
    EXPECT_TRUE(std::isfinite(flat.get_zoom_ratio_r()));

    ViewNodal& empty = make();
    empty.set_view(10, -200, 250);
    for (const bool selection : {false, true}) {
        empty.manage_fit(selection);
        RUzuzVec3<int> view;
        empty.get_view_settings(view);
        EXPECT_EQ(view, RUzuzVec3<int>(10, -200, 250));
    }
}
