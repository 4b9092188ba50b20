/*
 * Edits a string attribute as a script, in a line field or in a separate editor window, and
 * accepts items dragged from viewports. Text flows in through synchronize_from_attrs and out
 * through synchronize_to_attrs, which either changes the attributes directly or issues one
 * undoable-style command for all that differ. Both directions compare through get_text_value,
 * which turns the line's ";" back into line breaks. Dropped items become names through drop_name,
 * whether they land in the line or in the window's editor.
 */
#include "qd_editors/editors/ae_attr_script_field.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_variable_edit_window.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/text_editor/gui_script_editor_widget.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(AEAttrScriptField, GuiScriptField)

namespace {

bool shows_left_buttons(const AEAttrField& row)
{
    return row.has_modifiers() || row.has_shading_variable_button() || row.has_expression_button();
}

const ModuleSceneItem* scene_item_of(const CoreBaseObject* data)
{
    // Null data, data that is not an object and objects with another kind of module all give null.
    const OfObject* object = dynamic_cast<const OfObject*>(data);
    return object ? dynamic_cast<const ModuleSceneItem*>(object->get_module()) : nullptr;
}

// The name a dragged item drops as; empty for one that does not qualify.
CoreString drop_name(const CoreBaseObject* data, const bool& hierarchy)
{
    // From a hierarchy view a scene item drops its kinematic name and any other object drops
    // nothing. From other viewports every item drops its full name.
    if (hierarchy) {
        if (const ModuleSceneItem* item = scene_item_of(data)) return item->get_kinematic_full_name();
        // Contexts name themselves from either view.
        if (dynamic_cast<const OfObject*>(data)) return CoreString();
    }
    if (const OfItem* item = dynamic_cast<const OfItem*>(data)) return item->get_full_name();
    return CoreString();
}

}  // namespace

AEAttrScriptField::AEAttrScriptField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row,
                                     const int& value_index)
    : GuiScriptField(parent, x, y, 1, ""), AEAttrEdit(row, value_index)
{
    if (OfAttr* attr = row.get_attr()) {
        m_attr = attr;
        m_scripting_filter = attr->get_scripting_filter();
    }
    // With buttons on its left, the field is rounded only on the right.
    if (shows_left_buttons(row)) set_roundness(GuiWidget::ROUNDNESS_RIGHT);
    synchronize_from_attrs();
    connect(*this, s_event_script_menu_show, &AEAttrScriptField::on_menu_show, nullptr);
    connect(*this, s_event_script_menu_item_selected, &AEAttrScriptField::on_menu_item_selected, nullptr);
}

void AEAttrScriptField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiScriptField::resize(x, y, w, h);
    // Applied after the base resize, since the mask works on whatever roundness that call leaves.
    if (shows_left_buttons(*m_attr_field)) set_roundness(GuiWidget::Roundness(int(get_roundness()) & 0xA));
}

void AEAttrScriptField::set_read_only(const bool& read_only) { GuiScriptField::set_read_only(read_only, read_only); }

void AEAttrScriptField::synchronize_from_attrs()
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const CoreString text = attr->get_raw_string(unsigned(m_value_index), OfAttr::VALUE_PAGE_LIVE, true);
    // The script is set only when it differs, so an echo of the field's own edit does not reset
    // the line. A stored "a", line break, "b" equals a displayed "a;b" here.
    if (text != get_text_value()) set_script(text);
}

void AEAttrScriptField::on_value_changed()
{
    // With nothing modifiable in the row, an edit is not written anywhere.
    if (!m_attr_field->get_modifiable_attrs().is_empty()) synchronize_to_attrs(true);
}

CoreString AEAttrScriptField::get_text_value() const
{
    CoreString script = get_script();
    // An editable line shows the text's line breaks as ";".
    if (is_field_editable()) script.replace(";", "\n");
    return script;
}

// Without commit, or when the row issues no commands, each attribute is changed directly.
// Otherwise a single command sets all differing attributes. Attributes that already hold the text
// are skipped in both cases.
void AEAttrScriptField::synchronize_to_attrs(const bool& commit)
{
    AEAttrField& row = *m_attr_field;
    const CoreString script = get_text_value();
    const unsigned int index = unsigned(m_value_index);
    // Held as a copy, so the loops keep a stable list even if a change makes the row update its
    // own.
    const CoreVector<OfAttr*> attrs = row.get_modifiable_attrs();
    if (!commit || !row.is_issuing_command()) {
        for (unsigned int a = 0; a < attrs.get_count(); ++a)
            if (attrs[a]->get_raw_string(index, OfAttr::VALUE_PAGE_LIVE, true) != script)
                attrs[a]->change_string(script, index, &row);
        return;
    }
    // Marks the row as the source of the change until the label is updated. There must be no
    // return before the flag is cleared at the end.
    row.set_is_change_issuer(true);
    CoreVector<CoreString> paths;
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        if (attrs[a]->get_raw_string(index, OfAttr::VALUE_PAGE_LIVE, true) == script) continue;
        // Addresses one value of the attribute: a full name ending in "x" with index 2 ends in
        // "x[2]".
        CoreString path = attrs[a]->get_full_name();
        path += "[";
        path += index;
        path += "]";
        paths.add(path);
    }
    if (!paths.is_empty()) get_application().get_builtin_commands().set_value(paths, script, &row);
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

void AEAttrScriptField::pressed_button()
{
    if (!m_attr) return;
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_attrs();
    CoreVector<unsigned int> indices;
    // The window search takes one index per attribute, and all of them share this field's value
    // index.
    for (unsigned int a = 0; a < attrs.get_count(); ++a) indices.add(unsigned(m_value_index));
    const CoreVector<GuiVariableEditWindow*> open = GuiVariableEditWindow::find_windows(attrs, indices);
    // Windows already open on these values get the focus instead of a second one being created.
    if (!open.is_empty()) {
        for (unsigned int w = 0; w < open.get_count(); ++w) open[w]->set_script_editor_focus();
        return;
    }
    GuiWindow* parent = get_window();
    if (!parent) return;
    // The widget tree owns the window; it frees itself when closed.
    auto* window = new GuiVariableEditWindow(*parent, attrs, get_x() + parent->get_x() - 300,
                                             parent->get_y() + get_y() + 50, 600, 500, CoreString());
    // An editable line cannot hold line breaks, so the window is asked to return its text as one
    // line in that case.
    window->set_return_one_line(is_field_editable());
    if (GuiScriptEditorWidget* editor = window->get_editor())
        editor->enable_dnd(&AEAttrScriptField::get_drop_text, is_field_editable());
    window->set_script(get_script());
    window->set_module_scripting_name(m_scripting_filter);
    window->show();
}

// Climbs from the widget the drag involves to its nearest enclosing viewport. That viewport
// decides: without a scene object the answer is false and the climb stops. hierarchy is written
// only when the result is true.
bool AEAttrScriptField::is_dnd_from_viewport(GuiWidget&, bool& hierarchy)
{
    for (const GuiWidget* w = get_dnd_widget(); w; w = w->get_parent()) {
        if (!w->is_kindof(GuiViewportWidget::class_info())) continue;
        const ModuleWidget* module = static_cast<const GuiViewportWidget*>(w)->get_module();
        const OfObject* view = module ? module->get_scene_object() : nullptr;
        if (!view) return false;
        hierarchy = view->get_class_name() == "WidgetHierarchyView";
        return true;
    }
    return false;
}

int AEAttrScriptField::process_event(const CoreString& event)
{
    // A disabled or non-editable field leaves drag events to the base class.
    if (is_enabled() && is_field_editable()) {
        if (event == GuiEvents::s_dnd_enter) return on_dnd_enter();
        if (event == GuiEvents::s_dnd_release) return on_dnd_release();
    }
    return GuiScriptField::process_event(event);
}

int AEAttrScriptField::on_dnd_enter()
{
    bool hierarchy = false;
    if (!is_dnd_from_viewport(*this, hierarchy)) return 0;
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    // One qualifying item is enough to accept the drag; the rest are sorted out on release.
    for (unsigned int i = 0; i < data.get_count(); ++i) {
        if (hierarchy ? scene_item_of(data[i]) != nullptr : dynamic_cast<const OfItem*>(data[i]) != nullptr)
            return 1;
    }
    return 0;
}

int AEAttrScriptField::on_dnd_release()
{
    bool hierarchy = false;
    if (!is_dnd_from_viewport(*this, hierarchy)) return 0;
    CoreString text = get_script();
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    for (unsigned int i = 0; i < data.get_count(); ++i) {
        const CoreString name = drop_name(data[i], hierarchy);
        if (name.is_empty()) continue;
        // Names are appended to the existing script: "a" with b and c dropped gives "a;b;c". An
        // empty script gets no leading separator.
        if (!text.is_empty()) text += ";";
        text += name;
    }
    set_script(text);
    // The text was set by code, so the line edit's content is explicitly taken over as the script.
    update_script_from_line_edit();
    return 1;
}

// Serves as the drop callback of the editor window, so it uses the widget passed in and no field
// state. Names are separated by line breaks or spaces, depending on newline.
CoreString AEAttrScriptField::get_drop_text(GuiWidget& widget, bool newline)
{
    bool hierarchy = false;
    if (!is_dnd_from_viewport(widget, hierarchy)) return CoreString();
    CoreString text;
    bool any = false;
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    for (unsigned int i = 0; i < data.get_count(); ++i) {
        const CoreString name = drop_name(data[i], hierarchy);
        if (name.is_empty()) continue;
        if (any) text += newline ? "\n" : " ";
        text += name;
        any = true;
    }
    return text;
}

void AEAttrScriptField::on_menu_show(GuiScriptField&, const EventObject::EventInfo& info, void*)
{
    show_lock_menu_items(static_cast<GuiMenu*>(info.get_data()));
}

void AEAttrScriptField::on_menu_item_selected(GuiScriptField&, const EventObject::EventInfo& info, void*)
{
    const auto commit = [this] {
        // Text still being typed is taken over first, so that the commit writes what the line
        // shows.
        update_script_from_line_edit();
        synchronize_to_attrs(true);
    };
    run_chosen_lock_item(static_cast<const GuiMenu*>(info.get_data()), commit, [this] { deselect_text(); });
}
