#pragma once
// The editor of a colour attribute: a colour field of one to four channels
// (all values of the attribute) opening the application's colour dialog.
// While the colour changes (dragged, or followed in the dialog) the
// attributes that differ are written live, each one's state saved before
// its first write; a cancel restores the saved states; the end of the
// change drops them and commits one command with a text per channel on the
// attributes whose committed value differs.
//
// The dialog is the application's single one and calls back into the field
// that opened it. An editor destroyed during a live change (a rebuild of
// the panel while the dialog is open) stops following the dialog and puts
// the saved states back, as a cancel would: no value stays changed without
// a command.

#include <map>
#include <memory>

#include "qd_base/core_string.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/fields/gui_horizontal_color_field.h"
#include "qd_of/of_attr.h"

class AEAttrField;

class AEAttrColor : public GuiHorizontalColorField, public AEAttrEdit {
public:
    AEAttrColor(GuiWidget& parent, int x, int y, AEAttrField& row, int value_index);
    CORE_DECLARE_CLASS(AEAttrColor, GuiHorizontalColorField)

    void set_color_dialog_title() override;
    void set_read_only(const CoreBasicArray<bool>& values) override;
    void set_read_only(const bool& read_only) override;
    void on_color_cancelled() override;
    void on_color_changed() override;
    void on_color_changing() override;

    void synchronize_from_attrs() override;
    // The row's per-channel expression editors start right of the swatch.
    unsigned int get_expression_offset_x() const override { return 18; }

    // The colour depth of an attribute: by its hint, else by its value count.
    static Gui::ColorDepth get_depth(const OfAttr& attr);
    // The attributes whose state is saved, in no order.
    unsigned int get_saved_state_count() const { return unsigned(m_saved_states.size()); }
    bool has_saved_state(const OfAttr* attr) const { return m_saved_states.count(const_cast<OfAttr*>(attr)) != 0; }

    // Ends the colour field's text edition when a channel's expression
    // editor takes the focus.
    void on_lost_focus_event(EventObject& sender, const EventObject::EventInfo& info, void* data);

protected:
    ~AEAttrColor() override;

private:
    struct SavedState {
        CoreString path;  // to find the attribute again before touching it
        std::unique_ptr<OfAttrState, OfAttrStateDeleter> state;
    };

    void synchronize_to_attrs(const bool& commit);
    void on_line_edit_menu(EventObject& sender, const EventObject::EventInfo& info, void* data);
    // The channel whose edit owns the menu; -1 for none.
    int get_menu_channel(const GuiMenu* menu) const;

    std::map<OfAttr*, SavedState> m_saved_states;
    // A live change was written and neither committed nor cancelled.
    bool m_live_pending = false;
};
