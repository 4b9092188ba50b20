// The display controls of the image view: the view-transform list and the
// colour management's changes, the overlay's options on Shift-click, and
// the plate settings written to the view's own object.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <FL/Fl.H>

#include "image_view_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_color/color_io.h"
#include "qd_gui/browsers/gui_gl_hud_options.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_of/of_attr.h"

namespace {

// Works the view's widgets by choosing items or setting values and raising their events by name,
// then compares the widget's own state, the view or its object, and the GL display. The view, its
// object, the display and the application come from the ImageViewTest fixture. The colour
// configuration and the FLTK modifier state are shared by the whole process, so the tests that
// change them set them back. The plate tests extend the fixture with a folder of files, and read
// each setting twice: from the object's attribute and from the display's plate.
typedef ImageViewTestAccess A;

std::string str(const CoreString& s) { return s.get_data(); }

std::vector<std::string> items(const GuiListButton& list)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < list.get_item_count(); ++i) out.push_back(str(list.get_item_name(i)));
    return out;
}

// The index is set before the event is raised, so a handler that reads the list's selection finds
// the new item.
void select(GuiListButton& list, const int& index)
{
    list.set_selected_item_by_index(index);
    list.raise_event("EVT_ID_LIST_BUTTON_SELECT");
}

TEST_F(ImageViewTest, TheViewTransformListOffersTheDefaultThenTheConfigurationsViews)
{
    GuiListButton& list = A::list(*view, A::VIEW_TRANSFORM);
    const CoreBasicArray<CoreString>& names = ColorIO::get_display_view_names();
    // Item 2 is read and chosen below, so the configuration has to supply at least two views after
    // "Use Default".
    ASSERT_GT(names.get_count(), 2u);
    std::vector<std::string> expected = {"Use Default"};
    for (unsigned i = 0; i < names.get_count(); ++i) expected.push_back(str(names[i]));
    EXPECT_EQ(items(list), expected);
    // The item data is an index into the view names, one less than the list position: "Use
    // Default" at 0 carries -1 and item 2 carries 1, for names[1].
    EXPECT_EQ(list.get_item_data(0), reinterpret_cast<void*>(intptr_t(-1)));
    EXPECT_EQ(list.get_item_data(2), reinterpret_cast<void*>(intptr_t(1)));
    EXPECT_EQ(list.get_selected_item_index(), 0);
    EXPECT_EQ(view->get_view_transform(), app().get_default_view_transform());

    // A choice reaches the display; "Use Default" comes back to the application's.
    ImageViewGlWidget& d = display();
    // The list starts on item 0, so 2 comes first. Going to 0 afterwards is then a real return
    // from a chosen view to the default.
    for (const int index : {2, 0}) {
        // Without this name in place, a selection that did nothing could pass whenever the display
        // already held the expected transform.
        A::set_view_transform(*view, "stale");
        const unsigned redraws = d.get_redraw_count();
        select(list, index);
        EXPECT_EQ(view->get_view_transform(), index == 0 ? app().get_default_view_transform() : names[index - 1]);
        EXPECT_GT(d.get_redraw_count(), redraws) << index;
    }
}

TEST_F(ImageViewTest, TheDefaultDisplaySpaceMovesOnlyViewsOnUseDefault)
{
    const CoreBasicArray<CoreString>& names = ColorIO::get_display_view_names();
    ASSERT_GT(names.get_count(), 2u);
    ImageView& chosen = make_view("chosen");
    // Item 1 stands for names[0] and is an explicit choice, while the fixture's view stays on item
    // 0.
    select(A::list(chosen, A::VIEW_TRANSFORM), 1);
    ASSERT_EQ(chosen.get_view_transform(), names[0]);
    // The new default has to differ from the present one to be a change: if names[1] is the
    // default, names[2] is taken, otherwise names[1]. Index 0 is never used, as that is the view
    // chosen above.
    const CoreString other = app().get_default_view_transform() == names[1] ? names[2] : names[1];
    app().set_default_view_transform(other);
    ASSERT_EQ(app().get_default_view_transform(), other);
    EXPECT_EQ(view->get_view_transform(), other);
    EXPECT_EQ(chosen.get_view_transform(), names[0]);
    EXPECT_EQ(A::list(chosen, A::VIEW_TRANSFORM).get_selected_item_index(), 1);
}

TEST_F(ImageViewTest, ARefilledViewListKeepsOnlyANameTheConfigurationStillHas)
{
    const CoreBasicArray<CoreString>& names = ColorIO::get_display_view_names();
    ASSERT_GT(names.get_count(), 2u);
    GuiListButton& list = A::list(*view, A::VIEW_TRANSFORM);
    // Copied by value, because it is compared again after the configuration has been switched,
    // when the list behind the names reference may no longer hold it.
    const CoreString kept = names[1];
    select(list, 2);
    // The event announces a changed list although the names are the same, so the refill has to
    // find names[1] again and stay on item 2.
    ColorIO::get_instance()->raise_event(ColorIO::s_event_lut_list_changed);
    EXPECT_EQ(list.get_selected_item_index(), 2);
    EXPECT_EQ(view->get_view_transform(), kept);
    // A refill that added to the old items instead of replacing them would show here as a larger
    // count.
    EXPECT_EQ(list.get_item_count(), names.get_count() + 1);

    // A configuration without that view: back to "Use Default" and the application's.
    CoreTempFolder temp;
    ASSERT_TRUE(temp.is_valid());
    const std::string path = temp.get_file("two_views.ocio");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the configuration is loaded. The file defines one display with two views, Plain
    // and Other.
    std::ofstream(path) << "ocio_profile_version: 2\n"
                           "roles:\n  default: ref\n  scene_linear: ref\n  reference: ref\n"
                           "  data: ref\n  color_picking: ref\n  color_timing: ref\n  compositing_log: ref\n"
                           "  matte_paint: ref\n  texture_paint: ref\n"
                           "  aces_interchange: ref\n  cie_xyz_d65_interchange: ref\n"
                           "file_rules:\n  - !<Rule> {name: Default, colorspace: default}\n"
                           "displays:\n  Screen:\n    - !<View> {name: Plain, colorspace: ref}\n"
                           "    - !<View> {name: Other, colorspace: ref}\n"
                           "active_displays: []\nactive_views: []\n"
                           "colorspaces:\n  - !<ColorSpace>\n    name: ref\n    bitdepth: 32f\n"
                           "    isdata: false\n    allocation: uniform\n";
    CoreLogCapture log;
    // The path and the flag are set in the application first and the manager is switched last, so
    // the file is already named when it is put to use.
    app().set_ocio_config_file(CoreString(path.c_str()));
    app().set_use_ocio_config_file(true);
    ColorIOManager::get_instance()->use_file_config(true);
    const CoreBasicArray<CoreString>& now = ColorIO::get_display_view_names();
    ASSERT_GT(now.get_count(), 0u);
    // This is the premise for the checks that follow: if the new configuration still had the view,
    // staying on it would be the right result.
    ASSERT_FALSE(ColorIO::display_view_exists(kept));
    std::vector<std::string> expected = {"Use Default"};
    for (unsigned i = 0; i < now.get_count(); ++i) expected.push_back(str(now[i]));
    EXPECT_EQ(items(list), expected);
    EXPECT_EQ(list.get_selected_item_index(), 0);
    EXPECT_EQ(view->get_view_transform(), app().get_default_view_transform());
    // The manager is a single instance that later tests in the same process use too, so both
    // switches go back.
    app().set_use_ocio_config_file(false);
    ColorIOManager::get_instance()->use_file_config(false);
}

TEST_F(ImageViewTest, ShiftClickOnTheOverlayOpensItsOptionsOnceAndKeepsTheOverlay)
{
    ImageViewGlWidget& d = display();
    GuiCheckButton& overlay = A::overlay_button(*view);
    // FLTK keeps the modifier keys in this global, which the loop overrides. The old value is
    // restored after the last click.
    const int saved = Fl::e_state;
    Fl::e_state = FL_SHIFT;
    std::vector<GuiGlHudOptions*> seen;
    // A click changes the check button before its event is handled, so both new values are tried:
    // from either one, the overlay has to stay as it was.
    for (const bool value : {true, false}) {
        const bool before = d.is_overlay_visible();
        overlay.set_value(value);
        overlay.raise_event("EVT_ID_CHECK_BUTTON_CLICK");
        EXPECT_EQ(d.is_overlay_visible(), before) << value;
        // The options are found by type among the window's subwindows. Hiding them after each
        // click means that the second click has to show them again.
        for (GuiWindow* w : window->get_subwindows())
            if (GuiGlHudOptions* o = dynamic_cast<GuiGlHudOptions*>(w)) {
                EXPECT_TRUE(o->is_shown());
                o->hide();
                seen.push_back(o);
            }
    }
    Fl::e_state = saved;
    // One find per click and the same pointer both times show that the options are reused. A
    // second window would be found beside the first and give three entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], seen[1]);
}

// Each file holds a single character, so these tests depend on the paths and on the plate objects
// made for them, not on any pixels.
class ImageViewPlateTest : public ImageViewTest {
protected:
    void SetUp() override
    {
        ImageViewTest::SetUp();
        // A fatal assertion only returns from the function it stands in, so a failure in the base
        // set-up has to be asked for here.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(temp.is_valid());
        for (const char* name : {"sky.exr", "ground.png"}) std::ofstream(temp.get_file(name)) << "x";
    }
    CoreString path(const char* name) const { return CoreString(temp.get_file(name).c_str()); }
    // The tests compare this pointer with the one the display holds, which relies on the same path
    // giving the same plate again.
    PlateImage* plate(const char* name) { return PlateImageManager::get().get_or_create_plate_image(path(name)); }
    // The name has to be an attribute of the view's object, since the result of the lookup is
    // dereferenced at once.
    OfAttr& attr(const char* name) { return *object->get_attribute(name); }
    CoreTempFolder temp;
};

TEST_F(ImageViewPlateTest, ThePlatesAreRequestedOnceWhateverTheRepeats)
{
    CoreLogCapture log;
    PlateImage* sky = plate("sky.exr");
    PlateImage* ground = plate("ground.png");
    ASSERT_TRUE(sky && ground);
    const struct Step {
        const char* name;  // null: no plate
        // The number of requesters expected for each plate once the step is done.
        unsigned sky, ground;
    } steps[] = {
        {"sky.exr", 1, 0}, {"sky.exr", 1, 0}, {"ground.png", 0, 1}, {"ground.png", 0, 1}, {nullptr, 0, 0},
    };
    // A repeated step has to leave the count at 1, neither adding a request nor dropping the one
    // held. Changing to ground.png takes sky.exr from 1 to 0, and the empty path releases the last
    // plate.
    for (const Step& s : steps) {
        view->set_plate(0, s.name ? path(s.name) : CoreString());
        EXPECT_EQ(sky->get_requester_count(), s.sky) << (s.name ? s.name : "none");
        EXPECT_EQ(ground->get_requester_count(), s.ground) << (s.name ? s.name : "none");
        EXPECT_EQ(display().get_plate(0).get_plate(), s.name ? plate(s.name) : nullptr);
    }
}

TEST_F(ImageViewPlateTest, ThePlateSettersWriteTheViewsAttributes)
{
    CoreLogCapture log;
    for (const unsigned index : {0u, 1u}) {
        // Index 0 is the background and 1 the foreground, and both use the same attribute endings,
        // so one loop body covers the two.
        const std::string prefix = index == 0 ? "background_plate_" : "foreground_plate_";
        view->set_plate_filename(index, path("sky.exr"));
        EXPECT_EQ(attr((prefix + "filename").c_str()).get_string(0), path("sky.exr"));
        EXPECT_EQ(display().get_plate(int(index)).get_plate(), plate("sky.exr"));
        view->set_plate_fit_mode(index, 3);
        EXPECT_EQ(attr((prefix + "fit_mode").c_str()).get_long(0), 3);
        EXPECT_EQ(display().get_plate(int(index)).get_fit_mode(), 3);
        // Counted after the file and the fit mode are set, so that redraws caused by those do not
        // pass for the opacity's.
        const unsigned redraws = display().get_redraw_count();
        view->set_plate_opacity(int(index), 0.25);
        EXPECT_DOUBLE_EQ(attr((prefix + "opacity").c_str()).get_double(0), 0.25);
        EXPECT_DOUBLE_EQ(display().get_plate(int(index)).get_opacity(), 0.25);
        EXPECT_GT(display().get_redraw_count(), redraws);
    }
    // No third plate: nothing is written.
    view->set_plate_filename(2u, path("ground.png"));
    // The indices 2 and -1 lie just outside the valid 0 and 1. The values differ from those
    // written in the loop, so a stray write to one of the attributes checked below would show.
    view->set_plate_fit_mode(2u, 1);
    view->set_plate_opacity(-1, 0.5);
    EXPECT_EQ(attr("background_plate_filename").get_string(0), path("sky.exr"));
    EXPECT_EQ(attr("foreground_plate_filename").get_string(0), path("sky.exr"));
    EXPECT_EQ(attr("background_plate_fit_mode").get_long(0), 3);
    EXPECT_DOUBLE_EQ(attr("background_plate_opacity").get_double(0), 0.25);
}

}  // namespace
