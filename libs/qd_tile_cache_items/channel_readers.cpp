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
                            half_bits(source, dest, span);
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
