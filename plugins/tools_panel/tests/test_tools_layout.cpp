// The palette's layout as a pure function: one centred row when every cell
// fits, a margin of (width mod 42) / 2 and two buttons a row at 100 pixels,
// and a cell hidden once its bottom reaches the palette's bottom edge.
#include <gtest/gtest.h>

#include "tools_panel/tools_layout.h"

namespace {

std::vector<int> xs(const ToolsLayout& layout)
{
    std::vector<int> out;
    for (const ToolsLayoutCell& cell : layout.buttons) out.push_back(cell.x);
    out.push_back(layout.selector.x);
    return out;
}
std::vector<int> ys(const ToolsLayout& layout)
{
    std::vector<int> out;
    for (const ToolsLayoutCell& cell : layout.buttons) out.push_back(cell.y);
    out.push_back(layout.selector.y);
    return out;
}

TEST(ToolsLayout, EveryCellFittingMakesOneCentredRow)
{
    struct Case {
        int width;
        int start;
    };
    for (const Case c : {Case{5 * 42, 0}, Case{5 * 42 + 10, 5}, Case{5 * 42 + 11, 5}, Case{400, 95}}) {
        const ToolsLayout layout = ToolsLayout::compute(10, 20, c.width, 300, 4);
        EXPECT_EQ(xs(layout),
                  (std::vector<int>{10 + c.start, 52 + c.start, 94 + c.start, 136 + c.start, 178 + c.start}))
            << c.width;
        EXPECT_EQ(ys(layout), (std::vector<int>(5, 24))) << c.width;
        EXPECT_EQ(layout.left_margin, 0);
        for (const ToolsLayoutCell& cell : layout.buttons) {
            EXPECT_EQ(cell.w, 38);
            EXPECT_EQ(cell.h, 36);
            EXPECT_TRUE(cell.shown);
        }
    }
}

TEST(ToolsLayout, AHundredPixelsStartAtEightAndWrapEveryTwoButtons)
{
    const ToolsLayout layout = ToolsLayout::compute(0, 0, 100, 400, 5);
    EXPECT_EQ(layout.left_margin, 8);
    EXPECT_EQ(xs(layout), (std::vector<int>{8, 50, 8, 50, 8, 50}));
    EXPECT_EQ(ys(layout), (std::vector<int>{4, 4, 44, 44, 84, 84}));
    // Narrower than a cell: no margin.
    EXPECT_EQ(ToolsLayout::compute(0, 0, 40, 400, 3).left_margin, 0);
    EXPECT_EQ(ToolsLayout::compute(0, 0, 42, 400, 3).left_margin, 0);
    EXPECT_EQ(ToolsLayout::compute(0, 0, 43, 400, 3).left_margin, 0);
    EXPECT_EQ(ToolsLayout::compute(0, 0, 47, 400, 3).left_margin, 2);
}

TEST(ToolsLayout, ACellReachingTheBottomEdgeIsHidden)
{
    // Row 2 of a 100-pixel palette at y 7 starts at 7 + 44: a button's bottom
    // is 36 lower; the selector after three buttons counts 32.
    struct Case {
        int height;
        bool second_row;
        bool selector;
    };
    for (const Case c : {Case{76, false, false}, Case{77, false, true}, Case{80, false, true}, Case{81, true, true}}) {
        const ToolsLayout layout = ToolsLayout::compute(3, 7, 100, c.height, 3);
        EXPECT_TRUE(layout.buttons[0].shown) << c.height;
        EXPECT_EQ(layout.buttons[2].y, 51);
        EXPECT_EQ(layout.buttons[2].shown, c.second_row) << c.height;
        EXPECT_EQ(layout.selector.y, 51);
        EXPECT_EQ(layout.selector.shown, c.selector) << c.height;
    }
    // The first row: 4 + 36 = 40 reaches the bottom of a 40-pixel palette.
    EXPECT_FALSE(ToolsLayout::compute(0, 0, 300, 40, 1).buttons[0].shown);
    EXPECT_TRUE(ToolsLayout::compute(0, 0, 300, 41, 1).buttons[0].shown);
}

}  // namespace
