// The file dialogs with the toolkit's browser (file-browser mode 1), driven
// from the application's timer while the browser's modal loop runs, and
// the steps both choosers share.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/browsers/private/gui_file_dialogs.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "gui_modal_script_test_support.h"

namespace {

// Copies the characters into a std::string, so EXPECT_EQ compares and prints text, and the copy
// outlives the temporary CoreString that a call under test returns.
std::string str(const CoreString& s) { return s.get_data(); }

// Keeps the list's order, so comparing the result with an expected vector also checks the order in
// which the files come back.
std::vector<std::string> strs(const CoreArray<CoreString>& list)
{
    std::vector<std::string> out;
    for (unsigned int i = 0; i < list.get_count(); ++i) out.push_back(str(list[i]));
    return out;
}

TEST(GuiFileDialogSteps, TheNativeSaveNameGetsTheChosenFiltersFirstExtensionUnlessItEndsInOne)
{
    // Filters are separated by newlines and counted from 0; in each, a tab parts the label from
    // the pattern. For "/out/render.tif" with filter 0, "tif" is neither "exr" nor "png", so the
    // first extension is appended to the whole name, giving "render.tif.exr", and nothing is
    // replaced.
    const CoreString filters("Images\t*.{exr,png}\nProjects\t*.project\nAll\t*");
    const struct {
        const char* chosen;
        int filter;
        const char* expected;
    } cases[] = {
        {"/out/render", 0, "/out/render.exr"},
        {"/out/render.png", 0, "/out/render.png"},
        {"/out/render.tif", 0, "/out/render.tif.exr"},
        {"/out/shot", 1, "/out/shot.project"},
        {"/out/shot.exr", 2, "/out/shot.exr"},  // names no extension
        {"/out/shot", 7, "/out/shot"},          // no such filter
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(gui_native_save_name(CoreString(c.chosen), filters, c.filter)), c.expected) << c.chosen;
}

// A filter line becomes a list of bare extensions: the label before the tab is dropped, and a line
// without a tab is read as the pattern itself, so "*.txt" gives "txt". A lone "*", an unclosed
// brace and an empty line give an empty list; the unclosed "{exr" does not yield a partial one.
TEST(GuiFileDialogSteps, FiltersNameTheirExtensions)
{
    const struct {
        const char* line;
        std::vector<std::string> patterns;
    } cases[] = {
        {"Images\t*.{exr,png}", {"exr", "png"}},
        {"Projects\t*.project", {"project"}},
        {"Any\t*", {}},
        {"*.txt", {"txt"}},
        {"Broken\t*.{exr", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const CoreVector<CoreString> got = GuiFileBrowser::parse_filters(CoreString(c.line));
        std::vector<std::string> patterns;
        for (const CoreString& p : got) patterns.push_back(str(p));
        EXPECT_EQ(patterns, c.patterns) << c.line;
    }
}

// A dialog call blocks until its browser closes, so a test cannot act after making the call. It
// first queues a step with answer(); tick then polls from inside the modal loop, notes what the
// browser shows in the seen_ fields and runs the step, which has to choose something or hide the
// browser so that the dialog returns. The test reads the seen_ fields afterwards.
class GuiFileDialogTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        ASSERT_TRUE(temp.is_valid());
        app().set_file_browser_mode(1);
        // Drops the last character, relying on the temporary path ending in "/": "/tmp/x/" becomes
        // "/tmp/x".
        folder = temp.get_path().substr(0, temp.get_path().size() - 1);
    }
    void TearDown() override
    {
        // A timer still pending holds a pointer to this fixture, so it has to go before the base
        // class tears down and the fixture is destroyed.
        app().remove_timer(&GuiFileDialogTest::tick, this);
        GuiAppTest::TearDown();
    }
    // Runs the answer once the browser shows its run (and fails the test,
    // closing the browser, if it never does).
    void answer(std::function<void(GuiFileBrowser&)> step)
    {
        // The step is kept in a member because it runs after this method has returned. Steps that
        // capture a test's locals by reference rely on those locals living through the dialog call
        // that follows.
        m_step = std::move(step);
        m_waited = 0;
        app().add_timer(1, &GuiFileDialogTest::tick, this, true);
    }
    // The timer takes a plain function and a void pointer, so this is static and gets the fixture
    // back from the pointer that answer() passed.
    static void tick(void* p)
    {
        auto& self = *static_cast<GuiFileDialogTest*>(p);
        GuiFileBrowser& browser = self.app().get_file_browser();
        if (browser.is_running() && browser.is_shown()) {
            // The state is noted before the step runs, because the step may change it: the save
            // test selects filter 1 in its step while seen_filter still holds the 0 shown at
            // first.
            self.seen_title = str(browser.get_title());
            self.seen_mode = browser.get_file_browser_widget().get_mode();
            self.seen_directory = str(browser.get_file_browser_widget().get_current_path());
            self.seen_filter = browser.get_selected_filter_index();
            self.m_step(browser);
            // No new timer is added after a step, so one answer() serves one dialog and each
            // further dialog needs its own.
            return;
        }
        // The count starts at 0 with each answer(), so the 3001st tick without a visible browser
        // is the one that fails the test.
        if (++self.m_waited > 3000) {
            ADD_FAILURE() << "the browser never showed";
            return;
        }
        self.app().add_timer(1, &GuiFileDialogTest::tick, p, true);
    }
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
    // the file is on disk before the caller goes on.
    void touch(const std::string& name) { std::ofstream(temp.get_file(name)) << "x"; }

    CoreTempFolder temp;
    std::string folder;  // without the trailing "/"
    std::string seen_title, seen_directory;
    // The filter starts at -2 because -1 already means "keep the browser's own filter"; the tests
    // expect 0 or 1, so a run that was never seen cannot pass the check.
    int seen_mode = -1, seen_filter = -2;

private:
    std::function<void(GuiFileBrowser&)> m_step;
    int m_waited = 0;
};

TEST_F(GuiFileDialogTest, StartFoldersFromFilesFoldersMissingPathsAndFrameworkVariables)
{
    touch("shot.project");
    OfObjectFactory& factory = app().get_factory();
    ASSERT_TRUE(factory.get_classes().exists("Generic"));  // the fixture's framework variables
    OfAttr* pdir = factory.get_vars().get("PDIR");
    ASSERT_NE(pdir, nullptr);
    // The expected folder is read from the variable itself, so the "$PDIR" case holds wherever the
    // fixture points it.
    const std::string pdir_value = str(pdir->get_string(0));
    ASSERT_FALSE(pdir_value.empty());
    // An existing file gives its folder and its name as the proposal. A missing path gives the
    // nearest folder that exists and no proposal: "missing/sub/file.txt" under the temporary
    // folder loses three parts. With nothing but the root left the result is ".", and a text
    // without a separator comes back unchanged.
    const struct {
        std::string start;
        std::string folder;
        std::string proposed;
    } cases[] = {
        {"", ".", ""},
        {folder + "/shot.project", folder, "shot.project"},
        {folder, folder, ""},
        {folder + "/missing/sub/file.txt", folder, ""},
        {"$PDIR/missing/sub/file.txt", pdir_value, ""},
        {"/qd_no_such_top_folder/x", ".", ""},
        {"no_separator_here_qd", "no_separator_here_qd", ""},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a name proposed by an earlier case cannot show up in a
        // later one.
        CoreString proposed;
        EXPECT_EQ(str(gui_dialog_start_folder(app(), CoreString(c.start.c_str()), &proposed)), c.folder) << c.start;
        EXPECT_EQ(str(proposed), c.proposed) << c.start;
    }
}

TEST_F(GuiFileDialogTest, TheFourDialogsSetUpTheBrowserAndReturnItsChoice)
{
    touch("a.exr");
    touch("b.exr");
    const CoreString filters("Images\t*.{exr,png}\nProjects\t*.project");
    // Neither "missing" nor "file" exists, so the browser has to fall back to the temporary
    // folder; that is why seen_directory is expected to equal dir.
    const CoreString start((folder + "/missing/file").c_str());
    const std::string dir = folder + "/";

    // valid_selection plays the user's confirmation: it hands over the path and ends the run,
    // which lets the blocked open_file call return.
    answer([&](GuiFileBrowser& b) { b.get_file_browser_widget().valid_selection(CoreString((dir + "a.exr").c_str())); });
    EXPECT_EQ(str(GuiWidget::open_file(app(), start, "Pick one", filters)), dir + "a.exr");
    EXPECT_EQ(seen_mode, MODE_OPEN_FILE);
    EXPECT_EQ(seen_title, "Pick one");
    EXPECT_EQ(seen_directory, dir);

    answer([&](GuiFileBrowser& b) {
        // Several files travel as quoted names in the file-name field. The confirmation below
        // passes just a.exr, yet both names have to come back, each joined to the folder.
        b.set_filename("\"a.exr\" \"b.exr\"");
        b.get_file_browser_widget().valid_selection(CoreString((dir + "a.exr").c_str()));
    });
    EXPECT_EQ(strs(GuiWidget::open_files(app(), start, "Pick some", filters)),
              (std::vector<std::string>{dir + "a.exr", dir + "b.exr"}));
    EXPECT_EQ(seen_mode, MODE_OPEN_FILES);
    EXPECT_EQ(seen_title, "Pick some");

    answer([&](GuiFileBrowser& b) { b.get_file_browser_widget().valid_selection(CoreString(dir.c_str())); });
    EXPECT_EQ(str(GuiWidget::open_folder(app(), start, "Pick a folder")), dir);
    EXPECT_EQ(seen_mode, MODE_SELECT_FOLDER);
    EXPECT_EQ(seen_title, "Pick a folder");

    // Index -1 keeps the browser's own filter (the first); the user's choice is reported.
    int index = -1;
    answer([&](GuiFileBrowser& b) {
        b.set_selected_filter_index(1);
        // The blanks surround the name, not the path, so only the second one is at an end of the
        // whole text: it is trimmed, while the blank after the folder's "/" stays part of the
        // name.
        b.get_file_browser_widget().valid_selection(CoreString((dir + " shot.project ").c_str()));
    });
    EXPECT_EQ(str(GuiWidget::save_file(app(), start, "Save it", filters, &index)), dir + " shot.project");
    EXPECT_EQ(seen_mode, MODE_SAVE_FILE);
    EXPECT_EQ(seen_title, "Save it");
    EXPECT_EQ(seen_filter, 0);
    EXPECT_EQ(index, 1);
    // A given index is the filter shown first; a file start path is the proposed name.
    index = 1;
    // a.exr exists: the replace question is answered yes.
    ModalScript yes(app(), [] {});
    answer([&](GuiFileBrowser& b) {
        EXPECT_EQ(str(b.get_file_browser_widget().get_typed_filename()), "a.exr");
        // The script's step returns false while no message box is shown and true once it has sent
        // the key to one.
        yes.then([&b] {
            for (GuiWindow* w : b.get_subwindows())
                if (auto* box = dynamic_cast<GuiMessageBox*>(w); box && box->is_shown()) {
                    send_key(*box, 65293);
                    return true;
                }
            return false;
        });
        // The script has to be waiting before the selection is confirmed, because confirming the
        // existing a.exr is what brings up the question.
        yes.start();
        b.get_file_browser_widget().valid_selection(CoreString((dir + "a.exr").c_str()));
    });
    // The filter shown is the "*.project" one, but the confirmed name comes back as a.exr with no
    // second extension.
    EXPECT_EQ(str(GuiWidget::save_file(app(), CoreString((dir + "a.exr").c_str()), "Save", filters, &index)),
              dir + "a.exr");
    EXPECT_EQ(seen_filter, 1);
    // Without this check the test would also pass if the file were accepted with no question
    // asked.
    EXPECT_TRUE(yes.finished());
}

TEST_F(GuiFileDialogTest, CancelledDialogsReturnNothing)
{
    const CoreString start(folder.c_str());
    // Hiding the browser without a selection is a cancel. The lambda captures nothing, so the same
    // one can be queued again for each dialog.
    const auto cancel = [](GuiFileBrowser& b) { b.hide(); };
    answer(cancel);
    EXPECT_EQ(str(GuiWidget::open_file(app(), start, "t", "")), "");
    answer(cancel);
    EXPECT_EQ(GuiWidget::open_files(app(), start, "t", "").get_count(), 0u);
    answer(cancel);
    EXPECT_EQ(str(GuiWidget::open_folder(app(), start, "t")), "");
    answer(cancel);
    int index = -1;
    EXPECT_EQ(str(GuiWidget::save_file(app(), start, "t", "Images\t*.exr", &index)), "");
    // An accepted run before does not leak into a cancelled one.
    answer([&](GuiFileBrowser& b) { b.get_file_browser_widget().valid_selection(CoreString((folder + "/x").c_str())); });
    // "x" was never created: a confirmed folder is returned as given, whether or not it exists.
    EXPECT_EQ(str(GuiWidget::open_folder(app(), start, "t")), folder + "/x");
    answer(cancel);
    EXPECT_EQ(str(GuiWidget::open_folder(app(), start, "t")), "");
}

// The picker's protocol, driven like the browser: the pick is ended from
// the application's timer with a confirmation or a cancel.
class GuiPickerTest : public GuiAppTest {
protected:
    void TearDown() override
    {
        app().remove_timer(&GuiPickerTest::tick, this);
        GuiAppTest::TearDown();
    }
    // Takes one entry for each time the picker is expected to show, true to confirm and false to
    // cancel, used from the front. {true, false} confirms the first showing and cancels the
    // second.
    void answer(const std::vector<bool>& validations)
    {
        m_answers = validations;
        m_waited = 0;
        app().add_timer(1, &GuiPickerTest::tick, this, true);
    }
    static void tick(void* p)
    {
        auto& self = *static_cast<GuiPickerTest*>(p);
        GuiBrowserPicker& picker = self.app().get_browser_picker();
        if (picker.is_running() && picker.is_shown() && !self.m_answers.empty()) {
            self.titles.push_back(str(picker.get_title()));
            const bool validation = self.m_answers.front();
            // The entry is removed before finish() lets the picker go on, so the next showing
            // finds the next entry at the front.
            self.m_answers.erase(self.m_answers.begin());
            picker.finish(validation);
        } else if (++self.m_waited > 3000) {
            ADD_FAILURE() << "the picker never showed";
            return;
        }
        // The timer is renewed while entries remain, both when waiting and after an answer,
        // because one pick_objects call may show the window twice.
        if (!self.m_answers.empty()) self.app().add_timer(1, &GuiPickerTest::tick, p, true);
    }
    std::vector<std::string> titles;

private:
    std::vector<bool> m_answers;
    int m_waited = 0;
};

TEST_F(GuiPickerTest, APickReturnsTheConfirmedItemsLessTheHiddenOnesOrThePreselectionWhenCancelled)
{
    OfObjectFactory& factory = app().get_factory();
    // The test classes have to be registered first, or the factory would not know "SceneItem" when
    // the objects are added.
    register_module_test_classes(factory.get_classes());
    OfItem* a = factory.add_object("a", "SceneItem");
    OfItem* b = factory.add_object("b", "SceneItem");
    ASSERT_TRUE(a && b);
    // An empty class list excludes nothing here: the SceneItem objects still come back from the
    // picks.
    const CoreVector<OfClass*> no_classes;
    CoreVector<OfItem*> both;
    both.add(a), both.add(b);
    CoreVector<OfItem*> only_a;
    only_a.add(a);
    const auto names = [](const CoreVector<OfItem*>& items) {
        std::vector<std::string> out;
        for (OfItem* item : items) out.push_back(str(item->get_name()));
        return out;
    };

    // On a cancel the preselection returns whole, including "a", although "a" is also in the
    // hidden list.
    answer({false});
    EXPECT_EQ(names(GuiWidget::pick_objects(app(), both, no_classes, nullptr, only_a, true)),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(app().get_browser_picker().get_validation());
    // On a confirmation the hidden items are taken out: {a, b} less {a} leaves "b".
    answer({true});
    EXPECT_EQ(names(GuiWidget::pick_objects(app(), both, no_classes, nullptr, only_a, true)),
              (std::vector<std::string>{"b"}));
    // The picker is fetched anew for this check, so being handed out must not clear the result of
    // the last run.
    EXPECT_TRUE(app().get_browser_picker().get_validation());
    // Only hidden items confirmed: the window opens again.
    answer({true, false});
    EXPECT_EQ(names(GuiWidget::pick_objects(app(), only_a, no_classes, nullptr, only_a, true)),
              (std::vector<std::string>{"a"}));
    // One showing for the cancel, one for the confirmation and two for the reopened window make
    // four, each with the same title.
    EXPECT_EQ(titles, (std::vector<std::string>(4, "Choose your item...")));
    // Handed out again, the picker picks objects.
    app().get_browser_picker().set_selection_mode(GuiBrowserPicker::SELECTION_MODE_CONTEXTS);
    // The mode was set to contexts just above; the call to get_browser_picker() in this line is
    // what puts it back to objects, so a mode has to be set after the picker is fetched.
    EXPECT_EQ(app().get_browser_picker().get_selection_mode(), GuiBrowserPicker::SELECTION_MODE_OBJECTS);
}

} // namespace
