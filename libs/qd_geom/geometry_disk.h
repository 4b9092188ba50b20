// The two flat analytic primitives, in the local XY plane, centred at the
// origin, front toward +Z: a disk of radius r and a square of edge length
// s. Each is one primitive; its sidedness says which rays it answers.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_object.h"

#include <cstdint>

// Radius, inverse and box change together through set_radius. The uv mode has no setter, so after
// construction it changes by assignment alone; it must be the same when a hit is found and when it
// is sampled, or the uv would name another point.
class GeometryDisk : public GeometryObject {
public:
    enum UvMode : int32_t {
        UV_MODE_PLANAR = 0,  // the disk fills the inscribed circle of the unit uv square
        UV_MODE_SQUARE = 1   // the disk is stretched onto the whole square
    };
    // Bits that can be combined. The ray loop tests them as the literals 1 and 2, so the values
    // here must stay in step with it. A sidedness of 0 answers no ray.
    enum SideFlags : uint32_t {
        SIDE_BACK = 1,   // rays with direction z >= 0
        SIDE_FRONT = 2,  // rays with direction z < 0
        SIDE_BOTH = 3
    };

    // The default radius covers the same box as a default square, from -0.5 to 0.5. Sidedness is a
    // plain number here, and 3 equals SIDE_BOTH.
    explicit GeometryDisk(const float& radius = 0.5f, const unsigned int& sidedness = 3,
                          const UvMode& uv_mode = UV_MODE_SQUARE);
    GeometryDisk(const GeometryDisk& other);
    GeometryDisk(GeometryDisk&& other);
    GeometryDisk& operator=(const GeometryDisk& other);
    GeometryDisk& operator=(GeometryDisk&& other);
    ~GeometryDisk() override = default;

    CORE_DECLARE_CLASS(GeometryDisk, GeometryObject)

    void set_radius(const float& radius);
    const float& get_radius() const { return m_radius; }
    void set_sidedness(const SideFlags& sidedness) { m_sidedness = sidedness; }

    // Allocates a new object on each call and keeps no pointer to it, so freeing it is up to the
    // caller.
    GeometryObject* get_copy() const override { return new GeometryDisk(*this); }
    RUzuzBbox3<double> get_bbox() const override { return m_bbox; }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_shading_group_names; }
    unsigned int get_primitive_count() const override { return 1; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 4; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& box) const override
    {
        box = m_bbox;
    }
    double estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_shading_group_area(const CtxEval& ctx, const unsigned int& shading_group,
                                       const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    // Reads just u and v from the fragment and applies the inverse of the uv mapping in
    // intersect_primitive.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    using GeometryObject::intersect_primitive;
    // The using line above keeps the base class's other overloads visible, which this override
    // would otherwise hide. The primitive index is passed through to each pushed hit.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;

    static CoreBasicArray<CoreString> m_shading_group_names;

private:
    // Derived from m_radius and not recomputed when read.
    RUzuzBbox3<double> m_bbox;
    UvMode m_uv_mode;
    float m_radius;
    // 1 / m_radius, stored so that mapping a hit to uv needs no division.
    float m_inv_radius;
    uint32_t m_sidedness;
};

// Stores an edge length where the disk stores a radius, and has a single uv mapping, linear over
// the whole square. set_scale keeps m_bbox and m_scale in step.
class GeometrySquare : public GeometryObject {
public:
    // The same bit values as in GeometryDisk, because both feed the same ray loop.
    enum SideFlags : uint32_t { SIDE_BACK = 1, SIDE_FRONT = 2, SIDE_BOTH = 3 };

    // Starts with edge length 1, so local x and y run from -0.5 to 0.5 and u is x + 0.5.
    explicit GeometrySquare(const unsigned int& sidedness = 3);
    GeometrySquare(const GeometrySquare& other);
    GeometrySquare(GeometrySquare&& other);
    GeometrySquare& operator=(const GeometrySquare& other);
    GeometrySquare& operator=(GeometrySquare&& other);
    ~GeometrySquare() override = default;

    CORE_DECLARE_CLASS(GeometrySquare, GeometryObject)

    void set_scale(double scale);
    double get_scale() const { return m_scale; }
    void set_sidedness(const SideFlags& sidedness) { m_sidedness = sidedness; }

    GeometryObject* get_copy() const override { return new GeometrySquare(*this); }
    RUzuzBbox3<double> get_bbox() const override { return m_bbox; }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_shading_group_names; }
    unsigned int get_primitive_count() const override { return 1; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 4; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& box) const override
    {
        box = m_bbox;
    }
    double estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_shading_group_area(const CtxEval& ctx, const unsigned int& shading_group,
                                       const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    // At edge length 2, uv (1, 0) gives the local point (1, -1, 0).
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    using GeometryObject::intersect_primitive;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;

    static CoreBasicArray<CoreString> m_shading_group_names;

private:
    RUzuzBbox3<double> m_bbox;
    uint32_t m_sidedness;
    // The full edge length: the box reaches half of it to each side of the origin.
    double m_scale;
};
