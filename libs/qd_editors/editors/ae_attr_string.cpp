/*
 * Ties a line edit to one value of an attribute row, in both directions. synchronize_from_attrs
 * pulls the text of the row's displayed attribute into the edit, raw or resolved as the enclosing
 * panel asks, while on_changed and on_validate push it out through synchronize_to_attrs to the
 * modifiable attributes. A drop from a viewport is turned into text, pasted and then committed by
 * the same path as typing. The row holds the attributes, so the methods ask it again rather than
 * keep a pointer.
 */
#include "qd_editors/editors/ae_attr_string.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_widget_with_options.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(AEAttrString, GuiLineEdit)

namespace {

bool shows_left_buttons(const AEAttrField& row)
{
    return row.has_modifiers() || row.has_shading_variable_button() || row.has_expression_button();
}

// The view object shown by the viewport that holds the drag source; null
// when the source lies in no viewport or the viewport shows nothing.
const OfObject* dnd_view_object()
{
    // Walks up from the drag source and stops at the first viewport found, so a viewport nested in
    // another answers for itself even when it shows nothing.
    for (const GuiWidget* w = GuiWidget::get_dnd_widget(); w; w = w->get_parent()) {
        if (!w->is_kindof(GuiViewportWidget::class_info())) continue;
        const ModuleWidget* module = static_cast<const GuiViewportWidget*>(w)->get_module();
        return module ? module->get_scene_object() : nullptr;
    }
    return nullptr;
}

bool is_hierarchy_view(const OfObject& view) { return view.get_class_name() == "WidgetHierarchyView"; }

// Both casts pass a null through, so a null entry, an object of another type or one without a
// module gives null instead of a crash.
const ModuleSceneItem* scene_item_of(const CoreBaseObject* data)
{
    const OfObject* object = dynamic_cast<const OfObject*>(data);
    return object ? dynamic_cast<const ModuleSceneItem*>(object->get_module()) : nullptr;
}

}  // namespace

bool AEAttrString::is_expression_display(const GuiWidget& editor)
{
    for (const GuiWidget* w = editor.get_parent(); w; w = w->get_parent())
        if (w->is_kindof(AEWidgetWithOptions::class_info()))
            return static_cast<const AEWidgetWithOptions*>(w)->show_resolved_expressions();
    return true;
}

AEAttrString::AEAttrString(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index)
    : GuiLineEdit(parent, x, y, 1, 18, ""), AEAttrEdit(row, value_index)
{
    if (shows_left_buttons(row)) set_roundness(GuiWidget::ROUNDNESS_RIGHT);
    synchronize_from_attrs();
    connect(*this, GuiEvents::s_line_edit_menu_show, &AEAttrString::on_menu_show, nullptr);
    connect(*this, GuiEvents::s_line_edit_menu_item_selected, &AEAttrString::on_menu_item_selected, nullptr);
}

void AEAttrString::synchronize_from_attrs()
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const unsigned int index = unsigned(m_value_index);
    // Raw text keeps the variables, the other call resolves them. synchronize_to_attrs has to
    // judge the text by the same mode, or it would take a resolved text for an edit.
    const CoreString text = is_expression_display(*this) ? attr->get_raw_string(index, OfAttr::VALUE_PAGE_LIVE, true)
                                                         : attr->get_string(index, OfAttr::VALUE_PAGE_LIVE, true);
    if (text != get_text()) set_text(text, false);
    set_null_value(attr->get_null_value());
    set_null_label(attr->get_null_label());
}

void AEAttrString::on_changed()
{
    GuiLineEdit::on_changed();
    if (!m_attr_field->get_modifiable_attrs().is_empty()) synchronize_to_attrs(true);
}

void AEAttrString::on_validate(const Validation& validation)
{
    GuiLineEdit::on_validate(validation);
    // Leaving the field is no confirmation: on a row of mixed values it must not overwrite them
    // with the one shown.
    if (validation == VALIDATION_FOCUS_OUT) return;
    // Enter on an unchanged mixed text unifies the items.
    if (m_attr_field->is_value_mixed() && !m_attr_field->get_modifiable_attrs().is_empty()) synchronize_to_attrs(true);
}

void AEAttrString::synchronize_to_attrs(const bool& commit)
{
    AEAttrField& row = *m_attr_field;
    const CoreString text = get_text();
    const unsigned int index = unsigned(m_value_index);
    // Shown resolved, an attribute whose variables resolve to the shown
    // text keeps them: it was not edited.
    const bool resolved = !is_expression_display(*this);
    // Example in resolved mode: an attribute stores a variable followed by /a, and the variable
    // resolves to /tmp. With /tmp/a still in the edit the raw texts differ but the resolved ones
    // match, so it is skipped; with /tmp/b both differ and it is written.
    auto differs = [&](const OfAttr& attr) {
        if (attr.get_raw_string(index, OfAttr::VALUE_PAGE_LIVE, true) == text) return false;
        return !resolved || attr.get_string(index, OfAttr::VALUE_PAGE_LIVE, true) != text;
    };
    const CoreVector<OfAttr*> attrs = row.get_modifiable_attrs();
    // Without a commit, or in a row that issues no commands, the attributes are changed directly;
    // otherwise one command covers them all.
    if (!commit || !row.is_issuing_command()) {
        for (unsigned int a = 0; a < attrs.get_count(); ++a)
            if (differs(*attrs[a])) attrs[a]->change_string(text, index, &row);
        return;
    }
    // The flag has to be up before the command runs and stay up until the row's own display is
    // refreshed, so that what the change sets off can be told from an outside change.
    row.set_is_change_issuer(true);
    CoreVector<CoreString> paths;
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        if (!differs(*attrs[a])) continue;
        // The index is written even for the first value: value 0 gives the full name followed by
        // [0], value 2 the same name followed by [2].
        CoreString path = attrs[a]->get_full_name();
        path += "[";
        path += index;
        path += "]";
        paths.add(path);
    }
    if (!paths.is_empty()) get_application().get_builtin_commands().set_value(paths, text, &row);
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

int AEAttrString::process_event(const CoreString& event)
{
    if (is_read_only()) return GuiLineEdit::process_event(event);
    if (event == GuiEvents::s_dnd_enter) {
        if (!is_valid_dnd_data()) return 0;
        set_cursor_on_mouse();
        set_force_display_cursor(true);
        return 1;
    }
    if (event == GuiEvents::s_dnd_drag) {
        set_cursor_on_mouse();
        return 1;
    }
    if (event == GuiEvents::s_dnd_leave || event == GuiEvents::s_dnd_release) {
        set_force_display_cursor(false);
        return 1;
    }
    // A drop arrives as a paste with a drag source and an accepting widget set; a paste without
    // them is the ordinary one and goes to the line edit.
    if (event == GuiEvents::s_paste && get_dnd_widget() && get_dnd_accepting_widget()) return on_dnd_release();
    return GuiLineEdit::process_event(event);
}

bool AEAttrString::is_valid_dnd_data() const
{
    const OfObject* view = dnd_view_object();
    if (!view) return false;
    const bool hierarchy = is_hierarchy_view(*view);
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    for (unsigned int i = 0; i < data.get_count(); ++i) {
        if (dynamic_cast<const OfItem*>(data[i])) return true;
        if (hierarchy && scene_item_of(data[i])) return true;
    }
    return false;
}

int AEAttrString::on_dnd_release()
{
    const OfObject* view = dnd_view_object();
    if (!view) return 0;
    const bool hierarchy = is_hierarchy_view(*view);
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    CoreString text;
    bool any = false;
    for (unsigned int i = 0; i < data.get_count(); ++i) {
        CoreString name;
        if (hierarchy) {
            const ModuleSceneItem* item = scene_item_of(data[i]);
            if (!item) continue;
            name = item->get_kinematic_full_name();
        } else {
            const OfItem* item = dynamic_cast<const OfItem*>(data[i]);
            if (!item) continue;
            name = item->get_full_name();
        }
        // Two items named a/b and a/c give "a/b a/c". The flag marks that a name came before, so
        // the text gets no leading space.
        if (any) text += " ";
        text += name;
        any = true;
    }
    // Nothing of the drag names an item: the text stays as it is.
    if (!any) return 0;
    // In case the paste ends with the editor destroyed, a handle watches it, and on_changed is
    // called only if the editor is still there.
    GuiWidgetHandle self(*this);
    do_paste(text);
    if (self.get()) on_changed();
    return 1;
}

void AEAttrString::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiLineEdit::resize(x, y, w, h);
    if (shows_left_buttons(*m_attr_field)) set_roundness(GuiWidget::Roundness(int(get_roundness()) & 0xA));
}

void AEAttrString::set_read_only(const bool& read_only) { GuiLineEdit::set_read_only(read_only, false); }

void AEAttrString::on_menu_show(GuiLineEdit&, const EventObject::EventInfo& info, void*)
{
    show_lock_menu_items(static_cast<GuiMenu*>(info.get_data()));
}

void AEAttrString::on_menu_item_selected(GuiLineEdit&, const EventObject::EventInfo& info, void*)
{
    const auto commit = [this] { synchronize_to_attrs(true); };
    run_chosen_lock_item(static_cast<const GuiMenu*>(info.get_data()), commit, [this] { deselect_all(); });
}
