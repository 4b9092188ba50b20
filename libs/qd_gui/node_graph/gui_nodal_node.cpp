#include "qd_gui/node_graph/gui_nodal_node.h"

#include <GL/gl.h>

#include <algorithm>

#include "qd_gl/gl_utils.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"

CORE_IMPLEMENT_CLASS(GuiNodalNode, GuiNodalNodeBase)
CORE_IMPLEMENT_CLASS(GuiNodalDot, GuiNodalNode)

GuiNodalNode::GuiNodalNode(GuiNodal& graph, const CoreString& name, const int& x, const int& y,
                           const unsigned& anchors)
    : GuiNodalNodeBase(nullptr, graph, x, y, anchors)
{
    m_header = new GuiNodalNodeZoneHeader(*this, name, nullptr);
    set_selectable();
}

void GuiNodalNode::on_child_deleted(GuiNodalNodeBase& child)
{
    // By address: the header is half destroyed.
    if (static_cast<const void*>(m_header) == static_cast<const void*>(&child)) m_header = nullptr;
}

void GuiNodalNode::update_content(GuiDc& dc)
{
    int header_width = 0, header_height = 0;
    if (m_header) {
        m_header->update_content(dc);
        // Room for the plug button beside the title.
        header_width = m_header->get_width() + m_header->get_border_size() + 12;
        header_height = m_header->get_height();
    }
    m_width = std::max(60, header_width);
    m_height = header_height + 10;
    if (GuiNodalNodeZoneAnchor* a = get_left_anchor()) a->set_local_pos(0, -m_height / 2);
    if (GuiNodalNodeZoneAnchor* a = get_right_anchor()) a->set_local_pos(m_width, -m_height / 2);
    if (GuiNodalNodeZoneAnchor* a = get_up_anchor()) a->set_local_pos(m_width / 2, 0);
    if (GuiNodalNodeZoneAnchor* a = get_bottom_anchor()) a->set_local_pos(m_width / 2, -m_height);
    for (GuiNodalNodeBase* child : get_children())
        if (child != static_cast<GuiNodalNodeBase*>(m_header)) child->update_content(dc);
    compute_world_pos();
    set_computed_width(m_width);
    set_computed_height(m_height);
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
}

void GuiNodalNode::draw(GuiDc& dc)
{
    glPushMatrix();
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    const RUzuzVec3<unsigned char>& body = get_bg_color();
    adjust_color(body, get_is_ghost(), false);
    draw_round_rect(GuiWidget::Roundness(15), 0, 0, m_width, m_height, true);
    const RUzuzVec3<unsigned char>& border = get_border_color();
    adjust_color(border, get_is_ghost(), false);
    draw_round_rect(GuiWidget::Roundness(15), 0, 0, m_width, m_height, false);
    for (GuiNodalNodeBase* child : get_children()) child->_draw(dc);
    glPopMatrix();
}

void GuiNodalNode::draw_select(GuiDc& dc)
{
    glPushMatrix();
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    const RUzuzVec3<unsigned char>& c = get_select_color();
    glColor3ub(c.x, c.y, c.z);
    glRecti(0, 0, m_width, -m_height);
    for (GuiNodalNodeBase* child : get_children()) child->_draw_select(dc);
    glPopMatrix();
}

GuiNodalDot::GuiNodalDot(GuiNodal& graph, const unsigned& anchors, const int& size)
    : GuiNodalNode(graph, "", 0, 0, anchors)
{
    m_width = m_height = size;
}

void GuiNodalDot::update_content(GuiDc&)
{
    compute_world_pos();
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
}

void GuiNodalDot::draw(GuiDc&)
{
    glPushMatrix();
    glTranslatef(float(get_world_x() + m_width / 2), float(-get_world_y() - m_height / 2), 0.0f);
    const RUzuzVec3<unsigned char>& c = get_bg_color();
    glColor3ub(c.x, c.y, c.z);
    GlUtils::draw_circle(m_width / 2.0, 1.0, 10, true);
    glPopMatrix();
}

void GuiNodalNode::draw_mini(GuiDc&)
{
    const RUzuzVec3<unsigned char>& c = get_bg_color();
    glColor3ub(c.x, c.y, c.z);
    glRecti(get_world_x(), -get_world_y(), get_world_x() + m_width, -get_world_y() - m_height);
}
