// The grid layout: track geometry, cell placement, bar rescaling, fixed
// tracks that must not wear the ratios down, warnings, and cells that
// follow their widgets out of the grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_base/core_log.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Holds the four numbers together so that one EXPECT_EQ compares a whole placement.
struct Rect {
    int x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// Lets gtest print both rectangles when a check fails. It has to sit in the same namespace as
// Rect, or the lookup from inside gtest would not find it.
std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

Rect rect_of(const GuiWidget& w) { return Rect{w.get_x(), w.get_y(), w.get_width(), w.get_height()}; }

// Copies the level and text of each message in order of arrival, so a test can check them after
// the logging is over.
class CapturingLogger : public CoreLogger {
public:
    void output(const CoreLogMessage& message) override
    {
        messages.emplace_back(message.get_level(), std::string(message.get_text().get_data()));
    }
    std::vector<std::pair<int, std::string>> messages;
};

class GuiGridTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 400, 300);
    }
    void TearDown() override
    {
        // The window goes before the base class tears down, since it was built on the application
        // that the base provides.
        window->destroy();
        GuiAppTest::TearDown();
    }
    // Two 0.5 columns and one row in a 200 × 100 grid at the window's origin.
    GuiGrid& halves()
    {
        // Made with new and not deleted here: the grid hangs on the window, and a test that needs
        // it gone sooner calls destroy().
        GuiGrid& grid = *new GuiGrid(*window, 0, 0, 200, 100, 2, 1);
        grid.set_column_ratio(0, 0.5);
        grid.set_column_ratio(1, 0.5);
        grid.end_layout();
        return grid;
    }
    TestWindow* window = nullptr;
};

TEST_F(GuiGridTest, EmptyCountsGiveOneCellAndStylesHaveNames)
{
    // Zero columns and rows are raised to one each. This grid is a local, so it ends before
    // TearDown destroys its parent window.
    GuiGrid grid(*window, 0, 0, 100, 100, 0, 0);
    EXPECT_EQ(grid.get_column_count(), 1u);
    EXPECT_EQ(grid.get_row_count(), 1u);
    EXPECT_EQ(grid.get_widget(0, 0), nullptr);
    EXPECT_EQ(grid.get_widget(1, 0), nullptr);
    EXPECT_EQ(grid.get_style(), GuiGrid::STYLE_NO_BORDER);
    EXPECT_EQ(grid.get_class_info().get_name(), CoreString("GuiGrid"));
    const struct {
        int style;
        const char* name;
    } names[] = {{0, "STYLE_BORDER"}, {1, "STYLE_NO_BORDER"}, {7, "STYLE_UNKNOWN"}, {-1, "STYLE_UNKNOWN"}};
    for (const auto& c : names) EXPECT_STREQ(GuiGrid::get_style_name(c.style), c.name) << c.style;
    // Out of range: the neutral values.
    EXPECT_EQ(grid.get_column_left(3, false), -1);
    EXPECT_EQ(grid.get_column_width(3, false), 0);
    EXPECT_EQ(grid.get_column_ratio(3), 0.0);
    EXPECT_TRUE(grid.get_column_sizable(3));
    EXPECT_TRUE(grid.get_row_sizable(3));
}

TEST_F(GuiGridTest, HalvesPlaceTheirWidgetsWithAndWithoutBorders)
{
    GuiGrid& grid = halves();
    GuiWidget& left = *new GuiWidget(grid, 0, 0, 10, 10);
    GuiWidget& right = *new GuiWidget(grid, 0, 0, 10, 10);
    grid.set_widget(left, 0, 0);
    grid.set_widget(right, 1, 0);
    // Half of 200 is 100, and the boundary adds one pixel, so the left cell is 101 wide. The right
    // one starts there and gets the remaining 99.
    EXPECT_EQ(rect_of(left), (Rect{0, 0, 101, 100}));
    EXPECT_EQ(rect_of(right), (Rect{101, 0, 99, 100}));
    EXPECT_EQ(grid.get_column_left(1, false), 101);

    grid.set_style(GuiGrid::STYLE_BORDER);
    EXPECT_EQ(grid.get_border_size(), 5);
    // With true the border is taken out of the column: 100 - 5 = 95. With false the whole share of
    // 100 is reported.
    EXPECT_EQ(grid.get_column_width(0, true), 95);
    EXPECT_EQ(grid.get_column_left(1, true), 104);
    EXPECT_EQ(grid.get_column_width(0, false), 100);
    GuiGridBorder* bar = grid.get_column_border(0);
    ASSERT_NE(bar, nullptr);
    // Bars sit between columns, so two columns have one bar and the last column has none.
    EXPECT_EQ(grid.get_column_border(1), nullptr);
    EXPECT_EQ(rect_of(*bar), (Rect{98, 0, 5, 100}));  // boundary 101 less half the border
    grid.resize(0, 0, 200, 100);
    grid.end_layout();
    // After the new layout the left widget ends at 98, where the bar begins. The right one starts
    // at 104, past the bar, and its 96 pixels reach the grid's edge at 200.
    EXPECT_EQ(rect_of(left), (Rect{0, 0, 98, 100}));
    EXPECT_EQ(rect_of(right), (Rect{104, 0, 96, 100}));

    grid.set_style(GuiGrid::STYLE_NO_BORDER);
    EXPECT_EQ(grid.get_column_border(0), nullptr);
}

TEST_F(GuiGridTest, RescalingKeepsThePairsSum)
{
    GuiGrid& grid = *new GuiGrid(*window, 0, 0, 300, 100, 3, 1);
    const double ratios[] = {0.2, 0.3, 0.5};
    for (unsigned i = 0; i < 3; ++i) grid.set_column_ratio(i, ratios[i]);
    int resized = 0;
    // The unary plus turns the lambda into a plain function pointer. Such a lambda cannot capture,
    // so the counter travels through the data pointer.
    EventObject::connect(
        grid, "EVT_ID_GRID_COLUMN_RESIZED",
        +[](GuiGrid&, const CoreString&, void* data) { ++*static_cast<int*>(data); }, &resized);

    // A bar dragged to the far right: the left column takes the pair's whole share.
    grid.resize_column(0, 10000);
    EXPECT_DOUBLE_EQ(grid.get_column_ratio(0), 0.5);
    EXPECT_DOUBLE_EQ(grid.get_column_ratio(1), 0.0);
    EXPECT_DOUBLE_EQ(grid.get_column_ratio(2), 0.5);
    // The last column trades with the one before it.
    grid.rescale_column(2, 0.1);
    EXPECT_DOUBLE_EQ(grid.get_column_ratio(1), 0.4);
    EXPECT_DOUBLE_EQ(grid.get_column_ratio(2), 0.1);
    EXPECT_EQ(resized, 2);
    // Refused: negative, not a number, out of range.
    const double bad[] = {-0.1, std::nan("")};
    for (double r : bad) grid.rescale_column(0, r);
    grid.rescale_column(5, 0.3);
    EXPECT_DOUBLE_EQ(grid.get_column_ratio(0), 0.5);
    EXPECT_EQ(resized, 2);

    GuiGrid& single = *new GuiGrid(*window, 0, 0, 300, 100, 1, 1);
    // A single column has no neighbour to trade with and keeps the full share.
    single.rescale_column(0, 0.3);
    EXPECT_DOUBLE_EQ(single.get_column_ratio(0), 1.0);
}

TEST_F(GuiGridTest, ColumnBarNotSizableWithMouseIgnoresDrags)
{
    GuiGrid& grid = halves();
    grid.set_style(GuiGrid::STYLE_BORDER);
    grid.set_column_sizable_with_mouse(0, false);
    GuiGridBorder* bar = grid.get_column_border(0);
    ASSERT_NE(bar, nullptr);
    // The bar still takes the press and shows it; what it must not do is pass the drag on to the
    // ratios. Leaving the bar ends both press and hover without a release.
    bar->process_event(GuiEvents::s_mouse_down);
    EXPECT_TRUE(bar->is_pressed());
    bar->process_event(GuiEvents::s_mouse_drag);
    EXPECT_DOUBLE_EQ(grid.get_column_ratio(0), 0.5);
    bar->process_event(GuiEvents::s_mouse_leave);
    EXPECT_FALSE(bar->is_pressed());
    EXPECT_FALSE(bar->is_hover());
}

// A fixed track's share comes out of the ratios last set: however many
// layouts run, they give the same ratios and pixels.
TEST_F(GuiGridTest, FixedTrackLeavesTheRatiosAsTheyWereAfterManyLayouts)
{
    // The fixed 100 of 300 pixels is a share of 1/3. The other two split the remaining 2/3 evenly,
    // 1/3 each. In height, 22 of 200 are fixed, which leaves 178 / 200 for the second row.
    GuiGrid& grid = *new GuiGrid(*window, 0, 0, 300, 200, 3, 2);
    grid.set_column_sizable(0, false);
    grid.set_column_width(0, 100);
    grid.set_column_ratio(1, 0.5);
    grid.set_column_ratio(2, 0.5);
    grid.set_row_sizable(0, false);
    grid.set_row_height(0, 22);
    grid.set_row_ratio(1, 1.0);
    GuiWidget& cell = *new GuiWidget(grid, 0, 0, 10, 10);
    grid.set_widget(cell, 1, 1);
    const Rect placed = rect_of(cell);
    EXPECT_EQ(placed, (Rect{101, 23, 101, 177}));  // each boundary adds one pixel
    GuiRecordingDc dc(grid);
    // Scaling ratios that were already scaled would shrink them on each pass: 0.5, 1/3, 2/9 and so
    // on towards zero. The width changes to 301 and back every other round, so real new layouts
    // are among the thousand.
    for (int i = 0; i < 1000; ++i) {
        grid.draw(dc);
        grid.end_layout();
        grid.resize(0, 0, 300 + (i % 2), 200);
        grid.resize(0, 0, 300, 200);
        grid.show();
    }
    EXPECT_NEAR(grid.get_column_ratio(0), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(grid.get_column_ratio(1), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(grid.get_column_ratio(2), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(grid.get_row_ratio(1), 178.0 / 200.0, 1e-12);
    EXPECT_EQ(rect_of(cell), placed);

    // Never below the fixed tracks' sum.
    grid.resize(0, 0, 40, 10);
    EXPECT_EQ(grid.get_width(), 100);
    EXPECT_EQ(grid.get_height(), 22);
    EXPECT_EQ(grid.get_fixed_width_total(), 100);
}

TEST_F(GuiGridTest, SetWidgetWarnsForAStrangerAndForTheSameCell)
{
    CapturingLogger logger;
    ASSERT_TRUE(CoreLogHandler::s_main_log_handler.add_logger(logger));
    const int level = CoreLogHandler::s_main_log_handler.get_level();
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_WARNING);
    GuiGrid& grid = halves();
    GuiWidget& stranger = *new GuiWidget(*window, 0, 0, 10, 10);
    GuiWidget& child = *new GuiWidget(grid, 0, 0, 10, 10);
    // The stranger is a child of the window, not of the grid, so the cell stays empty and the
    // first warning is logged.
    grid.set_widget(stranger, 0, 0);
    EXPECT_EQ(grid.get_widget(0, 0), nullptr);
    grid.set_widget(child, 1, 0);
    grid.set_widget(child, 1, 0);
    grid.set_widget(child, 4, 0);  // out of range: quiet
    // Level and logger are put back before the ASSERT_EQ below, which can leave the test early.
    // The logger is a local and must not stay registered after it is gone.
    CoreLogHandler::s_main_log_handler.set_level(level);
    CoreLogHandler::s_main_log_handler.remove_logger(logger);
    EXPECT_EQ(grid.get_widget(1, 0), &child);
    ASSERT_EQ(logger.messages.size(), 2u);
    EXPECT_EQ(logger.messages[0], std::make_pair(2, std::string("gui.GuiGrid.set_widget: widget is not child of the grid\n")));
    EXPECT_EQ(logger.messages[1],
              std::make_pair(2, std::string("GuiGrid::set_widget: setting the same widget at same location.\n")));
}

// A widget leaving the grid, destroyed or moved elsewhere, empties its cells.
TEST_F(GuiGridTest, WidgetLeavingTheGridEmptiesItsCell)
{
    // The cell must empty both when the widget is destroyed and when it gets another parent while
    // still alive.
    for (const bool destroy : {true, false}) {
        GuiGrid& grid = halves();
        GuiWidget& child = *new GuiWidget(grid, 0, 0, 10, 10);
        GuiWidget& stays = *new GuiWidget(grid, 0, 0, 10, 10);
        grid.set_widget(child, 0, 0);
        grid.set_widget(stays, 1, 0);
        if (destroy) {
            child.destroy();
            // destroy() defers the deletion, so it is carried out here before the cell is read.
            ASSERT_TRUE(pump_deletions());
        } else {
            child.set_parent(window);
        }
        EXPECT_EQ(grid.get_widget(0, 0), nullptr) << destroy;
        EXPECT_EQ(grid.get_widget(1, 0), &stays) << destroy;
        grid.resize(0, 0, 220, 100);  // lays out the cells left
        // The second column still starts at the middle of the grid: 220 * 0.5 = 110, plus one
        // pixel for the boundary.
        EXPECT_EQ(stays.get_x(), 111) << destroy;
        grid.destroy();
    }
}

// Emptied of tracks, the grid lays nothing out until it is given cells again.
TEST_F(GuiGridTest, EmptiedGridWaitsForACellCount)
{
    GuiRecordingDc dc(*window);
    for (int way = 0; way < 3; ++way) {
        GuiGrid& grid = *new GuiGrid(*window, 0, 0, 200, 100, 2, 2);
        grid.set_style(GuiGrid::STYLE_BORDER);
        grid.set_column_sizable(0, false);
        GuiWidget& child = *new GuiWidget(grid, 0, 0, 10, 10);
        grid.set_widget(child, 1, 1);
        if (way == 0) grid.remove_all_columns();
        if (way == 1) grid.remove_all_rows();
        if (way == 2) grid.remove_all_cells();
        EXPECT_EQ(grid.get_widget(1, 1), nullptr) << way;
        // From here to rescale_column the grid has no column, no row or neither, although it has a
        // border style and had a fixed column. Layout, drawing and resizing must cope with that.
        grid.end_layout();
        grid.show();
        grid.draw(dc);
        grid.resize(0, 0, 300, 150);
        grid.rescale_column(0, 0.5);
        grid.set_cell_count(2, 2);
        // Removing the tracks dropped the cell but not the widget. It is still a child of the grid
        // and can be placed again.
        grid.set_widget(child, 1, 1);
        EXPECT_EQ(grid.get_widget(1, 1), &child) << way;
        EXPECT_EQ(grid.get_column_count(), 2u) << way;
        grid.destroy();
    }
}

TEST_F(GuiGridTest, TracksInsertAndRemoveWithTheirCells)
{
    GuiGrid& grid = *new GuiGrid(*window, 0, 0, 300, 100, 2, 2);
    GuiWidget& a = *new GuiWidget(grid, 0, 0, 10, 10);
    GuiWidget& b = *new GuiWidget(grid, 0, 0, 10, 10);
    grid.set_widget(a, 0, 1);
    grid.set_widget(b, 1, 1);
    // Columns from index 1 on move right with their widgets: b goes from column 1 to 2, a stays in
    // column 0, and the new column is empty.
    grid.insert_column(1);
    EXPECT_EQ(grid.get_column_count(), 3u);
    EXPECT_EQ(grid.get_widget(0, 1), &a);
    EXPECT_EQ(grid.get_widget(1, 1), nullptr);
    EXPECT_EQ(grid.get_widget(2, 1), &b);
    grid.insert_row(0);
    EXPECT_EQ(grid.get_widget(2, 2), &b);
    // The row inserted at 0 had moved a to (0, 2) and b to (2, 2). Removing column 0 takes a's
    // cell away and shifts b to (1, 2), so the next removal, row 2, takes b's cell.
    grid.remove_column(0);
    EXPECT_EQ(grid.get_widget(1, 2), &b);
    grid.remove_row(2);
    EXPECT_EQ(grid.get_row_count(), 2u);
    EXPECT_EQ(grid.get_widget(1, 1), nullptr);
    // The last column and row stay.
    grid.set_cell_count(1, 1);
    // Unlike remove_all_columns, removing a single track stops at one, so these two calls change
    // nothing.
    grid.remove_column(0);
    grid.remove_row(0);
    EXPECT_EQ(grid.get_column_count(), 1u);
    EXPECT_EQ(grid.get_row_count(), 1u);
}

}  // namespace
