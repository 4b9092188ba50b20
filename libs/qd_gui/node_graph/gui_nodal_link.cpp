#include "qd_gui/node_graph/gui_nodal_link.h"

#include "qd_gui/node_graph/gui_nodal.h"

CORE_IMPLEMENT_CLASS(GuiNodalLink, GuiNodalItem)

GuiNodalLink::GuiNodalLink(GuiNodal& graph, GuiNodalNodeBase& from, GuiNodalNodeBase& to)
    : GuiNodalItem(graph), m_state(LINK_STATE_NORMAL), m_from(&from), m_to(&to)
{
    from.add_link(this);
    if (&to != &from) to.add_link(this);
    set_selectable();
}

GuiNodalLink::GuiNodalLink(GuiNodal& graph, GuiNodalNodeBase* node, bool at_to_end)
    : GuiNodalItem(graph), m_state(LINK_STATE_CREATION)
{
    if (at_to_end) m_to = node;
    else m_from = node;
}

GuiNodalLink::~GuiNodalLink()
{
    detach();
    get_graph().forget_link(*this);
}

void GuiNodalLink::detach()
{
    if (m_from) m_from->remove_link(this);
    if (m_to) m_to->remove_link(this);
    m_from = m_to = nullptr;
}
