#pragma once
// CoreHashKey<K>: the 32-bit hash that CoreHashTable and CoreSet use for a
// key. Strings hash their bytes with CoreHash::generate_jenkins; integers,
// enumerations and pointers hash their 64-bit value with CoreHash::get_hash.
// Another key type either specialises CoreHashKey or has a member
// get_hash() const; keys are compared with ==.

#include <cstdint>
#include <type_traits>

#include "qd_base/core_hash.h"
#include "qd_base/core_string.h"

template <class K, class = void>
struct CoreHashKey {
    static uint32_t hash(const K& key) { return static_cast<uint32_t>(key.get_hash()); }
};

template <class K>
struct CoreHashKey<K, std::enable_if_t<std::is_integral_v<K> || std::is_enum_v<K>>> {
    static uint32_t hash(const K& key) {
        return CoreHash::get_hash(static_cast<unsigned long long>(static_cast<uint64_t>(key)));
    }
};

template <class K>
struct CoreHashKey<K*, void> {
    static uint32_t hash(K* const& key) {
        return CoreHash::get_hash(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(key)));
    }
};

template <>
struct CoreHashKey<CoreString, void> {
    static uint32_t hash(const CoreString& key) { return CoreHash::generate_jenkins(key.get_data(), key.get_length()); }
};

template <>
struct CoreHashKey<CoreBasicString, void> {
    static uint32_t hash(const CoreBasicString& key) {
        return CoreHash::generate_jenkins(key.get_data(), key.get_length());
    }
};
