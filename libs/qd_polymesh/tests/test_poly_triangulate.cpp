// Cutting polygons into triangles: the listed outputs, degenerate polygons,
// large polygons, random simple polygons of every winding and place in
// space, and the reversal of polygon windings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qd_base/testing/core_test_rerun.h"
#include "qd_polymesh/poly_triangulate.h"

namespace {

// Drives triangulate_polygon through two cut() helpers and reads the result as triples of corner
// numbers, the positions within the polygon rather than vertex indices. Small polygons are
// compared with written-out cuts, and random ones are checked by area, winding and containment in
// their flat form. Larger ones are compared with listed_cut, a plain version of the ear walk that
// also fixes the order of the triangles. Two heavy inputs run in a child process, and the last
// test covers reverse_poly_order on its own.
typedef RUzuzVec3<float> F3;

std::vector<unsigned int> cut(const std::vector<F3>& corners)
{
    std::vector<unsigned int> indices(corners.size());
    for (unsigned int k = 0; k < corners.size(); ++k) indices[k] = k;
    // A polygon of n corners gives at most n - 2 triangles. Below three corners the unsigned
    // subtraction could wrap, so one entry is allotted instead.
    std::vector<unsigned int> out(corners.size() < 3 ? 1 : 3 * (corners.size() - 2), 0xFFFFFFFFu);
    const unsigned int written =
        triangulate_polygon(corners.data(), indices.data(), static_cast<unsigned int>(corners.size()), out.data());
    out.resize(written);
    return out;
}

// Corners on the unit circle in the xy plane, counterclockwise seen from +z, with corner 0 at (1,
// 0, 0).
std::vector<F3> regular(const unsigned int& n)
{
    std::vector<F3> corners;
    for (unsigned int k = 0; k < n; ++k) {
        const double a = 2.0 * M_PI * k / n;
        corners.push_back(F3(float(std::cos(a)), float(std::sin(a)), 0.0f));
    }
    return corners;
}

TEST(TriangulatePolygon, TheListedCuts)
{
    // The order of the triples is part of the expectation. A triangle is passed through as it is,
    // even with all corners at one point. In "tiny fan normal" the summed cross products are about
    // 2e-10 long, too short to give a plane, so nothing is cut although the square has an area. In
    // the dart, corner 1 bends inward and fails as an ear, so the walk moves on and cuts corner 2
    // as (1, 2, 3), which leaves (0, 1, 3).
    struct Case {
        const char* name;
        std::vector<F3> corners;
        std::vector<unsigned int> expected;
    } cases[] = {
        {"triangle", {F3(0, 0, 0), F3(0, 0, 0), F3(0, 0, 0)}, {0, 1, 2}},  // no projection
        {"convex pentagon", regular(5), {0, 1, 2, 3, 4, 0, 2, 3, 0}},
        {"convex hexagon", regular(6), {0, 1, 2, 3, 4, 5, 0, 2, 3, 5, 0, 3}},
        {"dart: cut through the reflex corner 1",
         {F3(0, 0, 0), F3(0.5f, 0.2f, 0), F3(1, 0, 0), F3(0.5f, 1, 0)},
         {1, 2, 3, 0, 1, 3}},
        {"collinear", {F3(0, 0, 0), F3(1, 0, 0), F3(2, 0, 0), F3(3, 0, 0), F3(4, 0, 0)}, {}},
        {"tiny fan normal", {F3(0, 0, 0), F3(1e-5f, 0, 0), F3(1e-5f, 1e-5f, 0), F3(0, 1e-5f, 0)}, {}},
        {"two corners", {F3(0, 0, 0), F3(1, 0, 0)}, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cut(row.corners), row.expected);
    }
}

// Twice the signed area of a polygon given in its own plane.
double area2(const std::vector<RUzuzVec2<double>>& p)
{
    // Sums the cross products of successive corners, the last wrapping to the first.
    // Counterclockwise polygons give a positive result and clockwise ones a negative one, a sign
    // the callers use.
    double a = 0.0;
    for (size_t k = 0; k < p.size(); ++k) {
        const RUzuzVec2<double>& u = p[k];
        const RUzuzVec2<double>& v = p[(k + 1) % p.size()];
        a += u.x * v.y - u.y * v.x;
    }
    return a;
}

bool inside(const std::vector<RUzuzVec2<double>>& p, const RUzuzVec2<double>& q)
{
    bool in = false;
    // Counts how often a ray from q towards +x crosses an edge; an odd count means inside. The
    // index j trails k by one and starts at the last corner, so the closing edge is included.
    for (size_t k = 0, j = p.size() - 1; k < p.size(); j = k++) {
        // An edge counts only if exactly one of its ends lies above q. This keeps a corner at q's
        // height from being counted for both edges that pass through it, and it skips horizontal
        // edges, for which the division would be by zero.
        if ((p[k].y > q.y) != (p[j].y > q.y) &&
            q.x < (p[j].x - p[k].x) * (q.y - p[k].y) / (p[j].y - p[k].y) + p[k].x)
            in = !in;
    }
    return in;
}

// A rotation as a matrix of rows, exact or not.
struct Frame {
    double m[3][3];
    // Turns a flat point into space, with z as the distance of the polygon's plane from the
    // origin. The sums are made in double and rounded to float once per coordinate.
    F3 place(const RUzuzVec2<double>& p, const double& z) const
    {
        return F3(float(m[0][0] * p.x + m[0][1] * p.y + m[0][2] * z), float(m[1][0] * p.x + m[1][1] * p.y + m[1][2] * z),
                  float(m[2][0] * p.x + m[2][1] * p.y + m[2][2] * z));
    }
};

Frame random_rotation(std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    double q[4];
    double length = 0.0;
    // Draws four numbers until they fall inside the unit ball, which makes every direction equally
    // likely after scaling. The lower limit avoids dividing by a length near zero. Inside the
    // loop, length is still the square.
    do {
        length = 0.0;
        for (double& c : q) {
            c = unit(random);
            length += c * c;
        }
    } while (length < 0.01 || length > 1.0);
    length = std::sqrt(length);
    for (double& c : q) c /= length;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    return Frame{{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                  {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                  {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

// Axis permutations with signs: rotations that float coordinates follow exactly.
Frame exact_rotation(const unsigned int& i)
{
    // The entries are only 0, 1 and -1, so a coordinate is moved or negated but never mixed with
    // another, and rounding to float gives the same digits as in the unturned polygon.
    static const Frame frames[] = {
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
        {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}},
    };
    return frames[i % 4];
}

TEST(TriangulatePolygon, RandomSimplePolygonsAreCutCompletelyInsideAndWoundAlike)
{
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    unsigned int checked = 0;
    for (unsigned int trial = 0; trial < 10000; ++trial) {
        SCOPED_TRACE(trial);
        // Kind repeats every 3 trials, winding every 2 and the exact rotation every 4, so 12
        // trials in a row cover all their combinations.
        const unsigned int kind = trial % 3;  // convex, star, random walk of the radius
        const unsigned int n = 3 + unsigned(uniform(random) * 30);
        // Angles with a least gap, radii by kind.
        std::vector<double> angles(n);
        const double gap = 2.0 * M_PI / n;
        // Corner k stays between 0.2 and 0.8 of its own sector, so the angles ascend with at least
        // 0.4 of a sector between neighbours. That keeps the outline from crossing itself whatever
        // the radii are.
        for (unsigned int k = 0; k < n; ++k) angles[k] = gap * (k + 0.2 + 0.6 * uniform(random));
        std::vector<RUzuzVec2<double>> flat(n);
        double radius = 1.0;
        for (unsigned int k = 0; k < n; ++k) {
            if (kind == 1) radius = 0.3 + 0.7 * uniform(random);
            // The radius moves by at most 0.15 per corner and is kept between 0.4 and 1.5, giving
            // longer bays than the independent radii of the star.
            if (kind == 2) radius = std::min(1.5, std::max(0.4, radius + 0.3 * (uniform(random) - 0.5)));
            flat[k] = RUzuzVec2<double>(radius * std::cos(angles[k]), radius * std::sin(angles[k]));
        }
        if (trial % 2) std::reverse(flat.begin(), flat.end());  // clockwise
        const double area = area2(flat);

        const Frame frame = random_rotation(random);
        std::vector<F3> corners(n), exact(n);
        const double z = 3.0 * (uniform(random) - 0.5);
        for (unsigned int k = 0; k < n; ++k) {
            corners[k] = frame.place(flat[k], z);
            exact[k] = exact_rotation(trial).place(flat[k], z);
        }
        const std::vector<unsigned int> triangles = cut(corners);
        ASSERT_EQ(triangles.size(), 3 * (n - 2));
        double sum = 0.0;
        for (size_t t = 0; t < triangles.size(); t += 3) {
            // The cut is made on the turned float corners, but the triangles are judged on the
            // flat double ones, which the corner numbers allow.
            const std::vector<RUzuzVec2<double>> tri = {flat[triangles[t]], flat[triangles[t + 1]], flat[triangles[t + 2]]};
            const double a = area2(tri);
            // The product is positive only if the triangle and the polygon have the same sign of
            // area, so one check serves both windings.
            EXPECT_GT(a * area, 0.0) << "triangle " << t / 3 << " is wound against the polygon";
            sum += a;
            const RUzuzVec2<double> centre((tri[0].x + tri[1].x + tri[2].x) / 3, (tri[0].y + tri[1].y + tri[2].y) / 3);
            EXPECT_TRUE(inside(flat, centre)) << "triangle " << t / 3 << " lies outside";
        }
        // The winding and centre checks alone would allow gaps or overlaps. The signed areas must
        // also add up to the polygon's area; taking the ratio makes this work for negative areas
        // too.
        EXPECT_NEAR(sum / area, 1.0, 1e-5);
        // The same polygon turned by a rotation that floats follow exactly, or
        // placed in the xy plane, gives the same cut.
        EXPECT_EQ(cut(exact), triangles);
        ++checked;
    }
    EXPECT_EQ(checked, 10000u);
}

TEST(TriangulatePolygon, LargePolygonsTakeTheHeapAndCutAlike)
{
    for (const unsigned int n : {128u, 129u, 300u}) {
        SCOPED_TRACE(n);
        std::vector<F3> corners = regular(n);
        // Pulling every second corner in to 0.7 makes it bend inward, so only the corners between
        // them can be ears at first.
        for (unsigned int k = 0; k < n; k += 2) corners[k] = corners[k] * 0.7f;  // a star
        const std::vector<unsigned int> triangles = cut(corners);
        ASSERT_EQ(triangles.size(), 3 * (n - 2));
        std::vector<unsigned int> used(n, 0);
        // A complete cut of a simple polygon uses each corner in some triangle, so a corner with a
        // count of 0 has been lost.
        for (const unsigned int& c : triangles) ++used[c];
        for (unsigned int k = 0; k < n; ++k) EXPECT_GE(used[k], 1u) << k;
    }
    // A corner that repeats a vertex of the candidate never blocks it.
    const std::vector<F3> positions = {F3(0, 0, 0), F3(2, 0, 0), F3(2, 2, 0), F3(0, 2, 0)};
    // Corner 4 has the same vertex as corner 0. The ears (0, 1, 2) and (0, 2, 3) both touch vertex
    // 0, so corner 4 must not count as a point inside them. What then remains, corners 0, 3 and 4,
    // has no area, which leaves two triangles or 6 indices.
    const unsigned int repeated[5] = {0, 1, 2, 3, 0};
    unsigned int out[9];
    EXPECT_EQ(triangulate_polygon(positions.data(), repeated, 5, out), 6u);
}

// The cut as the listed rules give it, every ear test reading every corner
// left: the projection into the polygon's plane, then the walk.
std::vector<unsigned int> listed_cut(const std::vector<F3>& positions, const std::vector<unsigned int>& vertices)
{
    const unsigned int n = unsigned(vertices.size());
    struct D3 {
        double x, y, z;
    };
    auto widen = [](const F3& v) { return D3{double(v.x), double(v.y), double(v.z)}; };
    auto cross = [](const D3& a, const D3& b) {
        return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto dot = [](const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto unit = [&](const D3& v) {
        const double length = std::sqrt(dot(v, v));
        // A vector too short to have a direction becomes zero. So does one whose length is NaN,
        // because the comparison is then false.
        return length > 1e-8 ? D3{v.x / length, v.y / length, v.z / length} : D3{0, 0, 0};
    };
    const F3& p0 = positions[vertices[0]];
    // The subtraction is made in float and only its result is widened. Widening first would give
    // slightly different digits, and the walk below can turn on them.
    auto offset = [&](const unsigned int& k) { return widen(positions[vertices[k]] - p0); };
    D3 normal{0, 0, 0};
    // Sums the cross products of the fan around corner 0. Triangles that bend the wrong way
    // subtract, so the sum points along the polygon's own winding even if it is concave.
    for (unsigned int k = 2; k < n; ++k) {
        const D3 c = cross(offset(k - 1), offset(k));
        normal = D3{normal.x + c.x, normal.y + c.y, normal.z + c.z};
    }
    normal = unit(normal);
    D3 u = unit(offset(1));
    for (unsigned int k = 2; k < n && dot(u, normal) > 0.9999; ++k) u = unit(offset(k));
    // The two axes and the normal form a right-handed frame, and the normal follows the winding.
    // The projected polygon is therefore counterclockwise however it was wound in space, and the
    // ear test needs only one sign.
    const D3 b_axis = unit(cross(normal, u));
    const D3 a_axis = unit(cross(cross(normal, u), normal));
    std::vector<RUzuzVec2<float>> p(n);
    // The projection is rounded to float here, and the ear tests below work on these rounded
    // values.
    for (unsigned int k = 0; k < n; ++k) p[k] = RUzuzVec2<float>(float(dot(a_axis, offset(k))), float(dot(b_axis, offset(k))));

    auto cross2 = [](const RUzuzVec2<float>& a, const RUzuzVec2<float>& b) { return a.x * b.y - a.y * b.x; };
    std::vector<unsigned int> list(n), out;
    for (unsigned int k = 0; k < n; ++k) list[k] = k;
    // These are positions in the list of remaining corners, not corner numbers, so they have to be
    // worked out again after each erase.
    unsigned int r = n, prev = 0, cur = 1, next = 2, failures = 0;
    // Ends when two corners are left or when as many tries in a row have failed as corners remain,
    // which means a full round without an ear. The output then holds fewer than n - 2 triangles.
    while (r > 2 && failures < r) {
        const RUzuzVec2<float>&a = p[list[prev]], &b = p[list[cur]], &c = p[list[next]];
        // This is minus twice the signed area of (a, b, c): for (0, 0), (1, 0), (0, 1) it gives
        // -1. A convex corner is negative, while a flat or inward one is not.
        const float e = (a.y - c.y) * b.x + (c.y - b.y) * a.x + (b.y - a.y) * c.x;
        // Written as a negation so that a NaN area still counts as an ear; e < 0 would reject it.
        bool ear = !(e >= 0.0f);
        for (unsigned int i = 0; ear && i < r; ++i) {
            const unsigned int v = vertices[list[i]];
            // Compares vertices rather than corners, so another corner that repeats one of the
            // triangle's vertices does not block the ear.
            if (v == vertices[list[prev]] || v == vertices[list[cur]] || v == vertices[list[next]]) continue;
            const RUzuzVec2<float>& q = p[list[i]];
            // A corner on the border of the triangle blocks the ear as well. With NaN coordinates
            // the comparisons fail and the corner does not block.
            if (cross2(b - a, q - a) >= 0.0f && cross2(c - b, q - b) >= 0.0f && cross2(a - c, q - c) >= 0.0f)
                ear = false;
        }
        if (ear) {
            out.insert(out.end(), {list[prev], list[cur], list[next]});
            list.erase(list.begin() + cur);
            --r;
            // Skips ahead after a cut instead of staying beside it, which spreads the ears round
            // the polygon. In a regular pentagon, cutting corner 1 leaves 0, 2, 3, 4 and moves to
            // position 3, so (3, 4, 0) follows (0, 1, 2), and (2, 3, 0) comes last.
            cur = (cur + 2) % r;
            prev = (cur + r - 1) % r;
            next = (cur + 1) % r;
            failures = 0;
        } else {
            // Without an ear, the three positions slide on by one corner.
            prev = cur;
            cur = next;
            next = (next + 1) % r;
            ++failures;
        }
    }
    return out;
}

// Takes the vertex list separately, so corners can repeat a vertex or run backwards. It needs at
// least three vertices, as the subtraction in the size would wrap below two and leave no room at
// two.
std::vector<unsigned int> cut(const std::vector<F3>& positions, const std::vector<unsigned int>& vertices)
{
    std::vector<unsigned int> out(3 * (vertices.size() - 2), 0xFFFFFFFFu);
    out.resize(triangulate_polygon(positions.data(), vertices.data(), unsigned(vertices.size()), out.data()));
    return out;
}

TEST(TriangulatePolygon, LargePolygonsGetTheListedCut)
{
    // Beyond 256 corners the ear tests ask a tree of the corners left: the
    // cut must stay the one the listed walk gives.
    std::mt19937 random(97);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (unsigned int trial = 0; trial < 60; ++trial) {
        const unsigned int kind = trial % 6;
        // The counts start at 250, just below the 256 where the tree takes over, and reach 1149 in
        // the first 48 trials and 3249 in the rest.
        const unsigned int n = 250 + unsigned(uniform(random) * (trial < 48 ? 900 : 3000));
        SCOPED_TRACE(std::to_string(trial) + ": kind " + std::to_string(kind) + ", " + std::to_string(n) + " corners");
        std::vector<F3> positions;
        std::vector<unsigned int> vertices;
        double radius = 1.0;
        for (unsigned int k = 0; k < n; ++k) {
            const double a = 2.0 * M_PI * (k + 0.2 + 0.6 * uniform(random)) / n;
            switch (kind) {
            case 0: radius = 1.0; break;                               // convex
            case 1: radius = 0.3 + 0.7 * uniform(random); break;       // star
            case 2:                                                    // random walk of the radius
                radius = std::min(1.5, std::max(0.4, radius + 0.3 * (uniform(random) - 0.5)));
                break;
            case 3: radius = k % 2 ? 1.0 : 0.2; break;                 // comb
            case 4: radius = k % 50 < 25 ? 1.0 : 1.0 + 1e-7; break;    // runs of nearly collinear corners
            default: radius = 0.5 + 0.5 * uniform(random); break;      // star, some vertices repeated
            }
            // The height climbs from 0 towards 0.1 along the outline, so these polygons are not
            // quite flat and the cut depends on the projection as well.
            positions.push_back(F3(float(radius * std::cos(a)), float(radius * std::sin(a)), float(0.1 * k / n)));
            vertices.push_back(k);
        }
        // Corner 7 takes the vertex of corner 2, corner 44 that of corner 39, and so on, which
        // makes the outline return to points it has already visited.
        if (kind == 5)
            for (unsigned int k = 7; k < n; k += 37) vertices[k] = vertices[k - 5];
        // Kind is trial % 6, so the odd kinds are the reversed ones: both stars and the comb.
        if (trial % 2) std::reverse(vertices.begin(), vertices.end());
        EXPECT_EQ(cut(positions, vertices), listed_cut(positions, vertices));
    }
    // Degenerate large polygons: all on a line, all at one point, some not
    // finite.
    const unsigned int n = 400;
    std::vector<unsigned int> vertices(n);
    for (unsigned int k = 0; k < n; ++k) vertices[k] = k;
    std::vector<F3> line, point(n, F3(1, 2, 3)), unbounded = regular(n);
    for (unsigned int k = 0; k < n; ++k) line.push_back(F3(float(k), 0, 0));
    // Corner 0 is among the changed ones, here and in the NaN polygon below. All offsets are taken
    // from it, so in listed_cut no plane is found and every projected coordinate becomes NaN. Each
    // candidate then passes as an ear and the cut is complete, whereas the line and the single
    // point project to zeros and give no triangle.
    for (unsigned int k = 0; k < n; k += 9) unbounded[k].x = std::numeric_limits<float>::infinity();
    std::vector<F3> nan = regular(n);
    for (unsigned int k = 0; k < n; k += 13) nan[k].y = std::numeric_limits<float>::quiet_NaN();
    for (const auto* corners : {&line, &point, &unbounded, &nan})
        EXPECT_EQ(cut(*corners, vertices), listed_cut(*corners, vertices));
}

// Inputs that used to take hours run in a child bounded in time and memory.
#define QD_IN_BOUNDED_CHILD()                                                                          \
    if (!std::getenv("QD_TRIANGULATE_CHILD")) {                                                        \
        EXPECT_TRUE(core_rerun_current_test_bounded({"QD_TRIANGULATE_CHILD=1"}, 120, 2048));           \
        return;                                                                                        \
    }

TEST(TriangulatePolygon, AMillionCornerPolygonIsCutWithinItsBound)
{
    // Has to come first. In the parent process it starts this test again with the variable set and
    // returns, so what follows runs only in the child.
    QD_IN_BOUNDED_CHILD();
    // Reading every corner left for each ear, 10^6 corners took hours. In
    // single precision most corners of this circle test as flat, so the walk
    // ends at its bound with part of the cut: ears, each corner cut once.
    const unsigned int n = 1000000;
    const std::vector<F3> corners = regular(n);
    const std::vector<unsigned int> triangles = cut(corners);
    ASSERT_LE(triangles.size(), 3ull * (n - 2));
    ASSERT_GT(triangles.size(), 3ull * n / 2);
    std::vector<uint8_t> cut_off(n, 0);
    for (size_t t = 0; t < triangles.size(); t += 3) {
        ASSERT_LT(triangles[t + 1], n);
        // The middle entry of a triple is the corner that the ear removes. It must not have been
        // removed before, and the check below requires the outer two to be still present, so the
        // triangles also have to come in the order of the walk.
        ASSERT_EQ(cut_off[triangles[t + 1]]++, 0) << "corner " << triangles[t + 1] << " cut twice";
        ASSERT_FALSE(cut_off[triangles[t]] || cut_off[triangles[t + 2]]) << "triangle " << t / 3;
    }
}

TEST(TriangulatePolygon, APolygonThatDefeatsTheWalkStopsAtItsBound)
{
    QD_IN_BOUNDED_CHILD();
    // A thin spiral band has ears only at its two ends: after each cut the
    // walk goes once round the polygon to the next, n^2 steps. It stops at
    // its bound with fewer triangles, which the mesh then cuts as a fan.
    const unsigned int turns = 20, per_turn = 1000, half = turns * per_turn;
    std::vector<F3> positions(2 * half);
    for (unsigned int k = 0; k < half; ++k) {
        // The radius grows by 0.05 per radian, about 0.31 per turn, while the band is only 0.02
        // wide, so successive turns do not touch.
        const double a = 2.0 * M_PI * k / per_turn, r = 1.0 + 0.05 * a;
        positions[k] = F3(float(r * std::cos(a)), float(r * std::sin(a)), 0.0f);
        const double inner = r - 0.02;
        // The inner edge is stored backwards: the outline runs out along the outer edge and
        // returns along the inner one, with corner k facing corner 2 * half - 1 - k.
        positions[2 * half - 1 - k] = F3(float(inner * std::cos(a)), float(inner * std::sin(a)), 0.0f);
    }
    const std::vector<unsigned int> triangles = cut(positions);
    // A full cut would mean that the bound was not reached. Which triangles come out is left open;
    // only their corner numbers are checked.
    EXPECT_LT(triangles.size(), 3ull * (2 * half - 2));
    for (const unsigned int& c : triangles) ASSERT_LT(c, 2 * half);
}

TEST(ReversePolyOrder, EachRunIsReversedInPlace)
{
    struct Case {
        // The counts split the indices into runs laid end to end. A count of 0 takes nothing and a
        // run of 1 stays as it is, so {0, 1, 2} keeps the 7 and swaps only 8 and 9.
        std::vector<unsigned int> counts, indices, expected;
    } cases[] = {
        {{3, 4}, {0, 1, 2, 3, 4, 5, 6}, {2, 1, 0, 6, 5, 4, 3}},
        {{0, 1, 2}, {7, 8, 9}, {7, 9, 8}},
        {{2, 5}, {1, 2, 3, 4}, {2, 1, 3, 4}},  // a run past the end is left alone
    };
    for (const Case& row : cases) {
        CoreArray<unsigned int> counts, indices;
        counts.copy_from(row.counts.data(), unsigned(row.counts.size()));
        indices.copy_from(row.indices.data(), unsigned(row.indices.size()));
        reverse_poly_order(counts, indices);
        EXPECT_EQ(std::vector<unsigned int>(indices.begin(), indices.end()), row.expected);
    }
}

} // namespace
