#pragma once
// The application's AOV channel manager: layers, channels and groups.

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_events/event_object.h"

class OfApp;
class OfEnum;

class OfChannelManager : public EventObject {
public:
    explicit OfChannelManager(OfApp& app);
    ~OfChannelManager() override = default;
    CORE_DECLARE_CLASS(OfChannelManager, EventObject)

    OfApp& get_application() const { return m_application; }
    OfEnum* get_aovs_enum() const { return m_aovs; }
    OfEnum* get_groups_enum() const { return m_groups; }
    // 41 (old name, new name) channel pairs.
    static const CoreBasicArray<const char* [2]>& get_channel_name_conversion_table();

    static const CoreString GROUP_NAME_ALL;
    static const CoreString GROUP_NAME_ALPHA;
    static const CoreString GROUP_NAME_BLUE;
    static const CoreString GROUP_NAME_GREEN;
    static const CoreString GROUP_NAME_RED;
    static const CoreString GROUP_NAME_RGB;
    static const CoreString GROUP_NAME_RGBA;

private:
    OfApp& m_application;
    OfEnum* m_aovs = nullptr;
    OfEnum* m_groups = nullptr;
    OfEnum* m_custom = nullptr;
};
