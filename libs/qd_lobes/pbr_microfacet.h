#pragma once
// Glossy reflection off rough microfacets and rough refraction through
// them, over any microfacet distribution, sampling its visible normals.
// N = 1: the microfacet normal used is recorded in world space and reused
// by sample_diff; N = 0: sample_diff rebuilds it from the two directions.
// H = 1 (reflection): the view is bent above the shading normal's horizon
// and a sampled direction above the geometric normal's, both to the cosine
// 1e-8; the pdf stays that of the unbent direction. The six classes are
// instantiated in the library.

#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_surface.h"

struct GeometryDifferential;

template <int N, int H>
class PbrMicrofacetReflectTpl : public PbrSurface {
public:
    PbrMicrofacetReflectTpl() = default;
    PbrMicrofacetReflectTpl(const PbrMicrofacetReflectTpl&) = default;
    PbrMicrofacetReflectTpl& operator=(const PbrMicrofacetReflectTpl&) = default;

    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, const bool& two_sided,
                   const PbrMicrofacetDistribution* const& distribution, const RUzuzVec3<double>& dndu,
                   const RUzuzVec3<double>& dndv, const GeometryDifferential* const& differential,
                   const RUzuzVec3<float>& extra_a);
    static bool is_domain_valid(const RUzuzVec3<double>& n, const RUzuzVec3<double>& wo, const RUzuzVec3<double>& wi,
                                const bool& two_sided);

    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;
    bool sample_diff(const RUzuzVec3<double>& wo, const PbrSample& sample, const RUzuzVec3<double>& neighbour_dir,
                     const RUzuzVec2<double>& offsets, RUzuzVec3<double>& out) const override;

    const bool& get_two_sided() const { return m_two_sided; }
    const PbrMicrofacetDistribution* get_distribution() const { return m_distribution; }
    const GeometryDifferential* get_differential() const { return m_differential; }
    const RUzuzVec3<double>& get_dndu() const { return m_dndu; }
    const RUzuzVec3<double>& get_dndv() const { return m_dndv; }

private:
    bool m_two_sided = false;
    const PbrMicrofacetDistribution* m_distribution = nullptr;  // shared, not owned
    const GeometryDifferential* m_differential = nullptr;       // kept, not owned
    RUzuzVec3<double> m_dndu;
    RUzuzVec3<double> m_dndv;
};

template <int N>
class PbrMicrofacetRefractTpl : public PbrSurface {
public:
    PbrMicrofacetRefractTpl() = default;
    PbrMicrofacetRefractTpl(const PbrMicrofacetRefractTpl&) = default;
    PbrMicrofacetRefractTpl& operator=(const PbrMicrofacetRefractTpl&) = default;

    // An ior within 0.001 of 1 becomes 1.001 (from 1 up) or 0.999.
    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, const double& ior,
                   const PbrMicrofacetDistribution* const& distribution, const GeometryDifferential* const& differential,
                   const RUzuzVec3<double>& dndu, const RUzuzVec3<double>& dndv, const RUzuzVec3<float>& extra_a,
                   const RUzuzVec3<float>& extra_b, const float& extra_c);
    static bool is_domain_valid(const RUzuzVec3<double>& n, const RUzuzVec3<double>& wo, const RUzuzVec3<double>& wi);

    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;
    bool sample_diff(const RUzuzVec3<double>& wo, const PbrSample& sample, const RUzuzVec3<double>& neighbour_dir,
                     const RUzuzVec2<double>& offsets, RUzuzVec3<double>& out) const override;

    const double& get_ior() const { return m_ior; }
    const PbrMicrofacetDistribution* get_distribution() const { return m_distribution; }
    const GeometryDifferential* get_differential() const { return m_differential; }

private:
    const PbrMicrofacetDistribution* m_distribution = nullptr;  // shared, not owned
    double m_ior = 1.0;
    const GeometryDifferential* m_differential = nullptr;  // kept, not owned
    RUzuzVec3<double> m_dndu;
    RUzuzVec3<double> m_dndv;
};

extern template class PbrMicrofacetReflectTpl<1, 1>;
extern template class PbrMicrofacetReflectTpl<1, 0>;
extern template class PbrMicrofacetReflectTpl<0, 1>;
extern template class PbrMicrofacetReflectTpl<0, 0>;
extern template class PbrMicrofacetRefractTpl<1>;
extern template class PbrMicrofacetRefractTpl<0>;
