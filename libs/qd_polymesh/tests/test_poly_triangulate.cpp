// Cutting polygons into triangles: the listed outputs, degenerate polygons,
// large polygons, random simple polygons of every winding and place in
// space, and the reversal of polygon windings.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qd_polymesh/poly_triangulate.h"

namespace {

typedef RUzuzVec3<float> F3;

std::vector<unsigned int> cut(const std::vector<F3>& corners)
{
    std::vector<unsigned int> indices(corners.size());
    for (unsigned int k = 0; k < corners.size(); ++k) indices[k] = k;
    std::vector<unsigned int> out(corners.size() < 3 ? 1 : 3 * (corners.size() - 2), 0xFFFFFFFFu);
    const unsigned int written =
        triangulate_polygon(corners.data(), indices.data(), static_cast<unsigned int>(corners.size()), out.data());
    out.resize(written);
    return out;
}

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
    for (size_t k = 0, j = p.size() - 1; k < p.size(); j = k++) {
        if ((p[k].y > q.y) != (p[j].y > q.y) &&
            q.x < (p[j].x - p[k].x) * (q.y - p[k].y) / (p[j].y - p[k].y) + p[k].x)
            in = !in;
    }
    return in;
}

// A rotation as a matrix of rows, exact or not.
struct Frame {
    double m[3][3];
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
        const unsigned int kind = trial % 3;  // convex, star, random walk of the radius
        const unsigned int n = 3 + unsigned(uniform(random) * 30);
        // Angles with a least gap, radii by kind.
        std::vector<double> angles(n);
        const double gap = 2.0 * M_PI / n;
        for (unsigned int k = 0; k < n; ++k) angles[k] = gap * (k + 0.2 + 0.6 * uniform(random));
        std::vector<RUzuzVec2<double>> flat(n);
        double radius = 1.0;
        for (unsigned int k = 0; k < n; ++k) {
            if (kind == 1) radius = 0.3 + 0.7 * uniform(random);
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
            const std::vector<RUzuzVec2<double>> tri = {flat[triangles[t]], flat[triangles[t + 1]], flat[triangles[t + 2]]};
            const double a = area2(tri);
            EXPECT_GT(a * area, 0.0) << "triangle " << t / 3 << " is wound against the polygon";
            sum += a;
            const RUzuzVec2<double> centre((tri[0].x + tri[1].x + tri[2].x) / 3, (tri[0].y + tri[1].y + tri[2].y) / 3);
            EXPECT_TRUE(inside(flat, centre)) << "triangle " << t / 3 << " lies outside";
        }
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
        for (unsigned int k = 0; k < n; k += 2) corners[k] = corners[k] * 0.7f;  // a star
        const std::vector<unsigned int> triangles = cut(corners);
        ASSERT_EQ(triangles.size(), 3 * (n - 2));
        std::vector<unsigned int> used(n, 0);
        for (const unsigned int& c : triangles) ++used[c];
        for (unsigned int k = 0; k < n; ++k) EXPECT_GE(used[k], 1u) << k;
    }
    // A corner that repeats a vertex of the candidate never blocks it.
    const std::vector<F3> positions = {F3(0, 0, 0), F3(2, 0, 0), F3(2, 2, 0), F3(0, 2, 0)};
    const unsigned int repeated[5] = {0, 1, 2, 3, 0};
    unsigned int out[9];
    EXPECT_EQ(triangulate_polygon(positions.data(), repeated, 5, out), 6u);
}

TEST(ReversePolyOrder, EachRunIsReversedInPlace)
{
    struct Case {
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
