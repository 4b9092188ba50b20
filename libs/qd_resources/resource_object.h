#pragma once
// One shared resource and its ties:
//   ResourceData        the payload every shareable kind of data derives from;
//   ResourceObject      holds one payload under one key, with its requesters
//                       and the external files it was read from;
//   ResourceUser        the base of everything that requests resources;
//   ResourceConnection  the value a requester keeps for one request.
// Only ResourceManager creates and destroys resource objects. None of these
// classes takes a lock of its own accord: the manager calls them under its
// lock. Holders that build data on demand from several threads test
// get_data(), take the object's lock(), test again, build and set_data only
// if it is still null, then unlock(). set_data, clear and refresh may run
// while other threads link or unlink the same key: the requester list has a
// small lock of its own that is never held while a requester is called, so
// it nests with no other lock. A request given back while the requesters
// are told is skipped, one added meanwhile is told too. A requester must
// not be destroyed while another thread may still be telling it.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_hash.h"
#include "qd_base/core_list.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class ResourceData;
class ResourceManager;
class ResourceObject;
class ResourceUser;
class SysThreadLock;
struct ResourceFileTracker;

class ResourceConnection {
public:
    ResourceConnection() = default;

    // All three parts are set.
    bool is_valid() const { return m_resource && m_requester && m_link_id; }
    bool operator==(const ResourceConnection& other) const
    {
        return m_resource == other.m_resource && m_requester == other.m_requester && m_link_id == other.m_link_id;
    }
    bool operator!=(const ResourceConnection& other) const { return !(*this == other); }

    ResourceObject* get_resource() const { return m_resource; }
    ResourceUser* get_requester() const { return m_requester; }

private:
    friend class ResourceObject;
    friend class ResourceManager;
    ResourceConnection(ResourceObject* resource, ResourceUser* requester, void* link_id)
        : m_resource(resource), m_requester(requester), m_link_id(link_id)
    {
    }
    void* const& get_link_id() const { return m_link_id; }

    ResourceObject* m_resource = nullptr;
    ResourceUser* m_requester = nullptr;
    void* m_link_id = nullptr;  // the request's node in the resource's requester list
};

class ResourceUser : public EventObject {
public:
    ResourceUser() = default;
    ResourceUser(const ResourceUser& other) = default;
    ResourceUser& operator=(const ResourceUser& other) = default;
    ~ResourceUser() override = default;

    CORE_DECLARE_CLASS(ResourceUser, EventObject)

    // The held resource was refreshed: rebuild its data and hand it back
    // with ResourceObject::set_data.
    virtual void refresh() {}
    // Called before the payload of a held resource is replaced by data, or
    // dropped (data null).
    virtual void on_resource_update(const ResourceConnection& connection, ResourceData* data)
    {
        (void)connection;
        (void)data;
    }
    // A protected user's resource must not be pulled away during an evaluation.
    virtual bool is_protected() const = 0;
};

// What an importer keeps beside the data it produced.
class ResourceImportData : public CoreBaseObject {
public:
    ResourceImportData() = default;
    ResourceImportData(const ResourceImportData& other) = default;
    ResourceImportData& operator=(const ResourceImportData& other) = default;
    ~ResourceImportData() override = default;

    CORE_DECLARE_CLASS(ResourceImportData, CoreBaseObject)
};

class ResourceData : public EventObject {
public:
    ResourceData() = default;
    // A fresh, unlinked object without import data.
    ResourceData(const ResourceData& other);
    // Assigns the EventObject part only: each object keeps its own import
    // data and its own holder, so nothing is ever owned or claimed twice.
    ResourceData& operator=(const ResourceData& other);
    ~ResourceData() override;

    CORE_DECLARE_CLASS(ResourceData, EventObject)
    unsigned long long get_memory_size() const override;
    // Identifies the content; the null key here.
    virtual Core128BitHashKey get_hash_key() const;
    virtual bool is_serializable() const;
    // A malloc'ed buffer that the caller frees, with its length; none here.
    virtual void* serialize(unsigned long long& size) const;
    virtual bool deserialize(void* buffer, const unsigned long long& size);

    ResourceImportData* get_import_data() const { return m_import_data; }
    // Deletes the import data held before and owns the new one (null allowed).
    void set_import_data(ResourceImportData* import_data);

    // Subclasses call it after they grow or shrink; tells the holder's
    // manager. Unlinked data does nothing.
    void advert_memory_changed() const;
    // The holder's answer; false for unlinked data.
    bool is_protected() const;

private:
    friend class ResourceObject;
    void link(ResourceObject& resource) { m_resource = &resource; }
    void unlink() { m_resource = nullptr; }
    bool is_linked() const { return m_resource != nullptr; }

    ResourceImportData* m_import_data = nullptr;
    ResourceObject* m_resource = nullptr;
};

class ResourceObject : public CoreBaseType {
public:
    typedef CoreList<ResourceUser*> RequesterList;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // A key private to one owner (callers pass their own address):
    // "[" address "-" clock() "]", both signed decimals. The whole address
    // is written, so two live owners never share a key.
    static CoreString make_unique_key(void* owner);

    const CoreString& get_key() const { return m_key; }
    // Renames the object only; the manager's table keeps the key it had.
    void set_key(const CoreString& key) { m_key = key; }

    // May be read without any lock (build-once pattern above).
    ResourceData* get_data() const { return m_data.load(std::memory_order_acquire); }
    // Notifies every requester, deletes the old data and holds the new one.
    ResourceData* set_data(ResourceData* data);
    // The data's memory size in 32 bits, saturated at 2^32-1; 0 without data.
    // get_data()->get_memory_size() gives the whole size.
    uint32_t get_data_memory_size() const;
    unsigned long long get_memory_size() const;

    ResourceConnection add_requester(ResourceUser& user);
    // The connection must be one this resource issued; it is reset.
    void remove_requester(ResourceConnection& connection);
    // Changed only under the manager's lock: read it under that lock.
    const RequesterList& get_requesters() const { return m_requesters; }
    unsigned int get_requester_count() const;
    // One connection per request, in list order.
    CoreArray<ResourceConnection> get_connections() const;

    // Calls on_resource_update of every requester except those of except.
    void update(ResourceUser* except, ResourceData* data);
    // Drops the data (when there is some and the resource is clearable).
    void clear();
    // clear(), then refresh() of every requester.
    void refresh();

    const bool& is_clearable() const { return m_clearable; }
    void set_clearable(const bool& clearable) { m_clearable = clearable; }
    // Some requester is protected.
    bool is_protected() const;

    // The object's own build lock (not re-entrant).
    void lock();
    void unlock();
    bool is_locked() const;

    // The external files tracked for this resource, in tracking order.
    const CoreVector<CoreString>& get_tracking_filenames() const { return m_tracking_filenames; }
    const bool& is_tracking_file_dirty() const { return m_tracking_file_dirty; }
    void set_tracking_file_dirty() { m_tracking_file_dirty = true; }

    ResourceObject(const ResourceObject&) = delete;
    ResourceObject& operator=(const ResourceObject&) = delete;

private:
    friend class ResourceManager;
    friend class ResourceData;

    // One per tracked file: this resource's node in that file's tracker.
    struct TrackerLink {
        ResourceFileTracker* tracker;
        CoreList<ResourceObject*>::Node* node;
    };

    ResourceObject(ResourceManager& manager, const CoreString& key);
    ~ResourceObject();
    void on_memory_changed() const;
    // Calls call(node, user) for every request in list order, with the list
    // unlocked during each call, until a call returns true.
    template <class F>
    bool for_each_request(F&& call) const;

    RequesterList m_requesters;
    // Guards the list's links against walks outside the manager's lock;
    // the version counts its changes.
    mutable std::mutex m_requesters_lock;
    unsigned long long m_requesters_version;
    std::atomic<ResourceData*> m_data;
    ResourceManager* m_manager;
    CoreString m_key;
    SysThreadLock* m_lock;
    bool m_clearable;
    CoreVector<CoreString> m_tracking_filenames;
    CoreVector<TrackerLink> m_tracker_links;
    bool m_tracking_file_dirty;
    // Taken out of the manager's table, waiting for deletion at the end of a walk.
    bool m_removed;
};
