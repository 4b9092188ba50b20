#pragma once
// GasMotionCache: the motion-blur slots of an acceleration handle, one
// motion record per process-wide motion-blur slot (CtxMotionBlur), made
// for an owner that new records are bound to.
//
// Queries look slots up without a lock while another thread may resize
// the cache: the count and the slot array are published together as one
// table with release order and read with acquire order. A resize takes the
// cache's lock, builds a new table (the slots below the new count stay in
// order, missing ones are made) and publishes it; the tables it replaces
// and the slots it retires stay alive until the cache goes, so that a query
// still holding them reads valid memory. Retired slots are told so through
// Data::retire (their memory stops counting).
//
// A record's rebuild is the record's own business (its own lock); a slot's
// key changes only between renders, so no query of the old key runs while a
// record is rebuilt for a new one.

#include <atomic>
#include <memory>
#include <vector>

#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_system/sys_lock.h"

// The motion slot of the handles over placed items (private/gas_motion_slots.h).
template <class Owner>
struct GasMotionData;

// Data needs Data(Owner&) and void retire().
template <class Data, class Owner>
class GasMotionCache {
public:
    explicit GasMotionCache(Owner& owner) : m_owner(owner) {}
    GasMotionCache(const GasMotionCache&) = delete;
    GasMotionCache& operator=(const GasMotionCache&) = delete;
    // Live slots first, in order, then the retired ones.
    ~GasMotionCache()
    {
        const Table* table = m_table.load(std::memory_order_acquire);
        if (table)
            for (unsigned i = 0; i < table->count; ++i) retire_slot(table->slots[i]);
        m_slots.clear();
    }

    unsigned get_count() const
    {
        const Table* table = m_table.load(std::memory_order_acquire);
        return table ? table->count : 0u;
    }

    // The slot of index once the cache has the global slot count; null for
    // an index beyond it.
    Data* get(const unsigned& index)
    {
        const Table* table = sync();
        return table && index < table->count ? table->slots[index] : nullptr;
    }
    // The slot of index as the cache is now; null beyond it.
    Data* peek(const unsigned& index) const
    {
        const Table* table = m_table.load(std::memory_order_acquire);
        return table && index < table->count ? table->slots[index] : nullptr;
    }

    // Brings the cache to the global slot count (an unlocked comparison
    // first).
    void update() { sync(); }
    // Brings the cache to count slots.
    void resize(const unsigned& count)
    {
        m_lock.lock(SysThreadLockBase::DURATION_SHORT);
        resize_locked(count);
        m_lock.unlock();
    }

private:
    struct Table {
        unsigned count = 0;
        std::unique_ptr<Data*[]> slots;
    };

    const Table* sync()
    {
        const Table* table = m_table.load(std::memory_order_acquire);
        const unsigned wanted = CtxMotionBlur::get_slot_count();
        if (table ? table->count == wanted : wanted == 0) return table;
        m_lock.lock(SysThreadLockBase::DURATION_SHORT);
        resize_locked(wanted);
        table = m_table.load(std::memory_order_acquire);
        m_lock.unlock();
        return table;
    }

    void resize_locked(const unsigned& count)
    {
        const Table* old = m_table.load(std::memory_order_acquire);
        const unsigned old_count = old ? old->count : 0u;
        if (old_count == count && old) return;
        std::unique_ptr<Table> table = std::make_unique<Table>();
        table->count = count;
        table->slots = std::make_unique<Data*[]>(count);
        for (unsigned i = 0; i < count; ++i) {
            if (i < old_count) {
                table->slots[i] = old->slots[i];
            } else {
                m_slots.push_back(std::make_unique<Data>(m_owner));
                table->slots[i] = m_slots.back().get();
            }
        }
        for (unsigned i = count; i < old_count; ++i) retire_slot(old->slots[i]);
        m_table.store(table.get(), std::memory_order_release);
        m_tables.push_back(std::move(table));
    }

    static void retire_slot(Data* slot) { slot->retire(); }

    Owner& m_owner;
    SysThreadLock m_lock;
    std::atomic<const Table*> m_table{nullptr};
    // Every table and slot ever made, kept for the cache's life.
    std::vector<std::unique_ptr<Table>> m_tables;
    std::vector<std::unique_ptr<Data>> m_slots;
};
