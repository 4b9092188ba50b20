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

#include "../fuzz_bytes.h"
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

typedef FuzzBytes Reader;
constexpr unsigned int NONE = 0xFFFFFFFFu;

void check(const bool& condition)
{
    if (!condition) std::abort();
}

template <class T>
CoreBasicArray<T> view(std::vector<T>& items)
{
    return CoreBasicArray<T>(items.data(), static_cast<unsigned int>(items.size()));
}

struct SdsLoader : GeometryProperty::LoadDataInfo {
    SdsMeshProperty* property = nullptr;
    const PolyMeshProperty* source = nullptr;
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        SdsLoader& l = *static_cast<SdsLoader*>(info);
        l.property->init(sample, l.source->get_values_property(sample));
    }
};

struct TessLoader : GeometryProperty::LoadDataInfo {
    TessellationMeshProperty* property = nullptr;
    const SdsMeshProperty* source = nullptr;
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        TessLoader& l = *static_cast<TessLoader*>(info);
        l.property->init(sample, l.source->get_values_property(sample), l.source->get_bezier_corners(sample));
    }
};

// Values of any shape with raw fuzzed bytes.
std::unique_ptr<ResourceProperty> fuzzed_values(Reader& in, const ResourceProperty::Type& type,
                                                const unsigned int& items)
{
    auto values = std::make_unique<ResourceProperty>(CoreString("v"));
    const uint8_t shape = in.next();
    if (shape & 1) {
        std::vector<unsigned int> counts(items);
        for (unsigned int& c : counts) c = in.next() % 20;
        values->init(type, counts.data(), items);
    } else {
        values->init(type, 1u + shape % 19u, items);
    }
    const unsigned long long bytes =
        static_cast<unsigned long long>(values->get_value_count()) * ResourceProperty::get_type_size(type);
    std::vector<uint8_t> raw(bytes);
    for (uint8_t& b : raw) b = in.next();
    if (bytes) values->set_values(raw.data());
    return values;
}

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
    const uint8_t shape = in.next();
    const bool quads_only = shape & 1;
    const unsigned int vertex_count = 1 + in.next() % 24;
    const unsigned int polygon_count = in.next() % 16;
    std::vector<RUzuzVec3<float>> positions, velocities;
    for (unsigned int i = 0; i < vertex_count; ++i)
        positions.push_back(RUzuzVec3<float>(float(i % 5), float(i / 5), (in.next() % 16) * 0.125f));
    std::vector<unsigned int> counts, indices;
    for (unsigned int p = 0; p < polygon_count; ++p) {
        const unsigned int n = quads_only ? 4 : 3 + in.next() % 4;
        counts.push_back(n);
        for (unsigned int k = 0; k < n; ++k) indices.push_back(in.next() % vertex_count);
    }
    std::vector<unsigned int> groups(counts.size(), 0);
    std::vector<CoreString> names{CoreString("a")};
    std::vector<GeometryUvMap> uv;
    std::vector<GeometryNormalMap> normals;
    std::vector<GeometryColorMap> colors;
    PolyMesh poly;
    poly.set(view(positions), view(velocities), view(indices), view(counts), view(groups), view(names), view(uv),
             view(normals), view(colors), false, nullptr);
    SdsMeshBase sds_base;
    sds_base.set(vertex_count, view(indices), view(counts), view(groups), view(names), nullptr);
    const SdsMeshGeometry::InterpolationMode mode = static_cast<SdsMeshGeometry::InterpolationMode>(in.next() % 4);
    SdsMeshGeometry sds_geometry;
    CoreArray<RUzuzVec3<float>> cage(view(positions)), motion;
    sds_geometry.set(sds_base, cage, motion, mode, nullptr);
    SdsMeshMaps maps;
    SdsMesh mesh;
    mesh.set(sds_geometry, maps, 0, nullptr);

    // The source property: kind, value type and counts fitting the mesh or not.
    const uint8_t kind_byte = in.next();
    const PolyMeshProperty::Type kind = static_cast<PolyMeshProperty::Type>(kind_byte % 4);
    const ResourceProperty::Type type = static_cast<ResourceProperty::Type>(in.next() % 14);
    const bool indexed = kind_byte & 4, late_indices = kind_byte & 8, fitting = kind_byte & 16;
    const unsigned int corner_count = static_cast<unsigned int>(indices.size());
    unsigned int items = in.next() % 32;
    if (fitting) items = kind == PolyMeshProperty::TYPE_POLYGON ? polygon_count : vertex_count;
    std::vector<unsigned int> property_indices;
    if (indexed) {
        const unsigned int count =
            fitting ? (kind == PolyMeshProperty::TYPE_POLYGON ? polygon_count : corner_count) : in.next() % 40;
        for (unsigned int c = 0; c < count; ++c) {
            const uint8_t b = in.next();
            property_indices.push_back(b == 0xFF ? 0xFFFFFFFFu : (items ? b % (items + (b == 0xFE)) : b));
        }
    }
    const unsigned int samples = 1 + in.next() % 2;
    const RUzuzTimeSampling sampling = samples == 1 ? RUzuzTimeSampling(0.0) : RUzuzTimeSampling(samples, 0.0, 1.0);
    PolyMeshProperty source(poly, kind, type, items, 1, static_cast<unsigned int>(property_indices.size()),
                            CoreString("p"), sampling, true);
    if (indexed && !late_indices) source.init_indices(view(property_indices));
    for (unsigned int s = 0; s < samples; ++s) {
        std::unique_ptr<ResourceProperty> values = fuzzed_values(in, type, items);
        if (source.init(s, values.get())) values.release();
    }
    if (indexed && late_indices) source.init_indices(view(property_indices));

    // The tessellation over the same mesh, a shorter one, or one with a corner missing.
    const uint8_t over = in.next();
    const unsigned int level = over % 4;
    SdsMeshBase other;
    const SdsMeshBase* tessellated = &sds_base;
    if (over & 0x30) {
        std::vector<unsigned int> other_indices = indices, other_counts = counts;
        if ((over & 0x10) && !other_counts.empty()) {
            other_indices.resize(other_indices.size() - other_counts.back());
            other_counts.pop_back();
        }
        if ((over & 0x20) && !other_indices.empty()) other_indices[in.next() % other_indices.size()] = NONE;
        std::vector<unsigned int> other_groups(other_counts.size(), 0);
        other.set(vertex_count, view(other_indices), view(other_counts), view(other_groups), view(names), nullptr);
        tessellated = &other;
    }
    TessellationMeshBase base;
    base.set(*tessellated, level, nullptr);
    TessellationMeshGeometry tess_geometry;
    tess_geometry.set(base, sds_geometry, nullptr);
    TessellationMeshMaps tess_maps;
    tess_maps.set(base, maps, nullptr);
    TessellationMesh tess_mesh;
    tess_mesh.set(tess_geometry, tess_maps, nullptr);

    SdsMeshProperty sds_property(mesh, source);
    auto sds_loader = std::make_unique<SdsLoader>();
    sds_loader->property = &sds_property;
    sds_loader->source = &source;
    sds_property.set_deferred_loading(&SdsLoader::load, sds_loader.release());

    auto property = std::make_unique<TessellationMeshProperty>(tess_mesh, sds_property);
    std::unique_ptr<ResourceProperty> direct_values, direct_corners;
    const uint8_t how = in.next();
    if (how & 1) {
        // Fuzzed values and corners stored directly, of the property's type or not.
        const ResourceProperty::Type values_type =
            (how & 2) ? static_cast<ResourceProperty::Type>(in.next() % 14) : type;
        direct_values = fuzzed_values(in, values_type, in.next() % 48);
        if (how & 4) {
            const ResourceProperty::Type corners_type =
                (how & 8) ? static_cast<ResourceProperty::Type>(in.next() % 14) : type;
            direct_corners = fuzzed_values(in, corners_type, in.next() % 48);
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
