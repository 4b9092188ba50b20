#include "qd_gui/node_graph/gui_nodal_item.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_gui/node_graph/private/gui_nodal_body_shapes.h"
#include "qd_math/ruzuz_color.h"

CORE_IMPLEMENT_CLASS(GuiNodalItem, EventObject)
CORE_IMPLEMENT_CLASS(GuiNodalNodeBase, GuiNodalItem)

unsigned GuiNodalNodeBase::m_ghost_alpha = 96;
unsigned GuiNodalNodeBase::m_passthrough_alpha = 24;

namespace {
const RUzuzVec3<unsigned char> s_disabled_border{10, 10, 10};

RUzuzVec3<unsigned char> scheme(const GuiNodal& graph, int group, int role)
{
    return graph.get_color(GuiColorScheme::Group(group), GuiColorScheme::Role(role));
}

// The scheme colours an anchor takes when it is made (its texts', and its
// highlight and selected backgrounds'), one entry for each scheme met: an
// anchor made late takes those of the scheme its item was made under.
struct AnchorPalette {
    RUzuzVec3<unsigned char> text, hot, disabled_text;
    bool operator==(const AnchorPalette& o) const
    {
        return text == o.text && hot == o.hot && disabled_text == o.disabled_text;
    }
};
std::vector<AnchorPalette> s_anchor_palettes;

uint16_t anchor_palette(const GuiNodal& graph)
{
    const AnchorPalette p{scheme(graph, 0, 11), scheme(graph, 0, 18), scheme(graph, 1, 11)};
    for (size_t i = s_anchor_palettes.size(); i-- > 0;)
        if (s_anchor_palettes[i] == p) return uint16_t(i);
    if (s_anchor_palettes.size() > 0xFFFF) return 0xFFFF;
    s_anchor_palettes.push_back(p);
    return uint16_t(s_anchor_palettes.size() - 1);
}
}  // namespace

// ---- GuiNodalItem ------------------------------------------------------------------------------

GuiNodalItem::GuiNodalItem(GuiNodal& graph) : m_graph(&graph) {}

GuiNodalItem::~GuiNodalItem() { m_graph->forget_item(*this); }

void GuiNodalItem::set_bg_colors(const RUzuzVec3<unsigned char>& normal, const RUzuzVec3<unsigned char>& highlight,
                                 const RUzuzVec3<unsigned char>& selected)
{
    m_bg_normal_color = normal;
    m_bg_highlight_color = highlight;
    m_bg_selected_color = selected;
}

void GuiNodalItem::set_selectable() { m_graph->add_clickable_node(*this, m_select_color); }

// ---- GuiNodalNodeBase ------------------------------------------------------------------------------

GuiNodalNodeBase::GuiNodalNodeBase(GuiNodalNodeBase* parent, GuiNodal& graph, const int& x, const int& y,
                                   const unsigned& anchors)
    : GuiNodalItem(graph), m_local_pos(x, y)
{
    graph.note_node(*this);
    static const NodeAnchor sides[4] = {NODE_ANCHOR_LEFT, NODE_ANCHOR_RIGHT, NODE_ANCHOR_UP, NODE_ANCHOR_BOTTOM};
    for (const NodeAnchor side : sides)
        if (anchors & side) activate_anchor(side);
    set_parent(parent);
    m_text_normal_color = scheme(graph, 0, 11);
    m_text_selected_color = scheme(graph, 0, 18);
    m_text_disabled_color = scheme(graph, 1, 11);
    m_text_highlight_color = scheme(graph, 0, 18);
    const RUzuzVec3<unsigned char> body = scheme(graph, 0, 27);
    set_bg_colors(body, body, body);
    set_bg_disabled_color(RUzuzVec3<unsigned char>(50, 50, 50));
    m_text_color = &m_text_normal_color;
    set_bg_color(get_bg_normal_color());
}

GuiNodalNodeBase::~GuiNodalNodeBase()
{
    ++s_tree_generation;
    // Each child leaves this list as it goes.
    while (m_children.get_count() > 0) {
        GuiNodalNodeBase* child = m_children.get_last();
        child->m_parent = nullptr;
        ++s_place_generation;
        m_children.remove_fast(m_children.get_count() - 1);
        delete child;
    }
    m_left_anchor = m_right_anchor = m_up_anchor = m_bottom_anchor = nullptr;
    if (m_parent) {
        m_parent->remove_child(this);
        m_parent->on_child_deleted(*this);
        // An anchor deleted on its own leaves no pointer in its node.
        GuiNodalNodeBase& p = *m_parent;
        GuiNodalNodeZoneAnchor** slots[4] = {&p.m_left_anchor, &p.m_right_anchor, &p.m_up_anchor, &p.m_bottom_anchor};
        static const uint32_t bits[4] = {NODE_ANCHOR_LEFT, NODE_ANCHOR_RIGHT, NODE_ANCHOR_UP, NODE_ANCHOR_BOTTOM};
        for (int i = 0; i < 4; ++i)
            // By address: the anchor may be this object, half destroyed.
            if (static_cast<const void*>(*slots[i]) == static_cast<const void*>(this)) {
                *slots[i] = nullptr;
                p.m_anchors &= ~bits[i];
            }
    }
    get_graph().forget_node(*this);
}

void GuiNodalNodeBase::set_is_highlighted(const bool& on)
{
    if (get_is_disabled() || get_graph().get_state() == GuiNodal::GRAPH_STATE_NODE_MOVE) {
        if (on) m_states |= NODE_STATE_HIGHLIGHTED;
        else m_states &= ~uint32_t(NODE_STATE_HIGHLIGHTED);
    } else if (on) {
        set_bg_color(get_bg_highlight_color());
        m_text_color = &m_text_highlight_color;
        m_states |= NODE_STATE_HIGHLIGHTED;
    } else {
        if (get_is_selected()) {
            set_bg_color(get_bg_selected_color());
        } else {
            m_text_color = &m_text_normal_color;
            set_bg_color(get_bg_normal_color());
        }
        m_states &= ~uint32_t(NODE_STATE_HIGHLIGHTED);
    }
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalItem::set_draw_state(const ItemDrawState& state)
{
    m_draw_state = state;
    if (state != ITEM_DRAW_STATE_DIRTY) drop_graph_dirty_mark();
}

void GuiNodalItem::drop_graph_dirty_mark() { m_graph->m_all_marked_dirty = false; }

void GuiNodalNodeBase::set_draw_state(const ItemDrawState& state)
{
    GuiNodalItem::set_draw_state(state);
    if (state != ITEM_DRAW_STATE_DIRTY) return;
    for (GuiNodalNodeBase* p = m_parent; p; p = p->m_parent) p->GuiNodalItem::set_draw_state(state);
}

void GuiNodalNodeBase::set_center(const RUzuzVec2<int>& c)
{
    set_local_pos(c.x - get_width() / 2, c.y - get_height() / 2);
}

RUzuzVec2<int> GuiNodalNodeBase::get_center()
{
    GuiNodalNodeBase* owner = nullptr;
    for (GuiNodalNodeBase* p = m_parent; p; p = p->m_parent)
        if (p->as_node()) {
            owner = p;
            break;
        }
    GuiNodalNodeBase* target = this;
    if (owner && (owner->get_is_dirty() || owner->get_world_pos_is_dirty())) target = owner;
    if (target->get_is_dirty()) target->update_content(get_graph().get_dc());
    else if (target->get_world_pos_is_dirty()) target->compute_world_pos();
    return RUzuzVec2<int>(m_world_pos.x + get_width() / 2, m_world_pos.y - get_height() / 2);
}

void GuiNodalNodeBase::get_bbox(RUzuzVec2<int>& min, RUzuzVec2<int>& max) const
{
    min = RUzuzVec2<int>(m_world_pos.x, -m_world_pos.y);
    max = RUzuzVec2<int>(min.x + get_width(), min.y - get_height());
}

namespace {
int scaled(const GuiNodalNodeBase& node, const int& delta)
{
    const double f = node.is_screen_size() ? double(node.get_graph().get_zoom_ratio_r()) : 1.0;
    return int(delta * f);
}
}  // namespace

int GuiNodalNodeBase::get_in_link_x() const { return m_world_pos.x + scaled(*this, m_delta_in_link.x); }
int GuiNodalNodeBase::get_in_link_y() const { return m_world_pos.y + scaled(*this, m_delta_in_link.y); }
int GuiNodalNodeBase::get_out_link_x() const { return m_world_pos.x + scaled(*this, m_delta_out_link.x); }
int GuiNodalNodeBase::get_out_link_y() const { return m_world_pos.y + scaled(*this, m_delta_out_link.y); }

void GuiNodalNodeBase::set_selected(bool on)
{
    if (on) m_states |= NODE_STATE_SELECTED;
    else m_states &= ~uint32_t(NODE_STATE_SELECTED);
    m_text_color = on ? &m_text_selected_color : &m_text_normal_color;
    set_bg_color(on ? get_bg_selected_color() : get_bg_normal_color());
}

void GuiNodalNodeBase::anchors_do(void (*f)(GuiNodalNodeZoneAnchor&, void*), void* data) const
{
    GuiNodalNodeZoneAnchor* anchors[4] = {m_left_anchor, m_right_anchor, m_up_anchor, m_bottom_anchor};
    for (GuiNodalNodeZoneAnchor* a : anchors)
        if (a) f(*a, data);
}

void GuiNodalNodeBase::set_is_preselected(const bool& on)
{
    if (on) m_states |= NODE_STATE_PRESELECTED;
    else m_states &= ~uint32_t(NODE_STATE_PRESELECTED);
    m_text_color = on ? &m_text_selected_color : &m_text_normal_color;
    set_bg_color(on ? get_bg_selected_color() : get_bg_normal_color());
    bool value = on;
    anchors_do([](GuiNodalNodeZoneAnchor& a, void* v) { a.set_is_preselected(*static_cast<bool*>(v)); }, &value);
    if (m_late_anchors) {
        late_anchors_do([&](LateAnchor& a) {
            a.states = on ? a.states | NODE_STATE_PRESELECTED : a.states & ~NODE_STATE_PRESELECTED;
            a.text_kind = on ? 1 : 0;
            a.bg_kind = on ? 2 : 0;
            a.draw_state = ITEM_DRAW_STATE_DIRTY;
        });
        dirty_from_anchor();
    }
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNodeBase::set_disabled(bool on)
{
    set_anchor_disabled(on);
    if (on) {
        m_states &= ~uint32_t(NODE_STATE_HIGHLIGHTED);
        m_states |= NODE_STATE_DISABLED;
        set_bg_color(get_bg_disabled_color());
        m_text_color = &m_text_disabled_color;
    } else {
        m_states &= ~uint32_t(NODE_STATE_DISABLED);
        set_bg_color(get_bg_normal_color());
        m_text_color = &m_text_normal_color;
    }
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNodeBase::set_ghost(bool on)
{
    if (on) {
        m_states &= ~uint32_t(NODE_STATE_HIGHLIGHTED);
        m_states |= NODE_STATE_GHOST;
    } else {
        m_states &= ~uint32_t(NODE_STATE_GHOST);
    }
    bool value = on;
    anchors_do([](GuiNodalNodeZoneAnchor& a, void* v) { a.set_ghost(*static_cast<bool*>(v)); }, &value);
    if (m_late_anchors) {
        late_anchors_do([&](LateAnchor& a) {
            if (on) a.states = (a.states & ~NODE_STATE_HIGHLIGHTED) | NODE_STATE_GHOST;
            else a.states &= ~NODE_STATE_GHOST;
            a.draw_state = ITEM_DRAW_STATE_DIRTY;
        });
        dirty_from_anchor();
    }
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNodeBase::move(const int& dx, const int& dy)
{
    set_local_pos(m_local_pos.x + dx, m_local_pos.y - dy);
    if (m_parent) m_parent->set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNodeBase::move_to(const int& x, const int& y)
{
    set_local_pos(x, y);
    if (m_parent) m_parent->set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNodeBase::set_is_hidden(bool hidden, const bool& recursive)
{
    if (hidden) m_states |= NODE_STATE_HIDDEN;
    else m_states &= ~uint32_t(NODE_STATE_HIDDEN);
    anchors_do([](GuiNodalNodeZoneAnchor& a, void* v) { a.set_is_hidden(*static_cast<bool*>(v), true); }, &hidden);
    if (m_late_anchors)
        late_anchors_do([&](LateAnchor& a) {
            a.states = hidden ? a.states | NODE_STATE_HIDDEN : a.states & ~NODE_STATE_HIDDEN;
        });
    if (!recursive) return;
    const CoreVector<GuiNodalNodeBase*> children = m_children;
    for (GuiNodalNodeBase* child : children)
        if (!child->is_collapsed()) child->set_is_hidden(hidden, true);
}

void GuiNodalNodeBase::set_parent(GuiNodalNodeBase* parent)
{
    m_parent = parent;
    ++s_place_generation;
    if (parent) {
        if (parent->is_collapsed() || parent->get_is_hidden()) set_is_hidden(true, true);
        parent->m_children.add(this);
        ++s_tree_generation;
    }
    m_world_pos_dirty = true;
}

GuiNodalNodeBase* GuiNodalNodeBase::get_parent_node() const
{
    // The cheap type test: every link's ends ask it at each frame.
    for (GuiNodalNodeBase* p = m_parent; p; p = p->m_parent)
        if (p->as_node()) return p;
    return nullptr;
}

void GuiNodalNodeBase::remove_child(GuiNodalNodeBase* child)
{
    const unsigned i = m_children.find(child);
    if (i != CoreVector<GuiNodalNodeBase*>::npos) m_children.remove_fast(i);
    ++s_tree_generation;
}

void GuiNodalNodeBase::move_child_to(GuiNodalNodeBase& child, unsigned index)
{
    const unsigned i = m_children.find(&child);
    if (i == CoreVector<GuiNodalNodeBase*>::npos || i == index || index >= m_children.get_count()) return;
    m_children.remove(i);
    m_children.insert(&child, index);
    ++s_tree_generation;
}

bool GuiNodalNodeBase::is_child_of(const GuiNodalNodeBase* node) const
{
    for (const GuiNodalNodeBase* p = m_parent; p; p = p->m_parent)
        if (p == node) return true;
    return false;
}

GuiNodalLink* GuiNodalNodeBase::get_link(int i) const
{
    if (i < 0 || unsigned(i) >= m_links.get_count()) return nullptr;
    return m_links[unsigned(i)];
}

void GuiNodalNodeBase::remove_link(GuiNodalLink* link)
{
    const unsigned i = m_links.find(link);
    if (i != CoreVector<GuiNodalLink*>::npos) m_links.remove_fast(i);
}

void GuiNodalNodeBase::get_connexity(CoreVector<GuiNodalLink*>& out) const
{
    out.add_array(m_links.get_data(), m_links.get_count());
    for (GuiNodalNodeBase* child : m_children) child->get_connexity(out);
}

void GuiNodalNodeBase::get_connexity_from(CoreVector<GuiNodalLink*>& out) const
{
    for (GuiNodalLink* link : m_links)
        if (link->get_node_from() == this && link->get_state() != GuiNodalLink::LINK_STATE_DESTRUCTION) out.add(link);
    for (GuiNodalNodeBase* child : m_children) child->get_connexity_from(out);
}

void GuiNodalNodeBase::get_connexity_to(CoreVector<GuiNodalLink*>& out) const
{
    for (GuiNodalLink* link : m_links)
        if (link->get_node_to() == this && link->get_state() != GuiNodalLink::LINK_STATE_DESTRUCTION) out.add(link);
    for (GuiNodalNodeBase* child : m_children) child->get_connexity_to(out);
}

void GuiNodalNodeBase::dirty_links()
{
    for (GuiNodalLink* link : m_links) link->set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNodeBase::compute_world_pos()
{
    if (m_parent) {
        m_world_pos.x = m_parent->m_world_pos.x + m_local_pos.x;
        // Zones keep their vertical offset upwards.
        const bool zone = is_zone();
        m_world_pos.y = zone ? m_parent->m_world_pos.y - m_local_pos.y : m_parent->m_world_pos.y + m_local_pos.y;
    } else {
        m_world_pos = m_local_pos;
    }
    for (GuiNodalNodeBase* child : m_children) child->compute_world_pos();
    if (m_late_anchors)
        late_anchors_do([&](LateAnchor& a) {
            // As a zone's: its vertical offset upwards.
            a.world_pos = RUzuzVec2<int>(m_world_pos.x + a.local_pos.x, m_world_pos.y - a.local_pos.y);
            a.world_pos_dirty = false;
        });
    m_world_pos_dirty = false;
    drop_graph_dirty_mark();
    dirty_links();
}

void GuiNodalNodeBase::set_collapsed(const bool& on)
{
    if (on) m_states |= NODE_STATE_COLLAPSED;
    else m_states &= ~uint32_t(NODE_STATE_COLLAPSED);
}

const RUzuzVec3<unsigned char>& GuiNodalNodeBase::get_border_color() const
{
    return get_is_disabled() ? s_disabled_border : m_border_color;
}

void GuiNodalNodeBase::set_scale(const float& scale)
{
    m_scale = scale;
    m_world_pos_dirty = true;
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNodeBase::activate_anchor(const NodeAnchor& side)
{
    if (get_anchor_is_active(side)) return;
    auto* anchor = new GuiNodalNodeZoneAnchor(*this, side);
    anchor->set_bg_normal_color(get_bg_normal_color());
    switch (side) {
    case NODE_ANCHOR_LEFT:
        m_left_anchor = anchor;
        anchor->set_absolute();
        break;
    case NODE_ANCHOR_RIGHT:
        m_right_anchor = anchor;
        anchor->set_absolute();
        break;
    case NODE_ANCHOR_UP: m_up_anchor = anchor; break;
    case NODE_ANCHOR_BOTTOM: m_bottom_anchor = anchor; break;
    default: break;
    }
    m_anchors |= side;
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNodeBase::desactivate_anchor(const NodeAnchor& side)
{
    if (!get_anchor_is_active(side)) return;
    if (m_late_anchors & side) {
        // Never made, it goes as its record.
        m_late_anchors &= ~side;
        m_anchors &= ~uint32_t(side);
        ++s_tree_generation;
        return;
    }
    if (GuiNodalNodeZoneAnchor* anchor = get_anchor(side)) {
        // The anchor's destructor clears its slot and bit in this node.
        delete anchor;
    }
    m_anchors &= ~uint32_t(side);
}

GuiNodalNodeZoneAnchor* GuiNodalNodeBase::get_made_anchor(const NodeAnchor& side) const
{
    switch (side) {
    case NODE_ANCHOR_LEFT: return m_left_anchor;
    case NODE_ANCHOR_RIGHT: return m_right_anchor;
    case NODE_ANCHOR_UP: return m_up_anchor;
    case NODE_ANCHOR_BOTTOM: return m_bottom_anchor;
    default: return nullptr;
    }
}

void GuiNodalNodeBase::set_anchor_disabled(bool on)
{
    anchors_do([](GuiNodalNodeZoneAnchor& a, void* v) { a.set_disabled(*static_cast<bool*>(v)); }, &on);
    if (!m_late_anchors) return;
    late_anchors_do([&](LateAnchor& a) {
        if (on) a.states = (a.states & ~NODE_STATE_HIGHLIGHTED) | NODE_STATE_DISABLED;
        else a.states &= ~NODE_STATE_DISABLED;
        a.bg_kind = on ? 3 : 0;
        a.text_kind = on ? 2 : 0;
        a.draw_state = ITEM_DRAW_STATE_DIRTY;
    });
    dirty_from_anchor();
}

void GuiNodalNodeBase::set_anchors_color(const RUzuzVec3<unsigned char>& c)
{
    RUzuzVec3<unsigned char> colour = c;
    anchors_do([](GuiNodalNodeZoneAnchor& a, void* v) { a.set_bg_normal_color(*static_cast<RUzuzVec3<unsigned char>*>(v)); },
               &colour);
    late_anchors_do([&](LateAnchor& a) { a.bg_normal = c; });
}

void GuiNodalNodeBase::set_late_anchors(const unsigned& sides)
{
    const uint16_t palette = anchor_palette(get_graph());
    for (const NodeAnchor side : {NODE_ANCHOR_LEFT, NODE_ANCHOR_RIGHT, NODE_ANCHOR_UP, NODE_ANCHOR_BOTTOM}) {
        if (!(sides & side) || get_anchor_is_active(side)) continue;
        LateAnchor* a = palette != 0xFFFF ? get_late_anchor(side) : nullptr;
        if (!a) {
            activate_anchor(side);
            continue;
        }
        *a = LateAnchor();
        a->palette = palette;
        // What the item's placement under a hidden or folded parent gave the anchor made before it.
        a->states = uint16_t(get_states() & NODE_STATE_HIDDEN);
        a->propagate_highlight = is_zone() && (side & NODE_ANCHOR_SIDES);
        m_anchors |= side;
        m_late_anchors |= side;
    }
}

void GuiNodalNodeBase::make_late_anchor(const NodeAnchor& side)
{
    if (!(m_late_anchors & side)) return;
    m_late_anchors &= ~side;
    const LateAnchor* record = get_late_anchor(side);
    if (!record) return;
    const LateAnchor a = *record;
    auto* anchor = new GuiNodalNodeZoneAnchor(*this, side);  // a child: deleted with the item
    switch (side) {
    case NODE_ANCHOR_LEFT: m_left_anchor = anchor; break;
    case NODE_ANCHOR_RIGHT: m_right_anchor = anchor; break;
    case NODE_ANCHOR_UP: m_up_anchor = anchor; break;
    case NODE_ANCHOR_BOTTOM: m_bottom_anchor = anchor; break;
    default: break;
    }
    // First among the children in side order, as when made with the item.
    unsigned at = 0;
    for (const NodeAnchor before : {NODE_ANCHOR_LEFT, NODE_ANCHOR_RIGHT, NODE_ANCHOR_UP})
        if (before < side && get_made_anchor(before)) ++at;
    move_child_to(*anchor, at);
    const AnchorPalette& p = s_anchor_palettes[a.palette];
    anchor->set_text_normal_color(p.text);
    anchor->set_text_selected_color(p.hot);
    anchor->set_text_disabled_color(p.disabled_text);
    anchor->set_text_highlight_color(p.hot);
    anchor->set_bg_colors(a.bg_normal, p.hot, p.hot);
    if (side & NODE_ANCHOR_SIDES) anchor->set_absolute();
    anchor->set_propagate_highlight(a.propagate_highlight);
    if (a.output) {
        anchor->set_screen_size(a.screen_size);
        anchor->set_size(10.0f);
        anchor->set_delta_out_link(10, 0);
        anchor->set_shape_half_circle(270.0f);
    }
    anchor->m_states = a.states;
    static const RUzuzVec3<unsigned char>& (GuiNodalItem::*const bg[4])() const = {
        &GuiNodalItem::get_bg_normal_color, &GuiNodalItem::get_bg_highlight_color, &GuiNodalItem::get_bg_selected_color,
        &GuiNodalItem::get_bg_disabled_color};
    anchor->set_bg_color((anchor->*bg[a.bg_kind & 3])());
    RUzuzVec3<unsigned char>* text[4] = {&anchor->m_text_normal_color, &anchor->m_text_selected_color,
                                         &anchor->m_text_disabled_color, &anchor->m_text_highlight_color};
    anchor->m_text_color = text[a.text_kind & 3];
    anchor->m_scale = a.scale;
    anchor->m_local_pos = a.local_pos;
    ++s_place_generation;
    anchor->m_world_pos = a.world_pos;
    anchor->m_world_pos_dirty = a.world_pos_dirty;
    if (!a.world_pos_dirty) anchor->drop_graph_dirty_mark();
    if (a.updated) {
        const int r = a.select_radius;
        anchor->set_select_zone(RUzuzVec4<int>(-r - 5, r + 5, -r - 1, r + 1));
    }
    anchor->GuiNodalItem::set_draw_state(ItemDrawState(a.draw_state));
}

void GuiNodalNodeBase::make_late_anchors()
{
    for (const NodeAnchor side : {NODE_ANCHOR_LEFT, NODE_ANCHOR_RIGHT, NODE_ANCHOR_UP, NODE_ANCHOR_BOTTOM})
        if (m_late_anchors & side) make_late_anchor(side);
}

void GuiNodalNodeBase::make_late_anchors_within()
{
    make_late_anchors();
    for (GuiNodalNodeBase* child : m_children)
        if (!child->as_node()) child->make_late_anchors_within();
}

void GuiNodalNodeBase::dirty_from_anchor()
{
    for (GuiNodalNodeBase* p = this; p; p = p->m_parent) p->GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNodeBase::compute_border_color(const RUzuzVec3<double>& rgb, RUzuzVec3<unsigned char>& out)
{
    const double in[3] = {rgb.x, rgb.y, rgb.z};
    double h, s, v;
    ruzuz_rgb_to_hsv(in, h, s, v);
    v = std::max(0.0, v * 0.6);
    const double hsv[3] = {h, s, v};
    double r, g, b;
    ruzuz_hsv_to_rgb(hsv, r, g, b);
    out = RUzuzVec3<unsigned char>((unsigned char)(r * 255.0), (unsigned char)(g * 255.0), (unsigned char)(b * 255.0));
}

void GuiNodalNodeBase::adjust_color(RUzuzVec3<unsigned char> c, bool ghost, bool pass_through)
{
    if (pass_through) glColor4ub(c.x, c.y, c.z, (unsigned char)m_passthrough_alpha);
    else if (ghost) glColor4ub(c.x, c.y, c.z, (unsigned char)m_ghost_alpha);
    else glColor3ub(c.x, c.y, c.z);
}

CoreString GuiNodalNodeBase::get_node_state_name(const NodeState& state)
{
    switch (state) {
    case NODE_STATE_SELECTED: return "NODE_STATE_SELECTED";
    case NODE_STATE_HIGHLIGHTED: return "NODE_STATE_HIGHLIGHTED";
    case NODE_STATE_DISABLED: return "NODE_STATE_DISABLED";
    case NODE_STATE_FADING_IN: return "NODE_STATE_FADING_IN";
    case NODE_STATE_FADING_IN_DELAYED: return "NODE_STATE_FADING_IN_DELAYED";
    case NODE_STATE_FADING_OUT: return "NODE_STATE_FADING_OUT";
    case NODE_STATE_FADING_OUT_DELAYED: return "NODE_STATE_FADING_OUT_DELAYED";
    case NODE_STATE_SIMPLIFIED: return "NODE_STATE_SIMPLIFIED";
    case NODE_STATE_HIDDEN: return "NODE_STATE_HIDDEN";
    case NODE_STATE_PRESELECTED: return "NODE_STATE_PRESELECTED";
    case NODE_STATE_MOVING: return "NODE_STATE_MOVING";
    case NODE_STATE_COLLAPSED: return "NODE_STATE_COLLAPSED";
    case NODE_STATE_GHOST: return "NODE_STATE_GHOST";
    default: return "";
    }
}

CoreString GuiNodalNodeBase::get_node_anchor_name(const NodeAnchor& anchor)
{
    switch (anchor) {
    case NODE_ANCHOR_LEFT: return "NODE_ANCHOR_LEFT";
    case NODE_ANCHOR_RIGHT: return "NODE_ANCHOR_RIGHT";
    case NODE_ANCHOR_SIDES: return "NODE_ANCHOR_SIDES";
    case NODE_ANCHOR_UP: return "NODE_ANCHOR_UP";
    case NODE_ANCHOR_ALL: return "NODE_ANCHOR_ALL";
    case NODE_ANCHOR_ABSOLUTE: return "NODE_ANCHOR_ABSOLUTE";
    default: return "";  // the bottom side has no name
    }
}

int GuiNodalNodeBase::get_corner_step() const
{
    return int(std::lround(1.0 / double(get_graph().get_zoom_ratio())));
}

void GuiNodalNodeBase::draw_round_rect(const GuiWidget::Roundness& corners, const int& x, const int& y, const int& w,
                                       const int& h, const bool& filled) const
{
    const int r = get_corner_step();
    const float s = m_scale;
    const int d = x + w;
    const int b = y - h;
    // Noted too while a node's body list is compiled.
    GuiNodalBodyShapes::Recorder* rec = GuiNodalBodyShapes::recorder();
    const bool sent = !(rec && rec->quiet);
    auto begin = [rec, sent](const GLenum mode) {
        if (sent) glBegin(mode);
        if (rec) rec->begin(mode);
    };
    auto end = [rec, sent] {
        if (sent) glEnd();
        if (rec) rec->end();
    };
    auto vertex = [rec, sent](const int vx, const int vy) {
        if (sent) glVertex2i(vx, vy);
        if (rec) rec->vertex(float(vx), float(vy));
    };
    begin(filled ? GL_POLYGON : GL_LINE_LOOP);
    if (corners & 16) {
        const int t = y + int(10 * s);
        const int u = x + int(30 * s);
        vertex(x, y);
        vertex(x, t);
        vertex(u - 2 * r, t);
        vertex(u - 2 * r, t - r);
        vertex(u - r, t - r);
        vertex(u - r, t - 2 * r);
        vertex(u, t - 2 * r);
        vertex(u, y);
        if (filled) {
            end();
            begin(GL_POLYGON);
            vertex(x, y);
        }
    } else if (corners & 1) {
        vertex(x, y - 2 * r);
        vertex(x + r, y - 2 * r);
        vertex(x + r, y - r);
        vertex(x + 2 * r, y - r);
        vertex(x + 2 * r, y);
    } else if (!(filled && (corners & 32))) {
        vertex(x, y);
    }
    if (corners & 32) {
        const int g = d - int(30 * s);
        const int t = y + int(20 * s);
        vertex(g, y);
        vertex(g, t - 2 * r);
        vertex(g + r, t - 2 * r);
        vertex(g + r, t - r);
        vertex(g + 2 * r, t - r);
        vertex(g + 2 * r, t);
        vertex(d, t);
        vertex(d, y);
        if (filled) {
            end();
            begin(GL_POLYGON);
            vertex(x, y);
            vertex(d, y);
        }
    } else if (corners & 2) {
        vertex(d - 2 * r, y);
        vertex(d - 2 * r, y - r);
        vertex(d - r, y - r);
        vertex(d - r, y - 2 * r);
        vertex(d, y - 2 * r);
    } else {
        vertex(d, y);
    }
    if (corners & 4) {
        vertex(d, b + 2 * r);
        vertex(d - r, b + 2 * r);
        vertex(d - r, b + r);
        vertex(d - 2 * r, b + r);
        vertex(d - 2 * r, b);
    } else {
        vertex(d, b);
    }
    if (corners & 8) {
        vertex(x + 2 * r, b);
        vertex(x + 2 * r, b + r);
        vertex(x + r, b + r);
        vertex(x + r, b + 2 * r);
        vertex(x, b + 2 * r);
    } else {
        vertex(x, b);
    }
    end();
}
