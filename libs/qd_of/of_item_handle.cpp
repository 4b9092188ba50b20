/*
 * Tells whether the item behind a handle still exists, using one process-wide table keyed by item
 * address. A new handle creates or joins the item's entry, a copy joins it, and release() leaves
 * it, the last one out erasing it. forget() drops the entry as the item goes, after which get()
 * finds no entry or another generation and gives null. A mutex guards the table.
 */
#include "qd_of/of_item_handle.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {
struct Watch {
    uint64_t generation = 0;
    uint32_t handles = 0;
};

// The items that handles hold, with the handles of each; an item leaves as it
// goes, so that its handles see it gone.
struct Registry {
    std::mutex lock;
    std::unordered_map<const OfItem*, Watch> watched;
    uint64_t next_generation = 1;
    // Read without the lock by every item that goes: most go unwatched.
    std::atomic<uint64_t> count{0};
};

Registry& registry()
{
    static Registry* s_registry = new Registry;  // outlives the items of static objects
    return *s_registry;
}
} // namespace

OfItemHandle::OfItemHandle(OfItem* item) : m_item(item)
{
    if (!item) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto [at, added] = r.watched.try_emplace(item);
    if (added) {
        // An address can be reused: a handle from generation 1 does not match a later item there
        // with generation 2.
        at->second.generation = r.next_generation++;
        r.count.store(r.watched.size(), std::memory_order_release);
    }
    ++at->second.handles;
    m_generation = at->second.generation;
}

OfItemHandle::OfItemHandle(const OfItemHandle& other) : OfItemHandle()
{
    *this = other;
}

OfItemHandle& OfItemHandle::operator=(const OfItemHandle& other)
{
    if (this == &other) return *this;
    // Must come before the guard below: release() locks the same mutex, which is not recursive.
    release();
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto at = other.m_item ? r.watched.find(other.m_item) : r.watched.end();
    // Copying a handle whose item has gone leaves this one null.
    if (at != r.watched.end() && at->second.generation == other.m_generation) {
        ++at->second.handles;
        m_item = other.m_item;
        m_generation = other.m_generation;
    }
    return *this;
}

OfItemHandle::~OfItemHandle() { release(); }

void OfItemHandle::release()
{
    if (!m_item) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto at = r.watched.find(m_item);
    // The generation is compared before the count drops, so a stale handle cannot take a handle
    // away from a later item at that address.
    if (at != r.watched.end() && at->second.generation == m_generation && --at->second.handles == 0) {
        r.watched.erase(at);
        r.count.store(r.watched.size(), std::memory_order_release);
    }
    m_item = nullptr;
    m_generation = 0;
}

OfItem* OfItemHandle::get() const
{
    if (!m_item) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto at = r.watched.find(m_item);
    return at != r.watched.end() && at->second.generation == m_generation ? m_item : nullptr;
}

void OfItemHandle::forget(const OfItem* item)
{
    Registry& r = registry();
    if (r.count.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.watched.erase(item)) r.count.store(r.watched.size(), std::memory_order_release);
}
