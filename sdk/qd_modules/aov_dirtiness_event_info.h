#pragma once
// A change record that tells the render core which AOVs a change dirties:
// a kind (set by the material that attaches it) and an AOV layer's name
// (empty for every layer).

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_of/of_attr.h"

class AovDirtinessEventInfo : public OfDirtinessEventInfo {
public:
    explicit AovDirtinessEventInfo(const int32_t& kind = 0, const CoreString& layer_name = CoreString())
        : m_kind(kind), m_layer_name(layer_name)
    {
    }
    AovDirtinessEventInfo(const AovDirtinessEventInfo&) = default;
    AovDirtinessEventInfo& operator=(const AovDirtinessEventInfo&) = default;
    ~AovDirtinessEventInfo() override = default;
    CORE_DECLARE_CLASS(AovDirtinessEventInfo, OfDirtinessEventInfo)

    const int32_t& get_kind() const { return m_kind; }
    const CoreString& get_layer_name() const { return m_layer_name; }

private:
    int32_t m_kind;
    CoreString m_layer_name;
};
