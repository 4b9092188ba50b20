#pragma once
// Helpers of the qd_subdiv tests: meshes set from small cages, and readers
// of the fields through the probe.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "qd_polymesh/poly_helpers.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/testing/sds_cages.h"
#include "qd_subdiv/testing/sds_mesh_base_probe.h"

namespace sds_test {

using sds_cages::Cage;
using sds_cages::view;
using Probe = SdsMeshBaseProbe;
using VertexInfo = SdsMeshBase::VertexInfo;
constexpr unsigned int none = SdsMeshBase::s_invalid_index;

inline void set(SdsMeshBase& mesh, const Cage& cage, std::vector<CoreString> names = {CoreString("default")})
{
    std::vector<unsigned int> groups = cage.groups;
    if (groups.size() != cage.counts.size()) groups.assign(cage.counts.size(), 0);
    mesh.set(cage.vertex_count, view(cage.indices), view(cage.counts), view(groups), view(names), nullptr);
}

inline Cage cage_of(const unsigned int& vertex_count, std::initializer_list<std::initializer_list<unsigned int>> polygons)
{
    Cage cage;
    cage.vertex_count = vertex_count;
    for (const auto& p : polygons) cage.add(p);
    return cage;
}

template <class T>
std::vector<T> items(const CoreBasicArray<T>& a)
{
    return std::vector<T>(a.begin(), a.end());
}

inline std::vector<unsigned int> sharp_counts(const CoreBasicArray<VertexInfo>& infos)
{
    std::vector<unsigned int> out;
    for (const VertexInfo& info : infos) out.push_back(info.m_sharp_edge_count);
    return out;
}

inline std::vector<unsigned int> fixed_bits(const CoreBasicArray<VertexInfo>& infos)
{
    std::vector<unsigned int> out;
    for (const VertexInfo& info : infos) out.push_back(info.m_fixed);
    return out;
}

inline bool edge_crease(const SdsMeshBase& mesh, const unsigned int& e)
{
    return (Probe::edges(mesh).m_edge_flags[e / 4] >> (e % 4)) & 1u;
}

// A closed cube of six consistently wound quads (outward normals).
inline Cage cube()
{
    return cage_of(8, {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
}

// A 2 x 2 grid of quads: vertices 0..8 row by row, centre 4.
inline Cage grid2()
{
    return cage_of(9, {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}});
}

// The polygon sphere of 8 segments and 5 rings (triangle fans at the poles,
// quads between) as a cage with its positions, and its uv map when asked.
inline Cage polygon_sphere(GeometryUvMap* uv = nullptr)
{
    std::unique_ptr<PolyMesh> sphere(PolyHelpers::create_poly_sphere(8, 5, RUzuzVec3<double>(1.0, 2.0, 1.5)));
    CoreArray<unsigned int> counts, indices;
    sphere->get_polygon_vertex_count(counts);
    sphere->get_polygon_vertex_indices(indices);
    Cage cage;
    cage.vertex_count = sphere->get_vertex_count();
    cage.counts.assign(counts.begin(), counts.end());
    cage.indices.assign(indices.begin(), indices.end());
    cage.groups.assign(counts.get_count(), 0);
    CoreArray<RUzuzVec3<float>> positions;
    sphere->get_point_cloud()->get_positions(positions);
    cage.positions.assign(positions.begin(), positions.end());
    if (uv) sphere->get_polygon_uv_map(0, *uv, false);
    return cage;
}

}  // namespace sds_test
