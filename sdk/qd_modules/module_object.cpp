/*
 * Keeps a module's built resources, its links to project resources and its attribute cache. A
 * request for a resource first reads a lock-free slot, then takes the table's lock, follows
 * sharings to the serving entry, and builds outside the lock while other threads wait. Attribute
 * changes and edits of the table end in make_stale, which drops an entry with what depends on it
 * and raises the serial. The callbacks table of the object's class supplies the functions that
 * build resources and make the cache, and init_callbacks copies them from table to table.
 */
#include "qd_modules/module_object.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <string>
#include <thread>

#include "qd_base/core_log.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_stage_source.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_resources/resource_manager.h"

CORE_IMPLEMENT_CLASS(ModuleObject, OfModule)

// The module's own resource records and what it built of them.
class ModuleObject::ResourceTable {
public:
    // The record of one id. The answer is in data when the module owns it and in shared when the
    // stage source keeps it; a build fills at most one of the two. Entries are held by pointer and
    // none is erased, so a reference to one survives the vector's growth while a build runs
    // without the lock.
    struct Entry {
        int id = 0;
        int shared_id = -1;
        CoreArray<OfAttrNameDirtiness> attrs;
        std::vector<int> deps;
        std::unique_ptr<ResourceData> data;
        ResourceData* shared = nullptr;  // a stage the stage source keeps
        bool built = false;
        bool building = false;
        // Raised when the entry goes stale during its own build: the result may rest on old
        // values, so it must not be marked built.
        bool stale_while_building = false;
        // Tells a builder that asks for its own id, and would wait for itself, from another
        // thread, which may wait.
        std::thread::id builder;
        unsigned int builds = 0;
        CoreString tag;
    };

    mutable std::mutex mutex;
    std::condition_variable built;
    // Raised by every make_stale (get_resource_serial).
    std::atomic<uint64_t> serial{0};

    // What a request for a small id answers while it stays built, read
    // without the lock (the ray queries ask for their stage on every ray).
    // Written under the lock: set when a request is answered with a built
    // resource, cleared whenever the entry of that id goes stale (which a
    // stale entry it shares or depends on always brings).
    static constexpr int READY_IDS = 64;
    ResourceData* ready(const int& id) const
    {
        // Null sends the caller to the locked path: the id is outside 0 to 63, its slot is not
        // filled, or the resource was built as null. The acquire pairs with the release in
        // set_ready, so a thread that sees the pointer also sees the finished data.
        return id >= 0 && id < READY_IDS ? m_ready[id].load(std::memory_order_acquire) : nullptr;
    }
    void set_ready(const int& id, ResourceData* data)
    {
        if (id >= 0 && id < READY_IDS) m_ready[id].store(data, std::memory_order_release);
    }

    // Copies the class's records the first time (lock held).
    void load(const OfObject* object)
    {
        // Without an object nothing is copied and the next use tries again. Once copied, the
        // records are not read a second time, as that would overwrite the module's own edits.
        if (m_loaded || !object) return;
        m_loaded = true;
        for (const OfClass::Resource* record : object->get_class().get_resources()) {
            Entry& entry = add(record->id);
            entry.shared_id = record->shared_id;
            entry.attrs = record->attrs;
            set_deps(entry, record->deps);
        }
    }
    Entry* find(const int& id)
    {
        for (const std::unique_ptr<Entry>& entry : m_entries)
            if (entry->id == id) return entry.get();
        return nullptr;
    }
    const Entry* find(const int& id) const { return const_cast<ResourceTable*>(this)->find(id); }
    Entry& add(const int& id)
    {
        if (Entry* found = find(id)) return *found;
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->id = id;
        return *m_entries.back();
    }
    static void set_deps(Entry& entry, const CoreBasicArray<int>& deps)
    {
        entry.deps.clear();
        // A repeated dependency is kept once: 4, 7, 4 becomes 4, 7.
        for (const int dep : deps)
            if (std::find(entry.deps.begin(), entry.deps.end(), dep) == entry.deps.end()) entry.deps.push_back(dep);
    }
    // The id whose resource answers a request for id: the end of its chain
    // of sharings (a chain that loops ends where it would repeat).
    int serving(const int& id) const
    {
        // Asked on every query of a stage: an id that shares nothing (the
        // usual case) costs one look-up and no heap.
        const Entry* first = find(id);
        if (!first || first->shared_id < 0) return id;
        int current = id;
        // If 5 shares 7 and 7 shares 9, then 9 serves 5. If 7 shared 5 instead, the repeat of 5
        // would end the walk at 7. A shared id that has no entry is returned too, and
        // serving_entry then adds it.
        std::vector<int> seen{current};
        for (const Entry* entry = first; entry && entry->shared_id >= 0; entry = find(current)) {
            if (std::find(seen.begin(), seen.end(), entry->shared_id) != seen.end()) break;
            current = entry->shared_id;
            seen.push_back(current);
        }
        return current;
    }
    // The entry that answers a request for id (made when missing), and its
    // id in served: one look-up when id shares nothing.
    Entry& serving_entry(const int& id, int& served)
    {
        Entry* entry = find(id);
        if (entry && entry->shared_id < 0) {
            served = id;
            return *entry;
        }
        served = serving(id);
        return add(served);
    }
    // Drops the resources of the ids and of all that depend on them, or are
    // served by them, at any depth. Returns the data to delete after the
    // lock is released.
    void make_stale(std::vector<int> ids, std::vector<std::unique_ptr<ResourceData>>& dropped)
    {
        // Raised once a call, however many entries go stale, and even when none of them was built.
        serial.fetch_add(1, std::memory_order_acq_rel);
        std::vector<int> done;
        while (!ids.empty()) {
            const int id = ids.back();
            ids.pop_back();
            // Dependencies may form a ring or reach an id by two ways; handling an id once lets
            // the loop end. If 3 depends on 2 and 2 on 1, dropping 1 drops 2 and then 3.
            if (std::find(done.begin(), done.end(), id) != done.end()) continue;
            done.push_back(id);
            set_ready(id, nullptr);
            const ResourceData* gone = nullptr;
            if (Entry* entry = find(id)) {
                if (entry->building) entry->stale_while_building = true;
                // The address serves only for the comparison below. An entry whose shared pointer
                // is this same data must go stale as well, or it would keep an address that is
                // about to be deleted.
                gone = entry->data.get();
                if (entry->data) dropped.push_back(std::move(entry->data));
                entry->shared = nullptr;
                entry->built = false;
            }
            // What depends on it, is served by it, or was handed its data.
            for (const std::unique_ptr<Entry>& other : m_entries) {
                const bool depends = std::find(other->deps.begin(), other->deps.end(), id) != other->deps.end();
                if (depends || other->shared_id == id || (gone && other->shared == gone)) ids.push_back(other->id);
            }
        }
    }
    void attribute_changed(const CoreString& name, const int& dirtiness,
                           std::vector<std::unique_ptr<ResourceData>>& dropped)
    {
        std::vector<int> ids;
        // A recorded mask of 6 meets a dirtiness of 2 (6 & 2 is 2) but not one of 1. One matching
        // record is enough, so an id is listed once.
        for (const std::unique_ptr<Entry>& entry : m_entries)
            for (const OfAttrNameDirtiness& attr : entry->attrs)
                if (attr.name == name && (attr.dirtiness & dirtiness) != 0) {
                    ids.push_back(entry->id);
                    break;
                }
        // With no match the serial stays as it is, so what was built from the module still counts
        // as current.
        if (!ids.empty()) make_stale(ids, dropped);
    }

private:
    bool m_loaded = false;
    std::vector<std::unique_ptr<Entry>> m_entries;
    // Indexed by the id asked for, not by the one that serves it. A sharing id thus has a slot of
    // its own, which make_stale reaches through shared_id.
    std::atomic<ResourceData*> m_ready[READY_IDS] = {};
};

ModuleObject::ModuleObject() : m_resources(new ResourceTable()) {}

ModuleObject::~ModuleObject()
{
    for (Link& link : m_links) unlink(link);
}

bool ModuleObject::on_new_time(const double&) { return false; }
void ModuleObject::on_attribute_change(const OfAttr& attr, int& dirtiness, const int&)
{
    // Declared before the lock so that it is destroyed after it: the dropped data is deleted with
    // the mutex free, and a destructor that came back to this module could still take it. The
    // other callers of make_stale keep the same order.
    std::vector<std::unique_ptr<ResourceData>> dropped;
    std::lock_guard<std::mutex> lock(m_resources->mutex);
    m_resources->load(get_object());
    m_resources->attribute_changed(attr.get_name(), dirtiness, dropped);
}

ResourceData* ModuleObject::build_resource(const int& id, void* data)
{
    OfObject* object = get_object();
    const ModuleObjectCallbacks* table = object ? get_callbacks<ModuleObjectCallbacks>() : nullptr;
    return table && table->create_resource ? table->create_resource(*object, id, data) : nullptr;
}

ResourceData* ModuleObject::get_resource(const int& id, void* data)
{
    ResourceTable& table = *m_resources;
    // While the resource stays built, data is ignored; it only matters to a build.
    if (ResourceData* ready = table.ready(id)) return ready;
    std::unique_lock<std::mutex> lock(table.mutex);
    table.load(get_object());
    int served = id;
    ResourceTable::Entry* entry = &table.serving_entry(id, served);
    // Tested again after each wait: a wake-up can be spurious or meant for another entry, since
    // one condition variable serves the whole table, and this entry may already be building anew.
    while (entry->building) {
        if (entry->builder == std::this_thread::get_id()) return nullptr;
        table.built.wait(lock);
        entry = &table.add(served);
    }
    if (entry->built) {
        ResourceData* answer = entry->shared ? entry->shared : entry->data.get();
        // Fills the slot of the id asked for. If 9 serves 5 and is already built, the first
        // request for 5 comes through here and the next one is answered without the lock.
        table.set_ready(id, answer);
        return answer;
    }
    // Data is left here by a build that went stale midway. It is deleted below, once the lock is
    // released.
    std::unique_ptr<ResourceData> old = std::move(entry->data);
    entry->shared = nullptr;
    entry->building = true;
    entry->stale_while_building = false;
    entry->builder = std::this_thread::get_id();
    // The mutex is not recursive, and a builder may ask this module for the resources it depends
    // on, so the build runs unlocked. The building mark keeps other threads from building the same
    // entry meanwhile.
    lock.unlock();
    old.reset();
    std::unique_ptr<ResourceData> made;
    ResourceData* shared = nullptr;
    try {
        ResourceData* supplied = nullptr;
        bool owned = true;
        ModuleStageSource* source = ModuleStageSource::get_installed();
        // The stage source is asked first, and for the serving id. When it supplies the data,
        // owned decides who deletes it: this entry, or the source that keeps it.
        if (source && source->supply(*this, served, data, supplied, owned)) {
            if (owned) made.reset(supplied);
            else shared = supplied;
        } else {
            made.reset(build_resource(served, data));
        }
    } catch (...) {
        // The entry stays unbuilt, so the next request tries again. Unless the mark is cleared and
        // the waiters woken, they would wait for ever.
        lock.lock();
        entry->building = false;
        table.built.notify_all();
        throw;
    }
    lock.lock();
    entry->building = false;
    entry->builder = std::thread::id();
    ++entry->builds;
    entry->data = std::move(made);
    entry->shared = shared;
    // A change during the build leaves what was built to its caller for
    // now; the next request builds again.
    entry->built = !entry->stale_while_building;
    table.built.notify_all();
    ResourceData* answer = entry->shared ? entry->shared : entry->data.get();
    // A result gone stale gets no slot, which makes the next request reach the lock and build. A
    // null result does count as built: later requests find it under the lock and get null without
    // another build.
    if (entry->built) table.set_ready(id, answer);
    return answer;
}

namespace {
std::atomic<ModuleStageSource*> g_stage_source{nullptr};
}

// The pointer is stored without taking ownership, and null turns the supply off. The release pairs
// with the acquire in get_installed, so what the source was given before this call is visible to
// the threads that find it.
void ModuleStageSource::install(ModuleStageSource* source) { g_stage_source.store(source, std::memory_order_release); }

bool ModuleStageSource::supply_override(ModuleObject&, const int&, GeometryResourceOverride&, void*, ResourceData*&,
                                        bool&)
{
    return false;
}

ModuleStageSource* ModuleStageSource::get_installed() { return g_stage_source.load(std::memory_order_acquire); }

void ModuleObject::set_resource_deps(const int& id, const CoreBasicArray<int>& deps)
{
    std::vector<std::unique_ptr<ResourceData>> dropped;
    std::lock_guard<std::mutex> lock(m_resources->mutex);
    // The class's records go in before the edit, because load assigns over the fields of an
    // existing entry.
    m_resources->load(get_object());
    ResourceTable::Entry& entry = m_resources->add(id);
    ResourceTable::set_deps(entry, deps);
    entry.shared_id = -1;
    m_resources->make_stale({id}, dropped);
}

void ModuleObject::set_resource_attrs(const int& id, const CoreBasicArray<OfAttrNameDirtiness>& attrs)
{
    std::vector<std::unique_ptr<ResourceData>> dropped;
    std::lock_guard<std::mutex> lock(m_resources->mutex);
    m_resources->load(get_object());
    ResourceTable::Entry& entry = m_resources->add(id);
    entry.attrs = attrs;
    entry.shared_id = -1;
    m_resources->make_stale({id}, dropped);
}

void ModuleObject::set_resource_attrs(const int& id, const CoreBasicArray<CoreString>& attrs)
{
    CoreArray<OfAttrNameDirtiness> named(attrs.get_count());
    // Only the name is set; the dirtiness stays that of a default-made record. The overload called
    // next does the locking.
    for (unsigned int i = 0; i < attrs.get_count(); ++i) named[i].name = attrs[i];
    set_resource_attrs(id, named);
}

void ModuleObject::share_resource(const int& id, const int& shared_id)
{
    std::vector<std::unique_ptr<ResourceData>> dropped;
    std::lock_guard<std::mutex> lock(m_resources->mutex);
    m_resources->load(get_object());
    // The id's own attributes and dependencies stay in its record; setting either of them later
    // ends the sharing.
    m_resources->add(id).shared_id = shared_id;
    m_resources->make_stale({id}, dropped);
}

void ModuleObject::clear_resource(const int& id)
{
    std::vector<std::unique_ptr<ResourceData>> dropped;
    std::lock_guard<std::mutex> lock(m_resources->mutex);
    m_resources->load(get_object());
    m_resources->make_stale({id}, dropped);
}

bool ModuleObject::get_resource_record(const int& id, CoreArray<OfAttrNameDirtiness>& attrs, CoreArray<int>& deps,
                                       int& shared_id) const
{
    std::lock_guard<std::mutex> lock(m_resources->mutex);
    // The table is reached through a pointer, so a const method can still fill it. The class's
    // records are thus found even before the first build.
    m_resources->load(get_object());
    const ResourceTable::Entry* entry = m_resources->find(id);
    if (!entry) return false;
    attrs = entry->attrs;
    deps.set_count(static_cast<unsigned int>(entry->deps.size()));
    for (unsigned int i = 0; i < deps.get_count(); ++i) deps[i] = entry->deps[i];
    shared_id = entry->shared_id;
    return true;
}

uint64_t ModuleObject::get_resource_serial() const { return m_resources->serial.load(std::memory_order_acquire); }

bool ModuleObject::is_resource_built(const int& id) const
{
    std::lock_guard<std::mutex> lock(m_resources->mutex);
    // Starts no build and loads no class records: before the table's first use the answer is
    // false.
    const ResourceTable::Entry* entry = m_resources->find(m_resources->serving(id));
    return entry && entry->built;
}

unsigned int ModuleObject::get_resource_build_count(const int& id) const
{
    std::lock_guard<std::mutex> lock(m_resources->mutex);
    // Counts the builds of the id's own entry. When 9 serves 5, a request for 5 that builds raises
    // the count of 9. A build that went stale midway counts, one that threw does not.
    const ResourceTable::Entry* entry = m_resources->find(id);
    return entry ? entry->builds : 0;
}

bool ModuleObject::get_resource_tag(const ResourceObject* resource, CoreString& text) const
{
    if (!resource) return false;
    for (const Link& link : m_links) {
        if (link.connection.get_resource() != resource) continue;
        std::lock_guard<std::mutex> lock(m_resources->mutex);
        // Links and table entries are kept apart, so a linked id may have no entry. Id 12 without
        // a tag gives the text 12.
        const ResourceTable::Entry* entry = m_resources->find(link.id);
        text = entry && !entry->tag.is_empty() ? entry->tag : CoreString(std::to_string(link.id).c_str());
        return true;
    }
    return false;
}

void ModuleObject::set_resource_tag(const int& id, const CoreString& text)
{
    std::lock_guard<std::mutex> lock(m_resources->mutex);
    // This may add the entry before the class's records are loaded; load then fills in the rest
    // and leaves the tag alone.
    m_resources->add(id).tag = text;
}
void ModuleObject::on_send_event(const CoreString&) {}
void ModuleObject::module_constructor(OfObject&) {}
void ModuleObject::module_destructor() {}
void ModuleObject::update_resource_keys() {}

ResourceManager* ModuleObject::get_resource_manager() const
{
    OfObject* object = get_object();
    return object ? object->get_factory().get_resource_manager() : nullptr;
}

void ModuleObject::unlink(Link& link)
{
    if (!link.connection.is_valid()) return;
    // Without a manager, as when the module has no object, the connection is only replaced by an
    // empty one.
    if (ResourceManager* manager = get_resource_manager()) manager->unlink(link.connection, false);
    link.connection = ResourceConnection();
}

ResourceData* ModuleObject::set_resource_data(const int& id, ResourceData* data, const CoreString& key)
{
    // Holds the data from the start, so that the early returns below delete it.
    std::unique_ptr<ResourceData> owned(data);
    ResourceManager* manager = get_resource_manager();
    if (!manager) {
        CORE_LOG_WARNING("ModuleObject.set_resource_data: '" << get_object_name() << "' has no resource manager.\n");
        return nullptr;
    }
    Link* link = nullptr;
    for (Link& l : m_links)
        if (l.id == id) link = &l;
    // An id has one link. A new key first gives up the connection to the old key's resource, and
    // the same record then takes the new one.
    if (link && link->connection.is_valid() && link->connection.get_resource()->get_key() != key) unlink(*link);
    if (!link) {
        m_links.push_back({id, ResourceConnection()});
        // Taken after the push, which may have moved the vector's elements.
        link = &m_links.back();
    }
    if (!link->connection.is_valid()) link->connection = manager->link(*this, key, CoreBasicArray<CoreString>());
    ResourceObject* resource = link->connection.get_resource();
    if (!resource) return nullptr;
    ResourceData* current = resource->get_data();
    // Without the release, the data would be deleted on return while the resource still pointed to
    // it. Null passed to a resource without data also ends here and returns null.
    if (current == owned.get()) {
        owned.release();  // the resource's own data, handed back
        return current;
    }
    // The data already in the resource wins; what the caller passed is deleted on return, so the
    // caller must go on with the returned pointer.
    if (current) return current;
    resource->set_data(owned.release());
    return resource->get_data();
}

ResourceData* ModuleObject::create_resource_data(const int&, void*, const unsigned long long&) { return nullptr; }

ResourceData* ModuleObject::set_resource_data(const int& id, void* buffer, const unsigned long long& size,
                                              const CoreString& key)
{
    ResourceData* data = create_resource_data(id, buffer, size);
    // When no data could be made, the id's link and its resource stay as they were.
    return data ? set_resource_data(id, data, key) : nullptr;
}

unsigned int ModuleObject::get_project_resource_count() const { return static_cast<unsigned int>(m_links.size()); }

int ModuleObject::get_project_resource_id(const unsigned int& index) const
{
    return index < m_links.size() ? m_links[index].id : -1;
}

ResourceObject* ModuleObject::get_project_resource(const unsigned int& index) const
{
    return index < m_links.size() ? m_links[index].connection.get_resource() : nullptr;
}

void ModuleObject::get_attr_preset_hints(CoreArray<bool>& hints, const OfAttr& attr)
{
    hints.set_count(attr.get_preset_count());
    // Every preset starts without a hint, so an override can call this first and raise only its
    // own.
    for (unsigned int i = 0; i < hints.get_count(); ++i) hints[i] = false;
}

void ModuleObject::register_variable(CoreBasicArray<OfObjectVariableValue*>& variables, CoreVector<unsigned int>& keys)
{
    for (unsigned int i = 0; i < variables.get_count(); ++i) {
        // A variable registered before keeps its first key. The two vectors grow together, so one
        // index fits both; with three new variables and two keys, the third gets key 0.
        if (m_variables.exists(variables[i])) continue;
        m_variables.add(variables[i]);
        m_variable_keys.add(i < keys.get_count() ? keys[i] : 0u);
    }
}

void ModuleObject::unregister_variable(CoreBasicArray<OfObjectVariableValue*>& variables)
{
    for (OfObjectVariableValue* variable : variables) {
        const unsigned int index = m_variables.find(variable);
        if (index == CoreVector<OfObjectVariableValue*>::npos) continue;
        // Both vectors lose the same index, or the later keys would belong to the wrong variables.
        m_variables.remove(index);
        m_variable_keys.remove(index);
    }
}

OfApp* ModuleObject::get_application() const
{
    OfObject* object = get_object();
    return object ? &object->get_factory().get_application() : nullptr;
}

OfClassCallbacks* ModuleObject::get_class_callbacks() const
{
    OfObject* object = get_object();
    return object ? object->get_class().get_callbacks_or_null() : nullptr;
}

bool ModuleObject::pre_evaluate_begin(const CtxEval& ctx) const { return ctx.pre_evaluate_begin(*this, m_pre_evaluated); }

void ModuleObject::pre_evaluate_end(const CtxEval& ctx) const { ctx.pre_evaluate_end(*this, m_pre_evaluated); }

void ModuleObject::post_evaluate(const CtxEval&) const {}

ModuleOda* ModuleObject::get_oda(const CtxEval& ctx) const
{
    // Contexts of no evaluation refresh at every call (serial 0 never matches).
    const uint64_t serial = ctx.get_evaluation_serial();
    // The acquire pairs with the release store below: a thread that finds its serial here also
    // sees the refreshed cache, and needs no lock.
    if (serial != 0 && m_oda_serial.load(std::memory_order_acquire) == serial) return m_oda.get();
    std::lock_guard<std::mutex> lock(m_oda_mutex);
    OfObject* object = get_object();
    if (!m_oda_made) {
        // Set before the attempt, so the class's function is looked for once; a null result is
        // kept and not tried again.
        m_oda_made = true;
        const ModuleObjectCallbacks* table = get_callbacks<ModuleObjectCallbacks>();
        if (table && table->create_oda) m_oda.reset(table->create_oda());
    }
    if (!m_oda || !object) return m_oda.get();
    // Tested again under the lock, as another thread may have refreshed the cache during the wait.
    // A call with serial 0 stores 0, so after serials 7 and 0 the next call with 7 refreshes once
    // more.
    if (serial == 0 || m_oda_serial.load(std::memory_order_relaxed) != serial) {
        m_oda->refresh(*object);
        m_oda_serial.store(serial, std::memory_order_release);
    }
    return m_oda.get();
}

void ModuleObjectCallbacks::init_callbacks(OfClassCallbacks& target)
{
    OfClassCallbacks::init_callbacks(target);
    ModuleObjectCallbacks* table = dynamic_cast<ModuleObjectCallbacks*>(&target);
    if (!table) return;
    // Null members are copied too and replace what the target had. A class therefore sets its own
    // members after it has taken its parent's.
    table->create_resource = create_resource;
    table->create_oda = create_oda;
    table->create_class_eval_data = create_class_eval_data;
    table->destroy_class_eval_data = destroy_class_eval_data;
    table->create_eval_data = create_eval_data;
    table->destroy_eval_data = destroy_eval_data;
    table->create_thread_data = create_thread_data;
    table->destroy_thread_data = destroy_thread_data;
}

void ModuleObjectCallbacks::init_parent_callbacks(OfClass& cls)
{
    OfClass* base = cls.get_base_class();
    // The parent's table is the source and this one the target. Without a parent table the members
    // stay as they are.
    if (base && base->has_callbacks()) base->get_callbacks().init_callbacks(*this);
}

bool ModuleObjectCallbacks::destroy_module_object(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    // Matches the new in create_module_of; a module made in another way needs a destroy function
    // of its own.
    delete module;
    return true;
}

GuiWidget* ModuleObject::declare_custom_ui(const CoreVector<OfAttr*>&, GuiWidget&, void*) { return nullptr; }

void ModuleObject::udpate_variables_status(const CoreBasicArray<unsigned int>&, const CoreBasicArray<unsigned int>&) {}

OfAttr* ModuleObject::named_attribute(const CoreString& name) const
{
    OfObject* object = get_object();
    // An empty name gives null without a look-up, which is the state before
    // set_pass_through_names.
    return object && !name.is_empty() ? object->attribute_exists(name) : nullptr;
}

OfAttr* ModuleObject::get_pass_through() const { return named_attribute(m_pass_through_names[0]); }
OfAttr* ModuleObject::get_master_input() const { return named_attribute(m_pass_through_names[1]); }
OfAttr* ModuleObject::get_master_input_value() const { return named_attribute(m_pass_through_names[2]); }

void ModuleObject::set_pass_through_names(const CoreString& pass_through, const CoreString& master_input,
                                          const CoreString& master_input_value)
{
    // The positions are fixed: the three getters above read 0, 1 and 2 in this order.
    m_pass_through_names[0] = pass_through;
    m_pass_through_names[1] = master_input;
    m_pass_through_names[2] = master_input_value;
}
