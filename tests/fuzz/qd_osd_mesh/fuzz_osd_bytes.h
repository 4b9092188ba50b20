#pragma once
// The reader of fuzz input shared by the OpenSubdiv mesh targets.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "qd_base/core_array.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t below(const uint32_t& n) { return n ? byte() % n : 0; }
    // Mostly small indices, now and then none or far past the end.
    uint32_t index(const uint32_t& count)
    {
        const uint8_t b = byte();
        if (b == 255) return 0xFFFFFFFFu;
        if (b == 254) return count + 1000;
        return b % (count + 2);
    }
    float number()
    {
        const uint8_t b = byte();
        switch (b) {
            case 255: return std::numeric_limits<float>::quiet_NaN();
            case 254: return std::numeric_limits<float>::infinity();
            case 253: return -1.0f;
            default: return float(b) / 16.0f - 4.0f;
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

template <class T>
CoreArray<T> array(const std::vector<T>& items)
{
    return CoreArray<T>(CoreBasicArray<T>(const_cast<T*>(items.data()), static_cast<unsigned int>(items.size())));
}

} // namespace
