#pragma once
// Names of attributes and groups are compared many times a read, and most are
// a few bytes long: a call to memcmp costs more than the compare itself.

#include <cstdint>
#include <cstring>
#include "qd_base/core_string.h"

namespace of_name_bytes {

// Whether two runs of length bytes are the same; up to eight bytes in two
// overlapping words (or three bytes), longer ones through memcmp.
inline bool same(const char* a, const char* b, const unsigned int& length)
{
    if (length < 4) {
        if (length == 0) return true;
        return a[0] == b[0] && a[length / 2] == b[length / 2] && a[length - 1] == b[length - 1];
    }
    if (length > 8) return std::memcmp(a, b, length) == 0;
    uint32_t a_head, b_head, a_tail, b_tail;
    std::memcpy(&a_head, a, 4);
    std::memcpy(&b_head, b, 4);
    std::memcpy(&a_tail, a + length - 4, 4);
    std::memcpy(&b_tail, b + length - 4, 4);
    return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
}

// The same as a == b.
inline bool equal(const CoreBasicString& a, const CoreBasicString& b)
{
    return a.get_length() == b.get_length() && same(a.get_data(), b.get_data(), a.get_length());
}

} // namespace of_name_bytes
