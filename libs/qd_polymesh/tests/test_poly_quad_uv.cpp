// The quad (u, v) encoding: what a half writes reads back as that half with
// the same weights, and the diagonal belongs to the upper half.
#include <gtest/gtest.h>

#include <cmath>

#include "qd_polymesh/poly_quad_uv.h"

namespace {

TEST(PolyQuadUv, EachHalfReadsBackItsOwnWeights)
{
    struct Case {
        unsigned int half;
        float b1, b2;
        float u, v;
    } cases[] = {
        {PolyQuadUv::HALF_LOWER, 0.5f, 0.25f, 0.75f, 0.25f},  // (0.75, 0.25) lies in (0, 1, 2)
        {PolyQuadUv::HALF_UPPER, 0.25f, 0.5f, 0.25f, 0.75f},  // (0.25, 0.75) lies in (0, 2, 3)
        {PolyQuadUv::HALF_UPPER, 0.5f, 0.0f, 0.5f, 0.5f},     // on the diagonal
        {PolyQuadUv::HALF_LOWER, 1.0f, 0.0f, 1.0f, 0.0f},     // corner 1
        {PolyQuadUv::HALF_UPPER, 0.0f, 1.0f, 0.0f, 1.0f},     // corner 3
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.u);
        float u, v;
        PolyQuadUv::encode(row.half, row.b1, row.b2, u, v);
        EXPECT_EQ(u, row.u);
        EXPECT_EQ(v, row.v);
        const unsigned int half = PolyQuadUv::half_of(u, v);
        EXPECT_EQ(half, row.half);
        float w1, w2;
        PolyQuadUv::weights(half, u, v, w1, w2);
        EXPECT_EQ(w1, row.b1);
        EXPECT_EQ(w2, row.b2);
    }
    // The lower half's diagonal points are read as the upper half's.
    float u, v, w1, w2;
    PolyQuadUv::encode(PolyQuadUv::HALF_LOWER, 0.0f, 0.5f, u, v);
    ASSERT_EQ(PolyQuadUv::half_of(u, v), PolyQuadUv::HALF_UPPER);
    PolyQuadUv::weights(PolyQuadUv::HALF_UPPER, u, v, w1, w2);
    EXPECT_EQ(w1, 0.5f);  // the same point: halfway along the diagonal
    EXPECT_EQ(w2, 0.0f);
    EXPECT_EQ(PolyQuadUv::half_of(std::nan(""), 0.5), PolyQuadUv::HALF_LOWER);
}

} // namespace
