#pragma once
// The drawing context the interactive tools draw through on the image view:
// their recorded primitives put at once on the GL widget with immediate-mode
// OpenGL, in widget coordinates (origin top-left, y downwards), under the
// orthographic projection the widget sets. GUI thread only.

#include "qd_evalctx/ctx_draw.h"

class ImageViewGlWidget;

class ImageViewDraw : public CtxDraw {
public:
    // The widget is not owned: it owns this context.
    explicit ImageViewDraw(ImageViewGlWidget* widget);
    ~ImageViewDraw() override = default;

    float get_view_zoom() const override;
    float get_view_offset_x() const override;
    float get_view_offset_y() const override;

    // Colours are 0 to 255; mode 1 draws by exclusive-or.
    void draw_pixel(const int& x, const int& y, const int& r, const int& g, const int& b, const Mode& mode) override;
    void draw_line(const int& x0, const int& y0, const int& x1, const int& y1, const int& r, const int& g,
                   const int& b, const Mode& mode) override;
    void draw_rect(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g, const int& b,
                   const Mode& mode) override;
    // Nothing for a radius below 1.
    void draw_circle(const int& x, const int& y, const int& radius, const int& r, const int& g, const int& b,
                     const Mode& mode) override;
    void draw_fill_rect(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g,
                        const int& b, const int& a, const Mode& mode) override;
    void draw_text(const int& x, const int& y, const int& r, const int& g, const int& b, const Justify& h,
                   const Justify& v, const CoreString* text) override;
    void draw_framed_text(const int& x, const int& y, const int& r, const int& g, const int& b, const int& fr,
                          const int& fg, const int& fb, const Justify& hj, const Justify& vj,
                          const CoreString* text) override;

private:
    // The GL row of a widget row.
    int gl_y(const int& y) const;

    ImageViewGlWidget* m_widget;
};
