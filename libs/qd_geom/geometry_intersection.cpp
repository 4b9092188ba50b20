/*
 * Resets or copies the hit part of a record along with its fragment part, leaving the path links
 * alone so that a record already chained into a path stays in its place.
 */
#include "qd_geom/geometry_intersection.h"

void GeometryIntersection::clear(const double& t)
{
    GeometryFragment::clear();
    m_t = t;
    m_hit_radius = 0.0;
    m_smoothing_factor = 0.0;
    m_shading_material = nullptr;
    m_shading_variables = nullptr;
    m_shading_opacity = 0.0f;
}

void GeometryIntersection::copy_params(const GeometryIntersection& other)
{
    GeometryFragment::copy_params(other);
    copy_hit(other);
}

void GeometryIntersection::copy_params_and_matrix_dt(const GeometryIntersection& other)
{
    GeometryFragment::copy_params_and_matrix_dt(other);
    copy_hit(other);
}

// Shared by both copy methods, which differ only in the fragment part. The shading pointers are
// copied as they are, so both records refer to the same data.
void GeometryIntersection::copy_hit(const GeometryIntersection& other)
{
    m_t = other.m_t;
    m_hit_radius = other.m_hit_radius;
    m_smoothing_factor = other.m_smoothing_factor;
    m_shading_material = other.m_shading_material;
    m_shading_variables = other.m_shading_variables;
    m_shading_opacity = other.m_shading_opacity;
}
