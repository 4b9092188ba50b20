#include "qd_modules/module_id_manager.h"

#include <memory>
#include <string>
#include <unordered_map>

#include "qd_base/core_custom_data.h"
#include "qd_of/of_app.h"

void ModuleIdManager::new_id(OfModuleId& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_free.empty()) {
        record.m_id = m_next++;
    } else {
        record.m_id = *m_free.begin();
        m_free.erase(m_free.begin());
    }
    ++m_count;
}

void ModuleIdManager::free_id(OfModuleId& record)
{
    const uint32_t id = record.m_id;
    record.m_id = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id == 0 || id >= m_next || m_free.count(id)) return;
    --m_count;
    m_free.insert(id);
    // Free ids at the top go back to the unused range.
    while (m_next > 1 && m_free.count(m_next - 1)) {
        m_free.erase(m_next - 1);
        --m_next;
    }
}

bool ModuleIdManager::is_held(const uint32_t& id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return id != 0 && id < m_next && !m_free.count(id);
}

namespace {

// The managers by application. An application's custom data holds the
// serial of its manager, so that a later application at the same address
// (whose custom data starts empty) never inherits one.
struct Registry {
    std::mutex mutex;
    struct Entry {
        uint64_t serial;
        std::unique_ptr<ModuleIdManager> manager;
    };
    std::unordered_map<const OfApp*, Entry> managers;
    uint64_t last_serial = 0;
};

Registry& registry()
{
    static Registry s_registry;
    return s_registry;
}

} // namespace

ModuleIdManager& LightLegacyIdManager::get_id_manager(OfApp& app)
{
    static const CoreCustomData::Key s_key = CoreCustomData::get_custom_data_key("LightLegacyIdManager");
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    CoreString value;
    const bool tagged = app.get_custom_data(s_key, value);
    Registry::Entry& entry = r.managers[&app];
    if (!tagged || !entry.manager || std::to_string(entry.serial) != value.get_data()) {
        entry.serial = ++r.last_serial;
        entry.manager.reset(new ModuleIdManager());
        app.set_custom_data(s_key, CoreString(std::to_string(entry.serial).c_str()));
    }
    return *entry.manager;
}
