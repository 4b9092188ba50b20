#pragma once
// What the one-line fields with a label at their left and a line edit share
// (the file-name, script and tag fields): the two children, the clip region
// the field keeps, the label's width, and the forwarders that raise the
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

protected:
    // menu_show and menu_item_selected: the field's names of the edit's menu
    // events.
    GuiLabelledEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const char* menu_show,
                    const char* menu_item_selected);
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

private:
    const char* m_menu_show;
    const char* m_menu_item_selected;
};
