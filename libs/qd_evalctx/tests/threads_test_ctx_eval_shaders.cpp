// The test evaluation's shading contexts seen from 8 threads: each thread's
// context, and every child made from it, gives that thread's shading
// context and no other.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qd_evalctx/testing/ctx_eval_shaders.h"

namespace {

TEST(CtxEvalShaders, EveryThreadSeesItsOwnShadingContext)
{
    constexpr unsigned int THREADS = 8;
    CtxEvalShaders eval(THREADS, 2, 1);
    EXPECT_EQ(eval.get_root().get_shader_ctx(), &eval.get_shader(THREADS));
    CtxShader* seen[THREADS][2] = {};
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            const CtxEval& ctx = eval.get_ctx(t);
            seen[t][0] = ctx.get_shader_ctx();
            seen[t][1] = CtxEval(nullptr, ctx, true).get_shader_ctx();
            // The shading context is the thread's to change.
            seen[t][0]->push(false);
            seen[t][0]->pop();
        });
    for (std::thread& thread : threads) thread.join();
    for (unsigned int t = 0; t < THREADS; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(seen[t][0], &eval.get_shader(t));
        EXPECT_EQ(seen[t][1], &eval.get_shader(t));
        EXPECT_EQ(eval.get_ctx(t).get_thread_index(), t);
    }
}

} // namespace
