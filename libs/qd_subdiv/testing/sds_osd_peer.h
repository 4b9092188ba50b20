#pragma once
// OpenSubdiv as the peer of the tests and benchmarks: a Catmull-Clark
// refiner over a cage (boundaries interpolated along their edges), refined
// uniformly once with the children of faces first, then of edges, then of
// vertices. Include only where OpenSubdiv's CPU library is linked.

#include <memory>
#include <vector>

#include <opensubdiv/far/patchMap.h>
#include <opensubdiv/far/patchTable.h>
#include <opensubdiv/far/patchTableFactory.h>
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

// The refiner of the cage's topology, not refined.
inline std::unique_ptr<Far::TopologyRefiner> create(const sds_cages::Cage& cage)
{
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = static_cast<int>(cage.vertex_count);
    descriptor.numFaces = static_cast<int>(cage.counts.size());
    descriptor.numVertsPerFace = reinterpret_cast<const int*>(cage.counts.data());
    descriptor.vertIndicesPerFace = reinterpret_cast<const int*>(cage.indices.data());
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    return std::unique_ptr<Far::TopologyRefiner>(
        Factory::Create(descriptor, Factory::Options(Sdc::SCHEME_CATMARK, options)));
}

// The refiner of the cage's topology, refined once.
inline std::unique_ptr<Far::TopologyRefiner> refine(const sds_cages::Cage& cage)
{
    std::unique_ptr<Far::TopologyRefiner> refiner = create(cage);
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

// The limit positions of the cage's own vertices.
inline std::vector<Vertex> limit(const sds_cages::Cage& cage)
{
    const std::unique_ptr<Far::TopologyRefiner> refiner = create(cage);
    const std::vector<Vertex> level0 = vertices_of(cage.positions);
    std::vector<Vertex> out(level0.size());
    Far::PrimvarRefiner primvars(*refiner);
    const Vertex* source = level0.data();
    Vertex* target = out.data();
    primvars.Limit(source, target);
    return out;
}

// The cage's patches after adaptive refinement; a face that is a regular
// patch of its own is evaluated from the cage's vertices alone.
class Patches {
public:
    explicit Patches(const sds_cages::Cage& cage) : m_refiner(create(cage)), m_positions(cage.positions)
    {
        m_refiner->RefineAdaptive(Far::TopologyRefiner::AdaptiveOptions(2));
        Far::PatchTableFactory::Options options;
        options.SetEndCapType(Far::PatchTableFactory::Options::ENDCAP_BSPLINE_BASIS);
        m_table.reset(Far::PatchTableFactory::Create(*m_refiner, options));
        m_map = std::make_unique<Far::PatchMap>(*m_table);
    }
    // False when the face's patch at (u, v) is not a level-0 B-spline patch.
    bool evaluate(const unsigned int& face, const double& u, const double& v, RUzuzVec3<double>& point) const
    {
        const Far::PatchTable::PatchHandle* handle = m_map->FindPatch(static_cast<int>(face), u, v);
        if (!handle) return false;
        const Far::PatchParam param = m_table->GetPatchParam(*handle);
        if (param.GetDepth() != 0 || !param.IsRegular() || param.GetBoundary() != 0) return false;
        if (m_table->GetPatchArrayDescriptor(handle->arrayIndex).GetType() != Far::PatchDescriptor::REGULAR)
            return false;
        const Far::ConstIndexArray cvs = m_table->GetPatchVertices(*handle);
        double w[16];
        m_table->EvaluateBasis(*handle, u, v, w);
        point = RUzuzVec3<double>(0.0, 0.0, 0.0);
        for (int i = 0; i < cvs.size(); ++i) {
            if (cvs[i] >= static_cast<int>(m_positions.size())) return false;
            const RUzuzVec3<float>& p = m_positions[static_cast<size_t>(cvs[i])];
            point = point + RUzuzVec3<double>(p.x, p.y, p.z) * w[i];
        }
        return true;
    }

private:
    std::unique_ptr<Far::TopologyRefiner> m_refiner;
    std::vector<RUzuzVec3<float>> m_positions;
    std::unique_ptr<Far::PatchTable> m_table;
    std::unique_ptr<Far::PatchMap> m_map;
};

}  // namespace sds_osd
