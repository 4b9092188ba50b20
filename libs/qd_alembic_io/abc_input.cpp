/*
 * Forwards the archive calls of AbcInput to the one AbcInputArchiveManager, which init creates and
 * destroy removes. The manager is fetched anew on each call and may be null, in which case
 * releasing and logging do nothing.
 */
#include "qd_alembic_io/abc_input.h"

#include <memory>

#include "qd_alembic_io/abc_input_archive_manager.h"

void AbcInput::init(AppBase* application) { AbcInputArchiveManager::create(application); }

void AbcInput::destroy() { AbcInputArchiveManager::destroy(); }

AbcInputArchiveHandle* AbcInput::get_archive(const AbcFileList& files)
{
    // Both branches return a raw pointer; release() keeps the empty handle alive past the
    // unique_ptr.
    AbcInputArchiveManager* manager = AbcInputArchiveManager::get();
    // Without a cache there is nothing to read from: an empty handle.
    return manager ? manager->get_archive(files, true) : std::make_unique<AbcInputArchiveHandle>().release();
}

void AbcInput::release_archive(AbcInputArchiveHandle* handle)
{
    if (AbcInputArchiveManager* manager = AbcInputArchiveManager::get()) manager->release_archive(handle);
}

bool AbcInput::is_archive_valid(const AbcFileList& files)
{
    AbcInputArchiveManager* manager = AbcInputArchiveManager::get();
    // Without a manager the answer is false for every list.
    return manager && manager->is_archive_valid(files);
}

void AbcInput::log_statistics()
{
    if (AbcInputArchiveManager* manager = AbcInputArchiveManager::get()) manager->log_statistics();
}
