#pragma once
// The key of a link: the owners of its two ends, lower address first, so
// (a, b) and (b, a) make the same pair and a pair does not say which side
// the link comes from. Hashed by one MurmurHash3 (x86, 32-bit) block step
// over the two pointer hashes, without length or finalisation.

#include <cstdint>
#include <functional>

#include "qd_base/core_hash.h"

class CoreBaseObject;

struct GuiNodalLinkPair {
    const CoreBaseObject* first = nullptr;
    const CoreBaseObject* second = nullptr;

    GuiNodalLinkPair() = default;
    GuiNodalLinkPair(const CoreBaseObject* a, const CoreBaseObject* b)
    {
        // std::less: a total order even for pointers into unrelated objects.
        const bool swap = std::less<const CoreBaseObject*>()(b, a);
        first = swap ? b : a;
        second = swap ? a : b;
    }

    bool is_empty() const { return first == nullptr && second == nullptr; }
    friend bool operator==(const GuiNodalLinkPair& a, const GuiNodalLinkPair& b)
    {
        return a.first == b.first && a.second == b.second;
    }
    friend bool operator!=(const GuiNodalLinkPair& a, const GuiNodalLinkPair& b) { return !(a == b); }

    // The block step on its own, for the two pointer hashes.
    static uint32_t mix(const uint32_t& first_hash, const uint32_t& second_hash)
    {
        uint32_t k = second_hash * 0xCC9E2D51u;
        k = (k << 15) | (k >> 17);
        k *= 0x1B873593u;
        uint32_t h = first_hash ^ k;
        h = (h << 13) | (h >> 19);
        return h * 5u + 0xE6546B64u;
    }
    uint32_t get_hash() const { return mix(CoreHash::get_hash(first), CoreHash::get_hash(second)); }
};
