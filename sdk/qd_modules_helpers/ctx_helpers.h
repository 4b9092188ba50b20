#pragma once
// Helpers of the module library over the geometry queries: the shading
// record of a primitive's group, the matte test of an instance path, two
// intersection filters (the previz wireframe and the clip map), the
// frustum filter that keeps listed scene items, and pointing a shading
// context at an acceleration structure.
// Header-only: the geometry library links the module library, so the
// module library cannot link it back (docs/ARCHITECTURE.md).

#include <cmath>
#include <unordered_set>

#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/scene_object_shading.h"

class CtxHelpers {
public:
    // The record of shading group `group` of the source's scene object (by
    // its index in the scene): true with links set to it; false, links
    // unchanged, without shading, or for an object or group beyond the
    // records.
    static bool get_shading(const SceneObjectShading* shading, const GeometrySourceEntry& source,
                            const unsigned int& group, ShadingGroupLinks& links)
    {
        const ShadingGroupLinks* found = shading ? shading->get_links(source.index, group) : nullptr;
        if (!found) return false;
        links = *found;
        return true;
    }

    // Whether a scene object on the descriptor's path is matte (an outer
    // matte instance makes everything inside it matte).
    static bool is_matte_object(const GeometryRaytraceCtx&, const GeometryObjectDescriptor& descriptor)
    {
        const GeometrySourceHierarchy& path = descriptor.scene_objects;
        for (unsigned int i = 0; i < path.get_count(); ++i)
            if (path[i].object && path[i].object->is_matte()) return true;
        return false;
    }

    // The previz wireframe: a hit stays only on the edge band of its
    // primitive, where its parameters lie within (1 - m_band) / 2 of an
    // edge: min(u, v, 1 - u - v) for a triangle (u, v the weights of its
    // second and third corners), min(u, v, 1 - u, 1 - v) for any other
    // primitive or a hit without geometry. A hit kept by an all-hits query
    // (m_nearest false) has its shading opacity scaled by m_opacity, so that
    // the wires behind show through; a nearest query keeps it as it is.
    struct WireframeFilterData : GeometryRaytraceCtx::FilterData {
        float m_band = 0.8f;
        float m_opacity = 0.5f;
        bool m_nearest = false;
    };
    static bool filter_wireframes_callback(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int&,
                                           GeometryIntersection& hit, GeometryRaytraceCtx::FilterData& data)
    {
        const WireframeFilterData& wire = static_cast<const WireframeFilterData&>(data);
        const double u = hit.get_u();
        const double v = hit.get_v();
        if (std::isnan(u) || std::isnan(v)) return false;  // a hit nowhere on the primitive is on no edge
        const GeometryObject* geometry = hit.get_deformed_geometry() ? hit.get_deformed_geometry() : hit.get_base_geometry();
        const bool triangle = geometry && hit.get_primitive_id() < geometry->get_primitive_count() &&
                              geometry->get_primitive_edge_count(hit.get_primitive_id()) == 3;
        double edge = u < v ? u : v;
        const double far_u = triangle ? 1.0 - u - v : 1.0 - u;
        const double far_v = triangle ? far_u : 1.0 - v;
        if (far_u < edge) edge = far_u;
        if (far_v < edge) edge = far_v;
        if (!(edge < (1.0 - double(wire.m_band)) * 0.5)) return false;
        if (!wire.m_nearest) hit.m_shading_opacity *= wire.m_opacity;
        return true;
    }

    // The clip map of a shading group: a hit stays when the clip map's
    // predicate keeps it; without a clip map (or the empty one) or without
    // a predicate every hit stays.
    struct ClipMapFilterData : GeometryRaytraceCtx::FilterData {
        const ShadingGroupLinks::ClipMap* m_clip_map = nullptr;
    };
    static bool filter_clip_map_callback(const CtxEval& ctx, const GeometryRaytraceCtx& raytrace,
                                         const unsigned int& ray, GeometryIntersection& hit,
                                         GeometryRaytraceCtx::FilterData& data)
    {
        const ShadingGroupLinks::ClipMap* clip_map = static_cast<const ClipMapFilterData&>(data).m_clip_map;
        if (!clip_map || !clip_map->predicate) return true;
        return clip_map->predicate(ctx, raytrace, ray, hit, clip_map->data);
    }

    // A frustum query's object filter that keeps an object when a scene
    // object on its instance path is one of m_items (nothing without a
    // descriptor or with no items).
    struct SceneItemFilterData : GeometryFrustumCtx::FilterData {
        std::unordered_set<const ModuleSceneItem*> m_items;
    };
    static bool frustum_filter_scene_item_callback(const CtxEval&, const GeometryFrustumCtx& ctx,
                                                   GeometryFrustumCtx::FilterData& data)
    {
        const SceneItemFilterData& items = static_cast<const SceneItemFilterData&>(data);
        if (!ctx.m_object_desc || items.m_items.empty()) return false;
        const GeometrySourceHierarchy& path = ctx.m_object_desc->scene_objects;
        for (unsigned int i = 0; i < path.get_count(); ++i)
            if (path[i].object && items.m_items.count(path[i].object)) return true;
        return false;
    }

    // Queries of that ray type on shader's current level run on gas (no
    // shading records, no matte table); the default acceleration stays.
    static void init_gas_ctx(CtxShader& shader, const RUzuzRay::Type& type, const GasObject* gas)
    {
        if (static_cast<unsigned int>(type) >= CtxGas::s_type_count) return;
        shader.set_gas_ctx(type, gas, nullptr);
    }
};
