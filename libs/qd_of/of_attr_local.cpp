// Local values: localizing and unlocalizing, muting a local value, resetting;
// saved states of attributes and the revert state that attributes of
// referenced content keep.

#include <memory>

#include "qd_base/core_log.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/of_time.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

using namespace of_attr_storage;

namespace {

std::unique_ptr<ParserEntry> copy_entry(const std::unique_ptr<ParserEntry>& entry)
{
    return entry ? std::make_unique<ParserEntry>(*entry) : nullptr;
}

ParserEntry* add_named(ParserGroup& group, const char* name)
{
    auto entry = std::make_unique<ParserEntry>(CoreString(name), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    return group.add_entry(*entry.release());
}

// An entry whose single value is a group: the group, else null.
const ParserGroup* group_of(const ParserEntry& entry)
{
    if (entry.get_value_count() != 1 || !entry.is_value_group(0)) return nullptr;
    return entry.get_value(0)->get_group();
}

// A group entry holding exactly one entry: that entry, else null.
const ParserEntry* single_entry_of(const ParserEntry& entry)
{
    const ParserGroup* group = group_of(entry);
    return group && group->get_entry_count() == 1 ? group->get_entry(0) : nullptr;
}

void add_wrapped(ParserGroup& group, const char* name, const ParserEntry& inner)
{
    ParserGroup* holder = add_named(group, name)->add_group(nullptr);
    holder->add_entry(*std::make_unique<ParserEntry>(inner).release());
}

} // namespace

// ---- Saved states -----------------------------------------------------------------------------

OfAttrState::OfAttrState() = default;
OfAttrState::~OfAttrState() = default;
OfAttrState::OfAttrState(const OfAttrState& other) { *this = other; }

OfAttrState& OfAttrState::operator=(const OfAttrState& other)
{
    if (this == &other) return *this;
    m_flags = other.m_flags;
    m_serial = copy_entry(other.m_serial);
    m_embedded.clear();
    for (const Embedded& embedded : other.m_embedded)
        m_embedded.push_back({copy_entry(embedded.serial), embedded.name, embedded.class_name});
    m_filters = other.m_filters;
    m_value_count = other.m_value_count;
    m_revert_dirty = other.m_revert_dirty;
    m_revert_serial = copy_entry(other.m_revert_serial);
    return *this;
}

void OfAttrState::clear()
{
    m_serial.reset();
    m_revert_serial.reset();
    m_embedded.clear();
    m_filters.remove_all();
}

OfAttrState* OfAttrState::create_copy() const { return std::make_unique<OfAttrState>(*this).release(); }

ParserEntry* OfAttrState::serialize() const
{
    auto entry = std::make_unique<ParserEntry>(CoreString("OfAttrSerial"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    ParserGroup& group = *entry->add_group(nullptr);
    add_named(group, "flags")->add_int(static_cast<int>(m_flags));
    if (m_serial) add_wrapped(group, "serial", *m_serial);
    for (const Embedded& embedded : m_embedded) {
        ParserGroup& record = *add_named(group, "embedded")->add_group(nullptr);
        add_named(record, "name")->add_string(embedded.name);
        add_named(record, "class_name")->add_string(embedded.class_name);
        ParserGroup* holder = add_named(record, "serial")->add_group(nullptr);
        if (embedded.serial) holder->add_entry(*std::make_unique<ParserEntry>(*embedded.serial).release());
    }
    if (!m_filters.is_empty()) {
        ParserEntry* filters = add_named(group, "filters");
        for (const CoreString& filter : m_filters) filters->add_string(filter);
    }
    if (m_value_count != 0) add_named(group, "value_count")->add_int(static_cast<int>(m_value_count));
    if (m_revert_serial) add_wrapped(group, "revert_serial", *m_revert_serial);
    if (m_revert_dirty) add_named(group, "revert_dirty")->add_bool(true);
    return entry.release();
}

void OfAttrState::deserialize(const ParserEntry& entry)
{
    if (entry.get_name() != "OfAttrSerial") return;
    const ParserGroup* group = group_of(entry);
    if (!group) return;
    clear();
    m_value_count = 0;
    m_revert_dirty = false;
    for (unsigned int i = 0; i < group->get_entry_count(); ++i) {
        const ParserEntry& item = *group->get_entry(i);
        const CoreString& name = item.get_name();
        if (name == "flags") {
            if (item.get_value_count() == 1 && item.is_value_int(0)) m_flags = static_cast<uint32_t>(item.get_int(0));
        } else if (name == "serial") {
            if (const ParserEntry* inner = single_entry_of(item)) m_serial = std::make_unique<ParserEntry>(*inner);
        } else if (name == "embedded") {
            const ParserGroup* record = group_of(item);
            if (!record || record->get_entry_count() != 3) continue;
            const ParserEntry* names[3] = {record->get_entry(0), record->get_entry(1), record->get_entry(2)};
            if (names[0]->get_name() != "name" || names[1]->get_name() != "class_name" ||
                names[2]->get_name() != "serial")
                continue;
            if (names[0]->get_value_count() != 1 || !names[0]->is_value_string(0) ||
                names[1]->get_value_count() != 1 || !names[1]->is_value_string(0))
                continue;
            const ParserEntry* inner = single_entry_of(*names[2]);
            if (!inner) continue;
            m_embedded.push_back({std::make_unique<ParserEntry>(*inner), names[0]->get_string(0), names[1]->get_string(0)});
        } else if (name == "filters") {
            for (unsigned int v = 0; v < item.get_value_count(); ++v)
                if (item.is_value_string(v)) m_filters.add(item.get_string(v));
        } else if (name == "value_count") {
            if (item.get_value_count() == 1 && item.is_value_int(0))
                m_value_count = static_cast<uint32_t>(item.get_int(0));
        } else if (name == "revert_serial") {
            if (const ParserEntry* inner = single_entry_of(item)) m_revert_serial = std::make_unique<ParserEntry>(*inner);
        } else if (name == "revert_dirty") {
            if (item.get_value_count() == 1 && item.is_value_bool(0)) m_revert_dirty = item.get_bool(0);
        }
    }
}

CoreString OfAttrState::get_text(const bool& multi_line) const
{
    std::unique_ptr<ParserEntry> entry(serialize());
    CoreString text;
    entry->get_text(text, multi_line, 0);
    return text;
}

void OfAttrStateDeleter::operator()(OfAttrState* state) const { OfAttr::delete_state(state); }

void OfAttr::delete_state(OfAttrState* state)
{
    if (!state) return;
    std::unique_ptr<OfAttrState> owned(state);
    owned->clear();
}

// ---- Deferred calls -----------------------------------------------------------------------------

namespace {

struct CmdDataLocalize : public CmdDataAttr {
    CmdDataLocalize(const OfAttr& attr, const bool& l, void* d) : CmdDataAttr(attr), local(l), data(d) {}
    bool local;
    void* data;
};

struct CmdDataMuteLocalValue : public CmdDataAttr {
    CmdDataMuteLocalValue(const OfAttr& attr, const bool& m) : CmdDataAttr(attr), mute(m) {}
    bool mute;
};

// restore_state, revert and update_revert keep a state of their own.
struct CmdDataState : public CmdDataAttr {
    enum Kind { RESTORE, REVERT, UPDATE_REVERT, RELEASE_REVERT };
    CmdDataState(const OfAttr& attr, const Kind& k, const OfAttrState* s, const bool& f)
        : CmdDataAttr(attr), kind(k), state(s ? std::make_unique<OfAttrState>(*s) : nullptr), flag(f)
    {
    }
    Kind kind;
    std::unique_ptr<OfAttrState> state;
    bool flag;
};

void replay_localize(OfCommandData* record)
{
    auto& r = static_cast<CmdDataLocalize&>(*record);
    if (OfAttr* attr = r.get()) attr->localize(r.local, r.data);
}

void replay_mute(OfCommandData* record)
{
    auto& r = static_cast<CmdDataMuteLocalValue&>(*record);
    if (OfAttr* attr = r.get()) attr->mute_local_value(r.mute);
}

void replay_state(OfCommandData* record)
{
    auto& r = static_cast<CmdDataState&>(*record);
    OfAttr* attr = r.get();
    if (!attr) return;
    switch (r.kind) {
    case CmdDataState::RESTORE: attr->restore_state(r.state.release(), true); break;
    case CmdDataState::REVERT: attr->revert(r.state.release(), true); break;
    case CmdDataState::UPDATE_REVERT: attr->update_revert(r.flag, r.state.release()); break;
    case CmdDataState::RELEASE_REVERT: attr->release_revert(); break;
    }
}

CoreString attr_path(const OfAttr& attr) { return attr.get_full_name(); }

// The object a value holds on page 0, for reference and object values.
OfObject* value_object(const OfAttr::Type& type, const uint32_t& value)
{
    const OfAttrValueEntry& e = entry(value);
    if (type == OfAttr::TYPE_REFERENCE) return reference_pool().get(e.pages[0].reference)->object;
    if (type == OfAttr::TYPE_OBJECT) return e.pages[0].object;
    return nullptr;
}

// "<prefix>'<full name>': referencing '<object>' will create a cyclic
// dependency:" and the steps of the cycle, the last one first.
void log_cycle(const char* prefix, const OfAttr& attr, const OfObject& object)
{
    CoreVector<CoreString> steps;
    object.diagnostic_cyclic_reference(&attr, steps);
    CoreString message(prefix);
    message += "'" + attr.get_full_name() + "': referencing '" + object.get_full_name() +
               "' will create a cyclic dependency:\n";
    for (unsigned int i = steps.get_count(); i > 0; --i) message += steps[i - 1] + (i == 1 ? "\n" : " >\n");
    CORE_LOG_ERROR(message);
}

} // namespace

// ---- Saving and restoring -----------------------------------------------------------------------

OfAttrState* OfAttr::save_state(const ValuePage& page) const
{
    if (page == VALUE_PAGE_COMMITTED && m_shared->saved_live) return m_shared->saved_live->create_copy();
    auto state = std::make_unique<OfAttrState>();
    OfSerialOptions options = OfSerialOptions::get_default();
    options.m_value_page = page;
    if (is_saveable()) state->m_serial.reset(serialize(options));
    state->m_flags = m_flags;
    if (get_type() == TYPE_OBJECT)
        for (const uint32_t value : m_shared->values)
            if (OfObject* object = value_object(TYPE_OBJECT, value))
                state->m_embedded.push_back(
                    {std::unique_ptr<ParserEntry>(object->serialize(options)), object->get_name(), object->get_class_name()});
    state->m_value_count = m_shared->get_count();
    if (is_custom_root()) state->m_filters = m_shared->filters;
    if (m_revert_state) state->m_revert_serial.reset(m_revert_state->serialize());
    state->m_revert_dirty = is_revert_dirty();
    return state.release();
}

void OfAttr::restore_state(OfAttrState* state, const bool& delete_after)
{
    if (!state) return;
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_state, new CmdDataState(*this, CmdDataState::RESTORE, state, false));
        if (delete_after) delete_state(state);
        return;
    }
    flush_queue();
    asleep();
    reset();
    if (is_custom() && is_local() && get_type() != TYPE_OBJECT) resize_values(state->m_value_count);
    const OfSerialOptions& options = OfSerialOptions::get_default();
    for (const OfAttrState::Embedded& embedded : state->m_embedded) {
        if (m_object->embedded_object_exists(embedded.name, OfItem::empty_flags_mask)) continue;
        OfObject* source = m_object->get_source();
        OfObject* model = source ? source->embedded_object_exists(embedded.name, OfItem::empty_flags_mask) : nullptr;
        m_object->add_embedded_object(embedded.name, embedded.class_name, model);
    }
    for (const OfAttrState::Embedded& embedded : state->m_embedded)
        if (OfObject* object = m_object->embedded_object_exists(embedded.name, OfItem::empty_flags_mask))
            if (embedded.serial) object->deserialize(*embedded.serial, options);
    // A bare name carries no value: reading it would only localize.
    if (state->m_serial && state->m_serial->get_value_count() > 0) deserialize(*state->m_serial, options);
    if (!state->m_filters.is_empty() && is_local()) m_shared->filters = state->m_filters;
    if (state->m_revert_serial) {
        if (!m_revert_state) m_revert_state.reset(std::make_unique<OfAttrState>().release());
        m_revert_state->deserialize(*state->m_revert_serial);
    } else {
        m_revert_state.reset();
    }
    dirty_revert(state->m_revert_dirty);
    // The restored values may be animated where the old ones were not, or the reverse.
    get_time().compute_attr(*this);
    m_flags = state->m_flags;
    OfAttrEvent event(OfAttrEvent::TYPE_OVERRIDEN);
    event.m_count = (m_flags & FLAG_OVERRIDEN) ? 1 : 0;
    add_event(std::move(event));
    send_dirtiness(m_output_dirtiness, 0);
    awake(false);
    if (delete_after) delete_state(state);
}

void OfAttr::revert(OfAttrState* state, const bool& delete_after)
{
    if (!m_revert_state && !state) return;
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_state, new CmdDataState(*this, CmdDataState::REVERT, state, false));
        if (state && delete_after) delete_state(state);
        return;
    }
    flush_queue();
    if (state) {
        m_revert_state.reset();
        restore_state(state, delete_after);
    } else {
        restore_state(m_revert_state.release(), true);
    }
    dirty_revert(false);
    send_event_set_value(nullptr, m_shared->get_count(), VALUE_PAGE_LIVE, nullptr, 0, OfAttrEvent::EVENT_FLAG_REVERT);
}

void OfAttr::update_revert(const bool& force, OfAttrState* state)
{
    std::unique_ptr<OfAttrState> given(state);
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_state, new CmdDataState(*this, CmdDataState::UPDATE_REVERT, given.get(), force));
        return;
    }
    flush_queue();
    if (!force && !is_revert_dirty() && m_revert_state) return;
    dirty_revert(false);
    if (is_private()) return;
    for (const OfObject* item = m_object; item; item = item->get_parent()) {
        const OfContext* context = item->get_context();
        if (item->is_private() && !(context && context->is_options(*item))) return;
    }
    m_revert_state.reset();
    OfAttrState* taken = given ? given.release() : save_state(VALUE_PAGE_LIVE);
    if (taken) m_revert_state.reset(taken);
}

void OfAttr::release_revert()
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_state, new CmdDataState(*this, CmdDataState::RELEASE_REVERT, nullptr, false));
        return;
    }
    flush_queue();
    m_revert_state.reset();
}

void OfAttr::dirty_revert(const bool& dirty)
{
    m_state = static_cast<uint16_t>(dirty ? (m_state | STATE_REVERT_DIRTY) : (m_state & ~STATE_REVERT_DIRTY));
}

void OfObject::dirty_attributes_revert(const bool& state)
{
    for (OfAttr* attr : m_attributes)
        if (attr->is_saveable()) attr->dirty_revert(state);
}

void OfAttr::update_saved_state(const int& page, const bool& unchanged)
{
    if (page == VALUE_PAGE_COMMITTED) m_shared->saved_live.reset();
    else if (!m_shared->saved_live) m_shared->saved_live.reset(save_state(VALUE_PAGE_LIVE));
    if (m_object->is_remote() && !unchanged) update_revert(false, nullptr);
}

namespace {
// The text of one stored value of a share, as it sits on page 0.
CoreString raw_text(const OfAttr::Type& type, const uint32_t& value)
{
    const OfAttrValueEntry::Slot& slot = entry(value).pages[0];
    CoreString text;
    switch (type) {
    case OfAttr::TYPE_BOOL: text = slot.b ? "1" : "0"; break;
    case OfAttr::TYPE_LONG: text += static_cast<int>(slot.l); break;
    case OfAttr::TYPE_DOUBLE: text += slot.d; break;
    case OfAttr::TYPE_STRING:
    case OfAttr::TYPE_FILE: text = of_attr_text::view(slot); break;
    case OfAttr::TYPE_REFERENCE:
    case OfAttr::TYPE_OBJECT:
        if (const OfObject* object = value_object(type, value)) text = object->get_full_name();
        break;
    default: break;
    }
    return text;
}
} // namespace

void OfAttr::print_revert_state() const
{
    CORE_LOG_INFO("On attribute : '" << attr_path(*this) << "\n");
    CoreString values;
    for (unsigned int i = 0; i < m_shared->get_count(); ++i) {
        if (i > 0) values += ", ";
        values += raw_text(get_type(), m_shared->values[i]);
    }
    CORE_LOG_INFO("Current Value [" << values << "]\n");
    if (m_revert_state) CORE_LOG_INFO("Revert State [" << m_revert_state->get_text(false) << "]\n");
    else CORE_LOG_INFO("Revert State does not exist!\n");
}

bool OfAttr::has_flag_overrides() const
{
    if (!m_revert_state || !m_revert_state->m_serial) return false;
    const ParserGroup* group = group_of(*m_revert_state->m_serial);
    if (!group) return false;
    const char* names[3] = {"locked", "disabled", "mute_local"};
    const uint16_t bits[3] = {STATE_LOCKED, STATE_DISABLED, STATE_LOCAL_MUTED};
    for (int i = 0; i < 3; ++i) {
        const ParserEntry* found = group->get_entry(CoreString(names[i]));
        if (found && found->get_value_count() > 0 && found->get_bool(0) != ((m_state & bits[i]) != 0)) return true;
    }
    return false;
}

namespace {
// The value index of an "expression" or "expression[i]" entry, or -1 when
// the entry is no expression.
int expression_index(const CoreString& name)
{
    if (name == "expression") return 0;
    if (!name.begins_with("expression[") || !name.ends_with("]")) return -1;
    const CoreString digits = name.sub_string(11, name.get_length() - 12);
    if (digits.is_empty() || digits.get_length() > 9) return -1;
    for (unsigned int i = 0; i < digits.get_length(); ++i)
        if (digits.get_data()[i] < '0' || digits.get_data()[i] > '9') return -1;
    return digits.to_int();
}

// Expression texts by value index, as a serial group holds them.
void expressions_of(const ParserGroup* group, std::vector<std::pair<int, CoreString>>& out)
{
    if (!group) return;
    for (unsigned int i = 0; i < group->get_entry_count(); ++i) {
        const ParserEntry& item = *group->get_entry(i);
        const int index = expression_index(item.get_name());
        if (index < 0) continue;
        out.emplace_back(index, item.get_value_count() > 0 && item.is_value_string(0) ? item.get_string(0) : CoreString());
    }
}
} // namespace

bool OfAttr::has_expression_overrides(const unsigned int& index) const
{
    if (!m_revert_state || !m_revert_state->m_serial) return false;
    const ParserGroup* group = group_of(*m_revert_state->m_serial);
    if (!group) return false;
    std::vector<std::pair<int, CoreString>> reverted;
    expressions_of(group, reverted);
    const Type type = get_type();
    const bool visible = is_list() && (type == TYPE_STRING || type == TYPE_REFERENCE || type == TYPE_OBJECT);
    const unsigned int count = get_value_count(visible);
    for (const auto& pair : reverted) {
        const unsigned int at = static_cast<unsigned int>(pair.first);
        if ((index != 0xFFFFFFFFu && index != at) || at >= count) continue;
        if (get_expression(at) != pair.second) return true;
    }
    return false;
}

// ---- Localizing ------------------------------------------------------------------------------------

void OfAttr::change_local_count(const int& delta)
{
    m_object->m_local_attr_count = static_cast<int16_t>(m_object->m_local_attr_count + delta);
    if (!(m_flags & FLAG_PRIVATE))
        m_object->m_public_local_attr_count = static_cast<int16_t>(m_object->m_public_local_attr_count + delta);
}

void OfAttr::make_local(const bool& local, void* requester)
{
    if (!local) {
        if (!is_local()) return;
        _do_make_unlocal(requester);
        if (m_object->is_instance()) m_object->send_event("EVT_ID_OF_OBJECT_ATTR_LOCALIZE", this, nullptr);
        return;
    }
    if (is_local() || of_attr_def::declares(*m_def, this)) return;
    // Copy on write: the values read so far become this attribute's own.
    // The old owner goes by value: adopting rewrites the member.
    const uint32_t old_owner = m_share_owner;
    if (get_type() == TYPE_OBJECT) {
        localize_embedded();
    } else {
        adopt_copy(old_owner);
        change_local_count(1);
    }
    m_state = static_cast<uint16_t>(m_state & ~(STATE_LOCAL_MUTED | STATE_DISABLED | STATE_LOCKED));
    if (get_type() == TYPE_FILE || get_visual_hint() == VISUAL_HINT_FILENAME_SAVE ||
        get_visual_hint() == VISUAL_HINT_FILENAME_OPEN)
        add_to_path_attrs();
    if (OfAttr* old = get_override()) {
        _start_remove_override(true, requester);
        _end_remove_override(old);
    }
    if (m_object->get_state() != OfObject::STATE_DELETING) OfContext::_apply_cams(this);
    if (m_object->is_instance()) m_object->send_event("EVT_ID_OF_OBJECT_ATTR_LOCALIZE", this, nullptr);
}

bool OfAttr::can_unlocalize() const
{
    if (m_object->get_state() == OfObject::STATE_DELETING) return true;
    const Type type = get_type();
    if ((type != TYPE_REFERENCE && type != TYPE_OBJECT) || !is_dg_active() || m_output_dirtiness == 0 || is_dg_cyclic())
        return true;
    const OfAttr* source = get_same_attr(m_object->get_source());
    if (!source) return true;
    for (const uint32_t value : source->m_shared->values) {
        const OfObject* object = value_object(type, value);
        if (object && object->is_cyclic_reference(this)) {
            log_cycle("Unlocalize Attribute ", *this, *object);
            return false;
        }
    }
    return true;
}

void OfAttr::_do_make_unlocal(void* data)
{
    OfObject* source_object = m_object->get_source();
    OfAttr* source = get_same_attr(source_object);
    const bool custom = is_custom();
    if (!custom && !source) return;
    if (!can_unlocalize()) {
        OfAttrEvent event(OfAttrEvent::TYPE_LOCALIZE);
        event.m_requester = data;
        raise_object_attr_error(&event);
        return;
    }
    const uint32_t old_owner = m_share_owner;
    const bool was_local = is_local();
    // Embedded objects stay with their object: the values are not shared.
    const bool objects = get_type() == TYPE_OBJECT && source;
    if (!objects) release_share();
    if (objects) {
        relink_embedded(*source);
        m_state = static_cast<uint16_t>(m_state & ~(STATE_LOCAL_MUTED | STATE_DISABLED | STATE_LOCKED));
    } else if (!custom) {
        m_source = source->m_handle;
        m_share_owner = source->m_share_owner;
        m_shared = static_cast<OfAttr*>(OfAttrPtr(m_share_owner))->m_shared;
        m_state = static_cast<uint16_t>(m_state & ~(STATE_LOCAL_MUTED | STATE_DISABLED | STATE_LOCKED));
    } else if (source) {
        m_source = source->m_handle;
        init_share();
    } else if (source_object && source_object->is_proto()) {
        // Nothing to follow: the values go back to the declaration's defaults.
        construct_share(nullptr);
    } else {
        m_source = OfAttrPtr::s_null;
        init_share();
    }
    if (was_local && !is_local()) change_local_count(-1);
    refresh_instancing(old_owner);
    remove_from_path_attrs();
    if (source) {
        OfAttr* wanted = source->get_override();
        if (wanted != get_override()) _override(wanted, true, data);
    } else if (m_override != OfAttrPtr::s_null) {
        _remove_override(true, data);
    }
    if (m_object->get_state() != OfObject::STATE_DELETING) OfContext::_apply_cams(this);
    if (objects && m_shared->get_count() > 0) {
        OfAttrEvent event(OfAttrEvent::TYPE_SET_COUNT);
        event.m_count = m_shared->get_count();
        event.m_requester = data;
        event.m_flags = indirect_flag();
        add_event(event);
        send_dirtiness(m_output_dirtiness, 0);
    }
}

void OfAttr::localize(const bool& local, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_localize, new CmdDataLocalize(*this, local, data));
        return;
    }
    flush_queue();
    if (is_local() == local) return;
    update_saved_state(VALUE_PAGE_COMMITTED, false);
    make_local(local, data);
    queue_event(OfAttrEvent::TYPE_LOCALIZE, data, local ? 1 : 0, CoreVector<unsigned int>());
}

void OfAttr::reset_to_default()
{
    if (!is_local() || m_object->is_proto()) return;
    if (!can_unlocalize()) {
        OfAttrEvent event(OfAttrEvent::TYPE_LOCALIZE);
        raise_object_attr_error(&event);
        return;
    }
    OfAttr* target = get_same_attr(&m_object->get_class().get_proto());
    if (!target) target = get_same_attr(m_object->get_source());
    if (!target || target == this) return;
    const uint32_t old_owner = m_share_owner;
    if (get_type() == TYPE_OBJECT) {
        relink_embedded(*target);
    } else {
        release_share();
        m_source = target->m_handle;
        m_share_owner = target->m_share_owner;
        m_shared = static_cast<OfAttr*>(OfAttrPtr(m_share_owner))->m_shared;
    }
    change_local_count(-1);
    refresh_instancing(old_owner);
    remove_from_path_attrs();
}

// ---- Muting -------------------------------------------------------------------------------------------

void OfAttr::set_can_mute_local_value(bool can)
{
    m_state = static_cast<uint16_t>(can ? (m_state | STATE_CAN_MUTE_LOCAL) : (m_state & ~STATE_CAN_MUTE_LOCAL));
}

bool OfAttr::reads_animated() const
{
    for (const uint32_t value : get_source_share()->values)
        if (entry(value).flags & OfAttrValueEntry::VALUE_ANIMATED) return true;
    return false;
}

bool OfAttr::reads_textured() const
{
    const OfAttrShared* share = get_source_share();
    return share->texture != OfAttrPtr::s_null && reference_pool().get(share->texture)->object != nullptr;
}

void OfAttr::mute_local_value(const bool& mute) { _mute_local_value(mute); }

void OfAttr::_mute_local_value(const bool& mute)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_mute, new CmdDataMuteLocalValue(*this, mute));
        return;
    }
    flush_queue();
    if (!can_mute_local_value() || is_local_muted() == mute) return;
    update_saved_state(VALUE_PAGE_LIVE, false);
    const Type type = get_type();
    if (mute && (type == TYPE_REFERENCE || type == TYPE_OBJECT) && is_dg_active() && m_output_dirtiness != 0 &&
        !is_dg_cyclic()) {
        if (const OfAttr* source = get_same_attr(m_object->get_source())) {
            for (const uint32_t value : source->m_shared->values) {
                const OfObject* object = value_object(type, value);
                if (object && object->is_cyclic_reference(this)) {
                    log_cycle("Mute local value on Attribute ", *this, *object);
                    OfAttrEvent event(OfAttrEvent::TYPE_LOCALIZE);
                    raise_object_attr_error(&event);
                    return;
                }
            }
        }
    }
    bool animated, textured;
    if (mute) {
        animated = reads_animated();
        textured = reads_textured();
        m_state |= STATE_LOCAL_MUTED;
    } else {
        m_state = static_cast<uint16_t>(m_state & ~STATE_LOCAL_MUTED);
        animated = reads_animated();
        textured = reads_textured();
    }
    send_event_set_value(nullptr, m_shared->get_count(), VALUE_PAGE_COMMITTED, nullptr, 0,
                         OfAttrEvent::EVENT_FLAG_DISABLE);
    if (animated) {
        OfAttrEvent event(OfAttrEvent::TYPE_ANIMATE);
        raise_object_attr_changed(event);
    }
    if (textured) {
        OfAttrEvent event(OfAttrEvent::TYPE_TEXTURE);
        raise_object_attr_changed(event);
    }
}

// ---- Resetting ------------------------------------------------------------------------------------------

void OfAttr::reset()
{
    remove_override(nullptr);
    const uint16_t cleared = STATE_LOCAL_MUTED | STATE_DISABLED | STATE_LOCKED;
    if (is_local()) {
        if (!of_attr_def::declares(*m_def, this) || is_custom()) {
            _do_make_unlocal(nullptr);
            queue_event(OfAttrEvent::TYPE_LOCALIZE, nullptr, 0, CoreVector<unsigned int>());
        }
        m_state = static_cast<uint16_t>(m_state & ~cleared);
        return;
    }
    OfAttr* source = get_same_attr(m_object->get_source());
    if (!source) return;
    const uint32_t before = m_share_owner;
    if (get_type() == TYPE_OBJECT && m_source != source->m_handle) relink_embedded(*source);
    m_source = source->m_handle;
    m_share_owner = source->m_share_owner;
    if (get_type() != TYPE_OBJECT) m_shared = static_cast<OfAttr*>(OfAttrPtr(m_share_owner))->m_shared;
    refresh_instancing(before);
    m_state = static_cast<uint16_t>(m_state & ~cleared);
    if (before != m_share_owner) queue_event(OfAttrEvent::TYPE_LOCALIZE, nullptr, 0, CoreVector<unsigned int>());
}

// ---- Re-linking to a new source ---------------------------------------------------------------------------

void OfAttr::ensure_source()
{
    OfObject* source_object = m_object->get_source();
    OfAttr* source = get_same_attr(source_object);
    if (!source || source == this) return;
    if (get_type() == TYPE_OBJECT) {
        // A local value keeps its embedded objects; one that follows takes
        // the new source's.
        if (!is_local()) relink_embedded(*source);
        return;
    }
    const OfSerialOptions& options = OfSerialOptions::get_default();
    const bool custom = is_custom();
    std::unique_ptr<ParserEntry> kept;
    if (is_local() && of_attr_def::declaring(*m_def, this) != source) {
        kept.reset(custom ? OfCid::serialize_attr(*this, options) : serialize(options));
        make_local(false, nullptr);
    }
    release_share();
    m_def = of_attr_def::unshared(source->m_def, source);
    m_source = source->m_handle;
    init_share();
    for (OfObject* instance : m_object->get_instances())
        if (OfAttr* mirror = get_same_attr(instance)) mirror->ensure_source();
    // A bare name holds no value of its own.
    if (!kept || kept->get_value_count() == 0) return;
    if (custom) OfCid::deserialize_attr(*m_object, *kept, options);
    else deserialize(*kept, options);
}
