// The terminal host's application object in this process, with the build's
// plug-ins: a project's physical materials shade as in the GUI (their rough
// lobes normalised), and an edit of a displacement a geometry links, made
// as --set makes it, reaches the geometry's displaced surface.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qd_accel/gas_geometry_pack.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_displace/displacement_mesh.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_sample.h"
#include "qd_host/host_app.h"
#include "qd_host/host_commands.h"
#include "qd_host/host_logger.h"
#include "qd_host/host_run.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_of/of_command.h"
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
    // Members are initialised in order of declaration, so options and logger must stay declared
    // ahead of host, which takes both. A failed open only records a test failure here, because
    // ASSERT_TRUE returns from its function and cannot be used in a constructor.
    explicit StartedHost(std::initializer_list<const char*> modules) : options(options_of(modules)), host(options, logger)
    {
        EXPECT_TRUE(host.open());
    }
    ~StartedHost()
    {
        // The destructor body runs before the members are destroyed, so the application and its
        // factory still exist while the objects go. The null check covers a host that has no
        // application.
        if (host.get_app()) host.get_app()->get_factory().remove_all_objects();
    }
    static host_run::Options options_of(std::initializer_list<const char*> modules)
    {
        host_run::Options options;
        for (const char* folder : modules) options.modules.push_back(folder);
        return options;
    }
    // Dereferences without a check, so it may be called only when the host has an application.
    HostApp& app() { return *host.get_app(); }

    host_run::Options options;  // the host holds it by reference
    HostLogger logger;
    host_run::Host<HostApp> host;
};

bool load(HostApp& app, const std::string& text)
{
    ParserFile file;
    // Text that does not parse ends here with false, before the factory has been given anything.
    // The two counts further down are required by load_project and then dropped.
    if (!file.get_root().set_text(CoreString(text.c_str()), CoreVersion(0.94), nullptr)) return false;
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    return app.get_factory().load_project(file, options, objects, contexts, nullptr);
}

// What --set does: the host's value command through the command manager.
bool set_value(HostApp& app, const char* path, const char* value)
{
    OfCommandCaller* caller = app.get_command_manager().get_caller(host_commands::s_set_value);
    // An unregistered command gives false, so the caller's ASSERT_TRUE fails instead of a null
    // pointer being used.
    if (!caller) return false;
    // The command takes a list of paths, so even a single path travels in an array of one.
    CoreArray<CoreString> paths(1);
    paths[0] = path;
    return !caller->call(nullptr, OfCommandArgument(paths), OfCommandArgument(CoreString(value))).is_null();
}

// The strengths of the normalisations of the material's lobes at a hit on
// the plane z = 0 seen from above; -1 for a lobe without one.
std::vector<double> strengths(HostApp& app, const char* name)
{
    // An unknown name and an object whose module is of another type both end as a null module. The
    // expectation then names the material, and the empty result cannot equal the one-lobe lists
    // the test compares with.
    OfObject* object = app.get_factory().get_object(CoreString("project://") + name);
    const ModulePhysicalMaterial* module =
        object ? dynamic_cast<const ModulePhysicalMaterial*>(object->get_module()) : nullptr;
    EXPECT_NE(module, nullptr) << name;
    if (!module) return {};
    KitTestSample sample(app.get_factory());
    // The direction is the negated origin, so the ray passes through (0, 0, 0), exactly where the
    // hit is placed below. It arrives about 17 degrees off the normal, not straight down.
    RUzuzRay ray(Vec(0.3, 0, 1), Vec(-0.3, 0, -1).normalized());
    GeometrySample hit;
    hit.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
    sample.intersection().set_user_sample(hit);
    CtxFragment& fragment = *sample.shader().m_fragment;
    // The fragment receives addresses, so the sample and the ray are locals that last until
    // configure has returned.
    fragment.set_intersection(&sample.intersection());
    fragment.set_ray(&ray);
    // The x and y tangents have z as their cross product, which agrees with the normal of the hit
    // and with the normal and tangent put into config.
    fragment.get_shading_sample(sample.ctx()).set_dpdu_dpdv(Vec(1, 0, 0), Vec(0, 1, 0));
    PbrMaterial material;
    PbrMaterialConfig config;
    // configure reaches the material through this pointer; the loop below then reads the lobes
    // from the same local object.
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
    // Comparing whole vectors checks the number of lobes as well as the strength: {1.0} means
    // exactly one lobe, normalised at strength 1.
    EXPECT_EQ(strengths(app, "oren"), std::vector<double>({1.0}));
    EXPECT_EQ(strengths(app, "glossy"), std::vector<double>({1.0}));
    EXPECT_EQ(strengths(app, "mirror"), std::vector<double>({-1.0}));  // a smooth lobe never normalises
}

// A unit sphere of rings x segments quads (triangles at the poles), one
// shading group.
std::string sphere_obj(const unsigned int& rings, const unsigned int& segments)
{
    const double pi = 3.14159265358979323846;
    std::string text = "v 0 0 1\n";
    // Only the inner rings are written here, since each pole is a single vertex. With 16 rings and
    // 32 segments that is 15 * 32 = 480 vertices, 482 with the poles.
    for (unsigned int r = 1; r < rings; ++r)
        for (unsigned int s = 0; s < segments; ++s) {
            const double theta = pi * r / rings, phi = 2.0 * pi * s / segments;
            // std::to_string keeps six decimals, so a coordinate is off by at most about 5e-7, far
            // below the 1e-4 the test allows.
            text += "v " + std::to_string(std::sin(theta) * std::cos(phi)) + " " +
                    std::to_string(std::sin(theta) * std::sin(phi)) + " " + std::to_string(std::cos(theta)) + "\n";
        }
    text += "v 0 0 -1\n";
    // OBJ indices count from 1: the north pole is 1, the rings start at 2 and the south pole comes
    // last, at 2 + 15 * 32 = 482 for 16 by 32.
    const unsigned int south = 2 + (rings - 1) * segments;
    // The modulo closes the seam: with 32 segments, at(1, 32) gives 2, the same vertex as at(1,
    // 0), so no column is duplicated.
    const auto at = [&](const unsigned int& r, const unsigned int& s) { return 2 + (r - 1) * segments + s % segments; };
    text += "g sphere\n";
    for (unsigned int s = 0; s < segments; ++s) {
        // The faces run counter-clockwise seen from outside, here and in the two statements below,
        // so their normals point outward. Swapping two indices would turn a face inward.
        text += "f 1 " + std::to_string(at(1, s)) + " " + std::to_string(at(1, s + 1)) + "\n";
        for (unsigned int r = 1; r + 1 < rings; ++r)
            text += "f " + std::to_string(at(r, s)) + " " + std::to_string(at(r + 1, s)) + " " +
                    std::to_string(at(r + 1, s + 1)) + " " + std::to_string(at(r, s + 1)) + "\n";
        text += "f " + std::to_string(at(rings - 1, s + 1)) + " " + std::to_string(at(rings - 1, s)) + " " +
                std::to_string(south) + "\n";
    }
    return text;
}

class HostSceneFiles : public CoreTempFolderTest {};

TEST_F(HostSceneFiles, AnEditOfALinkedDisplacementReachesThePacksSurface)
{
    const std::string obj = temp_path("sphere.obj");
    // The project text below refers to this file by name, so it has to be on disk before the load.
    write_file(obj, sphere_obj(16, 32));
    StartedHost host({QD_HOST_GEOMETRY_PACK_MODULES});
    HostApp& app = host.app();
    ASSERT_TRUE(load(app, "Displacement { name \"bump\" bound 0.1 0 0 }\n"
                          "GeometryPack {\n  name \"ball\"\n  displacements \"project://bump\"\n"
                          "  custom_attributes { attribute_group \"file\" { string \"filename\" { value \"" +
                              obj + "\" } } }\n}\n"));
    OfObject* ball = app.get_factory().get_object("project://ball");
    ASSERT_NE(ball, nullptr);
    typedef ModuleGeometryPack M;
    // The top of the front shell and of the structure's box: 1 + the reach
    // of the bound (its length).
    const auto top = [&](const char* what) {
        // Resources are requested anew on each call, so an edit made in between shows up; a
        // pointer kept from an earlier call might be stale.
        const auto* gas = dynamic_cast<const GasGeometryPack*>(ball->get_module()->get_resource(M::RESOURCE_ID_GAS));
        EXPECT_TRUE(gas && gas->get_item_count() == 1 && gas->is_displaced(0)) << what;
        const auto* front = dynamic_cast<const GeometryObjectBundle*>(
            ball->get_module()->get_resource(M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT));
        // The count is tested before the first element is read, so an empty bundle gives a null
        // shell and not an access past its end.
        const DisplacementMesh* shell =
            front && front->get_geometry_count() ? dynamic_cast<const DisplacementMesh*>(front->get_geometries()[0])
                                                 : nullptr;
        EXPECT_NE(shell, nullptr) << what;
        // The lambda returns a value, so it cannot use ASSERT. Zeros stand in for a missing
        // resource and then fail the comparison with 1.1.
        if (!gas || !shell) return std::pair<double, double>(0.0, 0.0);
        CoreArray<RUzuzVec3<float>> points;
        shell->get_point_cloud()->get_positions(points);
        double z = -1e300;
        for (const RUzuzVec3<float>& p : points) z = std::max(z, double(p.z));
        return std::pair<double, double>(z, gas->get_bbox().max.z);
    };
    const auto [loaded, loaded_box] = top("as loaded");
    EXPECT_NEAR(loaded, 1.1, 1e-4);
    // The box may be larger than the shell but must not cut it off, hence a one-sided check with a
    // little room for rounding.
    EXPECT_GE(loaded_box, loaded - 1e-6);

    // Indices count from zero, so [1] is the second component and the bound becomes (0.1, 0.3, 0).
    // Its length is sqrt(0.01 + 0.09), about 0.316, which puts the top near 1.316.
    ASSERT_TRUE(set_value(app, "project://bump.bound[1]", "0.3"));  // reach 0.1 -> sqrt(0.1)
    const auto [edited, edited_box] = top("edited");
    EXPECT_NEAR(edited, 1.0 + std::sqrt(0.1), 1e-4);
    EXPECT_GE(edited_box, edited - 1e-6);

    // Switched off, the displacement moves nothing: the structure is the sphere's own.
    ASSERT_TRUE(set_value(app, "project://bump.enable", "false"));
    const auto* gas = dynamic_cast<const GasGeometryPack*>(ball->get_module()->get_resource(M::RESOURCE_ID_GAS));
    ASSERT_NE(gas, nullptr);
    // Either a different item count or an item that is not displaced satisfies this; the box
    // height below settles that the surface is back at radius 1.
    EXPECT_FALSE(gas->get_item_count() == 1 && gas->is_displaced(0));
    EXPECT_NEAR(gas->get_bbox().max.z, 1.0, 1e-4);
}

} // namespace
