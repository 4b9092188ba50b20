// Push buttons, check buttons and checkboxes: synthetic FLTK events through
// their routers with the pointer warped where the case needs it, the events
// they raise, their sizes, and their looks read back from the X server.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui_draw_test_support.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

namespace E = GuiEvents;
typedef std::vector<std::string> Names;
typedef GuiColorScheme C;

// A control with its router reachable and its redraws and draws counted.
template <class Base>
class Probe : public Base {
public:
    using Base::Base;
    // The FLTK widget that the tests send their events to. The `this->` is needed because Base is
    // a template parameter, and a plain get_widget() would not be looked up in it.
    Fl_Widget* router() const { return this->get_widget(); }
    void redraw() override
    {
        // Counts requests, not paints: two calls before the next paint add two.
        ++redraws;
        Base::redraw();
    }
    void draw(GuiDc& dc) override
    {
        Base::draw(dc);
        // Counted after the base has drawn, so a nonzero count means that one whole draw has
        // finished. The waits before the captures rely on this.
        ++draws;
    }
    // Both counts start at zero once the inherited constructor is done. Redraws asked for by the
    // base constructor don't reach the override and are not counted.
    int redraws = 0;
    int draws = 0;
};
typedef Probe<GuiPushButton> PushProbe;
typedef Probe<GuiCheckButton> CheckProbe;
typedef Probe<GuiCheckbox> CheckboxProbe;

// Records the names raised on a widget.
struct Listener {
    // Names in the order they were raised, never cleared. The tests compare the whole list, so a
    // missing, repeated or misplaced event fails like a wrong one.
    Names raised;
    // Connects by address, so the listener must not move or go away while the sender can still
    // raise one of these names. Listening to several senders mixes their names in one list.
    void listen(EventObject& sender, const std::vector<const char*>& names)
    {
        for (const char* name : names) EventObject::connect(sender, name, &Listener::on_raised, this);
    }
    // Static because connect() takes a plain function; `self` is the listener passed to connect().
    // The name is copied into a std::string, so the list does not depend on the event's own
    // string.
    static void on_raised(EventObject&, const CoreString& name, void* self)
    {
        static_cast<Listener*>(self)->raised.push_back(name.get_data());
    }
};

// The tests listen for all of these on whichever control they use, so a control that raises
// another kind's event is caught too.
const std::vector<const char*> s_button_events = {E::s_push_button_click, E::s_push_button_unclick,
                                                  E::s_check_button_click, E::s_check_option_button_click,
                                                  E::s_checkbox_click};

// Gives each test a 400 by 300 window at (40, 40) that is built but not shown. Tests that need the
// pointer, the focus or pixels call show() first; those that only measure sizes can do without it.
class GuiButtonTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 400, 300);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the window goes while the base fixture is still up.
        window->destroy();
        GuiAppTest::TearDown();
    }
    void show()
    {
        window->show();
        // Waits for the X window itself, not just for FLTK's shown flag, since the pointer warps
        // and the captures work on what the X server has.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    }
    // Hands the event straight to the router and returns its answer, 1 meaning that it was taken.
    // Just the event and the key are filled in, so a case that depends on the pointer must place
    // it with point() or point_away() beforehand.
    static int send(Fl_Widget* router, const int& event, const int& key = 0)
    {
        GuiTestEvent e;
        e.event = event;
        e.key = key;
        return gui_test_send(*router, e);
    }
    // The pointer at (x, y) of the window, or away from it.
    bool point(const int& x, const int& y) { return gui_test_warp_pointer(window->get_x() + x, window->get_y() + y); }
    // Screen coordinates, not window ones: well past the window's far corner at (440, 340).
    bool point_away() { return gui_test_warp_pointer(1500, 1100); }
    GuiTestCapture capture(const char* name)
    {
        GuiTestCapture shot = gui_test_capture(*window->fl_window());
        // With the variable set, the picture is also saved in that folder as the name plus ".png",
        // to look at after a failure. The checks themselves use the returned capture either way.
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/" + name + ".png");
        return shot;
    }
    // Packs a colour as 0xRRGGBB, the form in which captured pixels are compared: 200, 60, 60
    // gives 0xc83c3c. The top byte stays zero.
    static uint32_t rgb(const RUzuzVec3<unsigned char>& c) { return (uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z; }

    TestWindow* window = nullptr;
};

// The action's callback. `runs` is the pointer given to register_action(), here the test's own
// counter.
void count_run(GuiWidget&, const GuiAction&, void* runs) { ++*static_cast<int*>(runs); }

} // namespace

// Runs each sequence on a fresh button at the same spot, so no pushed state or event carries over.
// The pointer's place does carry over, which is why each case starts with POINT_IN.
TEST_F(GuiButtonTest, PushButtonPressAndReleaseSequences)
{
    struct Step {
        enum What { PRESS, RELEASE, POINT_IN, POINT_OUT, MOVE } what;
    };
    typedef std::vector<Step::What> Steps;
    const struct Case {
        const char* name;
        // A state button latches. The first press pushes it silently, the release over it clicks
        // and leaves it pushed, and the next press lets it go with an unclick, so the release
        // after that has nothing to raise.
        bool state_button;
        Steps steps;
        Names raised;
        // The state after the last step. Hover follows the MOVE event, not the warp: the state
        // cases bring the pointer in without a MOVE and so expect no hover.
        bool pushed, hovered;
    } cases[] = {
        {"click", false, {Step::POINT_IN, Step::MOVE, Step::PRESS, Step::RELEASE}, {E::s_push_button_click}, false, true},
        {"press, move out, release", false,
         {Step::POINT_IN, Step::MOVE, Step::PRESS, Step::POINT_OUT, Step::MOVE, Step::RELEASE}, {}, false, false},
        {"released outside without a move", false, {Step::POINT_IN, Step::PRESS, Step::POINT_OUT, Step::RELEASE}, {},
         false, false},
        {"state: press is silent", true, {Step::POINT_IN, Step::PRESS}, {}, true, false},
        {"state: release clicks and stays pushed", true, {Step::POINT_IN, Step::PRESS, Step::RELEASE},
         {E::s_push_button_click}, true, false},
        {"state: second press unclicks", true, {Step::POINT_IN, Step::PRESS, Step::RELEASE, Step::PRESS},
         {E::s_push_button_click, E::s_push_button_unclick}, false, false},
        {"state: release after the unclick is silent", true,
         {Step::POINT_IN, Step::PRESS, Step::RELEASE, Step::PRESS, Step::RELEASE},
         {E::s_push_button_click, E::s_push_button_unclick}, false, false},
        {"state: released outside stays pushed", true, {Step::POINT_IN, Step::PRESS, Step::POINT_OUT, Step::RELEASE},
         {}, true, false},
    };
    show();
    for (const Case& c : cases) {
        PushProbe* button = new PushProbe(*window, 20, 20, 80, 24, "Go");
        // The argument is the state to start in, here released.
        if (c.state_button) button->enable_state_button_behavior(false);
        button->show();
        Listener listener;
        listener.listen(*button, s_button_events);
        for (Step::What what : c.steps) {
            switch (what) {
            // The press must be taken: FLTK sends the drag and the release to the widget that
            // accepted FL_PUSH. The answer to the release is left unchecked.
            case Step::PRESS: EXPECT_EQ(send(button->router(), FL_PUSH), 1) << c.name; break;
            case Step::RELEASE: send(button->router(), FL_RELEASE); break;
            // (40, 30) lies inside the button, which spans 20 to 100 across and 20 to 44 down.
            case Step::POINT_IN: ASSERT_TRUE(point(40, 30)); break;
            case Step::POINT_OUT: ASSERT_TRUE(point_away()); break;
            case Step::MOVE: send(button->router(), FL_MOVE); break;
            }
        }
        EXPECT_EQ(listener.raised, c.raised) << c.name;
        EXPECT_EQ(button->is_pushed(), c.pushed) << c.name;
        EXPECT_EQ(button->is_hovered(), c.hovered) << c.name;
        // The next case puts its button in the same place, so this one has to go first.
        button->destroy();
    }
}

// Checks two effects of set_action(): the tooltip is put together from the action's texts, and a
// click runs the callback in place of raising the click event.
TEST_F(GuiButtonTest, PushButtonWithAnActionCallsItInsteadOfClicking)
{
    show();
    PushProbe* button = new PushProbe(*window, 20, 20, 80, 24, "Go");
    button->show();
    int runs = 0;
    const struct {
        // The action's tooltip wins over the button's own, which stays when the action has none. A
        // shortcut is added in brackets, and an empty one adds no brackets: "Mine", "" and
        // "Ctrl+D" give "Mine (Ctrl+D)".
        const char* own, *tooltip, *shortcut, *expected;
    } tips[] = {
        {"", "Runs it", "Ctrl+D", "Runs it (Ctrl+D)"},
        {"Mine", "", "Ctrl+D", "Mine (Ctrl+D)"},
        {"Mine", "", "", "Mine"},
        {"Mine", "Runs it", "", "Runs it"},
    };
    for (const auto& t : tips) {
        // Set again on each pass, because the action of the pass before may have replaced it.
        button->set_tooltip(t.own);
        // The same name is registered on each pass with other texts, and the tooltip must follow
        // the newest ones.
        GuiAction* action = button->register_action("run", &count_run, t.shortcut, t.tooltip, &runs, nullptr);
        button->set_action(action);
        EXPECT_EQ(std::string(button->get_tooltip().get_data()), t.expected) << t.tooltip << "/" << t.shortcut;
    }
    Listener listener;
    listener.listen(*button, s_button_events);
    // A release away from the button would not count as a click, so the pointer must be over it
    // for both halves of the test.
    ASSERT_TRUE(point(40, 30));
    send(button->router(), FL_PUSH);
    send(button->router(), FL_RELEASE);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(listener.raised.empty());
    // A null action brings the click event back.
    button->set_action(nullptr);
    send(button->router(), FL_PUSH);
    send(button->router(), FL_RELEASE);
    // Still 1 from the first click: the removed action is not run again.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(listener.raised, Names{E::s_push_button_click});
}

TEST_F(GuiButtonTest, KeysPressAndReleaseOnlyWithFocus)
{
    show();
    // Stands for a key that does not work the button even when it has the focus.
    const int other_key = 'a';
    const struct Case {
        int key;
        bool focused;
        bool clicks;
    } cases[] = {
        {32, true, true},    {Gui::KEY_ID_ENTER, true, true},   {Gui::KEY_ID_KEYPAD_ENTER, true, true},
        {other_key, true, false}, {32, false, false},           {Gui::KEY_ID_ENTER, false, false},
        {Gui::KEY_ID_KEYPAD_ENTER, false, false},
    };
    // The pointer over the button, so that the router hands keys on without focus.
    ASSERT_TRUE(point(40, 30));
    for (const Case& c : cases) {
        PushProbe* button = new PushProbe(*window, 20, 20, 80, 24, "Go");
        button->show();
        if (c.focused) {
            // The flag has to come before set_focus(), since controls start without it.
            button->set_focus_receiver(true);
            button->set_focus();
            ASSERT_TRUE(button->has_focus());
        }
        Listener listener;
        listener.listen(*button, s_button_events);
        send(button->router(), FL_KEYDOWN, c.key);
        // The key-down pushes the button but raises nothing yet; the click comes with the key-up,
        // as it does with a mouse release.
        EXPECT_EQ(button->is_pushed(), c.clicks) << c.key << " focused " << c.focused;
        EXPECT_TRUE(listener.raised.empty());
        send(button->router(), FL_KEYUP, c.key);
        EXPECT_FALSE(button->is_pushed());
        EXPECT_EQ(listener.raised, c.clicks ? Names{E::s_push_button_click} : Names{}) << c.key << " focused "
                                                                                        << c.focused;
        button->destroy();
    }
    // The key-up releases a state button too: pushed by the mouse, then
    // released and clicked by the key-up alone.
    PushProbe* state = new PushProbe(*window, 20, 20, 80, 24, "Go");
    state->enable_state_button_behavior(false);
    state->show();
    state->set_focus_receiver(true);
    Listener listener;
    listener.listen(*state, s_button_events);
    // The pointer is still over the button from the cases above, so this press and release make a
    // full click and leave it latched.
    send(state->router(), FL_PUSH);
    send(state->router(), FL_RELEASE);  // the release focuses it
    ASSERT_TRUE(state->has_focus());
    ASSERT_TRUE(state->is_pushed());
    send(state->router(), FL_KEYUP, 32);
    EXPECT_FALSE(state->is_pushed());
    // One click from the mouse release and one from the key-up. Letting go by key raises no
    // unclick, unlike a second mouse press. The outer brackets keep the comma in the list from
    // splitting the macro's arguments.
    EXPECT_EQ(listener.raised, (Names{E::s_push_button_click, E::s_push_button_click}));
}

TEST_F(GuiButtonTest, ContentSizeAndTheInsetOfAnEmptyLabel)
{
    // A solid green 16-pixel icon shows where the content starts.
    std::vector<unsigned char> green(16 * 16 * 3, 0);
    // Three bytes a pixel, so 1, 4, 7 and so on are the green ones. The rest stay zero and each
    // pixel reads back as exactly 0x00ff00.
    for (size_t i = 1; i < green.size(); i += 3) green[i] = 255;
    GuiImage icon(green.data(), 16, 16, 3);
    // A dark ground with no pure green in it, so the scan below can't stop before the icon.
    window->set_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND, 10, 10, 10);
    PushProbe* empty = new PushProbe(*window, 20, 20, 80, 24, "");
    PushProbe* labelled = new PushProbe(*window, 20, 60, 80, 24, "Go");
    for (PushProbe* b : {empty, labelled}) {
        b->set_icon(&icon);
        // A released flat button draws just its background, so there is no frame to mistake for
        // content, and left justification ties the icon's place to the button's left edge.
        b->set_style(GuiPushButton::STYLE_FLAT);
        b->set_justification(GuiWidget::JUSTIFY_LEFT);
    }
    int w = 0, h = 0, tw = 0, th = 0, ew = 0, eh = 0;
    empty->get_content_size(w, h);
    window->get_font().get_text_size("", ew, eh);
    // Without a label the width is the icon plus 2, so 18. With one it is the icon, the text and
    // 10 more. The height is the icon's plus the text's in both cases.
    EXPECT_EQ(w, 16 + 2);
    EXPECT_EQ(h, 16 + eh);
    labelled->get_content_size(w, h);
    labelled->get_font().get_text_size("Go", tw, th);
    EXPECT_EQ(w, 16 + tw + 10);
    EXPECT_EQ(h, 16 + th);

    show();
    ASSERT_TRUE(pump_until([&] { return empty->draws > 0 && labelled->draws > 0; }));
    const GuiTestCapture shot = capture("push_button_insets");
    // The x of the first pure green pixel in row y, or -1 if there is none. The scan starts at the
    // window's edge and passes the buttons' right side at 100.
    auto first_green = [&](const int& y) {
        for (int x = 0; x < 200; ++x)
            if (shot.at(x, y) == 0x00ff00) return x;
        return -1;
    };
    // Rows 32 and 72 cross the middle of the two 24-pixel buttons at y 20 and 60.
    EXPECT_EQ(first_green(32), 20 + 1);      // no inset without a label
    EXPECT_EQ(first_green(72), 20 + 1 + 4);  // 4 pixels with one
}

TEST_F(GuiButtonTest, EachStyleDrawsItsSchemeColours)
{
    // Distinct colours for every role a button draws.
    const struct {
        C::Role role;
        unsigned char r, g, b;
    } roles[] = {{C::ROLE_BACKGROUND, 20, 30, 40}, {C::ROLE_BUTTON, 200, 60, 60}, {C::ROLE_LIGHT, 240, 240, 120},
                 {C::ROLE_SHADOW, 60, 20, 100},     {C::ROLE_BORDER, 90, 160, 90}, {C::ROLE_SELECTION, 40, 120, 230}};
    // Set on the window and not on the buttons, which are expected to draw with its colours. The
    // expected values are read back from the window too, so a colour is written down just once.
    for (const auto& r : roles) window->set_color(C::GROUP_NORMAL, r.role, r.r, r.g, r.b);
    auto color = [&](const C::Role& role) { return rgb(window->get_color(C::GROUP_NORMAL, role)); };
    // Can't be mistaken for a real colour, because rgb() leaves the top byte zero.
    const uint32_t none = 0xffffffff;  // what lies under the button
    const uint32_t bg = color(C::ROLE_BACKGROUND), button = color(C::ROLE_BUTTON), light = color(C::ROLE_LIGHT),
                   shadow = color(C::ROLE_SHADOW), border = color(C::ROLE_BORDER), sel = color(C::ROLE_SELECTION);
    const struct Case {
        // An int, so that the table can hold the plain value 1 beside the named styles.
        int style;
        bool pushed;
        // Probes at the top-left corner, the top edge, the inner top row,
        // the middle, the inner bottom row and the bottom edge.
        uint32_t corner, top, inner_top, middle, inner_bottom, bottom;
    } cases[] = {
        {GuiPushButton::STYLE_BUTTON, false, light, light, button, button, border, shadow},
        {GuiPushButton::STYLE_BUTTON, true, shadow, shadow, light, sel, sel, light},
        {GuiPushButton::STYLE_ROUND, false, none, border, button, button, button, border},
        {GuiPushButton::STYLE_ROUND, true, none, border, sel, sel, sel, border},
        {GuiPushButton::STYLE_FLAT, false, bg, bg, bg, bg, bg, bg},
        {GuiPushButton::STYLE_FLAT, true, border, border, bg, bg, bg, light},
        {1, false, border, border, bg, bg, bg, border},
        {GuiPushButton::STYLE_SIMPLE, false, bg, bg, bg, bg, bg, bg},
        {GuiPushButton::STYLE_SIMPLE, true, border, border, bg, bg, bg, light},
        {GuiPushButton::STYLE_ICON_ONLY, false, none, none, none, none, none, none},
        {GuiPushButton::STYLE_ICON_ONLY, true, none, none, none, none, none, none},
    };
    // The window's ground, for the styles that draw nothing there.
    window->set_color(C::GROUP_NORMAL, C::ROLE_WINDOW, 5, 70, 5);
    std::vector<PushProbe*> buttons;
    int i = 0;
    for (const Case& c : cases) {
        // Four to a row, 90 pixels apart across and 40 down: the sixth case, i = 5, lands at (100,
        // 50). The gaps keep the pixel above and to the left of a button free for the ground
        // probe, and the empty label leaves the middle uncovered.
        PushProbe* b = new PushProbe(*window, 10 + (i % 4) * 90, 10 + (i / 4) * 40, 80, 24, "");
        b->set_style(GuiPushButton::Style(c.style));
        // Starting as a state button in the wanted state gives the pushed look without sending any
        // events.
        b->enable_state_button_behavior(c.pushed);
        buttons.push_back(b);
        ++i;
    }
    show();
    ASSERT_TRUE(pump_until([&] {
        // One undrawn button is enough to keep waiting, since a single capture serves all the
        // cases.
        for (PushProbe* b : buttons)
            if (b->draws == 0) return false;
        return true;
    }));
    const GuiTestCapture shot = capture("push_button_styles");
    for (size_t k = 0; k < buttons.size(); ++k) {
        const Case& c = cases[k];
        const PushProbe& b = *buttons[k];
        const int x = b.get_x(), y = b.get_y(), h = b.get_height();
        // The window's ground just outside the button. It differs from the six role colours above,
        // so a style that should leave a spot alone but fills it with the background is noticed.
        const uint32_t under = shot.at(x - 2, y - 2);
        auto expect = [&](const uint32_t& e) { return e == none ? under : e; };
        const std::string what = std::string(GuiPushButton::get_style_name(GuiPushButton::Style(c.style))) +
                                 (c.pushed ? " pushed" : " released");
        EXPECT_EQ(shot.at(x, y), expect(c.corner)) << what << " corner";
        // Ten pixels in is clear of the corner, which the round style leaves undrawn. With a
        // height of 24 the rows probed are 0, 1, 12, 22 and 23.
        EXPECT_EQ(shot.at(x + 10, y), expect(c.top)) << what << " top";
        EXPECT_EQ(shot.at(x + 10, y + 1), expect(c.inner_top)) << what << " inner top";
        EXPECT_EQ(shot.at(x + 10, y + h / 2), expect(c.middle)) << what << " middle";
        EXPECT_EQ(shot.at(x + 10, y + h - 2), expect(c.inner_bottom)) << what << " inner bottom";
        EXPECT_EQ(shot.at(x + 10, y + h - 1), expect(c.bottom)) << what << " bottom";
    }
}

TEST_F(GuiButtonTest, CheckControlSettersAreSilentAndRedrawOnlyOnChange)
{
    show();
    CheckProbe* check = new CheckProbe(*window, 20, 20, 80, 24, "Check");
    CheckboxProbe* box = new CheckboxProbe(*window, 20, 60, "Box");
    check->show();
    box->show();
    Listener listener;
    listener.listen(*check, s_button_events);
    listener.listen(*box, s_button_events);
    const struct {
        // The first step sets the value that a new control already has, so it must not redraw;
        // neither must setting true twice.
        bool value;
        int redraws;  // added by the call
    } steps[] = {{false, 0}, {true, 1}, {true, 0}, {false, 1}};
    for (const auto& s : steps) {
        // Compared as differences, because showing the controls and the earlier steps may have
        // added redraws of their own.
        const int check_before = check->redraws, box_before = box->redraws;
        check->set_value(s.value);
        box->set_value(s.value);
        EXPECT_EQ(check->get_value(), s.value);
        EXPECT_EQ(box->get_value(), s.value);
        EXPECT_EQ(check->redraws - check_before, s.redraws) << s.value;
        EXPECT_EQ(box->redraws - box_before, s.redraws) << s.value;
    }
    // One listener hears both controls, so this covers the setters of both.
    EXPECT_TRUE(listener.raised.empty());
}

TEST_F(GuiButtonTest, CheckButtonMainPartAndOptionPart)
{
    show();
    // Points from the button's left edge; the right edge column (x + w)
    // counts as over the widget.
    const struct Case {
        // With the option part on, the right end of the button becomes a second target. Without it
        // the whole width is the main part.
        bool use_option;
        int at;  // pointer x from the button's x
        // Whether the point belongs to the option part. Of the 80 pixels, 69 is still main and 72
        // is already option.
        bool option;
    } cases[] = {
        {false, 2, false}, {false, 79, false}, {false, 80, false},
        {true, 2, false},  {true, 69, false},  {true, 72, true},   {true, 80, true},
    };
    for (const Case& c : cases) {
        CheckProbe* check = new CheckProbe(*window, 20, 20, 80, 24, "Check");
        check->set_use_option(c.use_option);
        check->show();
        Listener listener;
        listener.listen(*check, s_button_events);
        ASSERT_TRUE(point(20 + c.at, 30));
        // The hover flags are brought up to date by the move event, so it has to follow the warp.
        send(check->router(), FL_MOVE);
        const std::string what = std::string(c.use_option ? "option " : "plain ") + std::to_string(c.at);
        EXPECT_EQ(check->is_option_hovered(), c.option) << what;
        // The two flags exclude each other: over the option part the button as a whole does not
        // count as hovered.
        EXPECT_EQ(check->is_hovered(), !c.option) << what;
        send(check->router(), FL_PUSH);
        send(check->router(), FL_RELEASE);
        // A click on the main part turns the value on. One on the option part raises its own event
        // and leaves the value off.
        EXPECT_EQ(check->get_value(), !c.option) << what;
        EXPECT_EQ(listener.raised, Names{c.option ? E::s_check_option_button_click : E::s_check_button_click}) << what;
        ASSERT_TRUE(point_away());
        send(check->router(), FL_MOVE);
        EXPECT_FALSE(check->is_hovered());
        EXPECT_FALSE(check->is_option_hovered());
        int w = 0, h = 0, tw = 0, th = 0;
        check->get_content_size(w, h);
        check->get_font().get_text_size("Check", tw, th);
        // The text plus 10, and 10 more for the option part.
        EXPECT_EQ(w, tw + 10 + (c.use_option ? 10 : 0));
        check->destroy();
    }
}

// A checkbox takes no size from its caller. The width is the text's plus 20 and the height stays
// 17, so an empty label gives 20 by 17. The window need not be shown for this.
TEST_F(GuiButtonTest, CheckboxSizeFollowsItsLabel)
{
    CheckboxProbe* box = new CheckboxProbe(*window, 30, 40, "");
    EXPECT_EQ(box->get_width(), 20);
    EXPECT_EQ(box->get_height(), 17);
    // The empty label after a long one checks that the box shrinks again, and the position must
    // hold through each change.
    for (const char* label : {"Visible", "A much longer label", "", "x"}) {
        box->set_label(label);
        int tw = 0, th = 0;
        box->get_font().get_text_size(label, tw, th);
        EXPECT_EQ(box->get_width(), tw + 20) << label;
        EXPECT_EQ(box->get_height(), 17) << label;
        EXPECT_EQ(box->get_x(), 30);
        EXPECT_EQ(box->get_y(), 40);
    }
}

TEST_F(GuiButtonTest, CheckboxTogglesOnPressAndKeypadEnterMovesTheFocusOn)
{
    CheckboxProbe* box = new CheckboxProbe(*window, 20, 20, "First");
    CheckboxProbe* next = new CheckboxProbe(*window, 20, 60, "Second");
    // Routers start without the focus flag; the owner gives it.
    box->set_focus_receiver(true);
    // Needed as well, or the keypad Enter below would have no control to pass the focus to.
    next->set_focus_receiver(true);
    show();
    Listener listener;
    listener.listen(*box, s_button_events);
    ASSERT_TRUE(point(25, 25));
    send(box->router(), FL_PUSH);
    send(box->router(), FL_RELEASE);
    EXPECT_TRUE(box->get_value());
    // The focus comes from the mouse click; the test never calls set_focus().
    EXPECT_TRUE(box->has_focus());
    EXPECT_EQ(listener.raised, Names{E::s_checkbox_click});
    send(box->router(), FL_KEYDOWN, Gui::KEY_ID_KEYPAD_ENTER);
    send(box->router(), FL_KEYUP, Gui::KEY_ID_KEYPAD_ENTER);
    // On a checkbox, unlike a push button, keypad Enter is no click: the value stays on, no second
    // event is raised and the focus goes to the next control.
    EXPECT_TRUE(box->get_value());
    EXPECT_FALSE(box->has_focus());
    EXPECT_TRUE(next->has_focus());
    EXPECT_EQ(listener.raised, Names{E::s_checkbox_click});
}

TEST_F(GuiButtonTest, CheckControlsDrawTheirCheckedLooks)
{
    window->set_color(C::GROUP_NORMAL, C::ROLE_SELECTION, 40, 120, 230);
    window->set_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND, 20, 30, 40);
    window->set_color(C::GROUP_NORMAL, C::ROLE_BUTTON, 200, 60, 60);
    // The three colours set above as 0xRRGGBB: 40, 120, 230 is 0x2878e6.
    const uint32_t sel = 0x2878e6, bg = 0x141e28, button = 0xc83c3c;
    CheckProbe* flat = new CheckProbe(*window, 20, 20, 80, 24, "");
    flat->set_style(GuiCheckButton::STYLE_FLAT);
    CheckProbe* raised = new CheckProbe(*window, 120, 20, 80, 24, "");
    CheckboxProbe* box = new CheckboxProbe(*window, 20, 60, "Box");
    CheckboxProbe* unchecked = new CheckboxProbe(*window, 120, 60, "Box");
    // The values are set before the window is shown, so the first draw already has the checked
    // look and waiting for one draw is enough.
    for (CheckProbe* c : {flat, raised}) c->set_value(true);
    box->set_value(true);
    show();
    ASSERT_TRUE(pump_until([&] { return flat->draws && raised->draws && box->draws && unchecked->draws; }));
    const GuiTestCapture shot = capture("check_buttons");
    // The middles of the two check buttons, 40 across and 12 down from their corners. Their labels
    // are empty, so no text covers the fill, and both styles must show the selection colour.
    EXPECT_EQ(shot.at(60, 32), sel);
    EXPECT_EQ(shot.at(160, 32), sel);
    EXPECT_EQ(shot.at(22, 62), sel);        // the checked box's fill, beside its mark
    EXPECT_EQ(shot.at(122, 62), button);    // unchecked
    // Row 16 is the last of the checkbox's 17.
    EXPECT_EQ(shot.at(20 + 18, 60 + 16), bg);  // the label's ground
}
