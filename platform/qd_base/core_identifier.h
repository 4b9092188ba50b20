#pragma once
// What an identifier is: letters, digits and '_', not empty and not starting
// with a digit. CoreString::make_identifier makes text one by this rule;
// callers that keep text which already is one test it here.

#include "qd_base/core_string.h"

inline bool core_is_identifier_char(const char& c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool core_is_identifier(const char* text, const unsigned int& length)
{
    if (length == 0 || (text[0] >= '0' && text[0] <= '9')) return false;
    for (unsigned int i = 0; i < length; ++i)
        if (!core_is_identifier_char(text[i])) return false;
    return true;
}

inline bool core_is_identifier(const CoreBasicString& text) { return core_is_identifier(text.get_data(), text.get_length()); }
