// The records of ray paths, made in blocks and recycled through a free list
// linked by the records' next links. The pool owns every record it ever
// made; they return to the heap only when the pool is destroyed, so records
// handed out stay valid for the pool's whole life.
#pragma once

#include "qd_geom/geometry_intersection.h"

#include <cstdint>
#include <memory>

class GeometryIntersectionPool {
public:
    explicit GeometryIntersectionPool(const unsigned int& block_size = 128);
    // Two pools never own the same records.
    GeometryIntersectionPool(const GeometryIntersectionPool&) = delete;
    GeometryIntersectionPool& operator=(const GeometryIntersectionPool&) = delete;
    ~GeometryIntersectionPool() = default;

    // The most recently freed record, else the next fresh slot, else the
    // first slot of a new block. The record holds whatever its last use
    // left in it.
    GeometryIntersection* new_intersection()
    {
        if (GeometryIntersection* record = m_free) {
            m_free = record->m_next;
            --m_free_count;
            return record;
        }
        if (m_block_count && m_used_in_last < m_block_size) {
            ++m_used_item_count;
            return &m_blocks[m_block_count - 1][m_used_in_last++];
        }
        return new_block();
    }
    void free_intersection(GeometryIntersection* record)
    {
        record->m_next = m_free;
        m_free = record;
        ++m_free_count;
    }

    const unsigned int& get_block_size() const { return m_block_size; }
    const unsigned int& get_block_count() const { return m_block_count; }
    // Slots ever handed out from blocks.
    const unsigned int& get_used_item_count() const { return m_used_item_count; }
    const unsigned int& get_free_count() const { return m_free_count; }
    unsigned long long get_memory_size() const;

private:
    GeometryIntersection* new_block();

    unsigned int m_block_size;
    std::unique_ptr<std::unique_ptr<GeometryIntersection[]>[]> m_blocks;
    unsigned int m_block_capacity = 0;
    unsigned int m_block_count = 0;
    unsigned int m_used_in_last = 0;
    unsigned int m_used_item_count = 0;
    unsigned int m_free_count = 0;
    GeometryIntersection* m_free = nullptr;
};
