#pragma once
// Helpers of the core archive tests: values of every POD, and reading a
// whole archive back into plain records.

#include <cstring>
#include <string>
#include <vector>

#include "qd_abc/core_ogawa.h"

namespace abc_test {

using namespace qd_abc::AbcCoreAbstract;
namespace Util = qd_abc::Util;

inline bool is_string(PlainOldDataType pod) { return pod == Util::kStringPOD || pod == Util::kWstringPOD; }

// An owned sample of n points of the type, values made from seed.
inline ArraySamplePtr make_sample(const DataType& type, uint64_t points, unsigned seed) {
    ArraySamplePtr sample = ArraySample::create(type, Dimensions(points));
    const size_t n = size_t(points) * type.getExtent();
    if (type.getPod() == Util::kStringPOD) {
        auto* s = static_cast<std::string*>(sample->getWritableData());
        for (size_t i = 0; i < n; ++i) s[i] = (i + seed) % 3 == 0 ? "" : "s" + std::to_string(i * 7 + seed);
    } else if (type.getPod() == Util::kWstringPOD) {
        auto* s = static_cast<std::wstring*>(sample->getWritableData());
        for (size_t i = 0; i < n; ++i) s[i] = (i + seed) % 3 == 0 ? L"" : L"w\u00e9\U0001F600" + std::to_wstring(i + seed);
    } else {
        auto* b = static_cast<unsigned char*>(sample->getWritableData());
        const size_t bytes = n * Util::PODNumBytes(type.getPod());
        for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(i * 31 + seed * 17 + 1);
        if (type.getPod() == Util::kBooleanPOD)
            for (size_t i = 0; i < bytes; ++i) b[i] &= 1;
    }
    return sample;
}

inline bool same_values(const ArraySample& a, const ArraySample& b) {
    return a.getDataType() == b.getDataType() && a.getDimensions() == b.getDimensions() && a.serialize() == b.serialize();
}

}  // namespace abc_test
