// Functions of the polygon mesh that the meshes refined or tessellated from
// it call as well, so that their keys and stored maps are made the same way.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash.h"
#include "qd_base/core_index_array.h"
#include "qd_geom/geometry_positions.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>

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
