// Drives TessellationMeshBase::set with fuzzed quad cages (missing corners,
// corners past the vertex count, repeated corners, edges of any number of
// quads; optionally other polygons, so that the base is subdivided once)
// at levels 0 to 40. The base either holds 32-bit counts and indices that
// agree with each other, computed again here in 64 bits, or is empty.
// Levels whose tessellation fits 32 bits but not the fuzzer's memory are
// lowered until it does.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../fuzz_bytes.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/testing/tess_probe.h"

namespace {

typedef FuzzBytes Reader;

constexpr unsigned int NONE = 0xFFFFFFFFu;

void check(const bool& condition)
{
    if (!condition) std::abort();
}

// The tessellation's vertex and index counts at an effective level, in 64 bits.
unsigned long long size_at(const SdsMeshBase& mesh, const unsigned int& level)
{
    if (level >= 32) return ~0ull;
    const unsigned long long s = (1ull << level) + 1, m = s - 2;
    const unsigned long long patches = mesh.get_quad_indices().get_count() / 4;
    return mesh.get_vertex_count() + s * s + 4 * patches * m + patches * (m * m + s * s + 4 * (s - 1) * (s - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core_log_quiet();
    Reader in{data, size};
    const uint8_t shape = in.next();
    unsigned int level = in.next() % 41;
    const unsigned int vertex_count = in.next() % 64;
    const bool quads = !(shape & 1);
    std::vector<unsigned int> counts, indices, groups;
    while (!in.done() && counts.size() < 256) {
        const unsigned int n = quads ? 4 : 3 + in.next() % 4;
        counts.push_back(n);
        for (unsigned int k = 0; k < n; ++k) {
            const uint8_t b = in.next();
            indices.push_back(b == 0xFF ? NONE : (vertex_count ? b % (vertex_count + (b & 1)) : b));
        }
        groups.push_back(in.next() % 3);
    }
    std::vector<CoreString> names{CoreString("a"), CoreString("b"), CoreString("c")};
    auto view = [](std::vector<unsigned int>& v) {
        return CoreBasicArray<unsigned int>(v.data(), static_cast<unsigned int>(v.size()));
    };
    SdsMeshBase mesh;
    mesh.set(vertex_count, view(indices), view(counts), view(groups), CoreBasicArray<CoreString>(names.data(), 3),
             nullptr);
    const unsigned int below = mesh.get_base_tessellation_level() ? 1u : 0u;
    // Refused levels (past 32 bits) cost nothing; others must fit memory.
    auto effective = [&](const unsigned int& l) { return (l == 0 ? 1u : l) - below; };
    // Surely refused: from L = 16 on, or four indices per primitive past
    // 32 bits (the primitive count depends on the patch count alone).
    const unsigned long long patch_count = mesh.get_quad_indices().get_count() / 4;
    const bool refused = effective(level) >= 16 || (4ull * patch_count << (2 * effective(level))) > 0xFFFFFFFFull;
    while (!refused && level > 1 && size_at(mesh, effective(level)) > (1ull << 18)) --level;

    TessellationMeshBase base;
    base.set(mesh, level, nullptr);
    typedef TessellationMeshBaseProbe Probe;
    const TessellationMeshBase::PatchesTopology& t = Probe::topology(base);
    const unsigned int patches = base.get_patch_count();
    if (base.get_sample_count() == 0) {
        // Refused: empty.
        check(patches == 0 && base.get_primitive_count() == 0 && Probe::vertex_count(base) == 0);
        return 0;
    }
    const unsigned long long s = base.get_sample_count(), m = s - 2;
    check(s == (1ull << effective(level)) + 1);
    check(t.edge_vertices_offset == mesh.get_vertex_count());
    check(t.patch_vertices_offset == t.edge_vertices_offset + t.edge_count * m);
    const unsigned long long vertices = t.patch_vertices_offset + t.valid_patch_count * m * m;
    check(vertices == Probe::vertex_count(base));
    check(base.get_patch_primitive_count() == (s - 1) * (s - 1));
    check(Probe::slots(base).get_count() == (patches ? s * s : 0));
    check(t.patch_corner_indices.get_count() == 4 * patches && t.patch_edge_indices.get_count() == 4 * patches);
    unsigned int next_inner = 0;
    for (unsigned int p = 0; p < patches; ++p) {
        bool valid = true;
        for (unsigned int k = 0; k < 4; ++k)
            valid = valid && t.patch_corner_indices[4 * p + k] < mesh.get_vertex_count();
        check(t.patch_inner_indices[p] == (valid ? next_inner : NONE));
        if (valid) ++next_inner;
        for (unsigned int k = 0; k < 4; ++k) {
            const unsigned int e = t.patch_edge_indices[4 * p + k];
            check(e == NONE || e < t.edge_count);
            if (valid) check(e != NONE);
        }
    }
    check(next_inner == t.valid_patch_count);
    CoreArray<unsigned int> primitive_indices;
    base.get_primitive_indices(primitive_indices);
    check(primitive_indices.get_count() == 4ull * patches * base.get_patch_primitive_count());
    for (unsigned int i = 0; i < primitive_indices.get_count(); ++i)
        check(primitive_indices[i] == NONE || primitive_indices[i] < vertices);
    unsigned int v[4], g[4];
    check(!Probe::primitive(base, base.get_primitive_count(), v, g));
    return 0;
}
