#pragma once
// One row of the layout toolbar's transform panel: three number fields X,
// Y, Z that show and edit one transform ("translate", "rotate" or "scale")
// of the selected scene items, and the button of that transform's tool.
// The fields show the last item's values; an edit writes every target
// (an instance writes its source unless its attribute is local), live while
// the user drags and as one application command when it is committed.

#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/fields/gui_number_edit.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_img/image_icon.h"
#include "qd_math/ruzuz_vec.h"

class GuiCheckButton;
class LayoutToolbarTransformPanel;
class OfAttr;
class OfObjectFactory;

// What target resolution needs of one shown attribute.
struct LayoutToolbarTargetCandidate {
    const void* attr = nullptr;
    bool instance = false;  // its object is an instance
    bool local = false;     // the instance's own value
    bool editable = false;
    const void* source = nullptr;  // the source's attribute (instances)
    bool source_editable = false;
};

// The attributes an edit writes, in order: the editable attributes of
// objects that are no instances and the local ones of instances, then the
// editable sources of the instances' other editable attributes, each once.
std::vector<const void*> resolve_layout_toolbar_targets(const std::vector<LayoutToolbarTargetCandidate>& shown);

// An operator typed into a field, applied to one component of a target's
// value: * + - as typed, / only by a magnitude above 1e-8 (else the value
// stays).
double apply_layout_toolbar_operator(const GuiNumberEdit::ExpressionOperator& op, const double& current,
                                     const double& operand);

// A number field that knows its component and also commits an operator
// that left its own value as it was: the other targets still take it.
class LayoutToolbarNumberField : public GuiNumberField {
public:
    LayoutToolbarNumberField(GuiWidget& parent, const int& x, const int& y, const int& w, const int& index);
    const int& get_index() const { return m_index; }
    void on_value_unchanged() override;

protected:
    ~LayoutToolbarNumberField() override = default;

private:
    int m_index;
};

class LayoutToolbarTransformItems : public GuiWidget {
public:
    LayoutToolbarTransformItems(LayoutToolbarTransformPanel& panel, const CoreString& name, const CoreString& unit,
                                const int& x, const int& y, const int& w, const int& h);

    void draw(GuiDc& dc) override;

    // Re-reads the fields from the owner's scene items.
    void refresh();
    void set_tool_active(const bool& active);

    const CoreString& get_name() const { return m_name; }
    LayoutToolbarNumberField& get_field(const int& index) const { return *m_fields[index]; }
    GuiCheckButton& get_label_button(const int& index) const { return *m_labels[index]; }
    GuiCheckButton& get_tool_button() const { return *m_tool_button; }
    const CoreVector<OfAttr*>& get_attrs() const { return m_attrs; }
    OfAttr* get_current() const { return m_current; }
    const CoreVector<OfAttr*>& get_targets() const { return m_targets; }

    // The attribute's value as the row shows it (World or the item's own
    // space); zero without a panel.
    RUzuzVec3<double> read_value(const OfAttr& attr) const;
    // The fields' step, unit and format for the attribute.
    static void field_format(const OfAttr& attr, double& step, CoreString& unit, GuiNumberEdit::Format& format);
    // A field changed: dragged (committed false) or committed.
    void on_value_change(const int& index, const bool& committed);

protected:
    ~LayoutToolbarTransformItems() override = default;

private:
    void update_targets();
    void apply_live(OfAttr& target);
    // Three texts per target, in target order.
    void send_command(const CoreVector<CoreString>& values);
    bool is_world() const;
    void on_changing(LayoutToolbarNumberField& field, const CoreString& event, void* data);
    void on_changed(LayoutToolbarNumberField& field, const CoreString& event, void* data);
    void on_tool_button(GuiCheckButton& button, const CoreString& event, void* data);
    void on_attr_change(OfObjectFactory& factory, const CoreString& event, void* data);

    LayoutToolbarTransformPanel* m_panel;
    CoreString m_name;
    int m_label_width = 18;
    int m_row_y = 0;
    ImageIcon::ImageIconSize m_icon_size = ImageIcon::IMAGE_ICON_SIZE_24;
    LayoutToolbarNumberField* m_fields[3] = {nullptr, nullptr, nullptr};
    GuiCheckButton* m_labels[3] = {nullptr, nullptr, nullptr};
    GuiCheckButton* m_tool_button = nullptr;
    CoreVector<OfAttr*> m_attrs;
    OfAttr* m_current = nullptr;
    CoreVector<OfAttr*> m_targets;
    CoreVector<OfAttr*> m_instance_attrs;
    bool m_guard = false;
    bool m_linked = false;
};
