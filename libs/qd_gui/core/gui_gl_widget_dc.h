#pragma once
// The drawing context of a GL widget: rectangles in the caller's GL
// transformation, and text drawn from the glyph textures of the widget's
// font (never FLTK's GL text). Window-pixel text puts its origin at the GL
// window's pixel (x, vh - y), vh the viewport's height. Meant for the GL
// widget's draw, with its context current and the draw lock held; called
// outside it, it draws into the widget's own context, or nowhere when the
// widget has none. Leaves blending on; the widget font's size and weight
// are as before each call.

#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_gl_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiGlWidgetDc : public GuiDc {
public:
    CORE_DECLARE_CLASS(GuiGlWidgetDc, GuiDc)

    // Window pixels, in the colour given.
    void draw_text(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                   const unsigned char& g, const unsigned char& b) override;
    // In the current transformation: a line strip around columns x to
    // x + w - 1 and rows y to y + h - 1, and a filled rectangle.
    void draw_rect(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                   const unsigned char& g, const unsigned char& b) override;
    void draw_rectf(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                    const unsigned char& g, const unsigned char& b) override;
    // Over a translucent plate from x - 6 - left_margin to x + width + 6.
    virtual void draw_text_with_rect(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                                     const unsigned char& g, const unsigned char& b, const unsigned char& pr,
                                     const unsigned char& pg, const unsigned char& pb, unsigned left_margin);
    // Bold, over eight translucent copies around it.
    virtual void draw_text_with_outline(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                                        const unsigned char& g, const unsigned char& b, const unsigned char& or_,
                                        const unsigned char& og, const unsigned char& ob);
    // At the current origin of the current transformation: shortened to
    // max_width when it is above 0 (a negative one draws nothing), moved
    // by the justification in box_width, scaled (the font size itself
    // scaled when adapt_font_size is set). Returns (width, height, size);
    // (0, 0, 0) when nothing is drawn for a size of 3 or less or a negative
    // width. The translation and scale stay on the current matrix.
    virtual RUzuzVec3<int> draw_text(const CoreString& text, int max_width, GuiGlWidget::TextEllipsis ellipsis,
                                     GuiWidget::Justify justify, int box_width, float scale, bool adapt_font_size);
    virtual void draw_text(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                           const unsigned char& g, const unsigned char& b, const int& max_width,
                           const GuiGlWidget::TextEllipsis& ellipsis);
    // Window pixels, in the current colour.
    virtual void draw_text(const CoreString& text, const double& x, const double& y);
    // Centred in the box.
    virtual void draw_text(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                           const unsigned char& r, const unsigned char& g, const unsigned char& b);

    // Many texts: begin once (projection of the viewport, texture bound),
    // then each text at the current origin, then end. The matrix mode stays
    // GL_PROJECTION until the end.
    void fast_draw_text_begin();
    void fast_draw_text(const CoreString& text);
    void fast_draw_text_end();

    GuiGlWidget& get_gl_widget() const { return static_cast<GuiGlWidget&>(get_widget()); }

protected:
    friend class GuiGlWidget;
    explicit GuiGlWidgetDc(GuiWidget& widget) : GuiDc(widget) {}

private:
    // The glyphs of the active face ready: lists built, texture made.
    bool prepare_glyphs();
    // The shared steps of the window-pixel texts around draw.
    template <class Draw> void in_window_pixels(const double& x, const double& y, Draw&& draw);
    void draw_font_texture();
};
