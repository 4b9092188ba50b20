// The manipulators' drag projections (distance along an axis, displacement
// in a plane, point of a plane and of a sphere under the mouse) over 10^6
// inputs, against the same formulas written with Imath's V3d and M44d; the
// ratios are our time over Imath's.

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_manipulators/gizmo_object.h"
#include "qd_math/ruzuz_view_point.h"

namespace {

using Vec = RUzuzVec3<double>;
constexpr int count = 1000000;
constexpr int cameras = 64;
// Pi / 360: it turns a full field of view in degrees into half of it in radians, so 50 degrees
// gives 0.436, with a tangent of 0.466.
constexpr double half_angle = 0.008726646259969445;

struct Input {
    Vec origin, axis;
    double du, dv;
    int camera;
};

// The same cameras and inputs in both libraries' types. Entry i of imath_origin and imath_axis
// belongs to inputs[i], and a camera index is valid in both view lists, so the two sides compute
// identical cases.
struct Data {
    std::vector<RUzuzViewPoint> views;
    std::vector<Imath::M44d> imath_views;  // axes and position in rows 0 to 3, the fields of view and aspect in column 3
    std::vector<Input> inputs;
    std::vector<Imath::V3d> imath_origin, imath_axis;

    Data()
    {
        // The fixed seed repeats the same inputs from run to run.
        std::mt19937_64 random(48);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        for (int i = 0; i < cameras; ++i) {
            // Every eye lies 10 units from the world origin with z pointing away from it; the
            // projections look along -z, so each camera faces the origin.
            const Vec eye = Vec(unit(random), unit(random), unit(random)).normalized() * 10.0;
            const Vec z = eye.normalized();
            const Vec x = Vec(0, 1, 0).cross(z).normalized();
            const Vec y = z.cross(x);
            RUzuzViewPoint view;
            // Here the axes and the eye are the columns, while the Imath matrix below holds them
            // as rows; a change to one has to be made to the other, transposed.
            view.m_camera = RUzuzMatrix4x4<double>(x.x, y.x, z.x, eye.x, x.y, y.y, z.y, eye.y, x.z, y.z, z.z, eye.z,
                                                   0, 0, 0, 1);
            view.m_fov_x = 50.0;
            view.m_fov_y = 35.0;
            view.m_aspect = 1.6;
            views.push_back(view);
            imath_views.emplace_back(x.x, x.y, x.z, view.m_fov_x, y.x, y.y, y.z, view.m_fov_y, z.x, z.y, z.z, view.m_aspect,
                                     eye.x, eye.y, eye.z, 1);
        }
        inputs.resize(count);
        for (Input& in : inputs) {
            in.origin = Vec(unit(random), unit(random), unit(random));
            in.axis = Vec(unit(random), unit(random), unit(random)).normalized();
            // Mouse offsets are fractions of the view, within 0.3 of either side of its centre.
            in.du = 0.3 * unit(random);
            in.dv = 0.3 * unit(random);
            in.camera = static_cast<int>(random() % cameras);
            imath_origin.emplace_back(in.origin.x, in.origin.y, in.origin.z);
            imath_axis.emplace_back(in.axis.x, in.axis.y, in.axis.z);
        }
    }
};

const Data& data()
{
    // Built on the first call. The benchmarks call data() ahead of their loops, so the generation
    // is not timed.
    static const Data d;
    return d;
}

// The peer: the same formulas over Imath's types.
struct ImathView {
    Imath::V3d x, y, z, o;
    double tx, ty, aspect;
    // The fields of view and the aspect come with the camera, as ours do.
    explicit ImathView(const Imath::M44d& m)
        : x(m[0][0], m[0][1], m[0][2]), y(m[1][0], m[1][1], m[1][2]), z(m[2][0], m[2][1], m[2][2]),
          o(m[3][0], m[3][1], m[3][2]), tx(std::tan(m[0][3] * half_angle)), ty(std::tan(m[1][3] * half_angle)),
          aspect(m[2][3])
    {
    }
    // The world-space shift at depth d for a mouse offset of u, v. With a tangent of 0.466, d =
    // 10, u = 0.3 and aspect 1.6, the x part is 0.466 * 2 * 10 * 0.3 / 1.6 = 1.75.
    Imath::V3d offset(double u, double v, double d) const
    {
        return x * (tx * 2.0 * d * u / aspect) + y * (ty * 2.0 * d * v);
    }
};

// Intersects the axis with the plane that holds the line of sight through the shifted point and
// the direction n, which is perpendicular to both the axis and the view. Seen from (0, 0, 10) with
// the axis along x and a shift of 1.75, mm is (10, 0, 1.75) and the result 17.5 / 10 = 1.75.
double imath_along_axis(const Imath::M44d& m, const Imath::V3d& c, const Imath::V3d& a, double du, double dv)
{
    const ImathView view(m);
    const Imath::V3d to_camera = view.o - c;
    const double d = std::fabs(to_camera.dot(view.z));
    const Imath::V3d o = view.offset(du, dv, d);
    const Imath::V3d w = to_camera - o;
    const Imath::V3d n = view.z.cross(a);
    const Imath::V3d mm = n.cross(w);
    const double q = mm.dot(a);
    // An axis along the view direction makes n, and so q, zero: no mouse movement can then be read
    // along it, and the distance is 0.
    return std::fabs(q) > 1e-8 ? mm.dot(o) / q : 0.0;
}

Imath::V3d imath_on_plane(const Imath::M44d& m, const Imath::V3d& c, const Imath::V3d& n, double du, double dv)
{
    const ImathView view(m);
    const Imath::V3d to_camera = view.o - c;
    const double d = std::fabs(to_camera.dot(view.z));
    // The ray from the camera through the centre after its shift. Without a shift it passes
    // through the centre itself, so the displacement is zero.
    const Imath::V3d e = view.offset(du, dv, d) - to_camera;
    const double q = n.dot(e);
    if (std::fabs(q) > 1e-8)
        return to_camera - e * (n.dot(to_camera) / q);
    // A plane seen edge on has no usable intersection, and the displacement is zero.
    return Imath::V3d(0, 0, 0);
}

Imath::V3d imath_position_on_plane(const Imath::M44d& m, const Imath::V3d& c, const Imath::V3d& n, double u, double v)
{
    const ImathView view(m);
    const Imath::V3d to_camera = view.o - c;
    const double d = std::fabs(to_camera.dot(view.z));
    // Unlike imath_on_plane, the ray starts from the middle of the view and not from the centre c:
    // u = v = 0 gives the point where the view axis meets the plane, as a vector from c.
    const Imath::V3d e = view.offset(u, v, d) - view.z * d;
    const double q = n.dot(e);
    if (std::fabs(q) > 1e-8)
        return to_camera - e * (n.dot(to_camera) / q);
    return Imath::V3d(0, 0, 0);
}

bool imath_on_sphere(const Imath::M44d& m, const Imath::V3d& centre, double r, double u, double v, Imath::V3d& out)
{
    const ImathView view(m);
    // The direction is left unnormalized, so a below is its squared length and t counts multiples
    // of it.
    const Imath::V3d e = view.offset(u, v, 1.0) - view.z;
    const Imath::V3d c = view.o - centre;
    const double a = e.dot(e), b = 2.0 * c.dot(e), k = c.dot(c) - r * r;
    const double disc = b * b - 4.0 * a * k;
    // The ray misses the sphere; out keeps its old value and must not be used.
    if (disc < 0.0)
        return false;
    const double root = std::sqrt(disc);
    // Taking the root with the same sign as b avoids subtracting nearly equal numbers; the other
    // solution is k / q. For a camera 10 from the centre of a sphere of radius 2, looking straight
    // at it, b = -20, k = 96 and root = 4, so q = 12, the solutions are 8 and 12, and the nearer
    // one gives a point 2 from the centre.
    const double q = b >= 0.0 ? -(b + root) / 2.0 : -(b - root) / 2.0;
    double t = 0.0;
    // q is zero only when b and the root both are, and k / q would then divide by zero; t stays 0,
    // which is the camera's own position.
    if (q != 0.0)
        t = std::fmin(k / q, q / a);
    out = view.o + e * t - centre;
    return true;
}

void qd_along_axis(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        // Adding up the results and handing the sum to DoNotOptimize keeps the compiler from
        // dropping the calls.
        double sum = 0.0;
        for (const Input& in : d.inputs)
            sum += GizmoObject::compute_delta_along_axis(d.views[in.camera], in.origin, in.axis, in.du, in.dv);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// An overload of the projection above that takes a State; BENCHMARK picks this one by its
// parameter type.
void imath_along_axis(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < count; ++i) {
            const Input& in = d.inputs[i];
            sum += imath_along_axis(d.imath_views[in.camera], d.imath_origin[i], d.imath_axis[i], in.du, in.dv);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void qd_on_plane(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        double sum = 0.0;
        for (const Input& in : d.inputs)
            sum += GizmoObject::compute_delta_on_plane(d.views[in.camera], in.origin, in.axis, in.du, in.dv).x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void imath_on_plane(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < count; ++i) {
            const Input& in = d.inputs[i];
            sum += imath_on_plane(d.imath_views[in.camera], d.imath_origin[i], d.imath_axis[i], in.du, in.dv).x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void qd_position_on_plane(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        double sum = 0.0;
        for (const Input& in : d.inputs)
            sum += GizmoObject::compute_position_on_plane(d.views[in.camera], in.origin, in.axis, in.du, in.dv).y;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void imath_position_on_plane(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < count; ++i) {
            const Input& in = d.inputs[i];
            sum += imath_position_on_plane(d.imath_views[in.camera], d.imath_origin[i], d.imath_axis[i], in.du,
                                           in.dv).y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void qd_on_sphere(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        double sum = 0.0;
        // Declared outside the inner loop and read only after a hit, since a miss adds nothing to
        // the sum.
        Vec out(0, 0, 0);
        for (const Input& in : d.inputs)
            if (GizmoObject::compute_position_on_sphere(d.views[in.camera], in.origin, 2.0, in.du, in.dv, out))
                sum += out.z;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void imath_on_sphere(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        double sum = 0.0;
        Imath::V3d out(0, 0, 0);
        for (int i = 0; i < count; ++i) {
            const Input& in = d.inputs[i];
            if (imath_on_sphere(d.imath_views[in.camera], d.imath_origin[i], 2.0, in.du, in.dv, out))
                sum += out.z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(qd_along_axis)->Unit(benchmark::kMillisecond);
BENCHMARK(imath_along_axis)->Unit(benchmark::kMillisecond);
BENCHMARK(qd_on_plane)->Unit(benchmark::kMillisecond);
BENCHMARK(imath_on_plane)->Unit(benchmark::kMillisecond);
BENCHMARK(qd_position_on_plane)->Unit(benchmark::kMillisecond);
BENCHMARK(imath_position_on_plane)->Unit(benchmark::kMillisecond);
BENCHMARK(qd_on_sphere)->Unit(benchmark::kMillisecond);
BENCHMARK(imath_on_sphere)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("manipulators_projection");
    // The pairs are found by these two tokens, so a new projection needs a qd_ and an imath_
    // benchmark with the same rest of the name, like qd_on_plane and imath_on_plane.
    reporter.add_token_pairs("qd_", "imath_");
    return reporter.run(argc, argv);
}
