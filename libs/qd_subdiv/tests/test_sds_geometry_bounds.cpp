/*
 * Checks the bounding boxes and the per-axis areas that a subdivision geometry keeps for its whole
 * surface and for each shading group, and the boxes it computes for one patch or for a given time.
 * Cages from sds_cages become geometry through Built or Geometry::set, and GProbe reads the area
 * figures or reruns the bounds update directly. The cases go from flat, empty and infinite input
 * through motion to a threaded update that must agree with the serial one.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_modules/ctx_eval.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "sds_geometry_support.h"

using namespace sds_test;

namespace {

// The largest finite float. A group without patches is expected to hold min = big and max = -big,
// an inverted box in which the first point merged would replace both bounds.
constexpr float big = 3.4028235e38f;
using Area = Geometry::AreaInfo;

// A flat n x n grid of unit quads in z = 0.
Cage flat_grid(const unsigned int& n)
{
    Cage cage = sds_cages::regular_grid(n, false);
    // The curved half of the flat patch test uses the same generator without this step and needs a
    // ratio above 0, so the heights must be cleared here.
    for (F3& p : cage.positions) p.z = 0.0f;
    return cage;
}

void expect_same(const Area& a, const Area& b)
{
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    EXPECT_FLOAT_EQ(a.z, b.z);
    EXPECT_FLOAT_EQ(a.ratio, b.ratio);
}

}  // namespace

TEST(SdsGeometryBounds, FlatPatchesHaveOnlyZAreaAndRatioZero)
{
    const Cage cage = flat_grid(4);
    Built b(cage, Geometry::INTERPOLATION_SMOOTH);
    const Area& area = GProbe::area(b.g());
    EXPECT_EQ(area.x, 0.0f);
    EXPECT_EQ(area.y, 0.0f);
    // The cage covers 4 x 4 = 16 in z. The smooth surface is expected to cover less than that, but
    // more than one unit quad.
    EXPECT_GT(area.z, 1.0f);
    EXPECT_LT(area.z, 16.0f);
    EXPECT_EQ(area.ratio, 0.0f);
    EXPECT_EQ(GProbe::group_areas(b.g())[0].ratio, 0.0f);
    EXPECT_EQ(GProbe::group_areas(b.g())[0].z, area.z);
    EXPECT_EQ(b.g().get_bbox(), b.g().get_shading_group_bbox(0));
    EXPECT_EQ(b.g().get_bbox().min.z, 0.0f);
    EXPECT_EQ(b.g().get_bbox().max.z, 0.0f);
    // A curved surface lies between its bounds: 0 < ratio < 1.
    Built wave(sds_cages::regular_grid(4, false), Geometry::INTERPOLATION_SMOOTH);
    EXPECT_GT(GProbe::area(wave.g()).ratio, 0.0f);
    EXPECT_LT(GProbe::area(wave.g()).ratio, 1.0f);
}

// Group 1 is unused; patches of group 7 (no such name) count in the whole
// surface only.
TEST(SdsGeometryBounds, UnusedAndOutOfRangeGroups)
{
    Cage cage = sds_cages::regular_grid(2, false);
    // Faces 0 and 1 form the row up to y = 1 and faces 2 and 3 the row up to y = 2. Group 0
    // therefore ends at y = 1 with a z area of 2, while the whole surface reaches y = 2 with 4.
    cage.groups = {0, 0, 7, 7};
    SdsMeshBase base;
    set(base, cage, {CoreString("a"), CoreString("b")});
    Geometry g;
    g.set(base, array_of(cage.positions), CoreArray<F3>(), Geometry::INTERPOLATION_LINEAR, nullptr);
    EXPECT_EQ(g.get_shading_group_bbox(1).min, F3(big));
    EXPECT_EQ(g.get_shading_group_bbox(1).max, F3(-big));
    expect_same(GProbe::group_areas(g)[1], Area());
    EXPECT_EQ(g.get_shading_group_bbox(0).max.y, 1.0f);
    EXPECT_EQ(g.get_bbox().max.y, 2.0f);
    EXPECT_EQ(g.get_bbox().min.x, 0.0f);
    EXPECT_NEAR(GProbe::group_areas(g)[0].z, 2.0f, 1e-5f);
    EXPECT_NEAR(GProbe::area(g).z, 4.0f, 1e-5f);
}

TEST(SdsGeometryBounds, EmptyGeometryIsZeroAndEndsTheProgress)
{
    AppTestApp app;
    AppProgressBar* bar = app.create_progress_bar("bounds", false, false);
    Geometry g;
    GProbe::update_bbox_and_area(g, bar);
    // With no patches at all the box is zero, unlike the inverted box of an unused group in a
    // filled geometry.
    EXPECT_EQ(g.get_bbox().min, F3(0.0f));
    EXPECT_EQ(g.get_bbox().max, F3(0.0f));
    expect_same(GProbe::area(g), Area());
    EXPECT_FLOAT_EQ(bar->get_value(), 1.0f);
    bar->destroy();
}

// Controls with an infinite component stay out of the group boxes and
// enter the box of the one patch.
TEST(SdsGeometryBounds, InfiniteControlsOnlyInThePatchBox)
{
    Cage cage = sds_cages::regular_grid(2, false);
    // Control 0 is a corner used by patch 0 alone. The other controls still reach x = 2, so the
    // whole box stays finite, and patch 3 at the opposite corner keeps its x range of 1 to 2.
    cage.positions[0].x = std::numeric_limits<float>::infinity();
    Built b(cage, Geometry::INTERPOLATION_LINEAR);
    EXPECT_TRUE(std::isfinite(b.g().get_bbox().max.x));
    EXPECT_EQ(b.g().get_bbox().max.x, 2.0f);
    RUzuzBbox3<double> box;
    b.g().compute_primitive_bbox(CtxEval(), 0, box);
    EXPECT_TRUE(std::isinf(box.max.x));
    b.g().compute_primitive_bbox(CtxEval(), 3, box);
    EXPECT_EQ(box.min.x, 1.0);
    EXPECT_EQ(box.max.x, 2.0);
}

TEST(SdsGeometryBounds, TimedBoxesFollowTheMotion)
{
    const Cage cage = sds_cages::regular_grid(3, false);
    std::vector<F3> motion(cage.positions.size(), F3(0.0f, 0.0f, 10.0f));
    Built b(cage, Geometry::INTERPOLATION_SMOOTH, motion);
    const CtxEval none;  // no shading context: a shutter of one sample
    const RUzuzBbox3<float> rest = b.g().get_bbox();
    // The motion at this time would be 10 * 1e-9 = 1e-8 in z, yet the box must equal the rest box
    // exactly.
    EXPECT_EQ(b.g().get_bbox_at(none, 1e-9), rest);
    const RUzuzBbox3<float> moved = b.g().get_bbox_at(none, 0.5);
    // Half of the motion of 10 lifts the surface by 5. The tolerance is wide because a control's
    // height only approximates the lowest point of the box.
    EXPECT_NEAR(moved.min.z, b.g().get_point_cloud()->get_position(0).z + 5.0f, 1.0f);
    EXPECT_GT(moved.min.z, rest.max.z);
    RUzuzBbox3<double> a, at;
    b.g().compute_primitive_bbox(none, 4, a);
    b.g().compute_primitive_bbox_at(none, 4, 1e-9, at);
    EXPECT_EQ(a, at);
    b.g().compute_primitive_bbox_at(none, 4, 0.5, at);
    EXPECT_NEAR(at.min.z, a.min.z + 5.0, 1e-4);
    EXPECT_NEAR(at.max.x, a.max.x, 1e-5);
    // A static mesh keeps its box at any time.
    Built still(cage, Geometry::INTERPOLATION_SMOOTH);
    EXPECT_EQ(still.g().get_bbox_at(none, 0.5), still.g().get_bbox());
}

// 100 patches on 8 threads: chunks of 16, 7 tasks, the same boxes and
// areas as on the calling thread.
TEST(SdsGeometryBounds, TasksGiveTheSerialResult)
{
    unsigned int chunk = 0, count = 0;
    Probe::split_tasks(100, 4, 8, chunk, count);
    EXPECT_EQ(chunk, 16u);
    // Six full chunks take 96 patches and the seventh takes the last 4.
    EXPECT_EQ(count, 7u);
    Cage cage = sds_cages::regular_grid(10, false);
    // The test for 3 comes first: face 21 goes to group 1, face 7 to the unnamed group 9 and face
    // 1 to group 0. Each chunk of 16 holds faces of both named groups, so group results must be
    // merged across tasks.
    for (size_t q = 0; q < cage.groups.size(); ++q) cage.groups[q] = q % 3 == 0 ? 1 : (q % 7 == 0 ? 9 : 0);
    SdsMeshBase base;
    set(base, cage, {CoreString("a"), CoreString("b")});
    Geometry serial;
    serial.set(base, array_of(cage.positions), CoreArray<F3>(), Geometry::INTERPOLATION_SMOOTH, nullptr);
    for (const unsigned int threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        Geometry g(serial);
        SysThreadManager manager(threads);
        SysThreadTaskManager tasks(&manager);
        AppTestApp app;
        AppProgressBar* bar = app.create_progress_bar("bounds", false, false);
        bar->detach_from_main_thread();
        GProbe::update_bbox_and_area(g, tasks, bar);
        EXPECT_NEAR(bar->get_value(), 1.0f, 1e-5f);
        bar->destroy();
        // Boxes are compared exactly because minima and maxima don't depend on the order of
        // merging. Float sums do, so the areas below get a relative tolerance.
        EXPECT_EQ(g.get_bbox(), serial.get_bbox());
        for (unsigned int k = 0; k < 2; ++k) {
            EXPECT_EQ(g.get_shading_group_bbox(k), serial.get_shading_group_bbox(k));
            const Area& a = GProbe::group_areas(g)[k];
            const Area& e = GProbe::group_areas(serial)[k];
            EXPECT_NEAR(a.z, e.z, 1e-4f * e.z);
            EXPECT_NEAR(a.ratio, e.ratio, 1e-4f);
        }
        EXPECT_NEAR(GProbe::area(g).z, GProbe::area(serial).z, 1e-4f * GProbe::area(serial).z);
    }
}
