/*
 * Keeps a tree of named contexts, each holding its child contexts and objects in one table: an
 * index maps a name to a slot, and a separate list gives the order of the slots. An instance
 * shares its source's table, engine and options, so adding and looking up go to the source first.
 * Adding settles a free name, stores the item and sends an event; renaming and moving take the
 * item out, change its name and put it back, because the index is keyed by name. Item events climb
 * through cached links to the engines that hear them, and those links have to be refreshed,
 * parents first, when a context moves. Renames and moves asked for during an evaluation can be
 * queued as commands that call the same method again.
 */
#include "qd_of/of_context.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "qd_base/core_identifier.h"
#include "qd_base/core_log.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_app.h"
#include "qd_of/of_command.h"
#include "qd_system/sys_lock.h"
#include "qd_of/private/of_context_lock.h"

CORE_IMPLEMENT_CLASS(OfContext, OfItem)

namespace {
// These back accessors that return a const reference, such as is_object and get_attribute_count.
// Returning a literal there would hand the caller a reference to a temporary that is already gone.
const bool s_true = true;
const bool s_false = false;
const unsigned int s_no_attributes = 0;

// Both tables lead to the same getter. An engine whose serial name is empty is entered in by_class
// only, so it can be set by class but not found by serial name.
struct EngineRegistry {
    CoreHashTable<const CoreClassInfo*, OfContextEngine::DescriptorGetter> by_class;
    CoreHashTable<CoreString, OfContextEngine::DescriptorGetter> by_serial_name;
};
EngineRegistry& engine_registry()
{
    // Built on the first call, so an engine registered from another file's static initialiser
    // finds the registry ready, whatever order those initialisers run in.
    static EngineRegistry registry;
    return registry;
}

} // namespace

// A slot holds a context or an object, not both. A slot whose item was detached holds neither and
// gives null here, which is how the loops over the table recognise a hole.
OfItem* OfContext::Item::get() const
{
    if (context) return context.get();
    return object.get();
}

// ---- Engines ------------------------------------------------------------------------

void OfContext::register_engine(const CoreClassInfo& engine_class, OfContextEngine::DescriptorGetter descriptor)
{
    if (!engine_class.is_kindof(OfContextEngine::class_info())) {
        CORE_LOG_WARNING("Failed to register context engine: the specified class info (" << engine_class.get_name()
                                                                                        << ") is not a OfContextEngine class info.\n");
        return;
    }
    if (!descriptor) {
        CORE_LOG_WARNING("Failed to register context engine '" << engine_class.get_name()
                                                               << "': no creation callback specified.\n");
        return;
    }
    EngineRegistry& registry = engine_registry();
    // The first registration of a class wins; a second one is refused and leaves both tables as
    // they were.
    if (registry.by_class.contains(&engine_class)) {
        CORE_LOG_WARNING("Context engine '" << engine_class.get_name() << "' is already registered.\n");
        return;
    }
    registry.by_class.set(&engine_class, descriptor);
    // The getter is called during registration itself, so it has to be able to deliver its
    // descriptor at that moment, before any engine of the class is created.
    const CoreString& serial_name = descriptor().serial_name;
    if (!serial_name.is_empty()) registry.by_serial_name.set(serial_name, descriptor);
}

const OfContextEngine::Descriptor* OfContext::get_engine_descriptor(const CoreClassInfo& engine_class)
{
    const OfContextEngine::DescriptorGetter* getter = engine_registry().by_class.find(&engine_class);
    // The address is that of the descriptor the getter refers to, not of the table entry, so
    // registering more engines does not move it.
    return getter ? &(*getter)() : nullptr;
}

const OfContextEngine::Descriptor* OfContext::get_engine_descriptor(const CoreString& serial_name)
{
    const OfContextEngine::DescriptorGetter* getter = engine_registry().by_serial_name.find(serial_name);
    return getter ? &(*getter)() : nullptr;
}

bool OfContext::is_valid_serial_name(const CoreString& name) { return get_engine_descriptor(name) != nullptr; }

namespace {
// Falls back to the unknown engine when the class is not registered or its descriptor has no
// creation callback, so a context can still be built. The raw pointer from the callback is owned
// by the returned unique_ptr.
std::unique_ptr<OfContextEngine> create_engine_for(OfContext& context, const CoreClassInfo& engine_class)
{
    const OfContextEngine::Descriptor* descriptor = OfContext::get_engine_descriptor(engine_class);
    if (!descriptor || !descriptor->create_engine) {
        CORE_LOG_WARNING("Failed to create engine: '" << engine_class.get_name()
                                                      << "' not found.\nCreating a Unknown engine instead.\n");
        return std::unique_ptr<OfContextEngine>(OfUnknownContextEngine::create_engine(context));
    }
    return std::unique_ptr<OfContextEngine>(descriptor->create_engine(context));
}
} // namespace

bool OfContext::set_engine(const CoreClassInfo& engine_class, ParserGroup* settings)
{
    const OfContextEngine::DescriptorGetter* found = engine_registry().by_class.find(&engine_class);
    OfContextEngine::DescriptorGetter getter = found ? *found : nullptr;
    // Everything that can be refused is checked before the engine is rebuilt, so on false the
    // context keeps the engine it had. This overload rebuilds even when the class is the one
    // already in place.
    if (!getter || !getter().create_engine) {
        CORE_LOG_WARNING("Failed set engine on context '" << get_full_name() << "': engine'" << engine_class.get_name()
                                                          << "' not found.\n");
        return false;
    }
    _recreate_engine(getter, settings);
    return true;
}

bool OfContext::set_engine(const CoreString& serial_name, ParserGroup* settings)
{
    const OfContextEngine::Descriptor* current = get_engine_descriptor(get_engine().get_class_info());
    // Asking for the serial name already in place succeeds at once: nothing is rebuilt and
    // settings is not read.
    if (current && current->serial_name == serial_name) return true;
    const OfContextEngine::Descriptor* descriptor = get_engine_descriptor(serial_name);
    if (!descriptor || !descriptor->class_info) {
        CORE_LOG_WARNING("Failed set engine on context '" << get_full_name() << "': engine'" << serial_name
                                                          << "' not found.\n");
        return false;
    }
    return set_engine(*descriptor->class_info, settings);
}

// ---- Construction -----------------------------------------------------------------------

OfContext::OfContext(OfObjectFactory& factory, const CoreClassInfo& engine_class, const CoreString& name,
                     OfContext* parent, OfContext* source)
    : OfItem(factory), m_parent(parent), m_source(source ? &source->source() : nullptr),
      m_lock(std::make_unique<SysThreadLockRecursive>())
{
    set_name(name);
    if (m_source) {
        // Instances share the source's table, engine and shared flags.
        m_source->m_instances.add(this);
        // Flags in s_instance_flags belong to each instance and start cleared; the others are
        // copied from the source. The word is written directly, so no flag event is sent during
        // construction.
        flag_word() = m_source->get_flags() & ~s_instance_flags;
    } else {
        m_engine = create_engine_for(*this, engine_class);
    }
    // Needs m_source or m_engine to be set, since it reads the engine to decide whether this
    // context hears events.
    update_engine_links();
    set_name_dirty();
}

// Reads the parent's links rather than walking up, so the parent's must be right first. The
// override link keeps the outermost override engine, while the two hearer links keep the nearest
// context, this one included. Example: if P hears and overrides, and its child C has an engine
// that does neither, C takes P as outer override and item hearer, and P's own m_other_hearer as
// its other hearer.
void OfContext::update_engine_links()
{
    const OfContextEngine* engine = m_source ? m_source->m_engine.get() : m_engine.get();
    const bool overrides = engine && engine->is_override_engine();
    const bool hears = engine && engine->hears_item_events();
    OfContext* outer = m_parent ? m_parent->m_outer_override : nullptr;
    m_outer_override = outer ? outer : (overrides ? this : nullptr);
    m_item_hearer = hears ? this : (m_parent ? m_parent->m_item_hearer : nullptr);
    // An override engine is left out of this link, so on its context the link points above it.
    // hand_item_event_up relies on that to move on.
    m_other_hearer = hears && !overrides ? this : (m_parent ? m_parent->m_other_hearer : nullptr);
}

// Call after m_parent changes. Each context below caches links derived from its ancestors, so all
// of them are computed again, with a stack instead of recursion.
void OfContext::refresh_engine_links()
{
    // Parents before their children; an instance below is met again through
    // its parent's table, after that parent.
    std::vector<OfContext*> pending{this};
    while (!pending.empty()) {
        OfContext* context = pending.back();
        pending.pop_back();
        context->update_engine_links();
        for (OfContext* instance : context->m_instances) pending.push_back(instance);
        // The table is locked only while the children are collected, one context at a time. Order
        // does not matter here, so m_items is read directly; holes have a null context and are
        // passed over.
        OfContextScopedLock lock(*context->m_lock);
        for (const Item& item : context->m_items)
            if (item.context && item.context->m_parent == context) pending.push_back(item.context.get());
    }
}

OfContext::~OfContext()
{
    // Takes this context's rules out of the count behind any_cams_held, which create_object uses
    // to skip its walk up the tree.
    count_held_cams(-static_cast<int64_t>(m_cams.size()));
    if (m_source) m_source->m_instances.remove(m_source->m_instances.find(this));
    // The instances outlive their source here, so their pointer to it is cleared rather than left
    // dangling.
    for (OfContext* instance : m_instances) instance->m_source = nullptr;
    // Whatever is still held goes now, objects before the contexts they may refer to.
    for (Item& item : m_items) {
        if (!item.object) continue;
        // The index key views the item's name, so the entry has to go while the item still exists.
        m_item_index.remove(item.object->get_name());
        discard_object(std::move(item.object));
    }
    for (Item& item : m_items) {
        if (!item.context) continue;
        m_item_index.remove(item.context->get_name());
        item.context.reset();
    }
    m_items.clear();
    // The options object is not in the item table, so the loops above do not reach it. It goes
    // through discard_object because it too is linked into its class's list.
    if (m_options) discard_object(std::move(m_options));
}

// Use this instead of simply dropping the pointer: the class keeps a list of its objects, and an
// entry not removed first would point at a deleted object.
void OfContext::discard_object(std::unique_ptr<OfObject> object)
{
    if (object->m_class_link) {
        object->get_class().m_objects.remove(object->m_class_link);
        object->m_class_link = nullptr;
    }
    object.reset();
}

// ---- Navigation --------------------------------------------------------------------------

bool OfContext::is_root() const { return this == &get_factory().get_root(); }

const CoreString& OfContext::get_default_context_name()
{
    static const CoreString name("default");
    return name;
}
const CoreString& OfContext::get_global_context_name()
{
    static const CoreString name("global");
    return name;
}
const CoreString& OfContext::get_options_object_name()
{
    static const CoreString name("__context_options__");
    return name;
}

const CoreString& OfContext::get_full_name() const
{
    // The name is built only when no cached one exists; set_name_dirty drops the cache here and in
    // everything below.
    if (const CoreString* cached = get_cached_full_name()) return *cached;
    FullNameBuild build;
    return install_full_name(new CoreString(build_full_name()));
}

// Two walks up the tree: the first adds up the length, the second fills the buffer backwards. For
// "cam" below a root named "scene" the length is 3 + 1 + 5 = 9; "cam" is written at 6, the slash
// at 5 and "scene" at 0.
CoreString OfContext::build_full_name() const
{
    FullNameBuild build;
    // From the names up to the root, without keeping the full names of the
    // contexts above: in a deep tree each is as long as its depth. Written
    // from its end, each name before the one after it.
    unsigned int length = 0;
    for (const OfContext* context = this; context; context = context->m_parent)
        length += context->get_name().get_length() + (context->m_parent ? 1 : 0);
    CoreString name;
    name.set_length(length);
    char* at = name.get_data_ptr() + length;
    for (const OfContext* context = this; context; context = context->m_parent) {
        const CoreString& part = context->get_name();
        at -= part.get_length();
        std::memcpy(at, part.get_data(), part.get_length());
        if (context->m_parent) *--at = '/';
    }
    return name;
}

// Must run after a change of name or parent, because the full names of the options object and of
// each item below contain this context's name.
void OfContext::set_name_dirty()
{
    {
        NameChange change;
        forget_full_name();
    }
    // A context's full name is made from the names above it, not from its
    // parent's kept one: those below may be kept while this one is not.
    if (m_options) m_options->set_name_dirty();
    // The lock stays held while the children are marked, and each child context takes its own in
    // turn, so locks are taken from parent to child.
    OfContextScopedLock lock(*m_lock);
    for (uint32_t slot : m_order)
        if (OfItem* item = m_items[slot].get()) item->set_name_dirty();
}

bool OfContext::is_child_of(const OfContext& other, const bool& through_instances) const
{
    for (const OfContext* c = m_parent; c; c = c->m_parent)
        if (c == &other) return true;
    if (through_instances)
        for (const OfContext* instance : m_instances)
            if (instance->is_child_of(other, true)) return true;
    return false;
}

// ---- Item table ----------------------------------------------------------------------------

void OfContext::insert_item(Item item)
{
    OfContextScopedLock lock(*m_lock);
    // Compaction renumbers the slots, so it has to come before the new slot number is computed.
    if (m_hole_count > s_max_holes) compact_items();
    OfItem* added = item.get();
    // The new item is counted before it is known whether it replaces another; the replacement
    // branch below takes the old item off its own count, which may be the other one when a context
    // replaces an object.
    if (item.context) ++m_context_count; else ++m_object_count;
    const CoreString& name = added->get_name();
    // One pass over the index: the slot of a new name is made here.
    const uint32_t slot_count = static_cast<uint32_t>(m_items.size());
    const uint32_t held = m_item_index.get_count();
    // The lookup creates the entry if the name is new. An unchanged count therefore means that the
    // name was already held, and slot then carries the number of the item in place.
    uint32_t& slot = m_item_index[name];
    if (m_item_index.get_count() == held) {
        CORE_LOG_WARNING("Key (" << name << ")was already existing in the dictionnary, data has been substituted !\n");
        // The replaced item leaves the counts and is deleted, never leaked;
        // the key views the new item's name from now on.
        const uint32_t at = slot;
        m_item_index.remove(name);
        m_item_index.set(name, at);
        // The old item is moved out and kept until the new one is in its slot, so the table is
        // already consistent when the old one is destroyed. The slot number is reused, and m_order
        // needs no change: the new item takes the old one's position.
        Item replaced = std::move(m_items[at]);
        m_items[at] = std::move(item);
        if (replaced.context) {
            --m_context_count;
            replaced.context.reset();
        } else if (replaced.object) {
            --m_object_count;
            discard_object(std::move(replaced.object));
        }
        return;
    }
    slot = slot_count;
    m_items.push_back(std::move(item));
    m_order.push_back(slot_count);
}

// Hands ownership to the caller and leaves a hole in m_items, so the other slot numbers stay
// valid. The item is matched by address as well as by name: if another item holds the name, or
// none does, the result is empty and nothing changes. It must run before the item is renamed, as
// it looks it up under its current name.
OfContext::Item OfContext::detach_item(const OfItem& item)
{
    OfContextScopedLock lock(*m_lock);
    Item detached;
    const uint32_t* slot = m_item_index.find(item.get_name());
    if (!slot || m_items[*slot].get() != &item) return detached;
    detached = std::move(m_items[*slot]);
    m_item_index.remove(item.get_name());
    // A hint says that the names before it are held. Freeing a name breaks that: with "a1" and
    // "a2" held and a hint from "a1" to "a3", detaching "a2" would leave a free name that later
    // searches skip.
    for (auto& hints : m_name_hints)
        if (hints) hints->remove_all();
    ++m_hole_count;
    if (detached.context) --m_context_count; else --m_object_count;
    if (m_hole_count > s_max_holes) compact_items();
    return detached;
}

// Drops the holes and stores the items in their display order, so slot and position become equal.
// With m_order 2, 0, 1 and a hole in slot 0, old slot 2 becomes 0, old slot 1 stays 1, and m_order
// becomes 0, 1. No slot number read before the call may be used after it. The callers hold m_lock.
void OfContext::compact_items()
{
    std::vector<Item> items;
    items.reserve(m_items.size() - m_hole_count);
    for (uint32_t slot : m_order)
        if (m_items[slot].get()) items.push_back(std::move(m_items[slot]));
    m_items = std::move(items);
    m_order.resize(m_items.size());
    m_item_index.remove_all();
    for (uint32_t i = 0; i < m_items.size(); ++i) {
        m_order[i] = i;
        m_item_index.set(m_items[i].get()->get_name(), i);
    }
    m_hole_count = 0;
}

void OfContext::attach_context_item(std::unique_ptr<OfContext> child) { insert_item({std::move(child), nullptr}); }

void OfContext::attach_object_item(std::unique_ptr<OfObject> object) { insert_item({nullptr, std::move(object)}); }

// Objects and contexts have separate hints because each search stops at different items: a search
// for an object passes over a pending context, which a search for a context would claim.
const CoreString* OfContext::find_name_hint(const CoreString& requested, const bool& context) const
{
    const auto& hints = m_name_hints[context ? 1 : 0];
    return hints ? hints->find(requested) : nullptr;
}

void OfContext::set_name_hint(const CoreString& requested, const CoreString& given, const bool& context)
{
    auto& hints = m_name_hints[context ? 1 : 0];
    if (!hints) hints = std::make_unique<CoreHashTable<CoreString, CoreString>>();
    hints->set(requested, given);
}

// Without hints the next search starts from the name asked for and records its stopping point
// again, so this costs time but loses nothing. It is needed when a held item becomes claimable
// without leaving the table.
void OfContext::forget_name_hints()
{
    OfContextScopedLock lock(*m_lock);
    for (auto& hints : m_name_hints)
        if (hints) hints->remove_all();
}

// The lock covers the lookup only. The returned pointer is not owned by the caller and is valid
// only while the item stays in the table.
OfItem* OfContext::find_item(const CoreString& name) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    const uint32_t* index = table.m_item_index.find(name);
    return index ? table.m_items[*index].get() : nullptr;
}

bool OfContext::is_empty() const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    // Counted from the index, because m_items may still contain holes after its last item has
    // left.
    return table.m_item_index.get_count() == 0;
}

// Passes over each held name, pending items included, unlike settle_name, which can claim one.
// When an item is being renamed it must be detached first, or its own entry would count as taken.
void OfContext::ensure_unique_name(CoreString& name) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    // Each try counts on from the last: "a1" taken gives "a2".
    while (table.m_item_index.contains(name)) table.m_name_server.generate_name(name, name);
}

// ---- Adding --------------------------------------------------------------------------------

OfObject* OfContext::add_object(const CoreString& name, const CoreString& class_name, const int& flags, const State& state)
{
    OfContext& table = source();
    if (&table != this) return table.add_object(name, class_name, flags, state);
    OfClass* cls = get_factory().get_classes().get(class_name);
    if (!cls) {
        CORE_LOG_WARNING("OfContext.create_object: In context '" << get_full_name() << "', failed to create object '"
                                                                 << name << "': class '" << class_name
                                                                 << "' not found.\n");
        // Kept under the stand-in class, remembering what was asked, as a read does.
        OfClass* unknown = class_name != "Unknown" ? get_factory().get_classes().get("Unknown") : nullptr;
        if (!unknown) return nullptr;
        OfObject* object = create_object(name, *unknown, flags, state);
        if (object) object->set_custom_data(CoreCustomData::get_custom_data_key("UnknownAskedClass"), class_name);
        return object;
    }
    return create_object(name, *cls, flags, state);
}


// Finds the name to use and returns the held item that claim accepts, or null when the name is
// free. On return unique points at the settled name, either the caller's string or renamed.
// Example: with "a1" held and not claimable, asking for "a1" gives "a2" and records that; once
// "a2" is taken, the next request starts at "a2" and reaches "a3". Both callers hold m_lock during
// the search.
template <class Claim>
OfItem* OfContext::settle_name(const CoreString*& unique, CoreString& renamed, const bool& context, Claim&& claim)
{
    // The names before the hint were held by items that the search passed
    // over when it last stopped there: it goes on from it.
    const CoreString* hint = find_name_hint(*unique, context);
    CoreString requested;
    if (hint && *hint != *unique) {
        // The asked name is saved before renamed is overwritten, because add_context passes the
        // same string as both unique and renamed.
        requested = *unique;
        renamed = *hint;
        unique = &renamed;
    }
    OfItem* claimed = nullptr;
    while (OfItem* held = find_item(*unique)) {
        if (claim(*held)) {
            claimed = held;
            break;
        }
        if (requested.is_empty()) requested = *unique;
        // The caller's name is const and may be its own string, so it is copied into renamed once
        // and only the copy is counted on.
        if (unique != &renamed) {
            renamed = *unique;
            unique = &renamed;
        }
        m_name_server.generate_name(renamed, renamed);
    }
    // requested is filled only when the search left the name asked for, so a name that was free or
    // claimed at once records no hint.
    if (!requested.is_empty()) set_name_hint(requested, *unique, context);
    return claimed;
}

OfObject* OfContext::create_object(const CoreString& name, OfClass& cls_ref, const int& flags, const State& state)
{
    OfClass* cls = &cls_ref;
    // Most names are identifiers already and are used as they are; a name
    // that has to change is worked on in a copy.
    CoreString renamed;
    const CoreString* unique = &name;
    if (!core_is_identifier(name)) {
        renamed = name.get_identifier();
        // A name with nothing usable in it ends up empty and is replaced by the class's default
        // object name, which is then made unique like any other.
        if (renamed.is_empty()) renamed = cls->get_object_default_name();
        unique = &renamed;
    }
    OfObject* pending = nullptr;
    {
        OfContextScopedLock lock(*m_lock);
        // Besides testing for a pending object, the claim clears the zombie flag on each object
        // the search meets, also on those it then passes over.
        OfItem* held = settle_name(unique, renamed, false, [](OfItem& item) {
            OfObject* object = item.to_object();
            if (!object) return false;
            object->desactivate_flag(FLAG_ZOMBIE);
            return object->is_pending();
        });
        pending = held ? held->to_object() : nullptr;
        if (pending && &pending->get_class() == cls) {
            // The placeholder becomes the object asked for.
            pending->desactivate_flag(FLAG_PENDING | FLAG_STATIC);
            pending->activate_flag(flags);
            pending->set_state(state);
            pending->set_parent_disabled(is_disabled());
            return pending;
        }
    }
    // A placeholder of another class leaves the table; it dies once its
    // references point at the object that replaces it.
    Item placeholder;
    if (pending) {
        // The listeners below may change the text the name was given in.
        if (unique != &renamed) {
            renamed = name;
            unique = &renamed;
        }
        // Sent after the lock is released and before the placeholder is detached, so listeners can
        // still find it under its name.
        send_event("EVT_ID_OF_PENDING_PROMOTE", pending, nullptr);
        pending->send_event("EVT_ID_OF_OBJECT_DESTROY");
        send_event("EVT_ID_OF_REMOVE_OBJECT", pending, nullptr);
        // Frees the name, so the new object can take the placeholder's name without being counted
        // on to another one.
        placeholder = detach_item(*pending);
    }
    std::unique_ptr<OfObject> owned(new OfObject(*unique, *this, cls));
    // Ownership moves into the table below, so the plain pointer is kept for the rest of the
    // method.
    OfObject* object = owned.get();
    object->flag_word() = flags;
    OfObject& proto = cls->get_proto();
    object->set_source(&proto);
    object->add_source_attributes(proto);
    // The link is kept on the object so that discard_object and detach_object_item can remove it
    // from the class's list later.
    object->m_class_link = cls->m_objects.add(object);
    attach_object_item(std::move(owned));
    if (placeholder.object) {
        // Both objects must exist at this point: references are moved to the new object first, and
        // only then is the old one destroyed.
        placeholder.object->replace_dependencies(*object);
        discard_object(std::move(placeholder.object));
    }
    // Static, so the event name is not built anew for each object added.
    static const CoreString s_add_object("EVT_ID_OF_ADD_OBJECT");
    if (!is_mute() && !object->is_private()) send_event(s_add_object, object, nullptr);
    object->set_state(state);
    if (is_disabled()) object->set_parent_disabled(true);
    // The rules of this context and those above it select the new object's
    // attributes too; most scenes have none, and then there is no walk up.
    if (any_cams_held())
        for (const OfContext* context = this; context; context = context->get_parent())
            if (context->get_cam_count() > 0) {
                // The walk only establishes that some context on the way up holds rules. The call
                // is made once, on this context, whichever one that was, and then the walk ends.
                _apply_cams(object);
                break;
            }
    return object;
}

OfObject* OfContext::add_generic_object(const CoreString& name, const int& flags)
{
    return add_object(name, "Generic", flags, 0);
}


// An engine name that is not registered, or that leads to the unknown engine, is refused here with
// null; the overload taking a class falls back to the unknown engine instead.
OfContext* OfContext::add_context(const CoreString& name, const CoreString& engine_name)
{
    const OfContextEngine::Descriptor* descriptor = get_engine_descriptor(engine_name);
    if (!descriptor || !descriptor->class_info || descriptor->class_info->is_kindof(OfUnknownContextEngine::class_info())) {
        CORE_LOG_WARNING("OfContext.add_context: Failed to add context '" << name << "' in context '" << get_full_name()
                                                                         << "': engine '" << engine_name
                                                                         << "' not found.\n");
        return nullptr;
    }
    return add_context(name, descriptor->class_info);
}

OfContext* OfContext::add_context(const CoreString& name, const CoreClassInfo* engine_class)
{
    OfContext& table = source();
    if (&table != this) return table.add_context(name, engine_class);
    OfApp& app = get_application();
    // Waiting is only safe from the application thread: an evaluation
    // thread that adds a context would wait for itself.
    if (is_protected() && app.is_evaluating()) app.stop_evaluation(app.is_app_thread());
    // Without an engine class the context gets the project engine.
    const CoreClassInfo& engine = engine_class ? *engine_class : OfProjectContextEngine::class_info();
    CoreString unique = name.get_identifier();
    OfContext* context = nullptr;
    bool announce = true;
    {
        // Held from the search until the new context is in the table, so no other thread can take
        // the settled name in between.
        OfContextScopedLock lock(*m_lock);
        const CoreString* settled = &unique;
        OfItem* held = settle_name(settled, unique, true, [](OfItem& item) {
            OfContext* pending = item.to_context();
            return pending && pending->is_pending();
        });
        if (held) {
            OfContext* pending = held->to_context();
            // Read before the flags change. A claimed placeholder is announced only if it was
            // private, whereas a newly made context is announced in each case.
            announce = pending->is_private();
            pending->desactivate_flag(FLAG_PENDING | FLAG_ZOMBIE | FLAG_STATIC);
            // m_source has to be tested first, because an instance has no engine of its own and
            // m_engine is null there. An engine of a class derived from the one asked for is kept.
            if (!pending->m_source && !pending->m_engine->is_kindof(engine)) pending->set_engine(engine, nullptr);
            context = pending;
        }
        if (!context) {
            std::unique_ptr<OfContext> owned(new OfContext(get_factory(), engine, unique, this, nullptr));
            context = owned.get();
            // The context enters the table before its options are populated and its engine
            // initialised, so code run by those steps can already find it by name.
            attach_context_item(std::move(owned));
            context->populate_options();
            context->m_engine->init(nullptr);
        }
    }
    if (announce) send_event("EVT_ID_OF_ADD_CONTEXT", context, nullptr);
    if (is_disabled()) context->set_parent_disabled(true);
    return context;
}

// ---- Renaming --------------------------------------------------------------------------------

namespace {
// The name is copied because the caller's string may be gone when the command runs. The context is
// only pointed at, so it has to live until then.
struct RenameData : OfCommandData {
    OfContext* context = nullptr;
    CoreString name;
};
void replay_rename(OfCommandData* data)
{
    // The cast holds because rename queues this callback together with a RenameData and nothing
    // else.
    RenameData& rename = static_cast<RenameData&>(*data);
    rename.context->rename(rename.name);
}
} // namespace

// False does not only mean failure: it is also returned when the rename was queued, and when the
// identifier made from name equals the current name. On success the final name can differ from the
// one asked for, as it is made unique in the parent.
bool OfContext::rename(const CoreString& name)
{
    if (name.is_empty()) return false;
    OfApp& app = get_application();
    if (is_protected() && app.is_evaluating()) {
        std::unique_ptr<RenameData> data = std::make_unique<RenameData>();
        data->context = this;
        data->name = name;
        get_factory().add_command(&replay_rename, data.release());
        app.stop_evaluation(false);
        return false;
    }
    get_factory().flush();
    CoreString unique = name.get_identifier();
    if (unique == get_name()) return false;
    CoreString old_name = get_name();
    if (m_parent) {
        // Detached under the old name, then renamed, then inserted. Renaming in place would leave
        // the index with an entry for a name the item no longer has.
        Item item = m_parent->detach_item(*this);
        m_parent->ensure_unique_name(unique);
        set_name(unique);
        set_name_dirty();
        m_parent->insert_item(std::move(item));
    } else {
        // The root has no parent table, so no other name can clash with its own.
        set_name(unique);
        set_name_dirty();
    }
    // The event carries the old short name, whereas propagate_rename_event sends full names for
    // the same event.
    send_event("EVT_ID_OF_RENAME_CONTEXT", nullptr, &old_name);
    return true;
}

namespace {
struct CmdDataRenameObject : OfCommandData {
    OfContext* context = nullptr;
    CoreString path;
    CoreString name;
};
void replay_rename_object(OfCommandData* data)
{
    auto& rename = static_cast<CmdDataRenameObject&>(*data);
    rename.context->rename_object(rename.path, rename.name);
}
} // namespace

bool OfContext::rename_object(OfObject& object, const CoreString& name) { return rename_object(object.get_name(), name); }

bool OfContext::rename_object(const CoreString& path, const CoreString& name)
{
    OfApp& app = get_application();
    // Unlike rename and set_parent, this is put off during any evaluation, whether or not the
    // context is protected.
    if (app.is_evaluating()) {
        app.stop_evaluation(false);
        auto data = std::make_unique<CmdDataRenameObject>();
        data->context = this;
        // The path is stored rather than the object, so the replay looks the object up again and
        // reports it missing if it has gone in the meantime.
        data->path = path;
        data->name = name;
        get_factory().add_command(&replay_rename_object, data.release());
        return false;
    }
    get_factory().flush();
    OfObject* object = object_exists(path);
    if (!object) {
        CORE_LOG_WARNING("OfContext.rename_object: Object '" << path << "' does not exist.\n");
        return false;
    }
    OfContext* table = object->get_context();
    // An embedded object is not in the context's table, so it cannot be detached from it and
    // renames itself instead.
    if (object->is_embedded() || !table) return object->rename(name);
    CoreString unique = name.get_identifier();
    if (unique.is_empty() || unique == object->get_name()) return false;
    // Rules may name the object: they are undone and done again under the new name.
    _unapply_cams(object);
    Item item = table->detach_item(*object);
    table->ensure_unique_name(unique);
    // Taken before set_name and copied, since the event below needs the full name as it was.
    CoreString old_full_name = object->get_full_name();
    object->set_name(unique);
    object->set_name_dirty();
    table->insert_item(std::move(item));
    _apply_cams(object);
    object->send_event("EVT_ID_OF_OBJECT_RENAME", nullptr, &old_full_name);
    return true;
}

namespace {
// Both contexts are only pointed at, so both have to exist when the command is replayed.
struct SetParentData : OfCommandData {
    OfContext* context = nullptr;
    OfContext* parent = nullptr;
};
void replay_set_parent(OfCommandData* data)
{
    SetParentData& move = static_cast<SetParentData&>(*data);
    move.context->set_parent(*move.parent);
}
} // namespace

void OfContext::set_parent(OfContext& parent)
{
    OfApp& app = get_application();
    if (is_protected() && app.is_evaluating()) {
        std::unique_ptr<SetParentData> data = std::make_unique<SetParentData>();
        data->context = this;
        data->parent = &parent;
        get_factory().add_command(&replay_set_parent, data.release());
        app.stop_evaluation(false);
        return;
    }
    get_factory().flush();
    // Items live in the source's table, so a move below an instance ends up below its source.
    OfContext& target = parent.source();
    if (&target == m_parent) return;
    // A context never goes below itself.
    if (&target == this || target.is_child_of(*this, false)) {
        CORE_LOG_WARNING("OfContext.set_parent: Context '" << get_full_name() << "' cannot be moved below '"
                                                           << target.get_full_name() << "'.\n");
        return;
    }
    const CoreString old_full_name = get_full_name();
    Item item;
    if (m_parent) {
        // Sent before the item is detached, while the context can still be found in its old
        // parent.
        m_parent->send_event("EVT_ID_OF_REMOVE_CONTEXT", this, nullptr);
        item = m_parent->detach_item(*this);
    }
    if (!item.context) return; // only contexts held by a table move
    // From here the order matters: the links are computed from the new parent, the name is made
    // unique among the new siblings, the kept full names are dropped, and only then is the context
    // entered in the index under its final name.
    m_parent = &target;
    refresh_engine_links();
    CoreString unique = get_name();
    target.ensure_unique_name(unique);
    set_name(unique);
    set_name_dirty();
    target.insert_item(std::move(item));
    target.send_event("EVT_ID_OF_ADD_CONTEXT", this, nullptr);
    propagate_rename_event(old_full_name);
    set_parent_disabled(target.is_disabled());
}

// Tells the items below, not this context itself, what their full names were. With old_full_name
// "p/a", an object "b" receives "p/a/b" and the contents of a context "c" receive names starting
// with "p/a/c".
void OfContext::propagate_rename_event(const CoreString& old_full_name)
{
    OfContext& table = source();
    // The items are collected under the lock and told after it is released, so listeners do not
    // run with this table locked by the loop.
    CoreVector<OfItem*> items;
    {
        OfContextScopedLock lock(*table.m_lock);
        for (uint32_t slot : table.m_order)
            if (OfItem* item = table.m_items[slot].get())
                if (OfItem::enabled_flags_mask.passes(item->get_flags())) items.add(item);
    }
    for (OfItem* item : items) {
        CoreString old_name = old_full_name + "/" + item->get_name();
        if (OfContext* context = item->to_context()) {
            // An instance shows its source's content, so neither it nor what it shows is told
            // here.
            if (context->is_instance()) continue;
            context->send_event("EVT_ID_OF_RENAME_CONTEXT", nullptr, &old_name);
            context->propagate_rename_event(old_name);
        } else if (OfObject* object = item->to_object()) {
            object->send_event("EVT_ID_OF_OBJECT_RENAME", nullptr, &old_name);
        }
    }
}

// from and to are positions among the live items, not slot numbers. With live slots 0, 2, 5, 7,
// moving 0 to 2 first leaves 2, 5, 7 and then gives 2, 5, 0, 7, so the item ends exactly at
// position to. Positions out of range leave the order alone, but the event is still sent.
void OfContext::move_item_index(const unsigned int& from, const unsigned int& to)
{
    OfContext& table = source();
    {
        OfContextScopedLock lock(*table.m_lock);
        std::vector<uint32_t> live;
        for (uint32_t slot : table.m_order)
            if (table.m_items[slot].get()) live.push_back(slot);
        if (from != to && from < live.size() && to < live.size()) {
            const uint32_t moved = live[from];
            live.erase(live.begin() + from);
            live.insert(live.begin() + to, moved);
            // The holes' entries go: they point at nothing.
            table.m_order = std::move(live);
        }
    }
    table.send_event("EVT_ID_OF_REORDER_CONTEXT");
}

// The moved items end up next to each other in the order of items, not in their old order. With A
// B C D, moving D and B after C leaves A C as the rest, inserts at 2 and gives A C D B.
void OfContext::move_item_indices(const CoreBasicArray<OfItem*>& items, const OfItem* reference, const bool& after)
{
    if (items.get_count() == 0) return;
    OfContext& table = source();
    {
        OfContextScopedLock lock(*table.m_lock);
        std::vector<uint32_t> live;
        for (uint32_t slot : table.m_order)
            if (table.m_items[slot].get()) live.push_back(slot);
        const uint32_t* reference_slot = reference ? table.m_item_index.find(reference->get_name()) : nullptr;
        // Another item may hold the reference's name in this table; the reference is then treated
        // as absent.
        if (reference_slot && table.m_items[*reference_slot].get() != reference) reference_slot = nullptr;
        std::vector<uint32_t> moved;
        for (const OfItem* item : items) {
            const uint32_t* slot = item ? table.m_item_index.find(item->get_name()) : nullptr;
            // Null entries, items that are not in this table and the reference itself are skipped.
            // The test below also drops an item listed twice, which would otherwise appear twice
            // in m_order.
            if (!slot || table.m_items[*slot].get() != item || (reference_slot && *slot == *reference_slot)) continue;
            if (std::find(moved.begin(), moved.end(), *slot) == moved.end()) moved.push_back(*slot);
        }
        std::vector<uint32_t> rest;
        for (uint32_t slot : live)
            if (std::find(moved.begin(), moved.end(), slot) == moved.end()) rest.push_back(slot);
        // After the reference (or at the end without one when after is false),
        // before it (or at the front without one when after is true).
        size_t at;
        if (reference_slot) {
            at = static_cast<size_t>(std::find(rest.begin(), rest.end(), *reference_slot) - rest.begin());
            if (after) ++at;
        } else {
            at = after ? 0 : rest.size();
        }
        rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
        table.m_order = std::move(rest);
    }
    table.send_event("EVT_ID_OF_REORDER_CONTEXT");
}

// One context on the way up that is not writable makes all that lies below it not writable.
bool OfContext::is_writable() const
{
    // The project root carries the remote mark too, but its content is the
    // project's own.
    if (!is_editable(0xFFFF) || source().is_content_locked() || (is_remote() && !is_root())) return false;
    return !m_parent || m_parent->is_writable();
}

// Tells whether b, or one of its instances, lies below the source of a. a is replaced by its
// source because the content is held there.
bool OfContext::is_child_of_source(const OfContext& a, const OfContext& b)
{
    const OfContext& root = a.source();
    if (b.m_parent && (b.m_parent == &root || b.m_parent->is_child_of(root, true))) return true;
    for (const OfContext* instance : b.m_instances)
        if (instance->is_child_of(root, true)) return true;
    return false;
}

bool OfContext::is_observed_context(const OfContext& a, const OfContext& b)
{
    return is_same_or_source(a, b) || is_child_of_source(a, b);
}

// Not symmetric: true when a is an instance of b, but not when b is an instance of a.
bool OfContext::is_same_or_source(const OfContext& a, const OfContext& b) { return &a == &b || a.m_source == &b; }

unsigned int OfContext::get_instance_count(const CoreBitFieldHelper& filter) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    unsigned int count = 0;
    for (const OfContext* instance : m_instances)
        if (filter.passes(instance->get_flags())) ++count;
    return count;
}

// Follows the display order and passes over holes. Returns null when the item is first and the
// previous one is wanted, when it is last and the next one is wanted, or when its name is not in
// the table.
OfItem* OfContext::find_item_neighbour(const OfItem& item, const bool& previous) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    const uint32_t* wanted = table.m_item_index.find(item.get_name());
    if (!wanted) return nullptr;
    OfItem* before = nullptr;
    bool found = false;
    for (uint32_t slot : table.m_order) {
        OfItem* live = table.m_items[slot].get();
        if (!live) continue;
        if (found) return live;
        if (slot == *wanted) {
            // before is still the last live item ahead of the wanted one, as it is updated only at
            // the end of each turn.
            if (previous) return before;
            found = true;
        }
        before = live;
    }
    return nullptr;
}

void OfContext::populate_options() { get_engine().populate_options(); }

// ---- Events ---------------------------------------------------------------------------------

void OfContext::send_event(const CoreString& name) { send_event(name, nullptr, nullptr); }

void OfContext::send_event(const CoreString& name, OfItem* item, void* data)
{
    // Without an item the event concerns the context itself, and its own engine hears it ahead of
    // the listeners.
    if (!item) get_engine().on_context_event(name);
    const EventObject::EventInfo info = EventObject::EventInfo::borrowing(name, data);
    OfObject* options = source().m_options.get();
    bool options_event = false;
    if (item) {
        OfObject* object = item->to_object();
        // The top object is compared so that objects embedded in the options are caught here too
        // and do not climb to the engines as ordinary content.
        if (options && object && object->get_top_object() == options) {
            // The settings of a context are edits of its parent's content only
            // when the context itself came from elsewhere; its embedded
            // objects are no engine's business.
            options_event = object == options;
            if (options_event && is_remote() && m_parent) m_parent->hand_item_event_up(info, item);
        } else {
            hand_item_event_up(info, item);
        }
    }
    if (options_event && name != "EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE") get_engine()._on_options_changed(*options);
    // Used as a stack. A listener may send another event from inside this one; that call adds its
    // own item and removes it at the end, so the outer item is last again when control returns. A
    // null item is added as well, to keep the two steps paired.
    m_event_items.add(item);
    raise_event(info);
    // Each instance repeats the whole sequence, with its own listeners and its own way up through
    // its parents.
    for (OfContext* instance : m_instances) instance->send_event(name, item, data);
    get_factory().send_event(info, this);
    m_event_items.remove(m_event_items.get_count() - 1);
}

// Starts at the nearest context that hears item events, this one included, and ends when an engine
// returns more than zero. Each step goes to a context above the one just asked, so with up-to-date
// links the loop ends at the top.
void OfContext::hand_item_event_up(const EventObject::EventInfo& info, OfItem* item)
{
    for (OfContext* context = m_item_hearer; context;) {
        OfContextEngine& engine = context->get_engine();
        if (engine.on_item_event(info, item) > 0) return;
        // Override engines answer an item's event alike: when one passes it
        // on, so do those above it, and only the other engines that hear
        // item events are left to ask.
        if (engine.is_override_engine()) context = context->m_other_hearer;
        else context = context->m_parent ? context->m_parent->m_item_hearer : nullptr;
    }
}

OfContext* OfContext::get_last_event_context() const
{
    OfItem* item = get_last_event_item();
    return item ? item->to_context() : nullptr;
}

OfObject* OfContext::get_last_event_object() const
{
    OfItem* item = get_last_event_item();
    return item ? item->to_object() : nullptr;
}

// ---- Flags and protection ----------------------------------------------------------------------

void OfContext::activate_instance_flag(const int& flags) { set_instance_flags(get_flags() | flags); }
void OfContext::desactivate_instance_flag(const int& flags) { set_instance_flags(get_flags() & ~flags); }
// Equal flags change nothing and send nothing. The event's data points at the old flags, a local
// variable, so a listener may read it only during the call.
void OfContext::set_instance_flags(const int& flags)
{
    int old = get_flags();
    if (old == flags) return;
    flag_word() = flags;
    // The options object follows the context's flags but stays private and static whatever those
    // are.
    if (m_options) m_options->flag_word() = flags | FLAG_PRIVATE | FLAG_STATIC;
    send_event("EVT_ID_OF_ITEM_FLAGS", nullptr, &old);
}

// Changes this context, and passes the flags that are not per instance on to the source as well.
// For a source, or a context without instances, only the first step applies.
void OfContext::activate_flag(const int& flags)
{
    activate_instance_flag(flags);
    if (m_source && (flags & ~s_instance_flags)) m_source->activate_instance_flag(flags & ~s_instance_flags);
}
void OfContext::desactivate_flag(const int& flags)
{
    desactivate_instance_flag(flags);
    if (m_source && (flags & ~s_instance_flags)) m_source->desactivate_instance_flag(flags & ~s_instance_flags);
}
void OfContext::set_flags(const int& flags)
{
    set_instance_flags(flags);
    if (m_source) m_source->set_instance_flags(flags & ~s_instance_flags);
}

// Protection is counted, so nested calls work and each call with true needs one with false.
void OfContext::protect(const bool& on)
{
    m_protect_count += on ? 1 : -1;
    if (m_options) m_options->protect(on);
}

// Counts on this context and all those above it, so each can tell from its own counter whether
// something protected lies below. The calls must be paired; the counters are atomic, so threads
// may update them at the same time.
void OfContext::set_protected_object(const bool& on)
{
    for (OfContext* context = this; context; context = context->m_parent)
        context->m_protected_object_count.fetch_add(on ? 1 : -1, std::memory_order_acq_rel);
}

const GuiIcon* OfContext::get_item_icon() const
{
    if (const GuiIcon* icon = get_engine().get_icon()) return icon;
    return get_default_icon();
}

// ---- Attributes (the options object comes with the context layer) -------------------------------

OfObject* OfContext::get_options()
{
    OfContext& owner = source();
    if (owner.m_options) return owner.m_options.get();
    OfClass* cls = get_factory().get_classes().get("Generic");
    if (!cls) {
        CORE_LOG_WARNING("OfContext.get_options: In context '" << get_full_name()
                                                               << "', class 'Generic' not found.\n");
        return nullptr;
    }
    owner.m_options.reset(new OfObject(get_options_object_name(), owner, cls));
    OfObject& options = *owner.m_options;
    options.flag_word() = owner.get_flags() | FLAG_PRIVATE | FLAG_STATIC;
    // Made from the class like any object: without a prototype as source its
    // attributes would announce no change.
    options.set_source(&cls->get_proto());
    options.m_class_link = cls->m_objects.add(&options);
    options.set_state(0);
    options.clear_caps();
    return &options;
}

OfAttr* OfContext::add_attribute(const CoreString& name, const OfAttr::Type& type, const OfAttr::Container& container,
                                 const OfAttr::VisualHint& hint, const CoreString& group)
{
    // Adding is what brings the options object into being; the queries and removals below work
    // only on one that already exists.
    OfObject* options = get_options();
    return options ? options->add_attribute(name, type, container, hint, group) : nullptr;
}
OfAttr* OfContext::add_attribute(const AttrCreationParams& params)
{
    OfObject* options = get_options();
    return options ? options->add_attribute(params) : nullptr;
}

// Without an options object the queries answer nothing and the edits do nothing.
#define OF_CONTEXT_OPTIONS(call, none)                                  \
    do {                                                                \
        OfObject* options = source().m_options.get();                   \
        if (options) return options->call;                              \
        return none;                                                    \
    } while (false)

OfAttr* OfContext::get_attribute(const unsigned int& index) { OF_CONTEXT_OPTIONS(get_attribute(index), nullptr); }
const OfAttr* OfContext::get_attribute(const unsigned int& index) const { OF_CONTEXT_OPTIONS(get_attribute(index), nullptr); }
OfAttr* OfContext::get_attribute(const CoreString& name) { OF_CONTEXT_OPTIONS(get_attribute(name), nullptr); }
const OfAttr* OfContext::get_attribute(const CoreString& name) const { OF_CONTEXT_OPTIONS(get_attribute(name), nullptr); }
OfAttr* OfContext::attribute_exists(const CoreString& name) { OF_CONTEXT_OPTIONS(attribute_exists(name), nullptr); }
const OfAttr* OfContext::attribute_exists(const CoreString& name) const { OF_CONTEXT_OPTIONS(attribute_exists(name), nullptr); }
// The result is a reference, so the answer without options is the constant s_no_attributes rather
// than a plain 0.
const unsigned int& OfContext::get_attribute_count() const { OF_CONTEXT_OPTIONS(get_attribute_count(), s_no_attributes); }
unsigned int OfContext::find_attribute_index(const OfAttr& attr) const { OF_CONTEXT_OPTIONS(find_attribute_index(attr), 0xFFFFFFFFu); }
unsigned int OfContext::find_attribute_index(const CoreString& name) const { OF_CONTEXT_OPTIONS(find_attribute_index(name), 0xFFFFFFFFu); }
unsigned int OfContext::set_attribute_index(OfAttr& attr, const unsigned int& index)
{
    OF_CONTEXT_OPTIONS(set_attribute_index(attr, index), 0xFFFFFFFFu);
}
void OfContext::remove_all_attributes()
{
    if (OfObject* options = source().m_options.get()) options->remove_all_attributes();
}
void OfContext::remove_attribute(OfAttr& attr)
{
    if (OfObject* options = source().m_options.get()) options->remove_attribute(attr);
}
void OfContext::remove_attribute(const CoreString& name)
{
    if (OfObject* options = source().m_options.get()) options->remove_attribute(name);
}
void OfContext::reset_attributes()
{
    if (OfObject* options = source().m_options.get()) options->reset_attributes();
}
#undef OF_CONTEXT_OPTIONS
const bool& OfContext::is_object() const { return s_false; }
const bool& OfContext::is_context() const { return s_true; }


// Ownership passes to the caller through the returned raw pointer. Null means that the object was
// not in this context's table, and then nothing has changed.
OfObject* OfContext::detach_object_item(OfObject& object)
{
    Item item = detach_item(object);
    if (!item.object) return nullptr;
    OfObject* detached = item.object.release();
    // It leaves the class's list of context objects for its list of embedded ones.
    OfClass& cls = detached->get_class();
    if (detached->m_class_link) {
        cls.m_objects.remove(detached->m_class_link);
        detached->m_class_link = nullptr;
    }
    if (!detached->m_class_embedded_link) detached->m_class_embedded_link = cls.m_embedded_objects.add(detached);
    // The object no longer belongs to this context, so it must not lead back to it.
    detached->m_context = nullptr;
    return detached;
}
