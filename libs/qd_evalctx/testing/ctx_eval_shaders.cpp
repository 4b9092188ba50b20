/*
 * Both constructors end in install, which gives each slot its shading context; the destructor
 * empties the slots while those contexts still exist.
 */
#include "qd_evalctx/testing/ctx_eval_shaders.h"

#include "qd_of/testing/of_test_app.h"

// m_app is declared before m_root, so the application exists when m_root takes its factory and
// outlives it.
CtxEvalShaders::CtxEvalShaders(const unsigned int& thread_count, const unsigned int& aov_count,
                               const unsigned int& light_count)
    : m_app(new OfTestApp()), m_root(m_app->get_factory(), thread_count)
{
    install(aov_count, light_count);
}

CtxEvalShaders::CtxEvalShaders(OfObjectFactory& factory, const unsigned int& thread_count,
                               const unsigned int& aov_count, const unsigned int& light_count)
    : m_root(factory, thread_count)
{
    install(aov_count, light_count);
}

CtxEvalShaders::~CtxEvalShaders()
{
    for (unsigned int k = 0; k <= get_thread_count(); ++k) m_root.set_shader_ctx(k, nullptr);
}

void CtxEvalShaders::install(const unsigned int& aov_count, const unsigned int& light_count)
{
    // The bound is inclusive: with 8 threads, index 8 gets a shading context but no
    // create_thread_ctx call.
    for (unsigned int k = 0; k <= get_thread_count(); ++k) {
        m_shaders.emplace_back(new CtxShader(aov_count, light_count));
        m_root.set_shader_ctx(k, m_shaders.back().get());
        if (k < get_thread_count()) m_root.create_thread_ctx(k);
    }
}

const CtxEval& CtxEvalShaders::get_ctx(const unsigned int& k) const
{
    return k < get_thread_count() ? *m_root.get_thread_ctx(k) : m_root;
}
