/*
 * Supplies the surface points of the six axis squares and builds hits on them, so that shading can
 * run at a pixel or a (u, v) pair without tracing. The canvas functions at the end fill a ray and
 * a hit owned by the caller and point the hit to one of the shared squares. That square's sample
 * computation later turns the fragment's u and v into a position and tangents. The (u, v) entries
 * also store explicit differentials in the hit, while the pixel entry leaves them to the ray.
 */
#include "qd_img/image_canvas_geometry.h"

#include <memory>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_sample.h"
#include "qd_img/image_canvas.h"
#include "qd_math/ruzuz_ray.h"

namespace {
typedef RUzuzVec3<double> Vec;

// Built during static initialisation, whose order across source files is unspecified, so the
// getters are for use once that has finished.
const ImageCanvasGeometryX s_x;
const ImageCanvasGeometryY s_y;
const ImageCanvasGeometryZ s_z;
const ImageCanvasGeometryPlusX s_plus_x;
const ImageCanvasGeometryPlusY s_plus_y;
const ImageCanvasGeometryPlusZ s_plus_z;

void surface(GeometrySample& sample, const Vec& p, const Vec& t1, const Vec& t2)
{
    sample.init_surface(p, t1, t2, Vec(0.0, 0.0, 0.0), Vec(0.0, 0.0, 0.0));
}
} // namespace

// The box is a full cube rather than a flat slab, so the same bounds enclose the square of any
// axis.
ImageCanvasGeometry::ImageCanvasGeometry()
    : m_bbox(RUzuzVec3<double>(-0.5, -0.5, -0.5), RUzuzVec3<double>(0.5, 0.5, 0.5))
{
    // A single name is enough because each primitive reports shading group index 0.
    m_names.set_count(1);
    m_names[0] = CoreString("surface");
}

ImageCanvasGeometry::~ImageCanvasGeometry() = default;

// Walks the border of the (u, v) square as t goes from 0 to 1, each edge starting where the one
// before it ends. At t = 0.25 edge 1 gives (1, 0.25) and edge 2 gives (0.75, 1). An edge index
// above 3 gives the origin; primitive and map are ignored.
void ImageCanvasGeometry::compute_edge_uvw(const CtxEval&, const unsigned int&, const unsigned int& edge,
                                           const unsigned int&, const double& t, RUzuzVec3<double>& uvw) const
{
    switch (edge) {
    case 0: uvw = Vec(t, 0.0, 0.0); break;
    case 1: uvw = Vec(1.0, t, 0.0); break;
    case 2: uvw = Vec(1.0 - t, 1.0, 0.0); break;
    case 3: uvw = Vec(0.0, 1.0 - t, 0.0); break;
    default: uvw = Vec(0.0, 0.0, 0.0); break;
    }
}

const ImageCanvasGeometry& ImageCanvasGeometry::get_x() { return s_x; }
const ImageCanvasGeometry& ImageCanvasGeometry::get_y() { return s_y; }
const ImageCanvasGeometry& ImageCanvasGeometry::get_z() { return s_z; }
const ImageCanvasGeometry& ImageCanvasGeometry::get_plus_x() { return s_plus_x; }
const ImageCanvasGeometry& ImageCanvasGeometry::get_plus_y() { return s_plus_y; }
const ImageCanvasGeometry& ImageCanvasGeometry::get_plus_z() { return s_plus_z; }

// P is pasted into the body, which is why it can use the local u and v. A copy is simply a new
// square, since the constructor alone fixes its state; the pointer is released, so whoever
// receives it must delete it.
#define QD_AXIS_SAMPLE(Name, P, T1, T2)                                                                     \
    GeometryObject* Name::get_copy() const { return std::make_unique<Name>().release(); }                 \
    void Name::compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment,                  \
                                       GeometrySample& sample) const                                      \
    {                                                                                                     \
        const double u = fragment.get_u(), v = fragment.get_v();                                          \
        (void)u;                                                                                          \
        (void)v;                                                                                          \
        surface(sample, P, T1, T2);                                                                       \
    }
// The two classes of an axis differ only in the sign of the u term: for u = 0.25, v = 0.75, X
// gives (0, 0.25, 0.25) and PlusX gives (0, 0.25, -0.25). Their tangents are the same, ordered so
// that the cross product is the positive axis, as y cross z is x.
QD_AXIS_SAMPLE(ImageCanvasGeometryX, Vec(0.0, v - 0.5, 0.5 - u), Vec(0.0, 1.0, 0.0), Vec(0.0, 0.0, 1.0))
QD_AXIS_SAMPLE(ImageCanvasGeometryPlusX, Vec(0.0, v - 0.5, u - 0.5), Vec(0.0, 1.0, 0.0), Vec(0.0, 0.0, 1.0))
QD_AXIS_SAMPLE(ImageCanvasGeometryY, Vec(u - 0.5, 0.0, 0.5 - v), Vec(0.0, 0.0, 1.0), Vec(1.0, 0.0, 0.0))
QD_AXIS_SAMPLE(ImageCanvasGeometryPlusY, Vec(0.5 - u, 0.0, 0.5 - v), Vec(0.0, 0.0, 1.0), Vec(1.0, 0.0, 0.0))
QD_AXIS_SAMPLE(ImageCanvasGeometryZ, Vec(u - 0.5, v - 0.5, 0.0), Vec(1.0, 0.0, 0.0), Vec(0.0, 1.0, 0.0))
QD_AXIS_SAMPLE(ImageCanvasGeometryPlusZ, Vec(0.5 - u, v - 0.5, 0.0), Vec(1.0, 0.0, 0.0), Vec(0.0, 1.0, 0.0))
#undef QD_AXIS_SAMPLE

// ---- hits built by the canvas ------------------------------------------------------

namespace {

// The hit on a square, its flags stale, and the ray carrying a footprint
// of (dx, dy) from origin straight down the z axis.
void start_hit(GeometryIntersection& hit, const ImageCanvasGeometry& geometry, const double& u, const double& v,
               RUzuzRay& ray, const Vec& origin, const double& dx, const double& dy)
{
    hit.set_geometry(&geometry, &geometry);
    hit.set_uvw(u, v, 0.0);
    hit.set_ray(&ray);
    // Other flags stay set. Without the dirty bits, a hit reused for the next pixel could keep
    // values derived for the last one.
    hit.set_flags(hit.get_flags() | GeometryFragment::FLAG_ALL_DIRTY);
    const Vec direction(0.0, 0.0, -1.0);
    ray.set_direction(direction);
    ray.set_origin(origin);
    // Both offset rays are parallel to the main one, so the footprint stays dx by dy at any
    // distance.
    RUzuzRayDifferential differentials;
    differentials.rx_origin = origin + Vec(dx, 0.0, 0.0);
    differentials.rx_direction = direction;
    differentials.ry_origin = origin + Vec(0.0, dy, 0.0);
    differentials.ry_direction = direction;
    ray.set_differentials(differentials);
    ray.reset_depth_of_field();
}

void uv_hit(const ImageCanvasGeometry& geometry, const bool& mirrored, const float& u, const float& v,
            const float& du, const float& dv, RUzuzRay& ray, GeometryIntersection& hit)
{
    // Keeps the ray's origin on the point where the square puts u: for u = 0.25 that is x = -0.25,
    // or 0.25 when mirrored, as in PlusZ.
    const double x = mirrored ? 0.5 - double(u) : double(u) - 0.5;
    start_hit(hit, geometry, u, v, ray, Vec(x, double(v) - 0.5, 0.0), du, dv);
}

} // namespace

void ImageCanvas::compute_pixel_ray_intersection(const int& px, const int& py, RUzuzRay& ray,
                                                 GeometryIntersection& hit) const
{
    // Samples at the pixel's centre, and v is flipped because row 0 is the top one. On a 4 by 4
    // canvas pixel (1, 0) gives u = 0.375 and v = 0.875. Pixels outside the canvas are not
    // clamped.
    const double u = (double(px) + 0.5) * double(m_inv_width);
    const double v = 1.0 - (double(py) + 0.5) * double(m_inv_height);
    // Differentials come from the ray when asked for.
    start_hit(hit, ImageCanvasGeometry::get_z(), u, v, ray, Vec(u - 0.5, v - 0.5, 0.0), m_inv_width, m_inv_height);
}

void ImageCanvas::set_intersection_user_differentials(const float& du, const float& dv, GeometryIntersection& hit)
{
    GeometryDifferential d;
    d.position.dpdx = Vec(du, 0.0, 0.0);
    d.position.dpdy = Vec(0.0, dv, 0.0);
    d.position.area = double(du * dv);
    d.duvdx = RUzuzVec2<double>(du, 0.0);
    d.duvdy = RUzuzVec2<double>(0.0, dv);
    d.dsubuvdx = RUzuzVec2<double>(0.0, 0.0);
    d.dsubuvdy = RUzuzVec2<double>(0.0, 0.0);
    hit.set_user_differentials(d);
}

#define QD_UV_HIT(Function, geometry, mirrored)                                                               \
    void ImageCanvas::Function(const float& u, const float& v, const float& du, const float& dv, RUzuzRay& ray, \
                               GeometryIntersection& hit)                                                    \
    {                                                                                                         \
        uv_hit(ImageCanvasGeometry::geometry(), mirrored, u, v, du, dv, ray, hit);                            \
        set_intersection_user_differentials(du, dv, hit);                                                    \
    }
QD_UV_HIT(compute_uv_ray_intersection_x, get_x, false)
QD_UV_HIT(compute_uv_ray_intersection_y, get_y, false)
QD_UV_HIT(compute_uv_ray_intersection_z, get_z, false)
QD_UV_HIT(compute_uv_ray_intersection_plus_x, get_plus_x, false)
QD_UV_HIT(compute_uv_ray_intersection_plus_y, get_plus_y, false)
QD_UV_HIT(compute_uv_ray_intersection_plus_z, get_plus_z, true)
#undef QD_UV_HIT
