// Refines arbitrary cages (faces of 0 to 6 corners, indices past the
// vertices, odd and non-finite creases, groups past the names, uv and
// colour maps of every shape, levels 0 to 12) and reads the result back:
// every stored index stays within what it indexes, and copies, new values
// through the refiner and destruction stay sound.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "qd_base/testing/core_log_quiet.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_osd_mesh/osd_mesh_records.h"
#include "fuzz_osd_bytes.h"

namespace {

// Aborts by itself instead of using `assert`, so the checks also hold in builds that define
// `NDEBUG`; the fuzzer records the abort as a crash.
void check(const bool& ok)
{
    if (!ok) std::abort();
}

// Reads a mesh only through its getters, so it serves the first build, the copy and the update
// target alike. `indices` is reused as the output of each getter, and each check therefore has to
// run before the next getter call.
void read_back(const OsdMesh& mesh)
{
    const uint32_t vertices = mesh.get_vertex_count();
    CoreArray<unsigned int> indices;
    mesh.get_primitive_indices(indices);
    check(indices.get_count() == mesh.get_primitive_index_count());
    for (const unsigned int& i : indices) check(i < vertices);
    for (uint32_t p = 0; p < mesh.get_primitive_count(); ++p)
        check(mesh.get_primitive_shading_group_index(p) < mesh.get_shading_group_names().get_count());
    CoreArray<RUzuzVec3<float>> uvs;
    for (uint32_t m = 0; m < mesh.get_uv_map_count(); ++m) {
        check(mesh.get_uv_map_data(m, uvs, indices));
        // `NO_INDEX` is let through first, because it marks an entry that refers to no value and
        // need not lie below the count.
        for (const unsigned int& i : indices) check(i == OsdMesh::NO_INDEX || i < uvs.get_count());
    }
    CoreArray<RUzuzVec4<unsigned char>> colors;
    for (uint32_t m = 0; m < mesh.get_color_map_count(); ++m) {
        check(mesh.get_color_map_data(m, colors, indices));
        for (const unsigned int& i : indices) check(i == OsdMesh::NO_INDEX || i < colors.get_count());
    }
    // The results are dropped; the two calls are made for the reads they do over the mesh's data.
    mesh.get_bbox();
    mesh.get_memory_size();
}

} // namespace

// All choices are drawn in sequence from one byte reader, so adding or moving a draw changes what
// existing corpus inputs mean. The reader returns zeros once it runs out: empty input gives level
// 0, no vertices and no faces, and still runs to the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initialiser silences the log once per process, and the comma expression gives it
    // a value to store.
    static const bool quiet = (core_log_quiet(CoreLogHandler::LEVEL_DEBUG), true);
    (void)quiet;
    Bytes in(data, size);
    const uint32_t level = in.below(13);
    const uint32_t vertex_count = in.below(40);
    const uint32_t face_count = in.below(24);
    std::vector<uint32_t> counts(face_count), indices;
    // Each count is followed by that many indices, so at this point the indices add up: faces of 3
    // and 4 corners give seven.
    for (uint32_t& n : counts) {
        n = in.below(7);
        for (uint32_t k = 0; k < n; ++k) indices.push_back(in.index(vertex_count));
    }
    if (in.below(8) == 0 && !indices.empty()) indices.pop_back();  // counts that do not add up
    // Keep the refinements the mesh accepts small enough to fuzz quickly; with
    // QD_FUZZ_WIDE set (scripts/fuzz runs that mode too) every level is fed,
    // bounded by a refinement memory limit of 64 MB.
    static const bool wide = [] {
        if (!std::getenv("QD_FUZZ_WIDE")) return false;
        OsdMesh::set_refine_memory_limit(64ull << 20);
        return true;
    }();
    // Each level multiplies the work by about four, so the corners times 4^level are held to
    // 16384. Four corners pass at level 6 (4 << 12 is 16384) and are dropped at level 7. Levels 0,
    // 11 and 12 skip this estimate.
    if (!wide && level >= 1 && level <= 10 && (uint64_t(indices.size()) << (2 * level)) > (1u << 14)) return 0;

    std::vector<RUzuzVec3<float>> positions(vertex_count), velocities;
    for (RUzuzVec3<float>& p : positions) p = RUzuzVec3<float>(in.number(), in.number(), in.number());
    if (in.below(2)) velocities.assign(vertex_count, RUzuzVec3<float>(0.0f, 1.0f, 0.0f));
    std::vector<int32_t> creases;
    std::vector<float> sharpness;
    // Each crease is a pair of vertex indices with one sharpness. The index 0xFFFFFFFF becomes -1
    // in the signed array, so negative indices are fed as well.
    for (uint32_t c = in.below(5); c > 0; --c) {
        creases.push_back(int32_t(in.index(vertex_count)));
        creases.push_back(int32_t(in.index(vertex_count)));
        sharpness.push_back(in.number());
    }
    // One extra index leaves the last crease without a partner.
    if (in.below(8) == 0) creases.push_back(0);
    const uint32_t name_count = in.below(4);
    CoreArray<CoreString> names(name_count);
    std::vector<uint32_t> groups(face_count);
    // The group may equal `name_count`, one past the last name: two names allow groups 0, 1 and 2.
    for (uint32_t& g : groups) g = in.below(name_count + 1);
    if (in.below(8) == 0 && !groups.empty()) groups.pop_back();

    std::vector<GeometryUvMap> uv_maps(in.below(3));
    std::vector<GeometryColorMap> color_maps(in.below(3));
    // Shape 0 leaves the map without indices, shape 1 gives it up to 29 whatever the cage, and
    // shapes 2 and 3 give one for each face corner. Indices are drawn against the map's own value
    // count, so some point past it.
    auto fill = [&](auto& map, auto value) {
        const uint32_t values = in.below(3) == 0 ? vertex_count : in.below(40);
        map.m_values.set_count(values);
        for (uint32_t i = 0; i < values; ++i) map.m_values[i] = value();
        const uint32_t shape = in.below(4);
        const uint32_t n = shape == 0 ? 0 : shape == 1 ? in.below(30) : uint32_t(indices.size());
        map.m_indices.set_count(n);
        for (uint32_t i = 0; i < n; ++i) map.m_indices[i] = in.index(values);
    };
    for (GeometryUvMap& map : uv_maps)
        fill(map, [&] { return RUzuzVec3<float>(in.number(), in.number(), in.number()); });
    for (GeometryColorMap& map : color_maps)
        fill(map, [&] { return RUzuzVec4<unsigned char>(in.byte(), in.byte(), in.byte(), in.byte()); });

    OsdMeshTopology topology;
    topology.set(array(counts), array(indices), array(creases), array(sharpness), array(groups),
                 in.below(8) ? &names : nullptr, in.below(4), in.below(3), nullptr);
    GeometryPointCloud cloud(0);
    cloud.init(vertex_count, vertex_count ? positions.data() : nullptr, nullptr,
               velocities.empty() ? nullptr : velocities.data());
    OsdMeshGeometry geometry;
    geometry.set(cloud, nullptr);
    OsdMeshMaps maps;
    maps.set(array(uv_maps), array(color_maps), array(counts), in.below(7), nullptr);

    auto mesh = std::make_unique<OsdMesh>();
    mesh->set_subdivide(level, &topology, &geometry, &maps, nullptr, nullptr);
    read_back(*mesh);
    {
        // The copy is refined again and `target` is filled from the original while both are alive;
        // the block then destroys them. What follows would show whether the original depended on
        // state that went with them.
        OsdMesh copy(*mesh);
        read_back(copy);
        copy.subdivide(&geometry);
        read_back(copy);
        OsdMesh target;
        mesh->update_subdivide(&geometry, &maps, &target);
        read_back(target);
    }
    // The second build runs on a mesh that already holds a result, so it covers replacing old data
    // as well as filling an empty mesh.
    mesh->set_subdivide(level, &topology, &geometry, &maps, nullptr, nullptr);
    read_back(*mesh);
    return 0;
}
