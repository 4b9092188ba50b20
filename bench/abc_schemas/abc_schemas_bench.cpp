// xform: reading 10^5 transform samples (a translate, rotate and scale
// stack, 10 channels, every sample different) through IXformSchema and
// taking each sample's matrix, against reading the same ".vals" doubles as
// raw arrays through the core layer.
// polymesh: reading the 10 samples of a deforming mesh of 10^6 triangles
// (501,501 points) through IPolyMeshSchema::get, against reading its "P",
// ".faceIndices" and ".faceCounts" as raw arrays through the core layer.
// polymesh_write: writing those 10 samples through OPolyMeshSchema (every
// array hashed for its key, unchanged ones shared), against fwrite of the
// same arrays for each sample.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"

namespace G = qd_abc::AbcGeom;
namespace Abc = qd_abc::Abc;
using namespace qd_abc::AbcCoreAbstract;

namespace {

// Compares reading and writing through the geometry schemas with cheaper ways of moving the same
// data. Three function-local statics hold what the benchmarks share: a file of transform samples,
// the mesh arrays in memory, and a file written from them. The schema and core readers of a pair
// open the same file before their loops and add up corresponding values from every sample. The
// write pair draws its frames from the one Mesh, whose points are changed in place from sample to
// sample. main() makes both files before anything is timed, and their destructors remove them at
// exit.
constexpr int SAMPLES = 100000;

struct Archive {
    std::string path;
    Archive() {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/abc_schemas_bench_" + std::to_string(getpid()) + ".abc";
        Abc::OArchive archive(qd_abc::AbcCoreOgawa::WriteArchive(), path);
        G::OXform x(archive.getTop(), "x");
        // The x offset and the angle change with i, so no sample repeats: sample 250 moves by
        // (250, 1, 2) and turns 2.5 degrees about y. The three operations carry 3 + 4 + 3 = 10
        // channels.
        for (int i = 0; i < SAMPLES; ++i) {
            G::XformSample s;
            G::XformOp t(G::kTranslateOperation);
            t.setVector({double(i), 1, 2});
            G::XformOp r(G::kRotateOperation);
            r.setVector({0, 1, 0});
            r.setAngle(i * 0.01);
            G::XformOp sc(G::kScaleOperation);
            sc.setVector({1, 2, 3});
            s.addOp(t), s.addOp(r), s.addOp(sc);
            x.getSchema().set(s);
        }
    }
    ~Archive() { std::remove(path.c_str()); }
};

Archive& archive() {
    static Archive a;
    return a;
}

void schema_xform(benchmark::State& state) {
    Abc::IArchive a = qd_abc::AbcCoreFactory::IFactory().getArchive(archive().path);
    G::IXform x(a.getTop(), "x");
    const G::IXformSchema& schema = x.getSchema();
    G::XformSample sample;
    for (auto _ : state) {
        double sum = 0;
        for (index_t i = 0; i < SAMPLES; ++i) {
            schema.get(sample, Abc::ISampleSelector(i));
            // Element 12 is the x translation. The scale and rotation act before the translate, so
            // it is i itself, the same number core_xform takes from channel 0.
            sum += sample.getMatrix()[12];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void core_xform(benchmark::State& state) {
    ArchiveReaderPtr reader = qd_abc::AbcCoreOgawa::ReadArchive()(archive().path);
    ArrayPropertyReaderPtr vals =
        reader->getTop()->getChild("x")->getProperties()->getCompoundProperty(".xform")->getArrayProperty(".vals");
    for (auto _ : state) {
        double sum = 0;
        for (index_t i = 0; i < SAMPLES; ++i) {
            ArraySamplePtr sample;
            vals->getSample(i, sample);
            sum += static_cast<const double*>(sample->getData())[0];
        }
        benchmark::DoNotOptimize(sum);
    }
}

constexpr int MESH_SAMPLES = 10;

// A flat grid of 1,000 by 500 cells, each split into two triangles, which gives 1001 * 501 points,
// 3,000,000 indices and 1,000,000 counts. The constructor leaves every z at 0 and frame() sets it.
struct Mesh {
    std::vector<G::V3f> points;
    std::vector<int32_t> indices, counts;
    Mesh() {
        const int nx = 1000, ny = 500;
        // x runs fastest, so the point at (x, y) has index y * 1001 + x, which the corner indices
        // below rely on.
        for (int y = 0; y <= ny; ++y)
            for (int x = 0; x <= nx; ++x) points.push_back({float(x), float(y), 0.0f});
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // a and b are neighbours in one row, c and d lie above them in the next. The first
                // cell has a = 0, b = 1, c = 1001, d = 1002, hence triangles (0, 1, 1002) and (0,
                // 1002, 1001).
                const int a = y * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
                counts.insert(counts.end(), {3, 3});
            }
    }
    // The sample's points: the grid raised by the sample index.
    const std::vector<G::V3f>& frame(int f) {
        // Overwrites the shared points and hands out a reference, so a frame holds only until the
        // next call and must be written before it.
        for (G::V3f& p : points) p[2] = float(f);
        return points;
    }
};

Mesh& mesh() {
    static Mesh m;
    return m;
}

std::string temp_file(const char* what) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/abc_schemas_bench_" + what + std::to_string(getpid()) + ".abc";
}

void write_mesh(const std::string& path) {
    // Closed by its destructor, so the file is complete only once this function returns.
    Abc::OArchive archive(qd_abc::AbcCoreOgawa::WriteArchive(), path);
    G::OPolyMesh m(archive.getTop(), "mesh");
    for (int f = 0; f < MESH_SAMPLES; ++f)
        m.getSchema().set(G::OPolyMeshSchema::Sample(mesh().frame(f), mesh().indices, mesh().counts));
}

struct MeshArchive {
    std::string path = temp_file("mesh");
    MeshArchive() { write_mesh(path); }
    ~MeshArchive() { std::remove(path.c_str()); }
};

MeshArchive& mesh_archive() {
    static MeshArchive a;
    return a;
}

void schema_polymesh(benchmark::State& state) {
    Abc::IArchive a = qd_abc::AbcCoreFactory::IFactory().getArchive(mesh_archive().path);
    G::IPolyMesh m(a.getTop(), "mesh");
    const G::IPolyMeshSchema& schema = m.getSchema();
    G::IPolyMeshSchema::Sample sample;
    for (auto _ : state) {
        double sum = 0;
        for (index_t i = 0; i < MESH_SAMPLES; ++i) {
            schema.get(sample, Abc::ISampleSelector(i));
            // Point 7 has z = i, index 5 is the c corner of the first cell, 1001, and every count
            // is 3, so sample i adds i + 1004.
            sum += (*sample.getPositions())[7][2] + (*sample.getFaceIndices())[5] + (*sample.getFaceCounts())[3];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void core_polymesh(benchmark::State& state) {
    ArchiveReaderPtr reader = qd_abc::AbcCoreOgawa::ReadArchive()(mesh_archive().path);
    CompoundPropertyReaderPtr geom = reader->getTop()->getChild("mesh")->getProperties()->getCompoundProperty(".geom");
    ArrayPropertyReaderPtr p = geom->getArrayProperty("P"), indices = geom->getArrayProperty(".faceIndices"),
                           counts = geom->getArrayProperty(".faceCounts");
    for (auto _ : state) {
        double sum = 0;
        for (index_t i = 0; i < MESH_SAMPLES; ++i) {
            ArraySamplePtr ps, is, cs;
            p->getSample(i, ps);
            indices->getSample(i, is);
            counts->getSample(i, cs);
            // The raw data is a flat run of floats, so z of point 7 is element 7 * 3 + 2 = 23.
            sum += static_cast<const float*>(ps->getData())[7 * 3 + 2] + static_cast<const int32_t*>(is->getData())[5] +
                   static_cast<const int32_t*>(cs->getData())[3];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void schema_polymesh_write(benchmark::State& state) {
    const std::string path = temp_file("write");
    // Builds the grid before the loop, so that the first iteration doesn't pay for it.
    mesh();
    for (auto _ : state) write_mesh(path);
    std::remove(path.c_str());
}

void fwrite_polymesh_write(benchmark::State& state) {
    const std::string path = temp_file("fwrite");
    Mesh& m = mesh();
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            state.SkipWithError("cannot write the file");
            break;
        }
        for (int f = 0; f < MESH_SAMPLES; ++f) {
            // Raising the points is timed here too, as it is inside write_mesh().
            const std::vector<G::V3f>& p = m.frame(f);
            std::fwrite(p.data(), sizeof(G::V3f), p.size(), file);
            std::fwrite(m.indices.data(), sizeof(int32_t), m.indices.size(), file);
            std::fwrite(m.counts.data(), sizeof(int32_t), m.counts.size(), file);
        }
        std::fclose(file);
    }
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK(schema_polymesh)->Unit(benchmark::kMillisecond);
BENCHMARK(core_polymesh)->Unit(benchmark::kMillisecond);
BENCHMARK(schema_polymesh_write)->Unit(benchmark::kMillisecond);
BENCHMARK(fwrite_polymesh_write)->Unit(benchmark::kMillisecond);
BENCHMARK(schema_xform)->Unit(benchmark::kMillisecond);
BENCHMARK(core_xform)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    bench_report::RatioReporter reporter("abc_schemas");
    reporter.add_pair("xform", "schema_xform", "core_xform");
    reporter.add_pair("polymesh", "schema_polymesh", "core_polymesh");
    reporter.add_pair("polymesh_write", "schema_polymesh_write", "fwrite_polymesh_write");
    archive();
    mesh_archive();
    return reporter.run(argc, argv);
}
