/*
 * Makes the size and content of a chunk depend only on the bucket's rectangle and one shared size
 * setting, so whoever checks a file can work out the expected bytes without a copy of them. Data
 * writes the pattern when a bucket is stored, Object verifies it when one is read back, and
 * parse_records lets a test inspect the same bytes without the cache's own reader.
 */
#pragma once
// Test support: a cache object kind whose bucket data writes a byte pattern
// derived from the bucket's rectangle, and a walker over the records of a
// cache file. The kind refuses every scene object, so create_all_objects
// never makes it; tests create it through ImageCache::create_object.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qd_tile_cache/image_cache_file.h"
#include "qd_tile_cache/image_cache_object.h"

namespace tile_cache_test {

constexpr unsigned int KIND_ID = 0x7E57C0DEu;

// 0: sizes from the rectangle (4 to 67 bytes); otherwise every chunk has it.
inline std::atomic<unsigned int>& fixed_chunk_size()
{
    // One atomic for the whole program, since the function is inline; worker threads read it while
    // they store. Keep it unchanged between writing a bucket and checking its size.
    static std::atomic<unsigned int> size{0};
    return size;
}

inline unsigned int chunk_size(const RUzuzVec4<int>& r)
{
    const unsigned int fixed = fixed_chunk_size().load();
    // Bucket (8, 0, 8, 8) gives 248 + 0 + 8 = 256, whose low six bits are 0, so its chunk has 4
    // bytes.
    return fixed ? fixed : 4u + (unsigned(r.x * 31 + r.y * 17 + r.z) & 63u);
}

inline unsigned char pattern(const RUzuzVec4<int>& r, const unsigned int& i)
{
    // The cast wraps at 256: for (8, 0, 8, 8) byte 0 is 56 + 0 + 8 = 64, and byte 192 of a long
    // chunk is 0.
    return static_cast<unsigned char>(r.x * 7 + r.y * 3 + r.w + i);
}

class Data : public ImageCacheBucketData {
public:
    unsigned int pre_serialize(const ImageCacheBucket& bucket) override { return chunk_size(bucket.rect); }
    void serialize(const ImageCacheBucket& bucket, ImageCacheDataSerialize& out) override
    {
        // Has to equal the size that pre_serialize announced, so both ask chunk_size.
        const unsigned int n = chunk_size(bucket.rect);
        std::vector<unsigned char> bytes(n);
        for (unsigned int i = 0; i < n; ++i) bytes[i] = pattern(bucket.rect, i);
        out.write(bytes.data(), n);
    }
};

class Object : public ImageCacheObject {
public:
    bool post_constructor(OfObject* scene_object) override { return scene_object == nullptr; }
    void store_settings(ImageCacheObjectSettings& settings) override
    {
        settings.store("test.mode", ImageCacheSetting(m_mode));
    }
    void fetch_settings(const ImageCacheObjectSettings& settings) override
    {
        // Without the setting m_mode keeps the value it has.
        if (const ImageCacheSetting* mode = settings.get("test.mode")) mode->get_value(m_mode);
    }
    bool deserialize(const ImageCacheBucket& bucket, ImageCacheDataStream& stream) override
    {
        const unsigned int n = stream.get_length();
        // The length comes from the stream, so it is checked before it sizes the buffer; the cap
        // of 1u << 24 is 16 MiB.
        if (n != chunk_size(bucket.rect) || n > 1u << 24) return false;
        std::vector<unsigned char> bytes(n);
        if (!stream.get_file()->read(bytes.data(), n)) return false;
        for (unsigned int i = 0; i < n; ++i)
            if (bytes[i] != pattern(bucket.rect, i)) return false;
        // Reached only when each byte matched, so the list holds the verified buckets in the order
        // they were read.
        read_rects.push_back(bucket.rect);
        return true;
    }
    int m_mode = 1;
    std::vector<RUzuzVec4<int>> read_rects;
};

inline ImageCacheObject* create_object() { return new Object(); }
inline ImageCacheBucketData* create_data() { return new Data(); }

inline void register_kind()
{
    // A local static is initialised once, even with several threads calling, so tests may call
    // this as often as they like.
    static const bool registered = ImageCache::register_object(create_object, create_data, KIND_ID, "test");
    (void)registered;
}

inline std::string read_bytes(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t u32_at(const std::string& bytes, const size_t& offset)
{
    uint32_t v = 0;
    // Out of range gives 0 without reading past the end. memcpy works at any alignment and takes
    // the host's byte order.
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

struct Record {
    uint32_t kind;
    size_t offset;  // of the header
    size_t size;    // whole record
    RUzuzVec4<int> rect;
    std::vector<std::pair<uint32_t, std::string>> chunks;
};

// The records after the 8-byte header; false when the bytes do not parse.
inline bool parse_records(const std::string& bytes, std::vector<Record>& records)
{
    // The file header is skipped unchecked, and an empty file parses as no records. Results are
    // appended, and those found before a failure stay in the list.
    size_t at = 8;
    while (at < bytes.size()) {
        if (at + 12 > bytes.size() || u32_at(bytes, at) != ImageCacheRecord::TAG) return false;
        Record r{u32_at(bytes, at + 4), at, 12 + size_t(u32_at(bytes, at + 8)), RUzuzVec4<int>(0, 0, 0, 0), {}};
        if (r.kind == ImageCacheRecord::BUCKET) {
            // The stored length covers the chunks but not the rectangle. With one chunk of 12 data
            // bytes it is 24, so the record takes 12 + 24 + 16 = 52 bytes.
            r.size += 16;
            if (at + 28 > bytes.size()) return false;
            int32_t v[4];
            std::memcpy(v, bytes.data() + at + 12, 16);
            r.rect = RUzuzVec4<int>(v[0], v[1], v[2], v[3]);
            size_t c = at + 28;
            while (c < at + r.size) {
                if (c + 12 > bytes.size() || u32_at(bytes, c) != ImageCacheRecord::TAG) return false;
                const size_t n = u32_at(bytes, c + 8);
                if (c + 12 + n > bytes.size()) return false;
                r.chunks.emplace_back(u32_at(bytes, c + 4), bytes.substr(c + 12, n));
                c += 12 + n;
            }
            // The chunks must fill the record exactly; one that runs past its end fails here even
            // if the file goes on.
            if (c != at + r.size) return false;
        }
        if (at + r.size > bytes.size()) return false;
        records.push_back(r);
        // The size is at least 12, so the walk moves forward each time and ends.
        at += r.size;
    }
    return true;
}

}  // namespace tile_cache_test
