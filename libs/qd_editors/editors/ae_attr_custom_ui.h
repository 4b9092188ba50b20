#pragma once
// The host of an editor widget that the attribute's module supplies
// (ModuleObject::declare_custom_ui, asked for all attributes of the row,
// with the host as parent and no data). The widget fills the host and
// follows its four sides. When the widget is itself an attribute editor,
// the host forwards the editor operations to it; any other widget ignores
// them. Without a widget the host stays empty (100 by 50) and a warning is
// logged.

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/core/gui_widget.h"

class AEAttrField;
class ModuleObject;
class OfAttr;

class AEAttrCustomUI : public GuiWidget, public AEAttrEdit {
public:
    AEAttrCustomUI(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrCustomUI, GuiWidget)

    void synchronize_from_attrs() override;
    unsigned int get_override_modifier_height() const override;
    void on_context_changed(OfContext& context) override;
    int on_delete() override;
    void set_read_only(const CoreBasicArray<bool>& values) override;
    void set_read_only(const bool& read_only) override;
    void clear_data() override;

    GuiWidget* get_custom_widget() const { return m_custom_widget; }

protected:
    ~AEAttrCustomUI() override = default;

private:
    // The module's widget as an attribute editor, or null.
    AEAttrEdit* get_custom_editor() const;

    OfAttr* m_attr = nullptr;
    ModuleObject* m_module = nullptr;
    // A child of the host, freed with it.
    GuiWidget* m_custom_widget = nullptr;
};
