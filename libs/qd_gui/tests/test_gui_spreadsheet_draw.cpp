// Spreadsheet drawing under an X server: pixels of a captured window probed
// against the scheme's colours, and the row numbers and cell contexts a
// drawing hands out.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui_spreadsheet_test_support.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_shade.h"
#include "qd_img/image_icon.h"

namespace {
using S = GuiColorScheme;

uint32_t rgb(const RUzuzVec3<unsigned char>& c) { return (uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z; }

// Keeps what the spreadsheet handed it for the last draw.
class ContextCell : public GuiSpreadsheetCellBasicText {
public:
    ContextCell(GuiSpreadsheetRow& row, const char* text) : GuiSpreadsheetCellBasicText(row, text) {}
    void draw(GuiSpreadsheetDrawContext& ctx) override
    {
        GuiSpreadsheetCellBasicText::draw(ctx);
        text_color = RUzuzVec3<unsigned char>(ctx.m_text_color[0], ctx.m_text_color[1], ctx.m_text_color[2]);
        text_x = ctx.m_text_x;
        x = ctx.m_x;
        y = ctx.m_y;
        read_only = ctx.m_read_only;
        ++draws;
    }
    RUzuzVec3<unsigned char> text_color;
    int text_x = 0, x = 0, y = 0, draws = 0;
    bool read_only = false;
};
class QuietSheetDc : public RecordingSheetDc {
public:
    using RecordingSheetDc::RecordingSheetDc;
    void draw_line(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&, LineStyle) override
    {
    }
    void draw_rect(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&) override
    {
    }
};
}  // namespace

class GuiSpreadsheetDrawTest : public GuiSpreadsheetTest {
protected:
    GuiTestCapture capture(GuiSpreadsheet& s)
    {
        s.show();
        s.redraw();
        window->redraw();
        EXPECT_TRUE(pump_ticks(3));
        Fl::flush();
        return gui_test_capture(*window->fl_window());
    }
    // 2 columns of 150 pixels, rows of short texts.
    TestSheet& rows(const int& count)
    {
        TestSheet& s = sheet(404, 300);
        s.add_column("a", 150, true, true);
        s.add_column("b", 150, true, true);
        for (int i = 0; i < count; ++i) s.add_row(text_row(s, {"x", "y"}), false);
        s.widget_update();
        return s;
    }
    // The top of row i's slot with equal row heights.
    static int slot_top(GuiSpreadsheet& s, const int& i)
    {
        const int hc = s.get_header_column_height();
        return s.get_y() + s.get_line_edit_toolbar_height() + hc + 1 + i * s.get_row_pitch(0);
    }
};

// Each case sets a sheet up and probes one pixel against a colour.
TEST_F(GuiSpreadsheetDrawTest, PixelsAgainstSchemeColours)
{
    struct Case {
        const char* name;
        std::function<void(TestSheet&)> setup;
        std::function<int(TestSheet&)> x, y;
        std::function<uint32_t(TestSheet&)> expected;
    };
    auto base = [](TestSheet& s) { return rgb(s.get_color(S::GROUP_NORMAL, S::ROLE_BASE)); };
    auto strong = [](TestSheet& s) { return rgb(s.get_color(S::GROUP_NORMAL, S::ROLE_TEXT_STRONG)); };
    auto in_cell = [](TestSheet&) { return 300; };
    auto grey = [](const unsigned char& v) { return [v](TestSheet&) { return (uint32_t(v) << 16) | (uint32_t(v) << 8) | v; }; };
    auto set_base = [](const unsigned char& v) {
        return [v](TestSheet& s) {
            s.set_color(S::GROUP_NORMAL, S::ROLE_BASE, v, v, v);
            s.set_shaded(true);
        };
    };
    const std::vector<Case> cases = {
        {"the title bar lies below the toolbar", [](TestSheet&) {}, [](TestSheet&) { return 40; },
         [](TestSheet& s) { return s.get_line_edit_toolbar_height() + 3; },
         [](TestSheet& s) { return rgb(s.get_color(S::GROUP_NORMAL, S::ROLE_BUTTON)); }},
        {"with the title bar hidden the rows start at Y + T",
         [](TestSheet& s) {
             s.set_show_header_column(false);
             s.set_highlighted_row(0, true);
         },
         in_cell, [](TestSheet& s) { return s.get_line_edit_toolbar_height(); }, strong},
        {"a highlighted row fills its slot", [](TestSheet& s) { s.set_highlighted_row(1, true); }, in_cell,
         [](TestSheet& s) { return slot_top(s, 1) + 2; }, strong},
        {"shading: an even row keeps the base", set_base(240), in_cell, [](TestSheet& s) { return slot_top(s, 0) + 2; },
         grey(240)},
        {"shading: 240 shades to 244", set_base(240), in_cell, [](TestSheet& s) { return slot_top(s, 1) + 2; },
         grey(244)},
        {"shading: 229 shades to 255, never wraps to 0", set_base(229), in_cell,
         [](TestSheet& s) { return slot_top(s, 1) + 2; }, grey(255)},
        {"shading: 100 shades to 111", set_base(100), in_cell, [](TestSheet& s) { return slot_top(s, 3) + 2; },
         grey(111)},
        {"the cursor frame of the focused sheet",
         [](TestSheet& s) {
             s.set_cursor_position(1, 0);
             s.set_focus();
         },
         [](TestSheet& s) { return s.get_cell_pos_x(1); }, [](TestSheet& s) { return slot_top(s, 0) + 5; },
         [](TestSheet& s) { return rgb(s.get_color(S::GROUP_NORMAL, S::ROLE_SELECTION)); }},
        {"no frame without the focus", [](TestSheet& s) { s.set_cursor_position(1, 0); },
         [](TestSheet& s) { return s.get_cell_pos_x(1); }, [](TestSheet& s) { return slot_top(s, 0) + 5; }, base},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSheet& s = rows(4);
        c.setup(s);
        const GuiTestCapture shot = capture(s);
        EXPECT_EQ(shot.at(c.x(s), c.y(s)), c.expected(s)) << std::hex << shot.at(c.x(s), c.y(s));
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetDrawTest, DropOnARowFillsItsSlot)
{
    show();
    TestSheet& s = rows(3);
    s.enable_preselection(true);
    s.set_dnd_mode(GuiSpreadsheet::DND_MODE_ROW);
    ASSERT_TRUE(point(300, slot_top(s, 1) + 5));
    // The pointer's own motion event would end the drop target: let it pass first.
    capture(s);
    ASSERT_EQ(s.on_dnd_drag(), 1);
    GuiTestCapture shot = capture(s);
    EXPECT_EQ(shot.at(300, slot_top(s, 1) + 2), rgb(s.get_color(S::GROUP_DISABLED, S::ROLE_SELECTION)));
    EXPECT_EQ(shot.at(300, slot_top(s, 0) + 2), rgb(s.get_color(S::GROUP_NORMAL, S::ROLE_BASE)));
    s.on_dnd_leave();
    shot = capture(s);
    EXPECT_EQ(shot.at(300, slot_top(s, 1) + 2), rgb(s.get_color(S::GROUP_NORMAL, S::ROLE_BASE)));
    s.destroy();
}

TEST_F(GuiSpreadsheetDrawTest, RowNumbersStartAtTheOffset)
{
    show();
    for (const int offset : {1, 0}) {
        SCOPED_TRACE(offset);
        // Rows without cells, and a context that records lines and frames
        // too: nothing reaches the X server outside a drawing pass.
        TestSheet& s = sheet(404, 300);
        s.add_column("a", 150, true, true);
        for (int i = 0; i < 3; ++i) s.add_row(*new GuiSpreadsheetRow(s), false);
        s.widget_update();
        if (offset == 0) s.set_row_index_display_start_offset(0);
        QuietSheetDc dc(s);
        s.draw(dc);
        std::vector<std::string> numbers;
        for (const RecordingSheetDc::Op& op : dc.of("text"))
            if (op.x == s.get_x() && op.w == s.get_header_row_width() && op.y > slot_top(s, 0) - 2)
                numbers.push_back(op.text);
        const std::vector<std::string> expected =
            offset == 1 ? std::vector<std::string>{"1", "2", "3"} : std::vector<std::string>{"0", "1", "2"};
        EXPECT_EQ(numbers, expected);
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetDrawTest, CellContextsByState)
{
    show();
    TestSheet& s = sheet(404, 300);
    s.add_column("name", 150, true, true);
    s.add_column("value", 150, true, true);
    s.set_column_can_read_only(1, false);
    s.set_tree_mode(true);
    ContextCell* cells[2][2] = {};
    for (int r = 0; r < 2; ++r) {
        GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
        for (int c = 0; c < 2; ++c) row.add_cell(cells[r][c] = new ContextCell(row, "v"));
        if (r == 0) s.add_row(row, false);
        else s.insert_row(1, row, 0);
    }
    s.expand_all(true);
    s.set_read_only(true);
    s.widget_update();
    capture(s);
    ASSERT_EQ(cells[1][0]->draws > 0 && cells[1][1]->draws > 0, true);
    // Column 0 can be read-only: group 1; column 1 cannot: group 0.
    EXPECT_TRUE(cells[0][0]->read_only);
    EXPECT_EQ(cells[0][0]->text_color, s.get_color(S::GROUP_DISABLED, S::ROLE_FIELD_TEXT));
    EXPECT_FALSE(cells[0][1]->read_only);
    EXPECT_EQ(cells[0][1]->text_color, s.get_color(S::GROUP_NORMAL, S::ROLE_FIELD_TEXT));
    // The tree column's text moves right by the marker and the depth.
    EXPECT_EQ(cells[0][0]->text_x - cells[0][0]->x, 18 - s.get_padding_x());
    EXPECT_EQ(cells[1][0]->text_x - cells[1][0]->x, 18 - s.get_padding_x() + 18);
    EXPECT_EQ(cells[1][1]->text_x, cells[1][1]->x);
    EXPECT_EQ(cells[0][0]->y, slot_top(s, 0) + s.get_padding_y());
    s.destroy();
}

// The expand marker's image follows the row height (16 pixels for 18, 32
// for 40), and a child's connector is solid or dashed.
TEST_F(GuiSpreadsheetDrawTest, ExpandMarkerAndConnectors)
{
    show();
    struct Case {
        int height;
        bool dashed;
    };
    for (const Case& c : {Case{18, false}, Case{40, true}}) {
        SCOPED_TRACE(c.height);
        TestSheet& s = sheet(404, 300);
        s.add_column("name", 200, true, true);
        s.set_tree_mode(true);
        s.set_row_height(c.height);
        s.add_row(text_row(s, {""}), false);
        GuiSpreadsheetRow& child = text_row(s, {""});
        child.set_dashed(c.dashed);
        s.insert_row(1, child, 0);
        for (GuiSpreadsheetRow* r : s.get_rows()) r->set_height(c.height);
        s.expand_all(true);
        s.widget_update();
        const GuiTestCapture shot = capture(s);
        const uint32_t base = rgb(s.get_color(S::GROUP_NORMAL, S::ROLE_BASE));
        // The marker: the lit rows in the first 18 pixels of the tree column's text indent.
        const int left = s.get_cell_pos_x(0) + s.get_padding_x();
        int top = -1, bottom = -1;
        for (int y = slot_top(s, 0); y < slot_top(s, 1) - 1; ++y)
            for (int x = left; x < left + 18 - s.get_padding_x(); ++x)
                if (shot.at(x, y) != base) {
                    if (top < 0) top = y;
                    bottom = y;
                }
        ASSERT_GE(top, 0);
        const GuiImage* image = GuiResource::down_triangle_text_iconrc().get_image(
            c.height == 18 ? ImageIcon::IMAGE_ICON_SIZE_16 : ImageIcon::IMAGE_ICON_SIZE_32);
        ASSERT_NE(image, nullptr);
        EXPECT_LE(bottom - top + 1, static_cast<int>(image->get_height()));
        EXPECT_GT(bottom - top + 1, static_cast<int>(image->get_height()) / 4);
        // The child's connector: from x + 3 to x + 13 at the row's middle.
        const int xm = static_cast<int>(c.height * 0.5 + slot_top(s, 1) + s.get_padding_y() - 2);
        int lit = 0;
        for (int x = left + 3; x <= left + 13; ++x) lit += shot.at(x, xm) != base ? 1 : 0;
        if (c.dashed) {
            EXPECT_GT(lit, 0);
            EXPECT_LT(lit, 11);
        } else {
            EXPECT_EQ(lit, 11);
        }
        s.destroy();
    }
}
