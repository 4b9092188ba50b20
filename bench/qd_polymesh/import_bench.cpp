// Obj::load against tinyobj::LoadObj on one OBJ of 10^6 quads with uvs and
// normals (a 1000 x 1000 grid), each followed by the same PolyMesh::set on
// what it read. The file lives in a fresh temporary folder.

#include <benchmark/benchmark.h>

#include <tiny_obj_loader.h>

#include <cstdio>
#include <string>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_obj_format/obj.h"
#include "qd_polymesh/poly_mesh.h"

#include "bench_report/bench_report.h"

namespace {

// Writes one large grid OBJ to disk and times two loaders on it, each ending in the same kind of
// mesh build. make_file must succeed before the benchmarks run, because it sets the path and
// folder strings that they read. The peer's output needs an extra conversion into our array types,
// and that conversion is part of its measured time. All arrays are made anew in each iteration, so
// allocation counts on both sides.
constexpr unsigned int s_side = 1000;
std::string s_path;
std::string s_folder;

// Returns false if the folder is invalid or the file cannot be opened or closed; main then stops
// before any benchmark runs.
bool make_file(const CoreTempFolder& folder)
{
    if (!folder.is_valid()) return false;
    s_folder = folder.get_path();
    s_path = folder.get_file("grid.obj");
    FILE* out = std::fopen(s_path.c_str(), "w");
    if (!out) return false;
    // Vertices per side, one more than quads: 1001 * 1001 = 1002001 positions and as many uvs.
    const unsigned int n = s_side + 1;
    // The row-by-row order has to match the index formula of the faces. Heights repeat in 17 small
    // steps: x = 1, y = 1 gives 20 % 17 = 3, so z = 0.003.
    for (unsigned int y = 0; y < n; ++y)
        for (unsigned int x = 0; x < n; ++x)
            std::fprintf(out, "v %.6f %.6f %.6f\n", x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 13) % 17));
    for (unsigned int y = 0; y < n; ++y)
        for (unsigned int x = 0; x < n; ++x) std::fprintf(out, "vt %.6f %.6f\n", double(x) / s_side, double(y) / s_side);
    // All corners share this single normal, hence the constant 1 at the end of each face corner.
    // No material library is named, so the peer finds no definition for the material.
    std::fprintf(out, "vn 0 0 1\nusemtl grid\n");
    for (unsigned int y = 0; y < s_side; ++y)
        for (unsigned int x = 0; x < s_side; ++x) {
            // OBJ indices start at 1, hence the + 1. The first quad is 1, 2, 1003, 1002. Position
            // and uv share an index because both were written in the same order.
            const unsigned int a = y * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
            std::fprintf(out, "f %u/%u/1 %u/%u/1 %u/%u/1 %u/%u/1\n", a, a, b, b, c, c, d, d);
        }
    // fclose flushes what is still buffered, so a failure in that last write makes the function
    // return false.
    return std::fclose(out) == 0;
}

void BM_obj_load(benchmark::State& state)
{
    for (auto _ : state) {
        CoreArray<RUzuzVec3<float>> positions;
        CoreArray<unsigned int> indices, counts, groups;
        CoreArray<CoreString> names;
        CoreArray<GeometryUvMap> uvs;
        CoreArray<GeometryNormalMap> normals;
        CoreArray<GeometryColorMap> colors;
        ResourceImportData* data = nullptr;
        if (!Obj::load(CoreString(s_path.c_str()), positions, indices, counts, groups, names, uvs, normals, colors,
                       data, nullptr))
            state.SkipWithError("Obj::load failed");
        PolyMesh mesh;
        mesh.set(positions, CoreBasicArray<RUzuzVec3<float>>(), indices, counts, groups, names, uvs, normals, colors,
                 false, nullptr);
        benchmark::DoNotOptimize(mesh.get_primitive_count());
    }
}

// The peer's result turned into the same arrays, then the same build.
void BM_tinyobj_load(benchmark::State& state)
{
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // The final false turns triangulation off. The faces stay quads, so both loaders pass the
        // same kind of polygons to PolyMesh::set.
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, s_path.c_str(), s_folder.c_str(), false))
            state.SkipWithError("tinyobj::LoadObj failed");
        CoreArray<RUzuzVec3<float>> positions(unsigned(attrib.vertices.size() / 3));
        for (unsigned int i = 0; i < positions.get_count(); ++i)
            positions[i] = RUzuzVec3<float>(attrib.vertices[3 * i], attrib.vertices[3 * i + 1], attrib.vertices[3 * i + 2]);
        CoreArray<unsigned int> indices, counts, groups;
        CoreArray<GeometryUvMap> uvs(1);
        CoreArray<GeometryNormalMap> normals(1);
        uvs[0].m_name = "uv";
        uvs[0].m_values.set_count(unsigned(attrib.texcoords.size() / 2));
        // The peer stores two floats per uv while our map holds three, so the third is set to
        // zero.
        for (unsigned int i = 0; i < uvs[0].m_values.get_count(); ++i)
            uvs[0].m_values[i] = RUzuzVec3<float>(attrib.texcoords[2 * i], attrib.texcoords[2 * i + 1], 0.0f);
        normals[0].m_name = "normals";
        normals[0].m_values.set_count(unsigned(attrib.normals.size() / 3));
        for (unsigned int i = 0; i < normals[0].m_values.get_count(); ++i)
            normals[0].m_values[i] =
                RUzuzVec3<float>(attrib.normals[3 * i], attrib.normals[3 * i + 1], attrib.normals[3 * i + 2]);
        // Summing over the shapes first lets each array be sized once, here to 4000000 corners and
        // 1000000 faces.
        size_t corner_total = 0, face_total = 0;
        for (const tinyobj::shape_t& shape : shapes) {
            corner_total += shape.mesh.indices.size();
            face_total += shape.mesh.num_face_vertices.size();
        }
        indices.set_count(unsigned(corner_total));
        uvs[0].m_indices.set_count(unsigned(corner_total));
        normals[0].m_indices.set_count(unsigned(corner_total));
        counts.set_count(unsigned(face_total));
        groups.set_count(unsigned(face_total));
        // These cursors run on across shapes, so the shapes are joined one after another in the
        // flat arrays.
        unsigned int corner = 0, face = 0;
        for (const tinyobj::shape_t& shape : shapes) {
            for (const tinyobj::index_t& i : shape.mesh.indices) {
                // The peer's indices are already zero-based. It marks an absent uv or normal with
                // -1, which would wrap to a huge unsigned value, but the generated file gives all
                // three indices at each corner.
                indices[corner] = unsigned(i.vertex_index);
                uvs[0].m_indices[corner] = unsigned(i.texcoord_index);
                normals[0].m_indices[corner++] = unsigned(i.normal_index);
            }
            for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
                counts[face] = shape.mesh.num_face_vertices[f];
                // A face without a known material has id -1 and goes to group 0, the only group
                // that has a name below.
                groups[face++] = unsigned(shape.mesh.material_ids[f] < 0 ? 0 : shape.mesh.material_ids[f]);
            }
        }
        CoreArray<CoreString> names(1);
        names[0] = "grid";
        PolyMesh mesh;
        mesh.set(positions, CoreBasicArray<RUzuzVec3<float>>(), indices, counts, groups, names, uvs, normals,
                 CoreBasicArray<GeometryColorMap>(), false, nullptr);
        benchmark::DoNotOptimize(mesh.get_primitive_count());
    }
}

// Three iterations are fixed because one pass already reads a million faces.
BENCHMARK(BM_obj_load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_tinyobj_load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_report::RatioReporter reporter("polymesh_import");
    reporter.add_pair("obj_1m", "BM_obj_load", "BM_tinyobj_load");
    {
        // The folder object must live through the whole run, since both loaders open the file
        // again in each iteration.
        const CoreTempFolder folder("qd_polymesh_bench_");
        if (!make_file(folder)) {
            std::fprintf(stderr, "cannot write the 10^6-face OBJ\n");
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
