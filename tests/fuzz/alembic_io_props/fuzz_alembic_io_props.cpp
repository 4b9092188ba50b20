// Opens arbitrary bytes as an archive and, on every object, loads each
// discovered property (with its reported type and with a wrong one), its
// indexed form, its key and the object's variables by every property name,
// at a time taken from the input: nothing may crash, throw or read out of
// bounds, and nothing may leak.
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

// The path is built on the first call and kept, so every input in this process overwrites one
// file, while the process id keeps parallel fuzzers apart. An empty TMPDIR counts as unset:
// process 4242 then uses /tmp/fuzz_alembic_io_props_4242.abc.
const std::string& input_path()
{
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_alembic_io_props_" +
               std::to_string(getpid()) + ".abc";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initialiser runs once, so the log level and the library are set up on the first
    // input only.
    static const bool installed = [] {
        core_log_quiet(CoreLogHandler::LEVEL_ERROR);
        AbcInput::init(nullptr);
        return true;
    }();
    (void)installed;
    // The last 8 bytes, when there are more, pick the time.
    double time = 0.5;
    // The raw bytes become a double unchecked, so NaN, infinities and huge times reach the loaders
    // too.
    if (size > 24) std::memcpy(&time, data + size - 8, 8);
    FILE* file = std::fopen(input_path().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    // Closing flushes the buffered bytes, which must be on disk before the archive is opened by
    // path.
    std::fclose(file);

    const AbcFileList files(CoreString(input_path().c_str()));
    const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    // When no archive comes back, all loading is skipped, but the release and the cache check
    // below still run.
    if (std::shared_ptr<void> archive = handle->acquire_archive()) {
        CoreHashTable<CoreString, Alembic::Abc::IObject> objects;
        AbcInputArchiveManager::build_file_object_list(static_cast<Alembic::Abc::IArchive*>(archive.get())->getTop(),
                                                       objects, nullptr);
        CoreArray<CoreString> names, keys;
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            names.set_count(names.get_count() + 1);
            names[names.get_count() - 1] = it.get_key();
            CoreVector<AbcInput::PropertyInfo> infos;
            // Passing the same time twice asks for the properties over a single instant.
            AbcInput::get_properties_info(*handle, it.get_key(), time, time, infos);
            CoreVector<CoreString> property_names;
            AbcInput::get_property_names(*handle, it.get_key(), property_names);
            CoreArray<AbcInput::AbcVariable> variables(property_names.get_count());
            for (unsigned int i = 0; i < property_names.get_count(); ++i) {
                variables[i].name = property_names[i];
                CoreString key;
                AbcInput::get_property_hash_key(*handle, it.get_key(), property_names[i], time, key);
            }
            for (const AbcInput::PropertyInfo& info : infos) {
                const auto type = ResourceProperty::Type(info.values.value_type);
                // An index type below 13 marks an indexed property, which is loaded as values with
                // indices and then skips the plain loads.
                if (info.indices.value_type < 13) {
                    AbcInput::CompoundPropertyLoad load;
                    if (AbcInput::load_compound_property(*handle, it.get_key(), info.name,
                                                         ResourceProperty::Type(info.indices.value_type), type, time,
                                                         load, nullptr)) {
                        // On success both results belong to the caller; the two pointers free them
                        // at the end of this block.
                        std::unique_ptr<ResourceProperty> indices(load.indices), values(load.values);
                    }
                    continue;
                }
                // The temporary pointer frees the result at once, and a null result is harmless.
                std::unique_ptr<ResourceProperty>(
                    AbcInput::load_property(*handle, it.get_key(), info.values.name, type, time, nullptr));
                // Another type: refused or taken as stored, never read past.
                const auto other = ResourceProperty::Type((info.values.value_type + 1 + (size & 7)) % 13);
                std::unique_ptr<ResourceProperty>(
                    AbcInput::load_property(*handle, it.get_key(), info.values.name, other, time, nullptr));
            }
            handle->delete_object();
            // The handle takes over a heap copy of the object, which delete_object drops below;
            // the calls in between find their object through the handle, not by name.
            handle->set_object(std::make_unique<Alembic::Abc::IObject>(it.get_value()).release(),
                               AbcInputArchiveHandle::OBJECT_TYPE_NONE);
            AbcInput::load_scalar_properties(*handle, variables, time);
            // The size picks an object type from 1 to 6, whether or not it suits the object.
            AbcInput::get_object_data_hash_key(*handle, time, AbcInputArchiveHandle::ObjectType(1 + (size % 6)));
            handle->delete_object();
        }
        double values[4];
        long long longs[4];
        // The loop has already deleted the object it set, so these lookups run without one.
        AbcInput::get_object_variable_double(*handle, "v", values, 4);
        AbcInput::get_object_variable_long(*handle, "visible", longs, 4);
        AbcInput::make_object_key(files, keys, names, nullptr);
    }
    // The object table and the shared archive pointer ended with the block above, so this function
    // holds no reader when it gives the archive back.
    AbcInput::release_archive(handle.get());
    if (AbcInputArchiveManager::get()->is_cached_archive_up_to_date(files)) std::abort();
    return 0;
}
