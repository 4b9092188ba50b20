#pragma once
// The directional albedo of a material's lobe list for one outgoing
// direction: the lobes' raw values (cosine included) integrated over the
// sphere by stratified directions, each lobe weighted as added and, when
// asked, scaled by its normalisation's factor (the first channel).

#include <cmath>

#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/pbr_normalisation.h"

inline double integrate_lobes(const PbrMaterial& material, const RUzuzVec3<double>& wo, const bool& normalised,
                              const unsigned int& strata = 317)
{
    double sum = 0.0;
    PbrSample sample;
    PbrEval eval;
    for (unsigned int i = 0; i < strata; ++i)
        for (unsigned int j = 0; j < strata; ++j) {
            // Uniform on the sphere: z uniform in [-1, 1], phi in [0, 2 pi).
            const double z = -1.0 + 2.0 * (i + 0.5) / strata;
            const double phi = 2.0 * M_PI * (j + 0.5) / strata;
            const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
            sample.m_ray.set_direction(RUzuzVec3<double>(s * std::cos(phi), s * std::sin(phi), z));
            for (unsigned int k = 0; k < material.get_bxdf_count(); ++k) {
                const PbrBxdf* lobe = material.get_bxdf(k);
                eval.clear();
                if (!lobe->raw_evaluate(wo, sample, nullptr, eval) || !(eval.m_pdf > 0.0f)) continue;
                double value = eval.m_value.x * material.get_bxdf_weight(k);
                if (normalised && lobe->m_normalisation) value *= lobe->m_normalisation->get_factor().x;
                sum += value;
            }
        }
    return sum * 4.0 * M_PI / (static_cast<double>(strata) * strata);
}
