/*
 * Turns texts and rectangles into OpenGL calls for one widget. Public calls first ask the widget
 * to make its context current and draw nothing when that fails. The window-pixel texts set up a
 * pixel matrix in in_window_pixels and then go through the justifying draw_text, which readies the
 * glyphs, applies shortening, shift and scale, and hands the text to call_glyph_lists. The
 * fast_draw_text functions skip those steps: begin sets texture and matrix state once, and each
 * text relies on that state until end. The active face and its glyph data live in the widget, not
 * here, so a change of its font affects whatever is drawn next.
 */
#include "qd_gui/core/gui_gl_widget_dc.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <FL/Enumerations.H>
#include <FL/gl.h>

#include <cmath>
#include <vector>

#include "qd_gui/core/private/gui_gl_placed_glyphs.h"

CORE_IMPLEMENT_CLASS(GuiGlWidgetDc, GuiDc)

namespace {

// Calls class_info() during static initialization, before any object of the class is needed.
const bool s_classes_made = (GuiGlWidgetDc::class_info(), true);

constexpr double kByte = 0.003921569;  // 1 / 255

// Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3; a plain int cast would truncate
// both towards zero.
int round_half_away(const double& value) { return int(value < 0.0 ? std::ceil(value - 0.5) : std::floor(value + 0.5)); }

// Glyphs come from an alpha texture and the plates have alpha 0.55, so both need this blend
// function to let the background through.
void blend_on()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The glyphs of a text from the current origin: placed in one batch where
// the matrices allow, else their display lists.
void call_glyph_lists(const GuiFont::FontDesc* face, const FontGlData& data, const CoreString& text)
{
    const unsigned length = text.get_length();
    if (length == 0) return;
    // Texts of up to 256 bytes need no allocation. A UTF-8 character takes at least one byte, so
    // the byte length is always enough room for the indices.
    int local[256];
    std::vector<int> heap;
    int* names = local;
    if (length > 256) {
        heap.resize(length);
        names = heap.data();
    }
    const unsigned count = GuiGlWidget::get_glyph_indices(text.get_data(), length, names, length);
    // While a gathering is open nothing is drawn here: the glyph corners are added to it along
    // with their texture. A null face or a failed placement marks the whole gathering as refused,
    // which is left for its owner to handle.
    if (GuiGlPlacedGlyphs::Gathering* gathering = GuiGlPlacedGlyphs::gathering()) {
        gathering->texture = data.texture;
        if (!face || !GuiGlPlacedGlyphs::place(*face, data, names, count, gathering->corners)) gathering->refused = true;
        return;
    }
    if (face && GuiGlPlacedGlyphs::draw(*face, data, names, count)) return;
    // Indices become display list names, so index 5 with a list_base of 1000 calls list 1005.
    for (unsigned i = 0; i < count; ++i) names[i] += data.list_base;
    // Each list moves the matrix on by its glyph's advance; the push and pop bring the origin back
    // to the start of the text.
    glPushMatrix();
    glCallLists(GLsizei(count), GL_INT, names);
    glPopMatrix();
}

}  // namespace

void GuiGlWidgetDc::draw_rect(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                              const unsigned char& g, const unsigned char& b)
{
    if (!get_gl_widget().make_drawing_current()) return;
    gl_color(fl_rgb_color(r, g, b));
    gl_rect(x, y, w, h);
}

void GuiGlWidgetDc::draw_rectf(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                               const unsigned char& g, const unsigned char& b)
{
    if (!get_gl_widget().make_drawing_current()) return;
    gl_color(fl_rgb_color(r, g, b));
    glRecti(x, y, x + w, y + h);
}

// check_active_font must come first: it makes the active face follow the widget's font, and the
// two getters below are dereferenced on the strength of its result. Building can be put off inside
// a display list compile, so the return value tests what really exists instead of assuming
// success.
bool GuiGlWidgetDc::prepare_glyphs()
{
    GuiGlWidget& widget = get_gl_widget();
    if (!widget.check_active_font()) return false;
    FontGlData& data = *widget.get_active_font_data();
    if (data.list_base <= 0) GuiGlWidget::generate_gl_font(*widget.get_active_font_desc(), data);
    if (data.texture == 0) widget.use_active_font();
    return data.list_base > 0 && data.texture != 0;
}

// With adapt_font_size the glyphs are taken from a face of the scaled size and then shrunk back by
// base / size. For base 12 and scale 1.5 the size is 18, a max_width of 100 becomes 150 to match
// the larger glyphs, and the matrix is scaled by 12 / 18.
RUzuzVec3<int> GuiGlWidgetDc::draw_text(const CoreString& text, int max_width, GuiGlWidget::TextEllipsis ellipsis,
                                        GuiWidget::Justify justify, int box_width, float scale, bool adapt_font_size)
{
    if (!get_gl_widget().make_drawing_current()) return RUzuzVec3<int>(0, 0, 0);
    GuiGlWidget& widget = get_gl_widget();
    GuiFont& font = widget.get_font();
    const int base = font.get_size();
    int size = base;
    bool resized = false;
    if (adapt_font_size && std::fabs(scale - 1.0f) > 1e-8) {
        size = round_half_away(double(base) * double(scale));
        // Leaves before the font is touched, so there is no size to restore.
        if (size <= 3) return RUzuzVec3<int>(0, 0, 0);
        font.set_size(size);
        resized = true;
        max_width = base != 0 ? size * max_width / base : max_width;
    }
    // Has to follow set_size, since the glyph data is chosen by the font's present size.
    const bool ready = prepare_glyphs();
    // The font may already be resized here, so this exit restores it too.
    if (max_width < 0) {
        font.set_size(base);
        return RUzuzVec3<int>(0, 0, 0);
    }
    const CoreString shown = max_width > 0 ? widget.get_ellipsed_text(text, max_width, ellipsis) : text;
    if (!shown.is_empty() && ready) {
        const float ratio = float(base) / float(size);
        // Width in the caller's units: 90 measured at size 18 with base 12 gives 60. In a box of
        // 100 that shifts centred text by 20 and right-justified text by 40.
        const int tw = round_half_away(double(widget.get_text_width(shown)) * double(ratio));
        const int d = justify == GuiWidget::JUSTIFY_RIGHT ? box_width - tw
                      : justify == GuiWidget::JUSTIFY_CENTER ? (box_width - tw) / 2
                                                              : 0;
        // Translating before scaling keeps the shift in the caller's units. Neither is undone
        // here, so callers that go on drawing need their own push and pop.
        if (d != 0) glTranslated(d, 0, 0);
        if (scale != 1.0f) {
            const float k = adapt_font_size ? ratio : scale;
            glScalef(k, k, 0.0f);
        }
        FontGlData& data = *widget.get_active_font_data();
        if (GuiGlPlacedGlyphs::gathering()) {
            // Gathered to be sent with others under the gatherer's state.
            call_glyph_lists(widget.get_active_font_desc(), data, shown);
        } else {
            blend_on();
            glEnable(GL_TEXTURE_2D);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glBindTexture(GL_TEXTURE_2D, data.texture);
            call_glyph_lists(widget.get_active_font_desc(), data, shown);
            glDisable(GL_TEXTURE_2D);
        }
    }
    // Without glyph data (no atlas for the face) nothing is measured either.
    int w = 0, h = 0;
    // Measures the shortened text while the font still has the changed size, which is the size
    // returned as the third component.
    if (ready) get_text_size(shown, w, h, GuiFont::WEIGHT_NORMAL);
    if (resized) font.set_size(base);
    return RUzuzVec3<int>(w, h, size);
}

// Replaces the current matrix with one unit per viewport pixel, y upwards, for the duration of
// draw. In a viewport 600 high, a y of 20 puts the origin at 580. The pop also discards whatever
// translation or scale draw leaves behind.
template <class Draw>
void GuiGlWidgetDc::in_window_pixels(const double& x, const double& y, Draw&& draw)
{
    if (!get_gl_widget().make_drawing_current()) return;
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    // An empty viewport would give gluOrtho2D a zero-sized range to divide by.
    if (v[2] <= 0 || v[3] <= 0) return;
    glPushMatrix();
    blend_on();
    glLoadIdentity();
    gluOrtho2D(v[0], v[0] + v[2], v[1], v[1] + v[3]);
    glTranslated(x, double(v[3]) - y, 0.0);
    draw();
    glPopMatrix();
}

void GuiGlWidgetDc::draw_text(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                              const unsigned char& g, const unsigned char& b)
{
    in_window_pixels(x, y, [&] {
        glColor3ub(r, g, b);
        // A max_width of 0 means no shortening.
        draw_text(text, 0, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false);
    });
}

void GuiGlWidgetDc::draw_text(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                              const unsigned char& g, const unsigned char& b, const int& max_width,
                              const GuiGlWidget::TextEllipsis& ellipsis)
{
    in_window_pixels(x, y, [&] {
        glColor3ub(r, g, b);
        draw_text(text, max_width, ellipsis, GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false);
    });
}

void GuiGlWidgetDc::draw_text(const CoreString& text, const double& x, const double& y)
{
    in_window_pixels(x, y, [&] { draw_text(text, 0, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false); });
}

void GuiGlWidgetDc::draw_text_with_rect(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                                        const unsigned char& g, const unsigned char& b, const unsigned char& pr,
                                        const unsigned char& pg, const unsigned char& pb, unsigned left_margin)
{
    GuiGlWidget& widget = get_gl_widget();
    const int tw = widget.get_text_width(text);
    const int fh = widget.get_font().get_height();
    // The plate goes first so that the text blends over it. A text 50 wide with a left_margin of 4
    // gets a plate from -10 to 56 around the origin.
    in_window_pixels(x, y, [&] {
        glColor4f(float(pr * kByte), float(pg * kByte), float(pb * kByte), 0.55f);
        const int left = -6 - int(left_margin);
        glBegin(GL_QUADS);
        glVertex2i(left, -1);
        glVertex2i(tw + 6, -1);
        glVertex2i(tw + 6, fh + 1);
        glVertex2i(left, fh + 1);
        glEnd();
        glColor3ub(r, g, b);
        draw_text(text, 0, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false);
    });
}

void GuiGlWidgetDc::draw_text_with_outline(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                                           const unsigned char& g, const unsigned char& b, const unsigned char& or_,
                                           const unsigned char& og, const unsigned char& ob)
{
    GuiFont& font = get_gl_widget().get_font();
    const GuiFont::Weight weight = font.get_weight();
    // The weight is changed and restored outside the callback, so it comes back even when
    // in_window_pixels returns without drawing.
    font.set_weight(GuiFont::WEIGHT_BOLD);
    font.make_current();
    in_window_pixels(x, y, [&] {
        glColor4f(float(or_ * kByte), float(og * kByte), float(ob * kByte), 0.55f);
        // About 1.5 divided by the square root of 2, which puts the diagonal copies at the same
        // distance of 1.5 as the straight ones.
        const double d = 1.0607;
        const double offsets[8][2] = {{1.5, 0}, {-1.5, 0}, {0, 1.5}, {0, -1.5}, {d, d}, {-d, d}, {-d, -d}, {d, -d}};
        double at[2] = {0.0, 0.0};
        for (const auto& o : offsets) {
            // Moves by the difference from the previous offset, because translations add up: from
            // (1.5, 0) to (-1.5, 0) is a step of -3. The last position is taken back after the
            // loop, so the bold text lands on the true origin.
            glTranslated(o[0] - at[0], o[1] - at[1], 0.0);
            at[0] = o[0], at[1] = o[1];
            glPushMatrix();
            draw_text(text, 0, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false);
            glPopMatrix();
        }
        glTranslated(-at[0], -at[1], 0.0);
        glColor3ub(r, g, b);
        draw_text(text, 0, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false);
    });
    font.set_weight(weight);
    font.make_current();
}

void GuiGlWidgetDc::draw_text(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                              const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    // Measured with the glyphs drawn: the widget font's advances and height.
    GuiGlWidget& widget = get_gl_widget();
    const int tw = widget.get_text_width(text);
    const int th = widget.get_font().get_height();
    const int gh = th;
    // Puts the text origin a quarter of the font height below the middle of the box, y counting
    // downwards. With y 100, h 40 and a height of 16 this is (16 + 200 + 40 - 8) / 2 = 124,
    // against a middle of 120.
    const int ty = (gh + 2 * y + h - (th >> 1)) >> 1;
    // With x 10, w 100 and a text 60 wide the start is 30, leaving 20 on each side. A text wider
    // than the box starts left of x.
    const int tx = (2 * x + w - tw) >> 1;
    draw_text(text, tx, ty, r, g, b);
}

void GuiGlWidgetDc::fast_draw_text_begin()
{
    if (!get_gl_widget().make_drawing_current()) return;
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(v[0], v[0] + v[2], v[1], v[1] + v[3], 0.0, 1.0);
    // Saves the pixel projection, so the caller's moves between texts are undone by the single pop
    // in fast_draw_text_end.
    glPushMatrix();
    prepare_glyphs();
    blend_on();
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (FontGlData* data = get_gl_widget().get_active_font_data()) glBindTexture(GL_TEXTURE_2D, data->texture);
}

// Neither checks the active face again nor binds a texture, so the widget's font must stay the
// same from begin to end. Passing no face skips the batch placement and goes to the display lists;
// inside a gathering it marks that gathering as refused.
void GuiGlWidgetDc::fast_draw_text(const CoreString& text)
{
    if (!get_gl_widget().make_drawing_current()) return;
    FontGlData* data = get_gl_widget().get_active_font_data();
    if (!data || data->list_base <= 0) return;
    call_glyph_lists(nullptr, *data, text);
}

void GuiGlWidgetDc::fast_draw_text_end()
{
    if (!get_gl_widget().make_drawing_current()) return;
    glDisable(GL_TEXTURE_2D);
    // Pops whichever stack the matrix mode selects, so the mode set by fast_draw_text_begin must
    // still be in force.
    glPopMatrix();
}

void GuiGlWidgetDc::draw_font_texture()
{
    if (!get_gl_widget().make_drawing_current()) return;
    FontGlData* data = get_gl_widget().get_active_font_data();
    if (!data) return;
    glEnable(GL_TEXTURE_2D);
    // Shows the texture without the current colour. The mode stays set afterwards; the text
    // functions that bind a texture themselves set GL_MODULATE again.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, data->texture);
    glPushMatrix();
    glTranslated(50, 100, 0);
    glBegin(GL_QUADS);
    // The t coordinate runs against y, so the first row of the texture appears at the top of the
    // square.
    glTexCoord2d(0, 1);
    glVertex2d(0, 0);
    glTexCoord2d(1, 1);
    glVertex2d(468, 0);
    glTexCoord2d(1, 0);
    glVertex2d(468, 468);
    glTexCoord2d(0, 0);
    glVertex2d(0, 468);
    glEnd();
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
}
