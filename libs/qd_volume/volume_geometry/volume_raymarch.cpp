// The runaway-march report, the step settings and footprint stepping.

#include "qd_volume/volume_geometry/volume_raymarch.h"

#include <algorithm>
#include <cmath>

#include "qd_base/core_string.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/module_scene_object.h"
#include "qd_samplers/halton_sampler_nd.h"

namespace {

void append_vector(CoreString& text, const RUzuzVec3<double>& v)
{
    text += "(";
    text += v.x;
    text += ",";
    text += v.y;
    text += ",";
    text += v.z;
    text += ")";
}

void append_ray(CoreString& text, const RUzuzBasicRay& ray)
{
    text += "[";
    append_vector(text, ray.get_origin());
    text += "-";
    append_vector(text, ray.get_direction());
    text += ">";
}

}  // namespace

void log_volume_raytrace_infinite_loop(CtxShader& shader, GeometryRaytraceCtx& ctx, const unsigned& ray,
                                       const double& t, const double& dt, const double& tmax)
{
    // The first runaway ray of a thread is the one reported.
    CoreString& text = shader.m_diagnostic_text;
    if (!text.is_empty()) return;
    text += "Potential infinite loop detected during volume raytracing:";
    text += "\n  pixel=(";
    text += static_cast<int>(shader.m_pixel_x);
    text += ",";
    text += static_cast<int>(shader.m_pixel_y);
    text += ")";
    text += "\n  world_ray=";
    append_ray(text, ctx.get_world_ray(ray));
    text += "\n  local_ray=";
    append_ray(text, ctx.get_local_ray(ray));
    text += "\n  t=";
    text += t;
    text += " dt=";
    text += dt;
    text += " tmax=";
    text += tmax;
    const GeometryObjectDescriptor* desc = ctx.m_object_desc;
    if (desc && desc->scene_objects.get_count() > 0) {
        text += "\nObject stack:";
        const GeometrySourceHierarchy& stack = desc->scene_objects;
        for (unsigned i = 0; i < stack.get_count(); ++i) {
            text += "\n  ";
            // An entry without an object still gets its own indented line, so the depth of the
            // stack stays readable.
            if (const OfModule* module = stack[i].object) text += module->get_object_name();
        }
    }
}

// The conversion truncates toward zero, which is already the ceiling for negative values, so only
// a positive value with a fraction needs the extra 1: 2.3 becomes 2 and then 3, -2.3 becomes -2,
// and 3.0 stays 3.
double volume_raymarch_ceil(const double& v)
{
    // Checked first: converting NaN or a value beyond int64 is undefined.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return v;
    const int64_t truncated = static_cast<int64_t>(v);
    double result = static_cast<double>(truncated);
    if (result != v && v > 0.0) result += 1.0;
    return result;
}

// ---- step settings ---------------------------------------------------------

VolumeRaymarchSettings::VolumeRaymarchSettings()
{
    for (unsigned i = 0; i < VOLUME_RAY_TYPE_COUNT; ++i) {
        m_raytrace_quality[i] = 1.0;
        // Until a step, count or quality setter runs, the cached steps are 0, not a usable
        // default.
        m_step[i] = 0.0;
        m_ray_diff_multiplier[i] = 1.0;
    }
}

double VolumeRaymarchSettings::compute_step(const double& quality) const
{
    const double& r = m_reference_length;
    const double& s = m_min_raytrace_step;
    // With S at or above 0, a quality of 0 returns R here and never reaches the division. For R =
    // 10 and S = 0.1, quality 2 gives 0.05, quality 100 is capped at 50 and gives 0.002, and
    // quality 0.005 gives the whole length 10.
    if (s >= quality * r) return r;
    return s / std::min(quality, 50.0);
}

void VolumeRaymarchSettings::refresh_steps()
{
    for (unsigned i = 0; i < VOLUME_RAY_TYPE_COUNT; ++i) m_step[i] = compute_step(m_raytrace_quality[i]);
}

void VolumeRaymarchSettings::set_min_raytrace_step(const double& step)
{
    // The floor is a ten-thousandth of the reference length, so the owner has to set that length
    // first. With R = 10 a step of 0 becomes 0.001. The floor is the first argument of std::max,
    // so a NaN step also yields the floor.
    m_min_raytrace_step = std::max(m_reference_length * 0.0001, step);
    refresh_steps();
}

void VolumeRaymarchSettings::set_raytrace_sample_count(const unsigned& count)
{
    // Counts 0 and 1 both mean one step across the whole reference length, which also keeps 0 out
    // of the division. The floor of set_min_raytrace_step does not apply here: R = 10 with 100000
    // samples gives 0.0001.
    m_min_raytrace_step = count < 2 ? m_reference_length : m_reference_length / static_cast<double>(count);
    refresh_steps();
}

void VolumeRaymarchSettings::set_raytrace_quality(const double& quality)
{
    for (unsigned i = 0; i < VOLUME_RAY_TYPE_COUNT; ++i) m_raytrace_quality[i] = quality;
    refresh_steps();
}

void VolumeRaymarchSettings::set_raytrace_quality(const RUzuzRay::Type& type, const double& quality)
{
    const unsigned i = static_cast<unsigned>(type);
    if (i >= VOLUME_RAY_TYPE_COUNT) return;
    m_raytrace_quality[i] = quality;
    // Only this entry is recomputed. The other entries keep steps that may stem from an earlier
    // reference length.
    m_step[i] = compute_step(quality);
}

void VolumeRaymarchSettings::set_ray_diff_multiplier(const double& multiplier)
{
    for (double& entry : m_ray_diff_multiplier) entry = multiplier;
}

void VolumeRaymarchSettings::set_ray_diff_multiplier(const RUzuzRay::Type& type, const double& multiplier)
{
    const unsigned i = static_cast<unsigned>(type);
    if (i >= VOLUME_RAY_TYPE_COUNT) return;
    m_ray_diff_multiplier[i] = multiplier;
}

double VolumeRaymarchSettings::get_batch_step(const RUzuzRay::Type& type, const double& k) const
{
    const double& p = m_step[volume_ray_type_index(type)];
    // Keeps the result from exceeding R for a positive k. With R = 10 and P = 0.05, k = 2 gives
    // 0.025, while k = 0.001 would give 50 and gets 10 instead.
    if (p >= m_reference_length * k) return m_reference_length;
    return p / k;
}

double volume_batch_step(const VolumeRaymarchSettings& settings, const GeometryRaytraceCtx& ctx,
                         const CtxShader& shader)
{
    // The first ray's type speaks for the whole batch, so rays of mixed types would all march with
    // that one step.
    const RUzuzRay::Type& type = ctx.get_world_ray(static_cast<unsigned>(ctx.get_first_index())).get_type();
    return settings.get_batch_step(type, shader.m_fragment->m_step_factor);
}

// ---- footprint stepping ----------------------------------------------------

namespace {

// (1 - H) a + H b. A jitter of 0 gives a itself, also when b is infinite (the
// fallback's second grid point), where the product 0 x b would be NaN.
inline double mix(const double& jitter, const double& a, const double& b)
{
    return jitter == 0.0 ? a : (1.0 - jitter) * a + jitter * b;
}

}  // namespace

void VolumeFootprintStepper::init(const double& a, const double& o, const double& g, const double& jitter)
{
    m_jitter = jitter;
    if (ruzuz_isfinited(a) && ruzuz_isfinited(o) && ruzuz_isfinited(g)) {
        // The first step is never finer than the base step or the footprint at the ray's start.
        m_h = std::max(a, o);
        if (g > GROWTH_THRESHOLD) {
            m_g = g;
            // Counts the equal steps, rounded up, until the footprint o + g x has caught up with
            // h. For a = 1, o = 0.25 and g = 0.1 this is ceil(7.5) = 8, so growth starts at e = 8.
            // When o is at least a, h equals o and growth starts at 0.
            m_f = volume_raymarch_ceil((m_h - o) / (m_h * g));
            m_e = m_f * m_h;
        } else {
            // Equal steps throughout.
            m_g = m_e = m_f = HUGE_DISTANCE;
        }
    } else {
        m_h = HUGE_DISTANCE;
        m_g = HUGE_DISTANCE;
        m_e = 0.0;
        m_f = 0.0;
    }
    // Without a call to first or place, advance begins with the grid interval that starts at 0.
    m_p = 0.0;
    m_s = m_h;
}

void VolumeFootprintStepper::init(const GeometryRaytraceCtx& ctx, const unsigned& ray, const double& base_step,
                                  const double& multiplier)
{
    const double jitter = HaltonSamplerNd::s_instance->sample(ctx.get_dimension(), ctx.get_seed(ray) + ctx.get_id(ray));
    const RUzuzVec3<double>& d = ctx.get_local_ray(ray).get_direction();
    // The base step is a length while the stepper counts in ray parameters: a direction of length
    // 2 turns a step of 0.1 into 0.05. A zero direction makes the quotient non-finite, which the
    // other init turns into one huge step.
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const RUzuzRay& world = ctx.get_world_ray(ray);
    init(base_step / length, multiplier * world.get_spot_size(), multiplier * world.get_spot_size_diff(), jitter);
}

void VolumeFootprintStepper::locate(const double& x, double& p0, double& s0, double& p1, double& s1) const
{
    if (x >= HUGE_DISTANCE) {
        p0 = p1 = HUGE_DISTANCE;
        s0 = s1 = m_h;
    } else if (m_e < x) {
        // Solves the growing grid's formula for m, then subtracts the jitter so that the sample,
        // not the grid point, is what reaches x. With h = g = 1, e = f = 0, no jitter and x = 2,
        // log2(3) = 1.58 rounds up to m = 2, so p0 = 3, s0 = 4 and p1 = 7.
        const double m = volume_raymarch_ceil(std::log((x - m_e) * m_g / m_h + 1.0) / std::log(m_g + 1.0) + m_f - m_jitter);
        p0 = (m_h / m_g) * (std::pow(m_g + 1.0, m - m_f) - 1.0) + m_e;
        s0 = (p0 - m_e) * m_g + m_h;
        p1 = p0 + s0;
        s1 = (p1 - m_e) * m_g + m_h;
    } else {
        // A zero step stays where it is: the march then ends at its limit.
        p0 = m_h > 0.0 ? m_h * volume_raymarch_ceil(x / m_h - m_jitter) : x;
        s0 = m_h;
        p1 = p0 + m_h;
        // p1 can lie past e, where steps already grow: with h = 1, g = 0.1, e = 8 and p0 = 8, p1
        // is 9 and its step 1.1.
        s1 = step_at(p1);
    }
}

void VolumeFootprintStepper::place(const double& x, double& X, double& Y)
{
    double p0, s0, p1, s1;
    locate(x, p0, s0, p1, s1);
    if (x >= HUGE_DISTANCE) {
        X = HUGE_DISTANCE;
        Y = m_h;
    } else {
        X = mix(m_jitter, p0, p1);
        Y = mix(m_jitter, s0, s1);
    }
    m_p = p1;
    m_s = s1;
}

// With equal steps h = 1, jitter 0.25 and x = 2.1, locate finds p0 = 2 and the placed sample 2.25.
// The result is t = 2.1 with dt = 0.15, and the next advance returns 2.25.
void VolumeFootprintStepper::first(const double& x, double& t, double& dt)
{
    double p0, s0, p1, s1;
    locate(x, p0, s0, p1, s1);
    double X, Y;
    if (x >= HUGE_DISTANCE) {
        X = HUGE_DISTANCE;
        Y = m_h;
    } else {
        X = mix(m_jitter, p0, p1);
        Y = mix(m_jitter, s0, s1);
    }
    t = x;
    if (x >= X - MERGE_DISTANCE) {
        // The placed sample is absorbed, so dt reaches to the one after it and the state moves on
        // to p1. Keeping p0 would make advance deliver the absorbed sample again.
        dt = Y + (X - x);
        m_p = p1;
        m_s = s1;
    } else {
        dt = X - x;
        m_p = p0;
        m_s = s0;
    }
}

void VolumeFootprintStepper::advance(double& t, double& dt)
{
    // Two huge steps would add up to infinity, so the grid point is capped.
    const double p1 = std::min(m_p + m_s, HUGE_DISTANCE);
    const double s1 = step_at(p1);
    t = mix(m_jitter, m_p, p1);
    // Blending the steps with the same jitter as the positions makes t + dt the next sample's t,
    // so consecutive samples leave no gap or overlap.
    dt = mix(m_jitter, m_s, s1);
    m_p = p1;
    m_s = s1;
}
