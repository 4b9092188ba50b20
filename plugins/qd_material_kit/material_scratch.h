#pragma once
// Per-sample objects of the physical materials (lobes, distributions,
// Fresnel terms, normalisations) live in the shading context's scratchpad:
// made there, registered for destruction at its next reset, never freed one
// by one. A request the scratchpad cannot serve logs an error and gives
// null; the material then adds nothing for it.

#include <cstdint>

#include "qd_base/core_scratchpad_memory.h"

// Uninitialised storage of size bytes, aligned for any type.
void* scratch_alloc(CoreScratchpadMemory& scratchpad, const uint64_t& size);

// Records an object, or count items, for destruction at the reset.
template <class T>
void scratch_register_object(CoreScratchpadMemory& scratchpad, T* object)
{
    scratchpad.register_object(object);
}
template <class T>
void scratch_register_array(CoreScratchpadMemory& scratchpad, T* first, const unsigned int& count)
{
    scratchpad.register_array(first, count);
}

namespace material_scratch_detail {
void report_failure(const uint64_t& size);
}

// count default-constructed (value-initialised: zero-filled where the type
// leaves its members to it) objects at the type's alignment, registered for
// destruction; the first of them.
template <class T>
T* new_scratchpad_objects(CoreScratchpadMemory& scratchpad, const unsigned int& count = 1)
{
    T* first = count == 1 ? scratchpad.new_object<T>() : scratchpad.new_array<T>(count);
    if (!first) material_scratch_detail::report_failure(static_cast<uint64_t>(sizeof(T)) * count);
    return first;
}
