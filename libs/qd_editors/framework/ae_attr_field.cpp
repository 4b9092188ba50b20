#include "qd_editors/framework/ae_attr_field.h"

#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_of/of_attr.h"

CORE_IMPLEMENT_CLASS(AEAttrField, GuiWidget)

AEAttrField::AEAttrField(AEAttrGroup& group, const unsigned int& index, const int& x, const int& y, const int& width)
    : GuiWidget(group, x, y, width, 1), m_group(&group), m_index(index)
{
    set_focus_receiver(false);
}

void AEAttrField::set_attrs(const CoreVector<OfAttr*>& attrs)
{
    m_attrs = attrs;
    m_modifiable_attrs = attrs;
    m_ask_sort = false;
    update_is_value_mixed();
    update_display();
}

void AEAttrField::set_attr(OfAttr& attr)
{
    CoreVector<OfAttr*> one;
    one.add(&attr);
    set_attrs(one);
}

void AEAttrField::clear_attrs()
{
    m_attrs.remove_all();
}

void AEAttrField::clear_attrs_subsets()
{
    m_modifiable_attrs.remove_all();
}

void AEAttrField::disconnect_all()
{
    remove_all_connection();
}

void AEAttrField::set_hidden_by_filter(const bool& hidden)
{
    m_hidden_by_filter = hidden;
    if (hidden) hide();
    else show();
}

bool AEAttrField::is_issuing_command() const
{
    return m_group->is_issuing_command();
}

bool AEAttrField::is_change_issuer() const
{
    return m_group->is_change_issuer();
}

void AEAttrField::set_is_change_issuer(const bool& issuer)
{
    m_group->set_is_change_issuer(issuer);
}

bool AEAttrField::update_is_value_mixed()
{
    bool mixed = false;
    for (unsigned int i = 1; i < m_attrs.get_count() && !mixed; ++i)
        mixed = !m_attrs[i]->is_value_equal_to(*m_attrs[0], false);
    const bool changed = mixed != m_value_mixed;
    m_value_mixed = mixed;
    return changed;
}

void AEAttrField::update_label()
{
    const OfAttr* attr = get_attr();
    const CoreString label = attr ? attr->get_name() : CoreString();
    // Measuring text is the dear part of a build: only a new label is measured.
    if (m_label_measured && label == m_label) return;
    m_label = label;
    int w = 0, h = 0;
    if (!m_label.is_empty()) get_text_size(m_label, w, h);
    m_label_size = RUzuzVec2<int>(w, h);
    m_label_measured = true;
}

void AEAttrField::update_display()
{
    update_label();
    redraw();
}

void AEAttrField::widget_update()
{
    if (!m_ask_sort) return;
    m_ask_sort = false;
    update_label();
    update_is_value_mixed();
    m_group->ask_rebuild_layout(0);
}

void AEAttrField::on_attr_value_update(const OfAttr&, const unsigned int&)
{
    update_is_value_mixed();
    update_display();
}

void AEAttrField::on_attr_disable_update(const OfAttr&)
{
    m_group->get_parent_widget().ask_rebuild();
}

void AEAttrField::on_attr_read_only_update()
{
    m_ask_sort = true;
    set_is_dirty(true);
}

void AEAttrField::on_object_protect_update(const OfObject&)
{
    redraw();
}

void AEAttrField::on_context_changed(OfContext*) {}
