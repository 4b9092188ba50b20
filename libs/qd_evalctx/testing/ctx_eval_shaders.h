#pragma once
// Test support: an evaluation of N threads with one shading context made and
// installed for every thread index (the root's, index N, included) and every
// per-thread context made. Over a test application of its own, or over a
// given factory.
//
//     CtxEvalShaders eval(8);
//     const CtxEval& ctx = eval.get_ctx(3);   // ctx.get_shader_ctx() == &eval.get_shader(3)

#include <memory>
#include <vector>

#include "qd_evalctx/ctx_shader.h"
#include "qd_modules/ctx_eval.h"

class OfObjectFactory;
class OfTestApp;

class CtxEvalShaders {
public:
    explicit CtxEvalShaders(const unsigned int& thread_count, const unsigned int& aov_count = 0,
                            const unsigned int& light_count = 0);
    CtxEvalShaders(OfObjectFactory& factory, const unsigned int& thread_count, const unsigned int& aov_count = 0,
                   const unsigned int& light_count = 0);
    CtxEvalShaders(const CtxEvalShaders&) = delete;
    CtxEvalShaders& operator=(const CtxEvalShaders&) = delete;
    // Removes the shading contexts from the evaluation before they go.
    ~CtxEvalShaders();

    const unsigned int& get_thread_count() const { return m_root.get_thread_count(); }
    const CtxEval& get_root() const { return m_root; }
    // The per-thread context of index k; k = the count gives the root.
    const CtxEval& get_ctx(const unsigned int& k) const;
    CtxShader& get_shader(const unsigned int& k) { return *m_shaders[k]; }
    OfObjectFactory& get_factory() const { return *m_root.get_object_factory(); }

private:
    void install(const unsigned int& aov_count, const unsigned int& light_count);

    std::unique_ptr<OfTestApp> m_app;  // null over a given factory
    std::vector<std::unique_ptr<CtxShader>> m_shaders;
    CtxEval m_root;
};
