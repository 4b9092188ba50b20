// The FUR stage of a geometry pack: 100 000 curves of 8 vertices, in 64
// curve meshes (the stage builds one tube piece per curve mesh, each a task
// on the application's workers), turned into fixed tubes (4 segments per
// curve) and adaptive tubes, on 1 to 16 worker threads. No library installed
// here builds tubes from curves, so there is no peer and no ratio: the
// times show how the stage scales with the workers.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_module.h"
#include "qd_appcore/app_base.h"
#include "qd_curve/curve_mesh.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_resources/resource_bundle.h"
#include "qd_system/sys_thread_manager.h"
#include "testing/scene_object_class_text.h"

namespace B = GeometryPackBuilders;
typedef RUzuzVec3<float> F3;

namespace {

constexpr unsigned int CURVES = 100000;
constexpr unsigned int MESHES = 64;
constexpr unsigned int VERTICES = 8;

// count wavy strands standing on a grid, first at first.
std::unique_ptr<CurveMesh> strands(const unsigned int& first, const unsigned int& count)
{
    std::vector<unsigned int> counts(count, VERTICES);
    std::vector<F3> points;
    points.reserve(size_t(count) * VERTICES);
    for (unsigned int c = first; c < first + count; ++c) {
        const float x = float(c % 400) * 0.05f, y = float(c / 400) * 0.05f;
        for (unsigned int v = 0; v < VERTICES; ++v) {
            const float h = float(v) * 0.1f;
            points.push_back(F3(x + 0.02f * std::sin(3.0f * h + float(c)), y + 0.02f * std::cos(2.0f * h), h));
        }
    }
    auto mesh = std::make_unique<CurveMesh>();
    mesh->init(CoreBasicArray<unsigned int>(counts.data(), count), points.data(), nullptr, false);
    return mesh;
}

struct Pack {
    OfTestApp app;
    ModuleStagesSource& source = ModuleStagesSource::install_default();
    std::vector<std::unique_ptr<CurveMesh>> meshes;
    Pack()
    {
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        for (const char* const* text = get_scene_object_class_texts(); *text; ++text)
            app.get_factory().get_classes().add_from_cid(*text);
        CoreVector<OfClass*> classes;
        on_register_module(app, classes);
        for (unsigned int m = 0; m < MESHES; ++m) {
            const unsigned int first = m * CURVES / MESHES, last = (m + 1) * CURVES / MESHES;
            meshes.push_back(strands(first, last - first));
        }
    }
    ~Pack()
    {
        app.get_factory().remove_all_objects();
        source.release_lite_manager(app.get_factory());
    }
    ResourceBundleManager& manager() { return source.get_lite_manager(app.get_factory()); }
    // The curve meshes under keys of their own: nothing is found built.
    std::unique_ptr<GeometrySceneInfo> scene(const int& serial)
    {
        auto info = std::make_unique<GeometrySceneInfo>(&manager());
        info->init(MESHES, MESHES, 0, 0);
        for (unsigned int m = 0; m < MESHES; ++m) {
            const std::string key = "fur" + std::to_string(serial) + ":" + std::to_string(m);
            info->set_geometry(manager().add_item(key.c_str(), meshes[m]->get_copy()), "strands", 0, false, m);
            info->set_item(m, m, GeometrySceneInfo::Matrix(), "strands", "/strands", true);
        }
        return info;
    }
};

} // namespace

int main(int argc, char** argv)
{
    Pack pack;
    SysThreadManager& workers = pack.app.get_thread_manager();
    int serial = 0;
    for (const int mode : {0, 1}) {
        for (const unsigned int threads : {1u, 2u, 4u, 8u, 16u}) {
            const unsigned int used = std::min(threads, workers.get_max_thread_count());
            const std::string name = std::string(mode == 0 ? "fur_fixed/" : "fur_adaptive/") + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), [&, used, mode](benchmark::State& state) {
                workers.set_thread_count(used);
                for (auto _ : state) {
                    state.PauseTiming();
                    const std::unique_ptr<GeometrySceneInfo> info = pack.scene(++serial);
                    OfObject* object = pack.app.get_factory().add_object(("pack" + std::to_string(serial)).c_str(),
                                                                         "GeometryPack");
                    object->get_attribute("tessellation_mode")->set_long(mode);
                    state.ResumeTiming();
                    std::unique_ptr<ResourceData> fur(B::create_geometry_with_tube(*object, info.get()));
                    benchmark::DoNotOptimize(fur.get());
                    state.PauseTiming();
                    fur.reset();
                    pack.app.get_factory().remove_object(*object);
                    state.ResumeTiming();
                }
                state.SetItemsProcessed(int64_t(state.iterations()) * CURVES);
            })->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
        }
    }
    // No peer: the report prints no ratio.
    bench_report::RatioReporter reporter("geometry_pack_fur");
    return reporter.run(argc, argv);
}
