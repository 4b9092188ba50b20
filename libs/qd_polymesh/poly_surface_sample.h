#pragma once
// What the meshes of triangles and quads share about the surface at a hit:
// the three corners of the triangle that holds it (a triangle's own, or the
// quad half of PolyQuadUv) with their weights, and the sample, uvw, colour
// and edge uvw blended from them. All in single precision, on the stack.

#include <cmath>

#include "qd_base/core_array.h"
#include "qd_base/core_index_array.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_positions.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_polymesh/poly_point_motion.h"
#include "qd_polymesh/poly_quad_uv.h"

struct PolySampleCorners {
    typedef RUzuzVec3<float> F3;
    enum Half { TRIANGLE, QUAD_UPPER, QUAD_LOWER };

    unsigned int slots[3];   // corner slots
    unsigned int points[3];  // their vertices
    float w0, w1, w2;
    Half half;

    // The half of the quad of corner slots that holds (u, v), its slots and
    // weights; the caller fills the points.
    void set_quad(const unsigned int (&quad)[4], const double& u, const double& v)
    {
        const unsigned int h = PolyQuadUv::half_of(u, v);
        half = h == PolyQuadUv::HALF_UPPER ? QUAD_UPPER : QUAD_LOWER;
        for (unsigned int k = 0; k < 3; ++k) slots[k] = quad[PolyQuadUv::HALF_CORNERS[h][k]];
        PolyQuadUv::weights(h, u, v, w1, w2);
        w0 = 1.0f - w1 - w2;
    }

    // The difference rule of the chosen triangle.
    template <class V>
    void derivatives(const V (&x)[3], V& du, V& dv) const
    {
        if (half == QUAD_UPPER) {
            du = x[1] - x[2];
            dv = x[2] - x[0];
        } else if (half == QUAD_LOWER) {
            du = x[1] - x[0];
            dv = x[2] - x[1];
        } else {
            du = x[1] - x[0];
            dv = x[2] - x[0];
        }
    }
    template <class V>
    V blend(const V (&x)[3]) const
    {
        return x[0] * w0 + x[1] * w1 + x[2] * w2;
    }
    F3 blend_at(const GeometryPositionArray& positions) const
    {
        const F3 p[3] = {positions[points[0]], positions[points[1]], positions[points[2]]};
        return blend(p);
    }
};

namespace poly_surface_sample {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;
constexpr unsigned int NONE = 0xFFFFFFFFu;

inline D3 wide(const F3& v) { return D3(v.x, v.y, v.z); }

// A time or time delta counts only above this magnitude.
inline bool counts(const double& time) { return std::fabs(time) > 1e-8; }

// The sample of a hit on a point of the cloud (vertex below its count).
inline void sample_point(const GeometryPointCloud& cloud, const RUzuzTimeSampling& shutter,
                         const GeometryFragment& fragment, GeometrySample& sample)
{
    const unsigned int vertex = fragment.get_vertex_id();
    const double& time = fragment.get_time();
    const double& dt = fragment.get_time_delta();
    const F3 p = counts(time) && cloud.is_animated() ? point_position_at(cloud, vertex, time, shutter)
                                                     : cloud.get_position(vertex);
    if (cloud.has_normals()) sample.init_point(p, cloud.get_normal(vertex), false);
    else sample.init_point(p);
    if (counts(dt) && cloud.is_animated())
        sample.set_geometric_position_dt(point_position_at(cloud, vertex, time + dt, shutter));
}

// The surface sample on the corners; normal_of(corners, positions, normals)
// gives the corner normals. A moving cloud is read at the fragment's time
// (above 1e-8), the end of its time delta at the time plus the delta, or at
// the delta alone when the time did not count.
template <class CornerNormals>
void sample_surface(const GeometryPointCloud& cloud, const RUzuzTimeSampling& shutter, const GeometryFragment& fragment,
                    const PolySampleCorners& c, GeometrySample& sample, const CornerNormals& normal_of)
{
    const double& time = fragment.get_time();
    const double& dt = fragment.get_time_delta();
    const bool animated = counts(time) && cloud.is_animated();
    F3 p[3];
    if (animated) {
        const GeometryPositionArray positions = cloud.get_positions_at(time, shutter);
        for (unsigned int k = 0; k < 3; ++k) p[k] = positions[c.points[k]];
    } else {
        for (unsigned int k = 0; k < 3; ++k) p[k] = cloud.get_position(c.points[k]);
    }
    F3 n[3];
    normal_of(c, p, n);

    const F3 position = c.blend(p);
    F3 dpdu, dpdv;
    c.derivatives(p, dpdu, dpdv);
    const F3 zero(0.0f);
    sample.init_surface(position, dpdu, dpdv, zero, zero);

    const F3 normal = c.blend(n);
    F3 dndu, dndv;
    c.derivatives(n, dndu, dndv);
    // Pulled towards the corners' tangent planes; a corner without a normal
    // has no plane and adds nothing.
    const float w[3] = {c.w0, c.w1, c.w2};
    F3 smoothed = position;
    for (unsigned int k = 0; k < 3; ++k) {
        const float length2 = n[k].dot(n[k]);
        if (!(length2 > 0.0f)) continue;
        smoothed = smoothed + n[k] * (w[k] * ((p[k] - position).dot(n[k]) / length2));
    }
    sample.set_smoothing(smoothed, normal, dndu, dndv);

    if (counts(dt) && cloud.is_animated()) {
        const double later = animated ? time + dt : dt;
        sample.set_geometric_position_dt(c.blend_at(cloud.get_positions_at(later, shutter)));
    }
}

// The map entry of a corner slot: none past the indices or the values.
inline unsigned int map_entry(const CoreIndexArray& indices, const unsigned int& slot, const unsigned int& values)
{
    const unsigned int i = slot < indices.get_count() ? indices.get(slot) : NONE;
    return i < values ? i : NONE;
}

// The uvw of the corners and its derivatives; a corner without a uv reads
// as zero.
inline void blend_uvw(const GeometryCompressedVertices& values, const CoreIndexArray& indices,
                      const PolySampleCorners& c, D3& uvw, D3& duvw_du, D3& duvw_dv)
{
    const unsigned int count = values.get_count();
    unsigned int i[3];
    bool all = true;
    for (unsigned int k = 0; k < 3; ++k) {
        i[k] = map_entry(indices, c.slots[k], count);
        all = all && i[k] != NONE;
    }
    F3 uv[3];
    if (all) {
        values.get(i[0], i[1], i[2], uv[0], uv[1], uv[2]);
    } else {
        for (unsigned int k = 0; k < 3; ++k) uv[k] = i[k] != NONE ? values.get(i[k]) : F3(0.0f);
    }
    F3 du, dv;
    c.derivatives(uv, du, dv);
    uvw = wide(c.blend(uv));
    duvw_du = wide(du);
    duvw_dv = wide(dv);
}

// The colour of the corners, 8-bit channels scaled by 1/255; a corner
// without a colour adds nothing.
inline RUzuzVec4<float> blend_color(const CoreArray<RUzuzVec4<unsigned char>>& values, const CoreIndexArray& indices,
                                    const PolySampleCorners& c)
{
    RUzuzVec4<float> color(0.0f, 0.0f, 0.0f, 0.0f);
    const float weights[3] = {c.w0, c.w1, c.w2};
    for (unsigned int k = 0; k < 3; ++k) {
        const unsigned int i = map_entry(indices, c.slots[k], values.get_count());
        if (i == NONE) continue;
        const RUzuzVec4<unsigned char>& bytes = values[i];
        const RUzuzVec4<float> value(float(bytes.x) * 0.003921569f, float(bytes.y) * 0.003921569f,
                                     float(bytes.z) * 0.003921569f, float(bytes.w) * 0.003921569f);
        color = color + value * weights[k];
    }
    return color;
}

// The uvw at s along the edge from slot a to slot b; a corner without a uv
// reads as zero.
inline D3 edge_uvw(const GeometryCompressedVertices& values, const CoreIndexArray& indices, const unsigned int& a,
                   const unsigned int& b, const double& s)
{
    const unsigned int count = values.get_count();
    const unsigned int ia = map_entry(indices, a, count), ib = map_entry(indices, b, count);
    F3 uv_a(0.0f), uv_b(0.0f);
    if (ia != NONE && ib != NONE) {
        values.get(ia, ib, uv_a, uv_b);
    } else {
        if (ia != NONE) uv_a = values.get(ia);
        if (ib != NONE) uv_b = values.get(ib);
    }
    return wide(uv_a * float(1.0 - s)) + wide(uv_b) * s;
}

} // namespace poly_surface_sample
