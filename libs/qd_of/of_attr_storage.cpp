// Attribute records, value shares and values in their pools; how an
// attribute attaches, reads and releases its share; the subgraph cache.

#include <algorithm>
#include <unordered_map>

#include "qd_base/core_hash_table.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_attr_anim.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"

namespace of_attr_storage {

// The pools hand out slots by handle and leave the objects' lives to the code here: placement new
// after allocate, an explicit destructor call before release. Skipping the destructor would leak
// whatever the object owned.
OfPagedPool<OfAttrShared>& share_pool()
{
    static OfPagedPool<OfAttrShared>* pool = new OfPagedPool<OfAttrShared>();  // outlives every static attribute
    return *pool;
}
OfPagedPool<OfAttrValueEntry>& value_pool()
{
    static OfPagedPool<OfAttrValueEntry>* pool = new OfPagedPool<OfAttrValueEntry>();
    return *pool;
}
// Holds the record behind each reference value and the one behind a share's texture; release_value
// and release_share free them by hand.
OfPagedPool<OfAttrReference>& reference_pool()
{
    static OfPagedPool<OfAttrReference>* pool = new OfPagedPool<OfAttrReference>();
    return *pool;
}
OfPagedPool<OfAttrRuntime>& runtime_pool()
{
    static OfPagedPool<OfAttrRuntime>* pool = new OfPagedPool<OfAttrRuntime>();
    return *pool;
}
OfPagedPool<CoreString>& name_pool()
{
    static OfPagedPool<CoreString>* pool = new OfPagedPool<CoreString>();
    return *pool;
}
OfPagedPool<OfAttr>& attr_pool()
{
    static OfPagedPool<OfAttr>* pool = new OfPagedPool<OfAttr>();
    return *pool;
}

// Makes a value with both pages at zero, then adds what its type needs: text slots, a reference
// record or curves. The caller owns the handle and gives it back through release_value with the
// same type.
uint32_t new_value(const OfAttr::Type& type, const OfAttr* attr)
{
    OfPagedPool<OfAttrValueEntry>& pool = value_pool();
    const uint32_t handle = pool.allocate();
    OfAttrValueEntry* entry = new (pool.get(handle)) OfAttrValueEntry();
    for (OfAttrValueEntry::Slot& slot : entry->pages) {
        slot.raw = 0;
        if (type == OfAttr::TYPE_STRING || type == OfAttr::TYPE_FILE) of_attr_text::init(slot);
    }
    if (type == OfAttr::TYPE_REFERENCE) {
        const uint32_t ref = reference_pool().allocate();
        new (reference_pool().get(ref)) OfAttrReference();
        // Both pages name one record. That is why release_value frees it through page 0 alone and
        // copy_value handles references on its first pass only.
        entry->pages[0].reference = entry->pages[1].reference = ref;
    }
    if (type == OfAttr::TYPE_CURVE) of_attr_anim::init_curve_value(*entry, attr);
    return handle;
}

// The type has to be the one the value was made with, since it alone tells whether the pages hold
// text, a reference record or plain bits.
void release_value(const OfAttr::Type& type, const uint32_t& handle)
{
    OfAttrValueEntry& e = entry(handle);
    if (type == OfAttr::TYPE_STRING || type == OfAttr::TYPE_FILE)
        for (OfAttrValueEntry::Slot& slot : e.pages) of_attr_text::release(slot);
    if (type == OfAttr::TYPE_REFERENCE) {
        const uint32_t ref = e.pages[0].reference;
        OfAttrReference* record = reference_pool().get(ref);
        // The edge goes with the value; remove_dep clears the record.
        if (record->object && record->dependency) record->object->remove_dep(record->dependency);
        record->~OfAttrReference();
        reference_pool().release(ref);
    }
    e.~OfAttrValueEntry();
    value_pool().release(handle);
}

// A number's copy: its two pages and its lock.
inline void copy_number(const OfAttrValueEntry& from, OfAttrValueEntry& to)
{
    // Both pages are overwritten whatever they held, which lets adopt_copy pass an entry it has
    // only just constructed, without zeroing it first.
    to.pages[0].raw = from.pages[0].raw;
    to.pages[1].raw = from.pages[1].raw;
    // Only the lock bit is taken over. The target's other bits, VALUE_ANIMATED for one, stay as
    // they were.
    to.flags = static_cast<uint8_t>((to.flags & ~OfAttrValueEntry::VALUE_LOCKED) |
                                    (from.flags & OfAttrValueEntry::VALUE_LOCKED));
}

// Overwrites an existing value. Both entries must have been made for the given type: a reference,
// for instance, is copied from record to record, so the target needs its own record already.
void copy_value(const OfAttr::Type& type, const OfAttrValueEntry& from, OfAttrValueEntry& to)
{
    if (type == OfAttr::TYPE_BOOL || type == OfAttr::TYPE_LONG || type == OfAttr::TYPE_DOUBLE) {
        copy_number(from, to);
        return;
    }
    for (int p = 0; p < 2; ++p) {
        switch (type) {
        case OfAttr::TYPE_STRING:
        case OfAttr::TYPE_FILE: of_attr_text::share(to.pages[p], from.pages[p]); break;
        case OfAttr::TYPE_REFERENCE:
            if (p == 0) {
                // The copy names the same object; its owner registers an edge of its own.
                OfAttrReference& target = *reference_pool().get(to.pages[0].reference);
                const OfAttrReference& origin = *reference_pool().get(from.pages[0].reference);
                // The old edge is removed while the record still names the old object; after the
                // next line there would be no way to reach it.
                if (target.object && target.dependency) target.object->remove_dep(target.dependency);
                target.object = origin.object;
                target.override_mark = origin.override_mark;
                // The origin's edge belongs to the origin's owner. copy_values_from and adopt_copy
                // call register_references after copying, which is when the new owner gets its
                // edge.
                target.dependency = nullptr;
            }
            break;
        case OfAttr::TYPE_OBJECT:
        // Embedded objects and actions are not carried over, so the target's pages stay as they
        // are.
        case OfAttr::TYPE_ACTION: break;
        default: to.pages[p].raw = from.pages[p].raw; break;
        }
    }
    if (type == OfAttr::TYPE_CURVE) of_attr_anim::copy_curves(from, to);
    // A lock belongs to the value, not to whoever reads it.
    to.flags = static_cast<uint8_t>((to.flags & ~OfAttrValueEntry::VALUE_LOCKED) |
                                    (from.flags & OfAttrValueEntry::VALUE_LOCKED));
}

// ---- Subgraph cache ------------------------------------------------------------------

namespace {
// Keyed by the attribute's address, with one reference held on each graph. Entries must be gone
// before their attribute is, or a new attribute at that address would get the wrong graph.
std::unordered_map<const OfAttr*, OfAttrSubgraph*>& subgraph_cache()
{
    static std::unordered_map<const OfAttr*, OfAttrSubgraph*>* cache =
        new std::unordered_map<const OfAttr*, OfAttrSubgraph*>();
    return *cache;
}
} // namespace

OfAttrSubgraph* find_cached(const OfAttr& attr)
{
    auto& cache = subgraph_cache();
    const auto found = cache.find(&attr);
    if (found == cache.end()) return nullptr;
    // This reference is for the caller, who gives it back with release.
    ++found->second->references;
    return found->second;
}

// Adds the cache's own reference. Call it only when find_cached found nothing: assigning over an
// entry would lose the old graph's pointer without giving its reference back.
void cache(const OfAttr& attr, OfAttrSubgraph* graph)
{
    ++graph->references;
    subgraph_cache()[&attr] = graph;
    g_subgraphs_cached = true;
}

// Deletes the graph with its last reference. A graph someone still holds therefore survives
// clear_subgraph_cache and goes when that holder releases it.
void release(OfAttrSubgraph* graph)
{
    if (graph && --graph->references == 0) delete graph;
}

void clear_subgraph_cache()
{
    auto& cache = subgraph_cache();
    // Clearing touches every bucket even when nothing is cached, and every
    // dying attribute clears: an empty cache is left as it is.
    if (cache.empty()) return;
    for (auto& pair : cache) release(pair.second);
    cache.clear();
    // Follows the cache's content: set by cache() and dropped here, once the table is empty.
    g_subgraphs_cached = false;
}

unsigned int get_cached_subgraph_count() { return static_cast<unsigned int>(subgraph_cache().size()); }

// The same walk as the subgraph's first step, without building anything;
// an object with instances always takes the full walk.
bool reaches_nothing(const OfAttr& attr)
{
    const OfObject& object = *attr.get_parent_object();
    // Instances have mirrors of the attribute, and a parent attribute embeds the object; either
    // would add nodes to the subgraph.
    if (!object.get_instances().is_empty() || object.get_parent_attribute()) return false;
    for (void* link = object.get_first_dependency(); link; link = object.get_next_dependency(link)) {
        const OfObject::Dependency& dep = static_cast<CoreList<OfObject::Dependency>::Node*>(link)->get_item();
        const OfAttr* referrer = dep.attr;
        // Override edges and edges without an attribute are passed over here just as
        // compute_subgraph passes over them, so they do not count as dependents.
        if (dep.kind != OfObject::DEPENDENCY_OVERRIDE && referrer) return false;
    }
    auto& cache = subgraph_cache();
    // An attribute with a graph in the cache also answers false, even if nothing depends on it
    // now. The size test saves the look-up when nothing is cached.
    return cache.empty() || cache.find(&attr) == cache.end();
}

} // namespace of_attr_storage

using namespace of_attr_storage;

// Clears what a pass over the graph leaves in its nodes, so a cached graph can be used again
// without being rebuilt.
void OfAttrSubgraph::reset()
{
    for (auto& node : nodes) {
        node->accumulator = 0;
        node->reached.remove_all();
    }
}

void OfAttrShared::reset_visible()
{
    // Three states are possible: the not_built() marker, null, or an index on the heap. The
    // exchange takes the old pointer out in one step; the marker is never deleted, and deleting
    // null does nothing.
    CoreVector<uint32_t>* index = visible.exchange(not_built());
    if (index != not_built()) delete index;
}

OfAttrWeak::OfAttrWeak(const OfAttr& attr) : handle(attr.get_handle()), generation(attr.m_generation) {}

OfAttr* OfAttrWeak::get() const
{
    OfAttr* attr = attr_pool().find(handle);
    // A slot can be handed out again, so the handle alone might find a later record. Comparing
    // generations turns that case into null.
    return attr && attr_pool().get_generation(handle) == generation ? attr : nullptr;
}

// ---- Records ---------------------------------------------------------------------------

namespace {
// Carries the handle from operator new to the record being constructed, which collects it through
// take_new_handle. Null means no record is waiting.
uint32_t s_new_handle = OfAttrPtr::s_null;
// The slot handed out last and its generation, which its record's
// constructor takes without asking the pool again.
uint32_t s_last_handle = OfAttrPtr::s_null;
uint32_t s_last_generation = 0;
}

void* OfAttr::operator new(size_t size)
{
    (void)size;  // every record is an OfAttr
    OfPagedPool<OfAttr>& pool = attr_pool();
    // The constructor cannot be given the handle as an argument, so it is left in s_new_handle;
    // the slot's generation is noted beside it for init_generation.
    s_new_handle = pool.allocate();
    s_last_handle = s_new_handle;
    s_last_generation = pool.get_generation(s_new_handle);
    return pool.get(s_new_handle);
}

void OfAttr::operator delete(void* memory)
{
    if (!memory) return;
    // The handle sits in the record, which the destructor left in place.
    const uint32_t& handle = static_cast<OfAttr*>(memory)->m_handle;
    // The noted generation is only good for the life of this record. Forgetting the handle makes
    // init_generation ask the pool once the slot is used again.
    if (handle == s_last_handle) s_last_handle = OfAttrPtr::s_null;
    attr_pool().release(handle);
}

uint32_t OfAttr::take_new_handle()
{
    const uint32_t handle = s_new_handle;
    // Cleared on taking, so one handle can never end up in two records.
    s_new_handle = OfAttrPtr::s_null;
    return handle;
}

OfAttrPtr::OfAttrPtr(const OfAttr* attr) : m_handle(attr ? attr->get_handle() : s_null) {}

OfAttrPtr::operator OfAttr*() const { return attr_pool().find(m_handle); }

// ---- Shares ------------------------------------------------------------------------------

void OfAttr::init_generation()
{
    // Needs m_handle to be set. For the record just allocated the noted generation is used; any
    // other handle costs a pool look-up.
    m_generation = m_handle == s_last_handle ? s_last_generation : attr_pool().get_generation(m_handle);
}

// Gives this attribute a share that it owns. Without a model the share starts with one fresh
// value, or none for a list or an object attribute; with a model the settings around the values
// are copied, but not the values.
void OfAttr::construct_share(const OfAttrShared* model)
{
    const uint32_t handle = share_pool().allocate();
    OfAttrShared* share = new (share_pool().get(handle)) OfAttrShared();
    share->handle = handle;
    // Ownership is recorded in the share itself, and release_share goes by this field to decide
    // whether to free it.
    share->owner = m_handle;
    const Type type = get_type();
    if (model) {
        share->filters = model->filters;
        if (model->shading_variable != OfAttrPtr::s_null) {
            // The name gets a slot of its own, because release_share destroys the name along with
            // its share; a common slot would be freed twice.
            share->shading_variable = name_pool().allocate();
            new (name_pool().get(share->shading_variable)) CoreString(*name_pool().get(model->shading_variable));
        }
        share->shading_variable_activated = model->shading_variable_activated;
        share->texture_channel_group = model->texture_channel_group;
        if (model->disabled) share->disabled = std::make_unique<CoreVector<uint32_t>>(*model->disabled);
        if (model->settings) share->settings = std::make_unique<OfAttrSettings>(*model->settings);
        // An object attribute gets as many values as the model but with nothing in them: a model
        // with 3 values gives 3 fresh ones.
        if (type == TYPE_OBJECT)
            for (unsigned int i = 0; i < model->get_count(); ++i) share->values.add(new_value(type));
    } else if (get_container() != CONTAINER_LIST && type != TYPE_OBJECT) {
        share->values.add(new_value(type, this));
    }
    // Null differs from the not_built() marker that reset_visible puts back. References and
    // objects keep the state the share was constructed with.
    if (type != TYPE_REFERENCE && type != TYPE_OBJECT) share->visible.store(nullptr);
    m_shared = share;
}

// Attaches a new attribute to its values. Without a source it makes and owns a share; with one it
// reads the share of the source's owner, so a chain of instances shares one set of values until a
// member is made local.
void OfAttr::init_share()
{
    OfAttr* source = m_source == OfAttrPtr::s_null ? nullptr : static_cast<OfAttr*>(OfAttrPtr(m_source));
    if (!source) {
        m_share_owner = m_handle;
        construct_share(nullptr);
        return;
    }
    // Takes the owner, not the source: in a chain A, B, C where only A has values, C records A
    // directly and need not pass through B.
    m_share_owner = source->m_share_owner;
    // Most sources hold their own values: no second look-up then.
    OfAttr* owner = m_share_owner == source->m_handle ? source : static_cast<OfAttr*>(OfAttrPtr(m_share_owner));
    if (get_type() == TYPE_OBJECT) {
        // Embedded objects belong to one object each: the values are this
        // attribute's own, made after the source's on first read.
        construct_share(owner->m_shared);
    } else {
        m_shared = owner->m_shared;
    }
    // Flags follow the owner except for the overridden bit, which tells about the owner's own
    // state. Of the state word only weak referencing is taken over.
    m_flags = owner->m_flags & ~static_cast<uint32_t>(FLAG_OVERRIDEN);
    m_state = static_cast<uint16_t>(s_initial_state | (owner->m_state & STATE_WEAK_REFERENCING));
}

void OfAttr::release_share()
{
    // A borrowed share is left to its owner. The test uses the share's owner field and not
    // m_share_owner, which for an object attribute names the source's owner although the share is
    // its own.
    if (!m_shared || m_shared->owner != m_handle) return;
    // Undoes the counting of adopt_copy. Declaring attributes and object attributes get their
    // shares in init_share, which counts nothing, so they are left out here.
    if (!of_attr_def::declares(*m_def, this) && get_type() != TYPE_OBJECT && m_object->m_local_attr_count > 0) {
        // A copy of its own made by localising: the object has one local attribute less.
        --m_object->m_local_attr_count;
        if (!is_private() && m_object->m_public_local_attr_count > 0) --m_object->m_public_local_attr_count;
    }
    const Type type = get_type();
    for (const uint32_t value : m_shared->values) {
        // The extras go first, while the value they belong to still exists.
        release_value_extra(entry(value), this);
        release_value(type, value);
    }
    if (m_shared->shading_variable != OfAttrPtr::s_null) {
        name_pool().get(m_shared->shading_variable)->~CoreString();
        name_pool().release(m_shared->shading_variable);
    }
    if (m_shared->texture != OfAttrPtr::s_null) {
        reference_pool().get(m_shared->texture)->~OfAttrReference();
        reference_pool().release(m_shared->texture);
    }
    // Copied out because the field is gone once the destructor has run, and the pool still needs
    // the handle.
    const uint32_t handle = m_shared->handle;
    m_shared->~OfAttrShared();
    share_pool().release(handle);
    m_shared = nullptr;
}

// Works on m_shared in place, so the share must be this attribute's own. Values are dropped from
// the end: going from 3 to 1 frees index 2, then index 1, and index 0 keeps its content.
void OfAttr::resize_values(const unsigned int& count)
{
    const Type type = get_type();
    OfValueHandles& values = m_shared->values;
    while (values.get_count() > count) {
        release_value_extra(entry(values.get_last()), this);
        release_value(type, values.get_last());
        values.remove(values.get_count() - 1);
    }
    while (values.get_count() < count) values.add(new_value(type, this));
    // The index of visible values was built for the old count.
    if (is_list()) m_shared->reset_visible();
}

// Copies what the other attribute currently reads, overrides included. Both sides are read by this
// attribute's type, so the two types must match, and m_shared must be this attribute's own.
void OfAttr::copy_values_from(const OfAttr& other)
{
    const OfAttrShared* from = other.get_source_share();
    m_shared->filters = from->filters;
    resize_values(from->get_count());
    for (unsigned int i = 0; i < from->get_count(); ++i)
        copy_value(get_type(), entry(from->values[i]), entry(m_shared->values[i]));
    // Has to follow the loop: copy_value leaves every copied reference without an edge.
    register_references();
    if (from->disabled) m_shared->disabled = std::make_unique<CoreVector<uint32_t>>(*from->disabled);
    else m_shared->disabled.reset();
    m_shared->reset_visible();
    if (get_type() != TYPE_REFERENCE && get_type() != TYPE_OBJECT) m_shared->visible.store(nullptr);
    copy_value_extras(*from);
}

// ---- Layering ------------------------------------------------------------------------------

OfAttr* OfAttr::get_same_attr(OfObject* object) const
{
    // Layers are matched by name: the counterpart on another object is whichever attribute has the
    // same name there, or null.
    return object ? object->attribute_exists(get_name()) : nullptr;
}

namespace {
OfObject* class_proto(const OfObject& object) { return &object.get_class().get_proto(); }
} // namespace

// Finds the share whose values count right now. Overrides are followed to the end first; then a
// disabled or locally muted attribute gives way to the next layer down.
const OfAttrShared* OfAttr::get_source_share() const
{
    const OfAttr* attr = this;
    if (attr->m_override != OfAttrPtr::s_null) {
        while (attr->m_override != OfAttrPtr::s_null) {
            const OfAttr* next = OfAttrPtr(attr->m_override);
            // An override whose attribute no longer exists ends the walk at the last one found.
            if (!next) break;
            attr = next;
        }
    }
    if ((attr->m_state & (STATE_DISABLED | STATE_LOCAL_MUTED)) == 0) return attr->m_shared;
    const OfAttr* found = nullptr;
    OfObject* object = attr->m_object;
    // Disabling is tested before muting and goes straight to the class prototype, even for an
    // instance; muting falls back to an instance's source first.
    if (attr->m_state & STATE_DISABLED) {
        found = get_same_attr(class_proto(*object));
    } else if (object->is_instance()) {
        found = get_same_attr(object->get_source());
    } else if (!object->is_proto()) {
        found = get_same_attr(class_proto(*object));
    }
    // If the lower layer has no attribute of that name, the attribute's own share is used after
    // all.
    return found ? found->m_shared : attr->m_shared;
}

// The flags choose which layers may answer: 1 for an override, 2 for the prototype of a disabled
// attribute, 4 for the layer below a locally muted one. With 0 only the climb through instance
// sources is left.
OfAttr* OfAttr::get_source_attr(const int& flags) const
{
    const OfAttr* attr = this;
    int bits = flags;
    for (;;) {
        if ((bits & 1) && attr->m_override != OfAttrPtr::s_null) return OfAttrPtr(attr->m_override);
        OfObject* object = attr->m_object;
        if ((bits & 2) && attr->is_disabled())
            if (OfAttr* proto = get_same_attr(class_proto(*object))) return proto;
        if ((bits & 4) && (attr->m_state & STATE_LOCAL_MUTED)) {
            if (object->is_instance()) {
                if (OfAttr* source = get_same_attr(object->get_source())) return source->get_serialized_source_attr();
            } else if (!object->is_proto()) {
                if (OfAttr* proto = get_same_attr(class_proto(*object))) return proto;
            }
        }
        // The climb ends at an attribute with values of its own, at an object that is no instance,
        // or at an object attribute, whose values are never borrowed.
        if (attr->is_local() || !object->is_instance() || attr->get_type() == TYPE_OBJECT)
            return const_cast<OfAttr*>(attr);
        OfAttr* source = get_same_attr(object->get_source());
        if (!source) return const_cast<OfAttr*>(attr);
        attr = source;
        // Disabling and muting count only for the attribute asked about, overrides at every step:
        // 255 becomes 249, which still contains bit 1.
        bits &= ~6;
    }
}

// The same climb through instance sources, but blind to overrides, disabling and muting.
OfAttr* OfAttr::get_serialized_source_attr() const
{
    const OfAttr* attr = this;
    while (!attr->is_local() && attr->m_object->is_instance() && attr->get_type() != TYPE_OBJECT) {
        OfAttr* source = get_same_attr(attr->m_object->get_source());
        if (!source) break;
        attr = source;
    }
    return const_cast<OfAttr*>(attr);
}

OfAttr* OfAttr::get_serialized_source_attr_to_set() const
{
    OfObject* source = m_object->get_source();
    // A class prototype is not offered as a target, so null is returned for an object made
    // directly from its class.
    if (!source || source->is_proto()) return nullptr;
    return get_same_attr(source);
}

OfAttr* OfAttr::get_source() const { return get_source_attr(255); }
OfAttr* OfAttr::get_serialized_source() const { return get_serialized_source_attr(); }
OfAttr* OfAttr::get_proto() const { return const_cast<OfAttr*>(of_attr_def::declaring(*m_def, this)); }

bool OfAttr::is_proto() const { return m_object->is_proto(); }

bool OfAttr::is_custom_root() const { return is_custom() && of_attr_def::declares(*m_def, this); }
bool OfAttr::is_custom_instance() const { return is_custom() && !of_attr_def::declares(*m_def, this); }

bool OfAttr::is_default_value() const
{
    // Judged by who owns the share: as long as the values read are those of a prototype's
    // attribute, nothing has been set in between.
    const OfAttr* owner = OfAttrPtr(m_shared ? m_shared->owner : OfAttrPtr::s_null);
    return owner && owner->m_object->is_proto();
}

// Turns a borrowed share into one of its own with the same content. old_owner is the handle of the
// attribute that owned the values until now; refresh_instancing needs it to recognise the readers
// to move over.
void OfAttr::adopt_copy(const uint32_t& old_owner)
{
    // Kept because construct_share overwrites m_shared; the old share lives on with its owner.
    const OfAttrShared* borrowed = m_shared;
    const Type type = get_type();
    construct_share(nullptr);
    OfValueHandles& values = m_shared->values;
    // A plain value or a text is overwritten whole by the copy (a text's is
    // let go first): the new share's own fresh values take the first copies
    // instead of being freed for new ones.
    const bool plain = type == TYPE_BOOL || type == TYPE_LONG || type == TYPE_DOUBLE || type == TYPE_STRING ||
                       type == TYPE_FILE;
    // For a matrix the new share starts with 1 value and the borrowed one has 16, so 1 is kept and
    // 15 are made below. A list starts with none, and other types keep none.
    const unsigned int kept = plain ? std::min(values.get_count(), borrowed->get_count()) : 0;
    // Releases the fresh values that cannot be reused; set_count then drops their handles, so they
    // are not freed a second time with the share.
    for (unsigned int i = kept; i < values.get_count(); ++i) release_value(type, values[i]);
    values.set_count(kept);
    values.reserve(borrowed->get_count());  // one block, not one per doubling
    for (unsigned int i = 0; i < kept; ++i) copy_value(type, entry(borrowed->values[i]), entry(values[i]));
    if (type == TYPE_BOOL || type == TYPE_LONG || type == TYPE_DOUBLE) {
        // A number's copy is its two pages and its lock: made in place in
        // one pass (a matrix has sixteen).
        OfPagedPool<OfAttrValueEntry>& pool = value_pool();
        for (unsigned int i = kept; i < borrowed->get_count(); ++i) {
            const uint32_t value = pool.allocate();
            copy_number(entry(borrowed->values[i]), *new (pool.get(value)) OfAttrValueEntry());
            values.add(value);
        }
    } else {
        for (unsigned int i = kept; i < borrowed->get_count(); ++i) {
            const uint32_t value = new_value(type);
            copy_value(type, entry(borrowed->values[i]), entry(value));
            values.add(value);
        }
    }
    m_shared->filters = borrowed->filters;
    if (borrowed->disabled) m_shared->disabled = std::make_unique<CoreVector<uint32_t>>(*borrowed->disabled);
    if (borrowed->settings) m_shared->settings = std::make_unique<OfAttrSettings>(*borrowed->settings);
    // Set before refresh_instancing runs, which copies this owner into the instances' mirrors.
    m_share_owner = m_handle;
    m_source = OfAttrPtr::s_null;
    ++m_object->m_local_attr_count;
    if (!is_private()) ++m_object->m_public_local_attr_count;
    register_references();
    refresh_instancing(old_owner);
    copy_value_extras(*borrowed);
}

void OfAttr::refresh_instancing(const uint32_t& old_owner)
{
    // Down the instances that read the old share, theirs and so on, without
    // recursion (a chain of instances may be far deeper than the stack), each
    // mirror found at its place in a list that follows its source's.
    struct Step {
        unsigned int index;
        const CoreList<OfObject*>::Node* instance;
    };
    // Without instances nobody below can be reading the old share through this attribute.
    if (m_object->get_instances().is_empty()) return;
    // Kept from call to call: a chain's every share taken again grows it as deep.
    [[gnu::tls_model("initial-exec")]] static thread_local std::vector<Step> t_steps;
    std::vector<Step>& steps = t_steps;
    // Entries below this mark belong to a call still in progress on the same thread; this one
    // stops when it is back at the mark.
    const size_t base = steps.size();
    steps.push_back({m_object->find_attribute_index(get_name()), m_object->get_instances().get_first()});
    while (steps.size() > base) {
        Step& step = steps.back();
        if (!step.instance) {
            steps.pop_back();
            continue;
        }
        OfObject* instance = step.instance->get_item();
        step.instance = step.instance->get_next();
        const unsigned int index = instance->find_attribute_index(get_name(), step.index);
        OfAttr* mirror = index == 0xFFFFFFFFu ? nullptr : instance->get_attribute(index);
        // A mirror with another owner reads a different share, and so does whatever reads through
        // it: the whole branch is left out.
        if (!mirror || mirror == this || mirror->m_share_owner != old_owner) continue;
        mirror->m_share_owner = m_share_owner;
        // An object attribute owns its share even while it names another owner, so only the owner
        // is updated.
        if (mirror->get_type() != TYPE_OBJECT) mirror->m_shared = m_shared;
        // The push may move the vector and leave step dangling, so step is not used after it.
        if (!instance->get_instances().is_empty()) steps.push_back({index, instance->get_instances().get_first()});
    }
}

namespace {
// A value as text for comparing with a text: a reference is its object's path
// seen from the context of the reference's owner.
CoreString compared_text(const OfAttr& attr, const unsigned int& index)
{
    if (attr.get_type() != OfAttr::TYPE_REFERENCE) return attr.get_string(index);
    const OfObject* object = attr.get_object(index, OfAttr::VALUE_PAGE_LIVE, true);
    // A reference to nothing compares like an empty text.
    if (!object) return CoreString();
    const OfContext* context = attr.get_parent_object()->find_context();
    return context ? context->get_object_path(*object) : object->get_full_name();
}
} // namespace

bool OfAttr::is_value_equal_to(const OfAttr& other, const bool& visible) const
{
    if (get_value_count(visible) != other.get_value_count(visible)) return false;
    // An attribute equals itself, whatever its type and even if it is animated; the tests further
    // down apply to two different attributes.
    if (this == &other) return true;
    if (get_type() == TYPE_ACTION || other.get_type() == TYPE_ACTION) return false;
    const unsigned int count = get_value_count(false);
    // Against a text, a reference is its object's path seen from its context.
    const auto is_text = [](const Type& type) { return type == TYPE_STRING || type == TYPE_FILE; };
    // A text on either side makes it a comparison of texts. Otherwise the other attribute's type
    // decides how both are read.
    const Type compared = is_text(get_type()) ? get_type() : other.get_type();
    for (unsigned int i = 0; i < count; ++i) {
        switch (compared) {
        case TYPE_BOOL:
            if (get_bool(i) != other.get_bool(i)) return false;
            break;
        case TYPE_LONG:
            if (get_long(i) != other.get_long(i)) return false;
            break;
        case TYPE_DOUBLE: {
            const double a = get_double(i), b = other.get_double(i);
            if (a < b || a > b) return false;
            break;
        }
        case TYPE_STRING:
        case TYPE_FILE:
            if (compared_text(*this, i) != compared_text(other, i)) return false;
            break;
        case TYPE_REFERENCE: {
            const OfAttrShared* mine = get_source_share();
            const OfAttrShared* theirs = other.get_source_share();
            if (get_type() != TYPE_REFERENCE) return false;
            // Identity of the object counts, not its path; two empty references are equal.
            if (reference_pool().get(entry(mine->values[i]).pages[0].reference)->object !=
                reference_pool().get(entry(theirs->values[i]).pages[0].reference)->object)
                return false;
            break;
        }
        case TYPE_CURVE: {
            // Equal curves: the same keys in order (time, value, interpolation).
            if (get_type() != TYPE_CURVE) return false;
            const FCurve* a = get_curve(i);
            const FCurve* b = other.get_curve(i);
            if (!a || !b) {
                // Two missing curves are equal, a missing one and a present one are not.
                if (a != b) return false;
                break;
            }
            if (a->get_key_count() != b->get_key_count()) return false;
            for (unsigned int k = 0; k < a->get_key_count(); ++k) {
                const FCurveKey& ka = a->get_key(k);
                const FCurveKey& kb = b->get_key(k);
                if (ka.get_x() != kb.get_x() || ka.get_value() != kb.get_value() || ka.get_type() != kb.get_type())
                    return false;
            }
            break;
        }
        default: return false;
        }
    }
    const OfAttrShared* mine = get_source_share();
    const OfAttrShared* theirs = other.get_source_share();
    // An animated value on either side makes the attributes unequal, even when the values compared
    // above agree.
    for (unsigned int i = 0; i < count; ++i)
        if ((entry(mine->values[i]).flags | entry(theirs->values[i]).flags) & OfAttrValueEntry::VALUE_ANIMATED)
            return false;
    return true;
}

// ---- Subgraph ---------------------------------------------------------------------------------

typedef CoreHashTable<const OfAttr*, OfAttrSubgraphNode*> NodeTable;

namespace {
// Counts the nodes built on this thread and is never reset, so a caller compares two readings to
// see how much a change had to walk.
constinit thread_local unsigned long long t_subgraph_nodes = 0;

// One attribute being walked: its instances, then what depends on its
// object, then the attribute that embeds its object.
struct SubgraphStep {
    OfAttr* attr;
    OfAttrSubgraphNode* node;
    // follow is what the parent passed on; following is also false when the object is disabled,
    // and then its dependents are not walked.
    bool follow, following;
    int stage;
    const CoreList<OfObject*>::Node* instance;
    void* dependency;
    bool deleting;  // its object is being deleted (and it is not the start)
};

bool is_deleting(const OfObject& object) { return object.get_state() == OfObject::STATE_DELETING; }
} // namespace

// Depth first, with a stack of its own: dependency chains may be far deeper
// than the thread's stack.
void OfAttr::compute_subgraph(OfAttr& start, OfAttrSubgraph& graph, OfAttrSubgraphNode* start_parent,
                              const unsigned int& start_index, const bool& start_follow, void* table_memory)
{
    NodeTable& table = *static_cast<NodeTable*>(table_memory);
    std::vector<SubgraphStep> steps;
    const auto reach = [&](OfAttr& attr, OfAttrSubgraphNode* parent, const unsigned int& index, const bool& follow) {
        // An attribute gets one node however often it is reached. A second way in adds only an
        // edge, which also makes the walk end on cycles.
        if (OfAttrSubgraphNode* const* found = table.find(&attr)) {
            if (parent) {
                // An edge back to an attribute still being walked closes a cycle:
                // it carries changes but does not order the levels, so that every
                // attribute of a ring comes after the one that reaches it first.
                if (!(*found)->building) (*found)->parents.push_back(parent);
                parent->children.push_back({*found, index});
            }
            return;
        }
        ++t_subgraph_nodes;
        // The table, the steps and the edges all keep this address, so storage must not move its
        // elements when it grows.
        OfAttrSubgraphNode* node = &graph.storage.emplace_back();
        graph.nodes.push_back(node);
        node->attr = &attr;
        // Entered before anything below it is walked; otherwise a path back to this attribute
        // would create a second node.
        table.set(&attr, node);
        if (parent) {
            node->parents.push_back(parent);
            parent->children.push_back({node, index});
        }
        node->building = true;
        OfObject* object = attr.m_object;
        steps.push_back({&attr, node, follow, follow && !object->is_disabled(), 0, object->get_instances().get_first(),
                         nullptr, &attr != &start && is_deleting(*object)});
    };
    // An object being deleted passes a change on to what survives it, not
    // to what is deleted with it: that loses its own references in the same
    // deletion and tells its dependents so itself. A chain deleted whole is
    // then walked a step a change instead of to its end.
    const auto passed = [&](const size_t& top, const OfObject& to) { return !steps[top].deleting || !is_deleting(to); };
    reach(start, start_parent, start_index, start_follow);
    while (!steps.empty()) {
        // reach() may grow the stack: the step is read by index.
        const size_t top = steps.size() - 1;
        OfObject* object = steps[top].attr->m_object;
        if (steps[top].stage == 0) {
            if (const CoreList<OfObject*>::Node* instance = steps[top].instance) {
                steps[top].instance = instance->get_next();
                if (!passed(top, *instance->get_item())) continue;
                // Mirrors are visited even on a disabled object. They receive follow, not
                // following, so each instance decides by its own disabled state whether its
                // dependents are walked.
                if (OfAttr* mirror = steps[top].attr->get_same_attr(instance->get_item()))
                    reach(*mirror, steps[top].node, 0, steps[top].follow);
                continue;
            }
            steps[top].stage = 1;
            steps[top].dependency = steps[top].following ? object->get_first_dependency() : nullptr;
        }
        if (steps[top].stage == 1) {
            if (void* link = steps[top].dependency) {
                // Advanced before reach is called, so the step resumes at the next link when
                // control comes back to it.
                steps[top].dependency = object->get_next_dependency(link);
                const OfObject::Dependency& dep = static_cast<CoreList<OfObject::Dependency>::Node*>(link)->get_item();
                if (dep.kind == OfObject::DEPENDENCY_OVERRIDE) continue;
                if (OfAttr* referrer = dep.attr)
                    if (passed(top, *referrer->m_object)) reach(*referrer, steps[top].node, dep.index, true);
                continue;
            }
            steps[top].stage = 2;
        }
        if (steps[top].stage == 2) {
            // Moved on before the push: when the embedding attribute is done, this step falls
            // through to the end instead of pushing it again.
            steps[top].stage = 3;
            OfAttr* embedding = object->get_parent_attribute();
            if (embedding && passed(top, *embedding->m_object)) {
                reach(*embedding, steps[top].node, object->get_parent_attribute_index(), steps[top].following);
                continue;
            }
        }
        // From here on, edges into this node count as parents again, since its walk is over and
        // they no longer close a cycle.
        steps[top].node->building = false;
        steps.pop_back();
    }
}

namespace {
constexpr uint32_t s_level_unknown = 0xFFFFFFFFu;
constexpr uint32_t s_level_computing = 0xFFFFFFFEu;

// The longest way from the root to each node, over the parents: a parent
// still being computed (a cycle of parents) counts as level 0. Kept on a
// stack of its own, as deep as the graph.
void compute_levels(std::vector<OfAttrSubgraphNode*>& nodes)
{
    std::vector<std::pair<OfAttrSubgraphNode*, size_t>> stack;
    for (OfAttrSubgraphNode* holder : nodes) {
        if (holder->level != s_level_unknown) continue;
        holder->level = s_level_computing;
        stack.push_back({holder, 0});
        while (!stack.empty()) {
            OfAttrSubgraphNode* node = stack.back().first;
            const size_t next = stack.back().second;
            if (next < node->parents.size()) {
                // The parent's position is advanced first, so each parent is looked at once, and a
                // node taken up again continues after the one it waited for.
                ++stack.back().second;
                OfAttrSubgraphNode* parent = node->parents[next];
                if (parent->level == s_level_unknown) {
                    parent->level = s_level_computing;
                    stack.push_back({parent, 0});
                }
                continue;
            }
            uint32_t level = 0;
            // With root to A, root to B and A to B, A gets level 1 and B gets max(0, 1) + 1 = 2,
            // so B comes after A although the root also reaches it directly.
            for (const OfAttrSubgraphNode* parent : node->parents)
                level = std::max<uint32_t>(level, (parent->level == s_level_computing ? 0 : parent->level) + 1);
            node->level = level;
            stack.pop_back();
        }
    }
}
} // namespace

// Returns the attributes a change here can reach, each after those it depends on, with this
// attribute first. Callers give the graph back with release, as get_dependents does.
OfAttrSubgraph* OfAttr::get_subgraph()
{
    if (OfAttrSubgraph* cached = find_cached(*this)) return cached;
    auto graph = std::make_unique<OfAttrSubgraph>();
    NodeTable table;
    compute_subgraph(*this, *graph, nullptr, 0, true, &table);
    graph->root = graph->nodes.front();
    // The root must be level 0. All other nodes have at least one parent and so reach level 1 or
    // more, which keeps the root in front after sorting.
    graph->root->parents.clear();
    compute_levels(graph->nodes);
    // Stable, so attributes on one level stay in the order the walk found them.
    std::stable_sort(graph->nodes.begin(), graph->nodes.end(),
                     [](const auto& a, const auto& b) { return a->level < b->level; });
    // Parents serve only to work out the levels; from here on the graph is followed through its
    // children.
    for (auto& node : graph->nodes) node->parents.clear();
    graph->reset();
    OfAttrSubgraph* result = graph.release();
    cache(*this, result);
    return result;
}

void OfAttr::get_dependents(CoreVector<OfAttr*>& out)
{
    out.remove_all();
    OfAttrSubgraph* graph = get_subgraph();
    // The list includes this attribute itself, as the first item.
    for (auto& node : graph->nodes) out.add(node->attr);
    release(graph);
}

void OfAttr::clear_subgraph_cache() { of_attr_storage::clear_subgraph_cache(); }
unsigned int OfAttr::get_cached_subgraph_count() { return of_attr_storage::get_cached_subgraph_count(); }
unsigned long long OfAttr::get_subgraph_nodes_built() { return t_subgraph_nodes; }
