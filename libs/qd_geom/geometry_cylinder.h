// The analytic cylinder of radius r and height h around the local Y axis,
// from y = -h/2 to +h/2: primitive 0 the open side, 1 and 2 the bottom and
// top caps when it has them. On the side u runs around from the -Z side
// toward -X and v from the bottom rim to the top; on a cap v is the radial
// fraction.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_object.h"

#include <cstdint>

class GeometryCylinder : public GeometryObject {
public:
    explicit GeometryCylinder(const float& radius = 0.5f, const float& height = 1.0f, const bool& has_caps = false);
    GeometryCylinder(const GeometryCylinder& other);
    GeometryCylinder(GeometryCylinder&& other);
    GeometryCylinder& operator=(const GeometryCylinder& other);
    GeometryCylinder& operator=(GeometryCylinder&& other);
    ~GeometryCylinder() override = default;

    CORE_DECLARE_CLASS(GeometryCylinder, GeometryObject)

    void set_radius(const float& radius) { m_radius = radius; }
    const float& get_radius() const { return m_radius; }
    void set_height(const float& height) { m_height = height; }
    const float& get_height() const { return m_height; }
    void set_has_caps(const bool& has_caps) { m_primitive_count = has_caps ? 3 : 1; }
    bool has_caps() const { return m_primitive_count == 3; }
    // The (u, v) of a point on the side.
    void compute_uv(const RUzuzVec3<double>& p, double& u, double& v) const;

    GeometryObject* get_copy() const override;
    RUzuzBbox3<double> get_bbox() const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_shading_group_names; }
    unsigned int get_primitive_count() const override { return m_primitive_count; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 4; }
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& box) const override;
    double estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_shading_group_area(const CtxEval& ctx, const unsigned int& shading_group,
                                       const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                          const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const override;
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryFrustumCtx& frustum) const override;
    // The caps answer whenever asked, whatever the primitive count says.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;

    static CoreBasicArray<CoreString> m_shading_group_names;

private:
    void intersect_side(const CtxEval& eval, const unsigned int& primitive, GeometryRaytraceCtx& ctx) const;
    void intersect_cap(const CtxEval& eval, const unsigned int& primitive, const double& side,
                       GeometryRaytraceCtx& ctx) const;

    float m_radius;
    float m_height;
    uint32_t m_primitive_count;
};
