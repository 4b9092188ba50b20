#pragma once
// What the integrator hands to a material's post_integrate (and
// pre_integrate), read and written in place: the sample's colour, opacity
// and a third triple, then four tables of eight triples indexed by lobe
// category, then the deep output. The first 444 bytes have a fixed layout
// (PbrIntegratorColors; float32, offsets below).

#include <cstddef>
#include <cstdint>

#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"

enum PbrLobeCategory : unsigned int {
    PBR_LOBE_SUBSURFACE = 0,
    PBR_LOBE_VOLUME = 1,
    PBR_LOBE_DIFFUSE_REFLECTION = 2,
    PBR_LOBE_DIFFUSE_TRANSMISSION = 3,
    PBR_LOBE_GLOSSY_REFLECTION = 4,
    PBR_LOBE_GLOSSY_TRANSMISSION = 5,
    PBR_LOBE_SPECULAR_REFLECTION = 6,
    PBR_LOBE_SPECULAR_TRANSMISSION = 7,
    PBR_LOBE_CATEGORY_COUNT = 8
};

struct PbrIntegratorColors {
    typedef RUzuzVec3<float> Color;

    Color m_color;                                 // 0
    Color m_opacity;                               // 12
    Color m_third;                                 // 24: taken from the colour with the caught light
    Color m_first_table[PBR_LOBE_CATEGORY_COUNT];  // 36: the first contributions per category
    Color m_first_table_tail[2];                   // 132: two more triples of the first family
    Color m_second_table[PBR_LOBE_CATEGORY_COUNT]; // 156: the second contributions per category
    Color m_unoccluded[PBR_LOBE_CATEGORY_COUNT];   // 252: direct light, shadows ignored
    Color m_occluded[PBR_LOBE_CATEGORY_COUNT];     // 348: direct light as it arrives
};
static_assert(offsetof(PbrIntegratorColors, m_color) == 0);
static_assert(offsetof(PbrIntegratorColors, m_opacity) == 12);
static_assert(offsetof(PbrIntegratorColors, m_third) == 24);
static_assert(offsetof(PbrIntegratorColors, m_first_table) == 36);
static_assert(offsetof(PbrIntegratorColors, m_second_table) == 156);
static_assert(offsetof(PbrIntegratorColors, m_unoccluded) == 252);
static_assert(offsetof(PbrIntegratorColors, m_occluded) == 348);
static_assert(sizeof(PbrIntegratorColors) == 444);

// One scattering event the integrator recorded for deep output: the
// radiance it brought, the scatter record it came through (the lobe's),
// that record's weight and the index of the segment entry it belongs to.
struct PbrScatterEvent {
    RUzuzVec3<float> m_radiance;
    const void* m_record = nullptr;
    RUzuzVec3<float> m_weight;
    uint32_t m_entry_index = 0;
};

struct PbrIntegratorOutput : PbrIntegratorColors {
    // Deep flags: 0 no deep output; bit 1 (value 2) colours too.
    static constexpr uint32_t DEEP_COLORS = 2;

    // The scatter event i of the packed array; null past the count or when
    // the stride is smaller than an event.
    const PbrScatterEvent* get_scatter_event(const uint32_t& index) const
    {
        if (!m_scatter_events || index >= m_scatter_event_count || m_scatter_event_stride < sizeof(PbrScatterEvent))
            return nullptr;
        return reinterpret_cast<const PbrScatterEvent*>(m_scatter_events +
                                                        static_cast<size_t>(index) * m_scatter_event_stride);
    }

    uint32_t m_deep_flags = 0;
    const unsigned char* m_scatter_events = nullptr;  // not owned
    uint32_t m_scatter_event_count = 0;
    uint32_t m_scatter_event_stride = 0;  // bytes
    float m_sample_weight = 1.0f;
    float m_depth_scale = 1.0f;
    CoreVector<float> m_deep_front;
    CoreVector<float> m_deep_back;
    CoreVector<float> m_deep_alpha;
    CoreVector<float> m_deep_red;
    CoreVector<float> m_deep_green;
    CoreVector<float> m_deep_blue;
};
