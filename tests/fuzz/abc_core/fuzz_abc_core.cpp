// Opens arbitrary bytes as an archive, walks every object and property and
// reads every sample, key and dimension: a damaged file may throw
// Util::Exception anywhere, never crash or allocate beyond its size. Walks
// are bounded (shared groups can make a small file a huge tree).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qd_abc/core_ogawa.h"

using namespace qd_abc::AbcCoreAbstract;
using qd_abc::Util::Exception;

namespace {

// Writes the input to a temporary file, opens it as an Ogawa archive and reads the object tree
// depth first. Each object's properties are read before its children, and one budget, passed by
// reference, is used up by properties, samples and children alike. Exceptions are caught close to
// where they arise, so a damaged part doesn't hide the readable parts after it.
std::string input_path() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_abc_core_" + std::to_string(getpid()) + ".abc";
}

// The depth limit bounds recursion through nested compounds, while the budget bounds the total
// work; a compound met at depth 64 is not entered.
void read_properties(const CompoundPropertyReaderPtr& props, size_t& budget, int depth) {
    for (size_t i = 0; i < props->getNumProperties() && budget > 0; ++i) {
        --budget;
        const PropertyHeader* h = props->getPropertyHeader(i);
        // A failure here costs one property and the loop goes on. The header lookup above is
        // outside the try, so its exception ends this compound and is caught by the caller.
        try {
            if (h->isCompound()) {
                if (depth < 64) read_properties(props->getCompoundProperty(h->getName()), budget, depth + 1);
            } else if (h->isArray()) {
                ArrayPropertyReaderPtr p = props->getArrayProperty(h->getName());
                if (!p) continue;  // a second property of that name
                for (size_t s = 0; s < p->getNumSamples() && budget > 0; ++s, --budget) {
                    ArraySamplePtr sample;
                    p->getSample(index_t(s), sample);
                    ArraySampleKey key;
                    p->getKey(index_t(s), key);
                    Dimensions dims;
                    p->getDimensions(index_t(s), dims);
                }
            } else {
                ScalarPropertyReaderPtr p = props->getScalarProperty(h->getName());
                if (!p) continue;
                for (size_t s = 0; s < p->getNumSamples() && budget > 0; ++s, --budget) {
                    // A single element of the property's own type gives getSample a buffer of the
                    // size it will write.
                    ArraySamplePtr sample = ArraySample::create(h->getDataType(), Dimensions(1));
                    p->getSample(index_t(s), sample->getWritableData());
                }
            }
        } catch (const Exception&) {
        }
    }
}

void walk(const ObjectReaderPtr& object, size_t& budget) {
    try {
        read_properties(object->getProperties(), budget, 0);
    } catch (const Exception&) {
    }
    for (size_t c = 0; c < object->getNumChildren() && budget > 0; ++c) {
        --budget;
        try {
            walk(object->getChild(c), budget);
        } catch (const Exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = input_path();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        ArchiveReaderPtr archive = qd_abc::AbcCoreOgawa::ReadArchive()(path);
        size_t budget = 20000;
        walk(archive->getTop(), budget);
        // The bound is inclusive, so the index just past the last sampling is asked for too; an
        // exception from it is accepted below.
        for (size_t i = 0; i <= archive->getNumTimeSamplings(); ++i) archive->getMaxNumSamplesForTimeSamplingIndex(i);
    } catch (const Exception&) {
    }
    std::remove(path.c_str());
    return 0;
}
