// Actions: shortcut texts parsed into keys, flags and the canonical text,
// and matching against the current event's key and state.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Gives each test a widget to register actions on. No real key is pressed: the tests write FLTK's
// event fields and then ask the action or the widget.
class GuiActionTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 10, 10, 100, 100);
        widget = new RecordingWidget(*window, 0, 0, 50, 50);
    }
    void TearDown() override
    {
        window->destroy();
        GuiAppTest::TearDown();
    }
    static void set_event(const int& key, const int& state)
    {
        // These are FLTK's process-wide event fields, which keep their values until set again;
        // tests that use them put both back to 0 at the end.
        Fl::e_keysym = key;
        Fl::e_state = state;
    }
    // The data pointer must be the vector of strings given at registration; the name is read at
    // call time, so the log tells which action ran.
    static void record(GuiWidget&, const GuiAction& action, void* data)
    {
        static_cast<std::vector<std::string>*>(data)->push_back(action.get_name().get_data());
    }
    TestWindow* window = nullptr;
    RecordingWidget* widget = nullptr;
};

// One bit per modifier or button, so a whole set compares as a single integer: Ctrl with Shift is
// 1 | 2 = 3.
enum Flag { CTRL = 1, SHIFT = 2, ALT = 4, LEFT = 8, MIDDLE = 16, RIGHT = 32 };

// The table fixes the parsing rules: case, spaces and the order of modifiers do not matter, and
// the canonical text has an order of its own. Digits and the signs + - * / also get a keypad key
// as alternate, letters and function keys get none, and an unknown word is dropped while the rest
// stays.
TEST_F(GuiActionTest, ShortcutTexts)
{
    const struct {
        const char* text;
        int key, alternate, flags;
        const char* canonical;
    } cases[] = {
        {"Ctrl + Shift + S", 's', 0, CTRL | SHIFT, "Ctrl+Shift+S"},
        {"ctrl+shift+s", 's', 0, CTRL | SHIFT, "Ctrl+Shift+S"},
        {"shift+ctrl+s", 's', 0, CTRL | SHIFT, "Ctrl+Shift+S"},
        {"ctrl+5", '5', FL_KP + '5', CTRL, "Ctrl+5"},
        {"f12", FL_F + 12, 0, 0, "F12"},
        {"F1", FL_F + 1, 0, 0, "F1"},
        {"", 0, 0, 0, ""},
        // Five pieces: only the first four are read, so the key is lost.
        {"ctrl+alt+shift+leftmouse+x", 0, 0, CTRL | ALT | SHIFT | LEFT, "Ctrl+Shift+Alt+Leftmouse"},
        {"alt+rightmouse+midmouse", 0, 0, ALT | RIGHT | MIDDLE, "Alt+Midmouse+Rightmouse"},
        {"bkspace", FL_BackSpace, 0, 0, "Backspace"},
        {"ctrl+plus", '+', FL_KP + '+', CTRL, "Ctrl+Plus"},
        {"minus", '-', FL_KP + '-', 0, "Minus"},
        {"shift+*", '*', FL_KP + '*', SHIFT, "Shift+*"},
        {"devide", '/', FL_KP + '/', 0, "/"},
        {"ctrl+space", ' ', 0, CTRL, "Ctrl+Space"},
        {"del", FL_Delete, 0, 0, "Del"},
        {"pgdown", FL_Page_Down, 0, 0, "Pgdown"},
        {"ctrl+unknownword", 0, 0, CTRL, "Ctrl"},
        {"5 + a", 'a', FL_KP + '5', 0, "A"},  // a later key keeps an earlier alternate
    };
    for (const auto& c : cases) {
        // Every case uses the name "a", so the action is removed at the end of the pass and the
        // next text is parsed by a fresh one.
        GuiAction* action = widget->register_action("a", nullptr, c.text, "", nullptr, nullptr);
        EXPECT_EQ(action->get_key(), c.key) << c.text;
        EXPECT_EQ(action->get_alternate_key(), c.alternate) << c.text;
        // Folds the six getters into the bits of Flag; "alt+rightmouse+midmouse" gives 4 | 16 | 32
        // = 52, whatever order the text had.
        const int flags = (action->is_ctrl() ? CTRL : 0) | (action->is_shift() ? SHIFT : 0) |
                          (action->is_alt() ? ALT : 0) | (action->is_left_mouse() ? LEFT : 0) |
                          (action->is_middle_mouse() ? MIDDLE : 0) | (action->is_right_mouse() ? RIGHT : 0);
        EXPECT_EQ(flags, c.flags) << c.text;
        EXPECT_EQ(std::string(action->get_shortcut().get_data()), c.canonical) << c.text;
        widget->remove_action(action, true);
    }
    // Setting an empty text clears a parsed one.
    GuiAction* action = widget->register_action("a", nullptr, "ctrl+shift+s", "", nullptr, nullptr);
    action->set_shortcut("");
    EXPECT_EQ(action->get_key(), 0);
    EXPECT_FALSE(action->is_ctrl() || action->is_shift());
    EXPECT_TRUE(action->get_shortcut().is_empty());
}

// The state has to match the parsed flags exactly, mouse buttons included, and either the key or
// its keypad alternate will do. The text of five pieces fails although its event fits, because its
// key was lost in parsing; without a key nothing matches.
TEST_F(GuiActionTest, Matching)
{
    const struct {
        const char* text;
        int key, state;
        bool match;
    } cases[] = {
        {"ctrl+s", 's', FL_CTRL, true},
        {"ctrl+s", 's', FL_CTRL | FL_SHIFT, false},  // an extra modifier
        {"ctrl+s", 's', 0, false},
        {"ctrl+s", 'd', FL_CTRL, false},
        {"ctrl+5", '5', FL_CTRL, true},
        {"ctrl+5", FL_KP + '5', FL_CTRL, true},
        {"f12", FL_F + 12, 0, true},
        {"f12", FL_F + 11, 0, false},
        {"plus", FL_KP + '+', 0, true},
        {"leftmouse+x", 'x', FL_BUTTON1, true},
        {"leftmouse+x", 'x', FL_BUTTON1 | FL_BUTTON3, false},
        {"ctrl+alt+shift+leftmouse+x", 'x', FL_CTRL | FL_ALT | FL_SHIFT | FL_BUTTON1, false},
        {"ctrl", FL_Control_L, FL_CTRL, false},  // modifiers alone never match
        {"", 0, 0, false},
    };
    for (const auto& c : cases) {
        GuiAction* action = widget->register_action("a", nullptr, c.text, "", nullptr, nullptr);
        // The action compares against the current event, so the fields are set before asking.
        set_event(c.key, c.state);
        EXPECT_EQ(action->is_shortcut_pressed(), c.match) << c.text << " key " << c.key << " state " << c.state;
        widget->remove_action(action, true);
    }
    set_event(0, 0);
}

// The two texts for Ctrl+S are written differently but parse to the same shortcut. The action
// registered first takes the key, and disabling it does not hand the key on to the second one.
TEST_F(GuiActionTest, FirstOfEqualShortcutsRunsAndDisabledSwallows)
{
    std::vector<std::string> calls;
    GuiAction* first = widget->register_action("first", &record, "ctrl+s", "", &calls, nullptr);
    widget->register_action("second", &record, "Ctrl + S", "", &calls, nullptr);
    widget->register_action("other", &record, "ctrl+d", "", &calls, nullptr);
    set_event('s', FL_CTRL);
    EXPECT_TRUE(widget->process_actions());
    EXPECT_EQ(calls, std::vector<std::string>({"first"}));

    first->set_enabled(false);
    EXPECT_TRUE(widget->process_actions());  // swallowed
    EXPECT_EQ(calls, std::vector<std::string>({"first"}));

    // The extra Shift matches no action, so the call returns false; then Ctrl+D still reaches
    // "other", which shows that the disabled action blocks only its own shortcut.
    set_event('s', FL_CTRL | FL_SHIFT);
    EXPECT_FALSE(widget->process_actions());
    set_event('d', FL_CTRL);
    EXPECT_TRUE(widget->process_actions());
    EXPECT_EQ(calls, std::vector<std::string>({"first", "other"}));
    set_event(0, 0);
}

TEST_F(GuiActionTest, FieldsAndCopies)
{
    int data = 0;
    GuiAction* action = widget->register_action("save", &record, "ctrl+s", "Saves", &data, nullptr);
    EXPECT_EQ(&action->get_widget(), widget);
    EXPECT_FALSE(action->has_icon());
    action->set_name("store");
    action->set_tooltip("Stores");
    action->set_shortcut("alt+f4");
    // Copied after the setters ran, so the copy must carry the changed name, tooltip and shortcut,
    // with the parsed key and the data pointer.
    const GuiAction copy(*action);
    EXPECT_EQ(copy.get_name(), CoreString("store"));
    EXPECT_EQ(copy.get_tooltip(), CoreString("Stores"));
    EXPECT_EQ(copy.get_shortcut(), CoreString("Alt+F4"));
    EXPECT_EQ(copy.get_key(), FL_F + 4);
    EXPECT_EQ(copy.get_data(), &data);
    // Lookup goes by the current name, so the renamed action is found under "store".
    EXPECT_EQ(widget->get_action("store"), action);
    GuiAction* without = widget->register_action("none", nullptr, "", "", nullptr, nullptr);
    // Without a callback there is nothing to run, and call() reports that with false.
    EXPECT_FALSE(without->call(*widget));
}

} // namespace
