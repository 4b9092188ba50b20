/*
 * Answers frustum and ray-frustum queries over the points of a particle cloud by giving each point
 * a zero-size box in a grid. Building the grid registers this object as the user pointer of the
 * leaf callbacks. A query then runs from the static object callback into m_grid, out again through
 * a static leaf callback and into the member leaf function, which reads the position from the
 * cloud and writes its result to the context. The stored cloud and point count must agree while
 * queries run, because positions are read from the cloud at that moment.
 */
#include "qd_accel/gas_point.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules_helpers/particle_cloud.h"

namespace {

typedef RUzuzVec3<double> D3;

bool finite_point(const RUzuzVec3<float>& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Moller-Trumbore of the line orig + t dir against the triangle, without a
// range test on t, with a tolerance of 1e-8 on the barycentric range.
bool line_triangle(const D3& orig, const D3& dir, const D3& a, const D3& b, const D3& c, double& t, double& u,
                   double& v)
{
    // The slack applies to barycentric values already divided by the determinant, so it does not
    // depend on triangle size. It lets a line through an edge shared by two triangles hit at least
    // one of them despite rounding.
    const double tolerance = 1e-8;
    const D3 e1 = b - a, e2 = c - a;
    const D3 p = dir.cross(e2);
    const double det = e1.dot(p);
    // Zero means the line is parallel to the triangle or the triangle has no area; the second test
    // catches NaN. Both must go before the division.
    if (det == 0.0 || det != det) return false;
    const double inv = 1.0 / det;
    const D3 s = orig - a;
    u = s.dot(p) * inv;
    // Written as a negated range test so that a NaN fails it and is rejected.
    if (!(u >= -tolerance && u <= 1.0 + tolerance)) return false;
    const D3 q = s.cross(e1);
    v = dir.dot(q) * inv;
    if (!(v >= -tolerance && u + v <= 1.0 + tolerance)) return false;
    t = e2.dot(q) * inv;
    return true;
}

}  // namespace

GasPoint::GasPoint()
{
    set_ray_frustum_callback(&ray_frustum_hit_callback);
    set_frustum_callback(&frustum_hit_callback);
}

GasPoint::GasPoint(const GasPoint& other) : GasObject(other) { *this = other; }

GasPoint& GasPoint::operator=(const GasPoint& other)
{
    if (this == &other) return *this;
    GasObject::operator=(other);
    m_cloud = other.m_cloud;
    // The same points build the same grid; its callbacks name this copy.
    build(other.m_cells, nullptr);
    return *this;
}

GasPoint::~GasPoint() = default;

unsigned GasPoint::get_point_count(const ParticleCloud* cloud)
{
    // A null cloud, a missing point cloud and one without positions all count as 0, which makes
    // build leave the grid empty. Otherwise the smaller count wins: 100 vertices over 80 stored
    // points give 80, so no index runs past the positions.
    if (!cloud) return 0;
    const GeometryPointCloud* points = cloud->get_point_cloud();
    if (!points || !points->has_positions()) return 0;
    return std::min(cloud->get_vertex_count(), points->get_point_count());
}

void GasPoint::create(const AppBase& app, const CtxEval&, const ParticleCloud* cloud, AppProgressBar* bar)
{
    m_cloud = cloud;
    // Asks for 8 cells per thread, with at least one thread assumed: 16 threads give 128, a
    // reported 0 gives 8. The value is kept in m_cells so that a copy can build with the same
    // setting.
    build(8 * std::max(1u, app.get_thread_count()), bar);
}

void GasPoint::build(const unsigned& cells, AppProgressBar* bar)
{
    // m_cloud must be set before this call. The old grid is cleared before the early return, so a
    // cloud without points leaves no cells of the previous one behind.
    m_point_count = get_point_count(m_cloud);
    m_cells = cells;
    m_grid.clear();
    if (m_point_count == 0) return;
    std::vector<RUzuzBbox3<float>> boxes(m_point_count);
    std::vector<unsigned> points(m_point_count);
    // The identity list makes leaf number and point index the same, which is why the leaf
    // functions can use the leaf directly as a point.
    for (unsigned i = 0; i < m_point_count; ++i) points[i] = i;
    get_leaf_bboxes(m_cloud, CtxEval(), m_point_count, points.data(), boxes.data());
    m_grid.create(boxes.data(), m_point_count, cells, bar);
    m_grid.set_leaf_ray_frustum_callback(&leaf_ray_frustum_hit_callback, this);
    m_grid.set_leaf_frustum_callback(&leaf_frustum_hit_callback, this);
    // The const is cast away just to pass through the void pointer; leaf_bboxes_callback casts it
    // back to const and does not write to the cloud.
    m_grid.set_leaf_bbox_callbacks(&leaf_bboxes_callback, const_cast<ParticleCloud*>(m_cloud), true);
}

void GasPoint::get_leaf_bboxes(const ParticleCloud* cloud, const CtxEval&, const unsigned int& count,
                               const unsigned int* points, RUzuzBbox3<float>* out)
{
    const GeometryPointCloud* positions = cloud ? cloud->get_point_cloud() : nullptr;
    for (unsigned j = 0; j < count; ++j) {
        RUzuzVec3<float> p = positions ? positions->get_position(points[j]) : RUzuzVec3<float>();
        // Keeps NaN and infinity out of the box bounds. Such a point still owns a leaf, so indices
        // stay aligned, and get_position later refuses it by reading the real value.
        if (!finite_point(p)) p = RUzuzVec3<float>();
        out[j] = RUzuzBbox3<float>(p, p);
    }
}

void GasPoint::leaf_bboxes_callback(void* cloud, const CtxEval& eval, const unsigned& count, const unsigned* points,
                                    RUzuzBbox3<float>* out)
{
    get_leaf_bboxes(static_cast<const ParticleCloud*>(cloud), eval, count, points, out);
}

bool GasPoint::get_position(const unsigned& point, D3& out) const
{
    // The range test also guards the pointers below: a count above 0 is set only after
    // get_point_count has found a cloud with positions.
    if (point >= m_point_count) return false;
    const RUzuzVec3<float> p = m_cloud->get_point_cloud()->get_position(point);
    if (!finite_point(p)) return false;
    out = D3(p.x, p.y, p.z);
    return true;
}

void GasPoint::frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                    GeometryFrustumCtx& ctx)
{
    const GasPoint& self = *static_cast<const GasPoint*>(gas);
    if (ctx.m_object_desc) ctx.m_object_desc->base_geometry = self.m_cloud;
    ctx.m_counted = 0;
    ctx.m_hit_count = 0;
    ctx.m_missed = false;
    ctx.m_caller_flag = false;
    const GeometryFrustumData* data = ctx.get_data();
    if (data && data->m_gather_mode == GeometryFrustumData::GATHER_MODE_CONTAIN)
        ctx.m_counted += int32_t(self.m_point_count);
    self.m_grid.frustum_hit(eval, shader, ctx);
}

void GasPoint::ray_frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                        GeometryRayFrustumCtx& ctx)
{
    static_cast<const GasPoint*>(gas)->m_grid.ray_frustum_hit(eval, shader, ctx);
}

void GasPoint::leaf_frustum_hit_callback(void* user, const unsigned& leaf, const CtxEval&, CtxShader&,
                                         GeometryFrustumCtx& ctx)
{
    static_cast<const GasPoint*>(user)->leaf_frustum_hit(leaf, ctx);
}

void GasPoint::leaf_ray_frustum_hit_callback(void* user, const unsigned& leaf, const CtxEval&, CtxShader&,
                                             GeometryRayFrustumCtx& ctx)
{
    static_cast<const GasPoint*>(user)->leaf_ray_frustum_hit(leaf, ctx);
}

void GasPoint::leaf_frustum_hit(const unsigned& leaf, GeometryFrustumCtx& ctx) const
{
    const GeometryFrustumData* data = ctx.get_data();
    D3 p;
    if (!data || !get_position(leaf, p)) return;
    switch (data->m_gather_mode) {
    case GeometryFrustumData::GATHER_MODE_OVERLAP:
        // No test of its own is made here: a finite point whose leaf the grid hands over counts as
        // overlapping.
        ctx.m_hit_count += 1;
        break;
    case GeometryFrustumData::GATHER_MODE_CONTAIN:
        // Without a local frustum the point counts as missed, not as contained.
        if (ctx.get_local_frustum() && ctx.get_local_frustum()->is_inside(p))
            ctx.m_hit_count += 1;
        else
            ctx.m_missed = true;
        break;
    case GeometryFrustumData::GATHER_MODE_POINTS:
        ctx.push_point(p);
        break;
    case GeometryFrustumData::GATHER_MODE_POINT_CLOUD_VERTICES:
        ctx.push_point_cloud_vertex(p, m_cloud, leaf);
        break;
    default:
        break;
    }
}

void GasPoint::leaf_ray_frustum_hit(const unsigned& leaf, GeometryRayFrustumCtx& ctx) const
{
    const GeometryRayFrustumData* data = ctx.get_data();
    D3 p;
    if (!data || !get_position(leaf, p)) return;
    const unsigned f = ctx.get_current_ray_id();
    const double tnear = data->m_tnear ? data->m_tnear[f] : 0.0;
    const double tfar = ctx.get_tfar();
    const D3& origin = ctx.get_local_ray().get_origin();
    const D3& direction = ctx.get_local_ray().get_direction();
    const D3& normal = ctx.get_local_normal();
    const double den = direction.dot(normal);
    // A ray that runs parallel to the plane of the normal never reaches the point's depth, and NaN
    // is refused as well.
    if (den == 0.0 || den != den) return;
    // Distance along the ray to the plane through p that is perpendicular to the normal. For a
    // point 5 units ahead along the normal, den = 1 gives 5, while a slanted ray with den = 0.5
    // gives 10.
    const double depth = (p - origin).dot(normal) / den;
    // The range includes tnear and excludes tfar, so a point at exactly the current far limit is
    // not recorded. A NaN depth fails both comparisons.
    if (!(depth < tfar && depth >= tnear)) return;

    const D3* quad = ctx.get_projection_quad_vertices().m_vertices;
    // The line starts at the point and reaches the ray origin at t = 1. Where it crosses the
    // projection quad tells where the point appears inside the frustum.
    const D3 line = origin - p;
    double t1 = 0, u1 = 0, v1 = 0, t2 = 0, u2 = 0, v2 = 0;
    const bool first = line_triangle(p, line, quad[0], quad[1], quad[2], t1, u1, v1);
    const bool second = line_triangle(p, line, quad[0], quad[2], quad[3], t2, u2, v2);
    if (!first && !second) return;
    double s, q;
    // The quad is split along the diagonal from vertex 0 to vertex 2. When both triangles are hit,
    // as on that diagonal, the smaller t wins. Each branch turns its barycentrics into the same
    // square coordinates: vertex 2 is u = 0, v = 1 in the first and u = 1, v = 0 in the second,
    // and both give s = 1, q = 1.
    if (first && (!second || t1 <= t2)) {
        s = u1 + v1;
        q = v1;
    } else {
        s = u2;
        q = u2 + v2;
    }
    const double c = 0.5 / data->m_nb_display_pixels;
    // Distance to the nearest edge of the unit square: s = 0.9, q = 0.5 gives 0.1, and the centre
    // gives 0.5.
    const double m = 0.5 - std::max(std::fabs(s - 0.5), std::fabs(q - 0.5));
    const double weight = m >= c ? 1.0 : 1.0 - m / c;
    ctx.set_intersection(depth, weight, leaf);
}

RUzuzBbox3<double> GasPoint::get_bbox() const
{
    const RUzuzBbox3<float> box = m_grid.get_bbox();
    return RUzuzBbox3<double>(D3(box.min.x, box.min.y, box.min.z), D3(box.max.x, box.max.y, box.max.z));
}

unsigned long long GasPoint::get_memory_size() const
{
    // The grid is a member and so already part of sizeof(GasPoint); the subtraction keeps it from
    // being counted twice.
    return sizeof(GasPoint) + m_grid.get_memory_size() - sizeof(GasGridTree);
}
