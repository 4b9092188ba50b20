#pragma once
// The height of an attribute field that shows its values in a spreadsheet
// under a toolbar: the toolbar, the rows and the empty one after them, and a
// frame of 6 pixels, at most 41 rows of the plain row height.

#include <algorithm>

#include "qd_gui/item_views/gui_spreadsheet.h"

inline int ae_fitted_spreadsheet_height(const GuiSpreadsheet& sheet, const int& toolbar_height)
{
    constexpr unsigned int k_frame = 6;
    constexpr unsigned int k_max_rows = 41;
    const unsigned int toolbar = unsigned(toolbar_height);
    const unsigned int wanted = toolbar + k_frame + (sheet.get_row_count() + 1) * unsigned(sheet.get_row_total_height());
    const unsigned int cap = toolbar + k_max_rows * unsigned(sheet.get_row_height()) + k_frame;
    return int(std::min(wanted, cap));
}
