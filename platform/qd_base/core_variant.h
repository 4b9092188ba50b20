/*
 * Holds one value of a kind chosen at construction and converts it on request. Each constructor
 * sets a type tag and stores the value in a union, or in a separate string for text, and each
 * reader switches on that tag to pick the storage. Integer reads mostly go through to_long_long(),
 * with separate paths for unsigned 64-bit values, doubles and text where that route would lose
 * information. Equality compares tag and value without converting.
 */
#pragma once
// A copyable typed value: empty (TYPE_NONE) when default-constructed.
// Conversions between the number types and text follow CoreString's rules.

#include <climits>
#include <cstdint>
#include <utility>

#include "qd_base/core_string.h"

class CoreVariant {
public:
    // Callers test the kind by number: 1 bool, 2 integer, 3 double and
    // 4 string keep these values; other kinds come after them.
    enum Type {
        TYPE_NONE = 0,
        TYPE_BOOL = 1,
        TYPE_INT = 2,         // 32-bit
        TYPE_DOUBLE = 3,
        TYPE_STRING = 4,
        TYPE_UINT = 5,        // 32-bit
        TYPE_LONG_LONG = 6,   // 64-bit
        TYPE_ULONG_LONG = 7,  // 64-bit
        TYPE_POINTER = 8
    };

    CoreVariant() : m_type(TYPE_NONE) { m_value.u = 0; }
    CoreVariant(const bool& v) : m_type(TYPE_BOOL) { m_value.b = v; }
    CoreVariant(const int& v) : m_type(TYPE_INT) { m_value.i = v; }
    CoreVariant(const unsigned int& v) : m_type(TYPE_UINT) { m_value.u = v; }
    // long is stored as a 64-bit kind whatever its width on the platform, so get_type() gives the
    // same answer everywhere.
    CoreVariant(const long& v) : m_type(TYPE_LONG_LONG) { m_value.ll = v; }
    CoreVariant(const unsigned long& v) : m_type(TYPE_ULONG_LONG) { m_value.ull = v; }
    CoreVariant(const long long& v) : m_type(TYPE_LONG_LONG) { m_value.ll = v; }
    CoreVariant(const unsigned long long& v) : m_type(TYPE_ULONG_LONG) { m_value.ull = v; }
    // Widening is exact, but to_string() then prints the shortest double: 0.1f gives
    // 0.10000000149011612.
    CoreVariant(const float& v) : m_type(TYPE_DOUBLE) { m_value.d = v; }
    CoreVariant(const double& v) : m_type(TYPE_DOUBLE) { m_value.d = v; }
    // Without this overload a string literal would pick the bool constructor, because
    // pointer-to-bool is a built-in conversion and beats one through a string class.
    CoreVariant(const char* v) : m_type(TYPE_STRING), m_string(v) { m_value.u = 0; }
    CoreVariant(const CoreBasicString& v) : m_type(TYPE_STRING), m_string(v) { m_value.u = 0; }
    CoreVariant(const CoreString& v) : m_type(TYPE_STRING), m_string(v) { m_value.u = 0; }
    // Only the address is kept; the variant never deletes what it points to.
    CoreVariant(void* v) : m_type(TYPE_POINTER) { m_value.p = v; }
    CoreVariant(const CoreVariant&) = default;
    // The tag is copied, not reset, so a moved-from variant still reports its old type.
    CoreVariant(CoreVariant&&) noexcept = default;
    CoreVariant& operator=(const CoreVariant&) = default;
    CoreVariant& operator=(CoreVariant&&) noexcept = default;

    const Type& get_type() const { return m_type; }
    bool is_empty() const { return m_type == TYPE_NONE; }
    // Goes by type, not content: a bool counts as a number, the text "12" does not.
    bool is_number() const { return m_type != TYPE_NONE && m_type != TYPE_STRING && m_type != TYPE_POINTER; }
    void clear() { *this = CoreVariant(); }

    bool to_bool() const
    {
        switch (m_type) {
        case TYPE_STRING: return m_string.to_bool();
        case TYPE_POINTER: return m_value.p != nullptr;
        // Tested directly, since the integer route would truncate 0.5 to 0 and give false. NaN
        // gives true.
        case TYPE_DOUBLE: return m_value.d != 0.0;
        default: return to_long_long() != 0;
        }
    }
    long long to_long_long() const
    {
        switch (m_type) {
        case TYPE_BOOL: return m_value.b ? 1 : 0;
        case TYPE_INT: return m_value.i;
        case TYPE_UINT: return m_value.u;
        case TYPE_LONG_LONG: return m_value.ll;
        // Values above LLONG_MAX wrap: 18446744073709551615 becomes -1.
        case TYPE_ULONG_LONG: return static_cast<long long>(m_value.ull);
        case TYPE_DOUBLE: return double_to_long_long(m_value.d);
        case TYPE_STRING: return m_string.to_longlong();
        default: return 0;
        }
    }
    unsigned long long to_ulong_long() const
    {
        if (m_type == TYPE_ULONG_LONG) return m_value.ull;
        if (m_type == TYPE_STRING) return m_string.to_ulonglong();
        if (m_type == TYPE_DOUBLE) return double_to_ulong_long(m_value.d);
        // Negative integers wrap, so int -1 gives 18446744073709551615, whereas a double of -1.0
        // gives 0.
        return static_cast<unsigned long long>(to_long_long());
    }
    // Keeps the low 32 bits without saturating: 4294967297 gives 1.
    int to_int() const { return static_cast<int>(to_long_long()); }
    unsigned int to_uint() const { return static_cast<unsigned int>(to_ulong_long()); }
    double to_double() const
    {
        switch (m_type) {
        case TYPE_DOUBLE: return m_value.d;
        // Going through to_long_long() would turn values above LLONG_MAX negative.
        case TYPE_ULONG_LONG: return static_cast<double>(m_value.ull);
        case TYPE_STRING: return m_string.to_double();
        default: return static_cast<double>(to_long_long());
        }
    }
    float to_float() const { return static_cast<float>(to_double()); }
    void* to_pointer() const { return m_type == TYPE_POINTER ? m_value.p : nullptr; }
    // Text of the value: numbers in decimal (doubles shortest), bools "true"/"false".
    CoreString to_string() const
    {
        CoreString s;
        switch (m_type) {
        case TYPE_BOOL: s += m_value.b; break;
        case TYPE_INT: s += m_value.i; break;
        case TYPE_UINT: s += m_value.u; break;
        case TYPE_LONG_LONG: s += m_value.ll; break;
        case TYPE_ULONG_LONG: s += m_value.ull; break;
        case TYPE_DOUBLE: s += m_value.d; break;
        case TYPE_STRING: return m_string;
        // Appended as a decimal address; a bare void* would convert to bool and append "true".
        case TYPE_POINTER: s += static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m_value.p)); break;
        default: break;
        }
        return s;
    }
    // The stored text (the null string unless the type is TYPE_STRING).
    const CoreString& get_string() const { return m_type == TYPE_STRING ? m_string : CoreString::get_null_string(); }

    // Same type and value.
    friend bool operator==(const CoreVariant& a, const CoreVariant& b)
    {
        // No conversion takes place, so int 1, unsigned 1 and double 1.0 all differ from one
        // another.
        if (a.m_type != b.m_type) return false;
        switch (a.m_type) {
        case TYPE_NONE: return true;
        case TYPE_BOOL: return a.m_value.b == b.m_value.b;
        case TYPE_INT: return a.m_value.i == b.m_value.i;
        case TYPE_UINT: return a.m_value.u == b.m_value.u;
        case TYPE_LONG_LONG: return a.m_value.ll == b.m_value.ll;
        case TYPE_ULONG_LONG: return a.m_value.ull == b.m_value.ull;
        // A variant holding NaN is unequal even to itself.
        case TYPE_DOUBLE: return a.m_value.d == b.m_value.d;
        case TYPE_STRING: return a.m_string == b.m_string;
        case TYPE_POINTER: return a.m_value.p == b.m_value.p;
        }
        return false;
    }
    friend bool operator!=(const CoreVariant& a, const CoreVariant& b) { return !(a == b); }

    static const char* get_type_name(const Type& type)
    {
        // Indexed by the enum value, so the order must match Type; a new kind needs its name here
        // and a new upper bound in the check below.
        static const char* const names[] = {"TYPE_NONE",   "TYPE_BOOL",      "TYPE_INT",
                                            "TYPE_DOUBLE", "TYPE_STRING",    "TYPE_UINT",
                                            "TYPE_LONG_LONG", "TYPE_ULONG_LONG", "TYPE_POINTER"};
        return type >= TYPE_NONE && type <= TYPE_POINTER ? names[type] : "TYPE_UNKNOWN";
    }

private:
    // Out-of-range doubles saturate and NaN gives 0, instead of undefined casts.
    static long long double_to_long_long(const double& d)
    {
        if (!(d == d)) return 0;
        // The bound is 2^63, as LLONG_MAX has no exact double. The lower test is strict because
        // -2^63 itself fits.
        if (d >= 9223372036854775808.0) return LLONG_MAX;
        if (d < -9223372036854775808.0) return LLONG_MIN;
        return static_cast<long long>(d);
    }
    static unsigned long long double_to_ulong_long(const double& d)
    {
        // Written as a negation so that NaN is caught along with zero and negatives.
        if (!(d > 0)) return 0;
        if (d >= 18446744073709551616.0) return ULLONG_MAX;
        return static_cast<unsigned long long>(d);
    }

    Type m_type;
    // m_type tells which member is valid; read no other.
    union {
        bool b;
        int i;
        unsigned int u;
        long long ll;
        unsigned long long ull;
        double d;
        void* p;
    } m_value;
    // Kept outside the union so the defaulted copy, move and destructor work; empty for kinds
    // other than TYPE_STRING.
    CoreString m_string;
};
