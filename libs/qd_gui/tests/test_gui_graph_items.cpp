// Graph items: colours, the first and last drawn points of a curve, what a
// curve draws (dashed parts, the tangents of selected points only), copies
// without pick colours, and indices out of range.
#include <gtest/gtest.h>

#include <vector>

#include "gui_graph_test_support.h"

namespace {

using Color = RUzuzVec3<unsigned char>;

class GraphItemsTest : public GuiGraphTest {
protected:
    void SetUp() override
    {
        GuiGraphTest::SetUp();
        graph = new TestGraph(*window, 10, 10, 300, 200);
        graph->set_highlighted_x_value(-100);  // no timeline in the pictures
        curve = new TestCurve(*graph, {0, 200, 0});
        graph->add_curve(*curve);
    }
    // The picture row (from the top) of view row y (upwards), and the
    // column of view column x, through the viewport less its border.
    int row(const int& y) const { return 200 - 1 - (2 + y * 196 / 200); }
    int column(const int& x) const { return 2 + x * 296 / 300; }
    template <class Test> int count(const int& y, const int& x0, const int& x1, Test&& test) const
    {
        int n = 0;
        for (int x = column(x0); x <= column(x1); ++x)
            if (test(graph->pixel(x, row(y)))) ++n;
        return n;
    }
    // Magenta, or magenta blended into the background by line smoothing.
    static bool is_magenta(const Color& c) { return c.x > 120 && c.z > 120 && c.y * 2 < c.x && c.y * 2 < c.z; }
    TestGraph* graph = nullptr;
    TestCurve* curve = nullptr;
};

}  // namespace

TEST(GuiGraphItemColours, TheHighlightIsDerivedFromTheNormalColour)
{
    const struct {
        Color normal, want;
    } cases[] = {{{100, 0, 200}, {255, 150, 255}}, {{0, 0, 0}, {150, 150, 150}}, {{80, 84, 255}, {250, 255, 255}}};
    for (const auto& c : cases) {
        Color color = c.normal;
        GuiGraphCurve::get_default_highlight_color(color);
        EXPECT_EQ(color, c.want);
    }
    EXPECT_EQ(GuiGraphItem::get_graph_item_state_name(32), CoreString("GRAPH_ITEM_STATE_HIDDEN"));
    EXPECT_EQ(GuiGraphItem::get_graph_item_state_name(3), CoreString());
}

TEST_F(GraphItemsTest, FirstAndLastDrawnPoints)
{
    const struct {
        std::vector<double> xs;
        int first, last;
    } cases[] = {
        {{300}, 0, 0},            // at the width: both
        {{0}, -1, -1},            // at 0: neither
        {{10, 50, 400}, 0, 2},    // the successor of the last inside
        {{10, 50, 100}, 0, 2},    // the last point itself
        {{310, 320}, -1, 0},      // all right
        {{-20, -10}, -1, -1},     // all left
        {{}, -1, -1},
    };
    for (const auto& c : cases) {
        curve->clear();
        for (const double& x : c.xs) curve->point(x, 50);
        EXPECT_EQ(curve->get_first_draw_point_index(), c.first) << c.xs.size();
        EXPECT_EQ(curve->get_last_draw_point_index(), c.last) << c.xs.size();
    }
}

TEST_F(GraphItemsTest, DashedPartsAndTheTangentsOfSelectedPointsOnly)
{
    GuiGraphPoint& a = curve->point(50, 110);
    a.set_render_mode(GuiGraphPoint::RENDER_MODE_DASHED);
    GuiGraphPoint& b = curve->point(150, 110);
    curve->point(250, 110);
    curve->set_point_parts_count(2);
    curve->add_point(0, {50, 110});
    curve->add_point(0, {150, 110});
    curve->add_point(1, {150, 110});
    curve->add_point(1, {250, 110});
    curve->add_point(7, {0, 0});  // no such part: nothing
    EXPECT_EQ(curve->get_points().get_count(), 2u);
    EXPECT_TRUE(curve->get_points(7).is_empty());
    b.update_tangent2(150, 60);
    ASSERT_TRUE(show_and_wait(*graph));
    graph->keep_shot("graph_items_unselected");

    // The dashed part has gaps of background; the normal part none.
    const Color bg = graph->get_bg_color();
    auto is_bg = [&](const Color& c) { return c == bg; };
    auto is_curve = [&](const Color& c) { return c.y > 120 && c.x < 100 && c.z < 100; };
    EXPECT_GT(count(110, 60, 140, is_bg), 20);
    EXPECT_EQ(count(110, 60, 140, is_curve), 0);
    EXPECT_LT(count(110, 160, 240, is_bg), 4);
    EXPECT_GT(count(110, 160, 240, is_curve), 60);
    // The tangent of an unselected point is not drawn.
    int magenta = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) magenta += is_magenta(graph->pixel(x, y));
    EXPECT_EQ(magenta, 0);

    // Selected: one magenta handle from the point down to tangent 2.
    graph->add_to_selection(b);
    ASSERT_TRUE(redraw_and_wait(*graph));
    graph->keep_shot("graph_items_selected");
    int handle = 0;
    for (int y = 68; y <= 100; ++y) {
        const int r = row(y);
        for (int x = column(150) - 2; x <= column(150) + 2; ++x) handle += is_magenta(graph->pixel(x, r)) ? 1 : 0;
    }
    EXPECT_GT(handle, 25);
    b.hide_tangent2();
    ASSERT_TRUE(redraw_and_wait(*graph));
    magenta = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) magenta += is_magenta(graph->pixel(x, y));
    EXPECT_EQ(magenta, 0);
    (void)a;
}

TEST_F(GraphItemsTest, PointsLeftOfTheViewAreNotDrawn)
{
    curve->point(-20, 100);
    curve->point(-10, 100);
    ASSERT_TRUE(show_and_wait(*graph));
    int yellow = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const Color c = graph->pixel(x, y);
            yellow += c.x > 150 && c.y > 150 && c.z < 80;
        }
    EXPECT_EQ(yellow, 0);
}

TEST_F(GraphItemsTest, ACopyHasNoPickColourUntilMadeSelectable)
{
    curve->set_is_selected(true);
    TestCurve copy(*curve);
    EXPECT_EQ(copy.get_draw_select_color(), Color(0, 0, 0));
    EXPECT_FALSE(copy.is_selectable());
    EXPECT_TRUE(copy.get_is_selected());
    EXPECT_EQ(copy.get_normal_color(), curve->get_normal_color());
    EXPECT_TRUE(copy.get_graph_points().is_empty());
    EXPECT_TRUE(copy.get_text().is_empty());
    copy.set_selectable(true);
    EXPECT_TRUE(copy.is_selectable());
    EXPECT_NE(copy.get_draw_select_color(), curve->get_draw_select_color());
    EXPECT_EQ(graph->get_select_item(copy.get_draw_select_color()), &copy);
    // Unselectable keeps the colour; the registry forgets the item.
    copy.set_selectable(false);
    EXPECT_FALSE(copy.is_selectable());
    EXPECT_NE(copy.get_draw_select_color(), Color(0, 0, 0));
    curve->set_is_selected(false);
}
