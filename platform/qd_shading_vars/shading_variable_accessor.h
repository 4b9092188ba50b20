#pragma once
// ShadingVariableAccessor: the per-sample values of the shading variables,
// keyed by their global index (ShadingVariableRegister). A hit or a shading
// group points at one; a default-made accessor holds no variable. Values
// are four floats (the first four numbers of the variable, zeros for the
// missing ones); whoever fills the accessor sets them. The library sits
// under the math library, so the value is a record of its own (callers
// copy it into an ShadingVariableValue component by component).

#include <cstdint>

#include "qd_base/core_vector.h"

struct ShadingVariableValue {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

class ShadingVariableAccessor {
public:
    ShadingVariableAccessor() = default;

    unsigned int get_variable_count() const { return m_entries.get_count(); }
    // True, and the value, when the sample carries the variable of that
    // global index; false and value untouched otherwise.
    bool get_value(const uint32_t& index, ShadingVariableValue& value) const;
    bool has_value(const uint32_t& index) const;
    // Sets (or replaces) the variable's value.
    void set_value(const uint32_t& index, const ShadingVariableValue& value);
    // False when the sample did not carry it.
    bool remove_value(const uint32_t& index);
    void clear() { m_entries.remove_all(); }

private:
    struct Entry {
        uint32_t index;
        ShadingVariableValue value;
    };
    // The entry of the index, or where it would go (entries sorted by index).
    unsigned int find(const uint32_t& index) const;

    CoreVector<Entry> m_entries;
};
