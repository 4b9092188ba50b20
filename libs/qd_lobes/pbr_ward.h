#pragma once
// Glossy reflection after Ward's anisotropic Gaussian: PbrWard (one
// roughness) and PbrAnisotropicWard (one along the tangent, one along the
// bitangent). Both sample the half vector from the Ward distribution,
// reflect the view about it and evaluate through one scattering factor that
// gives the pdf and a weight. As the microfacet reflection with horizon
// bend, the view is bent above the shading normal and sampled directions
// above the geometric normal, to the cosine 1e-8. Both keep the base's
// sample_diff.

#include "qd_lobes/pbr_surface.h"

struct GeometryDifferential;

class PbrWard : public PbrSurface {
public:
    PbrWard() = default;
    PbrWard(const PbrWard&) = default;
    PbrWard& operator=(const PbrWard&) = default;

    // The roughness is clamped to [2^-20, 1 - 2^-20].
    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, const bool& internal_reflection,
                   const float& roughness, const RUzuzVec3<double>& dndu, const RUzuzVec3<double>& dndv,
                   const GeometryDifferential* const& differential, const RUzuzVec3<float>& extra_a);
    static bool is_domain_valid(const RUzuzVec3<double>& n, const RUzuzVec3<double>& wo, const RUzuzVec3<double>& wi,
                                const bool& internal);

    // For the unit view v and half vector h: the pdf of the direction
    // reflected about h, and the weight 1/((h.n)|h.v|); 0 and 0 when h.n or
    // |h.v| is below 1e-8.
    float get_ward_scattering_factor(const RUzuzVec3<double>& v, const RUzuzVec3<double>& n,
                                     const RUzuzVec3<double>& h, float& pdf) const;

    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;

    const float& get_alpha() const { return m_alpha; }
    const float& get_rcp_alpha2() const { return m_rcp_alpha2; }
    const bool& has_internal_reflection() const { return m_internal_reflection; }
    const GeometryDifferential* get_geometry_differential() const { return m_differential; }
    const RUzuzVec3<double>& get_dndu() const { return m_dndu; }
    const RUzuzVec3<double>& get_dndv() const { return m_dndv; }

private:
    float m_alpha = 0.0f;
    float m_rcp_alpha2 = 0.0f;
    bool m_internal_reflection = false;
    const GeometryDifferential* m_differential = nullptr;  // kept, not owned
    RUzuzVec3<double> m_dndu;
    RUzuzVec3<double> m_dndv;
};

class PbrAnisotropicWard : public PbrSurface {
public:
    PbrAnisotropicWard() = default;
    PbrAnisotropicWard(const PbrAnisotropicWard&) = default;
    PbrAnisotropicWard& operator=(const PbrAnisotropicWard&) = default;

    // Both roughnesses are clamped as PbrWard's; within 2^-20 of each other
    // the lobe is isotropic and samples as PbrWard of the tangent's.
    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, const bool& internal_reflection,
                   const float& roughness_x, const float& roughness_y, const RUzuzVec3<double>& dndu,
                   const RUzuzVec3<double>& dndv, const GeometryDifferential* const& differential,
                   const RUzuzVec3<float>& extra_a);
    static bool is_domain_valid(const RUzuzVec3<double>& n, const RUzuzVec3<double>& wo, const RUzuzVec3<double>& wi,
                                const bool& internal)
    {
        return PbrWard::is_domain_valid(n, wo, wi, internal);
    }

    static float get_ward_scattering_factor(const PbrAnisotropicWard& lobe, const RUzuzVec3<double>& v,
                                            const RUzuzVec3<double>& n, const RUzuzVec3<double>& h, float& pdf);

    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;

    const float& get_roughness_X() const { return m_alpha_x; }
    const float& get_roughness_Y() const { return m_alpha_y; }
    const float& rcp_alpha_xy() const { return m_rcp_alpha_xy; }
    const bool& is_isotropic() const { return m_isotropic; }
    const bool& has_internal_reflection() const { return m_internal_reflection; }
    const GeometryDifferential* get_geometry_differential() const { return m_differential; }
    const RUzuzVec3<double>& get_dndu() const { return m_dndu; }
    const RUzuzVec3<double>& get_dndv() const { return m_dndv; }

private:
    float m_alpha_x = 0.0f;
    float m_alpha_y = 0.0f;
    float m_rcp_alpha_xy = 0.0f;
    bool m_isotropic = false;
    bool m_internal_reflection = false;
    const GeometryDifferential* m_differential = nullptr;  // kept, not owned
    RUzuzVec3<double> m_dndu;
    RUzuzVec3<double> m_dndv;
};
