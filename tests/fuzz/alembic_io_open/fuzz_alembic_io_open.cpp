// Opens arbitrary bytes as an archive through the archive cache, lists its
// objects and discovers the properties of every one over a range taken
// from the input, then gives the archive back: nothing may crash, throw or
// read out of bounds, and the cache must end empty. The walks are the
// library's own, unbounded here: shared and self-containing groups (among the
// seeds) meet the bounds the library sets from the file's size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"

namespace {

const std::string& input_path()
{
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_alembic_io_open_" + std::to_string(getpid()) +
               ".abc";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = [] {
        core_log_quiet(CoreLogHandler::LEVEL_WARNING);
        AbcInput::init(nullptr);
        return true;
    }();
    (void)installed;
    // The last 16 bytes, when there are more, pick the time range.
    double start = 0.0, end = 0.0;
    if (size > 32) {
        std::memcpy(&start, data + size - 16, 8);
        std::memcpy(&end, data + size - 8, 8);
    }
    FILE* file = std::fopen(input_path().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    const AbcFileList files(CoreString(input_path().c_str()));
    const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    if (std::shared_ptr<void> archive = handle->acquire_archive()) {
        CoreHashTable<CoreString, Alembic::Abc::IObject> objects;
        AbcInputArchiveManager::build_file_object_list(static_cast<Alembic::Abc::IArchive*>(archive.get())->getTop(),
                                                       objects, nullptr);
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            CoreVector<AbcInput::PropertyInfo> infos;
            AbcInput::get_properties_info(*handle, it.get_key(), start, end, infos);
            AbcInput::get_properties_info(*handle, it.get_key(), end, start, infos);
            CoreVector<CoreString> names;
            AbcInput::get_property_names(*handle, it.get_key(), names);
            for (const AbcInput::PropertyInfo& info : infos) {
                AbcInput::PolyMeshPropertyType type;
                bool face_varying = false;
                unsigned int face_values = 0;
                const unsigned int n = info.values.sample_sizes.is_empty() ? 0 : info.values.sample_sizes[0];
                AbcInput::get_mesh_property_type(4, 1, 4, info, n, type, face_varying, face_values);
                unsigned int count = 0;
                RUzuzTimeSampling relative, absolute;
                AbcInput::compute_time_sampling(info.values, start, end, 1.0, true, count, relative, absolute, nullptr);
            }
            handle->set_object(std::make_unique<Alembic::Abc::IObject>(it.get_value()).release(),
                               AbcInputArchiveHandle::OBJECT_TYPE_NONE);
            AbcInput::is_object_visible_at(*handle, start);
            handle->delete_object();
        }
    }
    AbcInput::release_archive(handle.get());
    // Given back, the archive is closed and forgotten.
    if (AbcInputArchiveManager::get()->is_cached_archive_up_to_date(files)) std::abort();
    return 0;
}
