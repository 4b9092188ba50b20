// The time-sampling record read from arbitrary bytes: a failed read leaves
// the sampling empty, a successful one holds exactly the samples present and
// writes back to the same bytes.
#include "qd_math/ruzuz_time_sampling.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    CoreSerial in(bytes.data(), bytes.size());
    RUzuzTimeSampling sampling(3, 0.0, 1.0);
    if (!sampling.deserialize(in)) {
        if (sampling.get_sample_count() != 0 || sampling.is_uniform()) std::abort();
        return 0;
    }
    if (in.get_position() != sampling.get_serial_size()) std::abort();
    // Look-ups never leave the samples.
    if (sampling.get_sample_count() >= 2) {
        unsigned int index;
        double fraction;
        sampling.get_span(0.5, index, fraction);
        if (index > sampling.get_sample_count() - 2) std::abort();
    }
    std::vector<uint8_t> out(sampling.get_serial_size());
    CoreSerial writer(out.data(), out.size());
    if (!sampling.serialize(writer)) std::abort();
    if (std::memcmp(out.data(), bytes.data(), out.size()) != 0) std::abort();
    return 0;
}
