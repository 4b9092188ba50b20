// The renderable geometry of a set of curves. It is not traced itself (its
// box is the zero box, it reports no hit): the tubes and ribbons read its
// topology and geometry records and turn its curves into primitives. It
// answers the geometry queries and builds the samples of fragments on its
// curves (primitive i is curve i, v runs from 0 at the root to 1 at the tip)
// or on its points.
//
// A mesh made by the default constructor owns both records. Copies share the
// records of their source and own neither: the topology setters fail on them,
// the geometry setters first give them a private copy of the geometry. The
// owning mesh must outlive its copies.
//
// Setters run on one thread while the mesh is built; the queries and
// compute_fragment_sample then only read, from any number of threads.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_curve/curve_mesh_topology.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>
#include <memory>

class CurveMesh : public GeometryObject {
public:
    enum Ownership : uint32_t {
        OWNS_TOPOLOGY = 1,
        OWNS_GEOMETRY = 2,
    };

    CurveMesh();
    // A fresh base sharing the source's records, owning neither.
    CurveMesh(const CurveMesh& other);
    // Releases the owned records the source does not share, then shares the
    // source's; a record both already hold is kept with its ownership.
    CurveMesh& operator=(const CurveMesh& other);
    ~CurveMesh() override;

    CORE_DECLARE_CLASS(CurveMesh, GeometryObject)
    // The object's own size and the records it owns.
    unsigned long long get_memory_size() const override;
    GeometryObject* get_copy() const override;

    // ---- Setting the data ------------------------------------------------------
    // Vertex counts per curve (each at least 2, at least 4 when padded, the
    // total within 32 bits), positions and velocities of the total (either
    // may be null). Clears the uv and colour maps and the radius. False, the
    // mesh unchanged, without the topology or for counts out of bounds.
    bool init(const CoreBasicArray<unsigned int>& vertex_counts, const RUzuzVec3<float>* positions,
              const RUzuzVec3<float>* velocities, const bool& padded);
    bool set_radius(const CoreBasicArray<float>& radii, const CoreBasicArray<unsigned int>& indices);
    bool set_radius(const CoreBasicArray<RUzuzVec2<float>>& root_and_tip);
    // Maps that fit no layout are dropped; true also when none fits.
    bool set_uv_maps(const CoreBasicArray<GeometryUvMap>& maps);
    bool set_color_maps(const CoreBasicArray<GeometryColorMap>& maps);
    bool set_normal_maps(const CoreBasicArray<GeometryNormalMap>& maps);
    // One colour map "color_map" from colours in 0 .. 1 (clamped to bytes);
    // an empty array removes the colour maps.
    bool set_colors(const CoreBasicArray<RUzuzVec4<float>>& colors);
    // One root per curve: the indices, or the points when no index is given.
    bool set_roots(const GeometryPointCloud& roots, const CoreBasicArray<unsigned int>& indices);
    // A cloud sharing the mesh's point topology (a copy of get_point_cloud
    // given new positions, velocities or time samples).
    bool set_point_cloud(const GeometryPointCloud& cloud, AppProgressBar* progress) override;

    // ---- Queries ---------------------------------------------------------------
    bool get_radius(CoreArray<float>& radii, CoreArray<unsigned int>& indices) const;
    CoreArray<unsigned int> get_curves_vertex_count() const;
    CoreArray<unsigned int> get_curves_vertex_offset() const;
    unsigned int get_curve_segment_count(unsigned int curve) const
    {
        return m_topology->get_curve_segment_count(curve);
    }
    const CurveMeshTopology& get_topology() const { return *m_topology; }
    const CurveMeshGeometry& get_geometry() const { return *m_geometry; }
    // OWNS_TOPOLOGY and OWNS_GEOMETRY as they hold.
    uint32_t get_ownership() const
    {
        return (m_owned_topology ? OWNS_TOPOLOGY : 0u) | (m_owned_geometry ? OWNS_GEOMETRY : 0u);
    }

    RUzuzBbox3<double> get_bbox() const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override;
    bool is_animated() const override;
    const GeometryPointCloud* get_point_cloud() const override;
    unsigned int get_vertex_count() const override;
    unsigned int get_primitive_count() const override;
    unsigned int get_primitive_edge_count(const unsigned int& primitive) const override;
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& box) const override;
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const override;

    // Map 0 is the fragment's own uvw; map i is uv map i - 1. Unknown maps
    // have an empty name and evaluate to zero, as do unknown curves.
    unsigned int get_uv_map_count() const override;
    const CoreString& get_uv_map_name(const unsigned int& uv_map) const override;
    void compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                              RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                              RUzuzVec3<double>& duvw_dv) const override;
    // The edge is not used.
    void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                          const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const override;
    unsigned int get_color_map_count() const override;
    const CoreString& get_color_map_name(const unsigned int& color_map) const override;
    void compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& color_map,
                                RUzuzVec4<float>& color) const override;
    unsigned int get_normal_map_count() const override;
    const CoreString& get_normal_map_name(const unsigned int& normal_map) const override;
    void compute_fragment_normal(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& normal_map,
                                 RUzuzVec3<float>& normal) const;

    // A curve fragment gets a surface sample along its curve (at the
    // fragment's time, snapped to the shutter); any other fragment the
    // sample of its vertex, or a cleared sample when that is no point.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    using GeometryObject::intersect_primitive;
    // Reports nothing: the tubes are traced, not the curves.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;

private:
    // The mesh's own geometry, copied first when shared.
    CurveMeshGeometry& own_geometry();

    // The records in use; the owned ones are held below as well.
    const CurveMeshTopology* m_topology;
    const CurveMeshGeometry* m_geometry;
    std::unique_ptr<CurveMeshTopology> m_owned_topology;
    std::unique_ptr<CurveMeshGeometry> m_owned_geometry;
};
