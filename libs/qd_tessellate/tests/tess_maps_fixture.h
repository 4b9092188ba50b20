/*
 * Turns a cage and plain vectors into a finished set of tessellated maps, so that a test can state
 * its input as literals. The map makers copy names, values and indices into records, and Mapped
 * passes those records through the subdivision maps to the tessellated ones. Each stage reads the
 * one before it, so the order of the calls in the constructor matters.
 */
#pragma once
// A small cage's tessellation with subdivision maps and tessellated maps
// over it, and the map records and fragments the map tests make.

#include "qd_geom/geometry_fragment.h"
#include "qd_modules/ctx_eval.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_tessellate/tess_mesh_maps.h"
#include "tess_fixture.h"

namespace tess_maps_fixture {

using namespace tess_fixture;
typedef RUzuzVec4<unsigned char> C4;
typedef RUzuzVec4<float> F4;

inline const CtxEval NO_SHADER;

inline GeometryFragment fragment(const unsigned int& primitive, const double& u, const double& v)
{
    GeometryFragment f;
    f.set_primitive_id(primitive);
    f.set_uv(u, v);
    return f;
}

inline GeometryUvMap uv_map(const char* name, const std::vector<F3>& values, const std::vector<unsigned int>& indices)
{
    GeometryUvMap map;
    map.m_name = CoreString(name);
    map.m_values = array_of(values);
    map.m_indices.copy_from(indices.data(), static_cast<unsigned int>(indices.size()));
    return map;
}

inline GeometryColorMap color_map(const char* name, const std::vector<C4>& values,
                                  const std::vector<unsigned int>& indices)
{
    GeometryColorMap map;
    map.m_name = CoreString(name);
    map.m_values.copy_from(values.data(), static_cast<unsigned int>(values.size()));
    map.m_indices.copy_from(indices.data(), static_cast<unsigned int>(indices.size()));
    return map;
}

// A cage's tessellation with its subdivision maps and tessellated maps.
struct Mapped {
    Built built;
    SdsMeshMaps source;
    TessellationMeshMaps maps;

    // built is complete before the body runs, and source must be set before maps, which reads it.
    Mapped(const Cage& cage, const unsigned int& level, const std::vector<GeometryUvMap>& uv,
           const std::vector<GeometryColorMap>& colors)
        : built(cage, level)
    {
        CoreArray<GeometryUvMap> u(static_cast<unsigned int>(uv.size()));
        for (unsigned int i = 0; i < u.get_count(); ++i) u[i] = uv[i];
        CoreArray<GeometryColorMap> c(static_cast<unsigned int>(colors.size()));
        for (unsigned int i = 0; i < c.get_count(); ++i) c[i] = colors[i];
        source.set(built.mesh, CoreArray<unsigned int>(view(cage.counts)), u, c,
                   SdsMeshMaps::INTERPOLATION_ALL_SMOOTHED, nullptr);
        maps.set(built.base, source, nullptr);
    }
};

// Gives one value per cage position in the same order, so the cage's own vertex indices can index
// the result. A position (2, 1, z) gives (0.5, 0.5, 0).
inline std::vector<F3> planar_uvs(const Cage& cage)
{
    std::vector<F3> uvs;
    for (const F3& p : cage.positions) uvs.push_back(F3(p.x * 0.25f, p.y * 0.5f, 0.0f));
    return uvs;
}

// The positions are appended row by row, so vertex j * 3 + i sits at (i, j) as long as grid2()
// brings none of its own. The height bends the surface: vertex 8 is at (2, 2, 0.4).
inline Cage grid2_positions()
{
    Cage cage = grid2();
    for (unsigned int j = 0; j < 3; ++j)
        for (unsigned int i = 0; i < 3; ++i) cage.positions.push_back(F3(float(i), float(j), 0.1f * float(i * j)));
    return cage;
}

}  // namespace tess_maps_fixture
