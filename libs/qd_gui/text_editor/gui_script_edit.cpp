/*
 * Completes script text from a popup that runs its own blocking loop inside the editor's key
 * handling. Ctrl+Space gathers the language's entries, ties the popup to the editor, fills and
 * shows the list, and returns once the popup is hidden. Meanwhile the popup receives the keys: it
 * keeps list movement for itself, passes typing back to the editor and refills the list from the
 * changed line. Accepting a row rewrites the current line through complete_line. Event handlers
 * may destroy either window, so the two sides reach each other through widget handles that are
 * checked again after calls that can run such handlers.
 */
#include "qd_gui/text_editor/gui_script_edit.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>

#include "qd_base/core_set.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_language.h"

namespace {

// Pixels per candidate row. fill_candidates divides the editor's height by it and makes the popup
// a whole number of rows high, plus one pixel.
constexpr int k_row_height = 18;

// Characters that continue a typed prefix. Digits count here but not in is_run_char, so "item12"
// is one typed prefix, while the same text yields just the word "item".
bool is_word_char(const char& c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_run_char(const char& c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Keys that steer the list while the popup is up. process_event keeps both their press and their
// release away from the editor, so its cursor stays put.
bool is_move_key(const int& key)
{
    return key == Gui::KEY_ID_UP || key == Gui::KEY_ID_DOWN || key == Gui::KEY_ID_PAGE_UP ||
           key == Gui::KEY_ID_PAGE_DOWN;
}

// compare is three-way, so just a negative result counts as "before". Reporting equal records as
// ordered would break the strict ordering std::stable_sort requires.
void stable_sort(CoreVector<ScriptEditCandidate>& group)
{
    std::stable_sort(group.begin(), group.end(), [](const ScriptEditCandidate& a, const ScriptEditCandidate& b) {
        return ScriptEditCandidate::compare(a, b) < 0;
    });
}

}  // namespace

// ---- The help window ----------------------------------------------------------------------------------------

HelpTooltip::HelpTooltip(GuiApp& app, ScriptEditCandidatePopup& popup)
    : GuiWindow(app, 0, 0, 100, 100, ""), m_popup(&popup)
{
    set_border_drawn(false);
    m_text = new GuiTextEdit(*this, 0, 0, 100, 100);  // owned by the tree
    m_text->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_text->set_read_only(true, false);
    GuiFont font = m_text->get_text_font();
    font.set_size(font.get_size() - 2);
    // The text and the window get the same reduced font, because fit_to_text measures with the
    // window's own get_text_size while the child shows the text.
    m_text->set_text_font(font);
    set_font(font);
}

// Keeps the current y and recomputes x, width and height, so a caller sets y first. With the popup
// at x 900 and 500 wide, a 600 wide help window would start at 1400 and end at 2000; on a screen
// 1920 wide starting at 0 it moves to 900 - 600 = 300.
void HelpTooltip::fit_to_text()
{
    CoreString text = m_text->get_text();
    // The added bar means the measured string is never empty. It changes the measured text alone,
    // not what the window shows, and adds nothing to the line count.
    text += "|";
    int w = 0, h = 0;
    get_text_size(text, w, h);
    int lines = 1;
    // Adds one for each line break, so "a\nb\n" counts as three lines, the empty last one
    // included.
    for (unsigned i = 0; i < text.get_length(); ++i) lines += text[i] == '\n';
    int x = m_popup->get_x() + m_popup->get_width();
    const int width = std::min(w + 30, 800);
    const int height = lines * m_text->get_text_line_height() + 10;
    const RUzuzVec4<int> screen = Gui::get_screen_bbox(x, get_y());
    if (x + width - screen.x > screen.z) x = m_popup->get_x() - width;
    set_size(x, get_y(), width, height);
}

// ---- Candidates -------------------------------------------------------------------------------------------------

int ScriptEditCandidate::compare(const ScriptEditCandidate& a, const ScriptEditCandidate& b)
{
    if (a.match_position != b.match_position) return a.match_position < b.match_position ? -1 : 1;
    if (a.prefix_length != b.prefix_length) return a.prefix_length > b.prefix_length ? -1 : 1;
    const int c = a.text.compare(b.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Set on mouse down and read on the following mouse up, so that releasing a scrollbar drag neither
// accepts a row nor closes the popup, even when the pointer has left the bar. It is static, hence
// shared by all popups.
bool ScriptEditCandidatePopup::s_pressed_on_scrollbar = false;

// The height of 200 is just a start value: fill_candidates replaces position and height but
// carries the width of 500 over.
ScriptEditCandidatePopup::ScriptEditCandidatePopup(GuiApp& app) : GuiWindow(app, 1, 1, 500, 200, "")
{
    set_focus_receiver(true);
    set_border_drawn(false);
    m_list = new GuiListView(*this, 0, 0, get_width(), get_height());  // owned by the tree
    m_list->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_tooltip = new HelpTooltip(app, *this);  // destroyed with the popup
    m_tooltip_handle = GuiWidgetHandle(*m_tooltip);
    m_tooltip->hide();
    set_title("ScriptEditCandidatePopup");
}

ScriptEditCandidatePopup::~ScriptEditCandidatePopup()
{
    // The application deletes its windows in its own order at its end.
    if (HelpTooltip* tooltip = live_tooltip()) tooltip->destroy();
}

// Gives the typed pointer only while the handle still finds the window. Code that may run after
// the help window has gone must ask here instead of using m_tooltip directly.
HelpTooltip* ScriptEditCandidatePopup::live_tooltip() const { return m_tooltip_handle.get() ? m_tooltip : nullptr; }

// An editor already marked as destroyed counts as gone although its object still exists, which
// happens while open_candidate_popup holds deletions. The result can turn null after any call that
// runs event handlers, so callers ask again.
GuiScriptEdit* ScriptEditCandidatePopup::get_edit() const
{
    if (!m_edit || !m_edit_handle.get() || m_edit->is_recursive_destroyed()) return nullptr;
    return m_edit;
}

int ScriptEditCandidatePopup::on_modal_loop()
{
    // -1 lets the loop go on; 0 ends it after the popup is hidden.
    if (get_edit()) return -1;
    m_edit = nullptr;
    hide();
    return 0;
}

// Walks back from the cursor and emits the text from the latest word start to the cursor at each
// dot and once at the end. For "x = foo." nothing is set when the dot is met, so the sole result
// is "foo." with its dot. The order, shortest first, matters: collect_text_words reads index 0 as
// the word being typed, and other methods walk from the back to get the longest first.
void ScriptEditCandidatePopup::get_typed_prefixes(const CoreString& line, const unsigned& byte_column,
                                                  CoreVector<CoreString>& out)
{
    out.remove_all();
    const unsigned column = std::min(byte_column, line.get_length());
    bool set = false;
    unsigned start = 0;
    for (unsigned i = column; i-- > 0;) {
        const char c = line[i];
        if (is_word_char(c)) {
            start = i;
            set = true;
        } else if (c == '.') {
            if (set) out.add(line.sub_string(start, column - start));
        } else {
            break;
        }
    }
    if (set) out.add(line.sub_string(start, column - start));
}

// Digits and punctuation end a run, so "item12x" gives "item", and the single "x" is dropped.
// Skipping prefixes[0] keeps the half-typed word from being offered as its own completion; the
// comparison is case-sensitive.
void ScriptEditCandidatePopup::collect_text_words(const CoreVector<CoreString>& texts,
                                                  const CoreVector<CoreString>& prefixes, CoreVector<CoreString>& out)
{
    out.remove_all();
    CoreSet<CoreString> seen;
    for (const CoreString& text : texts) {
        unsigned i = 0;
        const unsigned n = text.get_length();
        while (i < n) {
            while (i < n && !is_run_char(text[i])) ++i;
            const unsigned start = i;
            while (i < n && is_run_char(text[i])) ++i;
            if (i - start < 2) continue;
            const CoreString word = text.sub_string(start, i - start);
            if (!prefixes.is_empty() && word == prefixes[0]) continue;
            if (seen.exists(word)) continue;
            seen.add(word);
            out.add(word);
        }
    }
}

// Without prefixes, lists the sorted words and then the entries not among them, in their given
// order. With prefixes, a word must begin with one, while an entry may contain one anywhere; the
// matches are then split into three groups, sorted one by one and joined.
void ScriptEditCandidatePopup::compute_candidates(const CoreVector<CoreString>& words,
                                                  const CoreVector<CoreString>& entries,
                                                  const CoreVector<CoreString>& prefixes, CoreVector<CoreString>& out)
{
    out.remove_all();
    if (prefixes.is_empty()) {
        CoreVector<CoreString> sorted = words;
        CoreString::alpha_sort(sorted, true);
        CoreSet<CoreString> known;
        for (const CoreString& w : sorted) out.add(w), known.add(w);
        for (const CoreString& e : entries)
            if (!known.exists(e)) out.add(e);
        return;
    }
    CoreVector<CoreString> lowered_prefixes;
    for (const CoreString& p : prefixes) lowered_prefixes.add(p.get_lower_case());
    CoreVector<ScriptEditCandidate> records;
    for (const CoreString& word : words) {
        const CoreString lowered = word.get_lower_case();
        bool found = false;
        // Tries the original case against all prefixes before lower case, so a word that matches
        // both ways is recorded as an exact match. Each word gives one record at most.
        for (int pass = 0; pass < 2 && !found; ++pass) {
            const CoreString& w = pass ? lowered : word;
            for (unsigned k = 0; k < prefixes.get_count() && !found; ++k) {
                const CoreString& p = pass ? lowered_prefixes[k] : prefixes[k];
                if (p.is_empty() || w.get_length() < p.get_length() || !w.begins_with(p)) continue;
                ScriptEditCandidate r;
                r.text = word;
                // With the match at byte 0 and equal lengths, is_last_component holds for a text
                // word, which puts it in one of the first two groups.
                r.prefix_length = r.component_length = r.text_length = p.get_length();
                r.exact_case = pass == 0;
                records.add(r);
                found = true;
            }
        }
    }
    CoreVector<bool> used;
    used.resize(entries.get_count());
    for (unsigned e = 0; e < entries.get_count(); ++e) used[e] = false;
    CoreVector<CoreString> lowered_entries;
    for (const CoreString& e : entries) lowered_entries.add(e.get_lower_case());
    // Goes from the longest prefix to the shortest and marks matched entries as used, so an entry
    // is recorded once, under the most specific prefix it contains. "obj.attr.name" is recorded
    // for "attr.na" and no longer looked at for "na".
    for (unsigned k = prefixes.get_count(); k-- > 0;) {
        if (prefixes[k].is_empty()) continue;
        for (unsigned e = 0; e < entries.get_count(); ++e) {
            if (used[e]) continue;
            for (int pass = 0; pass < 2; ++pass) {
                const CoreString& text = pass ? lowered_entries[e] : entries[e];
                const CoreString& p = pass ? lowered_prefixes[k] : prefixes[k];
                const unsigned at = text.find(p);
                if (at == CoreBasicString::npos) continue;
                ScriptEditCandidate r;
                r.text = entries[e];
                r.match_position = at;
                r.prefix_length = p.get_length();
                // The search starts on the prefix's last byte so that a prefix ending in a dot
                // finds that dot. For "na" in "obj.name.size" the match is at 4 and the next dot
                // at 8, giving a component length of 4; 4 + 4 is not 13, so the match is not in
                // the last component.
                const unsigned dot = text.find('.', at + p.get_length() - 1);
                r.component_length = (dot == CoreBasicString::npos ? text.get_length() : dot) - at;
                r.text_length = text.get_length();
                r.exact_case = pass == 0;
                records.add(r);
                used[e] = true;
                break;
            }
        }
    }
    CoreVector<ScriptEditCandidate> groups[3];
    // Group 0 holds last-component matches in the typed case, group 1 those found just in lower
    // case, group 2 matches in an earlier component. Groups are output in this order, so a group 2
    // record never precedes a last-component one, whatever its match position.
    for (const ScriptEditCandidate& r : records) groups[r.is_last_component() ? (r.exact_case ? 0 : 1) : 2].add(r);
    for (CoreVector<ScriptEditCandidate>& group : groups) {
        stable_sort(group);
        for (const ScriptEditCandidate& r : group) out.add(r.text);
    }
}

// Cuts the typed prefix before the cursor, puts the candidate there and keeps the text after the
// cursor. For "x = self.attr.na" and "obj.attr.name", "self.attr.na" is not found, but "attr.na"
// fits at byte 4: seven bytes are cut and "attr.name" goes in, giving "x = self.attr.name".
void ScriptEditCandidatePopup::complete_line(const CoreString& line, const unsigned& byte_column,
                                             const CoreString& candidate, CoreString& out, unsigned& out_column)
{
    const unsigned c = std::min(byte_column, line.get_length());
    CoreVector<CoreString> prefixes;
    get_typed_prefixes(line, c, prefixes);
    unsigned cut = 0;
    CoreString inserted = candidate;
    if (!prefixes.is_empty()) {
        const CoreString lowered = candidate.get_lower_case();
        bool fitted = false;
        for (unsigned k = prefixes.get_count(); k-- > 0 && !fitted;) {
            const unsigned at = lowered.find(prefixes[k].get_lower_case());
            // A prefix fits only at the start of the candidate or right after a dot, so that a
            // whole component is replaced and not the middle of a word.
            if (at == CoreBasicString::npos || (at != 0 && lowered[at - 1] != '.')) continue;
            fitted = true;
            cut = prefixes[k].get_length();
            // With a dotted prefix typed, the candidate's components before the match are left
            // out, as the line already has its own. With a single prefix the whole candidate goes
            // in: "na" becomes "obj.name".
            if (prefixes.get_count() > 1) inserted = candidate.sub_string(at);
        }
        // A match inside a word, such as "na" in "rename", fits nowhere; the shortest prefix then
        // gives way to the whole candidate.
        if (!fitted) cut = prefixes[0].get_length();
    }
    out = line.sub_string(0, c - cut);
    out += inserted;
    out_column = out.get_length();
    out += line.sub_string(c);
}

// Returns false without an editor or a cursor, leaving the outputs untouched. The column is
// clamped to the line, so callers can cut the line at it.
bool ScriptEditCandidatePopup::current_line(CoreString& line, unsigned& byte_column) const
{
    GuiScriptEdit* edit = get_edit();
    if (!edit || edit->m_cursor_column == -1) return false;
    // The line of the current position, the one set_current_line writes;
    // its column as a byte offset (get_infos counts characters).
    const bool selection = edit->m_selection_column != -1;
    const int l = selection ? edit->m_selection_line : edit->m_cursor_line;
    const int c = selection ? edit->m_selection_column : edit->m_cursor_column;
    line = edit->line_at(l);
    byte_column = static_cast<unsigned>(std::clamp(c, 0, static_cast<int>(line.get_length())));
    return true;
}

// Rebuilds the list from the editor's present text and m_entries, then places the popup at the
// cursor. It runs at opening and again after typed text, when the old rows and their help no
// longer apply.
void ScriptEditCandidatePopup::fill_candidates()
{
    m_list->remove_all_items();
    if (HelpTooltip* tooltip = live_tooltip()) tooltip->hide();
    GuiScriptEdit* edit = get_edit();
    if (!edit) return;
    CoreString line;
    unsigned column = 0;
    CoreVector<CoreString> prefixes;
    if (current_line(line, column)) get_typed_prefixes(line, column, prefixes);
    const CoreSet<CoreString> variables = edit->get_variables_from_text();
    CoreVector<CoreString> texts;
    for (unsigned i = 0; i < variables.get_count(); ++i) texts.add(variables[i]);
    CoreVector<CoreString> words, candidates;
    collect_text_words(texts, prefixes, words);
    compute_candidates(words, m_entries, prefixes, candidates);
    for (const CoreString& c : candidates) m_list->add_item(c, nullptr, true, nullptr);
    m_list->set_highlight_words(prefixes);

    // The row count is the smallest of the items, the rows that fit the editor's height and,
    // unless it is 0, m_max_candidate_rows. With 40 items, an editor 200 high and a limit of 15,
    // 200 / 18 gives 11 rows and a height of 199.
    unsigned rows = std::min(m_list->get_item_count(), static_cast<unsigned>(std::max(edit->get_height(), 0) / k_row_height));
    if (edit->m_max_candidate_rows != 0 && edit->m_max_candidate_rows < rows) rows = edit->m_max_candidate_rows;
    const int height = static_cast<int>(rows) * k_row_height + 1;
    int cx = -1, cy = -1;
    edit->get_cursor_pixel_position(cx, cy);
    // The cursor position is relative to the editor's window, so the window's own position is
    // added. A position of -1 leaves the popup's place and size as they were.
    if (cx != -1 && cy != -1) {
        const GuiWindow* window = edit->get_window();
        const int wx = window ? window->get_x() : 0;
        const int wy = window ? window->get_y() : 0;
        resize(wx + cx, wy + cy, get_width(), height);
    }
}

bool ScriptEditCandidatePopup::insert_selected_candidate()
{
    GuiScriptEdit* edit = get_edit();
    const int selected = m_list->get_selected_index();
    if (!edit || selected < 0 || selected >= static_cast<int>(m_list->get_item_count())) return false;
    CoreString line, completed;
    unsigned column = 0, new_column = 0;
    // The line is read afresh here rather than kept from the last fill, so the cut matches what
    // the editor holds at this moment.
    if (!current_line(line, column)) return false;
    complete_line(line, column, m_list->get_item_name(static_cast<unsigned>(selected)), completed, new_column);
    edit->set_current_line(completed, new_column);
    return true;
}

void ScriptEditCandidatePopup::focus_edit()
{
    GuiScriptEdit* edit = get_edit();
    if (!edit || edit->has_focus()) return;
    // FLTK moves no focus while a window holds the grab: it is set aside for
    // the move. Letting it go hands the focus round again, which must not
    // close the popup: a hidden popup given the grab back would keep every
    // other window from ever taking the focus.
    m_moving_focus = true;
    Fl_Window* grab = Fl::grab();
    if (grab) Fl::grab(nullptr);
    edit->set_focus();
    m_moving_focus = false;
    // The grab goes back only if the popup is still shown and nothing else has taken the grab
    // meanwhile. Callers that have just hidden the popup therefore do not get it back.
    if (grab && is_shown() && Fl::grab() == nullptr) Fl::grab(grab);
}

int ScriptEditCandidatePopup::forward_to_edit(const CoreString& event)
{
    GuiScriptEdit* edit = get_edit();
    if (!edit) return 0;
    // Showing the popup took the focus; the editor types only with it.
    focus_edit();
    // Handling the event may destroy the editor, so the handle decides whether the event can still
    // be raised on it.
    GuiWidgetHandle alive(*edit);
    const int handled = edit->process_event(event);
    if (alive.get()) edit->raise_event(event);
    return handled;
}

void ScriptEditCandidatePopup::hide()
{
    // The release steps run just for a shown popup, which lets callers hide it again freely.
    // GuiWindow::hide comes first, so is_shown is already false when the editor takes the focus.
    // remove_all_connection drops the list connections made at opening.
    if (is_shown()) {
        GuiWindow::hide();
        capture_events(false);
        remove_all_connection();
        GuiScriptEdit* edit = get_edit();
        if (m_validated && edit && !edit->has_focus()) edit->set_focus();
    }
    if (HelpTooltip* tooltip = live_tooltip()) tooltip->hide();
}

void ScriptEditCandidatePopup::draw(GuiDc& dc) { GuiWindow::draw(dc); }

void ScriptEditCandidatePopup::on_list_validate(GuiWidget&, const CoreString&, void*)
{
    GuiScriptEdit* edit = get_edit();
    if (edit) edit->raise_event(GuiEvents::s_text_edit_changed);
    hide();
    // Handlers of the changed event may have destroyed the editor, so it is looked up again before
    // the focus moves.
    edit = get_edit();
    if (edit && !edit->has_focus()) edit->set_focus();
}

// Shows the engine's help level with the selected row, or hides the window when there is no help.
// Without an engine nothing happens.
void ScriptEditCandidatePopup::on_list_select(GuiWidget&, const CoreString&, void*)
{
    GuiScriptEdit* edit = get_edit();
    const int selected = m_list->get_selected_index();
    if (selected < 0 || selected >= static_cast<int>(m_list->get_item_count()) || !edit || !edit->m_scripting ||
        !live_tooltip())
        return;
    const CoreString help = edit->m_scripting->get_help(m_list->get_item_name(static_cast<unsigned>(selected)));
    if (help.is_empty()) {
        m_tooltip->hide();
        return;
    }
    int y = get_y();
    int row_y = 0;
    if (m_list->get_item_y_position(static_cast<unsigned>(selected), row_y)) y = get_y() + row_y;
    GuiTextEdit& text = m_tooltip->get_text();
    text.clear();
    text.set_text(help);
    text.show();
    // Sets y before fitting, as fit_to_text keeps it. The first fit uses the unwrapped text to
    // settle the width; the text is then wrapped to that width, and the second fit takes the
    // height from the wrapped lines.
    m_tooltip->resize(m_tooltip->get_x(), y, m_tooltip->get_width(), m_tooltip->get_height());
    m_tooltip->fit_to_text();
    text.set_text(GuiTextEdit::get_word_warp(help, m_tooltip->get_width(), text.get_text_font()));
    m_tooltip->fit_to_text();
    m_tooltip->show();
}

// The order of the tests matters: the help window under the mouse comes first, so it can be
// scrolled or clicked while the popup holds the grab. Focus events follow, before the editor is
// needed, and past the null check the remaining branches can use it.
int ScriptEditCandidatePopup::process_event(const CoreString& event)
{
    if (HelpTooltip* tooltip = live_tooltip())
        if (tooltip->is_shown() && Gui::is_mouse_over_widget(tooltip)) return tooltip->process_event(event);
    if (event == GuiEvents::s_widget_focus_in) {
        // Focus arriving from elsewhere closes the popup. m_moving_focus marks the focus changes
        // focus_edit causes itself, which must leave it open.
        if (is_shown() && !m_moving_focus) hide();
        return 1;
    }
    if (event == GuiEvents::s_widget_focus_out) return 1;
    GuiScriptEdit* edit = get_edit();
    if (!edit) {
        // The editor went: nothing left to complete.
        hide();
        return 1;
    }
    const bool inside = Gui::is_mouse_over_region(this, 0, 0, get_width(), get_height());
    if (event == GuiEvents::s_mouse_move) {
        if (get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT) set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        if (inside) m_list->process_event(event);
        return 1;
    }
    if (event == GuiEvents::s_mouse_down) {
        const int bar = static_cast<int>(m_list->get_scrollbar_width());
        s_pressed_on_scrollbar = Gui::is_mouse_over_region(this, m_list->get_x() + m_list->get_width() - bar, 0, bar,
                                                           get_height());
        return GuiWindow::process_event(event);
    }
    if (event == GuiEvents::s_mouse_up) {
        if (!s_pressed_on_scrollbar) {
            if (inside) {
                // Tells hide to hand the focus to the editor. open_candidate_popup clears the flag
                // after the loop, so it does not carry over to the next opening.
                m_validated = true;
                insert_selected_candidate();
                hide();
                focus_edit();
            } else {
                // A release outside cancels the completion, and the editor still gets the event
                // once the popup is hidden.
                hide();
                focus_edit();
                if (GuiScriptEdit* e = get_edit()) e->process_event(event);
            }
        }
        s_pressed_on_scrollbar = false;
        return 1;
    }
    if (event == GuiEvents::s_key_down) {
        const int key = Gui::get_last_key_pressed();
        const CoreString text = Gui::get_key_pressed_text();
        // Enter closes the popup even when no row is selected; the line then stays unchanged.
        if (key == Gui::KEY_ID_ENTER || key == Gui::KEY_ID_KEYPAD_ENTER) {
            insert_selected_candidate();
            hide();
            focus_edit();
            return 1;
        }
        if (is_move_key(key)) {
            m_list->process_event(event);
            redraw();
            return 1;
        }
        if (key == Gui::KEY_ID_ESCAPE) {
            // Escape is raised for the editor's listeners but not passed to its process_event, so
            // here it just ends the completion.
            edit->raise_event(event);
            hide();
            focus_edit();
            return 1;
        }
        // A space or a backspace is typed into the editor first and then ends the completion,
        // without a refill.
        if (text == " " || key == Gui::KEY_ID_BACKSPACE) {
            forward_to_edit(event);
            hide();
            focus_edit();
            return 1;
        }
        // Forwarding can run handlers that destroy the popup together with its editor, so no
        // member is touched before this handle is checked.
        GuiWidgetHandle self(*this);
        forward_to_edit(event);
        if (!self.get()) return 1;
        // Keys without text, such as the left arrow, reach the editor but do not rebuild the list.
        if (!text.is_empty() && get_edit()) fill_candidates();
        return GuiWindow::process_event(event);
    }
    if (event == GuiEvents::s_key_up) {
        // The editor never saw the press of a movement key, so it is not sent the release either.
        if (!is_move_key(Gui::get_last_key_pressed())) forward_to_edit(event);
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_enter) {
        if (get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT) set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        return GuiWindow::process_event(event);
    }
    return GuiWindow::process_event(event);
}

// ---- The editor --------------------------------------------------------------------------------------------------

GuiScriptEdit::GuiScriptEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiTextEdit(parent, x, y, w, h)
{
}

GuiScriptEdit::~GuiScriptEdit()
{
    if (!m_candidate_popup || !m_popup_handle.get()) return;
    // A popup still up returns from its loop without touching this editor.
    m_candidate_popup->m_edit = nullptr;
    m_candidate_popup->hide();
    m_candidate_popup->destroy();
}

// Replaces all five syntax lists, so nothing of the former language stays behind, and then
// recolours the text. m_scripting is left alone; the engine overload sets it before coming here.
void GuiScriptEdit::set_module(ModuleLanguage* language)
{
    m_language = language;
    const CoreVector<CoreString> none;
    if (language) {
        set_keywords(language->get_keywords());
        set_preprocessor_keywords(language->get_preprocessor_keywords());
        set_reserved_keywords(language->get_reserved_keywords());
        set_block_comments(language->get_block_comments());
        set_line_comments(language->get_line_comments());
    } else {
        set_keywords(none);
        set_preprocessor_keywords(none);
        set_reserved_keywords(none);
        set_block_comments(none);
        set_line_comments(none);
    }
    recompute_all_syntax_color();
}

void GuiScriptEdit::set_module(ModuleScripting* engine)
{
    m_scripting = engine;
    set_module(engine ? engine->get_language() : static_cast<ModuleLanguage*>(nullptr));
}

// Selects the whole text and replaces it between start_undo and stop_undo, which is what makes it
// a single undo step. The selection must span everything before remove_text_selected runs.
void GuiScriptEdit::load_text(const CoreString& text)
{
    CoreVector<CoreString> pieces;
    split_line(expand_tabs(text), pieces);
    // Empty input still gives one empty line, which the code below needs for pieces[0] and for the
    // last line's length.
    if (pieces.is_empty()) pieces.add(CoreString());
    const int last = std::max(get_lines_count() - 1, 0);
    m_cursor_line = 0;
    m_cursor_column = 0;
    m_selection_line = last;
    m_selection_column = static_cast<int>(line_at(last).get_length());
    int column = 0;
    start_undo(ActionList::ACTION_LIST_REPLACE, 0, column);
    remove_text_selected();
    // Covers both outcomes of the removal: a line that remains is overwritten, and one is inserted
    // when none is left.
    if (get_lines_count() == 0) insert_line(0, pieces[0], nullptr);
    else set_line(0, pieces[0]);
    for (unsigned i = 1; i < pieces.get_count(); ++i) insert_line(static_cast<int>(i), pieces[i], nullptr);
    m_cursor_line = static_cast<int>(pieces.get_count()) - 1;
    m_cursor_column = static_cast<int>(pieces[pieces.get_count() - 1].get_length());
    m_selection_column = -1;
    m_preferred_column = get_character_count_from_position(line_at(m_cursor_line), m_cursor_column);
    stop_undo(m_cursor_line, m_cursor_column);
    m_layout_dirty = true;
    recompute_all_syntax_color();
    set_is_dirty(true);
    redraw();
}

int GuiScriptEdit::process_event(const CoreString& event)
{
    // Returns before GuiTextEdit sees the key, so Ctrl+Space types no space.
    if (event == GuiEvents::s_key_down && Gui::get_last_key_pressed() == ' ' &&
        Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL))
        return open_candidate_popup();
    return GuiTextEdit::process_event(event);
}

// Returns 1 on all paths, so the key counts as handled even when there is nothing to offer. The
// popup is made again if its handle no longer finds it.
int GuiScriptEdit::open_candidate_popup()
{
    if (!m_candidate_popup || !m_popup_handle.get()) {
        m_candidate_popup = new ScriptEditCandidatePopup(get_application());  // destroyed with the editor
        m_popup_handle = GuiWidgetHandle(*m_candidate_popup);
    }
    ScriptEditCandidatePopup& popup = *m_candidate_popup;
    popup.m_entries.remove_all();
    if (!m_scripting && m_language) {
        if (m_language->is_rebuild_completion()) m_language->clear_completion();
        // Without an engine a stale list is just cleared and whatever the language then returns is
        // taken. With an engine that uses completion, the engine builds the list anew under a wait
        // cursor. With an engine that does not, no entries are added and the popup offers the
        // words of the text alone.
        popup.m_entries.add_array(m_language->get_completion());
    } else if (m_scripting && m_scripting->use_completion() && m_scripting->get_language()) {
        ModuleLanguage* language = m_scripting->get_language();
        if (language->is_rebuild_completion()) {
            language->clear_completion();
            set_mouse_cursor(Gui::MOUSE_CURSOR_WAIT);
            m_scripting->build_completion_list();
            set_mouse_cursor(Gui::MOUSE_CURSOR_ARROW);
        }
        popup.m_entries.add_array(language->get_completion());
    }
    // A popup already up has a loop running; going on would start a second one inside it.
    if (popup.is_shown()) return 1;
    popup.m_edit = this;
    popup.m_edit_handle = GuiWidgetHandle(*this);
    popup.connect(*popup.m_list, GuiEvents::s_list_view_validate, &ScriptEditCandidatePopup::on_list_validate, nullptr);
    popup.connect(*popup.m_list, GuiEvents::s_list_view_select, &ScriptEditCandidatePopup::on_list_select, nullptr);
    popup.fill_candidates();
    if (popup.m_list->get_item_count() == 0) return 1;
    focus_on_cursor();
    // Shown first: FLTK's grab needs a shown window.
    popup.show_modal();
    popup.capture_events(true);
    // Showing lays the children out again: the list takes the popup's size back.
    popup.m_list->resize(0, 0, popup.get_width(), popup.get_height());
    // What the loop destroys (this editor, say) stays until it returned.
    GuiApp& app = get_application();
    app.hold_deletions();
    popup.modal_blocking_loop();
    app.release_deletions();
    // The editor may have been destroyed during the loop, in which case neither it nor the popup
    // is touched again.
    if (is_recursive_destroyed()) return 1;
    popup.m_validated = false;
    redraw();
    return 1;
}
