// Reads strings and fixed-width values from arbitrary bytes: reads never
// pass the end, failed reads never move, and what was read writes back
// byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qd_base/core_serial.h"
#include "qd_base/core_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    CoreSerial serial(bytes.data(), bytes.size(), 0);
    while (!serial.is_at_end()) {
        const unsigned long long before = serial.get_position();
        CoreString text;
        if (text.deserialize(serial)) {
            if (serial.get_position() != before + text.get_serial_size()) std::abort();
            std::vector<unsigned char> back(text.get_serial_size());
            CoreSerial writer(back.data(), back.size(), 0);
            if (!text.serialize(writer) || std::memcmp(back.data(), bytes.data() + before, back.size()) != 0) std::abort();
            continue;
        }
        if (serial.get_position() != before) std::abort();
        CoreSerial sub = serial.sub(bytes[before] % 9);
        uint64_t wide = 0;
        if (sub.read(wide) && sub.get_size() < 8) std::abort();
        uint8_t byte = 0;
        if (!serial.read(byte) && sub.get_size() == 0) break;
    }
    return 0;
}
