#pragma once
// Where a hit lies on a four-corner primitive.
//
// A quad is reported in its unit square, corners 0, 1, 2, 3 at (0, 0),
// (1, 0), (1, 1), (0, 1), and is treated as the two triangles split along
// the diagonal from corner 0 to corner 2: the lower half (0, 1, 2), where
// v <= u, and the upper half (0, 2, 3), where v >= u. The intersection
// writes (u, v) from a half's barycentric weights; the samplers and the
// property evaluators read the half and its weights back. Every mesh with
// quads (polygon, subdivided, tessellated) uses this one encoding, so that
// what one writes the others read.

#include <cstdint>

struct PolyQuadUv {
    static constexpr unsigned int HALF_LOWER = 0;  // corners 0, 1, 2
    static constexpr unsigned int HALF_UPPER = 1;  // corners 0, 2, 3
    // The quad corners of each half, in the half's own order.
    static constexpr unsigned int HALF_CORNERS[2][3] = {{0, 1, 2}, {0, 2, 3}};

    // The square coordinates of a point with barycentric weights b1, b2 of
    // the half's second and third corners; the sums in single precision.
    static void encode(const unsigned int& half, const float& b1, const float& b2, float& u, float& v)
    {
        if (half == HALF_LOWER) {
            u = b1 + b2;
            v = b2;
        } else {
            u = b1;
            v = b1 + b2;
        }
    }

    // The half that holds (u, v): the diagonal (u = v) belongs to the upper
    // half; a NaN coordinate reads as the lower half.
    static unsigned int half_of(const double& u, const double& v) { return v >= u ? HALF_UPPER : HALF_LOWER; }

    // The weights of the half's second and third corners at (u, v); the
    // differences are formed in double and rounded to single precision.
    // The first corner weighs 1 - w1 - w2.
    static void weights(const unsigned int& half, const double& u, const double& v, float& w1, float& w2)
    {
        if (half == HALF_UPPER) {
            w1 = float(u);
            w2 = float(v - u);
        } else {
            w1 = float(u - v);
            w2 = float(v);
        }
    }
};
