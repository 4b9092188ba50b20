// Attribute changes: the queue test, sleep levels, change records and the
// dirtiness send through instances that share the values and the attributes
// of the dependency subgraph; the deferred-call replays.

#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_context.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_change_hearing.h"
#include "qd_of/private/of_expression_state.h"
#include "qd_of/private/of_kept_dates.h"
#include "qd_of/private/of_read_scope.h"
#include "qd_system/sys_timer.h"

using namespace of_attr_storage;

namespace {
// Built on first use inside the function, so code running during static initialisation can ask for
// the name without depending on the order in which source files are initialised.
const CoreString& evt_attr_change()
{
    static const CoreString name("EVT_ID_OF_OBJECT_ATTR_CHANGE");
    return name;
}
const CoreString& evt_dirtiness()
{
    static const CoreString name("EVT_ID_OF_OBJECT_DIRTINESS");
    return name;
}
// Only the address of this byte is used; its value is never read. An address of its own cannot
// coincide with that of another live object passed as a requester.
char s_driven_requester_key = 0;
} // namespace

// A token compared by identity. send_dirtiness and send_held_unheard look for it in a record's
// requester and then add EVENT_FLAG_INDIRECT to that record.
void* OfAttrEvent::driven_requester() { return &s_driven_requester_key; }

// ---- Events on objects -------------------------------------------------------------------

bool OfObject::is_event_heard(const CoreString& name, const bool& by_factory) const
{
    return is_heard(EventObject::NameMark(name), by_factory);
}

namespace {
// Whether a hook of the class chain sees every send (or, with changes,
// every attribute change).
bool class_hears(const OfClass* cls, const bool& changes)
{
    // A hook on a base class counts for the classes derived from it, so the whole chain is walked
    // until one is found. A null class gives false at once.
    for (; cls; cls = cls->get_base_class())
        if (const OfClassCallbacks* callbacks = cls->get_callbacks_or_null();
            callbacks && (callbacks->on_send_event || (changes && callbacks->on_attribute_change)))
            return true;
    return false;
}

// Whether what is around the objects of a context may hear a send of the
// names of the mark: the context's instances and listeners, the factory's
// listeners when asked, the engines of the context and those above it.
bool context_hears(const OfContext& context, const EventObject::NameMark& mark, const bool& by_factory)
{
    // may_have_handlers tests shared mark bits: false is a definite no, while true may come from
    // another name with the same bits. A wrong true costs a full send, a wrong false would lose an
    // event. Existing instances count as hearers without being asked.
    if (!context.get_instances().is_empty() || context.may_have_handlers(mark) ||
        (by_factory && context.get_factory().may_have_handlers(mark)))
        return true;
    return context.get_item_event_hearer() != nullptr;
}

// The options' own handling of their changes.
bool is_options_of(const OfContext& context, const OfObject& object)
{
    return context.options_exists() && context.is_options(*object.get_top_object());
}

// Whether a listener of the object, its context or the factory, or what the
// context relays to (its engines, its instances, its options' own handling),
// may hear a send of the names of the mark.
bool is_listened(const OfObject& object, const EventObject::NameMark& mark, const bool& by_factory)
{
    // An object without a context can be heard here only through its own handlers, since the
    // context, factory and options tests all start from the context.
    if (object.may_have_handlers(mark)) return true;
    const OfContext* context = object.get_context();
    return context && (context_hears(*context, mark, by_factory) || is_options_of(*context, object));
}

const EventObject::NameMark& dirtiness_name()
{
    static const EventObject::NameMark name(evt_dirtiness());
    return name;
}

// Both marks in one, so a single test answers for a change and for the dirtiness that may follow
// it. Testing the change name alone would overlook listeners interested only in dirtiness.
const EventObject::NameMark& change_names()
{
    static const EventObject::NameMark names = EventObject::NameMark(evt_attr_change()) | dirtiness_name();
    return names;
}
} // namespace

// The module and class hooks come first because they see sends whatever the name; the mark only
// narrows the search among listeners. A class that has just an on_attribute_change hook does not
// count here, but does in is_change_heard.
bool OfObject::is_heard(const EventObject::NameMark& mark, const bool& by_factory) const
{
    return get_module_base() || class_hears(m_class, false) || is_listened(*this, mark, by_factory);
}

bool OfObject::is_change_heard(const bool& by_factory) const
{
    return get_module_base() || class_hears(m_class, true) || is_listened(*this, change_names(), by_factory);
}

bool OfAttr::is_change_heard() const { return is_change_heard(nullptr); }

// With quiet given, a run of calls over many attributes skips the class and context tests already
// answered no. Only negative answers are stored, so the caller must not carry the same quiet
// across a change of hooks, instances or listeners. With null, each test is made afresh.
bool OfAttr::is_change_heard(OfExpression::QuietStores* quiet) const
{
    // OfObject::is_change_heard(false), then the factory's share.
    const OfObject& object = *m_object;
    const EventObject::NameMark& names = change_names();
    // Asked on each call, even with quiet: the module and the handlers belong to the single object
    // and say nothing about the next one of the same class.
    if (object.get_module_base() || object.may_have_handlers(names)) return true;
    if (!quiet || quiet->cls != object.m_class) {
        if (class_hears(object.m_class, true)) return true;
        // Reached only when no hook was found, so the stored class means "known silent". The same
        // holds for the context stored below.
        if (quiet) quiet->cls = object.m_class;
    }
    const OfContext* context = object.get_context();
    if (!context) return false;
    if (!quiet || quiet->context != context) {
        if (context_hears(*context, names, false)) return true;
        if (quiet) quiet->context = context;
    }
    // Not remembered in quiet, because the answer depends on the object: two objects of one
    // context can differ, one lying under the options and the other not.
    if (is_options_of(*context, object)) return true;
    const OfObjectFactory& factory = context->get_factory();
    // The expression bindings alone listening act only on changes that
    // expressions read.
    if (quiet && quiet->read_only_heard != &factory && factory.may_have_handlers(names) &&
        !factory.may_have_handlers(dirtiness_name()) && OfExpression::Binding::hears_changes_alone(factory))
        quiet->read_only_heard = &factory;
    // Once the factory is known to have the bindings alone listening, the question narrows to
    // whether an expression acts on this very attribute, and the handler lookups are skipped for
    // the following attributes.
    if (quiet && quiet->read_only_heard == &factory) return OfExpression::Binding::acts_on_change_of(*this);
    return is_change_heard_by(factory, this);
}

namespace {
// Whether the factory has listeners of exactly a change or a dirtiness: the
// marks of other names it is heard for share their bits (a context renamed,
// say), and answered from the marks alone every change of a load would seem
// heard. Asked again only when the factory's connections change.
struct FactoryListens {
    bool changes = false, dirtiness = false;
};
FactoryListens factory_listens(const OfObjectFactory& factory)
{
    struct Known {
        const OfObjectFactory* factory = nullptr;
        uint64_t stamp = 0;
        FactoryListens listens;
    };
    // Each thread keeps its own last answer, so no lock is needed. The initial-exec model reads
    // the variable at a fixed offset from the thread pointer instead of calling the TLS lookup; a
    // library loaded at run time must then fit in the loader's static TLS reserve, so the struct
    // should stay small.
    [[gnu::tls_model("initial-exec")]] thread_local Known known;
    const uint64_t stamp = factory.get_connection_stamp();
    // Both the factory and its stamp must match. Alternating between two factories therefore asks
    // again each time, and a connection made or dropped invalidates the answer through the stamp.
    if (known.factory != &factory || known.stamp != stamp) {
        known.factory = &factory;
        known.stamp = stamp;
        known.listens.dirtiness = factory.has_handlers(evt_dirtiness());
        // A dirtiness listener sets both fields, because a change leads to dirtiness. Hence
        // changes being false means that neither name is listened to, which is what
        // factory_hearing relies on.
        known.listens.changes = known.listens.dirtiness || factory.has_handlers(evt_attr_change());
    }
    return known.listens;
}
} // namespace

// With an attribute the answer is about that attribute. With null it is whether any change at all
// could be heard, so a READ factory is then asked whether its bindings would ignore everything.
bool OfAttr::is_change_heard_by(const OfObjectFactory& factory, const OfAttr* attr)
{
    const of_change_hearing::Factory hearing = of_change_hearing::factory_hearing(factory);
    if (attr) return of_change_hearing::is_heard(hearing, *attr);
    // The bindings alone listening hear some change when an expression reads a value.
    return hearing == of_change_hearing::Factory::EVERY ||
           (hearing == of_change_hearing::Factory::READ && !OfExpression::Binding::ignores_change_of(factory, nullptr));
}

of_change_hearing::Factory of_change_hearing::factory_hearing(const OfObjectFactory& factory)
{
    // The marks reject most cases cheaply. Only when their bits match are the exact names looked
    // up, which can still end in NONE if the bits came from another name.
    if (!factory.may_have_handlers(change_names())) return Factory::NONE;
    const FactoryListens listens = factory_listens(factory);
    if (!listens.changes) return Factory::NONE;
    // A dirtiness listener, or listeners other than the bindings, hear every change.
    if (listens.dirtiness || !OfExpression::Binding::hears_changes_alone(factory)) return Factory::EVERY;
    return Factory::READ;
}

bool of_change_hearing::is_heard(const Factory& hearing, const OfAttr& attr)
{
    return hearing == Factory::EVERY || (hearing == Factory::READ && OfExpression::Binding::acts_on_change_of(attr));
}

// The order is fixed: module hook, class hook, the object's own listeners, then the context, which
// relays further. Listeners that depend on the module or class having reacted rely on it.
void OfObject::send_event(const CoreString& name, OfAttr* attr, void* data)
{
    // Most sends of a scene change reach nothing: nothing is then done.
    if (!is_event_heard(name)) return;
    // Pushed even when attr is null, as in dirtiness sends, so that the removal of the last entry
    // at the end pairs with this line. A send nested inside a listener pushes and pops above this
    // entry and leaves it in place.
    m_changing_attrs.add(attr);
    if (OfModule* module = get_module_base()) module->on_send_event(name);
    if (m_class) m_class->on_send_event(*this, name);
    raise_event(EventObject::EventInfo::borrowing(name, data));
    if (OfContext* context = get_context()) context->send_event(name, this, data);
    m_changing_attrs.remove(m_changing_attrs.get_count() - 1);
}

// ---- Queue test and deferral ----------------------------------------------------------------

bool OfAttr::stop_evaluation_if_locked(const bool& check_queue) const
{
    // True means the caller must put its work in the queue instead of doing it. With check_queue,
    // an evaluation defers only when commands are already waiting: asleep() on the application
    // thread with an empty queue proceeds at once, while send_dirtiness, passing false, defers for
    // a protected, active attribute.
    OfObjectFactory& factory = m_object->get_factory();
    OfApp& app = factory.get_application();
    if (app.is_evaluating() && m_object->is_protected() && (!check_queue || factory.get_command_count() > 0) &&
        (m_flags & FLAG_DG_ACTIVE)) {
        app.stop_evaluation(false);
        return true;
    }
    // Outside the evaluation case, only the thread decides: work from any thread other than the
    // application's is deferred.
    return !of_read_scope::is_app_thread(app) && !app.is_app_thread();
}

// Called after the deferral test and before a direct change, so that commands queued earlier take
// effect first and the order of the changes is kept.
void OfAttr::flush_queue() const { m_object->get_factory().flush(); }

// The record is allocated by the caller, which does not touch it afterwards; it passes to the
// factory with the function that will replay it. The replay calls the ordinary method again, so
// the deferral test is repeated at that time.
void OfAttr::defer(void (*replay)(OfCommandData*), OfCommandData* record)
{
    m_object->get_factory().add_command(*this, replay, record, true);
}

bool OfAttr::is_synchronized() const { return !m_object->get_factory().has_command(*this); }

// ---- Runtime record ------------------------------------------------------------------------------

namespace {
// Idle records handed back keep the storage of their arrays for the next
// attribute that needs one: almost every change takes a record and gives it
// back, and would otherwise go to the allocator for each of its arrays.
constexpr size_t s_spare_runtime_limit = 65536;
std::vector<uint32_t>& spare_runtimes()
{
    // Holds pool handles, not pointers. The records behind them stay constructed, which is what
    // preserves the storage of their arrays.
    static std::vector<uint32_t>* spares = new std::vector<uint32_t>();  // with the pool, never destroyed
    return *spares;
}
} // namespace

// Creates the record on demand, so an attribute at rest carries only a null pointer. A spare is
// taken from the back, the one most recently handed back, and is not constructed again:
// release_runtime_if_idle must therefore leave it in the state of a new one.
OfAttrRuntime& OfAttr::get_runtime()
{
    if (!m_runtime) {
        std::vector<uint32_t>& spares = spare_runtimes();
        if (!spares.empty()) {
            m_runtime = runtime_pool().get(spares.back());
            spares.pop_back();
        } else {
            const uint32_t handle = runtime_pool().allocate();
            m_runtime = new (runtime_pool().get(handle)) OfAttrRuntime();
            m_runtime->owner = handle;  // the record's own slot
        }
    }
    return *m_runtime;
}

// After this call m_runtime may be null and a reference obtained from get_runtime may point to a
// record now serving another attribute. Callers test m_runtime again and do not use older
// references.
void OfAttr::release_runtime_if_idle()
{
    // These three conditions are what is worth keeping: records not yet sent, key-update decisions
    // still pushed, and sleep levels. Everything else in the record can be rebuilt by the next
    // change.
    if (m_runtime && m_runtime->events.is_empty() && m_runtime->key_update.is_empty() && m_runtime->sleep == 0) {
        const uint32_t handle = m_runtime->owner;
        std::vector<uint32_t>& spares = spare_runtimes();
        // With 65535 spares the record is still kept and makes 65536; the next one is destroyed
        // and its slot returned to the pool. The fields not reset below are already zero or empty
        // by the test above, and owner must survive because it names the slot.
        if (spares.size() < s_spare_runtime_limit) {
            // As a new record, with the arrays' storage kept.
            m_runtime->pending = false;
            m_runtime->reading = false;
            m_runtime->pending_dirtiness = 0;
            m_runtime->pending_flags = 0;
            m_runtime->current = -1;
            spares.push_back(handle);
        } else {
            m_runtime->~OfAttrRuntime();
            runtime_pool().release(handle);
        }
        m_runtime = nullptr;
    }
}

// An attribute that is private or has an override reports its changes as indirect. Both ways of
// adding a record OR this in, so flags set by the caller are kept.
int OfAttr::indirect_flag() const
{
    return ((m_flags & FLAG_PRIVATE) || m_override != OfAttrPtr::s_null) ? OfAttrEvent::EVENT_FLAG_INDIRECT : 0;
}

void OfAttr::add_event(OfAttrEvent event)
{
    event.m_flags |= indirect_flag();
    get_runtime().events.add(std::move(event));
}

// Unlike add_event, this copies the record and also changes the caller's own event, which carries
// the indirect flag afterwards.
void OfAttr::add_event_info(OfAttrEvent& event)
{
    event.m_flags |= indirect_flag();
    get_runtime().events.add(event);
}

void OfAttr::mark_as_dirty(const int& dirtiness, const int& flags, CoreVector<OfAttr*>&)
{
    send_dirtiness(dirtiness, flags);
}

// current is an index into the records, set around each dispatch and -1 in between, so outside a
// dispatch the default record is returned. The reference must not be held across a further change,
// which can grow or empty the list.
const OfAttrEvent& OfAttr::get_event_info() const
{
    if (m_runtime && !m_runtime->events.is_empty() && m_runtime->current >= 0 &&
        m_runtime->current < static_cast<int32_t>(m_runtime->events.get_count()))
        return m_runtime->events[static_cast<unsigned int>(m_runtime->current)];
    return m_default_event_info;
}

// Reading the list does not create a runtime record: without one, a shared empty list is returned.
const CoreBasicArray<OfAttrEvent>& OfAttr::get_event_infos() const
{
    static const CoreVector<OfAttrEvent> empty;
    return m_runtime ? m_runtime->events : empty;
}

// ---- Sleep levels ----------------------------------------------------------------------------------

void OfAttr::asleep()
{
    if (stop_evaluation_if_locked(true)) {
        defer(&OfAttrCommands::replay_flag, new CmdDataFlag(*this, CmdDataFlag::ASLEEP, false, nullptr));
        return;
    }
    flush_queue();
    fall_asleep();
}

void OfAttr::fall_asleep()
{
    OfAttrRuntime& runtime = get_runtime();
    // The counter says how deep the sleep is, the marker where each level begins in the record
    // list. They are raised together so that wake_held can find the records belonging to the level
    // it ends.
    ++runtime.sleep;
    // Room for the change a sleeping attribute is mostly put to sleep for,
    // instead of growing its records again at that change.
    if (runtime.events.get_capacity() == 0) runtime.events.reserve(2);
    runtime.events.add(OfAttrEvent(OfAttrEvent::TYPE_SLEEP_MARKER));
}

bool OfAttr::is_asleep() const { return m_runtime && m_runtime->sleep > 0; }

void OfAttr::awake(const bool& discard)
{
    if (stop_evaluation_if_locked(true)) {
        defer(&OfAttrCommands::replay_flag, new CmdDataFlag(*this, CmdDataFlag::AWAKE, discard, nullptr));
        return;
    }
    flush_queue();
    wake(discard);
}

// Ends one level without the queue test or the flush that awake() makes, so the caller must
// already have settled both. Returns whether held-back changes were actually sent.
bool OfAttr::wake(const bool& discard) { return wake_held(discard, false); }

void OfAttr::wake_unheard() { wake_held(false, true); }

// Take two asleep calls and one set: the list is marker, marker, set. The first wake lowers sleep
// to 1 and drops the newest marker, leaving marker, set. The second reaches 0, drops the other
// marker, sends the merged dirtiness and returns true. With discard or unheard the result is
// false.
bool OfAttr::wake_held(const bool& discard, const bool& unheard)
{
    if (!m_runtime) return false;
    bool sent = false;
    OfAttrRuntime& runtime = *m_runtime;
    // A wake without a matching sleep leaves the counter at 0 and does not make it negative.
    if (runtime.sleep > 0) --runtime.sleep;
    CoreVector<OfAttrEvent>& events = runtime.events;
    auto newest_marker = [&events]() -> int {
        for (int i = static_cast<int>(events.get_count()) - 1; i >= 0; --i)
            if (events[static_cast<unsigned int>(i)].m_type == OfAttrEvent::TYPE_SLEEP_MARKER) return i;
        return -1;
    };
    if (discard) {
        // Drops the newest level's records together with its marker and keeps those of outer
        // levels: marker, set, marker, add becomes marker, set. Without any marker the whole list
        // goes.
        const int marker = newest_marker();
        while (static_cast<int>(events.get_count()) > (marker < 0 ? 0 : marker)) events.remove(events.get_count() - 1);
    } else if (runtime.sleep == 0) {
        // A marker in last place means nothing was recorded since the sleep began, so there is
        // nothing to send.
        if (!events.is_empty() && events.get_last().m_type == OfAttrEvent::TYPE_SLEEP_MARKER) {
            events.remove(events.get_count() - 1);
        } else if (unheard && runtime.pending) {
            // The records go once they are taken: the marker among them is skipped.
            const int dirtiness = runtime.pending_dirtiness, flags = runtime.pending_flags;
            runtime.pending = false;
            runtime.pending_dirtiness = 0;
            runtime.pending_flags = 0;
            send_held_unheard(dirtiness, flags);
        } else {
            const int marker = newest_marker();
            // The marker goes before the send, so the list that listeners can read holds changes
            // only.
            if (marker >= 0) events.remove(static_cast<unsigned int>(marker));
            if (runtime.pending) {
                // The mask and flags the held-back sends were given, not defaults.
                const int dirtiness = runtime.pending_dirtiness, flags = runtime.pending_flags;
                runtime.pending = false;
                runtime.pending_dirtiness = 0;
                runtime.pending_flags = 0;
                send_dirtiness(dirtiness, flags);
                sent = true;
                // The send may already have released the record, so the member is tested again and
                // the reference taken at the top is not used.
                if (m_runtime) {
                    m_runtime->events.remove_all();
                    m_runtime->current = -1;
                }
            }
        }
    } else {
        // An outer level is still asleep: just this level's marker goes, and the changes and
        // pending state wait for the last wake.
        const int marker = newest_marker();
        if (marker >= 0) events.remove(static_cast<unsigned int>(marker));
    }
    release_runtime_if_idle();
    return sent;
}

// ---- Change records ---------------------------------------------------------------------------------

void OfAttr::send_event_set_value(const unsigned int* indices, const unsigned int& count, const int& page,
                                  void* requester, const unsigned int& dirtiness_flags,
                                  const unsigned int& event_flags)
{
    // The reader's own send after the read asks for the same dirtiness and
    // its record is the one kept; references ask for more and still send.
    if (m_runtime && m_runtime->reading && dirtiness_flags == 0 && page != VALUE_PAGE_LIVE &&
        get_type() != TYPE_REFERENCE && get_type() != TYPE_OBJECT)
        return;
    // Tries the short way, which builds no record. It gets the same flags the full send would use,
    // with 0x10 added for the live page, and the event flags cut to their low 8 bits, so 0x105
    // becomes 0x05.
    if (send_unheard_change(OfAttrEvent::TYPE_SET_VALUE, indices, count, m_output_dirtiness,
                            static_cast<int>(dirtiness_flags) | (page == VALUE_PAGE_LIVE ? 0x10 : 0),
                            static_cast<int32_t>(event_flags & 0xff)))
        return;
    OfAttrEvent event(OfAttrEvent::TYPE_SET_VALUE);
    // The record the event goes to lends it the storage of its indices.
    event.m_indices.swap(get_runtime().spare_indices);
    if (indices) event.m_indices.add_array(indices, count);
    else {
        // Null indices stand for the first count values: a count of 3 records 0, 1, 2.
        // take_unheard_change reads a null list the same way.
        event.m_indices.reserve(count);
        for (unsigned int i = 0; i < count; ++i) event.m_indices.add(i);
    }
    event.m_count = count;
    event.m_requester = requester;
    event.m_flags = static_cast<int32_t>(event_flags & 0xff);
    int flags = static_cast<int>(dirtiness_flags);
    if (page == VALUE_PAGE_LIVE) {
        event.m_flags |= OfAttrEvent::EVENT_FLAG_LIVE;
        flags |= 0x10;
    }
    // The record must be in the list before the send, because send_dirtiness takes no event and
    // dispatches whatever the list holds.
    add_event(std::move(event));
    send_dirtiness(m_output_dirtiness, flags);
}

void OfAttr::send_event_add_value(void* requester)
{
    // An added value is recorded with neither index nor count; listeners learn only that the
    // attribute grew.
    if (send_unheard_change(OfAttrEvent::TYPE_ADD_VALUE, nullptr, 0, m_output_dirtiness, 0, 0)) return;
    OfAttrEvent event(OfAttrEvent::TYPE_ADD_VALUE);
    event.m_requester = requester;
    add_event(std::move(event));
    send_dirtiness(m_output_dirtiness, 0);
}

void OfAttr::queue_event(const int32_t& type, void* requester, const unsigned int& dirtiness_flags,
                         CoreVector<unsigned int> indices, const int& extra_flags)
{
    // The short way reads the indices in place, so it has to come before the move below, which
    // would leave the vector without its contents. Unlike in send_event_set_value, the extra flags
    // are passed on unmasked.
    if (send_unheard_change(type, indices.get_data(), indices.get_count(), m_output_dirtiness,
                            static_cast<int>(dirtiness_flags), extra_flags))
        return;
    OfAttrEvent event(type);
    event.m_requester = requester;
    event.m_indices = std::move(indices);
    event.m_flags = extra_flags;
    add_event(std::move(event));
    send_dirtiness(m_output_dirtiness, static_cast<int>(dirtiness_flags));
}

void OfAttr::raise_object_attr_changed()
{
    // Without an event from the caller, the change is announced as a live set of the whole
    // attribute: the full value count and no single indices.
    OfAttrEvent event(OfAttrEvent::TYPE_SET_VALUE);
    event.m_flags = OfAttrEvent::EVENT_FLAG_LIVE;
    event.m_count = get_value_count();
    raise_object_attr_changed(event);
}

// The raise path: the change is announced without dirtiness to the object,
// then to the instances created from this attribute.
void OfAttr::raise_object_attr_changed(OfAttrEvent& event)
{
    OfAttrRuntime& runtime = get_runtime();
    const int32_t previous = runtime.current;
    // The count before the addition is the index of the record about to be added. The previous
    // index is kept so that a raise made from inside another dispatch gives the outer listener its
    // own record back.
    runtime.current = static_cast<int32_t>(runtime.events.get_count());
    runtime.events.add(event);
    m_object->send_event(evt_attr_change(), this, this);
    // This path sets no dirtiness on the object; it only repeats the event when the object already
    // has some.
    if ((m_flags & FLAG_DG_ACTIVE) && m_object->get_dirtiness() != 0) m_object->send_event(evt_dirtiness(), nullptr, nullptr);
    raise_on_override_users(event);
    const int32_t flags = event.m_flags;
    // Instances see the event marked as coming from their source. The recursion keeps the flag for
    // instances of instances, and the caller's flags are put back after the loop because event is
    // the caller's own object.
    event.m_flags |= OfAttrEvent::EVENT_FLAG_FROM_SOURCE;
    for (OfObject* instance : m_object->get_instances()) {
        OfAttr* mirror = get_same_attr(instance);
        // Only a mirror whose source is this very attribute follows it; an instance attribute with
        // another source is passed over.
        if (!mirror || mirror->m_source != m_handle) continue;
        // Handed over before the raise, since the mirror's raise reads its object's dirtiness to
        // decide whether to send the dirtiness event.
        instance->set_dirtiness(m_object->get_dirtiness(), m_object->get_dirtiness_flags());
        mirror->raise_object_attr_changed(event);
    }
    event.m_flags = flags;
    // Listeners may have caused the record to be released, so the member is tested and the earlier
    // reference is not used. The entry removed is the last one, the one added above.
    if (m_runtime) {
        m_runtime->current = previous;
        if (!m_runtime->events.is_empty()) m_runtime->events.remove(m_runtime->events.get_count() - 1);
    }
    release_runtime_if_idle();
}

void OfAttr::raise_object_attr_error(OfAttrEvent* event)
{
    OfAttrRuntime& runtime = get_runtime();
    const int32_t previous = runtime.current;
    // The event is optional. Without one no record is added, and listeners asking for the current
    // record get whatever was current before, or the default.
    if (event) {
        runtime.current = static_cast<int32_t>(runtime.events.get_count());
        runtime.events.add(*event);
    }
    m_object->send_event("EVT_ID_OF_OBJECT_ATTR_ERROR", this, nullptr);
    if (event && m_runtime) {
        m_runtime->current = previous;
        if (!m_runtime->events.is_empty()) m_runtime->events.remove(m_runtime->events.get_count() - 1);
    }
    release_runtime_if_idle();
}

void OfAttr::notify_object_disabled(const int& mode, void* requester)
{
    if (stop_evaluation_if_locked(false)) {
        // The record keeps the mode in its own field, as the flag holds only a yes or no;
        // replay_flag passes it back to this method.
        auto* record = new CmdDataFlag(*this, CmdDataFlag::DISABLE_OBJECT, false, requester);
        record->mode = mode;
        defer(&OfAttrCommands::replay_flag, record);
        return;
    }
    flush_queue();
    const Type type = get_type();
    // Bit 0x1 concerns only reference and object attributes, bit 0x2 any type. On a double
    // attribute mode 1 does nothing, while mode 3 goes on because of bit 0x2.
    const bool references = (mode & 0x1) && (type == TYPE_REFERENCE || type == TYPE_OBJECT);
    if (!references && !(mode & 0x2)) return;
    if (references && is_list()) m_shared->reset_visible();
    CoreVector<unsigned int> indices;
    for (unsigned int i = 0; i < get_value_count(); ++i) indices.add(i);
    // Every value index is listed, as all the values are affected. The 4 makes the send drop the
    // cached dependency subgraph, since what the references reach may have changed.
    queue_event(OfAttrEvent::TYPE_SET_VALUE, requester, 4, indices, OfAttrEvent::EVENT_FLAG_INDIRECT);
    if (mode & 0x2) {
        OfAttrEvent texture(OfAttrEvent::TYPE_TEXTURE);
        texture.m_requester = requester;
        // Raised only: the set above has already sent the dirtiness, so this second event just
        // tells listeners about the texture side.
        raise_object_attr_changed(texture);
    }
}

// ---- Path attributes ---------------------------------------------------------------------------------

namespace {
CoreSet<OfAttr*>& path_attrs()
{
    // Allocated once and never destroyed, so attributes destroyed late in the program's exit can
    // still remove themselves. The set holds plain pointers: an attribute must be removed before
    // it dies.
    static CoreSet<OfAttr*>* attrs = new CoreSet<OfAttr*>();
    return *attrs;
}
} // namespace

void OfAttr::add_to_path_attrs() { path_attrs().add(this); }
void OfAttr::remove_from_path_attrs() const { path_attrs().remove(const_cast<OfAttr*>(this)); }
const CoreSet<OfAttr*>& OfAttr::get_path_attrs() { return path_attrs(); }

// ---- Dirtiness send ------------------------------------------------------------------------------------

void OfAttr::dispatch_to_object(OfAttr& attr, const int& dirtiness, const int& flags, int& result)
{
    OfObject& object = *attr.m_object;
    // The hook gets result by reference and may change it. If it leaves a non-zero value as it was
    // and the attribute does not pass dirtiness through, the attribute's output dirtiness replaces
    // it; a value altered by the hook stands, and 0 stops the dirtiness there.
    result = dirtiness;
    object.on_attribute_change(attr, result, flags);
    if (result != 0 && !(attr.m_flags & FLAG_DIRTINESS_PASS_THROUGH) && result == dirtiness)
        result = attr.m_output_dirtiness;
    object.set_dirtiness(result, flags);
    // Changed values of animatable attributes wait for automatic keying.
    if (&attr == this && (m_flags & FLAG_ANIMATABLE) && !object.is_proto())
        for (const unsigned int index : get_event_info().m_indices) object.get_factory().add_keyable(attr, index);
    // A change that only the factory's expression bindings hear, of a value
    // no expression reads, reaches no code: its event is not raised.
    static const EventObject::NameMark s_change(evt_attr_change());
    if (object.is_heard(s_change, false) || !OfExpression::Binding::ignores_change_of(object.get_factory(), attr))
        object.send_event(evt_attr_change(), &attr, &attr);
}

bool OfAttr::is_context_option() const
{
    const OfContext* context = m_object->find_context();
    return context && context->is_options(*m_object);
}

int OfAttr::take_unheard_change(const int32_t& type, const int& event_flags, const unsigned int* indices,
                                const unsigned int& count, const int& dirtiness, const int& flags,
                                const bool& dated)
{
    // The dispatch to the object without hooks or listeners.
    OfObject& object = *m_object;
    // A propagated change comes from upstream and alters no stored value here, so it touches
    // neither the modification date nor the references.
    if (type != OfAttrEvent::TYPE_PROPAGATE) {
        if (dated) {
            // The keeper has to run before the date is overwritten, while the old one can still be
            // read.
            of_kept_dates::Keeper::before_stamp(object);
            object.set_modified_date(sys_time());
        }
        const Type value_type = get_type();
        if (value_type == TYPE_REFERENCE || value_type == TYPE_OBJECT || (event_flags & OfAttrEvent::EVENT_FLAG_REFERENCES) ||
            (is_texturable() && type == OfAttrEvent::TYPE_TEXTURE))
            object.m_referenced_objects_dirty = true;
    }
    // The same rule as in dispatch_to_object when the hook changes nothing: 0 stays 0, a
    // pass-through attribute keeps what it was given, and any other answers with its output
    // dirtiness.
    const int result = dirtiness != 0 && !(m_flags & FLAG_DIRTINESS_PASS_THROUGH) ? m_output_dirtiness : dirtiness;
    object.set_dirtiness(result, flags);
    if ((m_flags & FLAG_ANIMATABLE) && !object.is_proto())
        for (unsigned int i = 0; i < count; ++i) object.get_factory().add_keyable(*this, indices ? indices[i] : i);
    return result;
}

bool OfAttr::send_unheard_change(const int32_t& type, const unsigned int* indices, const unsigned int& count,
                                 const int& dirtiness, const int& flags, const int& event_flags)
{
    // What the full send would do with the record when no hook or listener
    // reads it: the object's own state, the keys waiting for automatic keying.
    // Anything more (held-back or queued changes, dependents, overrides,
    // references, a thread or an evaluation that defers) takes the full send.
    if (m_runtime && (m_runtime->sleep > 0 || m_runtime->reading || !m_runtime->events.is_empty())) return false;
    if (type != OfAttrEvent::TYPE_SET_VALUE && type != OfAttrEvent::TYPE_ADD_VALUE && type != OfAttrEvent::TYPE_ANIMATE)
        return false;
    const Type value_type = get_type();
    // A reference change can alter the dependency subgraph, which only the full send looks after.
    if (value_type == TYPE_REFERENCE || value_type == TYPE_OBJECT) return false;
    OfObject& object = *m_object;
    OfObjectFactory& factory = object.get_factory();
    const OfApp& app = factory.get_application();
    if (factory.has_queued_commands() || app.is_evaluating() || !(of_read_scope::is_app_thread(app) || app.is_app_thread()))
        return false;
    const bool proto = object.is_proto();
    if (!(proto && object.get_instances().is_empty() && !is_context_option())) {  // else it tells nobody
        if (is_change_heard()) return false;
        // Dropped before the reach is asked, in the same order as in send_dirtiness. If the next
        // line then refuses, the full send merely drops the cache once more.
        if (flags & 4) of_attr_storage::clear_subgraph_cache();
        if (!of_attr_storage::reaches_nothing(*this) || is_override()) return false;
        take_unheard_change(type, event_flags, indices, count, dirtiness, flags);
    }
    // A record can still be there without events, for instance holding key-update decisions; it is
    // released only if it is idle.
    if (m_runtime) {
        m_runtime->current = -1;
        release_runtime_if_idle();
    }
    return true;
}

void OfAttr::send_dirtiness(const int& dirtiness, const int& flags)
{
    // On deferral the change records stay in the list of the attribute and only the mask and flags
    // are queued. The replayed send then finds the records where they were.
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_send_dirtiness, new CmdDataSendDirtiness(*this, dirtiness, flags));
        return;
    }
    flush_queue();
    if (m_object->is_proto() && m_object->get_instances().is_empty() && !is_context_option()) {
        // A prototype without instances tells nobody; a context's options
        // object tells its context, whose engine follows its options.
        if (m_runtime && !is_asleep()) {
            m_runtime->events.remove_all();
            m_runtime->current = -1;
        }
        release_runtime_if_idle();
        return;
    }
    drop_subgraph_cache_for(flags);
    if (is_asleep()) {
        // Any number of sends during sleep merge into one: masks 0x1 and 0x4 leave 0x5, and the
        // flags combine likewise. The cache was dropped above already, so other attributes do not
        // walk an outdated subgraph while this one sleeps.
        m_runtime->pending = true;
        m_runtime->pending_dirtiness |= dirtiness;
        m_runtime->pending_flags |= flags;
        return;
    }
    // Most attributes reach nothing: no subgraph to look up, build or walk.
    OfAttrSubgraph* graph = of_attr_storage::reaches_nothing(*this) ? nullptr : get_subgraph();
    // During an evaluation each reached attribute is tested before anything is dispatched. If one
    // must wait, the whole send waits, so the change is never delivered to only part of the
    // subgraph.
    if (graph && m_object->get_factory().get_application().is_evaluating()) {
        for (auto& node : graph->nodes) {
            if (node == graph->root) continue;
            if (node->attr->stop_evaluation_if_locked(false)) {
                // The graph is given back before returning; on the normal way
                // send_through_subgraph does this.
                release(graph);
                defer(&OfAttrCommands::replay_send_dirtiness, new CmdDataSendDirtiness(*this, dirtiness, flags));
                return;
            }
        }
    }
    OfAttrRuntime& runtime = get_runtime();
    int accumulated = 0;
    // Own events: the object, its listeners. Where none would hear them (no
    // listener code runs then to change that), the object takes them alone.
    const bool heard = is_change_heard();
    for (unsigned int e = 0; e < runtime.events.get_count(); ++e) {
        OfAttrEvent& event = m_runtime->events[e];
        if (event.m_type == OfAttrEvent::TYPE_SLEEP_MARKER) continue;
        if (event.m_requester == OfAttrEvent::driven_requester()) event.m_flags |= OfAttrEvent::EVENT_FLAG_INDIRECT;
        // Listeners and the keying step read the record through get_event_info, which follows this
        // index.
        m_runtime->current = static_cast<int32_t>(e);
        int result;
        if (heard) dispatch_to_object(*this, dirtiness, flags, result);
        else
            result = take_unheard_change(event.m_type, event.m_flags, event.m_indices.get_data(),
                                         event.m_indices.get_count(), dirtiness, flags);
        // Only dirtiness that survived the dispatch, on an active attribute, goes on to the
        // dependents. accumulated gathers it over all the records, so the subgraph is walked once
        // and not once per record.
        if ((m_flags & FLAG_DG_ACTIVE) && result != 0) {
            accumulated |= result;
            if (heard) m_object->send_event(evt_dirtiness(), nullptr, nullptr);
        }
    }
    // The attributes this one overrides read its values: they change with it.
    send_to_override_users(dirtiness, flags);
    if (graph) send_through_subgraph(graph, accumulated, dirtiness, flags);
    clear_dispatched_events();
    release_runtime_if_idle();
}

void OfAttr::drop_subgraph_cache_for(const int& flags) const
{
    // The cache is dropped when the dependencies themselves may have changed: on flag 4, or when
    // the newest record is a texture change or the attribute holds references. A propagated record
    // changes no link and leaves the cache alone.
    if (flags & 4) of_attr_storage::clear_subgraph_cache();
    else if (m_runtime && !m_runtime->events.is_empty()) {
        const OfAttrEvent& last = m_runtime->events.get_last();
        const Type type = get_type();
        if (last.m_type != OfAttrEvent::TYPE_PROPAGATE &&
            (type == TYPE_REFERENCE || type == TYPE_OBJECT || last.m_type == OfAttrEvent::TYPE_TEXTURE))
            of_attr_storage::clear_subgraph_cache();
    }
}

void OfAttr::send_held_unheard(const int& dirtiness, const int& flags)
{
    // What send_dirtiness does with the held records when nobody hears them
    // and nothing is reached, queued or deferred.
    drop_subgraph_cache_for(flags);
    // The record list must exist, which wake_held ensures. The final false keeps the modification
    // date as it is, so waking does not stamp the object anew.
    for (OfAttrEvent& event : m_runtime->events) {
        if (event.m_type == OfAttrEvent::TYPE_SLEEP_MARKER) continue;
        if (event.m_requester == OfAttrEvent::driven_requester()) event.m_flags |= OfAttrEvent::EVENT_FLAG_INDIRECT;
        take_unheard_change(event.m_type, event.m_flags, event.m_indices.get_data(), event.m_indices.get_count(),
                            dirtiness, flags, false);
    }
    clear_dispatched_events();
}

// Gives a one-element list, using the storage kept from the last dispatched change when there is
// some. The spare is always left empty, so the result holds just index.
CoreVector<unsigned int> OfAttr::take_index_list(const unsigned int& index)
{
    CoreVector<unsigned int> indices;
    if (m_runtime) indices.swap(m_runtime->spare_indices);
    indices.add(index);
    return indices;
}

void OfAttr::clear_dispatched_events()
{
    if (!m_runtime) return;
    CoreVector<OfAttrEvent>& events = m_runtime->events;
    // Most changes carry one index: its storage serves the next change.
    if (m_runtime->spare_indices.get_capacity() == 0)
        for (OfAttrEvent& event : events)
            if (event.m_indices.get_capacity() != 0) {
                m_runtime->spare_indices.swap(event.m_indices);
                m_runtime->spare_indices.remove_all();
                break;
            }
    events.remove_all();
    m_runtime->current = -1;
}

void OfAttr::send_through_subgraph(OfAttrSubgraph* graph, const int& accumulated, const int& dirtiness,
                                   const int& flags)
{
    // Three steps: the root's result is offered to its children, then instances sharing the values
    // get copies of the records, then the remaining reached nodes get one propagate record each.
    OfAttrSubgraphNode* root = graph->root;
    for (const OfAttrSubgraphNode::Edge& edge : root->children) {
        // A child takes only the dirtiness it accepts as input. With 0x3 accumulated, an input
        // mask of 0x6 takes 0x2, while a mask of 0x4 takes nothing and the child stays unreached
        // by this edge.
        const int m = edge.child->attr->m_input_dirtiness & accumulated;
        if (m != 0) {
            edge.child->accumulator |= m;
            edge.child->reached.add(edge.index);
        }
    }
    // Instances that read the same values get the same events.
    for (OfAttrSubgraphNode* node : graph->nodes) {
        if (node == root) continue;
        OfAttr& b = *node->attr;
        if (b.m_share_owner != m_share_owner) continue;
        // What the root offered is discarded, because this node is told through copies of the real
        // records. It is zeroed again after its children are served, so the last step does not
        // tell it a second time.
        node->accumulator = 0;
        // The source's record is tested on each turn, since a listener of the instance may have
        // caused it to be released.
        for (unsigned int e = 0; m_runtime && e < m_runtime->events.get_count(); ++e) {
            if (m_runtime->events[e].m_type == OfAttrEvent::TYPE_SLEEP_MARKER) continue;
            OfAttrEvent copy = m_runtime->events[e];
            copy.m_flags |= OfAttrEvent::EVENT_FLAG_FROM_SOURCE;
            // Object attributes of the instance are brought in line before their listeners are
            // told, so that those read the new state.
            if (b.get_type() == TYPE_OBJECT) b.synchronize_instance2(copy, dirtiness, flags);
            OfAttrRuntime& theirs = b.get_runtime();
            theirs.events.add(std::move(copy));
            theirs.current = static_cast<int32_t>(theirs.events.get_count() - 1);
            int result;
            dispatch_to_object(b, dirtiness, flags, result);
            if ((b.m_flags & FLAG_DG_ACTIVE) && result != 0) b.m_object->send_event(evt_dirtiness(), nullptr, nullptr);
            if (b.m_runtime) {
                // Only the copy is taken off, leaving whatever the instance held itself. current
                // becomes the new last index, or -1 when nothing is left.
                b.m_runtime->events.remove(b.m_runtime->events.get_count() - 1);
                b.m_runtime->current = static_cast<int32_t>(b.m_runtime->events.get_count()) - 1;
            }
            b.release_runtime_if_idle();
            if ((b.m_flags & FLAG_DG_ACTIVE) && result != 0) node->accumulator |= result;
        }
        if (node->accumulator != 0)
            for (const OfAttrSubgraphNode::Edge& edge : node->children) {
                // The mask is applied to the child's whole sum after the OR. A child left at 0 is
                // skipped in the last step even though this edge was noted in reached.
                edge.child->accumulator |= node->accumulator;
                edge.child->accumulator &= edge.child->attr->m_input_dirtiness;
                edge.child->reached.add(edge.index);
            }
        node->accumulator = 0;
    }
    // Dependents, level by level; they see the records attached to the change.
    OfAttrEvent::DgInfo carried;
    // Copied before the dependents are told, as their listeners may empty the source's list.
    if (m_runtime && !m_runtime->events.is_empty()) carried = m_runtime->events.get_last().m_dg_info;
    for (OfAttrSubgraphNode* node : graph->nodes) {
        // The walk is a single pass, so it counts on a node being listed ahead of its children:
        // dirtiness added to a child already passed would not be dispatched.
        if (node == root || node->accumulator == 0) continue;
        OfAttr& b = *node->attr;
        OfAttrEvent propagate(OfAttrEvent::TYPE_PROPAGATE);
        // Tells the dependent through which of its edges the change came.
        propagate.m_indices = node->reached;
        if (!carried.is_empty()) propagate.m_dg_info = carried;
        OfAttrRuntime& theirs = b.get_runtime();
        const int32_t previous = theirs.current;
        theirs.events.add(std::move(propagate));
        const unsigned int at = theirs.events.get_count() - 1;
        theirs.current = static_cast<int32_t>(at);
        int result;
        dispatch_to_object(b, node->accumulator, flags, result);
        const bool flows = (b.m_flags & FLAG_DG_ACTIVE) && result != 0;
        if (flows) b.m_object->send_event(evt_dirtiness(), nullptr, nullptr);
        if (b.m_runtime && b.is_asleep()) {
            // Told now: what it holds for its wake is its own, not this.
            CoreVector<OfAttrEvent>& held = b.m_runtime->events;
            // The type is checked as well as the index, since listeners may have altered the list;
            // a record the sleeper holds for itself must not be removed in its place.
            if (at < held.get_count() && held[at].m_type == OfAttrEvent::TYPE_PROPAGATE) held.remove(at);
            b.m_runtime->current = previous < static_cast<int32_t>(held.get_count()) ? previous : -1;
        } else if (b.m_runtime) {
            b.m_runtime->events.remove_all();
            b.m_runtime->current = -1;
            b.release_runtime_if_idle();
        }
        // When the hook answered 0 or the attribute is not active, the change stops at this node
        // and its children get nothing from it.
        if (flows)
            for (const OfAttrSubgraphNode::Edge& edge : node->children) {
                const int m = edge.child->attr->m_input_dirtiness & result;
                if (m != 0) {
                    edge.child->accumulator |= m;
                    edge.child->reached.add(edge.index);
                }
            }
    }
    // The steps above OR into accumulators and lists that must start empty, so the graph is reset
    // before it is given back for another send.
    graph->reset();
    release(graph);
}

// ---- Dirtiness names ------------------------------------------------------------------------------------

void OfAttr::get_dirtinesses(CoreVector<Dirtiness>& out, const int& mask)
{
    // Turns the mask into the fewest names: a group whose bits are all set gives one entry, and
    // its parts are named only when the group is incomplete. Bits that complete no name are left
    // out, so the result can be empty.
    out.remove_all();
    if (mask == DIRTINESS_NONE || mask == DIRTINESS_ALL) {
        out.add(static_cast<Dirtiness>(mask));
        return;
    }
    // All the bits must be present. If a group is 0x7, a mask of 0x3 does not have it, and the
    // search goes on to its parts.
    auto has = [&mask](const int& bits) { return (mask & bits) == bits; };
    if (has(DIRTINESS_SHADING)) out.add(DIRTINESS_SHADING);
    else {
        if (has(DIRTINESS_SHADING_MATERIAL)) out.add(DIRTINESS_SHADING_MATERIAL);
        if (has(DIRTINESS_SHADING_LIGHT)) out.add(DIRTINESS_SHADING_LIGHT);
        if (has(DIRTINESS_SHADING_GROUP)) out.add(DIRTINESS_SHADING_GROUP);
        else {
            if (has(DIRTINESS_SHADING_GROUP_MATERIAL)) out.add(DIRTINESS_SHADING_GROUP_MATERIAL);
            if (has(DIRTINESS_SHADING_GROUP_VISIBILITY)) out.add(DIRTINESS_SHADING_GROUP_VISIBILITY);
        }
        if (has(DIRTINESS_SHADING_VARIABLE)) out.add(DIRTINESS_SHADING_VARIABLE);
    }
    if (has(DIRTINESS_MOTION)) out.add(DIRTINESS_MOTION);
    else {
        if (has(DIRTINESS_MOTION_TRANSLATE)) out.add(DIRTINESS_MOTION_TRANSLATE);
        if (has(DIRTINESS_MOTION_ROTATE)) out.add(DIRTINESS_MOTION_ROTATE);
        if (has(DIRTINESS_MOTION_SCALE)) out.add(DIRTINESS_MOTION_SCALE);
    }
    if (has(DIRTINESS_PARENTING)) out.add(DIRTINESS_PARENTING);
    if (has(DIRTINESS_GEOMETRY)) out.add(DIRTINESS_GEOMETRY);
    else {
        if (has(DIRTINESS_GEOMETRY_BASE)) out.add(DIRTINESS_GEOMETRY_BASE);
        if (has(DIRTINESS_GEOMETRY_DEFORMED)) out.add(DIRTINESS_GEOMETRY_DEFORMED);
    }
    if (has(DIRTINESS_IMAGE)) out.add(DIRTINESS_IMAGE);
    if (has(DIRTINESS_GL)) out.add(DIRTINESS_GL);
    if (has(DIRTINESS_MOTION_BLUR)) out.add(DIRTINESS_MOTION_BLUR);
}

// ---- Replays ----------------------------------------------------------------------------------------------

void OfAttrCommands::replay_set_bool(OfCommandData* record)
{
    auto& r = static_cast<CmdDataSetBool&>(*record);
    // As in the other replays, get() may give null, and the command is then dropped silently.
    if (OfAttr* attr = r.get())
        attr->_set_bool(r.values.get_data(), r.index_data(), r.values.get_count(), r.data, r.page, r.from_expression);
}
void OfAttrCommands::replay_set_long(OfCommandData* record)
{
    auto& r = static_cast<CmdDataSetLong&>(*record);
    if (OfAttr* attr = r.get()) attr->_set_long(r.values.get_data(), r.index_data(), r.values.get_count(), r.data, r.page);
}
void OfAttrCommands::replay_set_double(OfCommandData* record)
{
    auto& r = static_cast<CmdDataSetDouble&>(*record);
    if (OfAttr* attr = r.get()) {
        // The key-update decision in force when the set was made.
        attr->push_key_update(r.keys_follow);
        attr->_set_double(r.values.get_data(), r.index_data(), r.values.get_count(), r.data, r.page, r.origin);
        attr->pop_key_update();
    }
}
void OfAttrCommands::replay_set_string(OfCommandData* record)
{
    auto& r = static_cast<CmdDataSetString&>(*record);
    if (OfAttr* attr = r.get())
        attr->_set_string(r.values.get_data(), r.index_data(), r.values.get_count(), r.data, r.page, r.origin);
}
template <typename T>
void OfAttrCommands::replay_set_all(OfCommandData* record)
{
    auto& r = static_cast<CmdDataSetAll<T>&>(*record);
    if (OfAttr* attr = r.get()) attr->set_all(static_cast<const CoreBasicArray<T>&>(r.values), r.data, r.page);
}
// The template's body is in this source file, so each value type whose replay is used from another
// one must be instantiated here.
template void OfAttrCommands::replay_set_all<bool>(OfCommandData*);
template void OfAttrCommands::replay_set_all<int32_t>(OfCommandData*);
template void OfAttrCommands::replay_set_all<double>(OfCommandData*);
template void OfAttrCommands::replay_set_all<CoreString>(OfCommandData*);
void OfAttrCommands::replay_set_vec(OfCommandData* record)
{
    auto& r = static_cast<CmdDataSetVec&>(*record);
    if (OfAttr* attr = r.get()) attr->_set_vec(r.values, r.size, r.data, r.page);
}
template <typename T>
void OfAttrCommands::replay_add_value(OfCommandData* record)
{
    auto& r = static_cast<CmdDataAddValue<T>&>(*record);
    if (OfAttr* attr = r.get()) attr->add_value(r.value, r.data);
}
// Strings have no instantiation because they are added through replay_add_string, which also
// carries names and models.
template void OfAttrCommands::replay_add_value<bool>(OfCommandData*);
template void OfAttrCommands::replay_add_value<int32_t>(OfCommandData*);
template void OfAttrCommands::replay_add_value<double>(OfCommandData*);
void OfAttrCommands::replay_add_string(OfCommandData* record)
{
    auto& r = static_cast<CmdDataAddString&>(*record);
    // The two flags tell "not given" from "given but empty", which the arrays alone could not; a
    // null pointer passes the former on.
    if (OfAttr* attr = r.get())
        attr->_add_string(r.values.get_data(), r.has_names ? r.names.get_data() : nullptr,
                          r.has_models ? r.models.get_data() : nullptr, r.values.get_count(), r.data);
}
void OfAttrCommands::replay_inc(OfCommandData* record)
{
    auto& r = static_cast<CmdDataInc&>(*record);
    OfAttr* attr = r.get();
    if (!attr) return;
    switch (r.kind) {
    case CmdDataInc::INC_DOUBLE: attr->inc_double(r.delta, r.index, r.data); break;
    // One delta field serves both increments, so the whole-number case converts it back to 32
    // bits.
    case CmdDataInc::INC_LONG: attr->inc_long(static_cast<int32_t>(r.delta), r.index, r.data); break;
    case CmdDataInc::TOGGLE: attr->toggle_bool(r.index, r.data); break;
    }
}
void OfAttrCommands::replay_set_value_count(OfCommandData* record)
{
    auto& r = static_cast<CmdDataSetValueCount&>(*record);
    if (OfAttr* attr = r.get()) attr->set_value_count(r.count, r.data);
}
void OfAttrCommands::replay_remove_item(OfCommandData* record)
{
    auto& r = static_cast<CmdDataIndices&>(*record);
    if (OfAttr* attr = r.get()) attr->remove_item(r.indices, r.data);
}
void OfAttrCommands::replay_permute(OfCommandData* record)
{
    auto& r = static_cast<CmdDataIndices&>(*record);
    if (OfAttr* attr = r.get()) attr->permute(r.indices, r.check, r.data);
}
void OfAttrCommands::replay_set_locked(OfCommandData* record)
{
    auto& r = static_cast<CmdDataFlag&>(*record);
    if (OfAttr* attr = r.get()) attr->set_locked(r.flag, r.data);
}
void OfAttrCommands::replay_flag(OfCommandData* record)
{
    auto& r = static_cast<CmdDataFlag&>(*record);
    OfAttr* attr = r.get();
    if (!attr) return;
    switch (r.kind) {
    case CmdDataFlag::LOCK: attr->set_locked(r.flag, r.data); break;
    case CmdDataFlag::LOCK_VALUES: attr->set_value_locked(r.indices, r.flag, r.data); break;
    // Uses the first index only, so a record of this kind must hold at least one.
    case CmdDataFlag::DISABLE_VALUE: attr->set_value_disabled(r.indices[0], r.flag, r.data); break;
    case CmdDataFlag::DISABLE_VALUES: attr->set_value_disabled(r.indices, r.flag, r.data); break;
    case CmdDataFlag::SET_DISABLED_VALUES: attr->set_disabled_values(r.indices, r.data); break;
    case CmdDataFlag::DISABLE_ATTRIBUTE: attr->set_disabled(r.flag); break;
    case CmdDataFlag::DISABLE_OBJECT: attr->notify_object_disabled(r.mode, r.data); break;
    case CmdDataFlag::PRIVATE: attr->set_private(r.flag); break;
    // The replay goes through the public asleep and awake, so the queue test and the level
    // counting are those of a direct call.
    case CmdDataFlag::ASLEEP: attr->asleep(); break;
    case CmdDataFlag::AWAKE: attr->awake(r.flag); break;
    }
}
void OfAttrCommands::replay_send_dirtiness(OfCommandData* record)
{
    auto& r = static_cast<CmdDataSendDirtiness&>(*record);
    if (OfAttr* attr = r.get()) attr->send_dirtiness(r.dirtiness, r.flags);
}
