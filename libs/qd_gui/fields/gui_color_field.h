#pragma once
// A compact RGB editor with a label: the three components as numbers on
// three lines and a swatch at the right edge. Dragging a number sideways
// changes its component by 0.002 a pixel (no clamping: values beyond 0-1
// stay and are shown so; only the swatch clamps). The field raises
// "EVT_ID_COLOR_FIELD_VALUE_CHANGING" while dragging and
// "EVT_ID_COLOR_FIELD_VALUE_CHANGED" when the drag ends. A click on the
// swatch opens the application's colour dialog with the field's colour
// (taking it from another field, which is told with
// "EVT_ID_COLOR_DIALOG_COLOR_CANCEL" raised on the clicking field); until
// the dialog hides the field follows it: its live colour and a cancel as
// changing, an accepted colour as changed.
//
// GUI thread only.

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiApp;
class GuiColorDialog;

class GuiColorField : public GuiWidget {
public:
    static constexpr const char* s_event_value_changing = "EVT_ID_COLOR_FIELD_VALUE_CHANGING";
    static constexpr const char* s_event_value_changed = "EVT_ID_COLOR_FIELD_VALUE_CHANGED";
    static constexpr const char* s_event_display_color_space_changed =
        "EVT_ID_APPLICATION_DISPLAY_COLOR_SPACE_NAME_CHANGED";
    static constexpr const char* s_event_color_space_changed = "EVT_ID_APPLICATION_COLOR_SPACE_NAME_CHANGED";

    // The value area starts at x; the label lies to its left.
    GuiColorField(GuiWidget& parent, const int& x, const int& y, const CoreString& label);
    GuiColorField(const GuiColorField&) = delete;
    GuiColorField& operator=(const GuiColorField&) = delete;
    CORE_DECLARE_CLASS(GuiColorField, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    // The dialog's title for this field; none here.
    virtual void set_color_dialog_title();

    void set_color(const double& r, const double& g, const double& b);
    void set_color(const RUzuzVec3<double>& color) { set_color(color.x, color.y, color.z); }
    const RUzuzVec3<double>& get_rgb_color() const { return m_color; }
    void set_label(const CoreString& label);
    const CoreString& get_label() const { return m_label; }
    // The component being dragged (0-2), or -1.
    int get_dragged_component() const;

    // A component as a swatch byte: clamped to 0-255, truncated; NaN gives 0.
    static unsigned char to_swatch_byte(const double& component);
    // The colour (alpha 1) as the swatches show it: through the application's
    // linear-to-display converter when it has one.
    static RUzuzVec4<float> shown_color(GuiApp& app, const double& r, const double& g, const double& b);
    // A component as the field shows it: three decimals.
    static CoreString format_component(const double& component);
    // The shared value area (the first field measures it).
    static int get_value_width();
    static int get_value_height();

protected:
    ~GuiColorField() override;

private:
    void on_color_space_changed(GuiApp& app, const CoreString& event, void* data);
    void open_color_dialog();
    void on_dialog_event(GuiColorDialog& dialog, const CoreString& event, void* data);
    void end_drag_flags() { m_drag[0] = m_drag[1] = m_drag[2] = false; }

    Roundness m_roundness = ROUNDNESS_ALL;
    bool m_drag[3] = {false, false, false};
    int m_label_width = 0;
    int m_label_height = 0;
    RUzuzVec3<double> m_color;
    CoreString m_label;
    // The dialog last opened, for the clean-up of a field that goes first.
    GuiWidgetHandle m_dialog;
};
