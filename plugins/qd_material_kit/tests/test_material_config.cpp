// The tangent frame of a shading sample's configuration.
#include <gtest/gtest.h>

#include <string>

#include "qd_material_kit/material_config.h"
#include "qd_pbr_core/pbr_material.h"

namespace {

typedef RUzuzVec3<double> Vec;

// The arguments become the first three columns of an otherwise identity matrix; they are the axes
// that the cases call first, second and third.
RUzuzMatrix4x4<double> columns(const Vec& a, const Vec& b, const Vec& c)
{
    RUzuzMatrix4x4<double> m;
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int k = 0; k < 4; ++k) m(r, k) = r == k ? 1.0 : 0.0;
    const Vec* axes[3] = {&a, &b, &c};
    for (unsigned int k = 0; k < 3; ++k) {
        m(0, k) = axes[k]->x;
        m(1, k) = axes[k]->y;
        m(2, k) = axes[k]->z;
    }
    return m;
}

TEST(ComputeTangentFrame, TangentFromTheSecondAxisWithParallelFallbacks)
{
    const RUzuzMatrix4x4<double> identity = columns(Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1));
    const RUzuzMatrix4x4<double> scaled = columns(Vec(3, 0, 0), Vec(0, 2, 0), Vec(0, 0, 4));
    // Only the second axis has a length, so the parallel fallback finds nothing to normalise and
    // must give zero.
    const RUzuzMatrix4x4<double> flat = columns(Vec(0, 0, 0), Vec(0, 1, 0), Vec(0, 0, 0));
    // The tangent is the second axis crossed with the normal, at unit length: for the scaled axes
    // (0, 2, 0) x (0, 0, 1) = (2, 0, 0), giving (1, 0, 0). A zero normal has no positive dot
    // product with the second axis, so it takes the first axis, as an opposed normal does.
    struct Case {
        const char* what;
        const RUzuzMatrix4x4<double>* world;
        Vec normal;
        Vec tangent;
    } cases[] = {
        {"crossed", &identity, Vec(0, 0, 1), Vec(1, 0, 0)},
        {"crossed, scaled axes", &scaled, Vec(0, 0, 1), Vec(1, 0, 0)},
        {"along the second axis: the third", &identity, Vec(0, 1, 0), Vec(0, 0, 1)},
        {"against the second axis: the first", &identity, Vec(0, -1, 0), Vec(1, 0, 0)},
        {"parallel, scaled: normalised", &scaled, Vec(0, 1, 0), Vec(0, 0, 1)},
        {"parallel, no third axis: zero", &flat, Vec(0, 1, 0), Vec(0, 0, 0)},
        {"a zero normal", &identity, Vec(0, 0, 0), Vec(1, 0, 0)},
    };
    for (const Case& c : cases) {
        PbrMaterialConfig config;
        // A marker value: the call must leave the bitangent as it was.
        config.m_bitangent = Vec(7, 8, 9);
        compute_tangent_frame(config, *c.world, c.normal);
        EXPECT_EQ(config.m_tangent, c.tangent) << c.what;
        EXPECT_EQ(config.m_normal, c.normal) << c.what;
        EXPECT_EQ(config.m_bitangent, Vec(7, 8, 9)) << c.what;
    }
}

} // namespace
