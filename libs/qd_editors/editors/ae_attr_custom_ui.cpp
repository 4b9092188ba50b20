/*
 * Hosts a widget that the attribute's module builds and relays the row's editor calls to it. The
 * constructor asks the module once; later calls look the widget up through get_custom_editor and
 * do nothing, or return 0, when that yields null. clear_data takes another route and tests the
 * widget's class information instead.
 */
#include "qd_editors/editors/ae_attr_custom_ui.h"

#include "qd_base/core_log.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(AEAttrCustomUI, GuiWidget)

AEAttrCustomUI::AEAttrCustomUI(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index)
    : GuiWidget(parent, x, y, 100, 50), AEAttrEdit(row, value_index), m_attr(row.get_attr())
{
    // A null attribute or an object without a module leaves m_module null, so control falls
    // through to the warning, which then prints whatever name it has.
    const OfObject* object = m_attr ? m_attr->get_parent_object() : nullptr;
    m_module = object ? object->get_module() : nullptr;
    if (m_module) m_custom_widget = m_module->declare_custom_ui(row.get_attrs(), *this, nullptr);
    if (m_custom_widget) {
        m_custom_widget->set_size(x, y, get_width(), get_height());
        m_custom_widget->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        return;
    }
    if (core_log_admits(2))
        CORE_LOG_WARNING("The Custom UI cannot be created from attribute '"
                         << (m_attr ? m_attr->get_full_name() : CoreString()) << "'.\n");
}

// The widget class and AEAttrEdit are unrelated bases, so only a dynamic cast can cross between
// them; it gives null for a missing widget too.
AEAttrEdit* AEAttrCustomUI::get_custom_editor() const { return dynamic_cast<AEAttrEdit*>(m_custom_widget); }

void AEAttrCustomUI::synchronize_from_attrs()
{
    if (AEAttrEdit* editor = get_custom_editor()) editor->synchronize_from_attrs();
}

unsigned int AEAttrCustomUI::get_override_modifier_height() const
{
    const AEAttrEdit* editor = get_custom_editor();
    return editor ? editor->get_override_modifier_height() : 0;
}

void AEAttrCustomUI::on_context_changed(OfContext& context)
{
    if (AEAttrEdit* editor = get_custom_editor()) editor->on_context_changed(context);
}

int AEAttrCustomUI::on_delete()
{
    AEAttrEdit* editor = get_custom_editor();
    return editor ? editor->on_delete() : 0;
}

void AEAttrCustomUI::set_read_only(const CoreBasicArray<bool>& values)
{
    if (AEAttrEdit* editor = get_custom_editor()) editor->set_read_only(values);
}

void AEAttrCustomUI::set_read_only(const bool& read_only)
{
    if (AEAttrEdit* editor = get_custom_editor()) editor->set_read_only(read_only);
}

void AEAttrCustomUI::clear_data()
{
    // The class test must come before the static cast, which checks nothing itself.
    if (m_custom_widget && m_custom_widget->is_kindof(GuiCustomUIWidget::class_info()))
        static_cast<GuiCustomUIWidget*>(m_custom_widget)->clear_custom_data();
}
