// The shelf page area's layout as a pure function: the wrap at the arrow
// strip to the pixel, pages of the rows a height holds, the current page's
// rows shown, and the widths and row heights by style.
#include <gtest/gtest.h>

#include "shelf_board/shelf_layout.h"

namespace {

TEST(ShelfLayout, WidthsAndRowHeightsByStyle)
{
    struct Case {
        int size, style;
        bool separator;
        int width, row;
    };
    for (const Case c : {Case{24, 0, false, 36, 36}, Case{48, 0, false, 48, 48}, Case{24, 1, false, 86, 42},
                         Case{128, 1, false, 128, 146}, Case{32, 0, true, 10, 36}, Case{32, 5, false, 32, 32}}) {
        EXPECT_EQ(ShelfLayout::get_button_width(c.size, c.style, c.separator), c.width) << c.size << " " << c.style;
        EXPECT_EQ(ShelfLayout::get_row_height(c.size, c.style), c.row) << c.size << " " << c.style;
    }
}

TEST(ShelfLayout, AButtonEndingAtTheStripStaysOneMorePixelWraps)
{
    // Buttons of 36 at x 10: starts 12, 49, 86, ...; the third ends its
    // test at 86 + 36 + 1 = 123 = x + width - 27 for a width of 140.
    for (const int width : {140, 139}) {
        const ShelfLayout layout = ShelfLayout::compute(10, 0, width, 200, 24, 0, std::vector<bool>(3, false), 1);
        EXPECT_EQ(layout.buttons[2].row, width == 140 ? 0 : 1) << width;
        EXPECT_EQ(layout.buttons[2].x, width == 140 ? 86 : 12) << width;
    }
    // The first button stays on the first row however narrow the area.
    const ShelfLayout narrow = ShelfLayout::compute(0, 0, 20, 200, 24, 0, std::vector<bool>(2, false), 1);
    EXPECT_EQ(narrow.buttons[0].row, 0);
    EXPECT_EQ(narrow.buttons[1].row, 1);
    EXPECT_EQ(narrow.buttons[1].y, 2 + 37);
}

TEST(ShelfLayout, AHeightOfOneRowMakesTheWrappedRowPageTwo)
{
    const std::vector<bool> three(3, false);
    // Rows 36 high: a second row's bottom is 2 + 37 + 36 = 75.
    for (const int height : {40, 75, 76}) {
        const ShelfLayout layout = ShelfLayout::compute(0, 0, 139 - 10, height, 24, 0, three, 1);
        ASSERT_EQ(layout.rows, 2);
        EXPECT_EQ(layout.rows_per_page, height > 75 ? 2 : 1) << height;
        EXPECT_EQ(layout.page_count, height > 75 ? 1 : 2) << height;
    }
    const ShelfLayout first = ShelfLayout::compute(0, 0, 129, 40, 24, 0, three, 1);
    EXPECT_TRUE(first.buttons[0].shown);
    EXPECT_FALSE(first.buttons[2].shown);
    const ShelfLayout second = ShelfLayout::compute(0, 0, 129, 40, 24, 0, three, 2);
    EXPECT_FALSE(second.buttons[0].shown);
    EXPECT_EQ(second.buttons[2].y, 2);
    EXPECT_TRUE(second.buttons[2].shown);
    // A page past the last is lowered to it; an empty area has one page.
    EXPECT_EQ(ShelfLayout::compute(0, 0, 129, 40, 24, 0, three, 9).page, 2);
    EXPECT_EQ(ShelfLayout::compute(0, 0, 129, 40, 24, 0, {}, 3).page_count, 1);
}

}  // namespace
