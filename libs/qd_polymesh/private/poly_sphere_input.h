#pragma once
// The arrays a polygon sphere is set from.

#include <vector>

#include "qd_base/core_string.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_vec.h"

struct PolySphereInput {
    std::vector<RUzuzVec3<float>> positions;
    std::vector<unsigned int> indices;
    std::vector<unsigned int> counts;
    std::vector<unsigned int> groups;
    std::vector<CoreString> group_names;
    GeometryUvMap uv_map;
    GeometryNormalMap normal_map;  // one unnormalised value per point, no indices
};

// False (the input untouched) when a count would pass 32 bits.
bool make_poly_sphere_input(const unsigned int& segments, const unsigned int& rings, const RUzuzVec3<double>& radii,
                            PolySphereInput& input);
