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
#include "sds_geometry_support.h"

namespace sds_property_test {

using namespace sds_test;
using VT = ResourceProperty::Type;
using Kind = PolyMeshProperty::Type;
using Items = std::vector<std::vector<double>>;
using Access = SdsMeshPropertyAccess;

const VT all_types[] = {ResourceProperty::INT_8,    ResourceProperty::UINT_8,   ResourceProperty::INT_16,
                        ResourceProperty::UINT_16,  ResourceProperty::INT_32,   ResourceProperty::UINT_32,
                        ResourceProperty::INT_64,   ResourceProperty::UINT_64,  ResourceProperty::FLOAT_16,
                        ResourceProperty::FLOAT_32, ResourceProperty::FLOAT_64, ResourceProperty::CHAR,
                        ResourceProperty::WCHAR};

constexpr Kind vertex_kind = PolyMeshProperty::TYPE_VERTEX;
constexpr Kind polygon_kind = PolyMeshProperty::TYPE_POLYGON;
constexpr Kind constant_kind = PolyMeshProperty::TYPE_CONSTANT;

// One value per item.
inline Items scalars(const std::vector<double>& values)
{
    Items items;
    for (const double& v : values) items.push_back({v});
    return items;
}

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

// A source property of one time sample (or several, each holding the same
// items), owning its values; value_count 0 takes the item count.
inline std::unique_ptr<PolyMeshProperty> source(const PolyMesh& mesh, const Kind& kind, const VT& type,
                                                const Items& items, const std::vector<unsigned int>& indices = {},
                                                const unsigned int& samples = 1)
{
    const RUzuzTimeSampling sampling = samples == 1 ? RUzuzTimeSampling(0.0) : RUzuzTimeSampling(samples, 0.0, 1.0);
    auto p = std::make_unique<PolyMeshProperty>(mesh, kind, type, unsigned(items.size()), 1,
                                                unsigned(indices.size()), CoreString("p"), sampling, true);
    if (!indices.empty()) p->init_indices(view(indices));
    for (unsigned int s = 0; s < samples; ++s) {
        auto v = resource_testing::values(type, items);
        if (p->init(s, v.get())) v.release();
    }
    return p;
}

// Loads sample s of the subdivision property from its source.
struct Loader : GeometryProperty::LoadDataInfo {
    SdsMeshProperty* property;
    const PolyMeshProperty* source;
    int* loads = nullptr;
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        Loader& l = *static_cast<Loader*>(info);
        if (l.loads) ++*l.loads;
        l.property->init(sample, l.source->get_values_property(sample));
    }
};

inline std::unique_ptr<SdsMeshProperty> bound(const SdsMesh& mesh, const PolyMeshProperty& from, int* loads = nullptr)
{
    auto p = std::make_unique<SdsMeshProperty>(mesh, from);
    auto info = std::make_unique<Loader>();
    info->property = p.get();
    info->source = &from;
    info->loads = loads;
    p->set_deferred_loading(&Loader::load, info.release());
    return p;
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

inline GeometryFragment hit(const unsigned int& primitive, const double& u, const double& v,
                                 const unsigned int& vertex = 0xFFFFFFFFu)
{
    GeometryFragment f;
    GeometrySampleDescriptor d;
    d.primitive_id = primitive;
    d.vertex_id = vertex;
    d.u = u;
    d.v = v;
    f.set_sample_desc(d);
    return f;
}

// One evaluation of both kinds into outputs pre-filled with -7.
struct Result {
    unsigned int n = 0, n64 = 0;
    std::vector<double> value, du, dv, dw;
    std::vector<long long> value64, du64, dv64, dw64;
};

inline Result evaluate(const GeometryProperty& p, const GeometryFragment& f, const unsigned int& max_count = 4,
                       const unsigned int& sample = 0)
{
    Result r;
    for (auto* a : {&r.value, &r.du, &r.dv, &r.dw}) a->assign(max_count + 2, -7.0);
    for (auto* a : {&r.value64, &r.du64, &r.dv64, &r.dw64}) a->assign(max_count + 2, -7);
    const CtxEval ctx;
    r.n = p.evaluate(ctx, f, sample, r.value.data(), r.du.data(), r.dv.data(), r.dw.data(), max_count);
    r.n64 = p.evaluate(ctx, f, sample, r.value64.data(), r.du64.data(), r.dv64.data(), r.dw64.data(), max_count);
    return r;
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
