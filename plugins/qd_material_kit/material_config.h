#pragma once
// What physical materials share while they configure a shading sample.

#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

struct PbrMaterialConfig;

// The configuration's normal, and as its tangent the second world axis
// crossed with the normal, normalised; when those two are parallel (the
// product not longer than 1e-8), the third axis when the normal points
// along the second, else the first, normalised (zero when degenerate).
// The third frame vector is left alone.
void compute_tangent_frame(PbrMaterialConfig& config, const RUzuzMatrix4x4<double>& world,
                           const RUzuzVec3<double>& normal);

// The configuration's own opacity, clamped to [0, 1] per channel (below 0
// or not a number gives 0), with the material's running total kept equal
// to the sum over its configurations of weight x tint x opacity: the old
// share is taken out and the new one added.
void set_config_opacity(PbrMaterialConfig& config, const RUzuzVec3<float>& opacity);
// The same for the transmission opacity and its total.
void set_config_transmission_opacity(PbrMaterialConfig& config, const RUzuzVec3<float>& opacity);
// Adds weight x tint x color to the material's emission.
void add_config_emission(PbrMaterialConfig& config, const RUzuzVec3<float>& color);
// The configuration a material hands to one it is made of: the parent's
// material and frame, weight x factor, tint x tint_factor per channel, and
// white opacities of its own; returns child.
PbrMaterialConfig& make_child_config(const PbrMaterialConfig& parent, PbrMaterialConfig& child, const float& factor,
                                     const RUzuzVec3<float>& tint_factor);
// n = w c + (1 - w) N, N the configuration's normal, normalised (zero when
// not longer than 1e-8), then the frame of n.
void apply_textured_normal(PbrMaterialConfig& config, const RUzuzMatrix4x4<double>& world,
                           const RUzuzVec3<double>& color, const float& weight);
