#pragma once
// The memory convention of the curve records: a plain member counts its
// size; an array its object, 12 more when it holds an allocation, and each
// item; a string its object and its length.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"

namespace curve_memory {

inline unsigned long long of(const CoreString& s) { return sizeof(CoreString) + s.get_length(); }

// An array whose items count at a fixed size each.
template <class T>
inline unsigned long long of_items(const CoreArray<T>& a, const unsigned long long& item_size)
{
    return sizeof(CoreArray<T>) + (a.get_data() ? 12 : 0) + item_size * a.get_count();
}

template <class T>
inline unsigned long long of(const CoreArray<T>& a)
{
    return of_items(a, sizeof(T));
}

inline unsigned long long of(const CoreArray<CoreString>& a)
{
    unsigned long long size = of_items(a, 0);
    for (const CoreString& s : a) size += of(s);
    return size;
}

}  // namespace curve_memory
