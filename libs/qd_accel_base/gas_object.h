#pragma once
// GasObject: the acceleration handle that rendering traverses. It holds no
// tree itself: up to six function pointers, installed by the subclass,
// decide what each query does (usually forwarding to the subclass's trees,
// whose leaves call back into the geometry). The handle also gives a
// shading context the scratch chains that every tree query borrows.
//
// Any number of threads may query one handle at once, each with its own
// shading context; callbacks are installed before the handle is shared.

#include <cstdint>

#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_resources/resource_object.h"

class CtxEval;
class CtxShader;
class GasObject;

typedef void (*GasRaytraceCallback)(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                    GeometryRaytraceCtx& ctx);
typedef void (*GasFrustumCallback)(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                   GeometryFrustumCtx& ctx);
typedef void (*GasRayFrustumCallback)(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                      GeometryRayFrustumCtx& ctx);

class GasObject : public ResourceData {
public:
    GasObject();
    GasObject(const GasObject& other);
    GasObject& operator=(const GasObject& other);
    ~GasObject() override;

    CORE_DECLARE_CLASS(GasObject, ResourceData)

    virtual RUzuzBbox3<double> get_bbox() const = 0;
    // get_bbox(), whatever the time.
    virtual RUzuzBbox3<double> get_bbox_at(const CtxEval& eval, const double& time) const;
    // Subclasses that cache motion data per configuration slot resize and
    // invalidate those caches here.
    virtual void dirty_motion_blur();

    // A null argument leaves its field unchanged.
    void set_raytrace_callbacks(GasRaytraceCallback ray_hit_static, GasRaytraceCallback ray_hit_motion,
                                GasRaytraceCallback ray_hit_nearest_static, GasRaytraceCallback ray_hit_nearest_motion);
    // The same callback with and without motion blur.
    void set_raytrace_callbacks(GasRaytraceCallback ray_hit, GasRaytraceCallback ray_hit_nearest);
    void set_frustum_callback(GasFrustumCallback callback);
    void set_ray_frustum_callback(GasRayFrustumCallback callback);

    // One callback, called with this handle and the arguments as given.
    void ray_hit_static(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
    {
        m_ray_hit_static(this, eval, shader, ctx);
    }
    void ray_hit_motion(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
    {
        m_ray_hit_motion(this, eval, shader, ctx);
    }
    void ray_hit_nearest_static(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
    {
        m_ray_hit_nearest_static(this, eval, shader, ctx);
    }
    void ray_hit_nearest_motion(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
    {
        m_ray_hit_nearest_motion(this, eval, shader, ctx);
    }
    void frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx) const
    {
        m_frustum_hit(this, eval, shader, ctx);
    }
    void ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumCtx& ctx) const
    {
        m_ray_frustum_hit(this, eval, shader, ctx);
    }

    // All-hits query over the data's rays: with whole_range one call for
    // the whole range, else one call per ray with the range narrowed to
    // it. Each ray's flags are cleared before its call. The query records
    // no nearest paths: the data's map is set aside and put back after.
    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceData& data, const bool& whole_range) const;
    // Nearest-hit query: sets the map's limits from the shading context and
    // empties the paths of the range (or re-initialises the map for every
    // ray), then calls as ray_hit does. Data without a map finds nothing.
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceData& data,
                         const bool& whole_range) const;
    // Empties the data's result lists, then calls the frustum callback.
    void frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumData& data) const;
    void ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumData& data) const;

    // The scratch chains of a shading context. create_ctx gives it one
    // element of each (keeping chains it already has); destroy_ctx frees
    // them; get_ctx_size is their bytes.
    static void create_ctx(CtxShader& shader);
    static void destroy_ctx(CtxShader& shader);
    static uint64_t get_ctx_size(CtxShader& shader);

private:
    GasRaytraceCallback m_ray_hit_static;
    GasRaytraceCallback m_ray_hit_motion;
    GasRaytraceCallback m_ray_hit_nearest_static;
    GasRaytraceCallback m_ray_hit_nearest_motion;
    GasFrustumCallback m_frustum_hit;
    GasRayFrustumCallback m_ray_frustum_hit;
};

// The handle with nothing in it.
class GasObjectEmpty : public GasObject {
public:
    GasObjectEmpty() = default;
    GasObjectEmpty(const GasObjectEmpty&) = default;
    GasObjectEmpty& operator=(const GasObjectEmpty&) = default;
    ~GasObjectEmpty() override;

    // Both corners at the origin.
    RUzuzBbox3<double> get_bbox() const override;
    // One shared instance per process.
    static const GasObjectEmpty& get_gas();
};
