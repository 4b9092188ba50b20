#pragma once
// What the shading built-in materials share: reading their own inputs when
// their data is refreshed, and evaluating them per sample.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_material_kit/physical_material_common.h"
#include "qd_material_kit/shading_input.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_shading/shader_helpers.h"

namespace lobe_material {

inline const OfAttr* find(const OfObject& object, const char* name) { return object.attribute_exists(CoreString(name)); }

inline bool is_read_only(const OfObject& object, const char* name)
{
    const OfAttr* attr = find(object, name);
    return attr && attr->is_read_only();
}
// The attribute's value 0; 0 without the attribute.
inline int32_t long_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = find(object, name);
    return attr ? attr->get_long(0) : 0;
}
// The value is exactly 0 and neither textured nor driven by a variable.
inline bool is_plain_zero(const OfAttr* attr)
{
    return attr && attr->get_double(0) == 0.0 && !attr->is_shading_dependent();
}

// A missing attribute leaves the field and the input as they were (an
// input without evaluators reads its constant).
inline void read_color(const OfObject& object, const char* name, RUzuzVec3<double>& value, ShadingInput& input)
{
    if (const OfAttr* attr = find(object, name)) {
        value = attr->get_vec3d();
        read_color_input(*attr, input);
    }
}
inline void read_scalar(const OfObject& object, const char* name, double& value, ShadingInput& input)
{
    if (const OfAttr* attr = find(object, name)) {
        value = attr->get_double(0);
        read_scalar_input(*attr, input);
    }
}
inline void read_long(const OfObject& object, const char* name, int32_t& value)
{
    if (const OfAttr* attr = find(object, name)) value = attr->get_long(0);
}
inline void read_bool(const OfObject& object, const char* name, bool& value)
{
    if (const OfAttr* attr = find(object, name)) value = attr->get_bool(0);
}

// The input's value at the sample; its constant without evaluators. A
// failed texture's result is used as its evaluator left it.
inline RUzuzVec4<float> evaluate(const ShadingInput& input, const CtxEval& eval, CtxShader& shader)
{
    RUzuzVec4<float> value = input.m_value;
    if (input.evaluate_value) input.evaluate_value(input, eval, shader, value);
    return value;
}
// The same through the output evaluator, which also gives the texture
// frame (cleared for a constant).
inline RUzuzVec4<float> evaluate(const ShadingInput& input, const CtxEval& eval, CtxShader& shader,
                                 TextureOutput& output)
{
    output = TextureOutput();
    output.m_color = input.m_value;
    if (input.evaluate_output) input.evaluate_output(input, eval, shader, output);
    return output.m_color;
}
inline float luminance(const ShadingInput& input, const CtxEval& eval, CtxShader& shader)
{
    return ShaderHelpers::luminance(evaluate(input, eval, shader));
}
inline RUzuzVec3<float> rgb(const RUzuzVec4<float>& v) { return RUzuzVec3<float>(v.x, v.y, v.z); }

// Every channel's magnitude at most 1e-8.
inline bool is_black(const RUzuzVec3<double>& c)
{
    return std::fabs(c.x) <= 1e-8 && std::fabs(c.y) <= 1e-8 && std::fabs(c.z) <= 1e-8;
}

// Scratch room for one object of the sample; null (reported) when the
// scratchpad is full.
template <class T>
T* scratch_new(CtxShader& shader)
{
    return new_scratchpad_objects<T>(*shader.m_scratchpad);
}

inline float clamp01(const float& x) { return std::clamp(x, 0.0f, 1.0f); }

// The largest channel a lobe's colour or an emission keeps: far past any
// slider, yet small enough that a lobe's value stays finite.
constexpr float s_max_radiance = 1e9f;
// A channel of a lobe's colour or of an emission: in [0, s_max_radiance],
// NaN counting 0. Colours, strengths and gains typed past their sliders
// would give negative or infinite light.
inline float radiance(const float& x) { return x > 0.0f ? (x < s_max_radiance ? x : s_max_radiance) : 0.0f; }
inline RUzuzVec3<float> radiance(const RUzuzVec3<float>& c)
{
    return RUzuzVec3<float>(radiance(c.x), radiance(c.y), radiance(c.z));
}

// Some channel's magnitude above the float epsilon.
inline bool any_above_epsilon(const RUzuzVec3<float>& c)
{
    const float e = RUzuz<float>::s_epsilon;
    return std::fabs(c.x) > e || std::fabs(c.y) > e || std::fabs(c.z) > e;
}

// The common normal input blended into the configuration's frame when it is
// textured; a constant leaves the frame alone.
inline void apply_normal_input(PbrMaterialConfig& config, const RUzuzMatrix4x4<double>& world,
                               const PhysicalMaterialCommon& common, const CtxEval& eval, CtxShader& shader)
{
    const ShadingInput& normal_input = common.m_normal_input_source;
    if (!normal_input.m_texture) return;
    TextureOutput output;
    const RUzuzVec4<float> n = evaluate(normal_input, eval, shader, output);
    apply_textured_normal(config, world, RUzuzVec3<double>(n.x, n.y, n.z), static_cast<float>(common.m_normal_input));
}

// The surface direction along which u grows, from the texture coordinates'
// derivatives a and b along the surface parameters.
inline RUzuzVec3<double> uv_tangent(const RUzuzVec3<double>& a, const RUzuzVec3<double>& b,
                                    const RUzuzVec3<double>& dpdu, const RUzuzVec3<double>& dpdv)
{
    const double d_vw = a.y * b.z - a.z * b.y;
    const double d_uw = a.x * b.z - b.x * a.z;
    const double d_uv = a.x * b.y - b.x * a.y;
    double p, q, d;
    if (std::fabs(d_vw) > std::fabs(d_uw) && std::fabs(d_vw) > std::fabs(d_uv)) {
        p = b.z;
        q = -a.z;
        d = d_vw;
    } else if (std::fabs(d_uw) > std::fabs(d_uv)) {
        p = b.z;
        q = -a.z;
        d = d_uw;
    } else {
        p = b.y;
        q = -a.y;
        d = d_uv;
    }
    if (d == 0.0) return RUzuzVec3<double>(0.0, 0.0, 0.0);
    return dpdu * (p / d) + dpdv * (q / d);
}

} // namespace lobe_material
