/*
 * Keeps an archive, one opened object and a lock, each as a plain pointer beside a counted
 * reference, and changes both under one non-recursive mutex, so a reader that copied a reference
 * can go on after another thread cleared the fields. Whatever replaces or clears the archive also
 * drops the table of parents and zeroes the walk limit, since both describe that archive alone.
 * Waiting for the archive's lock, reading the walk limit, deleting the opened object and running
 * the invalidation block happen with the mutex released. To that end, methods move fields into
 * locals that outlive the guard and let the locals' destructors do the rest.
 */
#include "qd_alembic_io/abc_input_archive_handle.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_system/sys_lock.h"

namespace {

namespace G = Alembic::AbcGeom;

// The archive library's objects have no virtual destructor: the type set
// with the object says which class to delete.
void delete_object_of_type(void* object, AbcInputArchiveHandle::ObjectType type)
{
    switch (type) {
    case AbcInputArchiveHandle::OBJECT_TYPE_XFORM: delete static_cast<G::IXform*>(object); break;
    case AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH: delete static_cast<G::IPolyMesh*>(object); break;
    case AbcInputArchiveHandle::OBJECT_TYPE_SUBDIV_MESH: delete static_cast<G::ISubD*>(object); break;
    case AbcInputArchiveHandle::OBJECT_TYPE_CURVES: delete static_cast<G::ICurves*>(object); break;
    case AbcInputArchiveHandle::OBJECT_TYPE_POINTS: delete static_cast<G::IPoints*>(object); break;
    case AbcInputArchiveHandle::OBJECT_TYPE_CAMERA: delete static_cast<G::ICamera*>(object); break;
    // OBJECT_TYPE_NONE comes here too: an object without a schema type is a plain IObject.
    default: delete static_cast<Alembic::Abc::IObject*>(object); break;
    }
}

// A reference that does not own (set_lock and set_archive take plain pointers).
template <class T>
std::shared_ptr<T> unowned(T* pointer)
{
    // The aliasing constructor with an empty owner gives a pointer that tests non-null but has a
    // use count of 0, so no copy of it ever deletes or prolongs the target.
    return std::shared_ptr<T>(std::shared_ptr<T>(), pointer);
}

// The shared reference counted on a block of this handle's own, which holds
// it: readers on many threads, each through its handle, take and drop their
// references on no count the other threads write.
std::shared_ptr<void> counted_here(const std::shared_ptr<void>& shared)
{
    if (!shared) return nullptr;
    // The copy inside the holder adds one to the shared count for the whole handle. With ten
    // readers holding references, the holder's count moves by ten and the shared one still by one;
    // the last of them to go destroys the holder and gives that one back.
    const auto holder = std::make_shared<std::shared_ptr<void>>(shared);
    return std::shared_ptr<void>(holder, shared.get());
}

}  // namespace

// The parents found by path in the archive held. A walk in another order than
// the tree's (a table of objects, a bundle's tasks) meets its parents in turn:
// one remembered parent made every lookup walk from the top again.
// Looked up by the text of a path in place: a lookup by full name finds its
// parent without making a string of the parent's path.
struct AbcInputArchiveHandle::LookupParents {
    static constexpr size_t kMostKept = 4096;
    // Lookup by string_view needs both the is_transparent mark here and the transparent
    // std::equal_to<>. The standard makes a string and a view of the same text hash alike, so
    // stored keys are found.
    struct Hash {
        using is_transparent = void;
        size_t operator()(const std::string_view& text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, std::shared_ptr<void>, Hash, std::equal_to<>> parents;
};

AbcInputArchiveHandle::AbcInputArchiveHandle() = default;

// Defaulted here and not in the header because destroying the unique_ptr needs LookupParents as a
// complete type.
AbcInputArchiveHandle::~AbcInputArchiveHandle() = default;

void* AbcInputArchiveHandle::get_archive() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_archive;
}

void AbcInputArchiveHandle::set_archive(void* archive)
{
    // Declared before the guard, so it is destroyed after it: the old table's objects go once the
    // mutex is free.
    std::unique_ptr<LookupParents> parents;
    std::lock_guard<std::mutex> guard(m_guard);
    m_archive = archive;
    m_archive_reference = unowned(archive);
    parents = std::move(m_lookup_parents);
    m_walk_limit = 0;
}

std::shared_ptr<void> AbcInputArchiveHandle::get_lookup_parent(const void* archive, const CoreString& path) const
{
    return get_lookup_parent(archive, path.get_data(), path.get_length());
}

// Null means only that the parent is not known here, and the caller has to walk to it. Comparing
// addresses is enough to tell archives apart, because the caller holds its archive and no other
// can take that address meanwhile.
std::shared_ptr<void> AbcInputArchiveHandle::get_lookup_parent(const void* archive, const char* path,
                                                               const size_t& length) const
{
    std::lock_guard<std::mutex> guard(m_guard);
    if (!m_lookup_parents || archive != m_archive) return nullptr;
    const auto found = m_lookup_parents->parents.find(std::string_view(path, length));
    return found == m_lookup_parents->parents.end() ? nullptr : found->second;
}

// Remembers object under path, replacing an earlier entry for the same path. The null test on
// m_archive matters after a detach, when a null archive argument would otherwise match.
void AbcInputArchiveHandle::set_lookup_parent(const void* archive, const CoreString& path,
                                              std::shared_ptr<void> object)
{
    std::unique_ptr<LookupParents> dropped;
    std::lock_guard<std::mutex> guard(m_guard);
    // Only for the archive held now: one detached or replaced meanwhile
    // keeps none of the other's objects.
    if (!m_archive || archive != m_archive) return;
    if (!m_lookup_parents) m_lookup_parents = std::make_unique<LookupParents>();
    // With 4096 entries kept, the next call drops them all and leaves a table of one, even if its
    // path was among them. No order of use is tracked.
    if (m_lookup_parents->parents.size() >= LookupParents::kMostKept) {
        // A bound on what a handle keeps: the walk starts another table.
        dropped = std::move(m_lookup_parents);
        m_lookup_parents = std::make_unique<LookupParents>();
    }
    m_lookup_parents->parents.insert_or_assign(std::string(path.get_data(), path.get_length()), std::move(object));
}

// Two threads may both miss and read the limit; each stores its result. The archive is compared
// again before storing, since the handle may have been given another one during the read; the
// caller still gets the limit of the archive it asked about.
uint64_t AbcInputArchiveHandle::get_walk_limit(const void* archive) const
{
    {
        std::lock_guard<std::mutex> guard(m_guard);
        if (m_walk_limit && archive == m_archive) return m_walk_limit;
    }
    // Read outside the guard (it looks at the disk).
    const uint64_t limit = AbcInternal::get_walk_limit(*static_cast<const Alembic::Abc::IArchive*>(archive));
    std::lock_guard<std::mutex> guard(m_guard);
    if (archive == m_archive) m_walk_limit = limit;
    return limit;
}

// After set_archive the reference returned does not own the archive, so the one who set it still
// has to keep it alive; after attach it does.
std::shared_ptr<void> AbcInputArchiveHandle::acquire_archive() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_archive_reference;
}

void* AbcInputArchiveHandle::get_object() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_object;
}

// Takes ownership through a new count, so object must not already belong to another shared_ptr or
// be set twice. A null object clears the reference but still records type.
void AbcInputArchiveHandle::set_object(void* object, const ObjectType& type)
{
    std::shared_ptr<void> reference;
    if (object) {
        // Copied because type is a reference to the caller's variable, and the deleter may run
        // long after this call.
        const ObjectType kind = type;
        reference = std::shared_ptr<void>(object, [kind](void* p) { delete_object_of_type(p, kind); });
    }
    std::shared_ptr<void> previous;
    {
        std::lock_guard<std::mutex> guard(m_guard);
        m_object = object;
        m_object_type = type;
        // An earlier object stays alive for its other holders only.
        previous = std::move(m_object_reference);
        m_object_reference = std::move(reference);
    }
    // If this was the last reference, the deleter runs here, with the guard already released.
    if (previous) previous.reset();
}

std::shared_ptr<void> AbcInputArchiveHandle::acquire_object() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_object_reference;
}

AbcInputArchiveHandle::ObjectType AbcInputArchiveHandle::get_object_type() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_object_type;
}

void AbcInputArchiveHandle::delete_object()
{
    std::shared_ptr<void> object;
    {
        std::lock_guard<std::mutex> guard(m_guard);
        if (!m_object) return;
        object = std::move(m_object_reference);
        m_object = nullptr;
        m_object_type = OBJECT_TYPE_NONE;
    }
    // Deleted here unless a reader still holds it.
}

// The lock is not owned: it has to outlive its use through this handle, including any unlock()
// still due for it.
void AbcInputArchiveHandle::set_lock(SysThreadLockRecursive* lock)
{
    std::lock_guard<std::mutex> guard(m_guard);
    m_lock = lock;
    m_lock_reference = unowned(lock);
}

bool AbcInputArchiveHandle::has_lock() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_lock != nullptr;
}

void AbcInputArchiveHandle::lock() const
{
    std::shared_ptr<SysThreadLockRecursive> lock;
    {
        std::lock_guard<std::mutex> guard(m_guard);
        lock = m_lock ? m_lock_reference : nullptr;
        // Recorded even when null, so that the matching unlock() finds its own entry and does not
        // release an outer one, should a lock be set in between.
        m_held_locks.push_back(HeldLock{std::this_thread::get_id(), lock});
    }
    // Waits without the guard: the thread that holds the archive's lock needs the guard in its own
    // unlock() to let go.
    if (lock) lock->lock(SysThreadLockBase::DURATION_MEDIUM);
}

void AbcInputArchiveHandle::unlock() const
{
    std::shared_ptr<SysThreadLockRecursive> lock;
    {
        std::lock_guard<std::mutex> guard(m_guard);
        // This thread's last: another thread's lock() may have come since.
        const std::thread::id self = std::this_thread::get_id();
        // Searching from the back gives this thread's innermost lock(). With entries of threads A,
        // B, A, a call on B skips the last and takes the middle one. Without an entry for this
        // thread nothing is released.
        auto held = std::find_if(m_held_locks.rbegin(), m_held_locks.rend(),
                                 [&](const HeldLock& entry) { return entry.thread == self; });
        if (held == m_held_locks.rend()) return;
        lock = std::move(held->lock);
        // A reverse iterator's base() is one element further on, so the step comes first: for the
        // entry at index 1, held.base() is index 2 and std::next(held).base() is index 1.
        m_held_locks.erase(std::next(held).base());
    }
    if (lock) lock->unlock();
}

void AbcInputArchiveHandle::set_archive_invalidation_block(InvalidationBlock&& block)
{
    auto held = std::make_unique<InvalidationBlock>(std::move(block));
    std::lock_guard<std::mutex> guard(m_guard);
    m_invalidation_block = std::move(held);
}

void AbcInputArchiveHandle::clear_archive_invalidation_block()
{
    std::unique_ptr<InvalidationBlock> block;
    std::lock_guard<std::mutex> guard(m_guard);
    block = std::move(m_invalidation_block);
}

// Answers a copy, so the caller can run it without the guard and a block cleared meanwhile stays
// intact while it runs. An empty function stands for no block.
AbcInputArchiveHandle::InvalidationBlock AbcInputArchiveHandle::get_invalidation_block() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_invalidation_block ? *m_invalidation_block : InvalidationBlock();
}

// The archive is detached before the block runs, so the block finds none on the handle unless one
// was set again. The local reference lasts until the block has returned; the lock and the block
// itself stay set.
bool AbcInputArchiveHandle::invalidate()
{
    std::shared_ptr<void> archive;
    std::unique_ptr<LookupParents> parents;
    {
        std::lock_guard<std::mutex> guard(m_guard);
        m_archive = nullptr;
        archive = std::move(m_archive_reference);
        parents = std::move(m_lookup_parents);
        m_walk_limit = 0;
    }
    delete_object();
    const InvalidationBlock block = get_invalidation_block();
    return block ? block() : false;
}

void AbcInputArchiveHandle::attach(const std::shared_ptr<void>& archive,
                                   const std::shared_ptr<SysThreadLockRecursive>& lock)
{
    // Made before the guard is taken, as it allocates. It points at the same archive as the
    // argument, so m_archive matches it.
    std::shared_ptr<void> reference = counted_here(archive);
    std::unique_ptr<LookupParents> parents;
    std::lock_guard<std::mutex> guard(m_guard);
    m_archive = archive.get();
    m_archive_reference = std::move(reference);
    m_lock = lock.get();
    m_lock_reference = lock;
    parents = std::move(m_lookup_parents);
    m_walk_limit = 0;
}

void AbcInputArchiveHandle::detach(const bool& drop_block)
{
    // Locals are destroyed in reverse order, so the archive's reference, declared first, is the
    // last to go, after the parents and the object.
    std::shared_ptr<void> archive, object;
    std::unique_ptr<LookupParents> parents;
    std::shared_ptr<SysThreadLockRecursive> lock;
    std::unique_ptr<InvalidationBlock> block;
    {
        std::lock_guard<std::mutex> guard(m_guard);
        m_archive = nullptr;
        archive = std::move(m_archive_reference);
        parents = std::move(m_lookup_parents);
        m_walk_limit = 0;
        m_lock = nullptr;
        lock = std::move(m_lock_reference);
        m_object = nullptr;
        m_object_type = OBJECT_TYPE_NONE;
        object = std::move(m_object_reference);
        if (drop_block) block = std::move(m_invalidation_block);
    }
    // What the handle held goes here, outside the guard.
}

AbcInputArchiveHandle::InvalidationBlock AbcInputArchiveHandle::detach_for_reopen()
{
    std::shared_ptr<void> archive, object;
    std::unique_ptr<LookupParents> parents;
    std::shared_ptr<SysThreadLockRecursive> lock;
    InvalidationBlock block;
    {
        std::lock_guard<std::mutex> guard(m_guard);
        // Copied, not moved: the handle keeps its block for the next time the archive goes stale.
        if (m_invalidation_block) block = *m_invalidation_block;
        m_archive = nullptr;
        archive = std::move(m_archive_reference);
        parents = std::move(m_lookup_parents);
        m_walk_limit = 0;
        m_lock = nullptr;
        lock = std::move(m_lock_reference);
        m_object = nullptr;
        m_object_type = OBJECT_TYPE_NONE;
        object = std::move(m_object_reference);
    }
    return block;
}

// Counts the handle, its block, its lock and its texts; the archive, the object and the table of
// parents are left out.
unsigned long long AbcInputArchiveHandle::get_memory_size() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    unsigned long long size = sizeof(*this);
    if (m_invalidation_block) size += sizeof(InvalidationBlock);
    if (m_lock) size += sizeof(SysThreadLockRecursive);
    return size + m_filenames.get_memory_size() + m_object_name.get_capacity();
}

const char* AbcInputArchiveHandle::get_object_type_name(const ObjectType& type)
{
    // Without a default case a compiler can warn when an enumerator is added but not named here. A
    // value outside the enum, such as 9, falls through to the last return.
    switch (type) {
    case OBJECT_TYPE_NONE: return "OBJECT_TYPE_NONE";
    case OBJECT_TYPE_XFORM: return "OBJECT_TYPE_XFORM";
    case OBJECT_TYPE_POLYMESH: return "OBJECT_TYPE_POLYMESH";
    case OBJECT_TYPE_SUBDIV_MESH: return "OBJECT_TYPE_SUBDIV_MESH";
    case OBJECT_TYPE_CURVES: return "OBJECT_TYPE_CURVES";
    case OBJECT_TYPE_POINTS: return "OBJECT_TYPE_POINTS";
    case OBJECT_TYPE_CAMERA: return "OBJECT_TYPE_CAMERA";
    case OBJECT_TYPE_COUNT: return "OBJECT_TYPE_COUNT";
    }
    return "OBJECT_TYPE_UNKNOWN";
}
