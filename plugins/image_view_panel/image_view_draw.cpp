/*
 * Turns the drawing calls of the interactive tools into immediate-mode OpenGL, one glBegin/glEnd
 * block per shape, and hands text on to the widget. Each shape first opens an XorScope, then sets
 * its colour, then emits vertices whose rows gl_y() has flipped from top-down to bottom-up. Zoom
 * and pan are read from the widget at each call, so nothing is cached here. The calls rely on the
 * widget's GL context being current and its projection being set.
 */
#include "image_view_panel/image_view_draw.h"

#include <GL/glew.h>

#include <cmath>

#include "image_view_panel/image_view_gl_widget.h"

namespace {

// Exclusive-or drawing on for mode 1 for the life of one primitive.
class XorScope {
public:
    // Must be created before glBegin and destroyed after glEnd, since OpenGL allows no state
    // change between them. Declaring it first in each draw method gives that order. Drawing the
    // same shape twice in this mode restores the pixels below it.
    explicit XorScope(const CtxDraw::Mode& mode) : m_on(mode == CtxDraw::MODE_INVERT)
    {
        if (!m_on) return;
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_XOR);
    }
    ~XorScope()
    {
        if (m_on) glDisable(GL_COLOR_LOGIC_OP);
    }
    XorScope(const XorScope&) = delete;
    XorScope& operator=(const XorScope&) = delete;

private:
    bool m_on;
};

void set_color(const int& r, const int& g, const int& b, const int& a = 255)
{
    // The casts keep the low eight bits, so 256 would turn into 0 rather than into full intensity.
    glColor4ub(static_cast<GLubyte>(r), static_cast<GLubyte>(g), static_cast<GLubyte>(b), static_cast<GLubyte>(a));
}

}  // namespace

ImageViewDraw::ImageViewDraw(ImageViewGlWidget* widget) : m_widget(widget) {}

float ImageViewDraw::get_view_zoom() const { return m_widget->get_zoom(); }
float ImageViewDraw::get_view_offset_x() const { return static_cast<float>(m_widget->get_pan_x()); }
float ImageViewDraw::get_view_offset_y() const { return static_cast<float>(m_widget->get_pan_y()); }

// With a height of 100, widget row 0 becomes GL row 99 and row 99 becomes 0.
int ImageViewDraw::gl_y(const int& y) const { return m_widget->get_height() - y - 1; }

void ImageViewDraw::draw_pixel(const int& x, const int& y, const int& r, const int& g, const int& b,
                               const Mode& mode)
{
    XorScope xor_scope(mode);
    glPointSize(1.0f);
    set_color(r, g, b);
    glBegin(GL_POINTS);
    glVertex2i(x, gl_y(y));
    glEnd();
}

void ImageViewDraw::draw_line(const int& x0, const int& y0, const int& x1, const int& y1, const int& r,
                              const int& g, const int& b, const Mode& mode)
{
    XorScope xor_scope(mode);
    set_color(r, g, b);
    glBegin(GL_LINES);
    glVertex2i(x0, gl_y(y0));
    glVertex2i(x1, gl_y(y1));
    glEnd();
}

void ImageViewDraw::draw_rect(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g,
                              const int& b, const Mode& mode)
{
    XorScope xor_scope(mode);
    set_color(r, g, b);
    // The loop closes itself from the last corner to the first. The far corner lies at x + w, y +
    // h, not one pixel before it.
    glBegin(GL_LINE_LOOP);
    glVertex2i(x, gl_y(y));
    glVertex2i(x + w, gl_y(y));
    glVertex2i(x + w, gl_y(y + h));
    glVertex2i(x, gl_y(y + h));
    glEnd();
}

void ImageViewDraw::draw_circle(const int& x, const int& y, const int& radius, const int& r, const int& g,
                                const int& b, const Mode& mode)
{
    if (radius < 1) return;
    XorScope xor_scope(mode);
    glPointSize(1.0f);
    set_color(r, g, b);
    // Two polylines mirrored about the centre row, from (x - r, y) to (x + r, y).
    int upper_x = x - radius, upper_y = y;
    int lower_x = upper_x, lower_y = y;
    glBegin(GL_LINES);
    // Starts one column after the leftmost point, which is already the first vertex. For radius 2
    // at (10, 10) one half runs (8, 10), (9, 11), (10, 12), (11, 11), (12, 10), and both halves
    // meet at the right end, where f is 0.
    for (int i = 1 - radius; i <= radius; ++i) {
        const int f = static_cast<int>(std::sqrt(static_cast<float>(radius * radius) - static_cast<float>(i * i)));
        glVertex2i(upper_x, gl_y(upper_y));
        glVertex2i(x + i, gl_y(y + f));
        glVertex2i(lower_x, gl_y(lower_y));
        glVertex2i(x + i, gl_y(y - f));
        upper_x = lower_x = x + i;
        upper_y = y + f;
        lower_y = y - f;
    }
    glEnd();
}

void ImageViewDraw::draw_fill_rect(const int& x, const int& y, const int& w, const int& h, const int& r,
                                   const int& g, const int& b, const int& a, const Mode& mode)
{
    XorScope xor_scope(mode);
    // Alpha shows only while GL blending is on, which is not switched on here. In mode 1 the logic
    // operation takes the place of blending.
    set_color(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex2i(x, gl_y(y));
    glVertex2i(x + w, gl_y(y));
    glVertex2i(x + w, gl_y(y + h));
    glVertex2i(x, gl_y(y + h));
    glEnd();
}

// The widget's text row lies one pixel above the row it is given.
void ImageViewDraw::draw_text(const int& x, const int& y, const int& r, const int& g, const int& b,
                              const Justify& h, const Justify& v, const CoreString* text)
{
    // The alignment is cast by value, so the two Justify enumerations must keep the same
    // numbering.
    m_widget->draw_text(x, y + 1, r, g, b, static_cast<GuiWidget::Justify>(h), static_cast<GuiWidget::Justify>(v),
                        text);
}

void ImageViewDraw::draw_framed_text(const int& x, const int& y, const int& r, const int& g, const int& b,
                                     const int& fr, const int& fg, const int& fb, const Justify& hj,
                                     const Justify& vj, const CoreString* text)
{
    m_widget->draw_framed_text(x, y + 1, r, g, b, fr, fg, fb, static_cast<GuiWidget::Justify>(hj),
                               static_cast<GuiWidget::Justify>(vj), text);
}
