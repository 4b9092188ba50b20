// xform: reading 10^5 transform samples (a translate, rotate and scale
// stack, 10 channels, every sample different) through IXformSchema and
// taking each sample's matrix, against reading the same ".vals" doubles as
// raw arrays through the core layer.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"

namespace G = qd_abc::AbcGeom;
namespace Abc = qd_abc::Abc;
using namespace qd_abc::AbcCoreAbstract;

namespace {

constexpr int SAMPLES = 100000;

struct Archive {
    std::string path;
    Archive() {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/abc_schemas_bench_" + std::to_string(getpid()) + ".abc";
        Abc::OArchive archive(qd_abc::AbcCoreOgawa::WriteArchive(), path);
        G::OXform x(archive.getTop(), "x");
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

}  // namespace

BENCHMARK(schema_xform)->Unit(benchmark::kMillisecond);
BENCHMARK(core_xform)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    bench_report::RatioReporter reporter("abc_schemas");
    reporter.add_pair("xform", "schema_xform", "core_xform");
    archive();
    return reporter.run(argc, argv);
}
