#pragma once
// The square at the right end of the image view's toolbar: whether an
// evaluation runs, as an icon and the tooltip "Ready" or "Evaluating...".
// GUI thread only.

#include "qd_gui/core/gui_widget.h"

class GuiIcon;

class ImageViewStatusWidget : public GuiWidget {
public:
    enum State : int { STATE_READY = 0, STATE_EVALUATING = 1, STATE_NEW = 2 };

    // A square of side toolbar height - 2 at the toolbar's position, then
    // in the ready state (without a redraw).
    explicit ImageViewStatusWidget(GuiWidget& toolbar, const int& toolbar_height);
    ~ImageViewStatusWidget() override = default;

    // The same state again changes nothing, not even with a redraw asked.
    void set_state(const int& state, const bool& redraw_now);
    const int& get_state() const { return m_state; }
    // The evaluating icon in state 1, the ready icon otherwise.
    const GuiIcon& get_state_icon() const;

    void draw(GuiDc& dc) override;

private:
    int m_state = STATE_NEW;
};
