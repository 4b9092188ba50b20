#pragma once
// The colour dialog's own widgets: the palette, a square on which two
// components are picked at once, and the gradient, a vertical strip for one
// component or the alpha. Both show their colours through the dialog's
// converter while every value stays in the default colour space. They raise
// "EVT_ID_COLOR_CHANGE" for the first position of a press (and a wheel step
// outside a drag) and "EVT_ID_COLOR_DRAG" for every later one. The
// background is the panel under the dialog's controls; it draws the A, B
// and C patches, and a press on B swaps A and B, one on C takes C into A.
//
// GUI thread only.

#include <memory>
#include <vector>

#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiColorDialog;
class GuiImage;

class GuiColorPalette : public GuiWidget {
public:
    static constexpr const char* s_event_color_change = "EVT_ID_COLOR_CHANGE";
    static constexpr const char* s_event_color_drag = "EVT_ID_COLOR_DRAG";

    // 258 x 258 at (16, 16) of the parent.
    GuiColorPalette(GuiColorDialog& dialog, GuiWidget& parent);
    CORE_DECLARE_CLASS(GuiColorPalette, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    // Corners top-left, top-right, bottom-right, bottom-left, interpolated
    // in RGB or HSV; the cursor at offset (cx, cy). Renders once within a
    // 16 ms timer however many calls arrive.
    void set_corners(const RUzuzVec3<double>& top_left, const RUzuzVec3<double>& top_right,
                     const RUzuzVec3<double>& bottom_right, const RUzuzVec3<double>& bottom_left, const bool& rgb,
                     const int& cx, const int& cy);
    const RUzuzVec3<double>& get_rgb() const { return m_rgb; }
    const RUzuzVec3<double>& get_hsv() const { return m_hsv; }

protected:
    ~GuiColorPalette() override;

private:
    friend class GuiColorWidgetsTestAccess;
    friend class GuiColorDialog;
    static void on_render_timer(void* palette);
    void render();
    void pick();
    void set_cursor(const Gui::MouseCursorId& cursor);

    GuiColorDialog* m_dialog;
    std::unique_ptr<GuiImage> m_image;
    std::vector<float> m_buffer;
    RUzuzVec3<double> m_corners[4];
    RUzuzVec3<double> m_render_corners[4];
    bool m_space_rgb = true;
    int m_cursor_x = 16, m_cursor_y = 16;
    RUzuzVec3<double> m_rgb, m_hsv;
    bool m_render_pending = false;
};

class GuiColorGradient : public GuiWidget {
public:
    // 32 x 266 at (x, y - 4), the marker at y.
    GuiColorGradient(GuiColorDialog& dialog, GuiWidget& parent, const int& x, const int& y);
    CORE_DECLARE_CLASS(GuiColorGradient, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    // Top and bottom colours with alpha, interpolated in RGB or HSV.
    void set_colors(const RUzuzVec4<double>& top, const RUzuzVec4<double>& bottom, const bool& rgb);
    // The marker at offset m from the first image row.
    void set_marker(const int& m);
    const int& get_marker() const { return m_marker; }
    // For the alpha strip: squares behind it and no colour conversion.
    void set_checkerboard(const bool& on);
    void set_no_conversion(const bool& on) { m_no_conversion = on; }
    const RUzuzVec3<double>& get_rgb() const { return m_rgb; }
    const RUzuzVec3<double>& get_hsv() const { return m_hsv; }

protected:
    ~GuiColorGradient() override;

private:
    friend class GuiColorWidgetsTestAccess;
    friend class GuiColorDialog;
    void render();
    void pick();
    void move_marker(const int& y);

    GuiColorDialog* m_dialog;
    std::unique_ptr<GuiImage> m_image;
    RUzuzVec4<double> m_top, m_bottom;
    bool m_space_rgb = true;
    int m_marker;
    RUzuzVec3<double> m_rgb, m_hsv;
    bool m_hovered = false;
    std::unique_ptr<GuiImage> m_checkerboard;
    bool m_no_conversion = false;
};

class GuiColorBackground : public GuiWidget {
public:
    GuiColorBackground(GuiColorDialog& dialog, GuiWidget& parent, const int& x, const int& y, const int& w,
                       const int& h);
    CORE_DECLARE_CLASS(GuiColorBackground, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    // The left edge of the patches, set by the dialog's layout.
    void set_patch_x(const int& x) { m_patch_x = x; }
    const int& get_patch_x() const { return m_patch_x; }

protected:
    ~GuiColorBackground() override = default;

private:
    friend class GuiColorDialog;
    void set_cursor(const Gui::MouseCursorId& cursor);

    GuiColorDialog* m_dialog;
    int m_patch_x = 0;
};
