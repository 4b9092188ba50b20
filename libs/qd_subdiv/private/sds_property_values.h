#pragma once
// The per-type rules of subdivision property values, shared by the set-up,
// the patch controls and the evaluation callbacks:
//   read   a stored value as a double (exact up to 2^53 for 64-bit types);
//   sums   of stored values, wide enough for the true mean (64 bits for the
//          8- to 32-bit types, 128 bits for the 64-bit ones, floats in
//          single precision, doubles in double);
//   store  a computed double back: integers truncated toward zero and held
//          at the type's range (NaN gives 0), floats rounded to nearest;
//   output a stored or computed value as double or as a signed 64-bit
//          integer (NaN and values outside that range give -2^63).
// T is the storage type of PropertyElement::Storage (CHAR reads as INT_8,
// WCHAR as UINT_16).

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "qd_math/ruzuz_half_float.h"
#include "qd_polymesh/poly_mesh_property_values.h"
#include "qd_resources/resource_property.h"

namespace sds_values {

using PropertyElement::Half;
using PropertyElement::load;

template <class T>
inline double read(const void* run, const unsigned int& i)
{
    return PropertyElement::to_real(load<T>(run, i));
}

template <class T>
struct SumOf {
    typedef std::conditional_t<std::is_same_v<T, double>, double, float> type;
};
template <> struct SumOf<int8_t> { typedef int64_t type; };
template <> struct SumOf<uint8_t> { typedef int64_t type; };
template <> struct SumOf<int16_t> { typedef int64_t type; };
template <> struct SumOf<uint16_t> { typedef int64_t type; };
template <> struct SumOf<int32_t> { typedef int64_t type; };
template <> struct SumOf<uint32_t> { typedef int64_t type; };
template <> struct SumOf<int64_t> { typedef __int128 type; };
template <> struct SumOf<uint64_t> { typedef __int128 type; };

template <class T>
using Sum = typename SumOf<T>::type;

// A stored value in the sum type.
template <class T>
inline Sum<T> sum_term(const void* run, const unsigned int& i)
{
    const T v = load<T>(run, i);
    if constexpr (std::is_same_v<T, Half>) return PropertyElement::half_to_float(v);
    else return static_cast<Sum<T>>(v);
}

template <class S>
inline double sum_to_double(const S& s)
{
    return static_cast<double>(s);
}

using PropertyElement::to_storage;

// A sum of one stored value, stored back unscaled (a float -0 becomes +0).
template <class T>
inline T sum_to_storage(const Sum<T>& s)
{
    if constexpr (std::is_same_v<T, Half>) return Half{RUzuzHalfFloatConverter::convert_float_to_half(s)};
    else return static_cast<T>(s);
}

// Outputs of a value taken straight from storage.
template <class T>
inline double stored_as_double(const void* run, const unsigned int& i)
{
    return read<T>(run, i);
}

template <class T>
inline long long stored_as_int64(const void* run, const unsigned int& i)
{
    return PropertyElement::to_integer(load<T>(run, i));
}

// Outputs of a value computed in double.
inline long long computed_as_int64(const double& d) { return PropertyElement::truncate(d); }

template <class R>
inline R computed_as(const double& d)
{
    if constexpr (std::is_same_v<R, double>) return d;
    else return computed_as_int64(d);
}

template <class T, class R>
inline R stored_as(const void* run, const unsigned int& i)
{
    if constexpr (std::is_same_v<R, double>) return stored_as_double<T>(run, i);
    else return stored_as_int64<T>(run, i);
}

// Calls f(std::type_identity<T>{}) with the storage type serving a value
// type (CHAR as INT_8, WCHAR as UINT_16) and returns true; false, without a
// call, for a number outside 0 to 12.
template <class F>
inline bool with_storage(const ResourceProperty::Type& type, F&& f)
{
    switch (static_cast<uint32_t>(type)) {
    case ResourceProperty::INT_8:
    case ResourceProperty::CHAR: f(std::type_identity<int8_t>{}); return true;
    case ResourceProperty::UINT_8: f(std::type_identity<uint8_t>{}); return true;
    case ResourceProperty::INT_16: f(std::type_identity<int16_t>{}); return true;
    case ResourceProperty::UINT_16:
    case ResourceProperty::WCHAR: f(std::type_identity<uint16_t>{}); return true;
    case ResourceProperty::INT_32: f(std::type_identity<int32_t>{}); return true;
    case ResourceProperty::UINT_32: f(std::type_identity<uint32_t>{}); return true;
    case ResourceProperty::INT_64: f(std::type_identity<int64_t>{}); return true;
    case ResourceProperty::UINT_64: f(std::type_identity<uint64_t>{}); return true;
    case ResourceProperty::FLOAT_16: f(std::type_identity<Half>{}); return true;
    case ResourceProperty::FLOAT_32: f(std::type_identity<float>{}); return true;
    case ResourceProperty::FLOAT_64: f(std::type_identity<double>{}); return true;
    default: return false;
    }
}

}  // namespace sds_values
