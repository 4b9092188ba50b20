// The viewport primitives, read back with feedback mode.
#include <algorithm>
#include <functional>
#include <random>

#include "gl_fixture.h"

namespace {

using M = RUzuzMatrix4x4<double>;
using V = RUzuzVec3<double>;

// The distinct positions of a capture, in order of first appearance.
std::vector<GlFeedbackVertex> distinct(const std::vector<GlFeedbackVertex>& all, const double& tolerance = 1e-4)
{
    // Each vertex is compared with all those kept so far, not just the last, so a loop's closing
    // vertex or a corner shared by two triangles is dropped wherever it comes. The cost is
    // quadratic, which suits small captures.
    std::vector<GlFeedbackVertex> r;
    for (const auto& v : all) {
        bool seen = false;
        for (const auto& w : r) seen = seen || near3(v, w.x, w.y, w.z, tolerance);
        if (!seen) r.push_back(v);
    }
    return r;
}

// Uses near3's default tolerance and ignores colour and the kind of primitive the vertex came
// from.
bool has_vertex(const std::vector<GlFeedbackVertex>& all, const double& x, const double& y, const double& z)
{
    for (const auto& v : all)
        if (near3(v, x, y, z)) return true;
    return false;
}

// Matches a whole segment by its two ends, in either direction, so a check need not know which way
// the drawer ran. A longer line that merely passes through both points does not match.
bool has_line(const GlFeedback& f, const V& a, const V& b)
{
    for (const auto& l : f.lines()) {
        const auto& p = l.vertices[0];
        const auto& q = l.vertices[1];
        if ((near3(p, a.x, a.y, a.z) && near3(q, b.x, b.y, b.z)) || (near3(p, b.x, b.y, b.z) && near3(q, a.x, a.y, a.z)))
            return true;
    }
    return false;
}

// Pairs a drawing with its expectations: draw runs inside the feedback capture, and check sees the
// result afterwards, when nothing is being captured.
struct Case {
    const char* name;
    std::function<void()> draw;
    std::function<void(const GlFeedback&)> check;
};

class GlPrimitivesTest : public GlTest {};

TEST_F(GlPrimitivesTest, FeedbackCases)
{
    const double pi = 3.141592653589793;
    const Case cases[] = {
        {"circle 1, 2, 4 outline", [] { GlUtils::draw_circle(1.0, 2.0, 4, false); },
         [](const GlFeedback& f) {
             // The loop (0.5, 0), (0, 1), (-0.5, 0), (0, -1), maybe once more near 2 pi.
             const auto v = distinct(f.vertices());
             // These are ASSERTs because v[0] to v[3] are indexed next; a shorter capture would be
             // read past its end.
             ASSERT_GE(v.size(), 4u);
             ASSERT_LE(v.size(), 5u);
             EXPECT_TRUE(near3(v[0], 0.5, 0, 0) && near3(v[1], 0, 1, 0) && near3(v[2], -0.5, 0, 0) &&
                         near3(v[3], 0, -1, 0))
                 << describe(v[0]) << describe(v[1]) << describe(v[2]) << describe(v[3]);
             // A closed loop has as many segments as corners, so four corners give four lines, and
             // five give five.
             EXPECT_EQ(f.lines().size(), v.size());
             EXPECT_TRUE(f.polygons().empty());
         }},
        {"circle aspect 0.5 filled", [] { GlUtils::draw_circle(1.0, 0.5, 4, true); },
         [](const GlFeedback& f) {
             const auto v = distinct(f.vertices());
             // Aspect 0.5 halves the y half-axis and leaves x at 1, whereas aspect 2 in the case
             // above halves x and leaves y at 1. The size argument is the longer half-axis in
             // both.
             EXPECT_TRUE(has_vertex(v, 1, 0, 0) && has_vertex(v, 0, 0.5, 0) && has_vertex(v, -1, 0, 0) &&
                         has_vertex(v, 0, -0.5, 0));
             EXPECT_TRUE(f.lines().empty());
             EXPECT_GE(f.polygons().size(), 2u);
         }},
        {"circle 0 segments", [] { GlUtils::draw_circle(1.0, 1.0, 0, false); },
         [](const GlFeedback& f) { EXPECT_TRUE(f.primitives.empty()); }},
        {"half circle 4 segments", [] { GlUtils::draw_half_circle(2.0, 1.0, 4, false); },
         [](const GlFeedback& f) {
             const auto v = distinct(f.vertices());
             // The segment count is that of the full circle: 4 segments make steps of 90 degrees,
             // so the half takes two of them and has three points.
             ASSERT_EQ(v.size(), 3u);
             EXPECT_TRUE(near3(v[0], 2, 0, 0) && near3(v[1], 0, 2, 0) && near3(v[2], -2, 0, 0));
         }},
        {"plug 2, 1, 8", [] { GlUtils::draw_plug(2.0, 1.0, 8, false); },
         [pi](const GlFeedback& f) {
             const auto v = distinct(f.vertices());
             // The outline starts at (2, 0), goes up to (2, 2), round an arc centred on (0, 2)
             // with radius 2 and top at (0, 4), then down to (-2, 0).
             ASSERT_GE(v.size(), 6u);
             EXPECT_TRUE(near3(v[0], 2, 0, 0)) << describe(v[0]);
             EXPECT_TRUE(near3(v.back(), -2, 0, 0)) << describe(v.back());
             // Leaves out the first and last points, which sit on the base line y = 0 and not on
             // the arc.
             for (size_t i = 1; i + 1 < v.size(); ++i) {
                 EXPECT_NEAR(std::hypot(v[i].x, v[i].y - 2.0), 2.0, 1e-4) << describe(v[i]);
                 EXPECT_GE(v[i].y, 2.0 - 1e-4);
             }
             EXPECT_TRUE(has_vertex(v, 2, 2, 0) && has_vertex(v, 0, 4, 0) && has_vertex(v, -2, 2, 0));
             // Eight segments to the circle make steps of 45 degrees, so the arc's second point is
             // about (1.414, 3.414).
             EXPECT_TRUE(has_vertex(v, 2 * std::cos(pi / 4), 2 + 2 * std::sin(pi / 4), 0));
         }},
        {"rectangle and up", [] {
             GlUtils::draw_rectangle(4.0, 2.0, false);
             GlUtils::draw_up(2.0, 1.0);
         },
         [](const GlFeedback& f) {
             // Four sides of the rectangle, then 3 + 4 strokes from draw_up. The rectangle's
             // arguments are full width and height, so 4 by 2 has corners at (±2, ±1).
             EXPECT_EQ(f.lines().size(), 4u + 3u + 4u);
             EXPECT_TRUE(has_line(f, V(-2, 1, 0), V(2, 1, 0)) && has_line(f, V(-2, -1, 0), V(-2, 1, 0)));
             EXPECT_TRUE(has_line(f, V(-1, 1, 0), V(-1, 0, 0)) && has_line(f, V(-0.2, 0, 0), V(-0.2, 1, 0)));
             EXPECT_TRUE(has_line(f, V(1, 0.5, 0), V(0.2, 0.5, 0)));
         }},
        {"grid 2", [] { GlUtils::draw_grid(2, RUzuzVec3<float>(0.8f, 0.4f, 1.0f)); },
         [](const GlFeedback& f) {
             const auto lines = f.lines();
             ASSERT_EQ(lines.size(), 10u);
             for (size_t i = 0; i < 10; ++i) {
                 // The eight off-centre lines come first at full colour, then the two centre lines
                 // at a quarter: red 0.8 becomes 0.2 and green 0.4 becomes 0.1. The indices depend
                 // on this drawing order.
                 const float k = i < 8 ? 1.0f : 0.25f;
                 EXPECT_NEAR(lines[i].vertices[0].color[0], 0.8f * k, 1e-6);
                 EXPECT_NEAR(lines[i].vertices[0].color[1], 0.4f * k, 1e-6);
                 EXPECT_NEAR(lines[i].vertices[0].color[2], 1.0f * k, 1e-6);
                 for (const auto& v : lines[i].vertices) EXPECT_EQ(v.y, 0.0);
             }
             EXPECT_TRUE(has_line(f, V(-2, 0, -2), V(-2, 0, 2)) && has_line(f, V(2, 0, 1), V(-2, 0, 1)));
             EXPECT_TRUE(near3(lines[8].vertices[0], 0, 0, -2) && near3(lines[9].vertices[0], 2, 0, 0));
         }},
        {"axis", [] { GlUtils::draw_axis(); },
         [](const GlFeedback& f) {
             const auto lines = f.lines();
             ASSERT_EQ(lines.size(), 3u);
             // The lines are picked by drawing order: the first ends on x, the last on z, and the
             // middle one is checked by its green value.
             EXPECT_TRUE(near3(lines[0].vertices[1], 0.85, 0, 0) && near3(lines[2].vertices[1], 0, 0, 0.85));
             EXPECT_NEAR(lines[1].vertices[0].color[1], 0.7f, 1e-6);
         }},
        {"arrow", [] { GlUtils::draw_arrow(2.0, 0.5, V(1, 0, 0)); },
         [](const GlFeedback& f) {
             EXPECT_EQ(f.lines().size(), 3u);
             // Length 2 puts the tip at z = 2; a head of 0.5 starts at z = 1.5 and stands out by
             // half its length, 0.25, on one side only.
             EXPECT_TRUE(has_line(f, V(1, 0, 0), V(1, 0, 2)) && has_line(f, V(1, 0, 2), V(1, 0.25, 1.5)) &&
                         has_line(f, V(1, 0.25, 1.5), V(1, 0, 1.5)));
         }},
        {"3d arrow up", [] { GlUtils::draw_3d_arrow(V(0, 0, 0), V(0, 5, 0), 2.0, false); },
         [](const GlFeedback& f) {
             // u = (0, 0, 1) and v = (1, 0, 0), scaled by head / 4.
             EXPECT_TRUE(has_line(f, V(0, 0, 0), V(0, 3, 0)));
             EXPECT_TRUE(has_line(f, V(-0.5, 3, -0.5), V(0, 5, 0)) && has_line(f, V(0.5, 3, 0.5), V(0, 5, 0)));
             EXPECT_TRUE(has_line(f, V(-0.5, 3, -0.5), V(-0.5, 3, 0.5)));
             // One shaft, four edges round the head's base and four edges up to the tip.
             EXPECT_EQ(f.lines().size(), 1u + 4u + 4u);
         }},
        {"3d arrow down filled", [] { GlUtils::draw_3d_arrow(V(0, 0, 0), V(0, -5, 0), 2.0, true); },
         [](const GlFeedback& f) {
             EXPECT_TRUE(has_line(f, V(0, 0, 0), V(0, -3, 0)));
             const auto v = f.vertices();
             // k1 = b - u - v with u = (0.5, 0, 0), v = (0, 0, 0.5); the tip.
             EXPECT_TRUE(has_vertex(v, -0.5, -3, -0.5) && has_vertex(v, 0.5, -3, 0.5) && has_vertex(v, 0, -5, 0));
             // The base quad comes back as two triangles and the sides as four; the shaft is still
             // a line when filled.
             EXPECT_EQ(f.polygons().size(), 2u + 4u);
         }},
        {"3d arrow zero", [] { GlUtils::draw_3d_arrow(V(1, 1, 1), V(0, 0, 0), 1.0, true); },
         [](const GlFeedback& f) { EXPECT_TRUE(f.primitives.empty()); }},
        {"box", [] { GlUtils::draw_box(V(0, 0, 0), V(1, 2, 3)); },
         [](const GlFeedback& f) {
             EXPECT_EQ(f.lines().size(), 12u);
             EXPECT_TRUE(has_line(f, V(1, 2, 0), V(1, 2, 3)) && has_line(f, V(0, 2, 3), V(0, 0, 3)));
         }},
        {"bbox without colours", [] {
             // A null colour turns its pass off, so two nulls draw nothing; the next case gives
             // the fill colour alone and gets no lines.
             GlUtils::draw_bbox(RUzuzBbox3<double>(V(0, 0, 0), V(1, 1, 1)), nullptr, nullptr);
         },
         [](const GlFeedback& f) { EXPECT_TRUE(f.primitives.empty()); }},
        {"bbox fill only", [] {
             const float fill[4] = {0.0f, 1.0f, 0.0f, 1.0f};
             GlUtils::draw_bbox(RUzuzBbox3<double>(V(-1, -2, -3), V(1, 2, 3)), nullptr, fill);
         },
         [](const GlFeedback& f) {
             EXPECT_TRUE(f.lines().empty());
             ASSERT_EQ(f.polygons().size(), 12u);  // six quads as triangles
             for (const auto& v : f.vertices()) {
                 EXPECT_EQ(v.color[1], 1.0f);
                 // Comparing absolute values ties each vertex to some corner of the box, but does
                 // not tell which one.
                 EXPECT_TRUE(std::fabs(std::fabs(v.x) - 1) < 1e-4 && std::fabs(std::fabs(v.y) - 2) < 1e-4 &&
                             std::fabs(std::fabs(v.z) - 3) < 1e-4);
             }
         }},
        {"bbox wire and fill in a frame", [] {
             const float wire[4] = {1.0f, 0.0f, 0.0f, 1.0f}, fill[4] = {0.0f, 0.0f, 1.0f, 1.0f};
             GlUtils::draw_bbox(M::translation(V(10, 0, 0)), RUzuzBbox3<double>(V(0, 0, 0), V(1, 1, 1)), wire, fill);
         },
         [](const GlFeedback& f) {
             // Wire and fill are separate passes: lines carry the red wire colour and polygons the
             // blue fill. The frame moves x from 0..1 to 10..11.
             ASSERT_EQ(f.lines().size(), 12u);
             EXPECT_EQ(f.polygons().size(), 12u);
             EXPECT_EQ(f.lines()[0].vertices[0].color[0], 1.0f);
             EXPECT_EQ(f.polygons()[0].vertices[0].color[2], 1.0f);
             EXPECT_TRUE(has_line(f, V(10, 0, 0), V(10, 0, 1)) && has_line(f, V(11, 1, 1), V(11, 0, 1)));
         }},
        {"cylinder", [] { GlUtils::draw_cylinder(6, 2.0f, 1.5f); },
         [](const GlFeedback& f) {
             // Two rings of six plus six joins. Point 1 is at 60 degrees, (2 * 0.5, 2 * 0.866),
             // and the last argument is half the height, as z runs from -1.5 to 1.5.
             EXPECT_EQ(f.lines().size(), 6u * 3u);
             EXPECT_TRUE(has_line(f, V(2, 0, -1.5), V(1, std::sqrt(3.0), -1.5)) &&
                         has_line(f, V(-2, 0, -1.5), V(-2, 0, 1.5)));
         }},
        {"cylinder 0 segments", [] { GlUtils::draw_cylinder(0, 1.0f, 1.0f); },
         [](const GlFeedback& f) { EXPECT_TRUE(f.primitives.empty()); }},
        {"flake", [] { GlUtils::draw_flake(3.0); },
         [](const GlFeedback& f) {
             const auto lines = f.lines();
             ASSERT_EQ(lines.size(), 7u);
             for (const auto& l : lines) {
                 // Both ends of each line lie 3 from the origin, so the argument is a radius, not
                 // the length of a line.
                 for (const auto& v : l.vertices) EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 3.0, 1e-4);
             }
         }},
        {"flat quads", [] {
             const V points[6] = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0), V(2, 0, 0), V(2, 1, 0)};
             // Four indices per quad and one normal per quad. The quads share the edge between
             // points 1 and 2, and with one loop for each quad that edge is drawn twice: 8 lines,
             // not 7.
             const unsigned indices[8] = {0, 1, 2, 3, 1, 4, 5, 2};
             const V normals[2] = {V(0, 0, 1), V(0, 0, 1)};
             GlUtils::draw_flat_quads(GL_LINE_LOOP, points, indices, normals, 2);
         },
         [](const GlFeedback& f) {
             EXPECT_EQ(f.lines().size(), 8u);
             EXPECT_TRUE(has_line(f, V(2, 0, 0), V(2, 1, 0)));
         }},
        {"locator", [] {
             GlUtilsCtx ctx;
             GlUtils::draw_locator(ctx, M::translation(V(0, 0, 5)), 2.0);
         },
         [](const GlFeedback& f) {
             EXPECT_EQ(f.lines().size(), 3u);
             // The size is the reach to each side of the centre: 2 about z = 5 gives 3 to 7.
             EXPECT_TRUE(has_line(f, V(-2, 0, 5), V(2, 0, 5)) && has_line(f, V(0, 0, 3), V(0, 0, 7)));
         }},
        {"rotation manipulator", [] {
             GlUtilsCtx ctx;
             GlUtils::draw_rotation_manipulator(ctx, M());
         },
         [](const GlFeedback& f) {
             // Each ring 64 segments, or 65 when the angle sum stays just
             // below 2 pi; told apart by colour.
             size_t counts[3] = {0, 0, 0};
             for (const auto& l : f.lines()) {
                 const auto& v = l.vertices[0];
                 const double r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                 // Red is the ring of radius 1 in the plane y = 0, green 0.95 in x = 0 and blue
                 // 0.9 in z = 0. A line of another colour fails in the last branch.
                 if (v.color[0] == 1.0f) EXPECT_TRUE(std::fabs(r - 1) < 1e-4 && std::fabs(v.y) < 1e-4);
                 else if (v.color[1] == 1.0f) EXPECT_TRUE(std::fabs(r - 0.95) < 1e-4 && std::fabs(v.x) < 1e-4);
                 else EXPECT_TRUE(std::fabs(r - 0.9) < 1e-4 && std::fabs(v.z) < 1e-4 && v.color[2] == 1.0f);
                 ++counts[v.color[0] == 1.0f ? 0 : v.color[1] == 1.0f ? 1 : 2];
             }
             for (const size_t n : counts) EXPECT_TRUE(n == 64 || n == 65) << n;
         }},
        {"points as cubes", [] {
             GlUtilsCtx ctx;
             CoreArray<V> points{V(0, 0, 0), V(5, 5, 5)};
             // A negative size draws cubes with that half-side, so -0.5 about (5, 5, 5) spans 4.5
             // to 5.5; twelve triangles make one cube. Size 0, in the next case, draws GL points.
             GlUtils::draw_points(ctx, M(), points, -0.5);
         },
         [](const GlFeedback& f) {
             EXPECT_EQ(f.polygons().size(), 2u * 12u);
             EXPECT_TRUE(has_vertex(f.vertices(), 5.5, 4.5, 5.5) && has_vertex(f.vertices(), -0.5, -0.5, -0.5));
         }},
        {"points as points", [] {
             GlUtilsCtx ctx;
             CoreArray<V> points{V(0, 0, 0), V(1, 2, 3), V(-1, 0, 4)};
             GlUtils::draw_points(ctx, M::translation(V(1, 0, 0)), points, 0.0);
         },
         [](const GlFeedback& f) {
             ASSERT_EQ(f.points().size(), 3u);
             EXPECT_TRUE(near3(f.points()[1].vertices[0], 2, 2, 3));
         }},
        {"icon", [] {
             GlUtilsCtx ctx;
             ctx.m_scale = 2.0;
             const double vertices[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}};
             // Each polygon is a vertex count followed by its indices: 3 for 0, 1, 2, then 2 for
             // 0, 3. The two-vertex loop goes out and back, which gives 2 lines beside the
             // triangle's 3.
             const unsigned polygons[] = {3, 0, 1, 2, 2, 0, 3};
             GlUtils::draw_icon(ctx, M(), 0, vertices, 2, polygons);
         },
         [](const GlFeedback& f) {
             EXPECT_EQ(f.lines().size(), 3u + 2u);
             EXPECT_TRUE(has_line(f, V(2, 0, 0), V(2, 2, 0)) && has_line(f, V(0, 0, 0), V(0, 0, 2)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT that fails inside check leaves only that lambda, so the later cases still run.
        c.check(GlFeedback::capture(c.draw));
    }
}

TEST_F(GlPrimitivesTest, CylinderXJoinsTheRingsForEverySegmentCount)
{
    for (unsigned segments = 1; segments <= 8; ++segments) {
        SCOPED_TRACE(segments);
        const GlFeedback f = GlFeedback::capture([&] { GlUtils::draw_cylinder_x(segments, 1.0f, 4.0f); });
        // A loop of one vertex draws nothing; of n >= 2, n segments.
        const size_t ring = segments >= 2 ? segments : 0;
        // Mirrors the spacing of the joins. The integer division leaves the step at 1 up to 7
        // segments, and 8 is the first count to give 2.
        const unsigned step = std::max(1u, segments / 4);
        // Division rounded up, since a join also starts the last, partial step. Eight segments
        // give (8 + 1) / 2 = 4 joins and 20 lines in all; one segment gives no ring and a single
        // join.
        const size_t joins = (segments + step - 1) / step;
        const auto lines = f.lines();
        ASSERT_EQ(lines.size(), 2 * ring + joins);
        // Both rings are drawn before the joins, so the joins begin at index 2 * ring.
        for (size_t i = 2 * ring; i < lines.size(); ++i) {
            const auto& a = lines[i].vertices[0];
            const auto& b = lines[i].vertices[1];
            // Here the last argument is the full length: 4 puts the rings at x = 2 and x = -2,
            // unlike draw_cylinder, which takes the half.
            EXPECT_NEAR(a.x, 2.0, 1e-5);
            EXPECT_NEAR(b.x, -2.0, 1e-5);
            EXPECT_NEAR(std::hypot(a.y, a.z), 1.0, 1e-4);
            // The far end has the same y and z as the near one, so each join runs parallel to the
            // axis.
            EXPECT_TRUE(near3(b, -2.0, a.y, a.z));
        }
        EXPECT_TRUE(near3(lines[2 * ring].vertices[0], 2, 1, 0));  // joins start at point 0
    }
}

TEST_F(GlPrimitivesTest, ImplicitShapesCountWhatTheyDraw)
{
    // A context setting and what each shape should then add to m_drawn_count. The box counts faces
    // in each pass, 6 for outline or fill alone and 12 for both; cylinder and sphere add nothing
    // in alt mode.
    struct Case {
        bool alt, use_color, filled;
        uint32_t box, cylinder, sphere;
    };
    for (const Case& c : {Case{true, false, false, 6, 0, 0}, Case{true, true, true, 6, 0, 0},
                          Case{false, true, false, 12, 48, 768}, Case{false, false, true, 6, 48, 768}}) {
        SCOPED_TRACE(std::to_string(c.alt) + std::to_string(c.use_color) + std::to_string(c.filled));
        GlUtilsCtx ctx;
        ctx.m_alt_mode = c.alt;
        ctx.m_use_color = c.use_color;
        ctx.m_filled = c.filled;
        // Starts at 1, not 0, to show that the drawer adds to the count and does not overwrite it.
        ctx.m_drawn_count = 1;
        const GlFeedback box = GlFeedback::capture([&] { GlUtils::draw_implicit_box(ctx, M(), V(2, 4, 6)); });
        EXPECT_EQ(ctx.m_drawn_count, 1 + c.box);
        // Six faces with four edges each: 24 lines, because each edge of the box belongs to two
        // faces. The fill gives two triangles a face, 12 in all.
        EXPECT_EQ(box.lines().size(), c.alt || c.use_color ? 24u : 0u);
        EXPECT_EQ(box.polygons().size(), c.alt ? 0u : 12u);
        // The argument is the full size, so (2, 4, 6) reaches 1, 2 and 3 from the centre.
        for (const auto& v : box.vertices())
            EXPECT_TRUE(std::fabs(std::fabs(v.x) - 1) < 1e-5 && std::fabs(std::fabs(v.y) - 2) < 1e-5 &&
                        std::fabs(std::fabs(v.z) - 3) < 1e-5);
        ctx.m_drawn_count = 0;
        const GlFeedback cylinder = GlFeedback::capture([&] { GlUtils::draw_implicit_cylinder(ctx, M(), 2.0); });
        EXPECT_EQ(ctx.m_drawn_count, c.cylinder);
        const size_t cylinder_lines = cylinder.lines().size();  // rings of 64 or 65 segments
        // The outline is drawn in every mode: four side lines and two rings. It never shows in
        // m_drawn_count, which matches the 48 filled triangles or is 0.
        EXPECT_TRUE(cylinder_lines >= 4u + 2u * 64u && cylinder_lines <= 4u + 2u * 65u) << cylinder_lines;
        EXPECT_EQ(cylinder.polygons().size(), c.alt ? 0u : 48u);
        ctx.m_drawn_count = 0;
        const GlFeedback sphere = GlFeedback::capture([&] { GlUtils::draw_implicit_sphere(ctx, M(), 2.0); });
        EXPECT_EQ(ctx.m_drawn_count, c.sphere);
        const size_t sphere_lines = sphere.lines().size();
        EXPECT_TRUE(sphere_lines >= 3u * 64u && sphere_lines <= 3u * 65u) << sphere_lines;
        // The three rings lie at 2.002, just outside the radius of 2, and the tolerance of 1e-4 is
        // fine enough to tell the two apart.
        for (const auto& l : sphere.lines())
            EXPECT_NEAR(std::sqrt(l.vertices[0].x * l.vertices[0].x + l.vertices[0].y * l.vertices[0].y +
                                  l.vertices[0].z * l.vertices[0].z),
                        2.002, 1e-4);
    }
}

// The boxes of a filled point cloud, read back from its quads.
struct CloudBox {
    // Bounds along x, y and z, lo never above hi once a vertex has been taken in.
    double lo[3], hi[3];
};

std::vector<CloudBox> cloud_boxes(const GlFeedback& f)
{
    const auto polygons = f.polygons();
    std::vector<CloudBox> boxes;
    // A function that returns a value cannot use ASSERT, so this only records the failure; the
    // loop condition then leaves out an incomplete last group.
    EXPECT_EQ(polygons.size() % 12, 0u);
    // Relies on each box arriving as twelve triangles in a row, two for each of its six faces.
    for (size_t b = 0; b + 12 <= polygons.size(); b += 12) {
        // Starts inside out, so the first vertex sets both bounds on each axis.
        CloudBox box{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
        for (size_t t = b; t < b + 12; ++t)
            for (const auto& v : polygons[t].vertices) {
                const double p[3] = {v.x, v.y, v.z};
                for (int a = 0; a < 3; ++a) {
                    box.lo[a] = std::min(box.lo[a], p[a]);
                    box.hi[a] = std::max(box.hi[a], p[a]);
                }
            }
        boxes.push_back(box);
    }
    return boxes;
}

TEST_F(GlPrimitivesTest, PointCloudBoxes)
{
    // A fixed seed, but the distribution's algorithm and the order in which arguments are
    // evaluated are left open by the standard. The points can differ between toolchains, so the
    // random clouds are checked against ranges of box counts.
    std::mt19937 random(131);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Fifty copies of one point: a cloud with no extent on any axis, which must still give one
    // box.
    std::vector<RUzuzVec3<float>> equal(50, RUzuzVec3<float>(1.5f, -2.0f, 3.0f));
    std::vector<RUzuzVec3<float>> line, diagonal, plane, cloud;
    for (int i = 0; i < 1000; ++i) {
        const float t = unit(random);
        // Flat clouds: the line has extent only along x, from -10 to 10, and the plane below has
        // none along y.
        line.emplace_back(10.0f * t, 1.0f, 2.0f);
        diagonal.emplace_back(t, t, t);
        plane.emplace_back(unit(random), 3.0f, unit(random));
    }
    for (int i = 0; i < 100000; ++i) cloud.emplace_back(unit(random) * 10.0f, unit(random) * 3.0f, unit(random));
    struct Case {
        const char* name;
        const std::vector<RUzuzVec3<float>>* points;
        size_t min_boxes, max_boxes;
    };
    // An empty cloud, for which data() may be null; the count passed with it is 0.
    const std::vector<RUzuzVec3<float>> none;
    for (const Case& c : {Case{"equal", &equal, 1, 1}, Case{"line", &line, 10, 64}, Case{"diagonal", &diagonal, 4, 64},
                          Case{"plane", &plane, 40, 100}, Case{"none", &none, 0, 0}, Case{"random", &cloud, 20, 100}}) {
        SCOPED_TRACE(c.name);
        GlUtilsCtx ctx;
        ctx.m_filled = true;
        // A stale value on purpose: unlike the implicit shapes, the cloud replaces the count. The
        // empty cloud must bring it to 0 too.
        ctx.m_drawn_count = 77;
        const GlFeedback f = GlFeedback::capture(
            [&] { GlUtils::draw_point_cloud(ctx, c.points->data(), static_cast<unsigned>(c.points->size())); });
        const std::vector<CloudBox> boxes = cloud_boxes(f);
        EXPECT_EQ(ctx.m_drawn_count, boxes.size());
        EXPECT_GE(boxes.size(), c.min_boxes);
        EXPECT_LE(boxes.size(), c.max_boxes);
        for (const auto& b : boxes)
            for (int a = 0; a < 3; ++a) EXPECT_TRUE(std::isfinite(b.lo[a]) && std::isfinite(b.hi[a]));
        // Every point inside some box.
        size_t outside = 0;
        // Boxes may overlap or leave gaps between them, but each point has to lie in at least one,
        // give or take 1e-4 for the float values that feedback returns.
        for (const auto& p : *c.points) {
            const double q[3] = {p.x, p.y, p.z};
            const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const CloudBox& b) {
                for (int a = 0; a < 3; ++a)
                    if (q[a] < b.lo[a] - 1e-4 || q[a] > b.hi[a] + 1e-4) return false;
                return true;
            });
            outside += !inside;
        }
        EXPECT_EQ(outside, 0u);
        // The cases are told apart by the address of their point list. The single box shrinks to
        // the point itself, with lo and hi both at (1.5, -2, 3).
        if (c.points == &equal) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NEAR(boxes[0].lo[0], 1.5, 1e-5);
            EXPECT_NEAR(boxes[0].hi[2], 3.0, 1e-5);
        }
        if (c.points == &line) {
            // Laid along the line: one box across y and z.
            for (const auto& b : boxes) EXPECT_TRUE(b.lo[1] == b.hi[1] && b.lo[2] == b.hi[2]);
        }
    }
    // Unfilled: the points themselves, counted.
    GlUtilsCtx ctx;
    const GlFeedback f = GlFeedback::capture(
        [&] { GlUtils::draw_point_cloud(ctx, line.data(), static_cast<unsigned>(line.size())); });
    // Without m_filled no boxes are made: the 1000 points come back one for one, and the count is
    // that of the points.
    EXPECT_EQ(f.points().size(), line.size());
    EXPECT_EQ(ctx.m_drawn_count, line.size());
    GLfloat size = 0.0f;
    // Read after the draw, so this pins down that draw_point_cloud leaves the GL point size at 4
    // for whatever is drawn next.
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(size, 4.0f);
}

}  // namespace
