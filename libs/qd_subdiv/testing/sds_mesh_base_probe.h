/*
 * Gives test code a way to the members of SdsMeshBase through static functions, so a probe object
 * is never needed. For private members this takes a friend declaration naming this struct in
 * SdsMeshBase. Readers hand out references or pointers into the mesh, and the step wrappers pass
 * their arguments straight on and add no checks of their own.
 */
#pragma once
// Test and benchmark access to SdsMeshBase: its fields and its private
// building steps, forwarded as they are.

#include <utility>

#include "qd_subdiv/sds_mesh_base.h"

// The aliases let tests name the nested types through the probe, even where SdsMeshBase keeps them
// private.
struct SdsMeshBaseProbe {
    using VertexInfo = SdsMeshBase::VertexInfo;
    using EdgesTopology = SdsMeshBase::EdgesTopology;
    using SubdivisionTopology = SdsMeshBase::SubdivisionTopology;
    using TopologyContext = SdsMeshBase::TopologyContext;

    // The array readers return references to the mesh's own members, not copies, so a result must
    // not outlive the mesh and shows later changes to it.
    static const CoreArray<unsigned int>& quad_indices(const SdsMeshBase& m) { return m.m_quad_indices; }
    static const CoreArray<unsigned int>& shading_group_indices(const SdsMeshBase& m) { return m.m_shading_group_indices; }
    static const CoreArray<CoreString>& shading_group_names(const SdsMeshBase& m) { return m.m_shading_group_names; }
    static const CoreArray<VertexInfo>& vertex_infos(const SdsMeshBase& m) { return m.m_vertex_infos; }
    static const EdgesTopology& edges(const SdsMeshBase& m) { return m.m_edges_topology; }
    // Writable flags, for cases the import never makes.
    static CoreArray<unsigned char>& edge_flags(SdsMeshBase& m) { return m.m_edges_topology.m_edge_flags; }
    // Writing one entry leaves the edge it names untouched, so a test that wants a consistent pair
    // has to set both sides.
    static CoreArray<unsigned int>& opposite_edges(SdsMeshBase& m) { return m.m_edges_topology.m_opposite_edges; }
    // Null for a mesh that holds no subdivision topology, which callers test before reading it.
    // The mesh keeps ownership.
    static const SubdivisionTopology* subdivision(const SdsMeshBase& m) { return m.m_subdivision_topology.get(); }

    // A context over the mesh's own arrays for the positions step, with
    // the vertex infos given (a classified copy).
    static TopologyContext positions_context(const SdsMeshBase& m, const CoreArray<VertexInfo>& infos)
    {
        // The context holds bare pointers, so both the mesh and infos must outlive it; a temporary
        // passed as infos would be gone before the context is used in a later statement. The two
        // null members are not supplied, and the last is null too when the mesh has no subdivision
        // topology.
        return TopologyContext{&m.m_quad_indices, &infos, nullptr, nullptr, &m.m_edges_topology,
                               m.m_subdivision_topology.get()};
    }

    // Forwarding keeps lvalues as lvalues, so a step can fill arrays passed by reference. A braced
    // list cannot be deduced here; the caller has to name its type.
    template <class... A> static void import_quads(A&&... a) { SdsMeshBase::import_quads(std::forward<A>(a)...); }
    template <class... A> static void subdivide(A&&... a) { SdsMeshBase::subdivide(std::forward<A>(a)...); }
    template <class... A> static void compute_subdivision_positions(A&&... a)
    {
        SdsMeshBase::compute_subdivision_positions(std::forward<A>(a)...);
    }
    // Argument types are matched only where a test calls the wrapper, so a changed signature of
    // the step shows up as an error at that call.
    template <class... A> static void analyse_vertex_local_topology(A&&... a)
    {
        SdsMeshBase::analyse_vertex_local_topology(std::forward<A>(a)...);
    }
    template <class... A> static void analyse_vertices_local_topology(A&&... a)
    {
        SdsMeshBase::analyse_vertices_local_topology(std::forward<A>(a)...);
    }
    // Unlike the other forwarded steps, this one hands its result back, as an unsigned int.
    template <class... A> static unsigned int compute_tangent_infos(A&&... a)
    {
        return SdsMeshBase::compute_tangent_infos(std::forward<A>(a)...);
    }
    template <class... A> static void split_tasks(A&&... a) { SdsMeshBase::split_tasks(std::forward<A>(a)...); }
    template <class... A> static void compute_bezier_topology(A&&... a)
    {
        SdsMeshBase::compute_bezier_topology(std::forward<A>(a)...);
    }
    template <class... A> static void compute_bezier_corner(A&&... a)
    {
        SdsMeshBase::compute_bezier_corner(std::forward<A>(a)...);
    }
    template <class... A> static void compute_bezier_corners(A&&... a)
    {
        SdsMeshBase::compute_bezier_corners(std::forward<A>(a)...);
    }
    template <class... A> static void compute_vertex_tangents(A&&... a)
    {
        SdsMeshBase::compute_vertex_tangents(std::forward<A>(a)...);
    }
    template <class... A> static void compute_corner_tangents(A&&... a)
    {
        SdsMeshBase::compute_corner_tangents(std::forward<A>(a)...);
    }
    template <class... A> static void compute_bezier_tangents(A&&... a)
    {
        SdsMeshBase::compute_bezier_tangents(std::forward<A>(a)...);
    }
    // Mode 0 linear, 1 corners fixed, 2 smooth, 3 borders fixed; any
    // other value classifies nothing.
    static void classify(const int& mode, const CoreBasicArray<unsigned int>& quads, const EdgesTopology& edges,
                         CoreArray<VertexInfo>& infos)
    {
        // A plain number lets a test loop over the modes 0 to 3 with the same arguments.
        switch (mode) {
        case 0: SdsMeshBase::set_all_vertices_as_fixed(quads, edges, infos); break;
        case 1: SdsMeshBase::set_corner_vertices_as_fixed(quads, edges, infos); break;
        case 2: SdsMeshBase::set_all_vertices_as_smoothed(quads, edges, infos); break;
        case 3: SdsMeshBase::set_border_vertices_as_fixed(quads, edges, infos); break;
        // infos keeps what it held before, so an array used again still shows its earlier
        // classification.
        default: break;
        }
    }
};
