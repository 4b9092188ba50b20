// Rays from one point over a cap of directions around an axis (a cone, the
// hemisphere or the whole sphere), without differentials: every ray carries
// the spot size and its growth instead, and the value of every ray is 1.
// The caller weighs the rays with the cap's solid angle.
//
// The two distributions differ in their cap on purpose: the uniform mode
// fills the cap around +z (the axis), the cosine mode the cap of the same
// half angle around -z (its first sample coordinate 0 gives -z exactly). The
// mean ray follows +z in both.
#pragma once

#include "qd_math/ruzuz_matrix.h"
#include "qd_rays/ray_generator.h"

class RayGeneratorCone : public RayGenerator {
public:
    // No rays until a spread set-up; position and frame are zero.
    RayGeneratorCone(const RUzuzRay::Type& type, const double& time);
    RayGeneratorCone(const RayGeneratorCone&) = default;
    RayGeneratorCone(RayGeneratorCone&&) = default;
    RayGeneratorCone& operator=(const RayGeneratorCone&) = default;
    RayGeneratorCone& operator=(RayGeneratorCone&&) = default;
    ~RayGeneratorCone() = default;

    // Spread, then position and spot size, then orientation: from an axis
    // (not normalised), the default frame (+y axis) or a frame matrix.
    void init_cosine(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis, const double& spot_size,
                     const double& angle, const double& diff_factor);
    void init_cosine(const RUzuzVec3<double>& position, const double& spot_size, const double& angle,
                     const double& diff_factor);
    void init_cosine(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame, const double& spot_size,
                     const double& angle, const double& diff_factor);
    void init_uniform(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis, const double& spot_size,
                      const double& cos_angle, const double& diff_factor);
    void init_uniform(const RUzuzVec3<double>& position, const double& spot_size, const double& cos_angle,
                      const double& diff_factor);
    void init_uniform(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                      const double& spot_size, const double& cos_angle, const double& diff_factor);
    void init_hemisphere_cosine(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis,
                                const double& spot_size, const double& diff_factor);
    void init_hemisphere_cosine(const RUzuzVec3<double>& position, const double& spot_size,
                                const double& diff_factor);
    void init_hemisphere_cosine(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                                const double& spot_size, const double& diff_factor);
    void init_sphere_cosine(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis,
                            const double& spot_size, const double& diff_factor);
    void init_sphere_cosine(const RUzuzVec3<double>& position, const double& spot_size, const double& diff_factor);
    void init_sphere_cosine(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                            const double& spot_size, const double& diff_factor);

    // Spread only. The angle is clamped to [0, pi], the cosine to [-1, 1];
    // the diff factor is used unchanged.
    void set_cone_cosine(const double& angle, const double& diff_factor);
    void set_cone_uniform(const double& cos_angle, const double& diff_factor);
    void set_hemisphere_cosine(const double& diff_factor);
    void set_sphere_cosine(const double& diff_factor);

    void set_position(const RUzuzVec3<double>& position, const double& spot_size);
    void set_orientation(const RUzuzVec3<double>& axis);
    void set_orientation(const RUzuzMatrix3x3<double>& frame);
    // x = (0, 0, 1), y = (1, 0, 0), z = (0, 1, 0).
    void reset_orientation();

    const double& get_solid_angle() const { return m_solid_angle; }
    // Along the axis, with the whole cap's solid angle as its spot growth.
    void get_mean_ray(RUzuzRay& ray) const;

private:
    RUzuzVec3<double> local_to_world(const RUzuzVec3<double>& local) const;
    void create_ray_cosine(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    void create_ray_uniform(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    void create_ray(const double& cos_theta, const double& sample_x, RUzuzRay& ray) const;
    void set_spread(const double& angle, const double& cos_angle, const double& solid_angle,
                    const double& diff_factor, const bool& cosine);

    static unsigned int get_rays_cosine_callback(const RayGeneratorCone& generator, const RUzuzVec2<double>* samples,
                                                 const unsigned int& count, RUzuzRay* rays,
                                                 unsigned int* sample_indices, double* values);
    static unsigned int get_rays_uniform_callback(const RayGeneratorCone& generator,
                                                  const RUzuzVec2<double>* samples, const unsigned int& count,
                                                  RUzuzRay* rays, unsigned int* sample_indices, double* values);

    RUzuzRay::Type m_ray_type;
    double m_ray_time;
    RUzuzVec3<double> m_position;
    RUzuzVec3<double> m_frame_x;
    RUzuzVec3<double> m_frame_y;
    RUzuzVec3<double> m_frame_z;
    double m_angle = 0.0;
    double m_cos_angle = 1.0;
    double m_solid_angle = 0.0;
    double m_spot_size = 0.0;
    double m_spot_size_diff = 0.0;
};
