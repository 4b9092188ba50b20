/*
 * Runs ray and frustum queries through the function pointers a subclass has installed, after
 * preparing the query data those functions write into. A ray query picks the static or motion
 * pointer from the shading context, resets the flags and, for nearest hits, the intersection map,
 * then hands the rays over in one call or one at a time. A new handle points at functions that do
 * nothing, and a null argument to a setter is ignored, so queries call through without testing for
 * null. The static context functions keep two linked scratch chains whose heads live in the
 * shading context: create_ctx must come before their use and destroy_ctx ends it.
 */
#include "qd_accel_base/gas_object.h"

#include <algorithm>
#include <memory>

#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_evalctx/ctx_shader.h"

namespace {

void raytrace_none(const GasObject*, const CtxEval&, CtxShader&, GeometryRaytraceCtx&) {}
void frustum_none(const GasObject*, const CtxEval&, CtxShader&, GeometryFrustumCtx&) {}
void ray_frustum_none(const GasObject*, const CtxEval&, CtxShader&, GeometryRayFrustumCtx&) {}

// The class is known from the moment the library is loaded.
const CoreClassInfo& s_class_info = GasObject::class_info();

// Clears each ray's flags before its own call; with whole_range, every
// flag first and one call.
void call_over_range(GasRaytraceCallback callback, const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                     GeometryRaytraceData& data, const bool& whole_range)
{
    // The range is saved because the per-ray loop overwrites it in the data. With first 2 and last
    // 4 the callback runs three times, seeing the ranges 2..2, 3..3 and 4..4, and the data gets
    // 2..4 back at the end. An empty range makes no call here, while whole_range still makes its
    // single call.
    GeometryRaytraceCtx& ctx = data.get_ctx();
    const int32_t first = data.m_first_index;
    const int32_t last = data.m_last_index;
    if (whole_range) {
        for (int32_t i = first; i <= last; ++i) data.m_flags[i] = 0;
        callback(gas, eval, shader, ctx);
        return;
    }
    for (int32_t i = first; i <= last; ++i) {
        data.m_first_index = i;
        data.m_last_index = i;
        data.m_flags[i] = 0;
        callback(gas, eval, shader, ctx);
    }
    data.m_first_index = first;
    data.m_last_index = last;
}

}  // namespace

CORE_IMPLEMENT_CLASS(GasObject, ResourceData)

GasObject::GasObject()
    : m_ray_hit_static(&raytrace_none),
      m_ray_hit_motion(&raytrace_none),
      m_ray_hit_nearest_static(&raytrace_none),
      m_ray_hit_nearest_motion(&raytrace_none),
      m_frustum_hit(&frustum_none),
      m_ray_frustum_hit(&ray_frustum_none)
{
    (void)s_class_info;
}

// The copy runs the same functions as the source, but they receive the copy as their gas argument,
// so whatever a callback reaches through the handle is the copy's own.
GasObject::GasObject(const GasObject& other)
    : ResourceData(other),
      m_ray_hit_static(other.m_ray_hit_static),
      m_ray_hit_motion(other.m_ray_hit_motion),
      m_ray_hit_nearest_static(other.m_ray_hit_nearest_static),
      m_ray_hit_nearest_motion(other.m_ray_hit_nearest_motion),
      m_frustum_hit(other.m_frustum_hit),
      m_ray_frustum_hit(other.m_ray_frustum_hit)
{}

GasObject& GasObject::operator=(const GasObject& other)
{
    ResourceData::operator=(other);
    m_ray_hit_static = other.m_ray_hit_static;
    m_ray_hit_motion = other.m_ray_hit_motion;
    m_ray_hit_nearest_static = other.m_ray_hit_nearest_static;
    m_ray_hit_nearest_motion = other.m_ray_hit_nearest_motion;
    m_frustum_hit = other.m_frustum_hit;
    m_ray_frustum_hit = other.m_ray_frustum_hit;
    return *this;
}

GasObject::~GasObject() = default;

RUzuzBbox3<double> GasObject::get_bbox_at(const CtxEval&, const double&) const { return get_bbox(); }

void GasObject::dirty_motion_blur() {}

void GasObject::set_raytrace_callbacks(GasRaytraceCallback ray_hit_static, GasRaytraceCallback ray_hit_motion,
                                       GasRaytraceCallback ray_hit_nearest_static,
                                       GasRaytraceCallback ray_hit_nearest_motion)
{
    if (ray_hit_static) m_ray_hit_static = ray_hit_static;
    if (ray_hit_motion) m_ray_hit_motion = ray_hit_motion;
    if (ray_hit_nearest_static) m_ray_hit_nearest_static = ray_hit_nearest_static;
    if (ray_hit_nearest_motion) m_ray_hit_nearest_motion = ray_hit_nearest_motion;
}

// A null argument leaves both the static and the motion pointer of that query as they were.
void GasObject::set_raytrace_callbacks(GasRaytraceCallback ray_hit, GasRaytraceCallback ray_hit_nearest)
{
    set_raytrace_callbacks(ray_hit, ray_hit, ray_hit_nearest, ray_hit_nearest);
}

void GasObject::set_frustum_callback(GasFrustumCallback callback)
{
    if (callback) m_frustum_hit = callback;
}

void GasObject::set_ray_frustum_callback(GasRayFrustumCallback callback)
{
    if (callback) m_ray_frustum_hit = callback;
}

void GasObject::ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceData& data,
                        const bool& whole_range) const
{
    GeometryIntersectionMap* map = data.m_intersection_map;
    data.m_intersection_map = nullptr;
    // The choice is made once per query, so every ray of the range runs the same callback.
    const GasRaytraceCallback callback = shader.m_motion_blur.is_disabled() ? m_ray_hit_static : m_ray_hit_motion;
    call_over_range(callback, this, eval, shader, data, whole_range);
    data.m_intersection_map = map;
}

void GasObject::ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceData& data,
                                const bool& whole_range) const
{
    GeometryIntersectionMap* map = data.m_intersection_map;
    if (!map) return;
    // The smaller of the two path lengths applies: a maximum of 100 with a limit of 40 gives 40.
    map->set_limits(std::min(shader.m_max_path_length, shader.m_path_length_limit),
                    static_cast<float>(shader.m_transparency_threshold));
    // A map that already has one path entry per ray loses only the paths of this range, so results
    // for other rays survive from earlier calls. For 64 rays and the range 8..15, clear_paths gets
    // 8 and 16, the end being one past the last ray. The inner test keeps an empty range, such as
    // 0..-1, from being cast to unsigned.
    if (map->get_path_count() == data.m_ray_count) {
        if (data.m_first_index <= data.m_last_index)
            map->clear_paths(static_cast<unsigned>(data.m_first_index), static_cast<unsigned>(data.m_last_index) + 1,
                             data.m_tfar);
    } else {
        // A map sized for another ray count is set up again for all rays, not just for this range,
        // so nothing it held before can be relied on.
        map->init(data.m_ray_count, data.m_tfar);
    }
    const GasRaytraceCallback callback =
        shader.m_motion_blur.is_disabled() ? m_ray_hit_nearest_static : m_ray_hit_nearest_motion;
    call_over_range(callback, this, eval, shader, data, whole_range);
}

void GasObject::frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumData& data) const
{
    // Either list may be null and is then skipped; the callback runs in both cases.
    if (data.m_objects) data.m_objects->set_count(0);
    if (data.m_points) data.m_points->set_count(0);
    m_frustum_hit(this, eval, shader, data.get_ctx());
}

void GasObject::ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumData& data) const
{
    m_ray_frustum_hit(this, eval, shader, data.get_ctx());
}

void GasObject::create_ctx(CtxShader& shader)
{
    // Chains already there are kept: overwriting them would lose them.
    GasRaytraceData*& records = gas_raytrace_data_head(shader);
    // The reference is bound to the head pointer inside the shading context, so this assignment
    // stores the new element there. After release() that raw pointer is the owner, and destroy_ctx
    // has to take it back.
    if (!records) records = std::make_unique<GasRaytraceData>().release();
    GasTreeCtx*& contexts = gas_tree_ctx_head(shader);
    if (!contexts) contexts = std::make_unique<GasTreeCtx>().release();
}

void GasObject::destroy_ctx(CtxShader& shader)
{
    GasRaytraceData*& records = gas_raytrace_data_head(shader);
    if (records) {
        // Each element holds the next one through a smart pointer, so deleting the head releases
        // the rest of the chain. Setting the head to null lets a second destroy_ctx do nothing and
        // a later create_ctx start afresh.
        std::unique_ptr<GasRaytraceData> owned(records);
        records = nullptr;
    }
    GasTreeCtx*& contexts = gas_tree_ctx_head(shader);
    if (contexts) {
        std::unique_ptr<GasTreeCtx> owned(contexts);
        contexts = nullptr;
    }
}

uint64_t GasObject::get_ctx_size(CtxShader& shader)
{
    uint64_t size = 0;
    // Walks whole chains, so elements linked behind the first are counted too; a context without
    // chains gives 0.
    for (const GasRaytraceData* r = gas_raytrace_data_head(shader); r; r = r->next.get()) size += r->get_size();
    for (const GasTreeCtx* c = gas_tree_ctx_head(shader); c; c = c->next.get()) size += c->get_size();
    return size;
}

GasObjectEmpty::~GasObjectEmpty() = default;

RUzuzBbox3<double> GasObjectEmpty::get_bbox() const
{
    // This is a real point, not an inverted box: merged with bounds of 5..6 on an axis, it would
    // stretch them to 0..6.
    return RUzuzBbox3<double>(RUzuzVec3<double>(0.0, 0.0, 0.0), RUzuzVec3<double>(0.0, 0.0, 0.0));
}

const GasObjectEmpty& GasObjectEmpty::get_gas()
{
    // Built on the first call, which the language makes safe between threads. Being const, it
    // keeps the callbacks that do nothing.
    static const GasObjectEmpty s_gas;
    return s_gas;
}
