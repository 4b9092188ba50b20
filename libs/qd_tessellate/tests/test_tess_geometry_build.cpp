// The geometry build: positions and motion vectors of every vertex, the
// progress tasks, the task split, boxes and area records (NaN vertices,
// untessellated patches, flat and closed surfaces, an empty base), normals
// against the patch's own derivatives, time samples and copies.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "qd_subdiv/testing/sds_mesh_geometry_probe.h"
#include "tess_fixture.h"

namespace {

using namespace tess_fixture;

// Compares three builds of one cage: without motion, with motion vectors, and with the motion
// already added to the positions. Motion vectors must leave the base positions alone and must
// equal the offset between the second and third builds.
TEST(TessellationMeshGeometryBuild, PositionsAndMotionVectorsOfEveryVertex)
{
    std::mt19937 rng(3);
    const Cage cage = sds_cages::grid_cage(rng, 3, 3);
    std::vector<F3> motion, moved;
    for (size_t i = 0; i < cage.positions.size(); ++i) {
        // The offsets differ between vertices, so a motion vector blended from the wrong controls
        // does not pass unnoticed.
        motion.push_back(F3(0.1f * float(i % 3), -0.2f, 0.05f * float(i % 5)));
        moved.push_back(cage.positions[i] + motion.back());
    }
    Built still(cage, 2);
    Built moving(cage, 2, motion);
    Cage shifted = cage;
    shifted.positions = moved;
    Built later(shifted, 2);
    const GeometryPointCloud& cloud = *moving.geometry.get_point_cloud();
    ASSERT_EQ(cloud.get_point_count(), Probe::vertex_count(moving.base));
    EXPECT_FALSE(still.geometry.get_point_cloud()->has_velocities());
    EXPECT_FALSE(still.geometry.is_animated());
    ASSERT_TRUE(cloud.has_velocities());
    EXPECT_TRUE(moving.geometry.is_animated());
    const std::vector<F3> expected = moving.tessellate(moving.sds.get_bezier_mesh());
    const F3* velocities = cloud.get_geometry().m_velocities.get();
    // The patches are linear in their controls: the tessellated motion
    // vector is the difference of the tessellations.
    for (unsigned int i = 0; i < cloud.get_point_count(); ++i) {
        EXPECT_EQ(moving.positions()[i], expected[i]) << i;
        for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(still.positions()[i][a], expected[i][a], 1e-6f) << i;
        // Both operands are already rounded to float, so the difference carries their errors and
        // gets a wider tolerance than the positions do.
        const F3 difference = later.positions()[i] - moving.positions()[i];
        for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(velocities[i][a], difference[a], 2e-5f) << i;
    }
}

// Records each task's name and the bar's global value when it begins.
class RecordingApp : public AppTestApp {
public:
    // Repeated updates within one task add nothing, because an event is stored only when the task
    // name differs from the last one stored. The value kept is therefore the one at the first
    // update under that name.
    void progress_update() override
    {
        AppTestApp::progress_update();
        if (bar && (events.empty() || events.back().first != bar->get_task_name()))
            events.push_back({bar->get_task_name(), bar->get_global_value()});
    }
    // Not owned. While it is null nothing is recorded, so the test sets it once the bar exists and
    // clears it before destroying the bar.
    AppProgressBar* bar = nullptr;
    std::vector<std::pair<CoreString, float>> events;
};

// Positions and motion vectors share the first 0.4 of the bar: positions take all of it for a
// still mesh and 0.2 when motion vectors need the other 0.2. Normals and the final box and area
// step start at 0.4 and 0.8 either way.
TEST(TessellationMeshGeometryBuild, ProgressWeightsWithAndWithoutVelocities)
{
    const Cage cage = strip(4);
    const std::vector<F3> motion(cage.positions.size(), F3(0.0f, 0.0f, 1.0f));
    struct Case {
        bool moving;
        std::vector<std::pair<const char*, float>> starts;
    } cases[] = {
        {false, {{"compute positions", 0.0f}, {"compute normals", 0.4f}, {"update bbox and area", 0.8f}}},
        {true,
         {{"compute positions", 0.0f},
          {"compute motion vectors", 0.2f},
          {"compute normals", 0.4f},
          {"update bbox and area", 0.8f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moving);
        RecordingApp app;
        AppProgressBar* bar = app.create_progress_bar("tessellate", false, false);
        app.bar = bar;
        Built b(cage, 2, c.moving ? motion : std::vector<F3>{}, {CoreString("default")}, bar);
        EXPECT_NEAR(bar->get_value(), 1.0f, 1e-6f);
        std::vector<std::pair<CoreString, float>> starts;
        // The same bar may report tasks of other build stages, so only the names listed in the
        // case are kept, in the order they began.
        for (const auto& e : app.events)
            for (const auto& s : c.starts)
                if (e.first == CoreString(s.first)) starts.push_back(e);
        ASSERT_EQ(starts.size(), c.starts.size());
        for (size_t i = 0; i < starts.size(); ++i) {
            EXPECT_EQ(starts[i].first, CoreString(c.starts[i].first));
            EXPECT_NEAR(starts[i].second, c.starts[i].second, 1e-5f) << c.starts[i].first;
        }
        app.bar = nullptr;
        bar->destroy();
    }
}

// The rows agree with four tasks per thread, rounded up, and a chunk of at least 16 patches. For
// 1000 patches on 4 threads, 1000 / 16 rounds up to a chunk of 63, which needs 16 tasks. For 200
// on 8, 200 / 32 would give 7, so the chunk is raised to 16 and 13 tasks remain.
TEST(TessellationMeshGeometryBuild, TaskSplitTable)
{
    struct Case {
        unsigned int patches, threads, chunk, tasks;
    } cases[] = {{1000, 4, 63, 16}, {200, 8, 16, 13}, {128, 1, 32, 4}, {128, 16, 16, 8}, {129, 2, 17, 8}};
    for (const Case& c : cases) {
        unsigned int chunk = 0, tasks = 0;
        GProbe::split_tasks(c.patches, c.threads, chunk, tasks);
        EXPECT_EQ(chunk, c.chunk) << c.patches << " on " << c.threads;
        EXPECT_EQ(tasks, c.tasks) << c.patches << " on " << c.threads;
    }
}

// The box and area record of each group, by brute force over the
// primitives: finite vertices only, quads of finite cross product only.
void expect_brute_force_records(const Built& b)
{
    const unsigned int groups = b.base.get_shading_group_names().get_count();
    // The boxes start inverted, so the first finite vertex of a group replaces both ends.
    std::vector<RUzuzBbox3<float>> boxes(groups, RUzuzBbox3<float>(F3(FLT_MAX), F3(-FLT_MAX)));
    std::vector<RUzuzVec4<double>> sums(groups, RUzuzVec4<double>(0, 0, 0, 0));
    CoreArray<unsigned int> indices;
    b.base.get_primitive_indices(indices);
    const F3* p = b.positions();
    for (unsigned int prim = 0; prim < b.base.get_primitive_count(); ++prim) {
        const unsigned int* q = indices.get_data() + 4 * prim;
        // The quads of an untessellated patch hold NONE in place of vertex indices; reading
        // positions through them would run out of bounds.
        if (q[0] == NONE) continue;
        const unsigned int g = b.base.get_primitive_shading_group_index(prim);
        for (unsigned int c = 0; c < 4; ++c) {
            const F3& x = p[q[c]];
            // One bad coordinate drops the whole vertex. With only z NaN, x and y would otherwise
            // still widen the box.
            if (!(std::isfinite(x.x) && std::isfinite(x.y) && std::isfinite(x.z))) continue;
            for (unsigned int a = 0; a < 3; ++a) {
                boxes[g].min[a] = std::min(boxes[g].min[a], x[a]);
                boxes[g].max[a] = std::max(boxes[g].max[a], x[a]);
            }
        }
        // The area comes from the two edges at corner 0, so corner 2 plays no part: a NaN there
        // leaves the quad counted, while a NaN in corner 0, 1 or 3 drops it. Widening to double
        // before subtracting keeps the rounding of the float positions out of the reference.
        const D3 e1(double(p[q[1]].x) - p[q[0]].x, double(p[q[1]].y) - p[q[0]].y, double(p[q[1]].z) - p[q[0]].z);
        const D3 e2(double(p[q[3]].x) - p[q[0]].x, double(p[q[3]].y) - p[q[0]].y, double(p[q[3]].z) - p[q[0]].z);
        const D3 n = e1.cross(e2);
        if (!std::isfinite(n.length())) continue;
        // Components are summed by absolute value, so faces pointing opposite ways add up instead
        // of cancelling.
        sums[g] = RUzuzVec4<double>(sums[g].x + std::fabs(n.x), sums[g].y + std::fabs(n.y), sums[g].z + std::fabs(n.z),
                                    sums[g].w + n.length());
    }
    for (unsigned int g = 0; g < groups; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(b.geometry.get_shading_group_bbox(g), boxes[g]);
        const RUzuzVec4<float>& r = GProbe::group_areas(b.geometry)[g];
        // The tolerance has a relative and an absolute part: a sum of 100 may be off by about
        // 0.001, and a sum of zero by 0.00001.
        EXPECT_NEAR(r.x, sums[g].x, 1e-5 * (1 + sums[g].x));
        EXPECT_NEAR(r.y, sums[g].y, 1e-5 * (1 + sums[g].y));
        EXPECT_NEAR(r.z, sums[g].z, 1e-5 * (1 + sums[g].z));
        // In the built record w is a factor and not a summed length, so only its range from 0 to 1
        // is checked.
        EXPECT_GE(r.w, 0.0f);
        EXPECT_LE(r.w, 1.0f);
    }
}

TEST(TessellationMeshGeometryBuild, BoxesAndAreasSkipNanVerticesAndUntessellatedPatches)
{
    Cage cage = strip(6);
    cage.positions[3].z = std::numeric_limits<float>::quiet_NaN();
    // Quad 4 is not tessellated.
    Built b(cage, 2, {}, {CoreString("a"), CoreString("b"), CoreString("c")}, nullptr, {4 * 4 + 2});
    ASSERT_EQ(b.base.get_patch_inner_indices()[4], NONE);
    unsigned int nan_vertices = 0;
    for (unsigned int i = 0; i < b.geometry.get_vertex_count(); ++i) nan_vertices += std::isnan(b.positions()[i].z);
    // Makes sure the NaN reached the tessellated vertices; without any, the skipping would not be
    // exercised.
    EXPECT_GT(nan_vertices, 0u);
    expect_brute_force_records(b);
    const RUzuzBbox3<float>& whole = b.geometry.get_bbox();
    for (unsigned int g = 0; g < 3; ++g)
        for (unsigned int a = 0; a < 3; ++a) {
            EXPECT_LE(whole.min[a], b.geometry.get_shading_group_bbox(g).min[a]);
            EXPECT_GE(whole.max[a], b.geometry.get_shading_group_bbox(g).max[a]);
        }
}

// A flat surface in the xy plane has area along z only and a factor of exactly 0. A closed one
// faces many directions, which puts its factor strictly between 0 and 1.
TEST(TessellationMeshGeometryBuild, AreaFactorOfFlatAndClosedSurfaces)
{
    Cage flat = strip(3, 0.0f);
    Built plane(flat, 3);
    const RUzuzVec4<float>& a = GProbe::area(plane.geometry);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_GT(a.z, 0.0f);
    EXPECT_EQ(a.w, 0.0f);

    // Vertices 0 to 3 lie at z = -1 and 4 to 7 at z = 1, and each face winds so that its normal
    // points outward. The symmetry of the cube is why the x and y sums must nearly agree.
    Cage cube = cage_of(8, {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
    for (unsigned int i = 0; i < 8; ++i)
        cube.positions.push_back(F3(i == 1 || i == 2 || i == 5 || i == 6 ? 1.0f : -1.0f,
                                    i == 2 || i == 3 || i >= 6 ? 1.0f : -1.0f, i >= 4 ? 1.0f : -1.0f));
    Built sphere(cube, 3);
    const RUzuzVec4<float>& s = GProbe::area(sphere.geometry);
    EXPECT_GT(s.w, 0.0f);
    EXPECT_LT(s.w, 1.0f);
    EXPECT_NEAR(s.x, s.y, 1e-3f * s.x);
    expect_brute_force_records(sphere);
}

TEST(TessellationMeshGeometryBuild, EmptyBaseGivesZeroRecords)
{
    AppTestApp app;
    AppProgressBar* bar = app.create_progress_bar("tessellate", false, false);
    Built b(cage_of(0, {}), 2, {}, {CoreString("a")}, bar);
    EXPECT_EQ(b.geometry.get_vertex_count(), 0u);
    // With no vertices to widen it, a box must come out as zeros and not as an inverted minimum
    // and maximum.
    EXPECT_EQ(b.geometry.get_bbox(), RUzuzBbox3<float>(F3(0.0f), F3(0.0f)));
    EXPECT_EQ(b.geometry.get_shading_group_bbox(0), RUzuzBbox3<float>(F3(0.0f), F3(0.0f)));
    EXPECT_EQ(GProbe::group_areas(b.geometry)[0], RUzuzVec4<float>(0, 0, 0, 0));
    EXPECT_EQ(GProbe::area(b.geometry), RUzuzVec4<float>(0, 0, 0, 0));
    // The bar must still reach its end although there is nothing to compute.
    EXPECT_EQ(bar->get_value(), 1.0f);
    bar->destroy();
}

// The patch's derivatives at (u, v) from its 16 controls, in double.
void patch_derivatives(const F3 (&controls)[16], const double& u, const double& v, D3& du, D3& dv)
{
    // Maps row (v) and column (u) of the control grid to the stored order. That order goes round
    // the patch in groups of four, each starting at a corner: 0, 4, 8 and 12 are the corners, and
    // 2, 6, 10 and 14 the inner controls.
    static constexpr unsigned int NET[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    // Fills the cubic Bernstein weights and their derivatives at t. At t = 0 they are {1, 0, 0, 0}
    // and {-3, 3, 0, 0}, so the derivative is three times the step from the first control to the
    // second.
    auto b = [](const double& t, double(&w)[4], double(&d)[4]) {
        const double a = 1 - t;
        w[0] = a * a * a, w[1] = 3 * t * a * a, w[2] = 3 * t * t * a, w[3] = t * t * t;
        d[0] = -3 * a * a, d[1] = 3 * a * a - 6 * t * a, d[2] = 6 * t * a - 3 * t * t, d[3] = 3 * t * t;
    };
    double wu[4], du_[4], wv[4], dv_[4];
    b(u, wu, du_);
    b(v, wv, dv_);
    du = dv = D3(0.0);
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) {
            const F3& x = controls[NET[r][c]];
            const D3 p(x.x, x.y, x.z);
            // Each derivative uses the derivative weights along its own direction and the plain
            // weights across it.
            du = du + p * (wv[r] * du_[c]);
            dv = dv + p * (dv_[r] * wu[c]);
        }
}

TEST(TessellationMeshGeometryBuild, NormalsOfRegularPatchesAreTheUnitCrossOfTheDerivatives)
{
    const Cage cage = sds_cages::regular_grid(6, false);
    Built b(cage, 3);
    const unsigned int s = b.base.get_sample_count();
    unsigned int regular = 0;
    for (unsigned int p = 0; p < b.base.get_patch_count(); ++p) {
        const SdsMeshBase::PatchTangentInfo& info = SdsMeshGeometryProbe::tangent_infos(b.sds)[p];
        // Patches with an irregular corner or edge are passed over; the comparison with the plain
        // patch derivatives is made for regular ones only.
        if (info.m_irregular_corners || info.m_irregular_edges) continue;
        ++regular;
        F3 controls[16];
        b.sds.get_bezier_mesh().get_patch_controls(p, controls);
        const unsigned int inner = b.base.get_patch_inner_indices()[p];
        for (unsigned int r = 0; r < s; ++r)
            for (unsigned int c = 0; c < s; ++c) {
                D3 du, dv;
                // Dividing by s - 1 makes the samples include both ends, 0 and 1, so normals on
                // the patch borders are checked too.
                patch_derivatives(controls, double(c) / (s - 1), double(r) / (s - 1), du, dv);
                D3 n = du.cross(dv);
                n = n * (1.0 / n.length());
                // Normals are stored in blocks of s * s per tessellated patch, row by row. With s
                // = 9, inner = 2, r = 1 and c = 3 the index is 162 + 9 + 3 = 174.
                const F3& got = GProbe::normals(b.geometry)[inner * s * s + r * s + c];
                for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], n[a], 1e-5) << p << " " << r << " " << c;
            }
    }
    EXPECT_GT(regular, 4u);
}

TEST(TessellationMeshGeometryBuild, TimeSamplesAreTessellatedOnFirstUse)
{
    const Cage cage = strip(3);
    Built b(cage, 2);
    EXPECT_EQ(b.geometry.get_point_cloud()->get_geometry().m_loader.get(), nullptr);
    std::atomic<int> loads{0};
    // The sampling is added after b.geometry was built, so a new geometry has to be set from the
    // source to pick it up.
    b.sds.set_positions_sampling(RUzuzTimeSampling(3, 0.0, 1.0), shift_loader(cage.positions, &loads));
    TessellationMeshGeometry g;
    g.set(b.base, b.sds, nullptr);
    ASSERT_TRUE(g.get_point_cloud()->has_sampling());
    EXPECT_EQ(loads.load(), 0);
    // A copy shares the cloud and loads through it after the original is gone.
    auto original = std::make_unique<TessellationMeshGeometry>(g);
    TessellationMeshGeometry copy(*original);
    original.reset();
    const F3* two = copy.get_point_cloud()->get_sample_positions(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(loads.load(), 1);
    const std::vector<F3> expected = b.tessellate(b.sds.get_bezier_mesh_sample(2));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(two[i], expected[i]) << i;
    // g shares the cloud with the copy, so it gets the same pointer and the load count stays at 1.
    EXPECT_EQ(g.get_point_cloud()->get_sample_positions(2), two);
    EXPECT_EQ(loads.load(), 1);
}

TEST(TessellationMeshGeometryBuild, SourceWithFewerPatchesThanTheBase)
{
    // The base of four quads over the geometry of one: the missing patches
    // read zero controls and get zero normals.
    Built one(cage_of(4, {{0, 1, 2, 3}}), 2);
    SdsMeshBase mesh;
    set_mesh(mesh, grid2());
    TessellationMeshBase base;
    base.set(mesh, 2, nullptr);
    TessellationMeshGeometry g;
    g.set(base, one.sds, nullptr);
    const unsigned int s = base.get_sample_count();
    // The first s * s normals belong to the one patch that has source controls, so the check
    // starts after them.
    for (unsigned int i = s * s; i < GProbe::normals(g).get_count(); ++i)
        ASSERT_EQ(GProbe::normals(g)[i], F3(0.0f)) << i;
    EXPECT_EQ(g.get_vertex_count(), Probe::vertex_count(base));
}

TEST(TessellationMeshGeometryBuild, CopyAndQueries)
{
    Built b(strip(2), 1);
    // The copy points to the same base mesh as the original, so the base must outlive both.
    const TessellationMeshGeometry copy(b.geometry);
    EXPECT_EQ(copy.get_base_mesh(), &b.base);
    EXPECT_EQ(copy.get_bbox(), b.geometry.get_bbox());
    EXPECT_TRUE(copy.get_point_cloud()->is_compatible_with(*b.geometry.get_point_cloud()));
    EXPECT_EQ(copy.get_normal_map_count(), 1u);
    // There is a single normal map, and its name comes back even for index 5.
    EXPECT_EQ(copy.get_normal_map_name(5), CoreString("tessellation"));
    // Two patches at level 1 give 2 x 2 quads each, hence 8.
    EXPECT_EQ(copy.get_primitive_count(), 8u);
    EXPECT_GT(copy.get_memory_size(), copy.get_point_cloud()->get_memory_size());
}

}  // namespace
