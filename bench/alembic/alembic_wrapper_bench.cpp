// abc_wrapper/on_new_time: 10^4 Alembic-made transforms (half animated
// over 24 frames, half not) moved one frame through their wrappers'
// on_new_time, against the attribute writes it makes ("current_anim_time"
// of the animated half) done directly through the object framework.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_alembic_tools/abc_tools_object_wrapper.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_of/testing/of_test_app.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

// Sets up a test application with 10,000 objects that all refer to one transform archive, then
// times a frame change in two ways: through the wrappers, and by writing the time attribute
// directly. The class callbacks create a BenchWrapper for an object, and Scene keeps plain
// pointers to objects and wrappers in matching order. The callbacks must be on the class before
// the first object is added, because the wrapper is fetched straight after. Both benchmarks step
// through the same 24 frame times.
constexpr int s_objects = 10000;

class BenchWrapper : public AbcToolsObjectWrapper {
public:
    explicit BenchWrapper(OfObject& object) : AbcToolsObjectWrapper(object, nullptr) {}
    void change_object_filenames(const OfAttr&) override {}
};

// The wrapper travels as void*, so it must be cast back to exactly BenchWrapper, as
// destroy_wrapper and Scene do. The const_cast is needed because the callback gets a const object
// while the wrapper takes a mutable one.
void* create_wrapper(const OfObject& object) { return new BenchWrapper(const_cast<OfObject&>(object)); }
bool destroy_wrapper(const OfObject&, void* data)
{
    delete static_cast<BenchWrapper*>(data);
    return true;
}

struct Scene {
    std::string path;
    OfTestApp app;
    std::vector<OfObject*> objects;
    std::vector<BenchWrapper*> wrappers;
    Scene()
    {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/alembic_wrapper_bench_" + std::to_string(getpid()) +
               ".abc";
        {
            Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), path);
            // Sample k lies at (k + 1) / 24 seconds: the first at 1/24, the last at 1.0. The
            // wrappers get the same range below as their file animation times.
            const uint32_t sampling = archive.addTimeSampling(Abc::TimeSampling(1.0 / 24.0, 1.0 / 24.0));
            G::OXform xform(archive.getTop(), "xform", sampling);
            for (int k = 0; k < 24; ++k) {
                G::XformSample sample;
                G::XformOp translate(G::kTranslateOperation, G::kTranslateHint);
                translate.setVector(G::V3d{double(k), 1.0, 2.0});
                sample.addOp(translate);
                xform.getSchema().set(sample);
            }
        }
        AbcInput::init(&app);
        app.get_factory().get_time().set_fps(24.0);
        static ModuleObjectCallbacks table;
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleSceneItem>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        table.create_module_data = &create_wrapper;
        table.destroy_module_data = &destroy_wrapper;
        OfClass* cls = app.get_factory().get_classes().add_from_cid(abc_scene_test::get_class_cid("AbcXform"));
        if (cls) cls->set_callbacks(table);
        const AbcFileList files{CoreString(path.c_str())};
        for (int i = 0; i < s_objects; ++i) {
            OfObject* object = app.get_factory().add_object(("x" + std::to_string(i)).c_str(), "AbcXform");
            BenchWrapper* wrapper = static_cast<BenchWrapper*>(object->get_module_data());
            wrapper->set_files(files, "/xform", "abc_xform=");
            // Even indices are animated, 5,000 of the 10,000. direct_writes relies on this pattern
            // when it steps by 2.
            const bool animated = i % 2 == 0;
            wrapper->set_animated(animated);
            wrapper->set_file_animation_start_time(1.0 / 24.0);
            wrapper->set_file_animation_end_time(1.0);
            objects.push_back(object);
            wrappers.push_back(wrapper);
        }
    }
    ~Scene()
    {
        // Objects go first, while AbcInput is still up, so that their wrappers are gone before
        // AbcInput::destroy. The vectors own nothing, and their pointers must not be used from
        // here on.
        app.get_factory().remove_all_objects();
        AbcInput::destroy();
        std::remove(path.c_str());
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void wrapper_on_new_time(benchmark::State& state)
{
    Scene& s = scene();
    int frame = 0;
    for (auto _ : state) {
        // Runs from 1/24 to 24/24 and then starts again at 1/24, so two successive iterations have
        // different times, also at the wrap.
        const double time = double(1 + frame++ % 24) / 24.0;
        bool changed = false;
        for (BenchWrapper* wrapper : s.wrappers) {
            // on_new_time takes no argument, so the time has to be set on the wrapper first.
            wrapper->set_object_time(time);
            // The call must stand left of ||: on the right it would be skipped for the remaining
            // wrappers once changed is true.
            changed = wrapper->on_new_time() || changed;
        }
        benchmark::DoNotOptimize(changed);
    }
}

void direct_writes(benchmark::State& state)
{
    Scene& s = scene();
    int frame = 0;
    for (auto _ : state) {
        const double time = double(1 + frame++ % 24) / 24.0;
        // The attribute is looked up by name for each write, so the lookup is part of the measured
        // time.
        for (size_t i = 0; i < s.objects.size(); i += 2) s.objects[i]->get_attribute("current_anim_time")->set_double(time, 0);
    }
}

}  // namespace

BENCHMARK(wrapper_on_new_time)->Unit(benchmark::kMillisecond);
BENCHMARK(direct_writes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("abc_wrapper");
    reporter.add_pair("on_new_time", "wrapper_on_new_time", "direct_writes");
    // Builds the scene before the run, so that its objects are not created inside a benchmark
    // function.
    scene();
    return reporter.run(argc, argv);
}
