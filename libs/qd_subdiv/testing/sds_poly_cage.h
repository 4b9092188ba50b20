#pragma once
// A polygon mesh set from a cage (one shading group, no maps), for the
// property tests and benchmarks.

#include <vector>

#include "qd_polymesh/poly_mesh.h"
#include "qd_subdiv/testing/sds_cages.h"

namespace sds_cages {

inline void set_poly_mesh(PolyMesh& mesh, const Cage& cage)
{
    std::vector<RUzuzVec3<float>> positions = cage.positions, velocities;
    std::vector<unsigned int> indices = cage.indices, counts = cage.counts, groups(cage.counts.size(), 0);
    std::vector<CoreString> names{CoreString("default")};
    std::vector<GeometryUvMap> uv;
    std::vector<GeometryNormalMap> normals;
    std::vector<GeometryColorMap> colors;
    mesh.set(view(positions), view(velocities), view(indices), view(counts), view(groups), view(names), view(uv),
             view(normals), view(colors), false, nullptr);
}

}  // namespace sds_cages
