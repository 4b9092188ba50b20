// Scratch memory of one recursion level: the block memory of the core
// library plus one flat buffer that is bump-allocated and only grows.
#pragma once

#include "qd_base/core_scratchpad_memory.h"

#include <cstddef>
#include <memory>

class CtxScratchpad : public CoreScratchpadMemory {
public:
    CtxScratchpad() = default;
    ~CtxScratchpad() override = default;

    // Grows the buffer to size bytes when it is smaller; always rewinds.
    void reserve(const unsigned long long& size)
    {
        if (size > m_size) {
            m_buffer.reset();
            m_buffer = std::make_unique<unsigned char[]>(static_cast<size_t>(size));
            m_size = size;
        }
        m_cursor = 0;
    }
    // The next size bytes of the buffer; null when they lie past its end
    // (the caller reserved too little).
    void* alloc(const unsigned long long& size)
    {
        if (size > m_size - m_cursor) return nullptr;
        void* p = m_buffer.get() + m_cursor;
        m_cursor += size;
        return p;
    }
    const unsigned long long& get_size() const { return m_size; }

private:
    std::unique_ptr<unsigned char[]> m_buffer;
    unsigned long long m_cursor = 0;
    unsigned long long m_size = 0;
};
