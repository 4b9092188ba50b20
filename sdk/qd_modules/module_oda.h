#pragma once
// The base of the per-object data a plug-in class keeps beside its objects
// (made by its class's create_module_data slot, read through
// OfObject::get_module_data): deleted through the base, run-time class
// information, and a refresh the plug-in asks for when what the data
// mirrors changed (nothing here beyond counting it).

#include "qd_base/core_base_object.h"

class OfObject;

class ModuleOda : public CoreBaseObject {
public:
    ModuleOda() = default;
    ~ModuleOda() override = default;
    ModuleOda(const ModuleOda&) = delete;
    ModuleOda& operator=(const ModuleOda&) = delete;
    CORE_DECLARE_CLASS(ModuleOda, CoreBaseObject)

    virtual void refresh() { ++m_refresh_count; }
    unsigned int get_refresh_count() const { return m_refresh_count; }

    // Slot functions for a class whose module data is a Data (a ModuleOda).
    template <class Data>
    static void* create_module_data_of(const OfObject&)
    {
        return static_cast<ModuleOda*>(new Data());
    }
    static bool destroy_module_data(const OfObject&, void* data)
    {
        delete static_cast<ModuleOda*>(data);
        return true;
    }

private:
    unsigned int m_refresh_count = 0;
};
