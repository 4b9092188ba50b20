#pragma once
// What the one-line fields with a label at their left and a line edit share
// (the file-name, script and tag fields): the two children, the button
// before the edit with its pressed and hovered state (the pointer's enter,
// leave and press on it), the frame's roundness, their layout, the clip
// region the field keeps, the label's width, the start of the drawing,
// and the forwarders that raise the edit's focus events on the field and
// its menu events under the field's own names, with the edit's data. GUI
// thread only.

#include "qd_events/event_object.h"
#include "qd_gui/core/gui_widget.h"

class GuiLabel;
class GuiLineEdit;
class GuiWidgetDc;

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
    // The button hovered, pressed and let go; a release over the field runs
    // press_button.
    int process_event(const CoreString& event) override;

protected:
    // menu_show and menu_item_selected: the field's names of the edit's menu
    // events; button_width: the button's before the edit; keep_end_in_view:
    // a long text shows its end after a resize (a path's file name).
    GuiLabelledEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const char* menu_show,
                    const char* menu_item_selected, const int& button_width, const bool& keep_end_in_view);
    ~GuiLabelledEdit() override = default;

    int label_width() const;
    // Whether the button takes the pointer: by default while the field is
    // enabled and its edit writable.
    virtual bool is_button_active() const;
    virtual bool over_button() const;
    // What a click on the button does; it may destroy the field.
    virtual void press_button() = 0;
    // The drawing every field starts with: the backgrounds of the label and
    // the field, the line after the button and the edit's base. pad_bare:
    // the 4 pixels left of the field are filled without a label too; inset:
    // what the field's fill and the edit's base stop short of on the right
    // and at the bottom. Null where dc is no widget dc (nothing drawn).
    GuiWidgetDc* draw_start(GuiDc& dc, const bool& pad_bare, const int& inset);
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
    // The button shows pressed while press_button runs (a modal dialog).
    bool m_pressed_while_acting = false;

private:
    const char* m_menu_show;
    const char* m_menu_item_selected;
    int m_button_width;
    bool m_keep_end_in_view;
};
