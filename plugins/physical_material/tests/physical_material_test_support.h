#pragma once
// The base class registered on a test application whose key is the build's
// class-definition key, and a material class derived from it whose
// configure adds what the test scripts: lobes (weight, colour), emission
// and opacity.

#include <vector>

#include "physical_material/physical_material_module.h"
#include "qd_base/core_vector.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_modules/module_physical_material.h"

class OfClass;

// A lobe that only keeps what it was configured with.
class ScriptedLobe : public PbrBxdf {
public:
    bool raw_sample(const RUzuzVec3<double>&, const CoreBasicArray<float>&, const PbrScatter*, PbrSample&) const override
    {
        return false;
    }
    bool raw_evaluate(const RUzuzVec3<double>&, const PbrSample&, const PbrScatter*, PbrEval&) const override
    {
        return false;
    }
};

struct MaterialScript {
    struct Lobe {
        float weight;
        RUzuzVec3<float> color;
    };
    std::vector<Lobe> lobes;
    RUzuzVec3<float> emission;
    RUzuzVec3<float> opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    unsigned int configure_calls = 0;
};

class PhysicalMaterialTest {
public:
    PhysicalMaterialTest();
    ~PhysicalMaterialTest();
    PhysicalMaterialTest(const PhysicalMaterialTest&) = delete;
    PhysicalMaterialTest& operator=(const PhysicalMaterialTest&) = delete;

    OfTestApp& get_app() { return m_app; }
    OfClass* get_base() const { return m_base; }
    // "ScriptedMaterial", derived from the base, configured by the script.
    OfClass* add_scripted_class();
    MaterialScript& get_script() { return m_script; }

    CoreVector<OfClass*> m_classes;

private:
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);

    // Before the application, which calls it until it goes.
    ModulePhysicalMaterialCallbacks m_child_table;
    OfTestApp m_app;
    OfClass* m_base = nullptr;
    MaterialScript m_script;
    std::vector<ScriptedLobe> m_lobes;
    static PhysicalMaterialTest* s_current;
};
