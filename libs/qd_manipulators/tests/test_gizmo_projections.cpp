#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "manipulator_fixture.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_manipulators/gizmo_object.h"

namespace {

const RUzuzViewPoint front = look_at(Vec(0, 0, 10), Vec(0, 0, 0), Vec(0, 1, 0), 60.0, 40.0, 1.5);

void expect_vec(const Vec& got, const Vec& want, double tolerance = 1e-12)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

}  // namespace

TEST(GizmoProjections, DegenerateInputGivesNeutralResults)
{
    const Vec origin(1.0, -0.5, 2.0);
    // An axis along the view direction is seen end-on.
    EXPECT_EQ(GizmoObject::compute_delta_along_axis(front, origin, front.get_backward(), 0.1, -0.2), 0.0);
    EXPECT_EQ(GizmoObject::compute_delta_along_axis(front, origin, Vec(1, 1, 0), 0.0, 0.0), 0.0);
    expect_vec(GizmoObject::compute_delta_on_plane(front, origin, Vec(0, 1, 1).normalized(), 0.0, 0.0), Vec(0, 0, 0));
    // Planes containing the ray through their origin are edge-on.
    const Vec centre(0, 0, 0);
    expect_vec(GizmoObject::compute_delta_on_plane(front, centre, Vec(1, 0, 0), 0.0, 0.0), Vec(0, 0, 0));
    expect_vec(GizmoObject::compute_position_on_plane(front, centre, Vec(0, 1, 0), 0.0, 0.0), Vec(0, 0, 0));
    // An axis parallel to the ray under the mouse.
    EXPECT_EQ(GizmoObject::compute_position_on_axis(front, centre, Vec(0, 0, 1), 0.0, 0.0), 0.0);
}

TEST(GizmoProjections, ScreenToViewTable)
{
    AppTestApp app;
    struct Case {
        int w, h;
        float k;
        bool region;
        int rx, ry, rw, rh;
        double x, y, u, v;
    } cases[] = {
        {200, 100, 1.0f, false, 0, 0, 0, 0, 100, 50, 0.0, 0.0},       // centre
        {200, 100, 1.0f, false, 0, 0, 0, 0, 100, 100, 0.0, -0.5},     // bottom edge
        {200, 100, 2.0f, false, 0, 0, 0, 0, 200, 0, 0.5, 0.5},        // top right, halved across
        {200, 100, 1.0f, true, 10, 20, 240, 160, 130, 100, 0.0, 0.0},  // region centre: 10 + 20, 20 + 30
        {200, 100, 1.0f, true, 0, 0, 201, 100, 100.5, 50, 0.0, 0.0},   // odd difference halved exactly
        {200, 0, 1.0f, false, 0, 0, 0, 0, 100, 50, 0.0, 0.0},          // no height
        {200, -5, 1.0f, false, 0, 0, 0, 0, 100, 50, 0.0, 0.0},
        {200, 100, 0.0f, false, 0, 0, 0, 0, 10, 5, 0.0, 0.0},          // no scale
    };
    int region = 0;
    for (const Case& c : cases) {
        CtxTool ctx(app);
        ctx.m_viewport_width = c.w;
        ctx.m_viewport_height = c.h;
        ctx.m_horizontal_scale = c.k;
        if (c.region) {
            ctx.m_display_region = &region;
            ctx.m_display_region_x = c.rx;
            ctx.m_display_region_y = c.ry;
            ctx.m_display_region_width = c.rw;
            ctx.m_display_region_height = c.rh;
        }
        double u = 7.0, v = 7.0;
        GizmoObject::screen_to_view(ctx, c.x, c.y, u, v);
        EXPECT_EQ(u, c.u) << c.w << "x" << c.h << " at " << c.x << ", " << c.y;
        EXPECT_EQ(v, c.v) << c.w << "x" << c.h << " at " << c.x << ", " << c.y;
    }
}

TEST(GizmoProjections, AdjustSizeAtTable)
{
    AppTestApp app;
    const double tx = std::tan(60.0 * std::acos(-1.0) / 360.0), ty = std::tan(40.0 * std::acos(-1.0) / 360.0);
    struct Case {
        int w, h;
        Vec p;
        double size;
        bool to_world;
        double want;
    } cases[] = {
        {100, 100, Vec(0, 0, 0), 96, true, 2 * ty * 10 * 96 / 100},    // square: the height
        {200, 100, Vec(0, 0, 0), 96, true, 2 * tx * 10 * 96 / 200},    // wide: the width
        {100, 200, Vec(3, 1, 4), 50, true, 2 * ty * 6 * 50 / 200},     // tall: the height
        {200, 100, Vec(0, 0, 0), 2, false, 2 * 200 / (2 * tx * 10)},   // back to pixels
        {0, 0, Vec(0, 0, 0), 96, true, 1.0},                           // no size
        {0, 0, Vec(0, 0, 0), 96, false, 1.0},
        {200, 100, Vec(1, 2, 10), 2, false, 0.0},                      // depth 0: no width
        {200, 100, Vec(0, 0, 10), 96, true, 0.0},
        {100, 100, Vec(0, 0, 14), 96, true, -2 * ty * 4 * 96 / 100},   // behind the camera
    };
    for (const Case& c : cases) {
        CtxTool ctx(app);
        ctx.m_view_point = &front;
        ctx.m_viewport_width = c.w;
        ctx.m_viewport_height = c.h;
        const double got = GizmoObject::adjust_size_at(ctx, c.p, c.size, c.to_world);
        EXPECT_NEAR(got, c.want, 1e-9 * std::fmax(1.0, std::fabs(c.want))) << c.w << "x" << c.h << " size " << c.size << " to_world " << c.to_world;
        EXPECT_TRUE(std::isfinite(got));
    }
}

TEST(GizmoProjections, SphereHitsTheNearerPointAndMissesLeaveTheOutPoint)
{
    const Vec centre(0.5, 0, 0);
    Vec out(7, 7, 7);
    ASSERT_TRUE(GizmoObject::compute_position_on_sphere(front, centre, 2.0, 0.0, 0.0, out));
    // The ray along -z through x = 0 meets the sphere at z = +sqrt(4 - 0.25) first.
    expect_vec(out, Vec(-0.5, 0, std::sqrt(3.75)));
    out = Vec(7, 7, 7);
    EXPECT_FALSE(GizmoObject::compute_position_on_sphere(front, Vec(5, 0, 0), 1.0, 0.0, 0.0, out));
    expect_vec(out, Vec(7, 7, 7), 0.0);
    // A tangent ray from a camera on the sphere: both roots are 0.
    const Vec on_side = front.get_position() + Vec(1, 0, 0);
    ASSERT_TRUE(GizmoObject::compute_position_on_sphere(front, on_side, 1.0, 0.0, 0.0, out));
    expect_vec(out, Vec(-1, 0, 0));
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
}

TEST(GizmoProjections, PlanePositionUnderTheMouse)
{
    double u = 0.0, v = 0.0;
    const Vec point(1.5, 0.0, -2.0);
    // The ground plane through the origin, seen from above the axis.
    const RUzuzViewPoint above = look_at(Vec(0, 6, 10), Vec(0, 0, 0), Vec(0, 1, 0), 50.0, 35.0, 1.25);
    project(above, point, u, v);
    expect_vec(GizmoObject::compute_position_on_plane(above, Vec(0, 0, 0), Vec(0, 1, 0), u, v), point, 1e-9);
    EXPECT_NEAR(GizmoObject::compute_position_on_axis(above, Vec(0, 0, -2), Vec(2, 0, 0), u, v), 0.75, 1e-9);
}

// For random cameras, origins and axes, a mouse movement that follows the
// screen image of C + t·a gives back t, and one that follows a point of a
// plane gives back its displacement.
TEST(GizmoProjections, DragsFollowTheMouse)
{
    std::mt19937_64 random(170);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto random_vec = [&](double scale) { return Vec(unit(random), unit(random), unit(random)) * scale; };
    int checked = 0;
    for (int i = 0; i < 500; ++i) {
        const Vec target = random_vec(3.0);
        const Vec eye = target + random_vec(1.0).normalized() * (4.0 + 6.0 * std::fabs(unit(random)));
        const RUzuzViewPoint view =
            look_at(eye, target, Vec(0, 1, 0), 30.0 + 40.0 * std::fabs(unit(random)),
                    25.0 + 30.0 * std::fabs(unit(random)), 0.8 + std::fabs(unit(random)));
        const Vec origin = target + random_vec(0.5);
        const Vec axis = random_vec(1.0) * 2.0;
        const double t = unit(random);
        const Vec moved = origin + axis * t;
        if (-(moved - eye).dot(view.get_backward()) < 0.5)
            continue;  // keep the point well in front of the camera
        // An axis nearly along the view is ill-conditioned; keep the sound ones.
        if (std::fabs(axis.normalized().dot(view.get_backward())) > 0.9)
            continue;
        double u0, v0, u1, v1;
        project(view, origin, u0, v0);
        project(view, moved, u1, v1);
        const double got = GizmoObject::compute_delta_along_axis(view, origin, axis, u1 - u0, v1 - v0);
        EXPECT_NEAR(got, t, 1e-9 * std::fmax(1.0, std::fabs(t))) << "case " << i;

        const Vec normal = random_vec(1.0).normalized();
        if (std::fabs(normal.dot((origin - eye).normalized())) < 0.2)
            continue;
        Vec in_plane = random_vec(1.0);
        in_plane -= normal * normal.dot(in_plane);
        const Vec point = origin + in_plane;
        if (-(point - eye).dot(view.get_backward()) < 0.5)
            continue;
        project(view, point, u1, v1);
        const Vec delta = GizmoObject::compute_delta_on_plane(view, origin, normal, u1 - u0, v1 - v0);
        const double tolerance = 1e-9 * std::fmax(1.0, in_plane.length());
        EXPECT_NEAR(delta.x, in_plane.x, tolerance) << "case " << i;
        EXPECT_NEAR(delta.y, in_plane.y, tolerance) << "case " << i;
        EXPECT_NEAR(delta.z, in_plane.z, tolerance) << "case " << i;
        ++checked;
    }
    EXPECT_GT(checked, 200);
}
