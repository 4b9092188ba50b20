#pragma once
// Directional absorptions: a colour a lobe's value is multiplied by that
// depends on the directions (set on a lobe as PbrBxdf::m_absorption).

#include "qd_base/core_scratchpad_object.h"
#include "qd_math/ruzuz_vec.h"

class PbrDirectionalAbsorption : public CoreScratchpadObject {
public:
    typedef RUzuzVec3<double> Vec;

    PbrDirectionalAbsorption() = default;
    ~PbrDirectionalAbsorption() override = default;

    // The colour for outgoing direction wo, incoming direction wi and
    // normal; false, and white, when the term changes nothing.
    virtual bool absorb(const Vec& wo, const Vec& wi, const Vec& normal, RUzuzVec3<float>& color) const = 0;
};

// A thin film over the surface (soap bubbles, oil), colouring by
// interference: the film of index m_ior and m_film_thickness nanometres
// sits over a gap of air of m_air_thickness nanometres; light of 650, 510
// and 475 nm (red, green, blue) meets it at the angle of wo to the normal.
// The film's reflectance R per channel (the two-beam interference of its
// two boundaries) makes the colour
//
//     colour = (1 - power) + power x min(exposure x R / 0.04, 16)
//
// with power clamped to [0, 1] (a film of index 1.5 reflects about 4 % at
// normal incidence). No film (thickness not positive, power not positive,
// index not above 1) or values that are not finite change nothing.
class PbrIridescentAbsorption : public PbrDirectionalAbsorption {
public:
    PbrIridescentAbsorption() = default;

    bool absorb(const Vec& wo, const Vec& wi, const Vec& normal, RUzuzVec3<float>& color) const override;

    float m_power = 0.0f;
    float m_ior = 0.0f;
    float m_film_thickness = 0.0f;
    float m_air_thickness = 0.0f;
    float m_exposure = 0.0f;
};
