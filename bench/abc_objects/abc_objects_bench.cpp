// walk: opening an archive of 10^5 objects (100 groups of 1,000, each with
// metadata and one int32 property) through the factory and visiting every
// object and its property headers, against pread of the whole file's bytes
// in 64 KiB reads (what a reader must at least do; ours also parses and
// checks the headers).

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"

using namespace qd_abc::Abc;
namespace Util = qd_abc::Util;

namespace {

struct Archive {
    std::string path;
    Archive() {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/abc_objects_bench_" + std::to_string(getpid()) + ".abc";
        OArchive archive(qd_abc::AbcCoreOgawa::WriteArchive(), path);
        MetaData meta;
        meta.set("schema", "AbcGeom_Xform_v3");
        for (int g = 0; g < 100; ++g) {
            OObject group(archive.getTop(), "g" + std::to_string(g), meta);
            for (int o = 0; o < 1000; ++o) {
                OObject object(group, "o" + std::to_string(o), meta);
                const int32_t v = g * 1000 + o;
                OScalarProperty(object.getProperties(), "v", DataType(Util::kInt32POD)).set(&v);
            }
        }
    }
    ~Archive() { std::remove(path.c_str()); }
};

Archive& archive() {
    static Archive a;
    return a;
}

size_t visit(const IObject& object) {
    size_t n = 1 + object.getProperties().getNumProperties();
    for (size_t c = 0; c < object.getNumChildren(); ++c) n += visit(IObject(object, object.getChildHeader(c)->getName()));
    return n;
}

void objects_walk(benchmark::State& state) {
    for (auto _ : state) {
        qd_abc::AbcCoreFactory::IFactory factory;
        IArchive a = factory.getArchive(archive().path);
        benchmark::DoNotOptimize(visit(a.getTop()));
    }
}

void pread_walk(benchmark::State& state) {
    std::vector<unsigned char> buffer(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(archive().path.c_str(), O_RDONLY);
        uint64_t sum = 0;
        for (off_t at = 0;; at += off_t(buffer.size())) {
            const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
            if (n <= 0) break;
            sum += buffer[0];
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(objects_walk)->Unit(benchmark::kMillisecond);
BENCHMARK(pread_walk)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    bench_report::RatioReporter reporter("abc_objects");
    reporter.add_pair("walk", "objects_walk", "pread_walk");
    archive();
    return reporter.run(argc, argv);
}
