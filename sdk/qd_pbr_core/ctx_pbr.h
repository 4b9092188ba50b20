#pragma once
// The physically based renderer's records that cross the material
// callbacks: the sampling state and the medium of a path, the constants of
// a render, the state of a path at one recursion level (PbrRecursionData)
// and the PBR state a shading context holds (CtxPbrShader).

#include <cstdint>
#include <memory>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"
#include "qd_base/unique_string.h"
#include "qd_math/ruzuz_vec.h"

class GasObject;
class LpeAccumulator;
class PbrMaterial;

// Where a path stands in its sample sequences: the dimension indices of its
// samplers, a scale, and five 32-bit values of which the first (the seed)
// and the last (the dimension) initialise the ray contexts a material
// traces with (CtxRaytrace::init(count, seed, first index, dimension)).
// The seed sits at byte 24 and the dimension at byte 40 of the record.
class CtxPbrSampling {
public:
    CtxPbrSampling() = default;
    CtxPbrSampling(const CoreBasicArray<unsigned int>& indices, const double& scale, const uint32_t& seed,
                   const uint32_t& value_1, const uint32_t& value_2, const uint32_t& value_3,
                   const uint32_t& dimension);
    CtxPbrSampling(const CtxPbrSampling&) = default;
    CtxPbrSampling& operator=(const CtxPbrSampling&) = default;

    // Every value and every index to 0; the index count stays.
    void reset();

    const CoreVector<unsigned int>& get_indices() const { return m_indices; }
    CoreVector<unsigned int>& get_indices() { return m_indices; }
    // The first index, 0 when there is none.
    unsigned int get_first_index() const { return m_indices.is_empty() ? 0u : m_indices[0]; }
    const double& get_scale() const { return m_scale; }
    const uint32_t& get_seed() const { return m_seed; }
    void set_seed(const uint32_t& seed) { m_seed = seed; }
    // Values 1 to 3 between the seed and the dimension; 0 past them.
    uint32_t get_value(const unsigned int& index) const { return index >= 1 && index <= 3 ? m_values[index - 1] : 0u; }
    const uint32_t& get_dimension() const { return m_dimension; }
    void set_dimension(const uint32_t& dimension) { m_dimension = dimension; }

private:
    CoreVector<unsigned int> m_indices;
    double m_scale = 0.0;
    uint32_t m_seed = 0;
    uint32_t m_values[3] = {0, 0, 0};
    uint32_t m_dimension = 0;
};

// The constants of a render that shading reads: the material sample count,
// then the five sampling multipliers (diffuse, glossy reflection, glossy
// transmission, subsurface, volume).
struct CtxPbrSamplingConstants {
    uint32_t m_sample_count = 0;
    double m_multipliers[5] = {0.0, 0.0, 0.0, 0.0, 0.0};

    // One sample, every multiplier 1: what a one-sample basic shading uses.
    static const CtxPbrSamplingConstants& get_basic();
};

// The depth limits of a path: five 32-bit limits (diffuse, specular
// reflection, glossy reflection, specular transmission, glossy
// transmission), then whether caustics are traced after reflections and
// after refractions.
struct CtxPbrDepthConstants {
    uint32_t m_diffuse_depth = 0;
    uint32_t m_specular_reflection_depth = 0;
    uint32_t m_glossy_reflection_depth = 0;
    uint32_t m_specular_transmission_depth = 0;
    uint32_t m_glossy_transmission_depth = 0;
    bool m_reflective_caustics = false;
    bool m_refractive_caustics = false;
};

// The medium a path travels through; all zero outside any.
struct CtxPbrMedium {
    RUzuzVec3<float> m_extinction;
    RUzuzVec3<float> m_scattering;
    double m_ior = 0.0;
    const void* m_owner = nullptr;  // the object whose inside it is

    void clear() { *this = CtxPbrMedium(); }
};

// The named values a path carries from one hit to the next.
typedef CoreHashTable<CoreString, CoreVariant> PbrNamedValues;

// The state of a path at one recursion level. The named values are the
// level's attached object, held one of three ways (the tag): none; attached
// and reused across resets (emptied by reset); owned (deleted by reset and
// by the destructor).
class PbrRecursionData {
public:
    enum AttachmentTag : uint8_t { ATTACHMENT_NONE = 0, ATTACHMENT_REUSED = 1, ATTACHMENT_OWNED = 2 };

    PbrRecursionData();
    PbrRecursionData(const PbrRecursionData&) = delete;
    PbrRecursionData& operator=(const PbrRecursionData&) = delete;
    virtual ~PbrRecursionData();

    // The sampling state reset, the path counters 0, the weight 1, the
    // roughness floor 0, the medium cleared; reused named values emptied,
    // owned ones deleted (no named values after).
    virtual void reset();

    CtxPbrSampling& get_sampling() { return m_sampling; }
    const CtxPbrSampling& get_sampling() const { return m_sampling; }
    // The three 64-bit path counters read as six 32-bit ones, low half
    // first: counter i is half i % 2 of 64-bit counter i / 2. 0 past 5.
    uint32_t get_path_counter(const unsigned int& index) const;
    void set_path_counter(const unsigned int& index, const uint32_t& value);
    const uint64_t& get_path_counter64(const unsigned int& index) const { return m_path_counters[index < 3 ? index : 0]; }
    CtxPbrMedium& get_medium() { return m_medium; }
    const CtxPbrMedium& get_medium() const { return m_medium; }
    const float& get_weight() const { return m_weight; }
    void set_weight(const float& weight) { m_weight = weight; }
    // The floor of a path's squared roughness (materials raise theirs to it).
    const float& get_min_roughness() const { return m_min_roughness; }
    void set_min_roughness(const float& roughness) { m_min_roughness = roughness; }

    // Copies the sampling state and the path counters of other.
    void copy_path(const PbrRecursionData& other);

    const AttachmentTag& get_attachment_tag() const { return m_tag; }
    // The named values; null when none are attached.
    const PbrNamedValues* get_named_values() const { return m_attached; }
    PbrNamedValues* get_named_values() { return m_attached; }
    // The named values, owned ones made when none are attached.
    PbrNamedValues& get_or_create_named_values();
    // The value of that name; null when there is none.
    const CoreVariant* find_named_value(const CoreString& name) const;
    // Attaches values the caller keeps (reused), or null for none; owned
    // values attached before are deleted.
    void attach_named_values(PbrNamedValues* values);
    void attach_owned_named_values(std::unique_ptr<PbrNamedValues> values);

private:
    void detach();

    CtxPbrSampling m_sampling;
    uint64_t m_path_counters[3] = {0, 0, 0};
    CtxPbrMedium m_medium;
    float m_weight = 1.0f;
    float m_min_roughness = 0.0f;
    PbrNamedValues* m_attached = nullptr;
    AttachmentTag m_tag = ATTACHMENT_NONE;
    std::unique_ptr<PbrNamedValues> m_owned;  // m_attached when the tag is ATTACHMENT_OWNED
};

// The PBR state of a shading context: the recursion data of the current
// level and of the level it traces into, the material being shaded, the
// weight the AOVs are scaled by, the light-path label of the sample, the
// light-path accumulator (null when light-path expressions are not being
// accumulated), the acceleration structure of the lights, and whether the
// radiance of recorded scatter events is still to be divided by their
// weights. Nothing here is owned. The renderer keeps it in the shading
// context's user data (CtxShader::m_user_data).
struct CtxPbrShader {
    PbrRecursionData* m_current = nullptr;
    PbrRecursionData* m_child = nullptr;
    PbrMaterial* m_material = nullptr;
    RUzuzVec3<float> m_aov_weight = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    UniqueString m_label;
    LpeAccumulator* m_lpe_accumulator = nullptr;
    const GasObject* m_lights = nullptr;
    bool m_divide_radiance = false;
};
