// Nearest hits on the subdivision mesh object against Embree 3 in one run.
// The cage: a torus of 100 x 100 quads (10^4 faces, closed, every vertex of
// valence four), tilted towards the camera.
// - Ours: GasGeometry over SdsMesh (one patch per leaf), one ray per
//   nearest query with the query's intersection map, as rtcIntersect1 takes
//   its rays; at level 0 (the adaptive patch test) and at level 3 (the flat
//   triangles of an 8 x 8 uniform split of each patch, triangle-test mode 1,
//   edge functions).
// - Embree at level 0: the cage as RTC_GEOMETRY_TYPE_SUBDIVISION at 8
//   segments per edge; at level 3: RTC_GEOMETRY_TYPE_TRIANGLE over
//   OpenSubdiv's uniform level-3 refinement of the cage (RefineUniform,
//   PrimvarRefiner::Interpolate, then Limit, so that the corners lie on the
//   limit surface as ours do), each refined quad split along corners 0 - 2.
// Rays: 1024 x 1024 camera rays (coherent), and random directions from where
// they meet the torus (incoherent); loaded in batches of 1024 inside the
// timed loop on both sides. An untimed first pass builds the grid's cells
// and gives the share of rays whose nearest hit lies on the same cage face
// (or that both miss), and our patch tests per ray.
//
//     ratio sds_mesh/<level>/<rays>   ours / Embree's
//     agree sds_mesh/<level>/<rays> <share>
//     patch_tests sds_mesh/<level>/<rays> <per ray>
// Embree and OpenSubdiv are benchmark peers only.

#include <embree3/rtcore.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_rays.h"
#include "bench_report/bench_report.h"
#include "bench_report/bench_shading.h"
#include "bench_report/bench_torus.h"
#include "qd_accel/gas_geometry.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_subdiv/testing/sds_cages.h"
#include "qd_subdiv/testing/sds_osd_peer.h"

namespace {

using bench_rays::Ray;
using sds_cages::Cage;
using sds_cages::view;
namespace Far = OpenSubdiv::Far;
typedef RUzuzVec3<float> F3;

constexpr unsigned IMAGE = 1024;
constexpr unsigned LEVELS[2] = {0, 3};
constexpr float EMBREE_RATE = 8.0f;

// The shading context installed for the world's first worker: the patch
// tests take their scratch from it, so it carries the traversal pools and
// also walks the trees, as on a render thread.
CtxShader& shader()
{
    static CtxShader& s = []() -> CtxShader& {
        CtxShader& installed = bench_shading::world().eval.get_shader(0);
        GasObject::create_ctx(installed);
        return installed;
    }();
    return s;
}

Cage torus_cage()
{
    Cage cage;
    bench_torus::torus_cage(cage.positions, cage.indices);
    cage.vertex_count = unsigned(cage.positions.size());
    cage.counts.assign(cage.indices.size() / 4, 4);
    cage.groups.assign(cage.counts.size(), 0);
    return cage;
}
const Cage& cage()
{
    static const Cage c = torus_cage();
    return c;
}

// The mesh object that counts its patch tests.
struct CountingMesh : SdsMesh {
    using SdsMesh::intersect_primitive;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override
    {
        ++tests;
        SdsMesh::intersect_primitive(ctx, primitive, raytrace);
    }
    mutable unsigned long long tests = 0;
};
// The base mesh, geometry and (empty) maps of the cage, the mesh objects at
// levels 0 and 3 and their acceleration handles.
struct Ours {
    Ours()
    {
        const Cage& c = cage();
        std::vector<unsigned int> groups(c.counts.size(), 0);
        std::vector<CoreString> names{CoreString("default")};
        base.set(c.vertex_count, view(c.indices), view(c.counts), view(groups), view(names), nullptr);
        CoreArray<F3> positions(unsigned(c.positions.size()));
        for (unsigned i = 0; i < positions.get_count(); ++i) positions[i] = c.positions[i];
        geometry.set(base, positions, CoreArray<F3>(), SdsMeshGeometry::INTERPOLATION_SMOOTH, nullptr);
        maps.set(base, CoreArray<unsigned int>(view(c.counts)), CoreArray<GeometryUvMap>(),
                 CoreArray<GeometryColorMap>(), SdsMeshMaps::INTERPOLATION_ALL_SMOOTHED, nullptr);
        for (unsigned l = 0; l < 2; ++l) {
            meshes[l].set(geometry, maps, LEVELS[l], nullptr);
            gas[l].create(bench_shading::world().eval.get_root(), &meshes[l], &meshes[l], nullptr);
        }
    }
    SdsMeshBase base;
    SdsMeshGeometry geometry;
    SdsMeshMaps maps;
    CountingMesh meshes[2];
    GasGeometry gas[2];
};
const Ours& ours()
{
    static const Ours o;
    return o;
}

// Embree's scenes: the cage as a subdivision surface, or the triangles of
// OpenSubdiv's level-3 limit points; the cage face of each primitive.
struct EmbreeScene {
    explicit EmbreeScene(const bool& subdivision)
    {
        const Cage& c = cage();
        scene = bench_torus::embree_scene(
            bench_rays::device(), subdivision ? RTC_GEOMETRY_TYPE_SUBDIVISION : RTC_GEOMETRY_TYPE_TRIANGLE,
            [&](RTCGeometry g) {
                if (subdivision) {
                    bench_torus::set_subdivision(g, c.positions, c.counts, c.indices, EMBREE_RATE, vertices);
                    return;
                }
                refine();
                rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices.data(), 0,
                                           3 * sizeof(float), vertices.size() / 3);
                rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles.data(), 0,
                                           3 * sizeof(uint32_t), triangles.size() / 3);
            });
    }
    ~EmbreeScene() { rtcReleaseScene(scene); }
    EmbreeScene(const EmbreeScene&) = delete;
    EmbreeScene& operator=(const EmbreeScene&) = delete;

    void refine()
    {
        std::unique_ptr<Far::TopologyRefiner> refiner = sds_osd::create(cage());
        Far::TopologyRefiner::UniformOptions options(3);
        options.fullTopologyInLastLevel = true;  // Limit needs it
        refiner->RefineUniform(options);
        std::vector<sds_osd::Vertex> points = sds_osd::vertices_of(cage().positions);
        Far::PrimvarRefiner primvars(*refiner);
        for (int level = 1; level <= 3; ++level) {
            std::vector<sds_osd::Vertex> next(size_t(refiner->GetLevel(level).GetNumVertices()));
            const sds_osd::Vertex* source = points.data();
            sds_osd::Vertex* target = next.data();
            primvars.Interpolate(level, source, target);
            points.swap(next);
        }
        std::vector<sds_osd::Vertex> limit(points.size());
        {
            const sds_osd::Vertex* source = points.data();
            sds_osd::Vertex* target = limit.data();
            primvars.Limit(source, target);
        }
        for (const sds_osd::Vertex& p : limit) vertices.insert(vertices.end(), {p.x, p.y, p.z});
        vertices.push_back(0.0f);
        const Far::TopologyLevel& last = refiner->GetLevel(3);
        for (int f = 0; f < last.GetNumFaces(); ++f) {
            const Far::ConstIndexArray q = last.GetFaceVertices(f);
            triangles.insert(triangles.end(), {uint32_t(q[0]), uint32_t(q[1]), uint32_t(q[2])});
            triangles.insert(triangles.end(), {uint32_t(q[0]), uint32_t(q[2]), uint32_t(q[3])});
            int face = f;
            for (int level = 3; level > 0; --level) face = refiner->GetLevel(level).GetFaceParentFace(face);
            faces.insert(faces.end(), {face, face});
        }
    }
    // The cage face of a primitive, or -1 for none.
    int face_of(const int& primitive) const
    {
        return primitive < 0 ? -1 : faces.empty() ? primitive : faces[size_t(primitive)];
    }

    std::vector<float> vertices;
    std::vector<uint32_t> triangles;
    std::vector<int> faces;  // per triangle
    RTCScene scene = nullptr;
};
// Level index 0: the subdivision surface; 1: the level-3 triangles.
const EmbreeScene& embree(const int& level)
{
    static const EmbreeScene surface(true);
    static const EmbreeScene triangles(false);
    return level == 0 ? surface : triangles;
}

// The cage face of the nearest hit, or -1, and the distance.
int embree_face(const int& level, const Ray& ray, float& t)
{
    return embree(level).face_of(bench_rays::embree_nearest(embree(level).scene, ray, t));
}

const std::vector<Ray>& rays(const int& which)
{
    static const float eye[3] = {0.3f, 0.4f, 4.0f};
    static const std::vector<Ray> camera = bench_rays::camera_rays(IMAGE, eye, 0.4f, 0.25f);
    // Random directions from where the camera rays meet the level-3 triangles.
    static const std::vector<Ray> random =
        bench_rays::rays_from_hits(camera, 67, [](const Ray& r, float& t) { return embree_face(1, r, t) >= 0; });
    return which == 0 ? camera : random;
}

bench_shading::ShadedBatch& batch()
{
    static bench_shading::ShadedBatch b;
    return b;
}

const char* const LEVEL_NAMES[2] = {"level0", "level3"};
const char* const RAY_NAMES[2] = {"coherent", "incoherent"};

// Patch tests (leaf calls) per ray, per case.
std::map<std::string, double>& patch_tests()
{
    static std::map<std::string, double> counts;
    return counts;
}

void ours_nearest(benchmark::State& state)
{
    const int level = int(state.range(0));
    const int which = int(state.range(1));
    const std::vector<Ray>& set = rays(which);
    const GasGeometry& gas = ours().gas[level];
    const CountingMesh& mesh = ours().meshes[level];
    bench_shading::ShadedBatch& b = batch();
    b.data.get_ctx().m_shading_opacity = 1.0f;
    const CtxEval& eval = bench_shading::world().eval.get_ctx(0);
    CtxShader& traversal = shader();
    const std::string name = std::string(LEVEL_NAMES[level]) + "/" + RAY_NAMES[which];
    double* share = bench_rays::unmeasured_share(name);
    const double passes = double(state.max_iterations) + (share ? 1.0 : 0.0);
    mesh.tests = 0;
    bench_rays::run_ours_nearest(
        state, set,
        [&](const size_t& first, const unsigned& count) {
            b.load(set, first, count, 1);
            // Each ray on its own, as rtcIntersect1 takes it.
            for (unsigned i = 0; i < count; ++i) gas.ray_hit_nearest_static(eval, traversal, b.ray(i));
            benchmark::DoNotOptimize(b.primitive(0));
        },
        [&](const unsigned& i, const Ray& ray) {
            float t = 0.0f;
            return b.primitive(i) == embree_face(level, ray, t);
        },
        share);
    patch_tests()[name] = double(mesh.tests) / (passes * double(set.size()));
}

void embree_nearest_run(benchmark::State& state)
{
    bench_rays::run_embree_nearest(state, embree(int(state.range(0))).scene, rays(int(state.range(1))));
}

// Level (0: level 0, 1: level 3), rays (0 coherent, 1 incoherent).
BENCHMARK(ours_nearest)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(embree_nearest_run)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("sds_mesh");
    for (int l = 0; l < 2; ++l)
        for (int r = 0; r < 2; ++r) {
            const std::string args = "/" + std::to_string(l) + "/" + std::to_string(r);
            reporter.add_pair(std::string(LEVEL_NAMES[l]) + "/" + RAY_NAMES[r], "ours_nearest" + args,
                              "embree_nearest_run" + args);
        }
    const int result = reporter.run(argc, argv);
    bench_rays::print_agreement("sds_mesh/");
    for (const auto& [name, count] : patch_tests())
        std::printf("patch_tests sds_mesh/%s %.3f\n", name.c_str(), count);
    GasObject::destroy_ctx(shader());
    rtcReleaseDevice(bench_rays::device());
    return result;
}
