/*
 * Builds the local frame and derives the neighbour origins and the spot size from it. Both
 * set_origins overloads read the position and the frame's x and y, so those must be set first.
 */
#include "qd_rays/ray_generator_framed.h"

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/ray_direction_mappings.h"

void RayGeneratorFramed::set_frame(const RUzuzVec3<double>& axis)
{
    m_frame_z = axis;
    build_frame(m_frame_z, m_frame_x, m_frame_y);
}

void RayGeneratorFramed::set_frame(const RUzuzMatrix3x3<double>& frame)
{
    ray_detail::frame_from_matrix(frame, m_frame_x, m_frame_y, m_frame_z);
}

void RayGeneratorFramed::set_origins(const double& radius)
{
    m_origin_dx = m_position + m_frame_x * radius;
    m_origin_dy = m_position + m_frame_y * radius;
    m_spot_size = radius;
}

void RayGeneratorFramed::set_origins(const GeometryPositionDifferential& differential)
{
    // The test also fails for an area that is not a number, which then counts as absent.
    if (differential.area < 1e308) {
        const double lx = ray_detail::projected_length(differential.dpdx, m_frame_x, m_frame_y);
        const double ly = ray_detail::projected_length(differential.dpdy, m_frame_x, m_frame_y);
        m_origin_dx = m_position + m_frame_x * lx;
        m_origin_dy = m_position + m_frame_y * ly;
        // The wider projection wins: 0.2 and 0.5 give a spot size of 0.5.
        m_spot_size = ly < lx ? lx : ly;
    } else {
        m_spot_size = 0.0;
        m_origin_dx = m_position;
        m_origin_dy = m_position;
    }
}
