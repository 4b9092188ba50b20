#include "qd_alembic_io/abc_input_archive_manager.h"

#include <exception>
#include <string>
#include <utility>

#include "qd_alembic_io/abc_internal.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_system/sys_file_stamp.h"
#include "qd_system/sys_timer.h"

namespace {

namespace Abc = Alembic::Abc;
using Alembic::AbcCoreFactory::IFactory;

// Holds the manager's lock for a scope, at the duration "normal".
class ManagerLock {
public:
    explicit ManagerLock(SysThreadLockRecursive& lock) : m_lock(lock) { m_lock.lock(SysThreadLockBase::DURATION_MEDIUM); }
    ~ManagerLock() { m_lock.unlock(); }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

private:
    SysThreadLockRecursive& m_lock;
};

CoreString from_std(const std::string& text) { return CoreString(text.c_str()); }

bool archive_failed(const Abc::IArchive& archive) { return !archive.getErrorLog().empty() || !archive.getPtr(); }

bool same_times(const CoreArray<long long>& kept, const CoreArray<long long>& current)
{
    if (kept.get_count() != current.get_count()) return false;
    for (unsigned int i = 0; i < kept.get_count(); ++i)
        if (kept[i] != current[i]) return false;
    return true;
}

}  // namespace

std::unique_ptr<AbcInputArchiveManager> AbcInputArchiveManager::s_abc_manager;

AbcInputArchiveManager::AbcInputArchiveManager()
{
    // Reading errors go to the error logs of the archive, object or property
    // concerned; nothing of the library throws into the readers.
    m_factory.setPolicy(Abc::ErrorHandler::kQuietNoopPolicy);
    m_factory.setSampleCache(false);
}

AbcInputArchiveManager::~AbcInputArchiveManager()
{
    // Blocks handed to the worker run before the table goes.
    {
        std::unique_lock<std::mutex> guard(m_call_out_guard);
        if (m_call_out_worker.joinable()) {
            std::thread worker = std::move(m_call_out_worker);
            guard.unlock();
            worker.join();
        }
    }
    // Archives still cached are closed, and their handles detached (they
    // would otherwise point at the entries' locks).
    unsigned int closed = 0;
    for (auto it = m_archives.begin(); it != m_archives.end(); ++it) {
        AbcCachedInputArchive& entry = *it.get_value();
        for (AbcInputArchiveHandle* handle : entry.m_handles) handle->detach(false);
        entry.m_handles.remove_all();
        close_entry(entry);
        ++closed;
    }
    m_archives.remove_all();
    if (closed > 0)
        CORE_LOG_INFO("AbcInputArchiveManager: closed " << closed << " Alembic archive(s) still cached.\n");
}

void AbcInputArchiveManager::create(AppBase* application)
{
    if (s_abc_manager) {
        CORE_LOG_WARNING("Alembic initialization failed: cannot create a new AbcInputArchiveManager instance. The "
                         "application is probably crashing or crashed already.\n");
        return;
    }
    s_abc_manager.reset(new AbcInputArchiveManager());
    if (application) {
        s_abc_manager->m_application = application;
        application->register_verification_callback_for_state(AppBase::VERIFIABLE_STATE_ARCHIVE_CACHE,
                                                               &AbcInputArchiveManager::check_archive_cache_state);
    }
}

void AbcInputArchiveManager::destroy()
{
    if (!s_abc_manager) {
        CORE_LOG_ERROR("Cannot destroy AbcInputArchiveManager instance: there is none.\n");
        return;
    }
    if (s_abc_manager->m_application)
        s_abc_manager->m_application->register_verification_callback_for_state(AppBase::VERIFIABLE_STATE_ARCHIVE_CACHE,
                                                                               nullptr);
    s_abc_manager.reset();
}

AbcInputArchiveManager* AbcInputArchiveManager::get() { return s_abc_manager.get(); }

void AbcInputArchiveManager::set_report_archives_as_locked_format(const bool& report)
{
    ManagerLock guard(m_lock);
    m_factory.setReportOgawaAsHDF5(report);
}

void AbcInputArchiveManager::set_after_open_hook(std::function<void()> hook)
{
    ManagerLock guard(m_lock);
    m_after_open_hook = std::move(hook);
}

void AbcInputArchiveManager::close_entry(AbcCachedInputArchive& entry)
{
    // Only the table's reference goes: a reader that still holds one keeps
    // the archive open until it is done.
    entry.m_archive.reset();
    entry.m_lock.reset();
    entry.m_user_count.store(0);
}

std::vector<AbcInputArchiveManager::AbcCachedInputArchive::RawTime>
AbcInputArchiveManager::read_raw_times(const AbcFileList& files)
{
    // Only stat: the converted times cost a zone lookup under a process-wide
    // lock, which the threads of a load would queue for on every request.
    std::vector<AbcCachedInputArchive::RawTime> times(files.get_count());
    for (unsigned int i = 0; i < files.get_count(); ++i) {
        SysFileStamp stamp;
        if (!SysFileStamp::get_modification(files.get_files()[i], stamp)) continue;
        times[i].seconds = stamp.seconds;
        times[i].nanoseconds = stamp.nanoseconds;
    }
    return times;
}

AbcInputArchiveHandle* AbcInputArchiveManager::get_archive(const AbcFileList& files, const bool& up_to_date)
{
    std::unique_ptr<AbcInputArchiveHandle> handle = std::make_unique<AbcInputArchiveHandle>();
    if (!files.is_valid()) {
        AbcFileList copy(files);
        CORE_LOG_WARNING("Invalid Alembic file list: [" << files.to_string() << "].\n"
                                                        << copy.get_errors('\n') << "\n");
        return handle.release();
    }
    handle->set_filenames(files);

    // The files' times are read before the lock: every reader of the cache
    // asks for its archive, and the look at the disk need not make them
    // wait for each other. They are also the times kept for an archive
    // opened below: taken before its files are read, as they must be.
    // The raw times come first, so that a file changed between the two
    // reads keeps raw times older than its converted ones (and is looked
    // at again by the next request), never newer.
    // The handle on a cached archive, as a new user of it (under the lock).
    auto attached = [&handle](AbcCachedInputArchive& entry) {
        handle->attach(entry.m_archive, entry.m_lock);
        entry.m_user_count.fetch_add(1);
        entry.m_handles.add(handle.get());
        return handle.release();
    };
    std::vector<AbcCachedInputArchive::RawTime> raw_times;
    CoreArray<long long> disk_times;
    if (up_to_date) {
        raw_times = read_raw_times(handle->m_filenames);
        ManagerLock guard(m_lock);
        std::shared_ptr<AbcCachedInputArchive>* found = m_archives.find(files);
        if (found && (*found)->m_raw_times == raw_times) return attached(**found);
    }
    if (up_to_date) disk_times = handle->m_filenames.get_modification_times();

    std::shared_ptr<AbcCachedInputArchive> stale;
    std::vector<Invalidation> invalidated;
    {
        ManagerLock guard(m_lock);
        std::shared_ptr<AbcCachedInputArchive>* found = m_archives.find(files);
        std::shared_ptr<AbcCachedInputArchive> entry = found ? *found : nullptr;
        if (entry && up_to_date && !same_times(entry->m_modification_times, disk_times)) {
            stale = entry;
            entry.reset();
            m_archives.remove(files);
        }
        if (entry) return attached(*entry);

        // The file times are taken before the files are read: a file replaced
        // while the archive opens leaves times that differ from the disk's,
        // so the next up-to-date request reopens it. Taken after, they would
        // mark the old content as current for good.
        AbcFileList opened(files);
        if (!up_to_date) raw_times = read_raw_times(opened);
        CoreArray<long long> times = up_to_date ? std::move(disk_times) : opened.get_modification_times();
        IFactory::CoreType type = IFactory::kUnknown;
        Abc::IArchive archive = m_factory.getArchive(files.get_as_reversed_vector(), type);
        if (m_after_open_hook) m_after_open_hook();
        if (archive_failed(archive)) {
            CORE_LOG_ERROR("Failed to load Alembic file(s) '" << files.to_string()
                                                              << "': one or more files are invalid.\n");
            if (!archive.getErrorLog().empty())
                CORE_LOG_ERROR("Alembic error log:\n" << from_std(archive.getErrorLog()));
        } else {
            auto copy = std::make_shared<Abc::IArchive>(archive);
            if (!archive_failed(*copy)) {
                auto created = std::make_shared<AbcCachedInputArchive>();
                created->m_archive = std::move(copy);
                created->m_user_count.store(1);
                created->m_filenames = std::move(opened);
                created->m_modification_times = std::move(times);
                created->m_raw_times = std::move(raw_times);
                if (type == IFactory::kHDF5) {
                    created->m_lock = std::make_shared<SysThreadLockRecursive>();
                    CORE_LOG_WARNING("The Alembic HDF5 format is deprecated. For improved performance, please convert "
                                     "the file(s) \""
                                     << files.to_string()
                                     << "\" to the Alembic Ogawa format using \"abcconvert\".\n");
                }
                handle->attach(created->m_archive, created->m_lock);
                created->m_handles.add(handle.get());
                m_archives.set(files, created);
            }
        }

        if (stale) {
            // Detached here, under the lock; the holders' blocks run after
            // it, since a block may take its holder's lock, which the holder
            // holds while it asks the cache for archives.
            // A detached handle is its holder's to delete at once (its
            // release takes no lock): nothing touches it after the detach.
            for (AbcInputArchiveHandle* old : stale->m_handles) {
                AbcInputArchiveHandle::InvalidationBlock block = old->detach_for_reopen();
                invalidated.emplace_back(old, std::move(block));
            }
            stale->m_handles.remove_all();
            close_entry(*stale);
        }
    }
    call_out(invalidated);
    return handle.release();
}

void AbcInputArchiveManager::run_blocks(std::vector<Invalidation>& invalidated)
{
    for (auto& [old, block] : invalidated) {
        // A block that answers true hands its handle over to be deleted.
        if (block && block()) std::unique_ptr<AbcInputArchiveHandle> handed_over(old);
    }
    invalidated.clear();
}

void AbcInputArchiveManager::call_out(std::vector<Invalidation>& invalidated)
{
    if (invalidated.empty()) return;
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(m_call_out_guard);
        if (m_call_out_depth > 0 && m_calling_out != self) {
            // Another thread is calling blocks and may wait for a lock this
            // one's holder holds: the worker calls these, this thread goes on.
            for (Invalidation& entry : invalidated) m_call_out_queue.push_back(std::move(entry));
            invalidated.clear();
            if (!m_worker_active) {
                // A worker that found the queue empty has left its loop.
                if (m_call_out_worker.joinable()) m_call_out_worker.join();
                m_worker_active = true;
                m_call_out_worker = std::thread(&AbcInputArchiveManager::run_call_out_queue, this);
            }
            return;
        }
        m_calling_out = self;
        ++m_call_out_depth;
    }
    run_blocks(invalidated);
    std::lock_guard<std::mutex> guard(m_call_out_guard);
    if (--m_call_out_depth == 0) m_calling_out = std::thread::id();
}

void AbcInputArchiveManager::run_call_out_queue()
{
    for (;;) {
        std::vector<Invalidation> batch;
        {
            std::lock_guard<std::mutex> guard(m_call_out_guard);
            if (m_call_out_queue.empty()) {
                m_worker_active = false;
                return;
            }
            batch.swap(m_call_out_queue);
        }
        run_blocks(batch);
    }
}

void AbcInputArchiveManager::release_archive(AbcInputArchiveHandle* handle)
{
    if (!handle || handle->get_filenames().is_empty() || !handle->is_archive_valid()) return;
    ManagerLock guard(m_lock);
    std::shared_ptr<AbcCachedInputArchive>* found = m_archives.find(handle->get_filenames());
    if (!found) return;
    std::shared_ptr<AbcCachedInputArchive> entry = *found;
    // A handle detached meanwhile (its entry went stale) is not this entry's.
    const unsigned int position = entry->m_handles.find(handle);
    if (position == CoreVector<AbcInputArchiveHandle*>::npos) return;
    entry->m_handles.remove_fast(position);
    const uint32_t users = entry->m_user_count.fetch_sub(1) - 1;
    handle->detach(true);
    if (users == 0) {
        close_entry(*entry);
        m_archives.remove(entry->m_filenames);
    }
}

bool AbcInputArchiveManager::is_archive_valid(const AbcFileList& files)
{
    if (!files.is_valid()) return false;
    ManagerLock guard(m_lock);
    if (m_archives.contains(files)) return true;
    IFactory::CoreType type = IFactory::kUnknown;
    const Abc::IArchive archive = m_factory.getArchive(files.get_as_reversed_vector(), type);
    return !archive_failed(archive);
}

bool AbcInputArchiveManager::is_cached_archive_up_to_date(const AbcFileList& files)
{
    // The entry is copied under the lock; the file times are read outside it.
    AbcFileList cached;
    CoreArray<long long> times;
    {
        ManagerLock guard(m_lock);
        const std::shared_ptr<AbcCachedInputArchive>* found = m_archives.find(files);
        if (!found) return false;
        cached = (*found)->m_filenames;
        times = (*found)->m_modification_times;
    }
    return cached.modification_times_equal_to(times);
}

CoreArray<AbcFileList> AbcInputArchiveManager::get_invalid_cache_archives()
{
    CoreVector<AbcFileList> lists;
    CoreVector<CoreArray<long long>> times;
    {
        ManagerLock guard(m_lock);
        for (auto it = m_archives.begin(); it != m_archives.end(); ++it) {
            lists.add(it.get_key());
            times.add(it.get_value()->m_modification_times);
        }
    }
    CoreVector<AbcFileList> invalid;
    for (unsigned int i = 0; i < lists.get_count(); ++i)
        if (!lists[i].modification_times_equal_to(times[i])) invalid.add(lists[i]);
    return invalid;
}

namespace {

// Thrown out of a walk that meets more objects than its archive holds.
struct WalkPastLimit {
    std::string path;
};

// Thrown out of a walk nested deeper than any real hierarchy (an instance
// of its own ancestor nests without end): the walk recurses once a level.
constexpr unsigned s_max_walk_depth = 256;
struct WalkTooDeep {
    std::string path;
};

void list_objects(const Abc::IObject& parent, CoreHashTable<CoreString, Abc::IObject>& objects,
                  AppProgressBar* progress, SysTimer& timer, const uint64_t& limit, uint64_t& walked,
                  const unsigned depth = 0)
{
    if (depth > s_max_walk_depth) throw WalkTooDeep{parent.getFullName()};
    namespace G = Alembic::AbcGeom;
    size_t count = 0;
    try {
        count = parent.getNumChildren();
    } catch (const std::exception&) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (progress && timer.get_elapsed_time() > 50) {
            float value = progress->get_value() + 0.1f;
            if (value >= 1.0f) value = 0.1f;
            progress->set_value(value);
            timer.reset();
        }
        const Abc::ObjectHeader* header = parent.getChildHeader(i);
        if (!header) continue;
        if (++walked > limit) throw WalkPastLimit{header->getFullName()};
        // A child the archive library cannot read (it throws) is left out
        // with its descendants.
        Abc::IObject child;
        try {
            child = Abc::IObject(parent, *header);
        } catch (const std::exception&) {
            continue;
        }
        const Abc::MetaData& meta = header->getMetaData();
        if (G::IXform::matches(meta) || G::IPolyMesh::matches(meta) || G::ISubD::matches(meta) ||
            G::ICurves::matches(meta) || G::IPoints::matches(meta) || G::ICamera::matches(meta))
            objects.set(from_std(child.getFullName()), child);
        list_objects(child, objects, progress, timer, limit, walked, depth + 1);
    }
}

}  // namespace

void AbcInputArchiveManager::build_file_object_list(Abc::IObject parent,
                                                    CoreHashTable<CoreString, Abc::IObject>& objects,
                                                    AppProgressBar* progress)
{
    SysTimer timer;
    const Abc::IArchive archive = parent.getArchive();
    const uint64_t limit = AbcInternal::get_walk_limit(archive);
    uint64_t walked = 0;
    try {
        list_objects(parent, objects, progress, timer, limit, walked);
    } catch (const WalkPastLimit& past) {
        // Object groups shared by several parents: the list would name
        // more objects than memory holds.
        objects.remove_all();
        CORE_LOG_ERROR("Alembic archive '" << from_std(archive.getName()) << "' refused: its walk from the top met more than "
                                           << static_cast<unsigned long long>(limit) << " objects at '"
                                           << from_std(past.path) << "' (object groups shared by several parents).\n");
    } catch (const WalkTooDeep& deep) {
        objects.remove_all();
        CORE_LOG_ERROR("Alembic archive '" << from_std(archive.getName()) << "' refused: its objects nest deeper than "
                                           << s_max_walk_depth << " levels at '" << from_std(deep.path) << "'.\n");
    }
}
