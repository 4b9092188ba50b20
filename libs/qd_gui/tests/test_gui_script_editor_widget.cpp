// The script editor panel: its menus' states, the recent files, loading
// (carriage returns dropped, one undo step, unreadable files refused) and
// Save As (byte for byte, through a temporary file, failures keeping the
// old file and the modified flag), the Replace All messages, the search
// bar, the file filter and the language by name, the status bar, drops on
// a line of their own, the read-only state and the highlight preference.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "gui_controls_test_support.h"
#include "gui_menu_test_support.h"
#include "gui_modal_script_test_support.h"
#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/text_editor/gui_script_edit.h"
#include "qd_gui/text_editor/gui_script_editor_widget.h"
#include "qd_gui/text_editor/gui_text_edit_goto_line_window.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_modules/module_language.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_system/sys_filesystem.h"

namespace {

// Copies would share the children that both destroy.
static_assert(!std::is_copy_constructible_v<GuiScriptEditorWidget>);
static_assert(!std::is_copy_assignable_v<GuiScriptEditorWidget>);

// Built from pointer and length, so a zero byte inside the text would show up in a comparison
// instead of cutting the string short.
std::string str(const CoreString& s) { return std::string(s.get_data(), s.get_length()); }

// A file that cannot be opened gives an empty string, the same as an empty file, so a check that
// expects emptiness has to test for existence separately.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces whatever the file held. The stream closes when the function returns, so the bytes are
// in place before the panel opens the path.
void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Answers every message box with its default and records it.
class MessageBoxApp : public GuiApp {
public:
    MessageBoxApp() : GuiApp(0, nullptr) {}
    // Returns at once instead of waiting for a user, so an action that ends in a message box
    // cannot block the test.
    AppDialog message_box(const CoreString& message, const CoreString& title, const AppDialog& default_answer,
                          const int& style, int*, const CoreVector<CoreString>&) const override
    {
        // One string holds title, message and style, as in "Replace All Result: 1 occurrence was
        // replaced. (1)", where the last number is the style.
        calls.push_back(str(title) + ": " + str(message) + " (" + std::to_string(style) + ")");
        return default_answer;
    }
    // Mutable because message_box is const and still has to record.
    mutable std::vector<std::string> calls;
};

// Puts one panel in the base fixture's window and logs two of its events. The fixture holds a
// plain pointer and does not delete the panel: the window passed to the constructor is its parent.
class GuiScriptEditorWidgetTest : public GuiControlsTest {
protected:
    // boxes() casts the application to MessageBoxApp without a check, so the two have to be
    // changed together.
    std::unique_ptr<GuiApp> make_app() override { return std::make_unique<MessageBoxApp>(); }
    void SetUp() override
    {
        // The base set-up comes first because the panel is built on its window.
        GuiControlsTest::SetUp();
        panel = new GuiScriptEditorWidget(*window, 0, 0, 400, 300);
        // Counting starts here, so a test's totals include events raised by its own preparation,
        // not just by the step it checks.
        log.listen(*panel, {GuiEvents::s_script_editor_widget_script_modified, GuiEvents::s_script_editor_widget_save});
    }
    void TearDown() override
    {
        // Focus is given up while the editor still exists, before the base fixture takes things
        // down. The null test covers a set-up that stopped before the panel was made.
        if (panel && panel->get_editor().has_focus()) panel->get_editor().lose_focus();
        GuiControlsTest::TearDown();
    }
    GuiScriptEdit& edit() { return panel->get_editor(); }
    MessageBoxApp& boxes() { return static_cast<MessageBoxApp&>(app()); }
    // Looks the action up by its exact name, dots included ("Save As..."). The assertion leaves
    // this helper alone: with an unknown name nothing is called, the failure is recorded and the
    // calling test carries on.
    void run(const char* action)
    {
        GuiAction* a = panel->get_action(action);
        ASSERT_TRUE(a) << action;
        a->call(*panel);
    }
    // Separators come out as "---", so one comparison checks labels, order and grouping together.
    std::vector<std::string> item_names(const GuiMenu& menu)
    {
        std::vector<std::string> out;
        for (GuiMenuItem* item : menu.get_items()) out.push_back(item->is_separator() ? "---" : str(item->get_name()));
        return out;
    }
    // The cursor at a byte column of a line.
    void cursor_at(const int& line, const unsigned& column)
    {
        // Both numbers count from zero: cursor_at(4, 2) is the fifth line, third column. The line
        // is chosen first, and the second call then sets the column on whichever line the editor
        // reports as current.
        edit().goto_line(line);
        edit().set_current_line(edit().get_current_line(), column);
    }
    GuiScriptEditorWidget* panel = nullptr;
    EventLog log;
};

TEST_F(GuiScriptEditorWidgetTest, SaveIsEnabledOnlyForAModifiedWritableText)
{
    // All four combinations of the two flags; enabled is expected for modified and not read-only,
    // and for nothing else.
    const struct {
        bool modified, read_only, enabled;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
    for (const auto& c : cases) {
        // The row before may have left the editor read-only, so that is lifted before the text is
        // replaced. Resetting the flag afterwards keeps set_text itself from counting as the
        // modification.
        edit().set_read_only(false);
        edit().set_text("abc");
        edit().reset_is_text_modified();
        // Column 3 is the end of "abc", so the edit gives "abcd" and sets the modified flag the
        // way typing would.
        if (c.modified) {
            cursor_at(0, 3);
            edit().insert("d", 0, 3);
        }
        panel->set_readonly(c.read_only);
        // The item's state is worked out when the menu is shown, so the event has to come after
        // the flags are set and before the check.
        panel->get_file_menu().raise_event(GuiMenuEvents::s_menu_show);
        EXPECT_EQ(panel->get_save_item().is_enabled(), c.enabled) << c.modified << c.read_only;
    }
    panel->set_readonly(false);
    edit().insert("e", 0, 0);
    run("Save");
    EXPECT_FALSE(panel->is_script_modified());
    // Exactly one save event in the whole test: the edits and the menu openings above must not
    // raise any. The modified event is checked with a lower bound, as several edits came before.
    EXPECT_EQ(log.count(GuiEvents::s_script_editor_widget_save), 1);
    EXPECT_GE(log.count(GuiEvents::s_script_editor_widget_script_modified), 1);
}

TEST_F(GuiScriptEditorWidgetTest, TheRecentMenuListsTwentyFilesThenClearRecent)
{
    // Added from 25 down to 1, so s1.py is the newest. The menu lists the newest first and stops
    // at twenty, which leaves out s21.py to s25.py.
    for (int i = 25; i >= 1; --i) app().add_recent_script_file(("/scripts/s" + std::to_string(i) + ".py").c_str());
    panel->get_file_menu().raise_event(GuiMenuEvents::s_menu_show);
    GuiMenu& recent = panel->get_recent_menu();
    std::vector<std::string> expected;
    // A label is the position, four spaces and the file name without its folder, for example "3
    // s3.py".
    for (int i = 1; i <= 20; ++i) expected.push_back(std::to_string(i) + "    s" + std::to_string(i) + ".py");
    expected.push_back("---");
    expected.push_back("Clear Recent");
    EXPECT_EQ(item_names(recent), expected);
    EXPECT_TRUE(recent.get_parent_item()->is_enabled());
    // The label drops the folder, so the full path is kept in the item's doc text. Index 2 is the
    // third entry.
    EXPECT_EQ(str(recent.get_items()[2]->get_doc()), "/scripts/s3.py");

    // Clear Recent is the last item: twenty files, a separator and the command make 22 items, so
    // its index is 21.
    GuiMenuTestAccess::choose(recent, *recent.get_items()[recent.get_items().get_count() - 1]);
    EXPECT_EQ(app().get_recent_script_files().get_count(), 0u);
    // The submenu's entry is updated when the File menu is shown again, not by the clearing
    // itself.
    panel->get_file_menu().raise_event(GuiMenuEvents::s_menu_show);
    EXPECT_TRUE(recent.get_parent_item()->is_disabled());

    // With a file in the list, an empty history can no longer be the reason for the disabled
    // entry, so the read-only state must be.
    app().add_recent_script_file("/scripts/a.py");
    panel->set_readonly(true);
    panel->get_file_menu().raise_event(GuiMenuEvents::s_menu_show);
    EXPECT_TRUE(recent.get_parent_item()->is_disabled());
    EXPECT_TRUE(recent.get_items().is_empty());
}

TEST_F(GuiScriptEditorWidgetTest, ARecentItemOpensItsFile)
{
    CoreTempFolder folder;
    const std::string path = folder.get_file("recent.py");
    write_file(path, "print(1)\n");
    // Added first, so it ends up below the real file. Choosing item 0 must open the newest entry;
    // this one names a file the test does not create.
    app().add_recent_script_file("/nowhere/else.py");
    app().add_recent_script_file(path.c_str());
    panel->get_file_menu().raise_event(GuiMenuEvents::s_menu_show);
    GuiMenuTestAccess::choose(panel->get_recent_menu(), *panel->get_recent_menu().get_items()[0]);
    EXPECT_EQ(str(panel->get_script()), "print(1)\n");
}

TEST_F(GuiScriptEditorWidgetTest, LoadingDropsCarriageReturnsAndIsOneUndoStep)
{
    CoreTempFolder folder;
    const std::string path = folder.get_file("crlf.py");
    // Covers line ends with a carriage return, an empty line, and a carriage return with no line
    // feed. The last is dropped rather than turned into a line break, so "lone\rcr" becomes
    // "lonecr".
    write_file(path, "a = 1\r\nb = 2\r\n\r\nlone\rcr");
    // Gives undo a text to return to; with an empty editor a half-finished undo could look right.
    panel->set_script("old\ntext");
    CoreLogCapture capture;
    ASSERT_TRUE(panel->open_script(path.c_str()));
    EXPECT_EQ(str(panel->get_script()), "a = 1\nb = 2\n\nlonecr");
    EXPECT_TRUE(capture.contains(("Successfully loaded script '" + path + "'.\n").c_str(), CoreLogHandler::LEVEL_INFO));
    EXPECT_EQ(str(app().get_recent_script_files()[0]), path);
    // Loading counts as an edit, so a freshly opened script is reported as modified.
    EXPECT_TRUE(panel->is_script_modified());
    // One undo must bring back the old text. If removing the old text and inserting the new one
    // were two steps, it would stop in between.
    edit().on_edit_undo();
    EXPECT_EQ(str(panel->get_script()), "old\ntext");  // the old text whole, nothing of the loaded one
    edit().on_edit_redo();
    EXPECT_EQ(str(panel->get_script()), "a = 1\nb = 2\n\nlonecr");
}

TEST_F(GuiScriptEditorWidgetTest, UnreadableFilesAreRefusedWithTheTextKept)
{
    CoreTempFolder folder;
    // The length is given because a plain literal would end at the zero byte; all five bytes have
    // to reach the file.
    write_file(folder.get_file("zero.py"), std::string("ab\0cd", 5));
    ::mkfifo(folder.get_file("fifo").c_str(), 0600);
    // The first three are refused as not found, though the folder and the fifo exist: only a
    // regular file will do. Opening a fifo for reading normally waits for a writer, so it has to
    // be refused before that. The last is a regular file whose zero byte stops it from being taken
    // whole.
    const struct {
        std::string path, message;
    } cases[] = {
        {folder.get_file("missing.py"), "' not found.\n"},
        {folder.get_path(), "' not found.\n"},  // a folder
        {folder.get_file("fifo"), "' not found.\n"},
        {folder.get_file("zero.py"), "' could not be read whole.\n"},
    };
    panel->set_script("kept");
    for (const auto& c : cases) {
        // A new capture for each row, so a message logged for an earlier path cannot satisfy this
        // one.
        CoreLogCapture capture;
        EXPECT_FALSE(panel->open_script(c.path.c_str())) << c.path;
        EXPECT_TRUE(capture.contains(("Script Editor: Script file '" + c.path + c.message).c_str(),
                                     CoreLogHandler::LEVEL_ERROR))
            << c.path;
        EXPECT_EQ(str(panel->get_script()), "kept");
    }
    CoreLogCapture capture;
    // An empty path is refused too, but silently: false is returned and nothing is logged.
    EXPECT_FALSE(panel->open_script(""));
    EXPECT_EQ(capture.get_count(), 0u);
    // None of the refused paths may enter the recent list.
    EXPECT_EQ(app().get_recent_script_files().get_count(), 0u);
}

TEST_F(GuiScriptEditorWidgetTest, SaveAsWritesTheStrippedTextByteForByte)
{
    CoreTempFolder folder;
    const std::string path = folder.get_file("out.py");
    write_file(path, "previous");
    // Two spaces end the first line and three the second, there is an empty line, and the last
    // line has no line feed. The two escaped bytes are one accented letter in UTF-8 and must be
    // written unchanged.
    const std::string text = "def f():  \n    return '\xc3\xa9'   \n\n# end";
    panel->set_script(text.c_str());
    cursor_at(0, 0);
    edit().insert("x", 0, 0);
    CoreLogCapture capture;
    ASSERT_TRUE(panel->save_script_to_file(path.c_str()));
    // Only the spaces at line ends are gone. The empty line stays and no final line feed is added.
    EXPECT_EQ(read_file(path), "xdef f():\n    return '\xc3\xa9'\n\n# end");
    EXPECT_FALSE(panel->is_script_modified());
    EXPECT_TRUE(capture.contains(("Successfully saved script '" + path + "'.\n").c_str(), CoreLogHandler::LEVEL_INFO));
    // Saving leaves the recent list alone, unlike opening.
    EXPECT_EQ(app().get_recent_script_files().get_count(), 0u);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Compares a list of names rather than a count, so a failure prints what was left in the
    // folder.
    EXPECT_EQ(std::vector<std::string>{}, [&] {
        std::vector<std::string> left;  // no temporary stays behind
        for (const CoreString& name : SysFilesystem::get_files(folder.get_path().c_str(), true, nullptr))
            if (str(name) != "out.py") left.push_back(str(name));
        return left;
    }());
    edit().on_edit_undo();  // the stripping is a step of its own
    // One undo returns the five stripped spaces but keeps the typed "x", so the stripping is not
    // merged with the edit before it.
    EXPECT_EQ(str(panel->get_script()), "x" + text);
}

// Every legal name saves: the temporary file borrows only what fits of it.
TEST_F(GuiScriptEditorWidgetTest, LongLegalFileName)
{
    CoreTempFolder folder;
    panel->set_script("print(1)");
    // The names are 250 and 255 bytes long with the extension. 255 is the usual limit for one name
    // on Linux, so a temporary name made by adding a suffix to the second would be refused.
    for (const std::string& name : {std::string(247, 's') + ".py", std::string(252, 's') + ".py"}) {
        SCOPED_TRACE(name.size());
        const std::string path = folder.get_file(name);
        ASSERT_TRUE(panel->save_script_to_file(path.c_str()));
        EXPECT_EQ(read_file(path), "print(1)");
        EXPECT_EQ(SysFilesystem::get_files(folder.get_path().c_str(), true, nullptr).get_count(), 1u);
        // Emptied for the next round, whose count of one file would otherwise include this one.
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

TEST_F(GuiScriptEditorWidgetTest, AFailedSaveKeepsTheOldFileAndTheModifiedFlag)
{
    CoreTempFolder folder;
    const std::string path = folder.get_file("kept.py");
    write_file(path, "old contents");
    // With the inserted letter the script is 4097 bytes, far beyond the 16-byte limit set below.
    panel->set_script(std::string(4096, 'z').c_str());
    edit().insert("y", 0, 0);
    // A disk that fills up: writes past 16 bytes fail.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the file size limit raises this signal, which ends the process by default. When it
    // is ignored, the write fails with an error the panel can handle.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
    // special rights.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, because the limit covers the whole process, test
    // output to files included. Limit and signal handler are restored before the first expectation
    // runs.
    bool saved_ok = true;
    {
        CoreLogCapture capture;
        saved_ok = panel->save_script_to_file(path.c_str());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_TRUE(capture.contains(("Error saved script '" + path + "'.\n").c_str(), CoreLogHandler::LEVEL_ERROR));
    }
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(read_file(path), "old contents");
    EXPECT_TRUE(panel->is_script_modified());
    // One file in the folder: the old one, with no partly written temporary beside it.
    EXPECT_EQ(SysFilesystem::get_files(folder.get_path().c_str(), true, nullptr).get_count(), 1u);

    // A folder in the target's place stays a folder.
    const std::string dir = folder.get_file("dir");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    EXPECT_FALSE(panel->save_script_to_file(dir.c_str()));
    EXPECT_TRUE(SysFilesystem::folder_exists(dir.c_str()));
    EXPECT_TRUE(panel->is_script_modified());
}

TEST_F(GuiScriptEditorWidgetTest, OpenAndSaveAsGoThroughTheFileDialogs)
{
    CoreTempFolder folder;
    const std::string path = folder.get_file("chosen.py");
    app().set_file_browser_mode(1);  // the toolkit's browser, driven below
    GuiFileBrowser& browser = app().get_file_browser();
    std::string title;
    bool panel_enabled = true;
    // Prepares the answer to the next dialog. The step waits until the browser is running and
    // shown, notes its title and the panel's state at that moment, then acts. "act" is captured by
    // copy because the parameter is gone by the time the step runs. The caller has to keep the
    // returned script until the action is over.
    auto answer = [&](std::function<void()> act) {
        auto script = std::make_unique<ModalScript>(app(), [&] { browser.hide(); });
        script->then([&] { return browser.is_running() && browser.is_shown(); }).then([&, act] {
            title = str(browser.get_title());
            panel_enabled = panel->is_enabled();
            act();
            return true;
        });
        script->start();
        return script;
    };
    panel->set_script("saved = 1");
    edit().insert("#", 0, 0);
    {
        // The script is started before the action, since the dialog has to be answered while run()
        // is still inside it. That is why finished() can be checked right after.
        auto script = answer([&] { browser.hide(); });  // cancelled: nothing written
        run("Save As...");
        EXPECT_TRUE(script->finished());
    }
    EXPECT_EQ(title, "Save script as...");
    // The panel was disabled while the dialog was open, and is enabled again afterwards even
    // though it was cancelled.
    EXPECT_FALSE(panel_enabled);
    EXPECT_TRUE(panel->is_enabled());
    EXPECT_FALSE(SysFilesystem::file_exists(path.c_str()));
    EXPECT_TRUE(panel->is_script_modified());
    {
        auto script = answer([&] { browser.get_file_browser_widget().valid_selection(path.c_str()); });
        run("Save As...");
        EXPECT_TRUE(script->finished());
    }
    EXPECT_EQ(read_file(path), "#saved = 1");
    EXPECT_FALSE(panel->is_script_modified());
    EXPECT_TRUE(panel->is_enabled());

    // Different text, so the check after Open shows that the contents came from the file.
    panel->set_script("other");
    {
        auto script = answer([&] { browser.get_file_browser_widget().valid_selection(path.c_str()); });
        run("Open...");
        EXPECT_TRUE(script->finished());
    }
    EXPECT_EQ(title, "Open script...");
    EXPECT_EQ(str(panel->get_script()), "#saved = 1");
    EXPECT_EQ(str(app().get_recent_script_files()[0]), path);
}

TEST_F(GuiScriptEditorWidgetTest, ReplaceAllReportsTheCountInSingularOrPlural)
{
    // The plural starts above one, so zero takes the singular wording. "a" occurs zero, one and
    // three times in the texts.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"none here", "Replace All Result: 0 occurrence was replaced. (1)"},
        {"one a", "Replace All Result: 1 occurrence was replaced. (1)"},
        {"a a a", "Replace All Result: 3 occurrences were replaced. (1)"},
    };
    panel->show_search_panel(true, GuiSearchWidget::MODE_SEARCH_REPLACE, false);
    for (const auto& c : cases) {
        panel->set_script(c.text);
        panel->get_search_bar().set_source_text("a");
        panel->get_search_bar().set_replace_text("b");
        // Keeps the comparison to the one box this row raises.
        boxes().calls.clear();
        panel->get_search_bar().raise_event(GuiEvents::s_search_replace_all);
        EXPECT_EQ(boxes().calls, std::vector<std::string>{c.message}) << c.text;
    }
}

TEST_F(GuiScriptEditorWidgetTest, FindAndSearchAndReplaceOpenTheBarFromTheSelection)
{
    panel->set_script("alpha beta");
    // The toolbar's lower edge. The editor starts below it by the height of the bar: 60 for
    // searching, 75 with the replace field.
    const int bar_top = panel->get_view_y() + panel->get_toolbar()->get_height();
    edit().select_all();
    run("Find...");
    EXPECT_TRUE(panel->is_search_bar_shown());
    EXPECT_EQ(str(panel->get_search_bar().get_source_text()), "alpha beta");
    EXPECT_EQ(panel->get_search_bar().get_height(), 60);
    EXPECT_EQ(edit().get_y(), bar_top + 60);
    EXPECT_TRUE(panel->get_search_toggle().get_value());
    EXPECT_FALSE(panel->get_replace_toggle().get_value());

    run("Search And Replace...");
    EXPECT_EQ(panel->get_search_bar().get_height(), 75);
    EXPECT_EQ(panel->get_search_bar().get_mode(), GuiSearchWidget::MODE_SEARCH_REPLACE);
    EXPECT_EQ(edit().get_y(), bar_top + 75);
    EXPECT_TRUE(panel->get_replace_toggle().get_value());
    EXPECT_FALSE(panel->get_search_toggle().get_value());

    // Clicking the set toggle hides the bar.
    panel->get_replace_toggle().set_value(false);
    panel->get_replace_toggle().raise_event(GuiEvents::s_check_button_click);
    EXPECT_FALSE(panel->is_search_bar_shown());
    EXPECT_FALSE(panel->get_search_bar().is_shown());
    // Without the bar the editor starts one pixel above the toolbar's lower edge. The extra one in
    // the height makes up for it, so the editor still ends where the status bar begins.
    EXPECT_EQ(edit().get_y(), bar_top - 1);
    EXPECT_EQ(edit().get_height(), panel->get_view_height() + 1 - panel->get_toolbar()->get_height() -
                                        panel->get_status_bar().get_height());
}

TEST_F(GuiScriptEditorWidgetTest, TheFilterAndTheLanguageComeFromTheNamedEngineOrLanguage)
{
    CoreVector<CoreString> extensions;
    extensions.add("PY");
    extensions.add("pyw");
    // The static function joins the extensions as given, capitals included, and an empty list
    // gives an empty filter rather than a pattern with nothing in it.
    EXPECT_EQ(str(GuiScriptEditorWidget::get_filter_from_extension(extensions)), "Known Files\t*.{PY,pyw}");
    EXPECT_EQ(str(GuiScriptEditorWidget::get_filter_from_extension(CoreVector<CoreString>())), "");

    OfObjectFactory& factory = app().get_factory();
    register_module_test_classes(factory.get_classes());
    OfObject* object = factory.get_root().add_object("python", "TestLanguage", 0, 0);
    ASSERT_TRUE(object);
    auto* language = dynamic_cast<ModuleLanguage*>(object->get_module());
    ASSERT_TRUE(language);
    language->set_extensions(extensions);
    panel->set_module_scripting("TestLanguage");
    // "PY" comes out as "py" here: on the way through the language the extensions are lower-cased.
    EXPECT_EQ(str(panel->get_file_filter()), "Known Files\t*.{py,pyw}");
    EXPECT_EQ(edit().get_language(), language);

    // The same name again rebuilds nothing.
    language->set_extensions(CoreVector<CoreString>());
    panel->set_module_scripting("TestLanguage");
    EXPECT_EQ(str(panel->get_file_filter()), "Known Files\t*.{py,pyw}");

    // An engine's name in another case and with punctuation finds the engine's language.
    auto* engine = dynamic_cast<TestScriptingEngine*>(app().get_scripting_engine_object("TestScripting")->get_module());
    ASSERT_TRUE(engine);
    ModuleLanguage engine_language;
    CoreVector<CoreString> lua;
    lua.add("Lua");
    engine_language.set_extensions(lua);
    engine->set_language(&engine_language);
    for (const char* name : {"test-scripting", "TESTSCRIPTING"}) {
        // Another name in between makes each round do a real lookup, so the language left by the
        // round before cannot pass for a match.
        panel->set_module_scripting("none");
        panel->set_module_scripting(name);
        EXPECT_EQ(edit().get_language(), &engine_language) << name;
        EXPECT_EQ(str(panel->get_file_filter()), "Known Files\t*.{lua}") << name;
    }
    // An unknown name clears both language and filter instead of keeping the last ones found.
    panel->set_module_scripting("no such thing");
    EXPECT_EQ(edit().get_language(), nullptr);
    EXPECT_EQ(str(panel->get_file_filter()), "");
    edit().set_module(static_cast<ModuleLanguage*>(nullptr));
}

TEST_F(GuiScriptEditorWidgetTest, TheStatusBarShowsTheLastCursorReportCountedFromOne)
{
    GuiRecordingDc dc(panel->get_status_bar());
    // Clears the recording first, so the result holds the texts of a single draw, in drawing
    // order.
    auto drawn = [&] {
        dc.clear();
        panel->get_status_bar().draw(dc);
        std::vector<std::string> out;
        for (const auto& op : dc.texts()) out.push_back(op.text);
        return out;
    };
    // Before the first cursor report there are dashes for line and column, and a line count of
    // zero.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"Ln: -", "Col: -", "Lines: 0"}));
    panel->set_script("1\n2\n3\n4\nabcdef\n6");
    cursor_at(4, 2);
    GuiRecordingDc edit_dc(edit());
    edit().draw(edit_dc);  // every draw reports the cursor
    EXPECT_EQ(drawn(), (std::vector<std::string>{"Ln: 5", "Col: 3", "Lines: 6"}));
    // Line and column are shown one higher, so 0 and 9 become 1 and 10, while the count is shown
    // as it is.
    uint32_t line = 0, column = 9, count = 1;
    panel->set_status_bar_infos(line, column, count);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"Ln: 1", "Col: 10", "Lines: 1"}));
}

CoreString drop_text(GuiWidget&, bool) { return "dropped"; }

TEST_F(GuiScriptEditorWidgetTest, DropsOnTheirOwnLineGoAfterALineEndOrAboveTheLine)
{
    show();
    panel->show();
    panel->set_script("first line\nsecond");
    panel->enable_dnd(&drop_text, true);
    EXPECT_EQ(panel->process_event(GuiEvents::s_dnd_enter), 0);  // nothing of the scene is dragged
    const int line_height = edit().get_text_line_height();
    // Far right of the first line: its end.
    point(edit().get_x() + edit().get_width() - 30, edit().get_y() + line_height / 2 + 1);
    EXPECT_EQ(panel->on_dnd_release(), 1);
    EXPECT_EQ(str(panel->get_script()), "first line\ndropped\nsecond");
    // Inside the third line ("second"), near its start.
    point(edit().get_x() + 60, edit().get_y() + 2 * line_height + line_height / 2 + 1);
    EXPECT_EQ(panel->on_dnd_release(), 1);
    EXPECT_EQ(str(panel->get_script()), "first line\ndropped\ndropped\nsecond");
}

TEST_F(GuiScriptEditorWidgetTest, GotoLineOpensTheWindowCentredOnThePanelAndMovesTheCursor)
{
    show();
    panel->resize(20, 10, 360, 280);
    panel->set_script("1\n2\n3\n4");
    const GuiWindow* top = app().get_top_window();
    ASSERT_TRUE(top);
    Fl::e_keysym = 'g';  // the window closes on any event while the last key is Escape
    Fl::e_state = FL_CTRL;
    run("Goto Line");
    GuiTextEditGotoLineWindow* go = nullptr;
    // A window already marked as destroyed can still be in the list, so such a one is passed over.
    for (GuiWindow* w : app().get_top_windows())
        if (auto* g = dynamic_cast<GuiTextEditGotoLineWindow*>(w); g && !g->is_destroyed()) go = g;
    ASSERT_TRUE(go);
    // The window is 400 by 72. Across, (360 - 400) / 2 is -20, which cancels the panel's offset of
    // 20; down, 10 + (280 - 72) / 2 gives 114.
    EXPECT_EQ(go->get_x(), top->get_x() + 20 + (360 - 400) / 2);
    EXPECT_EQ(go->get_y(), top->get_y() + 10 + (280 - 72) / 2);
    EXPECT_EQ(str(go->get_line_field().get_label()), "Line (1 - 4)");
    go->get_line_field().set_text("3", false);
    go->get_ok_button().raise_event(GuiEvents::s_push_button_click);
    unsigned line = 0, column = 0, count = 0;
    edit().get_infos(line, column, count);
    // The user types lines counted from one and the editor reports them from zero, so 3 becomes 2.
    EXPECT_EQ(line, 2u);
    EXPECT_TRUE(pump_deletions());
}

TEST_F(GuiScriptEditorWidgetTest, ReadOnlyHidesTheBarAndDisablesTogglesBarAndMenus)
{
    // The bar is opened first so that the read-only state has something to hide and a set toggle
    // to clear.
    run("Find...");
    ASSERT_TRUE(panel->is_search_bar_shown());
    panel->set_readonly(true);
    EXPECT_TRUE(panel->is_readonly());
    EXPECT_FALSE(panel->is_search_bar_shown());
    EXPECT_FALSE(panel->get_search_toggle().get_value());
    EXPECT_FALSE(panel->get_replace_toggle().get_value());
    EXPECT_FALSE(panel->get_search_toggle().is_enabled());
    EXPECT_FALSE(panel->get_replace_toggle().is_enabled());
    EXPECT_FALSE(panel->get_search_bar().is_enabled());
    EXPECT_FALSE(panel->get_top_toolbar().is_enabled());
    panel->set_readonly(false);
    EXPECT_TRUE(panel->get_search_toggle().is_enabled());
    EXPECT_TRUE(panel->get_top_toolbar().is_enabled());
}

TEST_F(GuiScriptEditorWidgetTest, HighlightWordFollowsAndStoresTheScriptingPreference)
{
    AppPreferences& preferences = app().get_preferences();
    EXPECT_TRUE(edit().is_highlighted_word_auto_mode());  // the default preference is on
    // The open editor follows the change without any call on the panel.
    preferences.set_bool_value("scripting", "highlight_words_on_cursor", false);
    EXPECT_FALSE(edit().is_highlighted_word_auto_mode());
    panel->get_view_menu().raise_event(GuiMenuEvents::s_menu_show);
    EXPECT_FALSE(panel->get_highlight_word_item().is_checked());
    // Choosing the item changes both the editor's mode and the stored preference.
    GuiMenuTestAccess::choose(panel->get_view_menu(), panel->get_highlight_word_item());
    EXPECT_TRUE(edit().is_highlighted_word_auto_mode());
    EXPECT_TRUE(preferences.get_bool_value("scripting", "highlight_words_on_cursor"));

    // A panel made now reads the preference.
    preferences.set_bool_value("scripting", "highlight_words_on_cursor", false);
    auto* other = new GuiScriptEditorWidget(*window, 0, 0, 200, 200);
    EXPECT_FALSE(other->get_editor().is_highlighted_word_auto_mode());
}

}  // namespace
