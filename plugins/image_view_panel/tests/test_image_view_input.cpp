// The display's input scripts: FLTK's event state and its record of held
// keys set by the test, then the event names handed to process_event.

#include "image_view_test_support.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image_view_panel/image_view_draw.h"
#include "qd_application/app_selection.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_context.h"

// FLTK's X11 key map, declared here by hand to be written directly. It holds one bit per X key
// code, 32 bytes of 8 bits for the 256 codes, and belongs to the whole process rather than to one
// widget or test.
extern char fl_key_vector[32];

// Reads and sets state of the display and the view directly, past their public setters. A value
// put in this way brings none of a setter's side effects: after set_camera the widget is not
// connected to the layer, so a test that needs those signals connects them itself.
class ImageViewInputTestAccess {
public:
    static void set_camera(ImageViewGlWidget& d, ModuleSceneItem* camera, ModuleLayer3d* layer)
    {
        d.m_camera = camera;
        d.m_layer3d = layer;
    }
    // Both frames go back together, because the tests compare the view frame with the camera
    // frame. The camera cases count on the default frame: one unit from the origin along z, with
    // an aim distance of 1.
    static void reset_frames(ImageViewGlWidget& d)
    {
        d.m_view_frame = CameraViewFrame();
        d.m_camera_frame = CameraViewFrame();
    }
    static const CameraViewFrame& camera_frame(const ImageViewGlWidget& d) { return d.m_camera_frame; }
    static double frustum_half_width(const ImageViewGlWidget& d) { return d.m_frustum_half_width; }
    static double frustum_half_height(const ImageViewGlWidget& d) { return d.m_frustum_half_height; }
    static const RUzuzVec3<double>& camera_scale(const ImageViewGlWidget& d) { return d.m_camera_scale; }
    static ModuleSceneItem* camera(const ImageViewGlWidget& d) { return d.m_camera; }
    static ModuleLayer3d* layer(const ImageViewGlWidget& d) { return d.m_layer3d; }
    static void set_used_group_count(ImageView& v, const int& count) { v.m_used_group_count = count; }
    static const int& used_group_count(const ImageView& v) { return v.m_used_group_count; }
    // Puts the image in place without a render. The channel group list is filled from this canvas,
    // so it has to be set before fill_group_list is called.
    static void set_canvas(ImageView& v, const ImageHandle& image) { v.m_canvas = image; }
    static GuiListButton& history_list(ImageView& v) { return *v.m_history_list; }
    static GuiListButton& group_list(ImageView& v) { return *v.m_channel_group_list; }
    static const bool& space_navigation(const ImageViewGlWidget& d) { return d.m_space_navigation; }
    static const bool& region_drag_active(const ImageViewGlWidget& d) { return d.m_region_drag_active; }
};

namespace {

typedef ImageViewInputTestAccess Access;

// An image that records the regions it is asked to compute.
class RegionImage : public ModuleImage {
public:
    CORE_DECLARE_CLASS(RegionImage, ModuleImage)
    using ModuleImage::compute_image;
    // A null region, meaning the whole image, is stored as four times -1, which cannot be mistaken
    // for a normalised rectangle with values from 0 to 1. The call then goes on to the base class,
    // so the computation runs and is_computing can turn false again. This override would hide the
    // base's other compute_image overloads, hence the using declaration before it.
    void compute_image(const Quality& first, const Quality& last, void* requester, const RUzuzVec4<float>* region,
                       const double& time, const bool& flag) override
    {
        regions.push_back(region ? *region : RUzuzVec4<float>(-1.0f, -1.0f, -1.0f, -1.0f));
        ModuleImage::compute_image(first, last, requester, region, time, flag);
    }
    // In call order, so back() is the latest request. A test clears it once earlier requests have
    // finished, to keep just those its own events cause.
    std::vector<RUzuzVec4<float>> regions;
};
CORE_IMPLEMENT_CLASS(RegionImage, ModuleImage)

void count_event(ImageViewGlWidget&, const CoreString&, void* count) { ++*static_cast<int*>(count); }

// Fixture for a shown image view whose pointer is already inside the display. A test puts held
// keys into FLTK's record with set_key, then hands events to send or key, which fill FLTK's event
// globals and call process_event directly, without the FLTK event loop. Tools and cameras are made
// from scripted modules: the class gets its callbacks first, then the object is added. The key
// record and event globals outlive a test, so TearDown clears them.
class ImageViewInputTest : public ImageViewShownTest {
protected:
    void SetUp() override
    {
        ImageViewShownTest::SetUp();
        // A failed ASSERT in the base SetUp returns just from that function. Without this check
        // the lines below would go on to use a display that may not exist.
        if (HasFatalFailure()) return;
        ImageViewGlWidget& d = display();
        frame_display(d);  // halves 200 and 100
        // Connected after the framing, so that counting starts from the framed display. Just the
        // fixture's own display is connected; events sent to another target do not raise the
        // count.
        EventObject::connect(d, "EVT_ID_WIDGET_VIEWPOINT_CHANGE", &count_event, &viewpoint_changes);
        // Keys and plain wheel steps are acted on while the mouse counts as inside, and that
        // follows from the enter and leave events, not from the position. Without this event most
        // scripts below would have no effect.
        send("EVT_ID_MOUSE_ENTER", 200, 100);
    }
    void TearDown() override
    {
        // The record is shared by the whole process, and a failed ASSERT can leave a test while
        // its keys are still down. A key left set here would count as held in the next test.
        for (const unsigned key : {XK_space, XK_x, XK_z, XK_Shift_L, XK_Control_L}) set_key(key, false);
        Fl::e_state = 0;
        Fl::e_keysym = 0;
        Fl::e_dy = 0;
        // Several tests pass a layer that lives on their own stack and is gone by now, so the
        // display's pointers are dropped before the base teardown takes the view apart. The view
        // is null if the setup failed early.
        if (view) ImageViewInputTestAccess::set_camera(display(), nullptr, nullptr);
        ImageViewShownTest::TearDown();
    }
    // FLTK's record of the keys held (Gui::is_key_pressed reads it).
    static void set_key(const unsigned& keysym, const bool& down)
    {
        // The key code lookup needs an open X connection; the call does nothing when there is one.
        fl_open_display();
        // The record is indexed by key code, which depends on the keyboard mapping, so the symbol
        // is translated at run time.
        const int code = XKeysymToKeycode(fl_display, keysym);
        // The code divided by 8 picks the byte and the remainder picks the bit: code 65 is bit 1
        // of byte 8. Other bits stay as they are, so several keys can be held at once.
        if (down) fl_key_vector[code / 8] |= char(1 << (code % 8));
        else fl_key_vector[code / 8] &= char(~(1 << (code % 8)));
    }
    // The event with the pointer at (x, y) from the display's corner.
    int send(const char* event, const int& x, const int& y, const int& state = 0, const int& key = 0,
             const int& dy = 0)
    {
        // The hosted display of the region test takes the events while target is set, and
        // positions are then counted from that display's corner.
        ImageViewGlWidget& d = target ? *target : display();
        // These three are overwritten on each call, with 0 for arguments left out, so no button,
        // modifier, key or wheel step carries over from the previous event. A script has to repeat
        // the button and modifier bits for each drag.
        Fl::e_state = state;
        Fl::e_keysym = key;
        Fl::e_dy = dy;
        const GuiWindow* w = d.get_window();
        // The position is given in screen coordinates: window, plus widget in the window, plus
        // point in the widget. With the window at (50, 60) and the display at its corner, point
        // (200, 100) becomes (250, 160).
        Fl::e_x_root = w->get_x() + d.get_x() + x;
        Fl::e_y_root = w->get_y() + d.get_y() + y;
        return d.process_event(event);
    }
    // Key events come with the pointer at (200, 100), the centre of the 400 x 200 display. A zoom
    // about the mouse then leaves a centred image centred.
    int key(const char* event, const int& keysym, const int& state = 0) { return send(event, 200, 100, state, keysym); }
    RUzuzVec2<int> pixel()
    {
        RUzuzVec2<int> p(0, 0);
        (target ? *target : display()).get_mouse_pixel(p.x, p.y);
        // The image pixel under the position last sent, so it has to be read before the next event
        // moves the pointer.
        return p;
    }
    // A tool object of the class with a recording tool module.
    TestTool* make_tool(const char* class_name, const char* name)
    {
        tool_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<TestTool>;
        tool_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        // The callbacks have to be in place before add_object, since they decide which module the
        // new object gets. The class must be registered already: the result of exists is used
        // unchecked.
        app().get_factory().get_classes().exists(class_name)->set_callbacks(tool_callbacks);
        OfObject* object = app().get_factory().add_object(name, class_name);
        // Null when the object could not be added or its module is not a TestTool, which is why
        // callers check the result before using it.
        return object ? dynamic_cast<TestTool*>(object->get_module()) : nullptr;
    }

    // Camera objects get scene-item modules.
    void callbacks_for_camera()
    {
        // Call this before the camera object is added. An object added earlier would not get its
        // module from these callbacks.
        camera_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<TestCamera>;
        camera_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        for (const char* name : {"CameraFisheye", "CameraPerspective"})
            app().get_factory().get_classes().exists(name)->set_callbacks(camera_callbacks);
    }
    // A camera object of the class as the display's camera, in the layer;
    // its scene-item module.
    ModuleSceneItem* use_camera(const char* name, const char* class_name, ModuleLayer3d& layer)
    {
        callbacks_for_camera();
        OfObject* camera_object = app().get_factory().add_object(name, class_name);
        ModuleSceneItem* camera = camera_object ? dynamic_cast<ModuleSceneItem*>(camera_object->get_module()) : nullptr;
        // The layer is kept by address, so it must live as long as the test sends events to the
        // display. Nothing is set when the module is missing, and the caller sees that from the
        // null result.
        if (camera) Access::set_camera(display(), camera, &layer);
        return camera;
    }
    // A picker as the display's tool; the tool the handler holds.
    TestTool* use_picker()
    {
        TestTool* tool = make_tool("ToolPicker", "picker");
        if (!tool) return nullptr;
        display().get_tool_handler().set_tool(tool);
        // Asks the handler instead of returning the tool passed in, so that scripts and recorded
        // calls belong to the instance that receives the events.
        return dynamic_cast<TestTool*>(display().get_tool_handler().get_tool());
    }

    // Members rather than locals because the classes go on using them after the helper returns.
    // They last until the fixture is destroyed, which is after TearDown.
    ModuleObjectCallbacks tool_callbacks;
    ModuleObjectCallbacks camera_callbacks;
    ModuleObjectCallbacks region_callbacks;  // the classes keep them
    ModuleObjectCallbacks layer_callbacks;
    // The display the events go to; null: the fixture's.
    ImageViewGlWidget* target = nullptr;
    // Runs on through the test. Most checks take the value before an event and look at the
    // difference; the fisheye test checks that it is still 0 at the end.
    int viewpoint_changes = 0;
};

}  // namespace

// ---- Zoom and pan ----------------------------------------------------------------------------------------------

TEST_F(ImageViewInputTest, AWheelNotchZoomsByAnEighthAboutThePointUnderTheMouseWithinTheLimits)
{
    ImageViewGlWidget& d = display();
    // The image is 400 wide: never below 64 / 400 = 0.16.
    const struct Case {
        // A positive step multiplies the zoom by 1 - dy / 8 and a negative one divides by 1 - |dy|
        // / 8. So 2.0 with 2 steps gives 2 * 0.75 = 1.5, 0.17 with 1 gives 0.149 and is raised to
        // 0.16, and 30 with -1 gives 34.3 and is cut to 32. With -8 the divisor is 0 and with 9
        // the factor is -0.125, so neither may reach the zoom.
        float start;
        int dy;
        float zoom;
    } cases[] = {
        {1.0f, 1, 0.875f},          {1.0f, -1, 1.0f / 0.875f}, {2.0f, 2, 1.5f},
        {0.17f, 1, 0.16f},          {30.0f, -1, 32.0f},
        // Past eight steps the factor would turn negative or infinite: the
        // zoom goes to the limit the wheel points at.
        {1.0f, -8, 32.0f},          {1.0f, -9, 32.0f},         {1.0f, 9, 0.16f},
    };
    for (const Case& c : cases) {
        d.set_zoom(c.start);
        d.set_pan(7, -5);
        // Brings the pointer to the wheel's position first, so the pixel taken before the step and
        // the one after it are for the same screen point.
        send("EVT_ID_MOUSE_MOVE", 310, 40);
        const RUzuzVec2<int> before = pixel();
        const int changes = viewpoint_changes;
        EXPECT_EQ(send("EVT_ID_MOUSE_WHEEL", 310, 40, 0, 0, c.dy), 1);
        EXPECT_FLOAT_EQ(d.get_zoom(), c.zoom) << c.start << " " << c.dy;
        EXPECT_EQ(viewpoint_changes, changes + 1);
        // The pans are whole pixels: the point moves by less than a pixel
        // of the screen.
        const RUzuzVec2<int> after = pixel();
        // One screen pixel covers 1 / zoom image pixels, so the tolerance grows as the zoom
        // shrinks: at 0.16 it is int(6.25) + 1 = 7 pixels, at 32 it is 1.
        EXPECT_LE(std::abs(after.x - before.x), int(1.0f / d.get_zoom()) + 1) << c.start << " " << c.dy;
        EXPECT_LE(std::abs(after.y - before.y), int(1.0f / d.get_zoom()) + 1) << c.start << " " << c.dy;
    }
    // Far pans: the anchored pan stops at the int range's end.
    d.set_zoom(1.0f);
    d.set_pan(std::numeric_limits<int>::max() - 5, 0);
    // The step enlarges the zoom by 1 / 0.875, and the pan that keeps the point under the mouse
    // grows by about a seventh. From 5 below the int maximum this passes the range, so the result
    // has to be limited before it becomes an int.
    send("EVT_ID_MOUSE_WHEEL", 310, 40, 0, 0, -1);
    EXPECT_EQ(d.get_pan_x(), std::numeric_limits<int>::max());
    // With Shift or Ctrl, or from outside, the wheel is the tool's.
    d.set_zoom(1.0f);
    for (const int state : {FL_SHIFT, FL_CTRL}) {
        send("EVT_ID_MOUSE_WHEEL", 310, 40, state, 0, 1);
        EXPECT_EQ(d.get_zoom(), 1.0f);
    }
    send("EVT_ID_MOUSE_LEAVE", 500, 40);
    // The position is within the display again, but no enter event came after the leave, so the
    // wheel still counts as outside.
    send("EVT_ID_MOUSE_WHEEL", 310, 40, 0, 0, 1);
    EXPECT_EQ(d.get_zoom(), 1.0f);
}

TEST_F(ImageViewInputTest, SpaceDragsPanWithTheLeftOrMiddleButtonAndZoomWithTheRight)
{
    ImageViewGlWidget& d = display();
    // No key event is sent for the space bar here. The press finds the key in FLTK's record and
    // starts the space mode itself.
    set_key(XK_space, true);
    EXPECT_EQ(send("EVT_ID_MOUSE_DOWN", 100, 100, FL_BUTTON3, FL_Button + 3), 1);
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_ZOOM);
    EXPECT_TRUE(Access::space_navigation(d));
    EXPECT_EQ(d.get_mouse_cursor(), Gui::MOUSE_CURSOR_MOVE);
    // The drag adds to the logarithm of zoom + 1. From zoom 1 that logarithm is ln 2, and these
    // 100 pixels right and down add 0.2, so the zoom becomes 2 * 1.2214 - 1 = 1.443.
    EXPECT_EQ(send("EVT_ID_MOUSE_DRAG", 200, 200, FL_BUTTON3), 1);
    // exp(0.2 + ln 2) - 1
    EXPECT_NEAR(d.get_zoom(), std::exp(0.2 + std::log(2.0)) - 1.0, 1e-5);
    EXPECT_NEAR(d.get_zoom(), 1.443, 5e-4);
    EXPECT_EQ(send("EVT_ID_MOUSE_UP", 200, 200, 0, FL_Button + 3), 1);
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_IDLE);

    for (const int button : {1, 2}) {
        d.set_pan(0, 0);
        const int state = button == 1 ? FL_BUTTON1 : FL_BUTTON2;
        EXPECT_EQ(send("EVT_ID_MOUSE_DOWN", 100, 100, state, FL_Button + button), 1);
        EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_PAN);
        const int changes = viewpoint_changes;
        // Each drag adds the movement since the event before it: 30 + 10 to the right and 10 + 10
        // up. Each of the two also reports one viewpoint change.
        send("EVT_ID_MOUSE_DRAG", 130, 90, state);
        send("EVT_ID_MOUSE_DRAG", 140, 80, state);
        EXPECT_EQ(d.get_pan_x(), 40);
        EXPECT_EQ(d.get_pan_y(), 20);  // up is positive
        EXPECT_EQ(viewpoint_changes, changes + 2);
        send("EVT_ID_MOUSE_UP", 140, 80, 0, FL_Button + button);
    }
    // A pan at the int range's end stays there instead of wrapping around.
    d.set_pan(std::numeric_limits<int>::max() - 5, std::numeric_limits<int>::min() + 5);
    send("EVT_ID_MOUSE_DOWN", 100, 100, FL_BUTTON1, FL_Button + 1);
    // The drag of 40 right and 40 down would take x to 35 above the int maximum and y to 35 below
    // the minimum, so both ends of the range are tried at once.
    send("EVT_ID_MOUSE_DRAG", 140, 140, FL_BUTTON1);
    EXPECT_EQ(d.get_pan_x(), std::numeric_limits<int>::max());
    EXPECT_EQ(d.get_pan_y(), std::numeric_limits<int>::min());
    send("EVT_ID_MOUSE_UP", 140, 140, 0, FL_Button + 1);
    // The release of the space bar ends the mode and gives the cursor back.
    EXPECT_EQ(key("EVT_ID_KEY_UP", ' '), 1);
    set_key(XK_space, false);
    EXPECT_FALSE(Access::space_navigation(d));
    EXPECT_EQ(d.get_mouse_cursor(), Gui::MOUSE_CURSOR_DEFAULT);
    d.set_pan(0, 0);
    // Without the space bar the same left drag is no navigation: the display stays idle and the
    // pan stays 0.
    send("EVT_ID_MOUSE_DOWN", 100, 100, FL_BUTTON1, FL_Button + 1);
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_IDLE);
    send("EVT_ID_MOUSE_DRAG", 140, 80, FL_BUTTON1);
    EXPECT_EQ(d.get_pan_x(), 0);
    send("EVT_ID_MOUSE_UP", 140, 80, 0, FL_Button + 1);
}

TEST_F(ImageViewInputTest, TheSpaceKeysSnapToTheNearestPresetFitAndCentre)
{
    ImageViewGlWidget& d = display();
    // "z" does nothing outside the space mode.
    d.set_zoom(0.9f);
    key("EVT_ID_KEY_DOWN", 'z');
    EXPECT_EQ(d.get_zoom(), 0.9f);
    // The bar is not set in FLTK's record in this test. The key event alone starts the mode, and
    // it lasts through the keys that follow.
    EXPECT_EQ(key("EVT_ID_KEY_DOWN", ' '), 1);
    ASSERT_TRUE(Access::space_navigation(d));
    const struct Case {
        // The zoom before the key and the preset expected after it, which may lie on either side:
        // 0.9 goes up to 1, while 0.58 goes down to 0.5 and 13.33 down to 12. The value 0.5 is a
        // preset already, so the key is still handled but reports no change.
        float zoom, snapped;
        bool changes;
    } cases[] = {{0.9f, 1.0f, true}, {0.5f, 0.5f, false}, {0.58f, 0.5f, true}, {40.0f / 3.0f, 12.0f, true}};
    for (const Case& c : cases) {
        d.set_zoom(c.zoom);
        // A pan other than 0 shows the point the zoom keeps fixed. From 0.9 to 1 the correction is
        // (-0.1) * (-20 / 0.9) = 2.2, cut to 2, so x becomes 22. From 0.58 to 0.5 it is -2.76, cut
        // towards zero to -2, which gives 18.
        d.set_pan(20, 10);
        const int changes = viewpoint_changes;
        EXPECT_EQ(key("EVT_ID_KEY_DOWN", 'z'), 1);
        EXPECT_EQ(d.get_zoom(), c.snapped) << c.zoom;
        EXPECT_EQ(viewpoint_changes, changes + (c.changes ? 1 : 0)) << c.zoom;
        // About the widget's centre: the pans scale with the zoom.
        EXPECT_EQ(d.get_pan_x(), int(20 + std::trunc((c.zoom - c.snapped) * (-20 / c.zoom)))) << c.zoom;
        // The 30-degree frustum refitted to the widget (400 x 200) and the new zoom.
        if (c.changes) {
            // Half of 30 degrees is pi / 12, whose tangent is 0.268; zoom 0.5 doubles that to
            // 0.536. Both halves are the same although the widget is twice as wide as high,
            // because the ratio is held apart in m_aspect.
            EXPECT_NEAR(Access::frustum_half_width(d), std::tan(M_PI / 12.0) / c.snapped, 1e-6) << c.zoom;
            EXPECT_NEAR(Access::frustum_half_height(d), std::tan(M_PI / 12.0) / c.snapped, 1e-6) << c.zoom;
            EXPECT_NEAR(d.get_view_frame().m_aspect, 2.0, 1e-12);
        }
    }
    d.set_zoom(3.0f);
    d.set_pan(20, 10);
    // Centring clears the pan and leaves the zoom alone; fitting, tested next, sets both. That is
    // why a zoom of 3 is used, which the fit would change.
    key("EVT_ID_KEY_DOWN", 'c');
    EXPECT_EQ(d.get_pan_x(), 0);
    EXPECT_EQ(d.get_pan_y(), 0);
    EXPECT_EQ(d.get_zoom(), 3.0f);
    d.set_pan(20, 10);
    key("EVT_ID_KEY_DOWN", 'f');
    EXPECT_EQ(d.get_zoom(), 1.0f);
    EXPECT_EQ(d.get_pan_x(), 0);
    EXPECT_EQ(d.get_pan_y(), 0);
    // Keypad plus and minus zoom about the mouse.
    key("EVT_ID_KEY_DOWN", Gui::KEY_ID_KEYPAD_ADD);
    // Plus multiplies by 1.25 and minus by 0.75, so the two do not cancel out: 1 * 1.25 * 0.75 =
    // 0.9375.
    EXPECT_FLOAT_EQ(d.get_zoom(), 1.25f);
    key("EVT_ID_KEY_DOWN", Gui::KEY_ID_KEYPAD_SUBTRACT);
    EXPECT_FLOAT_EQ(d.get_zoom(), 0.9375f);
    // Keys reach the table only while the mouse is inside.
    send("EVT_ID_MOUSE_LEAVE", 500, 40);
    key("EVT_ID_KEY_DOWN", Gui::KEY_ID_KEYPAD_ADD);
    EXPECT_FLOAT_EQ(d.get_zoom(), 0.9375f);
}

// ---- Limited region ----------------------------------------------------------------------------------------------

TEST_F(ImageViewInputTest, ARegionDraggedUpAndLeftIsSignedWhileDraggingAndRendersOnlyItsRectangleAfterRelease)
{
    // A view in a viewport, whose object keeps the region.
    GuiViewportWidget* host = new GuiViewportWidget(*window, 0, 0, 1200, 400);  // the window owns it
    OfObject* hosted = app().get_factory().add_object("hosted", "ImageViewPanel");
    ModuleWidget* hosted_module = dynamic_cast<ModuleWidget*>(hosted->get_module());
    // The module makes its widget inside the host before the host is given the module, and the
    // image view is fetched after both steps.
    hosted_module->create_widget(*host);
    host->set_module(hosted_module, true);
    ImageView& v = *get_object_image_view(*hosted);
    // Starts from the fixture's image callbacks and replaces just the module creation, so the rest
    // of the image handling stays the same. This has to come before the image object is added.
    region_callbacks = m_image_callbacks;
    region_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<RegionImage>;
    app().get_factory().get_classes().exists("Image")->set_callbacks(region_callbacks);
    OfObject* image_object = app().get_factory().add_object("render", "Image");
    RegionImage* image = dynamic_cast<RegionImage*>(image_object->get_module());
    ASSERT_NE(image, nullptr);
    image->set_size(400, 200);
    v.set_image(image);
    // The image computes in the background. Waiting here and after the region is switched on keeps
    // late requests out of the list that is cleared below.
    ASSERT_TRUE(pump_until([&] { return !image->is_computing(&v); }));
    ImageViewGlWidget& d = v.get_gl_widget();
    // From here on send and pixel use the hosted display. It has had neither the framing nor the
    // enter event of the fixture's display, so both are repeated.
    target = &d;
    frame_display(d);
    send("EVT_ID_MOUSE_ENTER", 200, 100);
    v.set_limited_region_enabled(true, false);
    ASSERT_TRUE(pump_until([&] { return !image->is_computing(&v); }));
    image->regions.clear();

    set_key(XK_x, true);
    // Pixel (300, 150) at the press, (100, 50) at the end of the drag.
    EXPECT_EQ(send("EVT_ID_MOUSE_DOWN", 300, 150, FL_BUTTON1, FL_Button + 1), 1);
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_REGION);
    EXPECT_TRUE(Access::region_drag_active(d));
    // A press selects the shown image in the viewport's images.
    EXPECT_TRUE(host->get_active_selection("images").exists(image_object));
    send("EVT_ID_MOUSE_DRAG", 100, 50, FL_BUTTON1);
    const RUzuzVec4<float>& dragged = d.get_limited_region();
    EXPECT_FLOAT_EQ(dragged.x, 0.75f);
    EXPECT_FLOAT_EQ(dragged.y, 0.75f);
    EXPECT_FLOAT_EQ(dragged.z, -0.5f);
    EXPECT_FLOAT_EQ(dragged.w, -0.5f);
    // No computation is asked for while the rectangle is still being dragged; the release starts
    // it.
    EXPECT_TRUE(image->regions.empty());

    EXPECT_EQ(send("EVT_ID_MOUSE_UP", 100, 50, 0, FL_Button + 1), 1);
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_IDLE);
    EXPECT_FALSE(Access::region_drag_active(d));
    // The negative sizes are folded over: the corner moves to 0.75 - 0.5 = 0.25 and the size
    // becomes 0.5. Display, view, image request and stored attribute must agree on this form.
    const RUzuzVec4<float> normalised(0.25f, 0.25f, 0.5f, 0.5f);
    EXPECT_EQ(d.get_limited_region(), normalised);
    EXPECT_EQ(v.get_limited_region(), normalised);
    EXPECT_TRUE(v.is_limited_region_enabled());
    ASSERT_FALSE(image->regions.empty());
    EXPECT_EQ(image->regions.back(), normalised);
    // The viewport's object keeps it.
    const RUzuzVec4<double> stored = hosted->get_attribute("limited_region")->get_vec4d();
    EXPECT_DOUBLE_EQ(stored.x, 0.25);
    EXPECT_DOUBLE_EQ(stored.y, 0.25);
    EXPECT_DOUBLE_EQ(stored.z, 0.5);
    EXPECT_DOUBLE_EQ(stored.w, 0.5);
    // The request from the first drag has to finish before the second drag begins.
    ASSERT_TRUE(pump_until([&] { return !image->is_computing(&v); }));

    // "x" let go during a drag to the top-left: the viewport's object gets
    // the rectangle, the drag keeps drawing from its press corner.
    EXPECT_EQ(send("EVT_ID_MOUSE_DOWN", 200, 100, FL_BUTTON1, FL_Button + 1), 1);
    // From the press at (0.5, 0.5) the signed size is now -0.25 on both axes, which as a rectangle
    // is the corner (0.25, 0.25) with size 0.25.
    send("EVT_ID_MOUSE_DRAG", 100, 50, FL_BUTTON1);
    // The record is cleared before the key event, so by the time the event is handled the key no
    // longer counts as held.
    set_key(XK_x, false);
    key("EVT_ID_KEY_UP", 'x');
    EXPECT_FALSE(Access::region_drag_active(d));
    const RUzuzVec4<double> written = hosted->get_attribute("limited_region")->get_vec4d();
    EXPECT_DOUBLE_EQ(written.x, 0.25);
    EXPECT_DOUBLE_EQ(written.y, 0.25);
    EXPECT_DOUBLE_EQ(written.z, 0.25);
    EXPECT_DOUBLE_EQ(written.w, 0.25);
    // The mouse button was still down when the key went up, so the drag itself ends here, and now
    // the display's own region takes the positive form too.
    send("EVT_ID_MOUSE_UP", 100, 50, 0, FL_Button + 1);
    EXPECT_EQ(d.get_limited_region(), RUzuzVec4<float>(0.25f, 0.25f, 0.25f, 0.25f));
    ASSERT_TRUE(pump_until([&] { return !image->is_computing(&v); }));
    // The image, the event target and the module are let go while the hosted display still exists,
    // so nothing refers to it when the teardown begins.
    v.set_image(nullptr);
    target = nullptr;
    host->set_module(nullptr, true);
}

TEST_F(ImageViewInputTest, RegionPressesNeedTheRegionModeAndTheLiveDisplay)
{
    ImageViewGlWidget& d = display();
    set_key(XK_x, true);
    // Region mode off: the press is the tool's.
    EXPECT_FALSE(d.is_limited_region_mode());
    send("EVT_ID_MOUSE_DOWN", 300, 150, FL_BUTTON1, FL_Button + 1);
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_IDLE);
    send("EVT_ID_MOUSE_UP", 300, 150, 0, FL_Button + 1);

    // Live display off: swallowed until the release, whatever the drags.
    d.set_limited_region_mode(true);
    // A copy, not a reference: a reference would follow the display's region, and the comparison
    // after the drag could not fail.
    const RUzuzVec4<float> region = d.get_limited_region();
    ImageViewTestAccess::set_live_display_off(*view, true);
    EXPECT_EQ(send("EVT_ID_MOUSE_DOWN", 300, 150, FL_BUTTON1, FL_Button + 1), 1);
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_BLOCKED);
    // Blocked events return 1, so they count as handled although they change nothing.
    EXPECT_EQ(send("EVT_ID_MOUSE_DRAG", 100, 50, FL_BUTTON1), 1);
    EXPECT_EQ(d.get_limited_region(), region);
    send("EVT_ID_MOUSE_UP", 100, 50, 0, FL_Button + 1);
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_IDLE);
    // Live display is switched on again so that the view goes into the teardown in its usual
    // state.
    ImageViewTestAccess::set_live_display_off(*view, false);
}

// ---- History and channel groups ------------------------------------------------------------------------------

TEST_F(ImageViewInputTest, PageKeysStepTheHistoryAndWithControlTheUsedChannelGroups)
{
    GuiListButton& history = Access::history_list(*view);
    history.remove_all();
    // Index 0 is the latest image, so Page Up moves towards 0 and Page Down towards the end of the
    // list.
    for (const char* name : {"Latest", "2", "1"}) history.add_item(name, false, nullptr, nullptr);
    history.set_selected_item_by_index(1);
    const struct Case {
        // Keys held in the record while the page key is sent. With Shift the selection jumps to an
        // end of the list, 0 or 2; without it, it moves by one and stops at the ends.
        std::vector<unsigned> keys;
        int page;
        int from, to;
    } history_cases[] = {
        {{XK_Shift_L}, Gui::KEY_ID_PAGE_UP, 1, 0},  // the latest image
        {{XK_Shift_L}, Gui::KEY_ID_PAGE_DOWN, 0, 2},
        {{}, Gui::KEY_ID_PAGE_UP, 2, 1},
        {{}, Gui::KEY_ID_PAGE_DOWN, 1, 2},
        {{}, Gui::KEY_ID_PAGE_DOWN, 2, 2},  // clamped to the list
        {{}, Gui::KEY_ID_PAGE_UP, 0, 0},
    };
    for (const auto& c : history_cases) {
        history.set_selected_item_by_index(c.from);
        for (const unsigned k : c.keys) set_key(k, true);
        // The key is reported as handled even where the selection stays in place, as it does when
        // Page Down is pressed on the last entry.
        EXPECT_EQ(key("EVT_ID_KEY_DOWN", c.page), 1);
        for (const unsigned k : c.keys) set_key(k, false);
        EXPECT_EQ(history.get_selected_item_index(), c.to) << c.page << " from " << c.from;
    }

    // Four groups, three of them used.
    OfChannelManager& channels = app().get_channel_manager();
    CoreVector<CoreString> suffixes;
    suffixes.add("r");
    // Adds just as many groups as are lacking, whatever the manager already holds. The running
    // count in the name keeps the new names apart.
    while (channels.get_layer_count() < 4) {
        const std::string name = "group" + std::to_string(channels.get_layer_count());
        channels.add_layer(name.c_str(), suffixes, OfChannelManager::BLENDING_MODE_USE_FIRST_VALUE,
                           OfChannelManager::FILTERING_MODE_USE_AA_FILTER, OfChannelManager::VISUAL_HINT_MODE_COLOR, "",
                           '_', 4, 2, true);
    }
    // The image shows the colour group and the next two.
    ImageHandle image(8, 8, 4);
    // Group 0, the colour group, is covered by the image's own four channels. One channel each of
    // groups 1 and 2 is added, and group 3 is left out so that there is an unused group after the
    // used ones.
    for (short group = 1; group <= 2; ++group) {
        CoreVector<CoreString> names;
        channels.get_channel_names(group, names);
        ASSERT_GT(names.get_count(), 0u);
        image->get_map()->add_channel(names[0].get_lower_case(), ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT);
    }
    Access::set_canvas(*view, image);
    // Has to follow set_canvas, since the number of used groups is taken from the canvas's
    // channels: colour plus two makes 3.
    view->fill_group_list();
    ASSERT_EQ(Access::used_group_count(*view), 3);
    GuiListButton& groups = Access::group_list(*view);
    const struct GroupCase {
        bool shift;
        int page;
        // Both ends are those of the used groups: Shift with Page Down goes to index 2, not to the
        // fourth group at index 3, and a single step from 2 stays there.
        int from, to;
    } group_cases[] = {
        {true, Gui::KEY_ID_PAGE_DOWN, 0, 2},  // the last used group
        {true, Gui::KEY_ID_PAGE_UP, 2, 0},
        {false, Gui::KEY_ID_PAGE_DOWN, 1, 2},
        {false, Gui::KEY_ID_PAGE_DOWN, 2, 2},
        {false, Gui::KEY_ID_PAGE_UP, 0, 0},
    };
    for (const GroupCase& c : group_cases) {
        groups.set_selected_item_by_index(c.from);
        // Control sends the page keys to the groups instead of the history. It is put into the
        // record and not into the event's state, which key leaves at 0.
        set_key(XK_Control_L, true);
        set_key(XK_Shift_L, c.shift);
        EXPECT_EQ(key("EVT_ID_KEY_DOWN", c.page), 1);
        set_key(XK_Control_L, false);
        set_key(XK_Shift_L, false);
        EXPECT_EQ(groups.get_selected_item_index(), c.to) << c.shift << " " << c.page << " from " << c.from;
    }
    // The last history case left index 0. If the Control presses had reached the history as well,
    // Page Down would have moved it.
    EXPECT_EQ(history.get_selected_item_index(), 0);
}

// ---- Camera and tools ----------------------------------------------------------------------------------------

TEST_F(ImageViewInputTest, AMiddleDragOfAFisheyeCameraIsRefusedBeforeThePointerMoves)
{
    ImageViewGlWidget& d = display();
    TestLayer3d layer;
    ASSERT_NE(use_camera("fisheye", "CameraFisheye", layer), nullptr);
    TestTool* active = use_picker();
    ASSERT_NE(active, nullptr);
    // Capturing starts after the camera and tool are set up, so the single warning expected below
    // comes from the mouse events.
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    d.set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
    EXPECT_EQ(send("EVT_ID_MOUSE_DOWN", 200, 100, FL_ALT | FL_BUTTON2, FL_Button + 2), 1);
    // The press is accepted as a camera drag even for this camera. The refusal comes with the
    // first drag event, although that one has not moved.
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_CAMERA);
    // The same place: no move yet.
    active->clear_calls();
    EXPECT_EQ(send("EVT_ID_MOUSE_DRAG", 200, 100, FL_ALT | FL_BUTTON2), 1);
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_REFUSED);
    EXPECT_EQ(d.get_mouse_cursor(), Gui::MOUSE_CURSOR_NO_ENTRY);
    // The drag event that is refused is used up by the display, so the tool sees nothing until the
    // next one.
    EXPECT_TRUE(active->get_calls().empty());
    // Later drags are the tool's; the cursor stays.
    send("EVT_ID_MOUSE_DRAG", 220, 100, FL_ALT | FL_BUTTON2);
    EXPECT_EQ(d.get_mouse_cursor(), Gui::MOUSE_CURSOR_NO_ENTRY);
    ASSERT_FALSE(active->get_calls().empty());
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // recorded call and ignores what follows the event name.
    EXPECT_EQ(active->get_calls().back().rfind("process_event EVT_ID_MOUSE_DRAG", 0), 0u);
    const std::vector<CoreString> warnings = log.get_texts(CoreLogHandler::LEVEL_WARNING);
    // Two drags were sent but one warning is logged: the refused mode keeps the second from being
    // tried as a camera move.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], CoreString("Cannot change the camera view point as it is constrained or this camera type is "
                                      "not supported.\n"));
    EXPECT_EQ(send("EVT_ID_MOUSE_UP", 220, 100, FL_ALT, FL_Button + 2), 1);
    EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_IDLE);
    // A refused drag ends with the arrow cursor and does not bring back the default cursor set
    // before the press.
    EXPECT_EQ(d.get_mouse_cursor(), Gui::MOUSE_CURSOR_ARROW);
    EXPECT_EQ(viewpoint_changes, 0);
    d.get_tool_handler().set_tool(nullptr);
}

TEST_F(ImageViewInputTest, PressesWhileNotLiveOrOnALockedCameraAreSwallowedUntilTheRelease)
{
    ImageViewGlWidget& d = display();
    TestTool* active = use_picker();
    ASSERT_NE(active, nullptr);
    TestLayer3d layer;
    ModuleSceneItem* camera = use_camera("camera", "CameraPerspective", layer);
    ASSERT_NE(camera, nullptr);
    const struct Case {
        bool live_off;
        bool locked;
        int cursor_while_held;
    } cases[] = {{true, false, Gui::MOUSE_CURSOR_DEFAULT}, {false, true, Gui::MOUSE_CURSOR_NO_ENTRY}};
    for (const Case& c : cases) {
        // Both conditions are set in each round, so the second case runs with live display on
        // again and differs from the first just in the camera lock.
        ImageViewTestAccess::set_live_display_off(*view, c.live_off);
        camera->set_rotatable(!c.locked);
        d.set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        active->clear_calls();
        EXPECT_EQ(send("EVT_ID_MOUSE_DOWN", 200, 100, FL_ALT | FL_BUTTON1, FL_Button + 1), 1);
        EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_BLOCKED);
        EXPECT_EQ(d.get_mouse_cursor(), c.cursor_while_held);
        EXPECT_EQ(send("EVT_ID_MOUSE_DRAG", 250, 120, FL_ALT | FL_BUTTON1), 1);
        // The tool saw neither the press nor the drag.
        for (const std::string& call : active->get_calls()) EXPECT_EQ(call.find("process_event"), std::string::npos);
        send("EVT_ID_MOUSE_UP", 250, 120, FL_ALT, FL_Button + 1);
        EXPECT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_IDLE);
        // The no-entry cursor of the locked camera lasts as long as the button is held; the
        // release brings back the default one.
        EXPECT_EQ(d.get_mouse_cursor(), Gui::MOUSE_CURSOR_DEFAULT);
    }
    ImageViewTestAccess::set_live_display_off(*view, false);
    d.get_tool_handler().set_tool(nullptr);
}

TEST_F(ImageViewInputTest, ControlAltPickAndFitSelectsThePickFitToolAndRestoresThePreviousOneAtTheRelease)
{
    ImageViewGlWidget& d = display();
    TestTool* picker = make_tool("ToolPicker", "picker");
    ASSERT_NE(picker, nullptr);
    d.get_tool_handler().set_tool(picker);
    // The pick-fit object of the scene, named by its class's default name.
    OfClass* pick_fit_class = app().get_factory().get_classes().exists("ToolPickFit");
    // The same callbacks object serves both tool classes. It was filled in by make_tool, so that
    // call has to come first.
    pick_fit_class->set_callbacks(tool_callbacks);
    const CoreString default_name = pick_fit_class->get_object_default_name();
    OfObject* pick_fit = app().get_factory().add_object(default_name.is_empty() ? CoreString("ToolPickFit") : default_name,
                                                        "ToolPickFit");
    ASSERT_NE(pick_fit, nullptr);
    // Makes sure that a lookup under the root by the class's default name finds this very object,
    // since that is how the press is expected to find it.
    ASSERT_EQ(app().get_factory().get_root().object_exists(pick_fit_class->get_object_default_name()), pick_fit);
    TestLayer3d layer;
    use_camera("camera", "CameraPerspective", layer);

    AppSelection& selection = app().get_selection();
    send("EVT_ID_MOUSE_DOWN", 200, 100, FL_ALT | FL_CTRL | FL_BUTTON1, FL_Button + 1);
    // Alt with the left button alone would start a camera drag. Adding Control must keep the press
    // out of that mode.
    EXPECT_NE(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_CAMERA);
    ASSERT_EQ(selection.get_items("tools").get_count(), 1u);
    EXPECT_EQ(selection.get_items("tools")[0], pick_fit);
    send("EVT_ID_MOUSE_DRAG", 220, 100, FL_ALT | FL_CTRL | FL_BUTTON1);
    EXPECT_EQ(selection.get_items("tools")[0], pick_fit);
    send("EVT_ID_MOUSE_UP", 220, 100, FL_ALT | FL_CTRL, FL_Button + 1);
    ASSERT_EQ(selection.get_items("tools").get_count(), 1u);
    // The picker was given to the tool handler, and its object is what the release puts into the
    // tools selection.
    EXPECT_EQ(selection.get_items("tools")[0], picker->get_object());
    // Only once: a later release selects nothing.
    selection.set_all_slots_selection("tools", CoreVector<OfItem*>());
    send("EVT_ID_MOUSE_UP", 220, 100, 0, FL_Button + 1);
    EXPECT_EQ(selection.get_items("tools").get_count(), 0u);
    d.get_tool_handler().set_tool(nullptr);
}

TEST_F(ImageViewInputTest, TheToolContextHoldsTheMouseThePixelTheImageRectangleAndTheZoom)
{
    ImageViewGlWidget& d = display();
    // The pixel aspect ratio of 2 doubles the width on screen, 200 * 2 = 400, and leaves the
    // height at 100. At zoom 0.5 the image therefore covers 200 x 50.
    d.set_image_size(200, 100, 2.0);  // shown 400 wide
    d.set_zoom(0.5f);
    d.set_pan(10, -4);
    send("EVT_ID_MOUSE_MOVE", 150, 60);
    const CtxTool& ctx = d.get_tool_handler().get_ctx();
    EXPECT_EQ(ctx.m_widget, &d);
    EXPECT_EQ(ctx.m_mouse_x, 150);
    EXPECT_EQ(ctx.m_mouse_y, 60);
    const RUzuzVec2<int> p = pixel();
    EXPECT_EQ(ctx.m_pixel_x, p.x);
    EXPECT_EQ(ctx.m_pixel_y, p.y);
    EXPECT_NE(ctx.m_display_region, nullptr);
    EXPECT_EQ(ctx.m_display_region_x, 10 + 200 - 100);  // pan + half width - 400 * 0.5 / 2
    // Widget y runs downwards while a positive pan moves the image up, so the pan of -4 is added
    // as 4: 100 + 4 - 100 * 0.5 / 2 = 79. For x the sum is 110.
    EXPECT_EQ(ctx.m_display_region_y, 100 + 4 - 25);
    EXPECT_EQ(ctx.m_display_region_width, 200);
    EXPECT_EQ(ctx.m_display_region_height, 50);
    EXPECT_EQ(ctx.m_zoom, 0.5f);
    EXPECT_EQ(ctx.m_pixel_aspect_ratio, 2.0f);
    EXPECT_TRUE(ctx.m_live_image);
    // The cast to the base class makes both sides the same pointer type for the comparison.
    EXPECT_EQ(ctx.m_draw_ctx, static_cast<CtxDraw*>(&d.get_draw_ctx()));
    ImageViewTestAccess::show_history_entry(*view, 3);
    // No event follows the change of history entry, so the context is refreshed by hand. An entry
    // other than 0 is not the live image.
    d.update_tool_context();
    EXPECT_FALSE(ctx.m_live_image);
    ImageViewTestAccess::show_history_entry(*view, 0);
}

namespace {

RUzuzVec3<double> vec3(const OfObject& object, const char* name)
{
    // The attribute must exist and have three components; a wrong name would be a null pointer
    // here.
    const OfAttr* attr = object.get_attribute(name);
    return RUzuzVec3<double>(attr->get_double(0), attr->get_double(1), attr->get_double(2));
}

}  // namespace

TEST_F(ImageViewInputTest, AltDragsOrbitPanAndDollyTheCameraFramesAndTheReleaseRecordsOneViewPoint)
{
    ImageViewGlWidget& d = display();
    TestLayer3d layer;
    ModuleSceneItem* camera = use_camera("camera", "CameraPerspective", layer);
    ASSERT_NE(camera, nullptr);
    OfObject* camera_object = camera->get_object();
    // The pointer on the display, 200 pixels high: 20 pixels across are 0.1.
    const GuiWindow* w = d.get_window();
    // The same sum that send uses for the point (200, 100). The real pointer and the event's
    // position have to match, because the camera drag puts the real pointer back to the press.
    const int px = w->get_x() + d.get_x() + 200, py = w->get_y() + d.get_y() + 100;
    const double t15 = std::tan(M_PI / 12.0);
    const struct Case {
        // Drags are measured against the display height of 200, so 20 and 10 pixels are 0.1 and
        // 0.05. Orbiting gives 0.05 * 180 = 9 and 0.1 * 180 = 18 degrees. Dollying adds both axes:
        // 1 - (0.1 + 0.05) = 0.85, and 200 pixels down would give 0, so the limit of 0.01 applies.
        int button;
        int dx, dy;
        RUzuzVec3<double> translate, rotate;
        double aim;
    } cases[] = {
        // Orbit about the aim point at the origin: x -= 0.05 * 180, y -= 0.1 * 180.
        {1, 20, 10, RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(-9, -18, 0), 1.0},
        // Pan in the image plane: u = -2 tan(15 degrees) 0.1, v = 2 tan(15 degrees) 0.05.
        {2, 20, 10, RUzuzVec3<double>(-0.2 * t15, 0.1 * t15, 1.0), RUzuzVec3<double>(0, 0, 0), 1.0},
        // Dolly: the distance times 1 - 0.15, the aim point kept.
        {3, 20, 10, RUzuzVec3<double>(0, 0, 0.85), RUzuzVec3<double>(0, 0, 0), 0.85},
        {3, 0, 200, RUzuzVec3<double>(0, 0, 0.01), RUzuzVec3<double>(0, 0, 0), 0.01},  // never below 0.01
    };
    for (const Case& c : cases) {
        // The cases do not build on one another: each starts from the default frame at distance 1,
        // which its expected numbers assume.
        Access::reset_frames(d);
        d.set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        ASSERT_TRUE(gui_test_warp_pointer(px, py));
        const int state = FL_ALT | (c.button == 1 ? FL_BUTTON1 : c.button == 2 ? FL_BUTTON2 : FL_BUTTON3);
        EXPECT_EQ(send("EVT_ID_MOUSE_DOWN", 200, 100, state, FL_Button + c.button), 1);
        ASSERT_EQ(d.get_interaction_mode(), ImageViewGlWidget::INTERACTION_CAMERA);
        EXPECT_EQ(d.get_mouse_cursor(), Gui::MOUSE_CURSOR_NONE);
        // Moves the real pointer as a user's hand would. Without this the check that it returned
        // to the press would pass even if the drag never moved it.
        ASSERT_TRUE(gui_test_warp_pointer(px + c.dx, py + c.dy));
        const int changes = viewpoint_changes;
        EXPECT_EQ(send("EVT_ID_MOUSE_DRAG", 200 + c.dx, 100 + c.dy, state), 1);
        EXPECT_EQ(viewpoint_changes, changes + 1);
        // The pointer went back to the press for the next step.
        int sx = 0, sy = 0;
        Gui::get_mouse_screen_position(sx, sy);
        EXPECT_EQ(sx, px);
        EXPECT_EQ(sy, py);
        const CameraViewFrame& frame = d.get_view_frame();
        EXPECT_NEAR(frame.m_rotation.x, c.rotate.x, 1e-9) << c.button;
        EXPECT_NEAR(frame.m_rotation.y, c.rotate.y, 1e-9) << c.button;
        EXPECT_NEAR(frame.m_aim_distance, c.aim, 1e-9) << c.button;
        // The aim point stays at the target of each frame.
        const RUzuzVec3<double> aim = frame.m_matrix.get_translation() - frame.m_matrix.get_axis(2) * frame.m_aim_distance;
        EXPECT_NEAR((aim - frame.m_target).length(), 0.0, 1e-9) << c.button;
        EXPECT_EQ(Access::camera_frame(d).m_matrix, frame.m_matrix);
        EXPECT_EQ(send("EVT_ID_MOUSE_UP", 200, 100, FL_ALT, FL_Button + c.button), 1);
        EXPECT_EQ(d.get_mouse_cursor(), Gui::MOUSE_CURSOR_DEFAULT);
        // One command with the view frame's view point.
        const RUzuzVec3<double> t = vec3(*camera_object, "translate"), r = vec3(*camera_object, "rotate");
        // The orbit's translation is compared with the frame's own matrix, so the zero vector in
        // its table row is not used. Pan and dolly are checked against their numbers.
        const RUzuzVec3<double> expected_t =
            c.button == 1 ? frame.m_matrix.get_translation() : c.translate;  // the orbit's from its matrix
        EXPECT_NEAR(t.x, expected_t.x, 1e-9) << c.button;
        EXPECT_NEAR(t.y, expected_t.y, 1e-9) << c.button;
        EXPECT_NEAR(t.z, expected_t.z, 1e-9) << c.button;
        EXPECT_NEAR(r.x, c.rotate.x, 1e-9) << c.button;
        EXPECT_NEAR(r.y, c.rotate.y, 1e-9) << c.button;
        EXPECT_NEAR(camera_object->get_attribute("aim_distance")->get_double(0), c.aim, 1e-9) << c.button;
    }
    // A pressed camera that does not move records nothing new.
    Access::reset_frames(d);
    // The value 7 differs from the reset frame's distance of 1. If the release without a drag
    // wrote the view point, the attribute would change to 1.
    camera_object->get_attribute("aim_distance")->set_double(7.0, 0);
    d.set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
    app().set_input_device_mode(AppBase::INPUT_DEVICE_MODE_FORCE_TABLET);
    send("EVT_ID_MOUSE_DOWN", 200, 100, FL_ALT | FL_BUTTON1, FL_Button + 1);
    EXPECT_EQ(d.get_mouse_cursor(), Gui::MOUSE_CURSOR_DEFAULT);  // not hidden under a pen
    send("EVT_ID_MOUSE_UP", 200, 100, FL_ALT, FL_Button + 1);
    EXPECT_EQ(camera_object->get_attribute("aim_distance")->get_double(0), 7.0);
    // The device mode is set on the application and not on the widget, so it is put back before
    // the test ends.
    app().set_input_device_mode(AppBase::INPUT_DEVICE_MODE_AUTODETECT);
}

TEST_F(ImageViewInputTest, AToolThatMovesTheViewFrameCopyHasTheCameraFramesTakeItAndOneViewPointRecorded)
{
    ImageViewGlWidget& d = display();
    TestTool* active = use_picker();
    ASSERT_NE(active, nullptr);
    TestLayer3d layer;
    ModuleSceneItem* camera = use_camera("camera", "CameraPerspective", layer);
    ASSERT_NE(camera, nullptr);
    OfObject* camera_object = camera->get_object();
    const struct Case {
        // The tool's return value, the camera's lock and whether the change is kept. It is kept
        // when the tool returns 1 and the camera may move; a return of 0 or a locked camera
        // discards it.
        int result;
        bool locked;
        bool taken;
    } cases[] = {{1, false, true}, {0, false, false}, {1, true, false}};
    for (const Case& c : cases) {
        Access::reset_frames(d);
        camera->set_translatable(!c.locked);
        camera_object->get_attribute("aim_distance")->set_double(1.0, 0);
        // Compared with null after the event and not followed, as the copy it points to need not
        // exist any longer.
        const CameraViewFrame* seen = nullptr;
        active->script_event_result(c.result);
        active->script_action([&](CtxTool& ctx) {
            auto* frame = static_cast<CameraViewFrame*>(ctx.m_view_frame);
            // Acts just when the context holds a frame other than the widget's own, which shows
            // that the tool works on a copy and that the widget's frame is untouched until the
            // result is known.
            if (!frame || frame == &d.get_view_frame()) return;
            seen = frame;
            frame->set_aim_distance(4.0);
        });
        send("EVT_ID_MOUSE_MOVE", 120, 80);
        EXPECT_NE(seen, nullptr);
        // Afterwards the context holds the widget's own frames again.
        EXPECT_EQ(d.get_tool_handler().get_ctx().m_view_frame, &d.get_view_frame());
        EXPECT_EQ(d.get_view_frame().m_aim_distance, c.taken ? 4.0 : 1.0) << c.result << c.locked;
        EXPECT_EQ(Access::camera_frame(d).m_aim_distance, c.taken ? 4.0 : 1.0) << c.result << c.locked;
        // The aim point stays at the origin, so raising the distance from 1 to 4 moves the camera
        // from z = 1 to z = 4.
        EXPECT_NEAR(Access::camera_frame(d).m_matrix.get_translation().z, c.taken ? 4.0 : 1.0, 1e-12);
        EXPECT_EQ(camera_object->get_attribute("aim_distance")->get_double(0), c.taken ? 4.0 : 1.0)
            << c.result << c.locked;
        // The action holds references to this round's locals, so it has to be removed before they
        // go out of scope.
        active->script_action(nullptr);
    }
    camera->set_translatable(true);
    d.get_tool_handler().set_tool(nullptr);
}

TEST_F(ImageViewInputTest, TheLayersCameraChangeIsTakenUnlessThisWidgetMadeItAndItsDestructionForgetsTheLayer)
{
    ImageViewGlWidget& d = display();
    callbacks_for_camera();
    layer_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<TestLayer3d>;
    layer_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    app().get_factory().get_classes().exists("Layer")->set_callbacks(layer_callbacks);
    OfObject* layer_object = app().get_factory().add_object("layer", "Layer");
    ModuleLayer3d* layer = dynamic_cast<ModuleLayer3d*>(layer_object->get_module());
    ASSERT_NE(layer, nullptr);
    OfObject* first = app().get_factory().add_object("first", "CameraPerspective");
    OfObject* second = app().get_factory().add_object("second", "CameraPerspective");
    ModuleCamera* first_camera = dynamic_cast<ModuleCamera*>(first->get_module());
    ModuleCamera* second_camera = dynamic_cast<ModuleCamera*>(second->get_module());
    // Writes the two pointers without making any connection, so the two signals are connected by
    // hand below.
    Access::set_camera(d, first_camera, layer);
    // What the widget's layer setter connects.
    d.connect(*layer_object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &ImageViewGlWidget::on_layer_attr_change, nullptr);
    d.connect(*layer_object, "EVT_ID_OF_OBJECT_DESTROY", &ImageViewGlWidget::on_layer_destroyed, nullptr);
    OfAttr& active = *layer_object->get_attribute("active_camera");

    layer->set_camera(second_camera);
    // The last argument names who makes the change. With the widget itself there, the signal is
    // ignored, although the layer already has the other camera.
    active.set_object(second, 0, &d);  // this widget's own write
    EXPECT_EQ(Access::camera(d), first_camera);
    // The second camera at (1, 2, 3), scaled by 2, aiming 5 ahead.
    RUzuzMatrix4x4<double> placed;
    for (int i = 0; i < 3; ++i) placed.m[i][i] = 2.0;
    placed.set_translation(RUzuzVec3<double>(1.0, 2.0, 3.0));
    second_camera->set_global_matrix(placed);
    second->get_attribute("aim_distance")->set_double(5.0, 0);
    // The attribute is set to the first camera while the layer still holds the second. The display
    // ends up with the second, so it asks the layer and does not use the attribute's value.
    active.set_object(first, 0, nullptr);  // another's: the layer's camera is taken and read
    EXPECT_EQ(Access::camera(d), second_camera);
    const CameraViewFrame& frame = Access::camera_frame(d);
    EXPECT_EQ(frame.m_matrix.get_translation(), RUzuzVec3<double>(1.0, 2.0, 3.0));
    // The axis has length 1 although the camera's matrix is scaled by 2: the scale is taken out of
    // the frame and kept in camera_scale.
    EXPECT_EQ(frame.m_matrix.get_axis(0), RUzuzVec3<double>(1.0, 0.0, 0.0));
    // The aim point is 5 along the negative z axis from the camera: (1, 2, 3 - 5) = (1, 2, -2).
    EXPECT_EQ(frame.m_target, RUzuzVec3<double>(1.0, 2.0, -2.0));
    EXPECT_EQ(frame.m_aim_distance, 5.0);
    EXPECT_EQ(Access::camera_scale(d), RUzuzVec3<double>(2.0, 2.0, 2.0));
    EXPECT_EQ(d.get_view_frame().m_matrix, frame.m_matrix);
    EXPECT_EQ(d.get_tool_handler().get_ctx().m_camera_frame, &frame);
    // Another attribute changes nothing.
    layer->set_camera(first_camera);
    layer_object->get_attribute("use_image_margin")->set_bool(true);
    EXPECT_EQ(Access::camera(d), second_camera);

    // Removing the object sends the destroy signal, on which the display has to drop both pointers
    // before they dangle.
    app().get_factory().remove_object(*layer_object);
    EXPECT_EQ(Access::camera(d), nullptr);
    EXPECT_EQ(Access::layer(d), nullptr);
}

TEST_F(ImageViewInputTest, TheOverlayKeyTogglesTheHudAndLeavingEmptiesTheToolsDrawing)
{
    ImageViewGlWidget& d = display();
    // The check is made relative to the starting state, so it does not depend on whether the
    // overlay is shown by default.
    const bool shown = d.is_overlay_visible();
    EXPECT_EQ(key("EVT_ID_KEY_DOWN", 'h'), 1);
    EXPECT_EQ(d.is_overlay_visible(), !shown);
    key("EVT_ID_KEY_DOWN", 'h', FL_CTRL);  // with a modifier the tool's
    EXPECT_EQ(d.is_overlay_visible(), !shown);
    key("EVT_ID_KEY_DOWN", 'h');
    EXPECT_EQ(d.is_overlay_visible(), shown);

    // Gives the tool's drawing some content first; otherwise the check after the leave event would
    // pass without anything being emptied.
    d.get_draw_ctx().pixel(1, 1, 255, 0, 0, CtxDraw::MODE_NORMAL);
    ASSERT_FALSE(d.get_draw_ctx().is_empty());
    send("EVT_ID_MOUSE_LEAVE", 500, 40);
    EXPECT_TRUE(d.get_draw_ctx().is_empty());
}

namespace {

// While the popup runs: the entries of the display's open menu, then the
// menu closed.
struct MenuPeek {
    // The widget whose children are searched for the open menu; it must be set before the timer
    // runs.
    GuiWidget* owner = nullptr;
    std::vector<std::string> entries;
    static void run(void* self)
    {
        MenuPeek& peek = *static_cast<MenuPeek*>(self);
        for (GuiWidget* child : peek.owner->get_children()) {
            GuiMenu* menu = dynamic_cast<GuiMenu*>(child);
            // Other children and menus that are not open are passed over, so just the popup on
            // screen is recorded.
            if (!menu || !menu->is_shown()) continue;
            for (const GuiMenuItem* item : menu->get_items())
                peek.entries.push_back(std::string(item->is_separator() ? "separator " : "item ") +
                                       item->get_name().get_data() + (item->is_action() ? " action" : ""));
            // Closing the menu is what lets the popup end and the press event return to the test.
            menu->hide();
        }
    }
};

// Gives the action a function to register. The menu is closed without choosing an entry, so it is
// not expected to run.
void no_action(GuiWidget&, const GuiAction&, void*) {}

}  // namespace

TEST_F(ImageViewInputTest, ARightPressOffersTheToolsActionsUnderToolThenGoesToTheTool)
{
    ImageViewGlWidget& d = display();
    TestTool* active = use_picker();
    ASSERT_NE(active, nullptr);
    CoreVector<GuiAction*> actions;
    actions.add(d.register_action("Frame", &no_action, "", "", nullptr, nullptr));
    active->script_actions(actions);
    MenuPeek peek;
    peek.owner = &d;
    // The timer has to be started before the press: handling the press runs the popup and does not
    // return until the menu is closed, so code after send would be too late to close it.
    app().add_timer(50, &MenuPeek::run, &peek, false);
    active->clear_calls();
    send("EVT_ID_MOUSE_DOWN", 200, 100, FL_BUTTON3, FL_Button + 3);
    // Empty labels: the entries show the actions' own names.
    const std::vector<std::string> expected = {"separator Tool", "item Frame action"};
    EXPECT_EQ(peek.entries, expected);
    ASSERT_FALSE(active->get_calls().empty());
    // The tool receives the press after the menu has closed, so the event is passed on and not
    // used up by the popup.
    EXPECT_EQ(active->get_calls().back().rfind("process_event EVT_ID_MOUSE_DOWN", 0), 0u);
    // The timer was given the address of a local, so it must be gone before the test returns.
    app().remove_timer(&MenuPeek::run, &peek);
    send("EVT_ID_MOUSE_UP", 200, 100, 0, FL_Button + 3);
    d.get_tool_handler().set_tool(nullptr);
}
