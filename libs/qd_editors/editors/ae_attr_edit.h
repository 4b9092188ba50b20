#pragma once
// The side of every typed attribute editor that ties it to one attribute row
// and one value index of the row's attributes: a second base next to the
// editor's widget class. The editor field talks to the editors only through
// it. It also adds the lock items of the text editors' context menus.
//
// Commits: an editor writes with its synchronize_to_attrs; a commit goes
// through the host's undoable commands (full attribute paths, the row as
// issuer) while the row issues commands, and everything else through the
// live path (the attribute value manager or the attribute's own change
// operations), which records no command.

#include <cstdint>
#include <functional>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"

class AEAttrField;
class CoreClassInfo;
class GuiMenu;
class GuiWidget;
class OfAttr;
class OfContext;

class AEAttrEdit {
public:
    enum LockAction : int32_t {
        LOCK_ACTION_NONE = -1,
        LOCK_ACTION_LOCK = 0,
        LOCK_ACTION_UNLOCK = 1,
        LOCK_ACTION_LOCK_VALUE = 2,
        LOCK_ACTION_UNLOCK_VALUE = 3
    };

    AEAttrEdit(AEAttrField& row, const int& value_index);
    AEAttrEdit(const AEAttrEdit&) = default;
    AEAttrEdit& operator=(const AEAttrEdit&) = delete;

    // ---- Virtual operations, in slot order (module widgets derive from it) ----------------
    virtual ~AEAttrEdit();
    // Reads the row's attribute into the widget.
    virtual void synchronize_from_attrs() = 0;
    // Not 0: the modifier strip gives the editor's cells this height.
    virtual unsigned int get_override_modifier_height() const { return m_override_modifier_height; }
    virtual void on_context_changed(OfContext&) {}
    // List editors remove their selected values.
    virtual int on_delete() { return 0; }
    // Per-value read-only state, for editors showing several values at once.
    virtual void set_read_only(const CoreBasicArray<bool>&) {}
    // Disables or enables the editor's widget.
    virtual void set_read_only(const bool& read_only);
    // Called before the editor is destroyed.
    virtual void clear_data() {}
    // The x offset of the row's expression editors.
    virtual unsigned int get_expression_offset_x() const { return 0; }
    virtual const CoreClassInfo& get_class_info() const;
    static const CoreClassInfo& class_info();

    AEAttrField& get_attr_field() const { return *m_attr_field; }
    int get_attr_value_index() const { return m_value_index; }
    // The editor as a widget; null for one that is no widget.
    GuiWidget* get_widget();

    // A separator and one lock item for the value (nothing for a null attribute).
    void add_lock_menu_items(GuiMenu* menu, const OfAttr* attr, const unsigned int& value_index);
    LockAction identify_lock_menu_items(const CoreString& text) const;
    // The lock item last chosen in the menu (none for a null menu or another item).
    LockAction get_chosen_lock_action(const GuiMenu* menu) const;
    void process_lock_action(const LockAction& action, const unsigned int& value_index) const;
    // A text editor's menu-show event: the lock items, only while the row issues commands.
    void show_lock_menu_items(GuiMenu* menu);
    // Its menu-item-selected event: a chosen lock item, while the row issues
    // commands, commits the shown text first (commit may be empty), runs on
    // this value, has the field clear its text selection (deselect) and
    // closes the change on the row. Other items are left to the editor.
    void run_chosen_lock_item(const GuiMenu* menu, const std::function<void()>& commit,
                              const std::function<void()>& deselect);
    // "Lock", "Unlock", "Lock Value", "Unlock Value".
    static const CoreBasicArray<CoreString>& get_lock_menu_texts();

protected:
    unsigned int m_override_modifier_height = 0;
    int m_value_index;
    AEAttrField* m_attr_field;
};
