// The spreadsheet's cells: byte-wise comparison, found words as byte
// ranges, text filters, the edit button and the icon offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_spreadsheet_test_support.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"

namespace {

using Text = GuiSpreadsheetCellBasicText;

// Each pair is compared both ways round, so the sign has to flip with the operands and equal texts
// have to give 0 in both directions. The results are matched exactly: a compare that returned some
// other negative number instead of -1 would fail.
TEST_F(GuiSpreadsheetTest, CellsCompareBytes)
{
    TestSheet& s = sheet();
    GuiSpreadsheetRow& row = text_row(s, {"", ""});
    s.add_row(row, false);
    const struct {
        const char *a, *b;
        // "10" sorts before "9" because '1' (0x31) is below '9' (0x39); digits are not read as
        // numbers. "z" (0x7A) sorts before "\xc3\xa9" only while bytes count as unsigned, since
        // 0xC3 held in a signed char would be negative and come first.
        int expected;
    } cases[] = {{"B", "a", -1}, {"a", "B", 1},    {"10", "9", -1},   {"abc", "abc", 0},
                 {"ab", "abc", -1}, {"", "a", -1}, {"z", "\xc3\xa9", -1}, {"Z", "z", -1}};
    for (const auto& c : cases) {
        // These two cells live on the stack and are not passed to add_cell, so the row they refer
        // to does not hold them.
        Text a(row, c.a), b(row, c.b);
        EXPECT_EQ(a.compare(&b), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(b.compare(&a), -c.expected) << c.b << " / " << c.a;
    }
}

TEST_F(GuiSpreadsheetTest, FoundWordsAreByteRangesOfTheText)
{
    TestSheet& s = sheet();
    s.add_column("name", true);
    s.enabled_highlight_text(0, true);
    struct Case {
        const char* text;
        const char* search;
        bool case_sensitive;
        // The order matters as well, because the vectors are compared whole. Ranges come word by
        // word, then by position: "b  a" in "ab ab" gives both b's (1 and 4) before both a's (0
        // and 3), and the doubled space adds no empty word. Matches may overlap, as "aa" does in
        // "aaa" at 0 and 1.
        std::vector<std::pair<int, int>> ranges;  // (byte position, byte length)
    };
    // In the first accented text, "cam" starts at byte 6: two bytes, one, two, then the space. In
    // the second, the search finds the small letter at byte 3 but not the capital at 0, so
    // ignoring case does not reach these two-byte letters.
    const Case cases[] = {
        {"aaa", "aa", false, {{0, 2}, {1, 2}}},
        {"camera", "Cam", false, {{0, 3}}},
        {"CAMERA", "Cam", false, {{0, 3}}},
        {"camera", "Cam", true, {}},
        {"CAMERA", "Cam", true, {}},
        // Multi-byte characters keep their bytes: positions stay those of the text.
        {"\xc3\x89t\xc3\xa9 CAM", "cam", false, {{6, 3}}},
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9", false, {{3, 2}}},
        {"ab ab", "b  a", false, {{1, 1}, {4, 1}, {0, 1}, {3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.search);
        // Every case adds another row to the same sheet. The cell under test is drawn directly
        // through its own reference, so its place in the sheet does not matter here.
        GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
        Text& cell = *new Text(row, c.text);
        row.add_cell(&cell);
        s.add_row(row, false);
        s.enable_case_sensitive_highlight(c.case_sensitive, false);
        s.set_highlight_text(c.search, true);
        RecordingSheetDc dc(s);
        // The text rectangle runs from x 10 to 10 + 300 = 310, the two limits the marks are held
        // to below.
        dc.m_x = dc.m_text_x = 10;
        dc.m_y = dc.m_text_y = 40;
        dc.m_width = dc.m_text_width = 300;
        dc.m_height = dc.m_text_height = 18;
        dc.m_highlight_text_enabled = s.is_highlight_text_enabled(0, 0);
        cell.draw(dc);
        std::vector<std::pair<int, int>> got;
        for (const auto& range : cell.get_highlight_ranges()) got.emplace_back(range.position, range.length);
        EXPECT_EQ(got, c.ranges);
        // A mark per range of some width, inside the text rectangle.
        const auto marks = dc.of("rectf");
        // Overlapping ranges are not merged into one mark, so "aaa" needs two. Where nothing is
        // found, no "rectf" call may be recorded at all.
        EXPECT_EQ(marks.size(), c.ranges.size());
        for (const auto& mark : marks) {
            EXPECT_GE(mark.x, 10);
            EXPECT_LE(mark.x + mark.w, 310);
        }
    }
}

// A refused text is dropped as a whole, not trimmed to its valid part: "12.5" under the integer
// filter leaves "old", not "12". The empty text is accepted and counts as a value.
TEST_F(GuiSpreadsheetTest, TextFiltersRefuseWholeTexts)
{
    TestSheet& s = sheet();
    GuiSpreadsheetRow& row = text_row(s, {"x"});
    s.add_row(row, false);
    const struct {
        Text::TextFilter filter;
        const char* text;
        bool stored;
    } cases[] = {
        {Text::TEXT_FILTER_INTEGER, "125", true},  {Text::TEXT_FILTER_INTEGER, "12.5", false},
        {Text::TEXT_FILTER_INTEGER, "-1", false},  {Text::TEXT_FILTER_INTEGER, "", true},
        {Text::TEXT_FILTER_DECIMAL, "12.5", true}, {Text::TEXT_FILTER_DECIMAL, "1.2.5", false},
        {Text::TEXT_FILTER_DECIMAL, ".5", true},   {Text::TEXT_FILTER_DECIMAL, "1e5", false},
        {Text::TEXT_FILTER_NONE, "any text", true},
    };
    for (const auto& c : cases) {
        Text cell(row, "old");
        // Clearing the flag first lets the last check tell the outcomes apart: an accepted text
        // sets it again, a refused one must leave it false.
        cell.set_has_value(false);
        cell.set_text_filter(c.filter);
        cell.set_text(c.text);
        EXPECT_EQ(cell.get_text(), CoreString(c.stored ? c.text : "old")) << c.text;
        EXPECT_EQ(cell.get_has_value(), c.stored) << c.text;
    }
}

TEST_F(GuiSpreadsheetTest, TheEditButtonIsNotSelectable)
{
    TestSheet& s = sheet();
    s.add_column("name", true);
    GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
    Text& cell = *new Text(row, "file.exr");
    row.add_cell(&cell);
    s.add_row(row, false);
    cell.set_is_text_editable(true);
    show();

    RecordingSheetDc dc(s);
    dc.m_x = dc.m_text_x = 100;
    dc.m_y = dc.m_text_y = 50;
    dc.m_width = dc.m_text_width = 120;
    dc.m_height = dc.m_text_height = 18;
    cell.draw(dc);
    const int32_t* button = cell.get_edit_button();
    // The button starts where the narrowed text area ends: 100 + 104 = 204. It spans y 48 to 70,
    // two pixels beyond the row's 50 to 68 on both sides, and its right edge, 224, lies past the
    // original 220.
    EXPECT_EQ(std::vector<int>(button, button + 4), (std::vector<int>{204, 48, 20, 22}));
    const auto dots = dc.of("text");
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].text, "...");
    EXPECT_EQ(dc.m_width, 104);

    // The first two points are the button's middle and a spot one pixel inside its top left
    // corner; the others lie in the text (150) and right of the button (230 > 224). With true the
    // cell is selectable at all four, with false it refuses over the button.
    const struct {
        int x, y;
        bool on_release;
    } cases[] = {{214, 59, false}, {205, 49, false}, {150, 59, true}, {230, 59, true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(point(c.x, c.y));
        EXPECT_TRUE(cell.is_selectable(true)) << c.x;
        EXPECT_EQ(cell.is_selectable(false), c.on_release) << c.x;
    }
    // Nothing is redrawn after editing is switched off, so the button rectangle of the last draw
    // must no longer count at the point that was refused before.
    cell.set_is_text_editable(false);
    ASSERT_TRUE(point(214, 59));
    EXPECT_TRUE(cell.is_selectable(false));
    EXPECT_FALSE(cell.on_double_click());
    // The cell's own switch overrides the rest: even the query with true, which held at every
    // point above, now fails.
    cell.set_is_selectable(false);
    EXPECT_FALSE(cell.is_selectable(true));
}

TEST_F(GuiSpreadsheetTest, AnIconMovesTheText)
{
    TestSheet& s = sheet();
    GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
    auto& cell = *new GuiSpreadsheetCellBasicTextWithIcon(row, "light");
    row.add_cell(&cell);
    s.add_row(row, false);
    EXPECT_EQ(cell.get_edit_offset(), 0);
    const GuiImage& icon = GuiResource::small_up_triangle();
    cell.set_icon(&icon);
    // The text moves by the icon's width plus a gap of 4, and without an icon by nothing, so the
    // gap must not be added on its own.
    EXPECT_EQ(cell.get_edit_offset(), static_cast<int>(icon.get_width()) + 4);
    EXPECT_EQ(cell.get_class_info().get_name(), CoreString("GuiSpreadsheetCellBasicTextWithIcon"));
    EXPECT_TRUE(cell.is_kindof(GuiSpreadsheetCellBasic::class_info()));
}

}  // namespace
