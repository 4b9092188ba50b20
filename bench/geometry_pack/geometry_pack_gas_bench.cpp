// The acceleration structure of a geometry pack against Embree 3 in one run,
// on the same 10^6 triangles (a displaced sphere of 500 x 1000 cells, two
// triangles each, not subdivided: its tessellation is the smoothed mesh).
// - Build: the structure stage's builder (GasGeometryPack::create over the
//   object's tessellations, the geometry's handle built on the
//   application's workers) against rtcCommitScene at medium quality on a
//   device of every hardware thread, made in the timed loop on both sides.
// - Nearest hits: the pack's nearest query (ray_hit_nearest of the class,
//   one ray per query, through the structure into the geometry's handle)
//   against rtcIntersect1, for coherent camera rays (1024 x 1024) and
//   incoherent rays (random directions from the camera rays' hits), in
//   batches of 1024 filled inside the timed loop on both sides. An untimed
//   first pass builds the cells the rays reach and gives the share of rays
//   whose nearest primitive agrees.
//
//     ratio gas_build/1M                      our build / rtcCommitScene
//     ratio ray_nearest/<coherent|incoherent> our nearest hits / rtcIntersect1
// Embree is a benchmark peer only.

#include <embree3/rtcore.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_rays.h"
#include "bench_report/bench_report.h"
#include "bench_report/bench_shading.h"
#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_module.h"
#include "qd_accel/accel_bench_sphere.h"
#include "qd_accel/gas_geometry_pack.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules/module_stage_source.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "testing/scene_object_class_text.h"

namespace {

namespace B = GeometryPackBuilders;
typedef ModuleGeometryPack M;
using bench_rays::Ray;

// QD_BENCH_GAS_IMAGE gives a smaller image (e.g. 256) for counting
// instructions under callgrind.
unsigned image_size()
{
    const char* text = std::getenv("QD_BENCH_GAS_IMAGE");
    const long size = text ? std::strtol(text, nullptr, 10) : 0;
    return size > 0 && size <= 4096 ? unsigned(size) : 1024u;
}
constexpr unsigned ROWS = 500, COLUMNS = 1000;  // 10^6 triangles

// The fur stages are the scene's geometries as they are (a sphere has no
// curves to turn into tubes).
class FurAsGeometry : public ModuleStageSource {
public:
    explicit FurAsGeometry(ModuleStagesSource& source) : m_source(source) { install(this); }
    ~FurAsGeometry() override { install(&m_source); }
    FurAsGeometry(const FurAsGeometry&) = delete;
    FurAsGeometry& operator=(const FurAsGeometry&) = delete;
    bool supply(ModuleObject& module, const int& id, void* user, ResourceData*& data, bool& owned) override
    {
        if (id != M::RESOURCE_ID_FUR && id != M::RESOURCE_ID_FUR_DEFORMED)
            return m_source.supply(module, id, user, data, owned);
        const auto* scene = dynamic_cast<const GeometrySceneInfo*>(module.get_resource(M::RESOURCE_ID_GEOMETRY));
        if (!scene) return false;
        data = new GeometrySceneInfo(*scene);
        owned = true;
        return true;
    }

private:
    ModuleStagesSource& m_source;
};

// One geometry pack object over the sphere, its stages up to the
// tessellation built before any timing.
struct Pack {
    OfTestApp app;
    ModuleStagesSource& source = ModuleStagesSource::install_default();
    FurAsGeometry fur{source};
    accel_bench::DisplacedSphere sphere{ROWS, COLUMNS, 0.05, 12.0, 9.0, false};
    std::unique_ptr<GeometrySceneInfo> info;
    OfObject* object = nullptr;

    Pack()
    {
        app.set_project_geometry_subdivision_mode(0);
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        for (const char* const* text = get_scene_object_class_texts(); *text; ++text)
            app.get_factory().get_classes().add_from_cid(*text);
        CoreVector<OfClass*> classes;
        on_register_module(app, classes);
        ResourceBundleManager& manager = source.get_lite_manager(app.get_factory());
        info = std::make_unique<GeometrySceneInfo>(&manager);
        info->init(1, 1, 0, 0);
        info->set_geometry(manager.add_item("sphere", sphere.mesh.get_copy()), "sphere", 0, true, 0);
        info->set_item(0, 0, GeometrySceneInfo::Matrix(), "sphere", "/sphere", true);
        info->build_shading_groups();
        object = app.get_factory().add_object("sphere", "GeometryPack");
        source.set_scene_info(*object, info.get());
        // Every stage the structure is built from.
        if (!module().get_resource(M::RESOURCE_ID_GAS)) std::fprintf(stderr, "geometry_pack_gas_bench: no structure\n");
    }
    ~Pack()
    {
        source.set_scene_info(*object, nullptr);
        app.get_factory().remove_all_objects();
        source.release_lite_manager(app.get_factory());
    }
    Pack(const Pack&) = delete;
    Pack& operator=(const Pack&) = delete;

    ModuleObject& module() const { return *object->get_module(); }
    const GeometrySceneInfo* scene(const int& id) const
    {
        return dynamic_cast<const GeometrySceneInfo*>(module().get_resource(id));
    }
    const GeometryObjectBundle* bundle(const int& id) const
    {
        return dynamic_cast<const GeometryObjectBundle*>(module().get_resource(id));
    }
    // The structure stage's builder over the built tessellations.
    std::unique_ptr<ResourceData> build() const
    {
        return std::unique_ptr<ResourceData>(B::create_gas(
            *object, scene(M::RESOURCE_ID_GEOMETRY), scene(M::RESOURCE_ID_GEOMETRY_DEFORMED),
            bundle(M::RESOURCE_ID_TESSELLATION), bundle(M::RESOURCE_ID_TESSELLATION_DEFORMED), nullptr, nullptr, nullptr));
    }
};
Pack& pack()
{
    static Pack p;
    return p;
}

struct EmbreeScene {
    EmbreeScene() : scene(pack().sphere.embree_scene(bench_rays::device())) {}
    ~EmbreeScene() { rtcReleaseScene(scene); }
    EmbreeScene(const EmbreeScene&) = delete;
    EmbreeScene& operator=(const EmbreeScene&) = delete;
    RTCScene scene;
};
const EmbreeScene& embree()
{
    static const EmbreeScene e;
    return e;
}

const std::vector<Ray>& rays(const int& which)
{
    static const float eye[3] = {0.3f, 0.4f, 3.2f};
    static const std::vector<Ray> camera = bench_rays::camera_rays(image_size(), eye, 0.45f, 0.3f);
    static const std::vector<Ray> incoherent = bench_rays::rays_from_hits(
        camera, 11, [](const Ray& r, float& t) { return bench_rays::embree_nearest(embree().scene, r, t) >= 0; });
    return which == 0 ? camera : incoherent;
}

const char* const RAY_NAMES[2] = {"coherent", "incoherent"};

// A batch traced through the class's nearest query, one ray at a time.
struct PackBatch : bench_shading::ShadedBatch {
    void nearest(OfObject& object, const unsigned& count)
    {
        const CtxEval& eval = owner.eval.get_ctx(0);
        for (unsigned i = 0; i < count; ++i) _ModuleGeometryPackCallbacks_::ray_hit_nearest(object, eval, owner.shader, ray(i));
    }
};

void ours_build(benchmark::State& state)
{
    const Pack& p = pack();
    for (auto _ : state) {
        const std::unique_ptr<ResourceData> gas = p.build();
        benchmark::DoNotOptimize(gas.get());
    }
}

void embree_build(benchmark::State& state)
{
    const accel_bench::DisplacedSphere& sphere = pack().sphere;
    for (auto _ : state) {
        RTCScene scene = sphere.embree_scene(bench_rays::device());
        benchmark::DoNotOptimize(scene);
        rtcReleaseScene(scene);
    }
}

void ours_nearest(benchmark::State& state)
{
    const int which = int(state.range(0));
    const std::vector<Ray>& set = rays(which);
    OfObject& object = *pack().object;
    static PackBatch batch;
    bench_rays::run_ours_nearest(
        state, set,
        [&](const size_t& first, const unsigned& count) {
            batch.load(set, first, count, 1);
            batch.nearest(object, count);
            benchmark::DoNotOptimize(batch.primitive(0));
        },
        [&](const unsigned& i, const Ray& ray) {
            float t = 0.0f;
            return batch.primitive(i) == bench_rays::embree_nearest(embree().scene, ray, t);
        },
        bench_rays::unmeasured_share(RAY_NAMES[which]));
}

void embree_nearest_run(benchmark::State& state)
{
    bench_rays::run_embree_nearest(state, embree().scene, rays(int(state.range(0))));
}

BENCHMARK(ours_build)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(embree_build)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Rays: 0 coherent, 1 incoherent.
BENCHMARK(ours_nearest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(embree_nearest_run)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gas_build");
    reporter.add_pair("1M", "ours_build", "embree_build");
    const int result = reporter.run(argc, argv);
    // The nearest hits are their own bench in the report.
    for (int r = 0; r < 2; ++r) {
        const double ours = reporter.get_seconds("ours_nearest/" + std::to_string(r), bench_report::Measure::PER_ITERATION);
        const double peer =
            reporter.get_seconds("embree_nearest_run/" + std::to_string(r), bench_report::Measure::PER_ITERATION);
        if (ours > 0.0 && peer > 0.0) std::printf("ratio ray_nearest/%s %.3f\n", RAY_NAMES[r], ours / peer);
    }
    bench_rays::print_agreement("ray_nearest/");
    rtcReleaseDevice(bench_rays::device());
    return result;
}
