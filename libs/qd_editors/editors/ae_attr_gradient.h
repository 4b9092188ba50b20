#pragma once
// The editor of a colour-ramp attribute: value i is colour channel i, and a
// ramp key is the key of one id that every channel's curve holds. Writes go
// to the attribute an interactive change really reaches (an instance's
// source while it is not local and localisation is not automatic). Drags
// write directly and send one command at their end; the visible range and
// the key selection are kept in the attribute's UI data under the panel's
// class name.

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/editors/ae_curve_support.h"
#include "qd_gui/curve_editors/gui_gradient.h"

class AEAttrField;
class GuiHorizontalColorField;

class AEAttrGradient : public GuiGradient, public AEAttrEdit {
public:
    AEAttrGradient(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrGradient, GuiGradient)

    // The title of the colour dialog: the attribute's full name, or empty.
    CoreString get_color_dialog_title() const override;
    void set_visible_bbox(const double& min, const double& max) override;
    void selection_changed() override;

    void synchronize_from_attrs() override;

    // The colour depth of an attribute of that many values.
    static Gui::ColorDepth get_depth_for_value_count(const unsigned int& count);

protected:
    ~AEAttrGradient() override;

private:
    void init_from_attrs();
    void synchronize_attrs();
    void post_commit();
    // The one colour command of a gesture, the live writes put back first.
    void commit_values(const CoreVector<double>& values, const CoreVector<FCurveKeyId>& ids);
    // The changing attributes' curves, kept over a drag.
    void save_drag_start();
    void restore_drag_start();
    CoreVector<OfAttr*> get_changing_attrs() const;
    // The changing attributes holding at least needed values: a command
    // naming a value that one attribute lacks is refused for all of them.
    CoreVector<CoreString> get_paths(const unsigned int& needed) const;

    static void on_key_added(GuiGradient& sender, const CoreString& event, void* editor);
    static void on_key_removed(GuiGradient& sender, const CoreString& event, void* editor);
    static void on_type_change(GuiGradient& sender, const CoreString& event, void* editor);
    static void on_x_change(GuiGradient& sender, const CoreString& event, void* editor);
    static void on_y_change(GuiGradient& sender, const CoreString& event, void* editor);
    // The colour field's end of an edit: the widget reports no change of its
    // own when the last live colour is repeated, so the live writes are
    // committed here.
    static void on_color_field_end(GuiHorizontalColorField& field, const CoreString& event, void* editor);

    bool m_synchronized = true;
    // A live colour write not yet committed, and the keys it went to.
    bool m_value_live = false;
    CoreVector<FCurveKeyId> m_value_live_ids;
    ae_curve_support::DragSnapshot m_drag_start;
};
