// Test access to the spreading passes of Sampling, and small geometries
// for them.
#pragma once

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_sample.h"
#include "qd_samplers/sampling.h"

#include <vector>

// Forwards to the private passes of Sampling. Results are copied into plain vectors and structs,
// so callers can compare them without naming the private types.
struct SamplingSpreadProbe {
    struct Area {
        unsigned int primitive, edges;
        double area;
    };
    static void triangle(unsigned int code, RUzuzVec2<float> out[3]) { Sampling::get_subdivision_triangle(code, out); }
    static std::vector<Area> areas(const GeometryObject& g, const RUzuzMatrix4x4<double>& m,
                                   const CoreBasicArray<unsigned int>& groups, double& total)
    {
        CoreArray<Sampling::PrimitiveArea> list;
        Sampling::compute_primitive_areas(CtxEval(), g, m, groups, list, total, nullptr);
        std::vector<Area> out;
        // The braces fill Area in declaration order. primitive and edges have one type, so
        // swapping them would still compile.
        for (const Sampling::PrimitiveArea& a : list) out.push_back({a.primitive_id, a.edge_count, a.area});
        return out;
    }
};

// Triangles p0, p1, p2 with (u, v) the barycentric weights of p1 and p2;
// triangle i belongs to shading group groups[i] of group_count.
class TriangleSoup : public GeometryObject {
public:
    typedef RUzuzVec3<double> V;

    // corners must hold three entries for each entry of groups, since the primitive count comes
    // from groups and the corner look-ups are unchecked.
    TriangleSoup(std::vector<V> corners, std::vector<unsigned int> groups, unsigned int group_count)
        : m_corners(std::move(corners)), m_groups(std::move(groups)), m_group_names(group_count)
    {
        // m_names is set on the storage of m_group_names, which therefore has to be built first
        // and keep its size.
        m_names.set(m_group_names.get_data(), group_count);
    }
    TriangleSoup(const TriangleSoup& other)
        : GeometryObject(other),
          m_corners(other.m_corners),
          m_groups(other.m_groups),
          m_group_names(other.m_group_names)
    {
        // The copy sets m_names on its own m_group_names. Carrying over other's m_names could tie
        // this object to storage that ends with other.
        m_names.set(m_group_names.get_data(), m_group_names.get_count());
    }
    GeometryObject* get_copy() const override { return new TriangleSoup(*this); }
    RUzuzBbox3<double> get_bbox() const override
    {
        RUzuzBbox3<double> box;
        for (const V& p : m_corners) box.extend(p);
        return box;
    }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_names; }
    unsigned int get_primitive_count() const override { return static_cast<unsigned int>(m_groups.size()); }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 3; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int& p, RUzuzBbox3<double>& box) const override
    {
        // The box is reset first, so what the caller left in it does not widen the result.
        box = RUzuzBbox3<double>();
        for (unsigned int k = 0; k < 3; ++k) box.extend(m_corners[3 * p + k]);
    }
    double estimate_primitive_area(const CtxEval&, const unsigned int& p,
                                   const RUzuzMatrix4x4<double>& m) const override
    {
        // Edges are transformed before the cross product, so scale in m counts: unit edges along x
        // and y give 0.5, and doubling both axes gives 2.
        const V a = m.transform_vector(m_corners[3 * p + 1] - m_corners[3 * p]);
        const V b = m.transform_vector(m_corners[3 * p + 2] - m_corners[3 * p]);
        return a.cross(b).length() * 0.5;
    }
    unsigned int get_primitive_shading_group_index(const unsigned int& p) const override { return m_groups[p]; }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment& f, GeometrySample& sample) const override
    {
        const unsigned int p = f.get_primitive_id();
        const V e1 = m_corners[3 * p + 1] - m_corners[3 * p], e2 = m_corners[3 * p + 2] - m_corners[3 * p];
        // The point is p0 + u e1 + v e2, so u = 1, v = 0 lands on p1, and e1 and e2 are its
        // derivatives by u and v.
        sample.init_surface(m_corners[3 * p] + e1 * f.get_u() + e2 * f.get_v(), e1, e2, V(0, 0, 0), V(0, 0, 0));
    }
    using GeometryObject::intersect_primitive;
    // Leaves the ray context as it is, so no hit comes from here. The using-declaration keeps the
    // base class overloads visible, which this override would otherwise hide.
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}

private:
    std::vector<V> m_corners;
    std::vector<unsigned int> m_groups;
    CoreArray<CoreString> m_group_names;
    CoreBasicArray<CoreString> m_names;
};
