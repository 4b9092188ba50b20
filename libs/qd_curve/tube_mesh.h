// The base of the geometries that draw the curves of a CurveMesh as solid
// strands the ray tracer intersects directly. A tube refers to its curve mesh
// (not owned: the mesh must outlive the tube and its copies), keeps a
// selection of the mesh's curves, the radius settings, a thickness and the
// box of the whole object, and answers the queries that do not depend on how
// a strand is cut into pieces. The concrete tubes decide that cut through the
// four primitive-mapping operations and do the intersection.
//
// Every selected curve contributes a block of primitives, each one piece of
// the curve with 4 edges: 0 and 2 along the piece (2 reversed), 1 its far end
// and 3 its near end. A fragment's v is the curve parameter of the hit (0 at
// the root, 1 at the tip); the maps are evaluated at it.
//
// Filled once by the concrete class's set and by set_radius_info (either
// order: the object box is made again by both), then only read, from any
// number of threads.
#pragma once

#include "qd_base/core_index_array.h"
#include "qd_curve/curve_mesh.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_math/ruzuz_bbox.h"

#include <memory>

class TubeMeshData {
public:
    TubeMeshData() : m_bbox(RUzuzVec3<double>(0.0), RUzuzVec3<double>(0.0)) {}
    TubeMeshData(const TubeMeshData&) = default;
    TubeMeshData(TubeMeshData&&) = default;
    TubeMeshData& operator=(const TubeMeshData&) = default;
    TubeMeshData& operator=(TubeMeshData&&) = default;
    ~TubeMeshData() = default;

    CoreIndexArray m_curve_indices;  // the selected curves, in primitive order
    bool m_overriding_radius = false;
    float m_thickness = 0.0f;  // 1 the full half-cylinder bulge, 0 a flat ribbon
    float m_base_radius = 0.0f;
    float m_tip_radius = 0.0f;
    float m_radius_factor = 1.0f;
    RUzuzBbox3<double> m_bbox;  // the whole object at the static positions
};

class TubeMesh : public GeometryObject {
public:
    TubeMesh();
    // A fresh base; the same curve mesh and a copy of the data.
    TubeMesh(const TubeMesh& other);
    TubeMesh& operator=(const TubeMesh& other);
    ~TubeMesh() override;

    CORE_DECLARE_CLASS(TubeMesh, GeometryObject)
    // The selection and the data record.
    unsigned long long get_memory_size() const override;

    // ---- Radius settings ------------------------------------------------------
    // Also makes the object box again: the plug-ins call it after set.
    void set_radius_info(const bool& overriding, const float& base_radius, const float& tip_radius,
                         const float& radius_factor);
    bool is_overriding_radius() const { return m_data->m_overriding_radius; }
    float get_base_radius() const { return m_data->m_base_radius; }
    float get_tip_radius() const { return m_data->m_tip_radius; }
    float get_thickness() const { return m_data->m_thickness; }
    float get_radius_factor() const { return m_data->m_radius_factor; }
    const CurveMesh* get_curves() const { return m_curves; }
    const TubeMeshData& get_data() const { return *m_data; }

    // The radii at curve parameters t0 and t1 of curve c: the base and tip
    // settings blended when overriding, else the curves' radius map (0
    // without one); both times the radius factor. One that is no finite
    // number is 0.
    void compute_radii(const unsigned int& curve, const double& t0, const double& t1, double& r0, double& r1) const;

    // The root of the curve of the descriptor's primitive: the root point's
    // sample (cleared when the roots have no such point), placed and moved
    // as the curve's first vertex, with the radius at the root.
    void get_root_sample(const CtxEval& ctx, const GeometrySampleDescriptor& descriptor, GeometryPointSample& sample,
                         float& radius) const;

    // ---- Geometry queries -------------------------------------------------------
    RUzuzBbox3<double> get_bbox() const override;
    RUzuzBbox3<double> get_shading_group_bbox(const unsigned int& shading_group) const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override;
    bool is_animated() const override;
    unsigned int get_primitive_edge_count(const unsigned int& primitive) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const override;

    // Map 0 is the fragment's own uvw; map i is the curves' uv map i - 1, its
    // parameter derivative divided by the curve's segment count. Unknown maps
    // and curves read zero.
    unsigned int get_uv_map_count() const override;
    const CoreString& get_uv_map_name(const unsigned int& uv_map) const override;
    void compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                              RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                              RUzuzVec3<double>& duvw_dv) const override;
    // At the curve parameter of the point at p on the edge; edges above 3
    // read zero.
    void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                          const unsigned int& uv_map, const double& p, RUzuzVec3<double>& uvw) const override;
    unsigned int get_color_map_count() const override;
    const CoreString& get_color_map_name(const unsigned int& color_map) const override;
    void compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& color_map,
                                RUzuzVec4<float>& color) const override;
    unsigned int get_normal_map_count() const override;
    const CoreString& get_normal_map_name(const unsigned int& normal_map) const override;
    void compute_fragment_normal(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& normal_map,
                                 RUzuzVec3<float>& normal) const;

    // ---- Primitive mapping, by the concrete tubes ---------------------------------
    // The curve mesh's index of the curve a primitive belongs to.
    virtual unsigned int get_curve_index(const unsigned int& primitive) const = 0;
    // The first primitive of the k-th selected curve.
    virtual unsigned int get_first_primitive(const unsigned int& selection) const = 0;
    // The number of pieces a curve is cut into.
    virtual unsigned int get_segment_count(const unsigned int& curve) const = 0;
    // Which piece of its curve a primitive is, from 0.
    virtual unsigned int get_segment_index(const unsigned int& primitive) const = 0;

protected:
    void set_curves(const CurveMesh* curves) { m_curves = curves; }
    TubeMeshData& data() { return *m_data; }
    // The object box from the pieces at the static positions, with the
    // radius settings in force; a tube that keeps a box of its own leaves
    // it alone.
    virtual void update_bbox() {}

private:
    // The curve mesh, or an empty one before set.
    const CurveMesh& curves() const;

    const CurveMesh* m_curves = nullptr;
    std::unique_ptr<TubeMeshData> m_data;
};
