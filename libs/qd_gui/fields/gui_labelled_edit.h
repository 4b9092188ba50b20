#pragma once
// What the one-line fields with a label at their left and a line edit share
// (the file-name, script and tag fields): the two children, the button
// before the edit with its pressed and hovered state, the frame's
// roundness, their layout, the clip region the field keeps, the label's
// width, and the forwarders that raise the
// edit's focus events on the field and its menu events under the field's
// own names, with the edit's data. GUI thread only.

#include "qd_events/event_object.h"
#include "qd_gui/core/gui_widget.h"

class GuiLabel;
class GuiLineEdit;

class GuiLabelledEdit : public GuiWidget {
public:
    void set_focus() override;
    void redraw() override;
    void set_clip_region(const int& x, const int& y, const int& w, const int& h) override;
    void apply_clipping() override;
    // Lets go of the button: a disabled field shows it neither pressed nor
    // hovered.
    void disable() override;
    // The label left of x, the edit right of the button.
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void set_roundness(const GuiWidget::Roundness& roundness);
    const GuiWidget::Roundness& get_roundness() const { return m_roundness; }

protected:
    // menu_show and menu_item_selected: the field's names of the edit's menu
    // events; button_width: the button's before the edit; keep_end_in_view:
    // a long text shows its end after a resize (a path's file name).
    GuiLabelledEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const char* menu_show,
                    const char* menu_item_selected, const int& button_width, const bool& keep_end_in_view);
    ~GuiLabelledEdit() override = default;

    int label_width() const;
    // Connects the edit's focus-in and focus-out events to forward_focus.
    void connect_focus_forwarders();
    // Connects the edit's menu events to their forwarders.
    void connect_menu_forwarders();
    void forward_focus(GuiLineEdit& edit, const CoreString& event, void* data);
    void forward_menu_show(GuiLineEdit& edit, const EventObject::EventInfo& info, void* data);
    void forward_menu_item_selected(GuiLineEdit& edit, const EventObject::EventInfo& info, void* data);

    // Children of the widget tree, which owns and deletes them.
    GuiLineEdit* m_edit = nullptr;
    GuiLabel* m_label = nullptr;
    int m_clip[4] = {0, 0, 0, 0};
    GuiWidget::Roundness m_roundness = GuiWidget::ROUNDNESS_ALL;
    bool m_pressed = false;
    bool m_hovered = false;

private:
    const char* m_menu_show;
    const char* m_menu_item_selected;
    int m_button_width;
    bool m_keep_end_in_view;
};
