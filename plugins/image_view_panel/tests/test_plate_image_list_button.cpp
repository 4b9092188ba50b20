// The plate lists of the image view's toolbar: their entries with and
// without known paths, selection by path, a chosen entry setting the
// plate's filename attribute, "Clear All Plate Images" reaching both
// buttons, and the file dialog of "Add Plate Image..." answered or
// cancelled.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image_view_test_support.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_of/of_attr.h"

namespace {

// The menu's entries in order, separators as "-" (selection indices
// count the items only).
std::vector<std::string> entries(const GuiListButton& button)
{
    // Only items advance the second counter and the loop ends with the last item, so a separator
    // after it would not be listed. Without paths the menu has three items among five entries:
    // entry runs from 0 to 4 while item goes from 0 to 3.
    std::vector<std::string> out;
    unsigned item = 0;
    for (unsigned entry = 0; item < button.get_item_count(); ++entry)
        out.push_back(button.is_item_separator(entry) ? "-" : button.get_item_name(item++).get_data());
    return out;
}

// Gives each test the shown image view, a folder with two files to use as plate paths, and a way
// to answer the file browser from a timer. The paths are not known to the plate manager until a
// test calls add_paths().
class PlateListTest : public ImageViewTest {
protected:
    void SetUp() override
    {
        ImageViewTest::SetUp();
        ASSERT_TRUE(temp.is_valid());
        // The files hold one byte and no image data, as the tests work with their paths. Each
        // stream is a temporary, so its file is written and closed before the next name.
        for (const char* name : {"sky.exr", "ground.png"}) std::ofstream(temp.get_file(name)) << "x";
    }
    void TearDown() override
    {
        // A timer still waiting holds a plain pointer to this fixture, so it has to go before the
        // base class tears down and the fixture is destroyed.
        app().remove_timer(&PlateListTest::tick, this);
        ImageViewTest::TearDown();
    }
    CoreString path(const char* name) const { return CoreString(temp.get_file(name).c_str()); }
    // Plate 0 is the background and plate 1 the foreground, in the buttons as in the display.
    PlateImageListButton& button(const int& plate) { return view->get_plate_list_button(plate); }
    void add_paths()
    {
        // The order here fixes the menu order: sky.exr becomes item 2 and ground.png item 3. A
        // failed ASSERT leaves only this helper, not the test that called it.
        for (const char* name : {"sky.exr", "ground.png"})
            ASSERT_NE(PlateImageManager::get().get_or_create_plate_image(path(name)), nullptr);
    }
    // Chooses entry i as the menu would.
    void choose(PlateImageListButton& b, const unsigned& i)
    {
        // The index is set first, so the new selection is already in place when the event is
        // raised.
        b.set_selected_item_by_index(int(i));
        b.raise_event("EVT_ID_LIST_BUTTON_SELECT");
    }
    // Runs the step once the file browser shows its run.
    void answer(std::function<void(GuiFileBrowser&)> step)
    {
        // Call this before the choose() that opens the dialog: the tests check the outcome right
        // after choose(), so the step has to run while that call is still busy with the browser.
        m_step = std::move(step);
        m_waited = 0;
        app().set_file_browser_mode(1);
        app().add_timer(1, &PlateListTest::tick, this, true);
    }
    // Static because the timer takes a plain function and a pointer, which carries the fixture.
    static void tick(void* p)
    {
        auto& self = *static_cast<PlateListTest*>(p);
        GuiFileBrowser& browser = self.app().get_file_browser();
        if (browser.is_running() && browser.is_shown()) {
            // Returning without adding the timer again makes the step run once per answer().
            self.m_step(browser);
            return;
        }
        // The first 3000 ticks without a shown browser each add another timer; the next one
        // reports the failure and ends the polling.
        if (++self.m_waited > 3000) {
            ADD_FAILURE() << "the browser never showed";
            return;
        }
        self.app().add_timer(1, &PlateListTest::tick, p, true);
    }

    CoreTempFolder temp;

private:
    std::function<void(GuiFileBrowser&)> m_step;
    // Ticks since the last answer() that found no shown browser.
    int m_waited = 0;
};

TEST_F(PlateListTest, EntriesWithoutAndWithKnownPaths)
{
    for (const int plate : {0, 1}) {
        EXPECT_EQ(entries(button(plate)), (std::vector<std::string>{"Add Plate Image...", "-", "(None)", "-",
                                                                     "Clear All Plate Images"}));
        // Separators have no index: "(None)" is the third entry but item 1, after "Add Plate
        // Image..." as item 0.
        EXPECT_EQ(button(plate).get_selected_item_index(), 1);
    }
    EXPECT_EQ(std::string(button(0).get_tooltip().get_data()), "Background Plate\n(None)");
    EXPECT_EQ(std::string(button(1).get_tooltip().get_data()), "Foreground Plate\n(None)");

    // The buttons were already read above, so this also checks that paths added to the manager
    // reach existing lists.
    add_paths();
    for (const int plate : {0, 1}) {
        EXPECT_EQ(entries(button(plate)), (std::vector<std::string>{"Add Plate Image...", "-", "(None)",
                                                                     "1    sky.exr", "2    ground.png", "-",
                                                                     "Clear All Plate Images"}));
        // With two paths the items are 0 add, 1 (None), 2 sky.exr, 3 ground.png and 4 clear, so
        // paths start right after "(None)".
        EXPECT_EQ(button(plate).get_first_path_index(), 2u);
        EXPECT_EQ(button(plate).get_none_index(), 1u);
        EXPECT_EQ(button(plate).get_selected_item_index(), 1);
    }
}

TEST_F(PlateListTest, SelectingByPathAndAnUnknownPath)
{
    add_paths();
    PlateImageListButton& b = button(0);
    b.select_path(path("ground.png"));
    EXPECT_EQ(b.get_selected_item_index(), 3);
    EXPECT_EQ(b.get_path(), path("ground.png"));
    EXPECT_EQ(b.get_tooltip(), CoreString("Background Plate\n") + path("ground.png"));
    // A path the manager does not know is neither added nor taken as "(None)": the earlier
    // selection stays.
    b.select_path("/nowhere/else.exr");
    EXPECT_EQ(b.get_selected_item_index(), 3);
    EXPECT_EQ(b.get_path(), path("ground.png"));
    // An empty path, unlike an unknown one, does select "(None)".
    b.select_path(CoreString());
    EXPECT_EQ(b.get_selected_item_index(), 1);
    EXPECT_EQ(b.get_tooltip(), "Background Plate\n(None)");
}

TEST_F(PlateListTest, AChosenPathSetsThePlateAttributeWhichSelectsItBack)
{
    add_paths();
    choose(button(1), 2);
    EXPECT_EQ(attr("foreground_plate_filename").get_string(0), path("sky.exr"));
    // The path is known by now, so this returns the existing image, and its pointer can be
    // compared with the one the plate holds.
    PlateImage* sky = PlateImageManager::get().get_or_create_plate_image(path("sky.exr"));
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(display().get_plate(1).get_plate(), sky);
    // The one request comes from the display's plate; looking the image up in the manager adds
    // none.
    EXPECT_EQ(sky->get_requester_count(), 1u);
    EXPECT_EQ(button(1).get_selected_item_index(), 2);
    EXPECT_TRUE(attr("background_plate_filename").get_string(0).is_empty());

    // The same path again keeps the one request.
    attr("foreground_plate_filename").set_string(path("sky.exr"));
    EXPECT_EQ(sky->get_requester_count(), 1u);

    choose(button(1), 1);  // (None)
    EXPECT_TRUE(attr("foreground_plate_filename").get_string(0).is_empty());
    EXPECT_EQ(button(1).get_selected_item_index(), 1);
    EXPECT_EQ(display().get_plate(1).get_plate(), nullptr);
    // The image is still read here after its last request ended, so dropping to zero requesters
    // must not delete it.
    EXPECT_EQ(sky->get_requester_count(), 0u);
}

TEST_F(PlateListTest, ClearAllEmptiesBothButtonsAndBothPlates)
{
    add_paths();
    choose(button(0), 2);
    choose(button(1), 3);
    // Makes sure that a plate was really set, or the checks for emptiness below would prove
    // nothing.
    ASSERT_FALSE(attr("background_plate_filename").get_string(0).is_empty());
    // Item 4 is "Clear All Plate Images" only while two paths are known: add, (None), two paths,
    // then clear. It is chosen on one button, and both are checked.
    choose(button(0), 4);
    EXPECT_TRUE(PlateImageManager::get().get_paths().get_count() == 0);
    for (const int plate : {0, 1}) {
        EXPECT_TRUE(button(plate).get_path().is_empty()) << plate;
        EXPECT_EQ(button(plate).get_selected_item_index(), 1) << plate;
        // Back to the list without paths: three items and two separators.
        EXPECT_EQ(entries(button(plate)).size(), 5u) << plate;
        // The manager deleted the plate images: the display holds none.
        EXPECT_EQ(display().get_plate(plate).get_plate(), nullptr) << plate;
    }
    EXPECT_TRUE(attr("background_plate_filename").get_string(0).is_empty());
    EXPECT_TRUE(attr("foreground_plate_filename").get_string(0).is_empty());
}

TEST_F(PlateListTest, TheAddDialogChosenOrCancelled)
{
    add_paths();
    choose(button(0), 3);
    ASSERT_EQ(button(0).get_selected_item_index(), 3);

    // Hiding the browser without a selection is how the dialog is cancelled.
    answer([](GuiFileBrowser& b) { b.hide(); });
    choose(button(0), 0);
    // choose() itself moved the selection to item 0, so the button has to put it back on item 3
    // after the cancel.
    EXPECT_EQ(button(0).get_selected_item_index(), 3);
    EXPECT_EQ(attr("background_plate_filename").get_string(0), path("ground.png"));

    // Made only now and not given to the manager, so the dialog is what brings this path into the
    // lists.
    std::ofstream(temp.get_file("far.exr")) << "x";
    const CoreString far = path("far.exr");
    answer([far](GuiFileBrowser& b) { b.get_file_browser_widget().valid_selection(far); });
    choose(button(0), 0);
    EXPECT_EQ(attr("background_plate_filename").get_string(0), far);
    EXPECT_EQ(button(0).get_path(), far);
    // Eight entries: add, separator, (None), three paths, separator and clear.
    EXPECT_EQ(entries(button(1)).size(), 8u);  // the new path reached the other button too
}

} // namespace
