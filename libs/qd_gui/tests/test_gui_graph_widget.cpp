// The graph widget: grid cells, conversions, pan and zoom, saved settings,
// picking by colour with the process-wide colour pool, and selection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "gui_graph_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_action.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

using Color = RUzuzVec3<unsigned char>;

// Fixture for the widget tests. The graph is 300 by 200 pixels and starts at offset 0 with a zoom
// of 10 on both axes, so one graph unit covers 30 pixels across and 20 up. The pixel and unit
// numbers in the tests below rest on these sizes.
class GraphTest : public GuiGraphTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the graph is built on its window.
        GuiGraphTest::SetUp();
        // Nothing here deletes the graph. A test that wants it gone early calls destroy(), and
        // pump_deletions() where the deletion itself must have happened.
        graph = new TestGraph(*window, 10, 10, 300, 200);
    }
    TestGraph* graph = nullptr;
};

}  // namespace

TEST(GuiGraphGrid, CellSizesAndFirstLines)
{
    // step and zoom are in graph units, size is the widget's extent in pixels. zoom is the length
    // of axis shown across that extent, so a larger zoom shows more and makes the cells smaller.
    struct Case {
        double step, zoom;
        int size;
        double want_step, want_px;
    };
    // The wanted cell is 30 to 60 pixels. In the second case step 1 gives 3 pixels, and doubling
    // runs 6, 12, 24, 48, stopping at step 16. Then 100 / 16 = 6.25 is rounded up to 7 cells, and
    // 300 / 7 is cut to 42. In the third, halving runs 300, 150, 75, 37.5, which is cut to 37.
    const Case cases[] = {
        {1, 10, 300, 1, 30},        // 10 cells of 30: the step stays
        {1, 100, 300, 16, 42},      // 100 cells of 3: doubles to 16, 7 cells of 42
        {1, 1, 600, 0.0625, 37},    // one cell of 600: halves to 1/16, 16 cells of 37
        {1, 10, 1000, 0.5, 50},     // 20 cells of 50
        {0.0001, 0.01, 300, double(0.001f), 30},  // a step below 0.001 is raised first
    };
    for (const Case& c : cases) {
        // compute_cell_size writes its result back into step, so it gets a copy and the table
        // stays as it is.
        double step = c.step, px = 0;
        GuiGraphWidget::compute_cell_size(step, px, {30, 60}, c.zoom, c.size);
        EXPECT_DOUBLE_EQ(step, c.want_step) << c.zoom << " on " << c.size;
        EXPECT_EQ(px, c.want_px) << c.zoom << " on " << c.size;
    }
    // The result is the first grid line at or after the value, with lines counted from a whole
    // number. 0.5 already lies on a line for step 0.25 and comes back unchanged; 3.5 with step 2
    // gives 5, where plain multiples of 2 would give 4.
    EXPECT_EQ(GuiGraphWidget::get_first_cell_value(0.5, 0.25), 0.5);
    EXPECT_EQ(GuiGraphWidget::get_first_cell_value(3.5, 2), 5.0);  // anchored at 3
    EXPECT_EQ(GuiGraphWidget::get_first_cell_value(-1.3, 0.5), -1.0);
    // Far from the origin v + step == v: the value is computed, not stepped to.
    const double far = 1e13 + 0.25;
    // Near 1e13 neighbouring doubles are about 0.002 apart, wider than the step of 0.001, so no
    // exact line can be asked for. What must hold is that the first line does not fall before the
    // value.
    EXPECT_GE(GuiGraphWidget::get_first_cell_value(far, 0.001), far);
    EXPECT_EQ(GuiGraphWidget::get_graph_state_name(GuiGraphWidget::GraphState(16)), CoreString());
    EXPECT_EQ(GuiGraphWidget::get_graph_state_name(GuiGraphWidget::GRAPH_STATE_TANGENT_MOVE),
              CoreString("GRAPH_STATE_TANGENT_MOVE"));
}

TEST_F(GraphTest, NoGridAtFiftyPixelsOrLessAndFarOffsetsDrawBoundedGrids)
{
    // Fifty pixels is the largest width that still gets no grid. A zoom of 100 over it leaves half
    // a pixel per unit, which would push the step far up, so a step still at 1 shows that the
    // computation was skipped.
    TestGraph* small = new TestGraph(*window, 10, 250, 50, 40);
    small->set_graph_zoom_level(100, 100);
    small->compute_cell_info();
    EXPECT_EQ(small->get_graph_cell_step().x, 1.0);  // kept
    small->destroy();

    ASSERT_TRUE(show_and_wait(*graph));
    // At 1e17 neighbouring doubles are 16 apart, more than the whole view of 10 units. Adding a
    // step of 0.5 to such a value leaves it unchanged, so a loop that walks from line to line by
    // value would not reach the far edge.
    graph->set_graph_offset(1e17, -1e17);
    graph->set_graph_cell_step(0.5, 0.5);
    // The step was set by hand, so the first line is worked out again from it before drawing.
    graph->compute_first_cell_location();
    ASSERT_TRUE(redraw_and_wait(*graph));
    // The bound is one line per pixel plus two, whatever the offset. The check for at least one
    // line below keeps a draw that gives up altogether from passing.
    EXPECT_LE(graph->get_last_grid_line_counts().x, 300u + 2u);
    EXPECT_LE(graph->get_last_grid_line_counts().y, 200u + 2u);
    EXPECT_GE(graph->get_last_grid_line_counts().x, 1u);

    // The ordinary view: 10 cells each way, the zero line at the bottom edge.
    graph->set_graph_offset(0, 0);
    graph->set_graph_zoom_level(10, 10);
    // Zoom 10 over 300 pixels is 30 pixels a unit, so step 1 fits and gives 10 cells. The step of
    // 0.5 set by hand above would mean cells of 15 pixels and must not survive.
    graph->compute_cell_info();
    ASSERT_TRUE(redraw_and_wait(*graph));
    EXPECT_EQ(graph->get_last_grid_line_counts().x, 10u);
    EXPECT_EQ(graph->get_graph_cell_step().x, 1.0);
    EXPECT_EQ(graph->get_cell_current_size_px().x, 30.0);
    graph->keep_shot("graph_grid");
}

TEST_F(GraphTest, ConversionsRoundTripAndPanKeepsThePointUnderTheMouse)
{
    // The fixed seed makes a failing view come back on the next run with the same standard
    // library.
    std::mt19937 random(152);
    std::uniform_real_distribution<double> offsets(-1e4, 1e4), zooms(0.2, 1e4);
    for (int i = 0; i < 200; ++i) {
        graph->set_graph_offset(offsets(random), offsets(random));
        graph->set_graph_zoom_level(zooms(random), zooms(random));
        // Mouse positions stay inside the widget: 0 to 299 across and 0 to 199 down.
        const int mx = int(random() % 300), my = int(random() % 200);
        const double gx = graph->compute_graph_x_from_mouse(mx);
        const double gy = graph->compute_graph_y_from_mouse(my);
        // Half a pixel in, so truncation gives the pixel back.
        const double half = graph->get_pixel_width() / 2;
        EXPECT_EQ(graph->compute_pos_x_px(gx + half), mx);
        // One pixel of height is zoom.y / 200, so zoom.y / 400 is half a pixel. Positions count up
        // from the bottom edge while the mouse counts down from the top, hence 200 - my: mouse 50
        // is position 150.
        EXPECT_EQ(graph->compute_pos_y_px(gy + graph->get_graph_zoom_level().y / 400), 200 - my);
    }
    graph->set_graph_offset(2, 3);
    graph->set_graph_zoom_level(10, 20);
    // With offset (2, 3) and zoom (10, 20), mouse 100 is x = 2 + 10 * 100 / 300 = 5.33 and mouse
    // 50 is y = 3 + 20 * 150 / 200 = 18.
    const double gx = graph->compute_graph_x_from_mouse(100), gy = graph->compute_graph_y_from_mouse(50);
    // manage_pan takes its vertical distance upwards, so down 20 is -20. The offset goes to (1,
    // 5): x falls by 10 * 30 / 300 and y rises by 20 * 20 / 200, which puts 5.33 under mouse 130
    // and 18 under mouse 70.
    graph->manage_pan(30, -20);  // the mouse went right 30 and down 20
    EXPECT_NEAR(graph->compute_graph_x_from_mouse(130), gx, 1e-12);
    EXPECT_NEAR(graph->compute_graph_y_from_mouse(70), gy, 1e-12);
    // Converting a double beyond the range of int is undefined in C++, so the position has to be
    // limited before the conversion. 1 << 30 is far off screen and still leaves room to add to it.
    EXPECT_EQ(graph->compute_pos_y_px(std::numeric_limits<double>::max()), 1 << 30);  // finite, far
}

TEST_F(GraphTest, WheelAndAltDragsZoomAroundTheCentreWithinTheFloorAndTheCap)
{
    ASSERT_TRUE(show_and_wait(*graph));
    // A leave first: the pointer of the X server may have entered already.
    graph->send(FL_LEAVE, 100, 100);
    graph->send(FL_ENTER, 100, 100);
    ASSERT_TRUE(graph->is_mouse_inside());
    // Fl::e_dy is FLTK's global wheel distance, so it has to be set before the event is sent and
    // keeps its value for the sends that follow.
    Fl::e_dy = 1;
    graph->send(FL_MOUSEWHEEL, 100, 100);
    // One notch multiplies the zoom by 1.5. The centre is 0 + 10 / 2 = 5, and keeping it there
    // with zoom 15 moves the offset to 5 - 7.5 = -2.5.
    EXPECT_DOUBLE_EQ(graph->get_graph_zoom_level().x, 15);
    EXPECT_DOUBLE_EQ(graph->get_graph_zoom_level().y, 15);
    EXPECT_DOUBLE_EQ(graph->get_graph_offset().x, -2.5);  // centre 5 kept
    Fl::e_dy = -1;
    graph->send(FL_MOUSEWHEEL, 100, 100);
    // The notch back returns to 10 up to rounding, hence the tolerance.
    EXPECT_NEAR(graph->get_graph_zoom_level().x, 10, 1e-12);

    // In: not past the floor; out: not past the cap, for wheels and drags.
    graph->set_graph_zoom_level(0.09, 0.09);
    graph->send(FL_MOUSEWHEEL, 100, 100);
    EXPECT_EQ(graph->get_graph_zoom_level().x, 0.09);
    // The first notch would overshoot, as 1.5 / 1.2 is 1.25 times the cap, so it has to land on
    // the cap itself. The four after it must stay there.
    graph->set_graph_zoom_level(GuiGraphWidget::kMaxZoomLevel / 1.2, 1);
    Fl::e_dy = 1;
    for (int i = 0; i < 5; ++i) graph->send(FL_MOUSEWHEEL, 100, 100);
    EXPECT_EQ(graph->get_graph_zoom_level().x, GuiGraphWidget::kMaxZoomLevel);
    EXPECT_TRUE(std::isfinite(graph->compute_graph_x_from_mouse(300)));
    // The wheel distance is shared by the whole process, so it is cleared for the events that
    // follow.
    Fl::e_dy = 0;

    // Alt + right drag up 10 pixels: factor 1.1 on both axes, centre kept;
    // with Shift the vertical axis stays.
    graph->set_graph_offset(0, 0);
    graph->set_graph_zoom_level(10, 10);
    const int alt_right = FL_ALT | FL_BUTTON3;
    graph->send(FL_PUSH, 100, 100, alt_right, FL_Button + 3);
    graph->send(FL_DRAG, 100, 90, alt_right, FL_Button + 3);
    // The factor is a float. 1.1f differs from 1.1 by about 2.4e-8, which after multiplying by 10
    // is well beyond the tolerance of 1e-9, so the expected value has to be built from 1.1f too.
    EXPECT_NEAR(graph->get_graph_zoom_level().x, 10 * double(1.1f), 1e-9);
    EXPECT_NEAR(graph->get_graph_zoom_level().y, 10 * double(1.1f), 1e-9);
    EXPECT_NEAR(graph->get_graph_offset().x + graph->get_graph_zoom_level().x / 2, 5, 1e-9);
    graph->send(FL_DRAG, 110, 90, alt_right | FL_SHIFT, FL_Button + 3);  // right: zoom in
    // Ten pixels to the right divide the horizontal zoom by the same factor, which brings it back
    // to 10, while the vertical one stays at 11.
    EXPECT_NEAR(graph->get_graph_zoom_level().x, 10 * double(1.1f) / double(1.1f), 1e-9);
    EXPECT_NEAR(graph->get_graph_zoom_level().y, 10 * double(1.1f), 1e-9);
    graph->send(FL_RELEASE, 110, 90, FL_ALT, FL_Button + 3);

    // Alt + middle drag pans: the content follows the mouse.
    const int alt_middle = FL_ALT | FL_BUTTON2;
    graph->send(FL_PUSH, 100, 100, alt_middle, FL_Button + 2);
    // A drag without movement comes first, so the pan is under way when the starting offset is
    // read and just the 30 by 20 pixels after it are measured.
    graph->send(FL_DRAG, 100, 100, alt_middle, FL_Button + 2);
    const double before_x = graph->get_graph_offset().x, before_y = graph->get_graph_offset().y;
    graph->send(FL_DRAG, 130, 120, alt_middle, FL_Button + 2);
    // 30 of 300 pixels at zoom 10 is one unit. The horizontal offset falls as the mouse goes
    // right; the vertical one rises as the mouse goes down, because graph y points up.
    EXPECT_NEAR(graph->get_graph_offset().x, before_x - graph->get_graph_zoom_level().x * 30 / 300, 1e-9);
    EXPECT_NEAR(graph->get_graph_offset().y, before_y + graph->get_graph_zoom_level().y * 20 / 200, 1e-9);
    graph->send(FL_RELEASE, 130, 120, FL_ALT, FL_Button + 2);
    // add_points counts calls of the hook for adding points. The Alt gestures belong to the view
    // and must not reach it.
    EXPECT_EQ(graph->add_points, 0);
}

TEST_F(GraphTest, SettingsRoundTripAndHostileValuesKeepTheCurrentOnes)
{
    // These values show any loss of precision. 0.1 and 1/3 have no exact binary form, and -1e-300
    // would become zero in a float. The checks below compare exactly, so the settings must carry
    // full doubles.
    graph->set_graph_offset(0.1, -1e-300);
    graph->set_graph_zoom_level(1.0 / 3.0, 12345.678);
    ParserGroup saved;
    graph->save_settings(saved);
    TestGraph* other = new TestGraph(*window, 10, 10, 300, 200);
    other->load_settings(saved);
    EXPECT_EQ(other->get_graph_offset().x, 0.1);
    EXPECT_EQ(other->get_graph_offset().y, -1e-300);
    EXPECT_EQ(other->get_graph_zoom_level().x, 1.0 / 3.0);
    EXPECT_EQ(other->get_graph_zoom_level().y, 12345.678);

    // Without the group nothing changes.
    ParserGroup empty;
    // The entry has the name of the settings group but holds a plain number, so loading must check
    // what it found and not rely on the name alone.
    empty.add_entry("GuiGraphWidget", 0, 0)->add_double(4);  // not a group
    graph->load_settings(empty);
    EXPECT_EQ(graph->get_graph_zoom_level().x, 1.0 / 3.0);

    struct Case {
        const char* name;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Each case is loaded alone, so a refusal can be traced to one entry. A zoom of 0 or below, or
    // one that is not finite, cannot serve as an axis length; 1e13 is finite but still refused as
    // too large.
    const Case hostile[] = {{"zoom_level_x", 0},    {"zoom_level_x", -1},  {"zoom_level_y", nan},
                            {"zoom_level_y", inf},  {"zoom_level_x", 1e13}, {"graph_offset_x", nan},
                            {"graph_offset_y", nan}};  // NaN read as -1.8e308, a finite offset
    for (const Case& c : hostile) {
        ParserGroup group;
        ParserGroup* settings = group.add_group("GuiGraphWidget");
        settings->add_entry(c.name, 0, 0)->add_double(c.value);
        // The same graph takes all the cases in turn, so a bad value that got in would also show
        // up in the cases after it.
        other->load_settings(group);
        EXPECT_EQ(other->get_graph_offset().x, 0.1) << c.name << " " << c.value;
        EXPECT_EQ(other->get_graph_offset().y, -1e-300) << c.name << " " << c.value;
        EXPECT_EQ(other->get_graph_zoom_level().x, 1.0 / 3.0) << c.name << " " << c.value;
        EXPECT_EQ(other->get_graph_zoom_level().y, 12345.678) << c.name << " " << c.value;
    }
    // Missing entries and strings keep theirs; the one good entry is taken.
    ParserGroup partial;
    ParserGroup* settings = partial.add_group("GuiGraphWidget");
    settings->add_entry("zoom_level_y", 0, 0)->add_string("1e400");
    settings->add_entry("graph_offset_x", 0, 0)->add_double(7);
    other->load_settings(partial);
    EXPECT_EQ(other->get_graph_offset().x, 7);
    EXPECT_EQ(other->get_graph_zoom_level().y, 12345.678);
    EXPECT_EQ(other->get_graph_zoom_level().x, 1.0 / 3.0);

    // Saved text whose zoom reads 1e400 (out of range of a double).
    CoreString text;
    saved.get_text(text, false, true, 1);
    std::string edited = text.get_data();
    const size_t at = edited.find("zoom_level_x");
    ASSERT_NE(at, std::string::npos);
    // 12 is the length of "zoom_level_x". The value starts at the first character after the blanks
    // and ends at a blank, a line end or a closing mark, so the rest of the text stays as it was
    // written.
    size_t value = edited.find_first_not_of(" \t", at + 12);
    size_t end = edited.find_first_of(" \t\n;}", value);
    edited.replace(value, end - value, "1e400");
    ParserGroup read;
    read.set_text(edited.c_str(), unsigned(edited.size()), default_parser_serial_version, nullptr);
    other->load_settings(read);
    EXPECT_EQ(other->get_graph_zoom_level().x, 1.0 / 3.0) << edited;
    EXPECT_EQ(other->get_graph_zoom_level().y, 12345.678) << edited;  // read back from the text

    // An offset "-nan" in the text is no number either: the offset stays.
    const size_t offset = edited.find("graph_offset_y");
    ASSERT_NE(offset, std::string::npos);
    // The same edit with 14, the length of "graph_offset_y". The text still holds the 1e400 from
    // before, so both bad values are now loaded together.
    value = edited.find_first_not_of(" \t", offset + 14);
    end = edited.find_first_of(" \t\n;}", value);
    edited.replace(value, end - value, "-nan");
    ParserGroup not_a_number;
    // The parser accepts this text, so it is load_settings that has to turn the value down.
    ASSERT_TRUE(not_a_number.set_text(edited.c_str(), unsigned(edited.size()), default_parser_serial_version, nullptr))
        << edited;
    other->load_settings(not_a_number);
    EXPECT_EQ(other->get_graph_offset().y, -1e-300) << edited;

    other->destroy();
}

TEST_F(GraphTest, PickColoursComeFromOneCounterAndFreedColoursAreReused)
{
    // The fixture's graph holds colours from the pool. It has to be really deleted, not just
    // marked, before the counter is reset, or its colours would mix with those handed out again
    // from the start.
    graph->destroy();
    pump_deletions();
    // The counter belongs to the process, so it is kept here and put back at the end for the tests
    // that follow.
    const uint32_t saved = GuiGraphWidget::get_pick_color_counter_for_test();
    GuiGraphWidget::set_pick_color_counter_for_test(0, true);
    {
        graph = new TestGraph(*window, 10, 10, 300, 200);
        // Each channel runs from 1 to 255 and red moves fastest, so no item gets a channel of 0.
        // The timeline takes index 0, the curve index 1 and point i index i + 2: point 252 has
        // index 254, red 255, and point 253 carries over into green.
        EXPECT_EQ(graph->get_timeline().get_draw_select_color(), Color(1, 1, 1));
        auto* curve = new TestCurve(*graph, {0, 200, 0});
        graph->add_curve(*curve);
        EXPECT_EQ(curve->get_draw_select_color(), Color(2, 1, 1));
        for (int i = 0; i < 254; ++i) curve->point(i, 10);
        EXPECT_EQ(curve->get_graph_point(252)->get_draw_select_color(), Color(255, 1, 1));
        EXPECT_EQ(curve->get_graph_point(253)->get_draw_select_color(), Color(1, 2, 1));  // the 256th
        EXPECT_EQ(GuiGraphWidget::get_pick_color_at(255 * 255), Color(1, 1, 2));

        // A removed point's colour goes to the next new item.
        const Color freed = curve->get_graph_point(10)->get_draw_select_color();
        // Removal must both unregister the colour, so a lookup finds nothing, and return it to the
        // pool. The next point then takes it from there, which leaves the count of free colours at
        // 0.
        curve->remove_graph_point(10);
        EXPECT_EQ(graph->get_select_item(freed), nullptr);
        EXPECT_EQ(curve->point(0, 0).get_draw_select_color(), freed);
        EXPECT_EQ(GuiGraphWidget::get_free_pick_color_count_for_test(), 0u);

        // Exhausted: the last colour once, then none and one warning, never a duplicate.
        GuiGraphWidget::set_pick_color_counter_for_test(GuiGraphWidget::kPickColorCount - 1, true);
        CoreLogCapture log(2);
        GuiGraphPoint& last = curve->point(1, 1);
        EXPECT_EQ(last.get_draw_select_color(), Color(255, 255, 255));
        GuiGraphPoint& none1 = curve->point(2, 2);
        GuiGraphPoint& none2 = curve->point(3, 3);
        EXPECT_EQ(none1.get_draw_select_color(), Color(0, 0, 0));
        EXPECT_FALSE(none1.is_selectable());
        EXPECT_FALSE(none2.is_selectable());
        EXPECT_EQ(graph->get_select_item(Color(255, 255, 255)), &last);
        EXPECT_EQ(log.get_texts(2).size(), 1u);
        // The last three points are last, none1 and none2, so count - 3 is the index of last. Its
        // colour is free again and serves the next point even though the counter has run out.
        curve->remove_graph_point(curve->get_graph_points().get_count() - 3);  // the last colour back
        EXPECT_EQ(curve->point(4, 4).get_draw_select_color(), Color(255, 255, 255));
        // The graph has to be gone before the counter is put back, so that its colours are
        // returned while the test's own numbering still holds.
        graph->destroy();
        graph = nullptr;
        pump_deletions();
    }
    GuiGraphWidget::set_pick_color_counter_for_test(saved, true);
}

TEST_F(GraphTest, ThePixelUnderTheMouseFindsTheItemDrawnThere)
{
    auto* curve = new TestCurve(*graph, {0, 200, 0});
    graph->add_curve(*curve);
    // point() takes pixels from the bottom left, while hover() takes mouse coordinates from the
    // top. The point at (200, 50) is therefore hovered at (200, 150).
    GuiGraphPoint& a = curve->point(60, 100);
    GuiGraphPoint& b = curve->point(200, 50);
    graph->set_highlighted_x_value(5);  // the timeline at pixel 150
    ASSERT_TRUE(show_and_wait(*graph));

    struct Case {
        int x, y;  // mouse, y downwards
        GuiGraphItem* want;
    };
    const Case cases[] = {{60, 200 - 100, &a}, {200, 200 - 50, &b}, {150, 30, &graph->get_timeline()}, {20, 20, nullptr}};
    for (const Case& c : cases) {
        ASSERT_TRUE(hover(*graph, c.x, c.y));
        EXPECT_EQ(graph->get_object_under_mouse(), c.want) << c.x << ", " << c.y;
    }
    // Hover highlights; the timeline shows the sideways cursor.
    ASSERT_TRUE(hover(*graph, 60, 100));
    EXPECT_TRUE(a.get_is_highlighted());
    ASSERT_TRUE(hover(*graph, 150, 30));
    EXPECT_FALSE(a.get_is_highlighted());
    EXPECT_EQ(graph->get_mouse_cursor(), Gui::MOUSE_CURSOR_WE);
    graph->keep_shot("graph_pick");

    // A pixel with red 0 selects nothing, whatever is registered under it.
    Color zero_red(0, 5, 7);
    graph->add_select_item(a, zero_red);
    graph->remove_select_item(a.get_draw_select_color());
    ASSERT_TRUE(hover(*graph, 60, 100));
    EXPECT_EQ(graph->get_object_under_mouse(), nullptr);
}

TEST_F(GraphTest, ReleasesSelectCtrlTogglesShiftAddsAndRubberBandsToggleWithCtrl)
{
    auto* curve = new TestCurve(*graph, {0, 200, 0});
    graph->add_curve(*curve);
    GuiGraphPoint& a = curve->point(60, 100);
    GuiGraphPoint& b = curve->point(200, 50);
    GuiGraphPoint& c = curve->point(250, 150);
    ASSERT_TRUE(show_and_wait(*graph));
    // The hover comes first because a click acts on the item found under the mouse. As in FLTK,
    // the button is part of the state at the press but no longer at the release. A failing
    // ASSERT_TRUE leaves just this lambda, not the test.
    auto click = [&](const int& x, const int& y, const int& mods) {
        ASSERT_TRUE(hover(*graph, x, y));
        graph->send(FL_PUSH, x, y, mods | FL_BUTTON1, FL_Button + 1);
        graph->send(FL_RELEASE, x, y, mods, FL_Button + 1);
    };
    click(60, 100, 0);
    EXPECT_TRUE(a.get_is_selected());
    EXPECT_EQ(graph->get_selection().get_count(), 1u);
    click(200, 150, FL_SHIFT);
    EXPECT_TRUE(a.get_is_selected());
    EXPECT_TRUE(b.get_is_selected());
    // Ctrl flips the clicked point alone: a goes off and b stays on.
    click(60, 100, FL_CTRL);
    EXPECT_FALSE(a.get_is_selected());
    EXPECT_TRUE(b.get_is_selected());
    click(250, 50, 0);  // alone
    EXPECT_TRUE(c.get_is_selected());
    EXPECT_FALSE(b.get_is_selected());
    EXPECT_EQ(graph->get_selection().get_count(), 1u);

    // Another class never joins: the timeline next to a point.
    graph->add_to_selection(graph->get_timeline());
    EXPECT_FALSE(graph->get_timeline().get_is_selected());
    EXPECT_EQ(graph->get_selection().get_count(), 1u);

    // A rubber band with Ctrl over all three: c off, a and b on.
    ASSERT_TRUE(hover(*graph, 20, 190));
    graph->send(FL_PUSH, 20, 190, FL_CTRL | FL_BUTTON1, FL_Button + 1);
    graph->send(FL_DRAG, 20, 190, FL_CTRL | FL_BUTTON1, FL_Button + 1);
    // The band is dragged up and to the right, so the start has the larger y. The rectangle must
    // come out ordered as left, top, right, bottom: (20, 190) to (290, 10) becomes (20, 10, 290,
    // 190).
    graph->send(FL_DRAG, 290, 10, FL_CTRL | FL_BUTTON1, FL_Button + 1);
    EXPECT_TRUE(graph->get_is_state_multiselection_square());
    EXPECT_EQ(graph->get_selection_rectangle(), RUzuzVec4<int>(20, 10, 290, 190));
    ASSERT_TRUE(redraw_and_wait(*graph));
    graph->keep_shot("graph_rubber_band");
    graph->send(FL_RELEASE, 290, 10, FL_CTRL, FL_Button + 1);
    EXPECT_FALSE(graph->get_is_state_multiselection_square());
    EXPECT_TRUE(a.get_is_selected());
    EXPECT_TRUE(b.get_is_selected());
    EXPECT_FALSE(c.get_is_selected());

    // A press on empty space clears; a drag from a point moves the selection.
    ASSERT_TRUE(hover(*graph, 60, 100));
    // The press lands on a, which is already selected, so it must leave b selected as well. The
    // drag then moves both points, though a alone is under the mouse.
    graph->send(FL_PUSH, 60, 100, FL_BUTTON1, FL_Button + 1);
    graph->send(FL_DRAG, 65, 100, FL_BUTTON1, FL_Button + 1);
    EXPECT_EQ(graph->moved, 2u);
    graph->send(FL_RELEASE, 65, 100, 0, FL_Button + 1);
    ASSERT_TRUE(hover(*graph, 20, 20));
    graph->send(FL_PUSH, 20, 20, FL_BUTTON1, FL_Button + 1);
    // Checked before the release: the press itself has to clear the selection.
    EXPECT_TRUE(graph->get_selection().is_empty());
    graph->send(FL_RELEASE, 20, 20, 0, FL_Button + 1);
}

TEST_F(GraphTest, RemovingACurveOrAPointForgetsHoverSelectionAndTheMovingTangent)
{
    auto* curve = new TestCurve(*graph, {0, 200, 0});
    graph->add_curve(*curve);
    GuiGraphPoint& p = curve->point(60, 100);
    p.update_tangent1(40, 100);
    // The point is put in all the places where the graph remembers items: selection, moving
    // tangent and, by the hover below, the object under the mouse.
    graph->add_to_selection(p);
    graph->set_moving_tangent(p.get_tangent1());
    ASSERT_TRUE(show_and_wait(*graph));
    ASSERT_TRUE(hover(*graph, 60, 100));
    ASSERT_EQ(graph->get_object_under_mouse(), &p);
    // All three must be forgotten within this call. The checks follow with no redraw or event
    // between, and a pointer left behind would refer to a removed point.
    curve->remove_graph_point(0);
    EXPECT_EQ(graph->get_object_under_mouse(), nullptr);
    EXPECT_EQ(graph->get_moving_tangent(), nullptr);
    EXPECT_TRUE(graph->get_selection().is_empty());
    // Out of range does nothing.
    curve->remove_graph_point(5);
    // The curve is empty by now, so index 0 is out of range as well as 9.
    curve->swap_graph_points(0, 9);
    EXPECT_EQ(curve->get_graph_point(3), nullptr);
    graph->remove_curve(*curve);
    EXPECT_TRUE(graph->get_curves().is_empty());
}

TEST_F(GraphTest, AGraphDestroyedBeforeItsWindowLeavesNoActionAndIsNotCalledLater)
{
    ASSERT_NE(window->get_action("Fit"), nullptr);
    GuiAction* fit = window->get_action("Fit");
    ASSERT_NE(fit, nullptr);
    // A second graph on the same window finds the actions already there. It must neither add its
    // own copies nor take the first graph's away when it goes.
    TestGraph* other = new TestGraph(*window, 10, 250, 60, 40);
    other->destroy();
    pump_deletions();
    // The window keeps the first graph's actions only.
    unsigned fits = 0;
    for (GuiAction* action : window->get_actions()) fits += action->get_name() == CoreString("Fit") ? 1 : 0;
    EXPECT_EQ(fits, 1u);
    // The last GL context going (the window hides) calls no deleted widget.
    ASSERT_TRUE(show_and_wait(*graph));
    window->hide();
    // Two ticks of the event loop give a late call the chance to happen inside the test.
    EXPECT_TRUE(pump_ticks(2));
}

TEST_F(GraphTest, DraggingTheTimelineAndTheParentsActions)
{
    graph->set_highlighted_x_value(5);  // pixel 150
    ASSERT_TRUE(show_and_wait(*graph));
    ASSERT_TRUE(hover(*graph, 150, 100));
    ASSERT_EQ(graph->get_object_under_mouse(), &graph->get_timeline());
    // The press on the timeline starts a timeline move, not a rubber band. The timeline is
    // selected just for the drag: the release deselects it, returns the state to idle and restores
    // the default cursor.
    graph->send(FL_PUSH, 150, 100, FL_BUTTON1, FL_Button + 1);
    graph->send(FL_DRAG, 160, 100, FL_BUTTON1, FL_Button + 1);
    EXPECT_TRUE(graph->get_is_state_timeline_move());
    EXPECT_TRUE(graph->get_timeline().get_is_selected());
    EXPECT_EQ(graph->get_mouse_cursor(), Gui::MOUSE_CURSOR_WE);
    EXPECT_FALSE(graph->get_is_state_multiselection_square());
    graph->send(FL_RELEASE, 160, 100, 0, FL_Button + 1);
    EXPECT_TRUE(graph->get_is_state_idle());
    EXPECT_FALSE(graph->get_timeline().get_is_selected());
    EXPECT_EQ(graph->get_mouse_cursor(), Gui::MOUSE_CURSOR_DEFAULT);

    // The actions on the parent call the hooks with the graph.
    ASSERT_NE(window->get_action("Remove Items"), nullptr);
    // The action is called with the window, not the graph, so it has to find its way to the
    // graph's hooks. removes and fits count those calls.
    window->get_action("Remove Items")->call(*window);
    window->get_action("Fit")->call(*window);
    EXPECT_EQ(graph->removes, 1);
    EXPECT_EQ(graph->fits, 1);
    EXPECT_TRUE(graph->get_is_dirty());
}
