// The tubes and ribbons against Embree 3's curves in one run, on the same
// hair ball: 10^5 curves of 9 points (8 cubic segments each) growing out of
// a unit sphere, radius 0.002.
// - TubeMeshNakamaru (one cut per segment) against FLAT_BEZIER_CURVE and
//   ROUND_BEZIER_CURVE on the same Bezier segments and radii;
//   TubeMeshFixed (8 pieces) against FLAT_LINEAR_CURVE and TubeMesh3d
//   against ROUND_LINEAR_CURVE on the same piece ends; RibbonMeshNakamaru
//   against NORMAL_ORIENTED_BEZIER_CURVE with each curve's normal.
// - Ours through GasGeometry's nearest query one ray at a time (the frames
//   reset per batch as a render does), Embree through rtcIntersect1, for
//   coherent camera rays (512 x 512) and incoherent rays (random
//   directions from the camera rays' hits), in batches of 1024 filled in
//   the timed loop on both sides. An untimed first pass builds the cells
//   the rays reach and gives the share of rays whose nearest segment
//   agrees with Embree's (or both miss).
// Embree is a benchmark peer only.

#include <embree3/rtcore.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_report/bench_rays.h"
#include "bench_report/bench_report.h"
#include "bench_report/bench_shading.h"
#include "qd_accel/gas_geometry.h"
#include "qd_curve/ribbon_mesh.h"
#include "qd_curve/tube_mesh_3d.h"
#include "qd_curve/tube_mesh_fixed.h"
#include "qd_curve/tube_mesh_nakamaru.h"
#include "qd_geom/geometry_uv_map.h"

namespace {

constexpr unsigned CURVES = 100000;
constexpr unsigned POINTS = 9;  // 8 segments
constexpr unsigned PIECES = POINTS - 1;
constexpr float RADIUS = 0.002f;
constexpr unsigned IMAGE = 512;
using bench_rays::Ray;

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

using bench_rays::device;

// The shared world with the Nakamaru tubes' thread data on thread 0.
struct World : bench_shading::World {
    World() { eval.get_ctx(0).set_thread_data(&thread_data); }
    ~World() { eval.get_ctx(0).set_thread_data(nullptr); }
    TubeMeshNakamaruThreadData thread_data;
};
World& world()
{
    static World w;
    return w;
}

// The hair ball and its curve mesh.
struct Hair {
    Hair()
    {
        std::mt19937 rng(108);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        counts.assign(CURVES, POINTS);
        for (unsigned c = 0; c < CURVES; ++c) {
            F3 root(normal(rng), normal(rng), normal(rng));
            root = root / root.length();
            F3 p = root, dir = root;
            for (unsigned k = 0; k < POINTS; ++k) {
                points.push_back(p);
                dir = dir + F3(unit(rng), unit(rng), unit(rng)) * 0.35f;
                dir = dir / dir.length();
                p = p + dir * 0.05f;
            }
            F3 n(normal(rng), normal(rng), normal(rng));
            normals.push_back(n / n.length());
        }
        mesh.init(CoreBasicArray<unsigned>(counts.data(), CURVES), points.data(), nullptr, false);
        std::vector<GeometryNormalMap> maps(1);
        maps[0].m_values = CoreArray<F3>(CoreBasicArray<F3>(normals.data(), CURVES));
        maps[0].m_name = "n";
        mesh.set_normal_maps(CoreBasicArray<GeometryNormalMap>(maps.data(), 1));
        // Embree's Bezier segments: the same control points, four each.
        const CurveMeshTopology& topology = mesh.get_topology();
        GeometryPositionArray rest(unsigned(points.size()));
        rest.add_source(points.data(), 1.0f);
        for (unsigned c = 0; c < CURVES; ++c) {
            for (unsigned s = 0; s < PIECES; ++s) {
                D3 b[4];
                topology.get_segment_controls(rest, c, s, b);
                bezier_indices.push_back(unsigned(bezier.size() / 4));
                for (const D3& q : b) {
                    bezier.insert(bezier.end(), {float(q.x), float(q.y), float(q.z), RADIUS});
                    bezier_normals.insert(bezier_normals.end(), {normals[c].x, normals[c].y, normals[c].z});
                }
            }
            // The fixed pieces' ends.
            for (unsigned s = 0; s <= PIECES; ++s) {
                D3 p, d;
                const double t = double(float(s) * (1.0f / float(PIECES)));
                topology.evaluate_curve(rest, c, t, p, d);
                if (s < PIECES) linear_indices.push_back(unsigned(linear.size() / 4));
                linear.insert(linear.end(), {float(p.x), float(p.y), float(p.z), RADIUS});
            }
        }
        bezier.insert(bezier.end(), 4, 0.0f);  // Embree may read past the last vertex
        linear.insert(linear.end(), 4, 0.0f);
    }
    std::vector<unsigned> counts;
    std::vector<F3> points, normals;
    CurveMesh mesh;
    std::vector<float> bezier, linear, bezier_normals;
    std::vector<unsigned> bezier_indices, linear_indices;
};
const Hair& hair()
{
    static const Hair h;
    return h;
}

enum Case { NAKAMARU_FLAT, NAKAMARU_ROUND, FIXED, CONES, RIBBON, CASE_COUNT };
const char* const CASE_NAMES[CASE_COUNT] = {"nakamaru_vs_flat_bezier", "nakamaru_vs_round_bezier",
                                            "fixed_vs_flat_linear", "cones_vs_round_linear",
                                            "nakamaru_ribbon_vs_oriented_bezier"};
const char* const RAY_NAMES[2] = {"coherent", "incoherent"};

// Our geometry of a case and its acceleration handle.
struct Ours {
    explicit Ours(const int& which)
    {
        const CurveMesh& mesh = hair().mesh;
        CoreVector<unsigned> all(CURVES);
        for (unsigned c = 0; c < CURVES; ++c) all[c] = c;
        if (which == NAKAMARU_FLAT || which == NAKAMARU_ROUND || which == RIBBON) {
            std::unique_ptr<TubeMeshNakamaru> t =
                which == RIBBON ? std::make_unique<RibbonMeshNakamaru>() : std::make_unique<TubeMeshNakamaru>();
            t->set_radius_info(true, RADIUS, RADIUS, 1.0f);
            t->set_subdiv_count(1);
            t->set(mesh, all, which == RIBBON ? 0.0 : 1.0, 0.5);
            tube = std::move(t);
        } else {
            std::unique_ptr<TubeMeshFixed> t =
                which == CONES ? std::make_unique<TubeMesh3d>() : std::make_unique<TubeMeshFixed>();
            t->set_radius_info(true, RADIUS, RADIUS, 1.0f);
            t->set(mesh, all, 1.0, PIECES);
            tube = std::move(t);
        }
        gas.create(world().eval.get_root(), tube.get(), tube.get(), nullptr);
    }
    std::unique_ptr<TubeMesh> tube;
    GasGeometry gas;
};
const Ours& ours(const int& which)
{
    static std::unique_ptr<Ours> made[CASE_COUNT];
    if (!made[which]) made[which] = std::make_unique<Ours>(which);
    return *made[which];
}

// Embree's scene of a case.
struct EmbreeScene {
    explicit EmbreeScene(const int& which)
    {
        const Hair& h = hair();
        static const RTCGeometryType types[CASE_COUNT] = {
            RTC_GEOMETRY_TYPE_FLAT_BEZIER_CURVE, RTC_GEOMETRY_TYPE_ROUND_BEZIER_CURVE,
            RTC_GEOMETRY_TYPE_FLAT_LINEAR_CURVE, RTC_GEOMETRY_TYPE_ROUND_LINEAR_CURVE,
            RTC_GEOMETRY_TYPE_NORMAL_ORIENTED_BEZIER_CURVE};
        const bool linear = which == FIXED || which == CONES;
        const std::vector<float>& vertices = linear ? h.linear : h.bezier;
        const std::vector<unsigned>& indices = linear ? h.linear_indices : h.bezier_indices;
        scene = rtcNewScene(device());
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
        RTCGeometry g = rtcNewGeometry(device(), types[which]);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, vertices.data(), 0,
                                   4 * sizeof(float), vertices.size() / 4 - 1);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, indices.data(), 0, sizeof(unsigned),
                                   indices.size());
        if (which == RIBBON)
            rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_NORMAL, 0, RTC_FORMAT_FLOAT3, h.bezier_normals.data(), 0,
                                       3 * sizeof(float), h.bezier_normals.size() / 3);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    ~EmbreeScene() { rtcReleaseScene(scene); }
    EmbreeScene(const EmbreeScene&) = delete;
    EmbreeScene& operator=(const EmbreeScene&) = delete;
    RTCScene scene;
};
const EmbreeScene& embree(const int& which)
{
    static std::unique_ptr<EmbreeScene> made[CASE_COUNT];
    if (!made[which]) made[which] = std::make_unique<EmbreeScene>(which);
    return *made[which];
}

const std::vector<Ray>& rays(const int& which)
{
    static const float eye[3] = {0.4f, 0.3f, 3.5f};
    static const std::vector<Ray> camera = bench_rays::camera_rays(IMAGE, eye, 0.45f, 0.28f);
    // Random directions from where the camera rays hit the round Bezier
    // curves, starting past the strand they leave (5 radii).
    static const std::vector<Ray> incoherent = [] {
        std::vector<Ray> out = bench_rays::rays_from_hits(camera, 11, [](const Ray& r, float& t) {
            return bench_rays::embree_nearest(embree(NAKAMARU_ROUND).scene, r, t) >= 0;
        });
        for (Ray& r : out) r.tnear = 5.0f * RADIUS;
        return out;
    }();
    return which == 0 ? camera : incoherent;
}

// A batch of the world's scene object whose load resets the Nakamaru
// frames, as a render does before each batch.
struct OurBatch : bench_shading::ShadedBatch {
    OurBatch() : ShadedBatch(::world()) {}
    void load(const std::vector<Ray>& set, const size_t& first, const unsigned& count)
    {
        bench_rays::RayBatch::load(set, first, count, 0);
        TubeMeshNakamaru::geometry_pre_hit(::world().eval.get_ctx(0), data.get_ctx(), nullptr);
    }
};

void ours_nearest(benchmark::State& state)
{
    const int which = int(state.range(0));
    const int set_index = int(state.range(1));
    const Ours& o = ours(which);
    const std::vector<Ray>& set = rays(set_index);
    static OurBatch batch;
    const std::string name = std::string(CASE_NAMES[which]) + "/" + RAY_NAMES[set_index];
    bench_shading::run_nearest(
        state, set, batch, o.gas, [&](const size_t& first, const unsigned& count) { batch.load(set, first, count); },
        embree(which).scene, bench_rays::unmeasured_share(name));
}

void embree_nearest_run(benchmark::State& state)
{
    bench_rays::run_embree_nearest(state, embree(int(state.range(0))).scene, rays(int(state.range(1))));
}

// Case, rays (0 coherent, 1 incoherent).
BENCHMARK(ours_nearest)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(embree_nearest_run)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("curves");
    for (int c = 0; c < CASE_COUNT; ++c)
        for (int r = 0; r < 2; ++r) {
            const std::string args = "/" + std::to_string(c) + "/" + std::to_string(r);
            reporter.add_pair(std::string(CASE_NAMES[c]) + "/" + RAY_NAMES[r], "ours_nearest" + args,
                              "embree_nearest_run" + args);
        }
    const int result = reporter.run(argc, argv);
    bench_rays::print_agreement("curves/");
    rtcReleaseDevice(device());
    return result;
}
