/*
 * Gives an object a small list of key and string pairs, and keeps the process-wide table that
 * turns names into keys. A caller first gets a key for a name, then reads, sets or removes values
 * under it. The name table is shared and guarded by a mutex; the object's own list has no lock.
 * The list is allocated at the first value and deleted with the last.
 */
#include "qd_base/core_custom_data.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct KeyRegistry {
    std::mutex mutex;
    std::unordered_map<std::string, CoreCustomData::Key> by_name;
    // A key is the index into this vector, so names are only appended and keep their places.
    CoreVector<const CoreString*> names;  // never freed: references to them stay valid
};

KeyRegistry& keys()
{
    static KeyRegistry* s_keys = new KeyRegistry;  // kept until the process ends
    return *s_keys;
}

} // namespace

CORE_IMPLEMENT_CLASS(CoreCustomData, CoreBaseObject)

CoreCustomData::CoreCustomData(const CoreCustomData& other) : CoreBaseObject(other)
{
    // An empty source list is not copied, so the copy starts without storage.
    if (other.m_custom_data && other.m_custom_data->get_count()) m_custom_data = new CoreVector<Entry>(*other.m_custom_data);
}

CoreCustomData& CoreCustomData::operator=(const CoreCustomData& other)
{
    if (this != &other) {
        CoreBaseObject::operator=(other);
        // Copied before the old list is deleted, so an allocation that throws leaves the old list
        // in place.
        CoreVector<Entry>* copy = other.m_custom_data && other.m_custom_data->get_count() ? new CoreVector<Entry>(*other.m_custom_data) : nullptr;
        delete m_custom_data;
        m_custom_data = copy;
    }
    return *this;
}

CoreCustomData::~CoreCustomData() { delete m_custom_data; }

unsigned long long CoreCustomData::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    if (m_custom_data) {
        size += m_custom_data->get_memory_size();
        for (const Entry& e : *m_custom_data) size += e.value.get_capacity();
    }
    return size;
}

CoreCustomData::Key CoreCustomData::get_custom_data_key(const CoreBasicString& name)
{
    KeyRegistry& r = keys();
    // Search and insertion share one lock, otherwise two threads could give the same name two
    // different keys.
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string k(name.get_data(), name.get_length());
    const auto it = r.by_name.find(k);
    if (it != r.by_name.end()) return it->second;
    const Key key = r.names.add(new CoreString(name));
    r.by_name.emplace(k, key);
    return key;
}

const CoreString& CoreCustomData::get_custom_data_key_name(const Key& key)
{
    KeyRegistry& r = keys();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The bounds test also catches s_invalid_key, which no 32-bit count exceeds.
    return key < r.names.get_count() ? *r.names[key] : CoreString::get_null_string();
}

// A linear scan. The entry returned is writable although the method is const, and set_custom_data
// replaces the value through it.
CoreCustomData::Entry* CoreCustomData::find_entry(const Key& key) const
{
    if (!m_custom_data) return nullptr;
    for (Entry& e : *m_custom_data)
        if (e.key == key) return &e;
    return nullptr;
}

bool CoreCustomData::get_custom_data(const Key& key, CoreString& out) const
{
    const Entry* e = find_entry(key);
    if (!e) {
        out.clear();
        return false;
    }
    out = e->value;
    return true;
}

bool CoreCustomData::has_custom_data(const Key& key) const { return find_entry(key) != nullptr; }

void CoreCustomData::set_custom_data(const Key& key, const CoreBasicString& value)
{
    if (Entry* e = find_entry(key)) {
        e->value = value;
        return;
    }
    if (!m_custom_data) m_custom_data = new CoreVector<Entry>;
    // Reached only when the key was not found, which keeps each key in the list at most once.
    m_custom_data->add(Entry{key, CoreString(value)});
}

bool CoreCustomData::add_custom_data(const Key& key, const CoreBasicString& value)
{
    if (find_entry(key)) return false;
    set_custom_data(key, value);
    return true;
}

bool CoreCustomData::remove_custom_data(const Key& key)
{
    if (!m_custom_data) return false;
    for (unsigned int i = 0; i < m_custom_data->get_count(); ++i) {
        if ((*m_custom_data)[i].key == key) {
            m_custom_data->remove(i);
            // After this the list may be gone, so the loop must return without testing its count
            // again.
            if (m_custom_data->is_empty()) {
                delete m_custom_data;
                m_custom_data = nullptr;
            }
            return true;
        }
    }
    return false;
}

void CoreCustomData::remove_all_custom_data()
{
    delete m_custom_data;
    m_custom_data = nullptr;
}

unsigned int CoreCustomData::get_custom_data_count() const { return m_custom_data ? m_custom_data->get_count() : 0; }
