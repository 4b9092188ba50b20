/*
 * Edits one tag held as text, either in a free text field or through a list button. Both editors
 * take their current text from the row's displayed attribute but their candidates from the last
 * modifiable one, so the text shown need not be among the candidates. Both write through
 * commit_text. The field's text is its own state; the menu keeps its tag in m_tag, which has to be
 * set before a commit and from which its selection is rebuilt.
 */
#include "qd_editors/editors/ae_attr_tag.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_of/of_attr.h"

CORE_IMPLEMENT_CLASS(AEAttrTagField, GuiTagField)
CORE_IMPLEMENT_CLASS(AEAttrTagMenu, GuiListButton)

namespace {

const char* const k_tag_definition_changed = "EVT_ID_APPLICATION_TAG_DEFINITION_CHANGED";

bool shows_left_buttons(const AEAttrField& row)
{
    return row.has_modifiers() || row.has_shading_variable_button() || row.has_expression_button();
}

CoreString undefined_label(const CoreString& tag) { return "Undefined Value (" + tag + ")"; }

// The text commit shared with the string editor: only attributes whose
// stored text differs are written; the row is told the change is its own
// on the command path alone.
void commit_text(AEAttrField& row, const CoreString& text, const unsigned int& index, const bool& commit,
                 AppBuiltinCommands& commands)
{
    // A copy, so the loops do not depend on the row's own list while the attributes change.
    const CoreVector<OfAttr*> attrs = row.get_modifiable_attrs();
    // Both tag editors show the raw text, so comparing raw with raw is enough here and no resolved
    // text has to be weighed.
    auto differs = [&](const OfAttr& attr) { return attr.get_raw_string(index, OfAttr::VALUE_PAGE_LIVE, true) != text; };
    if (!commit || !row.is_issuing_command()) {
        for (unsigned int a = 0; a < attrs.get_count(); ++a)
            if (differs(*attrs[a])) attrs[a]->change_string(text, index, &row);
        return;
    }
    // Raised before the command and lowered only after the row's mixed state and label are
    // refreshed, so the whole update counts as the row's own.
    row.set_is_change_issuer(true);
    CoreVector<CoreString> paths;
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        if (!differs(*attrs[a])) continue;
        CoreString path = attrs[a]->get_full_name();
        path += "[";
        path += index;
        path += "]";
        paths.add(path);
    }
    if (!paths.is_empty()) commands.set_value(paths, text, &row);
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

// The candidates of the last modifiable attribute (none without one).
bool last_candidates(const AEAttrField& row, CoreVector<CoreString>& tags, CoreArray<bool>& hints)
{
    const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
    if (attrs.is_empty()) return false;
    attrs[attrs.get_count() - 1]->get_tag_candidates(tags, hints);
    return true;
}

}  // namespace

// ---- Tag field ---------------------------------------------------------------------------------

AEAttrTagField::AEAttrTagField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index)
    : GuiTagField(parent, x, y, 1, ""), AEAttrEdit(row, value_index)
{
    if (shows_left_buttons(row)) set_roundness(GuiWidget::ROUNDNESS_RIGHT);
    synchronize_from_attrs();
    connect(*this, GuiEvents::s_tag_field_menu_show, &AEAttrTagField::on_menu_show, nullptr);
    connect(*this, GuiEvents::s_tag_field_menu_item_selected, &AEAttrTagField::on_menu_item_selected, nullptr);
}

void AEAttrTagField::fill_values()
{
    // Emptied before the early return, so a row with nothing to modify offers no stale candidates.
    remove_all_values();
    CoreVector<CoreString> tags;
    CoreArray<bool> hints;
    if (!last_candidates(*m_attr_field, tags, hints)) return;
    // A hint list shorter than the tags is allowed: with 3 tags and 2 hints the third tag gets
    // true.
    for (unsigned int i = 0; i < tags.get_count(); ++i) add_value(tags[i], i < hints.get_count() ? hints[i] : true, nullptr);
}

void AEAttrTagField::on_keypressed(GuiLineEdit& edit, const CoreString& event, void* data)
{
    // Filled first, so that the base handler works on current candidates.
    fill_values();
    GuiTagField::on_keypressed(edit, event, data);
}

void AEAttrTagField::on_canditates_popup_opening(GuiLineEdit& edit, const CoreString& event, void* data)
{
    fill_values();
    GuiTagField::on_canditates_popup_opening(edit, event, data);
}

void AEAttrTagField::on_selector_pressed()
{
    fill_values();
    GuiTagField::on_selector_pressed();
}

void AEAttrTagField::synchronize_from_attrs()
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const CoreString text = attr->get_raw_string(unsigned(m_value_index), OfAttr::VALUE_PAGE_LIVE, true);
    if (text != get_text()) set_text(text);
}

void AEAttrTagField::on_value_changed()
{
    GuiTagField::on_value_changed();
    if (!m_attr_field->get_modifiable_attrs().is_empty()) synchronize_to_attrs(true);
}

void AEAttrTagField::on_value_validate(const GuiLineEdit::Validation& validation)
{
    GuiTagField::on_value_validate(validation);
    // Merely leaving the field must not unify a mixed row; the other validations do, even with an
    // unchanged text.
    if (validation == GuiLineEdit::VALIDATION_FOCUS_OUT) return;
    if (m_attr_field->is_value_mixed() && !m_attr_field->get_modifiable_attrs().is_empty()) synchronize_to_attrs(true);
}

void AEAttrTagField::synchronize_to_attrs(const bool& commit)
{
    commit_text(*m_attr_field, get_text(), unsigned(m_value_index), commit, get_application().get_builtin_commands());
}

void AEAttrTagField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiTagField::resize(x, y, w, h);
    // Masked after the base call, so bits outside 0xA are cleared whatever it left: 0xF becomes
    // 0xA and 0x3 becomes 0x2.
    if (shows_left_buttons(*m_attr_field)) set_roundness(GuiWidget::Roundness(int(get_roundness()) & 0xA));
}

void AEAttrTagField::set_read_only(const bool& read_only) { GuiTagField::set_read_only(read_only, false); }

void AEAttrTagField::on_menu_show(GuiTagField&, const EventObject::EventInfo& info, void*)
{
    show_lock_menu_items(static_cast<GuiMenu*>(info.get_data()));
}

void AEAttrTagField::on_menu_item_selected(GuiTagField&, const EventObject::EventInfo& info, void*)
{
    const auto commit = [this] { synchronize_to_attrs(true); };
    run_chosen_lock_item(static_cast<const GuiMenu*>(info.get_data()), commit, [this] { deselect_text(); });
}

// ---- Tag menu ----------------------------------------------------------------------------------

AEAttrTagMenu::AEAttrTagMenu(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index)
    : GuiListButton(parent, x, y, 16, 18), AEAttrEdit(row, value_index)
{
    // The event comes from the application, not from this widget, so the handler can hear of other
    // attributes too and has to filter.
    connect(get_application(), k_tag_definition_changed, &AEAttrTagMenu::on_attr_tag_definition_change, nullptr);
    if (shows_left_buttons(row)) set_roundness(GuiWidget::ROUNDNESS_RIGHT);
    // Items first: synchronize_from_attrs selects by name and would find nothing in an empty list.
    fill_values();
    synchronize_from_attrs();
}

void AEAttrTagMenu::fill_values()
{
    remove_all();
    CoreVector<CoreString> tags;
    CoreArray<bool> hints;
    if (!last_candidates(*m_attr_field, tags, hints)) return;
    bool selected = false;
    for (unsigned int i = 0; i < tags.get_count(); ++i) {
        const bool held = tags[i] == m_tag;
        add_hinted_item(tags[i], i < hints.get_count() ? hints[i] : true, held);
        selected = selected || held;
    }
    // A held tag that is no candidate is kept, not replaced: for a tag named old the label is
    // "Undefined Value (old)" and no item is selected.
    if (!selected) {
        set_undefined_label(undefined_label(m_tag));
        set_selected_item_by_index(-1);
    }
}

// Rebuilt around m_tag, so opening the menu keeps the held tag and does not read the attribute's
// text again.
void AEAttrTagMenu::on_menu_pre_show() { fill_values(); }

void AEAttrTagMenu::on_select_item()
{
    // The commit writes m_tag, so the choice has to be stored there first.
    m_tag = get_selected_item_name();
    if (!m_attr_field->get_modifiable_attrs().is_empty()) synchronize_to_attrs(true);
}

void AEAttrTagMenu::synchronize_from_attrs()
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const CoreString text = attr->get_raw_string(unsigned(m_value_index), OfAttr::VALUE_PAGE_LIVE, true);
    if (text != m_tag) m_tag = text;
    // A failed lookup is the test for an undefined tag; index -1 then clears the selection, so the
    // button does not go on showing the earlier choice.
    if (!set_selected_item_by_name(m_tag)) {
        set_undefined_label(undefined_label(text));
        set_selected_item_by_index(-1);
    }
}

void AEAttrTagMenu::synchronize_to_attrs(const bool& commit)
{
    commit_text(*m_attr_field, m_tag, unsigned(m_value_index), commit, get_application().get_builtin_commands());
}

void AEAttrTagMenu::on_attr_tag_definition_change(GuiApp&, const EventObject::EventInfo& info, void*)
{
    // The data is compared as an address with the row's displayed attribute; changes to other
    // attributes are ignored.
    if (info.get_name() != k_tag_definition_changed || info.get_data() != m_attr_field->get_attr()) return;
    if (!m_attr_field->get_modifiable_attrs().is_empty()) {
        fill_values();
    } else if (const OfAttr* attr = m_attr_field->get_attr()) {
        // A read-only row lists its own attribute's candidates, once each.
        remove_all();
        CoreVector<CoreString> tags;
        CoreArray<bool> hints;
        attr->get_tag_candidates(tags, hints);
        for (unsigned int i = 0; i < tags.get_count(); ++i)
            add_hinted_item(tags[i], i < hints.get_count() ? hints[i] : true, tags[i] == m_tag);
    }
    // The rebuilt list needs its selection or undefined label set again, from the text the
    // attribute holds now.
    synchronize_from_attrs();
}

void AEAttrTagMenu::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiListButton::resize(x, y, w, h);
    if (shows_left_buttons(*m_attr_field)) set_roundness(GuiWidget::Roundness(int(get_roundness()) & 0xA));
}
