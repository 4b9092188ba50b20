#pragma once
// SdsMesh: the renderable subdivision surface. It owns no geometric data:
// it refers to a built SdsMeshGeometry (and through it the base mesh) and
// to maps over the same base mesh, and chooses how rays and frusta meet
// the patches (adaptive at level 0, flat triangles of a uniform
// subdivision above). The referenced pieces must outlive the object and
// its copies. Bound once by one thread (set), then read without locks.

#include "qd_geom/geometry_object.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_subdiv/sds_mesh_maps.h"

class AppProgressBar;

class SdsMesh : public GeometryObject {
public:
    // Uniform subdivision levels are held here; deeper ones add nothing a
    // single-precision patch can show.
    static constexpr unsigned int s_max_level = 15;

    SdsMesh();
    SdsMesh(const SdsMesh& other);
    SdsMesh& operator=(const SdsMesh& other);
    ~SdsMesh() override = default;

    CORE_DECLARE_CLASS(SdsMesh, GeometryObject)
    unsigned long long get_memory_size() const override;

    // Binds the geometry and the maps. Maps built over another base mesh
    // than the geometry's are refused: the mesh then has no maps.
    void set(const SdsMeshGeometry& geometry, const SdsMeshMaps& maps, const unsigned int& level,
             AppProgressBar* progress);

    const SdsMeshBase* get_base_mesh() const { return m_base; }
    const CoreBasicArray<unsigned int>& get_quad_indices() const;
    const SdsMeshGeometry::InterpolationMode& get_interpolation_mode() const;
    // The source polygon a primitive comes from.
    unsigned int get_primitive_polygon_id(const unsigned int& primitive) const;
    bool is_primitive_edge_crease(const unsigned int& primitive, const unsigned int& edge) const;
    void compute_edge_sample(const unsigned int& primitive, const unsigned int& edge, const double& t,
                             const RUzuzVec3<double>& direction, GeometrySample& sample) const;

    GeometryObject* get_copy() const override;
    RUzuzBbox3<double> get_bbox() const override;
    RUzuzBbox3<double> get_bbox_at(const CtxEval& ctx, const double& time) const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override;
    RUzuzBbox3<double> get_shading_group_bbox(const unsigned int& shading_group) const override;
    void get_primitive_indices(CoreArray<unsigned int>& indices) const override;
    bool is_animated() const override;
    const GeometryPointCloud* get_point_cloud() const override;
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
    void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                          const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const override;
    unsigned int get_color_map_count() const override;
    const CoreString& get_color_map_name(const unsigned int& color_map) const override;
    void compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& color_map,
                                RUzuzVec4<float>& color) const override;
    bool is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const override;
    bool is_primitive_edge_visible(const unsigned int& primitive, const unsigned int& edge) const override;
    void compute_edge_sample(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                             const double& t, const RUzuzVec3<double>& direction,
                             GeometrySample& sample) const override;
    // Modes 0 and 1 test the patch; modes 2 and 3 mark the quad's vertices.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryFrustumCtx& frustum) const override;
    // Each ray is tested against the patch at its own time.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;

    // Fragment sampling (sds_mesh_sampling.cpp).
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    void compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                              RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                              RUzuzVec3<double>& duvw_dv) const override;

private:
    friend struct SdsMeshProbe;  // tests and benchmarks
    friend class SdsMeshProperty;
    friend struct SdsMeshPropertyAccess;

    // The level with the base mesh's own subdivision step taken off, held
    // at s_max_level; level 0 gives 0.
    unsigned int effective_level() const;
    unsigned int frustum_depth() const;

    const SdsMeshBase* m_base;
    const SdsMeshGeometry* m_geometry;
    const SdsMeshMaps* m_maps;
    unsigned int m_level;
    float m_level_scale;  // cells along a patch side at a fixed level
    float m_level_step;   // 1 / m_level_scale
};
