// The smoothed polygon mesh: which edges are hard, which corners reuse
// point normals, take the face normal or a new fan normal, the active map,
// copies, an object never set, and random meshes against a test-side fan
// average.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <random>

#include "poly_mesh_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_geom/geometry_sample.h"
#include "qd_polymesh/poly_helpers.h"
#include "qd_polymesh/poly_mesh_smoothed.h"
#include "qd_polymesh/private/poly_normal_codes.h"
#include "qd_polymesh/private/poly_sphere_input.h"

namespace {

using namespace poly_fixture;

// The entry of a corner that has no index in the smoothed map; such a corner takes its face
// normal.
constexpr unsigned int X = 0xFFFFFFFFu;
typedef RUzuzVec3<double> D3;

// Flattens the index array of the smoothed map, one entry per polygon corner. An entry is either
// X, a point index below the vertex count (the point's own normal), or the vertex count plus a
// position in the map's stored normals.
std::vector<unsigned int> entries(const PolyMeshSmoothed& smoothed)
{
    std::vector<unsigned int> out;
    const CoreIndexArray& indices = smoothed.get_smoothed_map().indices;
    for (unsigned int s = 0; s < indices.get_count(); ++s) out.push_back(indices.get(s));
    return out;
}

// Lists the point of each polygon corner in the same corner order as entries(), so the two vectors
// can be compared element by element.
std::vector<unsigned int> corner_points(const PolyMesh& mesh)
{
    CoreArray<unsigned int> indices;
    mesh.get_polygon_vertex_indices(indices);
    return to_vector(indices);
}

// With no border and a limit of 180 degrees no edge of the sphere is hard, so each corner refers
// to its point's own normal and the entries equal the mesh's corner indices.
TEST(PolyMeshSmoothed, AClosedSmoothMeshKeepsEveryPointNormal)
{
    std::unique_ptr<PolyMesh> sphere(PolyHelpers::create_poly_sphere(8, 4, D3(1, 1, 1)));
    PolyMeshSmoothed smoothed;
    // 99 names no normal map of the mesh, which makes the smoothed map the active one. The number
    // is still kept as given, as the last check shows.
    smoothed.set(*sphere, 180.0, 99, nullptr);
    EXPECT_EQ(smoothed.get_smoothed_map().normals.get_count(), 0u);
    EXPECT_EQ(entries(smoothed), corner_points(*sphere));
    EXPECT_EQ(smoothed.get_smoothed_map().name, CoreString("smoothing_angle=180"));
    EXPECT_TRUE(smoothed.is_smoothed_map_active());
    EXPECT_EQ(smoothed.get_normal_map_count(), 1u);
    // Index 7 is past the count of 1, yet the name of the smoothed map is expected while that map
    // is active.
    EXPECT_EQ(smoothed.get_normal_map_name(7), CoreString("smoothing_angle=180"));
    EXPECT_EQ(smoothed.get_normal_map_index(), 99u);
}

// Neighbouring cube faces meet at 90 degrees, above the limit of 30, so each corner is a fan of
// one face. The average of one face is its own normal, hence nothing is stored and all 6 * 4 = 24
// corners hold X.
TEST(PolyMeshSmoothed, ACubeAt30DegreesTakesItsFaceNormalsEverywhere)
{
    PolyMesh cube_mesh;
    set(cube_mesh, cube());
    PolyMeshSmoothed smoothed;
    smoothed.set(cube_mesh, 30.0, 0, nullptr);
    EXPECT_EQ(smoothed.get_smoothed_map().normals.get_count(), 0u);
    EXPECT_EQ(entries(smoothed), std::vector<unsigned int>(24, X));
}

TEST(PolyMeshSmoothed, AFlatGridIsHardOnlyAtItsBorder)
{
    PolyMesh grid_mesh;
    set(grid_mesh, grid(3, 3));
    PolyMeshSmoothed smoothed;
    smoothed.set(grid_mesh, 10.0, 0, nullptr);
    EXPECT_EQ(smoothed.get_smoothed_map().normals.get_count(), 0u);
    const std::vector<unsigned int> points = corner_points(grid_mesh), got = entries(smoothed);
    for (unsigned int s = 0; s < points.size(); ++s) {
        // The 3 by 3 grid has 4 points per row, so point 6 is x = 2, y = 1 and lies inside, while
        // point 7 is x = 3 and lies on the border. A border edge has a single polygon and is hard;
        // the fan there averages coplanar faces, which gives the face normal again and so X.
        const unsigned int x = points[s] % 4, y = points[s] / 4;
        const bool border = x == 0 || x == 3 || y == 0 || y == 3;
        EXPECT_EQ(got[s], border ? X : points[s]) << s;
    }
}

// A closed cylinder of n planar side quads and two flat n-sided caps, wound outward.
Input cylinder(const unsigned int& n)
{
    Input input;
    for (unsigned int ring = 0; ring < 2; ++ring)
        for (unsigned int k = 0; k < n; ++k) {
            // Ring 0 holds points 0 to n - 1 at y = 0, ring 1 points n to 2n - 1 at y = 1. The
            // negated sine makes the angle run toward -z, which is what turns the side quads'
            // winding below outward.
            const double a = 2.0 * M_PI * k / n;
            input.positions.push_back(F3(float(std::cos(a)), float(ring), float(-std::sin(a))));
        }
    for (unsigned int k = 0; k < n; ++k) {
        const unsigned int k1 = (k + 1) % n;
        input.indices.insert(input.indices.end(), {k, k1, n + k1, n + k});
        input.counts.push_back(4);
    }
    // The bottom cap lists its points in reverse so that its normal points to -y; the top cap in
    // ring order faces +y. The corners thus come as 4n for the sides, then n for the bottom and n
    // for the top.
    for (unsigned int k = 0; k < n; ++k) input.indices.push_back(n - 1 - k);  // bottom, seen from below
    for (unsigned int k = 0; k < n; ++k) input.indices.push_back(n + k);
    input.counts.insert(input.counts.end(), {n, n});
    return input;
}

TEST(PolyMeshSmoothed, ACylinderStoresOneNormalPerRimPointForItsSides)
{
    PolyMesh mesh;
    set(mesh, cylinder(12));
    ASSERT_EQ(mesh.get_topology().quad_count, 12u);
    PolyMeshSmoothed smoothed;
    // Side faces of a 12-sided cylinder meet at 360 / 12 = 30 degrees, below 45, while sides and
    // caps meet at 90. So the rim edges are hard, and each of the 24 points has one fan of two
    // side quads whose average matches neither face: 24 stored normals.
    smoothed.set(mesh, 45.0, 0, nullptr);
    const PolyMeshNormalMap& map = smoothed.get_smoothed_map();
    ASSERT_EQ(map.normals.get_count(), 24u);
    const std::vector<unsigned int> points = corner_points(mesh), got = entries(smoothed);
    // Remembers the first entry seen at each point; X means the point has not been met yet.
    std::vector<unsigned int> normal_of_point(24, X);
    for (unsigned int s = 0; s < points.size(); ++s) {
        SCOPED_TRACE(s);
        // The 12 side quads use corners 0 to 47, so the rest belong to the caps. A cap is flat,
        // and its fans average to the cap's own normal.
        if (s >= 48) {  // the caps
            EXPECT_EQ(got[s], X);
            continue;
        }
        // Entries 24 to 47 refer to stored normals: the 24 points come first, so entry 24 is
        // stored normal 0.
        ASSERT_GE(got[s], 24u);
        ASSERT_LT(got[s], 48u);
        // The two side corners of a rim point share its one normal.
        if (normal_of_point[points[s]] == X) normal_of_point[points[s]] = got[s];
        EXPECT_EQ(got[s], normal_of_point[points[s]]);
        // Horizontal, and between the normals of the point's two side faces.
        const F3 n = poly_normal_decode(map.normals[got[s] - 24]);
        // In x and z the point is a unit vector pointing out of the axis. The normals of its two
        // side faces lean 15 degrees (pi / 12) to either side of it, so a normal between them has
        // a dot product of at least cos 15 degrees, less a little for rounding.
        const F3 p = mesh.get_point_cloud()->get_position(points[s]);
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_GT(n.x * p.x + n.z * p.z, std::cos(M_PI / 12) - 1e-4);
    }
}

TEST(PolyMeshSmoothed, HardEdgeCases)
{
    // Triangles meeting at about 55 degrees on the edge 1-2.
    const std::vector<F3> fold = {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0), F3(1, 1, 1)};
    struct Case {
        const char* name;
        std::vector<F3> positions;
        std::vector<unsigned int> indices;
        double angle;
        // Expected count of stored normals. A smooth fold gives 2, one for each end of the shared
        // edge, used by both triangles there; the corners at the outer points see one face and
        // store nothing.
        unsigned int normals;
    } cases[] = {
        {"a consistent fold is smooth at 180", fold, {0, 1, 2, 2, 1, 3}, 180.0, 2},
        {"a fold is hard below its angle", fold, {0, 1, 2, 2, 1, 3}, 50.0, 0},
        {"a fold is smooth above its angle", fold, {0, 1, 2, 2, 1, 3}, 60.0, 2},
        {"a flipped pair is hard whatever the angle", fold, {0, 1, 2, 1, 2, 3}, 180.0, 0},
        {"three triangles on an edge are hard", {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0), F3(1, 1, 1), F3(1, 1, -1)},
         {0, 1, 2, 2, 1, 3, 2, 1, 4}, 180.0, 0},
        // Coplanar: a dot product of exactly 1 against the threshold cos 0 = 1.
        {"an angle equal to the threshold is hard", {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0), F3(1, 1, 0)},
         {0, 1, 2, 2, 1, 3}, 0.0, 0},
    };
    // The fold's face normals have a dot product of 1 / sqrt(3), about 0.577. That is below cos 50
    // = 0.643, so the edge is hard, and above cos 60 = 0.5, so it is smooth. In the flipped pair
    // both triangles run the shared edge from 1 to 2, where consistent winding needs opposite
    // directions.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Input input;
        input.positions = row.positions;
        input.indices = row.indices;
        input.counts.assign(row.indices.size() / 3, 3);
        PolyMesh mesh;
        set(mesh, input);
        PolyMeshSmoothed smoothed;
        smoothed.set(mesh, row.angle, 0, nullptr);
        EXPECT_EQ(smoothed.get_smoothed_map().normals.get_count(), row.normals);
        // Without stored normals the corners must hold X and not their point's index: each point
        // here touches a border edge, which is hard.
        if (row.normals == 0) {
            EXPECT_EQ(entries(smoothed), std::vector<unsigned int>(row.indices.size(), X));
        }
    }
    // Just above the threshold the coplanar pair is smooth: its border fans
    // take the face normal.
    PolyMesh flat;
    Input input;
    input.positions = {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0), F3(1, 1, 0)};
    input.indices = {0, 1, 2, 2, 1, 3};
    input.counts = {3, 3};
    set(flat, input);
    PolyMeshSmoothed smoothed;
    smoothed.set(flat, 0.001, 0, nullptr);
    EXPECT_EQ(smoothed.get_smoothed_map().normals.get_count(), 0u);
}

TEST(PolyMeshSmoothed, AMeshMapIndexForwardsTheNormalMapsAndTheSmoothedMapIsStillBuilt)
{
    Input input = grid(2, 1);
    for (const char* name : {"first", "second"}) {
        GeometryNormalMap map;
        map.m_name = name;
        // One value for each of the 6 points of the 2 by 1 grid.
        map.m_values = CoreArray<RUzuzVec3<float>>(6, F3(0, 0, 1));
        input.normal_maps.push_back(map);
    }
    PolyMesh mesh;
    set(mesh, input);
    ASSERT_EQ(mesh.get_normal_map_count(), 2u);
    PolyMeshSmoothed smoothed;
    // Index 1 names the mesh's second map, so queries go to the mesh's maps and the smoothed map
    // stays inactive, though set() builds it all the same.
    smoothed.set(mesh, 30.0, 1, nullptr);
    EXPECT_FALSE(smoothed.is_smoothed_map_active());
    EXPECT_EQ(smoothed.get_normal_map_count(), 2u);
    EXPECT_EQ(smoothed.get_normal_map_name(1), CoreString("second"));
    CoreArray<RUzuzVec3<float>> values, mesh_values;
    CoreArray<unsigned int> indices, mesh_indices;
    ASSERT_TRUE(smoothed.get_normal_map_data(1, values, indices));
    ASSERT_TRUE(mesh.get_normal_map_data(1, mesh_values, mesh_indices));
    EXPECT_EQ(to_vector(values), to_vector(mesh_values));
    EXPECT_EQ(to_vector(indices), to_vector(mesh_indices));
    EXPECT_EQ(smoothed.get_smoothed_map().name, CoreString("smoothing_angle=30"));
    // Two quads of four corners each.
    EXPECT_EQ(smoothed.get_smoothed_map().indices.get_count(), 8u);

    // The mesh drops its maps: the active map is looked up again and is now
    // the smoothed one, never a map that is gone.
    mesh.set_normal_maps(CoreBasicArray<GeometryNormalMap>(), nullptr);
    EXPECT_TRUE(smoothed.is_smoothed_map_active());
    EXPECT_EQ(smoothed.get_normal_map_count(), 1u);
    // The same query returned "second" while the mesh still had its maps; the index given to set()
    // has not changed.
    EXPECT_EQ(smoothed.get_normal_map_name(1), CoreString("smoothing_angle=30"));
}

TEST(PolyMeshSmoothed, CopiesAreIndependent)
{
    PolyMesh mesh;
    set(mesh, cylinder(12));
    // Held on the heap so that the source can be destroyed before its copies are read.
    auto smoothed = std::make_unique<PolyMeshSmoothed>();
    smoothed->set(mesh, 45.0, 3, nullptr);
    const std::vector<unsigned int> expected = entries(*smoothed);
    std::unique_ptr<GeometryObject> copy(smoothed->get_copy());
    PolyMeshSmoothed assigned;
    assigned = *smoothed;
    // An assertion, because the casts to PolyMeshSmoothed below depend on the copy having that
    // class.
    ASSERT_EQ(copy->get_class_info().get_name(), CoreString("PolyMeshSmoothed"));
    // From here on a copy that relied on the source's arrays would read freed memory.
    smoothed.reset();
    for (const PolyMeshSmoothed* other : {static_cast<const PolyMeshSmoothed*>(copy.get()),
                                          static_cast<const PolyMeshSmoothed*>(&assigned)}) {
        EXPECT_EQ(other->get_normal_map_index(), 3u);
        // The copies refer to the same mesh and do not duplicate it, so the mesh has to outlive
        // them; here it is declared first.
        EXPECT_EQ(other->get_poly_mesh(), &mesh);
        EXPECT_EQ(entries(*other), expected);
        EXPECT_EQ(other->get_smoothed_map().normals.get_count(), 24u);
        EXPECT_EQ(other->get_normal_map_count(), 1u);
        EXPECT_EQ(other->get_primitive_count(), mesh.get_primitive_count());
    }
    // Equal contents, but each object holds its own map.
    EXPECT_NE(&static_cast<const PolyMeshSmoothed*>(copy.get())->get_smoothed_map(), &assigned.get_smoothed_map());
}

// Without a mesh the queries must answer with zero counts, a null point cloud, a zero box corner
// or false rather than reach through a missing mesh.
TEST(PolyMeshSmoothed, AnObjectNeverSetIsAnEmptyGeometry)
{
    PolyMeshSmoothed smoothed;
    EXPECT_EQ(smoothed.get_primitive_count(), 0u);
    EXPECT_EQ(smoothed.get_vertex_count(), 0u);
    EXPECT_EQ(smoothed.get_point_cloud(), nullptr);
    EXPECT_EQ(smoothed.get_shading_group_names().get_count(), 0u);
    EXPECT_EQ(smoothed.get_normal_map_count(), 0u);
    EXPECT_EQ(smoothed.get_uv_map_count(), 0u);
    EXPECT_FALSE(smoothed.is_animated());
    EXPECT_EQ(smoothed.get_bbox().max, D3(0.0));
    CoreArray<RUzuzVec3<float>> values;
    CoreArray<unsigned int> indices;
    EXPECT_FALSE(smoothed.get_normal_map_data(0, values, indices));
    // The reported size is a fixed part of 136 plus what the two arrays of the map report for
    // themselves.
    EXPECT_EQ(smoothed.get_memory_size(), 136u + smoothed.get_smoothed_map().normals.get_memory_size() +
                                              smoothed.get_smoothed_map().indices.get_memory_size());
    // Copying must also work when there is no mesh to refer to.
    std::unique_ptr<GeometryObject> copy(smoothed.get_copy());
    EXPECT_EQ(copy->get_primitive_count(), 0u);
}

TEST(PolyMeshSmoothed, PrintStatsLogsFourLinesAtInfo)
{
    PolyMesh mesh;
    set(mesh, cylinder(12));
    PolyMeshSmoothed smoothed;
    smoothed.set(mesh, 45.0, 0, nullptr);
    {
        // A capture at level 2 must hold no text of level 3, while the same call under a capture
        // at level 3 gives the four lines.
        CoreLogCapture quiet(2);
        smoothed.print_stats();
        EXPECT_TRUE(quiet.get_texts(3).empty());
    }
    CoreLogCapture log(3);
    smoothed.print_stats();
    const std::vector<CoreString> lines = log.get_texts(3);
    ASSERT_EQ(lines.size(), 4u);
    const PolyMeshNormalMap& map = smoothed.get_smoothed_map();
    CoreString first("GEOMETRY SMOOTH: ");
    first += (unsigned long long)(smoothed.get_memory_size());
    first += "\n";
    EXPECT_EQ(lines[0], first);
    CoreString last("    normals:                      ");
    last += (unsigned long long)(map.normals.get_memory_size());
    last += "\n";
    EXPECT_EQ(lines[3], last);
}

// ---- Random meshes against a test-side fan average -------------------------------------

struct Reference {
    // The slots, points and inside flags run in parallel, one entry per triangle corner. Corner j
    // belongs to triangle j / 3 and starts the edge to corner j / 3 * 3 + (j + 1) % 3; for j = 5
    // that is corner 3.
    std::vector<unsigned int> slots, points;
    std::vector<bool> inside;  // the edge a corner starts lies inside its polygon
    std::vector<F3> faces;     // one per triangle
};

// Cuts the mesh into plain triangles with unit face normals, which the fan average below works on.
Reference triangles_of(const PolyMesh& mesh)
{
    Reference r;
    unsigned int s[4];
    for (unsigned int p = 0; p < mesh.get_primitive_count(); ++p) {
        const unsigned int n = mesh.get_primitive_slots(p, s);
        const uint8_t info = mesh.get_primitive_info(p);
        if (n == 4) {
            // A quad is split on the diagonal from s[0] to s[2]. The first half runs it as its
            // third edge and the second half as its first, which gives the two adjacent true
            // flags.
            r.slots.insert(r.slots.end(), {s[0], s[1], s[2], s[0], s[2], s[3]});
            r.inside.insert(r.inside.end(), {false, false, true, true, false, false});
        } else {
            r.slots.insert(r.slots.end(), {s[0], s[1], s[2]});
            // A set bit marks an edge of the polygon itself; a clear one marks a cut made when the
            // polygon was split into triangles.
            for (unsigned int k = 0; k < 3; ++k) r.inside.push_back(!(info & (PolyMesh::INFO_EDGE_0 << k)));
        }
    }
    for (const unsigned int& slot : r.slots) r.points.push_back(mesh.get_topology().polygon_vertex_indices.get(slot));
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
    for (unsigned int t = 0; 3 * t < r.points.size(); ++t) {
        const F3 a = cloud.get_position(r.points[3 * t]), b = cloud.get_position(r.points[3 * t + 1]),
                 c = cloud.get_position(r.points[3 * t + 2]);
        const F3 n = (b - a).cross(c - a);
        const float length = std::sqrt(n.dot(n));
        // A triangle without area gets a zero normal instead of a division by zero.
        r.faces.push_back(length > 0 ? F3(n.x / length, n.y / length, n.z / length) : F3(0.0f));
    }
    return r;
}

// Finds the representative of a fan. On the way each visited corner is linked to its grandparent,
// which shortens later searches; a root is its own parent and ends the loop.
unsigned int find_root(std::vector<unsigned int>& parent, unsigned int x)
{
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

TEST(PolyMeshSmoothed, RandomClosedMeshesMatchATestSideFanAverage)
{
    // A fixed seed, so each run tests the same meshes.
    std::mt19937 random(106);
    std::uniform_real_distribution<double> radius(0.7, 1.3);
    for (unsigned int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        PolySphereInput sphere;
        ASSERT_TRUE(make_poly_sphere_input(6 + round, 4 + round, D3(1, 1, 1), sphere));
        Input input;
        // Each point moves along its ray from the origin by a factor between 0.7 and 1.3. The
        // faces tilt at random, but the connections stay those of a closed sphere.
        for (const F3& p : sphere.positions) input.positions.push_back(p * float(radius(random)));
        input.indices = sphere.indices;
        input.counts = sphere.counts;
        PolyMesh mesh;
        set(mesh, input);
        // Runs from 20 to 70 degrees over the six rounds, so that the mix of hard and smooth edges
        // varies.
        const double angle = 20.0 + 10.0 * round;
        PolyMeshSmoothed smoothed;
        smoothed.set(mesh, angle, 0, nullptr);

        // Edges, smooth or hard: across a polygon's inside always smooth;
        // between polygons smooth when the dihedral angle is small enough.
        const Reference r = triangles_of(mesh);
        const double threshold = std::cos(angle * (3.141592653589 / 180.0));
        const unsigned int corners = unsigned(r.points.size());
        std::map<std::pair<unsigned int, unsigned int>, unsigned int> by_edge;  // (from, to) -> corner
        // Keyed by direction: in a closed, consistently wound mesh a directed edge occurs once,
        // and the neighbour runs it the other way round. The search for (b, a) further down relies
        // on this.
        for (unsigned int j = 0; j < corners; ++j) by_edge[{r.points[j], r.points[j / 3 * 3 + (j + 1) % 3]}] = j;
        std::vector<unsigned int> parent(corners);
        std::iota(parent.begin(), parent.end(), 0u);
        std::vector<bool> point_has_hard(mesh.get_vertex_count(), false);
        for (unsigned int j = 0; j < corners; ++j) {
            const unsigned int a = r.points[j], b = r.points[j / 3 * 3 + (j + 1) % 3];
            const auto twin = by_edge.find({b, a});
            ASSERT_NE(twin, by_edge.end());
            const unsigned int k = twin->second;
            // The dot product is capped at 1 because rounding can lift it slightly above. The
            // comparison is strict, so an angle equal to the limit counts as hard.
            const bool smooth = r.inside[j] ||
                                double(std::min(r.faces[j / 3].dot(r.faces[k / 3]), 1.0f)) > threshold;
            if (!smooth) {
                // One hard edge is enough to stop both of its end points from using their point
                // normal.
                point_has_hard[a] = point_has_hard[b] = true;
                continue;
            }
            // The corner at b in j's triangle and the corner at b in k's
            // triangle (where k starts) lie in one fan.
            const unsigned int at_b = j / 3 * 3 + (j + 1) % 3;
            // This joins the corners at b alone. Those at a are joined when the loop reaches k,
            // whose edge ends at a and whose twin is j.
            parent[find_root(parent, at_b)] = find_root(parent, k);
        }
        std::vector<F3> sums(corners, F3(0.0f));
        const GeometryPointCloud& cloud = *mesh.get_point_cloud();
        for (unsigned int x = 0; x < corners; ++x) {
            const F3 q = cloud.get_position(r.points[x]);
            auto unit = [](const F3& v) {
                const float l = std::sqrt(v.dot(v));
                return l > 0 ? F3(v.x / l, v.y / l, v.z / l) : F3(0.0f);
            };
            const F3 next = unit(cloud.get_position(r.points[x / 3 * 3 + (x + 1) % 3]) - q);
            const F3 previous = unit(cloud.get_position(r.points[x / 3 * 3 + (x + 2) % 3]) - q);
            F3& sum = sums[find_root(parent, x)];
            // The weight is 1 minus the cosine of the corner's angle: 0.5 at 60 degrees, 1 at 90,
            // and near 0 for a sliver. Adding to the root's sum requires all fans to be joined
            // already, hence the separate loop.
            sum = sum + r.faces[x / 3] * (1.0f - next.dot(previous));
        }
        const PolyMeshNormalMap& map = smoothed.get_smoothed_map();
        const unsigned int points = mesh.get_vertex_count();
        for (unsigned int x = 0; x < corners; ++x) {
            SCOPED_TRACE(x);
            // The two triangles of a quad share slots on the diagonal, so they read the same entry
            // there. That agrees with the reference, where the inside edge puts both corners in
            // one fan.
            const unsigned int entry = map.indices.get(r.slots[x]);
            if (!point_has_hard[r.points[x]]) {
                EXPECT_EQ(entry, r.points[x]);
                continue;
            }
            F3 expected = sums[find_root(parent, x)];
            expected = expected * (1.0f / std::sqrt(expected.dot(expected)));
            if (entry == X) {
                // The fan's normal codes as this corner's face normal.
                const F3& face = r.faces[x / 3];
                // The squared distance is tested, so 1e-8 allows a difference of about 1e-4, in
                // line with the tolerance for stored normals below.
                EXPECT_NEAR((expected - face).dot(expected - face), 0.0f, 1e-8f);
                continue;
            }
            ASSERT_GE(entry, points);
            ASSERT_LT(entry - points, map.normals.get_count());
            const F3 got = poly_normal_decode(map.normals[entry - points]);
            for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], expected[a], 1e-4f) << a;
        }
    }
}

TEST(PolyMeshSmoothed, TriangleSoupsWithDegeneratePolygonsStayInBounds)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (unsigned int round = 0; round < 50; ++round) {
        Input input;
        // Gives 4 to 8 points, 2 to 13 polygons and 3 to 6 corners per polygon. With so few
        // points, repeated corners and edges shared by many polygons are frequent.
        const unsigned int points = 4 + random() % 5;
        for (unsigned int k = 0; k < points; ++k) input.positions.push_back(F3(unit(random), unit(random), unit(random)));
        const unsigned int polygons = 2 + random() % 12;
        for (unsigned int p = 0; p < polygons; ++p) {
            const unsigned int n = 3 + random() % 4;
            for (unsigned int k = 0; k < n; ++k) input.indices.push_back(random() % points);  // repeats allowed
            input.counts.push_back(n);
        }
        // Captures what is logged while such input is set.
        CoreLogCapture quiet;
        PolyMesh mesh;
        set(mesh, input);
        PolyMeshSmoothed smoothed;
        smoothed.set(mesh, 60.0, 0, nullptr);
        const PolyMeshNormalMap& map = smoothed.get_smoothed_map();
        // The index array must have one entry per corner that the mesh itself reports, before the
        // loop reads it.
        ASSERT_EQ(map.indices.get_count(), mesh.get_polygon_index_count());
        for (unsigned int s = 0; s < map.indices.get_count(); ++s) {
            const unsigned int entry = map.indices.get(s);
            EXPECT_TRUE(entry == X || entry < points + map.normals.get_count()) << round << " " << s;
        }
        CoreArray<RUzuzVec3<float>> values;
        CoreArray<unsigned int> indices;
        ASSERT_TRUE(smoothed.get_normal_map_data(0, values, indices));
        // Here X is not allowed, unlike in the map's own entries: a corner that takes its face
        // normal must also get an index to a real value in the returned data.
        for (const unsigned int& i : indices) EXPECT_LT(i, values.get_count());
    }
}

} // namespace
