// The analytic sphere of radius r centred at the local origin, poles on Y:
// one primitive, u the longitude from the -Z side toward -X, v from the
// south pole (0, -r, 0) to the north pole.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_object.h"

class GeometrySphere : public GeometryObject {
public:
    explicit GeometrySphere(const float& radius = 0.5f);
    GeometrySphere(const GeometrySphere& other);
    GeometrySphere(GeometrySphere&& other);
    GeometrySphere& operator=(const GeometrySphere& other);
    GeometrySphere& operator=(GeometrySphere&& other);
    ~GeometrySphere() override = default;

    CORE_DECLARE_CLASS(GeometrySphere, GeometryObject)

    void set_radius(const float& radius);
    const float& get_radius() const { return m_radius; }
    // The (u, v) of a point on the sphere; the height is clamped to the poles.
    void compute_uv(const RUzuzVec3<double>& p, double& u, double& v) const;

    GeometryObject* get_copy() const override;
    RUzuzBbox3<double> get_bbox() const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_shading_group_names; }
    unsigned int get_primitive_count() const override { return 1; }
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
    // Pushes both roots within the ray's window, as primitive 0.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;

    static CoreBasicArray<CoreString> m_shading_group_names;

private:
    float m_radius;
    float m_radius_sq;
    float m_inv_radius;
};
