// The item references that bundles hold on a resource bundle manager.
#pragma once

#include "qd_base/core_array.h"
#include "qd_resources/resource_bundle.h"

// Gives back every reference of items (only forgotten once the manager is
// gone) and empties every slot; the array keeps its length.
inline void geometry_release_items(ResourceBundleManager* manager, CoreArray<ResourceBundleItem*>& items)
{
    // An empty bundle takes no lock: it may itself be destroyed as an item's
    // data while the lock is held.
    bool any = false;
    for (ResourceBundleItem* item : items) any = any || item;
    if (!any) return;
    const bool alive = ResourceBundleManager::global_lock(manager);
    for (ResourceBundleItem*& item : items) {
        if (item && alive && manager) manager->release_item(item->get_key());
        item = nullptr;
    }
    ResourceBundleManager::global_unlock();
}

// target takes one reference of its own on every item of source; without a
// manager there are no items to take, and target gets empty slots.
inline void geometry_copy_items(ResourceBundleManager* manager, const CoreArray<ResourceBundleItem*>& source,
                                CoreArray<ResourceBundleItem*>& target)
{
    target.clear();
    if (manager) {
        manager->copy_resource_list(source, target);
    } else {
        target.set_count(source.get_count());
        target.fill(nullptr);
    }
}
