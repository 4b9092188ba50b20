// The node graph's interaction state machine, its picking pass and hover
// highlighting.
#include <GL/glew.h>

#include <algorithm>
#include <climits>
#include <vector>
#include <utility>

#include "qd_gui/core/gui.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/application/gui_app.h"
#include "qd_of/of_command.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_dnd_data.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_link_pair.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"

namespace {
// The text is compared with the names in turn, and the first match ends the search. An empty list
// gives false.
bool is_one_of(const CoreString& event, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (event == name) return true;
    return false;
}

// A dynamic_cast of null gives null, so no item at all counts as false. Links, anchors and buttons
// are false as well: a click on them takes other paths in manage_left_release, and the pointer
// gets no move cursor over them.
bool is_top_level_kind(const GuiNodalItem* item)
{
    return dynamic_cast<const GuiNodalNode*>(item) || dynamic_cast<const GuiNodalBackdrop*>(item) ||
           dynamic_cast<const GuiNodalSubnet*>(item) || dynamic_cast<const GuiNodalNote*>(item);
}

constexpr int kEscape = 65307;

// Widens the box (graph units, y up: left, right, bottom, top) by an item
// and its parts: each part's box grown by its node's scale s (a button's
// drawing by the screen ratio r when larger), plus what its drawing reaches
// around its place (an anchor's pick zone, a button's shape).
void widen_pick_box(const GuiNodalNodeBase& item, const double& s, const double& r, RUzuzVec4<double>& box)
{
    // A button takes the larger of the two factors. With s = 1 and r = 4, a button 20 units wide
    // counts as 80 wide, plus a reach of 24 * 4 = 96 on each side, while another part at the same
    // scale keeps its 20 and a reach of 24.
    const double f = dynamic_cast<const GuiNodalNodeZoneButton*>(&item) ? std::max(s, r) : s;
    double reach = 24.0 * f;
    if (auto* anchor = dynamic_cast<const GuiNodalNodeZoneAnchor*>(&item)) {
        const RUzuzVec4<int>& z = anchor->get_select_zone();
        reach += std::max({std::abs(z.x), std::abs(z.y), std::abs(z.z), std::abs(z.w)}) * f;
    }
    // Items keep y growing downwards and the box has y up, hence the minus sign; y1 is the item's
    // top edge. For world y 100, height 40 and f = 1, the box must hold -100 + 24 = -76 at the top
    // and -100 - 40 - 24 = -164 at the bottom.
    const double x0 = item.get_world_x(), y1 = -double(item.get_world_y());
    box.x = std::min(box.x, x0 - reach);
    box.y = std::max(box.y, x0 + item.get_width() * f + reach);
    box.z = std::min(box.z, y1 - item.get_height() * f - reach);
    box.w = std::max(box.w, y1 + reach);
    // The caller's s goes down the whole tree, so parts grow by the scale of the node the walk
    // began with and not by one of their own. Slots in the child list can be null.
    for (const GuiNodalNodeBase* child : item.get_made_children())
        if (child) widen_pick_box(*child, s, r, box);
}
}  // namespace

// ---- Mouse -----------------------------------------------------------------------------------------------

void GuiNodal::update_mouse_location() { m_graph_mouse_pos = compute_graph_coords(m_mouse_pos.x, m_mouse_pos.y); }

// The test is for the graph itself: with another widget lying under the pointer, even one placed
// over the graph, the answer is false and process_interaction_event leaves the wheel alone.
bool GuiNodal::get_mouse_is_over() const { return Gui::get_below_mouse_widget() == this; }

// Null both when nothing is under the pointer and when the picked object is something other than a
// link.
GuiNodalLink* GuiNodal::get_link_under_mouse() const { return dynamic_cast<GuiNodalLink*>(m_object_under_mouse); }

// ---- Link parts the handler calls ----------------------------------------------------------------------------

namespace {
// The class itself, not a subclass: other zones derived from the anchor do not take links.
bool is_plain_anchor(const GuiNodalItem* item)
{
    // Null gives false, so a true result is enough for the static_cast to GuiNodalNodeZoneAnchor
    // that the callers make afterwards.
    return item && &item->get_class_info() == &GuiNodalNodeZoneAnchor::class_info();
}

// A link released over a dot goes to the dot's anchor of the free side.
GuiNodalItem* link_target(GuiNodalItem* item, bool free_end_is_input)
{
    // When the link already has its "from" end, the free end is an input and goes to the dot's
    // left anchor; otherwise it goes to the right one. An item that is not a dot, null included,
    // comes back unchanged for the caller to test.
    auto* dot = dynamic_cast<GuiNodalDot*>(item);
    if (!dot) return item;
    return free_end_is_input ? dot->get_left_anchor() : dot->get_right_anchor();
}

GuiNodalNodeZoneAnchor* plain_anchor_under(GuiNodalItem* item)
{
    return is_plain_anchor(item) ? static_cast<GuiNodalNodeZoneAnchor*>(item) : nullptr;
}
}  // namespace

// Answers only while a link gesture is running. Once a release has set GRAPH_STATE_LINK_WAITING
// the result is null although the link pointer may still be set, which is why the release code
// asks the link itself.
GuiNodalNodeBase* GuiNodal::get_dangling_node() const
{
    if (m_state == GRAPH_STATE_LINK_DESTRUCTION && m_destruction_link) return m_destruction_link->get_dangling_node();
    if (m_state == GRAPH_STATE_LINK_CREATION && m_creation_link) return m_creation_link->get_dangling_node();
    return nullptr;
}

// Either end may come as an anchor or as a node. Anchors are replaced by their parents first, so
// validate_link_creation compares the owners and not the plugs.
bool GuiNodal::manage_link_validation(GuiNodalNodeBase* from, GuiNodalNodeBase* to)
{
    if (dynamic_cast<GuiNodalNodeZoneAnchor*>(from)) from = from->get_parent();
    if (dynamic_cast<GuiNodalNodeZoneAnchor*>(to)) to = to->get_parent();
    return validate_link_creation(from, to);
}

// Adds one link for each node that has a right anchor, with its other end open. They share the
// fate of m_creation_link: manage_link_creation ends them on the same anchor, or
// clear_creation_links drops them with it.
void GuiNodal::build_creation_links(const CoreSet<GuiNodalNode*>& nodes)
{
    for (GuiNodalNode* node : nodes) {
        GuiNodalNodeZoneAnchor* right = node->get_right_anchor();
        if (!right) continue;
        GuiNodalLink& link = create_link(right, nullptr);
        link.set_is_highlighted(true);
        m_creation_links.add(&link);
    }
}

// On a dot, either of its anchors counts as the same plug, because link_target picks the side by
// the loose end and not by the place hit. Elsewhere it must be the very anchor the link was pulled
// from. A true result makes manage_link_destruction put the link back instead of removing and
// adding it.
bool GuiNodal::is_reconnecting_on_same_plug(GuiNodalLink* link, GuiNodalNodeZoneAnchor* anchor)
{
    if (!link || !anchor) return false;
    GuiNodalNodeBase* detached = link->get_detached_node();
    if (dynamic_cast<GuiNodalDot*>(anchor->get_parent()))
        return detached && detached->get_parent() == anchor->get_parent();
    return detached == anchor;
}

// Returns true when the event belonged to a link gesture, so the caller must not treat it as a
// node move or a click as well. A drag starts or continues the gesture, a release ends it, and the
// two drag-and-drop events drop or restore links as the pointer changes graph. With from_dnd set,
// the graph that began the drag may be another one, and its links are kept in step here too.
bool GuiNodal::process_link_event(const CoreString& event, bool from_dnd)
{
    GuiWidget* dnd_source = get_dnd_widget();
    if (event == "EVT_ID_MOUSE_DRAG") {
        if (auto* link = dynamic_cast<GuiNodalLink*>(m_preselected_item)) {
            GuiNodalNodeBase* plug = link->get_highlighted_plug();
            // A drag on a link pulls off the end whose plug is highlighted. The plug then replaces
            // the link as preselected item, so the next drag skips this block and reaches the
            // anchor test below. True is returned even if no pull starts, which keeps a drag on a
            // link from moving nodes.
            if (plug && m_state != GRAPH_STATE_LINK_DESTRUCTION && plug->can_begin_link_destruction(*link)) {
                m_state = GRAPH_STATE_LINK_DESTRUCTION;
                link->begin_destruction(plug);
                m_destruction_link = link;
                m_preselected_item = plug;
            }
            return true;
        }
        if (!is_plain_anchor(m_preselected_item)) return false;
        auto* anchor = static_cast<GuiNodalNodeZoneAnchor*>(m_preselected_item);
        update_mouse_location();
        GuiWidget* below = Gui::get_below_mouse_widget();
        // The pointer is over some other widget. With no widget below it at all this stays false,
        // and the gesture is not handed over to drag and drop.
        const bool elsewhere = below && below != this;
        if (m_state != GRAPH_STATE_LINK_CREATION && m_state != GRAPH_STATE_LINK_DESTRUCTION &&
            anchor->can_begin_link_creation()) {
            auto* owner = dynamic_cast<GuiNodalNode*>(anchor->get_parent());
            // Dragging from a node's right anchor fixes the link's "from" end and leaves "to"
            // open. Any other anchor becomes the "to" end, with "from" open.
            const bool from_output = owner && owner->get_right_anchor() == anchor;
            GuiNodalLink& link = from_output ? create_link(anchor, nullptr) : create_link(nullptr, anchor);
            m_creation_link = &link;
            link.set_is_highlighted(true);
            highlight_item(anchor, false);
            m_state = GRAPH_STATE_LINK_CREATION;
            begin_link_creation(link);
            // Shift pulls a link from each selected node at once. With A, B and C selected and the
            // drag begun on A, m_creation_link belongs to A and m_creation_links gets those of B
            // and C; A is left out of the set because it already has its link.
            if (!from_dnd && from_output && Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT) &&
                owner->get_is_selected()) {
                CoreSet<GuiNodalNode*> others;
                for (GuiNodalNodeBase* item : m_selection)
                    if (auto* node = dynamic_cast<GuiNodalNode*>(item); node && node != owner) others.add(node);
                build_creation_links(others);
            }
        } else if (m_state == GRAPH_STATE_LINK_CREATION && elsewhere && m_creation_link) {
            GuiNodalNodeBase* end = m_creation_link->get_dangling_node();
            if (dynamic_cast<GuiNodalNodeZoneAnchor*>(end) && end->get_parent()) end = end->get_parent();
            // Once drag and drop has taken over, the links drawn here are dropped and the graph
            // goes idle. If it refuses, nothing changes and the next drag outside the graph tries
            // again.
            if (end && try_initiate_dnd_link(*end)) {
                clear_creation_links(true);
                end_link_creation();
                redraw();
                m_state = GRAPH_STATE_IDLE;
            }
        } else if (m_state == GRAPH_STATE_LINK_DESTRUCTION && elsewhere && m_destruction_link) {
            GuiNodalNodeBase* end = m_destruction_link->get_dangling_node();
            if (dynamic_cast<GuiNodalNodeZoneAnchor*>(end) && end->get_parent()) end = end->get_parent();
            if (end && try_initiate_dnd_link(*end)) {
                // A pull handed over to drag and drop ends along the same path as a release, so
                // the link is removed, moved or put back by the same rules.
                manage_link_destruction();
                redraw();
            }
        }
        redraw();
        GuiNodalNodeZoneAnchor* hovered = plain_anchor_under(m_object_under_mouse);
        if (m_state == GRAPH_STATE_LINK_CREATION && m_creation_links.get_count() > 0) update_creation_links(hovered);
        if (!from_dnd) {
            if (dnd_source == this) {
                m_is_highlighting_allowed = true;
                manage_highlight();
            }
            return true;
        }
        auto* source = dynamic_cast<GuiNodal*>(dnd_source);
        if (source && source != this) {
            // The state changes only from the expected one, so the drags that follow leave a link
            // already in LINK_STATE_CREATION_DND as it is.
            auto to_dnd = [](GuiNodalLink* link, GuiNodalLink::LinkState from) {
                if (link && link->get_state() == from) link->set_state(GuiNodalLink::LINK_STATE_CREATION_DND);
            };
            to_dnd(source->m_creation_link, GuiNodalLink::LINK_STATE_CREATION);
            for (GuiNodalLink* link : source->m_creation_links) to_dnd(link, GuiNodalLink::LINK_STATE_CREATION);
            to_dnd(source->m_destruction_link, GuiNodalLink::LINK_STATE_DESTRUCTION);
            if (source->m_state == GRAPH_STATE_LINK_CREATION && source->m_creation_links.get_count() > 0)
                source->update_creation_links(hovered);
        }
        // The start points are worked out while the link is still in LINK_STATE_CREATION. start_of
        // moves it to LINK_STATE_CREATION_DND, so later drags skip this block; a link whose
        // payload gave no plug keeps its state and is tried again.
        if (m_creation_link && m_creation_link->get_state() == GuiNodalLink::LINK_STATE_CREATION) {
            const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
            // The start of each link: where the source graph shows the dragged plug, seen from here.
            auto start_of = [&](GuiNodalLink& link, unsigned i) {
                // Payload 0 belongs to m_creation_link and payload i + 1 to m_creation_links[i]:
                // with three payloads, data[1] and data[2] serve the extra links 0 and 1. An index
                // past the end, or data of another type, leaves that link alone.
                auto* payload = i < data.get_count() ? dynamic_cast<GuiNodalDndData*>(data[i]) : nullptr;
                GuiNodalNodeZoneAnchor* plug = payload ? payload->get_plug() : nullptr;
                if (!plug) return;
                RUzuzVec2<int> position;
                if (!has_local_dnd_position(plug, position)) {
                    // The two graphs have their own view and zoom, so the point goes from the
                    // source's world to the screen and from there into this graph's world. A
                    // single payload that is not upstream starts at the plug's input point, the
                    // others at its output point.
                    const bool single_input = !payload->is_upstream() && payload->get_count() == 1;
                    const RUzuzVec2<int> p = single_input ? RUzuzVec2<int>(plug->get_in_link_x(), plug->get_in_link_y())
                                                          : RUzuzVec2<int>(plug->get_out_link_x(), plug->get_out_link_y());
                    RUzuzVec2<int> screen;
                    plug->get_graph().world_to_screen(p, screen);
                    screen_to_world(screen, position);
                }
                link.set_dnd_from(position);
                link.set_state(GuiNodalLink::LINK_STATE_CREATION_DND);
            };
            start_of(*m_creation_link, 0);
            for (unsigned i = 0; i < m_creation_links.get_count(); ++i) start_of(*m_creation_links[i], i + 1);
        }
        m_is_highlighting_allowed = true;
        manage_highlight();
        return true;
    }
    if (event == "EVT_ID_MOUSE_UP") {
        // A release while some other widget owns the drag is not handled, unless it came through
        // drag and drop itself.
        if (!(from_dnd || !dnd_source || dnd_source == this)) return false;
        if (m_state == GRAPH_STATE_LINK_CREATION) {
            if (from_dnd) {
                // The links of both graphs leave the drag-and-drop state before
                // manage_link_creation runs, since that call completes this graph's links or
                // deletes them.
                auto back = [](GuiNodalLink* link, GuiNodalLink::LinkState to) {
                    if (link) link->set_state(to);
                };
                back(m_creation_link, GuiNodalLink::LINK_STATE_CREATION);
                for (GuiNodalLink* link : m_creation_links) back(link, GuiNodalLink::LINK_STATE_CREATION);
                if (auto* source = dynamic_cast<GuiNodal*>(dnd_source); source && source != this) {
                    back(source->m_creation_link, GuiNodalLink::LINK_STATE_CREATION);
                    for (GuiNodalLink* link : source->m_creation_links) back(link, GuiNodalLink::LINK_STATE_CREATION);
                    if (source->m_state == GRAPH_STATE_LINK_DESTRUCTION)
                        back(source->m_destruction_link, GuiNodalLink::LINK_STATE_DESTRUCTION);
                }
            }
            manage_link_creation();
            return true;
        }
        if (m_state == GRAPH_STATE_LINK_DESTRUCTION) {
            manage_link_destruction();
            return true;
        }
        return false;
    }
    // The drag has left this graph, which was only its target: the links made here for show are
    // dropped, and the source is redrawn because it still runs the gesture.
    if (event == "LEAVE_DND_DST" && dnd_source != this) {
        clear_creation_links(true);
        end_link_creation();
        redraw();
        m_state = GRAPH_STATE_IDLE;
        if (dnd_source) dnd_source->redraw();
        return true;
    }
    // Back over the graph where the drag began, its own links return to the states they had before
    // to_dnd changed them.
    if (event == "RENTER_DND_SRC" && dnd_source == this) {
        if (m_state == GRAPH_STATE_LINK_CREATION) {
            if (m_creation_link) m_creation_link->set_state(GuiNodalLink::LINK_STATE_CREATION);
            for (GuiNodalLink* link : m_creation_links) link->set_state(GuiNodalLink::LINK_STATE_CREATION);
        } else if (m_state == GRAPH_STATE_LINK_DESTRUCTION && m_destruction_link) {
            m_destruction_link->set_state(GuiNodalLink::LINK_STATE_DESTRUCTION);
        }
        return true;
    }
    return false;
}

// Ends the gesture's hold on its links. With destroy false they are only forgotten. With true,
// those outside m_links are collected first, the members emptied next and the deletion done last,
// so no member points at a deleted link. The exists test keeps a link listed twice from being
// deleted twice.
void GuiNodal::clear_creation_links(bool destroy)
{
    // Links of the gesture that the graph does not hold are its own to delete.
    CoreVector<GuiNodalLink*> doomed;
    if (destroy) {
        if (m_creation_link && !m_links.contains(m_creation_link)) doomed.add(m_creation_link);
        for (unsigned i = m_creation_links.get_count(); i-- > 0;)
            if (!m_links.contains(m_creation_links[i]) && !doomed.exists(m_creation_links[i])) doomed.add(m_creation_links[i]);
    }
    m_creation_link = nullptr;
    m_creation_links.remove_all();
    for (GuiNodalLink* link : doomed) delete link;
}

// Settles a new link on release: an anchor that passes validation takes the main link and the
// extra ones, and anything else drops them all. Either way the graph ends idle with no gesture
// links. Called outside link creation, it only clears what is left over.
void GuiNodal::manage_link_creation()
{
    if (m_state != GRAPH_STATE_LINK_CREATION) {
        clear_creation_links(true);
        return;
    }
    m_state = GRAPH_STATE_LINK_WAITING;
    GuiNodalLink* link = m_creation_link;
    // A link that has its "from" node looks for an input, so over a dot the left anchor is meant.
    GuiNodalItem* target = link ? link_target(m_object_under_mouse, link->get_node_from() != nullptr) : nullptr;
    const bool valid = link && is_plain_anchor(target) &&
                       manage_link_validation(link->get_dangling_node(), static_cast<GuiNodalNodeBase*>(target)) &&
                       m_state == GRAPH_STATE_LINK_WAITING && m_creation_link == link;
    if (valid) {
        auto* anchor = static_cast<GuiNodalNodeBase*>(target);
        link->complete_creation(anchor);
        add_link(link);
        // Handed over one by one: the list empties as the graph takes them.
        const CoreVector<GuiNodalLink*> extra = m_creation_links;
        m_creation_link = nullptr;
        m_creation_links.remove_all();
        // The extra links end on the same anchor as the main one, and are taken from the last to
        // the first.
        for (unsigned i = extra.get_count(); i-- > 0;) {
            extra[i]->complete_creation(anchor);
            add_link(extra[i]);
        }
    } else {
        clear_creation_links(true);
    }
    end_link_creation();
    redraw();
    m_state = GRAPH_STATE_IDLE;
}

// Settles a pulled link on release, with four results: dropped on its own plug it is put back, on
// another valid anchor it moves there, anywhere else it is removed, and if on_link_remove refuses
// it is put back too. Outside GRAPH_STATE_LINK_DESTRUCTION it does nothing, so callers must set
// that state first.
void GuiNodal::manage_link_destruction()
{
    if (m_state != GRAPH_STATE_LINK_DESTRUCTION) return;
    m_state = GRAPH_STATE_LINK_WAITING;
    GuiNodalLink* link = m_destruction_link;
    if (link) {
        // The fixed end says which side of a dot the loose end would take.
        const bool loose_is_input = link->get_detached_node() != link->get_node_from();
        GuiNodalItem* target = link_target(m_object_under_mouse, loose_is_input);
        // A hook may delete the link (the graph then forgets it): it is not touched again.
        auto alive = [this, link] { return m_destruction_link == link; };
        if (is_plain_anchor(target)) {
            auto* anchor = static_cast<GuiNodalNodeZoneAnchor*>(target);
            if (is_reconnecting_on_same_plug(link, anchor)) {
                link->cancel_destruction();
                m_destruction_link = nullptr;
            } else {
                OfCommandManager& commands = get_application().get_command_manager();
                // Moving a link is a removal followed by an addition, and the batch groups both
                // under one name. That is why on_link_remove gets an empty name here, and
                // "RemoveLink" in the branch without a batch.
                commands.begin_batch("RemoveLink");
                const bool ok = on_link_remove(*link, "");
                // The order matters: alive() comes before the link is read, since on_link_remove
                // may have deleted it. It is asked once more below, because the validation can
                // have the same effect.
                const bool valid = ok && alive() && manage_link_validation(link->get_dangling_node(), anchor);
                if (alive()) {
                    // Cleared only after the last alive() test, which compares against this very
                    // member.
                    m_destruction_link = nullptr;
                    // Three cases. Removal accepted and target valid: the link takes the new
                    // anchor, is released with false because it is still needed, and is added
                    // again. Removal accepted but target refused: the link goes for good. Removal
                    // refused: the pull is undone.
                    if (valid && m_state == GRAPH_STATE_LINK_WAITING) {
                        link->complete_destruction(anchor);
                        unref_link(link, false);
                        add_link(link);
                    } else if (ok) {
                        link->complete_destruction(nullptr);
                        unref_link(link, true);
                    } else {
                        link->cancel_destruction();
                    }
                }
                commands.end_batch();
            }
        } else {
            const bool ok = on_link_remove(*link, "RemoveLink");
            if (alive()) {
                m_destruction_link = nullptr;
                if (ok) {
                    // The state is set again because on_link_remove may have changed it, and the
                    // calls below are to run in the waiting state, as in the other branch.
                    m_state = GRAPH_STATE_LINK_WAITING;
                    link->complete_destruction(nullptr);
                    unref_link(link, true);
                } else {
                    link->cancel_destruction();
                }
            }
        }
    }
    m_state = GRAPH_STATE_IDLE;
    end_link_creation();
}

// Two segments cross when each has its ends strictly on opposite sides of the other. For a(0,0),
// b(10,0), p(5,-5), q(5,5) the signs are -1 and 1 for p and q, then 1 and -1 for a and b: true.
// With q at (5,0) one sign is 0 and the answer is false, so touching or collinear segments do not
// count.
bool GuiNodal::segments_cross(const RUzuzVec2<int>& a, const RUzuzVec2<int>& b, const RUzuzVec2<int>& p,
                              const RUzuzVec2<int>& q)
{
    auto orient = [](const RUzuzVec2<int>& o, const RUzuzVec2<int>& u, const RUzuzVec2<int>& v) {
        // Widened to 64 bits before subtracting. With coordinates within 2^29 either way, a
        // difference is at most 2^30, a product 2^60 and the result 2^61, which fits.
        const int64_t c = (int64_t(u.x) - o.x) * (int64_t(v.y) - o.y) - (int64_t(u.y) - o.y) * (int64_t(v.x) - o.x);
        return (c > 0) - (c < 0);
    };
    const int ab_p = orient(a, b, p), ab_q = orient(a, b, q);
    if (ab_p == 0 || ab_q == 0 || ab_p == ab_q) return false;
    const int pq_a = orient(p, q, a), pq_b = orient(p, q, b);
    return pq_a != 0 && pq_b != 0 && pq_a != pq_b;
}

void GuiNodal::manage_knife_cut()
{
    // Draw points far outside the graph's range are held at its edge, so the products stay exact.
    auto to_int = [](double v) {
        constexpr double limit = double(1 << 29);
        // The clamp must come before the cast, as converting a double outside the range of int is
        // undefined in C++.
        return int(std::clamp(v, -limit, limit));
    };
    // Works in two passes: each link's curve is turned once into integer points with a box, then
    // each segment of the knife path is tested against them. The links found are handed to
    // on_links_remove in a single call.
    const CoreVector<GuiNodalLink*> links = m_links.get_items();
    struct Polyline {
        CoreVector<RUzuzVec2<int>> points;
        RUzuzVec4<int> box;  // min x, min y, max x, max y
    };
    std::vector<Polyline> lines(links.get_count());
    for (unsigned i = 0; i < links.get_count(); ++i) {
        GuiNodalLink& link = *links[i];
        // A dirty link may still hold the points of an earlier place, so it is brought up to date
        // before they are read.
        if (link.get_is_dirty()) link.update_content();
        Polyline& line = lines[i];
        // The box starts inside out, so the first point sets all four sides. A link without points
        // keeps it that way and fails the box test below.
        line.box = RUzuzVec4<int>(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        for (const RUzuzVec2<double>& d : link.get_draw_points()) {
            const RUzuzVec2<int> p(to_int(d.x), to_int(d.y));
            line.points.add(p);
            line.box = RUzuzVec4<int>(std::min(line.box.x, p.x), std::min(line.box.y, p.y), std::max(line.box.z, p.x),
                                      std::max(line.box.w, p.y));
        }
    }
    std::vector<bool> cut(links.get_count(), false);
    // Each pair of neighbouring points is one cut, so a path with fewer than two points cuts
    // nothing.
    for (unsigned k = 1; k < m_knife_path.get_count(); ++k) {
        const RUzuzVec2<int>& p = m_knife_path[k - 1];
        const RUzuzVec2<int>& q = m_knife_path[k];
        const int min_x = std::min(p.x, q.x), max_x = std::max(p.x, q.x);
        const int min_y = std::min(p.y, q.y), max_y = std::max(p.y, q.y);
        for (unsigned i = 0; i < links.get_count(); ++i) {
            const Polyline& line = lines[i];
            // Boxes apart: no segment of the link can cross this one.
            if (cut[i] || line.box.z < min_x || line.box.x > max_x || line.box.w < min_y || line.box.y > max_y) continue;
            for (unsigned j = 1; j < line.points.get_count(); ++j)
                if (segments_cross(line.points[j - 1], line.points[j], p, q)) {
                    // A link is listed at its first crossing, and the flag skips it for the rest
                    // of the path, however often the knife crosses it.
                    cut[i] = true;
                    m_links_cut.add(links[i]);
                    break;
                }
        }
    }
    if (m_links_cut.get_count() == 0) return;
    // A copy is passed on, so that m_links_cut can change during the call without disturbing the
    // set being read.
    const CoreSet<GuiNodalLink*> found = m_links_cut;
    on_links_remove(found, "Disconnect");
    m_links_cut.remove_all();
}

// ---- Events ------------------------------------------------------------------------------------------------

int GuiNodal::process_event(const CoreString& event)
{
    // The pointer position is refreshed for these events only. A press or release may therefore
    // come with a stale m_mouse_pos; the press reads the place itself, and the release goes
    // through catch_up_with_release.
    if (is_one_of(event, {"EVT_ID_MOUSE_MOVE", "EVT_ID_MOUSE_DRAG", "EVT_ID_DND_DRAG", "EVT_ID_MOUSE_ENTER",
                          "EVT_ID_DND_ENTER"})) {
        int x = 0, y = 0;
        Gui::get_relative_mouse_coords(this, x, y);
        m_mouse_pos = RUzuzVec2<int>(x, y);
    }
    m_move_in_place = false;
    if (event == "EVT_ID_MOUSE_MOVE") {
        // A move to the pixel of the last move, in the idle state, is a move in place and asks for
        // no redraw by itself. Other events except the wheel reset the remembered position to
        // INT_MIN, so the first move after them counts as a real one.
        m_move_in_place = m_mouse_pos == m_last_move_pos && m_state == GRAPH_STATE_IDLE;
        m_last_move_pos = m_mouse_pos;
    } else if (event != "EVT_ID_MOUSE_WHEEL") {
        m_last_move_pos = RUzuzVec2<int>(INT_MIN, INT_MIN);
    }
    const bool ctrl = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
    m_force_node_zoom = Gui::is_key_pressed(122) && !ctrl;
    // What is not in this list skips the state machine. The four drag-and-drop events go to their
    // own handlers and return at once, so highlighting during them is left to those handlers; the
    // rest goes to the base class.
    if (!is_one_of(event, {"EVT_ID_MOUSE_MOVE", "EVT_ID_MOUSE_WHEEL", "EVT_ID_MOUSE_DRAG", "EVT_ID_MOUSE_DOWN",
                           "EVT_ID_MOUSE_UP", "EVT_ID_MOUSE_ENTER", "EVT_ID_MOUSE_LEAVE", "EVT_ID_KEY_UP",
                           "EVT_ID_KEY_DOWN", "EVT_ID_KEY_SHORTCUT", "EVT_ID_WIDGET_FOCUS_IN",
                           "EVT_ID_WIDGET_FOCUS_OUT"})) {
        redraw();
        update_mouse_location();
        if (event == "EVT_ID_DND_ENTER") return on_dnd_enter();
        if (event == "EVT_ID_DND_DRAG") return on_dnd_drag();
        if (event == "EVT_ID_DND_RELEASE") return on_dnd_release();
        if (event == "EVT_ID_DND_LEAVE") return on_dnd_leave();
        return GuiGlWidget::process_event(event);
    }
    bool consumed = false;
    // What a move in place may change, the highlights, read before and after.
    std::vector<std::pair<const GuiNodalItem*, bool>> lit;
    auto read_lit = [this](std::vector<std::pair<const GuiNodalItem*, bool>>& out) {
        out.clear();
        for (const GuiNodalItem* item : m_highlighted) out.emplace_back(item, item->get_is_highlighted());
        // These three are stored even when null, so a change of the object itself shows up in the
        // comparison and not only a change of its flag.
        const GuiNodalItem* const around[] = {m_focused_node, m_object_under_mouse, m_previous_object_under_mouse};
        for (const GuiNodalItem* item : around) out.emplace_back(item, item && item->get_is_highlighted());
    };
    if (m_move_in_place) read_lit(lit);
    process_interaction_event(event, consumed);
    const bool alt = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT), space = Gui::is_key_pressed(32);
    // Nodes may light up only when the graph is idle or a link is being handled, and not while Alt
    // or Space asks for a pan. The state is read after the interaction step because that step may
    // have changed it.
    m_is_highlighting_allowed = (m_state == GRAPH_STATE_IDLE || m_state == GRAPH_STATE_LINK_CREATION ||
                                 m_state == GRAPH_STATE_LINK_DESTRUCTION || m_state == GRAPH_STATE_LINK_WAITING) &&
                                is_shown() && !alt && !space;
    manage_highlight();
    if (m_move_in_place) {
        std::vector<std::pair<const GuiNodalItem*, bool>> now;
        read_lit(now);
        if (now != lit) redraw();
    }
    // A consumed event ends here; the base class sees only what the graph did not use.
    if (consumed) return 1;
    return GuiGlWidget::process_event(event);
}

// First brings m_state in line with the keys and buttons held now, then handles the event under
// that state. The order matters, because a button or key may have changed while the graph received
// no event. The result repeats consumed.
int GuiNodal::process_interaction_event(const CoreString& event, bool& consumed)
{
    const bool shift = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT);
    const bool ctrl = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
    const bool alt = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT);
    const bool space = Gui::is_key_pressed(32);
    const bool left = Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT);
    const bool middle = Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE);
    const bool right = Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_RIGHT);
    const bool double_click = Gui::is_double_click();

    // For a move in place, process_event decides about the redraw by comparing the highlights.
    if (!m_move_in_place) redraw();
    if (m_state == GRAPH_STATE_NODE_DRAGGING && (!left || !ctrl)) m_state = GRAPH_STATE_IDLE;
    // A move with the left button up means that the release ending this link did not arrive here.
    // The link is dropped instead of following the pointer.
    if (m_state == GRAPH_STATE_LINK_CREATION && !left && event == "EVT_ID_MOUSE_MOVE") {
        clear_creation_links(true);
        end_link_creation();
        redraw();
        m_state = GRAPH_STATE_IDLE;
    }
    // Tested before the pan keys, so that pressing Alt or Space in the middle of a rectangle does
    // not turn it into a pan.
    if (m_state == GRAPH_STATE_MULTISELECTION_SQUARE) {
        manage_preview_rectangle_selection();
    } else if (space || alt || (middle && !left && !right)) {
        // The middle button pans as Alt or Space with the left one do (the
        // drag's pan took it, but nothing entered the pan with it).
        m_state = GRAPH_STATE_GRAPH_PAN;
    } else if (m_state == GRAPH_STATE_GRAPH_PAN) {
        // The pan is over but the left button is still down: the gesture it interrupted goes on,
        // recognised by the link pointer that is still set.
        if (left) {
            m_state = m_creation_link ? GRAPH_STATE_LINK_CREATION
                                      : (m_destruction_link ? GRAPH_STATE_LINK_DESTRUCTION : GRAPH_STATE_IDLE);
        } else {
            if (m_creation_link || m_creation_links.get_count() > 0) {
                clear_creation_links(true);
                end_link_creation();
            }
            if (m_destruction_link) {
                // The pan had replaced the state, and manage_link_destruction returns at once in
                // any state but this one.
                m_state = GRAPH_STATE_LINK_DESTRUCTION;
                manage_link_destruction();
            }
            redraw();
            m_state = GRAPH_STATE_IDLE;
        }
    }

    if (event == "EVT_ID_MOUSE_ENTER" || event == "EVT_ID_MOUSE_LEAVE" || event == "EVT_ID_WIDGET_FOCUS_IN") {
        consumed = true;
    } else if (event == "EVT_ID_MOUSE_DOWN") {
        consumed = true;
        // A new press first settles a link still pending from before, so that two gestures never
        // share m_creation_link.
        if (m_creation_link) manage_link_creation();
        if (!has_focus()) set_focus();
        if (left || middle) {
            // The press takes what lies under it: a move and a press read
            // together, before a draw, left the pick of the old place.
            int x = 0, y = 0;
            Gui::get_relative_mouse_coords(this, x, y);
            m_mouse_pos = RUzuzVec2<int>(x, y);
            // Picks again only if the last pick was made at another place. pick_objects draws with
            // OpenGL, so the context must be valid and made current first; its result is read from
            // m_object_under_mouse just below.
            if (m_picked && m_picked_at != m_mouse_pos && m_state != GRAPH_STATE_GRAPH_PAN && is_context_valid()) {
                make_current();
                pick_objects(get_dc(), x, y);
            }
            update_mouse_location();
            if (!m_object_under_mouse) {
                m_preselected_item = nullptr;
                // A rectangle starts where the button went down: a quick drag's
                // first motion may come far from it.
                int x = 0, y = 0;
                Gui::get_relative_mouse_coords(this, x, y);
                m_selection_corner_a = m_selection_corner_b = compute_graph_coords(x, y);
                edit_minimap(event);
            } else {
                m_preselected_item = m_object_under_mouse;
                auto* button = dynamic_cast<GuiNodalNodeZoneButton*>(m_preselected_item);
                // Resizing starts with the press, not with the first drag. manage_left_drag relies
                // on this state to let a button through although it is not in the selection.
                if (left && button && button->get_action_mode() == GuiNodalNodeZoneButton::BUTTON_ACTION_DRAG) {
                    m_state = GRAPH_STATE_NODE_RESIZE;
                    manage_autoscroll(RUzuzVec2<int>(0, 0), true);
                }
            }
        } else if (right) {
            // The right press prepares for both gestures it can start. m_mouse_pos_a is where the
            // knife's distance is measured from and the first reference of the zoom drag, and
            // m_graph_mouse_pos_b is the graph point that stays fixed while zooming.
            m_mouse_pos_a = m_mouse_pos;
            m_graph_mouse_pos = RUzuzVec2<int>(m_view_x, m_view_y);
            m_graph_mouse_pos_b = compute_graph_coords(m_mouse_pos.x, m_mouse_pos.y);
        }
    } else if (event == "EVT_ID_MOUSE_UP") {
        consumed = true;
        const Gui::MouseButtonId button = Gui::get_event_mouse_button();
        if (button == Gui::MOUSE_BUTTON_ID_LEFT) {
            // The first handler that accepts the release ends the chain: double click, then link
            // gesture, then the ordinary release. Only the last one needs the position brought up
            // to date first.
            if (double_click && manage_double_left_click(shift)) {
            } else if (process_link_event(event, false)) {
            } else {
                catch_up_with_release(shift);
                manage_left_release(shift, ctrl);
            }
        } else if (button == Gui::MOUSE_BUTTON_ID_RIGHT) {
            if (m_state == GRAPH_STATE_KNIFE) {
                manage_knife_cut();
                clear_knife_path();
                m_state = GRAPH_STATE_IDLE;
            } else if (m_state == GRAPH_STATE_IDLE) {
                update_mouse_location();
                manage_popup_menu();
            }
        }
        // Cleared after the handlers above, which still read it.
        m_preselected_item = nullptr;
    } else if (event == "EVT_ID_MOUSE_DRAG") {
        m_mouse_pos_b = RUzuzVec2<int>(0, 0);
        const int zh = std::max(1, get_graph_zone_height());
        if (m_state == GRAPH_STATE_GRAPH_PAN && (left || middle)) {
            const float z = float(m_zoom_factor);
            // The grabbed graph point stays under the pointer. m_zoom_factor is the graph height
            // shown in the zone: with 1200 over 600 pixels, a pointer at x = 100 is 200 units from
            // the left, so grabbing x = 500 puts the view at 300. Both axes divide by the height,
            // which keeps one scale, and y is turned round because the screen counts downwards.
            m_view_x = round(float(m_graph_mouse_pos.x) - float(m_mouse_pos.x) * z / float(zh));
            m_view_y = round(float(m_graph_mouse_pos.y) - (1.0f - float(m_mouse_pos.y) / float(zh)) * z);
            compute_view_area();
            redraw();
        } else if (left && !m_preselected_item && m_state == GRAPH_STATE_MINIMAP_DRAG) {
            edit_minimap(event);
            redraw();
        } else if (left && !m_preselected_item && !space && !alt) {
            const RUzuzVec2<int> g = compute_graph_coords(m_mouse_pos.x, m_mouse_pos.y);
            // The first drag only opens the rectangle; corner a keeps the place of the press.
            // Later drags move corner b and feed the autoscroll.
            if (m_state == GRAPH_STATE_IDLE) {
                manage_autoscroll(RUzuzVec2<int>(0, 0), true);
                m_state = GRAPH_STATE_MULTISELECTION_SQUARE;
                m_selection_corner_b = g;
            } else {
                manage_autoscroll(g, false);
                m_selection_corner_b = g;
                m_graph_mouse_pos = g;
            }
            redraw();
        } else if (left && m_preselected_item) {
            manage_left_drag(shift, ctrl, consumed);
        } else if (!left && !space && !alt && right) {
            if (m_state != GRAPH_STATE_KNIFE) {
                const int64_t dx = m_mouse_pos.x - m_mouse_pos_a.x, dy = m_mouse_pos.y - m_mouse_pos_a.y;
                // Keeps a slightly shaky right click a click, so that it still opens the menu. An
                // offset of (3, 1) gives 10 and is ignored, while (3, 2) gives 13 and starts the
                // knife.
                if (dx * dx + dy * dy > 12) m_state = GRAPH_STATE_KNIFE;
            }
            if (m_state == GRAPH_STATE_KNIFE) {
                const RUzuzVec2<int> k = compute_graph_coords(m_mouse_pos.x, m_mouse_pos.y);
                add_knife_point(k.x, k.y);
            }
        } else if (!left && (space || alt) && right) {
            manage_zoom_drag(consumed);
        }
    } else if (event == "EVT_ID_MOUSE_WHEEL") {
        if (get_mouse_is_over()) {
            manage_wheel_zoom();
            consumed = true;
        }
    } else if (event == "EVT_ID_KEY_UP") {
        if (Gui::get_last_key_pressed() == kEscape) {
            consumed = true;
            if (m_state == GRAPH_STATE_NODE_MOVE || m_state == GRAPH_STATE_NODE_RESIZE) {
                cancel_move_selection();
                redraw();
            } else if (m_state == GRAPH_STATE_LINK_DESTRUCTION) {
                // The link becomes the preselected item again, in place of its plug. If the button
                // is still held, the next drag meets the link test in process_link_event and can
                // pull it off anew. This must come before the member is cleared.
                m_preselected_item = m_destruction_link;
                if (m_destruction_link) m_destruction_link->cancel_destruction();
                m_destruction_link = nullptr;
                end_link_creation();
                m_state = GRAPH_STATE_IDLE;
                redraw();
            } else if (get_dnd_widget()) {
                // Escape during drag and drop also cleans up the graph the pointer is over, whose
                // links exist only for this drag. When that graph is this one, nothing is done
                // here.
                if (auto* other = dynamic_cast<GuiNodal*>(get_dnd_accepting_widget())) {
                    if (other != this) {
                        other->clear_creation_links(true);
                        other->end_link_creation();
                        other->redraw();
                        other->m_state = GRAPH_STATE_IDLE;
                    }
                }
            }
        }
    }
    return consumed ? 1 : 0;
}

// The toolkit folds motions read in one batch into one sent after it, so a
// release read with them comes before their drag: the gesture first goes to
// where the button came up, or the node stays where an earlier motion left it.
void GuiNodal::catch_up_with_release(bool shift)
{
    int x = 0, y = 0;
    Gui::get_relative_mouse_coords(this, x, y);
    const RUzuzVec2<int> at(x, y);
    if (at == m_mouse_pos) return;
    // A moved item is required, so the catch-up only carries on a gesture that a drag has really
    // begun. A press and release on a resize button with no drag between them does not become a
    // resize.
    if ((m_state == GRAPH_STATE_NODE_MOVE || m_state == GRAPH_STATE_NODE_RESIZE) && m_moved_item && m_preselected_item) {
        m_mouse_pos = at;
        bool consumed = false;
        // Ctrl is passed as false whatever the keys say, otherwise the last step of a move could
        // start a drag and drop at the moment of release.
        manage_left_drag(shift, false, consumed);
    } else if (m_state == GRAPH_STATE_MULTISELECTION_SQUARE) {
        m_mouse_pos = at;
        m_selection_corner_b = compute_graph_coords(x, y);
        // The preview is worked out again for the new corner before manage_left_release turns the
        // rectangle into a selection.
        manage_preview_rectangle_selection();
    }
}

// Ends whatever gesture m_state names. Link gestures do not get here, as process_link_event has
// already taken their release. A state that is still idle means that no drag took hold, so the
// release is a click.
void GuiNodal::manage_left_release(bool shift, bool ctrl)
{
    switch (m_state) {
    case GRAPH_STATE_MULTISELECTION_SQUARE: manage_rectangle_selection(shift, ctrl, nullptr); break;
    case GRAPH_STATE_NODE_DRAGGING:
    case GRAPH_STATE_GRAPH_PAN: m_state = GRAPH_STATE_IDLE; break;
    case GRAPH_STATE_NODE_MOVE:
        if (m_moved_item) {
            bool insert = false;
            // The drop icon comes before insertion into a link. Insertion needs a link under the
            // pointer and exactly one selected item, which must be a node. Its result is passed to
            // stop_move_selection, which is called in each case once something has moved.
            if (m_drop_enabled && m_drop_hover) {
                manage_drop_selection();
            } else if (m_node_autoinsert_allowed && get_link_under_mouse() && m_selection.get_count() == 1) {
                if (auto* node = dynamic_cast<GuiNodalNode*>(m_selection[0]))
                    insert = manage_link_node_insertion(*get_link_under_mouse(), *node);
            }
            stop_move_selection(insert);
        }
        m_state = GRAPH_STATE_IDLE;
        break;
    case GRAPH_STATE_NODE_RESIZE: end_resize_selection_gesture(); break;
    case GRAPH_STATE_MINIMAP_DRAG: edit_minimap("EVT_ID_MOUSE_UP"); break;
    case GRAPH_STATE_IDLE: {
        GuiNodalItem* item = m_preselected_item;
        if (!item) {
            // A click on empty ground clears the selection, but with Shift or Ctrl held it is
            // kept.
            if (!shift && !ctrl) set_selection(CoreSet<GuiNodalNodeBase*>());
        } else if (is_top_level_kind(item)) {
            // A single item goes through the same call as a rectangle, so Shift and Ctrl are
            // handled in one place for both.
            manage_rectangle_selection(shift, ctrl, static_cast<GuiNodalNodeBase*>(item));
        } else if (auto* button = dynamic_cast<GuiNodalNodeZoneButton*>(item)) {
            if (button->get_action_mode() == GuiNodalNodeZoneButton::BUTTON_ACTION_CLICK) button->click();
        } else {
            set_selection(CoreSet<GuiNodalNodeBase*>());
        }
        redraw();
        break;
    }
    default: break;
    }
}

void GuiNodal::manage_left_drag(bool shift, bool ctrl, bool& consumed)
{
    // Link gestures come first: an anchor or link can be the preselected item, and must not be
    // selected or moved like a node.
    if (process_link_event("EVT_ID_MOUSE_DRAG", false)) {
        consumed = true;
        return;
    }
    auto* item = dynamic_cast<GuiNodalNodeBase*>(m_preselected_item);
    if (ctrl && dynamic_cast<GuiNodalNode*>(m_preselected_item)) {
        const bool changed = add_to_selection(*item);
        // Drag and drop is started once, on entering the state. Further drags with Ctrl held only
        // add to the selection and are consumed.
        if (m_state != GRAPH_STATE_NODE_DRAGGING) {
            m_state = GRAPH_STATE_NODE_DRAGGING;
            try_initiate_dnd(m_selection);
            if (changed) selection_changed();
        }
        consumed = true;
        return;
    }
    // Dragging an unselected item first selects it and returns; the next drag finds it in the
    // selection and starts the move. Shift or Ctrl adds it to what is selected already.
    if (!(is_in_selection(*m_preselected_item) || m_state == GRAPH_STATE_NODE_RESIZE)) {
        if (!item) return;
        if (!shift && !ctrl) set_selection(*item);
        else if (add_to_selection(*item)) selection_changed();
        redraw();
        return;
    }
    if (m_state != GRAPH_STATE_NODE_MOVE && m_state != GRAPH_STATE_NODE_RESIZE) {
        m_state = GRAPH_STATE_NODE_MOVE;
        manage_autoscroll(RUzuzVec2<int>(0, 0), true);
    }
    manage_autoscroll(compute_graph_coords(m_mouse_pos.x, m_mouse_pos.y), false);
    const float H = float(std::max(1, get_graph_zone_height()));
    const float z = float(m_zoom_factor);
    // The pointer in graph units, with fractions kept. At z = 1200 over H = 600 and a view at 0,
    // moving from x = 100 to 103 gives gx = 206; measured from a reference of 200, dx is 6.
    const float gx = float(m_mouse_pos.x) * z / H + float(m_view_x);
    const float gy = (1.0f - float(m_mouse_pos.y) / H) * z + float(m_view_y);
    const int dx = round(gx - float(m_graph_mouse_pos.x)), dy = round(gy - float(m_graph_mouse_pos.y));
    if (!m_moved_item) start_move_selection(dx, dy);
    move_selection(dx, dy);
    // With neither grid nor magnet the reference follows the pointer, so dx and dy are the steps
    // since the last drag. With either of them, or in a resize, the reference stays where it was
    // and they are measured from there.
    if (!m_grid_snap && !m_magnet && m_state != GRAPH_STATE_NODE_RESIZE) {
        if (dx != 0) m_graph_mouse_pos.x = round(gx);
        if (dy != 0) m_graph_mouse_pos.y = round(gy);
    }
    redraw();
    consumed = true;
}

// ---- Zoom ----------------------------------------------------------------------------------------------------

void GuiNodal::apply_zoom_step(const float& f, const int& factor)
{
    // Moves the view so that point a keeps its place on screen; m_graph_mouse_pos_b must be set
    // beforehand. With a.x = 500, view x = 100 and f = 1.1 the view goes to 100 - 40 = 60, and the
    // distance grows from 400 to 440, just as the visible height grows. The factor is held at 1 or
    // more because it is divided by elsewhere.
    const RUzuzVec2<int>& a = m_graph_mouse_pos_b;
    m_view_x = round(float(a.x - m_view_x) * (1.0f - f) + float(m_view_x));
    m_view_y = round(float(a.y - m_view_y) * (1.0f - f) + float(m_view_y));
    m_zoom_factor = std::max(1, factor);
}

// Brings the visible height to the zone's height in pixels, one graph unit per pixel, around the
// same fixed point. From a factor of 500 with 600 pixels f is -0.2, so a view at 100 with the
// point at 500 moves to 20: 480 units, or 400 * 1.2. The old factor is needed for f and is
// replaced last.
void GuiNodal::snap_zoom_to_max()
{
    const int zh = std::max(1, get_graph_zone_height());
    const float f = 1.0f - float(zh) / float(m_zoom_factor);
    const RUzuzVec2<int>& a = m_graph_mouse_pos_b;
    m_view_x = round(float(m_view_x) + float(a.x - m_view_x) * f);
    m_view_y = round(float(m_view_y) + float(a.y - m_view_y) * f);
    m_zoom_factor = zh;
}

void GuiNodal::manage_wheel_zoom()
{
    const int dy = Gui::get_mouse_dy();
    const int zh = std::max(1, get_graph_zone_height());
    // The ratio is pixels per graph unit, and a negative dy zooms in. Zooming in from beyond the
    // maximum snaps back to full size, while zooming out below the minimum, or in at exactly the
    // maximum, does nothing.
    if (m_zoom_ratio > m_max_zoom_ratio && dy < 0) {
        snap_zoom_to_max();
    } else if ((m_zoom_ratio < m_min_zoom_ratio && dy > 0) || (m_zoom_ratio == m_max_zoom_ratio && dy <= 0)) {
        return;
    } else {
        m_mouse_pos_a = m_mouse_pos;
        const float z = float(m_zoom_factor);
        m_graph_mouse_pos_b = RUzuzVec2<int>(round(float(m_mouse_pos.x) * z / float(zh) + float(m_view_x)),
                                             round((1.0f - float(m_mouse_pos.y) / float(zh)) * z + float(m_view_y)));
        const int step = 30 * dy;
        m_mouse_pos_b = RUzuzVec2<int>(step, step);
        // One wheel step changes the visible height by 30 * 0.0025 = 7.5 percent: with dy = 1,
        // 1000 becomes 1075.
        float f = 1.0f + 0.0025f * float(step);
        int factor = round(z * f);
        if (factor < zh) {
            factor = zh;
            // f is worked out again from the limited factor, or the view would shift further than
            // the zoom goes. From 620 with a zone of 600, one step in would give about 574; it
            // stops at 600 with f near 0.968.
            f = float(zh) / z;
        }
        apply_zoom_step(f, factor);
    }
    m_zoom_ratio = float(zh) / float(m_zoom_factor);
    m_zoom_ratio_r = 1.0f / m_zoom_ratio;
    compute_view_area();
    rescale_content();
    compute_view_area();
    redraw();
}

bool GuiNodal::manage_zoom_drag(bool& consumed)
{
    m_mouse_pos_b = RUzuzVec2<int>(m_mouse_pos_a.x - m_mouse_pos.x, m_mouse_pos_a.y - m_mouse_pos.y);
    // Both directions add up: moving right or down makes the sum negative and zooms in, left or up
    // zooms out. Ten pixels to the right give f = 0.975.
    const int s = m_mouse_pos_b.x + m_mouse_pos_b.y;
    // Each drag is measured from the previous one. The position is updated before the limits are
    // tested, so movement made at a limit is not saved up. The fixed point stays the one of the
    // right press.
    m_mouse_pos_a = m_mouse_pos;
    const int zh = std::max(1, get_graph_zone_height());
    if (m_zoom_ratio > m_max_zoom_ratio && s < 0) {
        snap_zoom_to_max();
    } else if (m_zoom_ratio < m_min_zoom_ratio && s > 0) {
        // False says that the view did not change. At the lower limit the event still counts as
        // used; at the upper one below, consumed keeps the caller's value.
        consumed = true;
        return false;
    } else if (m_zoom_ratio == m_max_zoom_ratio && s <= 0) {
        return false;
    } else {
        const float z = float(m_zoom_factor);
        float f = 1.0f + 0.0025f * float(s);
        int factor = round(z * f);
        if (factor < zh) {
            factor = zh;
            f = float(zh) / z;
        }
        apply_zoom_step(f, factor);
    }
    m_zoom_ratio = float(zh) / float(m_zoom_factor);
    m_zoom_ratio_r = 1.0f / m_zoom_ratio;
    compute_view_area();
    rescale_content();
    m_graph_mouse_pos = RUzuzVec2<int>(m_view_x, m_view_y);
    compute_view_area();
    redraw();
    consumed = true;
    return true;
}

// ---- Picking -------------------------------------------------------------------------------------------------

void GuiNodal::pick_objects(GuiDc& dc, int x, int y)
{
    // Finds the object at a widget position by drawing the items in their select colours into a
    // hidden buffer and looking up the colour of one pixel. The result goes to
    // m_object_under_mouse. The OpenGL context must be current. An empty zone returns before
    // m_picked is set, so the record of the last pick stays.
    const int zw = get_graph_zone_width(), zh = get_graph_zone_height();
    if (zw <= 0 || zh <= 0) return;
    m_picked = true;
    // The press handler compares this place with its own to see whether the pick still holds.
    m_picked_at = RUzuzVec2<int>(x, y);
    // The buffers are made on first use and kept. The glIs tests make new ones when the stored
    // name means nothing in the current context.
    if (!m_picking_render_buffer || !glIsRenderbuffer(m_picking_render_buffer)) {
        m_picking_render_buffer = 0;
        glGenRenderbuffers(1, &m_picking_render_buffer);
        if (!m_picking_render_buffer) return;
        glBindRenderbuffer(GL_RENDERBUFFER, m_picking_render_buffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, zw, zh);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    if (!m_picking_frame_buffer || !glIsFramebuffer(m_picking_frame_buffer)) {
        m_picking_frame_buffer = 0;
        glGenFramebuffers(1, &m_picking_frame_buffer);
        if (!m_picking_frame_buffer) return;
        glBindFramebuffer(GL_FRAMEBUFFER, m_picking_frame_buffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_picking_render_buffer);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_picking_frame_buffer);
    // An unusable buffer picks nothing rather than reading the window.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    // Only the pixel under the pointer is read: only it is drawn (a full
    // pass cost as much as the view's own drawing, at every frame).
    const int px = x - 2, py = zh + 1 - y;
    const bool inside = px >= 0 && py >= 0 && px < zw && py < zh;
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glViewport(0, 0, zw, zh);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    // Smoothing, blending and dithering would mix or shift colours, and a changed colour would
    // name a different item or none.
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    // The scissor box limits the clear as well as the drawing, so the rest of the buffer costs
    // nothing and keeps old content that is not read.
    glEnable(GL_SCISSOR_TEST);
    glScissor(inside ? px : 0, inside ? py : 0, 1, 1);
    glDisable(GL_STENCIL_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(m_view_area.x, m_view_area.y, m_view_area.z, m_view_area.w);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Black is the mark for "nothing here": the lookup below tests the red byte against 0.
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // An enlarged focused node is drawn after all the others, so it wins over its neighbours as
    // the pick. This is dropped during a move that may insert the node into a link.
    GuiNodalNodeBase* top = m_focused_node && m_focused_node->get_scale() > 1.0f ? m_focused_node : nullptr;
    if (m_state == GRAPH_STATE_NODE_MOVE && m_node_autoinsert_allowed) top = nullptr;
    // Outside the zone nothing is read: nothing is drawn.
    if (inside) {
        // The buffer has no depth attachment, so what is drawn later covers what came before. The
        // order is therefore the picking priority, from backdrops through notes, links and nodes
        // up to the enlarged node.
        CoreSet<GuiNodalBackdrop*> shown;
        for (GuiNodalBackdrop* b : m_backdrops)
            if (is_node_visible(*b)) shown.add(b);
        GuiNodalBackdrop::pick_hierarchies(dc, shown);
    }
    const RUzuzVec4<int>& V = m_view_area;
    auto meets_view = [&V](const GuiNodalNodeBase& item) {
        const int x0 = item.get_world_x(), y1 = -item.get_world_y();
        const int x1 = x0 + item.get_width(), y0 = y1 - item.get_height();
        return x1 >= V.x && x0 <= V.y && y1 >= V.z && y0 <= V.w;
    };
    for (GuiNodalNote* n : m_notes)
        if (inside && !n->get_is_hidden() && meets_view(*n)) n->draw_select(dc);

    // The graph point at the middle of the pixel read: what lies farther
    // from it than its own reach cannot touch the pixel (thousands of links
    // and nodes were sent for one pixel).
    const double ux = double(V.y - V.x) / double(zw), uy = double(V.w - V.z) / double(zh);
    const double gx = V.x + (px + 0.5) * ux, gy = V.z + (py + 0.5) * uy;
    // Lines 10 pixels wide: 5 on each side, with room to spare.
    const double lx = 8.0 * ux + 1.0, ly = 8.0 * uy + 1.0;
    auto link_reaches_pixel = [&](const GuiNodalLink& link) {
        if (!inside) return false;
        // The points lie inside the curve's bounds: a link whose bounds are
        // out of reach is not sampled for the pixel.
        const RUzuzVec4<double> c = link.get_curve_bounds();
        if (gx < c.x - lx || gx > c.y + lx || gy < c.z - ly || gy > c.w + ly) return false;
        const CoreArray<RUzuzVec2<double>>& points = link.get_draw_points();
        double x0 = 0.0, x1 = -1.0, y0 = 0.0, y1 = -1.0;
        for (unsigned i = 0; i < points.get_count(); ++i) {
            const RUzuzVec2<double>& p = points[i];
            if (i == 0) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
            }
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        return gx >= x0 - lx && gx <= x1 + lx && gy >= y0 - ly && gy <= y1 + ly;
    };
    glPushAttrib(GL_LINE_BIT);
    // Much wider than a thin curve, so that the pointer need not hit a link exactly.
    glLineWidth(10.0f);
    const bool batch = (m_link_draw_mode & 0x20) != 0;
    // In both modes a link's draw_select runs between glBegin and glEnd, where OpenGL accepts
    // little more than vertices and their colours. It must not change other state or open a
    // primitive of its own.
    if (batch) glBegin(GL_LINES);
    CoreSet<GuiNodalLinkPair> pairs;
    for (GuiNodalLink* link : m_links) {
        const GuiNodalNodeBase* a = link->get_display_node_from();
        const GuiNodalNodeBase* b = link->get_display_node_to();
        // Both ends are shown by the same node, so there is no line to pick.
        if (a == b) continue;
        // Of several links between the same two shown nodes only the first is drawn. The link
        // being pulled is exempt, so another link on the same pair does not hide it.
        if (link != m_destruction_link && !pairs.add(GuiNodalLinkPair(a, b))) continue;
        if (m_link_culling && link->get_is_culled()) continue;
        if (!link_reaches_pixel(*link)) continue;
        if (!batch) glBegin(GL_LINE_STRIP);
        link->draw_select(dc);
        if (!batch) glEnd();
    }
    if (batch) glEnd();
    glPopAttrib();

    // A node drawn as its rectangle: two pixels around it.
    const double mx = 2.0 * ux + 1.0, my = 2.0 * uy + 1.0;
    // A node drawn whole: the box of its parts (each visible node's picking
    // list was sent for the one pixel, a sixth of a zoom step at 2,000 nodes).
    auto parts_reach_pixel = [&](const GuiNodalNodeBase& item) {
        // Starts inside out, so that the node itself sets the first bounds. Scale and screen ratio
        // are held at 1 or more: a box that is too large costs one needless draw, one that is too
        // small would lose a pick.
        RUzuzVec4<double> box(1e300, -1e300, 1e300, -1e300);
        widen_pick_box(item, std::max(1.0, double(item.get_scale())), std::max(1.0, double(m_zoom_ratio_r)), box);
        return gx >= box.x - mx && gx <= box.y + mx && gy >= box.z - my && gy <= box.w + my;
    };
    auto reaches_pixel = [&](const GuiNodalNodeBase& item) {
        const double x0 = item.get_local_x(), y1 = -double(item.get_local_y());
        return inside && gx >= x0 - mx && gx <= x0 + item.get_width() + mx && gy <= y1 + my &&
               gy >= y1 - item.get_height() - my;
    };
    for (GuiNodalNodeBase* item : m_visible_nodes) {
        if (item == top) continue;
        if (!inside) break;
        // During a gesture the grabbed item is left out, so that the pick finds what lies beneath
        // it, such as the link a moved node could be inserted into.
        if (m_state != GRAPH_STATE_IDLE && item == m_preselected_item) continue;
        if (item->as_node() && is_node_drawn_small(*item)) {
            // A node shown small is one flat rectangle in its own colour. Its anchors and buttons
            // are not drawn, so at this zoom the pick gives the node.
            if (!reaches_pixel(*item)) continue;
            const RUzuzVec3<unsigned char>& c = item->get_select_color();
            glColor3ub(c.x, c.y, c.z);
            glRecti(item->get_local_x(), -item->get_local_y(), item->get_local_x() + item->get_width(),
                    -item->get_local_y() - item->get_height());
            continue;
        }
        // The box test applies to nodes other than dots; dots and items of other kinds are sent
        // without it.
        if (dynamic_cast<GuiNodalNode*>(item) && !dynamic_cast<GuiNodalDot*>(item) && !parts_reach_pixel(*item))
            continue;
        item->draw_select(dc);
    }
    if (inside && top && !top->get_is_hidden() && meets_view(*top)) {
        glPushMatrix();
        // The shift by the parent's world position is needed because this node is drawn apart from
        // its parent.
        if (GuiNodalNodeBase* parent = top->get_parent())
            glTranslatef(float(parent->get_world_x()), float(-parent->get_world_y()), 0.0f);
        top->draw_select(dc);
        glPopMatrix();
    }

    GuiNodalItem* found = nullptr;
    // Outside the zone (a drag that left the widget) nothing is there.
    if (inside) {
        unsigned char pixel[3] = {0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
        // A zero red byte means that no item was drawn there. While a link is being pulled, the
        // pull itself is then reported, and a release there removes the link since it is not an
        // anchor. At other times m_destruction_link is null.
        if (pixel[0] != 0) found = get_clickable_object(RUzuzVec3<unsigned char>(pixel[0], pixel[1], pixel[2]));
        else found = m_destruction_link;
    }
    // Popped while the buffer is bound: the draw buffer saved is this buffer's.
    glPopAttrib();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    if (m_drop_enabled) {
        const int s = m_drop_icon_size, vx = get_view_x(), vy = get_view_y();
        // The drop icon is a square in the zone's top right corner. With the view offset at 0, a
        // zone of 800 by 600 and a size of 64, it holds x from 737 to 799 and y from 1 to 63.
        m_drop_hover = vx + zw - s < x && x < vx + zw && vy + zh - s < zh - y && zh - y < vy + zh;
    }
    bool over_minimap = false;
    if (m_minimap_enabled && m_state != GRAPH_STATE_MINIMAP_DRAG && pick_minimap(x, y) >= 2) {
        over_minimap = true;
        // The minimap lies over the graph, so whatever was picked beneath it is dropped.
        found = nullptr;
    }
    // The previous object changes only along with the current one. It thus remains the last
    // different object, which manage_highlight has to switch off.
    if (found != m_object_under_mouse) {
        m_previous_object_under_mouse = m_object_under_mouse;
        m_object_under_mouse = found;
    }
    // During a gesture, and over the minimap, the cursor stays as it was.
    if (over_minimap || m_state != GRAPH_STATE_IDLE) return;
    const bool modifier = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT) ||
                          Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL) ||
                          Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT) || Gui::is_key_pressed(32);
    auto* button = dynamic_cast<GuiNodalNodeZoneButton*>(m_object_under_mouse);
    if (button && button->get_action_mode() == GuiNodalNodeZoneButton::BUTTON_ACTION_DRAG)
        set_mouse_cursor((button->get_shape() & GuiNodalNodeZoneButton::SHAPE_CORNER) ? Gui::MOUSE_CURSOR_NWSE
                                                                                      : Gui::MOUSE_CURSOR_NS);
    else if (m_object_under_mouse && !modifier && is_top_level_kind(m_object_under_mouse))
        set_mouse_cursor(Gui::MOUSE_CURSOR_MOVE);
    else
        set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
}

// ---- Highlighting --------------------------------------------------------------------------------------------

void GuiNodal::highlight_item(GuiNodalItem* item, const bool& on)
{
    // Null switches off every item in m_highlighted, whatever on says. Otherwise the set's add and
    // remove tell whether anything changed, so an item already in the wanted state is not told
    // again. An item lit without being in the set is not reached from here.
    if (!item) {
        for (GuiNodalItem* h : m_highlighted)
            if (h->get_is_highlighted()) h->set_is_highlighted(false);
        m_highlighted.remove_all();
        return;
    }
    if (on) {
        if (m_highlighted.add(item)) item->set_is_highlighted(true);
    } else if (m_highlighted.remove(item)) {
        item->set_is_highlighted(false);
    }
}

// Brings the highlights in line with m_object_under_mouse after each event. A node also becomes
// m_focused_node; over another kind of item the focus stays, so moving from a node to one of its
// anchors does not lose it.
void GuiNodal::manage_highlight()
{
    if (!m_is_highlighting_allowed && m_focused_node && m_focused_node->get_is_highlighted())
        highlight_item(m_focused_node, false);
    GuiNodalItem* object = m_object_under_mouse;
    // Empty ground: all highlights go off and no node keeps the focus.
    if (!object) {
        highlight_item(nullptr, false);
        m_focused_node = nullptr;
        return;
    }
    bool due = false;
    auto switch_off_previous = [this] {
        GuiNodalItem* previous = m_previous_object_under_mouse;
        if (previous && previous->get_is_highlighted()) {
            highlight_item(previous, false);
            // Not in the set (highlighted elsewhere): switch it off anyway.
            if (previous->get_is_highlighted()) previous->set_is_highlighted(false);
        }
    };
    if (auto* node = dynamic_cast<GuiNodalNode*>(object)) {
        if (node != m_focused_node) {
            if (m_focused_node && m_focused_node->get_is_highlighted()) highlight_item(m_focused_node, false);
            m_focused_node = node;
        }
        if (m_is_highlighting_allowed && !node->get_is_highlighted()) {
            highlight_item(node, true);
            due = true;
        }
        if (m_previous_object_under_mouse != node) switch_off_previous();
    } else {
        auto* link = dynamic_cast<GuiNodalLink*>(object);
        // A dot being moved does not light up the links on its own anchors. The return comes
        // before any highlight is touched.
        if (link && m_state == GRAPH_STATE_NODE_MOVE) {
            if (auto* dot = dynamic_cast<GuiNodalDot*>(m_moved_item)) {
                const GuiNodalNodeBase* to = link->get_node_to();
                const GuiNodalNodeBase* from = link->get_node_from();
                if ((to && to->get_parent_node() == dot) || (from && from->get_parent_node() == dot)) return;
            }
        }
        if (!object->get_is_highlighted()) {
            highlight_item(object, true);
            GuiNodalItem* previous = m_previous_object_under_mouse;
            auto* zone = dynamic_cast<GuiNodalNodeBase*>(object);
            // Moving from a node to a part of that node leaves the node lit. Only an unrelated
            // previous object is switched off.
            const bool own_zone = previous && dynamic_cast<GuiNodalNode*>(previous) && zone &&
                                  zone != previous && zone->is_child_of(static_cast<GuiNodalNodeBase*>(previous));
            if (!own_zone && previous != object) switch_off_previous();
            due = true;
        }
        if (link) {
            // A hovered link is set and redrawn at each call, even if it was lit before; other
            // items ask for a redraw only when they have just been lit.
            link->set_is_highlighted(true);
            redraw();
            return;
        }
    }
    if (due) redraw();
}
