/*
 * Ties an editor to its row and value index and runs the lock items of its context menu.
 * show_lock_menu_items adds one item when the menu opens; run_chosen_lock_item later recognises
 * the chosen item by its text and turns it into a row operation or an undoable command. Both act
 * only while the row issues commands, and both rely on the same table of texts.
 */
#include "qd_editors/editors/ae_attr_edit.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_base/core_vector.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_attr.h"

const CoreClassInfo& AEAttrEdit::class_info()
{
    static const CoreClassInfo* s_info = CoreClassInfo::new_class("AEAttrEdit", nullptr, nullptr, nullptr);
    return *s_info;
}

const CoreClassInfo& AEAttrEdit::get_class_info() const { return class_info(); }

AEAttrEdit::AEAttrEdit(AEAttrField& row, const int& value_index) : m_value_index(value_index), m_attr_field(&row) {}

AEAttrEdit::~AEAttrEdit() = default;

// A cast across to the editor's other base. It works only on a complete editor: called while
// AEAttrEdit itself is being constructed or destroyed, it gives null.
GuiWidget* AEAttrEdit::get_widget() { return dynamic_cast<GuiWidget*>(this); }

void AEAttrEdit::set_read_only(const bool& read_only)
{
    GuiWidget* widget = get_widget();
    if (!widget) return;
    if (read_only) widget->disable();
    else widget->enable();
}

const CoreBasicArray<CoreString>& AEAttrEdit::get_lock_menu_texts()
{
    // The order must match the values of LockAction, because identify_lock_menu_items casts a
    // position in this table straight to an action.
    static const CoreVector<CoreString> s_texts = [] {
        CoreVector<CoreString> t;
        for (const char* text : {"Lock", "Unlock", "Lock Value", "Unlock Value"}) t.add(CoreString(text));
        return t;
    }();
    return s_texts;
}

void AEAttrEdit::add_lock_menu_items(GuiMenu* menu, const OfAttr* attr, const unsigned int& value_index)
{
    if (!menu || !attr) return;
    // The lock state, the value count and the editable test are all read from the serialized
    // source when there is one, otherwise from the attribute itself.
    const OfAttr* source = attr->get_serialized_source();
    if (!source) source = attr;
    const unsigned int count = source->get_serialized_value_count();
    const bool value_locked = source->is_value_locked(value_index);
    menu->add_separator("");
    const CoreBasicArray<CoreString>& texts = get_lock_menu_texts();
    const CoreString* text;
    int mask;
    // An attribute with one unlocked value gets the item for the whole attribute, "Lock" or
    // "Unlock". With three values, or when the single value is itself locked, the item is "Lock
    // Value" or "Unlock Value".
    if (count == 1 && !value_locked) {
        text = &texts[source->is_locked() ? LOCK_ACTION_UNLOCK : LOCK_ACTION_LOCK];
        // Every check but the lock's, so that a locked attribute can be unlocked.
        mask = 0xFF7F;
    } else {
        text = &texts[value_locked ? LOCK_ACTION_UNLOCK_VALUE : LOCK_ACTION_LOCK_VALUE];
        mask = 0xFFFF;
    }
    GuiMenuItem* item = menu->add_item(*text);
    if (item && !source->is_editable(mask)) item->disable();
}

AEAttrEdit::LockAction AEAttrEdit::identify_lock_menu_items(const CoreString& text) const
{
    const CoreBasicArray<CoreString>& texts = get_lock_menu_texts();
    for (unsigned int i = 0; i < texts.get_count(); ++i)
        if (texts[i] == text) return LockAction(i);
    return LOCK_ACTION_NONE;
}

AEAttrEdit::LockAction AEAttrEdit::get_chosen_lock_action(const GuiMenu* menu) const
{
    const GuiMenuItem* item = menu ? menu->get_last_selected_item() : nullptr;
    return item ? identify_lock_menu_items(item->get_name()) : LOCK_ACTION_NONE;
}

void AEAttrEdit::process_lock_action(const LockAction& action, const unsigned int& value_index) const
{
    AEAttrField& row = *m_attr_field;
    switch (action) {
    case LOCK_ACTION_LOCK:
        row.lock_attribute();
        break;
    case LOCK_ACTION_UNLOCK:
        row.unlock_attribute();
        break;
    case LOCK_ACTION_LOCK_VALUE:
    case LOCK_ACTION_UNLOCK_VALUE: {
        // The command takes two parallel lists, so the index is repeated for each path: two
        // attributes and value 1 give the indices 1, 1.
        const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
        CoreVector<CoreString> paths;
        CoreVector<unsigned int> indices;
        for (unsigned int i = 0; i < attrs.get_count(); ++i) {
            paths.add(attrs[i]->get_full_name());
            indices.add(value_index);
        }
        row.get_application().get_builtin_commands().lock_attr_values(paths, indices,
                                                                        action == LOCK_ACTION_LOCK_VALUE, &row);
        break;
    }
    default:
        break;
    }
}

void AEAttrEdit::show_lock_menu_items(GuiMenu* menu)
{
    if (!m_attr_field->is_issuing_command()) return;
    add_lock_menu_items(menu, m_attr_field->get_attr(), unsigned(m_value_index));
}

void AEAttrEdit::run_chosen_lock_item(const GuiMenu* menu, const std::function<void()>& commit,
                                      const std::function<void()>& deselect)
{
    AEAttrField& row = *m_attr_field;
    if (!row.is_issuing_command()) return;
    const LockAction action = get_chosen_lock_action(menu);
    // Leaves before the row is marked as issuer, so choosing another item does not touch the row's
    // state.
    if (action == LOCK_ACTION_NONE) return;
    row.set_is_change_issuer(true);
    // The text is written before the action runs, while a lock about to be set does not yet apply.
    if (commit) commit();
    process_lock_action(action, unsigned(m_value_index));
    if (deselect) deselect();
    row.updating_attr_values_end();
}
