#pragma once
// SdsMeshMaps: the uv and colour maps of a polygon mesh carried onto the
// quad control mesh of its subdivision surface, and their evaluation at
// ray hits.
//
// Every uv map goes through the same set-up as the positions on its own
// index topology (a seam splits vertices that the positions share): the
// quad import or the one subdivision step, its own vertex classification by
// the interpolation mode, local topology, subdivided values and Bezier
// patches. Colour maps are only averaged through the subdivision step.
//
// Quad q of every map is quad q of the base mesh; only the value indices
// at the corners differ. Built once by one thread (set), then read by any
// number of threads without a lock. The base mesh is borrowed and must
// outlive the maps.

#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"
#include "qd_subdiv/sds_bezier_mesh.h"
#include "qd_subdiv/sds_mesh_base.h"

class AppProgressBar;
class CtxEval;
class GeometryFragment;

class SdsMeshMaps : public ResourceData {
public:
    // Which uv vertices the limit surface interpolates, and whether uvs are
    // interpolated linearly (0 only). Any other value classifies nothing.
    enum InterpolationMode : int32_t {
        INTERPOLATION_ALL_FIXED = 0,
        INTERPOLATION_CORNERS_FIXED = 1,
        INTERPOLATION_ALL_SMOOTHED = 2,
        INTERPOLATION_BORDERS_FIXED = 3,
        INTERPOLATION_DISCONTINUITY_CORNERS_FIXED = 4,
        INTERPOLATION_DISCONTINUITY_BORDERS_FIXED = 5,
        INTERPOLATION_CORNERS_AND_DISCONTINUITY_BORDERS_FIXED = 6,
    };

    struct SdsUvMap {
        SdsUvMap() = default;
        // Copies and moves keep the view on the record's own arrays.
        SdsUvMap(const SdsUvMap& other);
        SdsUvMap(SdsUvMap&& other) noexcept;
        SdsUvMap& operator=(const SdsUvMap& other);
        SdsUvMap& operator=(SdsUvMap&& other) noexcept;
        ~SdsUvMap() = default;

        // The view over the record's own arrays.
        void rebuild_view();

        CoreString m_name;
        CoreArray<RUzuzVec3<float>> m_vertices;          // uvw per vertex of the map's quads
        CoreArray<unsigned int> m_indices;               // four per quad, 0xFFFFFFFF without a value
        CoreArray<unsigned int> m_patch_indices;         // per quad: complete quads before it
        CoreArray<SdsMeshBase::BezierPatch> m_bezier_patches;  // per complete quad; none when linear
        CoreArray<RUzuzVec3<float>> m_bezier_corners;    // limit uvw per vertex; none when linear
        SdsBezierMesh m_bezier_mesh;
    };

    struct SdsColorMap {
        CoreString m_name;
        CoreArray<RUzuzVec4<unsigned char>> m_colors;
        // Four per quad; empty: the base mesh's quad indices index the colours.
        CoreArray<unsigned int> m_indices;
    };

    SdsMeshMaps();
    SdsMeshMaps(const SdsMeshMaps& other);
    ~SdsMeshMaps() override;
    // Takes private copies of every map; the base mesh stays borrowed.
    SdsMeshMaps& operator=(const SdsMeshMaps& other);

    // The base mesh the maps were set on (null before set).
    const SdsMeshBase* get_base_mesh() const { return m_base_mesh; }
    // Queries; callers keep map indices below the map counts.
    unsigned int get_uv_map_count() const { return m_uv_maps.get_count(); }
    const CoreString& get_uv_map_name(const unsigned int& map) const { return m_uv_maps[map].m_name; }
    const CoreArray<unsigned int>& get_uv_map_indices(unsigned int map) const { return m_uv_maps[map].m_indices; }
    std::unique_ptr<CoreArray<RUzuzVec3<float>>> get_uv_map_vertices(unsigned int map) const;
    // One copy of the values per uv map, in map order.
    std::unique_ptr<CoreArray<CoreArray<RUzuzVec3<float>>>> get_uv_maps() const;
    // The Bezier mesh over a uv map's values: one source, its patch
    // vertices the map's (limit) uv values in index order.
    const SdsBezierMesh& get_uv_map_bezier_mesh(const unsigned int& map) const
    {
        return m_uv_maps[map].m_bezier_mesh;
    }
    unsigned int get_color_map_count() const { return m_color_maps.get_count(); }
    const CoreString& get_color_map_name(const unsigned int& map) const { return m_color_maps[map].m_name; }
    const CoreArray<unsigned int>& get_color_map_indices(unsigned int map) const
    {
        return m_color_maps[map].m_indices;
    }
    std::unique_ptr<CoreArray<RUzuzVec4<unsigned char>>> get_color_map_colors(unsigned int map) const;
    std::unique_ptr<CoreArray<CoreArray<RUzuzVec4<unsigned char>>>> get_color_maps() const;
    // The sixteen uv controls of the primitive's patch in a uv map.
    void get_bezier_controls(const unsigned int& primitive, const unsigned int& map,
                             RUzuzVec3<float>* const controls) const
    {
        m_uv_maps[map].m_bezier_mesh.get_patch_controls(primitive, controls);
    }

    CORE_DECLARE_CLASS(SdsMeshMaps, ResourceData)
    unsigned long long get_memory_size() const override;

    // Builds every map from the polygon mesh that base_mesh was set from
    // (its per-polygon corner counts). Earlier maps are replaced. Indices
    // past a map's values count as missing; a map whose index count is not
    // the corner count has every corner missing; a uv map without indices
    // is per source vertex when it has a value per vertex, else missing;
    // source vertices beyond an indexless colour map's colours are black
    // and transparent. Corner counts that are not the base mesh's leave
    // every map without values, with an error.
    void set(const SdsMeshBase& base_mesh, const CoreArray<unsigned int>& polygon_vertex_counts,
             const CoreArray<GeometryUvMap>& uv_maps, const CoreArray<GeometryColorMap>& color_maps,
             const InterpolationMode& mode, AppProgressBar* progress);

    // Evaluation at hits; the context is not read. Quads that are not uv
    // mapped, beyond the base mesh or of a map beyond the count give zeros;
    // a colour corner without a colour counts as (0, 0, 0, 0).
    void compute_fragment_uvw(const CtxEval& context, const GeometryFragment& fragment, const unsigned int& map_index,
                              RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du, RUzuzVec3<double>& duvw_dv) const;
    // Edges outside 0..3 leave uvw untouched.
    void compute_edge_uvw(const CtxEval& context, const unsigned int& quad, const unsigned int& edge,
                          const unsigned int& map_index, const double& t, RUzuzVec3<double>& uvw) const;
    void compute_fragment_color(const CtxEval& context, const GeometryFragment& fragment,
                                const unsigned int& map_index, RUzuzVec4<float>& color) const;
    bool is_primitive_uv_mapped(const unsigned int& quad, const unsigned int& map_index) const;

private:
    friend class SdsMesh;  // checks which base mesh the maps lie on
    friend struct SdsMeshMapsProbe;  // tests and benchmarks

    // The 16 uv controls of a mapped quad, false when it is not mapped.
    bool get_uv_controls(const unsigned int& quad, const unsigned int& map_index, RUzuzVec3<float>* controls) const;

    static void compute_uv_map_controls(const SdsMeshBase::TopologyContext& context, SdsUvMap& uv_map,
                                        const bool& linear, AppProgressBar* progress);
    static void compute_subdivision_colors(const CoreBasicArray<RUzuzVec4<unsigned char>>& colors,
                                           const SdsMeshBase::TopologyContext& context,
                                           CoreArray<RUzuzVec4<unsigned char>>& subdivided_colors,
                                           AppProgressBar* progress);
    static void set_vertices_interpolation(const CoreArray<unsigned int>& indices,
                                           const SdsMeshBase::EdgesTopology& map_edges,
                                           const SdsMeshBase::EdgesTopology& mesh_edges, const InterpolationMode& mode,
                                           CoreArray<SdsMeshBase::VertexInfo>& vertex_infos);
    static void set_discontinuities_border_vertices_as_fixed(const CoreArray<unsigned int>& indices,
                                                             const SdsMeshBase::EdgesTopology& map_edges,
                                                             const SdsMeshBase::EdgesTopology& mesh_edges,
                                                             CoreArray<SdsMeshBase::VertexInfo>& vertex_infos);
    static void set_discontinuities_corner_vertices_as_fixed(const CoreArray<unsigned int>& indices,
                                                             const SdsMeshBase::EdgesTopology& map_edges,
                                                             const SdsMeshBase::EdgesTopology& mesh_edges,
                                                             CoreArray<SdsMeshBase::VertexInfo>& vertex_infos);

    const SdsMeshBase* m_base_mesh;
    InterpolationMode m_interpolation_mode;
    CoreArray<SdsUvMap> m_uv_maps;
    CoreArray<SdsColorMap> m_color_maps;
};
