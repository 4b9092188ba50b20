#pragma once
// OpenSubdiv as the peer of the tests and benchmarks: a Catmull-Clark
// refiner over a cage (boundaries interpolated along their edges), refined
// uniformly once with the children of faces first, then of edges, then of
// vertices. Include only where OpenSubdiv's CPU library is linked.

#include <memory>
#include <vector>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include "qd_math/ruzuz_vec.h"
#include "qd_subdiv/testing/sds_cages.h"

namespace sds_osd {

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

struct Vertex {
    float x, y, z;
    void Clear(void* = nullptr) { x = y = z = 0.0f; }
    void AddWithWeight(const Vertex& v, const float& w)
    {
        x += w * v.x;
        y += w * v.y;
        z += w * v.z;
    }
};

// The refiner of the cage's topology, refined once.
inline std::unique_ptr<Far::TopologyRefiner> refine(const sds_cages::Cage& cage)
{
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = static_cast<int>(cage.vertex_count);
    descriptor.numFaces = static_cast<int>(cage.counts.size());
    descriptor.numVertsPerFace = reinterpret_cast<const int*>(cage.counts.data());
    descriptor.vertIndicesPerFace = reinterpret_cast<const int*>(cage.indices.data());
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(descriptor, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    Far::TopologyRefiner::UniformOptions uniform(1);
    uniform.orderVerticesFromFacesFirst = true;
    refiner->RefineUniform(uniform);
    return refiner;
}

inline std::vector<Vertex> vertices_of(const std::vector<RUzuzVec3<float>>& positions)
{
    std::vector<Vertex> out;
    out.reserve(positions.size());
    for (const RUzuzVec3<float>& p : positions) out.push_back(Vertex{p.x, p.y, p.z});
    return out;
}

// Level-1 positions: faces, then edges, then vertices.
inline void interpolate(const Far::TopologyRefiner& refiner, const std::vector<Vertex>& level0,
                        std::vector<Vertex>& level1)
{
    level1.resize(static_cast<size_t>(refiner.GetLevel(1).GetNumVertices()));
    Far::PrimvarRefiner primvars(refiner);
    const Vertex* source = level0.data();
    Vertex* target = level1.data();
    primvars.Interpolate(1, source, target);
}

}  // namespace sds_osd
