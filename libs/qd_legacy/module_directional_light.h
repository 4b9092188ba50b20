#pragma once
// Directional legacy lights: ModuleDirectionalLight answers the light's
// direction at a shading point (the class's, or the average of the light's
// own sample directions), and ModuleLightRanged adds distance shaping: a
// falloff mode (none, a linear ramp, inverse powers 1 to 4) and an
// attenuation mode (near and far smoothstep windows, or a curve), for one
// distance or strided arrays, with the distance beyond which it is dark.

#include "qd_legacy/module_light_legacy.h"
#include "qd_math/ruzuz_vec.h"

class FCurve;

class ModuleDirectionalLight : public ModuleLightLegacy {
public:
    ModuleDirectionalLight(const bool& is_emitter = true);
    ~ModuleDirectionalLight() override = default;
    CORE_DECLARE_CLASS(ModuleDirectionalLight, ModuleLightLegacy)

    void get_direction(const CtxEval& ctx, CtxShader& shader, RUzuzVec3<double>& direction) const;

protected:
    void module_constructor(OfObject& object) override;
};

class ModuleDirectionalLightCallbacks : public ModuleLightLegacyCallbacks {
public:
    typedef void (*GetDirection)(OfObject&, const CtxEval&, CtxShader&, RUzuzVec3<double>&);

    ModuleDirectionalLightCallbacks() = default;
    ~ModuleDirectionalLightCallbacks() override = default;

    void init_callbacks(OfClassCallbacks& table) override;

    // The normalised sum of the directions of the samples that the light's
    // illuminate path yields; zero when the sum is (nearly) zero.
    static void default_get_direction(OfObject& object, const CtxEval& ctx, CtxShader& shader,
                                      RUzuzVec3<double>& direction);

    GetDirection get_direction = &default_get_direction;
};

class ModuleLightRanged : public ModuleDirectionalLight {
public:
    ModuleLightRanged();
    ModuleLightRanged(const ModuleLightRanged&) = default;
    ModuleLightRanged& operator=(const ModuleLightRanged&) = default;
    ~ModuleLightRanged() override = default;
    CORE_DECLARE_CLASS(ModuleLightRanged, ModuleDirectionalLight)

    float compute_falloff(const float& d) const;
    float compute_attenuation(const float& d) const;
    // Strides in bytes; a value stride of 0 processes nothing.
    void apply_falloff(float* values, const float* distances, const unsigned int& count,
                       const unsigned long long& value_stride, const unsigned long long& distance_stride) const;
    void apply_falloff(double* values, const double* distances, const unsigned int& count,
                       const unsigned long long& value_stride, const unsigned long long& distance_stride) const;
    void apply_attenuation(float* values, const float* distances, const unsigned int& count,
                           const unsigned long long& value_stride, const unsigned long long& distance_stride) const;
    void apply_attenuation(double* values, const double* distances, const unsigned int& count,
                           const unsigned long long& value_stride, const unsigned long long& distance_stride) const;
    // False when nothing bounds the distance (it stays 1e308).
    bool compute_max_distance(double& distance, const double& intensity) const;

    const uint32_t& get_falloff_mode() const { return m_falloff_mode; }
    const float& get_falloff_range() const { return m_falloff_range; }
    const float& get_falloff_offset() const { return m_falloff_offset; }
    const uint32_t& get_attenuation_mode() const { return m_attenuation_mode; }
    const float& get_near_attenuation_start() const { return m_near_attenuation_start; }
    const float& get_near_attenuation_end() const { return m_near_attenuation_end; }
    const float& get_far_attenuation_start() const { return m_far_attenuation_start; }
    const float& get_far_attenuation_end() const { return m_far_attenuation_end; }
    const bool& has_near_attenuation() const { return m_has_near_attenuation; }
    const bool& has_far_attenuation() const { return m_has_far_attenuation; }

protected:
    void module_constructor(OfObject& object) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;

private:
    void compute_near_attenuation();
    void compute_far_attenuation();
    void set_falloff_range(const double& range);
    // The curve, when it has a key to evaluate; else null (the factor is 1).
    const FCurve* usable_curve() const;

    uint32_t m_falloff_mode = 0;
    float m_falloff_range = 0.0f;
    float m_falloff_range_inverse = 0.0f;
    float m_falloff_offset = 0.0f;
    uint32_t m_attenuation_mode = 0;
    bool m_has_near_attenuation = false;
    bool m_has_far_attenuation = false;
    float m_near_attenuation_start = 0.0f;
    float m_near_attenuation_end = 0.0f;
    float m_far_attenuation_start = 0.0f;
    float m_far_attenuation_end = 0.0f;
    const FCurve* m_attenuation_curve = nullptr;
};
