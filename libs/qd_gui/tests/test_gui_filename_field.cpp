// The file-name field: the dialog filter built from extensions, the trim
// on commit and validation with their events, the browse button through
// the toolkit's browser (start folder, titles, unchanged and cancelled
// choices, read-only fields) and the hover look without a frame.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/fields/gui_filename_field.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"

namespace {

std::string str(const CoreString& s) { return s.get_data(); }

// The length test keeps the root: "/tmp/x//" becomes "/tmp/x", while "/" stays "/". It also keeps
// back() from being called on an empty text.
std::string without_trailing_slash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Each test gets a field in a window and a log of the field's events. A click on the browse button
// blocks while the browser runs, so browse() arms a timer before it clicks, and tick answers the
// browser from inside the modal loop and closes it. Tests then compare the field's path, the
// logged events and the seen_ fields.
class GuiFilenameFieldTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        app().set_file_browser_mode(1);
        field = new GuiFilenameField(*window, 80, 40, 240, "File");
        // The log hears all three value events, so comparing its whole name list also catches an
        // event that should not have been raised.
        log.listen(*field, {GuiFilenameField::s_event_value_changed, GuiFilenameField::s_event_value_validate,
                            GuiFilenameField::s_event_value_edited});
    }
    void TearDown() override
    {
        // A pending timer would call tick with a pointer to a destroyed fixture, so it is removed
        // before the base class tears down.
        app().remove_timer(&GuiFilenameFieldTest::tick, this);
        GuiControlsTest::TearDown();
    }
    // Clicks the browse button; while the browser runs, answer is called
    // once with it (nothing when no browser shows). True when one showed.
    bool browse(std::function<void(GuiFileBrowser&)> answer)
    {
        // Kept in a member because tick runs it later. It may capture the caller's locals by
        // reference, since the run is over before browse() returns.
        m_answer = std::move(answer);
        m_seen = false;
        m_waited = 0;
        // Armed before the click, because the mouse events below do not return until the browser
        // has closed.
        app().add_timer(1, &GuiFilenameFieldTest::tick, this, true);
        // The browse button is at the left end of the field, and 8 pixels in from its corner lies
        // on its picture.
        point(field->get_x() + 8, field->get_y() + 8);
        send(*field, GuiEvents::s_mouse_move);
        send(*field, GuiEvents::s_mouse_down, FL_BUTTON1);
        send(*field, GuiEvents::s_mouse_up);
        // After a click that opened nothing the timer may still be pending; left alone, it could
        // fire during a later step and run an answer whose captured locals are gone.
        app().remove_timer(&GuiFilenameFieldTest::tick, this);
        return m_seen;
    }
    static void tick(void* p)
    {
        auto& self = *static_cast<GuiFilenameFieldTest*>(p);
        GuiFileBrowser& browser = self.app().get_file_browser();
        if (browser.is_running() && browser.is_shown()) {
            // Set before the answer runs, so a cancelled run also counts as a browser that showed.
            self.m_seen = true;
            self.seen_title = str(browser.get_title());
            self.seen_directory = str(browser.get_file_browser_widget().get_current_path());
            self.m_answer(browser);
            // An answer that chooses nothing leaves the browser open, and hiding it here makes
            // that a cancel. It also keeps the modal loop from waiting on when a choice did not
            // close the browser.
            if (browser.is_shown()) browser.hide();
            return;
        }
        // Giving up is not a failure here: m_seen stays false and browse() reports it, which is
        // what the read-only and disabled cases expect.
        if (++self.m_waited > 200) return;  // a click that opens nothing
        self.app().add_timer(1, &GuiFilenameFieldTest::tick, p, true);
    }
    // Confirms a path as the user would, whether or not a file of that name exists.
    static void choose(GuiFileBrowser& browser, const std::string& path)
    {
        browser.get_file_browser_widget().valid_selection(CoreString(path.c_str()));
    }

    GuiFilenameField* field = nullptr;
    EventLog log;
    std::string seen_title, seen_directory;

private:
    std::function<void(GuiFileBrowser&)> m_answer;
    bool m_seen = false;
    int m_waited = 0;
};

// For {"exr", "png"} the first line joins both extensions in one pattern, then each gets a line
// labelled with its capitals. A single extension still gets both lines, and an empty list gives an
// empty filter with no "Known Files" line.
TEST_F(GuiFilenameFieldTest, TheFilterListsAllExtensionsThenEachOnItsOwnLine)
{
    const struct {
        std::vector<const char*> extensions;
        const char* filter;
    } cases[] = {
        {{"exr", "png"}, "Known Files\t*.{exr,png}\nEXR\t*.{exr}\nPNG\t*.{png}"},
        {{"tif"}, "Known Files\t*.{tif}\nTIF\t*.{tif}"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        CoreVector<CoreString> extensions;
        for (const char* e : c.extensions) extensions.add(e);
        EXPECT_EQ(str(GuiFilenameField::get_browser_formated_extensions(extensions)), c.filter);
        // The same list goes through the field as well, so the filter handed to the browser is
        // checked along with the static helper that builds it.
        field->set_browser_extensions(extensions);
        CoreString title, filter;
        field->get_browser_properties(title, filter);
        EXPECT_EQ(str(filter), c.filter);
    }
    // A text instead of a list is taken as a finished filter and comes back unchanged.
    field->set_browser_extensions(CoreString("Any\t*"));
    CoreString title, filter;
    field->get_browser_properties(title, filter);
    EXPECT_EQ(str(filter), "Any\t*");
}

TEST_F(GuiFilenameFieldTest, ACommittedOrValidatedPathIsTrimmedAndAnnounced)
{
    // Pairs the event that the inner line edit raises with the one the field has to raise in
    // answer.
    const struct {
        const char* event;
        const char* raised;
    } cases[] = {
        {GuiEvents::s_line_edit_validate, GuiFilenameField::s_event_value_validate},
        {GuiEvents::s_line_edit_changed, GuiFilenameField::s_event_value_changed},
    };
    for (const auto& c : cases) {
        log.clear();
        GuiLineEdit& edit = field->get_line_edit();
        // Two leading spaces and the trailing space and tab have to go, while the blank inside "a
        // b.exr" belongs to the name and stays.
        edit.set_text("  /shots/a b.exr \t", false);
        edit.raise_event(c.event);
        EXPECT_EQ(str(field->get_filename()), "/shots/a b.exr") << c.event;
        // The whole list is compared, so writing the trimmed text back must not raise a second
        // event.
        EXPECT_EQ(log.names, std::vector<std::string>{c.raised}) << c.event;
    }
    // Typing is announced as an edit; a path set from code raises nothing.
    log.clear();
    field->get_line_edit().raise_event(GuiEvents::s_line_edit_value_edited);
    field->set_filename("/other");
    EXPECT_EQ(log.names, std::vector<std::string>{GuiFilenameField::s_event_value_edited});
    EXPECT_EQ(str(field->get_filename()), "/other");
}

TEST_F(GuiFilenameFieldTest, TheButtonOpensTheModesDialogAndTakesANewPath)
{
    CoreTempFolder temp;
    ASSERT_TRUE(temp.is_valid());
    const std::string folder = without_trailing_slash(temp.get_path());
    show();
    OfAttr* pdir = app().get_factory().get_vars().get("PDIR");
    ASSERT_NE(pdir, nullptr);
    // The trailing slash is taken off here and from the directories seen, so the comparison does
    // not depend on how either is written.
    const std::string pdir_value = without_trailing_slash(str(pdir->get_string(0)));
    ASSERT_FALSE(pdir_value.empty());

    const struct {
        const char* name;
        GuiFilenameField::Mode mode;
        const char* title;  // set as the browser's title, or empty
        std::string start, chosen, expected_title, expected_directory;
        bool changed;
    } cases[] = {
        {"an empty field starts in PDIR", GuiFilenameField::MODE_OPEN_FOLDER, "", "", folder, "Choose Folder",
         pdir_value, true},
        {"open with a title", GuiFilenameField::MODE_OPEN_FILE, "Pick", folder + "/x.exr", folder + "/y.exr", "Pick",
         folder, true},
        {"save", GuiFilenameField::MODE_SAVE_FILE, "", folder + "/x.exr", folder + "/z.exr", "Save File", folder,
         true},
        {"the same path", GuiFilenameField::MODE_OPEN_FILE, "", folder + "/x.exr", folder + "/x.exr", "Open File",
         folder, false},
        {"a cancel", GuiFilenameField::MODE_OPEN_FILE, "", folder + "/x.exr", "", "Open File", folder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->set_mode(c.mode);
        // With an empty title the browser shows the mode's own: "Choose Folder", "Open File" or
        // "Save File".
        field->set_browser_properties(c.title, "");
        field->set_filename(c.start.c_str());
        // Cleared after the starting path is set, so the count below covers this browse and
        // nothing from the case before.
        log.clear();
        const std::string chosen = c.chosen;
        EXPECT_TRUE(browse([&](GuiFileBrowser& b) {
            // The cancel case has an empty chosen path: the answer does nothing and tick hides the
            // browser.
            if (!chosen.empty()) choose(b, chosen);
        }));
        EXPECT_EQ(seen_title, c.expected_title);
        EXPECT_EQ(without_trailing_slash(seen_directory), c.expected_directory);
        // Without a change the starting path has to remain. Choosing x.exr again when the field
        // already holds it counts as no change and raises no changed event, just like a cancel.
        EXPECT_EQ(str(field->get_filename()), c.changed ? chosen : c.start);
        EXPECT_EQ(log.count(GuiFilenameField::s_event_value_changed), c.changed ? 1 : 0);
    }

    // A read-only or disabled field opens nothing.
    for (const bool read_only : {true, false}) {
        // The first round makes the field read-only. The second lifts that again before disabling
        // the field, so each state is tested by itself.
        field->set_read_only(read_only, read_only);
        if (!read_only) field->disable();
        field->set_filename("");
        log.clear();
        // The answer would choose a folder if a browser did open, so the mistake would also show
        // in the event log and the path below.
        EXPECT_FALSE(browse([&](GuiFileBrowser& b) { choose(b, folder); })) << read_only;
        EXPECT_TRUE(log.names.empty());
        EXPECT_EQ(str(field->get_filename()), "");
    }
}

TEST_F(GuiFilenameFieldTest, ARelativeValueOpensBesideTheProjectAndAFileChosenThereIsWrittenInTheAskedForm)
{
    // Two separate folders: one plays the project, the other a place outside it.
    CoreTempFolder project_folder, elsewhere_folder;
    ASSERT_TRUE(project_folder.is_valid() && elsewhere_folder.is_valid());
    const std::string project = without_trailing_slash(project_folder.get_path());
    const std::string elsewhere = without_trailing_slash(elsewhere_folder.get_path());
    // The folder has to exist, or the browser could not open in it and the directories expected
    // below would be wrong.
    ASSERT_EQ(::mkdir((project + "/tex").c_str(), 0700), 0);
    OfAttr* pdir = app().get_factory().get_vars().get("PDIR");
    ASSERT_NE(pdir, nullptr);
    // A copy, kept so the variable can be put back at the end of the test.
    const CoreString old_pdir = pdir->get_string(0);
    // Set with a trailing slash, yet the stored form is expected as "$PDIR/tex/b.exr" with a
    // single one.
    pdir->set_string((project + "/").c_str(), 0, nullptr);
    show();
    using F = GuiFilenameField;
    // A file inside the project is stored in the asked form: project/tex/b.exr stays full, becomes
    // "$PDIR/tex/b.exr" or becomes "tex/b.exr". A file outside keeps its full path whatever the
    // form. If the project is "/tmp/p", then "/tmp/px/d.exr" begins with the same characters but
    // is not inside it, so a plain prefix comparison would give the wrong answer.
    const struct {
        const char* name;
        F::ProjectPathForm form;
        std::string start, chosen, stored, directory;
    } cases[] = {
        // It opened in the program's current folder.
        {"relative value, full form", F::PROJECT_PATH_FULL, "tex/a.exr", project + "/tex/b.exr",
         project + "/tex/b.exr", project + "/tex"},
        {"relative value, variable form", F::PROJECT_PATH_VARIABLE, "tex/a.exr", project + "/tex/b.exr",
         "$PDIR/tex/b.exr", project + "/tex"},
        {"empty, relative form", F::PROJECT_PATH_RELATIVE, "", project + "/tex/b.exr", "tex/b.exr", project},
        {"variable value, a file elsewhere", F::PROJECT_PATH_VARIABLE, "$PDIR/tex/a.exr", elsewhere + "/c.exr",
         elsewhere + "/c.exr", project + "/tex"},
        {"a folder beginning like the project's", F::PROJECT_PATH_RELATIVE, "", project + "x/d.exr",
         project + "x/d.exr", project},
        {"a full value elsewhere", F::PROJECT_PATH_RELATIVE, elsewhere + "/c.exr", project + "/e.exr", "e.exr",
         elsewhere},
    };
    field->set_mode(GuiFilenameField::MODE_OPEN_FILE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The form applies to the path being chosen; the starting value may be in another one, as
        // in the first case, where a relative value is replaced by a full path.
        field->set_project_path_form(c.form);
        field->set_filename(c.start.c_str());
        const std::string chosen = c.chosen;
        EXPECT_TRUE(browse([&](GuiFileBrowser& b) { choose(b, chosen); }));
        // The folder shown comes from the starting value: "tex/a.exr" opens project/tex although
        // a.exr does not exist, and an empty value opens the project itself.
        EXPECT_EQ(without_trailing_slash(seen_directory), c.directory);
        EXPECT_EQ(str(field->get_filename()), c.stored);
    }
    // The checks since the variable was changed are EXPECTs, which do not leave the test, so this
    // line is reached after a failed case too. An ASSERT added in between would skip it.
    pdir->set_string(old_pdir, 0, nullptr);
}

TEST_F(GuiFilenameFieldTest, WithoutAFrameTheHoveredPictureIsStillHighlighted)
{
    field->set_mode(GuiFilenameField::MODE_OPEN_FILE);
    show();
    const int x = field->get_x(), y = field->get_y();
    // Captures the field hovered or not, with or without its frame.
    auto look = [&](const bool& hovered, const bool& frame, const std::string& name) {
        // The frame is set before the mouse events, so the hover is handled with the setting that
        // the capture will show.
        field->set_draw_frame(frame);
        point(hovered ? x + 8 : x + 120, hovered ? y + 8 : y + 60);
        send(*field, GuiEvents::s_mouse_move);
        // The move is sent straight to the field even when the pointer is elsewhere, so a leave
        // has to follow to end the hover.
        if (!hovered) send(*field, GuiEvents::s_mouse_leave);
        field->redraw();
        return capture(name);
    };
    const GuiTestCapture plain = look(false, false, "filename_plain");
    const GuiTestCapture hovered = look(true, false, "filename_hovered");
    const GuiTestCapture framed = look(true, true, "filename_hovered_framed");
    // The colours are read from the field, so the pixel checks follow the current scheme instead
    // of fixed values.
    const uint32_t background = rgb(field->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND));
    const uint32_t hover = rgb(field->get_color(GuiColorScheme::GROUP_HIGHLIGHTED, GuiColorScheme::ROLE_BACKGROUND));
    const uint32_t border = rgb(field->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER));
    // If the background matched the hover or the border colour, the checks below could not tell
    // the looks apart.
    ASSERT_NE(background, hover);
    ASSERT_NE(background, border);
    // Above the picture: the hover background only with the frame.
    EXPECT_EQ(hovered.at(x + 8, y + 1), background);
    EXPECT_EQ(framed.at(x + 8, y + 1), hover);
    // The frame's left edge only with the frame.
    EXPECT_NE(hovered.at(x, y + 9), border);
    EXPECT_EQ(framed.at(x, y + 9), border);
    // The picture itself changes with the hover, frame or not.
    int changed = 0;
    // Covers 16 by 16 pixels, from x + 1 to x + 16 and y + 2 to y + 17, which leaves out the
    // field's left edge and the row above the picture. Both captures are without a frame, so a
    // difference here comes from the hover.
    for (int py = y + 2; py < y + 18; ++py)
        for (int px = x + 1; px < x + 17; ++px) changed += plain.at(px, py) != hovered.at(px, py);
    // One differing pixel is enough; the test does not fix how the highlight looks.
    EXPECT_GT(changed, 0);
    // Called last, once the checks above have had their chance to fail.
    keep_shot_on_failure();
}

}  // namespace
