/*
 * Offers a tessellated mesh to the renderer as one GeometryObject made of three borrowed pointers,
 * so binding and copying cost the same whatever the size of the mesh. Indices, primitive counts
 * and shading groups come from the base; positions, vertex counts, boxes, areas, normals and
 * intersections from the geometry; uv and color from the maps. set must run before any query that
 * is to return mesh data.
 */
#pragma once
// TessellationMesh: the renderable tessellated subdivision surface. It owns
// nothing: it binds a built TessellationMeshGeometry (and through it its
// TessellationMeshBase) and TessellationMeshMaps over the same base, which
// must outlive it and its copies, and answers every operation of
// GeometryObject by forwarding to one of them (boxes widened to double).
// Before set it has no pieces and answers empty. Bound once by one thread,
// then read without locks.

#include "qd_geom/geometry_object.h"

// Forward declarations are enough because the class handles these types only through pointers and
// references here; the .cpp includes their headers before calling them.
class AppProgressBar;
class TessellationMeshBase;
class TessellationMeshGeometry;
class TessellationMeshMaps;

class TessellationMesh : public GeometryObject {
public:
    TessellationMesh();
    // A copy shares the pieces of other. A later set on one of the two does not reach the other.
    TessellationMesh(const TessellationMesh& other);
    TessellationMesh& operator=(const TessellationMesh& other);
    ~TessellationMesh() override;

    CORE_DECLARE_CLASS(TessellationMesh, GeometryObject)
    // The object alone: the pieces count their own memory.
    unsigned long long get_memory_size() const override;

    // geometry must already have its base, since that pointer is read here and kept. Calling set
    // again rebinds all three. progress may be null.
    void set(const TessellationMeshGeometry& geometry, const TessellationMeshMaps& maps, AppProgressBar* progress);

    // These three accessors return null until set has run, so a caller has to test the result.
    const TessellationMeshBase* get_base_mesh() const { return m_base; }
    const TessellationMeshGeometry* get_geometry() const { return m_geometry; }
    const TessellationMeshMaps* get_maps() const { return m_maps; }

    // The caller owns the returned object; the pieces behind it are shared, not cloned.
    GeometryObject* get_copy() const override;
    RUzuzBbox3<double> get_bbox() const override;
    RUzuzBbox3<double> get_bbox_at(const CtxEval& ctx, const double& time) const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override;
    RUzuzBbox3<double> get_shading_group_bbox(const unsigned int& shading_group) const override;
    // Gives four indices per primitive, in primitive order. Primitives of a patch with an invalid
    // corner hold the base's invalid index, so test for it before indexing vertex arrays.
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
    // Returns false when nothing is bound and then leaves both arrays as they were. The color and
    // normal versions do the same.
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
    // The count is 1 even before set, so it does not show that get_normal_map_data will succeed.
    unsigned int get_normal_map_count() const override;
    const CoreString& get_normal_map_name(const unsigned int& normal_map) const override;
    bool get_normal_map_data(const unsigned int& normal_map, CoreArray<RUzuzVec3<float>>& values,
                             CoreArray<unsigned int>& indices) const override;
    bool is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const override;
    bool is_primitive_edge_visible(const unsigned int& primitive, const unsigned int& edge) const override;
    bool is_geometry_linear() const override;
    bool is_primitive_linear(const unsigned int& primitive) const override;
    bool is_primitive_edge_linear(const unsigned int& primitive, const unsigned int& edge) const override;
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryFrustumCtx& frustum) const override;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;

private:
    // Cached by set; if the geometry is given another base later, this pointer stays as it was
    // until set runs again.
    const TessellationMeshBase* m_base;
    const TessellationMeshGeometry* m_geometry;
    // Primitive numbers go to the geometry and the maps unchanged, so maps built over another base
    // would answer for different primitives.
    const TessellationMeshMaps* m_maps;
};
