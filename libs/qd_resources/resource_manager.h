#pragma once
// ResourceManager: the owner of every shared resource of one application.
// A requester links itself to a key and gets a ResourceConnection; the first
// link creates the ResourceObject, later links share it. The manager tracks
// the modification times of the files each resource was read from.
//
// Events raised on the manager (listeners read get_last_event_resource and
// get_last_event_user):
//   "EVT_ID_RESOURCE_MANAGER_ADD_RESOURCE", "..._UPDATE_RESOURCE" and
//   "..._REMOVE_RESOURCE": at once, on the calling thread, with the lock held;
//   "EVT_ID_RESOURCE_MANAGER_UPDATE_MEMORY": on the application's idle event,
//   at most once per idle event, when some resource's memory changed.
//
// Any thread may call the manager. Its recursive lock is held while events
// and requester callbacks run, so those may call the manager again; a
// resource or tracker removed while a walk (clearing, file checks) is under
// way stays alive until the outermost walk ends. The application must
// outlive the manager.

#include <atomic>
#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_list.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_resources/resource_object.h"
#include "qd_system/sys_lock.h"

class AppBase;

// One tracked file name and the resources that depend on it.
struct ResourceFileTracker {
    CoreString filename;           // as the requester passed it
    long long modification_time;   // the last time stored by the manager
    CoreList<ResourceObject*> resources;
    bool removed = false;          // out of the table, deleted when the walk ends
};

class ResourceManager : public EventObject {
public:
    static const char* const s_event_add_resource;     // "EVT_ID_RESOURCE_MANAGER_ADD_RESOURCE"
    static const char* const s_event_update_resource;  // "EVT_ID_RESOURCE_MANAGER_UPDATE_RESOURCE"
    static const char* const s_event_remove_resource;  // "EVT_ID_RESOURCE_MANAGER_REMOVE_RESOURCE"
    static const char* const s_event_update_memory;    // "EVT_ID_RESOURCE_MANAGER_UPDATE_MEMORY"

    // Connects to the application's "EVT_ID_APPLICATION_IDLE".
    explicit ResourceManager(AppBase& application);
    // Disconnects from the application; deletes every tracker and resource
    // (with its data) without notifying anyone.
    ~ResourceManager() override;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    CORE_DECLARE_CLASS(ResourceManager, EventObject)
    unsigned long long get_memory_size() const override;

    // Links user to the resource of key, creating it when needed; files are
    // the external files a new resource depends on (ignored for an existing
    // one; files that do not exist are not tracked).
    ResourceConnection link(ResourceUser& user, const CoreString& key, const CoreBasicArray<CoreString>& files);
    ResourceConnection link(ResourceUser& user, const CoreString& key, const CoreString& file);
    // Gives the request back (connection is reset); the last request with
    // remove_unused destroys the resource.
    void unlink(ResourceConnection& connection, const bool& remove_unused);

    ResourceObject* resource_exists(const CoreString& key) const;
    unsigned int get_resource_count() const;
    // Every resource, in table order.
    void get_resources(CoreArray<ResourceObject*>& resources) const;
    // Destroys every resource without requesters.
    void clear_unused_resources();
    // Drops the data of every clearable resource; destroys none.
    void clear_all_resources();

    // Holds the manager's lock while it lives: no request is made or dropped
    // and no resource goes meanwhile (other threads' links and unlinks wait),
    // so the resources and their requesters may be walked, as a view on the
    // GUI thread does while render threads request.
    class ScopedLock {
    public:
        explicit ScopedLock(const ResourceManager& manager) : m_lock(manager.m_lock) { m_lock.lock_short(); }
        ~ScopedLock() { m_lock.unlock(); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        SysThreadLockRecursive& m_lock;
    };

    ResourceObject* get_last_event_resource() const { return m_last_event_resource; }
    ResourceUser* get_last_event_user() const { return m_last_event_user; }

private:
    friend class ResourceObject;
    friend struct ResourceManagerProbe;  // tests call the file checks

    // Marks the resources of changed files dirty and raises the update event
    // for each; the stored times stay, so the next check reports them again.
    void check_external_file_modification();
    // Stores the new times and refreshes the resources of changed files,
    // first stopping an evaluation that a protected requester takes part in.
    void check_external_file_modification_and_update();
    // Drops all data, then refreshes the resources of every readable file.
    void update_external_file();
    void track_resource(ResourceObject* resource, const CoreBasicArray<CoreString>& files);
    void flush_pending_events();
    void on_application_idle(AppBase& application, const CoreString& event, void* user_data);
    void on_resource_memory_changed() { m_memory_changed.store(true, std::memory_order_relaxed); }

    void begin_walk() { ++m_walk_depth; }
    void end_walk();
    // Takes a resource out of the table and its trackers; deleted when the
    // outermost walk ends (at once outside walks).
    void remove_resource(ResourceObject* resource, const bool& set_last_event, ResourceUser* user);
    void detach_from_trackers(ResourceObject* resource);
    void erase_from_table(ResourceObject* resource);
    void raise(const char* event, ResourceObject* resource, ResourceUser* user, const bool& set_last_event);

    CoreHashTable<CoreString, ResourceObject*> m_resources;
    CoreHashTable<CoreString, ResourceFileTracker*> m_trackers;
    CoreVector<ResourceFileTracker*> m_deferred_trackers;
    CoreVector<ResourceObject*> m_deferred_resources;
    ResourceObject* m_last_event_resource;
    ResourceUser* m_last_event_user;
    AppBase* m_application;
    std::atomic<bool> m_memory_changed;
    // Walks under way (clearing is on while it is above 0); walks nest when
    // callbacks call the manager again.
    unsigned int m_walk_depth;
    mutable SysThreadLockRecursive m_lock;
};
