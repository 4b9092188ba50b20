// The text editor's editing commands: clipboard, paste, delete, comment and
// uncomment, duplicate, find, find-and-replace, replace-all in one pass
// (also where the replacement holds the search text) against a string
// model, the context menu's entries and the read-only refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <FL/Fl.H>

#include "gui_text_edit_test_support.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"

namespace {

using GuiTextEditCommandsTest = GuiTextEditFixture;
using Lines = std::vector<std::string>;

// Writes the cursor and the selection's other end straight into the editor, line before column,
// with no clamping. A selection column of -1 means nothing is selected, and either end may come
// first in the text.
void select(ProbeTextEdit& e, const int& cl, const int& cc, const int& sl, const int& sc)
{
    e.cursor_line() = cl, e.cursor_column() = cc, e.selection_line() = sl, e.selection_column() = sc;
}

TEST_F(GuiTextEditCommandsTest, CopyAndCut)
{
    edit->set_text("hello world");
    // The signature serves as a marker: it survives only as long as nothing else is copied.
    Gui::copy_to_clipboard("kept", "mark");
    select(*edit, 0, 3, 0, -1);
    EXPECT_EQ(edit->on_edit_copy(false), 1);
    EXPECT_EQ(Gui::clipboard_signature, CoreString("mark"));  // nothing copied
    select(*edit, 0, 0, 0, 5);
    EXPECT_EQ(edit->on_edit_copy(false), 1);
    EXPECT_TRUE(Gui::clipboard_signature.is_empty());  // our copy replaced it
    EXPECT_EQ(edit->undo_count(), 0u);
    // Works on the selection that the copy left in place, columns 0 to 5, so only " world"
    // remains.
    EXPECT_EQ(edit->on_edit_cut(), 1);
    EXPECT_EQ(lines(), (Lines{" world"}));
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"hello world"}));
}

TEST_F(GuiTextEditCommandsTest, PasteSplitsTheLineAsOneStep)
{
    edit->set_text("hello");
    select(*edit, 0, 2, 0, -1);
    // The first piece follows "he" and the last one takes the tail "llo". The tab stands at column
    // 1 of its new line and fills up to column 4, so "C   D" is five characters long and the
    // cursor stops at 5, in front of the tail.
    EXPECT_EQ(edit->do_paste("AB\nC\tD"), 1);
    EXPECT_EQ(lines(), (Lines{"heAB", "C   Dllo"}));
    EXPECT_EQ(edit->cursor_line(), 1);
    EXPECT_EQ(edit->cursor_column(), 5);
    EXPECT_EQ(edit->undo_count(), 1u);
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"hello"}));
    // Over a selection, one piece.
    select(*edit, 0, 1, 0, 4);
    // Columns 1 to 4 hold "ell"; two characters take their place, which puts the cursor at 1 + 2 =
    // 3.
    edit->do_paste("ZZ");
    EXPECT_EQ(lines(), (Lines{"hZZo"}));
    EXPECT_EQ(edit->cursor_column(), 3);
}

// A long paste of tabs is expanded in one pass and drawn: it ends in a
// bounded child (the line edit's took quadratic time).
TEST_F(GuiTextEditCommandsTest, ALongPasteOfTabsEnds)
{
    // Without the variable the test only starts itself again with it set and judges how that child
    // ends. The child finds the variable and does the real work below, which also keeps it from
    // starting another child.
    if (!std::getenv("QD_GUI_TEXT_EDIT_TABS_CHILD")) {
        EXPECT_TRUE(core_rerun_current_test_bounded({"QD_GUI_TEXT_EDIT_TABS_CHILD=1"}, 120, 2048));
        return;
    }
    std::string pasted;
    for (int i = 0; i < 524288; ++i) pasted += "a\t";
    EXPECT_EQ(edit->do_paste(CoreString(pasted.data(), int(pasted.size()))), 1);
    ASSERT_EQ(edit->get_lines_count(), 1);
    const std::string line = edit->line(0);
    ASSERT_EQ(line.size(), 524288u * 4u);
    EXPECT_EQ(line.substr(0, 8), "a   a   ");
    EXPECT_EQ(edit->cursor_column(), 524288 * 4);
    window->show();
    edit->redraw();
    // Draws at once instead of waiting for an event loop, so the drawing falls under the child's
    // bounds too.
    Fl::flush();
}

TEST_F(GuiTextEditCommandsTest, DeleteJoinsAndRecordsAtTheEnd)
{
    edit->set_text("ab\ncd");
    struct Case {
        int line, column;
        Lines after;
    };
    const Case cases[] = {{0, 2, {"abcd"}}, {0, 0, {"b", "cd"}}, {1, 2, {"ab", "cd"}}};
    for (const Case& c : cases) {
        edit->set_text("ab\ncd");
        select(*edit, c.line, c.column, 0, -1);
        const unsigned steps = edit->undo_count();
        EXPECT_EQ(edit->on_edit_delete(), 1);
        EXPECT_EQ(lines(), c.after) << c.line << "," << c.column;
        EXPECT_EQ(edit->undo_count(), steps + 1);
    }
    select(*edit, 0, 1, 1, 1);
    edit->on_edit_delete();
    EXPECT_EQ(lines(), (Lines{"ad"}));
}

TEST_F(GuiTextEditCommandsTest, CommentAndUncomment)
{
    edit->set_text("a\n\nb");
    EXPECT_EQ(edit->on_comment_lines(), 0);  // no starter: nothing
    EXPECT_EQ(lines(), (Lines{"a", "", "b"}));
    edit->set_line_comments(words({"#", "//"}));
    select(*edit, 0, 0, 2, 1);
    EXPECT_EQ(edit->on_comment_lines(), 1);
    // The first starter in the list is the one inserted, and the empty line between is left alone.
    EXPECT_EQ(lines(), (Lines{"#a", "", "#b"}));
    EXPECT_EQ(edit->cursor_column(), 0);
    // The end that stood at column 1 moves along with the inserted "#", while the cursor at column
    // 0 stays in front of it.
    EXPECT_EQ(edit->selection_column(), 2);
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"a", "", "b"}));

    // The starter is found behind the indentation, and the four spaces stay.
    edit->set_text("    #x\ny");
    select(*edit, 0, 2, 0, -1);
    EXPECT_EQ(edit->on_uncomment_lines(), 1);
    EXPECT_EQ(lines(), (Lines{"    x", "y"}));
    EXPECT_EQ(str(edit->get_text_selected()), "    x");  // the whole line selected
    select(*edit, 1, 0, 1, -1);
    edit->on_comment_lines();
    EXPECT_EQ(lines(), (Lines{"    x", "#y"}));
}

TEST_F(GuiTextEditCommandsTest, Duplicate)
{
    edit->set_text("one\ntwo");
    select(*edit, 1, 2, 0, -1);
    // With no selection the whole line is copied below and the cursor stays on the original.
    edit->on_duplicate_lines();
    EXPECT_EQ(lines(), (Lines{"one", "two", "two"}));
    EXPECT_EQ(edit->cursor_line(), 1);
    edit->set_text("abcdef");
    select(*edit, 0, 1, 0, 3);
    edit->on_duplicate_lines();
    EXPECT_EQ(lines(), (Lines{"abcbcdef"}));
    edit->set_text("abc\ndef\nghi");
    // The selected "bc", "def", "gh" goes in again right where it ends, so its first piece joins
    // "gh" and its last one gets the remaining "i".
    select(*edit, 0, 1, 2, 2);
    edit->on_duplicate_lines();
    EXPECT_EQ(lines(), (Lines{"abc", "def", "ghbc", "def", "ghi"}));
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"abc", "def", "ghi"}));
}

TEST_F(GuiTextEditCommandsTest, FindWrapsAndReplaces)
{
    edit->set_text("x a\nHello WORLD\na y");
    select(*edit, 0, 0, 0, -1);
    EXPECT_TRUE(edit->find_next_text("world", false));
    EXPECT_EQ(str(edit->get_text_selected()), "WORLD");
    // The last argument asks for matching case. This failed search has to leave "WORLD" selected,
    // since the next call replaces the selection.
    EXPECT_FALSE(edit->find_next_text("world", true));
    // The selection matches: replaced; the search after it finds no other.
    EXPECT_FALSE(edit->find_next_and_replace_text("world", "there", false));
    EXPECT_EQ(edit->line(1), "Hello there");
    EXPECT_EQ(edit->undo_count(), 1u);
    // From the last occurrence the search wraps to the first.
    select(*edit, 2, 0, 2, 1);
    EXPECT_TRUE(edit->find_next_text("a", true));
    EXPECT_EQ(edit->cursor_line(), 0);
    // The cursor stands at the start of the match, not behind it at 3.
    EXPECT_EQ(edit->cursor_column(), 2);
    EXPECT_FALSE(edit->find_next_text("", true));
}

// One pass, one step: a replacement that holds the search text is never
// searched again.
TEST_F(GuiTextEditCommandsTest, ReplaceAllIsOnePass)
{
    edit->set_text("a\nxa\nya");
    EXPECT_EQ(edit->replace_all_text("a", "b", true), 3u);
    EXPECT_EQ(lines(), (Lines{"b", "xb", "yb"}));
    EXPECT_EQ(edit->undo_count(), 1u);
    edit->on_edit_undo();
    EXPECT_EQ(lines(), (Lines{"a", "xa", "ya"}));

    // From a cursor inside the text: the rest, then the start.
    edit->set_text("a a\na a");
    select(*edit, 0, 2, 0, -1);
    // Each of the four is replaced once, although every "ba" put in holds another "a".
    EXPECT_EQ(edit->replace_all_text("a", "ba", true), 4u);
    EXPECT_EQ(lines(), (Lines{"ba ba", "ba ba"}));

    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(155);
    const std::pair<const char*, const char*> pairs[] = {{"a", "aa"}, {"aa", "a"}, {"a", "ba"}, {"ab", "b"}};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) text += "ab \n"[rng() % 4];
        const auto& [from, to] = pairs[round % 4];
        std::string model;
        size_t count = 0;
        const std::string f = from, t = to;
        // The model scans left to right and jumps past each match, so overlapping ones count once:
        // "aaa" with "aa" to "a" gives "aa" and a count of 1.
        for (size_t i = 0; i < text.size();) {
            if (text.compare(i, f.size(), f) == 0) {
                model += t;
                i += f.size();
                ++count;
            } else {
                model += text[i++];
            }
        }
        edit->set_text(text.c_str());
        // The model starts at offset 0, so the cursor must too; from another place, runs such as
        // "aaa" could be paired differently.
        select(*edit, 0, 0, 0, -1);
        EXPECT_EQ(edit->replace_all_text(from, to, true), count) << text;
        EXPECT_EQ(str(edit->get_text()), model) << text;
    }
}

TEST_F(GuiTextEditCommandsTest, ContextMenuEntriesAndReadOnlyRefusals)
{
    edit->set_text("");
    GuiMenu* menu = new GuiMenu(edit);  // destroyed below
    edit->fill_menu(*menu);
    std::vector<std::string> names;
    std::vector<bool> enabled;
    for (unsigned i = 0; i < menu->get_items().get_count(); ++i) {
        const GuiMenuItem* item = menu->get_items()[i];
        // Skipped in both lists, so that names and enabled flags keep the same index.
        if (item->is_separator()) continue;
        names.push_back(str(item->get_name()));
        enabled.push_back(item->is_enabled());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Undo", "Redo", "Cut          ", "Copy", "Paste", "Delete"}));
    // With no text, selection or history, only Paste has something it could do.
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, true, false}));
    menu->destroy();

    edit->set_text("abc");
    edit->set_read_only(true);
    // A real selection makes sure that the zeros below come from the read-only state and not from
    // having nothing to cut or delete.
    select(*edit, 0, 0, 0, 2);
    EXPECT_EQ(edit->on_edit_cut(), 0);
    EXPECT_EQ(edit->on_edit_paste(), 0);
    EXPECT_EQ(edit->on_edit_delete(), 0);
    EXPECT_EQ(edit->do_paste("zz"), 0);
    EXPECT_EQ(lines(), (Lines{"abc"}));
    EXPECT_EQ(edit->undo_count(), 0u);
}

}  // namespace
