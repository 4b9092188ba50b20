#pragma once
// A test application with the host's "Geometry" class and the fur class
// registered from its enciphered text, and the stages the module system
// gives a fur object: its curves (rest and deformed), their properties, and
// the acceleration structure over its deformed surface (the module library
// builds a plain geometry's structure; a geometry handle over the tube
// stands for it here).

#include <gtest/gtest.h>

#include <memory>
#include <atomic>
#include <vector>

#include "fur_geometry/fur_geometry_module.h"
#include "qd_accel/gas_geometry.h"
#include "qd_curve/curve_mesh.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_stage_source.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "testing/geometry_class.h"

typedef RUzuzVec3<float> FurF3;

// One straight curve of two vertices per (from, to) pair.
inline std::unique_ptr<CurveMesh> make_fur_curves(const std::vector<std::pair<FurF3, FurF3>>& lines)
{
    auto mesh = std::make_unique<CurveMesh>();
    std::vector<unsigned int> counts(lines.size(), 2u);
    std::vector<FurF3> points;
    for (const auto& line : lines) {
        points.push_back(line.first);
        points.push_back(line.second);
    }
    EXPECT_TRUE(mesh->init(CoreBasicArray<unsigned int>(counts.data(), unsigned(counts.size())), points.data(),
                           nullptr, false));
    return mesh;
}

class FurStages : public ModuleStageSource {
public:
    FurStages() : m_default(ModuleStagesSource::install_default()) { install(this); }
    ~FurStages() override { install(&m_default); }

    bool supply(ModuleObject& module, const int& id, void* user, ResourceData*& data, bool& owned) override
    {
        typedef ModuleGeometry M;
        owned = false;
        if (id == M::RESOURCE_ID_GEOMETRY) {
            data = rest.load();
            return true;
        }
        if (id == M::RESOURCE_ID_GEOMETRY_DEFORMED) {
            data = deformed.load() ? deformed.load() : rest.load();
            return true;
        }
        if (id == M::RESOURCE_ID_GEOMETRY_PROPERTIES) {
            data = properties.load();
            return true;
        }
        if (id == M::RESOURCE_ID_GAS) {
            data = nullptr;
            owned = true;
            const auto* surface = dynamic_cast<const GeometryObject*>(module.get_resource(M::RESOURCE_ID_SURFACE_DEFORMED));
            if (!surface || !module.get_object()) return true;
            const CtxEval eval(module.get_object()->get_factory(), 1);
            auto gas = std::make_unique<GasGeometry>();
            if (gas->create(eval, surface, surface, nullptr)) data = gas.release();
            return true;
        }
        if (id == M::RESOURCE_ID_SURFACE || id == M::RESOURCE_ID_SURFACE_DEFORMED ||
            id == M::RESOURCE_ID_SURFACE_PROPERTIES)
            return false;
        return m_default.supply(module, id, user, data, owned);
    }

    // Not owned; set before the stages are built.
    std::atomic<ResourceData*> rest{nullptr};
    std::atomic<ResourceData*> deformed{nullptr};
    std::atomic<ResourceData*> properties{nullptr};

private:
    ModuleStagesSource& m_default;
};

class FurGeometryTest : public ::testing::Test {
protected:
    typedef ModuleGeometry M;
    typedef _ModuleFurGeometryCallbacks_ C;

    FurGeometryTest()
    {
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        EXPECT_NE(declare_geometry_class(app), nullptr);
        on_register_module(app, classes);
        cls = app.get_factory().get_classes().exists("FurGeometry");
    }
    ~FurGeometryTest() override
    {
        app.get_factory().remove_all_objects();
        ModuleStagesSource::install_default().release_lite_manager(app.get_factory());
    }

    OfObject& make(const char* name)
    {
        OfObject* object = app.get_factory().add_object(name, "FurGeometry");
        EXPECT_NE(object, nullptr);
        return *object;
    }
    static ModuleGeometry& module(const OfObject& object) { return *dynamic_cast<ModuleGeometry*>(object.get_module()); }
    static OfAttr& attr(OfObject& object, const char* name) { return *object.get_attribute(name); }
    // Sets the attribute and runs the class's change rule for it, as the
    // object model does.
    static void set_long(OfObject& object, const char* name, const int32_t& value)
    {
        attr(object, name).set_long(value);
        change(object, name);
    }
    static void change(OfObject& object, const char* name)
    {
        int dirtiness = 0;
        C::on_attribute_change(object, attr(object, name), dirtiness, 0);
    }

    FurStages stages;
    OfTestApp app;
    CoreVector<OfClass*> classes;
    OfClass* cls = nullptr;
};
