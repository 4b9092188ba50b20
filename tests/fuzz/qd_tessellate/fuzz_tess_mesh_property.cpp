// Drives TessellationMeshProperty over a fuzzed polygon mesh's tessellation
// (levels 0 to 3, any interpolation mode, the tessellation's base over the
// same mesh, over a shorter one or with corners missing): a source property
// of any kind and value type (unknown ones included), plain or indexed with
// indices missing, past the values or of another count, homogeneous or not,
// with raw fuzzed values, tessellated on first use from the subdivision
// property's values and corners, or stored directly from fuzzed values and
// corners (other types, counts and shapes); then evaluates it in both
// flavours at fuzzed fragments (on and past the quads, vertex hits, u and v
// outside [0, 1]) with fuzzed capacities and null outputs, on the property
// and on a copy. Nothing may read or write outside the arrays (ASan), no
// result may exceed the capacity or differ between the flavours, and no
// output may change past the result (nothing at all for a result of 0).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../fuzz_property_source.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "qd_tessellate/tess_mesh.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/tess_mesh_geometry.h"
#include "qd_tessellate/tess_mesh_maps.h"
#include "qd_tessellate/tess_mesh_property.h"

namespace {

using fuzz_sds::view;
typedef fuzz_sds::Loader SdsLoader;

typedef FuzzBytes Reader;
constexpr unsigned int NONE = 0xFFFFFFFFu;

void check(const bool& condition)
{
    if (!condition) std::abort();
}

struct TessLoader : GeometryProperty::LoadDataInfo {
    TessellationMeshProperty* property = nullptr;
    const SdsMeshProperty* source = nullptr;
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        TessLoader& l = *static_cast<TessLoader*>(info);
        l.property->init(sample, l.source->get_values_property(sample), l.source->get_bezier_corners(sample));
    }
};

// The outputs of one flavour, each one longer than the capacity and filled
// with a sentinel; null when the input says so.
template <class R>
struct Outputs {
    std::vector<R> a[4];
    bool given[4];
    Outputs(Reader& in, const unsigned int& capacity)
    {
        const uint8_t mask = in.next();
        for (unsigned int k = 0; k < 4; ++k) {
            a[k].assign(capacity + 1, R(-7));
            given[k] = (mask >> k) & 1u;
        }
    }
    R* get(const unsigned int& k) { return given[k] ? a[k].data() : nullptr; }
};

void evaluate(const TessellationMeshProperty& p, Reader& in, const unsigned int& primitives,
              const unsigned int& vertices)
{
    const CtxEval ctx;
    const unsigned int hits = 1 + in.next() % 12;
    for (unsigned int h = 0; h < hits; ++h) {
        GeometryFragment fragment;
        GeometrySampleDescriptor d;
        const uint8_t b = in.next();
        d.primitive_id = b == 0xFF ? NONE : (b * 37u + in.next()) % (primitives + 2);
        const uint8_t w = in.next();
        d.vertex_id = w < 128 ? NONE : (w * 53u + in.next()) % (vertices + 3);
        d.u = (int(in.next()) - 32) / 160.0;
        d.v = (int(in.next()) - 32) / 160.0;
        fragment.set_sample_desc(d);
        const unsigned int capacity = in.next() % 24;
        const unsigned int sample = in.next() % 3;
        Outputs<double> real(in, capacity);
        Outputs<long long> integer(in, capacity);
        const unsigned int n =
            p.evaluate(ctx, fragment, sample, real.get(0), real.get(1), real.get(2), real.get(3), capacity);
        const unsigned int n64 =
            p.evaluate(ctx, fragment, sample, integer.get(0), integer.get(1), integer.get(2), integer.get(3), capacity);
        check(n <= capacity && n == n64);
        // Past the result every entry keeps the sentinel.
        for (unsigned int k = 0; k < 4; ++k) {
            for (size_t i = n; i < real.a[k].size(); ++i) check(real.a[k][i] == -7.0);
            for (size_t i = n; i < integer.a[k].size(); ++i) check(integer.a[k][i] == -7);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core_log_quiet();
    Reader in{data, size};
    fuzz_sds::PropertySource f(in);

    // The tessellation over the same mesh, a shorter one, or one with a corner missing.
    const uint8_t over = in.next();
    const unsigned int level = over % 4;
    SdsMeshBase other;
    const SdsMeshBase* tessellated = &f.base;
    if (over & 0x30) {
        std::vector<unsigned int> other_indices = f.indices, other_counts = f.counts;
        if ((over & 0x10) && !other_counts.empty()) {
            other_indices.resize(other_indices.size() - other_counts.back());
            other_counts.pop_back();
        }
        if ((over & 0x20) && !other_indices.empty()) other_indices[in.next() % other_indices.size()] = NONE;
        std::vector<unsigned int> other_groups(other_counts.size(), 0);
        other.set(f.vertex_count, view(other_indices), view(other_counts), view(other_groups), view(f.names), nullptr);
        tessellated = &other;
    }
    TessellationMeshBase base;
    base.set(*tessellated, level, nullptr);
    TessellationMeshGeometry tess_geometry;
    tess_geometry.set(base, f.geometry, nullptr);
    TessellationMeshMaps tess_maps;
    tess_maps.set(base, f.maps, nullptr);
    TessellationMesh tess_mesh;
    tess_mesh.set(tess_geometry, tess_maps, nullptr);

    SdsMeshProperty sds_property(f.mesh, *f.source);
    auto sds_loader = std::make_unique<SdsLoader>();
    sds_loader->property = &sds_property;
    sds_loader->source = f.source.get();
    sds_property.set_deferred_loading(&SdsLoader::load, sds_loader.release());

    auto property = std::make_unique<TessellationMeshProperty>(tess_mesh, sds_property);
    std::unique_ptr<ResourceProperty> direct_values, direct_corners;
    const uint8_t how = in.next();
    if (how & 1) {
        // Fuzzed values and corners stored directly, of the property's type or not.
        const ResourceProperty::Type values_type =
            (how & 2) ? static_cast<ResourceProperty::Type>(in.next() % 14) : f.source->get_value_type();
        direct_values = fuzz_sds::fuzzed_values(in, values_type, in.next() % 48);
        if (how & 4) {
            const ResourceProperty::Type corners_type =
                (how & 8) ? static_cast<ResourceProperty::Type>(in.next() % 14) : f.source->get_value_type();
            direct_corners = fuzz_sds::fuzzed_values(in, corners_type, in.next() % 48);
        }
        (void)property->init(in.next() % 3, direct_values.get(), direct_corners.get());
    } else {
        auto loader = std::make_unique<TessLoader>();
        loader->property = property.get();
        loader->source = &sds_property;
        property->set_deferred_loading(&TessLoader::load, loader.release());
    }
    if (in.next() & 1) (void)property->get_indices();
    const unsigned int primitives = base.get_primitive_count();
    const unsigned int vertices = base.get_vertex_count();
    evaluate(*property, in, primitives, vertices);
    (void)property->get_value_count();
    (void)property->get_index_count();
    (void)property->get_memory_size();
    const TessellationMeshProperty copy(*property);
    property.reset();
    evaluate(copy, in, primitives, vertices);
    return 0;
}
