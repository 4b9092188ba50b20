// The channels image reads its buckets from cache files and writes outputs
// from them: the input is one bucket's channels chunk (after an options
// byte and the bucket's rectangle), put into a cache file of a small render
// in place of the chunk it stored. The cache is read back, the output
// settings chosen by the options byte, and the targets written, checked and
// described.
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
#include "qd_tile_cache_items/channels_image.h"

namespace {

// Feeds one input's channels chunk through the reading and writing of a render cache.
// template_file builds a small valid cache once, with one bucket of five channels, and registers
// the ChannelsImage kind on the way, so it has to run before anything is read back. The entry
// point at the end copies the template's records, swaps the bucket record for one built from the
// input, and writes the result to a temporary folder. The reader then loads that file, and the
// restored image writes and describes its targets. The folder lasts for the whole process, while
// the files in it are removed after each input that gets this far.
const char* folder()
{
    static char path[4096] = "";
    if (!path[0]) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(path, sizeof(path), "%s/qd_fuzz_tile_channels_XXXXXX", tmp && *tmp ? tmp : "/tmp");
        if (!mkdtemp(path)) std::abort();
        std::atexit([] { SysFilesystem::remove_folder(CoreString(path), true); });
    }
    return path;
}

std::string in_folder(const char* name) { return std::string(folder()) + "/" + name; }

ImageCacheObjectSettings settings_for(const uint8_t& options)
{
    // The two lowest option bits are an index into this table, not the format value itself:
    // options 2 selects 5.
    static const int formats[] = {0, 1, 5, 9};
    ImageCacheObjectSettings settings(ChannelsImage::ID, "channels");
    // Five names, in step with the five planes that template_file posts; a change to one needs the
    // same change to the other.
    CoreArray<CoreString> names{CoreString("R"), CoreString("G"), CoreString("B"), CoreString("A"), CoreString("depth.Z")};
    settings.store("channel_names", ImageCacheSetting(names));
    settings.store("file_format", ImageCacheSetting(formats[options & 3]));
    settings.store("is_exr_multipart", ImageCacheSetting(bool(options & 4)));
    settings.store("split_aovs_in_separate_files", ImageCacheSetting(bool(options & 8)));
    settings.store("output_aovs_in_all_format", ImageCacheSetting(bool(options & 16)));
    // The top three bits give 0 to 7, shifted up to 1 to 8: options 0xA0 gives 5 + 1 = 6.
    settings.store("compression_method", ImageCacheSetting(int((options >> 5) & 7) + 1));
    settings.store("file_name", ImageCacheSetting(CoreString(in_folder("out.exr").c_str())));
    return settings;
}

ImageCacheCanvasDef definition()
{
    ImageCacheCanvasDef def;
    def.display_region = RUzuzVec4<int>(0, 0, 32, 32);
    // 24 rows are not a multiple of the 16-pixel tile, so the second row of tiles is only half
    // covered by the data region.
    def.data_region = RUzuzVec4<int>(0, 0, 32, 24);
    def.tile_size = 16;
    def.max_bucket_size = 16;
    return def;
}

// A cache file of one stored bucket, made once.
const std::string& template_file()
{
    // The lambda runs on the first call only; later inputs reuse the bytes. Failures in here
    // abort, because they come from the setup and not from the input.
    static const std::string bytes = [] {
        ChannelsImage::register_image();
        const CoreString name(in_folder("t").c_str());
        {
            // The cache lives in a scope of its own, so that it is finished and destroyed before
            // its file is read below.
            ImageCacheDisk cache(name, false, 1);
            cache.set_definition(definition());
            ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, ChannelsImage::ID, 1);
            if (!object) std::abort();
            object->set_canvas(&cache.get_canvas());
            object->fetch_settings(settings_for(0));
            // The same pointer is used again below to fill the bucket, so this code relies on the
            // cache keeping the object alive after this call.
            ImageCache::destroy_object(object);
            if (!cache.start(1)) std::abort();
            // 256 floats are one full 16 x 16 bucket, the rectangle stored below. The values
            // differ by channel and pixel: plane 2, entry 4 holds 2 + 4 * 0.25 = 3.
            std::vector<std::vector<float>> planes(5, std::vector<float>(256));
            std::vector<float*> pointers;
            for (size_t c = 0; c < planes.size(); ++c) {
                for (size_t i = 0; i < 256; ++i) planes[c][i] = float(c) + float(i) * 0.25f;
                pointers.push_back(planes[c].data());
            }
            static_cast<ChannelsBucketData*>(object->get_thread_data(0))->post_bucket(pointers.data());
            cache.store_bucket(RUzuzVec4<int>(0, 0, 16, 16), 0, false);
            cache.finish();
        }
        const std::string path = in_folder("t.qd.00.dat");
        std::string file = tile_cache_test::read_bytes(path);
        std::remove(path.c_str());
        return file;
    }();
    return bytes;
}

// Appends the four bytes in the machine's own byte order.
void put_u32(std::string& out, const uint32_t& v) { out.append(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    // 17 bytes are the options byte and the 16-byte rectangle, so an input of exactly 17 gives an
    // empty chunk. The upper bound also keeps the lengths below well within 32 bits.
    if (size < 17 || size > (1u << 20)) return 0;
    const std::string& base = template_file();
    std::vector<tile_cache_test::Record> records;
    if (!tile_cache_test::parse_records(base, records)) std::abort();
    // The template's bucket record gives way to one holding the input's chunk.
    std::string file = base.substr(0, 8);
    // Records keep their order, and those of other kinds are copied byte for byte.
    for (const tile_cache_test::Record& record : records) {
        if (record.kind != ImageCacheRecord::BUCKET) {
            file += base.substr(record.offset, record.size);
            continue;
        }
        const uint32_t n = uint32_t(size - 17);
        put_u32(file, ImageCacheRecord::TAG);
        put_u32(file, ImageCacheRecord::BUCKET);
        // The bucket's length covers the rectangle-free part: the chunk's tag, kind and length (12
        // bytes) plus its data. An input of 117 bytes gives n = 100 and a length of 112.
        put_u32(file, 12 + n);
        // The rectangle is taken raw from the input, so negative, empty or misplaced ones reach
        // the reader too.
        file.append(reinterpret_cast<const char*>(data + 1), 16);
        put_u32(file, ImageCacheRecord::TAG);
        put_u32(file, ChannelsImage::ID);
        put_u32(file, n);
        file.append(reinterpret_cast<const char*>(data + 17), n);
    }
    const std::string path = in_folder("f.qd.00.dat");
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    {
        // The name has to be "f" to match the f.qd.00.dat written above. The scope ends the reader
        // and the cache before the files are removed.
        ImageCacheDisk cache(CoreString(in_folder("f").c_str()), false, 1);
        ImageCacheReader reader(cache, false, nullptr);
        if (reader.read_cache() == ImageCacheReader::STATUS_OK) {
            // No object is created by hand here, so the image can only come from the records read;
            // without one there is nothing to write.
            if (auto* image = dynamic_cast<ChannelsImage*>(cache.get_object(ChannelsImage::ID))) {
                // The template was stored with options 0. Setting the input's options after the
                // read lets one template serve all 256 values.
                image->fetch_settings(settings_for(data[0]));
                image->write_target();
                ImageCacheTarget target;
                image->query_target(target);
                CoreString description;
                image->get_target_description(description);
            }
        }
    }
    // The folder is listed instead of removing fixed names, because the output files depend on the
    // options. The next input then does not meet files left by this one.
    for (const CoreString& name : SysFilesystem::get_files(CoreString(folder()), true, nullptr))
        SysFilesystem::remove_file(CoreString((std::string(folder()) + "/" + name.get_data()).c_str()));
    return 0;
}
