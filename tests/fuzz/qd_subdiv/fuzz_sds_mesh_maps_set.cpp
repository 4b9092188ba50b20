// Drives SdsMeshBase::set and then SdsMeshMaps::set with arbitrary uv and
// colour maps (values, indices missing, past the values or of another
// count, no indices at all), any interpolation mode and corner counts that
// agree with the mesh or not; then asks every map query on every quad and
// map, and past both, of the maps and of a copy. Nothing may read outside
// the arrays (ASan) and uvs of unmapped quads are zero.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../fuzz_bytes.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_subdiv/sds_mesh_maps.h"

namespace {

typedef FuzzBytes Reader;

unsigned int index_from(const uint8_t& b, const unsigned int& count)
{
    if (b == 0xFF) return 0xFFFFFFFFu;
    return count ? b % (count + 2) : b;  // a few past the count
}

// Corner indices of a map: one per corner, or another count, or none.
CoreArray<unsigned int> map_indices(Reader& in, const unsigned int& corners, const unsigned int& values)
{
    const uint8_t shape = in.next();
    unsigned int count = corners;
    if (shape % 8 == 0) count = 0;
    else if (shape % 8 == 1) count = in.next() % 40;
    CoreArray<unsigned int> out(count);
    for (unsigned int i = 0; i < count; ++i) out[i] = index_from(in.next(), values);
    return out;
}

void query(const SdsMeshMaps& maps, const unsigned int& quads, const unsigned int& uv_count,
           const unsigned int& color_count, const double& u, const double& v)
{
    const CtxEval ctx;
    for (unsigned int q = 0; q < quads + 2; ++q) {
        GeometryFragment fragment;
        fragment.set_primitive_id(q);
        fragment.set_uv(u, v);
        for (unsigned int m = 0; m < uv_count + 2; ++m) {
            RUzuzVec3<double> uvw, du, dv, edge;
            maps.compute_fragment_uvw(ctx, fragment, m, uvw, du, dv);
            const bool mapped = maps.is_primitive_uv_mapped(q, m);
            if (!mapped && (uvw.x != 0.0 || uvw.y != 0.0 || uvw.z != 0.0 || du.x != 0.0 || dv.x != 0.0)) std::abort();
            for (unsigned int e = 0; e < 5; ++e) maps.compute_edge_uvw(ctx, q, e, m, u, edge);
        }
        for (unsigned int m = 0; m < color_count + 2; ++m) {
            RUzuzVec4<float> color;
            maps.compute_fragment_color(ctx, fragment, m, color);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core_log_quiet();
    Reader in{data, size};
    const uint8_t shape = in.next();
    const unsigned int vertex_count = in.next() % 32;
    // Bit 0: quads only; bit 1: the maps get the mesh's corner counts.
    const bool quads = shape & 1, same_counts = shape & 2;
    const unsigned int polygon_count = in.next() % 24;
    std::vector<unsigned int> counts, indices;
    for (unsigned int p = 0; p < polygon_count; ++p) {
        const unsigned int n = quads ? 4 : in.next() % 8;
        counts.push_back(n);
        // Now and then one past the vertices: the mesh is then left empty.
        for (unsigned int k = 0; k < n; ++k) {
            const uint8_t b = in.next();
            indices.push_back(b == 0xFF ? 0xFFFFFFFFu : (vertex_count ? b % (vertex_count + (b == 0xFE)) : b));
        }
    }
    std::vector<unsigned int> groups(counts.size(), 0);
    std::vector<CoreString> names{CoreString("a")};
    SdsMeshBase mesh;
    mesh.set(vertex_count, CoreBasicArray<unsigned int>(indices.data(), static_cast<unsigned int>(indices.size())),
             CoreBasicArray<unsigned int>(counts.data(), static_cast<unsigned int>(counts.size())),
             CoreBasicArray<unsigned int>(groups.data(), static_cast<unsigned int>(groups.size())),
             CoreBasicArray<CoreString>(names.data(), 1), nullptr);

    CoreArray<unsigned int> map_counts(CoreBasicArray<unsigned int>(counts.data(), static_cast<unsigned int>(counts.size())));
    if (!same_counts && !map_counts.is_empty()) map_counts[in.next() % map_counts.get_count()] = in.next() % 6;
    unsigned int corners = 0;
    for (const unsigned int& n : map_counts) corners += n;

    const unsigned int uv_count = in.next() % 3, color_count = in.next() % 3;
    CoreArray<GeometryUvMap> uvs(uv_count);
    for (GeometryUvMap& map : uvs) {
        const unsigned int values = in.next() % 40;
        map.m_values.set_count(values);
        for (RUzuzVec3<float>& value : map.m_values)
            value = RUzuzVec3<float>((in.next() - 128) / 16.0f, (in.next() - 128) / 16.0f, 0.0f);
        map.m_indices = map_indices(in, corners, values);
    }
    CoreArray<GeometryColorMap> colors(color_count);
    for (GeometryColorMap& map : colors) {
        const unsigned int values = in.next() % 40;
        map.m_values.set_count(values);
        for (RUzuzVec4<unsigned char>& value : map.m_values)
            value = RUzuzVec4<unsigned char>(in.next(), in.next(), in.next(), 255);
        map.m_indices = map_indices(in, corners, values);
    }
    const SdsMeshMaps::InterpolationMode mode = static_cast<SdsMeshMaps::InterpolationMode>(int(in.next() % 10) - 1);
    const double u = in.next() / 255.0, v = in.next() / 255.0;

    SdsMeshMaps maps;
    maps.set(mesh, map_counts, uvs, colors, mode, nullptr);
    const unsigned int quad_count = corners;  // as many as the mesh has, or more: the queries check
    query(maps, quad_count, uv_count, color_count, u, v);
    const SdsMeshMaps copy(maps);
    query(copy, quad_count, uv_count, color_count, u, v);
    (void)maps.get_memory_size();
    return 0;
}
