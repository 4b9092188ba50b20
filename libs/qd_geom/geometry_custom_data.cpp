/*
 * Carves payload blocks out of 16-byte aligned allocations and recycles them through a free stack.
 * new_data looks only at the top of the stack before going to the heap.
 */
#include "qd_geom/geometry_custom_data.h"

#include <cstdlib>
#include <new>

namespace {
// The header sits at the end of a 16-byte lead so that the payload after it
// is aligned like the allocation.
constexpr unsigned long long LEAD = 16;
constexpr unsigned long long HEADER_OFFSET = LEAD - sizeof(GeometryCustomData);
} // namespace

void GeometryCustomDataFree::operator()(GeometryCustomData* block) const
{
    block->~GeometryCustomData();
    // The heap knows the block by its start, 16 - 4 = 12 bytes before the header.
    std::free(reinterpret_cast<unsigned char*>(block) - HEADER_OFFSET);
}

GeometryCustomDataPool& GeometryCustomDataPool::operator=(const GeometryCustomDataPool& other)
{
    if (this != &other) m_free.release();
    return *this;
}

GeometryCustomData* GeometryCustomDataPool::new_data(const unsigned long long& size)
{
    if (size > GeometryCustomData::MAX_SIZE) return nullptr;
    if (auto top = m_free.pop()) {
        if (top->get_size() >= size) return top.release();
    }
    // A size of 20 becomes 32. aligned_alloc wants a multiple of the alignment, and the MAX_SIZE
    // check above keeps the rounded size within 32 bits.
    const unsigned long long payload = (size + 15) & ~15ull;
    void* memory = std::aligned_alloc(LEAD, LEAD + payload);
    if (!memory) return nullptr;
    return new (static_cast<unsigned char*>(memory) + HEADER_OFFSET) GeometryCustomData(static_cast<uint32_t>(payload));
}

unsigned long long GeometryCustomDataPool::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    if (m_free.has_array()) size += 12 + 8ull * m_free.get_capacity();
    for (uint32_t i = 0; i < m_free.get_count(); ++i) size += m_free.get_item(i).get_size();
    return size;
}
