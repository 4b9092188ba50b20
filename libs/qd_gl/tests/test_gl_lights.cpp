// Cameras, lights and cones by feedback, and the built-in meshes.
#include <algorithm>
#include <functional>
#include <map>

#include "gl_fixture.h"
#include "qd_gl/gl_utils_meshes.h"

namespace {

using M = RUzuzMatrix4x4<double>;
using V = RUzuzVec3<double>;

// Accepts the segment in either direction, since the order of its ends depends on how the drawer
// walks its outline.
bool has_line(const GlFeedback& f, const V& a, const V& b, const double& tolerance = 1e-4)
{
    for (const auto& l : f.lines()) {
        const auto& p = l.vertices[0];
        const auto& q = l.vertices[1];
        if ((near3(p, a.x, a.y, a.z, tolerance) && near3(q, b.x, b.y, b.z, tolerance)) ||
            (near3(p, b.x, b.y, b.z, tolerance) && near3(q, a.x, a.y, a.z, tolerance)))
            return true;
    }
    return false;
}

// Counts coinciding segments, which has_line cannot tell apart. A segment of zero length matches
// in both directions but still counts once.
size_t count_lines(const GlFeedback& f, const V& a, const V& b)
{
    size_t n = 0;
    for (const auto& l : f.lines()) {
        const auto& p = l.vertices[0];
        const auto& q = l.vertices[1];
        n += (near3(p, a.x, a.y, a.z) && near3(q, b.x, b.y, b.z)) || (near3(p, b.x, b.y, b.z) && near3(q, a.x, a.y, a.z));
    }
    return n;
}

// Segments whose both ends lie on the circle of radius r about the z axis
// at height z.
size_t circle_segments(const GlFeedback& f, const double& r, const double& z, const double& tolerance = 1e-4)
{
    size_t n = 0;
    for (const auto& l : f.lines()) {
        // Only the height and the distance from the axis are tested, so spokes with one end on the
        // axis are left out, while a chord across the circle would count.
        bool on = true;
        for (const auto& v : l.vertices)
            on = on && std::fabs(v.z - z) < tolerance && std::fabs(std::hypot(v.x, v.y) - r) < tolerance;
        n += on;
    }
    return n;
}

// A division by zero in a drawer shows up here as an infinite or NaN coordinate.
void expect_finite(const GlFeedback& f)
{
    for (const auto& v : f.vertices()) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

// The extent lines are off in a default context, so tests that look for them start from this one.
GlUtilsCtx extent_ctx(const double& scale = 1.0)
{
    GlUtilsCtx ctx;
    ctx.m_show_extent = true;
    ctx.m_scale = scale;
    return ctx;
}

class GlLightsTest : public GlTest {};

TEST_F(GlLightsTest, CameraFrustumCorners)
{
    GlUtilsCtx ctx = extent_ctx();
    const GlFeedback f = GlFeedback::capture([&] { GlUtils::draw_camera(ctx, M(), 0.75, 90.0); });
    // A 90 degree field gives a half width of 10 * tan(45°) = 10 at depth 10, and the aspect of
    // 0.75 gives a half height of 7.5.
    const V corners[4] = {V(-10, 7.5, -10), V(10, 7.5, -10), V(10, -7.5, -10), V(-10, -7.5, -10)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(has_line(f, V(0, 0, 0), corners[i])) << i;
        EXPECT_TRUE(has_line(f, corners[i], corners[(i + 1) % 4])) << i;
    }
    // The extent is drawn only when asked (or when coloured outlines are).
    GlUtilsCtx plain;
    const GlFeedback body = GlFeedback::capture([&] { GlUtils::draw_camera(plain, M(), 0.75, 90.0); });
    EXPECT_FALSE(has_line(body, V(0, 0, 0), corners[0]));
    // Each corner line is a two-vertex loop (there and back), then the loop.
    EXPECT_EQ(f.lines().size(), body.lines().size() + 4 * 2 + 4);
    // Colour alone, with m_show_extent still false, must also bring out the frustum.
    GlUtilsCtx coloured;
    coloured.m_use_color = true;
    EXPECT_TRUE(has_line(GlFeedback::capture([&] { GlUtils::draw_camera(coloured, M(), 0.75, 90.0); }), V(0, 0, 0),
                         corners[0]));
    // Scale and frame: a scale of 2 and a translation.
    GlUtilsCtx scaled = extent_ctx(2.0);
    const GlFeedback moved = GlFeedback::capture(
        [&] { GlUtils::draw_camera(scaled, M::translation(V(1, 0, 0)), 0.75, 90.0); });
    // The corner (10, 7.5, -10) doubles to (20, 15, -20) and is then moved by 1 in x. The apex
    // moves too but has nothing to scale.
    EXPECT_TRUE(has_line(moved, V(1, 0, 0), V(21, 15, -20)));
}

TEST_F(GlLightsTest, SpotLightCones)
{
    GlUtilsCtx ctx = extent_ctx();
    const double length = 10.0;
    const GlFeedback f = GlFeedback::capture([&] { GlUtils::draw_spot_light(ctx, M(), length, 60.0, 60.0); });
    // The 60 degrees are the full opening, so the rim lies at tan(30°) * 10 = 5.7735.
    const double e = std::tan(30.0 * 3.141592653589793 / 180.0) * length;
    EXPECT_TRUE(has_line(f, V(0, 0, 0), V(e, 0, -length)) && has_line(f, V(0, 0, 0), V(0, -e, -length)));
    EXPECT_GE(circle_segments(f, e, -length), 32u);
    // The penumbra equals the cone: the inner circle has radius 0.
    size_t collapsed = 0;
    // Segments shrunk to a point still come back from feedback, so the collapsed circle can be
    // counted.
    for (const auto& l : f.lines())
        collapsed += near3(l.vertices[0], 0, 0, -length) && near3(l.vertices[1], 0, 0, -length);
    EXPECT_GE(collapsed, 32u);
    // A penumbra of 20 of 60: the inner circle at tan(20°) of the length.
    const GlFeedback g = GlFeedback::capture([&] { GlUtils::draw_spot_light(ctx, M(), length, 60.0, 20.0); });
    // The penumbra is taken off the full angle: (60 - 20) / 2 = 20 degrees, a radius of about
    // 3.64.
    EXPECT_GE(circle_segments(g, std::tan(20.0 * 3.141592653589793 / 180.0) * length, -length), 32u);
}

TEST_F(GlLightsTest, AreaLightCopies)
{
    GlUtilsCtx ctx;
    // With both distances 0, only the outline itself is drawn: four edges of a square reaching
    // from -1 to 1.
    const GlFeedback alone = GlFeedback::capture([&] { GlUtils::draw_area_light(ctx, M(), false, 1.0, 0.0, 0.0); });
    EXPECT_EQ(alone.lines().size(), 4u);
    EXPECT_TRUE(has_line(alone, V(-1, 1, 0), V(1, 1, 0)));
    // The axis is normalised: front 2 under a z scale of 5 is 2 units away.
    const M m = M::translation(V(0, 0, 1)) * M::scaling(V(1, 1, 5));
    const GlFeedback front = GlFeedback::capture([&] { GlUtils::draw_area_light(ctx, m, false, 1.0, 2.0, 0.0); });
    EXPECT_EQ(front.lines().size(), 8u);
    // The light sits at z = 1 and its copy at 1 + 2 = 3. Without normalising the axis, the scale
    // of 5 would put it at 11.
    EXPECT_TRUE(has_line(front, V(-1, 1, 1), V(1, 1, 1)) && has_line(front, V(-1, 1, 3), V(1, 1, 3)));
    // Round this time, with a copy on each side: the one behind lies at z = 1 - 0.5 = 0.5.
    const GlFeedback both = GlFeedback::capture([&] { GlUtils::draw_area_light(ctx, m, true, 1.0, 2.0, 0.5); });
    EXPECT_EQ(circle_segments(both, 1.0, 1.0), circle_segments(both, 1.0, 3.0));
    EXPECT_GE(circle_segments(both, 1.0, 0.5), 24u);
    GLint pattern = 0;
    // capture does not restore the stipple state, so finding the fixture's values here shows that
    // the drawer put them back.
    glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &pattern);
    EXPECT_EQ(pattern, 0xFFFF);
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
}

TEST_F(GlLightsTest, FrustumSoftness)
{
    GlUtilsCtx ctx = extent_ctx();
    const double length = 10.0, size = 1.0;
    // Dividing by 360 halves the angle as it turns it into radians: 10 * tan(22.5°) + 1 = 5.142.
    const double far = length * std::tan(45.0 * 3.141592653589793 / 360.0) + size;
    for (const bool square : {true, false}) {
        SCOPED_TRACE(square);
        const GlFeedback hard =
            GlFeedback::capture([&] { GlUtils::draw_frustum(ctx, M(), square, length, 45.0, size, 0.0); });
        // Softness 0: the inner frustum lies on the outer one.
        const V a = square ? V(size, size, 0) : V(size, 0, 0), b = square ? V(far, far, -length) : V(far, 0, -length);
        // One edge of the outer frustum and one of the inner fall on the same place, hence two.
        EXPECT_EQ(count_lines(hard, a, b), 2u);
        const GlFeedback soft =
            GlFeedback::capture([&] { GlUtils::draw_frustum(ctx, M(), square, length, 45.0, size, 1.0); });
        // Softness 1: it collapses to the axis.
        EXPECT_EQ(count_lines(soft, a, b), 1u);
        // The four side edges of the inner frustum all end up on the axis, while the outer edge
        // above is now found only once.
        EXPECT_EQ(count_lines(soft, V(0, 0, 0), V(0, 0, -length)), 4u);
    }
    // Without the extent flag or colour the whole frustum is left out, not only part of it.
    GlUtilsCtx plain;
    EXPECT_TRUE(GlFeedback::capture([&] { GlUtils::draw_frustum(plain, M(), true, length, 45.0, size, 0.0); })
                    .primitives.empty());
}

TEST_F(GlLightsTest, Cones)
{
    const double angle = 0.3, size = 1.0;
    // The spread is shared between x and y, so that a diagonal line has length w sideways: w =
    // 3.093 and h = 2.187.
    const double w = std::tan(angle) * 10.0, h = w / std::sqrt(2.0);
    const GlFeedback hard = GlFeedback::capture([&] { GlUtils::draw_cone(M(), 16, angle, 1.0, size); });
    // Falloff 1: the four dashed lines and the outer circle only.
    EXPECT_EQ(hard.lines().size(), 4u + 16u);
    EXPECT_TRUE(has_line(hard, V(size, size, 0), V(size + h, size + h, 10)));
    // The circle passes through the ends of the diagonal lines, at (1 + 2.187) * sqrt(2) = 4.508.
    EXPECT_GE(circle_segments(hard, (size + h) * std::sqrt(2.0), 10.0), 16u);
    const GlFeedback soft = GlFeedback::capture([&] { GlUtils::draw_cone(M(), 16, angle, 0.5, size); });
    // A falloff below 1 adds a second circle of 16 segments, at the radius of half the angle:
    // tan(0.15) * 10 = 1.511.
    EXPECT_EQ(soft.lines().size(), 4u + 32u);
    EXPECT_GE(circle_segments(soft, std::tan(0.5 * angle) * 10.0, 10.0), 16u);
    // Scales: z widens the spread, x narrows it on x.
    const GlFeedback scaled =
        GlFeedback::capture([&] { GlUtils::draw_cone(M::scaling(V(2, 1, 3)), 16, angle, 1.0, size); });
    // The x spread is multiplied by 3/2 and the y spread by 3/1, giving about 4.28 and 7.56. The
    // far end stays at z = 10, so the matrix shapes the spread without being applied to the
    // points.
    EXPECT_TRUE(has_line(scaled, V(size, size, 0), V(size + 3 * w / (2 * std::sqrt(2.0)), size + 3 * h, 10), 1e-3));
    // A degenerate matrix: no spread on the zero axes, nothing infinite.
    for (const M& m : {M::zero(), M::scaling(V(0, 1, 1))}) {
        const GlFeedback f = GlFeedback::capture([&] { GlUtils::draw_cone(m, 8, angle, 0.5, size); });
        expect_finite(f);
        EXPECT_FALSE(f.lines().empty());
    }
    const GlFeedback flat = GlFeedback::capture([&] { GlUtils::draw_cone(M::scaling(V(0, 1, 1)), 8, angle, 1.0, size); });
    // With an x scale of 0 the line keeps x = 1 at the far end, while y still spreads to 3.187.
    EXPECT_TRUE(has_line(flat, V(size, size, 0), V(size, size + h, 10)));
}

TEST_F(GlLightsTest, PhysicalSpotLightFocus)
{
    GlUtilsCtx ctx = extent_ctx();
    const double length = 10.0, angle = 0.2, inner = 0.1, radius = 0.5;
    const double h = std::tan(angle), l = std::tan(inner);
    auto draw = [&](const double& focus) {
        return GlFeedback::capture(
            [&] { GlUtils::draw_physical_spot_light(ctx, M(), length, angle, inner, radius, focus); });
    };
    const GlFeedback focused = draw(2.0);
    expect_finite(focused);
    // u is the slope from the disc's edge to the axis at the focus distance of 2. The edge rays
    // have slopes h - u and -(h + u), so at depth 2 they pass through +2h and -2h: 0.5 - 2 *
    // 0.0473 = 0.405 on one side, 0.5 - 2 * 0.4527 = -0.405 on the other.
    const double u = radius / 2.0, r = radius + length * (h - u), b = length * (h + u) - radius;
    EXPECT_TRUE(has_line(focused, V(radius, 0, 0), V(r, 0, -length)));
    EXPECT_TRUE(has_line(focused, V(radius, 0, 0), V(-b, 0, -length)));
    // The beam's cross section at the focus distance, with radius 2 * tan(0.2) = 0.405; the inner
    // cone has its own circle below.
    EXPECT_GE(circle_segments(focused, 2.0 * h, -2.0), 32u);
    EXPECT_GE(circle_segments(focused, 2.0 * l, -2.0), 32u);
    EXPECT_GE(circle_segments(focused, radius, 0.0), 24u);  // the emitter disc
    // Focus 0 and below: the unfocused beam, the same for both.
    const GlFeedback zero = draw(0.0), negative = draw(-1.0);
    expect_finite(zero);
    // The count is settled first, because the loop below pairs the vertices of the two captures by
    // index.
    ASSERT_EQ(zero.primitives.size(), negative.primitives.size());
    const auto zv = zero.vertices(), nv = negative.vertices();
    for (size_t i = 0; i < zv.size(); ++i) EXPECT_TRUE(near3(zv[i], nv[i].x, nv[i].y, nv[i].z));
    // Both cones share one apex, radius / h = 2.467 behind the emitter. There the inner cone has
    // already opened to v = 0.247 at the emitter, and it reaches w = 1.251 at the far end.
    const double v = radius / h * l, w = length * l + v;
    EXPECT_TRUE(has_line(zero, V(radius, 0, 0), V(length * h + radius, 0, -length)));
    EXPECT_TRUE(has_line(zero, V(v, 0, 0), V(w, 0, -length)));
    EXPECT_GE(circle_segments(zero, v, 0.0), 32u);
    // A beam angle of 0: v is the radius.
    const GlFeedback narrow = GlFeedback::capture(
        [&] { GlUtils::draw_physical_spot_light(ctx, M(), length, 0.0, inner, radius, -1.0); });
    expect_finite(narrow);
    // A beam angle of 0 would divide by tan(0) in v. Taking the radius in its place makes the
    // inner line end at 1.003 + 0.5.
    EXPECT_TRUE(has_line(narrow, V(radius, 0, 0), V(length * l + radius, 0, -length)));
    // The lamp sits 0.24 behind the emitter: its back at z = 0.1464 + 0.24.
    double back = -1e9;
    // The beam runs towards negative z, so the largest z belongs to the lamp body. 0.1464 is also
    // the upper z limit of the spot light mesh in the table further down.
    for (const auto& p : focused.vertices()) back = std::max(back, p.z);
    EXPECT_NEAR(back, 0.1464 + 0.24, 1e-4);
}

TEST_F(GlLightsTest, ApertureAndScale)
{
    // Zero blades must give an empty drawing instead of a division by zero.
    EXPECT_TRUE(GlFeedback::capture([] { GlUtils::draw_apperture(0, 0.5); }).primitives.empty());
    const GlFeedback iris = GlFeedback::capture([] { GlUtils::draw_apperture(6, 0.5); });
    // Two segments for each of the 6 blades.
    ASSERT_EQ(iris.lines().size(), 12u);
    EXPECT_TRUE(near3(iris.lines()[0].vertices[0], std::sin(3.141592653589793 / 3), 0.5, 0));
    expect_finite(iris);

    // The linear light keeps its length; the mesh lights grow with the scale.
    auto reach = [](const GlFeedback& f) {
        // The largest coordinate on any axis, which measures size without regard to shape.
        double r = 0.0;
        for (const auto& v : f.vertices()) r = std::max({r, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
        return r;
    };
    GlUtilsCtx big;
    big.m_scale = 3.0;
    const GlFeedback linear = GlFeedback::capture([&] { GlUtils::draw_linear_light(big, M()); });
    ASSERT_EQ(linear.lines().size(), 2u);
    // The scale of 3 would make this 1.5 if it were applied to the linear light.
    EXPECT_NEAR(reach(linear), 0.5, 1e-6);
    struct Mesh {
        const char* name;
        void (*draw)(GlUtilsCtx&, const M&);
        double reach;
    };
    // The expected sizes are the largest absolute limits of the same meshes in the table below,
    // such as 0.5005 for the distant light's z.
    for (const Mesh& m : {Mesh{"point", GlUtils::draw_point_light, 0.472}, Mesh{"dome", GlUtils::draw_dome_light, 0.5},
                          Mesh{"gi", GlUtils::draw_gi_light, 0.4989}, Mesh{"distant", GlUtils::draw_distant_light, 0.5005}}) {
        SCOPED_TRACE(m.name);
        GlUtilsCtx one;
        EXPECT_NEAR(reach(GlFeedback::capture([&] { m.draw(one, M()); })), m.reach, 1e-4);
        // The tolerance grows with the scale, since the rounding in the 0.472-style figures is
        // multiplied by 3 as well.
        EXPECT_NEAR(reach(GlFeedback::capture([&] { m.draw(big, M()); })), 3.0 * m.reach, 3e-4);
    }
}

// Walks each built-in mesh as a drawer would and compares it with a table. The polygons are one
// flat array in which each polygon is its corner count followed by that many vertex indices.
TEST(GlUtilsMeshTest, CountsKindsAndExtents)
{
    struct Expect {
        GlUtilsMesh::Id id;
        unsigned vertices, polygons;
        // The counts must add up to the polygon total, as in 37 + 2 = 39 for the camera.
        std::map<unsigned, unsigned> kinds;  // corners -> polygons
        double lo[3], hi[3];
    };
    const Expect expects[] = {
        {GlUtilsMesh::CAMERA, 78, 39, {{4, 37}, {9, 2}}, {-0.2123, -0.1444, -0.2983}, {0.2123, 0.1444, 0.2983}},
        {GlUtilsMesh::DISTANT_LIGHT, 51, 40, {{4, 27}, {3, 12}, {6, 1}}, {-0.199, -0.1723, -0.5005}, {0.199, 0.1723, 0.0418}},
        {GlUtilsMesh::DOME_LIGHT, 33, 32, {{4, 24}, {3, 8}}, {-0.5, 0, -0.5}, {0.5, 0.5, 0.5}},
        {GlUtilsMesh::GI_LIGHT, 49, 23, {{16, 1}, {9, 2}, {4, 4}, {3, 16}}, {-0.472, 0, -0.472}, {0.472, 0.4989, 0.472}},
        {GlUtilsMesh::POINT_LIGHT, 48, 3, {{16, 3}}, {-0.472, -0.472, -0.472}, {0.472, 0.472, 0.472}},
        {GlUtilsMesh::SPOT_LIGHT, 48, 33, {{4, 32}, {8, 1}}, {-0.3218, -0.3357, -0.4}, {0.3218, 0.3357, 0.1464}},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.id);
        const GlUtilsMesh& mesh = GlUtilsMesh::get(e.id);
        EXPECT_EQ(mesh.vertex_count, e.vertices);
        EXPECT_EQ(mesh.polygon_count, e.polygons);
        std::map<unsigned, unsigned> kinds;
        std::vector<bool> used(mesh.vertex_count, false);
        unsigned k = 0;
        for (unsigned p = 0; p < mesh.polygon_count; ++p) {
            // Fatal checks come before each read, so that a wrong count stops the test instead of
            // reading past the arrays.
            ASSERT_LT(k, mesh.polygons_size);
            const unsigned n = mesh.polygons[k++];
            ++kinds[n];
            ASSERT_LE(k + n, mesh.polygons_size);
            for (unsigned j = 0; j < n; ++j) {
                ASSERT_LT(mesh.polygons[k], mesh.vertex_count);
                used[mesh.polygons[k++]] = true;
            }
        }
        // The walk must end exactly at the end of the array. For the point light that is 3 counts
        // plus 3 * 16 indices, 51 entries.
        EXPECT_EQ(k, mesh.polygons_size);
        EXPECT_EQ(kinds, e.kinds);
        EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);  // no stray vertex
        // Starting values outside any mesh, so the first vertex replaces both limits.
        double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
        for (unsigned i = 0; i < mesh.vertex_count; ++i)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], mesh.vertices[i][a]);
                hi[a] = std::max(hi[a], mesh.vertices[i][a]);
            }
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(lo[a], e.lo[a], 1e-4) << "axis " << a;
            EXPECT_NEAR(hi[a], e.hi[a], 1e-4) << "axis " << a;
        }
    }
}

}  // namespace
