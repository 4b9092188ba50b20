// The graph's settings group and the grid options window.
#include "qd_gui/node_graph/gui_nodal.h"

void GuiNodal::load_settings(const ParserGroup& group) { GuiGlWidget::load_settings(group); }
void GuiNodal::save_settings(ParserGroup& group) { GuiGlWidget::save_settings(group); }
GridOptions* GuiNodal::get_grid_options() const { return nullptr; }
void GuiNodal::on_grid_settings(GuiWidget&, const GuiAction&, void*) {}
