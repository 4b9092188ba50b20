// Drives SdsMeshBase::set with arbitrary vertex counts, corner counts,
// vertex indices (missing ones and ones past the count included) and
// shading groups, with the arrays agreeing or not. The mesh either keeps
// every invariant of a built mesh or is left empty. A built mesh then gets
// its subdivision geometry in the mode the shape picks, whose patch
// controls and tangents are all read back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../fuzz_bytes.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_subdiv/testing/sds_invariants.h"

namespace {

typedef FuzzBytes Reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core_log_quiet();
    Reader in{data, size};
    const uint8_t shape = in.next();
    const unsigned int vertex_count = in.next() % 64;
    // Bit 0: corner counts that agree with the indices; bit 1: one shading
    // group per polygon; bit 2: quads only; bits 3 and 4: the interpolation
    // mode; bit 5: motion vectors.
    const bool agree = shape & 1, grouped = shape & 2, quads = shape & 4;
    std::vector<unsigned int> counts, indices, groups;
    while (!in.done() && counts.size() < 256) {
        const unsigned int n = quads ? 4 : in.next() % 10;
        counts.push_back(n);
        const unsigned int written = agree ? n : in.next() % 10;
        for (unsigned int k = 0; k < written; ++k) {
            const uint8_t b = in.next();
            indices.push_back(b == 0xFF ? 0xFFFFFFFFu : (vertex_count ? b % (vertex_count + (b & 1)) : b));
        }
        groups.push_back(in.next() % 4);
    }
    if (!grouped && !groups.empty()) groups.pop_back();
    std::vector<CoreString> names{CoreString("a"), CoreString("b")};
    auto view = [](std::vector<unsigned int>& v) {
        return CoreBasicArray<unsigned int>(v.data(), static_cast<unsigned int>(v.size()));
    };
    SdsMeshBase mesh;
    mesh.set(vertex_count, view(indices), view(counts), view(groups),
             CoreBasicArray<CoreString>(names.data(), 2), nullptr);
    const bool empty = SdsMeshBaseProbe::quad_indices(mesh).get_count() == 0 &&
                       SdsMeshBaseProbe::subdivision(mesh) == nullptr;
    if (!empty && !sds_invariants::check(mesh, vertex_count, counts).empty()) std::abort();
    // A copy answers alike.
    SdsMeshBase copy(mesh);
    if (!empty && !sds_invariants::check(copy, vertex_count, counts).empty()) std::abort();
    if (empty) return 0;
    // Positions off any plane, so that no fan is flat by chance.
    CoreArray<RUzuzVec3<float>> positions(vertex_count), motion(shape & 32 ? vertex_count : 0);
    for (unsigned int i = 0; i < vertex_count; ++i)
        positions[i] = RUzuzVec3<float>(float(i % 8), float(i / 8), float((i * 5) % 3) * 0.25f);
    for (unsigned int i = 0; i < motion.get_count(); ++i) motion[i] = RUzuzVec3<float>(0.0f, 0.0f, 1.0f);
    SdsMeshGeometry geometry;
    geometry.set(mesh, positions, motion, SdsMeshGeometry::InterpolationMode((shape >> 3) & 3u), nullptr);
    RUzuzVec3<float> controls[16], tangents[24];
    for (unsigned int p = 0; p < geometry.get_patch_count(); ++p) {
        geometry.get_bezier_controls(p, controls);
        geometry.get_bezier_tangents(p, tangents);
    }
    return 0;
}
