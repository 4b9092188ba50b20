#pragma once
// The directional albedo of a material's lobe list for one outgoing
// direction: the lobes' raw values (cosine included) integrated over the
// sphere by stratified directions, each lobe weighted as added and, when
// asked, scaled by its normalisation's factor (the first channel).

#include <cmath>

#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/pbr_normalisation.h"

// The midpoint rule over cells even in the polar angle (weighted by its
// sine) and in azimuth. Cells even in z would stretch a band of 4.5 degrees
// around each pole into one row of samples, and a view along the normal
// puts the peaks of a smooth-ish reflection and refraction right there.
template <class F>
double integrate_directions(const F& f, const unsigned int& theta_strata = 1268, const unsigned int& phi_strata = 317)
{
    double sum = 0.0;
    for (unsigned int i = 0; i < theta_strata; ++i) {
        const double theta = M_PI * (i + 0.5) / theta_strata;
        const double s = std::sin(theta), z = std::cos(theta);
        double row = 0.0;
        for (unsigned int j = 0; j < phi_strata; ++j) {
            const double phi = 2.0 * M_PI * (j + 0.5) / phi_strata;
            row += f(RUzuzVec3<double>(s * std::cos(phi), s * std::sin(phi), z));
        }
        sum += row * s;
    }
    return sum * (M_PI / theta_strata) * (2.0 * M_PI / phi_strata);
}

inline double integrate_lobes(const PbrMaterial& material, const RUzuzVec3<double>& wo, const bool& normalised)
{
    PbrSample sample;
    PbrEval eval;
    return integrate_directions([&](const RUzuzVec3<double>& wi) {
        double sum = 0.0;
        sample.m_ray.set_direction(wi);
        for (unsigned int k = 0; k < material.get_bxdf_count(); ++k) {
            const PbrBxdf* lobe = material.get_bxdf(k);
            eval.clear();
            if (!lobe->raw_evaluate(wo, sample, nullptr, eval) || !(eval.m_pdf > 0.0f)) continue;
            double value = eval.m_value.x * material.get_bxdf_weight(k);
            if (normalised && lobe->m_normalisation) value *= lobe->m_normalisation->get_factor().x;
            sum += value;
        }
        return sum;
    });
}
