// The view in step with the scene: nodes of objects and contexts made and
// removed with everything registered for them, and the answers to the
// factory's and the shown items' events. Link work an event calls for is
// done at once or queued for the next content update.
#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_class_creation_window.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_modules/module_object.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_context.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {
// The dot being handed to remove_dot, whose base removes it through remove_node again.
const GuiNodalNodeBase* s_routed_dot = nullptr;

void set_item_icons(GuiNodalNode& node, const OfItem& item)
{
    GuiNodalNodeZoneHeader* header = node.get_header();
    if (!header) return;
    CoreVector<const GuiImage*> icons;
    bool enabled_look = true;
    GuiItemDraw::get_of_item_icon(&item, icons, enabled_look, ImageIcon::ImageIconSize(1), true);
    GuiItemDraw::get_of_item_icon(&item, icons, enabled_look, ImageIcon::ImageIconSize(2), true);
    header->set_line_icons(icons, 0);
}

// The stored position and node state of the item in the view's slot; an item without one gets
// (0, 0, default node state) stored.
RUzuzVec3<int> node_position(OfItem& item, const CoreString& slot, const short& default_state)
{
    RUzuzVec3<int> pos(0, 0, default_state);
    if (!item.get_position(slot, pos)) {
        pos = RUzuzVec3<int>(0, 0, default_state);
        item.set_position(slot, pos);
    }
    return pos;
}

void refresh_zones(const NodalBaseObject& node)
{
    CoreVector<NodalBaseAttr*> zones;
    node.get_attr_nodes(zones, 0);
    for (unsigned i = 0; i < zones.get_count(); ++i) zones[i]->update_attr_display();
}
}  // namespace

// ---- Making nodes ---------------------------------------------------------------------------------

NodalBaseObject* NodalBase::create_node(OfObject& object, GuiNodalNode* parent)
{
    if (GuiNodalNodeBase* existing = get_graph_node_from_object(object)) return dynamic_cast<NodalBaseObject*>(existing);
    const RUzuzVec3<int> pos = node_position(object, m_position_slot, get_default_display_mode());
    NodalBaseObject& node = create_object_node(object, pos.x, pos.y);
    set_item_icons(node, object);
    if (parent) node.set_parent(parent);
    // Nodes inside another are in the graph's set too: its updates and removals go through it.
    add_node(&node);
    register_graph_node(node, object);
    // Mostly no object has a guest name: then no full name is asked (each
    // is kept with its object, as long as its depth).
    if (m_guest_names.get_count() > 0)
        if (const CoreString* guest = m_guest_names.find(object.get_full_name())) node.set_name(*guest);
    node.create_attributes();
    node.set_zones_display_mode(GuiNodalNode::ZoneDisplay(pos.z), false);
    connect(object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &NodalBase::on_attr_change, nullptr);
    // Its moves, node states and flags reach the graph through the factory
    // (on_object_item_event), except for an object outside any context
    // (embedded), whose sends nothing relays.
    if (!object.get_context()) {
        connect(object, "EVT_ID_OF_ITEM_POSITION_CHANGED", &NodalBase::on_item_move, nullptr);
        connect(object, "EVT_ID_OF_ITEM_NODAL_PROPERTY_CHANGED", &NodalBase::on_item_property, nullptr);
        connect(object, "EVT_ID_OF_ITEM_FLAGS", &NodalBase::on_itemflag_change, nullptr);
    }
    node.set_object_heard();
    node.set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    queue_source_icons(object);
    RUzuzVec2<int> at;
    if (object.get_position(m_position_slot, at))
        node.set_local_pos(at);
    else
        init_node_location(node);
    return &node;
}

NodalBaseContext& NodalBase::instantiate_node(OfContext& context, const int& x, const int& y)
{
    return *new NodalBaseContext(*this, context, float(x), float(y));  // the graph owns its nodes
}

NodalBaseContext* NodalBase::create_node(OfContext& context, GuiNodalNode* parent)
{
    if (GuiNodalNodeBase* existing = get_graph_node_from_object(context))
        return dynamic_cast<NodalBaseContext*>(existing);
    const RUzuzVec3<int> pos = node_position(context, m_position_slot, get_default_display_mode());
    NodalBaseContext& node = instantiate_node(context, pos.x, pos.y);
    set_item_icons(node, context);
    // Receives the object count of the collapsed node.
    if (GuiNodalNodeZoneHeader* header = node.get_header())
        header->add_line(CoreString(), false, nullptr, 11, GuiWidget::Justify(0));
    if (parent) node.set_parent(parent);
    add_node(&node);
    register_graph_node(node, context);
    node.create_attributes();
    node.set_zones_display_mode(GuiNodalNode::ZoneDisplay(pos.z), false);
    connect(context, "EVT_ID_OF_ITEM_POSITION_CHANGED", &NodalBase::on_item_move, nullptr);
    connect(context, "EVT_ID_OF_ITEM_NODAL_PROPERTY_CHANGED", &NodalBase::on_item_property, nullptr);
    connect(context, "EVT_ID_OF_ITEM_FLAGS", &NodalBase::on_itemflag_change, nullptr);
    node.set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    queue_source_icons(context);
    // collapse() records the collapsed state: a stored expanded state is taken back after it.
    const NodeSettings* stored = m_nodes_settings.find(&context);
    const bool expanded = stored && !stored->collapsed;
    node.init_children_nodes();
    node.collapse();
    if (expanded && NodalBaseContext::m_expandable) node.expand();
    RUzuzVec2<int> at;
    if (context.get_position(m_position_slot, at))
        node.set_local_pos(at);
    else
        init_node_location(node);
    return &node;
}

void NodalBase::queue_source_icons(const OfItem& item)
{
    if (!item.is_instance()) return;
    const OfItem* source = item.get_source();
    if (!source || !get_graph_node_from_object(*source)) return;
    m_pending_source_icons.add_unique(source);
    redraw();
}

void NodalBase::refresh_source_icons()
{
    // Read through the nodes: a queued source is taken out of the queue when it goes.
    for (unsigned i = 0; i < m_pending_source_icons.get_count(); ++i) {
        auto* node = dynamic_cast<GuiNodalNode*>(get_graph_node_from_object(*m_pending_source_icons[i]));
        if (!node) continue;
        set_item_icons(*node, *m_pending_source_icons[i]);
        node->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    }
    m_pending_source_icons.remove_all();
}

// ---- Removing nodes -------------------------------------------------------------------------------

namespace {
// The object and its embedded objects, all levels down.
void gather_embedded(const OfObject& object, CoreVector<OfObject*>& out)
{
    out.add(const_cast<OfObject*>(&object));
    const CoreVector<OfObject*> embedded = object.get_embedded_objects();
    for (unsigned i = 0; i < embedded.get_count(); ++i)
        if (embedded[i]) gather_embedded(*embedded[i], out);
}
}  // namespace

void NodalBase::remove_object_node(const OfObject& object)
{
    // Queued without a node (an embedded object whose node was still to come) or with one: it
    // must not be read at the next content update.
    CoreVector<OfObject*> going;
    gather_embedded(object, going);
    for (unsigned i = 0; i < going.get_count(); ++i) {
        while (m_pending_object_links.remove_item(going[i])) {}
        while (m_pending_source_icons.remove_item(going[i])) {}
        m_nodes_settings.remove(going[i]);
    }
    GuiNodalNodeBase* node = get_graph_node_from_object(object);
    if (!node) return;
    RUzuzVec3<int> place;
    if (object.is_remote() && object.get_position(m_position_slot, place))
        m_left_places.set(object.get_full_name(), place);
    queue_source_icons(object);
    const CoreVector<OfObject*> embedded = object.get_embedded_objects();
    for (unsigned i = 0; i < embedded.get_count(); ++i)
        if (embedded[i] && get_graph_node_from_object(*embedded[i])) remove_object_node(*embedded[i]);
    // The embedded objects' removals may have taken the node along (a node made inside another).
    if (GuiNodalNodeBase* still = get_graph_node_from_object(object)) {
        // A deleted object's node leaves the selection without telling the
        // application, which took the whole deleted group out before: told
        // at every node, it put the rest of the group back and compared the
        // whole selection each time (a delete of thousands looked hung).
        const bool was = m_removing_deleted;
        m_removing_deleted = was || object.get_state() == OfObject::STATE_DELETING;
        remove_node(*still);
        m_removing_deleted = was;
    }
}

bool NodalBase::take_left_place(const OfObject& object, RUzuzVec3<int>& place)
{
    if (m_left_places.is_empty()) return false;
    const CoreString name = object.get_full_name();
    const RUzuzVec3<int>* left = m_left_places.find(name);
    if (!left) return false;
    place = *left;
    m_left_places.remove(name);
    return true;
}

void NodalBase::remove_context_node(const OfContext& context)
{
    while (m_pending_source_icons.remove_item(&context)) {}
    m_nodes_settings.remove(&context);
    if (get_graph_node_from_object(context)) queue_source_icons(context);
    if (GuiNodalNodeBase* node = get_graph_node_from_object(context)) remove_node(*node);
}

void NodalBase::remove_node(GuiNodalNodeBase& node)
{
    // The base's remove_dot comes back here: that call is the base's own removal.
    if (&node == s_routed_dot) {
        GuiNodal::remove_node(node);
        return;
    }
    OfItem* item = nullptr;
    if (auto* context = dynamic_cast<NodalBaseContext*>(&node)) {
        item = context->get_context();
    } else if (auto* object = dynamic_cast<NodalBaseObject*>(&node)) {
        item = object->get_object();
        // From the node's own zones: nothing is read through the object.
        for (unsigned i = 0; i < object->get_zone_count(); ++i)
            if (auto* zone = dynamic_cast<NodalBaseAttr*>(object->get_zone(int(i)))) {
                forget_pending_attr(*zone);
                unregister_graph_node(*zone);
            }
        while (m_pending_node_links.remove_item(object)) {}
        while (m_pending_object_links.remove_item(object->get_object())) {}
    } else if (auto* zone = dynamic_cast<NodalBaseAttr*>(&node)) {
        // Zones come back through here from the base's removal of their node.
        forget_pending_attr(*zone);
    }
    // Asked of the item, whose few connections are walked; the graph's own
    // incoming list holds every shown object's (a removal of many was quadratic).
    if (item) item->disconnect_all(*this);
    // Children of a removed node come through here too, each leaving the tables before it goes.
    unregister_graph_node(node);
    m_link_creation_disabled.remove_item(&node);
    if (auto* backdrop = dynamic_cast<GuiNodalBackdrop*>(&node)) return remove_backdrop(*backdrop, false);
    if (auto* note = dynamic_cast<GuiNodalNote*>(&node)) return remove_note(*note, false);
    if (auto* subnet = dynamic_cast<GuiNodalSubnet*>(&node)) return remove_subnet(*subnet, false);
    if (auto* dot = dynamic_cast<GuiNodalDot*>(&node)) {
        const GuiNodalNodeBase* outer = s_routed_dot;
        s_routed_dot = dot;
        remove_dot(*dot, false);
        s_routed_dot = outer;
        return;
    }
    if (auto* as_node = dynamic_cast<GuiNodalNode*>(&node)) m_link_creation_still_nodes.remove_item(as_node);
    GuiNodal::remove_node(node);
}

// ---- Factory events -------------------------------------------------------------------------------

void NodalBase::on_add_object(OfObjectFactory& factory, const CoreString& event, void*)
{
    OfObject* object = factory.get_last_event_object();
    if (!object) return;
    if (m_is_selection_change_issuer) {
        // The view is making the item: it is selected, and the view's own creation path gives it a node.
        GuiViewportWidget* viewport = get_viewport_widget();
        if (viewport && viewport->get_active_selection_slot() == AppSelection::get_local_slot_label())
            viewport->select_item(*object, AppSelection::get_global_group_label(), true);
        return;
    }
    if (event == "EVT_ID_OF_ADD_EMBEDDED_OBJECT") {
        if (!m_links_deferral_off) m_pending_object_links.add(object);
        return;
    }
    add_object(*object, false);
}

void NodalBase::on_add_context(OfObjectFactory& factory, const CoreString&, void*)
{
    OfContext* sender = factory.get_last_event_context();
    OfContext* context = sender ? sender->get_last_event_context() : nullptr;
    if (!context) return;
    if (m_is_selection_change_issuer) {
        GuiViewportWidget* viewport = get_viewport_widget();
        if (viewport && viewport->get_active_selection_slot() == AppSelection::get_local_slot_label())
            viewport->select_item(*context, AppSelection::get_global_group_label(), true);
        return;
    }
    add_context(*context);
}

namespace {
void rename_node(NodalBase& view, OfItem* item)
{
    auto* node = item ? dynamic_cast<GuiNodalNode*>(view.get_graph_node_from_object(*item)) : nullptr;
    if (!node) return;
    node->set_name(item->get_name());
    node->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    view.redraw();
}
}  // namespace

void NodalBase::on_rename_object(OfObjectFactory& factory, const EventObject::EventInfo& info, void*)
{
    if (info.get_name() == "EVT_ID_OF_OBJECT_RENAME") rename_node(*this, factory.get_last_event_object());
}

void NodalBase::on_rename_context(OfObjectFactory& factory, const CoreString& event, void*)
{
    if (event == "EVT_ID_OF_RENAME_CONTEXT") rename_node(*this, factory.get_last_event_context());
}

void NodalBase::on_remove_object(OfObjectFactory& factory, const CoreString& event, void*)
{
    if (event != "EVT_ID_OF_REMOVE_OBJECT") return;
    if (OfObject* object = factory.get_last_event_object()) remove_object_node(*object);
}

void NodalBase::on_remove_context(OfObjectFactory& factory, const CoreString& event, void*)
{
    if (event != "EVT_ID_OF_REMOVE_CONTEXT") return;
    OfContext* sender = factory.get_last_event_context();
    if (OfContext* context = sender ? sender->get_last_event_context() : nullptr) remove_context_node(*context);
}

void NodalBase::on_remove_all(OfObjectFactory&, const CoreString&, void*) { clear(); }

void NodalBase::on_attr_error(OfObjectFactory& factory, const CoreString&, void*)
{
    OfObject* object = factory.get_last_event_object();
    OfAttr* attr = object ? object->get_changing_attr() : nullptr;
    if (auto* zone = attr ? dynamic_cast<NodalBaseAttr*>(get_graph_node_from_object(*attr)) : nullptr)
        m_pending_attr_links.add(zone);
}

void NodalBase::on_attr_list(OfObjectFactory& factory, const EventObject::EventInfo& info, void*)
{
    OfObject* object = factory.get_last_event_object();
    auto* node = object ? dynamic_cast<NodalBaseObject*>(get_graph_node_from_object(*object)) : nullptr;
    if (!node || node->is_collapsed()) return;
    const CoreString& event = info.get_name();
    if (event == "EVT_ID_OF_OBJECT_ATTR_REMOVE_ALL") {
        node->remove_attributes();
    } else if (OfAttr* attr = object->get_changing_attr()) {
        const bool has_zone = get_graph_node_from_object(*attr) != nullptr;
        CoreString label = CoreString::get_null_string();
        if (event == "EVT_ID_OF_OBJECT_ATTR_REMOVED" || !filter_attribute(*attr, label)) {
            if (has_zone) node->remove_attribute(*attr);
        } else if (!has_zone) {
            node->add_attribute(*attr);
            node->set_zones_display_mode(node->get_zones_display_mode(), true);
        }
    }
    redraw();
}

// ---- Events of the shown items --------------------------------------------------------------------

void NodalBase::on_attr_change(OfObject& object, const CoreString&, void*)
{
    OfAttr* attr = object.get_changing_attr();
    if (!attr) return;
    auto* node = dynamic_cast<NodalBaseObject*>(get_graph_node_from_object(object));
    ModuleObject* module = object.get_module();
    OfAttr* pass_through = module ? module->get_pass_through() : nullptr;
    if (node && pass_through && (attr == pass_through || (attr == module->get_master_input() && pass_through->get_bool()))) {
        OfAttr* master_value = module->get_master_input_value();
        GuiNodalNodeZone* zone = nullptr;
        if (pass_through->get_bool() && master_value)
            zone = dynamic_cast<GuiNodalNodeZone*>(get_graph_node_from_object(*master_value));
        node->set_pass_through(zone);
        refresh_zones(*node);
        redraw();
    }
    const OfAttrEvent& info = attr->get_event_info();
    if (info.m_type == OfAttrEvent::TYPE_LOCALIZE && node) {
        node->update_display();
        redraw();
    }
    if (info.m_type == OfAttrEvent::TYPE_PROPAGATE) return;
    const bool waiting = get_state() == GRAPH_STATE_LINK_WAITING;
    if (info.m_requester == static_cast<void*>(this) && !waiting) return;
    auto* zone = dynamic_cast<NodalBaseAttr*>(get_graph_node_from_object(*attr));
    if (!zone) return;
    zone->update_attr_display();
    if (waiting)
        m_pending_attr_links.add(zone);
    else
        update_attr_links(*zone->get_attr());
    // The link work may have removed the node (a guest made anew): look it up again.
    node = dynamic_cast<NodalBaseObject*>(get_graph_node_from_object(object));
    if (node && node->get_is_hidden() && !node->get_parent_node() && node->has_input_connections())
        node->set_is_hidden(false, true);
    redraw();
}

void NodalBase::on_object_item_event(OfObjectFactory& factory, const EventObject::EventInfo& info, void*)
{
    static const CoreString position("EVT_ID_OF_ITEM_POSITION_CHANGED");
    static const CoreString property("EVT_ID_OF_ITEM_NODAL_PROPERTY_CHANGED");
    static const CoreString flags("EVT_ID_OF_ITEM_FLAGS");
    // A context's own sends carry no object, and a context relays its
    // source's objects' sends to its instances: each send is taken once, from
    // the object's own context, and only for a node made whole (from the end
    // of create_node, as the object's own connections were).
    OfContext* context = factory.get_last_event_context();
    OfObject* object = context ? context->get_last_event_object() : nullptr;
    if (!object || object->get_context() != context) return;
    auto* node = dynamic_cast<NodalBaseObject*>(get_graph_node_from_object(*object));
    if (!node || node->get_object() != object || !node->is_object_heard()) return;
    const CoreString& name = info.get_name();
    if (name == position)
        on_item_move(*object, name, nullptr);
    else if (name == property)
        on_item_property(*object, name, nullptr);
    else if (name == flags)
        on_itemflag_change(*object, name, nullptr);
}

void NodalBase::on_item_move(OfItem& item, const CoreString&, void*)
{
    if (get_is_move_issuer() || item.get_last_changed_position() != m_position_slot) return;
    RUzuzVec2<int> pos(0, 0);
    if (!item.get_position(m_position_slot, pos)) {
        CORE_LOG_DEBUG("NodalBase::on_item_move: " << item.get_full_name() << " has no position for slot: "
                                                   << m_position_slot << "\n");
        pos = RUzuzVec2<int>(0, 0);
    }
    if (GuiNodalNodeBase* node = get_graph_node_from_object(item)) node->set_local_pos(pos);
    redraw();
}

void NodalBase::on_item_property(OfItem& item, const CoreString&, void*)
{
    if (get_is_move_issuer()) return;
    if (auto* node = dynamic_cast<GuiNodalNode*>(get_graph_node_from_object(item))) {
        int state = 0;
        if (!item.get_nodal_property(m_position_slot, state)) {
            CORE_LOG_DEBUG("NodalBase::on_item_property: " << item.get_full_name() << " has no property for slot: "
                                                           << m_position_slot << "\n");
            state = 0;
        }
        node->set_zones_display_mode(GuiNodalNode::ZoneDisplay(state), false);
    }
    redraw();
}

void NodalBase::on_itemflag_change(OfItem& item, const CoreString&, void*)
{
    // An instance made again (an undo gives a deleted source back) marks its source once more.
    queue_source_icons(item);
    auto* node = dynamic_cast<GuiNodalNode*>(get_graph_node_from_object(item));
    if (!node) return;
    auto* object_node = dynamic_cast<NodalBaseObject*>(node);
    if (object_node) object_node->update_display();
    node->set_ghost(item.is_disabled());
    set_item_icons(*node, item);
    node->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    if (object_node) refresh_zones(*object_node);
    redraw();
}

// ---- Creation classes -----------------------------------------------------------------------------

void NodalBase::on_add_class(OfClassFactory& classes, const CoreString&, void*)
{
    GuiClassCreationWidget* widget = get_class_creation_widget();
    if (!widget) return;
    const OfClass* project_item = classes.exists("ProjectItem");
    CoreVector<const OfClass*> kept;
    for (unsigned i = 0; i < m_filter_classes.get_count(); ++i) {
        const OfClass* cls = m_filter_classes[i];
        // A class no longer registered under its name is gone.
        if (!cls || classes.exists(cls->get_name()) != cls || cls->is_embedded_only()) continue;
        if (project_item && cls->is_kindof(*project_item) && filter_creation_class(*cls)) kept.add(cls);
    }
    widget->set_filter_classes(kept, get_class_info().get_name() == "NodalView");
}

bool NodalBase::filter_object(const OfObject& object)
{
    OfClassFactory& classes = get_factory().get_classes();
    for (const char* name : {"NodalItemBackdrop", "NodalItemNote", "NodalItemSubnet", "NodalItemDot"})
        if (const OfClass* cls = classes.exists(name); cls && object.is_kindof(*cls)) return false;
    for (unsigned i = 0; i < m_filter_classes.get_count(); ++i)
        if (m_filter_classes[i] && object.is_kindof(*m_filter_classes[i])) return true;
    return false;
}
