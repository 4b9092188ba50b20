// The text editor's buffer, cursor and selection, and its undo and redo:
// tables of the whole-text rules, UTF-8 stepping and word groups, the
// selection, insert and the current line; the merging of typed runs, the
// modified counter, and random edit sequences against a plain model.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gui_text_edit_test_support.h"

namespace {

using GuiTextEditTest = GuiTextEditFixture;
using Lines = std::vector<std::string>;

TEST_F(GuiTextEditTest, SetTextSplitsExpandsTabsAndComesBack)
{
    struct Case {
        const char* text;
        Lines lines;
        const char* back;
    };
    const Case cases[] = {
        {"", {""}, ""},
        {"ab\n", {"ab", ""}, "ab\n"},
        {"one\ntwo", {"one", "two"}, "one\ntwo"},
        {"\ta", {"    a"}, "    a"},
        {"ab\tc", {"ab  c"}, "ab  c"},
        {"\t\ta", {"        a"}, "        a"},
        // The column counts characters: a two-byte letter is one.
        {"\xc3\xa9\tz\n\tq", {"\xc3\xa9   z", "    q"}, "\xc3\xa9   z\n    q"},
        // Over lines that hold the same bytes again, longer, shorter or fewer.
        {"\xc3\xa9   z\n    qq\n", {"\xc3\xa9   z", "    qq", ""}, "\xc3\xa9   z\n    qq\n"},
        {"\xc3\xa9   z\n    q\n", {"\xc3\xa9   z", "    q", ""}, "\xc3\xa9   z\n    q\n"},
        {"\n\n", {"", "", ""}, "\n\n"},
        {"\n", {"", ""}, "\n"},
        {"\nx\n", {"", "x", ""}, "\nx\n"},
        {"\nx", {"", "x"}, "\nx"},
    };
    for (const Case& c : cases) {
        edit->set_text(c.text);
        EXPECT_EQ(lines(), c.lines) << c.text;
        EXPECT_EQ(str(edit->get_text()), c.back) << c.text;
    }
    EXPECT_EQ(edit->undo_count(), 0u);
    EXPECT_TRUE(log.names.empty());
    // The text may be one of the lines themselves.
    for (const int i : {0, 1}) {
        edit->set_text("ab\ncd\nef");
        edit->set_text(edit->line_string(i));
        EXPECT_EQ(lines(), (Lines{i ? "cd" : "ab"})) << i;
    }
    // A line set again to the bytes it holds gets a fresh record all the same.
    edit->set_text("");
    edit->append("error line\nplain", CoreLogHandler::LEVEL_ERROR);
    edit->info(0).syntax_colors.add({0, 5, GuiTextEditLineInfo::SYNTAX_TYPE_KEYWORD});
    edit->info(0).dirty = false;
    edit->set_text("error line\nplain");
    for (const int i : {0, 1}) {
        EXPECT_EQ(edit->info(i).log_level, CoreLogHandler::LEVEL_INFO) << i;
        EXPECT_TRUE(edit->info(i).syntax_colors.is_empty()) << i;
        EXPECT_TRUE(edit->info(i).dirty) << i;
    }
}

TEST_F(GuiTextEditTest, Utf8SteppingAndTabulation)
{
    // "a", a two-byte letter, "b": bytes 0, 1-2, 3.
    const CoreString line("a\xc3\xa9" "b");
    EXPECT_EQ(edit->get_next_character_increment(line, 1), 2u);
    EXPECT_EQ(edit->get_next_character_increment(line, 0), 1u);
    EXPECT_EQ(edit->get_next_character_increment(line, 9), 1u);
    EXPECT_EQ(edit->get_character_count_from_position(line, 3), 2);
    EXPECT_EQ(edit->get_character_count_from_position(line, 2), 1);  // inside the letter
    EXPECT_EQ(edit->get_previous_character_increment(line, 3), 2u);
    EXPECT_EQ(edit->get_previous_character_increment(line, 1), 1u);
    EXPECT_EQ(edit->get_position_from_character_count(line, 2), 3);
    EXPECT_EQ(edit->get_position_from_character_count(line, 10), 4);
    // The line-index forms past the last line.
    EXPECT_EQ(edit->get_next_character_increment(7u, 0), 1u);
    EXPECT_EQ(edit->get_character_count_from_position(7u, 3), 0);
    EXPECT_EQ(edit->get_position_from_character_count(7u, 3), 0);
    EXPECT_EQ(str(edit->get_tabulation(CoreString("ab"), 2)), "  ");
    EXPECT_EQ(str(edit->get_tabulation(CoreString("abcd"), 4)), "    ");
    EXPECT_EQ(str(edit->get_tabulation(9u, 0)), "    ");
}

// A line that ends in a lead byte announcing more bytes than are left, or
// in an old 5- or 6-byte lead byte: every step stops at the line's end.
TEST_F(GuiTextEditTest, Utf8SteppingNeverPassesTheEndOfALine)
{
    struct Case {
        const char* what;
        std::string line;
        unsigned next_at_last;      // at the last byte
        unsigned previous_at_end;   // from the end
        int count_at_end;           // characters before the end
        int position_of_many;       // after 100 characters
    } cases[] = {
        {"a cut 4-byte lead", "ab\xf0", 1, 1, 3, 3},
        {"a cut 3-byte lead", "ab\xe2\x82", 1, 2, 3, 4},
        {"an old 5-byte lead", "ab\xf8", 1, 1, 3, 3},
        {"an old 6-byte lead", "ab\xfc", 1, 1, 3, 3},
        {"old leads before continuations", "\xfd\x80\x80", 1, 1, 3, 3},
        {"a whole 2-byte letter", "a\xc3\xa9", 1, 2, 2, 3},
    };
    for (const Case& c : cases) {
        const CoreString line(c.line.data(), int(c.line.size()));
        const int end = int(c.line.size());
        EXPECT_EQ(edit->get_next_character_increment(line, end - 1), c.next_at_last) << c.what;
        EXPECT_EQ(edit->get_previous_character_increment(line, end), c.previous_at_end) << c.what;
        EXPECT_EQ(edit->get_character_count_from_position(line, end), c.count_at_end) << c.what;
        EXPECT_EQ(edit->get_position_from_character_count(line, 100), c.position_of_many) << c.what;
    }
    // An old lead byte is one character of its own: the bytes after it count.
    const CoreString old_lead("\xf8" "abcd");
    EXPECT_EQ(edit->get_next_character_increment(old_lead, 0), 1u);
    EXPECT_EQ(edit->get_character_count_from_position(old_lead, 5), 5);
}

TEST_F(GuiTextEditTest, WordGroups)
{
    edit->set_text("zero\none\ntwo\nthree\n    abc((x");
    struct Case {
        int column, line;
        bool next;
        int to_column, to_line;
    };
    const Case cases[] = {
        {0, 3, false, 3, 2},  // start of line 3: end of line 2
        {0, 0, false, 0, 0},  // start of the text stays
        {0, 4, true, 4, 4},   // the run of spaces
        {4, 4, true, 7, 4},   // the word
        {7, 4, true, 9, 4},   // the run of "("
        {10, 4, true, 10, 4}, // end of the last line stays
        {5, 3, true, 0, 4},   // end of a line: the next line's start
        {9, 4, false, 7, 4},  // back over "(("
        {7, 4, false, 4, 4},  // back over the word
    };
    for (const Case& c : cases) {
        int column = c.column, line = c.line;
        if (c.next) edit->get_next_group_position(column, line);
        else edit->get_previous_group_position(column, line);
        EXPECT_EQ(column, c.to_column) << c.column << "," << c.line;
        EXPECT_EQ(line, c.to_line) << c.column << "," << c.line;
    }
}

TEST_F(GuiTextEditTest, SelectedTextBothDirectionsAndLineEnds)
{
    edit->set_text("zero\nabcd\ntwo\nthree");
    struct Case {
        int cl, cc, sl, sc;
        const char* text;
    };
    const Case cases[] = {
        {1, 2, 1, 0, "ab"},
        {1, 0, 1, 2, "ab"},
        {1, 2, 3, 3, "cd\ntwo\nthr"},
        {3, 3, 1, 2, "cd\ntwo\nthr"},
        {1, -1, 1, 2, ""},  // no cursor
        {1, 2, 1, -1, ""},  // no selection
    };
    for (const Case& c : cases) {
        edit->cursor_line() = c.cl, edit->cursor_column() = c.cc;
        edit->selection_line() = c.sl, edit->selection_column() = c.sc;
        EXPECT_EQ(str(edit->get_text_selected()), c.text) << c.cl << "," << c.cc << " " << c.sl << "," << c.sc;
    }
}

TEST_F(GuiTextEditTest, ValidTextSelectionClampsAndAnnouncesEveryTime)
{
    edit->set_text("0123456789\nxy");
    edit->cursor_line() = 0, edit->cursor_column() = 50;
    edit->selection_line() = 9, edit->selection_column() = 7;
    edit->valid_text_selection();
    EXPECT_EQ(edit->cursor_column(), 10);
    EXPECT_EQ(edit->selection_line(), 1);
    EXPECT_EQ(edit->selection_column(), 2);
    edit->valid_text_selection();  // unchanged, raised again
    EXPECT_EQ(log.count(GuiEvents::s_text_edit_cursor_changed), 2);
    edit->cursor_column() = -7, edit->cursor_line() = -3;
    edit->valid_text_selection();
    EXPECT_EQ(edit->cursor_column(), -1);
}

TEST_F(GuiTextEditTest, InsertSplitsTheLineAsOneStep)
{
    edit->set_text("ab");
    edit->insert("x\ny", 0, 1);
    EXPECT_EQ(lines(), (Lines{"ax", "yb"}));
    EXPECT_EQ(edit->cursor_line(), 1);
    EXPECT_EQ(edit->cursor_column(), 1);
    EXPECT_EQ(edit->undo_count(), 1u);
    EXPECT_EQ(log.count(GuiEvents::s_text_edit_modified), 1);
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"ab"}));
    edit->on_edit_redo();
    EXPECT_EQ(lines(), (Lines{"ax", "yb"}));

    // Several pieces, tabs expanded on the way in, at the current position.
    edit->set_text("0123");
    edit->cursor_line() = 0, edit->cursor_column() = 2, edit->selection_column() = -1;
    edit->insert("A\n\tB\nC\nD", -1, -1);
    EXPECT_EQ(lines(), (Lines{"01A", "    B", "C", "D23"}));
    EXPECT_EQ(edit->cursor_line(), 3);
    EXPECT_EQ(edit->cursor_column(), 1);
    // No cursor: nothing inserted, nothing recorded.
    const unsigned steps = edit->undo_count();
    edit->deselect_all();
    edit->insert("zz", -1, -1);
    EXPECT_EQ(edit->undo_count(), steps);
    EXPECT_EQ(lines(), (Lines{"01A", "    B", "C", "D23"}));
}

TEST_F(GuiTextEditTest, SetCurrentLineAndClear)
{
    edit->set_text("hello world\nnext");
    edit->cursor_line() = 0, edit->cursor_column() = 5;
    edit->set_current_line("ab", 4294967295u);
    EXPECT_EQ(edit->line(0), "ab");
    EXPECT_EQ(edit->cursor_column(), 2);
    edit->set_current_line("abcdef", 4294967295u);  // the old column fits
    EXPECT_EQ(edit->cursor_column(), 2);
    edit->set_current_line("abcdef", 4);
    EXPECT_EQ(edit->cursor_column(), 4);
    EXPECT_EQ(str(edit->get_current_line()), "abcdef");
    edit->on_edit_undo();
    EXPECT_EQ(edit->line(0), "abcdef");
    EXPECT_EQ(edit->cursor_column(), 2);
    edit->clear();
    EXPECT_EQ(lines(), (Lines{""}));
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"abcdef", "next"}));
    edit->deselect_all();
    EXPECT_EQ(str(edit->get_current_line()), "");
}

// Trailing blanks go as one step of their own, so that undoing what came
// before finds the lines it recorded.
TEST_F(GuiTextEditTest, RemoveWhitespacesIsOneUndoableStep)
{
    edit->set_text("abc   \nd \t\n  e");
    edit->cursor_line() = 0, edit->cursor_column() = 3;
    edit->type("x");
    EXPECT_EQ(lines(), (Lines{"abcx   ", "d   ", "  e"}));
    edit->remove_whitespaces();
    EXPECT_EQ(lines(), (Lines{"abcx", "d", "  e"}));
    EXPECT_EQ(edit->undo_count(), 2u);
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"abcx   ", "d   ", "  e"}));
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"abc   ", "d   ", "  e"}));
    edit->redo_all();
    EXPECT_EQ(lines(), (Lines{"abcx", "d", "  e"}));
    // Nothing to strip: nothing recorded.
    edit->remove_whitespaces();
    EXPECT_EQ(edit->undo_count(), 2u);
}

TEST_F(GuiTextEditTest, TypedRunsMergeAndOtherStepsDoNot)
{
    edit->set_text("");
    edit->cursor_line() = 0, edit->cursor_column() = 0;
    edit->type("a"), edit->type("b"), edit->type("c");
    EXPECT_EQ(edit->undo_count(), 3u);
    log.clear();
    edit->on_edit_undo();
    EXPECT_EQ(edit->line(0), "");
    EXPECT_EQ(log.count(GuiEvents::s_text_edit_modified), 1);
    edit->on_edit_redo();
    EXPECT_EQ(edit->line(0), "abc");
    EXPECT_EQ(edit->cursor_column(), 3);  // where the last step closed

    // Two typed, two removed: Backspace's run first, then the typing.
    edit->set_text("");
    edit->cursor_column() = 0;
    edit->type("x"), edit->type("y");
    edit->backspace(), edit->backspace();
    edit->on_edit_undo();
    EXPECT_EQ(edit->line(0), "xy");
    edit->on_edit_undo();
    EXPECT_EQ(edit->line(0), "");

    // Enter, Enter, paste: the paste alone, then both new lines.
    edit->set_text("ab");
    edit->cursor_line() = 0, edit->cursor_column() = 1;
    edit->enter(), edit->enter();
    edit->paste("zz");
    EXPECT_EQ(lines(), (Lines{"a", "", "zzb"}));
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"a", "", "b"}));
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"ab"}));
    EXPECT_EQ(edit->cursor_line(), 0);
    EXPECT_EQ(edit->cursor_column(), 1);  // where the first step opened

    // A new edit empties the redo stack.
    EXPECT_GT(edit->redo_count(), 0u);
    edit->type("q");
    EXPECT_EQ(edit->redo_count(), 0u);
    edit->on_edit_redo();
    EXPECT_EQ(lines(), (Lines{"aqb"}));
}

TEST_F(GuiTextEditTest, RemovedLineComesBackWithItsInfo)
{
    edit->set_read_only(false);
    edit->set_text("");
    edit->append("error line\nplain", CoreLogHandler::LEVEL_ERROR);
    edit->info(0).syntax_colors.add({0, 5, GuiTextEditLineInfo::SYNTAX_TYPE_KEYWORD});
    edit->kill_line(0);
    EXPECT_EQ(lines(), (Lines{"plain"}));
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"error line", "plain"}));
    EXPECT_EQ(edit->info(0).log_level, CoreLogHandler::LEVEL_ERROR);
    ASSERT_EQ(edit->info(0).syntax_colors.get_count(), 1u);
    EXPECT_TRUE(edit->info(0).dirty);
}

TEST_F(GuiTextEditTest, ModifiedCounterAndReadOnly)
{
    edit->set_text("a");
    edit->cursor_column() = 1;
    edit->type("b");
    edit->reset_is_text_modified();
    EXPECT_FALSE(edit->is_text_modified());
    edit->enter();
    EXPECT_TRUE(edit->is_text_modified());
    edit->on_edit_undo();
    EXPECT_EQ(edit->modified_count(), 0);
    EXPECT_FALSE(edit->is_text_modified());
    // Undoing past the reset: -1, and a new edit leaves it there.
    edit->on_edit_undo();
    EXPECT_EQ(edit->modified_count(), -1);
    edit->cursor_column() = 0;
    edit->paste("p");
    EXPECT_EQ(edit->modified_count(), -1);
    EXPECT_TRUE(edit->is_text_modified());

    edit->set_read_only(true);
    const std::string before = str(edit->get_text());
    log.clear();
    EXPECT_EQ(edit->on_edit_undo(), 0);
    EXPECT_EQ(edit->on_edit_redo(), 0);
    EXPECT_EQ(str(edit->get_text()), before);
    EXPECT_TRUE(log.names.empty());
    // Empty stacks: nothing, nothing raised.
    edit->set_read_only(false);
    edit->undo_all();
    log.clear();
    EXPECT_EQ(edit->on_edit_undo(), 1);
    EXPECT_TRUE(log.names.empty());
}

// Random UTF-8 text, random inserts and removals at character positions,
// against a std::string; then undo all and redo all.
TEST_F(GuiTextEditTest, RandomEditsMatchAModelAndUndoRedoAll)
{
    std::mt19937 rng(151);
    const std::vector<std::string> alphabet = {"a", "b", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\n", "z"};
    auto random_text = [&](const int& n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    auto offset = [](const std::string& text, const int& line, const int& column) {
        size_t at = 0;
        for (int l = 0; l < line; ++l) at = text.find('\n', at) + 1;
        return at + static_cast<size_t>(column);
    };
    auto is_whole_utf8 = [](const std::string& s) {
        for (size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (c >= 0x80 && c < 0xC0) return false;
            if (i + n > s.size()) return false;
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
            i += n;
        }
        return true;
    };
    const std::string start = random_text(60);
    std::string model = start;
    edit->set_text(start.c_str());
    for (int step = 0; step < 10000; ++step) {
        const int line_count = edit->get_lines_count();
        const auto pick = [&](int& line, int& column) {
            line = static_cast<int>(rng() % static_cast<unsigned>(line_count));
            const CoreString s(edit->line(line).c_str());
            const int chars = edit->get_character_count_from_position(s, static_cast<int>(s.get_length()));
            column = edit->get_position_from_character_count(s, static_cast<int>(rng() % (chars + 1)));
        };
        int l0 = 0, c0 = 0;
        pick(l0, c0);
        if (rng() % 2 || model.size() < 10) {
            const std::string text = random_text(static_cast<int>(rng() % 4) + 1);
            edit->insert(text.c_str(), l0, c0);
            model.insert(offset(model, l0, c0), text);
        } else {
            int l1 = 0, c1 = 0;
            pick(l1, c1);
            if (l1 < l0 || (l1 == l0 && c1 < c0)) std::swap(l0, l1), std::swap(c0, c1);
            edit->remove_range(l0, c0, l1, c1);
            const size_t a = offset(model, l0, c0), b = offset(model, l1, c1);
            model.erase(a, b - a);
        }
        ASSERT_EQ(str(edit->get_text()), model) << "step " << step;
        if (step % 97 == 0) {
            for (int i = 0; i < edit->get_lines_count(); ++i) ASSERT_TRUE(is_whole_utf8(edit->line(i))) << step;
        }
    }
    const std::string end = model;
    ASSERT_TRUE(edit->undo_all());
    EXPECT_EQ(str(edit->get_text()), start);
    ASSERT_TRUE(edit->redo_all());
    EXPECT_EQ(str(edit->get_text()), end);
}

}  // namespace
