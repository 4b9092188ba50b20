/*
 * Static accessors that reach the private state of the colour dialog and its pickers, so tests can
 * act and check without synthetic mouse events. Edits, OK and Cancel go through the dialog's own
 * methods, and the controls come back as references for a test to operate. References and byte
 * pointers lead into the live objects, so they hold only while those objects and their buffers do.
 */
#pragma once
// Drives the application's colour dialog as its user would: the live
// colour edited, OK and Cancel; reaches its controls, its previous colour
// and formula result, and what its pickers hold.

#include <cstddef>

#include "qd_gui/browsers/gui_color_dialog.h"
#include "qd_gui/browsers/gui_color_dialog_widgets.h"
#include "qd_gui/core/gui_image.h"

// The names of the dialog's private members are used here directly, so renaming one there means
// changing it here. The controls are dereferenced without a check, so the dialog must have made
// them.
class GuiColorDialogTestAccess {
public:
    static void edit(GuiColorDialog& dialog, const double& r, const double& g, const double& b, const double& a)
    {
        // Takes the dialog's own path for an edit instead of writing the colour's fields.
        dialog.edit_current_color(RUzuzVec4<double>(r, g, b, a));
    }
    static void ok(GuiColorDialog& dialog) { dialog.accept(); }
    static void cancel(GuiColorDialog& dialog) { dialog.cancel(); }

    static RUzuzVec4<double> previous(const GuiColorDialog& d) { return d.m_previous.rgba(); }
    static const RUzuzVec3<double>& previous_hsv(const GuiColorDialog& d) { return d.m_previous.hsv; }
    static RUzuzVec4<double> result(const GuiColorDialog& d) { return d.m_result.rgba(); }
    static const RUzuzVec3<double>& result_hsv(const GuiColorDialog& d) { return d.m_result.hsv; }
    static unsigned selected_custom(const GuiColorDialog& d) { return d.m_selected_custom; }
    static const unsigned char* swatch_bytes(const GuiColorDialog& d, const unsigned& i)
    {
        // Custom swatches lie packed at three bytes each, so swatch 5 starts at byte 15. The index
        // is not checked.
        return &d.m_custom_bytes[i * 3];
    }
    static GuiColorBackground& background(const GuiColorDialog& d) { return *d.m_background; }
    static GuiColorPalette& palette(const GuiColorDialog& d) { return *d.m_palette; }
    static GuiColorGradient& gradient(const GuiColorDialog& d) { return *d.m_gradient; }
    static GuiColorGradient& alpha_gradient(const GuiColorDialog& d) { return *d.m_alpha_gradient; }
    // H, S, V, R, G, B, A.
    static GuiNumberField& field(const GuiColorDialog& d, const int& i) { return *d.m_fields[size_t(i)]; }
    static GuiListButton& unit_list(const GuiColorDialog& d) { return *d.m_unit_list; }
    static GuiListButton& mode_list(const GuiColorDialog& d) { return *d.m_mode_list; }
    static GuiListButton& color_space_list(const GuiColorDialog& d) { return *d.m_color_space_list; }
    static GuiListButton& formula_list(const GuiColorDialog& d) { return *d.m_formula_list; }
    static GuiPushButton& ok_button(const GuiColorDialog& d) { return *d.m_ok_button; }
    static GuiPushButton& cancel_button(const GuiColorDialog& d) { return *d.m_cancel_button; }
    static GuiPushButton& use_button(const GuiColorDialog& d) { return *d.m_use_button; }
    static GuiPushButton& store_button(const GuiColorDialog& d) { return *d.m_store_button; }
    static GuiLabel& label_c(const GuiColorDialog& d) { return *d.m_label_c; }
};

// Reads the pickers' rendered images and the state behind them. The pixel functions repeat the
// image layouts, so they must change along with the widgets' image sizes or formats.
class GuiColorWidgetsTestAccess {
public:
    static const unsigned char* pixel(const GuiColorPalette& p, const int& row, const int& column)
    {
        // Rows are 256 pixels of three bytes: row 2, column 5 starts at byte (2 * 256 + 5) * 3 =
        // 1551. Neither index is checked.
        return p.m_image->get_data() + (size_t(row) * 256 + size_t(column)) * 3;
    }
    static const unsigned char* pixel(const GuiColorGradient& g, const int& row)
    {
        // Rows are 20 pixels of four bytes, so row 3 starts at byte 240. The pointer is to the
        // row's first pixel.
        return g.m_image->get_data() + size_t(row) * 20 * 4;
    }
    static void pick(GuiColorPalette& p) { p.pick(); }
    static bool pending(const GuiColorPalette& p) { return p.m_render_pending; }
    // Returns the palette's private timer callback itself, a function taking void*, without
    // calling it. A test can then name that exact callback.
    static void (*render_timer())(void*) { return &GuiColorPalette::on_render_timer; }
    static const RUzuzVec3<double>& corner(const GuiColorPalette& p, const int& i) { return p.m_corners[i]; }
    static bool rgb_space(const GuiColorPalette& p) { return p.m_space_rgb; }
    static int cursor_x(const GuiColorPalette& p) { return p.m_cursor_x; }
    static int cursor_y(const GuiColorPalette& p) { return p.m_cursor_y; }
    static const RUzuzVec4<double>& top(const GuiColorGradient& g) { return g.m_top; }
    static const RUzuzVec4<double>& bottom(const GuiColorGradient& g) { return g.m_bottom; }
    static bool rgb_space(const GuiColorGradient& g) { return g.m_space_rgb; }
};
