// Runtime slots of contexts and their saved form, re-keyed through loads,
// imports, pastes and renames.
#include "qd_of/of_nodal_position_manager.h"

#include <cstdint>

#include "qd_math/ruzuz_vec.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"

namespace {

// A slot is the context's address written as a number. It stays the same through renames and moves
// of the context, but means nothing in another run, so serialize_slot turns it into a path for
// saving.
CoreString slot_of(const OfContext& context)
{
    CoreString slot;
    slot += static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&context));
    return slot;
}

// Ends in a single slash, so that taking it out of a path leaves the leading slash of the rest.
const CoreString& root_name() { static const CoreString name("project:/"); return name; }

// The root of the path with the root name taken out ("project://a/b" gives "/a/b").
CoreString without_root(const CoreString& path)
{
    CoreString out = path;
    out.replace(root_name(), CoreString(), true);
    return out;
}

} // namespace

OfNodalPositionManager::OfNodalPositionManager(OfApp& app) : m_application(&app)
{
    // Handlers are connected first; the root and default contexts already exist by now, so no add
    // event will announce them and they are recorded by hand.
    connect_handlers();
    OfObjectFactory& factory = get_factory();
    record(factory.get_root());
    record(factory.get_default());
}

OfNodalPositionManager::OfNodalPositionManager(const OfNodalPositionManager& other)
    : EventObject(other), m_application(other.m_application), m_runtime_slots(other.m_runtime_slots),
      m_loaded_contexts(other.m_loaded_contexts), m_loading(other.m_loading), m_import_prefix(other.import_prefix()),
      m_pasted_slots(other.m_pasted_slots)
{
    // A copy follows the same factory as the original.
    connect_handlers();
}

OfNodalPositionManager::~OfNodalPositionManager() = default;

void OfNodalPositionManager::connect_handlers()
{
    OfObjectFactory& factory = get_factory();
    connect(factory, "EVT_ID_OF_ADD_CONTEXT", &OfNodalPositionManager::on_add_context, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &OfNodalPositionManager::on_remove_context, nullptr);
    connect(*m_application, "EVT_ID_APPLICATION_PROJECT_LOAD_START", &OfNodalPositionManager::on_begin_deserialize,
            nullptr);
    connect(factory, "EVT_ID_OF_DESERIALIZED_CONTEXT", &OfNodalPositionManager::on_end_deserialize_contexts, nullptr);
    connect(factory, "EVT_ID_OF_DESERIALIZED_CONTEXT_OBJECTS", &OfNodalPositionManager::on_end_deserialize_objects,
            nullptr);
    connect(factory, "EVT_ID_OF_PASTE_OBJECT", &OfNodalPositionManager::on_paste_object, nullptr);
    connect(factory, "EVT_ID_OF_PASTE_CONTEXT", &OfNodalPositionManager::on_paste_context, nullptr);
    connect(factory, "EVT_ID_OF_OBJECT_RENAME", &OfNodalPositionManager::on_rename_object, nullptr);
}

// Asked of the application each time rather than kept as a pointer.
OfObjectFactory& OfNodalPositionManager::get_factory() const { return m_application->get_factory(); }

unsigned long long OfNodalPositionManager::get_memory_size() const
{
    unsigned long long size = EventObject::get_memory_size() + 9;
    if (!m_runtime_slots.is_dense()) {
        size += 24;
    } else {
        size += 48 + static_cast<unsigned long long>(m_runtime_slots.get_slot_count()) * (4 + 8 + 16);
        for (auto it = m_runtime_slots.begin(); it != m_runtime_slots.end(); ++it)
            size += it.get_value().get_capacity();
    }
    return size + 24;
}

// Overwrites any earlier entry, so a new context at the address of a removed one gets a filled
// slot again.
void OfNodalPositionManager::record(OfContext& context) { m_runtime_slots.set(&context, slot_of(context)); }

const CoreString& OfNodalPositionManager::get_runtime_slot(const OfContext& context) const
{
    // Empty for a context that was not recorded or has been removed. The reference is to the
    // table's own entry, so it turns empty when the context is removed; copy it to keep the value.
    const CoreString* slot = m_runtime_slots.find(const_cast<OfContext*>(&context));
    return slot ? *slot : CoreString::get_null_string();
}

CoreString OfNodalPositionManager::serialize_slot(const CoreString& slot) const
{
    // Text that is not a number is taken to be a path already, such as one deserialize_slot could
    // not resolve, and is saved unchanged.
    if (!slot.is_number()) return slot;
    // Only a recorded, live context is ever read back from its number: a
    // removed context's slot is empty and matches nothing.
    OfContext* context = reinterpret_cast<OfContext*>(static_cast<uintptr_t>(slot.to_ulonglong()));
    const CoreString* recorded = m_runtime_slots.find(context);
    if (!recorded || recorded->is_empty() || *recorded != slot) return CoreString();
    return context->get_full_name();
}

CoreString OfNodalPositionManager::deserialize_slot(const CoreString& text) const
{
    const OfObjectFactory& factory = get_factory();
    OfContext* context = nullptr;
    // Text noted by a paste wins over the path it spells, because the pasted context may bear
    // another name than the one it was copied from. Otherwise the text is looked up as a path,
    // below the import prefix if there is one.
    if (const CoreString* pasted = m_pasted_slots.find(text)) context = factory.context_exists(*pasted);
    else context = factory.context_exists(import_prefix().is_empty() ? text : prefix_name(text));
    if (context) {
        const CoreString& slot = get_runtime_slot(*context);
        if (!slot.is_empty()) return slot;
    }
    // With no context found the saved path is kept, so that it can still be written back by
    // serialize_slot.
    return text;
}

void OfNodalPositionManager::set_import_prefix(const CoreString& path)
{
    m_import_prefix = without_root(path);
    m_import_context = nullptr;
    m_loading = true;
}

void OfNodalPositionManager::set_import_prefix(const OfContext& context)
{
    m_import_prefix = CoreString();
    // Only the context is noted; its name is built on first use in import_prefix(). The context
    // must live until then or until end_import().
    m_import_context = &context;
    m_loading = true;
}

// Fixes a pending prefix as text and lets go of the context pointer. The prefix itself stays in
// force until on_end_deserialize_objects.
void OfNodalPositionManager::end_import() { import_prefix(); }

const CoreString& OfNodalPositionManager::import_prefix() const
{
    if (m_import_context) {
        // The name is built once and the pointer cleared, so later renames of the context do not
        // change the prefix. This happens even though the method is const.
        m_import_prefix = without_root(m_import_context->build_full_name());
        m_import_context = nullptr;
    }
    return m_import_prefix;
}

CoreString OfNodalPositionManager::prefix_name(const CoreString& name) const
{
    return root_name() + import_prefix() + without_root(name);
}

// ---- Handlers -----------------------------------------------------------------------------------

namespace {
OfContext* last_event_context(const OfObjectFactory& factory)
{
    // Two steps: the factory names the context in which the event took place, and that one names
    // the child context concerned.
    const OfContext* holder = factory.get_last_event_context();
    return holder ? holder->get_last_event_context() : nullptr;
}
} // namespace

// The handlers read the factory that sent the event: the application's
// factory may be on its way out while its contexts go.
void OfNodalPositionManager::on_add_context(EventObject& sender, const CoreString&, void*)
{
    OfContext* context = last_event_context(static_cast<OfObjectFactory&>(sender));
    if (!context) return;
    // Contexts made during a load still have positions keyed by saved paths. They are collected
    // here, once each, for on_end_deserialize_contexts to re-key.
    if (m_loading && !m_loaded_contexts.exists(context)) m_loaded_contexts.add(context);
    record(*context);
}

void OfNodalPositionManager::on_remove_context(EventObject& sender, const CoreString&, void*)
{
    OfContext* context = last_event_context(static_cast<OfObjectFactory&>(sender));
    if (!context) return;
    // The entry is emptied rather than removed: an empty slot is what the other methods test for.
    if (CoreString* slot = m_runtime_slots.find(context)) *slot = CoreString();
    // The context is about to go: it is never re-keyed afterwards.
    const unsigned int at = m_loaded_contexts.find(context);
    if (at != CoreVector<OfContext*>::npos) m_loaded_contexts.remove(at);
}

// From here on, added contexts are collected until on_end_deserialize_contexts.
void OfNodalPositionManager::on_begin_deserialize(EventObject&, const CoreString&, void*) { m_loading = true; }

void OfNodalPositionManager::on_end_deserialize_contexts(EventObject&, const EventObject::EventInfo& info, void*)
{
    const OfSerialOptions* options = static_cast<const OfSerialOptions*>(info.get_data());
    if (!options) return;
    // The whole map of pasted names is filled before any context is re-keyed, since one pasted
    // context may hold positions for another that comes later in the list.
    if (options->m_mode & OfSerialOptions::MODE_PASTE) {
        for (auto it = options->m_pasted_contexts.begin(); it != options->m_pasted_contexts.end(); ++it) {
            OfContext* context = it.get_value();
            // Entries noted before their context was made, or whose context is gone, name nothing yet.
            const CoreString* slot = context ? m_runtime_slots.find(context) : nullptr;
            if (!slot || slot->is_empty()) continue;
            if (!m_loaded_contexts.exists(context)) m_loaded_contexts.add(context);
            m_pasted_slots.set(it.get_key(), context->get_full_name());
        }
    }
    for (OfContext* context : m_loaded_contexts) {
        // Keys and values are copied out first, because removing and setting positions changes the
        // table being walked.
        CoreVector<CoreString> slots;
        CoreVector<RUzuzVec3<int>> values;
        for (auto it = context->get_nodal_properties().begin(); it != context->get_nodal_properties().end(); ++it) {
            slots.add(it.get_key());
            values.add(it.get_value());
        }
        for (unsigned int i = 0; i < slots.get_count(); ++i) {
            // The old key goes before the new one is set. An unresolved path comes back unchanged
            // from deserialize_slot, and in the opposite order its position would be deleted right
            // after being set.
            context->remove_position(slots[i]);
            context->set_position(deserialize_slot(slots[i]), values[i].x, values[i].y, values[i].z);
        }
    }
    // Only the collecting ends here. The import prefix and the pasted names stay, so
    // deserialize_slot can still use them until their own events clear them.
    m_loading = false;
    m_loaded_contexts = CoreVector<OfContext*>();
}

void OfNodalPositionManager::on_end_deserialize_objects(EventObject&, const CoreString&, void*)
{
    m_import_prefix = CoreString();
    m_import_context = nullptr;
}

void OfNodalPositionManager::on_paste_context(EventObject&, const EventObject::EventInfo&, void*)
{
    // The pasted names hold for one paste only; left in place, they would redirect the same paths
    // in a later load.
    m_pasted_slots = CoreHashTable<CoreString, CoreString>();
}

void OfNodalPositionManager::on_paste_object(EventObject& sender, const EventObject::EventInfo& info, void*)
{
    const OfSerialOptions* options = static_cast<const OfSerialOptions*>(info.get_data());
    if (!options) return;
    OfObjectFactory& factory = static_cast<OfObjectFactory&>(sender);
    OfObject* object = factory.get_last_event_object();
    if (!object || !object->find_context()) return;
    const CoreString target = get_runtime_slot(*object->find_context());
    // A position the object already has in its new context is kept.
    if (target.is_empty() || object->has_position(target)) return;
    const CoreString* copied_from = options->m_pasted_object_sources.find(object);
    if (!copied_from) return;
    const OfItem* source = nullptr;
    CoreString source_slot;
    // While the original exists, its position in its own context is the one copied to the pasted
    // object.
    if (OfObject* original = factory.object_exists(*copied_from)) {
        if (!original->find_context()) return;
        source = original;
        source_slot = get_runtime_slot(*original->find_context());
    } else {
        // The original is gone: the copy text brought its positions along.
        const OfContext* context = factory.context_exists(CoreString::before_last(*copied_from, '/'));
        if (!context) return;
        source = object;
        source_slot = get_runtime_slot(*context);
    }
    RUzuzVec3<int> position;
    if (source_slot.is_empty() || !source->get_position(source_slot, position)) return;
    object->set_position(target, position.x, position.y, position.z);
}

void OfNodalPositionManager::on_rename_object(EventObject& sender, const EventObject::EventInfo& info, void*)
{
    // The event carries the full name from before the rename, while the object already answers
    // with its new context.
    const CoreString* previous = static_cast<const CoreString*>(info.get_data());
    if (!previous) return;
    OfObjectFactory& factory = static_cast<OfObjectFactory&>(sender);
    OfObject* object = factory.get_last_event_object();
    if (!object || !object->find_context()) return;
    const OfContext* old_context = factory.context_exists(CoreString::before_last(*previous, '/'));
    const OfContext* new_context = object->find_context();
    if (!old_context || old_context == new_context) return;
    const CoreString& target = get_runtime_slot(*new_context);
    const CoreString& old_slot = get_runtime_slot(*old_context);
    if (target.is_empty() || old_slot.is_empty() || object->has_position(target)) return;
    RUzuzVec3<int> position;
    // The position under the old slot is not removed, so a move back finds it again.
    if (object->get_position(old_slot, position)) object->set_position(target, position.x, position.y, position.z);
}
