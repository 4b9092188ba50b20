/*
 * Gathers points that fall inside a view frustum, and carries one ray of a packet at a time
 * through world and object space. Each storage object holds pointers to the query's inputs and
 * outputs, plus one context that points back at it. On the ray side, init selects a ray in world
 * space, init_local derives an object-space context from it, and hits go straight into the
 * storage's array, where get_tfar reads them back.
 */
#include "qd_geom/geometry_frustum.h"

#include <cmath>

// ---------------------------------------------------------------------------
// Frustum queries

GeometryFrustumCtx::GeometryFrustumCtx(const GeometryFrustumCtx& other)
    : m_point_marks(other.m_point_marks), m_data(other.m_data)
{
    *this = other;
}

// Leaves the storage pointer and the point marks alone, so a storage object can take over
// another's context and still have its own point back at itself. The copy constructor sets those
// two first and uses this for the rest.
GeometryFrustumCtx& GeometryFrustumCtx::operator=(const GeometryFrustumCtx& other)
{
    m_object_desc = other.m_object_desc;
    m_local_frustum = other.m_local_frustum;
    m_geometry_override = other.m_geometry_override;
    m_item_value = other.m_item_value;
    m_caller_values = other.m_caller_values;
    m_counted = other.m_counted;
    m_hit_count = other.m_hit_count;
    m_missed = other.m_missed;
    m_caller_flag = other.m_caller_flag;
    m_vertex_tag = other.m_vertex_tag;
    m_filters = other.m_filters;
    return *this;
}

const RUzuzFrustumBox* GeometryFrustumCtx::get_world_frustum() const
{
    return m_data ? m_data->m_world_frustum : nullptr;
}

// The vertex is tested and stored with the position it came with, so callers must pass points in
// the space of m_local_frustum.
bool GeometryFrustumCtx::push(const GeometryVertex& vertex)
{
    if (!m_data || !m_data->m_points || !m_local_frustum) return false;
    if (!m_local_frustum->is_inside(vertex.m_position)) return false;
    m_data->m_points->add(vertex);
    return true;
}

bool GeometryFrustumCtx::push_point(const RUzuzVec3<double>& p)
{
    GeometryVertex vertex;
    vertex.m_position = p;
    return push(vertex);
}

bool GeometryFrustumCtx::push_point_cloud_vertex(const RUzuzVec3<double>& p, const GeometryObject* geometry,
                                                 const unsigned int& index)
{
    GeometryVertex vertex;
    vertex.m_position = p;
    vertex.m_geometry = geometry;
    vertex.m_vertex = index;
    vertex.m_scene_object = m_vertex_tag;
    return push(vertex);
}

GeometryFrustumData::GeometryFrustumData(const GeometryFrustumData& other)
    : m_gather_mode(other.m_gather_mode),
      m_ray_type(other.m_ray_type),
      m_world_frustum(other.m_world_frustum),
      m_objects(other.m_objects),
      m_points(nullptr),
      m_ctx(this)
{
    m_ctx = other.m_ctx;
}

GeometryFrustumData& GeometryFrustumData::operator=(const GeometryFrustumData& other)
{
    if (this == &other) return *this;
    m_gather_mode = other.m_gather_mode;
    m_ray_type = other.m_ray_type;
    m_world_frustum = other.m_world_frustum;
    m_objects = other.m_objects;
    // Only the pointer is copied, so both storages then append to one list.
    m_points = other.m_points;
    m_ctx = other.m_ctx;
    return *this;
}

// ---------------------------------------------------------------------------
// Ray-frustum queries

const RUzuzFrustum& GeometryRayFrustumCtx::get_world_frustum() const { return m_data->m_world_frustums[m_current_ray]; }
const RUzuzRay& GeometryRayFrustumCtx::get_world_ray() const { return m_data->m_world_rays[m_current_ray]; }
GeometryRayFrustumIntersection& GeometryRayFrustumCtx::get_intersection() const
{
    return m_data->m_intersections[m_current_ray];
}
const unsigned int& GeometryRayFrustumCtx::get_nb_rays() const { return m_data->m_nb_rays; }
const double& GeometryRayFrustumCtx::get_nb_display_pixels() const { return m_data->m_nb_display_pixels; }
double GeometryRayFrustumCtx::get_tnear() const { return m_data->m_tnear[m_current_ray]; }

double GeometryRayFrustumCtx::get_tfar() const
{
    const GeometryRayFrustumIntersection& hit = get_intersection();
    return hit.intersect_something() ? hit.m_t : m_data->m_tfar[m_current_ray];
}

// Replaces the ray's stored hit without comparing distances, so a caller that wants the nearest
// hit must check t against get_tfar first.
void GeometryRayFrustumCtx::set_intersection(const double& t, const double& opacity, const unsigned int& primitive) const
{
    get_intersection().set_intersection(t, opacity, primitive, m_current_object);
}

namespace {

typedef RUzuzVec3<double> Vec;

// The point where three planes (n . p + d = 0) meet; false, leaving corner
// as it was, when they meet in no single point.
void intersect_planes(const Vec& a, const double& da, const Vec& b, const double& db, const Vec& c,
                      const double& dc, Vec& corner)
{
    // Cramer's rule on the three plane equations. For the planes x = 2, y = 3 and z = 4 (unit
    // normals, offsets -2, -3, -4) the denominator is 1, the sum is (-2, -3, -4) and the corner is
    // (2, 3, 4).
    const Vec bc = b.cross(c);
    const double denominator = a.dot(bc);
    // Written as a negation so that a NaN denominator also returns here.
    if (!(std::fabs(denominator) >= 1e-8)) return;
    const Vec sum = bc * da + c.cross(a) * db + a.cross(b) * dc;
    corner = -sum / denominator;
}

} // namespace

void GeometryRayFrustumCtx::init(const unsigned int& ray)
{
    // Must come first: get_world_ray and get_world_frustum index the storage's arrays with it,
    // without a range check.
    m_current_ray = ray;
    const RUzuzRay& world_ray = get_world_ray();
    m_local_frustum = get_world_frustum();
    m_local_ray = static_cast<const RUzuzBasicRay&>(world_ray);
    m_local_normal = -world_ray.get_direction();
    m_current_object = nullptr;

    // The projection plane passes through the point one unit along the ray.
    const Vec& n = world_ray.get_direction();
    const double d = -n.dot(world_ray.get_origin() + world_ray.get_direction());
    // Neighbouring pairs share a side plane, so the corners run around the quad in order. Planes 0
    // and 1, like 2 and 3, are opposite sides and are never paired.
    static const unsigned int sides[4][2] = {{0, 2}, {2, 1}, {1, 3}, {3, 0}};
    const RUzuzFrustum& f = m_local_frustum;
    for (unsigned int k = 0; k < 4; ++k) {
        const unsigned int i = sides[k][0], j = sides[k][1];
        intersect_planes(n, d, f.m_normals[i], f.m_offsets[i], f.m_normals[j], f.m_offsets[j],
                         m_projection_quad.m_vertices[k]);
    }
}

// The frustum, ray and normal are taken afresh from the world-space storage, but the quad comes
// from the parent. One matrix fits both only while the parent's quad is in world space, as init
// leaves it. The storage pointer is not copied, so both contexts must already share a storage.
void GeometryRayFrustumCtx::init_local(const GeometryRayFrustumCtx& parent, const RUzuzMatrix4x4<double>& matrix,
                                       const RUzuzMatrix4x4<double>& normal_matrix, ModuleSceneObject* object)
{
    m_filters = parent.m_filters;
    m_current_ray = parent.m_current_ray;
    m_local_frustum.transform(get_world_frustum(), matrix, normal_matrix);
    const RUzuzRay& world_ray = get_world_ray();
    m_local_ray.transform(world_ray, matrix);
    m_current_object = object;
    m_local_normal = RUzuzFrustum::transform_normal(-world_ray.get_direction(), normal_matrix);
    for (unsigned int k = 0; k < 4; ++k)
        m_projection_quad.m_vertices[k] = matrix.transform_point(parent.m_projection_quad.m_vertices[k]);
}

GeometryRayFrustumData::GeometryRayFrustumData(const GeometryRayFrustumData& other) : m_ctx(this)
{
    copy_members(other);
}

GeometryRayFrustumData& GeometryRayFrustumData::operator=(const GeometryRayFrustumData& other)
{
    copy_members(other);
    return *this;
}

// Copies the array pointers, not the arrays, so hits recorded through either storage land in the
// same entries.
void GeometryRayFrustumData::copy_members(const GeometryRayFrustumData& other)
{
    m_world_frustums = other.m_world_frustums;
    m_tnear = other.m_tnear;
    m_tfar = other.m_tfar;
    m_world_rays = other.m_world_rays;
    m_intersections = other.m_intersections;
    m_nb_display_pixels = other.m_nb_display_pixels;
    m_nb_rays = other.m_nb_rays;
}
