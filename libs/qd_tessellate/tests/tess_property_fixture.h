#pragma once
// A polygon cage with its subdivision mesh and tessellated mesh, source
// properties of any type filled from doubles, the subdivision property and
// the tessellated property loading from it, and evaluation of both flavours.

#include <atomic>
#include <memory>
#include <vector>

#include "qd_geom/geometry_fragment.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_polymesh/poly_mesh_property_values.h"
#include "qd_resources/testing/resource_property_values.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "qd_subdiv/testing/sds_poly_cage.h"
#include "qd_subdiv/testing/sds_property_testing.h"
#include "qd_tessellate/tess_mesh.h"
#include "qd_tessellate/tess_mesh_maps.h"
#include "qd_tessellate/tess_mesh_property.h"
#include "qd_tessellate/testing/tess_probe.h"
#include "tess_fixture.h"

namespace tess_property_fixture {

using namespace tess_fixture;
using namespace sds_property_testing;
using Mode = SdsMeshGeometry::InterpolationMode;

constexpr Kind vertex_kind = PolyMeshProperty::TYPE_VERTEX;
constexpr Kind polygon_kind = PolyMeshProperty::TYPE_POLYGON;
constexpr Kind constant_kind = PolyMeshProperty::TYPE_CONSTANT;

// The cage as a polygon mesh, its subdivision mesh (level 0) and its
// tessellation at a level, each built from the one before.
struct Scene {
    PolyMesh poly;
    SdsMeshBase sds_base;
    SdsMeshGeometry sds_geometry;
    SdsMeshMaps sds_maps;
    SdsMesh sds_mesh;
    SdsMeshBase holed;
    TessellationMeshBase base;
    TessellationMeshGeometry geometry;
    TessellationMeshMaps maps;
    TessellationMesh mesh;

    // holes: corners of the cage that the tessellation's base leaves
    // missing (the subdivision mesh keeps them).
    Scene(const Cage& cage, const unsigned int& level, const Mode& mode = SdsMeshGeometry::INTERPOLATION_SMOOTH,
          const std::vector<unsigned int>& holes = {})
    {
        sds_cages::set_poly_mesh(poly, cage);
        set_mesh(sds_base, cage);
        sds_geometry.set(sds_base, array_of(cage.positions), CoreArray<F3>(), mode, nullptr);
        sds_mesh.set(sds_geometry, sds_maps, 0, nullptr);
        Cage with_holes = cage;
        for (const unsigned int& h : holes) with_holes.indices[h] = NONE;
        set_mesh(holed, with_holes);
        base.set(holed, level, nullptr);
        geometry.set(base, sds_geometry, nullptr);
        maps.set(base, sds_maps, nullptr);
        mesh.set(geometry, maps, nullptr);
    }
};

// Positions on a gentle wave, so that smooth patches are not flat.
inline Cage with_positions(Cage cage, const unsigned int& columns)
{
    cage.positions.clear();
    for (unsigned int i = 0; i < cage.vertex_count; ++i)
        cage.positions.push_back(F3(float(i % columns), float(i / columns), 0.1f * float((i * 7) % 5)));
    return cage;
}

// A 2 x 2 grid of quads (vertices 0..8 row by row) and a row of two quads.
inline Cage grid_cage() { return with_positions(grid2(), 3); }
inline Cage pair_cage() { return with_positions(cage_of(6, {{0, 1, 4, 3}, {1, 2, 5, 4}}), 3); }
// A triangle: subdivided into three quads, so level 1 lays one quad per patch.
inline Cage triangle_cage() { return with_positions(cage_of(3, {{0, 1, 2}}), 2); }

// What the geometry plug-in installs: a sample is tessellated from the
// subdivision property's values and Bezier corners on first use.
struct TessLoader : GeometryProperty::LoadDataInfo {
    TessellationMeshProperty* property = nullptr;
    const SdsMeshProperty* source = nullptr;
    std::atomic<int>* loads = nullptr;
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        TessLoader& l = *static_cast<TessLoader*>(info);
        if (l.loads) l.loads->fetch_add(1);
        l.property->init(sample, l.source->get_values_property(sample), l.source->get_bezier_corners(sample));
    }
};

// The three properties of one source, each loading from the one before
// (the tessellated one only when `loaded`).
struct Chain {
    std::unique_ptr<PolyMeshProperty> poly;
    std::unique_ptr<SdsMeshProperty> sds;
    std::unique_ptr<TessellationMeshProperty> tess;
};

inline Chain chain(const Scene& scene, const Kind& kind, const VT& type, const Items& items,
                   const std::vector<unsigned int>& indices = {}, const unsigned int& samples = 1,
                   const bool& loaded = true, std::atomic<int>* loads = nullptr)
{
    Chain c;
    c.poly = source(scene.poly, kind, type, items, indices, samples, 1.0);
    c.sds = bound(scene.sds_mesh, *c.poly);
    c.tess = std::make_unique<TessellationMeshProperty>(scene.mesh, *c.sds);
    if (loaded) {
        auto info = std::make_unique<TessLoader>();
        info->property = c.tess.get();
        info->source = c.sds.get();
        info->loads = loads;
        c.tess->set_deferred_loading(&TessLoader::load, info.release());
    }
    return c;
}

// Nothing written and 0 returned in both flavours.
inline void expect_untouched(const Result& r)
{
    EXPECT_EQ(r.n, 0u);
    EXPECT_EQ(r.n64, 0u);
    for (const auto* a : {&r.value, &r.du, &r.dv, &r.dw}) EXPECT_EQ((*a)[0], -7.0);
    for (const auto* a : {&r.value64, &r.du64, &r.dv64, &r.dw64}) EXPECT_EQ((*a)[0], -7);
}

// Value j of item i, as a double.
inline double value_of(const ResourceProperty& p, const unsigned int& i, const unsigned int& j)
{
    const void* run = p.get_item_values(i);
    switch (static_cast<uint32_t>(p.get_value_type())) {
        case ResourceProperty::INT_8:
        case ResourceProperty::CHAR:
            return PropertyElement::load<int8_t>(run, j);
        case ResourceProperty::UINT_8:
            return PropertyElement::load<uint8_t>(run, j);
        case ResourceProperty::INT_16:
            return PropertyElement::load<int16_t>(run, j);
        case ResourceProperty::UINT_16:
        case ResourceProperty::WCHAR:
            return PropertyElement::load<uint16_t>(run, j);
        case ResourceProperty::INT_32:
            return PropertyElement::load<int32_t>(run, j);
        case ResourceProperty::UINT_32:
            return PropertyElement::load<uint32_t>(run, j);
        case ResourceProperty::INT_64:
            return double(PropertyElement::load<int64_t>(run, j));
        case ResourceProperty::UINT_64:
            return double(PropertyElement::load<uint64_t>(run, j));
        case ResourceProperty::FLOAT_16:
            return PropertyElement::half_to_float(PropertyElement::load<PropertyElement::Half>(run, j));
        case ResourceProperty::FLOAT_32:
            return PropertyElement::load<float>(run, j);
        default:
            return PropertyElement::load<double>(run, j);
    }
}

}  // namespace tess_property_fixture
