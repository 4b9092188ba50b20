// Editing connections without aiming at a plug: a detached end dropped back
// on an equivalent plug, quick connect, and nodes or dots inserted on links.

#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_base_object.h"

bool NodalBase::is_reconnecting_on_same_plug(GuiNodalLink* link, GuiNodalNodeZoneAnchor* anchor)
{
    return GuiNodal::is_reconnecting_on_same_plug(link, anchor);
}

bool NodalBase::quick_connect_nodes(NodalBaseObject&, NodalBaseObject&, short) { return false; }

bool NodalBase::quick_connect_nodes(NodalBaseObject&, NodalBaseDot&) { return false; }

bool NodalBase::manage_link_node_insertion(GuiNodalLink&, GuiNodalNode&) { return false; }

void NodalBase::insert_dot(GuiNodalLink& link) { GuiNodal::insert_dot(link); }

void NodalBase::insert_dot(GuiNodalDot& dot, GuiNodalLink& link) { GuiNodal::insert_dot(dot, link); }
