// The editor's editing commands: clipboard, delete, comment and uncomment,
// duplicate, find, find-and-replace, replace-all and the context menu.
#include <algorithm>
#include <utility>
#include <vector>

#include "qd_gui/core/gui.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/text_editor/gui_text_edit.h"

namespace {
// Changes the text in m_index at the place given by two positions, the cursor and the selection,
// where a column of -1 means that the position is not set. An editing command brings these into
// range with valid_text_selection or a clamp of its own, opens an undo step with the cursor as it
// was, alters lines, moves the cursor and closes the step with the cursor as it is now. Raising
// m_layout_dirty leaves measuring to the next draw. Searching stores a match as cursor at its
// start and selection at its end, which is the form that the replace command checks for. The
// context menu leads back into the same commands.
CoreString lowered(const CoreString& s, const bool& case_sensitive)
{
    // ASCII only, so positions found in the copy are those of the original.
    return case_sensitive ? s : s.get_lower_case();
}
}  // namespace

// ---- Clipboard --------------------------------------------------------------------------------------------------

int GuiTextEdit::on_edit_copy(bool cut)
{
    // Both positions are needed to copy. Without a selection the command still returns 1 and
    // leaves the clipboard as it was.
    if (m_cursor_column == -1 || m_selection_column == -1) return 1;
    // The copy comes before the removal below, because get_text_selected reads the text that
    // remove_text_selected takes out.
    Gui::copy_to_clipboard(get_text_selected(), nullptr);
    // With cut set on a read-only editor, the text is still copied but nothing is removed, so no
    // undo step is opened.
    if (cut && !m_read_only) {
        start_undo(ActionList::ACTION_LIST_CUT, m_cursor_line, m_cursor_column);
        remove_text_selected();
        stop_undo(m_cursor_line, m_cursor_column);
        m_layout_dirty = true;
        set_is_dirty(true);
        redraw();
    }
    return 1;
}

// Returns 0 for a read-only editor before the clipboard is touched, whereas on_edit_copy(true)
// called directly would still copy.
int GuiTextEdit::on_edit_cut()
{
    if (m_read_only) return 0;
    return on_edit_copy(true);
}

// Only asks Gui for the clipboard. The insertion itself is the work of do_paste, which receives
// the text as an argument.
int GuiTextEdit::on_edit_paste()
{
    if (m_read_only) return 0;
    Gui::paste_from_clipboard();
    return 1;
}

// Replaces the selection, if there is one, by text that may span lines. The cursor line is cut in
// two at the cursor: the first piece joins the part before it and the last piece joins the part
// after it.
int GuiTextEdit::do_paste(const CoreString& text)
{
    if (m_read_only) return 0;
    CoreVector<CoreString> pieces;
    // Tabs are expanded before splitting, so the lengths used for the cursor column below are
    // those of the text really stored. The code relies on at least one piece coming back, since
    // pieces[0] is read without a check.
    split_line(expand_tabs(text), pieces);
    // An editor without a cursor takes the paste at the very start of the text.
    if (m_cursor_column == -1) {
        m_cursor_line = 0;
        m_cursor_column = 0;
    }
    valid_text_selection();
    // The step opens before the selection is removed, so that the removal and the insertion are
    // undone together.
    start_undo(ActionList::ACTION_LIST_PASTE, m_cursor_line, m_cursor_column);
    remove_text_selected();
    // The position is read only now, after remove_text_selected, which may have moved the cursor.
    // The clamps keep it inside the text that is left.
    const int line = std::clamp(m_cursor_line, 0, m_index.count() - 1);
    const CoreString& current = m_index.line(line);
    const unsigned column = static_cast<unsigned>(std::clamp(m_cursor_column, 0, static_cast<int>(current.get_length())));
    // Both halves are copies, taken before a line is inserted or replaced, because current refers
    // to the line inside m_index that is about to change.
    const CoreString before = current.sub_string(0, column);
    const CoreString after = current.sub_string(column);
    const int n = static_cast<int>(pieces.get_count());
    if (n == 1) {
        set_line(line, before + pieces[0] + after);
        m_cursor_line = line;
        m_cursor_column = static_cast<int>(before.get_length() + pieces[0].get_length());
    } else {
        // Several pieces go in as new lines ahead of the old one, which is pushed down and then
        // dropped. With line = 5 and n = 3 they land on 5, 6 and 7, the old line ends up at 8, and
        // that is line + n in the remove_line call.
        insert_line(line, before + pieces[0], nullptr);
        for (int k = 1; k < n; ++k) {
            CoreString piece = pieces[static_cast<unsigned>(k)];
            // Only the last piece receives the text that stood after the cursor.
            if (k == n - 1) piece += after;
            insert_line(line + k, piece, nullptr);
        }
        remove_line(line + n);
        m_cursor_line = line + n - 1;
        // The length of the last piece alone, without the tail, puts the cursor between the pasted
        // text and what followed it.
        m_cursor_column = static_cast<int>(pieces[static_cast<unsigned>(n - 1)].get_length());
    }
    m_selection_column = -1;
    // The preferred column counts characters, while m_cursor_column is a position in the string,
    // hence the conversion.
    m_preferred_column = get_character_count_from_position(line_at(m_cursor_line), m_cursor_column);
    stop_undo(m_cursor_line, m_cursor_column);
    m_layout_dirty = true;
    set_is_dirty(true);
    valid_text_selection();
    redraw();
    return 1;
}

// ---- Delete -------------------------------------------------------------------------------------------------------

int GuiTextEdit::on_edit_delete()
{
    if (m_read_only) return 0;
    if (m_cursor_column == -1) {
        m_cursor_line = 0;
        m_cursor_column = 0;
    }
    valid_text_selection();
    start_undo(ActionList::ACTION_LIST_DELETE, m_cursor_line, m_cursor_column);
    if (m_selection_column != -1) {
        remove_text_selected();
    } else {
        const int line = m_cursor_line;
        const CoreString& s = line_at(line);
        const int n = static_cast<int>(s.get_length());
        // The head is copied before the branches below, since they write to the line that s refers
        // to.
        const CoreString before = s.sub_string(0, static_cast<unsigned>(m_cursor_column));
        if (Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL) && m_cursor_column < n) {
            int column = m_cursor_column, l = line;
            get_next_group_position(column, l);
            set_line(line, before + s.sub_string(static_cast<unsigned>(column)));
        } else if (m_cursor_column >= n) {
            // At the end of a line the next line is joined to this one and then removed. On the
            // last line there is nothing to join and the text stays as it is.
            if (line + 1 < m_index.count()) {
                set_line(line, before + m_index.line(line + 1));
                remove_line(line + 1);
            }
        } else {
            // The length comes from get_next_character_increment instead of a fixed 1, so a
            // character stored in several bytes goes as a whole.
            remove_text(line, m_cursor_column, static_cast<int>(get_next_character_increment(s, m_cursor_column)));
        }
    }
    m_selection_column = -1;
    stop_undo(m_cursor_line, m_cursor_column);
    m_layout_dirty = true;
    set_is_dirty(true);
    redraw();
    on_changed();
    return 1;
}

// ---- Comments and duplicates -----------------------------------------------------------------------------------------

int GuiTextEdit::on_comment_lines()
{
    int column = m_cursor_column;
    start_undo(ActionList::ACTION_LIST_COMMENT, m_cursor_line, column);
    if (m_line_comments.is_empty()) return 0;  // the step is abandoned
    const CoreString starter = m_line_comments[0].word;
    if (m_cursor_column != -1) {
        valid_text_selection();
        // A selection within one line is treated like no selection: the whole line is commented,
        // not just the selected part, and it is commented even when blank.
        if (m_selection_column == -1 || m_selection_line == m_cursor_line) {
            insert_text(m_cursor_line, 0, starter);
            m_selection_line = m_cursor_line;
            m_selection_column = 0;
            m_cursor_column = static_cast<int>(line_at(m_cursor_line).get_length());
        } else {
            const int top = std::min(m_cursor_line, m_selection_line);
            const int bottom = std::max(m_cursor_line, m_selection_line);
            // Blank lines inside a block are left alone, so they do not gain a starter. The
            // selected columns play no part: a line touched at either end is commented from its
            // beginning.
            for (int l = top; l <= bottom; ++l)
                if (!line_at(l).get_trim().is_empty()) insert_text(l, 0, starter);
            // The selection grows to whole lines but keeps its direction. The upper end moves to
            // column 0 and the lower one to the end of its line, measured after the starter was
            // inserted.
            const bool cursor_top = m_cursor_line < m_selection_line;
            (cursor_top ? m_cursor_column : m_selection_column) = 0;
            (cursor_top ? m_selection_column : m_cursor_column) = static_cast<int>(line_at(bottom).get_length());
        }
    }
    stop_undo(m_cursor_line, m_cursor_column);
    m_layout_dirty = true;
    set_is_dirty(true);
    redraw();
    return 1;
}

int GuiTextEdit::on_uncomment_lines()
{
    int column = m_cursor_column;
    start_undo(ActionList::ACTION_LIST_COMMENT, m_cursor_line, column);
    if (m_line_comments.is_empty()) return 0;  // the step is abandoned
    const CoreString starter = m_line_comments[0].word;
    // Removes one starter from line l if the text there begins with it, and tells whether it did.
    // The starter is looked for after the leading blanks, so a comment that was indented by hand
    // is recognised as well as one that on_comment_lines put at column 0.
    const auto uncomment = [&](const int& l) {
        const int lead = get_begin_line_text_position(l);
        const CoreString& s = line_at(l);
        if (s.sub_string(static_cast<unsigned>(lead), starter.get_length()) != starter) return false;
        remove_text(l, lead, static_cast<int>(starter.get_length()));
        return true;
    };
    if (m_cursor_column != -1) {
        valid_text_selection();
        if (m_selection_column == -1 || m_selection_line == m_cursor_line) {
            // The line is selected only when a starter was really removed. Otherwise the cursor
            // and the selection stay as they were.
            if (uncomment(m_cursor_line)) {
                m_selection_line = m_cursor_line;
                m_selection_column = 0;
                m_cursor_column = static_cast<int>(line_at(m_cursor_line).get_length());
            }
        } else {
            const int top = std::min(m_cursor_line, m_selection_line);
            const int bottom = std::max(m_cursor_line, m_selection_line);
            // The result is ignored here: lines without a starter are skipped, and the block is
            // selected as a whole in either case.
            for (int l = top; l <= bottom; ++l) uncomment(l);
            const bool cursor_top = m_cursor_line < m_selection_line;
            (cursor_top ? m_cursor_column : m_selection_column) = 0;
            (cursor_top ? m_selection_column : m_cursor_column) = static_cast<int>(line_at(bottom).get_length());
        }
    }
    stop_undo(m_cursor_line, m_cursor_column);
    m_layout_dirty = true;
    set_is_dirty(true);
    redraw();
    return 1;
}

// Has three cases: without a selection the cursor line is doubled, a selection within a line is
// repeated right after itself, and one over several lines is repeated from its lower end. The
// cursor and the selection are not moved, so they stay on the upper or left copy.
int GuiTextEdit::on_duplicate_lines()
{
    if (m_cursor_column == -1) return 1;
    valid_text_selection();
    start_undo(ActionList::ACTION_LIST_DUPLICATE, m_cursor_line, m_cursor_column);
    if (m_selection_column == -1) {
        // The line's info is copied into a local and handed over with the text, so the new line
        // starts with the same level and colouring as its source.
        GuiTextEditLineInfo info = m_index.info(m_cursor_line);
        insert_line(m_cursor_line, m_index.line(m_cursor_line), &info);
        m_layout_dirty = true;
        set_is_dirty(true);
    } else if (m_selection_line == m_cursor_line) {
        const int a = std::min(m_cursor_column, m_selection_column);
        // The copy goes in at the right-hand end b whichever way the selection was made. Selecting
        // "bc" in "abcd" gives a = 1 and b = 3, and the line becomes "abcbcd".
        const int b = std::max(m_cursor_column, m_selection_column);
        insert_text(m_cursor_line, b, m_index.line(m_cursor_line).sub_string(static_cast<unsigned>(a),
                                                                             static_cast<unsigned>(b - a)));
    } else {
        const bool cursor_top = m_cursor_line < m_selection_line;
        const int ul = cursor_top ? m_cursor_line : m_selection_line;
        const int uc = cursor_top ? m_cursor_column : m_selection_column;
        const int ll = cursor_top ? m_selection_line : m_cursor_line;
        const int lc = cursor_top ? m_selection_column : m_cursor_column;
        // These two strings are taken before set_line overwrites the lower line. Its old content
        // is needed again at the end, as the last line of the copy.
        const CoreString upper_tail = m_index.line(ul).sub_string(static_cast<unsigned>(uc));
        const CoreString lower = m_index.line(ll);
        // The lower line becomes: its head, the copy of the selection, its rest.
        set_line(ll, lower.sub_string(0, static_cast<unsigned>(lc)) + upper_tail);
        for (int k = ul + 1; k < ll; ++k) {
            GuiTextEditLineInfo info = m_index.info(k);
            insert_line(ll + (k - ul), m_index.line(k), &info);
        }
        GuiTextEditLineInfo info = m_index.info(ll);
        insert_line(ll + (ll - ul), lower, &info);
    }
    stop_undo(m_cursor_line, m_cursor_column);
    redraw();
    return 1;
}

// ---- Find and replace ---------------------------------------------------------------------------------------------

bool GuiTextEdit::find_next_text(const CoreString& text, bool case_sensitive)
{
    if (text.is_empty()) return false;
    const CoreString needle = lowered(text, case_sensitive);
    const bool selection = m_selection_column != -1;
    const int start_line = std::clamp(selection ? m_selection_line : m_cursor_line, 0, m_index.count() - 1);
    const int start_column = std::max(selection ? m_selection_column : m_cursor_column, 0);
    const int count = m_index.count();
    for (int k = 0; k <= count; ++k) {
        const int l = (start_line + k) % count;
        const unsigned from = k == 0 ? static_cast<unsigned>(start_column) : 0u;
        const CoreString hay = lowered(m_index.line(l), case_sensitive);
        // The start column may lie beyond the end of the line, which is ruled out before find is
        // called.
        const unsigned at = from <= hay.get_length() ? hay.find(needle, from) : CoreString::npos;
        if (at == CoreString::npos) continue;
        m_cursor_line = l;
        m_cursor_column = static_cast<int>(at);
        m_selection_line = l;
        m_selection_column = static_cast<int>(at + needle.get_length());
        valid_text_selection();
        focus_on_cursor();
        redraw();
        return true;
    }
    redraw();
    return false;
}

// Replaces only when the selection is itself a match, as find_next_text leaves it, and then looks
// for the next one. A first call without such a selection therefore changes nothing and just
// selects a match. The result tells whether another match was found, not whether something was
// replaced.
bool GuiTextEdit::find_next_and_replace_text(const CoreString& text, const CoreString& replacement, bool case_sensitive)
{
    if (text.is_empty()) return false;
    if (m_cursor_column != -1 && m_selection_column != -1 && m_selection_line == m_cursor_line &&
        lowered(get_text_selected(), case_sensitive) == lowered(text, case_sensitive)) {
        start_undo(ActionList::ACTION_LIST_REPLACE, m_cursor_line, m_cursor_column);
        const CoreString& s = m_index.line(m_cursor_line);
        // The two ends are sorted, so a match that was selected backwards is replaced in the same
        // way.
        const unsigned a = static_cast<unsigned>(std::min(m_cursor_column, m_selection_column));
        const unsigned b = static_cast<unsigned>(std::max(m_cursor_column, m_selection_column));
        set_line(m_cursor_line, s.sub_string(0, a) + replacement + s.sub_string(b));
        // With the cursor behind the replacement and the selection cleared, the search that
        // follows starts after the new text. Replacing "a" by "aa" thus does not find its own
        // result straight away.
        m_cursor_column = static_cast<int>(a + replacement.get_length());
        m_selection_column = -1;
        m_preferred_column = get_character_count_from_position(line_at(m_cursor_line), m_cursor_column);
        stop_undo(m_cursor_line, m_cursor_column);
        m_layout_dirty = true;
    }
    redraw();
    return find_next_text(text, case_sensitive);
}

// Collects the positions of the matches first and rewrites the lines afterwards, each affected
// line in one go. Returns the number of replacements, and 0 for an empty search text, which would
// otherwise match without advancing.
unsigned GuiTextEdit::replace_all_text(const CoreString& text, const CoreString& replacement, bool case_sensitive)
{
    if (text.is_empty()) return 0;
    // One pass over the occurrences there are now, from the cursor to the
    // end and from the start back to it: what a replacement brings in is
    // never searched again.
    const CoreString needle = lowered(text, case_sensitive);
    const unsigned nl = needle.get_length();
    const int count = m_index.count();
    const int start_line = std::clamp(m_cursor_line, 0, count - 1);
    const unsigned start_column =
        static_cast<unsigned>(std::clamp(m_cursor_column, 0, static_cast<int>(m_index.line(start_line).get_length())));
    // Occurrences of a line, left to right without overlap, starting in [from, to).
    const auto occurrences = [&](const int& l, const unsigned& from, const unsigned& limit_end) {
        std::vector<unsigned> found;
        const CoreString hay = lowered(m_index.line(l), case_sensitive);
        // The end of the match has to stay within limit_end, not just its start. Stepping by nl
        // keeps matches apart: "aaa" searched for "aa" yields position 0 only.
        for (unsigned at = hay.find(needle, from); at != CoreString::npos && at + nl <= limit_end;
             at = hay.find(needle, at + nl))
            found.push_back(at);
        return found;
    };
    std::vector<std::pair<int, std::vector<unsigned>>> plan;
    const std::vector<unsigned> first = occurrences(start_line, start_column, 0xFFFFFFFFu);
    for (int k = 1; k < count; ++k) {
        const int l = (start_line + k) % count;
        std::vector<unsigned> found = occurrences(l, 0, 0xFFFFFFFFu);
        if (!found.empty()) plan.emplace_back(l, std::move(found));
    }
    // Matches before the cursor must end by the first match after it, so the two sets cannot
    // overlap. A match that straddles the cursor counts among the earlier ones when that condition
    // holds.
    std::vector<unsigned> start_line_all = occurrences(start_line, 0, first.empty() ? 0xFFFFFFFFu : first.front());
    // The cursor line's occurrences before the cursor, then after it.
    std::vector<unsigned> wrapped;
    for (const unsigned& at : start_line_all)
        if (at < start_column) wrapped.push_back(at);
    // Both sets are joined in ascending order, which rewrite needs because it subtracts positions
    // as unsigned numbers.
    std::vector<unsigned> on_start = wrapped;
    on_start.insert(on_start.end(), first.begin(), first.end());
    unsigned replaced = static_cast<unsigned>(on_start.size());
    for (const auto& entry : plan) replaced += static_cast<unsigned>(entry.second.size());
    // Leaves before an undo step is opened, so a search without a match adds nothing to the undo
    // history.
    if (replaced == 0) {
        redraw();
        return 0;
    }
    start_undo(ActionList::ACTION_LIST_REPLACE, m_cursor_line, m_cursor_column);
    // Builds the new line from the old one, whose positions stay valid since s is not altered
    // until the end. For "a-b-c" with matches at 1 and 3 and "::" as replacement, out grows to
    // "a::" and "a::b::". The returned column is then 6, just behind the last replacement, and the
    // tail "c" is added after that.
    const auto rewrite = [&](const int& l, const std::vector<unsigned>& at_list) {
        const CoreString& s = m_index.line(l);
        CoreString out;
        unsigned b = 0;
        for (const unsigned& at : at_list) {
            out += s.sub_string(b, at - b);
            out += replacement;
            b = at + nl;
        }
        const unsigned end_column = out.get_length();
        out += s.sub_string(b);
        set_line(l, out);
        return end_column;
    };
    int last_line = start_line;
    unsigned last_column = 0;
    if (!first.empty() || !wrapped.empty()) {
        last_column = rewrite(start_line, on_start);
        last_line = start_line;
    }
    // In pass order the last replacement lies on the line just before the
    // cursor line (or on the cursor line, before the cursor).
    for (const auto& entry : plan) {
        const unsigned end_column = rewrite(entry.first, entry.second);
        // Without matches before the cursor, each entry overwrites the one before it, so the
        // cursor ends up on the last line of the pass that had a match.
        if (wrapped.empty()) {
            last_line = entry.first;
            last_column = end_column;
        }
    }
    if (!wrapped.empty()) {
        last_line = start_line;
        last_column = static_cast<unsigned>(wrapped.back()) +
                      static_cast<unsigned>(replacement.get_length());
    }
    m_cursor_line = last_line;
    m_cursor_column = static_cast<int>(last_column);
    m_selection_column = -1;
    m_preferred_column = get_character_count_from_position(line_at(m_cursor_line), m_cursor_column);
    m_layout_dirty = true;
    stop_undo(m_cursor_line, m_cursor_column);
    redraw();
    return replaced;
}

// ---- Context menu ---------------------------------------------------------------------------------------------------

void GuiTextEdit::fill_popup_menu(GuiMenu& menu)
{
    add_to_popup_menu(menu);
    GuiMenuItem* undo = menu.add_item("Undo");
    GuiMenuItem* redo = menu.add_item("Redo");
    menu.add_separator("");
    // The trailing blanks are part of the name, and popup_menu compares with the same padded
    // string.
    GuiMenuItem* cut = menu.add_item("Cut          ");
    GuiMenuItem* copy = menu.add_item("Copy");
    GuiMenuItem* paste = menu.add_item("Paste");
    GuiMenuItem* del = menu.add_item("Delete");
    const bool selection = m_cursor_column != -1 && m_selection_column != -1;
    // Cut, Copy and Delete are offered only with a selection, although on_edit_delete itself also
    // works without one.
    if (!selection) {
        cut->disable();
        copy->disable();
        del->disable();
    }
    if (m_read_only) {
        undo->disable();
        redo->disable();
        cut->disable();
        paste->disable();
        del->disable();
    }
    if (m_undo_steps.is_empty()) undo->disable();
    if (m_redo_steps.is_empty()) redo->disable();
}

void GuiTextEdit::popup_menu()
{
    GuiMenu* menu = new GuiMenu(this);  // a widget of the editor's tree, destroyed below
    fill_popup_menu(*menu);
    if (get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT) set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
    int x = 0, y = 0;
    Gui::get_mouse_screen_position(x, y);
    // The handle is set up before the menu opens, since the editor can be destroyed while it is
    // open. After that neither members nor the menu, which belongs to the editor, may be touched.
    GuiWidgetHandle self(*this);
    menu->popup(x, y);
    if (!self.get()) return;  // the editor went while the menu ran
    // A null item means that the menu was closed without a choice. Entries contributed by
    // add_to_popup_menu match none of the names below and have no effect here.
    if (const GuiMenuItem* chosen = menu->get_last_selected_item()) {
        const CoreString name = chosen->get_name();
        if (name == "Undo") {
            if (!m_read_only) do_undo();
        } else if (name == "Redo") {
            if (!m_read_only) do_redo();
        } else if (name == "Cut          ") {
            if (!m_read_only) on_edit_copy(true);
        } else if (name == "Paste") {
            if (!m_read_only) Gui::paste_from_clipboard();
        } else if (name == "Copy") {
            on_edit_copy(false);
        } else if (name == "Delete") {
            on_edit_delete();
        }
    }
    menu->destroy();
}
