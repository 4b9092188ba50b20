// Boxes at rest and at a shutter time, positions at a shutter time, and
// area estimates under a transform.
#include <cfloat>
#include <cmath>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_math/ruzuz_math.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_shared.h"
#include "qd_polymesh/poly_point_motion.h"

namespace {

typedef RUzuzVec3<float> F3;

// Starts inverted, min at FLT_MAX and max at -FLT_MAX, so the first finite point passed to
// widen_by sets both ends on each axis. A box that no point widens stays inverted.
RUzuzBbox3<float> start_box() { return RUzuzBbox3<float>(F3(FLT_MAX), F3(-FLT_MAX)); }

RUzuzBbox3<double> widen(const RUzuzBbox3<float>& box)
{
    return RUzuzBbox3<double>(RUzuzVec3<double>(box.min.x, box.min.y, box.min.z),
                              RUzuzVec3<double>(box.max.x, box.max.y, box.max.z));
}

// The primitive boxes keep what they meet: a non-finite corner stays in them.
void widen_keeping(RUzuzBbox3<float>& box, const F3& p)
{
    // Comparisons with NaN are false, so the isnan tests are what let a NaN corner in. Once in, it
    // stays: no later number compares below or above it.
    for (unsigned int a = 0; a < 3; ++a) {
        if (p[a] < box.min[a] || std::isnan(p[a])) box.min[a] = p[a];
        if (p[a] > box.max[a] || std::isnan(p[a])) box.max[a] = p[a];
    }
}

// Inline: the library's call for each coordinate was a third of a small
// mesh's box.
bool finite(const F3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void widen_by(RUzuzBbox3<float>& box, const F3& p)
{
    // A NaN would be skipped here but an infinity would stretch the box for good, so callers test
    // the point with finite first.
    for (unsigned int a = 0; a < 3; ++a) {
        if (p[a] < box.min[a]) box.min[a] = p[a];
        if (p[a] > box.max[a]) box.max[a] = p[a];
    }
}

// The estimate of a record (Ax, Ay, Az, blend) under the matrix's scales.
double estimate(const RUzuzVec4<float>& record, const RUzuzMatrix4x4<double>& m)
{
    // The largest magnitude in the upper 3x3 part scales the columns to entries of at most 1, so
    // the squares below cannot overflow: an entry of 1e200 would square to infinity. A zero 3x3
    // part skips the division, and the scales and the estimate stay 0.
    double c = 0.0;
    for (unsigned int r = 0; r < 3; ++r)
        for (unsigned int k = 0; k < 3; ++k) c = std::max(c, std::fabs(m.m[r][k]));
    double sx = 0.0, sy = 0.0, sz = 0.0;
    if (c > 0.0) {
        RUzuzVec3<double> a0(m.m[0][0] / c, m.m[1][0] / c, m.m[2][0] / c);
        RUzuzVec3<double> a1(m.m[0][1] / c, m.m[1][1] / c, m.m[2][1] / c);
        RUzuzVec3<double> a2(m.m[0][2] / c, m.m[1][2] / c, m.m[2][2] / c);
        auto normalize = [](RUzuzVec3<double>& v) {
            const double length = std::sqrt(v.dot(v));
            // A zero column stays zero, so the projections on it further down subtract nothing.
            if (length > 0.0) v = v * (1.0 / length);
            return length;
        };
        sx = normalize(a0);
        // Gram-Schmidt: each column loses its part along the earlier ones, so shear does not count
        // as scale. Columns (1,0,0) and (1,1,0) give sx = 1 and sy = 1, not 1.414, as a sheared
        // unit square keeps its area of 1. The earlier columns must already have unit length here.
        a1 = a1 - a0 * a0.dot(a1);
        sy = normalize(a1);
        a2 = a2 - a0 * a0.dot(a2) - a1 * a1.dot(a2);
        sz = std::sqrt(a2.dot(a2));
        // Undoes the division by c: for a diagonal of 2, 3, 4, c is 4, a0 has length 0.5 and sx
        // returns to 2.
        sx *= c;
        sy *= c;
        sz *= c;
    }
    const float fx = float(std::fabs(sx)), fy = float(std::fabs(sy)), fz = float(std::fabs(sz));
    // Area facing one axis grows with the scales of the other two, so Ax takes fy * fz. Scales 2,
    // 3, 4 multiply Ax by 12, Ay by 8 and Az by 6.
    const float e = fx * fz * record.y, f = fy * fz * record.x, g = fx * fy * record.z;
    const float l = std::sqrt(e * e + f * f + g * g);
    // The blend runs from the length of the three areas (0) to their sum (1). Areas 1, 1, 1 with
    // blend 0.5 under the identity give (3 - 1.732) * 0.5 + 1.732 = 2.366.
    return double((e + f + g - l) * record.w + l);
}

} // namespace

void PolyMesh::update_bbox(AppProgressBar* progress)
{
    // Written in place, without a copy on write: a record shared with another mesh would change
    // there too. The group array must already have one entry per shading group, since its count is
    // the bound for group indices below.
    PolyMeshGeometry& g = *m_geometry;
    const PolyMeshTopology& t = *m_topology;
    const uint32_t points = m_point_cloud.get_point_count();
    const RUzuzBbox3<float> zero(F3(0.0f), F3(0.0f));
    // Without points nothing would widen the inverted start boxes, so zero boxes are stored.
    if (points == 0) {
        g.bbox = zero;
        g.shading_group_bbox.fill(zero);
        if (progress) progress->set_value(1.0f);
        return;
    }
    RUzuzBbox3<float> box = start_box();
    g.shading_group_bbox.fill(start_box());
    if (progress) {
        progress->begin_task(CoreString("compute vertices bbox"), 0.3f, false);
        progress->set_step_count(points);
    }
    for (uint32_t i = 0; i < points; ++i) {
        const F3 p = position(i);
        if (finite(p)) {
            widen_by(box, p);
        } else if (CoreLogHandler::s_main_log_handler.get_level() > 1) {
            // The level is tested first so that the message is not built when it would not be
            // logged. The vertex stays out of the box either way.
            CoreLogHandler::s_main_log_handler.log(2, CoreLogStream() << "PolyMesh: vertex " << i << " is not valid: "
                                                                      << "(" << p.x << ", " << p.y << ", " << p.z
                                                                      << ")" << "\n");
        }
        if (progress) progress->step(i + 1);
    }
    if (progress) {
        progress->end_task();
        progress->begin_task(CoreString("compute shading group bboxes"), 0.7f, false);
        progress->set_step_count(t.polygon_vertex_count.get_count());
    }
    const uint32_t corners = t.polygon_vertex_indices.get_count();
    // 64 bits, because the corner counts may add up past 32: after counts 4294967295 and 5 a
    // 32-bit sum would wrap to 4 and pass the test against corners.
    unsigned long long first = 0;
    for (uint32_t p = 0; p < t.polygon_vertex_count.get_count(); ++p) {
        const uint32_t n = t.polygon_vertex_count.get(p);
        const uint32_t group = t.polygon_shading_groups.get(p);
        // Corners past the list, vertices past the points and groups past
        // the names widen nothing.
        if (group < g.shading_group_bbox.get_count()) {
            for (uint32_t k = 0; k < n && first + k < corners; ++k) {
                const uint32_t v = t.polygon_vertex_indices.get(uint32_t(first + k));
                if (v >= points) continue;
                const F3 at = position(v);
                if (finite(at)) widen_by(g.shading_group_bbox[group], at);
            }
        }
        // Advances for a polygon with an unknown group too, otherwise every later polygon would
        // read the wrong corner slots.
        first += n;
        if (progress) progress->step(p + 1);
    }
    if (progress) progress->end_task();
    // Covers every finite point, also those no polygon uses, while the group boxes cover polygon
    // corners only.
    g.bbox = box;
}

RUzuzBbox3<double> PolyMesh::get_bbox() const { return widen(m_geometry->bbox); }

RUzuzBbox3<double> PolyMesh::get_bbox_at(const CtxEval& ctx, const double& time) const
{
    const uint32_t points = m_point_cloud.get_point_count();
    // Written as a negated test so that a NaN time also takes the rest box, like times within 1e-8
    // of zero.
    if (points == 0 || !(std::fabs(time) > 1e-8) || !is_animated()) return get_bbox();
    const GeometryPositionArray positions = get_positions_at(time, poly_mesh_shutter_of(ctx));
    RUzuzBbox3<float> box = start_box();
    if (positions.get_source_count() == 0) return get_bbox();
    for (uint32_t i = 0; i < points; ++i) {
        const F3 p = positions[i];
        if (finite(p)) widen_by(box, p);
    }
    return widen(box);
}

RUzuzBbox3<double> PolyMesh::get_shading_group_bbox(const unsigned int& shading_group) const
{
    if (shading_group >= m_geometry->shading_group_bbox.get_count())
        return RUzuzBbox3<double>(RUzuzVec3<double>(0.0), RUzuzVec3<double>(0.0));
    return widen(m_geometry->shading_group_bbox[shading_group]);
}

void PolyMesh::compute_primitive_bbox(const CtxEval&, const unsigned int& primitive, RUzuzBbox3<double>& box) const
{
    unsigned int slots[4];
    const unsigned int n = get_primitive_slots(primitive, slots);
    const F3 first = position(corner_vertex(slots[0]));
    // Starting from the first corner rather than an inverted box keeps that corner even when it is
    // NaN.
    RUzuzBbox3<float> b(first, first);
    for (unsigned int c = 1; c < n; ++c) widen_keeping(b, position(corner_vertex(slots[c])));
    box = widen(b);
}

void PolyMesh::compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                         RUzuzBbox3<double>& box) const
{
    // Unlike get_bbox_at, there is no shortcut for times near zero: an animated mesh is evaluated
    // at every time.
    if (!is_animated()) {
        compute_primitive_bbox(ctx, primitive, box);
        return;
    }
    const GeometryPositionArray positions = get_positions_at(time, poly_mesh_shutter_of(ctx));
    if (positions.get_source_count() == 0) {
        compute_primitive_bbox(ctx, primitive, box);
        return;
    }
    unsigned int slots[4];
    const unsigned int n = get_primitive_slots(primitive, slots);
    const F3 first = positions[corner_vertex(slots[0])];
    RUzuzBbox3<float> b(first, first);
    for (unsigned int c = 1; c < n; ++c) widen_keeping(b, positions[corner_vertex(slots[c])]);
    box = widen(b);
}

GeometryPositionArray PolyMesh::get_positions_at(const double& time, const RUzuzTimeSampling& shutter) const
{
    return m_point_cloud.get_positions_at(time, shutter);
}

double PolyMesh::estimate_primitive_area(const CtxEval&, const unsigned int& primitive,
                                         const RUzuzMatrix4x4<double>& matrix) const
{
    unsigned int slots[4];
    const unsigned int n = get_primitive_slots(primitive, slots);
    F3 corners[4];
    // Uses the rest positions of the actual corners, not a stored area record as the mesh and
    // group estimates do.
    for (unsigned int c = 0; c < n; ++c) corners[c] = position(corner_vertex(slots[c]));
    return estimate_fan_area(matrix, corners, n);
}

double PolyMesh::estimate_area(const CtxEval&, const RUzuzMatrix4x4<double>& matrix) const
{
    // Reads the stored record and no vertices, so the cost does not grow with the mesh, but the
    // record must match the current positions.
    return estimate(m_geometry->area_estimate, matrix);
}

double PolyMesh::estimate_shading_group_area(const CtxEval&, const unsigned int& shading_group,
                                             const RUzuzMatrix4x4<double>& matrix) const
{
    if (shading_group >= m_geometry->shading_group_area_estimates.get_count()) return 0.0;
    return estimate(m_geometry->shading_group_area_estimates[shading_group], matrix);
}
