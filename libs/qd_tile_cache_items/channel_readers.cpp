#include "qd_tile_cache_items/private/channel_readers.h"

#include <Imath/half.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace channel_readers {

namespace {

void fill_u32(uint32_t* row, const int& count, const uint32_t& value)
{
    for (int i = 0; i < count; ++i) row[i] = value;
}

void fill_u16(uint16_t* row, const int& count, const uint16_t& value)
{
    for (int i = 0; i < count; ++i) row[i] = value;
}

}  // namespace

uint16_t half_bits(const float& value)
{
    if (!(value < 0.0f) && !(value > 0.0f)) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return static_cast<uint16_t>(bits >> 16);
    }
    return Imath::half(value).bits();
}

bool AlignedBuffer::reserve(const uint64_t& bytes)
{
    if (bytes <= m_size) return true;
    try {
        if (bytes > uint64_t(SIZE_MAX) - 16) return false;
        std::vector<unsigned char> storage(size_t(bytes) + 16);
        m_storage.swap(storage);
    } catch (const std::exception&) {
        return false;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_storage.data());
    m_data = m_storage.data() + ((16 - (base & 15)) & 15);
    m_size = bytes;
    return true;
}

// ---------------------------------------------------------------------------

const ChannelsImage::ChannelData* BucketFetcher::fetch(const ImageCacheBucket& bucket)
{
    const ChannelsImage::ChannelData* row = m_image.get_channel_data(int(bucket.index));
    if (!row) return nullptr;
    const uint64_t pixels = bucket.get_pixel_count();
    uint64_t bytes = 0;
    for (int c = m_first; c < m_first + m_count; ++c)
        if (row[c].value == ChannelsImage::STORED) bytes += 4 * pixels;
    if (bytes == 0) return row;
    if (!m_scratch.reserve(bytes)) return nullptr;
    ImageCacheDataStream stream = m_canvas.get_filestream(bucket.file_id);
    ImageCacheDataSerialize window(reinterpret_cast<char*>(m_scratch.get()), 0);
    bool ok = bytes <= 0xFFFFFFFFull;
    if (ok) {
        window = ImageCacheDataSerialize(reinterpret_cast<char*>(m_scratch.get()), static_cast<unsigned int>(bytes));
        ok = stream.jump_to(row[m_first].position) && stream.read(window);
    }
    if (!ok) {
        std::memset(m_scratch.get(), 0, size_t(bytes));
        if (!m_failed) {
            m_failed = true;
            m_failed_bucket = bucket;
            m_failed_cache_file = stream.get_name();
        }
    }
    return row;
}

CoreString BucketFetcher::get_failure_message(const CoreString& file) const
{
    CoreString text("Channels: the stored pixels of bucket [");
    text += m_failed_bucket.rect.x;
    text += " ";
    text += m_failed_bucket.rect.y;
    text += " ";
    text += m_failed_bucket.rect.z;
    text += " ";
    text += m_failed_bucket.rect.w;
    text += "] cannot be read back from the cache file '";
    text += m_failed_cache_file;
    text += "': '";
    text += file;
    text += "' holds zeros there.\n";
    return text;
}

// ---------------------------------------------------------------------------

ChannelTileRowReader::ChannelTileRowReader(const ChannelsImage& image, const ImageCacheCanvas& canvas, const int& first,
                                           const int& count, const std::vector<uint32_t>& sizes)
    : m_canvas(canvas), m_first(first), m_count(count), m_sizes(sizes), m_fetcher(image, canvas, first, count)
{
}

bool ChannelTileRowReader::init()
{
    const RUzuzVec4<int>& data = m_canvas.get_data_region();
    const int tile = m_canvas.get_tile_size();
    if (data.z <= 0 || data.w <= 0 || tile <= 0 || m_count < 0 || int(m_sizes.size()) != m_count) return false;
    const uint64_t rows = uint64_t(std::min(tile, data.w));
    std::vector<uint64_t> offsets;
    uint64_t total = 0;
    for (int c = 0; c < m_count; ++c) {
        offsets.push_back(total);
        const uint64_t plane = uint64_t(data.z) * rows * m_sizes[size_t(c)];
        total += (plane + 15) & ~uint64_t(15);
    }
    if (!m_rows.reserve(std::max<uint64_t>(total, 16))) return false;
    m_row_bytes = total;
    try {
        m_planes.resize(size_t(m_count));
    } catch (const std::exception&) {
        return false;
    }
    for (int c = 0; c < m_count; ++c) m_planes[size_t(c)] = m_rows.get() + offsets[size_t(c)];
    return true;
}

int ChannelTileRowReader::read_tile_row(const int& tile_y)
{
    const RUzuzVec4<int>& data = m_canvas.get_data_region();
    const int tile = m_canvas.get_tile_size();
    const int64_t first_row = std::max<int64_t>(int64_t(tile_y) * tile, data.y);
    const int64_t end_row = std::min<int64_t>((int64_t(tile_y) + 1) * tile, int64_t(data.y) + data.w);
    if (end_row <= first_row) return 0;
    const int rows = int(end_row - first_row);
    std::memset(m_rows.get(), 0, size_t(m_row_bytes));
    const int w = data.z;
    for (int tx = m_canvas.get_tile_coord_min_x(); tx <= m_canvas.get_tile_coord_max_x(); ++tx) {
        for (const ImageCacheBucket& bucket : m_canvas.get_buckets(tx, tile_y)) {
            const ChannelsImage::ChannelData* row = m_fetcher.fetch(bucket);
            if (!row) continue;
            const RUzuzVec4<int>& r = bucket.rect;
            // Only what lies in this row of the data region is placed.
            const int64_t x0 = std::max<int64_t>(r.x, data.x), x1 = std::min<int64_t>(int64_t(r.x) + r.z, int64_t(data.x) + w);
            const int64_t y0 = std::max<int64_t>(r.y, first_row), y1 = std::min<int64_t>(int64_t(r.y) + r.w, end_row);
            if (x1 <= x0 || y1 <= y0) continue;
            const int span = int(x1 - x0);
            const float* block = m_fetcher.get_scratch();
            const uint64_t pixels = bucket.get_pixel_count();
            for (int c = 0; c < m_count; ++c) {
                const uint32_t value = row[m_first + c].value;
                const bool stored = value == ChannelsImage::STORED;
                const bool half = m_sizes[size_t(c)] == 2;
                for (int64_t y = y0; y < y1; ++y) {
                    const size_t at = size_t((y - first_row) * w + (x0 - data.x));
                    const float* source = stored ? block + size_t((y - r.y) * r.z + (x0 - r.x)) : nullptr;
                    if (half) {
                        uint16_t* dest = reinterpret_cast<uint16_t*>(m_planes[size_t(c)]) + at;
                        if (!stored) {
                            float f;
                            std::memcpy(&f, &value, 4);
                            fill_u16(dest, span, Imath::half(f).bits());
                        } else {
                            for (int i = 0; i < span; ++i) dest[i] = half_bits(source[i]);
                        }
                    } else {
                        uint32_t* dest = reinterpret_cast<uint32_t*>(m_planes[size_t(c)]) + at;
                        if (!stored) fill_u32(dest, span, value);
                        else std::memcpy(dest, source, 4 * size_t(span));
                    }
                }
                if (stored) block += pixels;
            }
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------

ChannelCanvasReader::ChannelCanvasReader(const ChannelsImage& image, const ImageCacheCanvas& canvas)
    : m_canvas(canvas), m_fetcher(image, canvas, 0, 1)
{
}

bool ChannelCanvasReader::init()
{
    const RUzuzVec4<int>& data = m_canvas.get_data_region();
    if (data.z <= 0 || data.w <= 0) return false;
    try {
        m_buffer.assign(size_t(data.z) * size_t(data.w), 0.0f);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void ChannelCanvasReader::read_channel(const int& channel)
{
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0f);
    m_fetcher.set_range(channel, 1);
    const RUzuzVec4<int>& data = m_canvas.get_data_region();
    const CoreBasicArray<const ImageCacheCanvas::BucketNode> nodes = m_canvas.get_bucket_nodes();
    for (unsigned int j = 0; j < nodes.get_count(); ++j) {
        const ImageCacheBucket bucket(nodes[j].rect, j, nodes[j].file_id);
        const ChannelsImage::ChannelData* row = m_fetcher.fetch(bucket);
        if (!row) continue;
        const RUzuzVec4<int>& r = bucket.rect;
        const int64_t x0 = std::max<int64_t>(r.x, data.x), x1 = std::min<int64_t>(int64_t(r.x) + r.z, int64_t(data.x) + data.z);
        const int64_t y0 = std::max<int64_t>(r.y, data.y), y1 = std::min<int64_t>(int64_t(r.y) + r.w, int64_t(data.y) + data.w);
        if (x1 <= x0 || y1 <= y0) continue;
        const uint32_t value = row[channel].value;
        for (int64_t y = y0; y < y1; ++y) {
            float* dest = m_buffer.data() + size_t((y - data.y) * data.z + (x0 - data.x));
            if (value == ChannelsImage::STORED) {
                std::memcpy(dest, m_fetcher.get_scratch() + size_t((y - r.y) * r.z + (x0 - r.x)), 4 * size_t(x1 - x0));
            } else {
                float f;
                std::memcpy(&f, &value, 4);
                std::fill(dest, dest + (x1 - x0), f);
            }
        }
    }
}

}  // namespace channel_readers
