/*
 * Registers the class "Tool" with the application and supplies the callbacks that its objects use.
 * on_register_module is the entry point: it gets a callback table for the class and points the
 * table's slots at the functions here. Through those slots each tool object gets a cache, a module
 * and, on request, an attribute editor as its options panel.
 */
#include "tool/tool_module.h"

#include <new>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "tool/tool_class_text.h"

ModuleOda* oda_tool_new() { return new (std::nothrow) OdaTool(); }  // the module system owns it

const GuiIcon& get_tool_icon()
{
    // Both statics are made on the first call. The rasters are declared first and so are destroyed
    // last, which lets them outlive the icon built from their pointers.
    static GuiPluginIconRasters s_rasters(150, 110, 50, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

void OdaTool::refresh(OfObject& object)
{
    ModuleOda::refresh(object);
    const OfAttr* type = object.get_attribute("type");
    // A missing "type" attribute gives an empty string, so no value from an earlier refresh stays
    // behind.
    m_tool_type = type ? type->get_string(0, OfAttr::VALUE_PAGE_LIVE, true) : CoreString();
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleToolCallbacks_* table =
        register_gui_plugin_class<_ModuleToolCallbacks_>(app, classes, get_tool_class_text(), get_tool_icon(), "Tool");
    if (!table) return;
    typedef _ModuleToolCallbacks_ C;
    ModuleToolCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_tool_new;
    slots.create_module = &C::declare_module;
    slots.destroy_module = &C::destroy_module;
    slots.create_module_data = &C::create_module_data;
    slots.destroy_module_data = &C::destroy_module_data;
    slots.get_options = &C::get_options;
}

ModuleObject* _ModuleToolCallbacks_::declare_module(OfObject& object, OfObjectFactory&)
{
    ModuleTool* module = new (std::nothrow) ModuleTool();  // destroy_module deletes it
    if (module) module->set_object(object);
    return module;
}

bool _ModuleToolCallbacks_::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    delete module;
    return true;
}

// No data is kept per object besides the module, so null is the normal result and
// destroy_module_data has nothing to free.
void* _ModuleToolCallbacks_::create_module_data(const OfObject&) { return nullptr; }

bool _ModuleToolCallbacks_::destroy_module_data(const OfObject&, void*) { return true; }

GuiWidget* _ModuleToolCallbacks_::get_options(OfObject& object, GuiWidget& parent)
{
    // The panel that asked keeps it; it gives the editor its final rectangle.
    AEWidget* editor = new (std::nothrow) AEWidget(parent, 0, 0, 1, 1);
    if (!editor) return nullptr;
    editor->show_item_header(true);
    editor->set_selection(&object);
    // The qualified name calls GuiListPanel's own version, even where AEWidget has one of the same
    // name.
    editor->GuiListPanel::show_protect(false);
    editor->set_issuing_command(false);
    editor->set_allow_contextual_menu(false);
    editor->set_group_action_button_policy(AEWidget::BUTTON_POLICY_ALL);
    return editor;
}
