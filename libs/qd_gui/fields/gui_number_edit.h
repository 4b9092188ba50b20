#pragma once
// The line edit that holds a number: the value is a double shown as text in
// the units of a unit type (the application's unit system and base unless
// forced), typed text is read back (a decimal comma, a unit, and a leading
// "*=", "+=", "-=" or "/=" that applies the number to the current value),
// the value is clamped to a range or to the integer limits, and a commit
// raises "EVT_ID_LINE_EDIT_CHANGED" when it changed the value, else
// "EVT_ID_LINE_EDIT_UNCHANGED".
//
// A commit whose number or result is not finite commits nothing: the
// previous text comes back and the commit reports no change.
//
// GUI thread only.

#include "qd_base/core_string.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_math/ruzuz_units.h"
#include "qd_events/event_object.h"

class OfTime;

class GuiNumberEdit : public GuiLineEdit {
public:
    static constexpr const char* s_event_unchanged = "EVT_ID_LINE_EDIT_UNCHANGED";

    enum Format : int { FORMAT_FLOAT = 0, FORMAT_INTEGER = 1 };
    enum ExpressionOperator : int {
        EXPRESSION_OPERATOR_NONE = 0,
        EXPRESSION_OPERATOR_MULTIPLY = 42,
        EXPRESSION_OPERATOR_ADD = 43,
        EXPRESSION_OPERATOR_SUBTRACT = 45,
        EXPRESSION_OPERATOR_DIVIDE = 47
    };

    GuiNumberEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const CoreString& label);
    GuiNumberEdit(const GuiNumberEdit& other);
    GuiNumberEdit& operator=(const GuiNumberEdit&) = delete;
    CORE_DECLARE_CLASS(GuiNumberEdit, GuiLineEdit)

    void draw(GuiDc& dc) override;
    // The null value as a number text; the line edit's null value is derived.
    void set_null_value(const CoreString& value) override;
    CoreString get_null_value() const override { return m_null_number; }

    void set_value(const double& value, const bool& reset_expression);
    // Rounded half away from zero for FORMAT_INTEGER.
    double get_value() const;
    const double& get_value_with_precision() const { return m_value; }

    // Stored ordered whatever the order given.
    void set_range(const double& min, const double& max);
    void get_range(double& min, double& max) const { min = m_range_min, max = m_range_max; }
    void enable_range(const bool& enable);
    const bool& is_range_enabled() const { return m_range_enabled; }
    // What the value is of (an attribute's path), named when a typed number
    // outside the range is clamped: the application is told of each such
    // commit (GuiApp::tell_refusal).
    void set_subject(const CoreString& subject) { m_subject = subject; }
    const CoreString& get_subject() const { return m_subject; }

    void set_format(const Format& format);
    const Format& get_format() const { return m_format; }
    void set_display_format(const Format& format);
    const Format& get_display_format() const { return m_display_format; }
    void set_float_precision(const unsigned int& precision);
    const unsigned int& get_float_precision() const { return m_float_precision; }

    void set_unit_type(const CoreString& type);
    const CoreString& get_unit_type() const { return m_unit_type; }
    void set_force_unit_system(const CoreString& system);
    const CoreString& get_force_unit_system() const { return m_force_unit_system; }
    void set_force_unit_base(const CoreString& base);
    const CoreString& get_force_unit_base() const { return m_force_unit_base; }
    void set_force_unit_format(const CoreString& format);
    const CoreString& get_force_unit_format() const { return m_force_unit_format; }

    ExpressionOperator get_expression_operator() const { return m_expression_operator; }
    double get_expression_value() const { return m_expression_value; }

protected:
    ~GuiNumberEdit() override;

    virtual void on_numeric_unit_change(GuiApp& app, const EventObject::EventInfo& info, void* data);
    void on_changed() override;

    void update_field_number();
    void update_null_value();
    CoreString fill_expression_operator(const CoreString& text);
    RUzuzUnits::Format get_current_format(const CoreString& system) const;
    CoreString get_current_unit_base(const CoreString& system) const;
    CoreString get_unit_system() const;
    void on_fps_current_changed(OfTime& time, const EventObject::EventInfo& info, void* data);

private:
    // The field converts its drag steps with the edit's units.
    friend class GuiNumberField;
    CoreString get_value_with_unit_from_value(const double& value);
    float get_fps() const;
    OfTime& get_time() const;
    bool has_unit_type() const;
    void connect_time(const CoreString& system);
    void read_unit_formats(const CoreString& system);

    double m_value = 0.0;
    unsigned int m_float_precision = 4;
    Format m_format = FORMAT_FLOAT;
    Format m_display_format = FORMAT_FLOAT;
    bool m_range_enabled = false;
    double m_range_min = -1.0, m_range_max = 1.0;
    // The number the last read of the text gave, before the clamp.
    double m_read_value = 0.0;
    CoreString m_subject;
    CoreString m_force_unit_system;
    CoreString m_unit_type;
    CoreString m_force_unit_base;
    CoreString m_force_unit_format;
    ExpressionOperator m_expression_operator = EXPRESSION_OPERATOR_NONE;
    double m_expression_value = 0.0;
    bool m_null_value_dirty = false;
    CoreString m_null_number;
};
