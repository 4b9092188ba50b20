#include "qd_gui/menu/gui_menu_item.h"

#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/menu/gui_menu.h"

CORE_IMPLEMENT_CLASS(GuiMenuItem, CoreCustomData)

namespace {
const bool s_classes_made = (GuiMenuItem::class_info(), true);
}

GuiMenuItem::GuiMenuItem() : m_separator(true) {}

GuiMenuItem::GuiMenuItem(const CoreString& name) : m_name(name), m_clickable(true) {}

GuiMenuItem::GuiMenuItem(GuiAction& action, const CoreString& name)
    : m_name(name.is_empty() ? action.get_name() : name),
      m_clickable(true),
      m_action(&action),
      m_shortcut(action.get_shortcut()),
      m_disabled(!action.is_enabled()),
      m_doc(action.get_tooltip())
{
    m_icons.add(action.get_icon());
}

GuiMenuItem::GuiMenuItem(GuiMenu& parent, const CoreString& name) : m_name(name), m_clickable(true)
{
    m_own_sub_menu = new GuiMenu(&parent);  // a widget: its owner's tree deletes it, or destroy() here
    init_sub_menu_entry(m_own_sub_menu);
}

GuiMenuItem::GuiMenuItem(GuiMenu&, GuiMenu* sub_menu, const CoreString& name) : m_name(name), m_clickable(true)
{
    m_attached_sub_menu = sub_menu;
    if (sub_menu) sub_menu->m_attached_to.add(this);
    init_sub_menu_entry(sub_menu);
}

void GuiMenuItem::init_sub_menu_entry(GuiMenu* sub_menu)
{
    if (!sub_menu) return;
    sub_menu->m_parent_item = this;
    sub_menu->m_is_sub_menu = true;
}

GuiMenuItem::~GuiMenuItem()
{
    set_radio_group(nullptr);
    if (GuiMenu* attached = m_attached_sub_menu) {
        attached->m_attached_to.remove_item(this);
        if (attached->m_parent_item == this) attached->m_parent_item = nullptr;
    }
    if (GuiMenu* own = m_own_sub_menu) {
        m_own_sub_menu = nullptr;
        if (own->m_parent_item == this) own->m_parent_item = nullptr;
        own->destroy();
    }
}

void GuiMenuItem::touch()
{
    if (m_holder) m_holder->m_size_dirty = true;
}

void GuiMenuItem::set_icon(const GuiImage* image)
{
    m_icons.remove_all();
    if (image) m_icons.add(image);
    touch();
}

void GuiMenuItem::set_icon(const GuiIcon* icon)
{
    set_icon(icon ? icon->get_image(ImageIcon::IMAGE_ICON_SIZE_16) : nullptr);
}

void GuiMenuItem::set_icons(const CoreVector<const GuiIcon*>& icons)
{
    m_icons.remove_all();
    for (const GuiIcon* icon : icons) m_icons.add(icon ? icon->get_image(ImageIcon::IMAGE_ICON_SIZE_16) : nullptr);
    touch();
}

void GuiMenuItem::check(const bool& checked)
{
    touch();
    if (!m_radio_group) {
        m_checked = checked;
        return;
    }
    if (!checked) return;
    for (GuiMenuItem* member : m_radio_group->get_items()) member->m_checked = member == this, member->touch();
    m_checked = true;
}

void GuiMenuItem::set_radio_group(GuiMenuRadioGroup* group)
{
    if (group == m_radio_group) return;
    if (m_radio_group) m_radio_group->remove_item(this);
    m_radio_group = nullptr;
    if (group) {
        if (group->get_items().get_count() == 0) m_checked = false;
        group->add_item(this);
        m_radio_group = group;
    }
    m_checkable = group != nullptr;
    touch();
}

// ---- Radio groups ----------------------------------------------------------------------------

GuiMenuRadioGroup::~GuiMenuRadioGroup()
{
    for (GuiMenuItem* item : m_items) {
        if (item->m_radio_group == this) item->m_radio_group = nullptr;
    }
}

void GuiMenuRadioGroup::add_item(GuiMenuItem* item)
{
    if (!item || m_items.exists(item)) return;
    m_items.add(item);
}

void GuiMenuRadioGroup::remove_item(GuiMenuItem* item)
{
    const unsigned int index = m_items.find(item);
    if (index != CoreVector<GuiMenuItem*>::npos) m_items.remove(index);
}
