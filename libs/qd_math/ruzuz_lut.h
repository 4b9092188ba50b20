#pragma once
// RUzuzLut1: a one-dimensional table of values at evenly spaced positions.
// Readers take its entry count and values and do their own look-up.

#include <cstdint>

#include "qd_base/core_array.h"

template <typename T>
class RUzuzLut1 {
public:
    RUzuzLut1() = default;
    RUzuzLut1(const T* values, const uint32_t& count) { set_values(values, count); }

    void set_values(const T* values, const uint32_t& count) { m_values.copy_from(values, count); }
    void clear() { m_values.clear(); }

    const uint32_t& get_count() const { return m_values.get_count(); }
    const T* get_values() const { return m_values.get_data(); }
    const T& operator[](const uint32_t& index) const { return m_values[index]; }

private:
    CoreArray<T> m_values;
};
