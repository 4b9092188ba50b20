#include "qd_material_kit/material_config.h"

#include "qd_pbr_core/pbr_material.h"

namespace {
typedef RUzuzVec3<double> Vec;

constexpr double s_min_length = 1e-8;

Vec column(const RUzuzMatrix4x4<double>& m, const unsigned int& c) { return Vec(m(0, c), m(1, c), m(2, c)); }

// Zero when not longer than 1e-8.
Vec normalised_or_zero(const Vec& v)
{
    const double length = v.length();
    return length > s_min_length ? v / length : Vec(0.0, 0.0, 0.0);
}
} // namespace

void compute_tangent_frame(PbrMaterialConfig& config, const RUzuzMatrix4x4<double>& world, const Vec& normal)
{
    const Vec second = column(world, 1);
    const Vec t = second.cross(normal);
    const double length = t.length();
    if (length > s_min_length) config.m_tangent = t / length;
    else config.m_tangent = normalised_or_zero(column(world, normal.dot(second) > 0.0 ? 2 : 0));
    config.m_normal = normal;
}
