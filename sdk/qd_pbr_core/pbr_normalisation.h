#pragma once
// Energy normalisations: a rough lobe loses the light that leaves after
// more than one bounce between its microfacets; a normalisation set on the
// lobe (PbrBxdf::m_normalisation) gives it back as a factor on the lobe's
// value, from the lobe's directional albedo (the tables of pbr_lut.h):
//
//     factor = 1 + strength x second x (1 - albedo) / albedo, per channel
//
// where the second albedo is the Fresnel term's mean albedo (1 without a
// Fresnel term). For a BSDF the first albedo is that of its reflection side
// and the second that of its transmission side, and the factor is
// 1 + strength x (1 - a) / a with a their sum. Albedos are held to
// [1e-4, 1] (NaN counts as 1) and a strength that is not positive gives 1,
// so the factor is finite and at least 1. The strength is set by assignment
// before or after configure.

#include "qd_base/core_scratchpad_object.h"
#include "qd_math/ruzuz_vec.h"

class PbrEnergyNormalisation : public CoreScratchpadObject {
public:
    typedef RUzuzVec3<double> Vec;

    PbrEnergyNormalisation() = default;
    ~PbrEnergyNormalisation() override = default;

    void configure(const Vec& albedo, const Vec& second_albedo)
    {
        m_albedo = albedo;
        m_second_albedo = second_albedo;
    }
    const Vec& get_albedo() const { return m_albedo; }
    const Vec& get_second_albedo() const { return m_second_albedo; }
    virtual Vec get_factor() const;

    double m_strength = 0.0;

protected:
    Vec m_albedo = Vec(1.0, 1.0, 1.0);
    Vec m_second_albedo = Vec(1.0, 1.0, 1.0);
};

class PbrBrdfNormalisation : public PbrEnergyNormalisation {
public:
    PbrBrdfNormalisation() = default;
};

class PbrBtdfNormalisation : public PbrEnergyNormalisation {
public:
    PbrBtdfNormalisation() = default;
};

class PbrBsdfNormalisation : public PbrEnergyNormalisation {
public:
    PbrBsdfNormalisation() = default;
    Vec get_factor() const override;
};
