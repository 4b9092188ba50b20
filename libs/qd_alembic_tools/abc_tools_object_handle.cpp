#include "qd_alembic_tools/abc_tools_object_handle.h"

#include <cfloat>
#include <cmath>

#include "qd_alembic_io/abc_headers.h"
#include "qd_base/core_log.h"

namespace {

std::atomic<unsigned long long> s_load_count{0};

// Gives a handle back to the cache (nothing when the cache detached it) and
// deletes it.
void release_and_delete(AbcInputArchiveHandle* handle)
{
    AbcInput::release_archive(handle);
    delete handle;
}

bool is_same_time(const double& a, const double& b) { return std::fabs(a - b) <= 1e-4; }

}  // namespace

std::shared_ptr<AbcInputArchiveHandle> AbcToolsObjectHandle::Slot::get() const
{
    std::lock_guard<std::mutex> lock(guard);
    return handle;
}

std::shared_ptr<AbcInputArchiveHandle> AbcToolsObjectHandle::Slot::get(bool& is_absent) const
{
    std::lock_guard<std::mutex> lock(guard);
    is_absent = absent;
    return handle;
}

void AbcToolsObjectHandle::Slot::give_back()
{
    std::shared_ptr<AbcInputArchiveHandle> held;
    {
        std::lock_guard<std::mutex> lock(guard);
        held = handle;
        absent = true;
    }
    if (held) AbcInput::release_archive(held.get());
}

void AbcToolsObjectHandle::Slot::reset()
{
    std::shared_ptr<AbcInputArchiveHandle> old;
    {
        std::lock_guard<std::mutex> lock(guard);
        old = std::move(handle);
        absent = false;
        ++generation;
    }
    // The last user of old gives it back, outside the guard.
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

std::shared_ptr<AbcInputArchiveHandle> AbcToolsObjectHandle::open_slot(Slot& slot)
{
    s_load_count.fetch_add(1);
    std::shared_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(m_filenames), release_and_delete);
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(slot.guard);
        generation = ++slot.generation;
        slot.handle = handle;
        slot.absent = false;
    }
    // The block forgets the handle when it is still the slot's and marks the
    // handle unloaded. It answers false: the handle stays ours until its last
    // user goes, so queries in flight never see it deleted.
    const std::weak_ptr<State> weak_state = m_state;
    Slot* const slot_address = &slot;
    handle->set_archive_invalidation_block([weak_state, slot_address, generation]() {
        const std::shared_ptr<State> state = weak_state.lock();
        if (!state) return false;
        std::shared_ptr<AbcInputArchiveHandle> forgotten;
        {
            std::lock_guard<std::mutex> lock(slot_address->guard);
            if (slot_address->generation != generation) return false;
            forgotten = std::move(slot_address->handle);
            ++slot_address->generation;
        }
        state->invalidations.fetch_add(1, std::memory_order_acq_rel);
        state->loaded.store(false, std::memory_order_release);
        state->valid.store(false, std::memory_order_release);
        return false;
    });
    return handle;
}

bool AbcToolsObjectHandle::load_transform_side()
{
    m_state->transform.reset();
    const std::shared_ptr<AbcInputArchiveHandle> handle = open_slot(m_state->transform);
    if (!handle->is_archive_valid()) {
        CORE_LOG_WARNING("Unable to load Alembic object '" << m_object_name << "'.\n");
        m_state->transform.give_back();
        return false;
    }
    handle->set_object_name(m_object_name);
    AbcAnimationHeader header;
    if (AbcInput::get_animation_header(*handle, m_object_name, header)) return true;
    CORE_LOG_WARNING("The Xform object '" << m_object_name << "' was not found in the Alembic file.\n");
    m_state->transform.give_back();
    return false;
}

void AbcToolsObjectHandle::finish_load(const bool& valid, const uint64_t& started)
{
    m_state->valid.store(valid, std::memory_order_release);
    // An invalidation during the load left a slot empty: stay unloaded so
    // the next query loads again.
    if (m_state->invalidations.load(std::memory_order_acquire) == started)
        m_state->loaded.store(true, std::memory_order_release);
}

void AbcToolsObjectHandle::load_sides()
{
    if (is_loaded()) return;
    LoadLock lock(m_lock);
    if (is_loaded()) return;
    const uint64_t started = m_state->invalidations.load(std::memory_order_acquire);
    const bool transform_found = load_transform_side();
    finish_load(load_own_side(transform_found), started);
}

void AbcToolsObjectHandle::load_files(bool /*reload_on_invalidation*/) { load_sides(); }

bool AbcToolsObjectHandle::load_valid()
{
    // The flags are cleared loaded first and set valid first: a validity
    // read while the handle stays loaded belongs to that load.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!is_loaded()) load_files(true);
        const bool valid = is_valid();
        if (is_loaded()) return valid;
    }
    return false;
}

void AbcToolsObjectHandle::clear_slots()
{
    m_state->loaded.store(false, std::memory_order_release);
    m_state->valid.store(false, std::memory_order_release);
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
    LoadLock lock(m_lock);
    const bool was_loaded = is_loaded();
    clear();
    m_filenames = files;
    m_object_name = object_name;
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
    if (slot.get() == handle) clear_slots();
}

bool AbcToolsObjectHandle::get_pivot_matrix(const double& time, RUzuzMatrix4x4<double>& matrix, const bool& force)
{
    if (!load_valid()) return false;
    if (force) {
        evaluate_on(&State::transform, [&](const AbcInputArchiveHandle& h) { return AbcInput::evaluate_pivot_matrix(h, time, matrix); });
        return true;
    }
    if (is_same_time(m_cached_matrix_time, time)) {
        matrix = m_pivot_matrix;
        return false;
    }
    m_cached_matrix_time = time;
    evaluate_on(&State::transform, 
        [&](const AbcInputArchiveHandle& h) { return AbcInput::evaluate_pivot_matrix(h, time, m_pivot_matrix); });
    matrix = m_pivot_matrix;
    return true;
}

bool AbcToolsObjectHandle::get_pivot_values(const double& time, AbcPivotData& data, const bool& force)
{
    if (!load_valid()) return false;
    if (force) {
        evaluate_on(&State::transform, [&](const AbcInputArchiveHandle& h) { return AbcInput::evaluate_pivot_data(h, time, data); });
        return true;
    }
    if (is_same_time(m_cached_pivot_time, time)) {
        data = m_pivot_data;
        return false;
    }
    m_cached_pivot_time = time;
    evaluate_on(&State::transform, 
        [&](const AbcInputArchiveHandle& h) { return AbcInput::evaluate_pivot_data(h, time, m_pivot_data); });
    data = m_pivot_data;
    return true;
}

bool AbcToolsObjectHandle::is_visible_at(const double& time)
{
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
    return true;
}

unsigned long long AbcToolsObjectHandle::get_memory_size() const
{
    unsigned long long size = sizeof(*this) + m_object_name.capacity() + m_filenames.get_memory_size() +
                              m_pivot_data.get_memory_size();
    if (const std::shared_ptr<AbcInputArchiveHandle> handle = m_state->transform.get())
        size += handle->get_memory_size();
    return size;
}
