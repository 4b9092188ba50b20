// Rays from a point (or from points along a ray: line mode) in all
// directions of the sphere, with two neighbour rays each. The first sample
// coordinate drives the polar angle from the frame's z axis, the second the
// azimuth. Single rays from a position and spot size given per call come
// from get_position_ray; the major ray stands for the whole sphere. No
// frustum, no clipping.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_geom/geometry_differential.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_rays/ray_generator_framed.h"

class RayGeneratorSphere : public RayGeneratorFramed {
public:
    // No rays until an init.
    RayGeneratorSphere(const SamplingMode& mode, const RUzuzRay::Type& type, const double& time);
    RayGeneratorSphere(const RayGeneratorSphere&) = default;
    RayGeneratorSphere(RayGeneratorSphere&&) = default;
    RayGeneratorSphere& operator=(const RayGeneratorSphere&) = default;
    RayGeneratorSphere& operator=(RayGeneratorSphere&&) = default;
    ~RayGeneratorSphere() = default;

    // The frame from an axis (completed), the fixed frame x = (0, 0, 1),
    // y = (1, 0, 0), z = (0, 1, 0), or a frame matrix; the neighbour origins
    // from a radius or from position differentials (size 1e308 or more:
    // absent, spot size 0).
    void init(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis, const double& radius,
              const double& fx, const double& fy);
    void init(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis,
              const GeometryPositionDifferential& differential, const double& fx, const double& fy);
    void init(const RUzuzVec3<double>& position, const double& radius, const double& fx, const double& fy);
    void init(const RUzuzVec3<double>& position, const GeometryPositionDifferential& differential, const double& fx,
              const double& fy);
    void init(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame, const double& radius,
              const double& fx, const double& fy);
    void init(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
              const GeometryPositionDifferential& differential, const double& fx, const double& fy);
    // Line mode: sample i starts at parameter i along the ray; a batch makes
    // rays for at most as many samples as there are parameters.
    void init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params, const double& fx, const double& fy);

    void get_major_ray(RUzuzRay& ray) const;
    // Before any init nothing is written.
    void get_position_ray(const RUzuzVec2<double>& sample, const RUzuzVec3<double>& position,
                          const double& spot_size, RUzuzRay& ray);

private:
    typedef void (*PositionRayCallback)(const RayGeneratorSphere&, const RUzuzVec2<double>&, const RUzuzVec3<double>&,
                                        const double&, RUzuzRay&);

    void install_callbacks(const bool& line);
    void set_fixed_frame();
    void compute_direction_diff(const double& fx, const double& fy);

    template <bool Cosine> void create_ray(const RUzuzVec2<double>& sample, const RUzuzVec3<double>& origin,
                                           const double& spot_size, const RUzuzVec3<double>& origin_dx,
                                           const RUzuzVec3<double>& origin_dy, RUzuzRay& ray) const;
    void create_ray_cosine(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    void create_ray_uniform(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    void create_position_ray_cosine(const RUzuzVec2<double>& sample, const RUzuzVec3<double>& position,
                                    const double& spot_size, RUzuzRay& ray) const;
    void create_position_ray_uniform(const RUzuzVec2<double>& sample, const RUzuzVec3<double>& position,
                                     const double& spot_size, RUzuzRay& ray) const;
    template <bool Cosine> static unsigned int rays(const RayGeneratorSphere&, const RUzuzVec2<double>*,
                                                    const unsigned int&, RUzuzRay*, unsigned int*, double*);
    template <bool Cosine> static unsigned int rays_line(const RayGeneratorSphere&, const RUzuzVec2<double>*,
                                                         const unsigned int&, RUzuzRay*, unsigned int*, double*);

    static unsigned int get_rays_cosine_callback(const RayGeneratorSphere&, const RUzuzVec2<double>*,
                                                 const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_uniform_callback(const RayGeneratorSphere&, const RUzuzVec2<double>*,
                                                  const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_line_cosine_callback(const RayGeneratorSphere&, const RUzuzVec2<double>*,
                                                      const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_line_uniform_callback(const RayGeneratorSphere&, const RUzuzVec2<double>*,
                                                       const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static void get_position_ray_cosine_callback(const RayGeneratorSphere&, const RUzuzVec2<double>&,
                                                 const RUzuzVec3<double>&, const double&, RUzuzRay&);
    static void get_position_ray_uniform_callback(const RayGeneratorSphere&, const RUzuzVec2<double>&,
                                                  const RUzuzVec3<double>&, const double&, RUzuzRay&);

    PositionRayCallback m_position_ray_callback = nullptr;
};
