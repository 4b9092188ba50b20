#pragma once
// Helpers of the property tests: a polygon mesh with its subdivision mesh,
// source properties of any type filled from doubles, subdivision
// properties that load their samples from the source, and evaluation.

#include <memory>
#include <vector>

#include "qd_geom/geometry_fragment.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_resources/testing/resource_property_values.h"
#include "qd_subdiv/private/sds_mesh_property_access.h"
#include "qd_subdiv/private/sds_property_values.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "qd_subdiv/testing/sds_poly_cage.h"
#include "qd_subdiv/testing/sds_property_testing.h"
#include "sds_geometry_support.h"

namespace sds_property_test {

using namespace sds_test;
using namespace sds_property_testing;
using sds_property_testing::bound;
using Access = SdsMeshPropertyAccess;

const VT all_types[] = {ResourceProperty::INT_8,    ResourceProperty::UINT_8,   ResourceProperty::INT_16,
                        ResourceProperty::UINT_16,  ResourceProperty::INT_32,   ResourceProperty::UINT_32,
                        ResourceProperty::INT_64,   ResourceProperty::UINT_64,  ResourceProperty::FLOAT_16,
                        ResourceProperty::FLOAT_32, ResourceProperty::FLOAT_64, ResourceProperty::CHAR,
                        ResourceProperty::WCHAR};

constexpr Kind vertex_kind = PolyMeshProperty::TYPE_VERTEX;
constexpr Kind polygon_kind = PolyMeshProperty::TYPE_POLYGON;
constexpr Kind constant_kind = PolyMeshProperty::TYPE_CONSTANT;

// The source polygon mesh and the subdivision mesh built from it.
struct Scene {
    PolyMesh poly;
    Built built;
    SdsMeshMaps maps;
    SdsMesh mesh;

    Scene(const Cage& cage, const Geometry::InterpolationMode& mode, const unsigned int& level = 0)
        : built(cage, mode)
    {
        sds_cages::set_poly_mesh(poly, cage);
        mesh.set(built.g(), maps, level, nullptr);
    }
};

// A unit square quad (corners (0,0) (1,0) (1,1) (0,1)) or a w x h grid of them.
inline Cage square_grid(const unsigned int& w, const unsigned int& h)
{
    Cage cage;
    cage.vertex_count = (w + 1) * (h + 1);
    for (unsigned int y = 0; y <= h; ++y)
        for (unsigned int x = 0; x <= w; ++x) cage.positions.push_back(F3(float(x), float(y), 0.0f));
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x) {
            const unsigned int a = y * (w + 1) + x;
            cage.add({a, a + 1, a + w + 2, a + w + 1});
        }
    return cage;
}

// A subdivision property with the source it loads from.
struct Owned {
    std::unique_ptr<PolyMeshProperty> src;
    std::unique_ptr<SdsMeshProperty> p;
    SdsMeshProperty& operator*() const { return *p; }
    SdsMeshProperty* operator->() const { return p.get(); }
    SdsMeshProperty* get() const { return p.get(); }
};

inline Owned bound(const SdsMesh& mesh, std::unique_ptr<PolyMeshProperty> from)
{
    Owned o;
    o.src = std::move(from);
    o.p = bound(mesh, *o.src);
    return o;
}

// Value j of item i of a property, as a double.
inline double value_of(const ResourceProperty& p, const unsigned int& i, const unsigned int& j)
{
    double d = 0.0;
    sds_values::with_storage(p.get_value_type(), [&](auto tag) {
        d = sds_values::read<typename decltype(tag)::type>(p.get_item_values(i), j);
    });
    return d;
}

}  // namespace sds_property_test
