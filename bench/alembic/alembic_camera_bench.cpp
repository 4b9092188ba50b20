// abc_camera/zoom: 10^6 zoom factors at shutter times through the camera
// wrapper (motion blur on, the module's flags set, two stored shapes), on 8
// threads, against the same interpolation computed from a plain array of
// the two shapes on as many threads.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_alembic_tools/abc_tools_camera_wrapper.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_of/testing/of_test_app.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

// With 8 threads each one takes 125,000 of the calls, so both benchmarks do the same fixed amount
// of work in an iteration.
constexpr int s_calls = 1000000;
constexpr int s_threads = 8;

// The wrapper is converted to its base pointer before it becomes void*. destroy_wrapper and Scene
// cast the void* back to AbcToolsObjectWrapper*, and a void* may only be cast back to the pointer
// type it was made from.
void* create_wrapper(const OfObject& object)
{
    return static_cast<AbcToolsObjectWrapper*>(new AbcToolsCameraWrapper(const_cast<OfObject&>(object), nullptr));
}
bool destroy_wrapper(const OfObject&, void* data)
{
    delete static_cast<AbcToolsObjectWrapper*>(data);
    return true;
}

G::CameraSample lens(double focal, double h, double v)
{
    G::CameraSample sample;
    sample.setFocalLength(focal);
    sample.setHorizontalAperture(h);
    sample.setVerticalAperture(v);
    return sample;
}

// The members are declared so that app is built first and outlives the context made from its
// factory. The constructor writes the archive, sets up the camera object over it, then copies the
// two resulting shapes for array_zoom, so both benchmarks interpolate the same numbers.
struct Scene {
    std::string path;
    OfTestApp app;
    OfObject* object = nullptr;
    AbcToolsCameraWrapper* camera = nullptr;
    CtxMotionBlur blur;
    std::unique_ptr<CtxEval> context;
    unsigned int key = 0;
    RayGeneratorCameraPerspective::Shape shapes[2];
    Scene()
    {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/alembic_camera_bench_" + std::to_string(getpid()) +
               ".abc";
        {
            // The inner block closes the archive at its end; the file is complete only then, and
            // the camera opens it further down.
            Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), path);
            // One second a sample, starting at 1.0: the two lenses set below lie at times 1.0 and
            // 2.0, the same range given to the camera as its deformation start and end.
            const uint32_t sampling = archive.addTimeSampling(Abc::TimeSampling(1.0, 1.0));
            G::OXform rig(archive.getTop(), "rig");
            G::OCamera camera_object(rig, "camera", sampling);
            camera_object.getSchema().set(lens(35.0, 3.6, 2.4));
            camera_object.getSchema().set(lens(50.0, 2.4, 1.2));
        }
        AbcInput::init(&app);
        // At one frame a second, frame numbers and archive times in seconds are the same numbers.
        app.get_factory().get_time().set_fps(1.0);
        // Static storage keeps the table alive after the constructor returns.
        static ModuleObjectCallbacks table;
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleSceneItem>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        table.create_module_data = &create_wrapper;
        table.destroy_module_data = &destroy_wrapper;
        // The callbacks are put on the class before the object is added, as the module data that
        // create_wrapper makes is read from the object straight afterwards.
        if (OfClass* cls = app.get_factory().get_classes().add_from_cid(abc_scene_test::get_class_cid("CameraAlembic")))
            cls->set_callbacks(table);
        object = app.get_factory().add_object("cam", "CameraAlembic");
        camera = dynamic_cast<AbcToolsCameraWrapper*>(static_cast<AbcToolsObjectWrapper*>(object->get_module_data()));
        camera->set_files(AbcFileList(CoreString(path.c_str())), "/rig/camera");
        camera->set_deformed(true);
        camera->set_file_deformation_start_time(1.0);
        camera->set_file_deformation_end_time(2.0);
        // 1.5 is halfway between the two samples, and it is also the frame given to the blur and
        // to the zoom call.
        camera->set_object_time(1.5);
        camera->set_shape(0.045, 1.0, 0.03, 0.02, 0.0, 0.0);
        camera->set_fit_mode(RayGeneratorCameraPerspective::FIT_MODE_REMAP);
        if (auto* item = dynamic_cast<ModuleSceneItem*>(object->get_module())) item->set_item_flags(2u | 4u);
        // The key is made from the same three values as the blur below, and the destructor removes
        // it by the stored number.
        key = CtxMotionBlur::make_key(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5);
        CtxMotionBlur::insert_key(app, key);
        blur.init(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5, 1.5, 1.0);
        context = std::make_unique<CtxEval>(app.get_factory(), s_threads);
        context->set_motion_blur(&blur);
        const auto data = camera->get_motion_data();
        // A wrong count is reported but does not stop the run; the second bound of the loop keeps
        // it from reading past the shapes that exist.
        if (data->shapes.get_count() != 2) std::fputs("no motion data\n", stderr);
        for (unsigned int i = 0; i < 2 && i < data->shapes.get_count(); ++i) shapes[i] = data->shapes[i];
    }
    // The context lets go of the blur before it is freed, the objects go while AbcInput still
    // exists, and the file is deleted last.
    ~Scene()
    {
        context->set_motion_blur(nullptr);
        context.reset();
        CtxMotionBlur::remove_key(key);
        app.get_factory().remove_all_objects();
        AbcInput::destroy();
        std::remove(path.c_str());
    }
};

// Built on the first call and shared by both benchmarks; main makes that call, so the setup is not
// timed.
Scene& scene()
{
    static Scene s;
    return s;
}

// Thread t takes the indices t, t + 8, t + 16 and so on, which splits the calls without a shared
// counter. The threads refer to body and are joined before the function returns, so the reference
// stays valid.
template <class Body>
void on_threads(const Body& body)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < s_threads; ++t)
        threads.emplace_back([&, t] {
            double sum = 0.0;
            // Times run from -0.5 to 0.499 in steps of 0.001. As 1000 is a multiple of 8, a thread
            // meets the same 125 times again and again: thread 0 starts with -0.5, -0.492, -0.484.
            for (int i = t; i < s_calls; i += s_threads) sum += body(-0.5 + (i % 1000) * 0.001);
            // Without a use of the sum the compiler could drop the calls being measured.
            benchmark::DoNotOptimize(sum);
        });
    for (std::thread& thread : threads) thread.join();
}

void wrapper_zoom(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        on_threads([&s](const double& time) {
            double x = 0, y = 0;
            s.camera->get_image_zoom_factors(*s.object, *s.context, 1.5, x, y, time);
            return x + y;
        });
    }
}

void array_zoom(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        on_threads([&s](const double& time) {
            // The same span search, blend and remap of a plain pair of shapes.
            const double w = time + 0.5 < 0.0 ? 0.0 : (time + 0.5 > 1.0 ? 1.0 : time + 0.5);
            const RayGeneratorCameraPerspective::Shape& a = s.shapes[0];
            const RayGeneratorCameraPerspective::Shape& b = s.shapes[1];
            // A time of 0.25 gives w = 0.75, so the result takes a quarter of the first shape and
            // three quarters of the second.
            const double focal = (1 - w) * a.focal_length + w * b.focal_length;
            const double h = (1 - w) * a.film_size[0] + w * b.film_size[0];
            const double v = (1 - w) * a.film_size[1] + w * b.film_size[1];
            // A focal length near zero gives 0 instead of a division by it.
            return focal > 1e-8 ? h / focal + v / focal : 0.0;
        });
    }
}

}  // namespace

// The work is done on spawned threads, so wall time is measured; the CPU time of the calling
// thread would mostly miss it.
BENCHMARK(wrapper_zoom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(array_zoom)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("abc_camera");
    // The second and third strings are the names under which BENCHMARK registers the functions, so
    // renaming a function means changing them too.
    reporter.add_pair("zoom", "wrapper_zoom", "array_zoom");
    scene();
    return reporter.run(argc, argv);
}
