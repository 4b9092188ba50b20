#pragma once
// A plain scroll bar (no arrow buttons) that works in pixels: the content
// length (range) and the knob's start along its own track (value). The
// track length L is the height of a vertical bar, the width of a
// horizontal one; the knob is L x L / range long, at least 12 pixels and at
// most L. Content offset and value are proportional with the factor
// (range - L) / (L - knob), both ways rounded half up.
//
// While the content fits (range <= L, also before the first set_range) the
// knob fills the track, value and offset stay 0 and the wheel moves
// nothing.
//
// A press in the track pages by one knob length, a press on the knob starts
// a drag, the wheel scrolls; each applied value raises
// "EVT_ID_SCROLLBAR_VALUE_CHANGED" on a shown bar, also when unchanged. The
// press record (position and value at the last press) is one for all bars.
// GUI thread only.

#include "qd_gui/core/gui_widget.h"

class GuiScrollbar : public GuiWidget {
public:
    enum Orientation : int { ORIENTATION_VERTICAL = 0, ORIENTATION_HORIZONTAL = 1 };

    GuiScrollbar(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiScrollbar, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    // Keeps the content offset across the size change.
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    const unsigned int& get_range() const { return m_range; }
    // Keeps the content offset; the wheel steps 80 content pixels.
    void set_range(const unsigned& range);
    const unsigned int& get_value() const { return m_value; }
    // Read as a signed number and clamped to 0 .. L - knob; a shown bar
    // raises the change event and redraws, also for an unchanged value.
    void set_value(const unsigned& value);
    int get_offset() const;
    void set_offset(const int& offset);
    const Orientation& get_orientation() const { return m_orientation; }
    void set_orientation(const Orientation& orientation);
    // Content pixels per wheel step.
    unsigned int get_wheel_factor() const;
    void set_wheel_factor(const unsigned& factor);

protected:
    ~GuiScrollbar() override = default;

private:
    int get_slider_button_size() const;
    int get_slider_size() const;
    // Clamps, stores, and on a shown bar redraws and raises the change.
    void apply_value(const long long& value);
    void get_knob_rect(int& x, int& y, int& w, int& h) const;
    const int& along(const int& x, const int& y) const
    {
        return m_orientation == ORIENTATION_HORIZONTAL ? x : y;
    }

    unsigned int m_range = 0;
    unsigned int m_value = 0;
    double m_wheel_factor = 0.0;
    bool m_knob_hovered = false;
    bool m_dragging = false;
    Orientation m_orientation = ORIENTATION_VERTICAL;
};
