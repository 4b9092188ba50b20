// The analytic box: an axis-aligned box centred at the local origin, six
// faces (primitives) and eight corners (vertices), with two uv unfold
// layouts shared by every box of the process.
//
// Faces 0 to 5 lie on x = -hx, +hx, y = -hy, +hy, z = -hz, +hz with outward
// normals; each face's (u, v) runs over [0, 1]. Corners 0-3 are the -z ones
// counter-clockwise from (-hx, -hy), 4-7 the same at +z. Like every
// analytic primitive the box holds only its size and is read by any number
// of render threads at once.
#pragma once

#include "qd_base/core_array_singleton.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_object.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>

// One unfold of the six faces into uv space.
struct GeometryBoxUvMap {
    CoreString m_name;
    RUzuzVec2<double> m_uvs[14];
    // Per face, the points at its (u, v) corners (0, 0), (1, 0), (1, 1), (0, 1).
    uint32_t m_face_uv_indices[6][4];
};

// Layout 0 "horizontal unfold", layout 1 "vertical unfold"; built once on
// first use.
class GeometryBoxUvMapSingleton : public CoreArraySingleton<GeometryBoxUvMap> {
public:
    static constexpr unsigned int LAYOUT_COUNT = 2;
    ~GeometryBoxUvMapSingleton() override = default;

protected:
    GeometryBoxUvMap* create() const override;
};

class GeometryBox : public GeometryObject {
public:
    explicit GeometryBox(const RUzuzVec3<float>& size);
    GeometryBox(const GeometryBox& other);
    GeometryBox(GeometryBox&& other);
    GeometryBox& operator=(const GeometryBox& other);
    GeometryBox& operator=(GeometryBox&& other);
    ~GeometryBox() override = default;

    CORE_DECLARE_CLASS(GeometryBox, GeometryObject)

    // Full edge lengths; a zero length is not guarded (infinite inverse).
    void set_size(const RUzuzVec3<float>& size);
    const RUzuzVec3<float>& get_size() const { return m_size; }

    GeometryObject* get_copy() const override;
    RUzuzBbox3<double> get_bbox() const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_shading_group_names; }
    unsigned int get_vertex_count() const override { return 8; }
    unsigned int get_primitive_count() const override { return 6; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 4; }
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& box) const override;
    double estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_shading_group_area(const CtxEval& ctx, const unsigned int& shading_group,
                                       const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    unsigned int get_uv_map_count() const override { return GeometryBoxUvMapSingleton::LAYOUT_COUNT; }
    const CoreString& get_uv_map_name(const unsigned int& uv_map) const override;
    bool get_uv_map_data(const unsigned int& uv_map, CoreArray<RUzuzVec3<float>>& values,
                         CoreArray<unsigned int>& indices) const override;
    void compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                              RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                              RUzuzVec3<double>& duvw_dv) const override;
    void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                          const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const override;
    bool is_geometry_linear() const override { return true; }
    bool is_primitive_linear(const unsigned int&) const override { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const override { return true; }
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryFrustumCtx& frustum) const override;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;

    // "surface", the one shading group of every box.
    static CoreBasicArray<CoreString> m_shading_group_names;
    static const GeometryBoxUvMapSingleton s_uv_maps;

private:
    RUzuzVec3<float> m_size;
    RUzuzVec3<float> m_half_size;
    RUzuzVec3<float> m_inv_size;
};
