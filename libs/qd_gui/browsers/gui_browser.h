#pragma once
// What the item browsers share with the item spreadsheet so far: the column
// types of their sheets and the titles of those columns. The browser
// widgets themselves join later.

#include "qd_base/core_string.h"

class GuiBrowser {
public:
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
    // "Name", "Modified Date", "Creation Date", "Type", "Source", "Path", ""
    // (6), "Comment", "Color"; "Columns Name No Define !" for other values.
    static CoreString get_browser_object_order_name(const ColumnType& type);

private:
    GuiBrowser() = delete;
};
