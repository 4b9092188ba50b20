// The polygon mesh geometry.
//
// A mesh is set in one call from vertex positions (and velocities), polygons
// of any corner count with a shading group each, and named uv, colour and
// normal maps. It cuts the polygons into render primitives: every triangle
// and every quad convex enough (or every quad, without the quad test) is one
// primitive, any other polygon becomes triangles; primitive ids run in
// polygon order. It keeps per-vertex support records, per-point normals,
// the mesh and shading-group boxes, area estimates and a 128-bit key of its
// content.
//
// The vertices live in a point cloud; everything else in two records, the
// topology (polygons, primitives, names, uv and colour maps, creases) and
// the geometry (normal maps, boxes, area estimates). Copies share both
// records without a count: a copy owns neither and is valid only while the
// mesh that owns them lives. Setters that change part of a record make it
// private first (copy on write); set gives a mesh that shares a record a new
// empty one.
//
// Index arrays hold 0xFFFFFFFF for "no index". A mesh is built on one thread;
// afterwards its const queries may run on many threads at once.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash.h"
#include "qd_base/core_index_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_positions.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_short_normal.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>
#include <memory>
#include <vector>

class AppProgressBar;
class PolyMesh;

// A stored normal map: its own normals and one entry per polygon corner
// slot: no index for the face normal of the primitive shaded, x below the
// point count P for the normal of point x, P + k for own normal k.
struct PolyMeshNormalMap {
    RUzuzShortNormalArray normals;
    CoreIndexArray indices;
    CoreString name;

    // The float normals and one index into them per primitive corner
    // (primitives in order, their corners in order). A mesh without points
    // gives no normals and leaves the indices as they were.
    void get_data(const PolyMesh& mesh, CoreArray<RUzuzVec3<float>>& normals_out,
                  CoreArray<unsigned int>& indices_out) const;
};

// A stored uv or colour map: its values and one index per polygon corner
// slot, either its own or the topology's vertex indices (values per vertex).
template <class Values>
struct PolyMeshSurfaceMap {
    Values values;
    std::unique_ptr<CoreIndexArray> own_indices;  // null: the topology's polygon_vertex_indices
    CoreString name;
};
typedef PolyMeshSurfaceMap<GeometryCompressedVertices> PolyMeshUvMap;
typedef PolyMeshSurfaceMap<CoreArray<RUzuzVec4<unsigned char>>> PolyMeshColorMap;

struct PolyMeshTopology {
    PolyMeshTopology();
    // Every field; a copied map keeps its own index array as a copy and a
    // map over the vertex indices stays over this record's.
    PolyMeshTopology(const PolyMeshTopology& other);
    PolyMeshTopology& operator=(const PolyMeshTopology&) = delete;

    // The map's index array over this record's corner slots.
    template <class Map>
    const CoreIndexArray& indices_of(const Map& map) const
    {
        return map.own_indices ? *map.own_indices : polygon_vertex_indices;
    }

    CoreIndexArray polygon_vertex_count;
    CoreIndexArray polygon_vertex_indices;
    CoreIndexArray polygon_shading_groups;
    CoreIndexArray triangle_indices;
    CoreIndexArray primitive_polygon_indices;
    CoreIndexArray primitive_index_offsets;
    CoreIndexArray primitive_shading_groups;
    CoreArray<uint8_t> primitive_infos;
    uint32_t primitive_index_count = 0;
    uint32_t triangle_count = 0;
    uint32_t quad_count = 0;
    CoreArray<CoreString> shading_group_names;
    std::vector<PolyMeshUvMap> uv_maps;
    std::vector<PolyMeshColorMap> color_maps;
    int32_t uv_map_compression_mode;
    CoreArray<float> crease_sharpnesses;
    CoreArray<int> crease_indices;
};

struct PolyMeshGeometry {
    // Drops every stored normal map and makes n empty ones.
    void resize_normal_maps(const unsigned int& n);

    std::vector<PolyMeshNormalMap> normal_maps;
    CoreArray<RUzuzBbox3<float>> shading_group_bbox;
    CoreArray<RUzuzVec4<float>> shading_group_area_estimates;  // (Ax, Ay, Az, blend) per group
    RUzuzBbox3<float> bbox{RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f)};
    RUzuzVec4<float> area_estimate;
};

class PolyMesh : public GeometryObject {
public:
    enum CompressionMode : int32_t {
        COMPRESSION_MODE_NONE = 0,
        COMPRESSION_MODE_ALWAYS = 1,
        COMPRESSION_MODE_AUTO = 2,  // any other value acts as this one
    };
    // Bits of a primitive's info byte.
    static constexpr uint8_t INFO_QUAD = 1;
    static constexpr uint8_t INFO_DIRECT = 2;
    static constexpr uint8_t INFO_EDGE_0 = 4;  // edge k: INFO_EDGE_0 << k
    static constexpr uint32_t NO_INDEX = 0xFFFFFFFFu;

    PolyMesh();
    // Shares the source's records; the copy owns neither.
    PolyMesh(const PolyMesh& other);
    // Lets go of the records it owns that the source does not share, then
    // shares the source's; a record both already have stays owned.
    PolyMesh& operator=(const PolyMesh& other);
    ~PolyMesh() override;
    CORE_DECLARE_CLASS(PolyMesh, GeometryObject)

    // ---- Setting ------------------------------------------------------------
    // Replaces the whole content. Velocities are used when there are as many
    // as positions. A polygon whose corners run past the corner list or name
    // a vertex beyond the positions gets no primitive (its corner slots still
    // count); uv and colour indices beyond their values become no index;
    // maps that fit neither the corners nor the vertices are dropped; a
    // shading group beyond the names counts in the mesh's box and area only.
    void set(const CoreBasicArray<RUzuzVec3<float>>& positions, const CoreBasicArray<RUzuzVec3<float>>& velocities,
             const CoreBasicArray<unsigned int>& vertex_indices, const CoreBasicArray<unsigned int>& vertex_counts,
             const CoreBasicArray<unsigned int>& shading_groups, const CoreBasicArray<CoreString>& shading_group_names,
             const CoreBasicArray<GeometryUvMap>& uv_maps, const CoreBasicArray<GeometryNormalMap>& normal_maps,
             const CoreBasicArray<GeometryColorMap>& color_maps, const bool& quad_test, AppProgressBar* progress);
    // Stored for subdivision readers; the key does not change.
    void set_creases(const CoreArray<int>& indices, const CoreArray<float>& sharpnesses);
    // Edge 0 to 3 of a primitive; nothing for a primitive or edge out of range.
    void set_primitive_edge_visibility(const unsigned int& primitive, const unsigned int& edge, const bool& visible);
    // Acts at the next set.
    void set_uv_map_compression_mode(const int32_t& mode);
    const int32_t& get_uv_map_compression_mode() const { return m_topology->uv_map_compression_mode; }
    // Replaces the stored normal maps by the accepted given ones, converted.
    void set_normal_maps(const CoreBasicArray<GeometryNormalMap>& maps, AppProgressBar* progress);

    // ---- Queries --------------------------------------------------------------
    unsigned int get_polygon_count() const { return m_topology->polygon_vertex_count.get_count(); }
    unsigned int get_polygon_index_count() const { return m_topology->polygon_vertex_indices.get_count(); }
    void get_polygon_vertex_count(CoreArray<unsigned int>& counts) const;
    void get_polygon_vertex_indices(CoreArray<unsigned int>& indices) const;
    void get_polygon_shading_groups(CoreArray<unsigned int>& groups) const;
    void get_polygon_creases_indice(CoreArray<int>& indices) const { indices = m_topology->crease_indices; }
    void get_polygon_creases_sharpnesses(CoreArray<float>& sharpnesses) const
    {
        sharpnesses = m_topology->crease_sharpnesses;
    }
    const uint32_t& get_primitive_index_count() const { return m_topology->primitive_index_count; }
    unsigned int get_primitive_polygon_id(const unsigned int& primitive) const
    {
        return m_topology->primitive_polygon_indices.get(primitive);
    }
    const uint8_t& get_primitive_info(const unsigned int& primitive) const { return m_topology->primitive_infos[primitive]; }
    // The corner slots of a primitive, 3 or 4 of them; its count.
    unsigned int get_primitive_slots(const unsigned int& primitive, unsigned int* slots) const;
    bool get_polygon_uv_map(const unsigned int& index, GeometryUvMap& map, const bool& shared_indices) const;
    bool get_polygon_uv_map_data(const unsigned int& index, CoreArray<RUzuzVec3<float>>& values,
                                 CoreArray<unsigned int>& indices, const bool& shared_indices) const;
    void get_polygon_uv_maps(CoreArray<GeometryUvMap>& maps, const bool& shared_indices) const;
    bool get_polygon_color_map(const unsigned int& index, GeometryColorMap& map, const bool& shared_indices) const;
    bool get_polygon_color_map_data(const unsigned int& index, CoreArray<RUzuzVec4<unsigned char>>& values,
                                    CoreArray<unsigned int>& indices, const bool& shared_indices) const;
    void get_polygon_color_maps(CoreArray<GeometryColorMap>& maps, const bool& shared_indices) const;
    // Bit 0: the mesh owns its topology record; bit 1: its geometry record.
    uint32_t get_flags() const { return (m_own_topology ? 1u : 0u) | (m_own_geometry ? 2u : 0u); }
    const PolyMeshTopology& get_topology() const { return *m_topology; }
    const PolyMeshGeometry& get_geometry_record() const { return *m_geometry; }
    // Primitive corners whose polygons the triangulation could not cut
    // completely at the last set (they were cut as fans).
    const unsigned int& get_degenerate_count() const { return m_degenerate_count; }

    // The positions of the vertices at a time of the shutter: the base
    // positions moved by the velocities, or a blend of the time samples.
    GeometryPositionArray get_positions_at(const double& time, const RUzuzTimeSampling& shutter) const;

    // ---- Byte form, import and statistics ----------------------------------------
    // The byte block keeps the vertices (positions, velocities) and the
    // polygons only; a read rebuilds the rest with one shading group
    // "default", no maps and quad-tested primitives.
    bool is_serializable() const override { return true; }
    // A malloc'ed block the caller frees; null (size 0, an error) when the
    // mesh does not fit a block of 32-bit size.
    void* serialize(unsigned long long& size) const override;
    // False (a warning, the mesh unchanged) for a block whose size or counts
    // do not match, or whose polygons do not fit their corners and vertices.
    bool deserialize(void* data, const unsigned long long& size) override;
    // Reads an OBJ or LightWave object file. The load bar follows the reader;
    // with a build bar the mesh build reports to it and tests its quads. A
    // failed import leaves the mesh as it was.
    bool import_from_file(const CoreString& path, const CoreString& name, const double& time,
                          AppProgressBar* load_progress, AppProgressBar* build_progress);
    // The memory of each component, one Info message per line.
    void print_stats() const;

    // ---- GeometryObject -------------------------------------------------------
    unsigned long long get_memory_size() const override;
    Core128BitHashKey get_hash_key() const override { return m_hash_key; }
    GeometryObject* get_copy() const override;
    RUzuzBbox3<double> get_bbox() const override;
    RUzuzBbox3<double> get_bbox_at(const CtxEval& ctx, const double& time) const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override;
    // Zero for a group beyond the names.
    RUzuzBbox3<double> get_shading_group_bbox(const unsigned int& shading_group) const override;
    void get_primitive_indices(CoreArray<unsigned int>& indices) const override;
    bool is_animated() const override { return m_point_cloud.is_animated(); }
    const GeometryPointCloud* get_point_cloud() const override { return &m_point_cloud; }
    // Refuses (false, nothing changed) a cloud that does not share the
    // mesh's point records; otherwise takes it, recomputes the normals and
    // boxes and drops the normal maps.
    bool set_point_cloud(const GeometryPointCloud& point_cloud, AppProgressBar* progress) override;
    unsigned int get_vertex_count() const override { return m_point_cloud.get_point_count(); }
    unsigned int get_primitive_count() const override { return m_topology->primitive_infos.get_count(); }
    unsigned int get_primitive_edge_count(const unsigned int& primitive) const override
    {
        return (m_topology->primitive_infos[primitive] & INFO_QUAD) ? 4 : 3;
    }
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& box) const override;
    void compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                   RUzuzBbox3<double>& box) const override;
    double estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_shading_group_area(const CtxEval& ctx, const unsigned int& shading_group,
                                       const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const override
    {
        return m_topology->primitive_shading_groups.get(primitive);
    }
    unsigned int get_uv_map_count() const override { return static_cast<unsigned int>(m_topology->uv_maps.size()); }
    const CoreString& get_uv_map_name(const unsigned int& uv_map) const override;
    bool get_uv_map_data(const unsigned int& uv_map, CoreArray<RUzuzVec3<float>>& values,
                         CoreArray<unsigned int>& indices) const override;
    unsigned int get_color_map_count() const override
    {
        return static_cast<unsigned int>(m_topology->color_maps.size());
    }
    const CoreString& get_color_map_name(const unsigned int& color_map) const override;
    bool get_color_map_data(const unsigned int& color_map, CoreArray<RUzuzVec4<unsigned char>>& values,
                            CoreArray<unsigned int>& indices) const override;
    unsigned int get_normal_map_count() const override
    {
        return static_cast<unsigned int>(m_geometry->normal_maps.size());
    }
    const CoreString& get_normal_map_name(const unsigned int& normal_map) const override;
    bool get_normal_map_data(const unsigned int& normal_map, CoreArray<RUzuzVec3<float>>& values,
                             CoreArray<unsigned int>& indices) const override;
    bool is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const override;
    bool is_primitive_edge_visible(const unsigned int& primitive, const unsigned int& edge) const override
    {
        return (m_topology->primitive_infos[primitive] >> (2 + edge)) & 1u;
    }
    bool is_geometry_linear() const override { return true; }
    bool is_primitive_linear(const unsigned int&) const override { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const override { return true; }
    // ---- Sampling ---------------------------------------------------------------
    // A hit's surface sample; a point sample when the primitive is out of
    // range and the vertex names a point; otherwise a cleared sample.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    // A primitive or map out of range, and a corner without a value, read zero.
    void compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                              RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                              RUzuzVec3<double>& duvw_dv) const override;
    void compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& color_map,
                                RUzuzVec4<float>& color) const override;
    // The edge index is taken modulo the primitive's edge count.
    void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                          const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const override;
    // One point at a time of the shutter (velocities, or stored samples
    // blended between the shutter's keys); its stored-sample position.
    RUzuzVec3<float> get_point_position_at(const unsigned int& point, const double& time,
                                           const RUzuzTimeSampling& shutter) const;
    RUzuzVec3<float> get_stored_point_position(const unsigned int& point, const double& time) const;

    // ---- Intersection -----------------------------------------------------------
    // Pushes every hit of the primitive's triangle, or of each half of its
    // quad, on each ray of the batch, whatever its distance; the context's
    // triangle-test mode 1 picks the edge-function kernel, any other the
    // Moeller-Trumbore kernel with its small tolerance.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;
    // Counts, flags or marks the points of the primitive by the query's mode.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryFrustumCtx& frustum) const override;

private:
    friend struct PolyMeshNormalMap;

    // Records shared with another mesh are replaced by new empty ones.
    void restart_shared_records();
    PolyMeshTopology& own_topology();  // made private first when shared
    PolyMeshGeometry& own_geometry();
    void compute_hash_key(const CoreBasicArray<RUzuzVec3<float>>& positions,
                          const CoreBasicArray<RUzuzVec3<float>>& velocities,
                          const CoreBasicArray<unsigned int>& vertex_indices,
                          const CoreBasicArray<unsigned int>& vertex_counts,
                          const CoreBasicArray<unsigned int>& shading_groups);
    void store_uv_maps(const CoreBasicArray<GeometryUvMap>& maps);
    void store_color_maps(const CoreBasicArray<GeometryColorMap>& maps);
    void build_primitives(const bool& quad_test, AppProgressBar* progress);
    void build_support_info(AppProgressBar* progress);
    void update_normals(AppProgressBar* progress);
    void update_bbox(AppProgressBar* progress);
    void intersect_primitive_pluecker(const CtxEval& ctx, const unsigned int& primitive,
                                      GeometryRaytraceCtx& raytrace) const;
    void intersect_primitive_moller_trumbore(const CtxEval& ctx, const unsigned int& primitive,
                                             GeometryRaytraceCtx& raytrace) const;
    // The vertex positions of stored time sample k, loaded on first use.
    const RUzuzVec3<float>* get_time_sample_positions(const unsigned int& k) const
    {
        return m_point_cloud.get_sample_positions(k);
    }
    // The rest position of a vertex.
    RUzuzVec3<float> position(const unsigned int& vertex) const { return m_point_cloud.get_position(vertex); }
    // A corner of a primitive as a vertex index.
    unsigned int corner_vertex(const unsigned int& slot) const { return m_topology->polygon_vertex_indices.get(slot); }
    // The primitive-corner expansion of an index array over the corner slots.
    void expand(const CoreIndexArray& slots, CoreArray<unsigned int>& out) const;

    GeometryPointCloud m_point_cloud;
    std::unique_ptr<PolyMeshTopology> m_own_topology;  // null while the topology is shared
    std::unique_ptr<PolyMeshGeometry> m_own_geometry;
    PolyMeshTopology* m_topology;                      // the owned record or the owner's
    PolyMeshGeometry* m_geometry;
    Core128BitHashKey m_hash_key;
    unsigned int m_degenerate_count = 0;
};
