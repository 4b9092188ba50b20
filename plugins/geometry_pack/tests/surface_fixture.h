#pragma once
// Hand-made fur and scene stages for the surface tests: cubes to subdivide,
// to smooth, and a polygon mesh of a kind of its own; the rest surface
// stages built over them.

#include <memory>
#include <string>

#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_pieces.h"
#include "geometry_pack_test_support.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_resources/resource_bundle.h"

// A polygon mesh of a kind of its own (as tubes are): never subdivided or smoothed.
class SurfaceTestTubeMesh : public PolyMesh {
public:
    CORE_DECLARE_CLASS(SurfaceTestTubeMesh, PolyMesh)
};
// Defined here, in the one file of a test program that does not define
// SURFACE_FIXTURE_CLASS_DEFINED_ELSEWHERE before including this header.
#ifndef SURFACE_FIXTURE_CLASS_DEFINED_ELSEWHERE
CORE_IMPLEMENT_CLASS(SurfaceTestTubeMesh, PolyMesh)
#endif

namespace B = GeometryPackBuilders;

inline void make_cube(PolyMesh& mesh)
{
    const CoreArray<RUzuzVec3<float>> positions = {
        RUzuzVec3<float>(-1, -1, -1), RUzuzVec3<float>(1, -1, -1), RUzuzVec3<float>(1, 1, -1),
        RUzuzVec3<float>(-1, 1, -1),  RUzuzVec3<float>(-1, -1, 1), RUzuzVec3<float>(1, -1, 1),
        RUzuzVec3<float>(1, 1, 1),    RUzuzVec3<float>(-1, 1, 1)};
    const CoreArray<unsigned int> indices = {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7};
    mesh.set(positions, CoreArray<RUzuzVec3<float>>(), indices, CoreArray<unsigned int>{4, 4, 4, 4, 4, 4},
             CoreArray<unsigned int>{0, 0, 0, 0, 0, 0}, CoreArray<CoreString>{CoreString("cube")},
             CoreArray<GeometryUvMap>(), CoreArray<GeometryNormalMap>(), CoreArray<GeometryColorMap>(), false, nullptr);
}

class GeometryPackSurfaceTest : public GeometryPackAppTest {
protected:
    ResourceBundleManager& manager() { return ModuleStagesSource::install_default().get_lite_manager(app.get_factory()); }

    // Three entries: a cube to subdivide, a cube left undivided (smoothed),
    // and a tube-like mesh; one scene item each. anim gives entry 0's
    // animation type.
    std::unique_ptr<GeometrySceneInfo> scene(const char* prefix, const int& anim = 0)
    {
        auto info = std::make_unique<GeometrySceneInfo>(&manager());
        info->init(3, 3, 0, 0);
        for (unsigned int i = 0; i < 3; ++i) {
            std::unique_ptr<PolyMesh> mesh = i == 2 ? std::make_unique<SurfaceTestTubeMesh>() : std::make_unique<PolyMesh>();
            make_cube(*mesh);
            const CoreString key = CoreString(prefix) + ":" + CoreString(std::to_string(i).c_str());
            info->set_geometry(manager().add_item(key, mesh.release()), "g", i == 0 ? anim : 0, i == 0, i);
            info->set_item(i, i, GeometrySceneInfo::Matrix(), "item", "/item", true);
        }
        return info;
    }
    template <class T>
    static const T* entry(const ResourceData* bundle, const unsigned int& i)
    {
        return dynamic_cast<const T*>(geometry_pack_entry_data(dynamic_cast<const GeometryObjectBundle*>(bundle), i));
    }
    static CoreString key(const ResourceData* bundle, const unsigned int& i)
    {
        return dynamic_cast<const GeometryObjectBundle*>(bundle)->get_geometry_hash_key(i);
    }
    struct Stages {
        std::unique_ptr<ResourceData> topology, maps, geometry, surface;
    };
    Stages build(OfObject& object, const GeometrySceneInfo& info)
    {
        Stages s;
        s.topology.reset(B::create_surface_topology(object, &info, &info));
        const auto* topology = dynamic_cast<const GeometryObjectBundle*>(s.topology.get());
        s.maps.reset(B::create_surface_maps(object, &info, topology, &info));
        s.geometry.reset(B::create_surface_geometry(object, &info, topology, &info));
        s.surface.reset(B::create_surface(object, dynamic_cast<const GeometryObjectBundle*>(s.geometry.get()),
                                          dynamic_cast<const GeometryObjectBundle*>(s.maps.get()), topology, &info, &info));
        return s;
    }
};

