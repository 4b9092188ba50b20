#pragma once
// Test support of the grid tools: random sparse grids of the eight value
// types, dense brute-force dilation and decimation over a box of voxels
// (tiles expanded to their voxels), and value comparison per type.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <type_traits>
#include <vector>

#include "qd_volume/private/volume_openvdb_grids.h"

#include "volume_test_grids.h"

namespace tools_oracle {

// The active voxels of a grid and their values, tiles expanded.
template <class V>
using VoxelMap = std::map<openvdb::Coord, V>;

template <class GridT>
VoxelMap<typename GridT::ValueType> active_voxels(const GridT& grid)
{
    VoxelMap<typename GridT::ValueType> out;
    for (auto it = grid.constTree().cbeginValueOn(); it; ++it) {
        const openvdb::CoordBBox box = it.getBoundingBox();
        for (auto c = box.begin(); c; ++c) out[*c] = *it;
    }
    return out;
}

template <class V>
V random_value(std::mt19937& rng)
{
    if constexpr (std::is_same_v<V, bool>) {
        return (rng() & 1u) != 0;
    } else if constexpr (std::is_integral_v<V>) {
        // Large magnitudes of both signs: sums of a few overflow the type.
        return static_cast<V>(std::uniform_int_distribution<V>(std::numeric_limits<V>::min(),
                                                               std::numeric_limits<V>::max())(rng));
    } else if constexpr (std::is_floating_point_v<V>) {
        return static_cast<V>(std::uniform_real_distribution<double>(1.0, 2.0)(rng));
    } else {
        typedef typename V::value_type C;
        return V(random_value<C>(rng), random_value<C>(rng), random_value<C>(rng));
    }
}

// The mean of the values as the tools define it: integers summed exactly
// and divided truncating toward zero, floating point summed in double.
template <class C>
C component_mean(const std::vector<C>& values)
{
    if constexpr (std::is_integral_v<C>) {
        __int128 sum = 0;
        for (const C& v : values) sum += v;
        return static_cast<C>(sum / static_cast<__int128>(values.size()));
    } else {
        double sum = 0.0;
        for (const C& v : values) sum += double(v);
        return static_cast<C>(sum / double(values.size()));
    }
}

template <class V>
V mean_of(const std::vector<V>& values)
{
    if constexpr (std::is_same_v<V, bool>) {
        for (const bool v : values)
            if (v) return true;
        return false;
    } else if constexpr (std::is_arithmetic_v<V>) {
        return component_mean(values);
    } else {
        typedef typename V::value_type C;
        V out;
        for (int c = 0; c < 3; ++c) {
            std::vector<C> comps;
            for (const V& v : values) comps.push_back(v[c]);
            out[c] = component_mean(comps);
        }
        return out;
    }
}

// The active neighbours' values of xyz among its 26 neighbours.
template <class V>
std::vector<V> active_neighbours(const VoxelMap<V>& voxels, const openvdb::Coord& xyz)
{
    std::vector<V> out;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
                if (dx == 0 && dy == 0 && dz == 0) continue;
                auto it = voxels.find(xyz.offsetBy(dx, dy, dz));
                if (it != voxels.end()) out.push_back(it->second);
            }
    return out;
}

// One dilation pass by brute force.
template <class V>
VoxelMap<V> dilate(const VoxelMap<V>& voxels)
{
    VoxelMap<V> out = voxels;
    std::map<openvdb::Coord, bool> candidates;
    for (const auto& [c, v] : voxels)
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const openvdb::Coord p = c.offsetBy(dx, dy, dz);
                    if (!voxels.count(p)) candidates[p] = true;
                }
    for (const auto& [p, unused] : candidates) out[p] = mean_of(active_neighbours(voxels, p));
    return out;
}

// One mip level by brute force: a voxel at half of every even active
// position, the mean of that position's active neighbours (zero without).
template <class V>
VoxelMap<V> decimate(const VoxelMap<V>& voxels)
{
    VoxelMap<V> out;
    for (const auto& [c, v] : voxels) {
        if (c.x() % 2 != 0 || c.y() % 2 != 0 || c.z() % 2 != 0) continue;
        const std::vector<V> n = active_neighbours(voxels, c);
        out[openvdb::Coord(c.x() / 2, c.y() / 2, c.z() / 2)] = n.empty() ? openvdb::zeroVal<V>() : mean_of(n);
    }
    return out;
}

template <class C>
::testing::AssertionResult component_near(const C& a, const C& b)
{
    if constexpr (std::is_floating_point_v<C>) {
        if (std::fabs(double(a) - double(b)) <= 1e-6 * std::fabs(double(b))) return ::testing::AssertionSuccess();
    } else if (a == b) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << double(a) << " vs " << double(b);
}

// Equal for bool and integers, within 1e-6 relative for floating point.
template <class V>
::testing::AssertionResult value_near(const V& a, const V& b)
{
    if constexpr (std::is_arithmetic_v<V>) {
        return component_near(a, b);
    } else {
        for (int c = 0; c < 3; ++c) {
            ::testing::AssertionResult r = component_near(a[c], b[c]);
            if (!r) return r << " (component " << c << ")";
        }
        return ::testing::AssertionSuccess();
    }
}

template <class V>
void expect_same_voxels(const VoxelMap<V>& got, const VoxelMap<V>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (const auto& [c, v] : want) {
        auto it = got.find(c);
        ASSERT_TRUE(it != got.end()) << what << ": missing " << c;
        EXPECT_TRUE(value_near(it->second, v)) << what << " at " << c;
    }
}

// Random active voxels in [-12, 12)^3 (about 3 in 100 positions), and with
// `with_tile` an active 8^3 tile at (8, -8, 0).
template <class GridT>
typename GridT::Ptr random_grid(const unsigned& seed, const bool& with_tile)
{
    typedef typename GridT::ValueType V;
    std::mt19937 rng(seed);
    typename GridT::Ptr grid = make_grid<GridT>(openvdb::zeroVal<V>(), "random");
    if (with_tile) grid->tree().addTile(1, openvdb::Coord(8, -8, 0), random_value<V>(rng), true);
    for (int x = -12; x < 12; ++x)
        for (int y = -12; y < 12; ++y)
            for (int z = -12; z < 12; ++z) {
                if (rng() % 100 >= 3) continue;
                const openvdb::Coord c(x, y, z);
                if (grid->tree().isValueOn(c)) continue;
                grid->tree().setValue(c, random_value<V>(rng));
            }
    return grid;
}

// Random active voxels in [-half, half)^3, `percent` in 100 positions.
template <class GridT>
typename GridT::Ptr random_voxels(const unsigned& seed, const int& half, const unsigned& percent)
{
    typedef typename GridT::ValueType V;
    std::mt19937 rng(seed);
    typename GridT::Ptr grid = make_grid<GridT>(openvdb::zeroVal<V>(), "random");
    for (int x = -half; x < half; ++x)
        for (int y = -half; y < half; ++y)
            for (int z = -half; z < half; ++z)
                if (rng() % 100 < percent) grid->tree().setValue(openvdb::Coord(x, y, z), random_value<V>(rng));
    return grid;
}

}  // namespace tools_oracle
