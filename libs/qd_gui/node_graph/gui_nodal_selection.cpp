// The node graph's selection, and moving the selection with grid snapping,
// the magnet, stretching and the resize buttons.
#include <GL/glew.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "qd_gui/core/gui.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_math/ruzuz_color.h"

// ---- Selection -----------------------------------------------------------------------------------------------

bool GuiNodal::add_to_selection(GuiNodalNodeBase& item)
{
    // Other GuiNodalNodeBase objects, such as zone buttons, can be dragged but not selected, so
    // they are refused here before the set or the flag changes.
    if (!dynamic_cast<GuiNodalNode*>(&item) && !dynamic_cast<GuiNodalBackdrop*>(&item) &&
        !dynamic_cast<GuiNodalNote*>(&item) && !dynamic_cast<GuiNodalSubnet*>(&item))
        return false;
    // An item the set already holds returns false, so a caller can tell a real addition from a
    // repeat.
    if (!m_selection.add(&item)) return false;
    item.set_selected(true);
    return true;
}

// The sets are the record of which items carry the flags, so the flags are lowered first. Emptying
// the sets before that would leave items drawn as selected with nothing to reset them. No change
// notice is sent from here; set_selection sends it once the new content is in place.
void GuiNodal::clear_selection()
{
    for (GuiNodalNodeBase* item : m_selection) item->set_selected(false);
    for (GuiNodalNodeBase* item : m_preselection) item->set_is_preselected(false);
    m_selection.remove_all();
    m_preselection.remove_all();
}

void GuiNodal::set_selection(GuiNodalNodeBase& item)
{
    CoreSet<GuiNodalNodeBase*> items;
    items.add(&item);
    set_selection(items);
}

void GuiNodal::set_selection(const CoreSet<GuiNodalNodeBase*>& items)
{
    // Going from empty to empty sends no notice. Setting a non-empty selection to the same items
    // still does.
    if (m_selection.is_empty() && items.is_empty()) return;
    // The argument may be the selection itself.
    const CoreVector<GuiNodalNodeBase*> list = items.get_items();
    clear_selection();
    // Items that add_to_selection refuses are dropped silently, so the resulting selection can be
    // smaller than the argument.
    for (GuiNodalNodeBase* item : list) add_to_selection(*item);
    selection_changed();
}

bool GuiNodal::is_in_selection(GuiNodalItem& item) const
{
    for (GuiNodalNodeBase* selected : m_selection)
        if (selected == &item) return true;
    return false;
}

// Adds to out without clearing it first. With outside_backdrops set, a node contained in a
// backdrop is taken out again whether or not that backdrop is itself selected.
void GuiNodal::get_selected_nodes(CoreSet<GuiNodalNode*>& out, bool outside_backdrops) const
{
    for (GuiNodalNodeBase* item : m_selection)
        if (auto* node = dynamic_cast<GuiNodalNode*>(item)) out.add(node);
    if (!outside_backdrops) return;
    for (GuiNodalBackdrop* backdrop : m_backdrops)
        for (GuiNodalNodeBase* member : backdrop->get_content())
            if (auto* node = dynamic_cast<GuiNodalNode*>(member)) out.remove(node);
}

// kinds is a bit mask: 1 for nodes, 2 for subnets, 4 for notes, 8 for backdrops, so 15 asks for
// all four. Like the other overload it adds to out without clearing it.
void GuiNodal::get_selected_nodes(CoreSet<GuiNodalNodeBase*>& out, short kinds) const
{
    for (GuiNodalNodeBase* item : m_selection) {
        if (((kinds & 1) && dynamic_cast<GuiNodalNode*>(item)) || ((kinds & 2) && dynamic_cast<GuiNodalSubnet*>(item)) ||
            ((kinds & 4) && dynamic_cast<GuiNodalNote*>(item)))
            out.add(item);
    }
    if (!(kinds & 8)) return;
    // This pass runs after the first so it can take back what was added there. With 15, a selected
    // node inside a selected backdrop is left out and the backdrop stands for it. That keeps
    // content from being counted both by itself and through its backdrop.
    for (GuiNodalNodeBase* item : m_selection)
        if (auto* backdrop = dynamic_cast<GuiNodalBackdrop*>(item)) {
            out.add(backdrop);
            for (GuiNodalNodeBase* member : backdrop->get_content()) out.remove(member);
        }
}

void GuiNodal::get_items_in_zone(const RUzuzVec4<int>& rect, CoreSet<GuiNodalNodeBase*>& out) const
{
    // The corners come from a drag that may run in either direction, so they are sorted before the
    // tests.
    const int x0 = std::min(rect.x, rect.z), x1 = std::max(rect.x, rect.z);
    const int y0 = std::min(rect.y, rect.w), y1 = std::max(rect.y, rect.w);
    auto inside = [&](GuiNodalNodeBase& item) {
        if (item.get_is_hidden()) return;
        RUzuzVec2<int> a, b;
        item.get_bbox(a, b);
        // Both comparisons are strict and both bbox corners must pass, so an item that is only
        // partly covered, or that touches the border, is not taken. With x from 10 to 50, an item
        // spanning 10 to 30 is left out and one spanning 11 to 30 passes on that axis.
        auto in = [&](const RUzuzVec2<int>& p) { return x0 < p.x && p.x < x1 && y0 < p.y && p.y < y1; };
        if (in(a) && in(b)) out.add(&item);
    };
    // Nodes that have a parent are skipped; the rectangle picks only top-level ones.
    for (GuiNodalNode* node : m_nodes)
        if (!node->get_parent()) inside(*node);
    for (GuiNodalBackdrop* b : m_backdrops) inside(*b);
    for (GuiNodalNote* n : m_notes) inside(*n);
    for (GuiNodalSubnet* s : m_subnets) inside(*s);
}

// Rebuilds the preselection from scratch for the current rectangle. The old flags are lowered
// before the set is emptied, so an item the rectangle has shrunk away from loses its highlight.
void GuiNodal::manage_preview_rectangle_selection()
{
    for (GuiNodalNodeBase* item : m_preselection) item->set_is_preselected(false);
    m_preselection.remove_all();
    get_items_in_zone(RUzuzVec4<int>(m_selection_corner_a.x, m_selection_corner_a.y, m_selection_corner_b.x,
                                     m_selection_corner_b.y),
                      m_preselection);
    for (GuiNodalNodeBase* item : m_preselection)
        if (!item->get_state_is_active(GuiNodalNodeBase::NODE_STATE_PRESELECTED)) item->set_is_preselected(true);
}

// Ends a click (item given) or a rectangle (item null) and combines the hits with the selection.
// No modifier replaces, Ctrl toggles, Shift adds, and Shift with Ctrl removes.
void GuiNodal::manage_rectangle_selection(bool shift, bool ctrl, GuiNodalNodeBase* item)
{
    CoreSet<GuiNodalNodeBase*> hits;
    if (item) {
        hits.add(item);
    } else {
        for (unsigned i = m_preselection.get_count(); i-- > 0;) m_preselection[i]->set_is_preselected(false);
        m_preselection.remove_all();
        get_items_in_zone(RUzuzVec4<int>(m_selection_corner_a.x, m_selection_corner_a.y, m_selection_corner_b.x,
                                         m_selection_corner_b.y),
                          hits);
    }
    // The result is built in a copy, because set_selection has to lower the flags of the old items
    // and raise those of the new ones.
    CoreSet<GuiNodalNodeBase*> next = m_selection;
    if (!shift && !ctrl) {
        // An empty rectangle without modifiers gives an empty set, which deselects everything.
        next = hits;
    } else if (!shift && ctrl) {
        // Toggle: remove fails for an item that is not there, and only then is it added. A
        // selection of A and B with hits B and C becomes A and C.
        for (unsigned i = hits.get_count(); i-- > 0;)
            if (!next.remove(hits[i])) next.add(hits[i]);
    } else if (shift && !ctrl) {
        for (GuiNodalNodeBase* hit : hits) next.add(hit);
    } else {
        for (GuiNodalNodeBase* hit : hits) next.remove(hit);
    }
    set_selection(next);
    m_state = GRAPH_STATE_IDLE;
    redraw();
}

// Walks the links depth first with an explicit stack, so a long chain cannot exhaust the call
// stack. inputs follows links to their source node, outputs to their target node, and both
// together reach the whole connected group. Nodes already in out when the call starts are not
// entered, so they also block the walk behind them.
void GuiNodal::compute_node_neighbours_recursively(GuiNodalNodeBase& node, CoreSet<GuiNodalNodeBase*>& out,
                                                   const bool& inputs, const bool& outputs)
{
    // Marked before the walk so that cycles end.
    CoreVector<GuiNodalNodeBase*> pending;
    CoreSet<GuiNodalNodeBase*> visited;
    pending.add(&node);
    visited.add(&node);
    CoreVector<GuiNodalNodeBase*> order;
    while (pending.get_count() > 0) {
        GuiNodalNodeBase* current = pending[pending.get_count() - 1];
        pending.remove_fast(pending.get_count() - 1);
        order.add(current);
        CoreVector<GuiNodalLink*> links;
        current->get_connexity(links);
        for (GuiNodalLink* link : links) {
            // A link can lack either end, so each one is tested before its parent node is asked
            // for. The end that belongs to current itself is already in visited and is skipped
            // below.
            GuiNodalNodeBase* ends[2] = {inputs && link->get_node_from() ? link->get_node_from()->get_parent_node() : nullptr,
                                         outputs && link->get_node_to() ? link->get_node_to()->get_parent_node() : nullptr};
            for (GuiNodalNodeBase* end : ends)
                if (end && !out.contains(end) && visited.add(end)) {
                    out.add(end);
                    pending.add(end);
                }
        }
    }
    // The start node is added last and without condition, so a node with no links still yields
    // itself.
    out.add(&node);
}

// Returns true when the double click was consumed. The kind of object under the mouse decides the
// action, and a button is tested first so that its own action mode has the final say.
bool GuiNodal::manage_double_left_click(const bool& shift)
{
    GuiNodalItem* object = m_object_under_mouse;
    if (!object) return false;
    if (auto* button = dynamic_cast<GuiNodalNodeZoneButton*>(object)) {
        if (button->get_action_mode() != GuiNodalNodeZoneButton::BUTTON_ACTION_DOUBLE_CLICK) return false;
        button->click();
        m_backdrop_update_pending = true;
        return true;
    }
    if (auto* node = dynamic_cast<GuiNodalNode*>(object)) {
        CoreSet<GuiNodalNodeBase*> set;
        // A plain double click selects the node and everything upstream of it. With Shift the walk
        // follows outputs too.
        compute_node_neighbours_recursively(*node, set, true, shift);
        set_selection(set);
        return true;
    }
    if (auto* backdrop = dynamic_cast<GuiNodalBackdrop*>(object)) {
        set_selection(backdrop->get_content());
        return true;
    }
    if (auto* link = dynamic_cast<GuiNodalLink*>(object)) {
        // A link with a loose end gets no dot, yet the click still counts as handled.
        if (link->get_node_from() && link->get_node_to()) insert_dot(*link);
        return true;
    }
    return false;
}

// ---- Moving ------------------------------------------------------------------------------------------------------

int GuiNodal::get_drop_alpha() const { return m_drop_animation->value; }

// Records what move_selection and cancel_move_selection need for one gesture. m_state must already
// say whether this is a move or a resize, since it decides what is saved. If the preselected item
// is not a GuiNodalNodeBase, m_moved_item stays null and both of those return at once.
void GuiNodal::start_move_selection(int dx, int dy)
{
    m_moved_item = dynamic_cast<GuiNodalNodeBase*>(m_preselected_item);
    if (!m_moved_item) return;
    m_move_start_pos = m_moved_item->get_local_pos();
    auto* button = dynamic_cast<GuiNodalNodeZoneButton*>(m_moved_item);
    m_plug_resize = m_state == GRAPH_STATE_NODE_RESIZE && button &&
                    button->get_shape() == GuiNodalNodeZoneButton::SHAPE_PLUG;
    if (m_plug_resize) button->drag_begin();
    m_start_positions.remove_all();
    m_saved_mode_nodes.remove_all();
    if (m_state == GRAPH_STATE_NODE_MOVE) {
        // Positions are stored in selection order and cancel_move_selection pairs them by index,
        // so the selection must not change while the gesture runs.
        for (GuiNodalNodeBase* item : m_selection) m_start_positions.add(item->get_local_pos());
        m_stretch_distances.remove_all();
        if (m_move_mode) {
            // Starting at 1 keeps the division in move_selection valid when the moved item is the
            // only one selected and its distance is 0.
            m_stretch_radius = 1.0;
            for (GuiNodalNodeBase* item : m_selection) {
                const float ddx = float(item->get_local_x() - m_move_start_pos.x);
                const float ddy = float(item->get_local_y() - m_move_start_pos.y);
                // Distance from the grabbed item, cut to a whole number: an offset of (3, 4) gives
                // 5, and (5, 5) gives 7.
                const double d = double(int(std::sqrt(ddx * ddx + ddy * ddy)));
                m_stretch_distances.add(d);
                m_stretch_radius = std::max(m_stretch_radius, d);
            }
        }
        if (m_magnet) {
            m_downstream_anchors.remove_all();
            m_input_anchor_offsets.remove_all();
            if (auto* node = dynamic_cast<GuiNodalNode*>(m_moved_item)) {
                CoreVector<GuiNodalLink*> links;
                // Anchors at the far end of the outgoing links. magnet_coord tries to level the
                // moved node's centre with them.
                node->get_connexity_from(links);
                for (unsigned i = links.get_count(); i-- > 0;)
                    if (links[i]->get_node_to()) m_downstream_anchors.add(links[i]->get_node_to());
                links.remove_all();
                node->get_connexity_to(links);
                for (unsigned i = links.get_count(); i-- > 0;)
                    if (links[i]->get_node_to())
                        m_input_anchor_offsets.add(links[i]->get_node_to()->get_world_y() - node->get_world_y());
            }
        }
    }
    m_axis_factors = RUzuzVec2<int>(1, 1);
    // Shift is read here once for the axis lock, so pressing or releasing it later in the gesture
    // does not change the locked axis.
    if (Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT)) {
        if (m_plug_resize) {
            for (GuiNodalNodeBase* item : m_selection)
                if (auto* node = dynamic_cast<GuiNodalNode*>(item)) {
                    const int m = int(node->get_zones_display_mode());
                    // In a plug resize m_start_positions holds display modes instead of positions,
                    // with the mode in both x and y. Entry i belongs to m_saved_mode_nodes[i], and
                    // cancel_move_selection reads it back from x.
                    m_start_positions.add(RUzuzVec2<int>(m, m));
                    m_saved_mode_nodes.add(node);
                }
        } else if (2 * std::abs(dy) < std::abs(dx)) {
            // One axis is locked only if the other travelled more than twice as far. With dx 10
            // and dy 4, 8 is below 10 and the move stays horizontal; with dx 10 and dy 6 neither
            // test holds and both axes stay free.
            m_axis_factors.y = 0;
        } else if (2 * std::abs(dx) < std::abs(dy)) {
            m_axis_factors.x = 0;
        }
    }
}

// With grid snap, magnet or a resize, dx and dy are measured from the start of the gesture and
// turned here into the step still missing from the current position. In a plain move they go
// straight to the items, so they must already be a step.
void GuiNodal::move_selection(int dx, int dy)
{
    GuiNodalNodeBase* moved = m_moved_item;
    if (!moved) return;
    const bool resizing = m_state == GRAPH_STATE_NODE_RESIZE;
    if (m_grid_snap || resizing) {
        // A move takes dy upwards while positions grow downwards, hence the sign; a resize uses dy
        // as it is. For a move from y 100 with dy 30 the target is 70, and an item now at 80 gets
        // a step of 10.
        const int s = resizing ? 1 : -1;
        RUzuzVec2<int> target(m_move_start_pos.x + dx, m_move_start_pos.y + s * dy);
        // A plug resize is not snapped to the grid, although it still goes through the same
        // conversion to a step.
        if (m_grid_snap && !m_plug_resize) snap_coord(target);
        dx = target.x - moved->get_local_x();
        dy = s * (target.y - moved->get_local_y());
    } else if (m_magnet) {
        RUzuzVec2<int> top_left(m_move_start_pos.x + dx, m_move_start_pos.y - dy);
        RUzuzVec2<int> centre = top_left, bottom_right = top_left;
        // A dot is treated as a point, so its three reference positions stay equal.
        if (!dynamic_cast<GuiNodalDot*>(moved)) {
            centre = RUzuzVec2<int>(top_left.x + moved->get_width() / 2, top_left.y + moved->get_height() / 2);
            bottom_right = RUzuzVec2<int>(top_left.x + moved->get_width(), top_left.y + moved->get_height());
        }
        magnet_coord(top_left, centre, bottom_right);
        dx = top_left.x - moved->get_local_x();
        dy = moved->get_local_y() - top_left.y;
    }
    // Applied after snapping and the magnet, so a locked axis gets a step of 0 whatever they
    // proposed.
    dx *= m_axis_factors.x;
    dy *= m_axis_factors.y;
    if (resizing) {
        auto* button = dynamic_cast<GuiNodalNodeZoneButton*>(moved);
        if (!button) return;
        button->drag(RUzuzVec2<int>(dx, dy));
        // Here Shift is read on each call: while it is held, the other selected nodes take over
        // the display mode of the node that owns the button.
        if (m_plug_resize && Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT)) {
            auto* own = dynamic_cast<GuiNodalNode*>(button->get_parent_node());
            if (own)
                for (GuiNodalNodeBase* item : m_selection)
                    if (auto* node = dynamic_cast<GuiNodalNode*>(item))
                        if (node != own) node->set_zones_display_mode(own->get_zones_display_mode(), false);
        }
        return;
    }
    if (!m_move_mode) {
        for (GuiNodalNodeBase* item : m_selection) item->move(dx, dy);
        return;
    }
    for (unsigned i = 0; i < m_selection.get_count(); ++i) {
        // An item without a recorded distance counts as 0 and moves the full step.
        const double d = i < m_stretch_distances.get_count() ? m_stretch_distances[i] : 0.0;
        // The share falls off with distance from the grabbed item. With a radius of 100, an item
        // at distance 25 gets 0.75, so a step of 20 moves it 15, and the farthest item stays where
        // it is.
        const double f = std::clamp((m_stretch_radius - d) / m_stretch_radius, 0.0, 1.0);
        m_selection[i]->move(int(double(dx) * f), int(double(dy) * f));
    }
}

// Gathers everything the gesture carried, hands it to end_move_selection and only then drops the
// gesture state. Clearing m_moved_item turns later move_selection calls into no-ops until the next
// start.
void GuiNodal::stop_move_selection(bool inserted)
{
    CoreSet<GuiNodalNodeBase*> moved;
    get_selected_nodes(moved, 15);
    // A selected backdrop carries its content, nested backdrops' too.
    CoreVector<GuiNodalBackdrop*> pending;
    for (GuiNodalNodeBase* item : m_selection)
        if (auto* backdrop = dynamic_cast<GuiNodalBackdrop*>(item)) pending.add(backdrop);
    CoreSet<GuiNodalBackdrop*> seen;
    while (pending.get_count() > 0) {
        GuiNodalBackdrop* backdrop = pending[pending.get_count() - 1];
        pending.remove_fast(pending.get_count() - 1);
        // A backdrop can be queued both because it is selected and because another one contains
        // it; seen makes sure it is expanded once.
        if (!seen.add(backdrop)) continue;
        for (GuiNodalNodeBase* member : backdrop->get_content()) {
            // get_selected_nodes took the content of selected backdrops out, so it is put back
            // here.
            moved.add(member);
            if (auto* nested = dynamic_cast<GuiNodalBackdrop*>(member)) pending.add(nested);
        }
    }
    end_move_selection(moved, inserted);
    m_start_positions.remove_all();
    m_saved_mode_nodes.remove_all();
    m_moved_item = nullptr;
    update_backdrops();
}

// Checks which backdrop holds which item after a move. Every backdrop is checked against the
// selected items, then the selected backdrops are checked again against all nodes, notes and
// subnets, since items that stayed still may now lie under them.
void GuiNodal::update_backdrops()
{
    CoreSet<GuiNodalNodeBase*> selection;
    get_selected_nodes(selection, 15);
    if (selection.is_empty()) return;
    // Stale world positions are recomputed before any backdrop is asked to check its content.
    for (unsigned i = selection.get_count(); i-- > 0;)
        if (selection[i]->get_world_pos_is_dirty()) selection[i]->compute_world_pos();
    CoreVector<GuiNodalBackdrop*> moved;
    // The loop runs over a copy, so a change to m_backdrops during the checks cannot disturb it.
    const CoreVector<GuiNodalBackdrop*> backdrops = m_backdrops.get_items();
    for (GuiNodalBackdrop* b : backdrops) {
        if (b->get_is_selected()) moved.add(b);
        b->check_content(selection);
    }
    if (moved.get_count() == 0) return;
    // A moved backdrop picks up or drops the items under its new place.
    CoreSet<GuiNodalNodeBase*> items;
    for (GuiNodalNode* n : m_nodes) items.add(n);
    for (GuiNodalNote* n : m_notes) items.add(n);
    for (GuiNodalSubnet* s : m_subnets) items.add(s);
    for (GuiNodalBackdrop* b : moved) b->check_content(items);
}

// Commits a resize. The follow-up depends on whether a node or a backdrop owns the button, and
// drag_end comes last, after the owner has been handled. The gesture state is reset even when no
// button is found, so the graph always returns to idle.
void GuiNodal::end_resize_selection_gesture()
{
    auto* button = dynamic_cast<GuiNodalNodeZoneButton*>(m_preselected_item);
    if (button) {
        GuiNodalNodeBase* owner = button->get_parent_node();
        if (auto* node = dynamic_cast<GuiNodalNode*>(owner)) {
            CoreSet<GuiNodalNode*> nodes;
            get_selected_nodes(nodes, false);
            // The owner need not be selected, so it is added explicitly; the set absorbs it if it
            // already is.
            nodes.add(node);
            // The flag is raised only around apply_nodes_property, so it must be lowered again
            // straight after the call.
            m_is_move_issuer = true;
            apply_nodes_property(nodes);
            m_is_move_issuer = false;
        }
        if (auto* backdrop = dynamic_cast<GuiNodalBackdrop*>(owner)) {
            // The body as resized.
            backdrop->update_content(get_dc());
            const CoreVector<GuiNodalNode*> nodes = m_nodes.get_items();
            for (GuiNodalNode* n : nodes) backdrop->check_content(*n);
        }
        if (owner) end_resize_selection(*owner);
        button->drag_end(true);
    }
    m_start_positions.remove_all();
    m_saved_mode_nodes.remove_all();
    m_moved_item = nullptr;
    m_state = GRAPH_STATE_IDLE;
}

// Undoes the gesture by moving back over the distance from the current position to the saved one,
// using the same calls as move_selection. Leaves m_state for the caller to reset.
void GuiNodal::cancel_move_selection()
{
    if (!m_moved_item) return;
    if (m_state == GRAPH_STATE_NODE_RESIZE) {
        if (auto* button = dynamic_cast<GuiNodalNodeZoneButton*>(m_moved_item)) {
            button->drag(RUzuzVec2<int>(m_move_start_pos.x - button->get_local_x(),
                                        m_move_start_pos.y - button->get_local_y()));
            button->drag_end(false);
        }
        for (unsigned i = 0; i < m_saved_mode_nodes.get_count() && i < m_start_positions.get_count(); ++i)
            m_saved_mode_nodes[i]->set_zones_display_mode(GuiNodalNode::ZoneDisplay(m_start_positions[i].x), false);
    } else {
        for (unsigned i = 0; i < m_selection.get_count() && i < m_start_positions.get_count(); ++i) {
            GuiNodalNodeBase* item = m_selection[i];
            // y is negated because move takes it upwards. An item saved at y 100 and now at 130
            // gets 30, which brings it back up to 100.
            item->move(m_start_positions[i].x - item->get_local_x(), -(m_start_positions[i].y - item->get_local_y()));
        }
    }
    m_start_positions.remove_all();
    m_saved_mode_nodes.remove_all();
    m_moved_item = nullptr;
}

void GuiNodal::manage_drop_selection()
{
    const CoreVector<GuiNodalNodeBase*> items = m_selection.get_items();
    // Works on a copy because removal can change the selection. Removing one node may take others
    // with it, so m_live is asked first: the lookup needs only the pointer, while dynamic_cast
    // would read the object.
    for (GuiNodalNodeBase* item : items)
        if (m_live.contains(item) && dynamic_cast<GuiNodalNode*>(item)) remove_node(*item);
}

// Rounds each coordinate to the nearest multiple of the grid size, with halves going away from
// zero. A size below 1 leaves the point alone, which also avoids a division by zero in the modulo.
void GuiNodal::snap_coord(RUzuzVec2<int>& point) const
{
    const int g = m_grid_size;
    if (g < 1) return;
    auto snap = [g](int& a) {
        const float half = float(g) / 2.0f;
        // Half a cell is added away from zero and the remainder cut off. With a grid of 20, 29
        // becomes 39 and then 20, 30 becomes 40, and -29 becomes -39 and then -20.
        const int c = a <= 0 ? int(float(a) - half) : int(float(a) + half);
        a = c - c % g;
    };
    snap(point.x);
    snap(point.y);
}

// Aligns the moved item with the closest candidate, each axis on its own. Only top_left is
// corrected; centre and bottom_right are just read. m_magnet_state receives 0 for nothing near, 1
// for near and 2 for locked, plus 4 when the match is on a centre or an input anchor.
void GuiNodal::magnet_coord(RUzuzVec2<int>& top_left, RUzuzVec2<int>& centre, RUzuzVec2<int>& bottom_right)
{
    // The previous state must be read before the reset below, because an edge that was locked is
    // held over a longer distance than a new one.
    const bool was_locked[2] = {m_magnet_state[0] == 2, m_magnet_state[1] == 2};
    m_magnet_state[0] = m_magnet_state[1] = 0;
    const int T = round(m_zoom_ratio_r * 10.0f);
    CoreVector<GuiNodalNodeBase*> candidates;
    // Selected items are left out, otherwise the moved item would match itself at distance 0.
    for (GuiNodalNote* n : m_notes)
        if (!n->get_is_culled() && !m_selection.contains(n)) candidates.add(n);
    for (GuiNodalBackdrop* b : m_backdrops)
        if (!b->get_is_culled() && !m_selection.contains(b)) candidates.add(b);
    for (GuiNodalNodeBase* item : m_visible_nodes)
        if (!m_selection.contains(item)) candidates.add(item);
    for (int axis = 0; axis < 2; ++axis) {
        auto at = [axis](const RUzuzVec2<int>& v) { return axis == 0 ? v.x : v.y; };
        const int tl = at(top_left), c = at(centre), br = at(bottom_right);
        int best = INT_MAX, mode = -1, value = 0, offset = 0;
        auto test = [&](int v, int against, int m, int o = 0) {
            const int d = std::abs(v - against);
            // The comparison is strict, so of two equally close matches the first one tested wins.
            // Modes: 0 top left, 1 centre, 2 bottom right, 3 input anchor.
            if (d < best) {
                best = d;
                mode = m;
                value = v;
                offset = o;
            }
        };
        for (GuiNodalNodeBase* item : candidates) {
            const int p = axis == 0 ? item->get_world_x() : item->get_world_y();
            const int l = dynamic_cast<GuiNodalDot*>(item) ? 0 : (axis == 0 ? item->get_width() : item->get_height());
            // Both edges of the candidate are tried against both edges of the moved item, so items
            // can line up or sit edge to edge.
            test(p, tl, 0);
            test(p, br, 2);
            test(p + l, tl, 0);
            test(p + l, br, 2);
            test(p + l / 2, c, 1);
            if (axis == 1)
                for (int o : m_input_anchor_offsets) test(p + l / 2, tl + o, 3, o);
        }
        if (axis == 1)
            for (GuiNodalNodeBase* anchor : m_downstream_anchors) test(anchor->get_world_y(), c, 1);
        if (mode < 0) continue;
        // With T at 10, a new match locks below 5 and only shows its guide from 5 to 9. An edge
        // that is already locked holds up to 9, so it does not flicker at the limit.
        const int threshold = was_locked[axis] ? T : T / 2;
        int& target = axis == 0 ? top_left.x : top_left.y;
        const bool centred = mode == 1 || mode == 3;
        if (best < threshold) {
            if (mode == 0) target = value;
            else if (mode == 1) target += value - c;
            else if (mode == 2) target += value - br;
            else target += value - (tl + offset);
            m_magnet_state[axis] = centred ? 6 : 2;
        } else if (best < T) {
            m_magnet_state[axis] = centred ? 5 : 1;
        } else {
            // The old guide value stays, but the state is 0 and draw_magnet_guides skips this
            // axis.
            continue;
        }
        (axis == 0 ? m_magnet_guides.x : m_magnet_guides.y) = value;
    }
}

namespace {
// Shifts the brightness of the background so lines stand out on light and dark alike: a value of
// 0.8 drops to 0.6, and 0.2 rises to 0.45.
void guide_color(const RUzuzVec3<float>& bg, float& r, float& g, float& b)
{
    float hsv[3];
    ruzuz_rgb_to_hsv(bg.x, bg.y, bg.z, hsv[0], hsv[1], hsv[2]);
    hsv[2] = hsv[2] > 0.5f ? hsv[2] * 0.75f : hsv[2] + 0.25f;
    ruzuz_hsv_to_rgb(hsv, r, g, b);
}
}  // namespace

// Draws the two axes as solid lines and the grid as marks where its lines cross. The view area
// holds the horizontal range in x and y and the vertical range in z and w.
void GuiNodal::draw_snap() const
{
    // A grid below 1 would never end.
    if (m_grid_size < 1) return;
    float r, g, b;
    guide_color(m_bg_color, r, g, b);
    const RUzuzVec4<int>& V = m_view_area;
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_LINE_BIT | GL_ENABLE_BIT);
    glLineWidth(1.0f);
    glColor3f(r, g, b);
    glBegin(GL_LINES);
    glVertex2i(V.x + 5, 0);
    glVertex2i(V.y - 5, 0);
    glVertex2i(0, V.z + 5);
    glVertex2i(0, V.w - 5);
    glEnd();
    int scale = 1;
    // Doubles the spacing as the view zooms out so the marks do not crowd: a zoom of 0.5 gives 2,
    // 0.2 gives 4 and 0.1 gives 8. The cap ends the loop even for a zoom of 0.
    if (m_zoom_ratio <= 0.5f) {
        scale = 2;
        while (0.5f / float(scale) >= m_zoom_ratio && scale < (1 << 20)) scale *= 2;
    }
    // 64 bits, because the grid size times a large scale can exceed an int.
    const int64_t step = int64_t(m_grid_size) * scale;
    // Rounds outwards to a multiple of the step, so marks stay fixed to the graph while the view
    // scrolls. With a step of 20, a left edge at -30 starts at -40.
    auto first = [step](int v) { return int64_t(std::floor(double(v) / double(step))) * step; };
    auto last = [step](int v) { return int64_t(std::ceil(double(v) / double(step))) * step; };
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    // The vertical lines go into the stencil buffer only, with colour writes off. The horizontal
    // lines are then drawn only where the stencil is 1, which leaves just the crossings visible.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    glBegin(GL_LINES);
    for (int64_t x = first(V.x); x <= last(V.y); x += step)
        if (x != 0) {
            glVertex2d(double(x), double(first(V.z)));
            glVertex2d(double(x), double(last(V.w)));
        }
    glEnd();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Colour writes must be back on before this pass, and the stencil is now only read.
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glColor3f(r, g, b);
    glBegin(GL_LINES);
    for (int64_t y = first(V.z); y <= last(V.w); y += step)
        if (y != 0) {
            glVertex2d(double(first(V.x)), double(y));
            glVertex2d(double(last(V.y)), double(y));
        }
    glEnd();
    glPopAttrib();
}

// Draws one line across the view for each axis whose state magnet_coord left above 0, so it shows
// the outcome of the last magnet_coord call.
void GuiNodal::draw_magnet_guides() const
{
    float r, g, b;
    guide_color(m_bg_color, r, g, b);
    const RUzuzVec4<int>& V = m_view_area;
    glPushAttrib(GL_LINE_BIT | GL_CURRENT_BIT);
    glLineWidth(1.0f);
    for (int axis = 0; axis < 2; ++axis) {
        const int state = m_magnet_state[axis];
        if (!state) continue;
        // Bit 4 marks a centre or anchor match, shown in red; edge matches use the colour derived
        // from the background.
        if (state & 4) glColor4f(0.75f, 0.0f, 0.0f, 0.3f);
        else glColor4f(r, g, b, 0.3f);
        glBegin(GL_LINES);
        if (axis == 0) {
            glVertex2i(m_magnet_guides.x, V.z + 5);
            glVertex2i(m_magnet_guides.x, V.w - 5);
        } else {
            // Guide positions grow downwards like item positions, while drawing has y upwards, so
            // the value is negated.
            glVertex2i(V.x + 5, -m_magnet_guides.y);
            glVertex2i(V.y - 5, -m_magnet_guides.y);
        }
        glEnd();
    }
    glPopAttrib();
}
