/*
 * Fills in and updates the per-material configuration of a shading sample: its frame, its
 * opacities and what it adds to the shared material. The opacity setters keep the material's
 * running totals current by exchanging one configuration's share, so they rely on weight and tint
 * staying as they were when that share was counted. A child configuration writes to the same
 * material as its parent, with a scaled weight and tint. Textured normals are blended first and
 * then go through the same frame computation as plain ones.
 */
#include "qd_material_kit/material_config.h"

#include "qd_pbr_core/pbr_material.h"

namespace {
typedef RUzuzVec3<double> Vec;

constexpr double s_min_length = 1e-8;

Vec column(const RUzuzMatrix4x4<double>& m, const unsigned int& c) { return Vec(m(0, c), m(1, c), m(2, c)); }

// Zero when not longer than 1e-8.
Vec normalised_or_zero(const Vec& v)
{
    // A NaN length fails the comparison too and gives the zero vector.
    const double length = v.length();
    return length > s_min_length ? v / length : Vec(0.0, 0.0, 0.0);
}
} // namespace

void compute_tangent_frame(PbrMaterialConfig& config, const RUzuzMatrix4x4<double>& world, const Vec& normal)
{
    const Vec second = column(world, 1);
    // For unit vectors this length is the sine of the angle between them, so it vanishes when the
    // normal points along or against the second axis. With an identity world, normal (0, 1, 0) has
    // dot product 1 and takes column 2, giving tangent (0, 0, 1), while (0, -1, 0) takes column 0,
    // giving (1, 0, 0).
    const Vec t = second.cross(normal);
    const double length = t.length();
    if (length > s_min_length) config.m_tangent = t / length;
    else config.m_tangent = normalised_or_zero(column(world, normal.dot(second) > 0.0 ? 2 : 0));
    config.m_normal = normal;
}

namespace {
float clamped_opacity(const float& v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

void replace_share(const PbrMaterialConfig& config, RUzuzVec3<float>& own, RUzuzVec3<float>* total,
                   const RUzuzVec3<float>& value)
{
    // With weight 0.5, tint 1 and an opacity going from 1 to 0.25, the total loses 0.5 and gains
    // 0.125.
    const float w = config.m_weight;
    const RUzuzVec3<float>& tint = config.m_tint;
    const RUzuzVec3<float> next(clamped_opacity(value.x), clamped_opacity(value.y), clamped_opacity(value.z));
    if (total) {
        total->x -= w * own.x * tint.x;
        total->y -= w * own.y * tint.y;
        total->z -= w * own.z * tint.z;
        total->x += w * next.x * tint.x;
        total->y += w * next.y * tint.y;
        total->z += w * next.z * tint.z;
    }
    // Stored last, because the subtraction above needs the old opacity.
    own = next;
}
} // namespace

void set_config_opacity(PbrMaterialConfig& config, const RUzuzVec3<float>& opacity)
{
    // Without a material there is no total to maintain, and only the configuration's own opacity
    // changes.
    replace_share(config, config.m_opacity, config.m_material ? &config.m_material->get_opacity() : nullptr, opacity);
}

void set_config_transmission_opacity(PbrMaterialConfig& config, const RUzuzVec3<float>& opacity)
{
    replace_share(config, config.m_transmission_opacity,
                  config.m_material ? &config.m_material->get_transmission_opacity() : nullptr, opacity);
}

void add_config_emission(PbrMaterialConfig& config, const RUzuzVec3<float>& color)
{
    if (!config.m_material) return;
    const float w = config.m_weight;
    RUzuzVec3<float>& emission = config.m_material->get_emission();
    // Weight times colour first, then the tint: the sum's rounding depends on it.
    emission.x += w * color.x * config.m_tint.x;
    emission.y += w * color.y * config.m_tint.y;
    emission.z += w * color.z * config.m_tint.z;
}

PbrMaterialConfig& make_child_config(const PbrMaterialConfig& parent, PbrMaterialConfig& child, const float& factor,
                                     const RUzuzVec3<float>& tint_factor)
{
    child.m_material = parent.m_material;
    child.m_weight = parent.m_weight * factor;
    child.m_tint = RUzuzVec3<float>(parent.m_tint.x * tint_factor.x, parent.m_tint.y * tint_factor.y,
                                    parent.m_tint.z * tint_factor.z);
    // The totals are not touched here, yet the first opacity set on the child takes out a white
    // share of weight x tint. Children with factors 0.25 and 0.75 and white tint factors together
    // account for exactly the parent's white share.
    child.m_opacity = child.m_transmission_opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    child.m_tangent = parent.m_tangent;
    child.m_normal = parent.m_normal;
    child.m_bitangent = parent.m_bitangent;
    return child;
}

void apply_textured_normal(PbrMaterialConfig& config, const RUzuzMatrix4x4<double>& world, const Vec& color,
                           const float& weight)
{
    const double w = weight;
    // The colour is used as a vector as it stands, with no remapping from [0, 1], and w is not
    // clamped. Colour (1, 0, 0) at w = 0.25 over normal (0, 0, 1) gives (0.25, 0, 0.75),
    // normalised to about (0.316, 0, 0.949).
    const Vec n = color * w + config.m_normal * (1.0 - w);
    compute_tangent_frame(config, world, normalised_or_zero(n));
}
