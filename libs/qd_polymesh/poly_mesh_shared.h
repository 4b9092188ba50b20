// Functions of the polygon mesh that the meshes refined or tessellated from
// it call as well, so that their keys and stored maps are made the same way.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash.h"
#include "qd_base/core_index_array.h"
#include "qd_geom/geometry_positions.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_frustum.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>
#include <memory>
#include <vector>

class GeometryFrustumCtx;

// The content key of a mesh: the null key without positions; otherwise the
// 128-bit MurmurHash3 (seed 0) of the five keys of the raw positions,
// velocities, polygon vertex indices, vertex counts and shading groups.
Core128BitHashKey compute_mesh_hash_key(const CoreBasicArray<RUzuzVec3<float>>& positions,
                                        const CoreBasicArray<RUzuzVec3<float>>& velocities,
                                        const CoreBasicArray<unsigned int>& vertex_indices,
                                        const CoreBasicArray<unsigned int>& vertex_counts,
                                        const CoreBasicArray<unsigned int>& shading_groups);

// The box of the uv values the indices refer to (indices past the values
// skipped); the unit box when they refer to none.
RUzuzBbox3<float> compute_referenced_uv_box(const CoreBasicArray<RUzuzVec3<float>>& values,
                                            const CoreIndexArray& indices);

// Stores uv values: compressed against the box of the values the indices
// refer to for mode 1 and a non-empty index array; without a box otherwise
// (full precision for mode 0, compressed over their own range for no
// indices).
void store_compressed_uv_values(GeometryCompressedVertices& stored, const CoreBasicArray<RUzuzVec3<float>>& values,
                                const CoreIndexArray& indices, const int32_t& mode);

// True when every plane of the frustum (each side plane, at most four, and
// both end planes) has at least one of the points on its inner side, in
// double; false without points. Conservative: points outside near a corner
// of the frustum may pass.
bool frustum_overlaps_points(const RUzuzFrustumBox& frustum, const RUzuzVec3<float>* points, const unsigned int& count);

// True when every point lies on the inner side of every side plane (at most
// four) and of both end planes, in double; a NaN coordinate is outside.
bool frustum_contains_points(const RUzuzFrustumBox& frustum, const RUzuzVec3<float>* points, const unsigned int& count);

typedef bool (*FrustumOverlapTest)(const RUzuzFrustumBox& frustum, const RUzuzVec3<float>* points,
                                   const unsigned int& count);

// One primitive of corner points (and their vertices) against the query's
// local frustum, by its gather mode: 0 counts it when overlaps says so and
// flags a miss otherwise, 1 counts it when wholly inside and flags a miss
// otherwise, 2 and 3 mark its vertices (those the marks have room for),
// any other mode does nothing. Nothing without a frustum or query data.
void gather_frustum_primitive(GeometryFrustumCtx& query, const RUzuzVec3<float>* points,
                              const unsigned int* vertices, const unsigned int& count, FrustumOverlapTest overlaps);

// The area of a triangle, or of a quad as its halves (0, 1, 2) and
// (0, 2, 3), under the linear part of the matrix: the corners' differences
// from corner 0 in single precision, transformed, crossed and halved in
// double.
double estimate_fan_area(const RUzuzMatrix4x4<double>& matrix, const RUzuzVec3<float>* corners,
                         const unsigned int& count);

// Keeps a given uv or colour map when its indices cover the corner slots
// (with values) or its values the points: its name and, per corner, its own
// indices, those past its values made no index (0xFFFFFFFF); none for values
// per point (the stored map then reads the polygon vertex indices). Null
// when it fits neither. Stored has own_indices (a CoreIndexArray pointer)
// and name; Given is a GeometrySurfaceMap.
template <class Stored, class Given>
Stored* accept_surface_map(std::vector<Stored>& maps, const Given& given, const uint32_t& corners,
                           const uint32_t& points)
{
    const uint32_t value_count = given.m_values.get_count();
    const bool per_corner = value_count != 0 && given.m_indices.get_count() == corners;
    if (!per_corner && value_count != points) return nullptr;
    Stored& map = maps.emplace_back();
    map.name = given.m_name;
    if (per_corner) {
        map.own_indices = std::make_unique<CoreIndexArray>();
        map.own_indices->init(corners, value_count - 1);
        for (uint32_t s = 0; s < corners; ++s) {
            const uint32_t index = given.m_indices[s];
            map.own_indices->set(s, index < value_count ? index : CoreIndexArray::NO_INDEX);
        }
    }
    return &map;
}
