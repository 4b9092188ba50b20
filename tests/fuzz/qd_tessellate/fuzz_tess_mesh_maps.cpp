// Drives TessellationMeshMaps::set and its queries with fuzzed uv and colour
// maps (indices missing, past the values or absent; fewer colours than
// vertices) over a fuzzed quad cage at levels 0 to 3, at fuzzed fragments,
// edges and map indices (past the counts too). Map data must index inside
// its values, and colours stay within 0 ... 1.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "../fuzz_bytes.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_modules/ctx_eval.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/tess_mesh_maps.h"

namespace {

// Spends the input in a fixed order: the cage comes first, then the uv and colour maps and the
// interpolation mode, and the remaining bytes drive queries. The cage and its source maps must be
// set before the tessellated base, and both before the tessellated maps. Map data is checked on
// the result and on a copy of it, while the fragment and edge queries go to the original alone.
typedef FuzzBytes Reader;
typedef RUzuzVec3<float> F3;
typedef RUzuzVec4<unsigned char> C4;
constexpr unsigned int NONE = 0xFFFFFFFFu;

// Aborts directly, so a failed condition stops the fuzzer even in builds where assert is compiled
// out.
void check(const bool& condition)
{
    if (!condition) std::abort();
}

// An index below count, one past it, or none.
unsigned int index_of(Reader& in, const unsigned int& count)
{
    const uint8_t b = in.next();
    if (b == 0xFF) return NONE;
    // With a count of 24, byte 24 gives index 24, one past the last; with a count of 0 the byte
    // passes unchanged, so no index it yields is valid.
    return count ? b % (count + 1) : b;
}

// Spans a little more than the unit range: byte 0 gives -0.1, 20 gives 0, 220 gives 1 and 255
// gives 1.175, while 0xFE is kept for NaN.
double parameter(Reader& in)
{
    const uint8_t b = in.next();
    if (b == 0xFE) return std::numeric_limits<double>::quiet_NaN();
    return double(b) / 200.0 - 0.1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core_log_quiet();
    Reader in{data, size};
    const unsigned int level = in.next() % 4;
    // Adding 1 keeps the vertex and quad arrays from being empty, and the small limits keep the
    // tessellation cheap at level 3.
    const unsigned int vertex_count = 1 + in.next() % 24;
    const unsigned int quad_count = 1 + in.next() % 12;
    std::vector<unsigned int> counts(quad_count, 4u), indices, groups(quad_count, 0u);
    for (unsigned int i = 0; i < 4 * quad_count; ++i) indices.push_back(index_of(in, vertex_count));
    std::vector<CoreString> names{CoreString("a")};
    auto view = [](std::vector<unsigned int>& v) {
        return CoreBasicArray<unsigned int>(v.data(), static_cast<unsigned int>(v.size()));
    };
    SdsMeshBase mesh;
    mesh.set(vertex_count, view(indices), view(counts), view(groups), CoreBasicArray<CoreString>(names.data(), 1),
             nullptr);

    CoreArray<GeometryUvMap> uv_maps(in.next() % 3);
    for (GeometryUvMap& map : uv_maps) {
        const unsigned int values = in.next() % 32;
        map.m_values.set_count(values);
        for (F3& v : map.m_values) v = F3(float(in.next()) / 16.0f, float(in.next()) / 16.0f, 0.0f);
        // An even byte leaves the map without indices; an odd one gives an index per quad corner,
        // even when the map has no values.
        if (in.next() & 1) {
            map.m_indices.set_count(4 * quad_count);
            for (unsigned int& i : map.m_indices) i = index_of(in, values);
        }
    }
    CoreArray<GeometryColorMap> color_maps(in.next() % 3);
    for (GeometryColorMap& map : color_maps) {
        const unsigned int values = in.next() % 32;
        map.m_values.set_count(values);
        for (C4& c : map.m_values) c = C4(in.next(), in.next(), in.next(), in.next());
        if (in.next() & 1) {
            map.m_indices.set_count(4 * quad_count);
            for (unsigned int& i : map.m_indices) i = index_of(in, values);
        }
    }
    const SdsMeshMaps::InterpolationMode mode = SdsMeshMaps::InterpolationMode(in.next() % 7);
    SdsMeshMaps source;
    source.set(mesh, CoreArray<unsigned int>(view(counts)), uv_maps, color_maps, mode, nullptr);

    TessellationMeshBase base;
    base.set(mesh, level, nullptr);
    TessellationMeshMaps maps;
    maps.set(base, source, nullptr);
    const TessellationMeshMaps copy(maps);

    const CtxEval ctx;
    const unsigned int primitives = base.get_primitive_count();
    const TessellationMeshMaps* both[2] = {&maps, &copy};
    for (const TessellationMeshMaps* m : both) {
        // The bound is inclusive, so the index just past the last map is asked for as well.
        for (unsigned int map = 0; map <= m->get_uv_map_count(); ++map) {
            CoreArray<F3> values;
            CoreArray<unsigned int> map_indices;
            if (m->get_uv_map_data(map, values, map_indices)) {
                // Four corners for each tessellated primitive, not for each quad of the cage.
                check(map_indices.get_count() == 4 * primitives);
                for (unsigned int i : map_indices) check(i == NONE || i < values.get_count());
            }
        }
        for (unsigned int map = 0; map <= m->get_color_map_count(); ++map) {
            CoreArray<C4> values;
            CoreArray<unsigned int> map_indices;
            if (m->get_color_map_data(map, values, map_indices)) {
                check(map_indices.get_count() == 4 * primitives);
                for (unsigned int i : map_indices) check(i == NONE || i < values.get_count());
            }
        }
    }
    // Each round takes seven bytes whatever their values, so the loop ends with the input.
    while (!in.done()) {
        // The factor 7 lets one byte reach primitives above 255. With 48 primitives, byte 7 gives
        // 49 % 50 = 49, which is past the end.
        const unsigned int primitive = primitives ? in.next() * 7u % (primitives + 2) : in.next();
        GeometryFragment fragment;
        fragment.set_primitive_id(primitive);
        fragment.set_uv(parameter(in), parameter(in));
        const unsigned int uv_map = in.next() % (maps.get_uv_map_count() + 2);
        const unsigned int color_map = in.next() % (maps.get_color_map_count() + 2);
        RUzuzVec3<double> uvw, du, dv;
        maps.compute_fragment_uvw(ctx, fragment, uv_map, uvw, du, dv);
        // Edges 4 and 5 do not exist on a quad and test the range handling.
        maps.compute_edge_uvw(ctx, primitive, in.next() % 6, uv_map, parameter(in), uvw);
        maps.is_primitive_uv_mapped(primitive, uv_map);
        RUzuzVec4<float> color;
        maps.compute_fragment_color(ctx, fragment, color_map, color);
        // Weights of a point inside the quad are within 0 ... 1.
        const double u = fragment.get_u(), v = fragment.get_v();
        // NaN fails these comparisons, so such points skip the check, as do those outside the
        // quad. Primitives and maps past the end do not skip it: their colour must be in range
        // too.
        if (u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)
            for (float c : {color.x, color.y, color.z, color.w}) check(c >= -1e-6f && c <= 1.0f + 1e-6f);
        maps.get_uv_map_name(uv_map);
        maps.get_color_map_name(color_map);
    }
    return 0;
}
