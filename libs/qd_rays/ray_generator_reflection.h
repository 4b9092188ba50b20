// Glossy reflection rays from one shading point: each sample draws a
// microfacet normal from an anisotropic Phong distribution around the
// shading normal, mirrors the incoming direction about it and carries the
// incoming ray's differentials over, widened by the lobe's spread.
//
// init approximates the normal's change across the footprint from the
// position differentials; init_dn and init_dn_anisotropy take the normal's
// derivatives and install the differential rays (get_rays_dn, get_ray_dn),
// whose differentials follow the surface's curvature. Negative exponents act
// as 0.
#pragma once

#include "qd_geom/geometry_differential.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_rays/ray_generator.h"

class RayGeneratorReflection : public RayGenerator {
public:
    RayGeneratorReflection();
    RayGeneratorReflection(const RayGeneratorReflection&) = default;
    RayGeneratorReflection(RayGeneratorReflection&&) = default;
    RayGeneratorReflection& operator=(const RayGeneratorReflection&) = default;
    RayGeneratorReflection& operator=(RayGeneratorReflection&&) = default;
    ~RayGeneratorReflection() = default;

    // The frame's columns are x, y and the normal; the tangent is
    // anisotropy.x * x + anisotropy.y * y, the bitangent normal x tangent.
    // The last two values have no effect.
    void init(const RUzuzRay& incoming, const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
              const RUzuzVec3<double>& surface_normal, const GeometryDifferential& differential,
              const float& exponent_u, const float& exponent_v, const RUzuzVec2<float>& anisotropy, const float&,
              const float&);
    void init_dn(const RUzuzRay& incoming, const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                 const RUzuzVec3<double>& surface_normal, const GeometryDifferential& differential,
                 const float& exponent_u, const float& exponent_v, const RUzuzVec2<float>& anisotropy, const float&,
                 const float&, const RUzuzVec3<double>& dndu, const RUzuzVec3<double>& dndv);
    // The frame as given; the normal is also the surface normal.
    void init_dn_anisotropy(const RUzuzRay& incoming, const RUzuzVec3<double>& position,
                            const RUzuzVec3<double>& bitangent, const RUzuzVec3<double>& tangent,
                            const RUzuzVec3<double>& normal, const GeometryDifferential& differential,
                            const float& exponent_u, const float& exponent_v, const float&, const float&,
                            const RUzuzVec3<double>& dndu, const RUzuzVec3<double>& dndv);

    // The reflection about a chosen (global, unnormalised) microfacet normal,
    // with no side test.
    void compute_ray(const RUzuzVec3<double>& microfacet_normal, RUzuzRay& ray) const;
    void compute_ray_dn(const RUzuzVec3<double>& microfacet_normal, RUzuzRay& ray) const;

private:
    void set_up(const RUzuzRay& incoming, const RUzuzVec3<double>& position, const GeometryDifferential& differential,
                const float& exponent_u, const float& exponent_v);
    void set_normal_derivatives(const GeometryDifferential& differential, const RUzuzVec3<double>& dndu,
                                const RUzuzVec3<double>& dndv);
    void compute_local_normal(const RUzuzVec2<double>& sample, RUzuzVec3<double>& local_normal,
                              double& spread) const;
    // The sampled microfacet normal and its mirrored direction, turned half
    // a turn when the first does not reflect to the surface's side.
    void sample_direction(const RUzuzVec2<double>& sample, RUzuzVec3<double>& direction,
                          RUzuzVec3<double>& microfacet_normal, double& spread) const;
    void create_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    void create_ray_dn(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    void create_ray(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& microfacet_normal,
                    const double& spread, RUzuzRay& ray) const;
    void create_ray_dn(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& microfacet_normal,
                       const double& spread, RUzuzRay& ray) const;
    RUzuzVec3<double> local_to_global(const RUzuzVec3<double>& local) const;
    RUzuzVec3<double> global_to_local(const RUzuzVec3<double>& global) const;

    static unsigned int get_rays_callback(const RayGeneratorReflection&, const RUzuzVec2<double>* samples,
                                          const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices,
                                          double* values);
    static unsigned int get_rays_dn_callback(const RayGeneratorReflection&, const RUzuzVec2<double>* samples,
                                             const unsigned int& count, RUzuzRay* rays);

    RUzuzRay m_incoming_ray;
    RUzuzVec3<double> m_tangent;
    RUzuzVec3<double> m_bitangent;
    RUzuzVec3<double> m_normal;
    RUzuzVec3<double> m_position;
    RUzuzVec3<double> m_surface_normal;
    RUzuzVec3<double> m_dpdx;
    RUzuzVec3<double> m_dpdy;
    RUzuzVec3<double> m_dpdx_dir;
    RUzuzVec3<double> m_dpdy_dir;
    RUzuzVec3<double> m_dndu;
    RUzuzVec3<double> m_dndv;
    RUzuzVec2<double> m_duvdx;
    RUzuzVec2<double> m_duvdy;
    float m_exponent_u = 0.0f;
    float m_exponent_v = 0.0f;
    float m_exponent_ratio = 1.0f;
    float m_exponent_max = 0.0f;
};
