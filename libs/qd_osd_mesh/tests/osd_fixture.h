/*
 * Builds small polygon cages in memory and hands them to a mesh for refinement. A test takes
 * cube() or grid(), changes the arrays of the cage, adds maps made by uv_map() or color_map(),
 * then constructs Records, whose set() turns the cage into topology, geometry and maps. refine()
 * passes the addresses of those three members on to the mesh with the level wanted. vec() copies a
 * core array into a std::vector, so that gtest can compare and print it.
 */
#pragma once
// Cages and their input records for the tests of the refined mesh.

#include <gtest/gtest.h>

#include <vector>

#include "qd_osd_mesh/osd_mesh.h"
#include "qd_osd_mesh/osd_mesh_records.h"
#include "qd_base/testing/core_test_files.h"

namespace osd_fixture {

typedef RUzuzVec3<float> F3;

template <class T>
CoreArray<T> array(const std::vector<T>& items)
{
    return CoreArray<T>(CoreBasicArray<T>(const_cast<T*>(items.data()), static_cast<unsigned int>(items.size())));
}

struct Cage {
    std::vector<F3> positions;
    std::vector<F3> velocities;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> indices;
    std::vector<int32_t> creases;
    std::vector<float> sharpness;
    std::vector<uint32_t> groups;  // one 0 per face when left empty
    CoreArray<CoreString> names{CoreString("default")};
    uint32_t boundary_code = 0;
    uint32_t creases_code = 0;
    uint32_t interpolation_code = 0;
    std::vector<GeometryUvMap> uv_maps;
    std::vector<GeometryColorMap> color_maps;
};

// The three records of a cage, kept together (the topology holds the
// names of the cage).
struct Records {
    OsdMeshTopology topology;
    OsdMeshGeometry geometry;
    OsdMeshMaps maps;
    CoreArray<CoreString> names;

    explicit Records(const Cage& cage) { set(cage); }
    void set(const Cage& cage)
    {
        names = cage.names;
        std::vector<uint32_t> groups = cage.groups;
        // A cage that names no groups puts all its faces in group 0, the one called "default"
        // unless names was changed.
        if (groups.empty()) groups.assign(cage.counts.size(), 0);
        // The address given is that of the member names, not of cage.names, so it stays valid for
        // as long as the Records does, even when the cage was a temporary.
        topology.set(array(cage.counts), array(cage.indices), array(cage.creases), array(cage.sharpness),
                     array(groups), &names, cage.boundary_code, cage.creases_code, nullptr);
        GeometryPointCloud cloud(0);
        const unsigned n = static_cast<unsigned>(cage.positions.size());
        // Velocities count only when there is one per position; any other number, or a cage
        // without positions, passes null and gives a cloud without motion.
        cloud.init(n, n ? cage.positions.data() : nullptr, nullptr,
                   cage.velocities.size() == n && n ? cage.velocities.data() : nullptr);
        geometry.set(cloud, nullptr);
        maps.set(array(cage.uv_maps), array(cage.color_maps), array(cage.counts), cage.interpolation_code, nullptr);
    }
    void refine(OsdMesh& mesh, const uint32_t& level) const
    {
        mesh.set_subdivide(level, &topology, &geometry, &maps, nullptr, nullptr);
    }
};

// An axis-aligned cube from (0,0,0) to (1,1,1), faces wound outward.
inline Cage cube()
{
    Cage cage;
    // The bits of i are the coordinates: vertex 5 is binary 101, so it lies at (1, 0, 1).
    for (unsigned int i = 0; i < 8; ++i) cage.positions.push_back(F3(i & 1 ? 1.0f : 0, i & 2 ? 1.0f : 0, i & 4 ? 1.0f : 0));
    // The faces come in the order z = 0, z = 1, y = 0, y = 1, x = 0, x = 1.
    cage.indices = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    cage.counts.assign(6, 4);
    return cage;
}

// A grid of w x h unit quads in the xy plane, points row by row.
inline Cage grid(const unsigned int& w, const unsigned int& h)
{
    Cage cage;
    for (unsigned int y = 0; y <= h; ++y)
        for (unsigned int x = 0; x <= w; ++x) cage.positions.push_back(F3(float(x), float(y), 0.0f));
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x) {
            // The first corner of the quad, in a row of w + 1 points. With w = 3, x = 1 and y = 1
            // it is 5, and the quad is 5, 6, 10, 9, counter-clockwise seen from +z.
            const unsigned int a = y * (w + 1) + x;
            cage.indices.insert(cage.indices.end(), {a, a + 1, a + w + 2, a + w + 1});
            cage.counts.push_back(4);
        }
    return cage;
}

inline GeometryUvMap uv_map(const char* name, const std::vector<F3>& values, const std::vector<unsigned int>& indices)
{
    GeometryUvMap map;
    map.m_values = array(values);
    map.m_indices = array(indices);
    map.m_name = CoreString(name);
    return map;
}

inline GeometryColorMap color_map(const char* name, const std::vector<RUzuzVec4<unsigned char>>& values,
                                  const std::vector<unsigned int>& indices)
{
    GeometryColorMap map;
    map.m_values = array(values);
    map.m_indices = array(indices);
    map.m_name = CoreString(name);
    return map;
}

} // namespace osd_fixture

namespace osd_fixture {

template <class T>
std::vector<T> vec(const CoreBasicArray<T>& items)
{
    return std::vector<T>(items.get_data(), items.get_data() + items.get_count());
}

} // namespace osd_fixture
