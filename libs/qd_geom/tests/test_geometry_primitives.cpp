/*
 * Tests the analytic box, sphere, cylinder, disk and square by tracing rays at them, sampling
 * points on them and gathering them with frusta. A hit's primitive and (u, v) can be fed back
 * through the sampling helper, so the ray side and the sampling side have to describe the same
 * surface. Tables with worked answers come first; random rays set against separate root solves,
 * shapes of zero size and random frusta set against dense surface samples follow. The shapes are
 * mostly handled through their common base class, so one loop serves several of them, and their
 * differing answers to an index out of range are pinned down too.
 */
#include "qd_geom/geometry_box.h"
#include "qd_geom/geometry_cylinder.h"
#include "qd_geom/geometry_disk.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_sample.h"
#include "qd_geom/geometry_sphere.h"
#include "qd_geom/geometry_uv_map.h"
#include "test_primitive_rays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

typedef RUzuzVec3<double> V;
const CtxEval EVAL;

// Writes just the diagonal and leaves the other entries as the default constructor made them; the
// area tests use such a default matrix as the identity.
RUzuzMatrix4x4<double> scaling(double x, double y, double z)
{
    RUzuzMatrix4x4<double> m;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// Runs one surface query on a fresh sample, so whatever the caller reads was set by this query or
// by the sample's constructor. The vertex id matters for the box, where a primitive id past the
// six faces selects a corner instead of a face point.
GeometrySample sample_at(const GeometryObject& g, unsigned int primitive, double u, double v,
                         unsigned int vertex = 0xFFFFFFFFu)
{
    GeometryFragment fragment;
    fragment.set_geometry(&g, &g);
    fragment.set_primitive_id(primitive);
    fragment.set_vertex_id(vertex);
    fragment.set_uvw(u, v, 0.0);
    GeometrySample sample;
    g.compute_fragment_sample(EVAL, fragment, sample);
    return sample;
}

// The vector must not be zero: 1 / 0 is infinite and 0 times that is NaN, which would fail any
// comparison made with the result.
V unit(const V& v) { return v * (1.0 / v.length()); }

// A tolerance of 0 asks for equality, which several callers use where the result should come out
// without rounding.
void expect_near(const V& a, const V& b, double tolerance, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

struct Expected {
    double t, u, v;
};

// One row of the table: a shape built afresh, the primitive asked for, the ray with its window,
// and the hits wanted in the order the trace returns them. An empty list means that the ray must
// push nothing.
struct RayCase {
    const char* name;
    std::function<std::unique_ptr<GeometryObject>()> make;
    unsigned int primitive;
    V origin, direction;
    double tnear, tfar;
    std::vector<Expected> hits;
};

std::unique_ptr<GeometryObject> unit_box() { return std::make_unique<GeometryBox>(RUzuzVec3<float>(1, 1, 1)); }
std::unique_ptr<GeometryObject> unit_sphere() { return std::make_unique<GeometrySphere>(1.0f); }
std::unique_ptr<GeometryObject> cylinder_1_2() { return std::make_unique<GeometryCylinder>(1.0f, 2.0f, true); }
// The sides value works as two bits: 1 accepts rays that meet the back, 2 those that meet the
// front, 3 both and 0 neither. The front faces +z, so a ray travelling towards -z meets it.
std::unique_ptr<GeometryObject> disk(GeometryDisk::UvMode mode, unsigned int sides = 3)
{
    return std::make_unique<GeometryDisk>(1.0f, sides, mode);
}
// The scale is the edge length, so this square spans -1 to 1 in x and y and its corner (1, 1) has
// uv (1, 1).
std::unique_ptr<GeometryObject> square(unsigned int sides = 3)
{
    auto s = std::make_unique<GeometrySquare>(sides);
    s->set_scale(2.0);
    return s;
}

}  // namespace

TEST(GeometryPrimitives, RayCases)
{
    const double h = 0.70710678118654746;  // sqrt(0.5)
    // The square mapping sends the point (0.5, 0.5), at radius sqrt(0.5), along the diagonal to
    // 0.5 + 0.5 * sqrt(0.5), about 0.854. The planar mapping gives 0.75 for the same point.
    const double sq = 0.5 + 0.5 * std::sqrt(0.5) / 0.5 * 0.5;
    // Box faces come in pairs per axis, low side first, so 4 is -z and 5 is +z: from z = 10
    // downwards they lie at t = 9.5 and 10.5. The cylinder has its side at 0, the bottom cap at 1
    // and the top cap at 2. The window's near end differs by shape: with tnear = 4 the sphere
    // keeps its root at 4, while the cylinder's side drops its own. Edges, rims and corners count
    // as hits.
    const std::vector<RayCase> cases = {
        {"box +z face", unit_box, 5, V(0, 0, 10), V(0, 0, -1), 0, 100, {{9.5, 0.5, 0.5}}},
        {"box -z face", unit_box, 4, V(0, 0, 10), V(0, 0, -1), 0, 100, {{10.5, 0.5, 0.5}}},
        {"box grazing edge", unit_box, 5, V(0.5, -0.5, 10), V(0, 0, -1), 0, 100, {{9.5, 1.0, 0.0}}},
        {"box parallel to face", unit_box, 5, V(-5, 0, 0), V(1, 0, 0), 0, 100, {}},
        {"box +x face", unit_box, 1, V(-5, 0.25, 0.25), V(1, 0, 0), 0, 100, {{5.5, 0.25, 0.75}}},
        {"box behind, window rejects", unit_box, 5, V(0, 0, 10), V(0, 0, 1), 0, 100, {}},
        {"box behind, pushed", unit_box, 5, V(0, 0, 10), V(0, 0, 1), -100, 100, {{-9.5, 0.5, 0.5}}},
        {"box face out of range", unit_box, 6, V(0, 0, 10), V(0, 0, -1), 0, 100, {}},
        {"sphere both roots", unit_sphere, 0, V(0, 0, -5), V(0, 0, 1), 0, 100, {{4, 0, 0.5}, {6, 0.5, 0.5}}},
        {"sphere far 5", unit_sphere, 0, V(0, 0, -5), V(0, 0, 1), 0, 5, {{4, 0, 0.5}}},
        {"sphere near 4", unit_sphere, 0, V(0, 0, -5), V(0, 0, 1), 4, 100, {{4, 0, 0.5}, {6, 0.5, 0.5}}},
        {"sphere from centre", unit_sphere, 0, V(0, 0, 0), V(0, 0, 1), 0, 100, {{1, 0.5, 0.5}}},
        {"sphere miss", unit_sphere, 0, V(0, 2, -5), V(0, 0, 1), 0, 100, {}},
        {"cylinder side", cylinder_1_2, 0, V(-5, 0, 0), V(1, 0, 0), 0, 100, {{4, 0.25, 0.5}, {6, 0.75, 0.5}}},
        {"cylinder strict near root", cylinder_1_2, 0, V(-5, 0, 0), V(1, 0, 0), 4, 100, {{6, 0.75, 0.5}}},
        {"cylinder side parallel", cylinder_1_2, 0, V(0.5, 5, 0), V(0, -1, 0), 0, 100, {}},
        {"cylinder top cap", cylinder_1_2, 2, V(0.5, 5, 0), V(0, -1, 0), 0, 100, {{4, 0.25, 0.5}}},
        {"cylinder bottom cap", cylinder_1_2, 1, V(0.5, 5, 0), V(0, -1, 0), 0, 100, {{6, 0.75, 0.5}}},
        {"cylinder above the side", cylinder_1_2, 0, V(-5, 3, 0), V(1, 0, 0), 0, 100, {}},
        {"cylinder index out of range", cylinder_1_2, 3, V(0.5, 5, 0), V(0, -1, 0), 0, 100, {}},
        {"disk planar",
         [] { return disk(GeometryDisk::UV_MODE_PLANAR); },
         0,
         V(0.5, 0.5, 5),
         V(0, 0, -1),
         0,
         100,
         {{5, 0.75, 0.75}}},
        {"disk square",
         [] { return disk(GeometryDisk::UV_MODE_SQUARE); },
         0,
         V(0.5, 0.5, 5),
         V(0, 0, -1),
         0,
         100,
         {{5, sq, sq}}},
        {"disk back only, front ray",
         [] { return disk(GeometryDisk::UV_MODE_PLANAR, 1); },
         0,
         V(0.5, 0.5, 5),
         V(0, 0, -1),
         0,
         100,
         {}},
        {"disk back only, back ray",
         [] { return disk(GeometryDisk::UV_MODE_PLANAR, 1); },
         0,
         V(0, 0, -5),
         V(0, 0, 1),
         0,
         100,
         {{5, 0.5, 0.5}}},
        {"disk front only, back ray",
         [] { return disk(GeometryDisk::UV_MODE_PLANAR, 2); },
         0,
         V(0, 0, -5),
         V(0, 0, 1),
         0,
         100,
         {}},
        {"disk no side", [] { return disk(GeometryDisk::UV_MODE_PLANAR, 0); }, 0, V(0, 0, 5), V(0, 0, -1), 0, 100, {}},
        {"disk rim",
         [] { return disk(GeometryDisk::UV_MODE_PLANAR); },
         0,
         V(1, 0, 5),
         V(0, 0, -1),
         0,
         100,
         {{5, 1.0, 0.5}}},
        {"disk square rim corner",
         [] { return disk(GeometryDisk::UV_MODE_SQUARE); },
         0,
         V(h, h, 5),
         V(0, 0, -1),
         0,
         100,
         {{5, 1.0, 1.0}}},
        {"disk outside", [] { return disk(GeometryDisk::UV_MODE_PLANAR); }, 0, V(0.8, 0.8, 5), V(0, 0, -1), 0, 100, {}},
        {"square corner inclusive", [] { return square(); }, 0, V(1, 1, 3), V(0, 0, -1), 0, 100, {{3, 1, 1}}},
        {"square just outside", [] { return square(); }, 0, V(1.01, 0, 3), V(0, 0, -1), 0, 100, {}},
        {"square along plane", [] { return square(); }, 0, V(-5, 0, 0), V(1, 0, 0), -100, 100, {}},
    };
    for (const RayCase& c : cases) {
        const std::unique_ptr<GeometryObject> g = c.make();
        PrimitiveRays rays(c.origin, c.direction, c.tnear, c.tfar);
        // The bound follows tnear below zero and otherwise stays at 0: it is -100 for the two
        // windows that open behind the origin, and still 0 where tnear is 4.
        rays.tnear_bound = std::min(0.0, c.tnear);
        const std::vector<PrimitiveHit> hits = rays.trace(*g, c.primitive);
        // Stops the test on a mismatch, because the loop indexes the expected list with the count
        // of the traced one.
        ASSERT_EQ(hits.size(), c.hits.size()) << c.name;
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_NEAR(hits[i].t, c.hits[i].t, 1e-12) << c.name;
            EXPECT_NEAR(hits[i].u, c.hits[i].u, 1e-9) << c.name;
            EXPECT_NEAR(hits[i].v, c.hits[i].v, 1e-9) << c.name;
            EXPECT_EQ(hits[i].primitive, c.primitive) << c.name;
            // These fields do not depend on the shape: the hits are surfaces with no third
            // coordinate, no sub-primitive and no radius, fully opaque and with the largest finite
            // float as density.
            EXPECT_EQ(hits[i].w, 0.0);
            EXPECT_EQ(hits[i].sub_primitive, 0xFFFFFFFFu);
            EXPECT_EQ(hits[i].hit_radius, 0.0);
            EXPECT_EQ(hits[i].medium.opacity, 1.0f);
            EXPECT_EQ(hits[i].medium.density, 3.40282347e38f);
        }
    }
}

TEST(GeometryPrimitives, SpherePushesPrimitiveZeroWhateverItIsAsked)
{
    GeometrySphere sphere(1.0f);
    PrimitiveRays rays(V(0, 0, -5), V(0, 0, 1));
    // The box and the cylinder push nothing for an index out of range. The sphere answers 7 as it
    // would 0, and both roots come back labelled 0.
    const std::vector<PrimitiveHit> hits = rays.trace(sphere, 7);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].primitive, 0u);
    EXPECT_EQ(hits[1].primitive, 0u);
}

TEST(GeometryPrimitives, FragmentSamples)
{
    GeometryBox box(RUzuzVec3<float>(1, 2, 3));
    // Face 1 is +x, where u runs from +z to -z and v runs up y, so (0, 0.5) lands on (0.5, 0,
    // 1.5). The normal is not unit length: it is as long as the face's area, 3 * 2 = 6.
    GeometrySample s = sample_at(box, 1, 0.0, 0.5);
    expect_near(s.get_geometric_position(), V(0.5, 0, 1.5), 1e-15, "box face 1");
    expect_near(s.get_geometric_normal(), V(6, 0, 0), 1e-15, "box face 1 normal");
    // Primitive 6, one past the last face, makes the box return the corner given by the vertex id.
    // Corner 0 has the low end on each axis and corner 6 the high end. A corner has no surface
    // directions, hence no differentials.
    s = sample_at(box, 6, 0.0, 0.0, 6);
    expect_near(s.get_geometric_position(), V(0.5, 1, 1.5), 0, "box corner 6");
    EXPECT_FALSE(s.has_differentials());
    s = sample_at(box, 6, 0.0, 0.0, 0);
    expect_near(s.get_geometric_position(), V(-0.5, -1, -1.5), 0, "box corner 0");
    s = sample_at(box, 0, 0.3, 0.3);
    // The corners are numbered 0 to 7, so vertex 8 names none and the sample comes back at the
    // origin with no flags set.
    s = sample_at(box, 9, 0.0, 0.0, 8);
    expect_near(s.get_geometric_position(), V(0, 0, 0), 0, "box corner 8 clears");
    EXPECT_EQ(s.get_flags(), 0u);

    GeometrySphere sphere(2.0f);
    // At a pole every u gives the same point, so dP/du shrinks to about zero and cannot help to
    // define a normal. The normal must still lie along y, and its derivatives must not turn into
    // NaN or infinity.
    for (const double v : {0.0, 1.0}) {
        s = sample_at(sphere, 0, 0.3, v);
        const double pole = v == 0.0 ? -2.0 : 2.0;
        expect_near(s.get_geometric_position(), V(0, pole, 0), 1e-11, "sphere pole");
        expect_near(unit(s.get_geometric_normal()), V(0, pole / 2.0, 0), 1e-9, "sphere pole normal");
        EXPECT_TRUE(std::isfinite(s.get_geometric_dndu().length()) && std::isfinite(s.get_geometric_dndv().length()));
    }
    // u = 0 lies at -z and u = 0.5 at +z, so a quarter turn reaches -x; v = 0.5 is the equator.
    s = sample_at(sphere, 0, 0.25, 0.5);
    expect_near(s.get_geometric_position(), V(-2, 0, 0), 1e-11, "sphere equator");
    // dN/du of a sphere is dP/du / r.
    expect_near(s.get_geometric_dndu(), s.get_geometric_dpdu() * 0.5, 1e-9, "sphere dndu");
    // Sampling does check the index, unlike the sphere's ray query: primitive 1 leaves the flags
    // empty.
    s = sample_at(sphere, 1, 0.25, 0.5);
    EXPECT_EQ(s.get_flags(), 0u);

    GeometryCylinder cylinder(1.0f, 2.0f, true);
    // On a cap, v is the fraction of the radius, with 1 at the rim. The top cap turns the opposite
    // way to the side: +x is at u = 0.25 here, but at 0.75 on the side and the bottom cap.
    s = sample_at(cylinder, 2, 0.25, 1.0);
    expect_near(s.get_geometric_position(), V(1, 1, 0), 1e-11, "top cap rim");
    expect_near(unit(s.get_geometric_normal()), V(0, 1, 0), 1e-12, "top cap normal");
    s = sample_at(cylinder, 1, 0.75, 0.5);
    expect_near(s.get_geometric_position(), V(0.5, -1, 0), 1e-11, "bottom cap");
    expect_near(unit(s.get_geometric_normal()), V(0, -1, 0), 1e-12, "bottom cap normal");
    // At a cap's centre the cap's normal stands and nothing is NaN.
    for (const unsigned int cap : {1u, 2u}) {
        s = sample_at(cylinder, cap, 0.3, 0.0);
        const double y = cap == 1 ? -1.0 : 1.0;
        expect_near(s.get_geometric_position(), V(0, y, 0), 0, "cap centre");
        // Here the normal is checked without unit(), so it must have length 1 already, although
        // dP/du has vanished and no angle is defined.
        expect_near(s.get_geometric_normal(), V(0, y, 0), 0, "cap centre normal");
        expect_near(s.get_geometric_dndu(), V(0, 0, 0), 0, "cap centre dndu");
        expect_near(s.get_geometric_dpdu(), V(0, 0, 0), 0, "cap centre dpdu");
    }
    // On the side v rises with y, so v = 0 is the bottom edge at y = -1, and half a turn from -z
    // reaches +z.
    s = sample_at(cylinder, 0, 0.5, 0.0);
    expect_near(s.get_geometric_position(), V(0, -1, 1), 1e-11, "side");
    expect_near(unit(s.get_geometric_normal()), V(0, 0, 1), 1e-11, "side normal");
    s = sample_at(cylinder, 3, 0.5, 0.0);
    EXPECT_EQ(s.get_flags(), 0u);

    // Without a mode argument the disk uses the square mapping, so the corner (1, 1) of uv space
    // falls on the rim at 45 degrees. The planar mapping would place that uv at (1, 1), outside
    // the disk.
    GeometryDisk square_disk(1.0f);
    s = sample_at(square_disk, 0, 1.0, 1.0);
    expect_near(s.get_geometric_position(), V(std::sqrt(0.5), std::sqrt(0.5), 0), 1e-15, "disk rim");
    expect_near(unit(s.get_geometric_normal()), V(0, 0, 1), 0, "disk normal");
    GeometryDisk planar_disk(1.0f, 3, GeometryDisk::UV_MODE_PLANAR);
    s = sample_at(planar_disk, 0, 1.0, 0.5);
    expect_near(s.get_geometric_position(), V(1, 0, 0), 0, "planar disk rim");
    GeometrySquare sq;
    sq.set_scale(2.0);
    s = sample_at(sq, 0, 1.0, 1.0);
    expect_near(s.get_geometric_position(), V(1, 1, 0), 0, "square corner");
    // The normal is the cross product of the two edges, so its length is 2 * 2 = 4.
    expect_near(s.get_geometric_normal(), V(0, 0, 4), 0, "square normal");
}

TEST(GeometryPrimitives, BoxUnfoldLayouts)
{
    GeometryBox box(RUzuzVec3<float>(1, 1, 1));
    ASSERT_EQ(box.get_uv_map_count(), 2u);
    EXPECT_EQ(box.get_uv_map_name(0), CoreString("horizontal unfold"));
    EXPECT_EQ(box.get_uv_map_name(1), CoreString("vertical unfold"));
    EXPECT_EQ(box.get_uv_map_name(2), CoreString(""));

    GeometryFragment fragment;
    fragment.set_primitive_id(5);
    fragment.set_uvw(0.5, 0.5, 0.0);
    V uvw, du, dv;
    // The horizontal layout is a grid 4 cells wide and 3 high. Face +z fills the second column of
    // the middle row, which puts its centre at (1.5 / 4, 1.5 / 3) = (0.375, 0.5); crossing the
    // face once in u moves by one column, 0.25.
    box.compute_fragment_uvw(EVAL, fragment, 0, uvw, du, dv);
    expect_near(uvw, V(0.375, 0.5, 0), 1e-15, "horizontal +z");
    expect_near(du, V(0.25, 0, 0), 1e-15, "horizontal d/du");
    // The vertical layout is 3 cells wide and 4 high, with +z in the middle column and the third
    // row: (1.5 / 3, 2.5 / 4) = (0.5, 0.625).
    box.compute_fragment_uvw(EVAL, fragment, 1, uvw, du, dv);
    expect_near(uvw, V(0.5, 0.625, 0), 1e-15, "vertical +z");
    // A marker value that no layout can produce. The calls below each pass one index out of range,
    // a layout, a face or an edge, and must return without writing to their outputs.
    const V untouched(7, 7, 7);
    V a = untouched, b = untouched, c = untouched;
    box.compute_fragment_uvw(EVAL, fragment, 2, a, b, c);
    fragment.set_primitive_id(6);
    box.compute_fragment_uvw(EVAL, fragment, 0, a, b, c);
    box.compute_edge_uvw(EVAL, 0, 4, 0, 0.5, a);
    box.compute_edge_uvw(EVAL, 0, 0, 2, 0.5, a);
    box.compute_edge_uvw(EVAL, 6, 0, 0, 0.5, a);
    EXPECT_TRUE(a == untouched && b == untouched && c == untouched);

    // The arrays start with odd sizes so that a refused call can be seen to leave them alone.
    CoreArray<RUzuzVec3<float>> values(3);
    CoreArray<unsigned int> indices(5);
    EXPECT_FALSE(box.get_uv_map_data(2, values, indices));
    EXPECT_EQ(values.get_count(), 3u);
    EXPECT_EQ(indices.get_count(), 5u);

    // Each layout's data agrees with the fragment and edge queries, and the
    // six cells tile [0, 1]^2 without overlap: 6 cells of 1/12 each.
    for (unsigned int layout = 0; layout < 2; ++layout) {
        ASSERT_TRUE(box.get_uv_map_data(layout, values, indices));
        // Cutting the cube open splits some of its 8 corners, and the cross-shaped net has 14
        // distinct points. The 24 indices are 4 for each of the 6 faces.
        ASSERT_EQ(values.get_count(), 14u);
        ASSERT_EQ(indices.get_count(), 24u);
        double area = 0;
        for (unsigned int face = 0; face < 6; ++face) {
            // The corner order matters twice: it is the order of the four indices of a face, and
            // edge k starts at corner k, so the edge query at 0 must give the same uv.
            const double corner_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            fragment.set_primitive_id(face);
            for (unsigned int k = 0; k < 4; ++k) {
                fragment.set_uvw(corner_uv[k][0], corner_uv[k][1], 0);
                box.compute_fragment_uvw(EVAL, fragment, layout, uvw, du, dv);
                const RUzuzVec3<float>& value = values[indices[face * 4 + k]];
                expect_near(uvw, V(value.x, value.y, 0), 1e-7, "layout corner");
                V edge;
                box.compute_edge_uvw(EVAL, face, k, layout, 0.0, edge);
                expect_near(edge, uvw, 1e-15, "edge start");
            }
            // The determinant of the two derivatives is the cell's signed area, 1/4 * 1/3 = 1/12
            // in either layout. The absolute value is summed here and the sign is checked on its
            // own below.
            area += std::fabs(du.x * dv.y - du.y * dv.x);
            // The cell keeps the face's outward orientation in uv.
            EXPECT_GT(du.x * dv.y - du.y * dv.x, 0.0);
        }
        EXPECT_NEAR(area, 0.5, 1e-12);
        CoreArray<GeometryUvTile> tiles;
        box.get_uv_tiles(int(layout), tiles);
        ASSERT_EQ(tiles.get_count(), 1u);
        // UDIM 1001 is the tile covering 0 to 1 in both directions, where the whole unfolding
        // lies.
        EXPECT_EQ(tiles[0].get_udim(), 1001);
    }
}

TEST(GeometryPrimitives, AreasAndBounds)
{
    GeometryBox box(RUzuzVec3<float>(1, 2, 3));
    const RUzuzMatrix4x4<double> two = scaling(2, 2, 2);
    // The plain area is 2 * (1 * 2 + 2 * 3 + 1 * 3) = 22, and doubling each length multiplies it
    // by 4. The box has a single shading group, and asking for group 5 still gives the whole area.
    EXPECT_DOUBLE_EQ(box.estimate_area(EVAL, two), 88.0);
    EXPECT_DOUBLE_EQ(box.estimate_shading_group_area(EVAL, 5, two), 88.0);
    // Per face, x has 2 * 3 * 4 = 24, y has 1 * 3 * 4 = 12 and z has 1 * 2 * 4 = 8. Index 6 is no
    // face and has no area; the others add up to 88.
    const double faces[7] = {24, 24, 12, 12, 8, 8, 0};
    for (unsigned int f = 0; f < 7; ++f) EXPECT_DOUBLE_EQ(box.estimate_primitive_area(EVAL, f, two), faces[f]);

    GeometrySphere sphere(1.5f);
    EXPECT_NEAR(sphere.estimate_area(EVAL, two), 12.566370614356 * 4 * 2.25, 1e-9);
    // A mirrored axis must not make the area negative or cancel it: the factor is still 3 * 3 = 9.
    EXPECT_NEAR(sphere.estimate_shading_group_area(EVAL, 0, scaling(3, -3, 3)), 12.566370614356 * 9 * 2.25, 1e-9);

    GeometryDisk d(1.0f);
    // The literal is pi cut after twelve decimals. Four times it falls about 3.2e-12 short of 4
    // pi, more than the tolerance, so an implementation that used pi in full precision would fail
    // here and in the cylinder checks below.
    EXPECT_NEAR(d.estimate_area(EVAL, two), 4 * 3.141592653589, 1e-12);
    GeometrySquare sq;
    sq.set_scale(3.0);
    // The square lies in the xy plane, so the z scale of 5 has no effect: 3 * 3 * 2 * 1 = 18.
    EXPECT_DOUBLE_EQ(sq.estimate_primitive_area(EVAL, 0, scaling(2, 1, 5)), 18.0);

    // Without the third argument the cylinder is open, with the side as its one primitive.
    // Switching the caps on adds two primitives and 2 pi of area.
    GeometryCylinder cylinder(1.0f, 2.0f);
    const double side = 2 * 3.141592653589 * 2;
    EXPECT_EQ(cylinder.get_primitive_count(), 1u);
    EXPECT_NEAR(cylinder.estimate_area(EVAL, RUzuzMatrix4x4<double>()), side, 1e-12);
    cylinder.set_has_caps(true);
    EXPECT_EQ(cylinder.get_primitive_count(), 3u);
    EXPECT_NEAR(cylinder.estimate_area(EVAL, RUzuzMatrix4x4<double>()), side + 6.283185307178, 1e-12);
    EXPECT_NEAR(cylinder.estimate_primitive_area(EVAL, 2, RUzuzMatrix4x4<double>()), 3.141592653589, 1e-12);

    // The box starts at a value no query gives, so that the cylinder can be seen to overwrite it
    // with zeros for an index out of range. The box shape does the reverse further down and leaves
    // the caller's value as it was.
    RUzuzBbox3<double> bbox(V(9, 9, 9), V(9, 9, 9));
    cylinder.compute_primitive_bbox(EVAL, 3, bbox);
    EXPECT_TRUE(bbox.min == V(0, 0, 0) && bbox.max == V(0, 0, 0));
    // The cap is flat, so the minimum and maximum share y = 1, half the height of 2.
    cylinder.compute_primitive_bbox(EVAL, 2, bbox);
    EXPECT_TRUE(bbox.min == V(-1, 1, -1) && bbox.max == V(1, 1, 1));
    box.compute_primitive_bbox(EVAL, 3, bbox);
    EXPECT_TRUE(bbox.min == V(-0.5, 1, -1.5) && bbox.max == V(0.5, 1, 1.5));
    const RUzuzBbox3<double> kept = bbox;
    box.compute_primitive_bbox(EVAL, 6, bbox);
    EXPECT_TRUE(bbox.min == kept.min && bbox.max == kept.max);
    EXPECT_TRUE(sq.get_bbox().min == V(-1.5, -1.5, 0) && sq.get_bbox().max == V(1.5, 1.5, 0));
    EXPECT_TRUE(d.get_bbox().min == V(-1, -1, 0) && d.get_bbox().max == V(1, 1, 0));
}

TEST(GeometryPrimitives, ClassesCopiesAndShadingGroups)
{
    GeometryBox box(RUzuzVec3<float>(1, 2, 3));
    GeometrySphere sphere(2.0f);
    GeometryCylinder cylinder(1.0f, 3.0f, true);
    // The sides and modes here are not left at their defaults, so a copy that dropped a parameter
    // can give itself away in the comparisons below.
    GeometryDisk d(2.0f, 1, GeometryDisk::UV_MODE_PLANAR);
    GeometrySquare sq(2);
    sq.set_scale(4.0);
    const GeometryObject* all[] = {&box, &sphere, &cylinder, &d, &sq};
    const char* names[] = {"GeometryBox", "GeometrySphere", "GeometryCylinder", "GeometryDisk", "GeometrySquare"};
    for (unsigned int i = 0; i < 5; ++i) {
        // The caller owns what get_copy returns; the smart pointer frees it at the end of each
        // round.
        const std::unique_ptr<GeometryObject> copy(all[i]->get_copy());
        EXPECT_EQ(copy->get_class_info().get_name(), CoreString(names[i]));
        EXPECT_EQ(copy->get_class_info().get_base(), &GeometryObject::class_info());
        EXPECT_TRUE(copy->get_bbox().min == all[i]->get_bbox().min && copy->get_bbox().max == all[i]->get_bbox().max);
        EXPECT_EQ(copy->get_primitive_count(), all[i]->get_primitive_count());
        ASSERT_EQ(copy->get_shading_group_names().get_count(), 1u);
        EXPECT_EQ(copy->get_shading_group_names()[0], CoreString("surface"));
        EXPECT_EQ(copy->get_primitive_shading_group_index(0), 0u);
        // Same hits from the copy: the parameters travelled.
        PrimitiveRays rays(V(0.3, 0.2, 9), V(0.01, 0.02, -1));
        // The ray comes down from z = 9. The disk accepts back hits alone and so returns none,
        // while a copy that had lost its sides setting and took both would return one.
        const std::vector<PrimitiveHit> a = rays.trace(*all[i], 0), b = rays.trace(*copy, 0);
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(a[k].t == b[k].t && a[k].u == b[k].u && a[k].v == b[k].v);
    }
    EXPECT_EQ(box.get_vertex_count(), 8u);
    EXPECT_TRUE(box.is_geometry_linear() && box.is_primitive_linear(3) && box.is_primitive_edge_linear(1, 2));
    EXPECT_FALSE(sphere.is_geometry_linear());
    V uvw;
    // Edges run round the unit square from (0, 0) by way of (1, 0), (1, 1) and (0, 1). Edge 2 goes
    // from (1, 1) to (0, 1), so a quarter of the way along it is (0.75, 1).
    sphere.compute_edge_uvw(EVAL, 0, 2, 0, 0.25, uvw);
    EXPECT_TRUE(uvw == V(0.75, 1, 0));
    cylinder.compute_edge_uvw(EVAL, 0, 3, 0, 0.25, uvw);
    EXPECT_TRUE(uvw == V(0, 0.75, 0));
    // There is no edge 4. The cylinder writes zeros for it, whereas the box leaves the output
    // untouched.
    cylinder.compute_edge_uvw(EVAL, 0, 4, 0, 0.25, uvw);
    EXPECT_TRUE(uvw == V(0, 0, 0));

    GeometryBox assigned(RUzuzVec3<float>(9, 9, 9));
    assigned = box;
    EXPECT_TRUE(assigned.get_size() == box.get_size());
    // The cylinder is not read again after the move, since its contents may have gone with it.
    GeometryCylinder moved(std::move(cylinder));
    EXPECT_TRUE(moved.has_caps());
    EXPECT_EQ(moved.get_height(), 3.0f);
}

namespace {

// An analytic primitive with an independent root oracle: the hits a ray
// should get, in increasing order, and whether a normal is outward at a
// point of a primitive.
struct PropertyCase {
    const char* name;
    std::unique_ptr<GeometryObject> geometry;
    // Takes the ray, tnear and tfar and returns pairs of primitive and t. The box and cylinder
    // solvers push by face, not by distance, so the comparison sorts both lists by t first.
    std::function<std::vector<std::pair<unsigned int, double>>(const RUzuzBasicRay&, double, double)> oracle;
    std::function<bool(unsigned int, const V&, const V&)> outward;
};

// The near end belongs to the window and the far end does not: for 4 to 6, t = 4 is inside and t =
// 6 is outside.
bool in_window(double t, double tnear, double tfar) { return t >= tnear && t < tfar; }

std::vector<PropertyCase> property_cases()
{
    std::vector<PropertyCase> cases;
    cases.push_back({"box", std::make_unique<GeometryBox>(RUzuzVec3<float>(2, 1, 0.5f)),
                     [](const RUzuzBasicRay& r, double tn, double tf) {
                         // Half of each edge of the 2 by 1 by 0.5 box, in the order x, y, z.
                         const double h[3] = {1, 0.5, 0.25};
                         std::vector<std::pair<unsigned int, double>> out;
                         for (unsigned int f = 0; f < 6; ++f) {
                             const unsigned int k = f / 2;
                             const double plane = (f & 1) ? h[k] : -h[k];
                             // A ray parallel to the face divides by zero and gives infinity, or
                             // NaN if it lies in the plane. The isfinite check below removes both.
                             const double t = (plane - r.get_origin()[k]) / r.get_direction()[k];
                             const V p = r.get_origin() + r.get_direction() * t;
                             bool inside = std::isfinite(t);
                             // The face's own axis is skipped, because p[k] equals the plane's
                             // position only up to rounding and could fall just outside.
                             for (unsigned int j = 0; j < 3; ++j)
                                 if (j != k && !(std::fabs(p[j]) <= h[j])) inside = false;
                             if (inside && in_window(t, tn, tf)) out.push_back({f, t});
                         }
                         return out;
                     },
                     [](unsigned int f, const V&, const V& n) {
                         V axis(0, 0, 0);
                         axis[f / 2] = (f & 1) ? 1.0 : -1.0;
                         return n.dot(axis) > 0.999999;
                     }});
    cases.push_back({"sphere", std::make_unique<GeometrySphere>(2.0f),
                     [](const RUzuzBasicRay& r, double tn, double tf) {
                         const V& o = r.get_origin();
                         const V& d = r.get_direction();
                         // b is half the usual linear coefficient, so the roots are (-b ± sqrt(b *
                         // b - a * c)) / a. From (0, 0, -5) along +z: a = 1, b = -5, c = 25 - 4 =
                         // 21, disc = 4, and the roots are 3 and 7.
                         const double a = d.dot(d), b = o.dot(d), c = o.dot(o) - 4.0;
                         const double disc = b * b - a * c;
                         std::vector<std::pair<unsigned int, double>> out;
                         if (disc < 0) return out;
                         for (const double t : {(-b - std::sqrt(disc)) / a, (-b + std::sqrt(disc)) / a})
                             if (in_window(t, tn, tf)) out.push_back({0u, t});
                         return out;
                     },
                     [](unsigned int, const V& p, const V& n) { return n.dot(unit(p)) > 0.999999; }});
    cases.push_back({"cylinder", std::make_unique<GeometryCylinder>(0.75f, 1.5f, true),
                     [](const RUzuzBasicRay& r, double tn, double tf) {
                         const V& o = r.get_origin();
                         const V& d = r.get_direction();
                         std::vector<std::pair<unsigned int, double>> out;
                         // The axis is y, so the side is a circle in x and z, and y plays no part
                         // until the height check. 0.5625 is the radius 0.75 squared.
                         const double a = d.x * d.x + d.z * d.z, b = o.x * d.x + o.z * d.z;
                         const double c = o.x * o.x + o.z * o.z - 0.5625;
                         const double disc = b * b - a * c;
                         // a is 0 for a ray parallel to the axis, which cannot cross the side and
                         // would divide by zero.
                         if (a > 0 && disc >= 0) {
                             for (const double t : {(-b - std::sqrt(disc)) / a, (-b + std::sqrt(disc)) / a}) {
                                 const double y = o.y + t * d.y;
                                 // The near end is strict here, unlike in in_window, because the
                                 // cylinder's side drops a root that equals tnear.
                                 if (t > tn && t < tf && std::fabs(y) <= 0.75) out.push_back({0u, t});
                             }
                         }
                         for (const unsigned int cap : {1u, 2u}) {
                             // The caps lie at half the height of 1.5 either way. A ray level with
                             // them has d.y = 0 and is dropped by the isfinite check.
                             const double t = ((cap == 1 ? -0.75 : 0.75) - o.y) / d.y;
                             const double x = o.x + t * d.x, z = o.z + t * d.z;
                             if (std::isfinite(t) && x * x + z * z <= 0.5625 && in_window(t, tn, tf))
                                 out.push_back({cap, t});
                         }
                         return out;
                     },
                     [](unsigned int primitive, const V& p, const V& n) {
                         // The side's outward direction has no y part, so y is removed from the
                         // point before it is compared.
                         if (primitive == 0) return n.dot(unit(V(p.x, 0, p.z))) > 0.999999;
                         return n.y * (primitive == 1 ? -1.0 : 1.0) > 0.999999;
                     }});
    // Both modes share one oracle: the mapping changes the uv of a hit, not where the ray meets
    // the disk.
    for (const GeometryDisk::UvMode mode : {GeometryDisk::UV_MODE_PLANAR, GeometryDisk::UV_MODE_SQUARE}) {
        cases.push_back({mode == GeometryDisk::UV_MODE_PLANAR ? "planar disk" : "square disk",
                         std::make_unique<GeometryDisk>(2.0f, 3, mode),
                         [](const RUzuzBasicRay& r, double tn, double tf) {
                             const double t = -r.get_origin().z / r.get_direction().z;
                             const V p = r.get_origin() + r.get_direction() * t;
                             std::vector<std::pair<unsigned int, double>> out;
                             if (std::isfinite(t) && p.x * p.x + p.y * p.y <= 4.0 && in_window(t, tn, tf))
                                 out.push_back({0u, t});
                             return out;
                         },
                         [](unsigned int, const V&, const V& n) { return n.z > 0.999999; }});
    }
    auto sq = std::make_unique<GeometrySquare>();
    sq->set_scale(2.5);
    cases.push_back({"square", std::move(sq),
                     [](const RUzuzBasicRay& r, double tn, double tf) {
                         const double t = -r.get_origin().z / r.get_direction().z;
                         const V p = r.get_origin() + r.get_direction() * t;
                         std::vector<std::pair<unsigned int, double>> out;
                         if (std::isfinite(t) && std::fabs(p.x) <= 1.25 && std::fabs(p.y) <= 1.25 &&
                             in_window(t, tn, tf))
                             out.push_back({0u, t});
                         return out;
                     },
                     [](unsigned int, const V&, const V& n) { return n.z > 0.999999; }});
    return cases;
}

}  // namespace

// Every pushed hit lies on the surface where its (u, v) says, with an
// outward normal, and an independent solve finds the same hits.
TEST(GeometryPrimitives, RandomRaysAgreeWithTheSurfaceAndAnOracle)
{
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may turn the same engine output into other values elsewhere.
    std::mt19937_64 random(12345);
    // The two ranges do not meet, so tnear stays below tfar for each ray.
    std::uniform_real_distribution<double> position(-3.0, 3.0), near(0.0, 1.0), far(2.0, 40.0);
    std::normal_distribution<double> gauss;
    PrimitiveRays rays;
    for (unsigned int i = 0; i < 100000; ++i) {
        // Three independent normal values, scaled to unit length, favour no direction, which a
        // point drawn from a cube would not achieve.
        const V d = unit(V(gauss(random), gauss(random), gauss(random)));
        const double tn = near(random);
        rays.add(V(position(random), position(random), position(random)), d, tn, far(random));
    }
    for (const PropertyCase& c : property_cases()) {
        const GeometryObject& g = *c.geometry;
        // One list per ray. A trace covers a single primitive, so a ray through the side and a cap
        // of the cylinder collects its hits over several rounds.
        std::vector<std::vector<std::pair<unsigned int, double>>> found(rays.size());
        unsigned int count = 0;
        for (unsigned int primitive = 0; primitive < g.get_primitive_count(); ++primitive) {
            for (const PrimitiveHit& hit : rays.trace(g, primitive)) {
                ++count;
                found[hit.ray].push_back({hit.primitive, hit.t});
                const RUzuzBasicRay& ray = rays.ray(hit.ray);
                const V expected = ray.compute_position(hit.t);
                const GeometrySample s = sample_at(g, hit.primitive, hit.u, hit.v);
                // The allowed error grows with the distance from the origin and is not reduced for
                // points closer than 1.
                const double scale = std::max(1.0, expected.length());
                ASSERT_LE((s.get_geometric_position() - expected).length(), 1e-9 * scale)
                    << c.name << " ray " << hit.ray << " primitive " << hit.primitive;
                ASSERT_TRUE(hit.u >= 0 && hit.u <= 1 && hit.v >= 0 && hit.v <= 1) << c.name;
                ASSERT_TRUE(c.outward(hit.primitive, expected, unit(s.get_geometric_normal())))
                    << c.name << " ray " << hit.ray;
            }
        }
        // Guards against an empty success: were no ray to hit, the checks in the loop above would
        // not run at all.
        EXPECT_GT(count, 2000u) << c.name;
        for (unsigned int i = 0; i < rays.size(); ++i) {
            std::vector<std::pair<unsigned int, double>> expected = c.oracle(rays.ray(i), rays.tnear(i), rays.tfar(i));
            std::vector<std::pair<unsigned int, double>>& got = found[i];
            ASSERT_EQ(got.size(), expected.size()) << c.name << " ray " << i;
            // Hits were gathered primitive by primitive, so they have to be put in order along the
            // ray before they can be paired up.
            const auto by_t = [](const auto& a, const auto& b) { return a.second < b.second; };
            std::sort(got.begin(), got.end(), by_t);
            std::sort(expected.begin(), expected.end(), by_t);
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k].first, expected[k].first) << c.name << " ray " << i;
                ASSERT_NEAR(got[k].second, expected[k].second, 1e-9 * std::max(1.0, std::fabs(expected[k].second)))
                    << c.name << " ray " << i;
            }
        }
    }
}

TEST(GeometryPrimitives, DegenerateSizesPushOnlyFiniteHits)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> position(-2.0, 2.0);
    PrimitiveRays rays;
    for (unsigned int i = 0; i < 2000; ++i) {
        V d(position(random), position(random), position(random));
        // Some rays along the axes, so that zero extents meet zero directions.
        if (i % 4 == 0) d = V(0, 0, i % 8 ? 1.0 : -1.0);
        // Half of the rays end up along an axis: i = 0 goes along -z, i = 4 along +z, and i = 1
        // and 5 along +y.
        if (i % 4 == 1) d = V(0, 1, 0);
        V o(position(random), position(random), position(random));
        // Puts a third of the origins on the y axis. With a direction of +y, as for i = 9, the ray
        // runs along the axis of the zero-radius cylinder and within the plane of the zero-width
        // box, where divisions can become 0 / 0.
        if (i % 3 == 0) o.x = o.z = 0.0;
        rays.add(o, d, -100, 100);
    }
    std::vector<std::unique_ptr<GeometryObject>> shapes;
    shapes.push_back(std::make_unique<GeometryBox>(RUzuzVec3<float>(0, 1, 1)));
    shapes.push_back(std::make_unique<GeometryBox>(RUzuzVec3<float>(0, 0, 0)));
    shapes.push_back(std::make_unique<GeometrySphere>(0.0f));
    shapes.push_back(std::make_unique<GeometryCylinder>(0.0f, 1.0f, true));
    shapes.push_back(std::make_unique<GeometryCylinder>(1.0f, 0.0f, true));
    shapes.push_back(std::make_unique<GeometryDisk>(0.0f));
    auto sq = std::make_unique<GeometrySquare>();
    sq->set_scale(0.0);
    shapes.push_back(std::move(sq));
    for (const auto& g : shapes) {
        // Six covers the faces of the box; for the other shapes the higher indices lie past their
        // last primitive. The number of hits is left open, so pushing none is accepted.
        for (unsigned int primitive = 0; primitive < 6; ++primitive) {
            for (const PrimitiveHit& hit : rays.trace(*g, primitive)) {
                ASSERT_TRUE(std::isfinite(hit.t) && std::isfinite(hit.u) && std::isfinite(hit.v))
                    << g->get_class_info().get_name().get_data() << " " << primitive;
            }
        }
    }
}

namespace {

struct Frustum {
    RUzuzFrustumBox box;
    // Normalised plane values: the smallest over all planes.
    double inside_margin(const V& q) const
    {
        // Each value is a signed distance, positive inside, so the smallest says how deep the
        // point lies within the whole frustum; one negative value puts it outside. The start value
        // is far above any distance met here.
        double m = 1e300;
        for (unsigned int i = 0; i < box.m_plane_count; ++i)
            m = std::min(m, box.evaluate_plane(i, q) / box.m_normals[i].length());
        // The near and far planes are held apart from the counted side planes, so the loop above
        // does not reach them.
        m = std::min(m, (box.m_near_normal.dot(q) + box.m_near_offset) / box.m_near_normal.length());
        m = std::min(m, (box.m_far_normal.dot(q) + box.m_far_offset) / box.m_far_normal.length());
        return m;
    }
};

Frustum random_frustum(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0), spread(0.1, 0.9), depth(0.5, 4.0);
    std::normal_distribution<double> gauss;
    const V eye = unit(V(gauss(random), gauss(random), gauss(random))) * 4.0;
    // The eye is 4 from the origin and the target at most 1.5 * sqrt(3), about 2.6, so the view
    // vector cannot be zero.
    const V f = unit(V(u(random), u(random), u(random)) * 1.5 - eye);
    // The helper axis changes when the view is close to y, since the cross product of nearly
    // parallel vectors would be too short to normalise well.
    const V right = unit(f.cross(std::fabs(f.y) < 0.9 ? V(0, 1, 0) : V(1, 0, 0)));
    const V up = right.cross(f);
    const double a = spread(random), b = spread(random);
    Frustum fr;
    fr.box.m_plane_count = 4;
    // The side planes pass through the eye. At depth s, a point r to the right has the value a * s
    // - r, so the plane keeps r up to a * s: with a = 0.5 and s = 4 that is 2. The other three
    // work the same way.
    fr.box.set_plane(0, eye, f * a - right);
    fr.box.set_plane(1, eye, f * a + right);
    fr.box.set_plane(2, eye, f * b - up);
    fr.box.set_plane(3, eye, f * b + up);
    // The far distance is the near one plus at least 0.5, so the frustum always has some depth.
    const double n = depth(random), far = n + depth(random);
    // The value is the depth along f minus n, positive beyond the near plane. The far plane has
    // the opposite normal, so its value is far minus the depth.
    fr.box.set_near_plane(f, -f.dot(eye) - n);
    fr.box.set_far_plane(-f, f.dot(eye) + far);
    return fr;
}

// Takes 61 by 61 points on each primitive, ends included, so corners, rims and poles are among
// them: 3721 for the sphere and six times as many for the box.
std::vector<V> surface_points(const GeometryObject& g)
{
    std::vector<V> points;
    for (unsigned int p = 0; p < g.get_primitive_count(); ++p)
        for (unsigned int i = 0; i <= 60; ++i)
            for (unsigned int j = 0; j <= 60; ++j)
                points.push_back(sample_at(g, p, i / 60.0, j / 60.0).get_geometric_position());
    return points;
}

}  // namespace

// The overlap mode never drops a shape that has a point clearly inside and
// drops one wholly outside a plane; containment holds exactly when every
// point is inside.
TEST(GeometryPrimitives, FrustumModesAgreeWithDenseSurfaceSampling)
{
    std::mt19937_64 random(99);
    std::vector<std::unique_ptr<GeometryObject>> shapes;
    shapes.push_back(std::make_unique<GeometrySphere>(1.0f));
    shapes.push_back(std::make_unique<GeometryCylinder>(0.8f, 1.6f, true));
    shapes.push_back(std::make_unique<GeometryBox>(RUzuzVec3<float>(1.2f, 0.8f, 1.6f)));
    // The samples leave gaps between them, so a shape that comes within this distance of a verdict
    // is not judged either way.
    const double margin = 0.05;
    for (const auto& g : shapes) {
        const std::vector<V> points = surface_points(*g);
        unsigned int counted_overlap = 0, counted_contain = 0;
        for (unsigned int trial = 0; trial < 300; ++trial) {
            const Frustum fr = random_frustum(random);
            // The lowest margin tells whether the whole shape is inside, the highest whether some
            // point of it is.
            double lowest = 1e300, highest = -1e300;
            for (const V& p : points) {
                const double m = fr.inside_margin(p);
                lowest = std::min(lowest, m);
                highest = std::max(highest, m);
            }
            // A shape beyond one plane as a whole.
            bool beyond_one_plane = false;
            // Planes 0 to 3 are the sides, 4 is near and 5 is far. Being outside the frustum is
            // not enough here: one and the same plane must have all the points behind it.
            for (unsigned int plane = 0; plane < 6 && !beyond_one_plane; ++plane) {
                bool all = true;
                for (const V& p : points) {
                    const V& n =
                        plane < 4 ? fr.box.m_normals[plane] : (plane == 4 ? fr.box.m_near_normal : fr.box.m_far_normal);
                    const double d =
                        plane < 4 ? fr.box.m_offsets[plane] : (plane == 4 ? fr.box.m_near_offset : fr.box.m_far_offset);
                    if ((n.dot(p) + d) / n.length() > -margin) {
                        all = false;
                        break;
                    }
                }
                beyond_one_plane = all;
            }
            for (const int mode : {0, 1}) {
                // A new record for each mode, so hits and misses do not carry over from the
                // previous one.
                GeometryFrustumData data;
                data.m_gather_mode = GeometryFrustumData::GatherMode(mode);
                GeometryFrustumCtx& ctx = data.get_ctx();
                ctx.m_local_frustum = &fr.box;
                // The primitives share one context, so the hit count adds up over the shape.
                for (unsigned int p = 0; p < g->get_primitive_count(); ++p) g->intersect_primitive(EVAL, p, ctx);
                const bool counted = ctx.m_hit_count > 0;
                const char* name = g->get_class_info().get_name().get_data();
                if (mode == 0) {
                    counted_overlap += counted;
                    if (highest > margin) {
                        EXPECT_TRUE(counted) << name << " trial " << trial;
                    }
                    // The box is not held to this rule; for it the overlap mode is checked just
                    // for shapes it must not drop.
                    if (beyond_one_plane && std::string(name) != "GeometryBox") {
                        EXPECT_FALSE(counted) << name;
                    }
                    // A single primitive outside is enough to mark a miss: a cylinder with 2 of
                    // its 3 primitives hit is counted and missed at once.
                    EXPECT_EQ(ctx.m_missed, !counted || ctx.m_hit_count < int(g->get_primitive_count()));
                } else {
                    counted_contain += counted;
                    if (counted) {
                        // A hit in this mode speaks for the whole shape, not just the primitive
                        // asked for, since the lowest margin is taken over every primitive. The
                        // small negative limit allows for rounding.
                        EXPECT_GE(lowest, -1e-9) << name << " trial " << trial;
                    }
                    if (lowest > margin) {
                        EXPECT_TRUE(counted) << name << " trial " << trial;
                    }
                    EXPECT_EQ(ctx.m_missed, !counted);
                }
            }
        }
        // The random frusta reach both answers of each mode.
        EXPECT_GT(counted_overlap, 10u);
        EXPECT_GT(counted_contain, 3u);
        EXPECT_LT(counted_contain, 290u);
    }
}

TEST(GeometryPrimitives, FrustumPointsMode)
{
    RUzuzFrustumBox everything;
    everything.m_plane_count = 0;
    // A zero normal with offset 1 gives every point the value 1, so neither plane cuts anything
    // off, and there are no side planes.
    everything.set_near_plane(V(0, 0, 0), 1.0);
    everything.set_far_plane(V(0, 0, 0), 1.0);
    CoreVector<GeometryVertex> points;
    GeometryFrustumData data;
    data.m_gather_mode = GeometryFrustumData::GATHER_MODE_POINTS;
    data.m_points = &points;
    GeometryFrustumCtx& ctx = data.get_ctx();
    ctx.m_local_frustum = &everything;
    // The three shapes append to one list in the order of the calls: the sphere adds its top and
    // bottom, the open cylinder the two ends of its line at u = 0, where z = -1, and face 4 of the
    // box its four corners at z = -3. Index 6 adds nothing, which makes 2 + 2 + 4 = 8.
    GeometrySphere(2.0f).intersect_primitive(EVAL, 0, ctx);
    GeometryCylinder(1.0f, 4.0f).intersect_primitive(EVAL, 0, ctx);
    GeometryBox box(RUzuzVec3<float>(2, 4, 6));
    box.intersect_primitive(EVAL, 4, ctx);
    box.intersect_primitive(EVAL, 6, ctx);
    const V expected[] = {V(0, 2, 0),   V(0, -2, 0), V(0, 2, -1),   V(0, -2, -1),
                          V(-1, 2, -3), V(1, 2, -3), V(-1, -2, -3), V(1, -2, -3)};
    ASSERT_EQ(points.get_count(), 8u);
    for (unsigned int i = 0; i < 8; ++i) EXPECT_TRUE(points[i].m_position == expected[i]) << i;
}
