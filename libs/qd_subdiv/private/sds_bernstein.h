#pragma once
// The cubic and quadratic Bernstein weights and the grid order of a patch's
// sixteen controls, shared by the evaluations at hits. Single precision.

#include "qd_math/ruzuz_vec.h"

namespace sds_bernstein {

// G[i][j] = P[s_grid[j][i]]: i along u, j along v.
constexpr unsigned int s_grid[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};

inline void cubic_weights(const float& x, float* B)
{
    const float s = 1.0f - x;
    B[0] = s * s * s;
    B[1] = 3.0f * x * s * s;
    B[2] = 3.0f * x * x * s;
    B[3] = x * x * x;
}

inline void quadratic_weights(const float& x, float* b)
{
    const float s = 1.0f - x;
    b[0] = s * s;
    b[1] = 2.0f * x * s;
    b[2] = x * x;
}

inline RUzuzVec3<double> to_double(const RUzuzVec3<float>& v)
{
    return RUzuzVec3<double>(static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
}

}  // namespace sds_bernstein
