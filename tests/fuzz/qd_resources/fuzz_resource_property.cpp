// Reads a resource-property record from arbitrary bytes. A refused record
// leaves an empty property; an accepted one has every item inside its
// buffer, writes back to the same bytes and blends with itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_resources/resource_property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (core_log_quiet(CoreLogHandler::LEVEL_WARNING), true);
    (void)installed;

    std::vector<unsigned char> bytes(data, data + size);
    CoreSerial serial(bytes.data(), bytes.size(), 0);
    ResourceProperty property;
    if (!property.deserialize(serial)) {
        if (property.get_item_count() != 0 || property.get_values() || !property.is_homogeneous()) std::abort();
        return 0;
    }
    // A name length field larger than the name is skipped over, so the
    // record read may be longer than the one written back.
    const unsigned long long record = property.get_serial_size();
    if (serial.get_position() < record) std::abort();

    // Every item lies inside the buffer; touch its first and last byte.
    const unsigned char* begin = static_cast<const unsigned char*>(property.get_values());
    const unsigned long long value_size = property.get_value_size();
    const unsigned long long total = static_cast<unsigned long long>(property.get_value_count()) * value_size;
    unsigned int sum = 0;
    for (unsigned int i = 0; i < property.get_item_count(); ++i) {
        const unsigned long long count = property.get_item_value_count(i);
        if (count == 0) continue;
        const unsigned char* first = static_cast<const unsigned char*>(property.get_item_values(i));
        const unsigned long long start = static_cast<unsigned long long>(first - begin);
        if (start + count * value_size > total) std::abort();
        sum += first[0] + first[count * value_size - 1];
    }
    (void)sum;
    (void)property.get_type_description();

    std::vector<unsigned char> back(record);
    CoreSerial writer(back.data(), back.size(), 0);
    if (!property.serialize(writer)) std::abort();
    if (serial.get_position() == record && std::memcmp(back.data(), bytes.data(), record) != 0) std::abort();
    ResourceProperty again;
    CoreSerial reader(back.data(), back.size(), 0);
    if (!again.deserialize(reader) || !reader.is_at_end()) std::abort();
    if (again.get_name() != property.get_name() || again.get_value_type() != property.get_value_type() ||
        again.get_item_count() != property.get_item_count() || again.get_value_count() != property.get_value_count() ||
        (total && std::memcmp(again.get_values(), property.get_values(), total) != 0))
        std::abort();

    ResourceProperty copy(property);
    copy.set_values(property.get_values(), property.get_values(), 0.5);
    return 0;
}
