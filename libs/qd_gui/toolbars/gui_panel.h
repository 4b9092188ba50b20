#pragma once
// Container widgets.
//
// GuiPanel holds content children on a virtual area that may be larger
// than the panel and scrolls them with a horizontal and a vertical bar and
// the wheel; it may show a toolbar at its top and one at its bottom, fills
// its background and draws a bevelled border. Its first four children (the
// two bars and the two toolbars) are its own; every other child is content,
// laid out by its constraints in the scrolled content rectangle and clipped
// to the view. Bars and layout are computed at show and kept current by
// resizes, virtual size changes, toolbar changes and scrolling; a scroll
// step stores the children's places and leaves their clip pass to the next
// event, draw or read of a clip region (GuiWidget::DeferredClipping).
//
// GuiFrame is a plain framed area with a style, a roundness and a label
// that it keeps but does not draw.
//
// GUI thread only.

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiScrollbar;
class GuiToolbar;

class GuiPanel : public GuiWidget {
public:
    GuiPanel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiPanel, GuiWidget)

    void show() override;
    void hide() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void set_clip_region(const int& x, const int& y, const int& w, const int& h) override;

    // Scrolls the child into view; subclasses call it for a child that got
    // the focus.
    virtual void on_child_focus(GuiWidget& child, const CoreString& event, void* data);
    virtual void on_scroll(GuiWidget& sender, const CoreString& event, void* data);
    virtual void on_toolbar_minimize(GuiToolbar& sender, const CoreString& event, void* data);
    virtual void on_toolbar_maximize(GuiToolbar& sender, const CoreString& event, void* data);
    virtual void on_toolbar_show(GuiToolbar& sender, const CoreString& event, void* data);
    virtual void on_toolbar_hide(GuiToolbar& sender, const CoreString& event, void* data);

    void set_virtual_size(const int& w, const int& h);
    const int& get_virtual_width() const { return m_virtual_width; }
    const int& get_virtual_height() const { return m_virtual_height; }
    // The visible part of the content, in the coordinates of the widget's x
    // and y: below a shown top toolbar, above a shown bottom toolbar and
    // horizontal bar, left of a shown vertical bar.
    int get_view_x() const { return get_x(); }
    int get_view_y() const;
    int get_view_width() const;
    int get_view_height() const;

    void set_scroll_enabled(const bool& enabled);
    const bool& is_scroll_enabled() const { return m_scroll_enabled; }
    // Wanted visibility; a hidden panel applies it at its next show.
    void set_top_toolbar_visible(const bool& visible);
    void set_bottom_toolbar_visible(const bool& visible);
    const bool& is_top_toolbar_visible() const { return m_top_toolbar_visible; }
    const bool& is_bottom_toolbar_visible() const { return m_bottom_toolbar_visible; }
    GuiToolbar& get_top_toolbar() const { return *m_top_toolbar; }
    GuiToolbar& get_bottom_toolbar() const { return *m_bottom_toolbar; }
    bool is_horizontal_bar_visible() const;
    bool is_vertical_bar_visible() const;

    // Only the low byte of each component is used.
    void set_background_color(const unsigned char& r, const unsigned char& g, const unsigned char& b);
    void set_background_color(const RUzuzVec3<int>& color);
    const RUzuzVec3<int>& get_background_color() const { return m_background; }

    const int& get_scroll_x() const { return m_scroll_x; }
    const int& get_scroll_y() const { return m_scroll_y; }

    // Shows both bars, sets their offsets to 0 (which scrolls the content
    // back), then hides them.
    void reinit_scrollbars();
    void reinit_scrollbars_offset();

protected:
    ~GuiPanel() override = default;
    void on_add_child(GuiWidget* child) override;
    void on_remove_child(GuiWidget* child) override;
    int get_vertical_bar_offset() const;
    void set_vertical_bar_offset(const int& offset);
    void compute_scrollbars();
    void refresh_layout();
    GuiScrollbar& get_horizontal_bar() const { return *m_horizontal_bar; }
    GuiScrollbar& get_vertical_bar() const { return *m_vertical_bar; }

private:
    bool is_own_child(const GuiWidget* child) const;
    int top_height() const;
    int bottom_height() const;
    // Hides a bar and scrolls its axis back to 0.
    void hide_bar(GuiScrollbar& bar);
    void place_horizontal_bar(const int& w);
    static void place_bar(GuiScrollbar& bar, const int& x, const int& y, const int& w, const int& h);
    void update_clipping();
    void after_toolbar_change(GuiToolbar& toolbar);

    RUzuzVec3<int> m_background;
    GuiScrollbar* m_horizontal_bar = nullptr;
    GuiScrollbar* m_vertical_bar = nullptr;
    GuiToolbar* m_top_toolbar = nullptr;
    GuiToolbar* m_bottom_toolbar = nullptr;
    bool m_laid_out = false;
    int m_scroll_x = 0;
    int m_scroll_y = 0;
    int m_virtual_width = 0;
    int m_virtual_height = 0;
    bool m_scroll_enabled = true;
    bool m_top_toolbar_visible = false;
    bool m_bottom_toolbar_visible = false;
    // Set while the panel shows or hides its toolbars itself, so that their
    // show and hide events do not count as wanted changes.
    bool m_own_change = false;
    bool m_fronting = false;
    // The region the content children were last given.
    bool m_clip_valid = false;
    int m_clip[4] = {0, 0, 0, 0};
};

class GuiFrame : public GuiWidget {
public:
    enum Style : int { STYLE_NORMAL = 0, STYLE_FRAMELESS = 1 };
    static const char* get_style_name(const Style& style);

    // Not a focus receiver.
    GuiFrame(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const CoreString& label);
    CORE_DECLARE_CLASS(GuiFrame, GuiWidget)

    void draw(GuiDc& dc) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    const CoreString& get_label() const { return m_label; }
    void set_label(const CoreString& label);
    const Style& get_style() const { return m_style; }
    void set_style(const Style& style);
    const GuiWidget::Roundness& get_roundness() const { return m_roundness; }
    void set_roundness(const GuiWidget::Roundness& roundness);
    int get_view_x() const { return get_x(); }
    int get_view_y() const { return get_y(); }
    int get_view_width() const { return get_width(); }
    int get_view_height() const { return get_height(); }

protected:
    ~GuiFrame() override = default;

private:
    GuiWidget::Roundness m_roundness = GuiWidget::ROUNDNESS_NONE;
    Style m_style = STYLE_NORMAL;
    CoreString m_label;
};
