// The host's run loop (start, wait until stopping, quit), one FLTK check,
// the run-state flags, a new project, statistics and the folders handed out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qd_application/app_object.h"
#include "qd_application/app_preferences.h"
#include "qd_application/testing/app_fltk_pump.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_statistic.h"

namespace {

// Checks how the run loop of an AppObject starts, waits and ends, what a new project clears and
// keeps, and which figures and folders the application gives out. LoopApp records the order of the
// three loop hooks, while timer callbacks get their state through a data pointer.
// AppObjectProjectsTest writes small project files and loads them into one application, so
// anything left over from the first project would show in the second.
class LoopApp : public AppObject {
public:
    void on_start() override { calls.push_back("start"); }
    void on_wait(unsigned int milliseconds) override
    {
        // Unlike the other two hooks, which only record, this one goes on to the base class, so
        // the loop still does its normal waiting.
        calls.push_back("wait");
        AppObject::on_wait(milliseconds);
    }
    void on_quit() override { calls.push_back("quit"); }
    std::vector<std::string> calls;
};

// The timer keeps a plain pointer to this state, so it has to outlive the last run of tick.
struct Ticks {
    AppObject* app;
    int runs = 0;
};

// A timer runs once unless its callback asks for more. Runs 1 and 2 ask for a repeat; run 3 calls
// quit instead, so none of these timers is left pending when the loop ends.
void tick(void* data)
{
    Ticks& t = *static_cast<Ticks*>(data);
    if (++t.runs == 3) t.app->quit();
    else t.app->repeat_timer(1, &tick, &t);
}

TEST(AppObjectRunLoop, QuitFromATimerEndsTheLoop)
{
    LoopApp app;
    Ticks ticks{&app};
    app.add_timer(0, &tick, &ticks, true);
    EXPECT_FALSE(app.is_stopping());
    app.run(50);
    EXPECT_TRUE(app.is_stopping());
    EXPECT_EQ(ticks.runs, 3);
    // The number of waits depends on timing, so only a lower bound is checked: start, at least one
    // wait, quit. The assertion also guarantees that front and back have something to read.
    ASSERT_GE(app.calls.size(), 3u);
    EXPECT_EQ(app.calls.front(), "start");
    EXPECT_EQ(app.calls.back(), "quit");
    for (size_t i = 1; i + 1 < app.calls.size(); ++i) EXPECT_EQ(app.calls[i], "wait");

    // Stopped already: start and quit, no wait.
    LoopApp stopped;
    stopped.set_stopping(true);
    stopped.run();
    EXPECT_EQ(stopped.calls, (std::vector<std::string>{"start", "quit"}));
}

void count(void* data) { ++*static_cast<int*>(data); }

TEST(AppObjectRunLoop, OneCheckRunsWhatIsDueAndFlagsAreSettable)
{
    AppObject app;
    int runs = 0;
    app.add_timer(0, &count, &runs, true);
    app.check_for_events();
    EXPECT_EQ(runs, 1);
    // The second check must find nothing due: the timer ran once and count did not ask for a
    // repeat.
    app.check_for_events();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(app.is_quick_check());
    EXPECT_FALSE(app.is_quick_check_forced());
    app.set_quick_check(true);
    app.set_quick_check_forced(true);
    EXPECT_TRUE(app.is_quick_check() && app.is_quick_check_forced());
}

TEST(AppObjectRunLoop, NewProjectEmptiesTheScene)
{
    AppObject app;
    OfObjectFactory& factory = app.get_factory();
    factory.get_classes().add("Thing", "", 0);
    OfContext* a = factory.get_root().add_context("a", nullptr);
    // The object is made through a command so that there is an undo step to lose. Without the
    // check that undo is available, the check after new_project that it is not would prove
    // nothing.
    ASSERT_NE(app.get_builtin_commands().create_object("rock", "Thing", "global", a->get_full_name(), nullptr), nullptr);
    ASSERT_TRUE(app.get_command_manager().is_undoable());
    // This removes the context that the pointer a refers to, so the checks below look it up by
    // path. A default context must exist afterwards, although the scene is otherwise new.
    app.new_project();
    EXPECT_EQ(factory.item_exists("project://a"), nullptr);
    EXPECT_NE(factory.item_exists("project://default"), nullptr);
    EXPECT_FALSE(app.get_command_manager().is_undoable());
    EXPECT_TRUE(app.get_selection().get_is_slot_selection_empty("global"));
}

// Projects that declare $SHOT and read it in a file path, as File > Open
// loads them one after the other.
class AppObjectProjectsTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on the
    // folder and the Plate class. The variables are set up before vars() is used, as that helper
    // dereferences the result of find_vars without testing it.
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.is_valid());
        factory().get_classes().add_from_cid("class \"Generic\"");
        factory().init_vars();
        OfClass* plate = factory().get_classes().add_from_cid("class \"Plate\"");
        ASSERT_NE(plate, nullptr);
        plate->add_attribute("path", OfAttr::TYPE_FILE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        // Starts at 8. A test below sets it to 32 and expects that value to outlast a new project.
        m_app.get_preferences().add_long("rendering", "samples", 8, nullptr, nullptr, "");
    }
    OfObjectFactory& factory() { return m_app.get_factory(); }
    OfVars& vars() { return *factory().find_vars(); }
    // Writes a project with these variables and a plate "shots/NAME" whose
    // path is "$SHOT/NAME.exr", and loads it.
    bool load(const std::string& name, const std::string& variables)
    {
        const std::string file = m_temp.get_file(name + ".project");
        // Each line in the variables argument has to bring its own indentation and line break. For
        // "first" the file gets the variables block, then the context "shots" with a plate named
        // "first" whose path is "$SHOT/first.exr".
        const std::string text = "variables {\n    variables {\n" + variables + "    }\n}\n"
                                 "Context \"shots\" {\n    Plate { name \"" + name + "\" path \"$SHOT/" + name +
                                 ".exr\" }\n}\n";
        if (!write_file(file, text)) return false;
        OfSerialOptions options(m_app, OfSerialOptions::MODE_DEFAULT);
        // The loader reports its counts through these. They are dropped, as the tests look at the
        // loaded items instead.
        unsigned int objects = 0, contexts = 0;
        return factory().load_project(CoreString(file.c_str()), options, objects, contexts, nullptr);
    }
    // Gives the path as read from the attribute, with variables replaced: "$SHOT/first.exr" reads
    // as "010/first.exr" when SHOT is "010". A missing plate gives a marker text, so the
    // comparison fails with a readable message instead of a null pointer being followed.
    CoreString path_of(const char* object)
    {
        OfObject* plate = factory().object_exists(CoreString("project://shots/") + object);
        return plate ? plate->get_attribute("path")->get_string() : CoreString("(no object)");
    }

    AppObject m_app;
    CoreTempFolder m_temp;
};

TEST_F(AppObjectProjectsTest, TheNextProjectDeclaresItsOwnVariablesAndItsPathsReadThem)
{
    ASSERT_TRUE(load("first", "        SHOT \"string\" \"010\"\n        TAKE \"string\" \"3\"\n"));
    EXPECT_EQ(path_of("first"), "010/first.exr");
    m_app.new_project();
    // Starts after new_project, so only messages from the second load are caught. The empty list
    // expected below means that declaring SHOT again brings no complaint about the first project's
    // SHOT.
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    ASSERT_TRUE(load("second", "        SHOT \"string\" \"020\"\n"));
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{});
    EXPECT_EQ(path_of("second"), "020/second.exr");
    ASSERT_NE(vars().get("SHOT"), nullptr);
    EXPECT_EQ(vars().get("SHOT")->get_string(0), "020");
    EXPECT_EQ(vars().get("TAKE"), nullptr);  // the first project's own
}

TEST_F(AppObjectProjectsTest, ANewProjectDropsTheCustomVariablesAndKeepsTheBuiltInOnesAndThePreferences)
{
    ASSERT_TRUE(load("first", "        SHOT \"string\" \"010\"\n"));
    ASSERT_NE(vars().get("SHOT"), nullptr);
    const unsigned int builtins = vars().get_count(OfVars::TYPE_BUILTIN);
    // Guards the comparison after new_project, which would also hold for 0 and 0 if there were no
    // built-in variables at all.
    ASSERT_GT(builtins, 0u);
    ASSERT_NE(vars().get("F"), nullptr);
    // The same pointer is read again after new_project, so the preference item itself has to
    // survive, not just its value.
    AppItemPreferences* samples = m_app.get_preferences().get_item("rendering", "samples");
    ASSERT_NE(samples, nullptr);
    samples->set_long_value(32);
    OfObject* rendering = m_app.get_preferences().get_object_category_from_vars("rendering");
    ASSERT_NE(rendering, nullptr);
    // The address is kept because the check is about identity: new_project has to keep this
    // context, and the "rendering" object above, rather than make new ones with the same names.
    const OfContext* default_context = &factory().get_default();

    m_app.new_project();
    EXPECT_EQ(factory().item_exists("project://shots"), nullptr);
    EXPECT_EQ(&factory().get_default(), default_context);
    EXPECT_EQ(vars().get("SHOT"), nullptr);
    EXPECT_EQ(vars().get_count(OfVars::TYPE_CUSTOM), 0u);
    EXPECT_EQ(vars().get_count(OfVars::TYPE_BUILTIN), builtins);
    EXPECT_NE(vars().get("F"), nullptr);
    EXPECT_EQ(m_app.get_preferences().get_object_category_from_vars("rendering"), rendering);
    EXPECT_EQ(samples->get_long_value(), 32);
    // The preference can also be read through an attribute among the variables. Both have to give
    // 32; an 8 here would mean that the variables went back to the starting value.
    ASSERT_NE(samples->get_item_attribute_from_vars(), nullptr);
    EXPECT_EQ(samples->get_item_attribute_from_vars()->get_long(), 32);
}

TEST(AppObjectRunLoop, StatisticsAndFolders)
{
    AppObject app;
    app.get_factory().get_classes().add("Thing", "", 0);
    app.get_factory().add_object("rock", "Thing");
    SysStatistic statistic;
    app.get_statistics(statistic);
    EXPECT_GE(statistic.scene.object_count, 1u);
    EXPECT_GT(statistic.application.core, 0u);

    CoreTempFolder temp;
    ASSERT_TRUE(temp.is_valid());
    const char* saved_tmp = std::getenv("TMPDIR");
    // Copied before the variable is changed, since setenv may invalidate the text that getenv
    // returned. From here on saved_tmp only tells whether the variable was set, so that an unset
    // one is unset again rather than left empty.
    const std::string kept_tmp = saved_tmp ? saved_tmp : "";
    // The application already exists at this point, yet its folder is expected under the new
    // value, so TMPDIR must not be fixed when the application is built.
    setenv("TMPDIR", temp.get_path().c_str(), 1);
    CoreString folder;
    EXPECT_TRUE(app.request_temp_sub_folder("renders", folder));
    // In a private folder of its own under TMPDIR, never TMPDIR/renders.
    EXPECT_TRUE(folder.begins_with(CoreString(temp.get_path().c_str())));
    EXPECT_TRUE(folder.ends_with("/renders/"));
    EXPECT_NE(folder, CoreString((temp.get_path() + "renders/").c_str()));
    EXPECT_TRUE(SysFilesystem::folder_exists(folder));
    EXPECT_FALSE(app.request_temp_sub_folder("../escape", folder));
    EXPECT_FALSE(app.request_temp_sub_folder("", folder));
    if (saved_tmp) setenv("TMPDIR", kept_tmp.c_str(), 1);
    else unsetenv("TMPDIR");

    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string kept_xdg = saved_xdg ? saved_xdg : "";
    setenv("XDG_CONFIG_HOME", "/tmp/config-home/", 1);
    // An application without a name uses "qd" as the last part of its preferences path.
    const CoreString name = app.get_name().is_empty() ? CoreString("qd") : app.get_name();
    // The value set above ends in a slash, which must not be doubled: with the name "qd" the
    // result is "/tmp/config-home/qd/".
    EXPECT_EQ(app.get_config().get_app_prefs_path(), CoreString("/tmp/config-home/") + name + "/");
    // With this variable gone, the path falls back to the .config folder under HOME.
    unsetenv("XDG_CONFIG_HOME");
    const CoreString with_home = app.get_config().get_app_prefs_path();
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    EXPECT_EQ(with_home, CoreString((home + "/.config/").c_str()) + name + "/");
    // Needs no else branch, because the variable has already been unset above.
    if (saved_xdg) setenv("XDG_CONFIG_HOME", kept_xdg.c_str(), 1);
}

}  // namespace
