// The acceleration handle of one geometry against Embree 3 in one run, on
// the same polygon mesh: a displaced sphere of 10^6 triangles and the same
// sphere as 5 x 10^5 quads.
// - Build: GasGeometry::create (boxes on the application's workers, the
//   grid over them; its cells wait for the rays) against rtcCommitScene at
//   medium quality on a device of every hardware thread, the geometry made
//   in the timed loop on both sides.
// - Nearest hits: the handle's nearest query (one ray per query, the mesh's
//   own triangle and quad test in mode 1, edge functions, and mode 0,
//   Moeller-Trumbore, through the leaf test with its shading look-up)
//   against rtcIntersect1 on RTC_GEOMETRY_TYPE_TRIANGLE or
//   RTC_GEOMETRY_TYPE_QUAD, for coherent camera rays (1024 x 1024) and
//   incoherent rays (random directions from the camera rays' hits), in
//   batches of 1024 filled inside the timed loop on both sides. The grid's
//   cells are built by an untimed first pass, which also gives the share of
//   rays whose nearest primitive agrees.
// Embree is a benchmark peer only.

#include <embree3/rtcore.h>

#include <string>
#include <vector>

#include "accel_bench_sphere.h"
#include "bench_report/bench_rays.h"
#include "bench_report/bench_report.h"
#include "bench_report/bench_shading.h"
#include "qd_accel/gas_geometry.h"

namespace {

constexpr unsigned IMAGE = 1024;
using bench_rays::Ray;
using bench_shading::world;
constexpr unsigned ROWS = 500, COLUMNS = 1000;

// The displaced sphere, its cells as two triangles each or as one quad each,
// and its handle.
struct Mesh : accel_bench::DisplacedSphere {
    explicit Mesh(const bool& quads) : DisplacedSphere(ROWS, COLUMNS, 0.05, 12.0, 9.0, quads)
    {
        gas.create(world().eval.get_root(), &mesh, &mesh, nullptr);
    }
    RTCScene embree_scene() const { return DisplacedSphere::embree_scene(bench_rays::device()); }

    GasGeometry gas;
};

const Mesh& mesh(const int& which)
{
    static const Mesh triangles(false);
    static const Mesh quads(true);
    return which == 0 ? triangles : quads;
}

struct EmbreeScene {
    explicit EmbreeScene(const Mesh& m) : scene(m.embree_scene()) {}
    ~EmbreeScene() { rtcReleaseScene(scene); }
    EmbreeScene(const EmbreeScene&) = delete;
    EmbreeScene& operator=(const EmbreeScene&) = delete;
    RTCScene scene;
};
const EmbreeScene& embree(const int& which)
{
    static const EmbreeScene triangles(mesh(0));
    static const EmbreeScene quads(mesh(1));
    return which == 0 ? triangles : quads;
}

const std::vector<Ray>& rays(const int& which)
{
    static const float eye[3] = {0.3f, 0.4f, 3.2f};
    static const std::vector<Ray> camera = bench_rays::camera_rays(IMAGE, eye, 0.45f, 0.3f);
    // Random directions from where the camera rays hit the triangle sphere.
    static const std::vector<Ray> incoherent = bench_rays::rays_from_hits(
        camera, 11, [](const Ray& r, float& t) { return bench_rays::embree_nearest(embree(0).scene, r, t) >= 0; });
    return which == 0 ? camera : incoherent;
}

const char* const MESH_NAMES[2] = {"sphere_1m_triangles", "sphere_500k_quads"};
const char* const RAY_NAMES[2] = {"coherent", "incoherent"};

void ours_build(benchmark::State& state)
{
    const Mesh& m = mesh(int(state.range(0)));
    for (auto _ : state) {
        GasGeometry gas;
        gas.create(world().eval.get_root(), &m.mesh, &m.mesh, nullptr);
        benchmark::DoNotOptimize(gas.get_primitive_count());
    }
}

void embree_build(benchmark::State& state)
{
    const Mesh& m = mesh(int(state.range(0)));
    for (auto _ : state) {
        RTCScene scene = m.embree_scene();
        benchmark::DoNotOptimize(scene);
        rtcReleaseScene(scene);
    }
}

void ours_nearest(benchmark::State& state)
{
    const int which = int(state.range(0));
    const unsigned kernel = unsigned(state.range(1));
    const int set_index = int(state.range(2));
    const Mesh& m = mesh(which);
    const std::vector<Ray>& set = rays(set_index);
    static bench_shading::ShadedBatch batch;
    const std::string name = std::string(MESH_NAMES[which]) + "/mode" + std::to_string(kernel) + "/" +
                             RAY_NAMES[set_index];
    // The first pass builds the cells the rays reach.
    bench_shading::run_nearest(
        state, set, batch, m.gas,
        [&](const size_t& first, const unsigned& count) { batch.load(set, first, count, kernel); },
        embree(which).scene, bench_rays::unmeasured_share(name));
}

void embree_nearest_run(benchmark::State& state)
{
    bench_rays::run_embree_nearest(state, embree(int(state.range(0))).scene, rays(int(state.range(1))));
}

// Argument 0: the triangles; 1: the quads.
BENCHMARK(ours_build)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_build)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Mesh, triangle-test mode, rays (0 coherent, 1 incoherent).
BENCHMARK(ours_nearest)
    ->ArgsProduct({{0, 1}, {1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(embree_nearest_run)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("accel_geometry");
    for (int m = 0; m < 2; ++m) {
        const std::string arg = "/" + std::to_string(m);
        reporter.add_pair(std::string("build/") + MESH_NAMES[m], "ours_build" + arg, "embree_build" + arg);
        for (int kernel : {1, 0})
            for (int r = 0; r < 2; ++r)
                reporter.add_pair(std::string("nearest/") + MESH_NAMES[m] + "/mode" + std::to_string(kernel) + "/" +
                                      RAY_NAMES[r],
                                  "ours_nearest" + arg + "/" + std::to_string(kernel) + "/" + std::to_string(r),
                                  "embree_nearest_run" + arg + "/" + std::to_string(r));
    }
    const int result = reporter.run(argc, argv);
    bench_rays::print_agreement("accel_geometry/nearest/");
    rtcReleaseDevice(bench_rays::device());
    return result;
}
