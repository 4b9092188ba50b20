#pragma once
// The editor of a curve attribute: each value's curve is one channel of the
// function-curve widget. A finished edit becomes one host command on every
// modifiable attribute of the row; during a drag or a link the attributes
// are written directly (no command) so that other views follow the mouse,
// and the drag's end sends the one command that undoes it. The visible
// area, the key selection, the shown channels and the link mode are kept in
// the attribute's UI data under the enclosing panel's class name.

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/editors/ae_curve_support.h"
#include "qd_gui/curve_editors/gui_curve.h"

class AEAttrField;

class AEAttrCurve : public GuiCurve, public AEAttrEdit {
public:
    AEAttrCurve(GuiWidget& parent, const int& x, const int& y, const int& height, AEAttrField& row,
                const int& value_index);
    CORE_DECLARE_CLASS(AEAttrCurve, GuiCurve)

    void set_visible_bbox(const RUzuzBbox2<double>& box) override;
    void selection_changed() override;
    void channel_display_changed() override;

    void synchronize_from_attrs() override;

    // The colour depth of an attribute storing that many values.
    static Gui::ColorDepth get_depth_for_value_count(const unsigned int& count);
    // The class name of the panel holding the editor; empty without a
    // viewport ancestor (then no view state is kept).
    CoreString get_panel_class_name() const;

protected:
    ~AEAttrCurve() override;

private:
    void init_from_attrs();
    void synchronize_attrs();
    void post_commit();
    // The row's modifiable attributes' curves, kept over a drag.
    void save_drag_start();
    void restore_drag_start();

    static void on_key_added(GuiCurve& sender, const CoreString& event, void* editor);
    static void on_key_removed(GuiCurve& sender, const CoreString& event, void* editor);
    static void on_type_change(GuiCurve& sender, const CoreString& event, void* editor);
    static void on_xy_change(GuiCurve& sender, const CoreString& event, void* editor);
    static void on_link(GuiCurve& sender, const CoreString& event, void* editor);

    bool m_synchronized = true;
    ae_curve_support::DragSnapshot m_drag_start;
};
