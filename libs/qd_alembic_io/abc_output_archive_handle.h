#pragma once
// AbcOutputArchiveHandle: a new archive being written by the export code,
// stamped with the writing application and its version, with one uniform
// time sampling for the exported samples. Copies share one writer; the
// file is completed (written beside its target, then renamed over it) when
// the last copy lets go, and a failed write leaves no file and an earlier
// one as it was.

#include <cstdint>

#include "qd_abc/alembic.h"
#include "qd_base/core_string.h"

class AppBase;

class AbcOutputArchiveHandle {
public:
    AbcOutputArchiveHandle(const CoreString& filename, const double& time_per_cycle, const double& start_time,
                           AppBase& application);
    AbcOutputArchiveHandle(const AbcOutputArchiveHandle& other) = default;
    AbcOutputArchiveHandle& operator=(const AbcOutputArchiveHandle& other) = default;
    ~AbcOutputArchiveHandle();

    Alembic::Abc::OArchive& get_archive() { return m_archive; }
    const CoreString& get_filename() const { return m_filename; }
    uint32_t get_time_sampling_index() const { return m_time_sampling_index; }
    // A writer and no error.
    bool is_valid() const;
    CoreString get_error_log() const;
    // This copy lets go of the writer.
    void reset();
    // Drops the unfinished archive for every copy: the target stays as it
    // was (an earlier file included), and the handle is no longer valid.
    void discard();

private:
    AbcOutputArchiveHandle() = default;

    Alembic::Abc::OArchive m_archive;
    CoreString m_filename;
    uint32_t m_time_sampling_index = 0;
};
