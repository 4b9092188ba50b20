#pragma once
// Keys of a function curve and their identifiers.

#include <cstdint>

#include "qd_base/core_hash.h"
#include "qd_base/core_string.h"

class FCurve;

// Names one key of a curve: 32 bits, 0 names no key. A curve gives its keys
// non-zero ids that stay unique within it; copies of a curve keep them.
class FCurveKeyId {
public:
    constexpr FCurveKeyId() = default;
    constexpr explicit FCurveKeyId(const uint32_t& value) : m_value(value) {}

    constexpr const uint32_t& get_value() const { return m_value; }
    constexpr bool is_valid() const { return m_value != 0; }
    constexpr bool operator==(const FCurveKeyId& other) const { return m_value == other.m_value; }
    constexpr bool operator!=(const FCurveKeyId& other) const { return m_value != other.m_value; }
    constexpr bool operator<(const FCurveKeyId& other) const { return m_value < other.m_value; }
    // For CoreSet and CoreHashTable: the hash of the number.
    uint32_t get_hash() const { return CoreHash::get_hash(static_cast<unsigned long long>(m_value)); }

private:
    uint32_t m_value = 0;
};
static_assert(sizeof(FCurveKeyId) == 4);

// One key: its position x, its value y, its type and its id. The segment
// between two keys takes the type of the key that ends it; the type of the
// first key plays no part.
class FCurveKey {
public:
    enum KeyType : int32_t {
        KEY_TYPE_LINEAR = 0,     // a straight line to the key
        KEY_TYPE_STEP = 1,       // the value of the key before, up to this key
        KEY_TYPE_SMOOTH = 2,     // a cubic through both keys; the slope at each key is that of the
                                 // line through its two neighbours (its one neighbour at the ends)
        KEY_TYPE_EASE = 3,       // a cubic with zero slope at both keys
        KEY_TYPE_STEP_NEXT = 4,  // this key's value right after the key before
        KEY_TYPE_COUNT = 5
    };

    FCurveKey() = default;
    FCurveKey(const double& x, const double& value, const KeyType& type, const FCurveKeyId& id)
        : m_x(x), m_value(value), m_id(id), m_type(type)
    {
    }
    // A copy is detached: writing its value never reaches a curve.
    FCurveKey(const FCurveKey& other) : m_x(other.m_x), m_value(other.m_value), m_id(other.m_id), m_type(other.m_type) {}
    FCurveKey& operator=(const FCurveKey& other)
    {
        m_x = other.m_x;
        m_value = other.m_value;
        m_id = other.m_id;
        m_type = other.m_type;
        return *this;
    }

    const double& get_x() const { return m_x; }
    const double& get_value() const { return m_value; }
    const KeyType& get_type() const { return m_type; }
    const FCurveKeyId& get_id() const { return m_id; }

    // Writes the value in place. On the key that FCurve::get_first_key
    // returned, the curve's lookup table follows; no modification callback
    // runs for such a write.
    void set_value(const double& value);

    // "Linear", "Step", "Smooth", "Ease", "Step Next"; "Unknown" for another value.
    static CoreString get_key_type_ui_name(const KeyType& type);

    bool same_as(const FCurveKey& other) const
    {
        return m_x == other.m_x && m_value == other.m_value && m_id == other.m_id && m_type == other.m_type;
    }

private:
    friend class FCurve;
    double m_x = 0.0;
    double m_value = 0.0;
    FCurve* m_owner = nullptr;  // set on the key handed out by get_first_key
    FCurveKeyId m_id;
    KeyType m_type = KEY_TYPE_LINEAR;
};
