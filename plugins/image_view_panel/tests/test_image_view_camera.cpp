// Framing through the layer's camera and writing the camera frame back.

#include "image_view_test_support.h"

#include <FL/Fl.H>

#include <cmath>
#include <limits>
#include <vector>

#include "qd_application/app_selection.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_modules/module_widget.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"

// Sets the display's camera and layer directly and hands out its camera frame by reference, so a
// test can change the fov or the placement in place before it calls the method under test. The
// tests set both pointers back to null when they are done.
class ImageViewInputTestAccess {
public:
    static void set_camera(ImageViewGlWidget& d, ModuleSceneItem* camera, ModuleLayer3d* layer)
    {
        d.m_camera = camera;
        d.m_layer3d = layer;
    }
    static CameraViewFrame& camera_frame(ImageViewGlWidget& d) { return d.m_camera_frame; }
};

namespace {

typedef ImageViewInputTestAccess Access;
typedef RUzuzVec3<double> V3;

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Checks frame_box on a bare frame, with no display or camera object involved. The fitted distance
// is the sphere's radius over the tangent of half the narrower fov.
TEST(CameraViewFrameTest, FramingCentresTheBoxAndFitsItsSphereInTheNarrowerFovOrOnlyReAimsWithoutAUsableFov)
{
    const RUzuzBbox3<double> marker(V3(0.9, 1.9, 2.9), V3(1.1, 2.1, 3.1));  // +-0.1 around (1, 2, 3)
    const RUzuzBbox3<double> point(V3(1, 2, 3), V3(1, 2, 3));
    // Half the box's diagonal: each side is 0.2, so the diagonal is sqrt(3 * 0.04) = sqrt(0.12),
    // about 0.346, and the radius about 0.173.
    const double r = std::sqrt(0.12) / 2.0;
    const struct Case {
        RUzuzBbox3<double> box;
        double fov_x, fov_y;
        // A fov of 30 degrees halves to pi / 12, whose tangent is about 0.268, so 0.173 / 0.268
        // gives 0.646. A fov of 270 halves to 135 degrees, whose tangent is negative and gives no
        // distance.
        double distance;  // the aim distance afterwards
    } cases[] = {
        {marker, 30, 30, r / std::tan(M_PI / 12.0)},  // about 0.6464
        {point, 30, 30, 1.0 / std::tan(M_PI / 12.0)},  // a zero box: a radius of 1
        {marker, 40, 20, r / std::tan(M_PI / 18.0)},   // the narrower 20 degrees
        {marker, 20, 40, r / std::tan(M_PI / 18.0)},
        // No usable fov: the distance of 2.5 stays.
        {marker, 0, 30, 2.5},  {marker, 360, 360, 2.5}, {marker, 270, 300, 2.5},
        {marker, -10, 30, 2.5}, {marker, kNan, 30, 2.5}, {marker, kInf, kInf, 2.5},
    };
    // Pins the formula to a plain number, as the table's expected values are computed with it too.
    EXPECT_NEAR(r / std::tan(M_PI / 12.0), 0.6464, 1e-4);
    for (const Case& c : cases) {
        CameraViewFrame frame;
        frame.assign(frame.m_matrix, 1.0);
        // 2.5 matches none of the fitted distances, about 0.65, 3.73 and 0.98, so finding it
        // afterwards means that the distance was left alone.
        frame.set_aim_distance(2.5);
        frame.m_fov_x = c.fov_x;
        frame.m_fov_y = c.fov_y;
        frame.frame_box(c.box);
        EXPECT_NEAR(frame.m_aim_distance, c.distance, 1e-12) << c.fov_x << " " << c.fov_y;
        // Aimed at the centre from the distance along the unchanged z axis.
        EXPECT_NEAR((frame.m_target - V3(1, 2, 3)).length(), 0.0, 1e-12);
        // The frame looks down its negative z axis, so its position is the centre plus the z axis
        // times the distance. With the axis at (0, 0, 1) this adds to z alone.
        EXPECT_NEAR((frame.m_matrix.get_translation() - V3(1, 2, 3 + c.distance)).length(), 0.0, 1e-12);
        EXPECT_EQ(frame.m_matrix.get_axis(2), V3(0, 0, 1));
    }
    // An empty box changes nothing.
    CameraViewFrame frame;
    const CameraViewFrame before = frame;
    frame.frame_box(RUzuzBbox3<double>());
    EXPECT_EQ(frame.m_matrix, before.m_matrix);
    EXPECT_EQ(frame.m_target, before.m_target);
    EXPECT_EQ(frame.m_aim_distance, before.m_aim_distance);
}

TEST(CameraViewFrameTest, ANewAimDistanceMovesTheFrameAlongItsAxisAndKeepsTheAimPoint)
{
    CameraViewFrame frame;
    RUzuzMatrix4x4<double> turned;
    build_rotation_matrix(turned, V3(20, 35, 0), RUZUZ_ROTATION_ORDER_ZXY);
    turned.set_translation(V3(1, -2, 4));
    // The aim point follows from the placement: position minus z axis times 3. Going to a distance
    // of 7 must therefore move the position 4 further along the z axis, with the aim point fixed.
    frame.assign(turned, 3.0);
    const V3 target = frame.m_target;
    frame.set_aim_distance(7.0);
    EXPECT_EQ(frame.m_aim_distance, 7.0);
    EXPECT_NEAR((frame.m_target - target).length(), 0.0, 1e-12);
    EXPECT_NEAR((frame.m_matrix.get_translation() - frame.m_matrix.get_axis(2) * 7.0 - target).length(), 0.0, 1e-12);
}

// The sender of each attribute change of the object.
void record_sender(OfObject& object, const CoreString&, void* out)
{
    // The out pointer is the vector given to connect. An event that arrives without a changing
    // attribute adds nothing.
    if (const OfAttr* attr = object.get_changing_attr())
        static_cast<std::vector<void*>*>(out)->push_back(attr->get_event_info().m_requester);
}

// Puts two CameraPerspective objects in the scene, both with TestCamera modules: the display looks
// through one, and the other is the item to be framed. The display is synced to the camera at the
// end of SetUp, so each test starts from a frame that agrees with it.
class ImageViewCameraTest : public ImageViewShownTest {
protected:
    void SetUp() override
    {
        ImageViewShownTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone. Without this check
        // the code below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        frame_display(display());
        // The callbacks must be on the class before the objects are added, as the modules fetched
        // below are the ones these callbacks create.
        camera_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<TestCamera>;
        camera_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        app().get_factory().get_classes().exists("CameraPerspective")->set_callbacks(camera_callbacks);
        camera_object = app().get_factory().add_object("camera", "CameraPerspective");
        marker_object = app().get_factory().add_object("marker", "CameraPerspective");
        ASSERT_NE(camera_object, nullptr);
        ASSERT_NE(marker_object, nullptr);
        // The cast gives null both for a missing module and for one of another type, and the
        // assertions below stop at either.
        camera = dynamic_cast<ModuleSceneItem*>(camera_object->get_module());
        marker = dynamic_cast<ModuleSceneItem*>(marker_object->get_module());
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(marker, nullptr);
        Access::set_camera(display(), camera, &layer);
        // Fills the camera frame from the camera, so it has to follow set_camera. Attributes
        // changed later need another sync before the frame agrees with them.
        display().sync_from_camera();
    }
    void TearDown() override
    {
        // The key is a global of FLTK and would otherwise carry over into the next test.
        Fl::e_keysym = 0;
        // The view is null if SetUp stopped early. Otherwise the display drops the camera and the
        // layer before the base class takes its objects down.
        if (view) Access::set_camera(display(), nullptr, nullptr);
        ImageViewShownTest::TearDown();
    }
    // A missing attribute gives NaN, which fails both EXPECT_NEAR and EXPECT_EQ, where zeros could
    // pass for a real position.
    V3 vec3(const char* name) const
    {
        const OfAttr* attr = camera_object->get_attribute(name);
        return attr ? V3(attr->get_double(0), attr->get_double(1), attr->get_double(2)) : V3(kNan, kNan, kNan);
    }
    double aim() const { return camera_object->get_attribute("aim_distance")->get_double(0); }

    ModuleObjectCallbacks camera_callbacks;
    TestLayer3d layer;
    OfObject* camera_object = nullptr;
    OfObject* marker_object = nullptr;
    ModuleSceneItem* camera = nullptr;
    ModuleSceneItem* marker = nullptr;
};

// The marker is itself a camera, so its box is the one the display gives to an item without
// geometry: 0.1 to each side of its position, as the expected distance shows.
TEST_F(ImageViewCameraTest, FramingAnItemThatIsNotASceneObjectWritesOneViewPointAtTheFittedDistance)
{
    ImageViewGlWidget& d = display();
    RUzuzMatrix4x4<double> placed;
    placed.set_translation(V3(1, 2, 3));
    marker->set_global_matrix(placed);
    CoreVector<OfObject*> objects;
    objects.add(marker_object);
    // Both angles are equal, so neither is the narrower one and the distance depends on 30 degrees
    // alone.
    Access::camera_frame(d).m_fov_x = Access::camera_frame(d).m_fov_y = 30.0;
    // The framing writes the position, the rotation and the aim distance, yet it may add just one
    // step to the history, so a single undo takes the whole view point back.
    const unsigned steps = app().get_command_manager().get_history().get_count();
    d.frame_objects(objects);
    EXPECT_EQ(app().get_command_manager().get_history().get_count(), steps + 1);
    const double distance = std::sqrt(0.12) / 2.0 / std::tan(M_PI / 12.0);
    EXPECT_NEAR(aim(), distance, 1e-9);
    const V3 t = vec3("translate"), r = vec3("rotate");
    // The camera ends up about 0.646 in front of the marker along z: at (1, 2, 3.646).
    EXPECT_NEAR((t - V3(1, 2, 3 + distance)).length(), 0.0, 1e-9);
    EXPECT_NEAR(r.length(), 0.0, 1e-9);
    EXPECT_NEAR((d.get_view_frame().m_target - V3(1, 2, 3)).length(), 0.0, 1e-9);
    // The frame used for viewing must agree with the camera frame after the write.
    EXPECT_EQ(d.get_view_frame().m_aim_distance, Access::camera_frame(d).m_aim_distance);
}

// Builds a second panel inside a viewport widget and presses "f" over it. The display under test
// here is the hosted one, not the fixture's own.
TEST_F(ImageViewCameraTest, TheFrameKeyFramesTheSelectionOfTheEnclosingViewport)
{
    GuiViewportWidget* host = new GuiViewportWidget(*window, 0, 0, 1200, 400);  // the window owns it
    OfObject* hosted = app().get_factory().add_object("hosted", "ImageViewPanel");
    ModuleWidget* hosted_module = dynamic_cast<ModuleWidget*>(hosted->get_module());
    ASSERT_NE(hosted_module, nullptr);
    hosted_module->create_widget(*host);
    host->set_module(hosted_module, true);
    ImageViewGlWidget& d = get_object_image_view(*hosted)->get_gl_widget();
    frame_display(d);
    Access::set_camera(d, camera, &layer);
    d.sync_from_camera();
    Access::camera_frame(d).m_fov_x = Access::camera_frame(d).m_fov_y = 30.0;
    RUzuzMatrix4x4<double> placed;
    placed.set_translation(V3(-1, 0, 2));
    marker->set_global_matrix(placed);
    CoreVector<OfItem*> items;
    items.add(marker_object);
    // The marker goes into the slot that the host viewport has active. The camera moving to it
    // shows that the display took the selection from the viewport around it.
    app().get_selection().set_selection_stealth(AppSelection::get_global_group_label(),
                                                host->get_active_selection_slot(), items);
    d.process_event("EVT_ID_MOUSE_ENTER");
    // FLTK's event_key() returns this global, so setting it makes the event below a press of "f".
    // A return of 1 means that the event was used.
    Fl::e_keysym = 'f';
    EXPECT_EQ(d.process_event("EVT_ID_KEY_DOWN"), 1);
    const double distance = std::sqrt(0.12) / 2.0 / std::tan(M_PI / 12.0);
    EXPECT_NEAR(aim(), distance, 1e-9);
    EXPECT_NEAR((vec3("translate") - V3(-1, 0, 2 + distance)).length(), 0.0, 1e-9);
    // TearDown detaches the fixture's own display, so this second one has to be detached here.
    Access::set_camera(d, nullptr, nullptr);
}

// Each case tries to frame through a camera that may not move and expects one warning, with the
// attributes and the display's frame as they were.
TEST_F(ImageViewCameraTest, AConstrainedOrLockedCameraIsRefusedWithItsWarningAndNothingWritten)
{
    ImageViewGlWidget& d = display();
    // The third case is constrained and locked at once and expects the constraint's message, so
    // the constraints are checked before the locks.
    const struct Case {
        uint32_t constraints;
        bool translatable, rotatable;
        const char* warning;
    } cases[] = {
        {1u, true, true, "Cannot change the camera view point as it is constrained.\n"},
        {2u, true, true, "Cannot change the camera view point as it is constrained.\n"},
        {3u, false, false, "Cannot change the camera view point as it is constrained.\n"},
        {0u, false, true, "Cannot change the camera view point as it is either locked or read only.\n"},
        {0u, true, false, "Cannot change the camera view point as it is either locked or read only.\n"},
    };
    // A distance of 4 set on the camera and synced into the frame gives both a known value, so a
    // write to either one would be noticed.
    camera_object->get_attribute("aim_distance")->set_double(4.0, 0);
    d.sync_from_camera();
    for (const Case& c : cases) {
        camera->set_xform_constraint_modifier(c.constraints);
        camera->set_translatable(c.translatable);
        camera->set_rotatable(c.rotatable);
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        // The layer has nothing to frame, yet the warning is expected, so the refusal comes before
        // the search for objects.
        d.frame_selection(true);
        const std::vector<CoreString> warnings = log.get_texts(CoreLogHandler::LEVEL_WARNING);
        ASSERT_EQ(warnings.size(), 1u) << c.constraints;
        EXPECT_EQ(warnings[0], c.warning);
        EXPECT_EQ(aim(), 4.0);
        EXPECT_EQ(vec3("translate"), V3(0, 0, 0));
        EXPECT_EQ(Access::camera_frame(d).m_aim_distance, 4.0);
    }
    // Scaling alone is not refused; the "a" key reaches the framing too.
    camera->set_xform_constraint_modifier(4u);
    camera->set_translatable(true);
    camera->set_rotatable(true);
    // This capture lives until the end of the test: it must hold nothing after the next framing,
    // and one warning after the "a" key.
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    const unsigned steps = app().get_command_manager().get_history().get_count();
    d.frame_selection(true);
    EXPECT_TRUE(log.get_texts(CoreLogHandler::LEVEL_WARNING).empty());
    // The layer has no scene objects: nothing is framed.
    EXPECT_EQ(app().get_command_manager().get_history().get_count(), steps);
    EXPECT_EQ(aim(), 4.0);
    // With nothing to frame, a successful framing would leave no trace. The constraint is put back
    // so that the warning proves that the key got through.
    camera->set_xform_constraint_modifier(1u);
    d.process_event("EVT_ID_MOUSE_ENTER");
    Fl::e_keysym = 'a';
    EXPECT_EQ(d.process_event("EVT_ID_KEY_DOWN"), 1);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_WARNING).size(), 1u);
    camera->set_xform_constraint_modifier(0u);
}

// Turns and moves the frame, then writes it back in two steps, first without and then with the
// rotation, to a camera that carries a scale.
TEST_F(ImageViewCameraTest, WritingTheCameraGivesItTheFramesPlacementAndDistanceKeepingItsScale)
{
    ImageViewGlWidget& d = display();
    // A camera scaled by 2 at (0, 0, 4).
    RUzuzMatrix4x4<double> placed;
    // The matrix starts as the identity, so setting its diagonal to 2 scales all three axes alike.
    for (int i = 0; i < 3; ++i) placed.m[i][i] = 2.0;
    placed.set_translation(V3(0, 0, 4));
    camera->set_global_matrix(placed);
    camera_object->get_attribute("aim_distance")->set_double(4.0, 0);
    d.sync_from_camera();
    CameraViewFrame& frame = Access::camera_frame(d);
    frame.set_rotation(V3(0, 30, 0));
    frame.set_aim_distance(6.0);
    V3 t, r;
    double distance = 0.0;
    // The results come back through the three references. The angles must be exactly the frame's
    // 30 degrees about y, without the camera's scale of 2 leaking into them.
    d.compute_camera_transform(t, r, distance);
    EXPECT_NEAR((t - frame.m_matrix.get_translation()).length(), 0.0, 1e-9);
    EXPECT_NEAR((r - V3(0, 30, 0)).length(), 0.0, 1e-9);
    EXPECT_EQ(distance, 6.0);

    // Without the rotation only the distance and the position move; the
    // changes name the display as their sender.
    std::vector<void*> senders;
    // Connected after the setup, so the changes made above are not among the recorded senders.
    EventObject::connect(*camera_object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &record_sender, &senders);
    d.write_camera(false);
    // The loop below would pass on an empty list without checking anything.
    ASSERT_FALSE(senders.empty());
    for (void* sender : senders) EXPECT_EQ(sender, &d);
    EXPECT_EQ(aim(), 6.0);
    EXPECT_NEAR((vec3("translate") - t).length(), 0.0, 1e-9);
    // The frame is turned by 30 degrees, but the camera still has no rotation, as
    // write_camera(false) leaves it out. The second write brings it in.
    EXPECT_NEAR(vec3("rotate").length(), 0.0, 1e-9);
    d.write_camera(true);
    EXPECT_NEAR((vec3("rotate") - V3(0, 30, 0)).length(), 0.0, 1e-9);
    EXPECT_FALSE(camera_object->is_asleep());
}

}  // namespace
