#pragma once
// The writers' text goes through a buffer of their own and joins the output
// string in large pieces: a tree's text is made of many short pieces.

#include <cstring>

#include "qd_base/core_string.h"

class ParserTextWriter {
public:
    // Room that room() may be asked for.
    static constexpr unsigned int s_most_room = 256;

    explicit ParserTextWriter(CoreString& out) : m_out(out) {}
    ParserTextWriter(const ParserTextWriter&) = delete;
    ParserTextWriter& operator=(const ParserTextWriter&) = delete;

    // At least size (at most s_most_room) writable bytes; commit() tells how
    // many were written.
    char* room(const unsigned int& size)
    {
        if (m_used + size > sizeof(m_buffer)) flush();
        return m_buffer + m_used;
    }
    void commit(const unsigned int& size) { m_used += size; }

    void put(const char& c)
    {
        if (m_used == sizeof(m_buffer)) flush();
        m_buffer[m_used++] = c;
    }
    void write(const char* text, const unsigned int& length)
    {
        if (length > s_most_room) {
            flush();
            m_out.append(text, length);
            return;
        }
        if (m_used + length > sizeof(m_buffer)) flush();
        std::memcpy(m_buffer + m_used, text, length);
        m_used += length;
    }
    // The string with everything written so far, for pieces appended to it
    // directly.
    CoreString& out()
    {
        flush();
        return m_out;
    }
    void flush()
    {
        if (m_used) m_out.append(m_buffer, m_used);
        m_used = 0;
    }

private:
    CoreString& m_out;
    unsigned int m_used = 0;
    char m_buffer[16384];
};
