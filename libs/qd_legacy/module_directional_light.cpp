/*
 * Implements a directional light module and a ranged light derived from it, whose strength changes
 * with distance. The directional part finds one direction for the light, through a callback table
 * or by averaging its light samples. The ranged part copies its object's attributes into members,
 * and keeps those members and the values derived from them current as attributes change. Shading
 * code can then ask for a falloff or attenuation factor for one distance, or scale whole strided
 * arrays in place. A separate query estimates the distance past which the light no longer matters.
 */
#include "qd_legacy/module_directional_light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qd_anim_curves/f_curve.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace {

// The descriptors of the light bases exist once the library is loaded.
const bool s_descriptors_made = (ModuleLightLegacy::class_info(), ModuleDirectionalLight::class_info(),
                                 ModuleLightRanged::class_info(), true);

bool named(const OfAttr& attr, const char* name) { return std::strcmp(attr.get_name().get_data(), name) == 0; }

// Eases from 0 at a to 1 at b. With a = 2, b = 6 and d = 3, t is 0.25 and the result 0.15625. When
// a equals b the two early returns cover both sides, so the division by zero is not reached and
// the result is a hard step.
float smoothstep(const float& a, const float& b, const float& d)
{
    if (d < a) return 0.0f;
    if (d >= b) return 1.0f;
    const float t = (d - a) / (b - a);
    return (3.0f - 2.0f * t) * t * t;
}

// Walks the strided pairs: value i lies i * value_stride bytes after the first.
template <class Value, class Distance, class Fn>
void for_each_pair(Value* values, const Distance* distances, const unsigned int& count,
                   const unsigned long long& value_stride, const unsigned long long& distance_stride, Fn fn)
{
    // Strides are in bytes, hence the char pointers. Three values at stride 12 sit at offsets 0,
    // 12 and 24, and the end is 36. Only the value pointer is tested, so the distances must hold
    // as many entries. A count of 0 does nothing, and a distance stride of 0 uses one distance for
    // all values.
    char* value = reinterpret_cast<char*>(values);
    const char* distance = reinterpret_cast<const char*>(distances);
    const char* end = value + static_cast<unsigned long long>(count) * value_stride;
    for (; value < end; value += value_stride, distance += distance_stride)
        fn(*reinterpret_cast<Value*>(value), *reinterpret_cast<const Distance*>(distance));
}

// Multiplies d by itself n - 1 times, so n = 2 gives d * d. The falloff code passes the mode minus
// one, which is 1 to 4.
template <class Real>
Real power(const Real& d, const unsigned int& n)
{
    Real p = d;
    for (unsigned int i = 1; i < n; ++i) p *= d;
    return p;
}

} // namespace

const CoreClassInfo& ModuleDirectionalLight::class_info()
{
    // The static is built once, on first call. The parent's class_info is an argument, so the
    // parent's descriptor exists before this one is made.
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "ModuleDirectionalLight", &ModuleLightLegacy::___class_destructor__, &ModuleLightLegacy::class_info(), nullptr);
    return *s_info;
}
void ModuleDirectionalLight::___class_destructor__(void* object, const bool& is_array)
{
    ModuleLightLegacy::___class_destructor__(object, is_array);
}

const CoreClassInfo& ModuleLightRanged::class_info()
{
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "ModuleLightRanged", &ModuleLightLegacy::___class_destructor__, &ModuleDirectionalLight::class_info(), nullptr);
    return *s_info;
}
void ModuleLightRanged::___class_destructor__(void* object, const bool& is_array)
{
    ModuleLightLegacy::___class_destructor__(object, is_array);
}

// ---- Directional light ---------------------------------------------------------

ModuleDirectionalLight::ModuleDirectionalLight(const bool& is_emitter) : ModuleLightLegacy(is_emitter)
{
    // Ranged lights get this flag too, because their constructor goes through this one.
    m_is_directional = true;
}

void ModuleDirectionalLight::module_constructor(OfObject& object) { ModuleLightLegacy::module_constructor(object); }

void ModuleDirectionalLight::get_direction(const CtxEval& ctx, CtxShader& shader, RUzuzVec3<double>& direction) const
{
    const CtxEval child(this, ctx, true);
    // Runs before the object is checked, so the shader is prepared even when the result is the
    // zero vector for a module without an object.
    pre_illuminate(child, shader);
    OfObject* object = get_object();
    const ModuleDirectionalLightCallbacks* table = get_callbacks<ModuleDirectionalLightCallbacks>();
    if (!object) {
        direction = RUzuzVec3<double>();
        return;
    }
    // A callback table of the matching type decides the direction; without one, the sample average
    // below is used.
    if (table) table->get_direction(*object, child, shader, direction);
    else ModuleDirectionalLightCallbacks::default_get_direction(*object, child, shader, direction);
}

void ModuleDirectionalLightCallbacks::init_callbacks(OfClassCallbacks& table)
{
    ModuleSceneItemCallbacks::init_callbacks(table);
    copy_light_slots(table);
    // The cast gives null for a table of another type, which then keeps only the slots filled
    // above.
    ModuleDirectionalLightCallbacks* target = dynamic_cast<ModuleDirectionalLightCallbacks*>(&table);
    if (target) target->get_direction = get_direction;
}

// Adds up the directions of the light's samples and normalises the sum. Samples (1, 0, 0) and (0,
// 1, 0) give about (0.707, 0.707, 0).
void ModuleDirectionalLightCallbacks::default_get_direction(OfObject& object, const CtxEval& ctx, CtxShader& shader,
                                                            RUzuzVec3<double>& direction)
{
    // Set first, so that the early return and a sum too short to normalise both leave a zero
    // vector. Callers must be ready for a direction without unit length.
    direction = RUzuzVec3<double>();
    const ModuleLightLegacy* module = dynamic_cast<const ModuleLightLegacy*>(object.get_module());
    if (!module) return;
    const CtxEval child(module, ctx, true);
    CoreVector<LightSample>& samples = shader.get_light_samples();
    module->m_illuminate_fn(*module, child, shader, samples, false, true);
    RUzuzVec3<double> sum;
    for (unsigned int i = 0; i < samples.get_count(); ++i) sum = sum + samples[i].d;
    const double length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    if (length > 1e-8) direction = RUzuzVec3<double>(sum.x / length, sum.y / length, sum.z / length);
}

// ---- Ranged light --------------------------------------------------------------

ModuleLightRanged::ModuleLightRanged() : ModuleDirectionalLight(true) {}

// Treats a missing curve and one without keys alike. Callers take null as a factor of 1, and a
// non-null result has a last key to read.
const FCurve* ModuleLightRanged::usable_curve() const
{
    return m_attenuation_curve && m_attenuation_curve->get_key_count() > 0 ? m_attenuation_curve : nullptr;
}

float ModuleLightRanged::compute_falloff(const float& d) const
{
    const float eps = RUzuz<float>::s_epsilon;
    switch (m_falloff_mode) {
    case 1: {
        // Linear falloff: with offset 2 and range 10, the factor is 1 up to d = 2, 0.5 at d = 7
        // and 0 from d = 12. Closer than the offset, x is negative and min holds the factor at 1.
        // A range of 0 makes the inverse infinite, and the same two tests then give a step from 1
        // to 0 at the offset.
        const float x = d - m_falloff_offset;
        if (x >= m_falloff_range) return 0.0f;
        return std::min((m_falloff_range - x) * m_falloff_range_inverse, 1.0f);
    }
    case 2:
    case 3:
    case 4:
    // Modes 2 to 5 divide by d to the power 1 to 4, so mode 3 at d = 2 gives 0.25. The lower limit
    // applies to the power, not to d, and avoids a division by zero at the light itself.
    case 5: return 1.0f / std::max(power(d, m_falloff_mode - 1), eps);
    default: return 1.0f;
    }
}

// Array form of compute_falloff, scaling the values in place. The mode is chosen once, outside the
// loop, and modes without a falloff leave the array untouched. A change to a formula has to be
// made in compute_falloff and in both array versions.
void ModuleLightRanged::apply_falloff(float* values, const float* distances, const unsigned int& count,
                                      const unsigned long long& value_stride,
                                      const unsigned long long& distance_stride) const
{
    const float eps = RUzuz<float>::s_epsilon;
    if (m_falloff_mode == 1) {
        const float offset = m_falloff_offset, range = m_falloff_range, inverse = m_falloff_range_inverse;
        for_each_pair(values, distances, count, value_stride, distance_stride, [&](float& v, const float& d) {
            const float x = d - offset;
            v *= x >= range ? 0.0f : std::min((range - x) * inverse, 1.0f);
        });
    } else if (m_falloff_mode >= 2 && m_falloff_mode <= 5) {
        const unsigned int n = m_falloff_mode - 1;
        for_each_pair(values, distances, count, value_stride, distance_stride,
                      [&](float& v, const float& d) { v /= std::max(power(d, n), eps); });
    }
}

void ModuleLightRanged::apply_falloff(double* values, const double* distances, const unsigned int& count,
                                      const unsigned long long& value_stride,
                                      const unsigned long long& distance_stride) const
{
    // The double version has its own lower limit, so very close to the light its results can
    // differ from the float version.
    const double eps = 1e-8;
    if (m_falloff_mode == 1) {
        const double offset = m_falloff_offset, range = m_falloff_range, inverse = m_falloff_range_inverse;
        for_each_pair(values, distances, count, value_stride, distance_stride, [&](double& v, const double& d) {
            const double x = d - offset;
            v *= x >= range ? 0.0 : std::min((range - x) * inverse, 1.0);
        });
    } else if (m_falloff_mode >= 2 && m_falloff_mode <= 5) {
        const unsigned int n = m_falloff_mode - 1;
        for_each_pair(values, distances, count, value_stride, distance_stride,
                      [&](double& v, const double& d) { v /= std::max(power(d, n), eps); });
    }
}

float ModuleLightRanged::compute_attenuation(const float& d) const
{
    // Bit 4 selects the curve, which replaces the near and far ramps instead of multiplying with
    // them.
    if (m_attenuation_mode & 4) {
        const FCurve* curve = usable_curve();
        return curve ? static_cast<float>(curve->lut_eval(static_cast<double>(d))) : 1.0f;
    }
    float f = 1.0f;
    // The near ramp rises from 0 to 1 and the far ramp falls from 1 to 0. With near 1 to 3 and far
    // 8 to 10, the factor is 0.5 at d = 2, 1 at d = 5 and 0.5 at d = 9.
    if (m_has_near_attenuation) f = smoothstep(m_near_attenuation_start, m_near_attenuation_end, d);
    if (m_has_far_attenuation) f = f * (1.0f - smoothstep(m_far_attenuation_start, m_far_attenuation_end, d));
    return f;
}

void ModuleLightRanged::apply_attenuation(float* values, const float* distances, const unsigned int& count,
                                          const unsigned long long& value_stride,
                                          const unsigned long long& distance_stride) const
{
    if (m_attenuation_mode & 4) {
        const FCurve* curve = usable_curve();
        // No usable curve means a factor of 1, so the values can stay as they are.
        if (!curve) return;
        for_each_pair(values, distances, count, value_stride, distance_stride, [&](float& v, const float& d) {
            // Multiplies in double and rounds to float once, at the end.
            v = static_cast<float>(static_cast<double>(v) * curve->lut_eval(static_cast<double>(d)));
        });
        return;
    }
    if (m_has_near_attenuation) {
        const float a = m_near_attenuation_start, b = m_near_attenuation_end;
        for_each_pair(values, distances, count, value_stride, distance_stride,
                      [&](float& v, const float& d) { v *= smoothstep(a, b, d); });
    }
    // A second pass over the same array: after both passes each value holds the product of the two
    // ramps, as in compute_attenuation.
    if (m_has_far_attenuation) {
        const float a = m_far_attenuation_start, b = m_far_attenuation_end;
        for_each_pair(values, distances, count, value_stride, distance_stride,
                      [&](float& v, const float& d) { v *= 1.0f - smoothstep(a, b, d); });
    }
}

void ModuleLightRanged::apply_attenuation(double* values, const double* distances, const unsigned int& count,
                                          const unsigned long long& value_stride,
                                          const unsigned long long& distance_stride) const
{
    if (m_attenuation_mode & 4) {
        const FCurve* curve = usable_curve();
        if (!curve) return;
        for_each_pair(values, distances, count, value_stride, distance_stride,
                      [&](double& v, const double& d) { v *= curve->lut_eval(d); });
        return;
    }
    if (m_has_near_attenuation) {
        const float a = m_near_attenuation_start, b = m_near_attenuation_end;
        // The ramp is worked out in float even here; only the multiplication is in double.
        for_each_pair(values, distances, count, value_stride, distance_stride,
                      [&](double& v, const double& d) { v *= smoothstep(a, b, static_cast<float>(d)); });
    }
    if (m_has_far_attenuation) {
        const float a = m_far_attenuation_start, b = m_far_attenuation_end;
        for_each_pair(values, distances, count, value_stride, distance_stride,
                      [&](double& v, const double& d) { v *= 1.0f - smoothstep(a, b, static_cast<float>(d)); });
    }
}

// Estimates where the light drops to 0.001, and returns whether the distance is a real bound. The
// power modes solve intensity / d^n = 0.001 for d: intensity 8 gives 8000 in mode 2, about 89.4 in
// mode 3 and 20 in mode 4. An intensity of 0.001 or less gives 0 in those modes.
bool ModuleLightRanged::compute_max_distance(double& distance, const double& intensity) const
{
    // Stands for no limit, and lets the min calls below work without a special case.
    distance = 1e308;
    const double power_at = 1000.0 * intensity;
    switch (m_falloff_mode) {
    // The linear falloff reaches 0 here whatever the intensity.
    case 1: distance = static_cast<double>(m_falloff_offset + m_falloff_range); break;
    case 2: distance = intensity > 0.001 ? power_at : 0.0; break;
    case 3: distance = intensity > 0.001 ? std::sqrt(power_at) : 0.0; break;
    case 4: distance = intensity > 0.001 ? std::cbrt(power_at) : 0.0; break;
    case 5: distance = intensity > 0.001 ? std::pow(power_at, 0.25) : 0.0; break;
    default: break;
    }
    if (m_attenuation_mode & 2) {
        distance = std::min(static_cast<double>(m_far_attenuation_end), distance);
        return true;
    }
    if (m_attenuation_mode & 4) {
        // A missing or keyless curve is a factor of 1: no bound of its own.
        const FCurve* curve = usable_curve();
        if (!curve) return m_falloff_mode != 0;
        const FCurveKey& last = curve->get_last_key();
        // If the curve still ends above the threshold it sets no limit, and only the falloff can
        // bound the light. Otherwise the last key does: a final value of 0 at x = 50 caps the
        // distance at 50.
        if (last.get_value() * intensity > 0.001) return m_falloff_mode != 0;
        distance = std::min(last.get_x(), distance);
        return true;
    }
    return m_falloff_mode != 0;
}

// Combines mode bit 1 with a check of the ramp's order, so the evaluation code tests a single
// flag. Equal start and end pass, giving a hard step, while an end clearly before the start turns
// the ramp off. Call it after each change to the mode or to either distance.
void ModuleLightRanged::compute_near_attenuation()
{
    const float width = m_near_attenuation_end - m_near_attenuation_start;
    m_has_near_attenuation = (m_attenuation_mode & 1) != 0 && static_cast<double>(width) > -1e-8;
}

// The same rule for the far ramp, with mode bit 2.
void ModuleLightRanged::compute_far_attenuation()
{
    const float width = m_far_attenuation_end - m_far_attenuation_start;
    m_has_far_attenuation = (m_attenuation_mode & 2) != 0 && static_cast<double>(width) > -1e-8;
}

// Range and inverse must change together, because the falloff code compares with one and
// multiplies by the other. Set the range through here and not directly.
void ModuleLightRanged::set_falloff_range(const double& range)
{
    m_falloff_range = static_cast<float>(range);
    m_falloff_range_inverse = 1.0f / m_falloff_range;
}

namespace {

const OfAttr* find(const OfObject& object, const char* name) { return object.attribute_exists(CoreString(name)); }
// An absent attribute reads as 0, which for both mode attributes means that the effect is off.
int32_t read_long(const OfObject& object, const char* name)
{
    const OfAttr* attr = find(object, name);
    return attr ? attr->get_long(0, OfAttr::VALUE_PAGE_LIVE) : 0;
}
double read_double(const OfObject& object, const char* name)
{
    const OfAttr* attr = find(object, name);
    return attr ? attr->get_double(0, OfAttr::VALUE_PAGE_LIVE) : 0.0;
}
void set_read_only(OfObject* object, const char* name, const bool& read_only)
{
    // Accepts a null object or an absent attribute, so callers can pass names without checking
    // first.
    OfAttr* attr = object ? object->attribute_exists(CoreString(name)) : nullptr;
    if (attr) attr->set_read_only(read_only);
}

} // namespace

void ModuleLightRanged::module_constructor(OfObject& object)
{
    ModuleDirectionalLight::module_constructor(object);
    m_falloff_mode = static_cast<uint32_t>(read_long(object, "falloff_mode"));
    set_falloff_range(read_double(object, "falloff_range"));
    m_falloff_offset = static_cast<float>(read_double(object, "falloff_offset"));
    m_attenuation_mode = static_cast<uint32_t>(read_long(object, "attenuation_mode"));
    m_near_attenuation_start = static_cast<float>(read_double(object, "attenuation_near_start"));
    m_near_attenuation_end = static_cast<float>(read_double(object, "attenuation_near_end"));
    m_far_attenuation_start = static_cast<float>(read_double(object, "attenuation_far_start"));
    m_far_attenuation_end = static_cast<float>(read_double(object, "attenuation_far_end"));
    const OfAttr* curve = find(object, "attenuation_curve");
    // Only the pointer is kept. It is replaced when the attribute reports a change.
    m_attenuation_curve = curve ? curve->get_curve(0, OfAttr::VALUE_PAGE_LIVE) : nullptr;
    // The two flags come last, since they depend on the mode and on the distances read above.
    compute_near_attenuation();
    compute_far_attenuation();
}

void ModuleLightRanged::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    // The base goes first, so the branches below can still overrule the dirtiness it leaves.
    ModuleLightLegacy::on_attribute_change(attr, dirtiness, flags);
    OfObject* object = get_object();
    if (named(attr, "falloff_mode")) {
        m_falloff_mode = static_cast<uint32_t>(attr.get_long(0, OfAttr::VALUE_PAGE_LIVE));
        // Range and offset matter only to the linear falloff, so they can be edited only in mode
        // 1.
        set_read_only(object, "falloff_range", m_falloff_mode != 1);
        set_read_only(object, "falloff_offset", m_falloff_mode != 1);
    } else if (named(attr, "falloff_range")) {
        // Outside mode 1 the range has no effect on the light, so the change is marked as not
        // dirty. The value is still stored, ready for a later switch to mode 1.
        if (m_falloff_mode != 1) dirtiness = 0;
        set_falloff_range(attr.get_double(0, OfAttr::VALUE_PAGE_LIVE));
    } else if (named(attr, "falloff_offset")) {
        if (m_falloff_mode != 1) dirtiness = 0;
        m_falloff_offset = static_cast<float>(attr.get_double(0, OfAttr::VALUE_PAGE_LIVE));
    } else if (named(attr, "attenuation_mode")) {
        m_attenuation_mode = static_cast<uint32_t>(attr.get_long(0, OfAttr::VALUE_PAGE_LIVE));
        // The ramp flags hold the old mode bits until they are worked out again.
        compute_near_attenuation();
        compute_far_attenuation();
        // Each mode bit unlocks its own attributes. Mode 3 opens the near and far distances and
        // locks the curve.
        set_read_only(object, "attenuation_near_start", (m_attenuation_mode & 1) == 0);
        set_read_only(object, "attenuation_near_end", (m_attenuation_mode & 1) == 0);
        set_read_only(object, "attenuation_far_start", (m_attenuation_mode & 2) == 0);
        set_read_only(object, "attenuation_far_end", (m_attenuation_mode & 2) == 0);
        set_read_only(object, "attenuation_curve", (m_attenuation_mode & 4) == 0);
    } else if (named(attr, "attenuation_near_start") || named(attr, "attenuation_near_end")) {
        // The reference picks which end to update, and the flag is then redone because the ramp's
        // width has changed.
        float& member = named(attr, "attenuation_near_start") ? m_near_attenuation_start : m_near_attenuation_end;
        member = static_cast<float>(attr.get_double(0, OfAttr::VALUE_PAGE_LIVE));
        compute_near_attenuation();
    } else if (named(attr, "attenuation_far_start") || named(attr, "attenuation_far_end")) {
        float& member = named(attr, "attenuation_far_start") ? m_far_attenuation_start : m_far_attenuation_end;
        member = static_cast<float>(attr.get_double(0, OfAttr::VALUE_PAGE_LIVE));
        compute_far_attenuation();
    } else if (named(attr, "attenuation_curve")) {
        // The new pointer may be null or lead to a curve without keys; usable_curve deals with
        // both at evaluation time.
        m_attenuation_curve = attr.get_curve(0, OfAttr::VALUE_PAGE_LIVE);
    }
}
