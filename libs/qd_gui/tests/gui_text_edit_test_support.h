/*
 * Opens up a text editor so tests can edit it, inspect it and undo it without real key presses.
 * Each editing helper brackets its primitives between start_undo and stop_undo, passing the cursor
 * before and after, so the undo list fills as it would from the keyboard. undo_all and redo_all
 * then run those steps through the editor's own commands. The fixture puts one such editor in a
 * window and logs four of its events. Columns and lengths are counted in bytes, not characters,
 * throughout the helpers.
 */
#pragma once
// A text editor whose state and protected operations the tests reach, with
// the steps the keyboard records (typing, Backspace, Enter, paste, Ctrl+L)
// made from the editing primitives, and clips recorded instead of handed
// to FLTK.

#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "qd_gui/text_editor/gui_text_edit.h"

// Uses the stored length, so a zero byte inside the text doesn't cut the copy short.
inline std::string str(const CoreString& s) { return std::string(s.get_data(), s.get_length()); }

class ProbeTextEdit : public GuiTextEdit {
public:
    using GuiTextEdit::GuiTextEdit;
    using T = GuiTextEdit::ActionList::Type;

    std::string line(const int& i) const { return str(line_at(i)); }
    const CoreString& line_string(const int& i) const { return line_at(i); }
    GuiTextEditLineInfo& info(const int& i) { return m_index.info(i); }
    // These four return references, so a test can place the cursor or selection directly. Nothing
    // is checked or raised on such a write, so the test must choose a valid position.
    int& cursor_line() { return m_cursor_line; }
    int& cursor_column() { return m_cursor_column; }
    int& selection_line() { return m_selection_line; }
    int& selection_column() { return m_selection_column; }
    int modified_count() const { return m_modified_count; }
    unsigned undo_count() const { return m_undo_steps.get_count(); }
    unsigned redo_count() const { return m_redo_steps.get_count(); }
    int number_column_width() const { return m_number_column_width; }
    const unsigned char* number_column_color() const { return m_number_column_color; }
    bool comment_pass_running() const { return m_comment_blocks_running; }
    int comment_pass_next_line() const { return m_comment_blocks_next_line; }
    GuiScrollbar& vscroll() { return *m_vscroll; }
    std::string highlighted_word() const { return str(m_highlighted_word); }
    void select_highlighted_word_for_test() { select_highlighted_word(); }
    int first_line() const { return m_first_line; }
    // Writable, so a test can lower the limit and reach it with short lines.
    int& max_drawn_bytes() { return m_max_drawn_bytes; }

    using GuiTextEdit::get_character_count_from_position;
    using GuiTextEdit::get_cursor_index_from_mouse;
    using GuiTextEdit::get_next_character_increment;
    using GuiTextEdit::get_next_group_position;
    using GuiTextEdit::get_position_from_character_count;
    using GuiTextEdit::get_previous_character_increment;
    using GuiTextEdit::get_previous_group_position;
    using GuiTextEdit::get_tabulation;
    using GuiTextEdit::valid_text_selection;
    using GuiTextEdit::do_paste;
    void fill_menu(GuiMenu& menu) { fill_popup_menu(menu); }

    void scan() { compute_syntax_color(0, get_lines_count() - 1); }
    // The block-comment pass to its end, one update at a time.
    int run_comment_pass()
    {
        int updates = 0;
        // Runs at least one update even when no pass is under way yet, so the result is never 0.
        // The cap keeps a pass that never ends from hanging the test; a result of 100000 points to
        // that.
        do {
            widget_update();
            ++updates;
        } while (m_comment_blocks_running && updates < 100000);
        return updates;
    }

    // The keyboard's steps, built the way the input handling records them.
    void type(const std::string& text)
    {
        // A column of -1 is no usable offset, so typing then begins at the start of the line.
        if (m_cursor_column == -1) m_cursor_column = 0;
        start_undo(T::ACTION_LIST_TYPING, m_cursor_line, m_cursor_column);
        insert_text(m_cursor_line, m_cursor_column, CoreString(text.c_str()));
        // Advances by bytes and stays on the same line, so the text should hold no line break. A
        // two-byte UTF-8 letter typed at column 3 leaves the cursor at 5.
        m_cursor_column += static_cast<int>(text.size());
        stop_undo(m_cursor_line, m_cursor_column);
    }
    void backspace()
    {
        start_undo(T::ACTION_LIST_BACKSPACE, m_cursor_line, m_cursor_column);
        // The step is the byte size of the character before the cursor: with a two-byte letter
        // before column 5, bytes 3 and 4 go and the cursor lands on 3. Lines are not joined here,
        // so the cursor should stand past column 0.
        const int step = static_cast<int>(get_previous_character_increment(line_at(m_cursor_line), m_cursor_column));
        remove_text(m_cursor_line, m_cursor_column - step, step);
        m_cursor_column -= step;
        stop_undo(m_cursor_line, m_cursor_column);
    }
    void enter()
    {
        start_undo(T::ACTION_LIST_NEW_LINE, m_cursor_line, m_cursor_column);
        // A copy, not a reference: set_line below shortens the line, and the tail is still needed
        // after that. "hello world" split at 5 becomes "hello" and " world", with the cursor at
        // column 0 of the second.
        const CoreString s = line_at(m_cursor_line);
        set_line(m_cursor_line, s.sub_string(0, static_cast<unsigned>(m_cursor_column)));
        insert_line(m_cursor_line + 1, s.sub_string(static_cast<unsigned>(m_cursor_column)), nullptr);
        ++m_cursor_line;
        m_cursor_column = 0;
        stop_undo(m_cursor_line, m_cursor_column);
    }
    void paste(const std::string& text)
    {
        // Differs from type() in the action kind, and in leaving a column of -1 as it is. The
        // cursor stays on its line here too, so the text should be a single line.
        start_undo(T::ACTION_LIST_PASTE, m_cursor_line, m_cursor_column);
        insert_text(m_cursor_line, m_cursor_column, CoreString(text.c_str()));
        m_cursor_column += static_cast<int>(text.size());
        stop_undo(m_cursor_line, m_cursor_column);
    }
    void kill_line(const int& index)
    {
        int column = 0;
        start_undo(T::ACTION_LIST_REMOVE_LINES, index, column);
        remove_line(index);
        // The step is recorded at the removed line's index, column 0; the editor's own cursor
        // members are not moved by this helper.
        stop_undo(index, 0);
    }
    // Removes from (l0, c0) to (l1, c1) as one step of its own.
    void remove_range(const int& l0, const int& c0, const int& l1, const int& c1)
    {
        // remove_text_selected takes its range from the editor's members, so both ends are set
        // first. The undo step thus starts at (l0, c0), and it ends wherever the removal leaves
        // the cursor.
        m_cursor_line = l0;
        m_cursor_column = c0;
        m_selection_line = l1;
        m_selection_column = c1;
        start_undo(T::ACTION_LIST_CUT, m_cursor_line, m_cursor_column);
        remove_text_selected();
        stop_undo(m_cursor_line, m_cursor_column);
    }
    bool undo_all()
    {
        // Loops on the remaining count, with a guard in case an undo leaves that count unchanged;
        // the result is then false instead of an endless loop.
        for (int guard = 0; m_undo_steps.get_count() > 0 && guard < 1000000; ++guard) on_edit_undo();
        return m_undo_steps.get_count() == 0;
    }
    bool redo_all()
    {
        // The same loop over the redo steps; true means none are left.
        for (int guard = 0; m_redo_steps.get_count() > 0 && guard < 1000000; ++guard) on_edit_redo();
        return m_redo_steps.get_count() == 0;
    }

    std::vector<std::string> clips;
    // Clips reach FLTK only inside a real drawing pass.
    bool real_clips = false;

protected:
    void push_clip(const int& x, const int& y, const int& w, const int& h) override
    {
        // Recorded as "x,y,w,h", for example "10,10,50,20", whether or not the clip is passed on.
        clips.push_back(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                        std::to_string(h));
        if (real_clips) GuiTextEdit::push_clip(x, y, w, h);
    }
    void pop_clip() override
    {
        // Pops leave no record. real_clips has to keep its value between a push and its pop, or
        // the base class's calls no longer pair up.
        if (real_clips) GuiTextEdit::pop_clip();
    }
};

// The runs of a kind other than none, as (start, length, type) triples.
struct Run {
    uint32_t start, length;
    int type;
    // Lets whole vectors of runs be compared in a single assertion.
    bool operator==(const Run& o) const { return start == o.start && length == o.length && type == o.type; }
};
inline std::vector<Run> live_runs(const CoreVector<GuiTextEditLineInfo::SyntaxColor>& runs)
{
    std::vector<Run> out;
    // Keeps the order of the runs and leaves the gaps out, so tests list only the coloured
    // stretches.
    for (unsigned i = 0; i < runs.get_count(); ++i)
        if (runs[i].type != GuiTextEditLineInfo::SYNTAX_TYPE_NONE)
            out.push_back({runs[i].start, runs[i].length, static_cast<int>(runs[i].type)});
    return out;
}
// GoogleTest prints values through this operator, so a failed comparison shows runs like "(4, 7,
// 2)" instead of raw bytes.
inline std::ostream& operator<<(std::ostream& os, const Run& r)
{
    return os << "(" << r.start << ", " << r.length << ", " << r.type << ")";
}

// A window with one editor; the editor gives the focus back before the
// window goes (insert takes the focus, also in a window never shown).
class GuiTextEditFixture : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        edit = new ProbeTextEdit(*window, 10, 10, 300, 200);
        // Listening starts after the editor is built, so anything raised during construction isn't
        // in the log.
        log.listen(*edit, {GuiEvents::s_text_edit_modified, GuiEvents::s_text_edit_cursor_changed,
                           GuiEvents::s_text_edit_changed, GuiEvents::s_text_edit_font_size_changed});
    }
    void TearDown() override
    {
        // The null check covers a SetUp that stopped before the editor was made, as TearDown still
        // runs then.
        if (edit && edit->has_focus()) edit->lose_focus();
        GuiControlsTest::TearDown();
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < edit->get_lines_count(); ++i) out.push_back(edit->line(i));
        return out;
    }
    ProbeTextEdit* edit = nullptr;
    EventLog log;
};

inline CoreVector<CoreString> words(const std::vector<std::string>& list)
{
    CoreVector<CoreString> out;
    // Goes through c_str(), so a word ends at its first zero byte; order and duplicates are kept.
    for (const std::string& w : list) out.add(CoreString(w.c_str()));
    return out;
}
