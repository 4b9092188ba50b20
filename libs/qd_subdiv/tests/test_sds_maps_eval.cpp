/*
 * Checks point queries on uv and colour maps against values worked out independently. Each test
 * lays maps on a cage through MappedCage, then small helpers turn a quad number and a position in
 * it into a query and hand back what it wrote. The expected values come from the patch's control
 * points, a bilinear formula in double precision, or a second set of maps built by another path.
 * The edge and colour helpers fill their result with -7 beforehand, so a query that writes nothing
 * can be told from one that writes zeros.
 */
#include <cmath>
#include <random>

#include "qd_geom/geometry_fragment.h"
#include "sds_maps_support.h"

using namespace sds_test;

namespace {

using D3 = RUzuzVec3<double>;
using F4 = RUzuzVec4<float>;

GeometryFragment hit(const unsigned int& quad, const double& u, const double& v)
{
    GeometryFragment f;
    f.set_primitive_id(quad);
    f.set_uv(u, v);
    return f;
}

struct Uvw {
    D3 value, du, dv;
};

Uvw uvw_at(const SdsMeshMaps& maps, const unsigned int& quad, const unsigned int& map, const double& u, const double& v)
{
    Uvw r;
    maps.compute_fragment_uvw(CtxEval(), hit(quad, u, v), map, r.value, r.du, r.dv);
    return r;
}

D3 edge_at(const SdsMeshMaps& maps, const unsigned int& quad, const unsigned int& edge, const unsigned int& map,
           const double& t)
{
    // Inputs here give no uvw or edge value of -7, so finding it afterwards means the query left
    // the result alone.
    D3 r(-7.0, -7.0, -7.0);
    maps.compute_edge_uvw(CtxEval(), quad, edge, map, t, r);
    return r;
}

F4 color_at(const SdsMeshMaps& maps, const unsigned int& quad, const unsigned int& map, const double& u, const double& v)
{
    F4 r(-7.0f, -7.0f, -7.0f, -7.0f);
    maps.compute_fragment_color(CtxEval(), hit(quad, u, v), map, r);
    return r;
}

D3 d(const F3& v) { return D3(v.x, v.y, v.z); }

double distance(const D3& a, const D3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace

// The patch at its corners and the derivatives there from the controls.
TEST(SdsMeshMapsEval, PatchCornersAndDerivatives)
{
    const SeamGrid g;
    MappedCage m(g.cage, {g.map()}, {}, 2);
    for (const unsigned int q : {0u, 4u, 8u}) {
        // The controls run round the patch: 0, 4, 8 and 12 are the corners at (0,0), (1,0), (1,1)
        // and (0,1). Controls 1 and 3 are the neighbours of corner 0 along u and along v.
        const std::vector<F3> P = controls_of(m.uv(), q);
        const Uvw a = uvw_at(m.maps, q, 0, 0.0, 0.0);
        // Exact comparison works at a corner because the cubic weights there are exactly 1 and 0.
        EXPECT_EQ(a.value, d(P[0]));
        // A cubic's end derivative is three times the step to the next control. The step is taken
        // in single precision and then widened; subtracting in double could round differently and
        // break the exact match.
        EXPECT_EQ(a.du, d(P[1] - P[0]) * 3.0);
        EXPECT_EQ(a.dv, d(P[3] - P[0]) * 3.0);
        EXPECT_EQ(uvw_at(m.maps, q, 0, 1.0, 1.0).value, d(P[8]));
        EXPECT_EQ(uvw_at(m.maps, q, 0, 1.0, 0.0).value, d(P[4]));
        EXPECT_EQ(uvw_at(m.maps, q, 0, 0.0, 1.0).value, d(P[12]));
    }
}

// In mode 0 the uvw is the bilinear interpolation of the quad's corner
// values, and its derivatives are those of the bilinear map.
TEST(SdsMeshMapsEval, LinearModeIsBilinear)
{
    const SeamGrid g;
    MappedCage m(g.cage, {g.map()}, {}, 0);
    // A fixed seed repeats the same positions on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (unsigned int q = 0; q < 9; ++q) {
        const unsigned int* corners = m.uv().m_indices.get_data() + 4 * q;
        const D3 c0 = d(g.uvs[corners[0]]), c1 = d(g.uvs[corners[1]]), c2 = d(g.uvs[corners[2]]),
                 c3 = d(g.uvs[corners[3]]);
        for (unsigned int k = 0; k < 20; ++k) {
            const double u = unit(rng), v = unit(rng);
            const Uvw r = uvw_at(m.maps, q, 0, u, v);
            // Corners go round the quad, so c3, not c2, lies above c0: the row at v = 1 runs from
            // c3 to c2.
            const D3 expected = (c0 * (1 - u) + c1 * u) * (1 - v) + (c3 * (1 - u) + c2 * u) * v;
            const D3 du = (c1 - c0) * (1 - v) + (c2 - c3) * v;
            const D3 dv = (c3 * (1 - u) + c2 * u) - (c0 * (1 - u) + c1 * u);
            // A tolerance is needed since the controls are single precision while this reference
            // is computed in double.
            EXPECT_LT(distance(r.value, expected), 1e-5) << q;
            EXPECT_LT(distance(r.du, du), 1e-5) << q;
            EXPECT_LT(distance(r.dv, dv), 1e-5) << q;
        }
    }
}

// The edge cubics run from the start corner to the end corner and are the
// patch along its four sides; an edge index past 3 writes nothing.
TEST(SdsMeshMapsEval, EdgesAreThePatchSides)
{
    const SeamGrid g;
    MappedCage m(g.cage, {g.map()}, {}, 5);
    const unsigned int q = 5;
    const std::vector<F3> P = controls_of(m.uv(), q);
    for (unsigned int e = 0; e < 4; ++e) {
        EXPECT_EQ(edge_at(m.maps, q, e, 0, 0.0), d(P[4 * e])) << e;
        // The modulo closes the loop: edge 3 starts at control 12 and ends at control 0.
        EXPECT_EQ(edge_at(m.maps, q, e, 0, 1.0), d(P[4 * ((e + 1) % 4)])) << e;
    }
    for (const double t : {0.1, 0.37, 0.5, 0.9}) {
        // Edges follow the corners round the quad, so edges 2 and 3 run against u and v: t = 0.1
        // on edge 2 is the point (0.9, 1).
        const double uv[4][2] = {{t, 0.0}, {1.0, t}, {1.0 - t, 1.0}, {0.0, 1.0 - t}};
        for (unsigned int e = 0; e < 4; ++e)
            EXPECT_LT(distance(edge_at(m.maps, q, e, 0, t), uvw_at(m.maps, q, 0, uv[e][0], uv[e][1]).value), 1e-6)
                << e << " " << t;
    }
    EXPECT_EQ(edge_at(m.maps, q, 4, 0, 0.5), D3(-7.0, -7.0, -7.0));
    // The largest index also catches wrapping arithmetic: 4 * 5 + 0xFFFFFFFF would come out as 19,
    // a corner of quad 4.
    EXPECT_EQ(edge_at(m.maps, q, 0xFFFFFFFFu, 0, 0.5), D3(-7.0, -7.0, -7.0));
}

// Bilinear colours, scaled by the single-precision value nearest 1/255;
// maps without indices read through the mesh's quad indices.
TEST(SdsMeshMapsEval, Colours)
{
    // 255 times this value exceeds 1 by less than half a float step and rounds to exactly 1, which
    // lets the corner checks below compare for equality.
    const float scale = static_cast<float>(1.0 / 255.0);
    std::vector<C4> red(9, C4(255, 0, 0, 255));
    std::vector<C4> ramp;
    for (unsigned int v = 0; v < 9; ++v) ramp.push_back(C4(static_cast<unsigned char>(20 * v), 7, 200, 1));
    MappedCage m(grid2(), {}, {color_map(red, {}), color_map(ramp, {}), color_map(ramp, grid2().indices)}, 2);
    for (const double u : {0.0, 1.0})
        for (const double v : {0.0, 1.0}) EXPECT_EQ(color_at(m.maps, 3, 0, u, v), F4(1.0f, 0.0f, 0.0f, 1.0f));
    // Away from the corners the rounded weights need not sum to exactly 1, so red gets a
    // tolerance; green sums only zeros and stays exact.
    const F4 mid = color_at(m.maps, 1, 0, 0.3, 0.8);
    EXPECT_NEAR(mid.x, 1.0f, 1e-6f);
    EXPECT_EQ(mid.y, 0.0f);

    // Quad 3 is 4 5 8 7: at its centre the mean of its corner colours.
    const float mean = (80.0f + 100.0f + 160.0f + 140.0f) / 4.0f;
    // All four weights are exactly 0.25 here, giving a mean red of 480 / 4 = 120 without rounding.
    EXPECT_EQ(color_at(m.maps, 3, 1, 0.5, 0.5), F4(mean * scale, 7.0f * scale, 200.0f * scale, 1.0f * scale));
    for (const double u : {0.0, 0.25, 1.0})
        for (const double v : {0.0, 0.6, 1.0})
            for (unsigned int q = 0; q < 4; ++q)
                EXPECT_EQ(color_at(m.maps, q, 1, u, v), color_at(m.maps, q, 2, u, v)) << q;
    // Quad 2 is 3 4 7 6, so (1, 0) is its corner 1, vertex 4, with red 20 * 4 = 80.
    EXPECT_EQ(color_at(m.maps, 2, 1, 1.0, 0.0), F4(80.0f * scale, 7.0f * scale, 200.0f * scale, scale));
}

// Whether a quad has four uv values; what the queries give where it has
// not, past the base mesh and past the maps: zeros, and for colours a
// corner without a colour counts as (0, 0, 0, 0).
TEST(SdsMeshMapsEval, UnmappedQuadsAndMapsBeyondTheCount)
{
    const Cage cage = grid2();
    std::vector<unsigned int> gap = cage.indices;
    gap[5] = none;  // quad 1, corner 1
    std::vector<C4> red(9, C4(255, 0, 0, 255));
    std::vector<unsigned int> colour_gap = cage.indices;
    colour_gap[4 * 3 + 2] = none;  // quad 3, corner 2
    std::vector<F3> uvs(9);
    // Each uv equals its vertex's grid position, so a mapped quad returns its own origin plus (u,
    // v).
    for (unsigned int v = 0; v < 9; ++v) uvs[v] = F3(float(v % 3), float(v / 3), 0.0f);
    // The second colour map has 2 indices for 16 corners, a count that makes every corner missing.
    MappedCage m(cage, {uv_map(uvs, gap)}, {color_map(red, colour_gap), color_map(red, {0, 1})}, 0);

    SdsMeshMaps empty;
    EXPECT_FALSE(empty.is_primitive_uv_mapped(0, 0));
    MappedCage no_uv(cage, {}, {}, 2);
    EXPECT_FALSE(no_uv.maps.is_primitive_uv_mapped(0, 0));
    const struct {
        unsigned int quad, map;
        bool mapped;
    } cases[] = {{0, 0, true}, {1, 0, false}, {2, 0, true}, {3, 0, true}, {4, 0, false}, {0xFFFFFFFFu, 0, false},
                 {0, 1, false}, {0, 0xFFFFFFFFu, false}};
    const D3 zero(0.0, 0.0, 0.0);
    for (const auto& c : cases) {
        EXPECT_EQ(m.maps.is_primitive_uv_mapped(c.quad, c.map), c.mapped) << c.quad << " " << c.map;
        const Uvw r = uvw_at(m.maps, c.quad, c.map, 0.4, 0.7);
        if (c.mapped) {
            // For quad 3 the origin is (1, 1), so the expected value is (1.4, 1.7, 0).
            EXPECT_LT(distance(r.value, D3(0.4, 0.7, 0.0) + D3(c.quad % 2, c.quad / 2, 0.0)), 1e-5);
            continue;
        }
        EXPECT_EQ(r.value, zero);
        EXPECT_EQ(r.du, zero);
        EXPECT_EQ(r.dv, zero);
        // Zero, not -7: for a valid edge index the query does write its result, even without a
        // mapped quad.
        for (unsigned int e = 0; e < 4; ++e) EXPECT_EQ(edge_at(m.maps, c.quad, e, c.map, 0.3), zero);
    }
    const F4 none4(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(color_at(m.maps, 3, 0, 1.0, 1.0), none4);
    EXPECT_EQ(color_at(m.maps, 3, 0, 0.0, 0.0), F4(1.0f, 0.0f, 0.0f, 1.0f));
    // Three red corners and one missing, each weighted 0.25, give 0.75.
    EXPECT_NEAR(color_at(m.maps, 3, 0, 0.5, 0.5).x, 0.75f, 1e-6f);
    EXPECT_EQ(color_at(m.maps, 0, 1, 0.5, 0.5), none4);  // a mended map: every corner missing
    EXPECT_EQ(color_at(m.maps, 4, 0, 0.5, 0.5), none4);
    EXPECT_EQ(color_at(m.maps, 0, 2, 0.5, 0.5), none4);
    EXPECT_EQ(color_at(empty, 0, 0, 0.5, 0.5), none4);
}

// The polygon sphere: both paths give the same uvw everywhere, and
// neighbouring patches agree on the curve of their shared edge.
TEST(SdsMeshMapsEval, PolygonSphereOnBothPaths)
{
    GeometryUvMap uv;
    const Cage cage = polygon_sphere(&uv);

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const int mode : {2, 5}) {
        MappedCage subdivided(cage, {uv}, {}, mode);
        const Cage quads = quads_of(subdivided.mesh);
        // The subdivided quads become a cage of their own, carrying the uv values already
        // subdivided, so both sides evaluate the same patches and must agree to the last bit.
        MappedCage flat(quads, {uv_map(items(subdivided.uv().m_vertices), items(subdivided.uv().m_indices))}, {}, mode);
        const unsigned int quad_count = static_cast<unsigned int>(quads.counts.size());
        for (unsigned int q = 0; q < quad_count; ++q) {
            ASSERT_TRUE(subdivided.maps.is_primitive_uv_mapped(q, 0));
            const double u = unit(rng), v = unit(rng);
            const Uvw a = uvw_at(subdivided.maps, q, 0, u, v), b = uvw_at(flat.maps, q, 0, u, v);
            EXPECT_EQ(a.value, b.value);
            EXPECT_EQ(a.du, b.du);
            EXPECT_EQ(a.dv, b.dv);
        }
        // Shared edges inside the uv map (the opposites of the map's own quads).
        const MapQuads map(subdivided.uv().m_indices, subdivided.uv().m_vertices.get_count());
        unsigned int shared = 0;
        double worst = 0.0;
        for (unsigned int e = 0; e < map.quads.get_count(); ++e) {
            const unsigned int o = map.edges.m_opposite_edges[e];
            // Edges on the uv seam have no opposite; their two sides may hold different uvs, so
            // they are left out.
            if (o == none) continue;
            ++shared;
            for (const double t : {0.0, 0.3, 0.5, 0.8, 1.0})
                worst = std::max(worst, distance(edge_at(subdivided.maps, e / 4, e % 4, 0, t),
                                                 edge_at(subdivided.maps, o / 4, o % 4, 0, 1.0 - t)));
        }
        // Each shared edge is counted from both sides, out of four per quad; more than three per
        // quad on average shows that the comparison covered most of the map.
        EXPECT_GT(shared, quad_count * 3u);
        EXPECT_LT(worst, 1e-6) << mode;
    }
}
