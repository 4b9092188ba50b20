#pragma once
// The lobe base of the physically based core and the records that cross it.
//
// A material makes a lobe per shading sample in the shader's scratchpad
// (the root is CoreScratchpadObject), configures it and hands it to the
// integrator, which calls it only through the virtual operations here, in
// this slot order. The non-pure bodies add nothing (false, 0).
//
// After configure a material may give a lobe three companions by
// assignment: its Fresnel term, its energy normalisation and its
// directional absorption. Each is null (none) until set; configure leaves
// them alone, and the lobe owns none of them (they live in the same
// scratchpad).

#include <cstdint>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_scratchpad_object.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"

class CtxEval;
class CtxShader;
class PbrDirectionalAbsorption;
class PbrEnergyNormalisation;
class PbrFresnel;

// Which side of the surface a lobe integrates over.
enum PbrIntegrationDomain : uint32_t {
    PBR_INTEGRATION_DOMAIN_REFLECTION = 1,
    PBR_INTEGRATION_DOMAIN_TRANSMISSION = 2,
    PBR_INTEGRATION_DOMAIN_BOTH = 3,  // both sides, and volumes
};

// One sampled direction.
struct PbrSample {
    RUzuzBasicRay m_ray;               // lobes set its direction
    double m_max_distance = 0.0;
    float m_pdf = 0.0f;
    RUzuzVec3<float> m_value;          // the weight, cosine included
    bool m_delta = false;              // a single direction (mirror, specular refraction)
    RUzuzVec3<double> m_microfacet_normal;

    // pdf 0 and value 0; the rest is left for the next sample to write.
    void clear()
    {
        m_pdf = 0.0f;
        m_value = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    }
};

// One evaluated direction: pdf -1 with value 0 is no contribution.
struct PbrEval {
    RUzuzVec3<double> m_microfacet_normal;
    RUzuzVec3<float> m_value;
    float m_pdf = -1.0f;

    void clear()
    {
        m_pdf = -1.0f;
        m_value = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    }
};

// Where a scattering lobe (subsurface, volume) lets the light out.
struct PbrScatter {
    RUzuzVec3<double> m_position;            // exit position
    RUzuzVec3<double> m_geometric_position;  // exit geometric position
    RUzuzVec3<double> m_normal;              // exit shading normal
    RUzuzVec3<double> m_geometric_normal;    // exit geometric normal
    float m_pdf = 0.0f;
    double m_radius = 0.0;
    double m_distance = 0.0;
    CoreScratchpadObject* m_scatter_data = nullptr;  // the lobe's, in the scratchpad
    uint64_t m_extra = 0;                    // cleared by a failed scatter

    // Everything zero, no scatter data.
    void clear() { *this = PbrScatter(); }
};

class PbrBxdf : public CoreScratchpadObject {
public:
    // Kind bits.
    static constexpr unsigned int KIND_DIFFUSE = 1;
    static constexpr unsigned int KIND_GLOSSY = 2;
    static constexpr unsigned int KIND_SPECULAR = 4;
    static constexpr unsigned int KIND_REFLECTION = 8;     // the reflection side
    static constexpr unsigned int KIND_TRANSMISSION = 16;  // the transmission side
    static constexpr unsigned int KIND_SCATTER = 32;       // subsurface or volume
    static constexpr unsigned int KIND_SUBSURFACE = 64;
    static constexpr unsigned int KIND_VOLUME = 128;
    static constexpr unsigned int KIND_REFRACTION = 256;
    static constexpr unsigned int KIND_SAMPLE_DIFF = 512;  // the lobe overrides sample_diff

    PbrBxdf() = default;
    PbrBxdf(const PbrBxdf&) = default;
    PbrBxdf& operator=(const PbrBxdf&) = default;

    ~PbrBxdf() override;
    virtual unsigned int get_scatter_sample_dimension() const;
    virtual float get_sampling_weight(const RUzuzVec3<double>& wo) const;
    virtual float get_sampling_multiplier() const;
    virtual unsigned int get_sampling_dimension() const;
    virtual bool scatter(const CtxEval& ctx, CtxShader& shader, const CoreBasicArray<float>& samples,
                         PbrScatter& record) const;
    virtual float scatter_pdf(const PbrScatter& record) const;
    virtual bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                            PbrSample& sample) const = 0;
    virtual bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                              PbrEval& eval) const = 0;
    virtual float get_scatter_profile_scale() const;
    virtual bool sample_diff(const RUzuzVec3<double>& wo, const PbrSample& sample,
                             const RUzuzVec3<double>& neighbour_dir, const RUzuzVec2<double>& offsets,
                             RUzuzVec3<double>& out) const;

    // Stores every argument as given.
    void configure(const RUzuzVec3<float>& color, const RUzuzVec3<double>& normal, const float& roughness,
                   unsigned int kind, const PbrIntegrationDomain& domain, const bool& facing_check,
                   const RUzuzVec3<float>& extra_a, const RUzuzVec3<float>& extra_b, const float& extra_c);

    const RUzuzVec3<float>& get_color() const { return m_color; }
    const RUzuzVec3<double>& get_normal() const { return m_normal; }  // the shading normal
    const float& get_roughness() const { return m_roughness; }
    const unsigned int& get_kind() const { return m_kind; }
    const PbrIntegrationDomain& get_domain() const { return m_domain; }
    const bool& get_facing_check() const { return m_facing_check; }
    const RUzuzVec3<float>& get_extra_a() const { return m_extra_a; }
    const RUzuzVec3<float>& get_extra_b() const { return m_extra_b; }
    const float& get_extra_c() const { return m_extra_c; }

    const PbrFresnel* m_fresnel = nullptr;
    const PbrEnergyNormalisation* m_normalisation = nullptr;
    PbrDirectionalAbsorption* m_absorption = nullptr;

private:
    RUzuzVec3<float> m_color;
    RUzuzVec3<double> m_normal;
    float m_roughness = 0.0f;
    unsigned int m_kind = 0;
    PbrIntegrationDomain m_domain = PBR_INTEGRATION_DOMAIN_REFLECTION;
    bool m_facing_check = false;
    RUzuzVec3<float> m_extra_a;
    RUzuzVec3<float> m_extra_b;
    float m_extra_c = 0.0f;
};
