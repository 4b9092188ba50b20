#pragma once
// One use of a cached input archive: the archive (shared with every other
// handle onto it), at most one object a reader opened through it, and the
// archive's lock when it needs one. Handles are made by the archive cache
// (AbcInputArchiveManager) and given back to it; a holder may set a block
// that the cache calls when the archive goes stale on disk.
//
// Any thread may detach a handle (the cache does so when it reopens a stale
// archive), so the fields it changes are read and written under the
// handle's own guard. A reader that uses the archive or the object takes a
// reference (acquire_archive, acquire_object): they stay alive until that
// reference goes, whoever detaches the handle meanwhile.
//
// A block runs after the cache let go of its lock, on the thread that found
// the archive stale or, while another thread is calling blocks, on the
// cache's worker; by then the holder may have released the handle, so a
// block reaches its holder's state, not the handle.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qd_alembic_io/abc_file_list.h"
#include "qd_base/core_string.h"

class SysThreadLockRecursive;

class AbcInputArchiveHandle {
public:
    enum ObjectType : int32_t {
        OBJECT_TYPE_NONE = 0,
        OBJECT_TYPE_XFORM,
        OBJECT_TYPE_POLYMESH,
        OBJECT_TYPE_SUBDIV_MESH,
        OBJECT_TYPE_CURVES,
        OBJECT_TYPE_POINTS,
        OBJECT_TYPE_CAMERA,
        OBJECT_TYPE_COUNT
    };
    using InvalidationBlock = std::function<bool()>;

    AbcInputArchiveHandle();
    // Drops the block; the object and the archive are the cache's business.
    virtual ~AbcInputArchiveHandle();
    AbcInputArchiveHandle(const AbcInputArchiveHandle&) = delete;
    AbcInputArchiveHandle& operator=(const AbcInputArchiveHandle&) = delete;

    // The archive library's archive object (an IArchive) or null.
    void* get_archive() const;
    // Sets the archive without a reference to it (the caller keeps it alive).
    void set_archive(void* archive);
    // The archive with a reference that keeps it open; null when detached.
    std::shared_ptr<void> acquire_archive() const;

    // The object a reader opened: an IObject for OBJECT_TYPE_NONE, else the
    // schema object of the type (IXform, IPolyMesh, ISubD, ICurves, IPoints,
    // ICamera). The handle owns it from here; an earlier object is not
    // deleted (call delete_object first).
    void* get_object() const;
    void set_object(void* object, const ObjectType& type);
    std::shared_ptr<void> acquire_object() const;
    ObjectType get_object_type() const;
    void delete_object();

    const AbcFileList& get_filenames() const { return m_filenames; }
    void set_filenames(const AbcFileList& files) { m_filenames = files; }
    void set_filenames(AbcFileList&& files) { m_filenames = std::move(files); }
    const CoreString& get_object_name() const { return m_object_name; }
    void set_object_name(const CoreString& name) { m_object_name = name; }

    void set_lock(SysThreadLockRecursive* lock);
    // Whether the archive needs its lock (a format read by one thread at a
    // time).
    bool has_lock() const;
    bool is_archive_valid() const { return get_archive() != nullptr; }
    bool is_object_valid() const { return get_object() != nullptr; }
    // The archive's lock (held for the duration "normal"), nothing without
    // one. Each lock() is paired with one unlock() on the same thread; the
    // unlock releases the lock taken, even when the handle was detached in
    // between.
    void lock() const;
    void unlock() const;

    void set_archive_invalidation_block(InvalidationBlock&& block);
    void clear_archive_invalidation_block();
    // Detaches the archive, deletes the object, then answers the block's
    // answer (false without a block).
    bool invalidate();

    unsigned long long get_memory_size() const;
    static const char* get_object_type_name(const ObjectType& type);

    // The readers' lookup index: parent objects found by their paths in this
    // handle's archive (IObjects; the last few thousand), forgotten with the
    // archive. Both answer for archive (the caller's, held) only while it
    // is the handle's.
    std::shared_ptr<void> get_lookup_parent(const void* archive, const CoreString& path) const;
    // As above, the path given as length bytes of text (no string made).
    std::shared_ptr<void> get_lookup_parent(const void* archive, const char* path, const size_t& length) const;
    void set_lookup_parent(const void* archive, const CoreString& path, std::shared_ptr<void> object);
    // AbcInternal::get_walk_limit of archive (an IArchive the caller holds),
    // kept while it is this handle's archive: the property readers bound
    // every lookup's walk, and the bound reads the files' sizes from disk.
    uint64_t get_walk_limit(const void* archive) const;

private:
    friend class AbcInputArchiveManager;

    // The cache's side: attach to an entry's archive and lock, or detach
    // (archive and lock null, object deleted; the block dropped when asked).
    void attach(const std::shared_ptr<void>& archive, const std::shared_ptr<SysThreadLockRecursive>& lock);
    void detach(const bool& drop_block);
    // Detaches for a reopening and answers the block, in one hold of the
    // guard: a block set meanwhile is either answered here or finds the
    // handle detached. The handle is not touched afterwards (its holder may
    // delete it as soon as it is detached).
    InvalidationBlock detach_for_reopen();
    InvalidationBlock get_invalidation_block() const;

    mutable std::mutex m_guard;
    void* m_archive = nullptr;
    std::shared_ptr<void> m_archive_reference;
    void* m_object = nullptr;
    std::shared_ptr<void> m_object_reference;
    ObjectType m_object_type = OBJECT_TYPE_NONE;
    AbcFileList m_filenames;
    CoreString m_object_name;
    SysThreadLockRecursive* m_lock = nullptr;
    std::shared_ptr<SysThreadLockRecursive> m_lock_reference;
    // The locks taken by lock(), last on top, null where there was none,
    // each with its thread: threads reading through one handle each
    // release their own.
    struct HeldLock {
        std::thread::id thread;
        std::shared_ptr<SysThreadLockRecursive> lock;
    };
    mutable std::vector<HeldLock> m_held_locks;
    std::unique_ptr<InvalidationBlock> m_invalidation_block;
    struct LookupParents;
    std::unique_ptr<LookupParents> m_lookup_parents;  // made by the first set_lookup_parent
    mutable uint64_t m_walk_limit = 0;  // 0: not read for the archive held
};
