#pragma once
// Test support of the plug-ins: a test application whose class-definition
// key is the build's (QD_CLASS_DEFINITION_KEY_TEXT, set by the test's
// CMakeLists), the classes the plug-in's entry point appends, and the
// checks every plug-in's registration shares.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/core_vector.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/testing/of_test_app.h"

class GuiIcon;

// The entry point of the plug-in linked into the test program.
extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);

// A member function or a function as the slot it fills in a callbacks table.
template <class F>
ModuleCallbackSlot slot_of(F f)
{
    return reinterpret_cast<ModuleCallbackSlot>(f);
}

class PluginRegistrationTest : public ::testing::Test {
protected:
    // library_paths: where the class factory finds the plug-ins of base classes.
    explicit PluginRegistrationTest(const CoreVector<CoreString>& library_paths = CoreVector<CoreString>())
        : app(library_paths)
    {
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    }
    ~PluginRegistrationTest() override { app.get_factory().remove_all_objects(); }

    // The plug-in's one class, registered.
    OfClass* registered()
    {
        on_register_module(app, classes);
        return classes.get_count() == 1 ? classes[0] : nullptr;
    }

    // Under another key the factory refuses the text: nothing is appended
    // or made, and one error names the class.
    void expect_a_refused_text_registers_nothing(const char* name)
    {
        app.set_class_definition_key("not the build's key");
        CoreLogCapture logs;
        on_register_module(app, classes);
        EXPECT_EQ(classes.get_count(), 0u);
        EXPECT_EQ(app.get_factory().get_classes().exists(name), nullptr);
        const std::vector<CoreString> errors = logs.get_texts(1);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), (std::string(name) + ": the class factory refused the class definition: nothing registered.\n").c_str());
    }

    // The class is appended after what the vector held, with its icon.
    void expect_appended_with_icon(const char* name, const GuiIcon& icon)
    {
        OfClass* earlier = app.get_factory().get_classes().add("Earlier", "", 0);
        classes.add(earlier);
        on_register_module(app, classes);
        ASSERT_EQ(classes.get_count(), 2u);
        EXPECT_EQ(classes[0], earlier);
        ASSERT_NE(classes[1], nullptr);
        EXPECT_EQ(classes[1]->get_name(), name);
        EXPECT_EQ(app.get_factory().get_classes().exists(name), classes[1]);
        EXPECT_EQ(classes[1]->get_icon(), &icon);
    }

    OfTestApp app;
    CoreVector<OfClass*> classes;
};
