// The legacy directional light plug-in: its class appended with its icon,
// slots 21, 1 and 2, an emitting directional module per object, the cache
// of its attributes, and a refused text.
#include <gtest/gtest.h>

#include <memory>

#include "directional_light/directional_light_module.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace P = ModuleCallbackPosition;

namespace {

typedef _ModuleDirectionalLightCallbacks_ C;

// Brings function pointers of different types to one type so they can be compared with a slot's
// content. The result is for comparison only; calling through it without casting back would be
// undefined.
template <class F>
ModuleCallbackSlot slot_of(F f)
{
    return reinterpret_cast<ModuleCallbackSlot>(f);
}

class DirectionalLightTest : public ::testing::Test {
protected:
    // The key must be set before registration, because the class text is refused under a different
    // one, as the last test shows.
    DirectionalLightTest() { app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT); }
    // The body runs before the members are destroyed, so the objects are removed while the app and
    // its classes still exist.
    ~DirectionalLightTest() override { app.get_factory().remove_all_objects(); }

    OfTestApp app;
    CoreVector<OfClass*> classes;
};

// A class is placed in the list beforehand to show that registration appends: the earlier entry
// stays at index 0 and the new class lands at index 1.
TEST_F(DirectionalLightTest, TheClassIsAppendedWithItsIconAndSlots)
{
    OfClass* earlier = app.get_factory().get_classes().add("Earlier", "", 0);
    classes.add(earlier);
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 2u);
    EXPECT_EQ(classes[0], earlier);
    OfClass* cls = classes[1];
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->get_name(), "DirectionalLight");
    EXPECT_EQ(cls->get_icon(), &get_directional_light_icon());
    // A cast to a reference throws std::bad_cast on a mismatch, so a table of the wrong type fails
    // the test here instead of giving a null to check.
    const C& table = dynamic_cast<const C&>(cls->get_callbacks());
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_directional_light_new));
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_MODULE), slot_of(&C::declare_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE), slot_of(&C::destroy_module));
    // The directional base's own member is kept.
    EXPECT_EQ(table.get_direction, &ModuleDirectionalLightCallbacks::default_get_direction);
}

// The module is reached through the object, so this covers the create slot as the factory uses it,
// including the binding back to the object.
TEST_F(DirectionalLightTest, AnObjectsModuleIsAnEmittingDirectionalLight)
{
    on_register_module(app, classes);
    OfObject* object = app.get_factory().add_object("sun", "DirectionalLight");
    ASSERT_NE(object, nullptr);
    ModuleDirectionalLight* module = dynamic_cast<ModuleDirectionalLight*>(object->get_module());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->get_object(), object);
    EXPECT_TRUE(module->is_emitter());
    EXPECT_TRUE(module->is_directional());
    // Null is passed on purpose: the object still holds its real module, and destroying that one
    // here would leave the object with a dangling pointer.
    EXPECT_TRUE(C::destroy_module(*object, app.get_factory(), nullptr));
}

// The cache is checked twice, first untouched and then after refresh, so that values which come
// from the object can be told from the initial zeros.
TEST_F(DirectionalLightTest, TheCacheStartsZeroAndReadsTheAttributes)
{
    on_register_module(app, classes);
    std::unique_ptr<ModuleOda> made(oda_directional_light_new());
    OdaDirectionalLight& oda = dynamic_cast<OdaDirectionalLight&>(*made);
    EXPECT_EQ(oda.translate.x, 0.0);
    EXPECT_EQ(oda.scale.z, 0.0);
    EXPECT_TRUE(oda.constraints.is_empty());
    EXPECT_EQ(oda.parent, nullptr);

    OfObject* object = app.get_factory().add_object("sun", "DirectionalLight");
    OfObject* other = app.get_factory().add_object("moon", "DirectionalLight");
    ASSERT_NE(object, nullptr);
    ASSERT_NE(other, nullptr);
    // The second argument picks the component: index 1 is y, so the cache must show 2.5 in y while
    // x stays 0.
    object->get_attribute(CoreString("translate"))->set_double(2.5, 1);
    object->get_attribute(CoreString("rotation_order"))->set_long(4);
    object->get_attribute(CoreString("aim_distance"))->set_double(7.0);
    object->get_attribute(CoreString("affect_specular"))->set_bool(false);
    object->get_attribute(CoreString("__visibility_mode__"))->set_long(1);
    object->get_attribute(CoreString("parent"))->set_object(other);
    oda.refresh(*object);
    EXPECT_EQ(oda.get_object(), object);
    EXPECT_EQ(oda.translate.x, 0.0);
    EXPECT_EQ(oda.translate.y, 2.5);
    // Nothing in the test sets the scale, and a fresh cache holds 0, so the 1 can only have been
    // read from the object's default attributes. The same holds for the flags expected to be true
    // below.
    EXPECT_EQ(oda.scale.x, 1.0);
    EXPECT_EQ(oda.scale.y, 1.0);
    EXPECT_EQ(oda.scale.z, 1.0);
    EXPECT_EQ(oda.scale_offset.z, 1.0);
    EXPECT_EQ(oda.rotation_order, 4);
    EXPECT_EQ(oda.aim_distance, 7.0);
    EXPECT_TRUE(oda.affect_diffuse);
    EXPECT_FALSE(oda.affect_specular);
    EXPECT_TRUE(oda.enable);
    EXPECT_TRUE(oda.inherit_transform);
    EXPECT_EQ(oda.private_visibility_mode, 1);
    EXPECT_EQ(oda.parent, other);
    EXPECT_TRUE(oda.constraints.is_empty());
    EXPECT_EQ(oda.geometry_group, nullptr);
}

// Refusal has to leave no trace in either place: neither the caller's list nor the factory's own
// class list may hold the class.
TEST_F(DirectionalLightTest, ARefusedClassTextAppendsNothingAndIsLogged)
{
    // Replaces the key set by the fixture's constructor, so the definition text can no longer be
    // read.
    app.set_class_definition_key("not the build's key");
    CoreLogCapture logs;
    on_register_module(app, classes);
    EXPECT_EQ(classes.get_count(), 0u);
    EXPECT_EQ(app.get_factory().get_classes().exists("DirectionalLight"), nullptr);
    const std::vector<CoreString> errors = logs.get_texts(1);
    // Stops the test when nothing was logged, since calling back() on an empty vector is
    // undefined.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "DirectionalLight: the class factory refused the class definition: nothing registered.\n");
}

}  // namespace
