/*
 * Keeps three records of what a dot feeds in step: the item's own list, the view's dot manager and
 * the dot object's attributes. Edits made through the item go to the list and the manager first,
 * then to the object; changes made to the object come in through on_attr_do_change(), which
 * updates the look, the links or the manager. When fed attributes drop out, the dot is put in a
 * static table shared by all views and conformed later from a timer. The file-level lists hold raw
 * manager pointers, so forget_manager() has to run before a manager is destroyed. The NodalBase
 * methods at the end add, remove and create dots in a view.
 */
#include "qd_node_graph/nodal_base_dot.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_base/core_array.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(NodalBaseDot, GuiNodalDot)

bool NodalBaseDot::st_conforming = false;
// Maps a waiting dot object to the owners of the attributes it no longer feeds. While it has
// entries, a factory is watched so that removed objects can be taken out.
CoreHashTable<OfObject*, CoreSet<OfObject*>> NodalBaseDot::m_dots_to_conform;

namespace {
// Managers whose views hold dot items, in the order they first did, with their applications,
// and those with a conform timer armed: the timer's data must never outlive its manager.
struct KnownManager {
    // Not owned, and the one field operator== compares, so an entry can be found by its manager
    // alone.
    NodalDotManager* manager;
    AppBase* app;
    bool operator==(const KnownManager& other) const { return manager == other.manager; }
};
CoreVector<KnownManager> s_managers;
// A manager is listed at most once, from the moment its timer is requested until the timer runs or
// the manager is forgotten.
CoreVector<NodalDotManager*> s_armed;

// A null result means the manager is not registered; connect_object() and forget_manager() use it
// as that test.
AppBase* app_of(const NodalDotManager* manager)
{
    for (const KnownManager& known : s_managers)
        if (known.manager == manager) return known.app;
    return nullptr;
}
// The factory whose removals are watched while dots wait to be conformed.
OfObjectFactory* s_watched = nullptr;

void on_factory_remove(OfObjectFactory& factory, const CoreString&, void*)
{
    if (OfObject* object = factory.get_last_event_object()) NodalBaseDot::forget_object(*object);
}

// Declared ahead because watch() needs its address, while its body calls drop_waiting(), which
// calls watch().
void on_factory_remove_all(OfObjectFactory&, const CoreString&, void*);

// Moves the two listeners from the old factory to the new one, so at most one factory is watched.
// Passing the current factory changes nothing, which avoids connecting twice; passing null stops
// watching.
void watch(OfObjectFactory* factory)
{
    if (factory == s_watched) return;
    if (s_watched) {
        EventObject::disconnect(*s_watched, "EVT_ID_OF_REMOVE_OBJECT", &on_factory_remove, nullptr);
        EventObject::disconnect(*s_watched, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &on_factory_remove_all, nullptr);
    }
    s_watched = factory;
    if (s_watched) {
        EventObject::connect(*s_watched, "EVT_ID_OF_REMOVE_OBJECT", &on_factory_remove, nullptr);
        EventObject::connect(*s_watched, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &on_factory_remove_all, nullptr);
    }
}

// The waiting dots are the table's keys: nothing of them is read once they are gone.
void drop_waiting(CoreHashTable<OfObject*, CoreSet<OfObject*>>& table)
{
    table.remove_all();
    watch(nullptr);
}

void on_factory_remove_all(OfObjectFactory&, const CoreString&, void*)
{
    // The accessor returns a const reference, but the table itself is not const, so casting the
    // const away is valid.
    drop_waiting(const_cast<CoreHashTable<OfObject*, CoreSet<OfObject*>>&>(NodalBaseDot::get_dots_to_conform()));
}

RUzuzVec3<double> color_of(const OfObject& object)
{
    const OfAttr* color = object.attribute_exists("color");
    return color ? color->get_vec3d() : RUzuzVec3<double>(1.0, 1.0, 1.0);
}

int size_of(const OfObject& object)
{
    const OfAttr* size = object.attribute_exists("size");
    return size ? int(size->get_long()) : 0;
}

// Compares addresses, not contents.
bool holds_object(const OfAttr& attr, const OfObject& object)
{
    for (unsigned i = 0; i < attr.get_value_count(); ++i)
        if (attr.get_object(i) == &object) return true;
    return false;
}
}  // namespace

// ---- Construction -------------------------------------------------------------------------------

NodalBaseDot::NodalBaseDot(NodalBase& view, OfObject& object, const CoreString& position_slot)
    : GuiNodalDot(view, NODE_ANCHOR_SIDES, 10), m_object(&object), m_position_slot(position_slot)
{
    set_width(size_of(object));
    GuiNodalDot::set_color(color_of(object));
    // If the object has no position stored for this slot, set_local_pos() is not called.
    RUzuzVec2<int> position(0, 0);
    if (object.get_position(position_slot, position)) set_local_pos(position);
    // Stays null if the object has no "input"; update_input_link() then does nothing.
    m_input_attr = object.attribute_exists("input");
    // Has to come before the loop below, because it adds the dot to the manager whose entries
    // update_dot() then changes.
    connect_object();
    NodalDotManager& manager = view.get_dot_manager();
    if (const OfAttr* names = object.attribute_exists("attributes")) {
        OfObjectFactory& factory = object.get_factory();
        for (unsigned i = 0; i < names->get_value_count(); ++i) {
            const OfAttr* attr = factory.find_attribute(names->get_string(i));
            // A name the factory cannot resolve is skipped, so the item's list may be shorter than
            // "attributes".
            if (!attr) continue;
            m_output_attrs.add(attr);
            manager.update_dot(object, attr, true, false);
        }
    }
    m_updating_object = false;
}

NodalBaseDot::NodalBaseDot(NodalBase& view, OfContext* context, const CoreString& position_slot, int x, int y)
    : GuiNodalDot(view, NODE_ANCHOR_SIDES, 15), m_position_slot(position_slot)
{
    const OfClass* cls = view.get_factory().get_classes().exists("NodalItemDot");
    // Without the class the item is left with no object, the same outcome as a refused creation.
    if (!cls) return;
    GuiItemActions::CreateItemNodalPosition record;
    record.position_slot = position_slot;
    record.position = RUzuzVec2<int>(x, y);
    // The creation action gets its position through this pointer to a local record, so the pointer
    // is cleared right after the call, before the record goes out of scope.
    GuiItemActions::set_nodal_preferred_position(view, &record);
    OfObject* made = GuiItemActions::process_create_item(view, *cls, context);
    GuiItemActions::set_nodal_preferred_position(view, nullptr);
    // Refused (the action logged why): an item without an object.
    if (!made) return;
    m_object = made;
    // Here the item's default width and colour are written to the new object, the reverse of the
    // other constructor. This happens before connect_object(), so the item's listener does not
    // hear these writes.
    if (OfAttr* size = made->attribute_exists("size")) size->set_long(get_width());
    const RUzuzVec3<unsigned char>& bytes = get_bg_normal_color();
    // Bytes are scaled to the range 0 to 1: 255 gives 1.0 and 51 gives 0.2.
    const RUzuzVec3<double> rgb(bytes.x / 255.0, bytes.y / 255.0, bytes.z / 255.0);
    if (OfAttr* color = made->attribute_exists("color")) color->set_vec3d(rgb);
    GuiNodalDot::set_color(rgb);
    m_input_attr = made->attribute_exists("input");
    connect_object();
    m_updating_object = false;
}

void NodalBaseDot::connect_object()
{
    connect(*m_object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &NodalBaseDot::on_attr_do_change, nullptr);
    NodalDotManager& manager = get_view().get_dot_manager();
    manager.add_dot(*m_object);
    // One entry per manager, however many dots its view holds; the application is kept to cancel
    // or start the manager's timer later.
    if (!app_of(&manager)) s_managers.add(KnownManager{&manager, &get_view().get_application()});
}

// The tables are keyed by objects, which outlive items: the dot stays registered.
NodalBaseDot::~NodalBaseDot()
{
    // The object can outlive the item, and its next change would otherwise call a destroyed
    // listener.
    if (m_object) disconnect_all(*m_object);
}

NodalBase& NodalBaseDot::get_view() const { return static_cast<NodalBase&>(get_graph()); }

// ---- Output attributes --------------------------------------------------------------------------

void NodalBaseDot::add_output_attribute(const OfAttr* attr, bool record)
{
    // The manager is updated even without record; record decides whether the object's own lists
    // are written too. The manager has to come first, since record_attributes() takes the names
    // from it.
    if (!m_object || !attr) return;
    m_output_attrs.add(attr);
    get_view().get_dot_manager().update_dot(*m_object, attr, true, true);
    if (!record) return;
    m_updating_object = true;
    OfObject* owner = attr->get_parent_object();
    OfAttr* outputs = m_object->attribute_exists("outputs");
    // An owner is added once: feeding both the width and the height of one object leaves a single
    // entry in "outputs".
    if (outputs && owner && !holds_object(*outputs, *owner)) outputs->add_object(owner);
    record_attributes();
    m_updating_object = false;
}

void NodalBaseDot::remove_output_attribute(const OfAttr* attr, bool record)
{
    if (!m_object || !attr) return;
    const unsigned index = m_output_attrs.find(attr);
    if (index != CoreVector<const OfAttr*>::npos) m_output_attrs.remove_fast(index);
    NodalDotManager& manager = get_view().get_dot_manager();
    // Done before the is_connected() test below, which must see what is left. If a dot feeds two
    // attributes of one owner, removing the first keeps the owner in "outputs" and removing the
    // second takes it out.
    manager.update_dot(*m_object, attr, false, true);
    if (!record) return;
    m_updating_object = true;
    OfObject* owner = attr->get_parent_object();
    OfAttr* outputs = m_object->attribute_exists("outputs");
    if (outputs && owner && !manager.is_connected(*m_object, *owner) && holds_object(*outputs, *owner))
        outputs->remove_object(*owner);
    record_attributes();
    m_updating_object = false;
}

// Rewrites the whole list from the manager's names instead of editing single entries. With two
// values held and three names, the batch sets the count to 3 and then writes three texts. With no
// names, the count goes to 0 and no text is written; if the list was already empty, no command is
// issued.
void NodalBaseDot::record_attributes()
{
    OfAttr* list = m_object->attribute_exists("attributes");
    if (!list) return;
    CoreArray<CoreString> names;
    get_view().get_dot_manager().get_dot_attrs(*m_object, names);
    AppObject& app = get_view().get_application();
    AppBuiltinCommands& commands = app.get_builtin_commands();
    const CoreString path = list->get_full_name();
    // The value command writes as many texts as the list holds: a list of another length is
    // given its new length first, in the same undo step.
    const bool resize = list->get_value_count() != names.get_count();
    if (resize) {
        app.get_command_manager().begin_batch("SetValue");
        CoreArray<CoreString> paths(1);
        paths[0] = path;
        CoreArray<unsigned int> counts(1);
        counts[0] = names.get_count();
        commands.set_value_count(paths, counts, nullptr);
    }
    if (names.get_count() > 0) commands.set_value(path, names, nullptr);
    if (resize) app.get_command_manager().end_batch();
}

// ---- The object's changes -----------------------------------------------------------------------

void NodalBaseDot::on_attr_do_change(OfObject& object, const CoreString&, void*)
{
    // The first flag covers this item's own writes; the second is static and silences every item
    // while waiting dots are conformed.
    if (m_updating_object || st_conforming) return;
    OfAttr* attr = object.get_changing_attr();
    if (!attr) return;
    const CoreString& name = attr->get_name();
    const bool propagate = attr->get_event_info().m_type == OfAttrEvent::TYPE_PROPAGATE;
    // Propagated events matter for "outputs" alone, where handle_outputs() uses their indices; for
    // other attributes they are dropped.
    if (propagate && name != "outputs") return;
    NodalBase& view = get_view();
    if (name == "color") {
        GuiNodalDot::set_color(attr->get_vec3d());
        set_draw_state(ITEM_DRAW_STATE_DIRTY);
        view.redraw();
    } else if (name == "size") {
        set_width(int(attr->get_long()));
        set_draw_state(ITEM_DRAW_STATE_DIRTY);
        view.redraw();
    } else if (name == "outputs") {
        handle_outputs(*attr);
    } else if (attr == m_input_attr) {
        update_input_link();
        // Links around the dot are recomputed here for undo and redo; for an ordinary edit,
        // update_input_link() alone adjusts the incoming links.
        if (view.get_app().get_command_manager().is_undoing_or_redoing()) view.compute_links(*this, true);
        view.redraw();
    } else if (name == "attributes") {
        // The manager is brought in line with the new list before the links are computed.
        view.get_dot_manager().conform_dot(*m_object);
        view.compute_links(*this, true);
        view.redraw();
    }
}

// A propagated event names entries of "outputs" to examine, and attributes of those objects that
// the manager no longer connects are dropped from the item. Any other event compares the outgoing
// links with the manager and leaves the item's list alone. Both branches just collect; removal
// comes afterwards, so nothing changes while it is being walked.
void NodalBaseDot::handle_outputs(const OfAttr& outputs)
{
    NodalBase& view = get_view();
    NodalDotManager& manager = view.get_dot_manager();
    CoreVector<GuiNodalLink*> links;
    CoreVector<const OfAttr*> dropped_attrs;
    CoreVector<OfObject*> dropped_objects;
    const OfAttrEvent& event = outputs.get_event_info();
    if (event.m_type == OfAttrEvent::TYPE_PROPAGATE) {
        for (unsigned index : event.m_indices) {
            // An index past the end of the list is treated like an empty entry.
            OfObject* fed = index < outputs.get_value_count() ? outputs.get_object(index) : nullptr;
            if (!fed || m_output_attrs.is_empty()) continue;
            for (const OfAttr* attr : m_output_attrs) {
                if (attr->get_parent_object() != fed || manager.is_connected(*m_object, *attr)) continue;
                GuiNodalNodeBase* zone = view.get_graph_node_from_object(*attr);
                if (GuiNodalLink* link = zone ? view.check_link_exists(zone, this) : nullptr) links.add(link);
                // Recorded even when no zone or link was found, since the attribute may have no
                // node in this view.
                dropped_attrs.add(attr);
                dropped_objects.add(fed);
            }
        }
    } else {
        CoreVector<GuiNodalLink*> outgoing;
        get_connexity_from(outgoing);
        for (GuiNodalLink* link : outgoing) {
            GuiNodalNodeBase* end = link->get_node_to();
            // A link may end on a child of the attribute's zone or on the zone itself, so the
            // parent is tried first.
            auto* zone = end ? dynamic_cast<NodalBaseAttr*>(end->get_parent()) : nullptr;
            if (!zone) zone = dynamic_cast<NodalBaseAttr*>(end);
            // Links that do not end on an attribute zone of an object's node, such as those
            // leading to another dot, are not judged here.
            if (!zone || !dynamic_cast<NodalBaseObject*>(zone->get_parent_node()) || !zone->get_attr()) continue;
            if (!manager.is_connected(*m_object, *zone->get_attr())) links.add(link);
        }
    }
    // An attribute listed twice puts its link here twice; the contains() test skips the second
    // removal.
    for (unsigned i = links.get_count(); i-- > 0;)
        if (view.get_links().contains(links[i])) view.remove_link(links[i]);
    if (!dropped_attrs.is_empty()) {
        for (unsigned i = dropped_attrs.get_count(); i-- > 0;) {
            // Looked up afresh each time because removals shift positions. Each dropped entry
            // takes out one occurrence, so an attribute listed twice is removed twice.
            const unsigned at = m_output_attrs.find(dropped_attrs[i]);
            if (at != CoreVector<const OfAttr*>::npos) m_output_attrs.remove_fast(at);
        }
        schedule_for_conform(dropped_objects);
    }
    // A mismatch is logged and nothing more; neither side is corrected here.
    const unsigned held = manager.get_dot_attr_count(*m_object);
    if (held != m_output_attrs.get_count())
        CORE_LOG_WARNING("Target attr synch issue: in dot " << m_output_attrs.get_count() << " vs in mgr " << held
                                                            << " " << view.get_class_info().get_name() << " "
                                                            << uint64_t(reinterpret_cast<uintptr_t>(&view)) << "\n");
    if (!links.is_empty()) view.redraw();
}

// ---- Links --------------------------------------------------------------------------------------

void NodalBaseDot::update_input_link()
{
    if (!m_input_attr) return;
    NodalBase& view = get_view();
    CoreVector<GuiNodalLink*> incoming;
    // Starts with every incoming link and strikes out those still wanted; what remains is stale.
    // With links from A and B and an "input" of B and C, B is struck out, C gets a new link and
    // A's link is removed.
    get_connexity_to(incoming);
    for (unsigned i = 0; i < m_input_attr->get_serialized_value_count(); ++i) {
        OfObject* input = m_input_attr->get_serialized_object(i, OfAttr::VALUE_PAGE_LIVE);
        if (!input) continue;
        GuiNodalNodeBase* node = view.get_graph_node_from_object(*input);
        // An input without a node in this view gets one if the view accepts the object; otherwise
        // it is skipped.
        if (!node && view.accept_object(*input, false)) node = view.create_node(*input, nullptr);
        if (!node || !node->get_right_anchor()) continue;
        if (GuiNodalLink* held = view.check_link_exists(this, node)) {
            const unsigned at = incoming.find(held);
            if (at != CoreVector<GuiNodalLink*>::npos) incoming.remove_fast(at);
            continue;
        }
        GuiNodalNodeZoneAnchor* in = get_left_anchor();
        if (!in) continue;
        view.add_link(&view.create_link(node->get_right_anchor(), in));
    }
    // Links the user is making or breaking are the gesture's.
    for (GuiNodalLink* link : incoming)
        if (link->get_state() == GuiNodalLink::LINK_STATE_NORMAL && view.get_links().contains(link))
            view.remove_link(link);
}

void NodalBaseDot::set_origin(const RUzuzVec2<int>& position)
{
    GuiNodalDot::set_origin(position);
    // Moving the item also stores the position in the object under this view's slot; an item
    // without an object just moves.
    if (m_object) m_object->set_position(m_position_slot, position);
}

// ---- Conforming ---------------------------------------------------------------------------------

void NodalBaseDot::schedule_for_conform(CoreVector<OfObject*>& objects)
{
    if (!m_object) return;
    // Watching starts with the first waiting dot, before it enters the table, so its removal
    // cannot be missed.
    if (m_dots_to_conform.is_empty()) watch(&m_object->get_factory());
    if (!m_dots_to_conform.find(m_object)) m_dots_to_conform.set(m_object, CoreSet<OfObject*>());
    // Refers to the set inside the table, so the additions below are stored there. Repeated owners
    // merge.
    CoreSet<OfObject*>& waiting = *m_dots_to_conform.find(m_object);
    for (OfObject* object : objects) waiting.add(object);
    NodalDotManager* manager = &get_view().get_dot_manager();
    if (!s_armed.exists(manager)) s_armed.add(manager);
    // Conforming is put off to a timer because this runs inside the change event of "outputs", and
    // conforming writes the object's lists.
    get_view().get_application().add_timer(0, &NodalBaseDot::conform_objects, manager, true);
}

// One call handles every waiting dot, not just those of the manager it is given, so a second timer
// firing afterwards finds an empty table and does no harm.
void NodalBaseDot::conform_objects(void* data)
{
    auto* given = static_cast<NodalDotManager*>(data);
    s_armed.remove_item(given);
    st_conforming = true;
    // Copied: conforming writes lists whose events may reach the table.
    CoreVector<OfObject*> dots;
    for (auto it = m_dots_to_conform.begin(); it != m_dots_to_conform.end(); ++it) dots.add(it.get_key());
    for (OfObject* dot : dots) {
        // Looked up again because conforming an earlier dot may have removed this one through
        // forget_object().
        const CoreSet<OfObject*>* waiting = m_dots_to_conform.find(dot);
        if (!waiting) continue;
        CoreVector<OfObject*> objects = waiting->get_items();
        // Conformed by a manager that knows the dot: another would empty its "attributes".
        const NodalDotManager* manager = given && given->get_dot_attrs(*dot) ? given : nullptr;
        for (unsigned i = 0; !manager && i < s_managers.get_count(); ++i)
            if (s_managers[i].manager->get_dot_attrs(*dot)) manager = s_managers[i].manager;
        // A dot no live manager knows is not conformed, yet it leaves the table with the others
        // below.
        if (manager) NodalDotManager::conform_object(*manager, *dot, objects);
    }
    drop_waiting(m_dots_to_conform);
    st_conforming = false;
}

void NodalBaseDot::forget_manager(NodalDotManager& manager)
{
    AppBase* app = app_of(&manager);
    // A manager that never had a dot item is not registered, so it has no timer to cancel.
    if (!app) return;
    s_managers.remove_item(KnownManager{&manager, app});
    const bool armed = s_armed.remove_item(&manager);
    // Cancelled before the manager goes, since conform_objects() would otherwise dereference a
    // dangling pointer.
    app->remove_timer(&NodalBaseDot::conform_objects, &manager);
    if (m_dots_to_conform.is_empty()) return;
    if (s_managers.is_empty()) {
        drop_waiting(m_dots_to_conform);
        return;
    }
    // A hand-over is needed only if the departing manager had the last armed timer, because any
    // one timer serves the whole table. With A armed and B idle, forgetting A arms B; had B been
    // armed too, nothing more would be done.
    if (!armed || !s_armed.is_empty()) return;
    const KnownManager& heir = s_managers[0];
    s_armed.add(heir.manager);
    heir.app->add_timer(0, &NodalBaseDot::conform_objects, heir.manager, true);
}

void NodalBaseDot::forget_object(const OfObject& object)
{
    // The table is keyed by non-const pointers; only the address is used, so the object may
    // already be on its way out.
    auto* key = const_cast<OfObject*>(&object);
    m_dots_to_conform.remove(key);
    // A dot whose set becomes empty this way still waits and is conformed with no objects.
    for (auto it = m_dots_to_conform.begin(); it != m_dots_to_conform.end(); ++it) it.get_value().remove(key);
    if (m_dots_to_conform.is_empty()) watch(nullptr);
}

// ---- The view's dot operations ------------------------------------------------------------------

void NodalBase::add_dot(GuiNodalDot& dot)
{
    // A dot without an object is still added to the graph, but it is not registered and its moves
    // are not followed.
    if (auto* item = dynamic_cast<NodalBaseDot*>(&dot); item && item->has_object()) {
        register_graph_node(dot, item->get_object());
        connect(item->get_object(), "EVT_ID_OF_ITEM_POSITION_CHANGED", &NodalBase::on_item_move, nullptr);
    }
    GuiNodal::add_node(&dot);
}

void NodalBase::remove_dot(GuiNodalDot& dot, bool delete_object)
{
    auto* item = dynamic_cast<NodalBaseDot*>(&dot);
    OfObject* object = item && item->has_object() ? &item->get_object() : nullptr;
    CoreVector<const OfAttr*> fed;
    if (object)
        if (const CoreSet<const OfAttr*>* held = get_dot_manager().get_dot_attrs(*object)) fed = held->get_items();
    if (delete_object && object) {
        // The delete action works on the selection, so the dot is made the selection first. After
        // this branch neither the dot nor its object is used.
        GuiNodal::set_selection(dot);
        GuiItemActions::delete_items(*this);
    } else {
        if (object) disconnect_all(*object);
        unregister_graph_node(dot);
        GuiNodal::remove_node(dot);
    }
    // The zones that lost their feed are queued for new links; attributes with no zone in this
    // view are skipped.
    for (const OfAttr* attr : fed)
        if (auto* zone = attr ? dynamic_cast<NodalBaseAttr*>(get_graph_node_from_object(*attr)) : nullptr)
            add_pending_attr_links(*zone);
}

GuiNodalDot* NodalBase::instantiate_dot(int x, int y)
{
    // The flag surrounds the constructor because that runs the creation action, whose selection
    // changes then count as this view's own.
    set_is_selection_change_issuer(true);
    auto dot = std::make_unique<NodalBaseDot>(*this, nullptr, get_position_slot(), x, y);
    set_is_selection_change_issuer(false);
    // The graph owns what it is given; a refused dot is not given.
    return dot->has_object() ? dot.release() : nullptr;
}
