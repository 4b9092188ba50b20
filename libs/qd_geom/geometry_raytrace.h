// Ray-trace queries.
//
// A query is a batch of rays that the acceleration layer pushes through its
// trees for one shading context. GeometryRaytraceData is the batch's
// storage: the world rays with their near and far distances, seeds,
// identifiers and flag words (owned by whoever fills them), and optionally
// the intersection map that keeps the ordered hits of every ray.
// GeometryRaytraceCtx is what the traversal hands to each geometry: the
// storage plus what changes per object and instance level (the instance
// frame, the local rays, the object descriptor, the shading data of the
// current primitive) and three filter stacks through which callers veto
// objects, primitives or single hits.
//
// Every ray-tracing primitive ends in push_intersection: it tests a hit
// against the ray's distance window and either records it in the ray's path
// or, without a map, only marks the ray as hit. With a map it takes nothing
// from the heap once the pools have grown.
//
// Descending into an instance, the acceleration layer copies the storage by
// assignment (the copy's context keeps pointing at its own storage) and
// afterwards carries the hits found inside out with the map's
// transform_path. One thread per storage.
#pragma once

#include "qd_geom/gas_instance_frame.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_math/ruzuz_frustum.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_types.h"

#include <cstdint>

class GeometryCustomData;
class GeometryRaytraceData;
class ShadingVariableAccessor;

// The motion-blur state of one ray, filled by the shading context's motion
// blur: the span of the time sampling the ray's time lies in, a sample
// index, the fraction within the span and the time of the sample index.
struct GeometryMotionBlurSample {
    uint32_t m_span_index = 0;
    uint32_t m_sample_index = 0;
    double m_fraction = 0.0;
    double m_time = 0.0;
};

class GeometryRaytraceCtx {
public:
    typedef RUzuzMatrix4x4<double> Mat;

    struct FilterData;
    typedef bool (*ObjectFilterCallback)(const CtxEval& eval, const GeometryRaytraceCtx& ctx, FilterData& data);
    typedef bool (*PrimitiveFilterCallback)(const CtxEval& eval, const GeometryRaytraceCtx& ctx,
                                            const unsigned int& primitive, FilterData& data);
    typedef bool (*IntersectionFilterCallback)(const CtxEval& eval, const GeometryRaytraceCtx& ctx,
                                               const unsigned int& ray, GeometryIntersection& record,
                                               FilterData& data);

    // One record of a filter stack, owned by the caller (usually the first
    // part of a larger record with the filter's own data); it must outlive
    // its place on the stack. Each stack uses the callback of its kind.
    struct FilterData {
        union Callback {
            ObjectFilterCallback object;
            PrimitiveFilterCallback primitive;
            IntersectionFilterCallback intersection;
        } m_callback = {nullptr};
        FilterData* m_next = nullptr;  // the older record
    };

    GeometryRaytraceCtx(const GeometryRaytraceCtx&) = delete;
    ~GeometryRaytraceCtx() = default;

    GeometryRaytraceData* get_data() const { return m_data; }
    const uint32_t& get_dimension() const;
    const uint32_t& get_ray_count() const;
    const int32_t& get_first_index() const;
    const int32_t& get_last_index() const;
    const RUzuzFrustum* get_world_frustum() const;
    RUzuzRay* get_world_rays() const;
    const RUzuzRay& get_world_ray(const unsigned int& ray) const;
    const RUzuzFrustum* get_local_frustum() const { return m_local_frustum; }
    const RUzuzBasicRay* get_local_rays() const { return m_local_rays; }
    // The record m_local_ray_stride x ray bytes after the first.
    const RUzuzBasicRay& get_local_ray(const unsigned int& ray) const
    {
        return *reinterpret_cast<const RUzuzBasicRay*>(reinterpret_cast<const unsigned char*>(m_local_rays) +
                                                       static_cast<size_t>(m_local_ray_stride) * ray);
    }
    const uint32_t& get_seed(const unsigned int& ray) const;
    const uint32_t& get_id(const unsigned int& ray) const;
    uint64_t& get_flags(const unsigned int& ray) const;
    // The instance frame's world matrix of the ray; the identity when the
    // context has no frame (world space).
    const Mat& get_matrix(const unsigned int& ray) const;
    // Its end-of-interval world matrix when the frame has motion, otherwise
    // the world matrix.
    const Mat& get_matrix_dt(const unsigned int& ray) const;
    // The time and time delta a hit of the ray carries under the motion mode.
    void compute_time(const unsigned int& ray, double& time, double& time_delta) const
    {
        time = m_motion_mode >= 1 ? get_world_ray(ray).get_time() : 0.0;
        time_delta = m_motion_mode >= 2 ? m_motion_samples[ray].m_time - time : 0.0;
    }
    // Needs a map.
    const GeometryIntersectionPath& get_intersection_path(const unsigned int& ray) const;

    // The larger of the ray's near distance and m_tnear_bound.
    double get_tnear(const unsigned int& ray) const;
    // The far distance of the ray's path with a map, else the storage's.
    double get_tfar(const unsigned int& ray) const;
    // False exactly when get_tnear <= t < get_tfar (a NaN is clipped).
    bool is_distance_clipped(const unsigned int& ray, const double& t) const
    {
        return !(t >= get_tnear(ray) && t < get_tfar(ray));
    }

    // Records a hit of the current object on the ray. With a map the hit is
    // kept when it lies in the ray's window, the intersection filters (if
    // any) accept it and the path takes it; without a map only the window
    // and the filters decide, and the far distance is left alone. A kept hit
    // sets the ray's hit bit. The custom data goes with the hit, or back to
    // the map's pool when the hit is not kept; without a map it stays the
    // caller's.
    bool push_intersection(const CtxEval& eval, const unsigned int& ray, const unsigned int& primitive,
                           const double& u, const double& v, const double& w, const unsigned int& sub_primitive,
                           const double& sub_u, const double& sub_v, const double& sub_w, const double& t,
                           const double& hit_radius, const GeometryMediumDescriptor& medium,
                           GeometryCustomData* custom_data);
    // No sub-primitive (0xFFFFFFFF, sub u, v, w 0).
    bool push_intersection(const CtxEval& eval, const unsigned int& ray, const unsigned int& primitive,
                           const double& u, const double& v, const double& w, const double& t,
                           const double& hit_radius, const GeometryMediumDescriptor& medium,
                           GeometryCustomData* custom_data)
    {
        return push_intersection(eval, ray, primitive, u, v, w, 0xFFFFFFFFu, 0.0, 0.0, 0.0, t, hit_radius, medium,
                                 custom_data);
    }
    // Fills the record as a hit of the ray would be, in world space, without
    // distance, ids or parameters, in the default medium. With motion its
    // end-of-interval matrix comes from the map's matrix pool.
    void setup_intersection(GeometryIntersection& record, const unsigned int& ray) const;
    // The map's clamp_path (with a map); sets the ray's hit bit in any case.
    void clamp_path(const unsigned int& ray, const double& t, const bool& remove);

    // On the flag word of every ray from the first index to the last
    // (none when the last is below the first), or of one ray.
    void enable_flags(const uint64_t& mask);
    void disable_flags(const uint64_t& mask);
    void enable_flags(const uint64_t& mask, const unsigned int& ray) { get_flags(ray) |= mask; }
    void disable_flags(const uint64_t& mask, const unsigned int& ray) { get_flags(ray) &= ~mask; }

    // Filter stacks. Push stores the callback in data and makes it the top;
    // pop needs a non-empty stack; copy shares the other context's stack
    // (after dropping its skip newest records, stopping at the bottom).
    // Apply runs the filters oldest first while they accept; a filter may
    // run the newer filters itself by calling apply from inside, and its
    // own verdict then stands for the whole pass.
    void push_object_filter(ObjectFilterCallback callback, FilterData& data)
    {
        data.m_callback.object = callback;
        push(m_object_filters, data);
    }
    void pop_object_filter() { m_object_filters = m_object_filters->m_next; }
    void clear_object_filters() { clear(m_object_filters, m_current_object_filter); }
    bool has_object_filters() const { return m_object_filters != nullptr; }
    bool has_object_filter(ObjectFilterCallback callback) const;
    void copy_object_filters(const GeometryRaytraceCtx& other)
    {
        share(m_object_filters, m_current_object_filter, other.m_object_filters, 0);
    }
    void copy_object_filters(const GeometryRaytraceCtx& other, const unsigned int& skip)
    {
        share(m_object_filters, m_current_object_filter, other.m_object_filters, skip);
    }
    bool apply_object_filters(const CtxEval& eval) const;

    void push_primitive_filter(PrimitiveFilterCallback callback, FilterData& data)
    {
        data.m_callback.primitive = callback;
        push(m_primitive_filters, data);
    }
    void pop_primitive_filter() { m_primitive_filters = m_primitive_filters->m_next; }
    void clear_primitive_filters() { clear(m_primitive_filters, m_current_primitive_filter); }
    bool has_primitive_filters() const { return m_primitive_filters != nullptr; }
    bool has_primitive_filter(PrimitiveFilterCallback callback) const;
    void copy_primitive_filters(const GeometryRaytraceCtx& other)
    {
        share(m_primitive_filters, m_current_primitive_filter, other.m_primitive_filters, 0);
    }
    void copy_primitive_filters(const GeometryRaytraceCtx& other, const unsigned int& skip)
    {
        share(m_primitive_filters, m_current_primitive_filter, other.m_primitive_filters, skip);
    }
    bool apply_primitive_filters(const CtxEval& eval, const unsigned int& primitive) const;

    void push_intersection_filter(IntersectionFilterCallback callback, FilterData& data)
    {
        data.m_callback.intersection = callback;
        push(m_intersection_filters, data);
    }
    void pop_intersection_filter() { m_intersection_filters = m_intersection_filters->m_next; }
    void clear_intersection_filters() { clear(m_intersection_filters, m_current_intersection_filter); }
    bool has_intersection_filters() const { return m_intersection_filters != nullptr; }
    bool has_intersection_filter(IntersectionFilterCallback callback) const;
    void copy_intersection_filters(const GeometryRaytraceCtx& other)
    {
        share(m_intersection_filters, m_current_intersection_filter, other.m_intersection_filters, 0);
    }
    void copy_intersection_filters(const GeometryRaytraceCtx& other, const unsigned int& skip)
    {
        share(m_intersection_filters, m_current_intersection_filter, other.m_intersection_filters, skip);
    }
    bool apply_intersection_filters(const CtxEval& eval, const unsigned int& ray, GeometryIntersection& record) const;

    void clear_filters()
    {
        clear_object_filters();
        clear_primitive_filters();
        clear_intersection_filters();
    }
    void copy_filters(const GeometryRaytraceCtx& other)
    {
        copy_object_filters(other);
        copy_primitive_filters(other);
        copy_intersection_filters(other);
    }

    // Set by the acceleration layer per instance level and object.
    GasInstanceFrame* m_instance = nullptr;
    const GeometryObjectDescriptor* m_object_desc = nullptr;
    const RUzuzFrustum* m_local_frustum = nullptr;
    const RUzuzBasicRay* m_local_rays = nullptr;
    GeometryMotionBlurSample* m_motion_samples = nullptr;  // one per ray
    uint64_t m_accel_value = 0;                            // the acceleration layer's
    SceneObjectShading* m_object_shading = nullptr;        // of the current scene object
    GeometryOverride* m_accel_pointer = nullptr;           // the current override
    ModuleMaterial* m_shading_material = nullptr;          // of the current primitive
    const ShadingVariableAccessor* m_shading_variables = nullptr;
    double m_tnear_bound = 0.0;       // lower bound on every ray's hits for the current object
    double m_smoothing_factor = 0.0;  // of the current geometry, copied into every hit
    float m_shading_opacity = 0.0f;   // of the current primitive, copied into every hit
    // The triangle-test mode, 1 once the shading context has set the query up.
    uint32_t m_owner_value = 0;
    // 0: hits carry time 0; 1: the world ray's time; 2 or more: also a time
    // delta from the ray's motion-blur sample (and the motion-vector
    // traversal).
    uint32_t m_motion_mode = 0;
    uint32_t m_local_ray_stride = sizeof(RUzuzBasicRay);  // bytes between local rays
    int32_t m_material_offset = 0;  // added to a primitive's shading-group index
    uint32_t m_geometry_index = 0;  // written into the object descriptor
    uint32_t m_instance_value = 0;
    uint32_t m_instance_level = 0;  // 0 at the top
    uint32_t m_instance_tag = 0;
    uint32_t m_start_node = 0;      // where tree traversals begin; 0 = the root

private:
    friend class GeometryRaytraceData;
    explicit GeometryRaytraceCtx(GeometryRaytraceData* data) : m_data(data) {}
    // Every member but the storage pointer; the filter stacks are shared and
    // nothing is running on them.
    GeometryRaytraceCtx& operator=(const GeometryRaytraceCtx& other);

    static void push(FilterData*& top, FilterData& data)
    {
        data.m_next = top;
        top = &data;
    }
    static void clear(FilterData*& top, FilterData*& running)
    {
        top = nullptr;
        running = nullptr;
    }
    static void share(FilterData*& top, FilterData*& running, FilterData* other_top, unsigned int skip)
    {
        for (; other_top && skip; --skip) other_top = other_top->m_next;
        top = other_top;
        running = nullptr;
    }
    template <typename Call>
    static bool apply(FilterData* top, FilterData*& running, const Call& call);
    template <typename Call>
    static bool run(FilterData* record, FilterData* stop, FilterData*& running, const Call& call, bool& taken_over);

    void fill_sample(GeometrySampleDescriptor& sample, const unsigned int& ray) const;
    void fill_hit(GeometryIntersection& record, const unsigned int& ray) const;
    void attach_world_matrices(GeometryIntersection& record, const unsigned int& ray,
                               GeometryIntersectionMap* map) const;

    GeometryRaytraceData* m_data;
    FilterData* m_object_filters = nullptr;
    FilterData* m_primitive_filters = nullptr;
    FilterData* m_intersection_filters = nullptr;
    mutable FilterData* m_current_object_filter = nullptr;
    mutable FilterData* m_current_primitive_filter = nullptr;
    mutable FilterData* m_current_intersection_filter = nullptr;
};

class GeometryRaytraceData {
public:
    GeometryRaytraceData() : m_ctx(this) {}
    // Every member; the context is built over this storage and assigned
    // from the source's.
    GeometryRaytraceData(const GeometryRaytraceData& other);
    GeometryRaytraceData& operator=(const GeometryRaytraceData& other);
    ~GeometryRaytraceData() = default;

    GeometryRaytraceCtx& get_ctx() { return m_ctx; }
    const GeometryRaytraceCtx& get_ctx() const { return m_ctx; }
    GeometryMotionBlurSample& get_ray_motion_blur(const unsigned int& ray) const { return m_ctx.m_motion_samples[ray]; }

    // Adds mask to the handed-out flag bits; returns those of its bits that
    // were free before.
    uint64_t reserve_flags(const uint64_t& mask)
    {
        const uint64_t fresh = mask & ~m_reserved_flags;
        m_reserved_flags |= mask;
        return fresh;
    }
    // The lowest free bit from bit 1 up, now reserved; 0 when none is free.
    uint64_t get_available_flag();
    // Bit 0, the hit bit, stays reserved.
    void release_flags(const uint64_t& mask) { m_reserved_flags = (m_reserved_flags & ~mask) | 1u; }
    void release_all_flags() { m_reserved_flags = 1; }
    uint64_t get_reserved_flags() const { return m_reserved_flags & ~uint64_t(1); }

    static constexpr uint64_t FLAG_HIT = 1;

    uint32_t m_opacity_mode = 2;  // how the acceleration layer takes the shading opacity
    bool m_matte_mode = false;
    bool m_aux_flag = true;
    uint32_t m_dimension = 0;  // sampling dimension of the batch
    const RUzuzFrustum* m_world_frustum = nullptr;
    // One entry per ray, owned by whoever fills the storage.
    RUzuzRay* m_world_rays = nullptr;
    uint32_t* m_seeds = nullptr;
    uint32_t* m_ids = nullptr;
    double* m_tnear = nullptr;
    double* m_tfar = nullptr;  // the live far distance only without a map
    GeometryIntersectionMap* m_intersection_map = nullptr;  // may be null
    uint64_t* m_flags = nullptr;  // bit 0: the ray hit something
    uint32_t m_ray_count = 0;
    int32_t m_first_index = 0;
    int32_t m_last_index = -1;  // inclusive

private:
    void copy_members(const GeometryRaytraceData& other);

    GeometryRaytraceCtx m_ctx;
    uint64_t m_reserved_flags = 1;
};

inline const uint32_t& GeometryRaytraceCtx::get_dimension() const { return m_data->m_dimension; }
inline const uint32_t& GeometryRaytraceCtx::get_ray_count() const { return m_data->m_ray_count; }
inline const int32_t& GeometryRaytraceCtx::get_first_index() const { return m_data->m_first_index; }
inline const int32_t& GeometryRaytraceCtx::get_last_index() const { return m_data->m_last_index; }
inline const RUzuzFrustum* GeometryRaytraceCtx::get_world_frustum() const { return m_data->m_world_frustum; }
inline RUzuzRay* GeometryRaytraceCtx::get_world_rays() const { return m_data->m_world_rays; }
inline const RUzuzRay& GeometryRaytraceCtx::get_world_ray(const unsigned int& ray) const
{
    return m_data->m_world_rays[ray];
}
inline const uint32_t& GeometryRaytraceCtx::get_seed(const unsigned int& ray) const { return m_data->m_seeds[ray]; }
inline const uint32_t& GeometryRaytraceCtx::get_id(const unsigned int& ray) const { return m_data->m_ids[ray]; }
inline uint64_t& GeometryRaytraceCtx::get_flags(const unsigned int& ray) const { return m_data->m_flags[ray]; }
inline const GeometryIntersectionPath& GeometryRaytraceCtx::get_intersection_path(const unsigned int& ray) const
{
    return m_data->m_intersection_map->get_path(ray);
}
inline double GeometryRaytraceCtx::get_tnear(const unsigned int& ray) const
{
    const double tnear = m_data->m_tnear[ray];
    return tnear > m_tnear_bound ? tnear : m_tnear_bound;
}
inline double GeometryRaytraceCtx::get_tfar(const unsigned int& ray) const
{
    const GeometryIntersectionMap* map = m_data->m_intersection_map;
    return map ? map->get_path(ray).m_tfar : m_data->m_tfar[ray];
}
