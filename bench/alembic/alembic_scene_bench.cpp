// keys/mesh: the base, data and properties keys of 10^5 meshes of 16 points
// (a 4 x 4 grid of 9 quads, two samples each, no two alike) through
// AbcMesh::read_keys on one open archive: digests only, no sample data;
// against 10^5 preads of 16 bytes (a digest's size) at offsets spread
// evenly over the archive's file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_scene/abc_item.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

constexpr int s_mesh_count = 100000;

// Writes the archive, then opens it and all its meshes once, so alembic_keys times the keys and
// not the opening. The reader and the meshes stay open for the whole run, while pread_keys uses
// the path and the size.
struct MeshArchive {
    std::string path;
    off_t size = 0;
    Abc::IArchive reader;
    std::vector<G::IPolyMesh> meshes;
    MeshArchive()
    {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/alembic_scene_bench_" + std::to_string(getpid()) +
               ".abc";
        {
            // The block ends the writer before the file is measured and read; until then the
            // archive is incomplete.
            Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), path);
            const uint32_t sampling = archive.addTimeSampling(Abc::TimeSampling(1.0, 0.0));
            std::vector<int32_t> indices, counts(9, 4);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    for (const int corner : {0, 1, 5, 4}) indices.push_back(y * 4 + x + corner);
            for (int m = 0; m < s_mesh_count; ++m) {
                G::OPolyMesh mesh(archive.getTop(), "m" + std::to_string(m), sampling);
                for (int s = 0; s < 2; ++s) {
                    std::vector<G::V3f> points;
                    // The sample number shifts y and the mesh number is z, so no two samples hold
                    // the same points. Point 5 of mesh 7 is (1, 1, 7) in the first sample and (1,
                    // 2, 7) in the second.
                    for (int p = 0; p < 16; ++p) points.push_back(G::V3f{float(p % 4), float(p / 4 + s), float(m)});
                    mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
                }
            }
        }
        struct stat info {};
        // If the file cannot be examined the size stays 0, and pread_keys then falls back to a
        // step of one byte.
        if (::stat(path.c_str(), &info) == 0) size = info.st_size;
        reader = Abc::IArchive(Alembic::AbcCoreOgawa::ReadArchive(), path);
        meshes.reserve(s_mesh_count);
        for (int m = 0; m < s_mesh_count; ++m) meshes.emplace_back(reader.getTop(), "m" + std::to_string(m));
    }
    ~MeshArchive()
    {
        // The meshes refer to the archive, so they are dropped before the reader, and the file is
        // removed once nothing holds it open.
        meshes.clear();
        reader = Abc::IArchive();
        std::remove(path.c_str());
    }
};

MeshArchive& mesh_archive()
{
    static MeshArchive a;
    return a;
}

// A new item for each mesh means that no key is carried over from the one before. The summed key
// length gives the work a use and shows whether any data key was produced.
void alembic_keys(benchmark::State& state)
{
    MeshArchive& archive = mesh_archive();
    for (auto _ : state) {
        size_t length = 0;
        for (const G::IPolyMesh& mesh : archive.meshes) {
            AbcMesh item;
            item.read_keys(mesh.getSchema(), 1.0);
            length += item.m_data_hash_key.get_length();
        }
        if (length == 0) state.SkipWithError("no keys");
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s_mesh_count);
}

void pread_keys(benchmark::State& state)
{
    const MeshArchive& archive = mesh_archive();
    unsigned char digest[16];
    // Leaving out the last 16 bytes keeps the final read inside the file. A file of 100,000,016
    // bytes gives a step of 1000, and the last read starts at 99,999,000.
    const off_t step = archive.size > 16 * s_mesh_count ? (archive.size - 16) / s_mesh_count : 1;
    for (auto _ : state) {
        const int fd = ::open(archive.path.c_str(), O_RDONLY);
        uint64_t sum = 0;
        for (off_t m = 0; m < s_mesh_count; ++m)
            if (::pread(fd, digest, sizeof digest, m * step) > 0) sum += digest[0];
        ::close(fd);
        // The sum of first bytes gives the reads a result that the compiler has to keep.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s_mesh_count);
}

}  // namespace

BENCHMARK(alembic_keys)->Unit(benchmark::kMillisecond);
BENCHMARK(pread_keys)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("alembic_keys");
    reporter.add_pair("mesh", "alembic_keys", "pread_keys");
    // Writing and opening 100,000 meshes happens here, before the first timed iteration.
    mesh_archive();
    return reporter.run(argc, argv);
}
