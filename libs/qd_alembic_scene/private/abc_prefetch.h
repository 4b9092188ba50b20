#pragma once
// The passes after the walk meet every item and its object long after they
// were made (an import's items, objects and attributes outgrow the caches),
// so they ask for them a step or two ahead.

#include <cstddef>
#include <cstdint>

#include "qd_alembic_scene/abc_item.h"
#include "qd_of/of_object.h"

// The step of the hints: one a cache line.
constexpr uintptr_t ABC_PREFETCH_LINE = 64;

// The item, over the given size (that of the largest kind: a smaller one's
// names and keys, made just after it, mostly follow it), and its object when
// it has one. Hints only: nothing is read there.
[[gnu::always_inline]] inline void abc_prefetch_item(const AbcItem& item, const size_t& size)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(&item);
    for (uintptr_t b = 0; b < size; b += ABC_PREFETCH_LINE) __builtin_prefetch(reinterpret_cast<const void*>(at + b));
    if (const OfObject* object = item.m_object) {
        const uintptr_t from = reinterpret_cast<uintptr_t>(object);
        for (uintptr_t b = 0; b < sizeof(OfObject); b += ABC_PREFETCH_LINE)
            __builtin_prefetch(reinterpret_cast<const void*>(from + b));
    }
}
