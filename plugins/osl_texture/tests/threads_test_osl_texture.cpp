// Sixteen render threads shade one OSL texture while the application thread
// runs its recompiling action: the action stops the evaluation (waiting for
// the threads) before it releases what they read, and each thread makes its
// execution context once.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "osl_texture/osl_texture_module.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_osl_bridge/module_osl_texture.h"
#include "qd_osl_bridge/testing/osl_scripted_backend.h"

namespace {

constexpr unsigned int s_threads = 16;

// Compiled shader text with an empty body: it declares a float input and the colour output Cout,
// whose value the scripted backend supplies.
const char* const s_shader =
    "OpenShadingLanguage 1.00\n"
    "shader tex\n"
    "param\tfloat\ta\t0.5\t\t%read{0,0} %write{2147483647,-1}\n"
    "oparam\tcolor\tCout\t0 0 0\t\t%read{2147483647,-1} %write{0,0}\n"
    "code ___main___\nend\n";

// Stopping the evaluation asks the render threads to end and waits for them.
class RenderApp : public OfTestApp {
public:
    std::string root;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    CoreString get_temp_folder() const override { return CoreString(root.c_str()); }
    void stop_evaluation(const bool& wait) override
    {
        OfTestApp::stop_evaluation(wait);
        // Raised before the joins: the render loops end only when they see it, so joining first
        // would wait for ever.
        stop.store(true);
        if (wait)
            for (std::thread& t : threads)
                if (t.joinable()) t.join();
    }
};

class OslTextureThreads : public CoreTempFolderTest {};

TEST_F(OslTextureThreads, RenderThreadsShadeWhileTheActionRecompiles)
{
    OslScriptedBackendScope scope;
    // Differs from the 0 0 0 default in the shader text, so a sample that matches shows that the
    // backend's value came through.
    scope.backend().outputs["Cout"] = OslScriptedSymbol::color(1.0f, 0.5f, 0.25f);
    RenderApp app;
    app.root = temp_path("app");
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreVector<OfClass*> classes;
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 1u);
    OfObject* object = app.get_factory().add_object("tex", "OslTexture");
    ASSERT_NE(object, nullptr);
    ModuleOslTexture* module = dynamic_cast<ModuleOslTexture*>(object->get_module());
    ASSERT_NE(module, nullptr);
    const std::string source = temp_path("tex.oso");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is compiled.
    std::ofstream(source) << s_shader;
    ASSERT_TRUE(module->compile_shader(CoreString(source.c_str()), false, CoreVector<CoreString>()));

    {
        CtxEvalShaders eval(app.get_factory(), s_threads);
        std::vector<std::unique_ptr<CtxEval>> contexts;
        // Sized once, as the fragments are given pointers to the elements and growing the vector
        // could move them.
        std::vector<GeometryIntersection> intersections(s_threads);
        for (unsigned int k = 0; k < s_threads; ++k) {
            contexts.push_back(std::make_unique<CtxEval>(module, eval.get_ctx(k), false));
            eval.get_shader(k).m_fragment->set_intersection(&intersections[k]);
        }
        OslTexturePlugin::pre_evaluate(*object, *contexts[0], eval.get_shader(0));
        ASSERT_EQ(module->get_status(), 1);

        std::atomic<unsigned int> started{0};
        // Each thread writes its own element, so plain integers do; they are read after the joins.
        std::vector<unsigned int> shaded(s_threads, 0), wrong(s_threads, 0);
        for (unsigned int k = 0; k < s_threads; ++k) {
            app.threads.emplace_back([&, k] {
                // Counts the thread in before its first sample; the main thread holds the action
                // back until all sixteen are in.
                started.fetch_add(1);
                // At least one sample each, then until the evaluation stops.
                do {
                    TextureOutput output;
                    if (OslTexturePlugin::evaluate(*object, *contexts[k], eval.get_shader(k), output)) {
                        ++shaded[k];
                        if (!(output.m_color == RUzuzVec4<float>(1.0f, 0.5f, 0.25f, 1.0f))) ++wrong[k];
                    } else {
                        ++wrong[k];
                    }
                } while (!app.stop.load());
            });
        }
        while (started.load() < s_threads) std::this_thread::yield();
        // Called with the threads in their loops; the joins in RenderApp::stop_evaluation let the
        // tallies below be read without locks.
        EXPECT_EQ(object->call_action(CoreString("force_compilation"), nullptr), 1);
        EXPECT_EQ(module->get_status(), 5);
        for (unsigned int k = 0; k < s_threads; ++k) {
            // Holds even for a thread that first looks at the flag after it was raised, as the
            // loop tests it at the end of a pass.
            EXPECT_GE(shaded[k], 1u) << k;
            EXPECT_EQ(wrong[k], 0u) << k;
        }
        // One execution context per thread, however many samples it shaded.
        unsigned int made = 0;
        for (const std::string& call : scope.backend().get_calls()) made += call == "create_thread_info" ? 1 : 0;
        EXPECT_EQ(made, s_threads);
        EXPECT_EQ(scope.backend().thread_infos, static_cast<int>(s_threads));
        // The intersections are destroyed before eval, being declared after it, so its fragments
        // must let go of them here.
        for (unsigned int k = 0; k < s_threads; ++k) eval.get_shader(k).m_fragment->set_intersection(nullptr);
    }
    // Comes after the block, whose contexts were built on this object's module.
    app.get_factory().remove_all_objects();
}

}  // namespace
