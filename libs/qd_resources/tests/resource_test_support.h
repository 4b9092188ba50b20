#pragma once
// Test doubles for the resource tests: data and import data that record
// their deletion, a requester that records what it is told, and a probe of
// the manager's private file checks.

#include <functional>
#include <string>
#include <vector>

#include "qd_resources/resource_manager.h"
#include "qd_resources/resource_object.h"

// The calls seen, in order, shared by all doubles of one test.
struct CallLog {
    std::vector<std::string> calls;
    void add(const std::string& call) { calls.push_back(call); }
    void clear() { calls.clear(); }
    size_t count(const std::string& call) const
    {
        size_t n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }
};

class TestData : public ResourceData {
public:
    TestData(CallLog& log, const std::string& name, const unsigned long long& size = 100)
        : m_log(&log), m_name(name), m_size(size)
    {
    }
    ~TestData() override { m_log->add("delete " + m_name); }
    unsigned long long get_memory_size() const override { return m_size; }
    const std::string& name() const { return m_name; }

private:
    CallLog* m_log;
    std::string m_name;
    unsigned long long m_size;
};

inline std::string data_name(ResourceData* data)
{
    if (!data) return "null";
    TestData* test_data = dynamic_cast<TestData*>(data);
    return test_data ? test_data->name() : std::string("other");
}

class TestImportData : public ResourceImportData {
public:
    TestImportData(CallLog& log, const std::string& name) : m_log(&log), m_name(name) {}
    ~TestImportData() override { m_log->add("delete import " + m_name); }

private:
    CallLog* m_log;
    std::string m_name;
};

class TestUser : public ResourceUser {
public:
    TestUser(CallLog& log, const std::string& name) : m_log(&log), m_name(name) {}

    void refresh() override
    {
        m_log->add("refresh " + m_name);
        if (on_refresh) on_refresh();
    }
    void on_resource_update(const ResourceConnection& connection, ResourceData* data) override
    {
        m_log->add("update " + m_name + " " + data_name(data));
        last_connection = connection;
        if (on_update) on_update(data);
    }
    bool is_protected() const override
    {
        ++protected_asked;
        m_log->add("protected? " + m_name);
        return is_protected_answer;
    }

    const std::string& name() const { return m_name; }

    bool is_protected_answer = false;
    mutable unsigned int protected_asked = 0;
    ResourceConnection last_connection;
    std::function<void()> on_refresh;
    std::function<void(ResourceData*)> on_update;

private:
    CallLog* m_log;
    std::string m_name;
};

struct ResourceManagerProbe {
    static void check(ResourceManager& m) { m.check_external_file_modification(); }
    static void check_and_update(ResourceManager& m) { m.check_external_file_modification_and_update(); }
    static void update_all(ResourceManager& m) { m.update_external_file(); }
    static unsigned int tracker_count(const ResourceManager& m) { return m.m_trackers.get_count(); }
    static bool is_tracked(const ResourceManager& m, const CoreString& file) { return m.m_trackers.contains(file); }
    // The resources of a file's tracker, in order (empty when untracked).
    static std::vector<ResourceObject*> tracked_by(const ResourceManager& m, const CoreString& file)
    {
        std::vector<ResourceObject*> out;
        if (ResourceFileTracker* const* t = m.m_trackers.find(file))
            for (ResourceObject* r : (*t)->resources) out.push_back(r);
        return out;
    }
    static bool memory_changed(const ResourceManager& m) { return m.m_memory_changed.load(); }
};
