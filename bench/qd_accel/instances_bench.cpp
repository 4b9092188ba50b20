// Two-level instancing against Embree 3 in one run: 1,000 instances of 10
// displaced spheres of 10^5 triangles each, placed with random rotations
// and scales on a 10 x 10 x 10 lattice.
// - Build: GasGeometryPack::create over the instances (the 10 handles of the
//   meshes built on the application's workers) and GasSceneTree::create
//   over the one scene object that shows the pack, against rtcCommitScene of
//   the 10 mesh scenes and of the scene of 1,000 RTC_GEOMETRY_TYPE_INSTANCE
//   geometries; both at medium quality on every hardware thread, the
//   meshes' acceleration made in the timed loop on both sides.
// - Nearest hits: the scene tree's nearest query (one ray per query, down
//   through the pack into each instance's handle) against rtcIntersect1 on
//   the instance scene, for coherent camera rays (512 x 512) and incoherent
//   rays (random directions from the camera rays' hits), in batches of 1024
//   filled inside the timed loop on both sides. An untimed first pass builds
//   the handles' cells and gives the share of rays whose nearest (instance,
//   primitive) agrees.
// Embree is a benchmark peer only.

#include <embree3/rtcore.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "accel_bench_sphere.h"
#include "bench_report/bench_rays.h"
#include "bench_report/bench_report.h"
#include "bench_report/bench_shading.h"
#include "qd_accel/gas_geometry_pack.h"
#include "qd_accel/gas_scene_tree.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

constexpr unsigned IMAGE = 512;
constexpr unsigned MESHES = 10, INSTANCES = 1000, SIDE = 10;
constexpr unsigned ROWS = 100, COLUMNS = 500;  // 10^5 triangles
using bench_rays::Ray;
using bench_rays::device;
using bench_shading::world;

typedef RUzuzMatrix4x4<double> M4;

// Sphere k, displaced by its own frequencies, as triangles.
struct Mesh : accel_bench::DisplacedSphere {
    explicit Mesh(const unsigned& k) : DisplacedSphere(ROWS, COLUMNS, 0.08, 3.0 + k, 2.0 + k, false) {}
    RTCScene embree_scene() const { return DisplacedSphere::embree_scene(device()); }
};

// The instances: mesh k = i % 10 on lattice point i, turned about a random
// axis, scaled 0.3 - 0.45.
struct Instances {
    Instances()
    {
        for (unsigned k = 0; k < MESHES; ++k) meshes.push_back(std::make_unique<Mesh>(k));
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> unit(-1, 1), scale(0.3, 0.45), angle(0, 6.283185307178);
        for (unsigned i = 0; i < INSTANCES; ++i) {
            RUzuzVec3<double> axis(unit(rng), unit(rng), unit(rng));
            axis = axis * (1.0 / std::sqrt(axis.dot(axis)));
            const double a = angle(rng), s = scale(rng), c = std::cos(a), n = std::sin(a), t = 1 - c;
            const double x = axis.x, y = axis.y, z = axis.z;
            M4 m(s * (t * x * x + c), s * (t * x * y - n * z), s * (t * x * z + n * y), double(i % SIDE) - 4.5,
                 s * (t * x * y + n * z), s * (t * y * y + c), s * (t * y * z - n * x), double(i / SIDE % SIDE) - 4.5,
                 s * (t * x * z - n * y), s * (t * y * z + n * x), s * (t * z * z + c), double(i / SIDE / SIDE) - 4.5,
                 0, 0, 0, 1);
            matrices.push_back(m);
            inverses.push_back(m.inverse());
            geometry_indices.push_back(i % MESHES);
            offsets.push_back(0);
        }
        for (const auto& m : meshes) geometries.push_back(&m->mesh);
    }
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<GeometryObject*> geometries;
    std::vector<M4> matrices, inverses;
    std::vector<unsigned> geometry_indices, offsets;
};
const Instances& instances()
{
    static const Instances i;
    return i;
}

// The scene object that shows a pack: its queries and sub-boxes are the pack's.
class PackObject : public ModuleSceneObject {
public:
    double get_geometry_count() const override { return 1.0; }
    double get_primitive_count() const override { return 1.0; }
    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const override
    {
        pack->ray_hit_static(eval, shader, ctx);
    }
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const override
    {
        pack->ray_hit_nearest_static(eval, shader, ctx);
    }
    const GasGeometryPack* pack = nullptr;
};

void pack_indices(const ModuleSceneObject& o, GeometryOverride*, CoreVector<unsigned int>& nodes, const float& threshold)
{
    static_cast<const PackObject&>(o).pack->get_island_nodes(nodes, threshold);
}
void pack_bboxes(const ModuleSceneObject& o, GeometryOverride*, const CoreBasicArray<unsigned int>& nodes,
                 RUzuzBbox3<float>* out)
{
    static_cast<const PackObject&>(o).pack->get_node_bboxes(nodes, out);
}

// Ours: the pack and the scene tree over its one object.
struct Ours {
    Ours()
    {
        table.create_module = &ModuleObjectCallbacks::create_module_of<PackObject>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        table.get_sub_bbox_indices = &pack_indices;
        table.get_sub_bboxes = &pack_bboxes;
        OfObjectFactory& factory = world().eval.get_factory();
        factory.get_classes().add("BenchPackObject", "", 0)->set_callbacks(table);
        OfObject* o = factory.add_object("bench_pack", "BenchPackObject");
        object = dynamic_cast<PackObject*>(o->get_module());
        object->pack = &pack;
        build(pack, tree);
    }
    void build(GasGeometryPack& p, GasSceneTree& t)
    {
        const Instances& in = instances();
        auto view = [](const auto& v) {
            typedef typename std::remove_const_t<std::remove_reference_t<decltype(v)>>::value_type T;
            return CoreBasicArray<T>(const_cast<T*>(v.data()), unsigned(v.size()));
        };
        OfApp& app = world().eval.get_factory().get_application();
        p.create(app, view(in.geometries), view(in.geometries), view(in.geometry_indices), view(in.geometry_indices),
                 view(in.offsets), view(in.matrices), view(in.inverses), CoreBasicArray<bool>(),
                 CoreBasicArray<GasGeometryPack::PreHitCallback>(), false, nullptr);
        object->pack = &p;
        ModuleSceneObject* objects[1] = {object};
        t.create(app, CoreBasicArray<ModuleSceneObject*>(objects, 1), nullptr);
        object->pack = &pack;
    }
    ModuleSceneObjectCallbacks table;
    PackObject* object = nullptr;
    GasGeometryPack pack;
    GasSceneTree tree;
};
Ours& ours()
{
    static Ours o;
    return o;
}

// Embree: the mesh scenes and the instance scene over them.
struct Embree {
    Embree()
    {
        const Instances& in = instances();
        for (const auto& m : in.meshes) meshes.push_back(m->embree_scene());
        top = rtcNewScene(device());
        rtcSetSceneBuildQuality(top, RTC_BUILD_QUALITY_MEDIUM);
        for (unsigned i = 0; i < INSTANCES; ++i) {
            RTCGeometry g = rtcNewGeometry(device(), RTC_GEOMETRY_TYPE_INSTANCE);
            rtcSetGeometryInstancedScene(g, meshes[in.geometry_indices[i]]);
            float xfm[12];
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned c = 0; c < 4; ++c) xfm[r * 4 + c] = float(in.matrices[i].m[r][c]);
            rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, xfm);
            rtcCommitGeometry(g);
            rtcAttachGeometryByID(top, g, i);
            rtcReleaseGeometry(g);
        }
        rtcCommitScene(top);
    }
    ~Embree()
    {
        rtcReleaseScene(top);
        for (RTCScene s : meshes) rtcReleaseScene(s);
    }
    Embree(const Embree&) = delete;
    Embree& operator=(const Embree&) = delete;
    std::vector<RTCScene> meshes;
    RTCScene top;
};
const Embree& embree()
{
    static const Embree e;
    return e;
}

// The nearest instance and primitive, or (-1, -1).
std::pair<int, int> embree_nearest(const Ray& ray, float& t)
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit hit = bench_rays::embree_ray_hit(ray);
    rtcIntersect1(embree().top, &context, &hit);
    t = hit.ray.tfar;
    if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID) return {-1, -1};
    return {int(hit.hit.instID[0]), int(hit.hit.primID)};
}

const std::vector<Ray>& rays(const int& which)
{
    static const float eye[3] = {0.3f, 0.4f, 12.0f};
    static const std::vector<Ray> camera = bench_rays::camera_rays(IMAGE, eye, 0.45f, 0.0f);
    static const std::vector<Ray> incoherent = bench_rays::rays_from_hits(
        camera, 11, [](const Ray& r, float& t) { return embree_nearest(r, t).first >= 0; });
    return which == 0 ? camera : incoherent;
}

// The nearest (instance, primitive) of ray i, or (-1, -1).
std::pair<int, int> nearest_hit(const bench_shading::ShadedBatch& batch, const unsigned& i)
{
    const GeometryIntersection* first = batch.map.get_path(i).m_first;
    if (!first) return {-1, -1};
    return {int(first->get_object_desc().local_geometry_index), int(first->get_primitive_id())};
}

const char* const RAY_NAMES[2] = {"coherent", "incoherent"};

void ours_build(benchmark::State& state)
{
    Ours& o = ours();
    for (auto _ : state) {
        GasGeometryPack pack;
        GasSceneTree tree;
        o.build(pack, tree);
        benchmark::DoNotOptimize(tree.get_primitive_count());
    }
}

void embree_build(benchmark::State& state)
{
    for (auto _ : state) {
        Embree e;
        benchmark::DoNotOptimize(e.top);
    }
}

void ours_nearest(benchmark::State& state)
{
    const int which = int(state.range(0));
    const std::vector<Ray>& set = rays(which);
    const GasSceneTree& tree = ours().tree;
    static bench_shading::ShadedBatch batch;
    const std::string name = RAY_NAMES[which];
    bench_rays::run_ours_nearest(
        state, set,
        [&](const size_t& first, const unsigned& count) {
            batch.load(set, first, count, 1);
            batch.nearest(tree, count);
            benchmark::DoNotOptimize(batch.primitive(0));
        },
        [&](const unsigned& i, const Ray& ray) {
            float t = 0.0f;
            return nearest_hit(batch, i) == embree_nearest(ray, t);
        },
        bench_rays::unmeasured_share(name));
}

void embree_nearest_run(benchmark::State& state)
{
    bench_rays::run_embree_nearest(state, embree().top, rays(int(state.range(0))));
}

BENCHMARK(ours_build)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(embree_build)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ours_nearest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(embree_nearest_run)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("accel_instances");
    reporter.add_pair("build", "ours_build", "embree_build");
    for (int r = 0; r < 2; ++r)
        reporter.add_pair(std::string("nearest/") + RAY_NAMES[r], "ours_nearest/" + std::to_string(r),
                          "embree_nearest_run/" + std::to_string(r));
    const int result = reporter.run(argc, argv);
    bench_rays::print_agreement("accel_instances/nearest/");
    rtcReleaseDevice(device());
    return result;
}
