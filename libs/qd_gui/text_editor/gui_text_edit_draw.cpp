// The editor's layout (number column, scroll bars, scrolling the cursor into
// view), the mapping between pixels and positions, drawing through a GuiDc,
// fonts and zoom, and log output.
#include <algorithm>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/text_editor/gui_text_edit.h"

using SyntaxColor = GuiTextEditLineInfo::SyntaxColor;

namespace {
// Turns the lines of m_index into pixels and back. Changes of size, font or text only raise
// m_layout_dirty, and the next draw calls refresh_layout, which decides on the scroll bars, and
// then focus_on_cursor, which depends on them. m_first_line and m_scroll_x hold the scroll
// position that painting and the mouse mapping share, the first in lines and the second in pixels.
// Line widths are cached, with -1 meaning not measured, so whatever changes a line or the font has
// to reset them. When a selection exists, its second position, not the cursor fields, is the end
// that is shown and scrolled to.
unsigned char scaled(const unsigned char& c, const double& factor)
{
    // Clamped: a light background times a factor above 1 must stay a byte.
    const double v = c * factor;
    return v >= 255.0 ? 255 : static_cast<unsigned char>(v);
}
}  // namespace

// Lays out at once instead of waiting for a draw, so the scroll bars and the number column are
// settled when this returns.
void GuiTextEdit::show()
{
    GuiWidget::show();
    m_layout_dirty = true;
    refresh_layout();
    set_is_dirty(true);
    redraw();
}

void GuiTextEdit::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    m_layout_dirty = true;
    set_is_dirty(true);
    redraw();
}

void GuiTextEdit::set_force_display_cursor(const bool& force)
{
    m_force_display_cursor = force;
    redraw();
}

void GuiTextEdit::set_highlighted_cursor_line(const bool& highlighted)
{
    m_highlighted_cursor_line = highlighted;
    redraw();
}

void GuiTextEdit::set_show_line_number_column(const bool& show)
{
    m_show_line_number_column = show;
    // The number column takes its width from the text area, so the scroll bars have to be worked
    // out again.
    m_layout_dirty = true;
    redraw();
}

int GuiTextEdit::get_text_height() const { return m_font.get_height(); }

void GuiTextEdit::get_text_size_special_char(const CoreString& text, int& w, int& h) const
{
    // FLTK reads "@" as a symbol escape: doubled, it measures as itself.
    if (text.find('@') == CoreString::npos) {
        get_text_size(text, w, h);
        return;
    }
    CoreString escaped = text;
    escaped.replace("@", "@@");
    get_text_size(escaped, w, h);
}

// Measures the first length bytes from data, which may point into the middle of a line. Callers
// use it both for whole lines and for the distance from the start of a line to a column.
int GuiTextEdit::text_width(const char* data, const unsigned& length) const
{
    if (length == 0) return 0;
    int w = 0, h = 0;
    get_text_size_special_char(CoreString(data, static_cast<int>(length)), w, h);
    return w;
}

// ---- Layout -----------------------------------------------------------------------------------------------------

void GuiTextEdit::refresh_layout()
{
    m_layout_dirty = false;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const int fh = m_font.get_height();
    const int lp = fh + m_padding_line_y;
    const int count = m_index.count();
    if (m_show_line_number_column) {
        CoreString digits;
        digits += count;
        // The column fits the highest line number plus 15 pixels, but is at least 45 wide, so it
        // keeps its width while the line count is small. A number 40 pixels wide gives 55.
        m_number_column_width = std::max(text_width(digits.get_data(), digits.get_length()) + 15, 45);
    } else {
        m_number_column_width = 0;
    }
    // Computed in 64 bits, as the line count times the line height can exceed an int in a long
    // text.
    const long long total = static_cast<long long>(count) * lp;
    if (h - m_padding_line_y - m_margin_y - 4 < total) {
        m_vscroll->show();
    } else {
        m_vscroll->hide();
        m_vscroll->set_offset(0);
        // When the text fits, the view goes back to the top, since no bar would be left to scroll
        // it there.
        m_first_line = 0;
    }
    // A value of -1 asks for the longest line anew. Only lines whose cached width is negative are
    // measured, and the reference stores the result, so adding to a long log measures just the new
    // lines.
    if (m_longest_line_width == -1) {
        int longest = 0;
        for (int i = 0; i < count; ++i) {
            int& width = m_index.width(i);
            if (width < 0) {
                const CoreString& s = m_index.line(i);
                width = text_width(s.get_data(), s.get_length());
            }
            longest = std::max(longest, width);
        }
        m_longest_line_width = longest;
    }
    const int vw = is_widget_visible(*m_vscroll) ? m_vscroll->get_width() : 0;
    const auto set_hrange = [&] {
        m_hscroll->set_range(static_cast<unsigned>(m_longest_line_width + m_number_column_width + m_margin_x + 7));
    };
    // The text fits beside the number column and the vertical bar, or the widget is narrower than
    // that bar. In both cases the horizontal position returns to 0.
    if (w - m_number_column_width - vw - m_margin_x - 1 >= m_longest_line_width || w < vw) {
        m_hscroll->hide();
        m_hscroll->set_offset(0);
        m_scroll_x = 0;
    } else {
        m_hscroll->show();
        m_hscroll->set_size(m_hscroll->get_x(), m_hscroll->get_y(), w - vw, m_hscroll->get_height());
        set_hrange();
    }
    const int hh = is_widget_visible(*m_hscroll) ? m_hscroll->get_height() : 0;
    const long long vrange = total + fh + hh + m_margin_y;
    // The total is clamped before the cast, as a larger value would wrap round to a small range.
    m_vscroll->set_range(static_cast<unsigned>(std::clamp(vrange, 0LL, 0xFFFFFFFFLL)));
    // The second check takes off the height of the horizontal bar. With h = 200, a padding and
    // margin of 2 each and 188 pixels of text, 192 is enough at first, but a bar 15 pixels high
    // leaves 177, so the vertical bar is shown too and the horizontal one is shortened to make
    // room.
    if (h - m_padding_line_y - hh - m_margin_y - 4 < total) {
        m_vscroll->show();
        m_hscroll->set_size(m_hscroll->get_x(), m_hscroll->get_y(), w - m_vscroll->get_width(),
                            m_hscroll->get_height());
        set_hrange();
    }
    // Follows the end of the text only if there is no cursor, or if there is a selection while the
    // editor lacks the focus. A cursor placed without a selection keeps the view where it is.
    if (m_autoscroll_last_line &&
        (m_cursor_column == -1 || (!has_focus() && m_selection_column != -1)))
        m_vscroll->set_offset(static_cast<int>(m_vscroll->get_range()));
    (void)x;
    (void)y;
}

void GuiTextEdit::on_scroll(GuiWidget& scrollbar, const CoreString&, void*)
{
    // The cast is unchecked, so this handler may only be attached to scroll bars.
    GuiScrollbar& bar = static_cast<GuiScrollbar&>(scrollbar);
    if (bar.get_orientation() == GuiScrollbar::ORIENTATION_HORIZONTAL) {
        m_scroll_x = bar.get_offset();
    } else {
        const int lp = get_text_line_height();
        m_first_line = lp > 0 ? bar.get_offset() / lp : 0;
    }
    redraw();
}

// Scrolls just far enough to bring the active end of the selection, or the cursor, into view. It
// relies on the number column width and the scroll bars being up to date, which is why draw runs
// refresh_layout first.
void GuiTextEdit::focus_on_cursor()
{
    if (get_width() < 0 || m_cursor_column == -1) return;
    const bool selection = m_selection_column != -1;
    const int line = selection ? m_selection_line : m_cursor_line;
    const int column = selection ? m_selection_column : m_cursor_column;
    const CoreString& s = line_at(line);
    // The column is clamped to the line, so a position that has not yet been through
    // valid_text_selection does not read past the text.
    const int cw = text_width(s.get_data(), static_cast<unsigned>(std::clamp(column, 0, static_cast<int>(s.get_length()))));
    const int vw = is_widget_visible(*m_vscroll) ? m_vscroll->get_width() : 0;
    // The width that is left for text. Without any room, the horizontal position is not touched.
    const int tv = get_width() - m_margin_x - m_number_column_width - vw - 4;
    if (tv > 0) {
        // To the left of the view the cursor becomes the left edge, and to the right of it the
        // right edge. For example, cw = 500 with a width of 300 and no scrolling gives an offset
        // of 200.
        if (cw < m_scroll_x) m_hscroll->set_offset(cw);
        else if (cw - m_scroll_x > tv) m_hscroll->set_offset(cw - tv);
        // m_scroll_x is read back from the bar, so that the two agree. With the bar hidden there
        // is no scrolling at all.
        if (!is_widget_visible(*m_hscroll)) m_scroll_x = 0;
        else m_scroll_x = m_hscroll->get_offset();
    }
    const int fh = m_font.get_height();
    const int fd = m_font.get_descent();
    const int lp = fh + m_padding_line_y;
    const int hh = is_widget_visible(*m_hscroll) ? m_hscroll->get_height() : 0;
    const int o = get_height() - m_margin_y - hh;
    if (o > 0 && fh > 0) {
        // A line above the view becomes the first line.
        if (line < m_first_line) {
            m_vscroll->set_offset(line * lp);
            m_first_line = line;
        } else {
            const int q = o / fh;
            const int t = q > 0 ? q - 1 : 0;
            if (line - m_first_line >= t) {
                m_vscroll->set_offset(2 * fh + fd + line * lp - o);
                m_first_line = line - t;
            }
        }
    }
}

// ---- Pixels and positions -----------------------------------------------------------------------------------------

void GuiTextEdit::get_cursor_index_from_mouse(const int& mx, const int& my, int& column, int& line) const
{
    const int lp = get_text_line_height();
    line = (lp > 0 ? (my - m_margin_y - get_y()) / lp : 0) + m_first_line;
    if (line < 0) {
        column = 0;
        line = 0;
        return;
    }
    if (line >= m_index.count()) {
        line = m_index.count() - 1;
        column = static_cast<int>(line_at(line).get_length());
        return;
    }
    const CoreString& s = m_index.line(line);
    // Measured from the left edge of the text area. The horizontal scroll position is taken into
    // account only in the comparison below.
    const int px = mx - (get_x() + m_margin_x + m_number_column_width);
    column = 0;
    if (s.is_empty() || px < 0) return;
    int sum = 0;
    const unsigned n = s.get_length();
    for (unsigned i = 0; i < n;) {
        // Walks by whole characters, so the result does not fall inside one. The minimum keeps a
        // character that is cut off at the end of the line from reading past it.
        const unsigned step = std::min(get_next_character_increment(s, static_cast<int>(i)), n - i);
        const int cw = text_width(s.get_data() + i, step);
        sum += cw;
        // A click left of the middle of a character selects the position before it, and right of
        // the middle the one after it. With characters 10 pixels wide and no scrolling, px = 14
        // gives column 1 and px = 16 gives column 2.
        if (px <= sum - cw / 2 - m_scroll_x) {
            column = static_cast<int>(i);
            return;
        }
        i += step;
    }
    column = static_cast<int>(n);
}

bool GuiTextEdit::get_current_mouse_location(int& column, int& line) const
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    get_cursor_index_from_mouse(mx, my, column, line);
    // The result tells whether the mouse is at or beyond the end of the line's text, which is also
    // the case on an empty line.
    return column == static_cast<int>(line_at(line).get_length());
}

void GuiTextEdit::set_cursor_on_mouse()
{
    int column = 0, line = 0;
    get_current_mouse_location(column, line);
    m_cursor_column = column;
    m_cursor_line = line;
    m_selection_column = -1;
    valid_text_selection();
    redraw();
}

// Leaves x and y at -1 if there is no cursor, the font has no height or the line is scrolled out
// vertically. Horizontal scrolling is subtracted but not checked, so x can lie outside the text
// area.
void GuiTextEdit::get_cursor_pixel_position(int& x, int& y) const
{
    x = -1;
    y = -1;
    const int fh = m_font.get_height();
    if (fh <= 0 || m_cursor_column == -1) return;
    const int lp = fh + m_padding_line_y;
    const bool selection = m_selection_column != -1;
    const int line = selection ? m_selection_line : m_cursor_line;
    const int column = selection ? m_selection_column : m_cursor_column;
    if (line < m_first_line || line > m_first_line + get_height() / lp) return;
    const CoreString& s = line_at(line);
    x = text_width(s.get_data(), static_cast<unsigned>(std::clamp(column, 0, static_cast<int>(s.get_length())))) +
        m_margin_x + m_number_column_width + get_x() - m_scroll_x;
    y = lp * (line - m_first_line) + m_font.get_descent() + fh + m_margin_y + get_y() - 1;
}

// ---- Colours ------------------------------------------------------------------------------------------------------

void GuiTextEdit::set_background_color(GuiColorScheme::Role role)
{
    m_background_color = role;
    unsigned char r = 0, g = 0, b = 0;
    get_color(GuiColorScheme::GROUP_NORMAL, role, r, g, b);
    // The number column is derived as a slightly lighter shade and stored, so it follows the
    // background only through this method. A channel of 200 becomes 223, and one of 240 is held at
    // 255.
    m_number_column_color[0] = scaled(r, 1.115);
    m_number_column_color[1] = scaled(g, 1.115);
    m_number_column_color[2] = scaled(b, 1.115);
}

void GuiTextEdit::get_text_color(CoreLogHandler::Level& level, unsigned char& r, unsigned char& g,
                                 unsigned char& b) const
{
    const GuiColorScheme::Group group =
        !is_enabled() || m_show_as_disabled ? GuiColorScheme::GROUP_DISABLED : GuiColorScheme::GROUP_NORMAL;
    // Ordinary lines use the colour chosen for the editor, while the other levels are tinted from
    // the scheme's text role and ignore that choice.
    if (level == CoreLogHandler::LEVEL_INFO) {
        get_color(group, m_text_color, r, g, b);
        return;
    }
    get_color(group, GuiColorScheme::ROLE_TEXT, r, g, b);
    // The tint is half the average of the three channels, at most 127. For a text colour of (240,
    // 240, 240) it is 120, so warnings become (240, 240, 120), levels below warning (240, 120,
    // 120) and the remaining ones (120, 240, 120).
    const unsigned char tint = static_cast<unsigned char>((unsigned(r) + g + b) / 6);
    if (level == CoreLogHandler::LEVEL_WARNING) {
        b = tint;
    } else if (level < CoreLogHandler::LEVEL_WARNING) {
        g = tint;
        b = tint;
    } else {
        r = tint;
        b = tint;
    }
}

// ---- Drawing --------------------------------------------------------------------------------------------------------

void GuiTextEdit::draw_text_clamped(GuiDc& dc, const CoreString& text, const int& x, const int& y,
                                    const unsigned char& r, const unsigned char& g, const unsigned char& b,
                                    unsigned offset)
{
    const long long limit = m_max_drawn_bytes;
    if (limit == 0 || offset + static_cast<long long>(text.get_length()) <= limit) {
        dc.draw_text(text, x, y, r, g, b);
        return;
    }
    const long long room = limit - offset;
    // Only the part up to the limit is drawn. With a limit of 1000, a segment of 30 bytes at
    // offset 990 shows its first 10, and one that starts at or after the limit shows nothing.
    if (room > 0) dc.draw_text(text.sub_string(0, static_cast<unsigned>(room)), x, y, r, g, b);
}

// Paints the boxes behind occurrences of the highlighted word between first and end, where -1
// stands for the start or the end of the line. The x passed in is the pixel position of first, not
// of the start of the line.
void GuiTextEdit::draw_highlighted_word_line(GuiDc& dc, const CoreString& line, GuiTextEditLineInfo& info, int x,
                                             int y, int first, int end)
{
    // Words shorter than two bytes are not highlighted, which also keeps an empty word out of the
    // search loop.
    if (m_highlighted_word.get_length() < 2) return;
    const int n = static_cast<int>(line.get_length());
    if (first != -1 && first >= n) return;
    const int from = first == -1 ? 0 : first;
    const int to = end == -1 ? n : std::min(end, n);
    if (to <= from) return;
    CoreString part = line.sub_string(static_cast<unsigned>(from), static_cast<unsigned>(to - from));
    CoreString word = m_highlighted_word;
    if (!m_highlight_case_sensitive) {
        part.lower_case();
        word.lower_case();
    }
    unsigned char br = 0, bg = 0, bb = 0, sr = 0, sg = 0, sb = 0;
    get_color(GuiColorScheme::GROUP_NORMAL, m_background_color, br, bg, bb);
    get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION, sr, sg, sb);
    // Blends 70 percent of the background with 30 percent of the selection colour, so the boxes
    // stay weaker than a real selection.
    const unsigned char cr = static_cast<unsigned char>(0.7 * br + 0.3 * sr);
    const unsigned char cg = static_cast<unsigned char>(0.7 * bg + 0.3 * sg);
    const unsigned char cb = static_cast<unsigned char>(0.7 * bb + 0.3 * sb);
    int zw = 0, rh = 0;
    get_text_size("0", zw, rh);
    int ww = 0, wh = 0;
    get_text_size_special_char(m_highlighted_word, ww, wh);
    const int fd = m_font.get_descent();
    unsigned at = part.find(word);
    while (at != CoreString::npos) {
        bool counts = true;
        // Unless partial matches are wanted, the bytes on either side must belong to the group
        // that is_characters_group accepts. The start and the end of the searched part count as
        // borders.
        if (!m_highlight_partial) {
            if (at > 0 && !GuiLineEdit::is_characters_group(part[at - 1])) counts = false;
            const unsigned after = at + word.get_length();
            if (after < part.get_length() && !GuiLineEdit::is_characters_group(part[after])) counts = false;
            // Converted back to a position in the full line, because the colour runs are stored
            // that way while at counts from first.
            const long long p = from + static_cast<long long>(at);
            for (unsigned r = 0; counts && r < info.syntax_colors.get_count(); ++r) {
                const SyntaxColor& run = info.syntax_colors[r];
                // A match at or after the start of a comment run does not count in this mode.
                if ((run.type == GuiTextEditLineInfo::SYNTAX_TYPE_LINE_COMMENT ||
                     run.type == GuiTextEditLineInfo::SYNTAX_TYPE_BLOCK_COMMENT) &&
                    run.start <= p)
                    counts = false;
            }
        }
        if (counts) dc.draw_rectf(x + text_width(part.get_data(), at), y + fd - rh, ww, rh, cr, cg, cb);
        // Moves on by the length of the word whether or not the match counted, so boxes do not
        // overlap and the loop ends.
        at = part.find(word, at + word.get_length());
    }
}

// Draws the bytes from first to end of a line, in the colours of its runs and in the plain colour
// between them. In "int x; // c" with a keyword run at 0 to 3 and a comment run at 7 to 11, the
// segments are 0 to 3, 3 to 7 and 7 to 11. The selection code in draw uses first and end to draw
// only what lies outside the selection.
void GuiTextEdit::draw_syntaxe_color_line(GuiDc& dc, const CoreString& line, GuiTextEditLineInfo& info, int x,
                                          int y, int first, int end)
{
    const int n = static_cast<int>(line.get_length());
    if (first != -1 && first >= n) return;
    const int stop = end == -1 ? n : std::min(end, n);
    CoreVector<SyntaxColor> runs;
    sorted_runs(info, runs);
    // The highlight boxes go first, so that the text is painted over them.
    draw_highlighted_word_line(dc, line, info, x, y, first, end);
    unsigned char pr = 0, pg = 0, pb = 0;
    get_text_color(info.log_level, pr, pg, pb);
    int p = first == -1 ? 0 : first;
    long long drawn_end = -1;
    const char* data = line.get_data();
    // Draws bytes a to b at the current x and returns their width, by which the caller moves x. An
    // empty range draws nothing and returns 0. The start a also serves as the offset for the byte
    // limit.
    const auto segment = [&](const int& a, const int& b, const unsigned char& r, const unsigned char& g,
                             const unsigned char& bl) {
        if (b <= a) return 0;
        const CoreString text(data + a, b - a);
        draw_text_clamped(dc, text, x, y, r, g, bl, static_cast<unsigned>(a));
        return text_width(text.get_data(), text.get_length());
    };
    for (unsigned k = 0; k < runs.get_count() && p < stop; ++k) {
        const SyntaxColor& run = runs[k];
        const long long run_end = static_cast<long long>(run.start) + run.length;
        if (run.type == GuiTextEditLineInfo::SYNTAX_TYPE_NONE) continue;
        if (first != -1 && run_end <= first) continue;
        // Runs come sorted, and one that starts inside a run already handled is dropped, so no
        // byte is drawn twice in different colours.
        if (static_cast<long long>(run.start) < drawn_end) continue;
        // Fills the gap before the run with the plain colour.
        if (static_cast<int>(std::min<long long>(run.start, n)) > p)
            x += segment(p, static_cast<int>(std::min<long long>(run.start, stop)), pr, pg, pb);
        // A run that began before first is entered in the middle, so drawing starts at p and not
        // at the run's own start.
        const int a = std::max(static_cast<int>(std::min<long long>(run.start, n)), p);
        const int b = static_cast<int>(std::min<long long>(run_end, stop));
        if (b > a) {
            GuiTextEditLineInfo::SyntaxType type = run.type;
            unsigned char r = 0, g = 0, bl = 0;
            get_text_color(type, r, g, bl);
            // Drawn a second time one pixel to the right, which makes these words look bold
            // without a second font. The extra pixel is not added to x, so the measured positions
            // stay correct.
            if (type == GuiTextEditLineInfo::SYNTAX_TYPE_KEYWORD || type == GuiTextEditLineInfo::SYNTAX_TYPE_PREPROCESSOR) {
                const CoreString text(data + a, b - a);
                draw_text_clamped(dc, text, x + 1, y, r, g, bl, static_cast<unsigned>(a));
            }
            x += segment(a, b, r, g, bl);
        }
        p = std::max(p, static_cast<int>(std::min<long long>(run_end, n)));
        drawn_end = run_end;
    }
    // Whatever follows the last run is plain. For a line without runs this is the entire text.
    if (p < stop) segment(p, stop, pr, pg, pb);
}

// Paints from back to front: background, number column, border, the bar of the current line, then
// text with its selection, and the caret on top. Changing the order would hide one of these under
// another.
void GuiTextEdit::draw(GuiDc& dc)
{
    // The deferred layout is done here. The cursor is scrolled into view only after such a change,
    // so that plain scrolling is not undone by the next draw.
    if (m_layout_dirty) {
        refresh_layout();
        focus_on_cursor();
    }
    // Edits may have left the cursor or the selection outside the text, so both are put right
    // before they are used as indexes.
    valid_text_selection();
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const int fh = m_font.get_height();
    const int fd = m_font.get_descent();
    const int lp = fh + m_padding_line_y;
    const int last_line = m_index.count() - 1;
    int c = 0, d = 0;
    // c and d are the first and last line to draw, including one that is partly visible at the
    // bottom. A font without height skips the division by the line height and leaves both at 0.
    if (fh >= 1) {
        c = std::clamp(m_first_line, 0, std::max(last_line, 0));
        d = std::clamp(m_first_line + h / lp, 0, std::max(last_line, 0));
    }
    // Colours are worked out for the visible lines only, and before drawing, as the runs are read
    // below.
    if (m_show_syntax_color) compute_syntax_color(c, d);

    unsigned char r = 0, g = 0, b = 0;
    get_color(GuiColorScheme::GROUP_NORMAL, m_background_color, r, g, b);
    dc.draw_rectf(x, y, w, h, r, g, b);
    if (m_number_column_width != 0)
        dc.draw_rectf(x + 1, y + 1, m_number_column_width + 1, h - 1, m_number_column_color[0], m_number_column_color[1],
                      m_number_column_color[2]);
    if (m_draw_decoration) {
        unsigned char fr = 0, fg = 0, fb = 0;
        get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER, fr, fg, fb);
        dc.draw_rect(x, y, w, h, fr, fg, fb);
    }
    const int tx = x + m_margin_x + m_number_column_width;
    const int ty = y + m_margin_y;
    const int tw = w - m_margin_x - m_number_column_width;
    const int th = h - m_margin_y;
    // The y position at which the text of line i is drawn, one font height below the top of its
    // row.
    const auto text_y = [&](const int& i) { return ty + fh + lp * (i - m_first_line); };

    if (m_show_line_number_column && m_index.count() > 0) {
        // Clipped to its column. Each push_clip here is paired with a pop_clip, and the text area
        // sets a clip of its own below.
        push_clip(x + 1, y + 1, m_number_column_width - 1, h - 2);
        unsigned char nr = 0, ng = 0, nb = 0;
        get_color(GuiColorScheme::GROUP_DISABLED, GuiColorScheme::ROLE_TEXT, nr, ng, nb);
        for (int i = c; i <= d; ++i) {
            CoreString number;
            number += i + 1;
            const int nw = text_width(number.get_data(), number.get_length());
            // Numbers start at 1 and are aligned to the right, 5 pixels from the edge of the
            // column.
            dc.draw_text(number, x + m_number_column_width - nw - 5, text_y(i), nr, ng, nb);
        }
        pop_clip();
    }
    const bool cursor = m_cursor_column != -1;
    const bool selection = cursor && m_selection_column != -1;
    const int current_line = selection ? m_selection_line : m_cursor_line;
    const int current_column = selection ? m_selection_column : m_cursor_column;
    if (m_highlighted_cursor_line && cursor && current_line >= c && current_line <= d) {
        // The bar is the background made darker, by 20 percent with the focus and by 7 percent
        // without it, so an inactive editor shows it more faintly.
        const double f = has_focus() ? 0.8 : 0.93;
        dc.draw_rectf(tx, ty + lp * (current_line - c) + 2, tw, fd + fh - 1, scaled(r, f), scaled(g, f), scaled(b, f));
    }
    if (m_index.count() > 0) {
        push_clip(tx, ty + 1, tw - 1, th - 3);
        // Scrolling sideways shifts the start of the text to the left, and the clip set above
        // keeps the shifted part off the number column.
        const int lx = tx - m_scroll_x;
        if (!selection) {
            for (int i = c; i <= d; ++i) draw_syntaxe_color_line(dc, m_index.line(i), m_index.info(i), lx, text_y(i), -1, -1);
        } else {
            int sl = m_cursor_line, sc = m_cursor_column, el = m_selection_line, ec = m_selection_column;
            // The selection can run backwards from the cursor. Sorting the two ends here lets the
            // loop below treat both directions alike.
            if (sl > el || (sl == el && sc > ec)) {
                std::swap(sl, el);
                std::swap(sc, ec);
            }
            // Only the colour of the selected text follows the disabled state, while the selection
            // box keeps its normal colour.
            const GuiColorScheme::Group sel_group =
                !is_enabled() || m_show_as_disabled ? GuiColorScheme::GROUP_DISABLED : GuiColorScheme::GROUP_NORMAL;
            unsigned char sr = 0, sg = 0, sb = 0, str = 0, stg = 0, stb = 0;
            get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION, sr, sg, sb);
            get_color(sel_group, GuiColorScheme::ROLE_SELECTED_TEXT, str, stg, stb);
            const auto rect_top = [&](const int& i) {
                return static_cast<int>(text_y(i) + fd - fh - m_padding_line_y * 0.5);
            };
            for (int i = c; i <= d; ++i) {
                const CoreString& s = m_index.line(i);
                GuiTextEditLineInfo& info = m_index.info(i);
                const int n = static_cast<int>(s.get_length());
                const int yy = text_y(i);
                if (i < sl || i > el) {
                    draw_syntaxe_color_line(dc, s, info, lx, yy, -1, -1);
                    continue;
                }
                const int a = i == sl ? std::clamp(sc, 0, n) : 0;
                const int e = i == el ? std::clamp(ec, 0, n) : n;
                const int before_w = text_width(s.get_data(), static_cast<unsigned>(a));
                const int sel_w = text_width(s.get_data() + a, static_cast<unsigned>(e - a));
                if (a > 0) draw_syntaxe_color_line(dc, s, info, lx, yy, 0, a);
                int rect_w = sel_w;
                // On all but the last line of a selection over several lines, the box reaches to
                // the right edge, which shows that the line break is selected too. An empty line
                // in between is visible for the same reason.
                if (sl != el && i != el) rect_w = std::max(tw - (lx + before_w - tx), sel_w);
                dc.draw_rectf(lx + before_w, rect_top(i), rect_w, lp, sr, sg, sb);
                // Selected text is drawn in a single colour, without its syntax colours.
                if (e > a) draw_text_clamped(dc, CoreString(s.get_data() + a, e - a), lx + before_w, yy, str, stg, stb,
                                             static_cast<unsigned>(a));
                // Only the last line can have text after the selection, since e is the full length
                // on the lines before it.
                if (i == el && e < n) draw_syntaxe_color_line(dc, s, info, lx + before_w + sel_w, yy, e, -1);
            }
        }
        // The caret needs the focus unless m_force_display_cursor is set, and it stands at the
        // active end of a selection.
        if (cursor && (m_force_display_cursor || has_focus()) && current_line >= c && current_line <= d) {
            const CoreString& s = line_at(current_line);
            const int cx = tx - m_scroll_x +
                           text_width(s.get_data(), static_cast<unsigned>(std::clamp(current_column, 0, static_cast<int>(s.get_length()))));
            const int y0 = ty + lp * (current_line - c) + fd - 1;
            unsigned char kr = 0, kg = 0, kb = 0;
            get_color(is_enabled() ? GuiColorScheme::GROUP_NORMAL : GuiColorScheme::GROUP_DISABLED, m_text_color, kr, kg,
                      kb);
            // A widget context draws the caret as two adjacent lines, and any other context gets a
            // filled box two pixels wide instead.
            if (GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc)) {
                wdc->draw_line(cx, y0, cx, y0 + fh + 1, kr, kg, kb, GuiWidgetDc::LINE_STYLE_SOLID);
                wdc->draw_line(cx + 1, y0, cx + 1, y0 + fh + 1, kr, kg, kb, GuiWidgetDc::LINE_STYLE_SOLID);
            } else {
                dc.draw_rectf(cx, y0, 2, fh + 2, kr, kg, kb);
            }
        }
        pop_clip();
    }
    // Called after the editor's own painting, so what the base class draws lies on top of the
    // text.
    GuiWidget::draw(dc);
}

// ---- Font and zoom ------------------------------------------------------------------------------------------------------

void GuiTextEdit::set_text_font(const GuiFont& font)
{
    m_font = font;
    // This size becomes the one that zoom_default returns to, whereas set_font_size leaves it
    // alone.
    m_default_font_size = m_font.get_size();
    set_font(m_font);
    // Cached widths belong to the old font, so those of the lines and the longest one are dropped
    // together.
    m_index.forget_widths();
    m_longest_line_width = -1;
    m_layout_dirty = true;
}

void GuiTextEdit::set_font_size(const int& size)
{
    if (size == m_font.get_size()) return;
    m_font.set_size(size);
    // The size is kept in two fonts, the editor's m_font, used for measuring, and the widget's
    // own, so both have to change.
    get_font().set_size(size);
    m_index.forget_widths();
    m_longest_line_width = -1;
    m_layout_dirty = true;
    set_is_dirty(true);
    redraw();
    raise_event(GuiEvents::s_text_edit_font_size_changed);
}

void GuiTextEdit::zoom_in()
{
    if (!m_enable_zoom) return;
    const int s = m_font.get_size();
    // Steps grow with the size. The limits are exclusive here and inclusive in zoom_out, so that
    // 16 goes up by 2 to 18 and comes back down by 2 to 16.
    const int step = s < 16 ? 1 : s < 28 ? 2 : s < 48 ? 4 : s < 66 ? 6 : s < 96 ? 8 : 10;
    set_font_size(s + step);
}

void GuiTextEdit::zoom_out()
{
    if (!m_enable_zoom) return;
    const int s = m_font.get_size();
    const int step = s <= 16 ? 1 : s <= 28 ? 2 : s <= 48 ? 4 : s <= 66 ? 6 : s <= 96 ? 8 : 10;
    // A step that would end at 8 or below is refused, which makes 9 the smallest size that zooming
    // out can reach.
    if (s - step <= 8) return;
    set_font_size(s - step);
}

void GuiTextEdit::zoom_default()
{
    if (!m_enable_zoom) return;
    set_font_size(m_default_font_size);
}

// ---- Log output ------------------------------------------------------------------------------------------------------

void GuiTextEdit::append(const CoreString& text, CoreLogHandler::Level level)
{
    CoreVector<CoreString> pieces;
    split_line(expand_tabs(text), pieces);
    GuiTextEditLineInfo fresh;
    fresh.log_level = level;
    const int last = m_index.count() - 1;
    // A line has one level for all of its text. A message of another level therefore starts a new
    // line, unless the last one is empty and can take over the new level.
    if (last < 0 || (m_index.info(last).log_level != level && !m_index.line(last).is_empty())) {
        m_index.append(pieces[0], fresh);
    } else {
        m_index.line(last) += pieces[0];
        GuiTextEditLineInfo& info = m_index.info(last);
        info.log_level = level;
        // The line's text has grown, so its colour info is marked as out of date and its cached
        // width is reset.
        info.dirty = true;
        m_index.width(last) = -1;
    }
    for (unsigned i = 1; i < pieces.get_count(); ++i) m_index.append(pieces[i], fresh);
    // Trimming follows the insertion, so one long message can push out its own first lines.
    apply_max_lines_limite();
    m_longest_line_width = -1;
    m_layout_dirty = true;
    set_is_dirty(true);
    redraw();
}

void GuiTextEdit::set_max_lines(const unsigned& max_lines)
{
    m_max_lines = max_lines;
    const int before = m_index.count();
    apply_max_lines_limite();
    // Layout and drawing are left alone if the new limit removed nothing.
    if (m_index.count() == before) return;
    m_longest_line_width = -1;
    m_layout_dirty = true;
    set_is_dirty(true);
    redraw();
}

// Drops the oldest lines once a read-only editor holds more than the limit, and moves the cursor
// and the selection up with the text. An editor that can be written to is not trimmed, and a limit
// of 0 means none.
void GuiTextEdit::apply_max_lines_limite()
{
    if (!m_read_only || m_max_lines == 0) return;
    // One line more than the limit is kept: 105 lines with a limit of 100 give 4 removals and
    // leave 101. The subtraction is done in signed 64 bits, so a text below the limit yields a
    // negative number and not a huge one.
    const long long removals = static_cast<long long>(m_index.count()) - m_max_lines - 1;
    // The lines go in one block (one at a time moved every line after them
    // each time: a message of many lines froze the view); the cursor and the
    // selection follow each removed line as before.
    if (removals > 0) m_index.remove_first(static_cast<int>(removals));
    for (long long k = 0; k < removals; ++k) {
        if (m_selection_line < m_cursor_line) {
            if (m_selection_column != -1 && m_selection_line >= 0) {
                if (m_selection_line == 0) m_selection_column = 0;
                else --m_selection_line;
            }
            if (m_cursor_column != -1) --m_cursor_line;
        } else {
            if (m_cursor_column != -1 && m_cursor_line >= 0) {
                if (m_cursor_line == 0) m_cursor_column = 0;
                else --m_cursor_line;
            }
            if (m_selection_column != -1) {
                --m_selection_line;
                // The lower end has been removed as well, so nothing of the selection is left, and
                // both positions are cleared.
                if (m_selection_line == -1) {
                    m_cursor_column = -1;
                    m_cursor_line = 0;
                    m_selection_column = -1;
                    m_selection_line = 0;
                }
            }
        }
    }
    m_longest_line_width = -1;
}

// Wraps text at blanks so that it fits into width pixels in the given font. Existing line breaks
// are kept, and a word that is too wide stays whole on a line of its own.
CoreString GuiTextEdit::get_word_warp(const CoreString& text, const int& width, const GuiFont& font)
{
    CoreVector<CoreString> pieces;
    split_line(text, pieces);
    CoreString out;
    for (unsigned p = 0; p < pieces.get_count(); ++p) {
        CoreVector<CoreString> words = pieces[p].split(" ", true);
        int indent = 2;
        // Leading blanks show up as empty words, and each adds one to the indent of continuation
        // lines. A paragraph that starts with two blanks is continued with an indent of 4.
        for (unsigned k = 0; k < words.get_count() && words[k].is_empty(); ++k) ++indent;
        CoreString result;
        bool first_word = true;
        for (unsigned k = 0; k < words.get_count(); ++k) {
            CoreString candidate = result;
            if (!first_word) candidate += ' ';
            candidate += words[k];
            first_word = false;
            int w = 0, h = 0;
            font.get_text_size(candidate, w, h);
            // Each word is tried by measuring the text with it added, and 25 pixels of the width
            // are held back as a margin.
            if (w < width - 25) {
                result = candidate;
            } else {
                // The rejected candidate is discarded along with its blank, so the line break
                // takes the place of the blank and no space is left at the end of the line.
                result += '\n';
                for (int i = 0; i < indent; ++i) result += ' ';
                result += words[k];
            }
        }
        if (p) out += '\n';
        out += result;
    }
    return out;
}
