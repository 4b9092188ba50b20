/*
 * Checks how per-curve and per-vertex values (uvs, colours, normals, radii) are attached to a
 * curve topology and read back at a parameter along a curve. Each test fills a topology, hands a
 * map its values through init, which picks a layout from the element count alone, and then
 * evaluates the map through its general compute call or through the function of one layout.
 * Expected values come from hand-worked numbers, from the source values, or from evaluate_curve
 * run on positions that equal the map's values. A map keeps no topology, so the one it was
 * initialised with is passed again to each evaluation.
 */
#include "curve_fixture.h"

#include "qd_curve/curve_mesh_maps.h"
#include "qd_curve/curve_mesh_topology.h"
#include "qd_geom/geometry_uv_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace curve_fixture;

namespace {

typedef RUzuzVec4<float> F4;

// Gives 1, 2, ... n. No two neighbours are equal, so a map made from it cannot be reduced to one
// value per curve.
std::vector<float> sequence(const unsigned int& n)
{
    std::vector<float> v(n);
    for (unsigned int i = 0; i < n; ++i) v[i] = float(i + 1);
    return v;
}

}  // namespace

// Which layout an element count takes, reductions, and refusals. Unpadded
// curves (3, 2): C 2, V 5. Padded curves (5, 4): C 2, V 9.
TEST(CurveMaps, LayoutAndReduction)
{
    // With C curves and V vertices, C values mean one per curve, 2C root and tip, V one per vertex
    // and V + 2C the extended layout. For (3, 2) these are 2, 4, 5 and 9. In padded curves the two
    // padding vertices of each curve do not count as V, so (5, 4) gives the same four numbers: 9 -
    // 4 = 5 per vertex and 9 extended.
    struct Case {
        std::string name;
        bool padded;
        std::vector<float> values;
        std::vector<unsigned int> indices;
        bool accepted;
        uint32_t mode;
        unsigned int stored_values;
        unsigned int stored_indices;
        std::vector<float> kept = {};  // the stored values, when checked
    };
    // Reduction needs equal values within every curve: {2, 2, 2, 5, 5} splits into runs of 3 and 2
    // and becomes {2, 5}, while {1, 1, 3, 4} stays linear because its second curve varies. With
    // indices, the index list shrinks to one per curve and the value list is kept whole, even
    // where some values are no longer referred to.
    const std::vector<Case> cases = {
        {"per curve", false, {1, 2}, {}, true, CurveMeshMap::MODE_UNIFORM, 2, 0},
        {"root and tip", false, {1, 2, 3, 4}, {}, true, CurveMeshMap::MODE_LINEAR, 4, 0},
        {"root equals tip", false, {1, 1, 3, 3}, {}, true, CurveMeshMap::MODE_UNIFORM, 2, 0, {1, 3}},
        {"one curve differs", false, {1, 1, 3, 4}, {}, true, CurveMeshMap::MODE_LINEAR, 4, 0},
        {"per vertex", false, sequence(5), {}, true, CurveMeshMap::MODE_BEZIER, 5, 0},
        {"per vertex equal runs", false, {2, 2, 2, 5, 5}, {}, true, CurveMeshMap::MODE_UNIFORM, 2, 0, {2, 5}},
        {"extended", false, sequence(9), {}, true, CurveMeshMap::MODE_BEZIER_EXT, 9, 0},
        {"extended equal runs", false, {1, 1, 1, 1, 1, 7, 7, 7, 7}, {}, true, CurveMeshMap::MODE_UNIFORM, 2, 0, {1, 7}},
        {"indexed per vertex", false, {1, 2, 3}, {0, 1, 2, 2, 0}, true, CurveMeshMap::MODE_BEZIER, 3, 5},
        {"indexed equal runs", false, {1, 2, 3}, {2, 2, 2, 1, 1}, true, CurveMeshMap::MODE_UNIFORM, 3, 2, {1, 2, 3}},
        {"C + 1", false, {1, 2, 3}, {}, false, CurveMeshMap::MODE_NONE, 0, 0},
        {"index beyond the values", false, {1, 2, 3}, {0, 1, 3, 2, 0}, false, CurveMeshMap::MODE_NONE, 0, 0},
        {"padded per vertex", true, sequence(5), {}, true, CurveMeshMap::MODE_BEZIER, 5, 0},
        {"padded per vertex equal runs", true, {4, 4, 4, 6, 6}, {}, true, CurveMeshMap::MODE_UNIFORM, 2, 0, {4, 6}},
        {"padded extended", true, sequence(9), {}, true, CurveMeshMap::MODE_BEZIER_EXT, 9, 0},
        {"padded root and tip", true, {1, 2, 3, 4}, {}, true, CurveMeshMap::MODE_LINEAR, 4, 0},
        {"padded C + 1", true, {1, 2, 3}, {}, false, CurveMeshMap::MODE_NONE, 0, 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        CurveMeshTopology t;
        if (c.padded)
            fill(t, {5, 4}, true);
        else
            fill(t, {3, 2}, false);
        CurveMeshRadiusMap map;
        // The map starts out holding an accepted radius per curve, so the refused cases also show
        // that a failed init clears the old mode, function and values instead of leaving them in
        // place.
        std::vector<float> before = {9, 8};  // something to replace
        ASSERT_TRUE(map.init(t, view(before), CoreBasicArray<unsigned int>()));
        EXPECT_EQ(map.init(t, view(c.values), view(c.indices)), c.accepted);
        EXPECT_EQ(map.m_mode, c.mode);
        EXPECT_EQ(map.m_compute != nullptr, c.accepted);
        CoreArray<float> values;
        CoreArray<unsigned int> indices;
        EXPECT_EQ(map.get_values(values, indices), c.accepted);
        EXPECT_EQ(values.get_count(), c.stored_values);
        EXPECT_EQ(indices.get_count(), c.stored_indices);
        // The bound on the stored count keeps a map that came out too short from being read past
        // its end; the count check above has already reported it.
        for (unsigned int i = 0; i < c.kept.size() && i < values.get_count(); ++i) EXPECT_EQ(values[i], c.kept[i]);
        // The indices {2, 2, 2, 1, 1} shrink to the one shared by each curve's vertices, 2 for the
        // first curve and 1 for the second.
        if (c.name == "indexed equal runs") {
            EXPECT_EQ(indices[0], 2u);
            EXPECT_EQ(indices[1], 1u);
        }
    }
}

TEST(CurveMaps, NamedValues)
{
    CurveMeshTopology t;
    fill(t, {3, 2}, false);

    CurveMeshRadiusMap radius;
    // One (root, tip) pair per curve. Curve 0 runs from 1 to 0, so a quarter of the way along it
    // is 1 - 0.25 = 0.75, which is exact in float. Curve 1 has equal ends, yet the map stays
    // linear.
    std::vector<RUzuzVec2<float>> root_and_tip = {{1.0f, 0.0f}, {2.0f, 2.0f}};
    ASSERT_TRUE(radius.init(t, CoreBasicArray<RUzuzVec2<float>>(root_and_tip.data(), 2)));
    EXPECT_EQ(radius.m_mode, CurveMeshMap::MODE_LINEAR);  // never reduced in this form
    EXPECT_EQ(radius.compute_radius_linear(t, 0, 0.25f), 0.75f);
    EXPECT_EQ(radius.compute_radius(t, 0, 0.25f), 0.75f);

    GeometryColorMap colors;
    // Two colours for two curves give the uniform layout, where the parameter has no effect. Bytes
    // are read back divided by 255, so 128 becomes 0.5019608.
    colors.m_values = {RUzuzVec4<unsigned char>(255, 0, 128, 255), RUzuzVec4<unsigned char>(0, 0, 0, 0)};
    CurveMeshColorMap color;
    ASSERT_TRUE(color.init(t, colors));
    F4 rgba;
    color.compute_color_uniform(t, 0, 0.5f, rgba);
    EXPECT_EQ(rgba, F4(1.0f, 0.0f, 0.5019608f, 1.0f));

    // uvw at t = 1 of a per-vertex map: the last vertex slot, derivative B - B2.
    GeometryUvMap uvs;
    uvs.m_values = {F3(0, 0, 0), F3(0.5f, 0.25f, 0), F3(1, 1, 0), F3(0, 1, 0), F3(1, 0, 0)};
    CurveMeshUvMap uv;
    ASSERT_TRUE(uv.init(t, uvs));
    ASSERT_EQ(uv.m_mode, CurveMeshMap::MODE_BEZIER);
    D3 uvw, duvw;
    uv.compute_uvw_bezier(t, 0, 1.0f, uvw, duvw);
    // The expected numbers are built from the values as the map stores them, not from the source,
    // because quantising may have moved them; this is what allows exact equality below. The last
    // segment of curve 0 runs from slot 1 to slot 2.
    const F3 a = uv.m_values[1], b = uv.m_values[2];
    EXPECT_EQ(uvw, wide(b));
    // With no vertex after b, the inner control point lies a third of the way back towards a, so
    // the derivative is about a third of b - a: near (1/6, 1/4, 0) here.
    const F3 b2 = b + (a - b) * CurveMeshTopology::s_one_third;
    EXPECT_EQ(duvw, wide(b - b2));
}

// Per-vertex uvs are stored quantised: every vertex reads back within one
// 16-bit step of its value over the values' box.
TEST(CurveMaps, CompressedUvsWithinOneStep)
{
    CurveMeshTopology t;
    fill(t, {6, 5, 7}, false);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-3.0f, 8.0f);
    GeometryUvMap source;
    source.m_values.set_count(t.get_vertex_count());
    // The box starts inside out so that the first value sets both corners. It is kept per axis
    // because the step of the quantisation, and so the tolerance below, differs between axes.
    F3 low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
    for (F3& v : source.m_values) {
        v = F3(coordinate(random), coordinate(random), coordinate(random));
        for (unsigned int a = 0; a < 3; ++a) low[a] = std::min(low[a], v[a]), high[a] = std::max(high[a], v[a]);
    }
    source.m_name = "uv";
    CurveMeshUvMap map;
    ASSERT_TRUE(map.init(t, source));
    EXPECT_STREQ(map.m_name.get_data(), "uv");
    for (unsigned int c = 0; c < t.get_curve_count(); ++c) {
        const unsigned int segments = t.get_curve_segment_count(c);
        for (unsigned int k = 0; k <= segments; ++k) {
            D3 uvw, duvw;
            // A curve of n vertices has n - 1 segments of equal parameter length, so k / segments
            // lands on vertex k: for 6 vertices, k = 2 gives 0.4. The loop includes k = segments
            // to reach the last vertex.
            map.compute_uvw(t, c, float(k) / float(segments), uvw, duvw);
            const F3& expected = source.m_values[t.get_curve_vertex_offset(c) + k];
            for (unsigned int a = 0; a < 3; ++a)
                EXPECT_LE(std::fabs(uvw[a] - expected[a]), (high[a] - low[a]) / 65535.0 + 4e-6)  // and float rounding
                    << c << " " << k;
        }
    }
}

// The per-vertex interpolation follows the rule of the curve positions, and
// the extended layout on unpadded curves that of padded curves; the indexed
// form reads the same values.
TEST(CurveMaps, InterpolationFollowsTheCurveRule)
{
    std::mt19937 random(9);
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "per vertex");
        const std::vector<unsigned int> counts = {4, 6, 5};
        CurveMeshTopology curves, positions_topology;
        fill(curves, counts, false);
        std::vector<unsigned int> position_counts = counts;
        // Two more vertices per curve turn (4, 6, 5) into padded curves of (6, 8, 7). Their 21
        // values are V + 2C = 15 + 6 for the unpadded topology, which is the extended count.
        if (extended)
            for (unsigned int& n : position_counts) n += 2;
        fill(positions_topology, position_counts, extended);
        const std::vector<F3> values = random_points(positions_topology.get_vertex_count(), random);
        CurveMeshGeometry g;
        g.m_point_cloud.init(unsigned(values.size()), values.data(), nullptr, nullptr);

        GeometryNormalMap direct, indexed;
        direct.m_values.copy_from(values.data(), unsigned(values.size()));
        indexed.m_values.set_count(unsigned(values.size()));
        indexed.m_indices.set_count(unsigned(values.size()));
        for (unsigned int i = 0; i < values.size(); ++i) {
            // Storing the values backwards makes each index differ from its position, except in
            // the middle of an odd count, so a map that ignored its indices would give other
            // normals.
            const unsigned int j = unsigned(values.size()) - 1 - i;  // reversed storage
            indexed.m_values[j] = values[i];
            indexed.m_indices[i] = j;
        }
        CurveMeshNormalMap a, b;
        ASSERT_TRUE(a.init(curves, direct));
        ASSERT_TRUE(b.init(curves, indexed));
        EXPECT_EQ(a.m_mode, extended ? CurveMeshMap::MODE_BEZIER_EXT : CurveMeshMap::MODE_BEZIER);
        for (unsigned int c = 0; c < counts.size(); ++c) {
            for (const float tt : {0.0f, 0.1f, 0.33f, 0.5f, 0.8f, 1.0f}) {
                F3 n, m;
                D3 p, d;
                a.compute_normal(curves, c, tt, n);
                b.compute_normal(curves, c, tt, m);
                positions_topology.evaluate_curve(g.m_point_cloud.get_geometry(), c, double(tt), p, d);
                // The two maps must agree exactly, since they interpolate the same numbers. The
                // comparison with the positions needs a tolerance because the normal comes back in
                // float and the position in double.
                EXPECT_EQ(n, m);
                EXPECT_NEAR((wide(n) - p).length(), 0.0, 1e-4) << c << " " << tt;
            }
        }
    }
}

// Empty maps, failed maps and curves beyond the topology read zero.
TEST(CurveMaps, EmptyMapsAndUnknownCurvesReadZero)
{
    CurveMeshTopology t;
    fill(t, {3, 2}, false);
    const CurveMeshUvMap uv;
    const CurveMeshColorMap color;
    const CurveMeshNormalMap normal;
    const CurveMeshRadiusMap radius;
    // The outputs start at one, so the zeros checked below must have been written by the calls.
    D3 uvw(1, 1, 1), duvw(1, 1, 1);
    F4 rgba(1, 1, 1, 1);
    F3 n(1, 1, 1);
    uv.compute_uvw(t, 0, 0.5f, uvw, duvw);
    color.compute_color(t, 0, 0.5f, rgba);
    normal.compute_normal(t, 0, 0.5f, n);
    EXPECT_EQ(uvw, D3());
    EXPECT_EQ(duvw, D3());
    EXPECT_EQ(rgba, F4());
    EXPECT_EQ(n, F3());
    EXPECT_EQ(radius.compute_radius(t, 0, 0.5f), 0.0f);

    // A count that fits nothing empties the map and its name.
    GeometryUvMap source;
    // Three values fit none of the counts 2, 4, 5 and 9 that this topology accepts.
    source.m_values = {F3(1, 2, 3), F3(1, 2, 3), F3(1, 2, 3)};
    source.m_name = "uv";
    CurveMeshUvMap failed;
    EXPECT_FALSE(failed.init(t, source));
    EXPECT_EQ(failed.m_mode, CurveMeshMap::MODE_NONE);
    EXPECT_TRUE(failed.m_name.is_empty());
    uvw = D3(1, 1, 1);
    failed.compute_uvw(t, 0, 0.5f, uvw, duvw);
    EXPECT_EQ(uvw, D3());

    // A good map asked about a curve it does not have.
    source.m_values = {F3(1, 2, 3), F3(4, 5, 6)};
    // Two values for two curves make one per curve: curve 1 reads the second value, and curve 2 is
    // the first one past the end.
    CurveMeshUvMap good;
    ASSERT_TRUE(good.init(t, source));
    good.compute_uvw(t, 1, 0.5f, uvw, duvw);
    EXPECT_EQ(uvw, D3(4, 5, 6));
    good.compute_uvw(t, 2, 0.5f, uvw, duvw);
    EXPECT_EQ(uvw, D3());

    // The root-and-tip form wants one pair per curve.
    CurveMeshRadiusMap short_radius;
    std::vector<RUzuzVec2<float>> one = {{1.0f, 2.0f}};
    EXPECT_FALSE(short_radius.init(t, CoreBasicArray<RUzuzVec2<float>>(one.data(), 1)));
    EXPECT_EQ(short_radius.m_mode, CurveMeshMap::MODE_NONE);
    // A topology holding a radius map that failed to initialise must report no curve radius, so
    // the test goes by the map's state and not by its presence.
    t.m_radius = short_radius;
    EXPECT_FALSE(t.has_curve_radius());
}

// On curves of two vertices per-vertex values are root and tip: the values
// of the straight interpolation, but with the full difference as derivative.
TEST(CurveMaps, TwoVertexCurvesTakeTheLinearLayout)
{
    CurveMeshTopology t;
    fill(t, {2, 2}, false);
    GeometryUvMap source;
    // Four values are both V and 2C here, so the count alone is ambiguous and the linear layout
    // has to win.
    source.m_values = {F3(0, 0, 0), F3(3, 0, 0), F3(1, 1, 1), F3(1, 4, 1)};
    CurveMeshUvMap map;
    ASSERT_TRUE(map.init(t, source));
    EXPECT_EQ(map.m_mode, CurveMeshMap::MODE_LINEAR);
    D3 uvw, duvw;
    map.compute_uvw(t, 1, 0.5f, uvw, duvw);
    const double step = 4.0 / 65535.0;  // y spans 0 .. 4
    EXPECT_EQ(uvw.x, 1.0);
    EXPECT_NEAR(uvw.y, 2.5, step);
    // The whole difference 4 - 1 = 3 is expected; the cubic rule would give about a third of it,
    // as at the curve ends in NamedValues. In x both ends are equal, so that derivative is exactly
    // zero whatever the quantisation.
    EXPECT_NEAR(duvw.y, 3.0, step);
    EXPECT_EQ(duvw.x, 0.0);
}

// A move takes the values and the name and leaves the source without them
// (uv values, being compressed, are copied); the moved map evaluates as the
// source did. The topology counts a uv map at its record's size alone.
TEST(CurveMaps, MovesAndTheTopologysMemory)
{
    CurveMeshTopology t;
    fill(t, {3, 2}, false);
    GeometryColorMap colors;
    colors.m_values = {RUzuzVec4<unsigned char>(255, 0, 0, 255), RUzuzVec4<unsigned char>(0, 0, 255, 255)};
    colors.m_name = "rgb";
    CurveMeshColorMap color;
    ASSERT_TRUE(color.init(t, colors));
    CurveMeshColorMap moved(std::move(color));
    // The source is read after the move on purpose: its emptied name and values are part of what
    // the move promises.
    EXPECT_TRUE(color.m_name.is_empty());
    EXPECT_EQ(color.m_values.get_count(), 0u);
    EXPECT_STREQ(moved.m_name.get_data(), "rgb");
    F4 rgba;
    moved.compute_color(t, 1, 0.5f, rgba);
    EXPECT_EQ(rgba, F4(0, 0, 1, 1));
    CurveMeshColorMap assigned;
    assigned = std::move(moved);
    assigned.compute_color(t, 0, 0.5f, rgba);
    EXPECT_EQ(rgba, F4(1, 0, 0, 1));
    EXPECT_TRUE(moved.m_name.is_empty());

    GeometryUvMap uvs;
    uvs.m_values.set_count(t.get_vertex_count());
    // With x equal to the vertex number, the middle of the three-vertex curve 0 lands on vertex 1
    // and must read x = 1.
    for (unsigned int i = 0; i < uvs.m_values.get_count(); ++i) uvs.m_values[i] = F3(float(i), 0, 1);
    uvs.m_name = "uv";
    CurveMeshUvMap uv;
    ASSERT_TRUE(uv.init(t, uvs));
    const CurveMeshUvMap uv_moved(std::move(uv));
    EXPECT_TRUE(uv.m_name.is_empty());
    D3 a, b, da, db;
    // The layout's own function is called on the source, which needs its values and not the choice
    // of function that compute_uvw goes through.
    uv.compute_uvw_bezier(t, 0, 0.5f, a, da);  // the source still reads its values
    uv_moved.compute_uvw(t, 0, 0.5f, b, db);
    EXPECT_EQ(a, b);
    EXPECT_NEAR(b.x, 1.0, 1e-4);

    const unsigned long long before = t.get_memory_size();
    t.m_uv_maps = CoreArray<CurveMeshUvMap>(1, uv_moved);
    EXPECT_EQ(t.get_memory_size(), before + 12 + sizeof(CurveMeshUvMap));
}
