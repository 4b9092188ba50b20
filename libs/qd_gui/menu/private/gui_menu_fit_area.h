#pragma once
// A screen rectangle the next top-level popup is kept inside as well as the
// work area, where it fits: a context menu stays in the window it was
// opened in. Taken (and cleared) by the popup it applies to. GUI thread only.

namespace gui_menu_fit {

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

void set_next_popup_area(const Area& area);
// The area set for this popup, and none for the next one.
Area take_next_popup_area();

}  // namespace gui_menu_fit
