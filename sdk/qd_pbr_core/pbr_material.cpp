#include "qd_pbr_core/pbr_material.h"

#include <cmath>

void PbrMaterial::clear()
{
    m_bxdfs.remove_all();
    m_weights.remove_all();
    m_layers.remove_all();
    m_opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    m_transmission_opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    m_emission = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    m_flags = 0;
    m_finalized = false;
    m_first_flag = m_second_flag = false;
    m_constants = CtxPbrSamplingConstants();
    m_label = nullptr;
    m_indices.remove_all();
    m_wo = RUzuzVec3<double>(0.0, 0.0, 0.0);
}

void PbrMaterial::add_bxdf(PbrBxdf* bxdf, const float& weight)
{
    if (!bxdf) return;
    m_bxdfs.add(bxdf);
    m_weights.add(weight);
}

void PbrMaterial::finalize(const CtxPbrSamplingConstants& constants, const bool& first_flag, const bool& second_flag,
                           const UniqueString* label, const CoreVector<unsigned int>& indices,
                           const RUzuzVec3<double>& wo)
{
    double sum = 0.0;
    for (float& weight : m_weights) {
        if (!(weight > 0.0f) || !std::isfinite(weight)) weight = 0.0f;
        sum += weight;
    }
    if (sum > 1.0)
        for (float& weight : m_weights) weight = static_cast<float>(weight / sum);
    m_constants = constants;
    m_first_flag = first_flag;
    m_second_flag = second_flag;
    m_label = label;
    m_indices.remove_all();
    m_indices.add_array(indices);
    m_wo = wo;
    m_finalized = true;
}
