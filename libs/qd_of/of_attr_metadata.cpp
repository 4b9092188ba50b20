// What describes an attribute besides its values: flags, validators, the
// per-value locked and disabled states and the disabling of the attribute.

#include <algorithm>
#include <limits>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_system/sys_statistic.h"

using namespace of_attr_storage;

// ---- Validators ---------------------------------------------------------------------------

namespace {
// A validator is identified by its function together with its user_data, so one function
// registered with two different user_data pointers gives two entries. Returns the position in the
// definition's list, or -1 when the pair is not there.
int find_validator(const OfAttrDef& def, void* function, void* user_data)
{
    for (unsigned int i = 0; i < def.rare().validators.get_count(); ++i)
        if (def.rare().validators[i].function == function && def.rare().validators[i].user_data == user_data)
            return static_cast<int>(i);
    return -1;
}
// The two callback signatures are both stored as void*, so the indexed flag has to record which
// form was registered. Whoever calls the function needs it to cast the pointer back to the right
// type.
void add_to(OfAttrDef& def, void* function, void* user_data, const bool& indexed)
{
    if (find_validator(def, function, user_data) >= 0) return;  // the first form wins
    OfAttrDef::Validator validator;
    validator.function = function;
    validator.user_data = user_data;
    validator.indexed = indexed;
    def.edit_rare().validators.add(validator);
}
} // namespace

void OfAttr::add_validator(IndexValidator validator, void* user_data)
{
    add_to(of_attr_def::edit(m_def, this), reinterpret_cast<void*>(validator), user_data, true);
}
void OfAttr::add_validator(Validator validator, void* user_data)
{
    add_to(of_attr_def::edit(m_def, this), reinterpret_cast<void*>(validator), user_data, false);
}
// The lookup reads m_def and of_attr_def::edit is called on a hit, so removing an unknown
// validator leaves the definition alone. The position found before the edit is used after it,
// which relies on edit keeping the order of the validators. enable_validator and disable_validator
// work the same way.
void OfAttr::remove_validator(void* validator, void* user_data)
{
    const int at = find_validator(*m_def, validator, user_data);
    if (at >= 0) of_attr_def::edit(m_def, this).edit_rare().validators.remove_fast(static_cast<unsigned int>(at));
}
void OfAttr::enable_validator(void* validator, void* user_data)
{
    const int at = find_validator(*m_def, validator, user_data);
    if (at >= 0) of_attr_def::edit(m_def, this).edit_rare().validators[static_cast<unsigned int>(at)].enabled = true;
}
// The entry stays in the list with its enabled mark cleared, so enable_validator can bring it back
// without registering it again. get_validator_count still counts it.
void OfAttr::disable_validator(void* validator, void* user_data)
{
    const int at = find_validator(*m_def, validator, user_data);
    if (at >= 0) of_attr_def::edit(m_def, this).edit_rare().validators[static_cast<unsigned int>(at)].enabled = false;
}
void OfAttr::enable_all_validators()
{
    // A definition without a rare record has no validators to switch, so this returns before
    // asking for an editable definition.
    if (!m_def->has_rare()) return;
    for (OfAttrDef::Validator& validator : of_attr_def::edit(m_def, this).edit_rare().validators)
        validator.enabled = true;
}
void OfAttr::disable_all_validators()
{
    if (!m_def->has_rare()) return;
    for (OfAttrDef::Validator& validator : of_attr_def::edit(m_def, this).edit_rare().validators)
        validator.enabled = false;
}
void OfAttr::remove_all_validators()
{
    if (m_def->has_rare()) of_attr_def::edit(m_def, this).edit_rare().validators.remove_all();
}
unsigned int OfAttr::get_validator_count() const { return m_def->rare().validators.get_count(); }

// ---- Per-value locks ----------------------------------------------------------------------------

bool OfAttr::is_value_locked(const unsigned int& index) const
{
    // The lock is read from the share the values come from, so an attribute that is not local
    // reports the locks of its source. An index past the end counts as not locked and is tested
    // first, because values[index] must not be read then.
    const OfAttrShared* share = get_source_share();
    return index < share->get_count() && (entry(share->values[index]).flags & OfAttrValueEntry::VALUE_LOCKED);
}

void OfAttr::set_value_locked(const unsigned int& index, const bool& locked, void* requester)
{
    // A single index goes in as an array of length one, so it passes through the same deferral,
    // range filter and event as a longer list.
    set_value_locked(CoreBasicArray<unsigned int>(const_cast<unsigned int*>(&index), 1), locked, requester);
}

void OfAttr::set_value_locked(const CoreBasicArray<unsigned int>& indices, const bool& locked, void* requester)
{
    // While evaluation is locked the change becomes a record replayed later. The indices are put
    // into the record because the caller's array need not exist any more by then.
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CmdDataFlag(*this, CmdDataFlag::LOCK_VALUES, locked, requester);
        record->indices.add_array(indices);
        defer(&OfAttrCommands::replay_flag, record);
        return;
    }
    // Changes still waiting in the queue are flushed first, so this one is applied on top of them
    // and the range test below sees the resulting value count.
    flush_queue();
    // Indices past the end are dropped before the attribute is made local. With three values, {1,
    // 7} becomes {1}, while {7} alone ends the call and the attribute does not become local for
    // nothing.
    CoreVector<unsigned int> valid;
    for (const unsigned int index : indices)
        if (index < m_shared->get_count()) valid.add(index);
    if (valid.is_empty()) return;
    // A lock is a mark on the value entries, so it has to be set where the values are kept. If
    // there is a source attribute that should take the change, the call is passed on to it;
    // otherwise the attribute first gets values of its own.
    if (!is_local()) {
        if (OfAttr* source = get_serialized_source_attr_to_set()) {
            source->set_value_locked(valid, locked, requester);
            return;
        }
        make_local(true, requester);
    }
    set_lock_bits(valid, locked, requester);
}

// Sets the bits, raises one event for the indices that really changed, then repeats the step on
// instances. It is called directly on instance attributes, which may hold fewer values than this
// one, so the indices are tested against the count again here.
void OfAttr::set_lock_bits(const CoreVector<unsigned int>& indices, const bool& locked, void* requester)
{
    CoreVector<unsigned int> changed;
    for (const unsigned int index : indices) {
        if (index >= m_shared->get_count() || changed.exists(index)) continue;
        OfAttrValueEntry& e = entry(m_shared->values[index]);
        // Entries already in the wanted state are left out, so a call that changes nothing raises
        // no event and does not reach the instances. Locking {0, 2} when 0 is already locked
        // reports just 2.
        if (((e.flags & OfAttrValueEntry::VALUE_LOCKED) != 0) == locked) continue;
        e.flags = static_cast<uint8_t>(locked ? (e.flags | OfAttrValueEntry::VALUE_LOCKED)
                                              : (e.flags & ~OfAttrValueEntry::VALUE_LOCKED));
        changed.add(index);
    }
    if (changed.is_empty()) return;
    OfAttrEvent event(OfAttrEvent::TYPE_LOCK);
    event.m_flags = OfAttrEvent::EVENT_FLAG_VALUE_STATE;
    event.m_indices = changed;
    event.m_count = changed.get_count();
    event.m_requester = requester;
    raise_object_attr_changed(event);
    // Instances that keep values of their own follow the lock.
    for (OfObject* instance : m_object->get_instances()) {
        OfAttr* mirror = get_same_attr(instance);
        // An instance gets the indices that changed here, not the whole request. An instance that
        // is not local reads the lock from its source, and one holding the same share already has
        // the new bits, so both are skipped.
        if (mirror && mirror->is_local() && mirror->m_shared != m_shared) mirror->set_lock_bits(changed, locked, requester);
    }
}

// ---- Per-value disabling -------------------------------------------------------------------------

bool OfAttr::is_value_disabled(const unsigned int& index) const
{
    const OfAttrShared* share = get_source_share();
    // A null list means that no value is disabled. The index is not compared with the value count,
    // unlike in is_any_value_disabled.
    return share->disabled && share->disabled->exists(index);
}

bool OfAttr::is_any_value_disabled() const
{
    const OfAttrShared* share = get_source_share();
    if (!share->disabled) return false;
    // The list may name positions the attribute does not have at present. With the list {5} and
    // three values the answer is false; once there are six values it becomes true.
    for (const uint32_t index : *share->disabled)
        if (index < share->get_count()) return true;
    return false;
}

void OfAttr::set_value_disabled(const unsigned int& index, const bool& disabled, void* requester)
{
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CmdDataFlag(*this, CmdDataFlag::DISABLE_VALUE, disabled, requester);
        record->indices.add(index);
        defer(&OfAttrCommands::replay_flag, record);
        return;
    }
    flush_queue();
    const Type type = get_type();
    // Disabling single values exists for string, reference and object attributes; for other types
    // the call does nothing.
    if (type != TYPE_STRING && type != TYPE_REFERENCE && type != TYPE_OBJECT) return;
    if (!is_local()) {
        if (OfAttr* source = get_serialized_source_attr_to_set()) {
            source->set_value_disabled(index, disabled, requester);
            return;
        }
        make_local(true, requester);
    }
    // The wanted state differs from the current one past the next test. When enabling, this means
    // that the list exists and holds the index, so the removal below can use both without checking
    // again.
    const bool listed = m_shared->disabled && m_shared->disabled->exists(index);
    if (listed == disabled) return;
    if (disabled) {
        if (!m_shared->disabled) m_shared->disabled = std::make_unique<CoreVector<uint32_t>>();
        m_shared->disabled->add(index);
    } else {
        m_shared->disabled->remove(m_shared->disabled->find(index));
        // An emptied list is deleted rather than kept, because a null pointer is how the share
        // says that nothing is disabled. set_disabled_values relies on this to tell whether there
        // was a list before.
        if (m_shared->disabled->is_empty()) m_shared->disabled.reset();
    }
    // What the share keeps about its visible values depends on the disabled list, so it is dropped
    // before the event is queued. A listener that reads the values then does not get the earlier
    // state. String attributes have a further stored pointer to clear.
    m_shared->reset_visible();
    if (type == TYPE_STRING) m_shared->visible.store(nullptr);
    CoreVector<unsigned int> indices;
    indices.add(index);
    queue_event(OfAttrEvent::TYPE_SET_VALUE, requester, 4, indices,
                OfAttrEvent::EVENT_FLAG_DISABLE | OfAttrEvent::EVENT_FLAG_VALUE_STATE);
}

// ---- Disabling the attribute ---------------------------------------------------------------------

void OfAttr::set_can_disable(bool can)
{
    // Changes the permission and not STATE_DISABLED itself. While the permission is off,
    // set_disabled refuses both directions, so it must be granted before the attribute can be
    // disabled or enabled.
    m_state = static_cast<uint16_t>(can ? (m_state | STATE_CAN_DISABLE) : (m_state & ~STATE_CAN_DISABLE));
}

void OfAttr::set_disabled(const bool& disabled)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_flag, new CmdDataFlag(*this, CmdDataFlag::DISABLE_ATTRIBUTE, disabled, nullptr));
        return;
    }
    flush_queue();
    if (!can_disable() || is_disabled() == disabled) return;
    m_state = static_cast<uint16_t>(disabled ? (m_state | STATE_DISABLED) : (m_state & ~STATE_DISABLED));
    CoreVector<unsigned int> indices;
    // Disabling the attribute affects all its values, so the event names each position: three
    // values give {0, 1, 2}. The per-value list in the share is not touched, and the event lacks
    // EVENT_FLAG_VALUE_STATE, which marks the per-value changes.
    for (unsigned int i = 0; i < get_value_count(); ++i) indices.add(i);
    queue_event(OfAttrEvent::TYPE_SET_VALUE, nullptr, 4, indices, OfAttrEvent::EVENT_FLAG_DISABLE);
}

// ---- Flags ------------------------------------------------------------------------------------------

namespace {
// Returns the new flags with the other bits kept. Starting from binary 0101, switching 0100 off
// gives 0001, and switching 0010 on gives 0111.
uint32_t with_flag(const uint32_t& flags, const int& flag, const bool& on)
{
    return on ? (flags | static_cast<uint32_t>(flag)) : (flags & ~static_cast<uint32_t>(flag));
}
} // namespace

void OfAttr::set_read_only(const bool& read_only)
{
    if (is_read_only() == read_only) return;
    m_flags = with_flag(m_flags, FLAG_READ_ONLY, read_only);
    OfAttrEvent event(OfAttrEvent::TYPE_READ_ONLY);
    raise_object_attr_changed(event);
}

void OfAttr::set_private(const bool& value)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_flag, new CmdDataFlag(*this, CmdDataFlag::PRIVATE, value, nullptr));
        return;
    }
    flush_queue();
    m_flags = with_flag(m_flags, FLAG_PRIVATE, value);
}

void OfAttr::set_texturable(const bool& on)
{
    if (is_texturable() == on) return;
    const Type type = get_type();
    // Only numeric and boolean attributes can be made texturable. Switching the flag off is
    // accepted for any type.
    if (on && type != TYPE_BOOL && type != TYPE_LONG && type != TYPE_DOUBLE) return;
    int before = get_flags();
    const unsigned int count = get_value_count();
    // Switching on also needs one to four values, so an attribute with none or with five keeps the
    // flag off. Clearing has no such condition.
    if (!on || (count >= 1 && count <= 4)) m_flags = with_flag(m_flags, FLAG_TEXTURABLE, on);
    // The event carries the address of a local holding the flags from before the change, so a
    // handler may use it during the call but must not keep it.
    m_object->send_event("EVT_ID_OF_OBJECT_ATTR_FLAGS", this, &before);
    for (OfObject* instance : m_object->get_instances())
        if (OfAttr* mirror = get_same_attr(instance)) mirror->set_texturable(on);
}

void OfAttr::set_dg_active(const bool& on) { m_flags = with_flag(m_flags, FLAG_DG_ACTIVE, on); }
void OfAttr::set_dg_cyclic(const bool& on) { m_flags = with_flag(m_flags, FLAG_DG_CYCLIC, on); }

bool OfAttr::is_hidden() const
{
    if (m_flags & (FLAG_PRIVATE | FLAG_HIDDEN)) return true;
    // An experimental attribute is hidden only as long as the application has experimental
    // features switched off, so the answer can change without any flag of the attribute changing.
    return (m_flags & FLAG_EXPERIMENTAL) && !m_object->get_factory().get_application().is_experimental_features_enabled();
}

void OfAttr::set_container(const Container& container)
{
    // The container type belongs to the definition, which other attributes may use too. The change
    // is therefore left to the attribute that declares the definition, or allowed when the
    // definition has no owner.
    if (!of_attr_def::declares(*m_def, this) && m_def->owner) {
        CORE_LOG_WARNING("OfAttr.set_container: Failed. Can change the type of value container only if the attribute "
                         "is a prototype.");
        return;
    }
    if (m_def->container == container) return;
    of_attr_def::edit(m_def, this).container = container;
    m_object->send_event("EVT_ID_OF_OBJECT_ATTR_VISUALS", this, nullptr);
}

CoreString OfAttr::get_flags_names() const
{
    CoreString names;
    for (unsigned int i = 0; i < FLAG_COUNT; ++i) {
        if (!(m_flags & static_cast<uint32_t>(get_flag(i)))) continue;
        // The separator goes in front of each name but the first, so two set flags give "a;b" with
        // no trailing semicolon.
        if (!names.is_empty()) names += ";";
        names += get_flag_name(get_flag(i));
    }
    return names;
}

void OfAttr::remove_dependency(CoreString name)
{
    OfAttr* attr = m_object->attribute_exists(name);
    if (!attr) {
        CORE_LOG_WARNING("OfAttr.remove_dependency: Failed to find attribute '"
                         << name << "' in class '" << m_object->get_class_name() << "'.\n");
        return;
    }
    const unsigned int at = m_dependencies.find(attr);
    if (at != CoreVector<OfAttr*>::npos) m_dependencies.remove_fast(at);
}

// ---- Hints, units and type limits ------------------------------------------------------------------

namespace {
struct HintUnit {
    OfAttr::VisualHint hint;
    const char* unit;
};
// Each hint and each unit appears once, so the table can be searched in both directions and a unit
// leads back to the hint it came from. Hints without a row have no unit: VISUAL_HINT_RGB gives an
// empty string, although it has the same type and count as VISUAL_HINT_COLOR.
const HintUnit s_units[] = {
    {OfAttr::VISUAL_HINT_ENUM, "enum"},         {OfAttr::VISUAL_HINT_COLOR, "color"},
    {OfAttr::VISUAL_HINT_PERCENTAGE, "percentage"}, {OfAttr::VISUAL_HINT_SCALE, "scale"},
    {OfAttr::VISUAL_HINT_DISTANCE, "distance"}, {OfAttr::VISUAL_HINT_ANGLE, "angle"},
    {OfAttr::VISUAL_HINT_FREQUENCY, "frequency"}, {OfAttr::VISUAL_HINT_TIME, "time"},
    {OfAttr::VISUAL_HINT_FRAME, "frame"},       {OfAttr::VISUAL_HINT_SUBFRAME, "subframe"},
    {OfAttr::VISUAL_HINT_SECOND, "second"},     {OfAttr::VISUAL_HINT_AREA, "area"},
    {OfAttr::VISUAL_HINT_WATT, "power"},        {OfAttr::VISUAL_HINT_SAMPLE, "sample"},
    {OfAttr::VISUAL_HINT_SUBSAMPLE, "subsample"}, {OfAttr::VISUAL_HINT_SAMPLE_PER_PIXEL, "sample_per_pixel"},
    {OfAttr::VISUAL_HINT_SUBPIXEL, "subpixel"}, {OfAttr::VISUAL_HINT_PIXEL, "pixel"},
    {OfAttr::VISUAL_HINT_MEMSIZE, "memory"},
};
} // namespace

// Tells which type and shape of attribute a hint calls for. count is written only when fixed_count
// comes back true, and type only when the result is true, so the caller must test these before
// using them. VISUAL_HINT_RGBA gives a double array with a fixed count of 4, while
// VISUAL_HINT_ANGLE gives a double and leaves count alone.
bool OfAttr::get_info_from_visual_hint(const VisualHint& hint, Type& type, int& container, bool& fixed_count,
                                       unsigned int& count)
{
    fixed_count = false;
    container = 3;
    // Returns true so that a case can fill in the outputs and leave the function in one statement.
    auto fixed = [&](const Type& t, const Container& c, const unsigned int& n) {
        type = t;
        container = c;
        fixed_count = true;
        count = n;
        return true;
    };
    switch (hint) {
    case VISUAL_HINT_ENUM: return fixed(TYPE_LONG, CONTAINER_SINGLE, 1);
    case VISUAL_HINT_L: return fixed(TYPE_DOUBLE, CONTAINER_SINGLE, 1);
    case VISUAL_HINT_LA: return fixed(TYPE_DOUBLE, CONTAINER_ARRAY, 2);
    case VISUAL_HINT_COLOR:
    case VISUAL_HINT_RGB: return fixed(TYPE_DOUBLE, CONTAINER_ARRAY, 3);
    case VISUAL_HINT_RGBA: return fixed(TYPE_DOUBLE, CONTAINER_ARRAY, 4);
    case VISUAL_HINT_FILENAME_SAVE:
    case VISUAL_HINT_FILENAME_OPEN:
    case VISUAL_HINT_FOLDER:
    case VISUAL_HINT_CONTEXT:
    case VISUAL_HINT_TAG:
    case VISUAL_HINT_SCRIPT:
    case VISUAL_HINT_CUSTOM_UI: type = TYPE_STRING; return true;
    case VISUAL_HINT_PERCENTAGE:
    case VISUAL_HINT_SCALE:
    case VISUAL_HINT_DISTANCE:
    case VISUAL_HINT_ANGLE:
    case VISUAL_HINT_FREQUENCY:
    case VISUAL_HINT_TIME:
    case VISUAL_HINT_SUBFRAME:
    case VISUAL_HINT_SECOND:
    case VISUAL_HINT_AREA:
    case VISUAL_HINT_WATT:
    case VISUAL_HINT_SUBSAMPLE:
    case VISUAL_HINT_SUBPIXEL:
    case VISUAL_HINT_MEMSIZE: type = TYPE_DOUBLE; return true;
    case VISUAL_HINT_FRAME:
    case VISUAL_HINT_SAMPLE:
    case VISUAL_HINT_SAMPLE_PER_PIXEL:
    case VISUAL_HINT_PIXEL: type = TYPE_LONG; return true;
    case VISUAL_HINT_PARENT_REFERENCE:
    case VISUAL_HINT_GROUP: type = TYPE_REFERENCE; return true;
    case VISUAL_HINT_GRADIENT: type = TYPE_CURVE; return true;
    default: return false;
    }
}

CoreString OfAttr::get_unit_from_visual_hint(const VisualHint& hint)
{
    for (const HintUnit& entry : s_units)
        if (entry.hint == hint) return entry.unit;
    return CoreString();
}

// An unknown or empty unit gives VISUAL_HINT_DEFAULT, so the result alone does not tell a missing
// unit from a wrong one.
OfAttr::VisualHint OfAttr::get_visual_hint_from_unit(const CoreString& unit)
{
    for (const HintUnit& entry : s_units)
        if (unit == entry.unit) return entry.hint;
    return VISUAL_HINT_DEFAULT;
}

// For types without a numeric range out keeps the value it came in with, so the caller has to set
// it beforehand. The same holds for get_type_max.
void OfAttr::get_type_min(const Type& type, double& out)
{
    // Integers use the 32-bit range, which a double holds exactly. Doubles use lowest(), since
    // min() would be the smallest positive normal number rather than the most negative one.
    if (type == TYPE_BOOL) out = 0.0;
    else if (type == TYPE_LONG) out = -2147483648.0;
    else if (type == TYPE_DOUBLE) out = std::numeric_limits<double>::lowest();
}

void OfAttr::get_type_max(const Type& type, double& out)
{
    if (type == TYPE_BOOL) out = 1.0;
    else if (type == TYPE_LONG) out = 2147483647.0;
    else if (type == TYPE_DOUBLE) out = std::numeric_limits<double>::max();
}

// ---- Per-value disabling of several values ------------------------------------------------------

void OfAttr::set_value_disabled(const CoreBasicArray<unsigned int>& indices, const bool& disabled, void* requester)
{
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CmdDataFlag(*this, CmdDataFlag::DISABLE_VALUES, disabled, requester);
        record->indices.add_array(indices);
        defer(&OfAttrCommands::replay_flag, record);
        return;
    }
    flush_queue();
    const Type type = get_type();
    if (type != TYPE_STRING && type != TYPE_REFERENCE && type != TYPE_OBJECT) return;
    if (!is_local()) {
        if (OfAttr* source = get_serialized_source_attr_to_set()) {
            source->set_value_disabled(indices, disabled, requester);
            return;
        }
        make_local(true, requester);
    }
    // The indices that really change are collected so that the whole call ends in one event.
    CoreVector<unsigned int> changed;
    for (const unsigned int index : indices) {
        // Looked up again on each pass because the loop itself changes the list and may create or
        // delete it. Enabling {4, 4, 7} with the list {1, 4} removes 4 once: the second 4 is no
        // longer listed and 7 never was, so changed becomes {4}.
        const bool listed = m_shared->disabled && m_shared->disabled->exists(index);
        if (listed == disabled || changed.exists(index)) continue;
        if (disabled) {
            if (!m_shared->disabled) m_shared->disabled = std::make_unique<CoreVector<uint32_t>>();
            m_shared->disabled->add(index);
        } else {
            m_shared->disabled->remove(m_shared->disabled->find(index));
            if (m_shared->disabled->is_empty()) m_shared->disabled.reset();
        }
        changed.add(index);
    }
    if (changed.is_empty()) return;
    m_shared->reset_visible();
    if (type == TYPE_STRING) m_shared->visible.store(nullptr);
    queue_event(OfAttrEvent::TYPE_SET_VALUE, requester, 4, changed,
                OfAttrEvent::EVENT_FLAG_DISABLE | OfAttrEvent::EVENT_FLAG_VALUE_STATE);
}

// Replaces the whole list instead of adding to it or removing from it. With {1, 4} disabled,
// passing {2} leaves just 2 disabled, and passing no indices enables all values.
void OfAttr::set_disabled_values(const CoreBasicArray<unsigned int>& indices, void* requester)
{
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CmdDataFlag(*this, CmdDataFlag::SET_DISABLED_VALUES, false, requester);
        record->indices.add_array(indices);
        defer(&OfAttrCommands::replay_flag, record);
        return;
    }
    flush_queue();
    const Type type = get_type();
    if (type != TYPE_STRING && type != TYPE_REFERENCE && type != TYPE_OBJECT) return;
    if (!is_local()) {
        if (OfAttr* source = get_serialized_source_attr_to_set()) {
            source->set_disabled_values(indices, requester);
            return;
        }
        make_local(true, requester);
    }
    // Has to be read before the list is replaced. Going from no list to no list is no change, so
    // nothing is reset and no event is queued.
    const bool was_empty = !m_shared->disabled;
    if (indices.is_empty()) m_shared->disabled.reset();
    else {
        m_shared->disabled = std::make_unique<CoreVector<uint32_t>>();
        m_shared->disabled->add_array(indices);
    }
    if (was_empty && indices.is_empty()) return;
    m_shared->reset_visible();
    if (type == TYPE_STRING) m_shared->visible.store(nullptr);
    CoreVector<unsigned int> given;
    given.add_array(indices);
    queue_event(OfAttrEvent::TYPE_SET_VALUE, requester, 4, given,
                OfAttrEvent::EVENT_FLAG_DISABLE | OfAttrEvent::EVENT_FLAG_VALUE_STATE);
}

// Compares a chosen set of flags and states with the attribute that owns the definition. That
// attribute itself, or one whose definition has no owner, has nothing to differ from and reports
// false.
bool OfAttr::has_flag_modifications() const
{
    const OfAttr* proto = m_def->owner;
    if (!proto || proto == this) return false;
    const uint32_t flags = FLAG_HIDDEN | FLAG_PROMOTE_ATTRIBUTE;
    const uint16_t states = STATE_LOCAL_MUTED | STATE_DISABLED | STATE_LOCKED;
    return (m_flags & flags) != (proto->m_flags & flags) || (m_state & states) != (proto->m_state & states);
}

// ---- Statistics --------------------------------------------------------------------------------------

void OfAttr::get_statistics(SysStatistic& statistic) const
{
    unsigned long long size = sizeof(OfAttr);
    // The definition is counted by the attribute that declares it, so attributes that merely use
    // it do not add its size again.
    if (m_def && of_attr_def::declares(*m_def, this)) {
        unsigned long long def_size = m_def->has_rare() ? sizeof(OfAttrDef::Rare) : 0;
        const OfAttrDef::Rare& rare = m_def->rare();
        def_size += sizeof(OfAttrDef) + m_def->name.get_capacity() + rare.presets.size() * sizeof(OfAttrDef::Preset) +
                    rare.actions.get_count() * sizeof(void*) + rare.validators.get_count() * sizeof(OfAttrDef::Validator);
        for (const OfAttrDef::Preset& preset : rare.presets)
            def_size += preset.label.get_capacity() + preset.value.get_capacity();
        // A shared record counts a part for each attribute holding it (the
        // table of shared records holds one more).
        if (m_def->shared) def_size /= static_cast<unsigned long long>(std::max(1L, m_def.use_count() - 1));
        // With a use count of 5 a shared record is split over four holders, so 1000 bytes add 250
        // here. The lower bound of 1 in the division keeps a use count of 1 from dividing by zero.
        size += def_size;
    }
    // Several attributes can read one share, but its values are counted by the attribute whose
    // handle is recorded as the owner. The local attribute and value counts below follow the same
    // test.
    const bool owns_share = m_shared && m_shared->owner == m_handle;
    if (owns_share) {
        size += sizeof(OfAttrShared) + m_shared->values.get_count() * (sizeof(uint32_t) + sizeof(OfAttrValueEntry));
        // Text can hold heap memory beyond its entry, so for strings and files each page slot of
        // each value is measured in addition to the entry sizes above.
        if (get_type() == TYPE_STRING || get_type() == TYPE_FILE)
            for (const uint32_t value : m_shared->values)
                for (const OfAttrValueEntry::Slot& slot : entry(value).pages) size += of_attr_text::heap_size(slot);
        if (get_type() == TYPE_REFERENCE) size += m_shared->values.get_count() * sizeof(OfAttrReference);
    }
    if (m_runtime) size += sizeof(OfAttrRuntime) + m_runtime->events.get_count() * sizeof(OfAttrEvent);
    size += m_dependencies.get_count() * sizeof(OfAttr*);
    statistic.scene.memory.memory_size += size;
    statistic.scene.memory.attributes += size;
    ++statistic.scene.attribute_count;
    if (owns_share) {
        ++statistic.scene.local_attribute_count;
        statistic.scene.attribute_value_count += m_shared->values.get_count();
    }
}
