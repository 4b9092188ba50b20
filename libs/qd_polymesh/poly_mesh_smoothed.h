// A polygon mesh seen with one normal map smoothed across the edges whose
// faces meet at less than a smoothing angle, and kept apart across the
// others (hard edges).
//
// The object stands for the mesh without copying it: it keeps a pointer to
// it (the caller keeps the mesh alive and unchanged while the object is in
// use) and forwards every geometric query to it. Its own are the normal
// maps, the fragment sampling (whose corner normals come from the active
// map), the copy and the memory size. The smoothed map reuses the mesh's
// per-point normals where a point is smooth on every side and stores new
// normals only next to hard edges.
//
// The active map is the mesh's map of the index given to set when there is
// one, else the smoothed map; it is looked up by index on every use, so a
// mesh whose maps change later never leaves it dangling (a mesh map that
// is gone reads as the smoothed map). An object never set answers as an
// empty geometry.
#pragma once

#include <memory>

#include "qd_geom/geometry_object.h"
#include "qd_polymesh/poly_mesh.h"

class AppProgressBar;

class PolyMeshSmoothed : public GeometryObject {
public:
    PolyMeshSmoothed();
    // The mesh pointer and normal map index, and a deep copy of the
    // smoothed map; the same map is active.
    PolyMeshSmoothed(const PolyMeshSmoothed& other);
    PolyMeshSmoothed& operator=(const PolyMeshSmoothed& other);
    ~PolyMeshSmoothed() override;
    CORE_DECLARE_CLASS(PolyMeshSmoothed, GeometryObject)

    // Builds the smoothed map of the mesh for the angle in degrees and picks
    // the active map.
    void set(const PolyMesh& mesh, const double& smoothing_angle, const unsigned int& normal_map_index,
             AppProgressBar* progress);
    const PolyMesh* get_poly_mesh() const { return m_mesh; }
    const unsigned int& get_normal_map_index() const { return m_normal_map_index; }
    const PolyMeshNormalMap& get_smoothed_map() const { return *m_smoothed_map; }
    // True when the smoothed map is the active one.
    bool is_smoothed_map_active() const;
    // Logs the memory statistics at the info level.
    void print_stats() const;

    // ---- GeometryObject -------------------------------------------------------
    unsigned long long get_memory_size() const override;
    GeometryObject* get_copy() const override;
    RUzuzBbox3<double> get_bbox() const override;
    RUzuzBbox3<double> get_bbox_at(const CtxEval& ctx, const double& time) const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override;
    RUzuzBbox3<double> get_shading_group_bbox(const unsigned int& shading_group) const override;
    void get_primitive_indices(CoreArray<unsigned int>& indices) const override;
    bool is_animated() const override;
    const GeometryPointCloud* get_point_cloud() const override;
    unsigned int get_vertex_count() const override;
    unsigned int get_primitive_count() const override;
    unsigned int get_primitive_edge_count(const unsigned int& primitive) const override;
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& box) const override;
    void compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                   RUzuzBbox3<double>& box) const override;
    double estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_shading_group_area(const CtxEval& ctx, const unsigned int& shading_group,
                                       const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const override;
    unsigned int get_uv_map_count() const override;
    const CoreString& get_uv_map_name(const unsigned int& uv_map) const override;
    bool get_uv_map_data(const unsigned int& uv_map, CoreArray<RUzuzVec3<float>>& values,
                         CoreArray<unsigned int>& indices) const override;
    void compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                              RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                              RUzuzVec3<double>& duvw_dv) const override;
    void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                          const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const override;
    unsigned int get_color_map_count() const override;
    const CoreString& get_color_map_name(const unsigned int& color_map) const override;
    bool get_color_map_data(const unsigned int& color_map, CoreArray<RUzuzVec4<unsigned char>>& values,
                            CoreArray<unsigned int>& indices) const override;
    void compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& color_map,
                                RUzuzVec4<float>& color) const override;
    unsigned int get_normal_map_count() const override;
    const CoreString& get_normal_map_name(const unsigned int& normal_map) const override;
    bool get_normal_map_data(const unsigned int& normal_map, CoreArray<RUzuzVec3<float>>& values,
                             CoreArray<unsigned int>& indices) const override;
    bool is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const override;
    bool is_primitive_edge_visible(const unsigned int& primitive, const unsigned int& edge) const override;
    bool is_geometry_linear() const override { return true; }
    bool is_primitive_linear(const unsigned int&) const override { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const override { return true; }
    // The mesh's sampling with the corner normals of the active map.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryFrustumCtx& frustum) const override;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;

private:
    // The active map's normal of a corner slot: the face normal for no
    // index, a point's normal, or an own normal of the map.
    RUzuzVec3<float> get_polygon_vertex_normal(const unsigned int& slot, const RUzuzVec3<float>& face_normal) const;
    const PolyMeshNormalMap& active_map() const;

    const PolyMesh* m_mesh = nullptr;  // not owned
    std::unique_ptr<PolyMeshNormalMap> m_smoothed_map;
    bool m_mesh_map_chosen = false;  // set chose the mesh's map of m_normal_map_index
    unsigned int m_normal_map_index = 0;
};
