#pragma once
// A stage source for the tests: answers the ids it is given with data of
// its own (kept by the module) and records every id the module system asks
// it for, in order. Installed for its lifetime; the process's default
// source comes back after.

#include <mutex>
#include <set>
#include <vector>

#include "qd_modules/module_stage_source.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_resources/resource_object.h"

class RecordingStageSource : public ModuleStageSource {
public:
    explicit RecordingStageSource(std::set<int> answered) : m_answered(std::move(answered)) { install(this); }
    ~RecordingStageSource() override { install(&ModuleStagesSource::install_default()); }

    bool supply(ModuleObject&, const int& id, void*, ResourceData*& data, bool& owned) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(id);
        if (!m_answered.count(id)) return false;
        data = new ResourceData();
        owned = true;
        return true;
    }
    std::vector<int> take_requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> out;
        out.swap(m_requests);
        return out;
    }

private:
    std::mutex m_mutex;
    std::set<int> m_answered;
    std::vector<int> m_requests;
};
