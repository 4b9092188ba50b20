// Reads a point-property record from arbitrary bytes. A refused record
// leaves no values; an accepted one evaluates inside its buffers, writes
// back exactly get_serial_size() bytes, and those read back equal.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_point_property.h"
#include "qd_modules/ctx_eval.h"

namespace {

// Compares two properties sample by sample. A sample must have values in both or in neither, and
// two empty ones count as equal. Values are compared as raw bytes, so a NaN equals an identical
// NaN, while 0.0 and -0.0 differ.
bool same_values(const GeometryPointProperty& a, const GeometryPointProperty& b)
{
    const unsigned int n = a.get_time_sampling().get_sample_count();
    if (n != b.get_time_sampling().get_sample_count()) return false;
    for (unsigned int s = 0; s < n; ++s) {
        const ResourceProperty* x = a.get_values_property(s);
        const ResourceProperty* y = b.get_values_property(s);
        if ((x == nullptr) != (y == nullptr)) return false;
        if (!x) continue;
        // The cast comes before the multiplication, so the product is formed in 64 bits. A zero
        // length skips memcmp, whose pointers must be valid even for no bytes.
        const unsigned long long bytes = (unsigned long long)x->get_value_count() * x->get_value_size();
        if (x->get_value_count() != y->get_value_count() ||
            (bytes && std::memcmp(x->get_values(), y->get_values(), bytes) != 0))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (core_log_quiet(CoreLogHandler::LEVEL_WARNING), true);
    (void)installed;

    std::vector<unsigned char> bytes(data, data + size);
    CoreSerial serial(bytes.data(), bytes.size(), 0);
    GeometryPointProperty property;
    // The result is only acted on after the evaluation below, so a refused property is evaluated
    // too.
    const bool ok = property.deserialize(serial);

    // Evaluate every point the record could name, read or not.
    const CtxEval ctx;
    GeometryFragment fragment;
    GeometrySampleDescriptor desc;
    double values[16];
    long long longs[16];
    // At most 4 samples of 8 vertices, two calls each: 64 evaluations, however many samples the
    // record declares.
    for (unsigned int s = 0; s < property.get_time_sampling().get_sample_count() && s < 4; ++s)
        for (unsigned int v = 0; v < 8; ++v) {
            desc.vertex_id = v;
            fragment.set_sample_desc(desc);
            // The 16 matches the length of both arrays; change them together.
            property.evaluate(ctx, fragment, s, values, values, nullptr, nullptr, 16);
            property.evaluate(ctx, fragment, s, longs, nullptr, longs, nullptr, 16);
        }
    if (!ok) {
        for (unsigned int s = 0; s < property.get_time_sampling().get_sample_count(); ++s)
            if (property.get_values_property(s)) std::abort();
        if (property.has_indices()) std::abort();
        return 0;
    }

    std::vector<unsigned char> back(property.get_serial_size());
    CoreSerial writer(back.data(), back.size(), 0);
    // The buffer has exactly the announced size, so a record that comes out shorter fails
    // is_at_end().
    if (!property.serialize(writer) || !writer.is_at_end()) std::abort();
    GeometryPointProperty again;
    CoreSerial reader(back.data(), back.size(), 0);
    if (!again.deserialize(reader) || !reader.is_at_end()) std::abort();
    // The value types are compared before same_values() runs, which takes the byte length from its
    // first argument alone.
    if (again.get_hash_key() != property.get_hash_key() || again.get_name() != property.get_name() ||
        again.get_value_type() != property.get_value_type() || !same_values(property, again))
        std::abort();
    return 0;
}
