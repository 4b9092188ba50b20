// The module's callbacks on an image view object with its widget: what
// each attribute change does to the view and its display, the module
// data snapshot, the container's message without OpenGL 2.0, and the
// callbacks that answer for the view.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "image_view_test_support.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_modules/module_oda.h"
#include "qd_of/of_attr.h"

namespace {

// Also records texts drawn justified in a box (kept when centred).
class BoxTextDc : public GuiRecordingDc {
public:
    using GuiRecordingDc::GuiRecordingDc;
    using GuiRecordingDc::draw_text;
    // Adds the box and colour to the same ops list the base class fills, so a test can search
    // texts and filled rectangles in one loop. The second using-declaration keeps the base's other
    // draw_text overloads visible, which this override would otherwise hide.
    void draw_text(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                   const unsigned char& r, const unsigned char& g, const unsigned char& b,
                   const GuiWidget::Justify& justify) override
    {
        // Texts with another justification are dropped, so finding a text from this overload in
        // ops also proves that it was centred.
        if (justify != GuiWidget::JUSTIFY_CENTER) return;
        // The kind is left at Op's default, while the message test below accepts only ops whose
        // kind is TEXT.
        Op op;
        op.text = text.get_data();
        op.x = x, op.y = y, op.w = w, op.h = h, op.r = r, op.g = g, op.b = b;
        ops.push_back(op);
    }
};

TEST_F(ImageViewTest, TheImageAttributeShowsAnImageOrFollowsTheSelection)
{
    OfObject* image = app().get_factory().add_object("render", "Image");
    OfObject* camera = app().get_factory().add_object("camera", "CameraPerspective");
    ASSERT_NE(image, nullptr);
    ASSERT_NE(camera, nullptr);
    // The view hands out the image's module, not the object, so the module is fetched here for the
    // comparison below.
    ModuleImage* image_module = dynamic_cast<ModuleImage*>(image->get_module());
    ASSERT_NE(image_module, nullptr);

    attr("image").add_object(image);
    EXPECT_EQ(view->get_image(), image_module);
    EXPECT_FALSE(view->is_following_selection());
    CoreVector<OfItem*> sticky;
    // With an image set, the sticky selection is that one object, whatever else is selected.
    module->get_sticky_selection(sticky);
    ASSERT_EQ(sticky.get_count(), 1u);
    EXPECT_EQ(sticky[0], image);

    // The image is taken out first, so the camera is the sole entry. An object that is not an
    // image makes the view follow the selection again.
    attr("image").remove_object(*image);
    attr("image").add_object(camera);
    EXPECT_TRUE(view->is_following_selection());
}

TEST_F(ImageViewTest, LimitedRegionChangesReachTheDisplayOnlyWhenTheyDiffer)
{
    OfAttr& region = attr("limited_region");
    // The rows run in order on one view, so each is a change from the row before. The region
    // counts as enabled when width and height are both above zero: 30 by 40 is on, while 30 by 0
    // and 0 by 5 are off.
    const struct Case {
        double x, y, w, h;
        bool enabled;
    } cases[] = {
        {10, 20, 30, 40, true},
        {10, 20, 30, 0, false},   // one component changed, no height
        {10, 20, 30, 40, true},
        {11, 20, 30, 40, true},
        {0, 0, 0, 5, false},
    };
    for (const Case& c : cases) {
        region.set_vec4d(RUzuzVec4<double>(c.x, c.y, c.w, c.h));
        const RUzuzVec4<float>& shown = display().get_limited_region();
        EXPECT_EQ(shown.x, float(c.x));
        // The vector's z holds the width and its w the height. The display keeps floats, hence the
        // casts of the expected doubles.
        EXPECT_EQ(shown.z, float(c.w));
        EXPECT_EQ(shown.w, float(c.h));
        EXPECT_EQ(view->is_limited_region_enabled(), c.enabled) << c.x << " " << c.h;
        EXPECT_EQ(display().is_limited_region_mode(), c.enabled);
    }

    // The values the view holds already: dirtiness 0.
    const OfClassCallbacks& table = object->get_class().get_callbacks();
    // 7 is an arbitrary start value that shows whether the callback wrote to dirtiness at all.
    int dirtiness = 7;
    const int flags = 0;
    // Called directly with the region still at the last row, 0, 0, 0, 5, which the view took over
    // when it was set.
    table.on_attribute_change(*object, region, dirtiness, flags);
    EXPECT_EQ(dirtiness, 0);
    // Another attribute leaves it alone.
    dirtiness = 7;
    // Here the 7 must survive: the callback writes dirtiness for the region but not for the icon
    // size.
    table.on_attribute_change(*object, attr("icon_size"), dirtiness, flags);
    EXPECT_EQ(dirtiness, 7);
}

TEST_F(ImageViewTest, AttributeChangesThatRedrawTheDisplayAndThoseThatDoNot)
{
    // In each row, change writes the attribute and took reads the result back from the display,
    // where plate 0 is the background and plate 1 the foreground. The fractions used, such as 0.25
    // and 0.75, are exact in binary, so comparing with == is reliable.
    const struct Case {
        const char* name;
        std::function<void(OfAttr&)> change;
        std::function<bool(ImageViewGlWidget&)> took;
        bool redraws;
    } cases[] = {
        // A file that does not exist gives no plate image; the plate is
        // due for its first upload all the same.
        {"foreground_plate_filename", [](OfAttr& a) { a.set_string("/none/plate.exr"); },
         [](ImageViewGlWidget& d) { return d.get_plate(1).get_plate() == nullptr; }, true},
        {"background_plate_opacity", [](OfAttr& a) { a.set_double(0.25); },
         [](ImageViewGlWidget& d) { return d.get_plate(0).get_opacity() == 0.25; }, true},
        {"foreground_plate_fit_mode", [](OfAttr& a) { a.set_long(3); },
         [](ImageViewGlWidget& d) { return d.get_plate(1).get_fit_mode() == 3; }, true},
        {"icon_size", [](OfAttr& a) { a.set_double(0.75); },
         [](ImageViewGlWidget& d) { return d.get_icon_size() == 0.75; }, true},
        {"use_rich_icons", [](OfAttr& a) { a.set_bool(true); },
         [](ImageViewGlWidget& d) { return d.is_using_rich_icons(); }, true},
        {"background_color", [](OfAttr& a) { a.set_vec3d(RUzuzVec3<double>(0.5, 0.25, 0.125)); },
         [](ImageViewGlWidget& d) { return d.get_background_color().y == 0.25; }, true},
    };
    for (const Case& c : cases) {
        // Read anew for each row, because the count keeps growing over the loop. Only an increase
        // is checked, not how many redraws one change causes.
        const unsigned int before = display().get_redraw_count();
        c.change(attr(c.name));
        EXPECT_TRUE(c.took(display())) << c.name;
        EXPECT_EQ(display().get_redraw_count() > before, c.redraws) << c.name;
    }
}

TEST_F(ImageViewTest, TheModuleDataIsASnapshotOfTheAttributes)
{
    OfObject* image = app().get_factory().add_object("render", "Image");
    attr("image").add_object(image);
    // The values differ between similar attributes, for example opacity 0.5 and 0.75 or fit mode 2
    // and 4, so a snapshot that mixed up background and foreground would fail.
    attr("limited_region").set_vec4d(RUzuzVec4<double>(1, 2, 3, 4));
    attr("background_color").set_vec3d(RUzuzVec3<double>(0.1, 0.2, 0.3));
    attr("icon_size").set_double(0.3);
    attr("use_rich_icons").set_bool(true);
    attr("background_plate_filename").set_string("/none/back.exr");
    attr("background_plate_opacity").set_double(0.5);
    attr("background_plate_fit_mode").set_long(2);
    attr("foreground_plate_filename").set_string("/none/front.png");
    attr("foreground_plate_opacity").set_double(0.75);
    attr("foreground_plate_fit_mode").set_long(4);

    // Fresh data has no object and an empty region; the four components appear only once
    // read_attributes has run.
    OdaImageViewPanel* data = oda_image_view_panel_new();
    EXPECT_EQ(data->m_object, nullptr);
    EXPECT_EQ(data->m_limited_region.get_count(), 0u);
    data->read_attributes(*object);
    EXPECT_EQ(data->m_object, object);
    EXPECT_EQ(data->m_image, image);
    // Asserted before index 3, the height, is read.
    ASSERT_EQ(data->m_limited_region.get_count(), 4u);
    EXPECT_EQ(data->m_limited_region[3], 4.0);
    // Exact equality holds only if the value stays a double throughout; a pass through float would
    // turn 0.3 into about 0.30000001.
    EXPECT_EQ(data->m_background_color.z, 0.3);
    EXPECT_EQ(data->m_icon_size, 0.3);
    EXPECT_TRUE(data->m_use_rich_icons);
    EXPECT_EQ(data->m_background_plate_filename, "/none/back.exr");
    EXPECT_EQ(data->m_background_plate_opacity, 0.5);
    EXPECT_EQ(data->m_background_plate_fit_mode, 2);
    EXPECT_EQ(data->m_foreground_plate_filename, "/none/front.png");
    EXPECT_EQ(data->m_foreground_plate_opacity, 0.75);
    EXPECT_EQ(data->m_foreground_plate_fit_mode, 4);
    // The function above returned a raw pointer that the test has to free; the unique_ptr deletes
    // it through its base type at the end of the scope.
    std::unique_ptr<ModuleOda> owned(data);
}

TEST_F(ImageViewTest, WithoutOpenGl20TheContainerShowsOnlyTheCentredMessage)
{
    for (const int answer : {0, 1}) {
        // Forces the answer to the OpenGL check, so both outcomes can be tested on any machine: 0
        // gives the message, 1 the normal drawing.
        ImageViewGlWidget::set_required_gl_features_for_tests(answer);
        // A new recorder for each pass, so the ops of the first drawing cannot satisfy the checks
        // of the second.
        BoxTextDc dc(*container);
        container->draw(dc);
        bool message = false, filled = false;
        for (const GuiRecordingDc::Op& op : dc.ops) {
            // The text must match in full and its box must span the container's width.
            message |= op.kind == GuiRecordingDc::TEXT && op.text == "This viewer requires OpenGL 2.0 or higher" &&
                       op.w == container->get_width();
            filled |= op.kind == GuiRecordingDc::RECTF && op.w == container->get_width() && op.h == container->get_height();
        }
        // Both directions are tested: the message and the full-size fill appear for answer 0 and
        // must be absent for answer 1.
        EXPECT_EQ(message, answer == 0) << answer;
        EXPECT_EQ(filled, answer == 0) << answer;
    }
    // The setter belongs to the class and not to one display, so a forced answer left in place
    // would reach later tests.
    ImageViewGlWidget::set_required_gl_features_for_tests(-1);
}

TEST_F(ImageViewTest, EvaluationCallbacksAnswerForTheView)
{
    // A cast to a reference throws std::bad_cast when the table has another type, so no null check
    // follows.
    const ModuleWidgetCallbacks& table = dynamic_cast<const ModuleWidgetCallbacks&>(object->get_class().get_callbacks());
    EXPECT_TRUE(table.can_evaluate(*object));
    // The true result says the request was handled, not that auto evaluation is on; the view's own
    // flag is off afterwards.
    EXPECT_TRUE(module->auto_evaluation(false));
    EXPECT_FALSE(view->is_auto_evaluation());
    // An object without a widget: nothing, false.
    OfObject* other = app().get_factory().add_object("other_view", "ImageViewPanel");
    // The object was only added to the factory and no widget was created for it, so there is no
    // view to take the request.
    EXPECT_FALSE(table.on_auto_evaluation(*other, true));
    CoreVector<OfItem*> sticky;
    table.get_sticky_selection(*other, sticky);
    EXPECT_TRUE(sticky.is_empty());
    int dirtiness = 3;
    // Without a view the callback returns before touching dirtiness, so 3 stays, even for the
    // region attribute that is handled above.
    table.on_attribute_change(*other, *other->get_attribute("limited_region"), dirtiness, 0);
    EXPECT_EQ(dirtiness, 3);
}

} // namespace

TEST_F(ImageViewTest, TheImageViewIsAWidgetClassTheAddTabMenuOffers)
{
    OfClassFactory& classes = app().get_factory().get_classes();
    const OfClass* cls = classes.get("ImageViewPanel");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->is_kindof("Widget"));
    EXPECT_TRUE(cls->is_ui_creatable());
    bool listed = false;
    // Classes are compared by address, so the list must hold the very class object that get
    // returned.
    for (const OfClass* widget : classes.get_classes("Widget")) listed |= widget == cls;
    EXPECT_TRUE(listed);
    // The base class is not creatable itself, so ImageViewPanel does not simply take this flag
    // over from Widget.
    EXPECT_FALSE(classes.get("Widget")->is_ui_creatable());
}
