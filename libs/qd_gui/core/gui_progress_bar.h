#pragma once
// A bar showing a progress between 0 and 1 with a percentage text: "n %"
// for an empty text, else "text (n %)", n the progress in percent rounded
// up. Fed by its owner only. The text over the bar and the text over the
// background have colours of their own. The custom colours are pointers to
// three bytes that the caller keeps alive (null: the scheme's colours).
// GUI thread only.

#include "qd_gui/core/gui_widget.h"

class GuiProgressBar : public GuiWidget {
public:
    GuiProgressBar(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    void set_progress(const double& progress);
    const double& get_progress() const { return m_progress; }
    void set_text(const CoreString& text);
    const CoreString& get_text() const { return m_text; }
    // Both, with one redraw when either changed.
    void set(const CoreString& text, const double& progress);
    void set_enable_mouse_over(const bool& enabled) { m_mouse_over_enabled = enabled; }
    void set_roundness(const bool& rounded) { m_rounded = rounded; }
    void set_custom_bar_color(const unsigned char* rgb) { m_bar_color = rgb; }
    void set_custom_background_color(const unsigned char* rgb) { m_background_color = rgb; }
    // The text drawn: the percentage, after the text when there is one.
    CoreString get_display_text() const;

protected:
    ~GuiProgressBar() override = default;

private:
    CoreString m_text;
    double m_progress = 0.0;
    bool m_mouse_over_enabled = false;
    bool m_hovered = false;
    const unsigned char* m_bar_color = nullptr;
    const unsigned char* m_background_color = nullptr;
    bool m_rounded = true;
};
