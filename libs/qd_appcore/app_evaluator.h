#pragma once
// Base of the evaluators that the host's evaluation loop runs with a
// priority and a quality. The loop itself belongs to the host.

#include <cstdint>

#include "qd_base/core_base_object.h"

class AppBase;

class AppEvaluator : public CoreBaseObject {
public:
    explicit AppEvaluator(const AppBase& app);
    AppEvaluator(const AppEvaluator&) = default;
    AppEvaluator& operator=(const AppEvaluator&) = default;
    ~AppEvaluator() override = default;

    CORE_DECLARE_CLASS(AppEvaluator, CoreBaseObject)

    const AppBase& get_application() const { return *m_application; }
    const double& get_priority() const { return m_priority; }
    const double& get_quality() const { return m_quality; }
    bool is_running() const { return m_running; }

protected:
    virtual void pre_evaluate() {}

public:
    // The evaluation itself, run by the host's loop.
    virtual void evaluate() = 0;

protected:
    virtual void post_evaluate() {}
    virtual void stop_evaluate() {}

    void set_quality(const double& quality) { m_quality = quality; }

    double m_priority;
    double m_quality;
    // Belongs to the host's evaluation loop; copied with the evaluator.
    int32_t m_loop_data;
    const AppBase* m_application;
    bool m_running;
};
