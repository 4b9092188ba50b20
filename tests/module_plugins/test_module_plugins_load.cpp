// The eleven module plug-in files loaded by the class factory: each
// registers its classes once, and loading a file again registers nothing
// twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Real plug-in libraries are loaded through a class factory, and the classes that appear are
// compared with a table. The first test walks the table in order, checks how much the class count
// grows with each file, then goes through it again expecting a warning and no growth. The second
// takes one entry by its position and lets the factory find the base class in a folder, so
// reordering the table affects both tests.
struct Plugin {
    const char* library;
    std::vector<const char*> classes;
};

// In an order where every class finds its base loaded before it.
const std::vector<Plugin>& plugins()
{
    static const std::vector<Plugin> s_plugins = {
        {"framework_init", {"Unknown"}},
        {"filter_kernel", {"FilterKernel"}},
        {"subsample_filter", {"SubsampleFilter"}},
        {"lookup_path", {"LookupPath"}},
        {"picture_filter", {"PictureFilter"}},
        {"override_group", {"OverrideGroup"}},
        {"aov_depot", {"AovDepot"}},
        {"shading_rules", {"ShadingRules"}},
        {"builtin_languages", {"Python", "OSL", "Parser", "SeExpr"}},
        {"directional_light", {"DirectionalLight"}},
        {"legacy_material", {"LegacyMaterial"}},
    };
    return s_plugins;
}

CoreString file_of(const Plugin& plugin)
{
    // The library name serves as both folder and file stem, as in filter_kernel/filter_kernel.so
    // below the plug-ins folder.
    return CoreString(QD_PLUGINS_FOLDER) + "/" + plugin.library + "/" + plugin.library + ".so";
}

TEST(ModulePluginsLoad, EachFileRegistersItsClassesOnceAndASecondLoadNothing)
{
    OfTestApp app;
    // Class definitions are read while a module loads, so the key has to be set before the first
    // add_module.
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    OfClassFactory& classes = app.get_factory().get_classes();
    for (const Plugin& plugin : plugins()) {
        // Taken right before each load, so the growth belongs to this file alone: four for
        // builtin_languages, one for each of the others.
        const unsigned int before = classes.get_count();
        ASSERT_TRUE(classes.add_module(file_of(plugin))) << plugin.library;
        EXPECT_EQ(classes.get_count(), before + plugin.classes.size()) << plugin.library;
        EXPECT_TRUE(classes.get_dso_exists(CoreString(plugin.library) + ".so")) << plugin.library;
        for (const char* name : plugin.classes) {
            OfClass* cls = classes.exists(name);
            ASSERT_NE(cls, nullptr) << name;
            EXPECT_NE(cls->get_icon(), nullptr) << name;
            EXPECT_TRUE(cls->has_callbacks()) << name;
        }
    }
    const unsigned int loaded = classes.get_count();
    for (const Plugin& plugin : plugins()) {
        // A fresh capture for each file keeps the warnings of earlier files out of the count of
        // exactly one.
        CoreLogCapture logs;
        EXPECT_FALSE(classes.add_module(file_of(plugin))) << plugin.library;
        EXPECT_EQ(classes.get_count(), loaded) << plugin.library;
        const std::vector<CoreString> warnings = logs.get_texts(2);
        ASSERT_EQ(warnings.size(), 1u) << plugin.library;
        EXPECT_EQ(warnings[0],
                  "AddModule: module file '" + file_of(plugin) + "' has already been loaded. Skipping...\n");
    }
    app.get_factory().remove_all_objects();
}

TEST(ModulePluginsLoad, ABaseClassLoadsFromTheFolderOnDemand)
{
    CoreVector<CoreString> folders;
    // Only the base's folder is given to the application; the derived class's file is passed by
    // its full path.
    folders.add(CoreString(QD_PLUGINS_FOLDER) + "/filter_kernel");
    OfTestApp app(folders);
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    OfClassFactory& classes = app.get_factory().get_classes();
    // Entry 4, counting from zero, is picture_filter; its base, filter_kernel, has deliberately
    // not been loaded.
    ASSERT_TRUE(classes.add_module(file_of(plugins()[4])));
    OfClass* cls = classes.exists("PictureFilter");
    ASSERT_NE(cls, nullptr);
    ASSERT_NE(cls->get_base_class(), nullptr);
    EXPECT_EQ(cls->get_base_class()->get_name(), "FilterKernel");
    // Confirms that the base came from its own file, which the test never loads itself.
    EXPECT_TRUE(classes.get_dso_exists("filter_kernel.so"));
}

}  // namespace
