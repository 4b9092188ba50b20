// The editor's buffer, cursor and selection, its editing primitives and the
// undo and redo stacks.
#include "qd_gui/text_editor/gui_text_edit.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/fields/gui_line_edit.h"

CORE_IMPLEMENT_CLASS(GuiTextEdit, GuiWidget)

namespace {
// Calls class_info() while the program's static objects are built, so the class information is
// asked for before any editor exists. The comma expression only gives the constant a value.
const bool s_classes_made = (GuiTextEdit::class_info(), true);

// The other half of make_action(): actions travel as raw pointers between the lists, and this
// temporary owner deletes one when it leaves scope. A null pointer does nothing.
void destroy_action(GuiTextEditAction* action) { std::unique_ptr<GuiTextEditAction> owned(action); }

template <class A, class... Args> GuiTextEditAction* make_action(Args&&... args)
{
    return std::make_unique<A>(std::forward<Args>(args)...).release();
}

const CoreString& empty_line()
{
    // One shared empty string that outlives every call, so line_at() can return a reference even
    // for an index without a line.
    static const CoreString s_empty;
    return s_empty;
}

unsigned step_of(const char& lead)
{
    // A count of zero or less becomes one byte, so the loops that step through a line move forward
    // on malformed text too.
    const int n = Gui::get_count_of_next_character(lead);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

// The step at byte i of a line, cut at the line's end: a lead byte near the
// end announces more bytes than there are.
unsigned step_in(const CoreString& line, const unsigned& i)
{
    const unsigned n = line.get_length();
    // A lead byte announcing three bytes with two left in the line steps by 2, so no caller runs
    // past the end. At or beyond the end the step is 1.
    return i < n ? std::min(step_of(line[i]), n - i) : 1u;
}
}  // namespace

const char* GuiTextEdit::ActionList::get_type_name(const Type& type)
{
    // Indexed by the enum's numeric value, so the order of the names must follow the enumerators.
    // A new type needs its name here and a higher bound in the check below.
    static const char* const names[] = {"ACTION_LIST_NONE",   "ACTION_LIST_INDENT",   "ACTION_LIST_BACKSPACE",
                                        "ACTION_LIST_DELETE", "ACTION_LIST_REMOVE_LINES", "ACTION_LIST_TYPING",
                                        "ACTION_LIST_PASTE",  "ACTION_LIST_CUT",      "ACTION_LIST_NEW_LINE",
                                        "ACTION_LIST_DUPLICATE", "ACTION_LIST_REPLACE", "ACTION_LIST_COMMENT",
                                        "ACTION_LIST_INSERT"};
    const int t = static_cast<int>(type);
    return t >= 0 && t <= 12 ? names[t] : "ACTION_LIST_UNKNOWN";
}

// ---- Life ------------------------------------------------------------------------------------------------------

GuiTextEdit::GuiTextEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    // The bars are 14 units thick and lie inside the widget, along its bottom and right edges. The
    // constraints tie each one to its edge and stretch it along its length when the editor is
    // resized.
    m_hscroll = new GuiScrollbar(*this, x, y + h - 14, w, 14);  // owned by the widget tree
    m_hscroll->set_orientation(GuiScrollbar::ORIENTATION_HORIZONTAL);
    m_hscroll->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_vscroll = new GuiScrollbar(*this, x + w - 14, y, 14, h);
    m_vscroll->set_orientation(GuiScrollbar::ORIENTATION_VERTICAL);
    m_vscroll->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // Both bars report to the same handler.
    connect(*m_hscroll, GuiEvents::s_scrollbar_value_changed, &GuiTextEdit::on_scroll, nullptr);
    connect(*m_vscroll, GuiEvents::s_scrollbar_value_changed, &GuiTextEdit::on_scroll, nullptr);

    set_background_color(GuiColorScheme::ROLE_BACKGROUND);
    m_text_color = GuiColorScheme::ROLE_TEXT;
    m_scroll_x = 0;
    m_first_line = 0;

    // The editor's family; where it is missing, this platform's monospaced one.
    const char* family = GuiFont::get_impl()->find_family("lucida console") ? "Lucida Console" : "DejaVu Sans Mono";
    m_font.reset(family, 12, GuiFont::WEIGHT_NORMAL, GuiFont::STYLE_NORMAL);
    m_default_font_size = m_font.get_size();
    enable_tab_navigation(false);
    set_focus_receiver(true);

    // An empty text is one empty line, not zero lines. Code that takes count() - 1 as the last
    // line, such as select_all() and clear(), relies on this.
    m_index.append(CoreString(), GuiTextEditLineInfo());
    set_font(m_font);

    CoreVector<CoreString> operators;
    for (const char* op : {"+", "-", "*", "/", "=", "(", ")", "<", ">", "[", "]", ",", ";", "{", "}", ".", ":", "?",
                           "!=", "%"})
        operators.add(op);
    set_operators(operators);
    CoreVector<CoreString> strings;
    strings.add("'");
    strings.add("\"");
    set_strings(strings);
}

GuiTextEdit::~GuiTextEdit()
{
    // An action sits in just one of three places: an undo step, a redo step or the step being
    // recorded. Emptying all three deletes each action once.
    clear_undo();
    clear_redo();
    for (unsigned i = 0; i < m_current_actions.get_count(); ++i) destroy_action(m_current_actions[i]);
    m_current_actions.remove_all();
}

void GuiTextEdit::on_changed() { raise_event(GuiEvents::s_text_edit_changed); }

// ---- Lines ----------------------------------------------------------------------------------------------------

const CoreString& GuiTextEdit::line_at(const int& i) const
{
    // An index outside the text reads as an empty line, so callers that only need a length or a
    // copy can skip the range check.
    return i >= 0 && i < m_index.count() ? m_index.line(i) : empty_line();
}

// Yields one piece more than there are line ends: "a\nb\n" gives "a", "b" and "", and an empty
// text gives one empty piece. insert() depends on getting at least one.
void GuiTextEdit::split_line(const CoreString& text, CoreVector<CoreString>& out)
{
    out.remove_all();
    const char* data = text.get_data();
    const unsigned n = text.get_length();
    unsigned start = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (data[i] != '\n') continue;
        out.add(CoreString(data + start, static_cast<int>(i - start)));
        start = i + 1;
    }
    // The rest after the last line end is added even when it is empty, so a trailing line end
    // gives a final empty line.
    out.add(CoreString(data + start, static_cast<int>(n - start)));
}

CoreString GuiTextEdit::get_tabulation(const CoreString& line, int position) const
{
    const int size = m_tab_size > 0 ? m_tab_size : 1;
    const int c = get_character_count_from_position(line, position);
    CoreString out;
    // Fills up to the next tab stop, counted in characters, not bytes. With a tab size of 4, six
    // characters before the position give 2 spaces and eight give 4; the result is never empty.
    for (int k = size - c % size; k > 0; --k) out += ' ';
    return out;
}

CoreString GuiTextEdit::get_tabulation(const unsigned& line, int position) const
{
    return get_tabulation(line_at(static_cast<int>(line)), position);
}

CoreString GuiTextEdit::expand_tabs(const CoreString& text) const
{
    if (text.find('\t') == CoreString::npos) return text;
    const int size = m_tab_size > 0 ? m_tab_size : 1;
    CoreString out;
    out.reserve(text.get_length() + 16);
    const char* data = text.get_data();
    const unsigned n = text.get_length();
    int column = 0;  // characters of the current line as expanded so far
    for (unsigned i = 0; i < n;) {
        const char c = data[i];
        if (c == '\n') {
            out += c;
            // Tab stops are measured from the start of each line, so the count begins again after
            // a line end.
            column = 0;
            ++i;
        } else if (c == '\t') {
            // With a tab size of 4, "ab\tc" has column 2 at the tab, gets 2 spaces, and "c" lands
            // in column 4.
            const int spaces = size - column % size;
            for (int k = 0; k < spaces; ++k) out += ' ';
            column += spaces;
            ++i;
        } else {
            // A malformed lead byte may announce bytes that include a line end or a tab. The step
            // is cut just before that byte, so the next pass still treats it as a line end or a
            // tab.
            unsigned step = std::min(step_of(c), n - i);
            for (unsigned k = 1; k < step; ++k)
                if (data[i + k] == '\n' || data[i + k] == '\t') step = k;
            out.append(data + i, step);
            ++column;
            i += step;
        }
    }
    return out;
}

// Replaces the whole text without recording an undo step, unlike insert() and set_current_line().
// The cursor and selection stay as they are; valid_text_selection() is what fits them to the
// lines.
void GuiTextEdit::set_text(const CoreString& text)
{
    const bool tabs = text.find('\t') != CoreString::npos;
    const CoreString expanded = tabs ? expand_tabs(text) : CoreString();
    // Text without tabs is read straight from the caller's string, which spares a copy of a large
    // text.
    const CoreString& source = tabs ? expanded : text;
    const char* data = source.get_data();
    const unsigned n = source.get_length();
    CoreString held;  // the text, when it is one of the lines about to change
    // A string owns its bytes: the text is one of the lines only as that line itself.
    const CoreString* alias = tabs ? nullptr : &text;
    const int old = m_index.count();
    int at = 0;
    unsigned start = 0;
    // Starts true so that an empty text still produces one empty line.
    bool more = true;  // a line starts at start
    // The lines there are take the new text in place (their nodes and bytes
    // kept, a fresh record each); the rest are appended or removed.
    for (; more && at < old; ++at) {
        CoreString& line = m_index.line(at);
        if (&line == alias) {
            // Copied before this line is overwritten, since the caller's reference would change
            // with it. The bytes and length are the same, so start and n stay valid.
            held = text;
            data = held.get_data();
            alias = nullptr;
        }
        const unsigned rest = n - start;
        const unsigned had = line.get_length();
        // A line the text holds again at its place ends where it ended
        // (it holds no line end): no search, no copy.
        const bool kept = had <= rest && (had == rest || data[start + had] == '\n') &&
                          std::memcmp(line.get_data(), data + start, had) == 0;
        unsigned length = had;
        if (!kept) {
            // With nothing left the search is skipped and the length is 0, which gives the empty
            // last line.
            const void* next = rest ? std::memchr(data + start, '\n', rest) : nullptr;
            length = next ? static_cast<unsigned>(static_cast<const char*>(next) - (data + start)) : rest;
        }
        // A line far longer before gives its bytes back.
        if (line.get_capacity() > 4u * length + 64u) {
            // A 10-byte line may keep up to 104 bytes of capacity; above that a new string is
            // swapped in and the old buffer goes away with piece. The bytes come from the source,
            // so this also works for a line that was kept.
            CoreString piece(data + start, static_cast<int>(length));
            line.swap(piece);
        } else if (!kept) {
            line.set_data(data + start, static_cast<int>(length));
        }
        m_index.info(at).reset();
        m_index.width(at) = -1;
        // Stopping short of n means a line end was found, so another line follows even if it is
        // empty. For "a\n", n is 2: the first line ends at 1 and the second starts at 2 with
        // length 0.
        more = start + length < n;
        start += length + 1;
    }
    const GuiTextEditLineInfo fresh;
    for (; more; ++at) {
        // Each new piece is made once, in its line's place.
        const unsigned rest = n - start;
        const void* next = rest ? std::memchr(data + start, '\n', rest) : nullptr;
        const unsigned length = next ? static_cast<unsigned>(static_cast<const char*>(next) - (data + start)) : rest;
        m_index.append(CoreString(), fresh);
        CoreString piece(data + start, static_cast<int>(length));
        m_index.line(m_index.count() - 1).swap(piece);
        more = start + length < n;
        start += length + 1;
    }
    // Drops the lines left over from a longer text. At least one line has been written by now, so
    // the index is never emptied.
    m_index.remove_from(at);
    // The longest width, the layout and the comment blocks were worked out from the old lines, so
    // all three are marked for renewal.
    m_longest_line_width = -1;
    m_layout_dirty = true;
    m_comment_blocks_dirty = true;
    set_is_dirty(true);
    redraw();
}

CoreString GuiTextEdit::get_text() const
{
    unsigned total = 0;
    // Adds up the lengths first so the result is allocated once. The sum has room for one line end
    // more than is written.
    for (int i = 0; i < m_index.count(); ++i) total += m_index.line(i).get_length() + 1;
    CoreString out;
    out.reserve(total);
    for (int i = 0; i < m_index.count(); ++i) {
        // Line ends go between lines and not after the last one, so splitting the result again
        // gives the same lines.
        if (i) out += '\n';
        out += m_index.line(i);
    }
    return out;
}

int GuiTextEdit::get_begin_line_text_position(int line) const
{
    // Returns the byte column of the first character that is not a space. A line of spaces gives
    // its full length, and a line that does not exist gives 0.
    const CoreString& s = line_at(line);
    unsigned i = 0;
    while (i < s.get_length() && s[i] == ' ') ++i;
    return static_cast<int>(i);
}

// ---- UTF-8 stepping ----------------------------------------------------------------------------------------------

unsigned GuiTextEdit::get_next_character_increment(const CoreString& line, const int& position) const
{
    if (position < 0 || static_cast<unsigned>(position) >= line.get_length()) return 1;
    return step_in(line, static_cast<unsigned>(position));
}

unsigned GuiTextEdit::get_next_character_increment(const unsigned& line, const int& position) const
{
    if (line >= static_cast<unsigned>(m_index.count())) return 1;
    return get_next_character_increment(m_index.line(static_cast<int>(line)), position);
}

unsigned GuiTextEdit::get_previous_character_increment(const CoreString& line, const int& position) const
{
    // Walks from the line's start with the same steps as the forward functions, so both directions
    // agree on character boundaries. The cost grows with the position.
    const unsigned n = line.get_length();
    if (n == 0 || position < 0 || static_cast<unsigned>(position) > n) return 1;
    unsigned i = 0;
    while (i < n) {
        const unsigned step = step_in(line, i);
        // Returns the length of the character that reaches or covers the position. With a one-byte
        // and then a two-byte character, position 3 gives 2. Position 0 gives the first
        // character's length, not 0, so a caller must check for the line's start itself.
        if (i + step >= static_cast<unsigned>(position)) return step;
        i += step;
    }
    return 1;
}

unsigned GuiTextEdit::get_previous_character_increment(const unsigned& line, const int& position) const
{
    if (line >= static_cast<unsigned>(m_index.count())) return 1;
    return get_previous_character_increment(m_index.line(static_cast<int>(line)), position);
}

int GuiTextEdit::get_character_count_from_position(const CoreString& line, const int& position) const
{
    const unsigned n = line.get_length();
    int count = 0;
    unsigned i = 0;
    while (i < n) {
        const unsigned step = step_in(line, i);
        // Counts only characters that end at or before the position. After a one-byte and a
        // two-byte character, position 3 counts 2, while position 2 falls inside the second and
        // counts 1. The wider signed type also makes a negative position count 0.
        if (static_cast<long long>(i) + step > position) break;
        i += step;
        ++count;
    }
    return count;
}

int GuiTextEdit::get_character_count_from_position(const unsigned& line, const int& position) const
{
    if (line >= static_cast<unsigned>(m_index.count())) return 0;
    return get_character_count_from_position(m_index.line(static_cast<int>(line)), position);
}

int GuiTextEdit::get_position_from_character_count(const CoreString& line, const int& count) const
{
    const unsigned n = line.get_length();
    unsigned i = 0;
    // Converts a character count back to a byte column. A count beyond the line stops at its end,
    // and zero or less gives 0.
    for (int k = 0; k < count && i < n; ++k) i += step_in(line, i);
    return static_cast<int>(i);
}

int GuiTextEdit::get_position_from_character_count(const unsigned& line, const int& count) const
{
    if (line >= static_cast<unsigned>(m_index.count())) return 0;
    return get_position_from_character_count(m_index.line(static_cast<int>(line)), count);
}

// ---- Word groups ----------------------------------------------------------------------------------------------------

void GuiTextEdit::get_next_group_position(int& column, int& line) const
{
    const CoreString& s = line_at(line);
    const int n = static_cast<int>(s.get_length());
    // At a line's end the move only goes to the start of the next line and does not cross a word
    // there. On the last line the column stays at the end.
    if (column >= n && line + 1 < m_index.count()) {
        column = 0;
        ++line;
        return;
    }
    int p = std::max(column, 0);
    if (p < n) {
        const char c = s[static_cast<unsigned>(p)];
        // A run of one repeated group character is crossed as a unit, and a different group
        // character ends it. Anything else is crossed up to the next group character.
        if (GuiLineEdit::is_characters_group(c)) {
            while (p < n && s[static_cast<unsigned>(p)] == c) ++p;
        } else {
            while (p < n && !GuiLineEdit::is_characters_group(s[static_cast<unsigned>(p)])) ++p;
        }
    }
    column = std::min(p, n);
}

void GuiTextEdit::get_previous_group_position(int& column, int& line) const
{
    // From a line's start the move goes to the end of the line above and no further; on the first
    // line nothing changes.
    if (column <= 0) {
        if (line > 0) {
            --line;
            column = static_cast<int>(line_at(line).get_length());
        }
        return;
    }
    const CoreString& s = line_at(line);
    // A column beyond the line is brought back to its end first, so the byte before it can be
    // read.
    int p = std::min(column, static_cast<int>(s.get_length()));
    if (p == 0) {
        column = 0;
        return;
    }
    // Moving back, the byte before the column decides which kind of run is crossed, the mirror
    // image of the forward move.
    const char c = s[static_cast<unsigned>(p - 1)];
    if (GuiLineEdit::is_characters_group(c)) {
        while (p > 0 && s[static_cast<unsigned>(p - 1)] == c) --p;
    } else {
        while (p > 0 && !GuiLineEdit::is_characters_group(s[static_cast<unsigned>(p - 1)])) --p;
    }
    column = p;
}

// ---- Editing primitives -------------------------------------------------------------------------------------------

void GuiTextEdit::record(GuiTextEditAction* action)
{
    // The one way into the text for recorded edits: the action is stored and then carried out by
    // its own redo(), so the first run and a later redo share the same code. The list owns the
    // action from here on. It needs the index before it runs.
    action->set_index(&m_index);
    m_current_actions.add(action);
    action->redo(m_lines, m_line_infos, m_cursor_line, m_cursor_column);
}

void GuiTextEdit::insert_line(const int& index, const CoreString& text, GuiTextEditLineInfo* info)
{
    record(make_action<GuiTextEditActionInsertLine>(index, text, info));
}

void GuiTextEdit::insert_text(const int& line, const int& position, const CoreString& text)
{
    record(make_action<GuiTextEditActionInsertText>(line, position, text));
}

void GuiTextEdit::remove_line(const int& index) { record(make_action<GuiTextEditActionRemoveLine>(index)); }

void GuiTextEdit::remove_text(const int& line, const int& position, const int& count)
{
    record(make_action<GuiTextEditActionRemoveText>(line, position, count));
}

void GuiTextEdit::set_line(const int& line, const CoreString& text)
{
    record(make_action<GuiTextEditActionSetLine>(line, text));
}

void GuiTextEdit::remove_text_selected()
{
    // Works only through recorded edits, so the caller must open a step with start_undo() and
    // close it with stop_undo(), as clear() does. Without a cursor or a selection nothing happens.
    if (m_cursor_column == -1 || m_selection_column == -1) return;
    const int count = m_index.count();
    if (m_cursor_line < 0 || m_selection_line < 0 || m_cursor_line >= count || m_selection_line >= count) return;
    if (m_cursor_line == m_selection_line) {
        const int len = static_cast<int>(m_index.line(m_cursor_line).get_length());
        const int a = std::clamp(std::min(m_cursor_column, m_selection_column), 0, len);
        const int b = std::clamp(std::max(m_cursor_column, m_selection_column), 0, len);
        remove_text(m_cursor_line, a, b - a);
        m_cursor_column = a;
    } else {
        // The cursor may be at either end of the selection. Comparing lines is enough here,
        // because two ends on the same line were handled above.
        const bool cursor_first = m_cursor_line < m_selection_line;
        const int al = cursor_first ? m_cursor_line : m_selection_line;
        const int ac = cursor_first ? m_cursor_column : m_selection_column;
        const int bl = cursor_first ? m_selection_line : m_cursor_line;
        const int bc = cursor_first ? m_selection_column : m_cursor_column;
        const CoreString& a = m_index.line(al);
        const CoreString& b = m_index.line(bl);
        // Both cuts are worked out as numbers before any edit, because the references to the two
        // lines must not be used once lines change or go away.
        const unsigned a_cut = static_cast<unsigned>(std::clamp(ac, 0, static_cast<int>(a.get_length())));
        const unsigned b_cut = static_cast<unsigned>(std::clamp(bc, 0, static_cast<int>(b.get_length())));
        // The first line keeps its head and takes the tail of the last: "abcd" cut at 2 and "wxyz"
        // cut at 1 become "abxyz".
        set_line(al, a.sub_string(0, a_cut) + b.sub_string(b_cut));
        for (int k = al; k < bl; ++k) remove_line(al + 1);
        m_cursor_line = al;
        m_cursor_column = static_cast<int>(a_cut);
    }
    m_selection_column = -1;
}

void GuiTextEdit::valid_text_selection()
{
    // A column of -1 means no cursor or no selection and is kept; anything lower becomes -1.
    if (m_cursor_column < -1) m_cursor_column = -1;
    if (m_selection_column < -1) m_selection_column = -1;
    // Lines are limited before columns, because a column's limit is the length of the line it ends
    // up on.
    const int last = std::max(m_index.count() - 1, 0);
    if (m_cursor_line > last) m_cursor_line = last;
    if (m_selection_line > last) m_selection_line = last;
    if (m_cursor_line < 0 && m_cursor_column != -1) m_cursor_line = 0;
    if (m_selection_line < 0 && m_selection_column != -1) m_selection_line = 0;
    if (m_cursor_line >= 0) {
        const int len = static_cast<int>(line_at(m_cursor_line).get_length());
        if (m_cursor_column > len) m_cursor_column = len;
    }
    if (m_selection_line >= 0) {
        const int len = static_cast<int>(line_at(m_selection_line).get_length());
        if (m_selection_column > len) m_selection_column = len;
    }
    // Raised on every call, even when nothing had to be corrected.
    raise_event(GuiEvents::s_text_edit_cursor_changed);
}

// ---- Whole-text edits ----------------------------------------------------------------------------------------------

void GuiTextEdit::insert(const CoreString& text, int line, int column)
{
    CoreVector<CoreString> pieces;
    split_line(expand_tabs(text), pieces);
    // A line of -1 asks for the current place: the selection's end if there is a selection,
    // otherwise the cursor. Selected text is not removed here; the selection is only dropped.
    if (line == -1) {
        if (m_selection_column != -1) {
            line = m_selection_line;
            column = m_selection_column;
        } else {
            line = m_cursor_line;
            column = m_cursor_column;
        }
    }
    // With no cursor, or a line outside the text, nothing is inserted and no step is recorded, but
    // the focus and redraw below still happen.
    if (column != -1 && line >= 0 && line < m_index.count()) {
        const CoreString& current = m_index.line(line);
        column = std::clamp(column, 0, static_cast<int>(current.get_length()));
        start_undo(ActionList::ACTION_LIST_INSERT, line, column);
        // Head and tail are copied before the first edit, since current refers to the line about
        // to be replaced.
        const CoreString before = current.sub_string(0, static_cast<unsigned>(column));
        const CoreString after = current.sub_string(static_cast<unsigned>(column));
        const int n = static_cast<int>(pieces.get_count());
        int end_column = 0;
        if (n == 1) {
            set_line(line, before + pieces[0] + after);
            end_column = static_cast<int>(before.get_length() + pieces[0].get_length());
        } else {
            // Builds the lines from the bottom up, always inserting at the same index. Putting
            // "X\nY\nZ" into "abcd" at column 2 first makes "Zcd", then puts "Y" and "X" above it,
            // and last turns "X" into "abX". The cursor ends two lines down at column 1, just
            // after "Z".
            set_line(line, pieces[static_cast<unsigned>(n - 1)] + after);
            insert_line(line, pieces[static_cast<unsigned>(n - 2)], nullptr);
            for (int k = n - 3; k >= 0; --k) insert_line(line, pieces[static_cast<unsigned>(k)], nullptr);
            set_line(line, before + pieces[0]);
            end_column = static_cast<int>(pieces[static_cast<unsigned>(n - 1)].get_length());
        }
        // Set before the step is closed, because stop_undo() records this position as the step's
        // last action.
        m_cursor_line = line + n - 1;
        m_cursor_column = end_column;
        m_selection_column = -1;
        stop_undo(m_cursor_line, m_cursor_column);
    }
    apply_max_lines_limite();
    if (m_show_syntax_color) mark_all_lines_dirty();
    m_layout_dirty = true;
    set_focus();
    set_is_dirty(true);
    redraw();
}

void GuiTextEdit::append_after_cursor(const CoreString& text)
{
    // Inserts at the place get_current_mouse_location() reports for the mouse, not at the text
    // cursor.
    int column = 0, line = 0;
    get_current_mouse_location(column, line);
    insert(text, line, column);
}

void GuiTextEdit::clear()
{
    // Selects everything from the first line to the end of the last and removes it as one undoable
    // step, which leaves a single empty line. A text that is already empty still records a step.
    m_cursor_line = 0;
    m_cursor_column = 0;
    m_selection_line = m_index.count() - 1;
    m_selection_column = static_cast<int>(line_at(m_selection_line).get_length());
    int column = 0;
    start_undo(ActionList::ACTION_LIST_REMOVE_LINES, 0, column);
    remove_text_selected();
    stop_undo(m_cursor_line, m_cursor_column);
    redraw();
}

void GuiTextEdit::remove_whitespaces()
{
    // One step of its own: an undo must find the lines it recorded columns on.
    bool opened = false;
    for (int i = 0; i < m_index.count(); ++i) {
        const CoreString& s = m_index.line(i);
        unsigned n = s.get_length();
        while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
        // Lines without trailing blanks are skipped, so a text that needs no change opens no step
        // and keeps its redo steps.
        if (n == s.get_length()) continue;
        if (!opened) {
            // start_undo() takes the column by non-const reference, so it is given a copy instead
            // of the member.
            int column = m_cursor_column;
            start_undo(ActionList::ACTION_LIST_REPLACE, m_cursor_line, column);
            opened = true;
        }
        set_line(i, s.sub_string(0, n));
    }
    if (opened) {
        // A cursor or selection that stood in the removed blanks moves back to the new end of its
        // line. A selection column of -1 is never greater than a length, so it stays -1.
        const int cl = std::clamp(m_cursor_line, 0, m_index.count() - 1);
        if (m_cursor_column > static_cast<int>(line_at(cl).get_length()))
            m_cursor_column = static_cast<int>(line_at(cl).get_length());
        if (m_selection_column > static_cast<int>(line_at(m_selection_line).get_length()))
            m_selection_column = static_cast<int>(line_at(m_selection_line).get_length());
        stop_undo(m_cursor_line, m_cursor_column);
        m_longest_line_width = -1;
    }
    m_layout_dirty = true;
    set_is_dirty(true);
    redraw();
}

// ---- Current line and selection --------------------------------------------------------------------------------------

CoreString GuiTextEdit::get_current_line() const
{
    if (m_cursor_column == -1) return CoreString();
    return line_at(m_cursor_line);
}

void GuiTextEdit::set_current_line(const CoreString& text, unsigned column)
{
    if (m_cursor_column == -1) return;
    const bool selection = m_selection_column != -1;
    // With a selection, the line replaced is the one holding the selection's end, not the
    // cursor's.
    const int line = selection ? m_selection_line : m_cursor_line;
    int old_column = selection ? m_selection_column : m_cursor_column;
    if (line < 0 || line >= m_index.count()) return;
    start_undo(ActionList::ACTION_LIST_REPLACE, line, old_column);
    set_line(line, text);
    int new_column = 0;
    // This largest unsigned value means keep the old column as far as the new text allows: old
    // column 8 in a text of 5 bytes becomes 5. Other values are used as given, up to the text's
    // length.
    if (column == 4294967295u) {
        new_column = old_column <= static_cast<int>(text.get_length()) ? old_column
                                                                        : static_cast<int>(text.get_length());
    } else {
        new_column = static_cast<int>(std::min(column, text.get_length()));
    }
    // The preferred column is kept in characters, while the cursor column is in bytes.
    m_preferred_column = get_character_count_from_position(text, new_column);
    m_cursor_line = line;
    m_cursor_column = new_column;
    m_selection_column = -1;
    stop_undo(line, new_column);
}

CoreString GuiTextEdit::get_text_selected() const
{
    if (m_cursor_column == -1 || m_selection_column == -1) return CoreString();
    const int count = m_index.count();
    if (m_cursor_line < 0 || m_selection_line < 0 || m_cursor_line >= count || m_selection_line >= count)
        return CoreString();
    if (m_cursor_line == m_selection_line) {
        const CoreString& s = m_index.line(m_cursor_line);
        const unsigned a = static_cast<unsigned>(std::clamp(std::min(m_cursor_column, m_selection_column), 0,
                                                            static_cast<int>(s.get_length())));
        const unsigned b = static_cast<unsigned>(std::clamp(std::max(m_cursor_column, m_selection_column), 0,
                                                            static_cast<int>(s.get_length())));
        return s.sub_string(a, b - a);
    }
    // Puts the two ends in text order, since the selection may have been made upwards.
    const bool cursor_first = m_cursor_line < m_selection_line;
    const int al = cursor_first ? m_cursor_line : m_selection_line;
    const int ac = cursor_first ? m_cursor_column : m_selection_column;
    const int bl = cursor_first ? m_selection_line : m_cursor_line;
    const int bc = cursor_first ? m_selection_column : m_cursor_column;
    CoreString out = m_index.line(al).sub_string(static_cast<unsigned>(std::max(ac, 0)));
    for (int i = al + 1; i < bl; ++i) {
        out += '\n';
        out += m_index.line(i);
    }
    out += '\n';
    out += m_index.line(bl).sub_string(0, static_cast<unsigned>(std::max(bc, 0)));
    return out;
}

void GuiTextEdit::select_all()
{
    // The cursor goes to the top and the selection's end to the bottom, so get_infos() then
    // reports the last line. Does not redraw; on_edit_select_all() does that.
    m_cursor_line = 0;
    m_cursor_column = 0;
    m_selection_line = m_index.count() - 1;
    m_selection_column = static_cast<int>(line_at(m_selection_line).get_length());
}

int GuiTextEdit::on_edit_select_all()
{
    select_all();
    redraw();
    return 1;
}

void GuiTextEdit::deselect_all()
{
    // Takes away the cursor as well as the selection. Until a cursor is set again,
    // get_current_line() returns an empty string and set_current_line() changes nothing.
    m_cursor_column = -1;
    m_cursor_line = 0;
    m_selection_column = -1;
    m_selection_line = 0;
}

void GuiTextEdit::goto_line(const int& line)
{
    // Lines count from 0. The value is stored unchecked and limited by valid_text_selection(),
    // which must run before the view moves to the cursor: 50 in a text of 10 lines becomes 9, and
    // a negative line becomes 0.
    m_cursor_line = line;
    m_cursor_column = 0;
    m_selection_column = -1;
    valid_text_selection();
    focus_on_cursor();
    redraw();
}

void GuiTextEdit::get_infos(unsigned& line, unsigned& column, unsigned& line_count) const
{
    const bool selection = m_selection_column != -1;
    const int l = selection ? m_selection_line : m_cursor_line;
    const int c = selection ? m_selection_column : m_cursor_column;
    // Line and column are counted from 0, and the column is in characters. Without a cursor both
    // are 0.
    line = static_cast<unsigned>(std::max(l, 0));
    column = static_cast<unsigned>(get_character_count_from_position(line_at(l), c));
    line_count = static_cast<unsigned>(m_index.count());
}

// ---- Undo and redo --------------------------------------------------------------------------------------------------

void GuiTextEdit::start_undo(ActionList::Type type, const int& line, int& column)
{
    m_longest_line_width = -1;
    // Actions of a step that was never closed are deleted without being undone. Steps therefore
    // cannot be nested: a second start_undo() would lose the first one's record while its edits
    // stay in the text.
    for (unsigned i = 0; i < m_current_actions.get_count(); ++i) destroy_action(m_current_actions[i]);
    m_current_actions.remove_all();
    m_current_type = type;
    // The starting position is the step's first action, so an undo, which runs backwards, reaches
    // it last.
    record(make_action<GuiTextEditActionSetCursorPosition>(line, column));
}

void GuiTextEdit::stop_undo(const int& line, const int& column)
{
    record(make_action<GuiTextEditActionSetCursorPosition>(line, column));
    ActionList step;
    step.type = m_current_type;
    // Copies the pointers; clearing the current list below leaves the step as their only owner.
    step.actions = m_current_actions;
    m_undo_steps.add(std::move(step));
    m_current_type = ActionList::ACTION_LIST_NONE;
    m_current_actions.remove_all();
    // Steps waiting for redo were recorded against a text this edit has just changed, so they can
    // no longer be replayed.
    if (!m_redo_steps.is_empty()) clear_redo();
    m_comment_blocks_dirty = true;
    set_is_dirty(true);
    on_modified();
}

void GuiTextEdit::on_modified()
{
    // A count of -1 is left alone. Undo and redo adjust the count themselves, step by step, and
    // raise the event without coming through here.
    if (m_modified_count != -1) ++m_modified_count;
    raise_event(GuiEvents::s_text_edit_modified);
}

namespace {
bool is_mergeable(const GuiTextEdit::ActionList::Type& type)
{
    // Steps of these kinds are undone and redone in runs of the same type; the others go one at a
    // time.
    return type == GuiTextEdit::ActionList::ACTION_LIST_BACKSPACE || type == GuiTextEdit::ActionList::ACTION_LIST_DELETE ||
           type == GuiTextEdit::ActionList::ACTION_LIST_TYPING || type == GuiTextEdit::ActionList::ACTION_LIST_NEW_LINE;
}
}  // namespace

void GuiTextEdit::do_undo()
{
    if (m_undo_steps.is_empty()) return;
    for (;;) {
        // Three typing steps above a paste are all taken back by one undo, which stops at the
        // paste. Each goes onto the redo stack as it is undone, so the oldest ends on top and a
        // redo replays them in their first order.
        ActionList step = m_undo_steps.pop();
        // Runs backwards because each action's line and column fit only the text as it was just
        // after that action.
        for (unsigned i = step.actions.get_count(); i-- > 0;)
            step.actions[i]->undo(m_lines, m_line_infos, m_cursor_line, m_cursor_column);
        m_selection_column = -1;
        m_selection_line = 0;
        // Read before the step is moved away, since the loop's end test needs it.
        const ActionList::Type type = step.type;
        m_redo_steps.add(std::move(step));
        --m_modified_count;
        if (m_undo_steps.is_empty() || !is_mergeable(type) ||
            m_undo_steps[m_undo_steps.get_count() - 1].type != type)
            break;
    }
    after_undo_redo();
}

void GuiTextEdit::do_redo()
{
    if (m_redo_steps.is_empty()) return;
    for (;;) {
        ActionList step = m_redo_steps.pop();
        // Runs forwards, the order in which the actions were recorded.
        for (unsigned i = 0; i < step.actions.get_count(); ++i)
            step.actions[i]->redo(m_lines, m_line_infos, m_cursor_line, m_cursor_column);
        m_selection_column = -1;
        m_selection_line = 0;
        const ActionList::Type type = step.type;
        m_undo_steps.add(std::move(step));
        ++m_modified_count;
        if (m_redo_steps.is_empty() || !is_mergeable(type) ||
            m_redo_steps[m_redo_steps.get_count() - 1].type != type)
            break;
    }
    after_undo_redo();
}

void GuiTextEdit::after_undo_redo()
{
    m_longest_line_width = -1;
    m_layout_dirty = true;
    set_is_dirty(true);
    // The restored position is checked against the restored lines, and listeners hear of the
    // cursor before the modified event below.
    valid_text_selection();
    m_comment_blocks_dirty = true;
    set_is_dirty(true);
    redraw();
    // Raised directly, because on_modified() would also add to the count that undo and redo have
    // already adjusted.
    raise_event(GuiEvents::s_text_edit_modified);
}

int GuiTextEdit::on_edit_undo()
{
    // A read-only editor returns 0 and keeps its steps. Otherwise the result is 1, even when there
    // was nothing to undo.
    if (m_read_only) return 0;
    do_undo();
    return 1;
}

int GuiTextEdit::on_edit_redo()
{
    if (m_read_only) return 0;
    do_redo();
    return 1;
}

void GuiTextEdit::clear_undo()
{
    // The steps hold plain pointers, so the actions must be deleted before the list is emptied;
    // emptying it alone would leak them.
    for (unsigned s = 0; s < m_undo_steps.get_count(); ++s)
        for (unsigned i = 0; i < m_undo_steps[s].actions.get_count(); ++i) destroy_action(m_undo_steps[s].actions[i]);
    m_undo_steps.remove_all();
}

void GuiTextEdit::clear_redo()
{
    // Also run by stop_undo() after each new edit, so this deletion happens during normal editing
    // and not only when the editor goes away.
    for (unsigned s = 0; s < m_redo_steps.get_count(); ++s)
        for (unsigned i = 0; i < m_redo_steps[s].actions.get_count(); ++i) destroy_action(m_redo_steps[s].actions[i]);
    m_redo_steps.remove_all();
}
