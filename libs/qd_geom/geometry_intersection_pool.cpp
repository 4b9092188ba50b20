/*
 * Grows the pool by one block when new_intersection finds neither a freed record nor a fresh slot,
 * and hands out the first record of that block.
 */
#include "qd_geom/geometry_intersection_pool.h"

#include <utility>

// A size of 0 becomes 1, since new_block returns slot 0 of every block it makes.
GeometryIntersectionPool::GeometryIntersectionPool(const unsigned int& block_size)
    : m_block_size(block_size ? block_size : 1)
{
}

GeometryIntersection* GeometryIntersectionPool::new_block()
{
    if (m_block_count == m_block_capacity) {
        const unsigned int capacity = m_block_capacity + 16;
        auto blocks = std::make_unique<std::unique_ptr<GeometryIntersection[]>[]>(capacity);
        // Only the pointers to the blocks move, so records already handed out keep their
        // addresses.
        for (unsigned int i = 0; i < m_block_count; ++i) blocks[i] = std::move(m_blocks[i]);
        m_blocks = std::move(blocks);
        m_block_capacity = capacity;
    }
    m_blocks[m_block_count++] = std::make_unique<GeometryIntersection[]>(m_block_size);
    m_used_in_last = 1;
    ++m_used_item_count;
    return &m_blocks[m_block_count - 1][0];
}

unsigned long long GeometryIntersectionPool::get_memory_size() const
{
    return sizeof(*this) + static_cast<unsigned long long>(m_block_count) * m_block_size * sizeof(GeometryIntersection);
}
