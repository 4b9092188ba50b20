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

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_report/bench_rays.h"
#include "bench_report/bench_report.h"
#include "qd_accel/gas_geometry.h"
#include "qd_accel_base/gas_object.h"
#include "qd_base/core_pool.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_intersection_pool.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/module_material.h"
#include "qd_modules/scene_object_shading.h"
#include "qd_polymesh/poly_mesh.h"

namespace {

constexpr unsigned IMAGE = 1024;
using bench_rays::BATCH;
using bench_rays::Ray;
constexpr unsigned ROWS = 500, COLUMNS = 1000;

typedef RUzuzVec3<float> F3;

// The evaluation (with the application whose workers create uses), the
// shading records of the one scene object and its material.
struct World {
    World() : eval(1)
    {
        ShadingGroupLinks links;
        links.material = &material;
        shading.set_object_links(0, &links, 1);
        GasObject::create_ctx(shader);
    }
    ~World() { GasObject::destroy_ctx(shader); }
    CtxEvalShaders eval;
    ModuleMaterial material;
    SceneObjectShading shading;
    CtxShader shader{0, 0};
};
World& world()
{
    static World w;
    return w;
}

RTCDevice device()
{
    static RTCDevice d = rtcNewDevice(nullptr);
    return d;
}

// The displaced sphere's grid of points, and its cells as two triangles
// each or as one quad each.
struct Mesh {
    explicit Mesh(const bool& quads) : quads(quads)
    {
        for (unsigned r = 0; r <= ROWS; ++r) {
            const double theta = 3.141592653589 * r / ROWS;
            for (unsigned c = 0; c <= COLUMNS; ++c) {
                const double phi = 6.283185307178 * c / COLUMNS;
                const double radius = 1.0 + 0.05 * std::sin(12.0 * theta) * std::sin(9.0 * phi);
                points.push_back(F3(float(radius * std::sin(theta) * std::cos(phi)),
                                    float(radius * std::sin(theta) * std::sin(phi)), float(radius * std::cos(theta))));
            }
        }
        for (unsigned r = 0; r < ROWS; ++r)
            for (unsigned c = 0; c < COLUMNS; ++c) {
                const unsigned a = r * (COLUMNS + 1) + c, b = a + 1, d = a + COLUMNS + 1, e = d + 1;
                if (quads) {
                    indices.insert(indices.end(), {a, d, e, b});
                    counts.push_back(4);
                    // Embree splits a quad along its corners 1-3, ours along
                    // 0-2: Embree gets the corners turned by one.
                    embree_indices.insert(embree_indices.end(), {d, e, b, a});
                } else {
                    indices.insert(indices.end(), {a, d, b, b, d, e});
                    counts.insert(counts.end(), {3, 3});
                    embree_indices.insert(embree_indices.end(), {a, d, b, b, d, e});
                }
            }
        std::vector<unsigned> groups(counts.size(), 0);
        CoreString name("default");
        // Every quad stays one primitive (no quad test).
        mesh.set(CoreBasicArray<F3>(points.data(), unsigned(points.size())), CoreBasicArray<F3>(),
                 CoreBasicArray<unsigned>(indices.data(), unsigned(indices.size())),
                 CoreBasicArray<unsigned>(counts.data(), unsigned(counts.size())),
                 CoreBasicArray<unsigned>(groups.data(), unsigned(groups.size())), CoreBasicArray<CoreString>(&name, 1),
                 CoreBasicArray<GeometryUvMap>(), CoreBasicArray<GeometryNormalMap>(),
                 CoreBasicArray<GeometryColorMap>(), false, nullptr);
        padded.reserve(points.size() * 3 + 1);
        for (const F3& p : points) padded.insert(padded.end(), {p.x, p.y, p.z});
        padded.push_back(0.0f);  // Embree reads 16 bytes at the last point
        gas.create(world().eval.get_root(), &mesh, &mesh, nullptr);
    }
    unsigned primitive_count() const { return unsigned(counts.size()); }

    // A committed Embree scene of the primitives.
    RTCScene embree_scene() const
    {
        RTCScene rtc = rtcNewScene(device());
        rtcSetSceneBuildQuality(rtc, RTC_BUILD_QUALITY_MEDIUM);
        RTCGeometry g = rtcNewGeometry(device(), quads ? RTC_GEOMETRY_TYPE_QUAD : RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_MEDIUM);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, padded.data(), 0,
                                   3 * sizeof(float), points.size());
        const unsigned corners = quads ? 4 : 3;
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, quads ? RTC_FORMAT_UINT4 : RTC_FORMAT_UINT3,
                                   embree_indices.data(), 0, corners * sizeof(unsigned), primitive_count());
        rtcCommitGeometry(g);
        rtcAttachGeometry(rtc, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(rtc);
        return rtc;
    }

    bool quads;
    std::vector<F3> points;
    std::vector<float> padded;
    std::vector<unsigned> indices, counts, embree_indices;
    PolyMesh mesh;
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

// The nearest primitive, or -1, and the distance.
int embree_nearest(const EmbreeScene& s, const Ray& ray, float& t) { return bench_rays::embree_nearest(s.scene, ray, t); }

const std::vector<Ray>& rays(const int& which)
{
    static const float eye[3] = {0.3f, 0.4f, 3.2f};
    static const std::vector<Ray> camera = bench_rays::camera_rays(IMAGE, eye, 0.45f, 0.3f);
    // Random directions from where the camera rays hit the triangle sphere.
    static const std::vector<Ray> incoherent = bench_rays::rays_from_hits(
        camera, 11, [](const Ray& r, float& t) { return embree_nearest(embree(0), r, t) >= 0; });
    return which == 0 ? camera : incoherent;
}

// One batch of up to 1024 rays in the form the handle's queries take.
struct OurBatch : bench_rays::RayBatch {
    OurBatch() { data.get_ctx().m_object_shading = &::world().shading; }
    // Each ray on its own, as rtcIntersect1 takes it (world() is the
    // evaluation's, not the batch's rays).
    void nearest(const GasGeometry& gas, const unsigned& count)
    {
        const CtxEval& eval = ::world().eval.get_ctx(0);
        for (unsigned i = 0; i < count; ++i) gas.ray_hit_nearest_static(eval, ::world().shader, ray(i));
    }
};

const char* const MESH_NAMES[2] = {"sphere_1m_triangles", "sphere_500k_quads"};
const char* const RAY_NAMES[2] = {"coherent", "incoherent"};

// Share of rays whose nearest primitive agrees, per case; filled by the
// first (untimed) pass of each of our nearest runs.
std::map<std::string, double>& agreement()
{
    static std::map<std::string, double> shares;
    return shares;
}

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
    static OurBatch batch;
    const std::string name = std::string(MESH_NAMES[which]) + "/mode" + std::to_string(kernel) + "/" +
                             RAY_NAMES[set_index];
    if (!agreement().count(name)) {
        // Builds the cells the rays reach, and compares with Embree.
        size_t same = 0;
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            batch.load(set, first, count, kernel);
            batch.nearest(m.gas, count);
            for (unsigned i = 0; i < count; ++i) {
                float t = 0.0f;
                same += batch.primitive(i) == embree_nearest(embree(which), set[first + i], t);
            }
        }
        agreement()[name] = double(same) / double(set.size());
    }
    for (auto _ : state) {
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            batch.load(set, first, count, kernel);
            batch.nearest(m.gas, count);
            benchmark::DoNotOptimize(batch.primitive(0));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void embree_nearest_run(benchmark::State& state)
{
    const int which = int(state.range(0));
    const std::vector<Ray>& set = rays(int(state.range(1)));
    const EmbreeScene& scene = embree(which);
    static std::vector<RTCRayHit> batch(BATCH);
    for (auto _ : state) {
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            for (unsigned i = 0; i < count; ++i) batch[i] = bench_rays::embree_ray_hit(set[first + i]);
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            for (unsigned i = 0; i < count; ++i) rtcIntersect1(scene.scene, &context, &batch[i]);
            benchmark::DoNotOptimize(batch[0].hit.primID);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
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
    for (const auto& [name, share] : agreement())
        std::printf("agree accel_geometry/nearest/%s %.5f\n", name.c_str(), share);
    rtcReleaseDevice(device());
    return result;
}
