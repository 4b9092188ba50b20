// The OSL texture module over compiled-shader fixtures: the attributes made
// from a shader's parameters and kept across recompiles, the output choice,
// the status bits through pre_evaluate against the scripted backend, and the
// inputs baked into the handle or read per sample through accessors.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/texture_output.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_osl_bridge/module_osl_texture.h"
#include "qd_osl_bridge/testing/osl_scripted_backend.h"

// Passes on to param_matching. It stands outside the unnamed namespace because a type inside it
// could not be named by a class in another file.
struct ModuleOslTextureTestAccess {
    static bool param_matching(const OSLShaderParamDesc& d, const OfAttr& a)
    {
        return ModuleOslTexture::param_matching(d, a);
    }
};

namespace {

// The base shader of most tests: one float input, one input of three values and one usable output.
// The defaults are what the new attributes must show.
const char* const s_two_inputs =
    "OpenShadingLanguage 1.00\n"
    "shader tex\n"
    "param\tfloat\ta\t0.5\t\t%read{0,0} %write{2147483647,-1}\n"
    "param\tcolor\tb\t0.1 0.2 0.3\t\t%read{0,0} %write{2147483647,-1}\n"
    "oparam\tcolor\tCout\t0 0 0\t\t%read{2147483647,-1} %write{0,0}\n"
    "code ___main___\nend\n";
// The base shader without b. The shader name and the input a are unchanged, so a recompile that
// keeps matching inputs has one to keep and one to remove.
const char* const s_a_only =
    "OpenShadingLanguage 1.00\n"
    "shader tex\n"
    "param\tfloat\ta\t0.5\t\t%read{0,0} %write{2147483647,-1}\n"
    "oparam\tcolor\tCout\t0 0 0\t\t%read{2147483647,-1} %write{0,0}\n"
    "code ___main___\nend\n";
// The input b keeps its name but goes from a color with three values to a float with one, so a
// match by name alone would be wrong here.
const char* const s_b_retyped =
    "OpenShadingLanguage 1.00\n"
    "shader tex\n"
    "param\tfloat\ta\t0.5\t\t%read{0,0} %write{2147483647,-1}\n"
    "param\tfloat\tb\t0.75\t\t%read{0,0} %write{2147483647,-1}\n"
    "oparam\tcolor\tCout\t0 0 0\t\t%read{2147483647,-1} %write{0,0}\n"
    "code ___main___\nend\n";
// Outputs that exist but cannot be chosen: a string, and a matrix with the sixteen defaults its
// type needs. The shader itself is well formed, so a failure comes from the choice of outputs and
// not from reading the text.
const char* const s_no_usable_output =
    "OpenShadingLanguage 1.00\n"
    "shader tex\n"
    "param\tfloat\ta\t0.5\t\t%read{0,0} %write{2147483647,-1}\n"
    "oparam\tstring\tlabel\t\"x\"\t\t%read{2147483647,-1} %write{0,0}\n"
    "oparam\tmatrix\tM\t1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\t\t%read{2147483647,-1} %write{0,0}\n"
    "code ___main___\nend\n";

// Two outputs that can both be chosen, so that a test can select Cglow and then take it away.
const char* const s_two_outputs =
    "OpenShadingLanguage 1.00\n"
    "shader tex\n"
    "oparam\tcolor\tCout\t0 0 0\t\t%read{2147483647,-1} %write{0,0}\n"
    "oparam\tcolor\tCglow\t0 0 0\t\t%read{2147483647,-1} %write{0,0}\n"
    "code ___main___\nend\n";

// Keeps the compiled files in the test's folder.
class TempApp : public OfTestApp {
public:
    // Empty until SetUp fills it; get_temp_folder reads it on each call, so it has to be set
    // before the first compile.
    std::string root;
    CoreString get_temp_folder() const override { return CoreString(root.c_str()); }
};

// Gives each test an application with one OslTexture object, "tex", its module and a scripted
// backend. Members are destroyed in reverse order: eval, app, table and scope last, so the
// scripted backend is still installed while the application takes its modules down.
class OslTexture : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        // Runs first because temp_path is used on the next line.
        CoreTempFolderTest::SetUp();
        app.root = temp_path("app");
        // The callbacks are filled in and given to the class before add_object, since that call
        // has to create the module that is fetched below.
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleOslTexture>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        app.get_factory().get_classes().add("OslTexture", "", 0)->set_callbacks(table);
        object = app.get_factory().add_object("tex", "OslTexture");
        ASSERT_NE(object, nullptr);
        module = dynamic_cast<ModuleOslTexture*>(object->get_module());
        ASSERT_NE(module, nullptr);
    }
    CoreString shader(const char* name, const char* text)
    {
        const std::string path = temp_path(name);
        // The unnamed stream is destroyed at the end of the statement, which closes the file, so
        // the text is on disk before the path is returned. Writing the same name again replaces
        // the former text.
        std::ofstream(path) << text;
        return CoreString(path.c_str());
    }
    // Uses one file name for each shader text, so a second call in a test acts as a recompile of
    // the same file. keep asks the module to keep the attributes that still match.
    bool compile(const char* text, const bool& keep)
    {
        return module->compile_shader(shader("tex.oso", text), keep, CoreVector<CoreString>());
    }
    // Null when the object has no such attribute. Fetch it again after a compile, which may remove
    // or remake attributes.
    OfAttr* attr(const char* name) { return object->attribute_exists(CoreString(name)); }
    std::vector<std::string> input_names() const
    {
        std::vector<std::string> out;
        for (const OfAttr* a : object->get_group_attributes(CoreString("input"))) out.push_back(a->get_name().get_data());
        return out;
    }
    // rfind from position 0 matches at the start of the record only. "group_begin" therefore
    // counts the groups begun, whatever their names are, and the tests use that number as the
    // number of handle builds.
    int calls_of(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& call : scope.backend().get_calls()) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Declared first so that the scripted backend is in place before the other members are made.
    OslScriptedBackendScope scope;
    // The class keeps the table: it goes after the application that holds the class.
    ModuleObjectCallbacks table;
    TempApp app;
    OfObject* object = nullptr;
    ModuleOslTexture* module = nullptr;
    CtxEvalShaders eval{1};
};

// A first compile makes the inputs, the output choice and the information attributes from the text
// alone; no handle has been built yet.
TEST_F(OslTexture, CompilingMakesInputsOutputChoiceAndInformation)
{
    ASSERT_TRUE(compile(s_two_inputs, false));
    EXPECT_EQ(module->get_status(), 5);
    EXPECT_EQ(input_names(), (std::vector<std::string>{"OSL_a", "OSL_b"}));
    ASSERT_NE(attr("OSL_a"), nullptr);
    EXPECT_EQ(attr("OSL_a")->get_type(), OfAttr::TYPE_DOUBLE);
    // 0.5 is exact in binary, so it survives the way through float. 0.1 and 0.3 do not: 0.1 comes
    // back as about 0.1000000015, hence the tolerance on the values of b.
    EXPECT_DOUBLE_EQ(attr("OSL_a")->get_double(0), 0.5);
    ASSERT_EQ(attr("OSL_b")->get_value_count(true), 3u);
    EXPECT_NEAR(attr("OSL_b")->get_double(0), 0.1, 1e-6);
    EXPECT_NEAR(attr("OSL_b")->get_double(2), 0.3, 1e-6);
    OfAttr* output = attr("OSL_output_name");
    ASSERT_NE(output, nullptr);
    // Cout is the only output, so it is both the one preset and the value selected.
    EXPECT_EQ(output->get_preset_count(), 1u);
    EXPECT_EQ(output->get_preset_value(0u), "Cout");
    EXPECT_EQ(output->get_string(), "Cout");
    EXPECT_FALSE(output->is_hidden());
    ASSERT_NE(attr("OSL_shader_type"), nullptr);
    ASSERT_NE(attr("OSL_shader_name"), nullptr);
    EXPECT_EQ(attr("OSL_shader_name")->get_string(), "tex");
    EXPECT_TRUE(attr("OSL_shader_name")->is_read_only());
    EXPECT_FALSE(attr("OSL_shader_name")->is_saveable());
    EXPECT_FALSE(module->get_compiled_shader_path().is_empty());
    EXPECT_EQ(module->get_shader_filename(), CoreString(temp_path("tex.oso").c_str()));
}

TEST_F(OslTexture, RecompileKeepsMatchingInputsAndRemovesVanishedOnes)
{
    ASSERT_TRUE(compile(s_two_inputs, false));
    // Differs from the shader's default of 0.5, so finding 2.0 after the recompile shows that the
    // attribute was kept and not made anew.
    attr("OSL_a")->set_double(2.0);
    ASSERT_TRUE(compile(s_a_only, true));
    EXPECT_EQ(input_names(), (std::vector<std::string>{"OSL_a"}));
    EXPECT_DOUBLE_EQ(attr("OSL_a")->get_double(0), 2.0);
    EXPECT_EQ(attr("OSL_output_name")->get_string(), "Cout");
    EXPECT_EQ(module->get_status(), 5);
}

TEST_F(OslTexture, RecompileRecreatesARetypedInput)
{
    ASSERT_TRUE(compile(s_two_inputs, false));
    // An edit that must not survive: the new b has one value instead of three, so the attribute is
    // remade with the default 0.75 of the new shader.
    attr("OSL_b")->set_double(0.9, 0);
    ASSERT_TRUE(compile(s_b_retyped, true));
    ASSERT_NE(attr("OSL_b"), nullptr);
    EXPECT_EQ(attr("OSL_b")->get_value_count(true), 1u);
    EXPECT_DOUBLE_EQ(attr("OSL_b")->get_double(0), 0.75);
}

TEST_F(OslTexture, RecompilingAnotherShaderOffersOnlyItsOwnOutputs)
{
    const char* const glow_only =
        "OpenShadingLanguage 1.00\n"
        "shader glow\n"
        "oparam\tcolor\tCglow\t0 0 0\t\t%read{2147483647,-1} %write{0,0}\n"
        "code ___main___\nend\n";
    // Without keep_matching as with it: the former shader's Cout is gone, so
    // it is neither offered nor selected.
    for (const bool keep : {false, true}) {
        // Each pass starts again from a shader whose selected output is Cout, so both values of
        // keep meet the same stale choice.
        ASSERT_TRUE(compile(s_two_inputs, false));
        ASSERT_EQ(attr("OSL_output_name")->get_string(), "Cout");
        ASSERT_TRUE(compile(glow_only, keep)) << keep;
        OfAttr* output = attr("OSL_output_name");
        ASSERT_EQ(output->get_preset_count(), 1u) << keep;
        EXPECT_EQ(output->get_preset_value(0u), "Cglow") << keep;
        EXPECT_EQ(output->get_string(), "Cglow") << keep;
    }
}

// A shader without a usable output counts as failed: the status stays 0 and no compiled path is
// kept. The choice attribute is still made, but it is empty and hidden.
TEST_F(OslTexture, NoUsableOutputHidesTheChoiceAndFails)
{
    CoreLogCapture log;
    EXPECT_FALSE(compile(s_no_usable_output, false));
    EXPECT_EQ(module->get_status(), 0);
    ASSERT_NE(attr("OSL_output_name"), nullptr);
    EXPECT_EQ(attr("OSL_output_name")->get_preset_count(), 0u);
    EXPECT_TRUE(attr("OSL_output_name")->is_hidden());
    EXPECT_TRUE(module->get_compiled_shader_path().is_empty());
    // The second argument is the log level; here level 1 carries the failures, while the tests of
    // warnings read level 2.
    EXPECT_TRUE(log.contains("No valid OSL output parameter for: ", 1));
    EXPECT_TRUE(log.contains(CoreString("OSL shader parameters scan failed for : ") + temp_path("tex.oso").c_str(), 1));
}

TEST_F(OslTexture, AnOslSourceThatFailsToCompileStaysAtStatusZero)
{
    CoreLogCapture log;
    // Makes the scripted compile return false before it writes the "-o" file. The ".osl" source
    // takes this way through the compiler, unlike the ".oso" fixtures.
    scope.backend().compile_result = false;
    const CoreString source = shader("tex.osl", "shader tex() {}\n");
    EXPECT_FALSE(module->compile_shader(source, false, CoreVector<CoreString>()));
    EXPECT_EQ(module->get_status(), 0);
    EXPECT_TRUE(log.contains(CoreString("OSL shader compilation failed for : ") + source + "\n", 1));
    EXPECT_FALSE(module->pre_evaluate(eval.get_root()));
}

TEST_F(OslTexture, ParamMatchingComparesFlagsContainerCountTypeAndHint)
{
    ASSERT_TRUE(compile(s_two_inputs, false));
    const OfAttr& a = *attr("OSL_a");
    // Filled from the real attribute, so it matches by construction. Each case then changes one
    // field of a copy, and a mismatch can only come from that field.
    OSLShaderParamDesc base;
    base.name = "a";
    base.type = a.get_type();
    base.value_count = a.get_value_count(true);
    base.container = a.get_container();
    base.visual_hint = a.get_visual_hint();
    base.flags = static_cast<uint32_t>(a.get_flags());
    struct Case {
        const char* what;
        void (*change)(OSLShaderParamDesc&);
        bool matches;
    };
    // The flags are flipped with ^=, so a case works whether or not the attribute has the flag
    // set. Read-only and private may differ without breaking the match, which keeps a user's
    // change of those from costing the input its value.
    const Case cases[] = {
        {"same", [](OSLShaderParamDesc&) {}, true},
        {"hidden", [](OSLShaderParamDesc& d) { d.flags ^= OfAttr::FLAG_HIDDEN; }, false},
        {"saveable", [](OSLShaderParamDesc& d) { d.flags ^= OfAttr::FLAG_SAVEABLE; }, false},
        {"texturable", [](OSLShaderParamDesc& d) { d.flags ^= OfAttr::FLAG_TEXTURABLE; }, false},
        {"animatable", [](OSLShaderParamDesc& d) { d.flags ^= OfAttr::FLAG_ANIMATABLE; }, false},
        {"slider", [](OSLShaderParamDesc& d) { d.flags ^= OfAttr::FLAG_SLIDER; }, false},
        {"shading variable", [](OSLShaderParamDesc& d) { d.flags ^= OfAttr::FLAG_SHADING_VARIABLE; }, false},
        {"expression", [](OSLShaderParamDesc& d) { d.flags ^= OfAttr::FLAG_ALLOW_EXPRESSION; }, false},
        {"a bit outside the mask", [](OSLShaderParamDesc& d) { d.flags ^= OfAttr::FLAG_READ_ONLY; }, true},
        {"private, outside the mask", [](OSLShaderParamDesc& d) { d.flags ^= OfAttr::FLAG_PRIVATE; }, true},
        {"container", [](OSLShaderParamDesc& d) { d.container = OfAttr::CONTAINER_ARRAY; }, false},
        {"count", [](OSLShaderParamDesc& d) { d.value_count = 3; }, false},
        {"type", [](OSLShaderParamDesc& d) { d.type = OfAttr::TYPE_LONG; }, false},
        {"output", [](OSLShaderParamDesc& d) { d.is_output = true; }, false},
        {"hint", [](OSLShaderParamDesc& d) { d.visual_hint = d.visual_hint + 1; }, false},
    };
    // The descriptor is copied afresh for each case, so changes do not add up.
    for (const Case& c : cases) {
        OSLShaderParamDesc d = base;
        c.change(d);
        EXPECT_EQ(ModuleOslTextureTestAccess::param_matching(d, a), c.matches) << c.what;
    }
}

// Follows the status from never compiled to built and back. dirty_parameters adds 4, so 1 becomes
// 5, and a pre_evaluate that succeeds takes it away again; a fresh compile also leaves 5, which
// makes the first evaluation build the handle.
TEST_F(OslTexture, StatusMovesThroughPreEvaluate)
{
    // Without a compiled shader and without changed parameters there is nothing to build: the call
    // fails and the status stays 0.
    EXPECT_FALSE(module->pre_evaluate(eval.get_root()));
    EXPECT_EQ(module->get_status(), 0);
    ASSERT_TRUE(compile(s_two_inputs, false));
    ASSERT_EQ(module->get_status(), 5);

    EXPECT_TRUE(module->pre_evaluate(eval.get_root()));
    EXPECT_EQ(module->get_status(), 1);
    EXPECT_EQ(calls_of("group_begin"), 1);

    // Nothing changed: re-synchronised, not rebuilt.
    EXPECT_TRUE(module->pre_evaluate(eval.get_root()));
    EXPECT_EQ(module->get_status(), 1);
    EXPECT_EQ(calls_of("group_begin"), 1);

    // Marks the parameters as changed though no value differs; that alone must lead to a second
    // build.
    module->dirty_parameters();
    EXPECT_EQ(module->get_status(), 5);
    EXPECT_TRUE(module->pre_evaluate(eval.get_root()));
    EXPECT_EQ(module->get_status(), 1);
    EXPECT_EQ(calls_of("group_begin"), 2);
}

TEST_F(OslTexture, AFailedBuildKeepsTheParametersDirtySoTheNextEvaluationRetries)
{
    ASSERT_TRUE(compile(s_two_inputs, false));
    // The scripted shader call fails after group_begin has been recorded, so each attempt is
    // counted even though no handle results.
    scope.backend().shader_result = false;
    CoreLogCapture log;
    for (int retry = 1; retry <= 2; ++retry) {
        EXPECT_FALSE(module->pre_evaluate(eval.get_root()));
        // Still 5: the 4 stays set after a failure, and that is what makes the next pass try
        // again.
        EXPECT_EQ(module->get_status(), 5) << retry;
        EXPECT_EQ(calls_of("group_begin"), retry);
    }
    // Each build that failed says so once.
    unsigned int failures = 0;
    // Counts the messages that start with this text. Two attempts must give two, so neither a
    // silent retry nor a doubled message passes.
    for (const CoreString& text : log.get_texts(1)) failures += text.find("OSL shader failed to load :") == 0 ? 1 : 0;
    EXPECT_EQ(failures, 2u);

    // Once the shader loads, the next evaluation builds and keeps it.
    scope.backend().shader_result = true;
    EXPECT_TRUE(module->pre_evaluate(eval.get_root()));
    EXPECT_EQ(module->get_status(), 1);
    EXPECT_EQ(calls_of("group_begin"), 3);
    // With the handle built, one more evaluation must leave the count at 3.
    EXPECT_TRUE(module->pre_evaluate(eval.get_root()));
    EXPECT_EQ(calls_of("group_begin"), 3);
}

// Nothing was compiled, so the status starts at 0 and the change of attributes makes it 4. The
// evaluation then attempts a build with an empty path, fails and leaves 5, and the next one
// attempts it again.
TEST_F(OslTexture, ANeverCompiledTextureWhoseAttributesChangedAsksForAHandleAtEachEvaluation)
{
    // As the class declares it.
    ASSERT_NE(object->add_attribute(CoreString("OSL_output_name"), OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                    OfAttr::VISUAL_HINT_DEFAULT, CoreString("output")),
              nullptr);
    module->dirty_parameters();
    EXPECT_EQ(module->get_status(), 4);
    // Nothing loads from the empty compiled path.
    scope.backend().shader_result = false;
    CoreLogCapture log;
    EXPECT_FALSE(module->pre_evaluate(eval.get_root()));
    EXPECT_EQ(module->get_status(), 5);
    // The record reads "shader", the usage, then the name, so this prefix picks out the loads
    // whose name begins with a slash.
    EXPECT_EQ(calls_of("shader surface /"), 1);
    // The line feed directly after the colon shows that the path in the message is empty.
    EXPECT_TRUE(log.contains("OSL shader failed to load :\n", 1));
    EXPECT_FALSE(module->pre_evaluate(eval.get_root()));
    EXPECT_EQ(calls_of("shader surface /"), 2);
}

// An input without a texture goes into the handle as a fixed value with lockgeom true. One with a
// texture gets lockgeom false and an accessor, through which its value is read for each sample.
TEST_F(OslTexture, UntexturedInputsAreBakedTexturedOnesReadThroughAccessors)
{
    ASSERT_TRUE(compile(s_two_inputs, false));
    // Another value than the default of 0.5, so the check below shows that the attribute's value
    // was baked and not the shader's default. 0.25 is exact in float, which allows the direct
    // comparison.
    attr("OSL_a")->set_double(0.25);
    OfObject* source = app.get_factory().add_object("source", "OslTexture");
    ASSERT_NE(source, nullptr);
    // The source texture is never compiled; being connected is enough for the input to count as
    // textured.
    attr("OSL_b")->set_texture(source, nullptr);
    ASSERT_TRUE(attr("OSL_b")->is_textured(true));
    ASSERT_TRUE(module->pre_evaluate(eval.get_root()));

    const std::vector<OslScriptedParameter> params = scope.backend().parameters;
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].name, "a");
    EXPECT_TRUE(params[0].lockgeom);
    EXPECT_EQ(params[0].floats, std::vector<float>{0.25f});
    EXPECT_EQ(params[1].name, "b");
    EXPECT_FALSE(params[1].lockgeom);

    // Accessors are found by the shader's parameter name: "b" has one, while the attribute name
    // "OSL_b" finds nothing. The input a was baked and has none.
    EXPECT_EQ(module->get_accessor(CoreString("a")), nullptr);
    EXPECT_EQ(module->get_accessor(CoreString("OSL_b")), nullptr);
    const OSLAttributeAccessor* accessor = module->get_accessor(CoreString("b"));
    ASSERT_NE(accessor, nullptr);
    ASSERT_NE(accessor->callback, nullptr);

    // Without a texture callback of its own the evaluator gives the bound values.
    OSLShaderInputState state;
    state.eval = &eval.get_ctx(0);
    state.shader = &eval.get_shader(0);
    RUzuzVec4<float> value;
    ASSERT_TRUE(accessor->callback(accessor->data, &state, value));
    EXPECT_NEAR(value[0], 0.1f, 1e-6);
    EXPECT_NEAR(value[1], 0.2f, 1e-6);
    EXPECT_NEAR(value[2], 0.3f, 1e-6);
    // The input has three values; the fourth component of the result is filled with 1.
    EXPECT_EQ(value[3], 1.0f);
}

TEST_F(OslTexture, AFragmentWithoutARayShadesWithZeroIncidenceAndRayTypeEight)
{
    ASSERT_TRUE(compile(s_two_inputs, false));
    ASSERT_TRUE(module->pre_evaluate(eval.get_root()));
    scope.backend().outputs["Cout"] = OslScriptedSymbol::color(1.0f, 0.5f, 0.25f);
    // Has no object descriptor and comes without a ray, so evaluate must supply values of its own
    // where a ray would give them.
    GeometryIntersection intersection;
    CtxShader& shader = eval.get_shader(0);
    shader.m_fragment->set_intersection(&intersection);
    TextureOutput output;
    // The u and v expected below are each 0.5 higher: 0.25 gives 0.75 and 0.5 gives 1.0.
    output.m_uv = RUzuzVec3<double>(0.25, 0.5, 0.0);
    OSLShaderThreadData* data = module->thread_data_create();
    // What a previous sample left must not survive.
    data->inputs.I = data->inputs.dIdx = data->inputs.dIdy = data->inputs.dPdz = RUzuzVec3<float>(9.0f, 9.0f, 9.0f);
    void* exec = ModuleOslTexture::thread_exec_create();
    const CtxGas gas;
    RUzuzVec3<float> colour(0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(module->evaluate(eval.get_ctx(0), output, shader, *shader.m_fragment, shader.get_volume_ctx(),
                                 shader.m_motion_blur, gas, RUzuzRay::TYPE_SHADOW, exec, data, colour));
    EXPECT_EQ(colour, RUzuzVec3<float>(1.0f, 0.5f, 0.25f));
    const OSLShaderInputs& in = data->inputs;
    const RUzuzVec3<float> zero(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(in.I, zero);
    EXPECT_EQ(in.dIdx, zero);
    EXPECT_EQ(in.dIdy, zero);
    EXPECT_EQ(in.dPdz, zero);
    // A single bit, 1 << 3, for the shader to test. trace_ray_type beside it keeps the renderer's
    // own type, here TYPE_SHADOW.
    EXPECT_EQ(in.raytype, 8);
    EXPECT_EQ(in.trace_ray_type, RUzuzRay::TYPE_SHADOW);
    // The inputs hold the address of gas and not a copy, so gas has to live as long as they are
    // used.
    EXPECT_EQ(in.trace_gas, &gas);
    EXPECT_FLOAT_EQ(in.u, 0.75f);
    EXPECT_FLOAT_EQ(in.v, 1.0f);
    // Set even without a ray, to a default-constructed matrix, so a reader of the state gets no
    // null pointer here.
    ASSERT_NE(in.state.camera_matrix, nullptr);
    EXPECT_EQ(*in.state.camera_matrix, RUzuzMatrix4x4<double>());
    EXPECT_EQ(in.state.object, object);

    // A failed run gives no colour.
    scope.backend().execute_result = false;
    // Reset first, because the colour of the successful run above would otherwise hide what the
    // failed run does to it.
    colour = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(module->evaluate(eval.get_ctx(0), output, shader, *shader.m_fragment, shader.get_volume_ctx(),
                                  shader.m_motion_blur, gas, RUzuzRay::TYPE_CAMERA, exec, data, colour));
    EXPECT_EQ(colour, zero);
    // The fragment belongs to the fixture's evaluator and outlives the local intersection, so the
    // pointer is taken out before this scope ends.
    shader.m_fragment->set_intersection(nullptr);
    ModuleOslTexture::thread_exec_destroy(exec);
    module->thread_data_destroy(data);
}

// A plane whose every point has the surface derivatives (2, 0, 0) and (0, 3, 0).
class DerivativePlane : public GeometryObject {
public:
    // The overrides up to compute_fragment_sample only make the class concrete and describe a
    // single four-edged primitive; the test depends on the sample alone.
    GeometryObject* get_copy() const override { return new DerivativePlane(*this); }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_names; }
    unsigned int get_primitive_count() const override { return 1; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 4; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& box) const override
    {
        box = RUzuzBbox3<double>();
    }
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample& sample) const override
    {
        const RUzuzVec3<double> zero(0.0, 0.0, 0.0);
        // The second and third arguments are the surface derivatives that the cases below start
        // from. Their different lengths and axes, 2 along x and 3 along y, show in a result which
        // of them went into it.
        sample.init_surface(zero, RUzuzVec3<double>(2.0, 0.0, 0.0), RUzuzVec3<double>(0.0, 3.0, 0.0), zero, zero);
    }
    // Empty because the test sets the intersection by hand and casts no ray. The using line that
    // follows keeps the base class's other overloads visible, which this override would hide.
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}
    using GeometryObject::intersect_primitive;

private:
    CoreBasicArray<CoreString> m_names;
};

// The derivatives of the texture coordinates form a 2 by 2 matrix with the determinant du_ds *
// dv_dt - dv_ds * du_dt. Where its size is at most 1e-8 no inverse is taken, and the plane's own
// derivatives reach the shader unchanged.
TEST_F(OslTexture, AJacobianOfDeterminantUpToTheThresholdLeavesTheSurfaceDerivatives)
{
    ASSERT_TRUE(compile(s_two_inputs, false));
    ASSERT_TRUE(module->pre_evaluate(eval.get_root()));
    scope.backend().outputs["Cout"] = OslScriptedSymbol::color(1.0f, 0.5f, 0.25f);
    const DerivativePlane plane;
    GeometryObjectDescriptor desc;
    desc.base_geometry = desc.deformed_geometry = &plane;
    typedef RUzuzVec3<float> F3;
    struct Case {
        const char* name;
        double du_ds, dv_ds, du_dt, dv_dt;
        F3 dpdu, dpdv;
    };
    // The first case gives 1e-8 * 1 - 0 = 1e-8 and the second 0 - 1 * 1e-8 = -1e-8: both lie on
    // the threshold, one on each side of zero, and must not be inverted. At 2e-8 the inverse is
    // used, and the first derivative grows to 2 / 2e-8 = 1e8. For the swapped axes u = 4t and v =
    // 2s, so the u derivative is (0, 3, 0) / 4 = (0, 0.75, 0) and the v derivative (2, 0, 0) / 2 =
    // (1, 0, 0).
    const Case cases[] = {
        {"exactly 1e-8", 1e-8, 0.0, 0.0, 1.0, F3(2.0f, 0.0f, 0.0f), F3(0.0f, 3.0f, 0.0f)},
        {"exactly -1e-8", 0.0, 1.0, 1e-8, 0.0, F3(2.0f, 0.0f, 0.0f), F3(0.0f, 3.0f, 0.0f)},
        {"zero", 0.0, 0.0, 0.0, 0.0, F3(2.0f, 0.0f, 0.0f), F3(0.0f, 3.0f, 0.0f)},
        // Above it the derivatives are carried through the inverse.
        {"2e-8", 2e-8, 0.0, 0.0, 1.0, F3(1e8f, 0.0f, 0.0f), F3(0.0f, 3.0f, 0.0f)},
        {"swapped axes", 0.0, 2.0, 4.0, 0.0, F3(0.0f, 0.75f, 0.0f), F3(1.0f, 0.0f, 0.0f)},
    };
    CtxShader& shader = eval.get_shader(0);
    OSLShaderThreadData* data = module->thread_data_create();
    void* exec = ModuleOslTexture::thread_exec_create();
    const CtxGas gas;
    for (const Case& c : cases) {
        // Puts the case's name into the message of a check that fails inside the loop.
        SCOPED_TRACE(c.name);
        GeometryIntersection intersection;
        intersection.set_object_desc(desc);
        shader.m_fragment->set_intersection(&intersection);
        TextureOutput output;
        // The first two components hold the change of u and v along s, and the next line does the
        // same along t; the third is not used by the cases.
        output.m_duv_ds = RUzuzVec3<double>(c.du_ds, c.dv_ds, 0.0);
        output.m_duv_dt = RUzuzVec3<double>(c.du_dt, c.dv_dt, 0.0);
        RUzuzVec3<float> colour(0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(module->evaluate(eval.get_ctx(0), output, shader, *shader.m_fragment, shader.get_volume_ctx(),
                                     shader.m_motion_blur, gas, RUzuzRay::TYPE_CAMERA, exec, data, colour));
        EXPECT_EQ(data->inputs.dPdu, c.dpdu);
        EXPECT_EQ(data->inputs.dPdv, c.dpdv);
        // The intersection ends with each pass, while the fragment stays for the next one.
        shader.m_fragment->set_intersection(nullptr);
    }
    ModuleOslTexture::thread_exec_destroy(exec);
    module->thread_data_destroy(data);
}

TEST_F(OslTexture, AnInstanceWhoseLocalOutputVanishedIsUnlocalizedWithAWarning)
{
    ASSERT_TRUE(compile(s_two_outputs, false));
    // The instance is made after the compile, so its source already offers both outputs.
    OfObject* instance = app.get_factory().get_default().add_instance(*object, "copy", 0, 0);
    ASSERT_NE(instance, nullptr);
    ModuleOslTexture* instance_module = dynamic_cast<ModuleOslTexture*>(instance->get_module());
    ASSERT_NE(instance_module, nullptr);
    // The instance's own choice of output.
    OfAttr* local = instance->attribute_exists(CoreString("OSL_output_name"));
    // Handles both ways an instance can start out, with the attribute taken from its source or
    // without it; either way it ends up local with a value of its own.
    if (!local)
        local = instance->add_attribute(CoreString("OSL_output_name"), OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                        OfAttr::VISUAL_HINT_DEFAULT, CoreString("output"));
    ASSERT_NE(local, nullptr);
    if (!local->is_local()) local->localize(true, nullptr);
    local->set_string(CoreString("Cglow"));
    ASSERT_TRUE(local->is_local());

    // The source now offers only Cout, but the instance still holds its local "Cglow". The log
    // capture starts after this compile, so it sees the messages of the instance's recompile
    // alone.
    ASSERT_TRUE(compile(s_a_only, true));
    CoreLogCapture log;
    EXPECT_TRUE(instance_module->compile_shader(module->get_shader_filename(), true, CoreVector<CoreString>()));
    EXPECT_FALSE(instance->get_attribute(CoreString("OSL_output_name"))->is_local());
    // The whole list is compared, so a second warning would fail the test as well.
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{CoreString("The OSL instance '") + instance->get_full_name() +
                                                         "' localized output 'Cglow' is no longer available and has "
                                                         "been unlocalized.\n"});
}

// Inputs named after the module's own attributes: each is left out with a
// warning, and the output choice and the information stay the module's.
TEST_F(OslTexture, AnInputNamedAfterTheModulesOwnAttributesIsLeftOutWithAWarning)
{
    // Attribute names are "OSL_" plus the parameter name, so the first three parameters would
    // become OSL_output_name, OSL_shader_type and OSL_shader_name, which the module uses itself.
    // Only a is free.
    const char* const shader_text =
        "OpenShadingLanguage 1.00\n"
        "shader tex\n"
        "param\tstring\toutput_name\t\"x\"\t\t%read{0,0} %write{2147483647,-1}\n"
        "param\tstring\tshader_type\t\"y\"\n"
        "param\tfloat\tshader_name\t0.5\n"
        "param\tfloat\ta\t0.5\n"
        "oparam\tcolor\tCout\t0 0 0\t\t%read{2147483647,-1} %write{0,0}\n"
        "code ___main___\nend\n";
    // The first pass makes the attributes, the second keeps those it finds, and the third meets
    // what a keeping pass left. The warnings must come in each of them.
    for (const bool keep : {false, true, true}) {
        SCOPED_TRACE(keep);
        // A new capture for each pass, so the warnings of the former one are not counted again.
        CoreLogCapture log;
        ASSERT_TRUE(compile(shader_text, keep));
        EXPECT_EQ(module->get_status(), 5);
        EXPECT_EQ(input_names(), std::vector<std::string>{"OSL_a"});
        OfAttr* output = attr("OSL_output_name");
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->get_group_name(), "output");
        EXPECT_EQ(output->get_type(), OfAttr::TYPE_STRING);
        ASSERT_EQ(output->get_preset_count(), 1u);
        EXPECT_EQ(output->get_preset_value(0u), "Cout");
        EXPECT_EQ(output->get_string(), "Cout");
        EXPECT_FALSE(output->is_hidden());
        for (const char* info : {"OSL_shader_type", "OSL_shader_name"}) {
            ASSERT_NE(attr(info), nullptr) << info;
            EXPECT_EQ(attr(info)->get_group_name(), "informations") << info;
            // The shader declares shader_name as a float, so a string type here shows that its
            // parameter did not take the attribute over.
            EXPECT_EQ(attr(info)->get_type(), OfAttr::TYPE_STRING) << info;
            EXPECT_TRUE(attr(info)->is_read_only()) << info;
        }
        EXPECT_EQ(attr("OSL_shader_name")->get_string(), "tex");
        EXPECT_EQ(attr("OSL_shader_type")->get_string(), "shader");
        const CoreString file = module->get_compiled_shader_path();
        std::vector<CoreString> expected;
        for (const char* name : {"output_name", "shader_type", "shader_name"})
            expected.push_back(CoreString("OSL parameter '") + name + "' of " + file +
                               " is not made an attribute: its name \"OSL_" + name +
                               "\" is the texture's own; the shader keeps its default.\n");
        // Both lists are sorted, because the order in which the warnings come is not part of what
        // is tested. The comparison builds a std::string on one side, so it compares the texts and
        // not two addresses.
        std::vector<CoreString> warnings = log.get_texts(2);
        std::sort(warnings.begin(), warnings.end(),
                  [](const CoreString& x, const CoreString& y) { return std::string(x.get_data()) < y.get_data(); });
        std::sort(expected.begin(), expected.end(),
                  [](const CoreString& x, const CoreString& y) { return std::string(x.get_data()) < y.get_data(); });
        EXPECT_EQ(warnings, expected);
    }

    // The handle reads the chosen output and sets only the shader's own input.
    ASSERT_TRUE(module->pre_evaluate(eval.get_root()));
    ASSERT_EQ(scope.backend().renderer_outputs.size(), 1u);
    EXPECT_EQ(scope.backend().renderer_outputs.back(), std::vector<std::string>{"Cout"});
    // The three parameters left out are not passed to the backend either, so the shader runs with
    // its own defaults for them.
    ASSERT_EQ(scope.backend().parameters.size(), 1u);
    EXPECT_EQ(scope.backend().parameters[0].name, "a");
}

TEST_F(OslTexture, OnlyOutputsOfFewerThanFourValuesAreOffered)
{
    // The number of values is the components of an element times the array length: color[2] has 3
    // * 2 = 6 and is left out like float[4] and int[5], while float[3] and a color have 3 and are
    // offered. The unsized float[] is left out although its default has only two values.
    const char* const shader_text =
        "OpenShadingLanguage 1.00\n"
        "shader tex\n"
        "oparam\tfloat[4]\tfour\t0 0 0 0\n"
        "oparam\tcolor[2]\tpair\t0 0 0 0 0 0\n"
        "oparam\tfloat[]\tany\t0 0\n"
        "oparam\tint[5]\tcounts\t0 0 0 0 0\n"
        "oparam\tfloat[3]\tthree\t0 0 0\n"
        "oparam\tint\tcount\t0\n"
        "oparam\tfloat\tf\t0\n"
        "oparam\tcolor\tCout\t0 0 0\n"
        "code ___main___\nend\n";
    ASSERT_TRUE(compile(shader_text, false));
    OfAttr* output = attr("OSL_output_name");
    ASSERT_NE(output, nullptr);
    std::vector<std::string> offered;
    for (unsigned int i = 0; i < output->get_preset_count(); ++i) offered.push_back(output->get_preset_value(i).get_data());
    // Sorted so that the order of the presets does not matter. Capitals come before small letters,
    // which puts "Cout" ahead of "count".
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<std::string>{"Cout", "count", "f", "three"}));

    // A shader whose only numeric outputs are four-value arrays offers none.
    CoreLogCapture log;
    // Having an output is not enough: with only a four-value array to offer, the compile fails
    // just as it does for strings and matrices.
    EXPECT_FALSE(compile("OpenShadingLanguage 1.00\nshader tex\noparam\tfloat[4]\tfour\t0 0 0 0\n"
                         "code ___main___\nend\n",
                         false));
    EXPECT_EQ(attr("OSL_output_name")->get_preset_count(), 0u);
    EXPECT_TRUE(attr("OSL_output_name")->is_hidden());
    EXPECT_TRUE(log.contains("No valid OSL output parameter for: ", 1));
}

// Inputs made on the source before or after an instance exists reach the
// instance, and an input the source loses goes from it too.
TEST_F(OslTexture, AnInstanceHasTheInputsItsSourceGainsAtRunTime)
{
    ASSERT_TRUE(compile(s_a_only, false));
    OfObject* instance = app.get_factory().get_default().add_instance(*object, "copy", 0, 0);
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->attribute_exists(CoreString("OSL_a")), nullptr);
    EXPECT_DOUBLE_EQ(instance->attribute_exists(CoreString("OSL_a"))->get_double(0), 0.5);
    EXPECT_NE(instance->attribute_exists(CoreString("OSL_output_name")), nullptr);

    // The instance already exists here and is not compiled itself, so the new input can reach it
    // only through its source.
    ASSERT_TRUE(compile(s_two_inputs, true));
    const OfAttr* b = instance->attribute_exists(CoreString("OSL_b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->get_group_name(), "input");
    ASSERT_EQ(b->get_value_count(true), 3u);
    EXPECT_NEAR(b->get_double(2), 0.3, 1e-6);
    // Changes the source's value; the instance has none of its own for this input and must show
    // the new one.
    attr("OSL_b")->set_double(0.9, 1);
    EXPECT_NEAR(instance->attribute_exists(CoreString("OSL_b"))->get_double(1), 0.9, 1e-6);

    // Removes the input from the source, after which b must not be used any more; the checks look
    // the attributes up again by name.
    ASSERT_TRUE(compile(s_a_only, true));
    EXPECT_EQ(instance->attribute_exists(CoreString("OSL_b")), nullptr);
    EXPECT_NE(instance->attribute_exists(CoreString("OSL_a")), nullptr);
}

TEST_F(OslTexture, ThreadDataHoldsTheBridgeRecord)
{
    OSLShaderThreadData* data = module->thread_data_create();
    ASSERT_NE(data, nullptr);
    // The bridge's own record is made together with the module's, so a caller has to create and
    // destroy only the one returned here.
    EXPECT_NE(data->thread_data, nullptr);
    EXPECT_EQ(data->inputs.raytype, 0);
    module->thread_data_destroy(data);
    void* exec = ModuleOslTexture::thread_exec_create();
    ModuleOslTexture::thread_exec_destroy(exec);
    // The counter rises in create_thread_info and falls in destroy_thread_info, so 0 means that
    // each thread info created was also given back.
    EXPECT_EQ(scope.backend().thread_infos, 0);
}

}  // namespace
