#pragma once
// Text in the serial format written without a tree: the values, names,
// groups and line ends come out as a tree's writer writes them, for writers
// that know what they hold (a save of many objects) and make no entry of it.

#include <cstring>

#include "qd_base/core_string.h"

class ParserEntry;

class ParserTextOut {
public:
    explicit ParserTextOut(CoreString& out) : m_out(out) {}
    ~ParserTextOut() { flush(); }
    ParserTextOut(const ParserTextOut&) = delete;
    ParserTextOut& operator=(const ParserTextOut&) = delete;

    void put(const char& c)
    {
        if (m_used == sizeof(m_buffer)) flush();
        m_buffer[m_used++] = c;
    }
    void write(const char* text, const unsigned int& length)
    {
        if (m_used + length > sizeof(m_buffer)) {
            flush();
            if (length > sizeof(m_buffer) / 2) {
                m_out.append(text, length);
                return;
            }
        }
        std::memcpy(m_buffer + m_used, text, length);
        m_used += length;
    }
    void write(const CoreString& text) { write(text.get_data(), text.get_length()); }
    // A line end, then four spaces per level.
    void new_line(const unsigned int& level)
    {
        // Most lines stand a few levels in: one copy of a fixed size.
        if (level <= 7) {
            static constexpr char s_line[33] = "\n                               ";  // 31 spaces
            std::memcpy(room(32), s_line, 32);
            m_used += 1 + 4 * level;
            return;
        }
        new_deep_line(level);
    }
    // A count in decimals (an array mark's).
    void write_number(const unsigned int& n);

    // A value after its entry's name or the value before it: a space, then
    // the value as the tree's writer gives it.
    void value(const bool& b);
    void value(const int& i);
    void value(const double& d);
    void value_string(const char* text, const unsigned int& length);
    void value_string(const CoreString& text) { value_string(text.get_data(), text.get_length()); }

    // An entry of a tree, written where its text would stand in its
    // group at level (after the line end that starts it).
    void entry(const ParserEntry& entry, const unsigned int& level);

    // The string with everything written so far.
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
    void new_deep_line(const unsigned int& level);
    char* room(const unsigned int& size)
    {
        if (m_used + size > sizeof(m_buffer)) flush();
        return m_buffer + m_used;
    }

    CoreString& m_out;
    unsigned int m_used = 0;
    char m_buffer[16384];
};
