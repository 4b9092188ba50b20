#include "geometry_voxels/geometry_voxels_module.h"

#include <memory>

#include "geometry_voxels/geometry_voxels_class_text.h"
#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(OdaGeometryVoxels, ModuleOda)

namespace {
typedef _ModuleGeometryVoxelsCallbacks_ C;
}

const GuiIcon& get_geometry_voxels_icon()
{
    static GuiPluginIconRasters s_rasters(90, 140, 200, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    // A refused text registers nothing further.
    C* table = register_gui_plugin_class<C>(app, classes, get_geometry_voxels_class_text(), get_geometry_voxels_icon(),
                                            "GeometryVoxels");
    if (!table) return;
    ModuleObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &C::create_oda;
    slots.create_module = &C::declare_module;
    slots.destroy_module = &C::destroy_module;
}

ModuleOda* _ModuleGeometryVoxelsCallbacks_::create_oda()
{
    return std::make_unique<OdaGeometryVoxels>().release();
}  // the module system owns it

ModuleObject* _ModuleGeometryVoxelsCallbacks_::declare_module(OfObject& object, OfObjectFactory&)
{
    auto module = std::make_unique<ModuleVolume>();
    module->set_object(object);
    return module.release();
}

bool _ModuleGeometryVoxelsCallbacks_::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    std::unique_ptr<ModuleObject> owned(module);
    return true;
}

void OdaGeometryVoxels::refresh(OfObject& o)
{
    ModuleOda::refresh(o);
    object = &o;
    scene.read(o);
    geometry.read(o);
}
