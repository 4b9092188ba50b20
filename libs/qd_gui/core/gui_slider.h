#pragma once
// A horizontal slider over a minimum, a maximum and a value, integer
// (rounded, halves away from zero) or real. A press or a drag maps the
// pointer's x to a value ("EVT_ID_SLIDER_VALUE_CHANGING" on each change);
// the release raises "EVT_ID_SLIDER_VALUE_CHANGED" when the value differs
// from the one at the press; the wheel, when enabled and over the slider,
// steps a tenth of the range and raises the latter at once. The setters
// store without clamping and raise nothing.
//
// A slider 7 or fewer pixels wide, or with minimum = maximum, maps every
// pointer position to the minimum and draws its knob at x + 2. The value at
// the last press is one record for all sliders. GUI thread only.

#include "qd_gui/core/gui_widget.h"

class GuiSlider : public GuiWidget {
public:
    enum Type : int { TYPE_INTEGER = 0, TYPE_REAL = 1 };

    GuiSlider(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const Type& type);

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    virtual const double& get_value() const { return m_value; }
    virtual void set_value(const double& value);
    virtual const double& get_min_value() const { return m_min; }
    virtual void set_min_value(const double& value);
    virtual const double& get_max_value() const { return m_max; }
    virtual void set_max_value(const double& value);

    const bool& is_mouse_over() const { return m_mouse_over; }
    void enable_used_wheel(const bool& enabled) { m_wheel_enabled = enabled; }
    const Type& get_type() const { return m_type; }

protected:
    ~GuiSlider() override = default;

private:
    double typed(const double& value) const;
    // The value under the pointer's x.
    double value_at(const int& mouse_x) const;
    // The knob's x for the drawing.
    int knob_position() const;

    double m_min = 0.0;
    double m_max = 1.0;
    double m_value = 0.0;
    bool m_mouse_over = false;
    bool m_wheel_enabled = false;
    Type m_type;
};
