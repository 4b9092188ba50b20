// The toolkit's file browser: its file types, the accept rules of each
// mode (with the overwrite and read-only questions answered by script),
// the back and forward history and new folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "qd_appcore/app_dialog.h"
#include "qd_base/testing/core_read_only.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/gui_file_browser_path_field.h"
#include "qd_gui/browsers/gui_file_browser_spreadsheet.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/fields/gui_search_field.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_filesystem.h"
#include "gui_modal_script_test_support.h"

// The tests operate the file browser without a mouse: this class forwards to the widget's own
// steps and button states, and the fixture points the application's browser at a fresh temporary
// folder in save mode. A test sets mode, file type and name, then accepts through accept_with,
// which answers the modal questions from a script. The outcome is read from get_value and
// get_filename. The last accepted folder is static, so it outlives a single browser and matters to
// the tests that open ".".
class GuiFileBrowserTestAccess {
public:
    static void ok(GuiFileBrowserWidget& w) { w.ok_button(); }
    static bool back(GuiFileBrowserWidget& w) { return w.go_navigation_back(); }
    static void forward(GuiFileBrowserWidget& w) { w.go_navigation_forward(); }
    static void create_folder(GuiFileBrowserWidget& w) { w.on_create_button(*w.m_create_button, "", nullptr); }
    static bool back_enabled(const GuiFileBrowserWidget& w) { return w.m_back_button->is_enabled(); }
    static bool next_enabled(const GuiFileBrowserWidget& w) { return w.m_next_button->is_enabled(); }
    static bool accept_enabled(const GuiFileBrowserWidget& w) { return w.m_accept_button->is_enabled(); }
};

namespace {

using A = GuiFileBrowserTestAccess;

// Gives a std::string, so that the checks compare and print the text itself.
std::string str(const CoreString& s) { return s.get_data(); }

std::vector<std::string> strs(const CoreVector<CoreString>& list)
{
    std::vector<std::string> out;
    for (const CoreString& s : list) out.push_back(str(s));
    return out;
}

GuiMessageBox* shown_box(GuiFileBrowser& browser)
{
    for (GuiWindow* w : browser.get_subwindows())
        if (auto* box = dynamic_cast<GuiMessageBox*>(w); box && box->is_shown()) return box;
    return nullptr;
}

class GuiFileBrowserTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        ASSERT_TRUE(temp.is_valid());
        dir = temp.get_path();
        // The browser belongs to the application. Mode, filters and folder are set explicitly so
        // that the tests do not depend on its defaults.
        browser = &app().get_file_browser();
        widget().set_mode(MODE_SAVE_FILE);
        widget().set_filters("");
        ASSERT_TRUE(widget().set_directory(dir.c_str(), true));
    }
    GuiFileBrowserWidget& widget() { return browser->get_file_browser_widget(); }
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the next line looks at it.
    void touch(const std::string& name) { std::ofstream(dir + name) << "x"; }
    // Runs ok_button with the questions it asks answered in turn by the
    // keys given (Return or Escape); records their titles and texts.
    void accept_with(const std::vector<int>& keys)
    {
        questions.clear();
        // This callback closes a box that is still open; a question left unanswered would keep
        // ok_button inside its modal loop.
        ModalScript script(app(), [this] {
            if (GuiMessageBox* box = shown_box(*browser)) box->hide();
        });
        for (int key : keys)
            script.then([this, key] {
                GuiMessageBox* box = shown_box(*browser);
                // With no box open the step reports false, and neither records anything nor uses
                // up the key.
                if (!box) return false;
                // Title and text are taken before the key is sent, because the key closes the box.
                questions.push_back(str(box->get_title()) + "|" + str(box->get_message()));
                send_key(*box, key);
                return true;
            });
        // The script has to be running before ok_button is called, as that call does not return
        // while a question is open.
        script.start();
        A::ok(widget());
        // Every key must have met its question, so asking fewer than expected fails. With no keys
        // there is no step to finish.
        EXPECT_TRUE(keys.empty() || script.finished());
        EXPECT_EQ(shown_box(*browser), nullptr);
    }

    CoreTempFolder temp;
    std::string dir;  // with the closing "/"
    GuiFileBrowser* browser = nullptr;
    std::vector<std::string> questions;
};

TEST_F(GuiFileBrowserTest, FileTypesAndTheirPatterns)
{
    // A tab parts the label from the pattern, and text without one serves as both. Braces hold
    // several patterns: "*.{exr,png}" gives "exr" and "png". A lone "*" yields an empty pattern
    // list, and "All Files" is added after the given types.
    const struct {
        const char* text;
        std::vector<std::string> labels;
        std::vector<std::string> first_patterns;
    } cases[] = {
        {"", {"All Files (*.*)"}, {"*"}},
        {"Images\t*.{exr,png}", {"Images (*.exr;*.png)", "All Files (*.*)"}, {"exr", "png"}},
        {"Any\t*", {"Any ()", "All Files (*.*)"}, {}},
        {"*.txt", {"*.txt (*.txt)", "All Files (*.*)"}, {"txt"}},
    };
    for (const auto& c : cases) {
        widget().set_filters(c.text);
        EXPECT_EQ(strs(widget().get_filter_labels()), c.labels) << c.text;
        EXPECT_EQ(widget().get_selected_filter_index(), 0) << c.text;
        EXPECT_EQ(strs(widget().get_current_filters()), c.first_patterns) << c.text;
    }
    widget().set_filters("Images\t*.{exr,png}\nProjects\t*.project");
    // The two given types and "All Files" have indexes 0 to 2, so -1 and 3 lie just outside and
    // leave the first type selected.
    for (int index : {-1, 3, 1, 0}) {
        widget().set_selected_filter_index(index);
        EXPECT_EQ(widget().get_selected_filter_index(), index == 1 ? 1 : 0) << index;
    }
}

TEST_F(GuiFileBrowserTest, SaveAddsTheFirstPatternOfTheChosenTypeWhenTheExtensionDiffers)
{
    widget().set_filters("Projects\t*.project\nImages\t*.{exr,png}");
    // Only the first pattern of a type counts: "shot.png" becomes "shot.png.exr" under Images,
    // although png is in that type too. A name that already ends in the first pattern stays as it
    // is, and "All Files" adds nothing.
    const struct {
        int type;
        const char* typed;
        std::string expected;
    } cases[] = {
        {0, "shot", "shot.project"},
        {0, "shot.project", "shot.project"},
        {2, "shot", "shot"},  // all files
        {1, "shot.png", "shot.png.exr"},
    };
    for (const auto& c : cases) {
        widget().set_selected_filter_index(c.type);
        widget().set_filename(c.typed);
        accept_with({});
        EXPECT_EQ(widget().get_value(), GuiFileBrowserWidget::VALUE_ACCEPTED) << c.typed;
        EXPECT_EQ(str(widget().get_filename()), dir + c.expected) << c.typed;
        // The value is ACCEPTED at this point, so the widget is initialised again before the next
        // name is tried.
        widget().init_widget();
    }
}

TEST_F(GuiFileBrowserTest, OverwriteIsAskedAndNoKeepsTheDialogOpen)
{
    touch("shot.exr");
    widget().set_filename("shot.exr");
    accept_with({65307});  // no
    EXPECT_EQ(questions, (std::vector<std::string>{"Confirm Save|shot.exr already exists.\nDo you want to replace it?"}));
    // CANCELLED is also the value of a dialog that has not been accepted yet, so answering no
    // changes nothing.
    EXPECT_EQ(widget().get_value(), GuiFileBrowserWidget::VALUE_CANCELLED);
    // The name is not set again: the refusal must have left it in the field.
    accept_with({65293});  // yes
    EXPECT_EQ(widget().get_value(), GuiFileBrowserWidget::VALUE_ACCEPTED);
    EXPECT_EQ(str(widget().get_filename()), dir + "shot.exr");
}

TEST_F(GuiFileBrowserTest, AReadOnlyTargetIsRefusedAfterTheOverwriteQuestion)
{
    touch("shot.exr");
    // Read-only for the superuser too.
    const CoreReadOnly locked(dir + "shot.exr");
    if (!locked.is_read_only()) GTEST_SKIP() << locked.why();
    widget().set_filename("shot.exr");
    browser->set_title("Save Render");
    // The first Return agrees to the overwrite, the second dismisses the message that refuses the
    // file.
    accept_with({65293, 65293});
    // Stops here if a question is missing, since questions[1] is read next.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1], "Save Render|shot.exr\nTarget is a read-only file.\nChoose an alternative file name.");
    EXPECT_EQ(widget().get_value(), GuiFileBrowserWidget::VALUE_CANCELLED);
}

TEST_F(GuiFileBrowserTest, WritabilityIsJudgedOnTheExpandedPath)
{
    // A typed variable names a writable file on disk, though the text as
    // typed names nothing: the save goes through and keeps the text.
    OfAttr* pdir = app().get_factory().get_vars().get("PDIR");
    ASSERT_NE(pdir, nullptr);
    const std::string pdir_dir = str(pdir->get_string(0));
    ASSERT_TRUE(SysFilesystem::folder_exists(pdir_dir.c_str()));
    const std::string name = "qd_file_browser_expanded.exr";
    const std::string target = pdir_dir + "/" + name;
    std::ofstream(target) << "x";
    questions.clear();
    // The script is set up by hand because accept_with goes through ok_button, while this test
    // hands its text to valid_selection directly.
    ModalScript script(app(), [this] {
        if (GuiMessageBox* box = shown_box(*browser)) box->hide();
    });
    script.then([this] {
        GuiMessageBox* box = shown_box(*browser);
        if (!box) return false;
        questions.push_back(str(box->get_title()));
        send_key(*box, 65293);
        return true;
    });
    script.start();
    widget().valid_selection(("$PDIR/" + name).c_str());
    // The file lies outside the temporary folder, so the test has to remove it itself.
    SysFilesystem::remove_file(target.c_str());
    // The overwrite question shows that the file was found through the variable, and no read-only
    // message may follow it.
    EXPECT_EQ(questions, (std::vector<std::string>{"Confirm Save"}));
    EXPECT_EQ(widget().get_value(), GuiFileBrowserWidget::VALUE_ACCEPTED);
    EXPECT_EQ(str(widget().get_filename()), "$PDIR/" + name);
}

TEST_F(GuiFileBrowserTest, AcceptRulesOfTheOpenAndFolderModes)
{
    touch("a.exr");
    touch("b.exr");
    widget().set_mode(MODE_OPEN_FILE);
    widget().set_filename("missing.exr");
    // An empty key list means that no question is expected: a missing file is turned down without
    // a message box.
    accept_with({});
    EXPECT_EQ(widget().get_value(), GuiFileBrowserWidget::VALUE_CANCELLED);  // stays open
    widget().set_filename("a.exr");
    accept_with({});
    EXPECT_EQ(str(widget().get_filename()), dir + "a.exr");

    widget().init_widget();
    widget().set_mode(MODE_OPEN_FILES);
    // Several names are typed in quotes with a space between them, and each comes back as a full
    // path.
    widget().set_filename("\"a.exr\" \"b.exr\"");
    accept_with({});
    const CoreArray<CoreString> names = widget().get_filenames();
    ASSERT_EQ(names.get_count(), 2u);
    EXPECT_EQ(str(names[0]), dir + "a.exr");
    EXPECT_EQ(str(names[1]), dir + "b.exr");

    widget().init_widget();
    widget().set_mode(MODE_SELECT_FOLDER);
    ASSERT_TRUE(widget().set_directory(dir.c_str(), false));  // empties the name in this mode
    EXPECT_TRUE(A::accept_enabled(widget()));
    accept_with({});
    // In this mode the result is the current folder itself, with its closing slash.
    EXPECT_EQ(str(widget().get_filename()), dir);
    EXPECT_EQ(str(GuiFileBrowserWidget::get_last_path()), dir);
}

TEST_F(GuiFileBrowserTest, BackAndForwardHistory)
{
    // Written with the closing slash because that is how the widget reports its paths.
    const std::string a = dir + "A/", b = dir + "B/";
    ASSERT_TRUE(SysFilesystem::create_folder(a.c_str(), false));
    ASSERT_TRUE(SysFilesystem::create_folder(b.c_str(), false));
    // A is entered before the dialog is shown, so neither this move nor the fixture's folder
    // appears in the history checked below.
    ASSERT_TRUE(widget().set_directory(a.c_str(), true));
    browser->show_modal();
    ASSERT_TRUE(browser->is_shown());
    // Coming back to A by choosing it adds no step: back returns to A itself.
    ASSERT_TRUE(widget().set_directory(b.c_str(), true));
    ASSERT_TRUE(widget().set_directory(a.c_str(), true));
    // Going from A to B records A; returning to A by choice would make it {A, B}, but the step for
    // B is left out.
    EXPECT_EQ(strs(widget().get_back_history()), (std::vector<std::string>{a}));
    EXPECT_TRUE(A::back(widget()));
    EXPECT_EQ(str(widget().get_current_path()), a);

    ASSERT_TRUE(widget().set_directory(b.c_str(), true));
    // From B, with {A} behind it, going back empties the back history and puts B into the forward
    // one. Going forward then reverses both.
    EXPECT_TRUE(A::back(widget()));
    EXPECT_EQ(str(widget().get_current_path()), a);
    EXPECT_TRUE(widget().get_back_history().is_empty());
    EXPECT_FALSE(A::back_enabled(widget()));
    EXPECT_TRUE(A::next_enabled(widget()));
    EXPECT_EQ(strs(widget().get_forward_history()), (std::vector<std::string>{b}));
    A::forward(widget());
    EXPECT_EQ(str(widget().get_current_path()), b);
    EXPECT_EQ(strs(widget().get_back_history()), (std::vector<std::string>{a}));
    EXPECT_FALSE(A::next_enabled(widget()));
    A::forward(widget());  // nothing to go forward to
    EXPECT_EQ(str(widget().get_current_path()), b);

    // Another file type at B lists B again and records it once.
    widget().set_filters("Images\t*.exr");
    EXPECT_EQ(strs(widget().get_back_history()), (std::vector<std::string>{a, b}));
    browser->hide();
}

TEST_F(GuiFileBrowserTest, DirectoriesParentsAndNewFolders)
{
    const std::string sub = dir + "a/b";
    ASSERT_TRUE(SysFilesystem::create_folder(sub.c_str(), true));
    // The doubled slash is reduced to one, and a closing slash is added.
    ASSERT_TRUE(widget().set_directory((dir + "a//b").c_str(), true));
    EXPECT_EQ(str(widget().get_current_path()), dir + "a/b/");
    // A folder that does not exist is refused, and the current one stays.
    EXPECT_FALSE(widget().set_directory((dir + "missing").c_str(), true));
    EXPECT_EQ(str(widget().get_current_path()), dir + "a/b/");
    widget().goto_parent_folder();
    EXPECT_EQ(str(widget().get_current_path()), dir + "a/");
    ASSERT_TRUE(widget().set_directory("/", true));
    // The root has no parent, so going up from it stays at "/".
    widget().goto_parent_folder();
    EXPECT_EQ(str(widget().get_current_path()), "/");

    ASSERT_TRUE(widget().set_directory(dir.c_str(), true));
    // With the plain name and "(1)" both taken, the new folder has to become "New folder (2)".
    ASSERT_TRUE(SysFilesystem::create_folder((dir + "New folder").c_str(), false));
    ASSERT_TRUE(SysFilesystem::create_folder((dir + "New folder (1)").c_str(), false));
    A::create_folder(widget());
    EXPECT_TRUE(SysFilesystem::folder_exists((dir + "New folder (2)").c_str()));
}

TEST_F(GuiFileBrowserTest, EscapeCancelsAndDotReopensTheLastPath)
{
    touch("a.exr");
    widget().set_mode(MODE_OPEN_FILE);
    widget().set_filename("a.exr");
    // Escape is sent as a key release, the event on which the widget cancels.
    send_key(widget(), 65307, "", 0, GuiEvents::s_key_up);
    EXPECT_EQ(widget().get_value(), GuiFileBrowserWidget::VALUE_CANCELLED);
    // After cancelling, no name is handed out, although one had been typed.
    EXPECT_EQ(str(browser->get_filename()), "");

    // Accepting records the folder as the last path, which "." returns to below.
    accept_with({});
    // Moves away first; otherwise "." would seem to work while doing nothing.
    ASSERT_TRUE(widget().set_directory("/", true));
    EXPECT_TRUE(browser->set_directory("."));
    EXPECT_EQ(str(widget().get_current_path()), dir);
}

TEST_F(GuiFileBrowserTest, DotBeforeAnyValidationOpensTheProjectDirectory)
{
    const OfAttr* pdir = app().get_factory().get_vars().get("PDIR");
    ASSERT_NE(pdir, nullptr);
    std::string expected = str(pdir->get_string(0));
    // The current path is reported with a closing slash, so the expected one needs it too.
    if (expected.back() != '/') expected += "/";
    // The last path is static and may hold a folder accepted in an earlier test, so it is emptied
    // to get the state before any validation.
    GuiFileBrowserWidget::m_last_path = CoreString();
    auto* fresh = new GuiFileBrowser(app(), 0, 0, 600, 400);
    // The new browser starts in the temporary folder, so ending up in the project directory proves
    // that "." moved it.
    ASSERT_TRUE(fresh->get_file_browser_widget().set_directory(dir.c_str(), true));
    EXPECT_TRUE(fresh->set_directory("."));
    EXPECT_EQ(str(fresh->get_file_browser_widget().get_current_path()), expected);
    fresh->destroy();
    EXPECT_TRUE(pump_deletions());
}

TEST_F(GuiFileBrowserTest, TheSearchFieldShowsHowManyEntriesMatch)
{
    for (const char* name : {"shot_a.exr", "shot_b.exr", "plate.exr"}) touch(name);
    GuiSearchField& search = widget().get_search_field();
    GuiFileBrowserSpreadsheet& list = widget().get_file_list();
    list.widget_update();
    EXPECT_FALSE(search.get_edit().is_show_result_count());
    search.set_selection("shot");
    // The event is raised by hand after the text is set, as a user's entry would do; the list then
    // follows at its update.
    search.raise_event(GuiSearchField::s_event_select);
    list.widget_update();
    // Two of the three files contain "shot"; the empty text further down brings back all three and
    // hides the count.
    EXPECT_EQ(list.get_row_count(), 2u);
    EXPECT_TRUE(search.get_edit().is_show_result_count());
    EXPECT_EQ(str(search.get_edit().get_result_text()), "2 results");
    search.set_selection("");
    search.raise_event(GuiSearchField::s_event_select);
    list.widget_update();
    EXPECT_EQ(list.get_row_count(), 3u);
    EXPECT_FALSE(search.get_edit().is_show_result_count());
}

TEST_F(GuiFileBrowserTest, AFolderNamedWithBackslashesIsEnteredItselfNotWhereItsNamePoints)
{
    // On this system a backslash is a character of a name: the crafted name
    // must not lead out of its folder, as "sub/../../" would.
    const std::string crafted = "sub\\..\\..";
    // Parents come before their children, because each call creates a single level.
    for (const std::string& name : std::vector<std::string>{"x", "x/sub", "x/" + crafted})
        ASSERT_TRUE(SysFilesystem::create_folder((dir + name).c_str(), false)) << name;
    ASSERT_TRUE(widget().set_directory((dir + "x").c_str(), true));
    GuiFileBrowserSpreadsheet& list = widget().get_file_list();
    list.widget_update();
    ASSERT_EQ(list.get_row_count(), 2u);
    // The plain "sub" is listed first, so the crafted folder is row 1.
    ASSERT_EQ(str(list.get_file_row(1)->get_name()), crafted);
    // Held in a local because entering the folder refills the list and its rows.
    const CoreString row_path = list.get_file_row(1)->get_path();
    ASSERT_TRUE(widget().set_directory(row_path, true));
    EXPECT_EQ(str(widget().get_current_path()), dir + "x/" + crafted + "/");
    list.widget_update();
    // The crafted folder is empty. Had the backslashes acted as separators, x/sub/../.. would have
    // led to the temporary folder, which lists x.
    EXPECT_EQ(list.get_row_count(), 0u);
    const GuiFileBrowserPathField& bar = widget().get_path_field();
    // The path field shows the name as one segment, not split at the backslashes.
    EXPECT_EQ(str(bar.get_segments().get_last().first->get_label()), crafted);
}

TEST_F(GuiFileBrowserTest, EnteringAFolderKeepsTheTypedName)
{
    ASSERT_TRUE(SysFilesystem::create_folder((dir + "sub").c_str(), false));
    touch("a.exr");
    GuiFileBrowserSpreadsheet& list = widget().get_file_list();
    list.widget_update();
    // A file chosen, then a name typed, then a folder entered: the refill's
    // cleared selection leaves the typed name as it is.
    list.set_selection_row(1, true);
    list.raise_event("EVT_ID_SPREADSHEET_SELECTION_CHANGED");
    EXPECT_EQ(str(widget().get_typed_filename()), "a.exr");
    widget().set_filename("shot");
    ASSERT_TRUE(widget().set_directory((dir + "sub").c_str(), true));
    // The update refills the list for the new folder and clears the selection, the moment at which
    // the typed name could be lost.
    list.widget_update();
    EXPECT_EQ(str(widget().get_typed_filename()), "shot");
}

} // namespace
