/*
 * Draws rectangles, lines, text, icons and frames through FLTK's global drawing state, and
 * measures text to place or shorten it. The primitives return at once when gui_has_draw_target
 * says there is nothing to draw on; otherwise they set the colour, and the font where needed,
 * before drawing. Boxed text goes through draw_in_box, which clips, gets a baseline position from
 * place_text and draws by draw_cut. draw_cut limits the byte count with gui_text_draw_length,
 * whose cuts keep UTF-8 characters whole. The round frames are composed of draw_line and
 * draw_pixel calls and rely on the checks made there.
 */
#include "qd_gui/core/gui_dc.h"

#include <FL/Enumerations.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstring>
#include <string>
#include <vector>

#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/private/gui_draw_target.h"
#include "qd_gui/core/private/gui_text_cut.h"

CORE_IMPLEMENT_CLASS(GuiDc, CoreBaseObject)
CORE_IMPLEMENT_CLASS(GuiWidgetDc, GuiDc)

namespace {
// Calls class_info of both classes while this file's statics are initialised; the comma expression
// then leaves true as the value.
const bool s_classes_made = (GuiDc::class_info(), GuiWidgetDc::class_info(), true);

// In bytes, not characters.
constexpr unsigned s_max_line = 1024;

// FLTK keeps one current colour, which stays in force until the next change. The draw_text
// overload without colour arguments depends on that.
void set_color(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    fl_color(fl_rgb_color(r, g, b));
}

// UTF-8 continuation bytes have the form 10xxxxxx: 0xa9 & 0xc0 is 0x80, while the lead byte 0xc3
// gives 0xc0.
bool is_continuation(const char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Byte offsets of each character start, and the length at the end.
std::vector<unsigned> char_starts(const char* text, const unsigned& len)
{
    // For the bytes 61 c3 a9 the result is 0, 1, 3: two characters and the length. Empty text
    // gives just 0, so the size is always the character count plus one.
    std::vector<unsigned> starts;
    for (unsigned i = 0; i < len; ++i) {
        // A stray continuation byte at the very front still opens a character, so non-empty text
        // always begins with offset 0.
        if (!is_continuation(text[i]) || starts.empty()) starts.push_back(i);
    }
    starts.push_back(len);
    return starts;
}

// Draws under the length rule at the baseline (x, y).
void draw_cut(const char* text, const unsigned& len, const int& x, const int& y)
{
    const unsigned n = gui_text_draw_length(text, len);
    if (n > 0) fl_draw(text, int(n), x, y);
}
}  // namespace

// All three FLTK globals are needed: the display connection, the graphics context and the window
// being drawn to.
bool gui_has_draw_target() { return fl_display && fl_gc && fl_window; }

// Moves a cut position back to the start of the character it falls in. text[n] is read, so n must
// be a readable index, not just a length.
unsigned gui_text_char_start(const char* text, unsigned n)
{
    while (n > 0 && is_continuation(text[n])) --n;
    return n;
}

// Returns how many bytes of the text to draw. Here a is the start of the current line and d the
// last newline passed, or the limit while none has been passed.
unsigned gui_text_draw_length(const char* text, const unsigned& len)
{
    if (len <= s_max_line) return len;
    unsigned a = 0, d = s_max_line;
    for (;;) {
        const void* found = std::memchr(text + a, '\n', len - a);
        if (!found) break;
        const unsigned p = unsigned(static_cast<const char*>(found) - text);
        // With the first newline at byte 1500 the result is 1024, or slightly less if that would
        // split a character. Everything after the cut is dropped, later lines included.
        if (p - a >= s_max_line) return gui_text_char_start(text, a + s_max_line);
        a = p + 1;
        d = p;
    }
    // The last line has no newline to end it. If it is short enough, the whole text is drawn.
    if (len - a < s_max_line) return len;
    // A long last line is left out from the newline before it: with a newline at 100 and 2000
    // bytes after it, the result is 100. Without a newline the cut is at 1024.
    return d == s_max_line ? gui_text_char_start(text, d) : d;
}

// ---- GuiDc --------------------------------------------------------------------------------------------------------

void GuiDc::get_text_size(const CoreString& text, int& w, int& h, GuiFont::Weight weight) const
{
    get_text_size(text.get_data(), w, h, weight);
}

// Weight is state of the font object itself, so it is switched for the measurement and put back
// for the other users of that font. Nothing is switched when the weight already matches.
void GuiDc::get_text_size(const char* text, int& w, int& h, GuiFont::Weight weight) const
{
    GuiFont& font = get_font();
    const GuiFont::Weight saved = font.get_weight();
    if (saved != weight) font.set_weight(weight);
    font.get_text_size(text, w, h);
    if (saved != weight) font.set_weight(saved);
}

// ---- GuiWidgetDc ---------------------------------------------------------------------------------------------------

void GuiWidgetDc::draw_rect(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                            const unsigned char& g, const unsigned char& b)
{
    if (!gui_has_draw_target()) return;
    set_color(r, g, b);
    fl_rect(x, y, w, h);
}

void GuiWidgetDc::draw_rectf(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                             const unsigned char& g, const unsigned char& b)
{
    if (!gui_has_draw_target()) return;
    set_color(r, g, b);
    fl_rectf(x, y, w, h);
}

void GuiWidgetDc::draw_pixel(const int& x, const int& y, const unsigned char& r, const unsigned char& g,
                             const unsigned char& b)
{
    if (!gui_has_draw_target()) return;
    set_color(r, g, b);
    fl_point(x, y);
}

void GuiWidgetDc::draw_line(const int& x1, const int& y1, const int& x2, const int& y2, const unsigned char& r,
                            const unsigned char& g, const unsigned char& b, LineStyle style)
{
    if (!gui_has_draw_target()) return;
    set_color(r, g, b);
    // The style comes after the colour because on Windows FLTK loses the line style when the
    // colour is set later.
    fl_line_style(int(style), 0, nullptr);
    // A line of no length is drawn as one pixel. draw_round_frame needs this when an edge shrinks
    // to a point, as the top edge does at w = 5.
    if (x1 == x2 && y1 == y2) fl_point(x1, y1);
    else fl_line(x1, y1, x2, y2);
}

void GuiWidgetDc::draw_text(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                            const unsigned char& g, const unsigned char& b)
{
    if (!gui_has_draw_target()) return;
    set_color(r, g, b);
    get_font().make_current();
    draw_cut(text.get_data(), text.get_length(), x, y);
}

// Uses whatever colour and font are current, so the caller must have set both.
void GuiWidgetDc::draw_text(const CoreString& text, const int& x, const int& y)
{
    if (!gui_has_draw_target()) return;
    draw_cut(text.get_data(), text.get_length(), x, y);
}

// Computes the left end and baseline of the text in the box. It returns false for an unknown
// justification, in which case draw_in_box draws nothing.
bool GuiWidgetDc::place_text(const char* text, const int& x, const int& y, const int& w, const int& h,
                             const GuiWidget::Justify& justify, int& tx, int& ty) const
{
    const GuiFont& font = get_font();
    int tw = 0, th_text = 0;
    font.get_text_size(text, tw, th_text);
    const int fh = font.get_height();
    const int th = fh + font.get_descent();
    // Works in doubled coordinates and halves at the end. With y = 0, h = 20, a font height of 12
    // and a descent of 4, th is 16 and the baseline is (20 + 12 - 8) >> 1 = 12.
    ty = (2 * y + h + fh - (th >> 1)) >> 1;
    switch (justify) {
    case GuiWidget::JUSTIFY_LEFT: tx = x; return true;
    // For text wider than the box this lies left of x, so the clip hides the beginning and shows
    // the end.
    case GuiWidget::JUSTIFY_RIGHT: tx = x + w - tw; return true;
    case GuiWidget::JUSTIFY_CENTER: tx = (2 * x + w - tw) >> 1; return true;
    }
    return false;
}

void GuiWidgetDc::draw_in_box(const char* text, const int& x, const int& y, const int& w, const int& h,
                              const unsigned char& r, const unsigned char& g, const unsigned char& b,
                              const GuiWidget::Justify& justify)
{
    if (!gui_has_draw_target()) return;
    // Each push needs its fl_pop_clip, so do not return between the two.
    fl_push_clip(x, y, w, h);
    set_color(r, g, b);
    get_font().make_current();
    int tx = 0, ty = 0;
    if (place_text(text, x, y, w, h, justify, tx, ty)) draw_cut(text, unsigned(std::strlen(text)), tx, ty);
    fl_pop_clip();
}

void GuiWidgetDc::draw_text(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                            const unsigned char& r, const unsigned char& g, const unsigned char& b,
                            const GuiWidget::Justify& justify)
{
    draw_in_box(text.get_data(), x, y, w, h, r, g, b, justify);
}

// Returns true only when the text was shortened with "...". The answer comes from measuring alone,
// so it is the same without a draw target, where draw_in_box just skips the drawing.
bool GuiWidgetDc::draw_text_clampable(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                                      const unsigned char& r, const unsigned char& g, const unsigned char& b,
                                      const bool& clamp, const bool& keep_end, const bool& right)
{
    GuiFont& font = get_font();
    int tw = 0, th = 0;
    font.get_text_size(text, tw, th);
    const bool too_wide = tw > w;
    // Without clamping, text that is too wide is aligned right whatever the caller asked, so its
    // end stays visible.
    if (!clamp) {
        draw_in_box(text.get_data(), x, y, w, h, r, g, b,
                    too_wide || right ? GuiWidget::JUSTIFY_RIGHT : GuiWidget::JUSTIFY_LEFT);
        return false;
    }
    // A text that fits is drawn whole: advances are never negative, so no
    // part of it is wider than all of it.
    if (!too_wide) {
        draw_in_box(text.get_data(), x, y, w, h, r, g, b, right ? GuiWidget::JUSTIFY_RIGHT : GuiWidget::JUSTIFY_LEFT);
        return false;
    }
    // Counted in characters, so that no cut splits a UTF-8 sequence.
    const char* data = text.get_data();
    const std::vector<unsigned> starts = char_starts(data, text.get_length());
    const unsigned count = unsigned(starts.size()) - 1;
    const unsigned len = text.get_length();
    unsigned i = 0;
    // Finds the smallest number of characters, counted from the kept end, that no longer fits. i
    // stays 0 while none is found.
    for (unsigned n = 1; n <= count && i == 0; ++n) {
        int cw = 0, ch = 0;
        if (keep_end) {
            font.get_text_size(data + starts[count - n], cw, ch);
        } else {
            // The measuring call takes a terminated string, so the head has to be copied. A tail
            // already ends where the text does.
            const std::string first(data, starts[n]);
            get_text_size(first.c_str(), cw, ch, GuiFont::WEIGHT_NORMAL);
        }
        if (cw > w) i = n;
    }
    if (i == 0) {
        if (!too_wide) {
            draw_in_box(data, x, y, w, h, r, g, b, right ? GuiWidget::JUSTIFY_RIGHT : GuiWidget::JUSTIFY_LEFT);
            return false;
        }
        i = count + 1;
    }
    // Gives up three characters to make room for the dots. If 10 characters are the first count
    // too wide, 7 are kept; at 3 or fewer only "..." remains.
    const int k = int(i) - 3;
    std::string shown;
    if (keep_end) {
        shown = "...";
        // The tail of k characters starts at starts[count - k]: with 20 characters and k = 7 that
        // is the character at index 13.
        if (k > 0) shown.append(data + starts[count - unsigned(k)], len - starts[count - unsigned(k)]);
        draw_in_box(shown.c_str(), x, y, w, h, r, g, b, GuiWidget::JUSTIFY_RIGHT);
    } else {
        if (k > 0) shown.assign(data, starts[unsigned(k) > count ? count : unsigned(k)]);
        shown += "...";
        draw_in_box(shown.c_str(), x, y, w, h, r, g, b, right ? GuiWidget::JUSTIFY_RIGHT : GuiWidget::JUSTIFY_LEFT);
    }
    return true;
}

void GuiWidgetDc::draw_wrapped_text(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                                    const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    if (!gui_has_draw_target()) return;
    fl_push_clip(x, y, w, h);
    set_color(r, g, b);
    get_font().make_current();
    const unsigned n = gui_text_draw_length(text.get_data(), text.get_length());
    // This fl_draw form takes no length and reads up to the terminator, so the shortened text
    // needs its own terminated copy.
    const std::string cut(text.get_data(), n);
    // The final 0 turns off FLTK's symbol drawing, so an '@' in the text is shown as it is.
    fl_draw(cut.c_str(), x, y, w, h, Fl_Align(FL_ALIGN_WRAP | FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP), nullptr,
            0);
    fl_pop_clip();
}

void GuiWidgetDc::draw_icon_text(const GuiImage& image, const CoreString& text, const int& x, const int& y,
                                 const int& w, const int& h, const unsigned char& r, const unsigned char& g,
                                 const unsigned char& b, const GuiWidget::Justify& justify,
                                 const GuiWidget::IconPosition& icon_position, const bool& enabled,
                                 const bool& highlighted)
{
    if (!gui_has_draw_target()) return;
    fl_push_clip(x, y, w, h);
    set_color(r, g, b);
    const GuiFont& font = get_font();
    font.make_current();
    const int fh = font.get_height();
    int tw = 0, th = 0;
    font.get_text_size(text, tw, th);
    const int pw = int(image.get_width()), ph = int(image.get_height());
    // Centres the icon by height: h = 20 and ph = 16 put it 2 pixels below y.
    const int py = y + (h >> 1) - (ph >> 1);
    const int ty = (2 * y + h + fh - (th >> 1)) >> 1;
    // Any position other than left places the icon to the right of the text.
    const bool left = icon_position == GuiWidget::ICON_POSITION_LEFT;
    int tx = 0, px = 0;
    bool known = true;
    switch (justify) {
    case GuiWidget::JUSTIFY_LEFT:
        tx = left ? x + pw : x;
        px = left ? x : x + tw;
        break;
    case GuiWidget::JUSTIFY_RIGHT:
        tx = left ? x + w - tw : x + w - pw - tw;
        px = left ? x + w - tw - pw : x + w - pw;
        break;
    case GuiWidget::JUSTIFY_CENTER:
        // Centres icon and text as one block with no gap. With x = 0, w = 100, pw = 16 and tw =
        // 40, a left icon is at 22 and the text at 38, which leaves 22 pixels on both sides.
        tx = left ? (pw + 2 * x + w - tw) >> 1 : (2 * x + w - pw - tw) >> 1;
        px = left ? tx - pw : tx + tw;
        break;
    default: known = false;
    }
    if (known) {
        draw_cut(text.get_data(), text.get_length(), tx, ty);
        // The highlighted look needs an enabled item; a disabled one is drawn by image.draw even
        // if highlighted is set.
        if (enabled && highlighted) image.draw_highlight(px, py);
        else image.draw(enabled, px, py, false);
    }
    fl_pop_clip();
}

void GuiWidgetDc::draw_round_frame(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                                   const unsigned char& g, const unsigned char& b)
{
    draw_round_frame(GuiWidget::ROUNDNESS_ALL, x, y, w, h, r, g, b);
}

// The four edges stop two pixels short of the corners, and each roundness bit then decides how its
// corner is closed. At x = 0 and w = 10 the top edge covers 2 to 7.
void GuiWidgetDc::draw_round_frame(const GuiWidget::Roundness& roundness, const int& x, const int& y, const int& w,
                                   const int& h, const unsigned char& r, const unsigned char& g,
                                   const unsigned char& b)
{
    const LineStyle solid = LINE_STYLE_SOLID;
    draw_line(x + 2, y, x + w - 3, y, r, g, b, solid);
    draw_line(x + 2, y + h - 1, x + w - 3, y + h - 1, r, g, b, solid);
    draw_line(x, y + 2, x, y + h - 3, r, g, b, solid);
    draw_line(x + w - 1, y + 2, x + w - 1, y + h - 3, r, g, b, solid);
    const int bits = int(roundness);
    // A round corner gets one pixel set diagonally inward, which joins the two edges. A square
    // corner gets the missing pixels of both edges, out to the corner itself.
    if (bits & GuiWidget::ROUNDNESS_TOP_LEFT) draw_pixel(x + 1, y + 1, r, g, b);
    else {
        draw_line(x, y, x + 1, y, r, g, b, solid);
        draw_pixel(x, y + 1, r, g, b);
    }
    if (bits & GuiWidget::ROUNDNESS_TOP_RIGHT) draw_pixel(x + w - 2, y + 1, r, g, b);
    else {
        draw_line(x + w - 2, y, x + w - 1, y, r, g, b, solid);
        draw_line(x + w - 1, y, x + w - 1, y + 1, r, g, b, solid);
    }
    if (bits & GuiWidget::ROUNDNESS_BOTTOM_LEFT) draw_pixel(x + 1, y + h - 2, r, g, b);
    else {
        draw_line(x, y + h - 2, x, y + h - 1, r, g, b, solid);
        draw_line(x, y + h - 1, x + 1, y + h - 1, r, g, b, solid);
    }
    if (bits & GuiWidget::ROUNDNESS_BOTTOM_RIGHT) draw_pixel(x + w - 2, y + h - 2, r, g, b);
    else {
        draw_line(x + w - 1, y + h - 2, x + w - 1, y + h - 1, r, g, b, solid);
        draw_line(x + w - 2, y + h - 1, x + w - 1, y + h - 1, r, g, b, solid);
    }
}

void GuiWidgetDc::draw_round_framef(const GuiWidget::Roundness&, const int& x, const int& y, const int& w,
                                    const int& h, const unsigned char& r, const unsigned char& g,
                                    const unsigned char& b, const unsigned char& fill_r, const unsigned char& fill_g,
                                    const unsigned char& fill_b)
{
    // The fill comes first because it covers the inward corner pixels, such as (x + 1, y + 1);
    // drawn after the frame it would paint over them.
    draw_rectf(x + 1, y + 1, w - 2, h - 2, fill_r, fill_g, fill_b);
    draw_round_frame(x, y, w, h, r, g, b);
}
