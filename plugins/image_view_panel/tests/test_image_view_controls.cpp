// The image view's wiring: the status square, the options window and its
// button, the overlay, the display controls, the channel keys, the history
// list rebuilt at the next draw, what the destroyed view leaves behind, and
// the module's queries forwarded to the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_view_panel/image_view_icons.h"
#include "image_view_test_support.h"
#include "qd_base/core_set.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_gl_hud_options.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_widget_query.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Short name for the support class through which the tests reach the view's own buttons, lists,
// timers and flags.
typedef ImageViewTestAccess A;

// Counts redraw requests instead of passing them to the base class, so a test can read from a
// number whether set_state asked for one.
class CountingStatusWidget : public ImageViewStatusWidget {
public:
    using ImageViewStatusWidget::ImageViewStatusWidget;
    void redraw() override { ++redraws; }
    int redraws = 0;
};

TEST_F(ImageViewTest, TheStatusSquareShowsTheEvaluationState)
{
    EXPECT_EQ(std::string(view->get_status_widget().get_tooltip().get_data()), "Ready");
    CountingStatusWidget& status = *new CountingStatusWidget(*window, 24);  // the window owns it
    EXPECT_EQ(status.get_state(), 0);
    EXPECT_EQ(std::string(status.get_tooltip().get_data()), "Ready");
    // Both sides come out two less than the 24 passed to the constructor.
    EXPECT_EQ(status.get_width(), 22);
    EXPECT_EQ(status.get_height(), 22);
    // The steps run in order on one widget, so each row starts from the state the row before left.
    // The total goes to 1 at the change from 0 to 1, holds when 0 is set with redraw false, goes
    // to 2 at the change to 7, and holds again at the last row. A redraw therefore needs both a
    // changed state and the flag.
    const struct Step {
        int state;
        bool redraw;
        const char* tooltip;
        int redraws;  // in total
        bool evaluating_icon;
    } steps[] = {
        {0, true, "Ready", 0, false},  // the same state: no redraw although asked
        {1, true, "Evaluating...", 1, true},
        {1, true, "Evaluating...", 1, true},
        {0, false, "Ready", 1, false},
        {7, true, "Ready", 2, false},  // any other value reads as ready
        {1, false, "Evaluating...", 2, true},
    };
    for (const Step& s : steps) {
        status.set_state(s.state, s.redraw);
        EXPECT_EQ(status.get_state(), s.state);
        EXPECT_EQ(std::string(status.get_tooltip().get_data()), s.tooltip) << s.state;
        EXPECT_EQ(status.redraws, s.redraws) << s.state;
        // Compares addresses, not contents: the widget has to hand out the very icon that
        // get_image_view_icon returns.
        EXPECT_EQ(&status.get_state_icon(),
                  &get_image_view_icon(s.evaluating_icon ? ImageViewIcon::STATUS_EVALUATING : ImageViewIcon::STATUS_READY))
            << s.state;
    }
}

TEST_F(ImageViewTest, TheOptionsButtonShowsTheOptionsWindowAndFollowsItsClosing)
{
    ImageViewOptionsWidget* options = view->get_options_window();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(std::string(options->get_title().get_data()), "Image View Options");
    EXPECT_EQ(options->get_parent(), window);
    EXPECT_EQ(options->get_width(), 500);
    EXPECT_EQ(options->get_height(), 530);
    EXPECT_FALSE(options->is_shown());
    EXPECT_EQ(options->get_editor().get_width(), 500);

    GuiCheckButton& button = A::options_button(*view);
    int clicks = 0;
    // The unary plus turns the lambda into a plain function pointer. Such a lambda cannot capture,
    // so the counter travels as the user data pointer.
    EventObject::connect(button, "EVT_ID_CHECK_BUTTON_CLICK",
                         +[](GuiCheckButton&, const CoreString&, void* n) { ++*static_cast<int*>(n); }, &clicks);
    // The value is set first and the event raised by hand afterwards, because one event serves
    // both ways: the window is shown or hidden according to the button's value.
    button.set_value(true);
    button.raise_event("EVT_ID_CHECK_BUTTON_CLICK");
    EXPECT_TRUE(options->is_shown());
    // The first show centres it on the root window.
    EXPECT_EQ(options->get_x() + options->get_width() / 2, window->get_x() + window->get_width() / 2);
    EXPECT_EQ(options->get_y() + options->get_height() / 2, window->get_y() + window->get_height() / 2);

    // Closed from its own frame: the button is unchecked without a click.
    options->hide();
    EXPECT_FALSE(button.get_value());
    // The one click counted is the event raised above, so neither set_value nor the hide has
    // raised another.
    EXPECT_EQ(clicks, 1);

    // Later shows keep the place it was left at.
    options->resize(30, 40, 500, 530);
    button.set_value(true);
    button.raise_event("EVT_ID_CHECK_BUTTON_CLICK");
    EXPECT_EQ(options->get_x(), 30);
    EXPECT_EQ(options->get_y(), 40);
    button.set_value(false);
    button.raise_event("EVT_ID_CHECK_BUTTON_CLICK");
    EXPECT_FALSE(options->is_shown());
}

TEST_F(ImageViewTest, TheOptionsWindowEditsTheHostedObjectAndFollowsTheWidgetToAnotherWindow)
{
    GuiViewportWidget* host = new GuiViewportWidget(*window, 0, 0, 1200, 400);  // the window owns it
    OfObject* hosted = app().get_factory().add_object("hosted", "ImageViewPanel");
    ModuleWidget* hosted_module = dynamic_cast<ModuleWidget*>(hosted->get_module());
    // The container is created inside the viewport before the viewport is given the module.
    GuiWidget* hosted_container = hosted_module->create_widget(*host);
    host->set_module(hosted_module, true);
    ImageView* hosted_view = get_object_image_view(*hosted);
    ASSERT_NE(hosted_view, nullptr);
    ImageViewOptionsWidget* options = hosted_view->get_options_window();
    ASSERT_NE(options, nullptr);

    options->show();
    // A reference to the editor's selection, not a copy.
    const CoreSet<OfItem*>& shown = options->get_editor().get_selection();
    EXPECT_EQ(shown.get_count(), 1u);
    EXPECT_TRUE(shown.contains(hosted));

    // Shown while its widget moves: shown again in the new window, the button checked.
    GuiWindow* other = new GuiWindow(app(), 100, 100, 600, 400, "other");
    // Only the container is moved here. The options window is a child of the top-level window and
    // not of the container, so the view has to move it along itself.
    hosted_container->set_parent(other);
    EXPECT_EQ(options->get_parent(), other);
    EXPECT_TRUE(options->is_shown());
    EXPECT_TRUE(A::options_button(*hosted_view).get_value());
    // Hidden: it moves and stays hidden.
    options->hide();
    hosted_container->set_parent(window);
    EXPECT_EQ(options->get_parent(), window);
    EXPECT_FALSE(options->is_shown());
    host->set_module(nullptr, true);
}

TEST_F(ImageViewTest, TheOptionsWindowShowsTheViewportsObjectAsItIsAtEachShow)
{
    GuiViewportWidget* host = new GuiViewportWidget(*window, 0, 0, 1200, 400);  // the window owns it
    OfObject* hosted = app().get_factory().add_object("hosted", "ImageViewPanel");
    ModuleWidget* hosted_module = dynamic_cast<ModuleWidget*>(hosted->get_module());
    hosted_module->create_widget(*host);
    host->set_module(hosted_module, true);
    ImageViewOptionsWidget* options = get_object_image_view(*hosted)->get_options_window();
    ASSERT_NE(options, nullptr);
    options->show();
    // Establishes that the first object was being edited, so the later check on the other one
    // shows a real change.
    ASSERT_TRUE(options->get_editor().get_selection().contains(hosted));
    options->hide();

    // The viewport now holds another object: the next show edits that one.
    OfObject* next = app().get_factory().add_object("next", "ImageViewPanel");
    // Only the viewport's module changes. The options window still belongs to the first object's
    // view, and no widget is made for the second object, so the new selection can come only from
    // asking the viewport again at the show.
    host->set_module(dynamic_cast<ModuleWidget*>(next->get_module()), true);
    options->show();
    const CoreSet<OfItem*>& shown = options->get_editor().get_selection();
    EXPECT_EQ(shown.get_count(), 1u);
    EXPECT_TRUE(shown.contains(next));
    options->hide();

    // Without a module the selection stays as it was.
    host->set_module(nullptr, true);
    options->show();
    // The object found here is left over from the show before, when the viewport still had a
    // module.
    EXPECT_TRUE(options->get_editor().get_selection().contains(next));
    options->hide();
}

TEST_F(ImageViewTest, TheOptionsWindowAndTheViewMayGoInEitherOrder)
{
    // The window's own going first: the view forgets it.
    ImageViewOptionsWidget* options = view->get_options_window();
    ASSERT_NE(options, nullptr);
    // The view still holds a pointer to this window. Deletions are pumped before that pointer is
    // checked, and the test does not touch its own copy again.
    options->destroy();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(view->get_options_window(), nullptr);
    // The view now goes with its options window already gone, so its cleanup has to cope with a
    // null pointer.
    container->destroy();
    ASSERT_TRUE(pump_deletions());
    // The object outlives its widget, and looking up its view then gives null instead of a stale
    // pointer.
    EXPECT_EQ(get_object_image_view(*object), nullptr);

    // The view first: its window goes with it.
    ImageView& other = make_view("other");
    ASSERT_NE(other.get_options_window(), nullptr);
    // Counted while the second view's options window is still among the subwindows, so the count
    // must drop by exactly one once that view is gone.
    const unsigned int before = window->get_subwindows().get_count();
    // The reference to the view is dead after the deletions are pumped, which is why only the
    // window is asked afterwards.
    other.get_parent()->destroy();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(window->get_subwindows().get_count(), before - 1);

    // Both with the window that holds them.
    make_view("third");
    window->destroy();
    EXPECT_TRUE(pump_deletions());
}

TEST_F(ImageViewTest, DisplayControlsReachTheDisplay)
{
    ImageViewGlWidget& d = display();
    GuiNumberField& exposure = A::exposure(*view);
    GuiNumberField& gamma = A::gamma(*view);
    // The first row uses the event of a value still changing, the others that of a finished
    // change, and both must reach the display. The rows build on each other: the last one sends
    // gamma 0 and expects the 0.5 left by the row before, while its exposure of 2 still goes
    // through.
    const struct Case {
        const char* event;
        double exposure, gamma;
        float shown_exposure, shown_gamma;
    } cases[] = {
        {"EVT_ID_NUMBER_FIELD_VALUE_CHANGING", 1.5, 2.2, 1.5f, 2.2f},
        {"EVT_ID_NUMBER_FIELD_VALUE_CHANGED", -3.0, 0.5, -3.0f, 0.5f},
        // The display divides by the gamma: 0 keeps the one shown.
        {"EVT_ID_NUMBER_FIELD_VALUE_CHANGED", 2.0, 0.0, 2.0f, 0.5f},
    };
    for (const Case& c : cases) {
        exposure.set_value(c.exposure);
        exposure.raise_event(c.event);
        gamma.set_value(c.gamma);
        gamma.raise_event(c.event);
        EXPECT_FLOAT_EQ(d.get_exposure(), c.shown_exposure) << c.event;
        EXPECT_FLOAT_EQ(d.get_gamma(), c.shown_gamma) << c.event;
    }
    // The resets reach the display although the fields raise nothing for them.
    A::reset_exposure_button(*view).raise_event("EVT_ID_PUSH_BUTTON_CLICK");
    A::reset_gamma_button(*view).raise_event("EVT_ID_PUSH_BUTTON_CLICK");
    // A reset has two results to check, the field and the display, since no field event links them
    // here.
    EXPECT_DOUBLE_EQ(exposure.get_value(), 0.0);
    EXPECT_DOUBLE_EQ(gamma.get_value(), 1.0);
    EXPECT_FLOAT_EQ(d.get_exposure(), 0.0f);
    EXPECT_FLOAT_EQ(d.get_gamma(), 1.0f);

    GuiCheckButton& squares = A::show_squares(*view);
    for (const bool value : {false, true}) {
        // Taken afresh for each value, so each click has to cause at least one redraw of its own.
        const unsigned int before = d.get_redraw_count();
        squares.set_value(value);
        squares.raise_event("EVT_ID_CHECK_BUTTON_CLICK");
        EXPECT_EQ(A::show_squares_value(*view), value);
        EXPECT_GT(d.get_redraw_count(), before);
    }

    GuiCheckButton& overlay = A::overlay_button(*view);
    for (const bool value : {true, false}) {
        overlay.set_value(value);
        overlay.raise_event("EVT_ID_CHECK_BUTTON_CLICK");
        EXPECT_EQ(d.is_overlay_visible(), value);
    }
    view->set_overlay(true);
    EXPECT_TRUE(d.is_overlay_visible());
    EXPECT_TRUE(overlay.get_value());
    // The same state again leaves the button alone.
    overlay.set_value(false);
    // The button was just unchecked without an event, so it disagrees with the overlay, which is
    // still visible. Because set_overlay finds the state unchanged, it returns that disagreement
    // untouched.
    view->set_overlay(true);
    EXPECT_FALSE(overlay.get_value());
    // Brings the button back in step with the visible overlay for the option clicks below.
    overlay.set_value(true);

    // Redrawing the view redraws the display first.
    const unsigned int redraws = d.get_redraw_count();
    view->redraw();
    EXPECT_GT(d.get_redraw_count(), redraws);

    // An option click opens the overlay options, made once, and leaves the overlay as it was.
    const auto hud_windows = [&] {
        std::vector<GuiGlHudOptions*> found;
        // The overlay options are recognised by type among the window's subwindows. If an option
        // click made a new window each time, the second pass would find two.
        for (GuiWindow* w : window->get_subwindows())
            if (GuiGlHudOptions* o = dynamic_cast<GuiGlHudOptions*>(w)) found.push_back(o);
        return found;
    };
    for (int i = 0; i < 2; ++i) {
        overlay.raise_event("EVT_ID_CHECK_OPTION_BUTTON_CLICK");
        const std::vector<GuiGlHudOptions*> found = hud_windows();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0]->is_shown());
        // The window's top left corner is at the root window's centre here, whereas the image view
        // options have their middle there.
        EXPECT_EQ(found[0]->get_x(), window->get_x() + window->get_width() / 2);
        EXPECT_EQ(found[0]->get_y(), window->get_y() + window->get_height() / 2);
        EXPECT_TRUE(d.is_overlay_visible());
        // Hidden again so that the second pass proves the click shows the existing window.
        found[0]->hide();
    }

    // The toolbar minimised or maximised: the display fills the rest.
    GuiToolbar& bar = A::toolbar(*view);
    // A size that is plainly wrong, so the checks below can pass only if the toolbar event lays
    // the display out again.
    d.resize(0, 0, 10, 10);
    bar.raise_event("EVT_ID_TOOLBAR_MINIMIZE");
    // Read after the event, so the expected position and size use the toolbar as it now stands.
    const int h = int(bar.get_toolbar_height());
    EXPECT_EQ(d.get_x(), view->get_x());
    EXPECT_EQ(d.get_y(), view->get_y() + h);
    EXPECT_EQ(d.get_width(), view->get_width());
    EXPECT_EQ(d.get_height(), view->get_height() - h);
}

TEST_F(ImageViewTest, TheLimitedRegionButtonSwitchesTheRegionShown)
{
    // Setting the rectangle is enough to switch the region on, which gives the button something to
    // switch off.
    attr("limited_region").set_vec4d(RUzuzVec4<double>(0.1, 0.2, 0.3, 0.4));
    ASSERT_TRUE(view->is_limited_region_enabled());
    GuiCheckButton& button = A::limited_region_button(*view);
    button.set_value(false);
    button.raise_event("EVT_ID_CHECK_BUTTON_CLICK");
    EXPECT_FALSE(view->is_limited_region_enabled());
    // The view and its display each report the mode, and the button has to change both.
    EXPECT_FALSE(display().is_limited_region_mode());
    // The rectangle stays for the next time.
    EXPECT_FLOAT_EQ(view->get_limited_region().z, 0.3f);
    button.set_value(true);
    button.raise_event("EVT_ID_CHECK_BUTTON_CLICK");
    EXPECT_TRUE(view->is_limited_region_enabled());
    EXPECT_TRUE(display().is_limited_region_mode());
}

TEST_F(ImageViewTest, ChannelKeysPickTheDisplayedChannel)
{
    const char* const names[] = {"Display Red channel", "Display Green channel", "Display Blue channel",
                                 "Display Alpha channel", "Display All channel"};
    GuiWidget& parent = *container;
    for (int i = 0; i < 5; ++i) {
        // The actions are looked up on the container and carry the view as their data, so the keys
        // work from the parent widget.
        const GuiAction* action = parent.get_action(names[i]);
        ASSERT_NE(action, nullptr) << names[i];
        // The shortcuts are the digits 1 to 5 in the order of the names.
        EXPECT_EQ(std::string(action->get_shortcut().get_data()), std::to_string(i + 1));
        EXPECT_EQ(std::string(action->get_tooltip().get_data()), names[i]);
        EXPECT_EQ(action->get_data(), view);
    }

    GuiListButton& groups = A::list(*view, A::CHANNEL_GROUP);
    GuiListButton& channels = A::list(*view, A::CHANNEL);
    const auto fill = [&](const bool& all) {
        // A group list starts with its own "All"; the "All" group lists the channels.
        groups.remove_all();
        // The item data holds a number and not an address: -1 marks an "All" entry and 0 the
        // group. Going through intptr_t gives the number the width of a pointer.
        groups.add_item(all ? "All" : "RGBA", true, nullptr, reinterpret_cast<void*>(intptr_t(all ? -1 : 0)));
        channels.remove_all();
        if (!all) channels.add_item("All", true, nullptr, reinterpret_cast<void*>(intptr_t(-1)));
        for (const char* c : {"rgba.red", "rgba.green", "rgba.blue", "rgba.alpha", "z.z"})
            channels.add_item(c, false, nullptr, nullptr);
    };
    // In the RGBA group the channel list reads All, red, green, blue, alpha, z, so key 1 selects
    // index 1, key 4 index 4 and key 5 the "All" at 0. In the "All" group that first entry is
    // missing and everything moves up by one: key 1 gives 0, key 4 gives 3, and key 5 finds
    // nothing to select.
    const struct Case {
        bool all;
        int key;
        int selected;  // -1: unchanged from the first entry
    } cases[] = {
        {false, 1, 1}, {false, 4, 4}, {false, 5, 0}, {true, 1, 0}, {true, 4, 3}, {true, 5, -1},
    };
    for (const Case& c : cases) {
        fill(c.all);
        // Index 2 or 3 is rgba.blue in the respective list. No case expects blue as its result, so
        // a key that does nothing cannot pass for one that picked a channel.
        channels.set_selected_item_by_index(c.all ? 2 : 3);
        const int before = channels.get_selected_item_index();
        parent.get_action(names[c.key - 1])->call(parent);
        EXPECT_EQ(channels.get_selected_item_index(), c.selected < 0 ? before : c.selected)
            << c.all << " " << c.key;
    }
}

TEST_F(ImageViewTest, TheHistoryListIsRebuiltAtTheNextDraw)
{
    GuiImageHistory& history = *app().get_image_history();
    // The test needs a working history, whatever size it was left with.
    if (!history.is_enabled()) history.set_max_history_size(10);
    const auto canvas = [] { return ImageHandle(4, 4, 4); };
    const unsigned named = history.add_image(canvas(), nullptr, "", "beauty");
    const unsigned unnamed = history.add_image(canvas(), nullptr, "", "");
    // Both names are set explicitly, so the labels expected below do not depend on what add_image
    // makes of the names it is given.
    history.set_item_name(unnamed, "");
    history.set_item_name(named, "beauty");
    const unsigned gone = history.add_image(canvas(), nullptr, "", "gone");
    // The id of a removed image stays usable as a number. One case below puts it in the view's
    // list to show that such an entry is skipped.
    ASSERT_TRUE(history.remove_image(gone));
    GuiListButton& list = A::list(*view, A::HISTORY);

    // The first history entry listed gets "(Latest)" added, and while rendering a plain "Latest"
    // row comes before it. An entry without a name is labelled with its row: the same image is "1"
    // after beauty, "0" when first, and "1" again when the rendering row pushes it down. The
    // snapshot button follows rendering, and the clear button follows whether the view has
    // entries.
    const struct Case {
        std::vector<int> ids;
        bool rendering;
        std::vector<std::string> items;
        bool snapshot, clear;
    } cases[] = {
        {{}, false, {"Latest"}, false, false},
        {{int(named), int(unnamed)}, false, {"beauty (Latest)", "1"}, false, true},
        {{int(unnamed), int(gone), int(named)}, false, {"0 (Latest)", "beauty"}, false, true},
        {{int(named)}, true, {"Latest", "beauty (Latest)"}, true, true},
        {{int(unnamed)}, true, {"Latest", "1 (Latest)"}, true, true},
    };
    for (const Case& c : cases) {
        CoreVector<int>& ids = A::history_ids(*view);
        ids.remove_all();
        for (const int id : c.ids) ids.add(id);
        A::set_rendering(*view, c.rendering);
        // Starts disabled, so a button found enabled after the draw was enabled by the rebuild.
        A::clear_history_button(*view).disable();
        // The ids are changed behind the view's back, so the list has to be marked by hand. The
        // draw rebuilds it and clears the mark.
        A::set_history_list_dirty(*view);
        GuiRecordingDc dc(*view);
        view->draw(dc);
        EXPECT_FALSE(A::history_list_dirty(*view));
        std::vector<std::string> items;
        for (unsigned int i = 0; i < list.get_item_count(); ++i) items.push_back(list.get_item_name(i).get_data());
        EXPECT_EQ(items, c.items) << c.items.size();
        EXPECT_EQ(list.get_selected_item_index(), 0);
        EXPECT_EQ(A::snapshot_button(*view).is_enabled(), c.snapshot);
        EXPECT_EQ(A::clear_history_button(*view).is_enabled(), c.clear);
        EXPECT_FALSE(view->is_live_display_off());
    }

    // A history entry on display, or paused evaluation, puts the live display off.
    A::history_ids(*view).remove_all();
    A::history_ids(*view).add(int(named));
    A::set_rendering(*view, true);
    A::show_history_entry(*view, int(named));
    A::set_history_list_dirty(*view);
    GuiRecordingDc dc(*view);
    view->draw(dc);
    // Row 0 is the "Latest" of the running render, so the entry on display is row 1.
    EXPECT_EQ(list.get_selected_item_index(), 1);
    EXPECT_TRUE(view->is_live_display_off());
    // The entry is replaced by 0 before evaluation is paused, so the second check looks at pausing
    // without an entry on display.
    A::show_history_entry(*view, 0);
    A::set_auto_evaluation(*view, false);
    A::set_history_list_dirty(*view);
    view->draw(dc);
    EXPECT_TRUE(view->is_live_display_off());
}

TEST_F(ImageViewTest, ADisabledHistoryLeavesTheListAsItIsAndDisabledAfterItsNextEvent)
{
    GuiImageHistory& history = *app().get_image_history();
    // A maximum size of 0 is what disables the history.
    history.set_max_history_size(0);
    GuiListButton& list = A::list(*view, A::HISTORY);
    list.add_item("kept");
    const unsigned int count = list.get_item_count();
    GuiRecordingDc dc(*view);
    view->draw(dc);
    EXPECT_EQ(list.get_item_count(), count);
    // Enabled by hand, so the disabled state seen next must come from the history's event.
    list.enable();
    history.clear();
    EXPECT_FALSE(list.is_enabled());
    history.set_max_history_size(5);
    // Clearing makes the history notify the view, which then sets the list's state from whether
    // the history is enabled.
    history.clear();
    EXPECT_TRUE(list.is_enabled());
}

TEST_F(ImageViewTest, TheDestroyedViewLeavesNoTimerAndTakesItsToolOut)
{
    ModuleObjectCallbacks tool_callbacks;
    // Makes the module of a ToolPicker object a TestTool, which records the calls it receives.
    // This has to be set before the object is added.
    tool_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<TestTool>;
    tool_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    app().get_factory().get_classes().exists("ToolPicker")->set_callbacks(tool_callbacks);
    OfObject* tool_object = app().get_factory().add_object("picker", "ToolPicker");
    GuiToolHandler& tools = display().get_tool_handler();
    tools.set_tool(dynamic_cast<ModuleTool*>(tool_object->get_module()));
    TestTool* tool = dynamic_cast<TestTool*>(tools.get_tool());
    ASSERT_NE(tool, nullptr);
    // Kept only to compare addresses in the callback below.
    const CtxTool* ctx = &tools.get_ctx();
    std::vector<std::string> calls;
    // Logs the call just recorded and marks it if it came with a context other than the display's
    // own. The plain "pre_destroy" expected below therefore checks the call and its context
    // together.
    tool->script_action([&calls, tool, ctx](CtxTool& given) {
        calls.push_back(tool->get_calls().back() + (&given == ctx ? "" : " (another context)"));
    });

    A::arm_render_timers(*view);
    // The view's address and its pending record are noted while it is alive, because the timers
    // must be looked up by them after it is gone.
    ImageView* gone = view;
    void* record = A::pending_record(*view);
    ASSERT_TRUE(A::render_timers_pending(app(), gone, record));
    container->destroy();
    ASSERT_TRUE(pump_deletions());
    EXPECT_FALSE(A::render_timers_pending(app(), gone, record));
    ASSERT_FALSE(calls.empty());
    // Only the first call is fixed: the tool must hear of the destruction before anything else
    // reaches it.
    EXPECT_EQ(calls.front(), "pre_destroy");
    app().get_factory().remove_object(*tool_object);  // before its class's callbacks go
}

TEST_F(ImageViewTest, TheModuleQueriesAnswerForTheView)
{
    CtxEval eval_ctx;
    const CtxEval* eval = &eval_ctx;
    ModuleWidgetQuery query;
    RUzuzVec4<float> color;
    CoreVector<OfItem*> items;
    CoreVector<GeometryVertex> vertices;
    typedef _ModuleImageViewCallbacks_ C;
    EXPECT_FALSE(C::pick_color(*object, *eval, color, query));
    EXPECT_FALSE(C::pick_items(*object, *eval, items, query));
    EXPECT_FALSE(C::pick_vertices(*object, *eval, vertices, query));

    display().set_image_size(200, 100);
    RUzuzVec2<double> through_module, direct;
    const RUzuzVec2<int> screen(300, 150);
    // The expected values come from asking the display directly, so the test shows that the query
    // is forwarded without fixing the mapping itself.
    EXPECT_EQ(C::screen_to_view(*object, through_module, screen), display().screen_to_view(direct, screen));
    EXPECT_EQ(through_module.x, direct.x);
    EXPECT_EQ(through_module.y, direct.y);

    // Evaluation is refused while a history entry is on display.
    EXPECT_TRUE(C::can_evaluate(*object));
    // The callback returns true for switching off as well as on, so the resulting state has to be
    // read from the view.
    EXPECT_TRUE(C::on_auto_evaluation(*object, false));
    EXPECT_FALSE(view->is_auto_evaluation());
    EXPECT_TRUE(C::on_auto_evaluation(*object, true));
    GuiImageHistory& history = *app().get_image_history();
    if (!history.is_enabled()) history.set_max_history_size(10);
    const unsigned id = history.add_image(ImageHandle(4, 4, 4), nullptr, "", "old");
    A::history_ids(*view).add(int(id));
    A::show_history_entry(*view, int(id));
    A::set_rendering(*view, true);  // the entry comes after "Latest"
    A::set_history_list_dirty(*view);
    GuiRecordingDc dc(*view);
    // The draw rebuilds the list with the entry on display, which is the state the checks below
    // rely on.
    view->draw(dc);
    // Started after the draw, so only messages from the calls below are captured.
    CoreLogCapture log;
    EXPECT_FALSE(C::can_evaluate(*object));
    EXPECT_TRUE(log.get_texts(2).empty());  // refused silently
    // The answer is true even here, and the restriction shows only as a warning in the log.
    EXPECT_TRUE(view->check_tool_allowed(true));
    A::set_auto_evaluation(*view, false);
    EXPECT_TRUE(view->check_tool_allowed(true));
    const std::vector<CoreString> warnings = log.get_texts(2);
    // Two calls give two warnings in all. The entry is still on display at the second call, yet
    // only the paused message is added, so paused evaluation takes precedence over the history
    // entry.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_STREQ(warnings[0].get_data(),
                 "This tool can not be used when the Image view is displaying an history image.\n");
    EXPECT_STREQ(warnings[1].get_data(),
                 "This tool can not be used when the Image view is in paused evaluation mode.\n");
}

TEST_F(ImageViewTest, TheBoundImageGoesWithItsObject)
{
    OfObject* image = app().get_factory().add_object("render", "Image");
    attr("image").add_object(image);
    ASSERT_NE(view->get_image(), nullptr);
    app().get_factory().remove_object(*image);
    EXPECT_EQ(view->get_image(), nullptr);
    EXPECT_TRUE(view->is_following_selection());
    // The view falls back to following the selection, which is the first entry of the image list.
    EXPECT_EQ(A::list(*view, A::CURRENT_IMAGE).get_selected_item_index(), 0);
    CoreVector<OfItem*> sticky;
    module->get_sticky_selection(sticky);
    EXPECT_EQ(sticky.get_count(), 0u);
    ParserGroup saved;
    view->save_settings(saved);
    // The removed image must not be saved either, or the settings would name an object that no
    // longer exists.
    EXPECT_EQ(saved.get_entry("current_image"), nullptr);
}

} // namespace
