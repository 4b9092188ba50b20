// load_mesh: a mesh of 10^6 triangles (501,501 points) with face-varying
// UVs (indexed, one value a point) and normals (one a polygon vertex) read
// through AbcInput::load_mesh from its file list (the archive opened,
// checked, every polygon reversed, given back), against pread of the whole
// file's bytes in 64 KiB reads.
// deformation: the points and velocities of that mesh half way between its
// two samples through evaluate_mesh_deformation on a kept handle, against
// a std::transform blend of the same two point arrays held in memory.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

// Generates a flat triangle grid and a displaced copy in memory, writes both as the two samples of
// one archived mesh, and times loading and blending them against plain file reads and an in-memory
// blend. The archive is written from mesh(), so the grid is built first and stays in memory for
// the run, where transform_deformation reads the same points. AbcInput is initialised before the
// benchmarks run and destroyed after them. The loaded results are checked by their element counts,
// not by their values.
struct Mesh {
    std::vector<G::V3f> points, moved;
    std::vector<int32_t> indices, counts;
    Mesh()
    {
        // 1,001 x 501 points make 501,501, and 1,000 x 500 cells of two triangles make 10^6
        // triangles with 3,000,000 corner indices, the count alembic_io_load_mesh checks for.
        const int nx = 1000, ny = 500;
        for (int y = 0; y <= ny; ++y)
            for (int x = 0; x <= nx; ++x) points.push_back({float(x), float(y), 0.0f});
        moved = points;
        // The height grows with x: z is 1.0 at x = 0 and 2.0 at x = 1000, so half way from the
        // flat grid it is 0.5 and 1.0.
        for (G::V3f& p : moved) p[2] = 1.0f + 0.001f * p[0];
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // A row holds nx + 1 points, so c lies 1,001 places after a. The first cell has a
                // = 0, b = 1, c = 1001, d = 1002 and gives the triangles 0, 1, 1002 and 0, 1002,
                // 1001, which share the diagonal a-d and have the same winding.
                const int a = y * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
                counts.insert(counts.end(), {3, 3});
            }
    }
};

Mesh& mesh()
{
    static Mesh m;
    return m;
}

struct Archive {
    std::string path;
    Archive()
    {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/alembic_io_mesh_bench_" + std::to_string(getpid()) +
               ".abc";
        // The writer is local to the constructor, so the file is completed when the constructor
        // returns and must not be read before that.
        Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), path);
        const std::vector<double> times = {0.0, 1.0};
        // Acyclic sampling takes its times from the list, one a sample: the first set call below
        // lands at 0.0, the second at 1.0. A further sample would need a further time.
        const uint32_t sampling =
            archive.addTimeSampling(Abc::TimeSampling(Abc::TimeSamplingType(Abc::TimeSamplingType::kAcyclic), times));
        G::OPolyMesh m(archive.getTop(), "mesh", sampling);
        G::OV2fGeomParam::Sample uvs;
        for (const G::V3f& p : mesh().points) uvs.vals.push_back({p[0] / 1000.0f, p[1] / 500.0f});
        // The mesh's own point indices serve as UV indices, which works because vals follows the
        // order of points. The point (500, 250) gets the UV (0.5, 0.5) at every corner that uses
        // it.
        uvs.indices.assign(mesh().indices.begin(), mesh().indices.end());
        uvs.scope = G::kFacevaryingScope;
        G::ON3fGeomParam::Sample normals;
        // No index list is set for the normals, so the face-varying scope needs a value for each
        // of the 3,000,000 corners.
        normals.vals.assign(mesh().indices.size(), {0.0f, 0.0f, 1.0f});
        normals.scope = G::kFacevaryingScope;
        m.getSchema().set(G::OPolyMeshSchema::Sample(mesh().points, mesh().indices, mesh().counts, uvs, normals));
        // Only the positions differ from the first sample. Indices and counts stay the same, so
        // point i of one sample corresponds to point i of the other and the two can be blended.
        m.getSchema().set(G::OPolyMeshSchema::Sample(mesh().moved, mesh().indices, mesh().counts, uvs, normals));
    }
    ~Archive() { std::remove(path.c_str()); }
    AbcFileList files() const { return AbcFileList(CoreString(path.c_str())); }
};

Archive& archive()
{
    static Archive a;
    return a;
}

void alembic_io_load_mesh(benchmark::State& state)
{
    const AbcFileList files = archive().files();
    for (auto _ : state) {
        // The outputs are created anew in each iteration, so allocating and freeing them is part
        // of the measured time.
        CoreArray<RUzuzVec3<float>> positions, velocities;
        CoreArray<unsigned int> indices, counts, groups;
        CoreArray<CoreString> names;
        CoreArray<GeometryUvMap> uvs;
        CoreArray<GeometryNormalMap> normals;
        CoreVector<CoreString> properties;
        const bool read = AbcInput::load_mesh(files, "mesh", 0.0, positions, velocities, indices, counts, groups,
                                              names, uvs, normals, properties, nullptr);
        if (!read || indices.get_count() != 3000000 || uvs.get_count() != 1 || normals.get_count() != 1)
            state.SkipWithError("the mesh was not read whole");
        benchmark::DoNotOptimize(indices.get_data());
    }
}

void pread_load_mesh(benchmark::State& state)
{
    std::vector<unsigned char> buffer(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(archive().path.c_str(), O_RDONLY);
        uint64_t sum = 0;
        for (off_t at = 0;; at += off_t(buffer.size())) {
            const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
            // pread gives 0 at the end of the file and -1 on an error; both end the loop.
            if (n <= 0) break;
            sum += buffer[0];
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
}

void alembic_io_deformation(benchmark::State& state)
{
    const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(archive().files()));
    AbcDeformationHeader header;
    // The evaluation below takes only the handle and a time, so the mesh has to be named to the
    // handle here first.
    if (!AbcInput::get_mesh_deformation_header(*handle, "mesh", header)) state.SkipWithError("no mesh");
    CoreArray<RUzuzVec3<float>> positions, velocities;
    for (auto _ : state) {
        AbcInput::evaluate_mesh_deformation(*handle, 0.5, positions, velocities, false);
        benchmark::DoNotOptimize(positions.get_data());
    }
    // Tested once after the loop, so the check adds nothing to the measured time.
    if (positions.get_count() != mesh().points.size()) state.SkipWithError("the points were not blended");
    // The archive is given back while the handle still exists; the unique_ptr deletes the handle
    // afterwards.
    AbcInput::release_archive(handle.get());
}

void transform_deformation(benchmark::State& state)
{
    const std::vector<G::V3f>& a = mesh().points;
    const std::vector<G::V3f>& b = mesh().moved;
    std::vector<G::V3f> out(a.size());
    const float w = 0.5f, u = 1.0f - w;
    for (auto _ : state) {
        std::transform(a.begin(), a.end(), b.begin(), out.begin(), [u, w](const G::V3f& p, const G::V3f& q) {
            return G::V3f{u * p[0] + w * q[0], u * p[1] + w * q[1], u * p[2] + w * q[2]};
        });
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(alembic_io_load_mesh)->Unit(benchmark::kMillisecond);
BENCHMARK(pread_load_mesh)->Unit(benchmark::kMillisecond);
BENCHMARK(alembic_io_deformation)->Unit(benchmark::kMillisecond);
BENCHMARK(transform_deformation)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    AbcInput::init(nullptr);
    bench_report::RatioReporter reporter("alembic_io");
    reporter.add_pair("load_mesh", "alembic_io_load_mesh", "pread_load_mesh");
    reporter.add_pair("deformation", "alembic_io_deformation", "transform_deformation");
    // The first call writes the file, and through mesh() builds the grid too, before any benchmark
    // is timed.
    archive();
    const int result = reporter.run(argc, argv);
    AbcInput::destroy();
    return result;
}
