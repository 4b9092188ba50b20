#pragma once
// The perfectly smooth lobes: PbrReflectTpl is a mirror, PbrRefractTpl an
// ideal refraction. Their distributions are deltas: a sample is a delta
// sample of pdf 1 whose value is the lobe colour, and evaluation never
// contributes (pdf -1, value 0, even in the exact mirror direction).
// G = 1: no facing test, the scattered direction is laid on the geometric
// normal's horizon (above it for the mirror, below it for refraction) and
// refraction works from either side. G = 0: with facing_check the view must
// lie above the shading normal; no flattening; refraction assumes the ray
// enters from the normal's side. The four classes are instantiated in the
// library.

#include <cmath>

#include "qd_lobes/pbr_surface.h"

struct GeometryDifferential;

template <int G>
class PbrReflectTpl : public PbrSurface {
public:
    PbrReflectTpl() = default;
    PbrReflectTpl(const PbrReflectTpl&) = default;
    PbrReflectTpl& operator=(const PbrReflectTpl&) = default;

    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, const RUzuzVec3<double>& dndu,
                   const RUzuzVec3<double>& dndv, const GeometryDifferential* const& differential,
                   const RUzuzVec3<float>& extra_a);
    static bool is_domain_valid(const RUzuzVec3<double>& n, const RUzuzVec3<double>& a, const RUzuzVec3<double>& b)
    {
        return n.dot(a) * n.dot(b) > -1e-8;
    }

    unsigned int get_sampling_dimension() const override { return 0; }
    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;
    bool sample_diff(const RUzuzVec3<double>& wo, const PbrSample& sample, const RUzuzVec3<double>& neighbour_dir,
                     const RUzuzVec2<double>& offsets, RUzuzVec3<double>& out) const override;

    const GeometryDifferential* get_differential() const { return m_differential; }
    const RUzuzVec3<double>& get_dndu() const { return m_dndu; }
    const RUzuzVec3<double>& get_dndv() const { return m_dndv; }

private:
    const GeometryDifferential* m_differential = nullptr;  // kept, not owned
    RUzuzVec3<double> m_dndu;
    RUzuzVec3<double> m_dndv;
};

template <int G>
class PbrRefractTpl : public PbrSurface {
public:
    PbrRefractTpl() = default;
    PbrRefractTpl(const PbrRefractTpl&) = default;
    PbrRefractTpl& operator=(const PbrRefractTpl&) = default;

    // The ior is used as given (1 passes straight through).
    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, const double& ior,
                   const GeometryDifferential* const& differential, const RUzuzVec3<double>& dndu,
                   const RUzuzVec3<double>& dndv, const RUzuzVec3<float>& extra_a, const RUzuzVec3<float>& extra_b,
                   const float& extra_c);
    // False only when a and b lie clearly on one side of n.
    static bool is_domain_valid(const RUzuzVec3<double>& n, const RUzuzVec3<double>& a, const RUzuzVec3<double>& b)
    {
        const double p = n.dot(a) * n.dot(b);
        return !(std::fabs(p) >= 1e-8 && p >= 0.0);
    }

    unsigned int get_sampling_dimension() const override { return 0; }
    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;
    bool sample_diff(const RUzuzVec3<double>& wo, const PbrSample& sample, const RUzuzVec3<double>& neighbour_dir,
                     const RUzuzVec2<double>& offsets, RUzuzVec3<double>& out) const override;

    const double& get_ior() const { return m_ior; }
    const GeometryDifferential* get_differential() const { return m_differential; }
    const RUzuzVec3<double>& get_dndu() const { return m_dndu; }
    const RUzuzVec3<double>& get_dndv() const { return m_dndv; }

private:
    // The ratio of indices and the normal on the far side of the view that
    // refraction of wo uses.
    void refraction_side(const RUzuzVec3<double>& wo, double& ratio, RUzuzVec3<double>& normal) const;

    double m_ior = 1.0;
    const GeometryDifferential* m_differential = nullptr;  // kept, not owned
    RUzuzVec3<double> m_dndu;
    RUzuzVec3<double> m_dndv;
};

extern template class PbrReflectTpl<0>;
extern template class PbrReflectTpl<1>;
extern template class PbrRefractTpl<0>;
extern template class PbrRefractTpl<1>;
