#pragma once
// Candidate names: generate_name gives the base with its trailing number
// incremented ("cube" -> "cube1", "cube9" -> "cube10", "cube09" -> "cube10").
// Callers repeat it until a name is free.

#include "qd_base/core_string.h"

class CoreNameServer {
public:
    void generate_name(const CoreBasicString& base, CoreString& out) const;
    static CoreString get_next_name(const CoreBasicString& base);
};
