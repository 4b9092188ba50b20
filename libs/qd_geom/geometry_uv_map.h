// Whole surface maps as callers receive them, and the UDIM tiles of UV
// space.
//
// A map record holds the map's values, its face-varying indices (one per
// primitive corner, 0xFFFFFFFF for a corner without a value; empty when the
// values are taken as they are) and its name. GeometryObject fills them from
// its counted map operations and lists the tiles a UV map covers.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"

#include <utility>

template <class Value>
class GeometrySurfaceMap {
public:
    GeometrySurfaceMap() = default;
    GeometrySurfaceMap(const GeometrySurfaceMap&) = default;
    GeometrySurfaceMap& operator=(const GeometrySurfaceMap&) = default;
    // The other record is left with empty arrays and an empty name.
    GeometrySurfaceMap(GeometrySurfaceMap&& other) noexcept
        : m_values(std::move(other.m_values)), m_indices(std::move(other.m_indices)), m_name(std::move(other.m_name))
    {
        other.m_name = CoreString();
    }
    GeometrySurfaceMap& operator=(GeometrySurfaceMap&& other) noexcept
    {
        if (this == &other) return *this;
        m_values = std::move(other.m_values);
        m_indices = std::move(other.m_indices);
        m_name = std::move(other.m_name);
        return *this;
    }
    ~GeometrySurfaceMap() = default;

    // Identity, not content: two records are equal only when they are one.
    bool operator==(const GeometrySurfaceMap& other) const { return this == &other; }
    bool operator!=(const GeometrySurfaceMap& other) const { return !(*this == other); }

    unsigned long long get_memory_size() const
    {
        unsigned long long size = sizeof(m_name) + sizeof(m_values) + sizeof(m_indices) + m_name.get_capacity();
        if (m_values.get_data()) size += 12;
        if (m_indices.get_data()) size += 12;
        size += sizeof(Value) * static_cast<unsigned long long>(m_values.get_count());
        size += sizeof(unsigned int) * static_cast<unsigned long long>(m_indices.get_count());
        return size;
    }

    CoreArray<Value> m_values;
    CoreArray<unsigned int> m_indices;
    CoreString m_name;
};

// u and v are the first two components of a value, w the third.
class GeometryUvMap : public GeometrySurfaceMap<RUzuzVec3<float>> {};
class GeometryNormalMap : public GeometrySurfaceMap<RUzuzVec3<float>> {};
class GeometryColorMap : public GeometrySurfaceMap<RUzuzVec4<unsigned char>> {};

// One unit square of UV space, [m_u, m_u + 1] x [m_v, m_v + 1].
class GeometryUvTile {
public:
    // The most distinct tiles a tile query lists, and the tile visits it
    // makes over a map's primitives: a first allowance plus a few per
    // primitive, so the work stays in proportion to the map. Past either
    // the query stops with a warning.
    static constexpr unsigned int MAX_TILES = 65536;
    static constexpr unsigned long long MAX_TILE_VISITS = 1ull << 20;
    static constexpr unsigned long long MAX_TILE_VISITS_PER_PRIMITIVE = 16;

    GeometryUvTile() {}
    GeometryUvTile(int u, int v) : m_u(u), m_v(v) {}

    bool operator==(const GeometryUvTile& other) const { return m_u == other.m_u && m_v == other.m_v; }
    bool operator!=(const GeometryUvTile& other) const { return !(*this == other); }

    // No range is enforced: column 10 of row 0 is column 0 of row 1.
    int get_udim() const { return 1001 + m_u + 10 * m_v; }
    RUzuzBbox2<float> get_bbox() const
    {
        return RUzuzBbox2<float>(RUzuzVec2<float>(float(m_u), float(m_v)),
                                 RUzuzVec2<float>(float(m_u) + 1.0f, float(m_v) + 1.0f));
    }

    int m_u;
    int m_v;
};
