// The editor's input: mouse gestures, the wheel, typed text, the special
// keys with their undo steps, the shortcuts and the focus.
#include <algorithm>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/text_editor/gui_text_edit.h"

namespace E = GuiEvents;

namespace {
bool ctrl() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL); }
bool shift() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT); }
}  // namespace

// Column -1 means that there is no cursor yet. Code that indexes a line with the cursor calls this
// first; it picks the start of the text and leaves an existing cursor alone.
void GuiTextEdit::ensure_cursor()
{
    if (m_cursor_column != -1) return;
    m_cursor_line = 0;
    m_cursor_column = 0;
}

// Returns 1 for an event used up here. Mouse move, enter and leave do their work and still go on
// to the base class, as does a paste that inserts nothing.
int GuiTextEdit::process_event(const CoreString& event)
{
    if (event == E::s_widget_focus_in) return 1;
    // Crossing the editor's edge disarms the click, so a double or triple click selects only after
    // a plain press made since then. Without that press it is treated as a plain press itself.
    if (event == E::s_mouse_enter || event == E::s_mouse_leave) m_click_armed = false;
    if (event == E::s_mouse_move) {
        const Gui::MouseCursorId wanted = Gui::is_mouse_over_widget(this) ? Gui::MOUSE_CURSOR_INSERT : Gui::MOUSE_CURSOR_DEFAULT;
        if (get_mouse_cursor() != wanted) set_mouse_cursor(wanted);
    }
    // Ctrl+V and the middle button only request the text; inserting it and reporting the change
    // are done here.
    if (event == E::s_paste && !m_read_only) {
        if (do_paste(Gui::get_event_text())) {
            on_changed();
            return 1;
        }
    }
    if (event == E::s_mouse_wheel && Gui::is_mouse_over_widget(this)) return on_wheel();
    if (event == E::s_mouse_up) {
        if (Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_LEFT) {
            const CoreString selected = get_text_selected();
            // Selected text goes to the selection buffer when the left button is released, which
            // is what a middle click pastes from.
            if (!selected.is_empty()) {
                Gui::copy_to_selection_buffer(selected);
                return 1;
            }
        }
    }
    if (event == E::s_mouse_down) {
        // Focus is taken before the hit test, so a press that the test rejects still focuses the
        // editor and then goes on to the base class.
        set_focus();
        if (Gui::is_mouse_over_widget(this)) {
            on_mouse_press();
            return 1;
        }
    }
    if (event == E::s_mouse_drag && Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT)) {
        int column = 0, line = 0;
        get_current_mouse_location(column, line);
        if (m_cursor_column == -1) ensure_cursor();
        // The cursor is the fixed end of a selection and m_selection_line/m_selection_column the
        // moving one, so a drag leaves the cursor where the press put it. A selection column of -1
        // means that nothing is selected.
        m_selection_line = line;
        m_selection_column = column;
        // Counted in characters, not as a position in the string, so that Up and Down can find the
        // matching place in lines whose characters differ in size.
        m_preferred_column = get_character_count_from_position(line_at(line), column);
        valid_text_selection();
        if (!m_highlight_partial) select_highlighted_word();
        focus_on_cursor();
        redraw();
        return 1;
    }
    if (has_focus()) {
        if (event == E::s_key_up) return 1;
        if (event == E::s_key_down) {
            const int handled = on_key_down();
            // A zero lets the key go on to the base class, for instance text typed into a
            // read-only editor or Ctrl with a letter that is no shortcut.
            if (handled) return handled;
        }
    }
    if (event == E::s_widget_focus_out) {
        if (m_modified_count > 0) raise_event(E::s_text_edit_validate);
        redraw();
        return 1;
    }
    return GuiWidget::process_event(event);
}

int GuiTextEdit::on_wheel()
{
    const int dy = Gui::get_mouse_dy();
    if (ctrl()) {
        if (dy < 1) zoom_in();
        else zoom_out();
        return 1;
    }
    // process_event() returns this zero directly, so with the scrollbar hidden the base class does
    // not get the wheel event either.
    if (!is_widget_visible(*m_vscroll)) return 0;
    const int lp = get_text_line_height();
    if (dy < 1) {
        m_first_line = std::max(m_first_line - 3, 0);
    } else {
        m_first_line += 3;
        const int hh = is_widget_visible(*m_hscroll) ? m_hscroll->get_height() : 0;
        const int fit = lp > 0 ? (get_height() - hh) / lp : 0;
        // Stops where the last line reaches the bottom. With 100 lines and 24 that fit, a first
        // line of 75 becomes 78, and as 100 < 102 it is set back to 76. A text shorter than the
        // view would give a negative number, hence the max with 0.
        if (m_index.count() < m_first_line + fit) m_first_line = std::max(m_index.count() - fit, 0);
    }
    // m_first_line already holds the new place, so the scrollbar is muted while it is brought into
    // line and does not report the move back.
    m_vscroll->set_mute(true);
    m_vscroll->set_offset(lp * m_first_line);
    m_vscroll->set_mute(false);
    redraw();
    return 1;
}

void GuiTextEdit::on_mouse_press()
{
    const Gui::MouseButtonId button = Gui::get_event_mouse_button();
    if (button != Gui::MOUSE_BUTTON_ID_LEFT) {
        if (button == Gui::MOUSE_BUTTON_ID_RIGHT) {
            popup_menu();
        } else if (button == Gui::MOUSE_BUTTON_ID_MIDDLE && !m_read_only) {
            // The cursor must move before the paste is requested, since the text is to land under
            // the pointer.
            set_cursor_on_mouse();
            Gui::paste_from_selection_buffer();
        }
        return;
    }
    // Shift extends from the present cursor, so it needs one; with no cursor the press falls to
    // the cases below.
    if (shift() && m_cursor_column != -1) {
        int column = 0, line = 0;
        get_current_mouse_location(column, line);
        m_selection_line = line;
        m_selection_column = column;
        valid_text_selection();
    } else if (Gui::is_double_click() && m_click_armed) {
        // Double click: the cursor itself moves back to the start of the group, then a copy of it
        // runs forward to give the other end. The cursor thus ends up as the left end of the
        // selection.
        m_selection_column = -1;
        get_previous_group_position(m_cursor_column, m_cursor_line);
        focus_on_cursor();
        int column = m_cursor_column, line = m_cursor_line;
        get_next_group_position(column, line);
        m_selection_line = line;
        m_selection_column = column;
        // Read only after both ends are set, as it takes the text between them. It becomes the
        // word to highlight, matched whole and by case.
        m_highlighted_word = get_text_selected();
        m_highlight_partial = false;
        m_highlight_case_sensitive = true;
    } else if (Gui::is_triple_click() && m_click_armed) {
        // Triple click selects the whole line backwards: in a line of length 12 the cursor goes to
        // column 12 and the moving end to 0. The highlighted word is emptied, so a line is not
        // searched for as a word.
        m_selection_column = -1;
        get_previous_group_position(m_cursor_column, m_cursor_line);
        m_cursor_column = static_cast<int>(line_at(m_cursor_line).get_length());
        m_selection_line = m_cursor_line;
        m_selection_column = 0;
        m_highlighted_word = CoreString();
        m_highlight_partial = false;
        m_highlight_case_sensitive = true;
    } else {
        // A plain press arms the double and triple click, places the cursor and drops the old
        // selection.
        m_click_armed = true;
        int column = 0, line = 0;
        get_current_mouse_location(column, line);
        m_cursor_line = line;
        m_cursor_column = column;
        m_preferred_column = get_character_count_from_position(line_at(line), column);
        m_selection_column = -1;
        valid_text_selection();
        if (!m_highlight_partial) select_highlighted_word();
    }
    focus_on_cursor();
    redraw();
}

// ---- Keys -------------------------------------------------------------------------------------------------------

void GuiTextEdit::end_edit()
{
    // Closes the undo step that the caller opened with start_undo(). The cursor must already be at
    // its final place, because that position is handed over with the step.
    stop_undo(m_cursor_line, m_cursor_column);
    m_layout_dirty = true;
    set_is_dirty(true);
    redraw();
    on_changed();
}

// Ends a move that picks a new column: Left, Right, Home and End. Up, Down and the page keys
// finish on their own, because storing the preferred column after each of them would lose it on
// the first short line.
int GuiTextEdit::end_move()
{
    // With a selection the moving end is the one that was just moved, so the preferred column is
    // taken from there.
    const bool selection = m_selection_column != -1;
    m_preferred_column = get_character_count_from_position(line_at(selection ? m_selection_line : m_cursor_line),
                                                           selection ? m_selection_column : m_cursor_column);
    valid_text_selection();
    if (!m_highlight_partial) select_highlighted_word();
    focus_on_cursor();
    redraw();
    return 1;
}

// Tries the key as a shortcut first, then as a special key if it carries no text, and last as
// typed text. A shortcut that returns 0 goes on down the list, which is how Ctrl+Left and
// Ctrl+Home reach on_special_key().
int GuiTextEdit::on_key_down()
{
    if (!m_highlight_partial) m_highlighted_word = CoreString();
    const CoreString text = Gui::get_key_pressed_text();
    // Many keyboards report AltGr, the right Alt key, together with Ctrl. Such a key types a
    // character, so it must not count as a shortcut.
    const bool control = ctrl() && !Gui::is_key_down(Gui::KEY_ID_RIGHT_ALT);
    if (control) {
        if (const int done = on_shortcut(Gui::get_last_key_pressed())) return done;
    }
    if (text.is_empty() || text[0] == '\0') return on_special_key(Gui::get_last_key_pressed());
    if (m_read_only || control) return 0;
    ensure_cursor();
    // Opened before the selection is removed, so that the removal and the typed text form one undo
    // step that starts from the old cursor.
    start_undo(ActionList::ACTION_LIST_TYPING, m_cursor_line, m_cursor_column);
    remove_text_selected();
    insert_text(m_cursor_line, m_cursor_column, text);
    // Moves by the size of the first character, not by 1: one that takes 2 positions moves the
    // column by 2. The cap keeps the step within the inserted text.
    m_cursor_column += static_cast<int>(std::min(get_next_character_increment(text, 0), text.get_length()));
    stop_undo(m_cursor_line, m_cursor_column);
    m_selection_column = -1;
    m_layout_dirty = true;
    set_is_dirty(true);
    valid_text_selection();
    m_preferred_column = get_character_count_from_position(line_at(m_cursor_line), m_cursor_column);
    redraw();
    on_changed();
    return 1;
}

// Returns 0 if the key was not used. Select all and plain copy also work in a read-only editor;
// the shortcuts that change text give 0 there. Letters are compared in lower case even with Shift
// held, so Shift is tested separately.
int GuiTextEdit::on_shortcut(const int& key)
{
    const bool writable = !m_read_only;
    switch (key) {
    case 'l':
        if (!writable) return 0;
        remove_lines_of_selection();
        return 1;
    case 'a':
        select_all();
        focus_on_cursor();
        redraw();
        return 1;
    case 'c':
        if (shift()) {
            if (!writable) return 0;
            return on_comment_lines() ? 1 : 0;
        }
        return on_edit_copy(false);
    case 'x':
        if (!writable) return 0;
        if (shift()) {
            if (!on_uncomment_lines()) return 0;
            on_changed();
            return 1;
        }
        on_edit_copy(true);
        on_changed();
        return 1;
    case 'z':
        if (!writable) return 0;
        if (shift()) do_redo();
        else do_undo();
        on_changed();
        return 1;
    case 'v':
        if (!writable) return 0;
        Gui::paste_from_clipboard();
        return 1;
    case 'd':
        if (!writable) return 0;
        on_duplicate_lines();
        on_changed();
        return 1;
    default: return 0;
    }
}

void GuiTextEdit::remove_lines_of_selection()
{
    ensure_cursor();
    valid_text_selection();
    start_undo(ActionList::ACTION_LIST_REMOVE_LINES, m_cursor_line, m_cursor_column);
    if (m_selection_column == -1) {
        remove_line(m_cursor_line);
        // The text keeps at least one line, if only an empty one. The clamp further down relies on
        // this: with no lines its upper bound would be -1, below its lower bound.
        if (m_index.count() == 0) insert_line(0, CoreString(), nullptr);
    } else {
        // The selection may run either way, so its ends are sorted by line and then by column.
        const bool cursor_upper = m_cursor_line < m_selection_line ||
                                  (m_cursor_line == m_selection_line && m_cursor_column <= m_selection_column);
        const int upper = cursor_upper ? m_cursor_line : m_selection_line;
        const int lower = cursor_upper ? m_selection_line : m_cursor_line;
        const int lower_column = m_cursor_line == m_selection_line ? m_cursor_column
                                                                    : (cursor_upper ? m_selection_column : m_cursor_column);
        const int last = lower_column == 0 && lower > upper ? lower - 1 : lower;
        for (int l = upper; l <= last; ++l) remove_line(upper);
        if (m_index.count() == 0) insert_line(0, CoreString(), nullptr);
        m_cursor_line = std::min(upper, m_index.count() - 1);
        m_cursor_column = 0;
    }
    m_cursor_line = std::clamp(m_cursor_line, 0, m_index.count() - 1);
    // The line now under the cursor may be shorter than the removed one.
    m_cursor_column = std::min(m_cursor_column, static_cast<int>(line_at(m_cursor_line).get_length()));
    m_selection_column = -1;
    end_edit();
}

int GuiTextEdit::on_special_key(const int& key)
{
    const bool writable = !m_read_only;
    const int last = m_index.count() - 1;
    // A move: collapse or start the selection, then move the moving end.
    const auto moving_end = [&](const bool& collapse_to_end) -> std::pair<int*, int*> {
        ensure_cursor();
        if (shift()) {
            // The first Shift move starts the selection at the cursor, which then stays put as the
            // fixed end while the returned pointers move the other one.
            if (m_selection_column == -1) {
                m_selection_line = m_cursor_line;
                m_selection_column = m_cursor_column;
            }
            return {&m_selection_line, &m_selection_column};
        }
        // Without Shift the cursor first jumps to the moving end, and the key's own step is added
        // to that: with the cursor at column 2 and the selection end at 7, Left gives 6. Home and
        // End pass false and start from the cursor's own line.
        if (collapse_to_end && m_selection_column != -1) {
            m_cursor_line = m_selection_line;
            m_cursor_column = m_selection_column;
        }
        m_selection_column = -1;
        return {&m_cursor_line, &m_cursor_column};
    };
    switch (key) {
    case Gui::KEY_ID_LEFT: {
        auto [line, column] = moving_end(true);
        const CoreString& s = line_at(*line);
        if (ctrl()) {
            // -1 forces the step to the previous line, which the check below carries out.
            // Otherwise the column is left to the group search.
            if (*column == 0 && !s.is_empty() && s[0] == ' ') *column = -1;
            else get_previous_group_position(*column, *line);
        } else {
            *column -= static_cast<int>(get_previous_character_increment(s, *column));
        }
        // A negative column stands for a step over the line's start: it becomes the end of the
        // line above, or column 0 on the first line.
        if (*column < 0) {
            if (*line > 0) {
                --*line;
                *column = static_cast<int>(line_at(*line).get_length());
            } else {
                *column = 0;
            }
        }
        return end_move();
    }
    case Gui::KEY_ID_RIGHT: {
        auto [line, column] = moving_end(true);
        if (ctrl()) {
            // At the end of a line the search for the next group starts from the beginning of the
            // next line.
            if (*column >= static_cast<int>(line_at(*line).get_length()) && *line < last) {
                ++*line;
                *column = 0;
            }
            get_next_group_position(*column, *line);
        } else {
            *column += static_cast<int>(get_next_character_increment(line_at(*line), *column));
        }
        if (*column > static_cast<int>(line_at(*line).get_length()) && *line < last) {
            ++*line;
            *column = 0;
        }
        return end_move();
    }
    case Gui::KEY_ID_UP:
    case Gui::KEY_ID_DOWN:
    case Gui::KEY_ID_PAGE_UP:
    case Gui::KEY_ID_PAGE_DOWN: {
        const bool up = key == Gui::KEY_ID_UP || key == Gui::KEY_ID_PAGE_UP;
        const bool page = key == Gui::KEY_ID_PAGE_UP || key == Gui::KEY_ID_PAGE_DOWN;
        int step = 1;
        if (page) {
            const int hh = is_widget_visible(*m_hscroll) ? m_hscroll->get_height() : 0;
            const int lp = get_text_line_height();
            const int n = lp > 0 ? (get_height() - hh) / lp : 0;
            // A page keeps one line of overlap: with 24 lines that fit it moves by 23. It moves by
            // at least 1, even in a very low editor.
            step = n < 2 ? 1 : n - 1;
            ensure_cursor();
            const int at = shift() && m_selection_column != -1 ? m_selection_line : m_cursor_line;
            // No line is left to page to, so the move goes to the start of the first line or the
            // end of the last one.
            if ((up && at == 0) || (!up && at >= last)) {
                int* column = shift() && m_selection_column != -1 ? &m_selection_column : &m_cursor_column;
                *column = up ? 0 : static_cast<int>(line_at(at).get_length());
                valid_text_selection();
                focus_on_cursor();
                redraw();
                return 1;
            }
        }
        auto [line, column] = moving_end(true);
        // m_preferred_column is read but not changed here. A cursor that leaves character 20,
        // passes a line of 5 characters and reaches a long one is again placed by 20. Steps are
        // cut at the first and last line; Up on the first goes to its start, Down on the last to
        // its end.
        if (up) {
            if (*line == 0) {
                *column = 0;
            } else {
                *line = std::max(*line - step, 0);
                *column = get_position_from_character_count(line_at(*line), m_preferred_column);
            }
        } else {
            if (*line < last) {
                *line = std::min(*line + step, last);
                *column = get_position_from_character_count(line_at(*line), m_preferred_column);
            } else {
                *column = static_cast<int>(line_at(*line).get_length());
            }
        }
        valid_text_selection();
        if (!m_highlight_partial) select_highlighted_word();
        focus_on_cursor();
        redraw();
        return 1;
    }
    case Gui::KEY_ID_HOME: {
        auto [line, column] = moving_end(false);
        if (ctrl()) {
            *line = 0;
            *column = 0;
        } else {
            const int lead = get_begin_line_text_position(*line);
            const CoreString& s = line_at(*line);
            // Home switches between the first character of the text and column 0. With 4 leading
            // spaces and the cursor at column 9, repeated presses give 4, 0, 4. A line that does
            // not begin with a space goes straight to 0.
            if (!s.is_empty() && s[0] == ' ') *column = *column == lead ? 0 : lead;
            else *column = 0;
        }
        return end_move();
    }
    case Gui::KEY_ID_END: {
        auto [line, column] = moving_end(false);
        if (ctrl()) *line = last;
        *column = static_cast<int>(line_at(*line).get_length());
        return end_move();
    }
    case Gui::KEY_ID_BACKSPACE: {
        if (!writable) return 0;
        ensure_cursor();
        valid_text_selection();
        start_undo(ActionList::ACTION_LIST_BACKSPACE, m_cursor_line, m_cursor_column);
        if (m_selection_column != -1) {
            remove_text_selected();
        } else if (m_cursor_column == 0 && m_cursor_line > 0) {
            // At column 0 the line is joined to the one above: its text is appended there before
            // the line is removed. With "ab" above "cd" the result is "abcd", and the cursor
            // stands at the joint, column 2.
            const int previous = m_cursor_line - 1;
            const int joint = static_cast<int>(line_at(previous).get_length());
            insert_text(previous, joint, line_at(m_cursor_line));
            remove_line(m_cursor_line);
            m_cursor_line = previous;
            m_cursor_column = joint;
        } else if (m_cursor_column > 0) {
            const CoreString& s = line_at(m_cursor_line);
            if (get_begin_line_text_position(m_cursor_line) >= m_cursor_column) {
                const int size = m_tab_size > 0 ? m_tab_size : 1;
                // Within the leading spaces Backspace returns to the previous multiple of the tab
                // size: with size 4, column 6 goes back 2 and column 8 goes back 4. The column is
                // above 0 here, so a multiple is at least one full size and the result cannot be
                // negative.
                const int back = m_cursor_column % size == 0 ? size : m_cursor_column % size;
                remove_text(m_cursor_line, m_cursor_column - back, back);
                m_cursor_column -= back;
            } else {
                const int back = static_cast<int>(get_previous_character_increment(s, m_cursor_column));
                remove_text(m_cursor_line, m_cursor_column - back, back);
                m_cursor_column -= back;
            }
        }
        m_selection_column = -1;
        end_edit();
        return 1;
    }
    case Gui::KEY_ID_DELETE:
        if (!writable) return 1;
        on_edit_delete();
        return 1;
    case Gui::KEY_ID_TAB:
        if (!writable) return 0;
        indent(shift());
        return 1;
    case Gui::KEY_ID_ENTER:
    case Gui::KEY_ID_KEYPAD_ENTER: {
        if (!writable) return 0;
        ensure_cursor();
        valid_text_selection();
        start_undo(ActionList::ACTION_LIST_NEW_LINE, m_cursor_line, m_cursor_column);
        remove_text_selected();
        // Measured after the selection is gone, so the new line takes over the indentation of the
        // text that remains.
        const int n = get_begin_line_text_position(m_cursor_line);
        // A copy, because the lines are changed below while both halves are still being cut from
        // it.
        const CoreString s = line_at(m_cursor_line);
        const unsigned at = static_cast<unsigned>(std::clamp(m_cursor_column, 0, static_cast<int>(s.get_length())));
        // The head goes in as a new line at the cursor's index, which pushes the old line down by
        // one; that one is then overwritten with the indentation and the tail. "    foo bar" split
        // at column 8 gives "    foo " and "    bar", with the cursor at column 4 of the second.
        insert_line(m_cursor_line, s.sub_string(0, at), nullptr);
        CoreString rest;
        for (int k = 0; k < n; ++k) rest += ' ';
        rest += s.sub_string(at);
        set_line(m_cursor_line + 1, rest);
        ++m_cursor_line;
        m_cursor_column = n;
        m_selection_column = -1;
        stop_undo(m_cursor_line, m_cursor_column);
        m_layout_dirty = true;
        set_is_dirty(true);
        valid_text_selection();
        redraw();
        on_changed();
        return 1;
    }
    case Gui::KEY_ID_ESCAPE:
        // In a read-only editor Escape drops the selection and scrolls to the end of the
        // scrollbar's range. A writable one is just redrawn, and the key counts as used in both
        // cases.
        if (m_read_only) {
            deselect_all();
            m_vscroll->set_offset(static_cast<int>(m_vscroll->get_range()));
        }
        redraw();
        return 1;
    default: return 0;
    }
}

void GuiTextEdit::indent(const bool& back)
{
    // Without a cursor there is no line to indent. Leaving before start_undo() keeps an undo step
    // from staying open.
    if (m_cursor_column == -1) return;
    valid_text_selection();
    start_undo(ActionList::ACTION_LIST_INDENT, m_cursor_line, m_cursor_column);
    const int size = m_tab_size > 0 ? m_tab_size : 1;
    CoreString spaces;
    for (int k = 0; k < size; ++k) spaces += ' ';
    if (m_selection_column == -1) {
        if (!back) {
            const CoreString tab = get_tabulation(line_at(m_cursor_line), m_cursor_column);
            insert_text(m_cursor_line, m_cursor_column, tab);
            m_cursor_column += static_cast<int>(tab.get_length());
        } else {
            // Searches with copies, so that the cursor stays in place until the case is known.
            int g = m_cursor_column, gl = m_cursor_line;
            get_previous_group_position(g, gl);
            const int l = get_begin_line_text_position(m_cursor_line);
            if (gl == m_cursor_line && g < l) {
                // The group before the cursor starts inside the leading spaces, so one tab size of
                // them is removed, or all if there are fewer. With size 4, 6 spaces lose 4 and the
                // cursor goes to 2; 3 spaces lose 3 and it goes to 0.
                const int removed = l > size ? size : l;
                remove_text(m_cursor_line, 0, removed);
                m_cursor_column = l > size ? l - size : 0;
            } else {
                // Behind the indentation no text is removed; the cursor just moves back, no
                // further than the first character of the text. With size 4 and 4 leading spaces,
                // column 10 becomes 6 and column 6 becomes 4.
                m_cursor_column = std::max(std::max(m_cursor_column - size, l), 0);
            }
        }
    } else if (m_selection_line == m_cursor_line) {
        // The left end is noted before the removal, since the tab takes the place of the selected
        // text from there.
        const int a = std::min(m_cursor_column, m_selection_column);
        remove_text_selected();
        const CoreString tab = get_tabulation(line_at(m_cursor_line), a);
        insert_text(m_cursor_line, a, tab);
        m_cursor_column = a + static_cast<int>(tab.get_length());
    } else {
        const bool cursor_upper = m_cursor_line < m_selection_line;
        const int upper = cursor_upper ? m_cursor_line : m_selection_line;
        const int lower = cursor_upper ? m_selection_line : m_cursor_line;
        const int lower_column = cursor_upper ? m_selection_column : m_cursor_column;
        // As in remove_lines_of_selection(), a lower end at column 0 leaves its line out. The two
        // lines differ here, so lower - 1 is not above upper.
        const int last = lower_column == 0 ? lower - 1 : lower;
        for (int l = upper; l <= last; ++l) {
            if (!back) {
                insert_text(l, 0, spaces);
            } else {
                // A line with less indentation than a tab loses only what it has: 2 spaces with
                // size 4 lose 2.
                const int lead = std::min(size, get_begin_line_text_position(l));
                if (lead > 0) remove_text(l, 0, lead);
            }
        }
        (cursor_upper ? m_cursor_column : m_selection_column) = 0;
        // The ends are stretched to whole lines, so that pressing Tab again shifts the same lines.
        // A lower end at column 0 stays there, otherwise the next press would take in one line
        // more.
        if (lower_column != 0)
            (cursor_upper ? m_selection_column : m_cursor_column) = static_cast<int>(line_at(lower).get_length());
    }
    stop_undo(m_cursor_line, m_cursor_column);
    m_layout_dirty = true;
    set_is_dirty(true);
    valid_text_selection();
    redraw();
    on_changed();
}
