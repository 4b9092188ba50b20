// Rays from one position (a shading point) towards points sampled on a disk
// light, with the distance to each point as the ray's value so the caller
// can bound the ray. Optional differentials, clipping (only targets on the
// positive side of a plane through the origin are kept, packed in sample
// order), line mode (origins along another ray, sample i at parameter i)
// and a frustum around the rays of a sample rectangle.
//
// The frustum's planes pass through the position and the corner points,
// tilted outwards, and further wherever the disk's curved edges would still
// bulge out (near or large disks), so that it holds every ray of its
// rectangle. A target on the origin gives distance 0 and the direction +z.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_rays/ray_generator_area.h"

class RayGeneratorDisk : public RayGeneratorArea<RayGeneratorDisk> {
public:
    // Sample mode; init before asking for rays or frusta.
    RayGeneratorDisk(const RUzuzRay::Type& type = RUzuzRay::TYPE_CAMERA, const double& time = 0.0);
    RayGeneratorDisk(const RayGeneratorDisk&) = default;
    RayGeneratorDisk(RayGeneratorDisk&&) = default;
    RayGeneratorDisk& operator=(const RayGeneratorDisk&) = default;
    RayGeneratorDisk& operator=(RayGeneratorDisk&&) = default;
    ~RayGeneratorDisk() = default;

    // The disk of the radius in the transform's local x-y plane. fx and fy
    // are clamped to [0, 1]: the differential offsets span 1 - f of the
    // diameter along the local axes; 1 (or not a number) for both: no
    // differentials. Leaves clipping off.
    void init(const RUzuzVec3<double>& position, const RUzuzMatrix4x4<double>& transform, const double& radius,
              const double& fx, const double& fy);
    // Line mode, without differentials; the last two values are not read. A
    // batch makes rays for at most as many samples as there are parameters.
    void init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params, const RUzuzMatrix4x4<double>& transform,
              const double& radius, const double&, const double&);

    // The ray from origin along to_target; distance gets |to_target|.
    void create_ray(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& to_target, RUzuzRay& ray,
                    double& distance) const;

private:
    friend class RayGeneratorArea<RayGeneratorDisk>;

    RUzuzVec3<double> target(const RUzuzVec2<double>& sample) const;

    static bool get_frustum_callback(const RayGeneratorDisk&, const RUzuzVec2<double>&, const RUzuzVec2<double>&,
                                     RUzuzFrustum&);

    double m_radius = 0.0;
};

extern template class RayGeneratorArea<RayGeneratorDisk>;
