/*
 * Averages the active voxels around a position, in the arithmetic that suits each value type. The
 * neighbour walk widens each active value with to_sum, accumulates it with add and counts it, then
 * hands sum and count to mean, which converts back to the value type. The traits hold no state and
 * do not check the count, so a caller must deal with a count of zero before calling mean.
 */
#pragma once
// What the dilation and the mip-map levels share: the sums and means of the
// eight value types and the mean of a voxel's active neighbours.

#include <cstdint>

#include "qd_volume/private/volume_openvdb_grids.h"

#include "qd_volume/volume_geometry/volume_openvdb_tools.h"

namespace volume_tools {

// Per value type: the type its contributions are summed in (wide enough for
// 26 of them), adding, and the mean of n contributions in the value type.
template <class V>
struct MeanTraits;

// The mean of booleans is a logical or: one true contribution among 26 gives true, and the count
// plays no part.
template <>
struct MeanTraits<bool> {
    typedef bool Sum;
    static Sum to_sum(const bool& v) { return v; }
    static void add(Sum& sum, const Sum& v) { sum = sum || v; }
    static bool mean(const Sum& sum, const unsigned&) { return sum; }
};
template <>
struct MeanTraits<float> {
    typedef float Sum;
    static Sum to_sum(const float& v) { return v; }
    static void add(Sum& sum, const Sum& v) { sum += v; }
    static float mean(const Sum& sum, const unsigned& n) { return sum / static_cast<float>(n); }
};
template <>
struct MeanTraits<double> {
    typedef double Sum;
    static Sum to_sum(const double& v) { return v; }
    static void add(Sum& sum, const Sum& v) { sum += v; }
    static double mean(const Sum& sum, const unsigned& n) { return sum / static_cast<double>(n); }
};
template <>
struct MeanTraits<int32_t> {
    // 26 values of up to 2^31 in magnitude need about 36 bits, so an int32 sum could overflow
    // where this one cannot.
    typedef int64_t Sum;
    static Sum to_sum(const int32_t& v) { return v; }
    static void add(Sum& sum, const Sum& v) { sum += v; }
    // The mean of int32 values fits int32; division truncates toward zero.
    static int32_t mean(const Sum& sum, const unsigned& n) { return static_cast<int32_t>(sum / static_cast<Sum>(n)); }
};
template <>
struct MeanTraits<int64_t> {
    // Two large int64 values can already overflow 64 bits. 26 copies of 2^62 add up correctly
    // here, and dividing by 26 gives 2^62 again, which fits the value type.
    typedef __int128 Sum;
    static Sum to_sum(const int64_t& v) { return v; }
    static void add(Sum& sum, const Sum& v) { sum += v; }
    static int64_t mean(const Sum& sum, const unsigned& n) { return static_cast<int64_t>(sum / static_cast<Sum>(n)); }
};
template <>
struct MeanTraits<openvdb::Vec3i> {
    typedef openvdb::math::Vec3<int64_t> Sum;
    static Sum to_sum(const openvdb::Vec3i& v) { return Sum(v[0], v[1], v[2]); }
    static void add(Sum& sum, const Sum& v)
    {
        for (int c = 0; c < 3; ++c) sum[c] += v[c];
    }
    static openvdb::Vec3i mean(const Sum& sum, const unsigned& n)
    {
        // Each component is divided on its own and truncates toward zero: a sum of (-7, 7, 4) over
        // 2 gives (-3, 3, 2).
        const int64_t d = n;
        return openvdb::Vec3i(static_cast<int32_t>(sum[0] / d), static_cast<int32_t>(sum[1] / d),
                              static_cast<int32_t>(sum[2] / d));
    }
};
template <>
struct MeanTraits<openvdb::Vec3s> {
    typedef openvdb::Vec3s Sum;
    static Sum to_sum(const openvdb::Vec3s& v) { return v; }
    static void add(Sum& sum, const Sum& v) { sum += v; }
    static openvdb::Vec3s mean(const Sum& sum, const unsigned& n)
    {
        const float d = static_cast<float>(n);
        return openvdb::Vec3s(sum[0] / d, sum[1] / d, sum[2] / d);
    }
};
template <>
struct MeanTraits<openvdb::Vec3d> {
    typedef openvdb::Vec3d Sum;
    static Sum to_sum(const openvdb::Vec3d& v) { return v; }
    static void add(Sum& sum, const Sum& v) { sum += v; }
    static openvdb::Vec3d mean(const Sum& sum, const unsigned& n)
    {
        const double d = static_cast<double>(n);
        return openvdb::Vec3d(sum[0] / d, sum[1] / d, sum[2] / d);
    }
};

}  // namespace volume_tools

template <class AccessorT>
typename AccessorT::ValueType VolumeOpenvdbTools::get_active_neighbor_mean(AccessorT& accessor,
                                                                           const openvdb::math::Coord& xyz)
{
    typedef typename AccessorT::ValueType V;
    typedef volume_tools::MeanTraits<V> M;
    typename M::Sum sum = M::to_sum(openvdb::zeroVal<V>());
    unsigned count = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
                // The voxel's own value never enters its mean, which leaves 26 candidates.
                if (dx == 0 && dy == 0 && dz == 0) continue;
                const openvdb::Coord p = xyz.offsetBy(dx, dy, dz);
                V v;
                // probeValue returns the active state, so inactive neighbours add to neither sum
                // nor count. Active values 1, 2 and 6 give 9 / 3 = 3, however many inactive voxels
                // surround them; an active zero does count.
                if (!accessor.probeValue(p, v)) continue;
                M::add(sum, M::to_sum(v));
                ++count;
            }
    // With no active neighbour the result is zero, not the grid's background, and the integer
    // types are kept from dividing by zero.
    if (count == 0) return openvdb::zeroVal<V>();
    return M::mean(sum, count);
}
