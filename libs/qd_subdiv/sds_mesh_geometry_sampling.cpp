/*
 * Evaluates the Bezier patches for shading samples at a point or on an edge, and estimates surface
 * areas under a transform. A fragment sample takes position and derivatives from the controls at
 * the fragment's time, but its smooth normal from the tangents of the rest pose, which may differ
 * at irregular corners and edges. Edge samples and the area of one patch use the rest pose. Areas
 * of a group or of the whole surface come from the stored records, without visiting patches.
 */
#include "qd_subdiv/sds_mesh_geometry.h"

#include <cmath>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_point_motion.h"

namespace {

typedef RUzuzVec3<float> Vec3;
typedef RUzuzVec3<double> DVec3;

// Control k of the net P[i][j] is s_net[j][i].
constexpr unsigned s_net[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};

// Bernstein weights at t: b for positions, q for first derivatives, whose degree is one lower. At
// t = 0.5, b is 1/8, 3/8, 3/8, 1/8 and q is 1/4, 1/2, 1/4.
struct Weights {
    float b[4];  // cubic
    float q[3];  // quadratic

    explicit Weights(const float& t)
    {
        const float s = 1.0f - t;
        b[0] = s * s * s;
        b[1] = 3.0f * t * s * s;
        b[2] = 3.0f * t * t * s;
        b[3] = t * t * t;
        q[0] = s * s;
        q[1] = 2.0f * t * s;
        q[2] = t * t;
    }
};

inline const Vec3& net(const Vec3* c, const unsigned& i, const unsigned& j) { return c[s_net[j][i]]; }
// tu and tv read the 24-entry layout that get_bezier_tangents writes: tu takes i up to 2 and j up
// to 3, tv the reverse.
inline const Vec3& tu(const Vec3* t, const unsigned& i, const unsigned& j) { return t[3 * j + i]; }
inline const Vec3& tv(const Vec3* t, const unsigned& i, const unsigned& j) { return t[12 + 4 * j + i]; }

Vec3 evaluate(const Vec3* c, const Weights& wu, const Weights& wv)
{
    Vec3 p;
    for (unsigned j = 0; j < 4; ++j) {
        Vec3 row;
        for (unsigned i = 0; i < 4; ++i) row = row + net(c, i, j) * wu.b[i];
        p = p + row * wv.b[j];
    }
    return p;
}

DVec3 cross(const DVec3& a, const DVec3& b)
{
    return DVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

}  // namespace

void SdsMeshGeometry::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                              GeometrySample& sample) const
{
    const unsigned primitive = fragment.get_primitive_id();
    if (primitive >= get_patch_count()) {
        sample.clear();
        return;
    }
    // The records of a random patch are cache misses: start them together.
    __builtin_prefetch(m_patch_tangent_infos.get_data() + primitive);
    // A linear mesh has no patch records to fetch. The second prefetch covers a record that
    // reaches into the next 64 bytes.
    if (!m_bezier_patches.is_empty()) {
        __builtin_prefetch(m_bezier_patches.get_data() + primitive);
        __builtin_prefetch(reinterpret_cast<const char*>(m_bezier_patches.get_data() + primitive) + 64);
    }
    const double ud = fragment.get_u(), vd = fragment.get_v();
    const Weights wu(static_cast<float>(ud)), wv(static_cast<float>(vd));
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(ctx);

    Vec3 c[16], t[24];
    const double time = fragment.get_time();
    const bool rest = std::fabs(time) <= 1e-8;
    if (rest) get_bezier_controls(primitive, c);
    else get_bezier_mesh_at(time, shutter).get_patch_controls(primitive, c);
    const DVec3 position(evaluate(c, wu, wv));

    // The tangents are those of the rest pose at any time.
    if (rest) get_bezier_tangents(primitive, c, t);
    else get_bezier_tangents(primitive, t);
    // Blends the u tangents with quadratic weights along u and cubic ones along v; the v tangents
    // swap the two. The missing factor 3 changes the length of the normal below, not its
    // direction.
    Vec3 smooth_u, smooth_v;
    for (unsigned i = 0; i < 3; ++i) {
        Vec3 s;
        for (unsigned j = 0; j < 4; ++j) s = s + tu(t, i, j) * wv.b[j];
        smooth_u = smooth_u + s * wu.q[i];
    }
    for (unsigned j = 0; j < 3; ++j) {
        Vec3 s;
        for (unsigned i = 0; i < 4; ++i) s = s + tv(t, i, j) * wu.b[i];
        smooth_v = smooth_v + s * wv.q[j];
    }
    const DVec3 smooth_normal = cross(DVec3(smooth_u), DVec3(smooth_v));

    // The geometric derivatives use the controls at the sample time, without the replaced
    // tangents, and get the factor 3 of the cubic's degree.
    Vec3 du, dv;
    for (unsigned i = 0; i < 3; ++i) {
        Vec3 s;
        for (unsigned j = 0; j < 4; ++j) s = s + (net(c, i + 1, j) - net(c, i, j)) * wv.b[j];
        du = du + s * wu.q[i];
    }
    for (unsigned j = 0; j < 3; ++j) {
        Vec3 s;
        for (unsigned i = 0; i < 4; ++i) s = s + (net(c, i, j + 1) - net(c, i, j)) * wu.b[i];
        dv = dv + s * wv.q[j];
    }
    const DVec3 dpdu = DVec3(du) * 3.0, dpdv = DVec3(dv) * 3.0;

    // A cubic's second derivative is 6 times its second differences, blended linearly: at u = 0.25
    // the factors are 4.5 and 1.5.
    const float fu0 = static_cast<float>(6.0 * (1.0 - ud)), fu1 = static_cast<float>(6.0 * ud);
    const float fv0 = static_cast<float>(6.0 * (1.0 - vd)), fv1 = static_cast<float>(6.0 * vd);
    Vec3 uu, vv, uv;
    for (unsigned j = 0; j < 4; ++j) {
        const Vec3 a = net(c, 0, j) - net(c, 1, j) * 2.0f + net(c, 2, j);
        const Vec3 b = net(c, 1, j) - net(c, 2, j) * 2.0f + net(c, 3, j);
        uu = uu + (a * fu0 + b * fu1) * wv.b[j];
    }
    for (unsigned i = 0; i < 4; ++i) {
        const Vec3 a = net(c, i, 0) - net(c, i, 1) * 2.0f + net(c, i, 2);
        const Vec3 b = net(c, i, 1) - net(c, i, 2) * 2.0f + net(c, i, 3);
        vv = vv + (a * fv0 + b * fv1) * wu.b[i];
    }
    // The mixed derivative blends the twist of each of the 9 control cells; the factor 9 below is
    // 3 for u times 3 for v.
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            uv = uv + (net(c, i + 1, j + 1) - net(c, i + 1, j) - net(c, i, j + 1) + net(c, i, j)) * (wu.q[i] * wv.q[j]);
    uv = uv * 9.0f;

    sample.init_surface(position, dpdu, dpdv, DVec3(uu), DVec3(uv), DVec3(vv));
    // Has to follow init_surface, because it reads the normal derivatives back from the sample.
    sample.set_smoothing(position, smooth_normal, sample.get_geometric_dndu(), sample.get_geometric_dndv());

    // Overwrites c, so it has to stay after the code that uses the controls at the sample time. It
    // passes on the position at the shifted time for the same u and v, not a difference.
    if (is_animated() && std::fabs(fragment.get_time_delta()) > 1e-8) {
        get_bezier_controls_at(primitive, time + fragment.get_time_delta(), shutter, c);
        sample.set_geometric_position_dt(DVec3(evaluate(c, wu, wv)));
    }
}

// The edges run round the patch: 0 along v = 0 with rising u, 1 along u = 1 with rising v, 2 along
// v = 1 with falling u, 3 along u = 0 with falling v. On edge 2, t = 0.25 is thus u = 0.75. du and
// dv still point towards rising u and v, and use the replaced tangents where there are some.
void SdsMeshGeometry::compute_edge_sample(const unsigned int& primitive, const unsigned int& edge, const double& t,
                                          const RUzuzVec3<double>&, GeometrySample& sample) const
{
    const DVec3 zero(0.0);
    if (edge > 3 || primitive >= get_patch_count()) {
        sample.init_surface(zero, zero, zero, zero, zero);
        return;
    }
    Vec3 c[16], tg[24];
    get_bezier_controls(primitive, c);
    get_bezier_tangents(primitive, c, tg);
    const Weights w(static_cast<float>(t));
    Vec3 p, du, dv;
    for (unsigned k = 0; k < 4; ++k) {
        switch (edge) {
        case 0: p = p + net(c, k, 0) * w.b[k]; dv = dv + tv(tg, k, 0) * w.b[k]; break;
        case 1: p = p + net(c, 3, k) * w.b[k]; du = du + tu(tg, 2, k) * w.b[k]; break;
        case 2: p = p + net(c, 3 - k, 3) * w.b[k]; dv = dv + tv(tg, 3 - k, 2) * w.b[k]; break;
        default: p = p + net(c, 0, 3 - k) * w.b[k]; du = du + tu(tg, 0, 3 - k) * w.b[k]; break;
        }
    }
    // The derivative along the edge has three tangents and quadratic weights, hence its own loop;
    // the one across the edge was summed above with cubic weights.
    for (unsigned k = 0; k < 3; ++k) {
        switch (edge) {
        case 0: du = du + tu(tg, k, 0) * w.q[k]; break;
        case 1: dv = dv + tv(tg, 3, k) * w.q[k]; break;
        case 2: du = du + tu(tg, 2 - k, 3) * w.q[k]; break;
        default: dv = dv + tv(tg, 0, 2 - k) * w.q[k]; break;
        }
    }
    sample.init_surface(DVec3(p), DVec3(du), DVec3(dv), zero, zero);
}

double SdsMeshGeometry::estimate_primitive_area(const CtxEval&, const unsigned int& primitive,
                                                const RUzuzMatrix4x4<double>& transform) const
{
    if (primitive >= get_patch_count()) return 0.0;
    // Cubic Bernstein weights at 0, 1/3, 2/3 and 1, one row per parameter; each row adds up to 1.
    static const float s_weights[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f},
                                          {8.0f / 27.0f, 4.0f / 9.0f, 2.0f / 9.0f, 1.0f / 27.0f},
                                          {1.0f / 27.0f, 2.0f / 9.0f, 4.0f / 9.0f, 8.0f / 27.0f},
                                          {0.0f, 0.0f, 0.0f, 1.0f}};
    Vec3 c[16];
    get_bezier_controls(primitive, c);
    Vec3 g[4][4];
    for (unsigned a = 0; a < 4; ++a)
        for (unsigned b = 0; b < 4; ++b) {
            Vec3 p;
            for (unsigned j = 0; j < 4; ++j) {
                Vec3 row;
                for (unsigned i = 0; i < 4; ++i) row = row + net(c, i, j) * s_weights[a][i];
                p = p + row * s_weights[b][j];
            }
            g[a][b] = p;
        }
    // Transforms an edge vector by the 3 x 3 part alone, since a translation cancels out in a
    // difference of two points.
    const auto direction = [&transform](const Vec3& v) {
        const double* m0 = transform[0];
        const double* m1 = transform[1];
        const double* m2 = transform[2];
        return Vec3(static_cast<float>(m0[0] * v.x + m0[1] * v.y + m0[2] * v.z),
                    static_cast<float>(m1[0] * v.x + m1[1] * v.y + m1[2] * v.z),
                    static_cast<float>(m2[0] * v.x + m2[1] * v.y + m2[2] * v.z));
    };
    double total = 0.0;
    for (unsigned a = 1; a < 4; ++a)
        for (unsigned b = 1; b < 4; ++b) {
            const Vec3 e1 = direction(g[a][b] - g[a - 1][b]);
            const Vec3 e2 = direction(g[a][b] - g[a][b - 1]);
            const Vec3 n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
            total += std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        }
    return total;
}

namespace {

// Undoes ratio_of after scaling: a surface facing along x grows with the y and z scales, and so on
// round the axes. The unit cube's record (2, 2, 2) with ratio 1, scaled by 2 in x, becomes (2, 4,
// 4) with length 6, giving (10 - 6) * 1 + 6 = 10, the area of a 2 x 1 x 1 box. Without scaling the
// recorded area comes back. Rotation and translation do not enter, and mirroring is removed by
// fabs.
double estimate_record_area(const SdsMeshGeometry::AreaInfo& record, const RUzuzMatrix4x4<double>& transform)
{
    DVec3 translation, x, y, z, shear, scale;
    decompose_matrix(transform, translation, x, y, z, shear, scale);
    const double sx = std::fabs(scale.x), sy = std::fabs(scale.y), sz = std::fabs(scale.z);
    const float ax = static_cast<float>(sz * sy * record.x);
    const float ay = static_cast<float>(sz * sx * record.y);
    const float az = static_cast<float>(sy * sx * record.z);
    const float length = std::sqrt(ax * ax + ay * ay + az * az);
    return (ax + ay + az - length) * record.ratio + length;
}

}  // namespace

// m_area also counts the patches of no group, so this can exceed the sum over the groups.
double SdsMeshGeometry::estimate_area(const CtxEval&, const RUzuzMatrix4x4<double>& transform) const
{
    return estimate_record_area(m_area, transform);
}

double SdsMeshGeometry::estimate_shading_group_area(const CtxEval&, const unsigned int& group,
                                                    const RUzuzMatrix4x4<double>& transform) const
{
    if (group >= m_shading_group_areas.get_count()) return 0.0;
    return estimate_record_area(m_shading_group_areas[group], transform);
}
