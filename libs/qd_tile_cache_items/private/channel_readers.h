#pragma once
// Internal to the channel writers: the assembly of cached buckets into rows
// of planes (one tile row of a channel range, or one channel over the whole
// data region).

#include <cstdint>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_tile_cache/image_cache_canvas.h"
#include "qd_tile_cache_items/channels_image.h"

namespace channel_readers {

// A 16-byte aligned byte buffer that only grows; false when it cannot.
class AlignedBuffer {
public:
    bool reserve(const uint64_t& bytes);
    unsigned char* get() const { return m_data; }
    uint64_t get_size() const { return m_size; }

private:
    std::vector<unsigned char> m_storage;
    unsigned char* m_data = nullptr;
    uint64_t m_size = 0;
};

// Fetches a bucket's stored planes of a channel range into a scratch
// buffer, one block per stored channel in channel order, with one read.
// A bucket whose planes cannot be read back gets zeros; the first such
// bucket is remembered for the writer's one warning.
class BucketFetcher {
public:
    BucketFetcher(const ChannelsImage& image, const ImageCacheCanvas& canvas, const int& first, const int& count)
        : m_image(image), m_canvas(canvas), m_first(first), m_count(count) {}
    void set_range(const int& first, const int& count)
    {
        m_first = first;
        m_count = count;
    }
    // The bucket's row of channel data; null when the scratch cannot hold it.
    const ChannelsImage::ChannelData* fetch(const ImageCacheBucket& bucket);
    const float* get_scratch() const { return reinterpret_cast<const float*>(m_scratch.get()); }
    bool has_failed() const { return m_failed; }
    // "Channels: ..." naming the first bucket that could not be read.
    CoreString get_failure_message(const CoreString& file) const;

private:
    const ChannelsImage& m_image;
    const ImageCacheCanvas& m_canvas;
    int m_first;
    int m_count;
    AlignedBuffer m_scratch;
    bool m_failed = false;
    ImageCacheBucket m_failed_bucket;
    CoreString m_failed_cache_file;
};

// Tile rows of a channel range: one plane per channel in its output size
// (2 bytes as half floats, 4 as floats), the data region wide. The planes
// hold a block of consecutive tile rows, in one or two slots (a writer
// hands one slot's block over while the next is read into the other).
class ChannelTileRowReader {
public:
    // sizes: per channel of the range, 2 or 4.
    ChannelTileRowReader(const ChannelsImage& image, const ImageCacheCanvas& canvas, const int& first, const int& count,
                         const std::vector<uint32_t>& sizes);
    // One slot of one tile row; false when the buffers cannot be had.
    bool init();
    // Up to slots slots of as many tile rows as fit in block_bytes each
    // (at least one); fewer of both when memory is short, false when not
    // even one slot of one tile row can be had.
    bool init_blocks(const uint64_t& block_bytes, const int& slots);
    int get_block_tile_rows() const { return m_block_tile_rows; }
    int get_slot_count() const { return m_slots; }
    // The rows of tile rows [tile_y, tile_y + count) placed one after the
    // other in slot (0 when they hold none of the data region); count is
    // at most the block's.
    int read_tile_rows(const int& tile_y, const int& count, const int& slot);
    int read_tile_row(const int& tile_y) { return read_tile_rows(tile_y, 1, 0); }
    // The rows of the data region in tile row tile_y.
    int get_tile_row_rows(const int& tile_y) const;
    unsigned char* get_plane(const int& channel, const int& slot = 0) const
    {
        return m_planes[size_t(slot) * size_t(m_count) + size_t(channel)];
    }
    const uint32_t& get_size(const int& channel) const { return m_sizes[size_t(channel)]; }
    const BucketFetcher& get_fetcher() const { return m_fetcher; }

private:
    bool allocate(const int& tile_rows, const int& slots);
    // Places tile row tile_y at row offset row of slot.
    void place_tile_row(const int& tile_y, const int64_t& first_row, const int64_t& end_row, const int64_t& row,
                        const int& slot);

    const ImageCacheCanvas& m_canvas;
    int m_first;
    int m_count;
    std::vector<uint32_t> m_sizes;
    BucketFetcher m_fetcher;
    AlignedBuffer m_rows;
    std::vector<unsigned char*> m_planes;  // slot by slot, channel by channel
    uint64_t m_slot_bytes = 0;             // all planes of one slot
    int m_block_tile_rows = 0;
    int m_slots = 0;
};

// One channel over the whole data region, as floats.
class ChannelCanvasReader {
public:
    ChannelCanvasReader(const ChannelsImage& image, const ImageCacheCanvas& canvas);
    bool init();
    // Every bucket node's pixels of the channel; the rest 0.
    void read_channel(const int& channel);
    const float* get_buffer() const { return m_buffer.data(); }
    const BucketFetcher& get_fetcher() const { return m_fetcher; }

private:
    const ImageCacheCanvas& m_canvas;
    BucketFetcher m_fetcher;
    std::vector<float> m_buffer;
};

// A float as a half's bits: a zero of either sign or a NaN keeps its top
// 16 bits, every other value rounds to the nearest half (ties to even).
uint16_t half_bits(const float& value);
// The same for count values; without allow_f16c the processor's conversion
// is never used (tests compare both ways).
void half_bits(const float* values, uint16_t* out, const int& count, const bool& allow_f16c = true);

}  // namespace channel_readers
