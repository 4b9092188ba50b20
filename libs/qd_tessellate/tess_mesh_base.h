#pragma once
// TessellationMeshBase: the numbering of a watertight tessellation of the
// bicubic patches of a subdivision quad mesh. Every patch is laid with an
// S x S grid of samples, S = 2^L + 1; samples on patch corners and edges
// are shared with the neighbouring patches, so the (S - 1)^2 quads of all
// patches form one polygon mesh.
//
// Vertex numbering: the corner vertices (the quad mesh's own vertices, in
// its order), then M = S - 2 vertices per distinct edge, stored from its
// end with the smaller corner index, then M x M vertices per tessellated
// patch. A patch with a missing corner (or one past the vertex count) is
// not tessellated: its primitives keep their ids and have no vertices.
//
// Built once by set, then read by any number of threads. Counts are checked
// in 64 bits: a level whose tessellation does not fit 32-bit counts and
// indices leaves the base empty, with one warning.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"

class AppProgressBar;
class SdsBezierMesh;
class SdsMeshBase;

class TessellationMeshBase : public ResourceData {
public:
    static constexpr unsigned int s_invalid_index = 0xFFFFFFFFu;

    // The patch topology of one array of tessellated values (positions, or
    // the values of a face-varying map over its own index list).
    struct PatchesTopology {
        uint32_t edge_count = 0;
        uint32_t valid_patch_count = 0;
        uint32_t edge_vertices_offset = 0;             // the corner vertex count
        uint32_t patch_vertices_offset = 0;            // edge_vertices_offset + edge_count x M
        CoreArray<unsigned int> patch_corner_indices;  // 4 per patch
        CoreArray<unsigned int> patch_edge_indices;    // 4 per patch
        CoreArray<unsigned int> patch_inner_indices;   // 1 per patch
    };

    // Where the vertex of one grid position of a patch is found: slot 0-3
    // corner k, 4 + k sample `index` of edge k counted from corner k,
    // 8 the interior sample `index` (row-major over the interior).
    struct PatchVertexSlot {
        uint32_t slot = 0;
        uint32_t index = 0;
    };

    TessellationMeshBase();
    TessellationMeshBase(const TessellationMeshBase& other);
    TessellationMeshBase& operator=(const TessellationMeshBase& other);
    ~TessellationMeshBase() override;

    CORE_DECLARE_CLASS(TessellationMeshBase, ResourceData)
    unsigned long long get_memory_size() const override;

    void set(const SdsMeshBase& mesh, const unsigned int& level, AppProgressBar* progress);

    const unsigned int& get_patch_count() const { return m_topology.patch_inner_indices.get_count(); }
    const CoreArray<unsigned int>& get_patch_corner_indices() const { return m_topology.patch_corner_indices; }
    const CoreArray<unsigned int>& get_patch_edge_indices() const { return m_topology.patch_edge_indices; }
    const CoreArray<unsigned int>& get_patch_inner_indices() const { return m_topology.patch_inner_indices; }
    const unsigned int& get_edge_vertices_offset() const { return m_topology.edge_vertices_offset; }
    const unsigned int& get_patch_vertices_offset() const { return m_topology.patch_vertices_offset; }
    // S and (S - 1)^2; 0 on an empty base.
    const unsigned int& get_sample_count() const { return m_sample_count; }
    const unsigned int& get_patch_primitive_count() const { return m_patch_primitive_count; }
    // Every numbered vertex: corners, edges and interiors.
    unsigned int get_vertex_count() const { return get_vertex_count(m_topology); }
    // No range check.
    const unsigned int& get_patch_shading_group_index(const unsigned int& patch) const
    {
        return m_patch_shading_group_indices[patch];
    }
    unsigned int get_primitive_count() const { return get_patch_count() * m_patch_primitive_count; }
    unsigned int get_primitive_edge_count(const unsigned int&) const { return 4; }
    // No range check; a base that has been set with patches.
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const
    {
        return m_patch_shading_group_indices[primitive / m_patch_primitive_count];
    }
    // Four vertex indices per primitive, counter-clockwise in the patch
    // grid; four invalid indices for a primitive of an untessellated patch.
    void get_primitive_indices(CoreArray<unsigned int>& indices) const;
    const CoreBasicArray<CoreString>& get_shading_group_names() const { return m_shading_group_names; }
    bool is_geometry_linear() const { return true; }
    bool is_primitive_linear(const unsigned int&) const { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const { return true; }
    bool is_primitive_edge_visible(const unsigned int&, const unsigned int&) const { return true; }

private:
    friend class TessellationMeshGeometry;
    friend class TessellationMeshMaps;
    friend class TessellationMeshProperty;
    friend struct TessellationMeshPropertyAccess;
    friend class TessellationMesh;
    friend struct TessellationMeshBaseProbe;  // tests and benchmarks

    // The vertex count of a topology laid with this base's S.
    unsigned int get_vertex_count(const PatchesTopology& topology) const;
    // Numbers the distinct edges of a quad face-vertex list through its
    // opposite entries; an edge with an end missing or not below
    // corner_count gets none. Returns the edge count.
    static unsigned int compute_edge_mapping(const CoreBasicArray<unsigned int>& corner_indices,
                                             const CoreBasicArray<unsigned int>& opposite_entries,
                                             const unsigned int& corner_count, CoreArray<unsigned int>& edge_indices,
                                             AppProgressBar* progress);
    // Numbers the patches whose four corners are below corner_count.
    // Returns the valid patch count.
    static unsigned int compute_patch_mapping(const CoreBasicArray<unsigned int>& corner_indices,
                                              const CoreBasicArray<unsigned int>& opposite_entries,
                                              const unsigned int& corner_count, CoreArray<unsigned int>& inner_indices,
                                              AppProgressBar* progress);
    // The corner, edge and patch numbering of a face-varying index list over
    // corner_count values, m samples inside each edge; weight is the share
    // of each of its three steps in the progress task.
    static void build_topology(const CoreBasicArray<unsigned int>& indices, const unsigned int& corner_count,
                               const unsigned int& m, const float& weight, PatchesTopology& topology,
                               AppProgressBar* progress);
    void compute_patch_vertex_mapping();
    // The Bezier mesh at every vertex of the topology; values holds at
    // least its vertex count.
    static void compute_positions(const PatchesTopology& topology, const SdsBezierMesh& mesh,
                                  const unsigned int& sample_count, RUzuzVec3<float>* values, AppProgressBar* progress);
    // One quad of a tessellated patch (q below (S - 1)^2); no range check.
    void get_patch_quad_vertex_indices(const PatchesTopology& topology, const unsigned int& patch,
                                       const unsigned int& quad, unsigned int* vertex_indices,
                                       unsigned int* grid_indices) const;
    // The vertex of every grid position (S x S, row-major) of a tessellated
    // patch; no range check.
    void get_patch_grid_vertex_indices(const PatchesTopology& topology, const unsigned int& patch,
                                       unsigned int* vertex_indices) const;
    // False (four invalid indices) for a primitive of an untessellated or
    // missing patch.
    bool get_primitive_vertex_indices(const PatchesTopology& topology, const unsigned int& primitive,
                                      unsigned int* vertex_indices) const;
    bool get_primitive_vertex_indices(const PatchesTopology& topology, const unsigned int& primitive,
                                      unsigned int* vertex_indices, unsigned int* grid_indices) const;
    // True when a tessellation of these counts has 32-bit counts and ids.
    static bool fits_32_bits(const unsigned long long& patch_count, const unsigned long long& vertex_count,
                             const unsigned long long& edge_count, const unsigned long long& valid_patch_count,
                             const unsigned int& level);
    void clear_all();

    uint32_t m_sample_count;
    uint32_t m_patch_primitive_count;
    PatchesTopology m_topology;
    CoreArray<unsigned int> m_patch_shading_group_indices;
    CoreArray<CoreString> m_shading_group_names;
    CoreArray<PatchVertexSlot> m_patch_vertex_mapping;  // S x S entries; none without patches
};
