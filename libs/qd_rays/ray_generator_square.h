// Rays from one position towards points sampled on a square light, with the
// distance to each point as the ray's value. The modes (differentials,
// clipping, line mode) and the frustum follow the disk generator; the square
// lies in the transform's local x-y plane, centred, its sides along the
// local axes.
//
// A target on the origin gives distance 0 and the direction +z.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_rays/ray_generator_area.h"

class RayGeneratorSquare : public RayGeneratorArea<RayGeneratorSquare> {
public:
    // No callbacks until an init: no rays, no frustum.
    RayGeneratorSquare(const RUzuzRay::Type& type = RUzuzRay::TYPE_CAMERA, const double& time = 0.0);
    RayGeneratorSquare(const RayGeneratorSquare&) = default;
    RayGeneratorSquare(RayGeneratorSquare&&) = default;
    RayGeneratorSquare& operator=(const RayGeneratorSquare&) = default;
    RayGeneratorSquare& operator=(RayGeneratorSquare&&) = default;
    ~RayGeneratorSquare() = default;

    // The square of the side length size. fx and fy are clamped to [0, 1]:
    // the differential offsets span 1 - f of the side along the local axes;
    // 1 (or not a number) for both: no differentials. Leaves clipping off.
    void init(const RUzuzVec3<double>& position, const RUzuzMatrix4x4<double>& transform, const double& size,
              const double& fx, const double& fy);
    // Line mode, without differentials; the last two values are not read. A
    // batch makes rays for at most as many samples as there are parameters.
    void init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params, const RUzuzMatrix4x4<double>& transform,
              const double& size, const double&, const double&);

    // The ray from the position along to_target; distance gets |to_target|.
    void create_ray(const RUzuzVec3<double>& to_target, RUzuzRay& ray, double& distance) const;

private:
    friend class RayGeneratorArea<RayGeneratorSquare>;

    RUzuzVec3<double> target(const RUzuzVec2<double>& sample) const;

    static bool get_frustum_callback(const RayGeneratorSquare&, const RUzuzVec2<double>&, const RUzuzVec2<double>&,
                                     RUzuzFrustum&);

    double m_size = 0.0;
};

extern template class RayGeneratorArea<RayGeneratorSquare>;
