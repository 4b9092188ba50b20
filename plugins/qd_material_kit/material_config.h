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
