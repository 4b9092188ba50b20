#pragma once
// The horizontal strip of controls that panels, browsers and editors put
// above or below their content. It can be folded to a 6-pixel strip by the
// small button at its left end and unfolded by a click on the strip; both
// changes raise events so that the owner re-lays its content. Its style
// says on which side of the content it sits (it only chooses the arrows).
//
// Showing and hiding raise "EVT_ID_WIDGET_SHOW" and "EVT_ID_WIDGET_HIDE" on
// the toolbar once its state changed, so that an owning panel follows.
// GUI thread only.

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"

class GuiPushButton;

class GuiToolbar : public GuiWidget {
public:
    enum Anchor : int { ANCHOR_LEFT = 0, ANCHOR_RIGHT = 1 };
    enum Style : int { STYLE_UP = 0, STYLE_DOWN = 1 };
    static const char* get_anchor_name(const Anchor& anchor);
    static const char* get_style_name(const Style& style);

    // 22 pixels high (the toolbar height) unless folded.
    GuiToolbar(GuiWidget& parent, int x, int y, int w, CoreString name);
    CORE_DECLARE_CLASS(GuiToolbar, GuiWidget)

    void show() override;
    void hide() override;
    void redraw() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    // The height is 6 while folded and the toolbar height otherwise,
    // whatever h asks.
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    const CoreString& get_name() const { return m_name; }
    void set_name(CoreString name) { m_name = name; }
    const Style& get_style() const { return m_style; }
    void set_style(const Style& style);
    unsigned get_toolbar_height() const { return m_toolbar_height; }
    // Stores only: no resize, no layout.
    void set_toolbar_height(unsigned height) { m_toolbar_height = height; }
    const bool& is_minimized() const { return m_minimized; }
    const bool& is_minimizable() const { return m_minimizable; }
    void set_minimizable(bool minimizable);
    void minimize();
    void maximize();
    void get_content_size(int& w, int& h) const;

protected:
    ~GuiToolbar() override = default;

private:
    void on_minimize(GuiPushButton& sender, const CoreString& event, void* data);
    void draw_frame(GuiDc& dc);
    void draw_separator(GuiDc& dc, int x);

    bool m_minimizable = true;
    bool m_minimized = false;
    GuiPushButton* m_minimize_button = nullptr;
    bool m_hovered = false;
    CoreString m_name;
    Style m_style = STYLE_UP;
    unsigned m_toolbar_height = 22;
};
