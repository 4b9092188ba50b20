// Writes a polygon and a subdivision mesh of arrays drawn from the input
// (counts, indices, UV, normal and velocity sizes and values, creases, a
// face set; any of them broken), over one to three samples, then changes a
// few bytes of the file the input names, and reads it back through every
// mesh reader. Nothing may crash, throw or read out of bounds, and what a
// reader answers true with must hold together (indices inside the arrays
// they index).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../fuzz_bytes.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

// Turns the input bytes into two meshes, writes them to a temporary archive, damages that file and
// checks what the mesh readers report. The bytes are consumed strictly in order: the read time
// first, then the samples, the face set, the extra UV set, and last the file changes. The archive
// must be closed before it is damaged, and damaged before it is read. Readers may refuse a file,
// but arrays they accept must agree in size and index range, or the run aborts. The archive
// manager is shared across runs, so each run ends by checking that nothing of the file stays
// cached.
const std::string& input_path()
{
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_alembic_io_mesh_" + std::to_string(getpid()) +
               ".abc";
    }();
    return path;
}

// Small counts, sometimes negative, sometimes far too large.
int32_t draw_count(FuzzBytes& in)
{
    // The two special bytes are tested before the remainder is taken; the rest give 0 to 8, for
    // example 13 gives 4.
    const uint8_t b = in.next();
    if (b == 0xFF) return int32_t(0x7FFFFFFF);
    if (b == 0xFE) return -1;
    return int32_t(b % 9);
}

// Gives -4 to 251, so indices can be negative or lie well past the small arrays drawn here.
int32_t draw_index(FuzzBytes& in) { return int32_t(in.next()) - 4; }

// Draws the length first, from 0 to most inclusive, then one byte for each value.
std::vector<int32_t> draw_ints(FuzzBytes& in, unsigned int most, bool counts)
{
    std::vector<int32_t> values(in.next() % (most + 1));
    for (int32_t& v : values) v = counts ? draw_count(in) : draw_index(in);
    return values;
}

// Covers -8.0 to 7.9375 in steps of 1/16; byte 160 gives 2.0.
float draw_float(FuzzBytes& in) { return float(int(in.next()) - 128) / 16.0f; }

// The arrays of one time sample. Their lengths are drawn independently, so counts need not add up
// to indices, nor velocities match points.
struct MeshSample {
    std::vector<G::V3f> points, velocities;
    std::vector<int32_t> indices, counts, crease_indices, crease_lengths;
    std::vector<float> crease_sharpnesses;
    G::OV2fGeomParam::Sample uvs;
    G::ON3fGeomParam::Sample normals;
};

// The order of the draws decides what each input byte means, so moving or adding one changes what
// a saved input produces.
MeshSample draw_sample(FuzzBytes& in)
{
    MeshSample s;
    s.points.resize(in.next() % 12);
    // Braces evaluate left to right, so x, y and z take their bytes in a fixed order.
    for (G::V3f& p : s.points) p = {draw_float(in), draw_float(in), draw_float(in)};
    s.velocities.resize(in.next() % 12);
    for (G::V3f& v : s.velocities) v = {draw_float(in), 0.0f, 0.0f};
    s.counts = draw_ints(in, 6, true);
    s.indices = draw_ints(in, 24, false);
    s.uvs.vals.resize(in.next() % 16);
    for (auto& uv : s.uvs.vals) uv = {draw_float(in), draw_float(in)};
    s.uvs.indices.resize(in.next() % 24);
    // A negative draw wraps to a huge unsigned index: -1 becomes 4294967295.
    for (uint32_t& i : s.uvs.indices) i = uint32_t(draw_index(in));
    s.uvs.scope = G::kFacevaryingScope;
    s.normals.vals.resize(in.next() % 16);
    for (auto& n : s.normals.vals) n = {draw_float(in), draw_float(in), 1.0f};
    s.normals.indices.resize(in.next() % 24);
    for (uint32_t& i : s.normals.indices) i = uint32_t(draw_index(in));
    s.normals.scope = G::kFacevaryingScope;
    s.crease_indices = draw_ints(in, 8, false);
    s.crease_lengths = draw_ints(in, 4, true);
    s.crease_sharpnesses.resize(in.next() % 4);
    for (float& v : s.crease_sharpnesses) v = draw_float(in);
    return s;
}

// Returns false if the writer throws, and the caller then drops the input. The archive and its
// objects live inside the try, so they are closed by the time the file is reopened.
bool write_meshes(FuzzBytes& in)
{
    try {
        Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), input_path());
        const std::vector<double> times = {0.0, 1.0, 2.0};
        const uint32_t sampling =
            archive.addTimeSampling(Abc::TimeSampling(Abc::TimeSamplingType(Abc::TimeSamplingType::kAcyclic), times));
        G::OPolyMesh mesh(archive.getTop(), "m", sampling);
        G::OSubD subdiv(archive.getTop(), "s", sampling);
        // One to three samples, so there is never a sample without one of the three times above.
        const unsigned int samples = 1 + in.next() % 3;
        for (unsigned int k = 0; k < samples; ++k) {
            // Both meshes are written from the same draw, and s stays alive until both set calls
            // have returned.
            const MeshSample s = draw_sample(in);
            G::OPolyMeshSchema::Sample p(s.points, s.indices, s.counts, s.uvs, s.normals);
            p.setVelocities(s.velocities);
            mesh.getSchema().set(p);
            G::OSubDSchema::Sample d(s.points, s.indices, s.counts);
            d.setCreases(s.crease_indices, s.crease_lengths, s.crease_sharpnesses);
            d.setVelocities(s.velocities);
            d.setUVs(s.uvs);
            subdiv.getSchema().set(d);
        }
        const std::vector<int32_t> faces = draw_ints(in, 8, false);
        mesh.getSchema().createFaceSet("set").getSchema().set(G::OFaceSetSchema::Sample(faces));
        subdiv.getSchema().createFaceSet("set").getSchema().set(G::OFaceSetSchema::Sample(faces));
        G::OV2fGeomParam::Sample st;
        st.vals.resize(in.next() % 8, {0.5f, 0.5f});
        st.indices.resize(in.next() % 16);
        for (uint32_t& i : st.indices) i = uint32_t(draw_index(in));
        // The parameter is declared indexed only when indices were drawn, so both forms get
        // written.
        G::OV2fGeomParam(mesh.getSchema().getArbGeomParams(), "st", !st.indices.empty(), G::kFacevaryingScope)
            .set(st);
    } catch (...) {
        return false;
    }
    return true;
}

// A few bytes of the written file changed where the input says.
void mutate_file(FuzzBytes& in)
{
    // This mode changes bytes in place; a plain write mode would empty the file first.
    FILE* file = std::fopen(input_path().c_str(), "r+b");
    if (!file) return;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    const unsigned int changes = in.next() % 4;
    for (unsigned int c = 0; c < changes && size > 0; ++c) {
        // Two bytes reach offsets up to 65535 and the remainder keeps them inside the file: 5000
        // in a file of 1200 bytes becomes 200. The loop condition rules out a zero size, which
        // can't be divided by.
        const long at = long(in.next() | (unsigned(in.next()) << 8)) % size;
        const uint8_t value = in.next();
        std::fseek(file, at, SEEK_SET);
        std::fwrite(&value, 1, 1, file);
    }
    std::fclose(file);
}

// Aborts directly, so the checks stay active in builds that define NDEBUG, where assert would
// vanish.
void check(bool holds)
{
    if (!holds) std::abort();
}

// One index per polygon vertex (or none), each naming a value.
template <class MAP>
void check_map(const MAP& map, const unsigned int& corners)
{
    check(map.m_indices.is_empty() || map.m_indices.get_count() == corners);
    for (unsigned int k = 0; k < map.m_indices.get_count(); ++k) check(map.m_indices[k] < map.m_values.get_count());
}

// Reads one mesh by both routes: the loads that take the file list, and the calls on an open
// archive handle. Results are checked only where a reader answered true, as a damaged file may be
// refused.
void read_mesh(const AbcFileList& files, const char* name, const double& t)
{
    CoreArray<RUzuzVec3<float>> positions, velocities;
    CoreArray<unsigned int> indices, counts, groups;
    CoreArray<CoreString> group_names;
    CoreArray<GeometryUvMap> uv_maps;
    CoreArray<GeometryNormalMap> normal_maps;
    CoreVector<CoreString> properties;
    if (AbcInput::load_mesh(files, name, t, positions, velocities, indices, counts, groups, group_names, uv_maps,
                            normal_maps, properties, nullptr)) {
        // The sum is wider than the counts so that it can't wrap into a false match: two counts of
        // 2147483648 would add up to 0 in 32 bits.
        unsigned long long sum = 0;
        for (unsigned int p = 0; p < counts.get_count(); ++p) sum += counts[p];
        check(sum == indices.get_count());
        for (unsigned int k = 0; k < indices.get_count(); ++k) check(indices[k] < positions.get_count());
        // Each polygon has one group number, and that number must name an entry in group_names.
        check(groups.get_count() == counts.get_count());
        for (unsigned int p = 0; p < groups.get_count(); ++p) check(groups[p] < group_names.get_count());
        for (unsigned int m = 0; m < uv_maps.get_count(); ++m)
            check_map(uv_maps[m], indices.get_count());
        for (unsigned int m = 0; m < normal_maps.get_count(); ++m)
            check_map(normal_maps[m], indices.get_count());
    }
    CoreVector<CoreString> names;
    CoreArray<int> crease_indices, crease_lengths;
    CoreArray<float> sharpnesses;
    // The result is ignored on purpose of coverage only; the next call gets the same arrays again,
    // possibly already filled.
    AbcInput::load_mesh_subdiv(files, name, t, names, crease_indices, sharpnesses);
    if (AbcInput::load_mesh_subdiv(files, name, t, names, crease_indices, crease_lengths, sharpnesses)) {
        unsigned long long sum = 0;
        for (unsigned int c = 0; c < crease_lengths.get_count(); ++c) {
            // The sign is tested before the cast below, which would turn -1 into a huge length.
            check(crease_lengths[c] >= 0);
            sum += unsigned(crease_lengths[c]);
        }
        // Lengths without any crease indices are accepted; if there are indices, the lengths must
        // use up all of them.
        check(crease_indices.is_empty() || sum == crease_indices.get_count());
    }

    const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    AbcDeformationHeader header;
    // The evaluations below run only once the header has been read from this handle.
    if (AbcInput::get_mesh_deformation_header(*handle, name, header)) {
        CoreArray<RUzuzVec3<float>> p, v;
        AbcInput::evaluate_mesh_deformation(*handle, t, p, v, false);
        // Without the last flag there must be one velocity per position; the call after this one
        // reuses the filled arrays, and its sizes are not compared.
        check(p.get_count() == v.get_count());
        AbcInput::evaluate_mesh_deformation(*handle, t, p, v, true);
        CoreArray<GeometryNormalMap> normals;
        AbcInput::evaluate_mesh_normals(*handle, t, normals);
        for (unsigned int m = 0; m < normals.get_count(); ++m)
            for (unsigned int k = 0; k < normals[m].m_indices.get_count(); ++k)
                check(normals[m].m_indices[k] < normals[m].m_values.get_count());
        RUzuzTimeSampling sampling;
        AbcInput::get_mesh_sampling(*handle, t - 1.0, t + 1.0, sampling);
    }
    // The archive is released while the handle still exists; the unique_ptr keeps ownership and
    // deletes the handle on return.
    AbcInput::release_archive(handle.get());
    CoreArray<RUzuzVec3<float>> p, v;
    // These loads come after the release, so they have to reach the file without the handle above.
    AbcInput::load_mesh_deformation(files, name, t, p, v, false);
    CoreArray<GeometryNormalMap> normals;
    AbcInput::load_mesh_normals(files, name, t, normals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initializer runs once per process, so the log level and AbcInput are set up before
    // the first input and not again.
    static const bool installed = [] {
        core_log_quiet(CoreLogHandler::LEVEL_WARNING);
        AbcInput::init(nullptr);
        return true;
    }();
    (void)installed;
    FuzzBytes in{data, size};
    // Gives -2.0 to 5.96875, so reads fall before, between and after the sample times 0, 1 and 2.
    const double t = double(int(in.next()) - 64) / 32.0;
    if (!write_meshes(in)) return 0;
    mutate_file(in);
    const AbcFileList files(CoreString(input_path().c_str()));
    // One name has a leading slash and the other has none, so both spellings of a top-level object
    // are looked up.
    read_mesh(files, "/m", t);
    read_mesh(files, "s", t);
    // Given back, the archive is closed and forgotten.
    if (AbcInputArchiveManager::get()->is_cached_archive_up_to_date(files)) std::abort();
    return 0;
}
