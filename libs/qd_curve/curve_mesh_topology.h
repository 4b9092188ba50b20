// The two records of a set of curves: the topology (how vertices form curves,
// and everything that does not move: shading groups, uv, colour and radius
// maps, root points) and the geometry (the vertex positions as a point cloud,
// and the normal maps).
//
// A curve of n vertices has n - 1 cubic segments, or n - 3 when the curves
// are padded with an extra control point at both ends. Four consecutive
// vertices make one segment in Bezier form (a uniform Catmull-Rom spline;
// one-sided tangents at the ends of unpadded curves). Tangents are one third
// of the cubic's derivative, never scaled by the segment count.
//
// Neither record changes during evaluation: any number of threads may
// evaluate at once.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_index_array.h"
#include "qd_base/core_string.h"
#include "qd_curve/curve_mesh_maps.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_positions.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>

class ResourceProperty;

// The cubic segment B0..B3 at local parameter u, by two rounds of de
// Casteljau; the derivative is one third of the cubic's.
void curve_evaluate_bezier(const RUzuzVec3<double>& b0, const RUzuzVec3<double>& b1, const RUzuzVec3<double>& b2,
                           const RUzuzVec3<double>& b3, const double& u, RUzuzVec3<double>& position,
                           RUzuzVec3<double>& derivative);

class CurveMeshTopology {
public:
    static const float s_one_sixth;
    static const float s_one_third;

    CurveMeshTopology();
    CurveMeshTopology(const CurveMeshTopology& other);
    CurveMeshTopology& operator=(const CurveMeshTopology& other);
    ~CurveMeshTopology();

    unsigned int get_curve_count() const { return m_vertex_counts.get_count(); }
    const unsigned int& get_vertex_count() const { return m_vertex_count; }
    unsigned int get_curve_vertex_count(const unsigned int& curve) const { return m_vertex_counts.get(curve); }
    unsigned int get_curve_vertex_offset(const unsigned int& curve) const { return m_vertex_offsets.get(curve); }
    unsigned int get_curve_segment_count(unsigned int curve) const
    {
        const unsigned int n = m_vertex_counts.get(curve);
        return m_padded ? n - 3 : n - 1;
    }
    bool has_curve_radius() const { return m_radius.m_mode != CurveMeshMap::MODE_NONE; }
    float get_curve_radius(const unsigned int& curve, const float& t) const
    {
        return m_radius.compute_radius(*this, curve, t);
    }
    unsigned long long get_memory_size() const;

    // Position and derivative of a curve at global parameter t, from the rest
    // positions or from positions at a time. Past t = 1 the curve continues in
    // a straight line along its end direction.
    void evaluate_curve(const GeometryPointCloud::Geometry& geometry, const unsigned int& curve, const double& t,
                        RUzuzVec3<double>& position, RUzuzVec3<double>& derivative) const;
    void evaluate_curve(const GeometryPositionArray& positions, const unsigned int& curve, const double& t,
                        RUzuzVec3<double>& position, RUzuzVec3<double>& derivative) const;

    // The four Bezier control points of a segment (below the curve's
    // segment count) of a curve.
    void get_segment_controls(const GeometryPositionArray& positions, const unsigned int& curve,
                              const unsigned int& segment, RUzuzVec3<double> (&controls)[4]) const;

    // Per-vertex property values (stored as T) at parameter v along a curve
    // below the curve count, into double or 64-bit integer results; returns
    // the number of values written to each given output. Defined in
    // curve_mesh_interpolate.h.
    template <class T, class R>
    unsigned int interpolate_values(const ResourceProperty& values, const unsigned int& curve, const float& v,
                                    R* out_values, R* out_derivatives, const unsigned int& max_count) const;

    CoreIndexArray m_vertex_counts;
    CoreIndexArray m_vertex_offsets;
    CoreArray<CoreString> m_shading_group_names;
    CoreArray<CurveMeshUvMap> m_uv_maps;
    CoreArray<CurveMeshColorMap> m_color_maps;
    CurveMeshRadiusMap m_radius;
    GeometryPointCloud m_roots;
    CoreIndexArray m_root_indices;
    uint32_t m_vertex_count = 0;
    bool m_padded = false;

private:
    template <class Positions>
    void controls(const Positions& positions, const unsigned int& curve, const unsigned int& segment,
                  RUzuzVec3<double> (&b)[4]) const;
    template <class Positions>
    void evaluate(const Positions& positions, const unsigned int& curve, const double& t, RUzuzVec3<double>& position,
                  RUzuzVec3<double>& derivative) const;
};

class CurveMeshGeometry {
public:
    CurveMeshGeometry() = default;
    // The point data is shared with the source until one side writes.
    CurveMeshGeometry(const CurveMeshGeometry& other);
    CurveMeshGeometry& operator=(const CurveMeshGeometry& other);
    ~CurveMeshGeometry();

    unsigned long long get_memory_size() const;

    GeometryPointCloud m_point_cloud;
    CoreArray<CurveMeshNormalMap> m_normal_maps;
};

// The segment a parameter falls in: x = J * t truncated toward zero, clamped
// to 0 .. J - 1 before any integer conversion (NaN gives 0). J is at least 1.
template <class F>
inline unsigned int curve_segment_of(const F& x, const unsigned int& segments)
{
    const unsigned int last = segments == 0 ? 0 : segments - 1;
    if (!(x > F(0))) return 0;
    if (x >= F(last)) return last;
    const unsigned int d = static_cast<unsigned int>(x);
    return d < last ? d : last;
}
