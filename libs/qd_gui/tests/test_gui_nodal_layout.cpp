// The node graph's automatic layout and the backdrops' upkeep around it.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <type_traits>
#include <vector>

#include "gui_gl_test_support.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_layouter.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"

namespace {

using V2 = RUzuzVec2<int>;

// Stands in for the real canvas: it forwards to GuiNodal and keeps a trace, so tests can check
// which items a layout handed over and whether a frame was really drawn. The using lines make two
// base members callable from the tests.
class LayoutNodal : public GuiNodal {
public:
    LayoutNodal(GuiWidget& parent, int w, int h) : GuiNodal(parent, 0, 0, w, h, false, false) { set_allow_node_zoom(false); }
    void draw(GuiDc& dc) override
    {
        GuiNodal::draw(dc);
        // Counted after the base has drawn, so a higher count means that frame's backdrop upkeep
        // is done as well.
        ++draws;
    }
    // Records each call with the list it was handed, before and after the base.
    void apply_layout(CoreVector<GuiNodalNodeBase*>& items, bool silent) override
    {
        // Copied before the base runs, because the base appends backdrop members to this same
        // list; afterwards the layouter's own order and count could no longer be told apart.
        handed.push_back(std::vector<GuiNodalNodeBase*>(items.begin(), items.end()));
        silent_flags.push_back(silent);
        GuiNodal::apply_layout(items, silent);
        completed.push_back(std::vector<GuiNodalNodeBase*>(items.begin(), items.end()));
    }
    // Entry i of each list belongs to the same call. They keep growing until a test empties them;
    // clearing the graph does not.
    std::vector<std::vector<GuiNodalNodeBase*>> handed, completed;
    std::vector<bool> silent_flags;
    int draws = 0;
    using GuiNodal::instantiate_backdrop;
    using GuiNodal::set_selection;
};

class NodalLayoutTest : public GuiGlTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, as the canvas is built on its window.
        GuiGlTest::SetUp();
        g = new LayoutNodal(*window, 400, 300);
        g->enable_minimap(false);
    }
    // Backdrop membership is settled during a draw, so tests call this before they check content.
    // The first call also shows the window and the canvas.
    bool draw_once()
    {
        if (!window->is_shown()) {
            window->show();
            g->show();
        }
        // Read after the showing and before the redraw request, so the wait ends only on a draw
        // later than this point.
        const int before = g->draws;
        g->redraw();
        return pump_until([&] { return g->draws > before; });
    }
    // A node with the computed size the layout reads (never drawn in the layout tests).
    GuiNodalNode& node(int w = 100, int h = 50, int x = 0, int y = 0)
    {
        auto* n = new GuiNodalNode(*g, "n", x, y, 0);
        g->add_node(n);
        n->set_computed_width(w);
        n->set_computed_height(h);
        return *n;
    }
    void link(GuiNodalNodeBase& from, GuiNodalNodeBase& to) { g->create_link(&from, &to); }
    // The layouter dies on return, so this suits tests that look at positions alone; those that
    // query columns build their own layouter.
    void lay_out(std::initializer_list<GuiNodalNodeBase*> items, V2 origin = V2(1000, 2000))
    {
        CoreSet<GuiNodalNodeBase*> batch;
        for (GuiNodalNodeBase* i : items) batch.add(i);
        GuiNodalLayouter layouter(*g);
        layouter.layout(batch, origin);
    }
    // Creates the backdrop with no members, whatever already lies under it. It gets its geometry
    // here and takes its content at the next draw.
    GuiNodalBackdrop& backdrop(int x, int y, int w, int h)
    {
        GuiNodalBackdrop& b = *g->instantiate_backdrop("b", x, y, CoreSet<GuiNodalNodeBase*>());
        g->add_backdrop(b);
        b.set_geometry(V2(x, y), w, h, false);
        b.update_content(g->get_dc());
        return b;
    }
    LayoutNodal* g = nullptr;
};

CoreSet<GuiNodalNodeBase*> set_of(std::initializer_list<GuiNodalNodeBase*> items)
{
    CoreSet<GuiNodalNodeBase*> s;
    for (GuiNodalNodeBase* i : items) s.add(i);
    return s;
}

}  // namespace

static_assert(!std::is_copy_constructible_v<GuiNodalLayouter>, "a copy would free the columns twice");
static_assert(!std::is_copy_assignable_v<GuiNodalLayouter>, "a copy would free the columns twice");

// ---- Automatic layout ------------------------------------------------------------------------------------------

TEST_F(NodalLayoutTest, AnEmptyBatchMovesNothingAndAppliesNoLayout)
{
    GuiNodalNode& a = node();
    // A position other than zero and other than the origin passed below, so either kind of
    // unwanted move would show.
    a.set_local_pos(7, 9);
    GuiNodalLayouter layouter(*g);
    layouter.layout(CoreSet<GuiNodalNodeBase*>(), V2(100, 100));
    EXPECT_TRUE(g->handed.empty());
    EXPECT_EQ(a.get_local_pos(), V2(7, 9));
    EXPECT_EQ(layouter.get_grid_count(), 0u);
}

// Stacked items are 30 apart: with a height of 50 and the origin at y 20, the tops are 20, 100 and
// 180.
TEST_F(NodalLayoutTest, UnconnectedItemsStackFiveToAColumnInReverseOrder)
{
    // Three: one column at origin.x, the last of the batch on top.
    GuiNodalNode& a = node();
    GuiNodalNode& b = node();
    GuiNodalNode& c = node();
    lay_out({&a, &b, &c}, V2(10, 20));
    EXPECT_EQ(c.get_local_pos(), V2(10, 20));
    EXPECT_EQ(b.get_local_pos(), V2(10, 100));
    EXPECT_EQ(a.get_local_pos(), V2(10, 180));
    ASSERT_EQ(g->handed.size(), 1u);
    EXPECT_EQ(g->handed[0], (std::vector<GuiNodalNodeBase*>{&c, &b, &a}));
    EXPECT_FALSE(g->silent_flags[0]);

    // Seven: five and two, the second column 100 past the first's right edge (width 100).
    std::vector<GuiNodalNode*> n;
    // The third item is wider and falls into the first column, so the widest item sets the
    // column's right edge: the second column starts at 0 + 120 + 100 = 220.
    for (int i = 0; i < 7; ++i) n.push_back(&node(i == 2 ? 120 : 100, 40));
    lay_out({n[0], n[1], n[2], n[3], n[4], n[5], n[6]}, V2(0, 0));
    // Height 40 plus the gap of 30 makes steps of 70, from item 4 at y 0 down to item 0 at y 280.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(n[i]->get_local_pos(), V2(0, (4 - i) * 70)) << i;
    // The two left over start at the top again; unlinked columns are not centred against each
    // other.
    EXPECT_EQ(n[6]->get_local_pos(), V2(220, 0));
    EXPECT_EQ(n[5]->get_local_pos(), V2(220, 70));
}

TEST_F(NodalLayoutTest, LinkedItemsFormChainsOfColumnsFromLeftToRight)
{
    struct Case {
        const char* name;
        int links[4][2];  // pairs of indices into the items, -1 ends
        // Entries of -1 are padding, and the others also tell how many items the case creates. For
        // two chains: a at 0, b at 0 + 100 + 50 = 150 with its right edge at 210, c at 210 + 100 =
        // 310, d at 310 + 80 + 50 = 440.
        int expected_x[4];
    };
    // Widths 100, 60, 80, 40; columns 50 apart plus their widths, chains 100 apart.
    const Case cases[] = {
        {"chain a > b > c", {{0, 1}, {1, 2}, {-1, -1}}, {0, 150, 260, -1}},
        {"cycle a <> b", {{0, 1}, {1, 0}, {-1, -1}}, {110, 0, -1, -1}},
        {"two chains a > b, c > d", {{0, 1}, {2, 3}, {-1, -1}}, {0, 150, 310, 440}},
    };
    const int widths[4] = {100, 60, 80, 40};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty graph, so links of the previous case cannot add columns.
        g->clear();
        int count = 0;
        for (int e : c.expected_x)
            if (e >= 0) ++count;
        std::vector<GuiNodalNode*> n;
        for (int i = 0; i < count; ++i) n.push_back(&node(widths[i], 50));
        for (const auto& l : c.links)
            if (l[0] >= 0) link(*n[l[0]], *n[l[1]]);
        CoreSet<GuiNodalNodeBase*> batch;
        for (GuiNodalNode* item : n) batch.add(item);
        // Only the first case has three items. Its root is the item that feeds no other, so chains
        // are built from their right end back towards the left.
        if (count == 3) {
            CoreVector<GuiNodalNodeBase*> roots, isolated;
            GuiNodalLayouter::get_root_nodes(batch, roots, isolated);
            ASSERT_EQ(roots.get_count(), 1u);
            EXPECT_EQ(roots[0], n[2]);  // the chain's end
        }
        GuiNodalLayouter layouter(*g);
        layouter.layout(batch, V2(0, 500));
        for (int i = 0; i < count; ++i) {
            // All heights are equal and each column holds one item, so centring adds nothing and y
            // stays at the origin's 500.
            EXPECT_EQ(n[i]->get_local_pos(), V2(c.expected_x[i], 500)) << i;
            EXPECT_NE(layouter.get_grid_for_node(n[i]), nullptr);
        }
        if (count == 2) {
            // Both roots; the second lands next to the first in its chain.
            EXPECT_EQ(layouter.get_grids().get_count(), 1u);
            EXPECT_EQ(layouter.get_grid_for_node(n[1])->get_next(), layouter.get_grid_for_node(n[0]));
        }
    }
}

TEST_F(NodalLayoutTest, AShorterColumnIsCentredOnTheTallestWithAQuarterMore)
{
    // x and y feed b: their column holds two (100 high), b's 45.
    GuiNodalNode& x = node(100, 50);
    GuiNodalNode& y = node(100, 50);
    GuiNodalNode& b = node(100, 45);
    link(x, b);
    link(y, b);
    GuiNodalLayouter layouter(*g);
    layouter.layout(set_of({&x, &y, &b}), V2(0, 10));
    // The halving is done in integers first: 55 / 2 = 27, times 1.25 is 33.75, cut to 33, which
    // gives y 43. Halving in floating point would give 44. The column's 100 is the sum of the item
    // heights, without the gap of 30.
    EXPECT_EQ(b.get_local_pos(), V2(150, 10 + int(((100 - 45) / 2) * 1.25)));
    EXPECT_EQ(b.get_local_y(), 43);
    // The incoming links are taken from the last: y first, so y ends lower.
    EXPECT_EQ(x.get_local_pos(), V2(0, 10));
    EXPECT_EQ(y.get_local_pos(), V2(0, 90));
    GuiNodalLayoutGrid* column = layouter.get_grid_for_node(&x);
    EXPECT_EQ(GuiNodalLayoutGrid::get_depth(column), 2);
    EXPECT_EQ(GuiNodalLayoutGrid::get_width(column), 2);
    int w = 0, h = 0;
    // The bounding size adds up items only: 200 is two widths without the 50 between columns, and
    // 100 is two heights without the 30 between items.
    GuiNodalLayoutGrid::get_bounding(layouter.get_grid_for_node(&b), w, h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    // The root of a chain of columns is its leftmost one, here the column of the feeding items.
    EXPECT_EQ(layouter.get_grid_for_node(&b)->get_root(), column);
}

TEST_F(NodalLayoutTest, RandomGraphsWithCyclesPlaceEveryItemExactlyOnce)
{
    // The fixed seed repeats the same graphs on one build. Argument evaluation order may vary
    // between compilers, so the checks rely on no particular graph shape.
    std::mt19937 rng(163);
    for (int round = 0; round < 40; ++round) {
        g->clear();
        // Emptied each round so that the check for exactly one call counts this round alone.
        g->handed.clear();
        const int count = 1 + int(rng() % 200);
        std::vector<GuiNodalNode*> n;
        CoreSet<GuiNodalNodeBase*> batch;
        for (int i = 0; i < count; ++i) {
            n.push_back(&node(20 + int(rng() % 100), 20 + int(rng() % 60)));
            batch.add(n.back());
        }
        const int links = int(rng() % unsigned(2 * count + 1));
        // Both ends are drawn independently, so self-links, repeated links and cycles all occur.
        for (int i = 0; i < links; ++i) link(*n[rng() % unsigned(count)], *n[rng() % unsigned(count)]);
        // Some items outside the batch: links to them make roots.
        for (int i = 0; i < count / 10; ++i) batch.remove(n[rng() % unsigned(count)]);
        GuiNodalLayouter layouter(*g);
        layouter.layout(batch, V2(0, 0));
        ASSERT_EQ(g->handed.size(), 1u) << round;
        const std::vector<GuiNodalNodeBase*>& moved = g->handed[0];
        // Equal size together with one sighting per batch item proves the list is the batch
        // reordered, with nothing lost, doubled or brought in from outside.
        EXPECT_EQ(moved.size(), batch.get_count()) << round;
        std::map<GuiNodalNodeBase*, int> seen;
        for (GuiNodalNodeBase* item : moved) ++seen[item];
        for (GuiNodalNodeBase* item : batch) {
            EXPECT_EQ(seen[item], 1) << round;
            EXPECT_NE(layouter.get_grid_for_node(item), nullptr) << round;
        }
    }
}

// Every item gets a column of its own, so a walk that recursed once per link would need 20000
// nested calls and could exhaust the stack.
TEST_F(NodalLayoutTest, ALongChainIsLaidOutWithoutDeepRecursion)
{
    const int count = 20000;
    std::vector<GuiNodalNode*> n;
    CoreSet<GuiNodalNodeBase*> batch;
    for (int i = 0; i < count; ++i) {
        n.push_back(&node(10, 10));
        batch.add(n.back());
        if (i) link(*n[i - 1], *n[i]);
    }
    GuiNodalLayouter layouter(*g);
    layouter.layout(batch, V2(0, 0));
    EXPECT_EQ(layouter.get_grid_count(), unsigned(count));
    EXPECT_EQ(n[0]->get_local_pos(), V2(0, 0));
    // Each step is the width of 10 plus the column gap of 50.
    EXPECT_EQ(n[count - 1]->get_local_pos(), V2((count - 1) * 60, 0));
}

// ---- Backdrop upkeep -----------------------------------------------------------------------------------------------

TEST_F(NodalLayoutTest, BackdropsTakeTheirContentAtTheNextDraw)
{
    GuiNodalBackdrop& big = backdrop(0, 0, 800, 600);
    ASSERT_TRUE(draw_once());
    EXPECT_FALSE(g->is_backdrop_update_pending());

    // A node added inside joins at the next draw, not before.
    GuiNodalNode& a = node(100, 50, 100, 100);
    EXPECT_TRUE(g->is_backdrop_update_pending());
    EXPECT_FALSE(big.is_in_content(&a));
    ASSERT_TRUE(draw_once());
    EXPECT_TRUE(big.is_in_content(&a));
    EXPECT_FALSE(g->is_backdrop_update_pending());
    // An empty request list with no update pending means nothing is left to do; while an update is
    // pending, an empty list stands for a full re-evaluation.
    EXPECT_TRUE(g->get_backdrop_update_requests().is_empty());

    // A backdrop laid over the node takes it and becomes the big one's child.
    GuiNodalBackdrop& small = backdrop(50, 50, 300, 250);
    ASSERT_TRUE(draw_once());
    EXPECT_TRUE(small.is_in_content(&a));
    // Content is exclusive: the node belongs to the innermost backdrop and is reached from the big
    // one through the small one.
    EXPECT_FALSE(big.is_in_content(&a));
    EXPECT_EQ(small.get_parent_backdrop(), &big);
    EXPECT_TRUE(big.is_in_content(&small));

    // A locked content keeps through every re-evaluation.
    small.set_content_locked(true);
    // Lies within the small backdrop's area, so only the lock keeps it out.
    GuiNodalNode& b = node(60, 40, 120, 200);
    ASSERT_TRUE(draw_once());
    EXPECT_FALSE(small.is_in_content(&b));
    EXPECT_TRUE(small.is_in_content(&a));
    a.set_local_pos(700, 500);
    // The node now lies far outside the small backdrop. The explicit request makes the draw
    // evaluate it again, so the lock is really put to the test.
    g->request_backdrop_update(a);
    ASSERT_TRUE(draw_once());
    EXPECT_TRUE(small.is_in_content(&a));
}

TEST_F(NodalLayoutTest, ANodeAddedAfterABackdropInOneFrameKeepsTheFullReevaluation)
{
    // The node's request must not narrow the backdrop's: the node already
    // under the new backdrop is taken as well.
    GuiNodalNode& under = node(100, 50, 100, 100);
    // Settles the first node's own request beforehand, so only a full re-evaluation can still
    // bring it into the new backdrop.
    ASSERT_TRUE(draw_once());
    GuiNodalBackdrop& bd = backdrop(0, 0, 600, 400);
    GuiNodalNode& added = node(100, 50, 300, 200);
    // The list stays empty although a node was just added: naming that node would limit the update
    // to it.
    EXPECT_TRUE(g->get_backdrop_update_requests().is_empty());
    ASSERT_TRUE(draw_once());
    EXPECT_TRUE(bd.is_in_content(&under));
    EXPECT_TRUE(bd.is_in_content(&added));
}

TEST_F(NodalLayoutTest, LayoutableItemsAreBackdropsAndWhatLiesOutsideThem)
{
    GuiNodalBackdrop& bd = backdrop(0, 0, 600, 400);
    GuiNodalNode& inside = node(100, 50, 100, 100);
    GuiNodalNode& outside = node(100, 50, 2000, 2000);
    ASSERT_TRUE(draw_once());
    ASSERT_TRUE(bd.is_in_content(&inside));

    g->set_selection(set_of({&bd, &inside}));
    CoreSet<GuiNodalNodeBase*> out;
    // True restricts the result to the selection. The inner node is dropped although selected,
    // because its selected backdrop carries it along.
    g->get_layoutable_nodes(out, true);
    EXPECT_TRUE(out.contains(&bd));
    EXPECT_FALSE(out.contains(&inside));
    EXPECT_EQ(out.get_count(), 1u);

    // A selected node inside an unselected backdrop stays.
    g->set_selection(set_of({&inside}));
    // Emptied between calls so that each check sees the result of one call.
    out.remove_all();
    g->get_layoutable_nodes(out, true);
    EXPECT_TRUE(out.contains(&inside));

    out.remove_all();
    // With false the selection no longer counts: the inner node is still the selected one, yet it
    // is left out and the two top-level items are returned.
    g->get_layoutable_nodes(out, false);
    EXPECT_EQ(out.get_count(), 2u);
    EXPECT_TRUE(out.contains(&bd));
    EXPECT_TRUE(out.contains(&outside));

    CoreSet<GuiNodalNode*> free_nodes;
    g->get_nodes_outside_backdrops(free_nodes);
    EXPECT_EQ(free_nodes.get_count(), 1u);
    EXPECT_TRUE(free_nodes.contains(&outside));
    CoreSet<GuiNodalNodeBase*> both;
    g->get_nodes_and_backdrops(both);
    EXPECT_EQ(both.get_count(), 3u);
}

TEST_F(NodalLayoutTest, ApplyingALayoutAppendsTheBackdropHierarchy)
{
    GuiNodalBackdrop& outer = backdrop(0, 0, 800, 600);
    GuiNodalNode& a = node(100, 50, 50, 80);
    GuiNodalNode& b = node(100, 50, 50, 200);
    GuiNodalBackdrop& nested = backdrop(400, 100, 300, 300);
    GuiNodalNode& c = node(100, 50, 450, 200);
    // Membership and nesting must be settled by a draw first, since the layout below extends its
    // list from them.
    ASSERT_TRUE(draw_once());
    ASSERT_EQ(nested.get_parent_backdrop(), &outer);
    ASSERT_TRUE(nested.is_in_content(&c));

    // The layout of the outer backdrop alone: it moves with its content.
    GuiNodalLayouter layouter(*g);
    layouter.layout(set_of({&outer}), V2(-1000, -1000));
    ASSERT_EQ(g->completed.size(), 1u);
    const std::vector<GuiNodalNodeBase*>& items = g->completed[0];
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], &outer);
    // The order behind the outer backdrop is left open; what counts is that each member appears
    // once, including the node that sits one level deeper in the nested backdrop.
    const std::vector<GuiNodalNodeBase*> rest(items.begin() + 1, items.end());
    for (GuiNodalNodeBase* member : {static_cast<GuiNodalNodeBase*>(&a), static_cast<GuiNodalNodeBase*>(&b),
                                     static_cast<GuiNodalNodeBase*>(&nested), static_cast<GuiNodalNodeBase*>(&c)})
        EXPECT_EQ(std::count(rest.begin(), rest.end(), member), 1);
    EXPECT_EQ(outer.get_local_pos(), V2(-1000, -1000));
    // The backdrop moved by -1000 on both axes and the node by the same amount, once: (50, 80)
    // becomes (-950, -920).
    EXPECT_EQ(a.get_world_pos(), V2(50 - 1000, 80 - 1000));
}

TEST_F(NodalLayoutTest, ABackdropLaysItsContentOutInsideItsBody)
{
    GuiNodalBackdrop& bd = backdrop(0, 0, 800, 600);
    // The feeding node starts to the right of the one it feeds, so the layout has to swap their
    // sides.
    GuiNodalNode& a = node(100, 50, 500, 400);
    GuiNodalNode& b = node(100, 50, 100, 300);
    link(a, b);
    ASSERT_TRUE(draw_once());
    ASSERT_TRUE(bd.is_in_content(&a) && bd.is_in_content(&b));
    // Taken before the layout, which fits the frame anew; the last check compares against this
    // value.
    const V2 frame_min = bd.get_content_frame().min;
    // Read back after the draw instead of assuming the 100 given at creation.
    const int wa = a.get_computed_width();
    bd.layout();
    // Columns start 30 inside the frame's left edge. The y is the node's own, so this line pins
    // only x.
    EXPECT_EQ(a.get_local_pos(), V2(frame_min.x + 30, a.get_local_y()));
    EXPECT_EQ(b.get_local_x(), frame_min.x + 30 + wa + 50);
    ASSERT_EQ(g->handed.size(), 1u);
    // Then fitted around them.
    EXPECT_EQ(bd.get_content_frame().min.x, frame_min.x);
}
