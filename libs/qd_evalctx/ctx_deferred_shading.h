// The per-level collector of deferred-shading records.
//
// Geometry that shades its samples afterwards (volumes and other media)
// fills records taken from the shader's pool; this collector indexes their
// groups by shading class, so that each material runs once over all its
// groups, orders the groups front to back, and gives the records back to
// the pool when cleared. Never copied: a copy would give the same records
// back twice.
#pragma once

#include "qd_base/core_hash_table.h"
#include "qd_base/core_vector.h"

class CtxRaytracePool;
class GeometryDeferredShading;
class GeometryDeferredShadingGroup;
class OfClass;

// The chain of groups of one shading class, through the groups' own links.
struct GeometryDeferredShadingClass {
    GeometryDeferredShadingGroup* first = nullptr;
    GeometryDeferredShadingGroup* last = nullptr;
};

class CtxDeferredShading {
public:
    explicit CtxDeferredShading(CtxRaytracePool& pool) : m_pool(&pool) {}
    CtxDeferredShading(const CtxDeferredShading&) = delete;
    CtxDeferredShading& operator=(const CtxDeferredShading&) = delete;
    ~CtxDeferredShading() { clear(); }

    GeometryDeferredShading* new_geometry();
    // For a record that was never added.
    void free_geometry(GeometryDeferredShading* geometry);
    // The record is this collector's until clear.
    void add_geometry(GeometryDeferredShading* geometry);
    bool has_geometries() const { return m_geometries.get_count() != 0; }
    const CoreVector<GeometryDeferredShading*>& get_geometries() const { return m_geometries; }
    const CoreHashTable<const OfClass*, GeometryDeferredShadingClass>& get_classes() const { return m_classes; }
    // The groups holding samples, by ascending minimum depth; built on the
    // first call after clear.
    const CoreVector<GeometryDeferredShadingGroup*>& get_geometries_by_depth();
    void clear();

private:
    void sort_geometries();

    CtxRaytracePool* m_pool;
    CoreVector<GeometryDeferredShading*> m_geometries;
    CoreHashTable<const OfClass*, GeometryDeferredShadingClass> m_classes;
    CoreVector<GeometryDeferredShadingGroup*> m_geometries_by_depth;
    bool m_sorted = false;
};
