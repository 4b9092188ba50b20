#pragma once
// A test application with the scene-object root classes and the geometry
// pack registered from its enciphered class text, and the stage source
// the module system supplies its stages from.

#include <gtest/gtest.h>

#include "geometry_pack/geometry_pack_module.h"
#include "qd_base/core_vector.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "testing/scene_object_class_text.h"

inline void declare_scene_object_classes(OfApp& app)
{
    for (const char* const* text = get_scene_object_class_texts(); *text; ++text)
        app.get_factory().get_classes().add_from_cid(*text);
}

class GeometryPackAppTest : public ::testing::Test {
protected:
    typedef ModuleGeometryPack M;

    GeometryPackAppTest()
    {
        // Resolved modes start at 0 (no subdivision) unless a test says otherwise.
        app.set_project_geometry_subdivision_mode(0);
        app.set_application_geometry_subdivision_mode(0);
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        declare_scene_object_classes(app);
        on_register_module(app, classes);
        cls = app.get_factory().get_classes().exists("GeometryPack");
    }
    ~GeometryPackAppTest() override
    {
        app.get_factory().remove_all_objects();
        ModuleStagesSource::install_default().release_lite_manager(app.get_factory());
    }

    OfObject& make(const char* name)
    {
        OfObject* object = app.get_factory().add_object(name, "GeometryPack");
        EXPECT_NE(object, nullptr);
        return *object;
    }
    static ModuleGeometryPack& module(const OfObject& object)
    {
        return *dynamic_cast<ModuleGeometryPack*>(object.get_module());
    }
    static OfAttr& attr(OfObject& object, const char* name) { return *object.get_attribute(name); }

    OfTestApp app;
    CoreVector<OfClass*> classes;
    OfClass* cls = nullptr;
};
