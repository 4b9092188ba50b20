#pragma once
// Test support: resource properties of any value type filled from doubles.

#include "qd_math/ruzuz_half_float.h"
#include "qd_resources/resource_property.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace resource_testing {

// v as the storage type of type, in its bytes.
inline void store(const ResourceProperty::Type& type, const double& v, unsigned char* out)
{
    auto put = [&](auto x) { std::memcpy(out, &x, sizeof(x)); };
    switch (type) {
        case ResourceProperty::INT_8:
        case ResourceProperty::CHAR:
            put(int8_t(v));
            break;
        case ResourceProperty::UINT_8:
            put(uint8_t(v));
            break;
        case ResourceProperty::INT_16:
            put(int16_t(v));
            break;
        case ResourceProperty::UINT_16:
        case ResourceProperty::WCHAR:
            put(uint16_t(v));
            break;
        case ResourceProperty::INT_32:
            put(int32_t(v));
            break;
        case ResourceProperty::UINT_32:
            put(uint32_t(v));
            break;
        case ResourceProperty::INT_64:
            put(int64_t(v));
            break;
        case ResourceProperty::UINT_64:
            put(uint64_t(v));
            break;
        case ResourceProperty::FLOAT_16:
            put(uint16_t(RUzuzHalfFloatConverter::convert_float_to_half(float(v))));
            break;
        case ResourceProperty::FLOAT_32:
            put(float(v));
            break;
        case ResourceProperty::FLOAT_64:
            put(v);
            break;
    }
}

// A property of the given type with one item per entry (items of different
// lengths make it non-homogeneous).
inline std::unique_ptr<ResourceProperty> values(const ResourceProperty::Type& type,
                                                const std::vector<std::vector<double>>& items)
{
    auto r = std::make_unique<ResourceProperty>();
    bool same = true;
    for (const auto& item : items) same = same && item.size() == items.front().size();
    std::vector<unsigned int> counts;
    for (const auto& item : items) counts.push_back(unsigned(item.size()));
    if (same)
        r->init(type, items.empty() ? 1u : unsigned(items.front().size()), unsigned(items.size()));
    else
        r->init(type, counts.data(), unsigned(items.size()));
    const unsigned long long size = ResourceProperty::get_type_size(type);
    for (unsigned int i = 0; i < items.size(); ++i) {
        std::vector<unsigned char> bytes(size * items[i].size() + 1);
        for (size_t k = 0; k < items[i].size(); ++k) store(type, items[i][k], bytes.data() + k * size);
        r->set_item_values(i, bytes.data(), 1);
    }
    return r;
}

// A single value of n items.
inline std::unique_ptr<ResourceProperty> items(const ResourceProperty::Type& type, const unsigned int& n)
{
    return values(type, std::vector<std::vector<double>>(n, std::vector<double>{1.0}));
}

}  // namespace resource_testing
