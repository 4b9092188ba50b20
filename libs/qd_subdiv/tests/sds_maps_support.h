#pragma once
// Helpers of the map tests: map records from vectors, maps set over a
// cage's mesh, and the fixtures with a uv seam.

#include <cstring>
#include <memory>
#include <vector>

#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_subdiv/testing/sds_mesh_maps_probe.h"
#include "sds_test_support.h"

namespace sds_test {

using MapsProbe = SdsMeshMapsProbe;
using F3 = RUzuzVec3<float>;
using C4 = RUzuzVec4<unsigned char>;
using Mode = SdsMeshMaps::InterpolationMode;

inline GeometryUvMap uv_map(const std::vector<F3>& values, const std::vector<unsigned int>& indices,
                            const char* name = "uv")
{
    GeometryUvMap map;
    map.m_values.copy_from(values.data(), static_cast<unsigned int>(values.size()));
    map.m_indices.copy_from(indices.data(), static_cast<unsigned int>(indices.size()));
    map.m_name = CoreString(name);
    return map;
}

inline GeometryColorMap color_map(const std::vector<C4>& values, const std::vector<unsigned int>& indices,
                                  const char* name = "colour")
{
    GeometryColorMap map;
    map.m_values.copy_from(values.data(), static_cast<unsigned int>(values.size()));
    map.m_indices.copy_from(indices.data(), static_cast<unsigned int>(indices.size()));
    map.m_name = CoreString(name);
    return map;
}

// A cage's mesh and its maps, set with the given mode.
struct MappedCage {
    SdsMeshBase mesh;
    SdsMeshMaps maps;

    MappedCage(const Cage& cage, const std::vector<GeometryUvMap>& uvs, const std::vector<GeometryColorMap>& colors,
               const int& mode, AppProgressBar* progress = nullptr)
    {
        set(mesh, cage);
        set_maps(cage.counts, uvs, colors, mode, progress);
    }
    void set_maps(const std::vector<unsigned int>& counts, const std::vector<GeometryUvMap>& uvs,
                  const std::vector<GeometryColorMap>& colors, const int& mode, AppProgressBar* progress = nullptr)
    {
        CoreArray<unsigned int> c(view(counts));
        CoreArray<GeometryUvMap> u(static_cast<unsigned int>(uvs.size()));
        for (unsigned int i = 0; i < uvs.size(); ++i) u[i] = uvs[i];
        CoreArray<GeometryColorMap> k(static_cast<unsigned int>(colors.size()));
        for (unsigned int i = 0; i < colors.size(); ++i) k[i] = colors[i];
        maps.set(mesh, c, u, k, static_cast<Mode>(mode), progress);
    }
    const SdsMeshMaps::SdsUvMap& uv(const unsigned int& m = 0) const { return MapsProbe::uv_maps(maps)[m]; }
    const SdsMeshMaps::SdsColorMap& color(const unsigned int& m = 0) const { return MapsProbe::color_maps(maps)[m]; }
};

inline std::vector<unsigned char> bytes_of(const CoreBasicArray<SdsMeshBase::BezierPatch>& patches)
{
    std::vector<unsigned char> out(sizeof(SdsMeshBase::BezierPatch) * patches.get_count());
    if (!out.empty()) std::memcpy(out.data(), patches.get_data(), out.size());
    return out;
}

inline std::vector<F3> controls_of(const SdsMeshMaps::SdsUvMap& map, const unsigned int& quad)
{
    std::vector<F3> out(16);
    map.m_bezier_mesh.get_patch_controls(quad, out.data());
    return out;
}

// A 3 x 3 grid of quads, vertex 4j + i at (i, j), with a uv seam along
// x = 2: the quads of column 2 use copies 16 + j of the vertices (2, j).
// The uvs are (x, y, x^2 + y^2), so smooth corners move off the vertices.
struct SeamGrid {
    Cage cage;
    std::vector<F3> uvs;
    std::vector<unsigned int> uv_indices;

    SeamGrid()
    {
        cage.vertex_count = 16;
        for (unsigned int j = 0; j < 3; ++j)
            for (unsigned int i = 0; i < 3; ++i) {
                const unsigned int a = 4 * j + i;
                cage.add({a, a + 1, a + 5, a + 4});
                if (i == 2) uv_indices.insert(uv_indices.end(), {16 + j, a + 1, a + 5, 17 + j});
                else uv_indices.insert(uv_indices.end(), {a, a + 1, a + 5, a + 4});
            }
        for (unsigned int v = 0; v < 16; ++v) {
            const float x = float(v % 4), y = float(v / 4);
            uvs.push_back(F3(x, y, x * x + y * y));
        }
        for (unsigned int j = 0; j < 4; ++j) uvs.push_back(F3(2.0f, float(j), 4.0f + float(j * j)));
    }
    GeometryUvMap map() const { return uv_map(uvs, uv_indices); }
};

// A map's own quads (four indices each) imported as the quad path does.
struct MapQuads {
    CoreArray<unsigned int> quads;
    CoreArray<VertexInfo> infos;
    SdsMeshBase::EdgesTopology edges;

    MapQuads(const CoreBasicArray<unsigned int>& indices, const unsigned int& value_count)
    {
        const unsigned int count = indices.get_count() / 4;
        std::vector<unsigned int> counts(count, 4), offsets;
        for (unsigned int q = 0; q < count; ++q) offsets.push_back(4 * q);
        Probe::import_quads(indices, view(counts), view(offsets), value_count, quads, infos, edges, nullptr);
    }
};

// The quads of a subdivided mesh as an all-quad cage.
inline Cage quads_of(const SdsMeshBase& mesh)
{
    Cage quads;
    quads.vertex_count = Probe::vertex_infos(mesh).get_count();
    quads.indices = items(Probe::quad_indices(mesh));
    quads.counts.assign(quads.indices.size() / 4, 4);
    quads.groups.assign(quads.counts.size(), 0);
    return quads;
}

}  // namespace sds_test
