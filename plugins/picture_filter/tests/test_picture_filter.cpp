// The picture filter plug-in: its class on the filter kernel class (loaded
// from its plug-in file), slot 21 its own and the module slots inherited.
#include <gtest/gtest.h>

#include <memory>

#include "picture_filter/picture_filter_module.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_modules/module_registration_kinds.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "testing/plugin_registration_test.h"

namespace P = ModuleCallbackPosition;

namespace {

CoreVector<CoreString> base_folder()
{
    // The one folder listed here is where the fixture's base class is told to look for plug-ins.
    CoreVector<CoreString> folders;
    folders.add(QD_BASE_PLUGIN_FOLDER);
    return folders;
}

class PictureFilterTest : public PluginRegistrationTest {
protected:
    PictureFilterTest() : PluginRegistrationTest(base_folder()) {}
};

TEST_F(PictureFilterTest, ARefusedClassTextAppendsNothingAndIsLogged) { expect_a_refused_text_registers_nothing("PictureFilter"); }

TEST_F(PictureFilterTest, TheClassIsAppendedAfterWhatTheVectorHeldWithItsIcon)
{
    expect_appended_with_icon("PictureFilter", get_picture_filter_icon());
}

TEST_F(PictureFilterTest, ObjectsGetTheirModulesFromTheInheritedSlots)
{
    OfClass* cls = registered();
    // An ASSERT leaves the test at once, so the pointers dereferenced below are known not to be
    // null.
    ASSERT_NE(cls, nullptr);
    ASSERT_NE(cls->get_base_class(), nullptr);
    EXPECT_EQ(cls->get_base_class()->get_name(), "FilterKernel");
    // The cast is to a reference, so a table of another type throws std::bad_cast and fails the
    // test instead of yielding null.
    const ModuleObjectCallbacks& table = dynamic_cast<const ModuleObjectCallbacks&>(cls->get_callbacks());
    const ModuleObjectCallbacks& base =
        dynamic_cast<const ModuleObjectCallbacks&>(cls->get_base_class()->get_callbacks());
    EXPECT_NE(dynamic_cast<const _ModulePictureFilterCallbacks_*>(&table), nullptr);
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_picture_filter_new));
    // The base slot is checked for null first: two empty slots would compare equal and pass as
    // inherited.
    for (unsigned int position : {1u, 2u, 5u, 6u}) {
        EXPECT_NE(get_module_callbacks_slot(base, position), nullptr) << position;
        EXPECT_EQ(get_module_callbacks_slot(table, position), get_module_callbacks_slot(base, position)) << position;
    }

    // Building a real object shows that the inherited slots work when the factory uses them, not
    // just that the pointers match. The module must also point back to the object that holds it.
    OfObject* object = app.get_factory().add_object("picture", "PictureFilter");
    ASSERT_NE(object, nullptr);
    ModuleObject* module = object->get_module();
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->is_kindof(ModuleFilterKernel::class_info()));
    EXPECT_EQ(module->get_object(), object);
    // The test owns what create_oda returns, and the unique_ptr frees it even when an assertion
    // below leaves early.
    std::unique_ptr<ModuleOda> oda(table.create_oda());
    ASSERT_NE(oda, nullptr);
    EXPECT_TRUE(oda->is_kindof(OdaPictureFilter::class_info()));
}

}  // namespace
