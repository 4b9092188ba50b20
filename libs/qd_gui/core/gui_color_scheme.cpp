#include "qd_gui/core/gui_color_scheme.h"

#include "qd_gui/core/gui_widget.h"

CORE_IMPLEMENT_CLASS(GuiColorScheme, CoreBaseObject)

namespace {
const bool s_classes_made = (GuiColorScheme::class_info(), true);
// What an out-of-range request reads.
const RUzuzVec3<unsigned char> s_fallback(0, 0, 0);
}

GuiColorScheme::GuiColorScheme() = default;

GuiColorScheme::GuiColorScheme(GuiApp& app) : m_owner_application(&app) {}

GuiColorScheme::GuiColorScheme(GuiWidget& widget) : m_owner_widget(&widget)
{
    const GuiColorScheme& effective = widget.get_color_scheme();
    if (&effective == this) return;
    for (int i = 0; i < s_entry_count; ++i) m_entries[i].color = effective.m_entries[i].color;
}

int GuiColorScheme::index_of(const Group& group, const Role& role)
{
    if (group < 0 || group >= GROUP_COUNT || role < 0 || role >= ROLE_COUNT) return -1;
    return int(group) * int(ROLE_COUNT) + int(role);
}

const RUzuzVec3<unsigned char>& GuiColorScheme::get_color(const Group& group, const Role& role) const
{
    const int i = index_of(group, role);
    return i < 0 ? s_fallback : m_entries[i].color;
}

void GuiColorScheme::set_color(const Group& group, const Role& role, const unsigned char& r, const unsigned char& g,
                               const unsigned char& b)
{
    const int i = index_of(group, role);
    if (i < 0) return;
    m_entries[i].color = RUzuzVec3<unsigned char>(r, g, b);
    m_entries[i].is_set = true;
}

void GuiColorScheme::set_color(const Group& group, const Role& role, const RUzuzVec3<unsigned char>& color)
{
    set_color(group, role, color.x, color.y, color.z);
}

bool GuiColorScheme::is_set(const Group& group, const Role& role) const
{
    const int i = index_of(group, role);
    return i >= 0 && m_entries[i].is_set;
}

void GuiColorScheme::update(const GuiColorScheme& parent)
{
    for (int i = 0; i < s_entry_count; ++i) {
        if (!m_entries[i].is_set) m_entries[i].color = parent.m_entries[i].color;
    }
}
