// Rays from a surface point (or from points along a ray: line mode) over a
// cap of the hemisphere around a normal, with two neighbour rays each, the
// spot size and its growth. Optionally only the rays on the positive side of
// a plane through the origin are kept (clipping). The frustum bounds the
// directions of a rectangle of samples (its planes tilt further wherever the
// cap's curved edges would still bulge out, as for wide caps); the major
// ray stands for the cap.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_geom/geometry_differential.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_rays/ray_generator_framed.h"

class RayGeneratorHemisphere : public RayGeneratorFramed {
public:
    // No rays until an init.
    RayGeneratorHemisphere(const SamplingMode& mode, const RUzuzRay::Type& type, const double& time);
    RayGeneratorHemisphere(const RayGeneratorHemisphere&) = default;
    RayGeneratorHemisphere(RayGeneratorHemisphere&&) = default;
    RayGeneratorHemisphere& operator=(const RayGeneratorHemisphere&) = default;
    RayGeneratorHemisphere& operator=(RayGeneratorHemisphere&&) = default;
    ~RayGeneratorHemisphere() = default;

    // The aperture is the cap's full angle: its half is folded to its
    // absolute value and clamped to [0, pi/2]. fx and fy in [0, 1] narrow the
    // neighbour rays (1: none). A differential of size 1e308 or more counts as
    // absent (spot size 0).
    void init(const RUzuzVec3<double>& position, const RUzuzVec3<double>& normal, const double& radius,
              const double& aperture, const double& fx, const double& fy);
    void init(const RUzuzVec3<double>& position, const RUzuzVec3<double>& normal,
              const GeometryPositionDifferential& differential, const double& aperture, const double& fx,
              const double& fy);
    void init(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame, const double& radius,
              const double& aperture, const double& fx, const double& fy);
    void init(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
              const GeometryPositionDifferential& differential, const double& aperture, const double& fx,
              const double& fy);
    // Line mode: sample i starts at parameter i along the ray; a batch makes
    // rays for at most as many samples as there are parameters, which the
    // caller keeps alive and unchanged while batches run.
    void init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params, const RUzuzVec3<double>& normal,
              const double& aperture, const double& fx, const double& fy);

    void change_origin(const RUzuzVec3<double>& origin);
    // Negates the normal and the clipping normal (the frame turns
    // left-handed).
    void flip_direction();
    // Both leave line mode.
    void discard_clipped_samples(const RUzuzVec3<double>& normal);
    void disable_clipping();

    void get_major_ray(RUzuzRay& ray) const;

private:
    void install_point_callbacks(const bool& discard);
    void compute_direction_diff(const double& aperture, const double& fx, const double& fy);
    void create_ray(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& tangent_phi,
                    const RUzuzVec3<double>& tangent_theta, RUzuzRay& ray) const;

    template <bool Cosine> void map_sample(const RUzuzVec2<double>& sample, RUzuzVec3<double>& direction,
                                           RUzuzVec3<double>& tangent_phi, RUzuzVec3<double>& tangent_theta) const;
    template <bool Cosine> void create_point_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    template <bool Cosine> unsigned int create_point_ray_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    template <bool Cosine> void create_line_ray(const unsigned int& index, const RUzuzVec2<double>& sample,
                                                RUzuzRay& ray) const;
    template <bool Cosine> void compute_frustum(const RUzuzVec2<double>& a, const RUzuzVec2<double>& b,
                                                RUzuzFrustum& frustum) const;
    template <bool Cosine> static unsigned int rays(const RayGeneratorHemisphere& generator,
                                                    const RUzuzVec2<double>* samples, const unsigned int& count,
                                                    RUzuzRay* rays, unsigned int* sample_indices, double* values);
    template <bool Cosine> static unsigned int rays_discard(const RayGeneratorHemisphere& generator,
                                                            const RUzuzVec2<double>* samples,
                                                            const unsigned int& count, RUzuzRay* rays,
                                                            unsigned int* sample_indices, double* values);
    template <bool Cosine> static unsigned int rays_line(const RayGeneratorHemisphere& generator,
                                                         const RUzuzVec2<double>* samples, const unsigned int& count,
                                                         RUzuzRay* rays, unsigned int* sample_indices,
                                                         double* values);

    static unsigned int get_rays_cosine_callback(const RayGeneratorHemisphere&, const RUzuzVec2<double>*,
                                                 const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_uniform_callback(const RayGeneratorHemisphere&, const RUzuzVec2<double>*,
                                                  const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_cosine_discard_callback(const RayGeneratorHemisphere&, const RUzuzVec2<double>*,
                                                         const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_uniform_discard_callback(const RayGeneratorHemisphere&, const RUzuzVec2<double>*,
                                                          const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_line_cosine_callback(const RayGeneratorHemisphere&, const RUzuzVec2<double>*,
                                                      const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_line_uniform_callback(const RayGeneratorHemisphere&, const RUzuzVec2<double>*,
                                                       const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static bool get_frustum_cosine_callback(const RayGeneratorHemisphere&, const RUzuzVec2<double>&,
                                            const RUzuzVec2<double>&, RUzuzFrustum&);
    static bool get_frustum_uniform_callback(const RayGeneratorHemisphere&, const RUzuzVec2<double>&,
                                             const RUzuzVec2<double>&, RUzuzFrustum&);

    RUzuzVec3<double> m_clip_normal;
    double m_half_angle = 0.0;
    double m_cos_half_angle = 1.0;
    double m_sin_half_angle = 0.0;
};
