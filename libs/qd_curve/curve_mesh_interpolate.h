// Per-vertex property values along a curve, by the cubic rule of the curve
// positions: the segment's two items and, where present, their neighbours
// make a Bezier segment, evaluated at the single-precision parameter in
// double or in 64-bit integer arithmetic. The values do not continue along
// the end tangent past v = 1: the last cubic is continued instead.
#pragma once

#include "qd_curve/curve_mesh_topology.h"
#include "qd_polymesh/poly_mesh_property_values.h"
#include "qd_resources/resource_property.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

namespace curve_interpolate {

// second - first of two integers, wrapping instead of overflowing.
inline long long difference(const long long& second, const long long& first)
{
    return std::bit_cast<long long>(static_cast<uint64_t>(second) - static_cast<uint64_t>(first));
}

// A control point anchor + difference * factor: in double, or for integers
// the single-precision value truncated.
template <class R>
inline R control(const R& anchor, const R& diff, const float& factor)
{
    if constexpr (std::is_same_v<R, double>)
        return anchor + diff * double(factor);
    else
        return PropertyElement::truncate(double(float(diff) * factor + float(anchor)));
}

template <class R>
inline R weighted(const float& w0, const R& a, const float& w1, const R& b, const float& w2, const R& c)
{
    if constexpr (std::is_same_v<R, double>)
        return double(w0) * a + double(w1) * b + double(w2) * c;
    else
        return PropertyElement::truncate(double(w0 * float(a) + w1 * float(b) + w2 * float(c)));
}

}  // namespace curve_interpolate

template <class T, class R>
unsigned int CurveMeshTopology::interpolate_values(const ResourceProperty& values, const unsigned int& curve,
                                                   const float& v, R* out_values, R* out_derivatives,
                                                   const unsigned int& max_count) const
{
    using namespace curve_interpolate;
    enum Case { INNER, LAST, FIRST, SINGLE };
    const unsigned int n = m_vertex_counts.get(curve);
    const unsigned int o = m_vertex_offsets.get(curve);
    // A curve without a segment has nothing to interpolate.
    if (n < (m_padded ? 4u : 2u)) return 0;
    const unsigned int J = m_padded ? n - 3 : n - 1;
    const float x = float(J) * v;
    const unsigned int d = curve_segment_of(x, J);
    const float t = x - float(d);
    const float s = 1.0f - t;
    const float w0 = s * s, w1 = (t + t) * s, w2 = t * t;
    const unsigned int i = m_padded ? o + d + 1 : o + d;

    Case kind = SINGLE;
    if (m_padded || (d > 0 && d + 1 < J))
        kind = INNER;
    else if (d > 0)
        kind = LAST;
    else if (J > 1)
        kind = FIRST;
    const bool has_prev = kind == INNER || kind == LAST;
    const bool has_next = kind == INNER || kind == FIRST;
    // Every item read must be among the values.
    if (uint64_t(i) + (has_next ? 2 : 1) >= values.get_item_count()) return 0;

    unsigned int count = std::min({max_count, values.get_item_value_count(i), values.get_item_value_count(i + 1)});
    if (has_prev) count = std::min(count, values.get_item_value_count(i - 1));
    if (has_next) count = std::min(count, values.get_item_value_count(i + 2));
    if (!out_values && !out_derivatives) return count;

    const void* a_run = values.get_item_values(i);
    const void* b_run = values.get_item_values(i + 1);
    const void* p_run = has_prev ? values.get_item_values(i - 1) : nullptr;
    const void* n_run = has_next ? values.get_item_values(i + 2) : nullptr;
    const float sixth = s_one_sixth, third = s_one_third;
    auto read = [](const void* run, const unsigned int& k) {
        return PropertyElement::convert<R>(PropertyElement::load<T>(run, k));
    };
    auto diff = [](const R& second, const R& first) {
        if constexpr (std::is_same_v<R, double>)
            return second - first;
        else
            return difference(second, first);
    };
    for (unsigned int k = 0; k < count; ++k) {
        const R A = read(a_run, k), B = read(b_run, k);
        const R C1 = has_prev ? control(A, diff(B, read(p_run, k)), sixth) : control(A, diff(B, A), third);
        const R C2 = has_next ? control(B, diff(A, read(n_run, k)), sixth) : control(B, diff(A, B), third);
        const R Q0 = weighted(w0, A, w1, C1, w2, C2);
        const R Q1 = weighted(w0, C1, w1, C2, w2, B);
        if (out_values) {
            if constexpr (std::is_same_v<R, double>)
                out_values[k] = double(s) * Q0 + double(t) * Q1;
            else
                out_values[k] = PropertyElement::truncate(double(s * float(Q0) + t * float(Q1)));
        }
        if (out_derivatives) out_derivatives[k] = diff(Q1, Q0);
    }
    return count;
}
