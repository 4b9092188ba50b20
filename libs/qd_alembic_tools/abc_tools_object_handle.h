#pragma once
// AbcToolsObjectHandle: the live link between one scene object and one
// object of an Alembic file list. It opens the archive on first use, checks
// that the object's transform exists and answers time queries about it,
// remembering the last pivot matrix and pivot values. The geometry and
// camera handles derive from it and add an archive handle on the object
// itself.
//
// Archive handles are held through slots that the cache's invalidation
// blocks can empty from any thread without taking the handle's lock (the
// cache may run a block while a loading thread holds that lock and waits
// for the cache). A block only forgets the archive handle and marks the
// handle unloaded; the next query loads again under the handle's lock.
// Queries in flight keep the archive handle they use alive. A load that a
// reopening of the archive overtakes (its archive handle detached before or
// while it read) stays unloaded, so the next query loads the new archive.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_pivot_data.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_system/sys_lock.h"

class AbcToolsObjectHandle {
public:
    AbcToolsObjectHandle();
    // Gives the archive handle(s) back.
    virtual ~AbcToolsObjectHandle();
    // Copies would share archive handles and give them back twice.
    AbcToolsObjectHandle(const AbcToolsObjectHandle&) = delete;
    AbcToolsObjectHandle& operator=(const AbcToolsObjectHandle&) = delete;

    virtual void load_files(bool reload_on_invalidation);
    virtual void set_files(const AbcFileList& files, const CoreString& object_name);
    virtual void clear();
    // The archive handle of the kind's own object; an empty handle when
    // there is none (meant for loaded handles).
    virtual AbcInputArchiveHandle& get_archive_handle();
    virtual bool load_scalar_properties(CoreBasicArray<AbcInput::AbcVariable>& variables, const double& time);
    virtual unsigned long long get_memory_size() const;

    const AbcFileList& get_filenames() const { return m_filenames; }
    const CoreString& get_object_name() const { return m_object_name; }
    bool is_loaded() const { return (m_state->word.load(std::memory_order_acquire) & State::LOADED) != 0; }
    bool is_valid() const { return (m_state->word.load(std::memory_order_acquire) & State::VALID) != 0; }

    bool get_pivot_matrix(const double& time, RUzuzMatrix4x4<double>& matrix, const bool& force);
    bool get_pivot_values(const double& time, AbcPivotData& data, const bool& force);
    bool is_visible_at(const double& time);

    // Test seam: the number of loads that reached the archive cache, over
    // all handles of the process.
    static unsigned long long get_load_count();
    // Test seam: runs on the loading thread after each archive handle is got
    // from the cache and before its invalidation block is set; empty for none.
    static void set_open_hook(std::function<void()> hook);

protected:
    // One archive handle of this handle. A load opens a handle for the slot
    // and publishes it only once its side is read, so that queries never
    // use a handle whose object is not set yet. Emptied by load, clear, the
    // destructor or the handle's invalidation block; each opening gets a new
    // generation so that a late block of an older one does nothing.
    struct Slot {
        mutable std::mutex guard;
        std::shared_ptr<AbcInputArchiveHandle> handle;
        uint64_t generation = 0;
        // The generation of the handle the running load opened.
        uint64_t opened = 0;
        // The load did not find the slot's object and gave the handle back.
        bool absent = false;

        std::shared_ptr<AbcInputArchiveHandle> get() const;
        std::shared_ptr<AbcInputArchiveHandle> get(bool& is_absent) const;
        // Makes the opened handle the slot's, unless its block ran meanwhile.
        void publish(const std::shared_ptr<AbcInputArchiveHandle>& opened_handle);
        // Gives the opened handle back to the cache and marks the slot absent.
        void give_back(const std::shared_ptr<AbcInputArchiveHandle>& opened_handle);
        // Empties the slot; the handle is given back when its last user goes.
        void reset();
    };
    // What the invalidation blocks reach; it outlives the handle while a
    // block is pending.
    struct State {
        // Bit LOADED, bit VALID and, in steps of STEP, a count of
        // invalidations, in one word: a query reads the validity of the load
        // it sees, and a load overtaken by an invalidation stays unloaded.
        static constexpr uint64_t LOADED = 1, VALID = 2, FLAGS = 3, STEP = 4;
        std::atomic<uint64_t> word{0};
        Slot transform;
        Slot own;

        // Counts an invalidation and clears the flags.
        void invalidate();
    };

    // Holds the handle's lock (duration normal) for a scope.
    class LoadLock {
    public:
        explicit LoadLock(SysThreadLockRecursive& lock) : m_lock(lock) { m_lock.lock(SysThreadLockBase::DURATION_MEDIUM); }
        ~LoadLock() { m_lock.unlock(); }
        LoadLock(const LoadLock&) = delete;
        LoadLock& operator=(const LoadLock&) = delete;

    private:
        SysThreadLockRecursive& m_lock;
    };

    // Loads the handle when it is not loaded; its validity.
    bool load_valid();
    // The load under m_lock: the transform side, then the kind's own side
    // (load_own_side), whose answer is the handle's validity.
    void load_sides();
    // A kind's own side; the object handle's own side is its transform.
    virtual bool load_own_side(const bool& transform_found) { return transform_found; }
    // Opens a new archive handle on the files for the slot and installs its
    // invalidation block; the load publishes it (Slot::publish) or gives it
    // back (Slot::give_back) once the side is read.
    std::shared_ptr<AbcInputArchiveHandle> open_slot(Slot& slot);
    // The transform side: fills the transform slot; true when the named
    // object's transform was found.
    bool load_transform_side();
    // Ends a load begun under m_lock when the word was started: loaded
    // unless an invalidation came meanwhile.
    void finish_load(const bool& valid, const uint64_t& started);
    // A failed load step on handle: true (and the load marked overtaken) when
    // the cache detached the handle but the files still open, i.e. the
    // archive was reopened under the load; no failure of the object then,
    // and the handle is dropped without marking the slot absent.
    bool overtaken_by_reopen(const AbcInputArchiveHandle& handle);
    // Clears the flags and empties both slots.
    void clear_slots();
    // The archive handle whose object is_visible_at asks about.
    virtual std::shared_ptr<AbcInputArchiveHandle> get_visibility_handle() const;
    // Runs evaluate on the archive handle of the slot (State::transform or
    // State::own), loading again when the archive went stale under it;
    // false when the handle is invalid, the evaluation failed on a current
    // archive, or the archive was reopened under every attempt.
    template <class Evaluate>
    bool evaluate_on(Slot State::*slot, Evaluate&& evaluate)
    {
        for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
            if (!load_valid()) return false;
            bool absent = false;
            const std::shared_ptr<AbcInputArchiveHandle> handle = ((*m_state).*slot).get(absent);
            if (absent) return false;
            if (handle && evaluate(*handle)) return true;
            if (handle && handle->is_archive_valid()) return false;
            forget_stale(((*m_state).*slot), handle);
        }
        return false;
    }
    // Marks the handle unloaded when the slot still holds the stale handle.
    void forget_stale(const Slot& slot, const std::shared_ptr<AbcInputArchiveHandle>& handle);

    // Loads and evaluations a query tries before it reports a failure; each
    // retry follows a reopening of the archive.
    static constexpr int ATTEMPTS = 16;

    AbcFileList m_filenames;
    CoreString m_object_name;
    std::shared_ptr<State> m_state;
    // Guards the remembered times, values and matrix (queries come from
    // several threads).
    mutable std::mutex m_cache_guard;
    double m_cached_matrix_time;
    double m_cached_pivot_time;
    AbcPivotData m_pivot_data;
    RUzuzMatrix4x4<double> m_pivot_matrix;
    SysThreadLockRecursive m_lock;
    // Answered by get_archive_handle when no archive handle is held.
    AbcInputArchiveHandle m_no_handle;
};
