#include "qd_pbr_core/pbr_normalisation.h"

#include <cmath>

namespace {

double held_albedo(const double& a)
{
    if (std::isnan(a) || a > 1.0) return 1.0;
    return a < 1e-4 ? 1e-4 : a;
}

double held_unit(const double& a)
{
    if (!(a > 0.0)) return 0.0;
    return a < 1.0 ? a : 1.0;
}

} // namespace

PbrEnergyNormalisation::Vec PbrEnergyNormalisation::get_factor() const
{
    Vec factor(1.0, 1.0, 1.0);
    if (!(m_strength > 0.0) || !std::isfinite(m_strength)) return factor;
    for (unsigned int c = 0; c < 3; ++c) {
        const double a = held_albedo(m_albedo[c]);
        factor[c] = 1.0 + m_strength * held_unit(m_second_albedo[c]) * (1.0 - a) / a;
    }
    return factor;
}

PbrEnergyNormalisation::Vec PbrBsdfNormalisation::get_factor() const
{
    Vec factor(1.0, 1.0, 1.0);
    if (!(m_strength > 0.0) || !std::isfinite(m_strength)) return factor;
    for (unsigned int c = 0; c < 3; ++c) {
        const double a = held_albedo(held_unit(m_albedo[c]) + held_unit(m_second_albedo[c]));
        factor[c] = 1.0 + m_strength * (1.0 - a) / a;
    }
    return factor;
}
