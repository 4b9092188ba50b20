#pragma once
// The stages the module system supplies itself (the lite manager, the
// geometries and their properties) come from a source that a library above
// the geometry libraries installs: this library only passes the requests
// on (ModuleObject::get_resource asks the source before the class's
// resource member). One source for the process; none until installed.

class GeometryResourceOverride;
class ModuleObject;
class ResourceData;

class ModuleStageSource {
public:
    virtual ~ModuleStageSource() = default;
    // True when the source answers the id for the module; data is then the
    // stage (null: it could not be made) and owned tells whether the module
    // keeps it (false: shared, the source keeps it alive).
    virtual bool supply(ModuleObject& module, const int& id, void* user, ResourceData*& data, bool& owned) = 0;
    // The same for an override of the module's object: owned data is kept
    // by the override. None here.
    virtual bool supply_override(ModuleObject& module, const int& id, GeometryResourceOverride& geometry_override,
                                 void* user, ResourceData*& data, bool& owned);

    // Not owned; null removes the installed one.
    static void install(ModuleStageSource* source);
    static ModuleStageSource* get_installed();
};
