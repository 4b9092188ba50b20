// What the properties of meshes and curves share: one slot of values per
// time sample, owned or only referenced, the conversion of one stored element
// into a 64-bit integer or a double, and the evaluation callbacks of a
// constant property (item 0 of the sample's values, derivatives zero).
//
// A property that installs the constant callbacks declares itself through
// the template argument: a class derived from GeometryProperty with
//     const ResourceProperty* get_sample_values(const unsigned int& sample) const;
// which answers the sample's slot without loading it (null beyond the slots).
#pragma once

#include "qd_geom/geometry_property.h"
#include "qd_math/ruzuz_half_float.h"
#include "qd_resources/resource_property.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

class CtxEval;
class GeometryFragment;

// The values of a property, one slot per time sample. An owning set deletes
// the values it holds when they are replaced, cleared or the set dies; a copy
// of an owning set owns copies of the values, never the same objects.
class PropertySampleSlots {
public:
    explicit PropertySampleSlots(const unsigned int& count = 0, const bool& owns = false)
        : m_slots(count), m_owns(owns)
    {
    }
    PropertySampleSlots(const PropertySampleSlots& other) : m_slots(other.m_slots.size()), m_owns(other.m_owns)
    {
        for (size_t s = 0; s < m_slots.size(); ++s) {
            const ResourceProperty* values = other.m_slots[s].values;
            if (!values) continue;
            if (m_owns) {
                m_slots[s].owned.reset(values->get_copy());
                m_slots[s].values = m_slots[s].owned.get();
            } else {
                m_slots[s].values = values;
            }
        }
    }
    PropertySampleSlots& operator=(const PropertySampleSlots&) = delete;

    unsigned int get_count() const { return static_cast<unsigned int>(m_slots.size()); }
    bool owns() const { return m_owns; }
    const ResourceProperty* get(const unsigned int& sample) const
    {
        return sample < m_slots.size() ? m_slots[sample].values : nullptr;
    }
    // Empties the slot (deleting owned values).
    void clear(const unsigned int& sample)
    {
        if (sample >= m_slots.size()) return;
        m_slots[sample].owned.reset();
        m_slots[sample].values = nullptr;
    }
    // Puts values in the slot; an owning set takes them over and deletes what
    // the slot held before (unless it is the same object).
    void store(const unsigned int& sample, ResourceProperty* values)
    {
        if (sample >= m_slots.size()) return;
        Slot& slot = m_slots[sample];
        if (slot.values == values) return;
        if (m_owns) {
            slot.owned.reset(values);
            slot.values = values;
        } else {
            slot.values = values;
        }
    }
    // For sets that never own: the values stay their supplier's.
    void refer(const unsigned int& sample, const ResourceProperty* values)
    {
        if (sample >= m_slots.size() || m_owns) return;
        m_slots[sample].values = values;
    }
    // The memory of the owned values (0 for a set that does not own).
    unsigned long long get_owned_memory_size() const
    {
        unsigned long long size = 0;
        if (!m_owns) return 0;
        for (const Slot& slot : m_slots)
            if (slot.values) size += slot.values->get_memory_size();
        return size;
    }

private:
    struct Slot {
        const ResourceProperty* values = nullptr;
        std::unique_ptr<ResourceProperty> owned;  // set when the set owns values
    };
    std::vector<Slot> m_slots;
    bool m_owns;
};

namespace PropertyElement {

// The stored form of a half float (its 16 bits), distinct from UINT_16.
struct Half {
    uint16_t bits;
};

// The storage type of each value type.
template <ResourceProperty::Type type> struct Storage;
template <> struct Storage<ResourceProperty::INT_8> { typedef int8_t T; };
template <> struct Storage<ResourceProperty::UINT_8> { typedef uint8_t T; };
template <> struct Storage<ResourceProperty::INT_16> { typedef int16_t T; };
template <> struct Storage<ResourceProperty::UINT_16> { typedef uint16_t T; };
template <> struct Storage<ResourceProperty::INT_32> { typedef int32_t T; };
template <> struct Storage<ResourceProperty::UINT_32> { typedef uint32_t T; };
template <> struct Storage<ResourceProperty::INT_64> { typedef int64_t T; };
template <> struct Storage<ResourceProperty::UINT_64> { typedef uint64_t T; };
template <> struct Storage<ResourceProperty::FLOAT_16> { typedef Half T; };
template <> struct Storage<ResourceProperty::FLOAT_32> { typedef float T; };
template <> struct Storage<ResourceProperty::FLOAT_64> { typedef double T; };

// Value i of a run; stored runs need not be aligned.
template <class T>
inline T load(const void* run, const unsigned int& i)
{
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(run) + size_t(i) * sizeof(T), sizeof(T));
    return v;
}

inline float half_to_float(const Half& h) { return RUzuzHalfFloatConverter::convert_half_to_float(h.bits); }

// Truncation toward zero; NaN and values outside the signed 64-bit range give
// the smallest 64-bit integer instead of an undefined conversion.
inline long long truncate(const double& d)
{
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<long long>(d);
}

template <class T>
inline long long to_integer(const T& v)
{
    if constexpr (std::is_same_v<T, Half>) return truncate(double(half_to_float(v)));
    else if constexpr (std::is_floating_point_v<T>) return truncate(double(v));
    else if constexpr (std::is_same_v<T, uint64_t>) return static_cast<long long>(v);  // the bits unchanged
    else return static_cast<long long>(v);
}

template <class T>
inline double to_real(const T& v)
{
    if constexpr (std::is_same_v<T, Half>) return double(half_to_float(v));
    else return static_cast<double>(v);
}

template <class R, class T>
inline R convert(const T& v)
{
    if constexpr (std::is_same_v<R, double>) return to_real(v);
    else return to_integer(v);
}

// What an interpolation adds up: floats for every storage type but double.
template <class T>
using Sum = std::conditional_t<std::is_same_v<T, double>, double, float>;

template <class T>
inline Sum<T> to_sum(const T& v)
{
    if constexpr (std::is_same_v<T, Half>) return half_to_float(v);
    else return static_cast<Sum<T>>(v);
}

// second - first as the derivative between two stored values: integers as a
// signed 64-bit difference (exact for every type up to 32 bits, wrapping for
// the 64-bit ones, never undefined), the rest in their own precision.
template <class T, class R>
inline R difference(const T& second, const T& first)
{
    if constexpr (std::is_integral_v<T>) {
        const uint64_t d = static_cast<uint64_t>(static_cast<int64_t>(second)) -
                           static_cast<uint64_t>(static_cast<int64_t>(first));
        const int64_t signed_d = std::bit_cast<int64_t>(d);
        return static_cast<R>(signed_d);
    } else {
        const Sum<T> d = to_sum(second) - to_sum(first);
        if constexpr (std::is_same_v<R, double>) return static_cast<double>(d);
        else return truncate(double(d));
    }
}

// A value computed in double stored as T: integers truncated toward zero and
// held at the type's range (NaN gives 0), floats rounded to nearest.
template <class T>
inline T to_storage(const double& d)
{
    if constexpr (std::is_same_v<T, double>) {
        return d;
    } else if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(d);
    } else if constexpr (std::is_same_v<T, Half>) {
        return Half{RUzuzHalfFloatConverter::convert_float_to_half(static_cast<float>(d))};
    } else {
        if (std::isnan(d)) return T(0);
        // Both limits are exact doubles: the lowest value and 2^bits(T) or 2^(bits(T) - 1).
        constexpr double low = static_cast<double>(std::numeric_limits<T>::lowest());
        constexpr double high = 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
        if (d <= low) return std::numeric_limits<T>::lowest();
        if (d >= high) return std::numeric_limits<T>::max();
        return static_cast<T>(d);
    }
}

template <class R>
inline R from_sum(const double& v)
{
    if constexpr (std::is_same_v<R, double>) return v;
    else return truncate(v);
}

} // namespace PropertyElement

// Zeros in the first n entries of a given output.
template <class R>
inline void property_zeros(R* out, const unsigned int& n)
{
    if (out)
        for (unsigned int k = 0; k < n; ++k) out[k] = R(0);
}

// Copies item of s (its first n values, n returned), derivatives zero; 0 for
// an item beyond the values.
template <class T, class R>
unsigned int property_copy_item(const ResourceProperty& s, const unsigned int& item, R* values, R* du, R* dv, R* dw,
                                const unsigned int& max_count)
{
    if (item >= s.get_item_count()) return 0;
    const unsigned int count = s.get_item_value_count(item);
    const unsigned int n = max_count < count ? max_count : count;
    if (values) {
        const void* run = s.get_item_values(item);
        for (unsigned int k = 0; k < n; ++k) values[k] = PropertyElement::convert<R>(PropertyElement::load<T>(run, k));
    }
    property_zeros(du, n);
    property_zeros(dv, n);
    property_zeros(dw, n);
    return n;
}

// The linear interpolant of items a, b, c of s with the weights
// 1 - wb - wc, wb and wc (single precision; double for doubles), summed as
// (a wa + b wb) + c wc, and du, dv the differences item[pair[0]] -
// item[pair[1]] of the stored values; n = the least of max_count and the
// items' value counts, returned; 0 (nothing written) for an item beyond the
// values.
template <class T, class R>
unsigned int property_interpolate(const ResourceProperty& s, const unsigned int (&item)[3], const float& wb,
                                  const float& wc, const unsigned int (&du_pair)[2], const unsigned int (&dv_pair)[2],
                                  R* values, R* du, R* dv, R* dw, const unsigned int& max_count)
{
    using namespace PropertyElement;
    for (unsigned int k = 0; k < 3; ++k)
        if (item[k] >= s.get_item_count()) return 0;
    const float wa = 1.0f - wb - wc;
    unsigned int n = max_count;
    for (unsigned int k = 0; k < 3; ++k) {
        const unsigned int count = s.get_item_value_count(item[k]);
        if (count < n) n = count;
    }
    const void* run[3] = {s.get_item_values(item[0]), s.get_item_values(item[1]), s.get_item_values(item[2])};
    for (unsigned int k = 0; k < n; ++k) {
        const T stored[3] = {load<T>(run[0], k), load<T>(run[1], k), load<T>(run[2], k)};
        if (values) {
            typedef Sum<T> S;
            const S sum = (to_sum(stored[0]) * S(wa) + to_sum(stored[1]) * S(wb)) + to_sum(stored[2]) * S(wc);
            values[k] = from_sum<R>(double(sum));
        }
        if (du) du[k] = difference<T, R>(stored[du_pair[0]], stored[du_pair[1]]);
        if (dv) dv[k] = difference<T, R>(stored[dv_pair[0]], stored[dv_pair[1]]);
    }
    property_zeros(dw, n);
    return n;
}

// The constant-kind evaluation of Property for storage type T into R (long
// long or double): item 0 of the sample's values, derivatives zero; 0 for a
// sample without values or without an item.
template <class Property, class T, class R>
unsigned int evaluate_constant(const GeometryProperty& property, const CtxEval&, const GeometryFragment&,
                               const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                               const unsigned int& max_count)
{
    const ResourceProperty* s = static_cast<const Property&>(property).get_sample_values(sample);
    if (!s || s->get_item_count() == 0) return 0;
    const unsigned int count = s->get_item_value_count(0);
    const unsigned int n = max_count < count ? max_count : count;
    if (values) {
        const void* run = s->get_item_values(0);
        for (unsigned int k = 0; k < n; ++k) values[k] = PropertyElement::convert<R>(PropertyElement::load<T>(run, k));
    }
    for (R* d : {du, dv, dw})
        if (d)
            for (unsigned int k = 0; k < n; ++k) d[k] = R(0);
    return n;
}

template <class Property, class T>
unsigned int evaluate_constant_integer(const GeometryProperty& property, const CtxEval& ctx,
                                       const GeometryFragment& fragment, const unsigned int& sample,
                                       long long* values, long long* du, long long* dv, long long* dw,
                                       const unsigned int& max_count)
{
    return evaluate_constant<Property, T, long long>(property, ctx, fragment, sample, values, du, dv, dw, max_count);
}

template <class Property, class T>
unsigned int evaluate_constant_real(const GeometryProperty& property, const CtxEval& ctx,
                                    const GeometryFragment& fragment, const unsigned int& sample, double* values,
                                    double* du, double* dv, double* dw, const unsigned int& max_count)
{
    return evaluate_constant<Property, T, double>(property, ctx, fragment, sample, values, du, dv, dw, max_count);
}

// An integer and a real evaluator, both null when the value type has none.
struct PropertyCallbacks {
    GeometryProperty::EvaluateLongFunction integer = nullptr;
    GeometryProperty::EvaluateDoubleFunction real = nullptr;
};

// The two evaluator families of a kind whose
//     template <class T, class R> static unsigned int evaluate(const GeometryProperty&, const GeometryFragment&,
//         const unsigned int& sample, R* values, R* du, R* dv, R* dw, const unsigned int& max_count);
// serves both result types: Integer<T> and Real<T> for property_callbacks.
template <class Kind>
struct PropertyEvaluators {
    template <class T>
    struct Integer {
        static unsigned int call(const GeometryProperty& property, const CtxEval&, const GeometryFragment& fragment,
                                 const unsigned int& sample, long long* values, long long* du, long long* dv,
                                 long long* dw, const unsigned int& max_count)
        {
            return Kind::template evaluate<T, long long>(property, fragment, sample, values, du, dv, dw, max_count);
        }
        static constexpr GeometryProperty::EvaluateLongFunction function = &call;
    };
    template <class T>
    struct Real {
        static unsigned int call(const GeometryProperty& property, const CtxEval&, const GeometryFragment& fragment,
                                 const unsigned int& sample, double* values, double* du, double* dv, double* dw,
                                 const unsigned int& max_count)
        {
            return Kind::template evaluate<T, double>(property, fragment, sample, values, du, dv, dw, max_count);
        }
        static constexpr GeometryProperty::EvaluateDoubleFunction function = &call;
    };
};

// The pair for a value type from a family of two evaluator templates
// (Integer<T>, Real<T>). CHAR reads as INT_8, WCHAR as UINT_16; with
// shared_64, INT_64 and UINT_64 share the integer evaluator (a bit copy).
template <template <class> class Integer, template <class> class Real, bool shared_64>
PropertyCallbacks property_callbacks(const ResourceProperty::Type& value_type)
{
    using namespace PropertyElement;
    auto pair = [](auto tag) {
        typedef typename decltype(tag)::type T;
        return PropertyCallbacks{Integer<T>::function, Real<T>::function};
    };
    switch (static_cast<uint32_t>(value_type)) {
    case ResourceProperty::INT_8:
    case ResourceProperty::CHAR: return pair(std::type_identity<int8_t>{});
    case ResourceProperty::UINT_8: return pair(std::type_identity<uint8_t>{});
    case ResourceProperty::INT_16: return pair(std::type_identity<int16_t>{});
    case ResourceProperty::UINT_16:
    case ResourceProperty::WCHAR: return pair(std::type_identity<uint16_t>{});
    case ResourceProperty::INT_32: return pair(std::type_identity<int32_t>{});
    case ResourceProperty::UINT_32: return pair(std::type_identity<uint32_t>{});
    case ResourceProperty::INT_64: return pair(std::type_identity<int64_t>{});
    case ResourceProperty::UINT_64: {
        PropertyCallbacks callbacks = pair(std::type_identity<uint64_t>{});
        if (shared_64) callbacks.integer = Integer<int64_t>::function;
        return callbacks;
    }
    case ResourceProperty::FLOAT_16: return pair(std::type_identity<Half>{});
    case ResourceProperty::FLOAT_32: return pair(std::type_identity<float>{});
    case ResourceProperty::FLOAT_64: return pair(std::type_identity<double>{});
    default: return PropertyCallbacks();
    }
}

template <class Property>
struct ConstantIntegerOf {
    template <class T>
    struct F {
        static constexpr GeometryProperty::EvaluateLongFunction function = &evaluate_constant_integer<Property, T>;
    };
};

template <class Property>
struct ConstantRealOf {
    template <class T>
    struct F {
        static constexpr GeometryProperty::EvaluateDoubleFunction function = &evaluate_constant_real<Property, T>;
    };
};

// The constant-kind pair of Property for a value type (the two 64-bit types
// share the integer evaluator); null for a value type outside 0 to 12.
template <class Property>
PropertyCallbacks constant_property_callbacks(const ResourceProperty::Type& value_type)
{
    return property_callbacks<ConstantIntegerOf<Property>::template F, ConstantRealOf<Property>::template F, true>(
        value_type);
}
