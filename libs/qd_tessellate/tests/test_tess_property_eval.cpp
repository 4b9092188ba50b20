// Evaluation of tessellated properties at hits: per-vertex values on the two
// triangles of a quad with their derivatives, tessellated vertices' own
// items (through the quad's corner for an indexed property), per source
// polygon and constant values, both flavours, capacities and null outputs,
// and the hits and samples that give nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tess_property_fixture.h"

namespace {

using namespace tess_property_fixture;

// A property of one value per item whose items are set directly: the items
// of a one-quad-per-patch base are its corners.
struct Corners {
    // Level 1 turns the triangle cage into patches of one quad each, so a primitive index is also
    // a patch index, and setting four items fixes every value inside primitive 0.
    Scene scene{triangle_cage(), 1, SdsMeshGeometry::INTERPOLATION_LINEAR};
    unsigned int quad[4];

    // quad[k] is the base vertex index of corner k of patch 0. Tests also pass these indices as
    // the hit vertex, so item and vertex share one numbering here.
    Corners()
    {
        for (unsigned int k = 0; k < 4; ++k) quad[k] = scene.base.get_patch_corner_indices()[k];
    }
    // Items of primitive 0's corners set to the given values, the rest 0.
    std::unique_ptr<ResourceProperty> items(const VT& type, const std::vector<std::vector<double>>& by_corner) const
    {
        // There is one item per vertex below the edge vertex offset. The element count comes from
        // the first row of by_corner, which therefore has to hold four rows of equal width.
        Items all(scene.base.get_edge_vertices_offset(), std::vector<double>(by_corner[0].size(), 0.0));
        for (unsigned int k = 0; k < 4; ++k) all[quad[k]] = by_corner[k];
        return resource_testing::values(type, all);
    }
};

// Builds a property of one element per item straight from 64-bit patterns. Going through Items
// would pass each value through a double, which rounds integers above 2^53. The type has to be a
// 64-bit one.
std::unique_ptr<ResourceProperty> raw_64(const VT& type, const std::vector<uint64_t>& items)
{
    auto p = std::make_unique<ResourceProperty>();
    p->init(type, 1, unsigned(items.size()));
    for (unsigned int i = 0; i < items.size(); ++i) p->set_item_values(i, &items[i], 1);
    return p;
}

// ---- Interpolated --------------------------------------------------------------

TEST(TessellationPropertyInterpolated, TrianglesOfTheQuadTable)
{
    // The quad splits along V0-V2. With u > v the value is V0 + u(V1 - V0) + v(V2 - V1), otherwise
    // V0 + u(V2 - V3) + v(V3 - V0). For corners 1, 2, 4, 8 the derivatives are (1, 2) on the first
    // triangle and (-4, 7) on the second. Points with u == v belong to the second: (0.5, 0.5)
    // gives 1 - 2 + 3.5 = 2.5. Nothing is clamped: (1.5, 0.25) gives 1 + 1.5 + 0.5 = 3.
    Corners f;
    // The 64-bit integer columns are the double results truncated toward zero, so 1.5 becomes 1,
    // -1.5 becomes -1 and -0.75 becomes 0. Derivatives are truncated the same way, after the
    // difference is taken: a slope of 0.75 reads 0, one of -1.5 reads -1.
    const struct {
        const char* what;
        VT type;
        std::vector<double> corners;  // V0 .. V3
        double u, v;
        double value;
        long long value64;
        double du, dv;
        long long du64, dv64;
    } cases[] = {
        {"corner 0", ResourceProperty::FLOAT_64, {1, 2, 4, 8}, 0, 0, 1, 1, -4, 7, -4, 7},
        {"corner 1", ResourceProperty::FLOAT_64, {1, 2, 4, 8}, 1, 0, 2, 2, 1, 2, 1, 2},
        {"corner 2", ResourceProperty::FLOAT_64, {1, 2, 4, 8}, 1, 1, 4, 4, -4, 7, -4, 7},
        {"corner 3", ResourceProperty::FLOAT_64, {1, 2, 4, 8}, 0, 1, 8, 8, -4, 7, -4, 7},
        {"diagonal", ResourceProperty::FLOAT_64, {1, 2, 4, 8}, 0.5, 0.5, 2.5, 2, -4, 7, -4, 7},
        {"extrapolated", ResourceProperty::FLOAT_64, {1, 2, 4, 8}, 1.5, 0.25, 3.0, 3, 1, 2, 1, 2},
        {"int8 1.5", ResourceProperty::INT_8, {1, 2, 2, 0}, 0.5, 0.25, 1.5, 1, 1, 0, 1, 0},
        {"int8 -1.5", ResourceProperty::INT_8, {-1, -2, -2, 0}, 0.5, 0.25, -1.5, -1, -1, 0, -1, 0},
        {"uint32 du", ResourceProperty::UINT_32, {5, 3, 3, 0}, 0.5, 0.25, 4.0, 4, -2, 0, -2, 0},
        {"uint64 du", ResourceProperty::UINT_64, {5, 3, 3, 0}, 0.5, 0.25, 4.0, 4, -2, 0, -2, 0},
        {"uint16 wide du",
         ResourceProperty::UINT_16,
         {0, 65535, 65535, 0},
         0.5,
         0.25,
         32767.5,
         32767,
         65535,
         0,
         65535,
         0},
        // Differences of 32-bit values are exact, not wrapped to 32 bits.
        {"int32 wide du", ResourceProperty::INT_32, {-2e9, 2e9, 2e9, 0}, 0.5, 0.25, 0.0, 0, 4e9, 0, 4000000000,
         0},
        {"uint32 wide du", ResourceProperty::UINT_32, {4e9, 0, 0, 0}, 0.5, 0.25, 2e9, 2000000000, -4e9, 0,
         -4000000000, 0},
        {"float 0.75", ResourceProperty::FLOAT_32, {0, 0.75, 0.75, 0}, 0.5, 0.25, 0.375, 0, 0.75, 0, 0, 0},
        {"float -1.5", ResourceProperty::FLOAT_32, {0, -1.5, -1.5, 0}, 0.5, 0.25, -0.75, 0, -1.5, 0, -1, 0},
        {"half", ResourceProperty::FLOAT_16, {0, 2.5, 2.5, 0}, 0.5, 0.25, 1.25, 1, 2.5, 0, 2, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The final false leaves the tessellated sample unset, so the init below supplies the only
        // values evaluated. The zero scalars merely give the source property its type and shape.
        Chain c = chain(f.scene, vertex_kind, k.type, scalars({0, 0, 0}), {}, 1, false);
        std::vector<std::vector<double>> by_corner;
        for (const double& v : k.corners) by_corner.push_back({v});
        auto values = f.items(k.type, by_corner);
        ASSERT_TRUE(c.tess->init(0, values.get(), nullptr));
        // Room for four elements with only one in the property, so the entries behind the first
        // show whether evaluation stays within the element count.
        const Result r = evaluate(*c.tess, hit(0, k.u, k.v), 4);
        ASSERT_EQ(r.n, 1u);
        ASSERT_EQ(r.n64, 1u);
        EXPECT_DOUBLE_EQ(r.value[0], k.value);
        EXPECT_EQ(r.value64[0], k.value64);
        EXPECT_DOUBLE_EQ(r.du[0], k.du);
        EXPECT_DOUBLE_EQ(r.dv[0], k.dv);
        EXPECT_EQ(r.du64[0], k.du64);
        EXPECT_EQ(r.dv64[0], k.dv64);
        // Only u and v span the quad, so the third derivative is zero in both flavours.
        EXPECT_EQ(r.dw[0], 0.0);
        EXPECT_EQ(r.dw64[0], 0);
        // -7 is the value the outputs hold before the call; finding it here proves that nothing
        // was written past the single element.
        EXPECT_EQ(r.value[1], -7.0);
    }
}

TEST(TessellationPropertyInterpolated, VertexHitsTakeTheVertexItem)
{
    Corners f;
    // Doubles near 2^60 are 256 apart, so double(big) drops the final 1. The double flavour
    // expects that rounded value, while the integer flavour must return big exactly and so cannot
    // be derived from the double.
    const long long big = (1ll << 60) + 1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A value with no 64-bit integer counterpart, NaN or 1e300, reads as the smallest long long in
    // the integer flavour, while the double flavour passes it through unchanged.
    const struct {
        const char* what;
        VT type;
        double stored;
        double value;
        long long value64;
    } cases[] = {
        {"half 2.5", ResourceProperty::FLOAT_16, 2.5, 2.5, 2},
        {"half -2.5", ResourceProperty::FLOAT_16, -2.5, -2.5, -2},
        {"float NaN", ResourceProperty::FLOAT_32, nan, nan, std::numeric_limits<long long>::min()},
        {"double out of range", ResourceProperty::FLOAT_64, 1e300, 1e300, std::numeric_limits<long long>::min()},
        {"int64 above 2^53", ResourceProperty::INT_64, double(big), double(big), big},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Chain c = chain(f.scene, vertex_kind, k.type, scalars({0, 0, 0}), {}, 1, false);
        std::unique_ptr<ResourceProperty> values;
        // The 64-bit integer goes in as raw bits, since the double table would already have lost
        // its lowest bit before evaluation.
        if (k.type == ResourceProperty::INT_64) {
            std::vector<uint64_t> raw(f.scene.base.get_edge_vertices_offset(), 0);
            raw[f.quad[2]] = uint64_t(big);
            values = raw_64(k.type, raw);
        } else {
            // Only corner 2 is nonzero, so a result blended from other corners, or taken from the
            // wrong one, would differ from the stored value.
            values = f.items(k.type, {{0}, {0}, {k.stored}, {0}});
        }
        ASSERT_TRUE(c.tess->init(0, values.get(), nullptr));
        // Whatever u and v say.
        const Result r = evaluate(*c.tess, hit(0, 0.1, 0.9, f.quad[2]), 4);
        ASSERT_EQ(r.n, 1u);
        // NaN compares unequal to itself, so it needs its own check.
        if (std::isnan(k.value))
            EXPECT_TRUE(std::isnan(r.value[0]));
        else
            EXPECT_EQ(r.value[0], k.value);
        EXPECT_EQ(r.value64[0], k.value64);
        // At a vertex the stored item is returned without choosing a triangle, so the derivatives
        // are zero rather than the slope of a neighbouring triangle.
        EXPECT_EQ(r.du[0], 0.0);
        EXPECT_EQ(r.dv64[0], 0);
        EXPECT_EQ(r.dw[0], 0.0);
    }
}

TEST(TessellationPropertyInterpolated, TextTypesAreTheirIntegerTwins)
{
    Corners f;
    const std::vector<std::vector<double>> by_corner = {{3, 100}, {-4, 200}, {9, 7}, {1, 2}};
    for (const auto& pair : {std::make_pair(ResourceProperty::CHAR, ResourceProperty::INT_8),
                             std::make_pair(ResourceProperty::WCHAR, ResourceProperty::UINT_16)}) {
        // Both chains and both value sets are built alike except for the type, so any difference
        // in the results comes from how the type is dispatched.
        Chain text = chain(f.scene, vertex_kind, pair.first, Items(3, {0, 0}), {}, 1, false);
        Chain twin = chain(f.scene, vertex_kind, pair.second, Items(3, {0, 0}), {}, 1, false);
        auto a = f.items(pair.first, by_corner), b = f.items(pair.second, by_corner);
        ASSERT_TRUE(text.tess->init(0, a.get(), nullptr));
        ASSERT_TRUE(twin.tess->init(0, b.get(), nullptr));
        // (0.7, 0.2) lies on the triangle with u > v and (0.2, 0.7) on the other, so both formulas
        // run for each pair of types.
        for (const auto& uv : {std::make_pair(0.7, 0.2), std::make_pair(0.2, 0.7)}) {
            const Result x = evaluate(*text.tess, hit(0, uv.first, uv.second)),
                         y = evaluate(*twin.tess, hit(0, uv.first, uv.second));
            ASSERT_EQ(x.n, 2u);
            EXPECT_EQ(x.n, y.n);
            EXPECT_EQ(x.value, y.value);
            EXPECT_EQ(x.du64, y.du64);
            EXPECT_EQ(x.dv, y.dv);
        }
    }
}

TEST(TessellationPropertyInterpolated, CapacityAndNullOutputs)
{
    Corners f;
    Chain c = chain(f.scene, vertex_kind, ResourceProperty::FLOAT_32, Items(3, {0, 0, 0}), {}, 1, false);
    auto values = f.items(ResourceProperty::FLOAT_32, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}});
    ASSERT_TRUE(c.tess->init(0, values.get(), nullptr));
    // Runs every count through both paths, interpolation for NONE and the direct item read for a
    // corner vertex, as each must apply the capacity itself.
    for (const unsigned int& vertex : {NONE, f.quad[1]}) {
        SCOPED_TRACE(vertex);
        const struct {
            unsigned int capacity, n;
        } counts[] = {{0, 0}, {2, 2}, {3, 3}, {5, 3}};
        // The returned count is the smaller of the capacity and the three elements. Index k.n is
        // the first entry that must stay untouched: for capacity 2 that is element 2, although the
        // property has a value for it.
        for (const auto& k : counts) {
            const Result r = evaluate(*c.tess, hit(0, 0.6, 0.3, vertex), k.capacity);
            EXPECT_EQ(r.n, k.n);
            EXPECT_EQ(r.n64, k.n);
            EXPECT_EQ(r.value[k.n], -7.0);
            EXPECT_EQ(r.du[k.n], -7.0);
            EXPECT_EQ(r.dw64[k.n], -7);
        }
        const CtxEval ctx;
        // A bare nullptr would fit both the double and the long long overload, so the cast picks
        // one. The count is still 3 when there is nowhere to write.
        EXPECT_EQ(c.tess->evaluate(ctx, hit(0, 0.6, 0.3, vertex), 0, (double*)nullptr, nullptr, nullptr, nullptr, 4),
                  3u);
        long long dv[4] = {-7, -7, -7, -7};
        // Here the type of dv selects the integer overload, and the null outputs around it must be
        // skipped one by one.
        EXPECT_EQ(c.tess->evaluate(ctx, hit(0, 0.6, 0.3, vertex), 0, nullptr, nullptr, dv, nullptr, 4), 3u);
        // At (0.6, 0.3) dv is V2 - V1, which is 7 - 4 = 3 for element 0. The vertex hit has no
        // slope, hence 0.
        EXPECT_EQ(dv[0], vertex == NONE ? 3 : 0);
        EXPECT_EQ(dv[3], -7);
    }
}

TEST(TessellationPropertyInterpolated, HitsWithoutAPatchOrValuesGiveNothing)
{
    // Patch 1 misses a corner; 2 patches of 4 quads each.
    Scene scene(pair_cage(), 1, SdsMeshGeometry::INTERPOLATION_LINEAR, {6});
    // NONE as the inner index marks a patch that was not tessellated; the hits below on primitives
    // 4 to 7 would fall on it.
    ASSERT_EQ(scene.base.get_patch_inner_indices()[1], NONE);
    // With four quads per patch the patch is primitive / 4: primitive 5 lies on patch 1, primitive
    // 3 on patch 0, and primitive 8 would need a patch 2.
    Chain c = chain(scene, vertex_kind, ResourceProperty::FLOAT_64, Items(6, {1.0, 2.0}));
    expect_untouched(evaluate(*c.tess, hit(5, 0.2, 0.4)));  // untessellated patch
    expect_untouched(evaluate(*c.tess, hit(8, 0.2, 0.4)));  // past the patches
    expect_untouched(evaluate(*c.tess, hit(NONE, 0.2, 0.4)));
    // The same chain answers on the intact patch, so the empty results around it come from the hit
    // or the sample and not from missing values.
    EXPECT_EQ(evaluate(*c.tess, hit(3, 0.2, 0.4)).n, 2u);
    expect_untouched(evaluate(*c.tess, hit(3, 0.2, 0.4), 4, 1));  // past the samples
    // A sample never stored.
    Chain empty = chain(scene, vertex_kind, ResourceProperty::FLOAT_64, Items(6, {1.0, 2.0}), {}, 1, false);
    expect_untouched(evaluate(*empty.tess, hit(3, 0.2, 0.4)));
    // A mesh never set (no quads per patch).
    TessellationMesh unset;
    // Primitives are mapped to patches by the quad count per patch, which is zero here, so
    // evaluation has to give up before it divides by it.
    TessellationMeshProperty unbound(unset, *c.sds);
    expect_untouched(evaluate(unbound, hit(3, 0.2, 0.4)));
}

// An indexed property's vertex hit takes the item of the quad corner that
// holds the vertex in its own numbering: the seam side of the hit quad.
TEST(TessellationPropertyInterpolated, IndexedVertexHitsReadTheirSideOfASeam)
{
    Scene scene(pair_cage(), 1, SdsMeshGeometry::INTERPOLATION_LINEAR);
    // Eight indices, one per polygon corner, share no item between the two polygons. Polygon 0
    // reads 10 to 13 and polygon 1 reads 14 to 17, so the values jump across their common edge.
    const std::vector<unsigned int> split = {0, 1, 2, 3, 4, 5, 6, 7};
    Items values;
    for (unsigned int i = 0; i < 8; ++i) values.push_back({10.0 + i});
    Chain c = chain(scene, vertex_kind, ResourceProperty::FLOAT_64, values, split);
    // Primitive 4 is quad 0 of patch 1, whose corner 0 is cage vertex 1 (value 4 there).
    unsigned int v[4], g[4];
    // Fetches the vertices of the hit quad in the base mesh numbering, the one a hit's vertex
    // index uses. The check below confirms that corner 0 really is the shared cage vertex.
    Probe::quad(scene.base, 1, 0, v, g);
    ASSERT_EQ(v[0], 1u);
    Result r = evaluate(*c.tess, hit(4, 0.7, 0.2, 1));
    ASSERT_EQ(r.n, 1u);
    EXPECT_EQ(r.value[0], 14.0);
    EXPECT_EQ(r.du[0], 0.0);
    // On patch 0 the same vertex is its corner 1 (value 1).
    r = evaluate(*c.tess, hit(1, 0.7, 0.2, 1));
    EXPECT_EQ(r.value[0], 11.0);
    // An edge vertex of the quad: its corner's item; a vertex the quad
    // does not hold: interpolated as without one.
    const Result corner = evaluate(*c.tess, hit(4, 1.0, 0.0));
    r = evaluate(*c.tess, hit(4, 0.3, 0.1, v[1]));
    EXPECT_EQ(r.value[0], corner.value[0]);
    EXPECT_EQ(r.du[0], 0.0);
    const Result plain = evaluate(*c.tess, hit(4, 0.7, 0.2));
    r = evaluate(*c.tess, hit(4, 0.7, 0.2, 0));
    EXPECT_EQ(r.value[0], plain.value[0]);
    EXPECT_EQ(r.du[0], plain.du[0]);
    // A nonzero slope proves that the hit above was interpolated: a vertex read would have
    // returned zero derivatives.
    EXPECT_NE(plain.du[0], 0.0);
}

// ---- Per face and constant --------------------------------------------------------

TEST(TessellationPropertyPerFace, QuadsTakeTheirPolygonsItem)
{
    Scene scene(strip(10), 1);
    ASSERT_EQ(scene.base.get_patch_primitive_count(), 4u);
    Items items;
    // The three elements differ in offset and sign, so a mix-up of polygon or element shows.
    // Polygon 9 holds 109, 9 and -9.
    for (unsigned int p = 0; p < 10; ++p) items.push_back({100.0 + p, double(p), -double(p)});
    Chain c = chain(scene, polygon_kind, ResourceProperty::INT_32, items);
    // The polygon is primitive / 4: 3 is the last quad of polygon 0, 4 the first of polygon 1, and
    // 39 the last of polygon 9.
    const struct {
        unsigned int primitive, polygon;
    } cases[] = {{0, 0}, {3, 0}, {4, 1}, {39, 9}};
    for (const auto& k : cases) {
        const Result r = evaluate(*c.tess, hit(k.primitive, 0.3, 0.6), 4);
        ASSERT_EQ(r.n, 3u) << k.primitive;
        EXPECT_EQ(r.value[0], 100.0 + k.polygon);
        // The cast comes before the minus because negating the unsigned polygon number would wrap
        // around.
        EXPECT_EQ(r.value64[2], -(long long)k.polygon);
        EXPECT_EQ(r.du[2], 0.0);
        EXPECT_EQ(r.dw64[2], 0);
        EXPECT_EQ(r.value[3], -7.0);
    }
    // 40 / 4 = 10 is one past the last polygon; the next line asks for sample 1 when only sample 0
    // exists.
    expect_untouched(evaluate(*c.tess, hit(40, 0.3, 0.6)));
    expect_untouched(evaluate(*c.tess, hit(3, 0.3, 0.6), 4, 1));
    // Capacity 2 and 5; values null with derivatives given.
    EXPECT_EQ(evaluate(*c.tess, hit(5, 0.3, 0.6), 2).n, 2u);
    EXPECT_EQ(evaluate(*c.tess, hit(5, 0.3, 0.6), 5).n, 3u);
    // One row each for du, dv and dw, with four entries so that the last can show a write beyond
    // the three elements.
    double d[3][4];
    for (auto& a : d)
        for (double& x : a) x = -7.0;
    EXPECT_EQ(c.tess->evaluate(CtxEval(), hit(5, 0.3, 0.6), 0, (double*)nullptr, d[0], d[1], d[2], 4), 3u);
    for (auto& a : d) {
        EXPECT_EQ(a[2], 0.0);
        EXPECT_EQ(a[3], -7.0);
    }
    // Values with fewer items than polygons.
    auto one = resource_testing::values(ResourceProperty::INT_32, {{1.0}});
    // Storing sample 0 again replaces its values. The element count then follows the new property,
    // so polygon 0 gives one element, and polygon 1 has no item to read.
    ASSERT_TRUE(c.tess->init(0, one.get(), nullptr));
    EXPECT_EQ(evaluate(*c.tess, hit(0, 0.3, 0.6)).n, 1u);
    expect_untouched(evaluate(*c.tess, hit(4, 0.3, 0.6)));
}

TEST(TessellationPropertyPerFace, SubdividedPolygonsIndicesAndItemCounts)
{
    // A triangle (3 patches) and a quad (4 patches after the subdivision).
    Cage cage = with_positions(cage_of(5, {{0, 1, 2}, {1, 3, 4, 2}}), 3);
    Scene scene(cage, 1);
    ASSERT_EQ(scene.base.get_patch_count(), 7u);
    ASSERT_EQ(scene.base.get_patch_primitive_count(), 1u);
    // The items differ in length, three elements for the triangle and one for the quad, so the
    // count has to come from the polygon that was hit.
    Chain c = chain(scene, polygon_kind, ResourceProperty::FLOAT_32, {{1.5, 2.5, 3.5}, {-1.5}});
    // One quad per patch makes the primitive index the patch index. Patches 0 to 2 come from the
    // triangle and 3 to 6 from the quad, so dividing by a fixed number cannot find the polygon.
    for (unsigned int p = 0; p < 7; ++p) {
        const Result r = evaluate(*c.tess, hit(p, 0.5, 0.5));
        ASSERT_EQ(r.n, p < 3 ? 3u : 1u) << p;
        EXPECT_EQ(r.value[0], p < 3 ? 1.5 : -1.5);
        EXPECT_EQ(r.value64[0], p < 3 ? 1 : -1);
    }
    // Seven indices match the 3 + 4 polygon corners. Per polygon values are looked up by polygon,
    // and a property that carries indices is expected to give nothing.
    Chain indexed = chain(scene, polygon_kind, ResourceProperty::FLOAT_32, {{1.5}, {2.5}}, {0, 1, 0, 1, 0, 1, 0});
    expect_untouched(evaluate(*indexed.tess, hit(0, 0.5, 0.5)));
}

TEST(TessellationPropertyPerFace, ConversionsAndTextTypes)
{
    Scene scene(pair_cage(), 1);
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    Chain u64 = chain(scene, polygon_kind, ResourceProperty::UINT_64, {{0}, {0}}, {}, 1, false);
    auto values = raw_64(ResourceProperty::UINT_64, {top, top});
    ASSERT_TRUE(u64.tess->init(0, values.get(), nullptr));
    Result r = evaluate(*u64.tess, hit(6, 0.5, 0.5));
    // 2^64 - 1 has no exact double. Both the conversion and this literal round to 2^64, so they
    // compare equal.
    EXPECT_EQ(r.value[0], 18446744073709551615.0);
    // The integer flavour is signed, so the all-ones pattern of the unsigned value comes back as
    // -1.
    EXPECT_EQ(r.value64[0], -1);
    // The same bits under a signed type are -1 in both flavours, which shows that the double
    // conversion follows the signedness of the type.
    Chain i64 = chain(scene, polygon_kind, ResourceProperty::INT_64, {{0}, {0}}, {}, 1, false);
    auto signed_values = raw_64(ResourceProperty::INT_64, {top, top});
    ASSERT_TRUE(i64.tess->init(0, signed_values.get(), nullptr));
    r = evaluate(*i64.tess, hit(6, 0.5, 0.5));
    EXPECT_EQ(r.value[0], -1.0);
    EXPECT_EQ(r.value64[0], -1);
    for (const auto& pair : {std::make_pair(ResourceProperty::CHAR, ResourceProperty::INT_8),
                             std::make_pair(ResourceProperty::WCHAR, ResourceProperty::UINT_16)}) {
        // Primitive 6 lies on polygon 1, so the per polygon kind reads {66, 90} while the constant
        // kind reads item 0, {65, 3}.
        for (const Kind& kind : {polygon_kind, constant_kind}) {
            Chain text = chain(scene, kind, pair.first, {{65, 3}, {66, 90}});
            Chain twin = chain(scene, kind, pair.second, {{65, 3}, {66, 90}});
            const Result x = evaluate(*text.tess, hit(6, 0.5, 0.5)), y = evaluate(*twin.tess, hit(6, 0.5, 0.5));
            ASSERT_EQ(x.n, 2u);
            EXPECT_EQ(x.value, y.value);
            EXPECT_EQ(x.value64, y.value64);
        }
    }
}

TEST(TessellationPropertyConstant, EveryHitTakesItemZero)
{
    Scene scene(pair_cage(), 2);
    Chain c = chain(scene, constant_kind, ResourceProperty::FLOAT_32, {{-1.5, 4.0, 5.0}});
    // A default-constructed fragment stands for no hit at all. A constant needs neither primitive
    // nor vertex, so this one and the out-of-range primitive 999 must still give the item.
    GeometryFragment cleared;
    for (const GeometryFragment& f : {hit(0, 0.5, 0.5), hit(31, 0.1, 0.9, 3), hit(999, 0.5, 0.5), cleared}) {
        const Result r = evaluate(*c.tess, f, 4);
        ASSERT_EQ(r.n, 3u);
        EXPECT_EQ(r.value[0], -1.5);
        EXPECT_EQ(r.value64[0], -1);
        EXPECT_EQ(r.value[2], 5.0);
        EXPECT_EQ(r.dv[2], 0.0);
        EXPECT_EQ(r.value[3], -7.0);
    }
    EXPECT_EQ(evaluate(*c.tess, hit(0, 0.5, 0.5), 2).n, 2u);
    // The location is ignored but the sample is not: sample 1 was never stored, so nothing is
    // returned.
    expect_untouched(evaluate(*c.tess, hit(0, 0.5, 0.5), 4, 1));
    // A property with a type but no items can be stored, so init succeeds, and evaluation must
    // notice that item 0 does not exist.
    auto none = std::make_unique<ResourceProperty>();
    none->init(ResourceProperty::FLOAT_32, 1, 0);
    ASSERT_TRUE(c.tess->init(0, none.get(), nullptr));
    expect_untouched(evaluate(*c.tess, hit(0, 0.5, 0.5)));
}

}  // namespace
