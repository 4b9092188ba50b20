// Small geometries for the tests: one that provides only what every
// geometry must, and a counting sphere whose parametrisation is known.
#pragma once

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_sample.h"

#include <cmath>

// Only the nine pure operations.
class MinimalGeometry : public GeometryObject {
public:
    CORE_DECLARE_CLASS(MinimalGeometry, GeometryObject)

    static int s_destroyed;
    ~MinimalGeometry() override { ++s_destroyed; }

    GeometryObject* get_copy() const override { return new MinimalGeometry(*this); }
    RUzuzBbox3<double> get_bbox() const override
    {
        return RUzuzBbox3<double>(RUzuzVec3<double>(-1, -2, -3), RUzuzVec3<double>(1, 2, 3));
    }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_names; }
    unsigned int get_primitive_count() const override { return 2; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 4; }
    // Primitive i is the unit cube moved by i along x.
    void compute_primitive_bbox(const CtxEval&, const unsigned int& primitive, RUzuzBbox3<double>& box) const override
    {
        ++m_bbox_calls;
        box = RUzuzBbox3<double>(RUzuzVec3<double>(primitive, 0, 0), RUzuzVec3<double>(primitive + 1.0, 1, 1));
    }
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const override { return primitive; }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample& sample) const override
    {
        sample.init_point(RUzuzVec3<double>(0, 0, 0));
    }
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}
    using GeometryObject::intersect_primitive;

    mutable int m_bbox_calls = 0;

private:
    CoreString m_name_storage[2] = {CoreString("top"), CoreString("side")};
    CoreBasicArray<CoreString> m_names{m_name_storage, 2};
};

// A sphere of radius r, u and v in [0, 1] running over longitude and
// colatitude; it counts the samples and areas it is asked for. Its
// primitives have edge_count edges, and edge e is visible when bit e of
// visible_edges is set.
class CountingSphere : public MinimalGeometry {
public:
    explicit CountingSphere(double radius = 1.0) : m_radius(radius) {}

    unsigned int get_primitive_edge_count(const unsigned int&) const override { return m_edge_count; }
    bool is_primitive_edge_visible(const unsigned int&, const unsigned int& edge) const override
    {
        return (m_visible_edges >> edge) & 1u;
    }
    double estimate_primitive_area(const CtxEval&, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override
    {
        ++m_area_calls;
        return primitive + matrix.m[0][0];
    }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment, GeometrySample& sample) const override
    {
        ++m_sample_calls;
        sample_at(fragment.get_u(), fragment.get_v(), sample);
    }

    RUzuzVec3<double> position(double u, double v) const
    {
        const double phi = 2.0 * M_PI * u, theta = M_PI * v;
        return RUzuzVec3<double>(m_radius * std::sin(theta) * std::cos(phi), m_radius * std::sin(theta) * std::sin(phi),
                                 m_radius * std::cos(theta));
    }
    void sample_at(double u, double v, GeometrySample& sample) const
    {
        const double phi = 2.0 * M_PI * u, theta = M_PI * v, r = m_radius;
        const double a = 2.0 * M_PI, b = M_PI;
        const double sp = std::sin(phi), cp = std::cos(phi), st = std::sin(theta), ct = std::cos(theta);
        const RUzuzVec3<double> dpdu(-a * r * st * sp, a * r * st * cp, 0);
        const RUzuzVec3<double> dpdv(b * r * ct * cp, b * r * ct * sp, -b * r * st);
        const RUzuzVec3<double> duu(-a * a * r * st * cp, -a * a * r * st * sp, 0);
        const RUzuzVec3<double> duv(-a * b * r * ct * sp, a * b * r * ct * cp, 0);
        const RUzuzVec3<double> dvv(-b * b * r * st * cp, -b * b * r * st * sp, -b * b * r * ct);
        sample.init_surface(position(u, v), dpdu, dpdv, duu, duv, dvv);
    }

    double m_radius;
    unsigned int m_edge_count = 4;
    unsigned int m_visible_edges = 0xF;
    mutable int m_sample_calls = 0;
    mutable int m_area_calls = 0;
};
