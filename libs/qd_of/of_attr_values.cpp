// Typed attribute values: reads with their conversions, the setter families,
// counts, removal, moves and permutations, locks and validation.

#include <cmath>
#include <cstring>
#include <limits>

#include "qd_base/core_log.h"
#include "qd_of/of_context.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_anim.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_expression_state.h"
#include "qd_text_parser/parser_entry.h"

using namespace of_attr_storage;
using namespace of_attr_anim;

namespace {

// Sent after each set that validated or changed a value: made once.
const CoreString& validator_set_value()
{
    static const CoreString s_name("EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE");
    return s_name;
}

// The attribute a whole set is storing while nobody can hear it: the
// announcements its values would make on the way are not made, the set
// announces the change once at its end (as a sleeping set drops them).
thread_local const OfAttr* t_announced_at_end = nullptr;

// Scoped guard for t_announced_at_end. The constructor saves the pointer it replaces and the
// destructor puts it back, so a guard for a second attribute opened inside the first one hands the
// mark back on exit, also when the scope is left early. It cannot be copied, because a second
// destructor would restore an old pointer twice.
class AnnouncedAtEnd {
public:
    explicit AnnouncedAtEnd(const OfAttr& attr) : m_previous(t_announced_at_end) { t_announced_at_end = &attr; }
    ~AnnouncedAtEnd() { t_announced_at_end = m_previous; }
    AnnouncedAtEnd(const AnnouncedAtEnd&) = delete;
    AnnouncedAtEnd& operator=(const AnnouncedAtEnd&) = delete;

private:
    const OfAttr* m_previous;
};

// Compares addresses, so only the one marked attribute is silenced, and only on the thread that
// marked it. Other attributes that change along the way still announce their own changes.
bool announces_now(const OfAttr& attr) { return t_announced_at_end != &attr; }

constexpr double s_double_tolerance = 1e-8;
// Coarser than the scalar tolerance and used by _set_vec for its unchanged test. A vector whose
// components each moved by 0.000005 is dropped there, while set_double would store the same step.
constexpr double s_vector_tolerance = 1e-5;

int32_t to_long(const double& value)
{
    // NaN and numbers outside the 32-bit range are handled before the cast, since casting them to
    // int is undefined behaviour. So 3e9 gives 2147483647, NaN gives 0, and 2.9 and -2.9 give 2
    // and -2.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);  // truncates toward zero
}

// NaN needs its own test: it compares unequal to 0.0 and would otherwise read as true.
bool to_bool(const double& value) { return !std::isnan(value) && value != 0.0; }

// A number stored into a string keeps all its digits.
CoreString number_text(const double& value)
{
    CoreString text;
    text += value;
    return text;
}

int32_t enum_value(const OfEnum& e, const CoreString& label)
{
    // Linear search in which the first matching label wins. A text that is no label yields the
    // enum's own invalid value, so a caller can't take it for a real entry unless the enum uses
    // that number for one.
    for (unsigned int i = 0; i < e.get_value_count(); ++i)
        if (e.get_label(i) == label) return e.get_value(i);
    return e.get_invalid_value();
}

CoreString enum_label(const OfEnum& e, const int32_t& value)
{
    // The first entry with this value wins when several labels share it. A value the enum lacks
    // yields an empty text, which _set_long then hands to the string setter as it is.
    for (unsigned int i = 0; i < e.get_value_count(); ++i)
        if (e.get_value(i) == value) return e.get_label(i);
    return CoreString();
}

// The result is the highest slot index to write, and an entry has two slots: 0 for live, 1 for
// committed. Writers loop from 0 up to it, so a committed write refreshes the live slot too, while
// a live write leaves the committed one alone.
inline int clamp_page(const int& page) { return page > 1 ? 1 : page; }

// Equal within the tolerance; equal infinities too (their difference is no number).
inline bool same_double(const double& a, const double& b) { return a == b || std::fabs(a - b) <= s_double_tolerance; }

// A double or a curve never stores NaN: a save would write a value that no
// load reads back. The whole set is refused, the values kept.
bool refuses_not_a_number(const OfAttr& attr, const double* values, const unsigned int& count)
{
    // Long and bool attributes need no check, because to_long and to_bool turn NaN into 0 and
    // false. Values are tested as one group before anything is written, so one NaN among ten
    // numbers refuses all ten.
    if (attr.get_type() != OfAttr::TYPE_DOUBLE && attr.get_type() != OfAttr::TYPE_CURVE) return false;
    for (unsigned int i = 0; i < count; ++i)
        if (std::isnan(values[i])) {
            CORE_LOG_ERROR("Attribute '" << attr.get_full_name() << "': can't set value. The value given is not a number.\n");
            return true;
        }
    return false;
}

bool refuses_not_a_number(const OfAttr& attr, const CoreString* texts, const unsigned int& count)
{
    if (attr.get_type() != OfAttr::TYPE_DOUBLE) return false;
    CoreVector<double> numbers;
    // The texts are converted up front so that set_all and _add_string can refuse them before they
    // touch the value count. Curves are left out of this overload because _set_string returns
    // early for them.
    for (unsigned int i = 0; i < count; ++i) numbers.add(texts[i].to_double());
    return refuses_not_a_number(attr, numbers.get_data(), count);
}

} // namespace

// ---- Reads ---------------------------------------------------------------------------

unsigned int OfAttr::get_value_count(const bool& flag) const
{
    const OfAttrShared* share = get_source_share();
    // With the flag set, disabled values of a list are left out, but just for string, reference
    // and object types. A string list holding 5 values with 2 of them disabled gives 3, and 5
    // without the flag. A null disabled set means nothing is disabled.
    if (!flag || !is_list() || !share->disabled) return share->get_count();
    const Type type = get_type();
    if (type != TYPE_STRING && type != TYPE_REFERENCE && type != TYPE_OBJECT) return share->get_count();
    unsigned int visible = 0;
    for (unsigned int i = 0; i < share->get_count(); ++i)
        if (!share->disabled->exists(i)) ++visible;
    return visible;
}

// Counts in this attribute's own share, where get_value_count counts in the share that
// get_source_share picks. The two can differ when the values being read come from somewhere else.
// Disabled values are included.
unsigned int OfAttr::get_serialized_value_count() const { return m_shared->get_count(); }

namespace {
inline const OfAttrValueEntry::Slot* read_slot(const OfAttrShared* share, const unsigned int& index,
                                              const OfAttr::ValuePage& page)
{
    // An index past the end gives null instead of an error, and the getters turn that into false,
    // 0, 0.0 or an empty text. Any page other than the committed one reads the live slot.
    if (index >= share->values.get_count()) return nullptr;
    return &entry(share->values[index]).pages[page == OfAttr::VALUE_PAGE_COMMITTED ? 1 : 0];
}
// A curve value read as a number: its first key's value.
double curve_first_value(const OfAttrShared* share, const unsigned int& index, const OfAttr::ValuePage& page)
{
    if (index >= share->values.get_count()) return 0.0;
    const FCurve* curve = of_attr_anim::curve_of(entry(share->values[index]), page == OfAttr::VALUE_PAGE_COMMITTED);
    // A missing curve and a curve without keys both read as 0.0, the same answer as an index out
    // of range.
    return curve && curve->get_key_count() ? curve->get_key(0).get_value() : 0.0;
}
} // namespace

bool OfAttr::get_bool(const unsigned int& index, const ValuePage& page) const
{
    const OfAttrValueEntry::Slot* slot = read_slot(get_source_share(), index, page);
    if (!slot) return false;
    switch (get_type()) {
    case TYPE_BOOL: return slot->b;
    case TYPE_LONG: return slot->l != 0;
    case TYPE_DOUBLE: return to_bool(slot->d);
    case TYPE_CURVE: return curve_first_value(get_source_share(), index, page) != 0.0;
    // Texts are not parsed here: a string attribute holding "1" still reads false, although
    // set_bool on a string attribute stores exactly that text.
    default: return false;
    }
}

int32_t OfAttr::get_long(const unsigned int& index, const ValuePage& page) const
{
    const OfAttrValueEntry::Slot* slot = read_slot(get_source_share(), index, page);
    if (!slot) return 0;
    switch (get_type()) {
    case TYPE_BOOL: return slot->b ? 1 : 0;
    case TYPE_LONG: return slot->l;
    case TYPE_DOUBLE: return to_long(slot->d);
    case TYPE_CURVE: return to_long(curve_first_value(get_source_share(), index, page));
    case TYPE_STRING:
        // An enum kept as text is translated back from its label, the reverse of what _set_long
        // does when it stores one. Any other string reads 0, even when it holds digits such as
        // "42".
        if (get_visual_hint() == VISUAL_HINT_ENUM && m_def->rare().enumeration)
            return enum_value(*m_def->rare().enumeration, of_attr_text::get(*slot));
        return 0;
    default: return 0;
    }
}

double OfAttr::get_double(const unsigned int& index, const ValuePage& page) const
{
    // The common case reads its own share without walking the layers.
    const OfAttrShared* share =
        (m_override == OfAttrPtr::s_null && (m_state & (STATE_DISABLED | STATE_LOCAL_MUTED)) == 0) ? m_shared
                                                                                                     : get_source_share();
    const OfAttrValueEntry::Slot* slot = read_slot(share, index, page);
    if (!slot) return 0.0;
    // The switch uses the same share for the slot and for the curve lookup, so both come from one
    // source. Anything that is not a double, long, bool or curve reads 0.0, enum texts included;
    // get_long is the getter that looks labels up.
    switch (m_def->type) {
    case TYPE_DOUBLE: return slot->d;
    case TYPE_LONG: return slot->l;
    case TYPE_BOOL: return slot->b ? 1.0 : 0.0;
    case TYPE_CURVE: return curve_first_value(share, index, page);
    default: return 0.0;
    }
}

CoreString OfAttr::get_string(const unsigned int& index, const ValuePage& page, const bool& flag) const
{
    const OfAttrShared* share = get_source_share();
    unsigned int stored = index;
    if (flag && is_list() && get_type() == TYPE_STRING && share->disabled) {
        // A visible index: skip the disabled values.
        unsigned int seen = 0;
        // Starts at the stored count, which is one past the last value. If the visible index is
        // too large the loop never replaces it, read_slot then gives null and the caller gets an
        // empty text.
        stored = share->get_count();
        for (unsigned int i = 0; i < share->get_count(); ++i) {
            if (share->disabled->exists(i)) continue;
            // Counts enabled values until the wanted one is reached. With a, b, c stored and index
            // 1 disabled, visible index 1 skips b and stops at stored index 2, which is c.
            if (seen++ == index) {
                stored = i;
                break;
            }
        }
    }
    const OfAttrValueEntry::Slot* slot = read_slot(share, stored, page);
    if (!slot) return CoreString();
    CoreString text;
    switch (get_type()) {
    case TYPE_BOOL: return slot->b ? "1" : "0";
    case TYPE_LONG: text += static_cast<int>(slot->l); return text;
    case TYPE_DOUBLE: return number_text(slot->d);
    case TYPE_STRING:
    case TYPE_FILE: return of_attr_text::get(*slot);
    case TYPE_REFERENCE: {
        // The slot holds a handle into the reference pool, not the object itself. A record without
        // an object reads as an empty text, so the caller cannot tell it from an index out of
        // range.
        const OfObject* object = reference_pool().get(slot->reference)->object;
        return object ? object->get_full_name() : CoreString();
    }
    default: return CoreString();
    }
}

RUzuzVec2<double> OfAttr::get_vec2d(const ValuePage& page) const
{
    return RUzuzVec2<double>(get_double(0, page), get_double(1, page));
}
RUzuzVec3<double> OfAttr::get_vec3d(const ValuePage& page) const
{
    const OfAttrShared* share =
        (m_override == OfAttrPtr::s_null && (m_state & (STATE_DISABLED | STATE_LOCAL_MUTED)) == 0) ? m_shared
                                                                                                     : get_source_share();
    // Shortcut for the usual case: the share is resolved once and the three slots are read
    // straight from the pool. It needs at least three stored doubles, since nothing below checks
    // the indices. Other types and shorter attributes go through get_double, which converts and
    // fills with 0.0, so the values 1 and 2 read as (1, 2, 0).
    if (share->get_count() >= 3 && get_type() == TYPE_DOUBLE) {
        const int p = page == VALUE_PAGE_COMMITTED ? 1 : 0;
        const OfPagedPool<OfAttrValueEntry>& pool = value_pool();
        const uint32_t* handles = share->values.get_data();
        return RUzuzVec3<double>(pool.get(handles[0])->pages[p].d, pool.get(handles[1])->pages[p].d,
                                 pool.get(handles[2])->pages[p].d);
    }
    return RUzuzVec3<double>(get_double(0, page), get_double(1, page), get_double(2, page));
}
RUzuzVec4<double> OfAttr::get_vec4d(const ValuePage& page) const
{
    return RUzuzVec4<double>(get_double(0, page), get_double(1, page), get_double(2, page), get_double(3, page));
}

void OfAttr::get_values(CoreVector<bool>& out, const ValuePage& page) const
{
    // The output is resized to the value count first, so whatever the caller's vector held before
    // is replaced and an empty attribute leaves it empty.
    out.set_count(get_value_count());
    for (unsigned int i = 0; i < out.get_count(); ++i) out[i] = get_bool(i, page);
}
void OfAttr::get_values(CoreVector<int32_t>& out, const ValuePage& page) const
{
    out.set_count(get_value_count());
    for (unsigned int i = 0; i < out.get_count(); ++i) out[i] = get_long(i, page);
}
void OfAttr::get_values(CoreVector<double>& out, const ValuePage& page) const
{
    out.set_count(get_value_count());
    for (unsigned int i = 0; i < out.get_count(); ++i) out[i] = get_double(i, page);
}
void OfAttr::get_values(CoreVector<CoreString>& out, const ValuePage& page, const bool& flag) const
{
    // The same flag goes to the count and to each read. If they differed, visible indices would be
    // matched against a stored count, and the end of the result would fill with empty texts.
    out.set_count(get_value_count(flag));
    for (unsigned int i = 0; i < out.get_count(); ++i) out[i] = get_string(i, page, flag);
}

// ---- Checks and validation --------------------------------------------------------------

bool OfAttr::_check_valid_indices(const unsigned int* indices, const unsigned int& count) const
{
    const unsigned int value_count = m_shared->get_count();
    // Given indices are checked one by one, and the first bad one refuses the whole set, so no set
    // is written halfway. Repeated indices pass; the later value then overwrites the earlier one.
    // With 4 values stored, the indices 0 and 4 are refused.
    if (indices) {
        for (unsigned int i = 0; i < count; ++i)
            if (indices[i] >= value_count) {
                CORE_LOG_ERROR("Attribute '" << get_full_name() << "': can't set value. The specified index ("
                                             << indices[i] << ") is out of range.\n");
                return false;
            }
        return true;
    }
    // Without indices the values go to positions 0 to count - 1, so it is enough to compare
    // counts. Writing 3 of 4 stored values is allowed and leaves the last one as it was; writing 5
    // is refused, since a set at this level does not grow the attribute.
    if (count > value_count) {
        CORE_LOG_ERROR("Attribute '" << get_full_name() << "': can't set value. The specified value count (" << count
                                     << ") is out of range, current value count is (" << value_count << ").\n");
        return false;
    }
    return true;
}

template <typename T>
bool OfAttr::validate(T& value, const unsigned int& index) const
{
    // Only validators change a text: without one it is kept, uncopied.
    if constexpr (!std::is_same_v<T, double> && !std::is_same_v<T, int32_t>) {
        if (!m_def->any_validator_enabled()) return false;
    }
    // Kept to tell at the end whether the value came out different. Validators run in their stored
    // order and each one sees what the previous one left, then the numeric range is applied to the
    // final result.
    const T before = value;
    for (const OfAttrDef::Validator& validator : m_def->rare().validators) {
        if (!validator.enabled) continue;
        // Validators are stored with their signature erased, and this flag says which signature to
        // cast back to. It must match the function that was registered, because calling through
        // the wrong type is undefined behaviour. The value goes by address, so a validator edits
        // it in place and must expect the type that the setter works with.
        if (validator.indexed)
            reinterpret_cast<IndexValidator>(validator.function)(*this, &value, index, validator.user_data);
        else
            reinterpret_cast<Validator>(validator.function)(*this, &value, validator.user_data);
    }
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, int32_t>) {
        // The null value is a stored text read as a whole number. With a range of 0 to 10 and a
        // null value of -1, setting -1 keeps -1, while -2 is raised to 0. The test comes after the
        // validators, so it looks at their result and not at the number first given.
        if ((m_flags & FLAG_NUMERIC_RANGE) && !(m_def->rare().null_value.is_empty()) &&
            static_cast<double>(value) == static_cast<double>(m_def->rare().null_value.to_int())) {
            // the null value passes unclamped
        } else if (m_flags & FLAG_NUMERIC_RANGE) {
            if constexpr (std::is_same_v<T, double>) {
                if (value < m_def->range_min) value = m_def->range_min;
                if (value > m_def->range_max) value = m_def->range_max;
            } else {
                // The bounds are doubles and pass through to_long, which saturates. An upper bound
                // of 1e12 becomes 2147483647 instead of overflowing in the cast.
                const int32_t lo = to_long(m_def->range_min), hi = to_long(m_def->range_max);
                if (value < lo) value = lo;
                if (value > hi) value = hi;
            }
        }
    }
    // Reports whether the value changed, not whether a validator ran. For doubles a tiny
    // correction is applied but not reported: clamping 10.000000001 to 10 returns false, and the
    // caller then has no reason to send the validator event.
    if constexpr (std::is_same_v<T, double>) return std::fabs(value - before) > s_double_tolerance;
    else return !(value == before);
}

// Each mask bit switches one test on, so a caller can ask, for example, about the lock alone with
// 0x80. A proto is refused whatever the mask is. Passing 0xffff runs every test below, including
// the walk through the source attributes.
bool OfAttr::is_editable(const int& mask) const
{
    if (is_proto()) return false;
    if ((mask & 0x80) && is_locked()) return false;
    if ((mask & 0x01) && is_read_only()) return false;
    if ((mask & 0x20) && (m_state & STATE_LOCAL_MUTED)) return false;
    if ((mask & 0x02) && is_disabled()) return false;
    if ((mask & 0x40) && m_override != OfAttrPtr::s_null) return false;
    if ((mask & 0x04) && !m_object->is_editable(0xffff)) return false;
    if (mask & 0x08) {
        const OfAttr* attr = get_serialized_source_attr_to_set();
        // Each source is asked with all tests on, so a locked or read-only attribute further up
        // makes this one uneditable too. The walk ends at a proto before asking it: protos answer
        // false to everything, and asking would block each attribute that draws on one.
        while (attr && attr != this && !attr->is_proto()) {
            if (!attr->is_editable(0xffff)) return false;
            attr = attr->get_serialized_source_attr_to_set();
        }
    }
    return true;
}

// ---- Primitives ------------------------------------------------------------------------------

void OfAttr::store_double(OfAttrValueEntry& e, const double& value, const int& page)
{
    // Writes every slot up to the given one, so a committed store also replaces what a live edit
    // left. The page is used directly as an index here, so the caller must keep it at 1 or below.
    for (int p = 0; p <= page; ++p) e.pages[p].d = value;
}

bool OfAttr::stored_equal(const double& value, const unsigned int& index) const
{
    if (index >= m_shared->get_count()) return false;
    // Compares with the live page alone, so a value that was changed live but not yet committed
    // already counts as stored.
    return std::fabs(get_double(index, VALUE_PAGE_LIVE) - value) <= s_double_tolerance;
}

void OfAttr::_set_double(const double* values, const unsigned int* indices, const unsigned int& count, void* data,
                         const int& page, const unsigned int& origin)
{
    const Type type = get_type();
    // These types hold no number, so the call is ignored without a message. Curves are let through
    // because a number can be stored in their first key.
    if (count == 0 || page < 0 || type == TYPE_FILE || type == TYPE_REFERENCE || type == TYPE_OBJECT ||
        type == TYPE_ACTION)
        return;
    // When evaluation is stopped the call becomes a record holding its arguments, to be replayed
    // later, and nothing on the attribute changes now. The setters here test this before they read
    // or write values, since what they would compare with may be different by the time of the
    // replay.
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CmdDataSetDouble(*this, values, indices, count, data, page, origin);
        // Takes keys_follow() as it stands at the time of the call; it may answer differently when
        // the record is replayed.
        record->keys_follow = keys_follow();
        defer(&OfAttrCommands::replay_set_double, record);
        return;
    }
    if (refuses_not_a_number(*this, values, count)) return;
    bool unchanged = false;
    // Only a committed set on a local, synchronized attribute may be skipped as a repeat. Texts
    // are excluded because get_double reads them as 0.0: setting 0 on a text such as "abc" would
    // look unchanged and be lost.
    if (page == VALUE_PAGE_COMMITTED && is_local() && is_synchronized() && type != TYPE_STRING) {
        unchanged = true;
        for (unsigned int i = 0; i < count && unchanged; ++i) {
            const unsigned int at = indices ? indices[i] : i;
            if (at >= m_shared->get_count()) break;
            // An animated value is written anyway: the write moves its virtual key.
            if (of_attr_anim::anim_of(entry(m_shared->values[at]))) {
                unchanged = false;
                break;
            }
            // Both pages: a commit of the value a live edit left still commits.
            if (!same_double(get_double(at, VALUE_PAGE_LIVE), values[i]) ||
                !same_double(get_double(at, VALUE_PAGE_COMMITTED), values[i]))
                unchanged = false;
        }
        if (unchanged) return;
    }
    // Commands queued earlier run before this one, so the values land in the order of the calls.
    // The index check follows because such a command may change the value count.
    flush_queue();
    if (!_check_valid_indices(indices, count)) return;
    // A value made local is a change even when it reads the same: it is now saved.
    const bool was_local = is_local();
    make_local(true, data);
    update_saved_state(page, false);
    const int top = clamp_page(page);
    const bool follow = keys_follow();
    bool changed = !was_local && is_local(), validated = false;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int at = indices ? indices[i] : i;
        OfAttrValueEntry& e = entry(m_shared->values[at]);
        // Null when keys do not follow or the value is not animated; either way the plain value is
        // written and no key is moved.
        AnimFCurve* anim = follow ? of_attr_anim::anim_of(e) : nullptr;
        switch (type) {
        case TYPE_DOUBLE: {
            double v = values[i];
            validated |= validate(v, at);
            // Compares the validated value, before it is stored, with both pages. A live edit
            // counts as a change each time, even when it repeats the same number, so change_double
            // announces every call.
            const bool moved = !same_double(e.pages[0].d, v) || !same_double(e.pages[1].d, v) ||
                               page != VALUE_PAGE_COMMITTED;
            changed |= moved;
            // While an activated expression drives the value, the number being stored is not
            // something for a key to keep, so the virtual key stays where it is.
            const OfExpression::Expression* expression = of_attr_anim::expression_of(e);
            if (anim && !(expression && expression->is_activated()))
                _update_virtual_key(anim, v);
            store_double(e, v, top);
            break;
        }
        case TYPE_LONG: {
            // The fraction is dropped before comparing. Setting 2.7 on a long that holds 2 gets
            // past the unchanged test above, because 2 and 2.7 differ, but becomes 2 here and ends
            // without a value event if the attribute was already local and the set is a committed
            // one.
            int32_t v = to_long(values[i]);
            validated |= validate(v, at);
            changed |= e.pages[0].l != v || e.pages[1].l != v || page != VALUE_PAGE_COMMITTED;
            if (anim) _update_virtual_key(anim, v);
            for (int p = 0; p <= top; ++p) e.pages[p].l = v;
            break;
        }
        case TYPE_BOOL: {
            bool v = to_bool(values[i]);
            validated |= validate(v, at);
            changed |= e.pages[0].b != v || e.pages[1].b != v || page != VALUE_PAGE_COMMITTED;
            if (anim) _update_virtual_key(anim, v ? 1.0 : 0.0);
            for (int p = 0; p <= top; ++p) e.pages[p].b = v;
            break;
        }
        case TYPE_CURVE: {
            double v = values[i];
            validated |= validate(v, at);
            FCurve* live = of_attr_anim::curve_of(e, 0);
            FCurve* committed = of_attr_anim::curve_of(e, 1);
            // A number goes into the first key of an existing curve. If either page lacks its
            // curve, or the live one has no keys, there is nowhere to put it and the value is left
            // alone; no key is created.
            if (!live || !committed || live->get_key_count() == 0) break;
            changed |= live->get_first_key().get_value() != v || committed->get_first_key().get_value() != v ||
                       page != VALUE_PAGE_COMMITTED;
            if (anim) _update_virtual_key(anim, v);
            // Each page has its own curve object, so a live edit moves the first key of page 0 and
            // leaves the committed curve as it was.
            for (int p = 0; p <= top; ++p) of_attr_anim::curve_of(e, p)->get_first_key().set_value(v);
            break;
        }
        case TYPE_STRING: {
            CoreString v = number_text(values[i]);
            validated |= validate(v, at);
            changed |= !of_attr_text::equals(e.pages[0], v) || !of_attr_text::equals(e.pages[1], v) || page != VALUE_PAGE_COMMITTED;
            if (top >= 0) of_attr_text::set(e.pages[0], v);
            // The committed page shares the text just stored in the live page instead of making a
            // second copy. The live slot must therefore be set first.
            if (top > 0) of_attr_text::share(e.pages[1], e.pages[0]);
            break;
        }
        default: break;
        }
    }
    // One event covers the whole set, after all values are stored, so a listener that reads the
    // attribute sees the final state. Origin 2 marks a write made by an expression, as _set_bool
    // passes it, and the event is flagged as indirect.
    if (changed && announces_now(*this))
        send_event_set_value(indices, count, page, data, 0, origin == 2 ? OfAttrEvent::EVENT_FLAG_INDIRECT : 0);
    // Sent when a validator or the range altered a value, even if the result equals what was
    // stored before and no value event went out. This event is not held back by AnnouncedAtEnd.
    if (validated) m_object->send_event(validator_set_value(), this, this);
}

// Bool and long values: the unchanged test on both pages, then localize,
// validate, store and announce.
template <typename T, typename Access>
void OfAttr::store_plain(const T* values, const unsigned int* indices, const unsigned int& count, void* data,
                         const int& page, Access access, const unsigned int& event_flags)
{
    // A live set starts as changed and so skips the comparison loop. The access function returns a
    // reference to the bool or the long of a slot, which lets one body both compare and write
    // either type.
    bool unchanged = page == VALUE_PAGE_COMMITTED && is_local() && is_synchronized();
    for (unsigned int i = 0; i < count && unchanged; ++i) {
        const unsigned int at = indices ? indices[i] : i;
        // An index out of range ends the shortcut, so the call goes on to _check_valid_indices,
        // which logs the error.
        if (at >= m_shared->get_count()) unchanged = false;
        else {
            OfAttrValueEntry& e = entry(m_shared->values[at]);
            unchanged = access(e.pages[0]) == values[i] && access(e.pages[1]) == values[i] && !of_attr_anim::anim_of(e);
        }
    }
    if (unchanged) return;
    flush_queue();
    if (!_check_valid_indices(indices, count)) return;
    // A value made local is a change even when it reads the same: it is now saved.
    const bool was_local = is_local();
    make_local(true, data);
    update_saved_state(page, false);
    const int top = clamp_page(page);
    const bool follow = keys_follow();
    bool changed = !was_local && is_local(), validated = false;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int at = indices ? indices[i] : i;
        OfAttrValueEntry& e = entry(m_shared->values[at]);
        T v = values[i];
        validated |= validate(v, at);
        // The key receives the value after validation, the same one stored below, so the animation
        // and the plain value do not drift apart.
        if (AnimFCurve* anim = follow ? of_attr_anim::anim_of(e) : nullptr) _update_virtual_key(anim, double(v));
        changed |= access(e.pages[0]) != v || access(e.pages[1]) != v || page != VALUE_PAGE_COMMITTED;
        for (int p = 0; p <= top; ++p) access(e.pages[p]) = v;
    }
    if (changed && announces_now(*this)) send_event_set_value(indices, count, page, data, 0, event_flags);
    if (validated) m_object->send_event(validator_set_value(), this, this);
}

void OfAttr::_set_long(const int32_t* values, const unsigned int* indices, const unsigned int& count, void* data,
                       const int& page)
{
    const Type type = get_type();
    // Curves are refused here although _set_double accepts them, so a curve's first key can be set
    // through a double but not through a long.
    if (count == 0 || page < 0 || type == TYPE_FILE || type == TYPE_REFERENCE || type == TYPE_OBJECT ||
        type == TYPE_ACTION || type == TYPE_CURVE)
        return;
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_set_long, new CmdDataSetLong(*this, values, indices, count, data, page));
        return;
    }
    if (type == TYPE_DOUBLE || type == TYPE_BOOL) {
        // Stored through the double primitive, which converts exactly.
        CoreVector<double> converted;
        // Every 32-bit integer fits exactly in a double, so to_long gives back the same number
        // when a long passes through this route.
        for (unsigned int i = 0; i < count; ++i) converted.add(values[i]);
        _set_double(converted.get_data(), indices, count, data, page, 0);
        return;
    }
    if (type == TYPE_STRING && get_visual_hint() == VISUAL_HINT_ENUM && m_def->rare().enumeration) {
        CoreVector<CoreString> labels;
        for (unsigned int i = 0; i < count; ++i) {
            // An enum text stores the label, not the digits. With a label High for the value 5,
            // setting 5 stores "High", and get_long finds 5 again from it. A number without a
            // label stores an empty text.
            labels.add(enum_label(*m_def->rare().enumeration, values[i]));
        }
        _set_string(labels.get_data(), indices, count, data, page, 0);
        return;
    }
    if (type == TYPE_STRING) {
        CoreVector<CoreString> texts;
        for (unsigned int i = 0; i < count; ++i) {
            CoreString text;
            text += static_cast<int>(values[i]);
            texts.add(text);
        }
        _set_string(texts.get_data(), indices, count, data, page, 0);
        return;
    }
    // Only TYPE_LONG is meant to arrive here, the other types having been converted or refused
    // above, so the long member of the slot is the one in use.
    store_plain(values, indices, count, data, page, [](OfAttrValueEntry::Slot& slot) -> int32_t& { return slot.l; }, 0);
}

void OfAttr::_set_bool(const bool* values, const unsigned int* indices, const unsigned int& count, void* data,
                       const int& page, const bool& from_expression)
{
    const Type type = get_type();
    // No type is refused at this point because the double and string setters called below apply
    // their own lists of types that take no value.
    if (count == 0 || page < 0) return;
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_set_bool,
              new CmdDataSetBool(*this, values, indices, count, data, page, from_expression));
        return;
    }
    if (type != TYPE_BOOL) {
        CoreVector<double> converted;
        for (unsigned int i = 0; i < count; ++i) converted.add(values[i] ? 1.0 : 0.0);
        if (type == TYPE_STRING) {
            CoreVector<CoreString> texts;
            // Uses the texts "1" and "0", the same ones get_string gives for a bool attribute.
            // Passing origin 2 for an expression's result also keeps _set_string from dropping the
            // expression that produced it.
            for (unsigned int i = 0; i < count; ++i) texts.add(values[i] ? "1" : "0");
            _set_string(texts.get_data(), indices, count, data, page, from_expression ? 2 : 0);
        } else {
            _set_double(converted.get_data(), indices, count, data, page, from_expression ? 2 : 0);
        }
        return;
    }
    store_plain(values, indices, count, data, page, [](OfAttrValueEntry::Slot& slot) -> bool& { return slot.b; },
                from_expression ? OfAttrEvent::EVENT_FLAG_INDIRECT : 0);
}

void OfAttr::_set_string(const CoreString* values, const unsigned int* indices, const unsigned int& count,
                         void* data, const int& page, const unsigned int& origin)
{
    const Type type = get_type();
    if (count == 0 || page < 0 || type == TYPE_OBJECT || type == TYPE_ACTION || type == TYPE_CURVE) return;
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_set_string,
              new CmdDataSetString(*this, values, indices, count, data, page, origin));
        return;
    }
    if (type == TYPE_BOOL || type == TYPE_LONG || type == TYPE_DOUBLE) {
        CoreVector<double> numbers;
        // A bool attribute uses the text's own bool reading, the others its number. The text "3.7"
        // given to a long becomes 3.7 here and 3 in _set_double, which also does the range and
        // validator work, so no text is stored on this path.
        for (unsigned int i = 0; i < count; ++i)
            numbers.add(type == TYPE_BOOL ? (values[i].to_bool() ? 1.0 : 0.0) : values[i].to_double());
        _set_double(numbers.get_data(), indices, count, data, page, origin);
        return;
    }
    if (type == TYPE_REFERENCE) {
        set_reference_paths(values, indices, count, data, page, origin);
        return;
    }
    bool unchanged = page == VALUE_PAGE_COMMITTED && is_local() && is_synchronized();
    for (unsigned int i = 0; i < count && unchanged; ++i) {
        const unsigned int at = indices ? indices[i] : i;
        // Texts are compared exactly and on both pages. An index out of range gives null and
        // counts as a change, so the index check below gets to report it.
        const OfAttrValueEntry* e = at < m_shared->get_count() ? &entry(m_shared->values[at]) : nullptr;
        if (!e || !of_attr_text::equals(e->pages[0], values[i]) || !of_attr_text::equals(e->pages[1], values[i])) unchanged = false;
    }
    if (unchanged) return;
    flush_queue();
    if (!_check_valid_indices(indices, count)) return;
    const bool was_local = is_local();
    make_local(true, data);
    update_saved_state(page, false);
    const int top = clamp_page(page);
    bool changed = !was_local && is_local(), validated = false;
    CoreString checked;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int at = indices ? indices[i] : i;
        OfAttrValueEntry& e = entry(m_shared->values[at]);
        const CoreString& given = values[i];
        // Giving a disabled value a different text enables it again; repeating its present text
        // leaves it disabled. The comparison has to come before the store, which would make both
        // texts equal.
        if (m_shared->disabled && m_shared->disabled->exists(at) && !of_attr_text::equals(e.pages[0], given)) {
            m_shared->disabled->remove(m_shared->disabled->find(at));
            // The set is freed when its last entry goes, because a null pointer is what the
            // readers test for to know that nothing is disabled.
            if (m_shared->disabled->is_empty()) m_shared->disabled.reset();
            m_shared->reset_visible();
        }
        // A legacy text becomes an expression; its value is what the expression gives.
        const CoreString expression_text = origin != 2 && can_manage_expression()
                                               ? OfExpression::Expression::handle_legacy_expression(*this, given)
                                               : CoreString();
        // A plain text replaces the expression of the value. Origin 2 is the expression storing
        // its own result, and dropping it then would end it at its first evaluation.
        if (expression_text.is_empty() && origin != 2) drop_expression(e);
        // Only a validator changes a text: without one the given text is
        // stored as it is, not copied first.
        const bool checks = m_def->any_validator_enabled();
        if (checks) {
            checked = given;
            validated |= validate(checked, at);
        }
        const CoreString& v = checks ? checked : given;
        // Looked up after the possible drop above. A legacy text counts as a change when its
        // expression differs from the current one, even if the value it gives is the same text as
        // before.
        const OfExpression::Expression* current = expression_of(e);
        changed |= !of_attr_text::equals(e.pages[0], v) || !of_attr_text::equals(e.pages[1], v) || page != VALUE_PAGE_COMMITTED ||
                   (!expression_text.is_empty() && (!current || current->get_expression() != expression_text));
        if (top >= 0) of_attr_text::set(e.pages[0], v);
        if (top > 0) of_attr_text::share(e.pages[1], e.pages[0]);
        if (!expression_text.is_empty()) {
            OfAttrValueExtra& extra = make_extra(e);
            // The expression is tied to this attribute and to the stored index, and it is made
            // once per value. A later legacy text is put into the same object.
            if (!extra.expression) extra.expression = std::make_unique<OfExpression::Expression>(this, at, CoreString());
            OfExpression::Expression* wrapper = extra.expression.get();
            wrapper->activate();
            if (!wrapper->set_expression(expression_text, v)) wrapper->evaluate(true);
        }
    }
    if (changed && announces_now(*this))
        send_event_set_value(indices, count, page, data, 0, origin == 2 ? OfAttrEvent::EVENT_FLAG_INDIRECT : 0);
    // Unlike the number setters, a text set sends this for every change, validators or not. It
    // goes out inside set_all as well, which is why set_all looks for listeners to this name
    // before it takes its quiet path.
    if (changed || validated) m_object->send_event(validator_set_value(), this, this);
}

// ---- Setter families ---------------------------------------------------------------------------

namespace {
const unsigned int* index_data(const CoreBasicArray<unsigned int>& indices)
{
    // Null tells the primitives to write positions 0 to count - 1, so an empty index array means
    // the first values and not none. When indices are given there must be at least one per value,
    // since the count passed on is that of the values.
    return indices.is_empty() ? nullptr : indices.get_data();
}
} // namespace

void OfAttr::set_bool(const bool& value, const unsigned int& index, void* data)
{
    // The set functions write the committed page, and with it the live one. Committing the value
    // that a change call left live still goes through, because the unchanged test looks at both
    // pages.
    _set_bool(&value, &index, 1, data, VALUE_PAGE_COMMITTED, false);
}
void OfAttr::set_bool(const CoreBasicArray<bool>& values, const CoreBasicArray<unsigned int>& indices, void* data)
{
    _set_bool(values.get_data(), index_data(indices), values.get_count(), data, VALUE_PAGE_COMMITTED, false);
}
void OfAttr::set_long(const int32_t& value, const unsigned int& index, void* data)
{
    _set_long(&value, &index, 1, data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_long(const CoreBasicArray<int32_t>& values, const CoreBasicArray<unsigned int>& indices, void* data)
{
    _set_long(values.get_data(), index_data(indices), values.get_count(), data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_double(const double& value, const unsigned int& index, void* data)
{
    _set_double(&value, &index, 1, data, VALUE_PAGE_COMMITTED, 0);
}
void OfAttr::set_double(const CoreBasicArray<double>& values, const CoreBasicArray<unsigned int>& indices, void* data)
{
    _set_double(values.get_data(), index_data(indices), values.get_count(), data, VALUE_PAGE_COMMITTED, 0);
}
void OfAttr::set_string(const CoreString& value, const unsigned int& index, void* data)
{
    _set_string(&value, &index, 1, data, VALUE_PAGE_COMMITTED, 0);
}
void OfAttr::set_string(const CoreBasicArray<CoreString>& values, const CoreBasicArray<unsigned int>& indices,
                        void* data)
{
    _set_string(values.get_data(), index_data(indices), values.get_count(), data, VALUE_PAGE_COMMITTED, 0);
}
void OfAttr::change_bool(const bool& value, const unsigned int& index, void* data)
{
    // The change functions write the live page alone and leave the committed value as it was,
    // which suits an edit still in progress. A later set call commits it.
    _set_bool(&value, &index, 1, data, VALUE_PAGE_LIVE, false);
}
void OfAttr::change_long(const int32_t& value, const unsigned int& index, void* data)
{
    _set_long(&value, &index, 1, data, VALUE_PAGE_LIVE);
}
void OfAttr::change_double(const double& value, const unsigned int& index, void* data)
{
    _set_double(&value, &index, 1, data, VALUE_PAGE_LIVE, 0);
}
void OfAttr::change_string(const CoreString& value, const unsigned int& index, void* data)
{
    _set_string(&value, &index, 1, data, VALUE_PAGE_LIVE, 0);
}

template <typename T>
void OfAttr::set_all(const CoreBasicArray<T>& values, void* data, const int& page)
{
    // The record takes the whole array as one command, so the resize and the store are replayed
    // together and not as two separate steps.
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_set_all<T>, new CmdDataSetAll<T>(*this, values, data, page));
        return;
    }
    // Refused before the count changes.
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, CoreString>) {
        if (refuses_not_a_number(*this, values.get_data(), values.get_count())) return;
    }
    flush_queue();
    const unsigned int n = values.get_count();
    const auto store = [&]() {
        // The count is changed first because the primitives refuse indices past the end. An empty
        // array ends here in effect: the count becomes 0 and the setter returns at once.
        set_value_count(n, nullptr);
        if constexpr (std::is_same_v<T, bool>) _set_bool(values.get_data(), nullptr, n, data, page, false);
        else if constexpr (std::is_same_v<T, int32_t>) _set_long(values.get_data(), nullptr, n, data, page);
        else if constexpr (std::is_same_v<T, double>) _set_double(values.get_data(), nullptr, n, data, page, 0);
        else _set_string(values.get_data(), nullptr, n, data, page, 0);
    };
    // The set's own conditions for that: no record yet (no sleep, read or
    // change in flight), a value type stored as given, and none of what a
    // set runs on the way (override, rules, validators, a heard validation,
    // the localize event of an instance, a remote revert, value extras, a
    // legacy text that becomes an expression).
    const auto unseen = [&]() {
        // The quiet path applies only when the array type matches the attribute type. A set that
        // converts, such as doubles given to a long attribute, takes the sleeping path below.
        constexpr Type stored = std::is_same_v<T, bool>      ? TYPE_BOOL
                                : std::is_same_v<T, int32_t> ? TYPE_LONG
                                : std::is_same_v<T, double>  ? TYPE_DOUBLE
                                                             : TYPE_STRING;
        if (m_runtime || get_type() != stored || m_override != OfAttrPtr::s_null) return false;
        // Every enclosing context is asked up to the root, since one entry in a parent is enough
        // to require the full path.
        for (const OfContext* context = m_object->find_context(); context; context = context->get_parent())
            if (context->get_cam_count() != 0) return false;
        if (m_def->any_validator_enabled()) return false;
        static const EventObject::NameMark s_validator_mark(validator_set_value());
        if (m_object->is_instance() || m_object->is_remote() || m_object->is_heard(s_validator_mark, true))
            return false;
        // The extra part of an entry holds things such as its expression. A single value with one
        // sends the whole set down the sleeping path.
        for (const uint32_t value : m_shared->values)
            if (entry(value).extra) return false;
        if constexpr (std::is_same_v<T, CoreString>) {
            if (can_manage_expression())
                for (const CoreString& text : values)
                    if (OfExpression::may_become_legacy_expression(text.get_data(), text.get_length())) return false;
        }
        return true;
    };
    if (unseen()) {
        // Nothing could see this attribute asleep nor its values' own
        // announcements, which the wake below drops: neither is made.
        {
            // The guard closes before flush_queue runs, so commands executed there announce their
            // changes on this attribute in the normal way.
            const AnnouncedAtEnd at_end(*this);
            store();
        }
        flush_queue();
    } else {
        asleep();
        store();
        awake(true);
    }
    // Sent once for the whole set and without conditions, so listeners are told even if every
    // value was the same as before. Null indices with n say that positions 0 to n - 1 were
    // written.
    send_event_set_value(nullptr, n, VALUE_PAGE_COMMITTED, data, 0, 0);
}

void OfAttr::change_bool(const CoreBasicArray<bool>& values, const CoreBasicArray<unsigned int>& indices, void* data)
{
    _set_bool(values.get_data(), index_data(indices), values.get_count(), data, VALUE_PAGE_LIVE, false);
}
void OfAttr::change_long(const CoreBasicArray<int32_t>& values, const CoreBasicArray<unsigned int>& indices,
                         void* data)
{
    _set_long(values.get_data(), index_data(indices), values.get_count(), data, VALUE_PAGE_LIVE);
}
void OfAttr::change_double(const CoreBasicArray<double>& values, const CoreBasicArray<unsigned int>& indices,
                           void* data)
{
    _set_double(values.get_data(), index_data(indices), values.get_count(), data, VALUE_PAGE_LIVE, 0);
}
void OfAttr::change_string(const CoreBasicArray<CoreString>& values, const CoreBasicArray<unsigned int>& indices,
                           void* data)
{
    _set_string(values.get_data(), index_data(indices), values.get_count(), data, VALUE_PAGE_LIVE, 0);
}
// Without an index array the attribute ends up with exactly these values. On an attribute holding
// 5 numbers, change_double with two values leaves 2, while the overload with an empty index array
// writes the first two and keeps all 5.
void OfAttr::change_bool(const CoreBasicArray<bool>& values, void* data) { set_all(values, data, VALUE_PAGE_LIVE); }
void OfAttr::change_long(const CoreBasicArray<int32_t>& values, void* data) { set_all(values, data, VALUE_PAGE_LIVE); }
void OfAttr::change_double(const CoreBasicArray<double>& values, void* data) { set_all(values, data, VALUE_PAGE_LIVE); }
void OfAttr::change_string(const CoreBasicArray<CoreString>& values, void* data)
{
    set_all(values, data, VALUE_PAGE_LIVE);
}

void OfAttr::set_bool(const CoreBasicArray<bool>& values, void* data) { set_all(values, data, VALUE_PAGE_COMMITTED); }
void OfAttr::set_long(const CoreBasicArray<int32_t>& values, void* data) { set_all(values, data, VALUE_PAGE_COMMITTED); }
void OfAttr::set_double(const CoreBasicArray<double>& values, void* data) { set_all(values, data, VALUE_PAGE_COMMITTED); }
void OfAttr::set_string(const CoreBasicArray<CoreString>& values, void* data)
{
    set_all(values, data, VALUE_PAGE_COMMITTED);
}

void OfAttr::_set_vec(const double* values, const unsigned int& size, void* data, const int& page)
{
    const Type type = get_type();
    // Only bool, long and double attributes take a vector; others ignore the call without a
    // message.
    if (type != TYPE_BOOL && type != TYPE_LONG && type != TYPE_DOUBLE) return;
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_set_vec, new CmdDataSetVec(*this, values, size, data, page));
        return;
    }
    if (refuses_not_a_number(*this, values, size)) return;
    if (page == VALUE_PAGE_COMMITTED && is_local() && m_shared->get_count() == size && is_synchronized()) {
        bool unchanged = true;
        // A vector is skipped only if all its components are within the tolerance. One component
        // that moved further sends the whole vector on to be stored, so small steps in the others
        // are then written too.
        for (unsigned int i = 0; i < size && unchanged; ++i)
            if (std::fabs(get_double(i) - values[i]) > s_vector_tolerance) unchanged = false;
        if (unchanged) return;
    }
    flush_queue();
    make_local(true, data);
    update_saved_state(page, false);
    if (m_shared->get_count() != size) {
        // The attribute sleeps during the resize, so listeners are not shown a count with values
        // that are not filled in yet. The store that follows is the one that announces.
        asleep();
        set_value_count(size, nullptr);
        awake(true);
    }
    _set_double(values, nullptr, size, data, page, 0);
}

// The primitive reads size doubles from this address, so it relies on the components lying next to
// each other in memory.
void OfAttr::set_vec3d(const RUzuzVec3<double>& value, void* data) { _set_vec(&value[0], 3, data, VALUE_PAGE_COMMITTED); }
void OfAttr::set_vec4d(const RUzuzVec4<double>& value, void* data) { _set_vec(&value[0], 4, data, VALUE_PAGE_COMMITTED); }
void OfAttr::change_vec3d(const RUzuzVec3<double>& value, void* data) { _set_vec(&value[0], 3, data, VALUE_PAGE_LIVE); }
void OfAttr::change_vec4d(const RUzuzVec4<double>& value, void* data) { _set_vec(&value[0], 4, data, VALUE_PAGE_LIVE); }

template <typename T>
void OfAttr::add_value(const T& value, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_add_value<T>, new CmdDataAddValue<T>(*this, value, data));
        return;
    }
    if constexpr (std::is_same_v<T, double>) {
        // Refused before the count grows; otherwise the rejected number would leave an extra value
        // at the end.
        if (refuses_not_a_number(*this, &value, 1)) return;
    }
    flush_queue();
    asleep();
    // Read after flush_queue, so the new value goes behind whatever the queued commands added. The
    // old count is the index of the new slot: with 3 values stored, the fourth is written at index
    // 3.
    const unsigned int index = get_value_count();
    set_value_count(index + 1, nullptr);
    if constexpr (std::is_same_v<T, bool>) _set_bool(&value, &index, 1, data, VALUE_PAGE_COMMITTED, false);
    else if constexpr (std::is_same_v<T, int32_t>) _set_long(&value, &index, 1, data, VALUE_PAGE_COMMITTED);
    else _set_double(&value, &index, 1, data, VALUE_PAGE_COMMITTED, 0);
    awake(true);
    // The resize and the store happened asleep, so this is the one event about the new value, sent
    // when it can already be read.
    send_event_add_value(data);
}

void OfAttr::add_bool(const bool& value, void* data) { add_value(value, data); }
void OfAttr::add_long(const int32_t& value, void* data) { add_value(value, data); }
void OfAttr::add_double(const double& value, void* data) { add_value(value, data); }

void OfAttr::_add_string(const CoreString* values, const unsigned int& count, void* data)
{
    _add_string(values, nullptr, nullptr, count, data);
}

void OfAttr::_add_string(const CoreString* values, const CoreString* names, const CoreString* models,
                         const unsigned int& count, void* data)
{
    if (count == 0) return;
    const Type type = get_type();
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_add_string, new CmdDataAddString(*this, values, names, models, count, data));
        return;
    }
    flush_queue();
    if (type == TYPE_OBJECT) {
        // Embedded objects are the only type that uses names and models. For the others these
        // arrays are ignored, apart from being kept in a deferred record.
        add_embedded_values(values, names, models, count, data);
        return;
    }
    if (type == TYPE_REFERENCE) {
        CoreVector<OfObject*> objects;
        // Empty texts and paths that resolve to no object are skipped, so fewer references than
        // texts may be added. If none resolves, the attribute is left alone and nothing is
        // announced from here.
        for (unsigned int i = 0; i < count; ++i)
            if (!values[i].is_empty())
                if (OfObject* object = resolve_reference_path(values[i])) objects.add(object);
        if (!objects.is_empty()) add_object(objects, data);
        return;
    }
    if (refuses_not_a_number(*this, values, count)) return;
    asleep();
    const unsigned int first = get_value_count();
    set_value_count(first + count, nullptr);
    // Explicit indices are needed because the setter would otherwise overwrite the first values.
    // Adding 2 texts to 3 stored ones writes indices 3 and 4.
    CoreVector<unsigned int> indices;
    for (unsigned int i = 0; i < count; ++i) indices.add(first + i);
    _set_string(values, indices.get_data(), count, data, VALUE_PAGE_COMMITTED, 0);
    awake(true);
    send_event_add_value(data);
}

void OfAttr::add_string(const CoreString& value, void* data) { _add_string(&value, 1, data); }
void OfAttr::add_string(const CoreBasicArray<CoreString>& values, void* data)
{
    _add_string(values.get_data(), values.get_count(), data);
}
void OfAttr::add_string(const CoreString& value, const CoreString& name, void* data)
{
    _add_string(&value, &name, nullptr, 1, data);
}
void OfAttr::add_string(const CoreString& value, const CoreString& name, const CoreString& model, void* data)
{
    _add_string(&value, &name, &model, 1, data);
}
void OfAttr::add_string(const CoreBasicArray<CoreString>& values, const CoreBasicArray<CoreString>& names, void* data)
{
    // Names are read at the same positions as the values, so a shorter array would be read past
    // its end. It is then ignored as a whole, not used for the part it covers.
    _add_string(values.get_data(), names.get_count() >= values.get_count() ? names.get_data() : nullptr, nullptr,
                values.get_count(), data);
}
void OfAttr::add_string(const CoreBasicArray<CoreString>& values, const CoreBasicArray<CoreString>& names,
                        const CoreBasicArray<CoreString>& models, void* data)
{
    _add_string(values.get_data(), names.get_count() >= values.get_count() ? names.get_data() : nullptr,
                models.get_count() >= values.get_count() ? models.get_data() : nullptr, values.get_count(), data);
}

void OfAttr::inc_double(const double& delta, const unsigned int& index, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        // The record keeps the increment and not the sum. Two deferred increments of 1 on a value
        // of 5 can therefore add up to 7, where two recorded sums would both be 6.
        defer(&OfAttrCommands::replay_inc, new CmdDataInc(*this, CmdDataInc::INC_DOUBLE, delta, index, data));
        return;
    }
    flush_queue();
    // Read after the flush, so the sum starts from the value that the queued commands left. An
    // index out of range reads 0.0 here and is then refused by the index check of _set_double.
    const double sum = get_double(index) + delta;
    _set_double(&sum, &index, 1, data, VALUE_PAGE_COMMITTED, 0);
}

void OfAttr::inc_long(const int32_t& delta, const unsigned int& index, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_inc, new CmdDataInc(*this, CmdDataInc::INC_LONG, delta, index, data));
        return;
    }
    flush_queue();
    // The value is read as a long first, so on a double attribute the fraction is lost: 2.7
    // increased by 1 is stored as 3.
    const int32_t sum = get_long(index) + delta;
    _set_long(&sum, &index, 1, data, VALUE_PAGE_COMMITTED);
}

void OfAttr::toggle_bool(const unsigned int& index, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_inc, new CmdDataInc(*this, CmdDataInc::TOGGLE, 0, index, data));
        return;
    }
    flush_queue();
    // Works on the value as read by get_bool, so a long holding 5 counts as true and becomes 0,
    // and the next toggle makes it 1.
    const bool value = !get_bool(index);
    _set_bool(&value, &index, 1, data, VALUE_PAGE_COMMITTED, false);
}

// ---- Counts and orders ----------------------------------------------------------------------------

void OfAttr::set_value_count(const unsigned int& count, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_set_value_count, new CmdDataSetValueCount(*this, count, data));
        return;
    }
    flush_queue();
    const unsigned int old_count = get_value_count();
    // The same count is no change and returns before make_local, so the attribute does not become
    // local and saved for nothing.
    if (count == old_count) return;
    make_local(true, data);
    // References and embedded objects need their own resize, since more than a slot is tied to
    // each value. Those functions are handed the whole job, and the event code below is not
    // reached for them.
    if (get_type() == TYPE_REFERENCE) {
        _do_set_value_count_reference(count, true, data);
        return;
    }
    if (get_type() == TYPE_OBJECT) {
        _do_set_value_count_embedded(count, true, data);
        return;
    }
    resize_values(count);
    OfAttrEvent event(OfAttrEvent::TYPE_SET_COUNT);
    event.m_count = count;
    event.m_requester = data;
    event.m_flags = indirect_flag();
    if (get_type() == TYPE_CURVE) grow_gradient(old_count);
    // Inside the quiet path of set_all both the count event and the dirtiness are held back, and
    // the event at the end of the set stands for them. The notice below is given in either case.
    if (announces_now(*this)) {
        add_event(event);
        send_dirtiness(m_output_dirtiness, 0);
    }
    tell_value_count_changed(old_count);
}

void OfAttr::remove_item(const unsigned int& index, void* data)
{
    // Wraps the address of the index as an array of one. The const_cast only satisfies the array
    // constructor; the function called takes the array as const.
    remove_item(CoreBasicArray<unsigned int>(const_cast<unsigned int*>(&index), 1), data);
}

void OfAttr::remove_item(const CoreBasicArray<unsigned int>& indices, void* data)
{
    if (indices.is_empty()) return;
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_remove_item, new CmdDataIndices(*this, indices, false, data));
        return;
    }
    flush_queue();
    const unsigned int count = get_value_count();
    CoreVector<unsigned int> removed;
    // Collects each existing index once; repeated and out-of-range ones are passed over. If none
    // is left the function returns before make_local, so a call that removes nothing does not make
    // the attribute local.
    for (const unsigned int index : indices)
        if (index < count && !removed.exists(index)) removed.add(index);
    if (removed.is_empty()) return;
    make_local(true, data);
    const Type type = get_type();
    if (type == TYPE_REFERENCE || type == TYPE_OBJECT) {
        // Their edges and embedded objects go with the values.
        if (type == TYPE_REFERENCE) _do_remove_references(indices, true, data);
        else _do_remove_embedded(indices, true, true, data);
        return;
    }
    CoreVector<uint32_t> kept;
    CoreVector<int64_t> new_position;
    for (unsigned int i = 0; i < count; ++i) {
        if (removed.exists(i)) {
            // The handle is given back to the pool before it is left out of the kept list;
            // afterwards nothing here would still know it.
            release_value(type, m_shared->values[i]);
            new_position.add(-1);
        } else {
            // Records where each kept value ends up, for the disabled set below. Removing index 1
            // from A, B, C, D keeps A, C, D and gives the positions 0, -1, 1, 2.
            new_position.add(kept.get_count());
            kept.add(m_shared->values[i]);
        }
    }
    m_shared->values = kept;
    if (m_shared->disabled) {
        CoreVector<uint32_t> renumbered;
        // Disabled indices follow their values and those of removed values disappear. Continuing
        // the example above, a disabled set of 1 and 3 becomes just 2, since B is gone and D has
        // moved to position 2.
        for (const uint32_t index : *m_shared->disabled)
            if (index < count && new_position[index] >= 0) renumbered.add(static_cast<uint32_t>(new_position[index]));
        if (renumbered.is_empty()) m_shared->disabled.reset();
        else *m_shared->disabled = renumbered;
    }
    m_shared->reset_visible();
    if (type != TYPE_REFERENCE && type != TYPE_OBJECT) m_shared->visible.store(nullptr);
    CoreVector<unsigned int> given;
    // The event carries the indices as the caller gave them, so a listener may find repeated or
    // out-of-range ones in it. They refer to positions before the removal.
    given.add_array(indices);
    queue_event(OfAttrEvent::TYPE_REMOVE_VALUE, data, 0, given);
}

void OfAttr::remove_all(void* data)
{
    // Applies to arrays and lists; an attribute that is neither keeps its values.
    if (!is_array() && !is_list()) return;
    // The resize runs asleep so that listeners get one remove-all event and not a count event as
    // well. The event is queued even when the attribute was already empty.
    asleep();
    set_value_count(0, data);
    awake(true);
    queue_event(OfAttrEvent::TYPE_REMOVE_ALL, data, 0, CoreVector<unsigned int>());
}

void OfAttr::move_item(const unsigned int& from, const unsigned int& to, void* data)
{
    const unsigned int count = get_value_count();
    if (from >= count) return;
    CoreVector<unsigned int> order;
    for (unsigned int i = 0; i < count; ++i)
        if (i != from) order.add(i);
    // The target is the position in the finished order, and one that is too large means the end.
    // With 4 values, moving 0 to 2 gives the order 1, 2, 0, 3, and moving 0 to 9 gives 1, 2, 3, 0.
    order.insert(from, to > order.get_count() ? order.get_count() : to);
    permute(order, true, data);
}

void OfAttr::permute(const CoreBasicArray<unsigned int>& order, const bool& check, void* data)
{
    const unsigned int count = get_value_count();
    if (check) {
        // A valid order has one entry per value and names each old index exactly once. A repeated
        // index would put one handle in two places and lose another value, so the whole order is
        // refused with a warning.
        bool valid = order.get_count() == count;
        CoreVector<bool> seen;
        seen.set_count(count);
        for (unsigned int i = 0; i < count; ++i) seen[i] = false;
        for (unsigned int i = 0; valid && i < order.get_count(); ++i) {
            if (order[i] >= count || seen[order[i]]) valid = false;
            else seen[order[i]] = true;
        }
        if (!valid) {
            CORE_LOG_WARNING("OfAttr.permute: Failed to permute values for attribute '"
                             << get_full_name() << "': wrong permutation specified.\n");
            return;
        }
    } else {
        for (const unsigned int index : order)
            if (index >= count || order.get_count() != count) return;  // never reads past the values
    }
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_permute, new CmdDataIndices(*this, order, check, data));
        return;
    }
    flush_queue();
    make_local(true, data);
    asleep();
    CoreVector<uint32_t> reordered;
    // Each entry of the order is the old index of the value that lands there: A, B, C with the
    // order 2, 0, 1 becomes C, A, B. Only the handles move; the entries in the pool stay where
    // they are, along with their animation and expression data.
    for (const unsigned int index : order) reordered.add(m_shared->values[index]);
    m_shared->values = reordered;
    renumber_object_values();
    if (m_shared->disabled) {
        CoreVector<uint32_t> moved;
        // The disabled set holds positions, so it is rebuilt to follow the values. With the order
        // 2, 0, 1 and old index 2 disabled, the new set holds 0.
        for (unsigned int i = 0; i < order.get_count(); ++i)
            if (m_shared->disabled->exists(order[i])) moved.add(i);
        *m_shared->disabled = moved;
        m_shared->reset_visible();
        if (get_type() != TYPE_REFERENCE && get_type() != TYPE_OBJECT) m_shared->visible.store(nullptr);
    }
    // The event is queued after waking, since what happens during the sleep is dropped on the way
    // out.
    awake(true);
    CoreVector<unsigned int> given;
    given.add_array(order);
    queue_event(OfAttrEvent::TYPE_PERMUTE_VALUE, data, 0, given);
}

void OfAttr::set_locked(const bool& locked, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrCommands::replay_set_locked, new CmdDataFlag(*this, CmdDataFlag::LOCK, locked, data));
        return;
    }
    flush_queue();
    if (is_locked() == locked) return;
    if (!is_local()) {
        // An attribute that is not local passes the lock on to the source it takes its values
        // from, and the lock state changes there. Only without such a source does it become local
        // and carry the lock itself.
        if (OfAttr* source = get_serialized_source_attr_to_set()) {
            source->set_locked(locked, data);
            return;
        }
        make_local(true, data);
    }
    // The bit operations are done in int, so the result is cast back to the 16-bit state. The
    // other state bits are kept.
    m_state = static_cast<uint16_t>(locked ? (m_state | STATE_LOCKED) : (m_state & ~STATE_LOCKED));
    OfAttrEvent event(OfAttrEvent::TYPE_LOCK);
    event.m_requester = data;
    raise_object_attr_changed(event);
}

// The template bodies are in this .cpp, so code elsewhere can link only to the types instantiated
// here. Using another type from outside needs a line added to this list. Texts are appended
// through _add_string, which is why add_value has no text version.
template void OfAttr::set_all<bool>(const CoreBasicArray<bool>&, void*, const int&);
template void OfAttr::set_all<int32_t>(const CoreBasicArray<int32_t>&, void*, const int&);
template void OfAttr::set_all<double>(const CoreBasicArray<double>&, void*, const int&);
template void OfAttr::set_all<CoreString>(const CoreBasicArray<CoreString>&, void*, const int&);
template void OfAttr::add_value<bool>(const bool&, void*);
template void OfAttr::add_value<int32_t>(const int32_t&, void*);
template void OfAttr::add_value<double>(const double&, void*);
template bool OfAttr::validate<bool>(bool&, const unsigned int&) const;
template bool OfAttr::validate<int32_t>(int32_t&, const unsigned int&) const;
template bool OfAttr::validate<double>(double&, const unsigned int&) const;

// ---- Reading ------------------------------------------------------------------------------

bool OfAttr::read_number_in_place(const ParserEntry& source, const unsigned int& index)
{
    // What the set does for one committed number while this attribute is
    // read asleep: its change record is not kept then, and a queued command
    // or an animation, expression, override or mute takes the set's path.
    // Its sends below are asked with the name's mark made once (the send
    // makes it again at each ask; most reads are heard by nobody).
    static const EventObject::NameMark s_validator_mark(validator_set_value());
    // Returns true when the value is stored or was already there, and false when the caller has to
    // use the normal set. Every false is returned before the first write, so falling back starts
    // from an untouched attribute.
    const Type type = get_type();
    if (type == TYPE_STRING) {
        // The one text of a plain text attribute, as its set stores it. A
        // validator, a legacy text that may become an expression, a file
        // hint or a disabled value (the set enables it) takes the set.
        if (source.get_value_count() != 1 || index != 0 || source.get_value_type(0) != ParserValue::TYPE_STRING)
            return false;
        // The shortcut needs a local attribute with its own values in force, no queued commands
        // that would have to run first, and exactly one enabled text.
        if (!is_local() || m_override != OfAttrPtr::s_null || (m_state & (STATE_DISABLED | STATE_LOCAL_MUTED)) ||
            m_object->get_factory().get_command_count() != 0 || m_shared->get_count() != 1 || m_shared->disabled)
            return false;
        const VisualHint hint = get_visual_hint();
        if (hint == VISUAL_HINT_FILENAME_SAVE || hint == VISUAL_HINT_FILENAME_OPEN || hint == VISUAL_HINT_FOLDER)
            return false;
        if (m_def->any_validator_enabled()) return false;
        OfAttrValueEntry& e = entry(m_shared->values[0]);
        // An entry with extra data may carry an animation or an expression that the set must move
        // or drop, so it is left to the set.
        if (e.extra) return false;
        const char* chars = nullptr;
        unsigned int length = 0;
        if (!source.get_string_chars(0, chars, length)) return false;
        const of_attr_text::View text(chars, length);
        static const CoreBasicString s_local_var("local_var");
        // This is a quick and broad test: a dollar sign or this word anywhere in the text sends it
        // to the normal set, which decides whether it really is an expression. A plain text that
        // happens to contain one just takes the longer way.
        if (can_manage_expression() && (std::memchr(chars, '$', length) || text.find(s_local_var) != CoreBasicString::npos))
            return false;
        // Both pages already hold this text, so the saved state is not touched and no event is
        // sent. The view avoids building a string just for the comparison.
        if (of_attr_text::equals(e.pages[0], text) && of_attr_text::equals(e.pages[1], text)) return true;
        update_saved_state(VALUE_PAGE_COMMITTED, false);
        of_attr_text::set(e.pages[0], text);
        of_attr_text::share(e.pages[1], e.pages[0]);
        // A changed text is announced as its set announces it; the set's own
        // record is not kept while the attribute is read.
        if (m_object->is_heard(s_validator_mark, true)) m_object->send_event(validator_set_value(), this, this);
        return true;
    }
    if (type != TYPE_DOUBLE && type != TYPE_LONG) return false;
    const ParserValue::Type given = source.get_value_type(index);
    // A written integer suits both types, a written double only a double attribute. A number like
    // 2.5 read into a long goes to the normal set, which does the truncation.
    if (given != ParserValue::TYPE_INT && (given != ParserValue::TYPE_DOUBLE || type != TYPE_DOUBLE)) return false;
    // A written double's text is converted once: to be told from NaN, which
    // the general read refuses, and to be stored.
    const double read_double = given == ParserValue::TYPE_DOUBLE ? source.get_double(index) : 0.0;
    if (std::isnan(read_double)) return false;
    if (!is_local() || m_override != OfAttrPtr::s_null || (m_state & (STATE_DISABLED | STATE_LOCAL_MUTED)) ||
        m_object->get_factory().get_command_count() != 0 || index >= m_shared->get_count())
        return false;
    OfAttrValueEntry& e = entry(m_shared->values[index]);
    if (e.extra) return false;
    bool validated = false;
    if (type == TYPE_DOUBLE) {
        double v = given == ParserValue::TYPE_DOUBLE ? read_double : source.get_int(index);
        // Compared before validation, so reading back the value already held runs no validator.
        // Both pages must match, because a differing live value still has to be replaced.
        if (std::fabs(e.pages[0].d - v) <= s_double_tolerance && std::fabs(e.pages[1].d - v) <= s_double_tolerance)
            return true;
        update_saved_state(VALUE_PAGE_COMMITTED, false);
        validated = validate(v, index);
        store_double(e, v, VALUE_PAGE_COMMITTED);
    } else {
        int32_t v = source.get_int(index);
        if (e.pages[0].l == v && e.pages[1].l == v) return true;
        update_saved_state(VALUE_PAGE_COMMITTED, false);
        // The validated number is what gets stored, in both pages, as a committed set would leave
        // it. The result is kept to decide on the validator event below.
        validated = validate(v, index);
        e.pages[0].l = e.pages[1].l = v;
    }
    // No value event is sent on this path. The validator event goes out only if a value was
    // altered and somebody listens for it, which saves the send for most values read.
    if (validated && m_object->is_heard(s_validator_mark, true))
        m_object->send_event(validator_set_value(), this, this);
    return true;
}
