// The text editor's layout, drawing and log output: the number column, hit
// testing, zoom steps, append levels and the line limit, the 1024-byte
// drawing limit, word wrapping, the clamped number-column shade, scrolling
// by the bar, all through the recording drawing context; and a picture of
// a coloured editor probed at computed points.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui_text_edit_test_support.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/testing/gui_recording_dc.h"

namespace {

using GuiTextEditDrawTest = GuiTextEditFixture;

std::string numbered_lines(const int& n)
{
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? "\nline " : "line ") + std::to_string(i);
    return text;
}

TEST_F(GuiTextEditDrawTest, NumberColumnWidth)
{
    edit->set_show_line_number_column(true);
    GuiRecordingDc dc(*edit);
    edit->set_text(numbered_lines(9).c_str());
    edit->draw(dc);
    EXPECT_EQ(edit->number_column_width(), 45);
    edit->set_text(numbered_lines(100000).c_str());
    edit->draw(dc);
    int w = 0, h = 0;
    edit->get_text_size_special_char("100000", w, h);
    EXPECT_EQ(edit->number_column_width(), std::max(w + 15, 45));
    EXPECT_GT(edit->number_column_width(), 45);
    edit->set_show_line_number_column(false);
    edit->draw(dc);
    EXPECT_EQ(edit->number_column_width(), 0);
}

TEST_F(GuiTextEditDrawTest, HitTesting)
{
    edit->set_text("abcd\nxy");
    GuiRecordingDc dc(*edit);
    edit->draw(dc);
    const int x0 = edit->get_x() + 5;  // margin, no number column
    const int lp = edit->get_text_line_height();
    const int row0 = edit->get_y() + 1 + lp / 2;
    int a = 0, h = 0, ab = 0;
    edit->get_text_size_special_char("a", a, h);
    edit->get_text_size_special_char("ab", ab, h);
    struct Case {
        int mx, my, column, line;
    };
    const Case cases[] = {
        {x0 + a / 2 - 1, row0, 0, 0},       // left half of "a"
        {x0 + a / 2 + 2, row0, 1, 0},       // right half of "a": after it
        {x0 + ab - 1, row0, 2, 0},          // right half of "b"
        {x0 + 250, row0, 4, 0},             // right of the text: the line's end
        {x0 - 3, row0 + lp, 0, 1},          // left of the text
        {x0 + 2, row0 + 40 * lp, 2, 1},     // below the last line: its end
        {x0 + 2, edit->get_y() - 3 * lp, 0, 0},  // above the first line
    };
    for (const Case& c : cases) {
        int column = -5, line = -5;
        edit->get_cursor_index_from_mouse(c.mx, c.my, column, line);
        EXPECT_EQ(column, c.column) << c.mx << "," << c.my;
        EXPECT_EQ(line, c.line) << c.mx << "," << c.my;
    }
}

TEST_F(GuiTextEditDrawTest, ZoomSteps)
{
    struct Case {
        int from;
        bool in;
        int to;
    };
    const Case cases[] = {{14, true, 15}, {27, true, 29}, {95, true, 103}, {120, true, 130}, {10, false, 9},
                          {9, false, 9},  {20, false, 18}, {100, false, 90}};
    for (const Case& c : cases) {
        edit->set_font_size(c.from);
        log.clear();
        if (c.in) edit->zoom_in();
        else edit->zoom_out();
        EXPECT_EQ(edit->get_font_size(), c.to) << c.from;
        EXPECT_EQ(log.count(GuiEvents::s_text_edit_font_size_changed), c.from != c.to ? 1 : 0) << c.from;
    }
    edit->zoom_default();
    EXPECT_EQ(edit->get_font_size(), 12);
    edit->set_enable_zoom(false);
    edit->zoom_in();
    EXPECT_EQ(edit->get_font_size(), 12);
}

TEST_F(GuiTextEditDrawTest, AppendLevelsAndLineLimit)
{
    edit->set_text("");
    edit->append("failed\n", CoreLogHandler::LEVEL_ERROR);
    ASSERT_EQ(edit->get_lines_count(), 2);
    EXPECT_EQ(edit->info(0).log_level, CoreLogHandler::LEVEL_ERROR);
    EXPECT_EQ(edit->info(1).log_level, CoreLogHandler::LEVEL_ERROR);
    edit->append("note", CoreLogHandler::LEVEL_INFO);  // the empty last line takes it
    EXPECT_EQ(edit->get_lines_count(), 2);
    EXPECT_EQ(edit->line(1), "note");
    EXPECT_EQ(edit->info(1).log_level, CoreLogHandler::LEVEL_INFO);
    edit->append(" more", CoreLogHandler::LEVEL_WARNING);  // another level on a non-empty line
    EXPECT_EQ(edit->get_lines_count(), 3);
    EXPECT_EQ(edit->line(2), " more");
    EXPECT_EQ(edit->undo_count(), 0u);

    // A read-only log keeps max + 1 lines; a writable editor ignores the limit.
    for (const bool read_only : {true, false}) {
        edit->set_text("");
        edit->set_read_only(read_only);
        edit->set_max_lines(3);
        for (int i = 1; i <= 5; ++i) edit->append(("l" + std::to_string(i) + "\n").c_str(), CoreLogHandler::LEVEL_INFO);
        if (read_only) {
            EXPECT_EQ(edit->get_lines_count(), 4);
            EXPECT_EQ(edit->line(0), "l3");
            EXPECT_EQ(edit->line(3), "");
        } else {
            EXPECT_EQ(edit->get_lines_count(), 6);
        }
    }
    // A lower limit applies to a read-only log at once, not at the next append.
    edit->set_text("");
    edit->set_read_only(true);
    edit->set_max_lines(10);
    for (int i = 1; i <= 5; ++i) edit->append(("l" + std::to_string(i) + "\n").c_str(), CoreLogHandler::LEVEL_INFO);
    edit->set_max_lines(2);
    EXPECT_EQ(edit->get_lines_count(), 3);
    EXPECT_EQ(edit->line(0), "l4");
}

// One message of a million lines into a log view that keeps a thousand:
// the lines past the limit went one at a time, each moving every line after
// it (two minutes). The run is a child that an alarm ends if it still goes.
TEST_F(GuiTextEditDrawTest, OneMessageOfAMillionLinesKeepsTheLastThousand)
{
    if (!std::getenv("QD_TEXT_EDIT_CHILD")) {
        const int status = core_run_test_child({"QD_TEXT_EDIT_CHILD=1"});
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        return;
    }
    alarm(60);
    edit->set_text("");
    edit->set_read_only(true);
    edit->set_max_lines(1000);
    edit->append("first\n", CoreLogHandler::LEVEL_INFO);
    const int count = 1000000;
    std::string message;
    message.reserve(static_cast<size_t>(count) * 8);
    for (int i = 0; i < count; ++i) message += "l" + std::to_string(i) + "\n";
    edit->append(message.c_str(), CoreLogHandler::LEVEL_WARNING);
    ASSERT_EQ(edit->get_lines_count(), 1001);
    EXPECT_EQ(edit->line(0), "l999000");
    EXPECT_EQ(edit->line(999), "l999999");
    EXPECT_EQ(edit->line(1000), "");
    for (const int i : {0, 500, 999}) EXPECT_EQ(edit->info(i).log_level, CoreLogHandler::LEVEL_WARNING) << i;
    // The next message goes on after them, the limit kept.
    edit->append("last\nend", CoreLogHandler::LEVEL_ERROR);
    ASSERT_EQ(edit->get_lines_count(), 1001);
    EXPECT_EQ(edit->line(0), "l999001");
    EXPECT_EQ(edit->line(999), "last");
    EXPECT_EQ(edit->line(1000), "end");
    EXPECT_EQ(edit->info(1000).log_level, CoreLogHandler::LEVEL_ERROR);
    alarm(0);
}

TEST_F(GuiTextEditDrawTest, DrawingStopsAtByte1024)
{
    edit->set_show_syntax_color(true);
    std::string line;
    while (line.size() < 2000) line += "ab+cd ";
    line.resize(2000);
    edit->set_text((line + "\nshort").c_str());
    GuiRecordingDc dc(*edit);
    edit->draw(dc);
    int y0 = -1;
    size_t drawn = 0, count = 0;
    for (const GuiRecordingDc::Op& op : dc.texts()) {
        if (y0 == -1) y0 = op.y;
        if (op.y != y0) continue;
        drawn += op.text.size();
        ++count;
    }
    EXPECT_GT(count, 100u);  // the runs split the line
    EXPECT_EQ(drawn, 1024u);
    dc.clear();
    edit->max_drawn_bytes() = 0;  // no limit
    edit->draw(dc);
    drawn = 0;
    for (const GuiRecordingDc::Op& op : dc.texts()) drawn += op.y == y0 ? op.text.size() : 0;
    EXPECT_EQ(drawn, 2000u);
}

TEST_F(GuiTextEditDrawTest, WordWrapIndentsContinuations)
{
    const GuiFont& font = edit->get_text_font();
    int w = 0, h = 0;
    font.get_text_size("  alpha beta", w, h);
    const CoreString wrapped = GuiTextEdit::get_word_warp("  alpha beta gamma delta", w + 25 + 1, font);
    const std::string text = str(wrapped);
    ASSERT_NE(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 13), "  alpha beta\n");
    EXPECT_EQ(text.substr(13, 4), "    ");
    EXPECT_NE(text[17], ' ');
}

TEST_F(GuiTextEditDrawTest, NumberColumnShadeIsClamped)
{
    struct Case {
        unsigned char in[3];
        unsigned char out[3];
    };
    const Case cases[] = {{{240, 100, 10}, {255, 111, 11}}, {{228, 229, 255}, {254, 255, 255}},
                          {{0, 50, 200}, {0, 55, 223}}};
    for (const Case& c : cases) {
        edit->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, c.in[0], c.in[1], c.in[2]);
        edit->set_background_color(GuiColorScheme::ROLE_BACKGROUND);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(edit->number_column_color()[k], c.out[k]) << int(c.in[k]);
    }
}

TEST_F(GuiTextEditDrawTest, ScrollBarMovesTheFirstLine)
{
    edit->set_padding_line_y(3);
    edit->set_text(numbered_lines(200).c_str());
    show();
    edit->show();
    GuiRecordingDc dc(*edit);
    edit->draw(dc);
    const int lp = edit->get_text_line_height();
    edit->vscroll().set_offset(10 * lp);
    EXPECT_EQ(edit->first_line(), 10);
    dc.clear();
    edit->draw(dc);
    const std::vector<GuiRecordingDc::Op> texts = dc.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front().text, "line 10");
    EXPECT_EQ(texts.front().y, edit->get_y() + 1 + edit->get_text_height());
}

// A coloured editor drawn for real: the number column's shade, a keyword's
// colour, and the selection's background, probed where the layout says.
TEST_F(GuiTextEditDrawTest, PictureOfAColouredEditor)
{
    edit->set_show_line_number_column(true);
    edit->set_show_syntax_color(true);
    edit->set_keywords(words({"return"}));
    edit->set_line_comments(words({"#"}));
    edit->set_block_comments(words({"/*", "*/"}));
    edit->set_text("def f(x):\n    return x + 1  # one more\n/* a block\n   comment */ y = 'text'\nlast");
    edit->cursor_line() = 4, edit->cursor_column() = 0, edit->selection_line() = 4, edit->selection_column() = 4;
    edit->real_clips = true;
    show();
    edit->show();
    edit->run_comment_pass();
    const GuiTestCapture shot = capture("text_edit_coloured");
    const int wx = edit->get_x(), wy = edit->get_y();
    const unsigned char* nc = edit->number_column_color();
    EXPECT_EQ(shot.at(wx + 3, wy + edit->get_height() - 30), (uint32_t(nc[0]) << 16) | (uint32_t(nc[1]) << 8) | nc[2]);
    const int fh = edit->get_text_height(), lp = edit->get_text_line_height();
    // The selection's rectangle on line 4, left of its text's first glyph ink.
    const int tx = wx + 5 + edit->number_column_width();
    const int sel_top = wy + 1 + fh + lp * 4 + edit->get_text_font().get_descent() - fh;
    EXPECT_EQ(shot.at(tx + 1, sel_top + 1), rgb(edit->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION)));
    // Some pixel of the keyword's box carries the keyword colour.
    int rw = 0, rh = 0, iw = 0;
    edit->get_text_size_special_char("    ", iw, rh);
    edit->get_text_size_special_char("return", rw, rh);
    const uint32_t keyword = rgb(edit->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SYNTAX_KEYWORD_1));
    bool found = false;
    for (int y = wy + 1 + lp; y < wy + 1 + 2 * lp && !found; ++y)
        for (int x = tx + iw; x < tx + iw + rw && !found; ++x) found = shot.at(x, y) == keyword;
    EXPECT_TRUE(found);
    keep_shot_on_failure();
}

}  // namespace
