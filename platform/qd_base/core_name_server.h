#pragma once
// Candidate names: generate_name gives the base with its trailing number
// incremented ("cube" -> "cube1", "cube9" -> "cube10", "cube09" -> "cube10").
// Callers repeat it until a name is free.
//
// make_unique changes a name in place so that it differs from every name
// this server made unique before, and remembers it: a free name is kept
// as it is, a taken one gets its trailing number incremented until it is
// free. Safe to call from several threads.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qd_base/core_string.h"

class CoreNameServer {
public:
    CoreNameServer() = default;
    CoreNameServer(const CoreNameServer& other);
    CoreNameServer& operator=(const CoreNameServer& other);

    void generate_name(const CoreBasicString& base, CoreString& out) const;
    static CoreString get_next_name(const CoreBasicString& base);
    // The name without its trailing digits, and their number ("a10" gives
    // "a" and 10; "a" gives "a" and -1; a number past 2^31 - 1 gives that).
    static void split_name(const CoreBasicString& name, CoreString& base, int& number);

    void make_unique(CoreString& name);
    // Room for count names made unique, made once instead of as they come.
    void reserve(const size_t& count);

private:
    bool contains(const std::string_view& name, const size_t& hash) const;
    void insert(std::string name, const size_t& hash);
    void grow(const size_t& slot_count);

    mutable std::mutex m_mutex;
    // The names made unique, in one open-addressed table (linear probing,
    // at most half full; an empty text is a free slot, the empty name a flag
    // of its own): an import makes thousands, each then a slot, not a node.
    std::vector<std::string> m_slots;
    std::vector<size_t> m_hashes;
    size_t m_count = 0;
    bool m_holds_empty = false;
};
