/*
 * Creates, shares and destroys resources by key, and watches the files they were read from. link
 * and unlink change a resource's requesters and raise an event; when the last requester goes,
 * remove_resource marks the resource, tells the listeners, then takes it out of its trackers and
 * the table. Loops that call out work on snapshots between begin_walk and end_walk, and what is
 * removed meanwhile waits in the deferred lists until the walk depth is back at 0. Memory changes
 * only set a flag, which the application's idle event turns into one event.
 */
#include "qd_resources/resource_manager.h"

#include "qd_appcore/app_base.h"
#include "qd_system/sys_filesystem.h"

CORE_IMPLEMENT_CLASS(ResourceManager, EventObject)

const char* const ResourceManager::s_event_add_resource = "EVT_ID_RESOURCE_MANAGER_ADD_RESOURCE";
const char* const ResourceManager::s_event_update_resource = "EVT_ID_RESOURCE_MANAGER_UPDATE_RESOURCE";
const char* const ResourceManager::s_event_remove_resource = "EVT_ID_RESOURCE_MANAGER_REMOVE_RESOURCE";
const char* const ResourceManager::s_event_update_memory = "EVT_ID_RESOURCE_MANAGER_UPDATE_MEMORY";

namespace {


// The copy lets callbacks add and remove entries while the caller loops. Its pointers stay valid
// only between begin_walk and end_walk, which hold back the deletes, and the loop must still skip
// entries marked removed since the copy was made.
template <class V>
CoreVector<V> snapshot(const CoreHashTable<CoreString, V>& table)
{
    CoreVector<V> values;
    values.reserve(table.get_count());
    for (auto it = table.begin(); it != table.end(); ++it) values.add(it.get_value());
    return values;
}

CoreVector<ResourceObject*> snapshot(const CoreList<ResourceObject*>& list)
{
    CoreVector<ResourceObject*> values;
    values.reserve(list.get_count());
    for (ResourceObject* resource : list) values.add(resource);
    return values;
}

}  // namespace

ResourceManager::ResourceManager(AppBase& application)
    : m_last_event_resource(nullptr), m_last_event_user(nullptr), m_application(&application),
      m_memory_changed(false), m_walk_depth(0)
{
    connect(application, AppBase::s_event_idle, &ResourceManager::on_application_idle, nullptr);
}

ResourceManager::~ResourceManager()
{
    // Before the members go: an idle event on another thread must not reach
    // a half-destroyed manager.
    disconnect(*m_application, AppBase::s_event_idle, &ResourceManager::on_application_idle, nullptr);
    // An object removed during a walk has left its table for a deferred list, so the four loops do
    // not delete anything twice.
    for (auto it = m_trackers.begin(); it != m_trackers.end(); ++it) delete it.get_value();
    for (auto it = m_resources.begin(); it != m_resources.end(); ++it) delete it.get_value();
    for (ResourceFileTracker* tracker : m_deferred_trackers) delete tracker;
    for (ResourceObject* resource : m_deferred_resources) delete resource;
}

unsigned long long ResourceManager::get_memory_size() const
{
    SysThreadLockGuard guard(m_lock);
    unsigned long long size = EventObject::get_memory_size() + m_resources.get_memory_size() +
                              m_trackers.get_memory_size() + sizeof(m_last_event_resource) +
                              sizeof(m_last_event_user) + sizeof(bool);
    for (auto it = m_resources.begin(); it != m_resources.end(); ++it) size += it.get_value()->get_memory_size();
    for (auto it = m_trackers.begin(); it != m_trackers.end(); ++it)
        size += sizeof(ResourceFileTracker) + it.get_value()->filename.get_capacity();
    return size;
}

void ResourceManager::raise(const char* event, ResourceObject* resource, ResourceUser* user, const bool& set_last_event)
{
    // The event carries only its name, so listeners learn the resource and user from these two
    // members, which must be set before it goes out. With false they keep their earlier values, as
    // in unlink, which has already set them.
    if (set_last_event) {
        m_last_event_resource = resource;
        m_last_event_user = user;
    }
    raise_event(CoreString(event));
}

ResourceConnection ResourceManager::link(ResourceUser& user, const CoreString& key, const CoreBasicArray<CoreString>& files)
{
    SysThreadLockGuard guard(m_lock);
    ResourceObject** found = m_resources.find(key);
    if (found && !(*found)->m_removed) {
        ResourceObject* resource = *found;
        // Added before the event, so a listener already finds this user among the requesters.
        const ResourceConnection connection = resource->add_requester(user);
        raise(s_event_update_resource, resource, &user, true);
        return connection;
    }
    // A resource on its way out (a listener of its removal links the key
    // again) gives its place in the table to a new one.
    ResourceObject* resource = new ResourceObject(*this, key);
    // When the key belonged to a resource being removed, this replaces only the table entry; the
    // old object is already in m_deferred_resources and is deleted from there.
    m_resources.set(key, resource);
    const ResourceConnection connection = resource->add_requester(user);
    if (!files.is_empty()) track_resource(resource, files);
    raise(s_event_add_resource, resource, &user, true);
    return connection;
}

ResourceConnection ResourceManager::link(ResourceUser& user, const CoreString& key, const CoreString& file)
{
    CoreString files[1] = {file};
    return link(user, key, CoreBasicArray<CoreString>(files, 1));
}

// Links the resource to one tracker per distinct file. For the names a, b, a where b does not
// exist, the first a creates a tracker with the file's time, b is skipped, and the second a finds
// that tracker among the resource's links, so one link results. A tracker that already exists
// keeps its stored time, so a change not yet handled is still noticed by the next check.
void ResourceManager::track_resource(ResourceObject* resource, const CoreBasicArray<CoreString>& files)
{
    for (const CoreString& name : files) {
        ResourceFileTracker* tracker = nullptr;
        if (ResourceFileTracker** found = m_trackers.find(name)) {
            tracker = *found;
            bool tracked = false;
            for (const ResourceObject::TrackerLink& link : resource->m_tracker_links)
                if (link.tracker == tracker) tracked = true;
            if (tracked) continue;
        } else {
            long long time = 0;
            if (!SysFilesystem::get_file_modification_time(name, time)) continue;
            tracker = new ResourceFileTracker{name, time, {}, false};
            m_trackers.set(name, tracker);
        }
        // The list node is kept beside the tracker, so detach_from_trackers can take the resource
        // out without searching the list.
        CoreList<ResourceObject*>::Node* node = tracker->resources.add(resource);
        resource->m_tracker_links.add(ResourceObject::TrackerLink{tracker, node});
        resource->m_tracking_filenames.add(name);
    }
}

void ResourceManager::unlink(ResourceConnection& connection, const bool& remove_unused)
{
    if (!connection.is_valid()) return;
    SysThreadLockGuard guard(m_lock);
    // Both are read out now, because remove_requester resets connection and the events below still
    // need them.
    ResourceObject* resource = connection.get_resource();
    ResourceUser* user = connection.get_requester();
    m_last_event_resource = resource;
    m_last_event_user = user;
    resource->remove_requester(connection);
    // With remove_unused false, a resource without requesters stays in the table, where a later
    // link or clear_unused_resources finds it. One already marked removed gets the update event
    // only, since a second removal would delete it twice.
    if (resource->get_requester_count() || !remove_unused || resource->m_removed) {
        raise(s_event_update_resource, resource, user, false);
        return;
    }
    remove_resource(resource, true, user);
}

void ResourceManager::remove_resource(ResourceObject* resource, const bool& set_last_event, ResourceUser* user)
{
    // Marked and deferred before the listeners run, so that nothing they do
    // (another walk, a link of the same key) touches it again.
    begin_walk();
    resource->m_removed = true;
    m_deferred_resources.add(resource);
    // While the listeners run, the resource is still in the table: of 3 resources
    // get_resource_count gives 3, but resource_exists answers null for this one.
    raise(s_event_remove_resource, resource, user, set_last_event);
    detach_from_trackers(resource);
    erase_from_table(resource);
    end_walk();
}

// Each tracked file has its own link, so a resource leaves every tracker
// it is in, and an emptied tracker takes only its own file name away.
void ResourceManager::detach_from_trackers(ResourceObject* resource)
{
    for (const ResourceObject::TrackerLink& link : resource->m_tracker_links) {
        ResourceFileTracker* tracker = link.tracker;
        tracker->resources.remove(link.node);
        if (!tracker->resources.is_empty() || tracker->removed) continue;
        tracker->removed = true;
        ResourceFileTracker** found = m_trackers.find(tracker->filename);
        if (found && *found == tracker) m_trackers.remove(tracker->filename);
        if (m_walk_depth) m_deferred_trackers.add(tracker);
        else delete tracker;
    }
    resource->m_tracker_links.remove_all();
}

void ResourceManager::erase_from_table(ResourceObject* resource)
{
    // The pointer is compared as well as the key, because a listener of the remove event may have
    // linked the key again, and that new resource must stay.
    ResourceObject** found = m_resources.find(resource->get_key());
    if (found && *found == resource) {
        m_resources.remove(resource->get_key());
        return;
    }
    // Renamed with set_key, or replaced under its key: find it by value.
    for (auto it = m_resources.begin(); it != m_resources.end(); ++it) {
        if (it.get_value() == resource) {
            const CoreString key = it.get_key();
            m_resources.remove(key);
            return;
        }
    }
}

void ResourceManager::end_walk()
{
    if (--m_walk_depth) return;
    // Deleting a resource deletes its data, and that can remove more resources, so the loop goes
    // on until both lists stay empty. Each round first swaps the lists into local ones: with the
    // depth at 0, a nested removal runs this loop itself, and it must find only new entries, not
    // those being deleted here.
    while (!m_deferred_resources.is_empty() || !m_deferred_trackers.is_empty()) {
        CoreVector<ResourceObject*> resources;
        CoreVector<ResourceFileTracker*> trackers;
        resources.swap(m_deferred_resources);
        trackers.swap(m_deferred_trackers);
        for (ResourceObject* resource : resources) {
            if (m_last_event_resource == resource) m_last_event_resource = nullptr;
            delete resource;
        }
        for (ResourceFileTracker* tracker : trackers) delete tracker;
    }
}

ResourceObject* ResourceManager::resource_exists(const CoreString& key) const
{
    SysThreadLockGuard guard(m_lock);
    ResourceObject* const* found = m_resources.find(key);
    return found && !(*found)->m_removed ? *found : nullptr;
}

unsigned int ResourceManager::get_resource_count() const
{
    SysThreadLockGuard guard(m_lock);
    return m_resources.get_count();
}

void ResourceManager::get_resources(CoreArray<ResourceObject*>& resources) const
{
    SysThreadLockGuard guard(m_lock);
    resources.set_count(m_resources.get_count());
    unsigned int i = 0;
    for (auto it = m_resources.begin(); it != m_resources.end(); ++it) resources[i++] = it.get_value();
}

void ResourceManager::clear_unused_resources()
{
    SysThreadLockGuard guard(m_lock);
    begin_walk();
    for (ResourceObject* resource : snapshot(m_resources)) {
        // Asked for each entry in turn, as a listener of an earlier removal may have linked or
        // removed this one.
        if (resource->m_removed || resource->get_requester_count()) continue;
        remove_resource(resource, false, nullptr);
        on_resource_memory_changed();
    }
    end_walk();
}

void ResourceManager::clear_all_resources()
{
    SysThreadLockGuard guard(m_lock);
    begin_walk();
    for (ResourceObject* resource : snapshot(m_resources))
        if (!resource->m_removed) resource->clear();
    on_resource_memory_changed();
    end_walk();
}

void ResourceManager::check_external_file_modification()
{
    SysThreadLockGuard guard(m_lock);
    begin_walk();
    for (ResourceFileTracker* tracker : snapshot(m_trackers)) {
        long long time = 0;
        if (tracker->removed || !SysFilesystem::get_file_modification_time(tracker->filename, time)) continue;
        // Any difference counts, an older time too, as after restoring a backup. A file whose time
        // cannot be read was skipped above, so a deleted file is not reported.
        if (time == tracker->modification_time) continue;
        for (ResourceObject* resource : snapshot(tracker->resources)) {
            if (resource->m_removed) continue;
            resource->set_tracking_file_dirty();
            raise(s_event_update_resource, resource, nullptr, true);
        }
    }
    end_walk();
}

void ResourceManager::check_external_file_modification_and_update()
{
    SysThreadLockGuard guard(m_lock);
    bool check_protection = m_application->is_evaluating();
    begin_walk();
    for (ResourceFileTracker* tracker : snapshot(m_trackers)) {
        long long time = 0;
        if (tracker->removed || !SysFilesystem::get_file_modification_time(tracker->filename, time)) continue;
        if (time == tracker->modification_time) continue;
        tracker->modification_time = time;
        for (ResourceObject* resource : snapshot(tracker->resources)) {
            if (resource->m_removed) continue;
            // The evaluation is stopped before refresh drops data that a protected requester may
            // be using. Once one resource has led to a stop, the rest of the pass does not ask
            // again.
            if (check_protection) {
                bool stopped = false;
                for (ResourceUser* user : resource->get_requesters()) {
                    if (!user->is_protected()) continue;
                    m_application->stop_evaluation(true);
                    stopped = true;
                }
                if (stopped) check_protection = false;
            }
            // A resource that depends on two changed files is refreshed twice, once under each
            // tracker.
            resource->refresh();
        }
    }
    end_walk();
}

void ResourceManager::update_external_file()
{
    // All clearable data goes before the first refresh, so a requester rebuilding one resource
    // does not pick up the outdated data of another.
    clear_all_resources();
    SysThreadLockGuard guard(m_lock);
    begin_walk();
    for (ResourceFileTracker* tracker : snapshot(m_trackers)) {
        long long time = 0;
        if (tracker->removed || !SysFilesystem::get_file_modification_time(tracker->filename, time)) continue;
        tracker->modification_time = time;
        for (ResourceObject* resource : snapshot(tracker->resources)) {
            // A refresh can end in unlinks that empty this tracker; it can still be asked here,
            // because the walk defers its deletion.
            if (tracker->removed) break;
            if (!resource->m_removed) resource->refresh();
        }
    }
    end_walk();
}

void ResourceManager::flush_pending_events()
{
    // The exchange clears the flag before the event goes out, so a change made while listeners run
    // is kept for the next idle event. Whether 1 or 100 changes came before, one event is raised.
    if (m_memory_changed.exchange(false, std::memory_order_relaxed)) raise_event(CoreString(s_event_update_memory));
}

void ResourceManager::on_application_idle(AppBase& application, const CoreString& event, void* user_data)
{
    (void)application;
    (void)event;
    (void)user_data;
    flush_pending_events();
}
