// The text editor's syntax colouring: the line scan's cases as one table,
// block comments across lines and the pass in slices of 250 lines, runs on
// lines longer than 65535 bytes, the highlighted word and the words that
// are no syntax tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_text_edit_test_support.h"

namespace {

using GuiTextEditSyntaxTest = GuiTextEditFixture;
using Runs = std::vector<Run>;
// The tests give the editor small word lists and a text, start the colouring by hand and compare
// the resulting runs, each a start byte, a length and a type. The line scan leaves its runs in
// syntax_colors, while block comments have their own pass and go to comment_colors. That pass is
// run whole with run_comment_pass() or one slice at a time with widget_update(). The last tests
// read words instead of runs: those collected from the text and the one under the cursor.
constexpr int K = GuiTextEditLineInfo::SYNTAX_TYPE_KEYWORD, OP = GuiTextEditLineInfo::SYNTAX_TYPE_OPERATOR,
              NUM = GuiTextEditLineInfo::SYNTAX_TYPE_NUMBER, STR = GuiTextEditLineInfo::SYNTAX_TYPE_STRING,
              LC = GuiTextEditLineInfo::SYNTAX_TYPE_LINE_COMMENT, BC = GuiTextEditLineInfo::SYNTAX_TYPE_BLOCK_COMMENT;

TEST_F(GuiTextEditSyntaxTest, LineScanCases)
{
    struct Case {
        const char* line;
        std::vector<std::string> keywords, operators, strings, comments;
        Runs runs;
    };
    // A keyword counts only as a whole word, so "ifa" and "_if" get no run. A number must begin
    // its word: "x1" gets none, "12ab" is one run of 4 bytes, and the dot splits "3.14" into runs
    // at 0 and 2. Whichever of a string or a line comment opens first takes what the other would
    // match: "'#'" is one string and "# 'a'" one comment. A quote that is never closed colours
    // nothing.
    const Case cases[] = {
        {"if a", {"if"}, {}, {}, {}, {{0, 2, K}}},
        {"ifa", {"if"}, {}, {}, {}, {}},
        {"_if", {"if"}, {}, {}, {}, {}},
        {"a!=b", {}, {"!="}, {}, {}, {{1, 2, OP}}},
        {"x1", {}, {}, {}, {}, {}},
        {"12ab", {}, {}, {}, {}, {{0, 4, NUM}}},
        {"3.14", {}, {}, {}, {}, {{0, 1, NUM}, {2, 2, NUM}}},
        {"'#'", {}, {}, {"'"}, {"#"}, {{0, 3, STR}}},
        {"# 'a'", {}, {}, {"'"}, {"#"}, {{0, 5, LC}}},
        {"x = 'open", {}, {}, {"'"}, {}, {}},
        {"say 'a' + 1", {"say"}, {"+"}, {"'"}, {}, {{0, 3, K}, {4, 3, STR}, {8, 1, OP}, {10, 1, NUM}}},
    };
    for (const Case& c : cases) {
        edit->set_show_syntax_color(true);
        // All four lists are replaced for every case, the empty ones too, since the same editor
        // serves the whole table.
        edit->set_keywords(words(c.keywords));
        edit->set_operators(words(c.operators));
        edit->set_strings(words(c.strings));
        edit->set_line_comments(words(c.comments));
        edit->set_text(c.line);
        edit->scan();
        EXPECT_EQ(live_runs(edit->info(0).syntax_colors), c.runs) << c.line;
        EXPECT_FALSE(edit->info(0).dirty);
    }
}

TEST_F(GuiTextEditSyntaxTest, LinesStartWithResetMatchers)
{
    edit->set_show_syntax_color(true);
    edit->set_line_comments(words({"//"}));
    edit->set_operators(words({}));
    edit->set_text("a/\n/b\n// c");
    edit->scan();
    EXPECT_TRUE(live_runs(edit->info(0).syntax_colors).empty());
    EXPECT_TRUE(live_runs(edit->info(1).syntax_colors).empty());
    EXPECT_EQ(live_runs(edit->info(2).syntax_colors), (Runs{{0, 4, LC}}));
}

TEST_F(GuiTextEditSyntaxTest, BlockCommentsAcrossLinesAndOff)
{
    edit->set_show_syntax_color(true);
    edit->set_block_comments(words({"/*", "*/"}));
    edit->set_text("a /* b\nmiddle\n\nabc*/z\nafter");
    edit->run_comment_pass();
    EXPECT_EQ(live_runs(edit->info(0).comment_colors), (Runs{{2, 4, BC}}));
    EXPECT_EQ(live_runs(edit->info(1).comment_colors), (Runs{{0, 6, BC}}));
    EXPECT_EQ(live_runs(edit->info(2).comment_colors), (Runs{{0, 0, BC}}));
    EXPECT_EQ(live_runs(edit->info(3).comment_colors), (Runs{{0, 5, BC}}));
    EXPECT_TRUE(live_runs(edit->info(4).comment_colors).empty());
    edit->scan();
    // Switching colouring off has to drop both kinds of runs at once, with no scan or update in
    // between.
    edit->set_show_syntax_color(false);
    for (int i = 0; i < edit->get_lines_count(); ++i) {
        EXPECT_EQ(edit->info(i).comment_colors.get_count(), 0u);
        EXPECT_EQ(edit->info(i).syntax_colors.get_count(), 0u);
    }
}

TEST_F(GuiTextEditSyntaxTest, BlockPassAdvances250LinesAnUpdate)
{
    edit->set_show_syntax_color(true);
    edit->set_block_comments(words({"/*", "*/"}));
    // The comment is never closed, so every line the pass has reached holds one run, and the run
    // counts show how far it has come.
    std::string text = "/*";
    for (int i = 1; i < 1000; ++i) text += "\nline";
    edit->set_text(text.c_str());
    edit->widget_update();  // requested -> running, nothing computed yet
    EXPECT_TRUE(edit->comment_pass_running());
    EXPECT_EQ(edit->info(0).comment_colors.get_count(), 0u);
    for (int slice = 1; slice <= 4; ++slice) {
        edit->widget_update();
        const int done = 250 * slice;
        EXPECT_EQ(edit->info(done - 1).comment_colors.get_count(), 1u) << slice;
        if (done < 1000) {
            EXPECT_EQ(edit->info(done).comment_colors.get_count(), 0u) << slice;
            EXPECT_TRUE(edit->comment_pass_running());
            EXPECT_EQ(edit->comment_pass_next_line(), done);
        }
    }
    EXPECT_FALSE(edit->comment_pass_running());
    EXPECT_EQ(edit->comment_pass_next_line(), 0);
}

// Runs hold 32-bit starts and lengths: a keyword at byte 66000 of a
// 70000-byte line is coloured there, and completion gets the right words.
TEST_F(GuiTextEditSyntaxTest, LongLineRunsKeepTheirPlace)
{
    edit->set_show_syntax_color(true);
    edit->set_keywords(words({"if"}));
    edit->set_operators(words({}));
    const std::string head(65999, 'x');
    // The head's 65999 bytes, the 4 of " if " and these 3997 add up to 70000, and the space at
    // byte 65999 puts the keyword at 66000. A 16-bit start would wrap to 464.
    const std::string tail(70000 - 66000 - 3, 'y');
    const std::string line = head + " if " + tail;
    ASSERT_EQ(line.size(), 70000u);
    edit->set_text(line.c_str());
    edit->scan();
    EXPECT_EQ(live_runs(edit->info(0).syntax_colors), (Runs{{66000, 2, K}}));
    const CoreSet<CoreString> found = edit->get_variables_from_text();
    ASSERT_EQ(found.get_count(), 2u);
    EXPECT_TRUE(found.contains(CoreString(head.c_str())));
    EXPECT_TRUE(found.contains(CoreString(tail.c_str())));
}

TEST_F(GuiTextEditSyntaxTest, VariablesAndHighlightedWord)
{
    edit->set_show_syntax_color(true);
    edit->set_operators(words({"="}));
    edit->set_keywords(words({"return"}));
    edit->set_text("x = y\nreturn value\nplain words");
    const CoreSet<CoreString> found = edit->get_variables_from_text();
    for (const char* w : {"x", "y", "value", "plain", "words"}) EXPECT_TRUE(found.contains(CoreString(w))) << w;
    EXPECT_FALSE(found.contains(CoreString("return")));

    edit->set_highlighted_word_auto_mode(true);
    struct Case {
        int line, column;
        const char* word;
    };
    // Column 9 of "return value" lies inside "value", which starts at 7, so the cursor need not be
    // at the word's start. Column 2 is inside the keyword "return", which gives an empty word.
    const Case cases[] = {{0, 4, "y"}, {1, 9, "value"}, {1, 2, ""}, {2, 0, "plain"}};
    for (const Case& c : cases) {
        edit->cursor_line() = c.line, edit->cursor_column() = c.column, edit->selection_column() = -1;
        edit->select_highlighted_word_for_test();
        EXPECT_EQ(edit->highlighted_word(), c.word) << c.line << "," << c.column;
    }
}

}  // namespace
