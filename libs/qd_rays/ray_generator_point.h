// Rays from one position towards a spherical light of non-zero size (centre
// and radius): each sample picks a point of the cap of the sphere that the
// position sees, with the distance to it as the ray's value. Differentials
// start from a footprint around the origin and open along the sphere's
// tangents; the spot terms are set directly. Line mode places the origins
// along a ray. The frustum is the square pyramid around the cone of
// directions that the sphere subtends.
//
// An origin inside the sphere or on it (sample or line mode) sees all of
// it: its rays are uniform over all directions, without differentials, and
// reach to where they leave the sphere; the sample-mode spot size is kept
// with no growth. A generator set up inside has no frustum.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_geom/geometry_differential.h"
#include "qd_rays/ray_generator.h"
#include "qd_rays/ray_line_params.h"

class RayGeneratorPoint : public RayGenerator {
public:
    // No callbacks until an init: no rays, no frustum.
    RayGeneratorPoint(const RUzuzRay::Type& type, const double& time);
    RayGeneratorPoint(const RayGeneratorPoint&) = default;
    RayGeneratorPoint(RayGeneratorPoint&&) = default;
    RayGeneratorPoint& operator=(const RayGeneratorPoint&) = default;
    RayGeneratorPoint& operator=(RayGeneratorPoint&&) = default;
    ~RayGeneratorPoint() = default;

    // The footprint from a radius or from position differentials (size 1e308
    // or more: absent, spot size 0). fx and fy are not clamped: the
    // differential directions open by 1 - f of the tangents.
    void init(const RUzuzVec3<double>& position, const double& radius, const RUzuzVec3<double>& light_position,
              const double& light_radius, const double& fx, const double& fy);
    void init(const RUzuzVec3<double>& position, const GeometryPositionDifferential& differential,
              const RUzuzVec3<double>& light_position, const double& light_radius, const double& fx,
              const double& fy);
    // Line mode, without differentials. A batch makes rays for at most as
    // many samples as there are parameters.
    void init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params, const RUzuzVec3<double>& light_position,
              const double& light_radius, const double& fx, const double& fy);

    // Both install the sample-mode rays, also after a line-mode init.
    void discard_clipped_samples(const RUzuzVec3<double>& normal);
    void disable_clipping();

private:
    void install_sample_callbacks(const bool& discard);
    void init_frame(const RUzuzVec3<double>& position, const RUzuzVec3<double>& light_position,
                    const double& light_radius, const double& fx, const double& fy, RUzuzVec3<double>& u,
                    RUzuzVec3<double>& v);
    RUzuzVec3<double> local_to_world(const RUzuzVec3<double>& local) const;
    void create_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const;
    void create_ray(const RUzuzVec3<double>& to_target, const RUzuzVec3<double>& tangent_x,
                    const RUzuzVec3<double>& tangent_y, RUzuzRay& ray, double& distance) const;
    unsigned int create_ray_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const;
    void create_ray_inside(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const;
    unsigned int create_ray_inside_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const;
    void create_ray_line(const unsigned int& index, const RUzuzVec2<double>& sample, RUzuzRay& ray,
                         double& distance) const;

    static unsigned int get_rays_callback(const RayGeneratorPoint&, const RUzuzVec2<double>*, const unsigned int&,
                                          RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_discard_callback(const RayGeneratorPoint&, const RUzuzVec2<double>*,
                                                  const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_inside_callback(const RayGeneratorPoint&, const RUzuzVec2<double>*,
                                                 const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_inside_discard_callback(const RayGeneratorPoint&, const RUzuzVec2<double>*,
                                                         const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_line_callback(const RayGeneratorPoint&, const RUzuzVec2<double>*,
                                               const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static bool get_frustum_callback(const RayGeneratorPoint&, const RUzuzVec2<double>&, const RUzuzVec2<double>&,
                                     RUzuzFrustum&);

    RUzuzRay::Type m_ray_type;
    double m_ray_time;
    RUzuzRay m_line_ray;
    ray_detail::LineParams m_line_params;
    RUzuzVec3<double> m_position;
    RUzuzVec3<double> m_light_position;
    RUzuzVec3<double> m_clip_normal;
    RUzuzVec3<double> m_frame_x, m_frame_y, m_frame_z;
    RUzuzVec3<double> m_origin_dx, m_origin_dy;
    double m_diff_factor_x = 0.0, m_diff_factor_y = 0.0;
    double m_spot_size = 0.0;
    double m_spot_size_diff = 0.0;
    double m_light_radius = 0.0;
    double m_cos_cap = 0.0;
    double m_sin_cap = 1.0;
    // The last sample-mode init had its position inside the sphere or on it.
    bool m_inside = false;
};
