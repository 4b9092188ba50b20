#pragma once
// What every ray-marched volume shares: the runaway-march report, the
// per-ray-type step settings with their setter rules, and footprint
// stepping, the jittered sequence of sample positions along a ray whose
// spacing starts at a base step and grows with the ray's footprint.
//
// Samples of one ray share one jitter value H: a sample lies at the fraction
// H between two consecutive grid points and stands for the length that
// reaches exactly to the next sample. Placement at any distance is closed
// form, so empty stretches cost nothing.

#include <cstdint>

#include "qd_math/ruzuz_ray.h"

class CtxShader;
class GeometryRaytraceCtx;

// Writes one report of a ray whose march ran past its step limit into the
// shading context's diagnostic text, unless the text already holds one.
void log_volume_raytrace_infinite_loop(CtxShader& shader, GeometryRaytraceCtx& ctx, const unsigned& ray,
                                       const double& t, const double& dt, const double& tmax);

// Per-ray-type arrays have one entry per type from TYPE_CAMERA to TYPE_BAKING.
constexpr unsigned VOLUME_RAY_TYPE_COUNT = 8;
// Every volume march stops a ray when its counter reaches this.
constexpr unsigned VOLUME_RAYMARCH_MAX_ITERATIONS = 10000;

// The entry of a ray type in the per-type arrays; a type outside them reads
// entry 0.
inline unsigned volume_ray_type_index(const RUzuzRay::Type& type)
{
    const unsigned value = static_cast<unsigned>(type);
    return value < VOLUME_RAY_TYPE_COUNT ? value : 0u;
}

// ceil through a 64-bit integer; NaN and values beyond the 64-bit range
// come back as they are.
double volume_raymarch_ceil(const double& v);

// The step settings that box and surface volumes hold after their shape.
// The reference length is kept by the owner; the cached steps follow the
// qualities, the minimum step and the reference length as of the last setter
// call, not later changes of the reference length.
struct VolumeRaymarchSettings {
    VolumeRaymarchSettings();

    // R when S >= q x R, else S / min(q, 50).
    double compute_step(const double& quality) const;
    void set_min_raytrace_step(const double& step);
    void set_raytrace_sample_count(const unsigned& count);
    void set_raytrace_quality(const double& quality);
    // A type outside the arrays changes nothing.
    void set_raytrace_quality(const RUzuzRay::Type& type, const double& quality);
    void set_ray_diff_multiplier(const double& multiplier);
    void set_ray_diff_multiplier(const RUzuzRay::Type& type, const double& multiplier);

    // The base step of a batch of rays of a type for the step factor k of
    // the shading context's fragment: R when the cached step P >= R x k,
    // else P / k.
    double get_batch_step(const RUzuzRay::Type& type, const double& k) const;
    const double& get_batch_multiplier(const RUzuzRay::Type& type) const
    {
        return m_ray_diff_multiplier[volume_ray_type_index(type)];
    }

    double m_min_raytrace_step = 0.0;
    double m_reference_length = 0.0;
    double m_raytrace_quality[VOLUME_RAY_TYPE_COUNT];
    double m_step[VOLUME_RAY_TYPE_COUNT];
    double m_ray_diff_multiplier[VOLUME_RAY_TYPE_COUNT];

private:
    void refresh_steps();
};

// The base step of a batch, from the type of its first world ray and the
// step factor of the shading context's current fragment.
double volume_batch_step(const VolumeRaymarchSettings& settings, const GeometryRaytraceCtx& ctx,
                         const CtxShader& shader);

// Footprint stepping along one ray. Grid point m lies at m h while m <= f
// and at e + (h / g)((1 + g)^(m - f) - 1) beyond: equal steps h up to e, then
// each step 1 + g times the previous one. The state (p, s) is the grid point
// at which the next sample's interval begins and its step.
class VolumeFootprintStepper {
public:
    static constexpr double HUGE_DISTANCE = 1e308;
    static constexpr double GROWTH_THRESHOLD = 1e-8;
    // A sample this close before the placed one merges with it.
    static constexpr double MERGE_DISTANCE = 1e-8;

    // a: the base step in ray-parameter units; o, g: the footprint o + g x;
    // jitter: H in [0, 1). A non-finite a, o or g makes one huge step.
    void init(const double& a, const double& o, const double& g, const double& jitter);
    // The constants of ray i of a batch: the jitter from the shared Halton
    // sequence (the batch's dimension, index seed + id), a = base step / |d|
    // of the local ray, o and g the world ray's footprint times multiplier.
    void init(const GeometryRaytraceCtx& ctx, const unsigned& ray, const double& base_step,
              const double& multiplier);

    // S(x): the step that belongs to the grid point x.
    double step_at(const double& x) const
    {
        return (m_e < x && x < HUGE_DISTANCE) ? m_h + m_g * (x - m_e) : m_h;
    }

    // The sample at or after x between the grid points p and p' (steps s,
    // s'): X = (1 - H) p + H p', Y = (1 - H) s + H s'. The state becomes
    // (p', s').
    void place(const double& x, double& X, double& Y);
    // The first sample of an interval starting at x: at x, reaching to the
    // placed sample, or one step further when that lies within 1e-8 of x.
    void first(const double& x, double& t, double& dt);
    // The next sample after the state.
    void advance(double& t, double& dt);

    const double& get_h() const { return m_h; }
    const double& get_g() const { return m_g; }
    const double& get_e() const { return m_e; }
    const double& get_f() const { return m_f; }
    const double& get_jitter() const { return m_jitter; }
    const double& get_p() const { return m_p; }
    const double& get_s() const { return m_s; }

private:
    // Grid points p0, p1 = p0 + s0 and their steps around the placement at x.
    void locate(const double& x, double& p0, double& s0, double& p1, double& s1) const;

    double m_h = HUGE_DISTANCE;
    double m_g = HUGE_DISTANCE;
    double m_e = 0.0;
    double m_f = 0.0;
    double m_jitter = 0.0;
    double m_p = 0.0;
    double m_s = 0.0;
};
