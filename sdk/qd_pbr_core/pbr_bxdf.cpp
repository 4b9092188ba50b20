/*
 * Gives the lobe base its neutral answers, so a lobe that neither scatters nor takes part in a
 * given query need not override it, and stores the common lobe parameters through configure.
 */
#include "qd_pbr_core/pbr_bxdf.h"

PbrBxdf::~PbrBxdf() = default;

unsigned int PbrBxdf::get_scatter_sample_dimension() const { return 0; }

float PbrBxdf::get_sampling_weight(const RUzuzVec3<double>&) const { return 0.0f; }

float PbrBxdf::get_sampling_multiplier() const { return 0.0f; }

unsigned int PbrBxdf::get_sampling_dimension() const { return 0; }

// The record is left untouched, so a caller must look at the result before reading it.
bool PbrBxdf::scatter(const CtxEval&, CtxShader&, const CoreBasicArray<float>&, PbrScatter&) const { return false; }

float PbrBxdf::scatter_pdf(const PbrScatter&) const { return 0.0f; }

float PbrBxdf::get_scatter_profile_scale() const { return 0.0f; }

bool PbrBxdf::sample_diff(const RUzuzVec3<double>&, const PbrSample&, const RUzuzVec3<double>&,
                          const RUzuzVec2<double>&, RUzuzVec3<double>&) const
{
    return false;
}

// The getters return references to these members, so calling this again changes the values behind
// references already taken.
void PbrBxdf::configure(const RUzuzVec3<float>& color, const RUzuzVec3<double>& normal, const float& roughness,
                        unsigned int kind, const PbrIntegrationDomain& domain, const bool& facing_check,
                        const RUzuzVec3<float>& extra_a, const RUzuzVec3<float>& extra_b, const float& extra_c)
{
    m_color = color;
    m_normal = normal;
    m_roughness = roughness;
    m_kind = kind;
    m_domain = domain;
    m_facing_check = facing_check;
    m_extra_a = extra_a;
    m_extra_b = extra_b;
    m_extra_c = extra_c;
}
