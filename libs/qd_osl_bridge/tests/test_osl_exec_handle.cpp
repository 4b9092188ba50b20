// Execution handles against the scripted backend: what the group receives
// for each parameter row, the whole output list set once, the preparing
// run; running a point: the globals the shader sees and the outputs read
// back; per-thread records and statistics.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_attr.h"
#include "qd_osl_bridge/osl_backend.h"
#include "qd_osl_bridge/osl_bridge.h"
#include "qd_osl_bridge/testing/osl_scripted_backend.h"

namespace {

// Builds execution handles from a compiled path, parameters and output names, runs them against a
// scripted backend that records its calls, and checks what was sent and what is read back. Running
// a point needs a handle and a thread record; the outputs are then appended to the caller's list.
// The OslExecute fixture prepares both for its tests, which script the backend's outputs, results
// or on_execute hook before they run. The plain tests cover building handles, the thread records
// and the calls made by osl_init.
typedef OIIO::TypeDesc TypeDesc;

// The group is named after the file without directory and extension, tex-1-2-3-abc, while the
// shader call keeps the directory and drops only .oso. Both forms are expected below, so a change
// here must be made there too.
const CoreString s_compiled("/tmp/private/osl/tex-1-2-3-abc.oso");

// The count is stored as given and not taken from the values, so that a row can declare more
// values than it holds.
OSLShaderParam param(const char* name, const int32_t& type, const uint32_t& count, std::vector<CoreVariant> values,
                     const int32_t& semantic = 0, const bool& dynamic = false)
{
    OSLShaderParam p;
    p.name = name;
    p.type = type;
    p.value_count = count;
    p.semantic = semantic;
    p.dynamic = dynamic;
    for (const CoreVariant& v : values) p.values.add(v);
    return p;
}

CoreVector<CoreString> names(std::initializer_list<const char*> list)
{
    CoreVector<CoreString> out;
    for (const char* n : list) out.add(CoreString(n));
    return out;
}

// Gives n consecutive values, so doubles(3, 0.5) is 0.5, 1.5, 2.5. As no two are equal, swapped or
// repeated components show up in the comparison.
std::vector<CoreVariant> doubles(const unsigned int& n, const double& first)
{
    std::vector<CoreVariant> v;
    for (unsigned int i = 0; i < n; ++i) v.push_back(CoreVariant(first + i));
    return v;
}

// One parameter and what the group must receive for it. For a row with an empty type the floats,
// ints and text are not compared, since the backend must have recorded no parameter at all.
struct Row {
    OSLShaderParam param;
    // Empty: not set.
    std::string type;
    std::vector<float> floats;
    std::vector<int> ints;
    std::string text;
    // True where three doubles carry a semantic that names no type. The values still go in, as a
    // vector, but with a message at level 2.
    bool warns;
};

TEST(OslExecHandle, EachParameterRowReachesTheGroupAsItsType)
{
    // With three doubles, semantics 1 to 4 choose point, vector, normal and color, and 0 and 9
    // fall back to vector. Sixteen doubles make a matrix with semantic 0 and without a warning.
    // Two doubles, a bool, and the row that declares 3 values but holds 2 are left out silently.
    const Row rows[] = {
        {param("i", OfAttr::TYPE_LONG, 1, {CoreVariant(7ll)}), "int", {}, {7}, "", false},
        {param("f", OfAttr::TYPE_DOUBLE, 1, {CoreVariant(0.25)}), "float", {0.25f}, {}, "", false},
        {param("p", OfAttr::TYPE_DOUBLE, 3, doubles(3, 1.0), 1), "point", {1, 2, 3}, {}, "", false},
        {param("v", OfAttr::TYPE_DOUBLE, 3, doubles(3, 1.0), 2), "vector", {1, 2, 3}, {}, "", false},
        {param("n", OfAttr::TYPE_DOUBLE, 3, doubles(3, 1.0), 3), "normal", {1, 2, 3}, {}, "", false},
        {param("c", OfAttr::TYPE_DOUBLE, 3, doubles(3, 0.5), 4), "color", {0.5f, 1.5f, 2.5f}, {}, "", false},
        {param("t0", OfAttr::TYPE_DOUBLE, 3, doubles(3, 1.0), 0), "vector", {1, 2, 3}, {}, "", true},
        {param("t9", OfAttr::TYPE_DOUBLE, 3, doubles(3, 1.0), 9), "vector", {1, 2, 3}, {}, "", true},
        {param("m", OfAttr::TYPE_DOUBLE, 16, doubles(16, 0.0), 0),
         "matrix",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {},
         "",
         false},
        {param("pair", OfAttr::TYPE_DOUBLE, 2, doubles(2, 1.0)), "", {}, {}, "", false},
        {param("s", OfAttr::TYPE_STRING, 1, {CoreVariant("tex.tx")}), "string", {}, {}, "tex.tx", false},
        {param("file", OfAttr::TYPE_FILE, 1, {CoreVariant("/a/b.exr")}), "string", {}, {}, "/a/b.exr", false},
        {param("b", OfAttr::TYPE_BOOL, 1, {CoreVariant(true)}), "", {}, {}, "", false},
        {param("short", OfAttr::TYPE_DOUBLE, 3, doubles(2, 1.0), 4), "", {}, {}, "", false},
    };
    for (const Row& row : rows) {
        // Being dynamic must change nothing but lockgeom, which is then off. Type, values and
        // warnings are expected to be the same in both passes.
        for (const bool dynamic : {false, true}) {
            SCOPED_TRACE(std::string(row.param.name.get_data()) + (dynamic ? " dynamic" : ""));
            // Each pass has a scope of its own, so the recorded parameters are those of this one
            // build. The scope lasts until the end of the loop body and so outlives the handle
            // released there.
            OslScriptedBackendScope scope;
            CoreVector<OSLShaderParam> params;
            params.add(row.param);
            // Only the copy in the list is changed; the row is const and serves both passes.
            params[0].dynamic = dynamic;
            CoreLogCapture capture(4);
            void* handle = osl_get_exec_handle(s_compiled, params, names({"Cout"}));
            ASSERT_NE(handle, nullptr);
            const auto& set = scope.backend().parameters;
            if (row.type.empty()) {
                EXPECT_TRUE(set.empty());
            } else {
                ASSERT_EQ(set.size(), 1u);
                EXPECT_EQ(set[0].name, row.param.name.get_data());
                EXPECT_STREQ(set[0].type.c_str(), row.type.c_str());
                EXPECT_EQ(set[0].floats, row.floats);
                EXPECT_EQ(set[0].ints, row.ints);
                EXPECT_EQ(set[0].text, row.text);
                EXPECT_EQ(set[0].lockgeom, !dynamic);
            }
            if (row.warns) {
                EXPECT_EQ(capture.get_texts(2),
                          std::vector<CoreString>{CoreString(
                              ("OSL parameter " + std::string(row.param.name.get_data()) + " is not strongly typed.")
                                  .c_str())});
            } else {
                EXPECT_EQ(capture.get_count(), 0u);
            }
            osl_release_exec_handle(handle);
        }
    }
}

TEST(OslExecHandle, BuildsTheGroupOnceUnderItsNameAndPreparesIt)
{
    OslScriptedBackendScope scope;
    CoreVector<OSLShaderParam> params;
    params.add(param("Kd", OfAttr::TYPE_DOUBLE, 1, {CoreVariant(0.5)}));
    params.add(param("tint", OfAttr::TYPE_DOUBLE, 3, doubles(3, 0.0), 0));
    CoreLogCapture capture(4);
    void* first = osl_get_exec_handle(s_compiled, params, names({"Cout", "Cf", "alpha"}));
    void* second = osl_get_exec_handle(s_compiled, params, names({"Cout", "Cf", "alpha"}));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The order is part of the contract: outputs and parameters are set before the shader call
    // they apply to, and the preparing run takes its context only after group_end has closed the
    // group, then gives it back.
    const std::vector<std::string> build = {
        "group_begin tex-1-2-3-abc",
        "attribute renderer_outputs [Cout Cf alpha]",
        "parameter Kd float",
        "parameter tint vector",
        "shader surface /tmp/private/osl/tex-1-2-3-abc \"\"",
        "group_end",
        "get_context",
        "execute_init tex-1-2-3-abc",
        "release_context",
    };
    // Two requests with the same arguments must give the whole sequence twice. Nothing is reused
    // from the first build, and each handle is released on its own.
    std::vector<std::string> both = build;
    both.insert(both.end(), build.begin(), build.end());
    EXPECT_EQ(scope.backend().get_calls(), both);
    // Every name of the list stays: the list is set whole.
    ASSERT_EQ(scope.backend().renderer_outputs.size(), 2u);
    EXPECT_EQ(scope.backend().renderer_outputs[0], (std::vector<std::string>{"Cout", "Cf", "alpha"}));
    // One warning per build.
    EXPECT_EQ(capture.get_texts(2), (std::vector<CoreString>{CoreString("OSL parameter tint is not strongly typed."),
                                                             CoreString("OSL parameter tint is not strongly typed.")}));
    // Counts contexts taken and not yet given back. Zero while both handles are still alive shows
    // that a handle does not keep the context of its preparing run.
    EXPECT_EQ(scope.backend().contexts, 0);
    osl_release_exec_handle(first);
    osl_release_exec_handle(second);
}

TEST(OslExecHandle, AShaderThatDoesNotLoadGivesNoHandle)
{
    OslScriptedBackendScope scope;
    // Makes the backend's shader call report failure, after the group has already been begun.
    scope.backend().shader_result = false;
    CoreLogCapture capture(4);
    EXPECT_EQ(osl_get_exec_handle(s_compiled, CoreVector<OSLShaderParam>(), names({"Cout"})), nullptr);
    EXPECT_EQ(capture.get_texts(1),
              std::vector<CoreString>{CoreString(("OSL shader failed to load :" + str(s_compiled) + "\n").c_str())});
    const std::vector<std::string> calls = scope.backend().get_calls();
    ASSERT_GE(calls.size(), 2u);
    // A group once begun must be closed even when its shader fails, so group_end is the last call.
    // The preparing run is skipped, which the count of execute_init confirms.
    EXPECT_EQ(calls.back(), "group_end");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("execute_init tex-1-2-3-abc")), 0);
}

// No OslScriptedBackendScope is opened here, so the bridge has no scripted backend to use. Handles
// and thread data for execution come back null and statistics come back empty, instead of the call
// failing hard.
TEST(OslExecHandle, WithoutTheLibraryNoShaderLoads)
{
    CoreLogCapture capture(4);
    EXPECT_EQ(osl_get_exec_handle(s_compiled, CoreVector<OSLShaderParam>(), names({"Cout"})), nullptr);
    const auto entries = capture.get_entries();
    ASSERT_EQ(entries.size(), 1u);
    // Reported at the error level with the same text as a shader that does not load, so a caller
    // need not tell the two cases apart.
    EXPECT_EQ(entries[0].level, 1);
    EXPECT_STREQ(entries[0].text.get_data(), ("OSL shader failed to load :" + str(s_compiled) + "\n").c_str());
    EXPECT_EQ(osl_log_statistics(5), CoreString(""));
    EXPECT_EQ(osl_thread_exec_create(), nullptr);
}

// Gives each test a prepared handle and a thread record. The scope is a member, so it exists
// before SetUp and is destroyed after TearDown; the handle is thus built and released with the
// same backend in place.
class OslExecute : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the plug-in's registration does.
        osl_init();
        // Outputs are read back in the order of this list. The name without a scripted symbol
        // stands first, to show that it neither stops the others nor shifts them.
        handle =
            osl_get_exec_handle(s_compiled, CoreVector<OSLShaderParam>(), names({"missing", "f", "c", "i", "m", "s"}));
        ASSERT_NE(handle, nullptr);
        thread_data = osl_thread_data_create();
        ASSERT_NE(thread_data, nullptr);
        // The symbols' values matter only when a run is read back, so they can be set after the
        // handle has been built.
        OslScriptedBackend& b = scope.backend();
        b.outputs["f"] = OslScriptedSymbol::floating(0.75f);
        b.outputs["c"] = OslScriptedSymbol::color(0.1f, 0.2f, 0.3f);
        b.outputs["i"] = OslScriptedSymbol::integer(-4);
        OslScriptedSymbol m{TypeDesc(TypeDesc::FLOAT, TypeDesc::MATRIX44), {}, {}};
        // Sixteen different values, 10 to 25, so that the three read back tell which elements were
        // taken.
        for (int k = 0; k < 16; ++k) m.floats.push_back(10.0f + k);
        b.outputs["m"] = m;
        b.outputs["s"] = OslScriptedSymbol::string();
    }
    void TearDown() override
    {
        // This runs even if an ASSERT ended SetUp early. The pointers may then still be null,
        // which both functions accept.
        osl_release_exec_handle(handle);
        osl_thread_data_destroy(thread_data);
    }

    OslScriptedBackendScope scope;
    void* handle = nullptr;
    void* thread_data = nullptr;
};

// Checks one output read back. The type must be double whatever the symbol's own type is, and an
// empty list means that the output is present under its name but has no values.
void expect_output(const OSLShaderParam& p, const char* name, std::vector<double> values)
{
    SCOPED_TRACE(name);
    EXPECT_STREQ(p.name.get_data(), name);
    EXPECT_EQ(p.type, OfAttr::TYPE_DOUBLE);
    EXPECT_EQ(p.value_count, values.size());
    // Guards the indexing in the loop below. A failed ASSERT leaves only this helper, so the
    // calling test goes on to its next output.
    ASSERT_EQ(p.values.get_count(), values.size());
    for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(p.values[k].to_double(), values[k]);
}

TEST_F(OslExecute, ReadsEachOutputBackAsThreeDoubles)
{
    OSLShaderInputs inputs;
    CoreVector<OSLShaderParam> outputs;
    // An entry already in the list shows that results are appended and do not replace it: 1 entry
    // plus 6 outputs makes the 7 expected below.
    outputs.add(param("before", OfAttr::TYPE_LONG, 1, {CoreVariant(1ll)}));
    CoreLogCapture capture(4);
    ASSERT_TRUE(osl_execute_shader(inputs, handle, thread_data, nullptr, outputs));
    ASSERT_EQ(outputs.get_count(), 7u);
    EXPECT_STREQ(outputs[0].name.get_data(), "before");
    expect_output(outputs[1], "missing", {});
    expect_output(outputs[2], "f", {0.75, 0.75, 0.75});
    // Written as widened floats because the value was stored as a float: double(0.1f) is not equal
    // to 0.1, and the helper compares exactly.
    expect_output(outputs[3], "c", {double(0.1f), double(0.2f), double(0.3f)});
    // A single number is repeated to fill three values, as with f above, and the integer is
    // converted to double.
    expect_output(outputs[4], "i", {-4.0, -4.0, -4.0});
    // Of the sixteen elements only the first three are returned.
    expect_output(outputs[5], "m", {10.0, 11.0, 12.0});
    // A string symbol gives the same empty entry as a name that was not found, and neither leaves
    // a message in the log.
    expect_output(outputs[6], "s", {});
    EXPECT_EQ(capture.get_count(), 0u);
    EXPECT_EQ(scope.backend().contexts, 0);
}

TEST_F(OslExecute, TheShaderSeesTheInputsAndAFreshTraceRecord)
{
    OSLShaderInputs inputs;
    inputs.P = RUzuzVec3<float>(1, 2, 3);
    inputs.dPdx = RUzuzVec3<float>(4, 5, 6);
    inputs.N = RUzuzVec3<float>(0, 0, 1);
    inputs.u = 0.25f;
    inputs.dvdy = 0.5f;
    inputs.dPdtime = RUzuzVec3<float>(7, 8, 9);
    // Set to something other than zero because the globals are expected to hold zeros for Ps: this
    // input is not passed on.
    inputs.Ps = RUzuzVec3<float>(9, 9, 9);
    inputs.time = 2.0f;
    inputs.dtime = 0.04f;
    inputs.surfacearea = 3.5f;
    inputs.raytype = 3;
    // Also set only to show that it is not passed on, as the globals are expected to hold 0, while
    // backfacing does arrive as 1.
    inputs.flip_handedness = 1;
    inputs.backfacing = 1;
    inputs.trace_ray_type = 2;
    // The matrices travel as pointers and the globals must hold these same addresses, so the
    // matrix has to outlive the run.
    RUzuzMatrix4x4<double> world;
    inputs.object2common = &world;
    inputs.shader2common = &world;
    // Each starts at a value other than the one expected, so a query that is left unanswered makes
    // the test fail.
    float dtime = -1.0f, hitdist = 0.0f;
    int hit = -1;
    // Called in the middle of the run, when the globals are filled in, and asks through their
    // renderer pointer as a shader would. It captures the locals by reference, so it may run only
    // while they exist.
    scope.backend().on_execute = [&](OSLShaderGlobals& sg) {
        OSLRendererServices& services = *sg.renderer;
        services.getmessage(&sg, OIIO::ustring("trace"), OIIO::ustring("dtime"), TypeDesc(TypeDesc::FLOAT), &dtime,
                            false);
        services.getmessage(&sg, OIIO::ustring("trace"), OIIO::ustring("hitdist"), TypeDesc(TypeDesc::FLOAT), &hitdist,
                            false);
        services.getmessage(&sg, OIIO::ustring("trace"), OIIO::ustring("hit"), TypeDesc(TypeDesc::INT), &hit, false);
    };
    CoreVector<OSLShaderParam> outputs;
    ASSERT_TRUE(osl_execute_shader(inputs, handle, thread_data, nullptr, outputs));
    ASSERT_EQ(scope.backend().executed.size(), 1u);
    const OSLShaderGlobals& sg = scope.backend().executed[0];
    EXPECT_EQ(sg.P, inputs.P);
    EXPECT_EQ(sg.dPdx, inputs.dPdx);
    EXPECT_EQ(sg.N, inputs.N);
    EXPECT_EQ(sg.u, 0.25f);
    EXPECT_EQ(sg.dvdy, 0.5f);
    EXPECT_EQ(sg.dPdtime, inputs.dPdtime);
    EXPECT_EQ(sg.Ps, RUzuzVec3<float>(0, 0, 0));
    EXPECT_EQ(sg.time, 2.0f);
    EXPECT_EQ(sg.surfacearea, 3.5f);
    // Points at the state inside the caller's inputs, not at a copy, so the inputs must stay alive
    // during the run.
    EXPECT_EQ(sg.renderstate, &inputs.state);
    EXPECT_EQ(sg.renderer, &osl_renderer_services());
    EXPECT_EQ(sg.object2common, &world);
    EXPECT_EQ(sg.shader2common, &world);
    EXPECT_EQ(sg.objdata, nullptr);
    EXPECT_EQ(sg.Ci, nullptr);
    // The ray type is turned from an index into a bit: 3 becomes 8.
    EXPECT_EQ(sg.raytype, 1 << 3);
    EXPECT_EQ(sg.flipHandedness, 0);
    EXPECT_EQ(sg.backfacing, 1);
    EXPECT_EQ(dtime, 0.04f);
    // The lowest finite float, which together with hit being 0 is what a trace record holds before
    // anything is stored in it. Only dtime comes from the inputs.
    EXPECT_EQ(hitdist, -3.4028235e38f);
    EXPECT_EQ(hit, 0);
    // The record is the calling thread's, reused.
    EXPECT_EQ(static_cast<OSLShaderGlobals*>(thread_data)->P, inputs.P);
}

TEST_F(OslExecute, RayTypesMapToTheirNames)
{
    // The first eight entries equal their own index, which the check on the bit below relies on.
    // The rest, a negative one among them, lie outside the named range.
    const int32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 100};
    const char* const expected[] = {"camera", "shadow", "diffuse", "reflection", "refraction", "subsurface-scattering",
                                    "previz", "baking", "unknown", "unknown",    "unknown"};
    for (size_t k = 0; k < 11; ++k) {
        EXPECT_STREQ(osl_ray_type_name(types[k]), expected[k]);
        OSLShaderInputs inputs;
        inputs.raytype = types[k];
        CoreVector<OSLShaderParam> outputs;
        ASSERT_TRUE(osl_execute_shader(inputs, handle, thread_data, nullptr, outputs));
        // Type 5 must give 1 << 5, that is 32. An unnamed type must give no bit at all, so the
        // range has to be checked before shifting; a shift by -1 or 100 would be undefined.
        EXPECT_EQ(scope.backend().executed.back().raytype, k < 8 ? 1 << k : 0);
    }
}

TEST_F(OslExecute, AFailedRunLogsAndAppendsNothing)
{
    // Set after SetUp, so the handle was still prepared normally and only the run itself fails.
    scope.backend().execute_result = false;
    OSLShaderInputs inputs;
    CoreVector<OSLShaderParam> outputs;
    CoreLogCapture capture(4);
    EXPECT_FALSE(osl_execute_shader(inputs, handle, thread_data, nullptr, outputs));
    EXPECT_EQ(outputs.get_count(), 0u);
    EXPECT_EQ(
        capture.get_texts(1),
        std::vector<CoreString>{CoreString("OSL shader execution failed for :/tmp/private/osl/tex-1-2-3-abc.oso\n")});
    // The context must be given back on the failing path too, or each failed point would keep one.
    EXPECT_EQ(scope.backend().contexts, 0);
}

TEST_F(OslExecute, MissingHandleOrThreadDataAnswersFalseSilently)
{
    OSLShaderInputs inputs;
    CoreVector<OSLShaderParam> outputs;
    CoreLogCapture capture(4);
    // SetUp has already made calls, so the count is taken first and compared afterwards. If it is
    // unchanged, the backend was not reached before the null arguments were noticed.
    const size_t calls = scope.backend().get_calls().size();
    EXPECT_FALSE(osl_execute_shader(inputs, nullptr, thread_data, nullptr, outputs));
    EXPECT_FALSE(osl_execute_shader(inputs, handle, nullptr, nullptr, outputs));
    EXPECT_EQ(outputs.get_count(), 0u);
    EXPECT_EQ(capture.get_count(), 0u);
    EXPECT_EQ(scope.backend().get_calls().size(), calls);
}

TEST(OslBridge, ThreadRecordsAndNullsAreAccepted)
{
    OslScriptedBackendScope scope;
    void* data = osl_thread_data_create();
    ASSERT_NE(data, nullptr);
    // Read before any run, to show that a new record starts out zeroed and not with leftover
    // memory.
    const OSLShaderGlobals& sg = *static_cast<OSLShaderGlobals*>(data);
    EXPECT_EQ(sg.P, RUzuzVec3<float>(0, 0, 0));
    EXPECT_EQ(sg.renderstate, nullptr);
    EXPECT_EQ(sg.raytype, 0);
    osl_thread_data_destroy(data);
    osl_thread_data_destroy(nullptr);
    void* exec = osl_thread_exec_create();
    ASSERT_NE(exec, nullptr);
    // Counts the thread infos now alive: 1 after the create, and 0 again after the destroy.
    // Destroying null must not lower it further.
    EXPECT_EQ(scope.backend().thread_infos, 1);
    osl_thread_exec_destroy(exec);
    osl_thread_exec_destroy(nullptr);
    EXPECT_EQ(scope.backend().thread_infos, 0);
    osl_release_exec_handle(nullptr);
}

TEST(OslBridge, InitSetsTheAttributesAndTheRayTypeNamesAndStatisticsComeFromTheSystem)
{
    OslScriptedBackendScope scope;
    osl_init();
    EXPECT_EQ(osl_log_statistics(2), CoreString("stats"));
    // The order of the names fixes the bits of the globals' raytype: camera is bit 0 and baking
    // bit 7. Reordering them would make shaders test the wrong ray type.
    EXPECT_EQ(scope.backend().get_calls(),
              (std::vector<std::string>{"attribute lockgeom 1", "attribute commonspace \"world\"",
                                        "attribute raytypes [camera shadow diffuse reflection refraction "
                                        "subsurface-scattering previz baking]",
                                        "getstats 2"}));
}

}  // namespace
