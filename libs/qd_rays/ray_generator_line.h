// Rays from one position towards points sampled on a segment light, with the
// distance to each point as the ray's value. The segment runs along the
// transform's local x axis from -0.5 to 0.5; only the first sample
// coordinate is used. One differential axis: the x neighbour moves along
// the segment, the y neighbour leaves the plane of segment and origin. The
// frustum is a thin slab (0.01 local units each side) around the piece of
// the segment a sample rectangle covers.
//
// Clipping has no line-mode form: discard_clipped_samples and
// disable_clipping always install the sample-mode rays, also after a
// line-mode init (the frustum stays absent until the next sample-mode init).
// A target on the origin gives distance 0 and the direction +z.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_rays/ray_generator.h"
#include "qd_rays/ray_line_params.h"

class RayGeneratorLine : public RayGenerator {
public:
    // No callbacks until an init: no rays, no frustum.
    RayGeneratorLine(const RUzuzRay::Type& type = RUzuzRay::TYPE_CAMERA, const double& time = 0.0);
    RayGeneratorLine(const RayGeneratorLine&) = default;
    RayGeneratorLine(RayGeneratorLine&&) = default;
    RayGeneratorLine& operator=(const RayGeneratorLine&) = default;
    RayGeneratorLine& operator=(RayGeneratorLine&&) = default;
    ~RayGeneratorLine() = default;

    // fx is clamped to [0, 1]; the axis spans 1 - fx of the segment; 1 (or
    // not a number): no differentials.
    void init(const RUzuzVec3<double>& position, const RUzuzMatrix4x4<double>& transform, const double& fx);
    // Line mode, without differentials; the last value is not read. A batch
    // makes rays for at most as many samples as there are parameters.
    void init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params, const RUzuzMatrix4x4<double>& transform,
              const double&);

    void set_ray_type(const RUzuzRay::Type& type) { m_ray_type = type; }
    void set_ray_time(const double& time) { m_ray_time = time; }
    void discard_clipped_samples(const RUzuzVec3<double>& normal);
    void disable_clipping();

private:
    RUzuzVec3<double> target(const RUzuzVec2<double>& sample) const;
    void create_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const;
    void create_ray(const RUzuzVec3<double>& to_target, RUzuzRay& ray, double& distance) const;
    unsigned int create_ray_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const;
    void create_ray_line(const unsigned int& index, const RUzuzVec2<double>& sample, RUzuzRay& ray,
                         double& distance) const;

    static unsigned int get_rays_callback(const RayGeneratorLine&, const RUzuzVec2<double>*, const unsigned int&,
                                          RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_discard_callback(const RayGeneratorLine&, const RUzuzVec2<double>*,
                                                  const unsigned int&, RUzuzRay*, unsigned int*, double*);
    static unsigned int get_rays_line_callback(const RayGeneratorLine&, const RUzuzVec2<double>*, const unsigned int&,
                                               RUzuzRay*, unsigned int*, double*);
    static bool get_frustum_callback(const RayGeneratorLine&, const RUzuzVec2<double>&, const RUzuzVec2<double>&,
                                     RUzuzFrustum&);

    RUzuzRay::Type m_ray_type;
    double m_ray_time;
    RUzuzRay m_line_ray;
    ray_detail::LineParams m_line_params;
    RUzuzMatrix4x4<double> m_transform;
    RUzuzVec3<double> m_position;
    RUzuzVec3<double> m_axis_dx;
    RUzuzVec3<double> m_clip_normal;
    bool m_has_differentials = false;
};
