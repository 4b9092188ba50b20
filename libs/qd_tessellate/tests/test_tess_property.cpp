// The tessellated property: values borrowed or made per time sample, the
// Bezier evaluation of edges and interiors (weights, shared edges, the store
// rule), the index data, deep copies, and the checks that refuse values the
// tessellation cannot read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tess_property_fixture.h"

namespace {

using namespace tess_property_fixture;
typedef TessellationMeshPropertyProbe PProbe;

// The load has to come first, because it is what fills the sample. The result is a pointer into
// the property or to values it borrows, so it must not be used after that property is gone.
const ResourceProperty* loaded(const TessellationMeshProperty& p, const unsigned int& sample = 0)
{
    p.load_data(sample);
    return p.get_sample_values(sample);
}

// The 16 control values of component 0 of a patch, as the source gives them.
std::vector<double> controls(const SdsMeshProperty& p, const unsigned int& patch)
{
    // The controls come in groups of four per corner b. Entry 4b is the corner itself, 4b + 1 the
    // control on the edge leaving it, 4b + 3 the one on the edge arriving at it, and 4b + 2 the
    // interior one. Edge 0 therefore reads 0, 1, 7, 4 and edge 1 reads 4, 5, 11, 8. The expected
    // values below are built on this order.
    std::vector<double> out(16, 0.0);
    SdsMeshProperty::compute_property_patch_controls<double>(p, *p.get_values_property(0), p.get_bezier_corners(0),
                                                             patch, 0, 1, out.data());
    return out;
}

// ---- Borrowing and copies ------------------------------------------------------

TEST(TessellationMeshProperty, PerFaceAndConstantBorrowTheirValues)
{
    Scene scene(pair_cage(), 2);
    for (const Kind& kind : {polygon_kind, constant_kind}) {
        SCOPED_TRACE(kind);
        // A per-polygon property needs one item for each of the two polygons and a constant one a
        // single item.
        Chain c = chain(scene, kind, ResourceProperty::FLOAT_32, Items(kind == polygon_kind ? 2 : 1, {1.0, 2.0}), {}, 1,
                        false);
        auto values = resource_testing::values(ResourceProperty::FLOAT_32, {{4.0}, {5.0}});
        auto corners = resource_testing::values(ResourceProperty::FLOAT_32, {{6.0}});
        ASSERT_TRUE(c.tess->init(0, values.get(), corners.get()));
        // These kinds have nothing to interpolate, so the caller's array is kept by pointer, the
        // corners are ignored and the values must outlive the property.
        EXPECT_EQ(c.tess->get_sample_values(0), values.get());
        // Nothing beyond the object is counted, since borrowed values are not owned.
        EXPECT_EQ(c.tess->get_memory_size(), sizeof(TessellationMeshProperty));
        // Another type, null values, a sample past the samples.
        auto other = resource_testing::values(ResourceProperty::FLOAT_64, {{4.0}});
        EXPECT_FALSE(c.tess->init(0, other.get(), nullptr));
        // A refused init also drops what the sample held before, so stale values cannot be read
        // after a failure.
        EXPECT_EQ(c.tess->get_sample_values(0), nullptr);
        EXPECT_FALSE(c.tess->init(0, nullptr, nullptr));
        // The chain was made with one time sample, which leaves 0 as the only valid index.
        EXPECT_FALSE(c.tess->init(1, values.get(), nullptr));
    }
}

TEST(TessellationMeshProperty, OneQuadPerPatchKeepsCornersOrAnEvenCopy)
{
    Scene scene(triangle_cage(), 1, SdsMeshGeometry::INTERPOLATION_LINEAR);
    ASSERT_EQ(scene.base.get_patch_primitive_count(), 1u);
    const unsigned int corners = scene.base.get_edge_vertices_offset();
    // The triangle splits into three quads: three vertices, three edge midpoints and one centre.
    ASSERT_EQ(corners, 7u);
    Chain c = chain(scene, vertex_kind, ResourceProperty::INT_16, scalars({1, 2, 3}), {}, 1, false);
    // Values of two per item: the corners may hold more, not fewer.
    Items even(corners, {1.0, 2.0, 3.0}), pairs(corners, {1.0, 2.0}), uneven;
    for (unsigned int i = 0; i < corners; ++i) {
        const std::vector<std::vector<double>> runs = {
            {10.0 + i, 20.0, 30.0}, {11.0 + i, 21.0}, {12.0 + i, 22.0, 32.0, 42.0}};
        // The runs cycle through three, two and four values. The shortest has two, which is what
        // an even layout can take from every item.
        uneven.push_back(runs[i % 3]);
    }
    auto values = resource_testing::values(ResourceProperty::INT_16, pairs);
    auto fixed = resource_testing::values(ResourceProperty::INT_16, even);
    auto mixed = resource_testing::values(ResourceProperty::INT_16, uneven);

    ASSERT_TRUE(c.tess->init(0, values.get(), fixed.get()));
    // Corners with the same number of values in each item are borrowed as they are, even though
    // they hold three per item and the values only two.
    EXPECT_EQ(c.tess->get_sample_values(0), fixed.get());
    for (const ResourceProperty* with_corners :
         {(const ResourceProperty*)mixed.get(), (const ResourceProperty*)nullptr}) {
        // The first pass hands the uneven array in as corners, the second as the values with no
        // corners. Both read the same source, so both must give the same copy.
        const ResourceProperty* source = with_corners ? with_corners : mixed.get();
        // Without corners the values are the corner source.
        ASSERT_TRUE(c.tess->init(0, with_corners ? values.get() : mixed.get(), with_corners));
        const ResourceProperty* copy = c.tess->get_sample_values(0);
        ASSERT_NE(copy, source);
        ASSERT_TRUE(copy->is_homogeneous());
        // Each item is cut to two values: the run {10, 20, 30} keeps 10 and 20, and {12, 22, 32,
        // 42} keeps 12 and 22.
        EXPECT_EQ(copy->get_values_per_item(), 2u);
        ASSERT_EQ(copy->get_item_count(), corners);
        for (unsigned int i = 0; i < corners; ++i) {
            EXPECT_EQ(value_of(*copy, i, 0), value_of(*source, i, 0));
            EXPECT_EQ(value_of(*copy, i, 1), value_of(*source, i, 1));
        }
        // The even copy belongs to the property, so it is counted here, unlike the borrowed case.
        EXPECT_EQ(c.tess->get_memory_size(), sizeof(TessellationMeshProperty) + copy->get_memory_size());
    }
}

TEST(TessellationMeshProperty, CopiesOwnTheirValuesAndIndexData)
{
    Scene scene(pair_cage(), 2);
    // Each polygon has four values of its own, so the two share no edge in the index data and the
    // property needs a topology apart from the base's.
    const std::vector<unsigned int> indices = {0, 1, 2, 3, 4, 5, 6, 7};
    Chain c = chain(scene, vertex_kind, ResourceProperty::FLOAT_32, scalars({1, 2, 3, 4, 5, 6, 7, 8}), indices);
    const ResourceProperty* values = loaded(*c.tess);
    ASSERT_NE(values, nullptr);
    auto copy = std::make_unique<TessellationMeshProperty>(*c.tess);
    const ResourceProperty* copied = copy->get_sample_values(0);
    ASSERT_NE(copied, values);
    ASSERT_NE(PProbe::topology(*copy), PProbe::topology(*c.tess));
    ASSERT_EQ(copied->get_item_count(), values->get_item_count());
    // One float per item, hence four bytes for each.
    EXPECT_EQ(std::memcmp(copied->get_values(), values->get_values(), 4ull * values->get_item_count()), 0);
    const Result before = evaluate(*c.tess, hit(5, 0.25, 0.5));
    // Destroying the source before evaluating again shows that the copy depends on neither its
    // values nor its topology.
    c.tess.reset();
    const Result after = evaluate(*copy, hit(5, 0.25, 0.5));
    EXPECT_EQ(after.n, 1u);
    EXPECT_EQ(after.value[0], before.value[0]);
}

// ---- Edge and interior evaluation ------------------------------------------------

TEST(TessellationMeshProperty, ThreeSamplesWeighEighthsAndThreeEighths)
{
    Scene scene(pair_cage(), 1);
    ASSERT_EQ(scene.base.get_sample_count(), 3u);
    Items x;
    // Gives 0, -1, 0, 9, 14, 21. The squares keep the values from being linear over the mesh, so
    // swapped weights change the result.
    for (unsigned int i = 0; i < 6; ++i) x.push_back({double(i * i) - 2.0 * double(i % 3)});
    Chain c = chain(scene, vertex_kind, ResourceProperty::FLOAT_64, x);
    const ResourceProperty& R = *loaded(*c.tess);
    const std::vector<double> P = controls(*c.sds, 0);
    const unsigned int e = scene.base.get_patch_edge_indices()[0];  // corners 0 -> 1
    // With three samples per side each edge stores one value, so edge e sits at offset e. At t =
    // 1/2 the cubic Bernstein weights are 1/8, 3/8, 3/8 and 1/8.
    EXPECT_NEAR(value_of(R, scene.base.get_edge_vertices_offset() + e, 0),
                0.125 * P[0] + 0.375 * P[1] + 0.375 * P[7] + 0.125 * P[4], 1e-12);
    const double w[4] = {0.125, 0.375, 0.375, 0.125};
    // Rearranges the corner-grouped controls into rows of rising v, each running with u. The first
    // row is edge 0, the last is edge 2 read backwards, and 2, 6, 10 and 14 are the interior
    // controls.
    const unsigned int g[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    double inner = 0.0;
    for (unsigned int b = 0; b < 4; ++b)
        for (unsigned int a = 0; a < 4; ++a) inner += w[a] * w[b] * P[g[b][a]];
    // The lone interior sample of a patch is found through its inner index, not through the patch
    // number.
    EXPECT_NEAR(value_of(R, scene.base.get_patch_vertices_offset() + scene.base.get_patch_inner_indices()[0], 0), inner,
                1e-12);
}

TEST(TessellationMeshProperty, FiveSamplesAtAQuarterAndThreeQuartersBothWays)
{
    Scene scene(pair_cage(), 2);
    ASSERT_EQ(scene.base.get_sample_count(), 5u);
    Items x;
    for (unsigned int i = 0; i < 6; ++i) x.push_back({double((i * 5) % 7)});
    Chain c = chain(scene, vertex_kind, ResourceProperty::FLOAT_64, x);
    const ResourceProperty& R = *loaded(*c.tess);
    // The Bernstein weights at t = 1/4 are 27/64, 27/64, 9/64 and 1/64. At 3/4 the same numbers
    // appear mirrored.
    const double quarter[4] = {0.421875, 0.421875, 0.140625, 0.015625};
    const double three[4] = {0.015625, 0.140625, 0.421875, 0.421875};
    const unsigned int E = scene.base.get_edge_vertices_offset();
    // Patch 1's edge 2 runs from vertex 5 to 4 (downward); edge 0 of patch 0
    // from 0 to 1 (upward).
    const struct {
        unsigned int patch, edge;
        bool upward;
    } cases[] = {{0, 0, true}, {1, 2, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.patch);
        const std::vector<double> P = controls(*c.sds, k.patch);
        const unsigned int b = k.edge, b1 = (b + 1) & 3u;
        // The edge's four controls in the patch's own direction: the corner, its outgoing control,
        // the next corner's incoming control and the next corner.
        const double Q[4] = {P[4 * b], P[4 * b + 1], P[4 * b1 + 3], P[4 * b1]};
        const unsigned int e = scene.base.get_patch_edge_indices()[4 * k.patch + b];
        for (const auto& m : {std::make_pair(1u, quarter), std::make_pair(3u, three)}) {
            const double expected = Q[0] * m.second[0] + Q[1] * m.second[1] + Q[2] * m.second[2] + Q[3] * m.second[3];
            // The samples of an edge are stored from the lower vertex to the higher. An upward
            // edge puts m = 1 in slot 0; a downward one has it in slot 2, and m = 3 in slot 0.
            const unsigned int slot = k.upward ? m.first - 1 : 3 - m.first;
            EXPECT_NEAR(value_of(R, E + 3 * e + slot, 0), expected, 1e-12) << m.first;
        }
    }
}

TEST(TessellationMeshProperty, SharedEdgesComeFromTheFirstPatch)
{
    Scene scene(pair_cage(), 2);
    Items x;
    // Multiples of 0.1 have no exact binary form, so the order of additions can change the last
    // bits, which the exact comparison below relies on.
    for (unsigned int i = 0; i < 6; ++i) x.push_back({0.1 * double(i * 7 % 5), double(i)});
    Chain c = chain(scene, vertex_kind, ResourceProperty::FLOAT_64, x);
    const ResourceProperty& R = *loaded(*c.tess);
    // Edge 1 of patch 0 (vertex 1 -> 4) is edge 3 of patch 1 (4 -> 1).
    const unsigned int e = scene.base.get_patch_edge_indices()[1];
    // Entry 7 is edge 3 of patch 1, as 4 * 1 + 3 = 7. The equality shows that both patches refer
    // to one stored edge.
    ASSERT_EQ(scene.base.get_patch_edge_indices()[7], e);
    const std::vector<double> P = controls(*c.sds, 0);
    const float w[3][4] = {{0.421875f, 0.421875f, 0.140625f, 0.015625f},
                           {0.125f, 0.375f, 0.375f, 0.125f},
                           {0.015625f, 0.140625f, 0.421875f, 0.421875f}};
    for (unsigned int m = 0; m < 3; ++m) {
        // The order of the sums, so that the value is bit for bit patch 0's.
        const double expected =
            ((double(w[m][1]) * P[5] + double(w[m][0]) * P[4]) + double(w[m][2]) * P[11]) + double(w[m][3]) * P[8];
        // An exact comparison on purpose. Patch 1 runs the edge the other way and would add the
        // same terms in another order, so a tolerance could not tell which patch wrote the
        // samples.
        EXPECT_EQ(value_of(R, scene.base.get_edge_vertices_offset() + 3 * e + m, 0), expected) << m;
    }
}

// The tessellated values at every grid point equal the source's exact
// patch there, for smooth and linear sources, with and without indices.
TEST(TessellationMeshProperty, GridPointsEqualTheSourcePatches)
{
    const Cage cage = grid_cage();
    std::vector<unsigned int> split;  // every polygon its own four values
    Items face_varying;
    for (unsigned int p = 0; p < 4; ++p)
        for (unsigned int k = 0; k < 4; ++k) {
            const unsigned int v = cage.indices[4 * p + k];
            split.push_back(4 * p + k);
            // Adding 3 per polygon makes the values jump across shared edges, so samples wrongly
            // shared between polygons would miss by whole units.
            face_varying.push_back({double(cage.positions[v].x) + 3.0 * p, double(cage.positions[v].y) * 2.0});
        }
    Items by_vertex;
    for (const F3& p : cage.positions) by_vertex.push_back({double(p.x * p.y), double(p.z) - 1.0});
    for (const Mode& mode : {SdsMeshGeometry::INTERPOLATION_SMOOTH, SdsMeshGeometry::INTERPOLATION_LINEAR}) {
        Scene scene(cage, 2, mode);
        const unsigned int S = scene.base.get_sample_count();
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " indexed " << indexed);
            Chain c = chain(scene, vertex_kind, ResourceProperty::FLOAT_64, indexed ? face_varying : by_vertex,
                            indexed ? split : std::vector<unsigned int>{});
            const double corner_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            unsigned int compared = 0;
            for (unsigned int prim = 0; prim < scene.base.get_primitive_count(); ++prim) {
                // Splits the primitive number into patch and quad. With S = 5, primitive 22 is
                // quad 6 of patch 1.
                const unsigned int patch = prim / (S - 1) / (S - 1), q = prim % ((S - 1) * (S - 1));
                for (const auto& uv : corner_uv) {
                    const Result t = evaluate(*c.tess, hit(prim, uv[0], uv[1]), 2);
                    // Places the quad corner in the patch: quad 6 is column 2, row 1, so its
                    // corner (1, 1) becomes u = 3/4 and v = 2/4.
                    const double u = (q % (S - 1) + uv[0]) / (S - 1), v = (q / (S - 1) + uv[1]) / (S - 1);
                    const Result s = evaluate(*c.sds, hit(patch, u, v), 2);
                    ASSERT_EQ(t.n, 2u);
                    ASSERT_EQ(s.n, 2u);
                    EXPECT_NEAR(t.value[0], s.value[0], 1e-6) << prim;
                    EXPECT_NEAR(t.value[1], s.value[1], 1e-6) << prim;
                    ++compared;
                }
            }
            // Four patches of 16 quads make 64 primitives, each compared at four corners. The
            // exact count guards against a loop that silently ran short.
            EXPECT_EQ(compared, 4u * 64u);
        }
    }
}

// ---- The store rule ------------------------------------------------------------

TEST(TessellationMeshProperty, StoresTruncateAndSaturate)
{
    using PropertyElement::to_storage;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(to_storage<int32_t>(2.75), 2);
    // Truncation goes toward zero, so -2.75 gives -2 where a floor would give -3.
    EXPECT_EQ(to_storage<int32_t>(-2.75), -2);
    EXPECT_EQ(to_storage<int8_t>(2.75), 2);
    // The value fits an unsigned 64-bit integer but not a signed one, so the conversion must not
    // pass through int64_t.
    EXPECT_EQ(to_storage<uint64_t>(9223372036854777856.0), 9223372036854777856ull);  // 2^63 + 2048
    EXPECT_EQ(to_storage<uint64_t>(1e30), std::numeric_limits<uint64_t>::max());
    // 2^63 is one more than the largest int64_t. That maximum has no exact double and rounds up to
    // 2^63, so a limit test has to treat equality as overflow too. Casting an out-of-range double
    // to an integer is undefined in C++, which is why the limits come before the cast.
    EXPECT_EQ(to_storage<int64_t>(9223372036854775808.0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(to_storage<int64_t>(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(to_storage<uint8_t>(300.0), 255);
    EXPECT_EQ(to_storage<uint8_t>(-5.0), 0);
    // Negative input clamps to zero for unsigned types and does not wrap round to the largest
    // value.
    EXPECT_EQ(to_storage<uint32_t>(-1.0), 0u);
    EXPECT_EQ(to_storage<int16_t>(-40000.0), -32768);
    // A NaN compares false with both limits, so range tests alone do not settle it. It has to give
    // zero, whatever its sign.
    for (const double& v : {nan, -nan}) {
        EXPECT_EQ(to_storage<int32_t>(v), 0);
        EXPECT_EQ(to_storage<uint64_t>(v), 0u);
    }
    EXPECT_EQ(to_storage<float>(0.1), 0.1f);
    // The expected bits come from the library's own float conversion, so the half must match it
    // bit for bit.
    EXPECT_EQ(to_storage<PropertyElement::Half>(2.5).bits, RUzuzHalfFloatConverter::convert_float_to_half(2.5f));
}

// Integer values through the tessellation are truncated: an interior of
// 2.75 is stored as 2, -2.75 as -2.
TEST(TessellationMeshProperty, IntegerTessellationsTruncate)
{
    Scene scene(with_positions(cage_of(4, {{0, 1, 2, 3}}), 2), 1, SdsMeshGeometry::INTERPOLATION_LINEAR);
    const unsigned int centre = scene.base.get_patch_vertices_offset();
    for (const double& sign : {1.0, -1.0}) {
        Chain c = chain(scene, vertex_kind, ResourceProperty::INT_32, scalars({0, 0, 11 * sign, 0}));
        // The centre of a linear quad is the mean of its corners, 11 / 4 = 2.75. Rounding would
        // store 3, and a floor would store -3 for the negative case. Using both signs rules out
        // either.
        EXPECT_EQ(value_of(*loaded(*c.tess), centre, 0), 2.0 * sign);
    }
}

// ---- Index data ----------------------------------------------------------------

TEST(TessellationMeshProperty, IndexData)
{
    Scene scene(pair_cage(), 2);
    const std::vector<unsigned int> indices = {0, 1, 2, 3, 1, 4, 5, 2};
    {
        Chain c = chain(scene, constant_kind, ResourceProperty::INT_32, scalars({7, 8, 9, 10, 11, 12}), indices);
        // A constant property is not interpolated, so its indices pass through unchanged and no
        // topology is built.
        const CoreBasicArray<unsigned int>& got = c.tess->get_indices();
        ASSERT_EQ(got.get_count(), indices.size());
        for (unsigned int i = 0; i < got.get_count(); ++i) EXPECT_EQ(got[i], indices[i]);
        EXPECT_EQ(PProbe::topology(*c.tess), nullptr);
    }
    {
        Chain c = chain(scene, vertex_kind, ResourceProperty::INT_32, scalars({7, 8, 9, 10, 11, 12}), indices);
        // Once vertex values are tessellated, the source indices no longer address the result. The
        // property's own topology takes their place.
        EXPECT_EQ(c.tess->get_indices().get_count(), 0u);
        const auto* topology = PProbe::topology(*c.tess);
        ASSERT_NE(topology, nullptr);
        EXPECT_EQ(topology->edge_vertices_offset, 6u);
        // Two quads have eight sides, and the side between values 1 and 2 occurs in both, which
        // leaves seven edges.
        EXPECT_EQ(topology->edge_count, 7u);
        EXPECT_EQ(topology->patch_vertices_offset, 6u + 3u * 7u);
        // These two counts still describe the source, six values and eight indices, and do not
        // grow with the tessellation.
        EXPECT_EQ(c.tess->get_value_count(), 6u);
        EXPECT_EQ(c.tess->get_index_count(), 8u);
        EXPECT_EQ(PProbe::topology(*c.tess), topology);  // built once
        // Six corners, three samples on each of seven edges and a 3 x 3 interior for each of two
        // patches: 6 + 21 + 18 = 45.
        EXPECT_EQ(loaded(*c.tess)->get_item_count(), 6u + 3u * 7u + 2u * 9u);
    }
    {
        Chain c = chain(scene, vertex_kind, ResourceProperty::INT_32, scalars({1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(c.tess->get_indices().get_count(), 0u);
        // Without indices the property keeps no topology of its own and follows the base's
        // numbering.
        EXPECT_EQ(PProbe::topology(*c.tess), nullptr);
    }
}

// ---- Refused and unwritten values -------------------------------------------------

TEST(TessellationMeshProperty, InitRefusesWhatItCannotRead)
{
    Scene scene(pair_cage(), 2);
    Chain c = chain(scene, vertex_kind, ResourceProperty::FLOAT_32, Items(6, {1.0, 2.0}), {}, 1, false);
    auto good = resource_testing::values(ResourceProperty::FLOAT_32, Items(6, {1.0, 2.0}));
    // The pair cage has six vertices, so five items are one short for values and for corners
    // alike.
    auto few_items = resource_testing::values(ResourceProperty::FLOAT_32, Items(5, {1.0, 2.0}));
    auto other_type = resource_testing::values(ResourceProperty::FLOAT_64, Items(6, {1.0, 2.0}));
    auto short_items = resource_testing::values(ResourceProperty::FLOAT_32, Items(6, {1.0}));
    const struct {
        const char* what;
        const ResourceProperty* values;
        const ResourceProperty* corners;
    } cases[] = {
        {"values of another type", other_type.get(), nullptr},
        {"values with too few items", few_items.get(), nullptr},
        {"corners of another type", good.get(), other_type.get()},
        {"corners with too few items", good.get(), few_items.get()},
        {"corners with fewer values per item", good.get(), short_items.get()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A good init comes before each bad one, so that the refusal has something to drop.
        // Without it the null check below could pass on a sample that was never filled.
        ASSERT_TRUE(c.tess->init(0, good.get(), nullptr));
        ASSERT_NE(c.tess->get_sample_values(0), nullptr);
        EXPECT_FALSE(c.tess->init(0, k.values, k.corners));
        EXPECT_EQ(c.tess->get_sample_values(0), nullptr);
        // Back to the bare object size: the tessellated values of the good init are released as
        // well as hidden.
        EXPECT_EQ(c.tess->get_memory_size(), sizeof(TessellationMeshProperty));
        // With no values for the sample, the evaluation must leave the caller's outputs alone.
        expect_untouched(evaluate(*c.tess, hit(3, 0.2, 0.4)));
    }
    EXPECT_FALSE(c.tess->init(1, good.get(), nullptr));  // past the samples

    // Text values are not tessellated; a mesh never set tessellates nothing.
    Chain text = chain(scene, vertex_kind, ResourceProperty::CHAR, Items(6, {65.0}), {}, 1, false);
    auto chars = resource_testing::values(ResourceProperty::CHAR, Items(6, {65.0}));
    // Success with no values is a separate outcome from refusal: init accepts the text but leaves
    // nothing to read.
    EXPECT_TRUE(text.tess->init(0, chars.get(), nullptr));
    EXPECT_EQ(text.tess->get_sample_values(0), nullptr);
    TessellationMesh unset;
    // The property is bound to a mesh with no data. Both init and evaluation have to cope with
    // that instead of reading its counts.
    TessellationMeshProperty unbound(unset, *c.sds);
    EXPECT_FALSE(unbound.init(0, good.get(), nullptr));
    expect_untouched(evaluate(unbound, hit(0, 0.2, 0.4)));
}

// The result array has an item for every vertex, edge sample and interior, but only tessellated
// patches write to it. The other items must be zero and not uninitialised memory.
TEST(TessellationMeshProperty, ItemsNothingWritesAreZero)
{
    // Vertex 6 is no patch's corner; patch 1 misses a corner in the base,
    // so its interior and the edges only it has are never evaluated.
    const Cage cage = with_positions(cage_of(7, {{0, 1, 4, 3}, {1, 2, 5, 4}}), 3);
    // Entry 6 is corner 2 of patch 1, as 4 * 1 + 2 = 6. Without it the patch has no interior,
    // which the NONE below confirms.
    Scene scene(cage, 2, SdsMeshGeometry::INTERPOLATION_LINEAR, {6});
    ASSERT_EQ(scene.base.get_patch_inner_indices()[1], NONE);
    Chain c = chain(scene, vertex_kind, ResourceProperty::INT_32, Items(7, {5.0, 6.0}));
    const ResourceProperty& R = *loaded(*c.tess);
    // The source gives vertex 6 the values 5 and 6 like all the others, so a zero here shows that
    // the item was never copied.
    EXPECT_EQ(value_of(R, 6, 0), 0.0);
    EXPECT_EQ(value_of(R, 6, 1), 0.0);
    EXPECT_EQ(value_of(R, 0, 1), 6.0);
    const unsigned int E = scene.base.get_edge_vertices_offset();
    const CoreArray<unsigned int>& edges = scene.base.get_patch_edge_indices();
    const unsigned int edge_count = Probe::topology(scene.base).edge_count;
    // Patch 0 accounts for four edges. More than that must exist, or the zero branch in the loop
    // would never be tested.
    ASSERT_GT(edge_count, 4u);
    for (unsigned int e = 0; e < edge_count; ++e) {
        const bool of_patch_0 = edges[0] == e || edges[1] == e || edges[2] == e || edges[3] == e;
        // All source values are equal, so a linear edge holds 5 along its whole length. The edge
        // shared with patch 1 counts as patch 0's and is written too.
        for (unsigned int m = 0; m < 3; ++m) EXPECT_EQ(value_of(R, E + 3 * e + m, 0), of_patch_0 ? 5.0 : 0.0) << e;
    }
}

}  // namespace
