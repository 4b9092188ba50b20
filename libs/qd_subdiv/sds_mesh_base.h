#pragma once
// SdsMeshBase: the quad control mesh of a subdivision surface, with the
// records that the positions, maps, properties and tessellation read.
//
// Indexing: quad q has corners 4q..4q+3; edge 4q+k runs from corner k to
// corner (k+1) mod 4 of the same quad and bears the corner's index. The next
// and previous corners of corner i keep its quad and change its two low bits
// by +1 and -1 modulo 4. 0xFFFFFFFF stands for none (no vertex, no opposite).
//
// The mesh is built once by one thread (set) and then only read, without
// locks. The building steps are private statics shared with the geometry,
// maps and property set-ups of this library.
//
// The smoothing rules are the system's own. Where they part from common
// Catmull-Clark implementations: an interior vertex shared by exactly two
// faces moves to (2V + E1 + E2) / 4 and takes the two-face limit; renders
// rely on that.

#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"

class AppProgressBar;
class SysThreadTaskManager;
class SdsBezierMesh;

// The cosine of an angle in radians from the mesh's cosine table, linearly
// interpolated between its entries; sines are the cosine of angle - pi/2.
float sds_table_cos(const float& angle);

class SdsMeshBase : public ResourceData {
public:
    static constexpr unsigned int s_invalid_index = 0xFFFFFFFFu;
    // Entries of the cosine table: cos(x_k), x_0 = 0, x_(k+1) = x_k + pi/512.
    static constexpr unsigned int s_cosine_table_size = 513;

    // One byte per vertex.
    struct VertexInfo {
        uint8_t m_sharp_edge_count : 2;  // sharp edges at the vertex, held at 3
        uint8_t m_pinned : 1;            // held in place like m_fixed; never set by the system
        uint8_t m_fixed : 1;             // the limit surface interpolates the vertex
        uint8_t m_unused : 4;

        // Kept at its position: either bit.
        bool is_held() const { return m_pinned || m_fixed; }
        // One more sharp edge; a count of 3 stays 3.
        void add_sharp_edge()
        {
            if (m_sharp_edge_count < 3) m_sharp_edge_count = static_cast<uint8_t>(m_sharp_edge_count + 1);
        }
    };

    struct EdgesTopology {
        // Per quad edge: the same edge 4q'+k' seen from the neighbouring
        // quad, or 0xFFFFFFFF on a border.
        CoreArray<unsigned int> m_opposite_edges;
        // Per quad: bit k crease on edge k, bit 4+k edge k visible.
        CoreArray<unsigned char> m_edge_flags;
    };

    struct CornerRange {
        unsigned int m_count;  // quad corners that refer to the vertex
        unsigned int m_first;  // position of the first in m_vertex_corners
    };

    // What the one subdivision step of a non-quad source keeps.
    struct SubdivisionTopology {
        unsigned int m_base_vertex_count = 0;  // V: source vertices keep their indices
        unsigned int m_first_face_vertex = 0;  // V + E: face vertex of polygon p is this + p
        CoreArray<CornerRange> m_vertex_corner_ranges;  // per subdivided vertex
        CoreArray<unsigned int> m_vertex_corners;       // corners grouped by vertex, ascending
        CoreArray<unsigned int> m_quad_polygons;        // source polygon of each quad
    };

    // The fan of faces around a quad corner's vertex, up to the nearest sharp edge.
    struct VertexLocalTopology {
        bool m_is_closed;
        uint32_t m_first_edge;
        uint32_t m_last_edge;
        uint32_t m_face_count;
    };

    // Which tangent vectors a patch stores, and where they begin.
    struct PatchTangentInfo {
        uint32_t m_tangent_offset;
        uint32_t m_irregular_corners : 4;
        uint32_t m_irregular_edges : 4;
        uint32_t m_unused : 24;
    };

    // One per quad: what its Bezier controls need beyond its own corners.
    struct BezierPatch {
        uint32_t m_neighbour_vertices[8];  // 2k, 2k+1: across edge k, next to corners k and k+1
        float m_edge_weights[4];           // corner weight in its two edge points (divisor + 10)
        float m_interior_weights[4];       // corner weight in its interior point (divisor + 5)
        uint32_t m_sharp_edges;            // bit k: edge k is a border or a crease
    };

    // Read-only pointers handed to the topology, corner, tangent, position
    // and map computations; owns nothing.
    struct TopologyContext {
        const CoreBasicArray<unsigned int>* m_quad_indices;
        const CoreBasicArray<VertexInfo>* m_vertex_infos;
        const VertexLocalTopology* m_vertex_local_topologies;
        const BezierPatch* m_bezier_patches;
        const EdgesTopology* m_edges_topology;
        const SubdivisionTopology* m_subdivision_topology;
    };

    SdsMeshBase();
    SdsMeshBase(const SdsMeshBase& other);
    ~SdsMeshBase() override;
    // Takes private copies of every array and of the subdivision topology.
    SdsMeshBase& operator=(const SdsMeshBase& other);

    // Queries; callers keep edges below 4 x the primitive count and
    // primitives below the primitive count.
    bool is_edge_border(const unsigned int& edge) const
    {
        return m_edges_topology.m_opposite_edges[edge] == s_invalid_index;
    }
    bool is_edge_crease(const unsigned int& edge) const { return is_crease(m_edges_topology, edge); }
    bool is_edge_sharp(const unsigned int& edge) const { return is_edge_crease(edge) || is_edge_border(edge); }
    // Edges 4 and up are neither creases nor visible.
    bool is_primitive_edge_crease(const unsigned int& primitive, const unsigned int& edge) const
    {
        return edge < 4 && ((m_edges_topology.m_edge_flags[primitive] & 0x0Fu) >> edge) & 1u;
    }
    bool is_primitive_edge_visible(const unsigned int& primitive, const unsigned int& edge) const
    {
        return edge < 4 && ((m_edges_topology.m_edge_flags[primitive] >> 4) >> edge) & 1u;
    }
    const CoreBasicArray<unsigned int>& get_quad_indices() const { return m_quad_indices; }
    const unsigned int* get_quad_indices(const unsigned int& primitive) const
    {
        return m_quad_indices.get_data() + 4ull * primitive;
    }
    unsigned int get_primitive_count() const { return m_quad_indices.get_count() / 4; }
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const
    {
        return m_shading_group_indices[primitive];
    }
    const CoreBasicArray<CoreString>& get_shading_group_names() const { return m_shading_group_names; }
    // One shading group per quad.
    const CoreBasicArray<unsigned int>& get_shading_group_indices() const { return m_shading_group_indices; }
    // One vertex record per vertex of the quad mesh.
    unsigned int get_vertex_count() const { return m_vertex_infos.get_count(); }
    const EdgesTopology& get_edges_topology() const { return m_edges_topology; }
    // Samples along a patch edge when tessellating at a level (0 counts as
    // 1); a subdivided base is already one level finer. Levels are held at
    // 15 so that the count stays meaningful.
    unsigned int get_tessellation_sample_count(const unsigned int& level) const;
    // True when the base is one subdivision step finer than its source.
    bool get_base_tessellation_level() const { return m_subdivision_topology != nullptr; }

    CORE_DECLARE_CLASS(SdsMeshBase, ResourceData)
    unsigned long long get_memory_size() const override;

    // Builds the quad mesh from a polygon mesh: all-quad meshes are taken
    // quad for quad, any other goes through one subdivision step. Arrays
    // that disagree with each other leave the mesh empty with one error.
    void set(const unsigned int& vertex_count, const CoreBasicArray<unsigned int>& polygon_vertex_indices,
             const CoreBasicArray<unsigned int>& polygon_vertex_counts,
             const CoreBasicArray<unsigned int>& polygon_shading_groups,
             const CoreBasicArray<CoreString>& shading_group_names, AppProgressBar* progress);

    // The process-wide cosine table (s_cosine_table_size entries), made once.
    static const float* get_cosine_table();

private:
    friend class SdsMeshGeometry;
    friend class SdsMeshMaps;
    friend class SdsMeshProperty;
    friend struct SdsMeshPropertyAccess;
    friend class SdsMesh;
    friend class AnalyseVerticesTopologyTask;
    friend class ComputeBezierTangentsTask;
    friend struct SdsMeshBaseProbe;  // tests and benchmarks

    static unsigned int next_corner(const unsigned int& c) { return (c & ~3u) | ((c + 1) & 3u); }
    static unsigned int prev_corner(const unsigned int& c) { return (c & ~3u) | ((c + 3) & 3u); }
    static bool is_crease(const EdgesTopology& edges, const unsigned int& e)
    {
        return (edges.m_edge_flags[e >> 2] >> (e & 3u)) & 1u;
    }

    // The mesh without quads, vertices or subdivision topology.
    void clear_mesh();

    // Quad import and vertex classification.
    static void import_quads(const CoreBasicArray<unsigned int>& polygon_vertex_indices,
                             const CoreBasicArray<unsigned int>& polygon_vertex_counts,
                             const CoreBasicArray<unsigned int>& polygon_offsets, const unsigned int& vertex_count,
                             CoreArray<unsigned int>& quad_indices, CoreArray<VertexInfo>& vertex_infos,
                             EdgesTopology& edges_topology, AppProgressBar* progress);
    static void set_all_vertices_as_fixed(const CoreBasicArray<unsigned int>& quad_indices,
                                          const EdgesTopology& edges_topology, CoreArray<VertexInfo>& vertex_infos);
    static void set_all_vertices_as_smoothed(const CoreBasicArray<unsigned int>& quad_indices,
                                             const EdgesTopology& edges_topology, CoreArray<VertexInfo>& vertex_infos);
    static void set_border_vertices_as_fixed(const CoreBasicArray<unsigned int>& quad_indices,
                                             const EdgesTopology& edges_topology, CoreArray<VertexInfo>& vertex_infos);
    static void set_corner_vertices_as_fixed(const CoreBasicArray<unsigned int>& quad_indices,
                                             const EdgesTopology& edges_topology, CoreArray<VertexInfo>& vertex_infos);

    // One topological subdivision step of any polygon mesh into quads.
    static void subdivide(const CoreBasicArray<unsigned int>& polygon_vertex_indices,
                          const CoreBasicArray<unsigned int>& polygon_vertex_counts,
                          const CoreBasicArray<unsigned int>& polygon_offsets, const unsigned int& vertex_count,
                          CoreArray<unsigned int>& quad_indices, CoreArray<VertexInfo>& vertex_infos,
                          EdgesTopology& edges_topology, SubdivisionTopology& subdivision_topology,
                          AppProgressBar* progress);

    // Positions (and motion vectors) of the subdivided vertices.
    static void compute_subdivision_positions(const CoreBasicArray<RUzuzVec3<float>>& positions,
                                              const TopologyContext& context, RUzuzVec3<float>* result,
                                              const bool& linear, AppProgressBar* progress);
    static void compute_subdivision_positions(const CoreBasicArray<RUzuzVec3<float>>& positions,
                                              const CoreBasicArray<RUzuzVec3<float>>& motion_vectors,
                                              const TopologyContext& context, RUzuzVec3<float>* result_positions,
                                              RUzuzVec3<float>* result_motion_vectors, const bool& linear,
                                              AppProgressBar* progress);

    // Vertex local topology: the fan of every quad corner, serially or on
    // a task manager, and which tangent vectors every patch stores.
    static bool is_stop_edge(const EdgesTopology& edges, const unsigned int& e)
    {
        return edges.m_opposite_edges[e] == s_invalid_index || is_crease(edges, e);
    }
    static void analyse_vertex_local_topology(const EdgesTopology& edges, const unsigned int& corner,
                                              VertexLocalTopology& result);
    static void analyse_vertices_local_topology(const EdgesTopology& edges, CoreArray<VertexLocalTopology>& topologies,
                                                const bool& linear, AppProgressBar* progress);
    static void analyse_vertices_local_topology(const EdgesTopology& edges, CoreArray<VertexLocalTopology>& topologies,
                                                const bool& linear, SysThreadTaskManager& tasks,
                                                AppProgressBar* progress);
    static unsigned int compute_tangent_infos(const unsigned int& patch_count, const VertexLocalTopology* topologies,
                                              PatchTangentInfo* infos, const bool& linear, AppProgressBar* progress);
    // The parallel split: per_thread tasks per thread of the manager, at
    // least 16 items each.
    static void split_tasks(const unsigned int& item_count, const unsigned int& per_thread,
                            const unsigned int& thread_count, unsigned int& chunk, unsigned int& task_count);

    // Bezier patch topology and the limit positions of the corners.
    static void compute_bezier_topology(const TopologyContext& context, const unsigned int& patch, BezierPatch& result);
    static void compute_bezier_topology(const TopologyContext& context, CoreArray<BezierPatch>& patches,
                                        AppProgressBar* progress);
    static void compute_bezier_corner(const TopologyContext& context, const unsigned int& corner,
                                      const RUzuzVec3<float>* positions, RUzuzVec3<float>& result);
    static void compute_bezier_corners(const TopologyContext& context,
                                       const CoreBasicArray<RUzuzVec3<float>>& positions, RUzuzVec3<float>* corners,
                                       AppProgressBar* progress);

    // Bezier tangents: two limit tangents per irregular corner and two
    // cross-boundary vectors per edge next to one, at each patch's offset.
    static void compute_vertex_tangents(const SdsBezierMesh& mesh, const EdgesTopology& edges,
                                        const unsigned int& corner, const VertexLocalTopology& topology,
                                        RUzuzVec3<float>& first, RUzuzVec3<float>& second);
    static void compute_corner_tangents(const SdsBezierMesh& mesh, const EdgesTopology& edges,
                                        const unsigned int& corner, const VertexLocalTopology& topology,
                                        RUzuzVec3<float>& first, RUzuzVec3<float>& second);
    static void compute_bezier_tangents(const SdsBezierMesh& mesh, const EdgesTopology& edges,
                                        const unsigned int& patch, const PatchTangentInfo& info,
                                        const VertexLocalTopology* topologies, RUzuzVec3<float>* tangents);
    static void compute_bezier_tangents(const SdsBezierMesh& mesh, const EdgesTopology& edges,
                                        const CoreBasicArray<PatchTangentInfo>& infos,
                                        const CoreBasicArray<VertexLocalTopology>& topologies,
                                        RUzuzVec3<float>* tangents, AppProgressBar* progress);
    static void compute_bezier_tangents(const SdsBezierMesh& mesh, const EdgesTopology& edges,
                                        const CoreBasicArray<PatchTangentInfo>& infos,
                                        const CoreBasicArray<VertexLocalTopology>& topologies,
                                        RUzuzVec3<float>* tangents, SysThreadTaskManager& tasks,
                                        AppProgressBar* progress);

    CoreArray<unsigned int> m_quad_indices;
    CoreArray<unsigned int> m_shading_group_indices;
    CoreArray<CoreString> m_shading_group_names;
    CoreArray<VertexInfo> m_vertex_infos;
    EdgesTopology m_edges_topology;
    std::unique_ptr<SubdivisionTopology> m_subdivision_topology;
};
