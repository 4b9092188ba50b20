/*
 * Checks two ways of holding vertex positions. One blends several weighted source buffers on read;
 * the other drops an axis whose value never changes and keeps the rest either as floats or as
 * 16-bit steps inside a bounding box. The tests fill a container, read it back by index or as a
 * whole array, then clear or refill it to show that nothing of the earlier contents stays behind.
 */
#include "qd_geom/geometry_positions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

typedef RUzuzVec3<float> F3;

TEST(GeometryPositionArray, BlendsSourcesInOrderAndClearKeepsCount)
{
    const F3 a[2] = {F3(1, 2, 3), F3(-4, 8, 0.5f)};
    const F3 b[2] = {F3(5, 6, 7), F3(2, -2, 1)};
    GeometryPositionArray one(2);
    one.add_source(a, 1.0f);
    EXPECT_EQ(one[1], a[1]);

    GeometryPositionArray two(2);
    two.add_source(a, 0.25f);
    two.add_source(b, 0.75f);
    for (unsigned int i = 0; i < 2; ++i) {
        // Exact comparison works because these weights and values have short binary forms: x of
        // entry 0 is 1 * 0.25 + 5 * 0.75 = 4 with no rounding.
        const F3 expected = a[i] * 0.25f + b[i] * 0.75f;
        EXPECT_EQ(two[i], expected);
    }
    two.clear();
    EXPECT_EQ(two.get_count(), 2u);
    EXPECT_EQ(two.get_source_count(), 0u);
    two.add_source(b, 2.0f);
    EXPECT_EQ(two.get_source_count(), 1u);
    EXPECT_EQ(two[0], b[0] * 2.0f);

    // A fifth buffer is ignored rather than written past the four places.
    for (int k = 0; k < 4; ++k) two.add_source(a, 1.0f);
    EXPECT_EQ(two.get_source_count(), 4u);
}

TEST(GeometryCompressedVertices, FlatAxesAreNotStored)
{
    CoreArray<F3> plane;
    plane.copy_from(std::initializer_list<F3>({F3(0, 0, 2), F3(1.5f, -3, 2), F3(0.25f, 7, 2)}).begin(), 3);
    for (bool compress : {true, false}) {
        GeometryCompressedVertices v;
        v.copy_from(plane, compress);
        EXPECT_EQ(v.get_component_count(), 2u);
        for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(v[i].z, 2.0f);
    }

    CoreArray<F3> same(4);
    same.fill(F3(1, -2, 3));
    GeometryCompressedVertices v;
    v.copy_from(same, true);
    EXPECT_EQ(v.get_component_count(), 0u);
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(v[i], F3(1, -2, 3));
    // With no varying axis there is nothing to store per point, so the size is that of the object
    // alone.
    EXPECT_EQ(v.get_memory_size(), sizeof(GeometryCompressedVertices));
}

TEST(GeometryCompressedVertices, QuantisedWithinOneStepBelowAndFloatsExact)
{
    const F3 points[] = {F3(0, 0, 0), F3(1, 2, 3)};
    CoreArray<F3> p;
    p.copy_from(points, 2);
    GeometryCompressedVertices q;
    q.copy_from(p, true);
    EXPECT_TRUE(q.is_quantized());
    EXPECT_EQ(q[0], F3(0, 0, 0));
    const F3 back = q[1];
    for (unsigned int a = 0; a < 3; ++a) {
        EXPECT_LE(back[a], points[1][a]);
        // Codes round down, so a value may come back up to one step low but not high; the factor
        // 1.0001 leaves room for float rounding.
        EXPECT_GE(back[a], points[1][a] - q.get_step()[a] * 1.0001f);
    }
    // 2 points, 2 bytes a code, 3 varying axes: 12 bytes beyond the object.
    EXPECT_EQ(q.get_memory_size(), sizeof(GeometryCompressedVertices) + 2 * 2 * 3);

    const F3 odd[] = {F3(0.1f, -1e-7f, 3e8f), F3(-7.3f, 1e-30f, 1.0f / 3.0f)};
    CoreArray<F3> o;
    o.copy_from(odd, 2);
    GeometryCompressedVertices f;
    f.copy_from(o, false);
    CoreArray<F3> out;
    f.get_array(out);
    ASSERT_EQ(out.get_count(), 2u);
    // Bits are compared rather than values, since == would let -0 pass for 0.
    for (unsigned int i = 0; i < 2; ++i)
        for (unsigned int a = 0; a < 3; ++a) EXPECT_EQ(std::bit_cast<uint32_t>(out[i][a]), std::bit_cast<uint32_t>(odd[i][a]));

    // Copies are deep: the source's storage goes and the copy still reads.
    GeometryCompressedVertices copy(f);
    GeometryCompressedVertices assigned;
    assigned = q;
    // Self-assignment must not free the storage it is about to read; the check after q is emptied
    // would show it.
    assigned = assigned;
    f.remove_all();
    q.remove_all();
    EXPECT_EQ(copy[1], odd[1]);
    EXPECT_EQ(assigned[1], back);
}

TEST(GeometryCompressedVertices, ClampsBeforeIntegerConversion)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float offset, inverse; uint16_t code; };
    const Case cases[] = {{nan, 1.0f, 0},      {-1.0f, 1.0f, 0},   {0.99f, 1.0f, 0},     {12.7f, 1.0f, 12},
                          {65535.0f, 1.0f, 65535}, {1e30f, 1e30f, 65535}, {inf, 1.0f, 65535}, {-inf, 1.0f, 0}};
    // Converting a float outside the integer's range is undefined in C++, so the clamp has to come
    // first. 1e30 * 1e30 overflows to infinity and still gives 65535, while NaN gives 0.
    for (const Case& c : cases) EXPECT_EQ(GeometryCompressedVertices::quantize(c.offset, c.inverse), c.code) << c.offset;

    // A position outside the given box is clamped into its steps.
    const F3 points[] = {F3(-5, 0, 0), F3(100, 1, 1)};
    CoreArray<F3> p;
    p.copy_from(points, 2);
    RUzuzBbox3<float> box;
    box.min = F3(0, 0, 0);
    box.max = F3(1, 1, 1);
    GeometryCompressedVertices v;
    v.copy_from(p, box, true);
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_NEAR(v[1].x, 1.0f, 1e-6f);
}

TEST(GeometryCompressedVertices, EmptyAndClearedRestoreOrigin)
{
    GeometryCompressedVertices v;
    EXPECT_EQ(v.get_count(), 0u);
    EXPECT_EQ(v[5], F3(0, 0, 0));
    CoreArray<F3> points(3);
    points.fill(F3(1, 2, 3));
    points[1] = F3(4, 5, 6);
    v.copy_from(points, true);
    EXPECT_EQ(v.get_count(), 3u);
    // Refilling from an empty array must also forget the old box, or index 0 would still read back
    // a position near (1, 2, 3).
    v.copy_from(CoreArray<F3>(), true);
    EXPECT_EQ(v.get_count(), 0u);
    EXPECT_EQ(v[0], F3(0, 0, 0));
    CoreArray<F3> out(2);
    v.get_array(out);
    EXPECT_EQ(out.get_count(), 0u);
}

} // namespace
