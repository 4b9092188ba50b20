// The renderable mesh of a subdivision surface refined uniformly with
// OpenSubdiv's Catmull-Clark scheme to a fixed level.
//
// set_subdivide checks the cage of the three input records, builds a
// topology refiner over it, a stencil table for the vertices of the finest
// level and a primvar refiner, and from them the refined mesh it keeps:
// vertices (positions, velocities, normals) in a point cloud, the refined
// quads with their shading groups, the refined uv and colour maps, the
// primitive tables (primitive i is refined quad i), boxes and area
// estimates and a content key. A cage it cannot refine leaves the mesh
// empty, with the null key, and logs one warning.
//
// A copy shares its source's refined record and refinement (refiner,
// stencils, primvar refiners) and never frees them; the source must outlive
// it. Setting a copy gives it a record of its own; it frees only what it
// made itself. A mesh is built on one thread; afterwards its const queries
// run on many threads at once.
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
#include "qd_math/ruzuz_vec.h"
#include "qd_osd_mesh/osd_mesh_records.h"

#include <opensubdiv/version.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace OpenSubdiv {
namespace OPENSUBDIV_VERSION {
namespace Far {
class TopologyRefiner;
template <typename REAL>
class StencilTableReal;
template <typename REAL>
class PrimvarRefinerReal;
} // namespace Far
} // namespace OPENSUBDIV_VERSION
} // namespace OpenSubdiv

class AppProgressBar;
class ResourceProperty;
struct OsdRefinement;

// A refined map: its values and one index per refined corner slot, either
// its own or the record's polygon_vertex_indices (values per vertex).
template <class Values>
struct OsdRefinedMap {
    Values values;
    std::unique_ptr<CoreIndexArray> own_indices;  // null: the record's polygon_vertex_indices
    CoreString name;
};
typedef OsdRefinedMap<GeometryCompressedVertices> OsdRefinedUvMap;
typedef OsdRefinedMap<CoreArray<RUzuzVec4<unsigned char>>> OsdRefinedColorMap;

struct OsdRefinedTopology {
    OsdRefinedTopology() = default;
    OsdRefinedTopology(const OsdRefinedTopology&) = delete;
    OsdRefinedTopology& operator=(const OsdRefinedTopology&) = delete;

    template <class Map>
    const CoreIndexArray& indices_of(const Map& map) const
    {
        return map.own_indices ? *map.own_indices : polygon_vertex_indices;
    }

    CoreIndexArray polygon_vertex_count;
    CoreIndexArray polygon_vertex_indices;
    CoreIndexArray polygon_shading_groups;
    CoreIndexArray primitive_polygon_indices;
    CoreIndexArray primitive_index_offsets;
    CoreIndexArray primitive_shading_groups;
    CoreArray<uint8_t> primitive_infos;
    uint32_t primitive_index_count = 0;
    uint32_t quad_count = 0;
    CoreArray<CoreString> shading_group_names;
    std::vector<OsdRefinedUvMap> uv_maps;
    std::vector<OsdRefinedColorMap> color_maps;
    uint32_t uv_compression_mode = 1;
    CoreArray<double> crease_sharpnesses;
    CoreArray<uint32_t> crease_indices;
};

struct OsdShadingGroupBounds {
    CoreArray<RUzuzBbox3<float>> group_bboxes;
    CoreArray<RUzuzVec4<float>> group_areas;  // (Ax, Ay, Az, spread) per group
    RUzuzBbox3<float> bbox{RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f)};
    RUzuzVec4<float> area{0.0f, 0.0f, 0.0f, 0.0f};
};

// The split of n stencils into tasks for thread_count workers: about four
// tasks a worker, at least 32 stencils a task.
struct OsdStencilChunks {
    uint32_t chunk;
    uint32_t tasks;
};
OsdStencilChunks osd_stencil_chunks(const uint32_t& stencil_count, const uint32_t& thread_count);

class OsdMesh : public GeometryObject {
public:
    typedef OpenSubdiv::Far::TopologyRefiner Refiner;
    typedef OpenSubdiv::Far::StencilTableReal<float> StencilTable;
    typedef OpenSubdiv::Far::PrimvarRefinerReal<float> PrimvarRefiner;

    // Bits of a primitive's info byte.
    static constexpr uint8_t INFO_QUAD = 1;
    static constexpr uint8_t INFO_EDGE_0 = 4;  // edge k: INFO_EDGE_0 << k
    static constexpr uint32_t NO_INDEX = 0xFFFFFFFFu;
    // Refinement levels accepted, and the face-vertices the finest level may
    // reach (the refiner indexes them with int).
    static constexpr uint32_t MIN_LEVEL = 1;
    static constexpr uint32_t MAX_LEVEL = 10;
    static constexpr unsigned long long MAX_FACE_VERTICES = 1ull << 31;

    OsdMesh();
    OsdMesh(const OsdMesh& other);
    // Shares the source's record and refinement as a copy does; what this
    // mesh owned and the source does not use is freed.
    OsdMesh& operator=(const OsdMesh& other);
    ~OsdMesh() override;
    CORE_DECLARE_CLASS(OsdMesh, GeometryObject)

    // ---- Refinement -------------------------------------------------------------
    // Refines the cage at level (1 to 10). A cage whose counts do not add
    // up, with a face of fewer than 3 corners, a vertex index past the
    // vertices, an odd crease list or a crease past the vertices or with a
    // sharpness that is negative or not finite, a shading group missing or
    // past the names, or a level out of range leaves the mesh empty with one
    // warning; so does a cage the refiner factory refuses.
    // So does a level whose refinement would take more memory than the
    // limit below, refused before anything is refined, and a refinement
    // that runs out of memory.
    // The records are only read: meshes of one shared topology and maps
    // may be refined on several threads at once.
    void set_subdivide(uint32_t level, const OsdMeshTopology* topology, const OsdMeshGeometry* geometry,
                       const OsdMeshMaps* maps, AppProgressBar* progress, AppProgressBar* refiner_progress);
    // The memory a refinement may take, for every mesh, estimated from the
    // refined faces (cage corners x 4^(level - 1)): REFINE_FACE_BYTES each
    // and REFINE_CHANNEL_BYTES more for each uv and colour map.
    static constexpr unsigned long long DEFAULT_REFINE_MEMORY_LIMIT = 8ull << 30;
    static constexpr unsigned long long REFINE_FACE_BYTES = 600;
    static constexpr unsigned long long REFINE_CHANNEL_BYTES = 128;
    static void set_refine_memory_limit(const unsigned long long& bytes);
    static unsigned long long get_refine_memory_limit();
    // The refinement of the input records at the current level; false (and
    // no refinement) when the factory refuses the cage.
    bool create_refiner(const OsdMeshGeometry* geometry);
    // The refined mesh of new base data through this mesh's refinement,
    // stored in target (this mesh or another). Refused with a warning,
    // target unchanged, when the base vertex count or the uv maps differ
    // from those the refinement was built for, or there is no refinement.
    void set_values(const OsdMeshTopology* topology, const OsdMeshGeometry* geometry, const OsdMeshMaps* maps,
                    const CoreArray<uint32_t>& shading_groups, const CoreBasicArray<CoreString>& shading_group_names,
                    OsdMesh* target);
    void subdivide(const OsdMeshGeometry* geometry);
    void update_subdivide(const OsdMeshGeometry* geometry, const OsdMeshMaps* maps, OsdMesh* target);
    // Fills the mesh from already refined quads, without a refiner. Refused
    // with a warning, mesh emptied, unless every polygon is a quad of
    // vertices in range with a shading group within the names.
    void set(const CoreBasicArray<RUzuzVec3<float>>& vertices, const CoreBasicArray<RUzuzVec3<float>>& velocities,
             const CoreBasicArray<uint32_t>& polygon_vertex_indices, const CoreBasicArray<uint32_t>& polygon_vertex_count,
             const CoreBasicArray<uint32_t>& polygon_shading_groups, const CoreBasicArray<CoreString>& shading_group_names,
             const CoreBasicArray<GeometryUvMap>& uv_maps, const CoreBasicArray<GeometryColorMap>& color_maps,
             uint32_t level, const OsdMeshTopology* topology, const OsdMeshMaps* maps, AppProgressBar* progress);
    // The quads of the finest level, each with its cage face's group.
    void get_face_from_refiner(const CoreArray<uint32_t>& base_shading_groups, CoreArray<uint32_t>& vertex_indices,
                               CoreArray<uint32_t>& shading_groups, CoreArray<uint32_t>& vertex_counts) const;

    // ---- Other setters ----------------------------------------------------------
    // Stored for readers; nothing here uses them.
    void set_creases(const CoreArray<uint32_t>& indices, const CoreArray<double>& sharpnesses);
    // Edge 0 to 3; nothing for a primitive or edge out of range.
    void set_primitive_edge_visibility(const uint32_t& primitive, const uint32_t& edge, const bool& visible);

    // ---- Diagnostics ------------------------------------------------------------
    // The memory report, at level Info.
    void print_stats() const;

    // ---- Queries ----------------------------------------------------------------
    unsigned int get_polygon_count() const { return m_refined_topology->polygon_vertex_count.get_count(); }
    void get_polygon_vertex_count(CoreArray<unsigned int>& out) const;
    void get_polygon_vertex_indices(CoreArray<unsigned int>& out) const;
    void get_polygon_shading_groups(CoreArray<unsigned int>& out) const;
    const uint32_t& get_primitive_index_count() const { return m_refined_topology->primitive_index_count; }
    unsigned int get_primitive_polygon_id(const unsigned int& primitive) const
    {
        return m_refined_topology->primitive_polygon_indices.get(primitive);
    }
    const uint8_t& get_primitive_info(const unsigned int& primitive) const
    {
        return m_refined_topology->primitive_infos[primitive];
    }
    const uint32_t& get_subdivision_level() const { return m_subdivision_level; }
    const Refiner* get_refiner() const;
    const StencilTable* get_stencil_table() const;
    const PrimvarRefiner* get_primvar_refiner() const;
    // The cage polygon a primitive descends from (the primitive's polygon
    // itself for a mesh set without refinement); NO_INDEX out of range.
    unsigned int get_primitive_base_face(const unsigned int& primitive) const;
    // The cage vertex count of the refinement; 0 without one.
    uint32_t get_base_vertex_count() const;
    // Applies the stencils to values of extent values per item (each item
    // read from its own offset, at least one per cage vertex) into the
    // destination, made with one item per stencil of extent values, in
    // tasks on the calling thread's workers: sums in double, one conversion
    // per value (integers truncated toward zero and saturated, NaN 0).
    // Nothing without stencils. For the element types of the property
    // value types 0 to 10.
    template <class T>
    void compute_property(const ResourceProperty& values, const uint32_t& extent, ResourceProperty& destination) const;
    // True in a copy until it is set again.
    bool is_shared() const { return !m_own_topology; }
    const OsdRefinedTopology& get_refined_topology() const { return *m_refined_topology; }
    const OsdShadingGroupBounds& get_shading_group_bounds() const { return *m_shading_group_bounds; }
    const OsdMeshTopology* get_input_topology() const { return m_input_topology; }
    const OsdMeshMaps* get_input_maps() const { return m_input_maps; }

    // ---- GeometryObject ---------------------------------------------------------
    unsigned long long get_memory_size() const override;
    Core128BitHashKey get_hash_key() const override { return m_hash_key; }
    GeometryObject* get_copy() const override;
    RUzuzBbox3<double> get_bbox() const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override
    {
        return m_refined_topology->shading_group_names;
    }
    void get_primitive_indices(CoreArray<unsigned int>& indices) const override;
    bool is_animated() const override { return m_point_cloud.is_animated(); }
    const GeometryPointCloud* get_point_cloud() const override { return &m_point_cloud; }
    // False, nothing changed, for a cloud that does not share the mesh's
    // point records; otherwise takes it and recomputes normals and boxes.
    bool set_point_cloud(const GeometryPointCloud& cloud, AppProgressBar* progress) override;
    unsigned int get_vertex_count() const override { return m_point_cloud.get_point_count(); }
    unsigned int get_primitive_count() const override { return m_refined_topology->primitive_infos.get_count(); }
    unsigned int get_primitive_edge_count(const unsigned int& primitive) const override
    {
        return (m_refined_topology->primitive_infos[primitive] & INFO_QUAD) ? 4 : 3;
    }
    // ---- Surface at a hit, boxes and areas ----------------------------------------
    // A primitive, map or group out of range gives an empty answer: the
    // empty box (largest float minimum, its negative maximum), an area of 0,
    // zero uvw and colour, false. Times of magnitude 1e-8 or less count as
    // zero; a moving mesh is read at the shutter of the calling thread.
    // The box of the primitive's corners at rest, or at the time when the
    // mesh moves.
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& box) const override;
    void compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                   RUzuzBbox3<double>& box) const override;
    // The finite vertices at the time when the mesh moves, else the stored box.
    RUzuzBbox3<double> get_bbox_at(const CtxEval& ctx, const double& time) const override;
    RUzuzBbox3<double> get_shading_group_bbox(const unsigned int& group) const override;
    // The stored area records under the absolute scales of the matrix.
    double estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const override;
    double estimate_shading_group_area(const CtxEval& ctx, const unsigned int& group,
                                       const RUzuzMatrix4x4<double>& matrix) const override;
    // The rest corners' halves under the linear part of the matrix.
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    // Blended over the quad half that holds (u, v); a corner without an
    // entry in the map reads as zero.
    void compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                              RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                              RUzuzVec3<double>& duvw_dv) const override;
    // Along edge (edge & 3), from its first corner at s = 0.
    void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                          const unsigned int& uv_map, const double& s, RUzuzVec3<double>& uvw) const override;
    void compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& color_map,
                                RUzuzVec4<float>& color) const override;
    // Every corner of the primitive has an entry in the map.
    bool is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const override
    {
        return m_refined_topology->primitive_shading_groups.get(primitive);
    }
    unsigned int get_uv_map_count() const override
    {
        return static_cast<unsigned int>(m_refined_topology->uv_maps.size());
    }
    const CoreString& get_uv_map_name(const unsigned int& uv_map) const override
    {
        return m_refined_topology->uv_maps[uv_map].name;
    }
    bool get_uv_map_data(const unsigned int& uv_map, CoreArray<RUzuzVec3<float>>& values,
                         CoreArray<unsigned int>& indices) const override;
    unsigned int get_color_map_count() const override
    {
        return static_cast<unsigned int>(m_refined_topology->color_maps.size());
    }
    const CoreString& get_color_map_name(const unsigned int& color_map) const override
    {
        return m_refined_topology->color_maps[color_map].name;
    }
    bool get_color_map_data(const unsigned int& color_map, CoreArray<RUzuzVec4<unsigned char>>& values,
                            CoreArray<unsigned int>& indices) const override;
    bool is_primitive_edge_visible(const unsigned int& primitive, const unsigned int& edge) const override
    {
        return primitive < get_primitive_count() && edge < 4 &&
               ((m_refined_topology->primitive_infos[primitive] >> (2 + edge)) & 1u);
    }
    bool is_geometry_linear() const override { return true; }
    bool is_primitive_linear(const unsigned int&) const override { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const override { return true; }
    // A hit on a primitive: the flat position and frame of its quad half,
    // the normals blended, the position pulled towards the corners' tangent
    // planes (a corner without a normal adds nothing) and the end of the
    // time delta. A primitive id past the count is a hit on the point of
    // the vertex id; a cleared sample past the points.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    // Every primitive is a quad of four corners (refinement and set make
    // only those), tested as its halves (0, 1, 2) and (0, 2, 3). Intersection
    // mode 1 runs the edge-function kernel, any other Moller-Trumbore; with
    // motion blur in the query and motion data in the mesh each ray sees
    // the corners at its own time. Hits are pushed unclamped.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;
    // By the gather mode: 0 counts an overlapping quad (else flags a miss),
    // 1 counts a quad wholly inside (else flags), 2 and 3 mark its corner
    // vertices (those the marks have room for). Rest positions.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryFrustumCtx& frustum) const override;

private:
    // set_values without its guard against running out of memory.
    void fill_values(const OsdMeshTopology* topology, const OsdMeshGeometry* geometry, const OsdMeshMaps* maps,
                     const CoreArray<uint32_t>& shading_groups, const CoreBasicArray<CoreString>& shading_group_names,
                     OsdMesh* target);
    friend struct OsdMeshTestAccess;

    // Drops everything refined (and the refinement this mesh made): no
    // vertices, no primitives, the null key.
    void clear();
    // A record of its own for a mesh that shares its source's.
    OsdRefinedTopology& own_topology();
    void compute_hash_key(const CoreBasicArray<RUzuzVec3<float>>& positions,
                          const CoreBasicArray<RUzuzVec3<float>>& velocities,
                          const CoreBasicArray<uint32_t>& vertex_indices, const CoreBasicArray<uint32_t>& vertex_counts,
                          const CoreBasicArray<uint32_t>& shading_groups);
    void compute_vertices(const float* source, float* target) const;
    void refine_uv_maps(const OsdMeshMaps* maps, uint32_t& channel, std::vector<GeometryUvMap>& out) const;
    void refine_color_maps(const OsdMeshMaps* maps, std::vector<GeometryColorMap>& out) const;
    void store_uv_maps(OsdRefinedTopology& record, const CoreBasicArray<GeometryUvMap>& maps,
                       const uint32_t& positions) const;
    void store_color_maps(OsdRefinedTopology& record, const CoreBasicArray<GeometryColorMap>& maps,
                          const uint32_t& positions) const;
    void build_primitives(AppProgressBar* progress);
    void build_support_info(AppProgressBar* progress);
    // The corner-angle weighted sums of the triangle normals at each vertex
    // and the raw projected and true areas (twice the areas) of each group.
    void accumulate_normals(CoreArray<RUzuzVec3<float>>& normals, AppProgressBar* progress);
    void update_normals(AppProgressBar* progress);
    void update_bbox(AppProgressBar* progress);
    // The memory of the refined maps of the record, as the report counts it.
    unsigned long long uv_maps_memory_size() const;
    unsigned long long color_maps_memory_size() const;
    unsigned long long names_memory_size() const;

    std::unique_ptr<OsdRefinedTopology> m_own_topology;  // null while shared
    OsdRefinedTopology* m_refined_topology;              // the owned record or the source's
    GeometryPointCloud m_point_cloud;
    std::unique_ptr<OsdShadingGroupBounds> m_shading_group_bounds;
    Core128BitHashKey m_hash_key;
    uint32_t m_subdivision_level = 0;
    std::unique_ptr<OsdRefinement> m_own_refinement;  // what this mesh made
    const OsdRefinement* m_refinement = nullptr;      // its own or the source's
    const OsdMeshTopology* m_input_topology = nullptr;
    const OsdMeshMaps* m_input_maps = nullptr;
};
