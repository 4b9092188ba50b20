/*
 * Tints a lobe by thin-film interference: the angle of wo gives a path difference, that gives a
 * phase per wavelength, and the phase scales a reflectance taken from PbrFresnelHelpers. The
 * incoming direction plays no part, and the colour is set to white before any early return.
 */
#include "qd_pbr_core/pbr_absorption.h"

#include <cmath>

#include "qd_pbr_core/pbr_fresnel.h"

bool PbrIridescentAbsorption::absorb(const Vec& wo, const Vec&, const Vec& normal, RUzuzVec3<float>& color) const
{
    color = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    const double power = m_power, ior = m_ior, film = m_film_thickness, air = m_air_thickness, exposure = m_exposure;
    if (!std::isfinite(power) || !std::isfinite(ior) || !std::isfinite(film) || !std::isfinite(air) ||
        !std::isfinite(exposure))
        return false;
    if (!(power > 0.0) || !(film > 0.0) || !(ior > 1.0)) return false;
    const double p = power < 1.0 ? power : 1.0;
    double ci = std::fabs(wo.dot(normal));
    if (!(ci <= 1.0)) ci = 1.0;
    // With ior above 1 this stays below 1, so the root on the next line needs no clamp.
    const double sin2_t = (1.0 - ci * ci) / (ior * ior);
    const double ct = std::sqrt(1.0 - sin2_t);
    // Both boundaries reflect alike (air on either side), the second with a
    // half-wave shift; the air gap lengthens the path between them.
    const double r = PbrFresnelHelpers::compute_dielectric_reflectance(ci, ior);
    const double path = 2.0 * (ior * film * ct + (air > 0.0 ? air * ci : 0.0));
    static const double s_wavelengths[3] = {650.0, 510.0, 475.0};
    for (unsigned int c = 0; c < 3; ++c) {
        const double phase = 6.283185307179586 * path / s_wavelengths[c];
        // With r 0.04 and cos(phase) -1 this is 0.16 / 1.0816, about 0.148, a tint of about 3.7 at
        // exposure 1.
        const double film_r = 2.0 * r * (1.0 - std::cos(phase)) / (1.0 + r * r - 2.0 * r * std::cos(phase));
        double tint = exposure * film_r / 0.04;
        // The negated test also turns a NaN tint into 0.
        if (!(tint > 0.0)) tint = 0.0;
        if (tint > 16.0) tint = 16.0;
        color[c] = static_cast<float>((1.0 - p) + p * tint);
    }
    return true;
}
