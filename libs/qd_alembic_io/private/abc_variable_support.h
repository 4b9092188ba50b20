#pragma once
// The components of object variables: stored values as CoreVariant kinds
// (32-bit integers for the narrow integer types, the unsigned and 64-bit
// kinds as stored, doubles for floats), blended in double and converted
// back toward zero; wide strings as UTF-8.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_math/ruzuz_half_float.h"

namespace abc_variables {

inline bool is_numeric(const Alembic::Util::PlainOldDataType& pod)
{
    namespace Util = Alembic::Util;
    switch (pod) {
    case Util::kBooleanPOD:
    case Util::kUint8POD:
    case Util::kInt8POD:
    case Util::kUint16POD:
    case Util::kInt16POD:
    case Util::kUint32POD:
    case Util::kInt32POD:
    case Util::kUint64POD:
    case Util::kInt64POD:
    case Util::kFloat16POD:
    case Util::kFloat32POD:
    case Util::kFloat64POD: return true;
    default: return false;
    }
}

template <class T>
T load(const unsigned char* bytes, const size_t& k)
{
    T value;
    std::memcpy(&value, bytes + k * sizeof(T), sizeof(T));
    return value;
}

// Component k of a numeric value as its variant kind.
inline CoreVariant component(const Alembic::Util::PlainOldDataType& pod, const unsigned char* bytes, const size_t& k)
{
    namespace Util = Alembic::Util;
    switch (pod) {
    case Util::kBooleanPOD:
    case Util::kUint8POD: return CoreVariant(static_cast<int>(load<uint8_t>(bytes, k)));
    case Util::kInt8POD: return CoreVariant(static_cast<int>(load<int8_t>(bytes, k)));
    case Util::kUint16POD: return CoreVariant(static_cast<int>(load<uint16_t>(bytes, k)));
    case Util::kInt16POD: return CoreVariant(static_cast<int>(load<int16_t>(bytes, k)));
    case Util::kUint32POD: return CoreVariant(static_cast<unsigned int>(load<uint32_t>(bytes, k)));
    case Util::kInt32POD: return CoreVariant(static_cast<int>(load<int32_t>(bytes, k)));
    case Util::kUint64POD: return CoreVariant(static_cast<unsigned long long>(load<uint64_t>(bytes, k)));
    case Util::kInt64POD: return CoreVariant(static_cast<long long>(load<int64_t>(bytes, k)));
    case Util::kFloat16POD:
        return CoreVariant(static_cast<double>(RUzuzHalfFloatConverter::convert_half_to_float(load<uint16_t>(bytes, k))));
    case Util::kFloat32POD: return CoreVariant(static_cast<double>(load<float>(bytes, k)));
    case Util::kFloat64POD: return CoreVariant(load<double>(bytes, k));
    default: return CoreVariant();
    }
}

// A blended double back in an integer type: toward zero, clamped, NaN 0.
template <class T>
T to_integer(const double& value)
{
    if (!(value == value)) return T(0);
    if (value <= static_cast<double>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
    if (value >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

template <class T>
double blend_of(const unsigned char* a, const unsigned char* b, const size_t& k, const double& w)
{
    return static_cast<double>(load<T>(b, k)) * w + static_cast<double>(load<T>(a, k)) * (1.0 - w);
}

// Component k blended between two values: c1 * w + c0 * (1 - w) in double,
// converted back to the stored type, then to its variant kind.
inline CoreVariant blend_component(const Alembic::Util::PlainOldDataType& pod, const unsigned char* a,
                                   const unsigned char* b, const size_t& k, const double& w)
{
    namespace Util = Alembic::Util;
    switch (pod) {
    case Util::kBooleanPOD:
    case Util::kUint8POD: return CoreVariant(static_cast<int>(to_integer<uint8_t>(blend_of<uint8_t>(a, b, k, w))));
    case Util::kInt8POD: return CoreVariant(static_cast<int>(to_integer<int8_t>(blend_of<int8_t>(a, b, k, w))));
    case Util::kUint16POD: return CoreVariant(static_cast<int>(to_integer<uint16_t>(blend_of<uint16_t>(a, b, k, w))));
    case Util::kInt16POD: return CoreVariant(static_cast<int>(to_integer<int16_t>(blend_of<int16_t>(a, b, k, w))));
    case Util::kUint32POD:
        return CoreVariant(static_cast<unsigned int>(to_integer<uint32_t>(blend_of<uint32_t>(a, b, k, w))));
    case Util::kInt32POD: return CoreVariant(static_cast<int>(to_integer<int32_t>(blend_of<int32_t>(a, b, k, w))));
    case Util::kUint64POD:
        return CoreVariant(static_cast<unsigned long long>(to_integer<uint64_t>(blend_of<uint64_t>(a, b, k, w))));
    case Util::kInt64POD: return CoreVariant(static_cast<long long>(to_integer<int64_t>(blend_of<int64_t>(a, b, k, w))));
    case Util::kFloat16POD: {
        const double h0 = RUzuzHalfFloatConverter::convert_half_to_float(load<uint16_t>(a, k));
        const double h1 = RUzuzHalfFloatConverter::convert_half_to_float(load<uint16_t>(b, k));
        const unsigned short h =
            RUzuzHalfFloatConverter::convert_float_to_half(static_cast<float>(h1 * w + h0 * (1.0 - w)));
        return CoreVariant(static_cast<double>(RUzuzHalfFloatConverter::convert_half_to_float(h)));
    }
    case Util::kFloat32POD: return CoreVariant(static_cast<double>(static_cast<float>(blend_of<float>(a, b, k, w))));
    case Util::kFloat64POD: return CoreVariant(blend_of<double>(a, b, k, w));
    default: return CoreVariant();
    }
}

// Wide text as UTF-8; a code outside Unicode (or a lone surrogate) as U+FFFD.
inline CoreString to_utf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        uint32_t code = static_cast<uint32_t>(c);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return CoreString(out.data(), static_cast<unsigned int>(out.size()));
}

template <class Out>
Out convert(const CoreVariant& value);
template <>
inline double convert<double>(const CoreVariant& value)
{
    return value.to_double();
}
// The 64-bit and unsigned kinds keep their values.
template <>
inline long long convert<long long>(const CoreVariant& value)
{
    return value.to_long_long();
}

// The numeric (or string) scalar reader of the variables: the member's
// components at time into variable.values; false without samples or for a
// type outside the table (values then as they were).
bool read_scalar_variable(const Alembic::Abc::ICompoundProperty& parent, const Alembic::Abc::PropertyHeader& header,
                          const double& time, AbcInput::AbcVariable& variable);

}  // namespace abc_variables
