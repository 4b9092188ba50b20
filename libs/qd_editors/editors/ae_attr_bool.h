#pragma once
// The editor of one value of a boolean attribute: a 16 by 16 check box
// drawn by the widget itself. A click on the box toggles the value and
// commits at once: one command on the full names of every modifiable
// attribute (no index) with "1" or "0", or the attributes' own change
// while the panel issues no commands.

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/core/gui_widget.h"

class AEAttrField;

class AEAttrBool : public GuiWidget, public AEAttrEdit {
public:
    AEAttrBool(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrBool, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    void synchronize_from_attrs() override;

    bool get_value() const { return m_value; }
    // Commits even when the value is the one shown.
    void set_value(const bool& value);
    const GuiWidget::Roundness& get_roundness() const { return m_roundness; }
    void set_roundness(const GuiWidget::Roundness& roundness);
    bool is_hovered() const { return m_hovered; }

protected:
    ~AEAttrBool() override = default;

private:
    void synchronize_to_attrs();
    bool is_mouse_over_box() const;

    GuiWidget::Roundness m_roundness = ROUNDNESS_ALL;
    bool m_value = false;
    bool m_hovered = false;
};
