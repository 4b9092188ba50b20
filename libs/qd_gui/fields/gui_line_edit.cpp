/*
 * Implements a one-line text field that does its own editing, scrolling and drawing. The text is a
 * byte string; the caret and the anchor are byte offsets into it, with -1 for none, and the
 * selection lies between them in either order. Typing, pasting and deleting change the bytes, then
 * put both offsets back on character starts, scroll and redraw, in that order. The last committed
 * text is kept beside the current one, and losing the focus compares the two to decide whether a
 * change is raised. Listeners may destroy the field, its menu or its candidate popup, so handles
 * watch them.
 */
#include "qd_gui/fields/gui_line_edit.h"

#include <algorithm>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit_candidate_popup.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"

CORE_IMPLEMENT_CLASS(GuiLineEdit, GuiWidget)

namespace {
// Runs class_info() during static initialization; the constant itself is only a place to hang the
// call on.
const bool s_classes_made = (GuiLineEdit::class_info(), true);

using S = GuiColorScheme;

// In UTF-8 the bytes after the first have the form 10xxxxxx. For C3 A9, the mask turns A9 into 80,
// a continuation, and C3 into C0, a lead byte. The cast avoids the sign of a plain char.
bool is_continuation(const char& c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

std::string bytes_of(const CoreString& text) { return std::string(text.get_data(), text.get_length()); }

CoreString string_of(const std::string& bytes) { return CoreString(bytes.data(), static_cast<int>(bytes.size())); }

// Line feeds become blanks, carriage returns go.
std::string one_line(const CoreString& text)
{
    std::string out;
    out.reserve(text.get_length());
    for (const char c : text) {
        // Dropping the return and turning the feed into a blank makes one blank of a "\r\n" pair:
        // "a\r\nb" becomes "a b".
        if (c == '\r') continue;
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

// A pasted text on one line: as one_line, and each tab a blank, in one pass
// (FLTK measures a tab by counting every character before it, so a long
// pasted text of tabs took quadratic time at every measure).
std::string pasted_line(const CoreString& text)
{
    std::string out = one_line(text);
    std::replace(out.begin(), out.end(), '\t', ' ');
    return out;
}

// The keys the field reads as keys, whatever text the event carries.
bool is_editing_key(const int& key)
{
    // A key listed here goes to handle_key before its text is looked at, so an Enter or a Tab that
    // carries a control character does not insert it.
    switch (key) {
    case Gui::KEY_ID_KEYPAD_ENTER:
    case Gui::KEY_ID_ENTER:
    case Gui::KEY_ID_DOWN:
    case Gui::KEY_ID_LEFT:
    case Gui::KEY_ID_RIGHT:
    case Gui::KEY_ID_HOME:
    case Gui::KEY_ID_END:
    case Gui::KEY_ID_BACKSPACE:
    case Gui::KEY_ID_DELETE:
    case Gui::KEY_ID_ESCAPE:
    case Gui::KEY_ID_TAB:
        return true;
    default:
        return false;
    }
}
}  // namespace

const char* GuiLineEdit::get_style_name(const Style& style)
{
    switch (style) {
    case STYLE_FLAT: return "STYLE_FLAT";
    case STYLE_ROUND: return "STYLE_ROUND";
    default: return "STYLE_COUNT";
    }
}

const char* GuiLineEdit::get_validation_name(const Validation& validation)
{
    switch (validation) {
    case VALIDATION_NONE: return "VALIDATION_NONE";
    case VALIDATION_FOCUS_OUT: return "VALIDATION_FOCUS_OUT";
    case VALIDATION_KEY_ENTER: return "VALIDATION_KEY_ENTER";
    case VALIDATION_KEY_RETURN: return "VALIDATION_KEY_RETURN";
    default: return "VALIDATION_COUNT";
    }
}

const CoreVector<char>& GuiLineEdit::get_characters_groupe()
{
    // The lambda runs once, at the first call, and later calls share the same list.
    static const CoreVector<char> s_groups = [] {
        CoreVector<char> groups;
        for (const char c : {' ', '(', ')', '[', ']', ':', ';', ',', '.', '\\', '/', '+', '*', '-', '\'', '"', '<', '>',
                             '=', '!'})
            groups.add(c);
        return groups;
    }();
    return s_groups;
}

// Compares a single byte. The separators are ASCII and the bytes of a longer UTF-8 character are
// 0x80 or above, so the group walks can go byte by byte without taking part of a character for a
// separator.
bool GuiLineEdit::is_characters_group(const char& c) { return get_characters_groupe().exists(c); }

// ---- Life ----------------------------------------------------------------------------------------------------------

GuiLineEdit::GuiLineEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                         const CoreString& label)
    : GuiWidget(parent, x, y, w, h), m_label(label)
{
    // The caller gives the place of the box, and the label is added to its left. For x 100, w 200
    // and a label width of 40, the widget becomes x 60 and 240 wide, so the box still starts at
    // 100. The width has to be known before the resize.
    m_label_width = get_label_width();
    set_focus_receiver(true);
    resize(x - m_label_width, y, w + m_label_width, h);
    if (m_align_text_on_the_right) recompute_scroll();
}

namespace {
// The parent is followed without a test, so a field can be copied only while it has one.
GuiWidget& parent_of(const GuiLineEdit& other) { return *other.get_parent(); }
}  // namespace

// The position and width taken from the other field already include its label, so no resize
// follows as in the first constructor. The GuiWidget part is built anew from parent and geometry
// alone. The candidates' data pointers are copied as pointers, so both fields refer to the same
// objects.
GuiLineEdit::GuiLineEdit(const GuiLineEdit& other)
    : GuiWidget(parent_of(other), other.get_x(), other.get_y(), other.get_width(), other.get_height()),
      m_style(other.m_style), m_roundness(other.m_roundness), m_text(other.m_text),
      m_previous_text(other.m_previous_text), m_item_data(other.m_item_data), m_modified(other.m_modified),
      m_draw_decoration(other.m_draw_decoration), m_background_role(other.m_background_role), m_label(other.m_label),
      m_text_font(other.m_text_font), m_validation(other.m_validation), m_read_only(other.m_read_only),
      m_greyed(other.m_greyed), m_scroll_offset(other.m_scroll_offset), m_cursor(other.m_cursor),
      m_anchor(other.m_anchor), m_force_display_cursor(other.m_force_display_cursor),
      m_label_width(other.m_label_width), m_text_offset_x(other.m_text_offset_x),
      m_text_offset_y(other.m_text_offset_y), m_disable_characters_group(other.m_disable_characters_group),
      m_use_custom_text_color(other.m_use_custom_text_color),
      m_align_text_on_the_right(other.m_align_text_on_the_right), m_null_label(other.m_null_label),
      m_null_value(other.m_null_value), m_candidates_on_key(other.m_candidates_on_key),
      m_candidate_values(other.m_candidate_values), m_candidate_data(other.m_candidate_data),
      m_candidates_max_lines(other.m_candidates_max_lines)
{
    // The popup and the menu stay the other field's: this one makes its own.
    std::copy(other.m_custom_text_color, other.m_custom_text_color + 3, m_custom_text_color);
    set_focus_receiver(true);
}

GuiLineEdit::~GuiLineEdit()
{
    // The popup holds a pointer back to its field, so it has to be cut loose before the field's
    // memory goes.
    if (m_candidate_popup) destroy_candidate_popup();
}

// ---- Characters ------------------------------------------------------------------------------------------------------

unsigned int GuiLineEdit::char_length(const int& pos) const
{
    const int length = static_cast<int>(m_text.get_length());
    // Outside the text the answer is 1 and not 0, so that a loop adding the result moves on in any
    // case. Callers clamp the position afterwards.
    if (pos < 0 || pos >= length) return 1;
    const int declared = Gui::get_count_of_next_character(m_text[static_cast<unsigned>(pos)]);
    // The lead byte only declares a length; the bytes that really follow decide. E2 82 followed by
    // "a" declares 3 but gives 2, so a broken sequence does not swallow the next character, and
    // one cut by the end of the text stays inside it.
    int n = 1;
    while (n < declared && pos + n < length && is_continuation(m_text[static_cast<unsigned>(pos + n)])) ++n;
    return static_cast<unsigned>(n);
}

int GuiLineEdit::char_start(const int& pos) const
{
    const int length = static_cast<int>(m_text.get_length());
    if (pos <= 0 || pos >= length || !is_continuation(m_text[static_cast<unsigned>(pos)])) return pos;
    // A continuation byte belongs to the lead byte before it when that
    // lead's sequence reaches it; a sequence is at most 6 bytes.
    for (int q = pos - 1; q >= 0 && q >= pos - 5; --q) {
        if (is_continuation(m_text[static_cast<unsigned>(q)])) continue;
        // With E2 82 AC at offsets 4 to 6 and pos 6, offset 5 is skipped, offset 4 has length 3,
        // and 4 + 3 > 6 returns 4. A stray continuation byte after a complete character is not
        // reached by it and counts as a character of its own.
        return q + static_cast<int>(char_length(q)) > pos ? q : pos;
    }
    return pos;
}

unsigned int GuiLineEdit::get_next_character_increment(const int& pos) const { return char_length(pos); }

unsigned int GuiLineEdit::get_previous_character_increment(const int& pos) const
{
    // The last character a walk from the start reaches at pos: the one that
    // holds the byte before pos, found from there (the same segmentation).
    const int length = static_cast<int>(m_text.get_length());
    if (length == 0 || pos <= 0 || pos > length) return 1;
    // In "a" followed by C3 A9, position 3 looks at byte 2, whose character starts at 1 and is 2
    // long, so the caret steps from 3 to 1.
    return char_length(char_start(pos - 1));
}

int GuiLineEdit::get_character_count_from_position(const int& pos) const
{
    int count = 0;
    const int length = static_cast<int>(m_text.get_length());
    for (int p = 0; p < length;) {
        const int next = p + static_cast<int>(char_length(p));
        // A character counts only when it ends at or before pos. In "a", C3 A9, "b", position 2
        // lies inside the second character and gives 1, while position 3 gives 2.
        if (next > pos) break;
        ++count;
        p = next;
    }
    return count;
}

int GuiLineEdit::get_position_from_character_count(const int& count) const
{
    const int length = static_cast<int>(m_text.get_length());
    int p = 0;
    // The reverse walk: a count of zero or less gives 0, and one beyond the text stops at its end.
    for (int n = 0; n < count && p < length; ++n) p += static_cast<int>(char_length(p));
    return std::min(p, length);
}

int GuiLineEdit::get_next_group_position(const int& pos) const
{
    const int length = static_cast<int>(m_text.get_length());
    // With groups disabled the whole text is one group: this goes to the end, and
    // get_previous_group_position goes to 0.
    if (m_disable_characters_group) return length;
    if (pos >= length) return pos;
    const int start = std::max(pos, 0);
    const char c = m_text[static_cast<unsigned>(start)];
    // A run of one repeated separator is a group by itself. In "foo::bar", position 0 goes to 3, 3
    // goes to 5 and 5 goes to 8. Two different separators side by side make two groups.
    if (is_characters_group(c)) {
        int p = start + 1;
        while (p < length && m_text[static_cast<unsigned>(p)] == c) ++p;
        return p;
    }
    int p = start;
    while (p < length && !is_characters_group(m_text[static_cast<unsigned>(p)])) ++p;
    return p;
}

int GuiLineEdit::get_previous_group_position(const int& pos) const
{
    if (m_disable_characters_group || pos <= 0) return 0;
    const int end = std::min(pos, static_cast<int>(m_text.get_length()));
    if (end <= 0) return 0;
    // Going back, the byte before the position chooses the kind of group. In "foo::bar", 8 goes to
    // 5, 5 to 3 and 3 to 0.
    const char c = m_text[static_cast<unsigned>(end - 1)];
    if (is_characters_group(c)) {
        int p = end - 1;
        while (p > 0 && m_text[static_cast<unsigned>(p - 1)] == c) --p;
        return p;
    }
    int p = end - 1;
    while (p > 0 && !is_characters_group(m_text[static_cast<unsigned>(p - 1)])) --p;
    return p;
}

void GuiLineEdit::replace_char(CoreString& text, const CoreString& what, const CoreString& with)
{
    // An empty pattern is found at every position, so the loop below would not end.
    if (what.is_empty()) return;
    std::string bytes = bytes_of(text);
    const std::string w = bytes_of(what), r = bytes_of(with);
    // The search resumes behind the replacement, so inserted text is not searched again. Doubling
    // the "@" of "a@b" matches at 1 and goes on at 3; resuming at 1 would double it forever.
    for (size_t at = bytes.find(w); at != std::string::npos; at = bytes.find(w, at + r.size())) bytes.replace(at, w.size(), r);
    text = string_of(bytes);
}

// ---- Measuring -----------------------------------------------------------------------------------------------------

void GuiLineEdit::get_text_size_special_char(const CoreString& text, int& w, int& h) const
{
    // FLTK reads "@" as a symbol escape: doubled, it measures as itself.
    if (text.find('@') == CoreString::npos) {
        get_text_size(text, w, h);
        return;
    }
    CoreString escaped = text;
    replace_char(escaped, "@", "@@");
    get_text_size(escaped, w, h);
}

int GuiLineEdit::text_width(const int& length) const
{
    // Out-of-range lengths are clamped, so a caret of -1 measures as 0 and one beyond the end as
    // the whole text.
    const int n = std::clamp(length, 0, static_cast<int>(m_text.get_length()));
    if (n == 0) return 0;
    // FLTK measures in lines of at most 1024 characters: long prefixes are measured whole.
    if (n <= 500) {
        const char* bytes = m_text.get_data();
        bool ascii = true;
        // The short way is taken only when all n bytes are printable ASCII, 0x20 to 0x7e, which
        // are the 95 entries of the table. A control character or a longer UTF-8 character sends
        // the whole prefix to the measuring call at the end.
        for (int i = 0; i < n && ascii; ++i) ascii = bytes[i] >= 0x20 && bytes[i] <= 0x7e;
        if (ascii) {
            const GuiFont& font = get_font();
            AsciiAdvances& table = m_ascii_advances;
            // The table belongs to one font face and size and is filled again when either changes.
            // That costs 95 measurements once and spares one at every caret move or redraw.
            if (table.face != font.get_index() || table.size != font.get_size()) {
                for (int c = 0; c < 95; ++c) {
                    const char one = static_cast<char>(0x20 + c);
                    int w = 0, h = 0;
                    get_text_size_special_char(CoreString(&one, 1), w, h);
                    table.advance[c] = w;
                }
                table.face = font.get_index();
                table.size = font.get_size();
            }
            int sum = 0;
            // Entries are indexed from the blank: "Ab" adds entries 33 and 66. Adding single
            // widths matches get_cursor_index_from_mouse, which also sums character by character.
            for (int i = 0; i < n; ++i) sum += table.advance[bytes[i] - 0x20];
            return sum;
        }
    }
    int w = 0, h = 0;
    get_text_size_special_char(CoreString(m_text.get_data(), n), w, h);
    return w;
}

void GuiLineEdit::text_region(int& x, int& y, int& w, int& h) const
{
    x = get_x() + m_label_width + 2;
    y = get_y() + 1;
    w = get_width() - m_label_width - 4;
    h = get_height();
}

int GuiLineEdit::get_cursor_index_from_mouse(const int& mouse_x)
{
    // The distance from the left edge of the visible text. A press left of it gives offset 0,
    // whatever the scroll.
    const double d = mouse_x - (get_x() + m_label_width + static_cast<int>(m_text_offset_x) + 2);
    const int length = static_cast<int>(m_text.get_length());
    if (length == 0 || d < 0) return 0;
    double sum = 0.0;
    for (int g = 0; g < length;) {
        const int n = static_cast<int>(char_length(g));
        int cw = 0, ch = 0;
        get_text_size_special_char(CoreString(m_text.get_data() + g, n), cw, ch);
        sum += cw;
        // The middle of a character decides on which side the caret lands. With characters 10 wide
        // and no scroll, a distance of 5 returns the first offset, and 6 goes on to the second.
        // The result is a character start or the end of the text.
        if (sum - cw * 0.5 - m_scroll_offset >= d) return g;
        g += n;
    }
    return length;
}

// ---- Text and selection --------------------------------------------------------------------------------------------------

void GuiLineEdit::set_text_bytes(const std::string& bytes) { m_text = string_of(bytes); }

void GuiLineEdit::set_text(const CoreString& text, const bool& modified)
{
    m_scroll_offset = 0;
    set_text_bytes(one_line(text));
    // The caret is put at the end only for the scroll to be computed from it, and is taken away
    // again below while the offset stays. A text 300 wide in a box of 200 gets 300 - 200 + 9 =
    // 109.
    if (m_align_text_on_the_right) {
        m_cursor = static_cast<int>(m_text.get_length());
        m_anchor = -1;
        focus_on_cursor();
    }
    m_cursor = m_anchor = -1;
    // A text set by the program counts as committed, so leaving the field without an edit raises
    // no change.
    m_previous_text = m_text;
    m_modified = modified;
    redraw();
}

CoreString GuiLineEdit::get_selected_text() const
{
    if (!has_selection()) return CoreString();
    // The anchor may lie before the caret, after a selection made leftwards, so the two are
    // ordered first.
    const int a = std::min(m_cursor, m_anchor), b = std::max(m_cursor, m_anchor);
    return CoreString(m_text.get_data() + a, b - a);
}

bool GuiLineEdit::split_selection(CoreString& before, CoreString& selected, CoreString& after) const
{
    const int length = static_cast<int>(m_text.get_length());
    // Fails without a caret, and for a caret at the end of the text with no anchor, where nothing
    // follows that could be cut out. On success the three parts joined give the whole text again.
    if (m_cursor == -1 || (m_cursor >= length && m_anchor == -1)) return false;
    int start = m_cursor, end = m_cursor + 1;
    if (m_anchor != -1) start = std::min(m_cursor, m_anchor), end = std::max(m_cursor, m_anchor);
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    before = CoreString(m_text.get_data(), start);
    selected = CoreString(m_text.get_data() + start, end - start);
    after = CoreString(m_text.get_data() + end, length - end);
    return true;
}

void GuiLineEdit::select_all()
{
    // The caret goes to the start and the anchor to the end. The scroll offset is left as it is,
    // so selecting does not move the view.
    m_cursor = 0;
    m_anchor = static_cast<int>(m_text.get_length());
    redraw();
}

void GuiLineEdit::select_end()
{
    m_cursor = static_cast<int>(m_text.get_length());
    m_anchor = -1;
    redraw();
}

void GuiLineEdit::deselect_all()
{
    m_cursor = m_anchor = -1;
    redraw();
}

void GuiLineEdit::valid_text_selection()
{
    const int length = static_cast<int>(m_text.get_length());
    // Anything below -1 becomes "none" and anything beyond the text becomes its end. This comes
    // before the step to character starts, which handles positions inside the text only.
    m_cursor = m_cursor < -1 ? -1 : std::min(m_cursor, length);
    m_anchor = m_anchor < -1 ? -1 : std::min(m_anchor, length);
    // Positions inside a character (text edited into invalid sequences) go to its start.
    if (m_cursor > 0) m_cursor = char_start(m_cursor);
    if (m_anchor > 0) m_anchor = char_start(m_anchor);
}

void GuiLineEdit::set_cursor_on_mouse()
{
    m_cursor = get_cursor_index_from_mouse(Gui::get_absolute_mouse_x(this));
    m_anchor = -1;
    valid_text_selection();
    redraw();
}

void GuiLineEdit::focus_on_cursor()
{
    if (get_width() < 0 || m_cursor == -1) {
        m_scroll_offset = 0;
        return;
    }
    // While there is a selection its anchor is the end that moves, so the view follows it and not
    // the caret.
    const int c = text_width(m_anchor != -1 ? m_anchor : m_cursor);
    // The scroll changes by the least needed. In a box of 200, a caret at 250 with offset 0
    // exceeds 191 and sets the offset to 59, leaving 9 pixels on the right. A caret at 40 would
    // then lie 19 pixels to the left of the view, and the offset becomes 40.
    const int v = get_width() - m_label_width;
    if (c - m_scroll_offset < 0) m_scroll_offset = c;
    else if (c - m_scroll_offset > v - 9) m_scroll_offset = c - v + 9;
}

void GuiLineEdit::recompute_scroll()
{
    const int cursor = m_cursor, anchor = m_anchor;
    // Without a caret focus_on_cursor resets the offset to 0, so the second call starts afresh.
    // When a box showing a caret at 250 grows from 200 to 400, the old offset of 59 would
    // otherwise remain although everything fits.
    m_cursor = m_anchor = -1;
    focus_on_cursor();
    m_cursor = cursor, m_anchor = anchor;
    focus_on_cursor();
}

void GuiLineEdit::align_text_on_the_right() { recompute_scroll(); }

const bool& GuiLineEdit::is_modified() const
{
    if (!m_modified) m_modified = m_text != m_previous_text;
    return m_modified;
}

void GuiLineEdit::set_read_only(const bool& read_only, const bool& greyed)
{
    m_read_only = read_only;
    m_greyed = greyed;
    redraw();
}

void GuiLineEdit::delete_selection()
{
    const int a = std::min(m_cursor, m_anchor), b = std::max(m_cursor, m_anchor);
    std::string bytes = bytes_of(m_text);
    const int length = static_cast<int>(bytes.size());
    // The ends are clamped to the text, and to at least from, so the erase cannot reach outside
    // the bytes. The caret ends where the removed part began.
    const int from = std::clamp(a, 0, length), to = std::clamp(b, from, length);
    bytes.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    set_text_bytes(bytes);
    m_cursor = from;
    m_anchor = -1;
}

void GuiLineEdit::insert_at_cursor(const std::string& inserted)
{
    std::string bytes = bytes_of(m_text);
    const int at = std::clamp(m_cursor, 0, static_cast<int>(bytes.size()));
    bytes.insert(static_cast<size_t>(at), inserted);
    set_text_bytes(bytes);
    // The caret stays before the inserted bytes, and the caller moves it: do_paste by the whole
    // length, a typed key by one character.
    m_cursor = at;
}

// ---- Label and appearance -------------------------------------------------------------------------------------------

int GuiLineEdit::get_label_width()
{
    if (m_label.is_empty()) return 0;
    int w = 0, h = 0;
    get_text_size(m_label, w, h);
    return w + 4;
}

void GuiLineEdit::set_label(const CoreString& label)
{
    // The box is measured before the label changes, so that it keeps its place. With a box at 100
    // of 200 and a label growing from 40 to 60, the widget goes from x 60, width 240 to x 40,
    // width 260.
    const int box_x = get_x() + m_label_width, box_w = get_width() - m_label_width;
    m_label = label;
    m_label_width = get_label_width();
    resize(box_x - m_label_width, get_y(), m_label_width + box_w, get_height());
}

void GuiLineEdit::set_style(const Style& style)
{
    if (style == m_style) return;
    m_style = style;
    redraw();
}

void GuiLineEdit::set_roundness(const Roundness& roundness)
{
    if (roundness == m_roundness) return;
    m_roundness = roundness;
    redraw();
}

void GuiLineEdit::set_background_color(const GuiColorScheme::Role& role)
{
    if (role == m_background_role) return;
    m_background_role = role;
    redraw();
}

void GuiLineEdit::set_draw_decoration(const bool& draw)
{
    if (draw == m_draw_decoration) return;
    m_draw_decoration = draw;
    redraw();
}

void GuiLineEdit::set_custom_color_text(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    // Stored only: the colour shows at the next drawing, and there only while
    // m_use_custom_text_color is set.
    m_custom_text_color[0] = r, m_custom_text_color[1] = g, m_custom_text_color[2] = b;
}

void GuiLineEdit::get_custom_color_text(unsigned char& r, unsigned char& g, unsigned char& b) const
{
    r = m_custom_text_color[0], g = m_custom_text_color[1], b = m_custom_text_color[2];
}

void GuiLineEdit::set_offset_position_text(const unsigned& x, const unsigned& y)
{
    m_text_offset_x = x;
    m_text_offset_y = y;
}

void GuiLineEdit::set_force_display_cursor(const bool& force)
{
    m_force_display_cursor = force;
    redraw();
}

// ---- Candidates -------------------------------------------------------------------------------------------------------

void GuiLineEdit::set_candidate_values(const CoreBasicArray<CoreString>& values)
{
    m_candidate_values.remove_all();
    m_candidate_data.remove_all();
    for (const CoreString& value : values) {
        m_candidate_values.add(value);
        // A null is added for each value to keep both arrays the same length, since
        // show_canditates_popup pairs them by index.
        m_candidate_data.add(nullptr);
    }
}

void GuiLineEdit::set_candidate_values(const CoreBasicArray<CoreString>& values, const CoreBasicArray<void*>& data)
{
    m_candidate_values.remove_all();
    m_candidate_data.remove_all();
    // One pointer per value: missing pointers read null, extra ones are dropped.
    for (unsigned i = 0; i < values.get_count(); ++i) {
        m_candidate_values.add(values[i]);
        m_candidate_data.add(i < data.get_count() ? data[i] : nullptr);
    }
}

void GuiLineEdit::add_candidate_value(const CoreString& value, void* data)
{
    m_candidate_values.add(value);
    m_candidate_data.add(data);
}

void GuiLineEdit::remove_all_candidate_values()
{
    m_candidate_values.remove_all();
    m_candidate_data.remove_all();
}

CoreBasicArray<CoreString> GuiLineEdit::get_candidate_values() const
{
    return CoreBasicArray<CoreString>(const_cast<CoreString*>(m_candidate_values.get_data()),
                                      m_candidate_values.get_count());
}

// ---- Virtual hooks ----------------------------------------------------------------------------------------------------------

void GuiLineEdit::on_focus_in()
{
    // The null value stands for "nothing entered", so it makes way for typing. on_focus_out puts
    // it back when the text is still empty.
    if (m_text == m_null_value) set_text_bytes(std::string());
}

void GuiLineEdit::on_focus_out()
{
    if (m_text.is_empty() || m_text[0] == '\0') m_text = m_null_value;
}

void GuiLineEdit::on_changed()
{
    on_focus_out();
    // Updated before the event is raised, so that a loss of focus caused by a listener, or
    // following an Enter, finds no difference and raises no second change. The null value goes
    // back first, to be part of what is committed.
    m_previous_text = m_text;
    raise_event(GuiEvents::s_line_edit_changed);
}

void GuiLineEdit::on_validate(const Validation& validation)
{
    on_focus_out();
    // A validation kind set beforehand wins over the argument. Listeners can read the kind during
    // the event, and it returns to none afterwards.
    if (m_validation == VALIDATION_NONE) m_validation = validation;
    raise_event(GuiEvents::s_line_edit_validate);
    m_validation = VALIDATION_NONE;
}

// ---- Widget operations ----------------------------------------------------------------------------------------------------

void GuiLineEdit::show()
{
    // Read before the base call, which changes it. Only a field that was really hidden has its
    // caret moved to the end.
    const bool was_hidden = !is_shown();
    GuiWidget::show();
    if (was_hidden && m_align_text_on_the_right) m_cursor = static_cast<int>(m_text.get_length());
    focus_on_cursor();
}

void GuiLineEdit::set_focus()
{
    // The null value is cleared before the focus arrives, because the focus-in event selects the
    // text as it stands at that moment.
    on_focus_in();
    GuiWidget::set_focus();
}

void GuiLineEdit::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    // How far the text has to be scrolled depends on the width just set.
    if (m_align_text_on_the_right) recompute_scroll();
}

// ---- Clipboard ---------------------------------------------------------------------------------------------------------------

int GuiLineEdit::on_edit_copy(bool cut)
{
    // Returns 0 when nothing is selected; the Ctrl+X branch relies on that to raise a change only
    // after a real cut. On a read-only field a cut turns into a copy.
    if (m_cursor == -1 || m_anchor == -1) return 0;
    Gui::copy_to_clipboard(get_selected_text(), nullptr);
    if (cut && !m_read_only) {
        delete_selection();
        valid_text_selection();
        focus_on_cursor();
        set_focus();
        redraw();
    }
    return 1;
}

int GuiLineEdit::on_edit_cut() { return m_read_only ? 0 : on_edit_copy(true); }

int GuiLineEdit::on_edit_paste()
{
    if (m_read_only) return 0;
    // This only asks for the clipboard. Its text comes as a paste event to process_event, which
    // makes one line of it and calls do_paste.
    Gui::paste_from_clipboard();
    return 1;
}

int GuiLineEdit::on_edit_delete()
{
    // Without a caret the edit acts at the start of the text, so Delete removes the first
    // character.
    if (m_cursor == -1) m_cursor = 0;
    if (has_selection()) {
        delete_selection();
    } else if (m_cursor < static_cast<int>(m_text.get_length())) {
        std::string bytes = bytes_of(m_text);
        // All bytes of the character go together; erasing just one of C3 A9 would leave a broken
        // sequence behind.
        bytes.erase(static_cast<size_t>(m_cursor), char_length(m_cursor));
        set_text_bytes(bytes);
    }
    m_anchor = -1;
    valid_text_selection();
    focus_on_cursor();
    redraw();
    return 1;
}

int GuiLineEdit::do_paste(const CoreString& text)
{
    if (text.is_empty()) return 1;
    if (m_cursor == -1) m_cursor = 0;
    if (has_selection()) delete_selection();
    const std::string inserted = bytes_of(text);
    insert_at_cursor(inserted);
    // The caret ends behind all the pasted bytes. The offsets are validated afterwards because the
    // bytes around the joint may form a character together.
    m_cursor += static_cast<int>(inserted.size());
    m_anchor = -1;
    valid_text_selection();
    focus_on_cursor();
    redraw();
    return 1;
}

// ---- Events ----------------------------------------------------------------------------------------------------------------------

void GuiLineEdit::after_key_edit()
{
    // The candidates are filtered by the whole new text, before listeners hear of the key.
    if (m_candidates_on_key) show_canditates_popup(false);
    raise_event(GuiEvents::s_line_edit_key_pressed);
}

int GuiLineEdit::process_event(const CoreString& event)
{
    int rx, ry, rw, rh;
    text_region(rx, ry, rw, rh);
    if (event == GuiEvents::s_mouse_move) {
        const Gui::MouseCursorId wanted =
            Gui::is_mouse_over_region(this, rx, ry, rw, rh) ? Gui::MOUSE_CURSOR_INSERT : Gui::MOUSE_CURSOR_DEFAULT;
        if (wanted != get_mouse_cursor()) set_mouse_cursor(wanted);
        return GuiWidget::process_event(event);
    }
    if (event == GuiEvents::s_mouse_up) {
        if (Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_LEFT && !get_selected_text().is_empty()) {
            // Releasing the left button over a selection fills the selection buffer, from which
            // the middle button pastes further down.
            Gui::copy_to_selection_buffer(get_selected_text());
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == GuiEvents::s_mouse_down) {
        if (!Gui::is_mouse_over_region(this, rx, ry, rw, rh)) return GuiWidget::process_event(event);
        const int hit = get_cursor_index_from_mouse(Gui::get_absolute_mouse_x(this));
        switch (Gui::get_event_mouse_button()) {
        case Gui::MOUSE_BUTTON_ID_LEFT:
            set_focus();
            // Shift keeps the caret as the fixed end and moves the anchor to the press. Without a
            // caret there is nothing to extend, and the other cases decide.
            if (Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT) && m_cursor != -1) {
                m_anchor = hit;
                focus_on_cursor();
            } else if (Gui::is_double_click()) {
                // Starts from the caret that the first press of the pair has placed. In "foo.bar"
                // with the caret at 5, the group start is 4 and the next boundary 7, which selects
                // "bar". The view is scrolled to the start and then to the end, so that a short
                // word shows whole.
                m_cursor = get_previous_group_position(m_cursor);
                m_anchor = -1;
                focus_on_cursor();
                m_anchor = get_next_group_position(m_cursor);
                focus_on_cursor();
                if (m_text.is_empty()) show_canditates_popup(false);
            } else if (Gui::is_triple_click()) {
                m_cursor = 0;
                m_anchor = static_cast<int>(m_text.get_length());
            } else {
                m_cursor = hit;
                m_anchor = -1;
                focus_on_cursor();
            }
            redraw();
            break;
        case Gui::MOUSE_BUTTON_ID_RIGHT:
            set_focus();
            popup_menu();
            break;
        case Gui::MOUSE_BUTTON_ID_MIDDLE:
            if (m_read_only) break;
            // A field that has the focus pastes at the press. Otherwise taking the focus selects
            // the whole text, and the paste then replaces it.
            if (has_focus()) {
                m_cursor = hit;
                m_anchor = -1;
            } else {
                set_focus();
            }
            Gui::paste_from_selection_buffer();
            break;
        default:
            break;
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_drag) {
        const int hit = get_cursor_index_from_mouse(Gui::get_absolute_mouse_x(this));
        // Dragging back onto the caret leaves no selection rather than an empty one, so a caret is
        // shown again.
        m_anchor = hit == m_cursor ? -1 : hit;
        focus_on_cursor();
        redraw();
        return 1;
    }
    // On a read-only field the event goes on to the base class at the end of the method.
    if (event == GuiEvents::s_paste && !m_read_only) {
        do_paste(string_of(pasted_line(Gui::get_event_text())));
        raise_event(GuiEvents::s_line_edit_value_edited);
        return 1;
    }
    if (event == GuiEvents::s_key_up && has_focus()) {
        raise_event(GuiEvents::s_line_edit_value_edited);
        return 1;
    }
    if (event == GuiEvents::s_key_down && has_focus()) {
        const int key = Gui::get_last_key_pressed();
        const bool ctrl = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
        if (ctrl && key == 'r' && !m_read_only) GuiWidget::process_event(event);
        // The key before its text: a control chord or an editing key types
        // nothing. FLTK gives text to a chord whose character is beyond
        // ASCII, so on a Cyrillic layout Ctrl+C typed its letter instead of
        // copying; and Ctrl+Space, which carries no text, never opened the
        // candidates.
        if (ctrl && key == ' ') {
            if (!m_read_only && is_allowed_key(' ')) show_canditates_popup(true);
            return 1;
        }
        const bool shift = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT);
        if (ctrl || is_editing_key(key)) return handle_key(key, ctrl, shift, event);
        const CoreString typed = Gui::get_key_pressed_text();
        if (!typed.is_empty()) {
            // A refused character, or typing into a read-only field, is reported as handled, so
            // the key does not go on to the base class. The test sees the first byte of the typed
            // text only.
            if (!is_allowed_key(static_cast<unsigned char>(typed[0])) || m_read_only) return 1;
            if (m_cursor == -1) m_cursor = 0;
            if (has_selection()) delete_selection();
            const std::string inserted = bytes_of(typed);
            insert_at_cursor(inserted);
            // The cursor steps over the first typed character, cut short at the text's end.
            m_cursor += static_cast<int>(char_length(m_cursor));
            m_anchor = -1;
            valid_text_selection();
            focus_on_cursor();
            redraw();
            after_key_edit();
            return 1;
        }
        return handle_key(key, ctrl, shift, event);
    }
    if (event == GuiEvents::s_mouse_wheel && has_focus()) {
        // Losing the focus commits the text through the focus-out branch below, so turning the
        // wheel ends an edit.
        lose_focus();
        return 1;
    }
    if (event == GuiEvents::s_widget_focus_in) {
        m_cursor = 0;
        m_anchor = static_cast<int>(m_text.get_length());
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_widget_focus_out) {
        // The null value returns before the comparison. A field holding it is emptied on entry;
        // left untouched, it gets the value back, equals m_previous_text again and raises no
        // change.
        on_focus_out();
        if (m_text != m_previous_text) on_changed();
        m_cursor = m_anchor = -1;
        redraw();
        return 1;
    }
    return GuiWidget::process_event(event);
}

int GuiLineEdit::handle_key(const int& key, const bool& ctrl, const bool& shift, const CoreString& event)
{
    const int length = static_cast<int>(m_text.get_length());
    const bool editable = !m_read_only;
    switch (key) {
    case Gui::KEY_ID_KEYPAD_ENTER:
    case Gui::KEY_ID_ENTER:
        on_focus_out();
        // Enter reports either a change or, on an unmodified text, a validation that tells the two
        // Enter keys apart, but not both.
        if (is_modified()) on_changed();
        else on_validate(key == Gui::KEY_ID_ENTER ? VALIDATION_KEY_RETURN : VALIDATION_KEY_ENTER);
        // Set here for the validation path too, so that the loss of focus below finds nothing left
        // to commit.
        m_previous_text = m_text;
        // The order differs by key: the keypad's Enter moves the focus before the key event is
        // raised, the main one after it. Listeners see the field without or with the focus
        // accordingly.
        if (key == Gui::KEY_ID_KEYPAD_ENTER) {
            if (is_tab_navigation_enabled()) give_focus_to_next_widget();
            else lose_focus();
            raise_event(GuiEvents::s_line_edit_key_pressed);
        } else {
            raise_event(GuiEvents::s_line_edit_key_pressed);
            lose_focus();
        }
        redraw();
        return 1;
    case Gui::KEY_ID_DOWN:
        show_canditates_popup(true);
        return 1;
    case Gui::KEY_ID_LEFT:
        if (m_cursor == -1) m_cursor = 0;
        if (shift) {
            // A selection by keyboard starts at the caret. From then on the caret stays and the
            // anchor moves, here and in the other shift branches.
            if (m_anchor == -1) m_anchor = m_cursor;
            if (m_anchor > 0)
                m_anchor = ctrl ? get_previous_group_position(m_anchor)
                                : m_anchor - static_cast<int>(get_previous_character_increment(m_anchor));
        } else {
            // Without shift the caret jumps to the moving end and then takes its step. With the
            // caret at 2 and the anchor at 5 in an ASCII text, Left lands on 4 and Right on 6.
            if (m_anchor != -1) m_cursor = m_anchor;
            if (m_cursor > 0)
                m_cursor = ctrl ? get_previous_group_position(m_cursor)
                                : m_cursor - static_cast<int>(get_previous_character_increment(m_cursor));
            m_anchor = -1;
        }
        if (m_cursor < -1) m_cursor = 0;
        if (m_anchor < -1) m_anchor = 0;
        valid_text_selection();
        focus_on_cursor();
        redraw();
        return 1;
    case Gui::KEY_ID_RIGHT:
        if (m_cursor == -1) m_cursor = 0;
        if (shift) {
            if (m_anchor == -1) m_anchor = m_cursor;
            // At the end of the text char_length still returns 1, so the offset may pass the end
            // by one; valid_text_selection brings it back.
            m_anchor = ctrl ? get_next_group_position(m_anchor) : m_anchor + static_cast<int>(char_length(m_anchor));
        } else {
            if (m_anchor != -1) m_cursor = m_anchor;
            m_cursor = ctrl ? get_next_group_position(m_cursor) : m_cursor + static_cast<int>(char_length(m_cursor));
            m_anchor = -1;
        }
        valid_text_selection();
        focus_on_cursor();
        redraw();
        return 1;
    case Gui::KEY_ID_HOME:
    case Gui::KEY_ID_END: {
        // Both offsets are character boundaries, so the validation the other moves need is left
        // out.
        const int to = key == Gui::KEY_ID_HOME ? 0 : length;
        if (m_cursor == -1) m_cursor = 0;
        if (shift) {
            m_anchor = to;
        } else {
            m_cursor = to;
            m_anchor = -1;
        }
        focus_on_cursor();
        redraw();
        return 1;
    }
    case Gui::KEY_ID_BACKSPACE:
        // A read-only field leaves the switch, matches no branch below and reaches the final
        // return, so the key is swallowed without effect.
        if (!editable) break;
        if (m_cursor == -1) m_cursor = 0;
        if (has_selection()) {
            delete_selection();
        } else if (m_cursor > 0) {
            // The whole character before the caret goes, limited to what lies before it: a caret
            // at 3 behind C3 A9 removes two bytes and ends at 1.
            const int n = std::min(static_cast<int>(get_previous_character_increment(m_cursor)), m_cursor);
            std::string bytes = bytes_of(m_text);
            bytes.erase(static_cast<size_t>(m_cursor - n), static_cast<size_t>(n));
            set_text_bytes(bytes);
            m_cursor -= n;
        }
        valid_text_selection();
        focus_on_cursor();
        redraw();
        after_key_edit();
        return 1;
    case Gui::KEY_ID_DELETE:
        if (!editable) break;
        on_edit_delete();
        after_key_edit();
        return 1;
    default:
        break;
    }
    if (ctrl && key == 'a') {
        m_cursor = 0;
        m_anchor = length;
        focus_on_cursor();
        redraw();
        return 1;
    }
    if (key == Gui::KEY_ID_ESCAPE) {
        m_cursor = m_anchor = -1;
        if (editable && m_text != m_previous_text) {
            // The committed text is restored before the focus is given up. The other way round,
            // the focus-out branch would take the abandoned text for a change and commit it.
            m_text = m_previous_text;
            redraw();
        }
        lose_focus();
        raise_event(GuiEvents::s_line_edit_escape_pressed);
        raise_event(GuiEvents::s_line_edit_key_pressed);
        return 1;
    }
    if (ctrl && key == 'c') {
        on_edit_copy(false);
        return 1;
    }
    if (ctrl && key == 'x') {
        // A cut by key commits at once through on_changed and does not wait for the focus to
        // leave. The other branch covers the read-only field, which copies, and a missing
        // selection, where nothing happens.
        if (editable && on_edit_copy(true) == 1) {
            raise_event(GuiEvents::s_line_edit_key_pressed);
            on_changed();
        } else {
            on_edit_copy(false);
        }
        return 1;
    }
    if (ctrl && key == 'v' && editable) {
        Gui::paste_from_clipboard();
        after_key_edit();
        return 1;
    }
    if (key == Gui::KEY_ID_TAB) return GuiWidget::process_event(event);
    // Keys without a meaning here are reported as handled, so while the field has the focus they
    // do not travel on. Tab, just above, is left to the base class.
    return 1;
}

// ---- Drawing --------------------------------------------------------------------------------------------------------------

void GuiLineEdit::draw(GuiDc& dc)
{
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) {
        GuiWidget::draw(dc);
        return;
    }
    const int wx = get_x(), lw = m_label_width;
    const int X = wx + lw, Y = get_y(), W = get_width() - lw, H = get_height();
    // A greyed field is drawn in the disabled colours though the widget itself may be enabled.
    const bool enabled = is_enabled() && !m_greyed;
    const bool focused = has_focus();
    const S::Group tg = enabled ? S::GROUP_NORMAL : S::GROUP_DISABLED;
    if (!m_label.is_empty()) {
        dc.draw_rectf(RUzuzVec4<int>(wx, Y, lw, H), get_color(S::GROUP_NORMAL, S::ROLE_BACKGROUND));
        const RUzuzVec3<unsigned char>& c =
            enabled && focused ? get_color(S::GROUP_NORMAL, S::ROLE_SELECTION) : get_color(tg, S::ROLE_FIELD_TEXT);
        wdc->draw_text(m_label, wx, Y + 13, c.x, c.y, c.z);
    }
    const RUzuzVec3<unsigned char>& ground = get_color(S::GROUP_NORMAL, m_background_role);
    if (m_draw_decoration) {
        dc.draw_rectf(RUzuzVec4<int>(X + 1, Y + 1, W - 2, H - 2), ground);
        const RUzuzVec3<unsigned char>& border = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);
        wdc->draw_round_frame(m_roundness, X, Y, W, H, border.x, border.y, border.z);
    } else {
        dc.draw_rectf(RUzuzVec4<int>(X + 1, Y + 1, W - 3, H - 1), ground);
        wdc->draw_round_frame(m_roundness, X + 1, Y + 1, W - 2, H - 1, ground.x, ground.y, ground.z);
    }
    const int ox = static_cast<int>(m_text_offset_x), oy = static_cast<int>(m_text_offset_y);
    // A caret is drawn only where no text is selected. An anchor equal to the caret counts as no
    // selection, and the forced display shows the caret without the focus.
    if ((focused || m_force_display_cursor) && m_cursor != -1 && (m_anchor == -1 || m_anchor == m_cursor)) {
        // Uses the same inset of 5 and the same scroll as the text position tx below, and the two
        // must stay in step. With the box at 100, no offset or scroll and a prefix 30 wide, the
        // caret stands at 135.
        const int cx = X + ox - m_scroll_offset + text_width(m_cursor) + 5;
        const RUzuzVec3<unsigned char>& c = get_color(tg, S::ROLE_FIELD_TEXT);
        // A writable field shows a bar two pixels wide; a read-only one shows a small wedge at the
        // bottom with its tip at the caret.
        if (!m_read_only) {
            wdc->draw_line(cx, Y + 1, cx, Y + H - 2, c.x, c.y, c.z, GuiWidgetDc::LINE_STYLE_SOLID);
            wdc->draw_line(cx + 1, Y + 1, cx + 1, Y + H - 2, c.x, c.y, c.z, GuiWidgetDc::LINE_STYLE_SOLID);
        } else {
            wdc->draw_line(cx - 3, Y + H - 1, cx, Y + H - 4, c.x, c.y, c.z, GuiWidgetDc::LINE_STYLE_SOLID);
            wdc->draw_line(cx, Y + H - 4, cx + 3, Y + H - 1, c.x, c.y, c.z, GuiWidgetDc::LINE_STYLE_SOLID);
        }
    }
    // Scrolled text starts left of the box, at a smaller x than its edge, and would run over the
    // label and the frame. Each path below reaches the matching pop_clip.
    push_clip(X + ox + 5, Y + 1, W - 7, H - 1);
    const int tx = X + ox - m_scroll_offset + 5, ty = Y + oy + 13;
    RUzuzVec3<unsigned char> text_color = get_color(tg, S::ROLE_FIELD_TEXT);
    if (m_use_custom_text_color)
        text_color = RUzuzVec3<unsigned char>(m_custom_text_color[0], m_custom_text_color[1], m_custom_text_color[2]);
    CoreString before, selected, after;
    // The null label stands in only while the field is without focus; with the focus the real text
    // is drawn, so that editing shows what is stored.
    if (!focused && m_text == m_null_value && !m_null_label.is_empty()) {
        const RUzuzVec3<unsigned char>& c = get_color(tg, S::ROLE_LIGHT);
        wdc->draw_text(m_null_label, tx, ty, c.x, c.y, c.z);
    } else if (m_cursor != -1 && m_anchor != -1 && split_selection(before, selected, after)) {
        // The three parts are placed by their measured widths: with 20 before and 35 selected, the
        // highlight starts at tx + 20 and the rest at tx + 55.
        int wb = 0, ws = 0, h = 0, sh = 0;
        get_text_size_special_char(before, wb, h);
        get_text_size_special_char(selected, ws, sh);
        dc.draw_rectf(RUzuzVec4<int>(tx + wb, Y + 1, ws, oy + sh), get_color(S::GROUP_NORMAL, S::ROLE_SELECTION));
        wdc->draw_text(before, tx, ty, text_color.x, text_color.y, text_color.z);
        const RUzuzVec3<unsigned char>& c = get_color(tg, S::ROLE_SELECTED_TEXT);
        wdc->draw_text(selected, tx + wb, ty, c.x, c.y, c.z);
        wdc->draw_text(after, tx + wb + ws, ty, text_color.x, text_color.y, text_color.z);
    } else {
        wdc->draw_text(m_text, tx, ty, text_color.x, text_color.y, text_color.z);
    }
    pop_clip();
    GuiWidget::draw(dc);
}

// ---- Context menu and candidates (with the menus) ------------------------------------------------------------------------

void GuiLineEdit::popup_menu()
{
    GuiMenu* menu = new GuiMenu(this);
    m_popup_menu = menu;
    GuiMenuItem* cut = menu->add_item("Cut");
    GuiMenuItem* copy = menu->add_item("Copy");
    GuiMenuItem* paste = menu->add_item("Paste");
    GuiMenuItem* remove = menu->add_item("Delete");
    // Cut, copy and delete need a selection; a read-only field then loses everything but copy.
    if (m_anchor == -1) cut->disable(), copy->disable(), remove->disable();
    if (m_read_only) cut->disable(), paste->disable(), remove->disable();
    if (get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT) set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
    GuiWidgetHandle self(*this);
    // The event carries the menu and comes before it opens, so a listener can still add items. It
    // may also end the field, hence the handle taken just before.
    raise_event(EventObject::EventInfo(GuiEvents::s_line_edit_menu_show, menu));
    int mx = 0, my = 0;
    Gui::get_mouse_screen_position(mx, my);
    GuiWidgetHandle menu_handle(*menu);
    // Kept because the focus-out branch sets both offsets to -1 and the focus-in branch selects
    // everything, either of which would lose the selection the menu was opened for.
    const int cursor = m_cursor, anchor = m_anchor;
    const bool focused = has_focus();
    menu->popup(mx, my);
    // A listener may have ended the field or the menu meanwhile.
    if (!self.get()) return;
    if (!menu_handle.get()) {
        m_popup_menu = nullptr;
        return;
    }
    // The menu's window took the focus while it ran: the field takes it
    // back with the caret and selection the menu was opened on, so that
    // the choice acts on them (and a paste arrives here).
    if (focused && !has_focus()) {
        set_focus();
        m_cursor = cursor, m_anchor = anchor;
        valid_text_selection();
        redraw();
    }
    // Items are told apart by pointer. One added by a listener matches none of the four and does
    // nothing here, but the event below still reports the menu.
    const GuiMenuItem* chosen = menu->get_last_selected_item();
    if (chosen == cut && !m_read_only) on_edit_copy(true);
    else if (chosen == copy) on_edit_copy(false);
    else if (chosen == paste && !m_read_only) Gui::paste_from_clipboard();
    else if (chosen == remove) on_edit_delete();
    if (!self.get()) return;
    raise_event(EventObject::EventInfo(GuiEvents::s_line_edit_menu_item_selected, menu));
    m_popup_menu = nullptr;
    raise_event(EventObject::EventInfo(GuiEvents::s_line_edit_menu_hide, menu));
    if (menu_handle.get()) menu->destroy();
}

void GuiLineEdit::show_canditates_popup(bool up_to_cursor)
{
    GuiWidgetHandle self(*this);
    // Raised before the values are read, so that a listener can fill them for the present text. It
    // may destroy the field as well.
    raise_event(GuiEvents::s_line_edit_candidates_popup_opening);
    if (!self.get()) return;
    const int length = static_cast<int>(m_text.get_length());
    // For "ab cd" with the caret at 2 the filter is "ab"; with the caret at the end, or with
    // up_to_cursor false, it is the whole trimmed text. An empty filter lets all values through.
    const CoreString filter = up_to_cursor && m_cursor != -1 && m_cursor < length
                                  ? CoreString(m_text.get_data(), m_cursor).get_trim()
                                  : m_text.get_trim();
    // The popup may have been destroyed elsewhere; the link tells, and a new one is then made.
    // Otherwise one popup serves all openings.
    if (m_candidate_popup && !m_candidate_popup_link.get()) m_candidate_popup = nullptr;
    if (!m_candidate_popup) {
        m_candidate_popup =
            new GuiLineEditCandidatePopup(get_window() ? get_window()->get_application() : get_application());
        m_candidate_popup_link = GuiWidgetHandle(*m_candidate_popup);
    }
    GuiLineEditCandidatePopup& popup = *m_candidate_popup;
    popup.clear_candidates();
    const unsigned count = std::min(m_candidate_values.get_count(), m_candidate_data.get_count());
    for (unsigned i = 0; i < count; ++i) {
        if (filter.is_empty() || GuiMenu::is_visible_by_filter(m_candidate_values[i], filter))
            popup.add_candidate(m_candidate_values[i], m_candidate_data[i]);
    }
    // When nothing matches, an open popup is hidden rather than shown empty, as happens while
    // typing past the last match.
    if (popup.get_candidate_count() == 0) {
        if (popup.is_shown()) popup.hide();
        return;
    }
    // An open popup is refilled in place, so typing narrows the list without closing and opening
    // it.
    if (popup.is_shown()) {
        popup.refill_and_place();
        popup.get_list().redraw();
        popup.redraw();
        return;
    }
    GuiWidgetHandle popup_link(popup);
    popup.open(*this);
    // Either the field or the popup may be gone when open returns, so each is tested before it is
    // touched.
    if (!self.get()) return;
    if (popup_link.get()) popup.m_closing = false;
    redraw();
}

void GuiLineEdit::destroy_candidate_popup()
{
    GuiLineEditCandidatePopup* popup = m_candidate_popup_link.get() ? m_candidate_popup : nullptr;
    // Cleared before the popup is hidden, so that nothing running during the hide reaches it
    // through the field.
    m_candidate_popup = nullptr;
    if (!popup) return;
    // The back pointer goes before hide and destroy, since the field may be in its destructor and
    // must not be reached from the popup any more.
    popup->m_owner = nullptr;
    if (popup->is_shown()) popup->hide();
    popup->destroy();
}
