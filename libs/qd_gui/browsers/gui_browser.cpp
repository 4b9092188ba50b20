#include "qd_gui/browsers/gui_browser.h"

CORE_IMPLEMENT_CLASS(GuiBrowser, GuiWidget)

namespace {
const bool s_classes_made = (GuiBrowser::class_info(), true);
}  // namespace

GuiBrowser::GuiBrowser(GuiWidget& parent, int x, int y, int width, int height) : GuiWidget(parent, x, y, width, height)
{
}

CoreString GuiBrowser::get_browser_object_order_name(const ColumnType& type)
{
    static const char* const names[] = {"Name", "Modified Date", "Creation Date", "Type", "Source",
                                        "Path", "",              "Comment",       "Color"};
    if (type < COLUMN_TYPE_NAME || type > COLUMN_TYPE_COLOR) return CoreString("Columns Name No Define !");
    return CoreString(names[type]);
}
