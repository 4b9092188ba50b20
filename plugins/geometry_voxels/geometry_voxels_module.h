#pragma once
// The volume plug-in: the "GeometryVoxels" class, a volume geometry whose
// behaviour (stages, ray marching, boxes, shading groups) is wholly the
// module library's volume module. The plug-in registers the class, makes
// one such module per object and keeps the object's attribute cache.

#include "geometry_pack/geometry_pack_attribute_sets.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_oda.h"

class GuiIcon;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);

class __attribute__((visibility("default"))) _ModuleGeometryVoxelsCallbacks_ : public ModuleGeometryCallbacks {
public:
    _ModuleGeometryVoxelsCallbacks_() = default;

    static ModuleOda* create_oda();
    // A volume module attached to the object.
    static ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
    // Destroys the module when there is one; true.
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
};

// The attribute cache of a volume object: the scene-object set and the
// geometry set, each value 0 of the attribute of its name.
class OdaGeometryVoxels : public ModuleOda {
public:
    OdaGeometryVoxels() = default;
    ~OdaGeometryVoxels() override = default;
    CORE_DECLARE_CLASS(OdaGeometryVoxels, ModuleOda)

    void refresh(OfObject& object) override;

    OfObject* object = nullptr;
    GeometrySceneObjectSet scene;
    GeometryObjectSet geometry;
};

const GuiIcon& get_geometry_voxels_icon();
