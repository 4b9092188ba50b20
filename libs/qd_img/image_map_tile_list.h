#pragma once
// ImageMapTileList: the tiles of a channel in creation order. Tiles are
// appended under the channel's lock while readers may look tiles up: the
// storage grows by blocks that never move, and the count is published
// after the new entry, so a reader sees whole entries only.

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

#include "qd_base/core_vector.h"

class ImageMapTile;

class ImageMapTileList {
public:
    static constexpr unsigned FIRST_BLOCK = 16;
    static constexpr unsigned BLOCK_COUNT = 27;  // room for more than 2^31 tiles

    ImageMapTileList() = default;
    ImageMapTileList(const ImageMapTileList&) = delete;
    ImageMapTileList& operator=(const ImageMapTileList&) = delete;

    unsigned get_count() const { return m_count.load(std::memory_order_acquire); }
    ImageMapTile* operator[](const unsigned& index) const
    {
        unsigned block, offset;
        locate(index, block, offset);
        return m_blocks[block][offset];
    }
    // The caller holds the channel's lock.
    void add(ImageMapTile* tile)
    {
        const unsigned index = m_count.load(std::memory_order_relaxed);
        unsigned block, offset;
        locate(index, block, offset);
        if (!m_blocks[block]) m_blocks[block] = std::make_unique<ImageMapTile*[]>(block_size(block));
        m_blocks[block][offset] = tile;
        m_count.store(index + 1, std::memory_order_release);
    }
    // Replaces entry index (below the count); the caller holds the lock.
    void set(const unsigned& index, ImageMapTile* tile)
    {
        unsigned block, offset;
        locate(index, block, offset);
        m_blocks[block][offset] = tile;
    }
    // Drops the last entries; the caller holds the lock.
    void truncate(const unsigned& count)
    {
        if (count < get_count()) m_count.store(count, std::memory_order_release);
    }
    // Frees the storage; no reader may run.
    void clear()
    {
        m_count.store(0, std::memory_order_release);
        for (std::unique_ptr<ImageMapTile*[]>& block : m_blocks) block.reset();
    }
    // Entries the allocated blocks hold.
    unsigned get_capacity() const
    {
        unsigned capacity = 0;
        for (unsigned b = 0; b < BLOCK_COUNT && m_blocks[b]; ++b) capacity += block_size(b);
        return capacity;
    }
    bool has_storage() const { return m_blocks[0] != nullptr; }
    CoreVector<ImageMapTile*> to_vector() const
    {
        CoreVector<ImageMapTile*> out;
        const unsigned count = get_count();
        for (unsigned i = 0; i < count; ++i) out.add((*this)[i]);
        return out;
    }

private:
    static unsigned block_size(const unsigned& block) { return FIRST_BLOCK << block; }
    static void locate(const unsigned& index, unsigned& block, unsigned& offset)
    {
        const uint64_t n = uint64_t(index) + FIRST_BLOCK;
        block = static_cast<unsigned>(std::bit_width(n)) - 5;  // FIRST_BLOCK is 2^4
        offset = static_cast<unsigned>(n - (uint64_t(FIRST_BLOCK) << block));
    }

    std::unique_ptr<ImageMapTile*[]> m_blocks[BLOCK_COUNT];
    std::atomic<unsigned> m_count{0};
};
