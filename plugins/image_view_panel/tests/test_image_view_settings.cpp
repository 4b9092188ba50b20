// The image view's toolbar as built, and its widget settings: the keys
// saved and their conditions, what loading does with each key, the
// warnings of unknown names, and hostile values that must not reach the
// display.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "image_view_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_of/of_channel_manager.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

typedef ImageViewTestAccess A;

// Names come out in entry order and repeated names are kept, so comparing the result with a
// literal list checks the order and the number of the saved keys as well as their presence.
std::vector<std::string> keys(const ParserGroup& group)
{
    std::vector<std::string> out;
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) out.push_back(group.get_entry(i)->get_name().get_data());
    return out;
}

// A parse failure is recorded with the offending text but does not stop the test, because gtest's
// ASSERT macros cannot be used in a function that returns a value. The caller then goes on with
// whatever the group holds.
ParserGroup from_text(const char* text)
{
    ParserGroup group;
    EXPECT_TRUE(group.set_text(CoreString(text), default_parser_serial_version, nullptr)) << text;
    return group;
}

TEST_F(ImageViewTest, TheToolbarHoldsEveryControlInOrder)
{
    // A row's index is the item's position in the bar, so a control added anywhere needs a row at
    // the same place. The loop takes "|" as a separator and does not compare the tooltip of a row
    // that leaves it empty. The history list's state is asked of the application, since it depends
    // on whether the image history is enabled.
    const struct Control {
        const char* tooltip;  // "" for a separator
        bool right;
        bool enabled;
    } expected[] = {
        {"Ready", true, true},  // the status square
        {"", true, true},  // the progress bar
        {"|", true, true},
        {"Save Image", false, false},
        {"|", false, true},
        {"Show Squares", false, true},
        {"Show Rendering Progress", false, true},
        {"Show Overlay (H). Shift + click to tune overlay preferences.", false, true},
        {"Limited Region", false, false},
        {"|", false, true},
        {"View Transform", false, true},
        {"|", false, true},
        {"Reset Exposure", false, true},
        {"", false, true},  // the field's name
        {"Exposure", false, true},
        {"Reset Gamma", false, true},
        {"", false, true},
        {"Gamma", false, true},
        {"|", false, true},
        {"Minimum Quality", false, true},
        {"|", false, true},
        {"Save Image Snapshot: save image's current state in the Image History.", false, false},
        {"Image History List: use Page Up/Page Down to display next/previous image.", false,
         app().get_image_history() && app().get_image_history()->is_enabled()},
        {"Remove Current Image From Image History", false, true},
        {"Clear Image History", false, false},
        {"|", false, true},
        {"Displayed Channel Group", false, true},
        {"Displayed Channel", false, true},
        {"Visual Hint", false, true},
        {"|", false, true},
        {"Background Plate\n(None)", false, true},
        {"Foreground Plate\n(None)", false, true},
        {"Options", false, true},
        {"Current Image", true, true},
        {"Sampling Quality", true, false},
    };
    GuiToolbar& bar = view->get_toolbar();
    // This has to stop the test on a mismatch: the loop runs to the bar's count and indexes the
    // table with it, so a longer bar would read past the table's end.
    ASSERT_EQ(bar.get_count(), sizeof(expected) / sizeof(expected[0]));
    for (unsigned i = 0; i < bar.get_count(); ++i) {
        const Control& c = expected[i];
        EXPECT_EQ(bar.is_right(i), c.right) << i;
        if (std::string(c.tooltip) == "|") {
            // Only the side and the kind of a separator are checked. Its enabled column is never
            // read, because the loop moves on before asking for a widget.
            EXPECT_TRUE(bar.is_separator(i)) << i;
            continue;
        }
        ASSERT_FALSE(bar.is_separator(i)) << i;
        GuiWidget* widget = bar.get_widget(i);
        ASSERT_NE(widget, nullptr) << i;
        // Rows without a tooltip still have to be widgets with the right enabled state. For the
        // two number fields' names, the text is checked one row later, from the field's own row.
        if (*c.tooltip) {
            EXPECT_EQ(std::string(widget->get_tooltip().get_data()), c.tooltip) << i;
        }
        EXPECT_EQ(widget->is_enabled(), c.enabled) << c.tooltip;
        // A number field's name is the item before it, inside a rectangle of
        // its own (the field's label would lie over the item before).
        if (std::string(c.tooltip) == "Exposure" || std::string(c.tooltip) == "Gamma") {
            // Going back one item cannot underflow, since both fields have rows before them in the
            // table. The cast also proves that the item is a label and not some other widget.
            auto* name = dynamic_cast<GuiLabel*>(bar.get_widget(i - 1));
            ASSERT_NE(name, nullptr) << c.tooltip;
            EXPECT_EQ(std::string(name->get_label().get_data()), c.tooltip);
            // The label's rectangle must be at least as wide as its text, otherwise the name would
            // run over the item next to it.
            EXPECT_GE(name->get_width(), name->get_label_width());
        }
    }

    // Initial states, ranges and list contents.
    EXPECT_TRUE(A::show_squares(*view).get_value());
    GuiNumberField& exposure = A::exposure(*view);
    double lo = 0, hi = 0;
    // The field has two separate ranges. The value range is the whole finite double range, while
    // the slider spans only -10 to 10, so an exposure of 50 is within the first and outside the
    // second.
    exposure.get_range(lo, hi);
    EXPECT_EQ(hi, std::numeric_limits<double>::max());
    EXPECT_EQ(lo, -std::numeric_limits<double>::max());
    exposure.get_slider_range(lo, hi);
    EXPECT_EQ(lo, -10.0);
    EXPECT_EQ(hi, 10.0);
    EXPECT_EQ(exposure.get_value(), 0.0);
    A::gamma(*view).get_slider_range(lo, hi);
    EXPECT_EQ(lo, 0.01);
    EXPECT_EQ(hi, 20.0);
    EXPECT_EQ(A::gamma(*view).get_value(), 1.0);
    GuiListButton& quality = A::list(*view, A::MIN_QUALITY);
    // Stops the test before item 4, the last of the five, is asked for by index.
    ASSERT_EQ(quality.get_item_count(), 5u);
    EXPECT_EQ(quality.get_selected_item_index(), 0);
    EXPECT_EQ(std::string(quality.get_item_name(4).get_data()), "Full Resolution");
    // The view's own minimum quality has to agree with the list's selected index, both 0 at the
    // start.
    EXPECT_EQ(A::min_quality(*view), 0);
    GuiListButton& history = A::list(*view, A::HISTORY);
    ASSERT_EQ(history.get_item_count(), 1u);
    EXPECT_EQ(std::string(history.get_item_name(0).get_data()), "Latest");
    GuiListButton& current = A::list(*view, A::CURRENT_IMAGE);
    ASSERT_EQ(current.get_item_count(), 1u);
    EXPECT_EQ(std::string(current.get_item_name(0).get_data()), "Use Selection");
    EXPECT_TRUE(view->is_following_selection());
}

TEST_F(ImageViewTest, AViewMadeWhileTheImageHistoryIsDisabledHasItsListDisabled)
{
    GuiImageHistory* history = app().get_image_history();
    ASSERT_NE(history, nullptr);
    // The history's size is set before each view is made, because the state under test is the one
    // the list gets at creation. A size of 0 stands for disabled and 8 for enabled. The disabled
    // pass comes first, so the test leaves the history enabled.
    for (const bool enabled : {false, true}) {
        history->set_max_history_size(enabled ? 8u : 0u);
        ImageView& other = make_view(enabled ? "enabled_view" : "disabled_view");
        EXPECT_EQ(A::list(other, A::HISTORY).is_enabled(), enabled);
    }
}

TEST_F(ImageViewTest, SavedKeysInOrderWithTheirConditions)
{
    ParserGroup plain;
    view->save_settings(plain);
    // These are the keys of an untouched view. The region, background colour, plate and channel
    // keys are absent because nothing has been set that calls for them.
    EXPECT_EQ(keys(plain), (std::vector<std::string>{"show_squares", "show_progress", "min_quality", "visual_hint",
                                                     "aov_group", "zoom_and_pan", "exposure", "gamma", "auto_eval",
                                                     "show_overlay"}));

    // Each of the next three attributes brings in its own keys. The region has a width of 60 and a
    // height of 70, so both region keys are written, the enabling one first.
    attr("limited_region").set_vec4d(RUzuzVec4<double>(4, 5, 60, 70));
    // A blue of only 2e-8 is enough for the colour to be saved, so a test for black with a coarser
    // tolerance would lose this key.
    attr("background_color").set_vec3d(RUzuzVec3<double>(0.0, 0.0, 2e-8));
    // One filename brings in three keys: the filename, the opacity and the fit mode. The
    // background plate has no filename here, and none of its keys is expected.
    attr("foreground_plate_filename").set_string("/none/front.exr");
    ParserGroup full;
    view->save_settings(full);
    EXPECT_EQ(keys(full),
              (std::vector<std::string>{"show_squares", "show_progress", "min_quality", "visual_hint", "aov_group",
                                        "zoom_and_pan", "exposure", "gamma", "auto_eval", "enable_limited_region",
                                        "limited_region", "show_overlay", "background_color", "foreground_plate_filename",
                                        "foreground_plate_opacity", "foreground_plate_fit_mode"}));

    // A zero-sized region writes neither region key (a black background,
    // the default, wrote nothing above).
    attr("limited_region").set_vec4d(RUzuzVec4<double>(4, 5, 0, 70));
    // Emptying the filename must also remove the opacity and the fit mode. The search for "plate"
    // in the loop below covers all three keys, and those of the background plate too.
    attr("foreground_plate_filename").set_string("");
    ParserGroup cleared;
    view->save_settings(cleared);
    for (const std::string& key : keys(cleared))
        EXPECT_TRUE(key != "limited_region" && key != "enable_limited_region" && key.find("plate") == std::string::npos)
            << key;
}

TEST_F(ImageViewTest, SettingsRoundTripIntoAnotherView)
{
    // The values set from here on differ from the defaults, so a key that was not saved or not
    // loaded shows up as a default in the second view.
    A::show_squares(*view).set_value(false);
    A::list(*view, A::MIN_QUALITY).set_selected_item_by_index(2);
    display().set_zoom(2.5f);
    display().set_pan(12, -7);
    // Exposure and gamma are set on the display and not through the toolbar fields, so the saved
    // values have to come from the display.
    display().set_exposure(1.5f);
    display().set_gamma(2.2f);
    attr("limited_region").set_vec4d(RUzuzVec4<double>(4, 5, 60, 70));
    attr("background_color").set_vec3d(RUzuzVec3<double>(0.25, 0.5, 0.75));
    attr("background_plate_opacity").set_double(0.5);
    // A plate file that exists: the view then shows it without a warning.
    CoreTempFolder temp;
    const CoreString plate(temp.get_file("back.ppm").c_str());
    // The stream is a temporary that closes at the end of this statement, so the one-pixel image
    // is complete on disk before the attribute names it.
    std::ofstream(temp.get_file("back.ppm")) << "P3\n1 1\n255\n0 0 255\n";
    attr("background_plate_filename").set_string(plate);
    ParserGroup saved;
    view->save_settings(saved);
    // The settings go through text and are parsed again instead of being handed over as a group.
    // This also covers how numbers and paths are written: 2.2f has to come back as exactly the
    // same float.
    CoreString text;
    saved.get_text(text, false, true, 0);
    const ParserGroup reread = from_text(text.get_data());

    ImageView& other = make_view("other");
    // The capture starts after the second view is made, so what is checked comes from loading
    // alone.
    CoreLogCapture log;
    other.load_settings(reread);
    EXPECT_TRUE(log.get_texts(2).empty()) << log.get_all_text().get_data();
    EXPECT_FALSE(A::show_squares(other).get_value());
    EXPECT_EQ(A::min_quality(other), 2);
    EXPECT_EQ(other.get_gl_widget().get_zoom(), 2.5f);
    EXPECT_EQ(other.get_gl_widget().get_pan_x(), 12);
    EXPECT_EQ(other.get_gl_widget().get_pan_y(), -7);
    EXPECT_EQ(other.get_gl_widget().get_exposure(), 1.5f);
    // The toolbar field must follow the display. It holds a double and the display a float, hence
    // the comparison with the widened float.
    EXPECT_EQ(A::exposure(other).get_value(), double(1.5f));
    EXPECT_EQ(other.get_gl_widget().get_gamma(), 2.2f);
    EXPECT_EQ(other.get_limited_region().z, 60.0f);
    // The region was only set as an attribute in the first view, yet it must come back enabled,
    // with the toolbar button pressed.
    EXPECT_TRUE(A::limited_region_button(other).get_value());
    const OfObject& object2 = other.get_object();
    EXPECT_EQ(object2.get_attribute("background_color")->get_vec3d().z, 0.75);
    EXPECT_EQ(object2.get_attribute("background_plate_filename")->get_string(0), plate);
    // Plate 0 is the background plate. Having one proves that the file was really read, which the
    // filename attribute alone would not show.
    EXPECT_NE(other.get_gl_widget().get_plate(0).get_plate(), nullptr);
    EXPECT_EQ(object2.get_attribute("background_plate_opacity")->get_double(0), 0.5);
}

TEST_F(ImageViewTest, LoadingKeysOneByOne)
{
    // Each row gives the complete expected state, so a key the text leaves out is checked to keep
    // its default: zoom 1, pan 0, exposure 0, gamma 1. Pans are cut toward zero, 10.7 to 10 and
    // -3.2 to -3, where rounding down would give -4. A gamma of 0 is refused and leaves 1, but -1
    // is taken as it is.
    const struct Case {
        const char* text;
        float zoom;
        int pan_x, pan_y;
        float exposure, gamma;
    } cases[] = {
        {"zoom_and_pan 2.5 10.7 -3.2", 2.5f, 10, -3, 0.0f, 1.0f},
        // Non-finite values keep the current ones; a zoom of 0 or below
        // goes through the display's clamp; huge pans are clamped to int.
        {"zoom_and_pan 1e400 1e400 -1e400", 1.0f, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
         0.0f, 1.0f},
        {"zoom_and_pan 0 1e300 -1e300", 0.00147f, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
         0.0f, 1.0f},
        {"zoom_and_pan -1 0 0", 0.00147f, 0, 0, 0.0f, 1.0f},
        {"exposure 2.5 gamma 0", 1.0f, 0, 0, 2.5f, 1.0f},
        {"exposure 1e400 gamma 1e400", 1.0f, 0, 0, 0.0f, 1.0f},
        {"gamma -1", 1.0f, 0, 0, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        // Every row gets a new view, named after its index, so that no value loaded by one row can
        // pass for the result of another.
        ImageView& fresh = make_view(("view_" + std::to_string(&c - cases)).c_str());
        fresh.load_settings(from_text(c.text));
        const ImageViewGlWidget& d = fresh.get_gl_widget();
        EXPECT_EQ(d.get_zoom(), c.zoom) << c.text;
        EXPECT_EQ(d.get_pan_x(), c.pan_x) << c.text;
        EXPECT_EQ(d.get_pan_y(), c.pan_y) << c.text;
        EXPECT_EQ(d.get_exposure(), c.exposure) << c.text;
        EXPECT_EQ(d.get_gamma(), c.gamma) << c.text;
    }

    // Values that are not numbers never reach the display as such (the
    // reader may already have made them the largest negative double).
    ParserGroup hostile;
    // The entries are filled through add_double, so the NaNs do not depend on how the text parser
    // would read them.
    ParserEntry* zoom = hostile.add_entry("zoom_and_pan");
    for (const double v : {std::nan(""), std::nan(""), 4.0}) zoom->add_double(v);
    hostile.add_entry("exposure")->add_double(std::nan(""));
    hostile.add_entry("gamma")->add_double(std::nan(""));
    // This is a second entry of the same name with one value instead of three. Had it been used,
    // the zoom checked below would be 3 and not 1.
    hostile.add_entry("zoom_and_pan")->add_double(3.0);  // too few values: skipped
    view->load_settings(hostile);
    EXPECT_EQ(display().get_zoom(), 1.0f);
    // Both results are accepted. The pan stays 0 if the NaN arrives as such and is dropped, and it
    // is the smallest int if the reader turned it into the largest negative double, which is then
    // clamped.
    EXPECT_TRUE(display().get_pan_x() == 0 || display().get_pan_x() == std::numeric_limits<int>::min());
    // The three values are judged one by one: the third is a valid number and is applied although
    // the two before it are not.
    EXPECT_EQ(display().get_pan_y(), 4);
    EXPECT_EQ(display().get_exposure(), 0.0f);
    EXPECT_EQ(display().get_gamma(), 1.0f);
    EXPECT_EQ(A::gamma(*view).get_value(), 1.0);

    // A region corner or a plate opacity that is not a number keeps the
    // current one and says so; the entries beside them load.
    view->load_settings(from_text("limited_region 1 2 3 4"));
    // The opacities are set to two different values, so that keeping the current one can be told
    // from a reset and from a mix-up of the two plates.
    attr("background_plate_opacity").set_double(0.5);
    attr("foreground_plate_opacity").set_double(0.25);
    const double nan = std::nan("");
    // The NaN is put in x first and then in y. Width and height are valid and differ from the 3
    // and 4 held, so a region applied in part would show in the width.
    for (const RUzuzVec4<double>& region : {RUzuzVec4<double>(nan, 2, 10, 10), RUzuzVec4<double>(2, nan, 10, 10)}) {
        ParserGroup corners;
        ParserEntry* entry = corners.add_entry("limited_region");
        for (const double v : {region.x, region.y, region.z, region.w}) entry->add_double(v);
        corners.add_entry("background_plate_opacity")->add_double(nan);
        corners.add_entry("foreground_plate_opacity")->add_double(nan);
        // The exposure comes after the three bad entries, so its arrival proves that loading went
        // on past them.
        corners.add_entry("exposure")->add_double(1.5);
        CoreLogCapture log;
        view->load_settings(corners);
        std::vector<std::string> warnings;
        for (const CoreString& text : log.get_texts(2)) warnings.push_back(text.get_data());
        // The whole list is compared: one warning for each bad entry, in the order of the entries,
        // and a single one for the region although it has four values.
        EXPECT_EQ(warnings,
                  (std::vector<std::string>{
                      "Image View: \"limited_region\" is not a number and was ignored while loading settings.\n",
                      "Image View: \"background_plate_opacity\" is not a number and was ignored while loading settings.\n",
                      "Image View: \"foreground_plate_opacity\" is not a number and was ignored while loading settings.\n"}));
        EXPECT_EQ(view->get_limited_region().x, 1.0f);
        EXPECT_EQ(view->get_limited_region().y, 2.0f);
        EXPECT_EQ(view->get_limited_region().z, 3.0f);
        // The display keeps a region of its own, which has to be left alone just like the view's.
        EXPECT_EQ(display().get_limited_region().x, 1.0f);
        EXPECT_EQ(attr("background_plate_opacity").get_double(0), 0.5);
        EXPECT_EQ(attr("foreground_plate_opacity").get_double(0), 0.25);
        EXPECT_EQ(display().get_exposure(), 1.5f);
        // Put back to 0 so that the second pass has to load the exposure again and cannot succeed
        // on the value left by the first.
        display().set_exposure(0.0f);
    }
}

TEST_F(ImageViewTest, ViewTransformsChannelsAndTheirWarnings)
{
    const CoreString fallback = app().get_default_view_transform();
    // The warning names the view transform fallen back to, so the expected text is built from the
    // application's default and holds under any configuration.
    const std::string unknown_view = "Image View: the view transform 'Nowhere.view' from widget settings doesn't "
                                     "exist in the current configuration. Defaulting to '" +
                                     std::string(fallback.get_data()) + "'.\n";
    // The first row is a plain key that must bring no warning and leave the default transform. An
    // unknown group is reported once, and the channel named with it gets no warning of its own.
    // The last two rows hold the same two keys in opposite order, which shows that position
    // decides and not the kind of key.
    const struct Case {
        const char* text;
        std::vector<std::string> warnings;
        const char* view_transform;  // null: the application's default
    } cases[] = {
        {"show_progress no", {}, nullptr},
        {"display_view \"Nowhere.view\"", {unknown_view}, nullptr},
        {"display_view \"Orvanta.Cineon\"", {}, "Orvanta.Cineon"},
        {"aov_group \"nothing\" aov_channel \"nothing.R\"",
         {"Image View: unknown selected AOV \"nothing\" was ignored while loading settings.\n"}, nullptr},
        // The legacy name is converted; the later of the two keys wins.
        {"color_space \"sRGB\"", {}, "Orvanta.sRGB"},
        {"color_space \"sRGB\" display_view \"Orvanta.Cineon\"", {}, "Orvanta.Cineon"},
        {"display_view \"Orvanta.Cineon\" color_space \"sRGB\"", {}, "Orvanta.sRGB"},
    };
    for (const Case& c : cases) {
        ImageView& fresh = make_view(("transform_" + std::to_string(&c - cases)).c_str());
        // Taken before loading, for the check at the end of the loop: where the default is
        // expected, the list's selection must not have moved either.
        const int selected = A::list(fresh, A::VIEW_TRANSFORM).get_selected_item_index();
        CoreLogCapture log;
        fresh.load_settings(from_text(c.text));
        std::vector<std::string> warnings;
        for (const CoreString& text : log.get_texts(2)) warnings.push_back(text.get_data());
        EXPECT_EQ(warnings, c.warnings) << c.text;
        // A null in the table stands for the default transform, whose name is known only at run
        // time.
        EXPECT_EQ(std::string(fresh.get_view_transform().get_data()), c.view_transform ? c.view_transform : fallback.get_data())
            << c.text;
        if (c.view_transform == nullptr) {
            EXPECT_EQ(A::list(fresh, A::VIEW_TRANSFORM).get_selected_item_index(), selected);
        }
    }
}

// The group and its channels are taken from the channel manager, so the test does not rely on
// particular names. The two size checks guard the access to layer 0 and to its second channel.
TEST_F(ImageViewTest, AKnownGroupSelectsItsChannelForTheDisplay)
{
    const OfChannelManager& channels = app().get_channel_manager();
    ASSERT_GT(channels.get_layer_count(), 0u);
    const std::string group = channels.get_layer_name(0).get_data();
    CoreVector<CoreString> names;
    channels.get_channel_names(short(0), names);
    ASSERT_GT(names.get_count(), 1u);
    const std::string second = names[1].get_data();
    // The second channel of the group has index 1. For an unknown channel name the display is
    // expected to show 4, the value that goes with no selected channel: the end of the loop
    // expects no channel key to be saved then.
    const struct Case {
        std::string channel;
        int shown;
        std::vector<std::string> warnings;
    } cases[] = {
        {second, 1, {}},
        {"missing", 4,
         {"Image View: unknown selected AOV channel \"missing\" was ignored while loading settings.\n"}},
    };
    for (const Case& c : cases) {
        ImageView& fresh = make_view(("channels_" + c.channel).c_str());
        CoreLogCapture log;
        fresh.load_settings(from_text(("aov_group \"" + group + "\" aov_channel \"" + c.channel + "\"").c_str()));
        std::vector<std::string> warnings;
        for (const CoreString& text : log.get_texts(2)) warnings.push_back(text.get_data());
        EXPECT_EQ(warnings, c.warnings) << c.channel;
        EXPECT_EQ(fresh.get_gl_widget().get_displayed_channel(), c.shown) << c.channel;
        // The display mode follows from the group alone, so it is expected even when the channel
        // is refused.
        EXPECT_EQ(fresh.get_gl_widget().get_display_mode(), int(channels.get_visual_hint_mode(0))) << c.channel;
        // Saved again, the group and the channel come back.
        ParserGroup saved;
        fresh.save_settings(saved);
        ParserEntry* entry = saved.get_entry("aov_group");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry->get_string(0).get_data()), group);
        EXPECT_EQ(saved.get_entry("aov_channel") != nullptr, c.shown != 4) << c.channel;
    }
}

// A view hosted in a viewport widget has to pass a loaded region on to its object's attribute. The
// steps keep an order: the host is made, the module creates its widget inside it, and only then is
// the module set on the host.
TEST_F(ImageViewTest, InAViewportWidgetTheRegionLoadedReachesTheHostObject)
{
    GuiViewportWidget* host = new GuiViewportWidget(*window, 0, 0, 1200, 400);  // the window owns it
    OfObject* hosted = app().get_factory().add_object("hosted", "ImageViewPanel");
    ModuleWidget* hosted_module = dynamic_cast<ModuleWidget*>(hosted->get_module());
    ASSERT_NE(hosted_module->create_widget(*host), nullptr);
    host->set_module(hosted_module, true);
    ImageView* hosted_view = get_object_image_view(*hosted);
    ASSERT_NE(hosted_view, nullptr);
    // Checks the setup itself: if the view did not find this host as its parent, the cases below
    // would not test the hosted path.
    ASSERT_EQ(get_parent_viewport_widget(hosted_view), host);

    // Despite their names, attr_w and held_w are compared with the z components, which hold the
    // width. The height of 70 is the same in all rows and is checked directly.
    const struct Case {
        const char* text;
        double attr_w;
        float held_w;
        bool enabled;
    } cases[] = {
        {"limited_region 4 5 60 70", 60, 60.0f, false},  // enabled only by its own key
        {"enable_limited_region yes limited_region 4 5 60 70", 60, 60.0f, true},
        // A region without width loads empty; the attribute still gets the
        // values read, which come back to the view as a disabled region.
        {"limited_region 4 5 0 70", 0, 0.0f, false},
    };
    // All rows load into the same view, so their order counts: the second leaves the region
    // enabled, and the third has to switch it off again.
    for (const Case& c : cases) {
        hosted_view->load_settings(from_text(c.text));
        const RUzuzVec4<double> region = hosted->get_attribute("limited_region")->get_vec4d();
        EXPECT_EQ(region.x, 4.0) << c.text;
        EXPECT_EQ(region.z, c.attr_w) << c.text;
        EXPECT_EQ(region.w, 70.0) << c.text;
        EXPECT_EQ(hosted_view->get_limited_region().z, c.held_w) << c.text;
        EXPECT_EQ(hosted_view->is_limited_region_enabled(), c.enabled) << c.text;
    }
    // The module is taken off the host before the test ends, undoing the earlier call.
    host->set_module(nullptr, true);
}

} // namespace
