#pragma once
// What the item actions' sources share: the custom-data keys, the
// editability mask and the command batch scope.

#include <cstdio>

#include "qd_application/app_object.h"
#include "qd_base/core_custom_data.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_of/of_command.h"

namespace gui_item_actions_common {

// Named after the static's address, as the key is that address.
inline CoreCustomData::Key preselected()
{
    static const CoreCustomData::Key key = [] {
        char name[64];
        std::snprintf(name, sizeof name, "GuiItemActions:%p",
                      static_cast<const void*>(&GuiItemActions::s_custom_data_preselected_item));
        return CoreCustomData::get_custom_data_key(CoreString(name));
    }();
    return key;
}

// Every check of OfItem::is_editable.
inline constexpr int s_all_checks = 65535;

// Ends the batch however the scope is left; opens none when told not to.
class BatchScope {
public:
    BatchScope(AppObject& app, const bool& open, const char* name) : m_app(open ? &app : nullptr)
    {
        if (m_app) m_app->get_command_manager().begin_batch(CoreString(name));
    }
    ~BatchScope()
    {
        if (m_app) m_app->get_command_manager().end_batch();
    }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

private:
    AppObject* m_app;
};

}  // namespace gui_item_actions_common
