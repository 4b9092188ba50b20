// Saved values: what the attribute's own share stores, exactly as written to
// project files; no override, disabled state or muting is consulted.

#include <cmath>
#include <limits>

#include "qd_of/of_class.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_attr_anim.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"

using namespace of_attr_storage;
using namespace of_attr_anim;

namespace {

// Resolves one value index to its stored entry; share->values holds ids that entry() turns into
// the entry itself. A null share, or an index at or past the count, gives null, so callers can
// fall back to a default without testing the range themselves.
const OfAttrValueEntry* value_entry(const OfAttrShared* share, const unsigned int& index)
{
    return share && index < share->get_count() ? &entry(share->values[index]) : nullptr;
}

// Only VALUE_PAGE_COMMITTED selects slot 1; a request for another page reads slot 0, the live one.
// The null result of value_entry is passed on, and the readers below turn it into false, 0, 0.0 or
// an empty string.
const OfAttrValueEntry::Slot* saved_slot(const OfAttrShared* share, const unsigned int& index,
                                         const OfAttr::ValuePage& page)
{
    const OfAttrValueEntry* value = value_entry(share, index);
    return value ? &value->pages[page == OfAttr::VALUE_PAGE_COMMITTED ? 1 : 0] : nullptr;
}

// Truncates toward zero and clamps to the int32_t range instead of overflowing: -2.7 gives -2, 3e9
// gives 2147483647.
int32_t double_to_long(const double& value)
{
    // NaN must be caught first. Both range tests below are false for it, so it would otherwise
    // reach the cast, which is undefined for a double that int32_t cannot hold.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Common body of the list getters: out gets exactly count elements, with read(i) stored at
// position i in rising order. A count of 0 leaves out empty, and nothing it held before survives.
template <typename Out, typename Read>
void fill(Out& out, const unsigned int& count, Read read)
{
    out = Out();  // the old storage goes
    out.resize(count);
    for (unsigned int i = 0; i < count; ++i) out[i] = read(i);
}

} // namespace

// ---- Primitives ------------------------------------------------------------------------------------

bool OfAttr::_get_bool(const OfAttrShared* share, const unsigned int& index, const ValuePage& page) const
{
    // The slot does not say which of its members is in use; the attribute's own type decides that
    // here and in the other typed readers.
    const OfAttrValueEntry::Slot* slot = saved_slot(share, index, page);
    if (!slot) return false;
    switch (get_type()) {
    case TYPE_BOOL: return slot->b;
    case TYPE_LONG: return slot->l != 0;
    // NaN != 0.0 is true, so without the explicit test a NaN would read as true.
    case TYPE_DOUBLE: return !std::isnan(slot->d) && slot->d != 0.0;
    // Text is not interpreted, so a saved string "1" still reads as false.
    default: return false;
    }
}

int32_t OfAttr::_get_long(const OfAttrShared* share, const unsigned int& index, const ValuePage& page) const
{
    const OfAttrValueEntry::Slot* slot = saved_slot(share, index, page);
    if (!slot) return 0;
    switch (get_type()) {
    case TYPE_BOOL: return slot->b ? 1 : 0;
    case TYPE_LONG: return slot->l;
    case TYPE_DOUBLE: return double_to_long(slot->d);
    case TYPE_STRING:
        // Enumerations are stored by label, not by number, so the integer has to be looked up
        // through the definition's enumeration.
        if (get_visual_hint() == VISUAL_HINT_ENUM && m_def->rare().enumeration) {
            const OfEnum& e = *m_def->rare().enumeration;
            // The first label equal to the saved text wins. With labels "low" = 10 and "high" =
            // 20, the text "high" returns 20, while a text that is no longer a label returns the
            // enumeration's invalid value, which callers must be ready for.
            for (unsigned int i = 0; i < e.get_value_count(); ++i)
                if (e.get_label(i) == of_attr_text::view(*slot)) return e.get_value(i);
            return e.get_invalid_value();
        }
        // A string without an enumeration is not parsed: "42" gives 0.
        return 0;
    default: return 0;
    }
}

double OfAttr::_get_double(const OfAttrShared* share, const unsigned int& index, const ValuePage& page) const
{
    const OfAttrValueEntry::Slot* slot = saved_slot(share, index, page);
    if (!slot) return 0.0;
    switch (get_type()) {
    // Handed on unchanged, so a stored NaN reaches the caller here, although the bool and long
    // readers map it to false and 0.
    case TYPE_DOUBLE: return slot->d;
    case TYPE_LONG: return slot->l;
    case TYPE_BOOL: return slot->b ? 1.0 : 0.0;
    default: return 0.0;
    }
}

CoreString OfAttr::_get_string(const OfAttrShared* share, const unsigned int& index, const ValuePage& page,
                               const bool& raw) const
{
    const OfAttrValueEntry::Slot* slot = saved_slot(share, index, page);
    if (!slot) return CoreString();
    // With raw set, an activated legacy expression stands in for the stored text. serialize_value
    // depends on this: legacy expressions get no entry of their own as long as they are not
    // overridden, so the value's text is where they are kept. Indexing share->values directly is
    // allowed because a non-null slot has already proved the share and the index.
    if (raw && (get_type() == TYPE_STRING || get_type() == TYPE_FILE))
        if (const OfExpression::Expression* expression = expression_of(entry(share->values[index])))
            if (expression->is_legacy() && expression->is_activated()) return expression->get_raw_expression();
    CoreString text;
    switch (get_type()) {
    case TYPE_BOOL: return slot->b ? "1" : "0";
    case TYPE_LONG: text += static_cast<int>(slot->l); return text;
    case TYPE_DOUBLE: text += slot->d; return text;
    case TYPE_STRING:
    case TYPE_FILE: return of_attr_text::get(*slot);
    case TYPE_REFERENCE: {
        // The result of the pool lookup is dereferenced untested, so the slot must hold an id the
        // pool knows. The object behind that id may still be null, and then the text is empty.
        const OfObject* object = reference_pool().get(slot->reference)->object;
        return object ? object->get_full_name() : CoreString();
    }
    default: return CoreString();
    }
}

// ---- Raw reads -------------------------------------------------------------------------------------

CoreString OfAttr::get_raw_string(const unsigned int& index, const ValuePage& page, const bool& flag) const
{
    // Goes through get_source_share(), whereas the get_serialized_ readers use m_shared directly,
    // so the two families may answer from different shares. The flag becomes the raw argument of
    // _get_string.
    return _get_string(get_source_share(), index, page, flag);
}
void OfAttr::get_raw_values(CoreArray<CoreString>& out, const ValuePage& page, const bool& flag) const
{
    // The share is fetched once, so all elements come from the same one. The flag does double
    // duty: it chooses the count and also the raw text. Should that count exceed the share's, the
    // surplus elements become empty strings through the range check in value_entry.
    const OfAttrShared* share = get_source_share();
    fill(out, get_value_count(flag), [&](const unsigned int& i) { return _get_string(share, i, page, flag); });
}
void OfAttr::get_raw_values(CoreVector<CoreString>& out, const ValuePage& page, const bool& flag) const
{
    const OfAttrShared* share = get_source_share();
    fill(out, get_value_count(flag), [&](const unsigned int& i) { return _get_string(share, i, page, flag); });
}

// ---- Values ------------------------------------------------------------------------------------------

bool OfAttr::get_serialized_bool(const unsigned int& index, const ValuePage& page) const
{
    return _get_bool(m_shared, index, page);
}
int32_t OfAttr::get_serialized_long(const unsigned int& index, const ValuePage& page) const
{
    return _get_long(m_shared, index, page);
}
double OfAttr::get_serialized_double(const unsigned int& index, const ValuePage& page) const
{
    return _get_double(m_shared, index, page);
}
CoreString OfAttr::get_serialized_string(const unsigned int& index, const ValuePage& page) const
{
    // Always asks for raw text, so an activated legacy expression is returned as its source and
    // not as the text stored beside it.
    return _get_string(m_shared, index, page, true);
}
OfObject* OfAttr::get_serialized_object(const unsigned int& index, const ValuePage& page) const
{
    return _get_object(m_shared, index, page);
}

void OfAttr::get_serialized_values(CoreArray<int32_t>& out, const ValuePage& page) const
{
    // The count is read straight from m_shared, so the list getters need a share to exist; the
    // null test in value_entry does not cover them.
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return _get_long(m_shared, i, page); });
}
void OfAttr::get_serialized_values(CoreArray<double>& out, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return _get_double(m_shared, i, page); });
}
void OfAttr::get_serialized_values(CoreArray<OfObject*>& out, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return _get_object(m_shared, i, page); });
}
void OfAttr::get_serialized_values(CoreArray<CoreString>& out, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return _get_string(m_shared, i, page, true); });
}
void OfAttr::get_serialized_values(CoreArray<bool>& out, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return _get_bool(m_shared, i, page); });
}
void OfAttr::get_serialized_values(CoreVector<int32_t>& out, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return _get_long(m_shared, i, page); });
}
void OfAttr::get_serialized_values(CoreVector<double>& out, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return _get_double(m_shared, i, page); });
}
void OfAttr::get_serialized_values(CoreVector<OfObject*>& out, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return _get_object(m_shared, i, page); });
}
void OfAttr::get_serialized_values(CoreVector<CoreString>& out, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return _get_string(m_shared, i, page, true); });
}
void OfAttr::get_serialized_values(CoreVector<bool>& out, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return _get_bool(m_shared, i, page); });
}

RUzuzVec2<double> OfAttr::get_serialized_vec2d(const ValuePage& page) const
{
    // Components the attribute does not have read as 0.0, so an attribute with one value 5.0 gives
    // (5.0, 0.0). The three and four component forms pad in the same way.
    return RUzuzVec2<double>(_get_double(m_shared, 0, page), _get_double(m_shared, 1, page));
}
RUzuzVec3<double> OfAttr::get_serialized_vec3d(const ValuePage& page) const
{
    return RUzuzVec3<double>(_get_double(m_shared, 0, page), _get_double(m_shared, 1, page),
                             _get_double(m_shared, 2, page));
}
RUzuzVec4<double> OfAttr::get_serialized_vec4d(const ValuePage& page) const
{
    return RUzuzVec4<double>(_get_double(m_shared, 0, page), _get_double(m_shared, 1, page),
                             _get_double(m_shared, 2, page), _get_double(m_shared, 3, page));
}

OfObject* OfAttr::get_serialized_group(const unsigned int& index, const ValuePage& page) const
{
    // The visual hint is what marks a reference as a group; without it the answer is null even if
    // the saved object happens to be a group.
    if (get_visual_hint() != VISUAL_HINT_GROUP) return nullptr;
    OfObject* object = _get_object(m_shared, index, page);
    if (!object) return nullptr;
    // A real group is returned as it is. Another kind of object is represented by the embedded
    // object named "__auto_group__", if it has one; the lookup only asks for an existing object.
    if (object->get_class().is_kindof("Group")) return object;
    return object->embedded_object_exists("__auto_group__", OfItem::empty_flags_mask);
}

bool OfAttr::is_serialized_value_equal_to(const OfAttr& attr) const
{
    // Compares the count, the texture, the live values and the animation flags. Locks, disabled
    // indexes, settings and expressions play no part in the result.
    const OfAttrShared* mine = m_shared;
    const OfAttrShared* theirs = attr.m_shared;
    const unsigned int count = mine->get_count();
    if (count != theirs->get_count()) return false;
    // An attribute equals itself even when it is animated or holds embedded objects, cases the
    // tests further down could reject.
    if (&attr == this) return true;
    // The null id is tested before the pool is asked. Textures are compared by the object they
    // lead to, so different ids for the same object still match.
    auto texture_of = [](const OfAttrShared* share) -> const OfObject* {
        return share->texture == OfAttrPtr::s_null ? nullptr : reference_pool().get(share->texture)->object;
    };
    if (texture_of(mine) != texture_of(theirs)) return false;
    // The type comes from this attribute alone and picks the slot member for both sides, so
    // callers should pass an attribute of the same type.
    const Type type = get_type();
    if (type > TYPE_CURVE) return false;
    for (unsigned int i = 0; i < count; ++i) {
        // Only the live page takes part; differing committed values do not make two attributes
        // unequal.
        const OfAttrValueEntry::Slot& a = entry(mine->values[i]).pages[0];
        const OfAttrValueEntry::Slot& b = entry(theirs->values[i]).pages[0];
        switch (type) {
        case TYPE_BOOL:
            if (a.b != b.b) return false;
            break;
        case TYPE_LONG:
            if (a.l != b.l) return false;
            break;
        case TYPE_DOUBLE:
            // Exact comparison without tolerance; 0.0 and -0.0 count as equal.
            if (a.d < b.d || a.d > b.d) return false;
            break;
        case TYPE_STRING:
        case TYPE_FILE:
            if (!of_attr_text::equals(a, b)) return false;
            break;
        case TYPE_REFERENCE:
            if (reference_pool().get(a.reference)->object != reference_pool().get(b.reference)->object) return false;
            break;
        case TYPE_OBJECT:
            // Embedded objects match when both exist and share a class. Their contents are not
            // compared, and a null on either side means unequal.
            if (!a.object || !b.object || &a.object->get_class() != &b.object->get_class()) return false;
            break;
        default:
            // Curves compare by identity: two owned curves never match.
            if (of_attr_anim::curve_of(entry(mine->values[i]), 0) != of_attr_anim::curve_of(entry(theirs->values[i]), 0))
                return false;
            break;
        }
    }
    // Equal stored values say nothing about what a curve yields at other times, so an animated
    // value on either side is enough to refuse equality.
    for (unsigned int i = 0; i < count; ++i)
        if ((entry(mine->values[i]).flags | entry(theirs->values[i]).flags) & OfAttrValueEntry::VALUE_ANIMATED)
            return false;
    return true;
}

// ---- Animation, shading variable, texture ------------------------------------------------------------

bool OfAttr::is_serialized_animated(const unsigned int& index) const
{
    // The all-ones index asks about the attribute as a whole: true as soon as one value is
    // animated, false when there are no values.
    if (index == 0xFFFFFFFFu) {
        for (const uint32_t value : m_shared->values)
            if (entry(value).flags & OfAttrValueEntry::VALUE_ANIMATED) return true;
        return false;
    }
    const OfAttrValueEntry* value = value_entry(m_shared, index);
    return value && (value->flags & OfAttrValueEntry::VALUE_ANIMATED);
}

bool OfAttr::is_serialized_driver_anim_fcurve(const unsigned int& index) const
{
    // Tests the same flag as is_serialized_animated, but the all-ones index has no special meaning
    // here: it is out of range and gives false.
    const OfAttrValueEntry* value = value_entry(m_shared, index);
    return value && (value->flags & OfAttrValueEntry::VALUE_ANIMATED);
}

const CoreString& OfAttr::get_serialized_bound_shading_variable() const
{
    // The method returns a reference, so the empty answer needs an object that outlives the call.
    static const CoreString empty;
    return m_shared->shading_variable == OfAttrPtr::s_null ? empty : *name_pool().get(m_shared->shading_variable);
}
bool OfAttr::is_serialized_bound_to_shading_variable() const
{
    return m_shared->shading_variable != OfAttrPtr::s_null;
}
bool OfAttr::is_serialized_shading_variable_activated() const
{
    // The activation field counts only while a variable is bound; a leftover value in it does not
    // make an unbound attribute active.
    return m_shared->shading_variable != OfAttrPtr::s_null && m_shared->shading_variable_activated != 0;
}

OfObject* OfAttr::get_serialized_texture() const
{
    return m_shared->texture == OfAttrPtr::s_null ? nullptr : reference_pool().get(m_shared->texture)->object;
}
const int16_t& OfAttr::get_serialized_texture_channel_group() const { return m_shared->texture_channel_group; }

// ---- Locks and disabled values ------------------------------------------------------------------------

bool OfAttr::is_serialized_value_locked(const unsigned int& index) const
{
    const OfAttrValueEntry* value = value_entry(m_shared, index);
    return value && (value->flags & OfAttrValueEntry::VALUE_LOCKED);
}
bool OfAttr::is_any_serialized_value_locked() const
{
    for (const uint32_t value : m_shared->values)
        if (entry(value).flags & OfAttrValueEntry::VALUE_LOCKED) return true;
    return false;
}
bool OfAttr::is_serialized_value_disabled(const unsigned int& index) const
{
    // The set of disabled indexes is optional, and a missing set means no value is disabled. The
    // index is not checked against the value count.
    return m_shared->disabled && m_shared->disabled->exists(index);
}
bool OfAttr::is_any_serialized_value_disabled() const
{
    if (!m_shared->disabled) return false;
    // The set may keep indexes past the present count, and those are ignored. With three values
    // and a set of {5} the answer is false, although is_serialized_value_disabled(5) is true.
    for (const uint32_t index : *m_shared->disabled)
        if (index < m_shared->get_count()) return true;
    return false;
}

// ---- Curves, animation and expressions ------------------------------------------------------------------

const FCurve* OfAttr::get_serialized_curve(const unsigned int& index, const ValuePage& page) const
{
    // The type is checked before the entry is looked up, so attributes of other types give null
    // whatever their index.
    const OfAttrValueEntry* value = get_type() == TYPE_CURVE ? value_entry(m_shared, index) : nullptr;
    return value ? curve_of(*value, page == VALUE_PAGE_COMMITTED ? 1 : 0) : nullptr;
}

double OfAttr::get_serialized_curve_double(const double& x, const unsigned int& index, const ValuePage& page) const
{
    // Attributes that are not curves ignore x and return their plain value, so callers can
    // evaluate either kind through this one method.
    if (get_type() != TYPE_CURVE) return _get_double(m_shared, index, page);
    const FCurve* curve = get_serialized_curve(index, page);
    // A curve attribute whose value has no curve evaluates to 0.0.
    return curve ? curve->lut_eval(x) : 0.0;
}

void OfAttr::get_serialized_curve_values(CoreArray<double>& out, const double& x, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return get_serialized_curve_double(x, i, page); });
}

void OfAttr::get_serialized_curve_values(CoreArray<double>& out, const CoreBasicArray<double>& xs,
                                         const ValuePage& page) const
{
    // xs[i] is paired with value i, and the shorter side sets the length: three values and two
    // positions give two results. fill resets out before the first position is read, so xs must
    // not share storage with out.
    const unsigned int count = m_shared->get_count() < xs.get_count() ? m_shared->get_count() : xs.get_count();
    fill(out, count, [&](const unsigned int& i) { return get_serialized_curve_double(xs[i], i, page); });
}

// Fills the vector like the array forms do.
void OfAttr::get_serialized_curve_values(CoreVector<double>& out, const double& x, const ValuePage& page) const
{
    fill(out, m_shared->get_count(), [&](const unsigned int& i) { return get_serialized_curve_double(x, i, page); });
}

RUzuzVec3<double> OfAttr::get_serialized_curve_vec3d(const double& x, const ValuePage& page) const
{
    return RUzuzVec3<double>(get_serialized_curve_double(x, 0, page), get_serialized_curve_double(x, 1, page),
                             get_serialized_curve_double(x, 2, page));
}

AnimFCurve* OfAttr::get_serialized_fcurve(const unsigned int& index) const
{
    const OfAttrValueEntry* value = value_entry(m_shared, index);
    // Finds the animation curve attached to a value, which is separate from the curve that a
    // TYPE_CURVE attribute stores as its value.
    return value ? anim_of(*value) : nullptr;
}

bool OfAttr::has_serialized_fcurve(const unsigned int& index) const
{
    // As in is_serialized_animated, the all-ones index means any value, but here the curve itself
    // must be found and the flag is not consulted.
    if (index == 0xFFFFFFFFu) {
        for (const uint32_t value : m_shared->values)
            if (anim_of(entry(value))) return true;
        return false;
    }
    return get_serialized_fcurve(index) != nullptr;
}

double OfAttr::get_serialized_double_at(const double& time, const unsigned int& index) const
{
    // An animation curve takes precedence over the stored number. Without one the live value is
    // returned, the same for every time.
    if (const AnimFCurve* curve = get_serialized_fcurve(index)) return curve->eval(time);
    return _get_double(m_shared, index, VALUE_PAGE_LIVE);
}

RUzuzVec3<double> OfAttr::get_serialized_vec3d_at(const double& time) const
{
    return RUzuzVec3<double>(get_serialized_double_at(time, 0), get_serialized_double_at(time, 1),
                             get_serialized_double_at(time, 2));
}

const CoreString& OfAttr::get_serialized_expression(unsigned int index) const
{
    const OfAttrValueEntry* value = value_entry(m_shared, index);
    const OfExpression::Expression* expression = value ? expression_of(*value) : nullptr;
    // Legacy expressions are left out because get_serialized_string already returns them as the
    // value's text. The null string is returned both for those and for an index out of range.
    return expression && !expression->is_legacy() ? expression->get_raw_expression() : CoreString::get_null_string();
}

bool OfAttr::is_serialized_expression_bound(unsigned int index) const
{
    const OfAttrValueEntry* value = value_entry(m_shared, index);
    const OfExpression::Expression* expression = value ? expression_of(*value) : nullptr;
    // Bound means present and not legacy, whether or not it is switched on;
    // is_serialized_expression_activated adds that last condition.
    return expression && !expression->is_legacy();
}

bool OfAttr::is_serialized_expression_activated(unsigned int index) const
{
    const OfAttrValueEntry* value = value_entry(m_shared, index);
    const OfExpression::Expression* expression = value ? expression_of(*value) : nullptr;
    return expression && !expression->is_legacy() && expression->is_activated();
}

bool OfAttr::is_any_serialized_expression_bound() const
{
    for (unsigned int i = 0; i < m_shared->get_count(); ++i)
        if (is_serialized_expression_bound(i)) return true;
    return false;
}
