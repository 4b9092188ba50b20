// Density fields for filling sparse volumes in tests, a reader of the
// filled hierarchy at a point (descending to the finest child, then
// interpolating its lattice as the march does) and a text of what a child
// holds, to compare two hierarchies.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "qd_volume/volume_sparse/volume_sparse_data.h"

// Calls `density` at every lattice point of the tile's box.
template <class F>
void sparse_test_fill(VolumeSparseTile& tile, const RUzuzBbox3<float>& box, const F& density)
{
    const RUzuzVec3<float> step = (box.max - box.min) * (1.0f / 7.0f);
    for (unsigned z = 0; z < 8; ++z)
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 8; ++x) {
                const RUzuzVec3<float> p(box.min.x + float(x) * step.x, box.min.y + float(y) * step.y,
                                         box.min.z + float(z) * step.z);
                tile.set_value(x, y, z, VolumeSparseConst::quantize_density(density(p)));
            }
}

inline void sparse_test_zero(const unsigned&, VolumeSparseTile&, const RUzuzBbox3<float>&, void*) {}

// The float behind user_data (1 without), everywhere.
inline void sparse_test_constant(const unsigned&, VolumeSparseTile& tile, const RUzuzBbox3<float>&, void* user)
{
    const float value = user ? *static_cast<const float*>(user) : 1.0f;
    for (uint16_t& v : tile.values) v = VolumeSparseConst::quantize_density(value);
}

inline void sparse_test_ramp(const unsigned&, VolumeSparseTile& tile, const RUzuzBbox3<float>& box, void*)
{
    sparse_test_fill(tile, box, [](const RUzuzVec3<float>& p) { return 1.0f + p.x + 2.0f * p.y + 3.0f * p.z; });
}

// A constant per tile: 3 below z = 0.7 at the tile's centre, 5 above.
inline void sparse_test_steps(const unsigned&, VolumeSparseTile& tile, const RUzuzBbox3<float>& box, void*)
{
    const float value = 0.5f * (box.min.z + box.max.z) < 0.7f ? 3.0f : 5.0f;
    for (uint16_t& v : tile.values) v = VolumeSparseConst::quantize_density(value);
}

// A smooth ball of radius 0.9 at the origin, zero outside.
inline float sparse_test_ball_at(const RUzuzVec3<float>& p)
{
    const float s = 1.0f - (p.x * p.x + p.y * p.y + p.z * p.z) / 0.81f;
    return s > 0.0f ? s * s : 0.0f;
}

inline void sparse_test_ball(const unsigned&, VolumeSparseTile& tile, const RUzuzBbox3<float>& box, void*)
{
    sparse_test_fill(tile, box, &sparse_test_ball_at);
}

// The tile's lattice interpolated in voxel (i, i + 1) at fractions q.
inline float sparse_test_interpolate(const VolumeSparseTile& tile, const unsigned i[3], const float q[3])
{
    float result = 0.0f;
    for (unsigned c = 0; c < 8; ++c) {
        const unsigned dx = c & 1, dy = (c >> 1) & 1, dz = c >> 2;
        const float w = (dx ? q[0] : 1.0f - q[0]) * (dy ? q[1] : 1.0f - q[1]) * (dz ? q[2] : 1.0f - q[2]);
        result += w * VolumeSparseConst::dequantize_density(tile.get_value(i[0] + dx, i[1] + dy, i[2] + dz));
    }
    return result;
}

// The density the hierarchy holds at p, inside the primitive's cell.
inline float sparse_test_lookup(const VolumeSparseData& data, const unsigned& primitive, const RUzuzVec3<float>& p)
{
    const VolumeSparsePrimitive& prim = data.get_primitive(primitive);
    RUzuzVec3<float> origin = prim.origin;
    float edge = data.get_primitive_size();
    uint32_t word = prim.child;
    for (;;) {
        const uint32_t type = word & VolumeSparseConst::CHILD_TYPE_MASK;
        const uint32_t id = word & VolumeSparseConst::CHILD_INDEX_MASK;
        if (type == VolumeSparseConst::CHILD_TYPE_MASK) return 0.0f;
        if (type == 0) return VolumeSparseConst::dequantize_density(uint16_t(word));
        const float voxel = edge / 7.0f;
        if (type == VolumeSparseConst::CHILD_NODE_MASK) {
            unsigned index[3];
            for (unsigned a = 0; a < 3; ++a) {
                const float q = std::floor((p[a] - origin[a]) / voxel);
                index[a] = static_cast<unsigned>(std::clamp(q, 0.0f, 6.0f));
                origin[a] += float(index[a]) * voxel;
            }
            edge = voxel;
            word = data.get_node(id).get_child(index[0], index[1], index[2]);
            continue;
        }
        const VolumeSparseTile& tile = data.get_leaf(id);
        float q[3];
        unsigned i[3];
        for (unsigned a = 0; a < 3; ++a) {
            q[a] = std::clamp((p[a] - origin[a]) / voxel, 0.0f, VolumeSparseConst::UVW_TO_VOXEL);
            i[a] = static_cast<unsigned>(q[a]);
            q[a] -= float(i[a]);
        }
        return sparse_test_interpolate(tile, i, q);
    }
}

// Everything a child word holds, ids and lattices included.
inline std::string sparse_test_describe(const VolumeSparseData& data, const uint32_t& child)
{
    const uint32_t type = child & VolumeSparseConst::CHILD_TYPE_MASK;
    const uint32_t id = child & VolumeSparseConst::CHILD_INDEX_MASK;
    if (child == VolumeSparseConst::CHILD_NO_DATA) return "-";
    if (type == VolumeSparseConst::CHILD_LEAF_MASK) {
        std::string out = "T" + std::to_string(id) + ":";
        for (const uint16_t& v : data.get_leaf(id).values) out += std::to_string(v) + ",";
        return out;
    }
    if (type == VolumeSparseConst::CHILD_NODE_MASK) {
        const VolumeSparseNode& node = data.get_node(id);
        std::string out = "N" + std::to_string(id) + "/" + std::to_string(node.child_count) + "(";
        for (const uint16_t& v : node.values) out += std::to_string(v) + ",";
        for (const uint32_t& c : node.children) out += sparse_test_describe(data, c) + " ";
        return out + ")";
    }
    return "C" + std::to_string(child);
}

// Every kept primitive: its cell, depth and content.
inline std::string sparse_test_describe(const VolumeSparseData& data)
{
    std::string out;
    for (unsigned i = 0; i < data.get_primitive_count(); ++i) {
        const VolumeSparsePrimitive& p = data.get_primitive(i);
        out += std::to_string(p.origin.x) + "," + std::to_string(p.origin.y) + "," + std::to_string(p.origin.z) + " d" +
               std::to_string(p.depth) + " " + sparse_test_describe(data, p.child) + "\n";
    }
    return out;
}
