#pragma once
// Attribute names are identifiers: an attribute is known by its name made
// one. Most names already are, so the check keeps them without a copy.

#include "qd_base/core_identifier.h"
#include "qd_base/core_string.h"

// The name as an identifier: the name itself when it is one, otherwise
// fixed, which receives the made-up copy.
inline const CoreString& of_attr_identifier(const CoreString& name, CoreString& fixed)
{
    if (core_is_identifier(name)) return name;
    fixed = name;
    fixed.make_identifier();
    return fixed;
}
