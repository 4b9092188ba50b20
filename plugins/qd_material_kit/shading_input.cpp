/*
 * Turns an attribute into a cached input and evaluates that input per shading sample. At refresh
 * the readers fill in the constant, texture and binding, and select then stores the two function
 * pointers that match them. At render time the variable cases run templates instantiated by input
 * kind and operator, which look the variable up, take the base from the constant or the texture,
 * and combine the two. Texture results pass through the evaluation context's cache entry, shared
 * by the value and output forms. Changing an input's texture, binding or operator by hand
 * therefore calls for a new selection.
 */
#include "qd_material_kit/shading_input.h"

#include <cmath>

#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_deferred_shading.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_texture.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_shading_vars/shading_variables_ctx.h"

namespace {

typedef RUzuzVec4<float> Value;
typedef ShadingVariable::Operator Operator;

// The cache entry's bits: all five once a full output is stored; the
// colour path reads bits 2, 4, 8 and 16 only.
constexpr uint32_t s_cached_output = 31;
// 30 is 2 + 4 + 8 + 16, so an entry that lacks only bit 1 serves a colour read but not a full
// output.
constexpr uint32_t s_cached_color = 30;

// NaN fails both compares and so counts as zero, which sends the guarded divisions and fmod calls
// to their other branch.
bool nonzero(const float& v) { return v < 0.0f || v > 0.0f; }

// One component, with the operator fixed at compile time so that no test of it is left per sample.
// With b 6 and v 4, operator 3 gives 10, 5 gives 24, 7 gives 2, 8 gives -2, 9 gives 1.5, 13 gives
// 2 and 14 gives 4.
template <int Op>
float combine(const float& b, const float& v)
{
    if constexpr (Op <= 2) return v;
    else if constexpr (Op <= 4) return b + v;
    else if constexpr (Op <= 6) return b * v;
    else if constexpr (Op == 7) return b - v;
    else if constexpr (Op == 8) return v - b;
    else if constexpr (Op == 9) return nonzero(v) ? b / v : b;
    else if constexpr (Op == 10) return nonzero(b) ? v / b : v;
    else if constexpr (Op == 11) return b > 0.0f ? std::pow(b, v) : 0.0f;
    else if constexpr (Op == 12) return v > 0.0f ? std::pow(v, b) : 0.0f;
    else if constexpr (Op == 13) return nonzero(v) ? std::fmod(b, v) : 0.0f;
    else return nonzero(b) ? std::fmod(v, b) : 0.0f;
}

// The fourth component goes through the operator as well: a colour constant has 1 there, and
// adding a variable, also 1, gives 2.
template <int Op>
Value combine(const Value& b, const Value& v)
{
    return Value(combine<Op>(b.x, v.x), combine<Op>(b.y, v.y), combine<Op>(b.z, v.z), combine<Op>(b.w, v.w));
}

// The variable's value as the input's kind sees it, and whether the base
// stands in for it.
struct Variable {
    Value value;
    bool fallback;
};

template <bool Scalar>
Variable read_variable(const ShadingInput& input, const CtxShader& shader)
{
    Value found;
    // The lookup clears found first, so a missing variable without the fallback flag goes on as
    // zeros in x, y and z: a product becomes 0 and a sum keeps the base.
    const bool present = lookup_shading_variable(shader, input.m_variable_index, found);
    Variable result;
    result.fallback = !present && (input.m_variable_flags & ShadingVariable::FLAG_FALLBACK) != 0;
    if (Scalar) result.value = Value(found.x, found.x, found.x, 1.0f);
    else result.value = Value(found.x, found.y, found.z, 1.0f);
    return result;
}

// Writes these two fields only; the rest of the record keeps the caller's contents.
void constant_into(const ShadingInput& input, TextureOutput& output)
{
    output.m_has_frame = false;
    output.m_color = input.m_value;
}

// Returns true even when the variable is missing, since the constant or the zeros then stand in
// for it.
template <bool Scalar, int Op>
bool variable_value(const ShadingInput& input, const CtxEval&, CtxShader& shader, Value& value)
{
    const Variable v = read_variable<Scalar>(input, shader);
    if (v.fallback) value = input.m_value;
    else value = combine<Op>(input.m_value, v.value);
    return true;
}

template <bool Scalar, int Op>
bool variable_output(const ShadingInput& input, const CtxEval&, CtxShader& shader, TextureOutput& output)
{
    const Variable v = read_variable<Scalar>(input, shader);
    if (Op <= 2) {
        // The variable replaces the colour alone; the rest of the record stays.
        if (v.fallback) constant_into(input, output);
        else output.m_color = v.value;
        return true;
    }
    // The base goes in first because the combine below reads it back from the output's colour.
    constant_into(input, output);
    if (!v.fallback) output.m_color = combine<Op>(output.m_color, v.value);
    return true;
}

template <bool Scalar, int Op>
bool texture_variable_value(const ShadingInput& input, const CtxEval& eval, CtxShader& shader, Value& value)
{
    const Variable v = read_variable<Scalar>(input, shader);
    // A replacing operator needs no base, so the texture is not evaluated and its failure cannot
    // reach the result.
    if (Op <= 2 && !v.fallback) {
        value = v.value;
        return true;
    }
    // When the texture fails, base is the constant and is still combined: constant 0.5, operator 5
    // and variable 2 give 1, with false returned.
    Value base;
    const bool ok = shading_input_evaluators::texture_value(input, eval, shader, base);
    value = v.fallback ? base : combine<Op>(base, v.value);
    return ok;
}

template <bool Scalar, int Op>
bool texture_variable_output(const ShadingInput& input, const CtxEval& eval, CtxShader& shader,
                             TextureOutput& output)
{
    const Variable v = read_variable<Scalar>(input, shader);
    // As in the value form, the texture is skipped, so nothing but the colour is written and the
    // caller must have set up the rest of the record.
    if (Op <= 2 && !v.fallback) {
        output.m_color = v.value;
        return true;
    }
    const bool ok = shading_input_evaluators::texture_output(input, eval, shader, output);
    // Only the colour is combined; whatever else the texture wrote passes through.
    if (!v.fallback) output.m_color = combine<Op>(output.m_color, v.value);
    return ok;
}

} // namespace

// The tables are spelled out by operator so that each entry is a constant.
namespace shading_input_evaluators {

// The position in the list is the operator, so the order must not change. If OPERATOR_COUNT grew
// past these fifteen entries, the rest of each table would be null pointers that select could hand
// out.
#define QD_OPERATORS(F, S)                                                                                      \
    {                                                                                                           \
        &F<S, 0>, &F<S, 1>, &F<S, 2>, &F<S, 3>, &F<S, 4>, &F<S, 5>, &F<S, 6>, &F<S, 7>, &F<S, 8>, &F<S, 9>,    \
            &F<S, 10>, &F<S, 11>, &F<S, 12>, &F<S, 13>, &F<S, 14>                                               \
    }

const ShadingInput::EvaluateValue scalar_variable_values[ShadingVariable::OPERATOR_COUNT] =
    QD_OPERATORS(variable_value, true);
const ShadingInput::EvaluateOutput scalar_variable_outputs[ShadingVariable::OPERATOR_COUNT] =
    QD_OPERATORS(variable_output, true);
const ShadingInput::EvaluateValue color_variable_values[ShadingVariable::OPERATOR_COUNT] =
    QD_OPERATORS(variable_value, false);
const ShadingInput::EvaluateOutput color_variable_outputs[ShadingVariable::OPERATOR_COUNT] =
    QD_OPERATORS(variable_output, false);
const ShadingInput::EvaluateValue scalar_texture_variable_values[ShadingVariable::OPERATOR_COUNT] =
    QD_OPERATORS(texture_variable_value, true);
const ShadingInput::EvaluateOutput scalar_texture_variable_outputs[ShadingVariable::OPERATOR_COUNT] =
    QD_OPERATORS(texture_variable_output, true);
const ShadingInput::EvaluateValue color_texture_variable_values[ShadingVariable::OPERATOR_COUNT] =
    QD_OPERATORS(texture_variable_value, false);
const ShadingInput::EvaluateOutput color_texture_variable_outputs[ShadingVariable::OPERATOR_COUNT] =
    QD_OPERATORS(texture_variable_output, false);

#undef QD_OPERATORS

bool constant_value(const ShadingInput& input, const CtxEval&, CtxShader&, Value& value)
{
    value = input.m_value;
    return true;
}

bool constant_output(const ShadingInput& input, const CtxEval&, CtxShader&, TextureOutput& output)
{
    constant_into(input, output);
    return true;
}

bool texture_output(const ShadingInput& input, const CtxEval& eval, CtxShader& shader, TextureOutput& output)
{
    if (!input.m_texture) {
        constant_into(input, output);
        return false;
    }
    CtxEvalTextureCache& entry = eval.get_texture_cache(*input.m_texture);
    // An entry with the colour alone does not pass this test; it is evaluated again, because the
    // rest of the output would be unknown.
    if ((entry.m_flags & s_cached_output) == s_cached_output) {
        output = entry.m_output;
        // The colour has its own slot in the entry, and that slot wins over the colour inside the
        // stored output.
        output.m_color = entry.m_color;
        return true;
    }
    // The texture writes straight into the caller's record, so after a failure the colour and the
    // frame flag are put back to the constant case.
    if (!input.m_texture->evaluate(eval, shader, output)) {
        // The entry stays incomplete: the next read evaluates again.
        constant_into(input, output);
        return false;
    }
    entry.m_output = output;
    entry.m_color = output.m_color;
    entry.m_flags |= s_cached_output;
    return true;
}

bool texture_value(const ShadingInput& input, const CtxEval& eval, CtxShader& shader, Value& value)
{
    if (!input.m_texture) {
        value = input.m_value;
        return false;
    }
    CtxEvalTextureCache& entry = eval.get_texture_cache(*input.m_texture);
    if ((entry.m_flags & s_cached_color) == s_cached_color) {
        value = entry.m_color;
        return true;
    }
    // The full output is evaluated although only the colour is wanted: once stored, it also serves
    // a later texture_output in the same sample.
    TextureOutput output;
    if (!input.m_texture->evaluate(eval, shader, output)) {
        value = input.m_value;
        return false;
    }
    entry.m_output = output;
    entry.m_color = output.m_color;
    entry.m_flags |= s_cached_output;
    value = output.m_color;
    return true;
}

} // namespace shading_input_evaluators

// ---- Reading an attribute ----------------------------------------------------------------------

void read_color_input_constant(const OfAttr& attr, ShadingInput& input)
{
    // Narrowed to float, the type the evaluators work in. The fourth 1 matches what read_variable
    // gives a variable.
    input.m_value = Value(static_cast<float>(attr.get_double(0)), static_cast<float>(attr.get_double(1)),
                          static_cast<float>(attr.get_double(2)), 1.0f);
}

void read_scalar_input_constant(const OfAttr& attr, ShadingInput& input)
{
    const float v = static_cast<float>(attr.get_double(0));
    // The fourth component repeats the value too, unlike a scalar variable, whose fourth is 1.
    input.m_value = Value(v, v, v, v);
}

void read_input_texture(const OfAttr& attr, ShadingInput& input)
{
    // Cleared first, so that a texture removed since the last refresh, or one whose module is of
    // another kind, leaves no old pointer behind.
    input.m_texture = nullptr;
    const OfObject* texture = attr.get_texture(true);
    const ModuleObject* module = texture ? texture->get_module() : nullptr;
    // The kind test is what makes the downcast valid. The input only borrows the module and does
    // not free it.
    if (module && module->is_kindof(ModuleTexture::class_info()))
        input.m_texture = static_cast<const ModuleTexture*>(module);
}

namespace {
// Shared by ShadingInput and ShadingVariableBinding, which must keep the same names for these four
// fields.
template <class Target>
void read_binding(const OfAttr& attr, Target& target)
{
    // The four fields are reset before the early return, so a reused target whose variable was
    // switched off keeps no old index, operator or flags.
    target.m_bound = attr.is_shading_variable_activated();
    target.m_operator = ShadingVariable::OPERATOR_NONE;
    target.m_variable_flags = 0;
    target.m_variable_index = ~0u;
    if (!target.m_bound) return;
    ShadingVariable::Operator op = ShadingVariable::OPERATOR_NONE;
    int32_t flags = 0;
    target.m_variable_index = ShadingVariablesCtx::get_variable_global_index(attr.get_bound_shading_variable(), op, flags);
    // The evaluator tables are indexed by it.
    if (op < ShadingVariable::OPERATOR_NONE || op >= ShadingVariable::OPERATOR_COUNT) op = ShadingVariable::OPERATOR_NONE;
    target.m_operator = op;
    target.m_variable_flags = flags;
}
} // namespace

void read_input_binding(const OfAttr& attr, ShadingInput& input) { read_binding(attr, input); }

void read_shading_variable_binding(const OfAttr& attr, ShadingVariableBinding& binding)
{
    read_binding(attr, binding);
    // Taken whether or not the attribute is bound.
    binding.m_value_count = attr.get_value_count(true);
}

namespace {
// Sets both pointers in every branch, so the value and output forms of an input follow the same
// case.
void select(ShadingInput& input, const ShadingInput::EvaluateValue* variable_values,
            const ShadingInput::EvaluateOutput* variable_outputs, const ShadingInput::EvaluateValue* mixed_values,
            const ShadingInput::EvaluateOutput* mixed_outputs)
{
    using namespace shading_input_evaluators;
    // The cast makes a negative operator very large, so one compare catches both ends. This
    // matters for inputs built by hand; read_binding has already limited its own.
    unsigned int op = static_cast<unsigned int>(input.m_operator);
    if (op >= ShadingVariable::OPERATOR_COUNT) op = 0;
    if (input.m_texture) {
        // With the texture-first flag the variable is ignored, even at samples that carry it.
        if (input.m_bound && (input.m_variable_flags & ShadingVariable::FLAG_TEXTURE_FIRST) == 0) {
            input.evaluate_value = mixed_values[op];
            input.evaluate_output = mixed_outputs[op];
        } else {
            input.evaluate_value = &texture_value;
            input.evaluate_output = &texture_output;
        }
    } else if (input.m_bound) {
        input.evaluate_value = variable_values[op];
        input.evaluate_output = variable_outputs[op];
    } else {
        input.evaluate_value = &constant_value;
        input.evaluate_output = &constant_output;
    }
}
} // namespace

// Scalar and colour inputs differ only in their variable tables. The constant and texture
// evaluators are shared, so a scalar input showing a texture alone gets the whole texture colour,
// not a repeated first component.
void select_scalar_input_evaluators(ShadingInput& input)
{
    using namespace shading_input_evaluators;
    select(input, scalar_variable_values, scalar_variable_outputs, scalar_texture_variable_values,
           scalar_texture_variable_outputs);
}

void select_color_input_evaluators(ShadingInput& input)
{
    using namespace shading_input_evaluators;
    select(input, color_variable_values, color_variable_outputs, color_texture_variable_values,
           color_texture_variable_outputs);
}

void read_scalar_input(const OfAttr& attr, ShadingInput& input)
{
    read_scalar_input_constant(attr, input);
    read_input_texture(attr, input);
    read_input_binding(attr, input);
    // Comes last because the choice depends on the texture and binding read just above.
    select_scalar_input_evaluators(input);
}

void read_color_input(const OfAttr& attr, ShadingInput& input)
{
    read_color_input_constant(attr, input);
    read_input_texture(attr, input);
    read_input_binding(attr, input);
    select_color_input_evaluators(input);
}

bool lookup_shading_variable(const CtxShader& shader, const uint32_t& index, Value& value)
{
    // Cleared before the search so that the failing return below leaves zeros.
    value = Value(0.0f, 0.0f, 0.0f, 0.0f);
    const ShadingVariableAccessor* variables = nullptr;
    if (const CtxFragment* fragment = shader.m_fragment) {
        // An intersection takes precedence even when it has no variables: the deferred group is
        // then not asked, and the default context serves.
        if (const GeometryIntersection* intersection = fragment->get_intersection())
            variables = intersection->get_shading_variables();
        else if (const GeometryDeferredShadingGroup* group = fragment->get_deferred_shading_group())
            variables = group->get_shading_variables();
    }
    if (!variables) variables = ShadingVariablesCtx::get_default_ctx().get_variables();
    ShadingVariableValue found;
    // A set found on the fragment that lacks this index ends the search; the default context is
    // not tried after it.
    if (!variables->get_value(index, found)) return false;
    value = Value(found.x, found.y, found.z, found.w);
    return true;
}
