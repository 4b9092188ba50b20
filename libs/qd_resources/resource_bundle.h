#pragma once
// Resource bundles: keyed pools of pieces of data that several holders share
// by reference count. ResourceBundleManager is the pool (itself
// ResourceData, so a pool can be a resource's payload); ResourceBundleItem is
// one entry and its own build lock:
//
//     ResourceBundleItem* item = pool.add_item(key, nullptr);
//     if (!item->get_data()) {
//         item->lock(SysThreadLockBase::DURATION_MEDIUM);
//         if (!item->get_data()) item->set_data(build());
//         item->unlock();
//     }
//
// Every live pool is registered in one process-wide set. Holders give their
// references back between global_lock(pool) and global_unlock(), releasing
// only when global_lock answered true. Lock order: the global lock before a
// pool's lock.

#include <atomic>
#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_resources/resource_object.h"
#include "qd_system/sys_lock.h"

class ResourceBundleManager;
class SysStatistic;

class ResourceBundleItem : public SysThreadLock {
public:
    // Reference count 0; owns data.
    ResourceBundleItem(ResourceBundleManager& manager, const CoreString& key, ResourceData* data);
    virtual ~ResourceBundleItem();
    ResourceBundleItem(const ResourceBundleItem&) = delete;
    ResourceBundleItem& operator=(const ResourceBundleItem&) = delete;

    const CoreString& get_key() const { return m_key; }
    // May be read without any lock (build-once pattern above).
    ResourceData* get_data() const { return m_data.load(std::memory_order_acquire); }
    // Deletes the data held before and holds data (which must be another).
    void set_data(ResourceData* data);
    unsigned int get_ref_count() const { return m_ref_count; }
    unsigned long long get_memory_size() const;

private:
    friend class ResourceBundleManager;
    void inc_ref_count() { ++m_ref_count; }
    void dec_ref_count() { --m_ref_count; }

    [[maybe_unused]] ResourceBundleManager* m_manager;  // the pool that created the item
    CoreString m_key;
    std::atomic<ResourceData*> m_data;
    unsigned int m_ref_count;
};

class ResourceBundleManager : public ResourceData {
public:
    // An empty pool, registered in the set of live pools.
    ResourceBundleManager();
    // A copy is a new, empty, registered pool: items are never shared.
    ResourceBundleManager(const ResourceBundleManager& other);
    // Assigns the ResourceData part; each pool keeps its own items.
    ResourceBundleManager& operator=(const ResourceBundleManager& other);
    // Leaves the set of live pools first, then deletes every item (with its
    // data) whatever its reference count.
    ~ResourceBundleManager() override;

    unsigned long long get_memory_size() const override;

    // The item of key with one more reference, created around data when the
    // key is new (otherwise data stays the caller's).
    ResourceBundleItem* add_item(const CoreString& key, ResourceData* data);
    // The item of key with one more reference, or null.
    ResourceBundleItem* get_item(const CoreString& key);
    // Gives one reference back; the last one deletes the item and its data.
    void release_item(const CoreString& key);
    // target (expected empty) gets the same items as source, one more
    // reference each; null entries stay null.
    void copy_resource_list(const CoreArray<ResourceBundleItem*>& source, CoreArray<ResourceBundleItem*>& target);

    // Takes the global lock (held on return, whatever the answer) and tells
    // whether manager is null or alive. Always followed by global_unlock().
    static bool global_lock(ResourceBundleManager* manager);
    static void global_unlock();
    // Adds every pool's memory size and item count to the embedded-resources
    // figures of the record.
    static void get_statistics(SysStatistic& statistic);

private:
    void get_lock() const { m_lock.lock(SysThreadLockBase::DURATION_SHORT); }
    void release_lock() const { m_lock.unlock(); }
    void register_manager();
    unsigned int get_item_count() const;

    CoreHashTable<CoreString, ResourceBundleItem*> m_items;
    mutable SysThreadLockRecursive m_lock;
};
