// The graph's context menu.
#include "qd_gui/node_graph/gui_nodal.h"

void GuiNodal::manage_popup_menu() {}
void GuiNodal::fill_popup_menu(GuiOfItemMenu&) {}
void GuiNodal::on_menu_click(GuiMenu&, const CoreString&, void*) {}
