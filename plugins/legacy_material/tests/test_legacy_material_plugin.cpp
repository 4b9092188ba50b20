// The legacy material plug-in: its class appended with its icon, slots 21,
// 26, 27, 1 and 2, a legacy material module per object, the cache of its
// AOV attributes, the class evaluation data for 0 and N classes (the legacy
// material module's layout), and a refused text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "legacy_material/legacy_material_module.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace P = ModuleCallbackPosition;

namespace {

typedef _ModuleLegacyMaterialCallbacks_ C;

// Brings callbacks of different signatures to one pointer type so they can be compared with the
// table's slots; nothing is called through the result.
template <class F>
ModuleCallbackSlot slot_of(F f)
{
    return reinterpret_cast<ModuleCallbackSlot>(f);
}

// Holds a test application and the class list that the registration appends to. Tests call
// on_register_module() themselves, directly or through registered().
class LegacyMaterialPluginTest : public ::testing::Test {
protected:
    // The key has to be set before on_register_module(), which needs it for the enciphered class
    // text.
    LegacyMaterialPluginTest() { app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT); }
    // The destructor's body runs before the members are destroyed, so the objects and their
    // modules go while the application and its classes still exist.
    ~LegacyMaterialPluginTest() override { app.get_factory().remove_all_objects(); }
    OfClass* registered()
    {
        on_register_module(app, classes);
        // Null unless the list holds exactly one class, so this suits a first registration into an
        // empty list; callers assert the result before using it.
        return classes.get_count() == 1 ? classes[0] : nullptr;
    }

    OfTestApp app;
    CoreVector<OfClass*> classes;
};

TEST_F(LegacyMaterialPluginTest, TheClassIsAppendedWithItsIconAndSlots)
{
    OfClass* earlier = app.get_factory().get_classes().add("Earlier", "", 0);
    // A class already in the list shows that the registration appends behind it and leaves it in
    // place.
    classes.add(earlier);
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 2u);
    EXPECT_EQ(classes[0], earlier);
    OfClass* cls = classes[1];
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->get_name(), "LegacyMaterial");
    // Compares addresses: the class must refer to the one static icon.
    EXPECT_EQ(cls->get_icon(), &get_legacy_material_icon());
    // A table of another type makes this cast throw, which fails the test.
    const C& table = dynamic_cast<const C&>(cls->get_callbacks());
    // The slots are read by position and not by member name, so a function stored under the wrong
    // member would show up here.
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_legacy_material_new));
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_CLASS_EVAL_DATA), slot_of(&C::create_class_eval_data));
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_CLASS_EVAL_DATA), slot_of(&C::destroy_class_eval_data));
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_MODULE), slot_of(&C::declare_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE), slot_of(&C::destroy_module));
    // The legacy base's shading members are kept.
    EXPECT_EQ(table.shade, &ModuleLegacyMaterialCallbacks::default_shade);
    EXPECT_EQ(table.pre_shade, &ModuleLegacyMaterialCallbacks::default_pre_shade);
}

TEST_F(LegacyMaterialPluginTest, AnObjectGetsALegacyMaterialAndItsCacheReadsTheAovAttributes)
{
    ASSERT_NE(registered(), nullptr);
    OfObject* object = app.get_factory().add_object("old", "LegacyMaterial");
    ASSERT_NE(object, nullptr);
    // The module was made by declare_module() when the factory added the object; the cast checks
    // its type and the next check its link to the object.
    ModuleLegacyMaterial* module = dynamic_cast<ModuleLegacyMaterial*>(object->get_module());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->get_object(), object);
    // Passing null leaves the object's own module alone and must still report success.
    EXPECT_TRUE(C::destroy_module(*object, app.get_factory(), nullptr));

    // This cache is made by hand and owned by the test, so it changes only through the refresh()
    // calls below.
    std::unique_ptr<ModuleOda> made(oda_legacy_material_new());
    OdaLegacyMaterial& oda = dynamic_cast<OdaLegacyMaterial&>(*made);
    EXPECT_TRUE(oda.arbitrary_output_variables.is_empty());
    OfObject* depot = app.get_factory().add_object("depot", "LegacyMaterial");
    ASSERT_NE(depot, nullptr);
    object->get_attribute(CoreString("arbitrary_output_variables"))->add_object(depot);
    // Set explicitly, so the check for false does not depend on the attribute's default.
    object->get_attribute(CoreString("export_aovs"))->set_bool(false);
    oda.refresh(*object);
    EXPECT_EQ(oda.get_object(), object);
    ASSERT_EQ(oda.arbitrary_output_variables.get_count(), 1u);
    EXPECT_EQ(oda.arbitrary_output_variables[0], depot);
    EXPECT_FALSE(oda.export_aovs);
    object->get_attribute(CoreString("export_aovs"))->set_bool(true);
    // The flag is cached, so the new value needs a second refresh. With the first result false and
    // this one true, a constant value could not pass both checks.
    oda.refresh(*object);
    EXPECT_TRUE(oda.export_aovs);
}

TEST_F(LegacyMaterialPluginTest, TheClassEvaluationDataHasOneFreshSlotPerClass)
{
    OfClass* cls = registered();
    ASSERT_NE(cls, nullptr);
    struct Case {
        unsigned int extra_classes;
    };
    // The cases share one factory, so the classes add up: the first runs with those present after
    // the registration, the second with Extra0 to Extra4 as well.
    for (const Case c : {Case{0}, Case{5}}) {
        for (unsigned int i = 0; i < c.extra_classes; ++i)
            app.get_factory().get_classes().add(CoreString(("Extra" + std::to_string(i)).c_str()), "", 0);
        // Taken after the extra classes are added and before the data is made, because the number
        // of slots is fixed at creation. Comparing with the factory's own count avoids assuming
        // how many classes it starts with.
        const unsigned int count = app.get_factory().get_classes().get_count();
        CtxEval root(app.get_factory(), 1);
        void* made = C::create_class_eval_data(*cls, root);
        ASSERT_NE(made, nullptr);
        const LegacyAovEvalData& data = *static_cast<LegacyAovEvalData*>(made);
        EXPECT_EQ(data.count, count);
        for (unsigned int i = 0; i < data.count; ++i) {
            // A fresh slot must be not ready and empty, or an evaluation would take it for one
            // already filled.
            EXPECT_FALSE(data.slots[i].ready.load()) << i;
            EXPECT_TRUE(data.slots[i].records.is_empty()) << i;
        }
        // Released through the callback, since the void pointer no longer tells which type to
        // delete.
        C::destroy_class_eval_data(*cls, root, made);
    }
    C::destroy_class_eval_data(*cls, CtxEval(app.get_factory(), 1), nullptr);  // accepted, nothing done
}

TEST_F(LegacyMaterialPluginTest, WithoutAnObjectFactoryTheDataHasNoSlots)
{
    OfClass* cls = registered();
    ASSERT_NE(cls, nullptr);
    // A default context has no object factory.
    const CtxEval bare;
    void* made = C::create_class_eval_data(*cls, bare);
    // Even with no slots the callback returns a real block with a count of 0, which has to be
    // destroyed like any other.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<LegacyAovEvalData*>(made)->count, 0u);
    C::destroy_class_eval_data(*cls, bare, made);
}

TEST_F(LegacyMaterialPluginTest, ARefusedClassTextAppendsNothingAndIsLogged)
{
    // Replaces the key set by the fixture's constructor before the registration uses it, so the
    // class text cannot be read as a definition.
    app.set_class_definition_key("not the build's key");
    // Has to exist before the registration, or the message would not be captured.
    CoreLogCapture logs;
    on_register_module(app, classes);
    EXPECT_EQ(classes.get_count(), 0u);
    // The refused class must be missing from the factory too, not just from the list handed back.
    EXPECT_EQ(app.get_factory().get_classes().exists("LegacyMaterial"), nullptr);
    const std::vector<CoreString> errors = logs.get_texts(1);
    ASSERT_FALSE(errors.empty());
    // Only the last error is compared, so other errors may be logged before it.
    EXPECT_EQ(errors.back(), "LegacyMaterial: the class factory refused the class definition: nothing registered.\n");
}

}  // namespace
