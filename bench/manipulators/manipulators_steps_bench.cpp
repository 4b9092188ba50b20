// Rotation and scale drag steps of the manipulators (a ring, the view ring,
// the trackball; an axis and a plane of the scale) over 10^6 mouse
// positions, against the same arithmetic written with Imath's V3d, Quatd
// and M44d; the ratios are our time over Imath's. Every step on both sides
// is one call, as each drag event is: nothing of the camera or the press is
// carried over from one step to the next beyond what the manipulator keeps.

#include <Imath/ImathMatrix.h>
#include <Imath/ImathQuat.h>
#include <Imath/ImathVec.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_manipulators/gizmo_rotate.h"
#include "qd_manipulators/gizmo_scale.h"
#include "qd_math/ruzuz_view_point.h"
#include "qd_modules/module_tool.h"

namespace {

using Vec = RUzuzVec3<double>;
using Imath::V3d;
// Times rotation and scale drag steps in pairs, one through a gizmo under a tool context and one
// through Peer or scale_step on Imath types. Both sides share one camera, one pixel list, one
// press pixel and one start matrix, so they differ only in the code that does the work. The press
// is done once, before the timed loop; each iteration then walks the whole pixel list and sums a
// component of the result to keep the work alive. The names in a pair differ only in the prefix
// that main hands to the reporter.
constexpr int count = 1000000;
constexpr int width = 800, height = 500;
// Pi / 360: turns a full field of view in degrees into half of it in radians, so 50 degrees gives
// 0.4363, which is 25 degrees.
constexpr double half_angle = 0.008726646259969445;
constexpr double degrees_per_radian = 57.29577951309679;
constexpr int press_x = 520, press_y = 210;

struct Pixel {
    int x, y;
};

// Built on the first call from a fixed seed and then kept, so both sides walk identical positions.
// The bounds are inclusive and keep both view coordinates within -0.3 to 0.3, for example (550 -
// 400) / 500 = 0.3.
const std::vector<Pixel>& pixels()
{
    static const std::vector<Pixel> p = [] {
        std::mt19937_64 random(103);
        std::uniform_int_distribution<int> x(250, 550), y(100, 400);
        std::vector<Pixel> out(count);
        // A braced list is evaluated left to right, so x draws from the generator before y and the
        // sequence stays reproducible.
        for (Pixel& q : out)
            q = {x(random), y(random)};
        return out;
    }();
    return p;
}

// The camera both sides use: axes, position, fields of view and aspect.
struct Camera {
    Vec eye{4.0, 3.0, 9.0};
    Vec x, y, z;
    // The aspect has to agree with width / height: 800 / 500 = 1.6.
    double fov_x = 50.0, fov_y = 35.0, aspect = 1.6;
    // z points from the world origin to the eye, so the camera looks along -z at the origin. x
    // comes from the world's y axis, which rules out an eye straight above or below the origin. y
    // needs no normalizing, being the cross product of two perpendicular unit vectors.
    Camera()
    {
        z = eye.normalized();
        x = Vec(0, 1, 0).cross(z).normalized();
        y = z.cross(x);
    }
};

const Camera camera;

V3d imath(const Vec& v) { return V3d(v.x, v.y, v.z); }

// Our side: a manipulator under a tool context, pressed once.
struct Ours {
    AppTestApp app;
    RUzuzViewPoint view;
    CtxTool ctx{app};
    Ours()
    {
        const Camera& c = camera;
        // Column vectors: the camera axes fill the first three columns and the eye the fourth.
        view.m_camera = RUzuzMatrix4x4<double>(c.x.x, c.y.x, c.z.x, c.eye.x, c.x.y, c.y.y, c.z.y, c.eye.y, c.x.z,
                                               c.y.z, c.z.z, c.eye.z, 0, 0, 0, 1);
        view.m_fov_x = c.fov_x;
        view.m_fov_y = c.fov_y;
        view.m_aspect = c.aspect;
        // The context holds a pointer to the sibling member, so a copied Ours would still point
        // into the object it was copied from.
        ctx.m_view_point = &view;
        ctx.m_viewport_width = width;
        ctx.m_viewport_height = height;
    }
    // The handle is set directly, with no mouse move before it, and the context gets the press
    // pixel before the event goes out.
    template <class Gizmo>
    void press(Gizmo& gizmo, int handle, int button)
    {
        gizmo.set_selected_axis(handle);
        ctx.m_mouse_x = press_x;
        ctx.m_mouse_y = press_y;
        CtxToolEvent event;
        event.name = "EVT_ID_MOUSE_DOWN";
        event.button = button;
        gizmo.process_event(ctx, event);
    }
};

// A turn of 0.4 radians about z with the translation in the last column. Peer::location and the
// point in world_size repeat that translation and must change with it.
RUzuzMatrix4x4<double> start_matrix()
{
    const double a = 0.4, c = std::cos(a), s = std::sin(a);
    return RUzuzMatrix4x4<double>(c, -s, 0, 0.3, s, c, 0, -0.2, 0, 0, 1, 0.1, 0, 0, 0, 1);
}

// The peer: the same steps over Imath's types.
struct Peer {
    V3d x = imath(camera.x), y = imath(camera.y), z = imath(camera.z), o = imath(camera.eye);
    V3d location{0.3, -0.2, 0.1};
    V3d axes[3];
    Imath::M44d saved, orientation;
    // start is the direction at the press, previous the one of the latest step, and accumulated
    // the signed sum of the step angles in degrees.
    V3d start, previous;
    double accumulated = 0.0;
    Imath::Quatd delta;

    Peer()
    {
        const RUzuzMatrix4x4<double> m = start_matrix();
        // Column i of the rotation part is axis i; axis 0 comes out as about (0.921, 0.389, 0).
        for (int i = 0; i < 3; ++i)
            axes[i] = V3d(m.m[0][i], m.m[1][i], m.m[2][i]);
        // Imath's matrices act on row vectors: the transpose of ours.
        saved = Imath::M44d(m.m[0][0], m.m[1][0], m.m[2][0], 0, m.m[0][1], m.m[1][1], m.m[2][1], 0, m.m[0][2],
                            m.m[1][2], m.m[2][2], 0, 0, 0, 0, 1);
        orientation = saved;
    }
    // Puts zero in the middle with v upward, and divides both by the height so that a unit is
    // equally long in x and y. The press pixel (520, 210) becomes (0.24, 0.08).
    void view_position(int px, int py, double& u, double& v) const
    {
        u = (px - width / 2.0) / (1.0 * height);
        v = (height / 2.0 - py) / height;
    }
    // World displacement across the view at depth d. At the right edge u is 0.8, half the aspect,
    // and the x term reduces to tx * d, half the visible width.
    V3d offset(double u, double v, double d) const
    {
        const double tx = std::tan(camera.fov_x * half_angle), ty = std::tan(camera.fov_y * half_angle);
        return x * (tx * 2.0 * d * u / camera.aspect) + y * (ty * 2.0 * d * v);
    }
    // Cuts the line of sight with the plane through location and returns the point relative to
    // location. A line almost parallel to the plane gives the zero vector, which unit and project
    // accept.
    V3d on_plane(const V3d& n, double u, double v) const
    {
        const V3d c = o - location;
        const double d = std::fabs(c.dot(z));
        const V3d e = offset(u, v, d) - z * d;
        const double q = n.dot(e);
        return std::fabs(q) > 1e-8 ? c - e * (n.dot(c) / q) : V3d(0, 0, 0);
    }
    bool on_sphere(double r, double u, double v, V3d& out) const
    {
        const V3d e = offset(u, v, 1.0) - z, c = o - location;
        const double a = e.dot(e), b = 2.0 * c.dot(e), k = c.dot(c) - r * r, disc = b * b - 4.0 * a * k;
        if (disc < 0.0)
            return false;
        // Taking the root whose terms share a sign avoids cancellation; the other follows from the
        // product of the roots. With a = 1, b = -10, k = 16, disc is 36 and q is 8, so the
        // candidates are 2 and 8 and fmin picks 2.
        const double q = b >= 0.0 ? -(b + std::sqrt(disc)) / 2.0 : -(b - std::sqrt(disc)) / 2.0;
        out = o + e * std::fmin(k / q, q / a) - location;
        return true;
    }
    static V3d unit(const V3d& v)
    {
        const double l = v.length();
        return l > 1e-8 ? v / l : V3d(0, 0, 0);
    }
    // Drops the part of d along a, which must have unit length. If nothing is left, as for a zero
    // d, it falls back to a fixed direction perpendicular to a.
    static V3d project(const V3d& d, const V3d& a)
    {
        const V3d p = d - a * d.dot(a);
        if (p.length() > 0.0)
            return p.normalized();
        return a.z == 1.0 ? V3d(1, 0, 0) : unit(V3d(-a.y, a.x, 0));
    }
    // Unsigned, 0 to 180 degrees. The clamp keeps a cosine rounded just past 1 from turning acos
    // into NaN; rotation_to checks the cross product first, so no zero vector arrives here.
    static double angle(const V3d& a, const V3d& b)
    {
        const double cosine = a.dot(b) / std::sqrt(a.length2() * b.length2());
        return std::acos(std::clamp(cosine, -1.0, 1.0)) * degrees_per_radian;
    }
    // The angle is measured afresh from start, and accumulated only decides the direction of turn,
    // so summed rounding never reaches the result. With b at 200 degrees about n, angle gives 160:
    // a positive sum returns 360 - 160 = 200, a negative one -160. Whole turns are dropped.
    double rotation_to(const V3d& b, const V3d& n)
    {
        const V3d c = previous.cross(b);
        if (c.length2() > 1e-8)
            accumulated += c.dot(n) > 0.0 ? angle(previous, b) : -angle(previous, b);
        else if (previous.dot(b) < 0.0)
            accumulated += 180.0;
        previous = b;
        const double sign = accumulated < 0.0 ? -1.0 : 1.0;
        const V3d s = start.cross(b);
        // Kept when b is parallel to start, where the cross product is too short to give a side.
        double theta = start.dot(b) < 0.0 ? 180.0 : 0.0;
        if (s.length2() > 1e-8) {
            theta = angle(start, b);
            if (s.dot(n) * sign < 0.0)
                theta = 360.0 - theta;
        }
        return accumulated < 0.0 ? -theta : theta;
    }
    // accumulated is not reset here, so a Peer is meant for one press.
    void press(const V3d& n, bool projected)
    {
        double u, v;
        view_position(press_x, press_y, u, v);
        start = unit(on_plane(n, u, v));
        if (projected)
            start = project(start, n);
        previous = start;
    }
    // With row vectors the left factor acts first: the saved orientation, then the turn about
    // world axes.
    void turn(const Imath::Quatd& q)
    {
        orientation = saved * q.toMatrix44();
        delta = q;
    }
    // Kept out of line so that each step stays a real call and the loop cannot hoist its camera
    // terms.
    [[gnu::noinline]] void ring_step(int handle, int px, int py)
    {
        double u, v;
        view_position(px, py, u, v);
        const V3d& n = axes[handle];
        const V3d b = project(unit(on_plane(n, u, v)), n);
        turn(Imath::Quatd().setAxisAngle(n, rotation_to(b, n) / degrees_per_radian));
    }
    [[gnu::noinline]] void view_ring_step(int px, int py)
    {
        double u, v;
        view_position(px, py, u, v);
        const V3d b = unit(on_plane(z, u, v));
        turn(Imath::Quatd().setAxisAngle(z, rotation_to(b, z) / degrees_per_radian));
    }
    // A position off the sphere leaves delta and orientation as the last hit set them. start must
    // already be a unit vector.
    [[gnu::noinline]] void trackball_step(double r, int px, int py)
    {
        double u, v;
        view_position(px, py, u, v);
        V3d p;
        if (on_sphere(r, u, v, p))
            turn(Imath::Quatd().setRotation(start, unit(p)));
    }
};

double world_size(const Ours& ours)
{
    return GizmoObject::adjust_size_at(ours.ctx, Vec(0.3, -0.2, 0.1), 96.0 * ours.app.get_gizmo_size(), true);
}

template <class Step>
void run_ours(benchmark::State& state, GizmoRotate& gizmo, Ours& ours, Step&& read)
{
    const std::vector<Pixel>& p = pixels();
    for (auto _ : state) {
        double sum = 0.0;
        for (const Pixel& q : p) {
            ours.ctx.m_mouse_x = q.x;
            ours.ctx.m_mouse_y = q.y;
            gizmo.process_rotation(ours.ctx, false);
            sum += read(gizmo);
        }
        benchmark::DoNotOptimize(sum);
    }
    // An iteration is 10^6 steps, so a time in milliseconds reads directly as nanoseconds per
    // step.
    state.SetItemsProcessed(state.iterations() * count);
}

void qd_ring(benchmark::State& state)
{
    Ours ours;
    GizmoRotate gizmo;
    gizmo.set_matrix(start_matrix());
    ours.press(gizmo, 0, 1);
    run_ours(state, gizmo, ours, [](const GizmoRotate& g) { return g.get_rotation_delta().x; });
}

void imath_ring(benchmark::State& state)
{
    Peer peer;
    peer.press(peer.axes[0], true);
    for (auto _ : state) {
        double sum = 0.0;
        for (const Pixel& q : pixels()) {
            peer.ring_step(0, q.x, q.y);
            sum += peer.delta.v.x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void qd_view_ring(benchmark::State& state)
{
    Ours ours;
    GizmoRotate gizmo;
    gizmo.set_matrix(start_matrix());
    // Handle 3 is matched by the peer's turn about the camera's z axis.
    ours.press(gizmo, 3, 1);
    run_ours(state, gizmo, ours, [](const GizmoRotate& g) { return g.get_rotation_delta().z; });
}

void imath_view_ring(benchmark::State& state)
{
    Peer peer;
    peer.press(peer.z, false);
    for (auto _ : state) {
        double sum = 0.0;
        for (const Pixel& q : pixels()) {
            peer.view_ring_step(q.x, q.y);
            sum += peer.delta.v.z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void qd_trackball(benchmark::State& state)
{
    Ours ours;
    GizmoRotate gizmo;
    gizmo.set_matrix(start_matrix());
    ours.press(gizmo, 4, 1);
    run_ours(state, gizmo, ours, [](const GizmoRotate& g) { return g.get_rotation_delta().y; });
}

void imath_trackball(benchmark::State& state)
{
    Ours ours;  // for the same sphere radius
    const double r = world_size(ours);
    Peer peer;
    double u, v;
    peer.view_position(press_x, press_y, u, v);
    // on_sphere leaves its output alone on a miss, so p needs a defined value first.
    V3d p(0, 0, 0);
    peer.on_sphere(r, u, v, p);
    peer.start = Peer::unit(p);
    for (auto _ : state) {
        double sum = 0.0;
        for (const Pixel& q : pixels()) {
            peer.trackball_step(r, q.x, q.y);
            sum += peer.delta.v.y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void scale_ours(benchmark::State& state, int button)
{
    Ours ours;
    GizmoScale gizmo;
    gizmo.set_matrix(start_matrix());
    gizmo.set_scale(Vec(1.5, 2.0, 0.5));
    ours.press(gizmo, 1, button);
    for (auto _ : state) {
        double sum = 0.0;
        for (const Pixel& q : pixels()) {
            ours.ctx.m_mouse_x = q.x;
            ours.ctx.m_mouse_y = q.y;
            gizmo.process_scaling(ours.ctx, true);
            // The axis drag changes y and the plane drag z, so this sum depends on the result in
            // both cases.
            sum += gizmo.get_scale().y + gizmo.get_scale().z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The same scale step: along axis 1, or in its plane with one factor.
[[gnu::noinline]] void scale_step(const Peer& peer, const V3d& start_scale, bool plane, int px, int py, V3d& scale)
{
    const double snap = 0.0;
    const auto snapped = [&](double x) { return snap == 0.0 ? x : std::floor(x / snap + 0.5) * snap; };
    // Both are measured from the press; dv is reversed because pixel y grows downward.
    const double du = (px - press_x) / (1.0 * height), dv = (press_y - py) / (1.0 * height);
    const double depth = (peer.o - peer.location).dot(peer.z);
    const double w = 2.0 * std::tan(camera.fov_x * half_angle) * depth;
    const double h = 2.0 * std::tan(camera.fov_y * half_angle) * depth;
    const double extent = std::fmin(w, h);
    const V3d& a = peer.axes[1];
    const V3d c = peer.o - peer.location;
    const double d = std::fabs(c.dot(peer.z));
    V3d next = scale;
    if (!plane) {
        // m is the normal of a plane holding the line of sight through the dragged point; t is
        // where that plane cuts the axis. At the press pixel o is zero, hence t = 0 and the scale
        // is unchanged. A t of extent / 5 doubles the scale, from 2.0 to 4.0.
        const V3d o = peer.offset(du, dv, d), to = c - o, m = peer.z.cross(a).cross(to);
        const double q = m.dot(a), t = std::fabs(q) > 1e-8 ? m.dot(o) / q : 0.0;
        next.y = snapped((t * 5.0 / extent + 1.0) * start_scale.y);
    } else {
        const V3d e = peer.offset(du, dv, d) - c;
        const double q = a.dot(e);
        const V3d shift = (std::fabs(q) > 1e-8 ? c - e * (a.dot(c) / q) : V3d(0, 0, 0)) * (10.0 / extent);
        // One plus the mean of the two shifts: 1.0 and 0.5 give 1.75, taking z from 0.5 to 0.875
        // and x from 1.5 to 2.625.
        const double f = (2.0 + shift.dot(peer.axes[2]) + shift.dot(peer.axes[0])) / 2.0;
        next.z = snapped(f * start_scale.z);
        next.x = snapped(f * start_scale.x);
    }
    // An infinity or NaN in one component makes the sum non-finite, and the previous scale stays.
    if (std::isfinite(next.x + next.y + next.z))
        scale = next;
}

void scale_peer(benchmark::State& state, bool plane)
{
    const Peer peer;
    const V3d start_scale(1.5, 2.0, 0.5);
    for (auto _ : state) {
        double sum = 0.0;
        V3d scale = start_scale;
        for (const Pixel& q : pixels()) {
            scale_step(peer, start_scale, plane, q.x, q.y, scale);
            sum += scale.y + scale.z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The button chooses the kind of drag: 1 is set against the peer's axis branch, 2 against its
// plane branch.
void qd_scale_axis(benchmark::State& state) { scale_ours(state, 1); }
void imath_scale_axis(benchmark::State& state) { scale_peer(state, false); }
void qd_scale_plane(benchmark::State& state) { scale_ours(state, 2); }
void imath_scale_plane(benchmark::State& state) { scale_peer(state, true); }

}  // namespace

BENCHMARK(qd_ring)->Unit(benchmark::kMillisecond);
BENCHMARK(imath_ring)->Unit(benchmark::kMillisecond);
BENCHMARK(qd_view_ring)->Unit(benchmark::kMillisecond);
BENCHMARK(imath_view_ring)->Unit(benchmark::kMillisecond);
BENCHMARK(qd_trackball)->Unit(benchmark::kMillisecond);
BENCHMARK(imath_trackball)->Unit(benchmark::kMillisecond);
BENCHMARK(qd_scale_axis)->Unit(benchmark::kMillisecond);
BENCHMARK(imath_scale_axis)->Unit(benchmark::kMillisecond);
BENCHMARK(qd_scale_plane)->Unit(benchmark::kMillisecond);
BENCHMARK(imath_scale_plane)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("manipulators_rotate");
    reporter.add_token_pairs("qd_", "imath_");
    return reporter.run(argc, argv);
}
