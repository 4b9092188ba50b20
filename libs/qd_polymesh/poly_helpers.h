#pragma once
// Ready-made polygon meshes.

#include "qd_math/ruzuz_vec.h"

class PolyMesh;

class PolyHelpers {
public:
    PolyHelpers() = delete;

    // A sphere or ellipsoid centred on the origin, its polar axis along y:
    // triangle fans at the two poles and quads between, wound outward, a
    // per-point normal map "default", a uv map "parametric" and one shading
    // group "surface". Resolutions below 2 count as 2. Null when the mesh's
    // counts would not fit in 32 bits or its memory cannot be had.
    static PolyMesh* create_poly_sphere(const unsigned int& segments, const unsigned int& rings,
                                        const RUzuzVec3<double>& radii);
};
