// The displacement stand-in: the shells of a tessellation moved along its
// normals by the bounds of the shading groups' displacements, hit by rays
// where they were moved to; the groups with a displacement that is on are
// reported as displaced; corner counts that wrap 32 bits.
#include <gtest/gtest.h>

#include <vector>

#include "qd_base/core_vector.h"

#include "qd_base/testing/core_log_capture.h"
#include "qd_displace/displacement_mesh.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_scene_object.h"
#include "qd_polymesh/poly_mesh_smoothed.h"
#include "qd_polymesh/tests/poly_mesh_fixture.h"
#include "qd_polymesh/tests/poly_ray_fixture.h"

namespace {

using namespace poly_fixture;

// Two unit quads side by side in z = 0, facing +z, one shading group each.
PolyMesh two_quads()
{
    Input input = grid(2, 1);
    input.groups = {0, 1};
    input.names = {"left", "right"};
    PolyMesh mesh;
    set(mesh, input);
    return mesh;
}

// The distance along -z from z = 5 to the first hit at (x, y), or -1.
double depth_at(const PolyMesh& mesh, const double& x, const double& y)
{
    const CtxEval none;
    double nearest = -1.0;
    for (unsigned int p = 0; p < mesh.get_primitive_count(); ++p) {
        RayBatch batch(1, true, 0.0);
        batch.add(D3(x, y, 5.0), D3(0.0, 0.0, -1.0));
        mesh.intersect_primitive(none, p, batch.ctx());
        for (const RecordedHit& hit : batch.recorder.hits)
            if (nearest < 0.0 || hit.t < nearest) nearest = hit.t;
    }
    return nearest;
}

TEST(DisplacementMesh, TheShellsAreHitWhereTheBoundMovedThem)
{
    CtxEval ctx;
    const PolyMesh tessellation = two_quads();
    DisplacementMeshTopology topology;
    topology.set(ctx, tessellation, 4, true, nullptr);
    EXPECT_EQ(topology.get_span_count(), 4u);
    EXPECT_TRUE(topology.is_adaptive());
    EXPECT_EQ(topology.get_polygon_count(), 2u);

    ModuleDisplacement lifted;
    lifted.set_bound(RUzuzVec3<double>(0.0, 0.3, 0.4));  // length 0.5
    ModuleDisplacement off;
    off.set_bound(RUzuzVec3<double>(0.0, 0.0, 2.0));
    off.set_off(true);
    const ModuleSceneObject object;
    struct Case {
        const char* name;
        ModuleDisplacement* left;
        ModuleDisplacement* right;
        uint32_t flags;
        double left_depth;   // at x = 0.25
        double right_depth;  // at x = 1.75: the quad leans from the moved shared edge
        bool left_displaced;
        bool right_displaced;
    };
    const Case cases[] = {
        {"front", &lifted, nullptr, 0, 4.5, 5.0 - 0.125, true, false},
        {"back", &lifted, nullptr, DisplacementMesh::FLAG_BACK, 5.5, 5.0 + 0.125, true, false},
        {"switched off", &off, &off, 0, 5.0, 5.0, false, false},
        {"none", nullptr, nullptr, 4 | 2, 5.0, 5.0, false, false},
        {"both", &lifted, &lifted, 0, 4.5, 4.5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreArray<ModuleDisplacement*> displacements(CoreVector<ModuleDisplacement*>{c.left, c.right});
        DisplacementMesh shell;
        shell.set(ctx, topology, object, &tessellation, &tessellation, displacements, c.flags, 3, nullptr);
        EXPECT_EQ(shell.get_displacement_flags(), c.flags);
        EXPECT_EQ(shell.get_geometry_index(), 3u);
        EXPECT_NEAR(depth_at(shell, 0.25, 0.5), c.left_depth, 1e-5);
        EXPECT_NEAR(depth_at(shell, 1.75, 0.5), c.right_depth, 1e-5);
        EXPECT_EQ(shell.is_shading_group_displaced(0), c.left_displaced);
        EXPECT_EQ(shell.is_shading_group_displaced(1), c.right_displaced);
        EXPECT_FALSE(shell.is_shading_group_displaced(2));
    }
}

TEST(DisplacementMesh, ASmoothedMeshIsDisplacedAsThePolygonsItStandsFor)
{
    CtxEval ctx;
    const PolyMesh mesh = two_quads();
    PolyMeshSmoothed smoothed;
    smoothed.set(mesh, 60.0, 0, nullptr);
    DisplacementMeshTopology topology;
    topology.set(ctx, smoothed, 0, false, nullptr);
    EXPECT_EQ(topology.get_polygon_count(), 2u);
    ModuleDisplacement lifted;
    lifted.set_bound(RUzuzVec3<double>(0.0, 0.0, 0.5));
    CoreArray<ModuleDisplacement*> displacements(CoreVector<ModuleDisplacement*>{&lifted, &lifted});
    DisplacementMesh shell;
    shell.set(ctx, topology, ModuleSceneObject(), &smoothed, &smoothed, displacements, 0, 0, nullptr);
    EXPECT_TRUE(shell.is_shading_group_displaced(0));
    EXPECT_NEAR(depth_at(shell, 0.25, 0.5), 4.5, 1e-5);

    // A smoothed mesh never set stands for no polygons: an empty topology.
    CoreLogCapture log;
    DisplacementMeshTopology empty;
    empty.set(ctx, PolyMeshSmoothed(), 0, false, nullptr);
    EXPECT_EQ(empty.get_polygon_count(), 0u);
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{CoreString(
                                   "DisplacementMeshTopology.set: the tessellation is not a polygon mesh: the topology is empty.\n")});
}

TEST(DisplacementMesh, AGroupPastTheListHasNoDisplacement)
{
    CtxEval ctx;
    const PolyMesh tessellation = two_quads();
    DisplacementMeshTopology topology;
    topology.set(ctx, tessellation, 0, false, nullptr);
    ModuleDisplacement lifted;
    lifted.set_bound(RUzuzVec3<double>(0.0, 0.0, 1.0));
    CoreArray<ModuleDisplacement*> displacements(CoreVector<ModuleDisplacement*>{&lifted});  // the left group only
    DisplacementMesh shell;
    shell.set(ctx, topology, ModuleSceneObject(), nullptr, nullptr, displacements, 0, 0, nullptr);
    EXPECT_TRUE(shell.is_shading_group_displaced(0));
    EXPECT_FALSE(shell.is_shading_group_displaced(1));
    EXPECT_NEAR(depth_at(shell, 0.25, 0.5), 4.0, 1e-5);
}

TEST(DisplacementMesh, ACornerCountThatWrapsPastTheCornerListMovesNothingOfItsOwn)
{
    CtxEval ctx;
    // The left quad of two_quads(), then polygons whose counts, added to the
    // corner index in 32 bits, wrap back inside the corner list.
    Input input = grid(2, 1);
    input.counts = {4, 0xFFFFFFFEu, 0xFFFFFFFFu, 4};
    input.groups = {0, 0, 0, 1};
    input.names = {"left", "right"};
    PolyMesh tessellation;
    set(tessellation, input);
    DisplacementMeshTopology topology;
    topology.set(ctx, tessellation, 0, false, nullptr);
    ModuleDisplacement lifted;
    lifted.set_bound(RUzuzVec3<double>(0.0, 0.0, 0.5));
    CoreArray<ModuleDisplacement*> displacements(CoreVector<ModuleDisplacement*>{&lifted, &lifted});
    DisplacementMesh shell;
    shell.set(ctx, topology, ModuleSceneObject(), nullptr, nullptr, displacements, 0, 0, nullptr);
    EXPECT_TRUE(shell.is_shading_group_displaced(0));
    EXPECT_NEAR(depth_at(shell, 0.25, 0.5), 4.5, 1e-5);  // the quad before them still moves
    EXPECT_EQ(shell.get_polygon_count(), topology.get_polygon_count());
}

} // namespace
