#pragma once
// The Jenkins one-at-a-time hash of an event name, at compile time: the
// case constants of the switches that dispatch events by
// CoreHash::generate_jenkins of their name. A case still compares the name,
// so an unrelated name with the same hash is not taken for it.

#include <cstdint>

#include "qd_base/core_hash.h"
#include "qd_base/core_string.h"

constexpr uint32_t gui_event_hash(const char* name)
{
    uint32_t hash = 0;
    for (; *name; ++name) {
        hash += static_cast<unsigned char>(*name);
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return hash;
}

inline uint32_t gui_event_hash(const CoreString& name)
{
    return CoreHash::generate_jenkins(name.get_data(), name.get_length());
}
