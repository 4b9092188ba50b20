// The terminal host's application object in this process, with the build's
// plug-ins: a project's physical materials shade as in the GUI (their rough
// lobes normalised).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_host/host_app.h"
#include "qd_host/host_logger.h"
#include "qd_host/host_run.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/pbr_normalisation.h"
#include "qd_pbr_modules/module_physical_material.h"
#include "qd_text_parser/parser_file.h"

namespace {

typedef RUzuzVec3<double> Vec;

// The terminal host as a run starts it (application, classes, commands,
// the modules of these folders), before it loads anything.
struct StartedHost {
    explicit StartedHost(std::initializer_list<const char*> modules) : options(options_of(modules)), host(options, logger)
    {
        EXPECT_TRUE(host.open());
    }
    ~StartedHost()
    {
        if (host.get_app()) host.get_app()->get_factory().remove_all_objects();
    }
    static host_run::Options options_of(std::initializer_list<const char*> modules)
    {
        host_run::Options options;
        for (const char* folder : modules) options.modules.push_back(folder);
        return options;
    }
    HostApp& app() { return *host.get_app(); }

    host_run::Options options;  // the host holds it by reference
    HostLogger logger;
    host_run::Host<HostApp> host;
};

bool load(HostApp& app, const std::string& text)
{
    ParserFile file;
    if (!file.get_root().set_text(CoreString(text.c_str()), CoreVersion(0.94), nullptr)) return false;
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    return app.get_factory().load_project(file, options, objects, contexts, nullptr);
}

// The strengths of the normalisations of the material's lobes at a hit on
// the plane z = 0 seen from above; -1 for a lobe without one.
std::vector<double> strengths(HostApp& app, const char* name)
{
    OfObject* object = app.get_factory().get_object(CoreString("project://") + name);
    const ModulePhysicalMaterial* module =
        object ? dynamic_cast<const ModulePhysicalMaterial*>(object->get_module()) : nullptr;
    EXPECT_NE(module, nullptr) << name;
    if (!module) return {};
    KitTestSample sample(app.get_factory());
    RUzuzRay ray(Vec(0.3, 0, 1), Vec(-0.3, 0, -1).normalized());
    GeometrySample hit;
    hit.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
    sample.intersection().set_user_sample(hit);
    CtxFragment& fragment = *sample.shader().m_fragment;
    fragment.set_intersection(&sample.intersection());
    fragment.set_ray(&ray);
    fragment.get_shading_sample(sample.ctx()).set_dpdu_dpdv(Vec(1, 0, 0), Vec(0, 1, 0));
    PbrMaterial material;
    PbrMaterialConfig config;
    config.m_material = &material;
    config.m_normal = Vec(0, 0, 1);
    config.m_tangent = Vec(1, 0, 0);
    PbrRecursionData recursion;
    const CtxEval eval(module, sample.ctx(), false);
    module->configure(eval, sample.shader(), recursion, config);
    std::vector<double> found;
    for (unsigned int i = 0; i < material.get_bxdf_count(); ++i) {
        const PbrEnergyNormalisation* n = material.get_bxdf(i)->m_normalisation;
        found.push_back(n ? n->m_strength : -1.0);
    }
    return found;
}

TEST(HostScene, RoughLobesAreNormalisedAsInTheGui)
{
    StartedHost host({QD_HOST_PHYSICAL_MATERIAL_MODULES, QD_HOST_BUILTIN_MATERIAL_MODULES});
    HostApp& app = host.app();
    ASSERT_TRUE(load(app, "PhysicalDiffuse { name \"oren\" mode 1 roughness 0.5 }\n"
                          "PhysicalReflection { name \"glossy\" roughness 0.5 anisotropy 0 }\n"
                          "PhysicalReflection { name \"mirror\" roughness 0 anisotropy 0 }\n"));
    EXPECT_EQ(strengths(app, "oren"), std::vector<double>({1.0}));
    EXPECT_EQ(strengths(app, "glossy"), std::vector<double>({1.0}));
    EXPECT_EQ(strengths(app, "mirror"), std::vector<double>({-1.0}));  // a smooth lobe never normalises
}

} // namespace
