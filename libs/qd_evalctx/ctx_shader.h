// The shading context of one render thread.
//
// Every ray query, shading call and material evaluation receives it. It
// holds a stack of recursion levels (one per nested shading call, each with
// its fragment, sample containers and sub-contexts), the acceleration
// handles per ray type, the thread's motion blur, the renderer's limits and
// settings that acceleration and shading code read directly, a random
// generator and the pools of query contexts. One thread owns a shader;
// nothing in it is locked.
#pragma once

#include "qd_base/core_pool.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_evalctx/ctx_deferred_shading.h"
#include "qd_evalctx/ctx_filter.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_illumination.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_evalctx/ctx_raytrace_pool.h"
#include "qd_evalctx/ctx_scratchpad.h"
#include "qd_evalctx/ctx_transmittance.h"
#include "qd_evalctx/ctx_volume.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_types.h"

#include <cstdint>
#include <memory>
#include <vector>

class CtxShader;
class GasObject;
class GRandomMt;
class HierarchicalSampler2d;
struct ModuleLightAccel;
// The scratch chains of the acceleration trees; defined and managed there.
struct GasRaytraceData;
struct GasTreeCtx;

// The acceleration handle of one ray type with the shading it belongs to;
// the matte table is the caller's, stored and returned only.
struct CtxGas {
    // Arrays of handles are indexed by ray type, TYPE_CAMERA to TYPE_BAKING.
    static constexpr unsigned int s_type_count = 8;

    CtxGas() = default;
    CtxGas(const GasObject* gas, const SceneObjectShading* shading, MatteTable* matte_table)
        : m_gas(gas), m_shading(shading), m_matte_table(matte_table)
    {
    }
    void init(const GasObject* gas, const SceneObjectShading* shading, MatteTable* matte_table)
    {
        m_gas = gas;
        m_shading = shading;
        m_matte_table = matte_table;
    }
    const GasObject* get_gas() const { return m_gas; }
    const SceneObjectShading* get_shading() const { return m_shading; }
    MatteTable* get_matte_table() const { return m_matte_table; }

    const GasObject* m_gas = nullptr;
    const SceneObjectShading* m_shading = nullptr;
    MatteTable* m_matte_table = nullptr;
};

// The renderer's state of a path, one object per recursion level; the
// shader steps it along with push and pop and never deletes it.
class CtxPathState {
public:
    virtual ~CtxPathState() = default;
    // The state of the level entered by push.
    virtual CtxPathState* next_level() = 0;
    // The state of the level pop returns to.
    virtual CtxPathState* previous_level() = 0;
};

// Debug records written while shading (rays, segments, markers); their
// layout past the two leading triples belongs to the code that writes them.
class CtxDebug {
public:
    typedef RUzuzVec3<float> Vec;

    struct Ray {
        Vec p0;
        Vec p1;
        uint64_t data[2] = {0, 0};
    };
    struct Segment {
        Vec p0;
        Vec p1;
        uint64_t data[2] = {0, 0};
    };
    struct Marker {
        Vec p0;
        Vec p1;
        uint32_t value = 0;
    };
    // The lengths of the three record lists when the subset was taken.
    struct Subset {
        unsigned int ray_count = 0;
        unsigned int segment_count = 0;
        unsigned int marker_count = 0;
    };

    CtxDebug() = default;
    CtxDebug(const CtxDebug&) = default;
    // Moving takes the lists and the text over and leaves them empty here.
    CtxDebug(CtxDebug&&) = default;
    CtxDebug& operator=(const CtxDebug&) = default;
    CtxDebug& operator=(CtxDebug&&) = default;

    void push_subset();

    uint8_t m_enabled = 0;
    CoreVector<Ray> m_rays;
    CoreVector<Segment> m_segments;
    CoreVector<Marker> m_markers;
    CoreVector<Subset> m_subsets;
    CoreString m_text;
};

// State that other subsystems keep on the shader. The two chains belong to
// the acceleration trees (created and freed there); nothing here
// dereferences, frees or resets them.
struct CtxInternal {
    CtxInternal() = default;
    CtxInternal(const CtxInternal&) = default;
    CtxInternal(CtxInternal&&) = default;
    CtxInternal& operator=(const CtxInternal&) = default;
    CtxInternal& operator=(CtxInternal&&) = default;

    GasRaytraceData* raytrace_data = nullptr;
    GasTreeCtx* gas_tree_ctx = nullptr;
    uint8_t traversal_flags[2] = {0, 0};
    CtxDebug debug;
};

// The sample containers of one level.
struct CtxSampling {
    CoreVector<RUzuzVec2<double>> m_uv_samples;
    CoreVector<RUzuzVec3<float>> m_color_samples;
    CoreVector<RUzuzVec3<float>> m_opacity_samples;
    CoreVector<LightSample> m_light_samples;

    unsigned long long get_memory_size() const
    {
        return m_uv_samples.get_memory_size() + m_color_samples.get_memory_size() +
               m_opacity_samples.get_memory_size() + m_light_samples.get_memory_size();
    }
};

struct CtxShaderStats {
    unsigned long long m_sampling_memory = 0;
    unsigned long long m_illumination_memory = 0;
    unsigned long long m_volume_memory = 0;
    unsigned long long m_aov_memory = 0;
    unsigned long long m_scratchpad_memory = 0;
    unsigned long long m_pool_memory = 0;
    unsigned long long m_shader_memory = 0;
    unsigned long long m_total_memory = 0;
    unsigned int m_level_count = 0;
};

struct CtxBucket {
    unsigned int m_values[4] = {0, 0, 0, 0};
    uint64_t m_word = 0;
};

// One recursion level. Levels belong to their shader, are created on first
// entry and reused by every later push to the same depth.
class CtxRecursionData {
public:
    explicit CtxRecursionData(CtxShader& shader);
    CtxRecursionData(const CtxRecursionData&) = delete;
    ~CtxRecursionData() = default;

    // The handles, the fragment (as CtxFragment::copy does) and the four
    // counters; everything else keeps what the level last held.
    CtxRecursionData& operator=(const CtxRecursionData& other);

    // Adds this level's figures (not the level count nor the total).
    void get_stats(CtxShaderStats& stats) const;

    CtxGas m_gas[CtxGas::s_type_count];
    CtxFragment m_fragment;
    CtxSampling m_sampling;
    CtxIllumination m_illumination;
    CtxVolume m_volume;
    CtxDeferredShading m_deferred_shading;
    CtxTransmittance m_transmittance;
    CtxScratchpad m_scratchpad;
    MaterialOutput m_material_output;
    CoreArray<float> m_aov_list;
    unsigned int m_depth = 0;
    unsigned int m_seed = 0;
    unsigned int m_sample_count = 1;
    unsigned int m_sample_id = 0;
    CtxShader* m_shader;
    CtxRecursionData* m_prev = nullptr;
    CtxRecursionData* m_next = nullptr;
};

class CtxShader {
public:
    typedef RUzuzRay::Type RayType;

    struct RendererSlotD {
        uint64_t m_first = 0;
        unsigned int m_value = 0;
        uint64_t m_second = 0;
    };
    struct RendererCodes {
        CoreVector<uint16_t> m_codes;
        uint8_t m_flags[3] = {0, 1, 0};
    };
    struct RendererSlotG {
        unsigned int m_value = 0;
        uint64_t m_word = 0;
        uint8_t m_flag = 0;
    };

    static const double min_value;

    CtxShader(unsigned int aov_count, unsigned int light_count);
    CtxShader(const CtxShader& other);
    // Settings, handles, motion blur and the current level; not the light
    // count, the generator, the pools nor the other levels.
    CtxShader& operator=(const CtxShader& other);
    ~CtxShader();

    // Back to the state of a new render; other levels, the pools and the
    // generator are left as they are.
    void init();

    const CtxGas& get_gas_ctx(const RayType& type) const { return m_level->m_gas[type]; }
    const GasObject* get_gas(const RayType& type) const { return m_level->m_gas[type].m_gas; }
    void set_gas_ctx(const RayType& type, const CtxGas& gas) { m_level->m_gas[type] = gas; }
    void set_gas_ctx(const RayType& type, const GasObject* gas, const SceneObjectShading* shading)
    {
        m_level->m_gas[type].init(gas, shading, nullptr);
    }
    const CtxGas& get_default_gas_ctx(const RayType& type) const { return m_default_gas[type]; }
    const GasObject* get_default_gas(const RayType& type) const { return m_default_gas[type].m_gas; }
    void set_default_gas_ctx(const RayType& type, const CtxGas& gas) { m_default_gas[type] = gas; }
    void set_default_gas_ctx(const RayType& type, const GasObject* gas, const SceneObjectShading* shading)
    {
        m_default_gas[type].init(gas, shading, nullptr);
    }
    ModuleGroup* get_group(const RayType& type) const { return m_groups[type]; }

    const unsigned int& get_recursion_depth() const { return m_level->m_depth; }
    CoreVector<RUzuzVec2<double>>& get_uv_samples() const { return m_level->m_sampling.m_uv_samples; }
    CoreVector<RUzuzVec3<float>>& get_color_samples() const { return m_level->m_sampling.m_color_samples; }
    CoreVector<RUzuzVec3<float>>& get_opacity_samples() const { return m_level->m_sampling.m_opacity_samples; }
    CoreVector<LightSample>& get_light_samples() const { return m_level->m_sampling.m_light_samples; }
    CtxIllumination& get_illumination_ctx() const { return m_level->m_illumination; }
    CtxVolume& get_volume_ctx() const { return m_level->m_volume; }
    CtxDeferredShading& get_deferred_shading_ctx() const { return m_level->m_deferred_shading; }
    CtxTransmittance& get_transmittance_ctx() const { return m_level->m_transmittance; }
    MaterialOutput& get_material_output() const { return m_level->m_material_output; }
    CoreArray<float>& get_aov_list() const { return m_level->m_aov_list; }
    GRandomMt& get_rng() const { return *m_rng; }

    void push(const bool& deeper);
    void pop();

    // In [0, 1], both ends reachable.
    double rand() const;
    // The share of the requested samples for each sample that reached the
    // current fragment; sets the fragment's sampling counters.
    unsigned int prepare_for_sampling(const unsigned int& n);
    // The same, and prepares the sampler to draw them.
    void prepare_for_sampling(HierarchicalSampler2d& sampler, const unsigned int& n);
    // The word a draw of the generator gives as rand's value.
    static double unit_of(const uint32_t& word) { return word * 2.3283064370807974e-10; }

    RUzuzVec3<float> clamp_color(const RUzuzVec3<float>& color) const;
    RUzuzVec4<float> clamp_color(const RUzuzVec4<float>& color) const;
    void clamp_color(RUzuzVec3<float>& color) const;
    void clamp_color(RUzuzVec4<float>& color) const;

    void init_working_data(const unsigned long long& size) const { m_level->m_scratchpad.reserve(size); }

    CtxRaytrace* new_raytrace_ctx() { return m_pool.new_raytrace_ctx(); }
    CtxRaytrace* new_raytrace_ctx(const unsigned int& ray_count);
    CtxRaytrace* new_raytrace_ctx(const RUzuzRay& ray, const double& tnear, const double& tfar);
    void free_raytrace_ctx(CtxRaytrace* ctx) { m_pool.free_raytrace_ctx(ctx); }
    CtxFrustum* new_frustum_ctx() { return m_pool.new_frustum_ctx(); }
    CtxFrustum* new_frustum_ctx(const RayType& type, const GeometryFrustumData::GatherMode& mode);
    void free_frustum_ctx(CtxFrustum* ctx) { m_pool.free_frustum_ctx(ctx); }
    CtxRayFrustum* new_ray_frustum_ctx() { return m_pool.new_ray_frustum_ctx(); }
    CtxRayFrustum* new_ray_frustum_ctx(const unsigned int& ray_count, const unsigned int& display_pixels);
    void free_ray_frustum_ctx(CtxRayFrustum* ctx) { m_pool.free_ray_frustum_ctx(ctx); }
    GeometryIntersection* new_intersection() { return m_pool.new_intersection(); }
    void free_intersection(GeometryIntersection* intersection) { m_pool.free_intersection(intersection); }
    RUzuzMatrix4x4<double>* new_matrix() { return m_pool.new_matrix(); }
    void free_matrix(RUzuzMatrix4x4<double>* matrix) { m_pool.free_matrix(matrix); }
    GeometryCustomData* new_custom_data(unsigned long long size) { return m_pool.new_custom_data(size); }
    void free_custom_data(GeometryCustomData* data) { m_pool.free_custom_data(data); }

    CtxShaderStats get_stats() const;

    CtxRaytracePool& get_raytrace_pool() { return m_pool; }
    CorePool<CtxVolume::VolumeShading>& get_volume_shading_pool() { return m_volume_shading_pool; }
    const unsigned int& get_aov_count() const { return m_aov_count; }
    const unsigned int& get_light_count() const { return m_light_count; }

    void* m_user_data = nullptr;
    // The material that shades every hit in place of the hit's own; null
    // for none.
    ModuleMaterial* m_override_material = nullptr;
    // Lets objects that ask for it be seen by rays their mask hides; false
    // after init.
    bool m_alternate_visibility = false;
    // Set while a view's pick casts its rays, so that shading can tell a
    // pick from a render; false after init.
    bool m_picking = false;
    // The light acceleration the casts see lights through (a group's, for
    // the integrator of the layer being cast into); null, none, after init.
    const ModuleLightAccel* m_light_accel = nullptr;
    // The legacy shading channels being computed (a bit set the legacy
    // materials define; 0 after init).
    int m_legacy_channel_mask = 0;
    // The AOV layers whose values are stored for the sample, and whether
    // AOVs are computed for it at all (none and false after init).
    CoreVector<short> m_aov_layers;
    bool m_compute_aovs = false;
    ModuleGroup* m_groups[CtxGas::s_type_count] = {};
    CtxGas m_default_gas[CtxGas::s_type_count];
    uint64_t m_renderer_slots_a[4] = {0, 0, 0, 0};
    uint64_t m_renderer_slot_b = 0;
    CtxFragment* m_fragment = nullptr;
    CtxScratchpad* m_scratchpad = nullptr;
    double m_renderer_scale_1 = 1.0;
    unsigned int m_renderer_count_1 = 0;
    double m_renderer_scale_2 = 1.0;
    unsigned int m_renderer_count_2 = 0;
    unsigned int m_renderer_indices[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    unsigned int m_renderer_count_3 = 0;
    uint64_t m_renderer_slot_c = 0;
    uint8_t m_renderer_flags[2] = {0, 0};
    CtxMotionBlur m_motion_blur;
    RendererSlotD m_renderer_slot_d;
    uint64_t m_renderer_slot_e = 0;
    CtxWholePictureFilter m_filter_block{};
    double m_renderer_small_value = 1e-08;
    double m_renderer_large_value = 1e+308;
    uint64_t m_renderer_slot_f[2] = {0, 0};
    CtxPathState* m_path_state = nullptr;
    unsigned int m_max_path_length = 32;
    unsigned int m_path_length_limit = 0xFFFFFFFFu;
    double m_transparency_threshold = 0.00392156862745098;
    double m_sampling_quality = 1.0;
    double m_sample_split_weight = 0.0;
    double m_renderer_scale_3 = 1.0;
    RendererCodes m_renderer_codes;
    uint8_t m_renderer_flag_2 = 0;
    float m_max_color = 3.4028234663852886e+38f;
    RendererSlotG m_renderer_slot_g;
    CtxInternal m_internal;
    // A report that code running on this thread leaves for the renderer
    // (runaway ray marches); empty when made, emptied by the renderer only.
    CoreString m_diagnostic_text;
    // The pixel whose sample is being rendered.
    int32_t m_pixel_x = 0;
    int32_t m_pixel_y = 0;
    // Added to a motion time to get a time of the scene (0 after init).
    double m_time_base = 0.0;
    // Subsurface probes shot from this thread (one per scatter of a
    // subsurface lobe); 0 after init, not copied.
    unsigned long long m_sss_probe_count = 0;
    // Always a level of this shader; m_fragment and m_scratchpad are its.
    CtxRecursionData* m_level = nullptr;

private:
    friend class CtxRecursionData;

    // The counts of prepare_for_sampling: the request times the quality,
    // the share per parent sample and the fragment's new count and id.
    struct SamplingShare {
        unsigned int requested = 1;
        unsigned int share = 1;
        unsigned int count = 1;
        unsigned int id = 0;
    };

    void point_at_level();
    SamplingShare share_samples(const unsigned int& n) const;
    void apply_share(const SamplingShare& share);

    std::unique_ptr<GRandomMt> m_rng;
    CtxRaytracePool m_pool;
    CorePool<CtxVolume::VolumeShading> m_volume_shading_pool;
    unsigned int m_aov_count;
    unsigned int m_light_count;
    // Owns every level; declared after the pools, which the levels use.
    std::vector<std::unique_ptr<CtxRecursionData>> m_levels;
};
