#pragma once
// The application's single colour dialog window (GuiApp::get_color_dialog).
// A field that opens it gives it a colour, a title and itself as listener,
// connects to its events and shows it for a colour depth; while the user
// edits, "EVT_ID_COLOR_DIALOG_COLOR_CHANGING" follows the live colour;
// "EVT_ID_COLOR_DIALOG_COLOR_OK" accepts it (it becomes the dialog's colour)
// and "EVT_ID_COLOR_DIALOG_COLOR_CANCEL" returns to the colour the dialog was
// opened with; the dialog then hides, raising "EVT_ID_WIDGET_HIDE" once.
// This much is the dialog's colour protocol; the palette, gradients and
// number fields the user edits with join it later.
//
// GUI thread only.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_window.h"
#include "qd_math/ruzuz_vec.h"

class ColorIOConverter;
class EventObject;

class GuiColorDialog : public GuiWindow {
public:
    static constexpr const char* s_event_color_changing = "EVT_ID_COLOR_DIALOG_COLOR_CHANGING";
    static constexpr const char* s_event_color_ok = "EVT_ID_COLOR_DIALOG_COLOR_OK";
    static constexpr const char* s_event_color_cancel = "EVT_ID_COLOR_DIALOG_COLOR_CANCEL";
    static constexpr int s_custom_color_count = 35;

    GuiColorDialog(GuiApp& app, int x, int y);
    GuiColorDialog(const GuiColorDialog&) = delete;
    GuiColorDialog& operator=(const GuiColorDialog&) = delete;
    CORE_DECLARE_CLASS(GuiColorDialog, GuiWindow)

    // Raises "EVT_ID_WIDGET_HIDE" once when it was shown.
    void hide() override;
    int process_event(const CoreString& event) override;

    // Nothing while shown; else over the application's top window, modal
    // when that window is.
    void show(const Gui::ColorDepth& depth);
    using GuiWindow::show;
    // "Color Dialog : " and the name.
    void set_dialog_title(const CoreString& name);

    // The dialog's colour, its live colour and the colour a cancel returns to.
    void set_rgb_color(const double& r, const double& g, const double& b);
    void set_a_color(const double& a);
    const RUzuzVec3<double>& get_rgb_color() const { return m_color; }
    const double& get_a_color() const { return m_alpha; }
    RUzuzVec4<double> get_rgba_color() { return RUzuzVec4<double>(m_color.x, m_color.y, m_color.z, m_alpha); }
    const RUzuzVec3<double>& get_current_rgb_color() const { return m_current; }
    const double& get_current_a_color() const { return m_current_alpha; }
    RUzuzVec4<double> get_current_rgba_color()
    {
        return RUzuzVec4<double>(m_current.x, m_current.y, m_current.z, m_current_alpha);
    }
    // The live colour and the dialog's colour, the previous one kept for a
    // cancel; no event.
    void set_current_rgb_color(const double& r, const double& g, const double& b, const double& a);
    const CoreArray<RUzuzVec3<double>>& get_custom_colors() const { return m_custom_colors; }

    // Shared by every dialog; what is drawn passes through it.
    ColorIOConverter& get_color_converter() const;

    const Gui::ColorDepth& get_color_depth() const { return m_depth; }
    void set_listener(EventObject* listener) { m_listener = listener; }
    EventObject* get_listener() const { return m_listener; }
    // -1 while open, 0 after OK, 1 after a cancel.
    int get_value() const { return m_value; }
    int on_modal_loop() override { return m_value; }

protected:
    ~GuiColorDialog() override;

private:
    friend class GuiColorDialogTestAccess;
    // What the user's edits, OK and Cancel do.
    void edit_current_color(const RUzuzVec4<double>& rgba);
    void accept();
    void cancel();

    RUzuzVec3<double> m_color;
    RUzuzVec3<double> m_current;
    RUzuzVec3<double> m_initial;
    double m_alpha = 1.0;
    double m_current_alpha = 1.0;
    double m_initial_alpha = 1.0;
    CoreArray<RUzuzVec3<double>> m_custom_colors;
    Gui::ColorDepth m_depth = Gui::COLOR_DEPTH_RGB;
    EventObject* m_listener = nullptr;
    int m_value = -1;
};
