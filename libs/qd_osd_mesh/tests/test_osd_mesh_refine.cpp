// Refinement of a cage: counts, groups, creases, keys, support records,
// setters, copies, and the cages and calls that are refused.
#include <opensubdiv/far/stencilTable.h>
#include <opensubdiv/far/topologyRefiner.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "osd_fixture.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_polymesh/poly_mesh_shared.h"

using namespace osd_fixture;

namespace {

// Returns the positions by value, so they can still be compared after the mesh has been destroyed
// or refined again.
std::vector<F3> positions_of(const OsdMesh& mesh)
{
    return vec(mesh.get_point_cloud()->get_positions());
}

// A flat 3 x 3 grid lifted in the middle, with a crease of varying
// sharpness along the inner edges of its second row of vertices.
Cage creased_grid()
{
    Cage cage = grid(3, 3);
    // The grid has 4 vertices a row, so 5 and 6 are the inner two of the second row, which runs
    // from 4 to 7.
    cage.positions[5].z = 1.0f;
    cage.positions[6].z = 1.0f;
    // Crease vertices come in pairs, one edge each: 4-5, 5-6 and 6-7. The sharpness list holds one
    // value per pair, so both lists must change together.
    cage.creases = {4, 5, 5, 6, 6, 7};
    cage.sharpness = {0.5f, 2.5f, 1.0f};
    return cage;
}

} // namespace

TEST(OsdMeshRefine, CubeLevelsOneAndTwo)
{
    Records records(cube());
    for (uint32_t level : {1u, 2u}) {
        OsdMesh mesh;
        records.refine(mesh, level);
        // Each level splits a quad into four: 6 * 4 = 24 faces, then 96. A closed quad mesh of
        // this shape has two more vertices than faces, which gives 26 and 98.
        const uint32_t primitives = level == 1 ? 24 : 96;
        EXPECT_EQ(mesh.get_vertex_count(), level == 1 ? 26u : 98u);
        EXPECT_EQ(mesh.get_primitive_count(), primitives);
        EXPECT_EQ(mesh.get_polygon_count(), primitives);
        EXPECT_EQ(mesh.get_primitive_index_count(), 4 * primitives);
        EXPECT_EQ(mesh.get_refined_topology().quad_count, primitives);
        EXPECT_EQ(mesh.get_subdivision_level(), level);
        // One stencil per refined vertex means that the table holds the last level alone: 98 at
        // level 2, not 26 + 98.
        EXPECT_EQ(mesh.get_stencil_table()->GetNumStencils(), int(mesh.get_vertex_count()));
        CoreArray<unsigned int> indices, counts;
        mesh.get_primitive_indices(indices);
        mesh.get_polygon_vertex_count(counts);
        EXPECT_EQ(indices.get_count(), 4 * primitives);
        for (uint32_t p = 0; p < primitives; ++p) {
            EXPECT_EQ(mesh.get_primitive_edge_count(p), 4u);
            EXPECT_EQ(mesh.get_primitive_polygon_id(p), p);
            EXPECT_EQ(mesh.get_refined_topology().primitive_index_offsets.get(p), 4 * p);
            EXPECT_EQ(counts[p], 4u);
            for (uint32_t e = 0; e < 4; ++e) EXPECT_TRUE(mesh.is_primitive_edge_visible(p, e));
        }
        for (const unsigned int& v : indices) EXPECT_LT(v, mesh.get_vertex_count());
        // The refined cube stays inside the cage, its corners pulled in
        // (level 1 keeps the face points on the cage's faces).
        const RUzuzBbox3<double> box = mesh.get_bbox();
        // At level 2 the lowest x belongs to the old centre of the face at x = 0. Its four new
        // face points average 17/144 and its edge midpoints 1/16, so the Catmull-Clark rule gives
        // (17/144 + 2/16 + 0) / 4 = 35/576. The upper bound mirrors it: 1 - 35/576 = 541/576.
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(box.min[a], level == 1 ? 0.0 : 35.0 / 576.0, 1e-7);
            EXPECT_NEAR(box.max[a], level == 1 ? 1.0 : 541.0 / 576.0, 1e-7);
        }
        // The cage corner at the origin would sum to 0. Its level 1 point is (2/9, 2/9, 2/9),
        // which sums to 2/3, so this fails if an unrefined corner is left among the positions.
        for (const F3& p : positions_of(mesh)) EXPECT_GT(p.x + p.y + p.z, 0.25f);
        EXPECT_TRUE(mesh.get_point_cloud()->has_normals());
    }
}

TEST(OsdMeshRefine, FacesKeepTheirCageGroup)
{
    Cage cage = cube();
    // One group per cage face, so the group of a refined face tells which cage face it came from.
    cage.groups = {0, 1, 2, 3, 4, 5};
    cage.names = {CoreString("g0"), CoreString("g1"), CoreString("g2"), CoreString("g3"), CoreString("g4"),
                  CoreString("g5")};
    Records records(cage);
    OsdMesh mesh;
    records.refine(mesh, 2);
    ASSERT_EQ(mesh.get_shading_group_names().get_count(), 6u);
    EXPECT_EQ(mesh.get_shading_group_names()[3], CoreString("g3"));
    std::vector<int> per_group(6, 0);
    for (uint32_t p = 0; p < mesh.get_primitive_count(); ++p) {
        const uint32_t g = mesh.get_primitive_shading_group_index(p);
        ASSERT_LT(g, 6u);
        ++per_group[g];
        // Faces of one cage face come together, 16 a face at level 2.
        EXPECT_EQ(g, p / 16) << p;
    }
    for (int g = 0; g < 6; ++g) EXPECT_EQ(per_group[g], 16);
    // Level 1: four each.
    OsdMesh one;
    records.refine(one, 1);
    for (uint32_t p = 0; p < one.get_primitive_count(); ++p) EXPECT_EQ(one.get_primitive_shading_group_index(p), p / 4);
    // The group bounds must be filled by refinement as well, since a group that has faces cannot
    // have an empty box.
    for (uint32_t g = 0; g < 6; ++g) {
        const RUzuzBbox3<double> box = one.get_shading_group_bbox(g);
        EXPECT_FALSE(box.is_empty()) << g;
    }
}

TEST(OsdMeshRefine, ChaikinOnlyWithCreasesAndCode)
{
    namespace Sdc = OpenSubdiv::Sdc;
    struct Case {
        uint32_t code;
        bool creases;
        Sdc::Options::CreasingMethod method;
    };
    // Chaikin needs both code 1 and a crease. Code 1 without creases and the unknown code 2 both
    // end up uniform.
    const Case cases[] = {{0, true, Sdc::Options::CREASE_UNIFORM},
                          {1, true, Sdc::Options::CREASE_CHAIKIN},
                          {1, false, Sdc::Options::CREASE_UNIFORM},
                          {2, true, Sdc::Options::CREASE_UNIFORM}};
    std::vector<std::vector<F3>> positions;
    for (const Case& c : cases) {
        Cage cage = creased_grid();
        cage.creases_code = c.code;
        // Clear both lists: a sharpness without its edge would no longer match the pairs.
        if (!c.creases) {
            cage.creases.clear();
            cage.sharpness.clear();
        }
        Records records(cage);
        OsdMesh mesh;
        records.refine(mesh, 2);
        ASSERT_NE(mesh.get_refiner(), nullptr);
        // The method is read back from the refiner, so this checks the option that refinement
        // really used and not the one stored in the topology record.
        EXPECT_EQ(mesh.get_refiner()->GetSchemeOptions().GetCreasingMethod(), c.method) << c.code;
        positions.push_back(positions_of(mesh));
    }
    // Varying sharpness along the crease: Chaikin moves the refined crease.
    EXPECT_NE(positions[0], positions[1]);
    // Code 2 falls back to uniform, so its positions match code 0 exactly. The next check compares
    // with the cage without creases and proves that the crease has an effect at all; otherwise the
    // comparisons here would say little.
    EXPECT_EQ(positions[0], positions[3]);
    EXPECT_NE(positions[0], positions[2]);
}

TEST(OsdMeshRefine, KeysFollowTheRefinedContent)
{
    Cage cage = cube();
    // A constant velocity makes the refined value predictable: the stencil weights of a vertex sum
    // to one, so (0, 0, 1) stays (0, 0, 1) up to rounding.
    cage.velocities.assign(8, F3(0.0f, 0.0f, 1.0f));
    Records records(cage);
    OsdMesh mesh;
    EXPECT_EQ(mesh.get_hash_key(), CoreHash::null_key());
    records.refine(mesh, 1);
    ASSERT_NE(mesh.get_hash_key(), CoreHash::null_key());
    CoreArray<unsigned int> indices, counts, groups;
    mesh.get_polygon_vertex_indices(indices);
    mesh.get_polygon_vertex_count(counts);
    mesh.get_polygon_shading_groups(groups);
    // The key is computed from the refined arrays, not from the cage. Velocities are part of it,
    // so a change in motion alone is enough to give another key.
    EXPECT_EQ(mesh.get_hash_key(), compute_mesh_hash_key(mesh.get_point_cloud()->get_positions(),
                                                         mesh.get_point_cloud()->get_velocities(), indices, counts,
                                                         groups));
    EXPECT_TRUE(mesh.is_animated());
    EXPECT_NEAR(mesh.get_point_cloud()->get_velocity(3).z, 1.0f, 1e-6f);

    // Other positions, another key; the same records, the same key.
    OsdMesh same;
    records.refine(same, 1);
    EXPECT_EQ(same.get_hash_key(), mesh.get_hash_key());
    cage.positions[0].x = -0.5f;
    Records moved(cage);
    OsdMesh other;
    moved.refine(other, 1);
    EXPECT_NE(other.get_hash_key(), mesh.get_hash_key());

    // An empty cage: no vertices, the null key, no warning.
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    // The braces matter: with parentheses around Cage() this line would declare a function instead
    // of an object.
    Records empty{Cage()};
    OsdMesh none;
    empty.refine(none, 1);
    // An empty cage is valid input and stays silent, unlike the malformed cages further down,
    // which end just as empty but log a warning.
    EXPECT_EQ(none.get_vertex_count(), 0u);
    EXPECT_EQ(none.get_primitive_count(), 0u);
    EXPECT_EQ(none.get_hash_key(), CoreHash::null_key());
    EXPECT_EQ(log.get_count(), 0u) << str(log.get_all_text());
}

TEST(OsdMeshRefine, SupportRecordsNameTheLastPrimitive)
{
    Records records(grid(2, 2));
    OsdMesh mesh;
    records.refine(mesh, 1);
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
    ASSERT_TRUE(cloud.has_support());
    // The last primitive that lists each vertex, and its corner there.
    const RUzuzVec2<float> corner_uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The start value is no valid primitive, so a vertex that no quad lists would fail the
    // comparison below.
    std::vector<uint32_t> last(mesh.get_vertex_count(), 0xFFFFFFFFu);
    std::vector<uint32_t> corner(mesh.get_vertex_count(), 0);
    CoreArray<unsigned int> indices;
    mesh.get_primitive_indices(indices);
    // Later quads overwrite earlier ones, which leaves the last user of each vertex. Index 13, for
    // example, is corner 1 of primitive 3.
    for (uint32_t i = 0; i < indices.get_count(); ++i) {
        last[indices[i]] = i / 4;
        corner[indices[i]] = i % 4;
    }
    // The centre vertex of the cage is a corner of four primitives.
    uint32_t shared = 0;
    for (uint32_t v = 0; v < mesh.get_vertex_count(); ++v) {
        GeometryPointSample sample;
        cloud.get_sample(v, sample);
        EXPECT_EQ(uint32_t(sample.primitive_id), last[v]) << v;
        EXPECT_EQ(sample.u, corner_uv[corner[v]].x) << v;
        EXPECT_EQ(sample.v, corner_uv[corner[v]].y) << v;
        EXPECT_EQ(sample.base_geometry, &mesh);
        EXPECT_EQ(sample.deformed_geometry, &mesh);
        // The grid is flat and symmetric about its centre, so smoothing leaves that vertex at (1,
        // 1, 0), where it can be found by position.
        if (cloud.get_position(v) == F3(1.0f, 1.0f, 0.0f)) shared = v;
    }
    // Four uses confirm that the "last primitive" rule was tested on a vertex where several
    // primitives compete.
    unsigned int uses = 0;
    for (const unsigned int& i : indices) uses += i == shared;
    EXPECT_EQ(uses, 4u);
}

TEST(OsdMeshRefine, EdgeVisibilityAndCreases)
{
    Records records(cube());
    OsdMesh mesh;
    records.refine(mesh, 1);
    // Edge flags share a byte with other bits of the primitive. Hiding edge 2 must clear bit 4 and
    // nothing else, so the old byte is kept for comparison.
    const uint8_t before = mesh.get_primitive_info(5);
    mesh.set_primitive_edge_visibility(5, 2, false);
    EXPECT_EQ(mesh.get_primitive_info(5), uint8_t(before & ~(1u << 4)));
    EXPECT_FALSE(mesh.is_primitive_edge_visible(5, 2));
    EXPECT_TRUE(mesh.is_primitive_edge_visible(5, 1));
    // Bit 0 lies outside the edge flags and has to survive the change.
    EXPECT_EQ(mesh.get_primitive_info(5) & 1, 1);
    mesh.set_primitive_edge_visibility(5, 2, true);
    EXPECT_EQ(mesh.get_primitive_info(5), before);
    // Out of range: nothing.
    mesh.set_primitive_edge_visibility(24, 0, false);
    // Edges run from 0 to 3 and the primitives of this mesh from 0 to 23, so 4 here and 24 above
    // are the first values past each end. An unchecked edge 4 would touch a bit that belongs to
    // something else in the byte.
    mesh.set_primitive_edge_visibility(5, 4, false);
    EXPECT_EQ(mesh.get_primitive_info(5), before);

    // One vertex pair goes with one sharpness, and the lists are stored as given.
    mesh.set_creases(CoreArray<uint32_t>{1, 2}, CoreArray<double>{3.5});
    EXPECT_EQ(vec(mesh.get_refined_topology().crease_indices), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(vec(mesh.get_refined_topology().crease_sharpnesses), (std::vector<double>{3.5}));
}

TEST(OsdMeshRefine, PointCloudsMustShareThePoints)
{
    Records records(cube());
    OsdMesh mesh;
    records.refine(mesh, 1);
    const Core128BitHashKey key = mesh.get_hash_key();
    const RUzuzBbox3<double> box = mesh.get_bbox();

    // The cloud has the 26 points that the mesh expects, so a matching count is not enough to be
    // accepted. The refusal must also leave the bounds and the key as they were.
    GeometryPointCloud foreign(26);
    foreign.init(26u, true, false, false);
    EXPECT_FALSE(mesh.set_point_cloud(foreign, nullptr));
    EXPECT_EQ(mesh.get_bbox(), box);
    EXPECT_EQ(mesh.get_hash_key(), key);

    // A deformed copy of the mesh's own cloud, moved by 2 along x.
    GeometryPointCloud moved(*mesh.get_point_cloud(), true);
    std::vector<F3> positions = positions_of(mesh);
    for (F3& p : positions) p.x += 2.0f;
    moved.init_positions(positions.data());
    EXPECT_TRUE(mesh.set_point_cloud(moved, nullptr));
    // Accepting the cloud recomputes the bounds from the moved points: the lowest x was 0 at level
    // 1 and is now 2.
    EXPECT_EQ(mesh.get_bbox().min.x, box.min.x + 2.0f);
    EXPECT_EQ(mesh.get_point_cloud()->get_position(0), positions[0]);
}

TEST(OsdMeshRefine, CopiesShareUntilTheyAreSet)
{
    Records records(cube());
    // Held by pointer so that the source can be destroyed below while copies of it are still in
    // use.
    auto source = std::make_unique<OsdMesh>();
    records.refine(*source, 2);
    {
        // The caller owns what get_copy returns. The inner scope destroys both copies here, and
        // the source must remain usable afterwards.
        std::unique_ptr<GeometryObject> object(source->get_copy());
        const OsdMesh& copy = static_cast<const OsdMesh&>(*object);
        EXPECT_TRUE(copy.is_shared());
        EXPECT_EQ(&copy.get_refined_topology(), &source->get_refined_topology());
        EXPECT_EQ(copy.get_refiner(), source->get_refiner());
        EXPECT_EQ(copy.get_stencil_table(), source->get_stencil_table());
        EXPECT_EQ(copy.get_primvar_refiner(), source->get_primvar_refiner());
        // The group bounds are the exception to the sharing: each copy has its own.
        EXPECT_NE(&copy.get_shading_group_bounds(), &source->get_shading_group_bounds());
        EXPECT_EQ(copy.get_hash_key(), source->get_hash_key());
        EXPECT_EQ(copy.get_bbox(), source->get_bbox());
        EXPECT_EQ(copy.get_primitive_count(), source->get_primitive_count());
        EXPECT_EQ(copy.get_subdivision_level(), 2u);
        // A copy of a copy, destroyed first.
        OsdMesh again(copy);
        EXPECT_EQ(&again.get_refined_topology(), &source->get_refined_topology());
    }

    // A copy re-set through the shared refiner gets a record of its own.
    Cage cage = cube();
    for (F3& p : cage.positions) p = p * 2.0f;
    Records bigger(cage);
    OsdMesh copy(*source);
    // subdivide takes new positions alone and reuses the topology and stencils already there. The
    // copy must leave the shared record before writing, or the source would change with it.
    copy.subdivide(&bigger.geometry);
    EXPECT_FALSE(copy.is_shared());
    EXPECT_NE(&copy.get_refined_topology(), &source->get_refined_topology());
    EXPECT_EQ(copy.get_refiner(), source->get_refiner());
    EXPECT_NE(copy.get_hash_key(), source->get_hash_key());
    EXPECT_EQ(copy.get_vertex_count(), source->get_vertex_count());
    // At level 2 the unit cube reaches 541/576, about 0.94. Doubled that is about 1.88, so the two
    // limits tell the new bounds from the untouched source.
    EXPECT_GT(copy.get_bbox().max.x, 1.5);
    EXPECT_LT(source->get_bbox().max.x, 1.0);

    // A copy refined anew owns everything and outlives its source.
    OsdMesh refined(*source);
    // Refining replaces the refiner too, which frees this mesh from the source it was copied from.
    records.refine(refined, 1);
    EXPECT_NE(refined.get_refiner(), source->get_refiner());
    // Assignment shares what the source has.
    OsdMesh assigned;
    assigned = refined;
    EXPECT_EQ(assigned.get_refiner(), refined.get_refiner());
    // Self-assignment must not release the shared data before taking it again, or the mesh would
    // lose its 24 faces.
    assigned = assigned;
    EXPECT_EQ(assigned.get_primitive_count(), 24u);
    source.reset();
    EXPECT_EQ(refined.get_primitive_count(), 24u);
    EXPECT_EQ(refined.get_vertex_count(), 26u);
    EXPECT_EQ(assigned.get_vertex_count(), 26u);
    // The stencils are now used after the source is gone. This would fail if the mesh still relied
    // on anything the source owned.
    refined.subdivide(&records.geometry);
    EXPECT_EQ(refined.get_vertex_count(), 26u);
}

TEST(OsdMeshRefine, BadCagesLeaveTheMeshEmpty)
{
    struct Case {
        const char* what;
        uint32_t level;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*change)(Cage&);
    };
    // Each row spoils a cube that is otherwise valid. The counts of the two-vertex row still add
    // up to 24, so it is not the index total that gives it away. Levels 0 and 11 lie just outside
    // the accepted range, as level 10 gets past the range check in the tests below.
    const Case cases[] = {
        {"vertex past the count", 1, [](Cage& c) { c.indices[5] = 8; }},
        {"two-vertex face", 1, [](Cage& c) { c.counts = {4, 4, 4, 4, 4, 2, 2}; }},
        {"empty face", 1, [](Cage& c) { c.counts.push_back(0); c.groups.assign(7, 0); }},
        {"counts that do not add up", 1, [](Cage& c) { c.indices.pop_back(); }},
        {"odd crease list", 1, [](Cage& c) { c.creases = {0, 1, 2}; c.sharpness = {1.0f}; }},
        {"crease past the vertices", 1, [](Cage& c) { c.creases = {0, 8}; c.sharpness = {1.0f}; }},
        {"negative crease index", 1, [](Cage& c) { c.creases = {-1, 0}; c.sharpness = {1.0f}; }},
        {"NaN sharpness", 1, [](Cage& c) { c.creases = {0, 1}; c.sharpness = {std::nanf("")}; }},
        {"infinite sharpness", 1,
         [](Cage& c) { c.creases = {0, 1}; c.sharpness = {std::numeric_limits<float>::infinity()}; }},
        {"negative sharpness", 1, [](Cage& c) { c.creases = {0, 1}; c.sharpness = {-0.5f}; }},
        {"a group missing", 1, [](Cage& c) { c.groups = {0, 0, 0}; }},
        {"a group past the names", 1, [](Cage& c) { c.groups = {0, 0, 0, 0, 0, 1}; }},
        {"level 0", 0, [](Cage&) {}},
        {"level 11", 11, [](Cage&) {}},
        {"level 16", 16, [](Cage&) {}},
        {"level 17", 17, [](Cage&) {}},
    };
    Records good(cube());
    for (const Case& c : cases) {
        Cage cage = cube();
        c.change(cage);
        Records records(cage);
        OsdMesh mesh;
        // Fill the mesh first. On a fresh mesh the checks for emptiness would pass even if a
        // refused call left old content behind.
        good.refine(mesh, 1);
        ASSERT_EQ(mesh.get_primitive_count(), 24u);
        // Capture starts after the good refinement, so the count covers the refused call alone.
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        records.refine(mesh, c.level);
        EXPECT_EQ(log.get_count(), 1u) << c.what << ": " << str(log.get_all_text());
        EXPECT_TRUE(log.contains(CoreString("OpenSubdivMesh: "))) << c.what;
        EXPECT_EQ(mesh.get_vertex_count(), 0u) << c.what;
        EXPECT_EQ(mesh.get_primitive_count(), 0u) << c.what;
        EXPECT_EQ(mesh.get_uv_map_count(), 0u) << c.what;
        EXPECT_EQ(mesh.get_hash_key(), CoreHash::null_key()) << c.what;
        EXPECT_EQ(mesh.get_refiner(), nullptr) << c.what;
        // A later new position set through the missing refiner is refused.
        mesh.subdivide(&records.geometry);
        EXPECT_EQ(mesh.get_vertex_count(), 0u) << c.what;
    }

    // 2048 cage corners at level 10 reach 2^31 face-vertices: refused before
    // anything is allocated; one level less is 2^29.
    Cage big = grid(32, 16);
    Records records(big);
    OsdMesh mesh;
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    records.refine(mesh, 10);
    EXPECT_EQ(log.get_count(), 1u);
    EXPECT_TRUE(log.contains(CoreString("level 10 gives too many faces")));
    EXPECT_EQ(mesh.get_vertex_count(), 0u);
}

TEST(OsdMeshRefine, ALevelBeyondTheMemoryLimitIsRefusedBeforeRefining)
{
    // A 16 x 16 plane at level 10 passed the checks and needs 268 million
    // refined quads: the allocation failure escaped. Run bounded.
    if (!std::getenv("QD_OSD_REFINE_CHILD")) {
        EXPECT_TRUE(core_rerun_current_test_bounded({"QD_OSD_REFINE_CHILD=1"}, 120, 2048));
        return;
    }
    EXPECT_EQ(OsdMesh::get_refine_memory_limit(), 8ull << 30);
    // What a refused refinement must leave behind, including no refiner, so that later calls
    // cannot work with half-built data.
    auto expect_empty = [](const OsdMesh& mesh) {
        EXPECT_EQ(mesh.get_vertex_count(), 0u);
        EXPECT_EQ(mesh.get_primitive_count(), 0u);
        EXPECT_EQ(mesh.get_refiner(), nullptr);
        EXPECT_EQ(mesh.get_hash_key(), CoreHash::null_key());
    };
    Records good(cube());
    {
        // 256 quads at level 10 make 256 * 4^10 = 2^28 faces. At 600 bytes each that is 153600 MB,
        // the figure in the message. The 2^30 corners still pass the face limit, so the memory
        // check is what refuses this cage.
        Records plane(grid(16, 16));
        OsdMesh mesh;
        good.refine(mesh, 1);
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        plane.refine(mesh, 10);
        EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_WARNING),
                  std::vector<CoreString>{"OpenSubdivMesh: the cage is not refined: level 10 takes about 153600 MB, "
                                          "beyond the limit of 8192 MB\n"});
        expect_empty(mesh);
    }
    // The cube at level 2 has 96 refined faces: 600 bytes each, 128 more
    // with a uv map.
    Cage mapped = cube();
    std::vector<unsigned int> uv_indices(24);
    for (unsigned int i = 0; i < 24; ++i) uv_indices[i] = i % 4;
    mapped.uv_maps = {uv_map("uv", {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0)}, uv_indices)};
    Records with_map(mapped);
    struct Case {
        Records* records;
        unsigned long long limit;
        bool refined;
    };
    // The limit itself is still accepted: 96 * 600 = 57600 bytes pass and 57599 do not. With a uv
    // map the cost is 728 bytes a face, so the same edge lies at 69888.
    const Case cases[] = {
        {&good, 96 * 600, true}, {&good, 96 * 600 - 1, false}, {&with_map, 96 * 728, true}, {&with_map, 96 * 728 - 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // The limit is static and applies to each mesh refined from now on, not just to the one
        // declared below.
        OsdMesh::set_refine_memory_limit(c.limit);
        OsdMesh mesh;
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        c.records->refine(mesh, 2);
        EXPECT_EQ(log.get_count(), c.refined ? 0u : 1u) << str(log.get_all_text());
        if (c.refined) EXPECT_EQ(mesh.get_primitive_count(), 96u);
        else expect_empty(mesh);
    }
    // Past the estimate, running out of memory while refining leaves the
    // mesh empty with one warning.
    if (core_test_memory_is_bounded()) {
        // The largest possible limit switches the estimate off in effect. Level 9 would be put at
        // 2^26 * 600 bytes, or 38400 MB, and refused under the default limit before any allocation
        // could fail.
        OsdMesh::set_refine_memory_limit(~0ull);
        Records plane(grid(16, 16));
        OsdMesh mesh;
        good.refine(mesh, 1);
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        plane.refine(mesh, 9);
        EXPECT_EQ(log.get_count(), 1u) << str(log.get_all_text());
        EXPECT_TRUE(log.contains(CoreString("OpenSubdivMesh: the "))) << str(log.get_all_text());
        expect_empty(mesh);
    }
    // Put the default back, because the static limit outlives the meshes here. The checks since
    // the first change are EXPECTs, which do not return early, so this line is reached even when
    // one fails.
    OsdMesh::set_refine_memory_limit(OsdMesh::DEFAULT_REFINE_MEMORY_LIMIT);
}

TEST(OsdMeshRefine, NewValuesMustFitTheRefinement)
{
    Cage cage = cube();
    std::vector<unsigned int> uv_indices(24);
    // Each face gets the indices 0, 1, 2, 3 and so maps to the full unit square.
    for (unsigned int i = 0; i < 24; ++i) uv_indices[i] = i % 4;
    cage.uv_maps = {uv_map("uv", {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0)}, uv_indices)};
    Records records(cage);
    OsdMesh mesh;
    records.refine(mesh, 1);
    const Core128BitHashKey key = mesh.get_hash_key();

    // Fewer base vertices than the stencils read.
    Cage fewer = cube();
    // Seven positions remain, while the stencils were built for eight and would read past the end.
    fewer.positions.pop_back();
    Records short_records(fewer);
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    // A refused subdivide keeps the old vertices and key, in contrast to a refused full
    // refinement, which empties the mesh.
    mesh.subdivide(&short_records.geometry);
    EXPECT_EQ(log.get_count(), 1u);
    EXPECT_EQ(mesh.get_hash_key(), key);
    EXPECT_EQ(mesh.get_vertex_count(), 26u);

    // Maps whose indices differ from the refiner's channels.
    Cage other = cage;
    // Corner 3, the last of the first face, now reads value 2 instead of 3. The index is still in
    // range; it is refused because the refiner's uv channels were built from other indices.
    other.uv_maps[0].m_indices[3] = 2;
    Records other_records(other);
    OsdMesh target;
    // The refiner of this mesh does the work and the result goes to the target. On refusal the
    // target stays as empty as it was.
    mesh.update_subdivide(&records.geometry, &other_records.maps, &target);
    EXPECT_EQ(log.get_count(), 2u);
    EXPECT_EQ(target.get_vertex_count(), 0u);
    // Same indices, new values: taken.
    Cage moved_uvs = cage;
    moved_uvs.uv_maps[0].m_values[2] = F3(2, 2, 0);
    Records moved_records(moved_uvs);
    mesh.update_subdivide(&records.geometry, &moved_records.maps, &target);
    // The log has been capturing since the first refusal, so a count that stays at 2 means this
    // call gave no warning.
    EXPECT_EQ(log.get_count(), 2u) << str(log.get_all_text());
    EXPECT_EQ(target.get_vertex_count(), 26u);
    // The uv values changed and the key did not: the key covers points, velocities, indices,
    // counts and groups, but no uv maps.
    EXPECT_EQ(target.get_hash_key(), key);
    EXPECT_EQ(target.get_refiner(), nullptr);  // the target keeps the refiner it has
    EXPECT_EQ(target.get_uv_map_count(), 1u);
}

TEST(OsdMeshRefine, SetTakesRefinedQuadsOnly)
{
    // The quad does not use the fifth vertex, yet it still counts as a vertex and goes into the
    // key.
    const std::vector<F3> vertices = {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0), F3(2, 0, 0)};
    std::vector<uint32_t> indices = {0, 1, 2, 3};
    std::vector<uint32_t> counts = {4}, groups = {0};
    const CoreArray<CoreString> names{CoreString("default")};
    const CoreArray<GeometryUvMap> no_uvs;
    const CoreArray<GeometryColorMap> no_colors;
    OsdMesh mesh;
    // set takes data that is already refined, with its level, and does not subdivide it. The
    // vertices therefore come through unchanged.
    mesh.set(array(vertices), CoreArray<F3>(), array(indices), array(counts), array(groups), names, no_uvs, no_colors,
             1, nullptr, nullptr, nullptr);
    EXPECT_EQ(mesh.get_primitive_count(), 1u);
    EXPECT_EQ(mesh.get_vertex_count(), 5u);
    CoreArray<unsigned int> expect_indices(CoreBasicArray<unsigned int>(indices.data(), 4)), expect_counts{4},
        expect_groups{0};
    EXPECT_EQ(mesh.get_hash_key(), compute_mesh_hash_key(array(vertices), CoreArray<F3>(), expect_indices,
                                                         expect_counts, expect_groups));
    // A triangle is refused: every primitive is read as four corners.
    std::vector<uint32_t> triangle = {0, 1, 4};
    std::vector<uint32_t> three = {3};
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    // The mesh still holds the quad from above. A refused set must clear it, not keep it beside
    // the warning.
    mesh.set(array(vertices), CoreArray<F3>(), array(triangle), array(three), array(groups), names, no_uvs, no_colors,
             1, nullptr, nullptr, nullptr);
    EXPECT_EQ(log.get_count(), 1u);
    EXPECT_EQ(mesh.get_primitive_count(), 0u);
    EXPECT_EQ(mesh.get_hash_key(), CoreHash::null_key());
}

TEST(OsdMeshRefine, ProgressBarsChangeNothing)
{
    Cage cage = cube();
    cage.uv_maps = {uv_map("uv", {F3(0, 0, 0)}, std::vector<unsigned int>(24, 0))};
    Records records(cage);
    // The same refinement without progress bars serves as the reference for the keys and bounds
    // below.
    OsdMesh plain;
    records.refine(plain, 2);

    AppTestApp app;
    AppProgressBar* progress = app.create_progress_bar("refine", false, false);
    AppProgressBar* refiner = app.create_progress_bar("refiner", false, false);
    OsdMesh reported;
    reported.set_subdivide(2, &records.topology, &records.geometry, &records.maps, progress, refiner);
    EXPECT_EQ(reported.get_hash_key(), plain.get_hash_key());
    EXPECT_EQ(reported.get_uv_map_count(), 1u);
    EXPECT_EQ(progress->get_value(), 1.0f);
    // The bar for the refiner is used up by the call and destroyed there. The main bar is left to
    // the caller, which uses it again and destroys it at the end.
    EXPECT_TRUE(refiner->is_destroyed());
    EXPECT_FALSE(progress->is_destroyed());

    // set and set_point_cloud through their nested tasks.
    CoreArray<unsigned int> indices, counts, groups;
    plain.get_polygon_vertex_indices(indices);
    plain.get_polygon_vertex_count(counts);
    plain.get_polygon_shading_groups(groups);
    OsdMesh direct;
    // Start the bar again, since the refinement left it at 1.0 and it is about to report another
    // run.
    progress->start();
    // Handing over the refined arrays of the other mesh must give the same key and bounds as
    // refining. The uv maps are left out, which the key does not notice.
    direct.set(plain.get_point_cloud()->get_positions(), CoreArray<F3>(), indices, counts, groups,
               plain.get_shading_group_names(), CoreArray<GeometryUvMap>(), CoreArray<GeometryColorMap>(), 2, nullptr,
               nullptr, progress);
    EXPECT_EQ(direct.get_hash_key(), plain.get_hash_key());
    EXPECT_EQ(direct.get_bbox(), plain.get_bbox());
    // Nested tasks add up fractions, so the final value is allowed a small rounding error.
    EXPECT_NEAR(progress->get_value(), 1.0f, 1e-5f);
    // The copy shares the mesh's points and does not move them, so it is accepted and the bounds
    // come out the same.
    GeometryPointCloud same(*direct.get_point_cloud(), true);
    EXPECT_TRUE(direct.set_point_cloud(same, progress));
    EXPECT_EQ(direct.get_bbox(), plain.get_bbox());
    progress->destroy();
}
