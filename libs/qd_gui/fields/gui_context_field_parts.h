#pragma once
// The parts of the context field's path: a button naming one context of
// the chain, and the selection part at its end that shows the current
// selection's label and icons with a button listing the selected items.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class GuiContextField;
class GuiImage;
class GuiPushButton;
class OfItem;

class GuiContextFieldButton : public GuiWidget {
public:
    GuiContextFieldButton(GuiContextField& field, int x, int y, const OfItem& item);
    GuiContextFieldButton(const GuiContextFieldButton& other);
    CORE_DECLARE_CLASS(GuiContextFieldButton, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    virtual CoreString get_item_name() const;

    // Sizes the button to the item's name.
    void set_name();
    const OfItem& get_item() const { return m_item; }
    void set_is_highlight(bool highlight) { m_is_highlight = highlight; }
    bool get_is_highlight() const { return m_is_highlight; }
    void set_roundness(GuiWidget::Roundness roundness);
    GuiWidget::Roundness get_roundness() const { return m_roundness; }
    bool is_hovered() const { return m_hovered; }

protected:
    ~GuiContextFieldButton() override = default;

private:
    GuiContextField& field() const;

    const OfItem& m_item;
    bool m_is_highlight = false;
    GuiWidget::Roundness m_roundness = ROUNDNESS_ALL;
    bool m_hovered = false;
};

class GuiContextFieldSelection : public GuiWidget {
public:
    GuiContextFieldSelection(GuiContextField& field, int x, int y, int w, int h, CoreString label);
    CORE_DECLARE_CLASS(GuiContextFieldSelection, GuiWidget)

    void draw(GuiDc& dc) override;
    void widget_update() override;
    int process_event(const CoreString& event) override;

    const CoreString& get_selection_label() const { return m_label; }
    void set_selection_label(CoreString label);
    // Drawn on top of each other before the label.
    void set_selection_icon(const CoreVector<const GuiImage*>& icons);
    const CoreVector<const GuiImage*>& get_selection_icon() const { return m_icons; }
    // The item's font and whether it is disabled (struck through).
    void set_selection_font(int weight, int style, bool strike_through);
    void show_expand_button(bool show);
    GuiPushButton* get_expand_button() const { return m_expand_button; }
    void clear();
    void update_size(int x, int y);
    void update_size();
    int get_expand_popup_x() const;
    int get_expand_popup_y() const;
    void on_expand_button_click(GuiPushButton& button, const CoreString& event, void* data);

protected:
    ~GuiContextFieldSelection() override = default;

private:
    friend class GuiContextFieldPartsTestAccess;
    void popup_list(int x, int y);

    CoreString m_label;
    int m_label_width = 0;
    int m_label_height = 0;
    // Normal, upright and not struck until the field first sets them.
    int m_font_weight = 0;
    int m_font_style = 0;
    bool m_strike_through = false;
    CoreVector<const GuiImage*> m_icons;
    unsigned char m_enabled_color[3] = {0, 0, 0};
    unsigned char m_disabled_color[3] = {0, 0, 0};
    GuiPushButton* m_expand_button = nullptr;
};
