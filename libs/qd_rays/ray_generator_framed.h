// The part of the direction generators (hemisphere, sphere) that does not
// depend on how directions are drawn: rays from a point, or from points
// along a ray (line mode), over the directions of a local frame, with two
// neighbour rays each whose origins come from a radius or from position
// differentials, and the sampling mode (uniform or cosine-weighted).
#pragma once

#include <cstdint>

#include "qd_base/core_basic_array.h"
#include "qd_geom/geometry_differential.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_rays/ray_generator.h"
#include "qd_rays/ray_line_params.h"

class RayGeneratorFramed : public RayGenerator {
public:
    enum SamplingMode : int32_t { SAMPLING_MODE_UNIFORM = 0, SAMPLING_MODE_COSINE = 1 };

protected:
    // No rays until the generator installs its callbacks.
    RayGeneratorFramed(const SamplingMode& mode, const RUzuzRay::Type& type, const double& time)
        : RayGenerator(nullptr, nullptr), m_sampling_mode(mode), m_ray_type(type), m_ray_time(time)
    {}
    RayGeneratorFramed(const RayGeneratorFramed&) = default;
    RayGeneratorFramed(RayGeneratorFramed&&) = default;
    RayGeneratorFramed& operator=(const RayGeneratorFramed&) = default;
    RayGeneratorFramed& operator=(RayGeneratorFramed&&) = default;
    ~RayGeneratorFramed() = default;

    bool is_cosine() const { return m_sampling_mode != SAMPLING_MODE_UNIFORM; }
    // The frame's z from an axis, completed to a frame; or the frame matrix.
    void set_frame(const RUzuzVec3<double>& axis);
    void set_frame(const RUzuzMatrix3x3<double>& frame);
    // The neighbour origins a radius away from the position along the
    // frame's x and y, the spot size the radius.
    void set_origins(const double& radius);
    // The neighbour origins from the differentials projected on the frame's
    // x and y (an area of 1e308 or more: absent, origins on the position and
    // spot size 0).
    void set_origins(const GeometryPositionDifferential& differential);
    RUzuzVec3<double> local_to_world(const RUzuzVec3<double>& local) const
    {
        return m_frame_x * local.x + m_frame_y * local.y + m_frame_z * local.z;
    }

    SamplingMode m_sampling_mode;
    RUzuzRay::Type m_ray_type;
    double m_ray_time;
    RUzuzRay m_line_ray;
    ray_detail::LineParams m_line_params;
    RUzuzVec3<double> m_position;
    RUzuzVec3<double> m_frame_x, m_frame_y, m_frame_z;
    RUzuzVec3<double> m_origin_dx, m_origin_dy;
    double m_spot_size = 0.0;
    double m_spot_size_diff = 0.0;
    double m_diff_cos_x = 1.0, m_diff_cos_y = 1.0;
    double m_diff_sin_x = 0.0, m_diff_sin_y = 0.0;
};
