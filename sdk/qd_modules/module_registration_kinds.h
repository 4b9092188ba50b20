#pragma once
// Modules of the classes that plug-ins only register: unknown objects (the
// placeholder of a class that is not loaded), filter kernels, subsample
// filters, lookup paths, picture filters and override groups. They hold
// what their callers store and read back; the behaviour of these objects
// is not part of the stand-in.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"

class ModuleUnknown : public ModuleObject {
public:
    ModuleUnknown() = default;
    ~ModuleUnknown() override = default;
    CORE_DECLARE_CLASS(ModuleUnknown, ModuleObject)

    // The class the object was saved as.
    const CoreString& get_original_class_name() const { return m_original_class_name; }
    void set_original_class_name(const CoreString& name) { m_original_class_name = name; }

private:
    CoreString m_original_class_name;
};

class ModuleFilterKernel : public ModuleObject {
public:
    ModuleFilterKernel() = default;
    ~ModuleFilterKernel() override = default;
    CORE_DECLARE_CLASS(ModuleFilterKernel, ModuleObject)

    // The kernel's radius in pixels; 1 when made.
    const double& get_radius() const { return m_radius; }
    void set_radius(const double& radius) { m_radius = radius; }

private:
    double m_radius = 1.0;
};

// Filter kernels' modules are ModuleFilterKernels; no member of its own.
class ModuleFilterKernelCallbacks : public ModuleObjectCallbacks {
public:
    ModuleFilterKernelCallbacks();
};

class ModuleSubsampleFilter : public ModuleObject {
public:
    ModuleSubsampleFilter() = default;
    ~ModuleSubsampleFilter() override = default;
    CORE_DECLARE_CLASS(ModuleSubsampleFilter, ModuleObject)
};

// Bound to its object when made.
class ModuleLookupPath : public ModuleObject {
public:
    explicit ModuleLookupPath(OfObject& object) { set_object(object); }
    ~ModuleLookupPath() override = default;
    CORE_DECLARE_CLASS(ModuleLookupPath, ModuleObject)

    // The folders searched, in order.
    const CoreVector<CoreString>& get_paths() const { return m_paths; }
    void set_paths(const CoreVector<CoreString>& paths) { m_paths = paths; }

private:
    CoreVector<CoreString> m_paths;
};

class ModulePictureFilter : public ModuleObject {
public:
    ModulePictureFilter() = default;
    ~ModulePictureFilter() override = default;
    CORE_DECLARE_CLASS(ModulePictureFilter, ModuleObject)
};

class ModuleOverrideGroup : public ModuleObject {
public:
    ModuleOverrideGroup() = default;
    ~ModuleOverrideGroup() override = default;
    CORE_DECLARE_CLASS(ModuleOverrideGroup, ModuleObject)

    // The override texts the group applies, as stored.
    const CoreString& get_overrides() const { return m_overrides; }
    void set_overrides(const CoreString& overrides) { m_overrides = overrides; }

private:
    CoreString m_overrides;
};
