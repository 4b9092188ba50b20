// What one recursion level shades: a ray hit, or a group of deferred-shading
// samples. It keeps the sampling counters of the ray that made the hit, the
// ray's distance range, local time and motion-blur sample, and a shading
// sample computed from the hit the first time shading asks for it and kept
// until the hit or the normal settings change.
#pragma once

#include "qd_evalctx/ctx_sample.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>

class CtxEval;
class CtxRaytrace;
class GeometryDeferredShadingGroup;
struct GeometryDifferential;
class GeometryIntersection;
class ModuleMaterial;
class ModuleSceneObject;
struct GeometryMotionBlurSample;

class CtxFragment {
public:
    typedef RUzuzVec3<double> Vec;

    // Bit 1 faces the normal towards the viewer, bit 0 flips it afterwards.
    enum NormalDirection : unsigned int {
        NORMAL_DIRECTION_GEOMETRY = 0,
        NORMAL_DIRECTION_FLIPPED = 1,
        NORMAL_DIRECTION_FACE_FORWARD = 2,
        NORMAL_DIRECTION_FACE_BACKWARD = 3
    };
    enum NormalShading : unsigned int { NORMAL_SHADING_GEOMETRIC = 0, NORMAL_SHADING_SMOOTHED = 1 };

    enum Flags : unsigned int {
        FLAG_DIRECTION_MASK = 3,
        FLAG_SMOOTHED = 4,
        FLAG_SAMPLE_STALE = 8,
        FLAG_HAS_LOCAL_TIME = 16
    };

    CtxFragment();
    // The header, group, flags and local time; the sample starts empty.
    CtxFragment(const CtxFragment& other);
    // The same members; this fragment keeps its sample, ray and hit.
    CtxFragment& operator=(const CtxFragment& other);
    ~CtxFragment() = default;

    // The header, the hit, the flags (sample stale) and the local time;
    // keeps its own ray and deferred-shading group.
    void copy(const CtxFragment& other);

    void set_intersection(const GeometryIntersection* intersection);
    void set_deferred_shading_group(const GeometryDeferredShadingGroup* group);
    void set_ray(const RUzuzRay* ray) { m_sample.set_ray(ray); }
    void set_ray_ctx(const CtxRaytrace& ctx, const unsigned int& ray);
    const GeometryIntersection* get_intersection() const { return m_sample.m_intersection; }
    const RUzuzRay* get_ray() const { return m_sample.m_ray; }
    const GeometryDeferredShadingGroup* get_deferred_shading_group() const { return m_deferred_shading_group; }
    const GeometryMotionBlurSample* get_motion_blur_sample() const { return m_motion_blur_sample; }
    void set_local_time(const double& t);
    const double& get_local_time() const { return m_local_time; }
    bool has_local_time() const { return (m_flags & FLAG_HAS_LOCAL_TIME) != 0; }

    void set_normal_direction(const NormalDirection& direction);
    void set_normal_shading(const NormalShading& shading);
    void configure_normal(const NormalDirection& direction, const NormalShading& shading);
    NormalDirection get_normal_direction() const { return static_cast<NormalDirection>(m_flags & FLAG_DIRECTION_MASK); }
    NormalShading get_normal_shading() const
    {
        return (m_flags & FLAG_SMOOTHED) ? NORMAL_SHADING_SMOOTHED : NORMAL_SHADING_GEOMETRIC;
    }
    bool is_sample_stale() const { return (m_flags & FLAG_SAMPLE_STALE) != 0; }
    const unsigned int& get_flags() const { return m_flags; }

    // Needs an intersection.
    CtxSample& get_shading_sample(const CtxEval& eval);

    const Vec& get_front_geometric_position(const CtxEval& e) { return get_shading_sample(e).get_fragment_front_geometric_position(); }
    const Vec& get_back_geometric_position(const CtxEval& e) { return get_shading_sample(e).get_fragment_back_geometric_position(); }
    const Vec& get_front_smoothed_position(const CtxEval& e) { return get_shading_sample(e).get_fragment_front_smoothed_position(); }
    const Vec& get_back_smoothed_position(const CtxEval& e) { return get_shading_sample(e).get_fragment_back_smoothed_position(); }
    const Vec& get_eye_front_geometric_position(const CtxEval& e) { return get_shading_sample(e).get_eye_front_geometric_position(); }
    const Vec& get_eye_back_geometric_position(const CtxEval& e) { return get_shading_sample(e).get_eye_back_geometric_position(); }
    const Vec& get_eye_front_smoothed_position(const CtxEval& e) { return get_shading_sample(e).get_eye_front_smoothed_position(); }
    const Vec& get_eye_back_smoothed_position(const CtxEval& e) { return get_shading_sample(e).get_eye_back_smoothed_position(); }
    const Vec& get_shading_front_geometric_position(const CtxEval& e) { return get_shading_sample(e).get_front_geometric_position(); }
    const Vec& get_shading_back_geometric_position(const CtxEval& e) { return get_shading_sample(e).get_back_geometric_position(); }
    const Vec& get_shading_front_smoothed_position(const CtxEval& e) { return get_shading_sample(e).get_front_smoothed_position(); }
    const Vec& get_shading_back_smoothed_position(const CtxEval& e) { return get_shading_sample(e).get_back_smoothed_position(); }
    const Vec& get_shading_normal(const CtxEval& e) { return get_shading_sample(e).get_normal(); }
    const Vec& get_shading_geometric_normal(const CtxEval& e) { return get_shading_sample(e).get_geometric_normal(); }
    const Vec& get_shading_smoothed_normal(const CtxEval& e) { return get_shading_sample(e).get_smoothed_normal(); }
    const Vec& get_shading_offset(const CtxEval& e) { return get_shading_sample(e).get_offset(); }
    const RUzuzMatrix3x3<double>& get_shading_frame(const CtxEval& e) { return get_shading_sample(e).get_frame(); }

    // Need an intersection.
    const GeometrySample& get_local_sample(const CtxEval& eval) const;
    const GeometrySample& get_world_sample(const CtxEval& eval) const;
    const GeometryDifferential& get_differentials(const CtxEval& eval) const;
    // The hit's, else the group's, else null.
    ModuleMaterial* get_material() const;
    ModuleSceneObject* get_first_scene_object() const;
    ModuleSceneObject* get_first_visibility_object() const;

    // Header: renderer state and sampling counters (set by the shader).
    uint64_t m_renderer_ptr_1 = 0;
    unsigned int m_renderer_value_1 = 0;
    // The renderer's mode of the fragment; 0 for plain shading (the light
    // tree lets only emitters be hit otherwise).
    uint32_t m_mode = 0;
    uint64_t m_renderer_ptr_2 = 0;
    unsigned int m_renderer_values[2] = {0, 0};
    unsigned int m_sample_count = 1;
    unsigned int m_seed = 0;
    unsigned int m_sample_id = 0;
    unsigned int m_dimension = 0;
    double m_tnear = 0.0;
    double m_tfar = 0.0;
    double m_sample_count_factor = 1.0;
    double m_renderer_weights[2] = {1.0, 1.0};
    RUzuzVec3<float> m_renderer_color;
    const GeometryMotionBlurSample* m_motion_blur_sample = nullptr;
    // Set by the renderer: volume marchers divide their step by it.
    double m_step_factor = 1.0;

private:
    void copy_header(const CtxFragment& other);
    void mark_stale() { m_flags |= FLAG_SAMPLE_STALE; }

    CtxSample m_sample;
    const GeometryDeferredShadingGroup* m_deferred_shading_group = nullptr;
    unsigned int m_flags = static_cast<unsigned int>(NORMAL_DIRECTION_FACE_FORWARD) | FLAG_SMOOTHED | FLAG_SAMPLE_STALE;
    double m_local_time = 0.0;
};
