/*
 * Loads the archive handles of one scene object and answers pivot, visibility and property queries
 * from them. A query goes through load_valid, which loads under m_lock when the state word lacks
 * LOADED, then takes a shared pointer from a slot and evaluates on it without that lock.
 * Invalidation blocks work only on the shared State: they empty a slot and advance the word, which
 * makes a running load end unloaded and the next query load again. Slot generations tell a block
 * or a load whether the slot is still the one it opened.
 */
#include "qd_alembic_tools/abc_tools_object_handle.h"

#include <cfloat>
#include <cmath>

#include "qd_alembic_io/abc_headers.h"
#include "qd_base/core_log.h"

namespace {

// Counted in open_slot before the cache is asked, so failed openings count too, and a load adds
// one for each slot it opens.
std::atomic<unsigned long long> s_load_count{0};

std::mutex s_open_hook_guard;
std::function<void()> s_open_hook;

void run_open_hook()
{
    // The hook is copied and run outside the guard, so a hook that itself calls set_open_hook does
    // not deadlock.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(s_open_hook_guard);
        hook = s_open_hook;
    }
    if (hook) hook();
}

// Gives a handle back to the cache (nothing when the cache detached it) and
// deletes it.
void release_and_delete(AbcInputArchiveHandle* handle)
{
    AbcInput::release_archive(handle);
    delete handle;
}

// Times up to 1e-4 apart share a remembered result: 10.00005 matches 10, 10.001 does not. The
// DBL_MAX start value is far from ordinary times, so the first query evaluates.
bool is_same_time(const double& a, const double& b) { return std::fabs(a - b) <= 1e-4; }

}  // namespace

std::shared_ptr<AbcInputArchiveHandle> AbcToolsObjectHandle::Slot::get() const
{
    // The copy made under the guard keeps the archive handle alive after a block or reset empties
    // the slot.
    std::lock_guard<std::mutex> lock(guard);
    return handle;
}

std::shared_ptr<AbcInputArchiveHandle> AbcToolsObjectHandle::Slot::get(bool& is_absent) const
{
    std::lock_guard<std::mutex> lock(guard);
    is_absent = absent;
    return handle;
}

void AbcToolsObjectHandle::Slot::publish(const std::shared_ptr<AbcInputArchiveHandle>& opened_handle)
{
    std::lock_guard<std::mutex> lock(guard);
    // A block or a reset since open_slot has moved the generation on; storing the handle then
    // would bring a forgotten one back.
    if (generation != opened) return;
    handle = opened_handle;
    absent = false;
}

void AbcToolsObjectHandle::Slot::give_back(const std::shared_ptr<AbcInputArchiveHandle>& opened_handle)
{
    {
        std::lock_guard<std::mutex> lock(guard);
        // The mark is set only while the slot is still this load's. The release comes after the
        // guard is dropped, since it calls into the cache, whose blocks take the same guard.
        if (generation == opened) absent = true;
    }
    if (opened_handle) AbcInput::release_archive(opened_handle.get());
}

void AbcToolsObjectHandle::Slot::reset()
{
    std::shared_ptr<AbcInputArchiveHandle> old;
    {
        std::lock_guard<std::mutex> lock(guard);
        old = std::move(handle);
        absent = false;
        // The new generation turns the old handle's block into a no-op, so it cannot empty a slot
        // that was filled later.
        ++generation;
    }
    // The last user of old gives it back, outside the guard.
}

void AbcToolsObjectHandle::State::invalidate()
{
    uint64_t word_now = word.load(std::memory_order_acquire);
    // Adds one to the count and drops both flags in a single exchange; a failed exchange refreshes
    // word_now and tries again. From 7 (count 1, LOADED and VALID), 7 + 4 = 11, and without the
    // flags 8, which is count 2.
    while (!word.compare_exchange_weak(word_now, (word_now + STEP) & ~FLAGS, std::memory_order_acq_rel)) {
    }
}

AbcToolsObjectHandle::AbcToolsObjectHandle()
    : m_state(std::make_shared<State>()), m_cached_matrix_time(DBL_MAX), m_cached_pivot_time(DBL_MAX)
{
}

AbcToolsObjectHandle::~AbcToolsObjectHandle()
{
    m_state->own.reset();
    m_state->transform.reset();
}

unsigned long long AbcToolsObjectHandle::get_load_count() { return s_load_count.load(); }

void AbcToolsObjectHandle::set_open_hook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(s_open_hook_guard);
    s_open_hook = std::move(hook);
}

std::shared_ptr<AbcInputArchiveHandle> AbcToolsObjectHandle::open_slot(Slot& slot)
{
    s_load_count.fetch_add(1);
    std::shared_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(m_filenames), release_and_delete);
    uint64_t generation = 0;
    {
        // The slot is emptied before the new handle is read, and opened records the generation
        // that publish and give_back compare with.
        std::lock_guard<std::mutex> lock(slot.guard);
        generation = ++slot.generation;
        slot.opened = generation;
        slot.handle.reset();
        slot.absent = false;
    }
    run_open_hook();
    // The block forgets the handle when it is still the slot's and marks the
    // handle unloaded. It answers false: the handle stays ours until its last
    // user goes, so queries in flight never see it deleted.
    const std::weak_ptr<State> weak_state = m_state;
    Slot* const slot_address = &slot;
    handle->set_archive_invalidation_block([weak_state, slot_address, generation]() {
        const std::shared_ptr<State> state = weak_state.lock();
        if (!state) return false;
        // Declared outside the guarded scope so that, if this is the last reference, the deleter
        // calls the cache after the slot's guard is released.
        std::shared_ptr<AbcInputArchiveHandle> forgotten;
        {
            std::lock_guard<std::mutex> lock(slot_address->guard);
            if (slot_address->generation != generation) return false;
            forgotten = std::move(slot_address->handle);
            ++slot_address->generation;
        }
        state->invalidate();
        return false;
    });
    return handle;
}

bool AbcToolsObjectHandle::load_transform_side()
{
    const std::shared_ptr<AbcInputArchiveHandle> handle = open_slot(m_state->transform);
    if (!handle->is_archive_valid()) {
        if (overtaken_by_reopen(*handle)) return false;
        CORE_LOG_WARNING("Unable to load Alembic object '" << m_object_name << "'.\n");
        m_state->transform.give_back(handle);
        return false;
    }
    // The name is set before publish, so a query that finds the handle in the slot finds its
    // object set too.
    handle->set_object_name(m_object_name);
    AbcAnimationHeader header;
    // The header serves as an existence test; its contents are not used.
    if (AbcInput::get_animation_header(*handle, m_object_name, header)) {
        m_state->transform.publish(handle);
        return true;
    }
    if (overtaken_by_reopen(*handle)) return false;
    CORE_LOG_WARNING("The Xform object '" << m_object_name << "' was not found in the Alembic file.\n");
    m_state->transform.give_back(handle);
    return false;
}

bool AbcToolsObjectHandle::overtaken_by_reopen(const AbcInputArchiveHandle& handle)
{
    // A handle still attached read the archive as it is; one the cache never
    // attached had files that do not open, unless they open now.
    if (handle.is_archive_valid() || !AbcInput::is_archive_valid(m_filenames)) return false;
    // Advancing the word makes the exchange in finish_load fail, so the failed step is not
    // recorded as a finished load.
    m_state->invalidate();
    return true;
}

void AbcToolsObjectHandle::finish_load(const bool& valid, const uint64_t& started)
{
    // An invalidation during the load left a slot empty or stale: the word
    // moved on and the handle stays unloaded, so the next query loads again.
    uint64_t expected = started;
    // A failed load is recorded as well, without VALID, so later queries answer at once instead of
    // opening the files again. Started at 8, a valid load writes 11 and a failed one 9; if an
    // invalidation made the word 12, it stays 12.
    m_state->word.compare_exchange_strong(expected, started | State::LOADED | (valid ? State::VALID : 0),
                                          std::memory_order_acq_rel);
}

void AbcToolsObjectHandle::load_sides()
{
    if (is_loaded()) return;
    LoadLock lock(m_lock);
    // Another thread may have finished the load while this one waited for the lock.
    if (is_loaded()) return;
    // Must be read before any slot is opened, or an invalidation during the opening would go
    // unnoticed by finish_load.
    const uint64_t started = m_state->word.load(std::memory_order_acquire) & ~State::FLAGS;
    const bool transform_found = load_transform_side();
    finish_load(load_own_side(transform_found), started);
}

void AbcToolsObjectHandle::load_files(bool /*reload_on_invalidation*/) { load_sides(); }

bool AbcToolsObjectHandle::load_valid()
{
    // One read gives the loaded flag and the validity of that same load.
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        uint64_t word = m_state->word.load(std::memory_order_acquire);
        if (!(word & State::LOADED)) {
            load_files(true);
            word = m_state->word.load(std::memory_order_acquire);
        }
        if (word & State::LOADED) return (word & State::VALID) != 0;
    }
    return false;
}

void AbcToolsObjectHandle::clear_slots()
{
    // Keeps the invalidation count and clears only the flags. Callers hold m_lock, so no load is
    // running whose result this could mix with.
    m_state->word.fetch_and(~State::FLAGS, std::memory_order_acq_rel);
    m_state->own.reset();
    m_state->transform.reset();
}

void AbcToolsObjectHandle::clear()
{
    LoadLock lock(m_lock);
    if (is_loaded()) clear_slots();
}

void AbcToolsObjectHandle::set_files(const AbcFileList& files, const CoreString& object_name)
{
    if (files == m_filenames && object_name == m_object_name) return;
    // The lock is recursive, as clear and load_files take it again. Holding it throughout keeps
    // another thread from loading with the new files and the old object name.
    LoadLock lock(m_lock);
    const bool was_loaded = is_loaded();
    clear();
    m_filenames = files;
    m_object_name = object_name;
    // A handle that was not loaded stays so until its first query.
    if (was_loaded) load_files(true);
}

AbcInputArchiveHandle& AbcToolsObjectHandle::get_archive_handle()
{
    const std::shared_ptr<AbcInputArchiveHandle> handle = m_state->transform.get();
    return handle ? *handle : m_no_handle;
}

std::shared_ptr<AbcInputArchiveHandle> AbcToolsObjectHandle::get_visibility_handle() const
{
    return m_state->transform.get();
}

void AbcToolsObjectHandle::forget_stale(const Slot& slot, const std::shared_ptr<AbcInputArchiveHandle>& handle)
{
    LoadLock lock(m_lock);
    // Another thread may have loaded a newer archive meanwhile, and that must stay. An empty slot
    // matches an empty handle, so a slot emptied by a block is also cleared for a new load.
    if (slot.get() == handle) clear_slots();
}

// True means a fresh evaluation, not merely a filled matrix: a second query at time 12 fills
// matrix from the remembered one and returns false, just as an invalid handle does without filling
// it. With force the remembered matrix is neither read nor updated.
bool AbcToolsObjectHandle::get_pivot_matrix(const double& time, RUzuzMatrix4x4<double>& matrix, const bool& force)
{
    if (!load_valid()) return false;
    // A failed evaluation (the archive reopened under every attempt) answers
    // false and leaves the result and the remembered values as they were.
    const auto evaluate = [&](RUzuzMatrix4x4<double>& into) {
        return evaluate_on(&State::transform,
                           [&](const AbcInputArchiveHandle& h) { return AbcInput::evaluate_pivot_matrix(h, time, into); });
    };
    if (force) return evaluate(matrix);
    {
        std::lock_guard<std::mutex> lock(m_cache_guard);
        if (is_same_time(m_cached_matrix_time, time)) {
            matrix = m_pivot_matrix;
            return false;
        }
    }
    RUzuzMatrix4x4<double> evaluated = matrix;
    if (!evaluate(evaluated)) return false;
    {
        // Time and matrix change under one lock so that a reader cannot pair a new time with an
        // old matrix. The evaluation itself runs without this guard.
        std::lock_guard<std::mutex> lock(m_cache_guard);
        m_cached_matrix_time = time;
        m_pivot_matrix = evaluated;
    }
    matrix = evaluated;
    return true;
}

// Follows the same return rule as get_pivot_matrix but remembers its own time, so a matrix query
// does not spare a values query its evaluation.
bool AbcToolsObjectHandle::get_pivot_values(const double& time, AbcPivotData& data, const bool& force)
{
    if (!load_valid()) return false;
    const auto evaluate = [&](AbcPivotData& into) {
        return evaluate_on(&State::transform,
                           [&](const AbcInputArchiveHandle& h) { return AbcInput::evaluate_pivot_data(h, time, into); });
    };
    if (force) return evaluate(data);
    {
        std::lock_guard<std::mutex> lock(m_cache_guard);
        if (is_same_time(m_cached_pivot_time, time)) {
            data = m_pivot_data;
            return false;
        }
    }
    AbcPivotData evaluated;
    if (!evaluate(evaluated)) return false;
    {
        std::lock_guard<std::mutex> lock(m_cache_guard);
        m_cached_pivot_time = time;
        m_pivot_data = evaluated;
    }
    data = std::move(evaluated);
    return true;
}

bool AbcToolsObjectHandle::is_visible_at(const double& time)
{
    // An object that cannot be loaded, or whose slot was just emptied, counts as visible.
    if (!load_valid()) return true;
    const std::shared_ptr<AbcInputArchiveHandle> handle = get_visibility_handle();
    if (!handle) return true;
    return AbcInput::is_object_visible_at(*handle, time);
}

bool AbcToolsObjectHandle::load_scalar_properties(CoreBasicArray<AbcInput::AbcVariable>& variables,
                                                  const double& time)
{
    if (!load_valid()) return false;
    if (const std::shared_ptr<AbcInputArchiveHandle> handle = m_state->transform.get())
        AbcInput::load_scalar_properties(*handle, variables, time);
    // True reports a valid load only; if the slot was emptied since, variables is left as it came.
    return true;
}

unsigned long long AbcToolsObjectHandle::get_memory_size() const
{
    unsigned long long size = sizeof(*this) + m_object_name.capacity() + m_filenames.get_memory_size();
    {
        // A query on another thread may be replacing the pivot values while their size is taken.
        std::lock_guard<std::mutex> lock(m_cache_guard);
        size += m_pivot_data.get_memory_size();
    }
    if (const std::shared_ptr<AbcInputArchiveHandle> handle = m_state->transform.get())
        size += handle->get_memory_size();
    return size;
}
