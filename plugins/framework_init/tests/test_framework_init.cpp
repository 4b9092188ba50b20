// The framework plug-in: the context engines' icons (the unknown engine's
// the project's picture in dark red, once), the placeholder class with its
// icon, out of the user interface's creation lists, appended after what
// the caller's vector held, its slots and module, and a refused text.
#include <gtest/gtest.h>

#include "framework_init/framework_init_module.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_modules/module_registration_kinds.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace P = ModuleCallbackPosition;

namespace {

typedef _ModuleModuleUnknownCallbacks_ C;

// Functions of different signatures are cast to the one slot type so that they can be compared
// with a table entry. The result is for comparison only: calling through the wrong function type
// is undefined.
template <class F>
ModuleCallbackSlot slot_of(F f)
{
    return reinterpret_cast<ModuleCallbackSlot>(f);
}

// Null means either that the engine has no descriptor or that its descriptor has no icon; the
// tests treat both as a failure.
const GuiIcon* engine_icon(const CoreClassInfo& engine)
{
    const OfContextEngine::Descriptor* descriptor = OfContext::get_engine_descriptor(engine);
    return descriptor ? descriptor->icon : nullptr;
}

class FrameworkInitTest : public ::testing::Test {
protected:
    // The key is set before each test body, so registration succeeds unless a test replaces the
    // key first.
    FrameworkInitTest() { app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT); }
    // A destructor's body runs before the members are destroyed, so the objects go while the app
    // and its factory still exist.
    ~FrameworkInitTest() override { app.get_factory().remove_all_objects(); }

    OfTestApp app;
    CoreVector<OfClass*> classes;
};

TEST_F(FrameworkInitTest, TheEnginesGetTheirIconsAndTheUnknownOneIsTheProjectsInDarkRed)
{
    on_register_module(app, classes);
    const GuiIcon* project = engine_icon(OfProjectContextEngine::class_info());
    const GuiIcon* unknown = engine_icon(OfUnknownContextEngine::class_info());
    const GuiIcon* file_reference = engine_icon(OfFileReferenceContextEngine::class_info());
    ASSERT_NE(project, nullptr);
    ASSERT_NE(unknown, nullptr);
    ASSERT_NE(file_reference, nullptr);
    // Addresses are compared, not pictures: the descriptor has to point at the very static that
    // the getter returns.
    EXPECT_EQ(project, &get_framework_project_icon());
    EXPECT_EQ(unknown, &get_framework_unknown_icon());
    EXPECT_EQ(file_reference, &get_framework_file_reference_icon());
    EXPECT_NE(project, unknown);

    const GuiImage* red = unknown->get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    const GuiImage* plain = project->get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(plain, nullptr);
    // One index walks both buffers below, so the sizes must match, and the step of 4 bytes needs a
    // depth of 4. The assertions stop the test before a mismatch could read out of bounds.
    ASSERT_EQ(red->get_width(), plain->get_width());
    ASSERT_EQ(red->get_height(), plain->get_height());
    ASSERT_EQ(red->get_depth(), 4u);
    ASSERT_EQ(plain->get_depth(), 4u);
    const unsigned int pixels = red->get_width() * red->get_height();
    // Shows that the fill did not reach the project's picture. If the two icons shared an image,
    // the checks on the red one would still pass, but no pixel here would differ from dark red.
    bool plain_has_other_colours = false;
    for (unsigned int i = 0; i < pixels; ++i) {
        // Pixel 3, for example, starts at byte 12, with its colours in bytes 12 to 14 and its
        // alpha in byte 15.
        const unsigned char* r = red->get_data() + i * 4;
        const unsigned char* p = plain->get_data() + i * 4;
        EXPECT_EQ(r[0], 128) << i;
        EXPECT_EQ(r[1], 0) << i;
        EXPECT_EQ(r[2], 0) << i;
        EXPECT_EQ(r[3], p[3]) << i;  // alpha kept
        if (p[0] != 128 || p[1] != 0 || p[2] != 0) plain_has_other_colours = true;
    }
    EXPECT_TRUE(plain_has_other_colours);
}

TEST_F(FrameworkInitTest, ASecondRegistrationKeepsTheIconsAsTheyAre)
{
    on_register_module(app, classes);
    // The pointer is kept from before the second registration, so the comparison below would
    // notice an image that had been replaced.
    const GuiImage* red = engine_icon(OfUnknownContextEngine::class_info())->get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    // A second app brings its own factory, so "Unknown" is registered there for the first time,
    // while the engine icons are looked up without naming an app.
    OfTestApp other;
    other.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreVector<OfClass*> more;
    on_register_module(other, more);
    EXPECT_EQ(engine_icon(OfUnknownContextEngine::class_info()), &get_framework_unknown_icon());
    EXPECT_EQ(engine_icon(OfUnknownContextEngine::class_info())->get_image(ImageIcon::IMAGE_ICON_SIZE_16), red);
    EXPECT_EQ(red->get_data()[0], 128);
    EXPECT_EQ(more.get_count(), 1u);
}

TEST_F(FrameworkInitTest, ThePlaceholderClassIsAppendedWithItsIconAndIsNotOfferedForCreation)
{
    // With one class already in the vector, the new one must land at index 1; code that assumed
    // index 0 would change this class instead.
    OfClass* earlier = app.get_factory().get_classes().add("Earlier", "", 0);
    classes.add(earlier);
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 2u);
    EXPECT_EQ(classes[0], earlier);
    OfClass* cls = classes[1];
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->get_name(), "Unknown");
    EXPECT_EQ(app.get_factory().get_classes().exists("Unknown"), cls);
    EXPECT_FALSE(cls->is_ui_creatable());
    EXPECT_EQ(cls->get_icon(), &get_framework_class_icon());
    // The flags must differ, so the earlier class is still creatable and only the new one was
    // switched off.
    EXPECT_NE(earlier->is_ui_creatable(), cls->is_ui_creatable());
}

TEST_F(FrameworkInitTest, TheSlotsAreItsOwnAndAnObjectGetsAnUnknownModule)
{
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 1u);
    const C& table = dynamic_cast<const C&>(classes[0]->get_callbacks());
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_unknown_new));
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_MODULE), slot_of(&C::create_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE), slot_of(&C::destroy_module));
    // Registration fills three slots only, so these positions must still be null. The position is
    // printed on failure because the loop shares one check.
    for (unsigned int position : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 26u, 27u})
        EXPECT_EQ(get_module_callbacks_slot(table, position), nullptr) << position;

    OfObject* object = app.get_factory().add_object("placeholder", "Unknown");
    ASSERT_NE(object, nullptr);
    // ModuleUnknown is the type create_module makes, and the object it points back to was set
    // there before the module was released.
    ModuleUnknown* module = dynamic_cast<ModuleUnknown*>(object->get_module());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->get_object(), object);

    std::unique_ptr<ModuleOda> oda(table.create_oda());
    ASSERT_NE(oda, nullptr);
    EXPECT_TRUE(oda->is_kindof(OdaUnknown::class_info()));
    // With a null module there is nothing to delete and the result is still true. The object's
    // real module is not passed, as it would be deleted while the object still uses it.
    EXPECT_TRUE(C::destroy_module(*object, app.get_factory(), nullptr));
}

TEST_F(FrameworkInitTest, ARefusedClassTextAppendsNothingAndIsLogged)
{
    // Replaces the fixture's key before registration, so the class text cannot be read with it.
    app.set_class_definition_key("not the build's key");
    // The capture has to exist before registration, or the message would be missed.
    CoreLogCapture logs;
    on_register_module(app, classes);
    EXPECT_EQ(classes.get_count(), 0u);
    EXPECT_EQ(app.get_factory().get_classes().exists("Unknown"), nullptr);
    const std::vector<CoreString> errors = logs.get_texts(1);
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // logged.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Unknown: the class factory refused the class definition: nothing registered.\n");
}

}  // namespace
