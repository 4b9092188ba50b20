// Labels: renaming, activation by double click, the slow second click that
// opens the shared line edit, the ways an edit ends, and labels that go
// away with a click pending or holding the shared edit.
#include <gtest/gtest.h>

#include "gui_controls_test_support.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"

namespace {

// Counts on_edit() calls over all CountingLabel objects. Being global, it can still be read after
// a label is deleted; SetUp() puts it back to 0.
int g_edits = 0;

// A label that counts its edit requests and otherwise behaves as its base.
class CountingLabel : public GuiLabel {
public:
    using GuiLabel::GuiLabel;
    void on_edit() override
    {
        ++g_edits;
        // Without this call the count would rise but the base would never open the shared edit.
        GuiLabel::on_edit();
    }
    Fl_Widget* router() const { return get_widget(); }
};

// Fixture with an editable-on-demand label, a second widget that takes focus away from it, and a
// log of the label's events. Tests press through press(), or through open_edit() when they need
// the shared line edit open, and usually end an edit by focusing the other widget.
class GuiLabelTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        g_edits = 0;
        // Covers x 40 to 189 and y 40 to 59, which the fixed points and pixels in the tests rely
        // on.
        label = new CountingLabel(*window, 40, 40, 150, 20, "name");
        other = new RecordingWidget(*window, 40, 200, 50, 20);
        // It must accept focus, because moving focus here is how the tests end an edit.
        other->set_focus_receiver(true);
        // Only this label is logged; edits on labels made inside a test are seen through g_edits.
        log.listen(*label, {GuiEvents::s_label_activate, GuiEvents::s_label_edit, GuiEvents::s_label_renamed});
    }
    // A press on the label: FLTK's click count says 0 for a single click,
    // 1 for the second press of a double click.
    int press(GuiLabel& l, const int& clicks)
    {
        point(l.get_x() + 10, l.get_y() + 10);
        const int r = send(l, GuiEvents::s_mouse_down, FL_BUTTON1);
        Fl::e_clicks = clicks;
        return r;
    }
    // The label focused, then a slow second click: the edit opens 250 ms later.
    void open_edit(GuiLabel& l)
    {
        l.set_editable(true);
        // The first press only gives the label focus. A press counts as the slow second click only
        // on a label that already has it.
        press(l, 0);
        ASSERT_TRUE(l.has_focus());
        // The count is kept because edits add up within a test: after one earlier edit the wait is
        // for 2, not for any nonzero value.
        const int edits = g_edits;
        press(l, 0);
        ASSERT_TRUE(pump_until([&] { return g_edits > edits; }));
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_NE(GuiLabel::get_shared_line_edit(), nullptr);
    }
    CountingLabel* label = nullptr;
    RecordingWidget* other = nullptr;
    EventLog log;
};

}  // namespace

TEST_F(GuiLabelTest, SetLabelRaisesRenamedOnlyForANewText)
{
    // Setting the same text again raises nothing.
    label->set_label("name");
    EXPECT_TRUE(log.names.empty());
    label->set_label("other");
    EXPECT_EQ(log.names, std::vector<std::string>{GuiEvents::s_label_renamed});
    EXPECT_EQ(label->get_label(), CoreString("other"));
    int w = 0, h = 0;
    label->get_font().get_text_size("other", w, h);
    // The label width is that of the text in the label's font, not the 150 pixels of the widget.
    EXPECT_EQ(label->get_label_width(), w);
}

TEST_F(GuiLabelTest, ANonEditableLabelActivatesOnTheSecondPressOfADoubleClick)
{
    show();
    point(50, 50);
    // process_event() receives only the event name, so the click count and button state are put in
    // FLTK's globals before each call.
    Fl::e_clicks = 0;
    Fl::e_state = FL_BUTTON1;
    EXPECT_EQ(label->process_event(GuiEvents::s_mouse_down), 1);
    EXPECT_TRUE(log.names.empty());
    Fl::e_clicks = 1;
    EXPECT_EQ(label->process_event(GuiEvents::s_mouse_down), 1);
    EXPECT_EQ(log.names, std::vector<std::string>{GuiEvents::s_label_activate});
    // Activation on a label that is not editable does not take focus.
    EXPECT_FALSE(label->has_focus());
}

TEST_F(GuiLabelTest, ASlowSecondClickOpensTheSharedEditWithTheTextSelected)
{
    show();
    label->set_editable(true);
    press(*label, 0);
    EXPECT_TRUE(label->has_focus());
    EXPECT_TRUE(log.names.empty());
    press(*label, 0);
    EXPECT_TRUE(log.names.empty());  // 250 ms later
    ASSERT_TRUE(pump_until([&] { return !log.names.empty(); }));
    EXPECT_EQ(log.names, std::vector<std::string>{GuiEvents::s_label_edit});
    EXPECT_TRUE(label->is_editing());
    GuiLineEdit* edit = GuiLabel::get_shared_line_edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->get_parent(), label);
    EXPECT_TRUE(edit->is_shown());
    EXPECT_TRUE(edit->has_focus());
    EXPECT_EQ(edit->get_text(), CoreString("name"));
    EXPECT_EQ(edit->get_selected_text(), CoreString("name"));
    // The edit sits one pixel inside the label on each side: 40 + 1 = 41, and 150 - 2 = 148.
    EXPECT_EQ(edit->get_x(), 41);
    EXPECT_EQ(edit->get_width(), 148);
    EXPECT_EQ(edit->get_style(), GuiLineEdit::STYLE_FLAT);
    EXPECT_FALSE(edit->is_tab_navigation_enabled());
}

TEST_F(GuiLabelTest, ADoubleClickOnTheFocusedLabelActivatesInstead)
{
    show();
    label->set_editable(true);
    press(*label, 0);
    press(*label, 0);  // arms the decision
    press(*label, 1);  // the second press of a double click, ignored but counted
    ASSERT_TRUE(pump_until([&] { return !log.names.empty(); }));
    EXPECT_EQ(log.names, std::vector<std::string>{GuiEvents::s_label_activate});
    EXPECT_FALSE(label->is_editing());
    // The pending decision ended in an activation, so on_edit() was never reached.
    EXPECT_EQ(g_edits, 0);
}

TEST_F(GuiLabelTest, TheEditEndsByFocusOutChangeOrAPressElsewhere)
{
    show();
    // One way to end an edit, the text typed before it, and the expected outcome. An empty text
    // skips the typing.
    struct Case {
        const char* what;
        int end;  // 0 focus out, 1 enter (change event), 2 a press elsewhere, 3 a press on the label
        const char* typed;
        bool renamed;
        bool still_editing;
    } cases[] = {
        {"focus out", 0, "x", true, false},
        {"the change event", 1, "y", true, false},
        {"a press elsewhere", 2, "z", true, false},
        {"a press on the label keeps editing", 3, "w", false, true},
        {"an unchanged commit is silent", 1, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an unfocused label called "name". If the label kept focus, the
        // first press in open_edit() would already count as the slow second click.
        other->set_focus();
        label->set_label("name");
        open_edit(*label);
        GuiLineEdit& edit = *GuiLabel::get_shared_line_edit();
        if (*c.typed) {
            GuiTestEvent key;
            key.event = FL_KEYDOWN;
            // End drops the selection and puts the cursor last, so "x" gives "namex". Without it
            // the letter would replace the selected "name".
            key.key = FL_End;
            ASSERT_TRUE(edit.has_focus());  // its router holds FLTK's focus
            gui_test_send(*Fl::focus(), key);
            key.key = c.typed[0];
            key.text = c.typed;
            gui_test_send(*Fl::focus(), key);
        }
        // Drops the events of the reset and of opening the edit, so the count below covers only
        // the way the edit ends.
        log.clear();
        if (c.end == 0) {
            other->set_focus();
        } else if (c.end == 1) {
            GuiTestEvent key;
            key.event = FL_KEYDOWN;
            key.key = FL_Enter;
            gui_test_send(*Fl::focus(), key);
        } else {
            // The point 300, 150 is outside both the label and the other widget; 60, 50 is inside
            // the label.
            const int x = c.end == 2 ? 300 : 60, y = c.end == 2 ? 150 : 50;
            point(x, y);
            GuiTestEvent push;
            push.event = FL_PUSH;
            push.key = FL_Button + 1;
            push.state = FL_BUTTON1;
            push.x = x, push.y = y;
            // Sent to the window, not to the label, so the window routes the press by its position
            // as with a real click.
            gui_test_send(*window->fl_window(), push);
        }
        EXPECT_EQ(log.count(GuiEvents::s_label_renamed), c.renamed ? 1 : 0);
        EXPECT_EQ(label->is_editing(), c.still_editing);
        EXPECT_EQ(edit.is_shown(), c.still_editing);
        if (c.renamed) {
            EXPECT_EQ(label->get_label(), CoreString((std::string("name") + c.typed).c_str()));
        }
        if (c.still_editing) {
            // Ends the edit still open, so that the next case can open its own.
            other->set_focus();  // ends it
            EXPECT_FALSE(label->is_editing());
        }
    }
}

TEST_F(GuiLabelTest, ALabelGoneWithItsClickPendingOpensNothing)
{
    show();
    // The first round only marks the label destroyed before the wait; the second also deletes it,
    // so the pending decision must cope with both states.
    for (const bool delete_it : {false, true}) {
        SCOPED_TRACE(delete_it);
        CountingLabel* doomed = new CountingLabel(*window, 40, 100, 150, 20, "doomed");
        doomed->set_editable(true);
        press(*doomed, 0);
        press(*doomed, 0);  // the 250 ms decision is pending
        doomed->destroy();
        if (delete_it) {
            EXPECT_TRUE(pump_deletions());
        }
        // Past the decision's time.
        struct Marker {
            bool ran = false;
            static void run(void* m) { static_cast<Marker*>(m)->ran = true; }
        } marker;
        // 400 ms is later than the 250 ms decision, so once the marker has run the decision's time
        // has passed. The marker is a local, and the wait below keeps it alive until the timer has
        // used it.
        app().add_timer(400, &Marker::run, &marker, true);
        ASSERT_TRUE(pump_until([&] { return marker.ran; }));
        EXPECT_EQ(g_edits, 0);
    }
}

TEST_F(GuiLabelTest, DeletingTheLabelThatHoldsTheSharedEditLeavesNoStalePointer)
{
    show();
    CountingLabel* first = new CountingLabel(*window, 40, 100, 150, 20, "first");
    open_edit(*first);
    // Ending the edit hides it but leaves it a child of the label that used it last, so destroying
    // that label takes the shared edit along.
    other->set_focus();
    ASSERT_EQ(GuiLabel::get_shared_line_edit()->get_parent(), first);
    first->destroy();
    EXPECT_EQ(GuiLabel::get_shared_line_edit(), nullptr);  // going with its label
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(GuiLabel::get_shared_line_edit(), nullptr);
    // The next rename makes a new edit.
    open_edit(*label);
    GuiLineEdit* edit = GuiLabel::get_shared_line_edit();
    EXPECT_EQ(edit->get_parent(), label);
    EXPECT_EQ(edit->get_text(), CoreString("name"));
    other->set_focus();
    // And moves it between labels.
    CountingLabel* second = new CountingLabel(*window, 40, 140, 150, 20, "second");
    open_edit(*second);
    // The same edit object is reused: it changes parent and takes the new label's text.
    EXPECT_EQ(GuiLabel::get_shared_line_edit(), edit);
    EXPECT_EQ(edit->get_parent(), second);
    EXPECT_EQ(edit->get_text(), CoreString("second"));
    other->set_focus();
}

TEST_F(GuiLabelTest, DrawsTheEditingGroundAndDisabledText)
{
    point(390, 290);
    show();
    open_edit(*label);
    GuiTestCapture shot = capture("label_editing");
    // Column 40 is the label's own left edge. The edit starts at 41, so this pixel shows the frame
    // and not the edit.
    EXPECT_EQ(shot.at(40, 45), 0x282828u);  // the fixed frame
    other->set_focus();
    // Disabled: the text in the disabled colour, never the editing ground.
    open_edit(*label);
    label->disable();
    shot = capture("label_disabled");
    // The same pixel, taken with the label disabled while its edit was open.
    EXPECT_NE(shot.at(40, 45), 0x282828u);
    keep_shot_on_failure();
}
