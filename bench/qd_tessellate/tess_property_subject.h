/*
 * Builds one fixed input and keeps it for the life of the process, so that the timed code and its
 * peer work on the same data. The constructor runs the whole chain in order: cage, polygon mesh,
 * subdivision mesh, source property, subdivision property, tessellated mesh and finally the
 * tessellated property. Each stage takes the objects set before it, so the steps can't be
 * reordered freely. Callers reach the result through subject() and can repeat just the last stage
 * with init().
 */
#pragma once
// What the property benchmarks share: the torus cage of 100 x 100 quads as a
// polygon mesh, its subdivision mesh with a vertex property of three floats
// (a smooth field per component), its tessellation at level 3 and the
// tessellated property over it, made once.

#include <memory>
#include <vector>

#include "bench_report/bench_torus.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "qd_subdiv/testing/sds_cages.h"
#include "qd_subdiv/testing/sds_poly_cage.h"
#include "qd_tessellate/tess_mesh.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/tess_mesh_geometry.h"
#include "qd_tessellate/tess_mesh_maps.h"
#include "qd_tessellate/tess_mesh_property.h"

namespace tess_property_bench {

// The peers copy items 0, 1 and 2 by hand, so a change here must be carried over to them.
constexpr unsigned int COMPONENTS = 3;
// Each level halves the quad edges: 2^3 = 8 segments a side, so 64 quads per cage quad and 640,000
// for the 10,000 of the cage.
constexpr unsigned int LEVEL = 3;
typedef RUzuzVec3<float> F3;

// Components differ only in their x slope: at p = (2, 1, 3), k = 0, 1, 2 give 3, 3.5 and 4.
inline float field(const F3& p, const unsigned int& k) { return p.z + 0.25f * float(k + 1) * p.x - 0.5f * p.y * p.y; }

struct Subject {
    sds_cages::Cage cage;
    PolyMesh poly;
    SdsMeshBase sds_base;
    SdsMeshGeometry sds_geometry;
    SdsMeshMaps sds_maps;
    SdsMesh sds_mesh;
    // Held by pointer because its constructor needs the filled poly and the vertex count, which
    // exist only inside the constructor body.
    std::unique_ptr<PolyMeshProperty> source;
    std::unique_ptr<SdsMeshProperty> sds_property;
    TessellationMeshBase base;
    TessellationMeshGeometry geometry;
    TessellationMeshMaps maps;
    TessellationMesh mesh;
    std::unique_ptr<TessellationMeshProperty> property;

    Subject()
    {
        std::vector<uint32_t> indices;
        bench_torus::torus_cage(cage.positions, indices);
        cage.vertex_count = static_cast<unsigned int>(cage.positions.size());
        for (size_t q = 0; q < indices.size(); q += 4)
            cage.add({indices[q], indices[q + 1], indices[q + 2], indices[q + 3]});
        sds_cages::set_poly_mesh(poly, cage);
        std::vector<CoreString> names{CoreString("default")};
        sds_base.set(cage.vertex_count, sds_cages::view(cage.indices), sds_cages::view(cage.counts),
                     sds_cages::view(cage.groups), sds_cages::view(names), nullptr);
        sds_geometry.set(sds_base, CoreArray<F3>(sds_cages::view(cage.positions)), CoreArray<F3>(),
                         SdsMeshGeometry::INTERPOLATION_SMOOTH, nullptr);
        sds_mesh.set(sds_geometry, sds_maps, 0, nullptr);
        source = std::make_unique<PolyMeshProperty>(poly, PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32,
                                                    cage.vertex_count, COMPONENTS, 0, CoreString("p"),
                                                    RUzuzTimeSampling(0.0), true);
        auto values = std::make_unique<ResourceProperty>(CoreString("p"));
        values->init(ResourceProperty::FLOAT_32, COMPONENTS, cage.vertex_count);
        for (unsigned int v = 0; v < cage.vertex_count; ++v) {
            float item[COMPONENTS];
            for (unsigned int k = 0; k < COMPONENTS; ++k) item[k] = field(cage.positions[v], k);
            values->set_item_values(v, item, 1);
        }
        // After a successful init the array is no longer ours to free; otherwise the unique_ptr
        // still deletes it.
        if (source->init(0, values.get())) values.release();
        sds_property = std::make_unique<SdsMeshProperty>(sds_mesh, *source);
        sds_property->init(0, source->get_values_property(0));

        base.set(sds_base, LEVEL, nullptr);
        geometry.set(base, sds_geometry, nullptr);
        maps.set(base, sds_maps, nullptr);
        mesh.set(geometry, maps, nullptr);
        property = std::make_unique<TessellationMeshProperty>(mesh, *sds_property);
        init();
    }
    const ResourceProperty* values() const { return sds_property->get_values_property(0); }
    const ResourceProperty* corners() const { return sds_property->get_bezier_corners(0); }
    bool init() { return property->init(0, values(), corners()); }
    // Dereferences sample 0 unchecked, so init() must have produced it first.
    const ResourceProperty& tessellated() const { return *property->get_sample_values(0); }
};

inline Subject& subject()
{
    // Built on the first call, so make that call before any timed loop.
    static Subject s;
    return s;
}

}  // namespace tess_property_bench
