/*
 * Builds, sizes, draws and animates the boxes of a node graph, and the small round dots that links
 * can pass through. A node's parts (header, anchors, count buttons, plug button) may be held back
 * as recorded values until something needs them. update_content turns zoom, scale and child sizes
 * into positions and a final size. The cache_draw functions then compile body, picking and
 * miniature pictures into OpenGL display lists, and the mini batch sends plain miniatures together
 * as quads. Highlighting starts a timed fade that changes the scale and may unfold the zones, and
 * the display mode saved beforehand is what it returns to.
 */
#include "qd_gui/node_graph/gui_nodal_node.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "qd_base/core_log.h"
#include "qd_base/core_set.h"
#include "qd_gl/gl_utils.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/private/gui_gl_placed_glyphs.h"
#include "qd_gui/node_graph/gui_nodal_events.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_gui/node_graph/private/gui_nodal_body_shapes.h"
#include "qd_gui/node_graph/private/gui_nodal_node_shared.h"
#include "qd_math/ruzuz_color.h"

CORE_IMPLEMENT_CLASS(GuiNodalNode, GuiNodalNodeBase)
CORE_IMPLEMENT_CLASS(GuiNodalDot, GuiNodalNode)

using namespace gui_nodal_node_detail;

namespace {
RUzuzVec3<unsigned char> scheme(const GuiNodal& g, int group, int role)
{
    return g.get_color(GuiColorScheme::Group(group), GuiColorScheme::Role(role));
}

// The part as a node, as dynamic_cast<GuiNodalNode*> gives it.
GuiNodalNode* node_of(GuiNodalNodeBase* item) { return const_cast<GuiNodalNode*>(item->as_node()); }

// Ties go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. Positions here are often
// negative, and plain floor(v + 0.5) would shift those by one against their positive mirror.
int round_half_away(const double& v) { return v > 0.0 ? int(std::floor(v + 0.5)) : int(std::ceil(v - 0.5)); }
}  // namespace

// The base is given the anchors without the side bits, which are kept as a wish by
// set_late_anchors. Asking for a side anchor later is what makes it, so code that merely wants to
// test for one should use is_late_anchor first.
GuiNodalNode::GuiNodalNode(GuiNodal& graph, const CoreString& name, const int& x, const int& y,
                           const unsigned& anchors)
    : GuiNodalNodeBase(nullptr, graph, x, y, anchors & ~unsigned(NODE_ANCHOR_SIDES)),
      m_last_zoom_ratio(graph.get_zoom_ratio())
{
    // The side anchors wait until a link, a drawing of the whole node or a caller asks for them.
    set_late_anchors(anchors & NODE_ANCHOR_SIDES);
    m_title_normal_color = scheme(graph, 0, 1);
    m_title_selected_color = scheme(graph, 0, 18);
    // A pointer to the member, not a copy: a later change of m_title_normal_color shows in the
    // title without setting this again.
    m_title_color = &m_title_normal_color;
    set_color(get_bg_normal_color());
    if (is_late_anchor(NODE_ANCHOR_RIGHT)) {
        // The output's look, given when it is made; its selected colour is the scheme's as here.
        m_late_right.output = true;
        // This branch and the next must give the same look, since an anchor made later takes its
        // settings from this record.
        m_late_right.screen_size = graph.is_scale_text_with_zoom();
        m_late_right.bg_normal = m_title_normal_color;
    } else if (GuiNodalNodeZoneAnchor* right = get_right_anchor()) {
        right->set_screen_size(graph.is_scale_text_with_zoom());
        right->set_size(10.0f);
        right->set_delta_out_link(10, 0);
        right->set_bg_normal_color(m_title_normal_color);
        right->set_bg_selected_color(m_title_selected_color);
        right->set_shape_half_circle(270.0f);
    }
    m_header = new GuiNodalNodeZoneHeader(*this, name, nullptr);
    m_header->set_is_hidden(true, true);
    // The count buttons wait until a count or a caller asks for them.
    set_late_parts();
    // The plug button waits in the header until the node is drawn whole or a caller asks;
    // made under the hidden header, it would start hidden.
    m_header->m_late_plug_hidden = true;
    m_header->set_late_parts();
    set_selectable();
    GuiNodalNodeBase::set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

GuiNodalNode::~GuiNodalNode()
{
    m_animatable = false;
    // The pending step finds no node and frees the record.
    if (m_fading) m_fading->node = nullptr;
    // An id of 0 means that no list was ever made or that reset_gl_lists forgot it, so there is
    // nothing to free.
    for (int* list : {&m_body_list, &m_picking_list, &m_minimap_list})
        if (*list > 0) get_graph().delete_lists(unsigned(*list), 1);
}

// Clears whichever member points at the dying child, so that no later call follows it. The
// pointers are compared as raw addresses, which needs the GuiNodalNodeBase part to lie at the
// start of each of these types.
void GuiNodalNode::on_child_deleted(GuiNodalNodeBase& child)
{
    // By address: the child is half destroyed.
    const void* p = &child;
    // The plug button is the header's child and goes with it.
    if (static_cast<const void*>(m_header) == p) m_header = nullptr, m_plug_button = nullptr;
    if (static_cast<const void*>(m_references_button) == p) m_references_button = nullptr;
    if (static_cast<const void*>(m_dependencies_button) == p) m_dependencies_button = nullptr;
    if (static_cast<const void*>(m_embedded_node) == p) m_embedded_node = nullptr;
    if (static_cast<const void*>(m_pass_through) == p) m_pass_through = nullptr;
    // Goes from the back, so that removing an entry does not shift those still to be looked at.
    for (unsigned i = m_zones.get_count(); i-- > 0;)
        if (static_cast<const void*>(m_zones[i]) == p) m_zones.remove(i);
}

void GuiNodalNode::make_late_parts()
{
    GuiNodalNodeBase::make_late_parts();
    // Right after the header, where the constructor would have put them.
    const CoreVector<GuiNodalNodeBase*>& made = get_made_children();
    // Finds the place for the two buttons. With children [anchor, anchor, header, zone] the
    // anchors give 2, the header is found at 2 and the buttons go to 3 and 4. Without a header
    // they follow the leading anchors.
    unsigned at = 0;
    while (at < made.get_count() && made[at]->is_anchor()) ++at;
    if (m_header)
        if (const unsigned h = made.find(m_header); h != CoreVector<GuiNodalNodeBase*>::npos) at = h + 1;
    const RUzuzVec3<unsigned char> grey(100, 100, 100);
    m_references_button = new GuiNodalNodeZoneButton(*this, "", RUzuzVec2<int>(0, 0), 5);
    m_references_button->set_text_normal_color(grey);
    m_references_button->set_border_color(grey);
    m_dependencies_button = new GuiNodalNodeZoneButton(*this, "", RUzuzVec2<int>(0, 0), 5);
    m_dependencies_button->set_text_normal_color(grey);
    m_dependencies_button->set_border_color(grey);
    move_child_to(*m_references_button, at);
    move_child_to(*m_dependencies_button, at + 1);
    for (GuiNodalNodeZoneButton* button : {m_references_button, m_dependencies_button}) {
        // Takes over the hidden state that was noted while the buttons did not exist.
        button->set_is_hidden(m_late_buttons_hidden, true);
        // When the node's own world position is already up to date, no later pass is due that
        // would place the new buttons, so it is done here.
        if (!get_world_pos_is_dirty()) button->compute_world_pos();
    }
    connect(*m_references_button, GuiNodalEvents::s_button_click, &GuiNodalNode::on_references_activate, nullptr);
    connect(*m_dependencies_button, GuiNodalEvents::s_button_click, &GuiNodalNode::on_dependencies_activate, nullptr);
}

// Does nothing when the button exists or the header is gone. Otherwise the button is built and
// given the hidden state, scale and position that set_is_hidden and update_content kept for it, so
// that it appears as if it had been there from the start.
void GuiNodalNode::make_plug_button()
{
    if (m_plug_button || !m_header) return;
    // Its scale would dirty the header and the node: they keep the states they have.
    std::vector<std::pair<GuiNodalNodeBase*, ItemDrawState>> states;
    // Notes the header and its whole chain of parents, because a dirty state climbs to the top of
    // the tree.
    for (GuiNodalNodeBase* p = m_header; p; p = p->get_parent()) states.emplace_back(p, p->get_draw_state());
    m_plug_button = new GuiNodalNodeZoneButton(*m_header, "", RUzuzVec2<int>(16, 16), 512);
    for (unsigned kind = 0; kind < 3; ++kind) m_plug_button->get_text_info().icons.add(GuiNodal::get_plug_state_image(kind));
    m_plug_button->set_border_color(RUzuzVec3<unsigned char>(200, 200, 200));
    m_plug_button->set_action_mode(GuiNodalNodeZoneButton::BUTTON_ACTION_DRAG);
    m_plug_button->set_is_hidden(m_header->m_late_plug_hidden, true);
    m_plug_button->set_scale(m_plug_scale);
    m_plug_button->set_local_pos(m_plug_pos);
    // The qualified call runs GuiNodalItem's own version and no override, so putting one state
    // back does not set off further changes in the others.
    for (const auto& [item, state] : states) item->GuiNodalItem::set_draw_state(state);
    if (!m_header->get_world_pos_is_dirty()) m_plug_button->compute_world_pos();
    // One callback serves the three events and tells them apart by name. remove_plug_button must
    // disconnect the same three with the same data pointer.
    for (const char* event : {GuiNodalEvents::s_button_drag, GuiNodalEvents::s_button_drag_begin, GuiNodalEvents::s_button_drag_end})
        connect(*m_plug_button, event, &GuiNodalNode::on_plug_button_drag, this);
}

// True also for a button that is still waiting, so that sizes leave room for it before it is made.
bool GuiNodalNode::has_plug_button() const { return m_plug_button || (m_header && m_header->has_late_parts()); }

GuiNodalNodeZoneButton* GuiNodalNode::get_plug_button() const
{
    // Called for its effect, not its result: asking the header for its children makes its waiting
    // parts, and that fills m_plug_button.
    if (m_header && m_header->has_late_parts()) m_header->get_children();
    return m_plug_button;
}

// Although const, this may create both count buttons and reorder the children, so it must not be
// called while walking the child list. The same holds for get_dependencies_button.
GuiNodalNodeZoneButton* GuiNodalNode::get_references_button() const
{
    if (has_late_parts()) const_cast<GuiNodalNode*>(this)->make_late_parts();
    return m_references_button;
}

GuiNodalNodeZoneButton* GuiNodalNode::get_dependencies_button() const
{
    if (has_late_parts()) const_cast<GuiNodalNode*>(this)->make_late_parts();
    return m_dependencies_button;
}

void GuiNodalNode::set_is_hidden(bool hidden, const bool& recursive)
{
    GuiNodalNodeBase::set_is_hidden(hidden, recursive);
    // The waiting buttons cannot be reached by the recursive call, so their state is remembered
    // for make_late_parts. A call that is not recursive would not have touched them either.
    if (recursive && has_late_parts()) m_late_buttons_hidden = hidden;
}

void GuiNodalNode::mark_dirty() { set_draw_state(ITEM_DRAW_STATE_DIRTY); }

// For use after a change of size or layout: the links end at this node's anchors and have to be
// drawn again to their new places.
void GuiNodalNode::dirty_incoming_links()
{
    CoreVector<GuiNodalLink*> incoming;
    get_connexity_to(incoming);
    for (unsigned i = incoming.get_count(); i-- > 0;) incoming[i]->set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

GuiWidget::Roundness GuiNodalNode::get_roundness(bool) const { return GuiWidget::Roundness(0); }

// ---- Look -------------------------------------------------------------------------------------------------

void GuiNodalNode::set_color(const RUzuzVec3<unsigned char>& c)
{
    set_bg_colors(c, c, c);
    RUzuzVec3<unsigned char> border;
    // compute_border_color takes channels from 0 to 1, so a byte of 255 becomes 1.0 and 51 becomes
    // 0.2.
    compute_border_color(RUzuzVec3<double>(c.x / 255.0, c.y / 255.0, c.z / 255.0), border);
    set_border_color(border);
    // A waiting anchor gets the colour in its record. Calling get_right_anchor here would make it
    // just to paint it.
    if (is_late_anchor(NODE_ANCHOR_RIGHT)) m_late_right.bg_normal = c;
    else if (GuiNodalNodeZoneAnchor* right = get_right_anchor()) right->set_bg_normal_color(c);
    m_title_normal_color = c;
    mark_dirty();
}

void GuiNodalNode::set_selected(bool on)
{
    GuiNodalNodeBase::set_selected(on);
    m_title_color = on ? &m_title_selected_color : &m_title_normal_color;
    mark_dirty();
}

void GuiNodalNode::set_disabled(bool on)
{
    GuiNodalNodeBase::set_disabled(on);
    if (m_header) m_header->set_disabled(on);
    for (GuiNodalNodeZone* zone : m_zones) zone->set_disabled(on);
    // While disabled, the title is drawn in the background's colour. The pointer refers to the
    // object that get_bg_color returns at this moment.
    m_title_color = on ? &get_bg_color() : &m_title_normal_color;
}

void GuiNodalNode::set_ghost(bool on)
{
    GuiNodalNodeBase::set_ghost(on);
    if (m_header) m_header->set_ghost(on);
    for (GuiNodalNodeZone* zone : m_zones) zone->set_ghost(on);
}

void GuiNodalNode::set_centered_icon(bool on)
{
    if (on == m_centered_icon) return;
    m_centered_icon = on;
    if (m_header) m_header->set_centered_icon(on);
    mark_dirty();
    // The layout is redone at once and not at the next draw, because the links marked dirty below
    // must find the anchors at their new places.
    set_world_pos_is_dirty(true);
    update_content(get_graph().get_dc());
    dirty_incoming_links();
}

void GuiNodalNode::set_name(const CoreString& name)
{
    if (m_header) m_header->set_line_text(name, m_centered_icon ? 1 : 0);
}

void GuiNodalNode::set_name(const GuiNodal::GraphTextInfo& info)
{
    if (m_header) m_header->set_line_text(info, m_centered_icon ? 1 : 0);
}

CoreString GuiNodalNode::get_name() const
{
    if (!m_header || m_header->get_lines_count() == 0) return CoreString();
    return m_header->get_text_info(m_centered_icon ? 1 : 0).text;
}

int GuiNodalNode::get_min_width() const { return round_half_away(m_min_screen_width / double(get_graph().get_zoom_ratio())); }

int GuiNodalNode::get_min_height() const { return round_half_away(m_min_screen_height / double(get_graph().get_zoom_ratio())); }

// ---- Zones ------------------------------------------------------------------------------------------------

CoreVector<GuiNodalNodeZone*> GuiNodalNode::get_zones() const
{
    // A copy, so that adding the embedded node's zones leaves this node's own list as it is. The
    // inner call does the same for a node embedded one level deeper.
    CoreVector<GuiNodalNodeZone*> zones = m_zones;
    if (m_embedded_node) {
        const CoreVector<GuiNodalNodeZone*> inner = m_embedded_node->get_zones();
        for (GuiNodalNodeZone* zone : inner) zones.add(zone);
    }
    return zones;
}

// The index counts this node's own zones, not the embedded node's that get_zones adds. A negative
// index or one past the end gives null.
GuiNodalNodeZone* GuiNodalNode::get_zone(int i) const
{
    return i >= 0 && unsigned(i) < m_zones.get_count() ? m_zones[unsigned(i)] : nullptr;
}

// Puts the zone in the list that display modes, disabling and ghosting go through. The entry
// leaves again by remove_zone, or by on_child_deleted when the zone dies.
void GuiNodalNode::add_zone(GuiNodalNodeZone& zone)
{
    zone.set_propagate_highlight(true);
    m_zones.add(&zone);
    mark_dirty();
}

// Takes the zone off the list without deleting it. A zone that is not listed is ignored and the
// node is not marked dirty.
void GuiNodalNode::remove_zone(GuiNodalNodeZone& zone)
{
    const unsigned i = m_zones.find(&zone);
    if (i == CoreVector<GuiNodalNodeZone*>::npos) return;
    m_zones.remove(i);
    mark_dirty();
}

void GuiNodalNode::set_zones_display_mode(const ZoneDisplay& mode, bool force)
{
    // The embedded node is told before the early return below, so it follows even when this node
    // is already in the wanted mode.
    if (m_embedded_node) m_embedded_node->set_zones_display_mode(mode, force);
    if (mode == m_zone_display && !force) return;
    for (GuiNodalNodeZone* zone : m_zones) {
        bool hidden;
        if (mode == ZONE_DISPLAY_CONNECTED) {
            CoreVector<GuiNodalLink*> incoming;
            zone->get_connexity_to(incoming);
            // In connected mode a zone without an incoming link is hidden, except the one passed
            // through, whose place the line to the right anchor needs.
            hidden = incoming.get_count() == 0 && zone != m_pass_through;
        } else {
            hidden = mode != ZONE_DISPLAY_ALL;
        }
        // A hidden node must not show its zones just because the mode changes, so its own state
        // wins.
        if (get_is_hidden()) hidden = true;
        zone->set_is_hidden(hidden, true);
    }
    m_zone_display = mode;
    // A change made by a drag or by the fade is temporary. It leaves the saved mode alone, and
    // that is what the end of a fade or a refused drag goes back to.
    if (!m_auto_display_change) m_saved_zone_display = mode;
    mark_dirty();
    set_world_pos_is_dirty(true);
    update_content(get_graph().get_dc());
    dirty_incoming_links();
}

// Choosing a zone marks the other anchor zones and the right anchor as passed through, but not the
// chosen zone itself. Null clears the mark everywhere.
void GuiNodalNode::set_pass_through(GuiNodalNodeZone* zone)
{
    m_pass_through = zone;
    for (GuiNodalNodeZone* z : m_zones)
        if (auto* anchor = dynamic_cast<GuiNodalNodeZoneAnchor*>(z)) anchor->set_pass_through(zone && zone != z);
    // One not made yet is not passed through.
    if (zone || !is_late_anchor(NODE_ANCHOR_RIGHT))
        if (GuiNodalNodeZoneAnchor* right = get_right_anchor()) right->set_pass_through(zone != nullptr);
    mark_dirty();
}

// Makes the given node part of this one's picture: it takes over the background, loses its right
// anchor, has its header collapsed and can no longer be clicked on its own. Null clears the
// pointer and marks this node dirty, nothing more.
void GuiNodalNode::set_embedded_node(GuiNodalNode* node)
{
    m_embedded_node = node;
    mark_dirty();
    if (!node) return;
    node->m_embedded = true;
    node->set_bg_color(get_bg_color());
    node->desactivate_anchor(NODE_ANCHOR_RIGHT);
    if (node->m_header) node->m_header->activate_state(NODE_STATE_COLLAPSED);
    node->mark_dirty();
    get_graph().remove_clickable_node(*node);
}

void GuiNodalNode::remove_plug_button()
{
    // One not made yet is never made.
    if (m_header && m_header->has_late_parts()) m_header->GuiNodalNodeBase::make_late_parts();
    // Reached with a null pointer when the button was still waiting. Its creation was cancelled
    // above by the base version of make_late_parts, which bypasses the header's own.
    if (!m_plug_button) return;
    for (const char* event : {GuiNodalEvents::s_button_drag, GuiNodalEvents::s_button_drag_begin, GuiNodalEvents::s_button_drag_end})
        disconnect(*m_plug_button, event, &GuiNodalNode::on_plug_button_drag, this);
    GuiNodalNodeZoneButton* button = m_plug_button;
    // Cleared before the delete, so that nothing run by the button's destructor can find the dying
    // button through this member.
    m_plug_button = nullptr;
    delete button;
}

// Halfway down the part of the node that the embedded one does not take up: a height of 100 with
// 40 embedded gives an offset of 30 from the world y.
int GuiNodalNode::get_default_input_y() const
{
    return get_world_y() + (m_height - (m_embedded_node ? m_embedded_node->get_height() : 0)) / 2;
}

// ---- Callbacks -------------------------------------------------------------------------------------------

void GuiNodalNode::on_references_activate(EventObject& sender, const CoreString&, void*)
{
    if (dynamic_cast<GuiNodalNodeZoneButton*>(&sender)) get_graph().references_button_activated(*this);
}

void GuiNodalNode::on_dependencies_activate(EventObject& sender, const CoreString&, void*)
{
    if (dynamic_cast<GuiNodalNodeZoneButton*>(&sender)) get_graph().dependencies_button_activated(*this);
}

// Handles the three drag events of the plug button. Dragging steps through the display modes for
// preview, and the end either keeps the mode shown or returns to the one from before the drag.
void GuiNodalNode::on_plug_button_drag(EventObject& sender, const EventObject::EventInfo& info, void*)
{
    GuiNodalNode* node = nullptr;
    // The button's parent is the header, so the search climbs until it meets the first node.
    if (auto* item = dynamic_cast<GuiNodalNodeBase*>(&sender))
        for (GuiNodalNodeBase* p = item->get_parent(); p && !node; p = p->get_parent()) node = dynamic_cast<GuiNodalNode*>(p);
    if (!node) return;
    const CoreString& name = info.get_name();
    if (name == GuiNodalEvents::s_button_drag) {
        // The data is an int for a drag and a bool for its end, and the sender must keep to these
        // types. A drag without data counts as no movement.
        const int d = info.get_data() ? *static_cast<const int*>(info.get_data()) : 0;
        // Ten units of movement make one mode, counted from the mode at the start of the drag.
        // From mode 0, a distance of 14 gives 1 and 35 gives 4, cut to 2. From mode 2, -12 gives
        // 1.
        int mode = int(node->m_saved_zone_display) + round_half_away(d * 0.1);
        if (d > 0) mode = std::min(mode, 2);
        else if (d < 0) mode = std::max(mode, 0);
        else mode = int(node->m_saved_zone_display);
        node->set_zones_display_mode(ZoneDisplay(mode), false);
    } else if (name == GuiNodalEvents::s_button_drag_begin) {
        // While this is set, set_zones_display_mode does not touch the saved mode, so each further
        // drag event still counts from the same start.
        node->m_auto_display_change = true;
        node->m_saved_zone_display = node->m_zone_display;
    } else if (name == GuiNodalEvents::s_button_drag_end) {
        // A missing answer counts as refused, and the mode from before the drag comes back.
        const bool accepted = info.get_data() && *static_cast<const bool*>(info.get_data());
        node->m_auto_display_change = false;
        if (accepted) node->m_saved_zone_display = node->m_zone_display;
        else node->set_zones_display_mode(node->m_saved_zone_display, false);
    }
}

// ---- Display lists ------------------------------------------------------------------------------------------

bool GuiNodalNode::compile(int& list, void (GuiNodalNode::*fill)(GuiDc&), GuiDc& dc)
{
    // An id is reused as long as OpenGL still knows it as a list, otherwise a new one is asked
    // for. glGenLists returns 0 on failure, and the callers then mark the node dirty to try again.
    if (list <= 0 || !glIsList(GLuint(list))) {
        list = int(glGenLists(1));
        if (list == 0) return false;
    }
    // Kept as one step because it may run twice, once for each compile of the list.
    auto run = [&] {
        if (!m_compiling_body) {
            (this->*fill)(dc);
            return;
        }
        // The body's drawings are noted as they go into the list.
        if (!m_body_shapes) m_body_shapes = std::make_unique<GuiNodalBodyShapes::Body>();
        GuiNodalBodyShapes::Body& body = *m_body_shapes;
        // Emptied at every run, since a second compile would otherwise add the same shapes to
        // those of the first.
        body.shapes.clear();
        body.points.clear();
        body.has_plug = false;
        GuiNodalBodyShapes::Recorder rec;
        rec.body = &body;
        rec.quiet = m_noting_only;
        // The recorder is shared, so the one in place is put back afterwards and an outer
        // recording can go on.
        GuiNodalBodyShapes::Recorder* outer = GuiNodalBodyShapes::recorder();
        GuiNodalBodyShapes::set_recorder(&rec);
        (this->*fill)(dc);
        GuiNodalBodyShapes::set_recorder(outer);
        // The note can stand in for the list only if no drawing refused, no shape was left open
        // and the levels came back to zero. A single part that cannot be noted spoils the whole
        // note.
        m_body_noted = !rec.refused && !rec.open && rec.levels == 0;
    };
    // Drops a mark left by earlier drawings, so that the test after the list speaks of text sizes
    // met in this list.
    GuiGlWidget::take_fonts_left();
    // OpenGL does not allow a list to be opened inside another, so this must be called with none
    // open. Embedded and nested nodes therefore compile theirs after this one is closed.
    // GL_COMPILE stores the commands without drawing them.
    glNewList(GLuint(list), GL_COMPILE);
    run();
    glEndList();
    // A text size first met inside the list drew nothing: its glyphs are
    // made now, outside any list, and the list is compiled again with them.
    if (GuiGlWidget::take_fonts_left()) {
        GuiGlWidget::generate_gl_fonts();
        glNewList(GLuint(list), GL_COMPILE);
        run();
        glEndList();
    }
    return true;
}

// Brings the body picture up to date for this node and then for the nodes inside it. It ends in
// one of three ways: list compiled, shapes noted with the list left stale, or failure with the
// node marked dirty.
void GuiNodalNode::cache_draw(GuiDc& dc)
{
    // Drawn whole: the plug button and the anchors are made now, outside the list.
    get_plug_button();
    make_late_anchors_within();
    m_compiling_body = true;
    // A body noted whole at its last compile is noted again without its list
    // (a zoom step compiled every shown node's list, seldom drawn from it):
    // the list is compiled when the node is drawn from it. Its drawings that
    // do not note send what they draw into the list, which is then compiled.
    m_noting_only = m_body_noted && m_body_shapes && valid_list(m_body_list) && !get_parent() && !m_embedded &&
                    !m_embedded_node;
    bool compiled = compile(m_body_list, &GuiNodalNode::_draw, dc);
    // The quiet run wrote no complete picture into the list. If the note came out whole, the list
    // is marked stale for compile_stale_body; if some part refused, the note is of no use and the
    // list is compiled again in full.
    if (compiled && m_noting_only) {
        m_noting_only = false;
        if (!m_body_noted) compiled = compile(m_body_list, &GuiNodalNode::_draw, dc);
        m_body_list_stale = compiled && m_body_noted;
    } else {
        m_body_list_stale = false;
    }
    m_noting_only = false;
    m_compiling_body = false;
    if (!compiled) {
        m_body_noted = false;
        m_body_list_stale = false;
        // The node stays dirty so that a later update tries again, and the nodes inside it wait
        // for that too.
        mark_dirty();
        return;
    }
    // A collapsed node shows none of its children, but the embedded node is still part of its
    // picture.
    if (is_collapsed()) {
        if (m_embedded_node) m_embedded_node->cache_draw(dc);
        return;
    }
    for (GuiNodalNodeBase* child : get_made_children())
        if (auto* node = dynamic_cast<GuiNodalNode*>(child); node && !node->get_is_hidden()) node->cache_draw(dc);
}

// To be called before a node is drawn from its body list. It returns true at once when the list is
// current, and otherwise compiles it in full, which also notes the shapes anew. False means that
// the list must not be used.
bool GuiNodalNode::compile_stale_body(GuiDc& dc)
{
    if (!m_body_list_stale) return true;
    m_body_list_stale = false;
    m_compiling_body = true;
    const bool compiled = compile(m_body_list, &GuiNodalNode::_draw, dc);
    m_compiling_body = false;
    if (!compiled) {
        m_body_noted = false;
        mark_dirty();
    }
    return compiled;
}

// Works like cache_draw for the picking colours, but without noting shapes, since m_compiling_body
// is not set here.
void GuiNodalNode::cache_draw_select(GuiDc& dc)
{
    get_plug_button();
    make_late_anchors_within();
    if (!compile(m_picking_list, &GuiNodalNode::_draw_select, dc)) {
        mark_dirty();
        if (CoreLogHandler::s_main_log_handler.admits(3))
            CoreLogHandler::s_main_log_handler.log(3, "cache_draw_select: display list creation failed \n");
        return;
    }
    if (is_collapsed()) {
        if (m_embedded_node) m_embedded_node->cache_draw_select(dc);
        return;
    }
    for (GuiNodalNodeBase* child : get_made_children())
        if (auto* node = dynamic_cast<GuiNodalNode*>(child)) node->cache_draw_select(dc);
}

// Gathers every value that _draw_mini depends on, so that two equal results mean the same picture.
// Anything new that _draw_mini reads must be added here, or cache_draw_mini will keep an outdated
// list.
GuiNodalNode::MiniDrawing GuiNodalNode::get_mini_drawing() const
{
    MiniDrawing drawing;
    drawing.bg = get_bg_color();
    drawing.ghost = get_is_ghost();
    // Set to 0 for a node that is not a ghost, so that a change of the ghost alpha does not force
    // opaque nodes to compile again. The outline colour is likewise filled in just when it is
    // drawn.
    drawing.alpha = drawing.ghost ? m_ghost_alpha : 0;
    drawing.width = get_width();
    drawing.height = get_height();
    drawing.outlined = get_is_selected() || get_is_preselected();
    if (drawing.outlined) drawing.outline = m_title_selected_color;
    return drawing;
}

// Prepares the node for GuiNodalMiniBatch without compiling a list. get_mini_rect refuses until
// this or cache_draw_mini has run once.
void GuiNodalNode::note_mini_drawing()
{
    m_noted_mini_drawing = get_mini_drawing();
    m_mini_drawing_noted = true;
}

void GuiNodalNode::cache_draw_mini(GuiDc& dc)
{
    // Every node outside the view asks again at each update; its drawing
    // seldom changes (10^5 nodes compiled their lists at every redraw).
    const MiniDrawing drawing = get_mini_drawing();
    m_noted_mini_drawing = drawing;
    m_mini_drawing_noted = true;
    if (valid_list(m_minimap_list) && drawing == m_minimap_drawing) return;
    if (!compile(m_minimap_list, &GuiNodalNode::_draw_mini, dc)) {
        mark_dirty();
        return;
    }
    // Remembered after the compile has succeeded. Set earlier, a failed compile would look up to
    // date at the next call if an older list were still valid.
    m_minimap_drawing = drawing;
}

// Forgets the ids without deleting the lists, which is right when the lists themselves are already
// gone. The next compile then asks for new ones, and the destructor has nothing to free.
void GuiNodalNode::reset_gl_lists() { m_body_list = m_picking_list = m_minimap_list = 0; }

// Gives the miniature as one plain rectangle, from the noted values and not from the node's
// present state. A selected or preselected node has an outline that a rectangle cannot show, so
// false sends the caller back to its own list.
bool GuiNodalNode::get_mini_rect(RUzuzVec4<unsigned char>& colour, int& width, int& height) const
{
    const MiniDrawing& d = m_noted_mini_drawing;
    if (!m_mini_drawing_noted || d.outlined) return false;
    // As _draw_mini's colour: the ghost alpha, else opaque.
    colour = RUzuzVec4<unsigned char>(d.bg.x, d.bg.y, d.bg.z, d.ghost ? (unsigned char)d.alpha : (unsigned char)255);
    width = d.width;
    height = d.height;
    return true;
}

// Returns false without adding anything when the node needs its own drawing. Rectangles are held
// back until the limit is reached or close is called, so the last ones appear only after a final
// close.
bool GuiNodalMiniBatch::add(const GuiNodalNode& node)
{
    Rect r;
    if (!node.get_mini_rect(r.colour, r.width, r.height)) return false;
    r.x = node.get_local_x();
    // Drawings run from 0 down to minus the height, so the node's y changes sign here.
    r.y = -node.get_local_y();
    m_rects.push_back(r);
    if (m_rects.size() >= s_flushed_rects) {
        close();
        // The software renderer keeps the primitives of a frame until a flush:
        // 10^5 far-out nodes' rectangles (the view's and the minimap's) held 36 MB
        // at the first picture of 10^5 objects. The same quads in the same order.
        GLint list = 0;
        // GL_LIST_INDEX is 0 when no list is being compiled. Inside one, the quads were recorded
        // and not sent, and a flush would gain nothing.
        glGetIntegerv(GL_LIST_INDEX, &list);
        if (list == 0) glFlush();
    }
    return true;
}

void GuiNodalMiniBatch::close()
{
    // Sent once the validity checks are done: no other GL call may come between begin and end.
    if (m_rects.empty()) return;
    // As client arrays, one call for all: a call a vertex and colour cost
    // more than the software renderer's own work on the quads. Kept between
    // batches, so that no frame allocates them again.
    static std::vector<GLint> vertices;
    // Both arrays are shared by all batches, so batches must be closed from one thread at a time.
    static std::vector<GLubyte> colours;
    // A rectangle has four corners, with two coordinates and four colour bytes each: 3 rectangles
    // need 24 integers, 48 bytes and 12 vertices in the draw call.
    vertices.resize(m_rects.size() * 8);
    colours.resize(m_rects.size() * 16);
    GLint* v = vertices.data();
    GLubyte* c = colours.data();
    for (const Rect& r : m_rects) {
        // The list's rectangle (0, 0, w, -h) at the node's place.
        const GLint x0 = r.x, x1 = r.x + r.width, y0 = r.y, y1 = r.y - r.height;
        // The corners go round the edge in order. Any other order would give a quad that crosses
        // itself.
        const GLint corners[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
        std::copy(corners, corners + 8, v);
        v += 8;
        for (int k = 0; k < 4; ++k, c += 4) {
            c[0] = r.colour.x;
            c[1] = r.colour.y;
            c[2] = r.colour.z;
            c[3] = r.colour.w;
        }
    }
    // Saves the caller's vertex array settings, and glPopClientAttrib below puts them back.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // Plain memory addresses, which needs no buffer to be bound to GL_ARRAY_BUFFER: with one
    // bound, OpenGL would read them as offsets into it.
    glVertexPointer(2, GL_INT, 0, vertices.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
    // The arrays are read during this call, also when a list is being compiled, so they may be
    // refilled for the next batch.
    glDrawArrays(GL_QUADS, 0, GLsizei(m_rects.size() * 4));
    glPopClientAttrib();
    // The current colour the quads left, as when they were sent one by one.
    const RUzuzVec4<unsigned char>& last = m_rects.back().colour;
    // OpenGL leaves the current colour undefined after a draw with a colour array, so it is set
    // here.
    glColor4ub(last.x, last.y, last.z, last.w);
    m_rects.clear();
}

// ---- Drawings -----------------------------------------------------------------------------------------------

void GuiNodalNode::_draw(GuiDc& dc)
{
    // Paints in layers: right anchor, body and border, the line of a passed-through zone, the
    // zones, the small markers and last the header. The origin is the node's top left corner and y
    // runs negative downwards. With a recorder in place the same pass also notes the shapes, and
    // whatever cannot be noted has to refuse.
    const int w = get_width(), h = get_height();
    const bool ghost = get_is_ghost();
    const RUzuzVec3<unsigned char>& border =
        get_is_selected() || get_is_preselected() ? m_title_selected_color : get_border_color();
    const bool blend = ghost || m_pass_through;
    // Noted while the body list is compiled; what is not noted refuses it.
    GuiNodalBodyShapes::Recorder* rec = m_compiling_body ? GuiNodalBodyShapes::recorder() : nullptr;
    // Clears the flag, draws the part and looks whether the part set it again. One that did not
    // has drawn something that the note lacks.
    auto noted = [rec](GuiNodalNodeBase& part, GuiDc& dc) {
        if (rec) rec->noted = false;
        part.draw(dc);
        if (rec && !rec->noted) rec->refused = true;
    };
    if (rec && (blend || m_embedded || m_embedded_node)) rec->refused = true;
    if (blend) {
        // Popped at the very end, so there must be no return in between.
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    GuiNodalNodeZoneAnchor* right = get_right_anchor();
    if (right) {
        right->set_text_normal_color(get_is_selected() ? m_title_selected_color : get_border_color());
        noted(*right, dc);
    }
    const RUzuzVec3<unsigned char>& body = get_bg_color();
    if (!m_embedded) {
        const GuiWidget::Roundness corners = get_roundness(false);
        if (m_pass_through && get_scale() != 1.0f) {
            // The body of such a node is blended, so the graph's background goes under it first
            // and what lies behind does not show through.
            const RUzuzVec3<float>& bg = get_graph().get_bg_color();
            glColor3f(bg.x, bg.y, bg.z);
            draw_round_rect(corners, 0, 0, w, h, true);
        }
        const bool quiet = rec && rec->quiet;
        if (!quiet) adjust_color(body, ghost, m_pass_through != nullptr);
        // The recorder is told the colour before the shape that uses it. In a quiet run this is
        // the only place where the colour goes, as the OpenGL calls around it are skipped.
        if (rec) rec->colour(body.x, body.y, body.z);
        draw_round_rect(corners, 0, 0, w, h, true);
        if (!quiet) {
            glLineWidth(1.0f);
            adjust_color(border, ghost, false);
        }
        if (rec) {
            rec->colour(border.x, border.y, border.z);
            rec->body->leaves[0] = border.x, rec->body->leaves[1] = border.y, rec->body->leaves[2] = border.z;
        }
        draw_round_rect(corners, 0, 0, w, h, false);
    }
    if (m_pass_through && right) {
        GuiNodalNodeZoneAnchor* left = get_left_anchor();
        // The line runs from the passed-through zone to the right anchor. When the zone is hidden
        // its height means nothing, so the anchor's y is used and the line starts level with its
        // end.
        const int sx = (left ? left->get_local_x() : 0) + m_pass_through->get_local_x();
        const int sy = m_pass_through->get_is_hidden() ? right->get_local_y()
                                                       : (left ? left->get_local_y() : 0) + m_pass_through->get_local_y();
        const RUzuzVec3<unsigned char> c = right->get_is_highlighted() && !right->get_is_disabled()
                                               ? m_title_selected_color
                                               : scheme(get_graph(), 0, 42);
        glPushAttrib(GL_LINE_BIT | GL_ENABLE_BIT);
        glLineWidth(1.0f);
        if (ghost) {
            glEnable(GL_LINE_STIPPLE);
            // The pattern gives dashes two pixels long with gaps of two, as 0xCCCC is 1100
            // repeated.
            glLineStipple(1, 0xCCCC);
        }
        glColor3ub(c.x, c.y, c.z);
        glBegin(GL_LINES);
        glVertex2i(sx, sy);
        glVertex2i(right->get_local_x(), right->get_local_y());
        glEnd();
        glPopAttrib();
    }
    if (!get_state_is_active(NODE_STATE_SIMPLIFIED) && !is_collapsed())
        for (GuiNodalNodeBase* child : get_made_children())
            if (child->is_zone() && !child->get_is_hidden() && child != right) noted(*child, dc);
    // With no zones to show, small circles mark where links meet the node. The recorder does not
    // note them, so the note is refused.
    if (!m_embedded && (is_collapsed() || m_zone_display == ZONE_DISPLAY_NONE)) {
        if (rec) rec->refused = true;
        const double a = h - (m_embedded_node ? m_embedded_node->get_height() : 0);
        auto marker = [&] {
            adjust_color(body, ghost, m_pass_through != nullptr);
            GlUtils::draw_circle(3.0, 1.0, 10, true);
            adjust_color(border, ghost, false);
            GlUtils::draw_circle(3.0, 1.0, 20, false);
        };
        glPushMatrix();
        // The first circle sits 3 outside the left edge, halfway down the part above an embedded
        // node. The second moves on by w + 6: for a width of 100 it goes from -3 to 103, 3 outside
        // the right edge, and is drawn when there is no right anchor.
        glTranslated(-3.0, -a * 0.5, 0.0);
        marker();
        if (!right) {
            glTranslated(w + 6.0, 0.0, 0.0);
            marker();
        }
        glPopMatrix();
    }
    if (m_header) {
        // The header is the list's last drawing unless an attribute pop follows.
        m_header->m_keep_tail = m_compiling_body && !blend;
        noted(*m_header, dc);
        // Reset at once, so that the header's other drawings do not leave their tail out.
        m_header->m_keep_tail = false;
        if (rec && !m_header->has_late_tail()) rec->refused = true;
    } else if (rec) {
        rec->refused = true;
    }
    if (blend) glPopAttrib();
}

// Paints each part that can be picked in its own colour, to be read back from under the mouse.
// Later parts win where they overlap: first the body, then the children, then the header.
void GuiNodalNode::_draw_select(GuiDc& dc)
{
    const RUzuzVec3<unsigned char>& c = get_select_color();
    glColor3ub(c.x, c.y, c.z);
    // An embedded node leaves its body out, so a click there still hits the node around it.
    if (!m_embedded) draw_round_rect(get_roundness(true), 0, 0, get_width(), get_height(), true);
    if (is_collapsed()) {
        if (m_embedded_node) m_embedded_node->_draw_select(dc);
    } else {
        const bool simplified = get_state_is_active(NODE_STATE_SIMPLIFIED);
        for (GuiNodalNodeBase* child : get_made_children()) {
            // Nested nodes are skipped because cache_draw_select gives them lists of their own,
            // and the header because it is drawn last.
            if (dynamic_cast<GuiNodalNode*>(child) || child == m_header || child->get_is_hidden()) continue;
            // A simplified node draws no zones, so none of them may be hit. The anchors stay
            // available.
            if (simplified && !dynamic_cast<GuiNodalNodeZoneAnchor*>(child)) continue;
            child->_draw_select(dc);
        }
    }
    if (m_header) m_header->_draw_select(dc);
}

void GuiNodalNode::_draw_mini(GuiDc&)
{
    const bool ghost = get_is_ghost();
    adjust_color(get_bg_color(), ghost, false);
    glRecti(0, 0, get_width(), -get_height());
    if (get_is_selected() || get_is_preselected()) {
        glLineWidth(1.0f);
        glColor3ub(m_title_selected_color.x, m_title_selected_color.y, m_title_selected_color.z);
        glBegin(GL_LINE_LOOP);
        glVertex2i(0, 0);
        glVertex2i(get_width(), 0);
        glVertex2i(get_width(), -get_height());
        glVertex2i(0, -get_height());
        glEnd();
    }
}

// ---- Content ----------------------------------------------------------------------------------------------

void GuiNodalNode::update_content(GuiDc& dc)
{
    // Order matters here. Scale and simplification come first, then the header and the children,
    // whose sizes compute_size needs, and then the right anchor and the buttons, which are placed
    // by the new width and height.
    GuiNodal& g = get_graph();
    const float z = g.get_zoom_ratio(), q = g.get_zoom_simplification_ratio();
    float s = get_scale();
    if (z != m_last_zoom_ratio) {
        // Never larger than the natural screen size.
        if (s * z > 1.0f) {
            s = 1.0f / z;
            set_scale(s);
        } else if (!(get_states() & s_fading_bits)) {
            if (get_is_highlighted()) {
                s = 1.0f / z;
                set_scale(s);
            } else if (s != 1.0f) {
                s = 1.0f;
                set_scale(s);
            }
        }
        m_last_zoom_ratio = z;
    }
    const bool simplified = get_state_is_active(NODE_STATE_SIMPLIFIED);
    // Compares the size on screen with the limit. With a limit of 0.3, a node of scale 1 at zoom
    // 0.25 is simplified, but at scale 4 it is shown in full. Exactly at the limit the state stays
    // as it is, so it cannot flicker.
    if (s * z > q && simplified) {
        desactivate_state(NODE_STATE_SIMPLIFIED);
        mark_dirty();
    } else if (s * z < q && !simplified) {
        activate_state(NODE_STATE_SIMPLIFIED);
        mark_dirty();
        // A simplified node no longer draws its zones, so a highlight left on one of them would be
        // out of sight.
        for (GuiNodalNodeBase* child : get_made_children())
            if (child->get_is_highlighted()) child->set_is_highlighted(false);
    }
    int hh = 0;
    if (m_header) {
        m_header->set_scale(s);
        m_header->set_draw_state(ITEM_DRAW_STATE_DIRTY);
        m_header->set_world_pos_is_dirty(true);
        m_header->update_content(dc);
        hh = m_header->get_height();
    }
    const int b = get_border_size();
    if (!is_collapsed()) {
        // Rows go down from below the header. With a header of 20, a border of 2, a scale of 1 and
        // rows of 15, the texts get y -37 and -52: the height is taken off before the text is
        // placed.
        int cursor = -hh - b;
        for (GuiNodalNodeBase* child : get_made_children()) {
            if (child->get_is_hidden()) continue;
            if (auto* text = child->as_zone_text()) {
                cursor -= text->get_height();
                text->set_local_pos(round_half_away(b * double(s)), round_half_away(cursor * double(s)));
                text->set_scale(s);
                text->set_draw_state(ITEM_DRAW_STATE_DIRTY);
                text->update_content(dc);
            } else if (auto* nested = node_of(child)) {
                // A nested node with a scale above 1 has been enlarged by its own highlight and
                // keeps it.
                if (nested->get_scale() <= 1.0f) {
                    nested->set_scale(s);
                    nested->set_draw_state(ITEM_DRAW_STATE_DIRTY);
                }
                nested->update_content(dc);
            }
        }
    } else if (m_embedded_node) {
        m_embedded_node->set_scale(s);
        m_embedded_node->set_draw_state(ITEM_DRAW_STATE_DIRTY);
        m_embedded_node->update_content(dc);
    }
    compute_size();
    update_right_anchor(dc);
    if (m_plug_button) {
        m_plug_button->set_scale(s);
        m_plug_button->set_draw_state(ITEM_DRAW_STATE_DIRTY);
        // Puts the button one border and 16 units in from the right edge: a width of 100, a border
        // of 2 and a scale of 1 give x 82 and y -18. A roundness of 32 keeps y at 0.
        const int p = int((b + 16) * s);
        m_plug_button->set_local_pos(m_width - p, int(get_roundness(false)) == 32 ? 0 : -p);
    } else if (has_plug_button()) {
        // Kept for the button when it is made; its dirty state goes up the tree as its own would.
        m_plug_scale = s;
        const int p = int((b + 16) * s);
        m_plug_pos = RUzuzVec2<int>(m_width - p, int(get_roundness(false)) == 32 ? 0 : -p);
        m_header->set_draw_state(ITEM_DRAW_STATE_DIRTY);
    }
    // Must come after the children were handled, because marking them dirty has marked this node
    // dirty as well.
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
    m_keep_picking_list = false;
    if (get_world_pos_is_dirty()) compute_world_pos();
    if (m_embedded_node) {
        m_embedded_node->set_local_pos(0, round_half_away(hh * double(s)));
        m_embedded_node->compute_world_pos();
    }
    if (has_late_parts()) {
        // The buttons are made as soon as one count is not zero. Until then it is enough to
        // remember that they would be hidden.
        if (m_dependency_count != 0 || m_references_count != 0) make_late_parts();
        else m_late_buttons_hidden = true;
    }
    // Shows or hides the button by its count and returns whether it is shown. The hidden state is
    // written only when it differs.
    auto count_button = [&](GuiNodalNodeZoneButton* button, const unsigned& count) {
        if (!button) return false;
        const bool hide = count == 0;
        if (button->get_is_hidden() != hide) button->set_is_hidden(hide, true);
        return !hide;
    };
    const bool dependencies = count_button(m_dependencies_button, m_dependency_count);
    if (count_button(m_references_button, m_references_count)) {
        const int other = m_dependencies_button ? m_dependencies_button->get_width() : 0;
        m_references_button->set_local_pos(-30 - other, 30);
        m_references_button->update_content(dc);
    }
    if (dependencies) {
        m_dependencies_button->set_local_pos(m_width + 30, 30);
        m_dependencies_button->update_content(dc);
    }
}

// Moves the right anchor to the middle of the right edge. An anchor that is still waiting is not
// made for this: its record gets the values that the update would have left in it.
void GuiNodalNode::update_right_anchor(GuiDc& dc)
{
    if (is_late_anchor(NODE_ANCHOR_RIGHT)) {
        // What the calls below would leave in it.
        LateAnchor& a = m_late_right;
        a.scale = get_scale();
        dirty_from_anchor();
        a.local_pos = RUzuzVec2<int>(m_width, -(m_height / 2));
        a.world_pos_dirty = true;
        const double g = a.screen_size ? double(get_graph().get_zoom_ratio_r()) : double(a.scale);
        // Uses the size of 10 given in the constructor: a scale of 1.25 gives 12.5, rounded to 13.
        // If that size changes, this has to change with it.
        a.select_radius = int(std::lround(g * 10.0f));
        a.updated = true;
        a.draw_state = ITEM_DRAW_STATE_CLEAN;
        return;
    }
    GuiNodalNodeZoneAnchor* right = get_right_anchor();
    if (!right) return;
    right->set_scale(get_scale());
    right->set_draw_state(ITEM_DRAW_STATE_DIRTY);
    right->set_local_pos(m_width, -(m_height / 2));
    right->update_content(dc);
}

void GuiNodalNode::compute_size()
{
    GuiNodal& g = get_graph();
    // Works out the width and height from the header, the zones and the nested or embedded nodes.
    // The header must have been updated before, as its size is taken over as it stands.
    const double s = get_scale(), z = g.get_zoom_ratio();
    const int b = get_border_size();
    const int e = round_half_away((m_header ? m_header->get_height() : 0) * s);
    const int W = m_header ? m_header->get_width() : 0;
    int l = round_half_away(W * s);
    // Divided by the zoom and not multiplied by the scale, because the image keeps its size on
    // screen.
    if (!get_state_is_active(NODE_STATE_SIMPLIFIED) && m_side_image) l += round_half_away(m_side_image->get_width() / z);
    l = std::max(l, 16);
    int m = m_embedded ? 0 : 16;
    // Leaves room for the plug button, also while it is waiting, so that the node does not grow
    // when the button is made.
    if (has_plug_button() && int(get_roundness(false)) != 32) l = int((b + 16) * s + l);
    int o, e2;
    const bool none = m_zone_display == ZONE_DISPLAY_NONE;
    if (m_embedded_node) {
        e2 = (none ? e : e - 2 * b) + m_embedded_node->get_height();
        o = std::max(m_embedded_node->get_width(), l);
    } else if (is_collapsed()) {
        o = l;
        e2 = none ? e : e - 2 * b;
    } else {
        int v = 0;
        bool any_nested = false;
        int min_x = 0, min_y = 0, max_right = 0, max_bottom = 0;
        CoreVector<GuiNodalNode*> nested;
        for (GuiNodalNodeBase* child : get_made_children()) {
            if (child->is_anchor() || child->is_button()) continue;
            if (auto* node = node_of(child)) {
                // The computed size contains the nested node's own scale, which is divided out
                // again. A scale of 0 counts as 1 to avoid dividing by zero.
                const double cs = node->get_scale() != 0.0f ? node->get_scale() : 1.0;
                const int right = round_half_away(node->get_local_x() + node->get_computed_width() / cs);
                const int bottom = round_half_away(node->get_local_y() + node->get_computed_height() / cs);
                if (!any_nested) {
                    min_x = node->get_local_x();
                    min_y = node->get_local_y();
                    max_right = right;
                    max_bottom = bottom;
                    any_nested = true;
                } else {
                    min_x = std::min(min_x, node->get_local_x());
                    min_y = std::min(min_y, node->get_local_y());
                    max_right = std::max(max_right, right);
                    max_bottom = std::max(max_bottom, bottom);
                }
                nested.add(node);
                continue;
            }
            // Hidden zones still count for the width, but not for the height on the next line, so
            // folding the zones does not make the node narrower.
            l = std::max(l, child->get_width() + std::abs(child->get_local_x()));
            if (!child->get_is_hidden()) v = std::max(v, std::abs(child->get_local_y()));
        }
        if (any_nested) {
            bool moved = false;
            if (min_x != b) {
                // The node moves to fit around its nested nodes, and they move back by the same
                // amount. With a border of 2, a nested x of -10 and the node at 50, the node goes
                // to 38 and the nested one to 2: its place in the graph is 40 before and after.
                set_local_x(get_local_x() + (min_x - b));
                l += b;
                for (GuiNodalNode* node : nested) node->set_local_x(node->get_local_x() + (b - min_x));
                moved = true;
            }
            if (min_y != e) {
                set_local_y(get_local_y() + (min_y - e));
                m += e;
                for (GuiNodalNode* node : nested) node->set_local_y(node->get_local_y() + (e - min_y));
                moved = true;
            }
            if (moved) {
                CoreSet<GuiNodalNode*> set;
                for (GuiNodalNode* node : nested) set.add(node);
                set.add(this);
                // Set just around this call, to mark the moves as coming from the graph itself and
                // not from elsewhere.
                g.m_is_move_issuer = true;
                g.apply_nodes_positions(set);
                g.m_is_move_issuer = false;
            }
            o = std::max(l, max_right - min_x);
            e2 = std::max({v, m, e + max_bottom - min_y});
        } else {
            o = l;
            e2 = std::max({v, m, e});
        }
    }
    // Adds the border on both sides: a border of 2, a scale of 1 and a content width of 100 give
    // 104. The height takes one and a half borders, or none when no zones are displayed.
    set_computed_width(int(2.0 * b * s + o));
    set_computed_height(none ? e2 : int(1.5 * b * s + e2));
    if (g.is_scale_text_with_zoom()) {
        m_width = std::max(get_computed_width(), get_min_width());
        m_height = std::max(get_computed_height(), get_min_height());
    } else {
        m_width = get_computed_width();
        m_height = get_computed_height();
    }
    // Counts every computation, even one that gives the same size again.
    ++s_place_generation;
}

// ---- Highlight and fading --------------------------------------------------------------------------------

void GuiNodalNode::set_is_highlighted(const bool& on)
{
    // Turns a change of highlight into a fade state. A node at rest first enters a delayed state,
    // while one already fading turns round at once. Leaving during the delay before a fade-in also
    // starts the fade-out directly. A disabled node ignores both directions.
    if (get_is_disabled()) return;
    const bool highlighted = get_is_highlighted();
    if (!on && highlighted) {
        if (get_state_is_active(NODE_STATE_FADING_IN_DELAYED)) {
            desactivate_state(NODE_STATE_FADING_IN_DELAYED);
            activate_state(NODE_STATE_FADING_OUT);
        } else if (get_state_is_active(NODE_STATE_FADING_IN)) {
            desactivate_state(NODE_STATE_FADING_IN);
            activate_state(NODE_STATE_FADING_OUT);
        } else {
            activate_state(NODE_STATE_FADING_OUT_DELAYED);
        }
        // Flipped once for each real change, so repeating the same value has no effect on it.
        m_manage_fading = !m_manage_fading;
    } else if (on && !highlighted) {
        if (get_state_is_active(NODE_STATE_FADING_OUT)) {
            desactivate_state(NODE_STATE_FADING_OUT);
            activate_state(NODE_STATE_FADING_IN);
        } else if (get_state_is_active(NODE_STATE_FADING_OUT_DELAYED)) {
            desactivate_state(NODE_STATE_FADING_OUT_DELAYED);
            activate_state(NODE_STATE_FADING_IN);
        } else {
            activate_state(NODE_STATE_FADING_IN_DELAYED);
        }
        m_manage_fading = !m_manage_fading;
    }
    GuiNodalNodeBase::set_is_highlighted(on);
}

// Timer callback that owns the record while a fade runs. It asks to be called again as long as
// step_fading returns true, and otherwise frees the record. The node may die in between: its
// destructor clears record->node, and the next call then only cleans up.
void GuiNodalNode::manage_fading(void* data)
{
    if (!data) return;
    auto* record = static_cast<GuiNodal::FadeRecord*>(data);
    GuiNodal& g = *record->graph;
    if (!record->node) {
        g.free_fade_record(record);
        return;
    }
    GuiNodalNode& node = *record->node;
    if (node.step_fading()) {
        g.get_application().repeat_timer(10, &GuiNodalNode::manage_fading, record);
        return;
    }
    // Cleared before the record is freed, or the node's destructor would later write into freed
    // memory.
    node.m_fading = nullptr;
    g.free_fade_record(record);
}

// Does one step and returns true as long as more are needed. The states follow each other: delay,
// fade in, rest, delay, fade out.
bool GuiNodalNode::step_fading()
{
    GuiNodal& g = get_graph();
    const float z = g.get_zoom_ratio();
    auto finish = [this] {
        m_fading_runtime = 0;
        m_last_fade_step = 0;
        return false;
    };
    // At a zoom of 1 or more with all zones shown there is nothing to enlarge or unfold, so the
    // fade ends without touching the scale.
    if (1.0f / z <= 1.0f && m_saved_zone_display == ZONE_DISPLAY_ALL) {
        desactivate_state(NODE_STATE_FADING_IN | NODE_STATE_FADING_OUT);
        return finish();
    }
    const unsigned now = g.get_runtime();
    if (get_state_is_active(NODE_STATE_FADING_IN_DELAYED)) {
        // Compared as signed 64-bit values, because an unsigned difference would wrap to a huge
        // number if the start lay after now.
        if (int64_t(now) - int64_t(m_fading_runtime) < g.get_node_highlight_delay()) return true;
        desactivate_state(NODE_STATE_FADING_IN_DELAYED);
        activate_state(NODE_STATE_FADING_IN);
        m_fading_runtime = now;
    }
    if (get_state_is_active(NODE_STATE_FADING_OUT_DELAYED)) {
        const RUzuzVec2<int> m = g.compute_graph_coords(g.get_mouse_pos().x, g.get_mouse_pos().y);
        const double mx = m.x, my = -m.y;
        const double w = m_width, h = m_height, x = get_world_x(), y = get_world_y();
        // The mouse still counts as inside within 15 percent around the node: a width of 200 at x
        // 0 covers -30 to 230. As long as it stays there the waiting time starts again, so a small
        // slip over the edge does not shrink the node.
        const bool inside = mx > x - 0.15 * w && mx < x + w + 0.15 * w && my > y - 0.15 * h && my < y + h + 0.15 * h;
        if (inside) {
            m_fading_runtime = now;
        } else if (int64_t(now) - int64_t(m_fading_runtime) >= m_fade_out_delay) {
            desactivate_state(NODE_STATE_FADING_OUT_DELAYED);
            activate_state(NODE_STATE_FADING_OUT);
            m_fading_runtime = now;
        }
        return true;
    }
    const bool in = get_state_is_active(NODE_STATE_FADING_IN);
    if (int64_t(now) < int64_t(m_fading_runtime) + m_fade_duration) {
        // Spaces the steps out: a duration of 200 in 10 steps changes the scale at most every 20,
        // however often the timer calls.
        if (double(int64_t(now) - int64_t(m_last_fade_step)) >= double(m_fade_duration) / m_fade_steps) {
            const float target = in ? 1.0f / z : 1.0f;
            const float f = float(int64_t(now) - int64_t(m_fading_runtime)) / float(m_fade_duration);
            // Covers a share f of the distance that is left, not of the whole. At a zoom of 0.5
            // the target is 2: from 1, f of 0.25 gives 1.25 and then f of 0.5 gives 1.625. The
            // exact target is set once the time is over.
            set_scale(get_scale() + (target - get_scale()) * f);
            set_world_pos_is_dirty(true);
            m_last_fade_step = now;
            g.redraw();
        }
        return true;
    }
    if (in) {
        desactivate_state(NODE_STATE_FADING_IN);
        set_scale(1.0f / z);
        if (g.can_autoexpand_node()) {
            // The present mode is saved before everything is unfolded, and the flag keeps
            // set_zones_display_mode from overwriting it. The end of the fade-out returns to this
            // saved mode.
            m_saved_zone_display = m_zone_display;
            m_auto_display_change = true;
            set_zones_display_mode(ZONE_DISPLAY_ALL, false);
            m_auto_display_change = false;
        }
    } else if (get_state_is_active(NODE_STATE_FADING_OUT)) {
        desactivate_state(NODE_STATE_FADING_OUT);
        set_scale(1.0f);
        set_zones_display_mode(m_saved_zone_display, false);
    }
    mark_dirty();
    g.redraw();
    return finish();
}


// ---- Dot -------------------------------------------------------------------------------------------------

namespace {
constexpr double kPi = 3.14159265358979323846;

int nearest(const float& v) { return v >= 0.0f ? int(std::floor(v + 0.5f)) : int(std::ceil(v - 0.5f)); }

// An arc of radius r from a0 to a1 (radians, counter-clockwise), n segments a turn.
void arc(const double& r, const double& a0, const double& a1, const int& n, bool filled)
{
    // For n of 36 a step is 10 degrees, and a quarter turn takes nine of them. The end point is
    // added on its own, so that rounding in the loop cannot leave a gap. A filled arc starts at
    // the centre and must stay convex, as GL_POLYGON requires, so no slice may exceed half a turn.
    const double step = 2.0 * kPi / n;
    glBegin(filled ? GL_POLYGON : GL_LINE_STRIP);
    if (filled) glVertex2d(0.0, 0.0);
    for (double a = a0; a < a1; a += step) glVertex2d(r * std::cos(a), r * std::sin(a));
    glVertex2d(r * std::cos(a1), r * std::sin(a1));
    glEnd();
}

void color_of(const RUzuzVec3<unsigned char>& c, unsigned char alpha) { glColor4ub(c.x, c.y, c.z, alpha); }
}  // namespace

// Asks for both side anchors and so makes them here if they were requested. Their link offsets are
// zero, so links run right to the centre of the dot.
GuiNodalDot::GuiNodalDot(GuiNodal& graph, const unsigned& anchors, const int& size)
    : GuiNodalNode(graph, "", 0, 0, anchors), m_size(size)
{
    set_bg_highlight_color(scheme(graph, 0, 18));
    if (GuiNodalNodeZoneAnchor* right = get_right_anchor()) {
        right->set_propagate_highlight(true);
        right->set_delta_out_link(0, 0);
    }
    if (GuiNodalNodeZoneAnchor* left = get_left_anchor()) {
        left->set_propagate_highlight(true);
        left->set_delta_in_link(0, 0);
    }
}

int GuiNodalDot::get_radius() const { return nearest(float(m_size) / 2.0f); }

float GuiNodalDot::get_screen_factor() const { return is_screen_size() ? get_graph().get_zoom_ratio_r() : get_scale(); }

// The caller gives the corner of the dot's box, while a dot's own position is its centre: 100, 50
// with a size of 10 puts the centre at 105, 55. set_center takes the centre as it is.
void GuiNodalDot::move_to(const int& x, const int& y)
{
    const int r = get_radius();
    GuiNodalNode::move_to(x + r, y + r);
}

void GuiNodalDot::set_center(const RUzuzVec2<int>& center) { set_local_pos(center); }

// The y axis is turned round, so min is the top left corner and has the greater y. A dot of size
// 10 at 100, 50 gives min 95, -45 and max 105, -55.
void GuiNodalDot::get_bbox(RUzuzVec2<int>& min, RUzuzVec2<int>& max) const
{
    const int r = get_radius();
    min = RUzuzVec2<int>(get_world_x() - r, r - get_world_y());
    max = RUzuzVec2<int>(min.x + m_size, min.y - m_size);
}

// Follows the first incoming link of each dot back to the first node that is not a dot. The result
// is null if a dot has no left anchor or no incoming link, or if the link does not start at a
// node.
GuiNodalNode* GuiNodalDot::get_input_node() const
{
    CoreSet<const GuiNodalDot*> met;
    const GuiNodalDot* dot = this;
    while (dot) {
        // A chain that comes back to a dot feeds nothing.
        if (!met.add(dot)) return nullptr;
        GuiNodalNodeZoneAnchor* left = dot->get_anchor(NODE_ANCHOR_LEFT);
        if (!left) return nullptr;
        CoreVector<GuiNodalLink*> incoming;
        left->get_connexity_to(incoming);
        if (incoming.get_count() == 0 || !incoming[0]->get_node_from()) return nullptr;
        auto* node = dynamic_cast<GuiNodalNode*>(incoming[0]->get_node_from()->get_parent_node());
        if (!node) return nullptr;
        auto* next = dynamic_cast<GuiNodalDot*>(node);
        if (!next) return node;
        dot = next;
    }
    return nullptr;
}

// Skips parents that are dots themselves. The first other parent ends the search, and gives null
// if it is not a node.
GuiNodalNode* GuiNodalDot::get_parent_node() const
{
    for (GuiNodalNodeBase* p = get_parent(); p; p = p->get_parent())
        if (!dynamic_cast<GuiNodalDot*>(p)) return dynamic_cast<GuiNodalNode*>(p);
    return nullptr;
}

// A dot has no rule of its own: it asks the node that feeds it, and allows the action when nothing
// feeds it. Ending a link works the same way.
bool GuiNodalDot::can_begin_link_creation()
{
    GuiNodalNode* input = get_input_node();
    return input ? input->can_begin_link_creation() : true;
}

bool GuiNodalDot::can_begin_link_destruction(const GuiNodalLink& link)
{
    GuiNodalNode* input = get_input_node();
    return input ? input->can_begin_link_destruction(link) : true;
}

void GuiNodalDot::set_color(const RUzuzVec3<double>& rgb)
{
    // The channels must lie between 0 and 1, since a larger value does not fit a byte. The
    // fraction is cut off, so 0.5 gives 127.
    auto bytes = [](double r, double g, double b) {
        return RUzuzVec3<unsigned char>((unsigned char)(r * 255.0), (unsigned char)(g * 255.0), (unsigned char)(b * 255.0));
    };
    set_bg_normal_color(bytes(rgb.x, rgb.y, rgb.z));
    const double in[3] = {rgb.x, rgb.y, rgb.z};
    double h, s, v;
    ruzuz_rgb_to_hsv(in, h, s, v);
    // Selected and highlighted dots are a quarter brighter, with hue and saturation kept: a value
    // of 0.5 becomes 0.625, and 0.9 would become 1.125 and is held at 1.
    const double hsv[3] = {h, s, std::min(1.0, v * 1.25)};
    double r, g, b;
    ruzuz_hsv_to_rgb(hsv, r, g, b);
    set_bg_selected_color(bytes(r, g, b));
    set_bg_highlight_color(bytes(r, g, b));
    RUzuzVec3<unsigned char> border;
    compute_border_color(rgb, border);
    set_border_color(border);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalDot::update_content(GuiDc& dc)
{
    GuiNodalNode::update_content(dc);
    // Comes after the node's update, which may have changed the scale that the factor uses. The
    // fields hold left, right, bottom and top around the centre: a size of 10 with a factor of 2
    // gives -10, 10, -10, 10.
    const int r = nearest(float(m_size) / 2.0f * get_screen_factor());
    m_pick = RUzuzVec4<int>(-r, r, -r, r);
}

void GuiNodalDot::update_right_anchor(GuiDc& dc)
{
    GuiNodalNodeZoneAnchor* right = get_right_anchor();
    if (!right) return;
    // The anchor of a dot lies on its centre, not on the right edge as in a node.
    right->set_local_pos(0, 0);
    right->update_content(dc);
}

void GuiNodalDot::draw_mini(GuiDc&)
{
    // Uses the same factor as the picking square of update_content, so what is seen and what can
    // be hit stay alike.
    const double R = m_size * 0.5 * get_screen_factor();
    const unsigned char alpha = get_is_ghost() ? (unsigned char)m_ghost_alpha : 255;
    glPushAttrib(GL_POLYGON_BIT | GL_LINE_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
    glPushMatrix();
    glTranslatef(float(get_local_x()), float(-get_local_y()), 0.0f);
    color_of(get_bg_color(), alpha);
    GlUtils::draw_circle(R, 1.0, 20, true);
    color_of(get_is_selected() || get_is_preselected() ? scheme(get_graph(), 0, 18) : get_border_color(), alpha);
    GlUtils::draw_circle(R, 1.0, 64, false);
    glPopMatrix();
    glPopAttrib();
}

void GuiNodalDot::draw(GuiDc& dc)
{
    set_is_culled(false);
    if (get_is_highlighted()) {
        const double zoom = get_graph().get_zoom_ratio();
        const double a = m_size * 0.5 * get_scale();
        // The ring stands 10 screen pixels out from the dot at any zoom: a size of 10 at scale 1
        // and a zoom of 0.5 gives a of 5 and R of 25.
        const double R = 10.0 / zoom + a;
        glPushAttrib(GL_CURRENT_BIT | GL_POLYGON_BIT | GL_LINE_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glPushMatrix();
        glTranslatef(float(get_local_x()), float(-get_local_y()), 0.0f);
        const RUzuzVec3<unsigned char> bg = get_bg_color();
        color_of(bg, 255);
        // The ring is cut into four quarters. Top and bottom are opaque and belong to the dot;
        // left and right are nearly clear and stand for the two anchors.
        arc(R, kPi / 4, 3 * kPi / 4, 36, true);
        arc(R, 5 * kPi / 4, 7 * kPi / 4, 36, true);
        color_of(bg, 50);
        arc(R, 3 * kPi / 4, 5 * kPi / 4, 36, true);
        arc(R, 7 * kPi / 4, 9 * kPi / 4, 36, true);
        color_of(get_border_color(), 255);
        GlUtils::draw_circle(R, 1.0, 64, false);
        color_of(scheme(get_graph(), 0, 18), 255);
        // c is R times the cosine of 45 degrees, the point where two quarters meet on the ring. a2
        // runs one screen pixel outside the dot, so that the inner arc is not covered by it.
        const double a2 = a + 1.0 / zoom, c = R * 0.7071067811865475;
        auto strip = [](double x0, double y0, double x2, double y2) {
            glBegin(GL_LINE_STRIP);
            glVertex2d(x0, y0);
            glVertex2d(0.0, 0.0);
            glVertex2d(x2, y2);
            glEnd();
        };
        GuiNodalNodeZoneAnchor* left = get_left_anchor();
        GuiNodalNodeZoneAnchor* right = get_right_anchor();
        if (left && left->get_is_highlighted()) {
            arc(R, 3 * kPi / 4, 5 * kPi / 4, 36, false);
            arc(a2, 3 * kPi / 4, 5 * kPi / 4, 36, false);
            // The highlighted anchor's quarter is edged in the scheme's colour and the opposite
            // one in the border's. With neither highlighted, the top and bottom quarters are edged
            // instead.
            strip(-c, -c, -c, c);
            color_of(get_border_color(), 255);
            strip(c, c, c, -c);
        } else if (right && right->get_is_highlighted()) {
            arc(R, 7 * kPi / 4, 9 * kPi / 4, 36, false);
            arc(a2, 7 * kPi / 4, 9 * kPi / 4, 36, false);
            strip(c, c, c, -c);
            color_of(get_border_color(), 255);
            strip(-c, -c, -c, c);
        } else {
            arc(R, kPi / 4, 3 * kPi / 4, 36, false);
            arc(R, 5 * kPi / 4, 7 * kPi / 4, 36, false);
            glBegin(GL_LINES);
            glVertex2d(-c, -c);
            glVertex2d(c, c);
            glVertex2d(c, -c);
            glVertex2d(-c, c);
            glEnd();
        }
        glPopMatrix();
        glPopAttrib();
    }
    // Drawn last, so that the dot covers the middle of the ring where the quarters meet.
    draw_mini(dc);
}

void GuiNodalDot::draw_select(GuiDc&)
{
    glPushMatrix();
    glTranslatef(float(get_local_x()), float(-get_local_y()), 0.0f);
    const RUzuzVec3<unsigned char>& own = get_select_color();
    // The areas must follow the ring of draw: the left and right quarters carry the anchors'
    // picking colours, the rest the dot's own. This is what lets a link be started from a
    // highlighted dot.
    if (get_is_highlighted()) {
        const double a = m_size * 0.5 * get_scale();
        const double R = 10.0 / get_graph().get_zoom_ratio() + a;
        if (GuiNodalNodeZoneAnchor* left = get_left_anchor()) {
            const RUzuzVec3<unsigned char>& c = left->get_select_color();
            glColor3ub(c.x, c.y, c.z);
            arc(R, 3 * kPi / 4, 5 * kPi / 4, 18, true);
        }
        if (GuiNodalNodeZoneAnchor* right = get_right_anchor()) {
            const RUzuzVec3<unsigned char>& c = right->get_select_color();
            glColor3ub(c.x, c.y, c.z);
            arc(R, 7 * kPi / 4, 9 * kPi / 4, 18, true);
        }
        glColor3ub(own.x, own.y, own.z);
        // Painted after the anchors' quarters, which reach the centre, so that the dot itself
        // stays pickable there.
        GlUtils::draw_circle(a, 1.0, 18, true);
        arc(R, kPi / 4, 3 * kPi / 4, 18, true);
        arc(R, 5 * kPi / 4, 7 * kPi / 4, 18, true);
    } else {
        glColor3ub(own.x, own.y, own.z);
        // Without the ring a plain square is enough, and its anchors cannot be hit. It uses the
        // values of the last update_content, so that must have run before.
        glBegin(GL_QUADS);
        glVertex2i(m_pick.x, m_pick.w);
        glVertex2i(m_pick.y, m_pick.w);
        glVertex2i(m_pick.y, m_pick.z);
        glVertex2i(m_pick.x, m_pick.z);
        glEnd();
    }
    glPopMatrix();
}
