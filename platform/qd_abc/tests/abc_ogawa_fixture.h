#pragma once
// Helpers of the Ogawa tests: little-endian words, and a tree walker that
// visits every group and data block once per path.

#include <cstdint>
#include <functional>
#include <string>

#include "qd_abc/ogawa.h"

namespace abc_test {

inline std::string u64(uint64_t v) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = char(v >> (8 * i));
    return bytes;
}

inline std::string header(uint64_t root, unsigned char frozen = 0xFF) {
    return std::string("Ogawa") + char(frozen) + char(0) + char(1) + u64(root);
}

// The bytes of every data block (index by path), depth first.
inline void walk(const qd_abc::Ogawa::IGroupPtr& group, const std::string& path,
                 const std::function<void(const std::string&, const std::string&)>& on_data) {
    for (size_t i = 0; i < group->getNumChildren(); ++i) {
        const std::string child = path + "/" + std::to_string(i);
        if (group->isChildGroup(i)) {
            walk(group->getGroup(i), child, on_data);
        } else {
            auto data = group->getData(i);
            std::string bytes(data->getSize(), '\0');
            data->read(bytes.size(), bytes.data());
            on_data(child, bytes);
        }
    }
}

}  // namespace abc_test
