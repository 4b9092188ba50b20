// Links (shapes, form, sampling, plugs, destruction), nodes (plug drags,
// zone display modes, sizes by zoom, highlight, fading records) and the
// graph's drawing (content update, draw order, zoom read-out, texture cache
// and the context-loss protocol) under Xvfb.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "gui_gl_test_support.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_gui/node_graph/private/gui_nodal_body_shapes.h"

namespace {

using Shape = GuiNodalLink::LinkShape;

class ItemsNodal : public GuiNodal {
public:
    ItemsNodal(GuiWidget& parent, int w, int h, bool scale_text) : GuiNodal(parent, 0, 0, w, h, scale_text, false) {}
    void draw(GuiDc& dc) override
    {
        GuiNodal::draw(dc);
        glFinish();
        read_back_gl_window(*static_cast<Fl_Gl_Window*>(get_widget()), shot);
        ++draws;
    }
    void draw_last(GuiDc& dc) override
    {
        last_dc = &dc;
        if (extra) extra();
    }
    void end_link_creation() override { ++link_creation_ends; }
    using GuiNodal::set_bg_color;
    using GuiNodal::set_is_dirty;
    using GuiNodal::update_content;
    std::function<void()> extra;
    GuiDc* last_dc = nullptr;
    GuiTestCapture shot;
    int draws = 0;
    int link_creation_ends = 0;
};

class NodalItemsTest : public GuiGlTest {
protected:
    ItemsNodal& make(bool scale_text = false)
    {
        graph = new ItemsNodal(*window, 400, 300, scale_text);
        return *graph;
    }
    // A node whose link points are its world position (no anchors).
    GuiNodalNode& node_at(int x, int y, unsigned anchors = 0)
    {
        auto* n = new GuiNodalNode(*graph, "n", x, y, anchors);
        graph->add_node(n);
        n->compute_world_pos();
        return *n;
    }
    bool draw_and_wait()
    {
        const int before = graph->draws;
        graph->redraw();
        return pump_until([&] { return graph->draws > before; });
    }
    // A failed pixel check leaves the picture where QD_GUI_TEST_SHOTS says.
    void keep_shot_on_failure(const char* name) const
    {
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS"); folder && HasFailure())
            graph->shot.write_png(std::string(folder) + "/" + name + ".png");
    }
    bool show()
    {
        window->show();
        graph->show();
        return draw_and_wait();
    }
    // Two icons of a header's line, of two sizes.
    struct HeaderIcons {
        static CoreVector<unsigned char> pixels(int side, bool first)
        {
            CoreVector<unsigned char> out;
            for (int i = 0; i < side * side; ++i) {
                const unsigned char rgba[2][4] = {{(unsigned char)(40 + i % 200), 200, 90, 255},
                                                  {220, (unsigned char)(i % 255), 30, 255}};
                for (unsigned char b : rgba[first ? 0 : 1]) out.add(b);
            }
            return out;
        }
        HeaderIcons()
        {
            list.add(&icon24);
            list.add(&icon32);
        }
        const CoreVector<unsigned char> pixels24 = pixels(24, true), pixels32 = pixels(32, false);
        const GuiImage icon24{pixels24.get_data(), 24, 24, 4}, icon32{pixels32.get_data(), 32, 32, 4};
        CoreVector<const GuiImage*> list;
    };
    // A node whose header shows a long label numbered index with the icons,
    // a class line under it, and a text zone.
    GuiNodalNode& labelled_node_at(int x, int y, unsigned anchors, const CoreVector<const GuiImage*>& icons,
                                   unsigned index)
    {
        GuiNodalNode& n = node_at(x, y, anchors);
        GuiNodalNodeZoneHeader& header = *n.get_header();
        header.set_is_hidden(false, true);
        CoreString label = "a_long_node_label_";
        label += index;
        header.set_line_text(label, 0);
        header.set_line_icons(icons, 0);
        header.add_line("SomeClass", false, nullptr, 11, GuiWidget::JUSTIFY_CENTER);
        n.add_zone(*new GuiNodalNodeZoneText(n, "size", 0, false, false));
        return n;
    }
    // The view cleared to its background, as the graph clears it.
    void clear_view() const
    {
        const RUzuzVec3<float>& bg = graph->get_bg_color();
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(bg.x, bg.y, bg.z);
        const RUzuzVec4<int>& v = graph->get_view_area();
        glRecti(v.x, v.z, v.y, v.w);
    }
    // The frame of the visible nodes drawn over a cleared view one after the
    // other, each from its own draw.
    GuiTestCapture nodes_drawn_one_after_another(ItemsNodal& g)
    {
        g.extra = [&] {
            clear_view();
            for (GuiNodalNodeBase* item : g.get_visible_nodes().get_items()) {
                auto* n = dynamic_cast<GuiNodalNode*>(item);
                if (n && !g.is_node_drawn_small(*n)) n->draw(*g.last_dc);
            }
        };
        const bool drawn = draw_and_wait();
        g.extra = nullptr;
        EXPECT_TRUE(drawn);
        return g.shot;
    }
    // The nodes drawn whole over a cleared view directly, as a list would hold
    // them whole (not from their lists).
    GuiTestCapture nodes_drawn_without_lists(ItemsNodal& g)
    {
        g.extra = [&] {
            clear_view();
            for (GuiNodalNodeBase* item : g.get_visible_nodes().get_items()) {
                auto* n = dynamic_cast<GuiNodalNode*>(item);
                if (!n || g.is_node_drawn_small(*n)) continue;
                glPushMatrix();
                glTranslatef(float(n->get_local_x()), float(-n->get_local_y()), 0.0f);
                n->_draw(*g.last_dc);
                glPopMatrix();
            }
        };
        const bool drawn = draw_and_wait();
        g.extra = nullptr;
        EXPECT_TRUE(drawn);
        return g.shot;
    }
    // Two frames with something drawn, byte for byte the same.
    static void expect_same_lit_frame(const GuiTestCapture& a, const GuiTestCapture& b)
    {
        ASSERT_EQ(a.rgb.size(), b.rgb.size());
        size_t lit = 0;
        const uint32_t bg = a.at(200, 5);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) lit += a.at(x, y) != bg;
        EXPECT_GT(lit, 500u);
        EXPECT_TRUE(a.rgb == b.rgb);
    }
    ItemsNodal* graph = nullptr;
};

}  // namespace

// ---- Links ---------------------------------------------------------------------------------------------

TEST_F(NodalItemsTest, LinkShapesKeepTheOtherGroupAndOnlyNamedValuesHaveNames)
{
    ItemsNodal& g = make();
    GuiNodalNode& a = node_at(0, 0);
    GuiNodalNode& b = node_at(100, 0);
    GuiNodalLink& complete = g.create_link(&a, &b);
    EXPECT_EQ(complete.get_shapes(), 0x81u);
    GuiNodalLink loose(g, &a, false);
    EXPECT_EQ(loose.get_shapes(), 0x41u);
    EXPECT_EQ(loose.get_state(), GuiNodalLink::LINK_STATE_CREATION);
    complete.set_shape(GuiNodalLink::LINK_SHAPE_DASHED);
    EXPECT_EQ(complete.get_shapes(), 0x82u);
    complete.set_shape(GuiNodalLink::LINK_SHAPE_STRAIGHT);
    EXPECT_EQ(complete.get_shapes(), 0x22u);
    const struct {
        CoreString name;
        const char* expected;
    } names[] = {
        {GuiNodalLink::get_link_shape_name(GuiNodalLink::LINK_SHAPE_PLAIN), "LINK_SHAPE_PLAIN"},
        {GuiNodalLink::get_link_shape_name(GuiNodalLink::LINK_SHAPE_THICK), ""},
        {GuiNodalLink::get_link_state_name(GuiNodalLink::LINK_STATE_CREATION_DND), "LINK_STATE_CREATION_DND"},
        {GuiNodalLink::get_link_state_name(GuiNodalLink::LinkState(5)), ""},
    };
    for (const auto& n : names) EXPECT_STREQ(n.name.get_data(), n.expected);
}

TEST_F(NodalItemsTest, AutomaticLinksAreStraightWhenNearlyLevelAndCurvesKeepTheirEnds)
{
    ItemsNodal& g = make();
    const struct {
        RUzuzVec2<int> from, to;
        bool curve;
        unsigned points;  // 0: more than two
        bool forced_curve;
    } cases[] = {
        {{0, 0}, {100, 5}, false, 2, false},   // ratio 0.05
        {{0, 0}, {100, 20}, true, 0, false},   // ratio 0.2
        {{100, 0}, {0, 0}, true, 2, false},    // backwards, level: a curve of two points
        {{0, 0}, {0, 240}, true, 81, true},    // vertical, ratio 1: one segment every 3 pixels
    };
    for (const auto& c : cases) {
        GuiNodalNode& a = node_at(c.from.x, c.from.y);
        GuiNodalNode& b = node_at(c.to.x, c.to.y);
        GuiNodalLink& link = g.create_link(&a, &b);
        if (c.forced_curve) link.set_shape(GuiNodalLink::LINK_SHAPE_CURVE);
        link.update_content();
        SCOPED_TRACE(c.to.y);
        const CoreArray<RUzuzVec2<double>>& p = link.get_draw_points();
        if (c.points) EXPECT_EQ(p.get_count(), c.points);
        else EXPECT_GT(p.get_count(), 2u);
        // The polyline runs from the lower end to the upper one (OpenGL y).
        const bool from_lower = c.from.y > c.to.y;
        const RUzuzVec2<int> lower = from_lower ? c.from : c.to, upper = from_lower ? c.to : c.from;
        if (c.curve) {
            EXPECT_EQ(p[0], RUzuzVec2<double>(lower.x, -lower.y));
            EXPECT_EQ(p[p.get_count() - 1], RUzuzVec2<double>(upper.x, -upper.y));
        } else {
            EXPECT_EQ(p[0], RUzuzVec2<double>(c.from.x, -c.from.y));
        }
        EXPECT_EQ(link.get_draw_state(), GuiNodalItem::ITEM_DRAW_STATE_CLEAN);
        g.remove_node(a);
        g.remove_node(b);
    }
    // Zoomed out to 0.1, the 240-unit link is 24 pixels: 24 segments.
    g.set_view(0, -2960, 2960);
    GuiNodalNode& a = node_at(0, 0);
    GuiNodalNode& b = node_at(0, 240);
    GuiNodalLink& link = g.create_link(&a, &b);
    link.set_shape(GuiNodalLink::LINK_SHAPE_CURVE);
    link.update_content();
    EXPECT_EQ(link.get_draw_points().get_count(), 25u);
}

TEST_F(NodalItemsTest, TheNearerEndWithinReachIsThePlugAndTheFromEndWinsTies)
{
    ItemsNodal& g = make();  // ratio 1, widget pixel (x, y) = item (x, y)
    GuiNodalNode& a = node_at(0, 0);
    GuiNodalNode& b = node_at(148, 0);
    GuiNodalLink& link = g.create_link(&a, &b);
    const struct {
        RUzuzVec2<int> mouse;
        short plug;
    } cases[] = {{{74, 0}, -1}, {{140, 0}, 1}, {{10, 0}, -1}, {{74, 200}, 0}};
    for (const auto& c : cases) {
        g.set_mouse_coords(c.mouse.x, c.mouse.y);
        GuiNodalNodeBase* end = link.get_highlighted_plug();
        EXPECT_EQ(link.get_plug(), c.plug) << c.mouse.x;
        EXPECT_EQ(end, c.plug == -1 ? &a : c.plug == 1 ? static_cast<GuiNodalNodeBase*>(&b) : nullptr);
    }
}

TEST_F(NodalItemsTest, DestroyingALinkEndsTheGestureOnceAndLeavesBothEnds)
{
    ItemsNodal& g = make();
    GuiNodalNode& a = node_at(0, 0);
    GuiNodalNode& b = node_at(100, 0);
    GuiNodalLink& link = g.create_link(&a, &b);
    ASSERT_EQ(a.get_links_count(), 1u);
    g.remove_link(&link);
    EXPECT_EQ(g.link_creation_ends, 1);
    EXPECT_EQ(a.get_links_count(), 0u);
    EXPECT_EQ(b.get_links_count(), 0u);
    // Pulling an end off and dropping it elsewhere reconnects it.
    GuiNodalNode& c = node_at(200, 0);
    GuiNodalLink& again = g.create_link(&a, &b);
    again.begin_destruction(&b);
    EXPECT_EQ(again.get_dangling_node(), &a);
    again.complete_destruction(&c);
    EXPECT_EQ(again.get_node_to(), &c);
    EXPECT_EQ(again.get_state(), GuiNodalLink::LINK_STATE_NORMAL);
    EXPECT_EQ(b.get_links_count(), 0u);
    EXPECT_EQ(c.get_links_count(), 1u);
    EXPECT_EQ(g.link_creation_ends, 2);
}

// ---- Nodes ---------------------------------------------------------------------------------------------

TEST_F(NodalItemsTest, APlugDragFoldsALevelPerTenUnitsAndACancelRestores)
{
    ItemsNodal& g = make();
    GuiNodalNode& node = node_at(10, 10);
    GuiNodalNodeZoneButton& plug = *node.get_plug_button();
    using Z = GuiNodalNode::ZoneDisplay;
    const struct {
        Z start;
        int distance;
        bool accepted;
        Z during, after;
    } cases[] = {
        {Z::ZONE_DISPLAY_ALL, 25, true, Z::ZONE_DISPLAY_NONE, Z::ZONE_DISPLAY_NONE},  // round(2.5) = 3, at most 2
        {Z::ZONE_DISPLAY_NONE, -14, true, Z::ZONE_DISPLAY_CONNECTED, Z::ZONE_DISPLAY_CONNECTED},
        {Z::ZONE_DISPLAY_CONNECTED, 10, false, Z::ZONE_DISPLAY_NONE, Z::ZONE_DISPLAY_CONNECTED},
        {Z::ZONE_DISPLAY_ALL, -30, false, Z::ZONE_DISPLAY_ALL, Z::ZONE_DISPLAY_ALL},
    };
    for (const auto& c : cases) {
        node.set_zones_display_mode(c.start, true);
        plug.drag_begin();
        plug.drag(RUzuzVec2<int>(0, c.distance));
        EXPECT_EQ(node.get_zones_display_mode(), c.during) << c.distance;
        plug.drag_end(c.accepted);
        EXPECT_EQ(node.get_zones_display_mode(), c.after) << c.distance;
    }
    (void)g;
}

TEST_F(NodalItemsTest, ZoneDisplayModesShowAllConnectedOrNoZones)
{
    ItemsNodal& g = make();
    GuiNodalNode& node = node_at(10, 10);
    GuiNodalNode& source = node_at(300, 10, GuiNodalNodeBase::NODE_ANCHOR_RIGHT);
    GuiNodalNodeZoneText* zones[3];
    for (int i = 0; i < 3; ++i) {
        zones[i] = new GuiNodalNodeZoneText(node, "z", GuiNodalNodeBase::NODE_ANCHOR_LEFT, false, false);
        node.add_zone(*zones[i]);
    }
    g.create_link(source.get_right_anchor(), zones[0]->get_left_anchor());
    node.set_pass_through(zones[2]);
    using Z = GuiNodalNode::ZoneDisplay;
    const struct {
        Z mode;
        bool node_hidden;
        bool hidden[3];
    } cases[] = {
        {Z::ZONE_DISPLAY_ALL, false, {false, false, false}},
        {Z::ZONE_DISPLAY_CONNECTED, false, {false, true, false}},  // linked, unlinked, pass-through
        {Z::ZONE_DISPLAY_NONE, false, {true, true, true}},
        {Z::ZONE_DISPLAY_ALL, true, {true, true, true}},
        {Z::ZONE_DISPLAY_CONNECTED, true, {true, true, true}},
    };
    for (const auto& c : cases) {
        node.set_is_hidden(c.node_hidden, false);
        node.set_zones_display_mode(c.mode, true);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(zones[i]->get_is_hidden(), c.hidden[i]) << int(c.mode) << " " << i;
    }
}

TEST_F(NodalItemsTest, NodeSizesFollowTheZoomAndDisabledNodesIgnoreHighlight)
{
    ItemsNodal& scaled = make(true);
    scaled.set_view(0, -592, 592);  // ratio 0.5
    GuiNodalNode& small = node_at(10, 10);
    small.update_content(scaled.get_dc());
    // 100 by 16 screen pixels at least: 200 by 32 units.
    EXPECT_EQ(small.get_min_width(), 200);
    EXPECT_EQ(small.get_min_height(), 32);
    EXPECT_LT(small.get_computed_width(), 200);
    EXPECT_EQ(small.get_width(), 200);
    EXPECT_EQ(small.get_height(), std::max(32, small.get_computed_height()));
    // Never larger than the natural screen size after a zoom change: 3 at 0.4 is 1.2.
    small.set_scale(3.0f);
    scaled.set_view(0, -740, 740);
    small.update_content(scaled.get_dc());
    EXPECT_FLOAT_EQ(small.get_scale(), 2.5f);
    // At 0.25 (0.75 on the screen) a node not under the mouse goes back to 1.
    scaled.set_view(0, -1184, 1184);
    small.update_content(scaled.get_dc());
    EXPECT_FLOAT_EQ(small.get_scale(), 1.0f);

    GuiNodalNode& off = node_at(300, 10);
    off.set_disabled(true);
    const uint32_t states = off.get_states();
    off.set_is_highlighted(true);
    EXPECT_EQ(off.get_states(), states);
    EXPECT_FALSE(off.get_manage_fading());
}

namespace {
// A node that counts its content updates.
class CountingNode : public GuiNodalNode {
public:
    CountingNode(GuiNodal& graph, int x, int y) : GuiNodalNode(graph, "counted", x, y, NODE_ANCHOR_SIDES) {}
    void update_content(GuiDc& dc) override
    {
        ++updates;
        GuiNodalNode::update_content(dc);
    }
    int updates = 0;
};
}  // namespace

TEST_F(NodalItemsTest, APanLaysOutNoNodeAndAZoomStepOnlyThoseTheZoomSizes)
{
    // Each wheel step laid out every node again, with the same result for
    // all but those the zoom sizes: 2,000 nodes took 0.04-0.1 s a step.
    for (const bool scale_text : {false, true}) {
        SCOPED_TRACE(scale_text);
        if (graph) graph->destroy();
        pump_deletions();
        ItemsNodal& g = make(scale_text);
        auto add = [&](int x, int y) {
            auto* n = new CountingNode(g, x, y);
            g.add_node(n);
            return n;
        };
        CountingNode& shown = *add(20, 20);
        CountingNode& away = *add(5000, 20);
        CountingNode& lit = *add(150, 20);
        lit.activate_state(GuiNodalNodeBase::NODE_STATE_HIGHLIGHTED);
        GuiNodalLink& link = g.create_link(shown.get_right_anchor(), away.get_left_anchor());
        ASSERT_TRUE(show());
        ASSERT_EQ(shown.get_draw_state(), GuiNodalItem::ITEM_DRAW_STATE_CACHED);
        const RUzuzVec2<int> size(shown.get_width(), shown.get_height()), far_size(away.get_width(), away.get_height());
        const int list = shown.get_body_list();
        for (CountingNode* n : {&shown, &away, &lit}) n->updates = 0;

        // A pan: nothing to lay out or compile again, the link's points kept.
        const CoreArray<RUzuzVec2<double>> points = link.get_draw_points();
        g.set_view(g.get_view_x_setting() + 7, g.get_view_y_setting() - 3, g.get_zoom_factor());
        EXPECT_EQ(shown.get_draw_state(), GuiNodalItem::ITEM_DRAW_STATE_CACHED);
        ASSERT_TRUE(draw_and_wait());
        for (CountingNode* n : {&shown, &away, &lit}) EXPECT_EQ(n->updates, 0);
        EXPECT_EQ(link.get_draw_points().get_count(), points.get_count());
        EXPECT_EQ(link.get_draw_points()[0], points[0]);

        // A zoom step: the highlighted node (which grows to its screen size)
        // and, with text scaled by the zoom, every node lays out again; the
        // others keep their layout and the shown one its list, compiled again.
        g.set_view(g.get_view_x_setting(), g.get_view_y_setting(), g.get_zoom_factor() * 3 / 2);
        EXPECT_EQ(shown.get_draw_state(),
                  scale_text ? GuiNodalItem::ITEM_DRAW_STATE_DIRTY : GuiNodalItem::ITEM_DRAW_STATE_CLEAN);
        ASSERT_TRUE(draw_and_wait());
        EXPECT_EQ(shown.updates, scale_text ? 1 : 0);
        EXPECT_EQ(away.updates, scale_text ? 1 : 0);
        EXPECT_EQ(lit.updates, 1);
        EXPECT_EQ(shown.get_draw_state(), GuiNodalItem::ITEM_DRAW_STATE_CACHED);
        EXPECT_EQ(shown.get_body_list(), list);
        // The sizes are those a full update gives at this zoom.
        const RUzuzVec2<int> kept(shown.get_width(), shown.get_height()), far_kept(away.get_width(), away.get_height());
        if (!scale_text) {
            EXPECT_EQ(kept, size);
            EXPECT_EQ(far_kept, far_size);
        }
        for (CountingNode* n : {&shown, &away}) n->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
        ASSERT_TRUE(draw_and_wait());
        EXPECT_EQ(RUzuzVec2<int>(shown.get_width(), shown.get_height()), kept);
        EXPECT_EQ(RUzuzVec2<int>(away.get_width(), away.get_height()), far_kept);
    }
}

TEST_F(NodalItemsTest, AFadePendingWhenItsNodeOrGraphGoesIsFreed)
{
    ItemsNodal& g = make();
    ASSERT_TRUE(show());
    g.set_view(0, -592, 592);  // zoomed out: fades apply
    g.set_allow_node_zoom(true);
    GuiNodalNode& doomed = node_at(20, 20);
    GuiNodalNode& kept = node_at(200, 20);
    for (GuiNodalNode* n : {&doomed, &kept}) n->set_is_highlighted(true);
    ASSERT_TRUE(draw_and_wait());
    ASSERT_TRUE(doomed.has_fading_record());
    ASSERT_EQ(g.get_fade_record_count(), 2u);
    // The node goes while its step is pending: the next step frees the record.
    g.remove_node(doomed);
    EXPECT_EQ(g.get_fade_record_count(), 2u);
    for (int i = 0; i < 4 && g.get_fade_record_count() == 2u; ++i) app().fire_pending_timers();
    EXPECT_EQ(g.get_fade_record_count(), 1u);
    // The graph goes with a fade pending: its record and timer go with it (ASan checks the leak).
    EXPECT_TRUE(kept.has_fading_record());
    g.destroy();
    graph = nullptr;
    pump_deletions();
    app().fire_pending_timers();
}

// ---- Drawing ----------------------------------------------------------------------------------------------

TEST_F(NodalItemsTest, TheFrameIsLighterWithTheFocusAndTheReadOutShowsTheZoom)
{
    ItemsNodal& g = make();
    g.set_bg_color(RUzuzVec3<float>(0.4f, 0.3f, 0.7f));
    EXPECT_FLOAT_EQ(g.get_focus_color().x, 0.72f);
    EXPECT_FLOAT_EQ(g.get_focus_color().y, 0.54f);
    EXPECT_FLOAT_EQ(g.get_focus_color().z, 1.0f);  // clamped
    ASSERT_TRUE(show());
    // Without the focus the frame shows the background.
    const uint32_t frame = g.shot.at(0, 150);
    EXPECT_EQ(frame >> 16, uint32_t(0.4f * 255 + 0.5f));
    // With it, the frame is lighter.
    g.set_focus();
    ASSERT_TRUE(pump_until([&] { return g.has_focus(); }));
    ASSERT_TRUE(draw_and_wait());
    const uint32_t lit = g.shot.at(0, 150);
    EXPECT_EQ(lit >> 16, uint32_t(0.72f * 255 + 0.5f));
    EXPECT_EQ(lit & 0xFF, 255u);
    keep_shot_on_failure("nodal_focus_frame");
    EXPECT_STREQ(g.get_zoom_text().get_data(), "Zoom: 100%");
    // The read-out is the scale, far out too (a place between the bounds
    // read "0%" on a large graph fitted).
    const int h = g.get_graph_zone_height();
    const std::pair<int, const char*> zooms[] = {
        {h, "Zoom: 100%"}, {h * 4, "Zoom: 25%"}, {h * 40, "Zoom: 2.5%"}, {h * 250, "Zoom: 0.4%"}, {h * 5000, "Zoom: 0.02%"}};
    for (const auto& [factor, text] : zooms) {
        g.set_view(0, -factor, factor);
        EXPECT_STREQ(g.get_zoom_text().get_data(), text) << factor;
    }
}

TEST_F(NodalItemsTest, FarOutNodesAreDrawnAsTheirRectanglesInTheirColoursAndDrawOrder)
{
    ItemsNodal& g = make();
    const std::string wide(60, 'W');
    auto big = [&](int x, int y, const RUzuzVec3<unsigned char>& c) -> GuiNodalNode& {
        GuiNodalNode& n = node_at(x, y);
        for (int i = 0; i < 10; ++i) {
            auto* zone = new GuiNodalNodeZoneText(n, wide.c_str(), 0, false, false);
            n.add_zone(*zone);
        }
        n.set_bg_color(c);
        return n;
    };
    // Each overlapping the one before it; the outlined one is drawn from its
    // list between rectangles sent in batches.
    const RUzuzVec3<unsigned char> red(210, 20, 20), green(20, 190, 40), blue(30, 40, 220), yellow(230, 220, 10),
        grey(120, 120, 120);
    GuiNodalNode& a = big(0, 0, red);
    GuiNodalNode& b = big(300, 0, green);
    GuiNodalNode& c = big(600, 0, blue);
    c.set_is_preselected(true);
    c.set_bg_color(blue);
    GuiNodalNode& d = big(900, 0, yellow);
    GuiNodalNode& ghost = big(0, 600, grey);
    ghost.set_ghost(true);
    // Ratio 0.05: every node a tenth of its size or less.
    const int zoom_factor = 5920, vx = -200, vy = -4000;
    g.set_view(vx, vy, zoom_factor);
    ASSERT_TRUE(show());
    ASSERT_TRUE(draw_and_wait());
    for (GuiNodalNode* n : {&a, &b, &c, &d, &ghost}) {
        ASSERT_TRUE(g.is_node_drawn_small(*n));
        ASSERT_GT(n->get_width(), 400);
        ASSERT_GT(n->get_height(), 100);
    }
    // The window pixel of an item point.
    auto at = [&](int x, int y) {
        const float r = g.get_zoom_ratio();
        return g.shot.at(2 + GuiNodal::round(float(x - vx) * r), 2 + GuiNodal::round(float(zoom_factor + y + vy) * r));
    };
    auto rgb = [](const RUzuzVec3<unsigned char>& v) { return (uint32_t(v.x) << 16) | (uint32_t(v.y) << 8) | v.z; };
    const int mid = a.get_height() / 2;
    EXPECT_EQ(at(150, mid), rgb(red));
    EXPECT_EQ(at(450, mid), rgb(green));   // over red
    EXPECT_EQ(at(750, mid), rgb(blue));    // over green, from its list
    EXPECT_EQ(at(1050, mid), rgb(yellow)); // over blue
    // The ghost blends with the background at the ghost alpha.
    const uint32_t blended = at(150, 600 + mid);
    const RUzuzVec3<float>& bg = g.get_bg_color();
    const float alpha = float(GuiNodalNodeBase::m_ghost_alpha) / 255.0f;
    const int expected[3] = {int(grey.x * alpha + bg.x * 255.0f * (1.0f - alpha)),
                             int(grey.y * alpha + bg.y * 255.0f * (1.0f - alpha)),
                             int(grey.z * alpha + bg.z * 255.0f * (1.0f - alpha))};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(int((blended >> (16 - 8 * k)) & 0xFF), expected[k], 3) << k;
    keep_shot_on_failure("nodal_far_out_rectangles");
}

TEST_F(NodalItemsTest, TheContentUpdateSkipsDuplicateAndFoldedLinksAndSelectionComesToTheFront)
{
    ItemsNodal& g = make();
    GuiNodalNode& a = node_at(20, 20);
    GuiNodalNode& b = node_at(200, 20);
    GuiNodalLink& first = g.create_link(&a, &b);
    GuiNodalLink& duplicate = g.create_link(&b, &a);
    GuiNodalLink& destruction = g.create_link(&a, &b);
    GuiNodalLink& folded = g.create_link(&a, &a);
    g.set_destruction_link(&destruction);
    g.update_content(g.get_dc());
    EXPECT_EQ(first.get_draw_state(), GuiNodalItem::ITEM_DRAW_STATE_CLEAN);
    EXPECT_EQ(duplicate.get_draw_state(), GuiNodalItem::ITEM_DRAW_STATE_DIRTY);  // drawn once, as the first
    EXPECT_EQ(destruction.get_draw_state(), GuiNodalItem::ITEM_DRAW_STATE_CLEAN);
    EXPECT_EQ(folded.get_draw_state(), GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    g.set_destruction_link(nullptr);
    ASSERT_TRUE(show());
    EXPECT_EQ(a.get_draw_state(), GuiNodalItem::ITEM_DRAW_STATE_CACHED);
    EXPECT_GT(a.get_body_list(), 0);
    g.select(a, true);
    ASSERT_TRUE(draw_and_wait());
    EXPECT_EQ(*g.get_draw_order().begin(), &b);
    EXPECT_EQ(g.get_visible_nodes().get_items().get_last(), &a);
}

TEST_F(NodalItemsTest, TexturesAreCachedAtTheNextDrawRebuiltAfterAContextLossAndTheirNamesFreed)
{
    ItemsNodal& g = make();
    ASSERT_TRUE(show());
    unsigned char pixels[4 * 4 * 4];
    for (unsigned char& p : pixels) p = 200;
    const GuiImage kept(pixels, 4, 4, 4), gone(pixels, 4, 4, 4), late(pixels, 4, 4, 4);
    // Every name in use up to a long run of unused ones: the contexts share
    // their lists and textures, so earlier tests' names may fill any range.
    auto names = [] {
        int lists = 0, textures = 0;
        for (GLuint n = 1, unused = 0; unused < 65536; ++n) {
            const bool list = glIsList(n), texture = glIsTexture(n);
            lists += list ? 1 : 0;
            textures += texture ? 1 : 0;
            unused = list || texture ? 0 : unused + 1;
        }
        return std::make_pair(lists, textures);
    };
    std::pair<int, int> at_start, cached, after;
    g.extra = [&] { at_start = names(); };
    ASSERT_TRUE(draw_and_wait());
    g.register_texture(&kept, 4, 4, 1, 1);
    g.register_texture(&gone, 4, 4, 1, 1);
    // Drawing an uncached image queues it: it is drawn from the next frame on.
    bool late_cached_in_frame = true;
    g.extra = [&] {
        g.draw_texture(&late, 8, 8);
        late_cached_in_frame = g.is_texture_cached(&late, 8, 8, 1, 1);
        cached = names();
    };
    ASSERT_TRUE(draw_and_wait());
    EXPECT_FALSE(late_cached_in_frame);
    EXPECT_TRUE(g.is_texture_cached(&kept, 4, 4, 1, 1));
    g.extra = nullptr;
    ASSERT_TRUE(draw_and_wait());
    EXPECT_TRUE(g.is_texture_cached(&late, 8, 8, 1, 1));
    EXPECT_EQ(cached.first, at_start.first + 2);
    EXPECT_EQ(cached.second, at_start.second + 2);
    // The context goes (the last GL widget hides) with a removal queued.
    g.remove_texture(&gone, 4, 4);
    GuiNodalNode& node = node_at(20, 20);
    ASSERT_TRUE(draw_and_wait());
    ASSERT_GT(node.get_body_list(), 0);
    g.remove_texture(&late, 8, 8);
    g.remove_texture(&gone, 4, 4);
    window->hide();
    EXPECT_EQ(node.get_body_list(), 0);
    EXPECT_EQ(g.get_texture_cache_count(), 0u);
    ASSERT_TRUE(show());
    EXPECT_TRUE(g.is_texture_cached(&kept, 4, 4, 1, 1));
    EXPECT_FALSE(g.is_texture_cached(&gone, 4, 4, 1, 1));
    EXPECT_FALSE(g.is_texture_cached(&late, 8, 8, 1, 1));
    EXPECT_GT(node.get_body_list(), 0);
    // Removing what is cached gives its list and texture back.
    g.extra = [&] { at_start = names(); };
    ASSERT_TRUE(draw_and_wait());
    g.remove_texture(&kept, 4, 4);
    g.extra = [&] { after = names(); };
    ASSERT_TRUE(draw_and_wait());
    EXPECT_EQ(after.first, at_start.first - 1);
    EXPECT_EQ(after.second, at_start.second - 1);
}

TEST_F(NodalItemsTest, ALinkWhollyOutsideTheViewIsNotSentAndOneCrossingItIsDrawn)
{
    ItemsNodal& g = make();
    ASSERT_TRUE(show());
    auto link = [&](int x0, int y0, int x1, int y1, const RUzuzVec3<unsigned char>& colour) -> GuiNodalLink& {
        GuiNodalLink& made = g.create_link(&node_at(x0, y0), &node_at(x1, y1));
        made.set_shape(GuiNodalLink::LINK_SHAPE_STRAIGHT);
        made.set_bg_normal_color(colour);
        return made;
    };
    const RUzuzVec3<unsigned char> green(0, 200, 0), red(220, 0, 0), blue(0, 0, 230);
    // Graph (x, y) at ratio 1 is window pixel (2 + x, 2 + y); the view shows x 0 .. 396, y 0 .. 296.
    GuiNodalLink& inside = link(20, 100, 330, 100, green);
    GuiNodalLink& crossing = link(-1000, 150, 1500, 150, red);  // both ends outside
    GuiNodalLink& below = link(20, 2000, 330, 2000, blue);
    GuiNodalLink& bent = link(-300, 400, 200, 310, blue);  // a straight line below the view's last row
    ASSERT_TRUE(draw_and_wait());
    // The view area (left, right, bottom, top) in the draw points' coordinates (y up).
    const RUzuzVec4<int> view = g.get_view_area();
    const struct {
        const GuiNodalLink* link;
        double margin;
        bool meets;
    } cases[] = {
        {&inside, 0.0, true}, {&crossing, 0.0, true}, {&below, 0.0, false}, {&below, 5.0, false},
        {&bent, 0.0, false},  {&bent, 20.0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.link->meets_area(view, c.margin), c.meets) << (c.link == &bent ? "bent " : "") << c.margin;
    auto row_has = [&](int x, int y, const std::function<bool(int, int, int)>& wanted) {
        for (int row = y - 2; row <= y + 2; ++row) {
            const uint32_t c = g.shot.at(2 + x, 2 + row);
            if (wanted(int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF))) return true;
        }
        return false;
    };
    EXPECT_TRUE(row_has(250, 100, [](int r, int gr, int) { return gr > r + 60; }));
    EXPECT_TRUE(row_has(200, 150, [](int r, int gr, int) { return r > gr + 60; }));
    // Once the view shows it (where the first one was), it is drawn.
    g.set_view(g.get_view_x_setting(), g.get_view_y_setting() - 1900, g.get_zoom_factor());
    ASSERT_TRUE(draw_and_wait());
    EXPECT_TRUE(below.meets_area(g.get_view_area(), 0.0));
    EXPECT_TRUE(row_has(250, 100, [](int, int gr, int b) { return b > gr + 60; }));
    keep_shot_on_failure("nodal_link_culling");
}

TEST_F(NodalItemsTest, OneLinkIsDrawnPerPairOfEndsButTheDestructionLinkAndTheGrabbedPlugShow)
{
    ItemsNodal& g = make();
    ASSERT_TRUE(show());
    GuiNodalNode& a = node_at(20, 100);
    GuiNodalNode& b = node_at(330, 100);
    // The from end right of a's body, so that the body drawn over the links hides none of it.
    a.set_delta_out_link(100, 0);
    const RUzuzVec3<unsigned char> green(0, 200, 0), red(220, 0, 0);
    GuiNodalLink& first = g.create_link(&a, &b);
    GuiNodalLink& second = g.create_link(&b, &a);
    first.set_bg_normal_color(green);
    second.set_bg_normal_color(red);
    // Graph (x, y) at ratio 1 is window pixel (2 + x, 2 + y); the links run along y = 100.
    // Lines are smoothed: look for the colour that dominates in the rows around the line.
    auto any_row = [&](int x, int y, const std::function<bool(int, int, int)>& wanted) {
        for (int row = y - 2; row <= y + 2; ++row) {
            const uint32_t c = g.shot.at(2 + x, 2 + row);
            if (wanted(int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF))) return true;
        }
        return false;
    };
    auto greenish = [](int r, int gr, int) { return gr > r + 60; };
    auto reddish = [](int r, int gr, int) { return r > gr + 60; };
    // Fully covered: only the 3-pixel plug, not the highlighted link of 1.25 pixels.
    auto yellow = [](int r, int gr, int b) { return r > 235 && gr > 235 && b < 80; };
    ASSERT_TRUE(draw_and_wait());
    EXPECT_TRUE(any_row(250, 100, greenish));
    EXPECT_FALSE(any_row(250, 100, reddish));
    // As the destruction link the duplicate is drawn too, after the first.
    g.set_destruction_link(&second);
    second.set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    ASSERT_TRUE(draw_and_wait());
    EXPECT_TRUE(any_row(250, 100, reddish));
    g.set_destruction_link(nullptr);
    g.remove_link(&second);
    // The grabbed plug: a 75-unit stub, 3 pixels wide, from the from end along the link.
    first.set_bg_highlight_color(RUzuzVec3<unsigned char>(255, 255, 0));
    g.set_mouse_coords(130, 100);
    first.set_is_highlighted(true);
    ASSERT_EQ(first.get_plug(), -1);
    g.set_hover(nullptr, &first, nullptr);
    ASSERT_TRUE(draw_and_wait());
    const int x0 = int(first.get_draw_points()[0].x);
    EXPECT_EQ(x0, 120);
    EXPECT_TRUE(any_row(x0 + 60, 100, yellow));
    EXPECT_FALSE(any_row(x0 + 90, 100, yellow));
    keep_shot_on_failure("nodal_link_plug");
    g.set_hover(nullptr, nullptr, nullptr);
}

// A node's header drawn from its body list leaves its end (from the large
// label of a zoomed-out node on: the label, the icons) for after the list,
// where the label's glyphs go out as one batch. The frame is the same, byte
// for byte, as the nodes drawn directly one after the other, where their
// labels overlap the next nodes and where they stand apart; where the header
// draws texts after the label, or the node blends, the end stays in the list.
TEST_F(NodalItemsTest, AHeadersEndDrawnAfterItsBodyListLeavesTheFrameOfTheNodesDrawnDirectly)
{
    ItemsNodal& g = make();
    const HeaderIcons icons;
    CoreVector<GuiNodalNode*> nodes;
    // Close enough for each label to cover the next nodes, then apart.
    const int places[][2] = {{0, 0}, {90, 10}, {180, -20}, {270, 0}, {1400, 0}, {2000, 300}};
    for (const auto& p : places) {
        nodes.add(&labelled_node_at(p[0], p[1], 0, icons.list, nodes.get_count()));
    }
    nodes[2]->set_ghost(true);
    ASSERT_TRUE(show());
    struct Case {
        int zoom_factor;
        bool kept;  // the end of the others' headers out of their lists
    };
    for (const Case& c : {Case{2100, true}, Case{1200, true}, Case{480, false}}) {
        SCOPED_TRACE(c.zoom_factor);
        g.set_view(-200, -c.zoom_factor / 2, c.zoom_factor);
        // The icons are cached at the first draw; the lists compiled again with them.
        ASSERT_TRUE(draw_and_wait());
        g.set_is_dirty();
        ASSERT_TRUE(draw_and_wait());
        for (GuiNodalNode* n : nodes) {
            if (!g.get_visible_nodes().contains(n)) continue;
            EXPECT_EQ(n->get_header()->has_late_tail(), c.kept && n != nodes[2])
                << n->get_header()->get_text_info(0).text.get_data();
        }
        const GuiTestCapture listed = g.shot;
        // Again, the nodes drawn over a cleared view directly, as a list would hold them whole.
        const GuiTestCapture direct = nodes_drawn_without_lists(g);
        expect_same_lit_frame(listed, direct);
        if (HasFailure()) keep_shot_on_failure("nodal_header_end");
    }
}

// Zoomed out, the nodes whose headers' ends are drawn after their body lists
// are drawn in layers (each after every earlier node its bounds meet), the
// ends of a layer pass by pass. The frame is the same, byte for byte, as the
// nodes drawn one after the other: in rows whose labels cover the next nodes,
// rows whose nodes overlap, a column of nodes each over the next, nodes
// apart and at the view's edges, a ghost (its end in its list) and a
// selected node brought to the front among them.
TEST_F(NodalItemsTest, NodesDrawnInLayersLeaveTheFrameOfTheNodesDrawnOneAfterTheOther)
{
    ItemsNodal& g = make();
    const HeaderIcons icons;
    CoreVector<GuiNodalNode*> nodes;
    // Two rows far apart, each label over the next node; a third row over
    // the second; then nodes apart.
    std::vector<std::pair<int, int>> places;
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 5; ++i) places.emplace_back(i * 90, row == 0 ? 0 : row == 1 ? 700 : 730);
    places.emplace_back(1400, 0);
    places.emplace_back(2000, 300);
    // Down the view: bodies over bodies, the layers met across rows of the view.
    for (int i = 0; i < 6; ++i) places.emplace_back(900 + 10 * i, 150 + 30 * i);
    // Across the view's left and right edges at the widest zoom.
    places.emplace_back(-320, 400);
    places.emplace_back(1820, 400);
    places.emplace_back(1850, 420);
    for (const auto& p : places) {
        nodes.add(&labelled_node_at(p.first, p.second, GuiNodalNodeBase::NODE_ANCHOR_RIGHT, icons.list, nodes.get_count()));
    }
    nodes[7]->set_ghost(true);
    g.select(*nodes[2], true);
    ASSERT_TRUE(show());
    for (const int zoom_factor : {2100, 1500, 1200, 480}) {
        SCOPED_TRACE(zoom_factor);
        g.set_view(-200, -zoom_factor / 2, zoom_factor);
        // The icons are cached at the first draw; the lists compiled again with them.
        ASSERT_TRUE(draw_and_wait());
        g.set_is_dirty();
        ASSERT_TRUE(draw_and_wait());
        const GuiTestCapture layered = g.shot;
        // Again, the nodes drawn over a cleared view one after the other.
        const GuiTestCapture direct = nodes_drawn_one_after_another(g);
        expect_same_lit_frame(layered, direct);
        if (HasFailure()) keep_shot_on_failure("nodal_layers");
    }
}

// Zoomed out, a node whose body list draws only its outline, fills and
// anchors has them noted as the list is compiled; the nodes of a layer then
// send those shapes pass by pass, placed on the CPU, their plugs too under
// the GL's rotation matrix. The frame is the same, byte for byte, as the nodes
// drawn one after the other: where bodies overlap (a row of nodes closer
// than their width, a node over another), where they stand apart, and with
// nodes drawn from their lists among them (a ghost, nodes whose zone texts
// show, a selected node); zoomed in, the texts refuse the notes. At a zoom
// step a body noted whole is noted without its list, which is compiled
// when the node is drawn from it.
TEST_F(NodalItemsTest, NotedBodiesSentPassByPassLeaveTheFrameOfTheNodesDrawnOneAfterTheOther)
{
    ItemsNodal& g = make();
    const HeaderIcons icons;
    CoreVector<GuiNodalNode*> nodes;
    std::vector<std::pair<int, int>> places;
    // Bodies over bodies in a row, one node over two others, then apart.
    for (int i = 0; i < 6; ++i) places.emplace_back(i * 50, i % 2 == 0 ? 0 : 20);
    places.emplace_back(60, 10);
    for (int i = 0; i < 4; ++i) places.emplace_back(i * 300, 600);
    places.emplace_back(1400, 0);
    places.emplace_back(2000, 300);
    for (const auto& p : places) {
        // As the host shows an object: a label and a class line, an
        // attribute zone whose text and anchor fade with the zoom.
        GuiNodalNode& n = node_at(p.first, p.second, GuiNodalNodeBase::NODE_ANCHOR_RIGHT);
        CoreString label = "item_";
        label += nodes.get_count();
        n.get_header()->set_line_text(label, 0);
        n.get_header()->set_line_icons(icons.list, 0);
        n.get_header()->add_line("Item", false, nullptr, 11, GuiWidget::JUSTIFY_CENTER);
        n.add_zone(*new GuiNodalNodeZoneText(n, "target", GuiNodalNodeBase::NODE_ANCHOR_LEFT, true, false));
        nodes.add(&n);
    }
    nodes[3]->set_ghost(true);
    // Plugs turned other ways than the output's quarter turns: placed under
    // their rotations as the GL places them.
    for (const auto& [i, angle] : {std::pair<unsigned, float>{4, 37.0f}, {10, 123.5f}, {11, 200.25f}})
        nodes[i]->get_right_anchor()->set_shape_half_circle(angle);
    // The node keeps the colour's address: it lives as long as the test.
    const RUzuzVec3<unsigned char> red(200, 40, 40);
    nodes[8]->set_bg_color(red);
    g.select(*nodes[9], true);
    ASSERT_TRUE(show());
    const struct {
        int zoom_factor;
        bool noted;  // the bodies of the plain nodes noted
    } cases[] = {{2900, true}, {2100, true}, {1200, true}, {800, true}, {480, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom_factor);
        g.set_view(-200, -c.zoom_factor / 2, c.zoom_factor);
        ASSERT_TRUE(draw_and_wait());
        g.set_is_dirty();
        ASSERT_TRUE(draw_and_wait());
        unsigned noted = 0, shown = 0;
        for (GuiNodalNode* n : nodes) {
            if (!g.get_visible_nodes().contains(n) || g.is_node_drawn_small(*n)) continue;
            ++shown;
            if (n->has_noted_body()) ++noted;
        }
        ASSERT_GT(shown, 6u);
        // The ghost's list blends: never noted.
        EXPECT_FALSE(nodes[3]->has_noted_body());
        // All but the ghost zoomed out; zoomed in the zone texts show.
        EXPECT_EQ(noted, c.noted ? shown - 1 : 0u);
        const GuiTestCapture layered = g.shot;
        const GuiTestCapture direct = nodes_drawn_one_after_another(g);
        expect_same_lit_frame(layered, direct);
        if (HasFailure()) keep_shot_on_failure("nodal_noted_bodies");
    }
    // Between two steps a noted body turns ghost (its next noting is refused
    // and its list compiled) and the ghost turns plain (noted again).
    g.set_view(-200, -1450, 2900);
    ASSERT_TRUE(draw_and_wait());
    ASSERT_TRUE(nodes[5]->has_noted_body());
    nodes[5]->set_ghost(true);
    nodes[3]->set_ghost(false);
    g.set_view(-200, -1050, 2100);
    ASSERT_TRUE(draw_and_wait());
    EXPECT_FALSE(nodes[5]->has_noted_body());
    EXPECT_TRUE(nodes[3]->has_noted_body());
    const GuiTestCapture layered = g.shot;
    expect_same_lit_frame(layered, nodes_drawn_one_after_another(g));
    // The lists drawn there were compiled when drawn, or at the step for the
    // new ghost: the frame of the nodes drawn without them.
    expect_same_lit_frame(layered, nodes_drawn_without_lists(g));
    if (HasFailure()) keep_shot_on_failure("nodal_noted_bodies_turned");
}

// Zoomed out, the nodes of a layer leave out the noted shapes wholly
// outside the view (the plugs of nodes across its right edge, the anchors of
// nodes across its left edge), which could change no pixel. The frame is the
// same, byte for byte, as the nodes drawn one after the other, where the
// anchors are smaller than a pixel and where they are larger.
TEST_F(NodalItemsTest, ShapesOutsideTheViewLeftOutLeaveTheFrameOfTheNodesDrawnOneAfterTheOther)
{
    ItemsNodal& g = make();
    const HeaderIcons icons;
    CoreVector<GuiNodalNode*> nodes;
    for (unsigned i = 0; i < 14; ++i) {
        GuiNodalNode& n = node_at(0, 0, GuiNodalNodeBase::NODE_ANCHOR_RIGHT);
        CoreString label = "a_long_node_label_";
        label += i;
        n.get_header()->set_line_text(label, 0);
        n.get_header()->set_line_icons(icons.list, 0);
        n.get_header()->add_line("Item", false, nullptr, 11, GuiWidget::JUSTIFY_CENTER);
        n.add_zone(*new GuiNodalNodeZoneText(n, "target", GuiNodalNodeBase::NODE_ANCHOR_LEFT, true, false));
        nodes.add(&n);
    }
    ASSERT_TRUE(show());
    // Left out at each zoom: the plug (fill and outline) of each of the five
    // nodes past the right edge, the attribute anchor (fill and outline) of
    // each of the five past the left edge, and of the node across the bottom
    // edge the fill of its lower anchor, from 1500 on its outline too.
    const struct {
        int zoom_factor;
        unsigned long left_out;
    } cases[] = {{2900, 21}, {2100, 21}, {1500, 22}, {1200, 22}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom_factor);
        g.set_view(-200, -c.zoom_factor / 2, c.zoom_factor);
        ASSERT_TRUE(draw_and_wait());
        // Three quarters past the left and right edges at five heights,
        // across the top and bottom, two inside; shifted by a few units each.
        const RUzuzVec4<int> a = g.get_view_area();
        const int w = nodes[0]->get_width(), h = nodes[0]->get_height(), rows = (a.w - a.z) / 6;
        for (unsigned i = 0; i < nodes.get_count(); ++i) {
            const int k = int(i % 5), shift = 3 * int(i);
            int x = 0, y = -a.w + (k + 1) * rows + shift;
            if (i < 5) x = a.x - 3 * w / 4 + shift;
            else if (i < 10) x = a.y - w / 4 + shift;
            else if (i < 12) x = (a.x + a.y) / 2 + 150 * int(i - 10), y = i == 10 ? -a.w - h / 2 : -a.z - h / 2;
            else x = (a.x + a.y) / 2 - 200 * int(i - 11), y = -(a.z + a.w) / 2 + shift;
            nodes[i]->set_local_pos(x, y);
            nodes[i]->compute_world_pos();
        }
        g.set_is_dirty();
        ASSERT_TRUE(draw_and_wait());
        const unsigned long before = GuiNodalBodyShapes::shapes_left_out();
        g.set_is_dirty();
        ASSERT_TRUE(draw_and_wait());
        EXPECT_EQ(GuiNodalBodyShapes::shapes_left_out() - before, c.left_out);
        unsigned noted = 0;
        for (GuiNodalNode* n : nodes) noted += g.get_visible_nodes().contains(n) && n->has_noted_body();
        EXPECT_EQ(noted, nodes.get_count());
        const GuiTestCapture layered = g.shot;
        const GuiTestCapture direct = nodes_drawn_one_after_another(g);
        expect_same_lit_frame(layered, direct);
        if (HasFailure()) keep_shot_on_failure("nodal_shapes_outside");
    }
}
