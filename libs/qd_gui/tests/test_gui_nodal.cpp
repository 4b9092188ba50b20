// The node-graph widget as a model (defaults, ownership, placement), its
// item and node base, zones, anchors, buttons, drag data, text and header
// zones, and a drawing of three nodes probed at computed points.
#include <gtest/gtest.h>

// The query functions of the GL 1.5 core, from the library itself.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <FL/Fl_Gl_Window.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_gl_test_support.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_dnd_data.h"
#include "qd_gui/node_graph/gui_nodal_events.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"

namespace {

using Rgb = RUzuzVec3<unsigned char>;

// A graph that counts removals and draws, and checks the GL stacks around each node.
class TestNodal : public GuiNodal {
public:
    // Both flags pass straight to the base. They are fixed here, which is why tests that need
    // another setting make a second graph.
    TestNodal(GuiWidget& parent, int w, int h, bool scale_text, bool drop)
        : GuiNodal(parent, 0, 0, w, h, scale_text, drop)
    {
    }
    // Records each call and then lets the base do the work. A refused removal is therefore listed
    // too, and the list tells how often and in what order the operation was entered, not what was
    // deleted.
    void remove_node(GuiNodalNodeBase& node) override
    {
        // Noted before the base call, which may delete the node. An outer node thus stands in the
        // list ahead of the children removed through this same override while the base works on
        // it.
        removed.push_back(&node);
        GuiNodal::remove_node(node);
    }
    // Wraps the real drawing with what the tests read afterwards: the primitive count, the picture
    // and the GL errors. The draw counter goes up last, so a test that sees it rise can rely on
    // the other three belonging to that draw.
    void draw(GuiDc& dc) override
    {
        // The primitives the draw sends, counted before any clipping.
        GLuint query = 0;
        // The query object exists only while counting is on; otherwise the id stays 0 and the
        // block after the draw, under the same condition, leaves it alone.
        if (count_primitives) {
            glGenQueries(1, &query);
            glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        }
        // draw_last() runs within this call, so whatever `extra` draws is part of the primitive
        // count and of the picture.
        GuiNodal::draw(dc);
        if (count_primitives) {
            glEndQuery(GL_PRIMITIVES_GENERATED);
            // Asking for GL_QUERY_RESULT waits until the count is known, so no polling is needed
            // before the query is deleted.
            glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
            glDeleteQueries(1, &query);
        }
        // The drawing has to be complete before its pixels are read back for the probes.
        glFinish();
        // The cast is unchecked: it relies on the graph's widget being an Fl_Gl_Window.
        read_back_gl_window(*static_cast<Fl_Gl_Window*>(get_widget()), shot);
        // Summed over all draws and not reset between them, so a single check for 0 at the end of
        // a test covers each draw before it.
        errors += GlUtils::print_errors(__FILE__, __LINE__, "TestNodal::draw");
        // Last on purpose. The tests wait for this number to rise and then read shot, errors and
        // primitives at once.
        ++draws;
    }
    // Draws each item of the drawing order a second time and compares the depth of three GL stacks
    // before and after. An item that pushes without popping shows up here instead of as a broken
    // picture some draws later.
    void draw_last(GuiDc& dc) override
    {
        // Each item drawn again over the picture, its stacks checked.
        for (GuiNodalNodeBase* item : get_draw_order()) {
            // Tested inside the loop so that switching the check off skips the items only; `extra`
            // below still runs.
            if (!check_stacks) break;
            // Index 0 is the attribute stack, 1 the modelview stack and 2 the projection stack, in
            // both arrays.
            GLint before[3], after[3];
            glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &before[0]);
            glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before[1]);
            glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &before[2]);
            item->draw(dc);
            // The picking drawing paints items in their identifying colours. With the colour mask
            // off it runs in full, stacks included, without leaving those colours in the picture
            // the tests probe.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            item->draw_select(dc);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &after[0]);
            glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after[1]);
            glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &after[2]);
            // Counts stacks, not items: one item that leaves two of its stacks at another depth
            // adds 2.
            for (int i = 0; i < 3; ++i)
                if (before[i] != after[i]) ++stack_changes;
        }
        // Comes after the repeated items, so what it draws lies over them. An empty function is
        // skipped.
        if (extra) extra(dc);
    }
    // This override and the next only note which node was heard and for which button. The base
    // versions are not called, so a click has no further effect in the tests.
    void references_button_activated(GuiNodalNode& node) override { activated.push_back({&node, "references"}); }
    void dependencies_button_activated(GuiNodalNode& node) override { activated.push_back({&node, "dependencies"}); }
    using GuiNodal::get_node;
    using GuiNodal::instantiate_backdrop;
    using GuiNodal::instantiate_dot;
    using GuiNodal::instantiate_note;
    using GuiNodal::instantiate_subnet;
    using GuiNodal::is_node_visible;
    // Addresses of nodes that may be deleted by the time a test looks: good for comparing, not for
    // reading through.
    std::vector<GuiNodalNodeBase*> removed;
    std::vector<std::pair<GuiNodalNode*, std::string>> activated;
    // Called at the end of each draw for as long as it is set. A test whose function captures
    // locals by reference has to clear it before those locals go out of scope if more draws can
    // follow.
    std::function<void(GuiDc&)> extra;
    // The picture of the latest draw; each draw overwrites it.
    GuiTestCapture shot;
    // On by default. Tests that count primitives turn it off, as the second drawing of the items
    // would add to the count, including items outside the view.
    bool check_stacks = true;
    bool count_primitives = false;
    // Holds the count of the latest counted draw, and 0 until there has been one.
    GLuint primitives = 0;
    int draws = 0;
    int errors = 0;
    int stack_changes = 0;
};

// Wraps one item in the set that instantiate_backdrop() takes as its content.
CoreSet<GuiNodalNodeBase*> one(GuiNodalNodeBase* item)
{
    CoreSet<GuiNodalNodeBase*> set;
    set.add(item);
    return set;
}

class NodalTest : public GuiGlTest {
protected:
    // Makes a graph inside the test window and remembers it for add_node() and scheme(). The
    // window owns it, so nothing is deleted here. A second call only redirects the pointer; tests
    // that loop over cases destroy the old graph themselves. At the default 400 by 300 the drawing
    // zone is 396 by 296, a border of 2 pixels on each side.
    TestNodal& make_graph(bool scale_text = false, bool drop = false, int w = 400, int h = 300)
    {
        graph = new TestNodal(*window, w, h, scale_text, drop);
        return *graph;
    }
    // Needs make_graph() first, and adds to that graph only: nodes for a second graph are made by
    // hand in the tests. Ownership passes to the graph with add_node(), so the returned reference
    // is valid until the node is removed or the graph cleared.
    GuiNodalNode& add_node(const char* name, int x, int y, unsigned anchors = 0)
    {
        auto* node = new GuiNodalNode(*graph, name, x, y, anchors);
        graph->add_node(node);
        return *node;
    }
    // Looks a colour up by plain numbers, cast to the scheme's enumerations, in the current graph.
    // make_graph() must have run.
    Rgb scheme(int group, int role) const
    {
        return graph->get_color(GuiColorScheme::Group(group), GuiColorScheme::Role(role));
    }
    // Not owned. Null until make_graph(), and set back to null by a test that destroys the graph
    // midway.
    TestNodal* graph = nullptr;
};

}  // namespace

// ---- Model ------------------------------------------------------------------------------------------

TEST_F(NodalTest, ANewWidgetHasTheDefaultsAndTheActionsOfItsKind)
{
    // The drop flag changes only the middle of the action list; the actions before and after it
    // are the same for both kinds.
    struct Case {
        bool drop;
        std::vector<std::string> middle;
    };
    // Compared as one list with what follows, so the order of the actions is checked as well as
    // their names.
    const std::vector<std::string> head = {"fit",          "fit all",          "grid",
                                           "magnet",       "tune_grid",        "cull links",
                                           "node_auto_insert", "display_node_label", "smooth_transitions",
                                           "centered_icons", "stretch"};
    const std::vector<std::string> tail = {"select inputs",      "select outputs",     "select neighbors",
                                           "expand all",         "expand selection",   "collapse all",
                                           "collapse selection", "show used plugs all", "show used plugs selection"};
    for (const Case& c : {Case{true, {"hide"}}, Case{false, {"subnet", "backdrop"}}}) {
        // Made without make_graph(), since both kinds of graph are needed in one test; each is
        // destroyed at the end of its pass.
        TestNodal& g = *new TestNodal(*window, 400, 300, false, c.drop);
        SCOPED_TRACE(c.drop);
        // The zoom factor is the height of graph shown. By default it equals the zone's height,
        // 300 - 2 * 2 = 296, so the ratio 296 / 296 below is 1 and one graph unit is one pixel.
        EXPECT_EQ(g.get_zoom_factor(), 296);
        EXPECT_EQ(g.get_view_y_setting(), -296);
        EXPECT_EQ(g.get_view_x_setting(), 0);
        EXPECT_FLOAT_EQ(g.get_zoom_ratio(), 1.0f);
        // The order is left, right, bottom, top: 396 units wide from x 0, and from y -296 up to 0.
        EXPECT_EQ(g.get_view_area(), RUzuzVec4<int>(0, 396, -296, 0));
        EXPECT_EQ(g.get_grid_size(), 40);
        EXPECT_FALSE(g.is_grid_snap());
        EXPECT_TRUE(g.is_grid_display());
        EXPECT_FALSE(g.is_magnet());
        EXPECT_TRUE(g.is_minimap_enabled());
        EXPECT_EQ(g.get_minimap_size(), 150);
        EXPECT_TRUE(g.is_animated_fit());
        EXPECT_EQ(g.get_state(), GuiNodal::GRAPH_STATE_IDLE);
        EXPECT_EQ(g.get_link_draw_mode(), 0x40);
        EXPECT_EQ(g.get_display_node_label(), GuiNodal::DISPLAY_NODE_LABEL_1);
        EXPECT_FLOAT_EQ(g.get_zoom_simplification_ratio(), 0.0f);
        EXPECT_EQ(g.get_fit_animation().to, 201);
        EXPECT_EQ(g.get_fit_animation().duration, 600);
        EXPECT_EQ(g.get_drop_animation().value, 96);
        EXPECT_EQ(g.get_drop_animation().to, 255);
        EXPECT_FALSE(g.get_fit_animation().running);
        EXPECT_EQ(g.get_texture_requests().get_count(), 4u);
        EXPECT_TRUE(g.get_nodes().is_empty());
        // Index 3 is past the end and gives null instead of an image; index 2 still has one.
        EXPECT_EQ(g.get_plug_state_image(3), nullptr);
        EXPECT_NE(g.get_plug_state_image(2), nullptr);
        std::vector<std::string> expected = head;
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        std::vector<std::string> names;
        // Flattened to strings first, so a mismatch prints the two whole lists.
        for (const GuiAction* action : g.get_actions()) names.push_back(action->get_name().get_data());
        EXPECT_EQ(names, expected);
        g.destroy();
    }
}

// Builds one reference of each kind to the host (links, selection, highlights, hover, focus,
// backdrop content, picking colours), removes the host, then checks the lists one by one. A new
// list that can hold a node belongs in both halves.
TEST_F(NodalTest, RemovingANodeLeavesNoReferenceAndASecondRemoveOrAForeignItemIsRefused)
{
    TestNodal& g = make_graph();
    GuiNodalNode& host = add_node("host", 10, 10, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNode& other = add_node("other", 200, 10, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    // An embedded node, registered too, and a text zone with its own anchor.
    auto* embedded = new GuiNodalNode(g, "embedded", 0, 40, GuiNodalNodeBase::NODE_ANCHOR_LEFT);
    // Given its parent before it is added, so it counts among the nodes without joining the
    // drawing order. That is why the order holds 2 items further down.
    embedded->set_parent(&host);
    g.add_node(embedded);
    auto* text = new GuiNodalNodeZoneText(host, "input", GuiNodalNodeBase::NODE_ANCHOR_LEFT, true, false);
    // Two of these links touch the host, one leaving it and one entering its text zone. The third
    // runs from `other` to itself and has to survive.
    GuiNodalLink& out = g.create_link(host.get_right_anchor(), other.get_left_anchor());
    GuiNodalLink& in = g.create_link(other.get_right_anchor(), text->get_left_anchor());
    GuiNodalLink& keep = g.create_link(other.get_right_anchor(), other.get_left_anchor());
    (void)out;
    (void)in;
    GuiNodalBackdrop& outer = *g.instantiate_backdrop("outer", 0, 0, CoreSet<GuiNodalNodeBase*>());
    GuiNodalBackdrop& inner = *g.instantiate_backdrop("inner", 0, 0, CoreSet<GuiNodalNodeBase*>());
    // The host sits in both backdrops at once, so its removal has to reach the inner and the outer
    // content.
    outer.add_to_content(&host);
    outer.add_to_content(&inner);
    inner.add_to_content(&host);
    inner.set_parent_backdrop(&outer);
    g.add_backdrop(outer);
    g.add_backdrop(inner);
    g.select(host, true);
    g.select(*embedded, true);
    g.preselect(host, true);
    g.set_highlighted_item(*host.get_right_anchor(), true);
    g.set_highlighted_item(host, true);
    g.set_hover(&host, text->get_left_anchor(), host.get_right_anchor());
    g.set_focused_node(&host);
    // Both colours are copied by value. The objects they come from are deleted before the colours
    // are looked up again.
    const Rgb anchor_colour = host.get_right_anchor()->get_select_color();
    const Rgb host_colour = host.get_select_color();
    // A preselected item can be found by its picking colour now; without this check, the null
    // results after the removal would prove nothing.
    ASSERT_EQ(g.get_clickable_node(anchor_colour), host.get_right_anchor());
    ASSERT_EQ(g.get_links().get_count(), 3u);
    // Only `host` and `other`: the embedded node has a parent and is not drawn as an item of its
    // own.
    ASSERT_EQ(g.get_draw_order().get_count(), 2u);

    // Kept for the membership checks after the deletion, which compare the address and read
    // nothing from it.
    GuiNodalNodeBase* const host_ptr = &host;
    g.remove_node(host);
    // Children first, each through the virtual operation.
    ASSERT_GE(g.removed.size(), 2u);
    // The override notes its argument before the base starts on the children, so the host comes
    // first and the embedded node after it.
    EXPECT_EQ(g.removed.front(), &host);
    EXPECT_NE(std::find(g.removed.begin(), g.removed.end(), embedded), g.removed.end());
    EXPECT_EQ(g.get_nodes().get_count(), 1u);
    EXPECT_TRUE(g.get_nodes().contains(&other));
    EXPECT_EQ(g.get_links().get_count(), 1u);
    EXPECT_TRUE(g.get_links().contains(&keep));
    // This anchor held two links, the one from the host and the loop; the right anchor below
    // likewise held the one into the text zone and the loop. One is left on each.
    EXPECT_EQ(other.get_left_anchor()->get_links_count(), 1u);  // the link from the host left both ends
    EXPECT_EQ(other.get_right_anchor()->get_links_count(), 1u);
    EXPECT_TRUE(g.get_selection().is_empty());
    EXPECT_TRUE(g.get_preselection().is_empty());
    EXPECT_TRUE(g.get_highlighted_items().is_empty());
    EXPECT_EQ(g.get_preselected_item(), nullptr);
    EXPECT_EQ(g.get_object_under_mouse(), nullptr);
    EXPECT_EQ(g.get_previous_object_under_mouse(), nullptr);
    EXPECT_EQ(g.get_focused_node(), nullptr);
    EXPECT_EQ(g.get_clickable_node(anchor_colour), nullptr);
    EXPECT_EQ(g.get_clickable_node(host_colour), nullptr);
    EXPECT_EQ(g.get_draw_order().get_count(), 1u);
    EXPECT_FALSE(outer.get_content().contains(&host));
    EXPECT_FALSE(inner.get_content().contains(&host));
    EXPECT_FALSE(g.get_backdrop_update_requests().contains(host_ptr));
    EXPECT_FALSE(g.get_draw_order().contains(host_ptr));

    // Deleted already, and an item of another graph: nothing happens.
    g.removed.clear();
    g.remove_node(host);
    EXPECT_EQ(g.removed.size(), 1u);  // the call only: nothing read through the reference
    EXPECT_EQ(g.get_nodes().get_count(), 1u);
    EXPECT_EQ(g.get_links().get_count(), 1u);
    // A second graph in the same window, to show that items of one graph are not accepted by
    // another.
    TestNodal& foreign_graph = *new TestNodal(*window, 200, 200, false, false);
    auto* foreign = new GuiNodalNode(foreign_graph, "foreign", 0, 0, 0);
    foreign_graph.add_node(foreign);
    g.remove_node(*foreign);
    EXPECT_TRUE(foreign_graph.get_nodes().contains(foreign));
    // Nor is it taken: both graphs would delete it.
    g.add_node(foreign);
    EXPECT_FALSE(g.get_nodes().contains(foreign));
    // Reading the title shows that the node is alive and unchanged after both refusals.
    EXPECT_EQ(foreign->get_header()->get_text_info(0).text, CoreString("foreign"));
    // Made for this graph but never handed over.
    auto* loose = new GuiNodalNode(g, "loose", 0, 0, 0);
    // Belonging to this graph is not enough: a node that was never added is left alone, and
    // whoever made it still owns it.
    g.remove_node(*loose);
    EXPECT_EQ(loose->get_header()->get_text_info(0).text, CoreString("loose"));
    // Neither graph took the node, so the test has to delete it.
    delete loose;
    auto* foreign_backdrop = new GuiNodalBackdrop(foreign_graph, "x", 0, 0);
    foreign_graph.add_backdrop(*foreign_backdrop);
    g.add_backdrop(*foreign_backdrop);
    g.remove_backdrop(*foreign_backdrop, true);
    EXPECT_TRUE(foreign_graph.get_backdrops().contains(foreign_backdrop));
    // Still the outer and inner backdrops of this graph: the foreign one was neither added nor
    // removed here.
    EXPECT_EQ(g.get_backdrops().get_count(), 2u);
    // One node is left, so index 1 is past the end and gives null.
    EXPECT_EQ(g.get_node(1), nullptr);
    EXPECT_EQ(g.get_node(0), &other);
    foreign_graph.destroy();
}

// Removals in several orders, with a draw or a node's own update between
// some of them: each removal leaves every node to update and the rest in
// their drawing order (the selection raised by the draw kept last), and the
// graph draws the kept nodes and nothing where the removed ones were.
TEST_F(NodalTest, RemovedNodesInAnyOrderLeaveTheRestDirtyInTheirDrawOrderAndDrawnAlone)
{
    struct Case {
        const char* name;
        std::vector<int> order;
    };
    // The first two cases empty the graph. The other two leave nodes behind, so the last draw has
    // both kept nodes and gaps to probe.
    const Case cases[] = {{"first to last", {0, 1, 2, 3, 4, 5}},
                          {"last to first", {5, 4, 3, 2, 1, 0}},
                          {"selected and middle", {1, 2, 4}},
                          {"interleaved", {3, 0, 4, 5, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestNodal& g = make_graph(false, false, 400, 300);
        GuiNodalNode* nodes[6];
        // Two rows of three, 130 units apart both ways. Node 4, for example, lands at x 20 + 130 *
        // 1 = 150 and y 40 + 130 * 1 = 170.
        for (int i = 0; i < 6; ++i)
            nodes[i] = &add_node(("n" + std::to_string(i)).c_str(), 20 + 130 * (i % 3), 40 + 130 * (i / 3),
                                 GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        // Node 4 is selected before node 1, and the expected drawing order repeats that sequence
        // at its end.
        g.select(*nodes[4], true);
        g.select(*nodes[1], true);
        window->show();
        g.show();
        // Asks for a redraw and runs the event loop until a draw has finished. The counter is read
        // before the request, so an earlier draw cannot be taken for the new one.
        auto draw = [&] {
            const int before = g.draws;
            g.redraw();
            return pump_until([&] { return g.draws > before; });
        };
        // The first draw is what moves the selected nodes to the end of the drawing order; checked
        // before it, the order would still be that of adding.
        ASSERT_TRUE(draw());
        auto order = [&] {
            std::vector<GuiNodalNodeBase*> out;
            for (GuiNodalNodeBase* item : g.get_draw_order()) out.push_back(item);
            return out;
        };
        // The selection goes to the front, in selection order.
        std::vector<GuiNodalNodeBase*> expected = {nodes[0], nodes[2], nodes[3], nodes[5], nodes[4], nodes[1]};
        ASSERT_EQ(order(), expected);
        // Graph (x, y) with zoom 1 and view (0, -296): window pixel (2 + x, 2 + y).
        auto probe = [&](int x, int y) { return g.shot.at(2 + x, 2 + y); };
        // A point clear of the nodes. Its colour is what a removed node's place has to show at the
        // end.
        const uint32_t background = probe(100, 280);
        RUzuzVec2<int> inside[6];
        for (int i = 0; i < 6; ++i) {
            // A point 4 units in from the left edge and 3 up from the bottom, below the title.
            // Worked out now, because the nodes that hold the numbers are deleted before the last
            // probes.
            inside[i] = RUzuzVec2<int>(nodes[i]->get_world_x() + 4, nodes[i]->get_world_y() + nodes[i]->get_height() - 3);
            ASSERT_NE(probe(inside[i].x, inside[i].y), background) << i;
        }
        bool gone[6] = {};
        for (size_t step = 0; step < c.order.size(); ++step) {
            const int k = c.order[step];
            SCOPED_TRACE("removing n" + std::to_string(k));
            // Every kept node clean before the removal: drawn, or updated on its own.
            if (step % 2 == 0) {
                ASSERT_TRUE(draw());
            } else {
                for (int i = 0; i < 6; ++i)
                    if (!gone[i]) nodes[i]->update_content(g.get_dc());
            }
            for (int i = 0; i < 6; ++i)
                if (!gone[i]) {
                    // The nodes must start clean here, or the dirty flags checked after the
                    // removal could be left over from before it.
                    ASSERT_FALSE(nodes[i]->get_is_dirty()) << i;
                }
            g.remove_node(*nodes[k]);
            gone[k] = true;
            // The expected list loses just the removed entry. The search compares pointers and
            // does not read the deleted node.
            expected.erase(std::find(expected.begin(), expected.end(), nodes[k]));
            EXPECT_EQ(order(), expected);
            for (int i = 0; i < 6; ++i)
                if (!gone[i]) {
                    EXPECT_TRUE(nodes[i]->get_is_dirty()) << i;
                    EXPECT_TRUE(nodes[i]->get_world_pos_is_dirty()) << i;
                }
        }
        // Draws what is left, or an empty graph in the first two cases, and fails if the removals
        // left something undrawable behind.
        ASSERT_TRUE(draw());
        EXPECT_EQ(g.errors, 0);
        EXPECT_EQ(g.get_nodes().get_count(), unsigned(expected.size()));
        for (int i = 0; i < 6; ++i) {
            if (gone[i]) {
                EXPECT_EQ(probe(inside[i].x, inside[i].y), background) << i;
            } else {
                EXPECT_NE(probe(inside[i].x, inside[i].y), background) << i;
            }
        }
        // Each case needs a fresh graph. The pending deletion is run and the fixture's pointer
        // cleared, so that nothing refers to the old graph when the next case starts.
        g.destroy();
        pump_deletions();
        graph = nullptr;
    }
}

// Every change of what the nodes' extent is worked out from (a place, a
// node's height, a parent, the node set) changes the place generation: a
// dot's size is its height whichever side it is set by.
TEST_F(NodalTest, ThePlaceGenerationChangesWithEachPlaceHeightParentAndNodeSetChange)
{
    TestNodal& g = make_graph();
    GuiNodalNode& a = add_node("a", 20, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNode& b = add_node("b", 150, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    auto* dot = new GuiNodalDot(g, GuiNodalNodeBase::NODE_ANCHOR_SIDES, 10);
    g.add_dot(*dot);
    // `change` does one thing and `changed` proves that it took effect, so a setter that did
    // nothing cannot pass unnoticed.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool()> changed;
    };
    // The cases run in order on the same nodes and build on each other. The move starts from (60,
    // 70), where the case before left the node, and ends at (65, 65): a positive vertical step is
    // subtracted from y.
    const Case cases[] = {
        {"a place", [&] { a.set_local_pos(60, 70); }, [&] { return a.get_local_pos() == RUzuzVec2<int>(60, 70); }},
        {"a move", [&] { a.move(5, 5); }, [&] { return a.get_local_pos() == RUzuzVec2<int>(65, 65); }},
        {"a node's height", [&] { b.set_height(77); }, [&] { return b.get_height() == 77; }},
        {"a dot's width", [&] { dot->set_width(24); }, [&] { return dot->get_height() == 24; }},
        {"a dot's height", [&] { dot->set_height(30); }, [&] { return dot->get_height() == 30; }},
        {"a parent", [&] { b.set_parent(&a); }, [&] { return b.get_parent_node() == &a; }},
        {"a node added", [&] { add_node("c", 300, 40); }, [&] { return g.get_nodes().get_count() == 4u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is static and shared by all nodes, so the test asks only that it differs
        // afterwards, not by how much.
        const uint64_t before = GuiNodalNodeBase::get_place_generation();
        c.change();
        // Stops here if the change did not happen; comparing the generations would then mean
        // nothing.
        ASSERT_TRUE(c.changed());
        EXPECT_NE(GuiNodalNodeBase::get_place_generation(), before);
    }
}

// A node given a parent after it joined the graph at the top level leaves
// the drawing order when it is deleted (the list kept the deleted node).
TEST_F(NodalTest, ANodeGivenAParentAfterItJoinedLeavesTheDrawOrderWhenRemoved)
{
    TestNodal& g = make_graph();
    GuiNodalNode& host = add_node("host", 20, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNode& late = add_node("late", 150, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNode& other = add_node("other", 280, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    // The parent comes after the node joined the graph, so the node already stands in the drawing
    // order. The embedded node of the earlier test had its parent first and never got in.
    late.set_parent(&host);
    GuiNodalNodeBase* const late_ptr = &late;
    g.remove_node(late);
    EXPECT_FALSE(g.get_draw_order().contains(late_ptr));
    ASSERT_EQ(g.get_draw_order().get_count(), 2u);
    // The two others keep their places, `host` first and `other` last.
    EXPECT_EQ(*g.get_draw_order().begin(), &host);
    EXPECT_EQ(g.get_draw_order().get_last()->get_item(), &other);
    window->show();
    g.show();
    const int before = g.draws;
    // A draw walks the whole order, so an entry for the deleted node would be met here.
    g.redraw();
    ASSERT_TRUE(pump_until([&] { return g.draws > before; }));
    EXPECT_EQ(g.errors, 0);
}

TEST_F(NodalTest, RemovingABackdropHandsItsContentToItsParentAndAnchorsGoWithTheirSlot)
{
    TestNodal& g = make_graph();
    GuiNodalNode& node = add_node("n", 0, 0, GuiNodalNodeBase::NODE_ANCHOR_ALL);
    GuiNodalBackdrop& outer = *g.instantiate_backdrop("outer", 0, 0, CoreSet<GuiNodalNodeBase*>());
    // The inner backdrop holds the node and lies inside the outer one, which makes the outer one
    // the heir when the inner goes.
    GuiNodalBackdrop& inner = *g.instantiate_backdrop("inner", 0, 0, one(&node));
    inner.set_parent_backdrop(&outer);
    outer.add_to_content(&inner);
    g.add_backdrop(outer);
    g.add_backdrop(inner);
    g.select(inner, true);
    // The node moves up one level into the outer backdrop, the inner backdrop itself leaves that
    // content, and its selection goes with it.
    g.remove_backdrop(inner, true);
    EXPECT_EQ(g.get_backdrops().get_count(), 1u);
    EXPECT_TRUE(outer.get_content().contains(&node));
    EXPECT_FALSE(outer.get_content().contains(&inner));
    EXPECT_TRUE(g.get_selection().is_empty());
    // An anchor removed on its own leaves no pointer or bit in its node.
    g.remove_node(*node.get_up_anchor());
    EXPECT_EQ(node.get_up_anchor(), nullptr);
    // All four sides make 15; without the bit 4 of the upper anchor 11 is left.
    EXPECT_EQ(node.get_anchors(), 11u);
    // So does a header removed on its own; the node lays out without it.
    g.remove_node(*node.get_header());
    EXPECT_EQ(node.get_header(), nullptr);
    // Laying out has to cope with the missing header; the height is then the least one.
    node.update_content(g.get_dc());
    // 1.5 borders under the least room of 16.
    EXPECT_EQ(node.get_height(), 23);
}

// Fills the graph with one of each kind and sets up several gestures at once, more than a user
// could start, so that clear() has each of their lists to empty.
TEST_F(NodalTest, ClearInsideAGestureEndsItAndTheDestructorDeletesWhatIsLeft)
{
    TestNodal& g = make_graph();
    GuiNodalNode& a = add_node("a", 0, 0, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNode& b = add_node("b", 100, 0, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    g.add_dot(*g.instantiate_dot(50, 50));
    GuiNodalLink& ab = g.create_link(a.get_right_anchor(), b.get_left_anchor());
    g.add_note(*g.instantiate_note("note", 0, 100));
    g.add_subnet(*g.instantiate_subnet("sub", 0, 200));
    g.add_backdrop(*g.instantiate_backdrop("bd", 0, 0, one(&a)));
    // A link being pulled from an anchor, a link pulled off, a knife stroke.
    auto* pulling = new GuiNodalLink(g, b.get_right_anchor(), false);
    g.set_creation_link(pulling);
    g.add_creation_link(new GuiNodalLink(g, a.get_right_anchor(), false));
    // The same link is now a normal link, the one being pulled off and one marked by the knife:
    // three places that must let go of one object.
    g.set_destruction_link(&ab);
    g.add_knife_point(RUzuzVec2<int>(1, 2));
    g.add_link_cut(&ab);
    g.set_state(GuiNodal::GRAPH_STATE_LINK_CREATION);
    g.set_hover(&a, a.get_right_anchor(), &b);
    // Moved away from the defaults, so that a clear() which reset the view would be caught.
    g.set_view(10, -200, 250);
    // A copy, not a reference, so that it holds the view from before the clear.
    const RUzuzVec4<int> view = g.get_view_area();

    g.clear();
    EXPECT_EQ(g.get_state(), GuiNodal::GRAPH_STATE_IDLE);
    EXPECT_EQ(g.get_creation_link(), nullptr);
    EXPECT_TRUE(g.get_creation_links().is_empty());
    EXPECT_EQ(g.get_destruction_link(), nullptr);
    EXPECT_TRUE(g.get_knife_path().is_empty());
    EXPECT_TRUE(g.get_links_cut().is_empty());
    EXPECT_TRUE(g.get_backdrop_update_requests().is_empty());
    EXPECT_TRUE(g.get_nodes().is_empty());
    EXPECT_TRUE(g.get_links().is_empty());
    EXPECT_TRUE(g.get_notes().is_empty());
    EXPECT_TRUE(g.get_subnets().is_empty());
    EXPECT_TRUE(g.get_backdrops().is_empty());
    EXPECT_TRUE(g.get_draw_order().is_empty());
    // Not a single picking colour may still lead to an item.
    EXPECT_EQ(g.get_clickable_count(), 0u);
    EXPECT_EQ(g.get_object_under_mouse(), nullptr);
    // The content goes, but the way of looking at it stays: pan, zoom and grid size are as they
    // were.
    EXPECT_EQ(g.get_view_area(), view);
    EXPECT_EQ(g.get_zoom_factor(), 250);
    EXPECT_EQ(g.get_grid_size(), 40);

    // Left in the graph: the window's deletion deletes them (the leak checker watches).
    GuiNodalNode& c = add_node("c", 0, 0, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNode& d = add_node("d", 100, 0, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    g.create_link(c.get_right_anchor(), d.get_left_anchor());
    g.add_backdrop(*g.instantiate_backdrop("bd", 0, 0, one(&c)));
    g.add_note(*g.instantiate_note("note", 0, 100));
    // An unfinished link left in place for the destructor, which has to delete it along with the
    // joined one.
    g.set_creation_link(new GuiNodalLink(g, d.get_right_anchor(), false));
}

TEST_F(NodalTest, NewNodesArePlacedInRowsFromTheViewsTopLeft)
{
    // The border takes 2 pixels a side, so 304 by 204 gives a round zone of 300 by 200 graph
    // units.
    TestNodal& g = make_graph(false, false, 304, 204);  // view area (0, 300, -200, 0)
    ASSERT_EQ(g.get_view_area(), RUzuzVec4<int>(0, 300, -200, 0));
    std::vector<RUzuzVec2<int>> places;
    for (int i = 0; i < 6; ++i) {
        auto* node = new GuiNodalNode(g, "n", 0, 0, 0);
        // Placed first and added after, so the node being placed is not itself in the graph while
        // its place is looked for.
        g.init_node_location(*node);
        places.push_back(node->get_local_pos());
        g.add_node(node);
    }
    // 50, 110, 170, 230 (230 + 100 reaches the right edge: a new row follows).
    const std::vector<RUzuzVec2<int>> expected = {{50, 50}, {110, 50}, {170, 50}, {230, 50}, {50, 110}, {110, 110}};
    EXPECT_EQ(places, expected);
}

// ---- Item and node base -------------------------------------------------------------------------------

TEST_F(NodalTest, CountButtonsMadeLateTakeThePlaceStateAndPositionOfButtonsMadeWithTheNode)
{
    // A node makes its references and dependencies buttons when a count
    // shows them or a caller asks for them. Each case runs on a node whose
    // buttons were asked for at once and on one left alone, then asked.
    TestNodal& g = make_graph();
    GuiDc& dc = g.get_dc();
    struct Case {
        const char* what;
        std::function<void(GuiNodalNode&)> run;
    };
    // Each case is one history of a node. It is run on both nodes with the same steps, so any
    // difference between them comes from when the buttons were made.
    const Case cases[] = {
        {"nothing", [](GuiNodalNode&) {}},
        {"laid out", [&](GuiNodalNode& n) { n.update_content(dc); }},
        {"hidden and shown again", [](GuiNodalNode& n) { n.set_is_hidden(true, true), n.set_is_hidden(false, true); }},
        {"laid out, then hidden", [&](GuiNodalNode& n) { n.update_content(dc), n.set_is_hidden(true, true); }},
        {"hidden, then laid out and shown", [&](GuiNodalNode& n) {
             n.set_is_hidden(true, true), n.update_content(dc), n.set_is_hidden(false, false);
         }},
        {"a references count", [&](GuiNodalNode& n) { n.set_references_count(2), n.update_content(dc); }},
        {"both counts, moved", [&](GuiNodalNode& n) {
             n.set_references_count(1), n.set_dependency_count(4), n.move_to(70, 90), n.update_content(dc);
         }},
        {"a zone added", [&](GuiNodalNode& n) {
             n.add_zone(*new GuiNodalNodeZoneText(n, "z", GuiNodalNodeBase::NODE_ANCHOR_LEFT, false, false));
             n.update_content(dc);
         }},
    };
    // A copy of what can be observed, so that two nodes can be compared field by field.
    struct Seen {
        // The children: a anchor, h header, r and d the buttons, z a zone.
        std::string order;
        bool hidden[2];
        RUzuzVec2<int> local[2], world[2];
    };
    // The getters make the buttons if they are not there yet. This must therefore run after the
    // check on the made children, not before.
    auto seen = [](GuiNodalNode& n) {
        Seen s;
        GuiNodalNodeZoneButton* buttons[2] = {n.get_references_button(), n.get_dependencies_button()};
        // Buttons and header are matched by address before the general questions are asked, since
        // buttons, headers and anchors are all zones by class and 'z' would hide which one it is.
        for (GuiNodalNodeBase* child : n.get_children())
            s.order += child == buttons[0] ? 'r' : child == buttons[1] ? 'd' : child == n.get_header() ? 'h'
                     : child->is_anchor()  ? 'a' : child->is_zone() ? 'z' : '?';
        for (int i = 0; i < 2; ++i) {
            s.hidden[i] = buttons[i]->get_is_hidden();
            s.local[i] = buttons[i]->get_local_pos();
            s.world[i] = buttons[i]->get_world_pos();
        }
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiNodalNode& at_once = add_node("node", 20, 30, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        GuiNodalNode& late = add_node("node", 20, 30, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        // Asking is enough to have them made: this call is what sets the first node apart from the
        // second.
        ASSERT_NE(at_once.get_references_button(), nullptr);
        c.run(at_once);
        c.run(late);
        // Made by the layout only when a count shows them (the plug button is the header's).
        bool made = false;
        for (GuiNodalNodeBase* child : late.get_made_children()) made = made || child->is_button();
        // The comparison binds last: true is expected if the two counts add up to more than 0, as
        // in the cases with 2 and with 1 + 4.
        EXPECT_EQ(made, late.get_references_count() + late.get_dependency_count() > 0);
        const Seen a = seen(at_once), b = seen(late);
        // Two side anchors, the header, the references button, then the dependencies button. A
        // zone added before the buttons were made still comes after them.
        EXPECT_EQ(a.order.substr(0, 5), "aahrd");
        EXPECT_EQ(a.order, b.order);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(a.hidden[i], b.hidden[i]) << i;
            EXPECT_EQ(a.local[i], b.local[i]) << i;
            EXPECT_EQ(a.world[i], b.world[i]) << i;
        }
    }
    // A button made late is heard by its node.
    GuiNodalNode& n = add_node("clicked", 0, 0);
    n.get_dependencies_button()->click();
    n.get_references_button()->click();
    // In the order of the clicks, as noted by the two overrides of the test graph.
    const std::vector<std::pair<GuiNodalNode*, std::string>> heard = {{&n, "dependencies"}, {&n, "references"}};
    EXPECT_EQ(g.activated, heard);
}

// The same method as the test before, for the button that lives inside the header: two nodes, one
// history, and a comparison at the end.
TEST_F(NodalTest, APlugButtonMadeLateTakesThePlaceStateAndLayoutOfOneMadeWithTheNode)
{
    // The plug button waits in the header until the node is drawn whole or
    // a caller asks; the node is sized for it all the same.
    TestNodal& g = make_graph();
    GuiDc& dc = g.get_dc();
    using S = GuiNodalItem::ItemDrawState;
    struct Case {
        const char* what;
        std::function<void(GuiNodalNode&)> run;
    };
    // The histories cover what the late button has to catch up with: layout, scale, hiding,
    // showing and a change of the node's width.
    const Case cases[] = {
        {"nothing", [](GuiNodalNode&) {}},
        {"laid out", [&](GuiNodalNode& n) { n.update_content(dc); }},
        {"shown, laid out", [&](GuiNodalNode& n) { n.get_header()->set_is_hidden(false, true), n.update_content(dc); }},
        {"scaled, laid out, hidden", [&](GuiNodalNode& n) {
             n.set_scale(0.5f), n.update_content(dc), n.set_is_hidden(true, true);
         }},
        {"laid out, then hidden and shown", [&](GuiNodalNode& n) {
             n.update_content(dc), n.set_is_hidden(true, true), n.set_is_hidden(false, true);
         }},
        {"a zone, laid out, resized", [&](GuiNodalNode& n) {
             n.add_zone(*new GuiNodalNodeZoneText(n, "zone", GuiNodalNodeBase::NODE_ANCHOR_LEFT, false, false));
             n.update_content(dc), n.set_width(500);
         }},
    };
    // The node's size and the draw states are here as well as the button's own values, because
    // making the button must not disturb its parents.
    struct Seen {
        int width, height;
        S node_state, header_state, plug_state;
        unsigned index;
        bool hidden;
        float scale;
        RUzuzVec2<int> local;
        bool operator==(const Seen& o) const
        {
            return width == o.width && height == o.height && node_state == o.node_state &&
                   header_state == o.header_state && plug_state == o.plug_state && index == o.index &&
                   hidden == o.hidden && scale == o.scale && local == o.local;
        }
    };
    auto seen = [](GuiNodalNode& n) {
        Seen s{n.get_width(), n.get_height(), n.get_draw_state(), n.get_header()->get_draw_state(), S(0), 0, false, 0.0f, {}};
        GuiNodalNodeZoneButton* plug = n.get_plug_button();
        s.plug_state = plug->get_draw_state();
        // The place among the header's children, not a number kept by the button.
        s.index = n.get_header()->get_children().find(plug);
        s.hidden = plug->get_is_hidden();
        s.scale = plug->get_scale();
        s.local = plug->get_local_pos();
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiNodalNode& at_once = add_node("node", 20, 30, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        GuiNodalNode& late = add_node("node", 20, 30, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        // Makes the button before the history runs; the other node goes through it without one.
        ASSERT_NE(at_once.get_plug_button(), nullptr);
        c.run(at_once);
        c.run(late);
        // Nothing in the histories counts as asking, neither a layout nor showing the header.
        // Otherwise the comparison would be between two early buttons.
        EXPECT_EQ(late.get_header()->get_made_children().get_count(), 0u);
        // Read before the late one is made: making it changes no draw state.
        const Seen a = seen(at_once);
        const int width = late.get_width(), height = late.get_height();
        const S node_state = late.get_draw_state(), header_state = late.get_header()->get_draw_state();
        const Seen b = seen(late);
        EXPECT_EQ(width, b.width);
        EXPECT_EQ(height, b.height);
        EXPECT_EQ(node_state, b.node_state);
        EXPECT_EQ(header_state, b.header_state);
        // The button is the header's first child, however late it comes.
        EXPECT_EQ(b.index, 0u);
        EXPECT_TRUE(a == b) << "width " << a.width << "/" << b.width << " hidden " << a.hidden << "/" << b.hidden
                            << " scale " << a.scale << "/" << b.scale << " states " << a.node_state << a.header_state
                            << a.plug_state << "/" << b.node_state << b.header_state << b.plug_state;
    }
    // Removed before it was made, it never comes, and the node is sized without it.
    GuiNodalNode& with = add_node("node", 0, 0);
    GuiNodalNode& without = add_node("node", 0, 0);
    // Called only to have the button made; the result is not needed.
    with.get_plug_button();
    without.remove_plug_button();
    // The layout keeps room for the button unless it was removed, so the node without it comes out
    // narrower below.
    with.update_content(dc), without.update_content(dc);
    EXPECT_EQ(without.get_plug_button(), nullptr);
    EXPECT_TRUE(without.get_header()->get_children().is_empty());
    EXPECT_LT(without.get_width(), with.get_width());
}

// Compares an anchor made early with one made on demand in all that the item lets one read. A new
// property of anchors that an owner passes on should get a field in Seen and a line in its
// comparison.
TEST_F(NodalTest, AnchorsMadeLateMatchAnchorsMadeWithTheirItem)
{
    // A node's side anchors and a text zone's left anchor wait until a link,
    // a drawing of the whole node or a caller asks for them. Each case runs
    // on a node whose anchors (its own and its zone's) were asked for at
    // once and on one left alone; the late ones, made afterwards, hold what
    // the early ones hold, in the same place among the children, and making
    // them changes no draw state above them.
    TestNodal& g = make_graph();
    GuiDc& dc = g.get_dc();
    using A = GuiNodalNodeBase::NodeAnchor;
    struct Case {
        const char* what;
        std::function<void(GuiNodalNode&)> run;
    };
    // The pairs that undo themselves (disabled then enabled, ghost on then off) matter most: the
    // late anchor never saw the steps and must still end up with the same states and colours.
    const Case cases[] = {
        {"nothing", [](GuiNodalNode&) {}},
        {"laid out", [&](GuiNodalNode& n) { n.update_content(dc); }},
        {"laid out, moved", [&](GuiNodalNode& n) { n.update_content(dc), n.move_to(70, 90); }},
        {"laid out, moved, placed", [&](GuiNodalNode& n) { n.update_content(dc), n.move_to(-40, 5), n.compute_world_pos(); }},
        {"scaled, laid out", [&](GuiNodalNode& n) { n.set_scale(0.5f), n.update_content(dc); }},
        {"ghost, laid out", [&](GuiNodalNode& n) { n.set_ghost(true), n.update_content(dc); }},
        {"disabled, preselected", [](GuiNodalNode& n) { n.set_disabled(true), n.set_is_preselected(true); }},
        {"preselected, disabled, enabled", [](GuiNodalNode& n) {
             n.set_is_preselected(true), n.set_disabled(true), n.set_disabled(false);
         }},
        {"ghost off, preselected off", [](GuiNodalNode& n) {
             n.set_ghost(true), n.set_ghost(false), n.set_is_preselected(true), n.set_is_preselected(false);
         }},
        {"hidden", [](GuiNodalNode& n) { n.set_is_hidden(true, true); }},
        {"hidden, laid out, shown", [&](GuiNodalNode& n) {
             n.set_is_hidden(true, true), n.update_content(dc), n.set_is_hidden(false, true);
         }},
        {"coloured", [](GuiNodalNode& n) { n.set_color(Rgb(20, 120, 220)), n.set_anchors_color(Rgb(1, 2, 3)); }},
        {"zone coloured, laid out", [&](GuiNodalNode& n) {
             n.get_zone(0)->set_anchors_color(Rgb(9, 8, 7)), n.update_content(dc);
         }},
        {"output gone", [](GuiNodalNode& n) { n.desactivate_anchor(GuiNodalNodeBase::NODE_ANCHOR_RIGHT); }},
    };
    // The colours are compared in a loop and the rest in one expression; a field added here is not
    // checked until it is added there too.
    struct Seen {
        unsigned index;
        uint32_t states;
        Rgb colours[10];
        float scale, size, angle;
        RUzuzVec2<int> local, world, in, out, links;
        bool world_dirty, screen, propagate, pass_through;
        RUzuzVec4<int> zone;
        int draw_state, side, orientation, shape, border, width, height;
        bool operator==(const Seen& o) const
        {
            for (int i = 0; i < 10; ++i)
                if (!(colours[i] == o.colours[i])) return false;
            return index == o.index && states == o.states && scale == o.scale && size == o.size && angle == o.angle &&
                   local == o.local && world == o.world && in == o.in && out == o.out && links == o.links &&
                   world_dirty == o.world_dirty && screen == o.screen && propagate == o.propagate &&
                   pass_through == o.pass_through && zone == o.zone && draw_state == o.draw_state && side == o.side &&
                   orientation == o.orientation && shape == o.shape && border == o.border && width == o.width &&
                   height == o.height;
        }
    };
    // Reading an anchor makes it, so for the late node this runs only after the checks that
    // nothing has been made.
    auto seen = [](GuiNodalNodeBase& owner, A side) {
        // Zeroed, as an item without that anchor returns it as it is. Two nodes that both lost the
        // side, as in the case with the output gone, then compare equal.
        Seen s{};
        GuiNodalNodeZoneAnchor* a = owner.get_anchor(side);
        if (!a) return s;
        // Looked up among the made children, where the anchor stands by now because the line above
        // asked for it.
        s.index = owner.get_made_children().find(a);
        s.states = a->get_states();
        const Rgb c[10] = {a->get_bg_color(),          a->get_bg_normal_color(),   a->get_bg_highlight_color(),
                           a->get_bg_selected_color(), a->get_bg_disabled_color(), a->get_text_color(),
                           a->get_text_normal_color(), a->get_text_selected_color(), a->get_text_disabled_color(),
                           a->get_text_highlight_color()};
        for (int i = 0; i < 10; ++i) s.colours[i] = c[i];
        s.scale = a->get_scale(), s.size = a->get_size(), s.angle = a->get_angle();
        s.local = a->get_local_pos(), s.world = a->get_world_pos();
        s.in = RUzuzVec2<int>(a->get_in_link_x(), a->get_in_link_y());
        s.out = RUzuzVec2<int>(a->get_out_link_x(), a->get_out_link_y());
        s.links = a->get_delta_out_link();
        s.world_dirty = a->get_world_pos_is_dirty(), s.screen = a->is_screen_size();
        s.propagate = a->get_propagate_highlight(), s.pass_through = a->is_pass_through();
        s.zone = a->get_select_zone();
        s.draw_state = int(a->get_draw_state()), s.side = int(a->get_side()), s.orientation = int(a->get_orientation());
        s.shape = int(a->get_shape()), s.border = a->get_border_size();
        s.width = a->get_width(), s.height = a->get_height();
        return s;
    };
    // Both nodes of a pair get their zone through here, with the same settings, so the zones
    // differ only in when their anchors are made.
    auto make = [](const char* text, GuiNodalNode& n) {
        n.add_zone(*new GuiNodalNodeZoneText(n, text, GuiNodalNodeBase::NODE_ANCHOR_LEFT, false, false));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiNodalNode& at_once = add_node("node", 20, 30, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        GuiNodalNode& late = add_node("node", 20, 30, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        // These two calls and the one for the zone below make the early anchors. They come before
        // the history, which the early anchors then live through step by step.
        ASSERT_NE(at_once.get_left_anchor(), nullptr);
        ASSERT_NE(at_once.get_right_anchor(), nullptr);
        make("zone", at_once), make("zone", late);
        ASSERT_NE(at_once.get_zone(0)->get_left_anchor(), nullptr);
        c.run(at_once);
        c.run(late);
        GuiNodalNodeBase& zone = *late.get_zone(0);
        // Checks that the history itself made none; otherwise early would be compared with early.
        for (GuiNodalNodeBase* child : late.get_made_children()) EXPECT_FALSE(child->is_anchor());
        EXPECT_TRUE(zone.get_made_children().is_empty());
        // Read before the late ones are made.
        const int node_state = int(late.get_draw_state()), zone_state = int(zone.get_draw_state());
        const RUzuzVec2<int> zone_size(zone.get_width(), zone.get_height());
        // The mask tells which sides a node has, made or not, so it is equal while the late
        // anchors are still missing.
        EXPECT_EQ(late.get_anchors(), at_once.get_anchors());
        for (const A side : {GuiNodalNodeBase::NODE_ANCHOR_LEFT, GuiNodalNodeBase::NODE_ANCHOR_RIGHT}) {
            SCOPED_TRACE(int(side));
            // Also covers the removed output: asking for a side that is gone must give null on
            // both nodes and not bring it back.
            EXPECT_EQ(late.get_anchor(side) != nullptr, at_once.get_anchor(side) != nullptr);
            EXPECT_TRUE(seen(at_once, side) == seen(late, side));
        }
        EXPECT_TRUE(seen(*at_once.get_zone(0), GuiNodalNodeBase::NODE_ANCHOR_LEFT) ==
                    seen(zone, GuiNodalNodeBase::NODE_ANCHOR_LEFT));
        EXPECT_EQ(int(late.get_draw_state()), node_state);
        EXPECT_EQ(int(zone.get_draw_state()), zone_state);
        EXPECT_EQ(RUzuzVec2<int>(zone.get_width(), zone.get_height()), zone_size);
        // The children in the same order: anchors first, left before right.
        std::vector<int> a, b;
        // Only kinds are compared: 1 for an anchor, 2 for another zone, 0 for the rest. Since an
        // anchor is a zone too, it is asked about first.
        for (GuiNodalNodeBase* child : at_once.get_children()) a.push_back(child->is_anchor() ? 1 : child->is_zone() ? 2 : 0);
        for (GuiNodalNodeBase* child : late.get_children()) b.push_back(child->is_anchor() ? 1 : child->is_zone() ? 2 : 0);
        EXPECT_EQ(a, b);
    }
    // Drawn whole, a node makes its anchors and its zones' before the drawing.
    GuiNodalNode& drawn = add_node("drawn", 0, 0, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    make("zone", drawn);
    drawn.update_content(dc);
    // The full drawing needs the anchors, so it makes them: two on the node and one on its zone,
    // as counted below.
    drawn.cache_draw(dc);
    unsigned made = 0;
    for (GuiNodalNodeBase* child : drawn.get_made_children()) made += child->is_anchor();
    EXPECT_EQ(made, 2u);
    EXPECT_EQ(drawn.get_zone(0)->get_made_children().get_count(), 1u);
    // A link between late anchors reads the places early ones give.
    GuiNodalNode& from_early = add_node("a", 0, 0, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNode& to_early = add_node("b", 300, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNode& from_late = add_node("a", 0, 0, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNode& to_late = add_node("b", 300, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    make("in", to_early), make("in", to_late);
    // Two calls for their side effect alone: they make the anchors.
    from_early.get_right_anchor(), to_early.get_zone(0)->get_left_anchor();
    // The layout comes before the links, so the late anchors have to take their places from a
    // layout already done.
    for (GuiNodalNode* n : {&from_early, &to_early, &from_late, &to_late}) n->update_content(dc);
    GuiNodalLink& early = g.create_link(from_early.get_right_anchor(), to_early.get_zone(0)->get_left_anchor());
    GuiNodalLink& late = g.create_link(from_late.get_right_anchor(), to_late.get_zone(0)->get_left_anchor());
    g.add_link(&early), g.add_link(&late);
    early.update_content(), late.update_content();
    // More than one point, or the loop over the points would have nothing worth comparing.
    ASSERT_GT(early.get_draw_points().get_count(), 1u);
    ASSERT_EQ(late.get_draw_points().get_count(), early.get_draw_points().get_count());
    for (unsigned i = 0; i < early.get_draw_points().get_count(); ++i) {
        EXPECT_EQ(late.get_draw_points()[i].x, early.get_draw_points()[i].x) << i;
        EXPECT_EQ(late.get_draw_points()[i].y, early.get_draw_points()[i].y) << i;
    }
    EXPECT_EQ(late.get_node_from(), from_late.get_right_anchor());
    // The link counts once at its anchor, although it was both created and added.
    EXPECT_EQ(from_late.get_right_anchor()->get_links_count(), 1u);
}

TEST_F(NodalTest, TheNodeBaseKeepsItsStatesColoursPositionsAndAnchors)
{
    TestNodal& g = make_graph();
    GuiNodalNode& node = add_node("n", 20, 30, GuiNodalNodeBase::NODE_ANCHOR_ALL);
    EXPECT_FALSE(node.get_is_culled());
    EXPECT_EQ(node.get_anchors(), 15u);
    std::vector<GuiNodalNodeBase*> anchors;
    // Picks out the anchors, as the children also include the header and others.
    for (GuiNodalNodeBase* child : node.get_children())
        if (dynamic_cast<GuiNodalNodeZoneAnchor*>(child)) anchors.push_back(child);
    const std::vector<GuiNodalNodeBase*> order = {node.get_left_anchor(), node.get_right_anchor(), node.get_up_anchor(),
                                                  node.get_bottom_anchor()};
    EXPECT_EQ(anchors, order);
    const size_t count = node.get_children().get_count();
    // The side is already active, so asking again must not make a second anchor.
    node.activate_anchor(GuiNodalNodeBase::NODE_ANCHOR_LEFT);
    EXPECT_EQ(node.get_children().get_count(), count);
    // The value 3 combines two sides and names no single anchor, so the answer is null.
    EXPECT_EQ(node.get_anchor(GuiNodalNodeBase::NodeAnchor(3)), nullptr);
    // The anchors copy the white default body, not the scheme's.
    EXPECT_EQ(node.get_left_anchor()->get_bg_normal_color(), Rgb(255, 255, 255));
    EXPECT_EQ(node.get_link(0), nullptr);

    struct Name {
        std::string got, want;
    };
    for (const Name& n : {Name{GuiNodalNodeBase::get_node_anchor_name(GuiNodalNodeBase::NodeAnchor(8)).get_data(), ""},
                          Name{GuiNodalNodeBase::get_node_anchor_name(GuiNodalNodeBase::NodeAnchor(15)).get_data(), "NODE_ANCHOR_ALL"},
                          Name{GuiNodalNodeBase::get_node_state_name(GuiNodalNodeBase::NodeState(3)).get_data(), ""},
                          Name{GuiNodalNodeBase::get_node_state_name(GuiNodalNodeBase::NodeState(4096)).get_data(), "NODE_STATE_GHOST"}})
        EXPECT_EQ(n.got, n.want);

    // Highlight over selection: the selected body comes back, the highlight text stays.
    node.set_bg_selected_color(Rgb(1, 2, 3));
    node.set_bg_highlight_color(Rgb(4, 5, 6));
    node.set_selected(true);
    node.set_is_highlighted(true);
    EXPECT_EQ(node.get_bg_color(), Rgb(4, 5, 6));
    node.set_is_highlighted(false);
    EXPECT_EQ(node.get_bg_color(), Rgb(1, 2, 3));
    // Addresses are compared here, not colours: the current text colour is a reference to one of
    // the stored ones, and this tells which.
    EXPECT_EQ(&node.get_text_color(), &node.get_text_highlight_color());
    EXPECT_FALSE(node.get_is_highlighted());
    // While nodes move, only the bit changes.
    node.set_selected(false);
    // In this state a highlight is only remembered. The body keeps its normal colour while the bit
    // is set, as the next two checks show.
    g.set_state(GuiNodal::GRAPH_STATE_NODE_MOVE);
    node.set_is_highlighted(true);
    EXPECT_TRUE(node.get_is_highlighted());
    EXPECT_EQ(node.get_bg_color(), node.get_bg_normal_color());
    // Back to idle, or the changes below would still be treated as made during a move.
    g.set_state(GuiNodal::GRAPH_STATE_IDLE);
    node.set_disabled(true);
    node.set_border_color(Rgb(200, 100, 0));
    // A disabled node shows a fixed dark border. The colour just set is kept and appears once the
    // node is enabled again.
    EXPECT_EQ(node.get_border_color(), Rgb(10, 10, 10));
    // Disabling also drops the highlight that was set during the move.
    EXPECT_FALSE(node.get_is_highlighted());
    node.set_disabled(false);
    EXPECT_EQ(node.get_border_color(), Rgb(200, 100, 0));

    // Centre round trip of a top-level item (a note, 320 by 200): y comes back less the height.
    GuiNodalNote& note = *g.instantiate_note("note", 0, 0);
    g.add_note(note);
    // Half the size is taken off: x 100 - 160 = -60 and y 80 - 100 = -20. Reading back gives x -60
    // + 160 = 100, but takes half the height off again, so y is -20 - 100 = -120, which is 80 -
    // 200.
    note.set_center(RUzuzVec2<int>(100, 80));
    EXPECT_EQ(note.get_local_pos(), RUzuzVec2<int>(-60, -20));
    EXPECT_EQ(note.get_center(), RUzuzVec2<int>(100, 80 - 200));
    node.move_to(7, 9);
    // The vertical step is subtracted: from y 9 a move by 5 ends at 4.
    node.move(0, 5);
    EXPECT_EQ(node.get_local_pos(), RUzuzVec2<int>(7, 4));
    node.move_to(3, 5);
    EXPECT_EQ(node.get_local_y(), 5);
    EXPECT_TRUE(node.get_world_pos_is_dirty());
    // A change in a zone marks the node dirty.
    node.update_content(g.get_dc());
    EXPECT_FALSE(node.get_is_dirty());
    node.get_left_anchor()->set_ghost(true);
    EXPECT_TRUE(node.get_is_dirty());
    // Zones count their offset upwards.
    node.get_left_anchor()->set_local_pos(0, 10);
    node.compute_world_pos();
    EXPECT_EQ(node.get_left_anchor()->get_world_y(), node.get_world_y() - 10);

    for (float zoom : {0.5f, 3.0f}) {
        // The zone's height divided by the zoom wanted gives the factor: 592 for 0.5 and 98, cut
        // from 98.67, for 3.
        g.set_view(0, -100, int(296 / zoom));
        EXPECT_EQ(node.get_corner_step(), zoom == 0.5f ? 2 : 0) << zoom;
    }
    // The edges count as outside: 0 and 10 both fail for a box from 0 to 10, in x here and in y
    // below.
    for (int x : {0, 10}) EXPECT_FALSE(GuiNodal::is_inside(x, 5, 0, 10, 10, 0)) << x;
    for (int y : {0, 10}) EXPECT_FALSE(GuiNodal::is_inside(5, y, 0, 10, 10, 0)) << y;
    EXPECT_TRUE(GuiNodal::is_inside(5, 5, 0, 10, 10, 0));
    RUzuzVec3<unsigned char> border;
    GuiNodalNodeBase::compute_border_color(RUzuzVec3<double>(1.0, 0.5, 0.0), border);
    // Each channel comes out at 0.6 of its value and is cut to a whole number: 1.0 gives 153, and
    // 0.5 gives 76 from 76.5.
    EXPECT_EQ(border, Rgb(153, 76, 0));
}

// ---- Zones, anchors, buttons, drag data ----------------------------------------------------------------

TEST_F(NodalTest, ButtonsAreSizedByTheirTextAndGripsStayInsideTheirBounds)
{
    TestNodal& g = make_graph();
    GuiNodalNode& node = add_node("n", 0, 0, 0);
    // A size of (0, 0) lets the text decide: its width plus 10 and its height plus 5. The next
    // button has a size of its own and keeps it, whatever the length of its text.
    auto* auto_sized = new GuiNodalNodeZoneButton(node, "ab", RUzuzVec2<int>(0, 0), 1);
    EXPECT_GT(auto_sized->get_text_width(), 0);
    EXPECT_EQ(auto_sized->get_width(), auto_sized->get_text_width() + 10);
    EXPECT_EQ(auto_sized->get_height(), auto_sized->get_text_height() + 5);
    auto* fixed = new GuiNodalNodeZoneButton(node, "a long text", RUzuzVec2<int>(16, 16), 16);
    EXPECT_EQ(fixed->get_width(), 16);
    EXPECT_EQ(fixed->get_height(), 16);
    EXPECT_EQ(fixed->get_current_border_color(), Rgb(200, 200, 200));
    EXPECT_EQ(fixed->get_action_mode(), GuiNodalNodeZoneButton::BUTTON_ACTION_DOUBLE_CLICK);

    // Collects events in order, with the data that comes with two of them, so that one list can be
    // compared at the end.
    struct Heard {
        std::vector<std::string> names;
        std::vector<int> distances;
        std::vector<bool> accepted;
        // A plain static function, as the connection takes one; the object arrives through the
        // last argument.
        static void on(EventObject&, const EventObject::EventInfo& info, void* self)
        {
            auto& h = *static_cast<Heard*>(self);
            const std::string name = info.get_name().get_data();
            h.names.push_back(name);
            // The data pointer is tested because a drag event need not carry a distance. The
            // grip's two drags add none, and only the plug button's -7 is in the list at the end.
            if (name == GuiNodalEvents::s_button_drag && info.get_data()) h.distances.push_back(*static_cast<int*>(info.get_data()));
            if (name == GuiNodalEvents::s_button_drag_end) h.accepted.push_back(*static_cast<bool*>(info.get_data()));
        }
    } heard;
    auto* grip = new GuiNodalNodeZoneButton(node, "", RUzuzVec2<int>(18, 18), 128);
    // Connected before the first gesture, so that no event is missed.
    for (const char* name : {GuiNodalEvents::s_button_click, GuiNodalEvents::s_button_drag_begin,
                             GuiNodalEvents::s_button_drag, GuiNodalEvents::s_button_drag_end})
        EventObject::connect(*grip, name, &Heard::on, &heard);
    // The limit of the grip depends on the parent's height, which is known only after the layout.
    node.update_content(g.get_dc());
    const int parent_height = node.get_height();
    grip->set_local_pos(40, -50);
    // Two drags far past the limits, one vertical and one horizontal. Each is stopped 25 units
    // from an edge instead of following the pointer.
    grip->drag_begin();
    grip->drag(RUzuzVec2<int>(0, 1000));
    EXPECT_EQ(grip->get_local_y(), -25 - parent_height);
    grip->drag(RUzuzVec2<int>(-1000, 0));
    EXPECT_EQ(grip->get_local_x(), 25);
    // The false given here travels with the event and ends up in the list of accepted values.
    grip->drag_end(false);
    grip->click();
    EXPECT_EQ(heard.names, (std::vector<std::string>{"EVT_ID_NODAL_BUTTON_DRAG_BEGIN", "EVT_ID_NODAL_BUTTON_DRAG",
                                                     "EVT_ID_NODAL_BUTTON_DRAG", "EVT_ID_NODAL_BUTTON_DRAG_END",
                                                     "EVT_ID_NODAL_BUTTON_CLICK"}));
    EXPECT_EQ(heard.accepted, std::vector<bool>{false});
    // A plug button reports the vertical distance and follows the node's display mode.
    auto* plug = new GuiNodalNodeZoneButton(*node.get_header(), "", RUzuzVec2<int>(16, 16), 512);
    EventObject::connect(*plug, GuiNodalEvents::s_button_drag, &Heard::on, &heard);
    // Only the vertical part is reported, and the button stays where it is: a plug button's drag
    // is a gesture, not a move.
    plug->drag(RUzuzVec2<int>(3, -7));
    EXPECT_EQ(heard.distances, std::vector<int>{-7});
    EXPECT_EQ(plug->get_local_pos(), RUzuzVec2<int>(0, 0));
    for (int mode : {0, 1, 2}) {
        node.set_zones_display_mode(GuiNodalNode::ZoneDisplay(mode), false);
        EXPECT_EQ(plug->get_image_index(), unsigned(mode));
    }
    // Highlighting a button borrows the selected text colour for its glyphs.
    GuiNodalNodeBase& as_base = *plug;
    as_base.set_is_highlighted(true);
    // Compared by address, to see which stored colour is in use, not merely one that looks the
    // same.
    EXPECT_EQ(&plug->get_current_border_color(), &plug->get_text_selected_color());
    as_base.set_is_highlighted(false);
    EXPECT_EQ(&plug->get_current_border_color(), &plug->get_border_color());
}

// Checks the size, picking zone, fading and link offset of one anchor, and the row highlight that
// an anchor passes on.
TEST_F(NodalTest, AnchorsPickAroundTheirSizeAndFadeWithZoom)
{
    TestNodal& g = make_graph();
    GuiNodalNode& node = add_node("n", 0, 0, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNodeZoneAnchor& anchor = *node.get_left_anchor();
    // Side and orientation are separate values: the anchor is placed freely but points to the
    // left.
    EXPECT_EQ(anchor.get_side(), GuiNodalNodeBase::NODE_ANCHOR_ABSOLUTE);
    EXPECT_EQ(anchor.get_orientation(), GuiNodalNodeBase::NODE_ANCHOR_LEFT);
    EXPECT_EQ(anchor.get_width(), 10);
    anchor.update_content(g.get_dc());
    // For a size of 10 the zone reaches 5 up and down but 9 to either side, so the anchor is
    // easier to hit along the direction of a link.
    EXPECT_EQ(anchor.get_select_zone(), RUzuzVec4<int>(-9, 9, -5, 5));
    struct Case {
        int zoom_factor;  // zone height 296
        bool scale_text;
        int alpha;
    };
    // The zoom is 296 over the factor: 1 shows the circle in full, 296 / 987 = 0.3 about half, and
    // 0.1 not at all. A graph that scales its text keeps the circle opaque even at 0.1.
    for (const Case& c : {Case{296, false, 255}, Case{int(296 / 0.3f + 0.5f), false, 127}, Case{2960, false, 0},
                          Case{2960, true, 255}}) {
        // The text scaling is fixed when a graph is made, so each case has its own.
        TestNodal& h = *new TestNodal(*window, 400, 300, c.scale_text, false);
        auto* n = new GuiNodalNode(h, "n", 0, 0, GuiNodalNodeBase::NODE_ANCHOR_LEFT);
        h.add_node(n);
        h.set_view(0, -100, c.zoom_factor);
        EXPECT_EQ(n->get_left_anchor()->get_circle_alpha(), c.alpha) << c.zoom_factor;
        h.destroy();
    }
    anchor.set_size(10.0f);
    anchor.set_shape_half_circle(90.0f);
    EXPECT_EQ(anchor.get_delta_out_link().x, 6);
    // Hovering a text row's anchor highlights the row.
    auto* row = new GuiNodalNodeZoneText(node, "in", GuiNodalNodeBase::NODE_ANCHOR_LEFT, true, false);
    // Only the anchor is touched; the row's own flag follows through the propagation checked
    // below.
    row->get_left_anchor()->set_is_highlighted(true);
    EXPECT_TRUE(row->get_is_highlighted());
    EXPECT_TRUE(row->get_left_anchor()->get_propagate_highlight());
}

TEST_F(NodalTest, DragPayloadsCarryOneUpstreamPlugOrAList)
{
    TestNodal& g = make_graph();
    GuiNodalNode& node = add_node("n", 0, 0, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    GuiNodalNodeZoneAnchor* out = node.get_right_anchor();
    GuiNodalNodeZoneAnchor* in = node.get_left_anchor();
    GuiNodalDndData upstream(out, true);
    EXPECT_TRUE(upstream.is_upstream());
    EXPECT_EQ(upstream.get_count(), 1u);
    EXPECT_EQ(upstream.get_plug(), out);
    // An upstream payload holds a single plug. Adding another replaces it and turns the payload
    // into an ordinary list, so the count stays 1.
    upstream.add_plug(in);
    EXPECT_FALSE(upstream.is_upstream());
    EXPECT_EQ(upstream.get_count(), 1u);
    EXPECT_EQ(upstream.get_plug(), in);
    // Starts as a list, where adding appends: index 1 is the new plug and index 2 is past the end
    // and gives null.
    GuiNodalDndData list(in, false);
    list.add_plug(out);
    EXPECT_EQ(list.get_count(), 2u);
    EXPECT_EQ(list.get_plug(1), out);
    EXPECT_EQ(list.get_plug(2), nullptr);
    GuiNodalDndData copy = list;
    EXPECT_EQ(copy.get_plug(1), out);
    EXPECT_EQ(std::string(copy.get_class_info().get_name().get_data()), "GuiNodalDndData");
    // It travels through the widgets' drag as the dragged object.
    GuiNodalNodeZoneAnchor* carried = nullptr;
    // Stands in for the interactive drag loop. It looks at the dragged objects while the drag is
    // under way and returns at once, so no mouse is needed.
    gui_dnd_set_loop([&carried] {
        const CoreVector<CoreBaseObject*>& objects = GuiWidget::get_dnd_event_data();
        // Expects exactly one object. Anything else leaves `carried` null and the check at the end
        // fails.
        if (objects.get_count() == 1)
            if (auto* data = dynamic_cast<GuiNodalDndData*>(objects[0])) carried = data->get_plug();
        return 1;
    });
    window->show();
    g.show();
    EXPECT_TRUE(g.initiate_dnd_event(&upstream));
    // The function refers to a local of this test and must not stay installed after it.
    gui_dnd_set_loop(nullptr);
    // The payload carries the input plug, which replaced the output plug earlier on.
    EXPECT_EQ(carried, in);
}

// ---- Text and header zones -----------------------------------------------------------------------------------

TEST_F(NodalTest, HeadersSizeThemselvesByTheirLinesAndIcons)
{
    make_graph();
    GuiNodalNode& node = add_node("", 0, 0, 0);
    GuiNodalNodeZoneHeader& empty = *node.get_header();
    // Without text or icon only the border of 3 above and below is left, while the widths checked
    // next are 0.
    EXPECT_EQ(empty.get_height(), 6);
    // Named with its class to get the base's stored width, not what the header's own version would
    // return.
    EXPECT_EQ(empty.GuiNodalNodeZone::get_width(), 0);
    EXPECT_EQ(empty.get_computed_width(), 0);
    empty.set_line_text("ignored", 1);
    EXPECT_EQ(empty.get_lines_count(), 1u);
    // An index past the end gives an empty entry, so callers need not check the count first.
    EXPECT_EQ(empty.get_text_info(5).text, CoreString(""));

    GuiImage icon(24, 24, 4);
    GuiNodalNode& titled = add_node("Title", 0, 0, 0);
    GuiNodalNodeZoneHeader& header = *titled.get_header();
    header.set_line_icon(&icon, 0);
    header.set_centered_icon(true);
    // Said twice on purpose: the icon moves to a line of its own once, and the count stays 2
    // instead of growing to 3.
    header.set_centered_icon(true);
    ASSERT_EQ(header.get_lines_count(), 2u);
    EXPECT_EQ(header.get_text_info(0).text, CoreString(""));
    EXPECT_EQ(header.get_text_info(0).icons.get_count(), 1u);
    EXPECT_EQ(header.get_text_info(1).text, CoreString("Title"));
    EXPECT_EQ(header.get_text_info(1).icons.get_count(), 0u);
    header.set_centered_icon(false);
    ASSERT_EQ(header.get_lines_count(), 1u);
    EXPECT_EQ(header.get_text_info(0).text, CoreString("Title"));
    // One icon-and-text line: text width + icon + 2B wide, icon height + 2B high.
    EXPECT_EQ(header.get_height(), 24 + 6);
    EXPECT_EQ(GuiNodalNodeZoneHeader::get_texture_size(icon), 24);

    TestNodal& scaled = *new TestNodal(*window, 400, 300, true, false);
    auto* small = new GuiNodalNode(scaled, "x", 0, 0, 0);
    scaled.add_node(small);
    // A graph with scaled text has a least header height, which a single small letter would not
    // reach by itself.
    EXPECT_GE(small->get_header()->get_height(), 25);
    scaled.destroy();
}

TEST_F(NodalTest, MultiLineTextsDrawARowPerLineAndFadeOutWithZoom)
{
    TestNodal& g = make_graph();
    GuiNodalNode& node = add_node("n", 0, 0, 0);
    // The last flag splits the text at its line breaks. The next zone has the same text without
    // the flag and keeps it as one row.
    auto* text = new GuiNodalNodeZoneText(node, "one\ntwo", 0, true, true);
    EXPECT_EQ(text->get_rows().get_count(), 2u);
    auto* single = new GuiNodalNodeZoneText(node, "one\ntwo", 0, true, false);
    EXPECT_EQ(single->get_rows().get_count(), 1u);
    EXPECT_EQ(text->get_text_info().size, 11);
    struct Case {
        int zoom_factor;
        int text_alpha, zone_alpha;
    };
    // zoom x scale: 1, 0.5, 0.1
    for (const Case& c : {Case{296, 255, 255}, Case{592, 0, 255}, Case{2960, 0, 0}}) {
        g.set_view(0, -100, c.zoom_factor);
        // Values that are no valid alpha, so that an output left unwritten shows.
        int t = -1, a = -1;
        text->get_alphas(t, a);
        EXPECT_EQ(t, c.text_alpha) << c.zoom_factor;
        EXPECT_EQ(a, c.zone_alpha) << c.zoom_factor;
    }
}

// ---- Drawing -------------------------------------------------------------------------------------------------------

TEST_F(NodalTest, ThreeNodesDrawTheirBodiesAndAnchorsInTheSchemeColours)
{
    TestNodal& g = make_graph(false, false, 400, 300);
    GuiNodalNode* nodes[3] = {&add_node("Alpha", 20, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES),
                              &add_node("Beta", 150, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES),
                              &add_node("Gamma", 280, 150, GuiNodalNodeBase::NODE_ANCHOR_SIDES)};
    window->show();
    g.show();
    // Read before the redraw is asked for, so the wait below ends only with a new draw.
    const int before = g.draws;
    g.redraw();
    ASSERT_TRUE(pump_until([&] { return g.draws > before; }));
    // Writes the picture only if the environment names a folder, for looking at it by eye. The
    // checks do not depend on it.
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) g.shot.write_png(std::string(folder) + "/nodal_three_nodes.png");
    EXPECT_EQ(g.errors, 0);
    // Counted in draw_last(), where each node is drawn again with its stack depths compared.
    EXPECT_EQ(g.stack_changes, 0);
    const Rgb body = scheme(0, 27);
    // Graph (x, y) with zoom 1 and view (0, -296): window pixel (2 + x, 2 + y).
    auto probe = [&](int x, int y) { return g.shot.at(2 + x, 2 + y); };
    auto packed = [](const Rgb& c) { return (uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z; };
    for (GuiNodalNode* node : nodes) {
        SCOPED_TRACE(node->get_header()->get_text_info(0).text.get_data());
        // Without a width the probe would land outside the node and report a wrong colour instead
        // of the real trouble.
        ASSERT_GT(node->get_width(), 0);
        // Inside the body, below the title.
        EXPECT_EQ(probe(node->get_world_x() + 4, node->get_world_y() + node->get_height() - 3), packed(body));
        // The output anchor sits half-way down the right side, in the node's colour.
        EXPECT_EQ(node->get_right_anchor()->get_local_pos(), RUzuzVec2<int>(node->get_width(), -(node->get_height() / 2)));
        EXPECT_EQ(node->get_right_anchor()->get_bg_normal_color(), body);
    }
    // All three lie within the default view of 396 by 296 units.
    EXPECT_EQ(g.get_visible_nodes().get_count(), 3u);
}

// Whether a window pixel of a graph at (2, 2) lies where its zoom read-out
// may draw: from the middle rightwards, the first 25 rows.
static bool in_zoom_read_out(const int& x, const int& y, const int& graph_width)
{
    // For a width of 400 this is x from 200 and y up to 26. The 2 pixels taken off the middle are
    // a margin, so a probe near the text's edge is left out as well.
    return x >= 2 + graph_width / 2 - 2 && y < 2 + 25;
}

// The zoom read-out is drawn in window pixels, centred at the top, whatever
// the view's pan and zoom (it took the graph's projection and went far off).
TEST_F(NodalTest, TheZoomReadOutStandsAtTheTopWhateverTheView)
{
    TestNodal& g = make_graph(false, false, 400, 300);
    window->show();
    g.show();
    const Rgb c = scheme(0, 8);
    // Zooms of 296 / 296 = 1, 296 / 592 = 0.5 and 296 / 148 = 2, each with another pan. The
    // read-out has to stay in the same band for all three.
    for (const RUzuzVec3<int>& view : {RUzuzVec3<int>(0, -296, 296), RUzuzVec3<int>(0, -100, 592),
                                       RUzuzVec3<int>(150, -40, 148)}) {
        g.set_view(view.x, view.y, view.z);
        SCOPED_TRACE(g.get_zoom_text().get_data());
        const int before = g.draws;
        g.redraw();
        ASSERT_TRUE(pump_until([&] { return g.draws > before; }));
        // Text-coloured pixels in the band of the read-out: from the centre
        // rightwards, the first 25 rows (window pixel = graph pixel + 2).
        int near = 0;
        for (int y = 0; y < 2 + 25; ++y)
            for (int x = 2 + 200; x < 2 + 200 + 90; ++x) {
                const uint32_t p = g.shot.at(x, y);
                // The largest difference in any one channel. Edges of glyphs are blended with the
                // background, so a pixel counts if it is within 24 of the text colour.
                const int d = std::max({std::abs(int(p >> 16) - c.x), std::abs(int((p >> 8) & 255) - c.y),
                                        std::abs(int(p & 255) - c.z)});
                near += d <= 24;
            }
        // A handful of pixels could match by chance; more than 10 means that text is there.
        EXPECT_GT(near, 10);
    }
}

TEST_F(NodalTest, AMiniBatchDrawsEveryRectangleInOrderPastItsFlushes)
{
    // A batch sends its quads and flushes the GL every few thousand; the
    // picture is that of one batch: each pixel in the colour of the last
    // rectangle over it.
    TestNodal& g = make_graph(false, false, 400, 300);
    GuiDc& dc = g.get_dc();
    // These nodes are never added to the graph, so the test owns them. As locals they are gone
    // before the window deletes the graph they were made for.
    std::unique_ptr<GuiNodalNode> sources[3];
    const Rgb colours[3] = {Rgb(200, 30, 30), Rgb(30, 200, 30), Rgb(30, 30, 200)};
    RUzuzVec4<unsigned char> mini[3];
    int width = 0, height = 0;
    for (int k = 0; k < 3; ++k) {
        sources[k] = std::make_unique<GuiNodalNode>(g, "", 0, 0, 0u);
        sources[k]->set_color(colours[k]);
        // The layout gives the node its size and note_mini_drawing() prepares its small picture;
        // get_mini_rect() is asked only after both.
        sources[k]->update_content(dc);
        sources[k]->note_mini_drawing();
        // Width and height are overwritten on each pass. The three nodes have the same empty
        // title, so one pair of numbers serves for all of them below.
        ASSERT_TRUE(sources[k]->get_mini_rect(mini[k], width, height));
    }
    // Rows of rectangles a pixel apart, each row a pixel below the last, so
    // that each flush's last rectangles show: 2.5 flushes' worth.
    const int count = 2 * 8192 + 4000;
    // Rows of 150: rectangle 151 is the second of the second row, at (11, 11).
    auto place = [](int i) { return RUzuzVec2<int>(10 + i % 150, 10 + i / 150); };
    // Mixes the three colours so that neighbours mostly differ: rectangle 7 gives (49 + 1) % 3 =
    // 2. The largest square, of 20383, still fits an int.
    auto source = [](int i) { return (i * i + i / 7) % 3; };
    g.extra = [&](GuiDc&) {
        // Lives for one draw. No closing call is made, so the last, partly filled send has to be
        // out by the time the batch leaves scope.
        GuiNodalMiniBatch batch;
        for (int i = 0; i < count; ++i) {
            GuiNodalNode& n = *sources[source(i)];
            // The same three nodes are moved again and again, so the batch must take the position
            // during add() and not look at the node later.
            n.set_local_pos(place(i));
            EXPECT_TRUE(batch.add(n));
        }
    };
    window->show();
    g.show();
    const int before = g.draws;
    g.redraw();
    ASSERT_TRUE(pump_until([&] { return g.draws > before; }));
    // The function refers to locals of this test; it is cleared as soon as its one draw is done.
    g.extra = nullptr;
    EXPECT_EQ(g.errors, 0);
    auto packed = [](const RUzuzVec4<unsigned char>& c) { return (uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z; };
    int probed = 0;
    std::vector<int> lasts;
    // Steps of 3 and 7 keep the work down, as each probe searches all 20384 rectangles.
    for (int y = 10; y < 10 + count / 150 + height; y += 3)
        for (int x = 10; x < 10 + 150 + width; x += 7) {
            int last = -1;
            for (int i = 0; i < count; ++i) {
                const RUzuzVec2<int> p = place(i);
                // The left and top edges belong to a rectangle, the right and bottom ones do not.
                // Later hits overwrite earlier ones, which leaves the topmost.
                if (x >= p.x && x < p.x + width && y >= p.y && y < p.y + height) last = i;
            }
            // Skips points that no rectangle covers, and those where the zoom read-out may have
            // drawn over the picture.
            if (last < 0 || in_zoom_read_out(2 + x, 2 + y, 400)) continue;
            ++probed;
            lasts.push_back(last);
            // Graph (x, y) with zoom 1 and view (0, -296): window pixel (2 + x, 2 + y).
            EXPECT_EQ(g.shot.at(2 + x, 2 + y), packed(mini[source(last)])) << x << "," << y << " last " << last;
        }
    // Guards the loop itself: with too few probes left it would pass without having shown much.
    EXPECT_GT(probed, 50);
    // Probes whose last rectangle came in each of the three sends.
    for (const int send : {0, 1, 2})
        EXPECT_TRUE(std::any_of(lasts.begin(), lasts.end(), [&](int i) { return i / 8192 == send; })) << send;
}

// Far out, every node in view is drawn as its rectangle in its own colour,
// and the nodes and links outside the view send the GL nothing at all.
TEST_F(NodalTest, FarOutEachNodeInViewShowsItsRectangleAndThoseOutsideSendNothing)
{
    TestNodal& g = make_graph(false, false, 400, 300);
    // Off, so that the minimap adds no primitives and covers no probe.
    g.enable_minimap(false);
    // The repeated drawing would send the nodes outside the view too, and the count is meant to
    // show that they send nothing.
    g.check_stacks = false;
    std::vector<GuiNodalNode*> shown;
    // Ten columns and five rows, so the last node stands at (3150, 1000), well inside the view set
    // below.
    for (int i = 0; i < 50; ++i) {
        GuiNodalNode& n = add_node("n", (i % 10) * 350, (i / 10) * 250, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        // A colour of its own for each node. At the last one, 49, the channels are 236, 73 and
        // 163, so none leaves the range of a byte.
        n.set_color(Rgb((unsigned char)(40 + 4 * i), (unsigned char)(220 - 3 * i), (unsigned char)(60 + (i * 7) % 120)));
        shown.push_back(&n);
    }
    // A chain: each node is linked to the next, 49 links in all.
    for (int i = 0; i + 1 < 50; ++i)
        g.create_link(shown[size_t(i)]->get_right_anchor(), shown[size_t(i + 1)]->get_left_anchor());
    // A zoom of 0.1, the largest drawn as rectangles (the zone is 296 pixels
    // high): graph (x, y) at window pixel (2 + 10 + x / 10, 2 + 10 + y / 10).
    const int factor = 2960;
    // Starts 100 units left of the nodes and 100 above them, since the top is -2860 + 2960 = 100.
    // At a zoom of 0.1 this is a margin of 10 pixels.
    g.set_view(-100, -factor + 100, factor);
    window->show();
    g.show();
    // Turned on before the first draw that counts, so that the figures compared below are measured
    // the same way.
    g.count_primitives = true;
    auto draw = [this, &g] {
        const int before = g.draws;
        g.redraw();
        return pump_until([&] { return g.draws > before; });
    };
    ASSERT_TRUE(draw());
    ASSERT_FLOAT_EQ(g.get_zoom_ratio(), 0.1f);
    // The figure for the 50 nodes alone, against which the later draws are held.
    const GLuint alone = g.primitives;
    EXPECT_GT(alone, 0u);
    auto packed = [](const RUzuzVec4<unsigned char>& c) { return (uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z; };
    auto probe_all = [&] {
        int probed = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            const GuiNodalNode& n = *shown[i];
            SCOPED_TRACE(i);
            ASSERT_TRUE(g.is_node_drawn_small(n));
            RUzuzVec4<unsigned char> colour;
            int w = 0, h = 0;
            ASSERT_TRUE(n.get_mini_rect(colour, w, h));
            // 20 units are 2 pixels at this zoom, enough for the pixel probed to lie wholly inside
            // the rectangle.
            ASSERT_GE(h, 20);
            // The pixel whose centre is nearest the rectangle's.
            const int px = 12 + int(std::floor((n.get_world_x() + w / 2.0) / 10.0));
            const int py = 12 + int(std::floor((n.get_world_y() + h / 2.0) / 10.0));
            // Part of the top row lies under the read-out. That is why fewer than 50 probes are
            // accepted below, though no fewer than 45.
            if (in_zoom_read_out(px, py, 400)) continue;
            ++probed;
            EXPECT_EQ(g.shot.at(px, py), packed(colour)) << px << "," << py;
        }
        EXPECT_GE(probed, 45);
    };
    probe_all();
    // A thousand nodes and their links far to the right and below: not one
    // more primitive, and the picture in view the same.
    std::vector<GuiNodalNode*> far;
    // They start at (20000, 30000), while the view ends at x -100 + 3960 = 3860 and y 2860.
    for (int i = 0; i < 1000; ++i)
        far.push_back(&add_node("far", 20000 + (i % 40) * 400, 30000 + (i / 40) * 250, GuiNodalNodeBase::NODE_ANCHOR_SIDES));
    for (int i = 0; i + 1 < 1000; ++i)
        g.create_link(far[size_t(i)]->get_right_anchor(), far[size_t(i + 1)]->get_left_anchor());
    ASSERT_TRUE(draw());
    // Equal, not merely close: one primitive for a single node or link out there would show.
    EXPECT_EQ(g.primitives, alone);
    probe_all();
    // The count sees what the GL clips away: one rectangle far out adds to it.
    g.extra = [](GuiDc&) { glRecti(50000, -50000, 50100, -50100); };
    ASSERT_TRUE(draw());
    g.extra = nullptr;
    EXPECT_GT(g.primitives, alone);
    EXPECT_EQ(g.errors, 0);
}

TEST_F(NodalTest, AFitAskedForIsShownWholeByTheDrawThatMakesIt)
{
    // The fit ran after the nodes' lists were compiled, and every node was
    // drawn again by a second draw (twice more at the host's first picture).
    TestNodal& g = make_graph(false, false, 400, 300);
    // Only the first node lies in the default view; the other two are beyond its right edge at
    // 396.
    GuiNodalNode* nodes[3] = {&add_node("Near", 20, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES),
                              &add_node("Far", 700, 500, GuiNodalNodeBase::NODE_ANCHOR_SIDES),
                              &add_node("Farther", 1200, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES)};
    window->show();
    g.show();
    int before = g.draws;
    g.redraw();
    ASSERT_TRUE(pump_until([&] { return g.draws > before; }));
    // Makes sure that the fit has something to do.
    ASSERT_FALSE(g.is_node_visible(*nodes[1]));
    const float unfitted = g.get_zoom_ratio();
    // Only leaves a request. The fit happens in the next draw, which must also show its result.
    g.request_fit();
    // Taken again, so that exactly the draw after the request is waited for.
    before = g.draws;
    g.redraw();
    ASSERT_TRUE(pump_until([&] { return g.draws > before; }));
    EXPECT_FALSE(g.is_fit_requested());
    EXPECT_LT(g.get_zoom_ratio(), unfitted);
    const Rgb body = scheme(0, 27);
    const float z = g.get_zoom_ratio();
    const RUzuzVec4<int>& area = g.get_view_area();
    for (GuiNodalNode* node : nodes) {
        SCOPED_TRACE(node->get_header()->get_text_info(0).text.get_data());
        EXPECT_TRUE(g.is_node_visible(*node));
        // Its lists are those of the fitted view: nothing is left for another draw.
        EXPECT_EQ(node->get_draw_state(), GuiNodalItem::ITEM_DRAW_STATE_CACHED);
        // The body's middle, in the picture of that draw.
        const int x = 2 + int((node->get_world_x() + node->get_width() / 2 - area.x) * z);
        const int y = 2 + int((area.w + node->get_world_y() + node->get_height() * 3 / 4) * z);
        EXPECT_EQ(g.shot.at(x, y), (uint32_t(body.x) << 16) | (uint32_t(body.y) << 8) | body.z) << x << "," << y;
    }
    EXPECT_EQ(g.errors, 0);
}

namespace {
// A node that counts the picking drawings sent for it.
class CountedNode : public GuiNodalNode {
public:
    CountedNode(GuiNodal& graph, const char* name, int x, int y, int& picks)
        : GuiNodalNode(graph, name, x, y, GuiNodalNodeBase::NODE_ANCHOR_SIDES), m_picks(picks)
    {
    }
    void draw_select(GuiDc& dc) override
    {
        ++m_picks;
        GuiNodalNode::draw_select(dc);
    }

private:
    // A counter of the test, shared by all its nodes, so it gives a total and does not tell which
    // node was drawn.
    int& m_picks;
};

// A graph that counts its draws and keeps their pictures, drawing nothing else.
class PickNodal : public GuiNodal {
public:
    PickNodal(GuiWidget& parent, int w, int h) : GuiNodal(parent, 0, 0, w, h, false, false) {}
    void draw(GuiDc& dc) override
    {
        // Runs ahead of the base's drawing and is cleared straight after, so it affects one draw
        // only.
        if (before) before();
        before = nullptr;
        GuiNodal::draw(dc);
        errors += GlUtils::print_errors(__FILE__, __LINE__, "PickNodal::draw");
        ++draws;
    }
    // Run once at the start of the next draw, its context current.
    std::function<void()> before;
    int draws = 0;
    int errors = 0;
};
}  // namespace

TEST_F(NodalTest, PickingSendsOnlyTheNodesWhosePartsCanReachThePointer)
{
    // Every visible node's picking list was sent for the one pixel read (a
    // sixth of a zoom step at 2,000 nodes), and all of them with the
    // pointer outside the view, where nothing is read.
    auto& g = *new PickNodal(*window, 400, 300);
    int picks = 0;
    std::vector<CountedNode*> nodes;
    // Twelve nodes, 130 apart across and 70 down. Index 4 is the second node of the second row,
    // with neighbours on all sides.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) {
            auto* node = new CountedNode(g, "n", 20 + 130 * column, 20 + 70 * row, picks);
            g.add_node(node);
            nodes.push_back(node);
        }
    window->show();
    g.show();
    // Places the pointer directly, without a mouse event, and clears the count so that it covers
    // this draw alone.
    auto draw_at = [&](int x, int y) {
        g.set_mouse_coords(x, y);
        picks = 0;
        const int before = g.draws;
        g.redraw();
        return pump_until([&] { return g.draws > before; });
    };
    // A first draw with the pointer outside the view: it lays the nodes out and fills the list of
    // visible ones before positions are read.
    ASSERT_TRUE(draw_at(-50, -50));
    ASSERT_EQ(g.get_visible_nodes().get_count(), nodes.size());
    // Graph (x, y) at zoom 1 lies under the pointer at (2 + x, 2 + y).
    GuiNodalNode& middle = *nodes[4];
    GuiNodalNodeZoneAnchor& out = *middle.get_right_anchor();
    struct Case {
        const char* where;
        int x, y;
        GuiNodalItem* want;
        int most_picks;
    };
    const int mx = middle.get_world_x(), my = middle.get_world_y();
    // Up to 3 of the 12 nodes may be sent, which leaves room for near neighbours without pinning
    // down how the choice is made. Outside the view nothing is read, so nothing may be sent.
    const Case cases[] = {
        {"the body", mx + 10, my + middle.get_height() - 4, &middle, 3},
        // The output anchor sticks out of the body's box.
        {"the output anchor", out.get_world_x() + 4, out.get_world_y(), &out, 3},
        {"between the nodes", mx + middle.get_width() + 40, my + middle.get_height() + 8, nullptr, 3},
        {"outside the view", -40, -40, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // The cases are in graph units at zoom 1; the border of 2 is added here.
        ASSERT_TRUE(draw_at(2 + c.x, 2 + c.y));
        EXPECT_EQ(g.get_object_under_mouse(), c.want);
        EXPECT_LE(picks, c.most_picks);
    }
    EXPECT_EQ(g.errors, 0);
}

TEST_F(NodalTest, APressTakesWhatLiesUnderItWhenTheLastDrawPickedElsewhere)
{
    // A move and a press read together, before a draw, pressed what the last
    // draw had found at the old place (on a loaded machine a click on a node
    // started a rectangle over empty space instead).
    auto& g = *new PickNodal(*window, 400, 300);
    int picks = 0;
    auto* left = new CountedNode(g, "a", 20, 20, picks);
    auto* right = new CountedNode(g, "b", 200, 20, picks);
    g.add_node(left);
    g.add_node(right);
    window->show();
    g.show();
    // Picks at one place, as an ordinary draw does, so that the press afterwards can come at
    // another.
    auto draw_at = [&](int x, int y) {
        g.set_mouse_coords(x, y);
        const int before = g.draws;
        g.redraw();
        return pump_until([&] { return g.draws > before; });
    };
    ASSERT_TRUE(draw_at(-50, -50));
    ASSERT_EQ(g.get_visible_nodes().get_count(), 2u);
    // Points 10 in from the left and 4 up from the bottom of each body. They are window pixels
    // already, the border included, unlike those of the test before.
    const int lx = 2 + left->get_world_x() + 10, ly = 2 + left->get_world_y() + left->get_height() - 4;
    const int rx = 2 + right->get_world_x() + 10, ry = 2 + right->get_world_y() + right->get_height() - 4;
    struct Case {
        const char* where;
        int drawn_x, drawn_y, pressed_x, pressed_y;
        GuiNodalItem* want;
        bool picks_again;
    };
    // The last case is the other half of the rule: if the pointer has not moved since the draw,
    // its result is used and no second picking is done.
    const Case cases[] = {
        {"drawn over empty space, pressed on a node", 380, 280, lx, ly, left, true},
        {"drawn over one node, pressed on the other", lx, ly, rx, ry, right, true},
        {"drawn over a node, pressed on empty space", rx, ry, 380, 280, nullptr, true},
        {"drawn and pressed at the same place", lx, ly, lx, ly, left, false},
    };
    // The test writes straight to the toolkit's static event fields, which all widgets share, so
    // their values are put back at the end.
    const int saved_state = Fl::e_state, saved_x = Fl::e_x_root, saved_y = Fl::e_y_root, saved_key = Fl::e_keysym;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_TRUE(draw_at(c.drawn_x, c.drawn_y));
        // Cleared after the draw, so that only the picking done by the press itself is counted.
        picks = 0;
        const int draws = g.draws;
        // The toolkit works out positions from screen coordinates, hence the window's own position
        // is added.
        Fl::e_x_root = window->get_x() + c.pressed_x, Fl::e_y_root = window->get_y() + c.pressed_y;
        Fl::e_state = FL_BUTTON1, Fl::e_keysym = FL_Button + 1;
        g.process_event("EVT_ID_MOUSE_DOWN");
        // The press has to find its item without a draw of its own.
        EXPECT_EQ(g.draws, draws);
        EXPECT_EQ(g.get_object_under_mouse(), c.want);
        // Over empty space no node is near enough to be sent, so nothing is counted there although
        // the press does look again. Hence the test for a wanted item.
        EXPECT_EQ(picks > 0, c.picks_again && c.want);
        // The button is shown as released before the event is sent, so each case ends its gesture
        // and the next starts from idle.
        Fl::e_state = 0;
        g.process_event("EVT_ID_MOUSE_UP");
    }
    Fl::e_state = saved_state, Fl::e_x_root = saved_x, Fl::e_y_root = saved_y, Fl::e_keysym = saved_key;
    EXPECT_EQ(g.errors, 0);
}

TEST_F(NodalTest, AZoomStepKeepsThePickingListsItDoesNotChange)
{
    // Each zoom step compiled every shown node's picking list again, though
    // only framed texts (the count buttons) pick at the screen's scale.
    auto& g = *new PickNodal(*window, 400, 300);
    auto* a = new GuiNodalNode(g, "a", 40, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    auto* b = new GuiNodalNode(g, "b", 250, 150, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    g.add_node(a);
    g.add_node(b);
    window->show();
    g.show();
    auto draw = [&](const int& factor, const bool& over_a) {
        // Set first, because the zoom and the area read below belong to the new view.
        g.set_view(0, -296, factor);
        // The middle of a's body, in the window's pixels.
        const float z = g.get_zoom_ratio();
        const RUzuzVec4<int>& area = g.get_view_area();
        const int x = 2 + int((a->get_world_x() + a->get_width() / 2 - area.x) * z);
        const int y = 2 + int((area.w + a->get_world_y() + a->get_height() * 3 / 4) * z);
        // With the pointer outside, a draw prepares the lists and picks nothing.
        g.set_mouse_coords(over_a ? x : -50, over_a ? y : -50);
        const int before = g.draws;
        g.redraw();
        return pump_until([&] { return g.draws > before; });
    };
    // Another drawing put in a's picking list behind its back: b's colour over a's box.
    auto overwrite = [&] {
        const RUzuzVec3<unsigned char>& c = b->get_select_color();
        glNewList(GLuint(a->get_picking_list()), GL_COMPILE);
        glColor3ub(c.x, c.y, c.z);
        // The box goes from the node's origin to minus its height, as y points upwards in GL.
        glRecti(0, 0, a->get_width(), -a->get_height());
        glEndList();
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        GuiNodalItem* picked;
    };
    // The order matters: the second case leaves a count on the node, and with it a framed text, so
    // the plain case has to come first.
    const Case cases[] = {
        {"kept", [] {}, b},
        // A count button shown: a framed text, picked at the screen's scale.
        {"compiled again", [&] { a->set_references_count(3), a->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY); }, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // Brings the lists up to date at one zoom before the marker goes in; the next draw, at
        // another zoom, is the step under test.
        ASSERT_TRUE(draw(360, false));
        ASSERT_GT(a->get_picking_list(), 0);
        const int list = a->get_picking_list();
        // Carried out at the start of the next draw, when the context is current and the lists can
        // be written.
        g.before = overwrite;
        ASSERT_TRUE(draw(400, true));
        // The number is the same whether or not the list was compiled again, so it cannot tell the
        // two apart; the item found can.
        EXPECT_EQ(a->get_picking_list(), list);
        EXPECT_EQ(g.get_object_under_mouse(), c.picked);
    }
    EXPECT_EQ(g.errors, 0);
}

TEST_F(NodalTest, ATextSizeFirstMetWhileANodesListIsMadeIsDrawnInThatList)
{
    // A face first needed inside a node's display list could not make its
    // glyph lists there (GL refuses a list inside a list): the node's text
    // was missing, and stayed missing until the node was compiled again.
    auto& g = *new PickNodal(*window, 400, 300);
    auto* a = new GuiNodalNode(g, "a", 40, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    g.add_node(a);
    window->show();
    g.show();
    auto draw = [&](const int& factor) {
        g.set_view(0, -296, factor);
        const int before = g.draws;
        g.redraw();
        return pump_until([&] { return g.draws > before; });
    };
    // Zooms of about 0.82, 0.74 and 3.05, each asking for another size of text than the one
    // before.
    for (const int factor : {360, 400, 97}) {
        SCOPED_TRACE(factor);
        ASSERT_TRUE(draw(factor));
        // Starting a list while another is being compiled is an invalid operation in GL, so an
        // attempt would be counted here.
        EXPECT_EQ(g.errors, 0);
    }
}

TEST_F(NodalTest, AFadingTextZoneDrawsNothingOnceZoomTimesScaleIsATenth)
{
    TestNodal& g = make_graph();
    GuiNodalNode& node = add_node("n", 20, 20, 0);
    auto* text = new GuiNodalNodeZoneText(node, "row", GuiNodalNodeBase::NODE_ANCHOR_LEFT, true, false);
    text->set_local_pos(10, 0);
    // Only the zone, on black, from a point well inside the view at both zooms.
    g.extra = [&](GuiDc& dc) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glPushMatrix();
        glTranslatef(100.0f, -100.0f, 0.0f);
        // Laid out anew on each call, as the zoom differs between the two draws.
        text->update_content(dc);
        text->_draw(dc);
        glPopMatrix();
    };
    window->show();
    g.show();
    std::vector<int> lit;
    for (int zoom_factor : {296, 2960}) {  // zoom 1 and 0.1
        g.set_view(0, -296, zoom_factor);
        const int before = g.draws;
        g.redraw();
        ASSERT_TRUE(pump_until([&] { return g.draws > before; }));
        int count = 0;
        for (int y = 0; y < g.shot.height; ++y)
            for (int x = 0; x < g.shot.width; ++x)
                if (g.shot.at(x, y) != 0 && !in_zoom_read_out(x, y, 400)) ++count;
        lit.push_back(count);
    }
    EXPECT_GT(lit[0], 10);
    // Not merely faint: at a tenth not one pixel may differ from black.
    EXPECT_EQ(lit[1], 0);
    EXPECT_EQ(g.errors, 0);
}

TEST_F(NodalTest, ZoomedOutNodesShowTheirTitleAsALabelOfScreenSize)
{
    TestNodal& g = make_graph(false, false, 400, 300);
    GuiNodalNode& node = add_node("Label", 100, 100, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
    window->show();
    g.show();
    // Zoom 0.45: the title is gone (alpha 0) and the label fully in.
    g.set_view(0, -600, int(296 / 0.45f + 0.5f));
    const int before = g.draws;
    g.redraw();
    ASSERT_TRUE(pump_until([&] { return g.draws > before; }));
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) g.shot.write_png(std::string(folder) + "/nodal_label.png");
    // The label, in the normal text colour, centred on the node and raised
    // above its top by half its height; the title itself is gone.
    const float z = g.get_zoom_ratio();
    const int top = g.get_view_area().w;
    // The view starts at x 0, so its left edge need not be taken off here.
    const int cx = 2 + int((node.get_world_x() + node.get_width() / 2) * z);
    const int node_top = 2 + int((top + node.get_world_y()) * z);
    const int node_bottom = 2 + int((top + node.get_world_y() + node.get_height()) * z);
    const Rgb text = node.get_text_normal_color();
    // Columns within the body, clear of the side anchors.
    auto bright_in = [&](int y0, int y1) {
        int count = 0;
        for (int y = std::max(0, y0); y < y1; ++y)
            for (int x = cx - 8; x < cx + 8; ++x) {
                const uint32_t p = g.shot.at(x, y);
                if (int(p >> 16) > text.x - 40 && int((p >> 8) & 255) > text.y - 40 && int(p >> 16) > 150) ++count;
            }
        return count;
    };
    // Some text within 20 pixels above the body is the label; none inside the body means that the
    // title is gone.
    EXPECT_GT(bright_in(node_top - 20, node_top), 5);
    EXPECT_EQ(bright_in(node_top + 2, node_bottom - 1), 0);
}

// Needs neither a window nor a graph, hence a plain test without the fixture.
TEST(NodalClasses, EachClassIsRegisteredUnderItsNameWithItsBase)
{
    struct Case {
        const CoreClassInfo& info;
        const char* name;
        const CoreClassInfo& base;
    };
    const Case cases[] = {
        {GuiNodal::class_info(), "GuiNodal", GuiGlWidget::class_info()},
        {GuiNodalItem::class_info(), "GuiNodalItem", EventObject::class_info()},
        {GuiNodalNodeBase::class_info(), "GuiNodalNodeBase", GuiNodalItem::class_info()},
        {GuiNodalNodeZone::class_info(), "GuiNodalNodeZone", GuiNodalNodeBase::class_info()},
        {GuiNodalNodeZoneAnchor::class_info(), "GuiNodalNodeZoneAnchor", GuiNodalNodeZone::class_info()},
        {GuiNodalNodeZoneButton::class_info(), "GuiNodalNodeZoneButton", GuiNodalNodeZone::class_info()},
        {GuiNodalNodeZoneText::class_info(), "GuiNodalNodeZoneText", GuiNodalNodeZone::class_info()},
        {GuiNodalNodeZoneHeader::class_info(), "GuiNodalNodeZoneHeader", GuiNodalNodeZone::class_info()},
        {GuiNodalNodeZoneImage::class_info(), "GuiNodalNodeZoneImage", GuiNodalNodeZone::class_info()},
        {GuiNodalDndData::class_info(), "GuiNodalDndData", CoreBaseObject::class_info()},
        {GuiNodalLink::class_info(), "GuiNodalLink", GuiNodalItem::class_info()},
        {GuiNodalNode::class_info(), "GuiNodalNode", GuiNodalNodeBase::class_info()},
        {GuiNodalDot::class_info(), "GuiNodalDot", GuiNodalNode::class_info()},
        {GuiNodalBackdrop::class_info(), "GuiNodalBackdrop", GuiNodalNodeBase::class_info()},
        {GuiNodalNote::class_info(), "GuiNodalNote", GuiNodalNodeBase::class_info()},
        {GuiNodalSubnet::class_info(), "GuiNodalSubnet", GuiNodalNodeBase::class_info()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.info.get_name().get_data()), c.name);
        // Compared by address: each class has one info object, so a base of the same name but
        // another object would not pass.
        EXPECT_EQ(c.info.get_base(), &c.base) << c.name;
    }
}
