// The part of the shape-light generators (disk, square) that does not
// depend on the shape: rays from one position towards points sampled on a
// shape placed by a transform, with the distance to each point as the ray's
// value, optional differentials, clipping (only targets on the positive
// side of a plane through the origin are kept, packed in sample order) and
// line mode (origins along another ray, sample i at parameter i). G, the
// generator, gives the shape's target(sample) and its frustum callback.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_rays/ray_generator.h"
#include "qd_rays/ray_line_params.h"

namespace ray_light {
template <class G>
struct ShapeBatches;
}

template <class G>
class RayGeneratorArea : public RayGenerator {
public:
    void set_ray_type(const RUzuzRay::Type& type) { m_ray_type = type; }
    void set_ray_time(const double& time) { m_ray_time = time; }
    // Keeps the current mode (sample or line) and clips it.
    void discard_clipped_samples(const RUzuzVec3<double>& normal);
    void disable_clipping();

protected:
    RayGeneratorArea(RaysCallback rays_callback, FrustumCallback frustum_callback, const RUzuzRay::Type& type,
                     const double& time)
        : RayGenerator(rays_callback, frustum_callback), m_ray_type(type), m_ray_time(time)
    {}
    RayGeneratorArea(const RayGeneratorArea&) = default;
    RayGeneratorArea(RayGeneratorArea&&) = default;
    RayGeneratorArea& operator=(const RayGeneratorArea&) = default;
    RayGeneratorArea& operator=(RayGeneratorArea&&) = default;
    ~RayGeneratorArea() = default;

    // Sample mode; the differential offsets span 1 - f (fx and fy clamped to
    // [0, 1]) of extent along the transform's local axes.
    void init_samples(const RUzuzVec3<double>& position, const RUzuzMatrix4x4<double>& transform, const double& extent,
                      const double& fx, const double& fy);
    // Line mode, without differentials.
    void init_line(const RUzuzRay& line_ray, const CoreBasicArray<double>& params,
                   const RUzuzMatrix4x4<double>& transform);
    // The ray from origin along to_target; distance gets |to_target|.
    void aim(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& to_target, RUzuzRay& ray,
             double& distance) const;

    RUzuzRay::Type m_ray_type;
    double m_ray_time;
    RUzuzRay m_line_ray;
    ray_detail::LineParams m_line_params;
    RUzuzMatrix4x4<double> m_transform;
    RUzuzVec3<double> m_position;
    RUzuzVec3<double> m_axis_dx, m_axis_dy;
    RUzuzVec3<double> m_clip_normal;
    bool m_has_differentials = false;

private:
    template <class>
    friend struct ray_light::ShapeBatches;

    RUzuzVec3<double> target(const RUzuzVec2<double>& sample) const
    {
        return static_cast<const G&>(*this).target(sample);
    }
    void create_sample_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const;
    unsigned int create_ray_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const;
    void create_ray_line(const unsigned int& index, const RUzuzVec2<double>& sample, RUzuzRay& ray,
                         double& distance) const;
    unsigned int create_ray_line_discard(const unsigned int& index, const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                         double& distance) const;
};
