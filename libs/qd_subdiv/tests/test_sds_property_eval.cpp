// Evaluation of subdivision mesh properties at hits: per polygon, constant,
// and on the Bezier patches (their control values, the exact patch, the
// cell grid of a tessellated mesh), with the guards against missing data.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "qd_math/ruzuz_float_rounding.h"
#include "sds_property_support.h"

using namespace sds_property_test;

namespace {

// ---- Per polygon and constant -----------------------------------------------

TEST(SdsPropertyPolygonEval, SubdividedPolygonsAndCounts)
{
    // A triangle, a quad and a pentagon: subdivided into 3 + 4 + 5 quads.
    Cage cage = cage_of(8, {{0, 1, 2}, {1, 3, 4, 2}, {3, 5, 6, 7, 4}});
    cage.positions = {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0), F3(2, 0, 0), F3(2, 1, 0), F3(3, 0, 0), F3(4, 1, 0),
                      F3(3, 2, 0)};
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    // The quads of a polygon follow one another, one for each corner, so the ranges are 0-2, 3-6
    // and 7-11. The table below relies on that order.
    ASSERT_EQ(scene.built.base.get_primitive_count(), 12u);
    // Items of 3, 1 and 2 values: a polygon property keeps its uneven lengths, and the count
    // returned depends on the polygon that was hit.
    auto polygon = bound(scene.mesh, source(scene.poly, polygon_kind, ResourceProperty::FLOAT_64,
                                             {{10, 11, 12}, {20}, {30, 31}}));
    const unsigned int polygon_of[12] = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2};
    const unsigned int counts[3] = {3, 1, 2};
    for (unsigned int q = 0; q < 12; ++q) {
        const Result r = evaluate(*polygon, hit(q, 0.3, 0.6), 4);
        const unsigned int p = polygon_of[q];
        ASSERT_EQ(r.n, counts[p]) << q;
        EXPECT_EQ(r.value[0], 10.0 * (p + 1)) << q;
        EXPECT_EQ(r.value64[0], 10 * (p + 1)) << q;
        EXPECT_EQ(r.du[0], 0.0);
        EXPECT_EQ(r.dw64[0], 0);
        // The outputs hold -7 before the call, so the slot after the last value shows whether
        // evaluation wrote too far.
        EXPECT_EQ(r.value[counts[p]], -7.0);
    }
    // Outside the quads, or past the samples: 0, nothing written.
    for (const Result& r : {evaluate(*polygon, hit(12, 0.3, 0.6)), evaluate(*polygon, hit(0, 0.3, 0.6), 4, 1)}) {
        EXPECT_EQ(r.n, 0u);
        EXPECT_EQ(r.value[0], -7.0);
        EXPECT_EQ(r.dw[0], -7.0);
    }

    auto constant = bound(scene.mesh, source(scene.poly, constant_kind, ResourceProperty::INT_32, {{5, 6, 7}}));
    // A constant property does not look at the primitive, so 999 works although the mesh has just
    // 12 quads. The polygon property above returns 0 for quad 12.
    for (const unsigned int& q : {0u, 11u, 999u}) {
        const Result r = evaluate(*constant, hit(q, 0.5, 0.5), 4);
        ASSERT_EQ(r.n, 3u);
        EXPECT_EQ(r.value[2], 7.0);
        EXPECT_EQ(r.value64[1], 6);
    }
}

// max_count and null outputs, the same for every kind.
TEST(SdsPropertyPolygonEval, MaxCountAndNullOutputs)
{
    const Cage cage = square_grid(1, 1);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    for (const Kind& kind : {vertex_kind, polygon_kind, constant_kind}) {
        SCOPED_TRACE(kind);
        auto src = source(scene.poly, kind, ResourceProperty::FLOAT_32,
                          Items(kind == polygon_kind ? 1 : 4, {1.0, 2.0, 3.0}));
        auto p = bound(scene.mesh, *src);
        // The vertex kind is hit at vertex 1 so that it returns the stored item; 0xFFFFFFFF stands
        // for a hit on no vertex.
        const unsigned int vertex = kind == vertex_kind ? 1u : 0xFFFFFFFFu;
        // The count is the smaller of the limit and the three components. A limit of 0 must write
        // nothing at all, and a limit of 5 must not touch slot 3.
        const struct {
            unsigned int max_count, n;
        } counts[] = {{0, 0}, {2, 2}, {3, 3}, {5, 3}};
        for (const auto& c : counts) {
            const Result r = evaluate(*p, hit(0, 0.5, 0.5, vertex), c.max_count);
            EXPECT_EQ(r.n, c.n);
            EXPECT_EQ(r.n64, c.n);
            EXPECT_EQ(r.value[c.n], -7.0);
            EXPECT_EQ(r.du[c.n], -7.0);
        }
        const CtxEval ctx;
        double du[4] = {-7, -7, -7, -7};
        // The cast gives the call its output type, which four bare null pointers could not; the
        // next call gets it from du. Null outputs do not lower the count, so 3 comes back with
        // nothing written.
        EXPECT_EQ(p->evaluate(ctx, hit(0, 0.5, 0.5, vertex), 0, (double*)nullptr, nullptr, nullptr, nullptr, 4), 3u);
        EXPECT_EQ(p->evaluate(ctx, hit(0, 0.5, 0.5, vertex), 0, nullptr, du, nullptr, nullptr, 4), 3u);
        EXPECT_EQ(du[2], 0.0);
        EXPECT_EQ(du[3], -7.0);
    }
}

// ---- Patch control values ----------------------------------------------------

// The unit square's quad has the vertices 0 1 3 2 at its corners 0 1 2 3:
// per-vertex items from per-corner values.
Items by_corner(const std::vector<double>& c) { return scalars({c[0], c[1], c[3], c[2]}); }

// Component j takes the 16 entries from 16 * j, in double whatever the storage type. The extra
// entry at the end keeps -7 unless a write runs over. The sample must have values, as the pointer
// is dereferenced; corners may be null, as on a linear mesh.
std::vector<double> controls(const SdsMeshProperty& p, const unsigned int& patch, const unsigned int& first = 0,
                             const unsigned int& count = 1, const unsigned int& sample = 0)
{
    std::vector<double> out(16 * count + 1, -7.0);
    const ResourceProperty* values = p.get_values_property(sample);
    const ResourceProperty* corners = p.get_bezier_corners(sample);
    // The value type is known only at run time, while the control computation is a template. The
    // tag carries the matching storage type into the generic lambda.
    sds_values::with_storage(p.get_value_type(), [&](auto tag) {
        SdsMeshProperty::compute_property_patch_controls<typename decltype(tag)::type>(p, *values, corners, patch,
                                                                                       first, count, out.data());
    });
    return out;
}

TEST(SdsPropertyControls, LinearAndSharpNets)
{
    const Cage cage = square_grid(1, 1);
    {
        Scene scene(cage, Geometry::INTERPOLATION_LINEAR);
        // The corner values make the field 3u + 3v. Control 1 lies at (1/3, 0) and gives 1,
        // control 7 at (2/3, 0) gives 2, and the inner control 2 at (1/3, 1/3) gives 2.
        auto f = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::FLOAT_32, by_corner({0, 3, 6, 3})));
        const std::vector<double> c = controls(*f, 0);
        EXPECT_DOUBLE_EQ(c[1], 1.0);
        EXPECT_DOUBLE_EQ(c[7], 2.0);
        EXPECT_DOUBLE_EQ(c[2], 2.0);
        // Both neighbours of corner 0 hold 0, so its two edge controls are 2/3 of -3, which is -2.
        auto i = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::INT_8, scalars({-3, 0, 0, 0})));
        const std::vector<double> d = controls(*i, 0);
        EXPECT_DOUBLE_EQ(d[1], -2.0);
        EXPECT_DOUBLE_EQ(d[3], -2.0);
        EXPECT_EQ(controls(*i, 0, 0, 0)[0], -7.0);  // count 0 writes nothing
    }
    // One smooth quad: every edge a border, so edge values are thirds.
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    auto p = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::FLOAT_64, by_corner({0, 3, 6, 9})));
    const std::vector<double> c = controls(*p, 0);
    const double P[4] = {0, 3, 6, 9};
    // Entry 4k is corner k, 4k + 1 lies toward the next corner and 4k + 3 toward the previous one.
    // For k = 0 that gives (0 + 3) / 3 = 1 and (0 + 9) / 3 = 3.
    for (unsigned int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(c[4 * k + 1], (2 * P[k] + P[(k + 1) % 4]) * 0.3333333333333333) << k;
        EXPECT_DOUBLE_EQ(c[4 * k + 3], (2 * P[k] + P[(k + 3) % 4]) * 0.3333333333333333) << k;
    }
}

TEST(SdsPropertyControls, RegularInteriorQuadOfALinearField)
{
    // 3 x 3 unit grid; the middle quad (4) is regular; the field is v = x.
    const Cage cage = square_grid(3, 3);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    Items x;
    for (const F3& p : cage.positions) x.push_back({double(p.x), double(p.x) + 16.0});
    auto p = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::FLOAT_64, x));
    // Smoothing keeps a linear field on a regular patch, so the controls sit at thirds between x =
    // 1 and x = 2. Controls 1 and 2 give 4/3, and 7 and 10, nearer the far side, give 5/3.
    const std::vector<double> c = controls(*p, 4, 0, 2);
    EXPECT_NEAR(c[0], 1.0, 1e-12);
    EXPECT_NEAR(c[1], 1.0 + 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(c[2], 1.0 + 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(c[7], 1.0 + 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(c[10], 1.0 + 2.0 / 3.0, 1e-12);
    // The second component is the first plus 16 throughout; first = 1 reads it alone.
    const std::vector<double> second = controls(*p, 4, 1, 1);
    for (unsigned int i = 0; i < 16; ++i) {
        EXPECT_NEAR(c[16 + i], c[i] + 16.0, 1e-12) << i;
        EXPECT_EQ(second[i], c[16 + i]) << i;
    }
}

// ---- Bezier-patch callbacks --------------------------------------------------

// One unit quad on a linear mesh: corner values make the bilinear field.
struct UnitQuad {
    // The order of the members matters: the scene is built from the cage and the property from the
    // scene. Members are initialized in this order and destroyed in reverse.
    Cage cage = square_grid(1, 1);
    Scene scene;
    Owned p;
    UnitQuad(const std::vector<double>& corners, const unsigned int& level, const VT& type = ResourceProperty::FLOAT_64)
        : scene(cage, Geometry::INTERPOLATION_LINEAR, level),
          p(bound(scene.mesh, source(scene.poly, vertex_kind, type, by_corner(corners))))
    {
    }
};

TEST(SdsPropertyBezierEval, CornersGiveTheCornerControls)
{
    const Cage cage = sds_cages::regular_grid(2, false);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    Items v;
    for (const F3& q : cage.positions) v.push_back({double(q.z) * 3.0 + double(q.x), double(q.y)});
    auto p = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::FLOAT_64, v));
    for (unsigned int q = 0; q < 4; ++q) {
        const std::vector<double> c = controls(*p, q, 0, 2);
        const double at[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (unsigned int k = 0; k < 4; ++k) {
            const Result r = evaluate(*p, hit(q, at[k][0], at[k][1]), 2);
            ASSERT_EQ(r.n, 2u);
            // At a corner one weight is 1 and the others are 0, so the control must come back
            // exactly, without a tolerance.
            EXPECT_EQ(r.value[0], c[4 * k]) << q << " " << k;
            EXPECT_EQ(r.value[1], c[16 + 4 * k]) << q << " " << k;
            EXPECT_EQ(r.dw[1], 0.0);
        }
    }
}

TEST(SdsPropertyBezierEval, ValueUAndUVOnTheExactPatchAndTheCellGrid)
{
    // The corners {0, 1, 1, 0} give the field u and {0, 0, 1, 0} give uv. On the exact patch uv
    // has the slopes v and u, so (0.5, 0.25) expects 0.125, 0.25 and 0.5.
    const struct {
        std::vector<double> corners;
        // Level 0 evaluates the exact patch. From level 1 on the value comes from flat triangles
        // in a grid of cells, so for uv it can differ from the true product.
        unsigned int level;
        // At (0.3, 0.2) on level 1 the cell spans 0 to 0.5 both ways, with uv = 0, 0, 0.25, 0 at
        // its corners. Inside it s = 0.6 and t = 0.4, so the first triangle gives 0.25 * 0.4 =
        // 0.1, not 0.06.
        double u, v;
        // Slopes are per unit of u and v, not per cell: a rise of 0.25 over a cell half a unit
        // wide is 0.5.
        double value, du, dv;
        double tolerance;
    } cases[] = {
        {{0, 1, 1, 0}, 0, 0.3, 0.7, 0.3, 1.0, 0.0, 1e-6},
        {{0, 1, 1, 0}, 1, 0.3, 0.7, 0.3, 1.0, 0.0, 1e-14},
        {{0, 1, 1, 0}, 3, 0.81, 0.05, 0.81, 1.0, 0.0, 1e-14},
        {{0, 0, 1, 0}, 0, 0.5, 0.25, 0.125, 0.25, 0.5, 1e-6},
        {{0, 0, 1, 0}, 1, 0.25, 0.25, 0.125, 0.5, 0.0, 1e-14},  // s = t: the second triangle
        {{0, 0, 1, 0}, 1, 0.3, 0.2, 0.1, 0.0, 0.5, 1e-14},      // the first triangle
        // u = 1: the last cell, its far edge; its slopes.
        {{0, 0, 1, 0}, 1, 1.0, 0.3, 0.3, 0.0, 1.0, 1e-14},
        {{0, 0, 1, 0}, 1, 0.9, 0.3, 0.3, 0.0, 1.0, 1e-14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " at " << c.u << ", " << c.v);
        UnitQuad quad(c.corners, c.level);
        const Result r = evaluate(*quad.p, hit(0, c.u, c.v), 1);
        ASSERT_EQ(r.n, 1u);
        EXPECT_NEAR(r.value[0], c.value, c.tolerance);
        EXPECT_NEAR(r.du[0], c.du, c.tolerance);
        EXPECT_NEAR(r.dv[0], c.dv, c.tolerance);
        EXPECT_EQ(r.dw[0], 0.0);
        EXPECT_EQ(r.dw[1], -7.0);
    }
}

// Conversion to integers cuts toward zero after the interpolation, not before it. Thus 3 * 0.99 =
// 2.97 gives 2, where rounding would give 3.
TEST(SdsPropertyBezierEval, Int64OutputsTruncate)
{
    // 3u on the cell grid: 2.97 at u = 0.99, slope 3.
    for (const VT& type : {ResourceProperty::FLOAT_64, ResourceProperty::INT_8, ResourceProperty::UINT_64}) {
        SCOPED_TRACE(ResourceProperty::get_type_name(type));
        UnitQuad quad({0, 3, 3, 0}, 1, type);
        const struct {
            double u;
            long long value;
        } rows[] = {{0.99, 2}, {0.5, 1}, {0.1, 0}};
        for (const auto& row : rows) {
            const Result r = evaluate(*quad.p, hit(0, row.u, 0.5), 1);
            EXPECT_EQ(r.value64[0], row.value) << row.u;
            // Even for INT_8 the grid point at u = 0.5 has to keep 1.5: cut to 1, it would give
            // slopes of 2 and 4. The computed slope must not fall below 3 either, since truncation
            // would turn 2.9999 into 2.
            EXPECT_EQ(r.du64[0], 3);
            EXPECT_EQ(r.dv64[0], 0);
        }
    }
    UnitQuad half({0, -5, -5, 0}, 1);  // -2.5 at u = 0.5, and a slope of 0.5 truncates to 0
    // The value -2.5 tells truncation from rounding down, which would give -3.
    EXPECT_EQ(evaluate(*half.p, hit(0, 0.5, 0.5), 1).value64[0], -2);
    UnitQuad gentle({0, 0.5, 0.5, 0}, 1);
    EXPECT_EQ(evaluate(*gentle.p, hit(0, 0.5, 0.5), 1).du64[0], 0);
}

TEST(SdsPropertyBezierEval, ChunksOfSixteenValues)
{
    const Cage cage = sds_cages::regular_grid(2, true);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    Items v;
    for (const F3& q : cage.positions) {
        std::vector<double> item;
        // Component j is component 0 plus j, so all components share one slope and the values
        // differ by j. A component taken from the wrong slot is off by at least 1.
        for (unsigned int j = 0; j < 37; ++j) item.push_back(double(q.z) + double(q.x) * 0.5 + j);
        v.push_back(item);
    }
    auto p = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::FLOAT_64, v));
    // 37 is 16 + 16 + 5, which leaves a short last block; 20 ends inside the second block and 16
    // exactly at the end of the first.
    for (const auto& [max_count, n] : {std::pair{40u, 37u}, std::pair{20u, 20u}, std::pair{16u, 16u}}) {
        const Result r = evaluate(*p, hit(5, 0.3, 0.6), max_count);
        ASSERT_EQ(r.n, n);
        for (unsigned int j = 0; j < n; ++j) {
            // Single-precision weights sum to 1 within a few 1e-8: the offset j shows.
            EXPECT_NEAR(r.value[j], r.value[0] + j, 1e-5) << j;
            EXPECT_NEAR(r.du[j], r.du[0], 1e-5) << j;
            EXPECT_EQ(r.dw[j], 0.0);
        }
        EXPECT_EQ(r.value[n], -7.0);
        EXPECT_EQ(r.dw[n], -7.0);
    }
}

TEST(SdsPropertyBezierEval, VertexHitsReadTheVertexItem)
{
    const Cage cage = square_grid(2, 1);  // vertices 0-5, quads {0 1 4 3} {1 2 5 4}
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    auto plain = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::INT_64,
                                           Items{{0}, {1}, {2}, {3}, {4}, {(double)(1ull << 53) + 2}}));
    // Vertex 5 is not on quad 0, which holds 0, 1, 4 and 3. Without indices the vertex number
    // alone selects the item and the quad is not consulted. The value 2^53 + 2 fits a double
    // exactly but would be lost in single precision.
    const Result r = evaluate(*plain, hit(0, 0.5, 0.5, 5), 4);
    ASSERT_EQ(r.n, 1u);
    EXPECT_EQ(r.value64[0], (1ll << 53) + 2);
    EXPECT_EQ(r.du[0], 0.0);
    EXPECT_EQ(r.dw64[0], 0);

    // Indexed: quad 1's corner holding vertex 4 has index 7, whose value is 70.
    std::vector<double> values(8);
    for (unsigned int i = 0; i < 8; ++i) values[i] = 10.0 * i;
    auto indexed = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::FLOAT_64, scalars(values),
                                             {0, 1, 2, 3, 4, 5, 6, 7}));
    // With indices the corner decides, so one vertex can hold two values. Vertex 4 is corner 3 of
    // quad 1, giving index 4 + 3 = 7, but corner 2 of quad 0, giving index 2 and the value 20.
    EXPECT_EQ(evaluate(*indexed, hit(1, 0.0, 1.0, 4), 1).value[0], 70.0);
    EXPECT_EQ(evaluate(*indexed, hit(0, 1.0, 1.0, 4), 1).value[0], 20.0);
    // Vertex 0 is not on quad 1: the patch is evaluated (at u = v = 0, corner 0's control).
    const Result on_patch = evaluate(*indexed, hit(1, 0.0, 0.0, 0), 1);
    ASSERT_EQ(on_patch.n, 1u);
    EXPECT_EQ(on_patch.value[0], controls(*indexed, 1)[0]);
}

TEST(SdsPropertyBezierEval, MissingDataGivesZeroAndTouchesNothing)
{
    const Cage cage = square_grid(2, 1);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    // Corner 7 (quad 1) has no index; quad 0 still evaluates.
    auto gap = source(scene.poly, vertex_kind, ResourceProperty::FLOAT_32, scalars({0, 1, 2, 3, 4, 5, 6, 7}),
                      {0, 1, 2, 3, 4, 5, 6, 0xFFFFFFFFu});
    // The index 0xFFFFFFFF marks a single corner as having none and does not spoil the whole
    // property. Quad 1, which needs corner 7, gives nothing, while quad 0 uses corners 0 to 3.
    auto with_gap = bound(scene.mesh, *gap);
    auto plain = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::FLOAT_32,
                                           scalars({0, 1, 2, 3, 4, 5})));
    auto refused = std::make_unique<SdsMeshProperty>(scene.mesh, *gap);
    // The failed init leaves a property that is bound to the mesh but has no values for sample 0,
    // as the last row needs.
    EXPECT_FALSE(refused->init(0, nullptr));
    const struct {
        const char* what;
        const SdsMeshProperty* p;
        unsigned int primitive, sample;
    } cases[] = {{"a corner without index", with_gap.get(), 1, 0},
                 {"the primitive past the quads", plain.get(), 2, 0},
                 {"a sample past the samples", plain.get(), 0, 1},
                 {"a sample without values", refused.get(), 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = evaluate(*c.p, hit(c.primitive, 0.5, 0.5), 4, c.sample);
        EXPECT_EQ(r.n, 0u);
        EXPECT_EQ(r.n64, 0u);
        for (const double& x : {r.value[0], r.du[0], r.dv[0], r.dw[0]}) EXPECT_EQ(x, -7.0);
        for (const long long& x : {r.value64[0], r.dw64[0]}) EXPECT_EQ(x, -7);
    }
    EXPECT_EQ(evaluate(*with_gap, hit(0, 0.5, 0.5)).n, 1u);
}

// The exact patch of 16 controls in double.
double exact_patch(const std::vector<double>& c, const double& u, const double& v)
{
    // Rows run along v and columns along u; the entries are control numbers, which go around the
    // patch corner by corner. Corners 0 to 3 sit at 0, 4, 8 and 12, and the inner controls 2, 6,
    // 10 and 14 lie next to them.
    static const unsigned int grid[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    // The four cubic Bernstein weights, which sum to 1 for any x. At x = 0 only b[0] remains and
    // at x = 1 only b[3], so the patch passes through its corner controls.
    auto B = [](const double& x, double* b) {
        b[0] = (1 - x) * (1 - x) * (1 - x);
        b[1] = 3 * x * (1 - x) * (1 - x);
        b[2] = 3 * x * x * (1 - x);
        b[3] = x * x * x;
    };
    double bu[4], bv[4];
    B(u, bu);
    B(v, bv);
    double s = 0.0;
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) s += bv[j] * bu[i] * c[grid[j][i]];
    return s;
}

TEST(SdsPropertyBezierEval, DerivativesMatchCentralDifferences)
{
    // A fixed seed repeats the same numbers on each run with a given standard library.
    std::mt19937 rng(7);
    // Parameters stay at least 0.05 away from the patch edges, so u + h and u - h remain inside
    // the patch.
    std::uniform_real_distribution<double> value(-1.0, 1.0), at(0.05, 0.95);
    const Cage cage = sds_cages::flipped_grid(6, 4);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    Items v;
    for (unsigned int i = 0; i < cage.vertex_count; ++i) v.push_back({value(rng)});
    auto p = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::FLOAT_64, v));
    // The error of a central difference falls with h squared, here about 1e-10, and rounding adds
    // about 1e-11. Both are far below the 1e-6 allowed, so a mismatch points at the evaluated
    // slope.
    const double h = 1e-5;
    for (unsigned int q = 0; q < scene.built.base.get_primitive_count(); ++q) {
        // Parameters that single precision holds exactly.
        const double u = ruzuz_float_round_trip(at(rng)), w = ruzuz_float_round_trip(at(rng));
        const std::vector<double> c = controls(*p, q);
        const Result r = evaluate(*p, hit(q, u, w), 1);
        ASSERT_EQ(r.n, 1u);
        // The reference uses the same controls as the property, so this compares the patch
        // evaluation alone. An error in the controls themselves would show in the control tests
        // above, not here.
        EXPECT_NEAR(r.value[0], exact_patch(c, u, w), 1e-6) << q;
        EXPECT_NEAR(r.du[0], (exact_patch(c, u + h, w) - exact_patch(c, u - h, w)) / (2 * h), 1e-6) << q;
        EXPECT_NEAR(r.dv[0], (exact_patch(c, u, w + h) - exact_patch(c, u, w - h)) / (2 * h), 1e-6) << q;
    }
}

}  // namespace
