#pragma once
// CoreIndexArray: an array of 32-bit indices packed into 1, 2, 3 or 4 bytes
// per entry, the fewest that hold the largest index.
//
// Each entry stores its value plus one, so 0 means "no index"
// (0xFFFFFFFF) in any width and a freshly initialised array reads "no
// index" everywhere. Entry i is the 32-bit little-endian word at
// get_data() + i * get_bytes_per_entry(), masked by get_mask(), minus one;
// the buffer has 3 bytes of padding so that word stays inside it for the
// last entry. Writing an index too large for the width widens the array
// rather than losing it.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"

static_assert(std::endian::native == std::endian::little, "entries are stored little-endian");

class CoreIndexArray {
public:
    static constexpr uint32_t NO_INDEX = 0xFFFFFFFFu;
    static constexpr uint32_t PADDING = 3;

    CoreIndexArray() = default;
    CoreIndexArray(const CoreIndexArray& other) { copy_from(other); }
    CoreIndexArray(CoreIndexArray&& other) noexcept { swap(other); }
    ~CoreIndexArray() { delete[] m_data; }
    CoreIndexArray& operator=(const CoreIndexArray& other) {
        if (this != &other) copy_from(other);
        return *this;
    }
    CoreIndexArray& operator=(CoreIndexArray&& other) noexcept {
        if (this != &other) {
            remove_all();
            swap(other);
        }
        return *this;
    }
    void swap(CoreIndexArray& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_count, other.m_count);
        std::swap(m_bytes, other.m_bytes);
        std::swap(m_mask, other.m_mask);
    }

    // count entries wide enough for largest_index, all "no index".
    void init(uint32_t count, uint32_t largest_index) {
        remove_all();
        allocate(count, width_for(largest_index));
    }
    // A copy of count plain values; the width follows their largest index.
    void copy_from(const uint32_t* values, uint32_t count) {
        uint32_t largest = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (values[i] != NO_INDEX && values[i] > largest) largest = values[i];
        }
        copy_from(values, count, largest);
    }
    // As above with the largest index given; a larger value met still fits.
    void copy_from(const uint32_t* values, uint32_t count, uint32_t largest_index) {
        if (m_data && values >= reinterpret_cast<const uint32_t*>(m_data) &&
            values < reinterpret_cast<const uint32_t*>(m_data + m_count * m_bytes + PADDING)) {
            CoreArray<uint32_t> copy;  // values inside our own buffer
            copy.copy_from(values, count);
            copy_from(copy.get_data(), count, largest_index);
            return;
        }
        init(count, largest_index);
        for (uint32_t i = 0; i < count; ++i) set(i, values[i]);
    }
    void copy_from(const CoreBasicArray<unsigned int>& values) { copy_from(values.get_data(), values.get_count()); }
    void copy_from(const CoreBasicArray<unsigned int>& values, uint32_t largest_index) {
        copy_from(values.get_data(), values.get_count(), largest_index);
    }
    // Same entries in the same width.
    void copy_from(const CoreIndexArray& other) {
        if (this == &other) return;
        remove_all();
        if (!other.m_data) return;
        // Sized from other alone: a fresh buffer never overlaps it.
        const size_t size = size_t(other.m_count) * other.m_bytes + PADDING;
        unsigned char* data = new unsigned char[size];
        std::copy_n(other.m_data, size, data);
        m_data = data;
        m_count = other.m_count;
        m_bytes = other.m_bytes;
        m_mask = other.m_mask;
    }
    void remove_all() {
        delete[] m_data;
        m_data = nullptr;
        m_count = 0;
        m_bytes = 1;
        m_mask = 0xFFu;
    }

    uint32_t get(uint32_t i) const {
        uint32_t word;
        std::memcpy(&word, m_data + size_t(i) * m_bytes, 4);
        return (word & m_mask) - 1;
    }
    uint32_t operator[](uint32_t i) const { return get(i); }
    void set(uint32_t i, uint32_t value) {
        const uint32_t stored = value + 1;  // "no index" wraps to 0
        if (stored > m_mask) widen(width_for(value));
        std::memcpy(m_data + size_t(i) * m_bytes, &stored, m_bytes);  // low bytes first
    }
    // count values from position first.
    void get_indices(uint32_t first, uint32_t count, uint32_t* out) const {
        for (uint32_t i = 0; i < count; ++i) out[i] = get(first + i);
    }
    void get_array(CoreArray<unsigned int>& out) const {
        out.set_count(m_count);
        get_indices(0, m_count, out.get_data());
    }

    uint32_t get_count() const { return m_count; }
    bool is_empty() const { return m_count == 0; }
    uint32_t get_bytes_per_entry() const { return m_bytes; }
    uint32_t get_mask() const { return m_mask; }
    const unsigned char* get_data() const { return m_data; }
    uint64_t get_memory_size() const {
        return sizeof(*this) + (m_data ? uint64_t(m_count) * m_bytes + PADDING : 0);
    }

    bool operator==(const CoreIndexArray& other) const {
        if (m_count != other.m_count) return false;
        for (uint32_t i = 0; i < m_count; ++i) {
            if (get(i) != other.get(i)) return false;
        }
        return true;
    }
    bool operator!=(const CoreIndexArray& other) const { return !(*this == other); }

    // Bytes per entry for indices up to largest_index.
    static uint32_t width_for(uint32_t largest_index) {
        const uint64_t stored = uint64_t(largest_index) + 1;
        if (largest_index == NO_INDEX || stored > 0xFFFFFFu) return 4;
        if (stored > 0xFFFFu) return 3;
        if (stored > 0xFFu) return 2;
        return 1;
    }

private:
    static uint32_t mask_for(uint32_t bytes) { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

    void allocate(uint32_t count, uint32_t bytes) {
        m_bytes = bytes;
        m_mask = mask_for(bytes);
        m_count = count;
        const size_t size = size_t(count) * bytes + PADDING;
        m_data = new unsigned char[size]();
    }
    void widen(uint32_t bytes) {
        CoreIndexArray wider;
        wider.allocate(m_count, bytes);
        for (uint32_t i = 0; i < m_count; ++i) {
            const uint32_t stored = get(i) + 1;
            std::memcpy(wider.m_data + size_t(i) * bytes, &stored, bytes);
        }
        swap(wider);
    }

    unsigned char* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_bytes = 1;
    uint32_t m_mask = 0xFFu;
};
