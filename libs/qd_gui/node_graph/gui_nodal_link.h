#pragma once
// A connection between two items of the node graph, from an output end to
// an input end. Complete links are known to both ends; the graph owns them.
// Shapes and drawing come with the link drawing.

#include "qd_gui/node_graph/gui_nodal_item.h"

class GuiNodalLink : public GuiNodalItem {
public:
    enum LinkState : uint32_t {
        LINK_STATE_NORMAL = 0,
        LINK_STATE_CREATION = 1,
        LINK_STATE_DESTRUCTION = 2,
        LINK_STATE_DND_CREATION = 3
    };
    // A complete link, added to both ends' links.
    GuiNodalLink(GuiNodal& graph, GuiNodalNodeBase& from, GuiNodalNodeBase& to);
    // A link being created from one end; that end is not told.
    GuiNodalLink(GuiNodal& graph, GuiNodalNodeBase* node, bool at_to_end);
    // Leaves both ends' links.
    ~GuiNodalLink() override;
    CORE_DECLARE_CLASS(GuiNodalLink, GuiNodalItem)

    void set_is_highlighted(const bool& on) override { m_highlighted = on; }
    bool get_is_highlighted() const override { return m_highlighted; }
    const LinkState& get_state() const { return m_state; }
    void set_state(const LinkState& state) { m_state = state; }
    GuiNodalNodeBase* get_node_from() const { return m_from; }
    GuiNodalNodeBase* get_node_to() const { return m_to; }
    // Leaves both ends and forgets them.
    void detach();

private:
    LinkState m_state;
    bool m_highlighted = false;
    GuiNodalNodeBase* m_from = nullptr;
    GuiNodalNodeBase* m_to = nullptr;
};
