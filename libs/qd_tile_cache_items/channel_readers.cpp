#include "qd_tile_cache_items/private/channel_readers.h"

#include <Imath/half.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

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

void half_bits_scalar(const float* values, uint16_t* out, const int& count)
{
    for (int i = 0; i < count; ++i) out[i] = half_bits(values[i]);
}

#if defined(__x86_64__)
// Eight at a time through the processor's conversion (round to nearest
// even, as Imath's); zeros and NaNs get their top 16 bits afterwards.
__attribute__((target("avx,f16c"))) void half_bits_f16c(const float* values, uint16_t* out, const int& count)
{
    const __m256 zero = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 v = _mm256_loadu_ps(values + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
        const int signed_lanes =
            _mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(v, zero, _CMP_LT_OQ), _mm256_cmp_ps(v, zero, _CMP_GT_OQ)));
        if (signed_lanes != 0xFF)
            for (int k = 0; k < 8; ++k)
                if (!((signed_lanes >> k) & 1)) out[i + k] = half_bits(values[i + k]);
    }
    half_bits_scalar(values + i, out + i, count - i);
}

// AVX (with the system saving its registers) and F16C, from CPUID leaf 1.
bool has_f16c()
{
    static const bool supported = [] {
        unsigned int a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        const bool osxsave = c & (1u << 27), avx = c & (1u << 28), f16c = c & (1u << 29);
        if (!osxsave || !avx || !f16c) return false;
        unsigned int low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return (low & 6u) == 6u;
    }();
    return supported;
}
#endif

void half_bits(const float* values, uint16_t* out, const int& count, const bool& allow_f16c)
{
#if defined(__x86_64__)
    if (allow_f16c && has_f16c()) {
        half_bits_f16c(values, out, count);
        return;
    }
#endif
    half_bits_scalar(values, out, count);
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
    return init_blocks(0, 1);
}

bool ChannelTileRowReader::init_blocks(const uint64_t& block_bytes, const int& slots)
{
    const RUzuzVec4<int>& data = m_canvas.get_data_region();
    const int tile = m_canvas.get_tile_size();
    if (data.z <= 0 || data.w <= 0 || tile <= 0 || m_count < 0 || int(m_sizes.size()) != m_count || slots < 1) return false;
    uint64_t tile_row_bytes = 0;
    for (int c = 0; c < m_count; ++c) tile_row_bytes += uint64_t(data.z) * uint64_t(tile) * m_sizes[size_t(c)];
    const uint64_t tile_rows = std::max<uint64_t>(1, int64_t(m_canvas.get_tile_count_y()));
    uint64_t wanted = tile_row_bytes ? block_bytes / tile_row_bytes : tile_rows;
    wanted = std::max<uint64_t>(1, std::min(wanted, tile_rows));
    // Short of memory: fewer slots first, then smaller blocks.
    for (int n = int(wanted);; n = std::max(1, n / 2)) {
        for (int s = slots; s >= 1; --s)
            if (allocate(n, s)) return true;
        if (n == 1) return false;
    }
}

bool ChannelTileRowReader::allocate(const int& tile_rows, const int& slots)
{
    const RUzuzVec4<int>& data = m_canvas.get_data_region();
    const uint64_t rows = uint64_t(std::min<int64_t>(int64_t(m_canvas.get_tile_size()) * tile_rows, data.w));
    std::vector<uint64_t> offsets;
    uint64_t total = 0;
    try {
        for (int c = 0; c < m_count; ++c) {
            offsets.push_back(total);
            const uint64_t plane = uint64_t(data.z) * rows * m_sizes[size_t(c)];
            total += (plane + 15) & ~uint64_t(15);
        }
        m_planes.resize(size_t(m_count) * size_t(slots));
    } catch (const std::exception&) {
        return false;
    }
    if (total > (UINT64_MAX - 16) / uint64_t(slots) || !m_rows.reserve(std::max<uint64_t>(total * uint64_t(slots), 16)))
        return false;
    m_slot_bytes = total;
    m_block_tile_rows = tile_rows;
    m_slots = slots;
    for (int s = 0; s < slots; ++s)
        for (int c = 0; c < m_count; ++c)
            m_planes[size_t(s) * size_t(m_count) + size_t(c)] = m_rows.get() + total * uint64_t(s) + offsets[size_t(c)];
    return true;
}

int ChannelTileRowReader::get_tile_row_rows(const int& tile_y) const
{
    const RUzuzVec4<int>& data = m_canvas.get_data_region();
    const int tile = m_canvas.get_tile_size();
    const int64_t first_row = std::max<int64_t>(int64_t(tile_y) * tile, data.y);
    const int64_t end_row = std::min<int64_t>((int64_t(tile_y) + 1) * tile, int64_t(data.y) + data.w);
    return end_row > first_row ? int(end_row - first_row) : 0;
}

int ChannelTileRowReader::read_tile_rows(const int& tile_y, const int& count, const int& slot)
{
    if (count < 1 || count > m_block_tile_rows || slot < 0 || slot >= m_slots) return 0;
    const RUzuzVec4<int>& data = m_canvas.get_data_region();
    const int tile = m_canvas.get_tile_size();
    std::memset(m_rows.get() + m_slot_bytes * uint64_t(slot), 0, size_t(m_slot_bytes));
    int64_t row = 0;
    for (int ty = tile_y; ty < tile_y + count; ++ty) {
        const int64_t first_row = std::max<int64_t>(int64_t(ty) * tile, data.y);
        const int64_t end_row = std::min<int64_t>((int64_t(ty) + 1) * tile, int64_t(data.y) + data.w);
        if (end_row <= first_row) continue;
        place_tile_row(ty, first_row, end_row, row, slot);
        row += end_row - first_row;
    }
    return int(row);
}

void ChannelTileRowReader::place_tile_row(const int& tile_y, const int64_t& first_row, const int64_t& end_row,
                                          const int64_t& row, const int& slot)
{
    const RUzuzVec4<int>& data = m_canvas.get_data_region();
    const int w = data.z;
    unsigned char* const* planes = m_planes.data() + size_t(slot) * size_t(m_count);
    for (int tx = m_canvas.get_tile_coord_min_x(); tx <= m_canvas.get_tile_coord_max_x(); ++tx) {
        for (const ImageCacheBucket& bucket : m_canvas.get_buckets(tx, tile_y)) {
            const ChannelsImage::ChannelData* channels = m_fetcher.fetch(bucket);
            if (!channels) continue;
            const RUzuzVec4<int>& r = bucket.rect;
            // Only what lies in this row of the data region is placed.
            const int64_t x0 = std::max<int64_t>(r.x, data.x), x1 = std::min<int64_t>(int64_t(r.x) + r.z, int64_t(data.x) + w);
            const int64_t y0 = std::max<int64_t>(r.y, first_row), y1 = std::min<int64_t>(int64_t(r.y) + r.w, end_row);
            if (x1 <= x0 || y1 <= y0) continue;
            const int span = int(x1 - x0);
            const float* block = m_fetcher.get_scratch();
            const uint64_t pixels = bucket.get_pixel_count();
            for (int c = 0; c < m_count; ++c) {
                const uint32_t value = channels[m_first + c].value;
                const bool stored = value == ChannelsImage::STORED;
                const bool half = m_sizes[size_t(c)] == 2;
                for (int64_t y = y0; y < y1; ++y) {
                    const size_t at = size_t((y - first_row + row) * w + (x0 - data.x));
                    const float* source = stored ? block + size_t((y - r.y) * r.z + (x0 - r.x)) : nullptr;
                    if (half) {
                        uint16_t* dest = reinterpret_cast<uint16_t*>(planes[c]) + at;
                        if (!stored) {
                            float f;
                            std::memcpy(&f, &value, 4);
                            fill_u16(dest, span, Imath::half(f).bits());
                        } else {
                            half_bits(source, dest, span);
                        }
                    } else {
                        uint32_t* dest = reinterpret_cast<uint32_t*>(planes[c]) + at;
                        if (!stored) fill_u32(dest, span, value);
                        else std::memcpy(dest, source, 4 * size_t(span));
                    }
                }
                if (stored) block += pixels;
            }
        }
    }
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
