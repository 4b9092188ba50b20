/*
 * Keeps track of which attributes the dots of a view feed, in two tables that must agree: dot to
 * attributes, and object to the dots feeding at least one of its attributes. The paths are also
 * stored on the dot object, and conform_dot brings the tables in line with that stored list.
 * Factory events handle changed values, removals, creations and renames; attributes of a removed
 * object wait under their names until an object of that name appears. Connections made in one view
 * are announced through the application so that the managers of other views can follow.
 */
#include "qd_node_graph/nodal_dot_manager.h"

#include <cstdint>
#include <string>

#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(NodalDotManager, EventObject)

bool NodalDotManager::st_muted = false;

namespace {
// Built on first use and shared by the constructor, which listens for the name, and update_dot,
// which raises it.
const CoreString& connect_event()
{
    static const CoreString name("EVT_ID_NODAL_DOT_MGR_CONNECT");
    return name;
}
const CoreString& disconnect_event()
{
    static const CoreString name("EVT_ID_NODAL_DOT_MGR_DISCONNECT");
    return name;
}

bool starts_with(const CoreString& text, const CoreString& prefix)
{
    // The length is checked first, so the comparison cannot read past the end of a text shorter
    // than the prefix.
    const std::size_t count = prefix.get_length();
    return text.get_length() >= count && std::char_traits<char>::compare(text.get_data(), prefix.get_data(), count) == 0;
}
}  // namespace

NodalDotManager::NodalDotManager(NodalBase& view) : m_nodal(&view)
{
    GuiApp& app = view.get_application();
    OfObjectFactory& factory = app.get_factory();
    connect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &NodalDotManager::on_attr_change, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &NodalDotManager::on_object_remove, nullptr);
    connect(factory, "EVT_ID_OF_ADD_OBJECT", &NodalDotManager::on_object_create, nullptr);
    connect(factory, "EVT_ID_OF_OBJECT_RENAME", &NodalDotManager::on_object_rename, nullptr);
    // These two are heard on the application and not on the factory, because they are raised there
    // by the managers of all views, this one included.
    connect(app, connect_event(), &NodalDotManager::on_dot_connect, nullptr);
    connect(app, disconnect_event(), &NodalDotManager::on_dot_disconnect, nullptr);
}

// The connections go with the EventObject base; a conform timer armed with this manager goes
// now, its waiting dots handed to another manager's timer.
NodalDotManager::~NodalDotManager() { NodalBaseDot::forget_manager(*this); }

// ---- Queries ------------------------------------------------------------------------------------

bool NodalDotManager::get_dot_attrs(OfObject& dot, CoreArray<CoreString>& names) const
{
    // An unknown dot gives false and leaves names as it was; a known dot that feeds nothing gives
    // true and an empty list.
    const CoreSet<const OfAttr*>* attrs = m_dot_attrs.find(&dot);
    if (!attrs) return false;
    names.resize(attrs->get_count());
    for (uint32_t i = 0; i < attrs->get_count(); ++i) names[i] = (*attrs)[i]->get_full_name();
    return true;
}

unsigned NodalDotManager::get_dot_attr_count(OfObject& dot) const
{
    // Zero covers both an unknown dot and one that feeds nothing.
    const CoreSet<const OfAttr*>* attrs = m_dot_attrs.find(&dot);
    return attrs ? attrs->get_count() : 0u;
}

bool NodalDotManager::is_connected(OfObject& dot, OfObject& object) const
{
    const CoreSet<OfObject*>* dots = m_object_dots.find(&object);
    return dots && dots->contains(&dot);
}

bool NodalDotManager::is_connected(OfObject& dot, const OfAttr& attr) const
{
    const CoreSet<const OfAttr*>* attrs = m_dot_attrs.find(&dot);
    return attrs && attrs->contains(&attr);
}

void NodalDotManager::clear()
{
    // The four tables go together, since a dot left in one of them would point at an object the
    // others no longer know. The lists stored on the dot objects are not written.
    m_dot_attrs.remove_all();
    m_object_dots.remove_all();
    m_pending_connections.remove_all();
    m_pending_objects.remove_all();
}

void NodalDotManager::dump(const CoreString& title) const
{
    // Tested once up front, so no text is built when the level is off.
    if (!core_log_admits(3)) return;
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    log.log(3, CoreLogStream() << title << " " << m_nodal->get_class_info_name() << " "
                               << uint64_t(reinterpret_cast<uintptr_t>(m_nodal)) << "\n");
    for (const auto& entry : m_dot_attrs) {
        log.log(3, CoreLogStream() << "dot: " << entry.key->get_name() << "\n");
        for (const OfAttr* attr : entry.value) log.log(3, CoreLogStream() << "\t" << attr->get_full_name() << "\n");
    }
    for (const auto& entry : m_object_dots) {
        log.log(3, CoreLogStream() << "obj: " << entry.key->get_full_name() << "\n");
        for (OfObject* dot : entry.value) log.log(3, CoreLogStream() << "\t" << dot->get_full_name() << "\n");
    }
    for (const auto& entry : m_pending_connections) {
        log.log(3, CoreLogStream() << "pending connections for dot: " << entry.key->get_name() << "\n");
        for (const CoreString& name : entry.value) log.log(3, CoreLogStream() << "\t" << name << "\n");
    }
    for (const auto& entry : m_pending_objects) {
        log.log(3, CoreLogStream() << "pending obj: " << entry.key << "\n");
        for (OfObject* dot : entry.value) log.log(3, CoreLogStream() << "\t" << dot->get_full_name() << "\n");
    }
}

// ---- Table upkeep -------------------------------------------------------------------------------

bool NodalDotManager::feeds_object(OfObject& dot, const OfObject& object) const
{
    // Tells whether an object-to-dot entry is still needed: the object keeps its dot as long as
    // one of its attributes is in the dot's set. Call it after taking the attribute out, otherwise
    // that attribute itself counts.
    const CoreSet<const OfAttr*>* attrs = m_dot_attrs.find(&dot);
    if (!attrs) return false;
    for (const OfAttr* attr : *attrs)
        if (attr->get_parent_object() == &object) return true;
    return false;
}

void NodalDotManager::unlink_object_dot(OfObject& object, OfObject& dot)
{
    CoreSet<OfObject*>* dots = m_object_dots.find(&object);
    if (!dots) return;
    dots->remove(&dot);
    // An emptied set is removed with its key, so a key left in m_object_dots has at least one dot.
    // The set may be gone after this call; a caller must not keep a pointer to it.
    if (dots->is_empty()) m_object_dots.remove(&object);
}

// A dot must be entered here before anything is recorded for it: conform_dot returns at once for
// an unknown dot and update_dot leaves the tables alone.
void NodalDotManager::add_dot(OfObject& dot) { m_dot_attrs.set(&dot, CoreSet<const OfAttr*>()); }

// Records or drops one attribute in both tables. If a dot feeds A.x and A.y, dropping A.x keeps A
// linked to the dot because A.y is still fed; dropping A.y then removes the link.
void NodalDotManager::update_dot(OfObject& dot, const OfAttr* attr, bool connect, bool notify)
{
    CoreSet<const OfAttr*>* attrs = m_dot_attrs.find(&dot);
    if (attrs && attr) {
        OfObject* owner = attr->get_parent_object();
        if (connect) {
            attrs->add(attr);
            m_object_dots[owner].add(&dot);
        } else {
            attrs->remove(attr);
            if (!feeds_object(dot, *owner)) unlink_object_dot(*owner, dot);
        }
    }
    // While a change from another view is being applied nothing is raised, or the views would keep
    // answering each other's events.
    if (!notify || m_applying_remote_change) return;
    // The event borrows this local, so a handler must be done with it before raise_event returns.
    NodalDotEventData data{m_nodal, &dot, attr};
    m_nodal->get_application().raise_event(
        EventObject::EventInfo::borrowing(connect ? connect_event() : disconnect_event(), &data));
}

void NodalDotManager::write_attributes(OfObject& dot, const CoreArray<CoreString>& names)
{
    if (OfAttr* list = dot.get_attribute("attributes")) list->set_string(names, nullptr);
}

// Compares the stored list with the table. With {a, b} registered and b, c stored, c is added, b
// is left alone, and a remains in old and is dropped in the second loop.
void NodalDotManager::conform_dot(OfObject& dot)
{
    const CoreSet<const OfAttr*>* registered = m_dot_attrs.find(&dot);
    if (!registered) return;
    // A copy, because update_dot adds to the registered set during the loop and old itself is used
    // up by it.
    CoreSet<const OfAttr*> old = *registered;
    auto* item = dynamic_cast<NodalBaseDot*>(m_nodal->get_graph_node_from_object(dot));
    if (item) item->m_output_attrs.remove_all();
    OfObjectFactory& factory = dot.get_factory();
    CoreSet<OfObject*> objects;
    if (const OfAttr* list = dot.get_attribute("attributes")) {
        const unsigned count = list->get_value_count();
        for (unsigned i = 0; i < count; ++i) {
            // A path that finds no attribute is skipped, so if it was registered before, it stays
            // in old and is dropped below.
            OfAttr* attr = factory.find_attribute(list->get_string(i));
            if (!attr) continue;
            objects.add(attr->get_parent_object());
            if (item) item->m_output_attrs.add(attr);
            // remove succeeds for an attribute already registered; only a new one needs to be
            // entered. No event is raised, as this merely follows what the object already says.
            if (!old.remove(attr)) update_dot(dot, attr, true, false);
        }
    }
    for (uint32_t i = old.get_count(); i-- > 0;) {
        const OfAttr* attr = old[i];
        // Taken out before feeds_object is asked, so that the attribute does not count for its own
        // owner.
        m_dot_attrs.find(&dot)->remove(attr);
        OfObject* owner = attr->get_parent_object();
        if (!feeds_object(dot, *owner)) unlink_object_dot(*owner, dot);
        // The attribute has lost its dot, so its links have to be worked out again; an attribute
        // without a zone in this view has none to redo.
        if (auto* zone = dynamic_cast<NodalBaseAttr*>(m_nodal->get_graph_node_from_object(*attr)))
            m_nodal->add_pending_attr_links(*zone);
    }
    // The set holds an owner once even if the dot feeds several of its attributes.
    if (OfAttr* outputs = dot.get_attribute("outputs")) outputs->set_object(objects.get_items(), nullptr);
    m_nodal->redraw();
}

// Writes another manager's view of the dot to the dot object, then takes the objects it no longer
// feeds out of the outputs.
void NodalDotManager::conform_object(const NodalDotManager& manager, OfObject& dot, CoreVector<OfObject*>& objects)
{
    CoreArray<CoreString> names;
    manager.get_dot_attrs(dot, names);
    write_attributes(dot, names);
    uint32_t kept = 0;
    // Packs the objects to be removed at the front of the caller's vector. From A, B, C with B
    // still connected, A and C remain, and the caller sees that shortened list after the call.
    for (uint32_t i = 0; i < objects.get_count(); ++i)
        if (!manager.is_connected(dot, *objects[i])) objects[kept++] = objects[i];
    objects.set_count(kept);
    OfAttr* outputs = dot.get_attribute("outputs");
    if (!outputs) return;
    for (uint32_t i = objects.get_count(); i-- > 0;) outputs->remove_object(*objects[i]);
}

// ---- Attribute changes --------------------------------------------------------------------------

void NodalDotManager::on_attr_change(OfObjectFactory& factory, const CoreString&, void*)
{
    // During undo and redo values come back step by step, and a muted manager means a dot's input
    // is being replaced; in both cases an attribute that differs from the input for a moment must
    // not be cut from its dot.
    if (st_muted || factory.get_application().get_command_manager().is_undoing_or_redoing()) return;
    OfObject* object = factory.get_last_event_object();
    if (!object) return;
    CoreSet<OfObject*>* dots = m_object_dots.find(object);
    if (!dots) return;
    const OfAttr* attr = object->get_changing_attr();
    if (!attr) return;
    const OfAttr::Type type = attr->get_type();
    const bool texturable = attr->is_texturable();
    // Other types cannot hold what a dot passes on, so their changes do not matter here.
    if (type != OfAttr::TYPE_OBJECT && type != OfAttr::TYPE_REFERENCE && !texturable) return;
    // Walked backwards because a dot may be removed from the set at the current index.
    for (uint32_t d = dots->get_count(); d-- > 0;) {
        OfObject* dot = (*dots)[d];
        CoreSet<const OfAttr*>* attrs = m_dot_attrs.find(dot);
        if (!attrs || !attrs->contains(attr)) continue;
        OfObject* input = nullptr;
        if (const OfAttr* input_attr = dot->get_attribute("input")) input = input_attr->get_object(0);
        // An input in this state is treated as if the dot had none.
        if (input && input->get_state() == 2) input = nullptr;
        bool refers;
        if (texturable) {
            refers = attr->get_texture(false) == input;
        } else {
            const unsigned count = attr->get_serialized_value_count();
            refers = count > 0 || !input;
            for (unsigned i = 0; i < count && refers; ++i)
                refers = attr->get_serialized_object(i, OfAttr::VALUE_PAGE_LIVE) == input;
        }
        if (refers) continue;
        // The attribute no longer takes its value from the dot's input, so the dot stops feeding
        // it. The object loses the dot as well once none of its other attributes is fed by it.
        attrs->remove(attr);
        if (!feeds_object(*dot, *object)) dots->remove(dot);
    }
    // Left until after the loop, because dots points into the entry that is removed here.
    if (dots->is_empty()) m_object_dots.remove(object);
}

// ---- Cross-view events --------------------------------------------------------------------------

void NodalDotManager::on_dot_connect(GuiApp&, const EventObject::EventInfo& info, void*)
{
    apply_remote_change(info, true);
}

void NodalDotManager::on_dot_disconnect(GuiApp&, const EventObject::EventInfo& info, void*)
{
    apply_remote_change(info, false);
}

void NodalDotManager::apply_remote_change(const EventObject::EventInfo& info, bool connect)
{
    const auto* data = static_cast<const NodalDotEventData*>(info.get_data());
    // The sender hears its own event too and has already made the change, so it skips it.
    if (!data || data->nodal == m_nodal || !data->dot) return;
    auto* item = dynamic_cast<NodalBaseDot*>(m_nodal->get_graph_node_from_object(*data->dot));
    if (!item) return;
    // Unrecorded: the item's list and these tables change, the object is not written.
    m_applying_remote_change = true;
    if (connect) item->add_output_attribute(data->attr, false);
    else item->remove_output_attribute(data->attr, false);
    // Lowered before the links are computed, so the flag covers just the change of the lists and
    // later changes raise events again.
    m_applying_remote_change = false;
    m_nodal->compute_links(*item, true);
    // The attribute the dot no longer feeds keeps no link from it.
    if (!connect && data->attr) m_nodal->update_attr_links(*data->attr);
    m_nodal->redraw();
}

// ---- Removal, creation and renaming -------------------------------------------------------------

void NodalDotManager::forget_pending_dot(OfObject& dot)
{
    // Both pending tables name the dot: one holds its waiting paths, the other lists it under the
    // names of removed objects.
    m_pending_connections.remove(&dot);
    // Collected first: removing keys while walking the table is not allowed.
    CoreVector<CoreString> emptied;
    for (auto& entry : m_pending_objects)
        if (entry.value.remove(&dot) && entry.value.is_empty()) emptied.add(entry.key);
    for (const CoreString& name : emptied) m_pending_objects.remove(name);
}

void NodalDotManager::on_object_remove(OfObjectFactory& factory, const CoreString&, void*)
{
    OfObject* removed = factory.get_last_event_object();
    if (!removed) return;
    // The removed object may itself be a dot. Its owners are gathered first, since its own entry
    // goes before they are unlinked; an owner it shared with another dot keeps its entry.
    if (CoreSet<const OfAttr*>* attrs = m_dot_attrs.find(removed)) {
        CoreSet<OfObject*> parents;
        for (const OfAttr* attr : *attrs) {
            OfObject* owner = attr->get_parent_object();
            if (CoreSet<OfObject*>* dots = m_object_dots.find(owner)) dots->remove(removed);
            parents.add(owner);
        }
        m_dot_attrs.remove(removed);
        for (OfObject* owner : parents) unlink_object_dot(*owner, *removed);
        // The framework destroys a removed object at once: nothing may keep pointing at it.
        forget_pending_dot(*removed);
        m_nodal->redraw();
    } else if (m_pending_connections.contains(removed)) {
        forget_pending_dot(*removed);
    }
    // A dot fed through another dot goes on as any fed object, so that no key outlives it.
    const CoreSet<OfObject*>* fed = m_object_dots.find(removed);
    if (!fed) return;
    // The dot writes below re-enter the managers: walk a copy.
    const CoreSet<OfObject*> dots = *fed;
    for (uint32_t d = dots.get_count(); d-- > 0;) {
        OfObject* dot = dots[d];
        CoreSet<const OfAttr*>* attrs = m_dot_attrs.find(dot);
        if (!attrs) continue;
        bool moved = false;
        for (uint32_t i = attrs->get_count(); i-- > 0;) {
            const OfAttr* attr = (*attrs)[i];
            if (attr->get_parent_object() != removed) continue;
            // Kept as a path and not as a pointer, because the attribute goes away with its
            // object. on_object_create compares these paths with the name of a new object.
            m_pending_connections[dot].add(attr->get_full_name());
            attrs->remove(attr);
            moved = true;
        }
        if (!moved) continue;
        CoreArray<CoreString> names;
        // Read after the removals, so the list written to the dot no longer names attributes of
        // the removed object.
        get_dot_attrs(*dot, names);
        write_attributes(*dot, names);
    }
    // Looked up again, because the writes may have changed the table since the first search. The
    // dots are then filed under the object's name, the one thing a recreated object can be
    // recognised by.
    if (const CoreSet<OfObject*>* still = m_object_dots.find(removed)) {
        m_pending_objects.set(removed->get_full_name(), *still);
        m_object_dots.remove(removed);
    }
}

void NodalDotManager::on_object_create(OfObjectFactory& factory, const CoreString&, void*)
{
    OfObject* created = factory.get_last_event_object();
    if (!created) return;
    const CoreString name = created->get_full_name();
    const CoreSet<OfObject*>* pending = m_pending_objects.find(name);
    if (!pending) return;
    // The writes below re-enter the managers: work on a copy.
    const CoreSet<OfObject*> dots = *pending;
    for (uint32_t d = dots.get_count(); d-- > 0;) {
        OfObject* dot = dots[d];
        // A dot removed in the meantime, or with nothing waiting, is passed over.
        CoreVector<CoreString>* names = m_pending_connections.find(dot);
        if (!names) continue;
        CoreVector<CoreString> matched;
        for (uint32_t i = names->get_count(); i-- > 0;)
            if (starts_with((*names)[i], name)) matched.add((*names)[i]);
        if (matched.is_empty()) continue;
        CoreArray<CoreString> list;
        get_dot_attrs(*dot, list);
        // The dot's present paths come first and the returning ones are appended: with two present
        // and one matched, the list grows to three and the new path goes to index 2.
        const unsigned first = list.get_count();
        list.resize(first + matched.get_count());
        for (uint32_t i = 0; i < matched.get_count(); ++i) list[first + i] = matched[i];
        write_attributes(*dot, list);
        // The write may have changed the pending table, so the earlier pointer cannot be used any
        // more and the entry is fetched again.
        names = m_pending_connections.find(dot);
        if (!names) continue;
        for (uint32_t i = matched.get_count(); i-- > 0;) {
            // Removes one entry per matched path, and the break leaves the loop as soon as the
            // vector has changed.
            for (uint32_t j = 0; j < names->get_count(); ++j)
                if ((*names)[j] == matched[i]) {
                    names->remove_fast(j);
                    break;
                }
        }
        if (names->is_empty()) m_pending_connections.remove(dot);
    }
    // The name has been dealt with. Paths that did not match stay in m_pending_connections under
    // their dot.
    m_pending_objects.remove(name);
}

void NodalDotManager::on_object_rename(OfObjectFactory& factory, const CoreString&, void*)
{
    OfObject* renamed = factory.get_last_event_object();
    if (!renamed) return;
    const CoreSet<OfObject*>* fed = m_object_dots.find(renamed);
    if (!fed) return;
    // The tables are keyed by pointer and survive a rename; just the paths stored on the dots go
    // stale. They are rebuilt from the attributes' present full names. The set is copied first, as
    // the writes can change the table.
    const CoreSet<OfObject*> dots = *fed;
    for (uint32_t d = dots.get_count(); d-- > 0;) {
        CoreArray<CoreString> names;
        get_dot_attrs(*dots[d], names);
        write_attributes(*dots[d], names);
    }
}
