// Edge neighbours of triangle, quad and polygon lists: the small cases,
// skipped faces, and random manifold meshes against a brute-force edge
// match.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_polymesh/poly_neighbourhood.h"

namespace {

// Feeds small index lists and generated meshes to the neighbourhood functions and compares each
// output slot with the expected partner edge. The slot is the shared idea: slot first + k stands
// for the edge from corner k of a face to the next corner, wrapping at the face's end. Triangle
// and quad results name the partner by its slot, polygon results by a (face, edge) pair plus a
// flag for opposite directions. X plays two parts, as the answer for an edge without a partner
// and, in some inputs, as a corner index that names no point. For the random meshes,
// random_surface builds the faces, brute_force pairs their edges independently, and the last test
// compares both.
constexpr unsigned int X = 0xFFFFFFFFu;

// Takes a non-const reference, so a temporary vector cannot be passed; callers keep a named vector
// alive during the call.
template <class T>
CoreBasicArray<T> view(std::vector<T>& items)
{
    return CoreBasicArray<T>(items.data(), static_cast<unsigned int>(items.size()));
}

template <class T>
std::vector<T> to_vector(const CoreArray<T>& items)
{
    return std::vector<T>(items.begin(), items.end());
}

// Runs one triangle case and returns the whole output. The corners come by value because view()
// needs a vector it may modify, while the case rows are const.
std::vector<unsigned int> triangles(std::vector<unsigned int> corners, const unsigned int& points)
{
    CoreArray<unsigned int> out;
    // Two stale entries stand in the output before the call. The comparison covers length as well
    // as content, so results appended behind them would fail every row.
    out.set_count(2);  // old contents go
    compute_triangles_neighbourhood(out, view(corners), points, nullptr);
    return to_vector(out);
}

TEST(PolyNeighbourhood, TriangleCases)
{
    // Expected values are slots, 3 * triangle + edge. With opposite windings, triangle 0 runs 1 ->
    // 2 in slot 1 and triangle 1 runs 2 -> 1 in slot 3, so entry 1 holds 3 and entry 3 holds 1. A
    // bad corner drops its whole triangle: in (2, 1, X) the edge 2 -> 1 has two good ends, yet
    // slot 1 still expects X.
    struct Case {
        const char* name;
        std::vector<unsigned int> corners;
        unsigned int points;
        std::vector<unsigned int> expected;
    } cases[] = {
        {"opposite windings", {0, 1, 2, 2, 1, 3}, 4, {X, 3, X, 1, X, X}},
        // Same winding: still a mutual pair, told apart by the start points.
        {"same windings", {0, 1, 2, 1, 2, 3}, 4, {X, 3, X, 1, X, X}},
        // Three on the edge 0-1: 0 -> 6 -> 3 -> 0, none mutual.
        {"three on an edge", {0, 1, 2, 1, 0, 3, 0, 1, 4}, 5, {6, X, X, 0, X, X, 3, X, X}},
        {"a corner without a point", {0, 1, 2, 2, 1, X}, 4, {X, X, X, X, X, X}},
        {"a point beyond the count", {0, 1, 2, 2, 1, 9}, 4, {X, X, X, X, X, X}},
        {"a trailing incomplete triangle", {0, 1, 2, 2, 1, 3, 0, 1}, 4, {X, 3, X, 1, X, X, X, X}},
        // The degenerate edge 0 -> 0 has no neighbour.
        {"a degenerate edge", {0, 0, 1}, 2, {X, 2, 1}},
        {"nothing", {}, 0, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(triangles(row.corners, row.points), row.expected);
    }
}

TEST(PolyNeighbourhood, QuadsPairTheirSharedEdgeAndTrailingCornersHaveNone)
{
    // Slot 2 (2 -> 3) and slot 4 (3 -> 2) are the shared edge. The last two corners repeat the
    // edge 0 -> 1 of slot 0, so treating them as a face would give slot 0 a partner where X is
    // expected.
    std::vector<unsigned int> corners = {0, 1, 2, 3, 3, 2, 4, 5, 0, 1};
    CoreArray<unsigned int> out;
    compute_quads_neighbourhood(out, view(corners), 6, nullptr);
    EXPECT_EQ(to_vector(out), (std::vector<unsigned int>{X, X, 4, X, 2, X, X, X, X, X}));
}

TEST(PolyNeighbourhood, TheProgressStepsForSkippedFacesToo)
{
    AppTestApp app;
    AppProgressBar* bar = app.create_progress_bar("neighbours", false, false);
    // The second triangle is skipped for its corner X, yet the bar must still reach 1. Counting
    // only the faces that were processed would leave it at one half.
    std::vector<unsigned int> corners = {0, 1, 2, 2, 1, X};
    CoreArray<unsigned int> out;
    compute_triangles_neighbourhood(out, view(corners), 3, bar);
    EXPECT_FLOAT_EQ(bar->get_value(), 1.0f);
    std::vector<unsigned int> counts = {3, 3}, firsts = {0, 3};
    CoreArray<unsigned int> faces, edges;
    CoreArray<unsigned char> shared;
    bar->start();
    compute_polygons_neighbourhood(faces, edges, shared, view(corners), view(counts), view(firsts), 3, bar);
    EXPECT_FLOAT_EQ(bar->get_value(), 1.0f);
    bar->destroy();
}

// One polygon mesh with its results. Polygon p owns the corners from firsts[p] to firsts[p] +
// counts[p] - 1, in whatever order the polygons are stored; the three result arrays are indexed by
// the same corner slots.
struct Polygons {
    std::vector<unsigned int> corners, counts, firsts;
    std::vector<unsigned int> faces, edges;
    std::vector<unsigned char> shared;

    // Replaces the results of any earlier run. It cannot be const, as it stores the results and
    // view() needs modifiable vectors.
    void run(const unsigned int& points)
    {
        CoreArray<unsigned int> f, e;
        CoreArray<unsigned char> s;
        compute_polygons_neighbourhood(f, e, s, view(corners), view(counts), view(firsts), points, nullptr);
        faces = to_vector(f);
        edges = to_vector(e);
        shared = to_vector(s);
    }
};

// Lays the polygons end to end, each first slot being the sum of the counts before it: counts {3,
// 4} give firsts {0, 3}. The counts are not checked against the corners, which the case "a polygon
// past the corners" relies on.
Polygons consecutive(std::vector<unsigned int> corners, std::vector<unsigned int> counts)
{
    Polygons p;
    p.corners = std::move(corners);
    p.counts = std::move(counts);
    unsigned int first = 0;
    for (const unsigned int& n : p.counts) {
        p.firsts.push_back(first);
        first += n;
    }
    return p;
}

TEST(PolyNeighbourhood, AClosedCubeSharesEveryEdgeCleanly)
{
    // Each of the cube's 12 edges appears twice among the 24 slots, once in each direction. Slot 0
    // runs 0 -> 2, and its partner is slot 19, edge 3 of face 4, which runs 2 -> 0.
    Polygons cube = consecutive({0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5},
                                std::vector<unsigned int>(6, 4));
    cube.run(8);
    for (unsigned int s = 0; s < 24; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(cube.shared[s], 1);
        // This must stop the test on failure, because the face number indexes firsts on the next
        // line and X would read far outside it.
        ASSERT_LT(cube.faces[s], 6u);
        const unsigned int back = cube.firsts[cube.faces[s]] + cube.edges[s];
        EXPECT_EQ(cube.faces[back], s / 4);
        EXPECT_EQ(cube.edges[back], s % 4);
        // The neighbour runs the other way along the same two points.
        EXPECT_EQ(cube.corners[back], cube.corners[s / 4 * 4 + (s + 1) % 4]);
    }
}

TEST(PolyNeighbourhood, PolygonCases)
{
    // Faces and edges together name the partner: in "opposite winding", slot 1 expects face 1,
    // edge 0, and slot 3 expects face 0, edge 1. The shared flag is stricter. The same-winding row
    // has the same partners but flags of 0, and so does an edge with three polygons. "No first
    // slot" is written out by hand because consecutive() would supply the second entry of firsts.
    struct Case {
        const char* name;
        Polygons polygons;
        unsigned int points;
        std::vector<unsigned int> faces, edges;
        std::vector<unsigned char> shared;
    } cases[] = {
        // A triangle and a quad on the edge 1 -> 2, both ways round.
        {"same winding", consecutive({0, 1, 2, 1, 2, 4, 3}, {3, 4}), 5,
         {X, 1, X, 0, X, X, X}, {X, 0, X, 1, X, X, X}, {0, 0, 0, 0, 0, 0, 0}},
        {"opposite winding", consecutive({0, 1, 2, 2, 1, 3, 4}, {3, 4}), 5,
         {X, 1, X, 0, X, X, X}, {X, 0, X, 1, X, X, X}, {0, 1, 0, 1, 0, 0, 0}},
        // The third polygon on 0-1 clears the pair it joins: slots 0 -> (2, 0) -> (1, 0) -> (0, 0).
        {"three on an edge", consecutive({0, 1, 2, 1, 0, 3, 0, 1, 4}, {3, 3, 3}), 5,
         {2, X, X, 0, X, X, 1, X, X}, {0, X, X, 0, X, X, 0, X, X}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a corner beyond the points", consecutive({0, 1, 2, 2, 1, 7}, {3, 3}), 4,
         {X, X, X, X, X, X}, {X, X, X, X, X, X}, {0, 0, 0, 0, 0, 0}},
        {"a polygon past the corners", consecutive({0, 1, 2, 2, 1}, {3, 3}), 4,
         {X, X, X, X, X}, {X, X, X, X, X}, {0, 0, 0, 0, 0}},
        {"no first slot", Polygons{{0, 1, 2, 2, 1, 3}, {3, 3}, {0}, {}, {}, {}}, 4,
         {X, X, X, X, X, X}, {X, X, X, X, X, X}, {0, 0, 0, 0, 0, 0}},
        {"a degenerate edge", consecutive({0, 1, 1, 2, 1, 0, 3}, {4, 3}), 4,
         {1, X, X, X, 0, X, X}, {0, X, X, X, 0, X, X}, {1, 0, 0, 0, 1, 0, 0}},
    };
    // The rows are not const because run() writes its results into them.
    for (Case& row : cases) {
        SCOPED_TRACE(row.name);
        row.polygons.run(row.points);
        EXPECT_EQ(row.polygons.faces, row.faces);
        EXPECT_EQ(row.polygons.edges, row.edges);
        EXPECT_EQ(row.polygons.shared, row.shared);
    }
}

// A random manifold surface: a grid of cells, closed into a torus or left
// open, each cell a quad or two triangles, faces stored in a random order,
// some wound the other way, the points renumbered.
struct RandomSurface {
    std::vector<std::vector<unsigned int>> faces;
    unsigned int points = 0;
};

RandomSurface random_surface(std::mt19937& random, const bool& torus, const bool& quads_only,
                             const bool& triangles_only)
{
    // Three to eight cells each way. On a torus two would be too few: the edge from column 0 to 1
    // and the wrapping edge from 1 to 0 would join the same two points, giving four half-edges on
    // one pair instead of two.
    const unsigned int w = 3 + random() % 6, h = 3 + random() % 6;
    // An open grid needs one more column of points than cells; on a torus the last cell ends on
    // column 0 again. The modulo in point() does this and changes nothing on an open grid.
    const unsigned int cols = torus ? w : w + 1, rows = torus ? h : h + 1;
    RandomSurface s;
    s.points = cols * rows;
    std::vector<unsigned int> rename(s.points);
    std::iota(rename.begin(), rename.end(), 0u);
    std::shuffle(rename.begin(), rename.end(), random);
    auto point = [&](const unsigned int& x, const unsigned int& y) { return rename[(y % rows) * cols + x % cols]; };
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x) {
            // The four points go round the cell in order. The quad and both ways of splitting it
            // keep that order, so before the reversals below neighbouring faces run along their
            // common edge in opposite directions.
            const unsigned int a = point(x, y), b = point(x + 1, y), c = point(x + 1, y + 1), d = point(x, y + 1);
            const bool quad = quads_only || (!triangles_only && random() % 2);
            if (quad) s.faces.push_back({a, b, c, d});
            else if (random() % 2) s.faces.insert(s.faces.end(), {{a, b, c}, {a, c, d}});
            else s.faces.insert(s.faces.end(), {{a, b, d}, {b, c, d}});
        }
    std::shuffle(s.faces.begin(), s.faces.end(), random);
    // Reversing about one face in five leaves edges of both kinds, run in opposite directions and
    // run in the same one.
    for (std::vector<unsigned int>& face : s.faces)
        if (random() % 5 == 0) std::reverse(face.begin(), face.end());
    return s;
}

// Per half-edge (face, edge): the other half-edges on the same two points.
std::map<std::pair<unsigned int, unsigned int>, std::vector<std::pair<unsigned int, unsigned int>>>
brute_force(const RandomSurface& s)
{
    std::map<std::pair<unsigned int, unsigned int>, std::vector<std::pair<unsigned int, unsigned int>>> on_edge;
    for (unsigned int f = 0; f < s.faces.size(); ++f)
        for (unsigned int k = 0; k < s.faces[f].size(); ++k) {
            // The key is the pair of points sorted, so 1 -> 2 and 2 -> 1 both land under (1, 2)
            // and winding plays no part in the match.
            const unsigned int a = s.faces[f][k], b = s.faces[f][(k + 1) % s.faces[f].size()];
            on_edge[{std::min(a, b), std::max(a, b)}].push_back({f, k});
        }
    // A half-edge that is alone on its points gets no entry at all, so a failed find() in the test
    // means a border edge.
    std::map<std::pair<unsigned int, unsigned int>, std::vector<std::pair<unsigned int, unsigned int>>> others;
    for (const auto& [edge, halves] : on_edge)
        for (const auto& half : halves)
            for (const auto& other : halves)
                if (other != half) others[half].push_back(other);
    return others;
}

TEST(PolyNeighbourhood, RandomManifoldMeshesMatchABruteForceEdgeMatch)
{
    std::mt19937 random(58);
    for (unsigned int round = 0; round < 40; ++round) {
        const bool torus = round % 2;
        SCOPED_TRACE(round);
        // Polygons of mixed sizes, stored in a shuffled slot order.
        {
            const RandomSurface s = random_surface(random, torus, false, false);
            const auto others = brute_force(s);
            Polygons p;
            // The corners are stored in a shuffled face order while counts and firsts stay indexed
            // by face, so firsts does not ascend and cannot be replaced by running sums.
            std::vector<unsigned int> order(s.faces.size());
            std::iota(order.begin(), order.end(), 0u);
            std::shuffle(order.begin(), order.end(), random);
            p.counts.resize(s.faces.size());
            p.firsts.resize(s.faces.size());
            for (const unsigned int& f : order) {
                p.firsts[f] = unsigned(p.corners.size());
                p.counts[f] = unsigned(s.faces[f].size());
                p.corners.insert(p.corners.end(), s.faces[f].begin(), s.faces[f].end());
            }
            p.run(s.points);
            for (unsigned int f = 0; f < s.faces.size(); ++f)
                for (unsigned int k = 0; k < s.faces[f].size(); ++k) {
                    const unsigned int slot = p.firsts[f] + k;
                    const auto found = others.find({f, k});
                    if (found == others.end()) {
                        EXPECT_EQ(p.faces[slot], X);
                        EXPECT_EQ(p.shared[slot], 0);
                        continue;
                    }
                    // At most two faces meet at an edge of these surfaces. Another count would
                    // mean a faulty test mesh, so the test stops before using the first entry.
                    ASSERT_EQ(found->second.size(), 1u);
                    const auto [g, e] = found->second[0];
                    EXPECT_EQ(p.faces[slot], g);
                    EXPECT_EQ(p.edges[slot], e);
                    // The two half-edges have the same two points, so different start points mean
                    // opposite directions. For 1 -> 2, a partner 2 -> 1 starts at 2 and expects 1;
                    // a partner 1 -> 2 starts at 1 and expects 0.
                    const bool opposite = s.faces[g][e] != s.faces[f][k];
                    EXPECT_EQ(p.shared[slot], opposite ? 1 : 0);
                }
        }
        // Triangle and quad lists.
        for (const unsigned int size : {3u, 4u}) {
            // Each list needs faces of a single size, so a new surface is drawn with only
            // triangles or only quads.
            const RandomSurface s = random_surface(random, torus, size == 4, size == 3);
            const auto others = brute_force(s);
            std::vector<unsigned int> corners;
            for (const auto& face : s.faces) corners.insert(corners.end(), face.begin(), face.end());
            CoreArray<unsigned int> out;
            if (size == 3) compute_triangles_neighbourhood(out, view(corners), s.points, nullptr);
            else compute_quads_neighbourhood(out, view(corners), s.points, nullptr);
            for (unsigned int j = 0; j < corners.size(); ++j) {
                // With a fixed face size the slot alone gives the half-edge: for triangles, slot 7
                // is edge 1 of face 2. The expected value turns the partner back into a slot the
                // same way.
                const auto found = others.find({j / size, j % size});
                const unsigned int expected =
                    found == others.end() ? X : found->second[0].first * size + found->second[0].second;
                EXPECT_EQ(out[j], expected) << size << " " << j;
            }
        }
    }
}

} // namespace
