// The application's services on its own thread: the message box's place
// and answer, the shared windows made once and centred, and the picks of
// one context or one object.
#include <FL/Fl.H>

#include <functional>
#include <string>

#include "gui_item_actions_test_support.h"
#include "gui_modal_script_test_support.h"
#include "qd_appcore/app_dialog.h"
#include "qd_gui/browsers/gui_color_dialog.h"
#include "qd_gui/browsers/gui_message_box.h"

namespace {

// Runs the application's blocking services on one thread: whatever is to answer a box or a picker
// is armed first, then the service is called and returns once the answer has been given. Message
// boxes go through ask(), which leaves the place and texts of the box in shown, title and message
// for the test to compare with the value returned. The picking tests call answer_picker() before
// each retrieve call and afterwards read what was recorded about the picker while it was up. The
// shared windows are compared by address and by their place over the fixture's window.
class GuiAppServicesTest : public ItemActionsTest {
protected:
    void SetUp() override
    {
        ItemActionsTest::SetUp();
        window->show();
        // The centring checks are worked out from this window, so it has to be on screen and be
        // the application's top window before a test begins. A failed assertion here keeps the
        // test body from running.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && app().get_top_window() == window; }));
    }
    // The shown message box, if any.
    GuiMessageBox* shown_box()
    {
        // The class check is what makes the cast valid, and boxes that exist but are hidden are
        // passed over.
        for (GuiWindow* w : app().get_top_windows())
            if (w->is_kindof(GuiMessageBox::class_info()) && w->is_shown()) return static_cast<GuiMessageBox*>(w);
        return nullptr;
    }
    // Asks a box; once it shows, its place is read and the key answers it.
    AppDialog ask(int* geometry, const int& style, const int& key)
    {
        // Hides the box without sending it a key, so a box that is up this way ends with no answer
        // from the script.
        ModalScript script(app(), [this] {
            if (GuiMessageBox* box = shown_box()) box->hide();
        });
        // The step reports false while no box is up and true once it has sent its key.
        script.then([&] {
            GuiMessageBox* box = shown_box();
            if (!box) return false;
            // Place and texts are read before the key goes out, because the key ends the box.
            shown = {box->get_x(), box->get_y(), box->get_width(), box->get_height()};
            title = box->get_title().get_data();
            message = box->get_message().get_data();
            send_key(*box, key);
            return true;
        });
        script.start();
        // message_box() does not return until the box is answered, so the script must already be
        // started.
        const AppDialog answer = app().message_box("Go on?", "Question", AppDialog::VALUE_NO, style, geometry);
        EXPECT_TRUE(script.finished());
        return answer;
    }
    std::vector<int> shown;
    std::string title, message;
};

TEST_F(GuiAppServicesTest, AMessageBoxIsCentredOnTheTopWindowOrPlacedExactly)
{
    // Zero size: centred on the window, the array filled.
    int geometry[4] = {7, 9, 0, 0};
    // The 7 and 9 passed in are not kept, since a zero size asks for centring. Enter answers yes
    // although VALUE_NO is handed to the call.
    EXPECT_EQ(ask(geometry, AppDialog::STYLE_YES_NO, FL_Enter).get_value(), AppDialog::VALUE_YES);
    EXPECT_EQ(title, "Question");
    EXPECT_EQ(message, "Go on?");
    ASSERT_GT(geometry[2], 0);
    ASSERT_GT(geometry[3], 0);
    // The sum is halved once, at the end: a window at x 100, 800 wide, with a box 300 wide gives
    // (200 + 800 - 300) / 2 = 350. Halving only the difference can round differently at negative
    // places: x -10 with 5 to spare gives -7 here, but -8 as x + 5 / 2.
    EXPECT_EQ(geometry[0], (2 * window->get_x() + window->get_width() - geometry[2]) / 2);
    EXPECT_EQ(geometry[1], (2 * window->get_y() + window->get_height() - geometry[3]) / 2);
    // What is written back to the array must be the place the box really had on screen.
    EXPECT_EQ(shown, (std::vector<int>{geometry[0], geometry[1], geometry[2], geometry[3]}));

    // A given geometry is used as it is.
    int exact[4] = {30, 40, 420, 230};
    EXPECT_EQ(ask(exact, AppDialog::STYLE_YES_NO, FL_Escape).get_value(), AppDialog::VALUE_NO);
    EXPECT_EQ(shown, (std::vector<int>{30, 40, 420, 230}));
    EXPECT_EQ((std::vector<int>{exact[0], exact[1], exact[2], exact[3]}), (std::vector<int>{30, 40, 420, 230}));

    // Without a geometry.
    EXPECT_EQ(ask(nullptr, AppDialog::STYLE_OK_CANCEL, FL_Escape).get_value(), AppDialog::VALUE_CANCEL);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], (2 * window->get_x() + window->get_width() - shown[2]) / 2);
}

TEST_F(GuiAppServicesTest, SharedWindowsAreMadeOnceCentredOnTheTopWindow)
{
    const int wx = window->get_x(), wy = window->get_y(), ww = window->get_width(), wh = window->get_height();
    GuiFileBrowser& browser = app().get_file_browser();
    // A window at 50, 50 of 1000 by 700 puts the browser at 50 + 90 = 140 and 50 + 50 = 100. Over
    // a window narrower than 820 the difference is negative and the browser starts left of it.
    EXPECT_EQ((std::vector<int>{browser.get_x(), browser.get_y(), browser.get_width(), browser.get_height()}),
              (std::vector<int>{wx + (ww - 820) / 2, wy + (wh - 600) / 2, 820, 600}));
    EXPECT_EQ(&app().get_file_browser(), &browser);
    GuiBrowserPicker& picker = app().get_browser_picker();
    EXPECT_EQ((std::vector<int>{picker.get_x(), picker.get_y(), picker.get_width(), picker.get_height()}),
              (std::vector<int>{wx + (ww - 600) / 2, wy + (wh - 400) / 2, 600, 400}));
    EXPECT_EQ(&app().get_browser_picker(), &picker);
    GuiColorDialog& colors = app().get_color_dialog();
    // No fixed size is expected for this dialog, so its own size goes into the formula.
    EXPECT_EQ(colors.get_x(), (ww - colors.get_width()) / 2 + wx);
    EXPECT_EQ(colors.get_y(), (wh - colors.get_height()) / 2 + wy);
    EXPECT_EQ(&app().get_color_dialog(), &colors);
    // The reset makes the application forget the dialog but does not destroy it. The old one stays
    // alive until the comparison is done, so the new one cannot turn up at the same address, and
    // the test then destroys it itself.
    app().reset_color_dialog();
    GuiColorDialog& again = app().get_color_dialog();
    EXPECT_NE(&again, &colors);
    colors.destroy();
}

TEST_F(GuiAppServicesTest, AContextIsPickedInContextModeAndThePickerGoesBackToObjects)
{
    OfContext* sub = scene->add_context("sub", nullptr);
    OfObject* sphere = object(*scene, "ball", "Sphere");
    ASSERT_TRUE(sub && sphere);
    CoreString result("unchanged");
    // Has to be armed before retrieve_context(), which only returns after the pick.
    answer_picker(items({sub}));
    EXPECT_TRUE(app().retrieve_context(scene->get_full_name(), result, "Pick a context"));
    EXPECT_EQ(result, sub->get_full_name());
    EXPECT_EQ(picker_mode, int(GuiBrowserPicker::SELECTION_MODE_CONTEXTS));
    EXPECT_EQ(picker_title, "Pick a context");
    EXPECT_EQ(picker_start, scene);
    EXPECT_TRUE(picker_classes.is_empty());
    EXPECT_FALSE(picker_multi);
    // The recorded mode is the one during the pick; this is the mode afterwards. The picker is
    // shared, so a mode left on contexts would reach the next caller.
    EXPECT_EQ(app().get_browser_picker().get_selection_mode(), GuiBrowserPicker::SELECTION_MODE_OBJECTS);

    // A root that names no context starts at the factory's root.
    struct Case {
        const char* what;
        CoreVector<OfItem*> chosen;
    };
    // Each of these picks is refused: more than one item, an item of the wrong kind, or no item.
    const std::vector<Case> cases = {
        {"two contexts", items({sub, scene})}, {"an object", items({sphere})}, {"nothing", items({})}};
    for (const Case& c : cases) {
        result = "unchanged";
        answer_picker(c.chosen);
        // The empty title also makes the picker fall back to its default text, and a refused pick
        // leaves the result as it was.
        EXPECT_FALSE(app().retrieve_context("project://nowhere", result, "")) << c.what;
        EXPECT_EQ(result, CoreString("unchanged")) << c.what;
        EXPECT_EQ(picker_start, root) << c.what;
        EXPECT_EQ(picker_title, "Choose your item...") << c.what;
    }
}

TEST_F(GuiAppServicesTest, AnObjectIsPickedWithTheClassFilterWhenTheClassExists)
{
    OfObject* sphere = object(*scene, "ball", "Sphere");
    OfObject* cube = object(*scene, "box", "Cube");
    ASSERT_TRUE(sphere && cube);
    CoreString result;
    answer_picker(items({sphere}));
    EXPECT_TRUE(app().retrieve_object(scene->get_full_name(), "Sphere", result, "Pick"));
    EXPECT_EQ(result, sphere->get_full_name());
    EXPECT_EQ(picker_mode, int(GuiBrowserPicker::SELECTION_MODE_OBJECTS));
    ASSERT_EQ(picker_classes.get_count(), 1u);
    EXPECT_EQ(picker_classes[0], &cls("Sphere"));

    // An unknown class: no filter.
    answer_picker(items({cube}));
    // The cube can be picked because the unknown class leaves the filter empty, and the empty root
    // name starts the picker at the root.
    EXPECT_TRUE(app().retrieve_object("", "NoSuchClass", result, ""));
    EXPECT_EQ(result, cube->get_full_name());
    EXPECT_TRUE(picker_classes.is_empty());
    EXPECT_EQ(picker_start, root);

    // A context or two objects answer false.
    for (const CoreVector<OfItem*>& chosen : {items({scene}), items({sphere, cube})}) {
        // Reset in each round, since the result still holds the cube's name from the pick above
        // and a stray write could go unnoticed.
        result = "unchanged";
        answer_picker(chosen);
        EXPECT_FALSE(app().retrieve_object("", "", result, ""));
        EXPECT_EQ(result, CoreString("unchanged"));
    }
}

}  // namespace
