/*
 * Keeps what a path carries between hits: its sampling state, its packed counters, its weight and
 * roughness floor, its medium and an optional table of named values. The named values go through
 * two attach functions that both call detach first, so m_attached, m_tag and m_owned change
 * together and an earlier owned table is freed once. reset returns a record to its starting state
 * for another use.
 */
#include "qd_pbr_core/ctx_pbr.h"

CtxPbrSampling::CtxPbrSampling(const CoreBasicArray<unsigned int>& indices, const double& scale, const uint32_t& seed,
                               const uint32_t& value_1, const uint32_t& value_2, const uint32_t& value_3,
                               const uint32_t& dimension)
    : m_indices(indices), m_scale(scale), m_seed(seed), m_values{value_1, value_2, value_3}, m_dimension(dimension)
{
}

void CtxPbrSampling::reset()
{
    for (unsigned int& index : m_indices) index = 0;
    m_scale = 0.0;
    m_seed = 0;
    m_values[0] = m_values[1] = m_values[2] = 0;
    m_dimension = 0;
}

const CtxPbrSamplingConstants& CtxPbrSamplingConstants::get_basic()
{
    static const CtxPbrSamplingConstants s_basic = {1, {1.0, 1.0, 1.0, 1.0, 1.0}};
    return s_basic;
}

PbrRecursionData::PbrRecursionData() = default;

PbrRecursionData::~PbrRecursionData() = default;

void PbrRecursionData::reset()
{
    m_sampling.reset();
    m_path_counters[0] = m_path_counters[1] = m_path_counters[2] = 0;
    m_weight = 1.0f;
    m_min_roughness = 0.0f;
    // The reused table stays attached with its tag, so a later get_or_create_named_values hands
    // back that same table instead of making an owned one.
    if (m_tag == ATTACHMENT_REUSED && m_attached)
        m_attached->remove_all();
    else if (m_tag == ATTACHMENT_OWNED)
        detach();
    m_medium.clear();
}

uint32_t PbrRecursionData::get_path_counter(const unsigned int& index) const
{
    if (index > 5) return 0;
    // Index 3, for example, is the high half of m_path_counters[1]: 3 / 2 is 1 and the shift is
    // 32.
    return static_cast<uint32_t>(m_path_counters[index / 2] >> (32 * (index % 2)));
}

void PbrRecursionData::set_path_counter(const unsigned int& index, const uint32_t& value)
{
    if (index > 5) return;
    const unsigned int shift = 32 * (index % 2);
    uint64_t& counter = m_path_counters[index / 2];
    // Clears only the addressed half before writing, so the other counter sharing the 64-bit word
    // keeps its value.
    counter = (counter & ~(uint64_t(0xFFFFFFFFu) << shift)) | (uint64_t(value) << shift);
}

// The weight, roughness floor, medium and named values of this level stay as they were.
void PbrRecursionData::copy_path(const PbrRecursionData& other)
{
    m_sampling = other.m_sampling;
    for (unsigned int i = 0; i < 3; ++i) m_path_counters[i] = other.m_path_counters[i];
}

PbrNamedValues& PbrRecursionData::get_or_create_named_values()
{
    if (!m_attached) attach_owned_named_values(std::make_unique<PbrNamedValues>());
    return *m_attached;
}

const CoreVariant* PbrRecursionData::find_named_value(const CoreString& name) const
{
    return m_attached ? m_attached->get(name) : nullptr;
}

void PbrRecursionData::attach_named_values(PbrNamedValues* values)
{
    detach();
    m_attached = values;
    m_tag = values ? ATTACHMENT_REUSED : ATTACHMENT_NONE;
}

void PbrRecursionData::attach_owned_named_values(std::unique_ptr<PbrNamedValues> values)
{
    detach();
    m_owned = std::move(values);
    m_attached = m_owned.get();
    m_tag = m_attached ? ATTACHMENT_OWNED : ATTACHMENT_NONE;
}

void PbrRecursionData::detach()
{
    m_owned.reset();
    m_attached = nullptr;
    m_tag = ATTACHMENT_NONE;
}
