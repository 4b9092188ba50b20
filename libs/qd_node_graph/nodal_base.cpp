/*
 * Keeps a node graph view in step with the items of an object factory. The constructor subscribes
 * to factory events, and a pair of maps from node to item and back serves the lookups made by
 * selection, settings and link code. Link updates are queued as pointers and carried out in
 * update_content, before the base class does its own work. Selection is passed to the enclosing
 * viewport and may come back through set_selection, so a flag stops the echo. Releasing Tab over
 * the view opens the class creation window, and the chosen class becomes an item that is joined to
 * a link being dragged, if there is one.
 */
#include "qd_node_graph/nodal_base.h"

#include "qd_application/app_object.h"
#include "qd_application/app_preferences.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_class_creation_window.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_node_graph/nodal_base_annotations.h"
#include "qd_node_graph/nodal_base_context.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_node_graph/nodal_batch.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(NodalBase, GuiNodal)

namespace {
// Both the constructor and the code that follows the default node state read their preferences
// from this category.
const char* const s_category = "nodal_view";

RUzuzVec3<unsigned char> scheme_color(const GuiWidget& widget, const int& role)
{
    return widget.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(role));
}
}  // namespace

// Preferences are applied last, on top of whatever the base class set up, and a missing category
// or item leaves that state unchanged.
NodalBase::NodalBase(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height,
                     bool scale_text_with_zoom, bool drop_enabled)
    : GuiNodal(parent, x, y, width, height, scale_text_with_zoom, drop_enabled)
{
    OfObjectFactory& factory = get_factory();
    // Adding, embedding and pasting share one handler, so a pasted object takes the same path as a
    // new one.
    connect(factory, "EVT_ID_OF_ADD_OBJECT", &NodalBase::on_add_object, nullptr);
    connect(factory, "EVT_ID_OF_ADD_EMBEDDED_OBJECT", &NodalBase::on_add_object, nullptr);
    connect(factory, "EVT_ID_OF_PASTE_OBJECT", &NodalBase::on_add_object, nullptr);
    connect(factory, "EVT_ID_OF_PASTE_CONTEXT", &NodalBase::on_add_context, nullptr);
    connect(factory, "EVT_ID_OF_ADD_CONTEXT", &NodalBase::on_add_context, nullptr);
    connect(factory, "EVT_ID_OF_OBJECT_RENAME", &NodalBase::on_rename_object, nullptr);
    // Through the table, so that a derived view's overrides receive them.
    connect(factory, "EVT_ID_OF_RENAME_CONTEXT", &NodalBase::on_rename_context, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &NodalBase::on_remove_object, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &NodalBase::on_remove_context, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &NodalBase::on_remove_all, nullptr);
    connect(factory, "EVT_ID_OF_OBJECT_ATTR_ERROR", &NodalBase::on_attr_error, nullptr);
    // Any change to an object's attribute list or attribute flags ends in the same handler.
    for (const char* name : {"EVT_ID_OF_OBJECT_ATTR_ADDED", "EVT_ID_OF_OBJECT_ATTR_REMOVED",
                             "EVT_ID_OF_OBJECT_ATTR_FLAGS", "EVT_ID_OF_OBJECT_ATTR_REMOVE_ALL"})
        connect(factory, name, &NodalBase::on_attr_list, nullptr);
    // The moves, node states and flags of the shown objects, which every
    // context relays here: heard once rather than on each object (three
    // connections, some 460 bytes, a node).
    for (const char* name : {"EVT_ID_OF_ITEM_POSITION_CHANGED", "EVT_ID_OF_ITEM_NODAL_PROPERTY_CHANGED",
                             "EVT_ID_OF_ITEM_FLAGS"})
        connect(factory, name, &NodalBase::on_object_item_event, nullptr);
    // The class factory is a sender of its own, separate from the object factory used above.
    connect(factory.get_classes(), "EVT_ID_CLASS_FACTORY_ADD_CLASS", &NodalBase::on_add_class, nullptr);

    const GuiFont& font = get_font();
    m_hud_text_info.text = "empty";
    m_hud_text_info.size = font.get_size();
    m_hud_text_info.weight = int(font.get_weight());
    m_hud_text_info.style = int(font.get_style());
    use_font(m_hud_text_info);
    GuiNodal::GraphTextInfo info;
    info.text = "empty";
    // Eight sizes times three weight and style pairs make 24 use_font() calls; weight 1 together
    // with style 1 is not among them.
    for (int size = 4; size <= 11; ++size) {
        info.size = size;
        for (const auto& [weight, style] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}}) {
            info.weight = weight;
            info.style = style;
            use_font(info);
        }
    }
    // Ends the run of use_font() calls, as draw_last() does after its text.
    reset_default_font();

    auto* window = new GuiClassCreationWindow(get_application(), get_x(), get_y(), 200, 300);  // freed by destroy()
    window->set_focus_back_widget(*this);
    window->set_border_drawn(false);
    // This is the same key whose release opens the window in process_event().
    window->add_validation_key(s_tab_key);
    // The window is kept through a handle, and its users fetch it with get_class_creation_window()
    // and test for null.
    m_class_creation_window = GuiWidgetHandle(*window);

    // The colours are read once here; draw_last() uses the stored copies of the first two.
    m_hud_text_color = scheme_color(*this, 6);
    m_hud_text_bg_color = scheme_color(*this, 3);
    m_guest_bg_color = scheme_color(*this, 0);
    m_guest_text_color = scheme_color(*this, 23);

    register_action("Delete selected nodes objects", &NodalBase::on_delete_action, "del", "", this, nullptr);
    register_action("layout", &NodalBase::on_layout, "l", "", this, nullptr);

    // The existence checks keep an item that was never stored from overriding the defaults.
    if (AppCategoryPreferences* prefs = get_application().get_preferences().get_category(s_category)) {
        if (prefs->item_exists("smooth_transitions")) set_animated_fit(prefs->get_bool_value("smooth_transitions"));
        if (prefs->item_exists("default_node_state"))
            set_default_display_mode(short(prefs->get_long_value("default_node_state")));
        if (prefs->item_exists("node_autozoom")) set_allow_node_zoom(prefs->get_bool_value("node_autozoom"));
    }
}

// The preference connection exists only while the flag is set, so the flag decides whether there
// is anything to disconnect. The dot manager was built with a reference to this view, so it is
// released here in the body, while the view's members still exist.
NodalBase::~NodalBase()
{
    if (m_follow_default_node_state_pref)
        disconnect(get_application(), AppPreferences::s_event_default_node_state_changed,
                   &NodalBase::on_pref_node_state_changed, nullptr);
    if (GuiClassCreationWindow* window = get_class_creation_window()) window->destroy();
    m_class_creation_window = GuiWidgetHandle();
    m_dot_manager.reset();
}

OfApp& NodalBase::get_app() const { return get_application(); }

OfObjectFactory& NodalBase::get_factory() const { return get_application().get_factory(); }

OfContext& NodalBase::get_nodal_context() const { return get_factory().get_default(); }

// Built on first request. Go through this accessor rather than the member, which is null until
// then.
NodalDotManager& NodalBase::get_dot_manager()
{
    if (!m_dot_manager) m_dot_manager = std::make_unique<NodalDotManager>(*this);
    return *m_dot_manager;
}

GuiClassCreationWidget* NodalBase::get_class_creation_widget() const
{
    GuiClassCreationWindow* window = get_class_creation_window();
    return window ? window->get_creation_widget() : nullptr;
}

// The cast relies on the constructor storing a GuiClassCreationWindow in the handle; an empty
// handle gives null.
GuiClassCreationWindow* NodalBase::get_class_creation_window() const
{
    return static_cast<GuiClassCreationWindow*>(m_class_creation_window.get());
}

// ---- Node settings ------------------------------------------------------------------------------

NodeSettings* NodalBase::get_node_settings(const OfItem& item) { return m_nodes_settings.find(&item); }

void NodalBase::set_node_settings(const OfItem& item, const NodeSettings& settings)
{
    m_nodes_settings.set(&item, settings);
}

// Stores a fresh NodeSettings, so an earlier entry is replaced whole and its other fields return
// to their defaults.
void NodalBase::set_node_collapse_settings(const OfItem& item, const bool& collapsed)
{
    NodeSettings settings;
    settings.collapsed = collapsed;
    m_nodes_settings.set(&item, settings);
}

bool NodalBase::get_node_collapse_settings(const OfItem& item) const
{
    const NodeSettings* settings = m_nodes_settings.find(&item);
    // An item without an entry counts as expanded.
    return settings ? settings->collapsed : false;
}

// ---- Settings -----------------------------------------------------------------------------------

void NodalBase::save_settings(ParserGroup& group)
{
    // The base class has to save first, because the code below edits the GuiNodal group that it
    // writes.
    GuiNodal::save_settings(group);
    ParserGroup* base = group.add_group("NodalBase");
    // While the view follows the preference, the stored mode is replaced by 3. load_settings()
    // takes 3 as the sign to follow the preference again, instead of fixing the value that
    // happened to be current.
    if (m_follow_default_node_state_pref) {
        ParserEntry* nodal = group.get_entry("GuiNodal");
        ParserGroup* own = nodal && nodal->is_group() && nodal->get_value_count() ? nodal->get_group(0) : nullptr;
        if (ParserEntry* state = own ? own->get_entry("default_node_state") : nullptr) state->set_int(3, 0);
    }
    if (!base) return;
    ParserGroup* items = base->add_group("item_settings");
    if (!items) return;
    for (auto it = m_nodes_settings.begin(); it != m_nodes_settings.end(); ++it) {
        ParserEntry* entry = items->add_entry("item");
        if (!entry) continue;
        // Entries are written by full name, because pointers mean nothing in a later session. The
        // item is dereferenced here, so an entry must be removed from the map before its item is
        // deleted. Value 0 is the name and value 1 the collapsed state, the order that
        // load_settings() expects.
        entry->add_string(it.get_key()->get_full_name());
        entry->add_bool(it.get_value().collapsed);
    }
}

void NodalBase::load_settings(const ParserGroup& group)
{
    GuiNodal::load_settings(group);
    // Mode 3 never needs to remain as the display mode: the call connects to the preference and
    // sets the mode from its present value. If the view was already following, the call returns at
    // once.
    if (get_default_display_mode() == 3) listen_to_default_node_state_from_pref(true);
    const ParserEntry* base = group.get_entry("NodalBase");
    // Settings without this group end the load here, after the base class part has been applied.
    if (!base || !base->is_group() || base->get_value_count() == 0) return;
    const ParserGroup* base_group = const_cast<ParserEntry*>(base)->get_group(0);
    const ParserEntry* items = base_group ? base_group->get_entry("item_settings") : nullptr;
    if (!items || !items->is_group() || items->get_value_count() == 0) return;
    const ParserGroup* list = const_cast<ParserEntry*>(items)->get_group(0);
    if (!list) return;
    OfObjectFactory& factory = get_factory();
    for (unsigned i = 0; i < list->get_entry_count(); ++i) {
        const ParserEntry* entry = list->get_entry(i);
        // An entry that is empty or does not begin with a string is skipped, and the rest are
        // still read.
        if (!entry || entry->get_value_count() == 0 || !entry->is_value_string(0)) continue;
        // Settings outlive the items they name: a missing one is skipped quietly.
        OfItem* item = factory.item_exists(entry->get_string(0));
        if (!item) continue;
        NodeSettings settings;
        // The flag is optional. An entry holding just a name yields default settings, that is,
        // expanded.
        if (entry->get_value_count() > 1 && entry->is_value_bool(1)) settings.collapsed = entry->get_bool(1);
        // A context node that is already in the graph takes the settings at once. The map entry
        // below is written whether or not the item has a node.
        if (GuiNodalNodeBase* node = get_graph_node_from_object(*item))
            if (NodalBaseContext* context = dynamic_cast<NodalBaseContext*>(node)) context->apply_settings(settings);
        m_nodes_settings.set(item, settings);
    }
}

// The early return keeps connections balanced: repeated calls with the same value neither connect
// twice nor disconnect something that was never connected. Turning it on applies the preference
// immediately, without waiting for the next change event; turning it off leaves the current mode
// as it is.
void NodalBase::listen_to_default_node_state_from_pref(bool on)
{
    if (on == m_follow_default_node_state_pref) return;
    m_follow_default_node_state_pref = on;
    AppObject& app = get_application();
    if (on) {
        connect(app, AppPreferences::s_event_default_node_state_changed, &NodalBase::on_pref_node_state_changed,
                nullptr);
        set_default_display_mode(short(app.get_preferences().get_long_value(s_category, "default_node_state")));
    } else {
        disconnect(app, AppPreferences::s_event_default_node_state_changed, &NodalBase::on_pref_node_state_changed,
                   nullptr);
    }
}

void NodalBase::on_pref_node_state_changed(EventObject&, const CoreString&, void*)
{
    set_default_display_mode(
        short(get_application().get_preferences().get_long_value(s_category, "default_node_state")));
}

// ---- Registration -------------------------------------------------------------------------------

void NodalBase::register_graph_node(GuiNodalNodeBase& node, CoreBaseObject& item)
{
    // Both directions are written together. If an item gets a second node, the item then leads to
    // the newer one, while both nodes still lead to the item.
    m_node_items.set(&node, &item);
    m_item_nodes.set(&item, &node);
}

// Does nothing for a node that was never registered. The reverse entry is removed only if it still
// points at this node: when A and then B were registered for one item, unregistering A leaves the
// item mapped to B.
void NodalBase::unregister_graph_node(GuiNodalNodeBase& node)
{
    const CoreBaseObject* item = nullptr;
    if (!m_node_items.get(&node, item)) return;
    m_node_items.remove(&node);
    GuiNodalNodeBase* current = nullptr;
    if (m_item_nodes.get(item, current) && current == &node) m_item_nodes.remove(item);
}

GuiNodalNodeBase* NodalBase::get_graph_node_from_object(const CoreBaseObject& item) const
{
    GuiNodalNodeBase* node = nullptr;
    return m_item_nodes.get(&item, node) ? node : nullptr;
}

const CoreBaseObject* NodalBase::get_object_from_graph_node(const GuiNodalNode& node) const
{
    const CoreBaseObject* item = nullptr;
    return m_node_items.get(const_cast<GuiNodalNode*>(&node), item) ? item : nullptr;
}

// Each node class reaches its item in its own way. Dots, backdrops, notes and subnets return a
// reference, so has_object() is asked first. The result is null for other node classes, and can be
// null for an object or context node that has no item.
OfItem* NodalBase::get_node_item(GuiNodalNodeBase& node) const
{
    if (auto* object = dynamic_cast<NodalBaseObject*>(&node)) return object->get_object();
    if (auto* context = dynamic_cast<NodalBaseContext*>(&node)) return context->get_context();
    if (auto* dot = dynamic_cast<NodalBaseDot*>(&node)) return dot->has_object() ? &dot->get_object() : nullptr;
    if (auto* backdrop = dynamic_cast<NodalBaseBackdrop*>(&node))
        return backdrop->has_object() ? &backdrop->get_object() : nullptr;
    if (auto* note = dynamic_cast<NodalBaseNote*>(&node)) return note->has_object() ? &note->get_object() : nullptr;
    if (auto* subnet = dynamic_cast<NodalBaseSubnet*>(&node))
        return subnet->has_object() ? &subnet->get_object() : nullptr;
    return nullptr;
}

// Without walk_up just the object's own context is considered. With it the search climbs to the
// nearest context that has a node: for an object in a/b/c where only a is shown, the first form
// gives null and the second the node of a.
GuiNodalNodeBase* NodalBase::get_visible_parent(OfObject& object, bool walk_up) const
{
    OfContext* context = object.get_context();
    if (!walk_up) return context ? get_graph_node_from_object(*context) : nullptr;
    for (; context; context = context->get_parent())
        if (GuiNodalNodeBase* node = get_graph_node_from_object(*context)) return node;
    return nullptr;
}


// ---- Pending link work --------------------------------------------------------------------------

void NodalBase::add_pending_attr_links(NodalBaseAttr& zone) { m_pending_attr_links.add(&zone); }

// The queue holds plain pointers that update_content() dereferences later, so the node must live
// until then or until clear() empties the queue.
void NodalBase::add_pending_node_links(NodalBaseObject& node) { m_pending_node_links.add(&node); }

// Queues the object rather than a node. The node is looked up when the queue is worked off, so it
// may be created in between, and an object that still has none is passed over.
void NodalBase::add_pending_object_links(OfObject& object) { m_pending_object_links.add(&object); }

// Must run before a queued zone is deleted, since update_content() would otherwise follow a
// dangling pointer. The loop repeats until nothing is removed, which also covers a zone queued
// more than once.
void NodalBase::forget_pending_attr(const NodalBaseAttr& zone)
{
    while (m_pending_attr_links.remove_item(const_cast<NodalBaseAttr*>(&zone))) {}
}

void NodalBase::update_content(GuiDc& dc)
{
    // The count is read again on each turn, so work added to this same queue during the pass is
    // done too, before the queue is emptied.
    for (unsigned i = 0; i < m_pending_attr_links.get_count(); ++i)
        if (OfAttr* attr = m_pending_attr_links[i]->get_attr()) update_attr_links(*attr);
    m_pending_attr_links.remove_all();
    for (unsigned i = 0; i < m_pending_node_links.get_count(); ++i) compute_links(*m_pending_node_links[i], true);
    m_pending_node_links.remove_all();
    for (unsigned i = 0; i < m_pending_object_links.get_count(); ++i)
        if (auto* node = dynamic_cast<NodalBaseObject*>(get_graph_node_from_object(*m_pending_object_links[i])))
            compute_links(*node, true);
    m_pending_object_links.remove_all();
    // Comes after all three link queues, so the icons are refreshed against up-to-date links, and
    // before the base class updates its content.
    refresh_source_icons();
    GuiNodal::update_content(dc);
}

// ---- Clearing -----------------------------------------------------------------------------------

void NodalBase::clear()
{
    // The order matters: the items to disconnect from are found through m_node_items, so that loop
    // has to finish before the maps are emptied.
    get_dot_manager().clear();
    for (auto it = m_node_items.begin(); it != m_node_items.end(); ++it)
        if (auto* sender = dynamic_cast<const EventObject*>(it.get_value()))
            disconnect_all(const_cast<EventObject&>(*sender));
    m_nodes_settings.remove_all();
    m_left_places.remove_all();
    m_node_items.remove_all();
    m_item_nodes.remove_all();
    m_pair_links.remove_all();
    m_link_pairs.remove_all();
    m_guest_subnets.remove_all();
    m_attr_links.remove_all();
    m_item_links.remove_all();
    m_guest_names.remove_all();
    m_link_creation_disabled.remove_all();
    m_link_creation_still_nodes.remove_all();
    // The queues go as well, or the next update_content() would work on nodes and zones from
    // before the clear.
    m_pending_attr_links.remove_all();
    m_pending_node_links.remove_all();
    m_pending_object_links.remove_all();
    m_pending_source_icons.remove_all();
    GuiNodal::clear();
}

// ---- Caption --------------------------------------------------------------------------------------

void NodalBase::draw_last(GuiDc& dc)
{
    // Without a common context there is no caption.
    if (!m_common_context) return;
    const CoreString& text = m_common_context->get_full_name();
    use_font(m_hud_text_info);
    int tw = 0, th = 0;
    get_text_size(text, tw, th);
    // Centres the text: in a zone 800 wide, a text of 200 starts at 300. A text wider than the
    // zone gets a negative start and runs over equally on both sides.
    const int x = (get_graph_zone_width() - tw) / 2;
    const int y = get_graph_zone_height() - 5;
    const RUzuzVec3<unsigned char>& bg = m_hud_text_bg_color;
    const RUzuzVec3<unsigned char>& fg = m_hud_text_color;
    // The shadow, two pixels right and down, has to be drawn first so that the foreground text
    // lies on top of it.
    draw_view_text(dc, text, x + 2, y + 2, bg.x, bg.y, bg.z);
    draw_view_text(dc, text, x, y, fg.x, fg.y, fg.z);
    reset_default_font();
}

// ---- Selection ------------------------------------------------------------------------------------

GuiViewportWidget* NodalBase::get_viewport_widget() const
{
    // The search begins at the view itself and climbs the parents. A view outside any viewport
    // gets null, which callers have to handle.
    for (GuiWidget* w = const_cast<NodalBase*>(this); w; w = w->get_parent())
        if (auto* viewport = dynamic_cast<GuiViewportWidget*>(w)) return viewport;
    return nullptr;
}

// Returns null when there is no viewport or it has no working context, whereas
// get_edited_context() falls back to the application's working context.
const OfContext* NodalBase::get_creation_context() const
{
    const GuiViewportWidget* viewport = get_viewport_widget();
    return viewport ? viewport->get_working_context() : nullptr;
}

const OfContext& NodalBase::get_edited_context() const
{
    const GuiViewportWidget* viewport = get_viewport_widget();
    const OfContext* context = viewport ? viewport->get_working_context() : nullptr;
    return context ? *context : get_application().get_working_context();
}

namespace {

// Why a context takes no new item, in a few words.
const char* read_only_reason(const OfContext& context)
{
    // The first match wins, so a context that is both private and locked is reported as private.
    // The last line covers whatever else makes it unwritable.
    if (context.is_private()) return "it is private";
    if (context.is_reference()) return "it is a reference to another file";
    // The project root carries the remote mark of its own.
    if (context.is_remote() && !context.is_root()) return "it is referenced";
    if (context.is_content_locked()) return "it is locked";
    return "it is not editable";
}

// A key that types (a character, Return, BackSpace) with no command modifier.
bool is_typing_key()
{
    // Combinations with these modifiers are commands and not text. Shift is left out on purpose of
    // the test, since capitals are typed with it.
    if (Gui::is_modifier_ctrl() || Gui::is_modifier_alt() || Gui::is_modifier_meta()) return false;
    const int key = Gui::get_last_key_pressed();
    if (key == Gui::KEY_ID_ENTER || key == Gui::KEY_ID_BACKSPACE) return true;
    const CoreString text = Gui::get_key_pressed_text();
    // The cast matters for text beyond ASCII: a UTF-8 lead byte such as 0xC3 is 195 unsigned but
    // -61 as a signed char, and would fail the comparison. Control characters and 0x7f (delete) do
    // not count as typing.
    return !text.is_empty() && static_cast<unsigned char>(text.get_data()[0]) >= 0x20 && text.get_data()[0] != 0x7f;
}

}  // namespace

// Has a visible effect on failure, as it logs and tells the user why. Call it in answer to a
// user's attempt to edit, not as a silent query.
bool NodalBase::check_edited_context_writable() const
{
    const OfContext& context = get_edited_context();
    if (GuiItemActions::is_context_writable(context)) return true;
    const CoreString message = read_only_message(context);
    CORE_LOG_WARNING(message << "\n");
    get_application().tell_refusal(message);
    return false;
}

CoreString NodalBase::read_only_message(const OfContext& context)
{
    return "Context " + context.get_full_name() + " cannot be modified: " + read_only_reason(context) + ".";
}

void NodalBase::selection_changed()
{
    // While deleted items are being removed, the changing selection is not passed on.
    if (m_removing_deleted) return;
    CoreVector<OfItem*> items;
    for (GuiNodalNodeBase* node : get_selection()) {
        if (auto* object = dynamic_cast<NodalBaseObject*>(node)) {
            OfObject* o = object->get_object();
            // Static and private objects can be selected in the graph but are not handed to the
            // viewport.
            if (o && !o->is_static() && !o->is_private()) items.add(o);
        } else if (auto* context = dynamic_cast<NodalBaseContext*>(node)) {
            if (context->get_context()) items.add(context->get_context());
        } else if (OfItem* item = get_node_item(*node)) {
            items.add(item);  // the object of a backdrop, note, subnet or dot
        }
    }
    // select_items() may lead back to set_selection() on this view. The flag makes that call leave
    // the graph's selection alone instead of rebuilding it from a list that omits static and
    // private objects.
    m_is_selection_change_issuer = true;
    if (GuiViewportWidget* viewport = get_viewport_widget())
        viewport->select_items(items, AppSelection::get_global_group_label(), true);
    m_is_selection_change_issuer = false;
}

void NodalBase::set_selection(const CoreVector<OfItem*>& items)
{
    if (!m_is_selection_change_issuer) {
        clear_selection();
        // Null entries and items without a node in this view are skipped.
        for (unsigned i = 0; i < items.get_count(); ++i)
            if (GuiNodalNodeBase* node = items[i] ? get_graph_node_from_object(*items[i]) : nullptr)
                add_to_selection(*node);
        redraw();
    }
    // Clearing the flag here as well means it covers one returning call; a second one would be
    // applied normally.
    m_is_selection_change_issuer = false;
}

// ---- Paste ----------------------------------------------------------------------------------------

void NodalBase::paste(const CoreString& text)
{
    // An empty text goes straight to the base class, and nothing is repositioned afterwards.
    if (text.is_empty()) {
        GuiWidget::paste(text);
        return;
    }
    // The graph position of the pointer has to be current before the paste, because it becomes the
    // target of the move below.
    set_mouse_coords(Gui::get_relative_mouse_x(this), Gui::get_relative_mouse_y(this));
    update_mouse_location();
    ignore_next_selection_change();
    GuiWidget::paste(text);
    GuiViewportWidget* viewport = get_viewport_widget();
    // The pasted items are taken from the viewport's selection, so the move applies only if the
    // global slot is the active one.
    if (!viewport || viewport->get_active_selection_slot() != AppSelection::get_global_slot_label()) return;
    const CoreVector<OfItem*> pasted = viewport->get_active_selection();
    if (pasted.get_count() == 0 || !pasted[0]) return;
    RUzuzVec2<int> first(0, 0);
    pasted[0]->get_position(m_position_slot, first);
    const RUzuzVec2<int>& mouse = get_graph_mouse_pos();
    // All items shift by the offset that brings the first one to the pointer, which keeps their
    // layout. Stored y runs opposite to graph y, hence the sign. With the pointer at (100, 40) and
    // the first item at (10, 20) the offset is (90, -60): that item lands on (100, -40), and one
    // at (30, 20) on (120, -40).
    const int dx = mouse.x - first.x;
    const int dy = -mouse.y - first.y;
    for (unsigned i = 0; i < pasted.get_count(); ++i) {
        RUzuzVec2<int> pos;
        if (pasted[i] && pasted[i]->get_position(m_position_slot, pos))
            pasted[i]->set_position(m_position_slot, RUzuzVec2<int>(pos.x + dx, pos.y + dy));
    }
}

// ---- Keys and the creation window -----------------------------------------------------------------

int NodalBase::process_event(const CoreString& event)
{
    if (event == "EVT_ID_KEY_DOWN" || event == "EVT_ID_KEY_SHORTCUT") {
        // The press being handled is the Tab itself: the keyboard's live
        // state may already read it released (a quick tap), and the press
        // then went on to move the focus away.
        const bool tab = Gui::get_last_key_pressed() == s_tab_key || Gui::is_key_down(s_tab_key);
        // The press is just remembered and consumed; the window opens on release. Tab pressed
        // while the pointer is over another widget is not treated here.
        if (Gui::get_below_mouse_widget() == this && tab) {
            m_tab_pressed = true;
            // A release goes to the focus only: without it, the one that
            // opens the window would never reach the view.
            if (!has_focus()) set_focus();
            return 1;
        }
        // After a refused Tab the user may go on typing a class name. Those keys are swallowed, or
        // an "l" would trigger the layout action. The first key that does not type ends this state
        // and is handled normally, except Escape, which is consumed.
        if (m_typing_refused) {
            if (is_typing_key()) return 1;
            m_typing_refused = false;
            if (Gui::get_last_key_pressed() == Gui::KEY_ID_ESCAPE) return 1;
        }
        return GuiNodal::process_event(event);
    }
    if (event == "EVT_ID_KEY_UP") {
        // A release counts only if its press was seen here and the pointer is still over the view.
        // Any other release drops the remembered press.
        if (m_tab_pressed && Gui::get_below_mouse_widget() == this && Gui::get_last_key_pressed() == s_tab_key) {
            m_tab_pressed = false;
            m_typing_refused = !check_edited_context_writable();
            if (!m_typing_refused) open_creation_window();
            return 1;
        }
        m_tab_pressed = false;
    }
    // A mouse press, or the pointer leaving, also ends the swallowing of typed keys. The event
    // itself still goes to the base class.
    if (event == GuiEvents::s_mouse_down || event == GuiEvents::s_mouse_leave) m_typing_refused = false;
    return GuiNodal::process_event(event);
}

// Runs the whole creation in one call: the selected value is read right after show(), so the flow
// depends on show() returning once the choice is made. Nothing happens if the context is not
// writable, the window is gone or it is already shown.
void NodalBase::open_creation_window()
{
    if (!check_edited_context_writable()) return;
    GuiClassCreationWindow* shown = get_class_creation_window();
    if (!shown || shown->is_shown()) return;
    GuiClassCreationWindow& window = *shown;

    NodalBaseAttr* pending = nullptr;
    OfCommandManager& commands = get_application().get_command_manager();
    const GraphState state = get_state();
    // If a link is being dragged, the zone owning the dangling anchor is the attribute that waits
    // for an input. The pointer is used again after the window closes, so the zone has to outlive
    // it.
    if (state == GRAPH_STATE_LINK_CREATION || state == GRAPH_STATE_LINK_DESTRUCTION) {
        auto* anchor = dynamic_cast<GuiNodalNodeZoneAnchor*>(get_dangling_node());
        pending = anchor ? dynamic_cast<NodalBaseAttr*>(anchor->get_parent()) : nullptr;
    }
    if (pending && pending->get_attr()) {
        const OfAttr& attr = *pending->get_attr();
        CoreVector<CoreString> names;
        // A reference attribute names the classes it accepts, and a texturable one takes textures.
        // For other attributes no names are collected, so the offered list is empty.
        if (attr.get_type() == OfAttr::TYPE_REFERENCE)
            names = attr.get_object_filters();
        else if (attr.is_texturable())
            names.add("Texture");
        OfClassFactory& classes = get_factory().get_classes();
        // The set drops duplicates while the vector keeps the order of discovery: a class found
        // under two filter names is offered once, at its first place.
        CoreSet<OfClass*> kinds;
        CoreVector<OfClass*> ordered;
        for (unsigned i = 0; i < names.get_count(); ++i) {
            const CoreArray<OfClass*> found = classes.get_classes(names[i]);
            for (unsigned j = 0; j < found.get_count(); ++j)
                if (kinds.add(found[j])) ordered.add(found[j]);
        }
        CoreVector<const OfClass*> offered;
        // The view's own filter is asked too, using the class prototype, so a class that the view
        // rejects is not offered.
        for (unsigned i = 0; i < ordered.get_count(); ++i)
            if (filter_object(ordered[i]->get_proto())) offered.add(ordered[i]);
        if (GuiClassCreationWidget* widget = window.get_creation_widget()) widget->set_filter_classes(offered, false);
    }
    // Closed on every way out, a refused creation included.
    const bool input = pending && pending->get_attr();
    // The batch is opened before the item exists, so that creating it and linking it fall within
    // the same one. Its name is empty when no attribute is waiting.
    NodalBatch batch(commands, !input ? "" : state == GRAPH_STATE_LINK_CREATION ? "CreateNodeInput" : "ChangeNodeInput");

    int sx = 0, sy = 0;
    Gui::get_mouse_screen_position(sx, sy);
    window.resize(sx, sy, 200, 300);
    // Taken before show(), while the pointer is still where Tab was released.
    set_mouse_coords(Gui::get_relative_mouse_x(this), Gui::get_relative_mouse_y(this));
    update_mouse_location();
    window.set_parent(get_window());
    window.show();
    const CoreString name = window.get_selected_value();
    window.hide();
    // The top window may be this very window (the toolkit's list still
    // held it first); its own parent would make a loop.
    if (GuiWindow* top = get_application().get_top_window(); top != &window) window.set_parent(top);

    // The handler is called by hand, with an empty event name and null data, so it must not depend
    // on either.
    on_add_class(get_factory().get_classes(), "", nullptr);

    // An empty name means that nothing was chosen.
    if (!name.is_empty()) {
        OfItem* item = on_creation_menu_validate(name);
        GuiNodalNodeBase* node = item ? get_graph_node_from_object(*item) : nullptr;
        // The link needs the new item's node at once, so the node must have been registered by the
        // time on_creation_menu_validate() returns. Without one, the item stays unlinked.
        if (pending && node) manage_link_validation(node, pending->get_left_anchor());
    }
}

// ---- Actions ----------------------------------------------------------------------------------------

void NodalBase::delete_selected_nodes_objects(NodalBase* view)
{
    // A null view is accepted and does nothing.
    if (view) GuiItemActions::delete_items(*view);
}

// The data pointer is cast back without a check, so the action has to be registered with a
// NodalBase pointer or null.
void NodalBase::on_delete_action(GuiWidget&, const GuiAction&, void* data)
{
    delete_selected_nodes_objects(static_cast<NodalBase*>(data));
}

