/*
 * Keeps the registry of a node graph widget (nodes, subnets, notes, backdrops and links) and runs
 * the keyboard and menu commands that act on it. Items are built against one graph, join it
 * through the add methods, which turn away items of another graph, and leave through the remove
 * methods, which first clear what still points at them and then delete them. Selection,
 * preselection, highlight and hover are borrowed pointers into that registry, so each path that
 * ends an item has to clear them. Picking colours are shared by all graphs of the process and map
 * a colour back to its item. Commands receive the graph as their data pointer, and some callbacks
 * serve several actions, told apart by the action's name.
 */
#include "qd_gui/node_graph/gui_nodal.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gl/gl_utils_gl_ctx.h"

CORE_IMPLEMENT_CLASS(GuiNodal, GuiGlWidget)

namespace {
// The next fresh picking colour of the process (red never 0), the colours
// given back by removed items, and whether the fresh ones ran out.
RUzuzVec3<unsigned char> s_next_pick_color{1, 1, 1};
// Refilled by remove_clickable_node and used before fresh colours, last returned first, so a graph
// whose items come and go does not eat up the fresh range.
std::vector<RUzuzVec3<unsigned char>> s_free_pick_colors;
bool s_pick_colors_exhausted = false;
bool s_pick_exhaustion_warned = false;

// Counts red fastest, then green, then blue, each from 1 to 255: after (255,1,1) comes (1,2,1),
// and after (255,255,1) comes (1,1,2). That gives 255 x 255 x 255 = 16581375 fresh colours. Once
// they are gone and none was returned, the result is black, whose red of 0 the callers read as "no
// colour".
RUzuzVec3<unsigned char> take_pick_color()
{
    if (!s_free_pick_colors.empty()) {
        const RUzuzVec3<unsigned char> c = s_free_pick_colors.back();
        s_free_pick_colors.pop_back();
        return c;
    }
    // Not final: a colour returned later is handed out by the branch above, before this test is
    // reached. The message is logged once until reset_pick_colors clears the flag.
    if (s_pick_colors_exhausted) {
        if (!s_pick_exhaustion_warned && CoreLogHandler::s_main_log_handler.admits(2))
            CoreLogHandler::s_main_log_handler.log(2, "node graph: no picking colour left, new items cannot be picked\n");
        s_pick_exhaustion_warned = true;
        return RUzuzVec3<unsigned char>(0, 0, 0);
    }
    const RUzuzVec3<unsigned char> c = s_next_pick_color;
    RUzuzVec3<unsigned char>& n = s_next_pick_color;
    if (n.x < 255) {
        ++n.x;
    } else if (n.y < 255) {
        n.x = 1;
        ++n.y;
    } else if (n.z < 255) {
        n.x = n.y = 1;
        ++n.z;
    } else {
        // The last colour, (255,255,255), was copied to c above and is still handed out; the next
        // call without a returned colour gets black.
        s_pick_colors_exhausted = true;
    }
    return c;
}

// A 16-pixel plug picture: a ring (0), a half disc (1), a disc (2).
GuiImage make_plug_image(unsigned kind)
{
    unsigned char pixels[16 * 16 * 4];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Distances are taken from pixel centres to the middle of the picture at (8, 8), which
            // keeps the shape symmetric. Pixel (8, 8) has dx = dy = 0.5 and d of about 0.71: off
            // in the ring, on in the half disc since dy >= 0, and on in the disc.
            const double dx = x + 0.5 - 8.0, dy = y + 0.5 - 8.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            bool on = d <= 6.5 && d >= 4.5;
            if (kind == 1) on = on || (d < 4.5 && dy >= 0);
            if (kind == 2) on = d <= 6.5;
            unsigned char* p = pixels + (y * 16 + x) * 4;
            p[0] = p[1] = p[2] = 255;
            // The colour is white everywhere and the shape lies in the alpha alone, so the pixels
            // outside it are fully transparent.
            p[3] = on ? 255 : 0;
        }
    return GuiImage(pixels, 16, 16, 4);
}

// The drop indicator: a frame with an arrow pointing down into it.
GuiImage make_drop_icon()
{
    static unsigned char pixels[48 * 48 * 4];
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool frame = (y >= 36 && y < 42 && x >= 6 && x < 42) || (((x >= 6 && x < 10) || (x >= 38 && x < 42)) && y >= 26 && y < 42);
            const bool shaft = x >= 21 && x < 27 && y >= 4 && y < 20;
            // The arrow head narrows by one pixel on each side per row: at y = 18 it covers x from
            // 11 to 37, at y = 31 only x = 24. It overlaps the shaft in rows 18 and 19, so no gap
            // shows between them.
            const bool head = y >= 18 && y < 32 && std::abs(x - 24) < 32 - y;
            unsigned char* p = pixels + (y * 48 + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = (frame || shaft || head) ? 255 : 0;
        }
    return GuiImage(pixels, 48, 48, 4);
}
}  // namespace

// Mixes the image's address with the size and repeat fields. Multiplying before each xor makes the
// order of the fields count, so 16 by 32 and 32 by 16 mix differently. The address stands for the
// picture, so an image used as a key has to stay where it is; the built-in ones are function
// statics for that matter.
uint64_t GuiNodal::TextureCache::get_hash() const
{
    uint64_t h = reinterpret_cast<uintptr_t>(image);
    const int fields[4] = {width, height, repeat_u, repeat_v};
    // Going through uint32_t first keeps a negative field from spreading its sign over the upper
    // 32 bits.
    for (int f : fields) h = h * 1000003u ^ uint64_t(uint32_t(f));
    return CoreHash::get_hash(static_cast<unsigned long long>(h));
}

// ---- Construction ---------------------------------------------------------------------------------

CoreString GuiNodal::get_graph_state_name(const GraphState& state)
{
    // The position in the table is the enum's value, so a new state needs its name at the same
    // place and the bound below raised with it. Values outside 0 to 10 are caught before the table
    // is read.
    static const char* const names[] = {"GRAPH_STATE_IDLE",         "GRAPH_STATE_LINK_CREATION",
                                        "GRAPH_STATE_LINK_DESTRUCTION", "GRAPH_STATE_LINK_WAITING",
                                        "GRAPH_STATE_NODE_MOVE",    "GRAPH_STATE_NODE_DRAGGING",
                                        "GRAPH_STATE_GRAPH_PAN",    "GRAPH_STATE_MULTISELECTION_SQUARE",
                                        "GRAPH_STATE_KNIFE",        "GRAPH_STATE_NODE_RESIZE",
                                        "GRAPH_STATE_MINIMAP_DRAG"};
    if (int(state) < 0 || int(state) > 10) return "";
    return names[int(state)];
}

// Sets the starting view from the widget's height, builds the two animations, registers the
// built-in textures and then the actions. The choice between drop and no-drop actions is made once
// here from m_drop_enabled: a drop graph gets "hide", the others get "subnet" and "backdrop".
GuiNodal::GuiNodal(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height,
                   bool scale_text_with_zoom, bool drop_enabled)
    : GuiGlWidget(parent, x, y, width, height), m_scale_text_with_zoom(scale_text_with_zoom),
      m_drop_enabled(drop_enabled)
{
    enable_stencil();
    m_link_draw_mode = 0x40;
    m_link_culling = false;
    m_view_x = 0;
    m_view_y = 4 - get_height();
    // Derived from the same height as m_view_y above: with a height of 604, the view starts at y =
    // -600 with a factor of 600. propagate_view comes after, as it has to see both values.
    m_zoom_factor = get_height() - 4;
    propagate_view();
    m_zoom_simplification_ratio = m_scale_text_with_zoom ? 0.75f : 0.0f;
    const RUzuzVec3<unsigned char>& bg = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(0));
    set_bg_color(RUzuzVec3<float>(bg.x / 255.0f, bg.y / 255.0f, bg.z / 255.0f));
    m_fit_animation = std::make_unique<AnimatedValue>(get_application(), 0, 201, 600, 10);
    m_drop_animation = std::make_unique<AnimatedValue>(get_application(), 96, 255, 250, 10);
    // Both animations read the time from this widget through a captured this pointer, so they must
    // not outlive it; the destructor resets them explicitly.
    m_fit_animation->clock = [this] { return get_runtime(); };
    m_drop_animation->clock = [this] { return get_runtime(); };
    enable_tab_navigation(false);
    set_focus_receiver(true);
    register_texture(get_drop_icon(), 48, 48, 1, 1);
    for (unsigned kind = 0; kind < 3; ++kind) register_texture(get_plug_state_image(kind), 16, 16, 1, 1);

    struct Entry {
        const char* name;
        const char* shortcut;
        const char* description;
        void (*callback)(GuiWidget&, const GuiAction&, void*);
    };
    // These actions exist on every graph, whatever the drop setting. The callbacks are static
    // functions and find the graph through the data pointer given by add below.
    static const Entry head[] = {
        {"fit", "f", "Fit View to Selection.", &on_fit},
        {"fit all", "a", "Fit View to All Network.", &on_fit_all},
        {"grid", "g", "Enable/disable grid snapping when moving nodes.", &on_grid},
        {"magnet", "m", "Enable/disable magnet when moving nodes.", &on_magnet},
        {"tune_grid", "shift+g", "Tune grid.", &on_grid_settings},
        {"cull links", "k", "Do not display links which extremities are outside view.", &on_cull_links},
        {"node_auto_insert", "", "Enable/disable node auto-insertion into a link.", &on_allow_node_autoinsert},
        {"display_node_label", "N", "Enable/disable node title display when zooming out.", &on_display_node_label},
        {"smooth_transitions", "", "Enable/disable smooth transitions (animation) when fitting view.", &on_animated_fit},
        {"centered_icons", "i", "Display node icons on left(compact) or on top (nice)", &on_center_node_icon},
        {"stretch", "", "Enable/disable stretching when moving nodes.", &on_move_mode},
    };
    static const Entry drop[] = {{"hide", "h", "", &on_drop_selection}};
    static const Entry no_drop[] = {
        {"subnet", "c", "Create Subnet node enclosing selection.", &on_subnet_selection},
        {"backdrop", "b", "Create Backdrop enclosing selection.", &on_backdrop_selection},
    };
    // Several names share one callback here: on_select_neighbors and on_node_display search the
    // action's name for words such as "inputs", "all" or "collapse". Changing a name therefore
    // changes what the command does.
    static const Entry tail[] = {
        {"select inputs", "", "Select upstream nodes.", &on_select_neighbors},
        {"select outputs", "", "Select downstream nodes.", &on_select_neighbors},
        {"select neighbors", "", "Select connected nodes.", &on_select_neighbors},
        {"expand all", "", "", &on_node_display},
        {"expand selection", "", "", &on_node_display},
        {"collapse all", "", "", &on_node_display},
        {"collapse selection", "", "", &on_node_display},
        {"show used plugs all", "", "", &on_node_display},
        {"show used plugs selection", "", "", &on_node_display},
    };
    // The graph itself is passed as the data pointer, which graph_of casts back without a check.
    auto add = [this](const Entry& e) { register_action(e.name, e.callback, e.shortcut, e.description, this, nullptr); };
    for (const Entry& e : head) add(e);
    if (m_drop_enabled) {
        for (const Entry& e : drop) add(e);
    } else {
        for (const Entry& e : no_drop) add(e);
    }
    for (const Entry& e : tail) add(e);
}

// Tears down in dependency order: the options widget, the items, the animations, the fade records
// with their timers, and the GL names last. The fade loop ends because free_fade_record erases the
// very record it is given, so the list shrinks at each pass.
GuiNodal::~GuiNodal()
{
    // Its handlers reach this graph.
    if (GuiWidget* grid_options = m_grid_options.get()) grid_options->destroy();
    clear_items();
    m_fit_animation.reset();
    m_drop_animation.reset();
    // Fades still pending: their timers go with their records.
    while (!m_fade_records.empty()) free_fade_record(m_fade_records.back().get());
    release_gl_names();
}

// Places new nodes in rows, left to right, inside the visible area. With a view from 0 to 200 and
// the cursor at 50, the first node lands at x = 50; 150 < 200 moves the cursor to 110. The second
// lands at 110, and as 210 is past the edge the cursor goes back to 50, one row down.
void GuiNodal::init_node_location(GuiNodalNodeBase& node)
{
    const int x = m_view_area.x + m_placement_cursor.x;
    // A node's local y runs opposite to the view's, hence the negated view edge.
    const int y = -m_view_area.w + m_placement_cursor.y;
    node.set_local_pos(x, y);
    if (x + 100 < m_view_area.y) {
        m_placement_cursor.x += 60;
    } else {
        m_placement_cursor.x = 50;
        m_placement_cursor.y += 60;  // 60 lower in the view
    }
}

// ---- View -------------------------------------------------------------------------------------------

void GuiNodal::set_is_dirty()
{
    // Repeated calls cost nothing while all is already marked. add_node and add_note clear the
    // flag when they register an item, as the new one would otherwise be skipped by the next call.
    if (m_all_marked_dirty) return;
    for (GuiNodalNode* node : m_nodes) {
        node->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
        node->set_world_pos_is_dirty(true);
    }
    for (GuiNodalNote* note : m_notes) note->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    m_all_marked_dirty = true;
}

void GuiNodal::rescale_content()
{
    // Thousands of nodes laid themselves out again at each zoom step, with
    // the same result for all but those the zoom sizes.
    for (GuiNodalNode* node : m_nodes) {
        // Three cases: content that depends on the zoom is laid out again; zoom-invariant content
        // that was cached only steps back to clean; an invariant node in another state is left
        // alone, since it is not cached anyway.
        if (!node->has_zoom_invariant_content()) {
            node->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
            node->set_world_pos_is_dirty(true);
        } else if (node->get_draw_state() == GuiNodalItem::ITEM_DRAW_STATE_CACHED) {
            // The qualified call runs the base class's version, whatever GuiNodalNode does in its
            // own.
            node->GuiNodalItem::set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_CLEAN);
            // Its body list holds fades and text sizes of the zoom; what it picks does not change.
            node->m_keep_picking_list = node->has_zoom_invariant_picking();
        }
    }
    for (GuiNodalNote* note : m_notes) note->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    // Curves are sampled by screen distance and screen-sized ends move.
    for (GuiNodalLink* link : m_links) link->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
}

// An index past the end gives null instead of reading outside the set.
GuiNodalNode* GuiNodal::get_node(unsigned i) const { return i < m_nodes.get_count() ? m_nodes[i] : nullptr; }

// ---- Registry ----------------------------------------------------------------------------------------

bool GuiNodal::holds(const GuiNodalNodeBase& item) const
{
    // The sets hold non-const pointers, so the const has to go for the lookup; nothing is changed
    // through p. The dynamic casts below read the object, so it must still be alive, which is why
    // remove_node checks m_live before coming here.
    GuiNodalNodeBase* p = const_cast<GuiNodalNodeBase*>(&item);
    if (auto* node = dynamic_cast<GuiNodalNode*>(p); node && m_nodes.contains(node)) return true;
    if (auto* b = dynamic_cast<GuiNodalBackdrop*>(p); b && m_backdrops.contains(b)) return true;
    if (auto* s = dynamic_cast<GuiNodalSubnet*>(p); s && m_subnets.contains(s)) return true;
    if (auto* n = dynamic_cast<GuiNodalNote*>(p); n && m_notes.contains(n)) return true;
    return false;
}

// Registering the same node twice changes nothing but asks for its backdrops to be looked at
// again. Null and nodes of another graph are ignored.
void GuiNodal::add_node(GuiNodalNode* node)
{
    // Another graph's item stays that graph's.
    if (!node || &node->get_graph() != this) return;
    if (m_nodes.add(node)) {
        // A node made after the look was chosen takes it, as the others did.
        if (m_centered_icons && !node->is_centered_icon()) node->set_centered_icon(true);
        m_all_marked_dirty = false;
        // Raised here, in remove_node and in clear_items, wherever m_nodes changes, so anything
        // kept from an earlier generation can be told to be stale.
        ++GuiNodalNodeBase::s_place_generation;
        // Nested nodes stay out of the draw order; just the top-level ones are listed.
        if (!node->get_parent()) add_to_draw_order(*node);
    }
    request_backdrop_update(*node);
}

void GuiNodal::add_dot(GuiNodalDot& dot) { add_node(&dot); }

void GuiNodal::add_subnet(GuiNodalSubnet& subnet)
{
    if (&subnet.get_graph() != this) return;
    // The draw order is touched only when the set took the subnet as new, because
    // add_to_draw_order must not see the same item twice.
    if (m_subnets.add(&subnet)) add_to_draw_order(subnet);
    request_backdrop_update(subnet);
}

void GuiNodal::add_note(GuiNodalNote& note)
{
    if (&note.get_graph() != this) return;
    if (m_notes.add(&note)) m_all_marked_dirty = false;
    request_backdrop_update(note);
}

void GuiNodal::add_backdrop(GuiNodalBackdrop& backdrop)
{
    if (&backdrop.get_graph() != this) return;
    m_backdrops.add(&backdrop);
    // A pending update with an empty request list means "re-evaluate everything". A new backdrop
    // may take in any item, so the single requests collected so far are dropped in favour of the
    // full pass.
    m_backdrop_update_pending = true;
    m_backdrop_update_requests.remove_all();
}

void GuiNodal::add_link(GuiNodalLink* link)
{
    if (!link || &link->get_graph() != this) return;
    m_links.add(link);
    // LINK_WAITING lasts until the graph's links change: a link added here or taken out by
    // unref_link brings the graph back to idle.
    if (m_state == GRAPH_STATE_LINK_WAITING) m_state = GRAPH_STATE_IDLE;
}

void GuiNodal::request_backdrop_update(GuiNodalNodeBase& item) { request_backdrop_update(&item); }

// Null asks for everything. Traced: a request for A gives the list {A}; a null request empties it,
// which now means all; a request for B then finds a full update pending and leaves the list empty,
// since adding B would shrink the update to B alone.
void GuiNodal::request_backdrop_update(GuiNodalNodeBase* item)
{
    // A full re-evaluation already asked for is not narrowed to the item.
    const bool full = m_backdrop_update_pending && m_backdrop_update_requests.is_empty();
    if (!item) m_backdrop_update_requests.remove_all();
    else if (!full) m_backdrop_update_requests.add(item);
    m_backdrop_update_pending = true;
}

// Deletes a node with its made children and its links. The children go first, through recursion,
// so each gets the same clean-up; then backdrops and subnets let go of the node, gestures and
// hover are cleared, links are cut, and only then is it deleted. No pointer to it may be used
// after this call.
void GuiNodal::remove_node(GuiNodalNodeBase& node)
{
    // Foreign or already deleted: refused without reading through it.
    if (!m_live.contains(&node)) return;
    auto* as_node = dynamic_cast<GuiNodalNode*>(&node);
    // A registered node, or a part of one (zones and anchors go with it).
    bool held = as_node && m_nodes.contains(as_node);
    // A part such as a zone is not registered itself, so its ancestors are searched for one that
    // is.
    if (!held && !holds(node))
        for (GuiNodalNodeBase* p = node.get_parent(); p; p = p->get_parent())
            if (holds(*p)) {
                held = true;
                break;
            }
    if (!held) return;
    // A copy, because each recursive call changes the node's own list. The check inside the loop
    // asks the live list again, so a child that went along with an earlier one is not touched.
    const CoreVector<GuiNodalNodeBase*> children = node.get_made_children();
    for (GuiNodalNodeBase* child : children)
        if (node.get_made_children().exists(child)) remove_node(*child);
    for (unsigned i = m_backdrops.get_count(); i-- > 0;) m_backdrops[i]->remove_from_content(&node);
    for (GuiNodalSubnet* subnet : m_subnets)
        if (subnet->is_in_content(&node)) subnet->remove_from_content(&node);
    pre_remove_item(node);
    // Asks for the first link again each time instead of walking an index, as the list shrinks
    // under the loop. Each pass has to take the link off the node, or the loop would not end.
    while (GuiNodalLink* link = node.get_link(0)) {
        m_highlighted.remove(link);
        if (m_links.contains(link)) unref_link(link, true);
        else node.remove_link(link);  // not the graph's to delete
    }
    node.remove_links();
    if (as_node) {
        // The registry and the draw order let go before the delete, while the node's parent can
        // still be read.
        m_nodes.remove(as_node);
        ++GuiNodalNodeBase::s_place_generation;
        if (!node.get_parent()) remove_from_draw_order(node);
    }
    delete &node;
    set_is_dirty();
}

void GuiNodal::remove_dot(GuiNodalDot& dot, bool) { remove_node(dot); }

// A subnet that is not registered is refused. The full backdrop update is requested before
// pre_remove_item, and the content is emptied while the subnet still exists.
void GuiNodal::remove_subnet(GuiNodalSubnet& subnet, bool)
{
    if (!m_subnets.contains(&subnet)) return;
    for (unsigned i = m_backdrops.get_count(); i-- > 0;) m_backdrops[i]->remove_from_content(&subnet);
    m_backdrop_update_pending = true;
    m_backdrop_update_requests.remove_all();
    subnet.clear_content();
    pre_remove_item(subnet);
    m_subnets.remove(&subnet);
    remove_from_draw_order(subnet);
    delete &subnet;
    redraw();
}

void GuiNodal::remove_note(GuiNodalNote& note, bool)
{
    // The test compares the address with the registry, so a note that was already removed stops
    // here.
    if (!m_notes.contains(&note)) return;
    for (unsigned i = m_backdrops.get_count(); i-- > 0;) m_backdrops[i]->remove_from_content(&note);
    pre_remove_item(note);
    m_notes.remove(&note);
    delete &note;
    redraw();
}

void GuiNodal::remove_backdrop(GuiNodalBackdrop& backdrop, bool)
{
    if (!m_backdrops.contains(&backdrop)) return;
    pre_remove_item(backdrop);
    // Leaves the hierarchy while still registered. It then goes from m_backdrops first, so the
    // loop below visits just the other backdrops, which may hold this one in their content.
    backdrop.disconnect_from_hierarchy();
    m_backdrops.remove(&backdrop);
    for (GuiNodalBackdrop* other : m_backdrops) other->remove_from_content(&backdrop);
    delete &backdrop;
    redraw();
}

// At least one end must be given, since a half link dereferences the end it has. The last
// constructor argument is true when that end is the target, which means the link is being drawn
// backwards. A half link is not in m_links; end_gesture deletes it if the gesture stops while it
// is unregistered.
GuiNodalLink& GuiNodal::create_link(GuiNodalNodeBase* from, GuiNodalNodeBase* to)
{
    // A complete link joins the graph at once; a link from one end belongs
    // to the gesture making it until it completes.
    if (from && to) {
        auto* link = new GuiNodalLink(*this, *from, *to);
        add_link(link);
        return *link;
    }
    return *new GuiNodalLink(*this, from ? from : to, from == nullptr);
}

// Takes a link out of the graph's sets and hover pointers. With destroy false the link lives on
// and belongs to the caller; with true it also gives back its picking colour and is deleted. Links
// the graph does not hold are left alone.
void GuiNodal::unref_link(GuiNodalLink* link, bool destroy)
{
    if (!link || !m_links.contains(link)) return;
    if (m_menu_target == link) m_menu_target = nullptr;
    if (m_preselected_item == link) m_preselected_item = nullptr;
    if (m_object_under_mouse == link) m_object_under_mouse = nullptr;
    if (m_previous_object_under_mouse == link) m_previous_object_under_mouse = nullptr;
    m_links.remove(link);
    m_highlighted.remove(link);
    m_links_cut.remove(link);
    if (m_state == GRAPH_STATE_LINK_WAITING) m_state = GRAPH_STATE_IDLE;
    if (!destroy) return;
    remove_clickable_node(*link);
    delete link;
}

// Puts a dot on the link at the last known mouse position, splits the link there and selects the
// dot. Graph y and local y have opposite signs: graph position (120, -80) becomes local position
// (120, 80).
void GuiNodal::insert_dot(GuiNodalLink& link)
{
    const RUzuzVec2<int> g = compute_graph_coords(m_mouse_pos.x, m_mouse_pos.y);
    GuiNodalDot* dot = instantiate_dot(g.x, -g.y);
    if (!dot) return;
    dot->set_local_pos(g.x, -g.y);
    add_dot(*dot);
    insert_dot(*dot, link);
    set_selection(*dot);
}

// Replaces one link by two, from the old source to the dot's left anchor and from its right anchor
// to the old target. The ends and shapes are read before unref_link, which deletes link.
void GuiNodal::insert_dot(GuiNodalDot& dot, GuiNodalLink& link)
{
    GuiNodalNodeBase* from = link.get_node_from();
    GuiNodalNodeBase* to = link.get_node_to();
    GuiNodalNodeZoneAnchor* in = dot.get_left_anchor();
    GuiNodalNodeZoneAnchor* out = dot.get_right_anchor();
    // A link without both ends, or a dot without both anchors, cannot be split.
    if (!from || !to || !in || !out || !m_links.contains(&link)) return;
    GuiNodalLink& first = create_link(from, in);
    GuiNodalLink& second = create_link(out, to);
    const uint32_t shapes = link.get_shapes();
    for (GuiNodalLink* made : {&first, &second}) {
        // All shape bits are cleared before the old ones are set, so the halves show exactly the
        // old link's shapes and none of the defaults of a new link.
        made->desactivate_shape(GuiNodalLink::LinkShape(0xFFFFFFFFu));
        made->activate_shape(GuiNodalLink::LinkShape(shapes));
    }
    unref_link(&link, true);
    add_link(&first);
    add_link(&second);
}

// Clears what the graph holds on an item about to be deleted, its own parts included. Called by
// the remove methods while the item and its children are still alive, because the parent chain is
// followed here. It deletes nothing and leaves the registries to the caller.
void GuiNodal::pre_remove_item(GuiNodalNodeBase& item)
{
    // A gesture holding the item ends first: its start data and candidates go.
    if (m_state == GRAPH_STATE_NODE_MOVE || m_state == GRAPH_STATE_NODE_RESIZE) {
        m_moved_item = nullptr;
        m_start_positions.remove_all();
        m_saved_mode_nodes.remove_all();
        m_stretch_distances.remove_all();
        m_downstream_anchors.remove_all();
        m_input_anchor_offsets.remove_all();
        m_state = GRAPH_STATE_IDLE;
    }
    // True for the item and for whatever is nested in it, as hovering a plug leaves a pointer to
    // the plug and not to its node. A null pointer gives false, so unset hover pointers need no
    // check of their own.
    auto within = [&item](GuiNodalItem* p) {
        auto* base = dynamic_cast<GuiNodalNodeBase*>(p);
        return p == &item || (base && base->is_child_of(&item));
    };
    if (within(m_preselected_item)) m_preselected_item = nullptr;
    if (within(m_object_under_mouse)) m_object_under_mouse = nullptr;
    if (within(m_previous_object_under_mouse)) m_previous_object_under_mouse = nullptr;
    m_focused_node = nullptr;
    // Runs from the end so that a removal does not shift the entries still to be looked at.
    for (unsigned i = m_highlighted.get_count(); i-- > 0;)
        if (within(m_highlighted[i])) m_highlighted.remove(m_highlighted[i]);
    forget_item(item);
    // Listeners hear of the change only if the item really was selected.
    if (m_selection.remove(&item)) selection_changed();
    m_preselection.remove(&item);
    m_visible_nodes.remove(&item);
    m_backdrop_update_requests.remove(&item);
    if (m_focused_node == &item) m_focused_node = nullptr;
}

// Matches the exact item and not its children; pre_remove_item deals with those before calling
// this.
void GuiNodal::forget_item(GuiNodalItem& item)
{
    if (m_menu_target == &item) m_menu_target = nullptr;
    remove_clickable_node(item);
    m_highlighted.remove(&item);
    if (m_preselected_item == &item) m_preselected_item = nullptr;
    if (m_object_under_mouse == &item) m_object_under_mouse = nullptr;
    if (m_previous_object_under_mouse == &item) m_previous_object_under_mouse = nullptr;
}

// Drops the graph's bookkeeping on one node without raising selection_changed. Once the node has
// left m_live, a later remove_node with the same pointer returns at once without reading it.
void GuiNodal::forget_node(GuiNodalNodeBase& node)
{
    if (m_menu_target == &node) m_menu_target = nullptr;
    m_live.remove(&node);
    m_selection.remove(&node);
    m_preselection.remove(&node);
    m_visible_nodes.remove(&node);
    m_backdrop_update_requests.remove(&node);
    if (m_focused_node == &node) m_focused_node = nullptr;
    // Whatever its parent now: a node given one after it was drawn at the top
    // level would otherwise stay in the list once deleted.
    remove_from_draw_order(node);
}

// Remembers the list position per item, so removal needs no search through the list. An item must
// not be added while listed: its place would be overwritten and the first entry could no longer be
// found.
void GuiNodal::add_to_draw_order(GuiNodalNodeBase& item) { m_draw_order_places.set(&item, m_draw_order.add(&item)); }

// Returns false for an item that is not listed, so callers such as forget_node need not know
// whether it ever was.
bool GuiNodal::remove_from_draw_order(GuiNodalNodeBase& item)
{
    CoreList<GuiNodalNodeBase*>::Node** place = m_draw_order_places.find(&item);
    if (!place) return false;
    // The list entry goes first: place points into the map and would dangle once the map's entry
    // is removed.
    m_draw_order.remove(*place);
    m_draw_order_places.remove(&item);
    return true;
}

// Forgets a link without deleting it. Clearing the gesture pointers matters because end_gesture
// deletes the unregistered links it finds there.
void GuiNodal::forget_link(GuiNodalLink& link)
{
    if (m_menu_target == &link) m_menu_target = nullptr;
    m_links.remove(&link);
    m_links_cut.remove(&link);
    if (m_creation_link == &link) m_creation_link = nullptr;
    if (m_destruction_link == &link) m_destruction_link = nullptr;
    m_creation_links.remove_item(&link);
}

// Stops any gesture and deletes the links it was still making. Links already registered stay.
// Knife data and pending backdrop updates are dropped too, and the state goes back to idle.
void GuiNodal::end_gesture()
{
    // The links of a gesture that the graph does not hold yet are its own.
    CoreSet<GuiNodalLink*> doomed;
    if (m_creation_link && !m_links.contains(m_creation_link)) doomed.add(m_creation_link);
    for (GuiNodalLink* link : m_creation_links)
        if (!m_links.contains(link)) doomed.add(link);
    if (m_destruction_link && !m_links.contains(m_destruction_link)) doomed.add(m_destruction_link);
    // Cleared before the deletes, so no member points at a link while it is being destroyed.
    // Collecting in a set matters as well: a link that is both m_creation_link and in
    // m_creation_links is deleted once.
    m_creation_link = nullptr;
    m_destruction_link = nullptr;
    m_creation_links.remove_all();
    const CoreVector<GuiNodalLink*> list = doomed.get_items();
    for (GuiNodalLink* link : list) delete link;
    m_state = GRAPH_STATE_IDLE;
    m_knife_path.remove_all();
    m_links_cut.remove_all();
    m_backdrop_update_requests.remove_all();
    m_backdrop_update_pending = false;
}

// Deletes all content. The sets are copied and emptied first, so that while an item is destroyed
// no registry still lists it or its neighbours. Links go first, as they refer to nodes at both
// ends, then subnets, nodes, backdrops and notes.
void GuiNodal::clear_items()
{
    end_gesture();
    const CoreVector<GuiNodalLink*> links = m_links.get_items();
    const CoreVector<GuiNodalSubnet*> subnets = m_subnets.get_items();
    const CoreVector<GuiNodalNode*> nodes = m_nodes.get_items();
    const CoreVector<GuiNodalBackdrop*> backdrops = m_backdrops.get_items();
    const CoreVector<GuiNodalNote*> notes = m_notes.get_items();
    m_links.remove_all();
    m_subnets.remove_all();
    m_nodes.remove_all();
    ++GuiNodalNodeBase::s_place_generation;
    m_backdrops.remove_all();
    m_notes.remove_all();
    m_selection.remove_all();
    m_preselection.remove_all();
    m_highlighted.remove_all();
    m_visible_nodes.remove_all();
    m_draw_order.remove_all();
    m_draw_order_places.remove_all();
    m_preselected_item = m_object_under_mouse = m_previous_object_under_mouse = nullptr;
    m_focused_node = nullptr;
    for (GuiNodalLink* link : links) delete link;
    for (GuiNodalSubnet* subnet : subnets) delete subnet;
    // Nested nodes go with their host: delete the top-level ones, then any left.
    CoreSet<GuiNodalNode*> pending;
    for (GuiNodalNode* node : nodes) pending.add(node);
    // Registered descendants of a top-level node die with it: found from
    // each node's top ancestor, not by a search over every pair.
    for (GuiNodalNode* node : nodes) {
        GuiNodalNodeBase* top = node->get_parent();
        if (!top) continue;
        while (top->get_parent()) top = top->get_parent();
        // If A hosts B and B hosts C, all registered, B and C both lead to A and leave pending,
        // and A alone is deleted by hand. Top-level nodes are never taken out in this loop, so the
        // result does not depend on the order of the nodes.
        if (auto* host = dynamic_cast<GuiNodalNode*>(top); host && pending.contains(host)) pending.remove(node);
    }
    // The test of pending has to come before get_parent: a nested node that died with its host is
    // still in the copied list, and having left pending keeps it from being read.
    for (GuiNodalNode* node : nodes)
        if (pending.contains(node) && !node->get_parent()) {
            pending.remove(node);
            delete node;
        }
    // What is left has a parent but no registered node at the top of its chain, so no delete above
    // has covered it.
    const CoreVector<GuiNodalNode*> rest = pending.get_items();
    for (GuiNodalNode* node : rest) delete node;
    for (GuiNodalBackdrop* backdrop : backdrops) delete backdrop;
    for (GuiNodalNote* note : notes) delete note;
    m_clickable.remove_all();
}

void GuiNodal::clear() { clear_items(); }

// ---- Interaction sets ----------------------------------------------------------------------------------

void GuiNodal::select(GuiNodalNodeBase& item, const bool& on)
{
    // The item's own flag and the graph's set are changed together; setting one without the other
    // would make drawing and commands disagree. selection_changed is not raised here.
    item.set_selected(on);
    if (on) m_selection.add(&item);
    else m_selection.remove(&item);
}

void GuiNodal::preselect(GuiNodalNodeBase& item, const bool& on)
{
    // Same pairing of flag and set as for the selection.
    item.set_is_preselected(on);
    if (on) m_preselection.add(&item);
    else m_preselection.remove(&item);
}

void GuiNodal::set_highlighted_item(GuiNodalItem& item, const bool& on)
{
    item.set_is_highlighted(on);
    if (on) m_highlighted.add(&item);
    else m_highlighted.remove(&item);
}

void GuiNodal::set_hover(GuiNodalItem* preselected, GuiNodalItem* under_mouse, GuiNodalItem* previous)
{
    // Null is allowed for each. The pointers are borrowed; pre_remove_item, forget_item and
    // unref_link reset them when their item goes.
    m_preselected_item = preselected;
    m_object_under_mouse = under_mouse;
    m_previous_object_under_mouse = previous;
}

// ---- Picking colours ------------------------------------------------------------------------------------

void GuiNodal::add_clickable_node(GuiNodalItem& item, RUzuzVec3<unsigned char>& color)
{
    // An item holds one colour at most. The old one is looked up through item.m_select_color, so
    // it has to be given back before color is written, which may be that same member.
    remove_clickable_node(item);
    color = take_pick_color();
    // Red 0 is the black of an exhausted range: the item then exists and draws but has no entry to
    // be picked by.
    if (color.x != 0) m_clickable.set(color, &item);
}

void GuiNodal::remove_clickable_node(GuiNodalItem& item)
{
    if (item.m_select_color.x == 0) return;
    GuiNodalItem** found = m_clickable.find(item.m_select_color);
    // The item's colour field is not reset on release, so a second call may come with a colour
    // that now belongs to another item. Comparing the owner keeps that entry in place and keeps
    // the same colour from entering the free list twice.
    if (found && *found == &item) {
        m_clickable.remove(item.m_select_color);
        s_free_pick_colors.push_back(item.m_select_color);
    }
}

void GuiNodal::reset_pick_colors(const RUzuzVec3<unsigned char>& next)
{
    // No component may be 0, as the counter runs from 1 and red 0 means no colour: (0, 5, 0)
    // becomes (1, 5, 1).
    s_next_pick_color = RUzuzVec3<unsigned char>(next.x ? next.x : 1, next.y ? next.y : 1, next.z ? next.z : 1);
    s_free_pick_colors.clear();
    s_pick_colors_exhausted = false;
    s_pick_exhaustion_warned = false;
}

GuiNodalItem* GuiNodal::get_clickable_node(const RUzuzVec3<unsigned char>& color) const
{
    // Red 0 is never registered, so such a pixel belongs to no item.
    if (color.x == 0) return nullptr;
    GuiNodalItem* const* found = m_clickable.find(color);
    return found ? *found : nullptr;
}

// ---- Text and textures -----------------------------------------------------------------------------------

void GuiNodal::use_font(const GraphTextInfo& info)
{
    // A reference to the graph's own font: size, weight and style stay changed until the next
    // use_font or reset_default_font.
    GuiFont& font = get_font();
    font.set_size(info.size);
    font.set_weight(GuiFont::Weight(info.weight));
    font.set_style(GuiFont::Style(info.style));
    set_active_font(font);
}

// A number that rises when the font's name differs from the one seen at the last call, so text
// measures kept with a serial can be checked by comparing it. A change of size alone does not
// raise it.
unsigned GuiNodal::get_text_measure_serial()
{
    const CoreString& name = get_font().get_font_name();
    if (!(name == m_measure_font_name)) {
        m_measure_font_name = name;
        ++m_measure_serial;
    }
    return m_measure_serial;
}

void GuiNodal::reset_default_font()
{
    GuiFont& font = get_font();
    font = GuiFont::get_default();
    set_active_font(font);
}

const GuiImage* GuiNodal::get_plug_state_image(unsigned kind)
{
    // Built at the first call and kept for the whole run, so the addresses registered as textures
    // in the constructor stay valid. Kinds above 2 give null.
    static const GuiImage images[3] = {make_plug_image(0), make_plug_image(1), make_plug_image(2)};
    return kind < 3 ? &images[kind] : nullptr;
}

const GuiImage* GuiNodal::get_drop_icon()
{
    static const GuiImage icon = make_drop_icon();
    return &icon;
}

// ---- Drawing -----------------------------------------------------------------------------------------------

GuiNodal::FadeRecord* GuiNodal::add_fade_record(GuiNodalNode& node)
{
    // Each record has its own allocation, so its address stays the same when the vector grows; the
    // timer is identified by that address.
    m_fade_records.push_back(std::make_unique<FadeRecord>(FadeRecord{this, &node}));
    return m_fade_records.back().get();
}

void GuiNodal::free_fade_record(FadeRecord* record)
{
    for (size_t i = 0; i < m_fade_records.size(); ++i)
        if (m_fade_records[i].get() == record) {
            // The timer goes first, since it carries the record as its data and would otherwise
            // fire on freed memory. The node's pointer is cleared only if it still names this
            // record, so a newer fade is left alone. The loop must return after the erase, as its
            // index no longer fits.
            get_application().remove_timer(&GuiNodalNode::manage_fading, record);
            if (record->node && record->node->m_fading == record) record->node->m_fading = nullptr;
            m_fade_records.erase(m_fade_records.begin() + long(i));
            return;
        }
}

void GuiNodal::delete_lists(const unsigned& first, const unsigned& count) { get_gl_context().delete_lists(first, count); }


// ---- Actions ---------------------------------------------------------------------------------------------------

namespace {
// Valid only for actions registered with the graph as data, as the constructor does; the cast
// checks nothing.
GuiNodal& graph_of(void* data) { return *static_cast<GuiNodal*>(data); }
}  // namespace

void GuiNodal::on_fit(GuiWidget&, const GuiAction&, void* data) { graph_of(data).manage_fit(true); }
void GuiNodal::on_fit_all(GuiWidget&, const GuiAction&, void* data) { graph_of(data).manage_fit(false); }

namespace {
// A check button that fired the action (a toolbar's) shows the new value.
void follow_check_button(GuiWidget& source, const bool& value)
{
    // A source of another kind, such as the graph itself when a shortcut was used, is left
    // untouched.
    if (auto* button = dynamic_cast<GuiCheckButton*>(&source)) button->set_value(value);
}
}  // namespace

void GuiNodal::on_grid(GuiWidget& source, const GuiAction&, void* data)
{
    GuiNodal& g = graph_of(data);
    g.m_grid_snap = !g.m_grid_snap;
    g.redraw();
    follow_check_button(source, g.m_grid_snap);
}
void GuiNodal::on_magnet(GuiWidget& source, const GuiAction&, void* data)
{
    GuiNodal& g = graph_of(data);
    g.m_magnet = !g.m_magnet;
    g.redraw();
    follow_check_button(source, g.m_magnet);
}
void GuiNodal::on_cull_links(GuiWidget& source, const GuiAction&, void* data)
{
    GuiNodal& g = graph_of(data);
    g.m_link_culling = !g.m_link_culling;
    g.redraw();
    follow_check_button(source, g.m_link_culling);
}
void GuiNodal::on_allow_node_autoinsert(GuiWidget& source, const GuiAction&, void* data)
{
    GuiNodal& g = graph_of(data);
    g.m_node_autoinsert_allowed = !g.m_node_autoinsert_allowed;
    follow_check_button(source, g.m_node_autoinsert_allowed);
}
void GuiNodal::on_display_node_label(GuiWidget& source, const GuiAction&, void* data)
{
    GuiNodal& g = graph_of(data);
    // From a shortcut or button the modes cycle 0, 1, 2 and back to 0.
    int mode = (int(g.m_display_node_label) + 1) % 3;
    if (auto* menu = dynamic_cast<GuiMenu*>(&source)) {
        GuiMenuItem* item = menu->get_last_selected_item();
        // Entries carry 1 to 3; anything else picks no mode.
        const intptr_t entry = item ? reinterpret_cast<intptr_t>(item->get_data()) : 0;
        // Entries count from 1 because a missing data pointer reads as 0; entry 2 gives mode 1.
        // Without a valid entry the mode stays as it was.
        if (entry < 1 || entry > 3) return;
        mode = int(entry - 1);
    }
    g.m_display_node_label = DisplayNodeLabel(mode);
    // Titles depend on the mode only when zoomed out, so at a ratio of 1 or more the nodes keep
    // their drawing.
    if (g.m_zoom_ratio < 1.0f) {
        for (GuiNodalNode* node : g.m_nodes) node->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
        g.redraw();
    }
}
void GuiNodal::on_animated_fit(GuiWidget&, const GuiAction&, void* data)
{
    graph_of(data).m_animated_fit = !graph_of(data).m_animated_fit;
}
void GuiNodal::on_center_node_icon(GuiWidget&, const GuiAction&, void* data)
{
    GuiNodal& g = graph_of(data);
    g.m_centered_icons = !g.m_centered_icons;
    // Applies the new look to the registered nodes; add_node gives it to those that join later.
    for (GuiNodalNode* node : g.m_nodes) node->set_centered_icon(g.m_centered_icons);
    g.redraw();
}
void GuiNodal::on_move_mode(GuiWidget& source, const GuiAction&, void* data)
{
    GuiNodal& g = graph_of(data);
    // The entry toggled its mark just before: the mode follows it.
    if (auto* menu = dynamic_cast<GuiMenu*>(&source)) {
        // Without a selected entry the mode is kept. Flipping the mode here as well would undo
        // what the entry's mark shows.
        if (GuiMenuItem* item = menu->get_last_selected_item()) g.m_move_mode = item->is_checked();
        return;
    }
    g.m_move_mode = !g.m_move_mode;
    follow_check_button(source, g.m_move_mode);
}
void GuiNodal::on_drop_selection(GuiWidget&, const GuiAction&, void* data)
{
    GuiNodal& g = graph_of(data);
    // Guards calls that do not come through the registered action, which only drop graphs have.
    if (!g.m_drop_enabled) return;
    g.manage_drop_selection();
    g.redraw();
}
void GuiNodal::on_subnet_selection(GuiWidget& source, const GuiAction&, void* data)
{
    GuiNodal& g = graph_of(data);
    // Only nodes go into the subnet; other selected items are passed over, and if no node remains
    // nothing is created.
    CoreSet<GuiNodalNodeBase*> content;
    const CoreVector<GuiNodalNodeBase*> selection = g.m_selection.get_items();
    for (unsigned i = selection.get_count(); i-- > 0;)
        if (dynamic_cast<GuiNodalNode*>(selection[i])) content.add(selection[i]);
    if (content.is_empty()) return;
    // From the shortcut the subnet lands under the mouse; from the menu, where the right click was.
    if (&source == &g) {
        g.m_mouse_pos = RUzuzVec2<int>(Gui::get_relative_mouse_x(&g), Gui::get_relative_mouse_y(&g));
        g.m_graph_mouse_pos = g.compute_graph_coords(g.m_mouse_pos.x, g.m_mouse_pos.y);
    }
    // The sign of y changes from graph to local coordinates, as in insert_dot. The content is set
    // before add_subnet, so the subnet is complete when it joins the draw order.
    GuiNodalSubnet* subnet = g.instantiate_subnet("subnet", g.m_graph_mouse_pos.x, -g.m_graph_mouse_pos.y);
    if (!subnet) return;
    subnet->set_content(content);
    g.add_subnet(*subnet);
    g.set_selection(*subnet);
}
void GuiNodal::on_backdrop_selection(GuiWidget&, const GuiAction&, void* data)
{
    GuiNodal& g = graph_of(data);
    CoreSet<GuiNodalNodeBase*> set;
    g.get_selected_nodes(set, 15);
    // Checked before the focused node is unzoomed, so the command leaves the view alone when
    // nothing suitable is selected.
    if (set.is_empty()) return;
    g.unzoom_focused_node();
    if (GuiNodalBackdrop* backdrop = g.instantiate_backdrop("backdrop selection", 0, 0, set)) g.add_backdrop(*backdrop);
}
void GuiNodal::on_select_neighbors(GuiWidget&, const GuiAction& action, void* data)
{
    GuiNodal& g = graph_of(data);
    CoreVector<GuiNodalNode*> starts;
    for (GuiNodalNodeBase* item : g.m_selection)
        if (auto* node = dynamic_cast<GuiNodalNode*>(item)) starts.add(node);
    if (starts.get_count() == 0) return;
    // A std::string must not be built from a null pointer, so a name without data becomes an empty
    // string.
    const std::string name = action.get_name().get_data() ? action.get_name().get_data() : "";
    // Each direction is on unless the name speaks of the other one: "select inputs" gives inputs
    // alone, "select outputs" gives outputs alone, and "select neighbors" mentions neither and
    // gives both.
    const bool inputs = name.find("outputs") == std::string::npos;
    const bool outputs = name.find("inputs") == std::string::npos;
    CoreSet<GuiNodalNodeBase*> result;
    for (unsigned i = starts.get_count(); i-- > 0;) compute_node_neighbours_recursively(*starts[i], result, inputs, outputs);
    // The neighbours are complete at this point, so the old selection can go. The change is
    // announced once after the loop, not for each item.
    g.clear_selection();
    for (GuiNodalNodeBase* item : result) g.add_to_selection(*item);
    g.selection_changed();
    g.redraw();
}
void GuiNodal::on_node_display(GuiWidget&, const GuiAction& action, void* data)
{
    GuiNodal& g = graph_of(data);
    const std::string name = action.get_name().get_data() ? action.get_name().get_data() : "";
    CoreSet<GuiNodalNode*> targets;
    // The name picks the targets: "selection" takes the selected nodes, "all" takes the whole
    // graph, and a name with neither takes the node under the mouse, if there is one.
    if (name.find("selection") != std::string::npos) {
        for (GuiNodalNodeBase* item : g.m_selection)
            if (auto* node = dynamic_cast<GuiNodalNode*>(item)) targets.add(node);
    } else if (name.find("all") != std::string::npos) {
        targets = g.m_nodes;
    } else if (auto* node = dynamic_cast<GuiNodalNode*>(g.m_object_under_mouse)) {
        targets.add(node);
    }
    // The second word picks the display: "collapse all" hides the zones, "expand all" shows them
    // and "show used plugs all" keeps the connected ones. Any other name returns before a node is
    // changed.
    GuiNodalNode::ZoneDisplay mode;
    if (name.find("collapse") != std::string::npos) mode = GuiNodalNode::ZONE_DISPLAY_NONE;
    else if (name.find("expand") != std::string::npos) mode = GuiNodalNode::ZONE_DISPLAY_ALL;
    else if (name.find("show used plugs") != std::string::npos) mode = GuiNodalNode::ZONE_DISPLAY_CONNECTED;
    else return;
    for (GuiNodalNode* node : targets) node->set_zones_display_mode(mode, false);
    // Set just around apply_nodes_property, which can thus tell that this graph started the
    // change; it must be cleared again afterwards.
    g.m_is_move_issuer = true;
    g.apply_nodes_property(targets);
    g.m_is_move_issuer = false;
    g.redraw();
}

// ---- Instantiation -------------------------------------------------------------------------------------------------

GuiNodalDot* GuiNodal::instantiate_dot(int x, int y)
{
    // The new dot is not registered yet: it belongs to the caller until add_dot takes it. The
    // other instantiate methods hand over their items in the same way.
    auto* dot = new GuiNodalDot(*this, 3, 10);
    dot->set_local_pos(x, y);
    return dot;
}

GuiNodalNote* GuiNodal::instantiate_note(const CoreString& text, int x, int y)
{
    return new GuiNodalNote(*this, text, x, y);
}

GuiNodalSubnet* GuiNodal::instantiate_subnet(const CoreString& title, int x, int y)
{
    return new GuiNodalSubnet(*this, title, x, y, "");
}

GuiNodalBackdrop* GuiNodal::instantiate_backdrop(const CoreString& title, int x, int y,
                                                 const CoreSet<GuiNodalNodeBase*>& content)
{
    auto* backdrop = new GuiNodalBackdrop(*this, title, x, y);
    // Filled before it is returned, so add_backdrop receives a backdrop that already knows its
    // items.
    backdrop->set_content(content);
    return backdrop;
}
