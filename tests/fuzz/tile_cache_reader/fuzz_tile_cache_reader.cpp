// Render cache files are read back to resume a render: the input is one cache
// file of a cache holding one object kind. It is read by a reader that is
// not live (the file stays as it is) and by a live one (a damaged tail is cut
// back), after which the render resumes into it and the result is read again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "../../../libs/qd_tile_cache/tests/tile_cache_test_kind.h"
#include "../qd_text_parser/fuzz_common.h"
#include "qd_system/sys_filesystem.h"
#include "qd_tile_cache/image_cache_reader.h"

namespace {

// A fixed buffer: the exit handler that removes the folder runs after the
// destructors of statics made later than it.
const char* folder()
{
    static char path[4096] = "";
    if (!path[0]) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(path, sizeof(path), "%s/qd_fuzz_tile_cache_XXXXXX", tmp && *tmp ? tmp : "/tmp");
        if (!mkdtemp(path)) std::abort();
        std::atexit([] { SysFilesystem::remove_folder(CoreString(path), true); });
    }
    return path;
}

ImageCacheCanvasDef definition()
{
    ImageCacheCanvasDef def;
    def.display_region = RUzuzVec4<int>(0, 0, 64, 64);
    def.data_region = def.display_region;
    def.tile_size = 8;
    def.max_bucket_size = 8;
    return def;
}

void read(const bool& live)
{
    const CoreString name((std::string(folder()) + "/f").c_str());
    ImageCacheDisk cache(name, false, 1);
    cache.set_definition(definition());
    ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, tile_cache_test::KIND_ID, 1);
    if (object) ImageCache::destroy_object(object);
    ImageCacheReader reader(cache, live, nullptr);
    reader.read_cache();
    reader.print_summary();
    reader.print_history();
    reader.print_history_summary();
    ImageCacheReader::ProgressStats stats;
    reader.get_progress_stats(stats);
    if (live && cache.start(1)) {
        for (int i = 0; i < 4; ++i) {
            const RUzuzVec4<int> rect(i * 8, 0, 8, 8);
            if (!cache.has_bucket(rect)) cache.store_bucket(rect, 0, false);
        }
        cache.finish();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    tile_cache_test::register_kind();
    const std::string path = std::string(folder()) + "/f.qd.00.dat";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
    read(false);
    read(true);
    read(false);
    std::remove(path.c_str());
    std::remove((std::string(folder()) + "/f.qd.01.dat").c_str());
    return 0;
}
