/*
 * Hashes the raw arrays of a mesh into one key, stores uv values against the range its indices
 * reach, tests corner points against a frustum and sums triangle areas. The functions share no
 * state; results are returned or written into the object passed in. gather_frustum_primitive ties
 * the frustum part together: the query's gather mode decides whether it runs the overlap test it
 * was handed, runs the containment test from here, or marks vertices.
 */
#include "qd_polymesh/poly_mesh_shared.h"

#include <cmath>

#include "qd_geom/geometry_frustum.h"

Core128BitHashKey compute_mesh_hash_key(const CoreBasicArray<RUzuzVec3<float>>& positions,
                                        const CoreBasicArray<RUzuzVec3<float>>& velocities,
                                        const CoreBasicArray<unsigned int>& vertex_indices,
                                        const CoreBasicArray<unsigned int>& vertex_counts,
                                        const CoreBasicArray<unsigned int>& shading_groups)
{
    if (positions.get_count() == 0) return CoreHash::null_key();
    // Each array is hashed alone and the five keys are then hashed together. A value that moves
    // from the end of one array to the start of the next therefore changes the key, which a hash
    // of the joined bytes would miss.
    Core128BitHashKey keys[5];
    // Lengths are in bytes, 12 for three floats and 4 for an index. The 64-bit factor matters: 400
    // million positions make 4.8 billion bytes, more than 32 bits hold.
    CoreHash::generate_murmur3(positions.get_data(), 12ull * positions.get_count(), keys[0], 0);
    CoreHash::generate_murmur3(velocities.get_data(), 12ull * velocities.get_count(), keys[1], 0);
    CoreHash::generate_murmur3(vertex_indices.get_data(), 4ull * vertex_indices.get_count(), keys[2], 0);
    CoreHash::generate_murmur3(vertex_counts.get_data(), 4ull * vertex_counts.get_count(), keys[3], 0);
    CoreHash::generate_murmur3(shading_groups.get_data(), 4ull * shading_groups.get_count(), keys[4], 0);
    Core128BitHashKey key;
    CoreHash::generate_murmur3(keys, sizeof(keys), key, 0);
    return key;
}

RUzuzBbox3<float> compute_referenced_uv_box(const CoreBasicArray<RUzuzVec3<float>>& values,
                                            const CoreIndexArray& indices)
{
    const uint32_t value_count = values.get_count();
    RUzuzBbox3<float> box;
    bool referenced = false;
    for (uint32_t s = 0; s < indices.get_count(); ++s) {
        const uint32_t index = indices.get(s);
        if (index >= value_count) continue;
        // Values no index reaches do not widen the box: with x values 0, 0.5 and 100 and indices 0
        // and 1, x spans 0 to 0.5.
        box.extend(values[index]);
        referenced = true;
    }
    if (!referenced || box.is_empty()) box = RUzuzBbox3<float>(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(1.0f));
    return box;
}

void store_compressed_uv_values(GeometryCompressedVertices& stored, const CoreBasicArray<RUzuzVec3<float>>& values,
                                const CoreIndexArray& indices, const int32_t& mode)
{
    if (mode == 0) {
        stored.copy_from(values, false);
        return;
    }
    // This case must come before the box is made: without indices compute_referenced_uv_box
    // returns the unit box, whatever range the values have.
    if (indices.is_empty()) {
        stored.copy_from(values, true);
        return;
    }
    stored.copy_from(values, compute_referenced_uv_box(values, indices), true);
}

namespace {

bool inside(const RUzuzVec3<double>& n, const double& offset, const RUzuzVec3<float>& p)
{
    // The normals point inwards, and a point on the plane counts as inside. With normal (1, 0, 0)
    // and offset -2, x = 3 gives 1 and is inside, x = 1 gives -1 and is outside.
    return n.x * double(p.x) + n.y * double(p.y) + n.z * double(p.z) + offset >= 0.0;
}

unsigned int side_count(const RUzuzFrustumBox& frustum)
{
    return frustum.m_plane_count < RUzuzFrustum::MAX_PLANES ? frustum.m_plane_count : RUzuzFrustum::MAX_PLANES;
}

} // namespace

bool frustum_overlaps_points(const RUzuzFrustumBox& frustum, const RUzuzVec3<float>* points, const unsigned int& count)
{
    if (count == 0) return false;
    // One point is enough for one plane, and different points may satisfy different planes. The
    // primitive is rejected only when a single plane has all its points outside.
    auto some_inside = [&](const RUzuzVec3<double>& n, const double& offset) {
        for (unsigned int k = 0; k < count; ++k)
            if (inside(n, offset, points[k])) return true;
        return false;
    };
    const unsigned int sides = side_count(frustum);
    for (unsigned int s = 0; s < sides; ++s)
        if (!some_inside(frustum.m_normals[s], frustum.m_offsets[s])) return false;
    return some_inside(frustum.m_near_normal, frustum.m_near_offset) &&
           some_inside(frustum.m_far_normal, frustum.m_far_offset);
}

bool frustum_contains_points(const RUzuzFrustumBox& frustum, const RUzuzVec3<float>* points, const unsigned int& count)
{
    // With no points neither loop finds one outside and the result is true, the opposite of
    // frustum_overlaps_points.
    const unsigned int sides = side_count(frustum);
    for (unsigned int c = 0; c < count; ++c)
        for (unsigned int s = 0; s < sides; ++s)
            if (!inside(frustum.m_normals[s], frustum.m_offsets[s], points[c])) return false;
    for (unsigned int c = 0; c < count; ++c)
        if (!inside(frustum.m_near_normal, frustum.m_near_offset, points[c]) ||
            !inside(frustum.m_far_normal, frustum.m_far_offset, points[c]))
            return false;
    return true;
}

void gather_frustum_primitive(GeometryFrustumCtx& query, const RUzuzVec3<float>* points,
                              const unsigned int* vertices, const unsigned int& count, FrustumOverlapTest overlaps)
{
    const RUzuzFrustumBox* box = query.get_local_frustum();
    if (!box || !query.get_data()) return;
    switch (query.get_data()->m_gather_mode) {
    case GeometryFrustumData::GATHER_MODE_OVERLAP:
    case GeometryFrustumData::GATHER_MODE_CONTAIN: {
        const bool counted = query.get_data()->m_gather_mode == GeometryFrustumData::GATHER_MODE_OVERLAP
                                 ? overlaps(*box, points, count)
                                 : frustum_contains_points(*box, points, count);
        // Both results add up over the primitives of a query and are not reset here, so a query
        // can end with hits and a miss together.
        if (counted) ++query.m_hit_count;
        else query.m_missed = true;
        return;
    }
    case GeometryFrustumData::GATHER_MODE_POINTS:
    case GeometryFrustumData::GATHER_MODE_POINT_CLOUD_VERTICES:
        // Marking is idempotent, so a vertex shared by several primitives may be marked
        // repeatedly.
        for (unsigned int c = 0; c < count; ++c)
            if (vertices[c] < query.m_point_marks.get_count()) query.m_point_marks[vertices[c]] = 1;
        return;
    default:
        return;
    }
}

double estimate_fan_area(const RUzuzMatrix4x4<double>& m, const RUzuzVec3<float>* corners, const unsigned int& count)
{
    // The translation column is left out because only differences of corners are transformed, and
    // a shift cancels in those.
    auto apply = [&m](const RUzuzVec3<float>& v) {
        return RUzuzVec3<double>(m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
                                 m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                                 m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z);
    };
    const RUzuzVec3<double> e1 = apply(corners[1] - corners[0]);
    const RUzuzVec3<double> e2 = apply(corners[2] - corners[0]);
    const RUzuzVec3<double> c = e1.cross(e2);
    double area = std::sqrt(c.dot(c)) * 0.5;
    // Corner 3 is read for a count of 4 only; any other count is taken as a triangle. A unit
    // square under the identity gives 0.5 + 0.5 = 1, and under a uniform scale of 2 it gives 4.
    if (count == 4) {
        const RUzuzVec3<double> e3 = apply(corners[3] - corners[0]);
        const RUzuzVec3<double> d = e2.cross(e3);
        area += std::sqrt(d.dot(d)) * 0.5;
    }
    return area;
}
