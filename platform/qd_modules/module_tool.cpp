/*
 * Gives the tool module its descriptor and hooks that do nothing, with process_event answering 0
 * whatever the event.
 */
#include "qd_modules/module_tool.h"

CORE_IMPLEMENT_CLASS(ModuleTool, ModuleObject)

void ModuleTool::enter(CtxTool&) {}
void ModuleTool::leave(CtxTool&) {}
void ModuleTool::update(CtxTool&) {}
int ModuleTool::process_event(CtxTool&, const CtxToolEvent&) { return 0; }
void ModuleTool::draw(CtxTool&, CtxDraw&) {}
void ModuleTool::draw_2d(CtxTool&) {}
void ModuleTool::draw_3d(CtxTool&) {}
void ModuleTool::pre_destroy(CtxTool&) {}
