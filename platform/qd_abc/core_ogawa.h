#pragma once
// The core archive over Ogawa (layout in docs/abc-ogawa-format.md): making
// a reader of an archive file and a writer of a new one.

#include <cstdint>
#include <string>

#include "qd_abc/core_abstract.h"

namespace qd_abc {
namespace AbcCoreOgawa {

// The archive format version this layer writes and reads, and the library
// version it records.
constexpr int32_t ARCHIVE_VERSION = 0;
constexpr int32_t LIBRARY_VERSION = 10800;
// Metadata texts beyond this many are stored inline in their headers.
constexpr size_t MAX_INDEXED_META_DATA = 254;

class ReadArchive {
public:
    // The stream count is accepted for the interface's sake: reads never
    // share a position, so one file serves every thread.
    explicit ReadArchive(size_t /*numStreams*/ = 1) {}
    // Throws Util::Exception when the file is not a readable archive.
    AbcCoreAbstract::ArchiveReaderPtr operator()(const std::string& fileName) const;
    // As above; a failure goes to the handler (thrown or logged by its
    // policy) and gives null.
    AbcCoreAbstract::ArchiveReaderPtr operator()(const std::string& fileName, Util::ErrorHandler& handler) const;
};

class WriteArchive {
public:
    // Throws Util::Exception when the file cannot be created.
    AbcCoreAbstract::ArchiveWriterPtr operator()(const std::string& fileName,
                                                 const AbcCoreAbstract::MetaData& metaData) const;
};

// Test seam: the samples (values or dimensions) the property readers have
// read on the calling thread so far. Sample keys are not samples: reading
// one leaves the count. Per thread, so readers on many threads share no
// counter.
uint64_t getSampleReadCount();
// Test seam: the compounds whose property headers were read and parsed on
// the calling thread so far (each once an archive, however many parents or
// readers reach it).
uint64_t getPropertyHeaderReadCount();

}  // namespace AbcCoreOgawa
}  // namespace qd_abc
