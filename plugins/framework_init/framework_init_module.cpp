/*
 * Gives three context engine classes their icons, then registers the class "Unknown" and fills
 * three slots of its callback table, so that its objects get a ModuleUnknown and an OdaUnknown.
 * The icons and the rasters they are built from are function-local statics, so the addresses
 * handed to the engines stay valid until static destruction. The engine icons are set before the
 * class text is tried, so they remain in place when the class is refused and registration returns
 * early. create_module gives up ownership of the module it makes, and destroy_module takes it back
 * and deletes it.
 */
#include "framework_init/framework_init_module.h"

#include <memory>

#include "framework_init/framework_init_class_text.h"
#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_modules/module_registration_kinds.h"
#include "qd_of/of_context_engine.h"

CORE_IMPLEMENT_CLASS(OdaUnknown, ModuleOda)

ModuleOda* oda_unknown_new() { return std::make_unique<OdaUnknown>().release(); }  // the module system owns it

namespace {

// The plug-in's three pictures: the project's, the file reference's and
// the placeholder class's.
GuiPluginIconRasters& project_rasters()
{
    static GuiPluginIconRasters s_rasters(60, 110, 170, GuiPluginIconMark::FRAME);
    return s_rasters;
}

GuiPluginIconRasters& file_reference_rasters()
{
    static GuiPluginIconRasters s_rasters(60, 150, 90, GuiPluginIconMark::LINES);
    return s_rasters;
}

GuiPluginIconRasters& class_rasters()
{
    static GuiPluginIconRasters s_rasters(120, 120, 120, GuiPluginIconMark::DOT);
    return s_rasters;
}

}  // namespace

const GuiIcon& get_framework_project_icon()
{
    // The rasters are completed while s_icon is being initialised, so they are destroyed after it
    // and their pointers outlast the icon.
    static const GuiIcon s_icon(project_rasters().get_pointers());
    return s_icon;
}

const GuiIcon& get_framework_unknown_icon()
{
    // The project's picture with its colours replaced by dark red, once:
    // the icon keeps its own images, so the project's icon is untouched.
    static const GuiIcon s_icon(project_rasters().get_pointers());
    // The fill hangs on the initialiser of a static, which runs once even if several threads
    // arrive together. Only the size-16 image is recoloured, and without one nothing is filled.
    static const bool s_filled = [] {
        if (const GuiImage* image = s_icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16))
            const_cast<GuiImage*>(image)->fill(128, 0, 0);
        return true;
    }();
    (void)s_filled;
    return s_icon;
}

const GuiIcon& get_framework_file_reference_icon()
{
    static const GuiIcon s_icon(file_reference_rasters().get_pointers());
    return s_icon;
}

const GuiIcon& get_framework_class_icon()
{
    static const GuiIcon s_icon(class_rasters().get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    OfContextEngine::set_icon(OfProjectContextEngine::class_info(), &get_framework_project_icon());
    OfContextEngine::set_icon(OfUnknownContextEngine::class_info(), &get_framework_unknown_icon());
    OfContextEngine::set_icon(OfFileReferenceContextEngine::class_info(), &get_framework_file_reference_icon());
    _ModuleModuleUnknownCallbacks_* table = register_gui_plugin_class<_ModuleModuleUnknownCallbacks_>(
        app, classes, get_framework_init_class_text(), get_framework_class_icon(), "Unknown");
    if (!table) return;
    // The new class is the last element: after one earlier class the count is 2 and the index 1.
    // This has to follow the null check, because a refusal on an empty vector would leave no last
    // element to index.
    classes[classes.get_count() - 1]->set_ui_creatable(false);
    ModuleObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_unknown_new;
    slots.create_module = &_ModuleModuleUnknownCallbacks_::create_module;
    slots.destroy_module = &_ModuleModuleUnknownCallbacks_::destroy_module;
}

ModuleObject* _ModuleModuleUnknownCallbacks_::create_module(OfObject& object, OfObjectFactory&)
{
    // The unique_ptr holds the module until its object is set, so an exception from set_object
    // would not leak it.
    auto module = std::make_unique<ModuleUnknown>();
    module->set_object(object);
    return module.release();
}

bool _ModuleModuleUnknownCallbacks_::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    // The module is deleted when owned goes out of scope; a null module deletes nothing and still
    // gives true.
    std::unique_ptr<ModuleObject> owned(module);
    return true;
}
