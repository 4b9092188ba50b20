/*
 * Collects shading records and offers their groups in two ways: as one chain per shading class,
 * linked while records are added, and as a single list ordered by depth, built when first asked
 * for. Both only point into groups owned by the records, so they are valid until clear hands the
 * records back to the pool. Add every record before asking for the ordered list, since adding does
 * not reset m_sorted.
 */
#include "qd_evalctx/ctx_deferred_shading.h"

#include "qd_evalctx/ctx_fast_math.h"
#include "qd_evalctx/ctx_raytrace_pool.h"
#include "qd_geom/geometry_deferred_shading.h"

GeometryDeferredShading* CtxDeferredShading::new_geometry() { return m_pool->new_shading_data(); }

void CtxDeferredShading::free_geometry(GeometryDeferredShading* geometry) { m_pool->free_shading_data(geometry); }

void CtxDeferredShading::add_geometry(GeometryDeferredShading* geometry)
{
    m_geometries.add(geometry);
    const unsigned int count = geometry->get_shading_group_count();
    for (unsigned int i = 0; i < count; ++i) {
        GeometryDeferredShadingGroup* group = &geometry->get_shading_group(i);
        if (GeometryDeferredShadingClass* entry = m_classes.find(group->get_shading_class())) {
            // Appending at the tail keeps the order of adding: groups A1, B1, A2 give the chains
            // A1, A2 and B1.
            entry->last->m_next = group;
            entry->last = group;
        } else {
            GeometryDeferredShadingClass fresh;
            fresh.first = group;
            fresh.last = group;
            m_classes.set(group->get_shading_class(), fresh);
        }
    }
}

const CoreVector<GeometryDeferredShadingGroup*>& CtxDeferredShading::get_geometries_by_depth()
{
    if (!m_sorted) {
        sort_geometries();
        m_sorted = true;
    }
    return m_geometries_by_depth;
}

void CtxDeferredShading::sort_geometries()
{
    for (unsigned int g = 0; g < m_geometries.get_count(); ++g) {
        const GeometryDeferredShading* geometry = m_geometries[g];
        for (unsigned int i = 0; i < geometry->get_shading_group_count(); ++i) {
            GeometryDeferredShadingGroup* group = &geometry->get_shading_group(i);
            const GeometryDeferredShadingData* data = group->get_shading_data();
            // Groups without samples are left out here because the sort key below reads the
            // shading data without a null check.
            if (data && data->get_count() > 0) m_geometries_by_depth.add(group);
        }
    }
    ctx_fast::sort_by_depth(m_geometries_by_depth.get_data(), m_geometries_by_depth.get_count(),
                            [](const GeometryDeferredShadingGroup* group) { return group->get_shading_data()->get_min_depth(); });
}

void CtxDeferredShading::clear()
{
    for (unsigned int i = 0; i < m_geometries.get_count(); ++i) m_pool->free_shading_data(m_geometries[i]);
    m_geometries.remove_all();
    m_classes.remove_all();
    m_geometries_by_depth.remove_all();
    m_sorted = false;
}
