#pragma once
// Test and benchmark support of subdivision properties: source properties of
// any type filled from doubles, subdivision properties that load their
// samples from their source on first use, hits, and evaluation of both
// flavours into outputs pre-filled with -7.

#include <memory>
#include <vector>

#include "qd_geom/geometry_fragment.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_resources/testing/resource_property_values.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "qd_subdiv/testing/sds_cages.h"

namespace sds_property_testing {

using sds_cages::view;
using VT = ResourceProperty::Type;
using Kind = PolyMeshProperty::Type;
using Items = std::vector<std::vector<double>>;

// One value per item.
inline Items scalars(const std::vector<double>& values)
{
    Items items;
    for (const double& v : values) items.push_back({v});
    return items;
}

// A source property of one time sample or several (sample s holds the items
// plus s x step), owning its values.
inline std::unique_ptr<PolyMeshProperty> source(const PolyMesh& mesh, const Kind& kind, const VT& type,
                                                const Items& items, const std::vector<unsigned int>& indices = {},
                                                const unsigned int& samples = 1,
                                                const double& step = 0.0)
{
    const RUzuzTimeSampling sampling = samples == 1 ? RUzuzTimeSampling(0.0) : RUzuzTimeSampling(samples, 0.0, 1.0);
    auto p = std::make_unique<PolyMeshProperty>(mesh, kind, type, unsigned(items.size()), 1,
                                                unsigned(indices.size()), CoreString("p"), sampling, true);
    if (!indices.empty()) p->init_indices(view(indices));
    for (unsigned int s = 0; s < samples; ++s) {
        Items shifted = items;
        for (auto& item : shifted)
            for (double& v : item) v += s * step;
        auto v = resource_testing::values(type, shifted);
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

}  // namespace sds_property_testing
