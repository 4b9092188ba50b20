// One hit on a ray path: a fragment with the distance along the ray, the
// shading data attached when the hit was found, and the links that chain the
// hits of one ray from near to far.
//
// Records live in a GeometryIntersectionPool and are recycled through their
// next link; a record never owns what its pointers reach. The ray-trace
// context and the intersection map read and write the distance, radius,
// smoothing factor, links, transmission, depth and transform level
// directly.
#pragma once

#include "qd_geom/geometry_fragment.h"
#include "qd_modules/module_types.h"

#include <cstdint>

class ShadingVariableAccessor;
class GeometryDeferredShading;
class GeometryIntersectionMap;
class GeometryRaytraceCtx;

class GeometryIntersection : public GeometryFragment {
public:
    // The fragment's empty record, distance, radius, smoothing factor and
    // shading opacity 0, no shading pointers; unlinked, transmission 1,
    // depth and level 0.
    GeometryIntersection() = default;
    // Every member, the path links included.
    GeometryIntersection(const GeometryIntersection&) = default;
    GeometryIntersection(GeometryIntersection&&) = default;
    GeometryIntersection& operator=(const GeometryIntersection&) = default;
    GeometryIntersection& operator=(GeometryIntersection&&) = default;
    ~GeometryIntersection() = default;

    // The fragment's clear and the hit at distance t with no shading data;
    // links, transmission, depth and level are kept.
    void clear(const double& t);
    // The fragment's parameters and the hit's distance, radius, smoothing
    // factor and shading data; links, transmission, depth and level are kept.
    void copy_params(const GeometryIntersection& other);
    void copy_params_and_matrix_dt(const GeometryIntersection& other);

    const unsigned int& get_depth() const { return m_depth; }
    GeometryIntersection* get_next() const { return m_next; }
    GeometryIntersection* get_prev() const { return m_prev; }
    ModuleMaterial* get_shading_material() const { return m_shading_material; }
    void set_shading_material(ModuleMaterial* material) { m_shading_material = material; }
    const float& get_shading_opacity() const { return m_shading_opacity; }
    void set_shading_opacity(const float& opacity) { m_shading_opacity = opacity; }
    const ShadingVariableAccessor* get_shading_variables() const { return m_shading_variables; }
    void set_shading_variables(const ShadingVariableAccessor* variables) { m_shading_variables = variables; }

    double m_t = 0.0;
    // Radius of the primitive at the hit (curve tubes); new rays start at
    // least this far away.
    double m_hit_radius = 0.0;
    double m_smoothing_factor = 0.0;
    ModuleMaterial* m_shading_material = nullptr;              // not owned
    const ShadingVariableAccessor* m_shading_variables = nullptr;  // not owned
    GeometryIntersection* m_prev = nullptr;
    // The next record of the path; in the pool, the next free record.
    GeometryIntersection* m_next = nullptr;
    float m_shading_opacity = 0.0f;
    // Transmission of the path up to and including this hit.
    float m_transmission = 1.0f;
    uint32_t m_depth = 0;
    // Instance level whose matrices are still to be applied.
    uint32_t m_transform_level = 0;

private:
    void copy_hit(const GeometryIntersection& other);

    // They fill the fragment part directly on the tracing path.
    friend class GeometryDeferredShading;
    friend class GeometryIntersectionMap;
    friend class GeometryRaytraceCtx;
};
