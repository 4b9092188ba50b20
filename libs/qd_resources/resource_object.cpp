/*
 * Holds one shared piece of data together with the requests made for it, and carries news between
 * the two. set_data and clear tell the requesters first, then swap the atomic data pointer, then
 * unlink and delete the old data. The requester callbacks go through for_each_request, which holds
 * no list lock while it calls out, so a callback may add or remove requests. The requester list
 * has its own mutex, apart from the lock that lock and unlock offer to callers.
 */
#include "qd_resources/resource_object.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "qd_resources/resource_manager.h"
#include "qd_system/sys_lock.h"

CORE_IMPLEMENT_CLASS(ResourceUser, EventObject)
CORE_IMPLEMENT_CLASS(ResourceImportData, CoreBaseObject)
CORE_IMPLEMENT_CLASS(ResourceData, EventObject)
CORE_IMPLEMENT_CLASS(ResourceObject, CoreBaseType)

// ---- ResourceData -----------------------------------------------------------

ResourceData::ResourceData(const ResourceData& other) : EventObject(other) {}

ResourceData& ResourceData::operator=(const ResourceData& other)
{
    // Only the EventObject part is assigned. The import data stays with its owner, since both
    // objects would otherwise delete the same pointer.
    EventObject::operator=(other);
    return *this;
}

ResourceData::~ResourceData() { delete m_import_data; }

unsigned long long ResourceData::get_memory_size() const { return sizeof(ResourceData); }

Core128BitHashKey ResourceData::get_hash_key() const { return CoreHash::null_key(); }

bool ResourceData::is_serializable() const { return false; }

void* ResourceData::serialize(unsigned long long& size) const
{
    size = 0;
    return nullptr;
}

bool ResourceData::deserialize(void* buffer, const unsigned long long& size)
{
    (void)buffer;
    (void)size;
    return false;
}

void ResourceData::set_import_data(ResourceImportData* import_data)
{
    // Setting the pointer already held must do nothing, or the delete below would leave
    // m_import_data pointing at deleted memory.
    if (import_data == m_import_data) return;
    delete m_import_data;
    m_import_data = import_data;
}

void ResourceData::advert_memory_changed() const
{
    if (m_resource) m_resource->on_memory_changed();
}

bool ResourceData::is_protected() const { return m_resource && m_resource->is_protected(); }

// ---- ResourceObject ---------------------------------------------------------

ResourceObject::ResourceObject(ResourceManager& manager, const CoreString& key)
    : m_requesters_version(0), m_data(nullptr), m_manager(&manager), m_key(key), m_lock(new SysThreadLock()), m_clearable(true),
      m_tracking_file_dirty(false), m_removed(false)
{
}

ResourceObject::~ResourceObject()
{
    if (ResourceData* data = m_data.load(std::memory_order_relaxed)) {
        data->unlink();
        delete data;
    }
    delete m_lock;
}

CoreString ResourceObject::make_unique_key(void* owner)
{
    CoreString key("[");
    key += static_cast<long long>(reinterpret_cast<intptr_t>(owner));
    // A process-wide count, so that no two keys repeat, whatever the owner
    // and however close in time.
    static std::atomic<unsigned long long> s_last_number{0};
    // Without the separator, owner 12 with number 3 and owner 1 with number 23 would both give
    // [123].
    key += "-";
    key += static_cast<long long>(s_last_number.fetch_add(1, std::memory_order_relaxed) + 1);
    key += "]";
    return key;
}

ResourceData* ResourceObject::set_data(ResourceData* data)
{
    if (data == get_data()) return data;
    // Requesters hear of the change while get_data() still returns the old data, so they can let
    // go of it before it is deleted.
    update(nullptr, data);
    // The new data is linked before it is published, and published before
    // the old data goes, so a reader of get_data() never meets deleted data
    // it reads from here on.
    if (data) data->link(*this);
    ResourceData* old = m_data.exchange(data, std::memory_order_acq_rel);
    if (old) {
        old->unlink();
        delete old;
    }
    on_memory_changed();
    m_tracking_file_dirty = false;
    return data;
}

uint32_t ResourceObject::get_data_memory_size() const
{
    // Saturated, never wrapped: a caller comparing it sees "at least 4 GiB",
    // not the small remainder of a larger size.
    ResourceData* data = get_data();
    if (!data) return 0;
    const unsigned long long size = data->get_memory_size();
    // For example, 5 GiB is 5368709120 bytes: a plain cast would give 1073741824, which is 1 GiB,
    // while this gives 4294967295.
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

unsigned long long ResourceObject::get_memory_size() const
{
    unsigned long long size = sizeof(ResourceObject) - sizeof(m_manager);
    size += m_key.get_capacity();
    size += sizeof(SysThreadLock);
    if (ResourceData* data = get_data()) size += data->get_memory_size();
    return size;
}

ResourceConnection ResourceObject::add_requester(ResourceUser& user)
{
    std::lock_guard<std::mutex> guard(m_requesters_lock);
    // A user that links twice gets two nodes, and each connection names its own, so giving one
    // back leaves the other. The version tells a running for_each_request that the list has
    // changed.
    RequesterList::Node* node = m_requesters.add(&user);
    ++m_requesters_version;
    return ResourceConnection(this, &user, node);
}

void ResourceObject::remove_requester(ResourceConnection& connection)
{
    {
        std::lock_guard<std::mutex> guard(m_requesters_lock);
        // The link id is the list node itself, so connection must belong to this resource and
        // still be in its list. Resetting it afterwards keeps the caller from giving the same
        // request back twice.
        m_requesters.remove(static_cast<RequesterList::Node*>(connection.get_link_id()));
        ++m_requesters_version;
    }
    connection = ResourceConnection();
}

unsigned int ResourceObject::get_requester_count() const
{
    std::lock_guard<std::mutex> guard(m_requesters_lock);
    return m_requesters.get_count();
}

CoreArray<ResourceConnection> ResourceObject::get_connections() const
{
    std::lock_guard<std::mutex> guard(m_requesters_lock);
    CoreArray<ResourceConnection> connections(m_requesters.get_count());
    unsigned int i = 0;
    for (RequesterList::Node* node = m_requesters.get_first(); node; node = node->get_next())
        connections[i++] = ResourceConnection(const_cast<ResourceObject*>(this), node->get_item(), node);
    return connections;
}

// Makes one call per request and returns true as soon as a call does. Say A, B and C are listed at
// version 3, and the call for A removes B and adds D: the version is then 5, so the list is read
// again, A is found in told, and C and D are called next, while B is left out.
template <class F>
bool ResourceObject::for_each_request(F&& call) const
{
    typedef std::pair<RequesterList::Node*, ResourceUser*> Request;
    std::vector<Request> pending, told;
    size_t next = 0;
    unsigned long long version = 0;
    std::unique_lock<std::mutex> guard(m_requesters_lock);
    for (bool first = true;; first = false) {
        if (first || version != m_requesters_version) {
            // The list changed during a call: what is left are the requests
            // listed now and not told yet, in list order.
            pending.clear();
            next = 0;
            for (RequesterList::Node* node = m_requesters.get_first(); node; node = node->get_next()) {
                const Request request(node, node->get_item());
                bool done = false;
                for (const Request& t : told) done = done || t == request;
                if (!done) pending.push_back(request);
            }
            version = m_requesters_version;
        }
        if (next == pending.size()) return false;
        const Request request = pending[next++];
        told.push_back(request);
        // Released around the call, because add_requester and remove_requester take this mutex,
        // which is not recursive: a callback that linked or unlinked would otherwise block itself.
        guard.unlock();
        const bool stop = call(request.first, request.second);
        guard.lock();
        if (stop) return true;
    }
}

void ResourceObject::update(ResourceUser* except, ResourceData* data)
{
    for_each_request([&](RequesterList::Node* node, ResourceUser* user) {
        if (user != except) user->on_resource_update(ResourceConnection(this, user, node), data);
        return false;
    });
}

void ResourceObject::clear()
{
    if (!get_data() || !m_clearable) return;
    update(nullptr, nullptr);
    // A callback of update may already have dropped the data, so the result of the exchange is
    // tested again.
    if (ResourceData* old = m_data.exchange(nullptr, std::memory_order_acq_rel)) {
        old->unlink();
        delete old;
    }
    m_tracking_file_dirty = false;
    on_memory_changed();
}

void ResourceObject::refresh()
{
    // Data that is not clearable survives this, but its requesters are still asked to refresh.
    clear();
    for_each_request([](RequesterList::Node*, ResourceUser* user) {
        user->refresh();
        return false;
    });
}

bool ResourceObject::is_protected() const
{
    // The first protected requester ends the loop; with no requesters the answer is false.
    return for_each_request([](RequesterList::Node*, ResourceUser* user) { return user->is_protected(); });
}

void ResourceObject::lock() { m_lock->lock(SysThreadLockBase::DURATION_MEDIUM); }

void ResourceObject::unlock() { m_lock->unlock(); }

bool ResourceObject::is_locked() const { return m_lock->is_locked(); }

// This only sets the manager's atomic flag, so a change can be reported without taking the
// manager's lock; listeners hear of it on the application's idle event.
void ResourceObject::on_memory_changed() const { m_manager->on_resource_memory_changed(); }
