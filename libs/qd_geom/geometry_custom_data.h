// Variable-size data that a geometry attaches to a hit.
//
// A block is a 32-bit header holding the payload size in bytes (a multiple
// of 16) followed by the payload. Blocks are made and freed only by a
// GeometryCustomDataPool; the payload is 16-byte aligned. A block in use
// belongs to whoever holds it (a hit record, a deferred-shading group) and
// goes back to the pool it came from.
#pragma once

#include "qd_geom/geometry_free_stack.h"

#include <cstdint>

class GeometryCustomData {
public:
    GeometryCustomData(const GeometryCustomData&) = delete;
    GeometryCustomData& operator=(const GeometryCustomData&) = delete;

    unsigned long long get_size() const { return m_size; }
    void* get_data() { return this + 1; }
    const void* get_data() const { return this + 1; }

    // The largest payload a block can hold.
    static constexpr unsigned long long MAX_SIZE = 0xFFFFFFF0ull;

private:
    friend class GeometryCustomDataPool;
    friend struct GeometryCustomDataFree;
    explicit GeometryCustomData(const uint32_t& size) : m_size(size) {}
    ~GeometryCustomData() = default;

    uint32_t m_size;
};

static_assert(sizeof(GeometryCustomData) == 4, "the payload follows the 32-bit header");

struct GeometryCustomDataFree {
    void operator()(GeometryCustomData* block) const;
};

class GeometryCustomDataPool {
public:
    GeometryCustomDataPool() = default;
    // A copy starts with an empty stack: free blocks are never shared.
    GeometryCustomDataPool(const GeometryCustomDataPool&) {}
    // Frees this pool's stacked blocks; nothing is taken from other.
    GeometryCustomDataPool& operator=(const GeometryCustomDataPool& other);
    ~GeometryCustomDataPool() = default;

    // A block of at least size bytes of payload: the top free block when it
    // is large enough (a smaller top block is freed to the heap), otherwise
    // a new one of size rounded up to a multiple of 16. Null when size is
    // beyond MAX_SIZE or the heap has no room.
    GeometryCustomData* new_data(const unsigned long long& size);
    // Takes the block back (null is ignored).
    void free_data(GeometryCustomData* block) { m_free.push(GeometryFreeStack<GeometryCustomData, GeometryCustomDataFree>::Owned(block)); }

    const uint32_t& get_free_count() const { return m_free.get_count(); }
    // The pool, its stack array and the payloads of its free blocks.
    unsigned long long get_memory_size() const;

private:
    GeometryFreeStack<GeometryCustomData, GeometryCustomDataFree> m_free;
};
