/*
 * Implements the state shared by objects and contexts: flags, names, edit permissions, node
 * positions, custom strings and the text form of attribute parameters. Setters that notify store
 * the new value first and raise the event afterwards, so a listener reads the new state. Names are
 * published through atomic pointers, and one process-wide reader-writer lock orders renames
 * against full-name builds. Permission queries combine the item's capability bits, its flags and
 * the flags of its parent. Bulk disabling runs in two passes: it first changes the items and
 * collects the affected attributes, then notifies those attributes.
 */
#include "qd_of/of_item.h"

#include <new>
#include <shared_mutex>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item_handle.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_timer.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

const CoreBitFieldHelper OfItem::empty_flags_mask(0, 0, 0, 0);
// 0xE00 is 512 + 1024 + 2048, the same three bits as s_disabled_flags. The masks below add item
// flags to it: 0xE02 adds private, 0xE04 static, 0xE05 static and read only, 0xE06 static and
// private. A change of the Flag values must be carried over here by hand.
const CoreBitFieldHelper OfItem::enabled_flags_mask(0, 0xE00, 0, 3);
const CoreBitFieldHelper OfItem::enabled_but_private_flags_mask(0, 0xE02, 0, 3);
const CoreBitFieldHelper OfItem::enabled_but_static_flags_mask(0, 0xE04, 0, 3);
const CoreBitFieldHelper OfItem::enabled_but_static_and_read_only_flags_mask(0, 0xE05, 0, 3);
const CoreBitFieldHelper OfItem::enabled_but_static_and_private_flags_mask(0, 0xE06, 0, 3);
// 0x5 is static (4) plus read only (1), without the disabled bits that the masks above carry.
const CoreBitFieldHelper OfItem::no_static_and_read_only_flags_mask(0, 0x5, 0, 3);

CORE_IMPLEMENT_CLASS(OfItem, EventObject)

namespace {
// The key is looked up at the first call and kept in a function static, so later calls cost no
// lookup and the initialisation is thread-safe.
const CoreCustomData::Key& colortag_key()
{
    static const CoreCustomData::Key key = CoreCustomData::get_custom_data_key("ColorTag");
    return key;
}
const CoreCustomData::Key& comment_key()
{
    static const CoreCustomData::Key key = CoreCustomData::get_custom_data_key("Comment");
    return key;
}
// The length is tested first, so slot[0] is not read on a string of length zero. A slot whose
// first character is a terminator counts as empty too.
bool is_empty_slot(const CoreString& slot) { return slot.get_length() == 0 || slot[0] == '\0'; }
} // namespace

namespace {
// The name of an item not yet named: one for all of them, never destroyed,
// so that an item made and named at once keeps one name block.
const CoreString& unnamed()
{
    // Raw static storage with placement new: no destructor is registered, so an item still alive
    // while statics are torn down can read its name. The address matters as well, because
    // store_name compares against it to tell whether an item was ever named.
    alignas(CoreString) static unsigned char s_storage[sizeof(CoreString)];
    static const CoreString* const s_unnamed = new (s_storage) CoreString();
    return *s_unnamed;
}
} // namespace

OfItem::OfItem(OfObjectFactory& factory) : m_factory(&factory)
{
    // get_name dereferences m_name without a null test, so the pointer must be set before the item
    // can be seen by others.
    m_name.store(&unnamed(), std::memory_order_release);
    m_creation_date = sys_time();
    // Copied rather than read from the clock again, so a new item has equal creation and
    // modification dates.
    m_modified_date = m_creation_date;
}

OfItem::~OfItem()
{
    // Handles are told first, while the item's members still exist.
    OfItemHandle::forget(this);
    // Only the cached full name is owned through a raw pointer. Retired full names and later names
    // sit in unique_ptrs and go with the members; m_name owns nothing.
    delete m_full_name.exchange(nullptr);
}

unsigned long long OfItem::get_memory_size() const
{
    unsigned long long size = EventObject::get_memory_size() + 4 + 4 + 8 + m_positions.get_memory_size() + 16 +
                              m_last_changed_position.get_capacity() + 8 + 8;
    // The name and the full name kept for it, each a string of its own.
    if (const CoreString* name = m_name.load(std::memory_order_acquire)) size += sizeof(CoreString) + name->get_capacity();
    if (const CoreString* full = m_full_name.load(std::memory_order_acquire)) size += sizeof(CoreString) + full->get_capacity();
    return size;
}

// ---- Flags --------------------------------------------------------------------

void OfItem::set_read_only(const bool& value) { value ? activate_flag(FLAG_READ_ONLY) : desactivate_flag(FLAG_READ_ONLY); }
void OfItem::set_private(const bool& value) { value ? activate_flag(FLAG_PRIVATE) : desactivate_flag(FLAG_PRIVATE); }
void OfItem::set_static(const bool& value) { value ? activate_flag(FLAG_STATIC) : desactivate_flag(FLAG_STATIC); }
void OfItem::set_remote(const bool& value) { value ? activate_flag(FLAG_REMOTE) : desactivate_flag(FLAG_REMOTE); }
void OfItem::set_content_locked(const bool& value)
{
    value ? activate_flag(FLAG_CONTENT_LOCKED) : desactivate_flag(FLAG_CONTENT_LOCKED);
}
void OfItem::set_user_locked(const bool& value)
{
    // Setting the lock to the value it already has returns here, so listeners get the event for
    // real changes only.
    if (value == is_user_locked()) return;
    value ? activate_flag(FLAG_USER_LOCKED) : desactivate_flag(FLAG_USER_LOCKED);
    send_event("EVT_ID_OF_ITEM_LOCK");
}
namespace {
// A held item that a search for a free name would now stop at (a
// placeholder) or change (a zombie) makes the hints of its table wrong.
void forget_name_hints_of(OfItem& item)
{
    // Picks the context that holds the item: the owning context for an object, the parent for a
    // context. It stays null for an embedded object and for a context without a parent, and then
    // nothing is forgotten.
    OfContext* table = nullptr;
    if (OfObject* object = item.to_object()) table = object->is_embedded() ? nullptr : object->get_context();
    else if (OfContext* context = item.to_context()) table = context->get_parent();
    if (table) table->forget_name_hints();
}
} // namespace

void OfItem::set_zombie(const bool& value)
{
    // Tested before the flag changes, so the hints are dropped on the step from off to on. Setting
    // the flag again, or clearing it, leaves them in place.
    if (value && !is_zombie()) forget_name_hints_of(*this);
    value ? activate_flag(FLAG_ZOMBIE) : desactivate_flag(FLAG_ZOMBIE);
}
void OfItem::set_pending(const bool& value)
{
    if (value && !is_pending()) forget_name_hints_of(*this);
    value ? activate_flag(FLAG_PENDING) : desactivate_flag(FLAG_PENDING);
}
void OfItem::set_external(const bool& value) { value ? activate_flag(FLAG_EXTERNAL) : desactivate_flag(FLAG_EXTERNAL); }
void OfItem::set_overriden(const bool& value) { value ? activate_flag(FLAG_OVERRIDEN) : desactivate_flag(FLAG_OVERRIDEN); }
void OfItem::set_in_undo_process(const bool& value)
{
    value ? activate_flag(FLAG_IN_UNDO_PROCESS) : desactivate_flag(FLAG_IN_UNDO_PROCESS);
}
// Passes the bits now set to desactivate_flag instead of zeroing the word, so the subclass's
// implementation handles the change.
void OfItem::clear_flags() { desactivate_flag(m_flags); }

namespace {
// One lock for the whole process, not one per item, because a full name depends on the names of
// its parents: holding it shared keeps each name along the path still during a build.
std::shared_mutex& name_lock()
{
    static std::shared_mutex lock;
    return lock;
}
// A full name built from its parents' takes the lock once, at the outermost build.
thread_local unsigned int t_name_builds = 0;
} // namespace

OfItem::FullNameBuild::FullNameBuild() : m_outermost(t_name_builds++ == 0)
{
    if (m_outermost) name_lock().lock_shared();
}

OfItem::FullNameBuild::~FullNameBuild()
{
    --t_name_builds;
    // The build that locked is the one that unlocks; inner builds end earlier and leave the lock
    // held.
    if (m_outermost) name_lock().unlock_shared();
}

// Exclusive and not recursive: a thread that holds a NameChange must not open another one or a
// FullNameBuild, or it would wait on itself.
OfItem::NameChange::NameChange() { name_lock().lock(); }
OfItem::NameChange::~NameChange() { name_lock().unlock(); }

bool OfItem::forget_full_name()
{
    // The exchange empties the cache and takes ownership in one step. The old string moves to the
    // retired list instead of being deleted, since callers may still hold references to it.
    CoreString* old = m_full_name.exchange(nullptr, std::memory_order_acq_rel);
    if (!old) return false;
    m_retired_full_names.emplace_back(old);
    return true;
}

void OfItem::set_name_dirty()
{
    // Takes the exclusive lock itself, so it must not be called from inside a NameChange scope.
    NameChange change;
    forget_full_name();
}

const CoreString& OfItem::install_full_name(CoreString* name) const
{
    // Takes ownership of name. If the cache is empty the string goes in; otherwise another thread
    // won, the exchange writes the winner into expected, and the caller's copy is deleted. The
    // caller must go on with the returned reference, not with its own pointer.
    CoreString* expected = nullptr;
    if (m_full_name.compare_exchange_strong(expected, name, std::memory_order_acq_rel)) return *name;
    delete name;
    return *expected;
}

// ---- Names and identity ---------------------------------------------------------

void OfItem::store_name(const CoreString& name)
{
    // Relaxed is enough here because writers of m_name exclude each other through the name lock.
    const CoreString* current = m_name.load(std::memory_order_relaxed);
    // An unchanged name adds no string to the history. Giving an empty name to an unnamed item
    // also ends here and leaves it on the shared string.
    if (*current == name) return;
    // Identity, not content, is compared: an item renamed to an empty string later on has its own
    // string and must not come back here, as that would overwrite m_first_name while others may be
    // reading it.
    if (current == &unnamed()) {
        m_first_name = name;
        // The string is filled before the release store, so a thread that loads the pointer with
        // acquire sees complete text.
        m_name.store(&m_first_name, std::memory_order_release);
        return;
    }
    if (!m_later_names) m_later_names = std::make_unique<std::vector<std::unique_ptr<CoreString>>>();
    // Each name is a separate allocation, so its address stays valid when the vector grows. Names
    // A, B, C end up as A in m_first_name and B, C in the list.
    m_later_names->push_back(std::make_unique<CoreString>(name));
    m_name.store(m_later_names->back().get(), std::memory_order_release);
}

void OfItem::set_name(const CoreString& name)
{
    {
        // The inner scope releases the lock before set_name_dirty, which locks again for itself.
        // Calling it inside the scope would block the thread on its own lock.
        NameChange change;
        store_name(name);
    }
    set_name_dirty();
}

void OfItem::set_state(const State& state)
{
    // There is no test for an equal state: setting the same value again still counts as a change
    // and can raise the event.
    m_state = state;
    static const CoreString s_state_change("EVT_ID_OF_ITEM_STATE_CHANGE");
    // Mostly nobody hears an object's state change: asked with the name's
    // mark made once, as the send would ask it with a mark made each time.
    if (is_object()) {
        static const EventObject::NameMark s_mark(s_state_change);
        // For an object the send is skipped when nobody listens. A context does not take this
        // shortcut and goes straight to send_event.
        if (!static_cast<const OfObject*>(this)->is_heard(s_mark, true)) return;
    }
    send_event(s_state_change);
}

OfApp& OfItem::get_application() const { return m_factory->get_application(); }
OfChannelManager& OfItem::get_channel_manager() const { return get_application().get_channel_manager(); }

// ---- Hierarchy ----------------------------------------------------------------------

OfItem* OfItem::get_parent_item() const
{
    // An embedded object's parent is the object that holds it; another object's parent is its
    // context. An item that is not an object is taken to be a context, so to_context is used
    // without a null test.
    if (const OfObject* object = to_object()) {
        if (object->is_embedded()) return object->get_parent();
        return object->get_context();
    }
    return to_context()->get_parent();
}

OfContext& OfItem::get_context()
{
    // Runs the const overload and casts the result back, so the rules are kept in one place. The
    // cast to const is needed, or this method would call itself.
    return const_cast<OfContext&>(static_cast<const OfItem*>(this)->get_context());
}

const OfContext& OfItem::get_context() const
{
    if (const OfObject* object = to_object()) {
        // An embedded object has no context of its own: its holder's counts.
        const OfContext* context = object->find_context();
        // An object for which no context is found falls back to the factory's root, so the
        // returned reference is valid in this case too.
        return context ? *context : m_factory->get_root();
    }
    const OfContext* context = to_context();
    // The root, or a context without a parent, is its own context; other contexts answer with
    // their parent.
    if (context->is_root() || context->get_parent() == nullptr) return *context;
    return *context->get_parent();
}

OfItem* OfItem::get_source() const
{
    if (const OfObject* object = to_object()) return object->get_source();
    return to_context()->get_source();
}

// ---- Capabilities ---------------------------------------------------------------------

void OfItem::set_cap_localize(const bool& value)
{
    // The two directions differ: switching on sets 64 and 256, so attributes become localizable
    // too, while switching off clears 64 and leaves 256 as it was.
    if (value) m_caps |= CAP_LOCALIZE | CAP_LOCALIZE_ATTRIBUTES;
    else m_caps &= ~static_cast<uint32_t>(CAP_LOCALIZE);
}

// An instance can be copied even when its copy capability is off; a pending item cannot be copied
// in either case.
bool OfItem::get_can_copy() const { return (is_cap_copy() || is_instance()) && !is_pending(); }

namespace {
bool parent_allows_edit(const OfItem* parent)
{
    // A null parent gives false, so an item without a parent can be neither deleted, moved nor
    // renamed, except that a pending one can be deleted.
    return parent && !parent->is_content_locked() && !parent->is_user_locked() && !parent->is_read_only();
}
} // namespace

bool OfItem::get_can_delete() const
{
    // A pending item can be deleted whatever its capabilities, flags or parent say. For other
    // items the item's own read-only flag is not consulted, only that of its parent.
    if (is_pending()) return true;
    return is_cap_delete() && !is_remote() && !is_static() && !is_user_locked() && parent_allows_edit(get_parent_item());
}

bool OfItem::get_can_move() const
{
    // The item's static flag blocks deletion but not a move; its read-only flag blocks a move but
    // not deletion.
    return is_cap_move() && !is_read_only() && !is_user_locked() && !is_remote() && parent_allows_edit(get_parent_item());
}

bool OfItem::get_can_rename() const
{
    return is_cap_rename() && !is_remote() && !is_read_only() && !is_user_locked() && !is_pending() &&
           parent_allows_edit(get_parent_item());
}

bool OfItem::get_can_paste() const
{
    // The root's remote mark does not count: its content is the project's own.
    const bool remote = is_remote() && !(is_context() && to_context()->is_root());
    return is_cap_paste() && !remote && !is_content_locked() && !is_user_locked() && !is_read_only();
}

bool OfItem::get_can_localize() const
{
    const OfItem* item = this;
    const OfContext* root = &m_factory->get_root();
    // Climbs from the item to the root, and one refusal on the way refuses the whole. For an
    // object in context A under the root, the object and A are tested. The root itself is not,
    // because the loop returns true on reaching it.
    for (;;) {
        if (!item->is_cap_localize() || item->is_read_only() || item->is_user_locked()) return false;
        const OfItem* parent = item->get_parent_item();
        if (parent == nullptr || parent == root) return true;
        item = parent;
    }
}

bool OfItem::is_editable(const int& checks) const
{
    // checks is a bit set: 5 tests read only (1) and user locked (4) and ignores disabled. With 0
    // the answer is true.
    if ((checks & 1) && is_read_only()) return false;
    if ((checks & 2) && is_disabled()) return false;
    if ((checks & 4) && is_user_locked()) return false;
    return true;
}

// ---- Colour tag and comment --------------------------------------------------------------

CoreString OfItem::get_colortag() const
{
    CoreString out;
    get_custom_data(colortag_key(), out);
    return out;
}

CoreString OfItem::get_comment() const
{
    CoreString out;
    get_custom_data(comment_key(), out);
    return out;
}

namespace {
// Stores, replaces or removes a custom string between its two events;
// nothing when the value does not change.
CoreString change_custom_string(OfItem& item, const CoreCustomData::Key& key, const CoreString& value,
                                const char* pre_event, const char* post_event)
{
    // Starts empty, and an empty value means "no data": setting an empty string on an item that
    // holds one removes the entry. The old value is returned, so a caller can restore it.
    CoreString previous;
    const bool present = item.get_custom_data(key, previous);
    if (previous == value) return previous;
    item.send_event(pre_event);
    if (present) {
        if (value.is_empty()) item.remove_custom_data(key);
        else item.set_custom_data(key, value);
    } else if (!value.is_empty()) {
        item.add_custom_data(key, value);
    }
    item.send_event(post_event);
    return previous;
}
} // namespace

CoreString OfItem::set_colortag(const CoreString& tag)
{
    return change_custom_string(*this, colortag_key(), tag, "EVT_ID_OF_ITEM_COLORTAG_PRE_CHANGE",
                                "EVT_ID_OF_ITEM_COLORTAG_CHANGED");
}

void OfItem::set_comment(const CoreString& comment)
{
    change_custom_string(*this, comment_key(), comment, "EVT_ID_OF_ITEM_COMMENT_PRE_CHANGE",
                         "EVT_ID_OF_ITEM_COMMENT_CHANGE");
}

// ---- Node positions -----------------------------------------------------------------------

void OfItem::set_position(const CoreString& slot, const int& x, const int& y, const int& property)
{
    if (is_empty_slot(slot)) return;
    if (RUzuzVec3<int>* entry = m_positions.find(slot)) {
        entry->x = x;
        entry->y = y;
        // A negative property means "leave it". An entry (3, 4, 7) set to 10, 20 with property -1
        // becomes (10, 20, 7), while a slot not yet present becomes (10, 20, 0).
        if (property >= 0) entry->z = property;
    } else {
        m_positions.set(slot, RUzuzVec3<int>(x, y, property == -1 ? 0 : property));
    }
    // Recorded before the events, so a listener can ask get_last_changed_position which slot
    // moved.
    m_last_changed_position = slot;
    send_event("EVT_ID_OF_ITEM_POSITION_CHANGED");
    // Property 0 counts as given, so it raises this second event as well, even when the stored
    // number was already 0.
    if (property >= 0) send_event("EVT_ID_OF_ITEM_NODAL_PROPERTY_CHANGED");
}

bool OfItem::get_position(const CoreString& slot, RUzuzVec2<int>& position) const
{
    // On failure the method returns false and leaves position untouched, so a caller's default
    // survives. The other getters for slots do the same.
    if (is_empty_slot(slot)) return false;
    const RUzuzVec3<int>* entry = m_positions.find(slot);
    if (!entry) return false;
    position = entry->xy();
    return true;
}

bool OfItem::get_position(const CoreString& slot, RUzuzVec3<int>& position) const
{
    if (slot.get_length() == 0) return false;
    const RUzuzVec3<int>* entry = m_positions.find(slot);
    if (!entry) return false;
    position = *entry;
    return true;
}

bool OfItem::has_position(const CoreString& slot) const { return m_positions.contains(slot); }
// Raises no event, and m_last_changed_position can go on naming the removed slot.
void OfItem::remove_position(const CoreString& slot) { m_positions.remove(slot); }

void OfItem::set_nodal_property(const CoreString& slot, const int& value)
{
    if (is_empty_slot(slot)) return;
    if (RUzuzVec3<int>* entry = m_positions.find(slot)) entry->z = value;
    else m_positions.set(slot, RUzuzVec3<int>(0, 0, value));
    m_last_changed_position = slot;
    send_event("EVT_ID_OF_ITEM_NODAL_PROPERTY_CHANGED");
}

bool OfItem::get_nodal_property(const CoreString& slot, int& value) const
{
    if (is_empty_slot(slot)) return false;
    const RUzuzVec3<int>* entry = m_positions.find(slot);
    if (!entry) return false;
    value = entry->z;
    return true;
}

void OfItem::serialize_positions(ParserGroup& group) const
{
    if (m_positions.is_empty()) return;
    ParserEntry* entry = group.add_entry("positions", 0, 0);
    if (!entry) return;
    // Slots are written as text from the manager, which also turns them back on reading, so the
    // key in the table and the key in the entry may differ.
    const OfNodalPositionManager& manager = get_application().get_nodal_position_manager();
    for (auto it = m_positions.begin(); it != m_positions.end(); ++it) {
        const CoreString text = manager.serialize_slot(it.get_key());
        // A slot for which the manager gives no text is left out whole, so no numbers are written
        // without their key.
        if (text.is_empty()) continue;
        const RUzuzVec3<int>& value = it.get_value();
        entry->add_string(text);
        entry->add_vec2i(value.xy());
        // Zero is not written, as the reader assumes 0 when no third number follows. A slot
        // therefore takes three or four values.
        if (value.z != 0) entry->add_int(value.z);
    }
}

void OfItem::deserialize_positions(const ParserGroup& group)
{
    static const CoreString s_positions("positions");
    const ParserEntry* entry = group.get_entry(s_positions);
    // A slot needs at least three values: its text, x and y.
    if (!entry || entry->get_value_count() <= 2) return;
    const OfNodalPositionManager& manager = get_application().get_nodal_position_manager();
    const unsigned int count = entry->get_value_count();
    unsigned int i = 0;
    // For the values "a", 10, 20, 5, "b", 30, 40 the count is 7. The first pass takes 0 to 2,
    // finds the int 5 at 3 and moves to 4. The second takes 4 to 6, finds no property and ends at
    // 7.
    while (i + 2 < count) {
        if (!entry->is_value_string(i) || !entry->is_value_int(i + 1) || !entry->is_value_int(i + 2)) {
            // A malformed group: skip it whole rather than read values as another type.
            i += 3;
            continue;
        }
        const CoreString slot = manager.deserialize_slot(entry->get_string(i));
        const int x = entry->get_int(i + 1);
        const int y = entry->get_int(i + 2);
        i += 3;
        int property = 0;
        // The property is recognised by type: the next slot begins with a string, so an int here
        // belongs to the slot just read.
        if (i < count && entry->is_value_int(i)) {
            property = entry->get_int(i);
            ++i;
        }
        // Goes through set_position, so loading raises the same events as an edit, two per slot
        // unless the property is negative. Slots already in the table are updated, not cleared
        // beforehand.
        if (!is_empty_slot(slot)) set_position(slot, x, y, property);
    }
}

// ---- Creation parameters as text ------------------------------------------------------------

void OfItem::make_creation_params(const AttrCreationParams& params, CoreVector<CoreString>& keys,
                                  CoreVector<CoreString>& values)
{
    // Appends to both lists together, which keeps keys[i] paired with values[i]. The lists are not
    // cleared first, so a caller's earlier entries stay in front.
    auto add = [&](const char* key, const CoreString& value) {
        keys.add(key);
        values.add(value);
    };
    auto text = [](const auto& value) {
        CoreString out;
        out += value;
        return out;
    };
    add("container", OfAttr::get_container_name(params.container));
    add("vhint", OfAttr::get_visual_hint_name(params.visual_hint));
    add("group", params.group.is_empty() ? CoreString("general") : params.group);
    // A count of 0 is left out. Reading back then gives 0 for a list and 1 for other containers.
    if (params.value_count != 0) add("count", text(static_cast<unsigned int>(params.value_count)));
    if (params.numeric_range) {
        add("num_min", text(params.numeric_min));
        add("num_max", text(params.numeric_max));
    }
    if (params.ui_range) {
        add("ui_min", text(params.ui_min));
        add("ui_max", text(params.ui_max));
    }
    if (params.flags & OfAttr::FLAG_TEXTURABLE) add("texturable", text(true));
    if (params.flags & OfAttr::FLAG_ANIMATABLE) add("animatable", text(true));
    if (params.flags & OfAttr::FLAG_SHADING_VARIABLE) add("shading_var", text(true));
    if (!(params.flags & OfAttr::FLAG_ALLOW_EXPRESSION)) add("allow_expression", text(false));
}

void OfItem::extract_creation_params(const CoreBasicArray<CoreString>& keys, const CoreBasicArray<CoreString>& values,
                                     AttrCreationParams& params)
{
    // Resets these fields so that missing keys give defaults. The name, type, container and range
    // limits keep what the caller passed in; the type must be set beforehand, because the curve
    // limit below depends on it.
    params.group = "general";
    params.visual_hint = OfAttr::VISUAL_HINT_DEFAULT;
    // Left at 0 until the keys are read, so the end of the method can tell that no count was
    // given.
    params.value_count = 0;
    params.flags = 0;
    params.numeric_range = false;
    params.ui_range = false;
    auto set_flag = [&params](const int& flag, const bool& on) {
        params.flags = on ? (params.flags | flag) : (params.flags & ~flag);
    };
    // Uses the shorter length, so a key without a value is ignored. Keys not known below are
    // skipped too, and when a key repeats, the later value wins.
    const unsigned int count = keys.get_count() < values.get_count() ? keys.get_count() : values.get_count();
    for (unsigned int i = 0; i < count; ++i) {
        const CoreString& key = keys[i];
        const CoreString& value = values[i];
        if (key == "container") params.container = OfAttr::get_container_from_name(value);
        else if (key == "vhint") params.visual_hint = OfAttr::get_visual_hint_from_name(value);
        else if (key == "group") { if (!value.is_empty()) params.group = value; }
        else if (key == "count") params.value_count = value.to_uint();
        else if (key == "num_min") { params.numeric_range = true; params.numeric_min = value.to_double(); }
        else if (key == "num_max") { params.numeric_range = true; params.numeric_max = value.to_double(); }
        else if (key == "ui_min") { params.ui_range = true; params.ui_min = value.to_double(); }
        else if (key == "ui_max") { params.ui_range = true; params.ui_max = value.to_double(); }
        else if (key == "texturable") set_flag(OfAttr::FLAG_TEXTURABLE, value.to_bool());
        else if (key == "animatable") set_flag(OfAttr::FLAG_ANIMATABLE, value.to_bool());
        else if (key == "shading_var") set_flag(OfAttr::FLAG_SHADING_VARIABLE, value.to_bool());
        else if (key == "allow_expression") set_flag(OfAttr::FLAG_ALLOW_EXPRESSION, value.to_bool());
    }
    // Limits the count of a curve: "6" becomes 4 with a warning, while 3 passes unchanged.
    if (params.type == OfAttr::TYPE_CURVE && params.value_count > 4) {
        CORE_LOG_WARNING("Color curve dimension cannot exceed 4.\n");
        params.value_count = 4;
    }
    // For containers other than a list a count of 0 becomes 1. A list may stay at 0, meaning no
    // elements.
    if (params.container != OfAttr::CONTAINER_LIST && params.value_count == 0) params.value_count = 1;
}

// ---- Disabling many items ------------------------------------------------------------------

void OfItem::set_disabled(const CoreVector<OfItem*>& items, const bool& disabled)
{
    CoreSet<OfAttr*> attrs;
    CoreVector<int> values;
    // The first pass changes the items and gathers attributes and values; notifications start once
    // the last item is done, so listeners see the final state of the whole batch.
    for (OfItem* item : items) item->_set_disabled(disabled, attrs, values);
    // The factory of the first item serves the whole batch, so the items should belong to the same
    // factory.
    if (!items.is_empty()) notify_disable_attrs(items[0]->get_factory(), attrs, values);
}

namespace {
// Attributes of objects removed while the notifications run are skipped.
void on_remove_during_notify(OfObjectFactory& factory, const EventObject::EventInfo&, void* user_data)
{
    // The event carries no object, so it is found through the factory's last event context and
    // that context's last event object. If either is missing, nothing is recorded.
    OfContext* context = factory.get_last_event_context();
    OfObject* object = context ? context->get_last_event_object() : nullptr;
    if (!object) return;
    auto* removed = static_cast<CoreSet<OfAttr*>*>(user_data);
    for (unsigned int i = 0; i < object->get_attribute_count(); ++i) removed->add(object->get_attribute(i));
}
} // namespace

void OfItem::notify_disable_attrs(OfObjectFactory& factory, const CoreSet<OfAttr*>& attrs, const CoreVector<int>& values)
{
    if (attrs.is_empty()) return;
    CoreSet<OfAttr*> removed;
    // A notification can run code that removes objects, which would leave dangling pointers in
    // attrs. The callback collects the attributes of removed objects while the loop runs.
    EventObject::connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &on_remove_during_notify, &removed);
    // values[i] belongs to attrs[i], so both lists must be filled in step; the loop stops at the
    // shorter one.
    for (unsigned int i = 0; i < values.get_count() && i < attrs.get_count(); ++i) {
        OfAttr* attr = attrs[i];
        // Only the pointer value is looked up here, so a removed attribute is skipped without
        // being dereferenced.
        if (!removed.contains(attr)) attr->notify_object_disabled(values[i], nullptr);
    }
    // The callback holds the address of the local set, so it must be disconnected, with the same
    // arguments, before the set goes out of scope.
    EventObject::disconnect(factory, "EVT_ID_OF_REMOVE_OBJECT", &on_remove_during_notify, &removed);
}
