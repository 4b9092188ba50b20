// The line edit: keys as tables through its router (and real keys through
// XTest), clicks, the commit protocol, paste, the null value, line breaks,
// invalid UTF-8, measuring with at signs, the label and scrolling.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_gui/core/gui_action.h"
#include "gui_modal_script_test_support.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_line_edit_candidate_popup.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"

namespace {

// Reads the field's state for the tests.
class ProbeEdit : public GuiLineEdit {
public:
    using GuiLineEdit::GuiLineEdit;
    // The accessors return references to the live fields, so a test that needs the value of one
    // moment copies it into an int before the next event.
    const int& cursor() const { return m_cursor; }
    const int& anchor() const { return m_anchor; }
    const int& scroll() const { return m_scroll_offset; }
    Fl_Widget* router() const { return get_widget(); }
    // Measures with the field's own routine and drops the height. The length goes in explicitly,
    // so a prefix that ends inside a multi-byte character is measured with just the bytes it has.
    int width_of(const std::string& text) const
    {
        int w = 0, h = 0;
        get_text_size_special_char(CoreString(text.data(), int(text.size())), w, h);
        return w;
    }
    // The hit test's running sum: each character measured alone (ASCII texts).
    int sum_of(const std::string& text) const
    {
        // Adding up single widths can differ from width_of the whole string through rounding, so
        // tests that aim a click use this sum. It splits by byte and would cut a two-byte
        // character in half.
        int sum = 0;
        for (const char c : text) sum += width_of(std::string(1, c));
        return sum;
    }
    using GuiLineEdit::get_cursor_index_from_mouse;
    using GuiLineEdit::text_width;
    using GuiLineEdit::get_next_group_position;
    using GuiLineEdit::get_previous_group_position;
    using GuiLineEdit::get_previous_character_increment;
    using GuiLineEdit::get_character_count_from_position;
    using GuiLineEdit::get_position_from_character_count;
};

// One key press: an FLTK key code, modifiers and the text it types.
struct Key {
    // Holds the text by pointer without a copy, so the string behind it must outlive the key. The
    // table tests keep theirs in literals or in a local that lasts as long as the table.
    int key;
    int state = 0;
    const char* text = "";
};
// The first byte doubles as the key code. The cast keeps a lead byte such as 0xc3 at 195, where a
// signed char would give a negative code.
Key typed(const char* text) { return Key{static_cast<unsigned char>(text[0]), 0, text}; }
const Key k_home{FL_Home}, k_end{FL_End}, k_left{FL_Left}, k_right{FL_Right}, k_backspace{FL_BackSpace},
    k_delete{FL_Delete}, k_enter{FL_Enter}, k_keypad_enter{FL_KP_Enter}, k_escape{FL_Escape};
// Carries no text, as a plain control chord does; the test with layout text builds its own chords
// instead.
Key ctrl(const int& key) { return Key{key, FL_CTRL, ""}; }
Key shift(const int& key) { return Key{key, FL_SHIFT, ""}; }

// Builds the string from pointer and length, so the comparison covers exactly the bytes the field
// counts as its text.
std::string text_of(const GuiLineEdit& e) { return std::string(e.get_text().get_data(), e.get_text().get_length()); }

class GuiLineEditTest : public GuiControlsTest {
protected:
    // The base set-up comes first because both widgets are placed in the window it provides.
    // Nothing is shown here: each test calls show() itself, and some set texts or the pointer
    // position before it.
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        other = new RecordingWidget(*window, 10, 250, 50, 20);
        // The tests take the focus away from the field by focusing this widget, so it has to
        // accept it; focus loss is one of the ways an edit is committed.
        other->set_focus_receiver(true);
        edit = new ProbeEdit(*window, 50, 40, 200, 20, "");
        log.listen(*edit, {GuiEvents::s_line_edit_changed, GuiEvents::s_line_edit_validate,
                           GuiEvents::s_line_edit_key_pressed, GuiEvents::s_line_edit_escape_pressed,
                           GuiEvents::s_line_edit_value_edited});
        // A second listener besides the log, because the log's names do not tell the reason for a
        // validation.
        EventObject::connect(*edit, GuiEvents::s_line_edit_validate, &GuiLineEditTest::on_validate, this);
    }
    // Sends a key-down without a release to the field's FLTK widget and returns what the send
    // reports. The field must have the focus already where the test depends on it.
    int press(const Key& k)
    {
        GuiTestEvent e;
        e.event = FL_KEYDOWN;
        e.key = k.key;
        e.state = k.state;
        e.text = k.text;
        return gui_test_send(*edit->router(), e);
    }
    void press_all(const std::vector<Key>& keys)
    {
        for (const Key& k : keys) press(k);
    }
    // A button press at window coordinates, with the pointer there.
    int click(const int& x, const int& y, const int& button = 1, const int& clicks = 0, const int& state = 0)
    {
        // The pointer is moved as well as the event's coordinates being set, so code that asks for
        // the pointer position sees the same place as code that reads the event.
        point(x, y);
        // FLTK counts repeated clicks from 0: a single press has 0 and the second press of a
        // double click has 1.
        Fl::e_clicks = clicks;
        GuiTestEvent e;
        e.event = FL_PUSH;
        e.key = FL_Button + button;
        // The push carries the flag of its own button on top of the caller's modifiers; the
        // release further down goes back to the modifiers alone.
        e.state = state | (button == 1 ? FL_BUTTON1 : button == 2 ? FL_BUTTON2 : FL_BUTTON3);
        e.x = x, e.y = y;
        // The result of the push is what the caller gets; that of the release is dropped. A right
        // press runs the context menu inside this call, so its release is sent after the menu has
        // closed.
        const int r = gui_test_send(*edit->router(), e);
        e.event = FL_RELEASE;
        e.state = state;
        gui_test_send(*edit->router(), e);
        return r;
    }
    // Reads the reason while the event is being raised. Once the commit is over get_validation()
    // is back at VALIDATION_NONE, so a test that asked afterwards would learn nothing.
    static void on_validate(EventObject& sender, const CoreString&, void* self)
    {
        static_cast<GuiLineEditTest*>(self)->validations.push_back(
            static_cast<GuiLineEdit&>(sender).get_validation());
    }
    RecordingWidget* other = nullptr;
    ProbeEdit* edit = nullptr;
    EventLog log;
    std::vector<int> validations;
};

}  // namespace

// Each row starts from a freshly focused field whose whole text is selected, with cursor 0 and
// anchor at the end. That is why most rows begin with Home or End: these drop the selection and
// put the caret at a known byte.
TEST_F(GuiLineEditTest, KeysEditAndMoveByWholeCharacters)
{
    show();
    const std::string e_acute = "\xc3\xa9";
    // Positions are byte offsets: "ab" plus a two-byte character ends at 4. Left after the
    // focus-in on "abc" starts at the anchor 3 and gives 2. Two control-rights in "hello world"
    // stop at 5 and 6, because the blank is a group of its own.
    struct Case {
        const char* what;
        std::string text;
        std::vector<Key> keys;
        std::string expected;
        // An anchor of -1 means no selection. With Shift the anchor is the end that moves and the
        // cursor stays: Shift+Home from the end of "abc" gives cursor 3 and anchor 0. Shift+Right
        // at the end of "ab" leaves both at 2, an empty selection.
        int cursor, anchor;
        // Counts the key-pressed events. An editing key raises one even when there is nothing to
        // remove, as with Backspace at 0; moving, selecting and keys refused by read only raise
        // none.
        int key_pressed;
        bool no_groups = false;
        bool read_only = false;
    } cases[] = {
        {"typing after the focus-in replaces all", "ab", {typed("x")}, "x", 1, -1, 1},
        {"typing between a and b", "ab", {k_home, k_right, typed("x")}, "axb", 2, -1, 1},
        {"a two-byte character typed", "ab", {k_end, typed(e_acute.c_str())}, "ab" + e_acute, 4, -1, 1},
        {"backspace at 0", "ab", {k_home, k_backspace}, "ab", 0, -1, 1},
        {"delete at the end", "ab", {k_end, k_delete}, "ab", 2, -1, 1},
        {"backspace removes a two-byte character", "a" + e_acute, {k_end, k_backspace}, "a", 1, -1, 1},
        {"delete removes a two-byte character", e_acute + "a", {k_home, k_delete}, "a", 0, -1, 1},
        {"left and right step over it", "a" + e_acute + "b", {k_home, k_right, k_right}, "a" + e_acute + "b", 3, -1, 0},
        {"left after the focus-in starts at the anchor", "abc", {k_left}, "abc", 2, -1, 0},
        {"shift-right at the end", "ab", {k_end, shift(FL_Right)}, "ab", 2, 2, 0},
        {"shift-home selects to the start", "abc", {k_end, shift(FL_Home)}, "abc", 3, 0, 0},
        {"control-right by words", "hello world", {k_home, ctrl(FL_Right), ctrl(FL_Right)}, "hello world", 6, -1, 0},
        {"control-left by words", "hello world", {k_end, ctrl(FL_Left)}, "hello world", 6, -1, 0},
        {"control-left, groups disabled", "hello world", {k_end, ctrl(FL_Left)}, "hello world", 0, -1, 0, true},
        {"control-right, groups disabled", "hello world", {k_home, ctrl(FL_Right)}, "hello world", 11, -1, 0, true},
        {"control-a", "abc", {k_home, ctrl('a')}, "abc", 0, 3, 0},
        {"a selection typed over", "abcd", {k_home, k_right, shift(FL_Right), shift(FL_Right), typed("X")}, "aXd", 2,
         -1, 1},
        {"read only refuses typing and deletion", "ab", {k_end, typed("x"), k_backspace, k_delete}, "ab", 2, -1, 0,
         false, true},
        // Invalid text: a sequence cut short counts as the bytes it has.
        {"a lead byte at the end", "a\xc3", {k_end, k_backspace}, "a", 1, -1, 1},
        {"a three-byte lead cut by the end", "\xe2\x82", {k_home, k_delete}, "", 0, -1, 1},
        {"a lead byte before plain text", "\xe2" "ab", {k_home, k_delete}, "ab", 0, -1, 1},
        {"right over a cut sequence", "\xe2\x82" "a", {k_home, k_right}, "\xe2\x82" "a", 2, -1, 0},
        {"left over a cut sequence", "a\xf0\x9f", {k_end, k_left}, "a\xf0\x9f", 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One field serves the whole table, so both switches are set for every row; otherwise a
        // row would inherit them from the row before.
        edit->set_disable_characters_group(c.no_groups);
        edit->set_read_only(c.read_only, false);
        // The text has to be in place before the focus comes, since the focus-in selects what is
        // there at that moment. The explicit length keeps cut sequences as they are.
        edit->set_text(CoreString(c.text.data(), int(c.text.size())), false);
        edit->set_focus();
        ASSERT_TRUE(edit->has_focus());
        EXPECT_EQ(edit->cursor(), 0);  // the focus-in selects the whole text
        EXPECT_EQ(edit->anchor(), int(c.text.size()));
        // Drops what the focus-in raised, so the counts below belong to the keys of this row.
        log.clear();
        press_all(c.keys);
        EXPECT_EQ(text_of(*edit), c.expected);
        EXPECT_EQ(edit->cursor(), c.cursor);
        EXPECT_EQ(edit->anchor(), c.anchor);
        EXPECT_EQ(log.count(GuiEvents::s_line_edit_key_pressed), c.key_pressed);
        // Typing alone announces no change; that waits for the commit. The check must stand before
        // the focus moves to the other widget, because losing it commits the edit.
        EXPECT_EQ(log.count(GuiEvents::s_line_edit_changed), 0);
        other->set_focus();
    }
}

TEST_F(GuiLineEditTest, RealKeysThroughTheServer)
{
    show();
    edit->set_text("ab", false);
    edit->set_focus();
    // The strokes below go through the X server and not through press(), so they must wait until
    // FLTK has given the field the focus.
    ASSERT_TRUE(pump_until([&] { return Fl::focus() == edit->router(); }));
    point(150, 50);  // over the field
    // Five strokes, but three key-pressed events: c, D and BackSpace raise one each, while End and
    // Left just move the caret.
    struct Stroke {
        unsigned keysym;
        bool shift;
    } strokes[] = {{XK_End, false}, {XK_c, false}, {XK_d, true}, {XK_Left, false}, {XK_BackSpace, false}};
    for (const Stroke& s : strokes) {
        // Shift goes down before the letter and up after it, so the server itself turns the d into
        // a D and the next stroke is unshifted again.
        if (s.shift) gui_test_xtest_key(XK_Shift_L, true);
        gui_test_xtest_key(s.keysym, true);
        gui_test_xtest_key(s.keysym, false);
        if (s.shift) gui_test_xtest_key(XK_Shift_L, false);
    }
    // "ab" -> "abc" -> "abcD" -> caret before D -> "abD".
    ASSERT_TRUE(pump_until([&] { return log.count(GuiEvents::s_line_edit_key_pressed) == 3 && text_of(*edit) == "abD"; }));
    EXPECT_EQ(edit->cursor(), 2);
}

TEST_F(GuiLineEditTest, DoubleClicksSelectWordGroups)
{
    show();
    // The group is chosen by the caret, not by the pointer: each row presses at the same x of 60,
    // near the start of the text. On a border the group before the caret wins, so caret 6 in
    // "hello world" selects the blank from 5 to 6.
    struct Case {
        const char* text;
        int caret;
        int cursor, anchor;
    } cases[] = {
        {"hello world", 8, 6, 11},
        {"hello world", 6, 5, 6},  // the blank is a group of its own
        {"a..b", 2, 1, 3},         // a run of one separator
        {"a.,b", 2, 1, 2},         // different separators are different groups
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        edit->set_text(c.text, false);
        edit->set_focus();
        // Home clears the focus-in's selection and sets the caret to 0. The texts are ASCII, so
        // the number of Right presses equals the byte offset.
        press(k_home);
        for (int i = 0; i < c.caret; ++i) press(k_right);
        ASSERT_EQ(edit->cursor(), c.caret);
        // The second press of a double click, over the text.
        EXPECT_EQ(click(60, 50, 1, 1), 1);
        EXPECT_EQ(edit->cursor(), c.cursor);
        EXPECT_EQ(edit->anchor(), c.anchor);
        other->set_focus();
    }
}

TEST_F(GuiLineEditTest, AClickOnAnUnfocusedFieldLeavesTheCaretThereAndAMiddleClickPastesOverAll)
{
    show();
    edit->set_text("hello world", false);
    // Between 'w' and 'o': the hit test's midpoints, from the text origin at x 50 + 2.
    const int x = 52 + edit->sum_of("hello w") + 1;
    EXPECT_EQ(click(x, 50), 1);
    EXPECT_TRUE(edit->has_focus());
    EXPECT_EQ(edit->cursor(), 7);
    EXPECT_EQ(edit->anchor(), -1);
    // Shift-click extends from there.
    click(52 + edit->sum_of("hel") + 1, 50, 1, 0, FL_SHIFT);
    // The cursor stays at 7 and the anchor goes to the clicked place, 3: the same roles the two
    // have when Shift is held with a key.
    EXPECT_EQ(edit->cursor(), 7);
    EXPECT_EQ(edit->anchor(), 3);
    // A press outside the text region is not taken.
    point(300, 200);
    // The field's handler is called directly, so the answer is its own and not the router's. The
    // point lies outside the box, which spans x 50 to 250 and y 40 to 60, and 0 means the press
    // was not taken.
    EXPECT_EQ(edit->process_event(GuiEvents::s_mouse_down), 0);

    // The middle click is to meet a field without the focus: there it replaces the whole text,
    // whereas a focused field inserts at the place clicked.
    other->set_focus();
    // A middle click pastes from the selection buffer, not from the clipboard that Ctrl+V reads,
    // so the text has to be put there.
    Gui::copy_to_selection_buffer("XY");
    log.clear();
    click(x, 50, 2);
    // The pasted text arrives through the event loop, so the result has to be waited for and is
    // not there when click() returns.
    ASSERT_TRUE(pump_until([&] { return text_of(*edit) == "XY"; }, 10.0));
    EXPECT_EQ(edit->cursor(), 2);
    EXPECT_EQ(log.count(GuiEvents::s_line_edit_value_edited), 1);
    // On a focused field the middle click places the caret first.
    edit->set_text("abc", false);
    edit->set_focus();
    // One pixel past "a" gives caret 1, and the "XY" still in the selection buffer goes in there:
    // "abc" becomes "aXYbc".
    click(52 + edit->sum_of("a") + 1, 50, 2);
    ASSERT_TRUE(pump_until([&] { return text_of(*edit) == "aXYbc"; }, 10.0));
}

TEST_F(GuiLineEditTest, TheCommitProtocol)
{
    show();
    // Enter raises validate when the text was not modified and changed when it was, and in both
    // cases before its own key-pressed event. Typed d and Enter therefore give key pressed,
    // changed, key pressed.
    struct Case {
        const char* what;
        std::vector<Key> keys;
        bool then_focus_out;
        std::vector<std::string> events;
        std::vector<int> validations;
        const char* text;
    } cases[] = {
        {"enter on an unchanged text validates", {k_enter}, false,
         {GuiEvents::s_line_edit_validate, GuiEvents::s_line_edit_key_pressed}, {GuiLineEdit::VALIDATION_KEY_RETURN},
         "abc"},
        {"keypad enter validates with its own reason", {k_keypad_enter}, false,
         {GuiEvents::s_line_edit_validate, GuiEvents::s_line_edit_key_pressed}, {GuiLineEdit::VALIDATION_KEY_ENTER},
         "abc"},
        {"enter on an edited text changes once", {k_end, typed("d"), k_enter}, true,
         {GuiEvents::s_line_edit_key_pressed, GuiEvents::s_line_edit_changed, GuiEvents::s_line_edit_key_pressed}, {},
         "abcd"},
        {"focus loss after an edit changes once", {k_end, k_backspace}, true,
         {GuiEvents::s_line_edit_key_pressed, GuiEvents::s_line_edit_changed}, {}, "ab"},
        {"escape restores and announces no change", {k_end, typed("d"), k_escape}, true,
         {GuiEvents::s_line_edit_key_pressed, GuiEvents::s_line_edit_escape_pressed, GuiEvents::s_line_edit_key_pressed},
         {}, "abc"},
        {"focus loss without an edit is silent", {k_end}, true, {}, {}, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->set_text("abc", false);
        edit->set_focus();
        log.clear();
        validations.clear();
        press_all(c.keys);
        // Enter and Escape have already given up the focus. Moving it on afterwards shows that an
        // edit committed or undone by a key is not announced a second time by the focus loss.
        if (c.then_focus_out) other->set_focus();
        EXPECT_FALSE(edit->has_focus());
        std::vector<std::string> seen;
        // Value-edited events are left out of the comparison; the order of the others is what the
        // rows state.
        for (const std::string& n : log.names)
            if (n != GuiEvents::s_line_edit_value_edited) seen.push_back(n);
        EXPECT_EQ(seen, c.events);
        EXPECT_EQ(validations, c.validations);
        // The reason lasts just for the validate event and is cleared afterwards, which is why
        // on_validate collects it.
        EXPECT_EQ(edit->get_validation(), GuiLineEdit::VALIDATION_NONE);
        EXPECT_EQ(text_of(*edit), c.text);
        // A field without the focus has no caret, shown as -1.
        EXPECT_EQ(edit->cursor(), -1);
        // Rows that end with Enter alone have not focused the other widget yet; this gives the
        // next row the same start as the rest.
        other->set_focus();
    }
    // Once modified, every enter announces a change until set_text clears the flag.
    edit->set_text("abc", false);
    edit->set_focus();
    // Leaves "abcd" with the modified flag set. Enter also drops the focus, so the field is
    // focused again before the second Enter, which then announces a change although nothing was
    // typed in between.
    press_all({k_end, typed("d"), k_enter});
    edit->set_focus();
    log.clear();
    press(k_enter);
    EXPECT_EQ(log.count(GuiEvents::s_line_edit_changed), 1);
    // With true as the second argument the text does not count as unmodified: the next Enter
    // raises changed and no validate. The same text set with false, in the table above, gave
    // validate.
    edit->set_text("abc", true);
    edit->set_focus();
    log.clear();
    press(k_enter);
    EXPECT_EQ(log.count(GuiEvents::s_line_edit_changed), 1);
    EXPECT_EQ(log.count(GuiEvents::s_line_edit_validate), 0);
}

TEST_F(GuiLineEditTest, TheNullValueEmptiesOnFocusAndComesBackWhenLeftEmpty)
{
    // The field shows its null label while its text equals the null value, so both are given
    // before the text "none" is set and the window is shown.
    edit->set_null_value("none");
    edit->set_null_label("(nothing)");
    edit->set_text("none", false);
    // Parks the pointer near the window's corner, away from the field, so the captures show the
    // field without the pointer over it.
    point(390, 290);
    show();
    // Pixels of anything drawn over the box's ground, right of the caret.
    const uint32_t base = rgb(edit->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BASE));
    // Counts the pixels that differ from the ground, whatever their colour. The area stays inside
    // the border of the box, which covers x 50 to 249 and y 40 to 59, and starts at x 58 because
    // the caret of an empty field stands left of that.
    auto light_pixels = [&](const GuiTestCapture& shot) {
        int n = 0;
        for (int y = 41; y < 59; ++y)
            for (int x = 58; x < 245; ++x) n += shot.at(x, y) != base;
        return n;
    };
    EXPECT_GT(light_pixels(capture("line_edit_null_label")), 10);
    // The focus-in takes the null value out, so the user types into an empty field; the next
    // capture must show no trace of the label.
    edit->set_focus();
    EXPECT_EQ(text_of(*edit), "");
    EXPECT_EQ(light_pixels(capture("line_edit_null_focused")), 0);
    log.clear();
    // Leaving the field empty puts the null value back. Since the user changed nothing, the round
    // trip must not raise a changed event.
    other->set_focus();
    EXPECT_EQ(text_of(*edit), "none");
    EXPECT_EQ(log.count(GuiEvents::s_line_edit_changed), 0);
    // A value typed replaces it, and emptied again it returns.
    edit->set_focus();
    press_all({typed("v"), k_enter});
    EXPECT_EQ(text_of(*edit), "v");
    edit->set_focus();
    // Here the text was emptied by an edit and committed with Enter, so the null value also
    // returns on a commit by key and not just on a plain focus loss.
    press_all({k_end, k_backspace, k_enter});
    EXPECT_EQ(text_of(*edit), "none");
    keep_shot_on_failure();
}

TEST_F(GuiLineEditTest, LineBreaksBecomeBlanksInSetTextAndPaste)
{
    show();
    // A line feed becomes a blank and a carriage return disappears, so "a\nb\rc" gives "a bc". By
    // the same rule a pasted "\r\n" leaves one blank and not two.
    edit->set_text("a\nb\rc", false);
    EXPECT_EQ(text_of(*edit), "a bc");
    EXPECT_EQ(edit->cursor(), -1);
    struct Case {
        const char* text;
        std::vector<Key> keys;
        const char* clipboard;
        const char* expected;
        // The caret ends behind the pasted text: "abc" with the caret at 2 takes "XY" and leaves
        // it at 4.
        int cursor;
    } cases[] = {
        {"", {}, "x\r\ny", "x y", 3},
        {"abc", {k_end, k_left}, "XY", "abXYc", 4},
        {"abc", {}, "XY", "XY", 2},         // over the focus-in's selection
        {"abc", {k_end}, "", "abc", 3},     // an empty paste changes nothing
        {"", {}, "\ta\tb\t", " a b ", 5},    // a pasted tab is a blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        edit->set_text(c.text, false);
        edit->set_focus();
        press_all(c.keys);
        // Set anew for each row, after the keys and just before the paste, so no row can paste
        // what another one left on the clipboard.
        Gui::copy_to_clipboard(c.clipboard, nullptr);
        log.clear();
        press(ctrl('v'));
        // A paste finishes in the event loop and reports itself with one key-pressed event. The
        // empty paste raises it too, so this wait ends for that row although its text stays the
        // same.
        EXPECT_TRUE(pump_until([&] { return log.count(GuiEvents::s_line_edit_key_pressed) == 1; }, 10.0));
        EXPECT_EQ(text_of(*edit), c.expected);
        EXPECT_EQ(edit->cursor(), c.cursor);
        other->set_focus();
    }
}

// A long paste of tabs ends in a bounded child (one of 64 KB took more than
// 15 s when each tab was measured by counting the characters before it).
TEST_F(GuiLineEditTest, ALongPasteOfTabsEnds)
{
    // Without the variable the test just starts itself again in a child process that has it set,
    // and passes on the child's result. The work below runs in the child, where a hang is cut off
    // instead of stopping the whole run.
    if (!std::getenv("QD_GUI_LINE_EDIT_TABS_CHILD")) {
        EXPECT_TRUE(core_rerun_current_test_bounded({"QD_GUI_LINE_EDIT_TABS_CHILD=1"}, 120, 2048));
        return;
    }
    show();
    edit->set_focus();
    std::string pasted;
    // 524288 pairs of two bytes make 1048576 bytes, half of them tabs, enough for a cost that
    // grows with the square of the length to overrun the limit.
    for (int i = 0; i < 524288; ++i) pasted += "a\t";
    Gui::copy_to_clipboard(CoreString(pasted.data(), int(pasted.size())), nullptr);
    log.clear();
    press(ctrl('v'));
    ASSERT_TRUE(pump_until([&] { return log.count(GuiEvents::s_line_edit_key_pressed) == 1; }, 25.0));
    std::string expected;
    // Each tab turns into a single blank, so the length does not change and the caret must end at
    // 1048576.
    for (int i = 0; i < 524288; ++i) expected += "a ";
    EXPECT_EQ(text_of(*edit), expected);
    EXPECT_EQ(edit->cursor(), 1048576);
    // Draws the long text once within the same limits, so slow drawing would be caught as well as
    // a slow paste.
    edit->redraw();
    Fl::flush();
}

TEST_F(GuiLineEditTest, CopyAndCutThroughTheClipboard)
{
    show();
    edit->set_text("hello", false);
    edit->set_focus();
    // Selects "he" from the start, leaving "llo" after the cut.
    press_all({k_home, shift(FL_Right), shift(FL_Right)});
    log.clear();
    press(ctrl('x'));
    EXPECT_EQ(text_of(*edit), "llo");
    // Unlike typing, a cut announces its change at once, after its key-pressed event and without
    // waiting for Enter or a focus loss.
    EXPECT_EQ(log.names, (std::vector<std::string>{GuiEvents::s_line_edit_key_pressed, GuiEvents::s_line_edit_changed}));
    press_all({k_end});
    // The caret is at 3, the end of "llo", so the two letters just cut come back there and give
    // "llohe".
    press(ctrl('v'));
    ASSERT_TRUE(pump_until([&] { return text_of(*edit) == "llohe"; }, 10.0));
    // Copy without a selection does nothing, read only cuts nothing.
    edit->set_read_only(true, false);
    // Selects the whole text, so the cut has something to remove and it is the read-only switch
    // that stops it.
    press_all({k_home, shift(FL_End)});
    log.clear();
    press(ctrl('x'));
    EXPECT_EQ(text_of(*edit), "llohe");
    EXPECT_EQ(log.count(GuiEvents::s_line_edit_changed), 0);
}

// A control chord is read by its key, whatever character the keyboard
// layout puts in the event: FLTK gives a chord text when its character is
// beyond ASCII, as on a Cyrillic layout, where Ctrl with the C key carries
// "\xd1\x81". Ctrl+Space, which carries no text, opens the candidates.
TEST_F(GuiLineEditTest, AControlChordIsItsKeyWhateverTextTheLayoutGivesIt)
{
    show();
    // Counts the runs of the action. The pointer given at registration stays with the field, so
    // the counter is declared outside the loop and has to last as long as the action can run.
    int reloads = 0;
    edit->register_action(
        "reload", [](GuiWidget&, const GuiAction&, void* n) { ++*static_cast<int*>(n); }, "ctrl+r", "", &reloads,
        nullptr);
    // Unlike ctrl(), takes the text as well, so a row can pair the key code of a letter with the
    // character a Cyrillic layout delivers for it.
    const auto chord = [](const int& key, const char* text) { return Key{key, FL_CTRL, text}; };
    // The text in the event must not reach the field while Ctrl is held: "ab" stays "ab" even for
    // a chord without a use. The last row sends a letter without Ctrl, and its two bytes move the
    // caret from 2 to 4.
    struct Case {
        const char* what;
        std::string text;
        std::vector<Key> keys;
        std::string expected;
        int cursor, anchor;
        int reloads;
    } cases[] = {
        {"Ctrl+A selects all", "abc", {k_end, chord('a', "\xd1\x84")}, "abc", 0, 3, 0},
        {"Ctrl+X cuts", "hello", {k_home, shift(FL_Right), shift(FL_Right), chord('x', "\xd1\x87")}, "llo", 0, -1, 0},
        {"Ctrl+C leaves the text", "hello", {k_home, shift(FL_Right), chord('c', "\xd1\x81")}, "hello", 0, 1, 0},
        {"Ctrl+R runs the action only", "ab", {k_end, chord('r', "\xd0\xba")}, "ab", 2, -1, 1},
        {"a chord the field has no use for", "ab", {k_end, chord('s', "\xd1\x8b")}, "ab", 2, -1, 0},
        {"without Ctrl the letter types", "ab", {k_end, Key{'s', 0, "\xd1\x8b"}}, "ab\xd1\x8b", 4, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter is shared by all rows, so it starts again from 0 for the action to be
        // counted per row.
        reloads = 0;
        edit->set_text(CoreString(c.text.data(), int(c.text.size())), false);
        edit->set_focus();
        press_all(c.keys);
        EXPECT_EQ(text_of(*edit), c.expected);
        EXPECT_EQ(edit->cursor(), c.cursor);
        EXPECT_EQ(edit->anchor(), c.anchor);
        EXPECT_EQ(reloads, c.reloads);
        other->set_focus();
    }
    // The chord copied: Ctrl+V, with its own letter, pastes it at the end.
    edit->set_text("hello", false);
    edit->set_focus();
    // Copies "he", moves to the end and pastes, all with Cyrillic text in the chords; "hellohe"
    // proves that copy and paste both went by the key.
    press_all({k_home, shift(FL_Right), shift(FL_Right), chord('c', "\xd1\x81"), k_end, chord('v', "\xd0\xbc")});
    ASSERT_TRUE(pump_until([&] { return text_of(*edit) == "hellohe"; }, 10.0)) << text_of(*edit);
    other->set_focus();

    // The fixture's log does not listen for the opening event, so a log of its own is used.
    EventLog opened;
    opened.listen(*edit, {GuiEvents::s_line_edit_candidates_popup_opening});
    // The opening event is raised before the matches are known, so it can be counted without a
    // popup. A matching candidate would open one, and the call would then run until it closes.
    edit->add_candidate_value("zzz", nullptr);  // no match: the popup opens no window
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read only" : "editable");
        edit->set_read_only(read_only, false);
        edit->set_text("ab", false);
        edit->set_focus();
        opened.clear();
        press_all({k_end, chord(' ', " ")});
        // Read only stops the chord before the event is raised. The blank in the event's text is
        // not typed in either case, so the text stays "ab".
        EXPECT_EQ(opened.count(GuiEvents::s_line_edit_candidates_popup_opening), read_only ? 0 : 1);
        EXPECT_EQ(text_of(*edit), "ab");
        other->set_focus();
    }
}

TEST_F(GuiLineEditTest, CharacterWalksAndGroups)
{
    // The characters start at bytes 0, 1, 3, 4, 7 and 8 and the text ends at 9. The cut lead byte
    // at the end counts as one character of one byte.
    const std::string text = "a\xc3\xa9" "b\xe2\x82\xac" "c\xc3";  // a é b € c, then a cut lead byte
    edit->set_text(CoreString(text.data(), int(text.size())), false);
    struct Walk {
        // From position 7 the step back is 3 bytes, over the euro sign, and four characters lie
        // before it. At 0 the step is still 1, so a caller must check for the start itself.
        // Position 20 is beyond the end and gives the same as 9.
        int pos;
        unsigned previous;
        int count;
    } walks[] = {{0, 1, 0}, {1, 1, 1}, {3, 2, 2}, {4, 1, 3}, {7, 3, 4}, {8, 1, 5}, {9, 1, 6}, {20, 1, 6}};
    for (const Walk& w : walks) {
        EXPECT_EQ(edit->get_previous_character_increment(w.pos), w.previous) << w.pos;
        EXPECT_EQ(edit->get_character_count_from_position(w.pos), w.count) << w.pos;
    }
    EXPECT_EQ(edit->get_position_from_character_count(2), 3);
    // Asking for more characters than there are stops at the end of the text, byte 9.
    EXPECT_EQ(edit->get_position_from_character_count(100), 9);
    // Each blank and sign in this text is a group of its own: from 4 the group "f" ends at 5, and
    // the bracket runs from 5 to 6. The ends hold, so next from 11 stays 11 and previous from 0
    // stays 0.
    edit->set_text("x = f(a, b)", false);
    struct Group {
        int pos, next, previous;
    } groups[] = {{0, 1, 0}, {1, 2, 0}, {2, 3, 1}, {4, 5, 3}, {5, 6, 4}, {11, 11, 10}};
    for (const Group& g : groups) {
        EXPECT_EQ(edit->get_next_group_position(g.pos), g.next) << g.pos;
        EXPECT_EQ(edit->get_previous_group_position(g.pos), g.previous) << g.pos;
    }
    EXPECT_EQ(GuiLineEdit::get_characters_groupe().get_count(), 20u);
    EXPECT_TRUE(GuiLineEdit::is_characters_group('!'));
    // The underscore does not separate, so a name such as a_b is walked over and selected as one
    // word.
    EXPECT_FALSE(GuiLineEdit::is_characters_group('_'));
    EXPECT_STREQ(GuiLineEdit::get_validation_name(GuiLineEdit::VALIDATION_KEY_RETURN), "VALIDATION_KEY_RETURN");
    // A value outside the enumeration gets the name of the count entry instead of reading past the
    // names.
    EXPECT_STREQ(GuiLineEdit::get_validation_name(GuiLineEdit::Validation(9)), "VALIDATION_COUNT");
    EXPECT_STREQ(GuiLineEdit::get_style_name(GuiLineEdit::Style(7)), "STYLE_COUNT");
}

TEST_F(GuiLineEditTest, AtSignsMeasureAndHitTestAsOrdinaryCharacters)
{
    show();
    const int a = edit->width_of("a"), at = edit->width_of("@");
    int fl = 0, h = 0;
    // fl_measure works with FLTK's current font, so the field's font must be chosen first or the
    // two widths would not be comparable.
    fl_font(edit->get_font().get_index(), edit->get_font().get_size());
    fl_measure("@@", fl, h, 1);  // FLTK's escape for one at sign
    EXPECT_EQ(at, fl);
    EXPECT_GT(at, 0);
    // The tolerance of two pixels allows for rounding between single characters and the whole
    // string.
    EXPECT_NEAR(edit->width_of("a@a@"), 2 * a + 2 * at, 2);
    edit->set_text("a@@b", false);
    edit->set_focus();
    // From the end, 4, two steps left pass the b and the second at sign and reach 2, so a pair of
    // at signs is two characters to the caret.
    press_all({k_end, k_left, k_left});
    EXPECT_EQ(edit->cursor(), 2);
    // A click just right of the second at sign's midpoint lands after it.
    EXPECT_EQ(edit->get_cursor_index_from_mouse(52 + a + at + at / 2 + 1), 3);
    // One pixel left of the middle of the first at sign stays before it, at index 1.
    EXPECT_EQ(edit->get_cursor_index_from_mouse(52 + a + at / 2 - 1), 1);
}

TEST_F(GuiLineEditTest, PrefixWidthsAreTheMeasuredWidths)
{
    show();
    const std::string e_acute = "\xc3\xa9";
    for (const std::string& text :
         {std::string("hello world, the start of the text"), std::string("a@@b @ x!~`{}|\\ W"),
          std::string("tab\there"), "caf" + e_acute + " au lait", std::string(700, 'm')}) {
        edit->set_text(CoreString(text.data(), int(text.size())), false);
        // The text is read back from the field because set_text may change it; the prefixes must
        // be cut from what is stored, not from what was passed in.
        const std::string kept(edit->get_text().get_data(), edit->get_text().get_length());
        // Short texts are checked at every byte, including the middle of the two-byte character.
        // The text of 700 letters goes in steps of 37, since measuring each of its prefixes would
        // be slow.
        for (size_t n = 0; n <= kept.size(); n += kept.size() > 100 ? 37 : 1)
            EXPECT_EQ(edit->text_width(int(n)), edit->width_of(kept.substr(0, n))) << text << " " << n;
    }
    // Another font: the advances follow it.
    GuiFont big = edit->get_font();
    big.set_size(big.get_size() + 7);
    // After a font change the prefix widths must come from the new font; any kept from the old
    // size would put the caret and the clicks in the wrong place.
    edit->set_font(big);
    edit->set_text("hello", false);
    EXPECT_EQ(edit->text_width(5), edit->width_of("hello"));
}

TEST_F(GuiLineEditTest, TheLabelWidensTheWidgetAndSetLabelKeepsTheBox)
{
    EXPECT_EQ(edit->get_label_width(), 0);
    EXPECT_EQ(edit->get_x(), 50);
    EXPECT_EQ(edit->get_width(), 200);
    ProbeEdit* labelled = new ProbeEdit(*window, 150, 80, 100, 20, "Name");
    const int lw = labelled->get_label_width();
    // A label takes its measured width plus a gap of 4 pixels. Without a label the width is 0,
    // with no gap, as the first field shows.
    EXPECT_EQ(lw, labelled->width_of("Name") + 4);
    // The position given to the constructor is that of the box. The label goes to its left, so the
    // widget starts earlier and is wider by the same amount.
    EXPECT_EQ(labelled->get_x(), 150 - lw);
    EXPECT_EQ(labelled->get_width(), 100 + lw);
    // Goes from longer to empty to short, so the widget has to grow and shrink. Taking the label
    // width off again must give the box at x 150 with a width of 100 each time.
    for (const char* label : {"A much longer name", "", "N"}) {
        labelled->set_label(label);
        const int nlw = labelled->get_label_width();
        EXPECT_EQ(labelled->get_x() + nlw, 150) << label;
        EXPECT_EQ(labelled->get_width() - nlw, 100) << label;
    }
    EXPECT_EQ(labelled->get_label_width(), labelled->width_of("N") + 4);
}

TEST_F(GuiLineEditTest, ScrollingKeepsTheCaretVisible)
{
    // A visible width of 100: the caret 150 pixels in scrolls by 59, back at 20 by 20.
    ProbeEdit* narrow = new ProbeEdit(*window, 50, 80, 100, 20, "");
    // With alignment on the right a new text would start scrolled to its end; the first half of
    // the test needs it to start at 0.
    narrow->set_is_align_text_on_the_right(false);
    show();
    // Texts of exact widths, built from three letters.
    auto of_width = [&](const int& target, const std::string& prefix) {
        // Tries up to 16 times 24 times 8 combinations of a wide, a middle and a narrow letter
        // until prefix and letters measure exactly the target. Fonts differ, so there may be no
        // such text: the empty result means that, and the callers assert against it.
        for (int m = 0; m < 16; ++m)
            for (int a = 0; a < 24; ++a)
                for (int i = 0; i < 8; ++i) {
                    const std::string t =
                        prefix + std::string(size_t(m), 'm') + std::string(size_t(a), 'a') + std::string(size_t(i), 'i');
                    // The prefix is measured along but not returned, since the caller joins the
                    // two parts itself.
                    if (narrow->width_of(t) == target) return t.substr(prefix.size());
                }
        return std::string();
    };
    const std::string first = of_width(20, "");
    ASSERT_FALSE(first.empty());
    const std::string second = of_width(150, first);
    ASSERT_FALSE(second.empty());
    // The tail leaves text to the right of the caret, so scrolling is decided by the caret and not
    // by the end of the text.
    const std::string text = first + second + "tail";
    narrow->set_text(CoreString(text.c_str()), false);
    narrow->set_focus();
    // press() sends to the fixture's field, so this one needs a sender of its own.
    auto key = [&](const int& k) {
        GuiTestEvent e;
        e.event = FL_KEYDOWN;
        e.key = k;
        gui_test_send(*narrow->router(), e);
    };
    key(FL_Home);
    EXPECT_EQ(narrow->scroll(), 0);
    for (size_t i = 0; i < first.size() + second.size(); ++i) key(FL_Right);
    // The caret is 150 pixels in and the visible width is 100; it is kept 9 pixels inside the
    // right edge, so the offset is 150 - 100 + 9 = 59.
    EXPECT_EQ(narrow->scroll(), 59);
    for (size_t i = 0; i < second.size(); ++i) key(FL_Left);
    // Going back, the caret leaves the view on the left once it is less than 59 pixels in. The
    // view then follows it, and at 20 pixels the offset is 20 as well.
    EXPECT_EQ(narrow->scroll(), 20);
    // Aligned on the right, a new text shows its end.
    narrow->set_is_align_text_on_the_right(true);
    narrow->set_text(CoreString(text.c_str()), false);
    // The same margin of 9 as in the caret case above, applied to the end of the whole text.
    EXPECT_EQ(narrow->scroll(), narrow->width_of(text) - 100 + 9);
}

TEST_F(GuiLineEditTest, DrawsTheSelectionAndTheCaret)
{
    edit->set_text("hello world", false);
    point(390, 290);
    show();
    edit->set_focus();
    press_all({k_home, shift(FL_End)});
    const uint32_t selection = rgb(edit->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION));
    const uint32_t base = rgb(edit->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BASE));
    GuiTestCapture shot = capture("line_edit_selection");
    // The selection is sampled at y 42, near the top of the box, just inside both ends and once 3
    // pixels beyond the right end, where the ground must show again.
    const int w = edit->width_of("hello world");
    EXPECT_EQ(shot.at(56, 42), selection);
    EXPECT_EQ(shot.at(55 + w - 2, 42), selection);
    EXPECT_EQ(shot.at(55 + w + 3, 42), base);
    press(k_end);
    shot = capture("line_edit_caret");
    const uint32_t text = rgb(edit->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_FIELD_TEXT));
    EXPECT_EQ(shot.at(55 + w, 45), text);
    // The caret is two pixels wide, starting where the text ends.
    EXPECT_EQ(shot.at(56 + w, 45), text);
    // End without Shift drops the selection, so the point that had its colour before is ground
    // again.
    EXPECT_EQ(shot.at(56, 42), base);
    keep_shot_on_failure();
}

// ---- The candidate popup and the context menu ----------------------------------------------------------------

namespace {

using LoopScript = ModalScript;

class CandidateEdit : public ProbeEdit {
public:
    using ProbeEdit::ProbeEdit;
    // A script step that may run before the popup has been made checks this for null first.
    GuiLineEditCandidatePopup* popup() const { return m_candidate_popup; }
    using GuiLineEdit::show_canditates_popup;
};

class GuiLineEditPopupTest : public GuiControlsTest {
protected:
    // A window whose top is at screen y top, with a field at window y field_y.
    CandidateEdit* field_at(const int& top, const int& field_y, const int& candidates)
    {
        // The tests need the window at a chosen height on the screen, because the room below the
        // field decides the popup's size. The fixture's window is replaced, and its widgets go
        // with it.
        window->destroy();
        // The window reaches down to screen y 1100 but is at least 300 high. With top 100 it is
        // 1000 high, so a field at y 1120 lies below its bottom.
        window = new TestWindow(app(), 100, top, 400, 1100 - top > 300 ? 1100 - top : 300);
        CandidateEdit* e = new CandidateEdit(*window, 40, field_y, 200, 20, "");
        for (int i = 0; i < candidates; ++i) {
            const std::string value = "value " + std::to_string(i);
            // Each candidate carries the address of its own element, so a test can tell which one
            // was chosen. The array has 40 elements, which is the limit for the number of
            // candidates.
            e->add_candidate_value(value.c_str(), &data[i]);
        }
        log.listen(*e, {GuiEvents::s_line_edit_changed, GuiEvents::s_line_edit_candidates_popup_opening});
        window->show();
        EXPECT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        return e;
    }
    // Fills FLTK's event variables and calls the widget's handler directly, without a router. The
    // result is 1 when the key was taken, and the scripts use that as the success of a step.
    static int key_to(GuiWidget& w, const int& key)
    {
        Fl::e_keysym = key;
        Fl::e_state = 0;
        Fl::e_text = const_cast<char*>("");
        Fl::e_length = 0;
        return w.process_event(GuiEvents::s_key_down);
    }
    int data[40] = {};
    EventLog log;
};

}  // namespace

TEST_F(GuiLineEditPopupTest, RowsFollowTheRoomBelowTheFieldAndTheMaxLineCount)
{
    // Room below the field: 1200 - 100 - 625 - 20 = 455 pixels, 25 rows.
    struct Case {
        // The rows are the smallest of the candidates, the maximum and the room: 455 pixels hold
        // 25 rows of 18. A maximum of 0 sets no limit, so 30 candidates then give 25 rows, or all
        // 30 when the field's bottom is already below the screen.
        int top, field_y, candidates, max_lines;
        int rows;
    } cases[] = {
        {100, 625, 30, 10, 10},
        {100, 625, 30, 0, 25},
        {100, 625, 4, 10, 4},
        {100, 1100 + 20, 30, 10, 10},  // the field's bottom below the screen's: every candidate, then the max
        {100, 1100 + 20, 5, 10, 5},
        {100, 1100 + 20, 30, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        CandidateEdit* e = field_at(c.top, c.field_y, c.candidates);
        e->set_canditates_popup_max_line_count(c.max_lines);
        int height = -1, list_height = -1, popup_y = -1;
        LoopScript script(app(), [&] { e->popup()->hide(); });
        script.then([&] { return e->popup() && e->popup()->is_shown(); })
            .then([&] {
                // The sizes are taken while the popup is open and checked after it has closed;
                // Escape in the same step closes it.
                height = e->popup()->get_height();
                list_height = e->popup()->get_list().get_height();
                popup_y = e->popup()->get_y();
                return key_to(*e->popup(), FL_Escape) == 1;
            });
        // Showing the popup does not return until it closes, so the script has to be started
        // first; its steps run meanwhile from the event loop.
        script.start();
        e->show_canditates_popup(false);
        EXPECT_TRUE(script.finished());
        // The popup is one pixel higher than its list, and its top touches the lower edge of the
        // field, which is 20 pixels high.
        EXPECT_EQ(height, c.rows * 18 + 1);
        EXPECT_EQ(list_height, c.rows * 18);
        EXPECT_EQ(popup_y, c.top + c.field_y + 20);
        EXPECT_FALSE(e->popup()->is_shown());
        EXPECT_EQ(e->popup()->get_list().get_item_count(), unsigned(c.candidates));
    }
}

TEST_F(GuiLineEditPopupTest, NoMatchLeavesItClosedAndTheFilterIsTheTextBeforeTheCursor)
{
    CandidateEdit* e = field_at(100, 100, 0);
    for (const char* v : {"alpha", "beta", "alphabet"}) e->add_candidate_value(v, nullptr);
    e->set_text("zzz", false);
    log.clear();
    // The opening event is still raised and the popup object still made, although no window
    // appears.
    e->show_canditates_popup(false);  // returns at once: nothing to show
    EXPECT_EQ(log.count(GuiEvents::s_line_edit_candidates_popup_opening), 1);
    ASSERT_NE(e->popup(), nullptr);
    EXPECT_FALSE(e->popup()->is_shown());
    // "al" before the cursor of "al zzz": two matches.
    e->set_text("al zzz", false);
    e->set_focus();
    unsigned rows = 0;
    LoopScript script(app(), [&] { e->popup()->hide(); });
    script.then([&] { return e->popup()->is_shown(); }).then([&] {
        rows = e->popup()->get_list().get_item_count();
        return key_to(*e->popup(), FL_Escape) == 1;
    });
    // Home and two Rights put the cursor at 2, so the filter is "al" and not the whole "al zzz",
    // which would match nothing. It lets "alpha" and "alphabet" through and leaves out "beta".
    GuiTestEvent home;
    home.event = FL_KEYDOWN;
    home.key = FL_Home;
    gui_test_send(*e->router(), home);
    for (int i = 0; i < 2; ++i) {
        GuiTestEvent right = home;
        right.key = FL_Right;
        gui_test_send(*e->router(), right);
    }
    // Down opens the popup and runs it within the send, so the script must already be waiting.
    script.start();
    GuiTestEvent down = home;
    down.key = FL_Down;
    gui_test_send(*e->router(), down);  // the popup up to the cursor
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(rows, 2u);
    EXPECT_FALSE(e->has_focus());
}

TEST_F(GuiLineEditPopupTest, HoverLeavesTheTextAndASelectionInTheListSetsIt)
{
    CandidateEdit* e = field_at(100, 100, 5);
    e->set_text("", false);
    e->set_focus();
    std::string hovered_text, selected_text;
    // -2 is not a position the field reports, so a step that did not run cannot pass for the
    // expected -1. The flag below starts as true for the same reason.
    int cursor = -2, anchor = -2;
    bool focused_after_select = true;
    LoopScript script(app(), [&] { e->popup()->hide(); });
    script.then([&] { return e->popup()->is_shown(); })
        .then([&] {
            // The pointer over the third row: the list follows it, the field does not.
            const GuiLineEditCandidatePopup& p = *e->popup();
            // Rows are 18 pixels high, so 2 * 18 + 8 is 8 pixels into the third row, index 2.
            point_screen(p.get_x() + 50, p.get_y() + 2 * 18 + 8);
            e->popup()->process_event(GuiEvents::s_mouse_move);
            hovered_text = text_of(*e);
            return e->popup()->get_list().get_selected_index() == 2;
        })
        .then([&] {
            // The popup is the front window; its picture for a look.
            if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) {
                pump_ticks(2);
                if (Fl_Window* front = Fl::first_window())
                    gui_test_capture(*front).write_png(std::string(folder) + "/line_edit_candidates.png");
            }
            return true;
        })
        .then([&] {
            // Down goes on from the hovered row, index 2, to index 3, which is "value 3" with the
            // fourth element as its data.
            key_to(*e->popup(), FL_Down);  // a selection made in the list
            selected_text = text_of(*e);
            cursor = e->cursor(), anchor = e->anchor();
            focused_after_select = e->has_focus();
            return true;
        })
        .then([&] { return key_to(*e->popup(), FL_Enter) == 1; });
    script.start();
    log.clear();
    e->show_canditates_popup(false);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(hovered_text, "");
    EXPECT_EQ(selected_text, "value 3");
    EXPECT_EQ(cursor, -1);  // selected whole, then the focus went
    EXPECT_EQ(anchor, -1);
    EXPECT_FALSE(focused_after_select);
    EXPECT_EQ(text_of(*e), "value 3");
    EXPECT_EQ(e->get_item_data(), &data[3]);
    EXPECT_GE(log.count(GuiEvents::s_line_edit_changed), 1);
    EXPECT_FALSE(e->popup()->is_shown());
    EXPECT_EQ(Fl::grab(), nullptr);  // a closed popup holds no grab: nothing else could take the focus
}

TEST_F(GuiLineEditPopupTest, ACopyMakesItsOwnPopupAndBothGoWithTheirFields)
{
    CandidateEdit* e = field_at(100, 100, 3);
    LoopScript script(app(), [&] { e->popup()->hide(); });
    script.then([&] { return e->popup()->is_shown(); }).then([&] { return key_to(*e->popup(), FL_Escape) == 1; });
    script.start();
    e->show_canditates_popup(false);
    ASSERT_NE(e->popup(), nullptr);
    // Made after the popup exists, so the copy starts from a field that owns one. It takes over
    // the three candidates, but must not share the popup, or the second destroy would free it
    // again.
    GuiLineEdit* copy = new GuiLineEdit(*e);
    EXPECT_EQ(copy->get_candidate_values().get_count(), 3u);
    EXPECT_EQ(copy->get_x(), e->get_x());
    e->destroy();
    copy->destroy();
    // Destroyed widgets are deleted later from the event loop, so a double deletion would show up
    // just here.
    EXPECT_TRUE(pump_deletions());  // one popup destroyed once (the sanitizers see a second)
}

namespace {

struct MenuSeen {
    std::vector<std::string> names;  // raised, in order
    std::vector<bool> enabled;       // the entries at the show
    std::vector<GuiMenu*> menus;     // the data of each event
    static void on_event(EventObject&, const EventObject::EventInfo& info, void* self)
    {
        MenuSeen& s = *static_cast<MenuSeen*>(self);
        s.names.push_back(info.get_name().get_data());
        GuiMenu* menu = static_cast<GuiMenu*>(info.get_data());
        s.menus.push_back(menu);
        // The entries are read at the first event, the show, when the field has set which of them
        // are enabled. Later events record the pointer alone.
        if (s.names.size() == 1 && menu)
            for (GuiMenuItem* item : menu->get_items()) s.enabled.push_back(item->is_enabled());
    }
};

}  // namespace

TEST_F(GuiLineEditTest, TheContextMenuOffersWhatTheFieldAllowsAndRunsTheChoice)
{
    show();
    // Disabled entries are passed over by the Down key: with no selection one Down lands on Paste,
    // and in a read-only field on Copy. With everything enabled four reach Delete, which removes
    // "hell" and leaves "o".
    struct Case {
        const char* what;
        bool read_only, select;
        std::vector<bool> enabled;  // Cut, Copy, Paste, Delete
        int downs;                  // to the entry chosen
        const char* clipboard;      // before the menu
        const char* text;           // after the choice
        const char* copied;         // on the clipboard after, or null
    } cases[] = {
        {"a selection: everything", false, true, {true, true, true, true}, 4, "", "o", nullptr},
        {"no selection: paste only", false, false, {false, false, true, false}, 1, "XY", "helloXY", nullptr},
        {"read only: copy only", true, true, {false, true, false, false}, 1, "", "hello", "hell"},
        {"a selection cut", false, true, {true, true, true, true}, 1, "", "o", "hell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->set_read_only(c.read_only, false);
        edit->set_text("hello", false);
        edit->set_focus();
        press_all({k_home});
        // Four steps select "hell". Without a selection the caret goes to the end instead, where
        // the paste makes "helloXY".
        if (c.select) press_all({shift(FL_Right), shift(FL_Right), shift(FL_Right), shift(FL_Right)});
        else press_all({k_end});
        Gui::copy_to_clipboard(c.clipboard, nullptr);
        MenuSeen seen;
        // Connected anew for each row because the receiver is local to the row.
        for (const char* name : {GuiEvents::s_line_edit_menu_show, GuiEvents::s_line_edit_menu_item_selected,
                                 GuiEvents::s_line_edit_menu_hide})
            EventObject::connect(*edit, name, &MenuSeen::on_event, &seen);
        LoopScript script(app(), [&] {
            gui_test_xtest_key(XK_Escape, true);
            gui_test_xtest_key(XK_Escape, false);
        });
        script.then([&] { return edit->get_popup_menu() && edit->get_popup_menu()->is_popup_running(); })
            .then([&] {
                // The keys go through the X server, so they reach the running menu and not the
                // field.
                for (int i = 0; i < c.downs; ++i) {
                    gui_test_xtest_key(XK_Down, true);
                    gui_test_xtest_key(XK_Down, false);
                }
                gui_test_xtest_key(XK_Return, true);
                gui_test_xtest_key(XK_Return, false);
                return true;
            });
        script.start();
        click(60, 50, 3);  // runs the menu until it closes
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(seen.enabled, c.enabled);
        EXPECT_EQ(seen.names, (std::vector<std::string>{GuiEvents::s_line_edit_menu_show,
                                                       GuiEvents::s_line_edit_menu_item_selected,
                                                       GuiEvents::s_line_edit_menu_hide}));
        ASSERT_EQ(seen.menus.size(), 3u);
        EXPECT_NE(seen.menus[0], nullptr);
        // All three events must carry the same menu. The pointers are just compared, since the
        // field has let go of the menu by now.
        EXPECT_EQ(seen.menus[1], seen.menus[0]);
        EXPECT_EQ(seen.menus[2], seen.menus[0]);
        EXPECT_EQ(edit->get_popup_menu(), nullptr);
        EXPECT_TRUE(pump_until([&] { return text_of(*edit) == c.text; }, 10.0)) << text_of(*edit);
        if (c.copied) {
            // What the choice put on the clipboard, pasted back into a fresh field.
            edit->set_read_only(false, false);
            edit->set_text("", false);
            edit->set_focus();
            press(ctrl('v'));
            EXPECT_TRUE(pump_until([&] { return text_of(*edit) == c.copied; }, 10.0)) << text_of(*edit);
        }
        // The receiver ends with this row, so it is taken off first; the next row's events would
        // otherwise write into an object that is gone.
        EventObject::disconnect(*edit, GuiEvents::s_line_edit_menu_show, &MenuSeen::on_event, &seen);
        EventObject::disconnect(*edit, GuiEvents::s_line_edit_menu_item_selected, &MenuSeen::on_event, &seen);
        EventObject::disconnect(*edit, GuiEvents::s_line_edit_menu_hide, &MenuSeen::on_event, &seen);
        other->set_focus();
    }
    edit->set_read_only(false, false);
}
