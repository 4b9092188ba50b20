#pragma once
// The clickable controls: a push button (label, icon, optional action, five
// looks, optionally two-state), a check button (toggle with an optional
// option part at its right edge) and a small checkbox with a label to its
// right. Each raises its events on itself; owners connect to the button.
// Setters raise no event. GUI thread only.

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"

class GuiAction;
class GuiIcon;
class GuiImage;
class GuiWidgetDc;

class GuiPushButton : public GuiWidget {
public:
    enum Style : int { STYLE_FLAT = 0, STYLE_SIMPLE = 2, STYLE_BUTTON = 3, STYLE_ROUND = 4, STYLE_ICON_ONLY = 5 };
    enum TextEllipsis : int { ELLIPSIS_END = 0, ELLIPSIS_START = 1, ELLIPSIS_NONE = 2 };
    static const char* get_style_name(const Style& style);

    // Not a focus receiver.
    GuiPushButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const CoreString& label);
    CORE_DECLARE_CLASS(GuiPushButton, GuiWidget)

    void show() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    const CoreString& get_label() const { return m_label; }
    void set_label(const CoreString& label);
    const Style& get_style() const { return m_style; }
    void set_style(const Style& style);
    const GuiWidget::Roundness& get_roundness() const { return m_roundness; }
    void set_roundness(const GuiWidget::Roundness& roundness);
    const GuiWidget::Justify& get_justification() const { return m_justification; }
    void set_justification(const GuiWidget::Justify& justification);
    const GuiWidget::IconPosition& get_icon_position() const { return m_icon_position; }
    void set_icon_position(const GuiWidget::IconPosition& position);
    const TextEllipsis& get_ellipsis() const { return m_ellipsis; }
    void set_ellipsis(const TextEllipsis& ellipsis) { m_ellipsis = ellipsis; }

    const GuiImage* get_icon() const { return m_icon; }
    // The icon's 16-pixel image; null clears.
    void set_icon(const GuiIcon* icon);
    void set_icon(const GuiImage* icon);
    void remove_icon();

    // Called on a click instead of the click event; not owned. Takes the
    // action's tooltip, with its shortcut in brackets.
    void set_action(GuiAction* action);
    GuiAction* get_action() const { return m_action; }

    // Two-state behaviour, for good; sets the pushed state without redraw.
    void enable_state_button_behavior(bool pushed);
    bool is_state_button() const { return m_state_behavior; }
    // A pushed state button comes up; redraws in any case.
    void release();
    const bool& is_pushed() const { return m_pushed; }
    const bool& is_hovered() const { return m_hovered; }

    void get_content_size(int& w, int& h) const;
    // A text in the box, shortened by the ellipsis mode as a text-only label
    // is; the justification has no effect.
    void draw_text(GuiWidgetDc& dc, const CoreString& text, const int& x, const int& y, const unsigned& w,
                   const unsigned& h, const unsigned char& r, const unsigned char& g, const unsigned char& b,
                   const GuiWidget::Justify& justify);

protected:
    ~GuiPushButton() override = default;

private:
    void click();

    TextEllipsis m_ellipsis = ELLIPSIS_NONE;
    GuiWidget::Roundness m_roundness = GuiWidget::ROUNDNESS_ALL;
    Style m_style = STYLE_BUTTON;
    CoreString m_label;
    bool m_hovered = false;
    bool m_pushed = false;
    bool m_state_behavior = false;
    GuiWidget::Justify m_justification = GuiWidget::JUSTIFY_CENTER;
    const GuiImage* m_icon = nullptr;
    GuiWidget::IconPosition m_icon_position = GuiWidget::ICON_POSITION_LEFT;
    GuiAction* m_action = nullptr;
};

class GuiCheckButton : public GuiWidget {
public:
    // Any other value draws as a rounded field.
    enum Style : int { STYLE_FLAT = 0, STYLE_BUTTON = 1 };
    static const char* get_style_name(const Style& style);

    // Not a focus receiver.
    GuiCheckButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                   const CoreString& label);
    CORE_DECLARE_CLASS(GuiCheckButton, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    const bool& get_value() const { return m_value; }
    void set_value(const bool& value);
    const CoreString& get_label() const { return m_label; }
    void set_label(const CoreString& label);
    const Style& get_style() const { return m_style; }
    void set_style(const Style& style);
    const GuiWidget::Roundness& get_roundness() const { return m_roundness; }
    void set_roundness(const GuiWidget::Roundness& roundness);
    const GuiWidget::Justify& get_justification() const { return m_justification; }
    void set_justification(const GuiWidget::Justify& justification);
    const GuiWidget::IconPosition& get_icon_position() const { return m_icon_position; }
    void set_icon_position(const GuiWidget::IconPosition& position);

    // Icons give their image of the size that matches the button's height.
    const GuiImage* get_icon() const { return m_icon; }
    void set_icon(const GuiIcon* icon);
    void set_icon(const GuiImage* icon);
    // Shown while checked; the icon is shown when there is none.
    const GuiImage* get_pushed_icon() const { return m_pushed_icon; }
    void set_pushed_icon(const GuiIcon* icon);
    void set_pushed_icon(const GuiImage* icon);

    const bool& is_use_option() const { return m_use_option; }
    void set_use_option(const bool& use) { m_use_option = use; }
    void set_edge_selection(bool edge) { m_edge_selection = edge; }
    const bool& is_hovered() const { return m_hovered; }
    const bool& is_option_hovered() const { return m_option_hovered; }

    void get_content_size(int& w, int& h) const;

protected:
    ~GuiCheckButton() override = default;
    int get_option_button_width() const { return m_use_option ? 10 : 0; }

private:
    GuiWidget::Roundness m_roundness = GuiWidget::ROUNDNESS_ALL;
    Style m_style = STYLE_BUTTON;
    CoreString m_label;
    bool m_value = false;
    bool m_hovered = false;
    GuiWidget::Justify m_justification = GuiWidget::JUSTIFY_CENTER;
    const GuiImage* m_icon = nullptr;
    const GuiImage* m_pushed_icon = nullptr;
    GuiWidget::IconPosition m_icon_position = GuiWidget::ICON_POSITION_LEFT;
    bool m_edge_selection = false;
    bool m_use_option = false;
    bool m_option_hovered = false;
};

class GuiCheckbox : public GuiWidget {
public:
    // Sized by its label: text width + 20 by 17.
    GuiCheckbox(GuiWidget& parent, const int& x, const int& y, const CoreString& label);
    CORE_DECLARE_CLASS(GuiCheckbox, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    const CoreString& get_label() const { return m_label; }
    void set_label(const CoreString& label);
    const bool& get_value() const { return m_value; }
    void set_value(const bool& value);
    const bool& is_hovered() const { return m_hovered; }

protected:
    ~GuiCheckbox() override = default;

private:
    void fit_label();

    bool m_value = false;
    bool m_hovered = false;
    CoreString m_label;
};
