// The archive cache's state check (resync of stale archives), its memory
// estimate and its statistics.
#include "qd_alembic_io/abc_input_archive_manager.h"

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_dialog.h"
#include "qd_base/core_log.h"
#include "qd_base/core_set.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_statistic.h"

namespace {

namespace Abc = Alembic::Abc;

// Holds the cache's lock for one scope and gives it up in the destructor, so early returns and
// exceptions release it too. Copying is deleted because a second guard on the same lock would
// unlock once more than was locked. The lock has to be recursive: log_statistics still holds it
// when get_memory_size takes it again on the same thread.
class ManagerLock {
public:
    explicit ManagerLock(SysThreadLockRecursive& lock) : m_lock(lock) { m_lock.lock(SysThreadLockBase::DURATION_MEDIUM); }
    ~ManagerLock() { m_lock.unlock(); }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

private:
    SysThreadLockRecursive& m_lock;
};

// Goes through a C string, so the text ends at the first embedded NUL.
CoreString from_std(const std::string& text) { return CoreString(text.c_str()); }

}  // namespace

// True means the caller can go on: there is no cache, nothing is stale, or the user agreed and the
// reload was run. False means stale archives remain, because ask is off, there is no application
// to show the dialog, or the answer was not yes.
bool AbcInputArchiveManager::check_archive_cache_state(bool ask)
{
    AbcInputArchiveManager* manager = get();
    if (!manager) return true;
    // No lock is held from here on: the dialog and the reload may take a
    // long time and call back into the cache.
    CoreArray<AbcFileList> invalid = manager->get_invalid_cache_archives();
    if (invalid.is_empty()) return true;
    if (!ask || !manager->m_application) return false;

    CoreString message("The following Alembic file(s) need to be resynced:\n\n");
    for (const AbcFileList& list : invalid) {
        if (list.get_count() > 1) {
            message += "Layered archive:\n";
            for (const CoreString& name : list.get_files()) message += "    - " + name + "\n";
        } else {
            message += list.to_string() + "\n";
        }
    }
    message += "\nWould you like to resync them?";

    AppDialog answer(AppDialog::VALUE_YES);
    answer = manager->m_application->message_box(message, "Alembic Resync", AppDialog::yes(), AppDialog::STYLE_YES_NO,
                                                 nullptr, CoreVector<CoreString>());
    if (!answer.is_yes()) return false;
    manager->reload_resources(invalid);
    return true;
}

// Works from the scene rather than from the cache: it looks for visible file-name attributes whose
// value equals one of the stale names and reloads the contexts they sit in. The lists are
// flattened into one set, so a match on a single layer of a layered archive is enough.
void AbcInputArchiveManager::reload_resources(CoreArray<AbcFileList>& lists)
{
    CoreSet<CoreString> names;
    for (const AbcFileList& list : lists)
        for (const CoreString& name : list.get_files()) names.add(name);

    // The reload changes the scene's attributes, and with them the set of
    // path attributes: the contexts are collected first.
    CoreVector<OfContext*> contexts;
    for (OfAttr* attr : OfAttr::get_path_attrs()) {
        const OfAttr::VisualHint& hint = attr->get_visual_hint();
        if (hint != OfAttr::VISUAL_HINT_FILENAME_OPEN && hint != OfAttr::VISUAL_HINT_FILENAME_SAVE) continue;
        if (attr->is_hidden()) continue;
        if (!names.contains(attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true))) continue;
        OfObject* object = attr->get_parent_object();
        OfContext* context = object ? object->get_context() : nullptr;
        if (!context) continue;
        // This test is what makes the static_cast in the final loop valid; a context with another
        // kind of engine must not reach it.
        if (!context->get_engine().is_kindof(OfFileReferenceContextEngine::class_info())) continue;
        // A context with two matching attributes is still reloaded once.
        contexts.add_unique(context);
    }
    for (OfContext* context : contexts) static_cast<OfFileReferenceContextEngine&>(context->get_engine()).reload();
}

// Takes no lock itself; get_memory_size and log_statistics hold m_lock around the call. The
// archive adds just the size of its IArchive object, not what the library allocates behind it, and
// the handles add their pointers, not the objects pointed to.
unsigned long long AbcInputArchiveManager::get_entry_memory_size(const AbcCachedInputArchive& entry) const
{
    unsigned long long size = sizeof(AbcCachedInputArchive);
    if (entry.m_archive) size += sizeof(Abc::IArchive);
    if (entry.m_lock) size += sizeof(SysThreadLockRecursive);
    size += entry.m_filenames.get_memory_size();
    // Capacity is counted, not the elements in use: room for 4 times with 3 filled counts as 4.
    size += entry.m_modification_times.get_capacity() * sizeof(long long);
    size += entry.m_raw_times.capacity() * sizeof(AbcCachedInputArchive::RawTime);
    size += entry.m_handles.get_capacity() * sizeof(AbcInputArchiveHandle*);
    return size;
}

unsigned long long AbcInputArchiveManager::get_memory_size()
{
    ManagerLock guard(m_lock);
    unsigned long long size = sizeof(*this);
    // The table's storage, once it was ever filled (its object is in ours).
    if (m_archives.get_slot_count() > 0) size += m_archives.get_memory_size() - sizeof(Table);
    for (auto it = m_archives.begin(); it != m_archives.end(); ++it) size += get_entry_memory_size(*it.get_value());
    return size;
}

void AbcInputArchiveManager::log_statistics()
{
    ManagerLock guard(m_lock);
    CORE_LOG_INFO("*******************************************\n");
    CORE_LOG_INFO("*    AbcInputArchiveManager Statistics    *\n");
    CORE_LOG_INFO("*******************************************\n");
    CORE_LOG_INFO("AbcInputArchiveManager memory size: " << SysStatistic::get_readable_size(get_memory_size()) << "\n");
    CORE_LOG_INFO("Open file(s): " << m_archives.get_count() << "\n");
    unsigned int n = 0;
    for (auto it = m_archives.begin(); it != m_archives.end(); ++it) {
        const AbcCachedInputArchive& entry = *it.get_value();
        ++n;
        // Declared inside the loop so that an entry without an open archive prints empty texts and
        // API version 0, not the values of the entry before it.
        std::string writer, version, date, description;
        uint32_t api_version = 0;
        if (entry.m_archive) Abc::GetArchiveInfo(*entry.m_archive, writer, version, api_version, date, description);
        CORE_LOG_INFO(n << ". \"" << entry.m_filenames.to_string() << "\" (has layers: "
                        << (entry.m_filenames.get_count() >= 2 ? "yes" : "no") << ")\n");
        CORE_LOG_INFO("  - User count: " << entry.m_user_count.load() << "\n");
        CORE_LOG_INFO("  - Archive handle memory size: "
                      << SysStatistic::get_readable_size(get_entry_memory_size(entry)) << "\n");
        CORE_LOG_INFO("  - Version(s): " << from_std(version) << ", API version " << api_version << "\n");
        CORE_LOG_INFO("  - App. writter(s): " << from_std(writer) << "\n");
        CORE_LOG_INFO("  - Date(s) written: " << from_std(date) << "\n");
        CORE_LOG_INFO("  - User description(s): \"" << from_std(description) << "\"\n");
    }
}
