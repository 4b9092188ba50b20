#pragma once
// The module base of the legacy lights: four component switches, emitter and
// directional flags, an id among the application's legacy lights and an
// optional geometry group whose acceleration context stands in for the
// shadow and indirect contexts while the class's functions run. The lighting
// model is the class's: ModuleLightLegacyCallbacks.

#include "qd_base/core_vector.h"
#include "qd_evalctx/ctx_illumination.h"
#include "qd_modules/module_id_manager.h"
#include "qd_modules/module_light.h"

class CtxEval;
class CtxShader;
class CtxVolume;
class GeometryObject;
class ModuleGroup;
class OfApp;

class ModuleLightLegacy : public ModuleLight {
public:
    typedef bool (*IlluminateFn)(const ModuleLightLegacy&, const CtxEval&, CtxShader&, CoreVector<LightSample>&,
                                 const bool&, const bool&);
    typedef bool (*IlluminateVolumeFn)(const ModuleLightLegacy&, const CtxEval&, CtxShader&, const CtxVolume&,
                                       CoreVector<LightSample>&);

    ModuleLightLegacy(const bool& is_emitter = true);
    // A copy takes its own id from the source's manager, so that each
    // module gives back only the id it took.
    ModuleLightLegacy(const ModuleLightLegacy& other);
    ModuleLightLegacy& operator=(const ModuleLightLegacy& other);
    ~ModuleLightLegacy() override;
    CORE_DECLARE_CLASS(ModuleLightLegacy, ModuleLight)

    const bool& affect_diffuse() const { return m_affect_diffuse; }
    const bool& affect_specular() const { return m_affect_specular; }
    const bool& affect_backlighting() const { return m_affect_backlighting; }
    const bool& affect_volumetrics() const { return m_affect_volumetrics; }
    const bool& is_directional() const { return m_is_directional; }
    const bool& is_emitter() const { return m_is_emitter; }

    const uint32_t& get_object_id() const { return m_object_id.m_id; }
    // The legacy-light id count of the module's application (0 without one).
    const uint32_t& get_object_count() const;
    static const uint32_t& get_object_count(OfApp& app);

    ModuleGroup* get_visible_geometries() const { return m_visible_geometries; }
    virtual const GeometryObject* get_geometry() const;

    bool illuminate(const CtxEval& ctx, CtxShader& shader, CoreVector<LightSample>& samples, const bool& a,
                    const bool& b) const;
    bool get_illuminate_samples(const CtxEval& ctx, CtxShader& shader, CoreVector<LightSample>& samples,
                                const bool& a, const bool& b) const;
    bool illuminate_volume(const CtxEval& ctx, CtxShader& shader, const CtxVolume& volume,
                           CoreVector<LightSample>& samples) const;
    void pre_illuminate(const CtxEval& ctx, CtxShader& shader) const;

    void post_evaluate(const CtxEval& ctx) const override;

protected:
    void module_constructor(OfObject& object) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;

    bool m_is_directional = false;

private:
    friend class ModuleDirectionalLightCallbacks;

    static bool illuminate_with_group(const ModuleLightLegacy& light, const CtxEval& ctx, CtxShader& shader,
                                      CoreVector<LightSample>& samples, const bool& a, const bool& b);
    static bool illuminate_without_group(const ModuleLightLegacy& light, const CtxEval& ctx, CtxShader& shader,
                                         CoreVector<LightSample>& samples, const bool& a, const bool& b);
    static bool illuminate_volume_with_group(const ModuleLightLegacy& light, const CtxEval& ctx, CtxShader& shader,
                                             const CtxVolume& volume, CoreVector<LightSample>& samples);
    static bool illuminate_volume_without_group(const ModuleLightLegacy& light, const CtxEval& ctx,
                                                CtxShader& shader, const CtxVolume& volume,
                                                CoreVector<LightSample>& samples);

    void read_switches(OfObject& object);
    void set_group(ModuleGroup* group);
    void take_id(ModuleIdManager* manager);
    void give_id_back();

    bool m_is_emitter;
    bool m_affect_diffuse = true;
    bool m_affect_specular = true;
    bool m_affect_backlighting = true;
    bool m_affect_volumetrics = true;
    IlluminateFn m_illuminate_fn;
    IlluminateVolumeFn m_illuminate_volume_fn;
    ModuleGroup* m_visible_geometries = nullptr;
    OfModuleId m_object_id;
    // The manager m_object_id came from; the module's object may be gone
    // (or a copy may have none) when the id is given back.
    ModuleIdManager* m_id_manager = nullptr;
};

class ModuleLightLegacyCallbacks : public ModuleSceneItemCallbacks {
public:
    typedef void (*PreIlluminate)(OfObject&, const CtxEval&, CtxShader&);
    typedef const GeometryObject* (*GetGeometry)(OfObject&);
    typedef bool (*Illuminate)(OfObject&, const CtxEval&, CtxShader&, CoreVector<LightSample>&, const bool&,
                               const bool&);
    typedef bool (*IlluminateVolume)(OfObject&, const CtxEval&, CtxShader&, const CtxVolume&,
                                     CoreVector<LightSample>&);

    ModuleLightLegacyCallbacks();
    ModuleLightLegacyCallbacks(const ModuleLightLegacyCallbacks&) = default;
    ModuleLightLegacyCallbacks& operator=(const ModuleLightLegacyCallbacks&) = default;
    ~ModuleLightLegacyCallbacks() override = default;

    void init_callbacks(OfClassCallbacks& table) override;

    static void default_pre_illuminate(OfObject&, const CtxEval&, CtxShader&);
    static bool default_illuminate(OfObject&, const CtxEval&, CtxShader&, CoreVector<LightSample>& samples,
                                   const bool&, const bool&);
    static bool default_illuminate_volume(OfObject&, const CtxEval&, CtxShader&, const CtxVolume&,
                                          CoreVector<LightSample>& samples);

    PreIlluminate pre_illuminate;
    GetGeometry get_geometry = nullptr;
    Illuminate illuminate;
    IlluminateVolume illuminate_volume;

protected:
    // Copies the four light slots into table when it has this layout.
    void copy_light_slots(OfClassCallbacks& table) const;
};
