// The script field: the preview of a script's first lines, the editable
// one-liner (trimmed lines, "\r\n" line ends), the validation event of an
// editable field, the read-only rule and the button's press and release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_script_field.h"

namespace {

// Copying into a std::string makes EXPECT_EQ compare characters instead of addresses. The copy
// ends at the first zero byte, and get_data() must not give null here.
std::string str(const CoreString& s) { return s.get_data(); }

// Counts the button's clicks.
class CountingScriptField : public GuiScriptField {
public:
    CountingScriptField(GuiWidget& parent, const int& x, const int& y, const int& w)
        : GuiScriptField(parent, x, y, w, "Script")
    {
    }
    // The press is counted before destroy(), so a field that ends itself in this call still shows
    // one press to the test. Nothing of the field is touched after destroy().
    void pressed_button() override
    {
        ++presses;
        if (destroy_on_press) destroy();
    }
    int presses = 0;
    bool destroy_on_press = false;
};

class GuiScriptFieldTest : public GuiControlsTest {
protected:
    // The field is created on the heap with the window as its parent and handed out by reference.
    // Tests that loop over cases end each round with destroy(), so a field never shares its place
    // with one from an earlier case.
    GuiScriptField& make() { return *new GuiScriptField(*window, 80, 40, 200, "Script"); }
};

// In the preview each of the first three lines is followed by two spaces and the fourth by "...".
// The dots come with the fourth line itself, not with a fifth: "a\nb\nc\nd" already ends in
// "d...", while "a\nb" gives "a  b  " with its trailing spaces.
TEST_F(GuiScriptFieldTest, APreviewShowsTheFirstFourLinesAndKeepsTheScript)
{
    const struct {
        const char* script;
        const char* preview;
    } cases[] = {
        {"a\nb\nc\nd\ne", "a  b  c  d..."},
        {"a\nb\nc\nd", "a  b  c  d..."},
        {"a\nb", "a  b  "},
        {"a\r\nb\r\nc", "a  b  c  "},
        {"one", "one  "},
    };
    for (const auto& c : cases) {
        GuiScriptField& f = make();
        f.set_script(c.script);
        EXPECT_EQ(str(f.get_line_edit().get_text()), c.preview) << c.script;
        // The shortened text lives in the edit only. get_script() gives back the stored script
        // with its "\r\n" line ends and the lines beyond the fourth.
        EXPECT_EQ(str(f.get_script()), c.script);
        EXPECT_TRUE(f.get_line_edit().is_read_only());
        f.destroy();
    }
}

// Each line end becomes one semicolon, and the spaces, tabs and "\r" before it are dropped, as are
// blanks at the very end. Leading blanks stay, and a final line end leaves a final semicolon: "
// lead\n" becomes "  lead;".
TEST_F(GuiScriptFieldTest, AnEditableFieldHoldsTheTrimmedLinesJoinedBySemicolons)
{
    const struct {
        const char* script;
        const char* one_liner;
    } cases[] = {
        {"a\nb\nc\nd\ne", "a;b;c;d;e"},
        {"a  \nb\t\nc ", "a;b;c"},
        {"x = 1\r\ny = 2  \r\nprint(x)\r\n", "x = 1;y = 2;print(x);"},
        {"  lead\n", "  lead;"},
    };
    for (const auto& c : cases) {
        // Shown first, then made editable: the stored script becomes the one-liner.
        GuiScriptField& shown = make();
        shown.set_script(c.script);
        shown.set_field_editable(true);
        EXPECT_TRUE(shown.is_field_editable());
        EXPECT_EQ(str(shown.get_line_edit().get_text()), c.one_liner) << c.script;
        EXPECT_EQ(str(shown.get_script()), c.one_liner) << c.script;
        EXPECT_FALSE(shown.get_line_edit().is_read_only());
        // The conversion goes one way. Turning editing off again does not bring back the line
        // breaks or the trimmed blanks; the one-liner is now the script.
        shown.set_field_editable(false);
        EXPECT_EQ(str(shown.get_script()), c.one_liner) << c.script;
        shown.destroy();
        // Set on an editable field.
        GuiScriptField& editable = make();
        // The reverse order of the calls must end in the same text, so the conversion has to
        // happen in set_script as well as in set_field_editable.
        editable.set_field_editable(true);
        editable.set_script(c.script);
        EXPECT_EQ(str(editable.get_script()), c.one_liner) << c.script;
        editable.destroy();
    }
}

TEST_F(GuiScriptFieldTest, EveryChangeOrValidationOfAnEditableFieldIsAnnounced)
{
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "preview");
        GuiScriptField& f = make();
        f.set_script("a\nb");
        // The log is attached after this call, so only what the edit's own events cause is counted
        // below.
        f.set_field_editable(editable);
        EventLog log;
        log.listen(f, {GuiScriptField::s_event_script_validate});
        GuiLineEdit& edit = f.get_line_edit();
        // The text is put in without a counted event: the total of 3 below comes from the three
        // events raised by hand.
        edit.set_text("p = 3; q = 4", false);
        edit.raise_event(GuiEvents::s_line_edit_changed);
        edit.raise_event(GuiEvents::s_line_edit_validate);
        edit.raise_event(GuiEvents::s_line_edit_changed);
        // Changed, validate and changed again give one announcement each, so repeats are not
        // merged even though the text stays the same. A preview announces nothing.
        EXPECT_EQ(log.count(GuiScriptField::s_event_script_validate), editable ? 3 : 0);
        // An editable field reads its script from the edit. A preview keeps the stored "a\nb"
        // although the edit now holds other text.
        EXPECT_EQ(str(f.get_script()), editable ? "p = 3; q = 4" : "a\nb");
        f.destroy();
    }
}

// The table is the rule edit_read_only = !editable || read_only. Only the row with editable true
// and read_only false leaves the edit open for typing.
TEST_F(GuiScriptFieldTest, TheEditIsReadOnlyUnlessEditableAndNotReadOnly)
{
    const struct {
        bool editable, read_only, edit_read_only;
    } cases[] = {
        {false, false, true},
        {false, true, true},
        {true, false, false},
        {true, true, true},
    };
    for (const auto& c : cases) {
        GuiScriptField& f = make();
        // Both orders of the two calls give the same edit.
        f.set_read_only(c.read_only, true);
        f.set_field_editable(c.editable);
        EXPECT_EQ(f.get_line_edit().is_read_only(), c.edit_read_only) << c.editable << c.read_only;
        // Switching the flag away and back makes the field work out the edit's state again, this
        // time with read_only already set, instead of passing on what the first check left behind.
        f.set_field_editable(!c.editable);
        f.set_field_editable(c.editable);
        f.set_read_only(c.read_only, !c.read_only);
        EXPECT_EQ(f.get_line_edit().is_read_only(), c.edit_read_only) << c.editable << c.read_only;
        f.destroy();
    }
}

TEST_F(GuiScriptFieldTest, TheButtonCallsPressedButtonOnAReleaseOverTheField)
{
    // The field covers x from 80 to 279. Its button is at the left end, so (88, 48) hits the
    // button, (150, 48) the text, and (300, 200) misses the field.
    auto* f = new CountingScriptField(*window, 80, 40, 200);
    show();
    const struct {
        const char* name;
        int release_x, release_y;
        int presses;
    } cases[] = {
        {"released outside", 300, 200, 0},
        {"released on the button", 88, 48, 1},
        {"released on the text", 150, 48, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f->presses = 0;
        point(88, 48);
        send(*f, GuiEvents::s_mouse_move);
        send(*f, GuiEvents::s_mouse_down, FL_BUTTON1);
        // The press alone must not call pressed_button(); the call belongs to the release.
        EXPECT_EQ(f->presses, 0);
        point(c.release_x, c.release_y);
        send(*f, GuiEvents::s_mouse_up);
        // Where the release happens matters only as far as the field's bounds: a press on the
        // button let go over the text at x = 150 still counts as one.
        EXPECT_EQ(f->presses, c.presses);
        // Released: a second release calls nothing.
        send(*f, GuiEvents::s_mouse_up);
        EXPECT_EQ(f->presses, c.presses);
    }
    // A press beside the button gives the edit the focus and presses nothing.
    f->presses = 0;
    point(150, 48);
    send(*f, GuiEvents::s_mouse_move);
    send(*f, GuiEvents::s_mouse_down, FL_BUTTON1);
    send(*f, GuiEvents::s_mouse_up);
    EXPECT_EQ(f->presses, 0);
    // A field its button destroys is left alone after the call.
    auto* doomed = new CountingScriptField(*window, 80, 80, 200);
    doomed->destroy_on_press = true;
    point(88, 88);
    send(*doomed, GuiEvents::s_mouse_move);
    send(*doomed, GuiEvents::s_mouse_down, FL_BUTTON1);
    // The send must still report the event as handled, although pressed_button() destroyed the
    // field while the release was being processed.
    EXPECT_EQ(send(*doomed, GuiEvents::s_mouse_up), 1);
    // The object can still be read after destroy(), which only marks it. These checks have to stay
    // ahead of pump_deletions(), after which doomed must not be used.
    EXPECT_EQ(doomed->presses, 1);
    EXPECT_TRUE(doomed->is_destroyed());
    ASSERT_TRUE(pump_deletions());
    // Disabled, the button does nothing.
    f->disable();
    point(88, 48);
    send(*f, GuiEvents::s_mouse_move);
    send(*f, GuiEvents::s_mouse_down, FL_BUTTON1);
    send(*f, GuiEvents::s_mouse_up);
    EXPECT_EQ(f->presses, 0);
}

TEST_F(GuiScriptFieldTest, TheEditsMenuEventsAreRaisedAgainOnTheFieldWithTheirData)
{
    GuiScriptField& f = make();
    std::vector<void*> seen;
    // The unary plus turns the lambda into a plain function pointer, which rules out captures. The
    // vector therefore travels as the void* given to connect() and is cast back here.
    auto record = +[](GuiScriptField&, const EventObject::EventInfo& info, void* out) {
        static_cast<std::vector<void*>*>(out)->push_back(info.get_data());
    };
    EventObject::connect(f, GuiScriptField::s_event_script_menu_show, record, &seen);
    EventObject::connect(f, GuiScriptField::s_event_script_menu_item_selected, record, &seen);
    // Only the addresses of a and b matter. Two distinct ones show which event carried which data.
    int a = 0, b = 0;
    f.get_line_edit().raise_event(EventObject::EventInfo(GuiEvents::s_line_edit_menu_show, &a));
    f.get_line_edit().raise_event(EventObject::EventInfo(GuiEvents::s_line_edit_menu_item_selected, &b));
    // Comparing the whole vector checks that each event came through once, in the order raised,
    // with its data pointer unchanged.
    EXPECT_EQ(seen, (std::vector<void*>{&a, &b}));
}

}  // namespace
