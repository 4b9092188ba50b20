#pragma once
// Whether an object is of a class of the folders above core/ (menus, text
// editors, floating windows), which core/ names rather than includes. The
// class chain is walked, since a class registers on its first use only.

#include <cstring>

#include "qd_base/core_base_object.h"

inline bool gui_is_kind_named(const CoreBaseObject& object, const char* class_name)
{
    for (const CoreClassInfo* info = &object.get_class_info(); info; info = info->get_base())
        if (std::strcmp(info->get_name().get_data(), class_name) == 0) return true;
    return false;
}
