// Drives SdsMeshProperty over a fuzzed polygon mesh (any interpolation
// mode and tessellation level): a property of any kind and value type
// (unknown ones included), plain or indexed with indices missing, past the
// values or of another count (also set after the values, which the source
// then does not check), homogeneous or not, with raw fuzzed values (NaNs
// and infinities included), loaded on first use; then evaluates it as
// doubles and as 64-bit integers at fuzzed fragments (on and past the quads,
// vertex hits, u and v outside [0, 1]) with fuzzed capacities, on the
// property and on a copy. Nothing may read or write outside the arrays
// (ASan), and no result may exceed the capacity.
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
#include "qd_subdiv/sds_mesh_property.h"

namespace {

typedef FuzzBytes Reader;

template <class T>
CoreBasicArray<T> view(std::vector<T>& items)
{
    return CoreBasicArray<T>(items.data(), static_cast<unsigned int>(items.size()));
}

struct Loader : GeometryProperty::LoadDataInfo {
    SdsMeshProperty* property = nullptr;
    const PolyMeshProperty* source = nullptr;
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        Loader& l = *static_cast<Loader*>(info);
        l.property->init(sample, l.source->get_values_property(sample));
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

void evaluate(const SdsMeshProperty& p, Reader& in, const unsigned int& quads, const unsigned int& vertices)
{
    const CtxEval ctx;
    const unsigned int hits = 1 + in.next() % 12;
    for (unsigned int h = 0; h < hits; ++h) {
        GeometryFragment fragment;
        GeometrySampleDescriptor d;
        const uint8_t b = in.next();
        d.primitive_id = b == 0xFF ? 0xFFFFFFFFu : b % (quads + 2);
        const uint8_t w = in.next();
        d.vertex_id = w < 128 ? 0xFFFFFFFFu : w % (vertices + 3);
        d.u = (int(in.next()) - 32) / 160.0;
        d.v = (int(in.next()) - 32) / 160.0;
        fragment.set_sample_desc(d);
        const unsigned int max_count = in.next() % 40;
        const unsigned int sample = in.next() % 3;
        std::vector<double> values(max_count + 1), du(max_count + 1), dv(max_count + 1), dw(max_count + 1);
        std::vector<long long> v64(max_count + 1), du64(max_count + 1), dv64(max_count + 1), dw64(max_count + 1);
        const bool all = in.next() & 1;
        const unsigned int n = p.evaluate(ctx, fragment, sample, all ? values.data() : nullptr, du.data(),
                                          all ? dv.data() : nullptr, dw.data(), max_count);
        const unsigned int n64 =
            p.evaluate(ctx, fragment, sample, v64.data(), du64.data(), dv64.data(), all ? dw64.data() : nullptr, max_count);
        if (n > max_count || n64 > max_count || n != n64) std::abort();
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
    SdsMeshBase base;
    base.set(vertex_count, view(indices), view(counts), view(groups), view(names), nullptr);
    const SdsMeshGeometry::InterpolationMode mode = static_cast<SdsMeshGeometry::InterpolationMode>(in.next() % 4);
    SdsMeshGeometry geometry;
    CoreArray<RUzuzVec3<float>> cage(view(positions)), motion;
    geometry.set(base, cage, motion, mode, nullptr);
    SdsMeshMaps maps;
    SdsMesh mesh;
    mesh.set(geometry, maps, in.next() % 4, nullptr);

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
        const unsigned int count = fitting ? (kind == PolyMeshProperty::TYPE_POLYGON ? polygon_count : corner_count)
                                           : in.next() % 40;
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

    auto property = std::make_unique<SdsMeshProperty>(mesh, source);
    auto loader = std::make_unique<Loader>();
    loader->property = property.get();
    loader->source = &source;
    property->set_deferred_loading(&Loader::load, loader.release());
    const unsigned int quads = base.get_primitive_count();
    if (in.next() & 1) (void)property->get_indices();
    evaluate(*property, in, quads, vertex_count);
    (void)property->get_value_count();
    (void)property->get_index_count();
    (void)property->get_bezier_corners(0);
    const SdsMeshProperty copy(*property);
    evaluate(copy, in, quads, vertex_count);
    (void)copy.get_memory_size();
    return 0;
}
