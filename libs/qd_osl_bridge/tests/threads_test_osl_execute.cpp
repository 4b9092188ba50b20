// Many render threads run one handle at once, each with its own inputs,
// thread data and execution context: each sees its own point and trace
// record and reads back the shader's outputs.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qd_of/of_attr.h"
#include "qd_osl_bridge/osl_bridge.h"
#include "qd_osl_bridge/testing/osl_scripted_backend.h"

namespace {

// Checks that concurrent osl_execute_shader calls on one shared handle do not mix up their shader
// globals. The scripted backend supplies Cout and a callback that compares two inputs of the same
// point, while each worker checks the output it reads back. Workers only count mismatches; the
// main thread judges the totals after joining them.
TEST(OslExecuteThreads, EachThreadSeesItsOwnPoint)
{
    OslScriptedBackendScope scope;
    scope.backend().outputs["Cout"] = OslScriptedSymbol::color(0.5f, 0.25f, 1.0f);
    std::atomic<int> wrong{0};
    // Runs on the worker threads, hence the atomic counter; globals mixed from two points would
    // show a dtime that differs from P.x.
    scope.backend().on_execute = [&](OSLShaderGlobals& sg) {
        float dtime = 0.0f;
        sg.renderer->getmessage(&sg, OIIO::ustring("trace"), OIIO::ustring("dtime"),
                                OIIO::TypeDesc(OIIO::TypeDesc::FLOAT), &dtime, false);
        // Each point carries its number in P.x and in dtime.
        if (dtime != sg.P.x) wrong.fetch_add(1);
    };
    CoreVector<CoreString> names;
    names.add(CoreString("Cout"));
    void* handle = osl_get_exec_handle(CoreString("/tmp/p/tex.oso"), CoreVector<OSLShaderParam>(), names);
    ASSERT_NE(handle, nullptr);

    const unsigned threads = 8, points = 200;
    // One slot per worker, so plain ints need no lock; they are read after the joins.
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            void* data = osl_thread_data_create();
            void* exec = osl_thread_exec_create();
            OSLShaderInputs inputs;
            for (unsigned k = 0; k < points; ++k) {
                // Numbers never repeat across workers: t = 3, k = 5 gives 605, and the largest,
                // 1599, is still exact in a float.
                const float number = float(t * points + k);
                inputs.P = RUzuzVec3<float>(number, 0, 0);
                inputs.dtime = number;
                CoreVector<OSLShaderParam> outputs;
                if (!osl_execute_shader(inputs, handle, data, exec, outputs) || outputs.get_count() != 1 ||
                    outputs[0].value_count != 3 || outputs[0].values[1].to_double() != 0.25)
                    ++failures[t];
            }
            osl_thread_exec_destroy(exec);
            osl_thread_data_destroy(data);
        });
    }
    for (std::thread& thread : pool) thread.join();
    for (unsigned t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << t;
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(scope.backend().executed.size(), size_t(threads * points));
    // Each worker destroyed its context and its thread data before it ended, so both counts must
    // be back at zero.
    EXPECT_EQ(scope.backend().thread_infos, 0);
    EXPECT_EQ(scope.backend().contexts, 0);
    osl_release_exec_handle(handle);
}

}  // namespace
