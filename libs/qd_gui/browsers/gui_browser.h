#pragma once
// The item browser: the panel that lists the items of one context. This
// much holds the column types its list view shares with the item
// spreadsheet and their titles; the toolbar, the explorer and the views
// it keeps in step join it later.

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"

class GuiBrowser : public GuiWidget {
public:
    enum ViewMode : int { VIEW_MODE_LIST = 0, VIEW_MODE_ICON = 1 };
    enum ColumnType : int {
        COLUMN_TYPE_NAME = 0,
        COLUMN_TYPE_MODIFIED_DATE = 1,
        COLUMN_TYPE_CREATION_DATE = 2,
        COLUMN_TYPE_TYPE = 3,
        COLUMN_TYPE_SOURCE = 4,
        COLUMN_TYPE_PATH = 5,
        COLUMN_TYPE_HAS_OBJECT = 6,
        COLUMN_TYPE_COMMENT = 7,
        COLUMN_TYPE_COLOR = 8
    };

    GuiBrowser(GuiWidget& parent, int x, int y, int width, int height);
    CORE_DECLARE_CLASS(GuiBrowser, GuiWidget)

    // "Name", "Modified Date", "Creation Date", "Type", "Source", "Path", ""
    // (6), "Comment", "Color"; "Columns Name No Define !" for other values.
    static CoreString get_browser_object_order_name(const ColumnType& type);
};
