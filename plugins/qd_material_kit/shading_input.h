#pragma once
// The cached form of a texturable attribute of a physical material (its
// value, texture and shading-variable binding) and the evaluators that give
// its value per shading sample. The evaluator pair is chosen once, when the
// per-object cache is refreshed, so shading makes one indirect call per
// input and never asks which case applies:
//
// | texture | bound | flags bit 2 | evaluators                          |
// |---------|-------|-------------|-------------------------------------|
// | none    | no    | any         | constant                            |
// | none    | yes   | any         | variable, by operator               |
// | set     | no    | any         | texture (cached per sample)         |
// | set     | yes   | set         | texture                             |
// | set     | yes   | clear       | texture and variable, by operator   |
//
// A scalar input repeats the variable's first component into x, y, z (w 1);
// a colour input takes its first three (w 1). Operator B op V per
// component, B the base (value or texture colour), V the variable:
// 0-2 V; 3, 4 B + V; 5, 6 B * V; 7 B - V; 8 V - B; 9 B / V (B where V is
// 0 or NaN); 10 V / B (V where B is 0 or NaN); 11 pow(B, V) (0 where
// B <= 0); 12 pow(V, B) (0 where V <= 0); 13 fmod(B, V) (0 where V is 0);
// 14 fmod(V, B) (0 where B is 0). A variable missing at the sample falls
// back to the base only with flags bit 1; otherwise it reads (0, 0, 0, 1).
//
// Texture evaluators share the evaluation context's per-sample cache entry
// of the texture, so every input showing one texture evaluates it once per
// sample. A texture that fails leaves the entry incomplete (the next read
// tries again), and its evaluator reports false with the input's constant
// in place of the colour.
//
// Evaluators run on render threads at once: they read the input, write the
// caller's result and the calling thread's cache entry, take no lock and
// allocate nothing.

#include <cstdint>

#include "qd_math/ruzuz_vec.h"
#include "qd_shading_vars/shading_variable.h"

class CtxEval;
class CtxShader;
class ModuleTexture;
class OfAttr;
struct TextureOutput;

struct ShadingInput {
    typedef bool (*EvaluateValue)(const ShadingInput& input, const CtxEval& eval, CtxShader& shader,
                                  RUzuzVec4<float>& value);
    typedef bool (*EvaluateOutput)(const ShadingInput& input, const CtxEval& eval, CtxShader& shader,
                                   TextureOutput& output);

    RUzuzVec4<float> m_value;
    // The attribute's shading variable is activated.
    bool m_bound = false;
    // All bits set when unbound.
    uint32_t m_variable_index = ~0u;
    int32_t m_variable_flags = 0;
    ShadingVariable::Operator m_operator = ShadingVariable::OPERATOR_NONE;
    // Null when the attribute has no texture of the texture kind.
    const ModuleTexture* m_texture = nullptr;
    // Null until an evaluator pair is selected.
    EvaluateValue evaluate_value = nullptr;
    EvaluateOutput evaluate_output = nullptr;
};

// The binding of an attribute to a shading variable, as the common block
// caches it for values that are not inputs.
struct ShadingVariableBinding {
    uint32_t m_variable_index = ~0u;
    ShadingVariable::Operator m_operator = ShadingVariable::OPERATOR_NONE;
    int32_t m_variable_flags = 0;
    uint32_t m_value_count = 0;
    bool m_bound = false;
};

// Values 0, 1, 2 as floats and 1 as the fourth; value 0 in all four.
void read_color_input_constant(const OfAttr& attr, ShadingInput& input);
void read_scalar_input_constant(const OfAttr& attr, ShadingInput& input);
// The attribute's enabled texture when its module is a texture module.
void read_input_texture(const OfAttr& attr, ShadingInput& input);
// Bound flag, then index, operator and flags from the bound name; all bits
// set and 0 when unbound.
void read_input_binding(const OfAttr& attr, ShadingInput& input);
void read_shading_variable_binding(const OfAttr& attr, ShadingVariableBinding& binding);
// Choose the evaluator pair by the table above.
void select_scalar_input_evaluators(ShadingInput& input);
void select_color_input_evaluators(ShadingInput& input);
// Constant, texture, binding and evaluators in one.
void read_scalar_input(const OfAttr& attr, ShadingInput& input);
void read_color_input(const OfAttr& attr, ShadingInput& input);

// The value of a shading variable at the shader's current sample: from the
// fragment's intersection, else its deferred-shading group, else the
// default context. False and zeros when the sample does not carry it.
bool lookup_shading_variable(const CtxShader& shader, const uint32_t& index, RUzuzVec4<float>& value);

// The evaluators, for callers that build an input by hand and for tests.
namespace shading_input_evaluators {
bool constant_value(const ShadingInput& input, const CtxEval& eval, CtxShader& shader, RUzuzVec4<float>& value);
bool constant_output(const ShadingInput& input, const CtxEval& eval, CtxShader& shader, TextureOutput& output);
bool texture_value(const ShadingInput& input, const CtxEval& eval, CtxShader& shader, RUzuzVec4<float>& value);
bool texture_output(const ShadingInput& input, const CtxEval& eval, CtxShader& shader, TextureOutput& output);
// Tables of ShadingVariable::OPERATOR_COUNT entries, by operator.
extern const ShadingInput::EvaluateValue scalar_variable_values[ShadingVariable::OPERATOR_COUNT];
extern const ShadingInput::EvaluateOutput scalar_variable_outputs[ShadingVariable::OPERATOR_COUNT];
extern const ShadingInput::EvaluateValue color_variable_values[ShadingVariable::OPERATOR_COUNT];
extern const ShadingInput::EvaluateOutput color_variable_outputs[ShadingVariable::OPERATOR_COUNT];
extern const ShadingInput::EvaluateValue scalar_texture_variable_values[ShadingVariable::OPERATOR_COUNT];
extern const ShadingInput::EvaluateOutput scalar_texture_variable_outputs[ShadingVariable::OPERATOR_COUNT];
extern const ShadingInput::EvaluateValue color_texture_variable_values[ShadingVariable::OPERATOR_COUNT];
extern const ShadingInput::EvaluateOutput color_texture_variable_outputs[ShadingVariable::OPERATOR_COUNT];
} // namespace shading_input_evaluators
