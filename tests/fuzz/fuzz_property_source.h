#pragma once
// What the subdivision and tessellation property targets decode alike from
// their first bytes: a fuzzed polygon mesh (quads only or any polygons),
// its subdivision mesh in any interpolation mode at any level, and a source
// property of any kind and value type (unknown ones included) with counts
// fitting the mesh or not, plain or indexed with indices missing, past the
// values or of another count (also set after the values, which the source
// then does not check), holding raw fuzzed values of any shape; and the
// loader of a subdivision property's samples from that source.

#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_bytes.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_subdiv/sds_mesh_property.h"

namespace fuzz_sds {

template <class T>
CoreBasicArray<T> view(std::vector<T>& items)
{
    return CoreBasicArray<T>(items.data(), static_cast<unsigned int>(items.size()));
}

// Values of any shape with raw fuzzed bytes.
inline std::unique_ptr<ResourceProperty> fuzzed_values(FuzzBytes& in, const ResourceProperty::Type& type,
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

// Loads a sample of a subdivision property from its source on first use.
struct Loader : GeometryProperty::LoadDataInfo {
    SdsMeshProperty* property = nullptr;
    const PolyMeshProperty* source = nullptr;
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        Loader& l = *static_cast<Loader*>(info);
        l.property->init(sample, l.source->get_values_property(sample));
    }
};

struct PropertySource {
    unsigned int vertex_count = 0, polygon_count = 0;
    std::vector<RUzuzVec3<float>> positions, velocities;
    std::vector<unsigned int> counts, indices, groups;
    std::vector<CoreString> names{CoreString("a")};
    std::vector<GeometryUvMap> uv;
    std::vector<GeometryNormalMap> normals;
    std::vector<GeometryColorMap> colors;
    PolyMesh poly;
    SdsMeshBase base;
    SdsMeshGeometry geometry;
    SdsMeshMaps maps;
    SdsMesh mesh;
    std::unique_ptr<PolyMeshProperty> source;

    explicit PropertySource(FuzzBytes& in);
};

inline PropertySource::PropertySource(FuzzBytes& in)
{
    const uint8_t shape = in.next();
    const bool quads_only = shape & 1;
    vertex_count = 1 + in.next() % 24;
    polygon_count = in.next() % 16;
    for (unsigned int i = 0; i < vertex_count; ++i)
        positions.push_back(RUzuzVec3<float>(float(i % 5), float(i / 5), (in.next() % 16) * 0.125f));
    for (unsigned int p = 0; p < polygon_count; ++p) {
        const unsigned int n = quads_only ? 4 : 3 + in.next() % 4;
        counts.push_back(n);
        for (unsigned int k = 0; k < n; ++k) indices.push_back(in.next() % vertex_count);
    }
    groups.assign(counts.size(), 0);
    poly.set(view(positions), view(velocities), view(indices), view(counts), view(groups), view(names), view(uv),
             view(normals), view(colors), false, nullptr);
    base.set(vertex_count, view(indices), view(counts), view(groups), view(names), nullptr);
    const SdsMeshGeometry::InterpolationMode mode = static_cast<SdsMeshGeometry::InterpolationMode>(in.next() % 4);
    CoreArray<RUzuzVec3<float>> cage(view(positions)), motion;
    geometry.set(base, cage, motion, mode, nullptr);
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
        const unsigned int count =
            fitting ? (kind == PolyMeshProperty::TYPE_POLYGON ? polygon_count : corner_count) : in.next() % 40;
        for (unsigned int c = 0; c < count; ++c) {
            const uint8_t b = in.next();
            property_indices.push_back(b == 0xFF ? 0xFFFFFFFFu : (items ? b % (items + (b == 0xFE)) : b));
        }
    }
    const unsigned int samples = 1 + in.next() % 2;
    const RUzuzTimeSampling sampling = samples == 1 ? RUzuzTimeSampling(0.0) : RUzuzTimeSampling(samples, 0.0, 1.0);
    source = std::make_unique<PolyMeshProperty>(poly, kind, type, items, 1,
                                                static_cast<unsigned int>(property_indices.size()), CoreString("p"),
                                                sampling, true);
    if (indexed && !late_indices) source->init_indices(view(property_indices));
    for (unsigned int s = 0; s < samples; ++s) {
        std::unique_ptr<ResourceProperty> values = fuzzed_values(in, type, items);
        if (source->init(s, values.get())) values.release();
    }
    if (indexed && late_indices) source->init_indices(view(property_indices));
}

}  // namespace fuzz_sds
