// SdsMesh fragment sampling: at a fixed level a hit lies on a flat triangle
// of the uniform subdivision; its geometric frame is that triangle's, its
// smoothed frame the true patch's at the hit. Single-precision patch
// arithmetic, widened to double at the end.

#include <cmath>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_polymesh/poly_point_motion.h"
#include "qd_subdiv/sds_mesh.h"
#include "private/sds_bernstein.h"

namespace {

using namespace sds_bernstein;

using Vec3 = RUzuzVec3<float>;
using DVec3 = RUzuzVec3<double>;

// s_grid turns column i along u and row j along v into the storage slot, because the controls are
// not stored row by row. Index the controls through this function rather than with 4 * j + i.
const Vec3& grid(const Vec3* controls, const unsigned int& i, const unsigned int& j) { return controls[s_grid[j][i]]; }

// P(a, b): along u for each row, then along v.
Vec3 patch_point(const Vec3* controls, const float& a, const float& b)
{
    float bu[4], bv[4];
    cubic_weights(a, bu);
    cubic_weights(b, bv);
    Vec3 result(0.0f);
    for (unsigned int j = 0; j < 4; ++j) {
        Vec3 row = grid(controls, 0, j) * bu[0];
        for (unsigned int i = 1; i < 4; ++i) row = row + grid(controls, i, j) * bu[i];
        result = j == 0 ? row * bv[0] : result + row * bv[j];
    }
    return result;
}

// The cell of a hit: its corner (cu, cv) and the hit's place in it. The
// cell index stops at s - 1, so that u = 1 lies on the far edge of the last
// cell rather than in a cell beyond the patch.
struct Cell {
    // cu and cv are parameters of the whole patch, u and v are fractions of the cell. With s = 4
    // and h = 0.25, a hit at 0.6 gets corner 0.5 and fraction 0.4.
    float cu, cv, u, v;
};

float cell_start(const double& t, const float& s, const float& h)
{
    float index = std::floor(static_cast<float>(t * s));
    // With s = 4, t = 1 gives index 4, which drops to 3: the corner is then 0.75 and the fraction
    // 1. The lower end has no such limit, so t must not be negative.
    if (index > s - 1.0f) index = s - 1.0f;
    return index * h;
}

Cell cell_of(const double& u, const double& v, const float& s, const float& h)
{
    Cell c;
    c.cu = cell_start(u, s, h);
    c.cv = cell_start(v, s, h);
    // The corner is subtracted in double and the result narrowed afterwards, so the small
    // difference keeps digits that a float u would already have lost.
    c.u = static_cast<float>((u - c.cu) * s);
    c.v = static_cast<float>((v - c.cv) * s);
    return c;
}

struct Corners {
    // The first digit steps along u, the second along v.
    Vec3 p00, p10, p01, p11;
};

Corners corners_of(const Vec3* controls, const Cell& c, const float& h)
{
    return Corners{patch_point(controls, c.cu, c.cv), patch_point(controls, c.cu + h, c.cv),
                   patch_point(controls, c.cu, c.cv + h), patch_point(controls, c.cu + h, c.cv + h)};
}

// The position on the hit's triangle, in double with single weights.
DVec3 triangle_point(const Corners& k, const Cell& c)
{
    // The cell is cut along the diagonal from p00 to p11, and the larger fraction picks the
    // triangle. For (0.75, 0.25) the weights are 0.25, 0.5 and 0.25 on p00, p10 and p11. On the
    // diagonal the middle weight is zero, so both branches would give the same point.
    if (c.u > c.v) {
        const float w = 1.0f - c.u;
        return to_double(k.p00) * double(w) + to_double(k.p10) * double(c.u - c.v) + to_double(k.p11) * double(c.v);
    }
    const float w = 1.0f - c.v;
    return to_double(k.p00) * double(w) + to_double(k.p01) * double(c.v - c.u) + to_double(k.p11) * double(c.u);
}

}  // namespace

void SdsMesh::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                      GeometrySample& sample) const
{
    if (!m_geometry) {
        sample.clear();
        return;
    }
    // Level 0 has no cells to choose from, so the base mesh answers directly, ahead of the
    // primitive check below.
    if (m_level == 0) {
        m_geometry->compute_fragment_sample(ctx, fragment, sample);
        return;
    }
    const unsigned int primitive = fragment.get_primitive_id();
    if (primitive >= get_primitive_count()) {
        sample.clear();
        return;
    }
    // The cell code needs h to be the reciprocal of s: s turns a parameter into a cell index, h
    // turns the index back into a parameter.
    const float s = m_level_scale, h = m_level_step;
    const Cell cell = cell_of(fragment.get_u(), fragment.get_v(), s, h);
    const double time = fragment.get_time();
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(ctx);

    Vec3 controls[16];
    if (std::fabs(time) <= 1e-8) m_geometry->get_bezier_controls(primitive, controls);
    else m_geometry->get_bezier_controls_at(primitive, time, shutter, controls);
    const Corners k = corners_of(controls, cell, h);

    // The first 12 are tangents along u, four rows of three read at 3 * j + i. The other 12 run
    // along v, three rows of four that start at 12.
    Vec3 tangents[24];
    m_geometry->get_bezier_tangents(primitive, tangents);

    const float u = static_cast<float>(fragment.get_u()), v = static_cast<float>(fragment.get_v());
    float Bu[4], Bv[4], bu[3], bv[3];
    cubic_weights(u, Bu);
    cubic_weights(v, Bv);
    quadratic_weights(u, bu);
    quadratic_weights(v, bv);
    const Vec3 S = patch_point(controls, u, v);
    Vec3 tu(0.0f), tv(0.0f);
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 3; ++i) tu = tu + tangents[3 * j + i] * (bu[i] * Bv[j]);
    for (unsigned int j = 0; j < 3; ++j)
        for (unsigned int i = 0; i < 4; ++i) tv = tv + tangents[12 + 4 * j + i] * (Bu[i] * bv[j]);
    // Not normalised, and the zero vector where the two tangents are parallel or one of them
    // vanishes.
    const Vec3 N = tu.cross(tv);

    // A cubic's second derivative is 6 times the linear blend of the two second differences of its
    // controls. At u = 0.25 the factors are a = 4.5 and b = 1.5.
    const float a = static_cast<float>(6.0 * (1.0 - double(u))), b = static_cast<float>(6.0 * double(u));
    const float c = static_cast<float>(6.0 * (1.0 - double(v))), d = static_cast<float>(6.0 * double(v));
    Vec3 duu(0.0f), dvv(0.0f), duv(0.0f);
    for (unsigned int j = 0; j < 4; ++j) {
        const Vec3 first = grid(controls, 0, j) - grid(controls, 1, j) * 2.0f + grid(controls, 2, j);
        const Vec3 second = grid(controls, 1, j) - grid(controls, 2, j) * 2.0f + grid(controls, 3, j);
        duu = duu + (first * a + second * b) * Bv[j];
    }
    for (unsigned int i = 0; i < 4; ++i) {
        const Vec3 first = grid(controls, i, 0) - grid(controls, i, 1) * 2.0f + grid(controls, i, 2);
        const Vec3 second = grid(controls, i, 1) - grid(controls, i, 2) * 2.0f + grid(controls, i, 3);
        dvv = dvv + (first * c + second * d) * Bu[i];
    }
    for (unsigned int j = 0; j < 3; ++j)
        for (unsigned int i = 0; i < 3; ++i) {
            const Vec3 diff = grid(controls, i + 1, j + 1) - grid(controls, i + 1, j) - grid(controls, i, j + 1) +
                              grid(controls, i, j);
            duv = duv + diff * (bu[i] * bv[j]);
        }
    // Differentiating a cubic once in u and once in v brings a factor 3 each time.
    duv = duv * 9.0f;

    DVec3 dpdu, dpdv;
    if (cell.u > cell.v) {
        // The triangle's edges along u and v span 1 / s of the patch, so multiplying by s gives
        // derivatives per unit of the patch parameter.
        dpdu = to_double(k.p10 - k.p00) * double(s);
        dpdv = to_double(k.p11 - k.p10) * double(s);
    } else {
        dpdu = to_double(k.p11 - k.p01) * double(s);
        dpdv = to_double(k.p01 - k.p00) * double(s);
    }
    const DVec3 zero(0.0, 0.0, 0.0);
    sample.init_surface(triangle_point(k, cell), dpdu, dpdv, zero, zero);
    sample.set_smoothing(to_double(S), to_double(N), to_double(duu), to_double(duv), to_double(dvv));

    const double delta = fragment.get_time_delta();
    if (m_geometry->is_animated() && std::fabs(delta) > 1e-8) {
        // This overwrites the controls, so it must stay after everything that reads them at the
        // hit's own time. The cell and its weights are kept, so both positions belong to the same
        // point of the triangle.
        m_geometry->get_bezier_controls_at(primitive, time + delta, shutter, controls);
        sample.set_geometric_position_dt(triangle_point(corners_of(controls, cell, h), cell));
    }
}

void SdsMesh::compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                                   RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                                   RUzuzVec3<double>& duvw_dv) const
{
    const unsigned int primitive = fragment.get_primitive_id();
    if (!m_maps || uv_map >= m_maps->get_uv_map_count() || primitive >= get_primitive_count()) {
        uvw = duvw_du = duvw_dv = DVec3(0.0, 0.0, 0.0);
        return;
    }
    if (m_level == 0) {
        m_maps->compute_fragment_uvw(ctx, fragment, uv_map, uvw, duvw_du, duvw_dv);
        return;
    }
    const float s = m_level_scale, h = m_level_step;
    const Cell cell = cell_of(fragment.get_u(), fragment.get_v(), s, h);
    Vec3 controls[16];
    m_maps->get_bezier_controls(primitive, uv_map, controls);
    // The map's controls go through the same cell split as the positions, so the coordinates are
    // linear over the same flat triangles.
    const Corners k = corners_of(controls, cell, h);
    Vec3 value, du, dv;
    if (cell.u > cell.v) {
        const float w = static_cast<float>(1.0 - double(cell.u - cell.v) - double(cell.v));
        value = k.p00 * w + k.p10 * (cell.u - cell.v) + k.p11 * cell.v;
        du = (k.p10 - k.p00) * s;
        dv = (k.p11 - k.p10) * s;
    } else {
        const float w = static_cast<float>(1.0 - double(cell.u) - double(cell.v - cell.u));
        value = k.p00 * w + k.p01 * (cell.v - cell.u) + k.p11 * cell.u;
        du = (k.p11 - k.p01) * s;
        dv = (k.p01 - k.p00) * s;
    }
    uvw = to_double(value);
    duvw_du = to_double(du);
    duvw_dv = to_double(dv);
}
