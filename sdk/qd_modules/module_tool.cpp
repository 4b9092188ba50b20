#include "qd_modules/module_tool.h"

#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleTool, ModuleObject)

int ModuleTool::m_space = 0;
int ModuleTool::m_transform_space = 0;
bool ModuleTool::m_linked_trs_transform_spaces = false;
double ModuleTool::m_gizmo_translate_increment = 1.0;
double ModuleTool::m_gizmo_rotate_increment = 15.0;
double ModuleTool::m_gizmo_scale_increment = 0.1;

void ModuleTool::enter(CtxTool&) {}
void ModuleTool::leave(CtxTool&) {}
void ModuleTool::update(CtxTool&) {}
int ModuleTool::process_event(CtxTool&, const CtxToolEvent&) { return 0; }
void ModuleTool::draw(CtxTool&, CtxDraw&) {}
void ModuleTool::draw_2d(CtxTool&) {}
void ModuleTool::draw_3d(CtxTool&) {}
void ModuleTool::pre_destroy(CtxTool&) {}
bool ModuleTool::get_bbox(CtxTool&, RUzuzBbox3<double>&) { return false; }
void ModuleTool::get_actions(CtxTool&, CoreVector<GuiAction*>&) {}

GuiWidget* ModuleTool::get_options(GuiWidget& parent)
{
    OfObject* object = get_object();
    const ModuleToolCallbacks* table = object ? get_callbacks<ModuleToolCallbacks>() : nullptr;
    return table && table->get_options ? table->get_options(*object, parent) : nullptr;
}

void ModuleTool::reset_attribute(OfAttr* attr)
{
    if (attr) {
        attr->reset();
        return;
    }
    if (OfObject* object = get_object()) object->reset_attributes();
}

void ModuleToolCallbacks::init_callbacks(OfClassCallbacks& target)
{
    ModuleObjectCallbacks::init_callbacks(target);
    ModuleToolCallbacks* table = dynamic_cast<ModuleToolCallbacks*>(&target);
    if (!table) return;
    table->get_options = get_options;
}
