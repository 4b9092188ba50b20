#pragma once
// What a material gives of the medium inside it at one sample: how dense it
// is, how much of what it meets it scatters, what it emits and the
// direction its scattering favours. All zero when made and after clear.

#include "qd_math/ruzuz_vec.h"

struct VolumeProperties {
    RUzuzVec3<float> m_density;     // extinction per unit length, per channel
    RUzuzVec3<float> m_scattering;  // the share of the extinction that scatters, per channel
    RUzuzVec3<float> m_emission;
    float m_anisotropy = 0.0f;  // -1 backward ... 1 forward

    void clear() { *this = VolumeProperties(); }
};
