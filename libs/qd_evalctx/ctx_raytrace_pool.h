// Pools of query contexts.
//
// Ray-trace, frustum and ray-frustum queries need large contexts (per-ray
// arrays, intersection maps, frustum boxes) and many small records
// (intersections, matrices, custom data, deferred-shading records). Each
// shading context owns one CtxRaytracePool that hands them out and takes
// them back, last given back first reused; pools never shrink, per-ray
// arrays keep their largest size and a single ray uses inline storage.
//
// Between new_... and free_... the caller owns what it took; the pool
// deletes only what sits on its free lists. Nothing here is copied: a copy
// would share contexts or pool chunks.
#pragma once

#include "qd_base/core_pool.h"
#include "qd_base/core_vector.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_deferred_shading.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_intersection_pool.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_frustum.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_ray.h"

#include <cstdint>
#include <memory>

class CtxRaytracePool;
class ModuleSceneObject;

// One entry of a ray context's visibility list: a scene object whose
// surfaces the tracing passes through (the ray starts inside it), and the
// entry below it. The entry belongs to whoever pushed it and must outlive
// its place on the list.
struct CtxVisibilityNode {
    const ModuleSceneObject* m_object = nullptr;
    CtxVisibilityNode* m_next = nullptr;
};

class CtxRaytrace : public GeometryRaytraceData {
public:
    CtxRaytrace(const CtxRaytrace&) = delete;
    CtxRaytrace& operator=(const CtxRaytrace&) = delete;
    ~CtxRaytrace();

    // Points the query at storage for ray_count rays (inline for fewer than
    // two) with seed and consecutive ids from first_id; rays, distances,
    // flags and motion samples are left for the caller to fill; the
    // visibility list is emptied.
    void init(const unsigned int& ray_count, const unsigned int& seed, const unsigned int& first_id,
              const unsigned int& dimension);
    void clear() { m_map.clear(); }
    unsigned long long get_memory_size() const;

    const unsigned int& get_capacity() const { return m_capacity; }
    GeometryIntersectionMap& get_map() { return m_map; }
    const RUzuzFrustum& get_frustum() const { return m_frustum; }
    RUzuzFrustum& get_frustum() { return m_frustum; }

    // The visibility list, newest first; empty (null) on a context handed
    // out by the pool. push makes node the head over the current one; pop
    // puts the head's successor back (the list must not be empty).
    CtxVisibilityNode* get_visibility_list() const { return m_visibility; }
    void push_visibility(CtxVisibilityNode& node)
    {
        node.m_next = m_visibility;
        m_visibility = &node;
    }
    void pop_visibility() { m_visibility = m_visibility->m_next; }
    // Whether object is on the list (null never is).
    bool is_listed_visibility(const ModuleSceneObject* object) const
    {
        if (!object) return false;
        for (const CtxVisibilityNode* node = m_visibility; node; node = node->m_next)
            if (node->m_object == object) return true;
        return false;
    }

    // Bytes of the per-ray arrays for one ray.
    static constexpr unsigned long long s_bytes_per_ray = sizeof(RUzuzRay) + sizeof(GeometryMotionBlurSample) +
                                                           2 * sizeof(uint32_t) + 2 * sizeof(double) +
                                                           sizeof(uint64_t);

private:
    friend class CtxRaytracePool;
    explicit CtxRaytrace(CtxRaytracePool& pool);

    GeometryIntersectionMap m_map;
    RUzuzFrustum m_frustum;
    RUzuzRay m_single_ray;
    GeometryMotionBlurSample m_single_motion_sample;
    uint32_t m_single_seed = 0;
    uint32_t m_single_id = 0;
    double m_single_tnear = 0.0;
    double m_single_tfar = 0.0;
    uint64_t m_single_flags = 0;
    std::unique_ptr<RUzuzRay[]> m_rays;
    std::unique_ptr<GeometryMotionBlurSample[]> m_motion_samples;
    std::unique_ptr<uint32_t[]> m_seeds_array;
    std::unique_ptr<uint32_t[]> m_ids_array;
    std::unique_ptr<double[]> m_tnear_array;
    std::unique_ptr<double[]> m_tfar_array;
    std::unique_ptr<uint64_t[]> m_flags_array;
    unsigned int m_capacity = 0;
    CtxVisibilityNode* m_visibility = nullptr;
};

class CtxFrustum : public GeometryFrustumData {
public:
    CtxFrustum(const CtxFrustum&) = delete;
    CtxFrustum& operator=(const CtxFrustum&) = delete;
    ~CtxFrustum() = default;

    // Resets the frustum box and binds (and empties) the result list of the
    // gather mode; an unknown mode keeps the previous binding.
    void init(const RUzuzRay::Type& type, const GeometryFrustumData::GatherMode& mode);
    // A fixed 512 and the two first lists.
    unsigned long long get_memory_size() const;

    CoreVector<unsigned int>& get_object_list() { return m_object_list; }
    CoreVector<RUzuzVec3<double>>& get_position_list() { return m_position_list; }
    CoreVector<GeometryVertex>& get_vertex_list() { return m_vertex_list; }
    RUzuzFrustumBox& get_frustum_box() { return m_frustum_box; }

private:
    friend class CtxRaytracePool;
    CtxFrustum() = default;

    CoreVector<unsigned int> m_object_list;
    CoreVector<RUzuzVec3<double>> m_position_list;
    CoreVector<GeometryVertex> m_vertex_list;
    RUzuzFrustumBox m_frustum_box;
};

class CtxRayFrustum : public GeometryRayFrustumData {
public:
    CtxRayFrustum(const CtxRayFrustum&) = delete;
    CtxRayFrustum& operator=(const CtxRayFrustum&) = delete;
    ~CtxRayFrustum() = default;

    void init(const unsigned int& ray_count, const unsigned int& display_pixels);
    unsigned long long get_memory_size() const;

    const unsigned int& get_capacity() const { return m_capacity; }
    RUzuzRay* get_rays() { return m_rays.get(); }
    // The data has no field for the second ray array; its users reach it here.
    RUzuzRay* get_second_rays() { return m_second_rays.get(); }
    double* get_tnear() { return m_tnear_array.get(); }
    double* get_tfar() { return m_tfar_array.get(); }
    GeometryRayFrustumIntersection* get_hits() { return m_hits.get(); }

    static constexpr unsigned long long s_bytes_per_ray =
        2 * sizeof(RUzuzRay) + 2 * sizeof(double) + sizeof(GeometryRayFrustumIntersection);

private:
    friend class CtxRaytracePool;
    CtxRayFrustum() = default;

    std::unique_ptr<RUzuzRay[]> m_rays;
    std::unique_ptr<RUzuzRay[]> m_second_rays;
    std::unique_ptr<double[]> m_tnear_array;
    std::unique_ptr<double[]> m_tfar_array;
    std::unique_ptr<GeometryRayFrustumIntersection[]> m_hits;
    unsigned int m_capacity = 0;
};

class CtxRaytracePool {
public:
    typedef RUzuzMatrix4x4<double> Mat;

    CtxRaytracePool();
    CtxRaytracePool(const CtxRaytracePool&) = delete;
    CtxRaytracePool& operator=(const CtxRaytracePool&) = delete;
    // Deletes what is on the free lists; contexts still held are not.
    ~CtxRaytracePool();

    // A reused or new context with its header reset (and its map cleared
    // by the free that gave it back).
    CtxRaytrace* new_raytrace_ctx();
    void free_raytrace_ctx(CtxRaytrace* ctx);
    CtxFrustum* new_frustum_ctx();
    void free_frustum_ctx(CtxFrustum* ctx);
    CtxRayFrustum* new_ray_frustum_ctx();
    void free_ray_frustum_ctx(CtxRayFrustum* ctx);
    GeometryDeferredShading* new_shading_data();
    void free_shading_data(GeometryDeferredShading* data);

    GeometryIntersection* new_intersection() { return m_intersection_pool.new_intersection(); }
    void free_intersection(GeometryIntersection* record) { m_intersection_pool.free_intersection(record); }
    Mat* new_matrix() { return m_matrix_pool.new_item(); }
    void free_matrix(Mat* matrix) { m_matrix_pool.delete_item(matrix); }
    GeometryCustomData* new_custom_data(unsigned long long size) { return m_custom_data_pool.new_data(size); }
    void free_custom_data(GeometryCustomData* data) { m_custom_data_pool.free_data(data); }

    unsigned long long get_memory_size() const;

    const unsigned int& get_raytrace_ctx_count() const { return m_raytrace_count; }
    const unsigned int& get_frustum_ctx_count() const { return m_frustum_count; }
    const unsigned int& get_ray_frustum_ctx_count() const { return m_ray_frustum_count; }

    GeometryIntersectionPool& get_intersection_pool() { return m_intersection_pool; }
    CorePool<Mat>& get_matrix_pool() { return m_matrix_pool; }
    GeometryCustomDataPool& get_custom_data_pool() { return m_custom_data_pool; }
    GeometryDeferredShadingPool& get_deferred_shading_pool() { return m_deferred_shading_pool; }

private:
    GeometryIntersectionPool m_intersection_pool;
    CorePool<Mat> m_matrix_pool;
    GeometryCustomDataPool m_custom_data_pool;
    GeometryDeferredShadingPool m_deferred_shading_pool;
    CoreVector<GeometryDeferredShading*> m_free_shading_data;
    CoreVector<CtxRaytrace*> m_free_raytrace;
    CoreVector<CtxFrustum*> m_free_frustum;
    CoreVector<CtxRayFrustum*> m_free_ray_frustum;
    unsigned int m_raytrace_count = 0;
    unsigned int m_frustum_count = 0;
    unsigned int m_ray_frustum_count = 0;
};
