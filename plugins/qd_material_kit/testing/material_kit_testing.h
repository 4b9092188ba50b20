#pragma once
// Test support for the physical material plug-ins: a texture module whose
// result the test scripts and whose evaluations it counts, the texture
// classes that make it, and one shading sample of one thread whose
// intersection carries shading variables.
//
//     OfTestApp app;
//     register_kit_texture_classes(app.get_factory().get_classes());
//     OfObject* tex = app.get_factory().add_object("tex", "KitTexture");
//     KitTestTexture* module = get_kit_texture(*tex);
//     KitTestSample sample(app.get_factory());
//     sample.set_variable("u", {2.0f, 0, 0, 0});

#include <atomic>
#include <memory>

#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_texture.h"
#include "qd_shading_vars/shading_variable_accessor.h"

class OfClassFactory;
class OfObject;
class OfObjectFactory;

class KitTestTexture : public ModuleTexture {
public:
    KitTestTexture() = default;
    CORE_DECLARE_CLASS(KitTestTexture, ModuleTexture)

    // The scripted colour (and a texture frame) when it succeeds; false
    // with the output untouched when not.
    bool evaluate(const CtxEval& ctx, CtxShader& shader, TextureOutput& output) const override;

    RUzuzVec4<float> m_color = RUzuzVec4<float>(0.25f, 0.5f, 0.75f, 1.0f);
    bool m_succeeds = true;
    mutable std::atomic<unsigned int> m_calls{0};
};

// "KitTexture" (modules of KitTestTexture) and "KitNotTexture" (a module
// that is no texture module), both texture-connectable.
void register_kit_texture_classes(OfClassFactory& classes);
// The object's module as the test texture; null for another.
KitTestTexture* get_kit_texture(const OfObject& object);

// Thread 0 of a one-thread evaluation, its shading context's fragment on an
// intersection whose shading variables the test sets.
class KitTestSample {
public:
    explicit KitTestSample(OfObjectFactory& factory);
    const CtxEval& ctx() const { return m_eval.get_ctx(0); }
    CtxShader& shader() { return m_eval.get_shader(0); }
    GeometryIntersection& intersection() { return m_intersection; }
    // Registers the bare name and gives the sample its value.
    void set_variable(const char* name, const RUzuzVec4<float>& value);
    void remove_variable(const char* name);

private:
    CtxEvalShaders m_eval;
    GeometryIntersection m_intersection;
    ShadingVariableAccessor m_variables;
};
