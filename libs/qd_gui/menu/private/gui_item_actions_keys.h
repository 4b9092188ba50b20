#pragma once
// The custom-data keys of the item actions, shared by their sources.

#include <cstdio>

#include "qd_base/core_custom_data.h"
#include "qd_gui/menu/gui_item_actions.h"

namespace gui_item_actions_keys {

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

}  // namespace gui_item_actions_keys
