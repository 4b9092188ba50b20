// Reads a fuzz input a byte at a time; past its end every byte reads 0, so
// a target decodes any input whole.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzBytes {
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool done() const { return m_at >= m_size; }
};
