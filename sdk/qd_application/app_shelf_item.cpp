/*
 * Resolves an item's stored icon and script names to paths through the application, and gives an
 * empty string without a lookup when no name is set.
 */
#include "qd_application/app_shelf_item.h"

#include "qd_appcore/app_base.h"

CoreString AppShelfItem::get_icon_fullpath(const AppBase& app) const
{
    return m_icon_filename.is_empty() ? CoreString() : app.resolve_path(m_icon_filename);
}

CoreString AppShelfItem::get_script_fullpath(const AppBase& app) const
{
    return m_script_filename.is_empty() ? CoreString() : app.resolve_path(m_script_filename);
}
