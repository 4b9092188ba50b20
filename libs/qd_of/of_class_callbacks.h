#pragma once
// The table of plain functions through which a plug-in supplies the
// behaviour of its class. The module library derives its callbacks classes
// from it; a plug-in's callbacks object lives for the whole process.

#include "qd_base/core_string.h"
#include "qd_base/core_version.h"

class ModuleObject;
class OfAttr;
class OfClass;
class OfObject;
class OfObjectFactory;
class OfOverrides;
struct OfSerialOptions;
class ParserGroup;

class OfClassCallbacks {
public:
    typedef ModuleObject* (*CreateModule)(OfObject&, OfObjectFactory&);
    typedef bool (*DestroyModule)(OfObject&, OfObjectFactory&, ModuleObject*);
    typedef void (*ModuleConstructor)(OfObject&, ModuleObject*);
    typedef void (*ModuleDestructor)(OfObject&, ModuleObject*);
    typedef void* (*CreateModuleData)(const OfObject&);
    typedef bool (*DestroyModuleData)(const OfObject&, void*);
    typedef void (*OnAttributeChange)(OfObject&, const OfAttr&, int& dirtiness, const int&);
    typedef void (*OnSendEvent)(OfObject&, const CoreString& name);
    typedef void (*OnSerializeObject)(const OfObject&);
    typedef void (*OnDeserializeObject)(OfObject&, const CoreVersion&, const ParserGroup&, const OfSerialOptions&);
    typedef void (*OnPreDeserialize)(OfObject&, const CoreVersion&, ParserGroup&);
    typedef void (*OnPreDeserializeObject)(const CoreVersion&, ParserGroup&);
    typedef void (*SerializeUserData)(const OfObject&, ParserGroup&);
    typedef void (*DeserializeUserData)(const OfObject&, const ParserGroup&);
    typedef void (*OnPreProcessOverride)(OfObject&, OfOverrides&, const CoreString&);

    OfClassCallbacks() = default;
    OfClassCallbacks(const OfClassCallbacks&) = default;
    OfClassCallbacks& operator=(const OfClassCallbacks&) = default;
    virtual ~OfClassCallbacks() = default;

    // Takes slots from the base class's callbacks; nothing here.
    virtual void init_parent_callbacks(OfClass& cls) { (void)cls; }
    // Copies the module creation and module data slots into target.
    virtual void init_callbacks(OfClassCallbacks& target);

    CreateModule create_module = nullptr;
    DestroyModule destroy_module = nullptr;
    ModuleConstructor module_constructor = nullptr;
    ModuleDestructor module_destructor = nullptr;
    CreateModuleData create_module_data = nullptr;
    DestroyModuleData destroy_module_data = nullptr;
    OnAttributeChange on_attribute_change = nullptr;
    OnSendEvent on_send_event = nullptr;
    OnSerializeObject on_serialize_object = nullptr;
    OnDeserializeObject on_deserialize_object = nullptr;
    OnPreDeserialize on_pre_deserialize = nullptr;
    OnPreDeserializeObject on_pre_deserialize_object = nullptr;
    SerializeUserData serialize_user_data = nullptr;
    DeserializeUserData deserialize_user_data = nullptr;
    OnPreProcessOverride on_pre_process_override = nullptr;
};
