// The OSL texture plug-in: registration (the class, its presets, the "OSL"
// preferences and statistics logger), the recompiling action, the
// acceleration context chosen for traces, an out-of-range ray type, and the
// failure path of a shader that cannot load.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "osl_texture/osl_texture_module.h"
#include "qd_application/app_object.h"
#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_object.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_osl_bridge/module_osl_texture.h"
#include "qd_osl_bridge/testing/osl_scripted_backend.h"

namespace {

// Holds one float input, a, with the default 0.5, and one colour output, Cout. The tests rely on
// these names: the input shows up on the object as the attribute OSL_a, and Cout as the value of
// OSL_output_name.
const char* const s_shader =
    "OpenShadingLanguage 1.00\n"
    "shader tex\n"
    "param\tfloat\ta\t0.5\t\t%read{0,0} %write{2147483647,-1}\n"
    "oparam\tcolor\tCout\t0 0 0\t\t%read{2147483647,-1} %write{0,0}\n"
    "code ___main___\nend\n";

class TempApp : public OfTestApp {
public:
    // Must be set before the folder is asked for. The fixture fills it ahead of registration.
    std::string root;
    CoreString get_temp_folder() const override { return CoreString(root.c_str()); }
};

// Registers the class with a test application and makes one OslTexture object named tex for the
// test to work on. A failed assertion in SetUp keeps the test body from running, so the bodies use
// object and module without checking them again.
class OslTexturePluginTest : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        app.root = temp_path("app");
        // The key has to be in place before on_register_module. With a different key the class
        // text is refused and classes stays empty, as ARefusedTextRegistersNothingAndSaysSo shows.
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        on_register_module(app, classes);
        ASSERT_EQ(classes.get_count(), 1u);
        object = app.get_factory().add_object("tex", "OslTexture");
        ASSERT_NE(object, nullptr);
        module = dynamic_cast<ModuleOslTexture*>(object->get_module());
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        // The objects go first, while the application, the scripted backend and the temporary
        // folder still exist.
        app.get_factory().remove_all_objects();
        CoreTempFolderTest::TearDown();
    }
    CoreString shader_file()
    {
        // The path is the same on each call, so a test may call this again just to build the
        // message it expects. The temporary stream closes at the end of its statement, so the text
        // is on disk before the path is returned.
        const std::string path = temp_path("tex.oso");
        std::ofstream(path) << s_shader;
        return CoreString(path.c_str());
    }

    // Declared first and therefore destroyed last, which keeps the scripted backend in place while
    // the application goes.
    OslScriptedBackendScope scope;
    TempApp app;
    CoreVector<OfClass*> classes;
    OfObject* object = nullptr;
    ModuleOslTexture* module = nullptr;
};

TEST_F(OslTexturePluginTest, TheClassHasThePlugInsIcon)
{
    ASSERT_NE(classes[0]->get_icon(), nullptr);
    EXPECT_EQ(classes[0]->get_icon(), &get_osl_texture_icon());
}

TEST_F(OslTexturePluginTest, RaysTypeOffersTheEightRayTypes)
{
    const OfAttr* rays = classes[0]->get_attribute(CoreString("rays_type"));
    ASSERT_NE(rays, nullptr);
    // The order matters, because a label's index is also its preset value: Camera is 0 and Baking
    // is 7. That is why the tests below use 9 and 12 as values outside the presets.
    const char* const labels[] = {"Camera", "Shadow", "Gi", "Reflection", "Refraction", "Sss", "Previz", "Baking"};
    ASSERT_EQ(rays->get_preset_count(), 8u);
    for (unsigned int i = 0; i < 8; ++i) {
        EXPECT_EQ(rays->get_preset_label(i), labels[i]) << i;
        EXPECT_EQ(rays->get_preset_value(i), CoreString() + i) << i;
    }
}

TEST_F(OslTexturePluginTest, TheActionRecompilesKeepingInputsWithoutTheHostApplication)
{
    ASSERT_TRUE(module->compile_shader(shader_file(), false, CoreVector<CoreString>()));
    // Differs from the shader's default of 0.5, so a recompilation that reset the input would show
    // up as 0.5 in the check below.
    object->get_attribute(CoreString("OSL_a"))->set_double(3.0);
    // Brings the status to 1 first, so that the 5 read after the action can come from nothing but
    // the action.
    ASSERT_TRUE(module->pre_evaluate(CtxEvalShaders(1).get_root()));
    EXPECT_EQ(module->get_status(), 1);
    CoreLogCapture log;
    const unsigned int stops = app.get_stop_evaluation_count();
    EXPECT_EQ(object->call_action(CoreString("force_compilation"), nullptr), 1);
    EXPECT_EQ(module->get_status(), 5);
    EXPECT_DOUBLE_EQ(object->get_attribute(CoreString("OSL_a"))->get_double(0), 3.0);
    EXPECT_EQ(object->get_attribute(CoreString("OSL_output_name"))->get_string(), "Cout");
    EXPECT_GT(app.get_stop_evaluation_count(), stops);
    // The test application is not an AppObject, so the preferences cannot be read. The action
    // reports that and still returns 1.
    EXPECT_TRUE(log.contains(
        "OSL Texture script module compilation failed to read preferences : app is not an AppObject\n", 2));
}

TEST_F(OslTexturePluginTest, AFailingShaderLeavesTheOutputUntouchedAndSaysSoOnce)
{
    ASSERT_TRUE(module->compile_shader(shader_file(), false, CoreVector<CoreString>()));
    // Set after the compilation, which has to succeed. From here on the backend fails the shader,
    // so the failure falls in the pre-evaluation.
    scope.backend().shader_result = false;
    CtxEvalShaders eval(app.get_factory(), 1);
    const CtxEval ctx(module, eval.get_ctx(0), false);
    ASSERT_NE(ctx.get_eval_data(), nullptr);
    CoreLogCapture log;
    // Marks where the set-up's backend calls end. The count of tries below starts from this index.
    const int builds = static_cast<int>(scope.backend().get_calls().size());
    // Three failing calls on one evaluation context: the message must come once, while the backend
    // must be asked three times.
    for (int i = 0; i < 3; ++i) OslTexturePlugin::pre_evaluate(*object, ctx, eval.get_shader(0));
    unsigned int failures = 0;
    for (const CoreString& text : log.get_texts(2))
        failures += text == CoreString("OSL texture pre-evaluation failure : ") + shader_file() + "\n" ? 1 : 0;
    EXPECT_EQ(failures, 1u);
    // Each evaluation tried again.
    EXPECT_EQ(module->get_status(), 5);
    unsigned int tries = 0;
    const std::vector<std::string> calls = scope.backend().get_calls();
    // rfind with position 0 matches at the start of the text alone, so this adds 1 for each call
    // whose text begins with group_begin.
    for (size_t i = static_cast<size_t>(builds); i < calls.size(); ++i) tries += calls[i].rfind("group_begin", 0) == 0;
    EXPECT_EQ(tries, 3u);

    TextureOutput output;
    // Non-zero values, so that an output cleared on failure would be noticed as well as one
    // overwritten. All of them are exact in binary, which makes the equality check below reliable.
    output.m_color = RUzuzVec4<float>(0.25f, 0.5f, 0.75f, 0.5f);
    EXPECT_FALSE(OslTexturePlugin::evaluate(*object, ctx, eval.get_shader(0), output));
    EXPECT_EQ(output.m_color, RUzuzVec4<float>(0.25f, 0.5f, 0.75f, 0.5f));
}

TEST_F(OslTexturePluginTest, ARaysTypeOutsideTheEightTracesCameraRaysAndSaysSoOnce)
{
    ASSERT_TRUE(module->compile_shader(shader_file(), false, CoreVector<CoreString>()));
    object->get_attribute(CoreString("rays_type"))->set_long(12);
    CtxEvalShaders eval(app.get_factory(), 1);
    const CtxEval ctx(module, eval.get_ctx(0), false);
    CoreLogCapture log;
    OslTexturePlugin::pre_evaluate(*object, ctx, eval.get_shader(0));
    // The second call has the same bad value and must add no second warning.
    OslTexturePlugin::pre_evaluate(*object, ctx, eval.get_shader(0));
    const OslTextureEvalData* data = static_cast<const OslTextureEvalData*>(ctx.get_eval_data());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->ray_type, RUzuzRay::TYPE_CAMERA);
    // The geometries attribute was left unset, so the fallback to camera rays must not report a
    // group.
    EXPECT_FALSE(data->has_group);
    unsigned int warnings = 0;
    for (const CoreString& text : log.get_texts(2))
        warnings += text == "OSL texture 'project://tex' has an unknown rays_type 12: camera rays are traced instead.\n" ? 1 : 0;
    EXPECT_EQ(warnings, 1u) << log.get_all_text().get_data();
}

TEST_F(OslTexturePluginTest, AnObjectMadeAfterAWarnedOneIsWarnedOfItsOwnRaysType)
{
    const CoreString file = shader_file();
    CtxEvalShaders eval(app.get_factory(), 1);
    CoreLogCapture log;
    // Each object in turn, the next made once the last is gone (often at
    // the freed one's address).
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(module->compile_shader(file, false, CoreVector<CoreString>()));
        object->get_attribute(CoreString("rays_type"))->set_long(9);
        const CtxEval ctx(module, eval.get_ctx(0), false);
        OslTexturePlugin::pre_evaluate(*object, ctx, eval.get_shader(0));
        // Repeats the call within the round, so each object has two chances to warn and must use
        // one.
        OslTexturePlugin::pre_evaluate(*object, ctx, eval.get_shader(0));
        app.get_factory().remove_object(*object);
        // The new object takes the same name, so its warning has the same text as the last one's.
        // The module pointer is fetched again below, since the old module went with its object.
        object = app.get_factory().add_object("tex", "OslTexture");
        ASSERT_NE(object, nullptr);
        module = dynamic_cast<ModuleOslTexture*>(object->get_module());
        ASSERT_NE(module, nullptr);
    }
    unsigned int warnings = 0;
    for (const CoreString& text : log.get_texts(2))
        warnings += text == "OSL texture 'project://tex' has an unknown rays_type 9: camera rays are traced instead.\n" ? 1 : 0;
    // Three rounds with one warning each. A warning per call would give 6, and a warning
    // remembered by object name would give 1.
    EXPECT_EQ(warnings, 3u) << log.get_all_text().get_data();
}

// Lends its address as a recognisable GasObject pointer. The test compares that address and does
// not read through it.
int g_group_marker;

// Stands in for a real group: whatever the context passed in, it hands back the marker as the
// acceleration structure, so the test can tell that the texture asked the group.
class TestGroup : public ModuleGroup {
public:
    void get_shading_gas_ctx(const CtxEval&, CtxShader&, CtxGas& gas) const override
    {
        gas.init(reinterpret_cast<const GasObject*>(&g_group_marker), nullptr, nullptr);
    }
};

TEST_F(OslTexturePluginTest, AGroupOfGeometriesGivesTheTracesItsOwnContext)
{
    // Outlives the group object, which the fixture removes.
    static ModuleObjectCallbacks table;
    // The callbacks are set on the class before the object is added, so that add_object builds a
    // TestGroup as its module.
    table.create_module = &ModuleObjectCallbacks::create_module_of<TestGroup>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    app.get_factory().get_classes().add("Group", "", 0)->set_callbacks(table);
    OfObject* group = app.get_factory().add_object("grp", "Group");
    ASSERT_NE(group, nullptr);
    CtxEvalShaders eval(app.get_factory(), 1);
    const CtxEval ctx(module, eval.get_ctx(0), false);
    OslTexturePlugin::pre_evaluate(*object, ctx, eval.get_shader(0));
    // This pointer is fetched once and kept. The second pre-evaluation updates the same structure,
    // so the checks after it see the new values through it.
    const OslTextureEvalData* data = static_cast<const OslTextureEvalData*>(ctx.get_eval_data());
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->has_group);
    EXPECT_EQ(data->gas.get_gas(), nullptr);

    // From no group to a group on the same context: the pre-evaluation must read the setting
    // afresh and replace the null structure checked above.
    object->get_attribute(CoreString("geometries"))->set_object(group);
    OslTexturePlugin::pre_evaluate(*object, ctx, eval.get_shader(0));
    EXPECT_TRUE(data->has_group);
    EXPECT_EQ(data->gas.get_gas(), reinterpret_cast<const GasObject*>(&g_group_marker));
}

TEST(OslTextureRegistration, ARefusedTextRegistersNothingAndSaysSo)
{
    OfTestApp app;
    // Any text other than the right key will do. The suffix guarantees a difference whatever the
    // key is.
    app.set_class_definition_key(CoreString(QD_CLASS_DEFINITION_KEY_TEXT) + "-not-the-key");
    CoreVector<OfClass*> classes;
    CoreLogCapture log;
    on_register_module(app, classes);
    EXPECT_EQ(classes.get_count(), 0u);
    EXPECT_EQ(app.get_factory().get_classes().get(CoreString("OslTexture")), nullptr);
    // Compares the whole list, so a second message at this level would fail the test too.
    EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{CoreString(
                                    "osl_texture: the class factory refused the class-definition text; the class is not registered.\n")});
}

TEST(OslTextureRegistration, TheHostApplicationGetsThePreferencesAndTheLogger)
{
    OslScriptedBackendScope scope;
    // A real AppObject, unlike the application of the fixture above, because the preferences and
    // the logger are registered with the host application.
    AppObject host;
    host.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreVector<OfClass*> classes;
    on_register_module(host, classes);
    ASSERT_EQ(classes.get_count(), 1u);
    const AppPreferences& preferences = host.get_preferences();
    // The variable is expected unexpanded: the preference stores the text as it was given.
    EXPECT_EQ(preferences.get_string_value(CoreString("OSL"), CoreString("include_paths")), "$ORVANTA_BIN_DIR/osl;");
    EXPECT_EQ(preferences.get_long_value(CoreString("OSL"), CoreString("statistics_log_level")), 1);
    const AppItemPreferences* level = preferences.get_item(CoreString("OSL"), CoreString("statistics_log_level"));
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->is_range_enabled());
    EXPECT_TRUE(level->is_ui_range_enabled());
    EXPECT_EQ(level->get_range_min(), 0.0);
    EXPECT_EQ(level->get_range_max(), 10.0);
    EXPECT_EQ(level->get_ui_range_min(), 0.0);
    EXPECT_EQ(level->get_ui_range_max(), 10.0);
    EXPECT_EQ(OslTexturePlugin::log_statistics(host, nullptr), "stats");
    host.get_factory().remove_all_objects();
}

// The host's private folder goes under the test's folder.
class TmpdirScope {
public:
    explicit TmpdirScope(const std::string& folder)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // m_had tells a variable that was unset from one that was set to an empty text, so the
        // destructor can restore either case.
        if (const char* old = std::getenv("TMPDIR")) m_old = old, m_had = true;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TmpdirScope()
    {
        if (m_had) setenv("TMPDIR", m_old.c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    std::string m_old;
    bool m_had = false;
};

TEST(OslTextureAction, EmptyPiecesOfTheIncludePathsNameNoFolder)
{
    OslScriptedBackendScope scope;
    CoreTempFolder folder;
    // Declared before the host, so the variable is already changed when the host is constructed
    // and is restored after the host is destroyed.
    TmpdirScope tmpdir(folder.get_file("tmp"));
    ASSERT_EQ(mkdir(folder.get_file("tmp").c_str(), 0700), 0);
    AppObject host;
    host.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreVector<OfClass*> classes;
    on_register_module(host, classes);
    ASSERT_EQ(classes.get_count(), 1u);
    const std::string inc_a = folder.get_file("inc_a"), inc_b = folder.get_file("inc_b");
    // Splitting inc_a;;inc_b; at the semicolons gives inc_a, an empty piece, inc_b and another
    // empty piece. Two folders must remain.
    ASSERT_TRUE(host.get_preferences().set_string_value(CoreString("OSL"), CoreString("include_paths"),
                                                        CoreString((inc_a + ";;" + inc_b + ";").c_str())));
    OfObject* object = host.get_factory().add_object("tex", "OslTexture");
    ASSERT_NE(object, nullptr);
    ModuleOslTexture* module = dynamic_cast<ModuleOslTexture*>(object->get_module());
    ASSERT_NE(module, nullptr);
    const std::string source = folder.get_file("tex.osl");
    std::ofstream(source) << "shader tex(output color Cout = 0) {}\n";
    // The scripted backend hands this text back as the result of compiling the source, so the
    // source's own content does not decide the outcome.
    scope.backend().compiled_text = s_shader;
    module->compile_shader(CoreString(source.c_str()), false, CoreVector<CoreString>());
    // Forgets the first compilation, so that the entry examined below is the one made by the
    // action.
    scope.backend().compiles.clear();

    EXPECT_EQ(object->call_action(CoreString("force_compilation"), nullptr), 1);
    ASSERT_EQ(scope.backend().compiles.size(), 1u);
    std::vector<std::string> includes;
    for (const std::string& option : scope.backend().compiles[0].options)
        if (option.rfind("-I", 0) == 0) includes.push_back(option);
    // The source's folder, the standard header's, then the two paths given.
    ASSERT_EQ(includes.size(), 4u);
    // An empty piece passed on as a bare -I would raise the count above 4 or shift these two
    // positions.
    EXPECT_EQ(includes[2], "-I" + inc_a);
    EXPECT_EQ(includes[3], "-I" + inc_b);
    EXPECT_EQ(module->get_status(), 5);
    host.get_factory().remove_all_objects();
}

}  // namespace
