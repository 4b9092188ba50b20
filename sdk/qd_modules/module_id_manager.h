#pragma once
// Ids of modules among their kind: each module takes the smallest free id
// from 1 and gives it back when it goes. LightLegacyIdManager keeps one
// manager per application for the legacy lights.

#include <cstdint>
#include <mutex>
#include <set>

class OfApp;

// A module's id; 0 holds none.
struct OfModuleId {
    uint32_t m_id = 0;
};

class ModuleIdManager {
public:
    ModuleIdManager() = default;
    ModuleIdManager(const ModuleIdManager&) = delete;
    ModuleIdManager& operator=(const ModuleIdManager&) = delete;

    // Fills record with the smallest id not held.
    void new_id(OfModuleId& record);
    // Gives the record's id back and zeroes the record; an id that is not
    // held changes nothing but the record.
    void free_id(OfModuleId& record);
    // The number of ids held. Read it while no thread takes or frees ids.
    const uint32_t& get_id_count() const { return m_count; }
    bool is_held(const uint32_t& id) const;

private:
    mutable std::mutex m_mutex;
    uint32_t m_next = 1;          // ids from here up are free
    std::set<uint32_t> m_free;    // free ids below m_next
    uint32_t m_count = 0;
};

class LightLegacyIdManager {
public:
    // The manager of the application's legacy lights, made on first use and
    // kept while the application lives.
    static ModuleIdManager& get_id_manager(OfApp& app);
    static const uint32_t& get_id_count(OfApp& app) { return get_id_manager(app).get_id_count(); }
};
