#include "qd_gui/node_graph/gui_nodal_backdrop.h"

#include <GL/gl.h>

#include "qd_gui/node_graph/gui_nodal.h"

CORE_IMPLEMENT_CLASS(GuiNodalBackdrop, GuiNodalNodeBase)
CORE_IMPLEMENT_CLASS(GuiNodalNote, GuiNodalNodeBase)
CORE_IMPLEMENT_CLASS(GuiNodalSubnet, GuiNodalNodeBase)

GuiNodalPlainItem::GuiNodalPlainItem(GuiNodal& graph, const CoreString& title, const int& x, const int& y)
    : GuiNodalNodeBase(nullptr, graph, x, y, 0), m_title(title)
{
    set_selectable();
}

void GuiNodalPlainItem::update_content(GuiDc&)
{
    compute_world_pos();
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
}

void GuiNodalPlainItem::draw(GuiDc&)
{
    glPushMatrix();
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    const RUzuzVec3<unsigned char>& c = get_bg_color();
    glColor3ub(c.x, c.y, c.z);
    draw_round_rect(GuiWidget::Roundness(15), 0, 0, m_width, m_height, false);
    glPopMatrix();
}

void GuiNodalPlainItem::draw_select(GuiDc&)
{
    glPushMatrix();
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    const RUzuzVec3<unsigned char>& c = get_select_color();
    glColor3ub(c.x, c.y, c.z);
    glRecti(0, 0, m_width, -m_height);
    glPopMatrix();
}

GuiNodalBackdrop::GuiNodalBackdrop(GuiNodal& graph, const CoreString& title, const int& x, const int& y)
    : GuiNodalPlainItem(graph, title, x, y)
{
}

void GuiNodalBackdrop::disconnect_from_hierarchy()
{
    const CoreVector<GuiNodalNodeBase*> content = m_content.get_items();
    for (unsigned i = content.get_count(); i-- > 0;) {
        GuiNodalNodeBase* item = content[i];
        if (auto* nested = dynamic_cast<GuiNodalBackdrop*>(item)) nested->m_parent_backdrop = m_parent_backdrop;
        if (m_parent_backdrop) m_parent_backdrop->m_content.add(item);
    }
    if (m_parent_backdrop) m_parent_backdrop->m_content.remove(this);
    // Backdrops that named this one as their parent (without being in its content) follow too.
    for (GuiNodalBackdrop* other : get_graph().get_backdrops())
        if (other->m_parent_backdrop == this) other->m_parent_backdrop = m_parent_backdrop;
    m_content.remove_all();
    m_parent_backdrop = nullptr;
}

GuiNodalNote::GuiNodalNote(GuiNodal& graph, const CoreString& text, const int& x, const int& y)
    : GuiNodalPlainItem(graph, text, x, y)
{
}

GuiNodalSubnet::GuiNodalSubnet(GuiNodal& graph, const CoreString& title, const int& x, const int& y,
                               const CoreString&)
    : GuiNodalPlainItem(graph, title, x, y)
{
}

void GuiNodalPlainItem::draw_mini(GuiDc&)
{
    const RUzuzVec3<unsigned char>& c = get_bg_color();
    glColor3ub(c.x, c.y, c.z);
    glRecti(get_world_x(), -get_world_y(), get_world_x() + m_width, -get_world_y() - m_height);
}
