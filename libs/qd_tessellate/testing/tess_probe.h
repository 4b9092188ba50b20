/*
 * Gives tests static functions that read private fields or pass calls on to private steps, with
 * one struct for each tessellation class. Field readers return references or pointers into the
 * object itself, so they must not outlive it. Forwarding templates keep the value category of
 * their arguments, so output references reach the real step. Nothing here checks arguments; the
 * preconditions of the called step apply unchanged.
 */
#pragma once
// Test, fuzz and benchmark access to the private steps and fields of the
// tessellation, forwarded as they are.

#include <utility>

#include "qd_tessellate/tess_mesh_base.h"

struct TessellationMeshBaseProbe {
    using Topology = TessellationMeshBase::PatchesTopology;
    using Slot = TessellationMeshBase::PatchVertexSlot;

    static const Topology& topology(const TessellationMeshBase& b) { return b.m_topology; }
    static const CoreArray<Slot>& slots(const TessellationMeshBase& b) { return b.m_patch_vertex_mapping; }
    static unsigned int vertex_count(const TessellationMeshBase& b) { return b.get_vertex_count(); }

    template <class... A>
    static unsigned int compute_edge_mapping(A&&... a)
    {
        return TessellationMeshBase::compute_edge_mapping(std::forward<A>(a)...);
    }
    template <class... A>
    static unsigned int compute_patch_mapping(A&&... a)
    {
        return TessellationMeshBase::compute_patch_mapping(std::forward<A>(a)...);
    }
    template <class... A>
    static void compute_positions(A&&... a)
    {
        TessellationMeshBase::compute_positions(std::forward<A>(a)...);
    }
    // Uses the base's own topology. Both outputs need room for four entries: the corner vertices
    // and their row-major positions in the patch's sample grid.
    static void quad(const TessellationMeshBase& b, const unsigned int& patch, const unsigned int& q,
                     unsigned int* vertices, unsigned int* grid)
    {
        b.get_patch_quad_vertex_indices(b.m_topology, patch, q, vertices, grid);
    }
    // Takes a primitive number counted over the whole mesh, where quad takes a patch and a quad
    // within it.
    static bool primitive(const TessellationMeshBase& b, const unsigned int& primitive, unsigned int* vertices,
                          unsigned int* grid)
    {
        return b.get_primitive_vertex_indices(b.m_topology, primitive, vertices, grid);
    }
};

#include "qd_tessellate/tess_mesh_geometry.h"

struct TessellationMeshGeometryProbe {
    using G = TessellationMeshGeometry;

    static const CoreArray<RUzuzVec3<float>>& normals(const G& g) { return g.m_normals; }
    // Chosen for a non-const geometry; writes through it change the geometry's stored normals.
    static CoreArray<RUzuzVec3<float>>& normals(G& g) { return g.m_normals; }
    static const CoreArray<RUzuzVec4<float>>& group_areas(const G& g) { return g.m_shading_group_areas; }
    static const RUzuzVec4<float>& area(const G& g) { return g.m_area; }
    // The last two parameters are outputs.
    static void split_tasks(const unsigned int& patches, const unsigned int& threads, unsigned int& chunk,
                            unsigned int& tasks)
    {
        G::split_tasks(patches, threads, chunk, tasks);
    }
    // Runs on g itself and so changes its state, unlike the static steps of the base probe.
    template <class... A>
    static void build(G& g, A&&... a)
    {
        g.build(std::forward<A>(a)...);
    }
    template <class... A>
    static void compute_normals(G& g, A&&... a)
    {
        g.compute_normals(std::forward<A>(a)...);
    }
    template <class... A>
    static void update_bbox_and_area(G& g, A&&... a)
    {
        g.update_bbox_and_area(std::forward<A>(a)...);
    }
};

#include "qd_tessellate/tess_mesh_property.h"

struct TessellationMeshPropertyProbe {
    // Reads the pointer as it stands, without starting the lazy index build or taking its lock;
    // null when no topology is held.
    static const TessellationMeshBase::PatchesTopology* topology(const TessellationMeshProperty& p)
    {
        return p.m_index_space.m_topology.get();
    }
};
