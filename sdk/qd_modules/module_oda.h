#pragma once
// The base of the per-object attribute caches of plug-in classes: a
// CoreBaseObject holding the object it was last refreshed from. The module
// system makes one per object through the class's create_oda member and
// refreshes it (refresh, the first virtual after the inherited ones) once
// per evaluation before evaluation code reads it (CtxEval::get_oda).
// A class's plug-in derives its cache from it and reads its attributes in
// refresh.
//
// The same base serves as plain per-object module data (made by the
// create_module_data member, read through OfObject::get_module_data).

#include "qd_base/core_base_object.h"

class OfObject;

class ModuleOda : public CoreBaseObject {
public:
    ModuleOda() = default;
    ~ModuleOda() override = default;
    ModuleOda(const ModuleOda&) = delete;
    ModuleOda& operator=(const ModuleOda&) = delete;
    CORE_DECLARE_CLASS(ModuleOda, CoreBaseObject)

    // Keeps the object; a plug-in's cache reads its attributes after.
    virtual void refresh(OfObject& object)
    {
        m_object = &object;
        ++m_refresh_count;
    }
    OfObject* get_object() const { return m_object; }
    // How many times the base's refresh ran (a check for tests).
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
    // The create_oda member for a cache of type Data.
    template <class Data>
    static ModuleOda* create_oda_of()
    {
        return new Data();
    }

protected:
    void set_object(OfObject* object) { m_object = object; }

private:
    OfObject* m_object = nullptr;
    unsigned int m_refresh_count = 0;
};
