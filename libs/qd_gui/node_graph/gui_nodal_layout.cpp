// The graph's side of backdrop upkeep and of layouts: the requests settled
// at the next content update, and the items a layout moves.
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_node.h"

// An empty request set stands for everything: all backdrops are then checked against all items.
// Otherwise each backdrop looks only at the items that asked. Either way the pending mark is
// cleared last, once the contents are settled.
void GuiNodal::complete_backdrop_update_request()
{
    if (!m_backdrop_update_requests.is_empty()) {
        // A copy: a check may not touch the set, but the set must not move under the loop.
        const CoreSet<GuiNodalNodeBase*> requests = m_backdrop_update_requests;
        const CoreVector<GuiNodalBackdrop*> backdrops = m_backdrops.get_items();
        for (unsigned i = backdrops.get_count(); i-- > 0;) backdrops[i]->check_content(requests);
        m_backdrop_update_requests.remove_all();
    } else {
        update_all_backdrops();
    }
    m_backdrop_update_pending = false;
}

void GuiNodal::update_all_backdrops()
{
    // The list is copied before any check_content call, so the loops below do not depend on
    // m_backdrops staying as it is.
    const CoreVector<GuiNodalBackdrop*> backdrops = m_backdrops.get_items();
    CoreSet<GuiNodalNodeBase*> all_backdrops;
    for (GuiNodalBackdrop* b : backdrops) all_backdrops.add(b);
    // Nesting among backdrops first, then the items.
    for (unsigned i = backdrops.get_count(); i-- > 0;) backdrops[i]->check_content(all_backdrops);
    CoreSet<GuiNodalNodeBase*> items;
    for (GuiNodalNode* n : m_nodes) items.add(n);
    for (GuiNodalNote* n : m_notes) items.add(n);
    for (GuiNodalSubnet* s : m_subnets) items.add(s);
    for (unsigned i = backdrops.get_count(); i-- > 0;) backdrops[i]->check_content(items);
}

// Adds to out without clearing it first. A backdrop stands for what it holds, so its content is
// taken out again here and is picked up later by apply_layout.
void GuiNodal::get_layoutable_nodes(CoreSet<GuiNodalNodeBase*>& out, bool selection_only) const
{
    CoreSet<GuiNodalNodeBase*> excluded;
    if (selection_only) {
        for (GuiNodalNodeBase* item : m_selection) {
            if (auto* b = dynamic_cast<GuiNodalBackdrop*>(item)) {
                out.add(b);
                for (GuiNodalNodeBase* member : b->get_content()) excluded.add(member);
            } else if (dynamic_cast<GuiNodalNode*>(item) || dynamic_cast<GuiNodalSubnet*>(item)) {
                out.add(item);
            }
        }
    } else {
        for (GuiNodalBackdrop* b : m_backdrops) {
            out.add(b);
            for (GuiNodalNodeBase* member : b->get_content()) excluded.add(member);
        }
        for (GuiNodalNode* n : m_nodes) out.add(n);
        for (GuiNodalSubnet* s : m_subnets) out.add(s);
    }
    // Done last because a member may be added after its backdrop: for a selection of a backdrop
    // and a node inside it, out first gets both and ends with the backdrop alone, whichever came
    // first.
    for (GuiNodalNodeBase* item : excluded) out.remove(item);
}

void GuiNodal::apply_layout(CoreVector<GuiNodalNodeBase*>& items, bool)
{
    // The index starts at the old count and goes down, so the members appended below are not
    // visited themselves. With 3 items it takes 2, 1 and 0 while new ones land from 3 on.
    for (unsigned i = items.get_count(); i-- > 0;) {
        auto* backdrop = dynamic_cast<GuiNodalBackdrop*>(items[i]);
        if (!backdrop) continue;
        CoreSet<GuiNodalNodeBase*> hierarchy;
        backdrop->get_node_hierarchy(hierarchy, true);
        for (GuiNodalNodeBase* member : hierarchy) {
            member->compute_world_pos();
            if (member != backdrop) items.add(member);
        }
    }
}

void GuiNodal::get_nodes_and_backdrops(CoreSet<GuiNodalNodeBase*>& out) const
{
    for (GuiNodalNode* n : m_nodes) out.add(n);
    for (GuiNodalBackdrop* b : m_backdrops) out.add(b);
}

// Replaces what out held, where get_nodes_and_backdrops adds to it.
void GuiNodal::get_nodes_outside_backdrops(CoreSet<GuiNodalNode*>& out) const
{
    out = m_nodes;
    for (GuiNodalBackdrop* b : m_backdrops)
        for (GuiNodalNodeBase* member : b->get_content())
            if (auto* n = dynamic_cast<GuiNodalNode*>(member)) out.remove(n);
}
