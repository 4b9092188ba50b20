// Frustum and ray-packet queries.
//
// A frustum query gathers what lies inside a view frustum: scene objects
// that touch it, scene objects wholly inside it, or points.
// GeometryFrustumData is the query's storage (mode, ray type, world frustum,
// output lists, owned by the shading context); GeometryFrustumCtx is what the
// traversal hands to each geometry, with the frustum in the object's space
// and the counters the geometry fills.
//
// A ray-frustum query traces a packet of rays, each with its own frustum (its
// footprint), keeping at most one hit per ray. GeometryRayFrustumData holds
// the per-ray arrays (owned by whoever fills them); GeometryRayFrustumCtx is
// the working context of one ray in the current object's space.
//
// Both contexts are built only by their storage and copied object by object
// and instance by instance by the acceleration layer. One thread each.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_filter_chain.h"
#include "qd_math/ruzuz_frustum.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_types.h"

#include <cstdint>

class GeometryObject;
class GeometryFrustumData;
class GeometryRayFrustumData;

// A gathered point: a plain point, or a vertex of a geometry's point cloud.
struct GeometryVertex {
    RUzuzVec3<double> m_position;
    const GeometryObject* m_geometry = nullptr;  // null for a plain point
    uint32_t m_vertex = 0xFFFFFFFFu;            // 0xFFFFFFFF for a plain point
    uint64_t m_scene_object = 0;                // the context's vertex tag; 0 for a plain point
};

class GeometryFrustumCtx {
public:
    typedef GeometryObjectFilterChain<GeometryFrustumCtx> FilterChain;
    typedef FilterChain::FilterData FilterData;
    typedef FilterChain::Callback ObjectFilterCallback;

    // Values the acceleration layer keeps per object and instance.
    struct CallerValues {
        int32_t m_material_offset = 0;  // shading-group offset
        uint32_t m_geometry_index = 0;  // identifier
        int32_t m_instance_level = 0;
        uint32_t m_start_node = 0;      // node where tree traversals begin; 0 = root
    };

    // Every member, the point marks deeply.
    GeometryFrustumCtx(const GeometryFrustumCtx& other);
    ~GeometryFrustumCtx() = default;

    GeometryFrustumData* get_data() const { return m_data; }
    const RUzuzFrustumBox* get_world_frustum() const;
    // Null when there is no query.
    const RUzuzFrustumBox* get_local_frustum() const { return m_local_frustum; }
    ObjectFilterCallback get_object_filter_callback() const { return m_filters.m_callback; }
    FilterData* get_object_filter_data() const { return m_filters.m_data; }

    // Appends the point to the storage's point list when it lies inside the
    // local frustum. False, and nothing appended, when it lies outside or the
    // storage has no point list.
    bool push_point(const RUzuzVec3<double>& p);
    bool push_point_cloud_vertex(const RUzuzVec3<double>& p, const GeometryObject* geometry, const unsigned int& vertex);

    // data keeps the filter that was on top; it must outlive its time on top.
    void push_object_filter(ObjectFilterCallback callback, FilterData& data) { m_filters.push(callback, data); }
    void pop_object_filter() { m_filters.pop(); }
    void clear_object_filters() { m_filters.clear(); }
    void copy_object_filters(const GeometryFrustumCtx& other) { m_filters = other.m_filters; }
    // True with no filter; otherwise every filter, oldest first, until one refuses.
    bool apply_object_filters(const CtxEval& eval) const { return m_filters.apply(eval, *this); }

    // Filled by the acceleration layer per object and instance.
    GeometryObjectDescriptor* m_object_desc = nullptr;
    const RUzuzFrustumBox* m_local_frustum = nullptr;
    GeometryOverride* m_geometry_override = nullptr;
    uint64_t m_item_value = 0;
    CallerValues m_caller_values;
    int32_t m_counted = 0;    // primitives expected to be tested (expected count)
    int32_t m_hit_count = 0;  // primitives the geometry reported (result count)
    bool m_missed = false;    // some primitive was not wholly inside (cull flag)
    bool m_caller_flag = false;  // the callers' own (cull mask)
    // One mark per point of the geometry being tested, sized and zeroed by
    // the query's owner before points are gathered.
    CoreArray<unsigned char> m_point_marks;
    uint64_t m_vertex_tag = 0;  // stored with each point-cloud vertex pushed

private:
    friend class GeometryFrustumData;
    explicit GeometryFrustumCtx(GeometryFrustumData* data) : m_data(data) {}
    // Every member but the point marks and the storage pointer.
    GeometryFrustumCtx& operator=(const GeometryFrustumCtx& other);
    bool push(const GeometryVertex& vertex);

    GeometryFrustumData* m_data = nullptr;
    FilterChain m_filters;
};

class GeometryFrustumData {
public:
    enum GatherMode : int32_t {
        GATHER_MODE_OVERLAP = 0,         // objects with at least one primitive reached
        GATHER_MODE_CONTAIN = 1,         // objects wholly inside
        GATHER_MODE_POINTS = 2,          // points
        GATHER_MODE_POINT_CLOUD_VERTICES = 3
    };

    GeometryFrustumData() : m_ctx(this) {}
    // Every member but the point list, which the copy does not share; the
    // context is a copy of the source's without its point marks.
    GeometryFrustumData(const GeometryFrustumData& other);
    // Every member, the point list included; the context's members but its
    // point marks and storage pointer.
    GeometryFrustumData& operator=(const GeometryFrustumData& other);
    ~GeometryFrustumData() = default;

    GeometryFrustumCtx& get_ctx() { return m_ctx; }
    const GeometryFrustumCtx& get_ctx() const { return m_ctx; }

    GatherMode m_gather_mode = GATHER_MODE_OVERLAP;
    RUzuzRay::Type m_ray_type = RUzuzRay::TYPE_CAMERA;
    const RUzuzFrustumBox* m_world_frustum = nullptr;
    CoreVector<unsigned int>* m_objects = nullptr;   // modes 0 and 1; the shading context's
    CoreVector<GeometryVertex>* m_points = nullptr;  // modes 2 and 3; the shading context's

private:
    GeometryFrustumCtx m_ctx;
};

// The hit of one ray of a packet.
struct GeometryRayFrustumIntersection {
    GeometryRayFrustumIntersection() = default;

    // No hit.
    void init() { *this = GeometryRayFrustumIntersection(); }
    void set_intersection(const double& t, const double& opacity, const unsigned int& primitive,
                          const ModuleSceneObject* object)
    {
        m_t = t;
        m_opacity = opacity;
        m_primitive_id = primitive;
        m_object = object;
    }
    const double& get_t() const { return m_t; }
    const double& get_opacity() const { return m_opacity; }
    const unsigned int& get_primitive_id() const { return m_primitive_id; }
    const ModuleSceneObject* get_object() const { return m_object; }
    // A distance was set (a NaN distance is no hit).
    bool intersect_something() const { return m_t != -1e308 && m_t == m_t; }

    double m_t = -1e308;
    double m_opacity = 0.0;
    uint32_t m_primitive_id = 0xFFFFFFFFu;
    const ModuleSceneObject* m_object = nullptr;
};

class GeometryRayFrustumCtx {
public:
    typedef GeometryObjectFilterChain<GeometryRayFrustumCtx> FilterChain;
    typedef FilterChain::FilterData FilterData;
    typedef FilterChain::Callback ObjectFilterCallback;

    // The four corners where the side planes meet the plane one unit along the ray.
    struct RayFrustumProjectionQuad {
        RUzuzVec3<double> m_vertices[4];
    };

    GeometryRayFrustumCtx(const GeometryRayFrustumCtx& other) = default;
    ~GeometryRayFrustumCtx() = default;

    GeometryRayFrustumData* get_data() const { return m_data; }
    const unsigned int& get_current_ray_id() const { return m_current_ray; }
    const RUzuzFrustum& get_world_frustum() const;
    const RUzuzRay& get_world_ray() const;
    const RUzuzFrustum& get_local_frustum() const { return m_local_frustum; }
    const RUzuzBasicRay& get_local_ray() const { return m_local_ray; }
    const RUzuzVec3<double>& get_local_normal() const { return m_local_normal; }
    ModuleSceneObject* get_current_object() const { return m_current_object; }
    const RayFrustumProjectionQuad& get_projection_quad_vertices() const { return m_projection_quad; }
    GeometryRayFrustumIntersection& get_intersection() const;
    const unsigned int& get_nb_rays() const;
    const double& get_nb_display_pixels() const;
    ObjectFilterCallback get_object_filter_callback() const { return m_filters.m_callback; }
    FilterData* get_object_filter_data() const { return m_filters.m_data; }

    double get_tnear() const;
    // The current ray's hit distance once it has a hit, its far distance before.
    double get_tfar() const;
    // The current ray's hit becomes (t, opacity, primitive, current object).
    void set_intersection(const double& t, const double& opacity, const unsigned int& primitive) const;

    // Works on ray id of the storage, in world space.
    void init(const unsigned int& ray);
    // This context becomes parent's ray carried into an object's space:
    // points by matrix, normals by normal_matrix (see RUzuzFrustum).
    void init_local(const GeometryRayFrustumCtx& parent, const RUzuzMatrix4x4<double>& matrix,
                    const RUzuzMatrix4x4<double>& normal_matrix, ModuleSceneObject* object);

    void push_object_filter(ObjectFilterCallback callback, FilterData& data) { m_filters.push(callback, data); }
    void pop_object_filter() { m_filters.pop(); }
    void clear_object_filters() { m_filters.clear(); }
    void copy_object_filters(const GeometryRayFrustumCtx& other) { m_filters = other.m_filters; }
    bool apply_object_filters(const CtxEval& eval) const { return m_filters.apply(eval, *this); }

private:
    friend class GeometryRayFrustumData;
    explicit GeometryRayFrustumCtx(GeometryRayFrustumData* data) : m_data(data) {}
    // Copies nothing: a storage's context stays its own.
    GeometryRayFrustumCtx& operator=(const GeometryRayFrustumCtx&) { return *this; }

    GeometryRayFrustumData* m_data = nullptr;
    unsigned int m_current_ray = 0;
    RUzuzFrustum m_local_frustum;
    RUzuzBasicRay m_local_ray;
    ModuleSceneObject* m_current_object = nullptr;
    RUzuzVec3<double> m_local_normal;
    RayFrustumProjectionQuad m_projection_quad;
    FilterChain m_filters;
};

class GeometryRayFrustumData {
public:
    GeometryRayFrustumData() : m_ctx(this) {}
    // The members, with a fresh context over the new storage.
    GeometryRayFrustumData(const GeometryRayFrustumData& other);
    // The members only; each keeps its own context.
    GeometryRayFrustumData& operator=(const GeometryRayFrustumData& other);
    ~GeometryRayFrustumData() = default;

    GeometryRayFrustumCtx& get_ctx() { return m_ctx; }
    const GeometryRayFrustumCtx& get_ctx() const { return m_ctx; }

    // One entry per ray, owned by whoever fills the storage.
    const RUzuzFrustum* m_world_frustums = nullptr;
    const double* m_tnear = nullptr;
    const double* m_tfar = nullptr;
    const RUzuzRay* m_world_rays = nullptr;
    GeometryRayFrustumIntersection* m_intersections = nullptr;
    double m_nb_display_pixels = 0.0;
    uint32_t m_nb_rays = 0;

private:
    void copy_members(const GeometryRayFrustumData& other);

    GeometryRayFrustumCtx m_ctx;
};
