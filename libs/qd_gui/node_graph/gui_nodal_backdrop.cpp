/*
 * Implements three items that sit in a node graph beside the ordinary nodes: framed groups that
 * can nest, text notes with a cut corner, and elliptic containers that hide what they hold.
 * Setters mostly store values and mark the item dirty; update_content then places the zones and
 * marks it clean, and the draw and draw_select methods paint from those numbers. A backdrop's
 * content follows geometry: the check methods take an item out of the tree and offer it to the
 * nested frames before the outer ones. Nested backdrops are linked both ways, by the parent's
 * content set and by m_parent_backdrop. A subnet instead becomes the parent of its items and gives
 * them back when it is cleared or destroyed. Item positions grow downward, so the GL code negates
 * y.
 */
#include "qd_gui/node_graph/gui_nodal_backdrop.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "qd_base/core_log.h"
#include "qd_gl/gl_utils.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/node_graph/gui_nodal_layouter.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_events.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_math/ruzuz_color.h"

CORE_IMPLEMENT_CLASS(GuiNodalBackdrop, GuiNodalNodeBase)
CORE_IMPLEMENT_CLASS(GuiNodalNote, GuiNodalNodeBase)
CORE_IMPLEMENT_CLASS(GuiNodalSubnet, GuiNodalNodeBase)

namespace {
RUzuzVec3<unsigned char> scheme(const GuiNodal& g, int role)
{
    return g.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(role));
}

RUzuzVec3<unsigned char> bytes(const double& r, const double& g, const double& b)
{
    return RUzuzVec3<unsigned char>((unsigned char)(r * 255.0), (unsigned char)(g * 255.0), (unsigned char)(b * 255.0));
}

// Normal colour, the brighter selected and highlight colours, and the border.
void apply_color(GuiNodalNodeBase& item, const RUzuzVec3<double>& rgb)
{
    item.set_bg_normal_color(bytes(rgb.x, rgb.y, rgb.z));
    const double in[3] = {rgb.x, rgb.y, rgb.z};
    double h, s, v;
    ruzuz_rgb_to_hsv(in, h, s, v);
    // Hue and saturation stay; only the value rises by a quarter, capped at 1. A value of 0.6
    // becomes 0.75, 0.9 stops at 1.0, and black stays black, so its selected colour equals its
    // normal one.
    const double hsv[3] = {h, s, std::min(1.0, v * 1.25)};
    double r, g, b;
    ruzuz_hsv_to_rgb(hsv, r, g, b);
    item.set_bg_selected_color(bytes(r, g, b));
    item.set_bg_highlight_color(bytes(r, g, b));
    RUzuzVec3<unsigned char> border;
    GuiNodalNodeBase::compute_border_color(rgb, border);
    item.set_border_color(border);
}

// Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. A bare int cast would
// cut both to 2 and -2.
int nearest(const float& v) { return v >= 0.0f ? int(std::floor(v + 0.5f)) : int(std::ceil(v - 0.5f)); }

// The classes below have set_color members of their own that hide this one, so their drawing code
// must call it as ::set_color. Only ghosts get the reduced alpha.
void set_color(const RUzuzVec3<unsigned char>& c, bool ghost)
{
    glColor4ub(c.x, c.y, c.z, ghost ? (unsigned char)GuiNodalNodeBase::m_ghost_alpha : 255);
}

// Preselected items already get the selected frame, so a pending selection looks the same as a
// finished one here.
const RUzuzVec3<unsigned char>& frame_color(const GuiNodalNodeBase& item)
{
    return item.get_is_selected() || item.get_is_preselected() ? item.get_text_selected_color() : item.get_border_color();
}

// Backdrops are left out on purpose: get_node_hierarchy descends into them before it asks this. A
// null item fails the three casts and gives false.
bool is_content_kind(const GuiNodalNodeBase* item)
{
    return dynamic_cast<const GuiNodalNode*>(item) || dynamic_cast<const GuiNodalNote*>(item) ||
           dynamic_cast<const GuiNodalSubnet*>(item);
}

// The measured size of text lines in the graph's font (through the graph's
// text measure); an empty line counts as a blank.
RUzuzVec2<int> measure_lines(GuiNodal& graph, GuiNodalNodeZoneText& zone, const CoreVector<CoreString>& lines)
{
    graph.use_font(zone.get_text_info());
    RUzuzVec2<int> size(0, 0);
    // The block is as wide as its widest line and as tall as the lines together: 40x12 and 60x12
    // give 60x24. No lines at all give 0x0.
    for (const CoreString& line : lines) {
        int w = 0, h = 0;
        graph.get_text_size(line.is_empty() ? CoreString(" ") : line, w, h);
        size.x = std::max(size.x, w);
        size.y += h;
    }
    // use_font changed the graph's current font, so a return added above this line would leave the
    // zone's font active for whoever draws next.
    graph.reset_default_font();
    return size;
}

CoreVector<CoreString> split_lines(const CoreString& text) { return text.split_word("\n", true); }

// Shared by all backdrops of the process: the first one built registers the lock image, and the
// later ones skip that step.
bool s_lock_texture_queued = false;
// Counts up across graphs and is not reset here, so numbers are not reused after a backdrop goes.
unsigned s_backdrop_counter = 0;
}  // namespace

// ---- Backdrop ------------------------------------------------------------------------------------------------

GuiNodalBackdrop::GuiNodalBackdrop(GuiNodal& graph, const CoreString& title, const int& x, const int& y)
    : GuiNodalNodeBase(nullptr, graph, x, y, 0)
{
    m_content_frame.min = RUzuzVec2<int>(0, 0);
    m_content_frame.max = RUzuzVec2<int>(0, 0);
    set_bg_colors(scheme(graph, 4), scheme(graph, 6), scheme(graph, 6));
    CoreString text = title;
    text += " ";
    // The number becomes part of the title text itself: "Group" turns into "Group 0", then "Group
    // 1". get_title returns it with the number, and set_title replaces the whole line.
    text += int(s_backdrop_counter++);
    // The header comes first because both buttons are built on it; their positions are therefore
    // relative to the header and not to the graph.
    m_header = new GuiNodalNodeZoneHeader(*this, text, nullptr);
    m_resize_grip = new GuiNodalNodeZoneButton(*m_header, "", RUzuzVec2<int>(0, 0), GuiNodalNodeZoneButton::SHAPE_CORNER);
    m_resize_grip->set_border_color(get_border_color());
    m_resize_grip->set_action_mode(GuiNodalNodeZoneButton::BUTTON_ACTION_DRAG);
    m_resize_grip->set_screen_size(true);
    connect(*m_resize_grip, GuiNodalEvents::s_button_drag, &GuiNodalBackdrop::on_resize, nullptr);
    const GuiImage* lock = &GuiResource::navigator_lock();
    if (!s_lock_texture_queued) {
        s_lock_texture_queued = true;
        graph.register_texture(lock, 16, 16, 1, 1);
    }
    m_lock_button = new GuiNodalNodeZoneButton(*m_header, "", RUzuzVec2<int>(16, 16), GuiNodalNodeZoneButton::SHAPE_IMAGE);
    m_lock_button->get_text_info().icons.add(lock);
    m_lock_button->set_border_color(RUzuzVec3<unsigned char>(200, 200, 200));
    m_lock_button->set_action_mode(GuiNodalNodeZoneButton::BUTTON_ACTION_CLICK);
    connect(*m_lock_button, GuiNodalEvents::s_button_click, &GuiNodalBackdrop::on_lock_button, nullptr);
    set_selectable();
    set_world_pos_is_dirty(true);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// Nothing in this body takes the backdrop out of other contents or parent links;
// disconnect_from_hierarchy does that work and needs the object alive.
GuiNodalBackdrop::~GuiNodalBackdrop() = default;

CoreString GuiNodalBackdrop::get_title() const
{
    return m_header && m_header->get_lines_count() > 0 ? m_header->get_text_info(0).text : CoreString();
}

void GuiNodalBackdrop::set_title(const CoreString& title)
{
    if (m_header) m_header->set_line_text(title, 0);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// Stores the numbers only. The caller marks the draw state, and the content frame follows at the
// next update_content. The last argument is not used.
void GuiNodalBackdrop::set_geometry(const RUzuzVec2<int>& origin, int width, int height, bool)
{
    set_local_pos(origin);
    m_width = width;
    m_height = height;
}

void GuiNodalBackdrop::set_color(const RUzuzVec3<double>& rgb)
{
    apply_color(*this, rgb);
    // The grip keeps its own copy of the border colour, so it has to be refreshed after each
    // colour change.
    if (m_resize_grip) m_resize_grip->set_border_color(get_border_color());
}

// Changes the membership set only. The m_parent_backdrop of a nested backdrop is written by
// check_root, remove_node_from_hierarchy and disconnect_from_hierarchy. Null and the backdrop
// itself are ignored.
void GuiNodalBackdrop::add_to_content(GuiNodalNodeBase* node)
{
    if (node && node != this) m_content.add(node);
}

void GuiNodalBackdrop::remove_from_content(GuiNodalNodeBase* node) { m_content.remove(node); }

bool GuiNodalBackdrop::is_in_content(const GuiNodalNodeBase* node) const
{
    return node && m_content.contains(const_cast<GuiNodalNodeBase*>(node));
}

void GuiNodalBackdrop::set_content(const CoreSet<GuiNodalNodeBase*>& items)
{
    // The old content is dropped before the argument is read, so items must not be a reference to
    // this backdrop's own m_content.
    m_content.remove_all();
    for (GuiNodalNodeBase* item : items) add_to_content(item);
    autofit(true);
}

// Walks the nested backdrops breadth first from a queue and adds to out without clearing it.
// include_self covers each backdrop reached, not just the starting one; without it only nodes,
// notes and subnets are collected.
void GuiNodalBackdrop::get_node_hierarchy(CoreSet<GuiNodalNodeBase*>& out, bool include_self)
{
    // Each backdrop once: a content listing a backdrop twice cannot loop.
    CoreVector<GuiNodalBackdrop*> pending;
    CoreSet<GuiNodalBackdrop*> seen;
    pending.add(this);
    while (pending.get_count() > 0) {
        GuiNodalBackdrop* b = pending[0];
        pending.remove(0);
        if (!seen.add(b)) continue;
        if (include_self) out.add(b);
        for (GuiNodalNodeBase* item : b->m_content) {
            if (auto* nested = dynamic_cast<GuiNodalBackdrop*>(item)) {
                pending.add(nested);
            } else if (is_content_kind(item)) {
                out.add(item);
            }
        }
    }
}

// The lock button swaps its two colours with the state, so its border and its selected text colour
// stay different whether locked or not.
void GuiNodalBackdrop::set_content_locked(bool locked)
{
    m_content_locked = locked;
    const RUzuzVec3<unsigned char> hot = scheme(get_graph(), 18), grey(200, 200, 200);
    if (m_lock_button) {
        m_lock_button->set_border_color(locked ? hot : grey);
        m_lock_button->set_text_selected_color(locked ? grey : hot);
    }
    get_graph().redraw();
}

void GuiNodalBackdrop::on_lock_button(EventObject&, const CoreString&, void*) { set_content_locked(!m_content_locked); }

// Reads the size back from the dragged grip, which update_content places at (width, -height). A
// grip at (300, -180) gives 300 by 180, and the origin stays where it is.
void GuiNodalBackdrop::on_resize(EventObject& sender, const EventObject::EventInfo&, void*)
{
    auto* grip = dynamic_cast<GuiNodalNodeBase*>(&sender);
    if (!grip) return;
    set_geometry(get_local_pos(), grip->get_local_x(), -grip->get_local_y(), false);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// Fits the frame round the content with a margin of 30 and puts the header on top. Items spanning
// (100,100) to (300,200) give a frame of (70,70) to (330,230); with a header 20 high the backdrop
// starts at (70,50) and is 180 high, so its bottom is again at 230. The width is at least the
// header's.
void GuiNodalBackdrop::autofit(bool flag)
{
    const int hw = m_header ? m_header->get_width() : 0, hh = m_header ? m_header->get_height() : 0;
    if (m_content.get_count() > 0) {
        // Start values beyond any expected position, so the first item replaces them. The box is
        // right only while coordinates stay within two million either way.
        RUzuzVec2<int> lo(2000000, 2000000), hi(-2000000, -2000000);
        for (GuiNodalNodeBase* item : m_content) {
            const RUzuzVec2<int>& p = item->get_world_pos();
            lo = RUzuzVec2<int>(std::min(lo.x, p.x), std::min(lo.y, p.y));
            hi = RUzuzVec2<int>(std::max(hi.x, p.x + item->get_width()), std::max(hi.y, p.y + item->get_height()));
            // Both corners go into both bounds, so an item with a negative width or height is
            // still enclosed.
            hi = RUzuzVec2<int>(std::max(hi.x, p.x), std::max(hi.y, p.y));
            lo = RUzuzVec2<int>(std::min(lo.x, p.x + item->get_width()), std::min(lo.y, p.y + item->get_height()));
        }
        m_content_frame.min = RUzuzVec2<int>(lo.x - 30, lo.y - 30);
        m_content_frame.max = RUzuzVec2<int>(hi.x + 30, hi.y + 30);
    } else {
        // An empty backdrop stays in place: the frame has no width, so the header's width wins,
        // and the height works out as 200 with the header included.
        m_content_frame.min = RUzuzVec2<int>(get_local_x(), get_local_y() + hh);
        m_content_frame.max = RUzuzVec2<int>(get_local_x(), get_local_y() + 200);
    }
    const RUzuzBbox2<int>& f = m_content_frame;
    set_geometry(RUzuzVec2<int>(f.min.x, f.min.y - hh), std::max(f.max.x - f.min.x, hw), f.max.y + hh - f.min.y, flag);
    set_world_pos_is_dirty(true);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalBackdrop::layout()
{
    {
        GuiNodalLayouter layouter(get_graph());
        layouter.set_silent_layout(false);
        // The layouter gets a copy of the set, so a change to m_content during the layout cannot
        // disturb its walk.
        const CoreSet<GuiNodalNodeBase*> content = m_content;
        // The start point is inset by the same 30 that autofit adds as margin, so change both
        // numbers together.
        layouter.layout(content, RUzuzVec2<int>(m_content_frame.min.x + 30, m_content_frame.min.y + 30));
    }
    const CoreVector<GuiNodalNodeBase*> content = m_content.get_items();
    for (GuiNodalNodeBase* item : content) item->get_center();
    autofit(true);
}

// A positive dy moves up here: the stored frame subtracts it, while move_to works with plain
// differences. Keep the two signs apart when changing either.
void GuiNodalBackdrop::move(const int& dx, const int& dy)
{
    GuiNodalNodeBase::move(dx, dy);
    m_content_frame.min = RUzuzVec2<int>(m_content_frame.min.x + dx, m_content_frame.min.y - dy);
    m_content_frame.max = RUzuzVec2<int>(m_content_frame.max.x + dx, m_content_frame.max.y - dy);
    // Works on a snapshot of the content, since moving an item may change the set. Selected items
    // are skipped, so a caller that moves the selection itself does not shift them twice.
    const CoreVector<GuiNodalNodeBase*> content = m_content.get_items();
    for (unsigned i = content.get_count(); i-- > 0;)
        if (!content[i]->get_is_selected()) content[i]->move(dx, dy);
}

void GuiNodalBackdrop::move_to(const int& x, const int& y)
{
    // The offset has to be taken before the base call changes the local position; afterwards it
    // would be zero and the content would stay behind.
    const RUzuzVec2<int> d(x - get_local_x(), y - get_local_y());
    GuiNodalNodeBase::move_to(x, y);
    m_content_frame.min = RUzuzVec2<int>(m_content_frame.min.x + d.x, m_content_frame.min.y + d.y);
    m_content_frame.max = RUzuzVec2<int>(m_content_frame.max.x + d.x, m_content_frame.max.y + d.y);
    // Unlike move, this carries selected items along too. Going from (100,50) to (130,40) gives an
    // offset of (30,-10), so an item at (120,90) lands on (150,80).
    const CoreVector<GuiNodalNodeBase*> content = m_content.get_items();
    for (unsigned i = content.get_count(); i-- > 0;)
        content[i]->move_to(content[i]->get_local_x() + d.x, content[i]->get_local_y() + d.y);
}

// ---- Hierarchy ---------------------------------------------------------------------------------------------

GuiNodalBackdrop* GuiNodalBackdrop::get_root()
{
    // Bounded by the graph's backdrops: a broken chain cannot loop.
    GuiNodalBackdrop* b = this;
    for (unsigned steps = get_graph().get_backdrops().get_count() + 1; b->m_parent_backdrop && steps > 0; --steps)
        b = b->m_parent_backdrop;
    return b;
}

// Offers the item to this backdrop and those nested in it, and returns true once one of them has
// taken it. The frame is tested first, so an item outside it is not offered to the nested ones
// either, even where one of them sticks out.
bool GuiNodalBackdrop::check_root(GuiNodalNodeBase& node, const RUzuzBbox2<int>& box)
{
    const RUzuzBbox2<int>& f = m_content_frame;
    // The whole box must fit, and touching the edge counts as inside: with a frame from 70 to 330,
    // a box from 70 to 330 passes and one from 69 fails.
    if (box.min.x < f.min.x || box.max.x > f.max.x || box.min.y < f.min.y || box.max.y > f.max.y) return false;
    // A backdrop never goes inside itself or below one of its own descendants.
    if (auto* b = dynamic_cast<GuiNodalBackdrop*>(&node)) {
        unsigned steps = get_graph().get_backdrops().get_count() + 1;
        // Climbs from this backdrop to the root. Meeting the candidate on the way means it is
        // already an ancestor, and linking it below would close a loop.
        for (GuiNodalBackdrop* p = this; p && steps > 0; p = p->m_parent_backdrop, --steps)
            if (p == b) return false;
    }
    const CoreVector<GuiNodalNodeBase*> content = m_content.get_items();
    // Nested backdrops are asked before this one, so the item ends up as deep as it fits. This
    // comes before the lock test, so an unlocked backdrop inside a locked one can still take
    // items.
    for (GuiNodalNodeBase* item : content)
        if (auto* nested = dynamic_cast<GuiNodalBackdrop*>(item); nested && nested->check_root(node, box)) return true;
    // A locked content does not change through the checks.
    if (m_content_locked) return false;
    add_to_content(&node);
    // Keeps the two sides of the link in step: the content set on this side and the parent pointer
    // on the other. Nodes, notes and subnets get no such pointer.
    if (auto* b = dynamic_cast<GuiNodalBackdrop*>(&node)) b->m_parent_backdrop = this;
    return true;
}

// Takes the item out of this backdrop and those nested in it. A locked backdrop ends the walk at
// once, so what lies below it keeps its content as well.
void GuiNodalBackdrop::remove_node_from_hierarchy(GuiNodalNodeBase* node)
{
    if (!node || m_content_locked) return;
    m_content.remove(node);
    const CoreVector<GuiNodalNodeBase*> content = m_content.get_items();
    for (unsigned i = content.get_count(); i-- > 0;)
        if (auto* nested = dynamic_cast<GuiNodalBackdrop*>(content[i]); nested && nested != node)
            nested->remove_node_from_hierarchy(node);
    // Its parent lets it go unless a locked parent still holds it.
    if (auto* b = dynamic_cast<GuiNodalBackdrop*>(node))
        if (b->m_parent_backdrop && b->get_root() == get_root() && !b->m_parent_backdrop->is_in_content(b))
            b->m_parent_backdrop = nullptr;
}

// Searches depth first and stops at the first hit. Each backdrop visited writes its own log line,
// and the innermost comes first because the recursion runs before the logging.
bool GuiNodalBackdrop::node_exists_in_hierarchy(GuiNodalNodeBase* node)
{
    bool found = is_in_content(node);
    for (unsigned i = 0; !found && i < m_content.get_count(); ++i)
        if (auto* nested = dynamic_cast<GuiNodalBackdrop*>(m_content[i])) found = nested->node_exists_in_hierarchy(node);
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    if (log.admits(3)) {
        CoreString text = "GuiNodalBackdrop::node_exists_in_hierarchy ";
        // Only backdrops and nodes add a name to the message; for a note or a subnet that part
        // stays blank.
        if (auto* b = dynamic_cast<GuiNodalBackdrop*>(node)) text += b->get_title();
        else if (auto* n = dynamic_cast<GuiNodalNode*>(node)) text += n->get_name();
        text += " in ";
        text += get_title();
        text += "?";
        log.log(3, text);
        log.log(3, found ? " : 1\n" : " : 0\n");
    }
    return found;
}

namespace {
RUzuzBbox2<int> box_of(const GuiNodalNodeBase& item)
{
    RUzuzBbox2<int> box;
    box.min = item.get_world_pos();
    box.max = RUzuzVec2<int>(box.min.x + item.get_width(), box.min.y + item.get_height());
    return box;
}
}  // namespace

// Starts again from the root, so an item dragged out of one branch can land in another. Removal
// has to come first, or the item could end up in both the old and the new backdrop. If no frame
// takes it, it is left without one.
void GuiNodalBackdrop::check_item(GuiNodalNodeBase& item)
{
    GuiNodalBackdrop* root = get_root();
    root->remove_node_from_hierarchy(&item);
    root->check_root(item, box_of(item));
}

void GuiNodalBackdrop::check_content(GuiNodalNode& node)
{
    // Only the lock of this backdrop is tested here; the removal and the placement respect the
    // locks elsewhere in the tree.
    if (m_content_locked) return;
    check_item(node);
}

void GuiNodalBackdrop::check_content(const CoreSet<GuiNodalNodeBase*>& items)
{
    if (m_content_locked) return;
    const CoreVector<GuiNodalNodeBase*> list = items.get_items();
    // Backdrops are placed in pass 0 and everything else in pass 1. A node dropped together with a
    // backdrop then finds that backdrop already in the tree and can go inside it.
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned i = list.get_count(); i-- > 0;) {
            GuiNodalNodeBase* item = list[i];
            if (!item || item == this || (dynamic_cast<GuiNodalBackdrop*>(item) != nullptr) != (pass == 0)) continue;
            check_item(*item);
        }
}

// Finds a home for one node among separate trees. Only unlocked roots are tried, as check_root
// reaches the nested ones, and the search stops at the first root that accepts.
void GuiNodalBackdrop::check_hierarchies(GuiNodalNode& node, const CoreSet<GuiNodalBackdrop*>& backdrops)
{
    const RUzuzBbox2<int> box = box_of(node);
    for (GuiNodalBackdrop* b : backdrops) {
        if (b->m_parent_backdrop || b->m_content_locked) continue;
        b->remove_node_from_hierarchy(&node);
        if (b->check_root(node, box)) break;
    }
}

// Takes this backdrop out of its tree before it goes. Its content passes to the parent, if there
// is one, and the root of the remaining tree is returned, or this backdrop when it was the root
// itself.
GuiNodalBackdrop* GuiNodalBackdrop::disconnect_from_hierarchy()
{
    const CoreVector<GuiNodalNodeBase*> content = m_content.get_items();
    for (unsigned i = content.get_count(); i-- > 0;) {
        // Nested backdrops move up one level; without a parent they become roots, and the other
        // items are left in no backdrop.
        if (auto* nested = dynamic_cast<GuiNodalBackdrop*>(content[i])) nested->m_parent_backdrop = m_parent_backdrop;
        if (m_parent_backdrop) m_parent_backdrop->add_to_content(content[i]);
    }
    // Must be read while m_parent_backdrop is still set; after the reset below, this backdrop
    // would look like its own root.
    GuiNodalBackdrop* root = get_root();
    // Locked backdrops keep their content through the checks, but not a backdrop that goes.
    for (GuiNodalBackdrop* other : get_graph().get_backdrops()) {
        if (other == this) continue;
        // Acts on the set directly, because remove_node_from_hierarchy stops at a lock and would
        // leave a pointer to this backdrop behind.
        other->m_content.remove(this);
        if (other->m_parent_backdrop == this) other->m_parent_backdrop = m_parent_backdrop;
    }
    root->remove_node_from_hierarchy(this);
    m_parent_backdrop = nullptr;
    m_content.remove_all();
    return root == this ? this : root;
}

// Draws the outer backdrop before the nested ones, so that they appear on top of it. Nodes in the
// content are not drawn here.
void GuiNodalBackdrop::draw_root(GuiDc& dc, unsigned depth)
{
    draw(dc);
    // No proper tree is deeper than the number of backdrops, so this bound only bites when the
    // contents form a loop.
    if (depth > get_graph().get_backdrops().get_count()) return;
    for (GuiNodalNodeBase* item : m_content)
        if (auto* nested = dynamic_cast<GuiNodalBackdrop*>(item)) nested->draw_root(dc, depth + 1);
}

// Follows the same outer to inner order as draw_root, so a nested header or outline is painted
// over its parent's.
void GuiNodalBackdrop::pick_root(GuiDc& dc, unsigned depth)
{
    draw_select(dc);
    if (depth > get_graph().get_backdrops().get_count()) return;
    for (GuiNodalNodeBase* item : m_content)
        if (auto* nested = dynamic_cast<GuiNodalBackdrop*>(item)) nested->pick_root(dc, depth + 1);
}

// Unselected trees come first and selected ones last, which puts the selected ones on top. Only
// the root's state counts: a selected nested backdrop is drawn in its root's turn.
void GuiNodalBackdrop::draw_hierarchies(GuiDc& dc, CoreSet<GuiNodalBackdrop*>& backdrops)
{
    for (bool selected : {false, true})
        for (GuiNodalBackdrop* b : backdrops)
            if (!b->m_parent_backdrop && b->get_is_selected() == selected) b->draw_root(dc, 0);
}

void GuiNodalBackdrop::pick_hierarchies(GuiDc& dc, const CoreSet<GuiNodalBackdrop*>& backdrops)
{
    for (GuiNodalBackdrop* b : backdrops)
        if (!b->m_parent_backdrop) b->pick_root(dc, 0);
}

// Indents one space per level, with nodes one space deeper than their backdrop. It does not test
// the log level itself; debug_hierarchies does that once for the whole dump.
void GuiNodalBackdrop::debug_root(unsigned depth)
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    CoreString text;
    for (unsigned i = 0; i < depth; ++i) text += " ";
    text += get_title();
    text += " (parent= ";
    text += m_parent_backdrop ? m_parent_backdrop->get_title() : CoreString("null");
    text += ")\n";
    log.log(3, text);
    for (GuiNodalNodeBase* item : m_content)
        if (auto* n = dynamic_cast<GuiNodalNode*>(item)) {
            CoreString line;
            for (unsigned i = 0; i <= depth; ++i) line += " ";
            line += n->get_name();
            line += "\n";
            log.log(3, line);
        }
    if (depth > get_graph().get_backdrops().get_count()) return;
    for (GuiNodalNodeBase* item : m_content)
        if (auto* nested = dynamic_cast<GuiNodalBackdrop*>(item)) nested->debug_root(depth + 1);
}

void GuiNodalBackdrop::debug_hierarchies(CoreString label, const CoreSet<GuiNodalBackdrop*>& backdrops)
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    if (!log.admits(3)) return;
    label += "\n";
    log.log(3, label);
    for (GuiNodalBackdrop* b : backdrops)
        if (!b->m_parent_backdrop) b->debug_root(0);
}

// Brings the zones and the content frame in line with the stored size. The header goes first
// because its height is needed below.
void GuiNodalBackdrop::update_content(GuiDc& dc)
{
    const float s = get_scale();
    const int b = get_border_size();
    int hh = 0;
    if (m_header) {
        m_header->update_content(dc);
        hh = m_header->get_height();
    }
    if (m_resize_grip) m_resize_grip->set_local_pos(m_width, -m_height);
    if (m_lock_button) {
        m_lock_button->set_scale(s);
        m_lock_button->set_draw_state(ITEM_DRAW_STATE_DIRTY);
        // Half the border is an integer division. With a border of 4 and a scale of 2 the button
        // sits at (4, -36): 2 * 2 across and (-2 - 16) * 2 down, where 16 is the button's own
        // size.
        m_lock_button->set_local_pos(int((b / 2) * s), int((-(b / 2) - 16) * s));
    }
    // The frame is the body below the header. With the same header height this gives back what
    // autofit stored, except that the right edge moves out when the header is wider than the
    // content.
    m_content_frame.min = RUzuzVec2<int>(get_local_x(), get_local_y() + hh);
    m_content_frame.max = RUzuzVec2<int>(get_local_x() + m_width, get_local_y() + m_height);
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
    if (get_world_pos_is_dirty()) compute_world_pos();
    set_computed_width(m_width);
    set_computed_height(m_height);
}

void GuiNodalBackdrop::draw(GuiDc& dc)
{
    const bool ghost = get_is_ghost();
    glPushMatrix();
    // Saves line width and colour, as both are changed below and would otherwise leak into the
    // next item drawn.
    glPushAttrib(GL_LINE_BIT | GL_CURRENT_BIT);
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    ::set_color(get_bg_color(), ghost);
    draw_round_rect(GuiWidget::ROUNDNESS_ALL, 0, 0, m_width, m_height, true);
    ::set_color(frame_color(*this), ghost);
    glLineWidth(1.0f);
    draw_round_rect(GuiWidget::ROUNDNESS_ALL, 0, 0, m_width, m_height, false);
    if (m_header) {
        m_header->draw(dc);
        for (GuiNodalNodeZoneButton* button : {m_lock_button, m_resize_grip})
            if (button) button->draw(dc);
        const RUzuzVec3<unsigned char>& c = get_is_highlighted() || get_is_selected() || get_is_preselected()
                                                ? get_bg_normal_color()
                                                : get_bg_highlight_color();
        int tw = 0, th = 0;
        GuiFont& font = get_graph().get_font();
        const GuiFont::Weight weight = font.get_weight();
        // The title is measured at weight 0. The font belongs to the graph and is shared, so its
        // former weight is put back right after.
        if (int(weight) != 0) font.set_weight(GuiFont::Weight(0));
        font.get_text_size(get_title(), tw, th);
        if (int(weight) != 0) font.set_weight(weight);
        const int hh = m_header->get_height();
        // The lines stop 20 units short of the centred title. With a width of 300 and a title of
        // 100, h is 80: one line runs from 20 to 80, the other from 220 to 280, and the title
        // fills 100 to 200.
        const float h = float(m_width - tw) * 0.5f - 20.0f;
        glColor3ub(c.x, c.y, c.z);
        glLineWidth(1.5f);
        glBegin(GL_LINES);
        for (int y : {-6, -(hh / 2), -(hh - 6)}) {
            glVertex2f(20.0f, float(y));
            glVertex2f(h, float(y));
            glVertex2f(float(m_width) - h, float(y));
            glVertex2f(float(m_width - 20), float(y));
        }
        glEnd();
    }
    glPopAttrib();
    glPopMatrix();
}

// Paints just the fill and the frame with square corners; header, title and buttons are left out.
void GuiNodalBackdrop::draw_mini(GuiDc&)
{
    const bool ghost = get_is_ghost();
    glPushMatrix();
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    ::set_color(get_bg_color(), ghost);
    draw_round_rect(GuiWidget::ROUNDNESS_NONE, 0, 0, m_width, m_height, true);
    ::set_color(frame_color(*this), ghost);
    draw_round_rect(GuiWidget::ROUNDNESS_NONE, 0, 0, m_width, m_height, false);
    glPopMatrix();
}

void GuiNodalBackdrop::draw_select(GuiDc& dc)
{
    glPushMatrix();
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    // The select colour is set directly, without the ghost alpha, so a ghost is picked like any
    // other backdrop.
    const RUzuzVec3<unsigned char>& c = get_select_color();
    glColor3ub(c.x, c.y, c.z);
    // The outline and the header pick the backdrop; clicks in the body reach what lies behind.
    draw_round_rect(GuiWidget::ROUNDNESS_ALL, 0, 0, m_width, m_height, false);
    draw_round_rect(GuiWidget::ROUNDNESS_TOP, 0, 0, m_width, m_header ? m_header->get_height() : 0, true);
    if (m_resize_grip) m_resize_grip->draw_select(dc);
    if (m_lock_button) m_lock_button->draw_select(dc);
    glPopMatrix();
}

// ---- Note ----------------------------------------------------------------------------------------------------

GuiNodalNote::GuiNodalNote(GuiNodal& graph, const CoreString& text, const int& x, const int& y)
    : GuiNodalNodeBase(nullptr, graph, x, y, 0)
{
    set_bg_colors(scheme(graph, 4), scheme(graph, 6), scheme(graph, 6));
    m_header = new GuiNodalNodeZoneHeader(*this, "", nullptr);
    m_text_zone = new GuiNodalNodeZoneText(*this, text, 0, false, true);
    // The text zone is a child of the note itself, while the grip below hangs on the header, as in
    // a backdrop.
    m_text_zone->set_uncroppable(true);
    m_resize_grip = new GuiNodalNodeZoneButton(*m_header, "", RUzuzVec2<int>(0, 0), GuiNodalNodeZoneButton::SHAPE_CORNER);
    m_resize_grip->set_border_color(get_border_color());
    m_resize_grip->set_action_mode(GuiNodalNodeZoneButton::BUTTON_ACTION_DRAG);
    m_resize_grip->set_screen_size(true);
    connect(*m_resize_grip, GuiNodalEvents::s_button_drag, &GuiNodalNote::on_resize, nullptr);
    set_selectable();
    activate_state(NODE_STATE_COLLAPSED);
    set_world_pos_is_dirty(true);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

CoreString GuiNodalNote::get_text() const { return m_text_zone ? m_text_zone->get_text() : CoreString(); }

void GuiNodalNote::set_geometry(int width, int height, bool)
{
    m_width = width;
    m_height = height;
}

// The zone shows the text, while m_lines and m_content_size hold the split and measured form that
// autofit reads. The lines must be split before the measuring, and the note keeps its size until
// autofit or a resize.
void GuiNodalNote::set_text(const CoreString& text)
{
    if (m_text_zone) m_text_zone->set_text(text);
    m_lines = split_lines(text);
    compute_content_size();
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNote::set_font_size(int size)
{
    if (m_text_zone) m_text_zone->get_text_info().size = size;
    // The size depends on the font, so it has to be measured again; otherwise autofit would use
    // the old one.
    compute_content_size();
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

int GuiNodalNote::get_font_size() const { return m_text_zone ? m_text_zone->get_text_info().size : 0; }

void GuiNodalNote::set_color(const RUzuzVec3<double>& rgb)
{
    apply_color(*this, rgb);
    if (m_resize_grip) m_resize_grip->set_border_color(get_border_color());
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// The normal, selected and highlight text colours are set alike, so the text keeps its colour when
// the note is selected or highlighted.
void GuiNodalNote::set_content_color(const RUzuzVec3<double>& rgb)
{
    const RUzuzVec3<unsigned char> c = bytes(rgb.x, rgb.y, rgb.z);
    if (m_text_zone) {
        m_text_zone->set_text_normal_color(c);
        m_text_zone->set_text_selected_color(c);
        m_text_zone->set_text_highlight_color(c);
    }
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// The grip sits at (width, -height), so the height is its negated y. The note's own position does
// not change.
void GuiNodalNote::on_resize(EventObject& sender, const EventObject::EventInfo&, void*)
{
    auto* grip = dynamic_cast<GuiNodalNodeBase*>(&sender);
    if (!grip) return;
    set_geometry(grip->get_local_x(), -grip->get_local_y(), false);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// Measures at the zone's stored font size without the zoom, so the result, and with it the note's
// size, does not depend on the current view.
void GuiNodalNote::compute_content_size()
{
    if (!m_text_zone) return;
    m_content_size = measure_lines(get_graph(), *m_text_zone, m_lines);
}

void GuiNodalNote::autofit(bool flag)
{
    const int hw = m_header ? m_header->get_width() : 0, hh = m_header ? m_header->get_height() : 0;
    // The 10 is 5 units on each side of the text; the 15 is the 5 between header and text plus 10
    // below. A text of 120x40 under a header 50 wide and 20 high gives a note of 130x75.
    set_geometry(std::max(m_content_size.x + 10, hw), m_content_size.y + hh + 15, flag);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalNote::update_content(GuiDc& dc)
{
    int hh = 0;
    if (m_header) {
        m_header->update_content(dc);
        hh = m_header->get_height();
    }
    if (m_text_zone) {
        m_text_zone->set_local_pos(5, -hh - 5);
        // A copy is scaled so that the zone's stored size survives; scaling that in place would
        // compound with each update. Size 14 at zoom 0.75 and scale 1 is 10.5 and rounds to 11.
        GuiNodal::GraphTextInfo info = m_text_zone->get_text_info();
        info.size = nearest(float(info.size) * get_graph().get_zoom_ratio() * get_scale());
        get_graph().use_font(info);
    }
    if (m_resize_grip) m_resize_grip->set_local_pos(m_width, -m_height);
    if (get_world_pos_is_dirty()) compute_world_pos();
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
}

// Traces the outline with the top left corner cut by 15. Fill, frame and picking share it, so they
// agree. GL_POLYGON needs a convex outline, which holds while width and height are both above 15.
void GuiNodalNote::shape(unsigned mode) const
{
    glBegin(mode);
    glVertex2i(0, -m_height);
    glVertex2i(m_width, -m_height);
    glVertex2i(m_width, 0);
    glVertex2i(15, 0);
    glVertex2i(0, -15);
    glEnd();
}

void GuiNodalNote::draw(GuiDc& dc)
{
    const bool ghost = get_is_ghost();
    glPushMatrix();
    glPushAttrib(GL_LINE_BIT | GL_CURRENT_BIT);
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    ::set_color(get_bg_color(), ghost);
    shape(GL_POLYGON);
    ::set_color(frame_color(*this), ghost);
    glLineWidth(1.0f);
    shape(GL_LINE_LOOP);
    if (m_header) m_header->draw(dc);
    if (m_resize_grip) m_resize_grip->draw(dc);
    if (m_text_zone) m_text_zone->draw(dc);
    glPopAttrib();
    glPopMatrix();
}

// The whole body can be picked, unlike a backdrop, where only the outline, the header and the
// buttons answer.
void GuiNodalNote::draw_select(GuiDc& dc)
{
    glPushMatrix();
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    const RUzuzVec3<unsigned char>& c = get_select_color();
    glColor3ub(c.x, c.y, c.z);
    shape(GL_POLYGON);
    if (m_resize_grip) m_resize_grip->draw_select(dc);
    glPopMatrix();
}

// The fill and the frame are a plain rectangle here, without the cut corner.
void GuiNodalNote::draw_mini(GuiDc&)
{
    const bool ghost = get_is_ghost();
    glPushMatrix();
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    ::set_color(get_bg_color(), ghost);
    glRecti(0, 0, m_width, -m_height);
    ::set_color(frame_color(*this), ghost);
    draw_round_rect(GuiWidget::ROUNDNESS_NONE, 0, 0, m_width, m_height, false);
    glPopMatrix();
}

// ---- Subnet --------------------------------------------------------------------------------------------------

CoreVector<RUzuzVec2<double>> GuiNodalSubnet::m_shape;

GuiNodalSubnet::GuiNodalSubnet(GuiNodal& graph, const CoreString& title, const int& x, const int& y,
                               const CoreString& text)
    : GuiNodalNodeBase(nullptr, graph, x, y, 0)
{
    set_bg_colors(scheme(graph, 4), scheme(graph, 6), scheme(graph, 6));
    m_header = new GuiNodalNodeZoneHeader(*this, title, nullptr);
    m_header->add_line("(0)", false, nullptr, 11, GuiWidget::JUSTIFY_CENTER);
    m_text_zone = new GuiNodalNodeZoneText(*this, text, 0, true, true);
    set_world_pos_is_dirty(true);
    m_delete_button = new GuiNodalNodeZoneButton(*m_header, "", RUzuzVec2<int>(16, 16), GuiNodalNodeZoneButton::SHAPE_DELETE);
    m_delete_button->set_border_color(RUzuzVec3<unsigned char>(200, 200, 200));
    m_delete_button->set_action_mode(GuiNodalNodeZoneButton::BUTTON_ACTION_CLICK);
    connect(*m_delete_button, GuiNodalEvents::s_button_click, &GuiNodalSubnet::on_delete_button_click, nullptr);
    set_selectable();
    activate_state(NODE_STATE_COLLAPSED);
    set_world_pos_is_dirty(true);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// The items are released, not deleted: they become visible again and lose their parent. They must
// therefore still be alive at this point.
GuiNodalSubnet::~GuiNodalSubnet() { clear_content(); }

CoreString GuiNodalSubnet::get_text() const { return m_text_zone ? m_text_zone->get_text() : CoreString(); }

CoreString GuiNodalSubnet::get_title() const
{
    return m_header && m_header->get_lines_count() > 0 ? m_header->get_text_info(0).text : CoreString();
}

// Each size setter marks the world position dirty but leaves the draw state to the caller.
void GuiNodalSubnet::set_width(const int& w)
{
    m_width = w;
    set_world_pos_is_dirty(true);
}

void GuiNodalSubnet::set_height(const int& h)
{
    m_height = h;
    set_world_pos_is_dirty(true);
}

void GuiNodalSubnet::set_geometry(int width, int height, bool)
{
    m_width = width;
    m_height = height;
    set_world_pos_is_dirty(true);
}

// Links attach 6 units outside the ellipse, level with its middle. At x 100 and width 80 they meet
// at 94 and 186.
int GuiNodalSubnet::get_in_link_x() const { return get_world_x() - 6; }
int GuiNodalSubnet::get_in_link_y() const { return get_world_y() + m_height / 2; }
int GuiNodalSubnet::get_out_link_x() const { return get_world_x() + m_width + 6; }
int GuiNodalSubnet::get_out_link_y() const { return get_world_y() + m_height / 2; }

void GuiNodalSubnet::update_count_display()
{
    if (m_header && m_header->get_lines_count() > 1) {
        CoreString count = "(";
        count += int(m_content.get_count());
        count += ")";
        m_header->set_line_text(count, 1);
    }
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

// An item inside is in m_content, hidden, and has this subnet as parent; these three change
// together. Null, the subnet itself and items already held are ignored.
void GuiNodalSubnet::add_to_content(GuiNodalNodeBase* node)
{
    if (!node || node == this) return;
    // One subnet at a time: the previous one lets it go first.
    if (auto* previous = dynamic_cast<GuiNodalSubnet*>(node->get_parent()); previous && previous != this)
        previous->remove_from_content(node);
    if (m_content.contains(node)) return;
    m_content.add(node);
    node->set_is_hidden(true, true);
    if (node->get_parent() != this) {
        // A parent that is not a subnet must drop the node from its children before the new parent
        // is set, or both would list it.
        if (GuiNodalNodeBase* parent = node->get_parent()) parent->remove_child(node);
        node->set_parent(this);
    }
    update_count_display();
}

// Makes the node visible and leaves it without a parent. A node that is not held but has no
// parent, or has this one, passes as well, so a half linked node is cleaned up too.
void GuiNodalSubnet::remove_from_content(GuiNodalNodeBase* node)
{
    if (!node) return;
    const bool held = m_content.contains(node);
    // Another subnet's node is that subnet's business.
    if (!held && node->get_parent() && node->get_parent() != this) return;
    m_content.remove(node);
    node->set_is_hidden(false, true);
    if (node->get_parent() == this) remove_child(node);
    node->set_parent(nullptr);
    update_count_display();
}

void GuiNodalSubnet::clear_content()
{
    // A snapshot, because releasing an item touches the links between it and this subnet while the
    // loop runs.
    const CoreVector<GuiNodalNodeBase*> content = m_content.get_items();
    for (unsigned i = content.get_count(); i-- > 0;) {
        GuiNodalNodeBase* item = content[i];
        // An item that has another parent by now is only dropped from the set; its visibility and
        // its parent are left alone.
        if (item->get_parent() != this) continue;
        item->set_is_hidden(false, true);
        item->set_draw_state(ITEM_DRAW_STATE_DIRTY);
        remove_child(item);
        item->set_parent(nullptr);
    }
    m_content.remove_all();
    update_count_display();
}

void GuiNodalSubnet::set_content(const CoreSet<GuiNodalNodeBase*>& items)
{
    // Clears before reading, so items must not be this subnet's own content set.
    clear_content();
    const CoreVector<GuiNodalNodeBase*> list = items.get_items();
    for (unsigned i = list.get_count(); i-- > 0;) add_to_content(list[i]);
    update_count_display();
}

void GuiNodalSubnet::on_delete_button_click(EventObject& sender, const CoreString&, void*)
{
    // The graph does the removal. Keep this call last, as the subnet may not outlive it.
    if (dynamic_cast<GuiNodalNodeZoneButton*>(&sender)) get_graph().remove_subnet(*this, true);
}

void GuiNodalSubnet::set_text(const CoreString& text)
{
    if (m_text_zone) m_text_zone->set_text(text);
    // Split first, then measure: compute_text_size works on m_lines, and autofit later reads the
    // size it stores.
    m_lines = split_lines(text);
    compute_text_size();
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalSubnet::set_title(const CoreString& title)
{
    if (m_header) m_header->set_line_text(title, 0);
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalSubnet::compute_text_size()
{
    if (m_text_zone) m_text_size = measure_lines(get_graph(), *m_text_zone, m_lines);
}

void GuiNodalSubnet::set_color(const RUzuzVec3<double>& rgb) { apply_color(*this, rgb); }

RUzuzVec3<double> GuiNodalSubnet::get_color() const
{
    const RUzuzVec3<unsigned char>& c = get_bg_normal_color();
    // This is 1/255, the way back from bytes. The truncation there is not undone: 0.5 is stored as
    // 127 and comes back as about 0.498.
    const double k = 0.00392156862745098;
    return RUzuzVec3<double>(c.x * k, c.y * k, c.z * k);
}

// Sizes the ellipse so that the block of header and text fits inside: a rectangle touches an
// ellipse with its corners when the axes are its sides times the square root of 2. Text of 100x40
// and a header of 60x20 make a block of 100x60 and a subnet of 141x84.
void GuiNodalSubnet::autofit(bool flag)
{
    const int hw = m_header ? m_header->get_width() : 0, hh = m_header ? m_header->get_height() : 0;
    const int tw = m_text_size.x, th = m_text_size.y;
    const float W = float(std::max(tw, hw)) * 1.4142135f, H = float(hh + th) * 1.4142135f;
    set_geometry(int(W), int(H), flag);
    // The header's offset is positive downward, while the text zone's below is negative. In the
    // same example the header starts at 12, and the text at -32, just below it, since 20 + 12
    // exceeds the centred 22.
    if (m_header) m_header->set_local_y(nearest((H - float(hh + th)) * 0.5f));
    if (m_text_zone)
        m_text_zone->set_local_y(-std::max((m_height - th) / 2, hh + (m_header ? m_header->get_local_y() : 0)));
    set_draw_state(ITEM_DRAW_STATE_DIRTY);
}

void GuiNodalSubnet::update_content(GuiDc& dc)
{
    int hw = 0, hh = 0, hy = 0;
    if (m_header) {
        m_header->update_content(dc);
        hw = m_header->get_width();
        hh = m_header->get_height();
    }
    // Only grows the subnet, and only for the header; the text has no say here. A header 40 high
    // in a height of 50 needs 56.57, so the height becomes 57 and the header moves to 9.
    m_width = std::max(m_width, nearest(float(hw) * 1.4142135f));
    if (float(hh) * 1.4142135f > float(m_height)) {
        m_height = nearest(float(hh) * 1.4142135f);
        if (m_header) m_header->set_local_y(nearest(float(m_height - hh) * 0.5f));
    }
    if (m_header) hy = m_header->get_local_y();
    const int tw = m_text_size.x, th = m_text_size.y;
    if (m_text_zone) {
        // Centres the text, but starts it at the left edge when it is wider than the subnet.
        m_text_zone->set_local_x(std::max(0, (m_width - tw) / 2));
        m_text_zone->set_local_y(-std::max((m_height - th) / 2, hh + hy));
    }
    // The button's position counts from the header, which itself sits hy lower, so adding hy
    // cancels that. With height 84 and hy 12 it is -30 from the header and -42 from the top, the
    // middle.
    if (m_delete_button) m_delete_button->set_local_pos(m_width - 12, hy - m_height / 2);
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
    compute_world_pos();
    set_computed_width(m_width);
    set_computed_height(m_height);
}

// Shifts the hidden items by the same step, so they keep their places relative to the subnet.
// Selected ones are skipped, as in a backdrop.
void GuiNodalSubnet::move(const int& dx, const int& dy)
{
    GuiNodalNodeBase::move(dx, dy);
    const CoreVector<GuiNodalNodeBase*> content = m_content.get_items();
    for (unsigned i = content.get_count(); i-- > 0;)
        if (!content[i]->get_is_selected()) content[i]->move(dx, dy);
}

// Sends the items to the very point of the subnet, so their arrangement is not kept; use move for
// that.
void GuiNodalSubnet::move_to(const int& x, const int& y)
{
    GuiNodalNodeBase::move_to(x, y);
    const CoreVector<GuiNodalNodeBase*> content = m_content.get_items();
    for (unsigned i = content.get_count(); i-- > 0;) content[i]->move_to(x, y);
}

// Stretches the shared unit circle to the subnet's size. The centre lies at half the width and
// half the height below the origin.
void GuiNodalSubnet::ellipse(bool filled) const
{
    glPushMatrix();
    glTranslatef(float(m_width) / 2.0f, -float(m_height) / 2.0f, 0.0f);
    glScalef(float(m_width) / 2.0f, float(m_height) / 2.0f, 1.0f);
    glBegin(filled ? GL_POLYGON : GL_LINE_LOOP);
    for (const RUzuzVec2<double>& p : m_shape) glVertex2d(p.x, p.y);
    glEnd();
    glPopMatrix();
}

void GuiNodalSubnet::draw(GuiDc& dc)
{
    // Points 10 degrees apart on a unit circle, built once and shared by all subnets, since the
    // size comes in through the scaling.
    if (m_shape.get_count() == 0)
        for (double t = 0.0; t < 6.283185307178; t += 0.1745329251993889) m_shape.add(RUzuzVec2<double>(std::cos(t), std::sin(t)));
    const bool ghost = get_is_ghost();
    glPushMatrix();
    glPushAttrib(GL_LINE_BIT | GL_CURRENT_BIT);
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    ::set_color(get_bg_color(), ghost);
    ellipse(true);
    const RUzuzVec3<unsigned char> frame = frame_color(*this);
    ::set_color(frame, ghost);
    glLineWidth(1.0f);
    ellipse(false);
    glPushMatrix();
    glTranslatef(-3.0f, -float(m_height / 2), 0.0f);
    for (int side = 0; side < 2; ++side) {
        ::set_color(get_bg_color(), ghost);
        GlUtils::draw_circle(3.0, 1.0, 10, true);
        ::set_color(frame, ghost);
        GlUtils::draw_circle(3.0, 1.0, 20, false);
        // The first circle is centred 3 units left of the subnet; stepping on by the width plus 6
        // puts the second one 3 units right of it.
        glTranslatef(float(m_width + 6), 0.0f, 0.0f);
    }
    glPopMatrix();
    if (m_text_zone) m_text_zone->draw(dc);
    if (m_header) {
        glPushMatrix();
        // The header's offset is applied here by hand and also moves the delete button. The text
        // zone is drawn before it, because its position counts from the subnet.
        glTranslatef(float(m_header->get_local_x()), float(-m_header->get_local_y()), 0.0f);
        m_header->draw(dc);
        if (m_delete_button) m_delete_button->draw(dc);
        glPopMatrix();
    }
    glPopAttrib();
    glPopMatrix();
}

void GuiNodalSubnet::draw_mini(GuiDc&)
{
    // The outline is filled by draw or draw_select of any subnet; until then there is nothing to
    // paint here.
    if (m_shape.get_count() == 0) return;
    glPushMatrix();
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    ::set_color(get_bg_color(), false);
    ellipse(true);
    ::set_color(get_is_selected() || get_is_preselected() ? get_text_selected_color() : get_bg_color(), false);
    ellipse(false);
    glPopMatrix();
}

void GuiNodalSubnet::draw_select(GuiDc& dc)
{
    // Picking may run before the first draw, so the outline is built here as well, with the same
    // points.
    if (m_shape.get_count() == 0)
        for (double t = 0.0; t < 6.283185307178; t += 0.1745329251993889) m_shape.add(RUzuzVec2<double>(std::cos(t), std::sin(t)));
    glPushMatrix();
    glTranslatef(float(get_world_x()), float(-get_world_y()), 0.0f);
    const RUzuzVec3<unsigned char>& c = get_select_color();
    glColor3ub(c.x, c.y, c.z);
    ellipse(true);
    if (m_header && m_delete_button) {
        // Uses the same header offset as draw, so the button is picked where it is seen.
        glTranslatef(float(m_header->get_local_x()), float(-m_header->get_local_y()), 0.0f);
        m_delete_button->draw_select(dc);
    }
    glPopMatrix();
}
