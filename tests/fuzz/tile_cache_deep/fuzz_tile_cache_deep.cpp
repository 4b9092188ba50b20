// The deep and cryptomatte images read their records back from cache files:
// the input is one bucket's deep record and cryptomatte names (after an
// options byte, the bucket's rectangle and the deep record's length), put
// into a cache file of a small render in place of the chunks it stored. The
// cache is read back, the deep file written and checked, and the names'
// metadata made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "../../../libs/qd_tile_cache/tests/tile_cache_test_kind.h"
#include "../qd_text_parser/fuzz_common.h"
#include "qd_system/sys_filesystem.h"
#include "qd_tile_cache/image_cache_disk.h"
#include "qd_tile_cache/image_cache_reader.h"
#include "qd_tile_cache_items/cryptomatte_image.h"
#include "qd_tile_cache_items/deep_image.h"
#include "qd_tile_cache_items/meta_data_setter.h"
#include "qd_tile_cache_items/tile_cache_items.h"

namespace {

// Feeds one input's deep record and cryptomatte names through the reading of a render cache.
// template_file builds a small valid cache for each of four channel layouts, on first use, and
// also registers the object kinds that the reader needs later. The entry point splits the input
// into two chunks, puts them in a bucket record in place of the template's own, and writes the
// file to a temporary folder. After the read, the deep image writes and describes its file, and
// the cryptomatte image hands its metadata to a Collector. Both images work with the settings
// restored from the cache, as none are set after the read.
const char* folder()
{
    static char path[4096] = "";
    if (!path[0]) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(path, sizeof(path), "%s/qd_fuzz_tile_deep_XXXXXX", tmp && *tmp ? tmp : "/tmp");
        if (!mkdtemp(path)) std::abort();
        std::atexit([] { SysFilesystem::remove_folder(CoreString(path), true); });
    }
    return path;
}

std::string in_folder(const char* name) { return std::string(folder()) + "/" + name; }

// Bit 0 selects three channels instead of six, bit 1 the size of the channels after the first two,
// bit 2 raw samples and bit 3 the compression; the upper four bits are the sample limit.
ImageCacheObjectSettings deep_settings(const uint8_t& options)
{
    ImageCacheObjectSettings s(DeepImage::ID, "deep");
    const bool six = !(options & 1);
    const int precision = options & 2 ? 4 : 2;
    const char* names[] = {"Z", "ZBack", "A", "R", "G", "B"};
    const unsigned int count = six ? 6 : 3;
    CoreArray<CoreString> channel_names(count);
    CoreArray<int> sizes(count);
    int bytes = 0;
    for (unsigned int c = 0; c < count; ++c) {
        channel_names[c] = names[c];
        // The first two channels take 4 bytes whatever the precision. Options 0 gives 4 + 4 + 2 *
        // 4 = 16 bytes a sample, options 3 gives 4 + 4 + 4 = 12. The sum is stored as
        // nbytes_sample and has to agree with the sizes stored beside it.
        sizes[c] = c < 2 ? 4 : precision;
        bytes += sizes[c];
    }
    s.store("render_to_disk", ImageCacheSetting(true));
    s.store("file_name", ImageCacheSetting(CoreString(in_folder("deep.exr").c_str())));
    s.store("channel_names", ImageCacheSetting(channel_names));
    s.store("channel_pod_sz", ImageCacheSetting(sizes));
    s.store("nbytes_sample", ImageCacheSetting(bytes));
    s.store("merge_threshold", ImageCacheSetting(0.1f));
    // The upper four bits give 0 to 15: options 0x50 gives 5.
    s.store("max_samples", ImageCacheSetting(int(options >> 4)));
    s.store("is_raw_samples", ImageCacheSetting(bool(options & 4)));
    s.store("compression_method", ImageCacheSetting(int(options & 8 ? 3 : 1)));
    return s;
}

ImageCacheObjectSettings crypto_settings()
{
    ImageCacheObjectSettings s(CryptomatteImage::ID, "cryptomatte");
    for (const char* key : {"enable_material", "enable_material_manifest", "enable_object", "enable_asset",
                            "enable_asset_manifest"})
        s.store(key, ImageCacheSetting(true));
    return s;
}

ImageCacheCanvasDef definition()
{
    ImageCacheCanvasDef def;
    def.display_region = RUzuzVec4<int>(0, 0, 32, 32);
    // The data region stops 8 rows into the second row of 16-pixel tiles, so that row is only
    // partly covered.
    def.data_region = RUzuzVec4<int>(0, 0, 32, 24);
    def.tile_size = 16;
    def.max_bucket_size = 16;
    return def;
}

// A cache file of one stored bucket with both kinds, made once per layout.
const std::string& template_file(const uint8_t& layout)
{
    // One slot for each value of the two low bits, which alone decide the channel count and sizes.
    // The array never moves, so a returned reference stays valid while other slots are filled.
    static std::string files[4];
    std::string& bytes = files[layout & 3];
    // An empty slot means that its layout has not been built yet.
    if (!bytes.empty()) return bytes;
    init_image_cache_objects();
    const CoreString name(in_folder("t").c_str());
    {
        ImageCacheDisk cache(name, false, 1);
        cache.set_definition(definition());
        ImageCacheObject* deep = ImageCache::create_object(nullptr, &cache, DeepImage::ID, 1);
        ImageCacheObject* crypto = ImageCache::create_object(nullptr, &cache, CryptomatteImage::ID, 1);
        if (!deep || !crypto) std::abort();
        deep->set_canvas(&cache.get_canvas());
        deep->fetch_settings(deep_settings(layout));
        crypto->set_canvas(&cache.get_canvas());
        crypto->fetch_settings(crypto_settings());
        // Both objects still have to take part in the render below, and deep is used again
        // directly, so this code relies on the cache keeping them alive after these calls.
        ImageCache::destroy_object(deep);
        ImageCache::destroy_object(crypto);
        if (!cache.start(1)) std::abort();
        auto* data = static_cast<DeepBucketData*>(deep->get_thread_data(0));
        // One sample value goes into entry 0 of each channel, numbered from 1: Z gets 1, ZBack 2,
        // A 3. The other entries get none, so the stored record is tiny.
        for (unsigned int c = 0; c < data->get_channel_count(); ++c) data->get_channel_data(int(c))[0].add(float(c + 1));
        cache.store_bucket(RUzuzVec4<int>(0, 0, 16, 16), 0, false);
        cache.finish();
    }
    const std::string path = in_folder("t.qd.00.dat");
    bytes = tile_cache_test::read_bytes(path);
    // Each layout is built under the same name, so the file has to go before the next one is made.
    std::remove(path.c_str());
    return bytes;
}

void put_u32(std::string& out, const uint32_t& v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// Measuring both strings makes every name and value be read up to its terminator, so a bad pointer
// or a missing terminator can show up here. The total itself is not checked.
class Collector : public MetaDataSetter {
public:
    void set_value(const char* name, const char* value) override { total += std::strlen(name) + std::strlen(value); }
    size_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    // 21 bytes are the options byte, the 16-byte rectangle and the 4-byte deep length. An input of
    // exactly 21 gives two empty chunks.
    if (size < 21 || size > (1u << 20)) return 0;
    const std::string& base = template_file(data[0]);
    std::vector<tile_cache_test::Record> records;
    if (!tile_cache_test::parse_records(base, records)) std::abort();
    uint32_t deep_length = 0;
    // Copied bytewise, since offset 17 need not be aligned for a 32-bit read.
    std::memcpy(&deep_length, data + 17, 4);
    const size_t rest = size - 21;
    // A length past the end is cut to what is there, which also keeps the subtraction below from
    // wrapping. With 121 bytes, rest is 100: a length of 30 leaves 70 for the names, a length of
    // 150 becomes 100 and leaves 0.
    if (deep_length > rest) deep_length = uint32_t(rest);
    const uint32_t crypto_length = uint32_t(rest - deep_length);
    // The template's bucket record gives way to one holding the input's chunks.
    std::string file = base.substr(0, 8);
    for (const tile_cache_test::Record& record : records) {
        if (record.kind != ImageCacheRecord::BUCKET) {
            file += base.substr(record.offset, record.size);
            continue;
        }
        put_u32(file, ImageCacheRecord::TAG);
        put_u32(file, ImageCacheRecord::BUCKET);
        // 24 is two chunk headers of tag, kind and length, 12 bytes each; chunks of 30 and 70
        // bytes give 124. The rectangle that follows is not counted.
        put_u32(file, 24 + deep_length + crypto_length);
        file.append(reinterpret_cast<const char*>(data + 1), 16);
        put_u32(file, ImageCacheRecord::TAG);
        put_u32(file, DeepImage::ID);
        // The clamped length is written, not the input's own, so the chunk header agrees with the
        // bytes appended after it.
        put_u32(file, deep_length);
        file.append(reinterpret_cast<const char*>(data + 21), deep_length);
        put_u32(file, ImageCacheRecord::TAG);
        put_u32(file, CryptomatteImage::ID);
        put_u32(file, crypto_length);
        file.append(reinterpret_cast<const char*>(data + 21 + deep_length), crypto_length);
    }
    const std::string path = in_folder("f.qd.00.dat");
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    {
        // Opens the file just written, by the name without its suffix. The scope ends before the
        // folder is emptied.
        ImageCacheDisk cache(CoreString(in_folder("f").c_str()), false, 1);
        ImageCacheReader reader(cache, false, nullptr);
        if (reader.read_cache() == ImageCacheReader::STATUS_OK) {
            if (auto* deep = dynamic_cast<DeepImage*>(cache.get_object(DeepImage::ID))) {
                // The output path was fixed when the template was made; it still holds because
                // folder() returns the same path for the whole process.
                deep->write_target();
                ImageCacheTarget target;
                deep->query_target(target);
                CoreString description;
                deep->get_target_description(description);
            }
            // Looked up separately from the deep image, so that either one is exercised even when
            // the other is not there.
            if (auto* crypto = dynamic_cast<CryptomatteImage*>(cache.get_object(CryptomatteImage::ID))) {
                Collector collector;
                crypto->set_metadata(collector);
            }
        }
    }
    // Removes the cache file and any deep file written, but leaves the folder, which the exit
    // handler removes.
    for (const CoreString& name : SysFilesystem::get_files(CoreString(folder()), true, nullptr))
        SysFilesystem::remove_file(CoreString((std::string(folder()) + "/" + name.get_data()).c_str()));
    return 0;
}
