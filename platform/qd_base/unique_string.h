#pragma once
// A text stored once for the whole process: equal texts share one stored
// copy, so two unique strings compare by pointer. Default-made it is the
// empty text. Making one takes a lock the first time a text is seen; copies
// and comparisons take none. The stored texts live until the process ends.

#include "qd_base/core_string.h"

class UniqueString {
public:
    UniqueString();
    explicit UniqueString(const CoreBasicString& text);
    explicit UniqueString(const char* text);
    UniqueString(const UniqueString&) = default;
    UniqueString& operator=(const UniqueString&) = default;

    const CoreString& get_string() const { return *m_text; }
    const char* get_data() const { return m_text->get_data(); }
    const unsigned int& get_length() const { return m_text->get_length(); }
    bool is_empty() const { return m_text->is_empty(); }

    bool operator==(const UniqueString& other) const { return m_text == other.m_text; }
    bool operator!=(const UniqueString& other) const { return m_text != other.m_text; }

private:
    const CoreString* m_text;
};
