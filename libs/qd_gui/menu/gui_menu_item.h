#pragma once
// One entry of a GuiMenu: a plain entry, an entry bound to a GuiAction, a
// separator (a line, or a title when it has a name) or an entry that opens a
// sub-menu (its own, which it creates and destroys, or one attached to it
// and made elsewhere). Check marks, radio groups, icons, a shortcut text
// (display only), label styles, a documentation line and user data are
// properties of the entry; keyed custom data comes with CoreCustomData.
//
// Entries are made and owned by their menu (GuiMenu::add_item and the
// like). GUI thread only.

#include "qd_base/core_custom_data.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class GuiAction;
class GuiIcon;
class GuiImage;
class GuiMenu;
class GuiMenuRadioGroup;

class GuiMenuItem : public CoreCustomData {
public:
    // A separator; not clickable.
    GuiMenuItem();
    // A plain entry.
    explicit GuiMenuItem(const CoreString& name);
    // Bound to the action: its name when name is empty, its tooltip as doc,
    // its shortcut text, its icon (one element, null without one), and
    // disabled when the action is.
    GuiMenuItem(GuiAction& action, const CoreString& name);
    // Creates and owns a new menu whose owner is parent.
    GuiMenuItem(GuiMenu& parent, const CoreString& name);
    // Attaches sub_menu (not owned).
    GuiMenuItem(GuiMenu& parent, GuiMenu* sub_menu, const CoreString& name);
    GuiMenuItem(const GuiMenuItem&) = delete;
    GuiMenuItem& operator=(const GuiMenuItem&) = delete;
    // Destroys the own sub-menu (GuiWidget::destroy) and leaves the radio
    // group; an attached sub-menu forgets the entry.
    ~GuiMenuItem() override;
    CORE_DECLARE_CLASS(GuiMenuItem, CoreCustomData)
    unsigned long long get_memory_size() const override { return CoreCustomData::get_memory_size(); }

    const CoreString& get_name() const { return m_name; }
    void set_name(const CoreString& name) { m_name = name, touch(); }
    const CoreString& get_shortcut() const { return m_shortcut; }
    void set_shortcut(const CoreString& shortcut) { m_shortcut = shortcut, touch(); }
    const CoreString& get_doc() const { return m_doc; }
    void set_doc(const CoreString& doc) { m_doc = doc; }
    GuiAction* get_action() const { return m_action; }
    bool is_action() const { return m_action != nullptr; }

    // The first icon, or null.
    const GuiImage* get_icon() const { return m_icons.get_count() > 0 ? m_icons[0] : nullptr; }
    const CoreVector<const GuiImage*>& get_icons() const { return m_icons; }
    // One image (none for null); an icon gives its 16-pixel image.
    void set_icon(const GuiImage* image);
    void set_icon(const GuiIcon* icon);
    void set_icons(const CoreVector<const GuiImage*>& images) { m_icons = images, touch(); }
    void set_icons(const CoreVector<const GuiIcon*>& icons);
    void remove_icons() { m_icons.remove_all(), touch(); }

    // The attached sub-menu if any, else the own one.
    GuiMenu* get_menu() const { return m_attached_sub_menu ? m_attached_sub_menu : m_own_sub_menu; }
    bool is_sub_menu() const { return get_menu() != nullptr; }
    // Neither a sub-menu entry nor a separator.
    bool is_item() const { return !is_sub_menu() && !m_separator; }
    bool is_separator() const { return m_separator; }
    bool is_clickable() const { return m_clickable; }
    void set_is_clickable(const bool& clickable) { m_clickable = clickable; }
    bool is_clickable_menu() const { return m_clickable_as_menu; }
    void set_is_clickable_menu(const bool& clickable) { m_clickable_as_menu = clickable; }

    const bool& get_checkable() const { return m_checkable; }
    void set_checkable(const bool& checkable) { m_checkable = checkable, touch(); }
    bool is_checked() const { return m_checked; }
    // In a radio group, true checks this member and clears the others;
    // false changes nothing there.
    void check(const bool& checked);
    GuiMenuRadioGroup* get_radio_group() const { return m_radio_group; }
    // Leaves the old group; a group still empty clears the entry's state
    // before it joins. Checkable exactly when a group is given.
    void set_radio_group(GuiMenuRadioGroup* group);

    bool is_bold() const { return m_bold; }
    void set_bold(const bool& bold) { m_bold = bold; }
    bool is_italic() const { return m_italic; }
    void set_italic(const bool& italic) { m_italic = italic; }
    bool is_faded() const { return m_faded; }
    void set_faded(const bool& faded) { m_faded = faded; }
    void enable() { m_disabled = false; }
    void disable() { m_disabled = true; }
    bool is_enabled() const { return !m_disabled; }
    bool is_disabled() const { return m_disabled; }
    void* get_data() const { return m_data; }
    void set_data(void* data) { m_data = data; }

private:
    friend class GuiMenu;
    friend class GuiMenuRadioGroup;
    void init_sub_menu_entry(GuiMenu* sub_menu);
    // The holding menu measures again.
    void touch();

    CoreString m_name;
    bool m_separator = false;
    bool m_clickable_as_menu = false;
    bool m_clickable = false;
    GuiMenu* m_own_sub_menu = nullptr;
    GuiMenu* m_attached_sub_menu = nullptr;
    GuiAction* m_action = nullptr;
    CoreString m_shortcut;
    CoreVector<const GuiImage*> m_icons;
    void* m_data = nullptr;
    bool m_bold = false;
    bool m_checkable = false;
    bool m_checked = false;
    bool m_italic = false;
    GuiMenuRadioGroup* m_radio_group = nullptr;
    bool m_disabled = false;
    bool m_faded = false;
    CoreString m_doc;
    // The menu whose entries hold this one (set when it is added).
    GuiMenu* m_holder = nullptr;
};

// The entries of one radio group (not owned). Made and owned by a menu
// (GuiMenu::create_radio_group); a group that goes lets its entries go.
class GuiMenuRadioGroup {
public:
    GuiMenuRadioGroup() = default;
    GuiMenuRadioGroup(const GuiMenuRadioGroup&) = default;
    GuiMenuRadioGroup& operator=(const GuiMenuRadioGroup&) = default;
    ~GuiMenuRadioGroup();

    const CoreVector<GuiMenuItem*>& get_items() const { return m_items; }
    // An entry already a member is ignored.
    void add_item(GuiMenuItem* item);
    // Keeps the order of the others.
    void remove_item(GuiMenuItem* item);

private:
    CoreVector<GuiMenuItem*> m_items;
};
