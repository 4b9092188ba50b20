// Reference values (an object of the scene, with a dependency edge on it) and
// embedded-object values (an object owned by the attribute's object): setting,
// adding, reading, removing, count changes, filters, weak referencing, and the
// check that refuses references closing a dependency cycle.

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_references.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_short_list.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

using namespace of_attr_storage;
using of_short_list::ShortList;

// ---- Queued calls that carry objects ---------------------------------------------------------

namespace {
// Stores objects as attribute values and keeps both ends in step: a reference with its dependency
// edge, an embedded object with its parent attribute and index. The public changing calls either
// queue themselves while evaluation is locked or flush the queue first, then work on a share made
// local. New references pass the validators and, where needed, the cycle check before
// _set_reference moves the edges. Embedded objects are created on first read and destroyed after
// their value is given up. Objects named by waiting calls are tracked in one table behind a mutex.
struct WatchedObjects;

// Which queued records and running calls hold which objects, so that a dying
// object marks its places in them as gone. Records are made on any thread.
struct ObjectWatch {
    // Held around every insertion, search and erasure in the table.
    std::mutex lock;
    // Keyed by object, with the holder and the position inside it as the value. It is a multimap
    // because one object can sit in several queued calls, or several times in the same one.
    std::unordered_multimap<const OfObject*, std::pair<WatchedObjects*, unsigned int>> places;
};
ObjectWatch& object_watch()
{
    // A local static is initialized once even when several threads make the first call together.
    static ObjectWatch* table = new ObjectWatch();  // outlives every static object
    return *table;
}

// Objects held across a replay of the queue, which may destroy some of them.
struct WatchedObjects {
    // Null entries keep their position but get no place in the table. For [A, null, A] the holder
    // has three objects and registers two places, A at 0 and A at 2.
    WatchedObjects(OfObject* const* o, const unsigned int& count)
    {
        objects.add_array(o, count);
        // Sized before any place is registered, since forget_queued_object writes gone[i] through
        // the pointer stored in the table.
        gone.set_count(count);
        ObjectWatch& table = object_watch();
        std::lock_guard<std::mutex> guard(table.lock);
        for (unsigned int i = 0; i < count; ++i) {
            gone[i] = false;
            if (o[i]) table.places.emplace(o[i], std::make_pair(this, i));
        }
    }
    // The table stores the address of the holder, so a copy would be unregistered while its
    // destructor searched for places of its own.
    WatchedObjects(const WatchedObjects&) = delete;
    WatchedObjects& operator=(const WatchedObjects&) = delete;
    virtual ~WatchedObjects()
    {
        ObjectWatch& table = object_watch();
        std::lock_guard<std::mutex> guard(table.lock);
        for (unsigned int i = 0; i < objects.get_count(); ++i) {
            // Null entries were never registered, and the places of gone objects were already
            // erased by forget_queued_object.
            if (!objects[i] || gone[i]) continue;
            auto range = table.places.equal_range(objects[i]);
            for (auto it = range.first; it != range.second; ++it) {
                // The exact pair of holder and position is looked for, because other holders may
                // have registered the same object. The loop ends right after the erase, which
                // invalidates the iterator.
                if (it->second.first == this && it->second.second == i) {
                    table.places.erase(it);
                    break;
                }
            }
        }
    }
    // The objects still alive, with their indices when there are some.
    void live(const CoreVector<unsigned int>* indices, CoreVector<OfObject*>& out,
              CoreVector<unsigned int>& out_indices) const
    {
        // A null entry counts as alive, since it is a value the caller asked for. With objects [A,
        // B, null], indices [4, 7, 9] and B gone, the outputs are [A, null] and [4, 9].
        for (unsigned int i = 0; i < objects.get_count(); ++i) {
            if (gone[i]) continue;
            out.add(objects[i]);
            if (indices && !indices->is_empty()) out_indices.add((*indices)[i]);
        }
    }
    CoreVector<OfObject*> objects;
    // Runs parallel to `objects`. Where it is true the pointer at that position is dangling and
    // must not be followed.
    CoreVector<bool> gone;
};

// Flushes the queue; objects its replay destroyed leave `objects` (and the
// matching `indices`). False when the call has nothing left to work on.
bool flush_watching(OfObjectFactory& factory, CoreVector<OfObject*>& objects, CoreVector<unsigned int>* indices)
{
    // With an empty queue nothing can be destroyed, so both lists stay untouched and no place is
    // registered.
    if (!factory.has_queued_commands()) return true;
    // Tells a call that was given nothing from one that lost everything. No objects given returns
    // true, two given and both destroyed returns false, two given and one destroyed returns true
    // with the survivor.
    const bool had = !objects.is_empty();
    CoreVector<unsigned int> given;
    if (indices) given = *indices;
    {
        // The watch has to be registered before the flush and read before it goes out of scope, as
        // it is the only record of which pointers survived.
        WatchedObjects watch(objects.get_data(), objects.get_count());
        factory.flush();
        objects.remove_all();
        CoreVector<unsigned int> kept;
        watch.live(indices ? &given : nullptr, objects, kept);
        if (indices) *indices = kept;
    }
    return !had || !objects.is_empty();
}

// A queued record that also registers its objects, so their places stay in the table for as long
// as the record lives. `data` is the requester pointer, handed on at replay and not freed here.
struct CmdDataObjects : public CmdDataAttr, public WatchedObjects {
    CmdDataObjects(const OfAttr& attr, OfObject* const* o, const unsigned int& count, void* d)
        : CmdDataAttr(attr), WatchedObjects(o, count), data(d)
    {
    }
    void* data;
};

struct CmdDataSetObjects : public CmdDataObjects {
    CmdDataSetObjects(const OfAttr& attr, OfObject* const* o, const unsigned int* i, const unsigned int& count,
                      void* d, const int& p, const int32_t& c, const unsigned int& origin_code)
        : CmdDataObjects(attr, o, count, d), page(p), policy(c), origin(origin_code)
    {
        // Stays empty when the call gave no indices. set_objects turns that back into a null
        // pointer, which stands for positions 0 to count - 1.
        if (i) indices.add_array(i, count);
    }
    CoreVector<unsigned int> indices;
    int page;
    int32_t policy;
    unsigned int origin;
};

// add_object, set_object of all values, remove_object.
struct CmdDataObjectCall : public CmdDataObjects {
    enum Kind { ADD, SET_ALL, REMOVE };
    CmdDataObjectCall(const OfAttr& attr, const Kind& k, OfObject* const* o, const unsigned int& count, void* d,
                      const int32_t& c)
        : CmdDataObjects(attr, o, count, d), kind(k), policy(c)
    {
    }
    Kind kind;
    // Read at replay by SET_ALL only; the other two kinds are queued with 0.
    int32_t policy;
};

struct CmdDataSetObjectFilter : public CmdDataAttr {
    CmdDataSetObjectFilter(const OfAttr& attr, const CoreBasicArray<CoreString>& f, void* d) : CmdDataAttr(attr), data(d)
    {
        // The filters are copied because the replay runs after the caller's array may have gone.
        filters.add_array(f);
    }
    CoreVector<CoreString> filters;
    void* data;
};

struct CmdDataWeakReferencing : public CmdDataAttr {
    CmdDataWeakReferencing(const OfAttr& attr, const bool& w, void* d) : CmdDataAttr(attr), weak(w), data(d) {}
    bool weak;
    void* data;
};

} // namespace

// Marks each waiting place of the object as gone and drops it from the table. It has to run before
// the object's address can be used again, as the table knows objects by address only; a new object
// at the same address would otherwise be taken for the old one.
void of_attr_references::forget_queued_object(const OfObject& object)
{
    ObjectWatch& table = object_watch();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.places.empty()) return;
    auto range = table.places.equal_range(&object);
    for (auto it = range.first; it != range.second; ++it) it->second.first->gone[it->second.second] = true;
    table.places.erase(range.first, range.second);
}

namespace {
void replay_set_objects(OfCommandData* data)
{
    auto& r = static_cast<CmdDataSetObjects&>(*data);
    OfAttr* attr = r.get();
    if (!attr) return;
    CoreVector<OfObject*> objects;
    CoreVector<unsigned int> indices;
    // Destroyed objects leave the list together with their indices, so the survivors still go to
    // the values they were meant for. If none survive, the call is dropped.
    r.live(&r.indices, objects, indices);
    if (objects.is_empty()) return;
    OfAttrCommands::set_objects(*attr, objects, indices, r.data, r.page, r.policy, r.origin);
}

void replay_object_call(OfCommandData* data)
{
    auto& r = static_cast<CmdDataObjectCall&>(*data);
    OfAttr* attr = r.get();
    if (!attr) return;
    CoreVector<OfObject*> objects;
    CoreVector<unsigned int> unused;
    r.live(nullptr, objects, unused);
    // Adding or removing nothing is skipped, but SET_ALL runs with an empty list too, because
    // replacing all values by none is a valid request that brings the count to 0.
    switch (r.kind) {
    case CmdDataObjectCall::ADD:
        if (!objects.is_empty()) attr->add_object(objects, r.data);
        break;
    case CmdDataObjectCall::SET_ALL: attr->set_object(objects, r.data, r.policy); break;
    case CmdDataObjectCall::REMOVE:
        if (!objects.is_empty()) attr->remove_object(*objects[0], r.data);
        break;
    }
}

void replay_set_object_filter(OfCommandData* data)
{
    auto& r = static_cast<CmdDataSetObjectFilter&>(*data);
    if (OfAttr* attr = r.get()) attr->set_object_filters(r.filters, r.data);
}

void replay_weak_referencing(OfCommandData* data)
{
    auto& r = static_cast<CmdDataWeakReferencing&>(*data);
    if (OfAttr* attr = r.get()) attr->set_weak_referencing(r.weak, r.data);
}

void replay_remove_object_values(OfCommandData* data)
{
    auto& r = static_cast<CmdDataIndices&>(*data);
    if (OfAttr* attr = r.get()) OfAttrCommands::remove_object_values(*attr, r.indices);
}

// Valid for values of a reference attribute only. The reference handle is read from page 0
// whichever value page a caller works on.
inline OfAttrReference& reference_of(const uint32_t& value) { return *reference_pool().get(entry(value).pages[0].reference); }

// The cycle path is written from the candidate's side to the attribute.
void append_cycle_text(CoreString& text, const OfAttr& attr, const OfObject& object)
{
    text += "Attribute '";
    text += attr.get_full_name();
    text += "': referencing '";
    text += object.get_full_name();
    text += "' will create a cyclic dependency:\n";
    CoreVector<CoreString> path;
    object.diagnostic_cyclic_reference(&attr, path);
    // Walks the path backwards; the test and the decrement are one expression so the unsigned
    // index cannot wrap. Three entries are written as path[2], path[1], path[0], the last without
    // an arrow, and an empty path adds nothing.
    for (unsigned int i = path.get_count(); i-- > 0;) {
        text += path[i];
        text += i == 0 ? "\n" : " >\n";
    }
}

CoreBasicArray<unsigned int> as_array(const CoreVector<unsigned int>& v)
{
    return CoreBasicArray<unsigned int>(const_cast<unsigned int*>(v.get_data()), v.get_count());
}
} // namespace

void OfAttrCommands::set_objects(OfAttr& attr, const CoreVector<OfObject*>& objects,
                                 const CoreVector<unsigned int>& indices, void* data, const int& page,
                                 const int32_t& policy, const unsigned int& origin)
{
    // Goes through the full setter again, so a replay repeats the lock test, the index check and
    // the validators against the state at that moment. Any page number other than the live one is
    // taken as committed.
    attr._set_object(objects.get_data(), indices.is_empty() ? nullptr : indices.get_data(), objects.get_count(), data,
                     page == OfAttr::VALUE_PAGE_LIVE ? OfAttr::VALUE_PAGE_LIVE : OfAttr::VALUE_PAGE_COMMITTED, policy,
                     origin);
}

void OfAttrCommands::remove_object_values(OfAttr& attr, const CoreBasicArray<unsigned int>& indices)
{
    attr._remove_object(indices);
}

// ---- Edges kept in step with the values --------------------------------------------------------

OfAttrReference* OfAttr::own_reference(const unsigned int& index) const
{
    // Null for another type, a missing share or an index past the end, which lets the dependency
    // callbacks ignore an index that no longer fits.
    if (get_type() != TYPE_REFERENCE || !m_shared || index >= m_shared->get_count()) return nullptr;
    return &reference_of(m_shared->values[index]);
}

void OfAttr::register_references()
{
    // References in a borrowed share are left to the attribute that owns the share; registering
    // them here too would tie one value to two edges.
    if (get_type() != TYPE_REFERENCE || !m_shared || m_shared->owner != m_handle) return;
    for (unsigned int i = 0; i < m_shared->get_count(); ++i) {
        OfAttrReference& reference = reference_of(m_shared->values[i]);
        // A reference that already has an edge is skipped, so a repeated call adds no second one.
        if (reference.object && !reference.dependency)
            reference.dependency = reference.object->add_dep(this, OfObject::DEPENDENCY_REFERENCE, i);
    }
}

void OfAttr::forget_dependency(void* const& handle, const unsigned int& index)
{
    OfAttrReference* reference = own_reference(index);
    // The handle must still be the one stored. If the value has since been given another object, a
    // late call about the old edge must not clear the new one.
    if (!reference || reference->dependency != handle) return;
    // The fields are cleared without remove_dep, so taking the edge off the object's side is left
    // to the caller.
    reference->dependency = nullptr;
    reference->object = nullptr;
    reference->override_mark = 0;
}

void OfAttr::hand_over_dependency(const unsigned int& index, void* const& old_handle, OfObject& object,
                                  void* new_handle)
{
    OfAttrReference* reference = own_reference(index);
    // As in forget_dependency, only a matching handle is replaced. The value then names the new
    // object at the same index, and no event is sent from here.
    if (!reference || reference->dependency != old_handle) return;
    reference->object = &object;
    reference->dependency = new_handle;
    reference->override_mark = object.is_override() ? 1 : 0;
}

// Empties both pages of every value holding the object but keeps the values, so the count and the
// other indices stay. A later read through _get_object may create a new object for the emptied
// value.
void OfAttr::forget_embedded(const OfObject& object)
{
    if (get_type() != TYPE_OBJECT || !m_shared) return;
    for (const uint32_t value : m_shared->values) {
        OfAttrValueEntry& e = entry(value);
        for (OfAttrValueEntry::Slot& slot : e.pages)
            if (slot.object == &object) slot.object = nullptr;
    }
}

void OfAttr::renumber_object_values()
{
    // Needed after values have moved. Edges and embedded objects carry the value index, and
    // own_reference and remove_object look values up by it, so a stale index would reach the wrong
    // value. A borrowed share is left to its owner.
    if (!m_shared || m_shared->owner != m_handle) return;
    for (unsigned int i = 0; i < m_shared->get_count(); ++i) {
        if (get_type() == TYPE_REFERENCE) {
            OfAttrReference& reference = reference_of(m_shared->values[i]);
            if (reference.object && reference.dependency) reference.object->update_dep_index(reference.dependency, i);
        } else if (get_type() == TYPE_OBJECT) {
            if (OfObject* object = entry(m_shared->values[i]).pages[0].object) object->m_parent_attr_index = i;
        }
    }
}

// ---- Validation and the cycle check --------------------------------------------------------------

bool OfAttr::validate_object(OfObject*& object, const unsigned int& index) const
{
    // Validators run in their stored order, each seeing the object the one before left, and may
    // put null in its place. The result tells only whether the final pointer differs from the
    // first.
    OfObject* const before = object;
    for (const OfAttrDef::Validator& validator : m_def->rare().validators) {
        if (!validator.enabled) continue;
        // The function is stored under one type, and `indexed` records which signature it really
        // has. The cast must follow that flag, since calling through the wrong function type is
        // undefined behaviour.
        if (validator.indexed)
            reinterpret_cast<IndexValidator>(validator.function)(*this, &object, index, validator.user_data);
        else
            reinterpret_cast<Validator>(validator.function)(*this, &object, validator.user_data);
    }
    return object != before;
}

bool OfAttr::must_check_cyclic() const
{
    // The check is needed only where a cycle could carry dirtiness: the attribute is active in the
    // graph, has some dirtiness to pass on and is not allowed to be cyclic. An object being
    // deleted skips it.
    return (m_flags & FLAG_DG_ACTIVE) && m_output_dirtiness != 0 && !(m_flags & FLAG_DG_CYCLIC) &&
           m_object->get_state() != OfObject::STATE_DELETING;
}

// One slice of a parallel check: reads the scene, writes its own bytes only.
class OfAttrIsCyclicTask : public SysThreadTask {
public:
    void run(const unsigned int&) override
    {
        for (unsigned int i = 0; i < count; ++i) {
            results[i] = 0;
            OfObject* candidate = objects[i];
            // The validators work on a local copy of the pointer, and the array of candidates is
            // left alone. In a parallel check they run on several threads at once, so a validator
            // must tolerate that.
            if (attribute->validate_object(candidate, indices ? indices[i] : first + i)) *changed = 1;
            // The object tested is the one the validators settled on, since that is what would be
            // stored. Null closes no cycle and is accepted.
            if (candidate) results[i] = candidate->is_cyclic_reference(attribute) ? 1 : 0;
        }
    }

    const OfAttr* attribute = nullptr;
    unsigned int count = 0;
    unsigned int first = 0;  // the value index of the slice's first candidate without indices
    const unsigned int* indices = nullptr;
    OfObject* const* objects = nullptr;
    uint8_t* results = nullptr;
    // Each slice has a byte of its own here, so slices never write to the same place.
    uint8_t* changed = nullptr;
};

int OfAttr::_check_cyclic(OfObject* const* objects, const unsigned int* indices, const unsigned int& count,
                          void* requester, const ValuePage& page, const CyclicCheckInfo& policy,
                          CoreVector<OfObject*>& accepted_objects, CoreVector<unsigned int>& accepted_indices)
{
    (void)page;
    // Filled to its full size before any task starts, because the slices keep raw pointers into it
    // and growing the list could move its storage.
    ShortList<uint8_t, 8> results;
    for (unsigned int i = 0; i < count; ++i) results.add(0);
    OfApp& app = m_object->get_application();
    const unsigned int slices = 4 * app.get_thread_count();
    bool changed = false;
    // Small batches are checked on the calling thread. With 8 threads there are 32 slices, so the
    // parallel way starts at 241 candidates; with 64 threads there are 256 slices and it starts at
    // 257, which gives every slice at least one candidate.
    if (slices > 0 && count > std::max(240u, slices)) {
        // Bytes and not bools: std::vector<bool> packs its elements into shared words, so writes
        // from different threads would race.
        std::vector<uint8_t> slice_changed(slices, 0);
        std::vector<std::unique_ptr<OfAttrIsCyclicTask>> tasks;
        tasks.reserve(slices);
        const unsigned int per = count / slices;
        {
            SysThreadTaskManager manager(&app.get_thread_manager());
            for (unsigned int t = 0; t < slices; ++t) {
                auto task = std::make_unique<OfAttrIsCyclicTask>();
                const unsigned int first = t * per;
                task->attribute = this;
                task->first = first;
                // The last slice takes the remainder. For 241 candidates in 32 slices `per` is 7,
                // the first 31 slices cover 217 and the last takes 24.
                task->count = t + 1 == slices ? count - first : per;
                task->indices = indices ? indices + first : nullptr;
                task->objects = objects + first;
                task->results = results.get_data() + first;
                task->changed = &slice_changed[t];
                manager.add_task(*task, false, true);
                tasks.push_back(std::move(task));
            }
            // Results are read only after this wait. `tasks` is declared outside the block, so the
            // task objects outlive the manager that was given references to them.
            manager.wait_until_completed();
        }
        for (const uint8_t byte : slice_changed) changed |= byte != 0;
    } else {
        uint8_t byte = 0;
        OfAttrIsCyclicTask inline_check;
        inline_check.attribute = this;
        inline_check.count = count;
        inline_check.indices = indices;
        inline_check.objects = objects;
        inline_check.results = results.get_data();
        inline_check.changed = &byte;
        inline_check.run(0);
        changed = byte != 0;
    }
    CoreVector<unsigned int> refused;
    // Accepted objects are the ones given, not the validators' replacements, each with its value
    // index. For [A, B, C] without indices and B refused, the outputs are [A, C] and [0, 2].
    for (unsigned int i = 0; i < count; ++i) {
        if (results[i]) refused.add(i);
        else {
            accepted_objects.add(objects[i]);
            accepted_indices.add(indices ? indices[i] : i);
        }
    }
    // Refused candidates are left out under every policy; this one also logs the path and raises
    // the error event. `refused` holds positions in `objects`.
    if (!refused.is_empty() && policy.policy == CyclicCheckInfo::CHECK_AND_REPORT) {
        CoreString text;
        for (const unsigned int i : refused) append_cycle_text(text, *this, *objects[i]);
        CORE_LOG_ERROR(text);
        OfAttrEvent event(OfAttrEvent::TYPE_SET_VALUE);
        event.m_indices = refused;
        event.m_requester = requester;
        raise_object_attr_error(&event);
    }
    return changed ? 1 : 0;
}

// ---- Setting references ---------------------------------------------------------------------------------

void OfAttr::_set_reference(OfAttrReference** references, const int& kind, const unsigned int* indices,
                            OfObject** objects, const unsigned int& count)
{
    // Set only when an edge moves, so enabling a value again or writing the same object sends no
    // reference event.
    bool changed = false;
    for (unsigned int i = 0; i < count; ++i) {
        OfAttrReference& reference = *references[i];
        OfObject* object = objects[i];
        const unsigned int n = indices ? indices[i] : i;
        if (m_shared->disabled && m_shared->disabled->exists(n)) {
            // Writing to a disabled value enables it, unless the new object has the same full name
            // as the one held. In that case the value stays disabled.
            const bool same_name =
                object && reference.object && reference.object->get_full_name() == object->get_full_name();
            if (!same_name) {
                m_shared->disabled->remove(m_shared->disabled->find(n));
                if (m_shared->disabled->is_empty()) m_shared->disabled.reset();
                m_shared->reset_visible();
            }
        }
        if (object == reference.object) continue;
        // The old edge goes first, as its handle is overwritten on the next line. The new edge
        // records the value index n, which must follow the value whenever it moves.
        if (reference.object && reference.dependency) reference.object->remove_dep(reference.dependency);
        reference.dependency = object ? object->add_dep(this, kind, n) : nullptr;
        reference.object = object;
        reference.override_mark = object && object->is_override() ? 1 : 0;
        changed = true;
    }
    // What a list shows depends on the objects in it, so the kept list of visible values is
    // dropped even when no value was enabled.
    if (is_list()) m_shared->reset_visible();
    static const CoreString s_reference_event("EVT_ID_OF_OBJECT_REFERENCE");
    if (changed) m_object->send_event(s_reference_event, nullptr, nullptr);
}

void OfAttr::_set_object(OfObject* const* given_objects, const unsigned int* given_indices,
                         const unsigned int& given_count, void* data, const ValuePage& page,
                         const CyclicCheckInfo& policy, const unsigned int& origin)
{
    // Shared by the set_object calls, _add_object and the replays. A text attribute stores the
    // objects' paths instead of references; other types than these two are ignored.
    const Type type = get_type();
    if (given_count == 0 || (type != TYPE_STRING && type != TYPE_REFERENCE)) return;
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_set_objects, new CmdDataSetObjects(*this, given_objects, given_indices, given_count, data, page,
                                                         policy.policy, origin));
        return;
    }
    // Queued commands may delete what is given: the objects still alive after
    // their flush are kept, with their indices. Without any, the call's own.
    CoreVector<OfObject*> live;
    CoreVector<unsigned int> live_indices;
    OfObject* const* objects = given_objects;
    unsigned int count = given_count;
    const unsigned int* indices = given_indices;
    if (m_object->get_factory().has_queued_commands()) {
        live.add_array(given_objects, given_count);
        // Positions are written out even when the caller gave none, so that a lost object does not
        // shift the rest. Given [A, B, C] with B destroyed by the flush, A and C still go to
        // values 0 and 2.
        for (unsigned int i = 0; i < given_count; ++i) live_indices.add(given_indices ? given_indices[i] : i);
        if (!flush_watching(m_object->get_factory(), live, &live_indices)) return;
        objects = live.get_data();
        count = live.get_count();
        indices = given_indices || count != given_count ? live_indices.get_data() : nullptr;
    }
    // Checked after the flush, since the queued commands may have changed the number of values.
    if (!_check_valid_indices(indices, count)) return;
    if (type == TYPE_STRING) {
        CoreVector<CoreString> paths;
        OfContext* context = m_object->find_context();
        // A null object, or an owner without a context, is stored as an empty path.
        for (unsigned int i = 0; i < count; ++i)
            paths.add(objects[i] && context ? context->get_object_path(*objects[i]) : CoreString());
        _set_string(paths.get_data(), indices, count, data, page, origin);
        return;
    }
    CoreVector<OfObject*> candidates;
    CoreVector<unsigned int> positions;
    bool adjusted = false;
    if (policy.policy != CyclicCheckInfo::NO_CHECK && must_check_cyclic()) {
        adjusted = _check_cyclic(objects, indices, count, data, page, policy, candidates, positions) != 0;
    } else {
        candidates.add_array(objects, count);
        for (unsigned int i = 0; i < count; ++i) positions.add(indices ? indices[i] : i);
    }
    ShortList<OfObject*, 4> retained;
    ShortList<unsigned int, 4> retained_indices;
    bool has_null = false;
    for (unsigned int i = 0; i < candidates.get_count(); ++i) {
        OfObject* object = candidates[i];
        const unsigned int n = positions[i];
        // Run again even after _check_cyclic, which returns the original objects. The replacement
        // made here is the one that gets stored.
        adjusted |= validate_object(object, n);
        const bool disabled = m_shared->disabled && m_shared->disabled->exists(n);
        // A value that already holds the object and is enabled needs no write. If all are dropped
        // this way, the share is not made local and no set event is sent.
        if (n < m_shared->get_count() && reference_of(m_shared->values[n]).object == object && !disabled) continue;
        retained.add(object);
        retained_indices.add(n);
        has_null |= object == nullptr;
    }
    // In a list, null means removal, and a removal shifts the later indices. It is therefore
    // carried out only for a single value; a larger call containing a null writes nothing at all.
    if (has_null && is_list()) {
        if (count == 1) {
            remove_item(retained_indices[0], data);
            return;
        }
        CORE_LOG_ERROR("OfAttr: Cannot mix object value suppression (set object value 0) and set_value in same call.\n");
        return;
    }
    if (!retained.is_empty()) {
        // Before the write: a revert or a cancelled live edit gives back the old objects.
        update_saved_state(page, false);
        make_local(true, data);
        ShortList<OfAttrReference*, 4> references;
        // Looked up after make_local, which may have given the attribute another share. Pointers
        // taken earlier would lead to the source's references.
        for (const unsigned int n : retained_indices) references.add(&reference_of(m_shared->values[n]));
        _set_reference(references.get_data(), OfObject::DEPENDENCY_REFERENCE, retained_indices.get_data(),
                       retained.get_data(), retained.get_count());
        send_event_set_value(retained_indices.get_data(), retained_indices.get_count(), page, data, 4,
                             origin == 2 ? OfAttrEvent::EVENT_FLAG_INDIRECT : 0);
    }
    // Sent even if no value was written, because a validator may have turned the request back into
    // the object already held.
    if (adjusted) m_object->send_event("EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE", this, this);
}

void OfAttr::set_object(OfObject* object, const unsigned int& index, void* data, const CyclicCheckInfo& policy)
{
    _set_object(&object, &index, 1, data, VALUE_PAGE_COMMITTED, policy, 0);
}

void OfAttr::set_object(const CoreBasicArray<OfObject*>& objects, const CoreBasicArray<unsigned int>& indices,
                        void* data, const CyclicCheckInfo& policy)
{
    // An empty call ends here as well, with the same message as a mismatch in length.
    if (objects.get_count() != indices.get_count() || objects.is_empty()) {
        CORE_LOG_ERROR("set_object: 'values' and 'indices' does not have the same number of values.");
        return;
    }
    _set_object(objects.get_data(), indices.get_data(), objects.get_count(), data, VALUE_PAGE_COMMITTED, policy, 0);
}

void OfAttr::set_object(const CoreBasicArray<OfObject*>& objects, void* data, const CyclicCheckInfo& policy)
{
    set_all_objects(objects, data, policy);
}

void OfAttr::set_object(const CoreList<OfObject*>& objects, void* data, const CyclicCheckInfo& policy)
{
    CoreVector<OfObject*> all;
    for (OfObject* object : objects) all.add(object);
    set_all_objects(all, data, policy);
}

void OfAttr::set_all_objects(const CoreBasicArray<OfObject*>& given, void* data, const CyclicCheckInfo& policy)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_object_call, new CmdDataObjectCall(*this, CmdDataObjectCall::SET_ALL, given.get_data(),
                                                         given.get_count(), data, policy.policy));
        return;
    }
    CoreVector<OfObject*> objects;
    objects.add_array(given);
    // The result is not needed: if every given object was destroyed, the call goes on and leaves
    // the attribute with no values.
    flush_watching(m_object->get_factory(), objects, nullptr);
    // Sleeps until the awake call below so that the clearing, the count change and the writes are
    // handled together. Each path in between must reach that call.
    asleep();
    const unsigned int count = objects.get_count();
    unsigned int new_count = count;
    if (is_list() && count) {
        // Values that become empty are cleared first: a list setter takes a
        // null as a removal, which a call that replaces every value is not.
        CoreVector<unsigned int> emptied;
        for (unsigned int i = 0; i < count && i < m_shared->get_count(); ++i)
            if (!objects[i] && reference_of(m_shared->values[i]).object) emptied.add(i);
        // The values are emptied but stay in place. For a list holding [A, B] and given [A, null],
        // value 1 is cleared here; _set_object then finds null equal to null and skips it before
        // its test for nulls in lists.
        if (!emptied.is_empty()) {
            make_local(true, data);
            _do_remove_references(as_array(emptied), false, data);
        }
    }
    if (policy.policy == CyclicCheckInfo::NO_CHECK || !must_check_cyclic()) {
        // The count comes first, since _set_object writes only into values that exist.
        set_value_count(count, nullptr);
        if (count) _set_object(objects.get_data(), nullptr, count, data, VALUE_PAGE_COMMITTED, policy, 0);
    } else {
        CoreVector<OfObject*> accepted;
        CoreVector<unsigned int> positions;
        // Refused objects leave no gap: `positions` is not used and the accepted ones are written
        // from 0 on. Given [A, B, C] with B refused, the attribute ends with two values, A and C.
        // The write that follows skips the check already made here.
        _check_cyclic(objects.get_data(), nullptr, count, data, VALUE_PAGE_LIVE, policy, accepted, positions);
        new_count = accepted.get_count();
        set_value_count(new_count, nullptr);
        if (new_count)
            _set_object(accepted.get_data(), nullptr, new_count, data, VALUE_PAGE_COMMITTED,
                        CyclicCheckInfo::NO_CHECK, 0);
    }
    awake(true);
    send_event_set_value(nullptr, new_count, VALUE_PAGE_COMMITTED, data, 0, 0);
}

// ---- Adding -------------------------------------------------------------------------------------------------

void OfAttr::add_object(OfObject* object, void* data) { _add_object(&object, 1, data); }

void OfAttr::add_object(const CoreBasicArray<OfObject*>& objects, void* data)
{
    _add_object(objects.get_data(), objects.get_count(), data);
}

// Sets the link from the object back to the attribute only. Storing the object in the value, and
// making it embedded where it is not, is up to the caller.
void OfAttr::adopt_embedded(OfObject& object, const unsigned int& index) const
{
    // An embedded object keeps its name only where the attribute is its own.
    if (!(m_def->embedded_flag_policy && (!m_object->is_instance() || is_local()))) object.set_cap_rename(false);
    object.m_parent_attr = OfAttrPtr(this);
    object.m_parent_attr_index = index;
}

// `values` holds class names; `names` and `models` run parallel to it and may be null. An entry
// that fails is skipped without stopping the others, and whatever was created is added in a single
// call.
void OfAttr::add_embedded_values(const CoreString* values, const CoreString* names, const CoreString* models,
                                 const unsigned int& count, void* data)
{
    OfClassFactory& classes = m_object->get_factory().get_classes();
    const CoreString filter = get_object_filter();
    OfClass* base = filter.is_empty() ? nullptr : classes.get(filter);
    if (!base) return;  // the values take objects of the filter's class only
    OfContext* context = m_object->find_context();
    CoreVector<OfObject*> added;
    for (unsigned int i = 0; i < count; ++i) {
        OfClass* cls = classes.get(values[i]);
        // The class must be the filter's class or derive from it. Only the first filter counts, as
        // that is what get_object_filter returns.
        if (!cls || !cls->is_kindof(*base)) continue;
        OfObject* model = nullptr;
        if (models && !models[i].is_empty() && context) model = context->object_exists(models[i]);
        OfObject* object = m_object->add_embedded_object(names ? names[i] : get_name(), values[i], model);
        if (!object) {
            CORE_LOG_WARNING("Attribute '" << get_full_name() << "', failed to add object '" << values[i] << "'.\n");
            continue;
        }
        // The model's flags are added to those the new object already has; none are cleared.
        if (model) object->set_flags(object->get_flags() | model->get_flags());
        added.add(object);
    }
    if (!added.is_empty()) _add_object(added.get_data(), added.get_count(), data);
}

void OfAttr::_add_object(OfObject* const* given, const unsigned int& given_count, void* data)
{
    const Type type = get_type();
    if (given_count == 0 || (type != TYPE_REFERENCE && type != TYPE_OBJECT)) return;
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_object_call, new CmdDataObjectCall(*this, CmdDataObjectCall::ADD, given, given_count, data, 0));
        return;
    }
    CoreVector<OfObject*> live;
    live.add_array(given, given_count);
    if (!flush_watching(m_object->get_factory(), live, nullptr)) return;
    OfObject* const* objects = live.get_data();
    const unsigned int count = live.get_count();
    // Read after the flush, because queued commands may have changed the count. New values are
    // placed from here on.
    const unsigned int first = get_value_count();
    bool adjusted = false;
    if (type == TYPE_OBJECT) {
        const CoreString filter = get_object_filter();
        OfClass* base = filter.is_empty() ? nullptr : m_object->get_factory().get_classes().get(filter);
        CoreVector<OfObject*> accepted;
        for (unsigned int i = 0; i < count; ++i) {
            OfObject* object = objects[i];
            adjusted |= validate_object(object, first + i);
            // Without a filter naming a known class nothing is accepted, since there is no class
            // to test against.
            if (!object || !base || !object->is_kindof(*base)) continue;
            // An object embedded elsewhere is not taken from its owner; one already embedded here
            // may move between attributes.
            if (object->is_embedded() && object->get_parent() != m_object) continue;
            // Among others, this refuses the owner itself and an object listed twice in the same
            // call.
            if (object == m_object || m_object->is_parent(*object) || accepted.exists(object)) continue;
            if (object->get_parent_attribute() == this) continue;  // one value per object
            accepted.add(object);
        }
        if (!accepted.is_empty()) {
            for (unsigned int k = 0; k < accepted.get_count(); ++k) {
                OfObject* object = accepted[k];
                // Moved from another attribute of the owner: that value lets it go.
                if (OfAttr* previous = object->get_parent_attribute()) previous->forget_embedded(*object);
                adopt_embedded(*object, first + k);
                // Already embedded in this owner, as the test above made sure, so only its
                // attribute and index change. The steps below are for an object that still lives
                // in a context.
                if (object->is_embedded()) continue;
                OfContext* context = object->get_context();
                if (!context || !context->detach_object_item(*object)) continue;
                // It joins the owner's embedded objects under a name free there.
                CoreString name = object->get_name();
                while (m_object->embedded_object_exists(name, OfItem::empty_flags_mask)) {
                    CoreString next;
                    m_object->m_name_server.generate_name(name, next);
                    name = next;
                }
                if (name != object->get_name()) object->set_name(name);
                // The object now belongs to the owner and loses the right to be moved or
                // instantiated by itself.
                object->m_parent = m_object;
                object->set_cap_move(false);
                object->set_cap_instantiate(false);
                object->set_name_dirty();
                m_object->m_embedded_objects.add(object);
            }
            asleep();
            make_local(true, data);
            // The count only grows in this call, so no object is dropped and the list needs no
            // cleanup.
            CoreVector<OfObject*> none;
            _do_set_value_count_embedded(first + accepted.get_count(), none, false, data);
            for (unsigned int k = 0; k < accepted.get_count(); ++k) {
                OfAttrValueEntry& e = entry(m_shared->values[first + k]);
                // Both pages name the same object; forget_embedded and the removals clear both in
                // turn.
                e.pages[0].object = e.pages[1].object = accepted[k];
            }
            if (is_list()) m_shared->reset_visible();
            m_object->m_referenced_objects_dirty = true;
            awake(true);
            send_event_add_value(data);
        }
    } else {
        CoreVector<OfObject*> remaining;
        for (unsigned int i = 0; i < count; ++i) {
            OfObject* object = objects[i];
            adjusted |= validate_object(object, first + i);
            if (!object) continue;
            // One cyclic object cancels the whole call. The return comes before the count grows,
            // so objects accepted earlier in the loop are not added either.
            if (object->is_cyclic_reference(this)) {
                CoreString text;
                append_cycle_text(text, *this, *object);
                CORE_LOG_ERROR(text);
                OfAttrEvent event(OfAttrEvent::TYPE_ADD_VALUE);
                event.m_requester = data;
                raise_object_attr_error(&event);
                return;
            }
            remaining.add(object);
        }
        if (!remaining.is_empty()) {
            asleep();
            set_value_count(first + remaining.get_count(), nullptr);
            // Nulls were skipped, so the new values follow each other without gaps. With two
            // values present and two objects remaining, the indices are 2 and 3.
            CoreVector<unsigned int> indices;
            for (unsigned int k = 0; k < remaining.get_count(); ++k) indices.add(first + k);
            _set_object(remaining.get_data(), indices.get_data(), remaining.get_count(), data, VALUE_PAGE_COMMITTED,
                        CyclicCheckInfo::NO_CHECK, 0);
            awake(true);
            send_event_add_value(data);
        }
    }
    if (adjusted) m_object->send_event("EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE", this, this);
}

// ---- Reading --------------------------------------------------------------------------------------------------

OfObject* OfAttr::_get_object(const OfAttrShared* share, const unsigned int& index, const ValuePage& page) const
{
    if (index >= share->get_count()) return nullptr;
    const OfAttrValueEntry& e = entry(share->values[index]);
    // Only a text value looks at the page, and its path is resolved anew on each read. References
    // and embedded objects are read from page 0.
    switch (get_type()) {
    case TYPE_STRING: {
        OfContext* context = m_object->find_context();
        const CoreString path = of_attr_text::get(e.pages[page == VALUE_PAGE_COMMITTED ? 1 : 0]);
        return context && !path.is_empty() ? context->object_exists(path) : nullptr;
    }
    case TYPE_REFERENCE: return reference_pool().get(e.pages[0].reference)->object;
    case TYPE_OBJECT: break;
    default: return nullptr;
    }
    if (OfObject* made = e.pages[0].object) return made;
    // Made on first read, after the source's value at the same index.
    CoreString name = get_name(), class_name = get_object_filter();
    int flags = 0;
    OfObject* source_object = nullptr;
    OfObject* object = nullptr;
    // The source's object is asked for first, which may create it in turn. Its name, class and
    // flags then replace the attribute's name and filter as the pattern for the new object.
    if (const OfAttr* source = m_source == OfAttrPtr::s_null ? nullptr : static_cast<OfAttr*>(OfAttrPtr(m_source))) {
        source_object = source->_get_object(source->m_shared, index, page);
        if (source_object) {
            name = source_object->get_name();
            class_name = source_object->get_class_name();
            flags = source_object->get_flags();
            // An embedded object of that name may already be there; it is taken instead of making
            // a second one.
            object = m_object->embedded_object_exists(name, OfItem::empty_flags_mask);
        }
    }
    // With neither a source object nor a filter there is no class to create from, so the value
    // stays empty.
    if (!object && class_name.is_empty()) return nullptr;
    if (!object) object = m_object->add_embedded_object(name, class_name, source_object, 0);
    if (!object) return nullptr;
    adopt_embedded(*object, index);
    object->set_flags(flags | object->get_flags());
    // Looked up again instead of reusing `e`, since creating an object runs other code that may
    // add values in the meantime.
    OfAttrValueEntry& slot = entry(share->values[index]);
    slot.pages[0].object = slot.pages[1].object = object;
    m_object->m_referenced_objects_dirty = true;
    OfAttr& self = const_cast<OfAttr&>(*this);
    OfAttrRuntime& runtime = self.get_runtime();
    const int32_t previous = runtime.current;
    // Set aside while the object reacts to the change and restored afterwards. The runtime is
    // tested again after the call, because the reaction may have released it.
    runtime.current = -1;
    // A local copy, so what the object does to the dirtiness leaves the attribute's own setting
    // alone.
    int dirtiness = m_output_dirtiness;
    m_object->on_attribute_change(*this, dirtiness, 0);
    if (self.m_runtime) self.m_runtime->current = previous;
    self.release_runtime_if_idle();
    return object;
}

OfObject* OfAttr::_get_object(const OfAttrShared* share, const unsigned int& index, const ValuePage& page,
                              const bool& enabled_only) const
{
    if (!enabled_only) return _get_object(share, index, page);
    unsigned int stored = index;
    if (is_list()) {
        if (share->disabled) {
            unsigned int seen = 0;
            // In a list the index counts enabled values only. With [A, B, C] and value 1 disabled,
            // index 1 gives C. Index 2 finds no match and keeps the count as position, which the
            // range test in _get_object turns into null.
            stored = share->get_count();
            for (unsigned int i = 0; i < share->get_count(); ++i) {
                if (share->disabled->exists(i)) continue;
                if (seen++ == index) {
                    stored = i;
                    break;
                }
            }
        }
    } else if (share->disabled && share->disabled->exists(index)) {
        // Outside lists the index keeps its meaning as a position, so a disabled value reads as
        // null and does not move the others.
        return nullptr;
    }
    OfObject* object = _get_object(share, stored, page);
    // Containers other than lists also hide an object that is itself disabled; a list still
    // returns it.
    if (!is_list() && object && object->is_disabled_in_any_way()) return nullptr;
    return object;
}

OfObject* OfAttr::get_object(const unsigned int& index, const ValuePage& page, const bool& enabled_only) const
{
    return _get_object(get_source_share(), index, page, enabled_only);
}

OfObject* OfAttr::get_group(const unsigned int& index, const ValuePage& page, const bool& enabled_only) const
{
    if (get_visual_hint() != VISUAL_HINT_GROUP) return nullptr;
    OfObject* object = get_object(index, page, enabled_only);
    if (!object) return nullptr;
    // An object that is not a group stands for its own embedded automatic group. That one is only
    // looked up and not created, so the result may be null.
    if (object->is_kindof(CoreString("Group"))) return object;
    return object->embedded_object_exists("__auto_group__",
                                          enabled_only ? OfItem::enabled_flags_mask : OfItem::empty_flags_mask);
}

CoreString OfAttr::get_object_filter() const
{
    const CoreVector<CoreString>& filters = get_source_share()->filters;
    return filters.is_empty() ? CoreString() : filters[0];
}

OfObject* OfAttr::get_top_object() const { return m_object->get_top_object(); }

// ---- Removing ----------------------------------------------------------------------------------------------------

void OfAttr::remove_object(const OfObject& object, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        OfObject* target = const_cast<OfObject*>(&object);
        defer(&replay_object_call, new CmdDataObjectCall(*this, CmdDataObjectCall::REMOVE, &target, 1, data, 0));
        return;
    }
    CoreVector<OfObject*> live;
    live.add(const_cast<OfObject*>(&object));
    // The flush may destroy `object` itself. The call then ends here, before the reference is
    // used.
    if (!flush_watching(m_object->get_factory(), live, nullptr)) return;
    CoreVector<unsigned int> indices;
    // The indices come from the object's own edges and not from a search through the values, so an
    // object held at several positions is removed from all of them in one call.
    for (const OfObject::Dependency& dep : object.get_dependencies())
        if (dep.kind == OfObject::DEPENDENCY_REFERENCE && dep.attr.designates(this)) indices.add(dep.index);
    if (!indices.is_empty()) {
        remove_item(as_array(indices), data);
        return;
    }
    if (core_log_admits(2)) {
        const OfContext* context = m_object->get_context();
        const bool options = !context && m_object->get_parent() == nullptr;
        (void)options;
        CORE_LOG_WARNING("OfAttr.remove_object: '" << object.get_full_name() << "' is not referenced by '"
                                                  << m_object->get_full_name() << "." << get_name() << "'.\n");
    }
}

void OfAttr::_remove_object(const CoreBasicArray<unsigned int>& indices)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_remove_object_values, new CmdDataIndices(*this, indices, false, nullptr));
        return;
    }
    flush_queue();
    // Removal changes the share in place, so it has to be the attribute's own; otherwise the
    // source would lose its values too.
    make_local(true, nullptr);
    // Whether the attribute is a list decides between cutting values out and emptying them.
    // Removing index 1 from [A, B, C] leaves [A, C] in a list and [A, null, C] elsewhere.
    if (get_type() == TYPE_OBJECT) _do_remove_embedded(indices, is_list(), true, nullptr);
    else _do_remove_references(indices, is_list(), nullptr);
}

namespace {
// The listed indices that name values, each once.
CoreVector<unsigned int> valid_indices(const CoreBasicArray<unsigned int>& indices, const unsigned int& count)
{
    // Keeps the caller's order. With a count of 3, [2, 5, 2] becomes [2].
    CoreVector<unsigned int> out;
    for (const unsigned int index : indices)
        if (index < count && !out.exists(index)) out.add(index);
    return out;
}

// `new_position` gives each old index its new one, or -1 if removed. With three values, 0 and 2
// disabled and value 1 removed, it holds [0, -1, 1] and the disabled list becomes 0 and 1.
void renumber_disabled(OfAttrShared& share, const CoreVector<int64_t>& new_position, const unsigned int& count)
{
    if (!share.disabled) return;
    CoreVector<uint32_t> renumbered;
    for (const uint32_t index : *share.disabled)
        if (index < count && new_position[index] >= 0) renumbered.add(static_cast<uint32_t>(new_position[index]));
    if (renumbered.is_empty()) share.disabled.reset();
    else *share.disabled = renumbered;
}

void undisable(OfAttrShared& share, const unsigned int& index)
{
    if (!share.disabled || !share.disabled->exists(index)) return;
    share.disabled->remove(share.disabled->find(index));
    // A share with no disabled value has a null pointer here and not an empty list, as the other
    // helpers also keep it.
    if (share.disabled->is_empty()) share.disabled.reset();
}
} // namespace

// Expects a share the attribute owns. With `remove` the values are cut out and the later ones move
// up; without it they stay in place, enabled and holding null.
void OfAttr::_do_remove_references(const CoreBasicArray<unsigned int>& indices, const bool& remove, void* data)
{
    const unsigned int count = m_shared->get_count();
    const CoreVector<unsigned int> listed = valid_indices(indices, count);
    if (remove) {
        CoreVector<uint32_t> kept;
        CoreVector<int64_t> new_position;
        CoreVector<uint32_t> released;
        for (unsigned int i = 0; i < count; ++i) {
            const uint32_t value = m_shared->values[i];
            if (listed.exists(i)) {
                released.add(value);
                new_position.add(-1);
                continue;
            }
            new_position.add(kept.get_count());
            OfAttrReference& reference = reference_of(value);
            // Only values that move need their edge told. `kept` does not hold the value yet, so
            // its count is the new index.
            if (kept.get_count() != i && reference.object && reference.dependency)
                reference.object->update_dep_index(reference.dependency, kept.get_count());
            kept.add(value);
        }
        // Cut first: a released edge then finds no value of ours to clear.
        m_shared->values = kept;
        renumber_disabled(*m_shared, new_position, count);
        for (const uint32_t value : released) release_value(TYPE_REFERENCE, value);
    } else {
        for (const unsigned int index : listed) {
            undisable(*m_shared, index);
            OfAttrReference& reference = reference_of(m_shared->values[index]);
            // The edge is removed while its handle is still known; the reset on the next line
            // wipes it.
            if (reference.object && reference.dependency) reference.object->remove_dep(reference.dependency);
            reference = OfAttrReference();
        }
    }
    m_shared->reset_visible();
    m_object->m_referenced_objects_dirty = true;
    // The event carries the caller's indices as given, in the numbering from before the removal,
    // including ones that named no value.
    CoreVector<unsigned int> given;
    given.add_array(indices);
    queue_event(OfAttrEvent::TYPE_REMOVE_VALUE, data, 0, given, indirect_flag());
}

// Works like _do_remove_references, but collects the objects let go and destroys them last, once
// the values are consistent again and the event is queued.
void OfAttr::_do_remove_embedded(const CoreBasicArray<unsigned int>& indices, const bool& remove, bool send_event,
                                 void* data)
{
    const unsigned int count = m_shared->get_count();
    const CoreVector<unsigned int> listed = valid_indices(indices, count);
    CoreVector<OfObject*> given_up;
    auto give_up = [&given_up](OfAttrValueEntry& e) {
        for (OfAttrValueEntry::Slot& slot : e.pages) {
            // Both pages normally name the same object, so each is collected once; destroying it
            // twice would use a dead pointer.
            if (slot.object && !given_up.exists(slot.object)) given_up.add(slot.object);
            slot.object = nullptr;
        }
    };
    if (remove) {
        CoreVector<uint32_t> kept;
        CoreVector<int64_t> new_position;
        for (unsigned int i = 0; i < count; ++i) {
            const uint32_t value = m_shared->values[i];
            if (listed.exists(i)) {
                // The objects have to be read out before the value is released, as its slots are
                // no longer ours afterwards.
                give_up(entry(value));
                release_value(TYPE_OBJECT, value);
                new_position.add(-1);
                continue;
            }
            new_position.add(kept.get_count());
            if (OfObject* object = entry(value).pages[0].object) object->m_parent_attr_index = kept.get_count();
            kept.add(value);
        }
        m_shared->values = kept;
        renumber_disabled(*m_shared, new_position, count);
    } else {
        for (const unsigned int index : listed) {
            undisable(*m_shared, index);
            give_up(entry(m_shared->values[index]));
        }
    }
    m_shared->reset_visible();
    if (send_event) {
        CoreVector<unsigned int> given;
        given.add_array(indices);
        queue_event(OfAttrEvent::TYPE_REMOVE_VALUE, data, 0, given, indirect_flag());
    }
    cleanup_embedded_object(CoreBasicArray<OfObject*>(given_up.get_data(), given_up.get_count()));
}

// ---- Counts ---------------------------------------------------------------------------------------------------------

namespace {
// Forgets disabled marks at or past the new count, so a value added there later starts enabled.
// With a count of 2, the marks 1 and 3 become 1.
void drop_disabled_from(OfAttrShared& share, const unsigned int& count)
{
    if (!share.disabled) return;
    CoreVector<uint32_t> kept;
    for (const uint32_t index : *share.disabled)
        if (index < count) kept.add(index);
    if (kept.is_empty()) share.disabled.reset();
    else *share.disabled = kept;
}
} // namespace

void OfAttr::_do_set_value_count_reference(const unsigned int& count, const bool& send_event, void* data)
{
    OfValueHandles& values = m_shared->values;
    const unsigned int before = values.get_count();
    CoreVector<uint32_t> set_aside;
    // The surplus values are released only after the list has been cut, so whatever their release
    // sets off no longer finds them here. Going from 5 to 3 sets aside values 3 and 4.
    for (unsigned int i = count; i < before; ++i) set_aside.add(values[i]);
    if (count < before) values.set_count(count);
    while (values.get_count() < count) values.add(new_value(TYPE_REFERENCE));
    if (count < before) drop_disabled_from(*m_shared, count);
    if (is_list()) m_shared->reset_visible();
    for (const uint32_t value : set_aside) release_value(TYPE_REFERENCE, value);
    if (!set_aside.is_empty()) m_object->m_referenced_objects_dirty = true;
    if (send_event) {
        OfAttrEvent event(OfAttrEvent::TYPE_SET_COUNT);
        event.m_count = count;
        event.m_requester = data;
        event.m_flags = indirect_flag();
        add_event(event);
        send_dirtiness(m_output_dirtiness, 0);
    }
}

// Leaves the objects of the cut values to the caller in `dropped` and does not destroy them. They
// are taken from the slots before each value is released.
void OfAttr::_do_set_value_count_embedded(const unsigned int& count, CoreVector<OfObject*>& dropped,
                                          const bool& send_event, void* data)
{
    OfValueHandles& values = m_shared->values;
    const unsigned int before = values.get_count();
    for (unsigned int i = count; i < before; ++i) {
        OfAttrValueEntry& e = entry(values[i]);
        for (OfAttrValueEntry::Slot& slot : e.pages)
            if (slot.object && !dropped.exists(slot.object)) dropped.add(slot.object);
        release_value(TYPE_OBJECT, values[i]);
    }
    if (count < before) values.set_count(count);
    while (values.get_count() < count) values.add(new_value(TYPE_OBJECT));
    if (count < before) drop_disabled_from(*m_shared, count);
    if (is_list()) m_shared->reset_visible();
    if (send_event) {
        OfAttrEvent event(OfAttrEvent::TYPE_SET_COUNT);
        event.m_count = count;
        event.m_requester = data;
        event.m_flags = indirect_flag();
        add_event(event);
        send_dirtiness(m_output_dirtiness, 0);
    }
}

// Destroys the dropped objects after the count change is complete and its event filed.
void OfAttr::_do_set_value_count_embedded(const unsigned int& count, const bool& send_event, void* data)
{
    CoreVector<OfObject*> dropped;
    _do_set_value_count_embedded(count, dropped, send_event, data);
    cleanup_embedded_object(CoreBasicArray<OfObject*>(dropped.get_data(), dropped.get_count()));
}

void OfAttr::cleanup_embedded_object(const CoreBasicArray<OfObject*>& objects)
{
    for (OfObject* object : objects) {
        if (OfObject* parent = object->get_parent()) {
            // Cleared first, so the object no longer leads back to this attribute while it is
            // being destroyed. An object without a parent is left alone.
            object->m_parent_attr = OfAttrPtr();
            parent->destroy_embedded_object(*object);
        }
    }
}

// ---- Filters and weak referencing ------------------------------------------------------------------------------------

void OfAttr::set_object_filters(const CoreBasicArray<CoreString>& filters, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_set_object_filter, new CmdDataSetObjectFilter(*this, filters, data));
        return;
    }
    flush_queue();
    set_object_filters_now(filters, data);
}

void OfAttr::set_object_filters_now(const CoreBasicArray<CoreString>& filters, void* data)
{
    // Refers to the share in use now, so it must not be read after make_local below. Equal filters
    // in equal order end the call without making anything local.
    const CoreVector<CoreString>& current = get_source_share()->filters;
    bool same = current.get_count() == filters.get_count();
    for (unsigned int i = 0; same && i < filters.get_count(); ++i) same = current[i] == filters[i];
    if (same) return;
    if (get_type() != TYPE_REFERENCE) {
        // A borrowed share belongs to the source: write into one of our own.
        make_local(true, data);
        m_shared->filters.remove_all();
        m_shared->filters.add_array(filters);
        for (OfObject* instance : m_object->get_instances()) {
            OfAttr* mirror = get_same_attr(instance);
            // Passed on only to an instance that has its own share and still takes this attribute
            // as its source. One that uses this very share already sees the new filters.
            if (mirror && mirror != this && mirror->m_shared != m_shared && mirror->m_source == m_handle)
                mirror->set_object_filters_now(filters, nullptr);
        }
        return;
    }
    make_local(true, data);
    CoreVector<OfClass*> classes;
    // Names without a known class are ignored. If none is known, every value holding an object is
    // dropped, since no class is left to match.
    for (const CoreString& name : filters)
        if (OfClass* cls = m_object->get_factory().get_classes().get(name)) classes.add(cls);
    CoreVector<OfObject*> kept;
    for (unsigned int i = 0; i < m_shared->get_count(); ++i) {
        OfObject* object = reference_of(m_shared->values[i]).object;
        // Null values are kept, and an empty filter list accepts every object.
        bool keep = object == nullptr || filters.is_empty();
        for (unsigned int c = 0; !keep && c < classes.get_count(); ++c) keep = object->is_kindof(*classes[c]);
        if (keep) kept.add(object);
    }
    m_shared->filters.remove_all();
    m_shared->filters.add_array(filters);
    // Replaces all values by the kept ones, which close up: if A does not match, [A, B, C] becomes
    // [B, C]. The new filters are in place before this write.
    set_object(kept, data, CyclicCheckInfo::CHECK_AND_REPORT);
}

void OfAttr::set_weak_referencing(const bool& weak, void* data)
{
    OfAttr* attr = this;
    while (attr) {
        if (attr->stop_evaluation_if_locked(false)) {
            attr->defer(&replay_weak_referencing, new CmdDataWeakReferencing(*attr, weak, data));
            return;
        }
        attr->flush_queue();
        if (attr->get_type() != TYPE_REFERENCE) return;
        OfAttr* owner = OfAttrPtr(attr->m_shared->owner);
        // A borrowed value passes the request on to the attribute owning the share, so that
        // everyone sharing it agrees. It stops short of a class, whose setting would reach the
        // other instances too. Each attribute on the way makes its own lock test and flush.
        if (attr->is_local() || !owner || owner->m_object->is_proto()) {
            attr->_set_weak_referencing(weak, data);
            return;
        }
        // Stops the walk when the owner is the attribute itself, which would otherwise repeat
        // forever.
        attr = owner == attr ? nullptr : owner;
    }
}

// The setting is a bit in each attribute's state and not in the share, so it has to be copied down
// to the instances. An instance whose attribute is local keeps its own setting, and the descent
// ends there.
void OfAttr::_set_weak_referencing(const bool& weak, void* data)
{
    m_state = static_cast<uint16_t>(weak ? (m_state | STATE_WEAK_REFERENCING) : (m_state & ~STATE_WEAK_REFERENCING));
    for (OfObject* instance : m_object->get_instances()) {
        OfAttr* mirror = get_same_attr(instance);
        if (mirror && mirror != this && !mirror->is_local()) mirror->_set_weak_referencing(weak, data);
    }
}
