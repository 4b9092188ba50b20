#pragma once
// Hair and fur scattering in the longitudinal-azimuthal decomposition of
// Marschner and colleagues: the reflection lobe PbrHairR (also the internal
// reflection path), the transmission lobe PbrHairTT and the glint lobe
// PbrHairGlints. The three share one PbrHairData per shading sample, which
// holds the fibre frame and the angles of the current pair of directions;
// the hair material configures it first, then the lobes with a pointer to
// it (not owned; it must outlive them). Longitudinal and azimuthal profiles
// are logistic distributions. Angle work is in float; the fibre's index of
// refraction is 1.55.
//
// Each sampler draws the density its evaluation reports: the half angle
// theta_h is logistic about the shift (so theta_i = 2 theta_h - theta_o), the
// azimuth as the lobe's azimuthal term; a draw outside the range its angles
// cover (|theta_i| of a quarter turn or more, an azimuth beyond a half turn
// from its centre) is a cleared sample.

#include "qd_base/core_scratchpad_object.h"
#include "qd_lobes/pbr_surface.h"

struct GeometryDifferential;

class PbrHairData : public CoreScratchpadObject {
public:
    PbrHairData() = default;
    PbrHairData(const PbrHairData&) = default;
    PbrHairData& operator=(const PbrHairData&) = default;

    // The frame (Y = normalize(z_axis x fibre), X = Y x z_axis, Z = z_axis),
    // the footprint width, the view angles; the light direction is zeroed.
    void configure(const RUzuzVec3<double>& z_axis, const RUzuzVec3<double>& fibre_direction,
                   const RUzuzVec3<double>& view, const GeometryDifferential* differential);
    // The pair angles for the light direction wi; false (angles untouched)
    // for a direction along the fibre, whose azimuth is undefined.
    bool evaluate(const RUzuzVec3<double>& wi);
    // The pair angles for theta_i = theta and phi_i = phi_o + delta_phi, and
    // the light direction they give; true.
    bool sample(const float& theta, const float& delta_phi);

    // theta in [-pi/2, pi/2] (negative towards -X) and phi in [0, 2 pi) of
    // a direction; false along the fibre (theta and phi then 0).
    bool angles_of(const RUzuzVec3<double>& d, float& theta, float& phi) const;

    RUzuzVec3<double> m_x;
    RUzuzVec3<double> m_y;
    RUzuzVec3<double> m_z;
    RUzuzVec3<double> m_light;
    float m_width = 0.0f;
    float m_theta_o = 0.0f;
    float m_phi_o = 0.0f;
    float m_theta_d = 0.0f;
    float m_cos_theta_i = 0.0f;
    float m_cos_theta_d = 0.0f;
    float m_theta_h = 0.0f;
    float m_cos_half_phi = 0.0f;
    float m_sin_half_phi = 0.0f;
    float m_phi = 0.0f;
    float m_cos_ratio = 0.0f;  // cos theta_i / cos^2 theta_d

private:
    void fill_pair(const float& theta_i, const float& cos_theta_i, const float& phi_i);
};

class PbrHairR : public PbrSurface {
public:
    PbrHairR() = default;
    PbrHairR(const PbrHairR&) = default;
    PbrHairR& operator=(const PbrHairR&) = default;

    // type 0: the grey Fresnel term of the pair; otherwise the internal
    // reflection attenuation at h = 1, or 0.510532 for type 2.
    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, const float& shift, const float& width,
                   const unsigned int& type, PbrHairData* const& hair_data);
    static bool is_domain_valid(const double& a, const double& b) { return a * b >= 0.0; }

    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;

    const float& get_longitudinal_shift() const { return m_shift; }
    const float& get_longitudinal_width() const { return m_width; }
    PbrHairData* get_hair_data() const { return m_data; }
    const unsigned int& get_type_lobe() const { return m_type; }
    const float& get_h() const { return m_h; }

private:
    bool value_of(const RUzuzVec3<double>& wo, RUzuzVec3<float>& value, float& pdf) const;

    float m_shift = 0.0f;
    float m_width = 0.0f;
    PbrHairData* m_data = nullptr;  // shared, not owned
    unsigned int m_type = 0;
    float m_h = 1.0f;
};

class PbrHairTT : public PbrSurface {
public:
    PbrHairTT() = default;
    PbrHairTT(const PbrHairTT&) = default;
    PbrHairTT& operator=(const PbrHairTT&) = default;

    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, const float& shift, const float& width,
                   const float& azimuthal_width, PbrHairData* const& hair_data);
    static bool is_domain_valid(const double& a, const double& b) { return a * b >= 0.0; }

    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;

    const float& get_longitudinal_shift() const { return m_shift; }
    const float& get_longitudinal_width() const { return m_width; }
    const float& get_azimuthal_width() const { return m_azimuthal_width; }
    PbrHairData* get_hair_data() const { return m_data; }
    const float& get_s() const { return m_s; }
    const float& get_k() const { return m_k; }
    const float& get_cos_s() const { return m_cos_s; }

private:
    bool value_of(RUzuzVec3<float>& value, float& pdf) const;

    float m_shift = 0.0f;
    float m_width = 0.0f;
    float m_azimuthal_width = 0.0f;
    PbrHairData* m_data = nullptr;  // shared, not owned
    float m_s = 0.0f;
    float m_k = 0.0f;
    float m_cos_s = 1.0f;
};

class PbrHairGlints : public PbrSurface {
public:
    PbrHairGlints() = default;
    PbrHairGlints(const PbrHairGlints&) = default;
    PbrHairGlints& operator=(const PbrHairGlints&) = default;

    // A glint angle of -100 (or NaN) selects the built-in pair of angles.
    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, const float& shift, const float& width,
                   const float& azimuthal_width, const float& glint_angle, PbrHairData* const& hair_data);
    static bool is_domain_valid(const double& a, const double& b) { return a * b >= 0.0; }

    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;

    const float& get_longitudinal_shift() const { return m_shift; }
    const float& get_longitudinal_width() const { return m_width; }
    const float& get_azimuthal_width() const { return m_azimuthal_width; }
    const float& get_glint_angle_plus() const { return m_glint_plus; }
    const float& get_glint_angle_minus() const { return m_glint_minus; }
    PbrHairData* get_hair_data() const { return m_data; }
    const float& get_glint_angle() const { return m_glint_angle; }

private:
    bool value_of(RUzuzVec3<float>& value, float& pdf) const;

    float m_shift = 0.0f;
    float m_width = 0.0f;
    float m_azimuthal_width = 0.0f;
    float m_glint_plus = 0.0f;
    float m_glint_minus = 0.0f;
    PbrHairData* m_data = nullptr;  // shared, not owned
    float m_glint_angle = 0.0f;
};
