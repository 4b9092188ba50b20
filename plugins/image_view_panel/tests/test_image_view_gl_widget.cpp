// The display widget's view state: zoom limits, the screen-to-view
// conversion, the setters that repaint, and the GL resources it holds.
#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "image_view_test_support.h"
#include "qd_application/app_preferences.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_gl/gl_utils_ctx.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// The lower limit is the larger of a fixed 0.00147 and 64 divided by the image width. A width of
// 100 gives 0.64, so 0.5 is raised to 0.64. A width of 1000000 gives only 0.000064, so the fixed
// limit wins and 0.001 becomes 0.00147. The upper limit is 32.
TEST_F(ImageViewTest, ZoomKeepsTheImageAtLeast64PixelsWideWithinItsLimits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The rows run on one display and depend on their order: 2.0 has to stand just before the NaN
    // and infinite rows, which expect the zoom already set to survive a value that is not finite.
    const struct Case {
        int width;
        float zoom;
        float expected;
    } cases[] = {
        {100, 0.5f, 0.64f}, {100, 40.0f, 32.0f}, {1000000, 0.001f, 0.00147f}, {100, 2.0f, 2.0f},
        {100, nan, 2.0f},   {100, inf, 2.0f},    {100, -inf, 2.0f},
    };
    ImageViewGlWidget& d = display();
    for (const Case& c : cases) {
        d.set_image_size(c.width, 10);
        d.set_zoom(c.zoom);
        EXPECT_FLOAT_EQ(d.get_zoom(), c.expected) << c.width << " " << c.zoom;
    }
    // Setting the zoom already in force is no change and must not repaint. The counter is read
    // after the loop, so the repaints of the cases do not enter into it.
    const unsigned int before = d.get_redraw_count();
    d.set_zoom(d.get_zoom());
    EXPECT_EQ(d.get_redraw_count(), before);
}

// View coordinates have their origin at the image's centre, y pointing up, and the shown height of
// the image as 1. In a 400 by 300 widget with a 200 by 100 image at zoom 1, the point (100, 100)
// lies 100 left of and 50 above the centre (200, 150), which gives (-1.0, 0.5).
TEST_F(ImageViewTest, ScreenToViewIsCentredOnTheImageInUnitsOfItsHeight)
{
    ImageViewGlWidget& d = display();
    // 7.0 is a marker. With no image size set yet the conversion returns false and has to leave
    // the caller's value in place.
    RUzuzVec2<double> out(7.0, 7.0);
    EXPECT_FALSE(d.screen_to_view(out, RUzuzVec2<int>(0, 0)));
    EXPECT_EQ(out.x, 7.0);

    d.resize(0, 0, 400, 300);
    d.set_image_size(200, 100);
    d.set_zoom(1.0f);
    d.set_pan(0, 0);
    const struct Case {
        int x, y;
        double vx, vy;
    } cases[] = {
        {200, 150, 0.0, 0.0},   // centre
        {100, 100, -1.0, 0.5},  // top-left corner of the image
        {300, 200, 1.0, -0.5},  // bottom-right corner
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(d.screen_to_view(out, RUzuzVec2<int>(c.x, c.y)));
        EXPECT_DOUBLE_EQ(out.x, c.vx) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(out.y, c.vy) << c.x << "," << c.y;
    }
    // Pixels twice as wide: the same widget point is half as far in x.
    d.set_image_size(100, 100, 2.0);
    // The point is 100 to the right of the centre, so x is 100 / (100 * 2.0) = 0.5.
    ASSERT_TRUE(d.screen_to_view(out, RUzuzVec2<int>(300, 150)));
    EXPECT_DOUBLE_EQ(out.x, 0.5);
    // A ratio that is not a positive number counts as square pixels.
    d.set_image_size(200, 100, std::nan(""));
    // A NaN carried into the division would make x NaN as well; with the ratio taken as 1.0 it is
    // 100 / 100 = 1.0.
    ASSERT_TRUE(d.screen_to_view(out, RUzuzVec2<int>(300, 200)));
    EXPECT_DOUBLE_EQ(out.x, 1.0);
}

// Each component is held to the range 0 to 1 and NaN becomes 0. The comparison that decides about
// a repaint uses the clamped colour, not the one given: (1.5, -0.2, 0.3) a second time, or its
// clamped form (1.0, 0.0, 0.3), leaves the display alone.
TEST_F(ImageViewTest, BackgroundColourIsClampedAndRepaintsOnlyWhenItChangesOtherSettersRepaint)
{
    ImageViewGlWidget& d = display();
    const struct Case {
        RUzuzVec3<double> given;
        RUzuzVec3<double> stored;
        bool redraws;
    } cases[] = {
        {{1.5, -0.2, 0.3}, {1.0, 0.0, 0.3}, true},
        {{1.5, -0.2, 0.3}, {1.0, 0.0, 0.3}, false},
        {{1.0, 0.0, 0.3}, {1.0, 0.0, 0.3}, false},
        {{std::nan(""), 0.5, 0.3}, {0.0, 0.5, 0.3}, true},
    };
    // The rows build on each other: whether one repaints depends on the colour the row before it
    // stored, so they cannot be reordered freely.
    for (const Case& c : cases) {
        const unsigned int before = d.get_redraw_count();
        d.set_background_color(c.given);
        EXPECT_EQ(d.get_background_color().x, c.stored.x);
        EXPECT_EQ(d.get_background_color().y, c.stored.y);
        EXPECT_EQ(d.get_background_color().z, c.stored.z);
        EXPECT_EQ(d.get_redraw_count() > before, c.redraws) << c.given.x << " " << c.given.y;
    }
    // The unary plus turns each captureless lambda into a plain function pointer. Lambdas have
    // distinct types, and without the conversion the braced list would have no common element type
    // to loop over.
    for (void (*set)(ImageViewGlWidget&) :
         {+[](ImageViewGlWidget& w) { w.set_exposure(1.0f); }, +[](ImageViewGlWidget& w) { w.set_gamma(2.0f); },
          +[](ImageViewGlWidget& w) { w.set_limited_region(RUzuzVec4<float>(0.1f, 0.1f, 0.5f, 0.5f)); },
          +[](ImageViewGlWidget& w) { w.set_limited_region_mode(true); },
          +[](ImageViewGlWidget& w) { w.set_image_region_enabled(true); }}) {
        // Read anew for each setter, so that a repaint caused by one cannot stand in for a missing
        // repaint of the next.
        const unsigned int before = d.get_redraw_count();
        set(d);
        EXPECT_GT(d.get_redraw_count(), before);
    }
}

// The base units 1 and 5 keep the two buffers apart. Program name 0 means that no GL program
// exists, and the textures are not generated either, so a display can be held and queried before
// any GL resource has been built.
TEST_F(ImageViewTest, TheDisplayHoldsItsTwoImageBuffersAndUnbuiltResources)
{
    ImageViewGlWidget& d = display();
    EXPECT_EQ(d.get_hi_buffer().get_name(), "hi");
    EXPECT_EQ(d.get_hi_buffer().get_base_unit(), 5u);
    EXPECT_EQ(d.get_lo_buffer().get_name(), "lo");
    EXPECT_EQ(d.get_lo_buffer().get_base_unit(), 1u);
    EXPECT_EQ(d.get_program().get_program(), 0u);
    EXPECT_FALSE(d.get_textures().is_generated());
}

// The options table is static and shared by the displays. Making another view must therefore not
// append the labels again, which is why the count has to stay at 7, but it does read the
// preference values into the table anew.
TEST_F(ImageViewTest, AnotherDisplayReadsTheSharedHudOptionsFromThePreferences)
{
    GuiGlHudSettingsData& options = ImageViewGlWidget::get_hud_options();
    ASSERT_EQ(options.category, "image_view");
    const unsigned int count = options.labels.get_count();
    EXPECT_EQ(count, 7u);
    AppPreferences& preferences = app().get_preferences();
    // A new settings object is built over the shared table at each call, so the value returned is
    // the one the table holds at that moment.
    const auto zoom_option = [&] {
        GuiGlHudSettings settings(options, true);
        return settings.get_value_by_id(4);
    };
    // The preference is written before the view is made, because making the view is what carries
    // the value into the table. Writing true here and false before the second view shows that each
    // of them reads it.
    ASSERT_TRUE(preferences.set_bool_value("image_view", "zoom", true));
    ImageView& first = make_view("first");
    (void)first;
    EXPECT_TRUE(zoom_option());

    ASSERT_TRUE(preferences.set_bool_value("image_view", "zoom", false));
    make_view("second");
    EXPECT_EQ(options.labels.get_count(), count);
    EXPECT_FALSE(zoom_option());

    // A change of the preference reaches the table and repaints.
    ASSERT_TRUE(preferences.set_bool_value("image_view", "zoom", true));
    // Taken after the preference was written, so the growth checked below belongs to the event.
    const unsigned int before = display().get_redraw_count();
    app().raise_event("EVT_ID_APPLICATION_IMAGE_VIEW_HUD_CHANGED");
    EXPECT_TRUE(zoom_option());
    EXPECT_GT(display().get_redraw_count(), before);
}

// The counter is read inside the loop, just before each event, so every event has to cause a
// repaint of its own.
TEST_F(ImageViewTest, DisplayPreferenceEventsRepaint)
{
    for (const char* event : {"EVT_ID_APPLICATION_BILINEAR_FILTERING_CHANGED",
                              "EVT_ID_APPLICATION_OVERSCAN_OPACITY_CHANGED", "EVT_ID_APPLICATION_GIZMO_SIZE_CHANGE"}) {
        const unsigned int before = display().get_redraw_count();
        app().raise_event(event);
        EXPECT_GT(display().get_redraw_count(), before) << event;
    }
}

// The paint tools are refused in both modes and the shown image only chooses the text:
// ToolParticlePaint gets the history message with an entry on display and the Image View message
// with the live render. The picking tools pass, and an accepted tool leaves the message empty.
TEST_F(ImageViewTest, ToolsRefusedOnTheHistoryImageAndPaintToolsEverywhere)
{
    ModuleObjectCallbacks tool_callbacks;
    tool_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<TestTool>;
    tool_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    OfClassFactory& classes = app().get_factory().get_classes();
    // The callbacks make the factory build a TestTool for these class names, so the class name
    // alone tells the cases apart.
    for (const char* name : {"ToolPicker", "ToolPickFit", "ToolParticlePaint", "ToolPropertyPaint"})
        classes.exists(name)->set_callbacks(tool_callbacks);

    ImageViewGlWidget& d = display();
    CoreString message("kept");
    // With no tool set there is nothing to refuse, and the message is not touched. Once a tool is
    // set the message is written in either case, so an accepted tool turns "kept" into an empty
    // string.
    EXPECT_FALSE(d.check_tool_refusal(message));
    EXPECT_EQ(message, "kept");

    const struct Case {
        const char* tool_class;
        bool history;
        bool refused;
        const char* message;
    } cases[] = {
        {"ToolPicker", true, false, ""},
        {"ToolPickFit", true, false, ""},
        {"ToolParticlePaint", true, true, "Cannot be used on history image."},
        {"ToolParticlePaint", false, true, "Cannot be used in Image View."},
        {"ToolPropertyPaint", false, true, "Cannot be used in Image View."},
        {"ToolPicker", false, false, ""},
    };
    for (const Case& c : cases) {
        OfObject* object = app().get_factory().add_object("tool", c.tool_class);
        ASSERT_NE(object, nullptr);
        d.get_tool_handler().set_tool(dynamic_cast<ModuleTool*>(object->get_module()));
        ASSERT_NE(d.get_tool_handler().get_tool(), nullptr) << c.tool_class;
        // Id 3 stands for a history entry on display, 0 for the live render.
        ImageViewTestAccess::show_history_entry(*view, c.history ? 3 : 0);
        message = "kept";
        EXPECT_EQ(d.check_tool_refusal(message), c.refused) << c.tool_class << " " << c.history;
        EXPECT_EQ(message, c.message) << c.tool_class << " " << c.history;
        // The handler holds a pointer to the object's module, so it has to let go of the tool
        // before the object is removed.
        d.get_tool_handler().set_tool(nullptr);
        app().get_factory().remove_object(*object);
    }
}

// A call to redraw only raises a flag; the timer does the repaint later from the event loop and
// lowers the flag. The test therefore has to pump events and cannot expect the flag to be 0
// directly after the call.
TEST_F(ImageViewTest, TheUpdateTimerMakesTheAskedRepaintAndGoesWithTheWidget)
{
    ImageViewGlWidget& d = display();
    d.redraw();
    EXPECT_EQ(ImageViewGlWidgetTestAccess::redraw_requested(d), 1);
    ASSERT_TRUE(pump_until([&] { return ImageViewGlWidgetTestAccess::redraw_requested(d) == 0; }));
    // It runs again for the next one.
    d.redraw();
    ASSERT_TRUE(pump_until([&] { return ImageViewGlWidgetTestAccess::redraw_requested(d) == 0; }));
    // A destroyed view leaves no timer behind that would reach it.
    make_view("gone");
    container->destroy();
    ASSERT_TRUE(pump_deletions());
    // The condition becomes true at its sixth evaluation. The passes of the event loop before that
    // give a timer left behind the chance to fire on the destroyed widget.
    int ticks = 0;
    ASSERT_TRUE(pump_until([&] { return ++ticks > 5; }));
}

namespace {
// A timer started the given milliseconds ago.
struct StartedTimer : SysTimer {
    // Moving the start back makes the elapsed time read at least the given amount at once, without
    // waiting for it.
    explicit StartedTimer(const uint64_t& ago) { m_start -= ago; }
};
} // namespace

// The time since the last applied update is compared with the minimum evaluation time: 1000 ms
// exceeds 500 and 999, so an update is requested, but not 5000. Time passing during the test only
// adds to the 1000 ms, which cannot upset the two true rows and leaves the false one a margin of
// four seconds.
TEST_F(ImageViewTest, AnInterruptedEvaluationAsksForAFullUpdateOnlyAfterTheMinimumTime)
{
    const struct Case {
        unsigned minimum;
        uint64_t since_applied;
        bool requested;
    } cases[] = {{500, 1000, true}, {5000, 1000, false}, {999, 1000, true}};
    ImageViewGlWidget& d = display();
    for (const Case& c : cases) {
        // The flag stays set once requested, so without this reset the first row's true would
        // carry over into the second, which expects false.
        d.m_full_update_requested = false;
        app().set_minimum_eval_time(c.minimum);
        // The assignment takes over the SysTimer part alone, which includes the start that was
        // moved back.
        d.m_apply_timer = StartedTimer(c.since_applied);
        app().raise_event("EVT_ID_APPLICATION_EVALUATION_INTERRUPTED");
        EXPECT_EQ(d.m_full_update_requested, c.requested) << c.minimum;
    }
}

TEST_F(ImageViewTest, TheOverlayContextIconsAndSceneObjects)
{
    ImageViewGlWidget& d = display();
    // This is a reference to the display's own context, so the icon setters called further down
    // show in it without fetching it again.
    const GlUtilsCtx& ctx = d.get_gl_utils_ctx();
    const RUzuzVec3<unsigned char>& colour = d.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION);
    EXPECT_FALSE(ctx.m_alt_mode);
    EXPECT_EQ(ctx.m_scale, 0.5);
    EXPECT_FALSE(d.is_using_rich_icons());
    EXPECT_EQ(ctx.m_max_count, 10000u);
    // The scheme stores bytes from 0 to 255 and the context wants 0 to 1: a byte of 51 becomes
    // 0.2. Alpha is fixed at 1.
    EXPECT_FLOAT_EQ(ctx.m_color[0], colour.x / 255.0f);
    EXPECT_FLOAT_EQ(ctx.m_color[1], colour.y / 255.0f);
    EXPECT_FLOAT_EQ(ctx.m_color[2], colour.z / 255.0f);
    EXPECT_EQ(ctx.m_color[3], 1.0f);
    d.set_icon_size(0.25);
    d.set_use_rich_icons(true);
    EXPECT_EQ(ctx.m_scale, 0.25);
    EXPECT_TRUE(ctx.m_filled);

    ModuleSceneObject scene_object;
    TestSceneItem item;
    EXPECT_EQ(ImageViewGlWidget::to_scene_object(&scene_object), &scene_object);
    // An item of another type gives null just as a null pointer does, so callers have a single
    // result to test for.
    EXPECT_EQ(ImageViewGlWidget::to_scene_object(&item), nullptr);
    EXPECT_EQ(ImageViewGlWidget::to_scene_object(nullptr), nullptr);

    // The members' sizes count, the view transform's lattice with them.
    EXPECT_GE(d.get_memory_size(), sizeof(ImageViewGlWidget) + d.get_lut_data().get_count() * sizeof(float));
}

// Exactly one entry is written, so the HUD options are not stored with the panel; they come from
// the preferences.
TEST_F(ImageViewTest, TheOverlayKeysAreTheGlWidgetsAndTheHudFollowsThePreferences)
{
    ParserGroup group;
    display().save_settings(group);
    ASSERT_EQ(group.get_entry_count(), 1u);
    EXPECT_EQ(group.get_entry(0)->get_name(), "show_overlay");
    EXPECT_TRUE(group.get_entry(0)->get_bool(0));
    ParserGroup hidden;
    hidden.add_entry("show_overlay")->add_bool(false);
    // Loading goes through the view, which has to pass the group on to its display.
    view->load_settings(hidden);
    EXPECT_FALSE(display().is_overlay_visible());
}

TEST_F(ImageViewTest, ShownUnderThePointerTheDisplayEntersItsTool)
{
    ModuleObjectCallbacks tool_callbacks;
    tool_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<TestTool>;
    tool_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    app().get_factory().get_classes().exists("ToolPicker")->set_callbacks(tool_callbacks);
    OfObject* object = app().get_factory().add_object("tool", "ToolPicker");
    ImageViewGlWidget& d = display();
    d.get_tool_handler().set_tool(dynamic_cast<ModuleTool*>(object->get_module()));
    TestTool* tool = dynamic_cast<TestTool*>(d.get_tool_handler().get_tool());
    ASSERT_NE(tool, nullptr);
    for (const bool inside : {false, true}) {
        // Hidden first, so that the later show is a real change from hidden to visible in both
        // passes.
        d.hide();
        // The pointer on the display's centre, or just left of it.
        int x = 0, y = 0;
        // The pointer is put at a known screen position to measure the display's origin, which is
        // then (500 - x, 300 - y). If x reads 120, the left edge is at 380, and the pointer goes
        // to 370 for the outside pass.
        Gui::set_mouse_screen_position(500, 300);
        Gui::get_relative_mouse_coords(&d, x, y);
        const int across = inside ? d.get_width() / 2 : -10;
        Gui::set_mouse_screen_position(500 - x + across, 300 - y + d.get_height() / 2);
        ASSERT_EQ(Gui::is_mouse_over_widget(&d), inside);
        // Cleared after hiding and moving the pointer, so the calls counted below come from show
        // alone.
        tool->clear_calls();
        const unsigned int before = d.get_redraw_count();
        d.show();
        const std::vector<std::string>& calls = tool->get_calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "enter"), inside ? 1 : 0) << inside;
        EXPECT_GT(d.get_redraw_count(), before);
    }
    d.get_tool_handler().set_tool(nullptr);
    app().get_factory().remove_object(*object);
}

} // namespace

namespace {

// The current event's pointer at (x, y) from the widget's corner.
void put_event_mouse(GuiWidget& widget, const int& x, const int& y)
{
    // The root coordinates are relative to the screen, and a child's position is relative to its
    // window. When the widget is itself the window, its position is already the window's and must
    // not be added twice.
    const GuiWindow* window = widget.get_window();
    Fl::e_x_root = window->get_x() + (window != &widget ? widget.get_x() : 0) + x;
    Fl::e_y_root = window->get_y() + (window != &widget ? widget.get_y() : 0) + y;
}

}  // namespace

// The pixel is (mouse - half widget - pan) / (zoom * aspect) + half image in x. In y the pan is
// added and the aspect left out. For the third row x is (130 - 100 - 10) / 2 + 50 = 60 and y is
// (40 - 50 - 6) / 2 + 25 = 17. Points outside the image give pixels outside it, such as (-50,
// -25).
TEST_F(ImageViewTest, TheMousePixelFollowsZoomPanAndAspectAndStaysInTheIntRange)
{
    ImageViewGlWidget& d = display();
    d.resize(d.get_x(), d.get_y(), 200, 100);  // halves 100 and 50
    // A pan of 2000000000 divided by 0.00147 is about 1.36e12, far beyond an int, so the result
    // has to be clamped before it is converted. Negating the smallest int would overflow too,
    // which the last row covers.
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    const struct Case {
        int image_width, image_height;
        double aspect;
        float zoom;
        int pan_x, pan_y, mouse_x, mouse_y;
        int x, y;
    } cases[] = {
        {100, 50, 1.0, 1.0f, 0, 0, 100, 50, 50, 25},  // the widget's centre is the image's
        {100, 50, 1.0, 1.0f, 0, 0, 0, 0, -50, -25},
        {100, 50, 1.0, 2.0f, 10, -6, 130, 40, 60, 17},
        {100, 50, 1.0, 2.0f, 0, 0, 99, 49, 49, 24},  // 49.5 and 24.5 truncated
        {100, 50, 2.0, 1.0f, 0, 0, 150, 50, 75, 25},  // shown 200 wide
        // Far pans at the smallest zoom: the ends of the int range.
        {50000, 50000, 1.0, 0.00147f, -2000000000, 2000000000, 100, 50, kMax, kMax},
        {50000, 50000, 1.0, 0.00147f, 2000000000, -2000000000, 100, 50, kMin, kMin},
        {50000, 50000, 1.0, 0.00147f, kMin, kMax, 0, 0, kMax, kMax},
    };
    for (const Case& c : cases) {
        d.set_image_size(c.image_width, c.image_height, c.aspect);
        d.set_zoom(c.zoom);
        // Makes sure the zoom limits left the row's value alone. The far rows need the width of
        // 50000 for this: 64 / 50000 is 0.00128, below the fixed limit of 0.00147.
        ASSERT_EQ(d.get_zoom(), c.zoom);
        d.set_pan(c.pan_x, c.pan_y);
        put_event_mouse(d, c.mouse_x, c.mouse_y);
        // Checks that the faked event really lands on the intended widget point before the pixel
        // is judged.
        int mx = -1, my = -1;
        Gui::get_relative_mouse_coords(&d, mx, my);
        ASSERT_EQ(mx, c.mouse_x);
        ASSERT_EQ(my, c.mouse_y);
        int x = 0, y = 0;
        d.get_mouse_pixel(x, y);
        EXPECT_EQ(x, c.x) << c.zoom << " " << c.pan_x << " " << c.mouse_x;
        EXPECT_EQ(y, c.y) << c.zoom << " " << c.pan_y << " " << c.mouse_y;
    }
}
