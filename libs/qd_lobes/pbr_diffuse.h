#pragma once
// Diffuse lobes: Lambert and Oren-Nayar, each over the side S (1 reflects
// into the shading normal's hemisphere, 0 transmits into the other one).
// Oren-Nayar's model V: 1 the qualitative model, 2 the same shape with the
// modified first coefficient and a signed azimuthal term, 0 the full model
// with its interreflection term. The eight classes are instantiated in the
// library.

#include "qd_lobes/pbr_surface.h"

struct GeometryDifferential;

template <int S>
class PbrLambert : public PbrSurface {
public:
    PbrLambert() = default;
    PbrLambert(const PbrLambert&) = default;
    PbrLambert& operator=(const PbrLambert&) = default;

    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const GeometryDifferential* const& differential, const RUzuzVec3<double>& origin,
                   const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color,
                   const bool& facing_check);
    static bool is_domain_valid(const double& a, const double& b) { return a * b > 0.0; }

    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;

    const GeometryDifferential* get_differential() const { return m_differential; }

private:
    const GeometryDifferential* m_differential = nullptr;  // kept, not owned
};

template <int V, int S>
class PbrOrenNayar : public PbrSurface {
public:
    PbrOrenNayar() = default;
    PbrOrenNayar(const PbrOrenNayar&) = default;
    PbrOrenNayar& operator=(const PbrOrenNayar&) = default;

    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const GeometryDifferential* const& differential, const RUzuzVec3<double>& origin,
                   const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color,
                   const bool& facing_check, const float& roughness);
    static bool is_domain_valid(const double& a, const double& b) { return a * b > 0.0; }

    // The colour-weighted reflectance factor, without 1/pi and cosine.
    void evaluateBRDF(RUzuzVec3<float>& out, const double& cos_a, const double& cos_b, const double& s) const;
    // The roughness of one lobe of this model equivalent to weight w of a
    // lobe of roughness r mixed with a Lambert lobe.
    static double lambertian_mixture_equivalent_roughness(const double& r, const double& w);

    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;

    const double& get_c1() const { return m_c1; }
    const double& get_c2() const { return m_c2; }
    const double& get_c3() const { return m_c3; }
    const double& get_c4() const { return m_c4; }
    const GeometryDifferential* get_differential() const { return m_differential; }

private:
    const GeometryDifferential* m_differential = nullptr;  // kept, not owned
    double m_c1 = 0.0;
    double m_c2 = 0.0;
    double m_c3 = 0.0;
    double m_c4 = 0.0;
};

extern template class PbrLambert<0>;
extern template class PbrLambert<1>;
extern template class PbrOrenNayar<0, 0>;
extern template class PbrOrenNayar<0, 1>;
extern template class PbrOrenNayar<1, 0>;
extern template class PbrOrenNayar<1, 1>;
extern template class PbrOrenNayar<2, 0>;
extern template class PbrOrenNayar<2, 1>;
