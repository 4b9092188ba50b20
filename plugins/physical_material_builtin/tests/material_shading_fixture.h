#pragma once
// One object of a built-in material class shaded at one hit of a ray: the
// classes registered on the base class from its plug-in file, the object,
// the hit on the xy plane at the origin (normal +z, derivatives along x and
// y), the module's context and a white configuration of weight 1 on an
// empty material.

#include <memory>

#include "physical_material_builtin/builtin_materials.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_modules/module_physical_material.h"

inline CoreVector<CoreString> material_plugin_folder()
{
    CoreVector<CoreString> folders;
    folders.add(PHYSICAL_MATERIAL_FOLDER);
    return folders;
}

class MaterialShadingFixture {
public:
    typedef RUzuzVec3<double> Vec;
    typedef RUzuzVec3<float> VecF;

    explicit MaterialShadingFixture(const char* class_name) : app(material_plugin_folder())
    {
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        on_register_module(app, classes);
        register_kit_texture_classes(app.get_factory().get_classes());
        object = app.get_factory().add_object("m", class_name);
        module = object ? dynamic_cast<ModulePhysicalMaterial*>(object->get_module()) : nullptr;
        reset();
    }
    ~MaterialShadingFixture() { app.get_factory().remove_all_objects(); }

    OfAttr& attr(const char* name) { return *object->get_attribute(name); }
    const ModulePhysicalMaterialCallbacks& table() const
    {
        return dynamic_cast<const ModulePhysicalMaterialCallbacks&>(object->get_class().get_callbacks());
    }

    // The ray comes down onto the plane (facing) or up through it, the
    // fragment keeping the geometric side (not turned to face the ray);
    // from the next reset.
    void set_facing(const bool& facing) { m_facing = facing; }

    // A fresh sample of a new evaluation (so that the object's data is read
    // again): the hit, the material emptied, the configuration white with
    // the plane's frame.
    void reset()
    {
        material.reset();  // it points into the old sample's scratchpad
        const bool facing = m_facing;
        sample = std::make_unique<KitTestSample>(app.get_factory());
        ray = RUzuzRay(Vec(0, 0, facing ? 1 : -1), Vec(0, 0, facing ? -1 : 1));
        GeometrySample hit;
        hit.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
        sample->intersection().set_user_sample(hit);
        CtxFragment& fragment = *sample->shader().m_fragment;
        fragment.set_normal_direction(CtxFragment::NORMAL_DIRECTION_GEOMETRY);
        fragment.set_intersection(&sample->intersection());  // takes the intersection's ray
        fragment.set_ray(&ray);
        fragment.get_shading_sample(sample->ctx()).set_dpdu_dpdv(Vec(1, 0, 0), Vec(0, 1, 0));
        material = std::make_unique<PbrMaterial>();
        config = PbrMaterialConfig();
        config.m_material = material.get();
        config.m_normal = Vec(0, 0, 1);
        config.m_tangent = Vec(1, 0, 0);
    }

    // Runs the class's configure member in the module's context, on the
    // current sample (run) or a fresh one (configure).
    void configure()
    {
        reset();
        run();
    }
    void run()
    {
        const CtxEval eval(module, sample->ctx(), false);
        table().configure(*object, eval, sample->shader(), recursion, config);
    }

    OfTestApp app;
    CoreVector<OfClass*> classes;
    OfObject* object = nullptr;
    ModulePhysicalMaterial* module = nullptr;
    std::unique_ptr<KitTestSample> sample;
    RUzuzRay ray;
    PbrRecursionData recursion;
    std::unique_ptr<PbrMaterial> material;
    PbrMaterialConfig config;

private:
    bool m_facing = true;
};
