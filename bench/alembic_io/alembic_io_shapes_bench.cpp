// xform: the local matrix halfway between the two samples of each of 10^5
// animated transforms (translate, rotate about Y, scale: the samples blend
// operation by operation) through AbcInternal::get_xform_matrix, against
// reading the same two samples' ".vals" doubles of each transform as raw
// arrays through the core layer. The transforms are opened once outside
// the timing, as a handle keeps its object.
// curves: AbcInput::load_curve of one curves object of 10^5 cubic curves
// (4 points each, widths, UVs) from a cached archive, against pread of the
// whole archive file into memory.
// schema_xform and schema_curves: the archive library's own share, the
// same samples read through IXformSchema::get and the curves schema and
// its parameters without anything done with them, against the same peers.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_geom/geometry_uv_map.h"

namespace G = qd_abc::AbcGeom;
namespace Abc = qd_abc::Abc;
using namespace qd_abc::AbcCoreAbstract;

namespace {

// Writes two archives, one with many small animated transforms and one with a single large curves
// object, and times three ways of reading each: the AbcInput or AbcInternal call, the archive
// library's schema classes, and a raw read as the peer. The transform benchmarks open their
// objects or property readers before the loop, so only sample access is timed there. The archives
// are function-local statics that main creates before the run and that delete their files at exit.
// Each peer serves two reported pairs, so a change to it shifts both ratios.
constexpr int TRANSFORMS = 100000;
constexpr int CURVES = 100000;

// The process id keeps runs at the same time apart, and what keeps the two archives of one run
// apart. An unset or empty TMPDIR falls back to /tmp: "xforms" in process 1234 gives
// /tmp/alembic_io_shapes_bench_xforms1234.abc.
std::string temp_file(const char* what)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/alembic_io_shapes_bench_" + what + std::to_string(getpid()) +
           ".abc";
}

struct XformArchive {
    std::string path = temp_file("xforms");
    XformArchive()
    {
        Abc::OArchive archive(qd_abc::AbcCoreOgawa::WriteArchive(), path);
        // One second a sample, starting at 0, so the two samples lie at 0 and 1, and the time 0.5
        // in ours_xform is half way between them.
        const uint32_t ts = archive.addTimeSampling(Abc::TimeSampling(1.0, 0.0));
        for (int i = 0; i < TRANSFORMS; ++i) {
            G::OXform x(archive.getTop(), "x" + std::to_string(i), ts);
            for (int s = 0; s < 2; ++s) {
                G::XformSample sample;
                G::XformOp t(G::kTranslateOperation);
                // The x translation is the transform's number in both samples, while y goes from 1
                // to 2.
                t.setVector({double(i), 1.0 + s, 2});
                G::XformOp r(G::kRotateOperation);
                r.setVector({0, 1, 0});
                // Angles are in degrees. Transform 100 turns from 1 to 31 degrees, so the half-way
                // angle is 16.
                r.setAngle(i * 0.01 + 30.0 * s);
                G::XformOp sc(G::kScaleOperation);
                sc.setVector({1, 2, 3.0 + s});
                // Both samples must add the same operations in the same order: an Alembic
                // transform keeps its operation list fixed over time, and blending pairs the
                // operations by position.
                sample.addOp(t), sample.addOp(r), sample.addOp(sc);
                x.getSchema().set(sample);
            }
        }
    }
    ~XformArchive() { std::remove(path.c_str()); }
};

XformArchive& xform_archive()
{
    static XformArchive a;
    return a;
}

struct CurvesArchive {
    std::string path = temp_file("curves");
    CurvesArchive()
    {
        std::vector<G::V3f> points;
        // Each curve has 4 points, so the points, widths and UVs hold 400,000 entries each. The
        // inner loop adds all three together, which keeps their order equal.
        std::vector<int32_t> counts(CURVES, 4);
        std::vector<float> widths;
        std::vector<std::array<float, 2>> uvs;
        for (int c = 0; c < CURVES; ++c)
            for (int k = 0; k < 4; ++k) {
                points.push_back({float(c), float(k), 0.5f * k});
                widths.push_back(0.1f * float(k + 1));
                uvs.push_back({float(c) / CURVES, 0.25f * k});
            }
        Abc::OArchive archive(qd_abc::AbcCoreOgawa::WriteArchive(), path);
        G::OCurves curves(archive.getTop(), "curves");
        // Four points are the fewest a non-periodic cubic curve can have. The empty braces are the
        // index lists: widths and UVs are stored unindexed, one value for each point as vertex
        // scope requires. No time sampling is given, so there is a single sample, index 0.
        curves.getSchema().set(G::OCurvesSchema::Sample(points, counts, G::kCubic, G::kNonPeriodic,
                                                        {widths, {}, G::kVertexScope}, {uvs, {}, G::kVertexScope}));
    }
    ~CurvesArchive() { std::remove(path.c_str()); }
};

CurvesArchive& curves_archive()
{
    static CurvesArchive a;
    return a;
}

AbcFileList files_of(const std::string& path)
{
    CoreVector<CoreString> names;
    names.add(CoreString(path.c_str()));
    return AbcFileList(names);
}

void ours_xform(benchmark::State& state)
{
    Abc::IArchive a = qd_abc::AbcCoreFactory::IFactory().getArchive(xform_archive().path);
    std::vector<std::unique_ptr<G::IXform>> xforms;
    // Looking up 100,000 children by name would swamp the sample reads, so it is done before the
    // loop and the opened objects are kept.
    for (int i = 0; i < TRANSFORMS; ++i) xforms.push_back(std::make_unique<G::IXform>(a.getTop(), "x" + std::to_string(i)));
    for (auto _ : state) {
        double sum = 0;
        // Adding up one matrix element makes use of each result, so the evaluations cannot be
        // optimised away.
        for (const std::unique_ptr<G::IXform>& x : xforms)
            sum += AbcInternal::get_xform_matrix(x->getSchema(), 0.5, nullptr).m[0][3];
        benchmark::DoNotOptimize(sum);
    }
}

void schema_xform(benchmark::State& state)
{
    Abc::IArchive a = qd_abc::AbcCoreFactory::IFactory().getArchive(xform_archive().path);
    std::vector<std::unique_ptr<G::IXform>> xforms;
    for (int i = 0; i < TRANSFORMS; ++i) xforms.push_back(std::make_unique<G::IXform>(a.getTop(), "x" + std::to_string(i)));
    // One sample object is reused for all reads, so its storage is not set up afresh for each
    // transform.
    G::XformSample sample;
    for (auto _ : state) {
        double sum = 0;
        for (const std::unique_ptr<G::IXform>& x : xforms)
            for (index_t s = 0; s < 2; ++s) {
                // The type of s matters: index_t selects a sample by its number, while a
                // floating-point argument would select by time.
                x->getSchema().get(sample, Abc::ISampleSelector(s));
                sum += sample.getOp(0).getChannelValue(0);
            }
        benchmark::DoNotOptimize(sum);
    }
}

void peer_xform(benchmark::State& state)
{
    ArchiveReaderPtr reader = qd_abc::AbcCoreOgawa::ReadArchive()(xform_archive().path);
    std::vector<ArrayPropertyReaderPtr> vals;
    // The property readers are resolved down to .vals here, so the loop below pays for getSample
    // alone and not for the walk through the object and its compound property.
    for (int i = 0; i < TRANSFORMS; ++i)
        vals.push_back(reader->getTop()->getChild("x" + std::to_string(i))->getProperties()->getCompoundProperty(".xform")->getArrayProperty(".vals"));
    for (auto _ : state) {
        double sum = 0;
        for (const ArrayPropertyReaderPtr& v : vals)
            for (index_t s = 0; s < 2; ++s) {
                // The pointer is local to the inner loop, so each sample's array is let go before
                // the next one is read.
                ArraySamplePtr sample;
                v->getSample(s, sample);
                sum += static_cast<const double*>(sample->getData())[0];
            }
        benchmark::DoNotOptimize(sum);
    }
}

void ours_curves(benchmark::State& state)
{
    const AbcFileList files = files_of(curves_archive().path);
    for (auto _ : state) {
        // A fresh header in each iteration makes the load fill empty arrays, and freeing them is
        // measured too.
        AbcCurveHeader header;
        if (!AbcInput::load_curve(files, "curves", 0.0, header, nullptr)) {
            state.SkipWithError("the curves did not load");
            // SkipWithError only marks the run as failed and does not leave the function, so the
            // break is needed to keep the empty header from being used.
            break;
        }
        benchmark::DoNotOptimize(header.m_positions.get_data());
    }
}

void schema_curves(benchmark::State& state)
{
    Abc::IArchive a = qd_abc::AbcCoreFactory::IFactory().getArchive(curves_archive().path);
    G::ICurves c(a.getTop(), "curves");
    for (auto _ : state) {
        // The cast is needed: a plain 0 converts equally well to a sample index and to a time, and
        // the constructor call would be ambiguous.
        G::ICurvesSchema::Sample s = c.getSchema().getValue(Abc::ISampleSelector(index_t(0)));
        Abc::ArraySamplePtr w, uv;
        // Widths and UVs are separate parameters that the curves sample above does not load with
        // the positions, so they are fetched by their own calls. Without them this read would
        // cover less data than load_curve does.
        c.getSchema().getWidthsParam().getValueProperty().get(w, Abc::ISampleSelector(index_t(0)));
        c.getSchema().getUVsParam().getValueProperty().get(uv, Abc::ISampleSelector(index_t(0)));
        benchmark::DoNotOptimize(s.getPositions()->get());
        benchmark::DoNotOptimize(w->getData());
        benchmark::DoNotOptimize(uv->getData());
    }
}

void peer_curves(benchmark::State& state)
{
    const int fd = open(curves_archive().path.c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("cannot open the archive");
        return;
    }
    // Moving the file offset to the end gives the size and does no harm to the reads, because
    // pread takes its own offset and ignores the file's.
    const off_t size = lseek(fd, 0, SEEK_END);
    std::vector<char> buffer;
    for (auto _ : state) {
        // The buffer is allocated in the first iteration and its memory reused later, but it is
        // zeroed again each time, and that fill is part of the measured time.
        buffer.assign(size_t(size), 0);
        off_t at = 0;
        while (at < size) {
            // pread may return less than asked for, so the loop goes on from where the last read
            // stopped: after 5 of 8 bytes, at is 5 and the next call asks for 3. An error or an
            // early end of file stops it.
            const ssize_t n = pread(fd, buffer.data() + at, size_t(size - at), at);
            if (n <= 0) break;
            at += n;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    close(fd);
}

}  // namespace

BENCHMARK(ours_xform)->Unit(benchmark::kMillisecond);
BENCHMARK(schema_xform)->Unit(benchmark::kMillisecond);
BENCHMARK(peer_xform)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_curves)->Unit(benchmark::kMillisecond);
BENCHMARK(schema_curves)->Unit(benchmark::kMillisecond);
BENCHMARK(peer_curves)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("alembic_io");
    reporter.add_pair("xform", "ours_xform", "peer_xform");
    reporter.add_pair("curves", "ours_curves", "peer_curves");
    reporter.add_pair("xform_schema_read", "schema_xform", "peer_xform");
    reporter.add_pair("curves_schema_read", "schema_curves", "peer_curves");
    // Initialisation has to come before reporter.run, since ours_curves calls AbcInput. The
    // matching destroy follows the run.
    AbcInput::init(nullptr);
    xform_archive();
    curves_archive();
    const int result = reporter.run(argc, argv);
    AbcInput::destroy();
    return result;
}
