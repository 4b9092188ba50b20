#pragma once
// The labelled numeric field: a label left of the field, an 18-pixel drag
// handle, a number edit and, on request, a slider beside the edit. Dragging
// the handle (mouse or pen) changes the value by an increment per pixel,
// following the digit left of the text cursor while the drag runs; the
// slider has a range of its own that also bounds dragging when enabled.
//
// Events raised on the field: "EVT_ID_NUMBER_FIELD_VALUE_CHANGED",
// "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", "EVT_ID_NUMBER_FIELD_VALUE_VALIDATE",
// "EVT_ID_NUMBER_FIELD_MENU_SHOW" and "EVT_ID_NUMBER_FIELD_MENU_ITEM_SELECTED"
// (with the edit's data pointer), "EVT_ID_WIDGET_FOCUS_IN" and
// "EVT_ID_WIDGET_FOCUS_OUT". GUI thread only; one drag runs at a time.

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_number_edit.h"

class GuiLabel;
class GuiSlider;

namespace GuiNumberFieldEvents {
inline constexpr const char* s_value_changed = "EVT_ID_NUMBER_FIELD_VALUE_CHANGED";
inline constexpr const char* s_value_changing = "EVT_ID_NUMBER_FIELD_VALUE_CHANGING";
inline constexpr const char* s_value_validate = "EVT_ID_NUMBER_FIELD_VALUE_VALIDATE";
inline constexpr const char* s_menu_show = "EVT_ID_NUMBER_FIELD_MENU_SHOW";
inline constexpr const char* s_menu_item_selected = "EVT_ID_NUMBER_FIELD_MENU_ITEM_SELECTED";
}  // namespace GuiNumberFieldEvents

class GuiNumberField : public GuiWidget {
public:
    // 18 pixels high whatever the parent asks; the label lies left of x.
    GuiNumberField(GuiWidget& parent, int x, int y, int w, CoreString label);
    CORE_DECLARE_CLASS(GuiNumberField, GuiWidget)

    void set_tooltip(const CoreString& tooltip) override;
    void enable() override;
    void disable() override;
    void set_focus() override;
    void redraw() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void set_clip_region(const int& x, const int& y, const int& w, const int& h) override;

    // ---- Virtual operations of its own, in slot order ----------------------------------
    virtual bool has_focus() const;
    virtual void lose_focus();
    virtual void set_read_only(bool read_only, bool second);
    virtual bool is_read_only() const;
    virtual void on_value_changing();
    virtual void on_value_changed();
    virtual void on_value_unchanged() {}
    virtual void on_value_validate(GuiLineEdit::Validation validation);

    // ---- Value and range (the edit's) ------------------------------------------------------
    double get_value() const;
    const double& get_value_with_precision() const;
    // Left alone while a drag runs.
    void set_value(double value);
    void get_range(double& min, double& max) const;
    void set_range(double min, double max);
    void enable_range(bool enable);
    bool is_range_enabled() const;
    // What the value is of, named when a typed number is clamped to the range.
    void set_subject(const CoreString& subject);
    GuiNumberEdit::ExpressionOperator get_expression_operator() const;
    double get_expression_value() const;

    // ---- Slider -------------------------------------------------------------------------------
    void show_slider(bool show);
    // Stored in order whatever the order given.
    void set_slider_range(double min, double max);
    void get_slider_range(double& min, double& max) const;
    void enable_slider_range(bool enable) { m_slider_range_enabled = enable; }
    const bool& is_slider_range_enabled() const { return m_slider_range_enabled; }

    // ---- Increment -------------------------------------------------------------------------------
    // A step of 0 or less keeps the drag and the slider on the last positive
    // one (0.5 at first).
    void set_increment(double increment);
    const double& get_delta_value() const { return m_delta_value; }
    // A tidy step (1, 2, 2.5, 5 or 7.5 times a power of ten, at most 1) for
    // |range / divisor|; a divisor of 0 counts as 1. A range of 0 or a
    // quotient that is not finite gives 1.
    static double get_smart_increment(double range, double divisor);

    // ---- Format and units (the edit's) -------------------------------------------------------------
    void set_format(GuiNumberEdit::Format format);
    GuiNumberEdit::Format get_format() const;
    void set_display_format(GuiNumberEdit::Format format);
    void set_float_precision(unsigned precision);
    unsigned get_float_precision() const;
    void set_unit_type(CoreString type);
    void set_force_unit_system(CoreString system);
    void set_force_unit_base(CoreString base);
    void set_force_unit_format(CoreString format);
    void set_null_label(CoreString label);
    CoreString get_null_label() const;
    void set_null_value(CoreString value);
    CoreString get_null_value() const;

    // ---- Look and text -----------------------------------------------------------------------------
    void set_label(CoreString label);
    void set_roundness(GuiWidget::Roundness roundness);
    const GuiWidget::Roundness& get_roundness() const { return m_roundness; }
    void select_text();
    void deselect_text();
    void update_size_and_position_components();

protected:
    ~GuiNumberField() override = default;
    // The label lies left of the field: the clip rectangle takes it in.
    void apply_clipping() override;
    const double& get_increment() const { return m_increment; }
    void push_increment(double increment);
    void pop_increment();
    // The step the digit left of the text cursor stands for, in the base
    // unit; -1 when the text cannot be split or the format is neither.
    double get_user_increment() const;
    bool valid_field_number() const;

private:
    friend class GuiNumberFieldTestAccess;
    void validate(GuiNumberEdit& edit, const CoreString& event, void* data);
    void on_number_edit_focus_in(GuiNumberEdit& edit, const CoreString& event, void* data);
    void on_number_edit_focus_out(GuiNumberEdit& edit, const CoreString& event, void* data);
    void on_edit_menu_show(GuiNumberEdit& edit, const EventObject::EventInfo& info, void* data);
    void on_edit_menu_item_selected(GuiNumberEdit& edit, const EventObject::EventInfo& info, void* data);
    void on_slider_value_changed(GuiSlider& slider, const CoreString& event, void* data);
    void on_slider_value_changing(GuiSlider& slider, const CoreString& event, void* data);
    double get_unit_factor(const CoreString& text) const;
    // The increment the drag and the slider cut with: never 0 or less.
    double step() const;
    void set_slider_value(double value);
    int label_width() const;

    GuiWidget::Roundness m_roundness = GuiWidget::ROUNDNESS_ALL;
    bool m_slider_range_enabled = false;
    double m_slider_min = 0.0;
    double m_slider_max = 0.0;
    bool m_dragging = false;
    bool m_handle_hovered = false;
    bool m_slider_guard = false;
    GuiNumberEdit* m_edit = nullptr;
    GuiLabel* m_label = nullptr;
    GuiSlider* m_slider = nullptr;
    bool m_show_slider = false;
    double m_increment = 0.5;
    double m_saved_increment = -1.0;
    double m_delta_value = 0.0;
    // The last positive increment set: the step while the increment is not.
    double m_positive_increment = 0.5;
    int m_clip[4] = {0, 0, 0, 0};

    // One drag at a time for the whole process.
    static int s_origin_x, s_origin_y;
    static double s_start_value;
    static double s_last_value;
};
