// Reads a point-property collection record from arbitrary bytes. A refused
// record leaves an empty collection; an accepted one writes back a record
// that reads back to the same hash and properties.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_geom/geometry_property_collection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (core_log_quiet(CoreLogHandler::LEVEL_WARNING), true);
    (void)installed;

    std::vector<unsigned char> bytes(data, data + size);
    GeometryPointPropertyCollection collection;
    if (!collection.deserialize(bytes.data(), bytes.size())) {
        if (collection.get_property_count() != 0 || !collection.get_hash_key().is_null()) std::abort();
        return 0;
    }
    unsigned long long length = 0;
    void* back = collection.serialize(length);
    if (!back) std::abort();
    GeometryPointPropertyCollection again;
    const bool ok = again.deserialize(back, length);
    std::free(back);
    if (!ok || again.get_hash_key() != collection.get_hash_key() ||
        again.get_property_count() != collection.get_property_count())
        std::abort();
    for (unsigned int i = 0; i < collection.get_property_count(); ++i)
        if (again.get_property(i)->get_name() != collection.get_property(i)->get_name()) std::abort();
    GeometryPointPropertyCollection copy(collection);
    if (copy.get_hash_key() != collection.get_hash_key()) std::abort();
    return 0;
}
