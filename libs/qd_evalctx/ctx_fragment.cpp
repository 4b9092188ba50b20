/*
 * Holds the state of one shaded hit and builds its shading sample on demand. Changing the hit, the
 * group or the normal settings only sets FLAG_SAMPLE_STALE; get_shading_sample does the work at
 * the next request and clears the flag. set_ray_ctx drops the hit and the group, so it has to run
 * before set_intersection or set_deferred_shading_group.
 */
#include "qd_evalctx/ctx_fragment.h"

#include "qd_evalctx/ctx_raytrace_pool.h"
#include "qd_geom/geometry_deferred_shading.h"
#include "qd_geom/geometry_intersection.h"

#include <cmath>

CtxFragment::CtxFragment() = default;

// The flags are taken as they stand, stale bit included, although the sample is not copied. Give
// the copy its hit through set_intersection, which sets that bit, before asking for shading.
CtxFragment::CtxFragment(const CtxFragment& other)
    : m_deferred_shading_group(other.m_deferred_shading_group), m_flags(other.m_flags), m_local_time(other.m_local_time)
{
    copy_header(other);
}

CtxFragment& CtxFragment::operator=(const CtxFragment& other)
{
    if (this == &other) return *this;
    copy_header(other);
    m_deferred_shading_group = other.m_deferred_shading_group;
    m_flags = other.m_flags;
    m_local_time = other.m_local_time;
    return *this;
}

// Shared by the copy constructor, the assignment and copy(). The fields are listed by hand, so a
// new header field must be added here or copies will miss it. The motion-blur sample is shared by
// pointer, not duplicated.
void CtxFragment::copy_header(const CtxFragment& other)
{
    m_renderer_ptr_1 = other.m_renderer_ptr_1;
    m_renderer_value_1 = other.m_renderer_value_1;
    m_mode = other.m_mode;
    m_renderer_ptr_2 = other.m_renderer_ptr_2;
    m_renderer_values[0] = other.m_renderer_values[0];
    m_renderer_values[1] = other.m_renderer_values[1];
    m_sample_count = other.m_sample_count;
    m_seed = other.m_seed;
    m_sample_id = other.m_sample_id;
    m_dimension = other.m_dimension;
    m_tnear = other.m_tnear;
    m_tfar = other.m_tfar;
    m_sample_count_factor = other.m_sample_count_factor;
    m_renderer_weights[0] = other.m_renderer_weights[0];
    m_renderer_weights[1] = other.m_renderer_weights[1];
    m_renderer_color = other.m_renderer_color;
    m_motion_blur_sample = other.m_motion_blur_sample;
    m_step_factor = other.m_step_factor;
}

void CtxFragment::copy(const CtxFragment& other)
{
    // Copying onto itself returns before the stale bit is set, so a computed sample stays valid.
    if (this == &other) return;
    copy_header(other);
    m_sample.m_intersection = other.m_sample.m_intersection;
    // The sample still holds values computed for the previous hit, so it is marked stale whatever
    // the source's flag says.
    m_flags = other.m_flags | FLAG_SAMPLE_STALE;
    m_local_time = other.m_local_time;
}

// A null hit also clears the ray. The group is kept, but the material and object getters prefer
// the hit while there is one.
void CtxFragment::set_intersection(const GeometryIntersection* intersection)
{
    m_sample.m_intersection = intersection;
    m_sample.set_ray(intersection ? intersection->get_ray() : nullptr);
    mark_stale();
}

void CtxFragment::set_deferred_shading_group(const GeometryDeferredShadingGroup* group)
{
    m_deferred_shading_group = group;
    m_sample.set_ray(group ? group->get_ray() : nullptr);
    // Without this the getters below would go on answering from the old hit instead of the group.
    m_sample.m_intersection = nullptr;
    mark_stale();
}

// The ray number indexes the context's per-ray arrays unchecked. The motion-blur sample is kept as
// a pointer to what the context returns, so it must outlive its use here.
void CtxFragment::set_ray_ctx(const CtxRaytrace& ctx, const unsigned int& ray)
{
    m_dimension = ctx.m_dimension;
    m_seed = ctx.m_seeds[ray];
    m_sample_id = ctx.m_ids[ray];
    m_tnear = ctx.m_tnear[ray];
    m_tfar = ctx.m_tfar[ray];
    m_motion_blur_sample = &ctx.get_ray_motion_blur(ray);
    m_deferred_shading_group = nullptr;
    m_sample.m_intersection = nullptr;
    m_sample.set_ray(nullptr);
    set_local_time(ctx.m_world_rays[ray].get_time());
    mark_stale();
}

void CtxFragment::set_local_time(const double& t)
{
    m_local_time = t;
    // The time is stored in any case; only the flag depends on its size. 1e-9 and NaN leave it
    // clear, -0.5 sets it.
    if (std::fabs(t) > 1e-8) m_flags |= FLAG_HAS_LOCAL_TIME;
    else m_flags &= ~FLAG_HAS_LOCAL_TIME;
}

void CtxFragment::set_normal_direction(const NormalDirection& direction)
{
    // Replaces the two low bits and keeps the others: flags 14 with FACE_BACKWARD (3) give 12 | 3
    // = 15.
    m_flags = (m_flags & ~FLAG_DIRECTION_MASK) | (static_cast<unsigned int>(direction) & FLAG_DIRECTION_MASK);
    mark_stale();
}

void CtxFragment::set_normal_shading(const NormalShading& shading)
{
    if (shading != NORMAL_SHADING_GEOMETRIC) m_flags |= FLAG_SMOOTHED;
    else m_flags &= ~FLAG_SMOOTHED;
    mark_stale();
}

void CtxFragment::configure_normal(const NormalDirection& direction, const NormalShading& shading)
{
    set_normal_direction(direction);
    set_normal_shading(shading);
}

// While the sample is not stale, eval is ignored and the stored sample returned. The reference is
// to the member itself, so a caller's changes last until the next rebuild.
CtxSample& CtxFragment::get_shading_sample(const CtxEval& eval)
{
    if (m_flags & FLAG_SAMPLE_STALE) {
        const unsigned int direction = m_flags & FLAG_DIRECTION_MASK;
        m_sample.init(eval, (direction & 2) != 0, (m_flags & FLAG_SMOOTHED) != 0);
        // The flip must follow init, as it reverses the finished result: FACE_BACKWARD has both
        // bits, so the normal is first turned to the viewer and then away.
        if (direction & 1) m_sample.flip();
        m_flags &= ~FLAG_SAMPLE_STALE;
    }
    return m_sample;
}

// Asks the hit directly, so the normal settings and the stale flag play no part here or in the
// next two getters.
const GeometrySample& CtxFragment::get_local_sample(const CtxEval& eval) const
{
    return m_sample.m_intersection->get_local_sample(eval);
}

const GeometrySample& CtxFragment::get_world_sample(const CtxEval& eval) const
{
    return m_sample.m_intersection->get_world_sample(eval);
}

const GeometryDifferential& CtxFragment::get_differentials(const CtxEval& eval) const
{
    return m_sample.m_intersection->get_differentials(eval);
}

ModuleMaterial* CtxFragment::get_material() const
{
    // The presence of a hit decides, not its answer: a hit without a material gives null and the
    // group is not asked. The two object getters below follow the same rule.
    if (m_sample.m_intersection) return m_sample.m_intersection->get_shading_material();
    return m_deferred_shading_group ? m_deferred_shading_group->get_shading_material() : nullptr;
}

ModuleSceneObject* CtxFragment::get_first_scene_object() const
{
    if (m_sample.m_intersection) return m_sample.m_intersection->get_first_scene_object();
    return m_deferred_shading_group ? m_deferred_shading_group->get_first_scene_object() : nullptr;
}

ModuleSceneObject* CtxFragment::get_first_visibility_object() const
{
    if (m_sample.m_intersection) return m_sample.m_intersection->get_first_visibility_object();
    return m_deferred_shading_group ? m_deferred_shading_group->get_first_visibility_object() : nullptr;
}
