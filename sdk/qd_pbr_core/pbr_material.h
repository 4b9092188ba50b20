#pragma once
// The material of one shading sample, which the materials' configure
// callbacks fill: its lobes with their weights (the lobes live in the
// shader's scratchpad and are kept, in order, until clear), the opacity,
// transmission opacity and emission accumulated from every configuration,
// a 16-bit flag word and the absorption layers of layered materials.
// After warm-up nothing here takes memory per sample: clear keeps the
// storage.
//
// finalize ends the sample's configuration. Lobe weights that are negative
// or not finite become 0; then, when the weights sum to more than 1, every
// weight is divided by the sum (a material cannot scatter more light than
// reaches it); a sum of 1 or less is kept as it is. It records the
// sampling constants, the two flags, the light-path label (null for none),
// the index list and wo for the integrator.

#include <cstdint>

#include "qd_base/core_vector.h"
#include "qd_base/unique_string.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_pbr_core/ctx_pbr.h"

class PbrBxdf;

// One absorbing layer of a layered material, for the lobes from lobe_index
// on: the layer's transmitted colour, its absorption, its incidence; an
// entry with the neutral flag set is never passed.
struct PbrAbsorptionLayer {
    RUzuzVec3<float> m_color = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    float m_absorption = 0.0f;
    float m_incidence = 0.0f;
    uint8_t m_neutral = 0;
    uint32_t m_lobe_index = 0;
};

class PbrMaterial {
public:
    // Facing is judged by the fragment (CtxSample::is_facing_fragment).
    static constexpr uint16_t FLAG_FACING_FROM_FRAGMENT = 128;
    // Bits the shadow catcher sets; their meaning is the integrator's.
    static constexpr uint16_t FLAG_CATCHER_MASK = 8 | 16 | 32 | 64;

    PbrMaterial() = default;
    PbrMaterial(const PbrMaterial&) = delete;
    PbrMaterial& operator=(const PbrMaterial&) = delete;

    // No lobe, no layer, the opacity totals those of a root configuration
    // (weight 1, white tint, opaque: 1 each), no emission, flags 0, not
    // finalized. A configuration's opacity setters replace its own share.
    void clear();

    // Keeps the lobe and its weight (null is ignored).
    void add_bxdf(PbrBxdf* bxdf, const float& weight);
    unsigned int get_bxdf_count() const { return m_bxdfs.get_count(); }
    // Null past the count.
    PbrBxdf* get_bxdf(const unsigned int& index) const { return index < m_bxdfs.get_count() ? m_bxdfs[index] : nullptr; }
    // 0 past the count.
    float get_bxdf_weight(const unsigned int& index) const
    {
        return index < m_weights.get_count() ? m_weights[index] : 0.0f;
    }

    RUzuzVec3<float>& get_opacity() { return m_opacity; }
    const RUzuzVec3<float>& get_opacity() const { return m_opacity; }
    RUzuzVec3<float>& get_transmission_opacity() { return m_transmission_opacity; }
    const RUzuzVec3<float>& get_transmission_opacity() const { return m_transmission_opacity; }
    RUzuzVec3<float>& get_emission() { return m_emission; }
    const RUzuzVec3<float>& get_emission() const { return m_emission; }

    const uint16_t& get_flags() const { return m_flags; }
    void set_flags(const uint16_t& flags) { m_flags = flags; }
    void add_flags(const uint16_t& flags) { m_flags = static_cast<uint16_t>(m_flags | flags); }

    void add_absorption_layer(const PbrAbsorptionLayer& layer) { m_layers.add(layer); }
    unsigned int get_absorption_layer_count() const { return m_layers.get_count(); }
    const PbrAbsorptionLayer& get_absorption_layer(const unsigned int& index) const { return m_layers[index]; }

    void finalize(const CtxPbrSamplingConstants& constants, const bool& first_flag, const bool& second_flag,
                  const UniqueString* label, const CoreVector<unsigned int>& indices, const RUzuzVec3<double>& wo);
    const bool& is_finalized() const { return m_finalized; }
    const CtxPbrSamplingConstants& get_sampling_constants() const { return m_constants; }
    const bool& get_first_flag() const { return m_first_flag; }
    const bool& get_second_flag() const { return m_second_flag; }
    const UniqueString* get_label() const { return m_label; }
    const CoreVector<unsigned int>& get_indices() const { return m_indices; }
    const RUzuzVec3<double>& get_wo() const { return m_wo; }

private:
    CoreVector<PbrBxdf*> m_bxdfs;
    CoreVector<float> m_weights;
    CoreVector<PbrAbsorptionLayer> m_layers;
    RUzuzVec3<float> m_opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    RUzuzVec3<float> m_transmission_opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    RUzuzVec3<float> m_emission;
    uint16_t m_flags = 0;
    bool m_finalized = false;
    bool m_first_flag = false;
    bool m_second_flag = false;
    CtxPbrSamplingConstants m_constants;
    const UniqueString* m_label = nullptr;
    CoreVector<unsigned int> m_indices;
    RUzuzVec3<double> m_wo;
};

// What a material's configure receives for one sample: the material being
// filled, the weight and tint every lobe is added with, the opacity and
// transmission opacity this configuration contributes, and its shading
// frame (tangent, normal, bitangent).
struct PbrMaterialConfig {
    PbrMaterial* m_material = nullptr;
    float m_weight = 1.0f;
    RUzuzVec3<float> m_tint = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    RUzuzVec3<float> m_opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    RUzuzVec3<float> m_transmission_opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    RUzuzVec3<double> m_tangent;
    RUzuzVec3<double> m_normal;
    RUzuzVec3<double> m_bitangent;
};
