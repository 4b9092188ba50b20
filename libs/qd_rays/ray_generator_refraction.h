// Glossy refraction rays through a rough interface: the microfacet normal
// is drawn as for reflection, the incoming direction is bent through it by
// the relative index of refraction (incoming side over far side) and its
// differentials are carried over, widened by the lobe's spread. Beyond the
// critical angle the ray is mirrored instead; it keeps the refraction type
// either way. Negative exponents act as 0.
#pragma once

#include "qd_geom/geometry_differential.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_rays/ray_generator.h"

class RayGeneratorRefraction : public RayGenerator {
public:
    RayGeneratorRefraction();
    RayGeneratorRefraction(const RayGeneratorRefraction&) = default;
    RayGeneratorRefraction(RayGeneratorRefraction&&) = default;
    RayGeneratorRefraction& operator=(const RayGeneratorRefraction&) = default;
    RayGeneratorRefraction& operator=(RayGeneratorRefraction&&) = default;
    ~RayGeneratorRefraction() = default;

    // As the reflection generator's init, with eta; the last two values have
    // no effect.
    void init(const RUzuzRay& incoming, const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
              const RUzuzVec3<double>& surface_normal, const GeometryDifferential& differential,
              const float& exponent_u, const float& exponent_v, const RUzuzVec2<float>& anisotropy, const float& eta,
              const float&, const float&);

    // The bent (or mirrored) ray through a chosen global microfacet normal,
    // with no side test.
    void compute_ray(const RUzuzVec3<double>& microfacet_normal, RUzuzRay& ray) const;

private:
    // The candidate through h: the bent direction, or the mirrored one
    // (true) beyond the critical angle.
    bool bend(const RUzuzVec3<double>& h, RUzuzVec3<double>& direction) const;
    void compute_local_normal(const RUzuzVec2<double>& sample, RUzuzVec3<double>& local_normal,
                              double& spread) const;
    void create_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    void create_ray(const bool& mirrored, const RUzuzVec3<double>& direction,
                    const RUzuzVec3<double>& microfacet_normal, const double& spread, RUzuzRay& ray) const;
    void create_refraction_ray(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& microfacet_normal,
                               const double& spread, RUzuzRay& ray) const;
    void create_reflection_ray(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& microfacet_normal,
                               const double& spread, RUzuzRay& ray) const;
    RUzuzVec3<double> local_to_global(const RUzuzVec3<double>& local) const;
    RUzuzVec3<double> global_to_local(const RUzuzVec3<double>& global) const;
    // eta * eta formed in single precision.
    double eta_squared() const { return static_cast<double>(m_eta * m_eta); }

    static unsigned int get_rays_callback(const RayGeneratorRefraction&, const RUzuzVec2<double>* samples,
                                          const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices,
                                          double* values);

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
    float m_eta = 1.0f;
    float m_exponent_u = 0.0f;
    float m_exponent_v = 0.0f;
    float m_exponent_ratio = 1.0f;
    float m_exponent_max = 0.0f;
};
