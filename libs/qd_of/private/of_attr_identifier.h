#pragma once
// Attribute names are identifiers: an attribute is known by its name made
// one. Most names already are, so the check keeps them without a copy.

#include "qd_base/core_string.h"

// The name as an identifier: the name itself when it is one, otherwise
// fixed, which receives the made-up copy.
inline const CoreString& of_attr_identifier(const CoreString& name, CoreString& fixed)
{
    const unsigned int length = name.get_length();
    bool plain = length > 0 && !(name[0] >= '0' && name[0] <= '9');
    for (unsigned int i = 0; plain && i < length; ++i) {
        const char c = name[i];
        plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    if (plain) return name;
    fixed = name;
    fixed.make_identifier();
    return fixed;
}
