#pragma once
// The links of the node-graph view. A link is drawn to the nearest shown
// item above each end, so links into a collapsed context meet its node.

#include "qd_gui/node_graph/gui_nodal_link.h"

class NodalBaseLink : public GuiNodalLink {
public:
    NodalBaseLink(GuiNodal& graph, GuiNodalNodeBase& from, GuiNodalNodeBase& to);
    // node becomes the to end when node_is_to, the from end otherwise.
    NodalBaseLink(GuiNodal& graph, GuiNodalNodeBase* node, bool node_is_to);
    // The widget's items are not copyable.
    NodalBaseLink(const NodalBaseLink&) = delete;
    NodalBaseLink& operator=(const NodalBaseLink&) = delete;
    CORE_DECLARE_CLASS(NodalBaseLink, GuiNodalLink)

    GuiNodalNodeBase* get_display_node_from() const override;
    GuiNodalNodeBase* get_display_node_to() const override;
    // The link, its state and both ends at log level 3.
    void debug() const override;
};
