// Registration of the base class: once in the caller's vector, its members
// at their positions and inherited by a material class, a refused text, the
// lookup tables for the host's application only.
#include <gtest/gtest.h>

#include "physical_material_test_support.h"
#include "qd_application/app_object.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_pbr_core/pbr_lut.h"

namespace {

typedef _ModulePhysicalMaterialCallbacks_ C;
typedef ModuleMaterialPositions P;

// Casts a function pointer of any signature to the common slot type so that addresses can be
// compared. The result must not be called, since calling through the wrong function type is
// undefined.
template <class F>
ModuleCallbackSlot slot_of(F f)
{
    return reinterpret_cast<ModuleCallbackSlot>(f);
}

// Puts another class in the vector first, so that a count of 2 shows the registration appended one
// class and left the earlier entry where it was.
TEST(PhysicalMaterialRegistration, TheClassIsAppendedOnceWithItsMembers)
{
    OfTestApp app;
    // Has to be set before on_register_module; with a different key the registration is refused,
    // as a later test shows.
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreVector<OfClass*> classes;
    OfClass* earlier = app.get_factory().get_classes().add("Earlier", "", 0);
    classes.add(earlier);
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 2u);
    EXPECT_EQ(classes[0], earlier);
    OfClass* cls = classes[1];
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->get_name(), "PhysicalMaterial");
    // The callbacks are compared slot by slot through this table, so a member stored at the wrong
    // position fails even if its address is right.
    const ModuleMaterialCallbacks& table = dynamic_cast<const ModuleMaterialCallbacks&>(cls->get_callbacks());
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_MODULE), slot_of(&C::create_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE), slot_of(&C::destroy_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::ON_PRE_DESERIALIZE_OBJECT), slot_of(&C::on_pre_deserialize_object));
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_physical_material_new));
    EXPECT_EQ(get_module_callbacks_slot(table, P::SHADE_BASIC), slot_of(&C::shade_basic));
    EXPECT_EQ(get_module_callbacks_slot(table, P::GET_AOVS), slot_of(&C::get_aovs_callback));
    // Nothing else of the object model's is set.
    for (unsigned int position : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 13u, 14u, 15u, 16u, 26u, 27u})
        EXPECT_EQ(get_module_callbacks_slot(table, position), nullptr) << position;
    app.get_factory().remove_all_objects();
}

// Derives a class from PhysicalMaterial, gives it three callbacks of its own and checks each
// position: inherited from the base, set by the child, or null.
TEST(PhysicalMaterialRegistration, AMaterialClassKeepsTheBaseMembersAndSetsOnlyItsOwn)
{
    ModulePhysicalMaterialCallbacks child;  // outlives the application that holds its class
    PhysicalMaterialTest test;
    ASSERT_NE(test.get_base(), nullptr);
    OfClass* cls = test.get_app().get_factory().get_classes().add("KitStandard", "PhysicalMaterial", 0);
    ASSERT_NE(cls, nullptr);
    cls->set_callbacks(child);
    // Brings the base's members into the child's table. The child's own are assigned afterwards,
    // and the rows below expect both kinds side by side.
    child.init_parent_callbacks(*cls);
    // What a material class sets (the Standard's positions but 5 and 6).
    auto own_constructor = [](OfObject&, ModuleObject*) {};
    // None of these lambdas captures anything, which is what lets them convert to the plain
    // function pointers the table holds. Their bodies are empty, so creating an object below may
    // run them without effect.
    auto own_change = [](OfObject&, const OfAttr&, int&, const int&) {};
    auto own_configure = [](OfObject&, const CtxEval&, CtxShader&, const PbrRecursionData&, PbrMaterialConfig&) {};
    child.module_constructor = own_constructor;
    child.on_attribute_change = own_change;
    child.configure = own_configure;

    // Expected address per position. The unary plus turns a lambda into a function pointer,
    // because slot_of cannot cast the closure object itself.
    struct Row {
        unsigned int position;
        ModuleCallbackSlot expected;
    } rows[] = {
        {P::CREATE_MODULE, slot_of(&C::create_module)},
        {P::DESTROY_MODULE, slot_of(&C::destroy_module)},
        {P::MODULE_CONSTRUCTOR, slot_of(+own_constructor)},
        {P::CREATE_MODULE_DATA, nullptr},
        {P::DESTROY_MODULE_DATA, nullptr},
        {P::ON_ATTRIBUTE_CHANGE, slot_of(+own_change)},
        {P::ON_DESERIALIZE_OBJECT, nullptr},
        // The object model runs the base's along the class chain; a copy would run twice.
        {P::ON_PRE_DESERIALIZE_OBJECT, nullptr},
        {P::CREATE_ODA, slot_of(&oda_physical_material_new)},
        {P::CREATE_CLASS_EVAL_DATA, nullptr},
        {P::DESTROY_CLASS_EVAL_DATA, nullptr},
        {P::SHADE_BASIC, slot_of(&C::shade_basic)},
        {P::GET_AOVS, slot_of(&C::get_aovs_callback)},
        {P::PRE_INTEGRATE, nullptr},
        {P::CONFIGURE, slot_of(+own_configure)},
        {P::POST_INTEGRATE, nullptr},
        {P::GET_SAMPLING_MAX_DEPTH, nullptr},
        {P::PRE_DEFERRED_SHADING_GROUP, nullptr},
        {P::GET_DEFERRED_SHADING_DATA, nullptr},
    };
    for (const Row& row : rows) EXPECT_EQ(get_module_callbacks_slot(child, row.position), row.expected) << row.position;

    // Creating an object exercises the inherited create_module, beyond comparing its address.
    OfObject* object = test.get_app().get_factory().add_object("std", "KitStandard");
    ASSERT_NE(object, nullptr);
    // And its module is the physical material's.
    EXPECT_NE(dynamic_cast<ModulePhysicalMaterial*>(object->get_module()), nullptr);
}

// Uses a key that differs from the right one by a suffix. The registration must then leave both
// the caller's vector and the factory's class list as they were, and log a single message.
TEST(PhysicalMaterialRegistration, ARefusedTextRegistersNothingAndSaysSoOnce)
{
    OfTestApp app;
    app.set_class_definition_key(CoreString(QD_CLASS_DEFINITION_KEY_TEXT) + "-not-the-key");
    CoreVector<OfClass*> classes;
    // Must exist before the registration, or the message would be missed.
    CoreLogCapture log(3);
    // Taken as a baseline instead of assuming that a new factory holds no classes.
    const unsigned int before = app.get_factory().get_classes().get_count();
    on_register_module(app, classes);
    EXPECT_EQ(classes.get_count(), 0u);
    EXPECT_EQ(app.get_factory().get_classes().get_count(), before);
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_entries()[0].level, 1);
    EXPECT_EQ(log.get_texts()[0],
              "physical_material: the class factory refused the class-definition text; the class is not registered.\n");
}

// Registers the class in two kinds of application. With OfTestApp the class is added but no table
// is built; with AppObject the tables are built once and the manager refers to that host.
TEST(PhysicalMaterialRegistration, TheLookupTablesAreMadeForTheHostsApplicationOnly)
{
    // Nothing before in this program builds the tables.
    ASSERT_EQ(PbrBuiltinLutHelpers::get_build_count(), 0u);
    {
        // The inner scope destroys this application before the host is created, so the two
        // registrations do not overlap.
        OfTestApp app;
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        CoreVector<OfClass*> classes;
        on_register_module(app, classes);
        ASSERT_EQ(classes.get_count(), 1u);
        // The class was registered just above, so a count of 0 means the tables were skipped and
        // not that the registration failed.
        EXPECT_EQ(PbrBuiltinLutHelpers::get_build_count(), 0u);
        EXPECT_EQ(PbrLutManager::get_application(), nullptr);
        app.get_factory().remove_all_objects();
    }
    AppObject host;
    host.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreVector<OfClass*> classes;
    on_register_module(host, classes);
    ASSERT_EQ(classes.get_count(), 1u);
    // The count belongs to the whole program, not to an application. It reads 1 only because the
    // check at the top found 0.
    EXPECT_EQ(PbrBuiltinLutHelpers::get_build_count(), 1u);
    EXPECT_EQ(PbrLutManager::get_application(), &host);
    EXPECT_NE(PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_GGX), nullptr);
    host.get_factory().remove_all_objects();
}

} // namespace
