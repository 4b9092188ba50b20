#pragma once
// Microfacet normal distributions (Beckmann, GGX; isotropic and
// anisotropic) and their visible-normal samplers. Every vector is in the
// lobe's local frame: x along the tangent, y along the bitangent, z along
// the shading normal. A material makes one distribution per shading sample
// and hands the lobe a pointer; the lobe does not own it.

#include "qd_base/core_scratchpad_object.h"

// The single-precision inverse error function: -inf at x <= -1 (and NaN),
// +inf at x >= 1.
float inverse_erf(float x);

class PbrMicrofacetDistribution : public CoreScratchpadObject {
public:
    ~PbrMicrofacetDistribution() override;
    // Draws a visible normal m for the view v from (u1, u2) and writes D(m)
    // to d; returns the weight smithG1(v, m) |v.m / v_z|, so that the
    // density of m is the weight times d. A refused draw gives m = 0,
    // d = 0 and weight 0.
    virtual double sample(const double v[3], const double& u1, const double& u2, double m[3], double& d) const = 0;
    virtual double D(const double m[3]) const = 0;
    // Smith masking of v for the normal m, in [0, 1].
    virtual double smithG1(const double v[3], const double m[3]) const = 0;
    virtual double get_roughness() const = 0;
};

class VNDFSampler {
public:
    // Stretch, sample the slopes for unit roughness, rotate, unstretch.
    virtual void sample(const double v[3], const double& alpha_x, const double& alpha_y, const double& u1,
                        const double& u2, double m[3]) const;
    virtual void sample11(const double& theta, const double& u1, const double& u2, double& slope_x,
                          double& slope_y) const = 0;
};

class VNDFSamplerBeckmann : public VNDFSampler {
public:
    void sample11(const double& theta, const double& u1, const double& u2, double& slope_x,
                  double& slope_y) const override;
};

class VNDFSamplerGGX : public VNDFSampler {
public:
    void sample(const double v[3], const double& alpha_x, const double& alpha_y, const double& u1, const double& u2,
                double m[3]) const override;
    void sample11(const double& theta, const double& u1, const double& u2, double& slope_x,
                  double& slope_y) const override;
};

// The isotropic pair shares configure; so does the anisotropic pair.
class PbrIsotropicMicrofacet : public PbrMicrofacetDistribution {
public:
    // Clamped to [1e-8, 0.99999999] and stored with its square.
    void configure(double alpha);
    double get_roughness() const override { return m_alpha; }

protected:
    double m_alpha = 0.0;
    double m_alpha2 = 0.0;
};

class PbrAnisotropicMicrofacet : public PbrMicrofacetDistribution {
public:
    void configure(double alpha_x, double alpha_y);
    double get_roughness() const override { return m_alpha_x > m_alpha_y ? m_alpha_x : m_alpha_y; }
    double get_alpha_x() const { return m_alpha_x; }
    double get_alpha_y() const { return m_alpha_y; }

protected:
    double m_alpha_x = 0.0;
    double m_alpha_y = 0.0;
    double m_alpha_x2 = 0.0;
    double m_alpha_y2 = 0.0;
};

class PbrBeckmann : public PbrIsotropicMicrofacet {
public:
    PbrBeckmann() = default;
    explicit PbrBeckmann(double alpha) { configure(alpha); }
    double sample(const double v[3], const double& u1, const double& u2, double m[3], double& d) const override;
    double D(const double m[3]) const override;
    double smithG1(const double v[3], const double m[3]) const override;
    double get_ab2() const { return m_alpha2; }
    static bool is_domain_valid(const double& a, const double& b) { return a * b >= 0.0; }
};

class PbrGgx : public PbrIsotropicMicrofacet {
public:
    PbrGgx() = default;
    explicit PbrGgx(double alpha) { configure(alpha); }
    double sample(const double v[3], const double& u1, const double& u2, double m[3], double& d) const override;
    double D(const double m[3]) const override;
    double smithG1(const double v[3], const double m[3]) const override;
    static bool is_domain_valid(const double& a, const double& b) { return a * b >= 0.0; }
};

class PbrAnisotropicBeckmann : public PbrAnisotropicMicrofacet {
public:
    PbrAnisotropicBeckmann() = default;
    PbrAnisotropicBeckmann(double alpha_x, double alpha_y) { configure(alpha_x, alpha_y); }
    double sample(const double v[3], const double& u1, const double& u2, double m[3], double& d) const override;
    double D(const double m[3]) const override;
    double smithG1(const double v[3], const double m[3]) const override;
};

class PbrAnisotropicGgx : public PbrAnisotropicMicrofacet {
public:
    PbrAnisotropicGgx() = default;
    PbrAnisotropicGgx(double alpha_x, double alpha_y) { configure(alpha_x, alpha_y); }
    double sample(const double v[3], const double& u1, const double& u2, double m[3], double& d) const override;
    double D(const double m[3]) const override;
    double smithG1(const double v[3], const double m[3]) const override;
    static bool is_domain_valid(const double& a, const double& b) { return a * b >= 0.0; }
};
