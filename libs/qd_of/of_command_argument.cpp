/*
 * Holds one typed value, or an array of one type, and converts it on request to numbers, text,
 * pointers, vectors or matrices. The constructors tag the data with a type and a count and keep
 * plain data as raw bytes, strings in a separate list. A scalar is stored as an array of one, so
 * scalars and arrays share the same element readers. Those readers choose the C++ type from the
 * tag alone, so the tag must match what was stored. A conversion that does not fit gives a zero,
 * null, empty or default result, not an error.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"

using Arg = OfCommandArgument;

namespace {

// store() and read() move these types with memcpy, which is defined only for trivially copyable
// types; a member with its own copy logic would stop the build here.
static_assert(std::is_trivially_copyable_v<RUzuzMatrix4x4<double>>);
static_assert(std::is_trivially_copyable_v<RUzuzVec3<double>>);

// Both range tests lean on the enum order: TYPE_NONE, then the scalar kinds up to TYPE_MATRIX4X4D,
// then the array kinds up to TYPE_ARRAY_MATRIX4X4D. A new kind has to go inside its own block.
bool is_scalar(const Arg::Type& t) { return t > Arg::TYPE_NONE && t <= Arg::TYPE_MATRIX4X4D; }
bool is_array(const Arg::Type& t) { return t > Arg::TYPE_MATRIX4X4D && t <= Arg::TYPE_ARRAY_MATRIX4X4D; }
// Array kinds follow the scalar kinds in the same order, ARRAY_OFFSET apart, so one subtraction
// turns TYPE_ARRAY_INT into TYPE_INT. Scalar kinds and TYPE_NONE come back unchanged.
Arg::Type scalar_of(const Arg::Type& t) { return is_array(t) ? Arg::Type(t - Arg::ARRAY_OFFSET) : t; }

// A numeric cast that never leaves the target's range: a float out of range
// saturates and NaN reads as 0, where a plain cast is undefined.
template <class T, class S> T numeric_cast(const S& v)
{
    if constexpr (std::is_same_v<T, bool>) {
        // Two comparisons instead of v != 0, because NaN != 0 is true while both of these are
        // false for NaN. 0.5 still gives true.
        if constexpr (std::is_floating_point_v<S>) return v < 0 || v > 0;
        else return v != 0;
    } else if constexpr (std::is_floating_point_v<S> && std::is_integral_v<T>) {
        // Has to come before the range tests: NaN fails both comparisons and would reach the cast.
        if (std::isnan(v)) return 0;
        if (v <= static_cast<S>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
        // The limit is compared in the source type, where it may round up: as a float, the int
        // maximum 2147483647 becomes 2147483648. The >= catches that value too, so 3e9f gives
        // 2147483647 and only values that fit reach the cast.
        if (v >= static_cast<S>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    } else if constexpr (std::is_same_v<S, double> && std::is_same_v<T, float>) {
        // A finite double beyond the float range, such as 1e39, becomes an infinity of the same
        // sign. Infinities and NaN fail isfinite and go through the cast below.
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
            return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        return static_cast<float>(v);
    } else {
        // Integer sources are not clamped: 300 read as unsigned char gives 44.
        return static_cast<T>(v);
    }
}

// The order of the tests matters: bool counts as unsigned, and char does on some platforms, so
// both are picked out before the is_unsigned_v test.
template <class T> T from_text(const CoreString& s)
{
    if constexpr (std::is_same_v<T, bool>) return s.to_bool();
    else if constexpr (std::is_same_v<T, char>) return s.to_char();
    else if constexpr (std::is_same_v<T, float>) return s.to_float();
    else if constexpr (std::is_same_v<T, double>) return s.to_double();
    else if constexpr (std::is_unsigned_v<T>) return static_cast<T>(s.to_uint());
    else return static_cast<T>(s.to_int());
}

// Each pointer is read back as the type it was stored as and only then converted to OfItem*, so
// the compiler can apply any base-class offset. Reading the bytes directly as OfItem* would skip
// that step.
OfItem* as_item(const Arg& a, const Arg::Type& kind, const unsigned int& i)
{
    switch (kind) {
    case Arg::TYPE_ITEM: return a.read<OfItem*>(i);
    case Arg::TYPE_OBJECT: return a.read<OfObject*>(i);
    case Arg::TYPE_CONTEXT: return a.read<OfContext*>(i);
    default: return nullptr;
    }
}

// "(a, b, ...)" from count components in storage order.
template <class T> void append_components(CoreString& text, const T* values, const unsigned int& count)
{
    text += "(";
    for (unsigned int i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += values[i];
    }
    text += ")";
}

} // namespace

// Copies the bytes out instead of casting the buffer pointer, so alignment does not matter.
// Nothing is checked: index must be below m_count and T must be the type given to store(). For
// doubles, index 2 starts at byte 16.
template <class T> T OfCommandArgument::read(const unsigned int& index) const
{
    T value;
    std::memcpy(static_cast<void*>(&value), m_bytes.data() + sizeof(T) * index, sizeof(T));
    return value;
}

// Takes a copy, so the caller's data may go away afterwards. For pointer kinds only the pointer is
// copied; the object itself has to live as long as it is used through this argument.
template <class T> void OfCommandArgument::store(const Type& type, const T* values, const unsigned int& count)
{
    m_type = type;
    m_count = count;
    // Strings manage their own memory and cannot be copied as bytes, so they go to m_strings and
    // m_bytes is left alone.
    if constexpr (std::is_same_v<T, CoreString>) {
        m_strings.assign(values, values + count);
    } else {
        m_bytes.resize(sizeof(T) * count);
        // An empty array may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (count) std::memcpy(m_bytes.data(), static_cast<const void*>(values), sizeof(T) * count);
    }
}

// Each use defines one constructor and fixes the pairing of C++ type and tag that to_number() and
// element_text() rely on.
#define OF_ARG_SCALAR(T, TYPE) \
    OfCommandArgument::OfCommandArgument(const T& value) { store(TYPE, &value, 1); }
#define OF_ARG_ARRAY(T, TYPE) \
    OfCommandArgument::OfCommandArgument(const CoreBasicArray<T>& values) { store(TYPE, values.get_data(), values.get_count()); }

OF_ARG_SCALAR(bool, TYPE_BOOL)
OF_ARG_SCALAR(char, TYPE_CHAR)
OF_ARG_SCALAR(unsigned char, TYPE_UCHAR)
OF_ARG_SCALAR(short, TYPE_SHORT)
OF_ARG_SCALAR(unsigned short, TYPE_USHORT)
OF_ARG_SCALAR(int, TYPE_INT)
OF_ARG_SCALAR(unsigned int, TYPE_UINT)
OF_ARG_SCALAR(float, TYPE_FLOAT)
OF_ARG_SCALAR(double, TYPE_DOUBLE)
OF_ARG_SCALAR(RUzuzVec2<int>, TYPE_VEC2I)
OF_ARG_SCALAR(RUzuzVec2<double>, TYPE_VEC2D)
OF_ARG_SCALAR(RUzuzVec3<double>, TYPE_VEC3D)
OF_ARG_SCALAR(RUzuzMatrix4x4<double>, TYPE_MATRIX4X4D)
OF_ARG_SCALAR(CoreString, TYPE_STRING)
OF_ARG_ARRAY(bool, TYPE_ARRAY_BOOL)
OF_ARG_ARRAY(char, TYPE_ARRAY_CHAR)
OF_ARG_ARRAY(unsigned char, TYPE_ARRAY_UCHAR)
OF_ARG_ARRAY(short, TYPE_ARRAY_SHORT)
OF_ARG_ARRAY(unsigned short, TYPE_ARRAY_USHORT)
OF_ARG_ARRAY(int, TYPE_ARRAY_INT)
OF_ARG_ARRAY(unsigned int, TYPE_ARRAY_UINT)
OF_ARG_ARRAY(float, TYPE_ARRAY_FLOAT)
OF_ARG_ARRAY(double, TYPE_ARRAY_DOUBLE)
OF_ARG_ARRAY(CoreString, TYPE_ARRAY_STRING)
OF_ARG_ARRAY(OfItem*, TYPE_ARRAY_ITEM)
OF_ARG_ARRAY(OfObject*, TYPE_ARRAY_OBJECT)
OF_ARG_ARRAY(OfContext*, TYPE_ARRAY_CONTEXT)
OF_ARG_ARRAY(RUzuzVec2<int>, TYPE_ARRAY_VEC2I)
OF_ARG_ARRAY(RUzuzVec2<double>, TYPE_ARRAY_VEC2D)
OF_ARG_ARRAY(RUzuzVec3<double>, TYPE_ARRAY_VEC3D)
OF_ARG_ARRAY(RUzuzMatrix4x4<double>, TYPE_ARRAY_MATRIX4X4D)
#undef OF_ARG_SCALAR
#undef OF_ARG_ARRAY

OfCommandArgument::OfCommandArgument(const char* value)
{
    // A null pointer is taken as empty text, so the result is still a TYPE_STRING with a count of
    // 1.
    const CoreString text(value ? value : "");
    store(TYPE_STRING, &text, 1);
}
OfCommandArgument::OfCommandArgument(OfItem* value) { store(TYPE_ITEM, &value, 1); }
OfCommandArgument::OfCommandArgument(OfObject* value) { store(TYPE_OBJECT, &value, 1); }
OfCommandArgument::OfCommandArgument(OfContext* value) { store(TYPE_CONTEXT, &value, 1); }
OfCommandArgument::OfCommandArgument(const CoreBasicArray<char*>& values)
{
    // Fills the fields without store(), which expects ready CoreString objects. Null entries
    // become empty strings, so the positions stay the same.
    m_type = TYPE_ARRAY_STRING;
    m_count = values.get_count();
    m_strings.reserve(m_count);
    for (const char* text : values) m_strings.emplace_back(text ? text : "");
}

// Gives one element as an argument of its own, with the scalar kind and a count of 1. An index
// past the end gives a default-made argument. On a scalar, index 0 gives a copy of the value.
OfCommandArgument OfCommandArgument::operator[](const unsigned int& index) const
{
    if (index >= m_count) return OfCommandArgument();
    OfCommandArgument out;
    out.m_type = scalar_of(m_type);
    out.m_count = 1;
    if (out.m_type == TYPE_STRING) {
        out.m_strings.push_back(m_strings[index]);
    } else {
        // The element size comes from the data itself, so no switch over the kinds is needed;
        // m_count is not zero here because index is below it. Three doubles take 24 bytes, so size
        // is 8 and element 1 covers bytes 8 to 15.
        const size_t size = m_bytes.size() / m_count;
        out.m_bytes.assign(m_bytes.begin() + static_cast<long>(size * index), m_bytes.begin() + static_cast<long>(size * (index + 1)));
    }
    return out;
}

CoreString OfCommandArgument::get_type_name(const Type& type)
{
    // Indexed by the enum value, so the entries must keep the order of the enum and a new type
    // needs its entry at the same position.
    static const char* const names[] = {
        "TYPE_NONE", "TYPE_BOOL", "TYPE_CHAR", "TYPE_UCHAR", "TYPE_SHORT", "TYPE_USHORT", "TYPE_INT", "TYPE_UINT",
        "TYPE_FLOAT", "TYPE_DOUBLE", "TYPE_STRING", "TYPE_UNKNOWN", "TYPE_OBJECT", "TYPE_CONTEXT", "TYPE_VEC2I",
        "TYPE_VEC2D", "TYPE_VEC3D", "TYPE_MATRIX4X4D", "TYPE_ARRAY_BOOL", "TYPE_ARRAY_CHAR", "TYPE_ARRAY_UCHAR",
        "TYPE_ARRAY_SHORT", "TYPE_ARRAY_USHORT", "TYPE_ARRAY_INT", "TYPE_ARRAY_UINT", "TYPE_ARRAY_FLOAT",
        "TYPE_ARRAY_DOUBLE", "TYPE_ARRAY_STRING", "TYPE_UNKNOWN", "TYPE_ARRAY_OBJECT", "TYPE_ARRAY_CONTEXT",
        "TYPE_ARRAY_VEC2I", "TYPE_ARRAY_VEC2D", "TYPE_ARRAY_VEC3D", "TYPE_ARRAY_MATRIX4X4D",
    };
    // Guards the table lookup against numbers cast to Type from outside the enum.
    if (type < 0 || type > TYPE_ARRAY_MATRIX4X4D) return "TYPE_UNKNOWN";
    return names[type];
}

// Element index read as a number by the element kind; 0 for a kind that
// holds no number.
template <class T> T OfCommandArgument::to_number(const unsigned int& index) const
{
    switch (scalar_of(m_type)) {
    case TYPE_BOOL: return numeric_cast<T>(static_cast<unsigned char>(read<bool>(index)));
    case TYPE_CHAR: return numeric_cast<T>(read<char>(index));
    case TYPE_UCHAR: return numeric_cast<T>(read<unsigned char>(index));
    case TYPE_SHORT: return numeric_cast<T>(read<short>(index));
    case TYPE_USHORT: return numeric_cast<T>(read<unsigned short>(index));
    case TYPE_INT: return numeric_cast<T>(read<int>(index));
    case TYPE_UINT: return numeric_cast<T>(read<unsigned int>(index));
    case TYPE_FLOAT: return numeric_cast<T>(read<float>(index));
    case TYPE_DOUBLE: return numeric_cast<T>(read<double>(index));
    case TYPE_STRING: return from_text<T>(m_strings[index]);
    default: return T();
    }
}

// An array does not convert to a single number, even when it has just one element; it gives 0, as
// an empty argument does.
#define OF_ARG_NUMBER(T)                                                  \
    OfCommandArgument::operator T() const                                 \
    {                                                                     \
        if (m_count == 0 || !is_scalar(m_type)) return static_cast<T>(0); \
        return to_number<T>(0);                                           \
    }
OF_ARG_NUMBER(bool)
OF_ARG_NUMBER(char)
OF_ARG_NUMBER(unsigned char)
OF_ARG_NUMBER(short)
OF_ARG_NUMBER(unsigned short)
OF_ARG_NUMBER(int)
OF_ARG_NUMBER(unsigned int)
OF_ARG_NUMBER(float)
OF_ARG_NUMBER(double)
#undef OF_ARG_NUMBER

OfCommandArgument::operator OfItem*() const { return m_count ? as_item(*this, m_type, 0) : nullptr; }
// The kind has to match exactly: a value stored as TYPE_ITEM gives null here even if the item is
// in fact an object, while the OfItem* conversion above accepts the three pointer kinds.
OfCommandArgument::operator OfObject*() const { return m_count && m_type == TYPE_OBJECT ? read<OfObject*>(0) : nullptr; }
OfCommandArgument::operator OfContext*() const { return m_count && m_type == TYPE_CONTEXT ? read<OfContext*>(0) : nullptr; }

// This getter and the three after it do not convert between kinds: a TYPE_VEC2D value asked for as
// vec2i gives the default vector, not a truncated one.
RUzuzVec2<int> OfCommandArgument::get_as_ruzuz_vec2i() const
{
    return m_count && m_type == TYPE_VEC2I ? read<RUzuzVec2<int>>(0) : RUzuzVec2<int>();
}
RUzuzVec2<double> OfCommandArgument::get_as_ruzuz_vec2d() const
{
    return m_count && m_type == TYPE_VEC2D ? read<RUzuzVec2<double>>(0) : RUzuzVec2<double>();
}
RUzuzVec3<double> OfCommandArgument::get_as_ruzuz_vec3d() const
{
    return m_count && m_type == TYPE_VEC3D ? read<RUzuzVec3<double>>(0) : RUzuzVec3<double>();
}
RUzuzMatrix4x4<double> OfCommandArgument::get_as_ruzuz_matrix4x4d() const
{
    // Built once and copied out whenever the argument does not hold a single matrix.
    static const RUzuzMatrix4x4<double> s_identity;
    return m_count && m_type == TYPE_MATRIX4X4D ? read<RUzuzMatrix4x4<double>>(0) : s_identity;
}

// The text of element index read as the scalar kind.
CoreString OfCommandArgument::element_text(const Type& kind, const unsigned int& index) const
{
    CoreString text;
    // The kind is passed in because for an array m_type names the array kind, while the cases here
    // are the scalar ones.
    switch (kind) {
    case TYPE_BOOL: text += read<bool>(index); break;
    case TYPE_CHAR: text += read<char>(index); break;
    case TYPE_UCHAR: text += read<unsigned char>(index); break;
    case TYPE_SHORT: text += read<short>(index); break;
    case TYPE_USHORT: text += read<unsigned short>(index); break;
    case TYPE_INT: text += read<int>(index); break;
    case TYPE_UINT: text += read<unsigned int>(index); break;
    case TYPE_FLOAT: text += read<float>(index); break;
    case TYPE_DOUBLE: text += read<double>(index); break;
    case TYPE_STRING: text = m_strings[index]; break;
    case TYPE_ITEM:
    case TYPE_OBJECT:
    case TYPE_CONTEXT:
        // A null pointer leaves the text empty.
        if (const OfItem* item = as_item(*this, kind, index)) text = item->get_full_name();
        break;
    case TYPE_VEC2I: {
        const auto v = read<RUzuzVec2<int>>(index);
        const int c[] = {v.x, v.y};
        append_components(text, c, 2);
        break;
    }
    case TYPE_VEC2D: {
        const auto v = read<RUzuzVec2<double>>(index);
        const double c[] = {v.x, v.y};
        append_components(text, c, 2);
        break;
    }
    case TYPE_VEC3D: {
        const auto v = read<RUzuzVec3<double>>(index);
        const double c[] = {v.x, v.y, v.z};
        append_components(text, c, 3);
        break;
    }
    case TYPE_MATRIX4X4D: {
        const auto m = read<RUzuzMatrix4x4<double>>(index);
        double c[16];
        // The first index moves slowest: i = 6 reads m.m[1][2].
        for (unsigned int i = 0; i < 16; ++i) c[i] = m.m[i / 4][i % 4];
        append_components(text, c, 16);
        break;
    }
    default: break;
    }
    return text;
}

OfCommandArgument::operator CoreString() const
{
    // Arrays give empty text here; their elements are reached through the CoreArray<CoreString>
    // conversion.
    if (m_count == 0 || !is_scalar(m_type)) return CoreString();
    return element_text(m_type, 0);
}

template <class T> CoreArray<T> OfCommandArgument::to_number_array() const
{
    // The result has m_count elements whether or not the kind fits, so its length does not tell
    // that values were converted. The range test takes TYPE_ARRAY_BOOL to TYPE_ARRAY_STRING as one
    // unbroken run of the enum.
    CoreArray<T> out(m_count);
    if (m_type >= TYPE_ARRAY_BOOL && m_type <= TYPE_ARRAY_STRING)
        for (unsigned int i = 0; i < m_count; ++i) out[i] = to_number<T>(i);
    return out;
}

template <class T> CoreArray<T> OfCommandArgument::to_same_kind_array(const Type& array_type) const
{
    // read() copies raw bytes, so only the exact array type may pass; even TYPE_ARRAY_OBJECT is
    // not read as OfItem*.
    CoreArray<T> out(m_count);
    if (m_type == array_type)
        for (unsigned int i = 0; i < m_count; ++i) out[i] = read<T>(i);
    return out;
}

#define OF_ARG_NUMBER_ARRAY(T) \
    OfCommandArgument::operator CoreArray<T>() const { return to_number_array<T>(); }
OF_ARG_NUMBER_ARRAY(bool)
OF_ARG_NUMBER_ARRAY(char)
OF_ARG_NUMBER_ARRAY(unsigned char)
OF_ARG_NUMBER_ARRAY(short)
OF_ARG_NUMBER_ARRAY(unsigned short)
OF_ARG_NUMBER_ARRAY(int)
OF_ARG_NUMBER_ARRAY(unsigned int)
OF_ARG_NUMBER_ARRAY(float)
OF_ARG_NUMBER_ARRAY(double)
#undef OF_ARG_NUMBER_ARRAY

#define OF_ARG_KIND_ARRAY(T, TYPE) \
    OfCommandArgument::operator CoreArray<T>() const { return to_same_kind_array<T>(TYPE); }
OF_ARG_KIND_ARRAY(OfItem*, TYPE_ARRAY_ITEM)
OF_ARG_KIND_ARRAY(OfObject*, TYPE_ARRAY_OBJECT)
OF_ARG_KIND_ARRAY(OfContext*, TYPE_ARRAY_CONTEXT)
OF_ARG_KIND_ARRAY(RUzuzVec2<int>, TYPE_ARRAY_VEC2I)
OF_ARG_KIND_ARRAY(RUzuzVec2<double>, TYPE_ARRAY_VEC2D)
OF_ARG_KIND_ARRAY(RUzuzVec3<double>, TYPE_ARRAY_VEC3D)
#undef OF_ARG_KIND_ARRAY

OfCommandArgument::operator CoreArray<RUzuzMatrix4x4<double>>() const
{
    // Elements not read stay at the zero matrix.
    CoreArray<RUzuzMatrix4x4<double>> out(m_count, RUzuzMatrix4x4<double>::zero());
    if (m_type == TYPE_ARRAY_MATRIX4X4D)
        for (unsigned int i = 0; i < m_count; ++i) out[i] = read<RUzuzMatrix4x4<double>>(i);
    return out;
}

OfCommandArgument::operator CoreArray<CoreString>() const
{
    CoreArray<CoreString> out(m_count);
    // Unlike the number arrays, this takes every array kind: pointers give full names, vectors and
    // matrices their components in parentheses.
    if (is_array(m_type))
        for (unsigned int i = 0; i < m_count; ++i) out[i] = element_text(scalar_of(m_type), i);
    return out;
}
