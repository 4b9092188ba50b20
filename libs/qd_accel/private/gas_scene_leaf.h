#pragma once
// The steps of a leaf that stands for a scene object, shared by the trees
// over scene objects: the object's visibility to a query and the frustum
// query carried into the object's space.

#include <cstdint>

#include "gas_instancing.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_modules/module_scene_object.h"

namespace gas_scene_leaf {

constexpr uint32_t ITEM_MOVING = 1u << 13;
constexpr uint32_t VISIBILITY_MASKED = 1u << 14;
constexpr uint32_t VISIBILITY_ALTERNATE_SEEN = 1u << 15;
constexpr uint32_t VISIBILITY_ALTERNATE_HIDDEN = 1u << 7;

// With bit 14 of the visibility word, or for previz rays, the ray mask
// decides (unless the shader's alternate visibility shows the object through
// bit 15; bit 7 hides it then).
inline bool is_visible(const ModuleSceneObject& object, const RUzuzRay::Type& type, const CtxShader& shader)
{
    const uint32_t flags = object.get_visibility_flags();
    if (!(flags & VISIBILITY_MASKED) && type != RUzuzRay::TYPE_PREVIZ) return true;
    const bool alternate = shader.m_alternate_visibility;
    if (alternate && (flags & VISIBILITY_ALTERNATE_SEEN)) return true;
    const unsigned t = static_cast<unsigned>(type);
    if (t >= 32 || !((object.get_ray_visibility_mask() >> t) & 1u)) return false;
    return !(alternate && (flags & VISIBILITY_ALTERNATE_HIDDEN));
}

// The object's frustum query from start_node in its own space on a scratch
// record: modes 0 and 1 list object index when it overlaps (0) or lies
// wholly inside (1), modes 2 and 3 bring the gathered points back to world
// space.
inline void frustum_leaf(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx, const unsigned& index,
                         const ModuleSceneObject& object, GeometryOverride* geometry_override,
                         const unsigned& start_node)
{
    GeometryFrustumData* world = ctx.get_data();
    if (!world || !ctx.get_local_frustum()) return;
    if (!is_visible(object, world->m_ray_type, shader)) return;
    const gas_instancing::Mat& m = object.get_global_matrix(OfAttr::VALUE_PAGE_LIVE);
    const gas_instancing::Mat& inverse = object.get_inv_global_matrix(OfAttr::VALUE_PAGE_LIVE);

    gas_instancing::ScratchRecord scratch(shader);
    GasRaytraceData& record = scratch.get();
    GeometryFrustumData& local_data = record.frustum_data;
    local_data = *world;
    gas_instancing::transform_frustum_box(*ctx.get_local_frustum(), m, inverse, record.local_frustum_box);
    GeometryFrustumCtx& local = local_data.get_ctx();
    local.m_local_frustum = &record.local_frustum_box;
    GeometryObjectDescriptor& path = record.instance_path;
    path.scene_objects.set_count(0);
    path.first_visibility_entry = 0;
    path.scene_objects.set_count(1);
    path.scene_objects[0].index = index;
    path.scene_objects[0].object = const_cast<ModuleSceneObject*>(&object);
    path.scene_objects[0].geometry_override = geometry_override;
    local.m_object_desc = &path;
    local.m_geometry_override = geometry_override;
    local.m_item_value = 0;
    local.m_caller_values.m_instance_level = 1;
    local.m_caller_values.m_start_node = start_node;

    switch (world->m_gather_mode) {
    case GeometryFrustumData::GATHER_MODE_OVERLAP:
        object.frustum_hit(eval, shader, local);
        if (local.m_hit_count != 0 && world->m_objects) world->m_objects->add(index);
        break;
    case GeometryFrustumData::GATHER_MODE_CONTAIN:
        object.frustum_hit(eval, shader, local);
        if (local.m_counted == local.m_hit_count && world->m_objects) world->m_objects->add(index);
        break;
    case GeometryFrustumData::GATHER_MODE_POINTS:
    case GeometryFrustumData::GATHER_MODE_POINT_CLOUD_VERTICES: {
        CoreVector<GeometryVertex>* points = world->m_points;
        const unsigned before = points ? points->get_count() : 0u;
        object.frustum_hit(eval, shader, local);
        if (points)
            for (unsigned p = before; p < points->get_count(); ++p)
                (*points)[p].m_position = m.transform_point((*points)[p].m_position);
        break;
    }
    default:
        break;
    }
}

}  // namespace gas_scene_leaf
