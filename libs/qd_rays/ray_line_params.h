// The line parameters a generator in line mode refers to: the caller's
// array, viewed, never copied or freed.
#pragma once

#include "qd_base/core_basic_array.h"

namespace ray_detail {

// Copied as a view; a move empties the source (a move onto itself keeps
// them).
class LineParams : public CoreBasicArray<double> {
public:
    LineParams() = default;
    LineParams(const CoreBasicArray<double>& params) : CoreBasicArray<double>(params) {}
    LineParams(const LineParams&) = default;
    LineParams(LineParams&& other) noexcept : CoreBasicArray<double>(other) { other.set(nullptr, 0); }
    LineParams& operator=(const LineParams&) = default;
    LineParams& operator=(LineParams&& other) noexcept
    {
        if (this != &other) {
            CoreBasicArray<double>::operator=(other);
            other.set(nullptr, 0);
        }
        return *this;
    }
    // Line modes make rays for at most as many samples as there are
    // parameters.
    unsigned int limit(const unsigned int& count) const { return count < m_count ? count : m_count; }
};

} // namespace ray_detail
