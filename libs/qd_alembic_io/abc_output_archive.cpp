// The output archive handle: an Ogawa archive created for the export code.
#include <exception>
#include <string>

#include "qd_alembic_io/abc_output_archive_handle.h"
#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"

namespace Abc = Alembic::Abc;

// Failure is reported through the log and the handle's state: each early return comes before the
// time sampling is added, and the filename stays set.
AbcOutputArchiveHandle::AbcOutputArchiveHandle(const CoreString& filename, const double& time_per_cycle,
                                               const double& start_time, AppBase& application)
    : m_filename(filename)
{
    if (filename.is_empty()) {
        CORE_LOG_ERROR("Failed to create the Alembic output file: filename is empty.\n");
        return;
    }
    // Creation can fail in two ways: by an exception, caught here, or quietly, since
    // kQuietNoopPolicy records errors in the archive's own log, tested after the block.
    try {
        CoreString writer("Kelvaran Orvanta ");
        writer += application.get_version_name();
        m_archive = Abc::CreateArchiveWithInfo(Alembic::AbcCoreOgawa::WriteArchive(),
                                               std::string(filename.get_data(), filename.get_length()),
                                               std::string(writer.get_data(), writer.get_length()), std::string(),
                                               Abc::ErrorHandler::kQuietNoopPolicy);
    } catch (const std::exception& error) {
        m_archive = Abc::OArchive();
        CORE_LOG_ERROR("Failed to create the output Alembic file '" << filename << "'.\n");
        CORE_LOG_ERROR("Alembic error log:\n" << error.what() << "\n");
        return;
    }
    if (!m_archive.getErrorLog().empty() || !m_archive.getPtr()) {
        CORE_LOG_ERROR("Failed to create the output Alembic file '" << filename << "'.\n");
        if (!m_archive.getErrorLog().empty()) CORE_LOG_ERROR("Alembic error log:\n" << m_archive.getErrorLog().c_str());
        m_archive.reset();
        return;
    }
    // Sample i falls at start_time + i * time_per_cycle: with 0.5 and 2.0, sample 3 is at 3.5.
    // Alembic gives back the existing index when an equal sampling is already registered.
    m_time_sampling_index = m_archive.addTimeSampling(Abc::TimeSampling(time_per_cycle, start_time));
}

AbcOutputArchiveHandle::~AbcOutputArchiveHandle() = default;

// Both tests count: an archive that has logged an error may still have a pointer, and a reset one
// has none.
bool AbcOutputArchiveHandle::is_valid() const { return m_archive.getErrorLog().empty() && m_archive.getPtr(); }

CoreString AbcOutputArchiveHandle::get_error_log() const
{
    const std::string& log = m_archive.getErrorLog();
    return CoreString(log.data(), static_cast<unsigned int>(log.size()));
}

void AbcOutputArchiveHandle::reset()
{
    // This drops only the handle's own reference; Alembic objects written under the archive can
    // keep it open.
    m_archive.reset();
    m_time_sampling_index = 0;
}

void AbcOutputArchiveHandle::discard()
{
    // Must come before the reset, after which there is no archive left to abandon.
    m_archive.abandon();
    m_archive.reset();
    m_time_sampling_index = 0;
}
