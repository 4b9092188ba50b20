// Boxes at rest and in time, positions at a shutter time from velocities or
// time samples, and area estimates under transforms.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <random>

#include "poly_mesh_fixture.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"

namespace {

using namespace poly_fixture;

typedef RUzuzBbox3<double> Box;

Box box(const double& x0, const double& y0, const double& z0, const double& x1, const double& y1, const double& z1)
{
    return Box(RUzuzVec3<double>(x0, y0, z0), RUzuzVec3<double>(x1, y1, z1));
}

TEST(PolyMeshBounds, NonFiniteVerticesAreWarnedAndLeftOutOfTheBoxes)
{
    Input input = grid(1, 1);
    input.positions[3] = F3(NAN, 0, 0);
    input.positions.push_back(F3(5, 5, 5));  // on no polygon
    input.names = {"used", "unused"};
    CoreLogCapture log(2);
    PolyMesh mesh;
    set(mesh, input);
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"PolyMesh: vertex 3 is not valid: (nan, 0, 0)\n"});
    EXPECT_EQ(mesh.get_bbox(), box(0, 0, 0, 5, 5, 5));
    EXPECT_EQ(mesh.get_shading_group_bbox(0), box(0, 0, 0, 1, 1, 0));
    // A group no polygon uses keeps the inverted start box; one beyond the names is zero.
    EXPECT_EQ(mesh.get_shading_group_bbox(1), box(FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_EQ(mesh.get_shading_group_bbox(2), box(0, 0, 0, 0, 0, 0));
    // The primitive's box keeps the non-finite corner.
    Box primitive;
    mesh.compute_primitive_bbox(CtxEval(), 0, primitive);
    EXPECT_TRUE(std::isnan(primitive.max.x) || std::isnan(primitive.min.x));
}

TEST(PolyMeshBounds, AnEmptyMeshHasZeroBoxesAndAFullBar)
{
    AppTestApp app;
    AppProgressBar* bar = app.create_progress_bar("empty", false, false);
    Input input;
    input.names = {"a", "b"};
    PolyMesh mesh;
    set(mesh, input, bar);
    EXPECT_EQ(mesh.get_bbox(), box(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(mesh.get_shading_group_bbox(1), box(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(bar->get_value(), 1.0f);
    bar->destroy();
}

TEST(PolyMeshBounds, VelocitiesMoveTheBoxAtShutterTimes)
{
    Input input = grid(1, 1);
    input.velocities.assign(4, F3(2, 0, -4));
    PolyMesh mesh;
    set(mesh, input);
    ASSERT_TRUE(mesh.is_animated());
    const CtxEval none;  // no shading context: a shutter of one sample
    EXPECT_EQ(mesh.get_bbox_at(none, 0.5), box(1, 0, -2, 2, 1, -2));
    EXPECT_EQ(mesh.get_bbox_at(none, 0.0), mesh.get_bbox());
    EXPECT_EQ(mesh.get_bbox_at(none, 1e-9), mesh.get_bbox());
    Box primitive;
    mesh.compute_primitive_bbox_at(none, 0, 0.0, primitive);
    EXPECT_EQ(primitive, box(0, 0, 0, 1, 1, 0));
    mesh.compute_primitive_bbox_at(none, 0, -0.25, primitive);
    EXPECT_EQ(primitive, box(-0.5, 0, 1, 0.5, 1, 1));
    // A tiny time still moves the positions by P + t V.
    const GeometryPositionArray tiny = mesh.get_positions_at(1e-9, RUzuzTimeSampling());
    EXPECT_EQ(tiny.get_source_count(), 2u);
    EXPECT_EQ(tiny.get_weight(1), 1e-9f);
}

// Time samples whose positions are the base grid shifted by the sample index in z.
class ShiftedSamples : public GeometryPointCloud::SampleLoader {
public:
    explicit ShiftedSamples(std::atomic<int>& loads) : m_loads(loads) {}
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, RUzuzVec3<float>* positions) override
    {
        ++m_loads;
        for (unsigned int i = 0; i < 4; ++i) positions[i] = F3(float(i % 2), float(i / 2), float(sample));
    }

private:
    std::atomic<int>& m_loads;
};

TEST(PolyMeshBounds, TimeSamplesBlendByTheirFractionsAndSkipTinyWeights)
{
    std::atomic<int> loads{0};
    PolyMesh mesh;
    set(mesh, grid(1, 1));
    GeometryPointCloud cloud(*mesh.get_point_cloud());
    const RUzuzTimeSampling two(2, 0.0, 1.0);
    cloud.init_sampling(two, GeometryPointCloud::LoaderPointer(new ShiftedSamples(loads)));
    ASSERT_TRUE(mesh.set_point_cloud(cloud, nullptr));
    ASSERT_TRUE(mesh.is_animated());

    const GeometryPositionArray quarter = mesh.get_positions_at(0.25, RUzuzTimeSampling());
    ASSERT_EQ(quarter.get_source_count(), 2u);
    EXPECT_EQ(quarter.get_weight(0), 0.75f);
    EXPECT_EQ(quarter.get_weight(1), 0.25f);
    EXPECT_EQ(quarter[3].z, 0.25f);
    const int after_quarter = loads.load();
    const GeometryPositionArray start = mesh.get_positions_at(0.0, RUzuzTimeSampling());
    EXPECT_EQ(start.get_source_count(), 1u);  // weight 1e-4 or less: one buffer
    EXPECT_EQ(loads.load(), after_quarter);   // loaded once, kept

    // A shutter of two samples at 0 and 0.5 places 0.5 between them first.
    const RUzuzTimeSampling shutter(2, 0.0, 0.5);
    const GeometryPositionArray blended = mesh.get_positions_at(0.25, shutter);
    EXPECT_NEAR(blended[0].z, 0.25f, 1e-6f);
    // Through the evaluation's shading context.
    CtxEvalShaders eval(1);
    EXPECT_EQ(mesh.get_bbox_at(eval.get_ctx(0), 0.5).max.z, 0.5);
}

TEST(PolyMeshAreas, PrimitiveAndMeshAreasUnderTransforms)
{
    PolyMesh square;
    set(square, grid(1, 1));
    const CtxEval none;
    const RUzuzMatrix4x4<double> identity;
    EXPECT_DOUBLE_EQ(square.estimate_primitive_area(none, 0, identity), 1.0);
    EXPECT_DOUBLE_EQ(square.estimate_primitive_area(none, 0, RUzuzMatrix4x4<double>::scaling(RUzuzVec3<double>(2.0))), 4.0);
    RUzuzMatrix4x4<double> turned(0.6, -0.8, 0, 5, 0.8, 0.6, 0, -2, 0, 0, 1, 7, 0, 0, 0, 1);
    EXPECT_NEAR(square.estimate_primitive_area(none, 0, turned), 1.0, 1e-12);

    PolyMesh flat;
    set(flat, grid(3, 2));  // area 6 in the xy plane
    EXPECT_EQ(flat.get_geometry_record().area_estimate, RUzuzVec4<float>(0, 0, 6, 0));
    EXPECT_DOUBLE_EQ(flat.estimate_area(none, identity), 6.0);
    EXPECT_DOUBLE_EQ(flat.estimate_area(none, RUzuzMatrix4x4<double>::scaling(RUzuzVec3<double>(2, 1, 1))), 12.0);
    EXPECT_DOUBLE_EQ(flat.estimate_shading_group_area(none, 0, identity), 6.0);
    EXPECT_EQ(flat.estimate_shading_group_area(none, 3, identity), 0.0);

    // Boxes under random diagonal scales give their exact area.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> scale(0.1, 5.0);
    Input cube_input = cube(2.0f);
    PolyMesh boxy;
    set(boxy, cube_input);
    for (unsigned int trial = 0; trial < 50; ++trial) {
        const double sx = scale(random), sy = scale(random), sz = scale(random);
        const double exact = 2.0 * 4.0 * (sx * sy + sy * sz + sx * sz);
        const double estimate = boxy.estimate_area(none, RUzuzMatrix4x4<double>::scaling(RUzuzVec3<double>(sx, sy, sz)));
        EXPECT_NEAR(estimate / exact, 1.0, 1e-5) << sx << " " << sy << " " << sz;
    }
}

} // namespace
