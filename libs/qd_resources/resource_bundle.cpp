/*
 * Keeps pools of reference-counted items and a process-wide registry of the pools that are alive.
 * add_item finds or creates the item of a key and counts one reference; release_item counts it
 * back and deletes the item with its data at the last one. Each pool guards its table and its
 * items' counts with its own recursive lock. The registry has a separate lock, which global_lock
 * leaves held for its caller.
 */
#include "qd_resources/resource_bundle.h"

#include "qd_base/core_set.h"
#include "qd_system/sys_statistic.h"

namespace {

// Process-wide and never destroyed, so that pools destroyed at exit, in any
// order, still find them.
struct Registry {
    SysThreadLock lock;
    CoreSet<ResourceBundleManager*> managers;
};

Registry& registry()
{
    static Registry* s_registry = new Registry();
    return *s_registry;
}

// Created when the library is loaded.
const bool s_registry_created = (registry(), true);

}  // namespace

// ---- ResourceBundleItem -----------------------------------------------------

ResourceBundleItem::ResourceBundleItem(ResourceBundleManager& manager, const CoreString& key, ResourceData* data)
    : m_manager(&manager), m_key(key), m_data(data), m_ref_count(0)
{
}

ResourceBundleItem::~ResourceBundleItem() { delete m_data.load(std::memory_order_relaxed); }

void ResourceBundleItem::set_data(ResourceData* data)
{
    // The exchange hands the old pointer to one caller only, so two calls at once cannot both
    // delete it. Its release half makes the new data's contents visible to get_data, which reads
    // with acquire.
    delete m_data.exchange(data, std::memory_order_acq_rel);
}

unsigned long long ResourceBundleItem::get_memory_size() const
{
    ResourceData* data = get_data();
    return sizeof(ResourceBundleItem) + (data ? data->get_memory_size() : 0);
}

// ---- ResourceBundleManager --------------------------------------------------

ResourceBundleManager::ResourceBundleManager() { register_manager(); }

ResourceBundleManager::ResourceBundleManager(const ResourceBundleManager& other) : ResourceData(other)
{
    register_manager();
}

ResourceBundleManager& ResourceBundleManager::operator=(const ResourceBundleManager& other)
{
    // m_items and the registration stay as they are: copying the item pointers would leave two
    // pools deleting the same items.
    ResourceData::operator=(other);
    return *this;
}

void ResourceBundleManager::register_manager()
{
    (void)s_registry_created;
    Registry& r = registry();
    r.lock.lock(SysThreadLockBase::DURATION_SHORT);
    r.managers.add(this);
    r.lock.unlock();
}

ResourceBundleManager::~ResourceBundleManager()
{
    // Out of the set first: a holder that got true from global_lock and
    // still holds the global lock never meets a deleted item.
    Registry& r = registry();
    r.lock.lock(SysThreadLockBase::DURATION_SHORT);
    r.managers.remove(this);
    r.lock.unlock();

    // The registry lock is free again by now, because an item's data may itself be a pool, whose
    // destructor takes that lock to unregister.
    get_lock();
    for (auto it = m_items.begin(); it != m_items.end(); ++it) delete it.get_value();
    m_items = CoreHashTable<CoreString, ResourceBundleItem*>();
    release_lock();
}

unsigned long long ResourceBundleManager::get_memory_size() const
{
    SysThreadLockGuard guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
    unsigned long long size = m_items.get_memory_size() + sizeof(SysThreadLockRecursive);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) size += it.get_value()->get_memory_size();
    return size;
}

unsigned int ResourceBundleManager::get_item_count() const
{
    SysThreadLockGuard guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    return m_items.get_count();
}

ResourceBundleItem* ResourceBundleManager::add_item(const CoreString& key, ResourceData* data)
{
    SysThreadLockGuard guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    if (ResourceBundleItem** found = m_items.find(key)) {
        (*found)->inc_ref_count();
        return *found;
    }
    ResourceBundleItem* item = new ResourceBundleItem(*this, key, data);
    // The constructor starts the count at 0, so this makes it 1, the caller's own reference,
    // before the item can be found in the table.
    item->inc_ref_count();
    m_items.set(key, item);
    return item;
}

ResourceBundleItem* ResourceBundleManager::get_item(const CoreString& key)
{
    SysThreadLockGuard guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    ResourceBundleItem** found = m_items.find(key);
    if (!found) return nullptr;
    (*found)->inc_ref_count();
    return *found;
}

void ResourceBundleManager::release_item(const CoreString& key)
{
    SysThreadLockGuard guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    ResourceBundleItem** found = m_items.find(key);
    if (!found) return;
    ResourceBundleItem* item = *found;
    // Read before the decrement: 1 means this was the last reference, while 3 goes to 2 and the
    // item stays.
    const unsigned int count = item->get_ref_count();
    item->dec_ref_count();
    if (count != 1) return;
    // The entry goes before the item, also because key may be a reference to the item's own key,
    // which dies with it.
    m_items.remove(key);
    delete item;
}

void ResourceBundleManager::copy_resource_list(const CoreArray<ResourceBundleItem*>& source,
                                               CoreArray<ResourceBundleItem*>& target)
{
    SysThreadLockGuard guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    target.clear();
    target.copy_from(source);
    // An item listed twice in source gains two references, so each entry of target has one to give
    // back.
    for (ResourceBundleItem* item : target)
        if (item) item->inc_ref_count();
}

bool ResourceBundleManager::global_lock(ResourceBundleManager* manager)
{
    Registry& r = registry();
    r.lock.lock(SysThreadLockBase::DURATION_SHORT);
    // The set is searched by address, so a pointer to a pool already destroyed may be passed: it
    // is compared, not followed.
    return manager == nullptr || r.managers.contains(manager);
}

void ResourceBundleManager::global_unlock() { registry().lock.unlock(); }

void ResourceBundleManager::get_statistics(SysStatistic& statistic)
{
    Registry& r = registry();
    r.lock.lock(SysThreadLockBase::DURATION_SHORT);
    for (ResourceBundleManager* manager : r.managers) {
        // get_memory_size and get_item_count take this lock again, which a recursive lock allows.
        // Holding it across both makes the size and the count describe the same state.
        manager->get_lock();
        statistic.embedded_resources.memory.memory_size += manager->get_memory_size();
        const unsigned int count = manager->get_item_count();
        statistic.embedded_resources.count.resources_count += count;
        statistic.embedded_resources.count.geometry += count;
        manager->release_lock();
    }
    r.lock.unlock();
}
