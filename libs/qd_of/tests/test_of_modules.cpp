// Module loading: library folders, the scan (first folder wins, a recorded
// file never loads twice, a library without entry point is tried again),
// loading a class's module on demand, and the module objects of the classes
// that a module registers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"

namespace {

// Copies prebuilt fixture libraries into temporary folders under chosen file names, then lets a
// class factory find and load them. The same library often appears under several names, so a
// result depends on the file name and the folder order, not on the content. Each test makes its
// folders first, builds an app on them, and then either scans the folders or asks for one class by
// name. Captured log messages show which files were refused, and the recorded file names show
// which ones count as loaded. The last test goes one step further, to the module object that an
// object of a loaded class receives.
class OfModulesTest : public CoreTempFolderTest {
protected:
    // A folder of the test's folder holding copies of built modules under the given names.
    CoreString folder_with(const std::string& name, const std::vector<std::pair<const char*, std::string>>& files)
    {
        // The files of one call need distinct target names: copy_file without options throws when
        // the target already exists.
        const std::string folder = temp_path(name);
        std::filesystem::create_directories(folder);
        for (const auto& file : files) std::filesystem::copy_file(file.first, folder + "/" + file.second);
        return CoreString(folder.c_str());
    }
    // Building the app loads no module from the folders: the on-demand test still finds
    // FixtureShape unregistered right after this call.
    std::unique_ptr<OfTestApp> make_app(const CoreVector<CoreString>& folders)
    {
        return std::make_unique<OfTestApp>(folders);
    }
};

TEST(OfModuleNames, ModuleFileOfAClass)
{
    // An underscore goes before each capital except a leading one, then the name is lowered. A run
    // of capitals is split letter by letter, so HDRImage gives h_d_r_image. A digit starts no new
    // word but the capital after it does, so Mesh2D gives mesh2_d.
    const struct {
        const char* cls;
        const char* file;
    } cases[] = {{"TorusMesh", "torus_mesh.so"}, {"HDRImage", "h_d_r_image.so"}, {"Mesh2D", "mesh2_d.so"},
                 {"lower", "lower.so"}};
    for (const auto& c : cases) EXPECT_EQ(OfClassFactory::get_module_file_name(c.cls), c.file);
}

TEST_F(OfModulesTest, MissingFoldersAreDroppedWithAWarning)
{
    const CoreString good = folder_with("good", {});
    const CoreString missing = temp_path_string("missing");
    // The capture has to exist before the app, because the warning is logged while the app takes
    // its folders.
    CoreLogCapture log(2);
    OfTestApp app(CoreVector<CoreString>{missing, good});
    // The missing folder is given first, so this also shows that dropping it does not end the
    // reading of the list.
    EXPECT_EQ(app.get_factory().get_classes().get_library_path().get_count(), 1u);
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"OfClassFactory.set_library_path: Couldn't find path '" +
                                                       missing + "'.\n"});
}

TEST_F(OfModulesTest, ScanLoadsEachModuleFileOnceFirstFolderFirst)
{
    // One library under three names. Only the lower-case .so name is a module to the scan; the
    // upper-case extension and the .bak ending are passed over.
    const CoreString first = folder_with("first", {{QD_OF_FIXTURE_SHAPE, "fixture_shape.so"},
                                                   {QD_OF_FIXTURE_SHAPE, "FIXTURE_UPPER.SO"},
                                                   {QD_OF_FIXTURE_SHAPE, "backup.so.bak"}});
    const CoreString second = folder_with("second", {{QD_OF_FIXTURE_SHAPE, "fixture_shape.so"}});
    auto app = make_app(CoreVector<CoreString>{first, second});
    OfClassFactory& classes = app->get_factory().get_classes();

    std::vector<std::vector<CoreString>> raised;
    // The unary plus turns the lambda into a plain function pointer. It can capture nothing for
    // that reason, so the result list travels through the data pointer.
    auto record = +[](EventObject&, const EventObject::EventInfo& info, void* data) {
        std::vector<CoreString> names;
        for (OfClass* cls : *static_cast<CoreVector<OfClass*>*>(info.get_data())) {
            names.push_back(cls->get_name());
            // Listeners run before the classes hold their library.
            EXPECT_TRUE(cls->get_dso_filename().is_empty());
        }
        // One inner list is stored per event, so the outer size tells how many modules announced
        // classes.
        static_cast<std::vector<std::vector<CoreString>>*>(data)->push_back(names);
    };
    // Connected before the scan, since the event is raised during loading.
    EventObject::connect(classes, "EVT_ID_CLASS_FACTORY_ADD_CLASS", record, &raised);

    CoreLogCapture log(2);
    classes.scan_modules();
    EXPECT_EQ(log.get_count(), 0u);
    // Four files lie in the two folders, yet a single event arrives, and it carries both classes
    // of the module together, the base first.
    EXPECT_EQ(raised, (std::vector<std::vector<CoreString>>{{"FixtureShape", "FixtureShapeBox"}}));
    OfClass* shape = classes.exists("FixtureShape");
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->get_dso_filename(), first + "/fixture_shape.so");
    // Files are recorded by bare name without folder, which is why the copy in the second folder
    // counts as loaded too.
    EXPECT_TRUE(classes.get_dso_exists("fixture_shape.so"));
    EXPECT_FALSE(classes.get_dso_exists("FIXTURE_UPPER.SO"));
    EXPECT_FALSE(classes.get_dso_exists("backup.so.bak"));
    EXPECT_EQ(shape->get_category(), "Fixtures");
    double min = 0, max = 0;
    shape->get_attribute("size")->get_numeric_range(min, max);
    EXPECT_EQ(max, 10.0);

    // The library stays open while its classes hold it.
    EXPECT_NE(shape->resolve_callback("fixture_shape_marker"), nullptr);
    // Each class of the module resolves the symbol by itself, not just the first one registered.
    EXPECT_NE(classes.exists("FixtureShapeBox")->resolve_callback("fixture_shape_marker"), nullptr);
    EXPECT_EQ(shape->resolve_callback("no_such_symbol"), nullptr);

    classes.scan_modules();  // recorded: skipped without a message
    EXPECT_EQ(log.get_count(), 0u);
    // A direct add_module reports a recorded file, while the scan passes over it silently. The
    // path in the second folder was never opened; its file name alone is enough for the refusal.
    EXPECT_FALSE(classes.add_module(second + "/fixture_shape.so"));
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"AddModule: module file '" + second +
                                                       "/fixture_shape.so' has already been loaded. Skipping...\n"});
}

TEST_F(OfModulesTest, ALibraryWithoutEntryPointIsTriedOnEveryScan)
{
    // The library without entry point has the same file name as the good one and lies in the
    // folder searched first, so it is met first.
    const CoreString first = folder_with("first", {{QD_OF_NO_ENTRY, "fixture_shape.so"}});
    const CoreString second = folder_with("second", {{QD_OF_FIXTURE_SHAPE, "fixture_shape.so"}});
    auto app = make_app(CoreVector<CoreString>{first, second});
    OfClassFactory& classes = app->get_factory().get_classes();
    const CoreString failure = "OfClassFactory.add_module: Failed to add module in '" + first + "/fixture_shape.so' library.\n";
    CoreLogCapture log(1);
    classes.scan_modules();
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{failure});
    ASSERT_TRUE(classes.exists("FixtureShape"));  // the second copy loaded
    // A failed load leaves the file name unrecorded. Otherwise the copy in the second folder would
    // have been skipped as already loaded.
    EXPECT_EQ(classes.exists("FixtureShape")->get_dso_filename(), second + "/fixture_shape.so");

    // With no good copy to fall back on, the name stays unrecorded, so two scans give the same
    // failure twice.
    auto lonely = make_app(CoreVector<CoreString>{first});
    log.clear();
    lonely->get_factory().get_classes().scan_modules();
    lonely->get_factory().get_classes().scan_modules();
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{failure, failure}));
    EXPECT_FALSE(lonely->get_factory().get_classes().get_dso_exists("fixture_shape.so"));
}

TEST_F(OfModulesTest, ClassesLoadTheirModuleOnDemand)
{
    const CoreString folder = folder_with("mods", {{QD_OF_FIXTURE_SHAPE, "fixture_shape.so"},
                                                   {QD_OF_FIXTURE_SHAPE, "unrelated_name.so"}});
    auto app = make_app(CoreVector<CoreString>{folder});
    OfClassFactory& classes = app->get_factory().get_classes();
    // The path lookup turns FixtureShape into fixture_shape.so and finds it in the folder, but
    // loads nothing, as the next check shows.
    EXPECT_EQ(classes.get_class_module_path("FixtureShape"), folder + "/fixture_shape.so");
    EXPECT_EQ(classes.exists("FixtureShape"), nullptr);  // exists never loads

    OfClass* shape = classes.get("FixtureShape");
    ASSERT_TRUE(shape);
    EXPECT_NE(classes.exists("FixtureShapeBox"), nullptr);  // the module registers all its classes

    // A module that registers other classes only: null, and the module is recorded.
    CoreLogCapture log(2);
    // The name leads to unrelated_name.so, which is loaded, but its classes are FixtureShape and
    // FixtureShapeBox, so the request still ends in null.
    EXPECT_EQ(classes.get("UnrelatedName"), nullptr);
    EXPECT_TRUE(classes.get_dso_exists("unrelated_name.so"));
    // Messages from the first request are dropped unchecked, so that the comparison below sees the
    // second request alone.
    log.clear();
    EXPECT_EQ(classes.get("UnrelatedName"), nullptr);
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"AddModule: module file '" + folder +
                                                       "/unrelated_name.so' has already been loaded. Skipping...\n"});
}

TEST_F(OfModulesTest, FolderWithOrWithoutTrailingSlash)
{
    const CoreString folder = folder_with("mods", {{QD_OF_FIXTURE_SHAPE, "fixture_shape.so"}});
    auto plain = make_app(CoreVector<CoreString>{folder});
    // The trailing slash must not end up doubled in the joined path, so both apps are held to the
    // same text.
    auto slashed = make_app(CoreVector<CoreString>{folder + "/"});
    EXPECT_EQ(plain->get_factory().get_classes().get_class_module_path("FixtureShape"), folder + "/fixture_shape.so");
    EXPECT_EQ(slashed->get_factory().get_classes().get_class_module_path("FixtureShape"), folder + "/fixture_shape.so");
    // An empty path is the answer when no folder holds the file, here missing.so.
    EXPECT_EQ(plain->get_factory().get_classes().get_class_module_path("Missing"), "");
}

TEST_F(OfModulesTest, ClassNamesNeverStepOutOfTheFolders)
{
    const CoreString folder = folder_with("mods", {{QD_OF_FIXTURE_SHAPE, "fixture_shape.so"}});
    // A loadable library is placed beside the searched folder, so mods/../outside/evil.so really
    // exists and a null result cannot come from a missing file.
    folder_with("outside", {{QD_OF_FIXTURE_SHAPE, "evil.so"}});
    auto app = make_app(CoreVector<CoreString>{folder});
    OfClassFactory& classes = app->get_factory().get_classes();
    // A separator is enough for refusal even when the name stays below the folder, as in
    // sub/FixtureShape.
    for (const char* name : {"../outside/evil", "..\\outside\\evil", "sub/FixtureShape", ".."}) {
        // A new capture for each name keeps the expected list at one message.
        CoreLogCapture log(2);
        EXPECT_EQ(classes.get(name), nullptr) << name;
        EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"OfClassFactory.get_class_module_path: Class name '" +
                                                           CoreString(name) + "' cannot name a module file.\n"})
            << name;
    }
    EXPECT_EQ(classes.get_count(), 0u);
}

TEST_F(OfModulesTest, AnEmptyClassNameIsNoClassAndNoModuleLookup)
{
    const CoreString folder = folder_with("mods", {{QD_OF_FIXTURE_SHAPE, "fixture_shape.so"}});
    auto app = make_app(CoreVector<CoreString>{folder});
    CoreLogCapture log(4);
    EXPECT_EQ(app->get_factory().get_classes().get(""), nullptr);
    // Unlike a name with a separator, an empty name is turned away without a message.
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{});
    EXPECT_EQ(app->get_factory().get_classes().get_count(), 0u);
}

TEST_F(OfModulesTest, AModuleAskingForItsOwnClassDoesNotLoadItselfAgain)
{
    const CoreString folder = folder_with("mods", {{QD_OF_LOOP_BASE, "loop_base.so"}});
    auto app = make_app(CoreVector<CoreString>{folder});
    OfClassFactory& classes = app->get_factory().get_classes();
    CoreLogCapture log(2);
    // Loading loop_base.so first registers LoopChild, whose base LoopBase is not there yet.
    // Looking for that base leads back to the same file, which is already recorded while its entry
    // point still runs, so it is refused instead of loaded again. The child fails, and LoopBase is
    // registered afterwards. The three messages below follow this order.
    OfClass* base = classes.get("LoopBase");
    ASSERT_TRUE(base);
    EXPECT_EQ(classes.exists("LoopChild"), nullptr);
    EXPECT_EQ(log.get_texts(),
              (std::vector<CoreString>{
                  "AddModule: module file '" + folder + "/loop_base.so' has already been loaded. Skipping...\n",
                  "OfClassFactory.add: Class LoopChild, failed to find declaration of base class 'LoopBase'.\n",
                  "OfClassFactory.add: Failed to create class 'LoopChild'.\n"}));
}

TEST_F(OfModulesTest, ObjectsOfModuleClassesGetModuleObjects)
{
    const CoreString folder = folder_with("mods", {{QD_OF_FIXTURE_SHAPE, "fixture_shape.so"}});
    auto app = make_app(CoreVector<CoreString>{folder});
    app->get_factory().get_classes().scan_modules();
    OfObject* box = app->get_factory().add_object("box", "FixtureShapeBox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->get_attribute_count(), 2u);  // size from the base, then extent
    ModuleObject* module = box->get_module();
    ASSERT_TRUE(module);  // made through the base's slot, taken over by init_parent_callbacks
    // The module object is made once; a later call returns the same one.
    EXPECT_EQ(box->get_module(), module);
    EXPECT_EQ(box->get_module_base(), static_cast<OfModule*>(module));
    EXPECT_EQ(module->get_object(), box);
    EXPECT_EQ(module->get_object_name(), "project://box");
    EXPECT_EQ(box->get_class().get_proto().get_module(), nullptr);  // prototypes get none
    // Neither box nor module may be used after this line.
    app->get_factory().remove_object(*box);  // the module goes with its object (ASan checks)
}

} // namespace
