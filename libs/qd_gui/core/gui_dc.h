#pragma once
// The drawing context every widget draws through. GuiDc knows the widget it
// draws for; GuiWidgetDc turns each operation into FLTK 2D drawing calls in
// the coordinates of the window FLTK is drawing. A rectangle (x, y, w, h)
// covers columns x to x + w - 1 and rows y to y + h - 1. GUI thread only,
// under the draw lock.
//
// No text line longer than 1024 characters is handed to FLTK.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiImage;

class GuiDc : public CoreBaseObject {
public:
    GuiDc(const GuiDc&) = default;
    ~GuiDc() override = default;
    CORE_DECLARE_CLASS(GuiDc, CoreBaseObject)

    virtual void draw_text(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                           const unsigned char& g, const unsigned char& b) = 0;
    virtual void draw_rect(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                           const unsigned char& g, const unsigned char& b) = 0;
    virtual void draw_rectf(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                            const unsigned char& g, const unsigned char& b) = 0;

    GuiWidget& get_widget() const { return *m_widget; }
    GuiFont& get_font() const { return m_widget->get_font(); }
    const RUzuzVec3<unsigned char>& get_color(const GuiColorScheme::Group& group,
                                              const GuiColorScheme::Role& role) const
    {
        return m_widget->get_color(group, role);
    }
    void get_color(const GuiColorScheme::Group& group, const GuiColorScheme::Role& role, unsigned char& r,
                   unsigned char& g, unsigned char& b) const
    {
        m_widget->get_color(group, role, r, g, b);
    }
    // Measured at the weight asked; the font's weight is restored.
    void get_text_size(const CoreString& text, int& w, int& h, GuiFont::Weight weight) const;
    void get_text_size(const char* text, int& w, int& h, GuiFont::Weight weight) const;

    void draw_rect(const RUzuzVec4<int>& rect, const RUzuzVec3<unsigned char>& color)
    {
        draw_rect(rect.x, rect.y, rect.z, rect.w, color.x, color.y, color.z);
    }
    void draw_rectf(const RUzuzVec4<int>& rect, const RUzuzVec3<unsigned char>& color)
    {
        draw_rectf(rect.x, rect.y, rect.z, rect.w, color.x, color.y, color.z);
    }
    void draw_text(const CoreString& text, const RUzuzVec2<int>& position, RUzuzVec3<unsigned char>& color)
    {
        draw_text(text, position.x, position.y, color.x, color.y, color.z);
    }

protected:
    explicit GuiDc(GuiWidget& widget) : m_widget(&widget) {}

private:
    GuiWidget* m_widget;
};

class GuiWidgetDc : public GuiDc {
public:
    // FLTK's line-style numbers.
    enum LineStyle : int { LINE_STYLE_SOLID = 0, LINE_STYLE_DASH = 1, LINE_STYLE_DOT = 2, LINE_STYLE_DASHDOT = 3,
                           LINE_STYLE_DASHDOTDOT = 4 };

    // Made by the widget (GuiWidget::get_dc).
    explicit GuiWidgetDc(GuiWidget& widget) : GuiDc(widget) {}
    CORE_DECLARE_CLASS(GuiWidgetDc, GuiDc)

    void draw_text(const CoreString& text, const int& x, const int& y, const unsigned char& r, const unsigned char& g,
                   const unsigned char& b) override;
    void draw_rect(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                   const unsigned char& g, const unsigned char& b) override;
    void draw_rectf(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                    const unsigned char& g, const unsigned char& b) override;
    virtual void draw_pixel(const int& x, const int& y, const unsigned char& r, const unsigned char& g,
                            const unsigned char& b);
    // Equal ends draw one pixel; the style stays set.
    virtual void draw_line(const int& x1, const int& y1, const int& x2, const int& y2, const unsigned char& r,
                           const unsigned char& g, const unsigned char& b, LineStyle style);
    // Text in a box, justified; the box clips.
    virtual void draw_text(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                           const unsigned char& r, const unsigned char& g, const unsigned char& b,
                           const GuiWidget::Justify& justify);
    // With FLTK's current colour and font.
    virtual void draw_text(const CoreString& text, const int& x, const int& y);
    // Shortened with "..." when clamp is set and the text is too wide; true
    // when shortened.
    virtual bool draw_text_clampable(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                                     const unsigned char& r, const unsigned char& g, const unsigned char& b,
                                     const bool& clamp, const bool& keep_end, const bool& right);
    virtual void draw_wrapped_text(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                                   const unsigned char& r, const unsigned char& g, const unsigned char& b);
    virtual void draw_icon_text(const GuiImage& image, const CoreString& text, const int& x, const int& y,
                                const int& w, const int& h, const unsigned char& r, const unsigned char& g,
                                const unsigned char& b, const GuiWidget::Justify& justify,
                                const GuiWidget::IconPosition& icon_position, const bool& enabled,
                                const bool& highlighted);
    // Corners cut by one diagonal pixel.
    virtual void draw_round_frame(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                                  const unsigned char& g, const unsigned char& b);
    // Only the corners whose bit is set are cut; the others are square.
    virtual void draw_round_frame(const GuiWidget::Roundness& roundness, const int& x, const int& y, const int& w,
                                  const int& h, const unsigned char& r, const unsigned char& g,
                                  const unsigned char& b);
    // The inside filled, then the frame with all corners cut.
    virtual void draw_round_framef(const GuiWidget::Roundness& roundness, const int& x, const int& y, const int& w,
                                   const int& h, const unsigned char& r, const unsigned char& g,
                                   const unsigned char& b, const unsigned char& fill_r, const unsigned char& fill_g,
                                   const unsigned char& fill_b);

    void draw_round_framef(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                           const unsigned char& g, const unsigned char& b, const unsigned char& fill_r,
                           const unsigned char& fill_g, const unsigned char& fill_b)
    {
        draw_round_framef(GuiWidget::ROUNDNESS_ALL, x, y, w, h, r, g, b, fill_r, fill_g, fill_b);
    }
    void draw_round_framef(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                           const unsigned char& g, const unsigned char& b)
    {
        draw_round_framef(GuiWidget::ROUNDNESS_ALL, x, y, w, h, r, g, b, r, g, b);
    }

private:
    // The box rule: baseline and left edge of a text in (x, y, w, h);
    // false for an unknown justify value.
    bool place_text(const char* text, const int& x, const int& y, const int& w, const int& h,
                    const GuiWidget::Justify& justify, int& tx, int& ty) const;
    void draw_in_box(const char* text, const int& x, const int& y, const int& w, const int& h,
                     const unsigned char& r, const unsigned char& g, const unsigned char& b,
                     const GuiWidget::Justify& justify);
};
