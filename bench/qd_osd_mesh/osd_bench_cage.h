#pragma once
// The input records of a cage of quads for the OpenSubdiv mesh benchmarks.

#include <cstdint>
#include <vector>

#include "qd_osd_mesh/osd_mesh_records.h"

template <class T>
CoreArray<T> bench_array(const std::vector<T>& items)
{
    return CoreArray<T>(CoreBasicArray<T>(const_cast<T*>(items.data()), static_cast<unsigned int>(items.size())));
}

// Positions, quads (four indices each) and the records over them, one
// shading group, no creases, no maps.
struct OsdBenchCage {
    std::vector<RUzuzVec3<float>> positions;
    std::vector<uint32_t> counts, indices, groups;
    CoreArray<CoreString> names{CoreString("default")};
    OsdMeshTopology topology;
    OsdMeshGeometry geometry;
    OsdMeshMaps maps;

    // Once positions and indices are filled.
    void set_records(const uint32_t& boundary)
    {
        counts.assign(indices.size() / 4, 4);
        groups.assign(counts.size(), 0);
        topology.set(bench_array(counts), bench_array(indices), CoreArray<int32_t>(), CoreArray<float>(),
                     bench_array(groups), &names, boundary, 0, nullptr);
        GeometryPointCloud cloud(0);
        cloud.init(unsigned(positions.size()), positions.data(), nullptr, nullptr);
        geometry.set(cloud, nullptr);
        maps.set(CoreArray<GeometryUvMap>(), CoreArray<GeometryColorMap>(), bench_array(counts), 0, nullptr);
    }
};
