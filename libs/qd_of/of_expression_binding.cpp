// Expression bindings: the keys, the tables from keys to the expressions
// bound to them, the links between expressions that read each other's
// values, time dependency, the dirty queue and the framework's events.

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qd_base/core_hash.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_expression_state.h"

namespace OfExpression {

// ---- Keys --------------------------------------------------------------------------------------------

namespace {
// r has to lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value; the callers
// below pass 15 and 13.
inline uint32_t rotl(const uint32_t& x, const int& r) { return (x << r) | (x >> (32 - r)); }

// The block step of 32-bit MurmurHash3, without finalisation.
uint32_t mix(uint32_t h, uint32_t k)
{
    // h carries the hash so far and k the next word. get_hash uses this to fold a value index, or
    // the hash of an item type, into the hash of the key's first part.
    k *= 0xCC9E2D51u;
    k = rotl(k, 15);
    k *= 0x1B873593u;
    h ^= k;
    h = rotl(h, 13);
    return h * 5u + 0xE6546B64u;
}

uint32_t jenkins(const CoreString& text) { return CoreHash::generate_jenkins(text.get_data(), text.get_length()); }
} // namespace

// The name lands in the field that equality and hash read for the kind. The other kinds leave it
// unused: their fields are filled in afterwards, as value_key does.
BindingData::BindingData(const int32_t& k, const CoreString& name) : kind(k)
{
    if (k == KIND_ATTR_PATH) attr_path = name;
    else if (k == KIND_ITEM) item_path = name;
}

// Only the fields that belong to the kind count. A path key with index 2 therefore equals one with
// s_all_values when their paths match, which lets on_attr_added find waiting keys without knowing
// the index they asked for.
bool BindingData::operator==(const BindingData& other) const
{
    if (kind != other.kind) return false;
    switch (kind) {
    case KIND_ATTR_PATH: return attr_path == other.attr_path;
    case KIND_ATTR_VALUE: return attr == other.attr && index == other.index;
    case KIND_ITEM: return item_path == other.item_path;
    case KIND_ITEM_RULE: return item_path == other.item_path && item_type == other.item_type;
    default: return false;
    }
}

// Reads exactly the fields that operator== compares, so equal keys land in the same bucket; a
// field added to one has to be added to the other. The attribute is hashed by its address and not
// read, so its keys can still be looked up while it is being destroyed.
uint32_t BindingData::get_hash() const
{
    switch (kind) {
    case KIND_ATTR_PATH: return jenkins(attr_path);
    case KIND_ATTR_VALUE:
        return mix(CoreHash::get_hash(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(attr))), index);
    case KIND_ITEM: return jenkins(item_path);
    case KIND_ITEM_RULE: return mix(jenkins(item_path), jenkins(item_type));
    default: return 0;
    }
}

// ---- Tables ------------------------------------------------------------------------------------------

namespace {

struct KeyHash {
    size_t operator()(const BindingData& key) const { return key.get_hash(); }
};
// Each set lives behind a pointer of its own, so its address holds while the table grows.
// ReadValues::sets and items_by_path keep that raw address, so their entries have to go before the
// table's entry does.
typedef std::unordered_map<BindingData, std::unique_ptr<CoreSet<Expression*>>, KeyHash> Table;

// Changed on the application thread only; explicit-time evaluations on other
// threads never bind (the functions leave their keys alone there).
struct Tables {
    // Indexed by the kind itself, 0 to 3. KIND_NONE is 4 and would read past the end, which is why
    // callers test valid_kind first.
    Table kinds[4];
    // The expressions waiting for evaluation, in the order of a set that
    // fills its holes with its last item; each knows its place, so that
    // taking one out looks nothing up.
    CoreVector<Expression*> dirty;
    // The keys each expression is bound to, so that unbinding one does not
    // scan every key.
    std::unordered_map<const Expression*, std::vector<BindingData>> keys_of;
    // The value indices bound on each attribute, so that an attribute that
    // goes drops exactly its keys.
    struct ReadValues {
        // Tells whose entry this is: several attributes may hold one handle, so a hit by handle
        // counts only if this matches.
        const OfAttr* attr = nullptr;
        // Holds the same indices as sets, for a quick membership test; insert and erase change
        // both together.
        CoreSet<uint32_t> indices;
        // The set of each index's key, for a change to reach its readers
        // without hashing a key.
        std::vector<std::pair<uint32_t, CoreSet<Expression*>*>> sets;
        // The handle as it was at the first binding, used again to undo the count and the slot in
        // values_by_handle.
        uint32_t handle = 0;
    };
    // An unordered_map does not move its elements when it rehashes, so values_by_handle may point
    // into it until the entry is erased.
    std::unordered_map<const OfAttr*, ReadValues> values_of;
    // The entry of values_of by attribute handle, where no other attribute
    // holding the handle took the place first.
    std::vector<ReadValues*> values_by_handle;
    // The item keys by path, so that the keys under a path are found without
    // scanning them all.
    std::map<std::string, CoreSet<Expression*>*> items_by_path;
    // By attribute handle, how many attributes of values_of hold it (held
    // at the top once reached): most changed attributes are read by no
    // expression, and a zero says so without a lookup in the table. Handles
    // are dense, so the counts stay small and near each other.
    std::vector<uint8_t> readers_by_handle;
};

// A count that reaches this value stays there, because the true number is no longer known. Were
// 300 attributes to share a handle and then all go, the count would still say 255: a needless
// lookup, but never a missed reader.
constexpr uint8_t s_held_count = 255;

void count_reader(std::vector<uint8_t>& counts, const uint32_t& handle)
{
    // Grows to at least twice the size, so that rising handles do not resize each time: handle 10
    // with 8 counts gives max(11, 16) = 16, and the new counts start at zero.
    if (handle >= counts.size()) counts.resize(std::max<size_t>(size_t(handle) + 1, counts.size() * 2), 0);
    if (counts[handle] != s_held_count) ++counts[handle];
}

void uncount_reader(std::vector<uint8_t>& counts, const uint32_t& handle)
{
    // A zero count is left alone as it would wrap to 255, which means held for good.
    if (handle < counts.size() && counts[handle] != 0 && counts[handle] != s_held_count) --counts[handle];
}

// The values of the attribute that expressions read, if any.
const Tables::ReadValues* read_values(Tables& t, const OfAttr& attr)
{
    // The slot by handle answers the common case without hashing. If it is empty or belongs to
    // another attribute with the same handle, the table by address decides.
    const uint32_t handle = attr.get_handle();
    const Tables::ReadValues* read = handle < t.values_by_handle.size() ? t.values_by_handle[handle] : nullptr;
    if (read && read->attr == &attr) return read;
    const auto found = t.values_of.find(&attr);
    return found == t.values_of.end() ? nullptr : &found->second;
}

// False is certain: no attribute with this handle is read. True is only a maybe, as the handle may
// be shared or its count held at the top; read_values settles it.
bool may_be_read(const std::vector<uint8_t>& counts, const uint32_t& handle)
{
    return handle < counts.size() && counts[handle] != 0;
}

Tables& tables()
{
    static Tables* t = new Tables();  // outlives every static attribute
    return *t;
}

// While false, binding, unbinding and most handlers return at once. notify_animation_changed also
// turns it off for the length of its own event.
std::atomic<bool> s_enabled{true};
// Moves on when attributes, values or item names come, go or change, so that anything resolved by
// name earlier can be told to be out of date.
std::atomic<uint32_t> s_generation{0};

// Items with exactly these paths are not watched by name: Binding::add makes no owner key for them
// and check_name_change ignores them.
const char* const s_variable_contexts[6] = {"project:/",
                                            "project://__builtin_vars",
                                            "project://__system_vars",
                                            "project://__custom_vars",
                                            "project://__app_prefs_vars",
                                            "project://__project_prefs_vars"};

bool is_variable_context(const CoreString& path)
{
    // The hashes are worked out once, on the first call. A matching hash is only a filter; the
    // text comparison below gives the answer, so a collision does no harm.
    static const uint32_t* hashes = [] {
        static uint32_t values[6];
        for (int i = 0; i < 6; ++i) values[i] = jenkins(CoreString(s_variable_contexts[i]));
        return values;
    }();
    const uint32_t hash = jenkins(path);
    for (int i = 0; i < 6; ++i)
        if (hashes[i] == hash && path == s_variable_contexts[i]) return true;
    return false;
}

bool valid_kind(const int32_t& kind) { return kind >= BindingData::KIND_ATTR_PATH && kind <= BindingData::KIND_ITEM_RULE; }

BindingData value_key(const OfAttr* attr, const uint32_t& index)
{
    BindingData key;
    key.kind = BindingData::KIND_ATTR_VALUE;
    key.attr = attr;
    key.index = index;
    return key;
}

// Inserts e into the set of key.
void insert(Expression* e, const BindingData& key)
{
    // Needs a valid kind, as the kind indexes the tables. For a value key the attribute has to be
    // alive, since its handle is read the first time one of its values is bound.
    Tables& t = tables();
    std::unique_ptr<CoreSet<Expression*>>& set = t.kinds[key.kind][key];
    if (!set) {
        // The first expression of a key makes the set. An item key is listed by path at the same
        // moment, and erase drops both together.
        set = std::make_unique<CoreSet<Expression*>>();
        if (key.kind == BindingData::KIND_ITEM)
            t.items_by_path[std::string(key.item_path.get_data(), key.item_path.get_length())] = set.get();
    }
    // An expression already in the set changes nothing further, so keys_of lists a key at most
    // once for it.
    if (!set->add(e)) return;
    t.keys_of[e].push_back(key);
    if (key.kind == BindingData::KIND_ATTR_VALUE) {
        // made.second is true when this is the attribute's first bound value. Only then is the
        // handle counted, so readers_by_handle counts attributes and not keys or expressions.
        const auto made = t.values_of.try_emplace(key.attr);
        Tables::ReadValues& read = made.first->second;
        if (made.second) {
            // A dead attribute's keys outlive it only until it is forgotten,
            // so the handle is kept rather than read from it then.
            read.attr = key.attr;
            read.handle = key.attr->get_handle();
            count_reader(t.readers_by_handle, read.handle);
            if (read.handle >= t.values_by_handle.size())
                t.values_by_handle.resize(std::max<size_t>(size_t(read.handle) + 1, t.values_by_handle.size() * 2),
                                          nullptr);
            // The first attribute with a handle keeps the slot; a later one with the same handle
            // is found through values_of.
            if (!t.values_by_handle[read.handle]) t.values_by_handle[read.handle] = &read;
        }
        // Several expressions on one index share one set, so the pair is recorded only when the
        // index is new.
        if (read.indices.add(key.index)) read.sets.emplace_back(key.index, set.get());
    }
}

// Takes e out of the set of key; the key goes with its last expression.
void erase(Expression* e, const BindingData& key, const bool& forget_key)
{
    // forget_key is false when the caller has already taken the expression's key list out of
    // keys_of, as Binding::remove does; otherwise the key is struck from that list too.
    Tables& t = tables();
    Table& table = t.kinds[key.kind];
    const auto found = table.find(key);
    if (found == table.end()) return;
    found->second->remove(e);
    if (found->second->is_empty()) {
        if (key.kind == BindingData::KIND_ATTR_VALUE) {
            const auto values = t.values_of.find(key.attr);
            if (values != t.values_of.end()) {
                Tables::ReadValues& read = values->second;
                // The set of this index is empty and about to be freed, so the index and the raw
                // pointer to the set leave the attribute's entry first.
                read.indices.remove(key.index);
                for (size_t i = 0; i < read.sets.size(); ++i)
                    if (read.sets[i].first == key.index) {
                        // Fills the hole with the last pair, as order carries no meaning here; an
                        // index occurs once, so the search ends.
                        read.sets[i] = read.sets.back();
                        read.sets.pop_back();
                        break;
                    }
                // That was the attribute's last bound index. The count and the slot are cleared
                // before the entry is erased, because read refers into it; the slot is cleared
                // only if it points here, not at another attribute with the same handle.
                if (read.indices.is_empty()) {
                    uncount_reader(t.readers_by_handle, read.handle);
                    if (read.handle < t.values_by_handle.size() && t.values_by_handle[read.handle] == &read)
                        t.values_by_handle[read.handle] = nullptr;
                    t.values_of.erase(values);
                }
            }
        }
        if (key.kind == BindingData::KIND_ITEM)
            t.items_by_path.erase(std::string(key.item_path.get_data(), key.item_path.get_length()));
        // Frees the set, so this comes after the places holding its raw address have let go of it.
        table.erase(found);
    }
    if (!forget_key) return;
    const auto listed = t.keys_of.find(e);
    if (listed == t.keys_of.end()) return;
    std::vector<BindingData>& keys = listed->second;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) {
            // Order in the list does not matter, so the last key fills the hole.
            keys[i] = keys.back();
            keys.pop_back();
            break;
        }
    if (keys.empty()) t.keys_of.erase(listed);
}

// Returns a copy, so that a caller may unbind expressions while it walks the result even if that
// frees the set. An invalid kind or an unknown key gives an empty list.
CoreVector<Expression*> bound_to(const BindingData& key)
{
    CoreVector<Expression*> out;
    if (!valid_kind(key.kind)) return out;
    const Table& table = tables().kinds[key.kind];
    const auto found = table.find(key);
    if (found != table.end()) out = found->second->get_items();
    return out;
}

OfItem* find_item(OfObjectFactory& factory, const CoreString& path) { return factory.item_exists(path); }

// The attribute of a full path ("item.attr" or "item.attr[2]"), silently.
const OfAttr* find_attribute(OfObjectFactory& factory, const CoreString& path, unsigned int& index, CoreString& bare)
{
    // Without a well-formed index the value is 0 and bare stays the whole path.
    index = 0;
    bare = path;
    CoreString component = path;
    const unsigned int open = path.rev_find('[');
    if (open != CoreBasicString::npos && path.ends_with("]") && path.rev_find('.') < open) {
        const CoreString digits = path.sub_string(open + 1, path.get_length() - open - 2);
        // At most nine digits are taken, so the largest index, 999999999, fits in 32 bits without
        // overflow. Something like "[x]" or "[]" is not an index and stays part of the name.
        bool valid = !digits.is_empty() && digits.get_length() <= 9;
        for (unsigned int i = 0; valid && i < digits.get_length(); ++i) valid = digits[i] >= '0' && digits[i] <= '9';
        if (valid) {
            index = digits.to_uint();
            bare = path.sub_string(0, open);
        }
    }
    // Splits at the last dot into item and attribute. With no dot, or nothing before it, there is
    // no item to look in.
    const unsigned int dot = bare.rev_find('.');
    if (dot == CoreBasicString::npos || dot == 0) return nullptr;
    OfItem* item = find_item(factory, bare.sub_string(0, dot));
    return item ? item->attribute_exists(bare.sub_string(dot + 1)) : nullptr;
}

} // namespace

// The acquire here pairs with the release in bump_binding_generation, as other threads may ask for
// the number.
uint32_t binding_generation() { return s_generation.load(std::memory_order_acquire); }
void bump_binding_generation() { s_generation.fetch_add(1, std::memory_order_acq_rel); }

// ---- Binding and unbinding ---------------------------------------------------------------------------

void Binding::add(Expression* e, const BindingData& data)
{
    // One request may bind several keys. They are gathered first and inserted at the end, and
    // insert ignores those the expression already has.
    if (!s_enabled.load(std::memory_order_relaxed) || !e || !valid_kind(data.kind)) return;
    CoreVector<BindingData> keys;
    switch (data.kind) {
    case BindingData::KIND_ATTR_VALUE: {
        const OfAttr* attr = data.attr;
        if (!attr) return;
        // "All values" becomes one key for each value the attribute has now: three values give the
        // indices 0, 1 and 2. A change event names single indices, so the keys have to as well.
        if (data.index == BindingData::s_all_values)
            for (unsigned int i = 0; i < attr->get_value_count(); ++i) keys.add(value_key(attr, i));
        else
            keys.add(data);
        // The owner's path is bound too, so that its removal or renaming marks the expression and
        // not just a change of the value.
        const CoreString& owner = attr->get_parent_object()->get_full_name();
        if (!is_variable_context(owner)) keys.add(BindingData(BindingData::KIND_ITEM, owner));
        // For a reference, the item it points at matters as much as the value: if that item comes,
        // goes or is renamed, the expression is marked although the reference's text stays the
        // same.
        if (attr->get_type() == OfAttr::TYPE_REFERENCE) {
            const CoreString target = attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
            if (!target.is_empty()) keys.add(BindingData(BindingData::KIND_ITEM, target));
        }
        break;
    }
    case BindingData::KIND_ATTR_PATH: {
        keys.add(data);
        const unsigned int dot = data.attr_path.rev_find('.');
        if (dot != CoreBasicString::npos)
            keys.add(BindingData(BindingData::KIND_ITEM, data.attr_path.sub_string(0, dot)));
        break;
    }
    default: keys.add(data); break;
    }
    for (const BindingData& key : keys) insert(e, key);
}

void Binding::add(Expression* e)
{
    // Links e with the expressions that read the value it writes: they gain e as a source and e
    // gains them as dependents. The two sets mirror each other, and flags travel along them. A
    // standalone expression has no target, hence no such readers.
    if (!s_enabled.load(std::memory_order_relaxed) || !e || !e->m_target_attr) return;
    for (Expression* reader : bound_to(value_key(e->m_target_attr, e->m_target_index))) {
        // An expression that reads its own target is not linked to itself.
        if (reader == e) continue;
        reader->m_sources.add(e);
        e->m_dependents.add(reader);
    }
    update_flags(e, e->m_target_attr, e->m_target_index);
}

// Undoes the queue entry, the links and the keys, so that no table still points at e when its
// owner deletes it.
void Binding::remove(Expression* e)
{
    if (!s_enabled.load(std::memory_order_relaxed) || !e) return;
    Tables& t = tables();
    unqueue(e);
    for (Expression* source : e->m_sources) source->m_dependents.remove(e);
    // A copy, because update_flags may raise an event whose listeners could change the links.
    const CoreVector<Expression*> dependents = e->m_dependents.get_items();
    for (Expression* reader : dependents) {
        // The link goes before the flags are worked out again, so that the reader no longer
        // inherits time dependency or dirtiness from e.
        reader->m_sources.remove(e);
        update_flags(reader, e->m_target_attr, e->m_target_index);
    }
    const auto listed = t.keys_of.find(e);
    if (listed == t.keys_of.end()) return;
    // The list is moved out and its entry erased before the loop, which is why erase is told not
    // to look for the key there again.
    const std::vector<BindingData> keys = std::move(listed->second);
    t.keys_of.erase(listed);
    for (const BindingData& key : keys) erase(e, key, false);
}

void Binding::remove(Expression* e, const BindingData& data)
{
    if (!s_enabled.load(std::memory_order_relaxed) || !e || !valid_kind(data.kind)) return;
    // Takes out this one key. Item keys that add made beside it stay until the whole expression is
    // removed.
    erase(e, data, true);
}

void Binding::update(Expression* e, const BindingData& current, const BindingData& next)
{
    // Equal keys need no work. Two keys of KIND_NONE do not compare equal, so the tests below
    // still have to keep that kind away from remove and add.
    if (!s_enabled.load(std::memory_order_relaxed) || current == next) return;
    if (current.kind != BindingData::KIND_NONE) remove(e, current);
    if (next.kind != BindingData::KIND_NONE) add(e, next);
}

// Turns a path from an expression's text into a key. A value that exists gives a value key;
// anything else gives a path key that on_attr_added can match later. KIND_NONE comes back when
// there is no factory or a prototype path cannot be resolved.
BindingData Binding::get_binding_data(Expression* e, const CoreString& path)
{
    BindingData none;
    OfObjectFactory* factory = e ? e->get_object_factory() : nullptr;
    if (!factory) return none;
    CoreString full = path;
    // Paths under a root ("project://", "protos://") are whole already.
    if (full.find("://") == CoreBasicString::npos && e->m_target_attr) {
        const OfObject* owner = e->m_target_attr->get_parent_object();
        const unsigned int dot = full.find('.');
        if (dot == CoreBasicString::npos) {
            full = owner->get_full_name() + "." + full;
        } else if (dot != 0) {
            const OfContext* context = owner->find_context();
            if (context) full = context->get_full_name() + "/" + full;
        }
    }
    const OfAttr* attr = nullptr;
    unsigned int index = 0;
    CoreString bare;
    if (full.begins_with("protos://")) {
        const unsigned int proto = full.find("_Proto");
        const unsigned int dot = full.rev_find('.');
        if (proto == CoreBasicString::npos || dot == CoreBasicString::npos || proto < 9) return none;
        OfClass* cls = factory->get_classes().get(full.sub_string(9, proto - 9));
        if (!cls) return none;
        CoreString component = full.sub_string(dot + 1);
        const unsigned int open = component.find('[');
        if (open != CoreBasicString::npos) {
            if (!component.ends_with("]") || open == 0) return none;
            const CoreString digits = component.sub_string(open + 1, component.get_length() - open - 2);
            if (digits.is_empty() || !digits.is_integer()) return none;
            index = digits.to_uint();
            component = component.sub_string(0, open);
        }
        attr = cls->get_proto().attribute_exists(component);
        bare = full.sub_string(0, dot + 1) + component;
    } else {
        attr = find_attribute(*factory, full, index, bare);
    }
    // The index is checked against the current count, so a value key made here names a value that
    // exists.
    if (attr && index < attr->get_value_count()) return value_key(attr, index);
    if (attr) {
        // The attribute exists but the value does not, as with "[5]" on three values. The key
        // waits on the attribute's name, and on_attr_value_count_changed passes growth to
        // on_attr_added, which finds it there.
        BindingData key(BindingData::KIND_ATTR_PATH, attr->get_full_name());
        key.index = BindingData::s_all_values;
        return key;
    }
    // Keyed by the path without its index, because an attribute's arrival is announced by its name
    // alone. The index is kept for information and takes no part in equality.
    BindingData key(BindingData::KIND_ATTR_PATH, bare);
    key.index = index;
    return key;
}

// ---- Dirtiness and time dependency ------------------------------------------------------------------

bool Binding::queue(Expression* e)
{
    // m_dirty_at serves both as the membership test and as the place in the queue, so neither
    // needs a search. Nothing else may reorder the queue without updating it.
    if (e->m_dirty_at != Expression::s_not_queued) return false;
    CoreVector<Expression*>& dirty = tables().dirty;
    e->m_dirty_at = dirty.get_count();
    dirty.add(e);
    return true;
}

bool Binding::unqueue(Expression* e)
{
    // Moves the last expression into the hole: taking A out of [A, B, C] leaves [C, B], with C now
    // at place 0.
    const uint32_t at = e->m_dirty_at;
    if (at == Expression::s_not_queued) return false;
    CoreVector<Expression*>& dirty = tables().dirty;
    Expression* last = dirty.get_last();
    dirty[at] = last;
    last->m_dirty_at = at;
    dirty.remove(dirty.get_count() - 1);
    // Has to come last: when e is itself the last entry, the line that stores the new place has
    // just written to e.
    e->m_dirty_at = Expression::s_not_queued;
    return true;
}

void Binding::need_evaluation(Expression* e, const OfAttr* attr, const unsigned int& index, const bool& recompile)
{
    // An expression under evaluation is not marked again by the change that its own result causes;
    // without this it would queue itself without end.
    if (has_been_visited(e)) return;
    // Already waiting, so one evaluation will serve this change too.
    if (!queue(e)) return;
    // Set before update_flags, which would otherwise search the sources for dirtiness.
    e->set_flag(Expression::FLAG_DIRTY, true);
    if (recompile) e->set_flag(Expression::FLAG_RECOMPILE, true);
    update_flags(e, attr, index);
}

bool Binding::get_flag(CoreSet<Expression*>& visited, Expression* e, const uint32_t& flag)
{
    // Searches e and its sources, depth first. Each is entered once, so a cycle ends with false
    // instead of recursing for ever.
    if (!visited.add(e)) return false;
    if (e->has_flag(flag)) return true;
    for (Expression* source : e->m_sources)
        if (get_flag(visited, source, flag)) return true;
    return false;
}

void Binding::update_flags(Expression* e, const OfAttr* attr, const unsigned int& index)
{
    // Records whether this input is animated. A value driven by an expression is left out, as its
    // time dependency arrives through m_sources. A null attribute skips this step and only works
    // the flags out again.
    if (attr && index < attr->get_value_count() && !attr->is_expression_bound(index)) {
        Expression::AnimatedValue value;
        value.attr = attr;
        value.index = index;
        if (attr->is_animated(index)) e->m_animated_values.add(value);
        else e->m_animated_values.remove(value);
    }
    e->set_flag(Expression::FLAG_ANIMATED_INPUT, !e->m_animated_values.is_empty());
    // An animated input or a use of time makes e time dependent in its own right. Listeners and
    // readers are told only when the flag turns on, not at each call.
    if (e->has_flag(Expression::FLAG_ANIMATED_INPUT) || e->has_flag(Expression::FLAG_USES_TIME)) {
        if (!e->has_flag(Expression::FLAG_TIME_DEPENDENT)) {
            e->set_flag(Expression::FLAG_TIME_DEPENDENT, true);
            notify_animation_changed(e);
            for (Expression* reader : e->m_dependents.get_items()) set_time_dependent(reader);
        }
    } else {
        const bool was = e->has_flag(Expression::FLAG_TIME_DEPENDENT);
        // Cleared before the sources are asked, because set_time_dependent below does nothing for
        // an expression whose flag is still on.
        e->set_flag(Expression::FLAG_TIME_DEPENDENT, false);
        bool inherited = false;
        for (Expression* source : e->m_sources) {
            CoreSet<Expression*> visited;
            // Entering e beforehand keeps a cycle that leads back to it from counting as a source
            // of its own dependency.
            visited.add(e);
            if (get_flag(visited, source, Expression::FLAG_TIME_DEPENDENT)) {
                inherited = true;
                break;
            }
        }
        if (inherited) {
            set_time_dependent(e);
        } else if (was) {
            // Announced only on a real change from dependent to independent; the readers are then
            // reconsidered in turn.
            notify_animation_changed(e);
            for (Expression* reader : e->m_dependents.get_items()) remove_time_dependency(reader);
        }
    }
    // A dirty source, however far up, makes e dirty and its readers too. This sets flags and
    // queues nobody.
    if (!e->has_flag(Expression::FLAG_DIRTY)) {
        CoreSet<Expression*> visited;
        visited.add(e);
        for (Expression* source : e->m_sources)
            if (get_flag(visited, source, Expression::FLAG_DIRTY)) {
                e->set_flag(Expression::FLAG_DIRTY, true);
                for (Expression* reader : e->m_dependents.get_items()) set_dirty(reader);
                break;
            }
    }
}

void Binding::set_dirty(Expression* e)
{
    // Stops at an expression that is already dirty, and the flag is set before the recursion, so
    // readers that form a cycle do not loop.
    if (e->has_flag(Expression::FLAG_DIRTY)) return;
    e->set_flag(Expression::FLAG_DIRTY, true);
    for (Expression* reader : e->m_dependents.get_items()) set_dirty(reader);
}

void Binding::set_time_dependent(Expression* e)
{
    // As in set_dirty, setting the flag first ends the walk on a cycle and announces the change
    // once for each expression.
    if (e->has_flag(Expression::FLAG_TIME_DEPENDENT)) return;
    e->set_flag(Expression::FLAG_TIME_DEPENDENT, true);
    notify_animation_changed(e);
    for (Expression* reader : e->m_dependents.get_items()) set_time_dependent(reader);
}

void Binding::remove_time_dependency(Expression* e)
{
    // The walk stops at an expression that depends on time by itself, through an animated input or
    // by using time, and at one whose flag is already off.
    if (e->has_flag(Expression::FLAG_ANIMATED_INPUT) || e->has_flag(Expression::FLAG_USES_TIME) ||
        !e->has_flag(Expression::FLAG_TIME_DEPENDENT))
        return;
    e->set_flag(Expression::FLAG_TIME_DEPENDENT, false);
    notify_animation_changed(e);
    for (Expression* reader : e->m_dependents.get_items()) remove_time_dependency(reader);
}

void Binding::notify_animation_changed(Expression* e)
{
    // A standalone expression has no attribute to announce. Nor is anything sent while the binding
    // is off, which also stops an announcement from within another.
    if (!s_enabled.load(std::memory_order_relaxed) || !e->m_target_attr) return;
    OfAttr& attr = *e->m_target_attr;
    // The binding's own handlers stay quiet during the event below, so announcing a change of
    // animation marks nothing for evaluation.
    s_enabled.store(false, std::memory_order_relaxed);
    attr.get_parent_object()->set_dirtiness(attr.get_output_dirtiness(),
                                            attr.get_type() == OfAttr::TYPE_REFERENCE ? 4 : 0);
    OfAttrEvent event(OfAttrEvent::TYPE_ANIMATE);
    event.m_flags = OfAttrEvent::EVENT_FLAG_INDIRECT;
    attr.raise_object_attr_changed(event);
    // The test at the top let only the enabled state through, so true is the state to put back.
    s_enabled.store(true, std::memory_order_relaxed);
}

bool Binding::hears_changes_alone(const OfObjectFactory& factory)
{
    // Asked again only when the factory's connections change.
    struct Known {
        // One remembered answer per thread, which needs no lock. It holds for one factory at one
        // stamp; another factory or a changed connection asks again.
        const OfObjectFactory* factory = nullptr;
        uint64_t stamp = 0;
        bool alone = false;
    };
    // The initial-exec model reads the variable without a call to the runtime's lookup. In
    // exchange, a shared library loaded late needs room left in the static thread-local block.
    [[gnu::tls_model("initial-exec")]] thread_local Known known;
    static const CoreString name("EVT_ID_OF_OBJECT_ATTR_CHANGE");
    const uint64_t stamp = factory.get_connection_stamp();
    if (known.factory != &factory || known.stamp != stamp)
        known = Known{&factory, stamp, factory.is_only_handler(name, &Binding::on_attr_changed, nullptr)};
    return known.alone;
}

// True when raising the event would mark nothing: the binding is the one listener, and it is off
// or no expression waits on an attribute path.
bool binding_ignores_attr_added(const OfObjectFactory& factory)
{
    // Asked again only when the factory's connections change.
    struct Known {
        const OfObjectFactory* factory = nullptr;
        uint64_t stamp = 0;
        bool alone = false;
    };
    [[gnu::tls_model("initial-exec")]] thread_local Known known;
    static const CoreString name("EVT_ID_OF_OBJECT_ATTR_ADDED");
    const uint64_t stamp = factory.get_connection_stamp();
    if (known.factory != &factory || known.stamp != stamp)
        known = Known{&factory, stamp, factory.is_only_handler(name, &Binding::on_attr_added, nullptr)};
    // What on_attr_added asks before it reads the event.
    return known.alone &&
           (!s_enabled.load(std::memory_order_relaxed) || tables().kinds[BindingData::KIND_ATTR_PATH].empty());
}

bool Binding::ignores_change_of(const OfObjectFactory& factory, const OfAttr* attr)
{
    // With another listener connected the event has to be raised whatever the binding itself would
    // do.
    if (!hears_changes_alone(factory)) return false;
    if (attr) return !acts_on_change_of(*attr);
    // What on_attr_changed asks before it reads the event.
    return !s_enabled.load(std::memory_order_relaxed) || tables().kinds[BindingData::KIND_ATTR_VALUE].empty();
}

// A cheap test ahead of the real lookup. It may say true for an attribute that merely shares its
// handle with one that is read; on_attr_changed then finds no values and returns.
bool Binding::acts_on_change_of(const OfAttr& attr)
{
    if (!s_enabled.load(std::memory_order_relaxed)) return false;
    const Tables& t = tables();
    return !t.kinds[BindingData::KIND_ATTR_VALUE].empty() && may_be_read(t.readers_by_handle, attr.get_handle());
}

bool Binding::ignores_change_of(const OfObjectFactory& factory, const OfAttr& attr)
{
    return ignores_change_of(factory, &attr);
}

// ---- The queue --------------------------------------------------------------------------------------

namespace {
// The queue is taken from its end. The expressions next in line are asked
// from memory in stages, each reading what the stage before fetched: the
// third one's record, the second one's attribute, the next one's object.
// An evaluation then seldom waits on memory for the one after it.
void fetch_ahead(const CoreVector<Expression*>& dirty)
{
    // With five waiting, entry 2 is fetched, entry 3 is read for its attribute and entry 4 for its
    // object. The caller has already taken the current expression out, so the last entry is the
    // next one due.
    const unsigned int count = dirty.get_count();
    if (count >= 3) __builtin_prefetch(dirty[count - 3]);
    // This reads the record itself, so the entry has to be a live expression. Standalone ones have
    // no attribute and are passed over.
    if (count >= 2)
        if (const OfAttr* attr = dirty[count - 2]->get_target_attr()) __builtin_prefetch(attr);
    if (count >= 1)
        if (const OfAttr* attr = dirty[count - 1]->get_target_attr()) __builtin_prefetch(attr->get_parent_object());
}

// Marks an expression as in evaluation on its own for as long as it lasts.
class AloneWhileEvaluated {
public:
    // The mark remembers the one that was current before it, so nested evaluations form a chain on
    // the stack that is_alone can search.
    AloneWhileEvaluated(EvaluationState& state, const Expression* e) : m_state(state), m_mark{e, state.alone}
    {
        m_state.alone = &m_mark;
    }
    // Puts the outer mark back, which is right only if marks end in the reverse order of their
    // making, as locals do.
    ~AloneWhileEvaluated() { m_state.alone = m_mark.outer; }
    // The state holds the address of this object's mark, so a copy would leave it pointing at the
    // wrong one.
    AloneWhileEvaluated(const AloneWhileEvaluated&) = delete;
    AloneWhileEvaluated& operator=(const AloneWhileEvaluated&) = delete;

private:
    EvaluationState& m_state;
    const EvaluationState::Alone m_mark;
};
} // namespace

void Binding::process_dirty_expressions()
{
    // A reference to the live queue: evaluations may add to it, and the loop runs until it is
    // empty.
    const CoreVector<Expression*>& dirty = tables().dirty;
    EvaluationState& state = thread_state();
    CoreSet<Expression*>& visited = state.visited;
    // A pass met again from inside a listener starts and leaves with
    // nothing found.
    struct Pass {
        QuietStores& quiet;
        // Initialised before the constructor's body sets in_pass, so it keeps the outer value; the
        // destructor hands that back, also when an exception leaves the loop.
        const bool nested = quiet.in_pass;
        explicit Pass(QuietStores& q) : quiet(q)
        {
            quiet.forget();
            quiet.in_pass = true;
        }
        ~Pass()
        {
            quiet.forget();
            quiet.in_pass = nested;
        }
    } pass(state.quiet);
    while (!dirty.is_empty()) {
        // Taking the last entry moves no other. It leaves the queue before it is evaluated, so the
        // queue never holds the expression in hand unless something marks it anew.
        Expression* e = dirty.get_last();
        unqueue(e);
        fetch_ahead(dirty);
        // The full walk with visit marks is needed when others read e, or when marks are already
        // set on this thread, as they are inside an evaluation that led back here.
        if (!e->m_dependents.is_empty() || !visited.is_empty()) {
            evaluate_expression(e, visited);
            visited.remove_all();
            continue;
        }
        // Read by no other expression: nothing to walk, and only its own
        // evaluation to recognise, without the visit set.
        if (!e->has_flag(Expression::FLAG_DIRTY)) continue;
        // The expression is already being evaluated further up this thread's stack, so evaluating
        // it again would recurse without end.
        if (state.is_alone(e)) {
            report_cycle(*e);
            continue;
        }
        const AloneWhileEvaluated mark(state, e);
        e->evaluate(false);
    }
}

void Binding::evaluate_expression(Expression* e, CoreSet<Expression*>& visited)
{
    // Tested before the cycle check on purpose. If B and C both read A, and D reads both, D is
    // reached twice; the second time it is taken for a cycle only if it is still dirty.
    if (!e->has_flag(Expression::FLAG_DIRTY)) return;
    if (visited.exists(e) || thread_state().is_alone(e)) {
        report_cycle(*e);
        return;
    }
    visited.add(e);
    e->evaluate(false);
    if (e->m_dependents.is_empty()) return;
    // Walked from a copy, since evaluating a reader may change the links. Readers follow their
    // source, so they see its new value.
    const CoreVector<Expression*> readers = e->m_dependents.get_items();
    for (Expression* reader : readers) evaluate_expression(reader, visited);
}

// Only sets the switch. Nothing that happened while it was off is replayed when it comes on again.
void Binding::set_enabled(const bool& enabled) { s_enabled.store(enabled, std::memory_order_relaxed); }
bool Binding::is_enabled() { return s_enabled.load(std::memory_order_relaxed); }
void Binding::visit(Expression* e) { thread_state().visited.add(e); }
// Covers both ways of being in evaluation: the visit set of a walk and the chain of marks used for
// expressions without readers. Both belong to the calling thread.
bool Binding::has_been_visited(Expression* e)
{
    const EvaluationState& state = thread_state();
    return state.is_alone(e) || state.visited.exists(e);
}
void Binding::clear_visited() { thread_state().visited.remove_all(); }

// Counts pairs of key and expression, not expressions: one bound on a value and on that value's
// owner counts twice.
unsigned int Binding::get_bound_expression_count()
{
    unsigned int count = 0;
    for (const Table& table : tables().kinds)
        for (const auto& pair : table) count += pair.second->get_count();
    return count;
}

// ---- Events -----------------------------------------------------------------------------------------

void Binding::on_attr_changed(EventObject&, const EventObject::EventInfo& info, void*)
{
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    // Returns early for the many attributes that no expression reads, before the indices are
    // copied.
    if (!attr || !acts_on_change_of(*attr)) return;
    Tables& t = tables();
    // Marking may announce a change of animation, which may change the
    // event: its indices are read from a copy, kept on the stack for the
    // few indices of almost every change.
    const CoreVector<unsigned int>& changed = attr->get_event_info().m_indices;
    constexpr unsigned int s_few = 8;
    unsigned int few[s_few];
    CoreVector<unsigned int> many;
    const unsigned int count = changed.get_count();
    const unsigned int* indices = few;
    // Up to eight indices need no allocation; more than that go to the vector.
    if (count <= s_few) std::copy(changed.begin(), changed.end(), few);
    else {
        many = changed;
        indices = many.get_data();
    }
    // Marking changes no key's set, so the sets are walked in place.
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int index = indices[i];
        // Looked up afresh for each index, since marking the readers of the previous one may have
        // run listeners.
        const Tables::ReadValues* read = read_values(t, *attr);
        if (!read) return;
        for (const auto& [bound, set] : read->sets) {
            if (bound != index) continue;
            for (Expression* e : *set) need_evaluation(e, attr, index, false);
            break;
        }
    }
}

void Binding::on_attr_added(EventObject&, const EventObject::EventInfo& info, void*)
{
    // Comes before the test of the switch, so that a new attribute outdates earlier name lookups
    // even while the binding is off.
    bump_binding_generation();
    if (!s_enabled.load(std::memory_order_relaxed)) return;
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    // No expression waits for an attribute path: the full name is not made.
    if (!attr || tables().kinds[BindingData::KIND_ATTR_PATH].empty()) return;
    const BindingData key(BindingData::KIND_ATTR_PATH, attr->get_full_name());
    // The wait is over: the path key goes and the expression is queued. One that is not valid is
    // also compiled again, now that the name can be found. bound_to gives a copy, so removing the
    // key inside the loop is allowed.
    for (Expression* e : bound_to(key)) {
        remove(e, key);
        need_evaluation(e, nullptr, 0, !e->is_valid());
    }
}

void Binding::remove_attr_values(const OfAttr& attr, const unsigned int& start, const unsigned int& end)
{
    bump_binding_generation();
    const auto values = tables().values_of.find(&attr);
    if (values == tables().values_of.end()) return;
    // Copied first, because erase changes this set and destroys the whole entry with the last
    // index. The range excludes end: going from 5 values to 3 drops the indices 3 and 4.
    CoreVector<uint32_t> indices;
    for (const uint32_t index : values->second.indices)
        if (index >= start && index < end) indices.add(index);
    for (const uint32_t index : indices) {
        const BindingData key = value_key(&attr, index);
        for (Expression* e : bound_to(key)) {
            erase(e, key, true);
            // The attribute may be on its way out: it is not read again.
            need_evaluation(e, nullptr, index, e->is_valid());
        }
    }
}

void Binding::on_attr_removed(EventObject&, const EventObject::EventInfo& info, void*)
{
    if (!s_enabled.load(std::memory_order_relaxed)) return;
    if (const OfAttr* attr = static_cast<const OfAttr*>(info.get_data())) remove_attr_values(*attr, 0, 0xFFFFFFFFu);
}

void Binding::on_attr_value_count_changed(EventObject& sender, const EventObject::EventInfo& info, void* data)
{
    bump_binding_generation();
    if (!s_enabled.load(std::memory_order_relaxed)) return;
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    if (!attr || !data) return;
    // data carries the count from before the change; the attribute already has the new one.
    const unsigned int old_count = *static_cast<const unsigned int*>(data);
    const unsigned int count = attr->get_value_count();
    // Growth is treated like an arrival, which wakes expressions waiting for an index that was out
    // of range. With an unchanged count the range is empty and no key goes.
    if (old_count < count) on_attr_added(sender, info, nullptr);
    else remove_attr_values(*attr, count, old_count);
}

void Binding::forget_attr(const OfAttr& attr)
{
    // Does not ask whether the binding is enabled: the keys hold the attribute's address, and have
    // to go before that memory can be used for another attribute.
    bump_binding_generation();
    if (tables().values_of.count(&attr)) remove_attr_values(attr, 0, 0xFFFFFFFFu);
}

namespace {
OfItem* event_item(OfObjectFactory& factory)
{
    // The event itself does not name the item, so it is read from the factory's last event. A
    // context without a last item stands for itself.
    OfContext* context = factory.get_last_event_context();
    if (!context) return nullptr;
    OfItem* item = context->get_last_event_item();
    return item ? item : context;
}
} // namespace

namespace {
// Whether an expression waits on an item's path or on an item rule: until
// one does, an item's arrival or end asks nothing of its full name.
bool watches_names()
{
    const Tables& t = tables();
    return !t.items_by_path.empty() || !t.kinds[BindingData::KIND_ITEM_RULE].empty();
}
} // namespace

void Binding::on_item_added(EventObject& sender, const EventObject::EventInfo&, void*)
{
    if (!s_enabled.load(std::memory_order_relaxed)) return;
    OfObjectFactory* factory = dynamic_cast<OfObjectFactory*>(&sender);
    if (!factory) return;
    OfItem* item = event_item(*factory);
    if (!item) return;
    // The full name is built only if someone waits on names; otherwise moving the generation on is
    // enough, which check_name_change does by itself.
    if (watches_names()) check_name_change(*factory, item->get_full_name(), nullptr);
    else bump_binding_generation();
    OfObject* object = item->to_object();
    // Most new objects read no value an expression is bound on: told once, not for each attribute.
    if (!object || !may_read_attr_expressions(*object)) return;
    // The expressions of a new object compile afresh in their new place.
    for (unsigned int a = 0; a < object->get_attribute_count(); ++a) {
        OfAttr* attr = object->get_attribute(a);
        // Most new objects hold no expression: one look per attribute.
        if (!attr->is_any_expression_bound()) continue;
        for (unsigned int j = 0; j < attr->get_value_count(); ++j) {
            // Null for a value without an expression, as one bound value does not mean that its
            // neighbours are bound.
            Expression* e = OfAttrExpressions::wrapper(*attr, j);
            if (!e) continue;
            if (e->is_legacy()) {
                // The text is copied before the expression is cleared, and e is not touched
                // afterwards, since clearing may destroy it.
                const CoreString raw = e->get_raw_expression();
                attr->set_expression(CoreString(), j, true, nullptr);
                attr->set_string(raw, j, nullptr);
            } else {
                const CoreString text = e->get_expression();
                attr->set_expression(CoreString(), j, true, nullptr);
                attr->set_expression(text, j, true, nullptr);
            }
        }
    }
}

void Binding::on_item_removed(EventObject& sender, const EventObject::EventInfo&, void*)
{
    if (!s_enabled.load(std::memory_order_relaxed)) return;
    OfObjectFactory* factory = dynamic_cast<OfObjectFactory*>(&sender);
    if (!factory) return;
    OfItem* item = event_item(*factory);
    if (!item) return;
    // The expressions bound to this path or below it are marked, just as on arrival: whether a
    // name begins or ceases to resolve, they have to be evaluated again.
    if (watches_names()) check_name_change(*factory, item->get_full_name(), nullptr);
    else bump_binding_generation();
}

void Binding::on_item_renamed(EventObject& sender, const EventObject::EventInfo& info, void*)
{
    if (!s_enabled.load(std::memory_order_relaxed)) return;
    OfObjectFactory* factory = dynamic_cast<OfObjectFactory*>(&sender);
    if (!factory) return;
    OfItem* item = event_item(*factory);
    if (!item) return;
    // The former name, either whole or relative to the item's context; check_name_change accepts
    // both, and null as well.
    const CoreString* previous = static_cast<const CoreString*>(info.get_data());
    check_name_change(*factory, item->get_full_name(), previous);
}

void Binding::check_name_change(OfObjectFactory& factory, const CoreString& name, const CoreString* other)
{
    bump_binding_generation();
    if (is_variable_context(name)) return;
    CoreString other_name;
    if (other && !other->is_empty()) {
        other_name = *other;
        if (!other_name.begins_with("project://")) {
            const unsigned int slash = name.rev_find('/');
            other_name = (slash == CoreBasicString::npos ? CoreString() : name.sub_string(0, slash + 1)) + other_name;
        }
    }
    CoreVector<Expression*> marked;
    const auto under = [&marked](const CoreString& prefix) {
        const std::map<std::string, CoreSet<Expression*>*>& items = tables().items_by_path;
        const std::string start(prefix.get_data(), prefix.get_length());
        for (auto it = items.lower_bound(start); it != items.end() && it->first.compare(0, start.size(), start) == 0; ++it)
            marked.add_array(it->second->get_items());
    };
    under(name);
    // A former name that begins with the new one was covered by the first walk already.
    if (!other_name.is_empty() && !other_name.begins_with(name)) under(other_name);
    const OfApp& app = factory.get_application();
    // Rules are patterns and cannot be found by prefix, so each is tried against the new name and
    // the former one: an item that leaves a rule's matches matters as much as one that joins them.
    for (const auto& pair : tables().kinds[BindingData::KIND_ITEM_RULE]) {
        const CoreString& rule = pair.first.item_path;
        if (app.check_filter_matches(factory.get_root(), name, rule) ||
            (!other_name.is_empty() && app.check_filter_matches(factory.get_root(), other_name, rule)))
            marked.add_array(pair.second->get_items());
    }
    // Marking waits until the tables have been walked, as update_flags may raise events. An
    // expression may be listed more than once; queue refuses it the second time.
    for (Expression* e : marked) {
        if (has_been_visited(e) || !queue(e)) continue;
        e->set_flag(Expression::FLAG_DIRTY, true);
        update_flags(e, nullptr, 0);
    }
}

} // namespace OfExpression
