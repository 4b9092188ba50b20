// The surface at a hit on a tessellation quad, boxes now and at a time,
// area estimates under a transform, the normal map, and the positions of
// the cloud at a time of the shutter.
#include <cfloat>
#include <cmath>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_polymesh/poly_point_motion.h"
#include "qd_tessellate/tess_mesh_geometry.h"

namespace {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;
constexpr unsigned int NONE = TessellationMeshBase::s_invalid_index;
// Blend weights at or below this are dropped, so a time almost on a sample uses that sample alone.
constexpr float MIN_WEIGHT = 1e-4f;

D3 wide(const F3& v) { return D3(v.x, v.y, v.z); }

// A time or time delta counts only above this magnitude.
bool counts(const double& time) { return std::fabs(time) > 1e-8; }

// Filters vertices that the build left as NaN out of the box at a time.
bool finite(const F3& p) { return ruzuz_isfinitef(p.x) && ruzuz_isfinitef(p.y) && ruzuz_isfinitef(p.z); }

RUzuzBbox3<double> zero_box() { return RUzuzBbox3<double>(D3(0.0), D3(0.0)); }

// Starts from corner 0, so no artificial limits are needed, and widens in double because the
// callers return double boxes.
RUzuzBbox3<double> box_of(const F3 (&p)[4])
{
    RUzuzBbox3<double> box(wide(p[0]), wide(p[0]));
    for (unsigned int c = 1; c < 4; ++c)
        for (unsigned int a = 0; a < 3; ++a) {
            box.min[a] = std::min(box.min[a], double(p[c][a]));
            box.max[a] = std::max(box.max[a], double(p[c][a]));
        }
    return box;
}

// The two weights of a span's ends that count, renormalised when one is
// dropped: (1 - f, f), (1, 0) or (0, 1).
void span_weights(const double& fraction, float& first, float& second)
{
    // A fraction of 0.25 gives (0.75, 0.25), while 0.00005 drops the second weight and gives (1,
    // 0). A fraction beyond the span, such as 1.5, leaves only the second end and resets its
    // weight to 1.
    const float f = float(fraction);
    first = 1.0f - f > MIN_WEIGHT ? 1.0f - f : 0.0f;
    second = f > MIN_WEIGHT ? f : 0.0f;
    if (first == 0.0f && second == 0.0f)
        first = 1.0f;
    else if (first == 0.0f)
        second = 1.0f;
    else if (second == 0.0f)
        first = 1.0f;
}

// The triangle of the quad that holds (u, v), split along corner 0 -
// corner 2, with its weights (in double, narrowed).
struct Triangle {
    unsigned int corner[3];
    float w[3];
    bool upper;

    Triangle(const double& u, const double& v)
    {
        // Points on the diagonal go to the upper triangle; there the weight of the corner off the
        // diagonal is 0, so both triangles would give the same point.
        upper = !(u > v);
        if (upper) {
            corner[0] = 0, corner[1] = 2, corner[2] = 3;
            // For (0.25, 0.75) the weights of corners 0, 2 and 3 are 0.25, 0.25 and 0.5. They add
            // up to 1 inside the unit square, in this branch and the other.
            w[0] = float(1.0 - v), w[1] = float(u), w[2] = float(v - u);
        } else {
            corner[0] = 0, corner[1] = 1, corner[2] = 2;
            w[0] = float(1.0 - u), w[1] = float(u - v), w[2] = float(v);
        }
    }
    // x over the quad's four corners.
    F3 blend(const F3 (&x)[4]) const { return x[corner[0]] * w[0] + x[corner[1]] * w[1] + x[corner[2]] * w[2]; }
    // The derivatives are constant over a triangle: each is the difference along the one quad edge
    // that runs in u or v. They work for positions and normals alike.
    void derivatives(const F3 (&x)[4], F3& du, F3& dv) const
    {
        if (upper) {
            du = x[2] - x[3];
            dv = x[3] - x[0];
        } else {
            du = x[1] - x[0];
            dv = x[2] - x[1];
        }
    }
};

// An area record under the absolute scales of the transform.
double estimate(const RUzuzVec4<float>& record, const RUzuzMatrix4x4<double>& m)
{
    // Only the scales are used; the rotation, translation and shear from the decomposition do not
    // enter the estimate.
    D3 translation, x, y, z, shear, scale;
    decompose_matrix(m, translation, x, y, z, shear, scale);
    const double sx = std::fabs(scale.x), sy = std::fabs(scale.y), sz = std::fabs(scale.z);
    // An area facing x spans y and z, so it grows with the scales of those two axes, and likewise
    // for the others.
    const float px = float(sy * sz * double(record.x));
    const float py = float(sx * sz * double(record.y));
    const float pz = float(sx * sy * double(record.z));
    const float l = std::sqrt(px * px + py * py + pz * pz);
    // Undoes the factor stored by the build. The record (3, 4, 0, 0.5) gives 5 + 0.5 * (7 - 5) = 6
    // unscaled; with a z scale of 2 the components become 6 and 8, and the result is 10 + 0.5 *
    // (14 - 10) = 12.
    return double(l + record.w * (px + py + pz - l));
}

}  // namespace

// Describes the positions at a time as a weighted sum of stored arrays. Without at least two
// samples it is position plus time times velocity; otherwise up to four samples contribute, two
// around each of the two shutter samples that enclose the time.
GeometryPositionArray TessellationMeshGeometry::get_positions_at_time(const GeometryPointCloud& cloud,
                                                                      const double& time,
                                                                      const RUzuzTimeSampling& shutter)
{
    const GeometryPointCloud::Geometry& g = cloud.get_geometry();
    const RUzuzTimeSampling& own = g.m_sampling;
    GeometryPositionArray result(cloud.get_point_count());
    if (own.get_sample_count() < 2 || !g.m_samples) {
        // P + t V for every time: the cut-off is for blends of samples.
        if (g.m_positions) {
            result.add_source(g.m_positions.get(), 1.0f);
            if (g.m_velocities) result.add_source(g.m_velocities.get(), float(time));
        }
        return result;
    }
    // Adds the one or two samples of the cloud that enclose t, scaled by the weight of the shutter
    // sample they represent. A dropped end is not requested at all, which spares loading it and
    // avoids asking for k + 1 past the last sample.
    auto add_around = [&](const double& t, const float& weight) {
        unsigned int k = 0;
        double fraction = 0.0;
        own.get_span(t, k, fraction);
        float a = 0.0f, b = 0.0f;
        span_weights(fraction, a, b);
        if (a > 0.0f)
            if (const F3* p = cloud.get_sample_positions(k)) result.add_source(p, a * weight);
        if (b > 0.0f)
            if (const F3* p = cloud.get_sample_positions(k + 1)) result.add_source(p, b * weight);
    };
    if (shutter.get_sample_count() < 2) {
        add_around(time, 1.0f);
    } else {
        // Positions are interpolated between the shutter's sample times, not looked up at the time
        // itself. Halfway between two shutter samples, one whose own fraction is 0.25 contributes
        // 0.5 * 0.75 = 0.375 and 0.5 * 0.25 = 0.125.
        unsigned int j = 0;
        double fraction = 0.0;
        shutter.get_span(time, j, fraction);
        float a = 0.0f, b = 0.0f;
        span_weights(fraction, a, b);
        if (a > 0.0f) add_around(shutter.get_sample_time(j), a);
        if (b > 0.0f) add_around(shutter.get_sample_time(j + 1), b);
    }
    // If no sample could be had, the stored positions are used so that the sum is not empty.
    if (result.get_source_count() == 0 && g.m_positions) result.add_source(g.m_positions.get(), 1.0f);
    return result;
}

RUzuzVec3<float> TessellationMeshGeometry::get_vertex_position_at_time(const GeometryPointCloud& cloud,
                                                                       const unsigned int& vertex, const double& time,
                                                                       const RUzuzTimeSampling& shutter)
{
    return point_position_at(cloud, vertex, time, shutter);
}

RUzuzVec3<float> TessellationMeshGeometry::get_vertex_position_at_sample_time(const GeometryPointCloud& cloud,
                                                                              const unsigned int& vertex,
                                                                              const double& time)
{
    return point_stored_position(cloud, vertex, time);
}

// Returns a reference, so an index out of range needs a static zero box that outlives the call. A
// reference to a real group's box should not be kept across a rebuild.
const RUzuzBbox3<float>& TessellationMeshGeometry::get_shading_group_bbox(const unsigned int& group) const
{
    static const RUzuzBbox3<float> s_zero(F3(0.0f), F3(0.0f));
    return group < m_shading_group_bboxes.get_count() ? m_shading_group_bboxes[group] : s_zero;
}

// Common gate for the primitive queries: false without a base or when the base rejects the
// primitive. On success vertices index the point cloud, while grid indexes the S * S block of
// normals that belongs to inner.
bool TessellationMeshGeometry::primitive_quad(const unsigned int& primitive, unsigned int (&vertices)[4],
                                              unsigned int (&grid)[4], unsigned int& inner) const
{
    if (!m_base || !m_base->get_primitive_vertex_indices(m_base->m_topology, primitive, vertices, grid)) return false;
    // Primitives are numbered patch by patch, so the division recovers the patch. With 16
    // primitives per patch, primitive 35 lies in patch 2.
    inner = m_base->get_patch_inner_indices()[primitive / m_base->get_patch_primitive_count()];
    return true;
}

// Builds a full surface sample for a hit on a quad. When the primitive yields no quad it falls
// back to a bare point sample at the fragment's vertex, and clears the sample if that index is out
// of range too.
void TessellationMeshGeometry::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                                       GeometrySample& sample) const
{
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(ctx);
    const double& time = fragment.get_time();
    const double& dt = fragment.get_time_delta();
    const bool animated = m_point_cloud.is_animated();
    unsigned int q[4], grid[4], inner = 0;
    if (!primitive_quad(fragment.get_primitive_id(), q, grid, inner)) {
        const unsigned int vertex = fragment.get_vertex_id();
        if (vertex >= m_point_cloud.get_point_count()) {
            sample.clear();
            return;
        }
        const F3 p = counts(time) && animated ? get_vertex_position_at_time(m_point_cloud, vertex, time, shutter)
                                              : m_point_cloud.get_position(vertex);
        if (m_point_cloud.has_normals())
            sample.init_point(p, m_point_cloud.get_normal(vertex), false);
        else
            sample.init_point(p);
        // The setter receives the position at the later time itself, not the displacement.
        if (counts(dt) && animated)
            sample.set_geometric_position_dt(get_vertex_position_at_time(m_point_cloud, vertex, time + dt, shutter));
        return;
    }
    F3 p[4];
    if (counts(time) && animated) {
        // One description of the blend serves all four corners, so the enclosing samples are
        // looked up once per hit.
        const GeometryPositionArray positions = get_positions_at_time(m_point_cloud, time, shutter);
        for (unsigned int c = 0; c < 4; ++c) p[c] = positions[q[c]];
    } else {
        for (unsigned int c = 0; c < 4; ++c) p[c] = m_point_cloud.get_position(q[c]);
    }
    const unsigned int s = m_base->get_sample_count();
    // The normals are those of the build at any time; only the positions follow the motion.
    const F3* normals = m_normals.get_data() + static_cast<size_t>(inner) * s * s;
    const F3 n[4] = {normals[grid[0]], normals[grid[1]], normals[grid[2]], normals[grid[3]]};

    // Positions, normals and the later positions are blended with this same triangle, which keeps
    // them consistent at the hit.
    const Triangle tri(fragment.get_u(), fragment.get_v());
    const F3 pg = tri.blend(p);
    F3 dpdu, dpdv;
    tri.derivatives(p, dpdu, dpdv);
    const F3 zero(0.0f);
    sample.init_surface(pg, dpdu, dpdv, zero, zero);

    const F3 ns = tri.blend(n);
    F3 dndu, dndv;
    tri.derivatives(n, dndu, dndv);
    // Pg pulled onto each corner's tangent plane; a corner without a
    // normal (degenerate tangents) has no plane and adds nothing.
    F3 ps = pg;
    // Each corner moves the point along its normal by the weighted distance to its plane: with
    // weight 0.5 and distance 0.2 along a unit normal the shift is 0.1. The distances are measured
    // from pg, not from the growing ps, so the corner order does not matter beyond rounding.
    for (unsigned int k = 0; k < 3; ++k) {
        const F3& nk = n[tri.corner[k]];
        const float length2 = nk.dot(nk);
        if (!(length2 > 0.0f)) continue;
        ps = ps + nk * (tri.w[k] * ((p[tri.corner[k]] - pg).dot(nk) / length2));
    }
    sample.set_smoothing(wide(ps), wide(ns), wide(dndu), wide(dndv));

    if (counts(dt) && animated) {
        // The same u and v at time + dt follow the material point of the surface, not the ray.
        const GeometryPositionArray later = get_positions_at_time(m_point_cloud, time + dt, shutter);
        F3 pl[4];
        for (unsigned int c = 0; c < 4; ++c) pl[c] = later[q[c]];
        sample.set_geometric_position_dt(wide(tri.blend(pl)));
    }
}

// Uses the stored positions and ignores time; compute_primitive_bbox_at relies on it for still
// meshes and negligible times.
void TessellationMeshGeometry::compute_primitive_bbox(const CtxEval&, const unsigned int& primitive,
                                                      RUzuzBbox3<double>& box) const
{
    unsigned int q[4], grid[4], inner = 0;
    if (!primitive_quad(primitive, q, grid, inner)) {
        box = zero_box();
        return;
    }
    F3 p[4];
    for (unsigned int c = 0; c < 4; ++c) p[c] = m_point_cloud.get_position(q[c]);
    box = box_of(p);
}

// The box holds at one instant only; a caller that needs a whole interval has to combine several
// times.
void TessellationMeshGeometry::compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive,
                                                         const double& time, RUzuzBbox3<double>& box) const
{
    unsigned int q[4], grid[4], inner = 0;
    if (!primitive_quad(primitive, q, grid, inner)) {
        box = zero_box();
        return;
    }
    if (!counts(time) || !m_point_cloud.is_animated()) {
        compute_primitive_bbox(ctx, primitive, box);
        return;
    }
    const GeometryPositionArray positions = get_positions_at_time(m_point_cloud, time, poly_mesh_shutter_of(ctx));
    F3 p[4];
    for (unsigned int c = 0; c < 4; ++c) p[c] = positions[q[c]];
    box = box_of(p);
}

// Returns the box of the build when nothing moves; otherwise it visits every vertex, so the cost
// grows with the vertex count on each call.
RUzuzBbox3<float> TessellationMeshGeometry::get_bbox_at(const CtxEval& ctx, const double& time) const
{
    const unsigned int count = m_point_cloud.get_point_count();
    if (count == 0 || !counts(time) || !m_point_cloud.is_animated()) return m_bbox;
    const GeometryPositionArray positions = get_positions_at_time(m_point_cloud, time, poly_mesh_shutter_of(ctx));
    RUzuzBbox3<float> box(F3(FLT_MAX), F3(-FLT_MAX));
    for (unsigned int i = 0; i < count; ++i) {
        const F3 p = positions[i];
        // Vertices left as NaN by the build stay NaN through the blend and must not take part. If
        // no vertex is finite, the box comes back inverted.
        if (!finite(p)) continue;
        for (unsigned int a = 0; a < 3; ++a) {
            if (p[a] < box.min[a]) box.min[a] = p[a];
            if (p[a] > box.max[a]) box.max[a] = p[a];
        }
    }
    return box;
}

double TessellationMeshGeometry::estimate_area(const CtxEval&, const RUzuzMatrix4x4<double>& transform) const
{
    return estimate(m_area, transform);
}

double TessellationMeshGeometry::estimate_shading_group_area(const CtxEval&, const unsigned int& group,
                                                             const RUzuzMatrix4x4<double>& transform) const
{
    // An unknown group has no area, so callers need not check the index first.
    return group < m_shading_group_areas.get_count() ? estimate(m_shading_group_areas[group], transform) : 0.0;
}

// Transforms the actual edges, so rotation and shear count here, unlike in the estimates from
// records.
double TessellationMeshGeometry::estimate_primitive_area(const CtxEval&, const unsigned int& primitive,
                                                         const RUzuzMatrix4x4<double>& m) const
{
    unsigned int q[4], grid[4], inner = 0;
    if (!primitive_quad(primitive, q, grid, inner)) return 0.0;
    const F3 p0 = m_point_cloud.get_position(q[0]);
    // Edges from corner 0 to its two neighbours, the same parallelogram measure that the build
    // sums up.
    const D3 e1 = wide(m_point_cloud.get_position(q[1]) - p0), e2 = wide(m_point_cloud.get_position(q[3]) - p0);
    auto apply = [&m](const D3& v) {
        // Only the 3 x 3 part is applied, since translation cancels in differences of points. Unit
        // edges along x and y under scales 2 and 3 give an area of 6.
        return D3(m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
                  m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                  m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z);
    };
    return apply(e1).cross(apply(e2)).length();
}

// Map 0 is the only one. The indices come in fours per primitive and point into the normals, not
// into the point cloud.
bool TessellationMeshGeometry::get_normal_map_data(const unsigned int& map, CoreArray<RUzuzVec3<float>>& normals,
                                                   CoreArray<unsigned int>& indices) const
{
    if (map != 0) return false;
    normals = m_normals;
    indices.clear();
    // Without a base there are no primitives to index, yet the call still succeeds with an empty
    // index list.
    if (!m_base) return true;
    const unsigned int primitives = m_base->get_primitive_count();
    const unsigned int s = m_base->get_sample_count();
    indices.set_count(4 * primitives);
    for (unsigned int j = 0; j < primitives; ++j) {
        unsigned int q[4], grid[4], inner = 0;
        const bool valid = primitive_quad(j, q, grid, inner);
        // With S = 3, inner index 2 and grid point 4 the index is 2 * 9 + 4 = 22. A primitive
        // without a quad still fills its four places with NONE, so the entries of primitive j
        // always start at 4 * j.
        for (unsigned int c = 0; c < 4; ++c) indices[4 * j + c] = valid ? inner * s * s + grid[c] : NONE;
    }
    return true;
}
