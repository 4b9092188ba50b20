#pragma once
// The process-wide cache of open input archives, keyed by their file lists.
// Each archive is opened once and shared by the handles made for it; the
// last release closes it. The file times seen at opening tell when an
// archive went stale on disk: a request that asks for an up-to-date archive
// then reopens it (the older handles are detached and their holders' blocks
// called), and the application's state check offers to resync the
// file-reference contexts that name the changed files.
//
// Locks: the table is guarded by one recursive lock, which is never held
// while a holder's block, the message box or the contexts' reload run.
// A handle's own guard is taken under it, never the other way round.
//
// Blocks: a block may take its holder's lock, which the holder may hold
// while it asks the cache for archives. So one thread at a time calls the
// blocks of its reopenings itself; while one does, the blocks another
// thread's reopening detached are handed to a worker of the cache and that
// thread goes on at once. Two holders that each hold their own lock and
// reopen the other's archive therefore never wait for each other: each
// block runs after get_archive returned on a thread that holds no holder's
// lock, or on the caller's own thread as before.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_lock.h"

class AppBase;
class AppProgressBar;

class AbcInputArchiveManager {
public:
    // One cached archive.
    class AbcCachedInputArchive {
    public:
        AbcCachedInputArchive() = default;
        AbcCachedInputArchive(const AbcCachedInputArchive&) = delete;
        AbcCachedInputArchive& operator=(const AbcCachedInputArchive&) = delete;

        // The table's reference; readers hold their own (the archive is
        // destroyed when the last one goes).
        std::shared_ptr<Alembic::Abc::IArchive> m_archive;
        // Only for archives that cannot be read concurrently.
        std::shared_ptr<SysThreadLockRecursive> m_lock;
        std::atomic<uint32_t> m_user_count{0};
        AbcFileList m_filenames;
        CoreArray<long long> m_modification_times;
        // In attachment order; a removal moves the last one into the hole.
        CoreVector<AbcInputArchiveHandle*> m_handles;

    private:
        friend class AbcInputArchiveManager;
        // A file's time as stat gives it; seconds -1 and nanoseconds -1 when
        // it has none (unreadable, a folder).
        struct RawTime {
            long long seconds = -1;
            long long nanoseconds = -1;
            bool operator==(const RawTime&) const = default;
        };
        // Read before m_modification_times were converted: files whose raw
        // times are still these need no conversion to be up to date.
        std::vector<RawTime> m_raw_times;
    };

    ~AbcInputArchiveManager();
    AbcInputArchiveManager(const AbcInputArchiveManager&) = delete;
    AbcInputArchiveManager& operator=(const AbcInputArchiveManager&) = delete;

    // The one instance, from create to destroy; get() is null outside.
    static void create(AppBase* application);
    static void destroy();
    static AbcInputArchiveManager* get();
    AppBase* get_application() const { return m_application; }

    // A new handle the caller owns, never null; empty when the list is not
    // valid or the archive cannot be opened. up_to_date reopens an archive
    // whose files changed since it was opened.
    AbcInputArchiveHandle* get_archive(const AbcFileList& files, const bool& up_to_date);
    // Gives the handle's archive back (the handle stays the caller's).
    void release_archive(AbcInputArchiveHandle* handle);

    bool is_archive_valid(const AbcFileList& files);
    bool is_cached_archive_up_to_date(const AbcFileList& files);
    // The cached lists whose files changed on disk.
    CoreArray<AbcFileList> get_invalid_cache_archives();

    // Every object of a known schema below parent, by full name; the bar
    // cycles while the walk runs (the count is not known beforehand).
    static void build_file_object_list(Alembic::Abc::IObject parent,
                                       CoreHashTable<CoreString, Alembic::Abc::IObject>& objects,
                                       AppProgressBar* progress);

    // Data keys (abc_input_data_keys.cpp): "ABC" and the digests the
    // archive stores with the samples at time (the nearest ones), each part
    // after a ":"; no sample data is read. Equal keys, equal data.
    static CoreString get_object_full_data_hash_key(Alembic::Abc::IObject* object, const double& time);
    static CoreString get_mesh_data_hash_key(Alembic::AbcGeom::ISchemaObject<Alembic::AbcGeom::IPolyMeshSchema>* mesh,
                                             const double& time);
    static CoreString get_subd_mesh_data_hash_key(Alembic::AbcGeom::ISchemaObject<Alembic::AbcGeom::ISubDSchema>* subd,
                                                  const double& time);
    static CoreString get_curve_data_hash_key(Alembic::AbcGeom::ISchemaObject<Alembic::AbcGeom::ICurvesSchema>* curves,
                                              const double& time);
    static CoreString get_point_data_hash_key(Alembic::AbcGeom::ISchemaObject<Alembic::AbcGeom::IPointsSchema>* points,
                                              const double& time);
    // The key of the handle's object read as the given kind.
    CoreString get_object_data_hash_key(AbcInputArchiveHandle& handle, const double& time,
                                        const AbcInputArchiveHandle::ObjectType& type);

    unsigned long long get_memory_size();
    void log_statistics();

    // Test seam: the factory reports valid archives as of the old format
    // that needs a lock per archive.
    void set_report_archives_as_locked_format(const bool& report);
    // Test seam: runs under the cache's lock right after the files of an
    // archive were opened, before its entry is filed.
    void set_after_open_hook(std::function<void()> hook);

private:
    AbcInputArchiveManager();
    using Table = CoreHashTable<AbcFileList, std::shared_ptr<AbcCachedInputArchive>>;
    using Invalidation = std::pair<AbcInputArchiveHandle*, AbcInputArchiveHandle::InvalidationBlock>;

    // Calls the blocks of detached handles, here or on the worker (above).
    void call_out(std::vector<Invalidation>& invalidated);
    static void run_blocks(std::vector<Invalidation>& invalidated);
    void run_call_out_queue();

    // The application's state check: asks whether to resync stale archives.
    static bool check_archive_cache_state(bool ask);
    CoreString read_single_data_hash_key(AbcInputArchiveHandle& handle, const double& time,
                                         const AbcInputArchiveHandle::ObjectType& type);
    void reload_resources(CoreArray<AbcFileList>& lists);
    static void close_entry(AbcCachedInputArchive& entry);
    static std::vector<AbcCachedInputArchive::RawTime> read_raw_times(const AbcFileList& files);
    unsigned long long get_entry_memory_size(const AbcCachedInputArchive& entry) const;

    static std::unique_ptr<AbcInputArchiveManager> s_abc_manager;

    mutable SysThreadLockRecursive m_lock;
    Table m_archives;
    Alembic::AbcCoreFactory::IFactory m_factory;
    AppBase* m_application = nullptr;
    std::function<void()> m_after_open_hook;

    // Under m_call_out_guard, which is never held while a block runs.
    std::mutex m_call_out_guard;
    std::thread::id m_calling_out;
    unsigned int m_call_out_depth = 0;
    std::vector<Invalidation> m_call_out_queue;
    std::thread m_call_out_worker;
    bool m_worker_active = false;
};
